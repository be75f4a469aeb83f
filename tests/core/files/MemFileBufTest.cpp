/*
 * Pins down how the in-memory byte buffer grows, seeks, hands out direct pointers and gives up its
 * block. A write moves the position forward, so a test that reads back either seeks to 0 first or
 * looks at the block itself. DetachBuffer and CreateFromFile leave the caller something to delete.
 */
#include "FilesTestSupport.h"

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/text/CJString.h"

#include <gtest/gtest.h>

TEST(MemFileBuf, EmptySourceReadsNothing)
{
    CMemFileBuf source;
    char buffer[4];
    CJString line;
    EXPECT_EQ(source.Read(buffer, 4), 0u);
    EXPECT_FALSE(source.ReadLine(&line));
    EXPECT_EQ(source.GetLength(), 0u);
    EXPECT_EQ(source.VirtualRead(1), nullptr);
    CMemFileBuf other;
    EXPECT_FALSE(source.IsTheSameAs(&other)); // no blocks
}

TEST(MemFileBuf, GrowsByHalfWithAtLeastFourBytes)
{
    CMemFileBuf source;
    // The steps build on each other: the length runs 1, 4, 5, 9, 10, 13, 113. A full buffer grows
    // by half its capacity or by four bytes, whichever is more: 4 + 4 = 8, 8 + 4 = 12, 12 + 6 =
    // 18. The last step needs 113, more than 18 + 9 = 27, so it gets exactly that.
    struct Step
    {
        unsigned bytes;
        unsigned capacity;
    } steps[] = {{1, 4}, {3, 4}, {1, 8}, {4, 12}, {1, 12}, {3, 18}, {100, 113}};
    for (Step const& step : steps)
    {
        std::string data(step.bytes, 'z');
        EXPECT_EQ(source.Write(data.data(), step.bytes), step.bytes);
        EXPECT_EQ(source.GetCapacity(), step.capacity);
    }
}

TEST(MemFileBuf, WritingPastTheEndGrowsAndZeroFillsTheGap)
{
    CMemFileBuf source;
    source.Write("abcd", 4);
    EXPECT_TRUE(source.SeekAbsolute(10));
    source.Write("z", 1);
    EXPECT_EQ(source.GetLength(), 11u);
    // From length 4 to position 10 leaves six zero bytes, and the z lands at index 10.
    EXPECT_EQ(std::string((char const*)source.GetBlock() + 4, 7), std::string(6, '\0') + "z");
    EXPECT_FALSE(source.SeekAbsolute(-1));
    EXPECT_FALSE(source.SeekRelative(-100));
    // The refused seeks leave the position where the write ended.
    EXPECT_EQ(source.GetPosition(), 11);
}

TEST(MemFileBuf, VirtualReadStopsAtTheEnd)
{
    CFile file;
    CMemFileBuf* source = new CMemFileBuf;
    source->Write("0123456789", 10);
    source->SeekAbsolute(0);
    ASSERT_TRUE(file.Open(source, FILEMODE_READ));
    ASSERT_TRUE(file.GetCanDoVirtualRead());
    unsigned char* p = file.VirtualRead(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string((char*)p, 4), "0123");
    EXPECT_EQ(file.GetPosition(), 4);
    // 4 + 7 passes the end at 10, so nothing is read and the position stays.
    EXPECT_EQ(file.VirtualRead(7), nullptr);
    EXPECT_EQ(file.GetPosition(), 4);
    EXPECT_NE(file.VirtualRead(6), nullptr);
    EXPECT_EQ(file.VirtualRead(1), nullptr);
    // Refused requests count too: 4 + 7 + 6 + 1 = 18.
    EXPECT_EQ(file.GetVirtualReadBytes(), 18u);
}

TEST(MemFileBuf, DetachHandsOverTheBlock)
{
    CMemFileBuf source;
    source.Write("abc", 3);
    unsigned char* block = source.DetachBuffer();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string((char*)block, 3), "abc");
    // The detached block belongs to the caller and is freed as an array.
    delete[] block;
    EXPECT_EQ(source.GetLength(), 0u);
    EXPECT_EQ(source.GetCapacity(), 0u);
    source.Write("x", 1);
    EXPECT_NE(source.GetBlock(), nullptr);
    EXPECT_EQ(source.GetLength(), 1u);
}

TEST(MemFileBuf, CopyZeroAndCompare)
{
    CMemFileBuf a, b;
    a.Write("same", 4);
    b.Copy(&a);
    EXPECT_TRUE(a.IsTheSameAs(&b));
    b.Zero();
    EXPECT_EQ(b.GetLength(), 0u);
    // Zero drops the content but keeps the capacity.
    EXPECT_EQ(b.GetCapacity(), 4u);
    b.Write("diff", 4);
    // The lengths are equal, so only the bytes tell the two apart.
    EXPECT_FALSE(a.IsTheSameAs(&b));
    a.Create(100);
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_GE(a.GetCapacity(), 100u);
}

TEST(MemFileBuf, CreateFromFile)
{
    DataFolder data;
    data.WriteFile("f.bin", "file bytes");
    CMemFileBuf* source = CMemFileBuf::CreateFromFile("f.bin", FILEMODE_READ);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(std::string((char const*)source->GetBlock(), source->GetLength()), "file bytes");
    delete source;
    EXPECT_EQ(CMemFileBuf::CreateFromFile("missing.bin", FILEMODE_READ), nullptr);
}
