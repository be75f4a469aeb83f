// The tools that build a file under a name the user gives (qvimage build -o,
// qvseq, qzip create) write it where the name leads, as a user runs them.
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputNames.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string Build(std::string const& relative)
{
    return std::string(NIMBREL_BINARY_DIR) + "/" + relative;
}

// Checks one tool: argv(name) is its command line writing to name; what it
// writes to a new name is the reference for every other name.
void ExpectToolOutputWhereItsNameLeads(
    std::function<std::vector<std::string>(std::string const&)> const& argv,
    std::function<std::string(std::string const&)> const& printed, bool seeks)
{
    TempDir reference;
    std::string const made = reference.Path("made");
    ChildResult const r = RunProgram(argv(made));
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    std::string const expected = TempDir::ReadFile(made);
    ASSERT_FALSE(expected.empty());
    ExpectAnOutputWrittenAsItsNameMeans(
        [&](std::string const& name, std::string const& outputFile)
        {
            return outputFile.empty() ? RunProgram(argv(name), "", 20)
                                      : RunProgramWithOutputIn(argv(name), outputFile, 20);
        },
        expected, printed, seeks);
}
} // namespace

TEST(UserNamedOutput, QvseqWritesItsCacheWhereTheNameLeads)
{
    std::string const tool = Build("tools/qvseq/qvseq");
    std::string const source = Build("sample/pointers/source/-MouseText");
    if (access(tool.c_str(), X_OK) != 0 || access(source.c_str(), R_OK) != 0)
        GTEST_SKIP() << "qvseq or its sample source is not built";
    ExpectToolOutputWhereItsNameLeads(
        [&](std::string const& name) {
            return std::vector<std::string>{tool, source, name};
        },
        [](std::string const& name) { return name + ": 1 frame\n"; }, false);
}

TEST(UserNamedOutput, QvimageBuildWritesItsImageWhereTheNameLeads)
{
    std::string const tool = Build("tools/qvimage/qvimage");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvimage is not built";
    TempDir dir;
    // A 2 x 2 32-bit TGA, rows top first, and its build settings.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, char(0x28)};
    for (int i = 0; i < 4; ++i)
        tga += {char(10 + i), char(60 + i), char(110 + i), char(255)};
    std::string const source = dir.WriteFile("Art/Tile.tga", tga);
    dir.WriteFile("Art/Tile.txt", "CStandAloneFrame\r\n{\r\n\tCrop Color 0=1\r\n\tChange Bit Depth=0\r\n"
                                  "\tBlended With Black=0\r\n\tLoss Less 2=1\r\n}\r\n");
    ExpectToolOutputWhereItsNameLeads(
        [&](std::string const& name) {
            return std::vector<std::string>{tool, "build", source, "-o", name};
        },
        [](std::string const&) { return std::string(); }, false);
}

TEST(UserNamedOutput, QzipCreateWritesItsArchiveWhereTheNameLeads)
{
    std::string const tool = Build("tools/qzip");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qzip is not built";
    TempDir dir;
    dir.WriteFile("src/a.txt", "first member\n");
    dir.WriteFile("src/b/c.txt", "second member\n");
    // The archive's bytes hold no time of their own making, or the
    // reference would differ from the later runs.
    ExpectToolOutputWhereItsNameLeads(
        [&](std::string const& name) {
            return std::vector<std::string>{tool, "create", name, dir.Path("src")};
        },
        [](std::string const& name) { return "2 members written to " + name + "\n"; }, true);
}
