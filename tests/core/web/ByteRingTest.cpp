// The byte queue between the web client's worker and its polls: spans that
// wrap around the block, and one writer and one reader on two threads.
#include "core/web/curl/CByteRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{

std::string Filled(CByteRing const& ring)
{
    CByteRing::CSpan spans[2];
    ring.GetFilledSpans(spans);
    return std::string(spans[0].m_pData, spans[0].m_Length) +
           std::string(spans[1].m_pData, spans[1].m_Length);
}

void Put(CByteRing& ring, std::string const& bytes)
{
    CByteRing::CSpan spans[2];
    ring.GetFreeSpans(spans);
    ASSERT_LE(bytes.size(), spans[0].m_Length + spans[1].m_Length);
    size_t const first = std::min(bytes.size(), spans[0].m_Length);
    std::memcpy(spans[0].m_pData, bytes.data(), first);
    std::memcpy(spans[1].m_pData, bytes.data() + first, bytes.size() - first);
    ring.Commit(bytes.size());
}

TEST(ByteRing, SpansSplitWhereTheBlockWrapsAround)
{
    CByteRing ring;
    ring.Reset(8);
    Put(ring, "abcdef");
    ring.Consume(4); // "ef" left at offsets 4 and 5
    EXPECT_EQ(ring.GetSize(), 2u);
    EXPECT_EQ(ring.GetFree(), 6u);

    CByteRing::CSpan spans[2];
    ring.GetFreeSpans(spans);
    EXPECT_EQ(spans[0].m_Length, 2u); // offsets 6 and 7
    EXPECT_EQ(spans[1].m_Length, 4u); // offsets 0 to 3
    Put(ring, "ghijkl");
    EXPECT_EQ(ring.GetFree(), 0u);

    ring.GetFilledSpans(spans);
    EXPECT_EQ(std::string(spans[0].m_pData, spans[0].m_Length), "efgh");
    EXPECT_EQ(std::string(spans[1].m_pData, spans[1].m_Length), "ijkl");
    ring.Consume(5);
    EXPECT_EQ(Filled(ring), "jkl");

    // Emptied, the positions stay where they are and the next bytes follow.
    ring.Consume(3);
    EXPECT_EQ(ring.GetSize(), 0u);
    Put(ring, "12345678");
    EXPECT_EQ(Filled(ring), "12345678");

    // A reset empties it, also at a new size.
    ring.Reset(5);
    EXPECT_EQ(ring.GetSize(), 0u);
    EXPECT_EQ(ring.GetFree(), 5u);
    Put(ring, "xyz");
    EXPECT_EQ(Filled(ring), "xyz");
}

TEST(ByteRing, OneWriterAndOneReaderOnTwoThreadsKeepEveryByteInOrder)
{
    // The writer puts pieces of odd sizes as room allows; the reader takes
    // pieces of other sizes. Every byte must come out once, in order, and the
    // ring never holds more than its size.
    size_t const total = 3000000;
    CByteRing ring;
    ring.Reset(4099);
    auto byteAt = [](size_t i) { return static_cast<char>((i * 7 + i / 251) & 0xFF); };
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    std::thread writer(
        [&]
        {
            size_t written = 0, piece = 1;
            while (written < total && std::chrono::steady_clock::now() < deadline)
            {
                CByteRing::CSpan spans[2];
                ring.GetFreeSpans(spans);
                size_t n = std::min({piece, spans[0].m_Length + spans[1].m_Length, total - written});
                for (size_t k = 0; k < n; ++k)
                {
                    CByteRing::CSpan const& s = k < spans[0].m_Length ? spans[0] : spans[1];
                    size_t const at = k < spans[0].m_Length ? k : k - spans[0].m_Length;
                    s.m_pData[at] = byteAt(written + k);
                }
                ring.Commit(n);
                written += n;
                piece = piece % 1500 + 97;
            }
        });

    size_t read = 0, piece = 3, mismatches = 0, most = 0;
    while (read < total && std::chrono::steady_clock::now() < deadline)
    {
        most = std::max(most, ring.GetSize());
        CByteRing::CSpan spans[2];
        ring.GetFilledSpans(spans);
        size_t const n = std::min(piece, spans[0].m_Length);
        for (size_t k = 0; k < n; ++k)
            mismatches += spans[0].m_pData[k] != byteAt(read + k);
        ring.Consume(n);
        read += n;
        piece = piece % 2000 + 331;
    }
    writer.join();
    EXPECT_EQ(read, total);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_LE(most, 4099u);
}

} // namespace
