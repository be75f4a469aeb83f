// CByteRing: a fixed block of bytes used as a first-in first-out queue
// between one writer and one reader on different threads. It keeps only the
// positions, and the callers serialise every call on it (one lock around
// each). The bytes themselves may be copied outside that lock: the writer
// only ever touches the free part it was given and the reader only the
// filled part, and neither part moves until its owner says so (Commit,
// Consume).
#pragma once

#include <cstddef>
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
    explicit CByteRing(size_t capacity);

    size_t GetCapacity() const { return m_Capacity; }
    size_t GetSize() const { return m_Size; }
    size_t GetFree() const { return m_Capacity - m_Size; }

    // The free part in writing order: the second span (from the start of
    // the block) is empty unless the free part wraps around.
    void GetFreeSpans(CSpan spans[2]) const;
    // Makes the first n free bytes part of the filled part (n <= GetFree()).
    void Commit(size_t n);
    // The filled part in reading order, split the same way.
    void GetFilledSpans(CSpan spans[2]) const;
    // Gives the first n filled bytes back to the free part (n <= GetSize()).
    void Consume(size_t n);
    void Clear();

private:
    std::unique_ptr<char[]> m_pBytes;
    size_t m_Capacity = 0;
    size_t m_Read = 0; // offset of the first filled byte
    size_t m_Size = 0; // filled bytes
};
