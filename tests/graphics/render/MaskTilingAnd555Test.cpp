// "Transparent Mask", the 15-bit output blit types and the tiling blit types.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/render/Blit555.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTilingBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"

namespace
{
// Calls the blit function directly, so the rectangles reach it exactly as given. The tiling tests
// need this, because their source rectangles lie partly or wholly outside the texture. A failed
// ASSERT here leaves only this helper, and the calling test carries on.
void Draw(CBlitType& type, CFrameInterface const& source, CRect src, CFrame& dest, CRect dst)
{
    BlitFunction const f = type.GetBlitFunction(&source, &dest);
    ASSERT_NE(nullptr, f);
    f(&source, &src, &dest, &dst, &type);
}

// Reads through the frame's row table, whose entries count whole pixels of type T for these plain
// frames. T must match the frame's depth, so 24-bit frames are compared as raw bytes instead.
template <class T> T At(CFrame const& f, unsigned x, unsigned y)
{
    return reinterpret_cast<T const*>(f.GetBuffer())[f.GetYTable()[y] + x];
}
template <class T> void Set(CFrame& f, unsigned x, unsigned y, T v)
{
    reinterpret_cast<T*>(f.GetBuffer())[f.GetYTable()[y] + x] = v;
}

// A texture whose pixel (x, y) is 16 * y + x + 1.
void Texture16(CFrame& f, unsigned w, unsigned h)
{
    // No texture pixel is zero, so an undrawn pixel in a fresh destination can be told from a
    // drawn one. Values stay distinct up to a width of 16.
    f.Initialize(w, h, 16);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            Set<uint16_t>(f, x, y, uint16_t(16 * y + x + 1));
}
// Repeats the formula of Texture16 for the expected values, so the two must be changed together.
uint16_t TexturePixel(unsigned x, unsigned y)
{
    return uint16_t(16 * y + x + 1);
}
} // namespace

TEST(TransparentMask, ZeroIsTransparentForPlain8And16BitSources)
{
    CBlitType::EnsureGamePaletteTables();
    CFrame src;
    src.Initialize(3, 1, 16);
    Set<uint16_t>(src, 0, 0, 0x0000);
    Set<uint16_t>(src, 1, 0, 0x0001);
    Set<uint16_t>(src, 2, 0, 0xFFFF);
    CFrame dst;
    dst.Initialize(3, 1, 16);
    // A background that is neither zero nor one of the source colours makes skipped pixels
    // recognisable.
    for (unsigned x = 0; x < 3; ++x)
        Set<uint16_t>(dst, x, 0, 0x4444);
    Draw(BlitTrans, src, CRect{0, 0, 3, 1}, dst, CRect{0, 0, 3, 1});
    EXPECT_EQ(0x4444, At<uint16_t>(dst, 0, 0));
    EXPECT_EQ(0x0001, At<uint16_t>(dst, 1, 0));
    EXPECT_EQ(0xFFFF, At<uint16_t>(dst, 2, 0));

    // 8-bit glyph: index 0 around the shape leaves the background.
    CFrame glyph;
    glyph.Initialize(3, 1, 8);
    glyph.GetBuffer()[1] = 7;
    // Drawn over the result of the first blit, so the right pixel keeps the 0xFFFF from there and
    // only the middle one takes the colour of palette index 7.
    Draw(BlitTrans, glyph, CRect{0, 0, 3, 1}, dst, CRect{0, 0, 3, 1});
    EXPECT_EQ(0x4444, At<uint16_t>(dst, 0, 0));
    EXPECT_EQ(uint16_t(CBlitType::p16BitGamePaletteLookup[7]), At<uint16_t>(dst, 1, 0));
    EXPECT_EQ(0xFFFF, At<uint16_t>(dst, 2, 0));

    // Into 24 bits the 16-bit zero is skipped too.
    CFrame dst24;
    dst24.Initialize(3, 1, 24);
    std::memset(dst24.GetBuffer(), 0x33, 9);
    Draw(BlitTrans, src, CRect{0, 0, 3, 1}, dst24, CRect{0, 0, 3, 1});
    // The bytes are blue, green, red for three pixels. The source value 1 is blue level 1, which
    // widens to 8.
    EXPECT_EQ((std::vector<uint8_t>{0x33, 0x33, 0x33, 8, 0, 0, 255, 255, 255}),
              std::vector<uint8_t>(dst24.GetBuffer(), dst24.GetBuffer() + 9));
}

TEST(TransparentMask, RowsItHasAndHasNot)
{
    CFrame src16, src24, dst16, dst32;
    src16.Initialize(2, 1, 16);
    src24.Initialize(2, 1, 24);
    dst16.Initialize(2, 1, 16);
    dst32.Initialize(2, 1, 32);
    // 16 into 32 writes black pixels too, with alpha 255.
    std::memset(dst32.GetBuffer(), 0x77, 8);
    // The source was initialised and never written, so its pixels are zero. Their turning opaque
    // black shows that this pair has no transparent value.
    Draw(BlitTrans, src16, CRect{0, 0, 2, 1}, dst32, CRect{0, 0, 2, 1});
    EXPECT_EQ(0xFF000000u, At<uint32_t>(dst32, 0, 0));
    // 24 into 16 has no row.
    EXPECT_EQ(nullptr, BlitTrans.GetBlitFunction(&src24, &dst16));
    // The list holds it at index 1.
    EXPECT_EQ(&BlitTrans, CBlitTypeList::Instance()->GetBlitType(1));
    // This fixes the number of registered pairs, so adding or removing one means changing it here.
    EXPECT_EQ(17u, BlitTrans.GetNumRegistrations());
}

TEST(Blit555, SixteenBitPixelsBecome555)
{
    struct Case
    {
        uint16_t in, out;
    };
    // Red and green move down by one bit and blue stays, so green loses its lowest bit. Green 63
    // in 0x07E0 becomes 31, or 0x03E0, while green 1 in 0x0020 disappears.
    Case const cases[] = {
        {0xFFFF, 0x7FFF}, {0x07E0, 0x03E0}, {0x0020, 0x0000}, {0xF800, 0x7C00}, {0x001F, 0x001F}};
    // Odd lengths at odd and even destination positions: the paired path
    // must give the per-pixel rule.
    for (unsigned start : {0u, 1u})
        for (unsigned n : {1u, 2u, 5u, 8u})
        {
            CFrame src, dst;
            src.Initialize(n, 1, 16);
            // Two extra pixels leave at least one unwritten neighbour beside the run, at either
            // start position.
            dst.Initialize(n + 2, 1, 16);
            for (unsigned x = 0; x < n; ++x)
                Set<uint16_t>(src, x, 0, cases[x % 5].in);
            Draw(BlitNormalTo555, src, CRect{0, 0, int32_t(n), 1}, dst,
                 CRect{int32_t(start), 0, int32_t(start + n), 1});
            for (unsigned x = 0; x < n; ++x)
                EXPECT_EQ(cases[x % 5].out, At<uint16_t>(dst, start + x, 0))
                    << "start " << start << " n " << n;
            // For start 0 this is the pixel just after the run, for start 1 the one just before
            // it. It would be overwritten if a pair were stored where a single pixel was due.
            EXPECT_EQ(0, At<uint16_t>(dst, start == 0 ? n : 0, 0));
        }
}

TEST(Blit555, TwentyFourBitAndGammaSteps)
{
    CFrame src24, dst;
    src24.Initialize(1, 1, 24);
    src24.GetBuffer()[0] = 255; // blue
    src24.GetBuffer()[1] = 128; // green
    src24.GetBuffer()[2] = 0;   // red
    dst.Initialize(1, 1, 16);
    Draw(BlitNormalTo555, src24, CRect{0, 0, 1, 1}, dst, CRect{0, 0, 1, 1});
    // Green 128 rounds to level 16, which is 0x0200, and blue 255 to level 31, which is 0x001F.
    EXPECT_EQ(0x021F, At<uint16_t>(dst, 0, 0));

    // 555 channels 30 and 1 (565 red 30, green 2 * 1, blue 30).
    CFrame src;
    src.Initialize(1, 1, 16);
    Set<uint16_t>(src, 0, 0, uint16_t((30 << 11) | (2 << 5) | 1));
    // The two step sizes are global, so they are saved here and put back after the checks.
    uint32_t const savedAdd = GammaCorrection5BitAdd, savedSub = GammaCorrection5BitSubtract;
    GammaCorrection5BitAdd = 2;
    GammaCorrection5BitSubtract = 2;
    Draw(BlitNormalWithIncreasedGammaCorrectionTo555, src, CRect{0, 0, 1, 1}, dst, CRect{0, 0, 1, 1});
    // The step of 2 is added to each 555 channel and held at the top: red 30 becomes 31 and not
    // 32, which would spill out of its five bits. Green and blue go from 1 to 3.
    EXPECT_EQ((31 << 10) | (3 << 5) | 3, At<uint16_t>(dst, 0, 0));
    Draw(BlitNormalWithDecreasedGammaCorrectionTo555, src, CRect{0, 0, 1, 1}, dst, CRect{0, 0, 1, 1});
    // Subtraction stops at zero: red goes from 30 to 28, while green and blue would reach -1 and
    // stay at 0.
    EXPECT_EQ((28 << 10) | (0 << 5) | 0, At<uint16_t>(dst, 0, 0));
    GammaCorrection5BitAdd = savedAdd;
    GammaCorrection5BitSubtract = savedSub;

    CFrame src32;
    src32.Initialize(1, 1, 32);
    EXPECT_EQ(nullptr, BlitNormalTo555.GetBlitFunction(&src32, &dst));
}

TEST(Tiling, PowerOfTwoTextureWithPhase)
{
    CFrame tex, dst;
    Texture16(tex, 4, 4);
    dst.Initialize(10, 3, 16);
    // The corner of the source rectangle is the phase, the texture position drawn first, and the
    // rectangle may be larger than the texture. Here the first pixel is (1, 2), value 34.
    Draw(BlitNormalWrap, tex, CRect{1, 2, 11, 5}, dst, CRect{0, 0, 10, 3});
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 10; ++x)
            EXPECT_EQ(TexturePixel((x + 1) % 4, (y + 2) % 4), At<uint16_t>(dst, x, y)) << x << "," << y;
    // A huge or negative phase shifts by the phase modulo the size.
    Draw(BlitNormalWrap, tex, CRect{-7, 1000001, 3, 1000004}, dst, CRect{0, 0, 10, 3});
    // -7 is 1 modulo 4 and so is 1000001. The negative phase has to be wrapped upwards; a plain
    // remainder would give -3 and read in front of the row.
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 10; ++x)
            EXPECT_EQ(TexturePixel((x + 1) % 4, (y + 1) % 4), At<uint16_t>(dst, x, y)) << x << "," << y;
}

TEST(Tiling, AnySizeTextureDrawsWholeTilesThroughNormal)
{
    CFrame tex, dst;
    Texture16(tex, 3, 3);
    // A texture of 3 cannot be wrapped by masking bits. The 7 by 7 destination needs whole tiles
    // as well as cut ones, and the phases cover none, small, negative and very large.
    for (int32_t phase : {0, 4, -2, 1000000000})
    {
        dst.Initialize(7, 7, 16);
        Draw(BlitNormalWrapSlow, tex, CRect{phase, phase, phase + 7, phase + 7}, dst, CRect{0, 0, 7, 7});
        // The C++ remainder keeps the sign of the phase, so 3 is added and the remainder taken
        // again: -2 gives 1. The phases 4 and 1000000000 also give 1.
        int32_t const m = ((phase % 3) + 3) % 3;
        for (unsigned y = 0; y < 7; ++y)
            for (unsigned x = 0; x < 7; ++x)
                ASSERT_EQ(TexturePixel((x + m) % 3, (y + m) % 3), At<uint16_t>(dst, x, y))
                    << "phase " << phase << " at " << x << "," << y;
    }
    // Into a part of a larger destination: nothing outside it changes.
    dst.Initialize(9, 9, 16);
    Draw(BlitNormalWrapSlow, tex, CRect{0, 0, 5, 4}, dst, CRect{2, 3, 7, 7});
    for (unsigned y = 0; y < 9; ++y)
        for (unsigned x = 0; x < 9; ++x)
        {
            bool const inside = x >= 2 && x < 7 && y >= 3 && y < 7;
            // The tiling starts at the corner of the destination rectangle and not at that of the
            // frame, so (2, 3) shows the texture's first pixel.
            EXPECT_EQ(inside ? TexturePixel((x - 2) % 3, (y - 3) % 3) : 0, At<uint16_t>(dst, x, y))
                << x << "," << y;
        }
    // An empty source draws nothing.
    CFrame empty;
    empty.Initialize(0, 0, 16);
    // Marks the empty frame as 16-bit, so that the lookup can match it by depth. Without a
    // function there is nothing to call, hence the condition below.
    empty.SetDepthFlags(16);
    BlitFunction const f = BlitNormalWrapSlow.GetBlitFunction(&empty, &dst);
    if (f)
    {
        CRect s{0, 0, 9, 9}, d{0, 0, 9, 9};
        // The test here is that the call returns. Width and height are zero, so taking the phase
        // modulo the size would divide by zero.
        f(&empty, &s, &dst, &d, &BlitNormalWrapSlow);
    }
}

TEST(Tiling, OneDirectionWrapsStayInsideTheSource)
{
    CFrame tex;
    Texture16(tex, 4, 4);
    // X only: rows below the source's last are not drawn.
    CFrame dst;
    dst.Initialize(6, 6, 16);
    // Columns wrap, rows do not: the rectangle starts at row 2 of 4, so rows 2 and 3 are drawn and
    // the remaining four lines stay zero. Column 0 shows texture column 5 % 4 = 1.
    Draw(BlitNormalWrapX, tex, CRect{5, 2, 11, 8}, dst, CRect{0, 0, 6, 6});
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 6; ++x)
            EXPECT_EQ(y < 2 ? TexturePixel((x + 5) % 4, y + 2) : 0, At<uint16_t>(dst, x, y)) << x << "," << y;
    // A phase outside the rows draws nothing.
    CFrame none;
    none.Initialize(6, 6, 16);
    // The row phase is not reduced modulo the height, so this lies far below the texture. The
    // value is large enough to expose overflow in the row arithmetic, while the rectangle itself
    // still fits in 32 bits.
    Draw(BlitNormalWrapX, tex, CRect{0, 1 << 30, 6, (1 << 30) + 6}, none, CRect{0, 0, 6, 6});
    EXPECT_EQ(0, At<uint16_t>(none, 0, 0));
    // Y only: at most the texture's width per row.
    CFrame dstY;
    dstY.Initialize(6, 6, 16);
    // The reverse case: rows wrap from 3 back to 0, while the columns end at the texture's width
    // of 4.
    Draw(BlitNormalWrapY, tex, CRect{0, 3, 6, 9}, dstY, CRect{0, 0, 6, 6});
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 6; ++x)
            EXPECT_EQ(x < 4 ? TexturePixel(x, (y + 3) % 4) : 0, At<uint16_t>(dstY, x, y)) << x << "," << y;
}

TEST(Tiling, PaintingATextureIntoARunLengthFrame)
{
    // A 16-bit frame with a fill of 10, a literal of 2 and a translucent pixel.
    CFrame shape;
    shape.Initialize(13, 1, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(shape.GetBuffer());
    // Ten equal opaque pixels are what the encoder turns into one fill. The two different ones
    // after them become the literal, and the last has alpha 128.
    for (int x = 0; x < 10; ++x)
        p[x] = Pixel32{10, 10, 10, 255};
    p[10] = Pixel32{20, 30, 40, 255};
    p[11] = Pixel32{50, 60, 70, 255};
    p[12] = Pixel32{90, 90, 90, 128};
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    // The depth change comes first, because the run-length filter after it is to encode 16-bit
    // pixels. The chain rewrites shape in place, as the flags checked below show.
    chain.Add(new CFilterChangeBitDepth(false, 16));
    chain.Add(new CFilterRLEColor0(CFilterRLEColor0::ALPHA_8_BIT));
    ASSERT_TRUE(chain.Filter(&shape));
    ASSERT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, shape.GetFlags());
    // Copied before painting, to show that the texture replaces colours and leaves the first bytes
    // of the separate alpha data alone.
    std::vector<uint8_t> const alphaBefore(shape.GetBuffer60(), shape.GetBuffer60() + 5);

    CFrame tex;
    Texture16(tex, 4, 2);
    // In the encoded frame the row table is used as a byte offset. The first byte of the row is
    // the fill's length, 10, which confirms the layout the test depends on.
    ASSERT_EQ(0x0A, shape.GetBuffer()[shape.GetYTable()[0]]);
    Draw(BlitNormalWrap, tex, CRect{1, 1, 14, 2}, shape, CRect{0, 0, 13, 1});
    EXPECT_EQ(alphaBefore, std::vector<uint8_t>(shape.GetBuffer60(), shape.GetBuffer60() + 5));

    // Drawn opaquely into black: the fill takes the texture pixel of its
    // first column for all ten pixels; the literal pixels their own.
    CFrame out;
    out.Initialize(13, 1, 16);
    Draw(BlitNormal, shape, CRect{0, 0, 13, 1}, out, CRect{0, 0, 13, 1});
    // A fill stores one colour for its whole length, so the texture cannot vary within it. The
    // phase (1, 1) gives texture pixel 16 + 1 + 1 = 18 for all ten.
    for (unsigned x = 0; x < 10; ++x)
        EXPECT_EQ(TexturePixel(1, 1), At<uint16_t>(out, x, 0)) << x;
    // Literal pixels carry their own colours and follow the texture: column 10 falls on texture
    // column 3, value 20, and column 11 wraps to column 0, value 17.
    EXPECT_EQ(TexturePixel((10 + 1) % 4, 1), At<uint16_t>(out, 10, 0));
    EXPECT_EQ(TexturePixel((11 + 1) % 4, 1), At<uint16_t>(out, 11, 0));
    EXPECT_NE(0, At<uint16_t>(out, 12, 0)); // the translucent pixel, blended
}
