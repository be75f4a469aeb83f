#include "core/files/CReadAhead.h"

#include "core/text/CJString.h"

#include <cstring>
#include <new>

namespace
{
// Characters a line's new buffer holds at least.
uint32_t const kMinLineRoom = 80;
} // namespace

uint32_t FindLineEnd(unsigned char const* p, uint32_t n)
{
    // Eight bytes at a time. XOR with a repeated CR (or LF) leaves a zero
    // byte exactly where the word holds one, and (x - ones) & ~x & highs is
    // non-zero exactly when x has a zero byte. It may also mark bytes above
    // the first zero byte (by the borrow), never below it, so the lowest mark
    // of a little-endian word is the first line end; elsewhere the bytes loop
    // below finds it.
    uint64_t const ones = 0x0101010101010101ull;
    uint64_t const highs = ones << 7;
    uint32_t i = 0;
    for (; n - i >= 8; i += 8)
    {
        uint64_t word;
        memcpy(&word, p + i, 8);
        uint64_t const cr = word ^ (ones * '\r');
        uint64_t const lf = word ^ (ones * '\n');
        uint64_t const marks = (((cr - ones) & ~cr) | ((lf - ones) & ~lf)) & highs;
        if (marks)
        {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i + ((uint32_t)__builtin_ctzll(marks) >> 3);
#else
            break;
#endif
        }
    }
    while (i < n && p[i] != '\r' && p[i] != '\n')
        ++i;
    return i;
}

void SetLineText(CJString* line, unsigned char const* p, uint32_t n)
{
    if (line->IsUnicode())
        line->Empty();
    if (n == 0)
    {
        line->EmptyContentsButPreserveBuffer();
        return;
    }
    // The buffer has room for n characters and a terminator behind them. A
    // new buffer gets room for a typical line, so that the next, slightly
    // longer line still fits.
    uint32_t room = n;
    if (line->GetCapacity() < n && room < kMinLineRoom)
        room = kMinLineRoom;
    char* text = line->GetBufferDiscardOldData(room);
    memcpy(text, p, n);
    text[n] = 0;
}

void CReadAhead::SetLimits(uint32_t blockSize, uint32_t maxLineLength)
{
    m_BlockSize = blockSize ? blockSize : 1;
    m_MaxLineLength = maxLineLength ? maxLineLength : 1;
}

void CReadAhead::Restart(uint32_t position)
{
    m_Start = position;
    m_Length = 0;
    m_bAtEnd = false;
}

void CReadAhead::Release()
{
    m_pBlock.reset();
    m_Capacity = 0;
    Restart(0);
}

uint32_t CReadAhead::Take(uint32_t& position, void* data, uint32_t n)
{
    if (!Holds(position))
        return 0;
    uint32_t left = End() - position;
    if (n > left)
        n = left;
    if (n)
        memcpy(data, m_pBlock.get() + (position - m_Start), n);
    position += n;
    return n;
}

void CReadAhead::Refuse(CJString* line)
{
    if (line->IsUnicode())
        line->Empty();
    line->EmptyContentsButPreserveBuffer();
}

CReadAhead::ESplit CReadAhead::Split(unsigned char const* p, uint32_t n, bool atEnd, uint32_t maxLineLength,
                                     uint32_t& lineLength, uint32_t& consumed)
{
    uint32_t const i = FindLineEnd(p, n);
    if (i > maxLineLength)
        return kTooLong;
    if (i == n)
    {
        // No line end among the held bytes.
        if (!atEnd)
            return kNeedMore;
        if (n == 0)
            return kEnd;
        lineLength = consumed = n;
        return kLine;
    }
    // The line end is decided by the two characters after the end character.
    uint32_t const after = n - i - 1;
    if (after < 2 && !atEnd)
        return kNeedMore;
    int const end = p[i];
    int const other = end == '\r' ? '\n' : '\r';
    int const next1 = after >= 1 ? p[i + 1] : -1;
    int const next2 = after >= 2 ? p[i + 2] : -1;
    uint32_t length = 1;
    if (end == '\r' && next1 == '\r' && next2 == '\n')
        length = 3;
    else if (end == '\r' && next1 == '\n' && next2 == '\n')
        length = 3;
    else if (next1 == other)
        length = 2;
    lineLength = i;
    consumed = i + length;
    return kLine;
}

bool CReadAhead::MakeRoom(uint32_t position)
{
    if (m_pBlock && m_Length < m_Capacity)
        return true;
    if (m_pBlock && position > m_Start)
    {
        // The bytes before the position are read: move the rest to the front.
        uint32_t const offset = position - m_Start;
        memmove(m_pBlock.get(), m_pBlock.get() + offset, m_Length - offset);
        m_Length -= offset;
        m_Start = position;
        return true;
    }
    // The block is full with one unfinished line: grow it, up to what the
    // longest line with its line end needs.
    uint64_t const most = (uint64_t)m_MaxLineLength + 3;
    uint64_t capacity = m_Capacity ? (uint64_t)m_Capacity * 2 : m_BlockSize;
    if (capacity > most)
        capacity = most;
    if (capacity > 0xFFFFFFFFu)
        capacity = 0xFFFFFFFFu;
    if (capacity <= m_Capacity)
        return false;
    unsigned char* block = new (std::nothrow) unsigned char[(size_t)capacity];
    if (!block)
        return false;
    if (m_Length)
        memcpy(block, m_pBlock.get(), m_Length);
    m_pBlock.reset(block);
    m_Capacity = (uint32_t)capacity;
    return true;
}
