// The scroll bar: thumb geometry (button scale factor, range, value, an
// empty range), the mouse on each part with auto-repeat on the injected
// clock, thumb dragging, cursors, value notices, windows' content, and
// cutting the bar out of a rectangle.
#include "graphics/sequences/CSequence.h"
#include "support/windows/ToolkitScreen.h"
#include "windows/controls/CJScrollBar.h"

#include <cmath>

using namespace toolkit_test;

namespace
{
// Turns a rectangle into a vector so that one EXPECT_EQ compares all four edges and prints them on
// failure. The order left, top, right, bottom is the one the tables use.
std::vector<int> Edges(CRect const& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Fixture with a vertical bar inside a recording parent. Screen coordinates minus (300, 50) give
// positions within the bar.
class ScrollBar : public ToolkitScreen
{
protected:
    void SetUp() override
    {
        ToolkitScreen::SetUp();
        // The scale factor is static and sets the size of the buttons, so a value left by another
        // test would shift the expected positions.
        CJScrollBar::SetButtonScaleFactor(1.0f);
        // A delay of 0.25 and an interval of 0.05 seconds; the frame times in the repeat test are
        // chosen around these.
        CKeyboard::HAL_SetRepeatSettings(0.25f, 0.05f);
        parent = Place(new CNoticeRecorder(), 0, 0, 720, 540);
        bar = new CJScrollBar(parent, CJScrollBar::VERTICAL);
        // 15 wide and 415 long, the length on which the geometry table is based.
        CRect r{300, 50, 315, 465};
        bar->SetPos(&r);
        parent->AddChildAsFirst(bar, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        parent->notices.clear();
    }
    void TearDown() override
    {
        CJScrollBar::SetButtonScaleFactor(1.0f);
        ToolkitScreen::TearDown();
    }
    CNoticeRecorder* parent = nullptr;
    CJScrollBar* bar = nullptr;
};
} // namespace

// Uses plain bars without parent or screen. For factor 1 and range 1000 the track is 415 - 30 =
// 385 and the thumb trunc(385 x 385 / 1385) = 107, so it runs from 15 to 122. At the maximum it
// starts 278 further on, at 293, and ends at 400 where the lower button begins.
TEST(ScrollBarGeometry, ThumbFollowsScaleRangeAndValue)
{
    struct Case
    {
        float factor;
        float minimum, maximum, value;
        // Expected edges of the up button, then of the thumb, relative to the bar.
        std::vector<int> button;
        std::vector<int> thumb;
    };
    // Track length L = 415 - 2 x button; thumb T = trunc(L * L / (range + L)),
    // at least 4; start = trunc((L - T) / range x (value - minimum)).
    Case const cases[] = {
        {1.0f, 0, 1000, 0, {0, 0, 15, 15}, {0, 15, 15, 122}},
        {1.0f, 0, 1000, 1000, {0, 0, 15, 15}, {0, 293, 15, 400}},
        {1.0f, 100, 1100, 1100, {0, 0, 15, 15}, {0, 293, 15, 400}},
        {1.5f, 0, 1000, 0, {0, 0, 22, 22}, {0, 22, 22, 122}},
        {1.0f, 0, 1000000, 0, {0, 0, 15, 15}, {0, 15, 15, 19}},
        {1.0f, 0, 0, 0, {0, 0, 15, 15}, {0, 15, 15, 400}},
        // A range below 0 (content narrower than its window) has nothing to
        // scroll either: the thumb fills the track, never more.
        {1.0f, 0, -100, 0, {0, 0, 15, 15}, {0, 15, 15, 400}},
        {1.0f, 0, -384, 0, {0, 0, 15, 15}, {0, 15, 15, 400}},
    };
    for (Case const& c : cases)
    {
        // Set before the bar is built. At 1.5 the buttons are 22 long, the track 371 and the thumb
        // 100, hence 22 to 122.
        CJScrollBar::SetButtonScaleFactor(c.factor);
        CJScrollBar bar(nullptr, CJScrollBar::VERTICAL);
        bar.SetRange(c.minimum, c.maximum);
        bar.SetValue(c.value, CJScrollBar::SILENT);
        EXPECT_EQ(Edges(bar.GetUpButtonRect()), c.button) << c.factor << " " << c.maximum;
        EXPECT_EQ(Edges(bar.GetThumbRect()), c.thumb) << c.factor << " " << c.maximum << " " << c.value;
        // Catches a division by the range in the rows where it is 0, which would give an infinite
        // or undefined scale.
        EXPECT_TRUE(std::isfinite(bar.GetPixelsPerUnit()));
    }
    CJScrollBar::SetButtonScaleFactor(1.5f);
    EXPECT_EQ(CJScrollBar::GetButtonSize(), 22) << "trunc(22.5)";
    // This test has no fixture to reset the static factor, and the horizontal bar below expects
    // buttons of 15.
    CJScrollBar::SetButtonScaleFactor(1.0f);

    CJScrollBar across(nullptr, CJScrollBar::HORIZONTAL);
    EXPECT_EQ(Edges(across.GetTrackRect()), (std::vector<int>{15, 0, 400, 15}));
    EXPECT_EQ(Edges(across.GetDownButtonRect()), (std::vector<int>{400, 0, 415, 15}));
    CRAzadav::ForgetSessionResources();
}

TEST_F(ScrollBar, PartsTakeTheMouseAndRepeatWhileHeld)
{
    // Thumb at 65..172 on screen; buttons 50..65 and 450..465.
    EXPECT_EQ(bar->GetPartAtLocalPos(CPoint{5, 5}), CJScrollBar::PART_UP_BUTTON);
    EXPECT_EQ(bar->GetPartAtLocalPos(CPoint{5, 410}), CJScrollBar::PART_DOWN_BUTTON);
    EXPECT_EQ(bar->GetPartAtLocalPos(CPoint{5, 20}), CJScrollBar::PART_THUMB);
    // At value 0 the thumb ends at 122 and the lower button starts at 400, so 200 is in the track
    // below the thumb.
    EXPECT_EQ(bar->GetPartAtLocalPos(CPoint{5, 200}), CJScrollBar::PART_PAGE_DOWN);
    // The bar is 15 wide, so x = 20 is beside it.
    EXPECT_EQ(bar->GetPartAtLocalPos(CPoint{20, 200}), CJScrollBar::PART_OUTSIDE);

    Click(305, 455);
    // One click on the lower button moves one line step, here 1; the click in the track below adds
    // a page step of 10.
    EXPECT_EQ(bar->GetValue(), 1.0f);
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 1);
    Click(305, 300);
    EXPECT_EQ(bar->GetValue(), 11.0f) << "a page below the thumb";
    Click(305, 55);
    EXPECT_EQ(bar->GetValue(), 10.0f);
    EXPECT_EQ(bar->GetMouseMode(), 0);

    // Held: the first step at once, more after the repeat delay.
    Press(305, 455);
    // The mode tells what the held button is doing: 3 here while the lower button repeats, 1 while
    // the thumb is dragged, and 0 when nothing is held.
    EXPECT_EQ(bar->GetMouseMode(), 3);
    EXPECT_EQ(bar->GetValue(), 11.0f);
    // 200 ms is still short of the 250 ms delay.
    Frame(200);
    EXPECT_EQ(bar->GetValue(), 11.0f) << "nothing before the delay";
    for (int i = 0; i < 10; ++i)
        Frame(60);
    // The ten frames add 600 ms, well past the delay. The bound asks for only four more steps, so
    // it does not depend on how repeats fall into frames.
    EXPECT_GE(bar->GetValue(), 15.0f);
    Release();
    EXPECT_EQ(bar->GetMouseMode(), 0);
    float const held = bar->GetValue();
    Frame(500);
    // Half a second is longer than the delay, so a repeat that went on after the release would
    // show.
    EXPECT_EQ(bar->GetValue(), held);

    // The right button does nothing.
    Click(305, 455, 2);
    EXPECT_EQ(bar->GetValue(), held);
}

TEST_F(ScrollBar, DraggingTheThumbAndAnEmptyRange)
{
    bar->SetValue(0.0f, CJScrollBar::SILENT);
    // Local y = 30 is on the thumb, which covers 15 to 122 at value 0.
    Press(305, 80);
    EXPECT_EQ(bar->GetMouseMode(), 1);
    MoveTo(305, 80 + 27);
    Release();
    // 27 pixels at (385 - 107) / 1000 pixels per unit.
    EXPECT_NEAR(bar->GetValue(), 27.0f / 0.278f, 0.01f);

    bar->SetRange(0.0f, 0.0f);
    // The dragged value no longer fits the new range and is brought back to 0.
    EXPECT_EQ(bar->GetValue(), 0.0f);
    // With an empty range the thumb fills the track, so this press still takes hold of it and the
    // drag runs through the same calculation.
    Press(305, 80);
    MoveTo(305, 200);
    Release();
    EXPECT_EQ(bar->GetValue(), 0.0f) << "an empty range never divides";

    parent->notices.clear();
    bar->SetRange(0.0f, 100.0f);
    bar->SetValue(0.0f, CJScrollBar::NOTIFY);
    EXPECT_TRUE(parent->notices.empty()) << "the same value again tells nobody";
    CPoint p{305, 200};
    EXPECT_TRUE(bar->MouseWheelMoved(-1, &p));
    // Wheel movement of -1 raises the value: 12 steps of 1 from 0.
    EXPECT_EQ(bar->GetValue(), 12.0f) << "12 line steps a wheel unit";
}

TEST_F(ScrollBar, CursorsByPart)
{
    CRAzadav::SetStandardCursor(CRAzadav::CURSOR_POINTER, nullptr);
    struct Case
    {
        CPoint p;
        unsigned int kind;
    };
    // Each kind gets its own object, so comparing addresses shows exactly which kind the bar
    // chose.
    CSequence cursors[24];
    for (unsigned int k = 0; k < 24; ++k)
        CRAzadav::SetStandardCursor(static_cast<CRAzadav::CMouseCursorType>(k), &cursors[k]);
    for (Case c : {Case{{5, 20}, 9}, Case{{5, 5}, 15}, Case{{5, 410}, 17}, Case{{5, 300}, 18}})
        EXPECT_EQ(bar->GetMouseCursor(&c.p), &cursors[c.kind]) << c.kind;
    // At value 0 the thumb touches the upper button and leaves no track above it. At 1000 it
    // starts at 293, so y = 100 falls in that part.
    bar->SetValue(1000.0f, CJScrollBar::SILENT);
    CPoint up{5, 100};
    EXPECT_EQ(bar->GetMouseCursor(&up), &cursors[16]);
    CRAzadav::ForgetSessionResources();
}

TEST_F(ScrollBar, WindowContentAndClipping)
{
    CRAzadav* window = Place(new CRAzadav(nullptr, "content"), 0, 0, 200, 100);
    // The content is 50 high in a window of 100, so there is nothing to scroll.
    window->SetVirtualSize(0, 50);
    // A value other than 0 is needed, as resetting 0 to 0 would be no change and send no notice.
    bar->SetValue(30.0f, CJScrollBar::SILENT);
    parent->notices.clear();
    bar->SetFromWindow(window);
    EXPECT_EQ(bar->GetMaximum(), 0.0f);
    EXPECT_EQ(bar->GetValue(), 0.0f);
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 1) << "content that fits resets and tells";
    window->SetVirtualSize(0, 400);
    bar->SetFromWindow(window);
    // Content of 400 less the window's 100 leaves 300 to scroll; the page step is the window's
    // height.
    EXPECT_EQ(bar->GetMaximum(), 300.0f);
    EXPECT_EQ(bar->GetPageStep(), 100.0f);
    EXPECT_EQ(bar->GetLineStep(), 10.0f);

    // A value past any offset (a long drag over a huge range, say) scrolls
    // the window to the end of its content and no further.
    bar->SetTargetWindow(window);
    bar->SetValue(1.0e10f, CJScrollBar::NOTIFY);
    // The value is limited to the maximum before it reaches the window, so the huge number never
    // becomes an offset.
    EXPECT_EQ(bar->GetValue(), 300.0f);
    EXPECT_EQ(window->GetScrollOffset().y, 300);
    bar->SetValue(-1.0e10f, CJScrollBar::NOTIFY);
    EXPECT_EQ(window->GetScrollOffset().y, 0);
    bar->SetTargetWindow(nullptr);

    struct Case
    {
        CRect in;
        bool cut;
        CRect out;
    };
    // The bar covers x from 300 to 315. A left edge inside it moves to 316, one past its right
    // edge, and a right edge inside it moves to 299, one before its left. A rectangle that reaches
    // past both sides, such as 290 to 400, stays as it is and returns false.
    Case const cases[] = {
        {{305, 60, 400, 100}, true, {316, 60, 400, 100}},
        {{200, 60, 310, 100}, true, {200, 60, 299, 100}},
        {{0, 0, 100, 100}, false, {0, 0, 100, 100}},
        {{290, 60, 400, 100}, false, {290, 60, 400, 100}},
    };
    for (Case const& c : cases)
    {
        // The call changes the rectangle in place, so it gets a copy and the table row stays
        // intact.
        CRect r = c.in;
        EXPECT_EQ(bar->ClipScrollBarFromRect(r, CPoint{0, 0}), c.cut) << c.in.left;
        EXPECT_EQ(Edges(r), Edges(c.out)) << c.in.left;
    }
}
