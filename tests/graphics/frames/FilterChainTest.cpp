// The frame filter chain: order, uniqueness of stored types, copying, the
// default chain, and the simple filters.

#include <gtest/gtest.h>

#include <vector>

#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/DepthConversion.h"

namespace
{
// Starts after the head, so the head's own type does not appear in the result.
std::vector<int> Types(CFrameFilter const& head)
{
    std::vector<int> types;
    for (CFrameFilter* f = head.GetNext(); f; f = f->GetNext())
        types.push_back(f->GetType());
    return types;
}

// Meant for 32-bit frames; at other depths the pixel index would not match the memory.
Pixel32* Pixels(CFrame& f)
{
    return reinterpret_cast<Pixel32*>(f.GetBuffer());
}

// The default depth is shared by the whole program. The destructor restores it however the test
// ends, but the guard must be declared before the depth is changed, since it saves the value on
// construction.
struct DepthGuard
{
    unsigned saved = CFrame::GetDefaultGraphicBitDepth();
    ~DepthGuard() { CFrame::SetDefaultGraphicBitDepth(saved); }
};
} // namespace

TEST(FilterChain, StoredTypesAreUniqueAndOrdered)
{
    CFrameFilter head(CFrameFilter::FILTER_HEAD);
    EXPECT_TRUE(head.Add(6));
    EXPECT_TRUE(head.Add(3));
    EXPECT_TRUE(head.Add(5));
    EXPECT_EQ((std::vector<int>{3, 5, 6}), Types(head));

    EXPECT_TRUE(head.Add(7));
    EXPECT_FALSE(head.Add(8)) << "stored as 7, which is present";
    EXPECT_TRUE(head.Add(11));
    // Type 11 was stored as 10, so 10 counts as present. The filter found under 10 is still the
    // one added as 11, with dithering on.
    EXPECT_FALSE(head.Add(10));
    EXPECT_TRUE(head.CheckForFilter(10));
    EXPECT_TRUE(static_cast<CFilterChangeBitDepth*>(head.GetpFilter(10))->GetDither());
    EXPECT_FALSE(head.Add(0));
    EXPECT_FALSE(head.Add(1));
    EXPECT_FALSE(head.Add(12));
    EXPECT_EQ((std::vector<int>{3, 5, 6, 7, 10}), Types(head));

    EXPECT_TRUE(head.Remove(5));
    // Removing a type that is no longer there reports false and leaves the chain as it was.
    EXPECT_FALSE(head.Remove(5));
    EXPECT_EQ((std::vector<int>{3, 6, 7, 10}), Types(head));
    head.RemoveAll();
    EXPECT_TRUE(Types(head).empty());
}

TEST(FilterChain, DefaultChainAndCopies)
{
    DepthGuard guard;
    CFrame::SetDefaultGraphicBitDepth(16);
    CFrameFilter* chain = CFrame::GetDefaultFilter();
    EXPECT_EQ((std::vector<int>{3, 5, 6, 7, 10}), Types(*chain));
    EXPECT_EQ(16u, chain->GetPostFilterDepth());
    EXPECT_TRUE(chain->GetDitherSetting());
    EXPECT_EQ(CFilterRLEColor0::ALPHA_8_BIT,
              static_cast<CFilterRLEColor0*>(chain->GetpFilter(7))->GetAlphaType());

    CFrameFilter copy(CFrameFilter::FILTER_HEAD);
    chain->Copy(&copy);
    EXPECT_EQ(Types(*chain), Types(copy));
    // Copying onto a chain that is already filled must replace its links, not add to them or fail
    // on the types present.
    chain->Copy(&copy);
    EXPECT_EQ(Types(*chain), Types(copy));
    // The copy's links read their own chain's settings.
    EXPECT_EQ(16u, copy.GetpFilter(7)->GetPostFilterDepth());

    CFrame::SetDefaultGraphicBitDepth(8);
    // Fetched again because the default chain follows the default depth: at 8 bits it has no
    // dithering and uses the five-level alpha.
    chain = CFrame::GetDefaultFilter();
    EXPECT_FALSE(chain->GetDitherSetting());
    EXPECT_EQ(CFilterRLEColor0::ALPHA_5_LEVEL,
              static_cast<CFilterRLEColor0*>(chain->GetpFilter(7))->GetAlphaType());
}

TEST(FilterChain, EveryLinkRunsAfterAFailure)
{
    DepthGuard guard;
    CFrame::SetDefaultGraphicBitDepth(16);
    CFrame f;
    f.Initialize(4, 2, 16);
    // Index 5 in a frame 4 wide is column 1 of row 1, the one pixel set to a non-zero value.
    reinterpret_cast<uint16_t*>(f.GetBuffer())[5] = 0x1234;
    // Dead alpha and black blending refuse 16-bit frames; cropping and the
    // encoder still run.
    EXPECT_FALSE(CFrame::GetDefaultFilter()->Filter(&f));
    EXPECT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, f.GetFlags());
}

TEST(FilterChain, LinksRunInStoredTypeOrder)
{
    // Crop then centre: the hot spot goes to the middle of the cropped frame.
    CFrameFilter head(CFrameFilter::FILTER_HEAD);
    // Type 2 runs on the full 20 x 20 frame and sets the offset to -10, -10. Cropping then cuts 3
    // columns and 2 rows and adds them, giving -7, -8. The other order would give -3, -2, the
    // centre of a 7 x 5 frame.
    head.Add(2);
    head.Add(5);
    CFrame f;
    f.Initialize(20, 20, 32);
    for (int y = 2; y < 7; ++y)
        for (int x = 3; x < 10; ++x)
            Pixels(f)[y * 20 + x].a = 255;
    EXPECT_TRUE(head.Filter(&f));
    EXPECT_EQ(7u, f.GetWidth());
    EXPECT_EQ(5u, f.GetHeight());
    // The hot-spot filter runs first (stored type 2) on the 20 x 20 frame.
    EXPECT_EQ(3 - 10, f.GetUpperLeftOffsetX());
    EXPECT_EQ(2 - 10, f.GetUpperLeftOffsetY());
}

TEST(SimpleFilters, CentreHotSpot)
{
    CFrame f;
    f.Initialize(7, 5, 16);
    CFilterCenterHotSpot filter;
    CRect area{0, 0, 7, 5};
    EXPECT_TRUE(filter.ProcessFrame(&f, &area));
    // Half of an odd size is cut down: 7 / 2 = 3 and 5 / 2 = 2.
    EXPECT_EQ(-3, f.GetUpperLeftOffsetX());
    EXPECT_EQ(-2, f.GetUpperLeftOffsetY());
}

TEST(SimpleFilters, DeadAlphaAndZeroAlphaOnBlack)
{
    CFrame f;
    f.Initialize(4, 1, 32);
    // The fields are blue, green, red, alpha. Alpha 4 is the highest value cleared here and 5 the
    // lowest kept; the colour bytes stay.
    Pixels(f)[0] = Pixel32{50, 60, 70, 4};
    Pixels(f)[1] = Pixel32{50, 60, 70, 5};
    // With all three channels at 14 the whole pixel becomes zero, alpha included. A single channel
    // at 15 is enough to keep the next one.
    Pixels(f)[2] = Pixel32{14, 14, 14, 200};
    Pixels(f)[3] = Pixel32{14, 15, 14, 200};
    EXPECT_TRUE(CFilterRemoveDeadAlpha().ProcessFrame(&f, nullptr));
    EXPECT_EQ(0, Pixels(f)[0].a);
    EXPECT_EQ(50, Pixels(f)[0].b);
    EXPECT_EQ(5, Pixels(f)[1].a);
    EXPECT_TRUE(CFilterZeroAlphaOnBlack().ProcessFrame(&f, nullptr));
    EXPECT_EQ(0u, reinterpret_cast<uint32_t*>(f.GetBuffer())[2]);
    EXPECT_EQ(200, Pixels(f)[3].a);

    CFrame g;
    g.Initialize(1, 1, 16);
    EXPECT_FALSE(CFilterRemoveDeadAlpha().ProcessFrame(&g, nullptr));
    EXPECT_FALSE(CFilterZeroAlphaOnBlack().ProcessFrame(&g, nullptr));
    EXPECT_FALSE(CFilterRemoveBlackBlending().ProcessFrame(&g, nullptr));
}

TEST(SimpleFilters, RemoveBlackBlending)
{
    CFrame f;
    f.Initialize(4, 1, 32);
    Pixels(f)[0] = Pixel32{50, 100, 60, 128};
    Pixels(f)[1] = Pixel32{10, 10, 200, 100};
    Pixels(f)[2] = Pixel32{50, 100, 60, 255};
    Pixels(f)[3] = Pixel32{50, 100, 60, 0};
    EXPECT_TRUE(CFilterRemoveBlackBlending().ProcessFrame(&f, nullptr));
    Pixel32 const p0 = Pixels(f)[0], p1 = Pixels(f)[1], p2 = Pixels(f)[2], p3 = Pixels(f)[3];
    // Each channel is divided by alpha / 255 and rounded: 50 * 255 / 128 = 99.6 gives 100, and 60
    // * 255 / 128 = 119.5 gives 120. In the next pixel red exceeds alpha, so red is the divisor:
    // 10 * 255 / 200 = 12.75 gives 13.
    EXPECT_EQ((std::vector<int>{100, 199, 120, 128}), (std::vector<int>{p0.b, p0.g, p0.r, p0.a}));
    // m = 200 (the red byte), f = 200 / 255.
    EXPECT_EQ((std::vector<int>{13, 13, 255, 100}), (std::vector<int>{p1.b, p1.g, p1.r, p1.a}));
    EXPECT_EQ((std::vector<int>{50, 100, 60, 255}), (std::vector<int>{p2.b, p2.g, p2.r, p2.a}));
    EXPECT_EQ((std::vector<int>{50, 100, 60, 0}), (std::vector<int>{p3.b, p3.g, p3.r, p3.a}));
}

TEST(SimpleFilters, CropKeepsPixelsInPlace)
{
    CFrame f;
    f.Initialize(12, 10, 32);
    f.SetUpperLeftOffset(-10, -10);
    Pixels(f)[2 * 12 + 3].a = 200; // visible span {3, 2, 8, 6}
    // Alpha 4 is enough to count as visible, while the 3 in the faint frame below is not.
    Pixels(f)[5 * 12 + 7] = Pixel32{1, 2, 3, 4};
    EXPECT_TRUE(CFilterCropColor0().ProcessFrame(&f, nullptr));
    EXPECT_EQ(5u, f.GetWidth());
    EXPECT_EQ(4u, f.GetHeight());
    // The cut columns and rows are added to the offset, -10 + 3 and -10 + 2, so the picture stays
    // where it was on screen.
    EXPECT_EQ(-7, f.GetUpperLeftOffsetX());
    EXPECT_EQ(-8, f.GetUpperLeftOffsetY());
    EXPECT_EQ(200, Pixels(f)[0].a);
    // The pixel from (7, 5) is now at (4, 3) in rows of 5.
    EXPECT_EQ(3, Pixels(f)[3 * 5 + 4].r);

    CFrame faint;
    faint.Initialize(3, 3, 32);
    Pixels(faint)[4].a = 3;
    // A frame with nothing visible is a success, not a failure, but it ends up without a buffer,
    // so callers must expect null.
    EXPECT_TRUE(CFilterCropColor0().ProcessFrame(&faint, nullptr));
    EXPECT_EQ(nullptr, faint.GetBuffer());
    EXPECT_EQ(0u, faint.GetWidth());
}
