#include "graphics/frames/RLEStream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// The frame flag bits these checks read (the frame's flags word).
uint32_t const kColor0 = 0x2; // five-level encoding
uint32_t const kAlpha8 = 0x4; // 8-bit alpha encoding
uint32_t const kDepthMask = 0x1E0;

uint32_t ReadLength(unsigned char const* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The buffer as a whole: length word and row offsets.
bool ValidateBuffer(RLEStreamView const& s, uint32_t height)
{
    if (s.size < 4 || s.rows == nullptr)
        return false;
    if (ReadLength(s.bytes) != s.size)
        return false;
    for (uint32_t y = 0; y < height; ++y)
        if (s.rows[y] < 4 || s.rows[y] > s.size)
            return false;
    return true;
}

bool ValidateColourStream(RLEStreamView const& s, uint32_t width, uint32_t height, uint32_t pixelSize)
{
    if (!ValidateBuffer(s, height))
        return false;
    // Rows are painted in place (a texture wrapped into a run-length frame
    // rewrites their pixels): two rows may start at the same byte, but a row
    // must never begin inside another, or painting one rewrites the other's
    // run codes.
    std::vector<std::pair<uint32_t, uint32_t>> spans(height);
    for (uint32_t y = 0; y < height; ++y)
    {
        spans[y].first = s.rows[y];
        if (!ValidateRLERow(s.bytes, s.size, s.rows[y], width, pixelSize, nullptr, &spans[y].second))
            return false;
    }
    std::sort(spans.begin(), spans.end());
    for (uint32_t y = 1; y < height; ++y)
        if (spans[y].first != spans[y - 1].first && spans[y].first < spans[y - 1].second)
            return false;
    return true;
}
} // namespace

bool ValidateRLERow(unsigned char const* bytes, uint32_t size, uint32_t offset, uint32_t width,
                    uint32_t pixelSize, uint32_t* alphaBytes, uint32_t* rowEnd)
{
    uint32_t covered = 0;
    uint32_t alpha = 0;
    uint64_t p = offset;
    while (covered < width)
    {
        if (p >= size)
            return false;
        unsigned char const c = bytes[p++];
        uint32_t n;
        uint64_t data;
        if (c & RLE_SKIP)
        {
            n = c & RLE_SKIP_MASK;
            data = 0;
        }
        else if (c & RLE_LITERAL)
        {
            n = c & RLE_COUNT_MASK;
            data = uint64_t(n) * pixelSize;
            alpha += n;
        }
        else
        {
            n = c & RLE_COUNT_MASK;
            data = pixelSize;
            alpha += 1;
        }
        if (data > size - p)
            return false;
        p += data;
        covered += n;
        if (covered > width)
            return false;
    }
    if (alphaBytes)
        *alphaBytes = alpha;
    if (rowEnd)
        *rowEnd = uint32_t(p);
    return true;
}

bool ValidateRLEStreams(uint32_t flags, uint32_t width, uint32_t height,
                        RLEStreamView const streams[RLE_STREAM_COUNT])
{
    uint32_t const encoding = flags & (kColor0 | kAlpha8);
    uint32_t const depth = flags & kDepthMask;
    uint32_t pixelSize;
    if (encoding == kColor0 && depth == 0x20)
        pixelSize = 1;
    else if (encoding == kAlpha8 && depth == 0x40)
        pixelSize = 2;
    else if (encoding == kAlpha8 && depth == 0x80)
        pixelSize = 3;
    else
        return false;

    for (int i = 0; i < RLE_STREAM_COUNT; ++i)
    {
        RLEStreamView const& s = streams[i];
        if (s.bytes == nullptr)
            continue;
        if (encoding == kAlpha8 && i == RLE_STREAM_60)
            continue; // alpha bytes: checked against band 80 below
        if (!ValidateColourStream(s, width, height, pixelSize))
            return false;
    }

    if (encoding == kAlpha8)
    {
        RLEStreamView const& colours = streams[RLE_STREAM_80];
        RLEStreamView const& alpha = streams[RLE_STREAM_60];
        if (colours.bytes == nullptr)
            // Only opaque pixels: a stray alpha buffer is never drawn, but it
            // is saved by the length it states, which must be its own.
            return alpha.bytes == nullptr || ValidateBuffer(alpha, height);
        if (alpha.bytes == nullptr || !ValidateBuffer(alpha, height))
            return false;
        for (uint32_t y = 0; y < height; ++y)
        {
            uint32_t need = 0;
            ValidateRLERow(colours.bytes, colours.size, colours.rows[y], width, pixelSize, &need);
            if (need > alpha.size - alpha.rows[y])
                return false;
        }
    }
    return true;
}
