#include "FilesTestSupport.h"

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZLibCompressor.h"
#include "core/files/FailedSystemCall.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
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

namespace
{
char const kUnderBoundVariable[] = "NIMBREL_TEST_CONTAINER_UNDER_BOUND";
// The most memory one allocation may take in the bounded start.
unsigned long const kBoundMegabytes = 64;

// In the bounded start of this program: the container of the row, opened as
// a compressed file and read by the compressor, what each gave and the
// failed call noted, on standard output.
void OpenUnderTheBound(std::string const& row)
{
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator is bounded by its options (set by the
    // parent); any other by the address space.
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        unsigned long long pages = 0;
        if (std::fscanf(statm, "%llu", &pages) == 1)
        {
            rlimit limit;
            limit.rlim_cur = limit.rlim_max =
                rlim_t(pages * (unsigned long long)sysconf(_SC_PAGESIZE) + (kBoundMegabytes << 20));
            setrlimit(RLIMIT_AS, &limit);
        }
        std::fclose(statm);
    }
#endif
    DataFolder data;
    uint32_t const large = 128u << 20;
    std::string bytes;
    if (row == "within")
        bytes = Container(std::string(1u << 20, 'a'));
    else if (row == "lie")
        bytes = Container("hello hello"), std::memcpy(&bytes[5], &large, 4);
    else
    {
        // 128 MiB of zeros packed, made with zlib in pieces: no piece asks
        // for more than the bound.
        std::string zeros(1u << 20, '\0');
        z_stream z{};
        deflateInit(&z, 9);
        std::string packed;
        for (int k = 0; k < 128; ++k)
        {
            z.next_in = (Bytef*)zeros.data();
            z.avail_in = uInt(zeros.size());
            int const flush = k == 127 ? Z_FINISH : Z_NO_FLUSH;
            do
            {
                char out[65536];
                z.next_out = (Bytef*)out;
                z.avail_out = sizeof out;
                deflate(&z, flush);
                packed.append(out, sizeof out - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        uint32_t const p = uint32_t(packed.size());
        bytes = std::string(1, '\1') + std::string((char const*)&p, 4) + std::string((char const*)&large, 4) + packed;
    }
    data.WriteFile("box.bin", bytes);
    ForgetFailedSystemCalls();
    CFile in;
    bool const opened = in.Open("box.bin", FILEMODE_COMPRESSED | FILEMODE_READ);
    CFile raw;
    CZLibCompressor::EReadResult result = CZLibCompressor::READ_OK;
    unsigned n = 0;
    unsigned char* block = nullptr;
    if (raw.Open("box.bin", FILEMODE_READ))
        block = CZLibCompressor().ReadAndDecompress(&raw, &n, &result);
    delete[] block;
    CFailedSystemCall const failed = FirstFailedSystemCall();
    std::printf("open %d result %d noted %s %d\n", int(opened), int(result), failed.call ? failed.call : "none",
                failed.error);
}
} // namespace

TEST(CompressedContainer, RoomTheSystemRefusesIsItsFailedCallNeverDamagedData)
{
    // Started again by the test, under a bound of memory, for one row.
    if (char const* row = std::getenv(kUnderBoundVariable))
    {
        OpenUnderTheBound(row);
        std::fflush(stdout);
        _exit(0);
    }
    // A container that states twice the bound, from packed bytes that can
    // give it: the room the system refuses is a failed call, noted with its
    // error, and neither the open nor the compressor takes the container for
    // damaged. Beside it, a container within the bound opens, and one whose
    // stated length its packed bytes cannot give is damaged, whatever the
    // bound, with no call noted.
    struct Row
    {
        char const* what;
        char const* row;
        std::string out;
    };
    Row const table[] = {
        {"room past the bound", "past",
         "open 0 result " + std::to_string(int(CZLibCompressor::READ_NO_MEMORY)) + " noted an allocation " +
             std::to_string(ENOMEM) + "\n"},
        {"room within the bound", "within", "open 1 result 0 noted none 0\n"},
        {"a length its bytes cannot give", "lie",
         "open 0 result " + std::to_string(int(CZLibCompressor::READ_DAMAGED)) + " noted none 0\n"},
    };
    std::string const self = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                             std::string(".") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    char const* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string const options = std::string(sanitizer ? sanitizer : "") +
                                ":allocator_may_return_null=1:max_allocation_size_mb=" +
                                std::to_string(kBoundMegabytes);
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ScopedEnv which(kUnderBoundVariable, row.row);
        ScopedEnv bound("ASAN_OPTIONS", options.c_str());
        ChildResult const r = RunProgram({"/proc/self/exe", "--gtest_filter=" + self});
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        // The program's own lines aside, what the row gave.
        size_t const at = r.out.find("open ");
        EXPECT_EQ(at == std::string::npos ? r.out : r.out.substr(at), row.out) << r.err;
    }
}
