// Pull-down menus through the screen window: separators, keys, choosing an
// item (the menu hides before the command runs, the chain closes after),
// submenus that open right of their item or, when they do not fit, left of
// the menu and higher up.
#include "support/windows/ToolkitScreen.h"
#include "windows/input/CCommand.h"
#include "windows/menus/CJMenu.h"
#include "windows/menus/CJMenuItem.h"

#include <string>
#include <vector>

using namespace toolkit_test;

namespace
{
// Notes what it sees when its command runs.
struct CWitness
{
    // Only Open sets this. While it is null, as in the tests that build their menus by hand, Run
    // logs "ran while hidden" whatever is on the screen.
    CJPullDownMenu* menu = nullptr;
    std::vector<std::string> log;
    void Run() { log.push_back(menu && menu->IsVisible() ? "ran while shown" : "ran while hidden"); }
    // Only the "Save" command is built with this check. Changing the flag shows in the item once
    // AutoSetEnabled has been called, so the tests call it after each change.
    bool CanRun() { return allowed; }
    bool allowed = true;
};

class Menus : public ToolkitScreen
{
protected:
    // Builds the menu that most tests share, with one separator before the first item and two in a
    // row between "Open" and "Save", so that both cases are covered at once. The pointer returned
    // serves only while the menu is open; to see whether it closed, ask Shown().
    CJPullDownMenu* Open(int x, int y)
    {
        CJPullDownMenu* menu = new CJPullDownMenu(screen);
        witness.menu = menu;
        menu->AddSeparator();
        menu->AddItem(
            new CJTextMenuItem(menu, "Open", new CObjectFunctionCommand<CWitness>(&witness, &CWitness::Run)));
        menu->AddSeparator();
        menu->AddSeparator();
        menu->AddItem(new CJTextMenuItem(
            menu, "Save", new CObjectFunctionCommand<CWitness>(&witness, &CWitness::Run, &CWitness::CanRun)));
        menu->AddItem(new CJTextMenuItem(menu, "Quit", nullptr));
        // The mouse must be in place first, because WP_AT_MOUSE takes the menu's position from it.
        MoveTo(x, y);
        screen->OpenWindow(menu, CRAzadav::WP_AT_MOUSE);
        return menu;
    }
    std::vector<std::string> Items(CJMenu* menu)
    {
        // Items in the order they stand, top to bottom.
        std::vector<std::pair<int, std::string>> rows;
        // The child list is no guide to the layout: the selected item moves to its front, as the
        // key test relies on. Hence the sort by top edge.
        for (CRAzadav* c = menu->GetFirstChild(); c; c = c->GetNextSibling())
            if (CJMenuItem* item = dynamic_cast<CJMenuItem*>(c))
                rows.push_back({item->GetPos()->top, item->IsSeparator() ? "-" : item->GetTitle()});
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto const& r : rows)
            out.push_back(r.second);
        return out;
    }
    // Null when the screen has no child or its first one is not a pull-down menu. With a submenu
    // open this is the submenu, not the menu it came from.
    CJPullDownMenu* Shown() { return dynamic_cast<CJPullDownMenu*>(screen->GetFirstChild()); }

    // One log for the whole test: entries add up over loop passes and reopened menus, and the
    // closing counts depend on that.
    CWitness witness;
};
} // namespace

TEST_F(Menus, SeparatorsNeverLeadOrDouble)
{
    CJPullDownMenu* menu = Open(50, 50);
    // Added were -, Open, -, -, Save, Quit: the leading separator is gone and the pair has become
    // one.
    EXPECT_EQ(Items(menu), (std::vector<std::string>{"Open", "-", "Save", "Quit"}));
    // Every item takes the widest item's width.
    for (CRAzadav* c = menu->GetFirstChild(); c; c = c->GetNextSibling())
        EXPECT_EQ(c->GetWidth(), menu->GetFirstChild()->GetWidth());
    EXPECT_EQ(menu->GetSpaceAroundText(), 0);
    EXPECT_TRUE(menu->IsModal());
}

TEST_F(Menus, KeysSkipSeparatorsAndChoosingHidesThenCloses)
{
    CJPullDownMenu* menu = Open(50, 50);
    // The first child stands for the selected item here, so each key press is checked by the title
    // found at the front.
    EXPECT_STREQ(menu->GetFirstChild()->GetTitle(), "Open");
    Keys({kDown});
    EXPECT_STREQ(menu->GetFirstChild()->GetTitle(), "Save") << "the separator is not a tab stop";
    Keys({kUp});
    EXPECT_STREQ(menu->GetFirstChild()->GetTitle(), "Open");
    Keys({kEnter});
    EXPECT_EQ(witness.log, (std::vector<std::string>{"ran while hidden"}));
    EXPECT_EQ(Shown(), nullptr) << "the menu closed after its command";

    menu = Open(50, 50);
    Keys({kEscape});
    EXPECT_EQ(Shown(), nullptr);
    // Still the one entry from Enter above: Escape closes the menu without running anything.
    EXPECT_EQ(witness.log.size(), 1u);
}

TEST_F(Menus, ItemsEnableFromTheirCommandsAndTheMouseChooses)
{
    witness.allowed = false;
    CJPullDownMenu* menu = Open(50, 50);
    menu->AutoSetEnabled();
    CRAzadav* save = nullptr;
    for (CRAzadav* c = menu->GetFirstChild(); c; c = c->GetNextSibling())
        if (std::string(c->GetTitle()) == "Save")
            save = c;
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->IsEnabled());
    // Taken once and used for both clicks, since the menu stays open and in place after the first.
    // Two pixels in from the corner lies within the item.
    CRect const r = save->GetScreenRect();
    Click(r.left + 2, r.top + 2);
    EXPECT_TRUE(witness.log.empty()) << "a disabled item does nothing";
    ASSERT_NE(Shown(), nullptr);

    witness.allowed = true;
    menu->AutoSetEnabled();
    EXPECT_TRUE(save->IsEnabled());
    Click(r.left + 2, r.top + 2);
    EXPECT_EQ(witness.log, (std::vector<std::string>{"ran while hidden"}));
    EXPECT_EQ(Shown(), nullptr);

    Open(50, 50);
    Click(700, 500);
    EXPECT_EQ(Shown(), nullptr) << "a press outside closes the menu";
}

TEST_F(Menus, SubmenusOpenWhereTheyFitAndCloseWithTheChain)
{
    // Where the menu's top left corner goes, and whether the submenu is expected left of the menu
    // or shifted up.
    struct Case
    {
        int x, y;
        bool left;
        bool up;
    };
    // The first position has room both ways, x = 650 leaves too little to the right, and y = 520
    // too little below.
    for (Case c : {Case{50, 50, false, false}, Case{650, 50, true, false}, Case{50, 520, false, true}})
    {
        CJPullDownMenu* menu = new CJPullDownMenu(screen);
        CJTextMenuItem* more = new CJTextMenuItem(menu, "More", nullptr);
        menu->AddItem(more);
        CJPullDownMenu* sub = new CJPullDownMenu(screen);
        sub->AddItem(new CJTextMenuItem(sub, "First choice",
                                        new CObjectFunctionCommand<CWitness>(&witness, &CWitness::Run)));
        sub->AddItem(new CJTextMenuItem(sub, "Second choice", nullptr));
        sub->AddItem(new CJTextMenuItem(sub, "Third choice", nullptr));
        // From here the item keeps the submenu, which is not on the screen until the item is
        // executed.
        more->SetSubMenu(sub);
        more->SetHasArrow(true);
        CRect r{c.x, c.y, c.x + menu->GetWidth(), c.y + menu->GetHeight()};
        menu->SetPos(&r);
        screen->AddChildAsFirst(menu, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        Draw();

        more->Execute();
        ASSERT_EQ(more->GetOpenSubMenu(), sub);
        EXPECT_EQ(sub->GetOwnerItem(), more);
        EXPECT_EQ(screen->GetFirstChild(), sub);
        CRect const m = menu->GetScreenRect();
        CRect const s = sub->GetScreenRect();
        CRect const i = more->GetScreenRect();
        // The item's right edge less both widths. With a right edge of 750, a menu 100 wide and a
        // submenu 140 wide, the submenu starts at 510 and ends at 650, where the menu begins.
        if (c.left)
            EXPECT_EQ(s.left, i.right - sub->GetWidth() - menu->GetWidth()) << c.x;
        else
            EXPECT_EQ(s.left, i.right) << c.x;
        // Shifted up by the difference in height, so the bottoms of submenu and item line up: a
        // submenu 60 high beside an item 20 high starts 40 above it.
        if (c.up)
            EXPECT_EQ(s.top, i.top - (sub->GetHeight() - more->GetHeight())) << c.y;
        else
            EXPECT_EQ(s.top, i.top) << c.y;
        (void)m;

        // Escape in the submenu puts it back into its item's keeping.
        Keys({kEscape});
        // Only the submenu has closed: it has no parent, the item holds it again, and the menu is
        // back in front. The same submenu can therefore be opened a second time below.
        EXPECT_EQ(more->GetOpenSubMenu(), nullptr);
        EXPECT_EQ(more->GetStoredSubMenu(), sub);
        EXPECT_EQ(sub->GetParent(), nullptr);
        EXPECT_EQ(screen->GetFirstChild(), menu);

        // Choosing in the submenu closes the whole chain.
        more->Execute();
        // No arrow key was pressed, so Enter takes "First choice", the only item here with a
        // command.
        Keys({kEnter});
        EXPECT_EQ(Shown(), nullptr);
    }
    // One run for each of the three positions; the Escapes added none.
    EXPECT_EQ(witness.log.size(), 3u);
}

TEST_F(Menus, TheMouseChoosesInASubmenuOrClosesTheChainFromIt)
{
    // A click on a submenu's item runs it and frees the whole chain from
    // under the click; a press outside the submenu closes the chain too.
    for (bool choose : {true, false})
    {
        CJPullDownMenu* menu = new CJPullDownMenu(screen);
        CJTextMenuItem* more = new CJTextMenuItem(menu, "More", nullptr);
        menu->AddItem(more);
        CJPullDownMenu* sub = new CJPullDownMenu(screen);
        CJTextMenuItem* first = new CJTextMenuItem(
            sub, "First choice", new CObjectFunctionCommand<CWitness>(&witness, &CWitness::Run));
        sub->AddItem(first);
        sub->AddItem(new CJTextMenuItem(sub, "Second choice", nullptr));
        more->SetSubMenu(sub);
        CRect r{50, 50, 50 + menu->GetWidth(), 50 + menu->GetHeight()};
        menu->SetPos(&r);
        screen->AddChildAsFirst(menu, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        Draw();
        more->Execute();
        Draw();
        ASSERT_EQ(screen->GetFirstChild(), sub);
        if (choose)
        {
            // Copied before the click, because the item is freed along with the chain.
            CRect const f = first->GetScreenRect();
            Click(f.left + 2, f.top + 2);
        }
        else
            Click(700, 500);
        Draw();
        EXPECT_EQ(Shown(), nullptr) << choose;
    }
    // A single entry from two passes: the click on the item ran the command, the press outside did
    // not.
    EXPECT_EQ(witness.log, (std::vector<std::string>{"ran while hidden"}));
}
