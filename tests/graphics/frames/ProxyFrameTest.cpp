// Proxy frames against a recording target: what reaches the target, in which
// coordinates, and what is clipped away before it.
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string RectText(CRect const& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A frame that notes every drawing call it receives, with its arguments.
class CRecordingFrame : public CFrame
{
public:
    using CFrame::Blit;
    using CFrame::Erase;
    using CFrame::FillBox;
    using CFrame::TransBox;

    // The depth is fixed at 32 because the tests look at calls and coordinates rather than pixels.
    // The offset defaults to zero, so proxy and target coordinates differ only where a test asks
    // for it.
    CRecordingFrame(unsigned width, unsigned height, int offsetX = 0, int offsetY = 0)
    {
        Initialize(width, height, 32);
        SetUpperLeftOffset(offsetX, offsetY);
    }

    // Draws nothing and returns true, so a false from a proxy's Blit means that it was clipped
    // away before it got here. The using declarations above keep the base's other overloads
    // visible, which these overrides would otherwise hide.
    bool Blit(CFrameInterface const*, CRect* sourceRect, CRect* destRect, CBlitType const*) override
    {
        calls.push_back("Blit " + RectText(*sourceRect) + " -> " + RectText(*destRect));
        return true;
    }
    void Erase() override { calls.push_back("Erase"); }
    void Erase(CRect* r) override { calls.push_back("Erase " + RectText(*r)); }
    void Fill(CColor const&) override { calls.push_back("Fill"); }
    void FillBox(CRect const* r, CColor const&) override { calls.push_back("FillBox " + RectText(*r)); }
    void TransBox(CRect const* r, CPalette*) override { calls.push_back("TransBox " + RectText(*r)); }
    void Line(long x1, long y1, long x2, long y2, CColor const&) override
    {
        calls.push_back("Line " + std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
                        std::to_string(y2));
    }
    // The coordinates are cut to whole numbers for the text, so a test can tell lines apart only
    // by their integer parts.
    void LineFloat(float x1, float y1, float x2, float y2, CColor const&) override
    {
        calls.push_back("LineFloat " + std::to_string(int(x1)) + "," + std::to_string(int(y1)) + "-" +
                        std::to_string(int(x2)) + "," + std::to_string(int(y2)));
    }
    void PSet(long x, long y, CColor const&) override
    {
        calls.push_back("PSet " + std::to_string(x) + "," + std::to_string(y));
    }
    // Answers 7 so that a proxy's own answer of 0 for a clipped point can be told from one that
    // came from the target. Touching returns true for the same reason.
    unsigned PPoint(long x, long y) const override
    {
        calls.push_back("PPoint " + std::to_string(x) + "," + std::to_string(y));
        return 7;
    }
    bool Touching(long x, long y) const override
    {
        calls.push_back("Touching " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    // Position and clip are noted during the call because a proxy changes them on the object only
    // for its duration; afterwards the old values are back.
    bool Render(CRenderableObject const& object) override
    {
        calls.push_back("Render at " + std::to_string(int(object.m_X)) + "," + std::to_string(int(object.m_Y)) +
                        (object.m_Clip ? " clip " + RectText(object.m_ClipRect) : " no clip"));
        return true;
    }

    // Mutable because PPoint and Touching are const and still have to record themselves.
    mutable std::vector<std::string> calls;
};

// Its Render is never reached through the recording frame, which only reads the object's position
// and clip fields.
class CTestRenderable : public CRenderableObject
{
public:
    bool Render(CFrameInterface*) const override { return true; }
    CClassInfo* GetClassInfo() const override { return CRenderableObject::SGetClassInfo(); }
};

using Calls = std::vector<std::string>;
// No recorded text contains the colour, so its value has no influence on the expectations.
CColor const kRed(255, 0, 0, 255);
} // namespace

TEST(ProxyFrame, PlainProxyForwardsEveryDrawingCallUnchangedAndAnswersPaletteQueriesWithDefaults)
{
    CRecordingFrame target(50, 40);
    // Gives the target a palette of its own, so the proxy's answer of having none is plainly the
    // proxy's and not passed on.
    target.AllocatePalette();
    CProxyFrame proxy;
    proxy.SetTarget(&target);
    CRect source = {0, 0, 5, 5};
    CRect dest = {-3, -3, 2, 2};
    proxy.Blit(&target, &source, &dest, nullptr);
    // Lies outside the 50 x 40 target and is still forwarded: a plain proxy leaves clipping to its
    // target.
    proxy.PSet(60, 70, kRed);
    proxy.Line(1, 2, 3, 4, kRed);
    EXPECT_EQ(target.calls, (Calls{"Blit 0,0,5,5 -> -3,-3,2,2", "PSet 60,70", "Line 1,2-3,4"}));
    EXPECT_EQ(proxy.GetWidth(), 50u);
    EXPECT_EQ(proxy.GetFinalTarget(), &target);
    EXPECT_TRUE(target.GetPaletteIfAllocated() != nullptr);
    EXPECT_FALSE(proxy.HasPalette());
    EXPECT_EQ(proxy.GetPaletteIfAllocated(), nullptr);
    // The proxy counts the target's memory as its own, plus one pointer.
    EXPECT_EQ(proxy.GetMemorySize(), target.GetMemorySize() + sizeof(void*));

    // A chain of proxies ends at the surface that receives the pixels.
    CProxyFrame outer;
    outer.SetTarget(&proxy);
    EXPECT_EQ(outer.GetFinalTarget(), &target);
}

TEST(ProxyFrame, ClippedProxyDrawsOnlyInsideItsRectangle)
{
    CRecordingFrame target(100, 100);
    CClippedProxyFrame proxy;
    proxy.SetTarget(&target);
    // The rectangle is 10 wide and 20 high with right and bottom excluded, so (19, 29) is the last
    // pixel inside and (20, 15) is already out.
    CRect clip = {10, 10, 20, 30};
    proxy.SetClippingRect(&clip);

    proxy.PSet(10, 10, kRed); // left and top edges are inside
    proxy.PSet(20, 15, kRed); // right edge is outside
    proxy.PSet(15, 30, kRed); // bottom edge is outside
    // A clipped point is answered by the proxy itself, with 0 here and false for Touching, and
    // leaves no entry in the target's calls.
    EXPECT_EQ(proxy.PPoint(9, 15), 0u);
    EXPECT_FALSE(proxy.Touching(15, 30));
    EXPECT_EQ(proxy.PPoint(19, 29), 7u);

    CRect box = {0, 0, 15, 15};
    proxy.FillBox(&box, kRed);
    EXPECT_EQ(RectText(box), "0,0,15,15") << "FillBox never changes the caller's rectangle";
    CRect erase = {0, 0, 15, 15};
    proxy.Erase(&erase);
    EXPECT_EQ(RectText(erase), "10,10,15,15") << "Erase trims the caller's rectangle";
    CRect source = {0, 0, 20, 20};
    // The clip cuts 5 columns on the left, 5 rows at the top and 5 columns on the right. The
    // source is cut alike, from {0, 0, 20, 20} to {5, 5, 15, 20}, so the pixels keep their places.
    CRect dest = {5, 5, 25, 25};
    EXPECT_TRUE(proxy.Blit(&target, &source, &dest, nullptr));
    CRect outside = {50, 50, 60, 60};
    CRect outsideSource = {0, 0, 10, 10};
    // With nothing left after clipping, Blit returns false and the target is not called.
    EXPECT_FALSE(proxy.Blit(&target, &outsideSource, &outside, nullptr));
    proxy.Line(0, 0, 5, 50, kRed); // misses the clip entirely
    // Line ends are drawn, unlike a rectangle's right edge, so the clipped line stops at 19 and
    // not at 20.
    proxy.Line(0, 15, 50, 15, kRed);

    EXPECT_EQ(target.calls, (Calls{"PSet 10,10", "PPoint 19,29", "FillBox 10,10,15,15", "Erase 10,10,15,15",
                                   "Blit 5,5,15,20 -> 10,10,20,25", "Line 10,15-19,15"}));
    EXPECT_EQ(proxy.GetWidth(), 10u);
    EXPECT_EQ(proxy.GetHeight(), 20u);

    // Erase() and Fill act on the whole target.
    target.calls.clear();
    proxy.Erase();
    proxy.Fill(kRed);
    EXPECT_EQ(target.calls, (Calls{"Erase", "Fill"}));
}

TEST(ProxyFrame, ClippedProxyClippingRectIsEmptyWhenItMissesTheTarget)
{
    CRecordingFrame target(100, 100);
    CClippedProxyFrame proxy;
    proxy.SetTarget(&target);
    CRect out;
    proxy.GetClippingRect(&out);
    EXPECT_EQ(RectText(out), "0,0,100,100") << "SetTarget takes the target's rectangle";
    // The clip is cut to the target when it is read back: -10 becomes 0 and 150 becomes 100.
    CRect partly = {90, -10, 150, 50};
    proxy.SetClippingRect(&partly);
    proxy.GetClippingRect(&out);
    EXPECT_EQ(RectText(out), "90,0,100,50");
    CRect beyond = {200, 10, 300, 20};
    proxy.SetClippingRect(&beyond);
    proxy.GetClippingRect(&out);
    // Only emptiness is checked, not where the empty rectangle lies.
    EXPECT_EQ(out.right, out.left);
    EXPECT_EQ(out.bottom, out.top);
}

TEST(ProxyFrame, ClippedProxyLendsItsRectangleToARenderableAndPutsTheOldOneBack)
{
    CRecordingFrame target(100, 100);
    CClippedProxyFrame proxy;
    proxy.SetTarget(&target);
    // Has no pixel in common with the object's own rectangle {7, 8, 9, 10}. The target sees
    // exactly {1, 2, 3, 4}, so the proxy's clip replaces the object's and is not intersected with
    // it.
    CRect clip = {1, 2, 3, 4};
    proxy.SetClippingRect(&clip);
    CTestRenderable object;
    object.m_X = 5;
    object.m_Y = 6;
    object.m_Clip = true;
    object.m_ClipRect = CRect{7, 8, 9, 10};
    proxy.Render(object);
    EXPECT_EQ(target.calls, (Calls{"Render at 5,6 clip 1,2,3,4"}));
    EXPECT_TRUE(object.m_Clip);
    EXPECT_EQ(RectText(object.m_ClipRect), "7,8,9,10");
}

TEST(ProxyFrame, OffsetAndClipTogetherMoveThenClip)
{
    CRecordingFrame target(200, 100);
    COffsetClippedProxyFrame proxy(&target);
    // Set before the clip, because SetClippingRect converts with the offset in force at that
    // moment. Here {10, 20, 110, 70} becomes {0, 0, 100, 50} on the target.
    proxy.SetUpperLeftOffset(10, 20);
    CRect clip = {10, 20, 110, 70};
    proxy.SetClippingRect(&clip);

    CRect out;
    proxy.GetClippingRect(&out);
    EXPECT_EQ(RectText(out), "10,20,110,70");
    EXPECT_EQ(proxy.GetWidth(), 100u);
    EXPECT_EQ(proxy.GetHeight(), 50u);
    EXPECT_EQ(proxy.GetUpperLeftOffsetX(), 10);
    EXPECT_EQ(proxy.GetUpperLeftOffsetY(), 20);

    proxy.PSet(10, 20, kRed);  // the target's (0, 0)
    proxy.PSet(110, 20, kRed); // right edge of the clip: outside
    proxy.PSet(9, 20, kRed);   // left of it: outside
    // Less the offset this is (99, 49), the last pixel inside the clip.
    EXPECT_EQ(proxy.PPoint(109, 69), 7u);
    EXPECT_FALSE(proxy.Touching(50, 70));

    CRect source = {0, 0, 30, 30};
    // Moving by the offset gives {-10, -20, 20, 10}. Clipping then takes 10 columns and 20 rows
    // off the start, which leaves {0, 0, 20, 10}, and the source begins at (10, 20) to match. Both
    // of the caller's rectangles are changed.
    CRect dest = {0, 0, 30, 30}; // proxy coordinates: starts left of and above the clip
    proxy.Blit(&target, &source, &dest, nullptr);
    EXPECT_EQ(RectText(dest), "0,0,20,10") << "the caller's rectangle is moved and trimmed";
    EXPECT_EQ(RectText(source), "10,20,30,30");

    // Moves to {90, 40, 120, 70} and is cut at the clip's 100 and 50. FillBox and TransBox work on
    // a copy, so the same box can serve both calls.
    CRect box = {100, 60, 130, 90};
    proxy.FillBox(&box, kRed);
    proxy.TransBox(&box, nullptr);
    EXPECT_EQ(RectText(box), "100,60,130,90");
    // Moved, it runs from -10 to 290 at y 25, and the clip cuts it to 0 to 99 with both ends
    // drawn.
    proxy.Line(0, 45, 300, 45, kRed);
    proxy.Line(0, 0, 0, 10, kRed); // misses
    proxy.LineFloat(20.0f, 30.0f, 40.0f, 30.0f, kRed);

    EXPECT_EQ(target.calls,
              (Calls{"PSet 0,0", "PPoint 99,49", "Blit 10,20,30,30 -> 0,0,20,10", "FillBox 90,40,100,50",
                     "TransBox 90,40,100,50", "Line 0,25-99,25", "LineFloat 10,10-30,10"}));
}

TEST(ProxyFrame, ARunThroughTheCombinedProxyReachesTheTargetAsItsBlitsOneByOne)
{
    // Offset (10, 20) and clip {10, 20, 110, 70} in the proxy's coordinates:
    // the target's {0, 0, 100, 50}.
    auto drawn = [](bool asRun)
    {
        // Target, proxy and run are built anew for each call of the lambda. The rectangles in the
        // run cannot be shared between the two ways, since Blit trims the ones it is given.
        CRecordingFrame target(200, 200);
        COffsetClippedProxyFrame proxy(&target);
        proxy.SetUpperLeftOffset(10, 20);
        CRect clip = {10, 20, 110, 70};
        proxy.SetClippingRect(&clip);
        CRect const glyph = {0, 0, 8, 8};
        CBlitRunItem run[] = {
            {&target, glyph, {50, 30, 58, 38}},   // inside
            {&target, glyph, {105, 30, 113, 38}}, // across the right edge
            {&target, glyph, {200, 30, 208, 38}}, // outside: dropped
            {&target, glyph, {50, 16, 58, 24}},   // across the top edge
        };
        // The recording frame has no BlitRun of its own, so a run shows up in its calls only as
        // single Blit entries.
        if (asRun)
            proxy.BlitRun(run, 4, nullptr);
        else
            for (CBlitRunItem& item : run)
                proxy.Blit(item.source, &item.sourceRect, &item.destRect, nullptr);
        return target.calls;
    };
    // The second glyph moves to {95, 10, 103, 18} and loses 3 columns at the right edge, leaving
    // 5. The last moves to top -4 and loses 4 rows, so its source starts at row 4.
    Calls const expected = {"Blit 0,0,8,8 -> 40,10,48,18", "Blit 0,0,5,8 -> 95,10,100,18",
                            "Blit 0,4,8,8 -> 40,0,48,4"};
    EXPECT_EQ(drawn(true), expected);
    EXPECT_EQ(drawn(false), expected);
}

TEST(ProxyFrame, CombinedProxyClipsToTheTargetsCurrentRectangleToo)
{
    CRecordingFrame target(50, 50);
    COffsetClippedProxyFrame proxy(&target);
    // Larger than the target on every side, so the target's own 50 x 50 is what limits drawing:
    // (60, 10) is inside this clip and is dropped all the same.
    CRect wide = {-100, -100, 500, 500};
    proxy.SetClippingRect(&wide);
    CRect out;
    proxy.GetClippingRect(&out);
    EXPECT_EQ(RectText(out), "0,0,50,50");
    proxy.PSet(60, 10, kRed);
    proxy.PSet(49, 49, kRed);
    EXPECT_EQ(target.calls, (Calls{"PSet 49,49"}));
}

TEST(ProxyFrame, CombinedProxyOffsetAddsTheTargetsOwnButTheOffsetPartDoesNot)
{
    CRecordingFrame target(50, 50, -5, -7);
    COffsetClippedProxyFrame combined(&target);
    // The offsets add up: 3 - 5 = -2 and 4 - 7 = -3. The plain offset proxy below has had none set
    // and reports 0, not the target's -5 and -7.
    combined.SetUpperLeftOffset(3, 4);
    EXPECT_EQ(combined.GetUpperLeftOffsetX(), -2);
    EXPECT_EQ(combined.GetUpperLeftOffsetY(), -3);

    COffsetProxyFrame offsetOnly;
    offsetOnly.SetTarget(&target);
    EXPECT_EQ(offsetOnly.GetUpperLeftOffsetX(), 0);
    EXPECT_EQ(offsetOnly.GetUpperLeftOffsetY(), 0);
}

TEST(ProxyFrame, ClipSetBeforeTheOffsetIsConvertedWithThePreviousOffset)
{
    CRecordingFrame target(200, 200);
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetUpperLeftOffset(5, 5);
    CRect clip = {10, 10, 20, 20};
    proxy.SetClippingRect(&clip); // stored as {5, 5, 15, 15}
    // The stored rectangle stays where it is on the target. Read back with the new offset, 5 + 50
    // gives 55, so the clip appears to move although the same target pixels are covered.
    proxy.SetUpperLeftOffset(50, 50);
    CRect out;
    proxy.GetClippingRect(&out);
    EXPECT_EQ(RectText(out), "55,55,65,65");
}

TEST(ProxyFrame, CombinedProxyMovesARenderableAndClipsItToTheStoredRectangle)
{
    CRecordingFrame target(100, 100);
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetUpperLeftOffset(10, 20);
    CRect clip = {10, 20, 30, 40};
    proxy.SetClippingRect(&clip);
    CTestRenderable object;
    object.m_X = 15;
    object.m_Y = 25;
    // The object is moved by (-10, -20) and given the stored clip only while the target renders
    // it. Its position and its switched-off clip flag must be back afterwards.
    proxy.Render(object);
    EXPECT_EQ(target.calls, (Calls{"Render at 5,5 clip 0,0,20,20"}));
    EXPECT_EQ(object.m_X, 15.0f);
    EXPECT_EQ(object.m_Y, 25.0f);
    EXPECT_FALSE(object.m_Clip);
}

TEST(ProxyFrame, CombinedProxyErasesMovedAndTrimmedRectanglesAndPassesWholeSurfaceCallsOn)
{
    CRecordingFrame target(100, 100);
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetUpperLeftOffset(10, 10);
    CRect clip = {10, 10, 60, 60};
    proxy.SetClippingRect(&clip);
    // Moves to {-10, -10, 20, 20} and is trimmed at 0. The caller's rectangle is left in target
    // coordinates.
    CRect r = {0, 0, 30, 30};
    proxy.Erase(&r);
    EXPECT_EQ(RectText(r), "0,0,20,20");
    // Moves to {90, 90, 110, 110}, beyond the clip's 50, so no call reaches the target.
    CRect missing = {100, 100, 120, 120};
    proxy.Erase(&missing);
    proxy.Erase();
    proxy.Fill(kRed);
    EXPECT_EQ(target.calls, (Calls{"Erase 0,0,20,20", "Erase", "Fill"}));
}

// The band streams of a run-length frame reach a proxy's users through the
// one indexed accessor and the named ones alike; other band numbers give
// nothing.
TEST(ProxyFrame, BandStreamsAreForwardedByBand)
{
    CFrame frame;
    frame.Initialize(2, 2, 16);
    std::vector<uint8_t*> buffers;
    std::vector<uint32_t*> tables;
    for (unsigned band : {20u, 40u, 60u, 80u})
    {
        buffers.push_back(CFrame::AllocateBuffer(8));
        tables.push_back(CFrame::GetSLOffset(4, 2));
        // The frame is handed both pointers, and this test does not free them afterwards. The
        // vectors keep copies only to compare what the proxy returns.
        frame.ReplaceBand(band, buffers.back(), tables.back());
    }
    CProxyFrame proxy;
    proxy.SetTarget(&frame);
    unsigned const bands[] = {20, 40, 60, 80};
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_EQ(buffers[i], proxy.GetBandBuffer(bands[i])) << bands[i];
        EXPECT_EQ(tables[i], proxy.GetBandYTable(bands[i])) << bands[i];
    }
    EXPECT_EQ(buffers[0], proxy.GetBuffer20());
    EXPECT_EQ(buffers[1], proxy.GetBuffer40());
    EXPECT_EQ(buffers[2], proxy.GetBuffer60());
    EXPECT_EQ(buffers[3], proxy.GetBuffer80());
    EXPECT_EQ(tables[0], proxy.GetYTable20());
    EXPECT_EQ(tables[3], proxy.GetYTable80());
    // 50 lies between two bands and 10 below the first: a number is matched exactly and not
    // rounded to the nearest band.
    for (unsigned other : {0u, 10u, 50u, 100u})
    {
        EXPECT_EQ(nullptr, proxy.GetBandBuffer(other)) << other;
        EXPECT_EQ(nullptr, proxy.GetBandYTable(other)) << other;
    }
}
