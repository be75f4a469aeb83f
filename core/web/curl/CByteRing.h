// CByteRing: a fixed block of bytes used as a first-in first-out queue
// between one writer thread and one reader thread, without a lock: the
// writer only ever touches the free part it was given and the reader only the
// filled part, and each side moves only its own position (Commit, Consume),
// which the other side reads with acquire order. So neither side ever waits
// for the other, even when the other has been preempted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CByteRing
{
public:
    struct CSpan
    {
        char* m_pData;
        size_t m_Length;
    };

    CByteRing() = default;
    CByteRing(CByteRing const&) = delete;
    CByteRing& operator=(CByteRing const&) = delete;

    // Empties the ring and gives it `capacity` bytes; only while neither side
    // uses it.
    void Reset(size_t capacity);

    size_t GetCapacity() const { return m_Capacity; }
    // Filled bytes as either side sees them now.
    size_t GetSize() const;
    size_t GetFree() const { return m_Capacity - GetSize(); }

    // Writer: the free part in writing order; the second span (from the
    // start of the block) is empty unless the free part wraps around.
    void GetFreeSpans(CSpan spans[2]) const;
    // Writer: makes the first n free bytes part of the filled part
    // (n at most what GetFreeSpans gave).
    void Commit(size_t n);
    // Reader: the filled part in reading order, split the same way.
    void GetFilledSpans(CSpan spans[2]) const;
    // Reader: gives the first n filled bytes back to the free part
    // (n at most what GetFilledSpans gave).
    void Consume(size_t n);

private:
    // The `length` bytes from the ever-counted `position` on, as at most two
    // spans of the block.
    void Split(uint64_t position, size_t length, CSpan spans[2]) const;

    std::unique_ptr<char[]> m_pBytes;
    size_t m_Capacity = 0;
    std::atomic<uint64_t> m_Written{0};  // bytes ever committed; moved by the writer
    std::atomic<uint64_t> m_Consumed{0}; // bytes ever consumed; moved by the reader
};
