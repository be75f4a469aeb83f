#include "core/web/curl/CByteRing.h"

#include <cassert>

CByteRing::CByteRing(size_t capacity) : m_pBytes(new char[capacity]), m_Capacity(capacity) {}

void CByteRing::GetFreeSpans(CSpan spans[2]) const
{
    size_t const write = m_Capacity ? (m_Read + m_Size) % m_Capacity : 0;
    size_t const free = m_Capacity - m_Size;
    size_t const first = free < m_Capacity - write ? free : m_Capacity - write;
    spans[0] = {m_pBytes.get() + write, first};
    spans[1] = {m_pBytes.get(), free - first};
}

void CByteRing::Commit(size_t n)
{
    assert(n <= GetFree());
    m_Size += n;
}

void CByteRing::GetFilledSpans(CSpan spans[2]) const
{
    size_t const first = m_Size < m_Capacity - m_Read ? m_Size : m_Capacity - m_Read;
    spans[0] = {m_pBytes.get() + m_Read, first};
    spans[1] = {m_pBytes.get(), m_Size - first};
}

void CByteRing::Consume(size_t n)
{
    assert(n <= m_Size);
    m_Size -= n;
    // Never back to the front when the ring runs empty: the writer may be
    // filling the free part it was given, which must stay where it is.
    m_Read = (m_Read + n) % m_Capacity;
}

void CByteRing::Clear()
{
    m_Read = 0;
    m_Size = 0;
}
