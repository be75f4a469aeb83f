// The working folder as a host written in C sees it: the library finds its
// own folder however it was loaded and wherever the host goes afterwards.
#include "LibraryHost.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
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
