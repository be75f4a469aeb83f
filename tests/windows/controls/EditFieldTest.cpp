// The edit field driven through the screen window: typed keys, the caret
// and selection keys, filters, the maximum length, range checks, the
// clipboard and its context menu, the mouse, and drawing.
#include "core/clipboard/CClipboard.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "support/windows/ToolkitScreen.h"
#include "windows/controls/CJEdit.h"
#include "windows/input/CCommand.h"
#include "windows/menus/CJMenu.h"
#include "windows/menus/CJMenuItem.h"

#include <string>

using namespace toolkit_test;

namespace
{
// Target for the field's Enter command: the command calls Run through the address it was given, so
// runs tells how often it fired. Tests keep the counter as a local, so it must still be in scope
// when the last Enter reaches the field.
struct CCounter
{
    int runs = 0;
    void Run() { ++runs; }
};

// Fixture for the edit field tests. Keys and mouse events go through the screen to the active
// field, and the recording parent collects the notices that field sends.
class EditField : public ToolkitScreen
{
protected:
    void SetUp() override
    {
        ToolkitScreen::SetUp();
        // The insert mode is static, shared by all fields, so a test that left it off would turn
        // typing in the next one into overwriting.
        CJEdit::SetInsertMode(true);
        parent = Place(new CNoticeRecorder(), 0, 0, 720, 540);
    }
    void TearDown() override
    {
        CJEdit::SetInsertMode(true);
        ToolkitScreen::TearDown();
    }
    // A field at (100, 100) inside the recording parent, active.
    CJEdit* MakeEdit(char const* text)
    {
        CJEdit* edit = new CJEdit(parent, text);
        // Right and bottom are exclusive: the field is 200 wide and 20 high, and a click at (110,
        // 105) has local position (10, 5).
        CRect r{100, 100, 300, 120};
        edit->SetPos(&r);
        parent->AddChildAsFirst(edit, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        // Several tests build a second field at the same place without deleting the first.
        // Activating the newest one is what sends the following keys to it.
        parent->ActivateChild(edit);
        // Drops whatever the setup itself reported, so a test's counts begin at zero.
        parent->notices.clear();
        return edit;
    }
    // The text is the title. Returning a std::string makes EXPECT_EQ compare characters and not
    // pointers.
    std::string Text(CJEdit* edit) { return edit->GetTitle(); }
    // The context menu the screen shows, or null.
    CJPullDownMenu* OpenMenu() { return dynamic_cast<CJPullDownMenu*>(screen->GetFirstChild()); }
    // Finds a menu child by its exact title; the first match wins. The result is null when no
    // title matches, and also when the matching child is not a CJMenuItem.
    CJMenuItem* Item(CJPullDownMenu* menu, char const* title)
    {
        for (CRAzadav* c = menu->GetFirstChild(); c; c = c->GetNextSibling())
            if (std::string(c->GetTitle()) == title)
                return dynamic_cast<CJMenuItem*>(c);
        return nullptr;
    }
    // Moves the pointer over an item and clicks it.
    void ClickItem(CJPullDownMenu* menu, char const* title)
    {
        CJMenuItem* item = Item(menu, title);
        // ASSERT_NE leaves only this helper, not the calling test: after a missing item the test
        // goes on without the click.
        ASSERT_NE(item, nullptr) << title;
        // The rectangle is copied before the click, because choosing an item closes the menu.
        CRect const r = item->GetScreenRect();
        Click(r.left + 2, r.top + 2);
    }

    // Set anew by SetUp for each test; its notices list is what the tests count.
    CNoticeRecorder* parent = nullptr;
};
} // namespace

TEST_F(EditField, NewFieldSizesItselfAndSelectsItsText)
{
    CJEdit* sized = new CJEdit(parent, "");
    // 12 "X" of 5 pixels; 10-pixel line + 2 x space (2 font units of 2) + 2.
    EXPECT_EQ(sized->GetWidth(), 60);
    EXPECT_EQ(sized->GetHeight(), 10 + 2 * 4 + 2);
    // This field never went through AddChildAsFirst, so the test deletes it itself.
    delete sized;
    CJEdit* withText = new CJEdit(parent, "ab&c");
    EXPECT_EQ(withText->GetWidth(), 20 + 4 + 1 + 20) << "text + space + 1 + \"XXXX\"";
    EXPECT_STREQ(withText->GetTitle(), "ab&c") << "an ampersand stays a character";
    // A new field selects its whole text with the caret behind it: 0 to 4 for four characters. The
    // typing checks below depend on this, since the first key then replaces everything.
    EXPECT_EQ(withText->GetSelectionStart(), 0u);
    EXPECT_EQ(withText->GetSelectionEnd(), 4u);
    EXPECT_EQ(withText->GetCaret(), 4u);
    EXPECT_TRUE(withText->IsTabStop());
    delete withText;

    CJEdit* edit = MakeEdit("hello");
    Type("x");
    EXPECT_EQ(Text(edit), "x") << "the first typed character replaces the selected text";
    // Setting a title selects the new text again, which is why "y" replaces "again" and is not
    // added to it.
    edit->SetTitle("again");
    Type("y");
    EXPECT_EQ(Text(edit), "y");
    // Two typed characters give two notices; the SetTitle between them adds none.
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 2);
}

// Each row sends its keys to a fresh "hello" field and compares text, caret and both selection
// ends. A new field has everything selected, so the rows begin with Home or End to drop that
// selection first.
TEST_F(EditField, KeyTable)
{
    struct Case
    {
        char const* name;
        std::vector<unsigned int> keys; // 1000 + key: with Shift held
        char const* text;
        uint32_t caret;
        // The start is the anchor where the selection began and the end moves with the caret, so
        // start may be larger than end. End followed by two Shift-Lefts gives start 5, end 3 and
        // caret 3.
        uint32_t selStart;
        uint32_t selEnd;
    };
    // Must stay above the plain key codes used in the table, because the loop takes each value of
    // S or more as a shifted key.
    unsigned int const S = 1000;
    Case const cases[] = {
        {"home", {kHome}, "hello", 0, 0, 0},
        {"end after home", {kHome, kEnd}, "hello", 5, 5, 5},
        {"right twice", {kHome, kRight, kRight}, "hello", 2, 2, 2},
        {"right stops at the end", {kEnd, kRight}, "hello", 5, 5, 5},
        {"left stops at 0", {kHome, kLeft}, "hello", 0, 0, 0},
        {"shift extends", {kHome, kRight, kRight, S + kEnd}, "hello", 5, 2, 5},
        {"shift left from the end", {kEnd, S + kLeft, S + kLeft}, "hello", 3, 5, 3},
        {"backspace deletes a backwards selection", {kEnd, S + kLeft, S + kLeft, kBackspace}, "hel", 3, 3, 3},
        {"backspace before the caret", {kEnd, kLeft, kBackspace}, "helo", 3, 3, 3},
        {"backspace at 0 does nothing", {kHome, kBackspace}, "hello", 0, 0, 0},
        {"backspace at 0 deletes a selection", {kEnd, S + kHome, kBackspace}, "", 0, 0, 0},
        {"delete at the caret", {kHome, kDelete}, "ello", 0, 0, 0},
        {"delete at the end does nothing", {kEnd, kDelete}, "hello", 5, 5, 5},
        {"delete a selection", {kHome, S + kRight, S + kRight, kDelete}, "llo", 0, 0, 0},
        {"ctrl-a", {kHome, kCtrlA}, "hello", 5, 0, 5},
        {"page up moves 20 left", {kEnd, kPageUp}, "hello", 0, 0, 0},
        {"page down moves 20 right", {kHome, kPageDown}, "hello", 5, 5, 5},
        {"typing in the middle", {kHome, kRight, 'X'}, "hXello", 2, 2, 2},
        {"typing over a selection", {kHome, S + kRight, S + kRight, 'Y'}, "Yllo", 1, 1, 1},
        {"overwrite mode", {kHome, kInsert, 'J', kInsert}, "Jello", 1, 1, 1},
        {"overwrite at the end appends", {kEnd, kInsert, '!', kInsert}, "hello!", 6, 6, 6},
    };
    for (Case const& c : cases)
    {
        CJEdit* edit = MakeEdit("hello");
        for (unsigned int k : c.keys)
        {
            // Set again for each key, so one row can mix both kinds: Home, Right, Right unshifted
            // put the anchor at 2, then the shifted End extends to 5.
            Shift(k >= S);
            Keys({k >= S ? k - S : k});
        }
        // A row may end on a shifted key; without this the held Shift would outlast the loop.
        Shift(false);
        EXPECT_EQ(Text(edit), c.text) << c.name;
        EXPECT_EQ(edit->GetCaret(), c.caret) << c.name;
        EXPECT_EQ(edit->GetSelectionStart(), c.selStart) << c.name;
        EXPECT_EQ(edit->GetSelectionEnd(), c.selEnd) << c.name;
        // The overwrite rows press Insert twice, the second time to switch back, since the mode
        // would otherwise carry over into the next row's field.
        EXPECT_TRUE(CJEdit::GetInsertMode()) << c.name;
        delete edit;
    }
}

TEST_F(EditField, KeysItLeavesToItsParentAndNotices)
{
    CJEdit* edit = MakeEdit("abc");
    // Calls KeyDown directly because its result is what matters: false means the field did not
    // consume the key and the parent may have it.
    for (unsigned int key : std::vector<unsigned int>{kTab, kUp, kDown, kEscape, 2, 3})
        EXPECT_FALSE(edit->KeyDown(key)) << key;

    // End first drops the initial selection; with "abc" still selected, Delete would remove it and
    // send a notice.
    Keys({kEnd, kDelete});
    EXPECT_TRUE(parent->notices.empty()) << "a Delete at the end removes nothing and tells nobody";
    Keys({kBackspace});
    EXPECT_EQ(parent->Count(CRAzadav::NOTIFY_VALUE_CHANGED), 1) << "one notice per change";

    CCounter counter;
    edit->SetCommandToExecuteOnEnter(new CObjectFunctionCommand<CCounter>(&counter, &CCounter::Run));
    Keys({kEnter});
    // Checked before the next line sends a second Enter, which the counter would also see.
    EXPECT_EQ(counter.runs, 1);
    EXPECT_TRUE(edit->KeyDown(kEnter));

    edit->SetIsEditable(false);
    Keys({'z', kBackspace, kDelete});
    // The text is "ab" since the Backspace above; none of the three keys changes it while the
    // field is read-only.
    EXPECT_EQ(Text(edit), "ab");
    EXPECT_TRUE(edit->KeyDown('z')) << "a read-only field consumes typing";
    Shift(true);
    EXPECT_TRUE(edit->KeyDown(kInsert)) << "Shift-Insert is kept from the screen's paste";
    edit->SetIsEditable(true);
    EXPECT_FALSE(edit->KeyDown(kInsert)) << "Shift-Insert of an editable field is the screen's paste";
    Shift(false);
    Ctrl(true);
    EXPECT_FALSE(edit->KeyDown(kInsert)) << "Ctrl-Insert is the screen's copy";
    Ctrl(false);
    // Insert arrived three times with a modifier held. Had those toggled the mode, the odd number
    // would have left it off.
    EXPECT_TRUE(CJEdit::GetInsertMode());
}

TEST_F(EditField, FiltersAndMaximumLength)
{
    CJEdit* numeric = MakeEdit("");
    numeric->SetNumericOnly(true);
    // Digits, point and minus pass; "a" and "x" are refused with one error sound each, which makes
    // the two counted below.
    Type("1a2.-x");
    EXPECT_EQ(Text(numeric), "12.-");
    EXPECT_EQ(recorder.Count("Player Error.wav"), 2);

    CJEdit* excluded = MakeEdit("");
    // The list holds capitals while the typed letters are small, so x and y are refused only if
    // they are raised to X and Y first.
    excluded->SetExcludedCharacters("XY");
    excluded->SetUpperCase(true);
    Type("axbyc");
    EXPECT_EQ(Text(excluded), "ABC") << "letters are raised before the excluded ones are checked";

    // The recorder still holds the sounds of the numeric field, and the count below is meant for
    // the limited field alone.
    recorder.sounds.clear();
    CJEdit* limited = MakeEdit("abcde");
    limited->SetMaxChars(5);
    // End is needed to drop the selection: with all five characters selected, "f" would replace
    // them and fit.
    Keys({kEnd, 'f'});
    EXPECT_EQ(Text(limited), "abcde");
    EXPECT_EQ(recorder.Count("Player Error.wav"), 1);
    // Insert switches to overwriting, so "z" and "y" take the places of "a" and "b" and the length
    // stays 5. The last Insert restores the shared mode.
    Keys({kHome, kInsert, 'z', 'y', kInsert});
    EXPECT_EQ(Text(limited), "zycde") << "overwrite mode still replaces inside a full field";
}

// A range is checked after each typed character. A text outside it is refused with an error sound
// and the previous text comes back.
TEST_F(EditField, RangeChecks)
{
    struct Case
    {
        char const* name;
        // Both 0 means no range at all, not a range that holds only 0.
        float minimum, maximum;
        char const* start;
        char const* typed;
        char const* text;
        // Error sounds expected, one for each refused key.
        int errors;
    };
    // In the first row "10" and "0" make 100, above 10, so "10" returns. In the row typing "15",
    // "1" is refused and the field is empty again, then "5" is below 10 too: two errors. For
    // "nan", the texts "n" and "na" pass within 0 to 10, and only the complete word is refused.
    Case const cases[] = {
        {"a third digit out of range restores", 1, 10, "10", "0", "10", 1},
        {"in range", 1, 10, "", "7", "7", 0},
        {"no range when both are 0", 0, 0, "", "99999", "99999", 0},
        {"a lone minus reads as 0", -5, 5, "", "-3", "-3", 0},
        // The rule checks every intermediate text: "1" is below 10, so "15"
        // cannot be typed into an empty field.
        {"intermediate text blocks", 10, 20, "", "15", "", 2},
        {"not a number is out of range", 0, 10, "", "nan", "na", 1},
    };
    for (Case const& c : cases)
    {
        recorder.sounds.clear();
        CJEdit* edit = MakeEdit(c.start);
        edit->SetRange(c.minimum, c.maximum);
        // Drops the initial selection so that the typed characters are added to the start text and
        // do not replace it.
        Keys({kEnd});
        Type(c.typed);
        EXPECT_EQ(Text(edit), c.text) << c.name;
        EXPECT_EQ(recorder.Count("Player Error.wav"), c.errors) << c.name;
        delete edit;
    }

    CJEdit* edit = MakeEdit("10");
    edit->SetRange(1, 10);
    Keys({kEnd, '0'});
    // A refusal does not leave the caret where it was: the whole restored text is selected, so the
    // next key starts afresh.
    EXPECT_EQ(edit->GetSelectionStart(), 0u) << "the restored text is selected";
    EXPECT_EQ(edit->GetSelectionEnd(), 2u);
    Keys({kCtrlA, kDelete});
    EXPECT_EQ(Text(edit), "") << "an empty text is always valid";

    // A long valid text comes back whole, not cut at 255 characters.
    std::string longText = "0." + std::string(298, '0');
    // The text is 300 characters long and its value is 0, inside the range.
    CJEdit* longEdit = MakeEdit(longText.c_str());
    longEdit->SetRange(0, 10);
    // A 5 in front makes the value 50, above 10, so the field has to restore all 300 characters.
    Keys({kHome, '5'});
    EXPECT_EQ(Text(longEdit), longText);
}

TEST_F(EditField, ContextMenuItemsAndEnabling)
{
    // The clipboard is a single shared instance; text left in it by another test would enable
    // Paste below.
    CClipboard::Instance()->SetText("");
    CJEdit* edit = MakeEdit("hello world");
    // Drops the initial selection, which would enable Cut, Copy and Delete.
    Keys({kHome});
    Click(110, 105, 2);
    CJPullDownMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(edit->GetContextMenu(), menu);
    std::vector<std::string> titles;
    std::vector<bool> separators;
    // Children that are not menu items are skipped. The separator is an item with an empty title,
    // so it keeps its place between Delete and Select All.
    for (CRAzadav* c = menu->GetFirstChild(); c; c = c->GetNextSibling())
        if (CJMenuItem* item = dynamic_cast<CJMenuItem*>(c))
        {
            titles.push_back(item->GetTitle());
            separators.push_back(item->IsSeparator());
        }
    EXPECT_EQ(titles, (std::vector<std::string>{"Cut", "Copy", "Paste", "Delete", "", "Select All"}));
    EXPECT_EQ(separators, (std::vector<bool>{false, false, false, false, true, false}));
    EXPECT_EQ(menu->GetSpaceAroundText(), 0);
    EXPECT_NE(CRAzadav::s_SpacePixelsAroundText, 0) << "the menu's own space does not become the default";

    // No selection, empty clipboard.
    menu->AutoSetEnabled();
    EXPECT_FALSE(Item(menu, "Cut")->IsEnabled());
    EXPECT_FALSE(Item(menu, "Copy")->IsEnabled());
    EXPECT_FALSE(Item(menu, "Paste")->IsEnabled());
    EXPECT_FALSE(Item(menu, "Delete")->IsEnabled());
    // Select All needs neither a selection nor clipboard text.
    EXPECT_TRUE(Item(menu, "Select All")->IsEnabled());

    ClickItem(menu, "Select All");
    EXPECT_EQ(OpenMenu(), nullptr) << "choosing an item closes the menu";
    EXPECT_EQ(edit->GetContextMenu(), nullptr) << "the field learns that its menu is gone";
    EXPECT_EQ(edit->GetSelectionEnd(), 11u);

    // Select "world" and copy it through the menu.
    Keys({kEnd});
    // Five steps left from 11 select "world" backwards, start 11 and end 6, so the menu commands
    // are also tried on a selection whose ends are reversed.
    Shift(true);
    Keys({kLeft, kLeft, kLeft, kLeft, kLeft});
    Shift(false);
    Click(110, 105, 2);
    // The earlier menu closed when its item was chosen, so its pointer is stale and the new menu
    // has to be fetched.
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    menu->AutoSetEnabled();
    EXPECT_TRUE(Item(menu, "Cut")->IsEnabled());
    EXPECT_TRUE(Item(menu, "Copy")->IsEnabled());
    // The clipboard is still empty here; the right click opened the menu but kept the selection,
    // as the enabled Cut shows.
    EXPECT_FALSE(Item(menu, "Paste")->IsEnabled());
    EXPECT_TRUE(Item(menu, "Delete")->IsEnabled());
    ClickItem(menu, "Copy");
    EXPECT_STREQ(CClipboard::Instance()->GetText(), "world");

    // Cut the selection, then paste it back at the start.
    Click(110, 105, 2);
    // Copy left "world" selected, so Cut has the same five characters to remove.
    ClickItem(OpenMenu(), "Cut");
    EXPECT_EQ(Text(edit), "hello ");
    // Puts the caret at 0, where the paste is to insert.
    Keys({kHome});
    Click(110, 105, 2);
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    menu->AutoSetEnabled();
    EXPECT_TRUE(Item(menu, "Paste")->IsEnabled());
    ClickItem(menu, "Paste");
    EXPECT_EQ(Text(edit), "worldhello ") << "pasting without a selection removes nothing";

    // A read-only field offers only Copy.
    edit->SetIsEditable(false);
    // Gives Copy something to work on, so the disabled items below follow from the read-only state
    // and not from an empty selection.
    Keys({kCtrlA});
    Click(110, 105, 2);
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    menu->AutoSetEnabled();
    EXPECT_FALSE(Item(menu, "Cut")->IsEnabled());
    EXPECT_TRUE(Item(menu, "Copy")->IsEnabled());
    // The clipboard still holds "world", so only the read-only state can disable Paste here.
    EXPECT_FALSE(Item(menu, "Paste")->IsEnabled());
    EXPECT_FALSE(Item(menu, "Delete")->IsEnabled());
    Keys({kEscape});
    EXPECT_EQ(OpenMenu(), nullptr);
    EXPECT_EQ(edit->GetContextMenu(), nullptr);

    // Clipboard off: nothing but Delete and Select All.
    edit->SetIsEditable(true);
    edit->SetClipboardAllowed(false);
    // A query asks whether the command is possible without carrying it out. The text is still
    // selected from Ctrl-A, so the clipboard setting is what turns these three down, while Delete
    // does not need the clipboard.
    EXPECT_FALSE(edit->Copy(CRAzadav::CLIPBOARD_QUERY));
    EXPECT_FALSE(edit->Cut(CRAzadav::CLIPBOARD_QUERY));
    EXPECT_FALSE(edit->Paste(CRAzadav::CLIPBOARD_QUERY));
    EXPECT_TRUE(edit->Delete(CRAzadav::CLIPBOARD_QUERY));

    // A press outside the open menu closes it; destroying the field with an
    // open menu takes the menu too.
    edit->SetClipboardAllowed(true);
    Click(110, 105, 2);
    ASSERT_NE(OpenMenu(), nullptr);
    // This point lies in the recording parent, well away from the field.
    Click(600, 500);
    EXPECT_EQ(OpenMenu(), nullptr);
    Click(110, 105, 2);
    ASSERT_NE(OpenMenu(), nullptr);
    delete edit;
    // OpenMenu asks the screen again and does not use a saved pointer, which would dangle after
    // the delete.
    EXPECT_EQ(OpenMenu(), nullptr);
}

TEST_F(EditField, PasteTypesOnlyPrintableCharacters)
{
    CJEdit* edit = MakeEdit("");
    edit->SetNumericOnly(true);
    CCounter counter;
    edit->SetCommandToExecuteOnEnter(new CObjectFunctionCommand<CCounter>(&counter, &CCounter::Run));
    // The line end, the tab and the final control code are skipped without a sound. The letters
    // "a" and "b" go through the numeric filter and are refused, which leaves 1, 2 and 3.
    CClipboard::Instance()->SetText("12\r\nab\t3\x1b");
    EXPECT_TRUE(edit->Paste(CRAzadav::CLIPBOARD_PERFORM));
    EXPECT_EQ(Text(edit), "123");
    EXPECT_EQ(counter.runs, 0) << "a pasted line end does not run the Enter command";
    EXPECT_EQ(recorder.Count("Player Error.wav"), 2) << "one error for each refused letter";

    CJEdit* latin = MakeEdit("");
    // The space after the first hex escape also ends it; a hex digit there would become part of
    // the same character.
    CClipboard::Instance()->SetText("caf\xe9 \x7f");
    latin->Paste(CRAzadav::CLIPBOARD_PERFORM);
    EXPECT_EQ(Text(latin), "caf\xe9 \x7f") << "codes 32 to 255 are typed";

    CJEdit* limited = MakeEdit("ab");
    limited->SetMaxChars(4);
    Keys({kEnd});
    // Only two places are free: "c" and "d" go in, "e" and "f" do not. A paste that is too long is
    // cut short, not refused as a whole.
    CClipboard::Instance()->SetText("cdef");
    limited->Paste(CRAzadav::CLIPBOARD_PERFORM);
    EXPECT_EQ(Text(limited), "abcd") << "pasted text obeys the maximum length";
}

TEST_F(EditField, MousePlacesTheCaretAndDragsTheSelection)
{
    CJEdit* edit = MakeEdit("abcdefgh");
    // The largest k with width(k) - 2 < x: width is 5 per character.
    struct Case
    {
        int x;
        uint32_t expected;
    };
    // The bounds are strict: for x = 13 three characters give 15 - 2 = 13, not below 13, so the
    // result is 2, while 14 gives 3. The field is 200 wide, so 200 is already outside and returns
    // 0, not 8.
    for (Case c : {Case{-3, 0}, Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{13, 2}, Case{14, 3}, Case{199, 8},
                   Case{200, 0}})
        EXPECT_EQ(edit->CalculateCursorCharPos(c.x, false), c.expected) << c.x;
    EXPECT_EQ(edit->CalculateCursorCharPos(260, true), 8u) << "outside positions when allowed";

    Click(100 + 14, 105);
    EXPECT_EQ(edit->GetCaret(), 3u);
    EXPECT_EQ(edit->GetSelectionStart(), 3u);
    EXPECT_EQ(edit->GetSelectionEnd(), 3u);
    Press(100 + 14, 105);
    // Local x = 29 lies past 6 x 5 - 2 = 28, so the drag ends at 6 while the anchor stays at the 3
    // set by the press.
    MoveTo(100 + 29, 105);
    Release();
    EXPECT_EQ(edit->GetSelectionStart(), 3u);
    EXPECT_EQ(edit->GetSelectionEnd(), 6u);
    Shift(true);
    // Local x = 4 is position 1. The anchor is still 3 from the drag, so the selection turns round
    // to run from 3 to 1.
    Click(100 + 4, 105);
    Shift(false);
    EXPECT_EQ(edit->GetSelectionStart(), 3u);
    EXPECT_EQ(edit->GetSelectionEnd(), 1u) << "Shift extends from the anchor";
}

// Draws the same selected characters once forwards and once backwards and compares the pixels,
// then checks the field without a selection and disabled.
TEST_F(EditField, DrawingRestoresTheBlitTypesOpacityAndNormalisesTheSelection)
{
    CJEdit* forwards = MakeEdit("abcdef");
    // Puts the anchor at 1; the three shifted steps then select 1 to 4 with the caret at 4.
    Keys({kHome, kRight});
    Shift(true);
    Keys({kRight, kRight, kRight});
    Shift(false);
    Draw();
    std::vector<unsigned> forwardPixels;
    CRect const r = forwards->GetScreenRect();
    // Copies the field's rectangle out of the back buffer row by row, so equal indexes in two
    // copies are the same pixel.
    auto grab = [&]()
    {
        std::vector<unsigned> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(back.PPoint(x, y));
        return out;
    };
    // The caret blinks with the clock: draw both at the same phase.
    forwardPixels = grab();
    // From 6 back to 4, then three shifted steps to 1: the same characters as before with the ends
    // exchanged.
    Keys({kEnd, kLeft, kLeft});
    Shift(true);
    Keys({kLeft, kLeft, kLeft});
    Shift(false);
    // Without a backwards selection the comparison below would match two equal drawings and prove
    // nothing.
    ASSERT_GT(forwards->GetSelectionStart(), forwards->GetSelectionEnd());
    Keys({});
    Draw();
    // The selected characters 1..4 are filled in the select colour, behind
    // glyphs 5 pixels wide: their last columns stay in the fill.
    unsigned const select = forwards->GetSelectColor().Get16();
    auto selected = [&](std::vector<unsigned> const& pixels)
    {
        size_t n = 0;
        for (unsigned p : pixels)
            n += p == select;
        return n;
    };
    EXPECT_GT(selected(forwardPixels), 0u) << "the selection was drawn";
    // Same selected characters (1..4), caret at the other end: the fill is
    // the same wherever the caret is not.
    std::vector<unsigned> backwardPixels = grab();
    size_t differing = 0;
    for (size_t i = 0; i < forwardPixels.size(); ++i)
        differing += forwardPixels[i] != backwardPixels[i];
    // The caret stands at 4 in one drawing and at 1 in the other. One column for each over the
    // height of 20 allows 40 different pixels.
    EXPECT_LE(differing, static_cast<size_t>(2 * r.Height())) << "only the caret columns may differ";
    EXPECT_GT(selected(backwardPixels), 0u) << "a backwards selection is drawn too";

    Keys({kEnd});
    Draw();
    EXPECT_LT(selected(grab()), selected(forwardPixels)) << "no selection, no fill";

    forwards->SetEnabled(false);
    Draw();
    // BlitTrans is a shared object: an opacity left below 1 would carry over into whatever is
    // drawn through it next.
    EXPECT_EQ(BlitTrans.GetOpacity(), 1.0f) << "a disabled field puts the opacity back";
}
