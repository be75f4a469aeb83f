// The raw frame block: its exact byte layout, reading it back, and refusing
// blocks that are cut short or do not fit their header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "support/ChildProcess.h"

namespace
{
// Pins the raw frame block byte for byte and checks that damaged blocks are refused. Two builders
// write 56-byte reference blocks by hand, one plain and one run-length; the tests load them,
// compare them with what a frame saves, or cut and patch them first. Both blocks have the flags at
// byte 12, the main size at 16, four band sizes from 20, the main pixels at 36 and two scan table
// entries at 48. The patched offsets in the tests rely on this layout. Size-limit tests run in a
// child process, because a size above the limit ends the process.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    // The list holds ints so that callers can write 0x82 or 0x10 in braces without a narrowing
    // error; the cast keeps the low 8 bits.
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 12 becomes 0C 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Saves through a memory-backed CFile and answers the bytes written.
std::vector<uint8_t> SaveToBytes(CFrame const& frame)
{
    CMemFileBuf* buffer = new CMemFileBuf();
    CFile file;
    EXPECT_TRUE(file.Open(buffer, 0x2));
    EXPECT_TRUE(frame.Save(&file));
    // The bytes are copied while the file is still open, because the raw buffer pointer is not
    // used again after Close.
    std::vector<uint8_t> out(buffer->GetBlock(), buffer->GetBlock() + buffer->GetLength());
    file.Close();
    return out;
}

// The 3 x 2 16-bit frame with offset (-1, -2) and pixels 1..6.
void MakeSmallFrame(CFrame* frame)
{
    frame->Initialize(3, 2, 16);
    frame->SetUpperLeftOffset(-1, -2);
    // Pixels are written straight into the buffer in memory order, so row 0 holds 1, 2, 3 and row
    // 1 holds 4, 5, 6.
    uint16_t* pixels = reinterpret_cast<uint16_t*>(frame->GetBuffer());
    for (int i = 0; i < 6; ++i)
        pixels[i] = static_cast<uint16_t>(i + 1);
}

std::vector<uint8_t> SmallFrameBlock()
{
    // The offset is stored negated: (-1, -2) appears as 01 00 02 00. Then come width 3, height 2
    // and two zero bytes, flags 0x40 for 16 bits, and the main size 3 x 2 x 2 = 12.
    std::vector<uint8_t> block = Bytes({0x35, 0x10, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00,
                                        0x40, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00});
    for (int i = 0; i < 4; ++i)
        Append32(block, 0);
    // Each pixel takes two bytes, low byte first, so the high byte is 0 for the values 1 to 6.
    for (int i = 1; i <= 6; ++i)
    {
        block.push_back(static_cast<uint8_t>(i));
        block.push_back(0);
    }
    // Scan table entries count pixels in a plain frame: row 1 starts at 3, not at byte 6.
    Append32(block, 0);
    Append32(block, 3);
    return block;
}

// An 8-bit colour-0 run-length frame of 4 x 2: row 0 = fill 2 of index 7 and
// skip 2; row 1 = literal 4 of 1, 2, 3, 4.
std::vector<uint8_t> RunLengthBlock()
{
    // The first four bytes are a placeholder for the length word. In a control byte 0x80 marks a
    // skip, 0x40 a literal and neither a fill, with the count in the low bits: 0x02 fills 2, 0x82
    // skips 2, 0x44 is followed by 4 pixels.
    std::vector<uint8_t> stream = {0, 0, 0, 0, 0x02, 7, 0x82, 0x44, 1, 2, 3, 4};
    // The length counts its own four bytes: 4 + 3 for row 0 + 5 for row 1 = 12.
    uint32_t const size = static_cast<uint32_t>(stream.size());
    std::memcpy(stream.data(), &size, 4);
    std::vector<uint8_t> block = Bytes({0x35, 8, 0, 0, 0, 0, 4, 0, 2, 0, 0, 0});
    Append32(block, 0x20 | 0x2);
    Append32(block, size);
    for (int i = 0; i < 4; ++i)
        Append32(block, 0);
    block.insert(block.end(), stream.begin(), stream.end());
    // Here the scan table holds byte offsets into the stream, length word included: row 0 starts
    // at 4, and its three bytes put row 1 at 7.
    Append32(block, 4);
    Append32(block, 7);
    return block;
}
} // namespace

TEST(FrameBlock, SmallPlainFrameHasTheDocumentedBytes)
{
    CFrame frame;
    MakeSmallFrame(&frame);
    std::vector<uint8_t> const written = SaveToBytes(frame);
    // 20 bytes of header, 16 of band sizes, 12 of pixels and 8 of scan table.
    EXPECT_EQ(written.size(), 56u);
    EXPECT_EQ(written, SmallFrameBlock());
}

TEST(FrameBlock, SmallPlainFrameReadsBack)
{
    std::vector<uint8_t> const block = SmallFrameBlock();
    CFrame frame;
    size_t used = 0;
    ASSERT_TRUE(frame.LoadFromMemory(block.data(), block.size(), &used));
    EXPECT_EQ(used, block.size());
    EXPECT_EQ(frame.GetUpperLeftOffsetX(), -1);
    EXPECT_EQ(frame.GetUpperLeftOffsetY(), -2);
    EXPECT_EQ(frame.GetWidth(), 3u);
    EXPECT_EQ(frame.GetHeight(), 2u);
    // The shift is the exponent of the largest power of two that fits the size, so 3 and 2 both
    // give 1. It is not the stored offset.
    EXPECT_EQ(frame.GetShiftX(), 1u);
    EXPECT_EQ(frame.GetShiftY(), 1u);
    EXPECT_EQ(frame.GetFlags(), 0x40u);
    EXPECT_EQ(frame.GetYTable()[0], 0u);
    EXPECT_EQ(frame.GetYTable()[1], 3u);
    EXPECT_EQ(frame.PPoint(-1, -2), 1u);
    // The offset is subtracted first: column 1 + 1 = 2, row -1 + 2 = 1, so index 1 x 3 + 2 = 5,
    // which holds 6.
    EXPECT_EQ(frame.PPoint(1, -1), 6u);
}

TEST(FrameBlock, ReadsThroughAFile)
{
    std::vector<uint8_t> block = SmallFrameBlock();
    block.push_back(0x99); // the next thing in the file stays unread
    unsigned char* copy = new unsigned char[block.size()];
    std::memcpy(copy, block.data(), block.size());
    CFile file;
    ASSERT_TRUE(file.Open(new CMemFileBuf(copy, block.size()), 0x1));
    CFrame frame;
    ASSERT_TRUE(frame.Load(&file));
    EXPECT_EQ(file.GetPosition(), 56);
    EXPECT_EQ(frame.PPoint(0, -2), 2u);
}

TEST(FrameBlock, HeightOneKeepsATwoEntryScanTable)
{
    CFrame source;
    source.Initialize(5, 1, 8);
    std::vector<uint8_t> const block = SaveToBytes(source);
    CFrame frame;
    ASSERT_TRUE(frame.LoadFromMemory(block.data(), block.size(), nullptr));
    EXPECT_EQ(frame.GetYTable()[0], 0u);
    // With one row there is no second row to measure the step from, so the extra entry has to
    // carry it: 5 - 0 gives the scan width.
    EXPECT_EQ(frame.GetYTable()[1], 5u);
    EXPECT_EQ(frame.GetScanWidth(), 5u);
}

TEST(FrameBlock, RunLengthFrameRoundTrips)
{
    std::vector<uint8_t> const block = RunLengthBlock();
    CFrame frame;
    ASSERT_TRUE(frame.LoadFromMemory(block.data(), block.size(), nullptr));
    EXPECT_EQ(frame.GetFlags(), 0x22u);
    // For a run-length frame this form of PPoint tells covered from skipped, not the index: the
    // fill of 7 answers all ones and the skip answers 0.
    EXPECT_EQ(frame.PPoint(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(frame.PPoint(2, 0), 0u);
    EXPECT_EQ(frame.PPoint(3, 1), 0xFFFFFFFFu);
    EXPECT_EQ(SaveToBytes(frame), block);
}

TEST(FrameBlock, WrongVersionIsRefusedAndLeavesTheFrame)
{
    std::vector<uint8_t> block = SmallFrameBlock();
    block[0] = '4';
    CFrame frame;
    // The frame starts with a size and depth unlike the block's, so a load that changed it before
    // checking the version would show.
    frame.Initialize(2, 2, 32);
    EXPECT_FALSE(frame.LoadFromMemory(block.data(), block.size(), nullptr));
    EXPECT_EQ(frame.GetWidth(), 2u);
    EXPECT_EQ(frame.GetBitDepth(), 32u);
}

TEST(FrameBlock, EveryTruncationIsRefused)
{
    for (std::vector<uint8_t> const& block : {SmallFrameBlock(), RunLengthBlock()})
        for (size_t n = 0; n < block.size(); ++n)
        {
            CFrame frame;
            EXPECT_FALSE(frame.LoadFromMemory(block.data(), n, nullptr)) << "length " << n;
            // A refused load must not leave a half-filled buffer in a new frame, wherever the cut
            // falls.
            EXPECT_EQ(frame.GetBuffer(), nullptr);
        }
}

TEST(FrameBlock, InconsistentBlocksAreRefused)
{
    struct Case
    {
        char const* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        bool runLength;
    };
    // Each case patches one field and leaves the rest valid. Offsets from 36 to 47 fall in the
    // main data and from 48 in the scan table. In the run-length block, byte 40 turns fill 2 into
    // fill 3, so row 0 covers 3 + 2 = 5 of 4 pixels; byte 42 turns skip 2 into skip 1, so it
    // covers 3.
    Case const cases[] = {
        {"main size not width x height x 2", 16, Bytes({0x0A, 0, 0, 0}), false},
        {"no depth bit", 12, Bytes({0x00, 0, 0, 0}), false},
        {"two depth bits", 12, Bytes({0x60, 0, 0, 0}), false},
        {"scan table entry out of step", 48, Bytes({5, 0, 0, 0}), false},
        {"scan width below width", 48, Bytes({2, 0, 0, 0}), false},
        {"both encodings", 12, Bytes({0x26, 0, 0, 0}), true},
        {"length word differs from size", 36, Bytes({11, 0, 0, 0}), true},
        {"row offset past the buffer", 52, Bytes({12, 0, 0, 0}), true},
        {"row covers more than the width", 40, Bytes({0x03}), true},
        {"row covers less than the width", 42, Bytes({0x81}), true},
        {"width grown", 6, Bytes({5, 0}), true},
    };
    for (Case const& c : cases)
    {
        std::vector<uint8_t> block = c.runLength ? RunLengthBlock() : SmallFrameBlock();
        // Keeps the memcpy below inside the block if a builder or a case changes.
        ASSERT_LE(c.offset + c.bytes.size(), block.size()) << c.what;
        std::memcpy(block.data() + c.offset, c.bytes.data(), c.bytes.size());
        CFrame frame;
        EXPECT_FALSE(frame.LoadFromMemory(block.data(), block.size(), nullptr)) << c.what;
    }
}

TEST(FrameBlock, PlainFrameWithBandSizesIsRefused)
{
    std::vector<uint8_t> block = SmallFrameBlock();
    block[32] = 12; // band 80 size, no such buffer follows
    CFrame frame;
    EXPECT_FALSE(frame.LoadFromMemory(block.data(), block.size(), nullptr));
}

TEST(FrameBlock, SizeAtTheLimitIsReadNotFatal)
{
    std::vector<uint8_t> block = SmallFrameBlock();
    // Keeps just the header and the four band sizes, so the load gets past the size check and then
    // fails for want of data.
    block.resize(36);
    uint32_t const limit = 16000000;
    std::memcpy(block.data() + 24, &limit, 4); // band 40
    ChildResult const r = RunInChild(
        [&]
        {
            CFrame frame;
            std::printf("%d\n", frame.LoadFromMemory(block.data(), block.size(), nullptr) ? 1 : 0);
        });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // Printing 0 shows that the load returned false and the child went on; a fatal error would
    // have ended it before the print.
    EXPECT_EQ(r.out, "0\n");
}

TEST(FrameBlock, SizeAboveTheLimitEndsTheProcess)
{
    std::vector<uint8_t> block = SmallFrameBlock();
    // One more than the accepted limit, to fix the exact boundary between an ordinary refusal and
    // the fatal error.
    uint32_t const tooLarge = 16000001;
    std::memcpy(block.data() + 24, &tooLarge, 4); // band 40
    ChildResult const r = RunInChild(
        [&]
        {
            CFrame frame;
            frame.LoadFromMemory(block.data(), block.size(), nullptr);
        });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "SYSTEM MESSAGE: Fatal Error loading a frame ... The *.frm file is corrupt, change the "
                     "FRAME_FILE_VERSION number.\n");
}

TEST(FrameBlock, SaveReportsAFailedWrite)
{
    CFrame frame;
    MakeSmallFrame(&frame);
    // A file that was not opened makes the write fail, and Save has to pass that on as false.
    CFile closed;
    EXPECT_FALSE(frame.Save(&closed));
}
