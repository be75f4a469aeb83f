/*
 * Keeps a byte queue whose two positions are running totals that are never wrapped themselves.
 * Their difference is the fill, and a position modulo the capacity is the place in the block. The
 * writer asks for free spans, fills them and commits; the reader asks for filled spans, uses them
 * and consumes.
 */
#include "core/web/curl/CByteRing.h"

#include <cassert>

void CByteRing::Reset(size_t capacity)
{
    // An equal capacity keeps the block and only zeroes the totals.
    if (capacity != m_Capacity)
    {
        m_pBytes.reset(new char[capacity]);
        m_Capacity = capacity;
    }
    m_Written.store(0, std::memory_order_relaxed);
    m_Consumed.store(0, std::memory_order_relaxed);
}

size_t CByteRing::GetSize() const
{
    // Consumed first: read the other way round, a reader's consume between
    // the two loads could make the difference wrap.
    uint64_t const consumed = m_Consumed.load(std::memory_order_acquire);
    uint64_t const written = m_Written.load(std::memory_order_acquire);
    return static_cast<size_t>(written - consumed);
}

void CByteRing::Split(uint64_t position, size_t length, CSpan spans[2]) const
{
    // With capacity 8, position 13 and length 5, at is 5: three bytes from there, then two from
    // the start. A ring without a block would otherwise divide by zero.
    size_t const at = m_Capacity ? static_cast<size_t>(position % m_Capacity) : 0;
    size_t const first = length < m_Capacity - at ? length : m_Capacity - at;
    spans[0] = {m_pBytes.get() + at, first};
    spans[1] = {m_pBytes.get(), length - first};
}

void CByteRing::GetFreeSpans(CSpan spans[2]) const
{
    uint64_t const written = m_Written.load(std::memory_order_relaxed);
    size_t const free =
        m_Capacity - static_cast<size_t>(written - m_Consumed.load(std::memory_order_acquire));
    Split(written, free, spans);
}

void CByteRing::Commit(size_t n)
{
    uint64_t const written = m_Written.load(std::memory_order_relaxed);
    assert(n <= m_Capacity - static_cast<size_t>(written - m_Consumed.load(std::memory_order_acquire)));
    // Release order makes the bytes written before this visible to a reader that acquires the new
    // total.
    m_Written.store(written + n, std::memory_order_release);
}

void CByteRing::GetFilledSpans(CSpan spans[2]) const
{
    uint64_t const consumed = m_Consumed.load(std::memory_order_relaxed);
    size_t const size = static_cast<size_t>(m_Written.load(std::memory_order_acquire) - consumed);
    Split(consumed, size, spans);
}

void CByteRing::Consume(size_t n)
{
    uint64_t const consumed = m_Consumed.load(std::memory_order_relaxed);
    assert(n <= static_cast<size_t>(m_Written.load(std::memory_order_acquire) - consumed));
    m_Consumed.store(consumed + n, std::memory_order_release);
}
