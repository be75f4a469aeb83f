// The input controls with their windows: sizes and places, what the user's
// input does, and the state the controls keep while their page is hidden.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "InputsFixture.h"
#include "forms/CForm.h"
#include "forms/inputs/CFormButtonControl.h"
#include "forms/inputs/CFormCheckBoxControl.h"
#include "forms/inputs/CFormChoiceBoxControl.h"
#include "forms/inputs/CFormEditControl.h"
#include "forms/inputs/CFormProgressBarControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/frames/CFrame.h"
#include "os/Platform.h"
#include "support/TempDir.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJCheckBox.h"
#include "windows/controls/CJEdit.h"
#include "windows/controls/CJImageButton.h"
#include "windows/controls/CJProgressBar.h"
#include "windows/lists/CJComboBox.h"

namespace
{
// Builds the form text of one button. The closing brace follows directly after the extra
// properties, so a text passed here must end with a newline.
std::string Button(std::string const& name, std::string const& more)
{
    return "CFormButtonControl\n{\nControl Name=" + name + "\n" + more + "}\n";
}

// Gives the middle of a window in screen coordinates, the kind session.Click takes. The division
// drops halves: edges 10 and 31 give 20. The window must already have been laid out for the
// rectangle to mean anything.
CPoint CenterOf(CRAzadav* window)
{
    CRect const& r = window->GetScreenRect();
    return CPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
} // namespace

// ---------------------------------------------------------------------------
// Buttons

TEST(InputControls, AButtonFitsItsLabelAndIsWidenedButNeverNarrowedToItsWidth)
{
    // The width the label needs depends on the font, so it is measured on a button without a
    // "Width" and the table is built from the result.
    std::string const label = "Button Text=Download the full game\n";
    int natural = 0;
    {
        // The inner block ends this host before the loop below creates its own.
        InputsHost session;
        ASSERT_TRUE(session.Show(Form({Page("Main", {Button("Plain", label)})})));
        auto* plain = TemplateSafeCast<CFormButtonControl>(session.Find("Plain"));
        ASSERT_TRUE(plain && plain->GetButton());
        natural = plain->GetButton()->GetWidth();
        // Keeps the table meaningful: rows such as natural - 20 must still ask for a positive
        // width that is less than the label needs.
        ASSERT_GT(natural, 100) << "the label alone needs its width";
    }
    struct
    {
        // The result is the larger of the natural width and the scaled "Width". At scale 0.5 a
        // width of 2 * natural - 40 becomes natural - 20, which is too narrow, so the natural
        // width stays. That natural width is itself not scaled.
        float scale;
        int width; // "Width" in design pixels
        int expected;
    } const cases[] = {
        {1.0f, natural + 40, natural + 40},
        {1.0f, natural - 20, natural},
        {1.0f, 1, natural},
        {0.5f, 2 * (natural + 40), natural + 40},
        {0.5f, 2 * (natural + 40) + 1, natural + 40}, // truncated toward zero
        {0.5f, 2 * natural - 40, natural},
        {0.75f, 4 * (natural + 30), 3 * (natural + 30)},
    };
    // A new host for each row, since the scale is fixed when the host is made.
    for (auto const& c : cases)
    {
        InputsHost session(c.scale);
        ASSERT_TRUE(session.Show(
            Form({Page("Main", {Button("B", label + "Width=" + std::to_string(c.width) + "\n")})})));
        auto* button = TemplateSafeCast<CFormButtonControl>(session.Find("B"));
        ASSERT_TRUE(button && button->GetButton());
        EXPECT_EQ(c.expected, button->GetButton()->GetWidth()) << "scale " << c.scale << " width " << c.width;
    }
}

// Covers placing and input together: the click positions are taken from where the button really
// ended up.
TEST(InputControls, AButtonIsPlacedByItsScaledPositionAndMethodAndRunsItsActions)
{
    InputsHost session(0.5f);
    ASSERT_TRUE(session.Show(Form(
        {Page("Main", {Button("B", "Button Text=Play\nControl Position=300,200\n"
                                   "Position Method=Position Center\n" +
                                       LogAction("Action", "pressed") + LogAction("Hover Action", "over") +
                                       LogAction("Hover Off Action", "off"))})})));
    auto* control = TemplateSafeCast<CFormButtonControl>(session.Find("B"));
    ASSERT_TRUE(control && control->GetButton());
    CJButton* button = control->GetButton();
    CRect const& pos = *button->GetPos();
    // The position 300,200 becomes 150,100 at scale 0.5. "Position Center" puts the middle of the
    // button on that point, so its left edge lies half a width before it, and its top half a
    // height above.
    EXPECT_EQ(150 - button->GetWidth() / 2, pos.left);
    EXPECT_EQ(100 - button->GetHeight() / 2, pos.top);
    EXPECT_EQ(1u, button->GetJustification());
    EXPECT_TRUE(button->GetFingerCursor());

    CPoint const center = CenterOf(button);
    session.Click(center.x, center.y);
    // A click away from the button. It moves the pointer off, which adds "off" to the log, and it
    // must not press the button a second time.
    session.Click(700, 530);
    EXPECT_EQ("over pressed off", Runs());
}

// One picture decides the size for all of them. The default picture is asked first, then the press
// picture, then the hover picture, and the first that exists gives its size, unless the form
// states a scaled size.
TEST(InputControls, AnImageButtonTakesItsSizeFromTheFirstPictureThatExists)
{
    // The pictures must be in place before a form that names them is shown.
    AddInputPictures();
    struct
    {
        // The size follows the screen scale and is truncated: the 48 by 20 hover picture becomes
        // 24 by 10 at 0.5. A given size is scaled as well, so 96 by 41 gives 48 by 20, the half
        // pixel being dropped.
        float scale;
        std::string pictures;
        unsigned width, height;
        bool hover, press, byDefault;
    } const cases[] = {
        // Only a hover picture: its size, and no default picture.
        {1.0f, "Hover Image Name=Inputs/Hover\n", 48, 20, true, false, false},
        {0.5f, "Hover Image Name=Inputs/Hover\n", 24, 10, true, false, false},
        {0.5f, "Hover Image Name=Inputs/Hover\nScaled Width=96\nScaled Height=41\n", 48, 20, true, false,
         false},
        // The press picture comes before the hover picture.
        {1.0f, "Hover Image Name=Inputs/Hover\nPress Image Name=Inputs/Press\n", 30, 30, true, true, false},
        {1.0f, "Default Image Name=Inputs/Hover\nPress Image Name=Inputs/Press\n", 48, 20, false, true, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.pictures);
        InputsHost session(c.scale);
        ASSERT_TRUE(
            session.Show(Form({Page("Main", {"CFormImageButtonControl\n{\nControl Name=I\nButton Text=Go\n" +
                                             c.pictures + "}\n"})})));
        auto* control = TemplateSafeCast<CFormImageButtonControl>(session.Find("I"));
        ASSERT_TRUE(control && control->GetButton());
        CJImageButton* button = control->GetButton();
        EXPECT_EQ(c.width, control->GetImageWidth());
        EXPECT_EQ(c.height, control->GetImageHeight());
        struct
        {
            unsigned image;
            // Tells whether the button should hold this picture. No row names a picture for the
            // disabled state, so that one is expected to be missing throughout.
            bool present;
        } const images[] = {{CJImageButton::IMAGE_HOVER, c.hover},
                            {CJImageButton::IMAGE_PRESS, c.press},
                            {CJImageButton::IMAGE_DEFAULT, c.byDefault},
                            {CJImageButton::IMAGE_DISABLE, false}};
        for (auto const& image : images)
        {
            CFrame* frame = button->GetImage(image.image);
            // Stops the test on a mismatch, so the size checks below run only where a picture is
            // both expected and there.
            ASSERT_EQ(image.present, frame != nullptr) << image.image;
            if (frame)
            {
                // Every picture has the common size, not its own. In the row with hover and press
                // pictures, the hover picture is 30 by 30 because the press picture decided.
                EXPECT_EQ(c.width, static_cast<unsigned>(frame->GetWidth())) << image.image;
                EXPECT_EQ(c.height, static_cast<unsigned>(frame->GetHeight())) << image.image;
            }
        }
        // A lower limit only, as the button also carries the label "Go" and may be larger than its
        // picture.
        EXPECT_GE(button->GetWidth(), static_cast<int>(c.width));
        EXPECT_GE(button->GetHeight(), static_cast<int>(c.height));
        EXPECT_TRUE(button->IsEnabled());
    }
}

// With no picture to measure, the image width stays 0 and the button has no default image. It
// still exists as a window, so the click below really lands on a disabled button.
TEST(InputControls, AnImageButtonWithoutPicturesKeepsItsSizeAndADisabledOneTakesNoPress)
{
    InputsHost session;
    ASSERT_TRUE(
        session.Show(Form({Page("Main", {"CFormImageButtonControl\n{\nControl Name=I\nButton Text=Go\n"
                                         "Disabled=1\n" +
                                         LogAction("Action", "pressed") + "}\n"})})));
    auto* control = TemplateSafeCast<CFormImageButtonControl>(session.Find("I"));
    ASSERT_TRUE(control && control->GetButton());
    EXPECT_EQ(0u, control->GetImageWidth());
    EXPECT_EQ(nullptr, control->GetButton()->GetImage(CJImageButton::IMAGE_DEFAULT));
    EXPECT_FALSE(control->GetButton()->IsEnabled());
    EXPECT_TRUE(control->GetButton()->GetStyleFlags() & CRAzadav::STYLE_NO_PARENT_GROW);
    CPoint const center = CenterOf(control->GetButton());
    session.Click(center.x, center.y);
    // The action is set in the form, so an empty log means the disabled button ignored the click.
    EXPECT_EQ("", Runs());
}

// ---------------------------------------------------------------------------
// Edit fields

namespace
{
// Two pages have a button named "Go", one on "Main" and one on the modal "Dialog", with different
// tags. That lets a test see on which page a name was looked up. "Elsewhere" exists only on a page
// that is not shown, and "Label" is found but can't be pressed.
std::string const kEditForm = Form(
    {Page("Main",
          {
              "CFormEditControl\n{\nControl Name=Code\nControl Position=20,20\nControl Width=200\n"
              "Recieve Focus=1\nName of Button to Press on Enter=Go\nDefault Text=Start\n}\n",
              Button("Go", "Control Position=20,60\nButton Text=Go\n" + LogAction("Action", "go")),
              "CFormImageButtonControl\n{\nControl Name=Picture\nControl Position=120,60\nButton Text=Pic\n" +
                  LogAction("Action", "picture") + "}\n",
              "CFormStaticControl\n{\nControl Name=Label\nControl Position=20,100\nText=Label\n}\n",
          }),
     Page("Second", {Button("Elsewhere", "Button Text=Elsewhere\n" + LogAction("Action", "elsewhere"))}),
     Page("Dialog", {Button("Go", "Button Text=Go\n" + LogAction("Action", "dialog go"))},
          "Is Modal Window=1\nFull Screen=0\nWidth=200\nHeight=100\n")});
} // namespace

// The first row sets nothing and so records the defaults: 30 wide, 50 characters, editable. The
// others show the limits of each property.
TEST(InputControls, AnEditFieldTakesItsWidthLimitAndFlagsFromTheControl)
{
    struct
    {
        // The width is scaled and truncated: 201 at 0.75 is 150.75 and gives 150, 99 at 0.5 gives
        // 49. The character limit is not scaled, but it is capped at 255, so 300 becomes 255,
        // while 0 is passed on as 0.
        float scale;
        std::string more;
        int width;
        unsigned limit;
        bool editable;
    } const cases[] = {
        {1.0f, "", 30, 50, true},
        {1.0f, "Control Width=200\nMax Characters=300\nIs Editable=0\n", 200, 255, false},
        {0.75f, "Control Width=201\nMax Characters=0\n", 150, 0, true},
        {0.5f, "Control Width=99\nMax Characters=255\n", 49, 255, true},
    };
    for (auto const& c : cases)
    {
        InputsHost session(c.scale);
        ASSERT_TRUE(
            session.Show(Form({Page("Main", {"CFormEditControl\n{\nControl Name=E\n" + c.more + "}\n"})})));
        auto* edit = TemplateSafeCast<CFormEditControl>(session.Find("E"));
        ASSERT_TRUE(edit && edit->GetEdit());
        EXPECT_EQ(c.width, edit->GetEdit()->GetWidth()) << c.more;
        EXPECT_EQ(c.limit, edit->GetEdit()->GetMaxChars()) << c.more;
        EXPECT_EQ(c.editable, edit->GetEdit()->GetIsEditable()) << c.more;
    }
}

// The control outlives its window. While the page is shown the text is in the window, and when the
// page goes the control keeps it and fills the next window with it.
TEST(InputControls, TypedTextSurvivesPageSwitchesAndComesBackIntoTheNewField)
{
    InputsHost session;
    ASSERT_TRUE(session.Show(kEditForm));
    auto* edit = TemplateSafeCast<CFormEditControl>(session.Find("Code"));
    ASSERT_TRUE(edit && edit->GetEdit());
    // GetEdit()->GetTitleJ() reads the window and GetText() the control. The test compares them
    // separately, because only the second works while the page is hidden.
    EXPECT_EQ(CJString("Start"), edit->GetEdit()->GetTitleJ());
    EXPECT_TRUE(edit->GetEdit()->IsActive()) << "\"Recieve Focus\" gives it the keyboard";

    // The whole text is selected at first: typing replaces it.
    session.Type("Zed 42");
    EXPECT_EQ(CJString("Zed 42"), edit->GetEdit()->GetTitleJ());
    EXPECT_EQ(CJString("Zed 42"), edit->GetText());

    session.host->GotoPage("Second");
    session.Frame();
    // A null window is the sign that the page is hidden. A pointer fetched before the switch must
    // not be used after it, so the test asks for the window again each time.
    EXPECT_EQ(nullptr, edit->GetEdit());
    EXPECT_EQ(CJString("Zed 42"), edit->GetText()) << "kept when the window went";

    session.host->GotoPage("Main");
    session.Frame();
    ASSERT_NE(nullptr, edit->GetEdit());
    EXPECT_EQ(CJString("Zed 42"), edit->GetEdit()->GetTitleJ());

    // Set while hidden, shown when the page comes back; escapes decoded.
    session.host->GotoPage("Second");
    // The C++ literal is four characters, a backslash and a "t" between "a" and "b". SetText turns
    // that pair into one tab, so the field shows three characters.
    edit->SetText("a\\tb");
    session.host->GotoPage("Main");
    // No Frame() is needed in between: the window is there as soon as GotoPage returns.
    ASSERT_NE(nullptr, edit->GetEdit());
    EXPECT_EQ(CJString("a\tb"), edit->GetEdit()->GetTitleJ());
}

// The field stores only the name of a button, and it is looked up when Return is pressed. Changing
// the name or the page in between therefore changes what is pressed.
TEST(InputControls, ReturnInAnEditFieldPressesTheNamedButtonOfTheShownPage)
{
    InputsHost session;
    ASSERT_TRUE(session.Show(kEditForm));
    auto* edit = TemplateSafeCast<CFormEditControl>(session.Find("Code"));
    ASSERT_TRUE(edit && edit->GetEdit());
    // The carriage return stands for the Return key. It presses "Go" and does not become part of
    // the text, which stays "ab".
    session.Type("ab\r");
    EXPECT_EQ("go", Runs());
    EXPECT_EQ(CJString("ab"), edit->GetText());

    struct
    {
        char const* name;
        char const* runs;
    } const cases[] = {
        {"go", "go"},           // names compare without case
        {"Picture", "picture"}, // an image button
        {"Label", ""},          // not a button
        {"Elsewhere", ""},      // a button of a page not shown
        {"", ""},
        {"Nowhere", ""},
    };
    for (auto const& c : cases)
    {
        edit->m_ButtonToPressOnEnter = c.name;
        g_Runs.clear();
        // Calls the handler of the Return key directly, so that the rows differ only in the
        // button's name and the text plays no part.
        edit->MyEditGotAnEnter();
        EXPECT_EQ(c.runs, Runs()) << c.name;
    }

    // With a modal page shown, its button of that name is pressed.
    session.host->GotoPage("Dialog");
    session.Frame();
    // The field belongs to "Main", where a "Go" exists too. The log must hold the dialog's tag
    // alone, as the search goes to the modal page while it is shown.
    edit->m_ButtonToPressOnEnter = "Go";
    g_Runs.clear();
    edit->MyEditGotAnEnter();
    EXPECT_EQ("dialog go", Runs());
}

// Both fields receive the focus when their page is shown, so the typed keys do reach them and it
// is the field itself that turns them away.
TEST(InputControls, TypingStopsAtMaxCharactersAndANonEditableFieldTakesNothing)
{
    InputsHost session;
    ASSERT_TRUE(session.Show(Form({Page("Main", {"CFormEditControl\n{\nControl Name=Pin\nMax Characters=4\n"
                                                 "Recieve Focus=1\n}\n"}),
                                   Page("Locked", {"CFormEditControl\n{\nControl Name=Fixed\nIs Editable=0\n"
                                                   "Default Text=Read only\nRecieve Focus=1\n}\n"})})));
    auto* pin = TemplateSafeCast<CFormEditControl>(session.Find("Pin"));
    ASSERT_TRUE(pin && pin->GetEdit());
    // Six keys against a limit of four: the first four are kept, the rest dropped.
    session.Type("123456");
    EXPECT_EQ(CJString("1234"), pin->GetText());

    session.host->GotoPage("Locked");
    session.Frame();
    auto* fixed = TemplateSafeCast<CFormEditControl>(session.Find("Fixed"));
    ASSERT_TRUE(fixed && fixed->GetEdit());
    session.Type("xyz");
    // Had the field accepted typing, its selected default text would have been replaced by "xyz".
    EXPECT_EQ(CJString("Read only"), fixed->GetText());
}

// ---------------------------------------------------------------------------
// Check boxes

TEST(InputControls, ACheckBoxClickChangesTheStateAndTheLabelFollowsIt)
{
    // At scale 0.5 the position 40,60 becomes 20,30, which the checks of the box's place below
    // rely on.
    InputsHost session(0.5f);
    ASSERT_TRUE(session.Show(Form({Page("Main", {"CFormCheckBoxControl\n{\nControl Name=News\n"
                                                 "Control Position=40,60\nDefault Label=Send me news\n"
                                                 "UnChecked Label=No news\n}\n",
                                                 "CFormCheckBoxControl\n{\nControl Name=Plain\n"
                                                 "Control Position=40,160\nDefault Label=Plain\n"
                                                 "Default State=0\n}\n"}),
                                   Page("Other", {})})));
    auto* news = TemplateSafeCast<CFormCheckBoxControl>(session.Find("News"));
    auto* plain = TemplateSafeCast<CFormCheckBoxControl>(session.Find("Plain"));
    ASSERT_TRUE(news && news->GetCheckBox() && plain && plain->GetCheckBox());
    // Valid only as long as "Main" stays shown. After the page switches further down, the test
    // fetches the box from the control again.
    CJCheckBox* box = news->GetCheckBox();
    EXPECT_EQ(20, box->GetPos()->left);
    EXPECT_EQ(30, box->GetPos()->top);
    EXPECT_EQ(1u, box->GetValue());
    EXPECT_STREQ("Send me news", box->GetTitle());
    EXPECT_EQ(CRAzadav::SHADE_BLACK, box->GetIndicatorShade());
    // Without an unchecked label the default one stays.
    EXPECT_EQ(0u, plain->GetCheckBox()->GetValue());
    EXPECT_STREQ("Plain", plain->GetCheckBox()->GetTitle());

    CPoint const center = CenterOf(box);
    // Goes through the window as a user would, while the result is read from the control, so the
    // two have to be kept in step.
    session.Click(center.x, center.y);
    EXPECT_FALSE(news->GetState());
    EXPECT_STREQ("No news", box->GetTitle());
    session.Click(center.x, center.y);
    EXPECT_TRUE(news->GetState());
    EXPECT_STREQ("Send me news", box->GetTitle());

    // The other direction: a state set by code has to reach the open window at once, both its
    // value and its label.
    news->SetState(false);
    EXPECT_EQ(0u, box->GetValue());
    EXPECT_STREQ("No news", box->GetTitle());

    // Kept while hidden, set while hidden, shown again.
    session.host->GotoPage("Other");
    // Unchecked just before the page went, so false here is the state the control took over from
    // its window.
    EXPECT_FALSE(news->GetState());
    // Without a window only the control can hold this, and the new window below has to start from
    // it.
    news->SetState(true);
    session.host->GotoPage("Main");
    ASSERT_NE(nullptr, news->GetCheckBox());
    EXPECT_EQ(1u, news->GetCheckBox()->GetValue());
}

// ---------------------------------------------------------------------------
// Choice boxes

TEST(InputControls, AChoiceBoxListsItsNonNullChoicesAndKeepsItsSelection)
{
    // Starts on "Other", so the choice list can be changed before any pop-up has been filled from
    // it.
    InputsHost session;
    ASSERT_TRUE(session.Show(
        Form({Page("Main", {"CFormChoiceBoxControl\n{\nControl Name=Country\nControl Width=40\n"
                            "Default Selection=1\n" +
                            LogAction("Change Action", "changed") +
                            "Choice List=Array\n{\nItem Count=3\n"
                            "Array Item=CFormChoiceBoxSelection\n{\nSelection=Choose one\n}\n"
                            "Array Item=CFormChoiceBoxSelection\n{\nSelection=Gone\n}\n"
                            "Array Item=CFormChoiceBoxSelection\n{\nSelection=Japan\n}\n}\n}\n"}),
              Page("Other", {})}),
        "Other"));
    auto* country = TemplateSafeCast<CFormChoiceBoxControl>(session.Find("Country"));
    ASSERT_NE(nullptr, country);
    EXPECT_EQ(nullptr, country->GetPopUp());
    EXPECT_EQ(1u, country->GetSelection());
    EXPECT_EQ(CJString(), country->GetSelectionString()) << "empty while hidden";
    // A null choice is left out of the pop-up list.
    delete country->m_ChoiceList[1];
    // The slot stays in the list as null instead of being removed, so "Japan" keeps its index 2.
    country->m_ChoiceList[1] = nullptr;

    session.host->GotoPage("Main");
    session.Frame();
    ASSERT_NE(nullptr, country->GetPopUp());
    // The list has one row fewer than there are choices, so row and index part ways from here:
    // "Japan" is row 1 and carries the index 2.
    CDynamicList const& shown = country->GetDisplayList();
    ASSERT_EQ(2u, shown.GetNumItems());
    EXPECT_STREQ("Choose one", shown.GetString(0));
    EXPECT_EQ(0u, shown.GetData(0));
    EXPECT_STREQ("Japan", shown.GetString(1));
    EXPECT_EQ(2u, shown.GetData(1)) << "each text carries its index in the choice list";
    // The selection is a row of the shown list. The kept 1 was meant for the deleted choice and
    // now stands for "Japan", the second row.
    EXPECT_EQ(1u, country->GetSelection());
    EXPECT_EQ(CJString("Japan"), country->GetSelectionString());
    EXPECT_EQ("", Runs()) << "showing the kept selection is not a change";

    // With NOTIFY the selection counts as a change and runs the "Change Action", unlike the
    // selection set up when the page was shown.
    country->GetPopUp()->SetCurSel(0, CJListBox::NOTIFY);
    EXPECT_EQ("changed", Runs());
    EXPECT_EQ(0u, country->GetSelection());

    session.host->GotoPage("Other");
    // The row chosen in the window was handed to the control when the page went, and the next
    // window starts with it.
    EXPECT_EQ(0u, country->GetSelection());
    session.host->GotoPage("Main");
    ASSERT_NE(nullptr, country->GetPopUp());
    EXPECT_EQ(CJString("Choose one"), country->GetSelectionString());
}

TEST(InputControls, AChoiceBoxWhoseKeptSelectionIsPastItsChoicesShowsNone)
{
    // The default selection is 7 although there is one choice, so the index has to be checked
    // before a text is taken from the list.
    InputsHost session;
    ASSERT_TRUE(
        session.Show(Form({Page("Main", {"CFormChoiceBoxControl\n{\nControl Name=C\n"
                                         "Default Selection=7\nChoice List=Array\n{\nItem Count=1\n"
                                         "Array Item=CFormChoiceBoxSelection\n{\nSelection=Only\n}\n}\n"
                                         "}\n"})})));
    auto* choice = TemplateSafeCast<CFormChoiceBoxControl>(session.Find("C"));
    ASSERT_TRUE(choice && choice->GetPopUp());
    EXPECT_EQ(CJString(), choice->GetSelectionString());
}

// ---------------------------------------------------------------------------
// Progress bars

TEST(InputControls, TicksCountWhileThePageIsHiddenAndShowWhenItComes)
{
    // The ticks are counted by the control, which exists whether or not its page is shown. A
    // window built later starts at the count reached so far.
    InputsHost session(0.5f);
    ASSERT_TRUE(session.Show(Form({Page("Main", {"CFormProgressBarControl\n{\nControl Name=P\n"
                                                 "Control Position=100,200\nWidth=300\nHeight=18\n}\n"}),
                                   Page("Other", {})}),
                             "Other"));
    auto* progress = TemplateSafeCast<CFormProgressBarControl>(session.Find("P"));
    ASSERT_NE(nullptr, progress);
    // No progress window exists yet, so Tick must work without one.
    for (int i = 0; i < 3; ++i)
        progress->Tick();
    EXPECT_EQ(3u, progress->GetTickCount());

    session.host->GotoPage("Main");
    CJProgressBar* bar = progress->GetProgressBar();
    ASSERT_NE(nullptr, bar);
    // Three ticks were counted while hidden, and the new window takes them over as its value.
    EXPECT_EQ(3, bar->GetValueInt());
    EXPECT_FLOAT_EQ(100.0f, bar->GetMaximum());
    EXPECT_STREQ("", bar->GetTitle());
    // Size and position are halved by the scale: 300 by 18 becomes 150 by 9, and 100,200 becomes
    // 50,100.
    EXPECT_EQ(150, bar->GetWidth());
    EXPECT_EQ(9, bar->GetHeight());
    EXPECT_EQ(50, bar->GetPos()->left);
    EXPECT_EQ(100, bar->GetPos()->top);
    progress->Tick();
    // With the window open, a tick shows at once, and Reset below clears the window's value
    // together with the count.
    EXPECT_EQ(4, bar->GetValueInt());
    progress->Reset();
    EXPECT_EQ(0, bar->GetValueInt());
    EXPECT_EQ(0u, progress->GetTickCount());
}

// The sizes in the form are too large at any step: 4000000000 times 1.5 no longer fits 32 bits,
// and 70000 times 1.5 is 105000, above the 65535 a frame can have.
TEST(InputControls, PictureSizesBeyondWhatAFrameHoldsFromAFormFileAreRefusedQuietly)
{
    AddInputPictures();
    InputsHost session(1.5f);
    ASSERT_TRUE(session.Show(Form({Page("Main", {"CFormImageButtonControl\n{\nControl Name=I\n"
                                                 "Hover Image Name=Inputs/Hover\nScaled Width=4000000000\n"
                                                 "Scaled Height=70000\n}\n"})})));
    auto* control = TemplateSafeCast<CFormImageButtonControl>(session.Find("I"));
    ASSERT_TRUE(control && control->GetButton());
    // Draws the button once, so the picture is really used and not just created.
    session.Frame();
    CFrame* hover = control->GetButton()->GetImage(CJImageButton::IMAGE_HOVER);
    ASSERT_NE(nullptr, hover);
    // Only the limit is checked. Which size the picture falls back to is left open, as long as
    // there is one.
    EXPECT_LE(hover->GetWidth(), 0xFFFF);
    EXPECT_LE(hover->GetHeight(), 0xFFFF);
}

// ---------------------------------------------------------------------------
// Controls that go before their windows

TEST(InputControls, AFormReplacedByItsOwnButtonLeavesNoWindowUsingItsControls)
{
    // Comes before the folder is asked for, so the form files written below go to the temporary
    // home.
    TempHome home;
    char folder[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)));
    // Stores a form under the name LoadNewForm is given later, with the extension added. The name
    // is joined straight onto the folder, so the folder has to end with its separator. An
    // assertion in here leaves only the lambda, not the test.
    auto write = [&](char const* name, std::string const& text)
    {
        FILE* file = fopen((std::string(folder) + name + ".guiform.txt").c_str(), "wb");
        ASSERT_NE(nullptr, file);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    };
    // Has one of each input control, so that every kind has an open window at the moment the form
    // is replaced.
    write("Inputs First",
          Form({Page(
              "Main",
              {"CFormEditControl\n{\nControl Name=E\nControl Position=10,10\nRecieve Focus=1\n"
               "Name of Button to Press on Enter=Next\n}\n",
               "CFormCheckBoxControl\n{\nControl Name=C\nControl Position=10,40\nDefault Label=Check\n}\n",
               "CFormChoiceBoxControl\n{\nControl Name=X\nControl Position=10,70\n" +
                   LogAction("Change Action", "changed") +
                   "Choice List=Array\n{\nItem Count=2\nArray Item=CFormChoiceBoxSelection\n{\n"
                   "Selection=One\n}\nArray Item=CFormChoiceBoxSelection\n{\nSelection=Two\n}\n}\n}\n",
               "CFormProgressBarControl\n{\nControl Name=P\nControl Position=10,100\nWidth=100\n"
               "Height=10\n}\n",
               "CFormImageButtonControl\n{\nControl Name=I\nControl Position=10,130\nButton Text=I\n}\n",
               Button("Next", "Control Position=10,160\nButton Text=Next\nAction=CFormActionLoadNewForm\n"
                              "{\nForm To Load=Inputs Second\n}\n")})}));
    write("Inputs Second", Form({Page("Other", {Button("Back", "Button Text=Back\n")})}));

    InputsHost session;
    ASSERT_TRUE(session.host->LoadNewForm(CJString("Inputs First"), CJString()));
    session.Frame();
    // Return in the field presses "Next", which replaces the form the field
    // belongs to; the old controls go at the next update, their windows too.
    session.Type("go\r");
    // The new name is there before another frame has run, while the windows of the old form may
    // still be waiting to close.
    EXPECT_EQ(CJString("Inputs Second"), session.host->GetFormName());
    // Gives the host several updates, enough for the old controls and their windows to go.
    for (int i = 0; i < 3; ++i)
        session.Frame();
    // Keys and a click after the change: a window left over would pass them to a control that is
    // gone. The point 20,80 lies where the choice box of the first form was.
    session.Type("more keys");
    session.Click(20, 80);
    EXPECT_EQ(nullptr, session.Find("E"));
}

namespace
{
// Windows of a class below a window that are not closing, nor inside one
// that is.
template <class T> int CountLive(CRAzadav* window)
{
    int count = 0;
    // The test for closing also guards the recursion, so a window that is closing takes everything
    // below it out of the count.
    for (CRAzadav* child = window->GetFirstChild(); child; child = child->GetNextSibling())
        if (!child->IsMarkedForClose())
            count += (dynamic_cast<T*>(child) ? 1 : 0) + CountLive<T>(child);
    // The starting window itself is not counted, only what lies below it.
    return count;
}
} // namespace

// Both embeddings name the same form, so they share its control objects, and a control keeps track
// of one window. Showing it a second time must therefore not leave two live windows for one
// control.
TEST(InputControls, AFormEmbeddedTwiceGivesEachControlOneWindowAndOneState)
{
    CForm* inner = new CForm();
    ASSERT_TRUE(ReadObject(inner, Form({Page("Inner", {"CFormEditControl\n{\nControl Name=Twice\n"
                                                       "Default Text=abc\n}\n",
                                                       "CFormCheckBoxControl\n{\nControl Name=Box\n}\n",
                                                       "CFormChoiceBoxControl\n{\nControl Name=Pick\n}\n",
                                                       "CFormProgressBarControl\n{\nControl Name=Bar\n}\n",
                                                       Button("Press", "Button Text=Press\n")})})));
    // Registered under the name the embedding text uses, so both places find this one object and
    // the test can look into its controls.
    FormList.AddObjectToList(inner, "Inputs Embedded Twice");
    std::string const embed = "CFormEmbeddedForm\n{\nEmbedded Form File Name=Inputs Embedded Twice\n}\n";
    InputsHost session;
    // The same embedding stands twice on one page, which makes every inner control be shown two
    // times in a row.
    ASSERT_TRUE(session.Show(Form({Page("Main", {embed, embed}), Page("Other", {})})));
    session.Frame();
    CRAzadav* root = session.host;
    // Counted from the host down, so a second window would be found wherever it was attached.
    // Windows already closing don't count.
    EXPECT_EQ(1, CountLive<CJEdit>(root));
    EXPECT_EQ(1, CountLive<CJCheckBox>(root));
    EXPECT_EQ(1, CountLive<CJComboBox>(root));
    EXPECT_EQ(1, CountLive<CJProgressBar>(root));
    // Looked up in the inner form's page, since these are the shared controls themselves.
    auto* press = TemplateSafeCast<CFormButtonControl>(inner->GetControl(0)->FindControlRecursive("Press"));
    ASSERT_TRUE(press && press->GetButton());
    // The window the control refers to must be the live one, not the one being closed.
    EXPECT_FALSE(press->GetButton()->IsMarkedForClose());
    auto* edit = TemplateSafeCast<CFormEditControl>(inner->GetControl(0)->FindControlRecursive("Twice"));
    ASSERT_TRUE(edit && edit->GetEdit());
    EXPECT_FALSE(edit->GetEdit()->IsMarkedForClose());
    EXPECT_EQ(CJString("abc"), edit->GetText());
    session.host->GotoPage("Other");
    session.Frame();
    // Leaving the page has to take the remaining window along. One the control had lost track of
    // would still be counted here.
    EXPECT_EQ(0, CountLive<CJEdit>(root));
    EXPECT_EQ(nullptr, edit->GetEdit());
}
