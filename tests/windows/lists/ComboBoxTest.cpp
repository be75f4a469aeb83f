// The combo box and its pop-up list through the screen window: opening by
// key, button and press, cancelling (Escape, a press outside) back to the
// choice held before, confirming (Enter, Tab, a pick), and placement.
#include "core/objects/CVirtualArray.h"
#include "support/windows/ToolkitScreen.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/lists/CJComboBox.h"
#include "windows/lists/CJPopUpListBox.h"

#include <string>

using namespace toolkit_test;

namespace
{
// Drives a combo box and its pop-up list with keys and clicks, and checks the choice, the notices
// sent to the parent and where the pop-up appears. SetUp fills thirty items, "Game 00" to "Game
// 29", under a parent that records notices. Make then adds an active combo box holding item 4, the
// starting point for the choices the tests expect. Shown finds the pop-up as the screen's first
// child, so a test opens the list first and asks for it afterwards.
class ComboBox : public ToolkitScreen
{
protected:
    void SetUp() override
    {
        ToolkitScreen::SetUp();
        parent = Place(new CNoticeRecorder(), 0, 0, 720, 540);
        for (int i = 0; i < 30; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "Game %02d", i);
            items.Add(name);
        }
    }
    // T is the combo box class under test, CJComboBox or CJPopUpMenu. The notices are cleared
    // last, so that nothing sent while setting up enters the counts of a test.
    template <class T> T* Make(int x, int y)
    {
        T* combo = new T(parent, &items, 60, nullptr);
        parent->AddChildAsFirst(combo, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        combo->SetXYPos(x, y);
        parent->ActivateChild(combo);
        combo->SetCurSel(4, CJListBox::SILENT);
        parent->notices.clear();
        return combo;
    }
    // Gives null when the screen's first child is of another type, which the tests read as "no
    // pop-up open".
    CJPopUpListBox* Shown() { return dynamic_cast<CJPopUpListBox*>(screen->GetFirstChild()); }

    CDynamicList items;
    CNoticeRecorder* parent = nullptr;
};
} // namespace

TEST_F(ComboBox, EscapeRestoresTheChoiceHeldBeforeOpening)
{
    CJComboBox* combo = Make<CJComboBox>(100, 100);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 04"));
    Keys({kDown});
    CJPopUpListBox* popUp = Shown();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(combo->GetPopUp(), popUp);
    EXPECT_EQ(popUp->GetVisibleLines(), 20u) << "a long choice list shows 20 lines";
    EXPECT_NE(popUp->GetScrollBar(), nullptr);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 05")) << "Down is passed to the opened list";
    Keys({kDown, kDown});
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 07")) << "the combo box follows the browsing";
    // One notice for each browsed choice: 5, 6 and 7. Escape then adds a fourth for the return to
    // 4.
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 3);
    Keys({kEscape});
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(combo->GetPopUp(), nullptr);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 04"));
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 4) << "the restored choice is announced";
    EXPECT_TRUE(combo->IsActive());
}

TEST_F(ComboBox, EnterAndTabConfirm)
{
    CJComboBox* combo = Make<CJComboBox>(100, 100);
    Keys({kUp});
    ASSERT_NE(Shown(), nullptr);
    // The Up that opened the list already moved the choice from 4 to 3; this one makes it 2 before
    // Enter confirms.
    Keys({kUp, kEnter});
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 02"));
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_ACTIVATED), 1) << "a confirmed choice activates";

    // Starts from the confirmed 2: the first Down opens the list at 3, the second moves to 4, and
    // Tab confirms.
    Keys({kDown, kDown, kTab});
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 04"));
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_ACTIVATED), 2);
}

TEST_F(ComboBox, ButtonOpensAndAPressOutsideCancels)
{
    CJComboBox* combo = Make<CJComboBox>(100, 100);
    CRect const b = combo->GetDownButton()->GetScreenRect();
    EXPECT_EQ(b.right, combo->GetScreenRect().right) << "the button sits at the right";
    Click(b.left + 2, b.top + 2);
    CJPopUpListBox* popUp = Shown();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->GetScreenRect().top, combo->GetScreenRect().bottom) << "opens under the combo box";
    EXPECT_EQ(popUp->GetScreenRect().left, combo->GetScreenRect().left);
    // Browses to 5, so that the press outside has a changed choice to take back.
    Keys({kDown});
    Click(600, 500);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 04"));

    // A pick with the mouse confirms.
    Click(b.left + 2, b.top + 2);
    popUp = Shown();
    ASSERT_NE(popUp, nullptr);
    // Two lines below the current choice: 4 + 2 = 6, hence "Game 06" after the click.
    uint32_t const line = popUp->GetCurSelLine() + 2;
    // The line's top is its index times the item height, less what the list has already scrolled;
    // the final 2 puts the click inside the line.
    int const y = popUp->GetScreenRect().top + popUp->GetBorderInset() - 1 +
                  static_cast<int>(line * popUp->GetItemHeight() - popUp->GetVScrollOffset()) + 2;
    parent->notices.clear();
    Click(popUp->GetScreenRect().left + 10, y);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 06"));
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_ACTIVATED), 1);
}

TEST_F(ComboBox, PopUpNearTheBottomOpensAbove)
{
    // At y 500 little height is left below the combo box, as its parent ends at 540, so the list
    // of 20 lines has to go above.
    CJComboBox* combo = Make<CJComboBox>(100, 500);
    Keys({kDown});
    CJPopUpListBox* popUp = Shown();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->GetScreenRect().bottom, combo->GetScreenRect().top);
    Keys({kEscape});
}

TEST_F(ComboBox, PopUpMenuOpensOnAPressOnTheList)
{
    CJPopUpMenu* menu = Make<CJPopUpMenu>(100, 100);
    EXPECT_FALSE(menu->GetList()->GetFlatLook());
    CRect const r = menu->GetList()->GetScreenRect();
    // Presses the list part, not the button; the pop-up must still be open after the release.
    Press(r.left + 3, r.top + 3);
    Release();
    ASSERT_NE(Shown(), nullptr);
    Keys({kEscape});
    EXPECT_EQ(Shown(), nullptr);
    // Destroying a combo box with an open pop-up takes the pop-up too.
    Keys({kDown});
    ASSERT_NE(Shown(), nullptr);
    delete menu;
    EXPECT_EQ(Shown(), nullptr);
}

TEST_F(ComboBox, LosingTheFocusConfirmsAndClosesAtTheNextUpdate)
{
    CJComboBox* combo = Make<CJComboBox>(100, 100);
    Keys({kDown});
    CJPopUpListBox* popUp = Shown();
    ASSERT_NE(popUp, nullptr);
    // Moves the focus away without a key or a click. The combo box drops its pointer to the pop-up
    // at once, while the pop-up itself stays on the screen, marked, until the next Frame; a Draw
    // alone does not remove it.
    screen->ActivateChild(parent);
    EXPECT_EQ(combo->GetPopUp(), nullptr) << "the combo box lets go at once";
    EXPECT_TRUE(popUp->IsMarkedForClose());
    Draw();
    auto onScreen = [&]()
    {
        // Compares addresses only and never reads through popUp, which may no longer exist after
        // Frame. It walks all the children because the pop-up need not be the first one any more.
        for (CRAzadav* c = screen->GetFirstChild(); c; c = c->GetNextSibling())
            if (c == popUp)
                return true;
        return false;
    };
    EXPECT_TRUE(onScreen());
    Frame();
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(combo->GetCurSelString(), CJString("Game 05")) << "the browsed choice stays";
    delete combo;
}
