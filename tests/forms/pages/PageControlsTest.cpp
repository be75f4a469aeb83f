// Pages and the display controls at the host's scales, the page and form
// actions, and form files of these classes written by the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "PagesFixture.h"
#include "forms/CForm.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormFrameControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "forms/pages/CFormPageActions.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/sequences/CSequence.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "windows/controls/CJStatic.h"
#include "windows/controls/CSequenceWindow.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/toplevel/CJPictureWindow.h"

namespace
{
// The body is pasted between the braces as it stands, so it has to be empty or end in a newline;
// otherwise the closing brace would land on the end of the last field's line.
std::string Child(std::string const& cls, std::string const& body)
{
    return "Child Control=" + cls + "\n{\n" + body + "}\n";
}

// Builds the array field that nests controls in a page or in another control. Only the array's own
// brace is closed here, so each caller still closes the page around it. Item Count is taken from
// the vector and so cannot drift from the number of controls written after it.
std::string Children(std::vector<std::string> const& children)
{
    std::string text = "Child Controls=Array\n{\nItem Count=" + std::to_string(children.size()) + "\n";
    for (std::string const& child : children)
        text += child;
    return text + "}\n";
}

// The control has to be shown: GetRAzadav() is null for a control whose page was left, and the
// result is dereferenced here without a check. The rectangle belongs to the window, so read it
// before leaving the page.
CRect const& PosOf(CFormControl* control)
{
    return *control->GetRAzadav()->GetPos();
}
} // namespace

// Each design value is scaled and cut on its own, and the position method then works on the cut
// values. At 0.75 the page's -31 becomes -23.25 and so -23, where rounding down would give -24;
// its width 300 becomes 225, half of it 112, and the left edge is -23 - 112 = -135.
TEST(PageControls, GeometryAtThreeScalesTruncatesTowardZero)
{
    // The odd and negative design values are picked to leave fractions at 0.75 and 0.5; round
    // numbers would pass with any way of rounding. The three children cover a picture at its own
    // size, one with a design size, and an animation.
    std::string const form =
        forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=G\n"
                          "Control Position=-31,13\nPosition Method=Position Center\n"
                          "Width=300\nHeight=201\n" +
                          Children({
                              Child("CFormPictureControl", "Control Name=Pic\nControl Position=10,10\n"
                                                           "Image File Name=Picture/Box\n"),
                              Child("CFormPictureControl", "Control Name=Scaled\nControl Position=7,9\n"
                                                           "Position Method=Position Top Right\n"
                                                           "Image File Name=Picture/Wide\nScaled Width=100\n"
                                                           "Scaled Height=50\n"),
                              Child("CFormPictureSequenceControl",
                                    "Control Name=Spin\nControl Position=41,40\n"
                                    "Position Method=Position Center\nSequence File Name=Spinner\n"),
                          }) +
                          "}\n"});
    // One row per scale, with results worked out by hand. The box is a 40 x 30 picture: at 0.75
    // its height is 22.5 and so 22. The scaled picture's design size of 100 x 50 becomes 75 x 37
    // there.
    struct Case
    {
        float scale;
        int pageLeft, pageTop, pageWidth, pageHeight;
        int scaledLeft, scaledTop, scaledWidth, scaledHeight;
        int boxWidth, boxHeight;
        int spinX, spinY; // the centre before the method, scaled
        unsigned spinWidth, spinHeight;
    } const cases[] = {
        // page: x = trunc(-31 s) - trunc(300 s) / 2, y = trunc(13 s) - trunc(201 s) / 2
        {1.0f, -31 - 150, 13 - 100, 300, 201, 7 - 100, 9, 100, 50, 40, 30, 41, 40, 20, 12},
        {0.75f, -23 - 112, 9 - 75, 225, 150, 5 - 75, 6, 75, 37, 30, 22, 30, 30, 15, 9},
        {0.5f, -15 - 75, 6 - 50, 150, 100, 3 - 50, 4, 50, 25, 20, 15, 20, 20, 10, 6},
    };
    // Every scale gets a form under its own name, hence new controls. An animation keeps the copy
    // made when it was first shown, as the end of the loop checks, so one shared form would carry
    // the first scale's frames into the later cases.
    int n = 0;
    for (Case const& c : cases)
    {
        HostFixture f(c.scale);
        std::string const name = "Geometry" + std::to_string(n++);
        AddListForm(name.c_str(), form);
        ASSERT_TRUE(f.host->LoadNewForm(CJString(name.c_str()), CJString("G")));
        CFormFrameControl* page = f.host->GetCurrentPage();
        ASSERT_NE(nullptr, page);
        CRect const& r = PosOf(page);
        EXPECT_EQ(c.pageLeft, r.left) << c.scale;
        EXPECT_EQ(c.pageTop, r.top) << c.scale;
        EXPECT_EQ(c.pageWidth, r.right - r.left) << c.scale;
        EXPECT_EQ(c.pageHeight, r.bottom - r.top) << c.scale;
        // Exact comparison of floats is fine here: 1, 0.75 and 0.5 have exact binary forms and the
        // value is only handed on, not calculated.
        EXPECT_EQ(c.scale, page->GetScale());

        CFormControl* box = f.host->FindControl(CJString("Pic"));
        auto* boxWindow = static_cast<CJPictureWindow*>(box->GetRAzadav());
        // Children are windows of the page's window, not of the host.
        EXPECT_EQ(page->GetRAzadav(), boxWindow->GetParent());
        EXPECT_EQ(c.boxWidth, boxWindow->GetWidth()) << c.scale;
        EXPECT_EQ(c.boxHeight, boxWindow->GetHeight()) << c.scale;
        ASSERT_NE(nullptr, boxWindow->GetPicture());
        EXPECT_EQ(static_cast<unsigned>(c.boxWidth), boxWindow->GetPicture()->GetWidth()) << c.scale;
        // With no design size and scale 1 the window shows the list's own frame, so the pointers
        // can be compared. At the other scales the frame has another size and must be a different
        // object, for which only the size is checked.
        if (c.scale == 1.0f)
        {
            // The picture itself, hot spot (5, 3): the window moves by the
            // picture's upper-left offset.
            EXPECT_EQ(DefaultFrameList.GetObject(DefaultFrameList.Find("Picture/Box")),
                      boxWindow->GetPicture());
            EXPECT_EQ(10 - 5, boxWindow->GetPos()->left);
            EXPECT_EQ(10 - 3, boxWindow->GetPos()->top);
        }

        CFormControl* scaled = f.host->FindControl(CJString("Scaled"));
        auto* scaledWindow = static_cast<CJPictureWindow*>(scaled->GetRAzadav());
        ASSERT_NE(nullptr, scaledWindow->GetPicture());
        // A scaled copy has no hot spot of its own.
        EXPECT_EQ(0, scaledWindow->GetPicture()->GetUpperLeftOffsetX());
        EXPECT_EQ(static_cast<unsigned>(c.scaledWidth), scaledWindow->GetPicture()->GetWidth()) << c.scale;
        EXPECT_EQ(static_cast<unsigned>(c.scaledHeight), scaledWindow->GetPicture()->GetHeight()) << c.scale;
        // Position Top Right takes the whole scaled width off the scaled x and leaves y alone: 7 -
        // 100 = -93 at scale 1, and 5 - 75 = -70 at 0.75, where 7 * 0.75 = 5.25 is cut to 5.
        CRect const& s = PosOf(scaled);
        EXPECT_EQ(c.scaledLeft, s.left) << c.scale;
        EXPECT_EQ(c.scaledTop, s.top) << c.scale;
        EXPECT_EQ(c.scaledWidth, s.right - s.left) << c.scale;
        EXPECT_EQ(c.scaledHeight, s.bottom - s.top) << c.scale;

        auto* spin = static_cast<CFormPictureSequenceControl*>(f.host->FindControl(CJString("Spin")));
        CSequence* sequence = spin->GetScaledSequence();
        ASSERT_NE(nullptr, sequence);
        ASSERT_EQ(2u, sequence->GetTotalFrames());
        // The rate is the same at each scale; only the size of the frames follows the scale, as
        // the next checks show.
        EXPECT_EQ(12.0f, sequence->GetFPS());
        EXPECT_EQ(c.spinWidth, sequence->GetpFrame(1)->GetWidth()) << c.scale;
        EXPECT_EQ(c.spinHeight, sequence->GetpFrame(1)->GetHeight()) << c.scale;
        auto* spinWindow = static_cast<CSequenceWindow*>(spin->GetRAzadav());
        EXPECT_EQ(sequence, spinWindow->GetSequence());
        // The method subtracts half of the window's own size, so the expected value is taken from
        // the window and does not assume that it is exactly as large as a frame.
        EXPECT_EQ(c.spinX - spinWindow->GetWidth() / 2, spinWindow->GetPos()->left) << c.scale;
        EXPECT_EQ(c.spinY - spinWindow->GetHeight() / 2, spinWindow->GetPos()->top) << c.scale;

        // Shown again at another scale, the animation keeps its first copy.
        f.host->DestroyExistingWindowControls();
        // The first host has to give up its windows before a second one shows the same form,
        // because a control holds a single window pointer. This host is declared after the fixture
        // whose screen it uses, so it is destroyed first.
        CFormManagerWindow other(f.screen, 720, 540, 2.0f);
        ASSERT_TRUE(other.LoadNewForm(CJString(name.c_str()), CJString("G")));
        EXPECT_EQ(sequence, spin->GetScaledSequence());
        // At the host's scale of 2 a new copy of the 20 pixel frame would be 40 wide; the width is
        // still that of the case's own scale.
        EXPECT_EQ(c.spinWidth, sequence->GetpFrame(0)->GetWidth());
    }
}

TEST(PageControls, FullScreenAndFramedPages)
{
    HostFixture f(0.5f);
    // The first page carries a size, a position and a title that Full Screen has to override. The
    // second leaves out its height, to get the default, and has an odd width, to show the cut.
    AddListForm("Pages",
                forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=Full\nText=Hidden title\n"
                                  "Full Screen=1\nWidth=10\nHeight=10\nControl Position=33,44\n}\n",
                                  "Field=CFormFrameControl\n{\nControl Name=Framed\nText=Options\n"
                                  "Width=301\nControl Position=20,30\nIs Modal Window=1\n}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Pages"), CJString("Full")));
    auto* full = static_cast<CJFrameWindow*>(f.host->GetCurrentPage()->GetRAzadav());
    EXPECT_EQ(0, full->GetPos()->left);
    EXPECT_EQ(0, full->GetPos()->top);
    // The size is the host's 720 x 540, neither the design's 10 x 10 nor the host's size scaled by
    // 0.5.
    EXPECT_EQ(720, full->GetWidth());
    EXPECT_EQ(540, full->GetHeight());
    EXPECT_FALSE(full->GetDrawsBackground());
    EXPECT_STREQ("", full->GetTitle());
    EXPECT_EQ(0, full->GetOrigonTop());
    EXPECT_FALSE(full->GetMovedByDragging());
    EXPECT_FALSE(full->IsModal());

    // A modal page is opened by the same call as any other but is then found through
    // GetModalPage().
    f.host->GotoPage(CJString("Framed"));
    auto* framed = static_cast<CJFrameWindow*>(f.host->GetModalPage()->GetRAzadav());
    EXPECT_STREQ("Options", framed->GetTitle());
    EXPECT_TRUE(framed->GetDrawsBackground());
    EXPECT_TRUE(framed->IsModal());
    EXPECT_FALSE(framed->GetMovedByDragging());
    // 301 * 0.5 = 150.5, cut to 150.
    EXPECT_EQ(150, framed->GetWidth());
    EXPECT_EQ(32, framed->GetHeight()); // the default 64
    EXPECT_EQ(10, framed->GetPos()->left);
    EXPECT_EQ(15, framed->GetPos()->top);
    EXPECT_NE(0u, framed->GetStyleFlags() & CRAzadav::STYLE_NO_PARENT_GROW);
    // The host keeps its size whatever its pages do.
    EXPECT_EQ(720, f.host->GetWidth());
    EXPECT_EQ(540, f.host->GetHeight());
    f.Draw();
}

TEST(PageControls, TextsWrapAtTheirScaledWidthAndKeepTheirState)
{
    HostFixture f(0.5f);
    // The wrap widths are design values: at 0.5 they become 100, 50 and 200 pixels. The second
    // page exists only to be switched to, so that the first one's windows are taken down and built
    // again.
    AddListForm("Texts",
                forms_test::Form(
                    {"Field=CFormFrameControl\n{\nControl Name=T\nFull Screen=1\n" +
                         Children({
                             Child("CFormStaticControl", "Control Name=Short\nText=Hi\nWrap Width=200\n"),
                             Child("CFormStaticControl", "Control Name=Long\n"
                                                         "Text=aaaa bbbb cccc dddd eeee ffff gggg\n"
                                                         "Wrap Width=100\nControl Position=40,20\n"),
                             Child("CFormStaticControl", "Control Name=Escaped\nText=one\\ntwo\n"
                                                         "Wrap Width=400\n"),
                         }) +
                         "}\n",
                     "Field=CFormFrameControl\n{\nControl Name=Other\n}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Texts"), CJString("")));
    auto* shortText = static_cast<CJStatic*>(f.host->FindControl(CJString("Short"))->GetRAzadav());
    EXPECT_STREQ("Hi", shortText->GetTitle());
    // A text that fits makes its label shrink to the text; the 200 * 0.5 = 100 pixels are a limit,
    // not the label's width.
    EXPECT_LT(shortText->GetWidth(), 100);
    // The height of a label with one line serves as the measure for the wrapped one below, so no
    // font height is written into the test.
    int const lineHeight = shortText->GetHeight();

    auto* longControl = static_cast<CFormStaticControl*>(f.host->FindControl(CJString("Long")));
    auto* longText = static_cast<CJStatic*>(longControl->GetRAzadav());
    // 34 glyphs of 5 pixels do not fit in 50: wrapped, taller.
    EXPECT_EQ(50, longText->GetWidth());
    EXPECT_NE(nullptr, strchr(longText->GetTitle(), '\n')) << longText->GetTitle();
    EXPECT_GT(longText->GetHeight(), lineHeight);
    // The position is scaled like that of other controls: 40, 20 becomes 20, 10. Wrapping does not
    // move the label.
    EXPECT_EQ(20, longText->GetPos()->left);
    EXPECT_EQ(10, longText->GetPos()->top);

    auto* escaped = static_cast<CJStatic*>(f.host->FindControl(CJString("Escaped"))->GetRAzadav());
    // The form holds a backslash followed by the letter n. The window gets a real line break in
    // its place, while the control keeps the two characters, so the conversion is made for display
    // only.
    EXPECT_STREQ("one\ntwo", escaped->GetTitle());
    EXPECT_EQ(CJString("one\\ntwo"),
              static_cast<CFormStaticControl*>(f.host->FindControl(CJString("Escaped")))->GetText());

    // A text changed while shown keeps its text when the page comes back.
    longControl->SetText(CJString("Changed"));
    // While the control is shown, SetText() reaches the existing window at once; the pointer taken
    // before the change is still the right one.
    EXPECT_STREQ("Changed", longText->GetTitle());
    f.host->GotoPage(CJString("Other"));
    // Leaving the page clears the control's window pointer, so longText is not used from here on.
    EXPECT_EQ(nullptr, longControl->GetRAzadav());
    // With no window to update, the text is only kept by the control. The window made on return
    // has to start from this current text and not from the design text.
    longControl->SetText(CJString("Back"));
    f.host->GotoPage(CJString("T"));
    EXPECT_STREQ("Back", longControl->GetRAzadav()->GetTitle());
    // Puts the design text back as the current text. The two are held separately, which is why the
    // earlier SetText() calls did not lose it.
    longControl->RestoreDefaultText();
    EXPECT_EQ(CJString("aaaa bbbb cccc dddd eeee ffff gggg"), longControl->GetText());
    f.Draw();
}

TEST(PageControls, EmbeddedFormsShowInTheEmbeddingParent)
{
    HostFixture f;
    AddListForm("Inner",
                forms_test::Form(
                    {"Field=CFormFrameControl\n{\nControl Name=InnerPage\n" +
                     Children({Child("CFormStaticControl", "Control Name=InnerText\nText=x\n")}) + "}\n"}));
    // Embeds itself: shown once, without an endless loop.
    AddListForm("Loop",
                forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=LoopPage\n" +
                                  Children({Child("CFormEmbeddedForm", "Control Name=Again\n"
                                                                       "Embedded Form File Name=Loop\n")}) +
                                  "}\n"}));
    // The first embedding control has a child of its own, to show where such a child's window
    // goes. The second names no form at all and must not stop the page from loading.
    AddListForm("Outer",
                forms_test::Form(
                    {"Field=CFormFrameControl\n{\nControl Name=Main\n" +
                         Children({Child("CFormEmbeddedForm",
                                         "Control Name=Embed\n"
                                         "Embedded Form File Name=Inner\n" +
                                             Children({Child("CFormStaticControl", "Control Name=After\n")})),
                                   Child("CFormEmbeddedForm", "Control Name=Nothing\n")}) +
                         "}\n",
                     "Field=CFormFrameControl\n{\nControl Name=Away\n}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Outer"), CJString("")));
    CRAzadav* main = f.host->GetCurrentPage()->GetRAzadav();
    // The host shows the form object held by the list, not a copy, so the inner controls can be
    // examined through the list.
    CForm* inner = FormList.GetObject("Inner");
    CFormControl* innerPage = inner->GetControl(0);
    ASSERT_NE(nullptr, innerPage->GetRAzadav());
    // The embedding control has no window, so the embedded page's window hangs directly under the
    // outer page's window. The embedded page's own children stay under the embedded page.
    EXPECT_EQ(main, innerPage->GetRAzadav()->GetParent());
    EXPECT_EQ(innerPage->GetRAzadav(), innerPage->GetChildControl(0)->GetRAzadav()->GetParent());
    auto* embed = static_cast<CFormEmbeddedForm*>(f.host->FindControl(CJString("Embed")));
    EXPECT_EQ(nullptr, embed->GetRAzadav());
    EXPECT_EQ(inner, embed->GetEmbeddedForm());
    // A child of the embedding control also falls through to the outer page's window, for the same
    // reason.
    EXPECT_EQ(main, f.host->FindControl(CJString("After"))->GetRAzadav()->GetParent());
    // A search by name covers the loaded form only; it does not go down into embedded forms.
    EXPECT_EQ(nullptr, f.host->FindControl(CJString("InnerText")));

    f.host->GotoPage(CJString("Away"));
    // Leaving the outer page must also clear the window pointers inside the embedded form. That
    // form stays in the list, and stale pointers there would be met when it is next shown.
    EXPECT_EQ(nullptr, innerPage->GetRAzadav());
    EXPECT_EQ(nullptr, innerPage->GetChildControl(0)->GetRAzadav());
    EXPECT_EQ(nullptr, embed->GetEmbeddedForm());

    // LoopPage is already being shown when its child asks for the same form, so the embedding adds
    // no window. The count below covers children of the page's window, hence 0 and not 1.
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Loop"), CJString("")));
    CRAzadav* loopPage = f.host->GetCurrentPage()->GetRAzadav();
    unsigned children = 0;
    for (CRAzadav* child = loopPage->GetFirstChild(); child; child = child->GetNextSibling())
        ++children;
    EXPECT_EQ(0u, children) << "the page's own window is the only one";
    f.host->DestroyExistingWindowControls();
}

TEST(PageActions, SwitchBackLoadAndChangePicture)
{
    HostFixture f;
    AddListForm("Actions",
                forms_test::Form(
                    {PageText("P", false, Children({Child("CFormPictureControl", "Control Name=Pic\n")})),
                     PageText("Q", false)}));
    AddListForm("Next", forms_test::Form({PageText("N1", false), PageText("N2", false)}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Actions"), CJString("")));
    // Loading has already entered P; clearing the log makes the expected text start at the first
    // switch.
    g_Log.clear();

    // An action without a page name reports failure both when run and when asked for a form to
    // edit.
    CFormActionSwitchPage toEmpty;
    EXPECT_FALSE(toEmpty.Execute());
    EXPECT_FALSE(toEmpty.EditTargetForm());
    CFormActionSwitchPage toQ;
    // Page names are matched without regard to case: this finds the page Q.
    toQ.m_PageToSwitchTo = "q";
    EXPECT_TRUE(toQ.EditTargetForm());
    EXPECT_TRUE(toQ.Execute());
    CFormActionBackToPreviousPage back;
    EXPECT_TRUE(back.Execute());
    // On each switch the page being left runs its exit action before the new page runs its enter
    // action. Going back is a full switch too, with both actions.
    EXPECT_EQ("P exit, Q enter, Q exit, P enter", JoinedLog());

    auto* pic = static_cast<CFormPictureControl*>(f.host->FindControl(CJString("Pic")));
    CFormActionChangePicture change;
    change.m_NameOfPictureControl = "PIC";
    // The action and the control store a picture as its index in the frame list, not as a name,
    // which is why Find() supplies both this value and the expected one below.
    change.m_Picture = DefaultFrameList.Find("Picture/Box");
    EXPECT_TRUE(change.Execute());
    EXPECT_EQ(DefaultFrameList.Find("Picture/Box"), pic->m_ImageFileName);
    EXPECT_EQ(40, pic->GetRAzadav()->GetWidth());
    // A name the list does not hold: its first picture.
    f.host->ChangePictureFormControlImage(CJString("Pic"), CJString("No Such Picture"));
    // All bits set is the index kept for a name that is not in the list. The width of 4 checked
    // next is that of the list's first picture, shown in its place.
    EXPECT_EQ(0xFFFFFFFFu, pic->m_ImageFileName);
    EXPECT_EQ(4, pic->GetRAzadav()->GetWidth());
    // A picture of the list that does not load is not there: no other
    // picture stands for it.
    f.host->ChangePictureFormControlImage(CJString("Pic"), CJString("Picture/Unloadable"));
    // The index is the valid one, so this case differs from the unknown name above: the control
    // remembers the picture asked for, while its window is left with a width of 0.
    EXPECT_EQ(DefaultFrameList.Find("Picture/Unloadable"), pic->m_ImageFileName);
    EXPECT_EQ(0, pic->GetRAzadav()->GetWidth());
    // No picture control of that name (or not a picture control): still true.
    change.m_NameOfPictureControl = "Q";
    // Q names a page, so a control is found but is of the wrong class.
    EXPECT_TRUE(change.Execute());
    change.m_NameOfPictureControl = "Missing";
    EXPECT_TRUE(change.Execute());

    g_Log.clear();
    CFormActionLoadNewForm load;
    EXPECT_FALSE(load.Execute());
    EXPECT_EQ("", JoinedLog()) << "an empty form name touches nothing";
    load.m_FormToLoad = "Next";
    // A start page that the form does not have falls back to the form's first page, here N1.
    load.m_StartPage = "Unknown";
    EXPECT_TRUE(load.EditTargetForm());
    EXPECT_TRUE(load.Execute());
    // The old page's exit action runs before the new form's page is entered.
    EXPECT_EQ("P exit, N1 enter", JoinedLog());
    EXPECT_EQ("N1", std::string(f.host->GetCurrentPage()->m_Name.GetCharPtr()));
    // Loading a form forgets the previous page, so going back cannot lead into a form that is no
    // longer loaded.
    EXPECT_EQ(nullptr, f.host->GetPreviousPage());
}

TEST(PageActions, WithoutAHostActionsReportFailure)
{
    // Actions find the host through this static pointer, so the test needs every earlier host to
    // be gone. If one were left, the actions would act on it.
    ASSERT_EQ(nullptr, CFormManagerWindow::Instance());
    CFormActionSwitchPage page;
    // Each action gets a target, because an empty page or form name also returns false with a host
    // present and would hide the reason tested here.
    page.m_PageToSwitchTo = "A";
    CFormActionLoadNewForm load;
    load.m_FormToLoad = "A";
    CFormActionLaunchWebBrowser web;
    web.m_URL = "https://example.com/";
    CFormAction* const actions[] = {&page, &load, &web};
    for (CFormAction* action : actions)
        EXPECT_FALSE(action->Execute()) << action->GetClassInfo()->GetName();
}

TEST(PageActions, TheBrowserOpensTheURLWithTheSubstitutionsOfItsRun)
{
    // A stand-in opener first in PATH records its arguments.
    TempDir dir;
    std::string const record = dir.Path("record");
    // The script writes one argument per line to a side file and renames it when done. The rename
    // makes the record appear complete, so the waiting test cannot read a half-written one.
    std::string const opener =
        dir.WriteFile("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                          record + ".part'\nmv '" + record + ".part' '" + record + "'\n");
    // The file must be executable to be picked up through PATH.
    chmod(opener.c_str(), 0700);
    char const* path = std::getenv("PATH");
    // The old PATH is kept behind the new directory because the script itself needs mv from it.
    ScopedEnv pathEnv("PATH", (dir.Path("bin") + ":" + (path ? path : "")).c_str());
    // The opener runs as a process of its own, so its record may appear some time after Execute()
    // returns. The wait ends after 3000 steps of 10 ms, about 30 seconds. Reading removes the
    // record, so the next call waits for the next run and does not see the old one.
    auto const opened = [&]
    {
        for (int i = 0; i < 3000 && !TempDir::Exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string const text = TempDir::ReadFile(record);
        remove(record.c_str());
        return text;
    };

    HostFixture f;
    f.host->AddStringSubstitution(CJString("<%ApplicationID%>"), CJString("42"));
    CFormActionLaunchWebBrowser web;
    web.m_URL = "https://example.com/buy?id=<%ApplicationID%>&x=<%Unknown%>";
    // Substitution passes over a form leave the URL alone.
    CJString token("<%ApplicationID%>"), value("7");
    web.SubstituteStrings(token, value);
    // The token is replaced when the action runs, with the host's value of that moment: 42, not
    // the 7 of the pass above. A token the host does not know stays as written.
    EXPECT_TRUE(web.Execute());
    // The single line also shows that the whole URL, with its ampersand and angle brackets,
    // arrived as one argument and was not split by a shell.
    EXPECT_EQ("https://example.com/buy?id=42&x=<%Unknown%>\n", opened());
    f.host->SetStringSubstitution(CJString("<%ApplicationID%>"), CJString("43"));
    // The second run picks up the new value, which works only because the first one left the token
    // in the stored URL.
    EXPECT_TRUE(web.Execute());
    EXPECT_EQ("https://example.com/buy?id=43&x=<%Unknown%>\n", opened());
}

// ---------------------------------------------------------------------------
// Form files

TEST(PageForms, EngineWrittenFilesReadBackAndWriteAgainIdentically)
{
    // There is no HostFixture in this test to prepare the lists.
    EnsureLists();
    // The text has an action nested in another action and one of each kind of control listed. The
    // height of 4000000000 is beyond the signed 32-bit limit of 2147483647, so it survives only if
    // the field is read and written as unsigned.
    std::string const text = forms_test::Form(
        {"Field=CFormFrameControl\n{\nControl Name=Home\nControl Position=5,6\n"
         "Position Method=Position Top Center\nText=Welcome <%ApplicationName%>\nFull Screen=1\nWidth=640\n"
         "Height=480\nIs Modal Window=1\n"
         "Enter Action=CFormActionSetActionToCallAfterNumberOfDraws\n{\nDraws to wait=3\n"
         "Action=CFormActionLaunchWebBrowser\n{\nURL=https://example.com/?a=<%ApplicationID%>\n}\n}\n"
         "Exit Action=CFormActionChangePicture\n{\nName Of Picture Control=Pic\nPicture=Picture/Wide\n}\n"
         "Escape Key Action=CFormActionBackToPreviousPage\n{\n}\n" +
             Children({
                 Child("CFormPictureControl",
                       "Control Name=Pic\nImage File Name=Picture/Box\nScaled Width=12\n"
                       "Scaled Height=4000000000\n"),
                 Child("CFormPictureSequenceControl", "Control Name=Spin\nSequence File Name=Spinner\n"),
                 Child("CFormEmbeddedForm", "Control Name=Embed\nEmbedded Form File Name=Inner\n"),
                 Child("CFormStaticControl", "Control Name=Note\nText=Line one\\nLine two\nWrap Width=0\n"),
             }) +
             "}\n",
         "Field=CFormFrameControl\n{\nControl Name=Second\n"
         "Enter Action=CFormActionLoadNewForm\n{\nForm To Load=Other\nStart Page=Start\n}\n"
         "Exit Action=CFormActionSwitchPage\n{\nPage To Switch To=Home\n}\n}\n"});
    std::unique_ptr<CForm> form(ReadForm(text));
    ASSERT_NE(nullptr, form);
    ASSERT_EQ(2u, form->GetNumControls());
    auto* home = static_cast<CFormFrameControl*>(form->GetControl(0));
    EXPECT_TRUE(home->m_FullScreen && home->m_IsModalWindow);
    EXPECT_EQ(640, home->m_Width);
    ASSERT_NE(nullptr, home->m_pEnterAction);
    auto* delayed = static_cast<CFormActionSetActionToCallAfterNumberOfDraws*>(home->m_pEnterAction);
    EXPECT_EQ(3u, delayed->m_DrawsToWait);
    auto* pic = static_cast<CFormPictureControl*>(home->GetChildControl(0));
    EXPECT_EQ(4000000000u, pic->m_ScaledHeight);
    auto* note = static_cast<CFormStaticControl*>(home->GetChildControl(3));
    EXPECT_EQ(note->m_Text, note->GetText()) << "the current text starts as the text";

    // The first output is compared with a second one and not with the input, because the engine
    // writes tabs and CRLF line ends that the input lacks. What is read from the first output must
    // equal the original form and give the same bytes again.
    std::string const first = WriteObject(*form);
    std::unique_ptr<CForm> again(ReadForm(first));
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(again->IsSame(form.get()));
    EXPECT_EQ(first, WriteObject(*again));
    // Two equal outputs could both be wrong in the same way, so some lines are checked literally,
    // with their tabs for the nesting depth, their line ends, and pictures written as names
    // although they are held as indexes.
    for (char const* line :
         {"\t\t\tIs Modal Window=1\r\n", "\t\t\t\t\tImage File Name=Picture/Box\r\n",
          "\t\t\t\tPicture=Picture/Wide\r\n", "\t\t\t\tDraws to wait=3\r\n",
          "\t\tField=CFormFrameControl\r\n", "\t\t\t\tChild Control=CFormEmbeddedForm\r\n"})
        EXPECT_NE(std::string::npos, first.find(line)) << line << "\n" << first;
}

TEST(PageControls, PicturesOfClosingWindowsAndOversizedPictures)
{
    HostFixture f(0.5f);
    AddListForm(
        "Pictures",
        forms_test::Form(
            {"Field=CFormFrameControl\n{\nControl Name=P\nFull Screen=1\n" +
                 Children({Child("CFormPictureControl", "Control Name=Pic\nImage File Name=Picture/Box\n"
                                                        "Scaled Width=120\nScaled Height=90\n"),
                           Child("CFormPictureControl", "Control Name=Huge\n"
                                                        "Image File Name=Picture/Box\n"
                                                        "Scaled Width=60000\nScaled Height=60000\n")}) +
                 "}\n",
             "Field=CFormFrameControl\n{\nControl Name=Q\n}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Pictures"), CJString("P")));
    auto* pic = static_cast<CFormPictureControl*>(f.host->FindControl(CJString("Pic")));
    // This pointer is used after the page is left. That holds because a closing window is only
    // marked at first and no Update() runs before the checks on it.
    auto* window = static_cast<CJPictureWindow*>(pic->GetRAzadav());
    ASSERT_NE(nullptr, window->GetPicture());
    EXPECT_EQ(60u, window->GetPicture()->GetWidth());

    // Leaving the page: the window is drawn until the toolkit closes it, but
    // no longer with the control's copy, which the control may replace.
    f.host->GotoPage(CJString("Q"));
    EXPECT_TRUE(window->IsMarkedForClose());
    EXPECT_EQ(nullptr, window->GetPicture());
    // Coming back makes a new window for the control. Changing the picture then replaces the
    // control's copy while the old window may still be drawn, which is what the Draw() below
    // exercises.
    f.host->GotoPage(CJString("P"));
    f.host->ChangePictureFormControlImage(CJString("Pic"), CJString("Picture/Wide"));
    f.Draw();

    // A copy of 30000 x 30000 pixels is not made; the window keeps its size.
    CRAzadav* huge = f.host->FindControl(CJString("Huge"))->GetRAzadav();
    // 60000 * 0.5 = 30000 on each side, or 900 million pixels in all.
    EXPECT_EQ(30000, huge->GetWidth());
    EXPECT_EQ(nullptr, static_cast<CJPictureWindow*>(huge)->GetPicture());
}

TEST(PageControls, AFormEmbeddedTwiceKeepsOneSetOfWindows)
{
    HostFixture f;
    AddListForm(
        "Twice Inner",
        forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=TwiceInnerPage\n" +
                          Children({Child("CFormPictureControl", "Control Name=TwicePic\n")}) + "}\n"}));
    AddListForm(
        "Twice",
        forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=Main\n" +
                          Children({Child("CFormEmbeddedForm", "Embedded Form File Name=Twice Inner\n"),
                                    Child("CFormEmbeddedForm", "Embedded Form File Name=Twice Inner\n")}) +
                          "}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Twice"), CJString("")));
    CRAzadav* main = f.host->GetCurrentPage()->GetRAzadav();
    unsigned shown = 0;
    // Windows marked for close are left out, since they stay among the children until the toolkit
    // removes them. A control can point to one window only, so a second live set would leave the
    // first without an owner.
    for (CRAzadav* child = main->GetFirstChild(); child; child = child->GetNextSibling())
        shown += child->IsMarkedForClose() ? 0 : 1;
    EXPECT_EQ(1u, shown);
    f.host->DestroyExistingWindowControls();
    // Lets the toolkit carry out the closing, so the check below sees the state after the windows
    // are really gone.
    f.Update();
    EXPECT_EQ(nullptr, FormList.GetObject("Twice Inner")->GetControl(0)->GetRAzadav());
}

TEST(PageControls, APictureIsDrawnWithItsHotSpotAtTheControlPosition)
{
    HostFixture f;
    AddListForm("Drawn",
                forms_test::Form(
                    {"Field=CFormFrameControl\n{\nControl Name=Full\nFull Screen=1\n" +
                         Children({Child("CFormPictureControl", "Control Name=Pic\nControl Position=10,10\n"
                                                                "Image File Name=Picture/Box\n")}) +
                         "}\n",
                     "Field=CFormFrameControl\n{\nControl Name=Empty\nFull Screen=1\n}\n"}));
    // Reads the back buffer with wide limits, so small colour differences do not matter. The fill
    // colour used below has no red and fails the first condition.
    auto const isRed = [&](int x, int y)
    {
        CColor c;
        f.back.PPoint(x, y, &c);
        return c.GetRed() > 150 && c.GetGreen() < 100 && c.GetBlue() < 100;
    };
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Drawn"), CJString("")));
    f.back.Fill(CColor(0, 0, 90, 255));
    f.Draw();
    // The 40 x 30 picture's hot spot (5, 3) lies on the control's position.
    EXPECT_TRUE(isRed(10, 10));
    // The picture's corners: it starts at 10 - 5 = 5 and 10 - 3 = 7, and its last pixel is at 5 +
    // 40 - 1 = 44 and 7 + 30 - 1 = 36. The four points after these lie one pixel outside each
    // edge.
    EXPECT_TRUE(isRed(5, 7));
    EXPECT_TRUE(isRed(44, 36));
    EXPECT_FALSE(isRed(4, 7));
    EXPECT_FALSE(isRed(5, 6));
    EXPECT_FALSE(isRed(45, 36));
    EXPECT_FALSE(isRed(44, 37));

    // A full-screen page draws no background: once the picture's page is
    // left and its windows closed, the screen shows what was there.
    f.host->GotoPage(CJString("Empty"));
    // Without this the window of the page just left could still be drawn, as it is only marked for
    // close. The fill after it is needed too: the buffer still holds the red of the first drawing.
    f.Update();
    f.back.Fill(CColor(0, 0, 90, 255));
    f.Draw();
    EXPECT_FALSE(isRed(10, 10));
}

TEST(PageControls, OutlandishDesignValuesStayWithinAMillionPixels)
{
    HostFixture f;
    // The values sit at or near the ends of the signed 32-bit range, and 4000000000 fits only an
    // unsigned field. Adding a size to such a position unchecked would overflow an int.
    AddListForm(
        "Outlandish",
        forms_test::Form(
            {"Field=CFormFrameControl\n{\nControl Name=Far\nControl Position=-2000000000,2000000000\n" +
             Children({Child("CFormPictureControl", "Control Name=Wide\nControl Position=40,2147483647\n"
                                                    "Scaled Width=4000000000\nScaled Height=1\n"),
                       Child("CFormStaticControl", "Control Name=Text\nText=x\n"
                                                   "Control Position=2147483647,-2147483648\n"),
                       Child("CFormProgressBarControl", "Control Name=Bar\n"
                                                        "Control Position=2147483647,2147483647\n")}) +
             "}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Outlandish"), CJString("")));
    CRect const& page = PosOf(f.host->GetCurrentPage());
    // Positions are held to 1 << 20 = 1048576 either way, with the sign kept: -2000000000 gives
    // -1048576.
    EXPECT_EQ(-(1 << 20), page.left);
    EXPECT_EQ((1 << 20), page.top);
    CRect const& wide = PosOf(f.host->FindControl(CJString("Wide")));
    // The size has the same limit as the position, so a far edge is at most 2097152 and stays well
    // inside an int.
    EXPECT_EQ(1 << 20, wide.right - wide.left);
    EXPECT_EQ(1 << 20, wide.top);
    CRect const& text = PosOf(f.host->FindControl(CJString("Text")));
    EXPECT_EQ(1 << 20, text.left);
    EXPECT_EQ(-(1 << 20), text.top);
    // An input control's window is placed by the same range.
    CRect const& bar = PosOf(f.host->FindControl(CJString("Bar")));
    EXPECT_EQ(1 << 20, bar.left);
    EXPECT_EQ(1 << 20, bar.top);
    f.Draw();
}

// A form text too wide for its wrap width: printed line by line, every line
// inside the label.
TEST(PageControls, AWrappedTextPrintsEveryLineInsideItsLabel)
{
    HostFixture f;
    // The first label has room for its text and stays on one line; it is the ruler for the second,
    // which must wrap at 50.
    AddListForm(
        "Wrapped",
        forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=T\nFull Screen=1\n" +
                          Children({
                              Child("CFormStaticControl", "Control Name=One\nText=aaaa\nWrap Width=400\n"),
                              Child("CFormStaticControl", "Control Name=Two\nText=aaaa bbbb cccc dddd\n"
                                                          "Wrap Width=50\n"),
                          }) +
                          "}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Wrapped"), CJString("")));
    auto* one = static_cast<CJStatic*>(f.host->FindControl(CJString("One"))->GetRAzadav());
    auto* two = static_cast<CJStatic*>(f.host->FindControl(CJString("Two"))->GetRAzadav());
    ASSERT_NE(nullptr, strchr(two->GetTitle(), '\n')) << two->GetTitle();
    EXPECT_TRUE(two->IsMultiLine()) << "a wrapped title is printed line by line";
    // A one-line label is its line plus the space around the text s twice
    // and 2; a label prints its lines from s + 1 down, s apart, so the
    // second line ends at s + 1 + 2 lines + s.
    int const s = two->GetSpaceAroundText();
    // Takes the surrounding space off the one-line label to get the height of a line. With a space
    // of 2 and a label 16 high, the line is 16 - 4 - 2 = 10.
    int const line = one->GetHeight() - 2 * s - 2;
    // In the same example two lines need 2 + 1 + 20 + 2 = 25. The check is a lower bound because
    // the text may wrap into more than two lines.
    EXPECT_GE(two->GetHeight(), s + 1 + 2 * line + s);
    f.Draw();
}
