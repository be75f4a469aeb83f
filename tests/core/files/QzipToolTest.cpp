#include "ZipTestSupport.h"

#include <gtest/gtest.h>

// The archive tool builds archives that standard tools accept, lists them
// and finds damage.
TEST(QzipTool, CreateListCheck)
{
    std::string tool = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (!TempDir::Exists(tool))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    dir.WriteFile("src/Frames/a.tga", "frame");
    dir.WriteFile("src/-old/b.txt", "old");
    dir.WriteFile("src/Forms/main.form", std::string(5000, 'f'));
    std::string archive = dir.Path("data.qzd");

    ChildResult create = RunProgram({tool, "create", archive, dir.Path("src"), "--qz"});
    EXPECT_EQ(create.exitCode, 0) << create.err;
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_EQ(PythonCheck(archive), "ok");
    std::string bytes = TempDir::ReadFile(archive);
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), "QZ\x05\x06");

    ChildResult list = RunProgram({tool, "list", archive});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("  -old/b.txt\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("      5000  "), std::string::npos) << list.out;

    ChildResult check = RunProgram({tool, "check", archive});
    EXPECT_EQ(check.exitCode, 0) << check.out;

    size_t at = bytes.find("frame");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'F';
    dir.WriteFile("data.qzd", bytes);
    check = RunProgram({tool, "check", archive});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("bad CRC: Frames/a.tga"), std::string::npos) << check.out;

    EXPECT_EQ(RunProgram({tool, "bogus"}).exitCode, 2);
}

// A folder that is missing or not a folder builds no archive: an empty or
// partial data set must not look like success.
TEST(QzipTool, CreateRefusesWhatIsNotAReadableFolder)
{
    std::string tool = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (!TempDir::Exists(tool))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    dir.WriteFile("src/a.txt", "a");
    struct Case
    {
        std::string source;
        char const* reason;
    } const cases[] = {
        {dir.Path("nowhere"), "cannot read the folder"},
        {dir.Path("src/a.txt"), "cannot read the folder"},
    };
    for (Case const& c : cases)
    {
        std::string archive = dir.Path("out.zip");
        ChildResult create = RunProgram({tool, "create", archive, c.source});
        EXPECT_EQ(create.exitCode, 1) << c.source;
        EXPECT_NE(create.err.find(c.reason), std::string::npos) << create.err;
        EXPECT_FALSE(TempDir::Exists(archive)) << c.source;
    }
}
