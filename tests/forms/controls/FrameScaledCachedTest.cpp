// The one-entry cache of scaled pictures.
#include <gtest/gtest.h>

#include "forms/controls/CFrameScaledCached.h"
#include "graphics/frames/CColor.h"
#include "graphics/frames/CFrame.h"

namespace
{
CColor const kMark(255, 0, 0, 255);

bool Marked(CFrame* frame)
{
    CColor pixel;
    return frame->PPoint(0, 0, &pixel) && pixel.GetRed() == 255 && pixel.GetGreen() == 0;
}
} // namespace

TEST(FrameScaledCached, UsesThePictureOrOneCachedCopy)
{
    CFrame::SetDefaultGraphicBitDepth(32);
    CFrame picture;
    picture.Initialize(8, 6, 32);
    CFrame other;
    other.Initialize(8, 6, 32);
    CFrameScaledCached cache;

    EXPECT_EQ(nullptr, cache.GetScaledFrame(nullptr, 4, 3));
    // Already at the size: the picture itself, and the cache stays empty.
    EXPECT_EQ(&picture, cache.GetScaledFrame(&picture, 8, 6));

    CFrame* half = cache.GetScaledFrame(&picture, 4, 3);
    ASSERT_NE(nullptr, half);
    ASSERT_NE(&picture, half);
    EXPECT_EQ(4u, half->GetWidth());
    EXPECT_EQ(3u, half->GetHeight());
    // Marked, so that a copy made again would show as unmarked.
    half->PSet(0, 0, kMark);
    EXPECT_EQ(half, cache.GetScaledFrame(&picture, 4, 3));
    EXPECT_TRUE(Marked(cache.GetScaledFrame(&picture, 4, 3)));
    EXPECT_EQ(&picture, cache.GetScaledFrame(&picture, 8, 6));
    EXPECT_TRUE(Marked(cache.GetScaledFrame(&picture, 4, 3)));

    // Another size, then back: a new copy each time.
    CFrame* quarter = cache.GetScaledFrame(&picture, 2, 2);
    ASSERT_NE(nullptr, quarter);
    EXPECT_EQ(2u, quarter->GetWidth());
    quarter->PSet(0, 0, kMark);
    CFrame* again = cache.GetScaledFrame(&picture, 4, 3);
    EXPECT_EQ(4u, again->GetWidth());
    EXPECT_FALSE(Marked(again));

    // Another picture of the same size is not served from the cache.
    again->PSet(0, 0, kMark);
    CFrame* fromOther = cache.GetScaledFrame(&other, 4, 3);
    EXPECT_EQ(4u, fromOther->GetWidth());
    EXPECT_FALSE(Marked(fromOther));
}
