// The library as a host written in C from its header alone sees it: the
// library finds its own folder however it was loaded and wherever the host
// goes afterwards, and never leaves the host in a folder it cannot come back
// to; an initialisation without the library's data set fails and says why;
// a refused session is complete at once; misuse is told in the last error
// as on standard error.
#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string ScriptedHost()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tests/api_scripted_host";
}

std::string Lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\n";
    return text;
}

// The host program with its steps, as argv.
std::vector<std::string> HostSteps(std::vector<std::string> const& steps)
{
    std::vector<std::string> argv = {ScriptedHost()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return argv;
}
} // namespace

// A host that loads the library by a name relative to its working folder and
// then changes folder before initialising: the library's folder is where the
// loader found it, not where the name would lead from the new folder (an
// empty folder failed the initialisation; a folder with any file of the
// library's name made the session read from there and end the host).
TEST(HostWorkingFolder, ALibraryLoadedByARelativeNameKeepsItsOwnFolder)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    struct Case
    {
        char const* label;
        char const* decoy; // a file of the library's name in the host's new folder, or null
    } const cases[] = {
        {"an empty folder", nullptr},
        {"a folder with a file of the library's name", "not a library"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir elsewhere;
        if (c.decoy)
            elsewhere.WriteFile("NimbrelSolution.so", c.decoy);
        ChildResult r = RunProgram(HostSteps({"cd:" + bundle.Resources(), "load:./NimbrelSolution.so",
                                              "cd:" + elsewhere.Path(), "init", "value:GameTitle", "enter",
                                              "draw", "complete", "shutdown", "cwd"}));
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, Lines({"init 0", "value Crystal Reef", "enter", "draw", "complete 0", "shutdown",
                                "cwd " + elsewhere.Path()}))
            << r.err;
    }
}

// A host whose user may not search its working folder: the library cannot
// hold that folder, and a call that left it could never come back (the
// host's later relative writes would land in the bundle). Such calls are
// refused with the reason as the last error, and the host stays where it is;
// the same calls from a folder the host may search work as before. A frame
// leaves the host's folder only when it touches a file, so a frame that
// touches none is drawn there.
TEST(HostWorkingFolder, CallsFromAFolderTheHostCannotSearchAreRefusedWithoutLeavingIt)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    std::string const folder = bundle.Home().Path("work");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Root searches every folder: as root the host runs as an unprivileged
    // user that owns the home (bundle, settings and the host's folder).
    bool const root = geteuid() == 0;
    std::string host = ScriptedHost();
    if (root)
    {
        // The build folder may be closed to others: the home gets a copy of
        // the host.
        host = bundle.Home().Path("api_scripted_host");
        CopyForEveryAccount(ScriptedHost(), host);
        bundle.GiveTo(kNobody);
    }
    auto runHost = [&](std::vector<std::string> const& steps)
    {
        std::vector<std::string> argv = HostSteps(steps);
        argv[0] = host;
        ChildResult r = RunInChild(
            [&]
            {
                if (root && !BecomeAccount(kNobody, bundle.Home().Path()))
                    _exit(4);
                std::vector<char*> args;
                for (std::string const& a : argv)
                    args.push_back(const_cast<char*>(a.c_str()));
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(5);
            });
        chmod(folder.c_str(), 0700);
        return r;
    };
    std::string const refused =
        "error The call was refused: the library cannot hold the host's working folder (one the host may not "
        "search), and could not come back to it.";
    std::string const noError = "Extended error information is not available for the last error.";
    struct Case
    {
        char const* label;
        std::vector<std::string> steps;
        std::string out;
    } const cases[] = {
        {"initialise",
         {"cd:" + folder, "deny", "init", "error", "cwd"},
         Lines({"init 5", refused, "cwd " + folder})},
        {"read a value and enter a session after initialising elsewhere",
         {"cd:" + bundle.Resources(), "init", "cd:" + folder, "deny", "value:GameTitle", "error", "enter",
          "complete", "draw", "shutdown", "cwd"},
         Lines({"init 0", "value (default)", refused, "enter", "complete 1", "draw", "shutdown",
                "cwd " + folder})},
        // A frame enters the library's folder only for file work: one that
        // touches no file draws from there too (it was refused before).
        {"frames after entering elsewhere",
         {"cd:" + bundle.Resources(), "init", "enter", "frame", "cd:" + folder, "deny", "frame", "frame",
          "complete", "cwd"},
         Lines({"init 0", "enter", "frame drawn", "frame drawn", "frame drawn", "complete 0",
                "cwd " + folder})},
        // A page that needs a font not loaded yet: the font is read from the
        // data set without entering the library's folder.
        {"About opened from there",
         {"cd:" + bundle.Resources(), "init", "enter:1", "frame", "cd:" + folder, "deny", "click:480,510",
          "error", "complete", "cwd"},
         Lines(
             {"init 0", "enter", "frame drawn", "click", "error " + noError, "complete 0", "cwd " + folder})},
        // An entry refused there ends the session that runs.
        {"a session entered again from there",
         {"cd:" + bundle.Resources(), "init", "enter:1", "frame", "cd:" + folder, "deny", "enter:1", "error",
          "complete", "frame", "cwd"},
         Lines({"init 0", "enter", "frame drawn", "enter", refused, "complete 1", "frame untouched",
                "cwd " + folder})},
        // An initialisation refused there leaves the library uninitialised
        // and ends the session that runs, as every refused one does.
        {"initialise again from there",
         {"cd:" + bundle.Resources(), "init", "enter:1", "frame", "cd:" + folder, "deny", "init", "error",
          "complete", "frame", "cd:" + bundle.Resources(), "value:GameTitle", "cwd"},
         Lines({"init 0", "enter", "frame drawn", "init 5", refused, "complete 1", "frame untouched",
                "value (default)", "cwd " + bundle.Resources()})},
        {"the same calls from a folder the host may search",
         {"cd:" + folder, "init", "value:GameTitle", "enter", "draw", "complete", "shutdown", "cwd"},
         Lines({"init 0", "value Crystal Reef", "enter", "draw", "complete 0", "shutdown", "cwd " + folder})},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<std::string> steps = {"load:" + bundle.LibraryPath()};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        ChildResult r = runHost(steps);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
    }

    // About opened from there looks as it does from a folder the host may
    // search: its text is drawn in its font. Every frame advances by the
    // same time, so that the two hosts draw the same pictures.
    ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.1");
    auto openAbout = [&](bool deny)
    {
        std::vector<std::string> steps = {"load:" + bundle.LibraryPath(),
                                          "cd:" + bundle.Resources(),
                                          "init",
                                          "enter:1",
                                          "picture",
                                          "cd:" + folder};
        if (deny)
            steps.push_back("deny");
        steps.insert(steps.end(), {"click:480,510", "picture"});
        return runHost(steps);
    };
    ChildResult const searchable = openAbout(false);
    ChildResult const unsearchable = openAbout(true);
    EXPECT_EQ(searchable.exitCode, 0) << searchable.Describe() << "\n" << searchable.out << searchable.err;
    EXPECT_EQ(unsearchable.exitCode, 0) << unsearchable.Describe() << "\n"
                                        << unsearchable.out << unsearchable.err;
    EXPECT_EQ(unsearchable.out, searchable.out);
    std::vector<std::string> pictures;
    std::istringstream lines(searchable.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("picture ", 0) == 0)
            pictures.push_back(line);
    ASSERT_EQ(pictures.size(), 2u) << searchable.out;
    EXPECT_NE(pictures[0], pictures[1]) << "the click opened About";
}

namespace
{
std::string const kNoLibraryDataSet = "error " QV_LAST_ERROR_NO_LIBRARY_DATA_SET;

// The lines of a host that runs the steps after loading the library.
ChildResult RunHost(std::string const& library, std::vector<std::string> const& steps)
{
    std::vector<std::string> all = {"load:" + library};
    all.insert(all.end(), steps.begin(), steps.end());
    return RunProgram(HostSteps(all));
}
} // namespace

// An initialisation without the library's data set fails with the reason,
// and a session entered after it is complete at once (the host ended in the
// entry before). The same for a library reached through a link in a folder
// without the data sets: the library's folder is the one it was loaded from.
TEST(HostInitialization, WithoutTheLibrarysDataSetItFailsAndSaysWhy)
{
    std::vector<std::string> const steps = {"init", "error", "enter:1", "complete", "frame", "cwd"};
    auto expected = [](std::string const& folder) {
        return Lines(
            {"init 5", kNoLibraryDataSet, "enter", "complete 1", "frame untouched", "cwd " + folder});
    };
    struct Case
    {
        char const* label;
        std::function<void(LibraryBundle&)> arrange;
    } const cases[] = {
        {"no data set at all", [](LibraryBundle&) {}},
        {"the application's and the channel's data sets only",
         [](LibraryBundle& b)
         {
             b.AddDataSet("Application.dat",
                          {{"Resources/Application.nameval.txt", NameValueListFile({{"A", "1"}})}});
             b.AddDataSet("Channel.dat",
                          {{"Resources/Channel.nameval.txt", NameValueListFile({{"C", "2"}})}});
         }},
        {"a data set that is no archive", [](LibraryBundle& b)
         { b.Home().WriteFile("Game.app/Contents/Resources/Lumaro.dat", "not an archive"); }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        LibraryBundle bundle;
        c.arrange(bundle);
        ChildResult r = RunHost(bundle.LibraryPath(), steps);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        char folder[4096];
        ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
        EXPECT_EQ(r.out, expected(folder)) << r.err;
    }
    {
        SCOPED_TRACE("a link in another folder to a bundle's library");
        LibraryBundle bundle;
        bundle.AddBuiltSampleDataSets();
        TempDir elsewhere;
        std::string const link = elsewhere.Path("NimbrelSolution.so");
        ASSERT_EQ(symlink(bundle.LibraryPath().c_str(), link.c_str()), 0);
        std::vector<std::string> fromThere = {"cd:" + elsewhere.Path()};
        fromThere.insert(fromThere.end(), steps.begin(), steps.end());
        ChildResult r = RunHost(link, fromThere);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, expected(elsewhere.Path())) << r.err;
    }
}

// A host draws until the session is complete: a refused entry starts no
// session, and a session that ran ends (it was of another size, or of none
// the host asked for), so that the loop ends at once and the last error says
// why. A later entry that is not refused starts a session again.
TEST(HostSession, ARefusedEntryIsCompleteAtOnce)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    std::string const tooLarge = "error QV_EnterMenuSession: The menu area is too large (at most 32767 "
                                 "pixels a side and 33554432 in all).";
    struct Case
    {
        char const* label;
        std::vector<std::string> steps;
        std::string out;
    } const cases[] = {
        {"entered before the initialisation",
         {"enter:1", "error", "complete", "frame", "error"},
         Lines({"enter", "error QV_EnterMenuSession: Must call QV_Initialize before calling this function.",
                "complete 1", "frame untouched",
                "error QV_DrawNextFrameIntoBuffer: Must call QV_Initialize before calling this function."})},
        {"entered after a shut-down",
         {"init", "enter:1", "frame", "complete", "shutdown", "enter:1", "complete", "frame"},
         Lines({"init 0", "enter", "frame drawn", "complete 0", "shutdown", "enter", "complete 1",
                "frame untouched"})},
        {"too large while a session runs, then entered again",
         {"init", "enter:1", "frame", "enter:1:40000x300", "error", "complete", "frame", "enter:1", "frame",
          "complete"},
         Lines({"init 0", "enter", "frame drawn", "enter", tooLarge, "complete 1", "frame untouched", "enter",
                "frame drawn", "complete 0"})},
        {"an unknown menu type while a session runs",
         {"init", "enter:1", "frame", "enter:3", "error", "complete"},
         Lines({"init 0", "enter", "frame drawn", "enter",
                "error QV_EnterMenuSession: Invalid 'MenuType' parameter.", "complete 1"})},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        ChildResult r = RunHost(bundle.LibraryPath(), c.steps);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
    }
}

// Misuse is told on standard error and, in the same words, by the last
// error; asking for the last error keeps it.
TEST(HostMisuse, TheLastErrorTellsWhatStandardErrorTells)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    struct Case
    {
        char const* misuse;
        char const* text;
    } const cases[] = {
        {"mode", "QV_DrawNextFrameIntoBuffer: Invalid 'BufferMode' parameter."},
        {"type", "QV_DrawNextFrameIntoBuffer: Invalid 'DrawType' parameter."},
        {"buffer", "QV_DrawNextFrameIntoBuffer: Invalid 'pDestinationBuffer' parameter."},
        {"name", "QV_GetValueAsString: Invalid 'Name' parameter."},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.misuse);
        std::string const misuse = std::string("misuse:") + c.misuse;
        ChildResult r = RunHost(bundle.LibraryPath(), {"init", "enter:1", "frame", misuse, "error", "error"});
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, Lines({"init 0", "enter", "frame drawn", std::string("misuse ") + c.misuse,
                                std::string("error ") + c.text, std::string("error ") + c.text}))
            << r.err;
        EXPECT_NE(r.err.find(std::string("Error In OrvaneLumaro API Usage: ") + c.text + "\n"),
                  std::string::npos)
            << r.err;
    }
    // Before the initialisation, the same for a call that needs it; a value
    // is the default given, which is no misuse.
    ChildResult r = RunHost(bundle.LibraryPath(), {"value:GameTitle", "error", "frame", "error"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
    EXPECT_EQ(
        r.out,
        Lines({"value (default)", "error Extended error information is not available for the last error.",
               "frame untouched",
               "error QV_DrawNextFrameIntoBuffer: Must call QV_Initialize before calling this function."}))
        << r.err;
}

// The pixels as the header describes them, seen by a host that reads the
// buffer with nothing but the header: every mode writes the same picture in
// its layout and byte order, and a full draw clears a row's padding and
// writes nothing after the last row.
TEST(HostBuffer, ModesAndPaddingAreAsTheHeaderSays)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    // Frames of time 0: the picture stands still from one mode to the next.
    ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0");
    ChildResult r =
        RunHost(bundle.LibraryPath(), {"init", "enter:1", "frame", "formats", "padding", "complete"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, Lines({"init 0", "enter", "frame drawn", "formats agree", "padding cleared guard intact",
                            "complete 0"}))
        << r.err;
}
