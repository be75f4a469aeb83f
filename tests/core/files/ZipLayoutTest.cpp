// Archives as other zip writers lay them out: member names with "." parts,
// backslashes and legacy code-page bytes, names that differ only in letter
// case, and the layouts of streamed, commented, padded, zip64, encrypted,
// self-extracting and very large archives. Every archive here is written by
// Python's zipfile or the zip command; what must read is what unzip and
// Python read, and what is refused is refused with its reason.
#include "ZipTestSupport.h"

#include "core/files/CRC32.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string MemberText(CFileBuf* source)
{
    if (!source)
        return "<missing>";
    CFile file;
    file.Open(source, FILEMODE_READ);
    std::string data(file.GetLength(), 0);
    data.resize(file.Read(&data[0], (unsigned)data.size()));
    return data;
}

std::string ReadByName(CZipArchive& archive, std::string const& name)
{
    return MemberText(archive.OpenAFileWithinArchive(name.c_str(), FILEMODE_READ));
}

// Every occurrence of from in the file becomes to (of the same length).
void Patch(std::string const& path, std::string const& from, std::string const& to)
{
    std::string bytes = TempDir::ReadFile(path);
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool Open(CZipArchive& archive, std::string const& path)
{
    return archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED);
}
} // namespace

// ---------------------------------------------------------------------------
// Member names
// ---------------------------------------------------------------------------

// Only a name that can leave its folder is refused: "." and empty parts are
// dropped, and a backslash inside a name is an ordinary byte (a trail byte
// of a Shift-JIS character, for one).
TEST_F(TreeTest, MemberNamesAreRefusedOnlyWhenTheyCanLeaveTheirFolder)
{
    struct Case
    {
        std::string stored;
        char const* servedAs; // null: skipped
    } const cases[] = {
        {"./a.txt", "a.txt"},
        {"./sub/./b.txt", "sub/b.txt"},
        {"sub//c.txt", "sub/c.txt"},
        {"back\\slash.txt", "back\\slash.txt"},
        {"ctl\x01.txt", "ctl\x01.txt"},
        {"..name.txt", "..name.txt"},
        {"ab:c.txt", "ab:c.txt"},
        {"../evil.txt", nullptr},
        {"/abs.txt", nullptr},
        {"\\abs.txt", nullptr},
        {"C:drive.txt", nullptr},
        {"c:\\drive.txt", nullptr},
        {"a/../../b.txt", nullptr},
        {"a\\..\\..\\b.txt", nullptr},
        {"..\\up.txt", nullptr},
        {"x/..", nullptr},
        {std::string(1024, 'n'), nullptr},
    };
    TempDir dir;
    std::string path = dir.Path("names.zip");
    Members members;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        members.push_back({cases[i].stored, "member " + std::to_string(i)});
    ASSERT_EQ(PythonArchive(path, members).exitCode, 0);
    CZipArchive archive;
    ASSERT_TRUE(Open(archive, path));
    unsigned served = 0, skipped = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        Case const& c = cases[i];
        if (!c.servedAs)
        {
            ++skipped;
            continue;
        }
        ++served;
        EXPECT_EQ(ReadByName(archive, c.servedAs), "member " + std::to_string(i)) << c.stored;
    }
    EXPECT_EQ(archive.GetEntryCount(), served);
    EXPECT_EQ(archive.GetSkippedMemberCount(), skipped);
    EXPECT_EQ(ReadByName(archive, "./a.txt"), "<missing>"); // the name is served without its "." part
}

// A stored archive of Shift-JIS names (no UTF-8 flag): the trail byte of 表
// is 0x5C. unzip and Python read every member; so must the archive.
TEST_F(TreeTest, LegacyCodePageNamesWithABackslashTrailByteAreRead)
{
    TempDir dir;
    std::string path = dir.Path("sjis.zip");
    ASSERT_EQ(PythonArchive(path, {{"@@.txt", "table"}, {"Frames/@@/b.txt", "inner"}}).exitCode, 0);
    Patch(path, "@@", "\x95\x5c");
    ASSERT_EQ(PythonCheck(path), "ok");
    ASSERT_TRUE(UnzipAccepts(path));
    CZipArchive archive;
    ASSERT_TRUE(Open(archive, path));
    EXPECT_EQ(archive.GetSkippedMemberCount(), 0u);
    EXPECT_EQ(ReadByName(archive, "\x95\x5c.txt"), "table");
    EXPECT_EQ(ReadByName(archive, "Frames/\x95\x5c/b.txt"), "inner");
}

// The system's own writers still write only names that read back unchanged.
TEST(ZipNames, WritersWriteOnlyPlainNames)
{
    struct Case
    {
        char const* name;
        bool written;
    } const cases[] = {{"a/b.txt", true},   {".hidden", true},  {"./a", false},      {"a/./b", false},
                       {"a//b", false},     {"..", false},      {"back\\slash", false}, {"", false},
                       {"ctl\x01", false}, {"C:x", false}};
    for (Case const& c : cases)
        EXPECT_EQ(IsSafeZipMemberName(c.name, strlen(c.name)), c.written) << c.name;
}

// ---------------------------------------------------------------------------
// Names that differ only in letter case
// ---------------------------------------------------------------------------

// Lookups serve the first of two members whose names differ only in letter
// case, by name and through the ordered index alike; each member can still be
// read by its own record, and the archive says which member shadows which.
TEST_F(TreeTest, NamesInOtherLetterCaseServeTheFirstAndEachReadsByItsRecord)
{
    TempDir dir;
    std::string path = dir.Path("case.zip");
    ASSERT_EQ(PythonArchive(path, {{"Frames/Logo.txt", "upper"},
                                   {"Frames/other.txt", "other"},
                                   {"Frames/logo.txt", "lower"},
                                   {"Frames/LOGO.TXT", "shout"}})
                  .exitCode,
              0);
    ASSERT_EQ(PythonCheck(path), "ok");
    CZipArchive archive;
    ASSERT_TRUE(Open(archive, path));
    ASSERT_EQ(archive.GetEntryCount(), 4u);
    for (char const* asked : {"Frames/Logo.txt", "frames/logo.txt", "FRAMES/LOGO.TXT"})
    {
        EXPECT_EQ(ReadByName(archive, asked), "upper") << asked;
        unsigned position = 0;
        CFileEntry* found = archive.GetCorrectFileEntry(asked, &position);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, "Frames/Logo.txt") << asked;
    }
    char const* const expected[] = {"upper", "other", "lower", "shout"};
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_EQ(MemberText(archive.OpenEntryWithinArchive(i, FILEMODE_READ)), expected[i]) << i;
        unsigned const served = archive.GetServedEntry(i);
        EXPECT_EQ(served, i == 0 || i == 1 ? i : 0u) << i;
    }
    EXPECT_EQ(archive.OpenEntryWithinArchive(4, FILEMODE_READ), nullptr);
    EXPECT_EQ(archive.GetOpenMemberCount(), 0u);
}

// ---------------------------------------------------------------------------
// Archive layouts
// ---------------------------------------------------------------------------

namespace
{
char const kStreamed[] = "import io, sys, zipfile\n"
                         "class Pipe(io.RawIOBase):\n"
                         "    def __init__(self): self.data = bytearray()\n"
                         "    def writable(self): return True\n"
                         "    def write(self, b): self.data += b; return len(b)\n"
                         "pipe = Pipe()\n"
                         "with zipfile.ZipFile(pipe, 'w') as z:\n"
                         "    z.comment = sys.argv[2].encode()\n"
                         "    z.writestr('a.txt', 'alpha')\n"
                         "    z.writestr('sub/b.txt', 'beta')\n"
                         "open(sys.argv[1], 'wb').write(bytes(pipe.data) + b'\\0' * int(sys.argv[3]))\n";

// Python writing to a pipe: members with data descriptors, then an optional
// comment and bytes of padding after the end record.
ChildResult Streamed(std::string const& path, std::string const& comment, int padding)
{
    return RunProgram({PythonProgram(), "-c", kStreamed, path, comment, std::to_string(padding)});
}

// The zip command over a.txt and sub/b.txt in folder, with extra options.
ChildResult ZipCommand(std::string const& folder, std::string const& archive, std::vector<std::string> options)
{
    std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec zip -q -0 \"$@\"", "sh", folder};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(archive);
    argv.push_back("a.txt");
    argv.push_back("sub/b.txt");
    return RunProgram(argv);
}
// a.txt and sub/b.txt in the folder src of dir.
void WriteSources(TempDir const& dir)
{
    dir.WriteFile("src/a.txt", "alpha");
    dir.WriteFile("src/sub/b.txt", "beta");
}

// A program in front of the zip command's archive of src, as self-extractors
// are made; its offsets adjusted to count the program (zip -A) or not.
void SelfExtractor(TempDir const& dir, std::string const& path, bool adjusted)
{
    std::string const stub = "#!/bin/sh\necho a self-extracting stub\nexit 0\n";
    ASSERT_EQ(ZipCommand(dir.Path("src"), dir.Path("plain.zip"), {}).exitCode, 0);
    dir.WriteFile("sfx.zip", stub + TempDir::ReadFile(dir.Path("plain.zip")));
    if (adjusted)
    {
        ASSERT_EQ(RunProgram({"zip", "-q", "-A", dir.Path("sfx.zip")}).exitCode, 0);
    }
    ASSERT_EQ(rename(dir.Path("sfx.zip").c_str(), path.c_str()), 0);
    unlink(dir.Path("plain.zip").c_str());
}
} // namespace

// Layouts every zip reader reads: the end record is looked for behind a
// comment or padding, and members whose sizes follow their data read by
// the sizes of their central records.
TEST_F(TreeTest, StreamedCommentedPaddedAndSelfExtractingArchivesRead)
{
    TempDir dir;
    WriteSources(dir);
    struct Case
    {
        char const* label;
        std::function<void(std::string const&)> make;
    } const cases[] = {
        {"streamed", [&](std::string const& p) { ASSERT_EQ(Streamed(p, "", 0).exitCode, 0); }},
        {"streamed and commented", [&](std::string const& p) { ASSERT_EQ(Streamed(p, "notes", 0).exitCode, 0); }},
        {"streamed and padded", [&](std::string const& p) { ASSERT_EQ(Streamed(p, "", 4000).exitCode, 0); }},
        {"zip to a pipe",
         [&](std::string const& p)
         {
             ChildResult r = RunProgram({"sh", "-c", "cd \"$1\" && zip -q -0 - a.txt sub/b.txt", "sh",
                                         dir.Path("src")});
             ASSERT_EQ(r.exitCode, 0);
             dir.WriteFile("piped.zip", r.out + std::string(512, '\0'));
             ASSERT_EQ(rename(dir.Path("piped.zip").c_str(), p.c_str()), 0);
         }},
        {"self-extractor, offsets adjusted", [&](std::string const& p) { SelfExtractor(dir, p, true); }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string path = dir.Path("layout.zip");
        c.make(path);
        ASSERT_TRUE(UnzipAccepts(path));
        CZipArchive archive;
        ASSERT_TRUE(Open(archive, path)) << archive.GetRefusal();
        EXPECT_EQ(archive.GetEntryCount(), 2u);
        EXPECT_EQ(ReadByName(archive, "a.txt"), "alpha");
        EXPECT_EQ(ReadByName(archive, "sub/b.txt"), "beta");
        unlink(path.c_str());
    }
}

// Layouts the engine's archives do not have are refused, each with its
// reason; the file is left as it is.
TEST_F(TreeTest, LayoutsOutsideTheFormatAreRefusedWithTheirReason)
{
    TempDir dir;
    WriteSources(dir);
    struct Case
    {
        char const* label;
        std::function<void(std::string const&)> make;
        char const* reason;
    } const cases[] = {
        {"zip64 records",
         [&](std::string const& p) { ASSERT_EQ(ZipCommand(dir.Path("src"), p, {"-fz"}).exitCode, 0); },
         "zip64"},
        {"encrypted members",
         [&](std::string const& p)
         { ASSERT_EQ(ZipCommand(dir.Path("src"), p, {"-P", "secret"}).exitCode, 0); },
         "encrypted"},
        {"data before the first member, offsets not adjusted",
         [&](std::string const& p) { SelfExtractor(dir, p, false); }, "zip -A"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string path = dir.Path("layout.zip");
        c.make(path);
        ChildResult unzip = RunProgram({"unzip", "-l", path});
        // unzip lists the members (status 1: with a warning).
        ASSERT_LE(unzip.exitCode, 1) << unzip.out;
        ASSERT_NE(unzip.out.find("sub/b.txt"), std::string::npos) << unzip.out;
        std::string const before = TempDir::ReadFile(path);
        CZipArchive archive;
        EXPECT_FALSE(Open(archive, path));
        EXPECT_NE(archive.GetRefusal().find(c.reason), std::string::npos) << archive.GetRefusal();
        EXPECT_EQ(TempDir::ReadFile(path), before);
        unlink(path.c_str());
    }

    // Without its end record, a streamed archive cannot be walked from its
    // start: its members give their sizes only after their data.
    std::string path = dir.Path("cut.zip");
    ASSERT_EQ(Streamed(path, "", 0).exitCode, 0);
    std::string const bytes = TempDir::ReadFile(path);
    dir.WriteFile("cut.zip", bytes.substr(0, bytes.size() - 22));
    CZipArchive archive;
    EXPECT_FALSE(Open(archive, path));
    EXPECT_NE(archive.GetRefusal().find("no end record"), std::string::npos) << archive.GetRefusal();
}

// Archives of 2 GiB or more (sparse files here) are refused as too large,
// whether or not their length fits the end record's 32-bit fields.
TEST_F(TreeTest, ArchivesOfTwoGigabytesOrMoreAreRefusedAsTooLarge)
{
    TempDir dir;
    std::string small = dir.Path("small.zip");
    ASSERT_TRUE(WriteArchive(small, {{"a.txt", "alpha"}}));
    std::string const archive = TempDir::ReadFile(small);
    for (uint64_t size : {(uint64_t)0x80000000u + 100, (uint64_t)5 << 30})
    {
        SCOPED_TRACE(size);
        std::string path = dir.Path("large.zip");
        int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The small archive's bytes at the end of a sparse file: an end
        // record in its place, with offsets that no longer match.
        ASSERT_EQ(pwrite(fd, archive.data(), archive.size(), (off_t)(size - archive.size())),
                  (ssize_t)archive.size());
        close(fd);
        CZipArchive zip;
        EXPECT_FALSE(Open(zip, path));
        EXPECT_NE(zip.GetRefusal().find("2 GiB"), std::string::npos) << zip.GetRefusal();
        unlink(path.c_str());
    }
}
