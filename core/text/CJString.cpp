/*
 * Implements a reference-counted string whose text is 8-bit or 16-bit, each object holding one
 * pointer to a block. Copying shares the block, so code that writes in place first gets an
 * unshared block through the Expand and GetBuffer methods, while larger edits build a separate
 * string and swap it in. The length is not stored but found by scanning for the terminator, which
 * is why methods keep it in a local. Mixed-width work goes through CodeAt and PutCode, and 8-bit
 * text is widened when wider characters join it. Reference counts are changed with plain reads and
 * writes, so strings sharing a heap block must stay on one thread.
 */
#include "core/text/CJString.h"

#include "core/memory/CSmallBlockCache.h"

#include "core/text/CWide.h"
#include "core/text/PathNames.h"
#include "core/text/TextFunctions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

// Block layout, no gaps: count (u32) | capacity (u32) | flag (u8) | text | terminator.
// Heap blocks are allocated one byte early so that the text area (at offset 9)
// lands on an even address and 16-bit text can be read as unsigned short.
// Blocks come from the per-thread small block cache: strings are made and
// dropped at a high rate (every property read from a file makes one). The
// capacity, which never changes after a block is made, gives its size back
// when the block is freed.
namespace
{
constexpr uint32_t kCountOffset = 0;
constexpr uint32_t kCapacityOffset = 4;
constexpr uint32_t kFlagOffset = 8;
constexpr uint32_t kTextOffset = 9;
constexpr uint32_t kLeadPad = 1;

char const kMarker[] = "UNICODE-HEX<";
// The array size includes the terminator, so one is taken off: 13 - 1 = 12 characters.
constexpr uint32_t kMarkerLen = sizeof kMarker - 1;

// The global empty block: count 1 (its own reference), capacity 0, 8-bit, a
// zero terminator. Holders never change its count, so it is never freed and
// is safe to share between threads.
alignas(16) unsigned char g_EmptyRaw[16] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Skipping the lead pad makes the 1 in the array the first byte of the count, which a
// little-endian machine reads as 1. The text area lands on array index 10, an even address as in
// heap blocks.
unsigned char* const g_EmptyBlock = g_EmptyRaw + kLeadPad;

// Fields sit at odd addresses because a block starts one byte into its allocation, so they are
// copied bytewise instead of being read through a uint32_t pointer.
inline uint32_t ReadU32(unsigned char const* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void WriteU32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Heap bytes of a block whose text area holds capacityBytes bytes: the lead
// pad, the fields, the text area and room for a 16-bit terminator.
inline size_t BlockBytes(uint32_t capacityBytes)
{
    // The first term is widened to size_t so that the sum is not done in 32 bits. A capacity of 5
    // gives 1 + 9 + 5 + 2 = 17 bytes.
    return static_cast<size_t>(kLeadPad) + kTextOffset + capacityBytes + 2;
}

// Out of line so that the callers' common paths (dropping a shared
// reference, or the empty block) stay free of the cache's register needs.
__attribute__((noinline)) void FreeBlock(unsigned char* block)
{
    // The size must be the one NewBlock passed to Allocate. It is worked out again from the
    // capacity field, so nothing may overwrite that field while the block lives.
    CSmallBlockCache::Free(block - kLeadPad, BlockBytes(ReadU32(block + kCapacityOffset)));
}

inline uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}
inline uint32_t Max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// Sum of lengths; a result beyond 32 bits is the allocator's failure.
inline uint32_t AddLengths(uint64_t a, uint64_t b)
{
    // Added in 64 bits so that two large 32-bit lengths cannot wrap to a small total, which would
    // lead to a block too small for the copy that follows.
    uint64_t sum = a + b;
    if (sum > 0xFFFFFFFEull)
        throw std::bad_alloc();
    return static_cast<uint32_t>(sum);
}

inline unsigned short FoldAscii(unsigned short ch)
{
    return CWide::FoldCase(ch);
}
} // namespace

// ---- Block management ------------------------------------------------------

uint32_t CJString::RefCount() const
{
    return ReadU32(m_pBlock + kCountOffset);
}
void CJString::SetRefCount(uint32_t n)
{
    WriteU32(m_pBlock + kCountOffset, n);
}
uint32_t CJString::CapacityBytes() const
{
    return ReadU32(m_pBlock + kCapacityOffset);
}
char* CJString::Text() const
{
    return reinterpret_cast<char*>(m_pBlock + kTextOffset);
}
unsigned short* CJString::Wide() const
{
    return reinterpret_cast<unsigned short*>(m_pBlock + kTextOffset);
}
bool CJString::IsShared() const
{
    // The empty block counts as shared although its count is 1. That makes every in-place writer
    // that tests this allocate a block of its own first, and the global block is never written.
    return m_pBlock == g_EmptyBlock || RefCount() >= 2;
}

// Returns a block with count 1 that belongs to the caller, with room for chars characters of the
// chosen width. A 16-bit block records 2 * chars + 1 bytes, so 5 characters give 11, and
// GetCapacity turns that back into 5. The limit keeps this product within 32 bits. Text bytes
// between the first character and the end are left unset.
unsigned char* CJString::NewBlock(uint32_t chars, bool unicode)
{
    if (unicode && chars > 0x7FFFFFF0u)
        throw std::bad_alloc();
    uint32_t capacityBytes = unicode ? chars * 2 + 1 : chars;
    // Room for a 16-bit terminator after the text area whatever the width.
    auto* raw = static_cast<unsigned char*>(CSmallBlockCache::Allocate(BlockBytes(capacityBytes)));
    unsigned char* block = raw + kLeadPad;
    WriteU32(block + kCountOffset, 1);
    WriteU32(block + kCapacityOffset, capacityBytes);
    block[kFlagOffset] = unicode ? 1 : 0;
    unsigned char* text = block + kTextOffset;
    if (unicode)
    {
        // A zero at the capacity position ends a text that fills the whole area, even when the
        // writer adds no terminator. The constructor that repeats a character relies on this.
        std::memset(text + chars * 2, 0, 2);
    }
    else
    {
        text[chars] = 0;
        text[chars + 1] = 0;
    }
    // A fresh block reads as empty until written.
    text[0] = 0;
    if (unicode)
        text[1] = 0;
    return block;
}

// Drops one reference and frees the block with the last one. Null is accepted because a block
// pointer may already have been cleared, and the empty block is skipped because its count does not
// track holders.
void CJString::Release(unsigned char* block)
{
    if (!block || block == g_EmptyBlock)
        return;
    uint32_t count = ReadU32(block + kCountOffset);
    if (count <= 1)
        FreeBlock(block);
    else
        WriteU32(block + kCountOffset, count - 1);
}

void CJString::AddReference()
{
    if (m_pBlock != g_EmptyBlock)
        SetRefCount(RefCount() + 1);
}

void CJString::TerminateReference()
{
    unsigned char* block = m_pBlock;
    m_pBlock = g_EmptyBlock;
    Release(block);
}

// Takes over the caller's reference without raising the count, which suits a block fresh from
// NewBlock. The old block goes first, so anything still needed from it must have been copied by
// then.
void CJString::Adopt(unsigned char* block)
{
    Release(m_pBlock);
    m_pBlock = block;
}

void CJString::Swap(CJString& other) noexcept
{
    std::swap(m_pBlock, other.m_pBlock);
}

// Tells whether p lies in this string's block, counting the fields and the two terminator bytes.
// Appending code asks this before it moves or overwrites the block that its source may lie in.
// Integers are compared because ordering pointers into unrelated objects has no defined result.
bool CJString::PointsInto(void const* p) const
{
    if (m_pBlock == g_EmptyBlock || !p)
        return false;
    auto addr = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(m_pBlock);
    return addr >= first && addr < first + kTextOffset + CapacityBytes() + 2;
}

// Bytes are read as unsigned, so 0xE9 gives 233 and compares equal to the 16-bit code 0x00E9.
// There is no range check; i may be at most the terminator's index.
unsigned short CJString::CodeAt(uint32_t i) const
{
    return IsUnicode() ? Wide()[i] : static_cast<unsigned char>(Text()[i]);
}

// Writes straight into the block, so the caller must have made it unshared. In 8-bit text only the
// low byte is kept; callers that may hold a code above 255 pick a 16-bit block beforehand.
void CJString::PutCode(uint32_t i, unsigned short code)
{
    if (IsUnicode())
        Wide()[i] = code;
    else
        Text()[i] = static_cast<char>(code & 0xFF);
}

// ---- Construction and assignment -------------------------------------------

CJString::CJString() : m_pBlock(g_EmptyBlock) {}

CJString::CJString(CJString const& other) : m_pBlock(other.m_pBlock)
{
    AddReference();
}

// The source is left on the empty block, so it can still be used or destroyed without touching the
// moved block's count.
CJString::CJString(CJString&& other) noexcept : m_pBlock(other.m_pBlock)
{
    other.m_pBlock = g_EmptyBlock;
}

CJString::CJString(char const* text) : m_pBlock(g_EmptyBlock)
{
    if (text && *text)
    {
        uint32_t len = AddLengths(std::strlen(text), 0);
        AssignText(text, len, len);
    }
}

// Reserves n characters even if the text ends sooner: "ab" with n = 10 has length 2 and capacity
// 10. The scan stops at n, so the text needs no terminator when it fills n. A null text gives an
// empty string with that room.
CJString::CJString(char const* text, uint32_t n) : m_pBlock(g_EmptyBlock)
{
    if (n == 0)
        return;
    AssignText(text ? text : "", text ? static_cast<uint32_t>(strnlen(text, n)) : 0, n);
}

// The block is 16-bit whatever the codes are, with room for n characters. Copying stops at the
// first zero, and a null text leaves an empty 16-bit string.
CJString::CJString(unsigned short const* text, uint32_t n) : m_pBlock(g_EmptyBlock)
{
    if (n == 0)
        return;
    m_pBlock = NewBlock(n, true);
    uint32_t count = 0;
    if (text)
        while (count < n && text[count])
            ++count;
    for (uint32_t i = 0; i < count; ++i)
        Wide()[i] = text[i];
    Wide()[count] = 0;
}

// The width follows the character: up to 255 the text is 8-bit, above that 16-bit. No terminator
// is written here because NewBlock has already put one at index n.
CJString::CJString(unsigned short ch, uint32_t n) : m_pBlock(g_EmptyBlock)
{
    if (n == 0)
        return;
    m_pBlock = NewBlock(n, ch > 255);
    for (uint32_t i = 0; i < n; ++i)
        PutCode(i, ch);
}

// Joins two pieces with a single allocation. Each length is tested before its copy because a piece
// of length 0 may have a null pointer, which memcpy must not be given even for zero bytes.
CJString::CJString(char const* a, uint32_t alen, char const* b, uint32_t blen) : m_pBlock(g_EmptyBlock)
{
    uint32_t total = AddLengths(alen, blen);
    if (total == 0)
        return;
    m_pBlock = NewBlock(total, false);
    if (alen)
        std::memcpy(Text(), a, alen);
    if (blen)
        std::memcpy(Text() + alen, b, blen);
    Text()[total] = 0;
}

CJString::~CJString()
{
    unsigned char* block = m_pBlock;
    m_pBlock = nullptr;
    Release(block);
}

CJString& CJString::operator=(CJString const& other)
{
    Set(other);
    return *this;
}

CJString& CJString::operator=(CJString&& other) noexcept
{
    // Without this test a self-move would release the block and then leave the string empty.
    if (this != &other)
    {
        Release(m_pBlock);
        m_pBlock = other.m_pBlock;
        other.m_pBlock = g_EmptyBlock;
    }
    return *this;
}

CJString& CJString::operator=(char const* text)
{
    Set(text);
    return *this;
}

// Copies count bytes and provides room for capacity, which must be at least count. An unshared
// 8-bit block that is large enough is reused and keeps its larger capacity; in all other cases,
// 16-bit text included, a new 8-bit block is made.
void CJString::AssignText(char const* text, uint32_t count, uint32_t capacity)
{
    if (!IsShared() && !IsUnicode() && CapacityBytes() >= capacity)
    {
        // In place; the source may lie inside this block.
        std::memmove(Text(), text, count);
        Text()[count] = 0;
        Text()[capacity] = 0;
        return;
    }
    unsigned char* block = NewBlock(capacity, false);
    std::memcpy(block + kTextOffset, text, count);
    block[kTextOffset + count] = 0;
    Adopt(block); // released only now: text may point into the old block
}

// Shares the block instead of copying the text. If both strings already hold the same block there
// is nothing to change.
void CJString::Set(CJString const& other)
{
    if (m_pBlock == other.m_pBlock)
        return;
    unsigned char* block = other.m_pBlock;
    if (block != g_EmptyBlock)
        WriteU32(block + kCountOffset, ReadU32(block + kCountOffset) + 1);
    Release(m_pBlock);
    m_pBlock = block;
}

// Copies into a new block even when n covers the whole text. The source may be this string, since
// Mid finishes its copy before the move assignment drops the old block.
void CJString::Set(CJString const& other, uint32_t n)
{
    *this = other.Mid(0, n);
}

void CJString::Set(char const* text)
{
    if (!text || !*text)
    {
        Empty();
        return;
    }
    uint32_t len = AddLengths(std::strlen(text), 0);
    AssignText(text, len, len);
}

// As with the matching constructor, n is both the most that is read and the room asked for, so a
// short text leaves space to grow. Null or zero n drops the block.
void CJString::Set(char const* text, uint32_t n)
{
    if (!text || n == 0)
    {
        Empty();
        return;
    }
    AssignText(text, static_cast<uint32_t>(strnlen(text, n)), n);
}

void CJString::Empty()
{
    TerminateReference();
}

// An unshared block stays with its width and capacity, ready for refilling. A shared block cannot
// be cut without changing the other holders' text, so that reference is dropped and the capacity
// goes with it.
void CJString::EmptyContentsButPreserveBuffer()
{
    if (IsShared())
    {
        Empty();
        return;
    }
    PutCode(0, 0);
}

// Sets the pointer without releasing what was there, so it is meant for storage that holds no
// block yet; a heap block held before the call would lose a reference.
void CJString::InitHack()
{
    m_pBlock = g_EmptyBlock;
}

// Leaves the string on the empty block, so a later destructor or second call finds nothing more to
// release.
void CJString::FreeHack()
{
    unsigned char* block = m_pBlock;
    m_pBlock = g_EmptyBlock;
    Release(block); // last, so that freeing the block is a tail call
}

// ---- Access and state ------------------------------------------------------

char const* CJString::GetCharPtr() const
{
    // The flag is not consulted: 16-bit text comes back as raw bytes. Convert first when 8-bit
    // text is needed, as SplitPathName does. The pointer stops being valid when the block is
    // released, which a change to the string can cause.
    return Text();
}
unsigned short const* CJString::GetUnicodePtr() const
{
    return Wide();
}
// The index counts bytes whatever the width, so in 16-bit text it picks half of a character.
// GetUnicode indexes by character.
unsigned char CJString::GetChar(uint32_t i) const
{
    return static_cast<unsigned char>(Text()[i]);
}

// An empty string gives 0 for every index. Otherwise the index is not checked and must not pass
// the terminator.
unsigned short CJString::GetUnicode(uint32_t i) const
{
    if (IsEmpty())
        return 0;
    return CodeAt(i);
}

// In 8-bit text the byte is sign-extended: 0xE9 comes back as 0xFFE9, where GetUnicode gives
// 0x00E9. The two agree for codes below 0x80.
unsigned short CJString::operator[](uint32_t i) const
{
    if (IsUnicode())
        return Wide()[i];
    return static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(Text()[i])));
}

bool CJString::IsUnicode() const
{
    return m_pBlock[kFlagOffset] != 0;
}
bool CJString::IsEmpty() const
{
    return IsUnicode() ? Wide()[0] == 0 : Text()[0] == 0;
}

// Scans the text on each call, so the cost grows with the length, and a zero written inside the
// text shortens it.
uint32_t CJString::GetLen() const
{
    return IsUnicode() ? CWide::Strlen(Wide()) : static_cast<uint32_t>(std::strlen(Text()));
}

uint32_t CJString::GetLengthInBytes() const
{
    return IsUnicode() ? GetLen() * 2 : GetLen();
}
uint32_t CJString::GetCapacity() const
{
    // The odd byte in a 16-bit capacity is lost in the division: 11 bytes are 5 characters.
    return IsUnicode() ? CapacityBytes() / 2 : CapacityBytes();
}
uint32_t CJString::GetAvailableSpaceLeftInBuffer() const
{
    return GetCapacity() - GetLen();
}

// The limit is 255, not 127: the question is whether ConvertToASCII would keep every character.
// 8-bit text passes without a scan.
bool CJString::GetContainsOnlyAsciiCharacters() const
{
    if (!IsUnicode())
        return true;
    for (unsigned short const* p = Wide(); *p; ++p)
        if (*p > 255)
            return false;
    return true;
}

uint32_t CJString::GetReferenceCount() const
{
    return RefCount();
}
void const* CJString::GetGlobalEmptyString()
{
    return g_EmptyBlock;
}

// ---- Buffers and capacity --------------------------------------------------

void CJString::ExpandPreserveUnique(uint32_t n)
{
    // On return the string has an unshared block with at least n characters of room and its old
    // width. A new block gets exactly n and the text is cut to fit: a shared 10-character text
    // with n = 4 keeps 4. Callers that must not lose text or capacity therefore pass the larger of
    // the present capacity and their need.
    if (GetCapacity() >= n && !IsShared())
        return;
    bool unicode = IsUnicode();
    unsigned char* block = NewBlock(n, unicode);
    uint32_t count = Min(GetLen(), n);
    if (unicode)
    {
        std::memcpy(block + kTextOffset, Wide(), count * 2u);
        std::memset(block + kTextOffset + count * 2u, 0, 2);
    }
    else
    {
        std::memcpy(block + kTextOffset, Text(), count);
        block[kTextOffset + count] = 0;
    }
    Adopt(block);
}

// For callers that overwrite the text. A new block starts empty, but an adequate unshared block is
// left as it is with its old text, and the width is kept either way.
void CJString::ExpandReplaceUnique(uint32_t n)
{
    if (GetCapacity() >= n && !IsShared())
        return;
    Adopt(NewBlock(n, IsUnicode()));
}

// Reserves room without making the block unshared when it is already large enough, so this alone
// does not permit writing in place.
void CJString::Expand(uint32_t n)
{
    if (GetCapacity() < n)
        ExpandPreserveUnique(n);
}

// Called with 0, this keeps text and capacity and just makes the block unshared. The editing
// methods below use it that way before PutCode. An empty string also gets a real block here.
char* CJString::GetBuffer(uint32_t n)
{
    ExpandPreserveUnique(Max(GetCapacity(), n));
    return Text();
}

// The text is not widened, so an 8-bit string must go through ConvertToUnicode before its buffer
// is filled with 16-bit characters.
unsigned short* CJString::GetUnicodeBuffer(uint32_t n)
{
    ExpandPreserveUnique(Max(GetCapacity(), n));
    return Wide();
}

char* CJString::GetBufferDiscardOldData(uint32_t n)
{
    uint32_t m = Max(GetCapacity(), n);
    // With no capacity and none requested, the pointer may be that of the global empty block, so
    // nothing may be written through it.
    if (m == 0)
        return Text();
    ExpandReplaceUnique(m);
    return Text();
}

// Cuts the text to n characters after a buffer has been filled. If 4 characters were written over
// a longer text, the scan finds more than 4 and the zero goes to index 4.
void CJString::ReleaseBuffer(uint32_t n)
{
    // A zero at or past the end changes nothing; past the capacity it would
    // land outside the block.
    uint32_t len = GetLen();
    if (n >= len)
        return;
    if (IsShared())
        ExpandPreserveUnique(GetCapacity());
    PutCode(n, 0);
}

void CJString::SetCharacter(uint32_t i, unsigned short ch)
{
    if (ch > 255)
        ConvertToUnicode();
    // Writing at or past the capacity would overwrite the terminator or run
    // past the block: grow to hold the character instead.
    uint32_t len = GetLen();
    if (i >= GetCapacity())
        ExpandPreserveUnique(AddLengths(i, 1));
    else
        GetBuffer(0);
    PutCode(i, ch);
    // Ends the text after an append. With "abc" at capacity 3 and i = 3, the block grows to 4 and
    // the character goes to index 3; NewBlock has already put a zero at index 4, so no write is
    // needed.
    if (i >= len && i + 1 < GetCapacity())
        PutCode(i + 1, 0);
}

// ---- Conversion and storage encoding ---------------------------------------

void CJString::ConvertToUnicode()
{
    // The new block holds exactly the present length, so spare room is lost and callers must check
    // capacity after converting, not before. Bytes widen unsigned, 0xE9 to 0x00E9. After the swap
    // the local string releases the old block, and other holders of it keep their 8-bit text.
    if (IsUnicode())
        return;
    uint32_t len = GetLen();
    CJString wide;
    wide.m_pBlock = NewBlock(len, true);
    for (uint32_t i = 0; i < len; ++i)
        wide.Wide()[i] = static_cast<unsigned char>(Text()[i]);
    wide.Wide()[len] = 0;
    Swap(wide);
}

// Keeps the length, one byte per character: codes up to 255 keep their value and higher ones
// become '*', so 0x20AC cannot be recovered afterwards. As in widening, the capacity shrinks to
// the length.
void CJString::ConvertToASCII()
{
    if (!IsUnicode())
        return;
    uint32_t len = GetLen();
    CJString narrow;
    narrow.m_pBlock = NewBlock(len, false);
    for (uint32_t i = 0; i < len; ++i)
    {
        unsigned short code = Wide()[i];
        narrow.Text()[i] = code <= 255 ? static_cast<char>(code) : '*';
    }
    narrow.Text()[len] = 0;
    Swap(narrow);
}

CJString CJString::EncodeUnicodeAsHex() const
{
    if (!IsUnicode())
        return *this;
    // If every code fits in a byte, the result is plain 8-bit text without a marker. One code
    // above 255 is enough to have the whole text written as hex, including its plain letters.
    if (GetContainsOnlyAsciiCharacters())
    {
        CJString copy(*this);
        copy.ConvertToASCII();
        return copy;
    }
    static char const digits[] = "0123456789ABCDEF";
    uint32_t len = GetLen();
    // Room for the 12-character marker, the closing '>' and four digits per character: 2
    // characters need 13 + 8 = 21.
    uint32_t total = AddLengths(kMarkerLen + 1, static_cast<uint64_t>(len) * 4);
    CJString out;
    out.m_pBlock = NewBlock(total, false);
    char* p = out.Text();
    std::memcpy(p, kMarker, kMarkerLen);
    p += kMarkerLen;
    for (uint32_t i = 0; i < len; ++i)
    {
        // Low byte first, whatever the machine's order.
        unsigned short unit = Wide()[i];
        // Splitting the unit by value fixes the digit order: 0x20AC is written as "AC20", which is
        // the order DecodeHexUnicode puts together again.
        unsigned char lo = unit & 0xFF, hi = unit >> 8;
        *p++ = digits[lo >> 4];
        *p++ = digits[lo & 0xF];
        *p++ = digits[hi >> 4];
        *p++ = digits[hi & 0xF];
    }
    *p++ = '>';
    *p = 0;
    return out;
}

// Replaces each marked run of hex digits by its characters, starting over from the front after
// each one. Text that is 16-bit on entry is left alone, but once a run is decoded the string
// itself becomes 16-bit and the later rounds work on that.
void CJString::DecodeHexUnicode()
{
    if (IsUnicode())
        return;
    // Every round replaces the marker, the digits and '>' by a quarter as
    // many characters, so the text shrinks and the loop ends.
    for (;;)
    {
        int marker = FindString(kMarker, 0);
        if (marker < 0)
            return;
        // The marker contains no '>', so searching from its start still finds the closing one
        // behind it.
        int close = FindCharacter('>', marker, true);
        if (close < 0)
            return; // no closing '>': the text is kept as it is
        uint32_t digitsStart = static_cast<uint32_t>(marker) + kMarkerLen;
        CJString digits = Mid(digitsStart, static_cast<uint32_t>(close) - digitsStart);
        // After an earlier round the digits are 16-bit characters, and the converter needs them as
        // bytes.
        digits.ConvertToASCII();
        uint32_t l = digits.GetLen();
        // Four digits make one character, and a remainder is dropped: 10 digits give 2. With fewer
        // than 4 nothing is decoded and the marker simply disappears.
        uint32_t units = l / 4;
        CJString decoded;
        if (units > 0)
        {
            unsigned char* bytes = new unsigned char[units * 2];
            ::HexStringToBin(bytes, digits.GetCharPtr(), units * 2);
            decoded.m_pBlock = NewBlock(units, true);
            for (uint32_t i = 0; i < units; ++i)
                decoded.Wide()[i] = static_cast<unsigned short>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            decoded.Wide()[units] = 0;
            delete[] bytes;
        }
        // Put together aside from the present text: what precedes the marker, the decoded
        // characters, what follows '>'. Concatenate widens the front part when the decoded part is
        // 16-bit.
        CJString result;
        if (marker > 0)
            result = Mid(0, static_cast<uint32_t>(marker));
        result.Concatenate(decoded);
        result.Concatenate(Mid(static_cast<uint32_t>(close) + 1));
        Swap(result);
    }
}

void CJString::HexStringToBin(unsigned char* dst, uint32_t n) const
{
    if (IsUnicode())
    {
        CJString narrow(*this);
        narrow.ConvertToASCII();
        ::HexStringToBin(dst, narrow.GetCharPtr(), n);
        return;
    }
    ::HexStringToBin(dst, Text(), n);
}

// ---- Comparison --------------------------------------------------------------

namespace
{
// The empty rules shared by every comparison: empty equals empty and sorts
// below any text. Returns whether they decide, with the result in *order.
inline bool DecidedByEmptiness(bool aEmpty, bool bEmpty, int* order)
{
    if (!aEmpty && !bEmpty)
        return false;
    *order = aEmpty == bEmpty ? 0 : (aEmpty ? -1 : 1);
    return true;
}
} // namespace

// Character codes one by one (8-bit bytes unsigned), 'a'-'z' folded when
// asked, over at most n characters; ends with 0 at a common zero.
int CJString::CompareCodes(CJString const& other, uint32_t n, bool fold) const
{
    // A limit of UINT32_MAX stands for the whole text. When one text ends first, its zero differs
    // from the other's code, so the loop returns before it reads past either terminator.
    for (uint32_t i = 0; i < n; ++i)
    {
        int a = CodeAt(i), b = other.CodeAt(i);
        if (fold)
        {
            a = FoldAscii(static_cast<unsigned short>(a));
            b = FoldAscii(static_cast<unsigned short>(b));
        }
        if (a != b)
            return a - b;
        if (a == 0)
            return 0;
    }
    return 0;
}

// Whether the n characters of s match this text from pos on.
bool CJString::MatchesAt(uint32_t pos, CJString const& s, uint32_t n, bool fold) const
{
    // No bounds check here: callers make sure that pos + n does not pass this text's length and
    // that s has n characters.
    for (uint32_t k = 0; k < n; ++k)
    {
        unsigned short a = CodeAt(pos + k), b = s.CodeAt(k);
        if (fold ? FoldAscii(a) != FoldAscii(b) : a != b)
            return false;
    }
    return true;
}

int CJString::Compare(CJString const& other) const
{
    int order;
    if (DecidedByEmptiness(IsEmpty(), other.IsEmpty(), &order))
        return order;
    // strcmp compares bytes as unsigned, which agrees with the order CompareCodes gives for mixed
    // widths. The size of the result differs between the two routes, so callers should use its
    // sign alone.
    if (!IsUnicode() && !other.IsUnicode())
        return std::strcmp(Text(), other.Text());
    return CompareCodes(other, UINT32_MAX, false);
}

int CJString::CompareNoCase(CJString const& other) const
{
    int order;
    if (DecidedByEmptiness(IsEmpty(), other.IsEmpty(), &order))
        return order;
    if (!IsUnicode() && !other.IsUnicode())
        return strcasecmp(Text(), other.Text());
    return CompareCodes(other, UINT32_MAX, true);
}

// Null counts as empty text: it equals an empty string and sorts below any other. A 16-bit string
// compares through a temporary built from the bytes.
int CJString::Compare(char const* text) const
{
    int order;
    if (DecidedByEmptiness(IsEmpty(), !text || !*text, &order))
        return order;
    if (!IsUnicode())
        return std::strcmp(Text(), text);
    return Compare(CJString(text));
}

int CJString::CompareNoCase(char const* text) const
{
    int order;
    if (DecidedByEmptiness(IsEmpty(), !text || !*text, &order))
        return order;
    if (!IsUnicode())
        return strcasecmp(Text(), text);
    return CompareNoCase(CJString(text));
}

int CJString::ComparePartialNoCase(CJString const& other, uint32_t n) const
{
    // Zero characters are equal even if one string is empty, so this comes before the emptiness
    // rules. With n = 3, "abcdef" and "ABCxyz" compare equal.
    if (n == 0)
        return 0;
    int order;
    if (DecidedByEmptiness(IsEmpty(), other.IsEmpty(), &order))
        return order;
    return CompareCodes(other, n, true);
}

// ---- Searching -------------------------------------------------------------

int CJString::FindCodes(CJString const& s, int start, bool fold) const
{
    // A start at or past the length finds nothing, not even an empty s, so an empty text contains
    // nothing. With a valid start an empty s is found right there. The result counts from the
    // front of the text, not from start.
    uint32_t len = GetLen();
    if (start < 0 || static_cast<uint32_t>(start) >= len)
        return -1;
    if (s.IsEmpty())
        return start;
    if (!IsUnicode() && !s.IsUnicode())
    {
        char const* found = fold ? stristr(Text() + start, s.Text()) : std::strstr(Text() + start, s.Text());
        return found ? static_cast<int>(found - Text()) : -1;
    }
    uint32_t slen = s.GetLen();
    // Stops while s still fits, so MatchesAt stays within the text. If s is longer than the text
    // the loop does not run.
    for (uint32_t i = static_cast<uint32_t>(start); i + slen <= len; ++i)
    {
        if (MatchesAt(i, s, slen, fold))
            return static_cast<int>(i);
    }
    return -1;
}

int CJString::FindString(CJString const& s, int start) const
{
    return FindCodes(s, start, false);
}

int CJString::FindString(char const* s, int start) const
{
    uint32_t len = GetLen();
    if (start < 0 || static_cast<uint32_t>(start) >= len)
        return -1;
    if (!s || !*s)
        return start;
    if (!IsUnicode())
    {
        char const* found = std::strstr(Text() + start, s);
        return found ? static_cast<int>(found - Text()) : -1;
    }
    // The 16-bit text is searched for the bytes directly, without building a temporary string.
    unsigned short const* found = CWide::Strstr(Wide() + start, s);
    return found ? static_cast<int>(found - Wide()) : -1;
}

int CJString::FindStringNoCase(CJString const& s, int start) const
{
    return FindCodes(s, start, true);
}

// Both directions include start itself. The start must be below the length in either case, so a
// search from the end begins at length - 1.
int CJString::FindCharacter(unsigned short ch, int start, bool forward) const
{
    uint32_t len = GetLen();
    if (start < 0 || static_cast<uint32_t>(start) >= len)
        return -1;
    if (forward)
    {
        for (uint32_t i = static_cast<uint32_t>(start); i < len; ++i)
            if (CodeAt(i) == ch)
                return static_cast<int>(i);
    }
    else
    {
        // The counter is signed so that it can reach -1 and end the loop after index 0.
        for (int i = start; i >= 0; --i)
            if (CodeAt(static_cast<uint32_t>(i)) == ch)
                return i;
    }
    return -1;
}

uint32_t CJString::CountOccurrencesOfCharacter(unsigned short ch, uint32_t start) const
{
    uint32_t len = GetLen(), count = 0;
    for (uint32_t i = start; i < len; ++i)
        if (CodeAt(i) == ch)
            ++count;
    return count;
}

uint32_t CJString::GetNumberOfLinesInString(uint32_t start) const
{
    // Counts line breaks plus one, so "a\nb\n" has 3 lines and an empty text has 1.
    return CountOccurrencesOfCharacter('\n', start) + 1;
}

bool CJString::IsWhiteSpace(uint32_t i) const
{
    unsigned short ch = GetUnicode(i);
    return ch == '\t' || ch == ' ' || ch == '\r' || ch == '\n';
}

uint32_t CJString::FindFirstNonWhiteSpace() const
{
    uint32_t len = GetLen(), i = 0;
    while (i < len && IsWhiteSpace(i))
        ++i;
    return i;
}

// ---- Substrings ------------------------------------------------------------

CJString CJString::Mid(uint32_t start) const
{
    uint32_t len = GetLen();
    if (start >= len)
        return CJString();
    return Mid(start, len - start);
}

CJString CJString::Mid(uint32_t start, uint32_t count) const
{
    uint32_t len = GetLen();
    if (start > len)
        return CJString();
    // Clamped by subtraction, since start + count could wrap. With length 5, start 3 and count 10,
    // two characters are copied.
    uint32_t n = Min(count, len - start);
    if (n == 0)
        return CJString();
    CJString out;
    out.m_pBlock = NewBlock(n, IsUnicode());
    if (IsUnicode())
    {
        std::memcpy(out.Wide(), Wide() + start, n * 2u);
        out.Wide()[n] = 0;
    }
    else
    {
        std::memcpy(out.Text(), Text() + start, n);
        out.Text()[n] = 0;
    }
    return out;
}

// When n covers the whole text the result shares this block; otherwise the tail is copied.
CJString CJString::Right(uint32_t n) const
{
    uint32_t len = GetLen();
    if (n >= len)
        return *this;
    return Mid(len - n);
}

// ---- Appending and editing -------------------------------------------------

void CJString::Concatenate(CJString const& source, uint32_t n)
{
    if (n == 0)
        return;
    CJString s(source); // keeps the source alive when it is this string's block
    n = Min(n, s.GetLen());
    if (n == 0)
        return;
    // An empty string whose block does not suit takes a copy of the source, along with the
    // source's width, so an empty 16-bit string becomes 8-bit here. A suitable reserved block is
    // kept and filled below.
    if (IsEmpty() && (IsUnicode() != s.IsUnicode() || IsShared() || GetCapacity() < n))
    {
        Set(s, n);
        return;
    }
    // Widening comes before the capacity test because it leaves no spare room.
    if (s.IsUnicode())
        ConvertToUnicode();
    uint32_t len = GetLen();
    uint32_t need = AddLengths(len, n);
    // Grows to exactly what is needed, so a run of appends allocates each time unless Expand
    // reserved room first. If the source is this very string, s holds a second reference, the
    // block counts as shared and the text moves to a new one; the copy below then never overlaps.
    if (GetCapacity() < need || IsShared())
        ExpandPreserveUnique(Max(GetCapacity(), need));
    if (IsUnicode())
    {
        for (uint32_t i = 0; i < n; ++i)
            Wide()[len + i] = s.CodeAt(i);
        Wide()[len + n] = 0;
    }
    else
    {
        std::memcpy(Text() + len, s.Text(), n);
        Text()[len + n] = 0;
    }
}

void CJString::Concatenate(CJString const& s)
{
    Concatenate(s, s.GetLen());
}

void CJString::Concatenate(char const* text, uint32_t n)
{
    if (!text || n == 0)
        return;
    uint32_t count = static_cast<uint32_t>(strnlen(text, n));
    if (count == 0)
        return;
    // Growing could release the block under text, and writing could overwrite it. The bytes are
    // copied out first and the call repeated with a pointer outside this block.
    if (PointsInto(text))
    {
        CJString copy(text, count);
        Concatenate(copy.GetCharPtr(), count);
        return;
    }
    if (IsEmpty())
    {
        Set(text, count);
        return;
    }
    uint32_t len = GetLen();
    uint32_t need = AddLengths(len, count);
    if (GetCapacity() < need || IsShared())
        ExpandPreserveUnique(Max(GetCapacity(), need));
    AppendBytes(len, text, count);
}

// The caller must already have an unshared block with room for len + n characters. It passes len
// to save another scan. Bytes are widened unsigned in 16-bit text.
void CJString::AppendBytes(uint32_t len, char const* text, uint32_t n)
{
    if (IsUnicode())
    {
        for (uint32_t i = 0; i < n; ++i)
            Wide()[len + i] = static_cast<unsigned char>(text[i]);
        Wide()[len + n] = 0;
    }
    else
    {
        std::memcpy(Text() + len, text, n);
        Text()[len + n] = 0;
    }
}

void CJString::Concatenate(char const* text)
{
    if (text)
        Concatenate(text, AddLengths(std::strlen(text), 0));
}

void CJString::Concatenate(unsigned short ch, uint32_t n)
{
    if (n == 0)
        return;
    // Done before the length and capacity are read, because widening replaces the block.
    if (ch > 255)
        ConvertToUnicode();
    uint32_t len = GetLen();
    uint32_t need = AddLengths(len, n);
    if (GetCapacity() < need || IsShared())
        ExpandPreserveUnique(Max(GetCapacity(), need));
    for (uint32_t i = 0; i < n; ++i)
        PutCode(len + i, ch);
    PutCode(need, 0);
}

CJString& CJString::operator+=(CJString const& s)
{
    Concatenate(s);
    return *this;
}

CJString& CJString::operator+=(char const* text)
{
    Concatenate(text);
    return *this;
}

CJString& CJString::operator+=(char ch)
{
    // One char has no terminator, so the limit of 1 keeps the scan inside it; a zero char appends
    // nothing. The byte overload also reads it as unsigned, whereas converting a signed 0xE9 to
    // unsigned short would give 0xFFE9.
    Concatenate(&ch, 1);
    return *this;
}

void CJString::AppendStringWithSeparatorIfNeeded(char const* sep, CJString const& source)
{
    // Holds the source as it is now, in case it is this string: "a" joined to itself with ","
    // gives "a,a". Without the copy the separator would already be part of what is appended.
    CJString s(source);
    if (ContainsSomething() && s.ContainsSomething())
    {
        uint32_t sepLen = sep ? static_cast<uint32_t>(std::strlen(sep)) : 0;
        // Reserves the full length at once so that the two appends need not each allocate.
        Expand(AddLengths(AddLengths(GetLen(), sepLen), s.GetLen()));
        Concatenate(sep);
    }
    Concatenate(s);
}

void CJString::Format(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CJString::AppendFormat(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
}

// Formats into a buffer of its own, never into this string's block: the
// arguments may point into it. The estimate only sizes the reservation; the
// real length from vsnprintf decides.
uint32_t CJString::FormatToBuffer(char* small, uint32_t smallSize, CJString* large, uint32_t* estimate,
                                  char const* fmt, va_list args)
{
    // A va_list cannot be read again once a function has walked it, so each of the passes works on
    // its own copy of args.
    va_list a1;
    va_copy(a1, args);
    *estimate = GetSprintfResultLen(fmt, a1);
    va_end(a1);
    va_list a2;
    va_copy(a2, args);
    int r = vsnprintf(small, smallSize, fmt, a2);
    va_end(a2);
    // A formatting error and an empty result both give 0. FormatV then empties the string and
    // AppendFormatV leaves it unchanged.
    if (r <= 0)
        return 0;
    uint32_t need = static_cast<uint32_t>(r);
    // The length from vsnprintf leaves out the terminator, so a 256-byte buffer holds up to 255
    // characters. From 256 on, the text is formatted again into a block of the exact size.
    if (need >= smallSize)
    {
        large->Adopt(NewBlock(need, false));
        va_list a3;
        va_copy(a3, args);
        vsnprintf(large->Text(), static_cast<size_t>(need) + 1, fmt, a3);
        va_end(a3);
    }
    return need;
}

// One formatting of fmt with args: in small when it fits, else in large.
struct CJString::FormattedText
{
    char small[256];
    CJString large;
    uint32_t estimate = 0;
    // Must stay the last field. Fields are initialized in declaration order, and computing this
    // one writes to small, large and estimate; placed earlier, it would have its results undone by
    // their own initialization.
    uint32_t need;

    FormattedText(char const* fmt, va_list args)
        : need(FormatToBuffer(small, sizeof small, &large, &estimate, fmt, args))
    {
    }
    // The large string starts on the global empty block and leaves it just when FormatToBuffer
    // gives it a block, so comparing pointers is enough.
    bool InLarge() const { return large.GetBlock() != GetGlobalEmptyString(); }
    // The room to reserve for the text.
    uint32_t Reservation() const { return Max(estimate, need); }
};

void CJString::FormatV(char const* fmt, va_list args)
{
    if (!fmt)
    {
        Empty();
        return;
    }
    FormattedText formatted(fmt, args);
    if (formatted.need == 0)
    {
        Empty();
        return;
    }
    // A long result is taken over with its block and not copied; the old block is released along
    // with the local object.
    if (formatted.InLarge())
    {
        Swap(formatted.large);
        return;
    }
    // ExpandReplaceUnique keeps the width of the present block, and the bytes copied below would
    // be misread as 16-bit characters.
    if (IsUnicode())
        Empty(); // the result is 8-bit text
    ExpandReplaceUnique(formatted.Reservation());
    std::memcpy(Text(), formatted.small, formatted.need + 1);
}

void CJString::AppendFormatV(char const* fmt, va_list args)
{
    if (!fmt)
        return;
    FormattedText formatted(fmt, args);
    if (formatted.need == 0)
        return;
    uint32_t len = GetLen();
    // Reserves for the larger of estimate and real length, while the append below writes the real
    // length.
    uint32_t want = AddLengths(len, formatted.Reservation());
    if (GetCapacity() < want || IsShared())
        ExpandPreserveUnique(want);
    AppendBytes(len, formatted.InLarge() ? formatted.large.GetCharPtr() : formatted.small, formatted.need);
}

void CJString::AppendDecimal(int64_t value, uint32_t pad, unsigned int width)
{
    // Appends a placeholder and lets ReplaceDecimal fill it, so padding and width are handled in
    // one place: "x" with value 7, pad 1 and width 3 becomes "x007".
    Concatenate("%d");
    ReplaceDecimal(value, pad, width);
}

// The inserting, removing and replacing methods all end up here. The result is built in a new
// block and swapped in last, so the source may be this string. "hello" with pos 1, n 3 and "ipp"
// gives tail 4 and total 1 + 3 + 1 = 5, "hippo". A pos past the end appends.
void CJString::ReplaceString(uint32_t pos, uint32_t n, CJString const& source)
{
    CJString s(source);
    uint32_t len = GetLen();
    pos = Min(pos, len);
    // Summed in 64 bits so that a huge n, meaning the rest of the text, cannot wrap round.
    uint32_t tail = (static_cast<uint64_t>(pos) + n >= len) ? len : pos + n;
    uint32_t slen = s.GetLen();
    uint32_t total = AddLengths(AddLengths(pos, slen), len - tail);
    if (total == 0)
    {
        Empty();
        return;
    }
    CJString out;
    // One 16-bit part makes the whole result 16-bit, so PutCode cuts no code.
    out.m_pBlock = NewBlock(total, IsUnicode() || s.IsUnicode());
    uint32_t k = 0;
    for (uint32_t i = 0; i < pos; ++i)
        out.PutCode(k++, CodeAt(i));
    for (uint32_t i = 0; i < slen; ++i)
        out.PutCode(k++, s.CodeAt(i));
    for (uint32_t i = tail; i < len; ++i)
        out.PutCode(k++, CodeAt(i));
    out.PutCode(k, 0);
    Swap(out);
}

void CJString::InsertString(uint32_t pos, CJString const& s)
{
    ReplaceString(pos, 0, s);
}

void CJString::InsertCharacter(uint32_t pos, unsigned short ch)
{
    if (ch == 0)
        return;
    ReplaceString(pos, 0, CJString(ch, 1));
}

void CJString::RemovePartOfString(uint32_t pos, uint32_t n)
{
    if (n == 0)
        return;
    ReplaceString(pos, n, CJString());
}

// Replaces the first match at or after start and tells whether there was one. An empty find text
// matches at start, so the replacement is inserted there. The copies keep both arguments unchanged
// if either is this string.
bool CJString::ReplaceString(CJString const& find, CJString const& replacement, int start)
{
    CJString f(find), r(replacement);
    int pos = FindString(f, start);
    if (pos < 0)
        return false;
    ReplaceString(static_cast<uint32_t>(pos), f.GetLen(), r);
    return true;
}

bool CJString::ReplaceString(char const* find, CJString const& replacement, int start)
{
    return ReplaceString(CJString(find), replacement, start);
}

bool CJString::ReplaceString(char const* find, char const* replacement, int start)
{
    return ReplaceString(CJString(find), CJString(replacement), start);
}

int CJString::ReplaceAllStrings(CJString const& find, CJString const& replacement, int start)
{
    CJString f(find), r(replacement);
    // An empty text would be found at every position, and the loop would not end.
    if (f.IsEmpty())
        return 0;
    int count = 0;
    uint32_t flen = f.GetLen(), rlen = r.GetLen();
    int pos = start;
    for (;;)
    {
        int found = FindString(f, pos);
        if (found < 0)
            break;
        ReplaceString(static_cast<uint32_t>(found), flen, r);
        ++count;
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // text is not replaced again: "aba" with "a" to "aa" becomes "aabaa" and counts 2.
        uint64_t next = static_cast<uint64_t>(found) + rlen;
        if (next > 0x7FFFFFFF)
            break;
        pos = static_cast<int>(next);
    }
    return count;
}

int CJString::ReplaceAllStrings(char const* find, CJString const& replacement, int start)
{
    return ReplaceAllStrings(CJString(find), replacement, start);
}

void CJString::ReplaceChar(char from, char to)
{
    unsigned short code = static_cast<unsigned char>(from);
    // Searching first leaves a string without the character untouched, and its block stays shared.
    if (code == 0 || FindCharacter(code, 0, true) < 0)
        return;
    GetBuffer(0);
    uint32_t len = GetLen();
    for (uint32_t i = 0; i < len; ++i)
        if (CodeAt(i) == code)
            PutCode(i, static_cast<unsigned char>(to));
}

void CJString::StripAllBut(char const* allowed)
{
    if (IsEmpty())
        return;
    GetBuffer(0);
    uint32_t len = GetLen(), k = 0;
    for (uint32_t i = 0; i < len; ++i)
    {
        unsigned short code = CodeAt(i);
        // The 255 test must come before the cast, which would turn 0x0141 into 'A' and wrongly
        // match it. A null list keeps nothing. Kept characters move down in place; k never passes
        // i, so no unread character is overwritten.
        if (allowed && code <= 255 && code != 0 && std::strchr(allowed, static_cast<char>(code)))
            PutCode(k++, code);
    }
    PutCode(k, 0);
}

void CJString::StripWhiteSpace()
{
    uint32_t len = GetLen();
    uint32_t i = 0;
    // Looks for the first white space before anything is written, so that a text without any keeps
    // its shared block. Packing then starts at that index: "ab c d" starts at 2 and ends as
    // "abcd".
    while (i < len && !IsWhiteSpace(i))
        ++i;
    if (i == len)
        return;
    GetBuffer(0);
    uint32_t k = i;
    for (; i < len; ++i)
    {
        if (!IsWhiteSpace(i))
            PutCode(k++, CodeAt(i));
    }
    PutCode(k, 0);
}

bool CJString::StripSufixIfPresent(CJString const& source)
{
    CJString s(source);
    uint32_t slen = s.GetLen(), len = GetLen();
    if (slen == 0 || slen > len)
        return false;
    // The comparison ignores case: "photo.JPG" with ".jpg" gives 9 - 4 = 5 and is cut to "photo".
    // The tail runs up to the terminator, so comparing to the end covers exactly the suffix.
    uint32_t from = len - slen;
    if (!IsUnicode() && !s.IsUnicode())
    {
        if (strcasecmp(Text() + from, s.Text()) != 0)
            return false;
    }
    else if (!MatchesAt(from, s, slen, true))
    {
        return false;
    }
    GetBuffer(0);
    PutCode(from, 0);
    return true;
}

bool CJString::StripSufixIfPresent(char const* s)
{
    return StripSufixIfPresent(CJString(s));
}

void CJString::StripPrefixIfPresent(CJString const& source)
{
    CJString s(source);
    uint32_t slen = s.GetLen(), len = GetLen();
    if (slen > len)
        return;
    if (!IsUnicode() && !s.IsUnicode())
    {
        if (Ostrnicmp(Text(), s.Text(), slen) != 0)
            return;
    }
    else if (!MatchesAt(0, s, slen, true))
    {
        return;
    }
    if (slen == 0)
        return;
    GetBuffer(0);
    // Moves the rest to the front, and the bound i <= len takes the terminator along. Going
    // upwards is needed because each target lies below its source.
    for (uint32_t i = slen; i <= len; ++i)
        PutCode(i - slen, CodeAt(i));
}

void CJString::LTrim()
{
    // For a text of nothing but white space this is the length, and Mid then returns an empty
    // string.
    uint32_t first = FindFirstNonWhiteSpace();
    if (first == 0)
        return;
    *this = Mid(first);
}

void CJString::RTrim()
{
    uint32_t len = GetLen();
    if (len == 0 || !IsWhiteSpace(len - 1))
        return;
    GetBuffer(0);
    // The decrement is part of the test, so the unsigned index ends at 0 without wrapping. Each
    // trailing character is zeroed until one that is not white space is met.
    for (uint32_t i = len; i-- > 0 && IsWhiteSpace(i);)
        PutCode(i, 0);
}

void CJString::CleanUpFormatString()
{
    static CJString const percent("%");
    // Turns one "%%", the first, into "%" per call.
    ReplaceString("%%", percent, 0);
}

bool CJString::ReplaceFirstOf(char const* const* placeholders, int count, CJString const& replacement)
{
    // The order of the list decides, not the position in the text: with "%d" listed before "%i",
    // "%i %d" has its "%d" filled first.
    for (int i = 0; i < count; ++i)
    {
        if (ReplaceString(placeholders[i], replacement, 0))
            return true;
    }
    return false;
}

bool CJString::ReplaceDecimal(int64_t value, uint32_t pad, unsigned int width)
{
    CleanUpFormatString();
    // The format is built from the options: pad 1 and width 5 give "%05lld", which prints 42 as
    // "00042". A pad other than 1 leaves out the zero, and width 0 leaves out the width.
    CJString format("%");
    if (pad == 1)
        format += "0";
    if (width != 0)
        format.AppendFormat("%u", width);
    // The whole 64-bit value, whatever width the caller's integer had.
    format += "lld";
    CJString number;
    number.FormatV1(format.GetCharPtr(), static_cast<long long>(value));
    static char const* const placeholders[] = {"%d", "%u", "%i"};
    return ReplaceFirstOf(placeholders, 3, number);
}

bool CJString::ReplaceFloat(float value, uint32_t pad, unsigned int width, unsigned int precision)
{
    CleanUpFormatString();
    CJString format("%");
    if (pad == 1)
        format += "0";
    if (width != 0)
        format.AppendFormat("%u", width);
    // With "g" the precision counts significant digits, so 3 prints 3.14159 as "3.14". Zero leaves
    // it out, and the default of six applies.
    if (precision != 0)
        format.AppendFormat(".%u", precision);
    format += "g";
    CJString number;
    number.FormatV1(format.GetCharPtr(), static_cast<double>(value));
    static char const* const placeholders[] = {"%f", "%g"};
    return ReplaceFirstOf(placeholders, 2, number);
}

// Formats one number with a format built at run time (so the compiler cannot
// check it against the argument; the builders above make it match).
void CJString::FormatV1(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

// ---- Numbers ---------------------------------------------------------------

int32_t CJString::Atol() const
{
    if (IsUnicode())
        return CWide::Atoi(Wide());
    // strtol gives 0 when there are no digits and limits values to the range of long. Where long
    // has 64 bits the tests below narrow that further, so "3000000000" gives 2147483647.
    long value = std::strtol(Text(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

float CJString::Atof() const
{
    if (IsUnicode())
        return CWide::Atof(Wide());
    return static_cast<float>(std::atof(Text()));
}

void CJString::Itoa(int value, int /*radix*/)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", value);
    if (IsUnicode())
        Empty();
    // 11 characters hold every 32-bit value.
    ExpandReplaceUnique(11);
    std::memcpy(Text(), digits, static_cast<size_t>(n) + 1);
}

void CJString::LonglongToAscii(long long value)
{
    Format("%lld", value);
}

// ---- Paths and URLs --------------------------------------------------------

void CJString::AppendFileToFolder(char const* name, uint32_t n)
{
    CJString copy; // name may point into this string
    if (PointsInto(name))
    {
        copy.Set(name, n);
        name = copy.GetCharPtr();
    }
    uint32_t len = GetLen();
    // The slash is added between parts only where it is missing: "x" and "x/" both lead to "x/a",
    // while an empty folder gives plain "a". An empty name still leaves the slash, so "x" becomes
    // "x/".
    if (len > 0 && GetUnicode(len - 1) != '/')
        Concatenate('/', 1);
    if (name && n)
        Concatenate(name, n);
}

void CJString::AppendFileToFolder(char const* name)
{
    AppendFileToFolder(name, name ? AddLengths(std::strlen(name), 0) : 0);
}

void CJString::AppendFileToFolder(CJString const& name)
{
    CJString copy(name);
    AppendFileToFolder(copy.GetCharPtr(), copy.GetLen());
}

void CJString::MakePathName(CJString const& folder, CJString const& name)
{
    CJString f(folder), n(name);
    CJString out;
    // The extra 1 is the slash that may be added. The path is built aside, so folder or name may
    // be this string.
    out.Expand(AddLengths(AddLengths(f.GetLen(), n.GetLen()), 1));
    out.Concatenate(f);
    out.AppendFileToFolder(n);
    Swap(out);
}

void CJString::MakePathName(CJString const& folder, CJString const& name, CJString const& extension)
{
    // Copied first because the next call replaces this string's text, which may be the extension
    // itself.
    CJString e(extension);
    MakePathName(folder, name);
    Concatenate(e);
}

void CJString::MakeDashFolderPathName(CJString const& root, CJString const& path, CJString const& file,
                                      char const* extension)
{
    CJString folderPart, namePart;
    SplitPathName(path, &folderPart, &namePart);
    CJString r(root), f(file), ext(extension);
    CJString out;
    // The 4 covers up to three added slashes and the dash. Root "r", folder "a", name "b", file
    // "f" and extension ".x" build "r/a/-b/f.x"; without a folder part the result starts "r/-b".
    uint64_t total = static_cast<uint64_t>(r.GetLen()) + path.GetLen() + f.GetLen() + ext.GetLen() + 4;
    out.Expand(AddLengths(total, 0));
    out.Concatenate(r);
    out.AppendFileToFolder(folderPart);
    out.AppendFileToFolder("-");
    out.Concatenate(namePart);
    out.AppendFileToFolder(f);
    out.Concatenate(ext);
    Swap(out);
}

void CJString::SplitPathName(char const* path, CJString* folder, CJString* name)
{
    CJString folderPart, namePart;
    if (path)
    {
        char const* file = GetFileNameFromPathName(path);
        namePart.Set(file);
        // The file name is a position within path. At the very start there is no folder; otherwise
        // the character before it, the separator, is left out: for "a/b" the distance is 2 and the
        // folder gets 1 character.
        if (file != path)
            folderPart.Set(path, static_cast<uint32_t>(file - path - 1));
    }
    // Assigned after both parts are complete, because path may point into one of the two outputs.
    // Either output may be null.
    if (folder)
        *folder = folderPart;
    if (name)
        *name = namePart;
}

void CJString::SplitPathName(CJString const& path, CJString* folder, CJString* name)
{
    // The copy keeps the path's text alive while folder or name, which may be the same string, is
    // assigned. Codes above 255 reach the parts as '*'.
    CJString copy(path);
    if (copy.IsUnicode())
        copy.ConvertToASCII();
    SplitPathName(copy.GetCharPtr(), folder, name);
}

CJString CJString::GetURLEncoded() const
{
    CJString narrow(*this);
    narrow.ConvertToASCII();
    uint32_t len = narrow.GetLen();
    CJString out;
    // The worst case is three output bytes for each input byte. "a b/c" becomes "a+b%2Fc", and '.'
    // is escaped too, as "%2E".
    out.Expand(AddLengths(static_cast<uint64_t>(len) * 3, 0));
    static char const digits[] = "0123456789ABCDEF";
    // Also needed for an empty input: it gives out a block of its own, so the final zero is not
    // written into the global one.
    char* p = out.GetBuffer(0);
    for (uint32_t i = 0; i < len; ++i)
    {
        unsigned char b = static_cast<unsigned char>(narrow.Text()[i]);
        if (b == ' ')
            *p++ = '+';
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                 b == '_')
            *p++ = static_cast<char>(b);
        else
        {
            *p++ = '%';
            *p++ = digits[b >> 4];
            *p++ = digits[b & 0xF];
        }
    }
    *p = 0;
    return out;
}

// ---- Globals and non-members -----------------------------------------------

CJString const& CJString::GetWhiteSpaceChars()
{
    static CJString const whiteSpace(kWhiteSpaceChars);
    return whiteSpace;
}

CJString operator+(CJString const& a, char const* b)
{
    // 16-bit text goes through the append, which widens b's bytes. For 8-bit text the two-piece
    // constructor below needs a single allocation.
    if (a.IsUnicode())
    {
        CJString out(a);
        out += b;
        return out;
    }
    return CJString(a.GetCharPtr(), a.GetLen(), b, b ? static_cast<uint32_t>(std::strlen(b)) : 0);
}

CJString operator+(char const* a, CJString const& b)
{
    if (b.IsUnicode())
    {
        CJString out(a);
        out += b;
        return out;
    }
    return CJString(a, a ? static_cast<uint32_t>(std::strlen(a)) : 0, b.GetCharPtr(), b.GetLen());
}

CJString operator+(CJString const& a, CJString const& b)
{
    CJString out;
    // The reservation lets two 8-bit texts join in one allocation. If either is 16-bit, the
    // appends replace this 8-bit block.
    out.Expand(a.GetLen() + b.GetLen());
    out += a;
    out += b;
    return out;
}
