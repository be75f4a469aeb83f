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

// The end record counts at most 65,535 members: a larger archive (ZIP64, as
// Python writes it) is refused with its reason, never read cut short.
TEST(QzipTool, ArchivesOfMoreThan65535MembersAreRefused)
{
    std::string tool = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (!TempDir::Exists(tool))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    struct Case
    {
        int members;
        int status;
        char const* says;
    } const cases[] = {
        {65535, 0, "65535 members, ok"},
        {70000, 1, "more than 65,535 members"},
    };
    TempDir dir;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.members);
        std::string archive = dir.Path("many.zip");
        ChildResult made = RunProgram({"python3", "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for i in range(int(sys.argv[2])):\n"
                                       "        z.writestr('m%d' % i, '')\n",
                                       archive, std::to_string(c.members)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ChildResult check = RunProgram({tool, "check", archive});
        EXPECT_EQ(check.exitCode, c.status) << check.out << check.err;
        EXPECT_NE((check.out + check.err).find(c.says), std::string::npos) << check.out << check.err;
        ChildResult list = RunProgram({tool, "list", archive});
        EXPECT_EQ(list.exitCode, c.status);
        CZipArchive zip;
        EXPECT_EQ(zip.OpenArchive(archive.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED), c.status == 0);
        EXPECT_EQ(zip.GetRefusal().empty(), c.status == 0);
    }
}
