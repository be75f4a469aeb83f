// Dithering a 32-bit frame to 16-bit levels in place: the pixels are those
// of the error diffusion as described (a ring of width + 1 float errors per
// channel, the error of a pixel spread 7, 3, 5 and 1 sixteenths, levels of
// 31, 63 and 31 steps), computed here step by step and compared pixel for
// pixel on pictures of every kind and width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"

namespace
{

// The diffusion as the description gives it, one float step after another.
class CReferenceDiffusion
{
public:
    // The width must not be zero, since it is used as a divisor. One slot more than a row lets the
    // ring reach from a pixel to the one below and to its right.
    CReferenceDiffusion(unsigned width, float threshold)
        : m_Width(width), m_Ring(width + 1), m_R(m_Ring, 0.0f), m_G(m_Ring, 0.0f), m_B(m_Ring, 0.0f),
          m_Threshold(threshold)
    {
    }

    // Takes the error stored for this pixel out of the ring, steps to the next slot and limits the
    // channels to 0 to 1. Call it once per pixel, before NewError, which relies on the values and
    // the position left here.
    void Adjust(float& r, float& g, float& b)
    {
        m_InR = r;
        m_InG = g;
        m_InB = b;
        // Subtracted, because the ring holds output minus wanted value: a pixel that came out too
        // bright darkens its neighbours.
        r -= m_R[m_Position];
        g -= m_G[m_Position];
        b -= m_B[m_Position];
        // The slot has to be emptied because the ring reuses it for a pixel width + 1 further on.
        m_R[m_Position] = m_G[m_Position] = m_B[m_Position] = 0;
        m_Position = (m_Position + 1) % m_Ring;
        // For width 1 the column stays 0, so NewError skips the slot at width - 2, where the
        // unsigned sum could drop below zero.
        m_Column = (m_Column + 1) % m_Width;
        r = std::min(1.0f, std::max(0.0f, r));
        g = std::min(1.0f, std::max(0.0f, g));
        b = std::min(1.0f, std::max(0.0f, b));
        m_AdjR = r;
        m_AdjG = g;
        m_AdjB = b;
        m_Reset = false;
    }

    // Returns true when the caller must reduce the colour again, having put the unadjusted input
    // back into r, g and b. m_Reset lets this happen once per pixel, so the second call spreads
    // the error and returns false.
    bool NewError(float& r, float& g, float& b)
    {
        float const dr = m_InR - r, dg = m_InG - g, db = m_InB - b;
        if (!m_Reset && dr * dr + dg * dg + db * db > m_Threshold * m_Threshold)
        {
            m_Reset = true;
            r = m_AdjR = m_InR;
            g = m_AdjG = m_InG;
            b = m_AdjB = m_InB;
            return true;
        }
        // 0.0625 is one sixteenth, and the weights 7, 3, 5 and 1 add up to 16.
        float const er = (r - m_AdjR) * 0.0625f, eg = (g - m_AdjG) * 0.0625f, eb = (b - m_AdjB) * 0.0625f;
        // Adjust has already moved on, so m_Position is the right-hand neighbour. With width 4 the
        // ring has 5 slots: after the pixel in slot 0 the position is 1, and the pixel directly
        // below is at (1 + 4 - 1) % 5 = 4.
        Add(m_Position, 7, er, eg, eb);
        if (m_Column != 0)
            Add((m_Position + m_Width - 2) % m_Ring, 3, er, eg, eb);
        Add((m_Position + m_Width - 1) % m_Ring, 5, er, eg, eb);
        if (m_Column + 1 < m_Width)
            Add((m_Position + m_Width) % m_Ring, 1, er, eg, eb);
        return false;
    }

private:
    void Add(unsigned at, float k, float er, float eg, float eb)
    {
        m_R[at] += k * er;
        m_G[at] += k * eg;
        m_B[at] += k * eb;
    }

    // m_Ring has to stay declared before the vectors: members are initialised in declaration
    // order, and it gives them their size.
    unsigned m_Width, m_Ring, m_Position = 0, m_Column = 0;
    std::vector<float> m_R, m_G, m_B;
    float m_Threshold;
    float m_InR = 0, m_InG = 0, m_InB = 0, m_AdjR = 0, m_AdjG = 0, m_AdjB = 0;
    bool m_Reset = false;
};

// Blue, green, red, alpha per pixel, rows one after another.
std::vector<uint8_t> ReferenceDitherTo16(std::vector<uint8_t> pixels, unsigned width)
{
    // One object serves the whole picture, so errors flow from the end of a row into the next.
    CReferenceDiffusion diffusion(width, 100.8f);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        float r = pixels[i + 2] / 255.0f, g = pixels[i + 1] / 255.0f, b = pixels[i] / 255.0f;
        diffusion.Adjust(r, g, b);
        do
        {
            // The conversion cuts off rather than rounds: 0.5 * 31 = 15.5 becomes 15, and 15 / 31
            // * 255 = 123.4 is stored as 123. Full white stays 255.
            r = float(unsigned(r * 31)) / 31;
            g = float(unsigned(g * 63)) / 63;
            b = float(unsigned(b * 31)) / 31;
        } while (diffusion.NewError(r, g, b));
        pixels[i + 2] = uint8_t(r * 255);
        pixels[i + 1] = uint8_t(g * 255);
        pixels[i] = uint8_t(b * 255);
    }
    return pixels;
}

uint32_t Noise(uint32_t& state)
{
    // The unsigned arithmetic wraps at 32 bits by design. Dropping the low byte, whose bits repeat
    // soonest in such a generator, leaves 24 bits, enough for three colour bytes.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::vector<uint8_t> Picture(char const* kind, unsigned width, unsigned height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // Seeded from the size, so each table row gets its own noise and the same one on every run.
    uint32_t state = width * 7919u + height;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            if (!strcmp(kind, "one colour"))
            {
                p[0] = 160, p[1] = 90, p[2] = 40;
            }
            else if (!strcmp(kind, "gradient"))
            {
                // The max avoids a division by zero for a picture one pixel wide, where x is 0
                // anyway.
                p[0] = uint8_t(x * 255 / std::max(1u, width - 1));
                p[1] = uint8_t(y * 255 / std::max(1u, height - 1));
                // Wraps past 255, which puts sharp steps into the gradient: x + y = 86 gives 258,
                // stored as 2.
                p[2] = uint8_t((x + y) * 3);
            }
            else if (!strcmp(kind, "black and white"))
                p[0] = p[1] = p[2] = ((x / 3 + y) & 1) ? 255 : 0;
            else
            {
                uint32_t const n = Noise(state);
                p[0] = uint8_t(n), p[1] = uint8_t(n >> 8), p[2] = uint8_t(n >> 16);
            }
            p[3] = uint8_t(x * 37 + y); // alpha is left as it is
        }
    return pixels;
}

TEST(DitherTo16, GivesTheDiffusionsPixelsForEveryWidth)
{
    // Widths 1 to 3 matter most: their rings have 2 to 4 slots, so the targets of one pixel's
    // error lie close together or wrap round at once.
    struct
    {
        char const* kind;
        unsigned width, height;
    } const table[] = {
        {"one colour", 1, 9},
        {"one colour", 2, 7},
        {"one colour", 3, 5},
        {"one colour", 64, 40},
        {"one colour", 333, 17},
        {"gradient", 1, 30},
        {"gradient", 2, 30},
        {"gradient", 3, 30},
        {"gradient", 4, 30},
        {"gradient", 5, 1},
        {"gradient", 97, 61},
        {"gradient", 256, 3},
        {"noise", 1, 50},
        {"noise", 2, 50},
        {"noise", 3, 50},
        {"noise", 7, 13},
        {"noise", 255, 31},
        {"noise", 1024, 8},
        {"noise", 6, 1},
        {"black and white", 3, 3},
        {"black and white", 31, 9},
        {"black and white", 100, 50},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(testing::Message() << row.kind << ", " << row.width << " x " << row.height);
        std::vector<uint8_t> const source = Picture(row.kind, row.width, row.height);
        CFrame frame;
        frame.Initialize(row.width, row.height, 32);
        ASSERT_NE(nullptr, frame.GetBuffer());
        std::memcpy(frame.GetBuffer(), source.data(), source.size());
        DitherFrameTo16(&frame);
        std::vector<uint8_t> const expected = ReferenceDitherTo16(source, row.width);
        std::vector<uint8_t> const got(frame.GetBuffer(), frame.GetBuffer() + source.size());
        // Ends at the buffer's size if all bytes agree; otherwise it is the first difference, and
        // dividing by 4 names the pixel.
        size_t first = 0;
        while (first < got.size() && got[first] == expected[first])
            ++first;
        EXPECT_EQ(got.size(), first) << "first differing byte at pixel " << first / 4;
    }
}

// A frame whose rows are wider in memory than the picture: only the picture
// is dithered, row after row as one run of pixels.
TEST(DitherTo16, ReadsRowsThroughTheScanTable)
{
    unsigned const width = 13, height = 6, scan = 16;
    std::vector<uint8_t> const source = Picture("noise", width, height);
    CFrame frame;
    frame.Initialize(width, height, 32);
    uint8_t* wide = CFrame::AllocateBufferToOverwrite(size_t(scan) * height * 4);
    // The filler makes a write into the three padding pixels of each row visible.
    std::memset(wide, 0xAB, size_t(scan) * height * 4);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(wide + size_t(y) * scan * 4, &source[size_t(y) * width * 4], width * 4);
    // The new bits and a table for rows of 16 pixels go in together; with the old table of 13 the
    // rows would be read from the wrong places.
    frame.ReplaceBits(wide, CFrame::GetSLOffset(scan, height));
    DitherFrameTo16(&frame);
    std::vector<uint8_t> const expected = ReferenceDitherTo16(source, width);
    for (unsigned y = 0; y < height; ++y)
    {
        EXPECT_EQ(0, std::memcmp(frame.GetBuffer() + size_t(y) * scan * 4, &expected[size_t(y) * width * 4],
                                 width * 4))
            << "row " << y;
        EXPECT_EQ(0xAB, frame.GetBuffer()[(size_t(y) * scan + width) * 4]) << "padding of row " << y;
    }
}

} // namespace
