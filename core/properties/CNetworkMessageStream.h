#pragma once
// The buffer objects write their changes into for another computer and read
// them back from: booleans as single bits, bounded integers in as few bits as
// their range needs, and list indices translated through item names that
// cross once per list. Received messages are outside input: a short or
// malformed message makes the reads fail (ReadFailed), never the process.

#include <cstdint>
#include <vector>

#include "core/text/CJString.h"

class CVirtualArray;

// The sender's item indices of one list, mapped to the receiver's.
class CRemapListIndexList
{
public:
    explicit CRemapListIndexList(unsigned count) : m_Entries(count, 0xFFFFFFFFu) {}
    unsigned GetNumOldItems() const { return static_cast<unsigned>(m_Entries.size()); }
    bool GetWasSent(unsigned oldIndex) const;
    void SetWasSent(unsigned oldIndex);
    bool AddMapping(unsigned oldIndex, char const* name, CVirtualArray* list);
    unsigned GetNewIndex(unsigned oldIndex) const;

private:
    std::vector<uint32_t> m_Entries; // 0xFFFFFFFF until the name crossed
};

class CRemapListIndexManager
{
public:
    ~CRemapListIndexManager();
    bool GetListHeaderHasBeenSent(CVirtualArray* list) const;
    void SetListHeaderHasBeenSent(CVirtualArray* list, unsigned count);
    unsigned GetOldListSize(CVirtualArray* list) const;
    bool GetListItemHasBeenSent(CVirtualArray* list, unsigned oldIndex) const;
    void SetListItemHasBeenSent(CVirtualArray* list, unsigned oldIndex);
    bool AddMapping(CVirtualArray* list, unsigned oldIndex, char const* name);
    unsigned GetNewIndex(CVirtualArray* list, unsigned oldIndex) const;

private:
    CRemapListIndexList* Get(CVirtualArray* list) const;
    std::vector<CRemapListIndexList*> m_Lists; // by list ID, owned
};

class CNetworkMessageStream
{
public:
    static constexpr unsigned kMaxListCount = 50000;

    explicit CNetworkMessageStream(CVirtualArray* messageTypes = nullptr);
    ~CNetworkMessageStream();
    CNetworkMessageStream(CNetworkMessageStream const&) = delete;
    CNetworkMessageStream& operator=(CNetworkMessageStream const&) = delete;

    // Writing.
    void MakeSpaceInBuffer(unsigned n);
    void WriteRaw(unsigned char const* bytes, unsigned n);
    void WriteRaw(float value);
    void WriteRaw(int32_t value);
    void WriteRaw(uint32_t value);
    void WriteRaw(bool value);
    void WriteString(char const* text);
    void WriteBits(uint32_t value, unsigned count);
    void WriteIntAsBits(int32_t value, int32_t min, int32_t max);
    void WriteTranslatableListIndexBits(unsigned index, CVirtualArray* list);

    // Reading; every read past the end or of malformed data sets ReadFailed.
    bool ReadRaw(unsigned char* bytes, unsigned n) const;
    bool ReadRaw(float* value) const;
    bool ReadRaw(int32_t* value) const;
    bool ReadRaw(uint32_t* value) const;
    bool ReadRaw(bool* value) const;
    uint32_t ReadBits(unsigned count) const;
    char const* ReadStringInline() const;
    bool ReadStringJ(CJString* out) const;
    int32_t ReadIntAsBits(int32_t min, int32_t max) const;
    // The receiver's index, or 0xFFFFFFFF (and ReadFailed) for a malformed
    // header, an unknown name or a list without items.
    unsigned ReadAndTranslateListIndexBits(CVirtualArray* list) const;
    bool ReadFailed() const { return m_ReadFailed; }
    // Nested objects deeper than this fail the read: every level costs stack.
    static constexpr unsigned kMaxNestingDepth = 200;
    bool EnterNested() const;
    void LeaveNested() const
    {
        if (m_Depth)
            --m_Depth;
    }
    // Why the last malformed message was refused.
    CJString const& GetLastError() const { return m_LastError; }
    void ReportError(CVirtualArray* list, char const* name) const;
    // Refuses a message whose fields do not fit the receiver's state.
    void ReportMalformed(char const* why) const;

    // Messages received: the bytes to read from the start.
    void SetMessage(unsigned char const* bytes, unsigned n);
    void SetCurrentMessageTypeName(char const* name) { m_pCurrentTypeName = name; }
    unsigned char const* GetBuffer() const { return m_pBuffer; }
    unsigned GetLength() const { return m_Length; }
    unsigned GetWriteBitsFree() const { return m_WriteBitsFree; }
    bool GetListDataWritten() const { return m_ListDataWritten; }
    CRemapListIndexManager* GetRemapManager() { return m_pRemap; }

private:
    CVirtualArray* m_pMessageTypes; // errors about its names are handler errors
    unsigned char* m_pBuffer;       // owned
    unsigned m_Capacity;
    bool m_ListDataWritten;           // a list header or item name was written
    mutable unsigned m_ReadPosition;  // next byte to read
    mutable unsigned m_ReadBitsLeft;  // unread bits of the last byte read
    unsigned m_Length;                // bytes written
    unsigned m_WriteBitsFree;         // unfilled bits of the last byte written
    CRemapListIndexManager* m_pRemap; // owned
    char const* m_pCurrentTypeName;   // for error texts only
    mutable bool m_ReadFailed;
    mutable unsigned m_Depth = 0;
    mutable CJString m_LastError;
};

// Significant bits of a value: 0 for 0, 1 for 1, 2 for 2 and 3, ...
unsigned NetworkBitsUsed(uint32_t value);
