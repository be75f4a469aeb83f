// The chunked line reader reads ahead in blocks. Whatever the block size, it
// gives the same lines, and the source's position after a line is always the
// next unread byte, for reads, seeks and writes that follow.
#include "ZipTestSupport.h"

#include "core/files/CFile.h"
#include "core/files/CFileAppendedToZipArchiveFileBuf.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CRC32.h"
#include "core/files/CZipArchive.h"
#include "core/text/CJString.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
enum Kind
{
    kDisk,     // a disk file
    kArchive,  // a member of an archive, read
    kAppended, // a member being appended to an archive (read through Read and Seek)
};
// Indexed by Kind, so the order must follow the enumerators.
char const* const kKindNames[] = {"disk", "archive", "appended"};

// Opens bytes as each kind of source of the chunked reader.
class Sources
{
public:
    // Leaves file at position 0 of bytes, whichever kind is asked for. Only the disk and appended
    // kinds can also be written to. A small block forces many refills on a short text, and maxLine
    // sets the longest line that is still read. Declare the Sources object before the files it
    // opens, so that they are destroyed while its archives still exist.
    bool Open(CFile& file, Kind kind, std::string const& bytes, uint32_t block = CReadAhead::kBlockSize,
              uint32_t maxLine = CReadAhead::kMaxLineLength)
    {
        // A fresh name for each call, because all sources of one object share a folder.
        std::string name = "s" + std::to_string(m_Count++);
        bool ok = false;
        if (kind == kDisk)
        {
            std::string path = m_Dir.WriteFile(name + ".txt", bytes);
            ok = file.Open(path.c_str(), FILEMODE_READ | FILEMODE_WRITE);
        }
        else if (kind == kArchive)
        {
            std::string path = m_Dir.Path(name + ".zip");
            // Held by pointer, so that the archive stays at its address when the vector grows and
            // members opened on earlier archives remain usable.
            m_Archives.emplace_back(new CZipArchive);
            ok = WriteArchive(path, {{"lines.txt", bytes}}) &&
                 m_Archives.back()->OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED) &&
                 file.Open(m_Archives.back()->OpenAFileWithinArchive("lines.txt", FILEMODE_READ), FILEMODE_READ);
        }
        else
        {
            std::string path = m_Dir.Path(name + ".zip");
            // The archive already has a member, so lines.txt is a real append. Its bytes are
            // written through the same CFile that then reads them, which is why it must go back to
            // 0 first.
            ok = WriteArchive(path, {{"a.txt", "a"}}) &&
                 file.Open(ZipFileOpenCreateAppendToArchive(path.c_str(), "lines.txt"),
                           FILEMODE_CREATE | FILEMODE_WRITE) &&
                 file.Write(bytes.data(), (unsigned)bytes.size()) == bytes.size() && file.SeekAbsolute(0);
        }
        // The limits belong to the source, so they can be set only after an open succeeded, and
        // before the first line is read.
        if (ok)
            file.GetSource()->SetLineReadLimits(block, maxLine);
        return ok;
    }

private:
    TempDir m_Dir;
    std::vector<std::unique_ptr<CZipArchive>> m_Archives; // outlive the members opened on them
    unsigned m_Count = 0;
};

// What one pass over a source gave; both vectors have the same length, and ends[i] belongs to
// lines[i].
struct LinesRead
{
    std::vector<std::string> lines;
    std::vector<int> ends; // the position after each line
};

LinesRead ReadAll(CFile& file)
{
    LinesRead read;
    CJString line;
    // The cap of 100 lines ends the test if a reader keeps giving lines without moving on.
    while (read.lines.size() < 100 && file.ReadLine(&line))
    {
        // Taken as a C string, so the text stops at the first NUL in the line.
        read.lines.push_back(line.GetCharPtr());
        read.ends.push_back(file.GetPosition());
    }
    return read;
}

// The marker keeps the end of the source apart from an empty line, which comes back as "".
std::string NextLine(CFile& file)
{
    CJString line;
    return file.ReadLine(&line) ? std::string(line.GetCharPtr()) : std::string("<none>");
}
} // namespace

TEST(ChunkedLineReader, SameLinesAndPositionsWhateverTheBlockSize)
{
    // Every line end of the reader, then a line longer than the small blocks.
    std::string const text =
        "a\nb\r\nc\rd\n\re\r\r\nf\r\n\ng\n\nh\r\ri\r\n" + std::string(40, 'x') + "\n\r" + "last";
    // LF CR, CR CR LF and CR LF LF each count as a single line end, while LF LF and CR CR are two,
    // which is where the two empty lines come from. Telling CR CR LF from CR CR takes a look at
    // the third byte.
    std::vector<std::string> const lines = {"a", "b", "c", "d", "e", "f", "g", "", "h", "", "i",
                                            std::string(40, 'x'), "last"};
    // Each end includes the whole line end: "e" starts at 10 and has three bytes of line end,
    // giving 14. The long line starts at 27 and takes 40 + 2 bytes, giving 69, and "last" stops at
    // the end of the source, 73.
    std::vector<int> const ends = {2, 5, 7, 10, 14, 18, 20, 21, 23, 24, 27, 69, 73};
    Sources sources;
    for (Kind kind : {kDisk, kArchive, kAppended})
        for (uint32_t block : {1u, 2u, 3u, 4u, 5u, 8u, 13u, CReadAhead::kBlockSize})
        {
            CFile file;
            ASSERT_TRUE(sources.Open(file, kind, text, block));
            LinesRead read = ReadAll(file);
            EXPECT_EQ(read.lines, lines) << kKindNames[kind] << " block " << block;
            EXPECT_EQ(read.ends, ends) << kKindNames[kind] << " block " << block;
        }
}

// With the full block size the reader may already hold the whole text after two lines, yet the
// position must be 10, not where the source itself has got to. Each case acts from there: reading
// 9 bytes leads to 19 and leaves "ur" of the last line, seeking by -5 leads to 5 ("two"), and by 7
// to 17 ("four").
TEST(ChunkedLineReader, ReadsAndSeeksAfterLinesStartAtTheNextUnreadByte)
{
    std::string const text = "one\r\ntwo\r\nthree\r\nfour\r\n"; // lines start at 0, 5, 10, 17; 23 bytes
    struct Case
    {
        char const* name;
        std::function<void(CFile&)> act; // done after the first two lines
        std::string next;                // the line read after it
        int position;                    // the position after that line
    } const cases[] = {
        {"nothing", [](CFile&) {}, "three", 17},
        {"read across the held bytes",
         [](CFile& f)
         {
             // One byte more than is read, and zeroed, so that the bytes compare as a terminated
             // string.
             char bytes[10] = {};
             EXPECT_EQ(f.Read(bytes, 9), 9u);
             EXPECT_STREQ(bytes, "three\r\nfo");
             EXPECT_EQ(f.GetPosition(), 19);
         },
         "ur", 23},
        {"back to the line before", [](CFile& f) { EXPECT_TRUE(f.SeekAbsolute(5)); }, "two", 10},
        {"back to the start", [](CFile& f) { EXPECT_TRUE(f.SeekAbsolute(0)); }, "one", 5},
        {"relative back", [](CFile& f) { EXPECT_TRUE(f.SeekRelative(-5)); }, "two", 10},
        {"relative ahead", [](CFile& f) { EXPECT_TRUE(f.SeekRelative(7)); }, "four", 23},
        {"to the end", [](CFile& f) { EXPECT_TRUE(f.SeekAbsolute(23)); }, "<none>", 23},
        {"length", [](CFile& f) { EXPECT_EQ(f.GetLength(), 23u); }, "three", 17},
        {"CRC of the whole source",
         [&](CFile& f)
         {
             EXPECT_EQ(f.GetSource()->CalculateCRC32(), CalculateCRC32(text.data(), text.size()));
             // The case goes back to 10 itself and so does not depend on where the checksum leaves
             // the position.
             EXPECT_TRUE(f.SeekAbsolute(10));
         },
         "three", 17},
    };
    Sources sources;
    // Blocks of 3 and 8 hold only part of the remaining text, so reads and seeks also have to go
    // past the held bytes; the full size covers those that stay within them.
    for (Kind kind : {kDisk, kArchive, kAppended})
        for (uint32_t block : {3u, 8u, CReadAhead::kBlockSize})
            for (Case const& c : cases)
            {
                CFile file;
                ASSERT_TRUE(sources.Open(file, kind, text, block));
                ASSERT_EQ(NextLine(file), "one");
                ASSERT_EQ(NextLine(file), "two");
                EXPECT_EQ(file.GetPosition(), 10);
                std::string label = std::string(kKindNames[kind]) + " block " + std::to_string(block) + ": " + c.name;
                c.act(file);
                EXPECT_EQ(NextLine(file), c.next) << label;
                EXPECT_EQ(file.GetPosition(), c.position) << label;
            }
}

// The archive kind is left out because it is opened for reading only. After "one" the position is
// 5, so "TWO" covers bytes 5 to 7 and the position becomes 8. Only the CR LF of the old line is
// left there, which reads as an empty line before "three".
TEST(ChunkedLineReader, WritesAfterLinesLandAtThePositionAndAreReadBack)
{
    Sources sources;
    for (Kind kind : {kDisk, kAppended})
    {
        CFile file;
        ASSERT_TRUE(sources.Open(file, kind, "one\r\ntwo\r\nthree\r\n"));
        ASSERT_EQ(NextLine(file), "one");
        EXPECT_EQ(file.Write("TWO", 3), 3u) << kKindNames[kind];
        EXPECT_EQ(file.GetPosition(), 8) << kKindNames[kind];
        EXPECT_EQ(NextLine(file), "") << kKindNames[kind];
        EXPECT_EQ(NextLine(file), "three") << kKindNames[kind];
        // The bytes held ahead before the write are not served again.
        ASSERT_TRUE(file.SeekAbsolute(0));
        EXPECT_EQ(NextLine(file), "one") << kKindNames[kind];
        EXPECT_EQ(NextLine(file), "TWO") << kKindNames[kind];
        // Cutting the file behind a line leaves nothing more to read.
        file.SetLength(5);
        ASSERT_TRUE(file.SeekAbsolute(0));
        EXPECT_EQ(NextLine(file), "one") << kKindNames[kind];
        EXPECT_EQ(NextLine(file), "<none>") << kKindNames[kind];
        EXPECT_EQ(file.GetLength(), 5u) << kKindNames[kind];
    }

    // On disk the bytes reach the file where the reader stood.
    TempDir dir;
    std::string path = dir.WriteFile("u.txt", "one\r\ntwo\r\nthree\r\n");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FILEMODE_READ | FILEMODE_WRITE));
    ASSERT_EQ(NextLine(file), "one");
    ASSERT_EQ(NextLine(file), "two");
    // The write replaces the "t" at 10. Had it gone where the read-ahead stopped, the byte would
    // have ended up behind the text still unread.
    EXPECT_EQ(file.Write("3", 1), 1u);
    EXPECT_EQ(NextLine(file), "hree");
    // Closed before the file is read by its path, so that no written byte is still waiting in a
    // buffer.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(TempDir::ReadFile(path), "one\r\ntwo\r\n3hree\r\n");
}

TEST(ChunkedLineReader, LongLinesAndTheLineLengthLimit)
{
    Sources sources;
    for (Kind kind : {kDisk, kArchive, kAppended})
    {
        std::string const label = kKindNames[kind];
        // Far longer than a block: the block grows to hold it.
        CFile big;
        std::string const longLine(100000, 'L');
        ASSERT_TRUE(sources.Open(big, kind, longLine + "\r\nend"));
        EXPECT_EQ(NextLine(big), longLine) << label;
        EXPECT_EQ(NextLine(big), "end") << label;

        // A limit of 10: a line of 10 reads; one of 11 reads as the end,
        // again and again, with the line emptied and the position kept.
        CFile file;
        // With a limit of 10, the first line ends at 12, the 11 x's and their line end fill 12 to
        // 24, "after" runs from 25 to 31, and the last 11 characters start at 32. The block of 4
        // is shorter than the limit, so even an allowed line needs the block to grow.
        ASSERT_TRUE(sources.Open(file, kind, "0123456789\r\n" + std::string(11, 'x') + "\r\nafter\r\n0123456789A",
                                 4, 10));
        EXPECT_EQ(NextLine(file), "0123456789") << label;
        // Starts with text, so that the check below shows the failed read emptied it.
        CJString line("kept?");
        EXPECT_FALSE(file.ReadLine(&line)) << label;
        EXPECT_STREQ(line.GetCharPtr(), "") << label;
        EXPECT_FALSE(file.ReadLine(&line)) << label;
        EXPECT_EQ(file.GetPosition(), 12) << label;
        // The reader does not skip a line that is too long; the caller has to seek past it, here
        // over 11 characters and 2 bytes of line end.
        ASSERT_TRUE(file.SeekAbsolute(12 + 13));
        EXPECT_EQ(NextLine(file), "after") << label;
        // The last line, without a line end, is held to the same limit.
        EXPECT_EQ(NextLine(file), "<none>") << label;
        EXPECT_EQ(file.GetPosition(), 32) << label;
    }
}

// The position has to count the bytes behind a NUL too: "ab", NUL, "cd" and CR LF make 7, and "ef"
// with its NUL makes 10. Stopping at the NUL would give "cd" as a line of its own.
TEST(ChunkedLineReader, NulBytesEndTheTextButNotTheLine)
{
    std::string const text("ab\0cd\r\nef\0", 10);
    Sources sources;
    for (Kind kind : {kDisk, kArchive, kAppended})
    {
        CFile file;
        ASSERT_TRUE(sources.Open(file, kind, text, 4));
        LinesRead read = ReadAll(file);
        EXPECT_EQ(read.lines, (std::vector<std::string>{"ab", "ef"})) << kKindNames[kind];
        EXPECT_EQ(read.ends, (std::vector<int>{7, 10})) << kKindNames[kind];
    }
    // A memory source, opened without any read limits, must give the same lines and positions as
    // the three kinds above.
    CFile memory;
    unsigned char* block = new unsigned char[text.size()];
    memcpy(block, text.data(), text.size());
    ASSERT_TRUE(memory.Open(new CMemFileBuf(block, text.size()), FILEMODE_READ));
    LinesRead read = ReadAll(memory);
    EXPECT_EQ(read.lines, (std::vector<std::string>{"ab", "ef"}));
    EXPECT_EQ(read.ends, (std::vector<int>{7, 10}));
}

// Both members are read through one archive object. A line of a.txt with its end takes 4 bytes,
// more than the block of 3, so a has to refill between reads of b. Each member must go on from its
// own place, wherever the other one left the archive.
TEST(ChunkedLineReader, MembersSharingTheArchiveHandleReadLinesInTurn)
{
    TempDir dir;
    std::string path = dir.Path("two.zip");
    ASSERT_TRUE(WriteArchive(path, {{"a.txt", "a1\r\na2\r\na3\r\na4"}, {"b.txt", "b1\nb2\nb3\nb4\n"}}));
    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
    CFile a, b;
    ASSERT_TRUE(a.Open(archive.OpenAFileWithinArchive("a.txt", FILEMODE_READ), FILEMODE_READ));
    ASSERT_TRUE(b.Open(archive.OpenAFileWithinArchive("b.txt", FILEMODE_READ), FILEMODE_READ));
    a.GetSource()->SetLineReadLimits(3, CReadAhead::kMaxLineLength);
    b.GetSource()->SetLineReadLimits(3, CReadAhead::kMaxLineLength);
    for (char const* n : {"1", "2", "3", "4"})
    {
        EXPECT_EQ(NextLine(a), std::string("a") + n);
        EXPECT_EQ(NextLine(b), std::string("b") + n);
    }
    EXPECT_EQ(NextLine(a), "<none>");
    EXPECT_EQ(NextLine(b), "<none>");
}

// Reaching the end must not be remembered as final: the next ReadLine has to ask the source again,
// or the appended line would never show up.
TEST(ChunkedLineReader, DiskFileThatGrowsAfterTheEndReadsOn)
{
    TempDir dir;
    std::string path = dir.WriteFile("grow.txt", "one\r\n");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FILEMODE_READ));
    EXPECT_EQ(NextLine(file), "one");
    EXPECT_EQ(NextLine(file), "<none>");
    FILE* other = fopen(path.c_str(), "ab");
    ASSERT_NE(other, nullptr);
    fputs("two\r\n", other);
    // Closing flushes the appended bytes to the file, so the first handle can see them. They begin
    // at 5, where the reader stopped, and the new line ends at 10.
    fclose(other);
    EXPECT_EQ(NextLine(file), "two");
    EXPECT_EQ(file.GetPosition(), 10);
}
