// Input controls and their actions as form files hold them: the classes,
// their properties and defaults, and forms that write back to the same text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "InputsFixture.h"
#include "core/objects/CClassInfo.h"
#include "forms/CForm.h"
#include "forms/actions/CFormActionCombinators.h"
#include "forms/inputs/CFormButtonControl.h"
#include "forms/inputs/CFormCheckBoxControl.h"
#include "forms/inputs/CFormChoiceBoxControl.h"
#include "forms/inputs/CFormControlActions.h"
#include "forms/inputs/CFormEditControl.h"
#include "forms/inputs/CFormProgressBarControl.h"
#include "forms/inputs/CFormStringActions.h"
#include "forms/inputs/CFormValidationActions.h"
#include "forms/pages/CFormFrameControl.h"
#include "forms/pages/CFormPageActions.h"
#include "graphics/images/CFrameList.h"

namespace
{
// Reads, writes, reads the written text and writes again: both writes must
// be the same text.
std::string RoundTrip(std::string const& text, CForm& first)
{
    // The reads and the comparison use EXPECT because gtest's ASSERT macros return without a value
    // and so compile only in functions returning void. A failed read is therefore reported with
    // its text and the function still runs on to return a string.
    EXPECT_TRUE(ReadObject(&first, text)) << text;
    // The caller owns the first form and keeps it filled, so it can inspect the objects after the
    // call. The second form lives only for this comparison.
    std::string const written = WriteObject(first);
    CForm second;
    EXPECT_TRUE(ReadObject(&second, written)) << written;
    // The comparison is between the two written texts, not with the input, whose property order
    // may differ. A property lost in the first read would be missing from both writes and still
    // compare equal, so the tests also check fields of the first form or look for lines in the
    // returned text.
    EXPECT_EQ(written, WriteObject(second));
    return written;
}
} // namespace

// Covers the nesting of a form, a page, a button and its action in one text, then walks down the
// same chain through the objects that were read. Each level is checked with ASSERT before the next
// is touched, because a wrong count or a null pointer there would make the following lines
// unusable.
TEST(InputFormFile, TheExampleFormOfOnePageAndOneButtonLoadsAndWritesBackTheSame)
{
    // Tab-indented, "\r\n" line ends, pieces of a line without blanks.
    std::string const example = "CForm\r\n"
                                "{\r\n"
                                "\tFields=Array\r\n"
                                "\t{\r\n"
                                "\t\tItem Count=1\r\n"
                                "\t\tField=CFormFrameControl\r\n"
                                "\t\t{\r\n"
                                "\t\t\tControl Name=Main Page\r\n"
                                "\t\t\tFull Screen=1\r\n"
                                "\t\t\tChild Controls=Array\r\n"
                                "\t\t\t{\r\n"
                                "\t\t\t\tItem Count=1\r\n"
                                "\t\t\t\tChild Control=CFormButtonControl\r\n"
                                "\t\t\t\t{\r\n"
                                "\t\t\t\t\tControl Name=Next Button\r\n"
                                "\t\t\t\t\tControl Position=120,340\r\n"
                                "\t\t\t\t\tButton Text=Continue\r\n"
                                "\t\t\t\t\tAction=CFormActionSwitchPage\r\n"
                                "\t\t\t\t\t{\r\n"
                                "\t\t\t\t\t\tPage To Switch To=Second Page\r\n"
                                "\t\t\t\t\t}\r\n"
                                "\t\t\t\t}\r\n"
                                "\t\t\t}\r\n"
                                "\t\t}\r\n"
                                "\t}\r\n"
                                "}\r\n";
    CForm form;
    // The form is declared outside the call so that its objects outlive the round trip. The page,
    // button and action pointers below point into it and are not deleted here.
    std::string const written = RoundTrip(example, form);
    ASSERT_EQ(1u, form.GetNumControls());
    CFormFrameControl* page = TemplateSafeCast<CFormFrameControl>(form.GetControl(0));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(CJString("Main Page"), page->m_Name);
    EXPECT_TRUE(page->m_FullScreen);
    ASSERT_EQ(1u, page->GetNumChildControls());
    CFormButtonControl* button = TemplateSafeCast<CFormButtonControl>(page->GetChildControl(0));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(CJString("Next Button"), button->m_Name);
    // One property line fills both coordinates: "Control Position=120,340" gives x 120 and y 340.
    EXPECT_EQ(120, button->m_Position.x);
    EXPECT_EQ(340, button->m_Position.y);
    EXPECT_EQ(CJString("Continue"), button->m_ButtonText);
    CFormActionSwitchPage* action = TemplateSafeCast<CFormActionSwitchPage>(button->m_pAction);
    ASSERT_NE(nullptr, action);
    EXPECT_EQ(CJString("Second Page"), action->m_PageToSwitchTo);
    // The text names only "Action", so the two hover actions stay null. Code that runs them has to
    // expect that.
    EXPECT_EQ(nullptr, button->m_pHoverAction);
    EXPECT_EQ(nullptr, button->m_pHoverOffAction);
    // The engine writes the same lines (its own property order).
    for (char const* line :
         {"\t\t\tFull Screen=1\r\n", "\t\t\t\t\tButton Text=Continue\r\n",
          "\t\t\t\t\tControl Position=120,340\r\n", "\t\t\t\t\tAction=CFormActionSwitchPage\r\n",
          "\t\t\t\t\t\tPage To Switch To=Second Page\r\n"})
        EXPECT_NE(std::string::npos, written.find(line)) << line << " in\n" << written;
}

// Puts the controls and a long chain of actions on one page, so a single round trip covers nested
// arrays, actions inside actions and optional parts that are left out. The checks after it sample
// the values that the text comparison alone could not prove were read.
TEST(InputFormFile, EveryInputControlAndActionWritesBackTheSame)
{
    // Comes before the read because the image button below refers to its pictures by name, and the
    // hover check later looks the same name up in DefaultFrameList.
    AddInputPictures();
    // Each entry is the complete text of one control, with plain "\n" line ends and no tabs,
    // unlike the example in the test above. Keys must be spelled as the classes expect them:
    // "Recieve Focus" is the spelling that sets m_ReceiveFocus, as the check on the edit control
    // shows.
    std::string const controls[] = {
        "CFormButtonControl\n{\nControl Name=Send\nButton Text=Send <%Name%>\nWidth=140\n" +
            LogAction("Action", "send") + LogAction("Hover Action", "over") +
            LogAction("Hover Off Action", "off") + "}\n",
        "CFormImageButtonControl\n{\nControl Name=Picture\nButton Text=Go\nText Center Offset=3,-4\n"
        "Press Image Name=Inputs/Press\nHover Image Name=Inputs/Hover\nScaled Width=90\nScaled Height=36\n"
        "Disabled=1\n" +
            LogAction("Action", "picture") + "}\n",
        "CFormEditControl\n{\nControl Name=Email\nControl Width=200\nMax Characters=300\nIs Editable=0\n"
        "Default Text=you@example.com\nName of Button to Press on Enter=Send\nRecieve Focus=1\n}\n",
        "CFormCheckBoxControl\n{\nControl Name=News\nDefault Label=Send me news\nUnChecked Label=No news\n"
        "Default State=0\n}\n",
        "CFormChoiceBoxControl\n{\nControl Name=Country\nControl Width=60\nDefault Selection=2\n" +
            LogAction("Change Action", "changed") +
            "Choice List=Array\n{\nItem Count=3\nArray Item=CFormChoiceBoxSelection\n{\nSelection=Choose "
            "one\n}\n"
            "Array Item=CFormChoiceBoxSelection\n{\nSelection=France\n}\n"
            "Array Item=CFormChoiceBoxSelection\n{\nSelection=Japan\n}\n}\n}\n",
        "CFormProgressBarControl\n{\nControl Name=Progress\nWidth=300\nHeight=18\n}\n",
    };
    // One sequence action holding fourteen others. "Item Count" has to agree with the number of
    // "Action=" entries directly inside the array, and so does the count checked near the end; the
    // logging actions nested inside an entry do not count. The entries refer to the controls above
    // by name, such as Email, Country and News. Adding or moving an entry also shifts the index 12
    // used below.
    std::string const checks =
        "CMultipleActionsFormAction\n{\nExit As Soon As An Action Returns False=1\nAction=Array\n{\n"
        "Item Count=14\n"
        "Action=CFormActionValidateFormEditControlGeneral\n{\nName Of Form Edit Control=Email\n"
        "Legal Characters=abc@.\nRequired Characters=@.\nMinimum Length=3\nMaximum Length=60\n"
        "Name Of Illegal Character Warning String Control=Bad\n"
        "Name Of Missing Character Warning String Control=Missing\n" +
        LogAction("Empty Action", "empty") + LogAction("Too Short Action", "short") +
        LogAction("Too Long Action", "long") + LogAction("Illegal Character Action", "illegal") +
        LogAction("Missing Character Action", "missing") +
        "}\n"
        "Action=CFormActionValidateFormChoiceBoxControlGeneral\n{\nName Of Form Choice Box "
        "Control=Country\n" +
        LogAction("No Selection Action", "none") +
        "}\n"
        "Action=CFormActionClearFormString\n{\n}\n"
        "Action=CFormActionAppendFormString\n{\nString=&raw=1\n}\n"
        "Action=CFormActionAppendFormStringFromEditControl\n{\nName Of Form Edit Control=Email\n}\n"
        "Action=CFormActionAppendFormStringFromEditControlAsWebForm\n{\nField Name=email\n"
        "Name Of Form Edit Control=Email\n}\n"
        "Action=CFormActionAppendFormStringFromChoiceBoxControlAsWebForm\n{\nField Name=country\n"
        "Name Of Form Choice Box Control=Country\nForm Strings=Array\n{\nItem Count=2\n"
        "Array Item=CFormSelectionString\n{\nSelection String=FR\n}\n"
        "Array Item=CFormSelectionString\n{\nSelection String=JP\n}\n}\n}\n"
        "Action=CFormActionAppendFormStringFromCheckBoxControlAsWebForm\n{\nField Name=news\n"
        "Name Of Form Check Box Control=News\nChecked String=yes\nUnChecked String=no\n}\n"
        "Action=CFormActionAppendFormStringNameValuePairAsWebForm\n{\nField Name=game\nField Value=Tile "
        "Run\n}\n"
        "Action=CFormActionSetTextInFormStaticToEditControl\n{\nName Of Form Static Control=Echo\n"
        "Name Of Form Edit Control=Email\n}\n"
        "Action=CFormActionSetFormCheckBoxControlState\n{\nName Of Form Check Box Control=News\nNew "
        "State=1\n}\n"
        "Action=CFormActionSetStringSubstitutionFromEditControl\n{\nName Of Form Edit Control=Email\n"
        "Name Of String Substitution=Email\n}\n"
        "Action=CFormActionBasedOnFormSelection\n{\nName Of Selection Control=Country\nCases=Array\n{\n"
        "Item Count=2\nOption=CActionForSelection\n{\nSelection Text=France\n" +
        LogAction("Selection Action", "fr") +
        "}\nOption=CActionForSelection\n{\nSelection Text=Japan\n}\n}\n" + LogAction("Default", "other") +
        "}\n"
        "Action=CIfFormAction\n{\nIf=CFormActionGetFormCheckBoxControlState\n{\n"
        "Name Of Form Check Box Control=News\n}\n"
        "Then=CFormActionSetTextInFormStaticControl\n{\nName Of Form Static Control=Echo\nText=On\n}\n"
        "Else=CFormActionRestoreDefaultTextInFormStaticControl\n{\nName Of Form Static Control=Echo\n}\n"
        "}\n"
        "}\n}\n";
    std::vector<std::string> children(std::begin(controls), std::end(controls));
    // The seventh child carries the whole sequence as its action. The text in checks starts with
    // the class name, so it has to follow "Action=" directly on the same line.
    children.push_back("CFormButtonControl\n{\nControl Name=Submit\n" + std::string("Action=") + checks +
                       "}\n");
    CForm form;
    std::string const written = RoundTrip(Form({Page("Main", children)}), form);

    CFormControl* page = form.GetControl(0);
    ASSERT_NE(nullptr, page);
    // Six controls from the array plus the Submit button make seven children.
    ASSERT_EQ(7u, page->GetNumChildControls());
    // The control is named "Email" in the text and looked up here as "email", so this also pins
    // down that the search ignores case.
    CFormEditControl* edit = TemplateSafeCast<CFormEditControl>(page->FindControlRecursive("email"));
    ASSERT_NE(nullptr, edit);
    // The value from the file is kept as 300 even though FieldLimitFor allows at most 255
    // characters. The property and the limit of the field are separate numbers.
    EXPECT_EQ(300, edit->m_MaxCharacters);
    EXPECT_FALSE(edit->m_IsEditable);
    EXPECT_TRUE(edit->m_ReceiveFocus);
    EXPECT_EQ(CJString("Send"), edit->m_ButtonToPressOnEnter);
    CFormImageButtonControl* picture =
        TemplateSafeCast<CFormImageButtonControl>(page->FindControlRecursive("Picture"));
    ASSERT_NE(nullptr, picture);
    // No default image is named in the text, so its index stays 0.
    EXPECT_EQ(0u, picture->m_DefaultImage);
    // The file holds a picture name while the member holds an index, so the expected value is
    // found by looking the name up in the frame list instead of being written as a fixed number.
    EXPECT_EQ(DefaultFrameList.Find("Inputs/Hover"), picture->m_HoverImage);
    // The offset takes signed numbers: "3,-4" gives x 3 and y -4.
    EXPECT_EQ(3, picture->m_TextCenterOffset.x);
    EXPECT_EQ(-4, picture->m_TextCenterOffset.y);
    // Pictures are written by name.
    EXPECT_NE(std::string::npos, written.find("Hover Image Name=Inputs/Hover"));
    CFormChoiceBoxControl* country =
        TemplateSafeCast<CFormChoiceBoxControl>(page->FindControlRecursive("Country"));
    ASSERT_NE(nullptr, country);
    ASSERT_EQ(3u, country->GetNumChoices());
    // Choices count from zero in file order: 0 is "Choose one", 1 is France and 2 is Japan.
    // "Default Selection=2" therefore means Japan.
    EXPECT_EQ(CJString("Japan"), country->GetChoice(2)->m_Selection);
    CFormButtonControl* submit = TemplateSafeCast<CFormButtonControl>(page->FindControlRecursive("Submit"));
    ASSERT_NE(nullptr, submit);
    CMultipleActionsFormAction* sequence = TemplateSafeCast<CMultipleActionsFormAction>(submit->m_pAction);
    ASSERT_NE(nullptr, sequence);
    EXPECT_EQ(14u, sequence->GetNumActions());
    // Index 12 is the thirteenth entry of the sequence, the one that picks an action by the
    // selection in Country. The CIfFormAction after it is the last, at index 13.
    CFormActionBasedOnFormSelection* bySelection =
        TemplateSafeCast<CFormActionBasedOnFormSelection>(sequence->GetAction(12));
    ASSERT_NE(nullptr, bySelection);
    ASSERT_EQ(2u, bySelection->m_SelectionActionCount);
    EXPECT_EQ(CJString("Japan"), bySelection->m_SelectionActions[1]->m_SelectionText);
    // The Japan case was written without a "Selection Action", so the case exists with its text
    // but has a null action. The France case has one.
    EXPECT_EQ(nullptr, bySelection->m_SelectionActions[1]->m_pSelectionAction);
}

// Reads each control with nothing but a name, so every other value seen here comes from the
// defaults. Existing form files may leave these properties out, so a changed default changes how
// such files load.
TEST(InputFormFile, UnwrittenPropertiesTakeTheirDefaultsAndTheStateStartsFromThem)
{
    CForm form;
    ASSERT_TRUE(ReadObject(&form, Form({Page("Main", {
                                                         "CFormButtonControl\n{\nControl Name=B\n}\n",
                                                         "CFormImageButtonControl\n{\nControl Name=I\n}\n",
                                                         "CFormEditControl\n{\nControl Name=E\n}\n",
                                                         "CFormCheckBoxControl\n{\nControl Name=C\n}\n",
                                                         "CFormChoiceBoxControl\n{\nControl Name=X\n}\n",
                                                         "CFormProgressBarControl\n{\nControl Name=P\n}\n",
                                                     })})));
    CFormControl* page = form.GetControl(0);
    auto* button = TemplateSafeCast<CFormButtonControl>(page->FindControlRecursive("B"));
    auto* image = TemplateSafeCast<CFormImageButtonControl>(page->FindControlRecursive("I"));
    auto* edit = TemplateSafeCast<CFormEditControl>(page->FindControlRecursive("E"));
    auto* check = TemplateSafeCast<CFormCheckBoxControl>(page->FindControlRecursive("C"));
    auto* choice = TemplateSafeCast<CFormChoiceBoxControl>(page->FindControlRecursive("X"));
    auto* progress = TemplateSafeCast<CFormProgressBarControl>(page->FindControlRecursive("P"));
    // One check guards all six pointers before any is used. It fails if a single lookup or cast
    // gives null, without saying which.
    ASSERT_TRUE(button && image && edit && check && choice && progress);

    EXPECT_TRUE(button->m_ButtonText.IsEmpty());
    EXPECT_EQ(0, button->m_Width);
    EXPECT_EQ(nullptr, button->m_pAction);
    // The four image indices are summed so that one check covers them: a single index other than 0
    // makes the sum differ from 0.
    EXPECT_EQ(0u, image->m_PressImage + image->m_HoverImage + image->m_DisableImage + image->m_DefaultImage);
    EXPECT_EQ(0u, image->m_ScaledWidth + image->m_ScaledHeight);
    EXPECT_FALSE(image->m_Disabled);
    EXPECT_EQ(30, edit->m_ControlWidth);
    EXPECT_EQ(50, edit->m_MaxCharacters);
    EXPECT_TRUE(edit->m_IsEditable);
    EXPECT_FALSE(edit->m_ReceiveFocus);
    EXPECT_TRUE(edit->GetText().IsEmpty());
    // A check box whose file leaves "Default State" out starts checked.
    EXPECT_TRUE(check->m_DefaultState);
    // The current state is held apart from m_DefaultState, so both are checked: the default is
    // true and the state has followed it.
    EXPECT_TRUE(check->GetState());
    EXPECT_EQ(30, choice->m_ControlWidth);
    EXPECT_EQ(0, choice->m_DefaultSelection);
    // This control has no choice list at all, yet its selection is 0. An index of 0 does not prove
    // that a choice exists, so compare it with GetNumChoices before fetching one.
    EXPECT_EQ(0u, choice->GetSelection());
    EXPECT_EQ(0, progress->m_Width);
    EXPECT_EQ(0, progress->m_Height);
    EXPECT_EQ(0u, progress->GetTickCount());

    // The current state is taken from the defaults after every read.
    CFormEditControl typed;
    // A control can be read on its own, without a form or page around it. GetText returns the
    // default text straight after the read, with no further call needed to start the control.
    ASSERT_TRUE(ReadObject(&typed, "CFormEditControl\n{\nDefault Text=Player One\n}\n"));
    EXPECT_EQ(CJString("Player One"), typed.GetText());
    CFormCheckBoxControl unchecked;
    ASSERT_TRUE(ReadObject(&unchecked, "CFormCheckBoxControl\n{\nDefault State=0\n}\n"));
    EXPECT_FALSE(unchecked.GetState());
    CFormChoiceBoxControl second;
    // The control has no choices here, yet the selection becomes 1. Reading takes the default as
    // it stands and does not limit it to the length of the list.
    ASSERT_TRUE(ReadObject(&second, "CFormChoiceBoxControl\n{\nDefault Selection=1\n}\n"));
    EXPECT_EQ(1u, second.GetSelection());

    // Nothing is read into this action, so the two limits come from its construction alone: 0 to
    // 9999.
    CFormActionValidateFormEditControlGeneral validate;
    EXPECT_EQ(0u, validate.m_MinimumLength);
    EXPECT_EQ(9999u, validate.m_MaximumLength);
}

TEST(InputFormFile, ClassesAreRegisteredWithTheirParents)
{
    // Each row pairs a class name with the name of its direct parent. CFormImageButtonControl sits
    // beside CFormButtonControl under CFormControl and does not derive from it. The two list item
    // classes, CFormChoiceBoxSelection and CFormSelectionString, are plain CObject classes, while
    // CActionForSelection is an action.
    struct
    {
        char const* name;
        char const* parent;
    } const classes[] = {
        {"CFormButtonControl", "CFormControl"},
        {"CFormImageButtonControl", "CFormControl"},
        {"CFormEditControl", "CFormControl"},
        {"CFormCheckBoxControl", "CFormControl"},
        {"CFormChoiceBoxControl", "CFormControl"},
        {"CFormProgressBarControl", "CFormControl"},
        {"CFormChoiceBoxSelection", "CObject"},
        {"CFormSelectionString", "CObject"},
        {"CActionForSelection", "CFormAction"},
        {"CFormActionSetTextInFormStaticControl", "CFormAction"},
        {"CFormActionSetTextInFormStaticToEditControl", "CFormAction"},
        {"CFormActionRestoreDefaultTextInFormStaticControl", "CFormAction"},
        {"CFormActionClearFormEditControl", "CFormAction"},
        {"CFormActionSetFormCheckBoxControlState", "CFormAction"},
        {"CFormActionGetFormCheckBoxControlState", "CFormAction"},
        {"CFormActionSetStringSubstitutionFromEditControl", "CFormAction"},
        {"CFormActionBasedOnFormSelection", "CFormAction"},
        {"CFormActionValidateFormEditControlGeneral", "CFormAction"},
        {"CFormActionValidateFormChoiceBoxControlGeneral", "CFormAction"},
        {"CFormActionClearFormString", "CFormAction"},
        {"CFormActionAppendFormString", "CFormAction"},
        {"CFormActionAppendFormStringFromEditControl", "CFormAction"},
        {"CFormActionAppendFormStringFromEditControlAsWebForm", "CFormAction"},
        {"CFormActionAppendFormStringFromChoiceBoxControlAsWebForm", "CFormAction"},
        {"CFormActionAppendFormStringFromCheckBoxControlAsWebForm", "CFormAction"},
        {"CFormActionAppendFormStringNameValuePairAsWebForm", "CFormAction"},
    };
    for (auto const& c : classes)
    {
        CClassInfo* info = CClassInfoList::GetClassInfoList().Find(c.name, nullptr);
        // ASSERT ends the whole test at the first class that is not found, so later rows are not
        // tried. The name is streamed into the message because the loop would otherwise not show
        // which row failed.
        ASSERT_NE(nullptr, info) << c.name;
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ(c.name, info->GetName());
        ASSERT_NE(nullptr, info->GetpBaseClassClassInfo()) << c.name;
        EXPECT_STREQ(c.parent, info->GetpBaseClassClassInfo()->GetName()) << c.name;
        // Creates an object through the class info, without naming the C++ type. The unique_ptr
        // takes it over and deletes it through CObject at the end of each pass.
        std::unique_ptr<CObject> object(info->New(__FILE__, __LINE__));
        EXPECT_NE(nullptr, object) << c.name;
    }
}

TEST(InputFormFile, ASelectionCaseRunAsAnActionFails)
{
    // It is accepted wherever an action is, and then does nothing.
    CForm form;
    // The case wraps a logging action, so if running the case ever passed control on to it, "ran"
    // would show up in the log.
    ASSERT_TRUE(ReadObject(&form, Form({Page("Main", {"CFormButtonControl\n{\nControl Name=B\n"
                                                      "Action=CActionForSelection\n{\nSelection Text=x\n" +
                                                      LogAction("Selection Action", "ran") + "}\n}\n"})})));
    auto* button = TemplateSafeCast<CFormButtonControl>(form.GetControl(0)->FindControlRecursive("B"));
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, button->m_pAction);
    // The log is shared by the tests, so it is emptied right before the call. Whatever Runs
    // returns afterwards can come only from this Execute.
    g_Runs.clear();
    EXPECT_FALSE(button->m_pAction->Execute());
    // The false result alone would not show that the inner action was left alone; the empty log
    // does.
    EXPECT_EQ("", Runs());
}

TEST(InputFormFile, MaxCharactersBeyondWhatTheFieldHoldsIsClamped)
{
    // The cases sit on both sides of each bound: 255 stays 255, 256 and 99999 become 255, and -5
    // becomes 0 instead of wrapping round to a huge unsigned limit.
    struct
    {
        int32_t maxCharacters;
        unsigned limit;
    } const cases[] = {{0, 0}, {1, 1}, {50, 50}, {255, 255}, {256, 255}, {99999, 255}, {-5, 0}};
    for (auto const& c : cases)
        EXPECT_EQ(c.limit, CFormEditControl::FieldLimitFor(c.maxCharacters)) << c.maxCharacters;

    // The file's range holds as well: 0 to 99,999.
    CFormEditControl edit;
    // Two limits apply one after the other. Reading turns 250000 into 99999, which is what the
    // member keeps, and FieldLimitFor then turns 99999 into 255, as in the table above.
    ASSERT_TRUE(ReadObject(&edit, "CFormEditControl\n{\nMax Characters=250000\n}\n"));
    EXPECT_EQ(99999, edit.m_MaxCharacters);
}
