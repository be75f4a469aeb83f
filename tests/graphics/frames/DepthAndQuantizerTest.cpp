// Bit-depth conversion, dithering and the colour quantiser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "graphics/frames/CColorQuantizer.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/render/CBlitType.h"

namespace
{
// Checks the path from 32-bit pixels down to 24, 16 and 8 bits, with and without dithering, and
// the histogram quantiser that builds palettes. CFilterChangeBitDepth changes the frame's depth,
// while DitherFrameTo16 and DitherFrameTo8 leave a 32-bit frame whose colours are already limited
// to the target's levels. The quantiser works from the counts of a CColorHistogram, and
// CFilterCreateBestPalette attaches the resulting palette to the frame. Pixel bytes run blue,
// green, red, alpha, and rows are read here without padding between them.
Pixel32* Pixels32(CFrame& f)
{
    return reinterpret_cast<Pixel32*>(f.GetBuffer());
}
} // namespace

TEST(DepthConversion, ThirtyTwoToTwentyFourOnlyWhenOpaque)
{
    CFilterChangeBitDepth to24(false, 24);
    CFrame f;
    f.Initialize(3, 1, 32);
    Pixels32(f)[0] = Pixel32{1, 2, 3, 255};
    Pixels32(f)[1] = Pixel32{4, 5, 6, 100};
    Pixels32(f)[2] = Pixel32{7, 8, 9, 250};
    // Refusing to drop a meaningful alpha is not a failure: the call returns true and the frame
    // stays 32-bit. One pixel at 100 is enough to block the conversion, whereas 250 still counts
    // as opaque.
    EXPECT_TRUE(to24.ProcessFrame(&f, nullptr));
    EXPECT_EQ(32u, f.GetBitDepth());
    EXPECT_EQ(100, Pixels32(f)[1].a);

    Pixels32(f)[1].a = 250;
    EXPECT_TRUE(to24.ProcessFrame(&f, nullptr));
    EXPECT_EQ(24u, f.GetBitDepth());
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}),
              std::vector<uint8_t>(f.GetBuffer(), f.GetBuffer() + 9));
}

TEST(DepthConversion, ThirtyTwoAndTwentyFourTo16)
{
    CFilterChangeBitDepth to16(false, 16);
    CFrame f;
    f.Initialize(2, 2, 24);
    // Bytes are blue, green, red: a red, a blue, a white and a black pixel, giving 0xF800, 0x001F,
    // 0xFFFF and 0.
    uint8_t const bytes[12] = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0};
    std::memcpy(f.GetBuffer(), bytes, 12);
    EXPECT_TRUE(to16.ProcessFrame(&f, nullptr));
    EXPECT_EQ(16u, f.GetBitDepth());
    uint16_t const* p = reinterpret_cast<uint16_t const*>(f.GetBuffer());
    EXPECT_EQ((std::vector<uint16_t>{0xF800, 0x001F, 0xFFFF, 0x0000}), std::vector<uint16_t>(p, p + 4));
    // The scan width counts pixels; two 16-bit pixels would be 4 in bytes.
    EXPECT_EQ(2u, f.GetScanWidth());
}

TEST(DepthConversion, NothingToConvert)
{
    CFilterChangeBitDepth to16(false, 16), to32(false, 32);
    CFrame empty;
    EXPECT_TRUE(to16.ProcessFrame(&empty, nullptr));
    // A frame without pixels still takes on the new depth, although no buffer is created.
    EXPECT_EQ(FRAME_DEPTH_16, empty.GetFlags());
    EXPECT_EQ(nullptr, empty.GetBuffer());

    CFrame f;
    f.Initialize(2, 1, 32);
    Pixels32(f)[0] = Pixel32{1, 2, 3, 4};
    EXPECT_TRUE(to32.ProcessFrame(&f, nullptr));
    EXPECT_EQ(FRAME_DEPTH_32, f.GetFlags());
    EXPECT_EQ(4, Pixels32(f)[0].a);

    // 8-bit pixels would need more room: they stay 8-bit.
    CFrame g;
    g.Initialize(2, 1, 8);
    g.GetBuffer()[0] = 9;
    EXPECT_TRUE(to16.ProcessFrame(&g, nullptr));
    EXPECT_EQ(FRAME_DEPTH_8, g.GetFlags());
    EXPECT_EQ(9, g.GetBuffer()[0]);
}

namespace
{
// A 256 x 4 gradient: green runs 0..255 along the row, red and blue fixed.
void Gradient(CFrame& f)
{
    f.Initialize(256, 4, 32);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 256; ++x)
            Pixels32(f)[y * 256 + x] = Pixel32{uint8_t(100), uint8_t(x), uint8_t(37), uint8_t(255)};
}
} // namespace

TEST(Dithering, SixteenBitDitherKeepsTheMeanAndItsLevels)
{
    // A flat colour between two 565 levels comes out as a mix of the two
    // nearest levels whose mean is the colour.
    CFrame f;
    f.Initialize(64, 64, 32);
    for (unsigned i = 0; i < 64 * 64; ++i)
        Pixels32(f)[i] = Pixel32{uint8_t(100), uint8_t(130), uint8_t(70), uint8_t(200)};
    DitherFrameTo16(&f);
    double sum[3] = {0, 0, 0};
    std::set<unsigned> reds;
    for (unsigned i = 0; i < 64 * 64; ++i)
    {
        Pixel32 const p = Pixels32(f)[i];
        // The dither works on colour only, so the alpha of 200 passes through.
        EXPECT_EQ(200, p.a);
        sum[0] += p.b;
        sum[1] += p.g;
        sum[2] += p.r;
        reds.insert(p.r);
    }
    EXPECT_NEAR(100.0, sum[0] / 4096, 2.0);
    EXPECT_NEAR(130.0, sum[1] / 4096, 2.0);
    // Plain rounding to 65 or 74 would miss 70 by 5 or 4, so a tolerance of 2 can only be met by
    // mixing the two.
    EXPECT_NEAR(70.0, sum[2] / 4096, 2.0);
    // 70 lies between the 5-bit levels 8 (65.8) and 9 (74.0).
    EXPECT_EQ((std::set<unsigned>{65, 74}), reds);
}

TEST(Dithering, ChangeTo16RoundsGreenTo32LevelsDitherFrameTo16To64)
{
    CFrame a, b;
    Gradient(a);
    Gradient(b);
    CFilterChangeBitDepth dithered(true, 16), plain(false, 16);
    dithered.ProcessFrame(&a, nullptr);
    // Dithering first leaves colours on 16-bit levels, and the plain filter then only packs them.
    // The order matters: packing first would lose the detail that the dither spreads.
    DitherFrameTo16(&b);
    plain.ProcessFrame(&b, nullptr);
    std::set<unsigned> greensA, greensB;
    uint16_t const* pa = reinterpret_cast<uint16_t const*>(a.GetBuffer());
    uint16_t const* pb = reinterpret_cast<uint16_t const*>(b.GetBuffer());
    for (unsigned i = 0; i < 256 * 4; ++i)
    {
        // Green sits in bits 5 to 10. The gradient covers all 256 greens, so it can reach all 64
        // levels, and finding at most 32 shows that the filter's own dither uses a coarser green.
        greensA.insert((pa[i] >> 5) & 63);
        greensB.insert((pb[i] >> 5) & 63);
    }
    EXPECT_LE(greensA.size(), 32u);
    EXPECT_EQ(64u, greensB.size());
}

TEST(Dithering, EightBitDitherMixesThePaletteToTheColour)
{
    CBlitType::EnsureGamePaletteTables();
    // Keep the process's game palette and give it the greys 0, 32, .., 224, 255.
    std::vector<uint8_t> saved(768), rgb(768, 0);
    unsigned char const* table = CBlitType::GetGamePalette()->GetTable();
    for (unsigned i = 0; i < 256; ++i)
    {
        // The palette table holds blue, green, red, while SetGamePaletteRGB takes red, green,
        // blue, so the outer channels are swapped while saving.
        saved[3 * i + 0] = table[3 * i + 2];
        saved[3 * i + 1] = table[3 * i + 1];
        saved[3 * i + 2] = table[3 * i + 0];
        // i % 9 runs from 0 to 8, and 8 * 32 = 256 is cut to 255. The nine greys repeat over the
        // whole palette, so many indices share one grey.
        uint8_t const v = uint8_t(std::min(255u, (i % 9) * 32));
        rgb[3 * i + 0] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
    }
    CBlitType::SetGamePaletteRGB(rgb.data());

    // Grey 100 lies between the levels 96 and 128: an eighth of the pixels
    // come out 128.
    CFrame f;
    f.Initialize(32, 32, 32);
    for (unsigned i = 0; i < 32 * 32; ++i)
        Pixels32(f)[i] = Pixel32{100, 100, 100, 77};
    CFrame g;
    g.Initialize(32, 32, 32);
    // Copied before the dither changes f, so both routes start from the same flat grey.
    std::memcpy(g.GetBuffer(), f.GetBuffer(), 32 * 32 * 4);
    DitherFrameTo8(&f);
    double sum = 0;
    for (unsigned i = 0; i < 32 * 32; ++i)
    {
        Pixel32 const p = Pixels32(f)[i];
        ASSERT_TRUE(p.r == p.g && p.g == p.b && (p.r == 96 || p.r == 128)) << unsigned(p.r);
        EXPECT_EQ(77, p.a);
        sum += p.r;
    }
    // One step of 32 in an eighth of the pixels adds 4 to 96. The tolerance of 1 allows between 96
    // and 160 of the 1024 pixels to be 128.
    EXPECT_NEAR(100.0, sum / 1024, 1.0);

    // The dithered plain conversion to 8 bits draws the same mix of indices.
    CFilterChangeBitDepth to8(true, 8);
    to8.ProcessFrame(&g, nullptr);
    EXPECT_EQ(FRAME_DEPTH_8, g.GetFlags());
    sum = 0;
    for (unsigned i = 0; i < 32 * 32; ++i)
    {
        // The index is turned back into its grey because several indices hold the same one. Any
        // byte of the triple would do, as all three are equal.
        unsigned const level = rgb[3 * g.GetBuffer()[i]];
        ASSERT_TRUE(level == 96 || level == 128) << level;
        sum += level;
    }
    EXPECT_NEAR(100.0, sum / 1024, 1.0);

    // The game palette is shared by the whole process, so the saved colours are put back for
    // whatever runs next.
    CBlitType::SetGamePaletteRGB(saved.data());
}

// ---- Quantiser -------------------------------------------------------------

TEST(Quantizer, OneColourGivesOneEntryRoundedDown)
{
    CColorHistogram h;
    for (int i = 0; i < 50; ++i)
        h.AddPixel(203, 66, 17);
    unsigned char palette[3 * 10] = {};
    // Starts at -1 so that a count of 1 must have been written by the call.
    int made = -1;
    EXPECT_EQ(0, quantize(h.GetCounts(), 10, palette, &made));
    EXPECT_EQ(1, made);
    // Channels are rounded down to a multiple of 4: 203 to 200, 66 to 64 and 17 to 16. Entries
    // keep the channel order given to AddPixel.
    EXPECT_EQ(200, palette[0]);
    EXPECT_EQ(64, palette[1]);
    EXPECT_EQ(16, palette[2]);
}

TEST(Quantizer, SplitsAndStopsAtSingleCells)
{
    CColorHistogram h;
    for (int i = 0; i < 10; ++i)
    {
        h.AddPixel(0, 0, 40);
        h.AddPixel(0, 0, 80);
    }
    unsigned char palette[3 * 254] = {};
    int made = 0;
    EXPECT_EQ(0, quantize(h.GetCounts(), 254, palette, &made));
    // 254 entries are offered, but each of the two boxes holds a single cell and cannot be split
    // further, so only 2 are made.
    ASSERT_EQ(2, made);
    std::set<unsigned> reds{palette[2], palette[5]};
    EXPECT_EQ((std::set<unsigned>{40, 80}), reds);

    // The histogram keeps its counts across quantize, so this pixel adds a third colour to the
    // earlier two.
    h.AddPixel(252, 252, 252);
    EXPECT_EQ(0, quantize(h.GetCounts(), 254, palette, &made));
    EXPECT_EQ(3, made);

    CColorHistogram empty;
    EXPECT_EQ(0, quantize(empty.GetCounts(), 254, palette, &made));
    // An empty histogram succeeds with no entries rather than reporting an error.
    EXPECT_EQ(0, made);
}

TEST(Quantizer, LargePicturesDoNotOverflowTheSums)
{
    // 4 million pixels near the far corner of the cube: the square sums pass
    // 32 bits many times over.
    CColorHistogram h;
    for (int i = 0; i < 2000000; ++i)
    {
        // In steps of 4, 252 is cell 63. Even in those small units the blue squares add up to
        // 4000000 * 63 * 63, about 15.9 billion, against a 32-bit limit of about 4.29 billion.
        h.AddPixel(252, 252, 200);
        h.AddPixel(252, 252, 252);
    }
    unsigned char palette[3 * 4] = {};
    int made = 0;
    EXPECT_EQ(0, quantize(h.GetCounts(), 4, palette, &made));
    ASSERT_EQ(2, made);
    std::set<unsigned> reds{palette[2], palette[5]};
    // Only the red channel separates the two colours, so the split has to be found there. A set is
    // used because the order of the entries is not fixed.
    EXPECT_EQ((std::set<unsigned>{200, 252}), reds);
    EXPECT_EQ(252, palette[0]);
    EXPECT_EQ(252, palette[1]);
}

TEST(Quantizer, BestPaletteFilterKeepsBlackAndWhiteEnds)
{
    CFrame f;
    f.Initialize(4, 1, 24);
    uint8_t const bytes[12] = {10, 20, 30, 10, 20, 30, 200, 100, 0, 200, 100, 0};
    std::memcpy(f.GetBuffer(), bytes, 12);
    CFilterCreateBestPalette filter;
    EXPECT_TRUE(filter.ProcessFrame(&f, nullptr));
    CPalette const* p = f.GetPaletteIfAllocated();
    ASSERT_NE(nullptr, p);
    unsigned r, g, b;
    p->GetRGB(0, &r, &g, &b);
    // A sum of 0 can only mean that all three channels are 0, and likewise 765 below means that
    // each is 255.
    EXPECT_EQ(0u, r + g + b);
    p->GetRGB(255, &r, &g, &b);
    EXPECT_EQ(255u * 3, r + g + b);
    std::set<std::vector<unsigned>> entries;
    // The picture's colours start at entry 1, after the reserved black. Their order is left open,
    // hence the set.
    for (unsigned i = 1; i <= 2; ++i)
    {
        p->GetRGB(i, &r, &g, &b);
        entries.insert({r, g, b});
    }
    // GetRGB gives red first, so bytes 10, 20, 30 read as (30, 20, 10) and round down to (28, 20,
    // 8). The other colour consists of multiples of 4 and stays exact.
    EXPECT_EQ((std::set<std::vector<unsigned>>{{28, 20, 8}, {0, 100, 200}}), entries);
}
