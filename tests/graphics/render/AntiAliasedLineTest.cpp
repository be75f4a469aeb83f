// Anti-aliased lines: the weights of the two straddling pixels, the depths
// that draw, and that no line writes outside the frame's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/CAntiAliasedLine.h"
#include "graphics/render/CBlitType.h"

namespace
{
// A frame over a host buffer with guard bytes around it and rows wider than
// the frame, so that a write past any edge shows.
struct CGuardedFrame
{
    static constexpr size_t kGuard = 64;
    unsigned width, height, scanWidth, bytesPerPixel;
    std::vector<uint8_t> memory;
    CFrame frame;

    CGuardedFrame(unsigned w, unsigned h, unsigned depth)
        : width(w), height(h), scanWidth(w + 5), bytesPerPixel(depth / 8),
          memory(kGuard * 2 + size_t(scanWidth) * h * (depth / 8), 0xAB)
    {
        frame.WrapBuffer(memory.data() + kGuard, w, h, scanWidth, depth);
        for (unsigned y = 0; y < h; ++y)
            std::memset(Pixel(0, y), 0, size_t(w) * bytesPerPixel);
    }
    uint8_t* Pixel(unsigned x, unsigned y)
    {
        return memory.data() + kGuard + (size_t(y) * scanWidth + x) * bytesPerPixel;
    }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < memory.size(); ++i)
        {
            bool pixel = false;
            if (i >= kGuard && i < memory.size() - kGuard)
            {
                size_t offset = (i - kGuard) / bytesPerPixel;
                pixel = offset % scanWidth < width;
            }
            if (!pixel && memory[i] != 0xAB)
                return false;
        }
        return true;
    }
};

CColor Colour(unsigned r, unsigned g, unsigned b)
{
    CColor c;
    c.SetFast(r, g, b, 255);
    return c;
}
} // namespace

TEST(AntiAliasedLine, NoLineWritesOutsideTheFrame)
{
    struct Line
    {
        float x1, y1, x2, y2;
    };
    // Lines along, across and beyond every edge, exactly on the exclusive
    // right and bottom edges, steep and flat, reversed, and far outside.
    Line const lines[] = {
        {0, 0, 20, 0},       {0, 9.99f, 20, 9.99f}, {0, 10, 20, 10},     {19.99f, 0, 19.99f, 10}, {20, 0, 20, 10},
        {-5, -5, 25, 15},    {25, 15, -5, -5},      {0, 9.5f, 20, 0.5f}, {10, -100, 11, 100},     {-100, 5, 100, 6},
        {0, 0, 0, 0},        {19.9f, 9.9f, 19.9f, 9.9f},                 {-50, -50, -40, -45},   {3.3f, 0, 3.7f, 10},
        {20, 10, 0, 0},      {0, 10, 20, 0},        {1e6f, 1e6f, -1e6f, -1e6f},                  {0.5f, 9.7f, 19.5f, 9.2f},
    };
    for (unsigned depth : {8u, 16u, 24u})
    {
        for (int offset : {0, 3})
        {
            CGuardedFrame target(20, 10, depth);
            target.frame.SetUpperLeftOffset(offset, -offset);
            for (Line const& l : lines)
            {
                target.frame.LineFloat(l.x1 + offset, l.y1 - offset, l.x2 + offset, l.y2 - offset,
                                       Colour(255, 255, 255));
                ASSERT_TRUE(target.GuardsIntact())
                    << depth << " " << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2;
            }
        }
    }
}

TEST(AntiAliasedLine, HorizontalLineOnARowBlendsOnlyThatRow)
{
    CGuardedFrame target(10, 6, 24);
    RenderAALine(&target.frame, 1, 2, 8, 2, Colour(255, 128, 0));
    // Weight 255: d + (c - d) * 255 / 256 with d = 0.
    for (unsigned x = 1; x <= 8; ++x)
    {
        uint8_t const* p = target.Pixel(x, 2);
        EXPECT_EQ(0, p[0]);
        EXPECT_EQ(127, p[1]); // 128 * 255 / 256
        EXPECT_EQ(254, p[2]); // 255 * 255 / 256
        uint8_t const* below = target.Pixel(x, 3);
        EXPECT_EQ(0, below[0] | below[1] | below[2]);
    }
    EXPECT_EQ(0, target.Pixel(0, 2)[2]);
    EXPECT_EQ(0, target.Pixel(9, 2)[2]);
}

TEST(AntiAliasedLine, HalfwayLineSplitsBetweenTwoRows)
{
    CGuardedFrame target(10, 6, 24);
    RenderAALine(&target.frame, 2, 2.5f, 6, 2.5f, Colour(255, 255, 255));
    // Fraction 128: weights 127 and 128: 255 * 127 / 256 = 126, 255 * 128 / 256 = 127.
    EXPECT_EQ(126, target.Pixel(4, 2)[0]);
    EXPECT_EQ(127, target.Pixel(4, 3)[0]);
}

TEST(AntiAliasedLine, CoincidentEndPointsBlendOneColumn)
{
    CGuardedFrame target(10, 6, 24);
    RenderAALine(&target.frame, 4.2f, 2.25f, 4.2f, 2.25f, Colour(255, 255, 255));
    // Fraction 64: weights 191 and 64.
    EXPECT_EQ(255 * 191 / 256, target.Pixel(4, 2)[0]);
    EXPECT_EQ(255 * 64 / 256, target.Pixel(4, 3)[0]);
    int touched = 0;
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 10; ++x)
            touched += target.Pixel(x, y)[0] != 0;
    EXPECT_EQ(2, touched);
}

TEST(AntiAliasedLine, SixteenBitBlend)
{
    // Weight 255 from black toward white, field by field.
    uint16_t const white = 0xFFFF;
    uint16_t const out = CGetPixelWithAlpha16To16::GetBlendPixel(0, white, 255);
    EXPECT_EQ(30, out & 0x1F);               // (31 >> 3 = 31) * 31 >> 5 = 30
    EXPECT_EQ(62, (out >> 5) & 0x3F);        // (63 * (255 >> 2)) >> 1 = 1984 = 62 << 5
    EXPECT_EQ(30, out >> 11);                // 31 * 31 * 64 = 61504 & 0xF800 = 30 << 11
    EXPECT_EQ(0u, unsigned(CGetPixelWithAlpha16To16::GetBlendPixel(0x1234, white, 0) ^ 0x1234));
}

TEST(AntiAliasedLine, OtherDepthsAndOutsideLinesDrawNothing)
{
    CGuardedFrame target32(10, 6, 32);
    target32.frame.LineFloat(0, 0, 9, 5, Colour(255, 255, 255));
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 10; ++x)
            EXPECT_EQ(0u, target32.Pixel(x, y)[0] | target32.Pixel(x, y)[3]);
    CGuardedFrame target(10, 6, 24);
    target.frame.LineFloat(-20, -3, -2, -9, Colour(255, 255, 255));
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 10; ++x)
            EXPECT_EQ(0, target.Pixel(x, y)[0]);
}

namespace
{
// A game palette of black (0), white (1), mid grey 128 (2) and pure red
// elsewhere, put back as it was when the scope ends.
struct CThreeColourGamePalette
{
    unsigned char saved[768];
    CThreeColourGamePalette()
    {
        for (unsigned i = 0; i < 256; ++i)
        {
            unsigned r, g, b;
            CBlitType::GetGamePalette()->GetRGB(i, &r, &g, &b);
            saved[3 * i] = static_cast<unsigned char>(r);
            saved[3 * i + 1] = static_cast<unsigned char>(g);
            saved[3 * i + 2] = static_cast<unsigned char>(b);
        }
        unsigned char rgb[768];
        for (unsigned i = 0; i < 256; ++i)
        {
            unsigned char const grey = i == 0 ? 0 : i == 1 ? 255 : 128;
            rgb[3 * i] = i <= 2 ? grey : 255;
            rgb[3 * i + 1] = i <= 2 ? grey : 0;
            rgb[3 * i + 2] = i <= 2 ? grey : 0;
        }
        CBlitType::SetGamePaletteRGB(rgb);
    }
    ~CThreeColourGamePalette() { CBlitType::SetGamePaletteRGB(saved); }
};
} // namespace

TEST(AntiAliasedLine, PaletteLinesMixThroughTheInversePalette)
{
    CThreeColourGamePalette palette;
    // Full weight stays white; weight 0 leaves the destination; weights 127
    // and 128 give channels 126 and 127, level 15 of 31, nearest to grey.
    EXPECT_EQ(1, CGetPixelWithAlpha8To8::GetBlendPixel(0, 1, 255));
    EXPECT_EQ(0, CGetPixelWithAlpha8To8::GetBlendPixel(0, 1, 0));
    EXPECT_EQ(2, CGetPixelWithAlpha8To8::GetBlendPixel(0, 1, 127));
    EXPECT_EQ(2, CGetPixelWithAlpha8To8::GetBlendPixel(0, 1, 128));

    // From (0,0) to (8,4): half a row per column, so even columns put all
    // the weight on one row and odd columns split it between two.
    CGuardedFrame target(12, 8, 8);
    CColor white;
    white.SetFromIndex(1);
    RenderAALine(&target.frame, 0, 0, 8, 4, white);
    for (unsigned x = 0; x <= 8; ++x)
    {
        unsigned const row = x / 2;
        if (x % 2 == 0)
        {
            EXPECT_EQ(1, *target.Pixel(x, row)) << x;
            EXPECT_EQ(0, *target.Pixel(x, row + 1)) << x;
        }
        else
        {
            EXPECT_EQ(2, *target.Pixel(x, row)) << x;
            EXPECT_EQ(2, *target.Pixel(x, row + 1)) << x;
        }
    }
    EXPECT_TRUE(target.GuardsIntact());
}

TEST(AntiAliasedLine, PaletteLinesStartOnWholePixels)
{
    CThreeColourGamePalette palette;
    CColor white;
    white.SetFromIndex(1);
    // (10.7, 5.2) - (14.7, 5.2) is drawn as (10, 5) - (14, 5): one full row.
    CGuardedFrame target(20, 10, 8);
    RenderAALine(&target.frame, 10.7f, 5.2f, 14.7f, 5.2f, white);
    for (unsigned x = 0; x < 20; ++x)
    {
        EXPECT_EQ(x >= 10 && x <= 14 ? 1 : 0, *target.Pixel(x, 5)) << x;
        EXPECT_EQ(0, *target.Pixel(x, 6)) << x;
    }
}
