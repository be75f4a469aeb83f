// The working folder as a host written in C sees it: the library finds its
// own folder however it was loaded and wherever the host goes afterwards,
// and never leaves the host in a folder it cannot come back to.
#include "LibraryHost.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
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
    uid_t const nobody = 65534;
    std::string host = ScriptedHost();
    if (root)
    {
        // The build's library is its owner's alone, and the build folder may
        // be closed to others: the home gets copies of the library and host.
        ASSERT_EQ(unlink(bundle.LibraryPath().c_str()), 0);
        std::filesystem::copy_file(TestingLibraryPath(), bundle.LibraryPath());
        ASSERT_EQ(chmod(bundle.LibraryPath().c_str(), 0755), 0);
        host = bundle.Home().Path("api_scripted_host");
        std::filesystem::copy_file(ScriptedHost(), host);
        ASSERT_EQ(chmod(host.c_str(), 0755), 0);
        ASSERT_EQ(RunProgram({"chown", "-R", std::to_string(nobody) + ":" + std::to_string(nobody),
                              bundle.Home().Path()})
                      .exitCode,
                  0);
    }
    auto runHost = [&](std::vector<std::string> const& steps)
    {
        std::vector<std::string> argv = HostSteps(steps);
        argv[0] = host;
        ChildResult r = RunInChild(
            [&]
            {
                if (root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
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
         {"cd:" + bundle.Resources(), "init", "cd:" + folder, "deny", "value:GameTitle", "error", "enter", "complete",
          "draw", "shutdown", "cwd"},
         Lines({"init 0", "value (default)", refused, "enter", "complete 1", "draw", "shutdown", "cwd " + folder})},
        // A frame enters the library's folder only for file work: one that
        // touches no file draws from there too (it was refused before).
        {"frames after entering elsewhere",
         {"cd:" + bundle.Resources(), "init", "enter", "frame", "cd:" + folder, "deny", "frame", "frame",
          "complete", "cwd"},
         Lines({"init 0", "enter", "frame drawn", "frame drawn", "frame drawn", "complete 0", "cwd " + folder})},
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
}
