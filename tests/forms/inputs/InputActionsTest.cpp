// The text and control actions, the validation actions and the form-string
// actions, run against the controls of a form a host shows.
#include <gtest/gtest.h>

#include <string>

#include "InputsFixture.h"
#include "core/memory/CMemoryPool.h"
#include "forms/CForm.h"
#include "forms/actions/CFormActionCombinators.h"
#include "forms/inputs/CFormCheckBoxControl.h"
#include "forms/inputs/CFormChoiceBoxControl.h"
#include "forms/inputs/CFormControlActions.h"
#include "forms/inputs/CFormEditControl.h"
#include "forms/inputs/CFormStringActions.h"
#include "forms/inputs/CFormValidationActions.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormManagerWindow.h"
#include "windows/lists/CJComboBox.h"

namespace
{
// Makes a logging action on the heap. Its tag turns up in Runs() once the action has executed, so
// a test can tell which of several actions ran and in what order. The caller has to store the
// pointer in an action's member, as nothing here keeps or frees it.
CInputsLogAction* Log(char const* tag)
{
    CInputsLogAction* action = new CInputsLogAction();
    action->m_Tag = tag;
    return action;
}

// Copies the characters into a std::string, so that EXPECT_EQ compares contents rather than
// pointers and prints both texts when they differ.
std::string Text(CJString const& text)
{
    return text.GetCharPtr();
}

// One page with every kind of target the actions look for.
std::string const kForm = Form({
    Page("Main",
         {
             "CFormEditControl\n{\nControl Name=Code\nControl Position=10,10\n}\n",
             "CFormEditControl\n{\nControl Name=x\nControl Position=10,40\n}\n",
             "CFormStaticControl\n{\nControl Name=Bad\nControl Position=10,70\nText=Not allowed: %c\n}\n",
             "CFormStaticControl\n{\nControl Name=Missing\nControl Position=10,90\nText=Needs %c\n}\n",
             "CFormStaticControl\n{\nControl Name=Plain\nControl Position=10,110\nText=Digits only\n}\n",
             "CFormStaticControl\n{\nControl Name=Echo\nControl Position=10,130\nText=Nothing yet\n}\n",
             "CFormCheckBoxControl\n{\nControl Name=News\nControl Position=10,150\nDefault Label=News\n}\n",
             "CFormChoiceBoxControl\n{\nControl Name=Country\nControl Position=10,180\nChoice List=Array\n{\n"
             "Item Count=3\nArray Item=CFormChoiceBoxSelection\n{\nSelection=Choose one\n}\n"
             "Array Item=CFormChoiceBoxSelection\n{\nSelection=France\n}\n"
             "Array Item=CFormChoiceBoxSelection\n{\nSelection=Japan\n}\n}\n}\n",
         }),
    Page("Other", {}),
});

// Each test gets its own host with kForm freshly shown on "Main", so text, selections and form
// string left by one test don't reach the next. The control pointers are borrowed from the shown
// form and stay usable across page switches. The windows behind them come and go with the page.
class InputActions : public ::testing::Test
{
protected:
    // The order matters: the form must be shown before its controls can be found, and the log is
    // emptied last so that a test starts with no runs recorded.
    void SetUp() override
    {
        ASSERT_TRUE(host.Show(kForm));
        code = TemplateSafeCast<CFormEditControl>(host.Find("Code"));
        x = TemplateSafeCast<CFormEditControl>(host.Find("x"));
        bad = TemplateSafeCast<CFormStaticControl>(host.Find("Bad"));
        missing = TemplateSafeCast<CFormStaticControl>(host.Find("Missing"));
        plain = TemplateSafeCast<CFormStaticControl>(host.Find("Plain"));
        echo = TemplateSafeCast<CFormStaticControl>(host.Find("Echo"));
        news = TemplateSafeCast<CFormCheckBoxControl>(host.Find("News"));
        country = TemplateSafeCast<CFormChoiceBoxControl>(host.Find("Country"));
        // A pointer is null when the name is not found or the control is of another class. The
        // fatal check keeps the test body from running with such a pointer.
        ASSERT_TRUE(code && x && bad && missing && plain && echo && news && country);
        g_Runs.clear();
    }
    // Gives a reference to the host's own string, the one the form-string actions append to, so
    // tests can preset and empty it as well as read it.
    CJString& FormString() { return host.host->m_FormString; }
    // Selects a choice through the pop-up list, as the user would.
    void Choose(intptr_t index)
    {
        // The pop-up exists only while the page "Main" is shown. This assertion ends only Choose,
        // not the calling test, so a caller goes on after a failure with the selection unchanged.
        ASSERT_NE(nullptr, country->GetPopUp());
        // NOTIFY makes the call count as a change of the selection and not just a silent update of
        // the window.
        country->GetPopUp()->SetCurSel(index, CJListBox::NOTIFY);
    }

    // Owns the window and form that the pointers below lead into, so it has to live as long as
    // they are used.
    InputsHost host;
    CFormEditControl* code = nullptr;
    CFormEditControl* x = nullptr;
    CFormStaticControl* bad = nullptr;
    CFormStaticControl* missing = nullptr;
    CFormStaticControl* plain = nullptr;
    CFormStaticControl* echo = nullptr;
    CFormCheckBoxControl* news = nullptr;
    CFormChoiceBoxControl* country = nullptr;
};
} // namespace

// ---------------------------------------------------------------------------
// Validation of edit fields

TEST_F(InputActions, EditValidationFollowsTheLengthRulesThenTheLegalThenTheRequiredCharacters)
{
    // One row per combination of rules. An empty legal set allows every character and an empty
    // required set asks for none: "ab" with both empty and limits 2 and 2 passes. The limits are
    // inclusive. An empty text under the minimum runs the empty action, a longer one under it the
    // too-short action.
    struct Case
    {
        char const* text;
        char const* legal;
        char const* required;
        uint32_t minimum;
        uint32_t maximum;
        bool valid;
        char const* runs;        // the failed rule's action
        char const* badText;     // the illegal-character warning afterwards
        char const* missingText; // the missing-character warning afterwards
    } const cases[] = {
        {"", "", "", 1, 9999, false, "empty", "Not allowed: %c", "Needs %c"},
        {"ab", "", "", 3, 9999, false, "short", "Not allowed: %c", "Needs %c"},
        {"abcdef", "", "", 0, 5, false, "long", "Not allowed: %c", "Needs %c"},
        {"", "", "", 0, 9999, true, "", "Not allowed: %c", "Needs %c"},
        {"", "0123456789", "@", 0, 9999, false, "missing", "Not allowed: %c", "Needs @"},
        {"ab", "", "", 2, 2, true, "", "Not allowed: %c", "Needs %c"},
        {"12a45", "0123456789", "", 0, 9999, false, "illegal", "Not allowed: a", "Needs %c"},
        {"12345", "0123456789", "", 0, 9999, true, "", "Not allowed: %c", "Needs %c"},
        // Exact codes: letter case matters.
        {"A", "abc", "", 0, 9999, false, "illegal", "Not allowed: A", "Needs %c"},
        {"x y", "xy", "", 0, 9999, false, "illegal", "Not allowed:  ", "Needs %c"},
        // The first required character that is missing is named.
        {"a@b", "", "@.", 0, 9999, false, "missing", "Not allowed: %c", "Needs ."},
        {"a.b", "", "@.", 0, 9999, false, "missing", "Not allowed: %c", "Needs @"},
        {"a@b.c", "", "@.", 0, 9999, true, "", "Not allowed: %c", "Needs %c"},
        // Illegal characters are found before missing ones.
        {"a!", "a@", "@", 0, 9999, false, "illegal", "Not allowed: !", "Needs %c"},
        // A minimum above the maximum fails every text one way or the other.
        {"", "", "", 5, 3, false, "empty", "Not allowed: %c", "Needs %c"},
        {"abcd", "", "", 5, 3, false, "short", "Not allowed: %c", "Needs %c"},
        {"abcdef", "", "", 5, 3, false, "long", "Not allowed: %c", "Needs %c"},
    };
    // Each row builds a new validation with all five failure actions set, so an action that runs
    // wrongly, or in addition to the right one, shows up in the log.
    for (Case const& c : cases)
    {
        // Names the row in the failure message, since all rows share the same expectations.
        SCOPED_TRACE(std::string("text \"") + c.text + "\" legal \"" + c.legal + "\" required \"" +
                     c.required + "\" min " + std::to_string(c.minimum) + " max " +
                     std::to_string(c.maximum));
        // Puts the %c back into both warnings. Without this, the row after "12a45" would still
        // read "Not allowed: a", whatever its own check did.
        bad->RestoreDefaultText();
        missing->RestoreDefaultText();
        code->SetText(CJString(c.text));
        CFormActionValidateFormEditControlGeneral check;
        // Written in lower case although the control is called "Code": the lookup ignores the case
        // of names, unlike the comparison of characters.
        check.m_EditName = "code";
        check.m_LegalCharacters = c.legal;
        check.m_RequiredCharacters = c.required;
        check.m_MinimumLength = c.minimum;
        check.m_MaximumLength = c.maximum;
        check.m_IllegalWarningName = "Bad";
        check.m_MissingWarningName = "Missing";
        check.m_pEmptyAction = Log("empty");
        check.m_pTooShortAction = Log("short");
        check.m_pTooLongAction = Log("long");
        check.m_pIllegalCharacterAction = Log("illegal");
        check.m_pMissingCharacterAction = Log("missing");
        // Emptied right before the check, so the log holds the actions of this row alone.
        g_Runs.clear();
        EXPECT_EQ(c.valid, check.Execute());
        EXPECT_EQ(c.runs, Runs());
        // Both warnings are compared in every row, also those that fail by length. "ab" with a
        // minimum of 3 must leave both placeholders alone, because the character rules are not
        // reached.
        EXPECT_EQ(c.badText, Text(bad->GetText()));
        EXPECT_EQ(c.missingText, Text(missing->GetText()));
    }
}

// Covers the two ways a validation can fail without running anything: the named edit field can't
// be used, or the rule that failed has no action.
TEST_F(InputActions, EditValidationWithoutItsTargetOrItsActionsStillFails)
{
    code->SetText("abc");
    CFormActionValidateFormEditControlGeneral check;
    // Shows whether a field that isn't found is mistaken for an empty text: the log would then
    // hold "empty".
    check.m_pEmptyAction = Log("empty");
    // "abc" has three characters, so once the field is found the too-long rule is the one that
    // fails. No action is set for that rule.
    check.m_MaximumLength = 1;
    EXPECT_FALSE(check.Execute()) << "no edit field named";
    check.m_EditName = "Echo";
    EXPECT_FALSE(check.Execute()) << "a static text is not an edit field";
    check.m_EditName = "Nowhere";
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("", Runs());
    // A failed rule without its action fails quietly.
    check.m_EditName = "Code";
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("", Runs());
}

// The warning is changed in place: the first %c of its current text becomes the offending
// character. The steps below depend on each other, as each starts from the text the one before
// left.
TEST_F(InputActions, TheWarningTakesTheCharacterOnceAndAWarningWithoutPlaceholderStays)
{
    CFormActionValidateFormEditControlGeneral check;
    check.m_EditName = "Code";
    // With digits as the legal set, the letter in "1a" or "1b" is the character reported.
    check.m_LegalCharacters = "0123456789";
    check.m_IllegalWarningName = "Bad";
    code->SetText("1a");
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("Not allowed: a", Text(bad->GetText()));
    // The current text is used: the placeholder is gone until restored.
    code->SetText("1b");
    // The check fails for "b" this time, but the warning has no %c left to fill and goes on naming
    // "a".
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("Not allowed: a", Text(bad->GetText()));
    // Restoring brings back "Not allowed: %c" from the form. The field still holds "1b", so
    // running the same check again can now write the "b".
    CFormActionRestoreDefaultTextInFormStaticControl restore;
    restore.m_StaticName = "Bad";
    EXPECT_TRUE(restore.Execute());
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("Not allowed: b", Text(bad->GetText()));

    // "Digits only" has no placeholder, so the validation fails as before and the text is left as
    // it is.
    check.m_IllegalWarningName = "Plain";
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("Digits only", Text(plain->GetText()));
    // Only the first placeholder is replaced.
    plain->SetText("%c and %c");
    EXPECT_FALSE(check.Execute());
    EXPECT_EQ("b and %c", Text(plain->GetText()));
}

// ---------------------------------------------------------------------------
// Validation of choice boxes

TEST_F(InputActions, ChoiceValidationFailsForTheFirstChoiceAndForNoChoice)
{
    // The first choice counts as no selection, which suits a list that opens with a prompt such as
    // "Choose one". Index 0 and kNoSelection therefore both fail and run the same action, while 1
    // and 2 pass.
    CFormActionValidateFormChoiceBoxControlGeneral check;
    check.m_ChoiceBoxName = "Country";
    check.m_pNoSelectionAction = Log("none");
    struct
    {
        uint32_t selection;
        bool valid;
        char const* runs;
    } const cases[] = {
        {0, false, "none"},
        {1, true, ""},
        {2, true, ""},
        {CFormChoiceBoxControl::kNoSelection, false, "none"},
    };
    // Hidden: the kept selection is checked.
    host.host->GotoPage("Other");
    // Makes sure the window is gone. The control would otherwise answer with the window's
    // selection, and the values set in the loop would not be what is tested.
    ASSERT_EQ(nullptr, country->GetPopUp());
    for (auto const& c : cases)
    {
        // Written directly to the field because there is no pop-up list to select in while the
        // page is hidden.
        country->m_CurrentSelection = c.selection;
        g_Runs.clear();
        EXPECT_EQ(c.valid, check.Execute()) << c.selection;
        EXPECT_EQ(c.runs, Runs()) << c.selection;
    }
    // Shown: the window's selection is.
    host.host->GotoPage("Main");
    // The failing choice 0 stands between two valid ones, so the check has to follow the window
    // each time: it passes, fails and passes again.
    for (intptr_t choice : {2, 0, 1})
    {
        Choose(choice);
        g_Runs.clear();
        EXPECT_EQ(choice != 0, check.Execute()) << choice;
    }
    // The no-selection action is still set here, yet it must not run: a target of the wrong class
    // fails before any selection is looked at.
    check.m_ChoiceBoxName = "News";
    g_Runs.clear();
    EXPECT_FALSE(check.Execute()) << "a check box is not a choice box";
    EXPECT_EQ("", Runs());
}

// ---------------------------------------------------------------------------
// Form strings

TEST_F(InputActions, WebFormFieldsAreJoinedByAnAmpersandWithTheirValuesEncoded)
{
    // Leaves something in the string first, so that the empty result proves the clearing action
    // did its work.
    FormString() = "left over";
    CFormActionClearFormString clear;
    EXPECT_TRUE(clear.Execute());
    EXPECT_EQ("", Text(FormString()));

    // The string is empty at this point, so the first pair goes on without an ampersand. The blank
    // in the value becomes a plus, which gives "a=b+c".
    CFormActionAppendFormStringNameValuePairAsWebForm pair;
    pair.m_FieldName = "a";
    pair.m_FieldValue = "b c";
    EXPECT_TRUE(pair.Execute());
    // The ampersand in the value has the code 0x26 and turns into %26, followed by the text's own
    // 2: "1%262". The "&" before "x=" is the separator, added because the string already held a
    // pair.
    x->SetText("1&2");
    CFormActionAppendFormStringFromEditControlAsWebForm field;
    field.m_FieldName = "x";
    field.m_EditName = "x";
    EXPECT_TRUE(field.Execute());
    EXPECT_EQ("a=b+c&x=1%262", Text(FormString()));

    // Raw text goes on as it is, without a separator.
    CFormActionAppendFormString raw;
    // This action neither encodes nor separates, so the ampersand must be part of the text and the
    // blank stays a blank.
    raw.m_String = "&y=1 2";
    EXPECT_TRUE(raw.Execute());
    EXPECT_EQ("a=b+c&x=1%262&y=1 2", Text(FormString()));
    // The raw version takes the field's "1&2" as typed and puts it straight after the "1 2"
    // already there, which reads "1 21&2".
    CFormActionAppendFormStringFromEditControl rawEdit;
    rawEdit.m_EditName = "x";
    EXPECT_TRUE(rawEdit.Execute());
    EXPECT_EQ("a=b+c&x=1%262&y=1 21&2", Text(FormString()));
    rawEdit.m_EditName = "Nowhere";
    // An unknown field makes the raw action fail, and the form string keeps exactly what it had.
    EXPECT_FALSE(rawEdit.Execute());
    EXPECT_EQ("a=b+c&x=1%262&y=1 21&2", Text(FormString()));

    // Without its edit field a web form field still goes on, empty.
    EXPECT_TRUE(clear.Execute());
    field.m_EditName = "Nowhere";
    // Differs from the raw action just above: the pair is still sent with an empty value and the
    // action succeeds, so a receiver sees the field name in any case.
    EXPECT_TRUE(field.Execute());
    EXPECT_EQ("x=", Text(FormString()));
}

// Calls the encoder directly on a local string, so no host or form is needed.
TEST(FormStringEncoding, LettersDigitsDashAndUnderscoreStayABlankIsAPlusEverythingElseIsHex)
{
    // The expected texts follow the rule byte by byte.
    struct
    {
        char const* value;
        char const* encoded;
    } const cases[] = {
        {"", ""},
        {"AZaz09-_", "AZaz09-_"},
        {"b c", "b+c"},
        {"  ", "++"},
        {"1&2", "1%262"},
        {"a=b+c%", "a%3Db%2Bc%25"},
        {".~*'()!", "%2E%7E%2A%27%28%29%21"},
        {"/?#", "%2F%3F%23"},
        {"\t\r\n", "%09%0D%0A"},
        {"caf\xe9", "caf%E9"},
        {"\x7f\x80\xff", "%7F%80%FF"},
    };
    // The last rows hold bytes from 0x7F up. Each gives a percent sign and exactly two upper-case
    // digits, as 0xE9 gives %E9, so a char sign-extended before conversion would be noticed here.
    for (auto const& c : cases)
    {
        // A new string for each row keeps the separator out of the expected text, since the
        // ampersand is added only to a string that already has content.
        CJString formString;
        AppendWebFormField(formString, "f", CJString(c.value));
        EXPECT_EQ(std::string("f=") + c.encoded, Text(formString)) << c.value;
    }
    // Starts with content, so the ampersand appears. The blanks in the name survive, as only the
    // value is encoded.
    CJString joined("first=1");
    AppendWebFormField(joined, "name with blank", "v");
    EXPECT_EQ("first=1&name with blank=v", Text(joined)) << "the field name goes as it is";
}

// The selection is an index into the action's own list of strings, limited to the last entry. With
// two strings, selection 2 sends the second, and kNoSelection likewise ends at the last. An empty
// list or a null entry sends the name with an empty value.
TEST_F(InputActions, AChoiceSendsTheFormStringAtItsPositionOrTheLastOne)
{
    CFormActionAppendFormStringFromChoiceBoxControlAsWebForm send;
    send.m_FieldName = "country";
    send.m_ChoiceBoxName = "Country";
    // Replaces the action's list of strings by hand. The entries are deleted first, because the
    // array that lists them is freed next. Afterwards pointer, count and capacity must agree
    // again, since the next call relies on all three.
    auto setStrings = [&](std::vector<char const*> const& values)
    {
        for (uint32_t i = 0; i < send.m_SelectionStringCount; ++i)
            delete send.m_SelectionStrings[i];
        // The storage the array property frees: a pool piece of the capacity's size.
        CMemoryPoolArray::Instance().Free(send.m_SelectionStrings,
                                          send.m_SelectionStringCapacity * sizeof(CFormSelectionString*));
        send.m_SelectionStrings =
            values.empty() ? nullptr
                           : static_cast<CFormSelectionString**>(CMemoryPoolArray::Instance().Allocate(
                                 static_cast<uint32_t>(values.size() * sizeof(CFormSelectionString*))));
        // Every slot is written, either with an object or with null, so the deletes of the next
        // call never meet an unset pointer.
        for (size_t i = 0; i < values.size(); ++i)
        {
            send.m_SelectionStrings[i] = values[i] ? new CFormSelectionString() : nullptr;
            if (values[i])
                send.m_SelectionStrings[i]->m_SelectionString = values[i];
        }
        // The capacity has to match the size just allocated, because Free is given the capacity
        // times the pointer size. Two strings with pointers of eight bytes make 16 bytes in both
        // places.
        send.m_SelectionStringCount = send.m_SelectionStringCapacity = static_cast<uint32_t>(values.size());
    };
    struct
    {
        uint32_t selection;
        std::vector<char const*> strings;
        char const* sent;
    } const cases[] = {
        {2, {"FR", "JP"}, "country=JP"}, // the third choice, two strings: the second
        {0, {"FR", "JP"}, "country=FR"},
        {1, {"FR", "JP"}, "country=JP"},
        {CFormChoiceBoxControl::kNoSelection, {"FR", "JP", "Other"}, "country=Other"},
        {1, {}, "country="},
        {1, {"FR", nullptr, "JP"}, "country="},
        {0, {"Saint Barth\xe9lemy"}, "country=Saint+Barth%E9lemy"},
    };
    // With the page hidden, the action reads m_CurrentSelection, which lets the rows use values
    // that the pop-up list could not hold.
    host.host->GotoPage("Other");
    for (auto const& c : cases)
    {
        setStrings(c.strings);
        country->m_CurrentSelection = c.selection;
        // Emptied for each row, otherwise the pair would start with an ampersand and follow the
        // previous one.
        FormString().Empty();
        EXPECT_TRUE(send.Execute());
        EXPECT_EQ(c.sent, Text(FormString())) << c.selection;
    }
    // Shown, the window's choice counts.
    host.host->GotoPage("Main");
    // As many strings as the box has choices, so choice 1 maps directly to "FR" without being
    // limited.
    setStrings({"none", "FR", "JP"});
    Choose(1);
    FormString().Empty();
    EXPECT_TRUE(send.Execute());
    EXPECT_EQ("country=FR", Text(FormString()));
    send.m_ChoiceBoxName = "Nowhere";
    FormString().Empty();
    // A box that can't be found is no failure here: the name is sent with an empty value, as with
    // an unknown edit field.
    EXPECT_TRUE(send.Execute());
    EXPECT_EQ("country=", Text(FormString()));
}

// The state picks one of two strings, which is then encoded like any other value. When the name
// leads to no check box, neither string is used and the value is empty.
TEST_F(InputActions, ACheckBoxSendsItsCheckedOrUncheckedString)
{
    CFormActionAppendFormStringFromCheckBoxControlAsWebForm send;
    send.m_FieldName = "news";
    send.m_CheckBoxName = "News";
    send.m_CheckedString = "yes please";
    send.m_UnCheckedString = "no";
    struct
    {
        char const* name;
        bool checked;
        char const* sent;
    } const cases[] = {
        {"News", true, "news=yes+please"},
        {"News", false, "news=no"},
        {"Code", true, "news="},
        {"", true, "news="},
    };
    for (auto const& c : cases)
    {
        send.m_CheckBoxName = c.name;
        // Also set for the rows that name another control or none. The box is then checked, so
        // "yes please" would appear if the action fell back on it.
        news->SetState(c.checked);
        FormString().Empty();
        EXPECT_TRUE(send.Execute());
        EXPECT_EQ(c.sent, Text(FormString())) << c.name << " " << c.checked;
    }
}

// A plain TEST without the fixture, because the fixture would create the host whose absence is the
// point.
TEST(FormStringActions, WithoutAHostTheyFailAndTouchNothing)
{
    // Guards the premise: with a host still present, the actions could find their targets and the
    // expectations below would mean nothing.
    ASSERT_EQ(nullptr, CFormManagerWindow::Instance());
    CFormActionClearFormString clear;
    CFormActionAppendFormString raw;
    raw.m_String = "x";
    CFormActionAppendFormStringNameValuePairAsWebForm pair;
    pair.m_FieldName = "a";
    CFormActionSetTextInFormStaticControl setText;
    setText.m_StaticName = "Echo";
    CFormActionValidateFormChoiceBoxControlGeneral check;
    check.m_ChoiceBoxName = "Country";
    // Run through the base class, so that one loop covers different kinds of actions. The class
    // name in the message tells which of them succeeded against expectation.
    for (CFormAction* action : std::vector<CFormAction*>{&clear, &raw, &pair, &setText, &check})
        EXPECT_FALSE(action->Execute()) << action->GetClassInfo()->GetName();
}

// ---------------------------------------------------------------------------
// Text and control actions

TEST_F(InputActions, TextActionsFindTheirTargetsByNameAndClass)
{
    // Name and class both have to match before anything is changed. The wrong targets used here
    // exist on the shown page, so they are refused for their class and not for being absent.
    CFormActionSetTextInFormStaticControl set;
    set.m_Text = "Hello";
    EXPECT_FALSE(set.Execute()) << "empty name";
    set.m_StaticName = "Code";
    EXPECT_FALSE(set.Execute()) << "an edit field is not a static text";
    // The edit field had no default text, so an empty result shows that "Hello" was not written
    // into it.
    EXPECT_EQ("", Text(code->GetText()));
    // Upper case finds the control "Echo", since names are compared without case.
    set.m_StaticName = "ECHO";
    EXPECT_TRUE(set.Execute());
    EXPECT_EQ("Hello", Text(echo->GetText()));

    CFormActionSetTextInFormStaticToEditControl copy;
    // Typed before the failing calls, so a copy that went through too early would replace "Hello"
    // in the static text.
    code->SetText("typed");
    EXPECT_FALSE(copy.Execute());
    copy.m_StaticName = "Echo";
    EXPECT_FALSE(copy.Execute()) << "no edit named";
    copy.m_EditName = "Bad";
    EXPECT_FALSE(copy.Execute()) << "a static text is not an edit field";
    EXPECT_EQ("Hello", Text(echo->GetText()));
    copy.m_EditName = "Code";
    EXPECT_TRUE(copy.Execute());
    EXPECT_EQ("typed", Text(echo->GetText()));

    CFormActionRestoreDefaultTextInFormStaticControl restore;
    EXPECT_FALSE(restore.Execute());
    restore.m_StaticName = "Echo";
    // Goes back to the text given in the form, not to the one that stood there before the last
    // change.
    EXPECT_TRUE(restore.Execute());
    EXPECT_EQ("Nothing yet", Text(echo->GetText()));

    CFormActionClearFormEditControl clear;
    EXPECT_FALSE(clear.Execute());
    clear.m_EditName = "Echo";
    EXPECT_FALSE(clear.Execute());
    clear.m_EditName = "Code";
    EXPECT_TRUE(clear.Execute());
    EXPECT_EQ("", Text(code->GetText()));
}

// The reading action answers with the state itself. False therefore means either an unchecked box
// or no box at all, and the test meets both cases.
TEST_F(InputActions, CheckBoxActionsSetTheStateAndAnswerWithIt)
{
    CFormActionSetFormCheckBoxControlState set;
    CFormActionGetFormCheckBoxControlState get;
    EXPECT_FALSE(set.Execute());
    EXPECT_FALSE(get.Execute());
    set.m_CheckBoxName = get.m_CheckBoxName = "News";
    // The form gives "News" no default state, so this also records that a check box starts
    // checked.
    ASSERT_TRUE(news->GetState());
    set.m_NewState = false;
    EXPECT_TRUE(set.Execute());
    EXPECT_FALSE(news->GetState());
    EXPECT_FALSE(get.Execute());

    // As the condition of an "If", the box chooses the branch.
    CIfFormAction branch;
    branch.m_pIf = new CFormActionGetFormCheckBoxControlState();
    static_cast<CFormActionGetFormCheckBoxControlState*>(branch.m_pIf)->m_CheckBoxName = "News";
    branch.m_pThen = Log("then");
    branch.m_pElse = Log("else");
    EXPECT_TRUE(branch.Execute());
    set.m_NewState = true;
    EXPECT_TRUE(set.Execute());
    EXPECT_TRUE(get.Execute());
    EXPECT_TRUE(branch.Execute());
    // One entry per run of the branch: "else" while the box was unchecked, "then" after it was
    // checked. Two entries in all show that the other branch stayed idle each time.
    EXPECT_EQ("else then", Runs());

    set.m_CheckBoxName = get.m_CheckBoxName = "Code";
    EXPECT_FALSE(set.Execute()) << "an edit field is not a check box";
    EXPECT_FALSE(get.Execute());
}

// The substitution is keyed by its name. The first run adds an entry with the field's text, and a
// later run with the same name overwrites the value instead of adding a second entry.
TEST_F(InputActions, ASubstitutionFromAnEditFieldIsRegisteredOnceAndThenReplaced)
{
    CFormActionSetStringSubstitutionFromEditControl set;
    set.m_EditName = "Code";
    EXPECT_FALSE(set.Execute()) << "no substitution name";
    set.m_SubstitutionName = "PlayerName";
    set.m_EditName = "Nowhere";
    EXPECT_FALSE(set.Execute());
    set.m_EditName = "Code";
    // Taken as a baseline, because the host may already have substitutions of its own. Only the
    // difference is compared.
    uint32_t const before = host.host->GetNumStringSubstitutions();
    code->SetText("Ann");
    EXPECT_TRUE(set.Execute());
    EXPECT_EQ(before + 1, host.host->GetNumStringSubstitutions());
    code->SetText("Bob");
    EXPECT_TRUE(set.Execute());
    EXPECT_EQ(before + 1, host.host->GetNumStringSubstitutions());
    // The name stands between <% and %>, and it occurs twice so that the replacement has to go on
    // after the first match.
    CJString text("Hello <%PlayerName%>, <%PlayerName%>!");
    host.host->ApplyStringSubstitutionToAString(text);
    EXPECT_EQ("Hello Bob, Bob!", Text(text));
    // The shown texts are not substituted again.
    EXPECT_EQ("Nothing yet", Text(echo->GetText()));
}

// Cases are tried in order and the first whose text equals the chosen one decides, even if it has
// no action. The default runs only when no case matches.
TEST_F(InputActions, TheChosenTextPicksTheFirstMatchingCaseElseTheDefault)
{
    CFormActionBasedOnFormSelection choose;
    // Adds one case by moving the list to storage one slot larger. The old pointers are copied
    // before the old storage is freed, and the objects themselves stay where they are.
    auto addCase = [&](char const* text, char const* tag)
    {
        CActionForSelection* option = new CActionForSelection();
        option->m_SelectionText = text;
        option->m_pSelectionAction = tag ? Log(tag) : nullptr;
        // The storage the array property frees: a pool piece of the capacity's size.
        CMemoryPoolArray& pools = CMemoryPoolArray::Instance();
        auto** grown = static_cast<CActionForSelection**>(
            pools.Allocate((choose.m_SelectionActionCount + 1) * sizeof(CActionForSelection*)));
        for (uint32_t i = 0; i < choose.m_SelectionActionCount; ++i)
            grown[i] = choose.m_SelectionActions[i];
        grown[choose.m_SelectionActionCount] = option;
        // Uses the old capacity, so it has to come before the capacity is updated below: the size
        // given back must be the size that was allocated.
        pools.Free(choose.m_SelectionActions, choose.m_SelectionActionCapacity * sizeof(CActionForSelection*));
        choose.m_SelectionActions = grown;
        // Count and capacity both become the new length, which is exactly the number of slots
        // allocated for the grown list.
        choose.m_SelectionActionCapacity = ++choose.m_SelectionActionCount;
    };
    // Stands ahead of "Japan" on purpose of order: if the comparison ignored case, this one would
    // match first and its tag would be logged.
    addCase("japan", "lower case japan");
    addCase("Japan", "japan");
    addCase("Japan", "second japan");
    addCase("France", nullptr);
    addCase("", "hidden");
    choose.m_pDefault = Log("default");

    EXPECT_FALSE(choose.Execute()) << "no choice box named";
    choose.m_SelectionControlName = "country";
    // Selects "Japan", which two cases match. Only the earlier of them may run.
    Choose(2);
    g_Runs.clear();
    EXPECT_TRUE(choose.Execute());
    EXPECT_EQ("japan", Runs());
    // A matching case without its action fails, like no default.
    Choose(1);
    g_Runs.clear();
    // "France" matches a case whose action is null. The default is set at this point and still
    // doesn't run, because the match has already settled the choice.
    EXPECT_FALSE(choose.Execute());
    EXPECT_EQ("", Runs());
    // "Choose one" has no case of its own, so this selection reaches the default.
    Choose(0);
    g_Runs.clear();
    EXPECT_TRUE(choose.Execute());
    EXPECT_EQ("default", Runs());
    // Hidden, the chosen text is empty.
    host.host->GotoPage("Other");
    g_Runs.clear();
    EXPECT_TRUE(choose.Execute());
    EXPECT_EQ("hidden", Runs());
    // A null case is skipped.
    delete choose.m_SelectionActions[4];
    choose.m_SelectionActions[4] = nullptr;
    delete choose.m_pDefault;
    // Cleared after the delete, so that neither the next Execute nor the end of the test meets a
    // pointer to a freed action.
    choose.m_pDefault = nullptr;
    g_Runs.clear();
    EXPECT_FALSE(choose.Execute());
    EXPECT_EQ("", Runs());
}
