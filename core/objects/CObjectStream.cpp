/*
 * Reads object files line by line and restores the references between the objects in them. Each
 * CObjectLine borrows a text buffer, a room, from its CObjectStream according to how many lines
 * are alive, and a process-wide pool passes rooms on between streams. Plain memory sources are
 * scanned directly in their block, while other sources go through CFile::ReadLine. Opening a
 * stream resets its CReferencePatcher; closing it makes the patcher either fill in the recorded
 * pointers or write the list of referenced identities, so this has to happen before the file
 * closes.
 */
#include "core/objects/CObjectStream.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <typeinfo>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/objects/CObject.h"
#include "os/Platform.h"

// ---------------------------------------------------------------------------
// CObjectStream

CObjectStream::CObjectStream()
    : m_pPatcher(new CReferencePatcher()), m_Closed(true), m_Failed(false), m_Depth(0)
{
}

CObjectStream::~CObjectStream()
{
    Close();
    // Close keeps the rooms while lines are still counted, but with the stream going they are
    // released regardless. A CObjectLine must not outlive its stream, since its destructor writes
    // to the stream's counter.
    m_RoomsInUse = 0;
    GiveBackRooms();
    delete m_pPatcher;
}

void CObjectStream::StartReading(unsigned flags, CReferenceOption option)
{
    // Both Open overloads come here after CFile has its source, which this call inspects.
    SetSourceKind();
    m_Closed = false;
    m_Failed = false;
    m_Depth = 0;
    m_pPatcher->Init(this, flags, option);
}

bool CObjectStream::Open(char const* path, unsigned flags, CReferenceOption option)
{
    m_LinesReadInPlace = 0;
    // Forgets the line numbered last, which belonged to the previous file.
    m_NumberedPosition = -1;
    if (!CFile::Open(path, flags))
        return false;
    StartReading(flags, option);
    return true;
}

bool CObjectStream::Open(CFileBuf* source, unsigned flags, CReferenceOption option)
{
    m_NumberedPosition = -1;
    CFile::Open(source, flags);
    StartReading(flags, option);
    return true;
}

bool CObjectStream::Close()
{
    if (!m_Closed)
    {
        m_Closed = true;
        // Needs the file still open: in writing, the patcher adds its list now and goes back to
        // enter the list's position.
        m_pPatcher->Close();
    }
    // Lines read from the block this points to, so the link is cut before the source closes.
    m_pMemory = nullptr;
    // Lines still being read keep their rooms until the stream goes.
    if (m_RoomsInUse == 0)
        GiveBackRooms();
    return CFile::Close();
}

bool CObjectStream::GetAreReferencesEnabled() const
{
    return m_pPatcher->GetAreReferencesEnabled();
}

bool CObjectStream::EnterNested()
{
    // A refused level is not counted, so LeaveNested belongs only to calls that returned true. The
    // failure also marks the whole stream, not just this level.
    if (m_Depth >= kMaxNestingDepth)
    {
        m_Failed = true;
        return false;
    }
    ++m_Depth;
    return true;
}

void CObjectStream::LeaveNested()
{
    if (m_Depth > 0)
        --m_Depth;
}

namespace
{
// Rooms handed from stream to stream, so that reading many small files does
// not allocate lines for each. Larger rooms are not kept, so that one huge
// line does not stay allocated.
constexpr unsigned kMaxSpareRooms = 16;
constexpr uint32_t kMaxSpareRoomSize = 4096;
// Rooms a stream takes at its first line: files nest about this deep.
constexpr unsigned kRoomsTakenAtOnce = 4;
// The size of a new room: enough for a usual line, so it rarely grows.
constexpr uint32_t kMinRoomSize = 128;

// One pool for the process, not one per thread: a thread-local object with a
// destructor would keep the library from being unloaded. A thread that finds
// the pool in use by another one does without it rather than waiting.
struct CSpareRooms
{
    std::atomic<bool> m_Busy{false};
    // The first m_Count entries are filled; rooms are added and taken at that end.
    unsigned m_Count = 0;
    char* m_pTexts[kMaxSpareRooms] = {};
    uint32_t m_Capacities[kMaxSpareRooms] = {};

    ~CSpareRooms()
    {
        for (unsigned i = 0; i < m_Count; ++i)
            delete[] m_pTexts[i];
    }
};

CSpareRooms& SpareRooms()
{
    // Made on first use, so a stream used during static initialisation finds it ready.
    static CSpareRooms spares;
    return spares;
}

// Makes room hold n characters and a terminator, keeping its first kept
// characters; false when it cannot grow.
bool FitRoom(char*& room, uint32_t& capacity, uint64_t n, uint32_t kept)
{
    // A room of capacity n + 1 is enough, as one character goes to the terminator.
    if (n < capacity)
        return true;
    // Doubling keeps the number of copies low for long lines. A new room asked for 10 characters
    // gets 128, a room of 128 asked for 128 gets 256, and one asked for 500 gets 501.
    uint64_t want = uint64_t(capacity) * 2;
    if (want < kMinRoomSize)
        want = kMinRoomSize;
    if (want < n + 1)
        want = n + 1;
    if (want > 0xFFFFFFFFu)
        want = 0xFFFFFFFFu;
    // After the cap at 32 bits the size may be too small for the line, and then the old room is
    // left as it was.
    if (want < n + 1)
        return false;
    char* bigger = new (std::nothrow) char[want];
    if (!bigger)
        return false;
    // A new room is a null pointer with nothing to keep, and memcpy must not be given null.
    if (kept)
        memcpy(bigger, room, kept);
    delete[] room;
    room = bigger;
    capacity = static_cast<uint32_t>(want);
    return true;
}

// Zero cannot mean "none", because a line may begin with its '='.
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// What an empty line object points to, so its text can be read before the first Read and after a
// failed one. It is shared by all lines and must not be written to.
char s_NoLine[1] = {0};
} // namespace

void CObjectStream::SetSourceKind()
{
    // Only the plain memory source: a class derived from it may read its
    // lines differently.
    CFileBuf* source = GetSource();
    m_pMemory =
        source && typeid(*source) == typeid(CMemFileBuf) ? static_cast<CMemFileBuf*>(source) : nullptr;
}

bool CObjectStream::ReadLineInto(char*& room, uint32_t& capacity, uint32_t& lead, uint32_t& equals)
{
    if (!CFile::ReadLine(&m_SourceLine))
        return false;
    char const* text = m_SourceLine.GetCharPtr();
    uint32_t const n = static_cast<uint32_t>(strlen(text));
    // Nothing of the previous line is kept, as the copy below fills the room from its start.
    if (!FitRoom(room, capacity, n, 0))
        return false;
    memcpy(room, text, n + 1);
    uint32_t k = 0;
    // The terminator ends this loop on a line made only of blanks, leaving lead at the empty text.
    while (room[k] == ' ' || room[k] == '\t')
        ++k;
    lead = k;
    equals = kNoOffset;
    if (char const* found = strchr(room, '='))
        equals = static_cast<uint32_t>(found - room);
    return true;
}

// Finds the number, counted from 1, of the line that starts at position, by reading lines up to
// it. In "ab\ncd\nef", position 3 gives 2. Position 4 gives 0, because the reading passes from 3
// to 6 without meeting it.
unsigned CObjectStream::GetLineNumberAt(int position)
{
    int const here = GetReadPosition();
    unsigned const readInPlace = m_LinesReadInPlace;
    // Reports come in file order: count on from the line numbered last.
    bool const onward = m_NumberedPosition >= 0 && m_NumberedPosition <= position;
    int const from = onward ? m_NumberedPosition : 0;
    unsigned number = onward ? m_NumberedLine : 1;
    if (position < 0 || here < 0 || !SeekAbsolute(from))
        return 0;
    {
        CObjectLine line(this);
        while (GetReadPosition() < position && line.Read())
            ++number;
    }
    bool const found = GetReadPosition() == position;
    // The reading position and the count of lines read in place are put back, so numbering a line
    // leaves no trace in the reading that goes on.
    SeekAbsolute(here);
    m_LinesReadInPlace = readInPlace;
    if (!found)
        return 0;
    // Remembered only after an exact hit, since later counts build on it.
    m_NumberedPosition = position;
    m_NumberedLine = number;
    return number;
}

void CObjectStream::TakeSpareRooms()
{
    // Set before the pool is tried, so a stream that finds the pool busy does not ask again at its
    // next line but allocates its own rooms.
    m_RoomsTaken = true;
    CSpareRooms& spares = SpareRooms();
    // exchange returns the old value: true means another thread holds the pool.
    if (spares.m_Busy.exchange(true, std::memory_order_acquire))
        return;
    for (unsigned i = 0; i < kRoomsTakenAtOnce && spares.m_Count > 0; ++i)
    {
        CLineRoom& room = m_Rooms[i];
        // A room that already has a buffer keeps it; overwriting the pointer would leak it.
        if (room.m_pText)
            continue;
        --spares.m_Count;
        room.m_pText = spares.m_pTexts[spares.m_Count];
        room.m_Capacity = spares.m_Capacities[spares.m_Count];
    }
    // Pairs with the acquire in exchange, so the next thread to take the pool sees the entries as
    // they were left here.
    spares.m_Busy.store(false, std::memory_order_release);
}

void CObjectStream::GiveBackRooms()
{
    m_RoomsTaken = false;
    CSpareRooms& spares = SpareRooms();
    // When another thread holds the pool, the rooms are simply freed below.
    bool const pooled = !spares.m_Busy.exchange(true, std::memory_order_acquire);
    for (CLineRoom& room : m_Rooms)
    {
        if (!room.m_pText)
            continue;
        if (pooled && spares.m_Count < kMaxSpareRooms && room.m_Capacity <= kMaxSpareRoomSize)
        {
            spares.m_pTexts[spares.m_Count] = room.m_pText;
            spares.m_Capacities[spares.m_Count] = room.m_Capacity;
            ++spares.m_Count;
        }
        else
        {
            delete[] room.m_pText;
        }
        // The buffer now belongs to the pool or is gone, so the stream must forget it, or it would
        // be given back twice.
        room = CLineRoom();
    }
    if (pooled)
        spares.m_Busy.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// CObjectLine

CObjectLine::CObjectLine(CObjectStream* stream)
    : m_pStream(stream), m_pRoom(&m_OwnRoom), m_pWhole(s_NoLine), m_pText(s_NoLine), m_pEquals(nullptr)
{
    // The number of lines alive picks the room, so an inner line does not overwrite the text of an
    // outer one. Lines have to end in reverse order: if the first of two went first, the count
    // would drop to 1 and the next line would share room 1 with the one still alive. Levels beyond
    // kKeptRooms use the line's own room.
    unsigned const level = stream->m_RoomsInUse++;
    if (level < CObjectStream::kKeptRooms)
        m_pRoom = &stream->m_Rooms[level];
    // Done at the first line, so a stream that creates no line leaves the pool alone.
    if (!stream->m_RoomsTaken)
        stream->TakeSpareRooms();
}

CObjectLine::~CObjectLine()
{
    --m_pStream->m_RoomsInUse;
    // Null unless the line had to use its own room; a room borrowed from the stream stays there
    // for the next line.
    delete[] m_OwnRoom.m_pText;
}

__attribute__((noinline)) bool CObjectLine::ReadFromBlock()
{
    // Sixteen bytes at a time while the block holds them, the rest byte by
    // byte, the room grown as the line needs; the text's start and its first
    // '=' are looked for only until found.
    CObjectStream* const stream = m_pStream;
    CMemFileBuf* const memory = stream->m_pMemory;
    uint32_t const position = static_cast<uint32_t>(memory->CMemFileBuf::GetPosition());
    uint32_t const length = memory->CMemFileBuf::GetLength();
    CObjectStream::CLineRoom& room = *m_pRoom;
    // The end of the data gives false, whereas an empty line gives true with empty text.
    if (position >= length)
        return NoLine();
    uint32_t const left = length - position;
    unsigned char const* const here = memory->GetBlock() + position;
#if defined(__SSE2__)
    // The load below ends at the block's end, so the block needs at least sixteen bytes for it to
    // stay inside. The room needs a seventeenth character for the terminator of a line that fills
    // all sixteen.
    if (left <= 16 && length >= 16 && room.m_Capacity > 16)
    {
        // The block's last bytes: the sixteen that end the block, moved
        // down through a window so that the line starts them, with NULs
        // behind the block's end.
        char* const text = room.m_pText;
        unsigned char window[32];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(window),
                         _mm_loadu_si128(reinterpret_cast<__m128i const*>(here + left - 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(window + 16), _mm_setzero_si128());
        // With 5 bytes left, the load also brings in the 11 bytes before them. Starting at window
        // + 11 gives the 5 wanted bytes followed by 11 NULs.
        unsigned char const* const line = window + (16 - left);
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(line));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text), bytes);
        // The block's end ends the line too.
        unsigned const ends = Matches(bytes, '\r', '\n') | 1u << left;
        size_t const end = LowestBit(ends);
        text[end] = 0;
        m_pWhole = text;
        // For sixteen blanks the lowest clear bit is bit 16, which is where the terminator then
        // stands, so the text comes out empty.
        m_pText = text + LowestBit(~Matches(bytes, ' ', '\t'));
        // An '=' counts only ahead of the line end and of any NUL.
        unsigned const equals = EqualsBeforeStop(bytes, ends | Matches(bytes, 0));
        m_pEquals = equals ? text + LowestBit(equals) : nullptr;
        // The NULs behind the block's end are no line end to skip.
        uint16_t pair;
        memcpy(&pair, line + end, 2);
        // Steps over the line, its line end if there is one, and the LF of a CR LF pair. "ab\r\nc"
        // with 5 bytes left has end 2 and moves on 2 + 1 + 1 = 4; "abcde" moves on just 5.
        memory->VirtualReadInRange(static_cast<unsigned>(end + (end < left) + (pair == kCrLf)));
        ++stream->m_LinesReadInPlace;
        return true;
    }
#endif
    // Stays equal to end for as long as only blanks have been met. With 20 leading blanks, the
    // first sixteen bring it to 16 and the next round adds 4.
    uint32_t lead = 0;
    uint32_t equalsAt = kNoOffset;
    bool textOpen = true;
    uint32_t end = 0;
#if defined(__SSE2__)
    for (; left - end >= 16; end += 16)
    {
        // Needs room for these sixteen and a terminator. Each earlier round left the capacity
        // above the present end, so the subtraction does not wrap. Passing end as the kept length
        // carries over what is already copied.
        if (room.m_Capacity - end <= 16 && !FitRoom(room.m_pText, room.m_Capacity, uint64_t(end) + 16, end))
            return NoLine();
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(here + end));
        // Stores all sixteen bytes even if the line ends among them; the terminator written at the
        // end cuts off the rest.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(room.m_pText + end), bytes);
        unsigned const ends = Matches(bytes, '\r', '\n');
        // Sixteen on when all sixteen are blanks.
        if (lead == end)
            lead += static_cast<uint32_t>(LowestBit(~Matches(bytes, ' ', '\t')));
        // The search closes at the first '=', line end or NUL, which is where strchr stops in
        // ReadLineInto too.
        if (textOpen)
        {
            unsigned const stops = ends | Matches(bytes, 0);
            if (unsigned const equals = EqualsBeforeStop(bytes, stops))
            {
                equalsAt = end + static_cast<uint32_t>(LowestBit(equals));
                textOpen = false;
            }
            else
            {
                textOpen = stops == 0;
            }
        }
        if (ends)
        {
            end += static_cast<uint32_t>(LowestBit(ends));
            goto found;
        }
    }
#endif
    for (; end < left; ++end)
    {
        unsigned char const c = here[end];
        if (c == '\r' || c == '\n')
            break;
        // Room for the byte and, behind it, the terminator.
        if (!FitRoom(room.m_pText, room.m_Capacity, uint64_t(end) + 1, end))
            return NoLine();
        room.m_pText[end] = static_cast<char>(c);
        if (lead == end && (c == ' ' || c == '\t'))
            ++lead;
        if (textOpen && (c == '=' || c == 0))
        {
            textOpen = false;
            if (c == '=')
                equalsAt = end;
        }
    }
    // An empty line at the block's end still needs a room for its terminator.
    if (!FitRoom(room.m_pText, room.m_Capacity, end, end))
        return NoLine();
found:
    {
        char* const text = room.m_pText;
        text[end] = 0;
        // The memory source's rule: one CR and then one LF are skipped
        // behind the line end.
        uint32_t next = end;
        // The increment inside the condition steps over the line end whichever it is. In "a\r\nb"
        // next goes from 1 to 3. In "a\n\nb" it goes from 1 to 2, so the empty line is left for
        // the next read. At the block's end it stays put.
        if (next < left && here[next++] == '\r' && next < left && here[next] == '\n')
            ++next;
        memory->VirtualReadInRange(next);
        ++stream->m_LinesReadInPlace;
        // The pointers are set only now because FitRoom may have moved the room while the line was
        // copied.
        m_pWhole = text;
        m_pText = text + lead;
        m_pEquals = equalsAt == kNoOffset ? nullptr : text + equalsAt;
    }
    return true;
}

bool CObjectLine::NoLine()
{
    // The old pointers may lead into a buffer that FitRoom has replaced since, so they are not
    // kept after a failed read.
    m_pWhole = m_pText = s_NoLine;
    m_pEquals = nullptr;
    return false;
}

__attribute__((noinline)) bool CObjectLine::ReadThroughStream()
{
    CObjectStream::CLineRoom& room = *m_pRoom;
    uint32_t lead = 0;
    uint32_t equals = 0;
    if (!m_pStream->ReadLineInto(room.m_pText, room.m_Capacity, lead, equals))
        return NoLine();
    m_pWhole = room.m_pText;
    m_pText = room.m_pText + lead;
    m_pEquals = equals == kNoOffset ? nullptr : room.m_pText + equals;
    return true;
}

bool CObjectLine::ReadNonBlank()
{
    // m_pText starts behind the leading blanks, so a line of only spaces and tabs is skipped as
    // well.
    while (Read())
        if (m_pText[0])
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// CReferencePatcher

namespace
{
char const* const kListLocationName = "Referenced Object List Location";

void WriteLocationText(CFile* file, uint32_t value, bool lineEnd)
{
    char line[96];
    // The number always takes eight digits, so 0x1A0 is written as 0x000001A0. That lets the final
    // position overwrite the first line written here without moving the text behind it.
    snprintf(line, sizeof line, "%s=0x%08X", kListLocationName, value);
    if (lineEnd)
        file->WriteLine(line);
    else
        file->WriteString(line);
}

void WriteU32(CFile* file, uint32_t value)
{
    *file << static_cast<unsigned int>(value);
}
} // namespace

CReferencePatcher::CReferencePatcher()
    : m_Active(false), m_ListPosition(0xFFFFFFFFu), m_ListKnown(false), m_ListForm(2), m_OpenFlags(0),
      m_pFile(nullptr), m_Option(CObjectStream::kReferencesDisabled)
{
}

void CReferencePatcher::Init(CFile* file, unsigned flags, CObjectStream::CReferenceOption option)
{
    // One patcher serves each opening of its stream in turn, so everything is cleared; identities
    // left over from another file could match by chance.
    m_Active = true;
    m_OpenFlags = flags;
    m_Option = option;
    m_pFile = file;
    // This value means that no list location has been written or read yet, and only the first one
    // in a file is taken.
    m_ListPosition = 0xFFFFFFFFu;
    m_ListKnown = false;
    // 0 is the text form, 1 the binary form, and 2 means that neither has been used, in which case
    // no list is written.
    m_ListForm = 2;
    m_AddressMap.clear();
    m_PatchList.clear();
    m_Referenced.clear();
    m_Written.clear();
    m_Identities.clear();
}

void CReferencePatcher::WriteReferencedObjectListPlaceHolderAscii()
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return;
    m_ListForm = 0;
    // Taken before the line is written, since WriteReferenceList comes back to this spot to write
    // over it.
    m_ListPosition = static_cast<uint32_t>(m_pFile->GetPosition());
    WriteLocationText(m_pFile, 0x00420042u, true);
}

void CReferencePatcher::WriteReferencedObjectListPlaceHolderBinary()
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return;
    m_ListForm = 1;
    m_ListPosition = static_cast<uint32_t>(m_pFile->GetPosition());
    // The number is replaced by the position of the list when Close writes it.
    WriteU32(m_pFile, 42);
}

uint32_t CReferencePatcher::GetIdentity(CObject const* object)
{
    // Objects are told apart by address, so one must not be deleted while the file is being
    // written: another object at the same address would get its identity. The scan is linear and
    // slows as objects are added.
    for (auto const& entry : m_Identities)
        if (entry.first == object)
            return entry.second;
    // Numbers run from 1 in the order objects are first met, so 0 is never handed out.
    uint32_t const identity = static_cast<uint32_t>(m_Identities.size()) + 1;
    m_Identities.emplace_back(object, identity);
    return identity;
}

uint32_t CReferencePatcher::RecordAnObject(CObject const* object)
{
    uint32_t const identity = GetIdentity(object);
    // WriteReferenceList compares this record with the referenced identities to find those the
    // file does not contain.
    m_Written.push_back(identity);
    return identity;
}

void CReferencePatcher::AddReferencedIdentity(uint32_t identity)
{
    if (std::find(m_Referenced.begin(), m_Referenced.end(), identity) == m_Referenced.end())
        m_Referenced.push_back(identity);
}

void CReferencePatcher::AddPatchItem(uint32_t oldIdentity, CObject** place)
{
    // The place is written to when the stream closes, so it must stay valid until then.
    m_PatchList.push_back(CPatchItem{oldIdentity, 0, place, false});
}

void CReferencePatcher::ReadReferencedObjectListAscii(char const* value)
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return;
    m_ListForm = 0;
    // Base 0 accepts the 0x form that WriteLocationText produces.
    unsigned long const listPosition = strtoul(value ? value : "", nullptr, 0);
    int const kept = m_pFile->GetPosition();
    // In reading, this only notes that the location has been dealt with, so a second one is
    // ignored.
    m_ListPosition = static_cast<uint32_t>(kept);
    if (listPosition < m_pFile->GetLength() && m_pFile->SeekAbsolute(static_cast<int>(listPosition)))
    {
        CJString line;
        if (m_pFile->ReadLine(&line) && line.GetLen() <= 200)
        {
            char const* text = line.GetCharPtr() + line.FindFirstNonWhiteSpace();
            if (strcasecmp(text, "Referenced Objects") == 0)
            {
                // From here on RecordNewAddress keeps only the objects named in the list.
                m_ListKnown = true;
                m_pFile->ReadLine(&line); // "{"
                m_pFile->ReadLine(&line);
                unsigned long const count = strtoul(line.GetCharPtr(), nullptr, 10);
                m_Referenced.clear();
                // The count comes from the file and is only a hint, so it is capped by the file's
                // length; a damaged one cannot ask for a huge allocation. The closing brace, not
                // the count, ends the loop.
                m_Referenced.reserve(std::min<unsigned long>(count, m_pFile->GetLength()));
                while (m_pFile->ReadLine(&line))
                {
                    char const* entry = line.GetCharPtr() + line.FindFirstNonWhiteSpace();
                    if (entry[0] == '}')
                        break;
                    // A line that is no number, such as the "Error=" line from WriteReferenceList,
                    // is stored as 0 and so matches no identity given out by GetIdentity.
                    m_Referenced.push_back(static_cast<uint32_t>(strtoul(entry, nullptr, 0)));
                }
            }
        }
    }
    m_pFile->SeekAbsolute(kept);
}

bool CReferencePatcher::ReadReferencedObjectListBinary()
{
    if (m_ListPosition != 0xFFFFFFFFu || !m_pFile)
        return true;
    m_ListForm = 1;
    unsigned listPosition = 0;
    if (!m_pFile->ReadUint(listPosition))
        return false;
    // The list stands elsewhere in the file, so the position is kept and reading goes on from here
    // afterwards, even if the list turns out unreadable.
    int const kept = m_pFile->GetPosition();
    m_ListPosition = static_cast<uint32_t>(kept);
    bool ok = false;
    unsigned mark = 0;
    unsigned count = 0;
    // Each identity takes four bytes, so with 40 bytes left a count above 10 is refused before any
    // memory is reserved for it.
    if (m_pFile->SeekAbsolute(static_cast<int>(listPosition)) && m_pFile->ReadUint(mark) &&
        m_pFile->ReadUint(count) && count <= m_pFile->GetBytesLeft() / 4)
    {
        m_Referenced.clear();
        m_Referenced.reserve(count);
        m_ListKnown = true;
        ok = true;
        for (unsigned i = 0; i < count && ok; ++i)
        {
            unsigned identity = 0;
            ok = m_pFile->ReadUint(identity);
            m_Referenced.push_back(identity);
        }
    }
    m_pFile->SeekAbsolute(kept);
    return ok;
}

void CReferencePatcher::RecordNewAddress(uint32_t oldIdentity, CObject* object)
{
    if (!GetAreReferencesEnabled())
        return;
    // With a known list, objects that nothing refers to are left out, which keeps the linear
    // search in GetNewAddress short. Without one, any object might be wanted, so each is kept.
    if (m_ListKnown && std::find(m_Referenced.begin(), m_Referenced.end(), oldIdentity) == m_Referenced.end())
        return;
    m_AddressMap.push_back(CAddressOldNew{oldIdentity, object});
}

CObject* CReferencePatcher::GetNewAddress(uint32_t oldIdentity) const
{
    // If an identity was recorded twice, the first object recorded is returned.
    for (CAddressOldNew const& pair : m_AddressMap)
        if (pair.m_OldIdentity == oldIdentity)
            return pair.m_pNewObject;
    return nullptr;
}

void CReferencePatcher::ProcessPatchList()
{
    // Runs when the stream closes, so a reference may point forward: an object read early can name
    // identity 7 although object 7 comes later in the file. A reference whose identity was not
    // recorded becomes null.
    for (CPatchItem& item : m_PatchList)
        if (!item.m_Resolved && item.m_pPlace)
        {
            *item.m_pPlace = GetNewAddress(item.m_OldIdentity);
            item.m_Resolved = true;
        }
    m_PatchList.clear();
}

void CReferencePatcher::WriteReferenceList()
{
    // Without a location written earlier, a reader would have no way to find the list, so none is
    // written.
    if (!m_pFile || m_ListForm == 2)
        return;
    if (m_ListForm == 1)
    {
        // The binary list always goes to the end of the file, wherever writing stood.
        m_pFile->SeekAbsolute(static_cast<int>(m_pFile->GetLength()));
        uint32_t const blockStart = static_cast<uint32_t>(m_pFile->GetPosition());
        WriteU32(m_pFile, 0x12345678u);
        WriteU32(m_pFile, static_cast<uint32_t>(m_Referenced.size()));
        for (uint32_t identity : m_Referenced)
            WriteU32(m_pFile, identity);
        // Goes back to enter the list's start over the number written early on, then returns to
        // the end.
        m_pFile->SeekAbsolute(static_cast<int>(m_ListPosition));
        WriteU32(m_pFile, blockStart);
        m_pFile->SeekAbsolute(static_cast<int>(m_pFile->GetLength()));
        return;
    }
    // Unlike the binary form, the text list is written at the current position, so writing must
    // stand behind the last object by now.
    uint32_t const blockStart = static_cast<uint32_t>(m_pFile->GetPosition());
    m_pFile->WriteLine("Referenced Objects");
    m_pFile->WriteLine("{");
    m_pFile->Indent();
    char line[64];
    snprintf(line, sizeof line, "%d", static_cast<int>(m_Referenced.size()));
    m_pFile->WriteLine(line);
    for (uint32_t identity : m_Referenced)
    {
        snprintf(line, sizeof line, "0x%08X", identity);
        m_pFile->WriteLine(line);
        // An identity that was referenced but not recorded by RecordAnObject has no object in this
        // file. The user is warned and the entry is followed by an error line, but the list is
        // still completed.
        if (std::find(m_Written.begin(), m_Written.end(), identity) == m_Written.end())
        {
            CJString warning(
                "***Programming Error*** #294 Saving a reference to something that is not saved in "
                "this file.  This will not work properly when this file is loaded.  ");
            CJString const name = m_pFile->GetFileName();
            if (!name.IsEmpty())
            {
                warning += "Have a programmer find the reference in the file \"";
                warning += name;
                warning += "\"";
            }
            GlobalShowWarningMessage(warning.GetCharPtr());
            m_pFile->WriteLine("Error=/\\is referenced but not saved in this file/\\");
        }
    }
    m_pFile->Exdent();
    m_pFile->WriteLine("}");
    int const end = m_pFile->GetPosition();
    m_pFile->SeekAbsolute(static_cast<int>(m_ListPosition));
    // No line end this time, as the one from the first writing is still in place.
    WriteLocationText(m_pFile, blockStart, false);
    m_pFile->SeekAbsolute(end);
}

void CReferencePatcher::Close()
{
    // Closing a second time, or without Init, does nothing, so the list is not written twice.
    if (m_Active && GetAreReferencesEnabled())
    {
        if (IsReading())
            ProcessPatchList();
        else
            WriteReferenceList();
    }
    m_Active = false;
}
