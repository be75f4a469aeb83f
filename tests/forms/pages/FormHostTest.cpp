// The form host window: pages, modal pages and the page shown before, the
// substitution table, the delayed action, forms of the per-user data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "forms/CForm.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormFrameControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "forms/pages/CFormPageActions.h"
#include "os/Platform.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "windows/screen/CScreenWindow.h"

namespace
{
std::string Name(CFormFrameControl* page)
{
    return page ? page->m_Name.GetCharPtr() : "-";
}

// Pages A and B, modal pages M1 and M2, and a top-level text that is no page.
std::string StatesForm()
{
    return forms_test::Form({PageText("A", false), PageText("B", false), PageText("M1", true),
                             PageText("M2", true), "Field=CFormStaticControl\n{\nControl Name=Label\n}\n"});
}

void WriteDataFolderForm(std::string const& name, std::string const& text)
{
    char folder[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)));
    FILE* file = fopen((std::string(folder) + name + ".guiform.txt").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}
} // namespace

TEST(FormHost, PageStateTableWithActionCounts)
{
    HostFixture f;
    AddListForm("States", StatesForm());
    ASSERT_TRUE(f.host->LoadNewForm(CJString("States"), CJString("A")));

    struct Step
    {
        char const* what; // "goto X", "back", "escape"
        char const* current;
        char const* previous;
        char const* modal;
        char const* actions; // run by this step, in order
        unsigned windows;    // page windows shown in the host
    } const steps[] = {
        {"goto B", "B", "A", "-", "A exit, B enter", 1},
        // The current page again: its enter action only.
        {"goto B", "B", "A", "-", "B enter", 1},
        {"goto M1", "B", "A", "M1", "M1 enter", 2},
        // One modal page at a time.
        {"goto M2", "B", "A", "M2", "M1 exit, M2 enter", 2},
        // Back closes the modal page and enters the current page again.
        {"back", "B", "A", "-", "M2 exit, B enter", 1},
        {"back", "A", "B", "-", "B exit, A enter", 1},
        // Only one page is remembered: back, back returns.
        {"back", "B", "A", "-", "A exit, B enter", 1},
        {"escape", "B", "A", "-", "B escape", 1},
        {"goto M1", "B", "A", "M1", "M1 enter", 2},
        // A modal page's own escape action is not used.
        {"escape", "B", "A", "M1", "B escape", 2},
        // An unknown name shows the first page; the modal page ends first.
        {"goto Nowhere", "A", "B", "-", "M1 exit, B exit, A enter", 1},
        // A top-level control that is no page is refused.
        {"goto Label", "A", "B", "-", "", 1},
    };
    for (Step const& step : steps)
    {
        std::string const what = step.what;
        g_Log.clear();
        if (what.rfind("goto ", 0) == 0)
            f.host->GotoPage(CJString(what.substr(5).c_str()));
        else if (what == "back")
            f.host->GotoPreviousPage();
        else
            EXPECT_TRUE(f.host->KeyDown(27));
        f.Update();
        EXPECT_EQ(step.current, Name(f.host->GetCurrentPage())) << what;
        EXPECT_EQ(step.previous, Name(f.host->GetPreviousPage())) << what;
        EXPECT_EQ(step.modal, Name(f.host->GetModalPage())) << what;
        EXPECT_EQ(step.actions, JoinedLog()) << what;
        std::vector<CRAzadav*> const shown = f.ShownPageWindows();
        EXPECT_EQ(step.windows, shown.size()) << what;
        CFormFrameControl* front = f.host->GetCurrentFrameControl();
        ASSERT_NE(nullptr, front) << what;
        // The modal page lies in front (first child), above the current page.
        ASSERT_FALSE(shown.empty()) << what;
        EXPECT_EQ(front->GetRAzadav(), shown.front()) << what;
        if (f.host->GetModalPage())
        {
            EXPECT_TRUE(shown.front()->IsModal()) << what;
            EXPECT_EQ(f.host->GetCurrentPage()->GetRAzadav(), shown.back()) << what;
        }
    }
    // An empty name matches nothing: the first page, here the current one.
    g_Log.clear();
    f.host->GotoPage(CJString(""));
    EXPECT_EQ("A enter", JoinedLog());
    EXPECT_EQ("B", Name(f.host->GetPreviousPage()));
}

TEST(FormHost, AModalPageAloneAndKeysWithoutPages)
{
    HostFixture f;
    AddListForm("ModalFirst", StatesForm());
    // Escape with nothing shown is swallowed.
    EXPECT_TRUE(f.host->KeyDown(27));
    f.host->GotoPage(CJString("A"));
    f.host->GotoPreviousPage();
    EXPECT_EQ(nullptr, f.host->FindControl(CJString("A")));
    EXPECT_EQ("", JoinedLog());

    ASSERT_TRUE(f.host->LoadNewForm(CJString("ModalFirst"), CJString("m2")));
    EXPECT_EQ("M2", Name(f.host->GetModalPage()));
    EXPECT_EQ("-", Name(f.host->GetCurrentPage()));
    EXPECT_EQ(f.host->GetModalPage(), f.host->GetCurrentFrameControl());
    g_Log.clear();
    // Back with a modal page and no current page does nothing.
    f.host->GotoPreviousPage();
    EXPECT_EQ("M2", Name(f.host->GetModalPage()));
    // Escape has no current page to ask.
    EXPECT_TRUE(f.host->KeyDown(27));
    EXPECT_EQ("", JoinedLog());
    // Other keys go to the menu window: nothing there takes Enter.
    EXPECT_FALSE(f.host->KeyDown(13));

    // Ending every shown page: the modal page first.
    f.host->GotoPage(CJString("A"));
    f.host->GotoPage(CJString("M1"));
    g_Log.clear();
    f.host->DestroyExistingWindowControls();
    f.Update();
    EXPECT_EQ("M1 exit, A exit", JoinedLog());
    EXPECT_EQ(nullptr, f.host->GetCurrentFrameControl());
    EXPECT_EQ(nullptr, f.host->GetPreviousPage());
    EXPECT_TRUE(f.ShownPageWindows().empty());
}

TEST(FormHost, FindsControlsInTheWholeFormAndTheLatestHostIsCurrent)
{
    HostFixture f;
    AddListForm("Find",
                forms_test::Form({PageText("One", false), PageText("Two", false,
                                                                   "Child Controls=Array\n{\nItem Count=1\n"
                                                                   "Child Control=CFormStaticControl\n{\n"
                                                                   "Control Name=one\n}\n}\n")}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Find"), CJString("")));
    EXPECT_EQ("One", Name(f.host->GetCurrentPage()));
    // Pages not shown are searched too; the first match in form order wins.
    EXPECT_EQ(f.host->GetCurrentForm()->GetControl(0), f.host->FindControl(CJString("ONE")));
    CFormControl* two = f.host->GetCurrentForm()->GetControl(1);
    EXPECT_EQ(two, f.host->FindControl(CJString("two")));
    EXPECT_EQ(nullptr, f.host->FindControl(CJString("")));

    EXPECT_EQ(f.host, CFormManagerWindow::Instance());
    {
        CFormManagerWindow other(f.screen, 100, 100, 1.0f);
        EXPECT_EQ(&other, CFormManagerWindow::Instance());
        EXPECT_EQ(100, other.GetWidth());
        EXPECT_EQ(100, other.GetHeight());
        EXPECT_FALSE(other.GetOutline());
        EXPECT_EQ(0, other.GetOrigonTop()) << "no title";
    }
    EXPECT_EQ(nullptr, CFormManagerWindow::Instance());
    CFormManagerWindow* second = new CFormManagerWindow(f.screen, 10, 10, 1.0f);
    CFormManagerWindow* third = new CFormManagerWindow(f.screen, 10, 10, 1.0f);
    delete second; // not the current host: the pointer stays
    EXPECT_EQ(third, CFormManagerWindow::Instance());
    delete third;
    EXPECT_EQ(nullptr, CFormManagerWindow::Instance());
}

TEST(FormHost, ControlsOfAListFormForgetTheirWindowsWithTheHost)
{
    EnsureLists();
    AddListForm("Outlives", StatesForm());
    CForm* form = FormList.GetObject("Outlives");
    ASSERT_NE(nullptr, form);
    {
        HostFixture f;
        ASSERT_TRUE(f.host->LoadNewForm(CJString("Outlives"), CJString("B")));
        f.host->GotoPage(CJString("M1"));
        ASSERT_NE(nullptr, form->GetControl(1)->GetRAzadav());
        ASSERT_NE(nullptr, form->GetControl(2)->GetRAzadav());
    }
    for (unsigned i = 0; i < form->GetNumControls(); ++i)
        EXPECT_EQ(nullptr, form->GetControl(i)->GetRAzadav()) << i;
}

// ---------------------------------------------------------------------------
// Substitutions

TEST(FormHostSubstitutions, TwoPassesInRegistrationOrder)
{
    struct Case
    {
        char const* what;
        std::vector<std::pair<char const*, char const*>> table;
        char const* text;
        char const* expected;
    } const cases[] = {
        {"A's value holds B, registered after A: resolved in the first pass",
         {{"<%A%>", "[<%B%>]"}, {"<%B%>", "b"}},
         "<%A%>",
         "[b]"},
        {"B registered before A: resolved by the second pass",
         {{"<%B%>", "b"}, {"<%A%>", "[<%B%>]"}},
         "<%A%>",
         "[b]"},
        {"C, B, A: two passes reach only C's token",
         {{"<%C%>", "text"}, {"<%B%>", "<%C%>"}, {"<%A%>", "<%B%>"}},
         "<%A%>",
         "<%C%>"},
        {"A, B, C: the plain text",
         {{"<%A%>", "<%B%>"}, {"<%B%>", "<%C%>"}, {"<%C%>", "text"}},
         "<%A%>",
         "text"},
        {"every occurrence, case-sensitive",
         {{"<%Game%>", "Chess"}},
         "<%Game%>, <%Game%> and <%game%>",
         "Chess, Chess and <%game%>"},
        {"a value holding its own token is not searched again", {{"<%X%>", "<<%X%>>"}}, "<%X%>", "<<<%X%>>>"},
        {"unknown tokens stay", {{"<%A%>", "a"}}, "<%Unknown%> <%A%", "<%Unknown%> <%A%"},
        {"registered twice: the first value", {{"<%A%>", "first"}, {"<%A%>", "second"}}, "<%A%>", "first"},
    };
    HostFixture f;
    for (Case const& c : cases)
    {
        CFormManagerWindow host(f.screen, 10, 10, 1.0f);
        for (auto const& entry : c.table)
            host.AddStringSubstitution(CJString(entry.first), CJString(entry.second));
        CJString text(c.text);
        host.ApplyStringSubstitutionToAString(text);
        EXPECT_EQ(CJString(c.expected), text) << c.what;
    }

    CFormManagerWindow host(f.screen, 10, 10, 1.0f);
    host.AddStringSubstitution(CJString("<%A%>"), CJString("first"));
    host.AddStringSubstitution(CJString("<%A%>"), CJString("second"));
    host.SetStringSubstitution(CJString("<%A%>"), CJString("changed"));
    host.SetStringSubstitution(CJString("<%a%>"), CJString("other case")); // a new token
    EXPECT_EQ(3u, host.GetNumStringSubstitutions());
    CJString text("<%A%> <%a%>");
    host.ApplyStringSubstitutionToAString(text);
    EXPECT_EQ(CJString("changed other case"), text);
}

TEST(FormHostSubstitutions, ALoadedFormIsSubstitutedInTwoPassesOverItsControls)
{
    HostFixture f;
    f.host->AddStringSubstitution(CJString("<%Title%>"), CJString("Play <%Game%>"));
    f.host->AddStringSubstitution(CJString("<%Game%>"), CJString("Chess"));
    f.host->AddStringSubstitution(CJString("<%Late%>"), CJString("<%Later%>"));
    f.host->AddStringSubstitution(CJString("<%Later%>"), CJString("<%Latest%>"));
    f.host->AddStringSubstitution(CJString("<%Latest%>"), CJString("done"));
    AddListForm(
        "Substituted",
        forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=Main\nText=<%Title%>\n"
                          "Enter Action=CFormActionSetActionToCallAfterNumberOfDraws\n{\n"
                          "Action=CFormActionLaunchWebBrowser\n{\nURL=https://example.com/<%Game%>\n}\n}\n"
                          "Child Controls=Array\n{\nItem Count=1\n"
                          "Child Control=CFormStaticControl\n{\nControl Name=Note\n"
                          "Text=<%Late%> <%Title%>\n}\n}\n}\n"}));
    CForm* form = FormList.GetObject("Substituted");
    ASSERT_NE(nullptr, form);
    CFormFrameControl* page = static_cast<CFormFrameControl*>(form->GetControl(0));
    // Not a page switch: the enter action would hand the host a copy.
    CFormAction* enter = page->m_pEnterAction;
    page->m_pEnterAction = nullptr;
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Substituted"), CJString("")));
    page->m_pEnterAction = enter;
    EXPECT_EQ(CJString("Play Chess"), page->m_Text);
    CFormStaticControl* note = static_cast<CFormStaticControl*>(f.host->FindControl(CJString("Note")));
    ASSERT_NE(nullptr, note);
    // Each pass goes through the tokens in order: <%Late%> becomes <%Later%>
    // then <%Latest%> in the first pass, "done" in the second.
    EXPECT_EQ(CJString("done Play Chess"), note->GetText());
    EXPECT_EQ(CJString("done Play Chess"), note->m_Text);
    // The page passes the call to its actions; the browser action keeps its
    // token for its run.
    auto* delayed = static_cast<CFormActionSetActionToCallAfterNumberOfDraws*>(enter);
    EXPECT_EQ(CJString("https://example.com/<%Game%>"),
              static_cast<CFormActionLaunchWebBrowser*>(delayed->m_pAction)->m_URL);
}

// ---------------------------------------------------------------------------
// The delayed action

TEST(FormHostDelayedAction, RunsAtTheEndOfTheDrawAfterTheCountedOnes)
{
    HostFixture f;
    struct Case
    {
        unsigned draws;
        unsigned runsOnDraw; // 1-based
    } const cases[] = {{0, 1}, {1, 2}, {2, 3}, {5, 6}};
    for (Case const& c : cases)
    {
        CTestLogAction action;
        action.m_Tag = "run";
        ASSERT_TRUE(f.host->SetActionToCallAfterSpecifiedNumberOfDraws(&action, c.draws));
        action.m_Tag = "changed after it was set"; // the host runs its own copy
        g_Log.clear();
        for (unsigned draw = 1; draw <= c.runsOnDraw + 2; ++draw)
        {
            f.Draw();
            EXPECT_EQ(draw >= c.runsOnDraw ? "run" : "", JoinedLog()) << c.draws << " draw " << draw;
        }
        EXPECT_FALSE(f.host->HasPendingDelayedAction());
    }
}

TEST(FormHostDelayedAction, ReplacementNullActionsAndActionsThatSetAnother)
{
    HostFixture f;
    g_LogDeletions = true;
    CTestLogAction first, second;
    first.m_Tag = "first";
    second.m_Tag = "second";
    ASSERT_TRUE(f.host->SetActionToCallAfterSpecifiedNumberOfDraws(&first, 0));
    // A second one before the draw replaces the first (its copy is deleted).
    ASSERT_TRUE(f.host->SetActionToCallAfterSpecifiedNumberOfDraws(&second, 1));
    EXPECT_EQ("deleted first", JoinedLog());
    // No action: refused, the pending one stays.
    EXPECT_FALSE(f.host->SetActionToCallAfterSpecifiedNumberOfDraws(nullptr, 0));
    CFormActionSetActionToCallAfterNumberOfDraws empty;
    EXPECT_FALSE(empty.Execute());
    g_Log.clear();
    f.Draw();
    EXPECT_EQ("", JoinedLog());
    f.Draw();
    EXPECT_EQ("second, deleted second", JoinedLog());

    // An action that sets another delayed action: the new one stays pending.
    CFormActionSetActionToCallAfterNumberOfDraws* chain = new CFormActionSetActionToCallAfterNumberOfDraws();
    CTestLogAction* inner = new CTestLogAction();
    inner->m_Tag = "inner";
    chain->m_pAction = inner;
    chain->m_DrawsToWait = 1;
    CFormActionSetActionToCallAfterNumberOfDraws outer;
    outer.m_pAction = chain;
    outer.m_DrawsToWait = 0;
    EXPECT_TRUE(outer.Execute());
    g_Log.clear();
    f.Draw(); // the outer copy runs: the chain's copy sets a copy of inner
    EXPECT_TRUE(f.host->HasPendingDelayedAction());
    EXPECT_EQ("deleted inner", JoinedLog()) << "only the chain's copy of inner goes with it";
    g_Log.clear();
    f.Draw();
    EXPECT_EQ("", JoinedLog());
    f.Draw();
    EXPECT_EQ("inner, deleted inner", JoinedLog());
    g_Log.clear();

    // A pending action goes with the host.
    ASSERT_TRUE(f.host->SetActionToCallAfterSpecifiedNumberOfDraws(&first, 3));
}

// ---------------------------------------------------------------------------
// Forms of the per-user data folder

TEST(FormHostDataFolder, OverridesTheListAndACopyThatIsNoFormGivesTheListsForm)
{
    TempHome home;
    HostFixture f;
    AddListForm("Override", forms_test::Form({PageText("Listed", false)}));
    AddListForm("a..b", forms_test::Form({PageText("ListedDots", false)}));
    AddListForm("Broken", forms_test::Form({PageText("ListedBroken", false)}));
    WriteDataFolderForm("Override", forms_test::Form({PageText("Own", false)}));
    WriteDataFolderForm("a..b", forms_test::Form({PageText("OwnDots", false)}));
    WriteDataFolderForm("Broken", "CTestLogAction\n{\n}\n");

    ASSERT_TRUE(f.host->LoadNewForm(CJString("Override"), CJString("")));
    EXPECT_EQ("Own", Name(f.host->GetCurrentPage()));
    CForm* own = f.host->GetCurrentForm();
    EXPECT_NE(FormList.GetObject("Override"), own);
    EXPECT_EQ(CJString("Override"), f.host->GetFormName());

    // A name with ".." never reaches the data folder: the list's form.
    ASSERT_TRUE(f.host->LoadNewForm(CJString("a..b"), CJString("")));
    EXPECT_EQ("ListedDots", Name(f.host->GetCurrentPage()));
    EXPECT_EQ(FormList.GetObject("a..b"), f.host->GetCurrentForm());

    ASSERT_TRUE(f.host->LoadNewForm(CJString("Override"), CJString("")));
    g_Log.clear();
    // Not a form: the list's form of that name in its place.
    EXPECT_TRUE(f.host->LoadNewForm(CJString("Broken"), CJString("")));
    f.Update();
    EXPECT_EQ(FormList.GetObject("Broken"), f.host->GetCurrentForm());
    EXPECT_EQ("ListedBroken", Name(f.host->GetCurrentPage()));
}

TEST(FormHostDataFolder, AFormReplacedFromItsOwnActionLivesUntilItsWindowsHaveClosed)
{
    TempHome home;
    HostFixture f;
    WriteDataFolderForm("First", forms_test::Form({PageText("P1", false)}));
    WriteDataFolderForm("Second", forms_test::Form({PageText("P2", false)}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("First"), CJString("")));
    CFormFrameControl* p1 = f.host->GetCurrentPage();
    ASSERT_NE(nullptr, p1);
    // As a button of the first form would: its exit action still runs from
    // the old form, which stays alive until the host's next update.
    CFormActionLoadNewForm load;
    load.m_FormToLoad = "Second";
    g_LogDeletions = true;
    g_Log.clear();
    EXPECT_TRUE(load.Execute());
    EXPECT_EQ("P1 exit, P2 enter", JoinedLog());
    EXPECT_EQ("P2", Name(f.host->GetCurrentPage()));
    EXPECT_EQ(CJString("P1"), p1->m_Name) << "still alive";
    g_Log.clear();
    // The update after the switch closes the old page's windows (updating
    // them first); the form goes at the update after that.
    f.Update();
    EXPECT_EQ("", JoinedLog());
    EXPECT_EQ(1u, f.ShownPageWindows().size());
    f.Update();
    EXPECT_EQ("deleted P1 enter, deleted P1 exit, deleted P1 escape", JoinedLog());
    g_Log.clear();
    f.Update();
    EXPECT_EQ("", JoinedLog());
}

TEST(FormHostDataFolder, AnAnimationOfAReplacedFormIsUpdatedBeforeItsFormGoes)
{
    TempHome home;
    HostFixture f;
    std::string const animated = forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=Anim\n"
                                                   "Child Controls=Array\n{\nItem Count=1\n"
                                                   "Child Control=CFormPictureSequenceControl\n{\n"
                                                   "Sequence File Name=Spinner\n}\n}\n}\n"});
    WriteDataFolderForm("Animated", animated);
    WriteDataFolderForm("Plain", forms_test::Form({PageText("Plain", false)}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Animated"), CJString("")));
    CRAzadav* page = f.host->GetCurrentPage()->GetRAzadav();
    ASSERT_NE(nullptr, page->GetFirstChild());
    CFormActionLoadNewForm load;
    load.m_FormToLoad = "Plain";
    EXPECT_TRUE(load.Execute());
    // The animation's window steps its frames once more as it closes; its
    // sequence belongs to the replaced form's control.
    for (int i = 0; i < 3; ++i)
    {
        f.Update();
        f.Draw();
    }
    EXPECT_EQ("Plain", Name(f.host->GetCurrentPage()));
}

TEST(FormHostDataFolder, RefusedNamesFallBackToTheListWhereUnknownNamesAreFatal)
{
    TempHome home;
    // Reachable only by leaving the data folder.
    char folder[1024];
    ASSERT_NE(nullptr, Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)));
    FILE* file = fopen((std::string(folder) + "../Outside.guiform.txt").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::string const text = forms_test::Form({PageText("Outside", false)});
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    // A copy that is no form, with no list form of its name: the report
    // names the copy.
    WriteDataFolderForm("Lost", "CTestLogAction\n{\n}\n");
    for (char const* name : {"../Outside", "..\\Outside", "Missing", "Lost"})
    {
        ChildResult child = RunInChild(
            [&]
            {
                HostFixture f;
                f.host->LoadNewForm(CJString(name), CJString(""));
                printf("returned\n");
            });
        EXPECT_EQ(255, child.exitCode) << name << child.Describe();
        EXPECT_NE(std::string::npos, child.out.find("SYSTEM MESSAGE: Fatal Not Found Error"))
            << name << child.out;
        EXPECT_EQ(std::string::npos, child.out.find("returned")) << name;
    }
    std::string const lost = "\"" + std::string(folder) + "Lost.guiform.txt\" does not read as a form";
    ChildResult child = RunInChild(
        []
        {
            HostFixture f;
            f.host->LoadNewForm(CJString("Lost"), CJString(""));
        });
    EXPECT_NE(std::string::npos, child.out.find(lost)) << child.out;
}

// ---------------------------------------------------------------------------
// Actions that switch pages or load forms during a page switch

TEST(FormHostNesting, PagesThatSwitchToEachOtherOnEntryStop)
{
    HostFixture f;
    std::string const ping = "Field=CFormFrameControl\n{\nControl Name=Ping\n"
                             "Enter Action=CFormActionSwitchPage\n{\nPage To Switch To=Pong\n}\n}\n";
    std::string const pong = "Field=CFormFrameControl\n{\nControl Name=Pong\n"
                             "Enter Action=CFormActionSwitchPage\n{\nPage To Switch To=Ping\n}\n}\n";
    AddListForm("PingPong", forms_test::Form({ping, pong}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("PingPong"), CJString("Ping")));
    ASSERT_NE(nullptr, f.host->GetCurrentPage());
    // Whichever page the chain ended on, it alone is shown.
    f.Update();
    std::vector<CRAzadav*> const shown = f.ShownPageWindows();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(f.host->GetCurrentPage()->GetRAzadav(), shown.front());
}

TEST(FormHostNesting, EnterActionsThatFanOutAreBounded)
{
    HostFixture f;
    // Every entry switches to the page twice more: without a bound, 2^n
    // entries.
    std::string const fan = "Field=CFormFrameControl\n{\nControl Name=Fan\n"
                            "Enter Action=CMultipleActionsFormAction\n{\nAction=Array\n{\nItem Count=3\n"
                            "Action=CTestLogAction\n{\nTag=enter\n}\n"
                            "Action=CFormActionSwitchPage\n{\nPage To Switch To=Fan\n}\n"
                            "Action=CFormActionSwitchPage\n{\nPage To Switch To=Fan\n}\n}\n}\n}\n";
    AddListForm("Fan", forms_test::Form({fan}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Fan"), CJString("")));
    // The load is the outer transition: its page switch and fifteen more.
    EXPECT_EQ(16u, g_Log.size());
    g_Log.clear();
    f.host->GotoPage(CJString("Fan"));
    EXPECT_EQ(17u, g_Log.size()) << "the outer entry and sixteen started by its actions";
}

TEST(FormHostNesting, ExitActionsThatReloadTheirFormAreBounded)
{
    TempHome home;
    HostFixture f;
    // Leaving either page loads the form again, whose pages load it again
    // when they are left in turn.
    std::string const reload = "Exit Action=CFormActionLoadNewForm\n{\nForm To Load=Reload\n}\n";
    WriteDataFolderForm(
        "Reload", forms_test::Form(
                      {"Field=CFormFrameControl\n{\nControl Name=A\n" + reload +
                           "Enter Action=CFormActionSwitchPage\n{\nPage To Switch To=M\n}\n}\n",
                       "Field=CFormFrameControl\n{\nControl Name=M\nIs Modal Window=1\n" + reload + "}\n"}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Reload"), CJString("A")));
    CFormActionLoadNewForm load;
    load.m_FormToLoad = "Reload";
    load.Execute();
    for (int i = 0; i < 3; ++i)
        f.Update();
    // Whatever the chain ended on is consistent: each shown page has its window.
    for (CFormFrameControl* page : {f.host->GetCurrentPage(), f.host->GetModalPage()})
        if (page)
        {
            EXPECT_NE(nullptr, page->GetRAzadav());
        }
}

TEST(FormHostNesting, AnExitActionThatLoadsAnotherFormEndsTheSwitch)
{
    TempHome home;
    HostFixture f;
    // Leaving page A of the first form loads the second form.
    WriteDataFolderForm(
        "Leaving", forms_test::Form({"Field=CFormFrameControl\n{\nControl Name=A\n"
                                     "Exit Action=CFormActionLoadNewForm\n{\nForm To Load=Arrived\n}\n}\n",
                                     PageText("B", false)}));
    WriteDataFolderForm("Arrived", forms_test::Form({PageText("C", false), PageText("M", true)}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Leaving"), CJString("A")));
    CRAzadav* pageA = f.host->GetCurrentPage()->GetRAzadav();
    g_Log.clear();
    f.host->GotoPage(CJString("B"));
    // B of the replaced form is not shown: the new form's first page is.
    EXPECT_EQ("C enter", JoinedLog());
    EXPECT_EQ("C", Name(f.host->GetCurrentPage()));
    EXPECT_EQ(f.host->GetCurrentForm()->GetControl(0), f.host->GetCurrentPage());
    EXPECT_TRUE(pageA->IsMarkedForClose()) << "the old page's window went with it";
    f.Update(); // the old form goes
    std::vector<CRAzadav*> const shown = f.ShownPageWindows();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(f.host->GetCurrentPage()->GetRAzadav(), shown.front());
    f.host->GotoPage(CJString("M"));
    f.host->GotoPreviousPage();
    EXPECT_EQ("C", Name(f.host->GetCurrentPage()));
    EXPECT_TRUE(f.host->KeyDown(27));

    // A button on A that loads a form: A's exit action runs once (not again
    // from its own load), loading the second form itself, and the button's
    // load replaces that one: its page's windows go with it.
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Leaving"), CJString("A")));
    CFormActionLoadNewForm button;
    button.m_FormToLoad = "Arrived";
    g_Log.clear();
    EXPECT_TRUE(button.Execute());
    EXPECT_EQ("C enter, C enter", JoinedLog());
    f.Update();
    f.Update();
    ASSERT_EQ(1u, f.ShownPageWindows().size());
    EXPECT_EQ(f.host->GetCurrentPage()->GetRAzadav(), f.ShownPageWindows().front());
}

TEST(FormHost, LoadingAFormDirectlyEndsTheWindowsOfThePagesShownWithoutExitActions)
{
    HostFixture f;
    AddListForm("Direct First", StatesForm());
    AddListForm("Direct Second", forms_test::Form({PageText("Z", false)}));
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Direct First"), CJString("A")));
    f.host->GotoPage(CJString("M1"));
    CFormFrameControl* a = f.host->GetCurrentPage();
    CFormFrameControl* m1 = f.host->GetModalPage();
    g_Log.clear();
    ASSERT_TRUE(f.host->LoadNewForm(CJString("Direct Second"), CJString("")));
    EXPECT_EQ("Z enter", JoinedLog());
    EXPECT_EQ(nullptr, a->GetRAzadav());
    EXPECT_EQ(nullptr, m1->GetRAzadav());
    f.Update();
    ASSERT_EQ(1u, f.ShownPageWindows().size());
    EXPECT_EQ(f.host->GetCurrentPage()->GetRAzadav(), f.ShownPageWindows().front());
    EXPECT_EQ(nullptr, f.host->GetPreviousPage());
}
