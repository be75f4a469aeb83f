// The back buffer: which cells a drawing call marks, the rectangles it hands
// out frame by frame, the copy into a host buffer and the restore of the
// background.
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/render/CBlitNormal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Written as left, top, right, bottom, so lists compare by value and a failed check prints the
// numbers. Right and bottom are exclusive: the single pixel at (100, 200) reads "100,200,101,201".
std::string RectText(CRect const& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Copies the list into strings, because the frame refills the same list object on the next request
// and a kept pointer would then show the newer rectangles.
std::vector<std::string> ListText(CArrayNonPOD<CRect> const* list)
{
    std::vector<std::string> out;
    for (CRect const& r : *list)
        out.push_back(RectText(r));
    return out;
}

// The numbers are relative to the cell's own corner and run from 0 to 32. The pointer is used
// unchecked, so ask for cells inside the grid; GetCell returns null beyond it.
std::string BoxText(CDirtyRects::CCell const* c)
{
    return std::to_string(c->left) + "," + std::to_string(c->top) + "," + std::to_string(c->right) + "," +
           std::to_string(c->bottom);
}

using Rects = std::vector<std::string>;
CColor const kWhite(255, 255, 255, 255);

// A 16-bit picture whose every pixel differs from its neighbours.
void PaintPattern(CFrame& frame, unsigned width, unsigned height)
{
    frame.Initialize(width, height, 16);
    uint16_t* bits = reinterpret_cast<uint16_t*>(frame.GetBuffer());
    // The scan width counts pixels, not bytes, which is why it can index the 16-bit pointer
    // directly.
    unsigned const scan = frame.GetScanWidth();
    // Neighbours differ by 7 across and 131 down. At 720 x 540 the largest sum is 719 * 7 + 539 *
    // 131 + 1 = 75643, which wraps in 16 bits, but the wrap keeps those differences modulo 65536.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            bits[y * scan + x] = static_cast<uint16_t>(x * 7 + y * 131 + 1);
}

// Rows are compared one by one, so two frames with different scan widths can still match and
// padding is ignored. The factor 2 is the pixel size in bytes: both frames must be 16-bit.
bool SamePixels(CFrameInterface const& a, CFrameInterface const& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (unsigned y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetBuffer() + size_t(y) * a.GetScanWidth() * 2,
                        b.GetBuffer() + size_t(y) * b.GetScanWidth() * 2, size_t(a.GetWidth()) * 2) != 0)
            return false;
    return true;
}

// One session frame: list, copy-out and restore, as the session runs them.
std::vector<std::string> EndFrame(CDirtyRectFrame& back, CFrame& host, int x = 0, int y = 0)
{
    // The list becomes text before the copy and the erase, so the result shows the marks as they
    // stood when the frame was finished. The copy needs the same host and offset as the list.
    std::vector<std::string> list = ListText(back.GetDirtyRectsToDrawList(&host, x, y));
    back.DrawDirtyRectsWithOffset(&host, x, y, &BlitNormal);
    back.Erase();
    return list;
}

class DirtyRectFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One buffer means that a drawn area is listed in its own frame and in the one after it,
        // which is what the expected lists below count on.
        back.SetNumBuffers(1);
        back.Initialize(720, 540, 16);
        host.Initialize(720, 540, 16);
        // The session's first frame: everything dirty, then one clean start.
        EndFrame(back, host);
        // The second round is needed because what the first one erased is still due for one more
        // listing. The assertion after it proves that each test begins with nothing marked.
        EndFrame(back, host);
        ASSERT_TRUE(ListText(back.GetDirtyRectsToDrawList(&host, 0, 0)).empty());
    }

    CDirtyRectFrame back;
    CFrame host;
};
} // namespace

TEST(DirtyRects, CellGridCoversTheSurfaceRoundedUp)
{
    // Cells are 32 pixels wide and high: 720 / 32 = 22.5 gives 23 across and 540 / 32 = 16.9 gives
    // 17 down. If either side is zero the whole grid is empty, so 1 x 0 gives 0 across, not 1.
    struct Case
    {
        long width, height;
        unsigned across, down;
    } const cases[] = {{720, 540, 23, 17}, {32, 32, 1, 1}, {33, 1, 2, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    for (Case const& c : cases)
    {
        CDirtyRects set;
        set.SetSize(c.width, c.height);
        EXPECT_EQ(set.GetCellsAcross(), c.across) << c.width;
        EXPECT_EQ(set.GetCellsDown(), c.down) << c.height;
        // The count is one past the last valid index, so this column is already outside, and in
        // the empty grid even cell (0, 0) is.
        EXPECT_EQ(set.GetCell(c.across, 0), nullptr);
        EXPECT_FALSE(set.IsDirty(c.across, c.down));
    }
}

TEST(DirtyRects, MarkingKeepsTheBoundingBoxOfEachCell)
{
    CDirtyRects set;
    set.SetSize(720, 540);
    // 700 = 21 * 32 + 28 and 720 = 22 * 32 + 16, so the rectangle spans columns 21 and 22. 530 =
    // 16 * 32 + 18 and 540 = 16 * 32 + 28 keep it in row 16. Each cell stores its own share.
    CRect r = {700, 530, 720, 540};
    set.SetDirty(&r);
    EXPECT_EQ(BoxText(set.GetCell(21, 16)), "28,18,32,28");
    EXPECT_EQ(BoxText(set.GetCell(22, 16)), "0,18,16,28");
    EXPECT_FALSE(set.IsDirty(20, 16));

    // A second mark widens the box to hold both.
    CRect more = {673, 520, 674, 521}; // cell (21, 16) at (1, 8)
    set.SetDirty(&more);
    // The smaller left and top and the larger right and bottom win: 28,18,32,28 joined with
    // 1,8,2,9 gives 1,8,32,28, including pixels that neither mark touched.
    EXPECT_EQ(BoxText(set.GetCell(21, 16)), "1,8,32,28");

    // Beyond the surface but inside the last, partial cell: up to the cell's edge.
    CDirtyRects edge;
    edge.SetSize(40, 40);
    // Cell (1, 1) starts at 32, so 35 becomes 3. The far side stops at the cell size of 32 rather
    // than at 8, where the 40-pixel surface ends.
    CRect beyond = {35, 35, 100, 100};
    edge.SetDirty(&beyond);
    EXPECT_EQ(BoxText(edge.GetCell(1, 1)), "3,3,32,32");

    // An empty rectangle inside a cell still marks it.
    CDirtyRects empty;
    empty.SetSize(64, 64);
    // 40 lies 8 pixels into cell (1, 0). Left equals right, so the stored box has no width, yet
    // the cell counts as dirty.
    CRect nothing = {40, 5, 40, 9};
    empty.SetDirty(&nothing);
    EXPECT_TRUE(empty.IsDirty(1, 0));
    EXPECT_EQ(BoxText(empty.GetCell(1, 0)), "8,5,8,9");

    // Wholly outside: nothing.
    CDirtyRects outside;
    outside.SetSize(64, 64);
    CRect far = {-50, -50, -10, -10};
    outside.SetDirty(&far);
    EXPECT_FALSE(outside.IsDirty(0, 0));
}

TEST(DirtyRects, UnionMergesBoxesCellByCell)
{
    CDirtyRects a, b;
    a.SetSize(64, 32);
    b.SetSize(64, 32);
    CRect ra = {2, 2, 4, 4};
    CRect rb = {10, 10, 12, 12};
    CRect rc = {40, 1, 41, 2};
    a.SetDirty(&ra);
    b.SetDirty(&rb);
    b.SetDirty(&rc);
    // Cell (0, 0) is dirty in both sets and gets the box around both marks. Cell (1, 0) is clean
    // in a and takes b's box as it is: 40 - 32 = 8.
    a += b;
    EXPECT_EQ(BoxText(a.GetCell(0, 0)), "2,2,12,12");
    EXPECT_EQ(BoxText(a.GetCell(1, 0)), "8,1,9,2");
    a.SetClean();
    EXPECT_FALSE(a.IsDirty(0, 0));
    // Assignment after SetClean must give b's box alone; a left or top of 2 here would be a
    // remnant of the earlier mark.
    a = b;
    EXPECT_EQ(BoxText(a.GetCell(0, 0)), "10,10,12,12");
}

TEST_F(DirtyRectFrameTest, MarkedCornerGivesExactlyThatRectangle)
{
    CRect r = {700, 530, 720, 540};
    back.FillBox(&r, kWhite);
    // The mark lies in two cells whose boxes meet at x = 704 with the same top and bottom, so they
    // come back as one rectangle.
    EXPECT_EQ(ListText(back.GetDirtyRectsToDrawList(&host, 0, 0)), (Rects{"700,530,720,540"}));
    // The list leaves the sets as they are: asking again gives the same.
    EXPECT_EQ(ListText(back.GetDirtyRectsToDrawList(&host, 0, 0)), (Rects{"700,530,720,540"}));
    // FillBox receives a pointer to the caller's rectangle and must not clip or shift it in place.
    EXPECT_EQ(RectText(r), "700,530,720,540");
}

TEST_F(DirtyRectFrameTest, APixelIsListedInItsFrameAndTheNextThenGone)
{
    // The pixel is listed once for being drawn and once more because Erase changed it back, which
    // the host must also be shown. By the third frame both copies agree.
    back.PSet(100, 200, kWhite);
    EXPECT_EQ(EndFrame(back, host), (Rects{"100,200,101,201"}));
    EXPECT_EQ(EndFrame(back, host), (Rects{"100,200,101,201"}));
    EXPECT_EQ(EndFrame(back, host), Rects{});
}

TEST_F(DirtyRectFrameTest, CellsMergeAlongRowsOnlyWhenTheirBoxesContinueEachOther)
{
    // A box is continued when it reaches the right edge of its cell, the next starts at its left
    // edge, and tops and bottoms match. In the third case 62 - 32 = 30 falls short of 32, so the
    // boxes stay apart. Stacked cells are not merged.
    struct Case
    {
        char const* what;
        std::vector<CRect> marks;
        Rects expected;
    } const cases[] = {
        {"two full cells side by side", {{32, 64, 96, 96}}, {"32,64,96,96"}},
        {"two full cells stacked", {{32, 64, 64, 128}}, {"32,64,64,96", "32,96,64,128"}},
        {"box ends before the edge", {{32, 64, 62, 96}, {64, 64, 96, 96}}, {"32,64,62,96", "64,64,96,96"}},
        {"different tops", {{32, 64, 64, 96}, {64, 70, 96, 96}}, {"32,64,64,96", "64,70,96,96"}},
        {"a row of three then a gap", {{0, 0, 96, 10}, {128, 0, 130, 10}}, {"0,0,96,10", "128,0,130,10"}},
    };
    for (Case const& c : cases)
    {
        // Taken by value because the table is const while FillBox wants a pointer to a modifiable
        // rectangle.
        for (CRect r : c.marks)
            back.FillBox(&r, kWhite);
        EXPECT_EQ(EndFrame(back, host), c.expected) << c.what;
        // This extra frame uses up the second listing of the marks, so that the next case starts
        // clean, as the assertion below requires.
        EndFrame(back, host);
        ASSERT_EQ(EndFrame(back, host), Rects{}) << c.what;
    }
}

TEST(DirtyRects, BoxesOfARowAreJoinedWhereTheCellRuleMergesThem)
{
    // Boxes listed row by row, left to right, as a list of cells' boxes
    // shrunk to what changed in them: the one before is continued when it
    // ends at a cell edge where the next begins and both have the same top
    // and bottom; cell edges lie at the origin plus multiples of 32.
    struct Case
    {
        char const* what;
        int32_t originX;
        std::vector<CRect> boxes;
        Rects expected;
    } const cases[] = {
        {"three boxes meeting at two cell edges",
         0,
         {{24, 512, 32, 520}, {32, 512, 96, 520}, {96, 512, 124, 520}},
         {"24,512,124,520"}},
        {"another bottom", 0, {{24, 512, 32, 520}, {32, 512, 64, 521}}, {"24,512,32,520", "32,512,64,521"}},
        {"another top", 0, {{24, 511, 32, 520}, {32, 512, 64, 520}}, {"24,511,32,520", "32,512,64,520"}},
        {"a gap before the edge", 0, {{24, 0, 30, 8}, {32, 0, 64, 8}}, {"24,0,30,8", "32,0,64,8"}},
        {"meeting inside a cell", 0, {{10, 0, 20, 8}, {20, 0, 30, 8}}, {"10,0,20,8", "20,0,30,8"}},
        {"the next cell row", 0, {{0, 0, 32, 32}, {32, 32, 64, 64}}, {"0,0,32,32", "32,32,64,64"}},
        {"cell edges moved by the origin", 8, {{180, 0, 200, 8}, {200, 0, 210, 8}}, {"180,0,210,8"}},
        {"a plain edge that is no cell edge there",
         8,
         {{170, 0, 192, 8}, {192, 0, 200, 8}},
         {"170,0,192,8", "192,0,200,8"}},
        {"a run broken in the middle",
         0,
         {{4, 0, 32, 8}, {32, 0, 64, 8}, {64, 2, 96, 8}, {96, 2, 128, 8}, {128, 2, 140, 8}},
         {"4,0,64,8", "64,2,140,8"}},
        {"nothing", 0, {}, {}},
    };
    for (Case const& c : cases)
    {
        // The join works in place on the array it is given, so the const table row is copied
        // first. The joined boxes end up at the front and the return value says how many there
        // are.
        std::vector<CRect> boxes = c.boxes;
        // The last argument is the cell size as a shift, 1 << 5 = 32. With origin 8 the edges lie
        // at 8, 40 and so on up to 200, so boxes meeting at 200 join while those meeting at 192 do
        // not.
        unsigned const count = CDirtyRects::JoinAlongRows(boxes.data(), unsigned(boxes.size()), c.originX, 5);
        Rects joined;
        for (unsigned i = 0; i < count; ++i)
            joined.push_back(RectText(boxes[i]));
        EXPECT_EQ(joined, c.expected) << c.what;
    }
}

TEST_F(DirtyRectFrameTest, RectanglesNeverOverlapAndComeRowByRowFromTheTop)
{
    // The fixed seed makes every run draw the same shapes, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int frame = 0; frame < 30; ++frame)
    {
        for (int i = 0; i < 12; ++i)
        {
            // x runs from -20 to 739 and y from -20 to 559, so shapes cross all four edges or miss
            // the surface altogether.
            int const x = int(random() % 760) - 20;
            int const y = int(random() % 580) - 20;
            // Sizes run from 0 to 89, so empty rectangles occur too. Braced initialisers are
            // evaluated left to right, which keeps the two random draws in a fixed order.
            CRect r = {x, y, x + int(random() % 90), y + int(random() % 90)};
            switch (random() % 4)
            {
            case 0: back.FillBox(&r, kWhite); break;
            case 1: back.PSet(x, y, kWhite); break;
            case 2: back.Line(x, y, r.right, r.bottom, kWhite); break;
            default: back.Erase(&r); break;
            }
        }
        CArrayNonPOD<CRect> const* list = back.GetDirtyRectsToDrawList(&host, 0, 0);
        for (uint32_t i = 0; i < list->GetCount(); ++i)
        {
            CRect const& a = (*list)[i];
            ASSERT_FALSE(a.IsEmpty()) << RectText(a);
            ASSERT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= 720 && a.bottom <= 540) << RectText(a);
            // Bottom is exclusive, so the last row is bottom - 1. A rectangle from 64 to 96 gives
            // 2 on both sides; without the - 1 a full cell would seem to reach into the next row.
            ASSERT_EQ(a.top >> 5, (a.bottom - 1) >> 5) << "within one cell row: " << RectText(a);
            if (i > 0)
            {
                CRect const& p = (*list)[i - 1];
                // Either an earlier cell row, or the same row and wholly to the left. Touching
                // edges are allowed, as boxes with different tops stay separate there.
                bool const ordered = (p.top >> 5) < (a.top >> 5) || ((p.top >> 5) == (a.top >> 5) && p.right <= a.left);
                ASSERT_TRUE(ordered) << RectText(p) << " then " << RectText(a);
            }
            // The order check looks at direct neighbours in the list; this compares each pair.
            for (uint32_t j = i + 1; j < list->GetCount(); ++j)
            {
                CRect const& b = (*list)[j];
                bool const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
                ASSERT_TRUE(apart) << RectText(a) << " overlaps " << RectText(b);
            }
        }
        // Finishing the frame carries its erased areas into the next list, so later rounds test
        // old and new marks mixed together.
        EndFrame(back, host);
    }
}

TEST_F(DirtyRectFrameTest, CopyOutWritesTheListedRectanglesAtTheOffsetAndNothingElse)
{
    CFrame bigHost;
    bigHost.Initialize(800, 600, 16);
    // The offset (40, 30) is added to both corners: 10,20 becomes 50,50 and 15,22 becomes 55,52.
    CRect r = {10, 20, 15, 22};
    back.FillBox(&r, kWhite);
    EXPECT_EQ(ListText(back.GetDirtyRectsToDrawList(&bigHost, 40, 30)), (Rects{"50,50,55,52"}));
    back.DrawDirtyRectsWithOffset(&bigHost, 40, 30, &BlitNormal);
    uint16_t const* bits = reinterpret_cast<uint16_t const*>(bigHost.GetBuffer());
    unsigned const scan = bigHost.GetScanWidth();
    // Counting the non-zero pixels finds missing ones, which the position check alone would not
    // notice. It relies on a newly initialised frame being all zero.
    unsigned set = 0;
    for (unsigned y = 0; y < 600; ++y)
        for (unsigned x = 0; x < 800; ++x)
            if (bits[y * scan + x] != 0)
            {
                ++set;
                EXPECT_TRUE(x >= 50 && x < 55 && y >= 50 && y < 52) << x << "," << y;
            }
    // 5 pixels across times 2 down.
    EXPECT_EQ(set, 10u);
}

TEST_F(DirtyRectFrameTest, ASmallerTargetTrimsTheRectanglesOnEveryEdge)
{
    CRect r = {0, 0, 720, 540};
    back.FillBox(&r, kWhite);
    CFrame small;
    small.Initialize(100, 50, 16);
    // Pushed left and up by the offset: only what lands on the target.
    Rects const list = ListText(back.GetDirtyRectsToDrawList(&small, -650, -500));
    // The surface's far corner lands at 720 - 650 = 70 and 540 - 500 = 40. The cell row from 480
    // to 512 lands at -20 to 12 and is cut to 0 to 12; the last row fills 12 to 40. Rows above end
    // at or before 0 and vanish.
    EXPECT_EQ(list, (Rects{"0,0,70,12", "0,12,70,40"}));
    back.DrawDirtyRectsWithOffset(&small, -650, -500, &BlitNormal);
}

TEST_F(DirtyRectFrameTest, EraseRestoresEveryDrawnAreaFromTheEraseFrame)
{
    CFrame background;
    PaintPattern(background, 720, 540);
    back.SetEraseFrame(&background);
    // SetUp left nothing marked, yet this must restore the whole surface: setting an erase frame
    // has to make all of it due for erasing.
    back.Erase();
    ASSERT_TRUE(SamePixels(back, background));

    std::mt19937 random(99);
    for (int frame = 0; frame < 10; ++frame)
    {
        for (int i = 0; i < 20; ++i)
        {
            int const x = int(random() % 740) - 10;
            int const y = int(random() % 560) - 10;
            // The + 1 keeps each box at least one pixel wide and high.
            CRect r = {x, y, x + 1 + int(random() % 60), y + 1 + int(random() % 60)};
            back.FillBox(&r, kWhite);
            back.PSet(x + 3, y + 3, kWhite);
        }
        // Without this check a round that drew nothing would pass the comparison after the erase.
        ASSERT_FALSE(SamePixels(back, background));
        EndFrame(back, host);
        ASSERT_TRUE(SamePixels(back, background)) << "frame " << frame;
    }
}

TEST_F(DirtyRectFrameTest, EraseWithoutAnEraseFrameFillsWithOpaqueBlack)
{
    CRect r = {5, 5, 50, 50};
    back.FillBox(&r, kWhite);
    back.Erase();
    CColor c;
    EXPECT_TRUE(back.PPoint(10, 10, &c));
    // The channels are unsigned, so a sum of zero means that each of them is zero.
    EXPECT_EQ(c.GetRed() + c.GetGreen() + c.GetBlue(), 0u);
}

TEST_F(DirtyRectFrameTest, ASmallerEraseFrameRestoresWhatItCovers)
{
    CFrame background;
    PaintPattern(background, 100, 80);
    back.SetEraseFrame(&background);
    back.Erase(); // reads nothing outside the 100 x 80 picture
    // The box crosses the picture's right edge at 100 and its bottom edge at 80; the point (95,
    // 75) checked below lies in the part the picture covers.
    CRect r = {90, 70, 120, 100};
    back.FillBox(&r, kWhite);
    back.Erase();
    CColor inside, outside;
    back.PPoint(95, 75, &inside);
    // Despite its name, this colour is read from the picture at the same point, as the value to
    // expect.
    background.PPoint(95, 75, &outside);
    EXPECT_EQ(inside.Get16(), outside.Get16());
}

TEST_F(DirtyRectFrameTest, BlitsMarkOnlyInTheMarkingMode)
{
    CFrame sprite;
    PaintPattern(sprite, 10, 10);
    // The blit still runs in this mode but leaves no trace in the sets, so the list stays empty.
    back.SetBlitMode(CDirtyRectFrame::BLIT_MODE_NO_MARK);
    back.Blit(&sprite, 100L, 100L, &BlitNormal);
    EXPECT_EQ(EndFrame(back, host), Rects{});
    back.SetBlitMode(CDirtyRectFrame::BLIT_MODE_MARK);
    back.Blit(&sprite, 100L, 100L, &BlitNormal);
    EXPECT_EQ(EndFrame(back, host), (Rects{"100,100,110,110"}));
}

TEST_F(DirtyRectFrameTest, BlitsInTheDirtyOnlyModeDrawOnlyIntoCellsAlreadyMarked)
{
    CFrame sprite;
    PaintPattern(sprite, 64, 10);
    CRect r = {0, 0, 32, 32};
    // Black marks cell (0, 0) without leaving a non-zero pixel, so any colour found at (5, 5) must
    // come from the sprite.
    back.FillBox(&r, CColor(0, 0, 0, 255));
    back.SetBlitMode(CDirtyRectFrame::BLIT_MODE_INTO_DIRTY);
    // The sprite is 64 wide and covers cells 0 and 1. At (40, 5) its value is 40 * 7 + 5 * 131 + 1
    // = 936, so a zero there proves that the second cell was left out.
    back.Blit(&sprite, 0L, 0L, &BlitNormal);
    EXPECT_NE(back.PPoint(5, 5), 0u);   // cell (0, 0) is in the erase set
    EXPECT_EQ(back.PPoint(40, 5), 0u);  // cell (1, 0) is not
    EXPECT_EQ(ListText(back.GetDirtyRectsToDrawList(&host, 0, 0)), (Rects{"0,0,32,32"}));
}

TEST_F(DirtyRectFrameTest, AFullRedrawListsTheWholeSurface)
{
    back.SetAllBuffersDirty();
    Rects const list = EndFrame(back, host);
    EXPECT_EQ(list.size(), 17u) << "one merged rectangle per cell row";
    EXPECT_EQ(list.front(), "0,0,720,32");
    // The last cell row starts at 16 * 32 = 512 and is cut at the surface's edge, 540, not at 544.
    EXPECT_EQ(list.back(), "0,512,720,540");
}

TEST(DirtyRectFrame, ZeroBuffersAreTakenAsOne)
{
    CDirtyRectFrame back;
    back.SetNumBuffers(0);
    EXPECT_EQ(back.GetNumBuffers(), 1u);
    back.Initialize(64, 64, 16);
    back.PSet(1, 1, kWhite);
    CFrame host;
    host.Initialize(64, 64, 16);
    // The drawn pixel adds nothing here: a newly initialised frame starts wholly dirty, which at
    // 64 x 64 gives one rectangle for each of two cell rows.
    EXPECT_EQ(ListText(back.GetDirtyRectsToDrawList(&host, 0, 0)), (Rects{"0,0,64,32", "0,32,64,64"}));
}

TEST(DirtyRectFrame, TheListKeepsItsStorageFromCallToCall)
{
    CDirtyRectFrame back;
    back.SetNumBuffers(1);
    back.Initialize(256, 256, 16);
    CFrame host;
    host.Initialize(256, 256, 16);
    CArrayNonPOD<CRect>* first = back.GetDirtyRectsToDrawList(&host, 0, 0);
    // Storage and capacity are noted before the second request. Both requests return the same
    // object, so reading them from first afterwards would compare the new state with itself.
    CRect const* storage = first->GetItems();
    uint32_t const capacity = first->GetCapacity();
    back.DrawDirtyRectsWithOffset(&host, 0, 0, &BlitNormal);
    back.Erase();
    CArrayNonPOD<CRect>* second = back.GetDirtyRectsToDrawList(&host, 0, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->GetItems(), storage);
    EXPECT_EQ(second->GetCapacity(), capacity);
}

namespace
{
// A 16-bit run-length picture (8-bit alpha streams) of a 32-bit one whose
// alpha is given per pixel; colours vary from pixel to pixel.
void EncodeBackground(CFrame& frame, unsigned width, unsigned height, uint8_t (*alphaAt)(unsigned, unsigned),
                      unsigned seed)
{
    frame.Initialize(width, height, 32);
    std::mt19937 rng(seed);
    // The pointer runs on from row to row without a scan table, which needs rows that follow each
    // other without padding. Alpha is the fourth byte of each pixel.
    uint8_t* p = frame.GetBuffer();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x, p += 4)
        {
            uint32_t const v = rng();
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = alphaAt(x, y);
        }
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    chain.Add(new CFilterChangeBitDepth(false, 16));
    chain.Add(new CFilterRLEColor0(CFilterRLEColor0::ALPHA_8_BIT));
    // ASSERT macros need a function returning void, and on failure they leave this helper but not
    // the test that called it.
    ASSERT_TRUE(chain.Filter(&frame));
    ASSERT_TRUE(frame.IsRLE());
}

uint8_t Opaque(unsigned, unsigned)
{
    return 255;
}
// Transparent and translucent pixels in a band across the middle.
uint8_t HoleInTheMiddle(unsigned x, unsigned y)
{
    // In rows 200 to 239 each third pixel is fully transparent. The others take x * 7 + 9 cut to a
    // byte: x = 1 gives 16, and x = 37 gives 268, stored as 12.
    if (y >= 200 && y < 240)
        return x % 3 == 0 ? 0 : uint8_t(x * 7 + 9);
    return 255;
}

// What decoding the picture straight onto a 16-bit frame of the given
// pixels draws.
void DecodedOver(CFrame const& picture, CFrame const& under, CFrame* out)
{
    out->Initialize(under.GetWidth(), under.GetHeight(), 16);
    // The scan tables hold pixel offsets, hence the factor 2, and each frame uses its own, so
    // their row strides may differ.
    for (unsigned y = 0; y < under.GetHeight(); ++y)
        std::memcpy(out->GetBuffer() + size_t(out->GetYTable()[y]) * 2,
                    under.GetBuffer() + size_t(under.GetYTable()[y]) * 2, size_t(under.GetWidth()) * 2);
    CRect r = {0, 0, int32_t(picture.GetWidth()), int32_t(picture.GetHeight())};
    CRect d = r;
    out->Blit(&picture, &r, &d, &BlitNormal);
}
} // namespace

TEST_F(DirtyRectFrameTest, ARunLengthEraseFrameRestoresWhatDecodingItDraws)
{
    // Opaque everywhere (restored from a plain copy) and with transparent
    // and translucent pixels (decoded each time, over what was drawn).
    for (auto alphaAt : {Opaque, HoleInTheMiddle})
    {
        CFrame background;
        EncodeBackground(background, 720, 540, alphaAt, 7);
        back.SetEraseFrame(&background);
        for (int frame = 0; frame < 3; ++frame)
        {
            CRect all = {0, 0, 720, 540};
            // The fill colour alternates, so a pixel left over from the previous round would show
            // through the transparent places as the wrong colour.
            back.FillBox(&all, frame % 2 ? kWhite : CColor(10, 200, 30, 255));
            CFrame drawn;
            // Must come before EndFrame: the expected result is the picture decoded over what is
            // in the back buffer now, and Erase overwrites that.
            DecodedOver(background, back, &drawn);
            EndFrame(back, host);
            ASSERT_TRUE(SamePixels(back, drawn))
                << (alphaAt == Opaque ? "opaque" : "with holes") << " " << frame;
        }
    }
}

TEST_F(DirtyRectFrameTest, ARunLengthEraseFrameSetAgainWithNewPixelsIsRestoredWithThem)
{
    CFrame background, expected;
    EncodeBackground(background, 720, 540, Opaque, 1);
    back.SetEraseFrame(&background);
    CRect all = {0, 0, 720, 540};
    back.FillBox(&all, kWhite);
    EndFrame(back, host);
    // Loaded again with another picture, then set again.
    EncodeBackground(background, 720, 540, Opaque, 2);
    // The pointer is the same as before but the pixels behind it are new. Setting it again must
    // replace whatever was prepared from the first picture.
    back.SetEraseFrame(&background);
    back.FillBox(&all, kWhite);
    DecodedOver(background, back, &expected);
    EndFrame(back, host);
    EXPECT_TRUE(SamePixels(back, expected));
    // Its streams released: nothing is restored from the copy of the old ones.
    background.DeallocateBits();
    // SetEraseFrame is not called again, so the erase itself has to notice that the streams are
    // gone. The white box then stays as drawn.
    back.FillBox(&all, kWhite);
    EndFrame(back, host);
    CColor c;
    ASSERT_TRUE(back.PPoint(100, 100, &c));
    EXPECT_EQ(c.Get16(), kWhite.Get16());
}

TEST_F(DirtyRectFrameTest, ARunLengthEraseFrameUnderATranslucentNormalIsDecodedAsItIs)
{
    CFrame background;
    EncodeBackground(background, 720, 540, Opaque, 3);
    back.SetEraseFrame(&background);
    CRect all = {0, 0, 720, 540};
    back.FillBox(&all, kWhite);
    // BlitNormal is one shared object, so this opacity governs both the expected picture and the
    // erase below. A plain copy of the opaque picture would lose the mix with white.
    BlitNormal.SetOpacity(0.5f);
    CFrame blended;
    DecodedOver(background, back, &blended);
    back.Erase();
    // Put back because other tests blit through the same object and expect full opacity.
    BlitNormal.SetOpacity(1.0f);
    EXPECT_TRUE(SamePixels(back, blended));
}
