// The trial of new data sets inside its own process: the sample's sets with
// members replaced (rewritten by Python's zipfile), tried in a forked child
// whose working folder holds them, its report read line by line. What the
// trial takes is what a session shows whole; what it refuses is named by the
// last line before its refusal.
#include "api/update/UpdateTrialRun.h"

#include "core/files/CFile.h"
#include "core/properties/CIntProperty.h"
#include "forms/actions/CFormAction.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/FrameCacheFile.h"
#include "os/UserFolders.h"

#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string SampleMember(std::string const& member)
{
    return PythonMember(BuiltSampleResources() + "/Lumaro.dat", member);
}

// Writes to target the archive source with members replaced or added
// (stored, as a merged set is written); an empty name list copies it.
void RewriteSet(std::string const& source, std::string const& target,
                std::map<std::string, std::string> const& replaced)
{
    TempDir staging;
    std::vector<std::string> argv = {PythonProgram(), "-c",
                                     "import sys, zipfile\n"
                                     "src = zipfile.ZipFile(sys.argv[1])\n"
                                     "out = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED)\n"
                                     "args = sys.argv[3:]\n"
                                     "new = dict((args[i], args[i + 1]) for i in range(0, len(args), 2))\n"
                                     "for info in src.infolist():\n"
                                     "    if info.filename not in new:\n"
                                     "        out.writestr(info.filename, src.read(info))\n"
                                     "for name, path in new.items():\n"
                                     "    out.writestr(name, open(path, 'rb').read())\n"
                                     "out.close()\n",
                                     source, target};
    unsigned n = 0;
    for (auto const& member : replaced)
    {
        argv.push_back(member.first);
        argv.push_back(staging.WriteFile("m" + std::to_string(n++), member.second));
    }
    ChildResult r = RunProgram(argv);
    if (r.exitCode != 0)
        throw std::runtime_error("cannot rewrite " + source + ": " + r.err);
}

struct TrialOutcome
{
    std::vector<std::string> lines; // the report, a line each
    bool exited = false;
    int status = -1; // exit status, when exited
    int signal = 0;  // the signal that ended it, when not exited
    long peakKilobytes = 0;

    std::string Last(char kind) const
    {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->size() >= 2 && (*it)[0] == kind && (*it)[1] == ' ')
                return it->substr(2);
        return "(none)";
    }
    // The line of a kind R, S or P that came last: what was being worked on.
    std::string LastStep() const
    {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!it->empty() && ((*it)[0] == 'R' || (*it)[0] == 'S' || (*it)[0] == 'P'))
                return *it;
        return "(none)";
    }
    std::string Describe() const
    {
        std::string text = exited ? "status " + std::to_string(status) : "signal " + std::to_string(signal);
        text += "; last lines:";
        for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i)
            text += "\n  " + lines[i];
        return text;
    }
};

// Reads a trial's report from the descriptor until it closes, then waits for
// the trial's process.
TrialOutcome ReadTrial(int from, pid_t child)
{
    TrialOutcome outcome;
    std::string text;
    char chunk[4096];
    for (;;)
    {
        ssize_t const got = read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, size_t(got));
    }
    close(from);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.peakKilobytes = usage.ru_maxrss;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        outcome.lines.push_back(text.substr(at, end - at));
    return outcome;
}

// The sets of the sample, with Lumaro's members replaced, laid out as a
// trial folder in a bundle with a private home.
struct TrialScene
{
    LibraryBundle bundle;
    std::string folder;

    explicit TrialScene(std::map<std::string, std::string> const& lumaroMembers = {})
    {
        folder = bundle.Resources() + "/Trial";
        CreateFolderPath(folder);
        std::string const sample = BuiltSampleResources();
        RewriteSet(sample + "/Lumaro.dat", folder + "/Lumaro.dat", lumaroMembers);
        for (char const* set : {"Application.dat", "Channel.dat"})
            RewriteSet(sample + "/" + set, folder + "/" + set, {});
    }

    // Runs the trial in a forked child in the folder, as the trial program
    // runs it in the process below its own.
    TrialOutcome Run(void (*inChild)() = nullptr) const
    {
        TrialOutcome outcome;
        int ends[2];
        if (pipe(ends) != 0)
            return outcome;
        std::fflush(nullptr);
        pid_t const child = fork();
        if (child == 0)
        {
            close(ends[0]);
            if (chdir(folder.c_str()) != 0)
                _exit(5);
            if (inChild)
                inChild();
            RunUpdateTrial(ends[1]);
        }
        close(ends[1]);
        return ReadTrial(ends[0], child);
    }
};
} // namespace

TEST(UpdateTrialRun, TheSampleSetsAreTakenAfterEveryPageIsDrawn)
{
    TrialScene scene;
    TrialOutcome const outcome = scene.Run();
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.status, 0) << outcome.Describe();
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(outcome.lines.back(), "K ");
    // Every page of the layout, in its order, after every record.
    std::vector<std::string> pages;
    for (std::string const& line : outcome.lines)
        if (line.compare(0, 2, "P ") == 0)
            pages.push_back(line.substr(2));
    EXPECT_EQ(pages,
              (std::vector<std::string>{"QVReferralLayout\tCatalogue", "QVReferralLayout\tCatalogue",
                                        "QVReferralLayout\tEmberKeep", "QVReferralLayout\tSkywardOrchard",
                                        "QVReferralLayout\tLanternRun", "QVReferralLayout\tHarborHeist",
                                        "QVReferralLayout\tLastUpdateFailed", "QVReferralLayout\tAbout"}));
    EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(),
                        "R Orvane Lumaro Manager Information Files\tQVManagerData"),
              outcome.lines.end());
}

namespace
{
char const kLayout[] = "Resources/QVReferralLayout.guiform.txt";
char const kFooter[] = "Resources/QVCatalogueFooter.guiform.txt";
char const kManager[] = "Resources/QVManagerData.managerinfo.txt";

// The text with its first line (the class name) replaced.
std::string WithClass(std::string const& text, std::string const& className)
{
    return className + text.substr(text.find('\n') - (text.find("\r\n") == text.find('\n') - 1 ? 1 : 0));
}

// The text with the first old after the first after replaced.
std::string Replaced(std::string text, std::string const& after, std::string const& old,
                     std::string const& replacement)
{
    size_t const from = after.empty() ? 0 : text.find(after);
    size_t const at = from == std::string::npos ? std::string::npos : text.find(old, from);
    if (at == std::string::npos)
        throw std::runtime_error("not in the text: " + old);
    return text.replace(at, old.size(), replacement);
}

void ExpectRefused(TrialOutcome const& outcome, std::string const& lastStep, std::string const& reason)
{
    EXPECT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.status, 2) << outcome.Describe();
    EXPECT_EQ(outcome.LastStep(), lastStep) << outcome.Describe();
    EXPECT_NE(outcome.Last('F').find(reason), std::string::npos) << outcome.Describe();
    EXPECT_EQ(outcome.Last('K'), "(none)") << outcome.Describe();
}
} // namespace

TEST(UpdateTrialRun, ARecordOfAnotherClassThanItsListHoldsIsRefusedNamingIt)
{
    std::string const manager = SampleMember(kManager);
    ASSERT_EQ(manager.compare(0, 18, "CLumaroManagerData"), 0);
    struct
    {
        char const* member;
        std::string text;
        char const* lastStep;
    } const table[] = {
        {kFooter, WithClass(SampleMember(kFooter), "CFont"), "R GUI Forms\tQVCatalogueFooter"},
        {kLayout, WithClass(SampleMember(kLayout), "CFont"), "R GUI Forms\tQVReferralLayout"},
        {kManager, "CFormFrameControl\r\n{\r\n}\r\n",
         "R Orvane Lumaro Manager Information Files\tQVManagerData"},
        {kManager, "CFont\r\n{\r\n}\r\n", "R Orvane Lumaro Manager Information Files\tQVManagerData"},
        {kManager, "CForm\r\n{\r\n}\r\n", "R Orvane Lumaro Manager Information Files\tQVManagerData"},
        {kManager, "CAssetVersionInfo\r\n{\r\n}\r\n",
         "R Orvane Lumaro Manager Information Files\tQVManagerData"},
        {kManager, "CNameValuePairList\r\n{\r\n}\r\n",
         "R Orvane Lumaro Manager Information Files\tQVManagerData"},
        {kManager, "CFormStaticControl\r\n{\r\n}\r\n",
         "R Orvane Lumaro Manager Information Files\tQVManagerData"},
        {kManager, "CFormActionSwitchPage\r\n{\r\n}\r\n",
         "R Orvane Lumaro Manager Information Files\tQVManagerData"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(std::string(row.member) + " as " + row.text.substr(0, row.text.find('\r')));
        TrialScene scene({{row.member, row.text}});
        ExpectRefused(scene.Run(), row.lastStep, "does not load as a record of the list");
    }
}

TEST(UpdateTrialRun, ANameResolvedOnlyWhenAPageIsShownThatNoSetHoldsIsRefusedNamingThePage)
{
    std::string const layout = SampleMember(kLayout);
    struct
    {
        char const* what;
        std::string text;
        char const* lastStep;
    } const table[] = {
        // The session shows the layout's first page as it is entered.
        {"an animation of the first page",
         Replaced(layout, "", "Sequence File Name=CatalogueGlint", "Sequence File Name=NoSuchGlint"),
         "S enter"},
        {"the footer of the second page",
         Replaced(layout, "Control Name=EmberKeep\r", "Embedded Form File Name=QVCatalogueFooter",
                  "Embedded Form File Name=NoSuchFooter"),
         "P QVReferralLayout\tEmberKeep"},
        {"the footer of the fifth page",
         Replaced(layout, "Control Name=HarborHeist\r", "Embedded Form File Name=QVCatalogueFooter",
                  "Embedded Form File Name=NoSuchFooter"),
         "P QVReferralLayout\tHarborHeist"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        TrialScene scene({{kLayout, row.text}});
        ExpectRefused(scene.Run(), row.lastStep, "Fatal Not Found Error");
    }
}

namespace
{
// The layout with the Ember Keep tile's click action replaced.
std::string WithEmberKeepTileAction(std::string const& action)
{
    std::string const layout = SampleMember(kLayout);
    std::string const old =
        "Action=CFormActionSwitchPage\r\n\t\t\t\t\t{\r\n\t\t\t\t\t\tPage To Switch To=EmberKeep\r\n"
        "\t\t\t\t\t}\r\n";
    return Replaced(layout, "Control Name=EmberKeep Tile\r", old, action);
}
} // namespace

TEST(UpdateTrialRun, AnActionNamingAFormOrPageNoSetHoldsIsRefusedNamingFormControlAndAction)
{
    // Clicks the trial never makes: each would end the player's session or
    // show another page than the one named.
    struct
    {
        char const* what;
        std::string layout;
        std::string reason;
    } const table[] = {
        {"a form to load",
         WithEmberKeepTileAction("Action=CFormActionLoadNewForm\r\n{\r\nForm To Load=NoSuchForm\r\n}\r\n"),
         "the control \"EmberKeep Tile\" of the form \"QVReferralLayout\" has an action "
         "CFormActionLoadNewForm "
         "naming the form \"NoSuchForm\" to load, which no set holds"},
        {"a page to start on",
         WithEmberKeepTileAction("Action=CFormActionLoadNewForm\r\n{\r\nForm To Load=QVReferralLayout\r\n"
                                 "Start Page=NoSuchPage\r\n}\r\n"),
         "the control \"EmberKeep Tile\" of the form \"QVReferralLayout\" has an action "
         "CFormActionLoadNewForm "
         "naming the page \"NoSuchPage\" of the form \"QVReferralLayout\" to start on, which no set holds"},
        {"a page to show",
         WithEmberKeepTileAction(
             "Action=CFormActionSwitchPage\r\n{\r\nPage To Switch To=NoSuchPage\r\n}\r\n"),
         "the control \"EmberKeep Tile\" of the form \"QVReferralLayout\" has an action "
         "CFormActionSwitchPage "
         "naming the page \"NoSuchPage\" to show, which no set holds"},
        {"a form to load by an action that another runs later",
         WithEmberKeepTileAction(
             "Action=CMultipleActionsFormAction\r\n{\r\nAction=Array\r\n{\r\n"
             "Item Count=1\r\nAction=CFormActionSetActionToCallAfterNumberOfDraws\r\n{\r\n"
             "Draws to wait=2\r\nAction=CFormActionLoadNewForm\r\n{\r\n"
             "Form To Load=NoSuchForm\r\n}\r\n}\r\n}\r\n}\r\n"),
         "the control \"EmberKeep Tile\" of the form \"QVReferralLayout\" has an action "
         "CFormActionLoadNewForm "
         "naming the form \"NoSuchForm\" to load, which no set holds"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        TrialScene scene({{kLayout, row.layout}});
        ExpectRefused(scene.Run(), "R GUI Forms\tQVReferralLayout", row.reason);
    }
    // A button of the footer, a form shown only inside the layout's pages.
    std::string const footer = Replaced(SampleMember(kFooter), "Control Name=Return Button\r",
                                        "Action=CFormActionReturnToGame\r\n\t\t\t{\r\n",
                                        "Action=CFormActionSwitchPage\r\n{\r\nPage To Switch To=Nowhere\r\n");
    TrialScene scene({{kFooter, footer}});
    ExpectRefused(scene.Run(), "R GUI Forms\tQVCatalogueFooter",
                  "the control \"Return Button\" of the form \"QVCatalogueFooter\" has an action "
                  "CFormActionSwitchPage naming the page \"Nowhere\" to show, which no set holds");
}

TEST(UpdateTrialRun, ActionsNamingFormsAndPagesTheSetsHoldAreTaken)
{
    // A form of the list and one of its pages, the page of another form
    // shown from the footer, an empty page (the form's first) to start on.
    std::string const footer = Replaced(SampleMember(kFooter), "Control Name=Return Button\r",
                                        "Action=CFormActionReturnToGame\r\n\t\t\t{\r\n",
                                        "Action=CFormActionSwitchPage\r\n{\r\nPage To Switch To=About\r\n");
    struct
    {
        char const* what;
        std::map<std::string, std::string> members;
    } const table[] = {
        {"a form and its page",
         {{kLayout,
           WithEmberKeepTileAction("Action=CFormActionLoadNewForm\r\n{\r\nForm To Load=QVReferralLayout"
                                   "\r\nStart Page=About\r\n}\r\n")}}},
        {"a form alone",
         {{kLayout, WithEmberKeepTileAction("Action=CFormActionLoadNewForm\r\n{\r\n"
                                            "Form To Load=QVCatalogueFooter\r\n}\r\n")}}},
        {"a page of the form that embeds the footer", {{kFooter, footer}}},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        TrialScene scene(row.members);
        TrialOutcome const outcome = scene.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.Describe();
        EXPECT_EQ(outcome.Last('K'), "") << outcome.Describe();
    }
}

namespace
{
std::string Zeroed(std::string bytes, size_t at, size_t count)
{
    for (size_t i = at; i < at + count && i < bytes.size(); ++i)
        bytes[i] = 0;
    return bytes;
}

std::string Flipped(std::string bytes, size_t at)
{
    bytes[at] = char(bytes[at] ^ 0x55);
    return bytes;
}
} // namespace

TEST(UpdateTrialRun, APictureOrAnimationThatDoesNotDecodeWholeIsRefusedNamingIt)
{
    struct Kind
    {
        char const* member;
        char const* lastStep;
        size_t header; // bytes at the start that hold no picture data (a picture's hot spot)
    } const kinds[] = {
        {"Cache/Resources/Frames/CatalogueEmberKeepTile.Frame", "R Frames\tFrames/CatalogueEmberKeepTile", 8},
        {"Cache/Resources/Frames/Purchase_Background.Frame", "R Frames\tFrames/Purchase_Background", 8},
        {"Cache/Resources/Sequences/MousePointer.Sequence", "R Sequences\tSequences/MousePointer", 0},
        {"Cache/Resources/Sequences/CatalogueGlint.Sequence", "R Sequences\tSequences/CatalogueGlint", 0},
    };
    for (Kind const& kind : kinds)
    {
        std::string const whole = SampleMember(kind.member);
        ASSERT_GT(whole.size(), 300u) << kind.member;
        std::vector<std::pair<std::string, std::string>> damaged = {
            {"256 bytes zeroed in the middle", Zeroed(whole, whole.size() / 2 - 128, 256)},
            {"cut short by a quarter", whole.substr(0, whole.size() * 3 / 4)},
        };
        for (int k = 0; k < 4; ++k)
        {
            size_t const at = kind.header + (whole.size() - kind.header) * size_t(2 * k + 1) / 8;
            damaged.push_back({"a byte changed at " + std::to_string(at), Flipped(whole, at)});
        }
        for (auto const& row : damaged)
        {
            SCOPED_TRACE(std::string(kind.member) + ": " + row.first);
            TrialScene scene({{kind.member, row.second}});
            ExpectRefused(scene.Run(), kind.lastStep, "");
        }
    }
}

// A page's action that ends the process by a signal, as a fault in what the
// page builds or draws would. (Outside the anonymous namespace: a class with
// no properties never calls its own AddProperty.)
class CTestActionEndingBySignal : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CTestActionEndingBySignal)
public:
    CTestActionEndingBySignal() { InitProperties(); }
    ~CTestActionEndingBySignal() override { FreeProperties(); }
    bool Execute() override
    {
        std::raise(SIGABRT);
        return false;
    }
};

NIMBREL_IMPLEMENT_CLASS(CTestActionEndingBySignal, CFormAction, 1.0f)

void CTestActionEndingBySignal::AddProperties() {}

TEST(UpdateTrialRun, ASignalWhileAPageIsShownEndsTheTrialAfterTheLineNamingThePage)
{
    // The layout's fourth page runs the action as it opens.
    std::string layout = SampleMember(kLayout);
    std::string const page = "Control Name=LanternRun\r\n";
    ASSERT_NE(layout.find(page), std::string::npos);
    layout.insert(layout.find(page) + page.size(),
                  "\t\t\tEnter Action=CTestActionEndingBySignal\r\n\t\t\t{\r\n\t\t\t}\r\n");
    TrialScene scene({{kLayout, layout}});
    TrialOutcome const outcome = scene.Run();
    EXPECT_FALSE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.signal, SIGABRT) << outcome.Describe();
    EXPECT_EQ(outcome.LastStep(), "P QVReferralLayout\tLanternRun") << outcome.Describe();
    EXPECT_EQ(outcome.Last('K'), "(none)");
}

namespace
{
// A page's action that prints on standard output and error, as a page's
// complaint (no web browser started) does: a short line on each, or lines
// far beyond what a report takes.
class CTestActionPrinting : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CTestActionPrinting)
public:
    CTestActionPrinting() : m_Flood(false) { InitProperties(); }
    ~CTestActionPrinting() override { FreeProperties(); }
    bool Execute() override
    {
        if (!m_Flood)
        {
            std::printf("on standard output\n");
            std::fflush(stdout);
            std::fprintf(stderr, "on standard error\n");
            return true;
        }
        // 256 lines of 2000 bytes: each over the longest line, 500 KB in all.
        std::string const line(2000, 'x');
        for (int i = 0; i < 256; ++i)
            std::fprintf(stderr, "%s\n", line.c_str());
        return true;
    }
    bool m_Flood;
};
} // namespace

NIMBREL_IMPLEMENT_CLASS(CTestActionPrinting, CFormAction, 1.0f)

void CTestActionPrinting::AddProperties()
{
    AddProperty(new CBoolProperty("Flood", NIMBREL_OFFSET(CTestActionPrinting, m_Flood),
                                  NIMBREL_SIZE(CTestActionPrinting, m_Flood), nullptr, 1, false, nullptr));
}

TEST(UpdateTrialRun, WhatThePagesPrintGoesIntoTheReportBoundedBeforeTheVerdict)
{
    struct
    {
        char const* flood;
        size_t longestLine;                // of an "O" line's text
        size_t mostInAll;                  // bytes of "O" lines' texts, their line ends counted
        std::vector<std::string> expected; // "O" lines that must be there
    } const table[] = {
        {"0", 1024, 64 * 1024, {"O on standard output", "O on standard error"}},
        {"1", 1024, 64 * 1024 + 2 * 1024, {"O (the rest of the trial's output is left out)"}},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(std::string("flood ") + row.flood);
        std::string layout = SampleMember(kLayout);
        std::string const page = "Control Name=LanternRun\r\n";
        ASSERT_NE(layout.find(page), std::string::npos);
        layout.insert(layout.find(page) + page.size(),
                      std::string("\t\t\tEnter Action=CTestActionPrinting\r\n\t\t\t{"
                                  "\r\nFlood=") +
                          row.flood + "\r\n\t\t\t}\r\n");
        TrialScene scene({{kLayout, layout}});
        TrialOutcome const outcome = scene.Run();
        EXPECT_EQ(outcome.status, 0) << outcome.Describe();
        ASSERT_FALSE(outcome.lines.empty());
        EXPECT_EQ(outcome.lines.back(), "K ");
        size_t inAll = 0, longest = 0;
        for (std::string const& line : outcome.lines)
            if (line.compare(0, 2, "O ") == 0)
            {
                inAll += line.size() - 2 + 1;
                longest = std::max(longest, line.size() - 2);
            }
        EXPECT_LE(longest, row.longestLine);
        EXPECT_LE(inAll, row.mostInAll);
        EXPECT_GT(inAll, 0u);
        for (std::string const& expected : row.expected)
            EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(), expected), outcome.lines.end())
                << expected;
    }
}

namespace
{
char const kTrialFolderVariable[] = "NIMBREL_TRIAL_MEMORY_FOLDER";
int const kReportDescriptor = 3;

// The trial of the folder in a new start of this program (see the test
// below), its memory counted alone, without the sanitizer's quarantine of
// freed blocks (which would count the blocks a trial has released).
TrialOutcome RunTrialInNewProcess(std::string const& folder)
{
    TrialOutcome outcome;
    int ends[2];
    if (pipe(ends) != 0)
        return outcome;
    std::string const filter =
        "--gtest_filter=" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    char const* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string const options = std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0";
    std::fflush(nullptr);
    pid_t const child = fork();
    if (child == 0)
    {
        close(ends[0]);
        if (dup2(ends[1], kReportDescriptor) < 0)
            _exit(5);
        setenv(kTrialFolderVariable, folder.c_str(), 1);
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        int const quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        execl("/proc/self/exe", "test_api", filter.c_str(), static_cast<char*>(nullptr));
        _exit(6);
    }
    close(ends[1]);
    return ReadTrial(ends[0], child);
}
} // namespace

TEST(UpdateTrialRun, ItsMemoryStaysNearTheLargestPictureNotTheSumOfAll)
{
    // Started again by the test to run the trial alone.
    if (char const* folder = std::getenv(kTrialFolderVariable))
    {
        if (chdir(folder) != 0)
            _exit(5);
        RunUpdateTrial(kReportDescriptor);
    }
    unsigned const side = 1024;
    unsigned const many = 16;
    std::string const cache = OneColourPictureCache(side);
    // The settings of a sample picture kept as it is drawn, not run-length
    // encoded (a one-colour picture encoded would take next to nothing).
    std::string const settings = SampleMember("Resources/Frames/Inactive Window Texture.txt");
    ASSERT_NE(settings.find("Run Length Encode=0"), std::string::npos);
    auto pictures = [&](unsigned count)
    {
        std::map<std::string, std::string> members;
        for (unsigned k = 0; k < count; ++k)
        {
            std::string const name = "Big" + std::to_string(k);
            members["Cache/Resources/Frames/" + name + ".Frame"] = cache;
            members["Resources/Frames/" + name + ".txt"] = settings;
        }
        return members;
    };
    TrialScene one(pictures(1));
    TrialScene all(pictures(many));
    TrialOutcome const withOne = RunTrialInNewProcess(one.folder);
    TrialOutcome const withAll = RunTrialInNewProcess(all.folder);
    ASSERT_EQ(withOne.Last('K'), "") << withOne.Describe();
    ASSERT_EQ(withAll.Last('K'), "") << withAll.Describe();
    // A picture as the session keeps it: two bytes a pixel.
    long const pictureKilobytes = long(side) * side * 2 / 1024;
    printf("peak with one picture %ld KB, with %u: %ld KB; a picture %ld KB\n", withOne.peakKilobytes, many,
           withAll.peakKilobytes, pictureKilobytes);
    EXPECT_LT(withAll.peakKilobytes - withOne.peakKilobytes, long(many - 1) * pictureKilobytes / 2);
}
