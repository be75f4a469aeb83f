#include "FilesTestSupport.h"

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

namespace
{
std::string Container(std::string const& data, int level = 6)
{
    uLongf room = compressBound((uLong)data.size());
    std::string packed(room, 0);
    compress2((Bytef*)&packed[0], &room, (Bytef const*)data.data(), (uLong)data.size(), level);
    packed.resize(room);
    uint32_t p = (uint32_t)packed.size(), n = (uint32_t)data.size();
    std::string out(1, '\1');
    out.append((char const*)&p, 4);
    out.append((char const*)&n, 4);
    return out + packed;
}

std::string ReadWhole(CFile& file)
{
    std::string out(file.GetLength(), 0);
    file.SeekAbsolute(0);
    out.resize(file.Read(&out[0], (unsigned)out.size()));
    return out;
}
} // namespace

TEST(CompressedContainer, WriteThenReadRoundTrip)
{
    DataFolder data;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    {
        CFile out;
        ASSERT_TRUE(out.Open("c.bin", FILEMODE_COMPRESSED | FILEMODE_CREATE | FILEMODE_WRITE));
        out.Write(text.data(), (unsigned)text.size());
        EXPECT_FALSE(TempDir::Exists(data.Path("c.bin"))); // nothing until Close
        EXPECT_TRUE(out.Close());
    }
    std::string raw = TempDir::ReadFile(data.Path("c.bin"));
    ASSERT_GT(raw.size(), 9u);
    EXPECT_EQ(raw[0], 1);
    uint32_t p, n;
    memcpy(&p, &raw[1], 4);
    memcpy(&n, &raw[5], 4);
    EXPECT_EQ(p, raw.size() - 9);
    EXPECT_EQ(n, text.size());
    EXPECT_EQ(raw, Container(text)); // level 6, the same bytes zlib gives

    CFile in;
    ASSERT_TRUE(in.Open("c.bin", FILEMODE_COMPRESSED | FILEMODE_READ));
    EXPECT_TRUE(in.GetCanDoVirtualRead()); // unpacked into memory
    EXPECT_EQ(ReadWhole(in), text);
}

TEST(CompressedContainer, PlainFilesReadAsThemselves)
{
    DataFolder data;
    data.WriteFile("plain.txt", "1 is the digit one");
    CFile in;
    ASSERT_TRUE(in.Open("plain.txt", FILEMODE_COMPRESSED | FILEMODE_READ));
    EXPECT_EQ(in.GetPosition(), 0);
    EXPECT_EQ(ReadWhole(in), "1 is the digit one");
    data.WriteFile("empty.txt", "");
    ASSERT_TRUE(in.Open("empty.txt", FILEMODE_COMPRESSED | FILEMODE_READ));
    EXPECT_EQ(in.GetLength(), 0u);
    EXPECT_FALSE(in.Open("missing.txt", FILEMODE_COMPRESSED | FILEMODE_READ));
}

TEST(CompressedContainer, DamagedContainersAreRefused)
{
    DataFolder data;
    std::string good = Container("hello hello hello hello");
    auto withLengths = [&](uint32_t p, uint32_t n)
    {
        std::string c = good;
        memcpy(&c[1], &p, 4);
        memcpy(&c[5], &n, 4);
        return c;
    };
    uint32_t p = (uint32_t)good.size() - 9;
    std::string flipped = good;
    flipped[12] ^= 0x40;
    struct Case
    {
        char const* name;
        std::string bytes;
    } cases[] = {
        {"header cut", good.substr(0, 6)},
        {"data cut", good.substr(0, good.size() - 3)},
        {"unpacks shorter than stated", withLengths(p, 24)},
        {"unpacks longer than stated", withLengths(p, 22)},
        {"packed length beyond the file", withLengths(p + 1, 23)},
        {"oversized unpacked length", withLengths(p, 0xFFFFFFF0u)},
        {"unpacked length beyond any deflate ratio", withLengths(p, 200u * 1024 * 1024)},
        {"corrupt stream", flipped},
        {"marker only", std::string(1, '\1')},
    };
    for (Case const& c : cases)
    {
        data.WriteFile("bad.bin", c.bytes);
        CFile in;
        EXPECT_FALSE(in.Open("bad.bin", FILEMODE_COMPRESSED | FILEMODE_READ)) << c.name;

        CFile raw;
        ASSERT_TRUE(raw.Open("bad.bin", FILEMODE_READ));
        CZLibCompressor compressor;
        unsigned n = 77;
        CZLibCompressor::EReadResult result;
        EXPECT_EQ(compressor.ReadAndDecompress(&raw, &n, &result), nullptr) << c.name;
        EXPECT_EQ(result, CZLibCompressor::READ_DAMAGED) << c.name;
        EXPECT_EQ(n, 77u) << c.name;
    }
}

TEST(CompressedContainer, CompressorDirectlyInsideAFile)
{
    CFile file;
    CMemFileBuf* memory = new CMemFileBuf;
    ASSERT_TRUE(file.Open(memory, FILEMODE_READ | FILEMODE_WRITE));
    file.Write("HEAD", 4);
    std::string payload(100000, 'q');
    CZLibCompressor compressor;
    EXPECT_TRUE(compressor.CompressAndWrite(&file, (unsigned char const*)payload.data(), payload.size(), 9));
    file.Write("TAIL", 4);

    file.SeekAbsolute(4);
    unsigned n = 0;
    unsigned char* block = compressor.ReadAndDecompress(&file, &n);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string((char*)block, n), payload);
    delete[] block;
    char tail[5] = {};
    file.Read(tail, 4);
    EXPECT_STREQ(tail, "TAIL");

    // Output room is n * 101 / 100 + 12 bytes (at least what zlib asks for).
    unsigned char* out = nullptr;
    unsigned long packed = compressor.Compress(&out, (unsigned char const*)"", 0, 6);
    EXPECT_GT(packed, 0u);
    delete[] out;
}

TEST(CompressedContainer, TargetThatCannotBeWrittenIsReportedByClose)
{
    DataFolder data;
    CFile out;
    ASSERT_TRUE(out.Open("no/such/folder/c.bin", FILEMODE_COMPRESSED | FILEMODE_CREATE | FILEMODE_WRITE));
    out.Write("data", 4);
    EXPECT_FALSE(out.Close());
    EXPECT_FALSE(out.IsOpen());
}

TEST(CompressedContainer, OnlyANamedCompressedWriteIsPackedOnClose)
{
    // A source handed in with the compressed-write bits has no target to
    // pack into: Close just closes it, whatever kind of source it is.
    DataFolder data;
    std::string path = data.WriteFile("plain.bin", "plain");
    CFileBuf* disk = CFileBuf::NewOpen("plain.bin", FILEMODE_READ | FILEMODE_WRITE);
    ASSERT_NE(disk, nullptr);
    CFile file;
    ASSERT_TRUE(file.Open(disk, FILEMODE_COMPRESSED | FILEMODE_WRITE));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(TempDir::ReadFile(path), "plain");

    // Nor does a dropped compressed write leave its target for a later one.
    ASSERT_TRUE(file.Open("dropped.bin", FILEMODE_COMPRESSED | FILEMODE_CREATE | FILEMODE_WRITE));
    file.Discard();
    CMemFileBuf* memory = new CMemFileBuf;
    ASSERT_TRUE(file.Open(memory, FILEMODE_COMPRESSED | FILEMODE_CREATE | FILEMODE_WRITE));
    file.Write("data", 4);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(TempDir::List(data.Path()), std::vector<std::string>{"plain.bin"});
}
