// The list box through the screen window: sorting (text, numeric and
// backwards columns), keys, type-ahead with the injected clock, smooth
// scrolling and its scroll bar, trees that open small levels at once.
#include "core/objects/CDirectoryTree.h"
#include "core/objects/CVirtualArray.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "support/windows/ToolkitScreen.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/lists/CJHeader.h"
#include "windows/lists/CJListBox.h"

#include <string>
#include <vector>

using namespace toolkit_test;

namespace
{
// Exercises the list box end to end: the order of its lines, selection by key and mouse,
// type-ahead, scrolling, trees, tooltips and drawing. Tests fill the shared items, build a list
// over them or over a tree made from them, send input through the screen, and read back the lines,
// the selection and the notices recorded by the parent. Time passes only when a test calls Frame,
// while scrolling advances with each Draw, so a test has to call the right one before it looks at
// a result.
class ListBox : public ToolkitScreen
{
protected:
    void SetUp() override
    {
        ToolkitScreen::SetUp();
        parent = Place(new CNoticeRecorder(), 0, 0, 720, 540);
    }
    // Replaces the contents instead of adding to them. A test that refills under an existing list
    // calls SetDataSource afterwards, so that the list lays itself out again.
    void Fill(std::vector<char const*> const& names)
    {
        items.RemoveAll();
        for (char const* n : names)
            items.Add(n);
    }
    // A list at (100, 100) showing the given number of lines, active.
    CJListBox* MakeList(uint32_t lines, CJListBox::CSortOption sort = CJListBox::SORT_EACH_LEVEL)
    {
        CJListBox* list = new CJListBox(parent, &items, nullptr, 40, sort);
        list->SetHeightInItems(lines);
        parent->AddChildAsFirst(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        list->SetXYPos(100, 100);
        parent->ActivateChild(list);
        // Drops the notices caused by building and activating the list, so that tests count only
        // their own.
        parent->notices.clear();
        return list;
    }
    // Reads the lines in display order. In a tree the children of a closed folder are not lines
    // and do not appear, and a leaf shows only the last part of its path.
    std::vector<std::string> Shown(CJListBox* list)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list->GetNumLines(); ++i)
            out.push_back(list->GetItemText(i).GetCharPtr());
        return out;
    }

    CDynamicList items;
    CNoticeRecorder* parent = nullptr;
};

// Item height with the 10-pixel font: 10 + 2 font units of 2.
int const kItemHeight = 14;
} // namespace

TEST_F(ListBox, SortsEachLevelIgnoringCaseAndLeadingBlanks)
{
    Fill({"banana", "Apple", "  cherry", "apple pie", "Date"});
    CJListBox* sorted = MakeList(5);
    // The order strcasecmp gives after the leading blanks.
    EXPECT_EQ(Shown(sorted), (std::vector<std::string>{"Apple", "apple pie", "banana", "  cherry", "Date"}));
    // Built over the same items after the sorted list: it still shows the order they were added
    // in, so sorting leaves the items themselves alone.
    CJListBox* unsorted = MakeList(5, CJListBox::SORT_NONE);
    EXPECT_EQ(Shown(unsorted),
              (std::vector<std::string>{"banana", "Apple", "  cherry", "apple pie", "Date"}));
    EXPECT_EQ(unsorted->GetCurSel(), -1);
    unsorted->SetCurSel(3, CJListBox::SILENT);
    EXPECT_EQ(unsorted->GetCurSelString(), CJString("apple pie")) << "nodes are item indices";
}

TEST_F(ListBox, NumericAndBackwardsColumns)
{
    Fill({"a\t10", "b\t9", "c\t100", "d\t 55x"});
    CJHeader header;
    header.AddColumn(40, false, CRAzadav::JUSTIFY_LEFT);
    header.AddColumn(40, true, CRAzadav::JUSTIFY_RIGHT);
    header.SetCurrentSortColumn(1);
    // Starts without data, because the header with its sort column has to be in place before the
    // items are sorted. Each later change to the header is likewise followed by SetDataSource.
    CJListBox* list =
        new CJListBox(parent, static_cast<CVirtualArray*>(nullptr), nullptr, 40, CJListBox::SORT_EACH_LEVEL);
    list->SetHeader(&header);
    list->SetDataSource(&items, nullptr);
    // As text, "10" would come before "9". By number the order is 9, 10, 55, 100, with the blank
    // and the "x" of " 55x" ignored.
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"b\t9", "a\t10", "d\t 55x", "c\t100"}))
        << "\"10\" after \"9\"; only digits and points count";
    header.SetColumnSortOrder(1, 1);
    list->SetDataSource(&items, nullptr);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"c\t100", "d\t 55x", "a\t10", "b\t9"}));
    // Column 0 still sorts forwards: the backwards order was set for column 1 alone.
    header.SetCurrentSortColumn(0);
    list->SetDataSource(&items, nullptr);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"a\t10", "b\t9", "c\t100", "d\t 55x"}));
    // The header is a local of this test, so the list lets go of it before it is deleted.
    list->SetHeader(nullptr);
    delete list;
}

TEST_F(ListBox, KeysMoveTheSelection)
{
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("item " + std::string(1, static_cast<char>('a' + i)));
    // The pointers are taken only once names is complete: a growing vector may move its strings,
    // which would leave earlier c_str() pointers dangling.
    std::vector<char const*> raw;
    for (std::string const& n : names)
        raw.push_back(n.c_str());
    Fill(raw);
    items.SetIsSelectable(3, false);
    CJListBox* list = MakeList(5);
    struct Case
    {
        std::vector<unsigned int> keys;
        intptr_t line;
    };
    Case const cases[] = {
        {{kDown}, 0},
        {{kUp}, 0},
        {{kDown, kUp}, 0},
        {{kHome, kDown, kDown, kDown}, 4},
        {{kHome, kDown, kDown, kDown, kUp}, 2},
        {{kEnd}, 19},
        {{kEnd, kDown}, 19},
        {{kHome, kPageDown}, 5},
        {{kHome, kPageDown, kPageDown, kPageDown, kPageDown}, 19},
        {{kEnd, kPageUp}, 14},
        {{kHome, kDown, kPageUp}, 0},
        {{kEnd, kUp, kPageDown}, 19},
    };
    for (Case const& c : cases)
    {
        // Each case starts with no selection, so the result of one never leads into the next.
        list->SetCurSel(-1, CJListBox::SILENT);
        Keys(c.keys);
        EXPECT_EQ(static_cast<intptr_t>(list->GetCurSelLine()), c.line) << c.keys.size() << " keys";
    }
    list->SetCurSel(-1, CJListBox::SILENT);
    parent->notices.clear();
    Keys({kDown, kDown, kDown});
    EXPECT_EQ(list->GetCurSelLine(), 2u);
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 3);
    Keys({kHome, kUp});
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 4) << "Up at line 0 changes nothing";
}

TEST_F(ListBox, TypeAheadFollowsTheClock)
{
    Fill({"Alpha", "Beta", "Bravo", "Charlie", "Delta"});
    CJListBox* list = MakeList(5);
    // "b" alone would fit Beta first; the second letter narrows the match to Bravo.
    Type("br");
    EXPECT_EQ(list->GetCurSelString(), CJString("Bravo"));
    EXPECT_EQ(list->GetTypedText(), CJString("br"));
    // Just past the 2 seconds after which the typed text is forgotten; otherwise the "c" would
    // extend "br".
    Frame(2100);
    Type("c");
    EXPECT_EQ(list->GetCurSelString(), CJString("Charlie")) << "after 2 seconds the search starts again";
    Type("x");
    EXPECT_EQ(list->GetTypedText(), CJString("c")) << "a character that matches nothing is dropped";
    EXPECT_EQ(recorder.Count("Player Error.wav"), 1);
    // Matches only because the "x" was dropped: the text is now "ch", not "cxh".
    Type("h");
    EXPECT_EQ(list->GetCurSelString(), CJString("Charlie"));
    Keys({kBackspace});
    EXPECT_EQ(list->GetTypedText(), CJString("c"));
    Frame(2100);
    // No item starts with "lt", but Delta holds it from its third letter, hence the match offset
    // of 2.
    Type("lt");
    EXPECT_EQ(list->GetCurSelString(), CJString("Delta")) << "a text inside an item matches too";
    EXPECT_EQ(list->GetTypedMatchOffset(), 2u);
    Keys({kHome});
    EXPECT_TRUE(list->GetTypedText().IsEmpty()) << "moving keys clear the typed text";
    Frame(2100);
    Type("q");
    EXPECT_EQ(recorder.Count("Player Error.wav"), 1) << "a first character without a match stays quietly";
}

TEST_F(ListBox, ScrollsSmoothlyWithItsScrollBar)
{
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("line " + std::to_string(10 + i));
    std::vector<char const*> raw;
    for (std::string const& n : names)
        raw.push_back(n.c_str());
    Fill(raw);
    CJListBox* list = MakeList(5);
    EXPECT_EQ(list->GetVisibleLines(), 5u);
    ASSERT_NE(list->GetScrollBar(), nullptr) << "20 lines in 5 rows need a bar";
    // The range is what does not fit: 20 lines less the 5 shown, or 15 * 14 = 210 pixels.
    EXPECT_EQ(list->GetScrollBar()->GetMaximum(), 15.0f * kItemHeight);
    EXPECT_EQ(list->GetMaxVScrollOffset(), 15u * kItemHeight);

    // Selecting only sets the target, here 8 * 14 - 5 * 14 = 42; the offset stays at 0 until the
    // list is drawn.
    list->SetCurSelBySortedItemNumber(7, CJListBox::NOTIFY);
    // Line 7 ends at 8 item heights; 5 fit: 3 item heights of excess.
    EXPECT_EQ(list->GetDesiredVScrollOffset(), 3u * kItemHeight);
    EXPECT_EQ(list->GetVScrollOffset(), 0u);
    std::vector<uint32_t> steps;
    // The limit of 8 draws ends the loop even if the offset never reaches its target.
    for (int i = 0; i < 8 && list->GetVScrollOffset() != list->GetDesiredVScrollOffset(); ++i)
    {
        Draw();
        steps.push_back(list->GetVScrollOffset());
    }
    // From 0 the first draw lands on 42 - 14 = 28, then come 32, 36 and 40. Only 2 pixels are left
    // after that, less than a step, so the last draw goes straight to 42.
    EXPECT_EQ(steps, (std::vector<uint32_t>{28, 32, 36, 40, 42}))
        << "a jump to one item height short, then 4 pixels a draw, then the snap";
    EXPECT_EQ(list->GetScrollBar()->GetValue(), 42.0f);

    // The wheel moves the target by item heights.
    CPoint p{list->GetScreenRect().left + 5, list->GetScreenRect().top + 5};
    // A positive step scrolls up by one item height, from 42 to 28. A large negative one stops at
    // 15 * 14 = 210, the greatest offset.
    screen->MouseWheelMoved(1, &p);
    EXPECT_EQ(list->GetDesiredVScrollOffset(), 28u);
    screen->MouseWheelMoved(-100, &p);
    EXPECT_EQ(list->GetDesiredVScrollOffset(), 15u * kItemHeight) << "limited to the last page";

    // The bar scrolls the list at once.
    list->GetScrollBar()->SetValue(14.0f, CJScrollBar::NOTIFY);
    EXPECT_EQ(list->GetVScrollOffset(), 14u);
    EXPECT_EQ(list->GetDesiredVScrollOffset(), 14u);

    // A list whose lines fit has no bar; more lines bring one.
    Fill({"one", "two", "three"});
    list->SetDataSource(&items, nullptr);
    EXPECT_EQ(list->GetScrollBar(), nullptr);
    // Back to 20 lines in the same list: the bar must come back as well as go away.
    Fill(raw);
    list->SetDataSource(&items, nullptr);
    EXPECT_NE(list->GetScrollBar(), nullptr);
}

TEST_F(ListBox, MouseSelectsTheLineUnderThePointer)
{
    Fill({"zero", "one", "two", "three"});
    // Unlike MakeList, this does not activate the list, so the click has to select without the
    // test having done so.
    CJListBox* list = new CJListBox(parent, &items, nullptr, 40, CJListBox::SORT_NONE);
    list->SetHeightInItems(4);
    parent->AddChildAsFirst(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    list->SetXYPos(100, 100);
    parent->notices.clear();
    // Lines start one font unit (2 pixels) down.
    Click(110, 100 + 2 + 2 * kItemHeight + 1);
    EXPECT_EQ(list->GetCurSelLine(), 2u);
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 1);
    Press(110, 100 + 2 + 1);
    MoveTo(110, 100 + 2 + 3 * kItemHeight + 1);
    Release();
    EXPECT_EQ(list->GetCurSelLine(), 3u) << "dragging follows the pointer";
}

TEST_F(ListBox, TreesOpenSmallLevelsAndFollowTheArrowKeys)
{
    Fill({"Racing/Kart", "Racing/Rally", "Puzzle/Blocks", "Puzzle/Gems", "Puzzle/Tiles", "Solo"});
    CDirectoryTree tree(&items);
    CJListBox* list = new CJListBox(parent, &tree, nullptr, 40, CJListBox::SORT_EACH_LEVEL);
    list->SetHeightInItems(8);
    parent->AddChildAsFirst(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    parent->ActivateChild(list);
    EXPECT_TRUE(list->GetHasTreeStructure());
    // Three top-level nodes: none expanded (more than two).
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Puzzle", "Racing", "Solo"}));
    list->SetCurSelBySortedItemNumber(1, CJListBox::SILENT);
    Keys({kRight});
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Puzzle", "Racing", "Kart", "Rally", "Solo"}));
    // The two Downs go from Racing through Kart to Rally. Left on that leaf only moves to the
    // folder; the next Left, on the open folder, closes it.
    Keys({kDown, kDown, kLeft});
    EXPECT_EQ(list->GetCurSelString(), CJString("Racing")) << "Left on a child selects its parent";
    Keys({kLeft});
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Puzzle", "Racing", "Solo"}));
    // Opens every folder: three top-level lines, three puzzles and two racing games make 8. The
    // "/" below closes them all again.
    Keys({'*'});
    EXPECT_EQ(list->GetNumLines(), 8u);
    EXPECT_EQ(list->GetCurSelString(), CJString("Racing")) << "the selection keeps its node";
    Keys({'/'});
    EXPECT_EQ(list->GetNumLines(), 3u);
    // A selected leaf inside a closed folder is shown by opening it.
    list->SetCurSel(static_cast<intptr_t>(items.Find("Puzzle/Gems")), CJListBox::SILENT);
    EXPECT_EQ(list->GetCurSelString(), CJString("Gems"));
    EXPECT_EQ(list->GetNumLines(), 6u);
    // The list reads from the local tree, which ends with this test body, while the parent lives
    // on in the fixture; so the list is deleted here.
    delete list;
}

TEST_F(ListBox, DrawingPutsTheSharedOpacitiesBack)
{
    Fill({"one", "two", "three"});
    // Combines an unselectable item with a disabled list, so that both states are drawn in one
    // pass.
    items.SetIsSelectable(1, false);
    CJListBox* list = MakeList(3);
    list->SetCurSelBySortedItemNumber(0, CJListBox::SILENT);
    list->SetEnabled(false);
    Draw();
    // Both blit objects are shared with other drawing, so an opacity left changed here would show
    // in whatever is drawn next.
    EXPECT_EQ(BlitTrans.GetOpacity(), 1.0f);
    EXPECT_EQ(BlitNormal.GetOpacity(), 1.0f);
}

TEST_F(ListBox, TooltipsShowTextsThatDoNotFitAndItemTips)
{
    Fill({"Short", "A catalogue title far too long for this narrow list", "Tipped"});
    items.SetToolTip(2, "Two players, online");
    CJListBox* list = new CJListBox(parent, &items, nullptr, 20, CJListBox::SORT_NONE);
    list->SetHeightInItems(3);
    parent->AddChildAsFirst(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    list->SetXYPos(100, 100);
    ASSERT_LT(list->GetWidth(), 200) << "the maximum width keeps the list narrow";
    int const x = 110;
    auto lineY = [&](int line) { return 100 + 2 + line * kItemHeight + 3; };
    MoveTo(x, lineY(1));
    EXPECT_EQ(screen->GetToolTipText(), CJString("A catalogue title far too long for this narrow list"));
    MoveTo(x, lineY(2));
    EXPECT_EQ(screen->GetToolTipText(), CJString("Two players, online")) << "an item's own tip";
    // The fitting line comes last, while another tip is showing, so the list has to clear the old
    // tip and not merely avoid setting one.
    MoveTo(x, lineY(0));
    EXPECT_EQ(screen->GetToolTipText(), CJString("")) << "a text that fits has none";
}

TEST_F(ListBox, ALevelOfOneOrTwoNodesOpensItsLastAtOnce)
{
    Fill({"Arcade/Retro/Pong", "Arcade/Retro/Snake", "Arcade/Retro/Tanks", "Board/Chess", "Cards/Solitaire"});
    CDirectoryTree tree(&items);
    CJListBox* list = new CJListBox(parent, &tree, nullptr, 40, CJListBox::SORT_EACH_LEVEL);
    list->SetHeightInItems(8);
    parent->AddChildAsFirst(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Arcade", "Board", "Cards"}));
    // Adds four lines for one call: Retro, and its three games because it is the only child.
    list->Expand(0);
    EXPECT_EQ(Shown(list),
              (std::vector<std::string>{"Arcade", "Retro", "Pong", "Snake", "Tanks", "Board", "Cards"}))
        << "Arcade's only child opens with it";
    // Bit 2 stands for the third level, where the games are: set on Tanks, which ends that level,
    // and clear on Pong, which has others after it.
    EXPECT_EQ(list->GetLine(4).m_LastChildBits & (1u << 2), 1u << 2) << "the last leaf ends its level";
    EXPECT_EQ(list->GetLine(2).m_LastChildBits & (1u << 2), 0u);
    list->Collapse(0);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Arcade", "Board", "Cards"}));
    delete list;
}

TEST_F(ListBox, ASelectionBelowKeepsItsNodeWhenALevelOpensWithItsOnlyChild)
{
    // Opening Arcade adds Retro and, since it is Arcade's only child, Retro's
    // three games: the selection below moves down by all four lines.
    Fill({"Arcade/Retro/Pong", "Arcade/Retro/Snake", "Arcade/Retro/Tanks", "Board/Chess", "Cards/Solitaire",
          "Dice/Yacht"});
    CDirectoryTree tree(&items);
    std::vector<std::string> const top{"Arcade", "Board", "Cards", "Dice"};
    for (uint32_t line = 1; line < 4; ++line)
    {
        CJListBox* list = new CJListBox(parent, &tree, nullptr, 40, CJListBox::SORT_EACH_LEVEL);
        list->SetHeightInItems(8);
        parent->AddChildAsFirst(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        // Earlier rounds opened Arcade over this same tree, yet each new list starts closed: what
        // is open belongs to the list, not to the tree.
        ASSERT_EQ(Shown(list), top);
        list->SetCurSelBySortedItemNumber(line, CJListBox::SILENT);
        list->Expand(0);
        EXPECT_EQ(list->GetNumLines(), 8u);
        EXPECT_EQ(list->GetCurSelLine(), line + 4) << top[line];
        EXPECT_EQ(list->GetCurSelString(), CJString(top[line].c_str()));
        delete list;
    }
}

// The longest run of white pixels (the test font's solid glyphs) along a row
// of the back buffer.
int LongestWhiteRun(CDirtyRectFrame const& back, int y, int left, int right)
{
    unsigned const white = 0xFFFF; // 16-bit 5-6-5
    int best = 0, run = 0;
    for (int x = left; x < right; ++x)
    {
        // Any other colour sets the run back to 0: two white pixels, a black one and a white one
        // give 2. The right end is not included, and an empty range gives 0.
        run = back.PPoint(x, y) == white ? run + 1 : 0;
        best = run > best ? run : best;
    }
    return best;
}

TEST_F(ListBox, AScrollBarLeavesTheWidestItemWhole)
{
    // "List item 03": ten glyphs of 5 pixels and two blanks of 4, one solid
    // white run of 58 pixels in the test font.
    int const kTextWidth = 10 * 5 + 2 * 4;
    std::vector<std::string> names;
    // The zero before single digits gives all twelve names the same length, so the third line is
    // as wide as any.
    for (int i = 1; i <= 12; ++i)
        names.push_back((i < 10 ? "List item 0" : "List item ") + std::to_string(i));
    std::vector<char const*> raw;
    for (std::string const& n : names)
        raw.push_back(n.c_str());
    Fill(raw);

    struct Case
    {
        char const* what;
        uint32_t lines;
        bool bar;
    };
    for (Case const c : {Case{"every line shown", 12, false}, Case{"five of twelve lines", 5, true}})
    {
        CJListBox* list = MakeList(c.lines, CJListBox::SORT_NONE);
        ASSERT_EQ(list->GetScrollBar() != nullptr, c.bar) << c.what;
        Draw();
        CRect const& r = list->GetScreenRect();
        // The middle row of the third line ("List item 03").
        int const y = r.top + 3 + 2 * kItemHeight + 1 + 5;
        // Stops the scan where the bar begins, so that white pixels in the bar cannot be counted
        // as text.
        int const textRight = list->GetScrollBar() ? list->GetScrollBar()->GetScreenRect().left : r.right;
        // A run shorter than 58 pixels would mean that part of the text is covered or cut off.
        EXPECT_EQ(LongestWhiteRun(back, y, r.left, textRight), kTextWidth) << c.what;
        if (list->GetScrollBar())
        {
            EXPECT_EQ(list->GetScrollBar()->GetScreenRect().right, r.right) << c.what << ": the bar is inside";
        }
        // The first list is destroyed and a frame passes before the next case, so the second list
        // is measured without it.
        list->Destroy();
        Frame();
    }
}
