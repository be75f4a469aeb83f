#pragma once
// The file through which object property files are read and written: a CFile
// that also carries the reference patcher, and the reader's bookkeeping
// (nesting depth, a sticky failure flag) so that malformed or hostile files
// fail cleanly instead of exhausting the stack or memory.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/files/CFile.h"
#include "core/text/CJString.h"

class CObject;

class CReferencePatcher;

class CObjectStream : public CFile
{
public:
    enum CReferenceOption
    {
        kReferencesEnabled = 0,
        kReferencesDisabled = 1,
    };

    // Nested objects deeper than this fail the read: every level costs stack.
    static constexpr unsigned kMaxNestingDepth = 200;

    CObjectStream();
    ~CObjectStream() override;

    bool Open(char const* path, unsigned flags, CReferenceOption option);
    bool Open(CFileBuf* source, unsigned flags, CReferenceOption option);
    bool Close() override;

    bool GetAreReferencesEnabled() const;
    CReferencePatcher* GetReferencePatcher() { return m_pPatcher; }

    // Sticky failure: set by a property that met a value it cannot read or
    // write faithfully; the object reader and writer report it.
    void SetFailed() { m_Failed = true; }
    bool HasFailed() const { return m_Failed; }
    void ClearFailed() { m_Failed = false; }

    // Nesting guard for nested object reads; Enter fails past the limit.
    bool EnterNested();
    void LeaveNested();

private:
    CReferencePatcher* m_pPatcher; // owned, created with the stream
    bool m_Closed;                 // closed once already: finish references once
    bool m_Failed;
    unsigned m_Depth;
};

// The line a reader of object files reads into while it runs. Names and
// values handed to a nested reader point into its caller's line, so each
// reader needs a line of its own; the buffer is borrowed from a small
// per-thread pool and given back on leaving, so that the nested values of
// every file do not each allocate a line.
class CBorrowedLine
{
public:
    CBorrowedLine();
    ~CBorrowedLine();
    CBorrowedLine(CBorrowedLine const&) = delete;
    CBorrowedLine& operator=(CBorrowedLine const&) = delete;

    CJString& Get() { return m_Line; }

    // The text of a line just read, to be cut in place (a name ends at its
    // '='). Reading a line with any text in it gives the line a buffer of
    // its own, so no unsharing is needed, and GetBuffer would cost a call
    // for that check on every line; an empty line is never written to.
    static char* Text(CJString& line) { return const_cast<char*>(line.GetCharPtr()); }

private:
    CJString m_Line;
};

// Gives written objects identities and maps identities read back to the new
// objects. Every stream of the system disables references, so in practice it
// stays passive; identities are per-stream counters.
class CReferencePatcher
{
public:
    struct CAddressOldNew
    {
        uint32_t m_OldIdentity; // identity written in the file
        CObject* m_pNewObject;  // object created for it while reading
    };
    struct CPatchItem
    {
        uint32_t m_OldIdentity; // identity the field referred to
        uint32_t m_Unused;      // kept for the record layout; not used by patching
        CObject** m_pPlace;     // the field to set
        bool m_Resolved;
    };

    CReferencePatcher();

    void Init(CFile* file, unsigned flags, CObjectStream::CReferenceOption option);
    bool GetAreReferencesEnabled() const { return m_Option == CObjectStream::kReferencesEnabled; }
    bool IsReading() const { return (m_OpenFlags & 4) != 0; }
    bool IsListPositionKnown() const { return m_ListPosition != 0xFFFFFFFFu; }

    void WriteReferencedObjectListPlaceHolderAscii();
    void WriteReferencedObjectListPlaceHolderBinary();
    // The identity written for an object, and records it as written.
    uint32_t RecordAnObject(CObject const* object);
    uint32_t GetIdentity(CObject const* object);
    void AddReferencedIdentity(uint32_t identity);
    void AddPatchItem(uint32_t oldIdentity, CObject** place);
    void ReadReferencedObjectListAscii(char const* value);
    bool ReadReferencedObjectListBinary();
    void RecordNewAddress(uint32_t oldIdentity, CObject* object);
    CObject* GetNewAddress(uint32_t oldIdentity) const;
    void ProcessPatchList();
    void WriteReferenceList();
    void Close();

    std::vector<uint32_t> const& GetReferencedIdentities() const { return m_Referenced; }

private:
    bool m_Active;           // between Init and Close
    uint32_t m_ListPosition; // placeholder (writing) or data after the list pointer (reading)
    bool m_ListKnown;        // a referenced-object list has been read
    unsigned m_ListForm;     // 0 text, 1 binary, 2 none yet
    unsigned m_OpenFlags;    // the stream's open mode
    CFile* m_pFile;          // the stream, not owned
    CObjectStream::CReferenceOption m_Option;
    std::vector<CAddressOldNew> m_AddressMap;
    std::vector<CPatchItem> m_PatchList;
    std::vector<uint32_t> m_Referenced;
    std::vector<uint32_t> m_Written;
    std::vector<std::pair<CObject const*, uint32_t>> m_Identities; // per-stream identity counter
};
