// The zip writer's limits: the end record counts at most 65,535 members and
// every offset and size has 32 bits, so the writer refuses the 65,536th
// member and any member that would end past 4 GiB, and what it wrote up to
// the limit is an archive other tools read whole. A member copied in pieces
// is written as the same member given whole, and only with its own CRC-32.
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
    ChildResult r = RunProgram({PythonProgram(), "-c",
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

TEST(ZipWriterLimits, AMemberCopiedInPiecesIsWrittenAsOneGivenWhole)
{
    // Larger than a piece, and not a multiple of one.
    std::string bytes;
    for (unsigned i = 0; i < 200000; ++i)
        bytes.push_back(char(i * 7 + i / 251));
    TempDir dir;
    std::string const source = dir.WriteFile("source.bin", bytes);

    struct
    {
        char const* what;
        uint32_t length; // the member's length as given
        bool added;
    } const table[] = {
        {"the source's bytes", uint32_t(bytes.size()), true},
        {"more bytes than the source holds", uint32_t(bytes.size() + 1), false},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string const written = dir.Path(std::string(row.what) + ".zip");
        CFile file;
        ASSERT_TRUE(file.Open(source.c_str(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED));
        CZipWriter pieces;
        ASSERT_TRUE(pieces.Begin(written.c_str(), FILEMODE_NAME_UNCHANGED));
        ASSERT_TRUE(pieces.AddMember("first.txt", "one", 3, 0x5021, 0x1234));
        bool sourceFailed = false;
        EXPECT_EQ(pieces.AddMember("Sounds/Theme.ogg", file, row.length, 0x5021, 0x1234, &sourceFailed), row.added);
        EXPECT_EQ(sourceFailed, !row.added);
        if (!row.added)
        {
            // Its header already stands: the archive cannot be finished.
            EXPECT_FALSE(pieces.Finish());
            EXPECT_FALSE(TempDir::Exists(written));
            continue;
        }
        ASSERT_TRUE(pieces.Finish());
        CZipWriter whole;
        ASSERT_TRUE(whole.Begin(dir.Path("whole.zip").c_str(), FILEMODE_NAME_UNCHANGED));
        ASSERT_TRUE(whole.AddMember("first.txt", "one", 3, 0x5021, 0x1234));
        ASSERT_TRUE(
            whole.AddMember("Sounds/Theme.ogg", bytes.data(), uint32_t(bytes.size()), 0x5021, 0x1234));
        ASSERT_TRUE(whole.Finish());
        EXPECT_EQ(PythonCount(written), "2 None\n");
        EXPECT_TRUE(TempDir::ReadFile(written) == TempDir::ReadFile(dir.Path("whole.zip")))
            << "the same archive, byte for byte";
    }
}
