// Scaled copies of frames, their cache on the frame, and the scaled proxy.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/frames/CFrame.h"
#include "graphics/frames/CScaledProxyFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitXParams.h"

namespace
{
// Sets the default depth of built images for one test.
struct CDefaultDepth
{
    // Depth in force before the test. The destructor puts it back even when a failed ASSERT leaves
    // the test body early, so no later test inherits this one's depth.
    unsigned saved;
    // The old depth is read in the initialiser, before the body sets the new one; the other way
    // round the new depth would be saved.
    explicit CDefaultDepth(unsigned depth) : saved(CFrame::GetDefaultGraphicBitDepth())
    {
        CFrame::SetDefaultGraphicBitDepth(depth);
    }
    ~CDefaultDepth() { CFrame::SetDefaultGraphicBitDepth(saved); }
};

// Fills a frame already initialised at 16 bits with 5-6-5 pixels that vary along both axes, so a
// shifted row or column changes the bytes. Pixel (1, 0) gets 7 in the low field, 1 in the middle
// and 1 in the top: 7 + 32 + 2048 = 0x0827.
void Pattern16(CFrame& f)
{
    for (unsigned y = 0; y < f.GetHeight(); ++y)
        for (unsigned x = 0; x < f.GetWidth(); ++x)
        {
            uint16_t v = uint16_t(((x * 7) & 31) | (((y * 13 + x) & 63) << 5) | (((x + y * 3) & 31) << 11));
            // Scan width counts pixels, hence the factor 2 for bytes.
            std::memcpy(f.GetBuffer() + (size_t(y) * f.GetScanWidth() + x) * 2, &v, 2);
        }
}
} // namespace

TEST(ScaledCopy, OwnSizeOf16BitFrameIsPixelIdentical)
{
    CDefaultDepth depth(16);
    CFrame source;
    source.Initialize(13, 9, 16);
    Pattern16(source);
    CFrame* copy = MakeScaledCopyOfFrame(&source, 13, 9);
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(16u, copy->GetBitDepth());
    ASSERT_EQ(13u, copy->GetWidth());
    ASSERT_EQ(9u, copy->GetHeight());
    // Rows are compared one at a time because the two frames may have different scan widths. Just
    // the 26 bytes of visible pixels count, not any padding after them.
    for (unsigned y = 0; y < 9; ++y)
        EXPECT_EQ(0, std::memcmp(copy->GetBuffer() + size_t(y) * copy->GetScanWidth() * 2,
                                 source.GetBuffer() + size_t(y) * source.GetScanWidth() * 2, 13 * 2))
            << "row " << y;
    // The caller owns what MakeScaledCopyOfFrame returns.
    delete copy;
}

// The factor is 1.5 on both axes: -50 becomes -75 exactly, while -25 lands between two integers
// and shows the rounding. Rounding down would give -38.
TEST(ScaledCopy, OffsetScalesWithThePicture)
{
    CDefaultDepth depth(32);
    CFrame source;
    source.Initialize(100, 50, 32);
    source.SetUpperLeftOffset(-50, -25);
    CFrame* copy = MakeScaledCopyOfFrame(&source, 150, 75);
    EXPECT_EQ(-75, copy->GetUpperLeftOffsetX());
    EXPECT_EQ(-37, copy->GetUpperLeftOffsetY()); // -37.5 truncated toward zero
    delete copy;
}

TEST(ScaledCopy, FilteringSwitchIsRestoredAndDoubleSizeKeepsColour)
{
    CDefaultDepth depth(32);
    CFrame source;
    source.Initialize(4, 4, 32);
    CColor red;
    red.SetFast(255, 0, 0, 255);
    source.Fill(red);
    // Starts from false, so a copy that turned filtering on and left it on would fail the check
    // after the call.
    g_RenderWithFiltering = false;
    CFrame* copy = MakeScaledCopyOfFrame(&source, 8, 8);
    EXPECT_FALSE(g_RenderWithFiltering);
    // Inside, the picture stays opaque red; its corners are antialiased
    // against transparency but keep their colour.
    CColor c;
    // Asserted, because without a successful read the checks below would look at a colour that was
    // never filled in.
    ASSERT_TRUE(copy->PPoint(4, 4, &c));
    EXPECT_EQ(255u, c.GetRed());
    EXPECT_EQ(255u, c.GetAlpha());
    ASSERT_TRUE(copy->PPoint(0, 0, &c));
    // Mixing the colour itself with transparent black would pull red below 255; just alpha may
    // fall at the edge.
    EXPECT_EQ(255u, c.GetRed());
    EXPECT_EQ(0u, c.GetGreen());
    EXPECT_GT(c.GetAlpha(), 0u);
    delete copy;
}

TEST(ScaledCopy, EmptySourceGivesZeroedFrameOfTheSize)
{
    CDefaultDepth depth(16);
    // Left uninitialised on purpose: the copy must take its size from the arguments and its depth
    // from the default, as there are no source pixels.
    CFrame empty;
    CFrame* copy = MakeScaledCopyOfFrame(&empty, 7, 5);
    EXPECT_EQ(7u, copy->GetWidth());
    EXPECT_EQ(5u, copy->GetHeight());
    EXPECT_EQ(16u, copy->GetBitDepth());
    EXPECT_FALSE(copy->HasBitsSet());
    delete copy;
}

// A repeated size must answer the same pointer, and another size must give a frame of that size.
// The copies are not deleted here, unlike those of MakeScaledCopyOfFrame, since the source frame
// keeps them.
TEST(ScaledCopy, CacheKeepsOneSize)
{
    CDefaultDepth depth(32);
    CFrame source;
    source.Initialize(10, 10, 32);
    EXPECT_EQ(nullptr, GetFrameScaledCopy(nullptr, 5, 5));
    CFrame* a = GetFrameScaledCopy(&source, 20, 20);
    EXPECT_EQ(a, GetFrameScaledCopy(&source, 20, 20));
    CFrame* b = GetFrameScaledCopy(&source, 5, 5);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(5u, b->GetWidth());
    // Checked by width and not against the first pointer, which may no longer be valid once
    // another size has been asked for.
    CFrame* again = GetFrameScaledCopy(&source, 20, 20);
    EXPECT_EQ(20u, again->GetWidth());
    EXPECT_EQ(again, GetFrameScaledCopy(&source, 20, 20));
}

// The left top corner is scaled and truncated toward zero, then the scaled, truncated extent is
// added to it. In the third case the right edge is 4 + 4 = 8, where scaling 6 directly would give
// 9. In the last, left -1.5 becomes -1 and the width 4 * 0.5 = 2 puts the right edge at 1.
TEST(ScaledProxy, RectanglesScaleCornerAndExtentSeparately)
{
    struct Case
    {
        CRect in;
        float sx, sy;
        CRect out;
    } const cases[] = {
        {{1, 2, 5, 7}, 1.0f, 1.0f, {1, 2, 5, 7}},
        {{5, 1, 2, 7}, 1.0f, 1.0f, {5, 1, 5, 7}}, // inverted: zero width
        {{3, 3, 6, 6}, 1.5f, 1.5f, {4, 4, 8, 8}}, // 4.5 -> 4, extent 4.5 -> 4
        {{-3, -1, 1, 1}, 0.5f, 2.0f, {-1, -2, 1, 2}},
    };
    for (Case const& c : cases)
    {
        CRect r = CScaledProxyFrame::ScaleRect(c.in, c.sx, c.sy);
        EXPECT_TRUE(r.left == c.out.left && r.top == c.out.top && r.right == c.out.right && r.bottom == c.out.bottom)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(ScaledProxy, ForwardsScaledCallsAndBlitsScaledCopies)
{
    CDefaultDepth depth(32);
    CFrame target;
    target.Initialize(40, 40, 32);
    CScaledProxyFrame proxy;
    proxy.SetTarget(&target);
    CColor white;
    white.SetFast(255, 255, 255, 255);

    // No scale has been set yet, so the proxy must pass coordinates through unchanged.
    proxy.PSet(3, 4, white);
    EXPECT_TRUE(target.Touching(3, 4));
    proxy.SetScale(2.0f, 3.0f);
    proxy.PSet(5, 5, white);
    EXPECT_TRUE(target.Touching(10, 15));
    EXPECT_TRUE(proxy.Touching(5, 5));

    // The clip goes the opposite way to drawing: the target's 40 by 40 is divided by the scale to
    // give proxy coordinates.
    CRect clip;
    proxy.GetClippingRect(&clip);
    EXPECT_EQ(20, clip.right);
    EXPECT_EQ(13, clip.bottom); // 40 / 3 truncated

    // Clears the pixels set above, so the rectangle measured later comes from the blit alone.
    target.Erase();
    CFrame source;
    source.Initialize(4, 2, 32);
    CColor blue;
    blue.SetFast(0, 0, 255, 255);
    source.Fill(blue);
    CRect sourceRect{0, 0, 4, 2}, destRect{1, 1, 5, 3};
    ASSERT_TRUE(proxy.Blit(&source, &sourceRect, &destRect, &BlitNormal));
    EXPECT_EQ(1, destRect.left); // the caller's rectangles are unchanged
    // With scales 2 and 3 the corner (1, 1) goes to (2, 3), and the 4 by 2 extent becomes 8 by 6,
    // which ends at (10, 9).
    CRect drawn;
    target.GetNot0Rect(&drawn);
    EXPECT_EQ(2, drawn.left);
    EXPECT_EQ(3, drawn.top);
    EXPECT_EQ(10, drawn.right);
    EXPECT_EQ(9, drawn.bottom);
    CColor c;
    ASSERT_TRUE(target.PPoint(5, 5, &c));
    EXPECT_EQ(255u, c.GetBlue());
}
