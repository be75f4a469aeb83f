/*
 * Keeps a byte stream in one heap block, with a position, a length of valid bytes and a capacity
 * that is at least that length. Write goes through Expand when data passes the old end, while the
 * reading calls stay within the length and advance the position. Close frees the block and returns
 * the source to its empty state, from which Write can fill it again. DetachBuffer hands the block
 * out instead of freeing it.
 */
#include "core/files/CMemFileBuf.h"

#include "core/files/CFile.h"
#include "core/text/CJString.h"

#include <cstring>
#include <new>

CMemFileBuf::CMemFileBuf() {}

// The whole block counts as valid data with the position at its start; a null block gives an empty
// source whatever n is.
CMemFileBuf::CMemFileBuf(unsigned char* block, unsigned long n)
    : m_Length(block ? (uint32_t)n : 0), m_Capacity(block ? (uint32_t)n : 0), m_pBlock(block),
      m_bOwnsBlock(block != nullptr)
{
}

CMemFileBuf::~CMemFileBuf()
{
    CMemFileBuf::Close();
}

// Drops the old contents and only reserves room: the length stays 0 until something is written.
void CMemFileBuf::Create(unsigned long n)
{
    Close();
    Expand(n);
}

// Growth by half the capacity (at least 4 bytes) keeps repeated small writes
// linear overall.
bool CMemFileBuf::Expand(uint64_t need)
{
    if (need <= m_Capacity)
        return true;
    if (need > 0xFFFFFFFFu)
        return false;
    // Capacity 4 gives 6, raised to 8 by the minimum step; capacity 100 gives 150, or 400 when 400
    // bytes are needed.
    uint64_t capacity = (uint64_t)m_Capacity + m_Capacity / 2;
    if (capacity < (uint64_t)m_Capacity + 4)
        capacity = (uint64_t)m_Capacity + 4;
    if (capacity < need)
        capacity = need;
    if (capacity > 0xFFFFFFFFu)
        capacity = 0xFFFFFFFFu;
    // The old block is released only after this succeeds, so a failed allocation leaves the
    // contents as they were.
    unsigned char* block = new (std::nothrow) unsigned char[capacity];
    if (!block)
        return false;
    if (m_Length)
        memcpy(block, m_pBlock, m_Length);
    if (m_bOwnsBlock)
        delete[] m_pBlock;
    m_pBlock = block;
    m_Capacity = (uint32_t)capacity;
    m_bOwnsBlock = true;
    return true;
}

unsigned CMemFileBuf::Write(void const* data, unsigned n)
{
    if (n == 0)
        return 0;
    // Summed in 64 bits so that a position near the 32-bit limit cannot wrap to a small end and
    // slip past the growth check.
    uint64_t end = (uint64_t)m_Position + n;
    if (end > m_Length)
    {
        // A write is all or nothing: on failure the position and length are unchanged.
        if (!Expand(end))
            return 0;
        // Bytes between the old end and a position sought past it read as 0.
        if (m_Position > m_Length)
            memset(m_pBlock + m_Length, 0, m_Position - m_Length);
        m_Length = (uint32_t)end;
    }
    memcpy(m_pBlock + m_Position, data, n);
    m_Position = (uint32_t)end;
    return n;
}

unsigned CMemFileBuf::Read(void* data, unsigned n)
{
    if (m_Position >= m_Length || n == 0)
        return 0;
    unsigned left = m_Length - m_Position;
    if (n > left)
        n = left;
    memcpy(data, m_pBlock + m_Position, n);
    m_Position += n;
    return n;
}

bool CMemFileBuf::SeekRelative(int delta)
{
    // Positions stay within int, which GetPosition returns. One past the length is allowed: Read
    // then gives 0, and Write fills the gap.
    int64_t position = (int64_t)m_Position + delta;
    if (position < 0 || position > 0x7FFFFFFF)
        return false;
    m_Position = (uint32_t)position;
    return true;
}

bool CMemFileBuf::SeekAbsolute(int position)
{
    if (position < 0)
        return false;
    m_Position = (uint32_t)position;
    return true;
}

bool CMemFileBuf::Close()
{
    if (m_bOwnsBlock)
        delete[] m_pBlock;
    m_pBlock = nullptr;
    m_bOwnsBlock = false;
    m_Position = m_Length = m_Capacity = 0;
    m_bOpen = false;
    return true;
}

unsigned char* CMemFileBuf::VirtualRead(unsigned n)
{
    // The position is compared first because the subtraction would wrap if it lay past the length.
    if (!m_pBlock || m_Position > m_Length || n > m_Length - m_Position)
        return nullptr;
    unsigned char* here = m_pBlock + m_Position;
    m_Position += n;
    return here;
}

// The caller now owns the block, allocated with new[]. The length is reset too, so it must be
// asked for beforehand.
unsigned char* CMemFileBuf::DetachBuffer()
{
    unsigned char* block = m_pBlock;
    m_pBlock = nullptr;
    m_bOwnsBlock = false;
    Close();
    return block;
}

// The line is scanned in place. It ends at the first CR or LF; one CR and
// then one LF are skipped behind it.
bool CMemFileBuf::ReadLine(CJString* line)
{
    if (m_Position >= m_Length)
        return false;
    unsigned char const* here = m_pBlock + m_Position;
    uint32_t const left = m_Length - m_Position;
    uint32_t const end = FindLineEnd(here, left);
    SetLineText(line, here, end);
    // For "ab\r\ncd" end is 2 and next becomes 4. LF CR counts as two line ends here, since a CR
    // is skipped only before the LF.
    uint32_t next = end;
    if (next < left && here[next] == '\r')
        ++next;
    if (next < left && here[next] == '\n')
        ++next;
    m_Position += next;
    return true;
}

bool CMemFileBuf::IsTheSameAs(CMemFileBuf const* other) const
{
    return other && m_Length == other->m_Length && m_pBlock && other->m_pBlock &&
           memcmp(m_pBlock, other->m_pBlock, m_Length) == 0;
}

void CMemFileBuf::Copy(CMemFileBuf const* other)
{
    // Keeps the block, so a copy that fits the capacity allocates nothing. The position ends up
    // behind the copied bytes.
    Zero();
    if (other && other->m_Length)
        Write(other->m_pBlock, other->m_Length);
}

CMemFileBuf* CMemFileBuf::CreateFromFile(CFile* file)
{
    if (!file || !file->IsOpen())
        return nullptr;
    // A length or a read that the system fails is no file's contents.
    unsigned length = file->GetLength();
    if (file->GetSystemError() != 0)
        return nullptr;
    unsigned char* block = length ? new (std::nothrow) unsigned char[length] : nullptr;
    if (length && !block)
        return nullptr;
    unsigned got = length ? file->Read(block, length) : 0;
    if (got < length && file->GetSystemError() != 0)
    {
        delete[] block;
        return nullptr;
    }
    if (got == 0)
    {
        delete[] block;
        return new CMemFileBuf;
    }
    CMemFileBuf* source = new CMemFileBuf(block, length);
    // A read that comes up short without an error is accepted: the length is what arrived, and the
    // rest of the block remains spare capacity.
    source->m_Length = got;
    return source;
}

CMemFileBuf* CMemFileBuf::CreateFromFile(char const* name, unsigned mode)
{
    CFile file;
    if (!file.Open(name, mode))
        return nullptr;
    return CreateFromFile(&file);
}
