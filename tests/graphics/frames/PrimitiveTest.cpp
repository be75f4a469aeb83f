// Drawing into frames: blits with clipping, erasing, fills and translucent
// boxes, outlines, lines and shading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/StripKernels.h"

namespace
{
// Which pixels of a frame are not 0, as rows of '#' and '.'.
std::string Picture(CFrame const& frame)
{
    // PPoint takes frame coordinates, so the frame's own offset is added to start at the buffer's
    // first pixel. Without it, a frame at offset (-1, -1) would be read one row and one column
    // off.
    std::string out;
    for (unsigned y = 0; y < frame.GetHeight(); ++y)
    {
        for (unsigned x = 0; x < frame.GetWidth(); ++x)
            out += frame.PPoint(long(x) + frame.GetUpperLeftOffsetX(), long(y) + frame.GetUpperLeftOffsetY()) ? '#'
                                                                                                            : '.';
        out += '\n';
    }
    return out;
}

std::string RectText(CRect const& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A frame that records the rectangles its BlitFast receives.
class CBlitRecorder : public CFrame
{
public:
    // Both rectangles arrive here already clipped and both pointers are read, so neither may be
    // null. The tests expect Blit to return true although this returns false, so Blit's result is
    // not the one BlitFast gives.
    bool BlitFast(CFrameInterface const*, CRect const* sourceRect, CRect const* destRect, CBlitType const*) override
    {
        calls.push_back(RectText(*sourceRect) + " -> " + RectText(*destRect));
        return false;
    }
    std::vector<std::string> calls;
};

// Reports success but leaves the target untouched, which gives GetOutputPixel an object with no
// pixel to report.
class CDrawsNothing : public CRenderableObject
{
public:
    bool Render(CFrameInterface*) const override { return true; }
};

class CDrawsColour : public CRenderableObject
{
public:
    explicit CDrawsColour(CColor const& colour) : m_Colour(colour) {}
    // Paints one pixel at the corner of whatever clipping rectangle the target reports, so the
    // object need not know where GetOutputPixel puts its target.
    bool Render(CFrameInterface* target) const override
    {
        CRect clip;
        target->GetClippingRect(&clip);
        target->PSet(clip.left, clip.top, m_Colour);
        return true;
    }
    CColor m_Colour;
};
} // namespace

TEST(FrameBlit, ClipsBothRectanglesAroundTheHotSpots)
{
    CBlitRecorder target;
    target.Initialize(6, 6, 16);
    // The target now covers -4 to 2 in both directions. A destination from -8 to 2 loses four
    // columns and four rows, so the source starts at 4, and the rest is handed on counted from the
    // buffer's corner: -4 becomes 0.
    target.SetUpperLeftOffset(-4, -4);
    CFrame source;
    source.Initialize(10, 10, 16);
    CRect sourceRect = {0, 0, 10, 10};
    CRect destRect = {-8, -8, 2, 2};
    EXPECT_TRUE(target.Blit(&source, &sourceRect, &destRect, &BlitNormal));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0], "4,4,10,10 -> 0,0,6,6");

    target.calls.clear();
    CFrame centred;
    centred.Initialize(10, 10, 16);
    // The source's offset shifts the place it is drawn at: position 100 with offset -5 gives a
    // left edge of 95.
    centred.SetUpperLeftOffset(-5, -5);
    CBlitRecorder big;
    big.Initialize(200, 200, 16);
    big.Blit(&centred, 100, 100, &BlitNormal);
    ASSERT_EQ(big.calls.size(), 1u);
    EXPECT_EQ(big.calls[0], "0,0,10,10 -> 95,95,105,105");
}

TEST(FrameBlit, SourceRectanglePastTheSourceMovesTheDestination)
{
    CBlitRecorder target;
    target.Initialize(20, 20, 16);
    CFrame source;
    source.Initialize(4, 4, 16);
    // The source has only 4 x 4 pixels, so this rectangle loses 2 on the left, 1 at the top and 2
    // on the right. The destination is trimmed by the same amounts: left 10 + 2 = 12, top 10 + 1 =
    // 11, right 18 - 2 = 16.
    CRect sourceRect = {-2, -1, 6, 4};
    CRect destRect = {10, 10, 18, 15};
    EXPECT_TRUE(target.Blit(&source, &sourceRect, &destRect, &BlitNormal));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0], "0,0,4,4 -> 12,11,16,15");
}

TEST(FrameBlit, BlitFastRefusesRectanglesOutsideEitherFrame)
{
    CFrame source, target;
    source.Initialize(4, 4, 16);
    target.Initialize(4, 4, 16);
    CRect const inside = {0, 0, 4, 4};
    CRect const tooWide = {0, 0, 5, 4};
    CRect const negative = {-1, 0, 3, 4};
    // Lies inside both frames, so pairing it with the 4-wide source rectangle is refused for the
    // size alone: BlitFast does not scale.
    CRect const smaller = {0, 0, 3, 4};
    EXPECT_TRUE(target.BlitFast(&source, &inside, &inside, &BlitNormal));
    EXPECT_FALSE(target.BlitFast(&source, &tooWide, &tooWide, &BlitNormal));
    EXPECT_FALSE(target.BlitFast(&source, &negative, &smaller, &BlitNormal));
    EXPECT_FALSE(target.BlitFast(&source, &inside, &smaller, &BlitNormal));
    CFrame empty;
    EXPECT_FALSE(empty.Blit(&source, 0, 0, &BlitNormal));
}

TEST(FrameErase, WholeAndClippedRectangle)
{
    CFrame frame;
    frame.Initialize(4, 3, 24);
    frame.SetUpperLeftOffset(-1, -1);
    frame.Fill8(0xFF);
    // At offset (-1, -1) the frame spans x -1 to 3 and y -1 to 2, right and bottom excluded. The
    // rectangle is cut to {-1, 0, 1, 2}, which is the first two columns of the lower two rows in
    // the picture.
    CRect r = {-5, 0, 1, 9};
    frame.Erase(&r);
    EXPECT_EQ(Picture(frame), "####\n..##\n..##\n");
    frame.Erase();
    EXPECT_EQ(Picture(frame), "....\n....\n....\n");
}

TEST(FrameFill, EveryDepth)
{
    CColor const colour(255, 0, 0, 255);
    // Red keeps its top five bits at 16 bits, 31 << 11 = 0xF800. At 32 bits the colour's alpha of
    // 255 is stored in the top byte as well.
    struct
    {
        unsigned depth;
        unsigned expected;
    } const rows[] = {{16, 0xF800}, {24, 0xFF0000}, {32, 0xFFFF0000}};
    for (auto const& row : rows)
    {
        CFrame frame;
        frame.Initialize(5, 3, row.depth);
        frame.Fill(colour);
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 5; ++x)
                ASSERT_EQ(frame.PPoint(x, y), row.expected) << row.depth;
    }
    CFrame f8;
    f8.Initialize(3, 2, 8);
    CColor indexed;
    // An 8-bit frame stores the palette index itself, so the colour is set by index and not by its
    // channels.
    indexed.SetFromIndex(9);
    f8.Fill(indexed);
    EXPECT_EQ(f8.PPoint(2, 1), 9u);
}

TEST(FrameFillBox, SixteenBitAlpha)
{
    CFrame frame;
    frame.Initialize(4, 4, 16);
    frame.Fill(CColor(0, 0, 0, 255));
    CRect const box = {1, 1, 3, 3};
    // Alpha 254 still goes through the blend; only the next value, 255, is expected to store the
    // plain colour. The right and bottom edges of the box are excluded, so it covers pixels 1 and
    // 2 each way.
    frame.FillBox(&box, CColor(255, 255, 255, 254));
    EXPECT_EQ(frame.PPoint(1, 1), CGetPixelWithAlpha16To16::GetBlendPixel(0, 0xFFFF, 254));
    EXPECT_EQ(frame.PPoint(0, 0), 0u);
    frame.FillBox(&box, CColor(255, 255, 255, 255));
    EXPECT_EQ(frame.PPoint(2, 2), 0xFFFFu);
    // Alpha 0 must leave the white pixel alone. A black source makes the difference visible if
    // anything is written.
    frame.FillBox(&box, CColor(0, 0, 0, 0));
    EXPECT_EQ(frame.PPoint(2, 2), 0xFFFFu);
    // Every 565 destination, against the blend itself.
    CFrame all;
    // 256 x 256 gives 65536 pixels, one for each 16-bit value, so a pixel's index is also its
    // starting value. The flat index needs the rows to lie back to back.
    all.Initialize(256, 256, 16);
    uint16_t* p = reinterpret_cast<uint16_t*>(all.GetBuffer());
    for (unsigned i = 0; i < 65536; ++i)
        p[i] = static_cast<uint16_t>(i);
    for (unsigned alpha : {1u, 4u, 100u, 127u, 254u})
    {
        // Each alpha needs the untouched values again, because the previous FillBox has
        // overwritten them.
        for (unsigned i = 0; i < 65536; ++i)
            p[i] = static_cast<uint16_t>(i);
        CColor const translucent(200, 100, 50, alpha);
        all.FillBox(0, 0, 256, 256, translucent);
        for (unsigned i = 0; i < 65536; ++i)
            ASSERT_EQ(p[i], CGetPixelWithAlpha16To16::GetBlendPixel(static_cast<uint16_t>(i), translucent.Get16(),
                                                                    alpha))
                << i << " alpha " << alpha;
    }
}

TEST(FrameFillBox, ThirtyTwoBitAlpha)
{
    CFrame frame;
    frame.Initialize(2, 1, 32);
    // The bytes are blue, green, red, alpha in memory, and read as one little-endian number they
    // give 0x40302010. The second pixel lies outside the box and must keep this value through all
    // three fills.
    std::memcpy(frame.GetBuffer(), "\x10\x20\x30\x40\x10\x20\x30\x40", 8);
    CRect const box = {0, 0, 1, 1};
    // An alpha as low as 3 counts as nothing to draw, so even white leaves the pixel unchanged.
    frame.FillBox(&box, CColor(255, 255, 255, 3));
    EXPECT_EQ(frame.PPoint(0, 0), 0x40302010u);
    // For red, 0x30 * 128 >> 8 is 0x18, leaving 0x18. Green and blue halve likewise, so the result
    // is 0x40181008.
    frame.FillBox(&box, CColor(0, 0, 0, 128));
    // d + ((s - d) * a) >> 8, alpha byte kept.
    EXPECT_EQ(frame.PPoint(0, 0), 0x40000000u | ((0x30 - ((0x30 * 128) >> 8)) << 16) |
                                      ((0x20 - ((0x20 * 128) >> 8)) << 8) | (0x10 - ((0x10 * 128) >> 8)));
    // Near the top of the range the colour is stored outright and its alpha 252 replaces the old
    // alpha byte, unlike the blend before it.
    frame.FillBox(&box, CColor(1, 2, 3, 252));
    EXPECT_EQ(frame.PPoint(0, 0), 0xFC010203u);
    EXPECT_EQ(frame.PPoint(1, 0), 0x40302010u);
}

TEST(FrameFillBox, CornersInAnyOrder)
{
    CFrame a, b;
    a.Initialize(6, 6, 8);
    b.Initialize(6, 6, 8);
    CColor c;
    c.SetFromIndex(5);
    a.FillBox(1, 2, 4, 5, c);
    b.FillBox(4, 5, 1, 2, c);
    EXPECT_EQ(Picture(a), Picture(b));
    EXPECT_EQ(Picture(a), "......\n......\n.###..\n.###..\n.###..\n......\n");
}

TEST(FrameOutline, BoxAndDotBox)
{
    CFrame frame;
    frame.Initialize(6, 5, 16);
    // The corners are sorted to {1, 0, 5, 4} first. With right and bottom excluded, the outline
    // runs along columns 1 and 4 and rows 0 and 3.
    CRect const reversed = {5, 4, 1, 0};
    frame.Box(&reversed, CFrameInterface::WHITE);
    EXPECT_EQ(Picture(frame), ".####.\n.#..#.\n.#..#.\n.####.\n......\n");
    CFrame dotted;
    dotted.Initialize(6, 5, 16);
    CRect const box = {0, 0, 6, 5};
    dotted.DotBox(&box, CFrameInterface::WHITE);
    // Each side starts its own dots: the right side dots its own corners.
    EXPECT_EQ(Picture(dotted), "#.#.##\n......\n#....#\n......\n#.#.##\n");
    // The line type is static and shared by all frames, so DotBox must leave it at 0 or later
    // lines would come out dotted.
    EXPECT_EQ(CFrameInterface::s_LineRenderType, 0);
}

TEST(FrameLine, SolidDottedAndClipped)
{
    CFrame frame;
    frame.Initialize(6, 3, 16);
    // Both end points are drawn: five steps in x spread over three rows.
    frame.Line(0, 0, 4, 2, CFrameInterface::WHITE);
    EXPECT_EQ(Picture(frame), "#.....\n.##...\n...##.\n");

    CFrame dotted;
    dotted.Initialize(6, 1, 16);
    // Set back straight after the call, since the setting would otherwise carry over into the
    // lines below and into other tests.
    CFrameInterface::s_LineRenderType = 1;
    dotted.Line(0, 0, 4, 0, CFrameInterface::WHITE);
    CFrameInterface::s_LineRenderType = 0;
    EXPECT_EQ(Picture(dotted), "#.#.#.\n"); // pixels 1, 3 and 5 of the five

    CFrame outside;
    outside.Initialize(4, 4, 32);
    outside.Line(-10, -3, -2, 8, CFrameInterface::WHITE);
    EXPECT_EQ(Picture(outside), "....\n....\n....\n....\n");

    // 64 marker bytes stand on either side of the 50 bytes of 5 x 5 pixels at 16 bits. A line that
    // is clipped wrongly shows up as a changed marker. The vector is declared before the frame
    // that draws into it and so outlives it.
    std::vector<uint8_t> host(64 + 5 * 5 * 2 + 64, 0xCD);
    CFrame guarded;
    guarded.WrapBuffer(host.data() + 64, 5, 5, 5, 16);
    guarded.SetUpperLeftOffset(-5, -5);
    guarded.Line(-20, -9, 30, 12, CFrameInterface::WHITE);
    // Starts one pixel outside the frame, which spans -5 to -1. The clipped part must stay on the
    // diagonal, so (-3, -3) has to be set.
    guarded.Line(-6, -6, -1, -1, CFrameInterface::WHITE);
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ(host[i], 0xCD);
        EXPECT_EQ(host[host.size() - 1 - i], 0xCD);
    }
    EXPECT_EQ(guarded.PPoint(-3, -3), 0xFFFFu);
}

TEST(FrameTransBox, ByDepth)
{
    CPalette remap;
    remap.Allocate(PALETTE_REMAP_256);
    remap.GetTable()[3] = 7;
    CFrame f8;
    f8.Initialize(3, 1, 8);
    f8.GetBuffer()[0] = 3;
    f8.GetBuffer()[2] = 3;
    // The right edge is excluded: pixel 0 goes through the table from 3 to 7, while pixel 2 keeps
    // its 3.
    f8.TransBox(0, 0, 2, 1, &remap);
    EXPECT_EQ(f8.PPoint(0, 0), 7u);
    EXPECT_EQ(f8.PPoint(2, 0), 3u);
    f8.TransBox(2, 0, 0, 1, &remap); // inverted: nothing
    EXPECT_EQ(f8.PPoint(2, 0), 3u);

    CFrame f32;
    f32.Initialize(2, 2, 32);
    f32.Fill8(0x80);
    CPalette dark;
    // A fade table rather than an identity one, yet the 32-bit pixel is expected to keep its
    // value: TransBox does not alter this depth.
    dark.InitializeFadeLookup(CBlitType::GetGamePalette(), 64, 64, 64, 0, 256, 0, 256, nullptr);
    CRect const all = {0, 0, 2, 2};
    f32.TransBox(&all, &dark);
    EXPECT_EQ(f32.PPoint(1, 1), 0x80808080u);

    // 24 bits: every byte scaled by the factor the table gives mid-grey.
    CFrame f24;
    f24.Initialize(1, 1, 24);
    f24.Fill8(200);
    CPalette identity;
    identity.Allocate(PALETTE_REMAP_256);
    // The 2 x 2 box is larger than the 1 x 1 frame and has to be clipped. An identity table means
    // a factor of one, so 200 stays 0xC8.
    f24.TransBox(&all, &identity);
    EXPECT_EQ(f24.PPoint(0, 0), 0xC8C8C8u);
}

TEST(FrameTransBox, SixteenBitDarkensByTheTablesFactor)
{
    CFrame f16;
    f16.Initialize(1, 1, 16);
    // White has its three channels at their maximum, so any loss from scaling by a factor of one
    // would show as a value below 0xFFFF.
    f16.Fill(CFrameInterface::WHITE);
    CPalette identity;
    identity.Allocate(PALETTE_REMAP_256);
    CRect const all = {0, 0, 1, 1};
    // A table that changes nothing leaves the pixel as it was.
    f16.TransBox(&all, &identity);
    EXPECT_EQ(f16.PPoint(0, 0), 0xFFFFu);
}

TEST(RenderableObject, OutputPixel)
{
    CDrawsNothing nothing;
    CColor out;
    EXPECT_FALSE(nothing.GetOutputPixel(3, 4, &out));
    CColor probe;
    // An object that paints exactly this colour is reported as having drawn nothing, just like one
    // that paints no pixel at all.
    probe.SetFast(250, 0, 250, 0);
    CDrawsColour sameAsProbe(probe);
    EXPECT_FALSE(sameAsProbe.GetOutputPixel(3, 4, &out));
    CDrawsColour red(CColor(255, 0, 0, 255));
    // The position may be negative. The colour comes back as an ordinary 32-bit one with full
    // alpha.
    ASSERT_TRUE(red.GetOutputPixel(-7, 2, &out));
    EXPECT_EQ(out.Get32(), 0xFFFF0000u);
    EXPECT_FALSE(out.IsFast());
}
