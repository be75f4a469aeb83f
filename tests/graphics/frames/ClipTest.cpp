// Clipping shared by every surface: rectangles, rectangle pairs and lines.
#include <gtest/gtest.h>

#include "graphics/frames/CFrameInterface.h"

namespace
{
// Checks the edge rules of the static clipping helpers in CFrameInterface against hand-computed
// cases. The helpers write their result back through the pointers they get, so each test clips
// fresh local values and then compares edges or coordinates with the expected ones. Right and
// bottom edges are exclusive, which the line cases show most clearly: a clip of 0 to 10 keeps
// points 0 to 9.
bool Same(CRect const& a, CRect const& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

TEST(ClipRect, Cases)
{
    struct
    {
        CRect clip, rect;
        bool result;
        CRect expected;
    } const rows[] = {
        {{0, 0, 8, 8}, {5, 5, 10, 10}, true, {5, 5, 8, 8}},
        {{10, 10, 20, 20}, {5, 5, 10, 10}, false, {10, 10, 10, 10}},
        {{0, 0, 100, 100}, {5, 5, 5, 9}, true, {5, 5, 5, 9}}, // empty but untouched: accepted
        {{0, 0, 10, 10}, {-5, -5, 15, 15}, true, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {12, 2, 14, 4}, false, {12, 2, 10, 4}},
    };
    for (auto const& row : rows)
    {
        CRect r = row.rect;
        EXPECT_EQ(CFrameInterface::ClipRect(&row.clip, &r), row.result);
        // Edges are compared only for accepted rectangles. On a refusal the expected column is not
        // checked, so callers cannot take from this test what a refused rectangle holds.
        if (row.result)
        {
            EXPECT_TRUE(Same(r, row.expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

TEST(ClipRects, SourceEdgesMoveWithTheDestination)
{
    CRect const clip = {0, 0, 100, 100};
    CRect destination = {-3, 0, 5, 4};
    CRect source = {0, 0, 8, 4};
    EXPECT_TRUE(CFrameInterface::ClipRects(&clip, &source, &destination));
    EXPECT_TRUE(Same(destination, {0, 0, 5, 4}));
    EXPECT_TRUE(Same(source, {3, 0, 8, 4}));

    CRect const small = {2, 2, 6, 6};
    destination = {0, 1, 10, 9};
    source = {10, 11, 20, 19};
    // The destination loses 2 on the left, 1 on top, 4 on the right and 3 at the bottom, and the
    // source edges move by the same amounts: 10+2, 11+1, 20-4, 19-3.
    EXPECT_TRUE(CFrameInterface::ClipRects(&small, &source, &destination));
    EXPECT_TRUE(Same(destination, {2, 2, 6, 6}));
    EXPECT_TRUE(Same(source, {12, 12, 16, 16}));

    destination = {50, 50, 60, 60};
    source = {0, 0, 10, 10};
    EXPECT_FALSE(CFrameInterface::ClipRects(&small, &source, &destination));
}

TEST(ClipLine, Cases)
{
    struct
    {
        char const* what;
        long x1, y1, x2, y2;
        bool result;
        long ex1, ey1, ex2, ey2;
    } const rows[] = {
        {"inside", 1, 2, 3, 4, true, 1, 2, 3, 4},
        {"both left", -5, 1, -2, 8, false, -5, 1, -2, 8},
        {"horizontal", -5, 3, 20, 3, true, 0, 3, 9, 3},
        {"vertical", 4, -2, 4, 50, true, 4, 0, 4, 9},
        {"diagonal", -10, -10, 20, 20, true, 0, 0, 9, 9},
        {"misses the corner", -5, 3, 3, -5, false, -5, 3, 3, -5},
    };
    CRect const clip = {0, 0, 10, 10};
    for (auto const& row : rows)
    {
        long x1 = row.x1, y1 = row.y1, x2 = row.x2, y2 = row.y2;
        EXPECT_EQ(CFrameInterface::ClipLine(&clip, &x1, &y1, &x2, &y2), row.result) << row.what;
        // End points are compared for refused lines too, so a refusal has to leave them as passed.
        // "misses the corner" needs this most: it runs along x + y = -2, so neither end shares a
        // side with the other and only the intersection shows the miss.
        EXPECT_EQ(x1, row.ex1) << row.what;
        EXPECT_EQ(y1, row.ey1) << row.what;
        EXPECT_EQ(x2, row.ex2) << row.what;
        EXPECT_EQ(y2, row.ey2) << row.what;
    }
}

TEST(ClipLine, FloatForm)
{
    CFRect const clip = {0, 0, 10, 10};
    float x1 = -5, y1 = 3, x2 = 20, y2 = 3;
    EXPECT_TRUE(CFrameInterface::ClipLine(&clip, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 0.0f);
    // The float form stops at 9 as well, not at 10 or just below it.
    EXPECT_EQ(x2, 9.0f);
    float a = -10, b = -10, c = 20, d = 20;
    EXPECT_TRUE(CFrameInterface::ClipLine(&clip, &a, &b, &c, &d));
    EXPECT_FLOAT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(c, 9.0f);
}

TEST(ClipLine, FarAwayEndPointsStayDefined)
{
    CRect const clip = {0, 0, 10, 10};
    // Each value fits in 32 bits, but x2 - x1 is 4000000000, which does not fit a signed 32-bit
    // long.
    long x1 = -2000000000L, y1 = -1999999990L, x2 = 2000000000L, y2 = 2000000005L;
    // Whatever the answer, the values are either unchanged or inside.
    if (CFrameInterface::ClipLine(&clip, &x1, &y1, &x2, &y2))
    {
        EXPECT_TRUE(x1 >= 0 && x1 < 10 && y1 >= 0 && y1 < 10);
        EXPECT_TRUE(x2 >= 0 && x2 < 10 && y2 >= 0 && y2 < 10);
    }
}
