// The frame bitmap: creation, scan tables, copies of areas, host buffers,
// the palette holder and reading and writing single pixels, plain and
// run-length encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitType.h"

namespace
{
// A run-length buffer of one row per string of records; answers the buffer
// and fills the scan table.
std::vector<uint8_t> Stream(std::vector<std::vector<uint8_t>> const& rows, std::vector<uint32_t>* table)
{
    // Room for the length word, filled in at the end once the size is known; it also makes the
    // first row start at offset 4.
    std::vector<uint8_t> out(4, 0);
    table->clear();
    for (auto const& row : rows)
    {
        table->push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), row.begin(), row.end());
    }
    // A one-row table is padded to two entries with the end of the stream, matching the two-entry
    // minimum that frames of height 1 have.
    while (table->size() < 2)
        table->push_back(static_cast<uint32_t>(out.size()));
    // The stored length includes the word itself, so a row of 9 bytes gives 13.
    uint32_t const size = static_cast<uint32_t>(out.size());
    std::memcpy(out.data(), &size, 4);
    return out;
}

uint8_t* Copy(std::vector<uint8_t> const& bytes)
{
    // Memory comes from the frame's own allocator because the pointer is handed to ReplaceBits or
    // ReplaceBand and is not freed by the test.
    uint8_t* out = CFrame::AllocateBuffer(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

uint32_t* Copy(std::vector<uint32_t> const& table)
{
    // The allocator takes a count of entries, while memcpy below needs bytes, hence the factor 4.
    uint32_t* out = CFrame::AllocateScanTable(static_cast<unsigned>(table.size()));
    std::memcpy(out, table.data(), table.size() * 4);
    return out;
}
} // namespace

TEST(Frame, InitializeSizesAndScanTables)
{
    CFrame frame;
    frame.Initialize(100, 50, 16);
    EXPECT_EQ(frame.GetWidth(), 100u);
    EXPECT_EQ(frame.GetHeight(), 50u);
    // 64 is the largest power of two within 100 and 32 the largest within 50, giving 6 and 5.
    EXPECT_EQ(frame.GetShiftX(), 6u);
    EXPECT_EQ(frame.GetShiftY(), 5u);
    EXPECT_EQ(frame.GetBitDepth(), 16u);
    EXPECT_EQ(frame.GetFlags(), uint32_t(FRAME_DEPTH_16));
    EXPECT_EQ(frame.GetUpperLeftOffsetX(), 0);
    // Entries step by 100 pixels, although each row takes 200 bytes at this depth.
    for (unsigned i = 0; i < 50; ++i)
        EXPECT_EQ(frame.GetYTable()[i], 100 * i);
    for (unsigned i = 0; i < 100 * 50 * 2; ++i)
        ASSERT_EQ(frame.GetBuffer()[i], 0) << i;
    // Same size and depth again: the pixels stay.
    frame.GetBuffer()[7] = 0x5A;
    frame.Initialize(100, 50, 16);
    EXPECT_EQ(frame.GetBuffer()[7], 0x5A);
    // A new depth needs a new buffer, so the mark written above must be gone and the byte zero
    // again.
    frame.Initialize(100, 50, 32);
    EXPECT_EQ(frame.GetBuffer()[7], 0);

    // The smallest frame still gets two scan table entries, since the scan width is read from
    // their distance.
    CFrame one;
    one.Initialize(1, 1, 32);
    EXPECT_EQ(one.GetYTable()[0], 0u);
    EXPECT_EQ(one.GetYTable()[1], 1u);
    EXPECT_EQ(one.GetScanWidth(), 1u);

    CFrame odd;
    // 12 is not a supported depth: the frame ends up without a buffer and with no depth bit set,
    // rather than with a guessed format.
    odd.Initialize(10, 10, 12);
    EXPECT_EQ(odd.GetBuffer(), nullptr);
    EXPECT_EQ(odd.GetBitDepth(), 0u);
    EXPECT_EQ(odd.GetBytesPerPixel(), 0u);
    EXPECT_EQ(odd.GetFlags() & FRAME_DEPTH_MASK, 0u);
}

TEST(Frame, DefaultGraphicBitDepthReadsEightUntilSet)
{
    // The default depth is shared by the whole process, so it is put back at the end for the tests
    // that run later.
    unsigned const saved = CFrame::GetDefaultGraphicBitDepth();
    CFrame::SetDefaultGraphicBitDepth(0);
    EXPECT_EQ(CFrame::GetDefaultGraphicBitDepth(), 8u);
    CFrame::SetDefaultGraphicBitDepth(16);
    EXPECT_EQ(CFrame::GetDefaultGraphicBitDepth(), 16u);
    CFrame::SetDefaultGraphicBitDepth(saved);
}

TEST(Frame, PointsAroundTheHotSpot)
{
    CFrame frame;
    frame.Initialize(4, 3, 16);
    // Puts the top left pixel at (-5, -3), so the frame covers x from -5 to -2 and y from -3 to
    // -1.
    frame.SetUpperLeftOffset(-5, -3);
    reinterpret_cast<uint16_t*>(frame.GetBuffer())[0] = 0xBEEF;
    EXPECT_EQ(frame.PPoint(-5, -3), 0xBEEFu);
    EXPECT_EQ(frame.PPoint(-6, 0), 0u);
    EXPECT_EQ(frame.PPoint(-1, -3), 0u); // one past the right edge
    CRect clip;
    frame.GetClippingRect(&clip);
    EXPECT_EQ(clip.left, -5);
    EXPECT_EQ(clip.top, -3);
    // Right and bottom are exclusive: -5 + 4 = -1 and -3 + 3 = 0.
    EXPECT_EQ(clip.right, -1);
    EXPECT_EQ(clip.bottom, 0);
    CColor c;
    // Outside the frame the colour form returns false and also clears the colour, so callers see 0
    // and not a stale value.
    EXPECT_FALSE(frame.PPoint(10, 10, &c));
    EXPECT_EQ(c.Get32(), 0u);
}

TEST(Frame, ColoursOfPlainPixels)
{
    CFrame f16;
    f16.Initialize(2, 1, 16);
    uint16_t* p = reinterpret_cast<uint16_t*>(f16.GetBuffer());
    p[0] = 0xFFFF;
    // 0x0821 has the lowest bit of each channel set. Level 1 of 31 widens to 8 for red and blue,
    // level 1 of 63 to 4 for green.
    p[1] = 0x0821;
    CColor c;
    ASSERT_TRUE(f16.PPoint(0, 0, &c));
    EXPECT_EQ(c.Get32(), 0xFFFFFFFFu);
    ASSERT_TRUE(f16.PPoint(1, 0, &c));
    EXPECT_EQ(c.GetRed(), 8u);
    EXPECT_EQ(c.GetGreen(), 4u);
    EXPECT_EQ(c.GetBlue(), 8u);
    EXPECT_EQ(c.GetAlpha(), 255u);

    CFrame f24, f32;
    f24.Initialize(1, 1, 24);
    f32.Initialize(1, 1, 32);
    // Bytes lie in memory as blue, green, red and then alpha, so the first byte ends up lowest in
    // the value read: 01 02 03 gives 0x030201.
    std::memcpy(f24.GetBuffer(), "\x01\x02\x03", 3);
    std::memcpy(f32.GetBuffer(), "\x01\x02\x03\x04", 4);
    EXPECT_EQ(f24.PPoint(0, 0), 0x030201u);
    EXPECT_EQ(f32.PPoint(0, 0), 0x04030201u);
    ASSERT_TRUE(f32.PPoint(0, 0, &c));
    EXPECT_EQ(c.GetRed(), 3u);
    EXPECT_EQ(c.GetAlpha(), 4u);
}

TEST(Frame, PSetWritesEachDepthsForm)
{
    CColor const colour(200, 100, 50, 128);
    struct
    {
        // At 24 bits the alpha is dropped, and at 32 bits it becomes the top byte: 128, 200, 100,
        // 50 is 80 C8 64 32.
        unsigned depth;
        unsigned expected;
    } const rows[] = {{16, CBlitType::RGBTo16Bit(200, 100, 50)}, {24, 0xC86432}, {32, 0x80C86432}};
    for (auto const& row : rows)
    {
        CFrame frame;
        frame.Initialize(3, 3, row.depth);
        // Makes (0, 0) the centre pixel, so the check at (-1, -1) proves that the corner was left
        // alone.
        frame.SetUpperLeftOffset(-1, -1);
        frame.PSet(0, 0, colour);
        frame.PSet(5, 5, colour); // outside: nothing
        EXPECT_EQ(frame.PPoint(0, 0), row.expected) << row.depth;
        EXPECT_EQ(frame.PPoint(-1, -1), 0u);
    }
    CFrame f8;
    f8.Initialize(1, 1, 8);
    CColor indexed;
    // An 8-bit frame stores the index carried by the colour, not a value worked out from red,
    // green and blue.
    indexed.SetFromIndex(42);
    f8.PSet(0, 0, indexed);
    EXPECT_EQ(f8.PPoint(0, 0), 42u);
}

TEST(Frame, RunLengthRowReading)
{
    // 16-bit main stream: fill of 4 with V, literal of 2 (A, B), skip 1.
    std::vector<uint32_t> table;
    // Control 0x04 fills 4 with 0x1234, stored low byte first, 0x42 takes the next 2 pixels and
    // 0x81 skips 1: 4 + 2 + 1 = 7, the frame's width.
    std::vector<uint8_t> const main =
        Stream({{0x04, 0x34, 0x12, 0x42, 0xAA, 0xAA, 0xBB, 0xBB, 0x81}}, &table);
    CFrame frame;
    frame.SetSize(7, 1);
    frame.SetFlags(FRAME_DEPTH_16 | FRAME_RLE_ALPHA8);
    frame.ReplaceBits(Copy(main), Copy(table));
    for (long x = 0; x < 4; ++x)
        EXPECT_EQ(frame.PPoint(x, 0), 0xFFFFFFFFu) << x;
    CColor c;
    // The colour form decodes the stored pixel, where the plain form above merely reports that it
    // is covered.
    frame.PPoint(2, 0, &c);
    EXPECT_EQ(c.Get16(), CBlitType::RGBTo16Bit(GetRed_16_0To255(0x1234), GetGreen_16_0To255(0x1234),
                                               GetBlue_16_0To255(0x1234)));
    frame.PPoint(4, 0, &c);
    EXPECT_EQ(c.GetRed(), GetRed_16_0To255(0xAAAA));
    frame.PPoint(5, 0, &c);
    EXPECT_EQ(c.GetRed(), GetRed_16_0To255(0xBBBB));
    // The last pixel lies in the skip, so it reads as 0 and does not count as touched.
    EXPECT_EQ(frame.PPoint(6, 0), 0u);
    EXPECT_TRUE(frame.Touching(5, 0));
    EXPECT_FALSE(frame.Touching(6, 0));
}

TEST(Frame, AlphaBytesOfTranslucentRuns)
{
    // Band 80: literal of 3 then fill of 5; band 60 holds 4 alpha bytes.
    std::vector<uint32_t> colourTable, alphaTable, mainTable;
    // The colours cover 3 + 5 = 8 pixels. The alpha stream has no control bytes: it holds one byte
    // per literal pixel and one per fill, so 4 bytes serve all 8.
    std::vector<uint8_t> const colours =
        Stream({{0x43, 1, 0, 2, 0, 3, 0, 0x05, 4, 0}}, &colourTable);
    std::vector<uint8_t> const alpha = Stream({{10, 20, 30, 40}}, &alphaTable);
    // 0x88 skips the whole row in the main stream, which leaves these pixels to the translucent
    // bands.
    std::vector<uint8_t> const main = Stream({{0x88}}, &mainTable);
    CFrame frame;
    frame.SetSize(8, 1);
    frame.SetFlags(FRAME_DEPTH_16 | FRAME_RLE_ALPHA8);
    frame.ReplaceBits(Copy(main), Copy(mainTable));
    frame.ReplaceBand(80, Copy(colours), Copy(colourTable));
    frame.ReplaceBand(60, Copy(alpha), Copy(alphaTable));
    // The fill's single alpha byte, 40, is repeated for its five pixels.
    unsigned const expected[8] = {10, 20, 30, 40, 40, 40, 40, 40};
    for (long x = 0; x < 8; ++x)
    {
        CColor c;
        ASSERT_TRUE(frame.PPoint(x, 0, &c));
        EXPECT_EQ(c.GetAlpha(), expected[x]) << x;
    }
}

TEST(Frame, BrokenStreamsAreReadWithinTheirBuffers)
{
    // A literal that claims more pixels than the buffer holds.
    std::vector<uint32_t> table;
    // 0x7F is a literal of 63 with two bytes behind it. Even pixels 0 and 1, whose bytes exist,
    // must read as 0: the record is rejected as a whole.
    std::vector<uint8_t> const main = Stream({{0x7F, 1, 2}}, &table);
    CFrame frame;
    frame.SetSize(63, 1);
    frame.SetFlags(FRAME_DEPTH_8 | FRAME_RLE_COLOR0);
    frame.ReplaceBits(Copy(main), Copy(table));
    for (long x = 0; x < 63; ++x)
        EXPECT_EQ(frame.PPoint(x, 0), 0u);
}

TEST(Frame, Not0Rect)
{
    CFrame frame;
    frame.Initialize(10, 6, 32);
    CRect r;
    frame.GetNot0Rect(&r);
    // With nothing visible the rectangle comes back empty.
    EXPECT_EQ(r.right, 0);
    // The alpha byte of pixel (7, 2): (2 x 10 + 7) x 4 + 3 = 111. At 32 bits alpha decides what
    // counts, and 4 is the lowest value that does; 3, tried below, gives an empty rectangle again.
    frame.GetBuffer()[(2 * 10 + 7) * 4 + 3] = 4;
    frame.GetNot0Rect(&r);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 8);
    EXPECT_EQ(r.bottom, 3);
    frame.GetBuffer()[(2 * 10 + 7) * 4 + 3] = 3;
    frame.GetNot0Rect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 0);

    CFrame f8;
    f8.Initialize(5, 5, 8);
    // Two pixels, (3, 1) and (1, 4), so that each one sets two sides: left and bottom from the
    // second, top and right from the first.
    f8.GetBuffer()[1 * 5 + 3] = 9;
    f8.GetBuffer()[4 * 5 + 1] = 9;
    f8.GetNot0Rect(&r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(r.bottom, 5);
}

TEST(Frame, HasBitsSet)
{
    CFrame f8, f24, f32, f16;
    f8.Initialize(3, 3, 8);
    f24.Initialize(3, 3, 24);
    f32.Initialize(3, 3, 32);
    f16.Initialize(3, 3, 16);
    EXPECT_FALSE(f8.HasBitsSet());
    // The last pixel is used so that a scan stopping early would be noticed; byte 26 does the same
    // at 24 bits and byte 35, the last alpha, at 32.
    f8.GetBuffer()[8] = 1;
    EXPECT_TRUE(f8.HasBitsSet());
    f24.GetBuffer()[26] = 1;
    EXPECT_TRUE(f24.HasBitsSet());
    f32.GetBuffer()[0] = 255; // colour without alpha
    EXPECT_FALSE(f32.HasBitsSet());
    f32.GetBuffer()[35] = 1;
    EXPECT_TRUE(f32.HasBitsSet());
    f16.GetBuffer()[0] = 1;
    // At 16 bits the answer stays false even with a set pixel, so it cannot be used to tell
    // whether such a frame is empty.
    EXPECT_FALSE(f16.HasBitsSet());
}

TEST(Frame, CopyOfAnArea)
{
    CFrame source;
    source.Initialize(20, 20, 16);
    source.SetUpperLeftOffset(-10, -10);
    uint16_t* s = reinterpret_cast<uint16_t*>(source.GetBuffer());
    // Every pixel holds its own index, row x 20 + column, so a copied value tells where it came
    // from.
    for (int i = 0; i < 400; ++i)
        s[i] = static_cast<uint16_t>(i);
    CFrame copy;
    // The area is given in the source's coordinates around its hot spot, with right and bottom
    // exclusive; the copy itself starts at offset 0.
    CRect const area = {-10, -10, 0, 0};
    copy.Initialize(&source, &area);
    EXPECT_EQ(copy.GetWidth(), 10u);
    EXPECT_EQ(copy.GetUpperLeftOffsetX(), 0);
    EXPECT_EQ(copy.PPoint(0, 0), 0u);
    EXPECT_EQ(copy.PPoint(9, 9), 9u * 20 + 9);

    // An area reaching past the source: what lies outside stays 0.
    CRect const beyond = {5, 5, 15, 15};
    // The copy already has this size and depth and still holds the first area, where pixel (5, 5)
    // was 105. The 0 checked below therefore also shows that old pixels do not survive. The source
    // ends at 10, so just 5 x 5 pixels overlap.
    copy.Initialize(&source, &beyond);
    EXPECT_EQ(copy.PPoint(0, 0), 15u * 20 + 15);
    EXPECT_EQ(copy.PPoint(4, 4), 19u * 20 + 19);
    EXPECT_EQ(copy.PPoint(5, 5), 0u);

    CFrame whole;
    // Without an area the whole source is taken and its offset is kept, unlike above.
    whole.Initialize(&source);
    EXPECT_EQ(whole.GetUpperLeftOffsetX(), -10);
    EXPECT_EQ(whole.PPoint(-10, -9), 20u);
}

TEST(Frame, CopyCarriesTheAlphaPlaneAndPalette)
{
    CFrame source;
    source.Initialize(4, 4, 16);
    // In a plain 16-bit frame band 80 is an alpha plane with one byte per pixel, here 4 x 4 = 16.
    uint8_t* plane = CFrame::AllocateBuffer(16);
    for (int i = 0; i < 16; ++i)
        plane[i] = static_cast<uint8_t>(100 + i);
    source.ReplaceBand(80, plane, CFrame::GetSLOffset(4, 4));
    CPalette palette;
    palette.Allocate(PALETTE_RGB_256);
    palette.SetColorIndex(3, 1, 2, 3);
    source.SetPalette(&palette);
    CFrame copy;
    CRect const area = {1, 1, 3, 3};
    copy.Initialize(&source, &area);
    ASSERT_NE(copy.GetBuffer80(), nullptr);
    // The area starts at source pixel (1, 1), index 5, and its last pixel is (2, 2), index 10, so
    // the plane is cut with the same rows and columns as the pixels.
    EXPECT_EQ(copy.GetBuffer80()[0], 100 + 5);
    EXPECT_EQ(copy.GetBuffer80()[3], 100 + 10);
    ASSERT_NE(copy.GetPaletteIfAllocated(), nullptr);
    unsigned r, g, b;
    copy.GetPaletteIfAllocated()->GetRGB(3, &r, &g, &b);
    EXPECT_EQ(b, 3u);
}

TEST(Frame, PaletteHolderLifecycle)
{
    CFrame frame;
    EXPECT_EQ(frame.GetPaletteIfAllocated(), nullptr);
    frame.AllocatePalette();
    CPalette* palette = frame.GetPaletteIfAllocated();
    ASSERT_NE(palette, nullptr);
    // Allocating again keeps the existing palette, so pointers already handed out stay valid.
    frame.AllocatePalette();
    EXPECT_EQ(frame.GetPaletteIfAllocated(), palette);
    frame.DeallocatePalette();
    EXPECT_EQ(frame.GetPaletteIfAllocated(), nullptr);
    // Releasing a palette that is already gone has to be harmless.
    frame.DeallocatePalette();
}

TEST(Frame, HostBufferIsNeverFreed)
{
    std::vector<uint16_t> host(8 * 4, 0x1111);
    {
        CFrame frame;
        // The frame is 6 pixels wide on rows of 8, so two pixels at the end of each row belong to
        // the host alone.
        frame.WrapBuffer(host.data(), 6, 4, 8, 16);
        EXPECT_FALSE(frame.OwnsBits());
        EXPECT_EQ(frame.GetScanWidth(), 8u);
        frame.Fill(CColor(255, 255, 255));
        frame.Initialize(2, 2, 16); // replaces, must not free the host's memory
        EXPECT_TRUE(frame.OwnsBits());
    }
    // Read after the frame is destroyed, so both the replacement and the destructor have had their
    // chance to touch the host's memory. Index 8 is the start of row 1, which shows that Fill
    // stepped by 8 and not by 6.
    EXPECT_EQ(host[5], 0xFFFF);
    EXPECT_EQ(host[6], 0x1111); // past the width: the rest of the row
    EXPECT_EQ(host[8], 0xFFFF);
}

TEST(Frame, MemorySize)
{
    CFrame frame;
    frame.Initialize(10, 3, 24);
    // 10 x 3 pixels of 3 bytes give 90, added to the size of the object itself; the scan table is
    // not counted.
    EXPECT_EQ(frame.GetMemorySize(), CFrame::SGetClassInfo()->GetObjectSize() + 90u);
}
