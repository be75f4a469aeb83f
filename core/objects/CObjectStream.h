#pragma once
// The file through which object property files are read and written: a CFile
// that also carries the reference patcher, and the reader's bookkeeping
// (nesting depth, a sticky failure flag) so that malformed or hostile files
// fail cleanly instead of exhausting the stack or memory.

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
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

    // The position, as GetPosition, without the calls through the source
    // when it is a memory block (asked twice a line by the object reader).
    int GetReadPosition()
    {
        return m_pMemory && GetSource() == m_pMemory ? m_pMemory->CMemFileBuf::GetPosition() : GetPosition();
    }
    // Lines read, as CFile counts them, with those read straight from a
    // memory block by the object readers.
    unsigned GetLineCount() const { return CFile::GetLineCount() + m_LinesReadInPlace; }
    // The number (from 1) of the line that begins at position, for reports:
    // the lines before it are read again by the same rules, so lines read
    // ahead and read again do not count twice. 0 when no line begins there.
    // The read position is left as it was.
    unsigned GetLineNumberAt(int position);
    // Where the property line that the reader hands to a class's handler of
    // unknown names begins.
    void SetPropertyLinePosition(int position) { m_PropertyLinePosition = position; }
    int GetPropertyLinePosition() const { return m_PropertyLinePosition; }

private:
    friend class CObjectLine;

    // A growable line buffer of the object readers.
    struct CLineRoom
    {
        char* m_pText = nullptr; // new[] block, null until needed
        uint32_t m_Capacity = 0; // bytes of m_pText
    };
    // Rooms kept by the stream, one per nesting level of line readers.
    static constexpr unsigned kKeptRooms = 8;

    void SetSourceKind();
    // The state a stream starts reading in, once its source is open.
    void StartReading(unsigned flags, CReferenceOption option);
    // Reads the next line into room (grown as needed, NUL-terminated) by the
    // rules of the source's line reader; false at the end of the file.
    // The offsets of the text behind the leading spaces and tabs and of its
    // first '=' (0xFFFFFFFF for none) come with it.
    bool ReadLineInto(char*& room, uint32_t& capacity, uint32_t& lead, uint32_t& equals);
    void TakeSpareRooms();
    void GiveBackRooms();

    CReferencePatcher* m_pPatcher; // owned, created with the stream
    bool m_Closed;                 // closed once already: finish references once
    bool m_Failed;
    unsigned m_Depth;
    CMemFileBuf* m_pMemory = nullptr; // the source when it is a plain memory block
    unsigned m_LinesReadInPlace = 0;  // lines read from m_pMemory without CFile::ReadLine
    CLineRoom m_Rooms[kKeptRooms];    // line rooms by nesting level
    unsigned m_RoomsInUse = 0;        // line readers alive on this stream
    bool m_RoomsTaken = false;        // the spare rooms were asked for since opening
    CJString m_SourceLine;            // the line of a source that is not a memory block
    int m_NumberedPosition = -1;      // where the line numbered last begins (-1: none yet)
    unsigned m_NumberedLine = 0;      // its number
    int m_PropertyLinePosition = -1;  // the line of the property handed to ReadCustomPropertyAscii
};

// One line of an object file as its readers take it apart. The text is the
// reader's own copy, ended with a NUL (a NUL in the file ends it too), so it
// may be cut in place: a name ends at its '='. Names and values handed to a
// nested reader point into their caller's line, so each reader holds a line
// of its own, taken from its stream's rooms by nesting level; a stream keeps
// its rooms until it closes, so a file's nested readers allocate no lines.
class CObjectLine
{
public:
    explicit CObjectLine(CObjectStream* stream);
    ~CObjectLine();
    CObjectLine(CObjectLine const&) = delete;
    CObjectLine& operator=(CObjectLine const&) = delete;

    // Reads the next line; false at the end of the file.
    bool Read();
    // Reads lines until one holds more than white space.
    bool ReadNonBlank();

    // The whole line, and the line behind its leading white space.
    char* Whole() const { return m_pWhole; }
    char* Text() const { return m_pText; }
    // The first '=' of the text as read; null when it has none.
    char* Equals() const { return m_pEquals; }

private:
#if defined(__SSE2__)
    // One bit per byte of the sixteen that equals c (or d).
    static unsigned Matches(__m128i bytes, char c)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
    }
    static unsigned Matches(__m128i bytes, char c, char d)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(d)))));
    }
    // The '=' bits that lie before the first stop bit (all of them without one).
    static unsigned EqualsBeforeStop(__m128i bytes, unsigned stops)
    {
        return Matches(bytes, '=') & (stops ^ (stops - 1));
    }
#endif
    // The offset of the lowest bit of a mask that has one, as a pointer
    // offset: an unsigned count widens without a sign extension.
    static size_t LowestBit(unsigned mask)
    {
        return static_cast<size_t>(static_cast<unsigned>(__builtin_ctz(mask)));
    }
    // A CR and an LF as two bytes read from memory.
    static constexpr uint16_t kCrLf = '\r' | '\n' << 8;

    // Read for a memory block's lines that go on past their first sixteen
    // bytes, its last bytes and rooms still small.
    bool ReadFromBlock();
    // Read for other sources.
    bool ReadThroughStream();
    // No line: the end of the source, or a room that could not grow.
    bool NoLine();

    CObjectStream* m_pStream;
    CObjectStream::CLineRoom* m_pRoom; // the stream's room for this level, or m_OwnRoom past the kept ones
    char* m_pWhole;                    // the line read last ("" before the first)
    char* m_pText;                     // m_pWhole behind its leading white space
    char* m_pEquals;                   // the first '=' in m_pText, or null
    CObjectStream::CLineRoom m_OwnRoom;
};

inline bool CObjectLine::Read()
{
    CObjectStream* const stream = m_pStream;
    CMemFileBuf* const memory = stream->m_pMemory;
    if (!memory || stream->GetSource() != memory)
        return ReadThroughStream();
#if defined(__SSE2__)
    // Straight from a memory block: the usual line ends within its first
    // sixteen bytes, a longer one within thirty-two, which are copied and
    // looked at at once. One more byte must follow them, the LF of a CR LF
    // line end.
    uint32_t const position = static_cast<uint32_t>(memory->CMemFileBuf::GetPosition());
    uint32_t const length = memory->CMemFileBuf::GetLength();
    CObjectStream::CLineRoom const& room = *m_pRoom;
    if (uint64_t(position) + 16 >= length || room.m_Capacity < 32)
        return ReadFromBlock();
    unsigned char const* const here = memory->GetBlock() + position;
    char* const text = room.m_pText;
    __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(here));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), bytes);
    unsigned ends = Matches(bytes, '\r', '\n');
    unsigned blanks = Matches(bytes, ' ', '\t');
    unsigned nuls = Matches(bytes, 0);
    unsigned equals = Matches(bytes, '=');
    if (!ends)
    {
        if (uint64_t(position) + 32 >= length)
            return ReadFromBlock();
        __m128i const more = _mm_loadu_si128(reinterpret_cast<__m128i const*>(here + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), more);
        ends = Matches(more, '\r', '\n') << 16;
        if (!ends)
            return ReadFromBlock();
        blanks |= Matches(more, ' ', '\t') << 16;
        nuls |= Matches(more, 0) << 16;
        equals |= Matches(more, '=') << 16;
    }
    size_t const end = LowestBit(ends);
    text[end] = 0;
    // The text starts at the first byte that is no blank: the line end is
    // none, so there is one. A NUL ends the text.
    m_pWhole = text;
    m_pText = text + LowestBit(~blanks);
    unsigned const stops = ends | nuls;
    equals &= stops ^ (stops - 1);
    m_pEquals = equals ? text + LowestBit(equals) : nullptr;
    // The memory source's rule: one CR and then one LF are skipped behind
    // the line end.
    uint16_t pair;
    memcpy(&pair, here + end, 2);
    memory->VirtualReadInRange(static_cast<unsigned>(end + 1 + (pair == kCrLf)));
    ++stream->m_LinesReadInPlace;
    return true;
#else
    return ReadFromBlock();
#endif
}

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
