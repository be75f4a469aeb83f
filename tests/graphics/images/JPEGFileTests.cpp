// JPEG files: decoding colour and grey pictures (against ImageMagick's own
// decoding), truncated, empty and damaged data, encoding from frames, and
// the encoder selection.
#include "ImageTestSupport.h"

#include <cstdlib>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/images/CJPEGFileIO.h"
#include "support/TestJpeg.h"

#include <turbojpeg.h>

namespace
{

// A 24 x 16 picture with smooth colours (raw red, green, blue rows).
Bytes Gradient(unsigned width, unsigned height)
{
    // Both ramps divide by the size less one, so each side must be at least 2. The smallest
    // picture asked for here is 8 x 4.
    Bytes rgb;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            // Red climbs from 0 in the first column to exactly 255 in the last: with a width of
            // 24, column 23 gives 23 * 255 / 23 = 255. Green does the same down the rows.
            rgb.push_back((unsigned char)(x * 255 / (width - 1)));
            rgb.push_back((unsigned char)(y * 255 / (height - 1)));
            // Blue stays within 128 to 191. It wraps back to 128 where x + y reaches 64, which
            // happens in the 64 x 64 picture but not in the 24 x 16 one.
            rgb.push_back((unsigned char)(128 + (x + y) % 64));
        }
    return rgb;
}

// ImageMagick writes a JPEG of the raw picture; extra options before the
// output name.
std::string MagickJpeg(TempDir const& dir, std::string const& name, Bytes const& rgb, unsigned width,
                       unsigned height, std::vector<std::string> const& options = {})
{
    std::string const raw = dir.WriteFile(name + ".rgb", AsString(rgb));
    std::string const out = dir.Path(name + ".jpg");
    // Raw input has no header, so the size and depth must stand before the input name for
    // ImageMagick to know how to cut the bytes into rows.
    std::vector<std::string> args = {"-size", std::to_string(width) + "x" + std::to_string(height), "-depth", "8",
                                     "rgb:" + raw, "-quality", "95"};
    // The extra options follow the input, so they act on the picture already read, as "-colorspace
    // Gray" must.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(out);
    ChildResult const r = Magick(args);
    // This check does not stop the test: the path is returned even when the conversion failed, and
    // the caller then meets a missing or bad file.
    EXPECT_EQ(0, r.exitCode) << r.err;
    return out;
}

// Runs the decoder on bytes in memory by way of an open CFile, the same entry point a file on disk
// would use. The result is the decoder's own success or refusal, so tests can expect either.
bool LoadFromBytes(Bytes const& data, CFrame* frame)
{
    CMemFileBuf* source = new CMemFileBuf;
    // Empty data writes nothing and leaves a file of length zero, which is how the empty input
    // case reaches the decoder.
    if (!data.empty())
        source->Write(data.data(), (unsigned)data.size());
    // The decoder reads from the current position, so without going back to the start it would
    // find only the end of what was just written.
    source->SeekAbsolute(0);
    CFile file;
    file.Open(source, FILEMODE_READ);
    return CJPEGFileIO::LoadJPEGFromOpenFile(frame, &file);
}

// Gives the largest difference between bytes at the same place. Pictures of different sizes give
// 999, which is above the 255 two bytes can differ by, so a size mismatch fails every tolerance
// used here.
int MaxDifference(Bytes const& a, Bytes const& b)
{
    int worst = a.size() == b.size() ? 0 : 999;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The frame's pixels as red, green, blue rows.
Bytes FrameRGB(CFrame const& frame)
{
    // Walks the buffer three bytes at a time with no step between rows, so it holds only for a
    // 24-bit frame whose scan width equals its width. The frame stores blue first, hence the
    // reversed order of the pushes.
    Bytes rgb;
    uint8_t const* p = frame.GetBuffer();
    for (size_t i = 0; i < static_cast<size_t>(frame.GetWidth()) * frame.GetHeight(); ++i, p += 3)
    {
        rgb.push_back(p[2]);
        rgb.push_back(p[1]);
        rgb.push_back(p[0]);
    }
    return rgb;
}

// JPEG loses detail, so the frame is compared with ImageMagick's decoding of the same file and not
// with the gradient that went in. A difference of 2 per component leaves room for two decoders
// rounding differently.
TEST(JPEGReader, ColourPicturesMatchImageMagicksDecoding)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    std::string const jpeg = MagickJpeg(dir, "colour", Gradient(24, 16), 24, 16);
    CFrame frame;
    ASSERT_TRUE(LoadFromBytes(FileBytes(jpeg), &frame));
    EXPECT_EQ(24u, frame.GetWidth());
    EXPECT_EQ(16u, frame.GetHeight());
    EXPECT_EQ(24u, frame.GetBitDepth());
    // A scan width equal to the width means rows without padding, which FrameRGB relies on further
    // down.
    EXPECT_EQ(24u, frame.GetScanWidth());
    EXPECT_EQ(0, frame.GetUpperLeftOffsetX());
    EXPECT_LE(MaxDifference(MagickRaw(jpeg, "rgb"), FrameRGB(frame)), 2);
}

// A grey file still loads as a 24-bit frame, with its one component repeated in blue, green and
// red. The first loop proves the three are equal, so comparing only the first byte of each pixel
// with ImageMagick's grey values is enough.
TEST(JPEGReader, GreyPicturesGiveThreeEqualComponents)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    std::string const jpeg = MagickJpeg(dir, "grey", Gradient(16, 16), 16, 16, {"-colorspace", "Gray"});
    ChildResult const kind = Magick({jpeg, "-format", "%[jpeg:colorspace]", "info:"});
    CFrame frame;
    ASSERT_TRUE(LoadFromBytes(FileBytes(jpeg), &frame));
    EXPECT_EQ(24u, frame.GetBitDepth());
    uint8_t const* p = frame.GetBuffer();
    for (unsigned i = 0; i < 256; ++i, p += 3)
    {
        ASSERT_EQ(p[0], p[1]) << i;
        ASSERT_EQ(p[1], p[2]) << i;
    }
    Bytes const grey = MagickRaw(jpeg, "gray");
    Bytes ours;
    for (unsigned i = 0; i < 256; ++i)
        ours.push_back(frame.GetBuffer()[i * 3]);
    EXPECT_LE(MaxDifference(grey, ours), 2);
}

TEST(JPEGReader, TruncatedDataLoadsEmptyAndDamagedDataFail)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    Bytes const whole = FileBytes(MagickJpeg(dir, "t", Gradient(32, 32), 32, 32));
    // The damage below writes up to byte 199, so the file must be longer than that.
    ASSERT_GT(whole.size(), 400u);

    CFrame truncated;
    EXPECT_TRUE(LoadFromBytes(Bytes(whole.begin(), whole.begin() + whole.size() * 2 / 3), &truncated))
        << "a missing end is completed by a fake end marker";
    EXPECT_EQ(32u, truncated.GetWidth());

    CFrame noEnd;
    // The last two bytes are the end marker, so here the picture data itself is complete.
    EXPECT_TRUE(LoadFromBytes(Bytes(whole.begin(), whole.end() - 2), &noEnd));

    CFrame empty;
    EXPECT_FALSE(LoadFromBytes(Bytes(), &empty));
    EXPECT_EQ(nullptr, empty.GetBuffer());
    EXPECT_EQ(0u, empty.GetWidth());

    Bytes damaged = whole;
    // Bytes 0 and 1 are kept, so the data still opens with the start marker and is taken for a
    // JPEG. What follows is nonsense: byte 2 becomes 2 * 37 = 74, where a marker would have to
    // begin with 0xFF.
    for (size_t i = 2; i < 200; ++i)
        damaged[i] = (unsigned char)(i * 37);
    CFrame broken;
    EXPECT_FALSE(LoadFromBytes(damaged, &broken));
    EXPECT_EQ(nullptr, broken.GetBuffer());

    // Both start at 7 so that the zeros checked below can only come from the call itself, which
    // must clear the sizes when it fails.
    unsigned width = 7, height = 7;
    CMemFileBuf* source = new CMemFileBuf;
    // The start marker and the first byte of a next marker, then nothing: the data ends before any
    // header gives a size.
    source->Write("\xFF\xD8\xFF", 3);
    source->SeekAbsolute(0);
    CFile file;
    file.Open(source, FILEMODE_READ);
    EXPECT_EQ(nullptr, JpegFileToRGB(&file, &width, &height));
    EXPECT_EQ(0u, width);
    EXPECT_EQ(0u, height);
}

// Pictures of many times the size of any chunk a reader might hand libjpeg,
// whole and cut short, baseline and progressive: every byte is libjpeg's.
TEST(JPEGReader, PixelsAreExactlyLibjpegsOwn)
{
    // A fixed pattern with little regularity, the same on every run. It compresses badly, which
    // keeps the encoded files large. The shift binds tighter than the exclusive or, so i + y is
    // mixed in after the shift, and the cast keeps the low eight bits.
    auto noisy = [](size_t i, size_t y) { return uint8_t((i * 2654435761u + y * 40503u) >> 7 ^ (i + y)); };
    for (bool progressive : {false, true})
        for (bool grey : {false, true})
        {
            std::string const whole = EncodeTestJpeg(301, 203, grey, progressive, noisy);
            // Guarantees that the three lengths below differ: half of the file is then over 10000
            // bytes, and 5000 is a much earlier cut.
            ASSERT_GT(whole.size(), 20000u);
            for (size_t cut : {whole.size(), whole.size() / 2, size_t(5000)})
            {
                SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "baseline") << ", "
                                                << (grey ? "grey" : "colour") << ", " << cut << " bytes");
                std::string const data = whole.substr(0, cut);
                // The reference decodes the same cut data, not the whole file, so whatever libjpeg
                // fills in for the missing part must match as well.
                TestJpegPicture const expected = DecodeTestJpeg(data, true);
                CFrame frame;
                ASSERT_TRUE(LoadFromBytes(Bytes(data.begin(), data.end()), &frame));
                // The sizes are asserted first because the pixel comparison below reads as many
                // bytes from the frame as the reference holds.
                ASSERT_EQ(unsigned(expected.width), frame.GetWidth());
                ASSERT_EQ(unsigned(expected.height), frame.GetHeight());
                EXPECT_TRUE(Bytes(frame.GetBuffer(), frame.GetBuffer() + expected.pixels.size()) == expected.pixels);
            }
        }
}

// Only data that ends before the picture does is cut short: a whole picture
// without its two-byte end marker decodes to the very pixels of the whole
// file, while one cut in half, or a progressive one that stops between two
// of its scans, lacks part of what it encodes.
TEST(JPEGReader, OnlyDataEndingBeforeThePictureIsCutShort)
{
    auto noisy = [](size_t i, size_t y) { return uint8_t((i * 2654435761u + y * 40503u) >> 7 ^ (i + y)); };
    // Neither side is a multiple of 8: 97 is 12 * 8 + 1 and 61 is 7 * 8 + 5, so the last blocks of
    // each row and column are only partly used.
    std::string const baseline = EncodeTestJpeg(97, 61, false, false, noisy);
    std::string const grey = EncodeTestJpeg(97, 61, true, false, noisy);
    std::string const progressive = EncodeTestJpeg(97, 61, false, true, noisy);
    std::string const optimised = EncodeTestJpegOptimised(97, 61, noisy);
    // The last scan's start marker: 0xFF 0xDA appears in coded data only as a
    // marker (a coded 0xFF is followed by 0x00).
    size_t const lastScan = progressive.rfind("\xFF\xDA");
    ASSERT_NE(std::string::npos, lastScan);
    // The first scan starts before the last one, so cutting at the last marker still leaves at
    // least one whole scan to decode.
    ASSERT_GT(lastScan, progressive.find("\xFF\xDA")) << "a progressive picture has several scans";
    // Checks that the two bytes taken off really are the end marker 0xFF 0xD9. Otherwise a row
    // expected to be complete could be losing picture data.
    auto withoutEnd = [](std::string const& jpeg)
    {
        EXPECT_EQ("\xFF\xD9", jpeg.substr(jpeg.size() - 2));
        return jpeg.substr(0, jpeg.size() - 2);
    };
    struct
    {
        char const* what;
        std::string whole; // the file as written
        std::string data;  // what is decoded
        bool cutShort;
    } const table[] = {
        {"baseline, whole", baseline, baseline, false},
        {"baseline without its end marker", baseline, withoutEnd(baseline), false},
        {"grey without its end marker", grey, withoutEnd(grey), false},
        {"progressive without its end marker", progressive, withoutEnd(progressive), false},
        {"optimised tables without the end marker", optimised, withoutEnd(optimised), false},
        {"baseline cut in half", baseline, baseline.substr(0, baseline.size() / 2), true},
        {"grey cut in half", grey, grey.substr(0, grey.size() / 2), true},
        {"progressive cut in half", progressive, progressive.substr(0, progressive.size() / 2), true},
        {"progressive without its last scan", progressive, progressive.substr(0, lastScan), true},
        {"baseline without its last 40 bytes", baseline, baseline.substr(0, baseline.size() - 40), true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        CFrame frame;
        // Loading succeeds for every row, cut or not, so the return value cannot tell the two
        // kinds apart. That is what LastDecodeWasCutShort is for.
        ASSERT_TRUE(LoadFromBytes(Bytes(row.data.begin(), row.data.end()), &frame)) << "libjpeg completes it";
        // The answer belongs to the latest decode and not to a frame, so it is read before the
        // codec below decodes again.
        EXPECT_EQ(row.cutShort, CJPEGFileIO::LastDecodeWasCutShort());
        if (!row.cutShort)
        {
            // The reference comes from the whole file and not from the shortened data: a missing
            // end marker must not change a single pixel. Rows that are cut short have no such
            // reference and skip this.
            TestJpegPicture const expected = DecodeTestJpeg(row.whole, true);
            ASSERT_EQ(unsigned(expected.width), frame.GetWidth());
            EXPECT_TRUE(Bytes(frame.GetBuffer(), frame.GetBuffer() + expected.pixels.size()) == expected.pixels);
        }
        // The same data goes through the codec's buffer entry point, which must report the same
        // answer as the open file did.
        CJPEGFileIO codec;
        CFrame viaCodec;
        ASSERT_TRUE(codec.ReadBitsFromBuffer(&viaCodec, reinterpret_cast<unsigned char const*>(row.data.data()),
                                             unsigned(row.data.size()), "x.jpg", 24));
        EXPECT_EQ(row.cutShort, CJPEGFileIO::LastDecodeWasCutShort());
    }
}

// Every refused decode keeps its own reason: libjpeg's message, or the
// engine's for a picture larger than it takes.
TEST(JPEGReader, RefusalsKeepTheirReason)
{
    std::string const good = EncodeTestJpeg(16, 8, false, false, [](size_t i, size_t y) { return uint8_t(i + y); });
    // A complete JPEG follows the six junk bytes, so the refusal shows that the decoder does not
    // search ahead for a start marker. The bytes 0x47 0x49 in the expected reason are the letters
    // G and I.
    std::string junk = "GIF89a" + good;
    struct Case
    {
        char const* what;
        std::string data;
        std::vector<std::string> reason; // parts the reason holds
    } const cases[] = {
        {"empty", "", {"Empty input file"}},
        {"junk before the start marker", junk, {"Not a JPEG file: starts with 0x47 0x49"}},
        {"over-size picture", WithJpegSize(good, 20000, 20000), {"20000 x 20000", "larger than the engine takes"}},
        {"CMYK", EncodeTestJpegCMYK(16, 8, false), {"Unsupported color conversion request", "CMYK"}},
        {"YCCK", EncodeTestJpegCMYK(16, 8, true), {"Unsupported color conversion request", "YCCK"}},
    };
    for (auto const& c : cases)
    {
        Bytes const data(c.data.begin(), c.data.end());
        CFrame frame;
        EXPECT_FALSE(LoadFromBytes(data, &frame)) << c.what;
        // Copied into a string because the second decode below sets the reason anew. The
        // comparison is then between two separate results.
        std::string const reason = CJPEGFileIO::GetLastDecodeRefusal();
        for (std::string const& part : c.reason)
            EXPECT_NE(std::string::npos, reason.find(part)) << c.what << ": " << reason;

        // Both ways in, the open file and the buffer, must refuse with the same words.
        CJPEGFileIO codec;
        CFrame viaCodec;
        EXPECT_FALSE(codec.ReadBitsFromBuffer(&viaCodec, data.data(), (unsigned)data.size(), "x.jpg", 24));
        EXPECT_EQ(reason, CJPEGFileIO::GetLastDecodeRefusal()) << c.what;
    }
    CFrame frame;
    ASSERT_TRUE(LoadFromBytes(Bytes(good.begin(), good.end()), &frame));
    EXPECT_STREQ("", CJPEGFileIO::GetLastDecodeRefusal()) << "a success leaves no reason";

    // An empty file read whole is no block at all: it is refused for being
    // empty, not for the reason of the refusal before it.
    Bytes const gif(junk.begin(), junk.begin() + 8);
    // These eight bytes are "GIF89a" and the first two of the JPEG. They leave a reason behind
    // that the empty read must replace.
    EXPECT_FALSE(LoadFromBytes(gif, &frame));
    CJPEGFileIO codec;
    EXPECT_FALSE(codec.ReadBitsFromBuffer(&frame, nullptr, 0, "empty.jpg", 24));
    EXPECT_STREQ("Empty input file", CJPEGFileIO::GetLastDecodeRefusal());
    // This frame held the 16 pixel wide picture decoded above, so a width of 0 shows that refused
    // reads leave no old picture in it.
    EXPECT_EQ(0u, frame.GetWidth());
}

// libjpeg-turbo's TurboJPEG decoding of one picture by a decoder of its own:
// blue, green, red rows, or the decoder's message when it refuses.
struct TurboPicture
{
    // The sizes and pixels are filled once the header has been read, even if decoding then fails,
    // so decoded must be checked before they are used. The error is set only when decoded is
    // false.
    bool decoded = false;
    unsigned width = 0, height = 0;
    Bytes bgr;
    std::string error;
};

// Creates and destroys a decoder within each call, so no tables can carry over from an earlier
// picture. That makes its result a fair reference for what one picture's bytes give alone.
TurboPicture TurboDecode(std::string const& jpeg)
{
    TurboPicture picture;
    tjhandle handle = tjInitDecompress();
    unsigned char* data = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.data()));
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // Zero means success. The header is read first because the output buffer must be sized from
    // it: width * height * 3 bytes.
    if (tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling, &colourspace) == 0)
    {
        picture.bgr.resize(size_t(width) * size_t(height) * 3);
        // The 0 after the width is the pitch and means rows packed without padding, which matches
        // the buffer size above and the layout of the frame it is compared with.
        picture.decoded =
            tjDecompress2(handle, data, jpeg.size(), picture.bgr.data(), width, 0, height, TJPF_BGR, 0) == 0;
        picture.width = unsigned(width);
        picture.height = unsigned(height);
    }
    // Covers a failed header as well as a failed decode. The message is copied before the handle
    // that holds it is destroyed.
    if (!picture.decoded)
        picture.error = tjGetErrorStr2(handle);
    tjDestroy(handle);
    return picture;
}

// A picture decodes from its own bytes alone, whatever was decoded before
// it: a Motion-JPEG frame without Huffman tables gets the standard ones (not
// the previous picture's optimised ones), and a picture without quantization
// tables is refused even after one that had them.
TEST(JPEGReader, EachPictureDecodesFromItsOwnBytesAlone)
{
    auto noisy = [](size_t i, size_t y) { return uint8_t((i * 2654435761u + y * 40503u) >> 7 ^ (i + y)); };
    std::string const optimised = EncodeTestJpegOptimised(96, 64, noisy);
    std::string const plain = EncodeTestJpeg(80, 48, false, false, noisy);
    // In the JPEG format 0xC4 marks Huffman table segments and 0xDB quantization table segments.
    std::string const frameWithoutHuffman = WithoutJpegSegments(plain, 0xC4);
    std::string const withoutQuantization = WithoutJpegSegments(plain, 0xDB);
    // Shorter files prove that segments were really taken out. Without this the cases below could
    // pass on an ordinary picture.
    ASSERT_LT(frameWithoutHuffman.size(), plain.size());
    ASSERT_LT(withoutQuantization.size(), plain.size());

    TurboPicture const expected = TurboDecode(frameWithoutHuffman);
    ASSERT_TRUE(expected.decoded) << expected.error;
    TurboPicture const refused = TurboDecode(withoutQuantization);
    ASSERT_FALSE(refused.decoded);
    ASSERT_FALSE(refused.error.empty());

    struct Case
    {
        char const* what;
        std::string before; // decoded first; empty for none
    } const cases[] = {
        {"alone", ""},
        {"after an optimised picture", optimised},
        {"after a picture with the standard tables", plain},
    };
    // One codec serves all the cases, so anything it kept from one picture would show in the next.
    CJPEGFileIO codec;
    auto decode = [&codec](std::string const& jpeg, CFrame* frame)
    {
        return codec.ReadBitsFromBuffer(frame, reinterpret_cast<unsigned char const*>(jpeg.data()),
                                        unsigned(jpeg.size()), "picture.jpg", 24);
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFrame first;
        // A row with no earlier picture passes by the first half of the condition and decodes
        // nothing here.
        ASSERT_TRUE(c.before.empty() || decode(c.before, &first));
        CFrame frame;
        ASSERT_TRUE(decode(frameWithoutHuffman, &frame));
        ASSERT_EQ(expected.width, frame.GetWidth());
        ASSERT_EQ(expected.height, frame.GetHeight());
        // No tolerance: the wrong Huffman tables would give different pixels or none, so every
        // byte must equal the separate decoder's.
        EXPECT_EQ(0, MaxDifference(Bytes(frame.GetBuffer(), frame.GetBuffer() + expected.bgr.size()), expected.bgr));

        // The earlier picture is decoded again because the frame without Huffman tables came in
        // between. The picture without quantization tables then directly follows the one named by
        // the row.
        ASSERT_TRUE(c.before.empty() || decode(c.before, &first));
        CFrame none;
        EXPECT_FALSE(decode(withoutQuantization, &none));
        EXPECT_EQ(refused.error, CJPEGFileIO::GetLastDecodeRefusal());
        EXPECT_EQ(0u, none.GetWidth());
    }
}

// The JPEG starts behind six other bytes, and the position is set to 6 before the call. Reading
// from the start of the file instead would meet "prefix" where the start marker must be.
TEST(JPEGReader, JpegFileToRGBReadsFromThePositionToTheEnd)
{
    REQUIRE_IMAGEMAGICK();
    TempDir dir;
    Bytes const jpeg = FileBytes(MagickJpeg(dir, "p", Gradient(8, 4), 8, 4));
    CMemFileBuf* source = new CMemFileBuf;
    source->Write("prefix", 6);
    source->Write(jpeg.data(), (unsigned)jpeg.size());
    source->SeekAbsolute(6);
    CFile file;
    file.Open(source, FILEMODE_READ);
    unsigned width = 0, height = 0;
    unsigned char* pixels = JpegFileToRGB(&file, &width, &height);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(8u, width);
    EXPECT_EQ(4u, height);
    // The pixels come back as an array the caller owns and must free with delete[].
    delete[] pixels;
}

TEST(JPEGWriter, SavedFramesKeepRedInRedAndBlueInBlue)
{
    TempDir dir;
    CFrame frame;
    frame.Initialize(16, 8, 24);
    for (unsigned i = 0; i < 16 * 8; ++i)
    {
        uint8_t* p = frame.GetBuffer() + i * 3;
        // Columns 0 to 7 are pure red and 8 to 15 pure blue, so swapped components anywhere on the
        // way out or back would exchange the two halves.
        bool const left = (i % 16) < 8;
        p[0] = left ? 0 : 255; // blue
        p[1] = 0;
        p[2] = left ? 255 : 0; // red
    }
    std::string const path = dir.Path("rb.jpg");
    CJPEGFileIO codec;
    ASSERT_TRUE(codec.Save(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED));
    CFrame back;
    ASSERT_TRUE(LoadFromBytes(FileBytes(path), &back));
    // Samples row 4 at columns 2 and 13, well away from the colour change at column 8, where lossy
    // coding may blend the halves. The limits of 200 and 60 allow for that loss too.
    uint8_t const* left = back.GetBuffer() + (4 * 16 + 2) * 3;
    uint8_t const* right = back.GetBuffer() + (4 * 16 + 13) * 3;
    EXPECT_GT(left[2], 200);
    EXPECT_LT(left[0], 60);
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[2], 60);
    // Saving and loading could both swap red and blue and still agree, so an outside reader is
    // asked as well. Without ImageMagick only this part is left out.
    if (!MagickConvert().empty())
    {
        Bytes const rgb = MagickRaw(path, "rgb");
        ASSERT_EQ(16u * 8 * 3, rgb.size());
        EXPECT_GT(rgb[(4 * 16 + 2) * 3], 200) << "ImageMagick sees red on the left";
    }

    // A 32-bit frame with a hot spot is drawn from its clipping rectangle.
    CFrame f32;
    Fill32(&f32, 4, 4, std::vector<uint32_t>(16, 0xFF00FF00u));
    f32.SetUpperLeftOffset(-2, -2);
    CFile out;
    // Opened for both reading and writing because the same file takes the JPEG and, after going
    // back to the start, gives it to the decoder.
    ASSERT_TRUE(out.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE));
    ASSERT_TRUE(CJPEGFileIO::SaveJPEGToOpenFile(&f32, &out, 90, CJPEGFileIO::ENCODER_LIBJPEG));
    out.SeekAbsolute(0);
    CFrame green;
    ASSERT_TRUE(CJPEGFileIO::LoadJPEGFromOpenFile(&green, &out));
    EXPECT_GT(green.GetBuffer()[1], 200);
}

TEST(JPEGWriter, NoEncoderAndEmptyPicturesWriteNothing)
{
    CFrame frame;
    frame.Initialize(4, 4, 24);
    CFile out;
    ASSERT_TRUE(out.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE));
    // The frame itself is a valid 4 x 4 picture, so the refusal comes from the encoder choice
    // alone.
    EXPECT_FALSE(CJPEGFileIO::SaveJPEGToOpenFile(&frame, &out, 90, CJPEGFileIO::ENCODER_NONE));
    EXPECT_EQ(0u, out.GetLength());
    unsigned char pixels[12] = {};
    EXPECT_FALSE(RGBToJpegFile(&out, pixels, 0, 4, true, 80));
    EXPECT_FALSE(RGBToJpegFile(&out, pixels, 4, 0, true, 80));
    EXPECT_FALSE(RGBToJpegFile(&out, nullptr, 4, 4, true, 80));
    EXPECT_EQ(0u, out.GetLength());

    // Grey encoding stores one luminance component.
    unsigned char red[3 * 4] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    // The refused calls above left the file empty, so this JPEG starts at position 0. The false
    // asks for grey, and quality 100 keeps the coding loss within the tolerance of 2 below.
    ASSERT_TRUE(RGBToJpegFile(&out, red, 2, 2, false, 100));
    out.SeekAbsolute(0);
    CFrame grey;
    ASSERT_TRUE(CJPEGFileIO::LoadJPEGFromOpenFile(&grey, &out));
    // trunc(0.299 x 255) = 76
    EXPECT_NEAR(76, grey.GetBuffer()[0], 2);
    EXPECT_EQ(grey.GetBuffer()[0], grey.GetBuffer()[2]);
}

// The file exists, though empty, so opening it for reading succeeds and only the write can fail.
// The encoder must pass that failure on as false.
TEST(JPEGWriter, AWriteFailureIsReported)
{
    // A file opened for reading only takes no bytes.
    TempDir dir;
    std::string const path = dir.WriteFile("ro.jpg", "");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_READ));
    Bytes rgb = Gradient(64, 64);
    EXPECT_FALSE(RGBToJpegFile(&file, rgb.data(), 64, 64, true, 90));
}

} // namespace
