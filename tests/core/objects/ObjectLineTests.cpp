// The object readers' line reader: lines taken straight from a memory block
// against a plain model of the block source's rules and against the file
// layer's own line reader, the line rooms kept per nesting level, and going
// back to a line read before.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"

namespace
{
// A memory source of another class: the object readers take its lines
// through CFile::ReadLine instead of straight from the block.
class CIndirectMemory : public CMemFileBuf
{
public:
    using CMemFileBuf::CMemFileBuf;
};

// The bytes of a literal, NULs included.
template <size_t N> std::string Bytes(char const (&text)[N])
{
    return std::string(text, N - 1);
}

struct SplitLine
{
    std::string whole; // the line up to its end or its first NUL
    std::string text;  // behind the leading spaces and tabs
    long equals;       // offset of the first '=' in text, -1 for none
    size_t start;      // offset of the line in the block
    size_t next;       // offset of the line after it
};

// The lines of a block by the memory source's rules, written out plainly:
// a line ends at the first CR or LF, then one CR and one LF are skipped; a
// NUL ends the text of its line.
std::vector<SplitLine> ExpectedLines(std::string const& block)
{
    std::vector<SplitLine> lines;
    size_t at = 0;
    while (at < block.size())
    {
        size_t end = block.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = block.size();
        std::string const raw = block.substr(at, end - at);
        SplitLine line;
        line.start = at;
        line.whole = raw.substr(0, raw.find('\0'));
        line.text = line.whole.substr(std::min(line.whole.find_first_not_of(" \t"), line.whole.size()));
        size_t const equals = line.text.find('=');
        line.equals = equals == std::string::npos ? -1 : static_cast<long>(equals);
        at = end;
        if (at < block.size() && block[at] == '\r')
            ++at;
        if (at < block.size() && block[at] == '\n')
            ++at;
        line.next = at;
        lines.push_back(line);
    }
    return lines;
}

// A stream over a copy of the block: the block's own class, or another
// class of memory source when indirect.
struct BlockStream
{
    BlockStream(std::string const& block, bool indirect)
    {
        // Exactly the block's bytes, so that a read past its end is seen.
        unsigned char* bytes = new unsigned char[block.size()];
        memcpy(bytes, block.data(), block.size());
        source = indirect ? new CIndirectMemory(bytes, block.size()) : new CMemFileBuf(bytes, block.size());
        stream.Open(source, FILEMODE_READ, CObjectStream::kReferencesDisabled);
    }
    // The block as the source holds it now.
    std::string Held() const
    {
        return std::string(reinterpret_cast<char const*>(source->GetBlock()), source->GetLength());
    }

    CMemFileBuf* source; // owned by the stream
    CObjectStream stream;
};

SplitLine Taken(CObjectLine const& line)
{
    SplitLine read;
    read.whole = line.Whole();
    read.text = line.Text();
    read.equals = line.Equals() ? static_cast<long>(line.Equals() - line.Text()) : -1;
    return read;
}

// Reads every line, checking each against the model and the position
// behind it; then the block must be as it was although each line was cut
// at its '=' as the object readers do.
void ExpectLinesAsModelled(std::string const& block, bool indirect)
{
    std::vector<SplitLine> const expected = ExpectedLines(block);
    BlockStream in(block, indirect);
    CObjectLine line(&in.stream);
    size_t count = 0;
    while (line.Read())
    {
        ASSERT_LT(count, expected.size()) << indirect << " [" << block << "]";
        SplitLine const read = Taken(line);
        SplitLine const& want = expected[count];
        EXPECT_EQ(want.whole, read.whole) << indirect << " line " << count << " [" << block << "]";
        EXPECT_EQ(want.text, read.text) << indirect << " line " << count << " [" << block << "]";
        EXPECT_EQ(want.equals, read.equals) << indirect << " line " << count << " [" << block << "]";
        EXPECT_EQ(static_cast<int>(want.next), in.stream.GetReadPosition())
            << indirect << " line " << count << " [" << block << "]";
        if (line.Equals())
            *line.Equals() = 0;
        ++count;
    }
    EXPECT_EQ(expected.size(), count) << indirect << " [" << block << "]";
    EXPECT_EQ(expected.size(), in.stream.GetLineCount()) << indirect << " [" << block << "]";
    EXPECT_EQ(block, in.Held()) << indirect;
    EXPECT_FALSE(line.Read());
    EXPECT_STREQ("", line.Text());
    EXPECT_EQ(nullptr, line.Equals());
}
} // namespace

TEST(ObjectLineReader, LinesSplitAlikeFromABlockAndThroughTheLineReader)
{
    // The reader copies lines out of a memory block sixteen bytes at a time,
    // finding the line end, the text and its '=' on the way: lines and
    // blanks of every length around those sixteen bytes, NULs before and
    // after an '=', every kind of line end, and lines at the very end.
    std::string const filler(40, 'x');
    std::vector<std::string> blocks = {
        "",
        "a=b",
        "\r\n\r\n",
        "\n\r\n\r",
        "Name=value\rNext=1\nLast=2\r\n\r\nAfter=3",
        Bytes("Name=a\0b=c\r\nNul\0=x\r\n\0=y\r\n"),
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tDeep=1\r\n",
        "                \r\n \t \t \t \t \t \t \t \t=\r\n",
        filler + "=" + filler + "\r\n" + filler + "\r\n=" + filler,
    };
    for (size_t length = 0; length <= 40; ++length)
        for (size_t equals :
             {size_t(0), size_t(7), size_t(15), size_t(16), size_t(17), size_t(31), size_t(99)})
        {
            std::string line = std::string(length % 5, '\t') + std::string(length, 'n');
            if (equals < line.size())
                line[equals] = '=';
            blocks.push_back(line + "\r\n" + line);
        }
    for (std::string const& block : blocks)
        for (bool indirect : {false, true})
            ExpectLinesAsModelled(block, indirect);

    // A line far longer than a line's first room grows it and keeps every byte.
    std::string longLine(100000, 'v');
    longLine[70000] = '=';
    BlockStream in("  " + longLine + "\r\nNext=1", false);
    CObjectLine line(&in.stream);
    ASSERT_TRUE(line.Read());
    EXPECT_EQ(longLine, line.Text());
    EXPECT_EQ(70000, line.Equals() - line.Text());
    ASSERT_TRUE(line.Read());
    EXPECT_STREQ("Next=1", line.Whole());
}

TEST(ObjectLineReader, LinesEndingAroundEachStepAndAtEveryDistanceFromTheBlockEnd)
{
    // A line is taken sixteen or thirty-two bytes at once when the block
    // holds a byte more, through a window onto the block's last sixteen
    // bytes, or byte by byte: every line length around those steps and
    // around a first room's size, with each line end, set at every distance
    // from the end of the block, with blanks, an '=' and a NUL moved across
    // the steps.
    char const* const lineEnds[] = {"", "\r", "\n", "\r\n", "\n\r", "\r\r\n", "\n\n"};
    size_t const lengths[] = {0,  1,  2,  14, 15, 16, 17,  18,  30,  31,
                              32, 33, 34, 47, 48, 49, 127, 128, 129, 200};
    size_t const tails[] = {0, 1, 2, 3, 13, 14, 15, 16, 17, 18, 31, 32, 33, 34};
    struct
    {
        size_t blanks; // leading blanks
        size_t equals; // offset of an '=' in the line, or past it
        size_t nul;    // offset of a NUL in the line, or past it
    } const shapes[] = {
        {0, 99999, 99999}, {2, 5, 99999},   {1, 15, 99999},  {0, 16, 99999}, {3, 31, 99999},
        {0, 32, 99999},    {16, 20, 99999}, {17, 33, 99999}, {0, 9, 4},      {0, 4, 9},
        {15, 30, 16},      {33, 40, 99999}, {0, 20, 5},      {0, 40, 20},
    };
    size_t blocks = 0;
    for (size_t length : lengths)
        for (auto const& shape : shapes)
        {
            std::string line(length, 'k');
            for (size_t i = 0; i < std::min(shape.blanks, length); ++i)
                line[i] = i % 3 == 1 ? ' ' : '\t';
            if (shape.equals < length)
                line[shape.equals] = '=';
            if (shape.nul < length)
                line[shape.nul] = '\0';
            for (char const* lineEnd : lineEnds)
                for (size_t tail : tails)
                {
                    // A line before it, its own line, and lines after it
                    // that fill the given number of bytes.
                    std::string block = "Lead=0\r\n" + line + lineEnd;
                    std::string after;
                    while (after.size() < tail)
                        after += after.size() % 4 == 3 ? '\n' : 'a';
                    block += after;
                    ExpectLinesAsModelled(block, false);
                    if (HasFailure())
                        return;
                    ++blocks;
                }
        }
    // The file layer's line reader for a sample of them.
    for (size_t length : lengths)
        for (char const* lineEnd : lineEnds)
            ExpectLinesAsModelled("A=1\r\n\t" + std::string(length, 'w') + "=x" + lineEnd + "B", true);
    EXPECT_GT(blocks, 20000u);
}

TEST(ObjectLineReader, GoingBackToALineStartReadsTheLineAsItWas)
{
    // The object readers look ahead and go back to where a line started;
    // they cut the lines they read, never the block.
    std::string const block = Bytes("  Name=first\r\n\tNul\0=x\r\n") + std::string(40, 'z') + "=long\n\r\n" +
                              std::string(20, ' ') + "Deep=1\r\nLast=end";
    std::vector<SplitLine> const expected = ExpectedLines(block);
    for (bool indirect : {false, true})
    {
        BlockStream in(block, indirect);
        CObjectLine line(&in.stream);
        for (size_t first = 0; first < expected.size(); ++first)
        {
            ASSERT_TRUE(in.stream.SeekAbsolute(static_cast<int>(expected[first].start)));
            for (size_t i = first; i < expected.size(); ++i)
            {
                ASSERT_TRUE(line.Read()) << indirect << " " << first << " " << i;
                SplitLine const read = Taken(line);
                EXPECT_EQ(expected[i].whole, read.whole) << indirect << " " << first << " " << i;
                EXPECT_EQ(expected[i].equals, read.equals) << indirect << " " << first << " " << i;
                if (line.Equals())
                    *line.Equals() = 0;
                memset(line.Text(), 'X', strlen(line.Text()));
            }
            EXPECT_FALSE(line.Read());
        }
        EXPECT_EQ(block, in.Held());

        // Past the block's end there is no line.
        ASSERT_TRUE(in.stream.SeekAbsolute(static_cast<int>(block.size() + 5)));
        EXPECT_FALSE(line.Read());
        EXPECT_EQ(nullptr, line.Equals());
    }
}

TEST(ObjectLineReader, EachNestingLevelKeepsItsLineWhileDeeperLevelsRead)
{
    // A line reader per level, as nested objects make them, more levels
    // than the stream keeps rooms for: every level's line, short or longer
    // than a first room, stays as read while the levels below it read.
    int const kLevels = 14;
    std::vector<std::string> texts;
    std::string block;
    for (int level = 0; level < kLevels; ++level)
    {
        std::string text = "Level " + std::to_string(level) + "=" +
                           std::string(level % 3 == 2 ? 300 : level % 3 * 20, char('a' + level));
        texts.push_back(text);
        block += std::string(level % 4, '\t') + text + "\r\n";
    }
    for (int round = 0; round < 2; ++round)
    {
        // The second round takes the rooms the first handed back.
        BlockStream in(block, false);
        std::vector<std::unique_ptr<CObjectLine>> lines;
        for (int level = 0; level < kLevels; ++level)
        {
            lines.emplace_back(new CObjectLine(&in.stream));
            ASSERT_TRUE(lines.back()->Read()) << level;
            *lines.back()->Equals() = 0;
        }
        for (int level = 0; level < kLevels; ++level)
        {
            std::string const& text = texts[level];
            EXPECT_EQ(text.substr(0, text.find('=')), lines[level]->Text()) << round << " " << level;
            EXPECT_EQ(text.substr(text.find('=') + 1), lines[level]->Equals() + 1) << round << " " << level;
        }
        EXPECT_FALSE(lines.back()->Read());
    }
}

TEST(ObjectLineReader, LinesReadAreCutWithoutTouchingTextsSharingTheirBuffer)
{
    // Readers cut each line in place at its '=' and hand their line rooms
    // to the readers after them. A text made from a line must keep its
    // characters through all of that.
    CJString kept;
    {
        BlockStream in("Weight=5\r\nLeaf Name=x\r\n", false);
        CObjectLine line(&in.stream);
        ASSERT_TRUE(line.Read());
        kept = line.Text();
        ASSERT_TRUE(line.Read());
        char* cut = line.Text();
        *line.Equals() = 0;
        EXPECT_STREQ("Leaf Name", cut);
    }
    EXPECT_EQ(CJString("Weight=5"), kept);
    for (int i = 0; i < 40; ++i)
    {
        CTestSpecialLeaf leaf;
        ASSERT_TRUE(ReadTextInto(&leaf, "CTestSpecialLeaf\r\n{\r\nLeaf Name=after\r\nWeight=6\r\n}\r\n"));
        EXPECT_EQ(CJString("after"), leaf.m_LeafName);
    }
    EXPECT_EQ(CJString("Weight=5"), kept);

    // Readers nested deeper than the buffers kept for reuse each still get
    // a line of their own: the values of every level stay apart.
    int const kLevels = 30;
    std::string deep = "CTestFormControl\r\n{\r\n";
    for (int i = 0; i < kLevels; ++i)
        deep += "Control Name=level " + std::to_string(i) +
                "\r\nChild Controls=Array\r\n{\r\nChild Control=CTestFormControl\r\n{\r\n";
    for (int i = 0; i < kLevels; ++i)
        deep += "}\r\n}\r\n";
    deep += "}\r\n";
    CTestFormControl root;
    ASSERT_TRUE(ReadTextInto(&root, deep));
    CTestFormControl const* control = &root;
    for (int i = 0; i < kLevels; ++i)
    {
        EXPECT_EQ(CJString(("level " + std::to_string(i)).c_str()), control->m_ControlName) << i;
        ASSERT_EQ(1u, control->m_ChildCount) << i;
        control = static_cast<CTestFormControl const*>(control->m_pChildControls[0]);
    }
    EXPECT_EQ(0u, control->m_ChildCount);
}
