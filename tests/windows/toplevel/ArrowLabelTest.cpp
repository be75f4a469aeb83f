// The arrows that the toolkit prints as text (the scroll bar's buttons and a
// menu item's submenu mark), drawn with each sample font: every arrow is a
// shape pointing its way, not the empty box a font shows for a character it
// has no picture for. The pictures go into the build tree:
//   <build>/tests/arrow_labels_<font>.png
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "os/Platform.h"
#include "support/SkinSamplePage.h"
#include "windows/CRAzadav.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/input/CMouse.h"
#include "windows/menus/CJMenu.h"
#include "windows/menus/CJMenuItem.h"
#include "windows/screen/CScreenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The ink of a drawn arrow, counted per column (left to right) and per row
// (top to bottom).
struct Ink
{
    std::vector<int> columns;
    std::vector<int> rows;
    int total = 0;
    // Where the ink's weight lies between its first and its last non-empty
    // entry: 0 at the first, 1 at the last. A triangle's weight lies a third
    // of the way from its base; an outlined box's in the middle.
    static double Balance(std::vector<int> const& counts)
    {
        int first = -1, last = -1;
        double sum = 0, weighted = 0;
        for (int i = 0; i < int(counts.size()); ++i)
            if (counts[i])
            {
                if (first < 0)
                    first = i;
                last = i;
                sum += counts[i];
                weighted += double(counts[i]) * i;
            }
        if (last <= first)
            return 0.5;
        return (weighted / sum - first) / double(last - first);
    }
    // Pixels from the first to the last non-empty entry.
    static int Extent(std::vector<int> const& counts)
    {
        int first = -1, last = -1;
        for (int i = 0; i < int(counts.size()); ++i)
            if (counts[i])
            {
                if (first < 0)
                    first = i;
                last = i;
            }
        return first < 0 ? 0 : last - first + 1;
    }
    int Width() const { return Extent(columns); }
    int Height() const { return Extent(rows); }
};

class ArrowLabels : public ::testing::TestWithParam<char const*>
{
protected:
    void SetUp() override
    {
        if (!stage.Enter(GetParam(), CColor(40, 40, 40, 255)))
            GTEST_SKIP() << "the sample themes are not built";
        ASSERT_NE(font, nullptr) << GetParam();
        CJScrollBar::SetButtonScaleFactor(1.5f);
    }
    void TearDown() override
    {
        CJScrollBar::SetButtonScaleFactor(1.0f);
        stage.Leave();
    }
    template <class T> T* Place(T* window, int left, int top, int right, int bottom)
    {
        CRect r{left, top, right, bottom};
        window->SetPos(&r);
        screen->AddChildAsFirst(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        return window;
    }
    // The ink inside a screen box: the light pixels of the text (white or
    // yellow in the sample fonts), far lighter than the buttons' grey
    // texture (the back buffer is 16-bit, 5-6-5).
    Ink InkIn(CRect const& box)
    {
        Ink ink;
        ink.columns.assign(size_t(box.Width()), 0);
        ink.rows.assign(size_t(box.Height()), 0);
        auto const light = [](unsigned p) {
            return ((p >> 11) & 31) >= 22 && ((p >> 5) & 63) >= 44;
        };
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (light(back.PPoint(x, y)))
                {
                    ++ink.columns[size_t(x - box.left)];
                    ++ink.rows[size_t(y - box.top)];
                    ++ink.total;
                }
        return ink;
    }
    // The inside of a button, past its two-pixel bevel.
    static CRect Inside(CRAzadav* window, CRect const& local)
    {
        CRect const& s = window->GetScreenRect();
        return CRect{s.left + local.left + 2, s.top + local.top + 2, s.left + local.right - 2,
                     s.top + local.bottom - 2};
    }
    void Write(char const* what)
    {
        std::string name = std::string(NIMBREL_BINARY_DIR) + "/tests/arrow_labels_" + what + ".png";
        for (char& c : name)
            if (c == ' ' || c == '!')
                c = '_';
        SkinSample::WritePng(back, name);
    }

    SkinSample::Stage stage;
    CFont*& font = stage.font;
    CDirtyRectFrame& back = stage.back;
    CScreenWindow*& screen = stage.screen;
};

// A left arrow has its weight towards its right end (its base), a right
// arrow towards its left end, and so on; an empty box is balanced.
void ExpectPointing(Ink const& ink, char side, std::string const& what)
{
    ASSERT_GE(ink.total, 8) << what << ": nothing drawn";
    double const balance = Ink::Balance(side == 'l' || side == 'r' ? ink.columns : ink.rows);
    bool const tipFirst = side == 'l' || side == 'u';
    if (tipFirst)
        EXPECT_GT(balance, 0.58) << what << ": no tip at the start";
    else
        EXPECT_LT(balance, 0.42) << what << ": no tip at the end";
}

TEST_P(ArrowLabels, ScrollBarButtonsPointTheirWay)
{
    CJScrollBar* horizontal = Place(new CJScrollBar(screen, CJScrollBar::HORIZONTAL), 100, 100, 400, 122);
    CJScrollBar* vertical = Place(new CJScrollBar(screen, CJScrollBar::VERTICAL), 500, 100, 522, 400);
    screen->Draw();
    Write((std::string("scroll_bar_") + GetParam()).c_str());

    Ink const left = InkIn(Inside(horizontal, horizontal->GetUpButtonRect()));
    Ink const right = InkIn(Inside(horizontal, horizontal->GetDownButtonRect()));
    Ink const up = InkIn(Inside(vertical, vertical->GetUpButtonRect()));
    Ink const down = InkIn(Inside(vertical, vertical->GetDownButtonRect()));
    ExpectPointing(left, 'l', "left button");
    ExpectPointing(right, 'r', "right button");
    ExpectPointing(up, 'u', "up button");
    ExpectPointing(down, 'd', "down button");

    // The four arrows are one shape turned: a horizontal arrow is as long
    // and as broad as a vertical one (a pixel either way for rounding).
    for (Ink const* horizontalArrow : {&left, &right})
        for (Ink const* verticalArrow : {&up, &down})
        {
            EXPECT_NEAR(horizontalArrow->Width(), verticalArrow->Height(), 1) << "length";
            EXPECT_NEAR(horizontalArrow->Height(), verticalArrow->Width(), 1) << "breadth";
        }
}

TEST_P(ArrowLabels, SubmenuMarkPointsRight)
{
    CJPullDownMenu* menu = new CJPullDownMenu(screen);
    CJTextMenuItem* more = new CJTextMenuItem(menu, "More games", nullptr);
    menu->AddItem(more);
    // A longer item widens the menu, leaving room between the title and the
    // mark.
    menu->AddItem(new CJTextMenuItem(menu, "Every game of the catalogue", nullptr));
    more->SetSubMenu(new CJPullDownMenu(screen));
    more->SetHasArrow(true);
    CRect r{100, 100, 100 + menu->GetWidth(), 100 + menu->GetHeight()};
    menu->SetPos(&r);
    screen->AddChildAsFirst(menu, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    screen->Draw();
    Write((std::string("menu_") + GetParam()).c_str());

    // The mark is printed right-justified at the item's right text margin,
    // well right of the title.
    CRect const& item = more->GetScreenRect();
    int const titleEnd = item.left + int(font->GetWidth("More games")) + 12;
    ASSERT_LT(titleEnd, item.right - 20);
    CRect mark{titleEnd, item.top + 1, item.right - 1, item.bottom - 1};
    Ink const ink = InkIn(mark);
    ExpectPointing(ink, 'r', "submenu mark");
    // The scroll bar's triangle, as broad as it is long (a pixel either way
    // for rounding), not a flattened pointer.
    EXPECT_NEAR(ink.Height(), ink.Width(), 1) << "breadth against length";
}

INSTANTIATE_TEST_SUITE_P(SampleFonts, ArrowLabels,
                         ::testing::Values("Plain Text", "Plain Heading", "!Unset Font"),
                         [](::testing::TestParamInfo<char const*> const& info) {
                             std::string name;
                             for (char const* p = info.param; *p; ++p)
                                 if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
                                     name += *p;
                             return name;
                         });
} // namespace
