// TGA files: the row encoder, reading plain and run-length encoded files of
// both depths and orientations, refusal of damaged files, writing, and the
// image file registry that finds and re-saves sources.
#include "ImageTestSupport.h"

#include <sys/stat.h>

#include "core/files/CFile.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/images/CJPEGFileIO.h"
#include "graphics/images/CTGAFileIO.h"
#include "graphics/render/CBlitType.h"

namespace
{

Bytes Px(std::initializer_list<unsigned char> b)
{
    return Bytes(b);
}

// Four distinct 32-bit pixels (blue, green, red, alpha) and their row form.
Bytes const A = Px({1, 2, 3, 4}), B = Px({5, 6, 7, 8}), C = Px({9, 10, 11, 12}), D = Px({13, 14, 15, 16});

Bytes Repeat(Bytes const& pixel, unsigned n)
{
    Bytes out;
    for (unsigned i = 0; i < n; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// The row's width comes from its byte count, so the row must be a whole number of pixels.
// EncodeTGARow returns the bytes it wrote, and the buffer is cut to that length so that whole
// packets can be compared.
Bytes Encode(Bytes const& row, unsigned pixelSize)
{
    unsigned const width = static_cast<unsigned>(row.size() / pixelSize);
    // The dearest row spends one head byte per pixel, which at one byte per pixel doubles the row.
    // Twice the row's size is therefore room enough for any packets, with two bytes to spare.
    Bytes out(2 * row.size() + 2);
    out.resize(EncodeTGARow(out.data(), row.data(), width, pixelSize));
    return out;
}

// Cases are fed one row at a time, since a packet may not run on into the next row. At 3 and 4
// bytes per pixel two equal pixels already make a run, while at one byte per pixel a run of two
// would save nothing over a literal.
TEST(TGARowEncoder, PacketsNeverCrossTheRowAndRunsPreferLiterals)
{
    struct Case
    {
        char const* what;
        Bytes row;
        unsigned pixelSize;
        // A head byte holds the packet's pixel count less one in its low seven bits, and its top
        // bit marks a run. So 200 equal pixels become 0xFF (127 + 1 = 128) and 0xC7 (0x47 + 1 =
        // 72), and 0x02 opens a literal of three.
        Bytes expected;
    } const cases[] = {
        {"200 equal pixels: runs of 128 and 72", Repeat(A, 200), 4,
         Concat({Px({0xFF}), A, Px({0xC7}), A})},
        {"A B C D D: literal of three, run of two", Concat({A, B, C, D, D}), 4,
         Concat({Px({0x02}), A, B, C, Px({0x81}), D})},
        {"three different: the last pixel stands alone", Concat({A, B, C}), 4,
         Concat({Px({0x01}), A, B, Px({0x00}), C})},
        {"one pixel", A, 4, Concat({Px({0x00}), A})},
        {"24-bit run then literal", Concat({Px({1, 1, 1}), Px({1, 1, 1}), Px({2, 2, 2})}), 3,
         Concat({Px({0x81, 1, 1, 1}), Px({0x00, 2, 2, 2})})},
        {"8-bit: a run needs three equal indices", Px({5, 5, 5, 5}), 1, Px({0x83, 5})},
        {"8-bit: literals reach as far as the packet may", Px({1, 2, 3}), 1, Px({0x01, 1, 2, 0x00, 3})},
        {"8-bit: a literal swallows a later run", Px({1, 2, 2, 2, 2}), 1, Px({0x03, 1, 2, 2, 2, 0x00, 2})},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.expected, Encode(c.row, c.pixelSize)) << c.what;
}

// The first argument is the current pixel and the second the pixels after it. For A followed by B
// C C D the count is 2: A and B may go into a literal, and the first C is left to start a run.
TEST(TGARowEncoder, DifferenceLengthStopsAtTheFirstRepeat)
{
    Bytes const row = Concat({B, C, C, D});
    EXPECT_EQ(2u, GetDifLength(A.data(), row.data(), 4, 4));
    // Lowering the last argument from 4 to 1 caps the answer at 1, although two pixels would
    // qualify.
    EXPECT_EQ(1u, GetDifLength(A.data(), row.data(), 4, 1));
    // B is followed by an equal pixel, so no literal can start here and the count is 0.
    EXPECT_EQ(0u, GetDifLength(B.data(), row.data(), 4, 4));
}

// A 3 x 2 picture in top-to-bottom order, blue, green, red, alpha; pixel 4
// is pure black with alpha 0x80.
std::vector<Bytes> const kTop = {Px({10, 20, 30, 255}), Px({40, 50, 60, 200}), Px({70, 80, 90, 0}),
                                 Px({1, 2, 3, 100}),    Px({0, 0, 0, 0x80}),   Px({200, 210, 220, 255})};

// A pixelSize of 3 cuts off the alpha byte, which is how one table serves both the 24-bit and the
// 32-bit files.
Bytes PixelOf(unsigned i, unsigned pixelSize)
{
    return Bytes(kTop[i].begin(), kTop[i].begin() + pixelSize);
}

// The file's rows in the order the descriptor asks; RLE rows as one literal
// packet, except the top row, which is a literal of one and a run of two
// when the file is 24-bit (its last two pixels differ only in alpha).
Bytes MakeFile(unsigned type, unsigned bits, bool topFirst, unsigned idLength)
{
    // With no identification field an encoded 24-bit file is 18 + 2 * (1 + 3 * 3) = 38 bytes, and
    // a plain 32-bit one 18 + 2 * 3 * 4 = 42. The damage tests cut one byte from the end of such
    // files.
    unsigned const size = bits / 8;
    Bytes data = TGAHeader(idLength, 0, type, 3, 2, bits, topFirst ? 0x20 : 0);
    // The identification bytes are not zero, so a reader that forgot to skip them would show wrong
    // colours, or take 0xEE as the head of a run of 111 pixels.
    data.insert(data.end(), idLength, 0xEE);
    for (unsigned r = 0; r < 2; ++r)
    {
        // Without the top-first flag the rows go out as 1, 0. The pixel index still counts from
        // the top, so kTop remains the expected picture in both orders.
        unsigned const row = topFirst ? r : 1 - r;
        // An encoded row is a single literal packet of three pixels at both depths: head 0x02,
        // then the same bytes a plain row has.
        if (type == 10)
            data.push_back(0x02);
        for (unsigned x = 0; x < 3; ++x)
        {
            Bytes const p = PixelOf(row * 3 + x, size);
            data.insert(data.end(), p.begin(), p.end());
        }
    }
    return data;
}

// Sixteen files that differ in type, depth, row order and identification field must all give the
// one picture in kTop. The trace names the combination that failed.
TEST(TGAReader, PlainAndEncodedFilesOfBothDepthsAndOrientations)
{
    for (unsigned type : {2u, 10u})
        for (unsigned bits : {24u, 32u})
            for (bool top : {false, true})
                for (unsigned id : {0u, 5u})
                {
                    SCOPED_TRACE(testing::Message() << "type " << type << ", " << bits << " bits, top " << top
                                                    << ", id " << id);
                    Bytes const file = MakeFile(type, bits, top, id);
                    CTGAFileIO codec;
                    // The codec tells the file's own depth from the header, whereas the 32 passed
                    // to the read below is the depth wanted for the frame.
                    ASSERT_EQ(bits, codec.GetBitDepth(file.data(), (unsigned)file.size()));
                    CFrame frame;
                    ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, file.data(), (unsigned)file.size(), "t", 32));
                    ASSERT_EQ(3u, frame.GetWidth());
                    ASSERT_EQ(2u, frame.GetHeight());
                    EXPECT_EQ(32u, frame.GetBitDepth());
                    // A scan width equal to the width means that rows follow one another without
                    // padding.
                    EXPECT_EQ(3u, frame.GetScanWidth());
                    for (unsigned i = 0; i < 6; ++i)
                    {
                        Bytes const& p = kTop[i];
                        // Blue is the lowest byte, so pixel 0 (10, 20, 30) becomes 0x1E140A before
                        // alpha is added. From a 32-bit file the stored alpha is kept as it is:
                        // pixel 4 stays 0x80000000, and pixel 2 keeps its colours under alpha 0.
                        uint32_t expected = p[0] | (p[1] << 8) | (p[2] << 16);
                        if (bits == 32)
                            expected |= (uint32_t)p[3] << 24;
                        else if (expected != 0)
                            expected |= 0xFF000000u; // a 24-bit file: only pure black is transparent
                        // Index i runs along the rows from the top, so pixel 4 is x = 1, y = 1.
                        EXPECT_EQ(expected, PixelAt(frame, i % 3, i / 3)) << "pixel " << i;
                    }
                }
}

// Descriptor bit 0x10: the pixels of each row are stored right to left.
// A 2 x 2 picture whose file rows are (red, blue) and (green, grey); the
// expected frame rows, top first, as 0xAARRGGBB from a 24-bit file.
TEST(TGAReader, RightToLeftRowsAreMirroredBack)
{
    uint32_t const red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u, grey = 0xFF090909u;
    // File bytes are blue, green, red, so 0, 0, 255 is red and 255, 0, 0 is blue. Both rows are
    // written unchanged in every case, and the descriptor alone decides where they land.
    Bytes const firstRow = Px({0, 0, 255, 255, 0, 0}), secondRow = Px({0, 255, 0, 9, 9, 9});
    struct Case
    {
        char const* what;
        unsigned descriptor;
        // For 0x10 the first file row (red, blue) is the bottom one and is mirrored to blue, red,
        // while the second becomes the top row grey, green. That puts the four values in the order
        // grey, green, blue, red.
        std::vector<uint32_t> expected; // top row, then bottom row
    } const cases[] = {
        {"0x00: bottom row first, left to right", 0x00, {green, grey, red, blue}},
        {"0x10: bottom row first, right to left", 0x10, {grey, green, blue, red}},
        {"0x20: top row first, left to right", 0x20, {red, blue, green, grey}},
        {"0x30: top row first, right to left", 0x30, {blue, red, grey, green}},
    };
    // Both image types are tried because mirroring has to work on decoded pixels: reversing the
    // bytes of an encoded row would move its packet heads too.
    for (auto const& c : cases)
        for (unsigned type : {2u, 10u})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", image type " << type);
            Bytes file = TGAHeader(0, 0, type, 2, 2, 24, c.descriptor);
            for (Bytes const* row : {&firstRow, &secondRow})
            {
                if (type == 10)
                    file.push_back(0x01); // a literal packet of both pixels
                file.insert(file.end(), row->begin(), row->end());
            }
            CTGAFileIO codec;
            CFrame frame;
            ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, file.data(), (unsigned)file.size(), "t", 32));
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_EQ(c.expected[i], PixelAt(frame, i % 2, i / 2)) << "pixel " << i;
        }
    // The issue's own case: one row stored red, blue with descriptor 0x30
    // reads blue, red, in a run packet row too.
    Bytes const runRow = Concat({TGAHeader(0, 0, 10, 3, 1, 24, 0x30), Px({0x81, 0, 0, 255, 0x00, 255, 0, 0})});
    CTGAFileIO codec;
    CFrame frame;
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&frame, runRow.data(), (unsigned)runRow.size(), "t", 24));
    // The packets give red, red, blue from the right edge, so the row reads blue, red, red from
    // the left. Comparing raw bytes also shows that blue, green and red keep their order inside a
    // mirrored pixel.
    EXPECT_EQ(Bytes({255, 0, 0, 0, 0, 255, 0, 0, 255}), Bytes(frame.GetBuffer(), frame.GetBuffer() + 9));
}

TEST(TGAReader, RunPacketsAndOtherFrameDepths)
{
    // One row: a run of three of (blue 8, green 16, red 248), then a literal of one.
    Bytes const file = Concat({TGAHeader(0, 0, 10, 4, 1, 24, 0), Px({0x82, 8, 16, 248, 0x00, 0, 0, 0})});
    CTGAFileIO codec;
    CFrame f24;
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&f24, file.data(), (unsigned)file.size(), "t", 24));
    EXPECT_EQ(24u, f24.GetBitDepth());
    // Twelve bytes are four pixels of three bytes, with the run written out in full and no alpha
    // byte between them.
    EXPECT_EQ(Bytes({8, 16, 248, 8, 16, 248, 8, 16, 248, 0, 0, 0}), Bytes(f24.GetBuffer(), f24.GetBuffer() + 12));

    CFrame f16;
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&f16, file.data(), (unsigned)file.size(), "t", 16));
    uint16_t const* p = reinterpret_cast<uint16_t const*>(f16.GetBuffer());
    // 565 rounding of the renderer's services: r5 = (r*62+31)/510 and so on.
    unsigned const expected = ((248 * 62 + 31) / 510) << 11 | ((16 * 126 + 63) / 510) << 5 | ((8 * 62 + 31) / 510);
    // The formula gives red 15407 / 510 = 30, green 2079 / 510 = 4 and blue 527 / 510 = 1, so the
    // pixel is 0xF081. Dropping the low bits would give red 31 instead, so this pixel tells
    // rounding from truncation.
    EXPECT_EQ(expected, p[0]);
    // Index 2 is the last pixel of the run, and index 3 is the black literal that follows it.
    EXPECT_EQ(expected, p[2]);
    EXPECT_EQ(0u, p[3]);

    CFrame f8;
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&f8, file.data(), (unsigned)file.size(), "t", 8));
    EXPECT_EQ(8u, f8.GetBitDepth());
    EXPECT_EQ(0u, f8.GetBuffer()[3]) << "pure black is index 0";

    CFrame odd;
    // A frame depth of 12 is refused before the frame gets any bits, though the file itself is
    // good.
    EXPECT_FALSE(codec.ReadBitsFromBuffer(&odd, file.data(), (unsigned)file.size(), "t", 12));
    EXPECT_EQ(nullptr, odd.GetBuffer());
}

// A frame that already has bits keeps them if width and height match the file, and then its own
// depth wins over the depth asked for. Callers that need a certain depth must therefore pass an
// empty frame or check the depth afterwards.
TEST(TGAReader, BitsAreReusedOnlyWithTheSameLayout)
{
    Bytes const file = MakeFile(2, 32, true, 0);
    CTGAFileIO codec;

    CFrame same;
    same.Initialize(3, 2, 16);
    uint8_t const* bits = same.GetBuffer();
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&same, file.data(), (unsigned)file.size(), "t", 32));
    EXPECT_EQ(16u, same.GetBitDepth()) << "kept bits keep their depth";
    // The pointer is compared as well, since a new buffer of the same size would otherwise pass
    // unnoticed.
    EXPECT_EQ(bits, same.GetBuffer());

    // The same number of pixels in another shape is a new allocation at the
    // depth asked for, never a reinterpretation of the old rows.
    CFrame other;
    // 2 x 3 and 3 x 2 both hold six pixels, so a check of the pixel count alone would wrongly keep
    // these bits.
    other.Initialize(2, 3, 16);
    ASSERT_TRUE(codec.ReadBitsFromBuffer(&other, file.data(), (unsigned)file.size(), "t", 32));
    EXPECT_EQ(32u, other.GetBitDepth());
    EXPECT_EQ(3u, other.GetWidth());
    EXPECT_EQ(3u, other.GetScanWidth());
    // Pixel 1 is stored as 40, 50, 60, 200, which is 0x28, 0x32, 0x3C, 0xC8 and so 0xC83C3228 as
    // one value.
    EXPECT_EQ(0xC83C3228u, PixelAt(other, 1, 0));
}

TEST(TGAReader, DamagedAndUnsupportedFilesAreRefused)
{
    Bytes const plain = MakeFile(2, 32, true, 0);
    Bytes const rle = MakeFile(10, 24, false, 0);
    // The first packet is a run of four in a picture three pixels wide. It must be refused at the
    // row's end, even though the pixel after it would still fall inside the picture.
    Bytes crossing = Concat({TGAHeader(0, 0, 10, 3, 2, 24, 0), Px({0x83, 1, 2, 3}), Px({0x82, 1, 2, 3})});
    // These sizes ask for 65535 * 65535 * 4 = 17,179,344,900 bytes, more than 32 bits can count,
    // so the size check has to work in a wider type or divide.
    Bytes huge = TGAHeader(0, 0, 2, 65535, 65535, 32, 0);
    // Resizing keeps the 18 header bytes and fills the rest with 7, which makes 4096 bytes in all.
    huge.resize(4096, 7);
    struct Case
    {
        char const* what;
        Bytes data;
    } const cases[] = {
        {"plain, one byte short", Bytes(plain.begin(), plain.end() - 1)},
        {"encoded, one byte short", Bytes(rle.begin(), rle.end() - 1)},
        {"encoded, a packet runs past the row's end", crossing},
        {"identification field past the end", Concat({TGAHeader(200, 0, 2, 1, 1, 24, 0), Px({1, 2, 3})})},
        {"header only", TGAHeader(0, 0, 2, 3, 2, 32, 0)},
        {"shorter than a header", Bytes(plain.begin(), plain.begin() + 17)},
        {"colour-mapped", Concat({TGAHeader(0, 1, 1, 1, 1, 8, 0), Bytes(800, 0)})},
        {"grey", Concat({TGAHeader(0, 0, 3, 1, 1, 8, 0), Px({9})})},
        {"16 bits per pixel", Concat({TGAHeader(0, 0, 2, 1, 1, 16, 0), Px({9, 9})})},
        {"width 0", TGAHeader(0, 0, 2, 0, 5, 32, 0)},
        {"height 0", TGAHeader(0, 0, 2, 5, 0, 32, 0)},
        {"65535 x 65535 in 4 KB", huge},
    };
    // A fresh codec and frame for each case keep one refusal from affecting the next. The null
    // buffer shows that a refused file leaves no half-read picture behind.
    for (auto const& c : cases)
    {
        CTGAFileIO codec;
        CFrame frame;
        EXPECT_FALSE(codec.ReadBitsFromBuffer(&frame, c.data.data(), (unsigned)c.data.size(), "t", 32)) << c.what;
        EXPECT_EQ(nullptr, frame.GetBuffer()) << c.what;
    }
}

TEST(TGAWriter, WritesEncodedRowsBottomRowFirst)
{
    TempDir dir;
    CFrame frame;
    // At 200 pixels a row is longer than the 128 a packet can hold, so even a row of one colour
    // needs two packets.
    std::vector<uint32_t> pixels(200 * 2, 0xFF102030u);
    for (unsigned x = 0; x < 200; ++x)
        pixels[200 + x] = x == 199 ? 0x01020304u : 0xFF102030u; // the bottom row ends in another pixel
    Fill32(&frame, 200, 2, pixels);
    std::string const path = dir.Path("out.tga");
    ASSERT_TRUE(CTGAFileIO::InternalSave(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED));
    Bytes const file = FileBytes(path);
    // These are the two colours in file order: 0xFF102030 is stored as 0x30, 0x20, 0x10, 0xFF, and
    // 0x01020304 as 4, 3, 2, 1.
    Bytes const p = Px({0x30, 0x20, 0x10, 0xFF}), q = Px({4, 3, 2, 1});
    Bytes const expected = Concat({TGAHeader(0, 0, 10, 200, 2, 32, 0),
                                   // bottom row: 128 equal, then 71 equal, then the odd one
                                   Px({0xFF}), p, Px({0xC6}), p, Px({0x00}), q,
                                   // top row: 128 and 72 equal
                                   Px({0xFF}), p, Px({0xC7}), p});
    EXPECT_EQ(expected, file);
}

TEST(TGAWriter, EightBitFramesGetAColourMapAndOtherDepthsAreConverted)
{
    TempDir dir;
    CFrame frame;
    frame.Initialize(2, 1, 8);
    frame.GetBuffer()[0] = 7;
    frame.GetBuffer()[1] = 9;
    std::string const path = dir.Path("p.tga");
    ASSERT_TRUE(CTGAFileIO::InternalSave(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED));
    Bytes const file = FileBytes(path);
    // The header is 18 bytes, the colour map 256 * 3 = 768, and the two pixels take a head byte
    // and an index each.
    ASSERT_EQ(18u + 768 + 4, file.size());
    EXPECT_EQ(1, file[1]);
    // Type 9 is the run-length encoded, colour-mapped kind. The qvimage tests expect a type 9
    // source to be refused on loading, so this file cannot be checked by reading it back.
    EXPECT_EQ(9, file[2]);
    // Bytes 5 and 6 hold the number of map entries, low byte first: 0 + 1 * 256 = 256.
    EXPECT_EQ(0, file[5]);
    EXPECT_EQ(1, file[6]) << "256 entries";
    EXPECT_EQ(24, file[7]);
    EXPECT_EQ(8, file[16]);
    // Entry 100 starts 100 * 3 = 300 bytes into the map. The test gives the frame no palette of
    // its own, and the map written for it has three equal bytes at this entry.
    EXPECT_EQ(Bytes({100, 100, 100}), Bytes(file.begin() + 18 + 300, file.begin() + 18 + 303)) << "grey ramp";
    // Two pixels left: a literal may take only one, so the last stands alone.
    EXPECT_EQ(Bytes({0x00, 7, 0x00, 9}), Bytes(file.end() - 4, file.end()));

    CFrame empty;
    // Saving a frame without a picture fails and must not leave an empty file under the name.
    EXPECT_FALSE(CTGAFileIO::InternalSave(&empty, dir.Path("e.tga").c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_FALSE(TempDir::Exists(dir.Path("e.tga")));

    // A 16-bit frame is written as 24 bits.
    CFrame f16;
    f16.Initialize(1, 1, 16);
    reinterpret_cast<uint16_t*>(f16.GetBuffer())[0] = 0xF800; // pure red
    // An offset other than zero is set so that a save which moved the frame and did not restore it
    // would be noticed.
    f16.SetUpperLeftOffset(-3, -4);
    std::string const p16 = dir.Path("16.tga");
    ASSERT_TRUE(CTGAFileIO::InternalSave(&f16, p16.c_str(), FILEMODE_NAME_UNCHANGED));
    Bytes const b16 = FileBytes(p16);
    ASSERT_EQ(18u + 4, b16.size());
    EXPECT_EQ(24, b16[16]);
    // The file has one literal packet of one pixel, and the five bits of full red have widened to
    // 255.
    EXPECT_EQ(Bytes({0x00, 0, 0, 255}), Bytes(b16.begin() + 18, b16.end()));
    EXPECT_EQ(-3, f16.GetUpperLeftOffsetX()) << "the offset is put back";
}

// An outside decoder of the format (run-length true-colour TGA): checks the
// header, that no packet crosses a row's end and that the data ends with the
// last row, and prints the pixels top row first as hex.
char const kPythonTGADecoder[] = R"(
import sys
d = open(sys.argv[1], 'rb').read()
idlen, maptype, kind = d[0], d[1], d[2]
w = d[12] | d[13] << 8
h = d[14] | d[15] << 8
bits, desc = d[16], d[17]
assert (idlen, maptype, kind, desc) == (0, 0, 10, 0), (idlen, maptype, kind, desc)
assert d[3:12] == bytes(9)
size = bits // 8
pos = 18
rows = []
for y in range(h):
    row = b''
    while len(row) < w * size:
        head = d[pos]; pos += 1
        n = (head & 0x7F) + 1
        assert len(row) + n * size <= w * size, 'packet crosses the row end'
        if head & 0x80:
            row += d[pos:pos + size] * n; pos += size
        else:
            row += d[pos:pos + n * size]; pos += n * size
    rows.append(row)
assert pos == len(d), 'bytes after the last row'
print('%d %d %d' % (w, h, bits))
print(b''.join(reversed(rows)).hex())
)";

// The decoder shares no code with the engine, so a mistake made alike in the engine's reader and
// writer cannot hide here. A failed assert in the script ends it with a status other than 0 and
// its reason in r.err.
TEST(TGAWriter, SavedFilesDecodeByTheFormatToTheFramesPixels)
{
    TempDir dir;
    CFrame frame;
    // Unsigned multiplication wraps by definition, so the colours are scattered but the same in
    // every run. Neighbours differ, which makes the writer use literals, and the loop below adds
    // 30 equal pixels in row 2 to force a run between them.
    std::vector<uint32_t> pixels;
    for (unsigned i = 0; i < 37 * 5; ++i)
        pixels.push_back((i % 7 == 0) ? 0x80FF0000u : 0xFF000000u | (i * 2654435761u & 0xFFFFFF));
    // Runs of equal pixels in the middle row, one across most of it.
    for (unsigned x = 3; x < 33; ++x)
        pixels[2 * 37 + x] = 0xFF123456u;
    Fill32(&frame, 37, 5, pixels);
    std::string const path = dir.Path("round.tga");
    ASSERT_TRUE(CTGAFileIO::InternalSave(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED));

    ChildResult const r = RunProgram({PythonProgram(), "-c", kPythonTGADecoder, path});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // Eight hex digits and the terminating zero.
    char hex[9];
    std::string expected = "37 5 32\n";
    // The script reverses the file's rows, so its output is in the same top-first order as the
    // vector. The pixel 0x80FF0000 appears as 0000ff80.
    for (uint32_t p : pixels)
    {
        // Stored blue, green, red, alpha.
        snprintf(hex, sizeof hex, "%02x%02x%02x%02x", p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24);
        expected += hex;
    }
    EXPECT_EQ(expected + "\n", r.out);
}

// The answer is false just for a header that shows run-length encoding. True also covers files
// that are too short or missing, so it does not mean that the file can be read or rewritten.
TEST(TGAWriter, ResaveCheckLooksForAnEncodedHeader)
{
    TempDir dir;
    std::string const plain = dir.WriteFile("plain.tga", AsString(MakeFile(2, 32, true, 0)));
    std::string const rle = dir.WriteFile("rle.tga", AsString(MakeFile(10, 32, true, 0)));
    std::string const junk = dir.WriteFile("junk.tga", "not a picture");
    CTGAFileIO codec;
    EXPECT_TRUE(codec.SourceNeedsToBeResaved(plain.c_str()));
    EXPECT_FALSE(codec.SourceNeedsToBeResaved(rle.c_str()));
    EXPECT_TRUE(codec.SourceNeedsToBeResaved(junk.c_str()));
    EXPECT_TRUE(codec.SourceNeedsToBeResaved(dir.Path("missing.tga").c_str()));
}

// ---------------------------------------------------------------------------
// The registry

TEST(ImageFileRegistry, OnlyTGAIsRegisteredAndExtensionsIgnoreCase)
{
    // The handlers are shared by the whole process. A test that adds one has to do so in a child
    // process, or this count would depend on the order of the tests.
    ASSERT_EQ(1u, CFrameImageIO::GetNumberOfRegisteredFileExtensions());
    EXPECT_STREQ(".TGA", CFrameImageIO::GetRegisteredFileExtensionWithDot(0));
    // An index past the last handler gives null, not a failure.
    EXPECT_EQ(nullptr, CFrameImageIO::GetRegisteredFileExtensionWithDot(1));
    // The codec returned is a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<CFrameImageIO> tga(CFrameImageIO::CreateImageIOForExtension(".tga"));
    ASSERT_NE(nullptr, tga);
    EXPECT_TRUE(tga->IsA(CTGAFileIO::SGetClassInfo()));
    EXPECT_EQ(nullptr, CFrameImageIO::CreateImageIOForExtension(".JPG"));
    EXPECT_EQ(nullptr, CFrameImageIO::CreateImageIOForExtension(".png"));

    CJString path;
    // With a null folder the name stands alone, without a leading slash.
    CreateFullPathAndFile(&path, nullptr, "Logo", ".TGA");
    EXPECT_EQ(CJString("Logo.TGA"), path);
    CreateFullPathAndFile(&path, "Resources/UI", "Logo", ".TGA");
    EXPECT_EQ(CJString("Resources/UI/Logo.TGA"), path);
}

TEST(ImageFileRegistry, FindsTheOneSourceAndIgnoresJPEGBesideIt)
{
    ImageDataFolder data;
    data.Write("Art/Logo.tga", MakeFile(10, 32, true, 0));
    data.WriteFile("Art/Logo.jpg", "whatever");
    // The search goes through the registered extensions, so the JPEG, which has no handler, does
    // not count as a second source.
    std::unique_ptr<CFrameImageIO> codec(CFrameImageIO::CreateCompatibleImageIOForExistingFile("Art", "Logo", 0));
    ASSERT_NE(nullptr, codec);
    // The path is put together from the registered extension, so it ends in .TGA while the file on
    // disk is Logo.tga. Code that opens this path must be able to find the file regardless of
    // case.
    EXPECT_EQ(CJString("Art/Logo.TGA"), codec->GetPath());
    EXPECT_EQ(nullptr, CFrameImageIO::CreateCompatibleImageIOForExistingFile("Art", "Missing", 0));
}

TEST(ImageFileRegistry, TwoRegisteredTypesForOneNameEndTheProcess)
{
    ImageDataFolder data;
    data.Write("Art/Logo.tga", MakeFile(10, 32, true, 0));
    data.WriteFile("Art/Logo.jpg", "whatever");
    // A child process is needed twice over: the lookup ends the process, and the added handler
    // must not remain for the tests that follow.
    ChildResult const r = RunInChild(
        []
        {
            // A second registered type: the JPEG codec, in this child only.
            static CJPEGFileIO s_Jpeg;
            CFrameImageIO::RegisterNewFileTypeHandler(&s_Jpeg);
            // The result is ignored because the call should not return. If it did, the child would
            // run to its end and the status and output checks below would fail.
            CFrameImageIO::CreateCompatibleImageIOForExistingFile("Art", "Logo", 0);
        });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(255, r.exitCode);
    // The whole text is compared character by character, so a change to the engine's message has
    // to be made here too.
    EXPECT_EQ("SYSTEM MESSAGE: Fatal Error loading a frame ... \"Art/Logo.TGA\" has more than one image file of "
              "the same name saved in the same directior.  The game cannont tell which one you want.  Please "
              "delete or more one of them.\n",
              r.out);
}

TEST(ImageFileRegistry, LoadingRewritesAPlainSourceAsEncodedAndFiltersTheFrame)
{
    ImageDataFolder data;
    Bytes const plain = MakeFile(2, 32, true, 0);
    std::string const path = data.Write("Art/Plain.tga", plain);
    std::unique_ptr<CFrameImageIO> codec(CFrameImageIO::CreateCompatibleImageIOForExistingFile("Art", "Plain", 0));
    ASSERT_NE(nullptr, codec);
    CFrame frame;
    // The palette is put there beforehand to show that loading drops one left from an earlier
    // picture.
    frame.AllocatePalette();
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    chain.Add(CFrameFilter::FILTER_CENTER_HOT_SPOT);
    ASSERT_TRUE(codec->LoadAndProcessFrame(&frame, &chain, 0));
    EXPECT_EQ(nullptr, frame.GetPaletteIfAllocated());
    // Centring a picture 3 wide gives -(3 / 2) = -1 in whole numbers. The filter changes the
    // offset and not the pixels, so the comparison with the rewritten file below still holds.
    EXPECT_EQ(-1, frame.GetUpperLeftOffsetX()) << "the chain ran";
    EXPECT_EQ(0xFF1E140Au, PixelAt(frame, 0, 0));

    Bytes const rewritten = FileBytes(path);
    ASSERT_GE(rewritten.size(), 18u);
    // Byte 2 is the image type, which was 2 in the source as written above.
    EXPECT_EQ(10, rewritten[2]) << "the source is now run-length encoded";
    CTGAFileIO reader;
    CFrame again;
    // The rewritten source is read again because re-saving replaces the user's own file, so it
    // must lose neither colour nor alpha.
    ASSERT_TRUE(reader.ReadBitsFromBuffer(&again, rewritten.data(), (unsigned)rewritten.size(), "t", 32));
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(PixelAt(frame, i % 3, i / 3), PixelAt(again, i % 3, i / 3));
    // No temporary file is left beside it.
    EXPECT_EQ(std::vector<std::string>({"Plain.tga"}), TempDir::List(data.Path("Art")));
}

TEST(ImageFileRegistry, AReadOnlySourceFolderStillLoads)
{
    ImageDataFolder data;
    Bytes const plain = MakeFile(2, 24, false, 0);
    std::string const path = data.Write("RO/Pic.tga", plain);
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    // Both modes matter: the file's stops writing into it, and the folder's stops creating or
    // renaming files beside it.
    ASSERT_EQ(0, chmod(data.Path("RO").c_str(), 0555));
    std::unique_ptr<CFrameImageIO> codec(CFrameImageIO::CreateCompatibleImageIOForExistingFile("RO", "Pic", 0));
    ASSERT_NE(nullptr, codec);
    CFrame frame;
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    // Failing to re-save is not a loading error, since the picture has been read by then.
    EXPECT_TRUE(codec->LoadAndProcessFrame(&frame, &chain, 0));
    EXPECT_EQ(3u, frame.GetWidth());
    // Root is not held back by these modes, so the source may be rewritten when the tests run as
    // root.
    if (geteuid() != 0)
    {
        EXPECT_EQ(plain, FileBytes(path)) << "a read-only source is not re-saved";
    }
    // Files can be removed from a folder only while it is writable, so the mode is put back for
    // the clean-up.
    chmod(data.Path("RO").c_str(), 0755);
}

TEST(ImageFileRegistry, AFileOfAnotherTypeFailsAndLeavesTheBits)
{
    ImageDataFolder data;
    data.WriteFile("Art/Bad.tga", "this is not a TGA file at all");
    std::unique_ptr<CFrameImageIO> codec(CFrameImageIO::CreateCompatibleImageIOForExistingFile("Art", "Bad", 0));
    // A codec is found because the search goes by name. The contents are first judged when the
    // frame is loaded.
    ASSERT_NE(nullptr, codec);
    CFrame frame;
    frame.Initialize(2, 2, 16);
    frame.AllocatePalette();
    uint8_t const* bits = frame.GetBuffer();
    EXPECT_FALSE(codec->LoadAndProcessFrame(&frame, nullptr, 0));
    // The palette is gone even though the load failed, while the pixel buffer is still the same
    // one. A caller cannot count on an 8-bit frame keeping its palette through a failed load.
    EXPECT_EQ(nullptr, frame.GetPaletteIfAllocated());
    EXPECT_EQ(bits, frame.GetBuffer());
    // SourceNeedsToBeResaved answers true for junk, so re-saving has to wait until the read has
    // succeeded. Otherwise this file would be overwritten with the frame's old bits.
    EXPECT_EQ("this is not a TGA file at all", TempDir::ReadFile(data.Path("Art/Bad.tga")));
}

} // namespace
