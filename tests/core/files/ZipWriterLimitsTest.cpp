// The zip writer's limits: the end record counts at most 65,535 members and
// every offset and size has 32 bits, so the writer refuses the 65,536th
// member and any member that would end past 4 GiB, and what it wrote up to
// the limit is an archive other tools read whole.
#include "core/files/CZipWriter.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// Python's count of members and its verdict on their CRCs.
std::string PythonCount(std::string const& archive)
{
    ChildResult r = RunProgram({"python3", "-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "print(len(z.namelist()), z.testzip())\n",
                                archive});
    return r.exitCode == 0 ? r.out : r.err;
}
} // namespace

TEST(ZipWriterLimits, The65536thMemberIsRefused)
{
    TempDir dir;
    CZipWriter writer;
    ASSERT_TRUE(writer.Begin(dir.Path("many.zip").c_str(), FILEMODE_NAME_UNCHANGED));
    char name[32];
    for (unsigned i = 0; i < 65535; ++i)
    {
        std::snprintf(name, sizeof name, "m%u", i);
        ASSERT_TRUE(writer.AddMember(name, "", 0)) << i;
    }
    EXPECT_FALSE(writer.AddMember("one too many", "x", 1));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(PythonCount(dir.Path("many.zip")), "65535 None\n");
}

TEST(ZipWriterLimits, AMemberEndingPast4GiBIsRefusedBeforeItsBytesAreRead)
{
    // Only one byte lies behind the pointer: a writer that read the claimed
    // length would be caught by the address sanitizer.
    TempDir dir;
    CZipWriter writer;
    ASSERT_TRUE(writer.Begin(dir.Path("big.zip").c_str(), FILEMODE_NAME_UNCHANGED));
    static char const one = 'x';
    EXPECT_FALSE(writer.AddMember("huge", &one, 0xFFFFFFFFu - 30 - 4 + 1))
        << "header, name and data pass 4 GiB";
    EXPECT_FALSE(writer.AddMember("huge", &one, 0xFFFFFFF0u));
    EXPECT_TRUE(writer.AddMember("small", &one, 1)) << "a refused member leaves the writer usable";
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(PythonCount(dir.Path("big.zip")), "1 None\n");
}
