// The batched proxy: recording gives comparable bytes, playback draws the
// calls in order with the recorded blit state and colours.
#include <gtest/gtest.h>

#include <cstring>

#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CBatchedProxyFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"

namespace
{
CColor Colour(unsigned r, unsigned g, unsigned b, unsigned a)
{
    CColor c;
    c.SetFast(r, g, b, a);
    return c;
}

void Record(CBatchedProxyFrame& proxy, CFrame const& source)
{
    proxy.DeleteBatch();
    CRect erase{0, 0, 2, 2};
    proxy.Erase(&erase);
    CRect sourceRect{0, 0, 4, 4}, destRect{5, 5, 9, 9};
    proxy.Blit(&source, &sourceRect, &destRect, &BlitNormal);
    proxy.PSet(1, 1, Colour(10, 20, 30, 77));
    proxy.Line(0, 12, 10, 12, Colour(255, 0, 0, 255));
    CRect box{12, 0, 14, 2};
    proxy.FillBox(&box, Colour(0, 255, 0, 255));
    proxy.TerminateBatch();
}

bool SameBytes(CMemFileBuf const& a, CMemFileBuf const& b)
{
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetBlock(), b.GetBlock(), a.GetLength()) == 0;
}
} // namespace

TEST(BatchedProxy, EqualCallsGiveEqualBytesAndOpacityCounts)
{
    CFrame source;
    source.Initialize(4, 4, 32);
    CBatchedProxyFrame a, b;
    Record(a, source);
    Record(b, source);
    EXPECT_TRUE(SameBytes(*a.GetBatch(), *b.GetBatch()));
    {
        CBlitOpacityScope half(&BlitNormal, 0.5f);
        Record(b, source);
    }
    EXPECT_FALSE(SameBytes(*a.GetBatch(), *b.GetBatch()));
}

TEST(BatchedProxy, ABlitFromAFrameChangedInPlaceIsNoLongerTheSameCall)
{
    // The same frame, rectangles and blit type, but the frame's pixels
    // changed in between (a skin paints a shared corner frame before each
    // of its blits): the records differ. Recording it again unchanged gives
    // the same bytes again.
    CFrame source;
    source.Initialize(4, 4, 32);
    CBatchedProxyFrame a, b, c;
    Record(a, source);
    CRect pixel{1, 1, 2, 2};
    source.FillBox(&pixel, Colour(200, 100, 50, 255));
    Record(b, source);
    Record(c, source);
    EXPECT_FALSE(SameBytes(*a.GetBatch(), *b.GetBatch()));
    EXPECT_TRUE(SameBytes(*b.GetBatch(), *c.GetBatch()));
    // A change through the frame's buffer counts once the writer says so.
    source.GetBuffer()[0] ^= 0xFF;
    source.NoteContentChanged();
    Record(c, source);
    EXPECT_FALSE(SameBytes(*b.GetBatch(), *c.GetBatch()));
}

TEST(BatchedProxy, PlaybackDrawsInOrderWithRecordedStateAndColours)
{
    CFrame source, target;
    source.Initialize(4, 4, 32);
    source.Fill(Colour(0, 0, 200, 255));
    target.Initialize(16, 16, 32);
    CBatchedProxyFrame proxy;
    proxy.SetTarget(&target);
    Record(proxy, source);
    // Nothing reaches the target while recording.
    EXPECT_FALSE(target.HasBitsSet());
    // Unrecorded calls reach the target at once.
    target.PSet(15, 15, Colour(1, 1, 1, 255));
    proxy.Fill(Colour(9, 9, 9, 255));
    CColor c;
    ASSERT_TRUE(target.PPoint(15, 15, &c));
    EXPECT_EQ(9u, c.GetRed());

    BlitNormal.SetOpacity(1.0f);
    {
        // Played back while the shared blit type has another opacity: the
        // recorded one draws, and the other one is back afterwards.
        CBlitOpacityScope other(&BlitNormal, 0.25f);
        proxy.PlayBackBatch();
        EXPECT_FLOAT_EQ(0.25f, BlitNormal.GetOpacity());
    }
    ASSERT_TRUE(target.PPoint(6, 6, &c));
    EXPECT_EQ(200u, c.GetBlue());
    EXPECT_EQ(255u, c.GetAlpha());
    ASSERT_TRUE(target.PPoint(0, 0, &c));
    EXPECT_EQ(0u, c.GetRed()); // erased
    // The recorded alpha is kept.
    ASSERT_TRUE(target.PPoint(1, 1, &c));
    EXPECT_EQ(10u, c.GetRed());
    EXPECT_EQ(77u, c.GetAlpha());
    ASSERT_TRUE(target.PPoint(5, 12, &c));
    EXPECT_EQ(255u, c.GetRed());
    ASSERT_TRUE(target.PPoint(13, 1, &c));
    EXPECT_EQ(255u, c.GetGreen());
}

TEST(BatchedProxy, EmptyAndUnterminatedBatches)
{
    CFrame target;
    target.Initialize(8, 8, 32);
    CBatchedProxyFrame proxy;
    proxy.SetTarget(&target);
    proxy.DeleteBatch();
    proxy.TerminateBatch();
    proxy.PlayBackBatch();
    EXPECT_FALSE(target.HasBitsSet());
    // Without the end record the playback stops at the end of the batch.
    proxy.DeleteBatch();
    proxy.PSet(2, 2, Colour(255, 255, 255, 255));
    proxy.PlayBackBatch();
    EXPECT_TRUE(target.Touching(2, 2));
}
