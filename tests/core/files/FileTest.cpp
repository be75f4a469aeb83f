/*
 * Exercises CFile and the sources beneath it (disk, memory, archive member, pipe) through the
 * public calls, checking both the return values and what is left on disk. Most disk tests name
 * files relative to a DataFolder, then read the results back through TempDir, so a CFile mistake
 * cannot hide itself. The memory tests hand a heap CMemFileBuf to a CFile, which owns it from then
 * on, and keep the raw pointer to look at the bytes. Three replacement writers share one
 * interface, so the tests of temporaries and of descriptor use run the same steps on each. What
 * needs a full descriptor table runs in a child process.
 */
#include "FilesTestSupport.h"
#include "ZipTestSupport.h"

#include "core/files/CFile.h"
#include "core/files/CFolderHandle.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchive.h"
#include "core/files/INIFile.h"
#include "core/text/CJString.h"
#include "os/AtomicFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Collects lines until ReadLine answers false. It gives up once 101 lines are held, so a reader
// that never reports the end makes the comparison fail rather than run for ever.
std::vector<std::string> ReadAllLines(CFile& file)
{
    std::vector<std::string> lines;
    CJString line;
    while (file.ReadLine(&line))
    {
        lines.push_back(line.GetCharPtr());
        if (lines.size() > 100)
            break;
    }
    return lines;
}

// Returns a heap source holding the bytes. Writing leaves its position at the end, so it is moved
// back to 0, or the first read would find nothing. The CFile that opens it becomes its owner and
// deletes it, so callers here never do.
CMemFileBuf* MemoryOf(std::string const& bytes)
{
    CMemFileBuf* source = new CMemFileBuf;
    source->Write(bytes.data(), (unsigned)bytes.size());
    source->SeekAbsolute(0);
    return source;
}

typedef std::vector<std::string> Lines;
} // namespace

// ---------------------------------------------------------------------------
// Line readers: the disk reader and the memory reader differ only for
// LF CR, CR CR LF and CR LF LF.
// ---------------------------------------------------------------------------

struct LineCase
{
    // Also becomes the test's name in the instantiation below, so each must be unique and made of
    // letters and digits.
    char const* name;
    std::string bytes;
    Lines disk;   // lines the disk (and archive) reader gives
    Lines memory; // lines the memory reader gives
};

class LineReaders : public ::testing::TestWithParam<LineCase>
{
};

// Reads the same bytes from one file on disk twice, first directly and then with
// FILEMODE_INTO_MEMORY, where the memory reader's splitting applies. The disk reader's line count
// must agree with the number of lines it gave.
TEST_P(LineReaders, DiskAndMemoryReadersSplitAsSpecified)
{
    LineCase const& c = GetParam();
    TempDir dir;
    std::string path = dir.WriteFile("lines.txt", c.bytes);

    CFile disk;
    ASSERT_TRUE(disk.Open(path.c_str(), FILEMODE_READ));
    EXPECT_EQ(ReadAllLines(disk), c.disk) << c.name;
    EXPECT_EQ(disk.GetLineCount(), c.disk.size());

    CFile memory;
    ASSERT_TRUE(memory.Open(path.c_str(), FILEMODE_READ | FILEMODE_INTO_MEMORY));
    EXPECT_EQ(ReadAllLines(memory), c.memory) << c.name;
}

TEST_P(LineReaders, ArchiveMembersSplitLikeDiskFiles)
{
    LineCase const& c = GetParam();
    TempDir dir;
    std::string path = dir.Path("lines.zip");
    ASSERT_TRUE(WriteArchive(path, {{"lines.txt", c.bytes}}));
    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
    CFile member;
    ASSERT_TRUE(member.Open(archive.OpenAFileWithinArchive("lines.txt", FILEMODE_READ), FILEMODE_READ));
    EXPECT_EQ(ReadAllLines(member), c.disk) << c.name;
    // After the last line the position equals the member's size, so line ends swallowed as part of
    // a longer group are counted as read too.
    EXPECT_EQ(member.GetPosition(), (int)c.bytes.size()) << c.name;
}

// The disk reader takes LF CR, CR CR LF and CR LF LF as one line end, while the memory reader sees
// an empty line in each: "a\n\rb" is a, b on disk and a, "", b in memory. Both agree that LF LF
// and CR LF CR LF hold an empty line, that a final line end starts no further line, and that an
// empty file has no lines. In EndAtChunkEdge the 78 x's and the CR fill bytes 0 to 78, so both LFs
// lie in the next chunk.
INSTANTIATE_TEST_SUITE_P(LineEnds, LineReaders,
                         ::testing::Values(LineCase{"LF", "a\nb", {"a", "b"}, {"a", "b"}},
                                           LineCase{"CRLF", "a\r\nb", {"a", "b"}, {"a", "b"}},
                                           LineCase{"CR", "a\rb", {"a", "b"}, {"a", "b"}},
                                           LineCase{"LFCR", "a\n\rb", {"a", "b"}, {"a", "", "b"}},
                                           LineCase{"CRCRLF", "a\r\r\nb", {"a", "b"}, {"a", "", "b"}},
                                           LineCase{"CRLFLF", "a\r\n\nb", {"a", "b"}, {"a", "", "b"}},
                                           LineCase{"LFLF", "a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
                                           LineCase{"CRLFCRLF", "a\r\n\r\nb", {"a", "", "b"}, {"a", "", "b"}},
                                           LineCase{"LastLineEnded", "a\r\n", {"a"}, {"a"}},
                                           LineCase{"Empty", "", {}, {}},
                                           LineCase{"OnlyLineEnd", "\r\n", {""}, {""}},
                                           // Line ends that straddle the reader's first 79-byte chunk.
                                           LineCase{"EndAtChunkEdge",
                                                    std::string(78, 'x') + "\r\n\nz",
                                                    {std::string(78, 'x'), "z"},
                                                    {std::string(78, 'x'), "", "z"}},
                                           LineCase{"LongLine",
                                                    std::string(1000, 'y') + "\nq",
                                                    {std::string(1000, 'y'), "q"},
                                                    {std::string(1000, 'y'), "q"}}),
                         [](::testing::TestParamInfo<LineCase> const& info)
                         { return std::string(info.param.name); });

TEST(FileLines, SeventyEightCharactersThenCrLfReadsAsOneLineAndResumesAfterLf)
{
    TempDir dir;
    std::string path = dir.WriteFile("l.txt", std::string(78, 'k') + "\r\nnext");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FILEMODE_READ));
    CJString line;
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line.GetLen(), 78u);
    // 78 characters and both bytes of the line end make 80. A reader that stopped at the CR would
    // stand at 79 and give an empty line before "next".
    EXPECT_EQ(file.GetPosition(), 80);
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_STREQ(line.GetCharPtr(), "next");
    EXPECT_FALSE(file.ReadLine(&line));
}

TEST(FileLines, SkippingBlankLinesAndFixedBuffer)
{
    CFile file;
    ASSERT_TRUE(file.Open(MemoryOf(" \t\r\n\r\nword\r\nlonger line\r\nok\r\n"), FILEMODE_READ));
    CJString line;
    ASSERT_TRUE(file.ReadLineSkippingBlankLines(&line));
    EXPECT_STREQ(line.GetCharPtr(), "word");
    // The line of a space and a tab counts as blank, and skipped lines are counted as well: two
    // blank ones and "word" make 3.
    EXPECT_EQ(file.GetLineCount(), 3u);

    char buffer[5] = "----";
    // "longer line" has 11 characters and needs 12 bytes with its terminator, so it does not fit
    // in 5. The call fails but still moves past the line, which is why the next one gets "ok".
    EXPECT_FALSE(file.ReadLineIntoFixedSizeBuffer(buffer, sizeof buffer)); // consumed, untouched
    EXPECT_STREQ(buffer, "----");
    // A capacity of 3 is the exact fit for "ok" and its terminator.
    EXPECT_TRUE(file.ReadLineIntoFixedSizeBuffer(buffer, 3));
    EXPECT_STREQ(buffer, "ok");
    // With no non-blank line left the call answers false, which is also how a caller's loop ends.
    EXPECT_FALSE(file.ReadLineSkippingBlankLines(&line));
}

// ---------------------------------------------------------------------------
// Text writer
// ---------------------------------------------------------------------------

TEST(FileText, BraceBlockLeavesIndentedTextAndTakesBackTheTab)
{
    // Indent writes a tab at once, and WriteLine ends with CR LF followed by one tab for each
    // level. After "text" the file therefore already holds the tab for a next line. Exdent steps
    // back over it, so the closing brace is written in its place at the start of the line.
    CFile file;
    CMemFileBuf* memory = new CMemFileBuf;
    ASSERT_TRUE(file.Open(memory, FILEMODE_WRITE));
    file.WriteLine("{");
    file.Indent();
    file.WriteLine("text");
    file.Exdent();
    file.WriteLine("}");
    file.SetLength(0); // no effect on a memory source
    // The position bounds the text that was written. The block pointer is fetched after the last
    // write, and the source stays alive because the file that owns it is still open.
    std::string written((char const*)memory->GetBlock(), (size_t)file.GetPosition());
    EXPECT_EQ(written, "{\r\n\ttext\r\n}\r\n");
}

TEST(FileText, IndentLevelsAndSwitch)
{
    CFile file;
    CMemFileBuf* memory = new CMemFileBuf;
    ASSERT_TRUE(file.Open(memory, FILEMODE_WRITE));
    file.Indent();
    file.Indent();
    // Taken after both Indent calls, so their two tabs lie before start and do not appear in the
    // text compared below.
    int start = file.GetPosition();
    file.WriteLine("x");
    std::string written((char const*)memory->GetBlock() + start, (size_t)(file.GetPosition() - start));
    EXPECT_EQ(written, "x\r\n\t\t");
    file.Exdent();
    EXPECT_EQ(file.GetIndentLevel(), 1u);
    // WriteLine wrote x, CR, LF and two tabs, 5 bytes in all. Each Exdent takes back one tab,
    // giving start + 4 here and start + 3 after the next.
    EXPECT_EQ(file.GetPosition(), start + 4);

    file.Exdent();
    file.Exdent(); // at level 0: nothing
    EXPECT_EQ(file.GetIndentLevel(), 0u);
    // The second Exdent finds level 0 and must not step back again, or it would eat into the line
    // end.
    EXPECT_EQ(file.GetPosition(), start + 3);

    // Once indenting is disabled, Indent changes neither the level nor the position.
    file.DisableIndenting();
    file.Indent();
    EXPECT_EQ(file.GetIndentLevel(), 0u);
    EXPECT_EQ(file.GetPosition(), start + 3);
}

// ---------------------------------------------------------------------------
// Binary values
// ---------------------------------------------------------------------------

TEST(FileBinary, ValuesAreWrittenByteExact)
{
    // Fixes the stored format byte by byte, since files written earlier must still read. Numbers
    // take four bytes, lowest first, including long and unsigned long even where the platform's
    // long has eight. A bool or an unsigned char takes one byte. A string is its four-byte length
    // and then its characters with no terminator, so "" is four zero bytes.
    CFile file;
    CMemFileBuf* memory = new CMemFileBuf;
    ASSERT_TRUE(file.Open(memory, FILEMODE_WRITE));
    file << "abc" << 1 << (unsigned)0xA1B2C3D4u << (long)-2 << (unsigned long)7 << 1.0f << true
         << (unsigned char)0xEE << "";
    EXPECT_TRUE(file.WriteInt(-1));
    std::string written((char const*)memory->GetBlock(), memory->GetLength());
    EXPECT_EQ(written, Bytes({0x03, 0,    0,    0,    'a',  'b',  'c', 1,    0,    0,    0,   0xD4, 0xC3,
                              0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF, 7,   0,    0,    0,    0,   0,    0x80,
                              0x3F, 1,    0xEE, 0,    0,    0,    0,   0xFF, 0xFF, 0xFF, 0xFF}));

    // The same file object reads back what it wrote, in the same order. The format carries no type
    // marks, so a different order would misread the values.
    file.SeekAbsolute(0);
    char text[8];
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long ul = 0;
    float f = 0;
    bool b = false;
    unsigned char c = 0;
    file >> text >> i >> u >> l >> ul >> f >> b >> c;
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(i, 1);
    EXPECT_EQ(u, 0xA1B2C3D4u);
    // -2 is stored as FE FF FF FF, so reading it into a wider long has to extend the sign. Without
    // that the result would be 4294967294.
    EXPECT_EQ(l, -2);
    EXPECT_EQ(ul, 7u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 0xEE);
    // Seven single values take one read each, and the text takes one for its length and one for
    // its characters: 7 + 2 = 9. The empty string and the -1 at the end are not read back.
    EXPECT_EQ(file.GetNumSmallReads(), 9u); // the text takes two reads
}

// A stored length is untrusted until it has been compared with the bytes left in the file and with
// the buffer, where the terminator needs one byte more. 0xFFFFFFFF is the hard case: adding 1 for
// the terminator in 32 bits gives 0, which would pass a careless capacity check.
TEST(FileBinary, StringLengthsAreCheckedAgainstBytesLeftAndCapacity)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        unsigned capacity;
        bool ok;
        char const* text;
    } cases[] = {
        {"fits", Bytes({2, 0, 0, 0, 'h', 'i'}), 3, true, "hi"},
        {"empty", Bytes({0, 0, 0, 0}), 1, true, ""},
        {"longer than the file", Bytes({3, 0, 0, 0, 'h', 'i'}), 8, false, nullptr},
        {"length 0xFFFFFFFF", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'x'}), 8, false, nullptr},
        {"no room for the terminator", Bytes({2, 0, 0, 0, 'h', 'i'}), 2, false, nullptr},
        {"length field cut", Bytes({2, 0}), 8, false, nullptr},
    };
    for (Case const& c : cases)
    {
        CFile file;
        ASSERT_TRUE(file.Open(MemoryOf(c.bytes), FILEMODE_READ));
        // Known contents, so that a refused read can be seen to have written nothing, not even a
        // terminator.
        char buffer[8] = "unused";
        // Cleared first, so that the ERANGE found below was set by this read and not by an earlier
        // call.
        errno = 0;
        EXPECT_EQ(file.ReadStringBin(buffer, c.capacity), c.ok) << c.name;
        if (c.ok)
            EXPECT_STREQ(buffer, c.text) << c.name;
        else
        {
            EXPECT_STREQ(buffer, "unused") << c.name;
            EXPECT_EQ(errno, ERANGE) << c.name;
        }

        file.SeekAbsolute(0);
        // The call is given a pointer that already holds an array. Afterwards the pointer is
        // either a string the caller frees with delete[] or null, and delete[] accepts both.
        char* dynamic = new char[4];
        bool ok = file.ReadDynamicStringBin(&dynamic);
        // This form makes its own room, so the case that fails above for want of capacity succeeds
        // here with the 2 characters of "hi". The other failing cases concern the file's own bytes
        // and fail here as well.
        bool expectDynamic = c.ok || std::string(c.name) == "no room for the terminator";
        EXPECT_EQ(ok, expectDynamic) << c.name;
        if (ok)
            EXPECT_EQ(strlen(dynamic), c.ok ? strlen(c.text) : 2u);
        else
            EXPECT_EQ(dynamic, nullptr);
        delete[] dynamic;
    }
}

// The stored text has 5 characters and the array holds 3. The reader must still move past all 4 +
// 5 bytes, or the next read would take "hell" or a later part of the text for a number.
TEST(FileBinary, TooLongTextIsSkippedSoTheNextValueStillReads)
{
    CFile file;
    ASSERT_TRUE(file.Open(MemoryOf(Bytes({5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 9, 0, 0, 0})), FILEMODE_READ));
    char small[3];
    file >> small;
    int next = 0;
    EXPECT_TRUE(file.ReadInt(next));
    EXPECT_EQ(next, 9);
}

// A CFile that was never opened answers each call with its failure value and leaves output
// arguments alone. Closing it succeeds, so callers may close without asking whether it is open.
TEST(FileBinary, ClosedFileReadsAndWritesNothing)
{
    CFile file;
    char buffer[4];
    int value = 5;
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("ab", 2), 0u);
    EXPECT_FALSE(file.SeekAbsolute(0));
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_FALSE(file.ReadInt(value));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(file.WriteInt(1));
    char* dynamic = nullptr;
    EXPECT_FALSE(file.ReadDynamicStringBin(&dynamic));
    EXPECT_TRUE(file.Close());
}

// ---------------------------------------------------------------------------
// Open modes
// ---------------------------------------------------------------------------

TEST(FileOpen, ModeMatrix)
{
    // Runs each mode against a file that exists or is missing, writes "AB" where writing was asked
    // for, and compares what is on disk after the close.
    DataFolder data;
    data.WriteFile("old.txt", "0123456789");
    struct Case
    {
        char const* name;
        unsigned mode;
        bool opens;
        char const* contentsAfter; // of the file after writing "AB" and closing; null: missing
    } cases[] = {
        {"old.txt", FILEMODE_READ, true, "0123456789"},
        {"missing.txt", FILEMODE_READ, false, nullptr},
        {"old.txt", FILEMODE_WRITE, true, "AB23456789"},                          // update in place
        {"missing.txt", FILEMODE_WRITE, false, nullptr},                          // update needs the file
        {"old.txt", FILEMODE_CREATE | FILEMODE_WRITE, true, "AB"},                // replaced
        {"new.txt", FILEMODE_CREATE | FILEMODE_WRITE, true, "AB"},                // created
        {"old.txt", FILEMODE_CREATE, false, "0123456789"},                        // create alone: nothing
        {"old.txt", 0, false, "0123456789"},                                      // neither read nor write
        {"old.txt", FILEMODE_READ | FILEMODE_ARCHIVES_ONLY, false, "0123456789"}, // no archives mounted
        {"sub/dir/made.txt", FILEMODE_CREATE | FILEMODE_WRITE, false, nullptr},
        {"sub/dir/made.txt", FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_FOLDERS, true, "AB"},
    };
    for (Case const& c : cases)
    {
        data.WriteFile("old.txt", "0123456789");
        remove(data.Path("new.txt").c_str());
        CFile file;
        EXPECT_EQ(file.Open(c.name, c.mode), c.opens) << c.name << " mode " << c.mode;
        // The mode asked for is kept even when the open fails.
        EXPECT_EQ(file.GetMode(), c.mode);
        if (file.IsOpen() && (c.mode & FILEMODE_WRITE))
            file.Write("AB", 2);
        // Close succeeds after a failed open too, since there is nothing to commit.
        EXPECT_TRUE(file.Close());
        bool exists = false;
        std::string contents = TempDir::ReadFile(data.Path(c.name), &exists);
        if (c.contentsAfter)
            EXPECT_EQ(contents, c.contentsAfter) << c.name << " mode " << c.mode;
        else
            EXPECT_FALSE(exists) << c.name << " mode " << c.mode;
    }
    // No temporary file is left behind by any replacement.
    for (std::string const& name : TempDir::List(data.Path()))
        EXPECT_NE(name[0], '.') << name;
}

// Open adds the bits for an unchanged or absolute name itself when the name starts with '/' and
// has something after it. A drive form, a leading backslash and a lone "/" do not count as
// absolute. The result of Open is ignored because only the mode bits matter here.
TEST(FileOpen, AbsoluteNamesGetTheUnchangedNameBits)
{
    DataFolder data;
    std::string path = data.WriteFile("a.txt", "x");
    struct Case
    {
        char const* name;
        bool absolute;
    } cases[] = {
        {path.c_str(), true}, {"C:whatever", false}, {"\\server", false}, {"a.txt", false}, {"/", false}};
    for (Case const& c : cases)
    {
        CFile file;
        file.Open(c.name, FILEMODE_READ);
        EXPECT_EQ((file.GetMode() & (FILEMODE_NAME_UNCHANGED | FILEMODE_ABSOLUTE)) != 0, c.absolute)
            << c.name;
    }
}

TEST(FileOpen, DataFolderFirstThenTheNameUnchanged)
{
    DataFolder data;
    TempDir elsewhere;
    data.WriteFile("both.txt", "data");
    std::string outside = elsewhere.WriteFile("both.txt", "outside");
    std::string relativeOutside = outside.substr(1); // no leading '/': joined first, then as given
    CFile file;
    // The lengths tell which file was opened: "data" has 4 bytes and "outside" has 7. The second
    // Open is made on a file that is still open and replaces the first.
    ASSERT_TRUE(file.Open("both.txt", FILEMODE_READ));
    EXPECT_EQ(file.GetLength(), 4u);
    ASSERT_TRUE(file.Open(outside.c_str(), FILEMODE_READ));
    EXPECT_EQ(file.GetLength(), 7u);
    EXPECT_EQ(file.GetFileName(), outside.c_str());
}

// A name that does not match exactly is looked up without regard to letter case, in the folders of
// a path as well as in the last part.
TEST(FileOpen, NamesInOtherLetterCaseAreFound)
{
    DataFolder data;
    data.WriteFile("Lumaro.dat", "set");
    data.WriteFile("Frames/Sub/a.tga", "tga");
    CFile file;
    EXPECT_TRUE(file.Open("LUMARO.DAT", FILEMODE_READ));
    EXPECT_TRUE(file.Open("frames/SUB/A.TGA", FILEMODE_READ));
    EXPECT_EQ(file.GetLength(), 3u);
    EXPECT_FALSE(file.Open("frames/SUB/B.TGA", FILEMODE_READ));

    // A create replaces the existing file under its own name.
    ASSERT_TRUE(file.Open("FRAMES/sub/A.tga", FILEMODE_CREATE | FILEMODE_WRITE));
    file.Write("new", 3);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(TempDir::ReadFile(data.Path("Frames/Sub/a.tga")), "new");
    // The folder still lists one file under its old spelling, so no second one named A.tga was
    // made beside it.
    EXPECT_EQ(TempDir::List(data.Path("Frames/Sub")), std::vector<std::string>{"a.tga"});
}

// Renaming a new file over an old one needs write permission on the folder, not on the file. The
// refusal therefore has to come from a check of the target's own mode, and FILEMODE_MAKE_WRITABLE
// is what lifts it.
TEST(FileOpen, ReadOnlyFilesAreKeptUnlessMadeWritable)
{
    DataFolder data;
    std::string path = data.WriteFile("ro.txt", "old");
    chmod(path.c_str(), 0444);
    CFile file;
    EXPECT_FALSE(file.Open("ro.txt", FILEMODE_CREATE | FILEMODE_WRITE));
    EXPECT_EQ(TempDir::ReadFile(path), "old");
    ASSERT_TRUE(file.Open("ro.txt", FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_WRITABLE));
    file.Write("new", 3);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(TempDir::ReadFile(path), "new");
}

// Written bytes go to a temporary file, and the name keeps its old contents until the close puts
// the new file in place. Discard drops the temporary, so the destructor that follows has nothing
// to commit. Without Discard the destructor commits just as Close does.
TEST(FileOpen, ReplacementReachesTheDiskOnlyOnClose)
{
    DataFolder data;
    std::string path = data.WriteFile("r.txt", "old");
    {
        CFile file;
        ASSERT_TRUE(file.Open("r.txt", FILEMODE_CREATE | FILEMODE_WRITE));
        file.Write("new contents", 12);
        EXPECT_EQ(TempDir::ReadFile(path), "old");
        file.Discard(); // dropped: the old file stays
    }
    EXPECT_EQ(TempDir::ReadFile(path), "old");
    // The list shows that the discarded temporary is gone as well.
    EXPECT_EQ(TempDir::List(data.Path()), std::vector<std::string>{"r.txt"});
    {
        CFile file;
        ASSERT_TRUE(file.Open("r.txt", FILEMODE_CREATE | FILEMODE_WRITE));
        file.Write("new", 3);
    } // the destructor closes and commits
    EXPECT_EQ(TempDir::ReadFile(path), "new");
}

TEST(FileOpen, NamesNearTheFileSystemLimitAreWrittenToo)
{
    // The temporary file beside the target must fit the 255-byte limit too.
    DataFolder data;
    // A temporary's name adds 20 characters to the target's: a dot, the 13 of ".~nimbreltmp." and
    // six more. Lengths 200 and 201 give 220 and 221, which fit. From 236 on the sum passes 255,
    // so 247, 248 and 255 need a shortened name for the temporary.
    for (size_t length : {200u, 201u, 247u, 248u, 255u})
    {
        std::string const name(length, 'n');
        {
            CFile file;
            ASSERT_TRUE(file.Open(name.c_str(), FILEMODE_CREATE | FILEMODE_WRITE)) << length;
            file.Write("long", 4);
            EXPECT_TRUE(file.Close()) << length;
        }
        EXPECT_EQ(TempDir::ReadFile(data.Path() + "/" + name), "long") << length;
        EXPECT_EQ(TempDir::List(data.Path()), std::vector<std::string>{name}) << length;
        // Removed so that the list taken for the next length holds one name again.
        unlink((data.Path() + "/" + name).c_str());
    }
}

// Opening a file that is already open closes it first, even if the new open then fails. After b
// fails on "missing" just a is counted, hence before + 1. The maximum is compared with "at least"
// because earlier tests in the same process may have raised it further.
TEST(FileOpen, CountersFollowOpenFiles)
{
    DataFolder data;
    data.WriteFile("a", "1");
    unsigned before = CFile::m_CurNumFilesOpen;
    {
        CFile a, b;
        ASSERT_TRUE(a.Open("a", FILEMODE_READ));
        ASSERT_TRUE(b.Open("a", FILEMODE_READ));
        EXPECT_FALSE(b.Open("missing", FILEMODE_READ));
        EXPECT_EQ(CFile::m_CurNumFilesOpen, before + 1);
        EXPECT_GE(CFile::m_MaxNumFilesOpen, before + 2);
    }
    EXPECT_EQ(CFile::m_CurNumFilesOpen, before);
}

TEST(FileOpen, ExistsAndDelete)
{
    DataFolder data;
    data.WriteFile("Here.txt", "1");
    EXPECT_TRUE(CFile::Exists("Here.txt", 0));
    EXPECT_TRUE(CFile::Exists("here.TXT", 0));
    EXPECT_FALSE(CFile::Exists("gone.txt", 0));
    EXPECT_TRUE(CFile::Exists(data.Path("Here.txt").c_str(), FILEMODE_NAME_UNCHANGED));
    // Names below the data folder never reach outside it.
    TempDir outside;
    std::string victim = outside.WriteFile("victim.txt", "keep");
    // Cuts the victim's path down to its folder and name and puts ".." in front:
    // "/tmp/abc/victim.txt" gives "../abc/victim.txt". From a data folder with the same parent,
    // that name would reach the victim if it were followed.
    std::string escape = "../" + victim.substr(victim.rfind('/', victim.rfind('/') - 1) + 1);
    EXPECT_FALSE(CFile::Delete(escape.c_str(), 0));
    CFile writer;
    EXPECT_FALSE(writer.Open(escape.c_str(), FILEMODE_CREATE | FILEMODE_WRITE));
    EXPECT_FALSE(writer.Open("sub/../../x.txt", FILEMODE_CREATE | FILEMODE_WRITE));
    // Updating in place and making writable are writes too.
    chmod(victim.c_str(), 0444);
    EXPECT_FALSE(writer.Open(escape.c_str(), FILEMODE_WRITE | FILEMODE_MAKE_WRITABLE));
    // The mode is unchanged, so the name was refused before FILEMODE_MAKE_WRITABLE had any effect.
    EXPECT_EQ(TempDir::Mode(victim), 0444);
    // Made writable again, so that the next refusal can only be due to the name and not to the
    // file's permissions.
    chmod(victim.c_str(), 0644);
    EXPECT_FALSE(writer.Open(escape.c_str(), FILEMODE_WRITE));
    EXPECT_FALSE(writer.Open(escape.c_str(), FILEMODE_READ)); // nor reading
    EXPECT_EQ(TempDir::ReadFile(victim), "keep");
    EXPECT_TRUE(CFile::Delete("HERE.txt", 0));
    EXPECT_FALSE(CFile::Exists("Here.txt", 0));
    EXPECT_FALSE(CFile::Delete("Here.txt", 0));
}

// Names below the data folder never reach outside it: not by "..", not by
// a drive form or a leading backslash (which meant "the name unchanged" and
// skipped every check), not through a symbolic link below the data folder
// for writes and deletes. Absolute paths stay the program's own.
TEST(FileOpen, DataFolderNamesNeverReachOutsideIt)
{
    // The layout makes each escape succeed if a check is missing. The process works in root/work,
    // which holds a real folder named "C:", so "C:/../../outside2.txt" taken as it stands would
    // create a file in root. From there "../outside/secret.txt" also names an existing file. A
    // refusal therefore comes from the check and not from a path that leads nowhere.
    TempDir root;
    std::string const work = root.Path("work");
    std::string const outside = root.Path("outside");
    root.WriteFile("work/C:/keep", "");
    root.WriteFile("outside/secret.txt", "secret");
    root.WriteFile("outside/del2.txt", "keep");
    root.WriteFile("outside/target.txt", "target");
    root.WriteFile("outside/in.txt", "in");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    {
        DataFolder data;
        data.WriteFile("a/file.txt", "a");
        ASSERT_EQ(symlink(outside.c_str(), data.Path("link").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), data.Path("dirlink2").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/target.txt").c_str(), data.Path("filelink.txt").c_str()), 0);
        // Leads to the secret from a data folder that lies beside root: for a root of "/tmp/r1" it
        // is "../r1/outside/secret.txt".
        std::string const secret = "../" + root.Path().substr(root.Path().rfind('/') + 1) + "/outside/secret.txt";
        unsigned const create = FILEMODE_CREATE | FILEMODE_WRITE;
        struct Case
        {
            std::string name;
            unsigned mode;
            bool opens;
        } const cases[] = {
            {"C:/../../outside2.txt", create, false},
            {"C:/../../outside2.txt", create | FILEMODE_MAKE_FOLDERS, false},
            {"\\..\\outside3.txt", create, false},
            {secret, FILEMODE_READ, false},
            {"../outside/secret.txt", FILEMODE_READ, false},
            {"a/../../x", FILEMODE_READ, false},
            {"a\\..\\..\\x", FILEMODE_READ, false},
            {"link/w5.txt", create, false},
            {"dirlink2/sub/w6.txt", create | FILEMODE_MAKE_FOLDERS, false},
            {"filelink.txt", create, false},
            {"filelink.txt", FILEMODE_WRITE, false},
            {"LINK/in.txt", create, false},
            // A link named in other letter case is no way out for new folders.
            {"LINK/made/w7.txt", create | FILEMODE_MAKE_FOLDERS, false},
            // What stays inside opens as before; reading may follow a link.
            {"a/file.txt", FILEMODE_READ, true},
            {"a/new.txt", create, true},
            {"real/made/w.txt", create | FILEMODE_MAKE_FOLDERS, true},
            {"link/in.txt", FILEMODE_READ, true},
            {outside + "/in.txt", FILEMODE_READ, true},
        };
        for (Case const& c : cases)
        {
            CFile file;
            EXPECT_EQ(file.Open(c.name.c_str(), c.mode), c.opens) << c.name << " mode " << c.mode;
            if (c.opens && (c.mode & FILEMODE_WRITE))
            {
                file.Write("w", 1);
                EXPECT_TRUE(file.Close()) << c.name;
            }
        }
        // Deletes and INI writes take names below the data folder too, so they are held to the
        // same rule through a link and through a drive form.
        EXPECT_FALSE(CFile::Delete("link/del2.txt", 0));
        EXPECT_FALSE(CFile::Delete("C:/../../outside/del2.txt", 0));
        EXPECT_FALSE(WriteValueStringToIniFile("link/set.ini", "s", "k", INI_LOCATION_DATA_FOLDER, CJString("1")));
        EXPECT_FALSE(WriteValueStringToIniFile("dirlink2/sub/set.ini", "s", "k", INI_LOCATION_DATA_FOLDER,
                                               CJString("1")));
    }
    // Goes back before root is destroyed, so that the process is not left standing in a removed
    // folder, which would upset later tests.
    ASSERT_EQ(chdir(saved), 0);
    // The full list catches files that were created although the call reported failure, and it
    // shows that del2.txt survived both deletes.
    EXPECT_EQ(TempDir::List(outside),
              (std::vector<std::string>{"del2.txt", "in.txt", "secret.txt", "target.txt"}));
    EXPECT_EQ(TempDir::ReadFile(outside + "/target.txt"), "target");
    // Nothing was created in root itself, which is where the "C:/../../" and backslash names would
    // have landed.
    EXPECT_EQ(TempDir::List(root.Path()), (std::vector<std::string>{"outside", "work"}));
}

namespace
{
// The engine's three ways of replacing a file, each writing "new" as the
// whole of the file named in the folder.
struct CReplacementWriter
{
    char const* name;
    int holds; // descriptors the writer holds at once while it writes
    std::function<bool(std::string const& folder, char const* name)> write;
};

// Each writer answers true only when the new file is in place, which for the two that use CFile is
// the result of Close. A false return from a failed open leaves the clean-up to the destructors.
std::vector<CReplacementWriter> ReplacementWriters()
{
    return {
        {"CFile", 1,
         [](std::string const& folder, char const* name)
         {
             CFile file;
             if (!file.Open((folder + "/" + name).c_str(), FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_NAME_UNCHANGED))
                 return false;
             file.Write("new", 3);
             return file.Close();
         }},
        {"WriteFileAtomically", 1,
         [](std::string const& folder, char const* name)
         { return WriteFileAtomically((folder + "/" + name).c_str(), "new", 3); }},
        {"CFolderHandle", 3, // the folder, its copy for the file, the file
         [](std::string const& folder, char const* name)
         {
             // The folder has to be opened first: the || stops at a failed Open, so
             // CreateReplacement is asked only of an open folder. The file is declared after the
             // handle and is therefore destroyed before it.
             CFolderHandle held;
             CFile file;
             if (!held.Open(folder.c_str()) ||
                 !file.Open(held.CreateReplacement(name), FILEMODE_CREATE | FILEMODE_WRITE))
                 return false;
             file.Write("new", 3);
             return file.Close();
         }},
    };
}
} // namespace

// Writers killed mid-write left their temporary files for ever. The next
// write of the same target removes those that are this user's and held by
// no writer, whatever their age (a live writer keeps its own locked). It
// removes only names the engine gives its temporaries: "." + the target's
// name + ".~nimbreltmp." + six letters or digits. A user's file that merely
// starts with the target's name stays.
TEST(FileOpen, StaleTemporariesOfTheTargetAreRemovedByTheNextWriteAndNothingElse)
{
    TempDir data;
    // The first is old and abandoned, the second old but held by a live
    // writer, the third recent and abandoned.
    char const* const temporaries[] = {".f.bin.~nimbreltmp.a1B2c3", ".f.bin.~nimbreltmp.Zz9Yy8",
                                       ".f.bin.~nimbreltmp.Q1w2E3"};
    // Files the engine never names so: a user's backup, the shapes other
    // programs give their temporaries, and another target's temporary.
    char const* const others[] = {".f.bin.backup",          ".f.bin.123.0.tmp",           ".f.bin.XXXXXX",
                                  ".f.bin.~nimbreltmp.a1B2c", ".f.bin.~nimbreltmp.a1B2c3d", ".f.bin.~nimbreltmp.a1-2c3",
                                  ".f.binary.~nimbreltmp.a1B2c3"};
    // Each writer starts from the same set of files, which is why the end of the loop removes
    // whatever the write left.
    for (CReplacementWriter const& w : ReplacementWriters())
    {
        SCOPED_TRACE(w.name);
        std::string const target = data.Path("f.bin");
        std::vector<std::string> paths, kept;
        for (char const* t : temporaries)
            paths.push_back(data.WriteFile(t, "partial"));
        // The last four come close to the engine's pattern: five characters after the prefix,
        // seven, one that is neither letter nor digit, and a target whose name merely begins with
        // "f.bi". Loosening the match in any of these ways would delete one of them.
        for (char const* o : others)
            kept.push_back(data.WriteFile(o, "the user's"));
        // An hour ago. Together with the files left recent, this shows that age decides nothing:
        // an old temporary is removed or kept according to its lock alone, and an old backup
        // stays.
        struct timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        for (std::string const& p : {paths[0], paths[1], kept[0], kept[1]})
            ASSERT_EQ(utimes(p.c_str(), old), 0);
        int held = open(paths[1].c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        // Stands in for a live writer. A flock lock belongs to the open file and not to the
        // process, so the writer's own attempt through another descriptor is refused even though
        // both are in this process.
        ASSERT_EQ(flock(held, LOCK_EX), 0);

        ASSERT_TRUE(w.write(data.Path(), "f.bin"));
        EXPECT_EQ(TempDir::ReadFile(target), "new");
        EXPECT_FALSE(TempDir::Exists(paths[0])) << "abandoned and old";
        EXPECT_TRUE(TempDir::Exists(paths[1])) << "held by a writer";
        EXPECT_FALSE(TempDir::Exists(paths[2])) << "recent, but no writer holds it";
        for (std::string const& k : kept)
            EXPECT_EQ(TempDir::ReadFile(k), "the user's") << k << " is not the engine's temporary";
        // Closing the descriptor gives up the lock. The first path is missing from the removal
        // below because the write has already deleted it.
        close(held);
        for (std::string const& p : {paths[1], paths[2], target})
            unlink(p.c_str());
        for (std::string const& k : kept)
            unlink(k.c_str());
    }
}

namespace
{
// Fills the descriptor table (its limit lowered first, so that this is
// quick) until exactly free descriptors are left. For a child process only.
bool LeaveFreeDescriptors(int free)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // Lowers the soft limit to at most 256 and leaves the hard limit alone. A smaller limit
    // already in force is kept.
    limit.rlim_cur = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 256 ? 256 : limit.rlim_cur;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    // The loop has to end because the table is full. Any other error would mean that free
    // descriptors remain, and the count promised to the caller would be wrong.
    if (errno != EMFILE || int(fillers.size()) < free)
        return false;
    // Closes the last ones opened, exactly as many as were asked for. The others stay open until
    // the child ends, since the vector holds plain numbers and closes nothing.
    for (int i = 0; i < free; ++i)
        close(fillers[fillers.size() - 1 - size_t(i)]);
    return true;
}
} // namespace

// A replacement needs no descriptor beyond those it holds from its start:
// with none to spare it is still put in place, the old file never touched
// on the way.
TEST(FileOpen, AReplacementIsWrittenWithNoDescriptorToSpare)
{
    TempDir dir;
    for (CReplacementWriter const& w : ReplacementWriters())
    {
        SCOPED_TRACE(w.name);
        std::string const target = dir.WriteFile("value", "old");
        // A child is used because neither the lowered limit nor the full table is undone. The
        // writer gets exactly the number of descriptors it declares in holds, so one more opened
        // on the way makes the write fail.
        ChildResult const r = RunInChild(
            [&]
            {
                // A first write with descriptors to spare: the sanitizers'
                // checks of the same calls then need no descriptor either.
                bool const ready = w.write(dir.Path(), "value") && LeaveFreeDescriptors(w.holds);
                std::printf("%s\n", !ready                        ? "cannot fill the table"
                                     : w.write(dir.Path(), "value") ? "written"
                                                                    : "failed");
            });
        // The three possible words tell a table that could not be filled apart from a write that
        // failed.
        EXPECT_EQ(r.out, "written\n") << r.Describe() << r.err;
        EXPECT_EQ(TempDir::ReadFile(target), "new");
        EXPECT_EQ(TempDir::List(dir.Path()), std::vector<std::string>{"value"}) << "no temporary is left";
    }
}

// ---------------------------------------------------------------------------
// Identity names
// ---------------------------------------------------------------------------

TEST(FileIdentity, OnlyLiveUnownedSourcesOpen)
{
    // A source can be opened by a name made from its identity. The name is the 12 characters
    // compared here and 8 more, 20 in all.
    CMemFileBuf* source = MemoryOf("payload");
    std::string name = source->GetIdentityName();
    EXPECT_EQ(name.compare(0, 12, "~CFileBuf 0x"), 0);
    EXPECT_EQ(name.size(), 20u);

    CFile file;
    ASSERT_TRUE(file.Open(name.c_str(), FILEMODE_READ));
    // The file takes over the very same source object and makes no copy, so from here on the file
    // deletes it.
    EXPECT_EQ(file.GetSource(), source);
    EXPECT_EQ(file.GetLength(), 7u);

    CFile second;
    EXPECT_FALSE(second.Open(name.c_str(), FILEMODE_READ)); // owned by the first file

    file.Close(); // deletes the source: its identity designates nothing now
    EXPECT_FALSE(second.Open(name.c_str(), FILEMODE_READ));
    // A well-formed name that matches no live source is refused, and so is one with too few
    // digits. The text is never simply turned into a pointer and used.
    EXPECT_FALSE(second.Open("~CFileBuf 0xDEADBEEF", FILEMODE_READ));
    EXPECT_FALSE(second.Open("~CFileBuf 0x12", FILEMODE_READ));
}

// ---------------------------------------------------------------------------
// Copy, compare, move
// ---------------------------------------------------------------------------

TEST(FileCopy, CopyCompareAndProgress)
{
    // 600000 bytes take two chunks, one of 524288 and one of 75712, so the copy has to get past a
    // chunk's end and deal with a short last one.
    DataFolder data;
    std::string big(600000, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 7);
    data.WriteFile("src.bin", big);

    // A static can be used in the lambda without a capture. It outlives the test, so it is cleared
    // for the case that the test is repeated in one process.
    static std::vector<float> calls;
    calls.clear();
    CFile src;
    ASSERT_TRUE(src.Copy("src.bin", 0, "dst.bin", 0,
                         [](float f)
                         {
                             calls.push_back(f);
                             return true;
                         }));
    EXPECT_EQ(TempDir::ReadFile(data.Path("dst.bin")), big);
    ASSERT_EQ(calls.size(), 4u); // start, two chunks, end
    EXPECT_EQ(calls[0], 0.0f);
    EXPECT_EQ(calls[1], 0.0f);
    // Progress is reported before each chunk as the share already copied: 0 before the first,
    // 524288 / 600000, about 0.874, before the second, and 1 at the end.
    EXPECT_FLOAT_EQ(calls[2], 524288.0f / 600000.0f);
    EXPECT_EQ(calls[3], 1.0f);

    CFile a, b;
    ASSERT_TRUE(a.Open("src.bin", FILEMODE_READ));
    ASSERT_TRUE(b.Open("dst.bin", FILEMODE_READ));
    EXPECT_TRUE(a.FilesContentsAreIdentical(&b));
    // Changes one bit of the last byte. The lengths still match, so the comparison has to read
    // through to the end of the second chunk to find the difference.
    big[599999] ^= 1;
    data.WriteFile("dst.bin", big);
    ASSERT_TRUE(b.Open("dst.bin", FILEMODE_READ));
    EXPECT_FALSE(a.FilesContentsAreIdentical(&b));
    data.WriteFile("dst.bin", "short");
    ASSERT_TRUE(b.Open("dst.bin", FILEMODE_READ));
    EXPECT_FALSE(a.FilesContentsAreIdentical(&b));
}

// A source that claims more bytes than it can deliver.
class ShortSource : public CMemFileBuf
{
public:
    // Claims 5 bytes more than are held: with "abc" written it answers 8, and a copy that trusts
    // the length runs out of data after 3.
    unsigned GetLength() const override { return CMemFileBuf::GetLength() + 5; }
};

TEST(FileCopy, FailedCopyLeavesTheTargetUntouched)
{
    DataFolder data;
    data.WriteFile("target.bin", "keep");
    ShortSource* source = new ShortSource;
    source->Write("abc", 3);
    CFile src;
    ASSERT_TRUE(src.Open(source, FILEMODE_READ));
    EXPECT_FALSE(src.CopyTo("target.bin", 0));
    EXPECT_EQ(TempDir::ReadFile(data.Path("target.bin")), "keep");
    // The list shows that the abandoned copy left no temporary beside the target.
    EXPECT_EQ(TempDir::List(data.Path()), std::vector<std::string>{"target.bin"});
    CFile closed;
    // A target that was never opened makes the copy fail as well.
    EXPECT_FALSE(src.CopyTo(&closed));
}

TEST(FileCopy, ACopyTellsWhereItStoppedAndWhichCallFailed)
{
    // Where a copy stops, and the error number of the system call that
    // failed there (the kernel's own for the device and the missing folder);
    // a target by name is never put in place unless whole.
    std::string big(600000, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 7);
    struct
    {
        char const* what;
        bool shortSource;   // the source gives fewer bytes than its length
        char const* target; // in the data folder, or a path from the root
        // Calls are counted from 0: the start, the first piece, the second piece, the end. So 2
        // stops with one piece written, and 3 stops when all bytes are copied but the target is
        // not yet in place.
        int stopAt;         // the call of progress that answers false; -1 for none
        CFile::CCopyFailure::EWhere where;
        int error;
    } const table[] = {
        {"copied whole", false, "target.bin", -1, CFile::CCopyFailure::None, 0},
        {"the source ends before its length", true, "target.bin", -1, CFile::CCopyFailure::Source, 0},
        {"a target whose writes the device refuses", false, "/dev/full", -1, CFile::CCopyFailure::Target,
         ENOSPC},
        {"a target in a folder that is not there", false, "Missing/target.bin", -1,
         CFile::CCopyFailure::Target, ENOENT},
        {"stopped before the second piece", false, "target.bin", 2, CFile::CCopyFailure::Stopped, 0},
        {"stopped at the end", false, "target.bin", 3, CFile::CCopyFailure::Stopped, 0},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        // The device row needs /dev/full, which refuses writes with ENOSPC. Where it is absent or
        // not writable the row is skipped, as the expected error could not arise.
        if (row.target[0] == '/' && access(row.target, W_OK) != 0)
        {
            std::printf("skipped \"%s\": no %s here\n", row.what, row.target);
            continue;
        }
        DataFolder data;
        data.WriteFile("target.bin", "keep");
        CFile src;
        if (row.shortSource)
        {
            ShortSource* source = new ShortSource;
            source->Write(big.data(), (unsigned)big.size());
            ASSERT_TRUE(src.Open(source, FILEMODE_READ));
        }
        else
        {
            data.WriteFile("src.bin", big);
            ASSERT_TRUE(src.Open("src.bin", FILEMODE_READ));
        }
        int calls = 0;
        CFile::CCopyFailure failure;
        failure.where = CFile::CCopyFailure::Source; // what a copy that ends well must clear
        // A path from the root is passed as it stands, while other names are looked for in the
        // data folder. The progress function returns false at the call numbered stopAt, and with
        // -1 it never does.
        bool const copied = src.CopyTo(
            row.target, row.target[0] == '/' ? unsigned(FILEMODE_NAME_UNCHANGED) : 0u,
            [&](float) { return calls++ != row.stopAt; }, &failure);
        EXPECT_EQ(copied, row.where == CFile::CCopyFailure::None);
        EXPECT_EQ(failure.where, row.where);
        EXPECT_EQ(failure.error, row.error) << std::strerror(failure.error);
        // For the rows that aim at another path this still reads target.bin, which must hold
        // "keep" because nothing was copied to it.
        EXPECT_EQ(TempDir::ReadFile(data.Path("target.bin")), copied ? big : std::string("keep"));
        std::vector<std::string> const left = TempDir::List(data.Path());
        // The folder holds target.bin and src.bin, or target.bin alone when the source is in
        // memory. In the row with the missing folder, a count of 2 also means that the folder was
        // not created.
        EXPECT_EQ(left.size(), row.shortSource ? 1u : 2u) << "no partial copy is left beside the target";
    }
}

TEST(FileRead, AReadTellsWhetherTheSystemFailedIt)
{
    // A read that comes short because the file ends is no failure of the
    // system's; one of a folder fails in the kernel (EISDIR), which the
    // source keeps.
    TempDir dir;
    dir.WriteFile("file.bin", "abc");
    mkdir(dir.Path("folder").c_str(), 0700);
    struct
    {
        std::string path;
        unsigned got;
        int error;
    } const table[] = {{dir.Path("file.bin"), 3, 0}, {dir.Path("folder"), 0, EISDIR}};
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.path);
        CFile file;
        if (!file.Open(row.path.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_READ))
        {
            std::printf("skipped: this system's stdio does not open a folder for reading\n");
            continue;
        }
        char bytes[16];
        // 16 bytes are asked for and the file has 3, so the read comes short with an error of 0.
        // The folder gives 0 bytes and EISDIR, which is how a caller tells a failure from an end
        // of file.
        EXPECT_EQ(file.Read(bytes, sizeof bytes), row.got);
        EXPECT_EQ(file.GetSystemError(), row.error) << std::strerror(file.GetSystemError());
    }
    CFile missing;
    EXPECT_FALSE(missing.Open(dir.Path("missing.bin").c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_READ));
    // The error of a failed open can be read from the file object as well, although no source was
    // opened.
    EXPECT_EQ(missing.GetSystemError(), ENOENT);
}

namespace
{
// Raised in a signal handler on the reader's thread and read by the test's thread, hence atomic.
std::atomic<int> s_Interruptions{0};

// The state letter and the system call number a thread of this process is
// in ("S 0" while it sleeps in read); empty when not readable.
std::string ThreadIsIn(pid_t thread)
{
    // Joins the first fields of two /proc files. From "77 (tests) S 1 ..." and "0 0x5 ..." it
    // makes "S 0".
    std::string const task = "/proc/self/task/" + std::to_string(thread);
    std::string const stat = TempDir::ReadFile(task + "/stat");
    std::string const call = TempDir::ReadFile(task + "/syscall");
    // The thread's name stands in parentheses and may contain some itself, so the last ')' is the
    // one that ends it. The state letter follows after one space, at close + 2.
    size_t const close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || call.empty())
        return std::string();
    return stat.substr(close + 2, 1) + " " + call.substr(0, call.find(' '));
}

} // namespace

TEST(FileRead, AReadASignalInterruptsIsAskedForAgain)
{
    // A reader waits in read on a pipe for the rest of what it asked for; a
    // signal whose handler does not restart calls interrupts it there. The
    // read goes on and gets every byte, and no call failed.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    struct sigaction action = {}, previous = {};
    action.sa_handler = [](int) { ++s_Interruptions; };
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART the kernel ends the waiting read with EINTR. With it the call would
    // resume by itself and the retry in the source would not be tested.
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    s_Interruptions = 0;

    int const writer = ends[1];
    CFile file;
    ASSERT_TRUE(file.Open(new PipeSource(ends[0]), FILEMODE_READ));
    // Half of the 10 bytes are in the pipe before the reader starts. Its first system call can
    // therefore return at once, and a reader found asleep in read is waiting for the other half.
    ASSERT_EQ(write(writer, "first", 5), 5);

    // One byte more than is read, all zero, so that the result can be compared as a string.
    char bytes[11] = {};
    std::atomic<pid_t> readerThread{0};
    std::atomic<unsigned> got{0};
    std::atomic<int> error{-1};
    std::thread reader(
        [&]
        {
            // The thread publishes its kernel number itself, because /proc lists threads by that
            // number and not by the std::thread handle.
            readerThread = (pid_t)syscall(SYS_gettid);
            got = file.Read(bytes, 10);
            error = file.GetSystemError();
        });
    // Signalled only once it sleeps in read for the rest.
    bool waiting = false;
    // Polls for at most 10 seconds. "S 0" relies on read being system call 0, as on x86-64. Where
    // the number differs or /proc cannot be read, waiting stays false and the test is skipped at
    // the end.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !waiting && std::chrono::steady_clock::now() < deadline;)
    {
        pid_t const thread = readerThread;
        waiting = thread != 0 && ThreadIsIn(thread) == "S 0";
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Aimed at the reader's thread. A signal sent to the process could be handled by any thread,
    // and the read would not be interrupted.
    if (waiting)
        pthread_kill(reader.native_handle(), SIGUSR1);
    // The rest is written only after the handler has run. If the bytes came first, the read could
    // finish without being interrupted and the test would prove nothing.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         waiting && s_Interruptions == 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Done even when no signal was sent, because the reader needs these bytes, or the end of the
    // pipe, to return. Otherwise the join would hang.
    EXPECT_EQ(write(writer, "again", 5), 5);
    close(writer);
    reader.join();
    // The old handler is restored and the thread joined before the skip leaves the function.
    // Destroying a thread that can still be joined would end the whole program.
    sigaction(SIGUSR1, &previous, nullptr);
    if (!waiting)
        GTEST_SKIP() << "the reader's system call cannot be seen here";
    EXPECT_EQ(s_Interruptions, 1);
    EXPECT_EQ(got, 10u);
    EXPECT_STREQ(bytes, "firstagain");
    EXPECT_EQ(error, 0) << std::strerror(error);
}

// The arguments are the destination, the source and the count. Moving 6 bytes from 10 to 2 puts
// ABCDEF over 234567 and leaves the bytes from 8 on as they were. A move onto itself and one of no
// bytes succeed without a change. A move toward the end is refused, and so is one from 14 that
// would need 19 bytes where there are 16.
TEST(FileCopy, MoveBytesTowardTheStartOnly)
{
    CFile file;
    ASSERT_TRUE(file.Open(MemoryOf("0123456789ABCDEF"), FILEMODE_READ | FILEMODE_WRITE));
    EXPECT_FALSE(file.MoveBytesWithinFile(10, 5, 3));
    EXPECT_TRUE(file.MoveBytesWithinFile(5, 5, 3));
    EXPECT_TRUE(file.MoveBytesWithinFile(4, 7, 0));
    EXPECT_TRUE(file.MoveBytesWithinFile(2, 10, 6));
    EXPECT_FALSE(file.MoveBytesWithinFile(0, 14, 5)); // runs past the end
    char out[17] = {};
    file.SeekAbsolute(0);
    file.Read(out, 16);
    EXPECT_STREQ(out, "01ABCDEF89ABCDEF");
}
