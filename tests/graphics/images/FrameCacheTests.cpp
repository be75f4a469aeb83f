// The built-image cache: the ".Frame" layout, reading it back, refusing
// damaged files, lossy files made elsewhere, and the rebuild decision of the
// load-or-build sequence.
#include "ImageTestSupport.h"

#include <zlib.h>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchiveTree.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CTGAFileIO.h"
#include "graphics/images/FrameCacheFile.h"
#include "support/TestJpeg.h"

namespace
{

// Reads a little-endian 32-bit value. The top byte is cast before its shift because a byte of 128
// or more, promoted to int, would not fit when shifted by 24. There is no bounds check, so callers
// assert the size first.
uint32_t U32At(Bytes const& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

// The inverse of U32At, low byte first. Negative offsets pass through as two's complement: -3
// becomes FD FF FF FF.
Bytes LE32(uint32_t v)
{
    return Bytes({(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)});
}

// A compressed container made with zlib directly: marker 1, packed length,
// unpacked length, zlib stream.
Bytes Container(Bytes const& data)
{
    // compressBound gives the worst-case size. compress2 then replaces packed with the real size,
    // so the buffer must be cut down before it and its length are put in the container.
    uLongf packed = compressBound(data.size());
    Bytes z(packed);
    EXPECT_EQ(Z_OK, compress2(z.data(), &packed, data.data(), data.size(), 9));
    z.resize(packed);
    return Concat({Bytes({1}), LE32((uint32_t)packed), LE32((uint32_t)data.size()), z});
}

// n is the room for the output: a stream that unpacks to more fails the zlib check, and one that
// unpacks to less comes back shorter, so the caller's comparison shows it.
Bytes Inflate(Bytes const& z, size_t n)
{
    Bytes out(n);
    uLongf length = n;
    EXPECT_EQ(Z_OK, uncompress(out.data(), &length, z.data(), z.size()));
    out.resize(length);
    return out;
}

// The 2 x 1 picture: (blue 10, green 20, red 30, alpha 255) and (12, 20, 33, 0).
void TwoByOne(CFrame* frame)
{
    // The second pixel is fully transparent but still has a colour, so a save that drops colour
    // under zero alpha would show up in the tests using this picture.
    Fill32(frame, 2, 1, {0xFF1E140Au, 0x0021140Cu});
    frame->SetUpperLeftOffset(-1, 0);
}

TEST(FrameCacheFile, TheTwoByOneExampleHasTheFixedLayout)
{
    ImageDataFolder data;
    CFrame frame;
    TwoByOne(&frame);
    ASSERT_TRUE(frame.SaveCompressed("Resources/Buttons", "Ok", 65, false));
    Bytes const file = FileBytes(data.Path("Cache/Resources/Buttons/Ok.Frame"));
    // 9 bytes of offsets and body kind, 9 of container header and 8 of width and height are the
    // least a file can have. This must hold before the fixed positions below are read.
    ASSERT_GE(file.size(), 9u + 9 + 8);
    EXPECT_EQ(0xFFFFFFFFu, U32At(file, 0)) << "offset x -1";
    EXPECT_EQ(0u, U32At(file, 4));
    EXPECT_EQ(1, file[8]) << "loss-less body, though loss-less was not asked for";
    EXPECT_EQ(1, file[9]) << "container marker";
    uint32_t const packed = U32At(file, 10);
    EXPECT_EQ(8u, U32At(file, 14));
    // Fatal on purpose: the slices and reads below are placed by packed and would run outside the
    // file if it were wrong.
    ASSERT_EQ(9u + 9 + packed + 8, file.size());
    Bytes const planes = Inflate(Bytes(file.begin() + 18, file.begin() + 18 + packed), 8);
    // The planes come in the order red, green, blue, alpha, each byte stored as the difference
    // from the one before it in its plane. Red 1E, 21 gives 1E, 03; alpha FF, 00 gives FF, 01, as
    // the difference wraps modulo 256.
    EXPECT_EQ(Bytes({0x1E, 0x03, 0x14, 0x00, 0x0A, 0x02, 0xFF, 0x01}), planes);
    EXPECT_EQ(2u, U32At(file, 18 + packed));
    EXPECT_EQ(1u, U32At(file, 22 + packed));
    EXPECT_EQ(std::vector<std::string>({"Ok.Frame"}), TempDir::List(data.Path("Cache/Resources/Buttons")))
        << "written through a temporary file that is gone";

    CFrame back;
    ASSERT_TRUE(back.LoadCompressed("Resources/Buttons", "Ok"));
    EXPECT_EQ(32u, back.GetBitDepth());
    EXPECT_EQ(2u, back.GetWidth());
    EXPECT_EQ(1u, back.GetHeight());
    // The table counts pixels, not bytes: row 0 starts at 0, and the entry after the last row is
    // 2, the end of a picture two pixels wide.
    ASSERT_NE(nullptr, back.GetYTable());
    EXPECT_EQ(0u, back.GetYTable()[0]);
    EXPECT_EQ(2u, back.GetYTable()[1]);
    EXPECT_EQ(-1, back.GetUpperLeftOffsetX());
    EXPECT_EQ(0, back.GetUpperLeftOffsetY());
    EXPECT_EQ(0xFF1E140Au, PixelAt(back, 0, 0));
    EXPECT_EQ(0x0021140Cu, PixelAt(back, 1, 0));

    // Converted as a session converts it: 16 bits, run-length encoded.
    unsigned const savedDepth = CFrame::GetDefaultGraphicBitDepth();
    // The default depth is static state shared by all frames. It is put back right after the
    // filter call, with no fatal assertion between, so later tests see the old value.
    CFrame::SetDefaultGraphicBitDepth(16);
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH_DITHER);
    chain.Add(CFrameFilter::FILTER_RLE_COLOR0);
    chain.Filter(&back);
    CFrame::SetDefaultGraphicBitDepth(savedDepth);
    EXPECT_EQ(16u, back.GetBitDepth());
    EXPECT_NE(0u, back.GetFlags() & FRAME_RLE_MASK);
}

TEST(FrameCacheFile, OtherDepthsAndEncodingsAreDrawnAt32BitsFirst)
{
    ImageDataFolder data;
    CFrame frame;
    frame.Initialize(2, 2, 24);
    // Two rows of two 3-byte pixels fill 12 bytes without row padding. Pixel (0, 0) is bytes 1, 2,
    // 3 as blue, green, red, hence 0xFF030201 after loading; pixel (1, 1) is bytes 10, 11, 12.
    // Alpha becomes 255 because the source has none.
    for (unsigned i = 0; i < 12; ++i)
        frame.GetBuffer()[i] = (unsigned char)(i + 1);
    frame.SetUpperLeftOffset(-5, -6);
    ASSERT_TRUE(frame.SaveCompressed("F", "p24", 65, true));
    CFrame back;
    ASSERT_TRUE(back.LoadCompressed("F", "p24"));
    EXPECT_EQ(0xFF030201u, PixelAt(back, 0, 0));
    EXPECT_EQ(0xFF0C0B0Au, PixelAt(back, 1, 1));
    EXPECT_EQ(-5, back.GetUpperLeftOffsetX());
    EXPECT_EQ(-6, back.GetUpperLeftOffsetY());

    // A frame that was never given bits has nothing to save: the call fails and leaves no file
    // behind.
    CFrame empty;
    EXPECT_FALSE(empty.SaveCompressed("F", "empty", 65, true));
    EXPECT_FALSE(TempDir::Exists(data.Path("Cache/F/empty.Frame")));
}

TEST(FrameCacheFile, DamagedFilesAreRefusedWithoutBits)
{
    ImageDataFolder data;
    Bytes const offsets = Concat({LE32(0), LE32(0)});
    Bytes const eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // The sound file that the cases below vary: 2 x 1 pixels of 4 bytes need exactly the 8 bytes
    // in the container.
    Bytes const good = Concat({offsets, Bytes({1}), Container(eight), LE32(2), LE32(1)});
    Bytes truncatedContainer = Container(eight);
    truncatedContainer.resize(truncatedContainer.size() - 3);
    Bytes lyingContainer = Container(eight);
    // Index 5 is the low byte of the unpacked length, after the marker and the four bytes of
    // packed length.
    lyingContainer[5] = 9; // says 9 bytes, holds 8
    // Each case spoils one thing. With width 0 the planes are empty too, so 0 x 5 x 4 matches
    // their length and the zero itself has to be refused. The huge size multiplies to 2^32 pixels,
    // which is 0 in 32 bits. A lossy length counts its own four bytes, so 2 is impossible.
    struct Case
    {
        char const* what;
        Bytes file;
    } const cases[] = {
        {"planes of 8 bytes for a 1 x 1 picture", Concat({offsets, Bytes({1}), Container(eight), LE32(1), LE32(1)})},
        {"planes of 7 bytes", Concat({offsets, Bytes({1}), Container(Bytes(7, 1)), LE32(2), LE32(1)})},
        {"width 0", Concat({offsets, Bytes({1}), Container(Bytes()), LE32(0), LE32(5)})},
        {"huge size", Concat({offsets, Bytes({1}), Container(eight), LE32(0x10000), LE32(0x10000)})},
        {"no size after the planes", Concat({offsets, Bytes({1}), Container(eight)})},
        {"truncated container", Concat({offsets, Bytes({1}), truncatedContainer})},
        {"container that does not unpack to its length", Concat({offsets, Bytes({1}), lyingContainer, LE32(2), LE32(1)})},
        {"unknown body kind", Concat({offsets, Bytes({2}), Container(eight), LE32(2), LE32(1)})},
        {"offsets only", offsets},
        {"lossy length past the end", Concat({offsets, Bytes({0}), LE32(1000), Bytes(10, 0)})},
        {"lossy length below its own size", Concat({offsets, Bytes({0}), LE32(2)})},
    };
    // The sound file goes through the same write and load as the damaged ones, so a refusal below
    // comes from the damage and not from the path or the helpers.
    CFrame control;
    data.Write("Cache/D/good.Frame", good);
    ASSERT_TRUE(control.LoadCompressed("D", "good")) << "the fixture itself is sound";
    for (auto const& c : cases)
    {
        data.Write("Cache/D/bad.Frame", c.file);
        CFrame frame;
        // The frame starts with bits of its own, so the null buffer below proves that a failed
        // load drops the old picture instead of leaving it in place.
        frame.Initialize(3, 3, 32);
        EXPECT_FALSE(frame.LoadCompressed("D", "bad")) << c.what;
        EXPECT_EQ(nullptr, frame.GetBuffer()) << c.what;
    }
    CFrame missing;
    EXPECT_FALSE(missing.LoadCompressed("D", "missing"));
}

TEST(FrameCacheFile, LossyFilesMadeElsewhereAreRead)
{
    REQUIRE_IMAGEMAGICK();
    ImageDataFolder data;
    // 8 x 8 flat colour (red 200, green 100, blue 50) as ImageMagick's JPEG.
    ChildResult const made = Magick({"-size", "8x8", "xc:rgb(200,100,50)", "-quality", "100", data.Path("c.jpg")});
    ASSERT_EQ(0, made.exitCode) << made.err;
    Bytes const jpeg = FileBytes(data.Path("c.jpg"));
    // Alpha runs 0, 4, 8 up to 252, a different value for each of the 64 pixels, so a shifted or
    // swapped alpha row cannot pass.
    Bytes alpha(64);
    for (unsigned i = 0; i < 64; ++i)
        alpha[i] = (unsigned char)(i * 4);
    // Alpha is coded like a loss-less plane: the first byte as it is, then differences, here 0, 4,
    // 4 and so on. The differences run on across row ends: pixel 8 is stored as 32 - 28 = 4.
    Bytes coded = alpha;
    for (size_t i = 63; i > 0; --i)
        coded[i] = (unsigned char)(alpha[i] - alpha[i - 1]);
    // A lossy body is kind 0, a length that includes its own four bytes, the JPEG data, then the
    // alpha container. No width and height follow, as they do after loss-less planes; the size
    // comes from the JPEG.
    Bytes const lossy = Concat({LE32((uint32_t)-3), LE32(2), Bytes({0}), LE32((uint32_t)jpeg.size() + 4), jpeg,
                                Container(coded)});
    data.Write("Cache/L/pic.Frame", lossy);
    CFrame frame;
    ASSERT_TRUE(frame.LoadCompressed("L", "pic"));
    EXPECT_EQ(32u, frame.GetBitDepth());
    EXPECT_EQ(8u, frame.GetWidth());
    EXPECT_EQ(-3, frame.GetUpperLeftOffsetX());
    EXPECT_EQ(2, frame.GetUpperLeftOffsetY());
    for (unsigned i = 0; i < 64; ++i)
    {
        // Alpha must come back exactly because it is stored without loss. The colours get a
        // tolerance of 3 for the JPEG conversion.
        uint32_t const p = PixelAt(frame, i % 8, i / 8);
        EXPECT_EQ(alpha[i], p >> 24) << i;
        EXPECT_NEAR(200, (int)((p >> 16) & 0xFF), 3) << i;
        EXPECT_NEAR(100, (int)((p >> 8) & 0xFF), 3) << i;
        EXPECT_NEAR(50, (int)(p & 0xFF), 3) << i;
    }

    // An alpha block of another count is a damaged file.
    Bytes const wrongAlpha = Concat({LE32(0), LE32(0), Bytes({0}), LE32((uint32_t)jpeg.size() + 4), jpeg,
                                     Container(Bytes(63, 1))});
    data.Write("Cache/L/bad.Frame", wrongAlpha);
    CFrame bad;
    EXPECT_FALSE(bad.LoadCompressed("L", "bad"));
    EXPECT_EQ(nullptr, bad.GetBuffer());
}

// A picture like the sample's tiles: shading, an edge and a translucent
// border, written as the cache writes it.
Bytes SampleLikeCacheFile(unsigned width, unsigned height)
{
    CFrame picture;
    picture.Initialize(width, height, 32);
    uint8_t* p = picture.GetBuffer();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x, p += 4)
        {
            // Blue is a ramp plus a pseudo-random 0 to 8. Near the right edge the sum can pass
            // 255, and the cast wraps it, which does no harm to test data.
            p[0] = uint8_t(x * 255 / width + ((x * 7919u + y * 104729u) >> 3) % 9);
            p[1] = uint8_t(80 + y * 2 + (x * y) % 5);
            // A hard step from 200 to 30 at half the width is the edge; the top row and left
            // column get the half-transparent alpha.
            p[2] = uint8_t(x < width / 2 ? 200 : 30);
            p[3] = uint8_t(x == 0 || y == 0 ? 128 : 255);
        }
    picture.SetUpperLeftOffset(-2, -1);
    TempDir dir;
    std::string const path = dir.Path("tile.Frame");
    // Writes to the exact path given, whereas SaveCompressed puts its file below Cache. The bytes
    // are read into the return value before dir goes out of scope.
    EXPECT_TRUE(WriteFrameCacheFile(&picture, path.c_str(), FILEMODE_NAME_UNCHANGED, 65, true));
    return FileBytes(path);
}

bool IsWhole(Bytes const& data, std::string* reason)
{
    return FrameCacheDataIsWhole(data.data(), data.size(), reason);
}

// Damaged pictures are refused whole, with the reason: every window of 256
// bytes zeroed past the upper-left offset (every byte there is part of the
// body's container or size), every truncation, and bytes added after the
// body. The loader refuses the same data, except the added bytes it does not
// read.
TEST(FrameCacheFile, TheWholeFileCheckRefusesEveryDamagedCopy)
{
    // 61 x 47 pixels of 4 bytes make 11468 bytes of planes, the number quoted in the size mismatch
    // message below.
    Bytes const whole = SampleLikeCacheFile(61, 47);
    ASSERT_GT(whole.size(), 300u);
    std::string reason;
    ASSERT_TRUE(IsWhole(whole, &reason)) << reason;
    ImageDataFolder data;
    // Windows of 256 bytes at steps of 23 overlap, so each byte from 8 on is zeroed at least once.
    // The first 8 bytes are left out because any offset is valid, so zeroing them would give
    // another sound file.
    for (size_t at = 8; at < whole.size(); at += 23)
    {
        Bytes zeroed = whole;
        std::fill(zeroed.begin() + at, zeroed.begin() + std::min(zeroed.size(), at + 256), 0);
        // A window near the end may cover just the high bytes of the height, which are zero
        // already. That copy is undamaged and must not be expected to fail.
        if (zeroed == whole)
            continue;
        EXPECT_FALSE(IsWhole(zeroed, &reason)) << "zeroed from " << at;
        EXPECT_FALSE(reason.empty());
        data.Write("Cache/Z/pic.Frame", zeroed);
        CFrame frame;
        EXPECT_FALSE(frame.LoadCompressed("Z", "pic")) << "zeroed from " << at;
    }
    // Starts at length 0, the empty file, and stays below the full size, so the whole file is
    // never among the cuts.
    for (size_t length = 0; length < whole.size(); length += 7)
        EXPECT_FALSE(IsWhole(Bytes(whole.begin(), whole.begin() + length), &reason)) << "cut to " << length;

    // The reason texts are compared word for word, so rewording a message in the checker means
    // changing it here. The cuts rely on the layout: 8 bytes of offsets in front, 8 of width and
    // height at the end. In the last row 60 x 47 would need 11280 bytes of planes, not 11468.
    struct
    {
        char const* what;
        Bytes data;
        char const* reason;
    } const table[] = {
        {"cut within its offset", Bytes(whole.begin(), whole.begin() + 5),
         "it is cut short: it ends within its upper-left offset"},
        {"cut before its body", Bytes(whole.begin(), whole.begin() + 8),
         "it is cut short: its body is missing"},
        {"cut before its size", Bytes(whole.begin(), whole.end() - 8),
         "it is cut short: its width and height are missing"},
        {"ten bytes added", Concat({whole, Bytes(10, 0)}),
         "10 bytes follow its body, where the file should end"},
        {"a body kind of 7",
         Concat({Bytes(whole.begin(), whole.begin() + 8), Bytes({7}), Bytes(whole.begin() + 9, whole.end())}),
         "its body kind is 7, neither 1 (loss-less) nor 0 (lossy)"},
        {"a size that does not match the planes",
         Concat({Bytes(whole.begin(), whole.end() - 8), LE32(60), LE32(47)}),
         "its width and height (60 x 47) do not match its planes (11468 bytes)"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(IsWhole(row.data, &reason));
        EXPECT_EQ(row.reason, reason);
    }

    // The file at a path, in a mounted archive or on disk.
    data.Write("Cache/W/pic.Frame", whole);
    // This check takes the path with its Cache folder and extension, unlike LoadCompressed, which
    // takes a folder and a bare name.
    EXPECT_TRUE(FrameCacheFileIsWhole("Cache/W/pic.Frame", 0, &reason)) << reason;
    EXPECT_FALSE(FrameCacheFileIsWhole("Cache/W/none.Frame", 0, &reason));
    EXPECT_EQ("it cannot be opened", reason);
}

// The colour of a lossy body is JPEG data of a stated length: data that ends
// before its picture does, which the decoder would complete with made-up
// pixels, is refused by the check and by the loader.
TEST(FrameCacheFile, LossyColourCutShortIsRefused)
{
    // The noisy pattern compresses badly, so pixel data makes up the bulk of the JPEG and a cut at
    // half its length falls inside the picture rather than in the headers.
    std::string const jpeg = EncodeTestJpeg(
        97, 61, false, false,
        [](size_t i, size_t y) { return uint8_t((i * 2654435761u + y * 40503u) >> 7 ^ (i + y)); });
    // As differences, one 255 followed by zeros decodes to alpha 255 for all 97 x 61 pixels.
    Bytes coded(97 * 61, 0);
    coded[0] = 255;
    // The stated length is computed from the colour data passed in, so a shortened JPEG still sits
    // in a well-formed body and the JPEG itself is the one thing wrong.
    auto lossy = [&](std::string const& colour)
    {
        return Concat({LE32(0), LE32(0), Bytes({0}), LE32(uint32_t(colour.size()) + 4),
                       Bytes(colour.begin(), colour.end()), Container(coded)});
    };
    std::string reason;
    EXPECT_TRUE(IsWhole(lossy(jpeg), &reason)) << reason;
    // A JPEG ends with a two-byte end marker. Without it the pixels are still all there, so the
    // file counts as whole.
    EXPECT_TRUE(IsWhole(lossy(jpeg.substr(0, jpeg.size() - 2)), &reason)) << "only the end marker missing";
    EXPECT_FALSE(IsWhole(lossy(jpeg.substr(0, jpeg.size() / 2)), &reason));
    EXPECT_EQ("its JPEG data ends before its picture does", reason);
    ImageDataFolder data;
    data.Write("Cache/L/cut.Frame", lossy(jpeg.substr(0, jpeg.size() / 2)));
    CFrame frame;
    EXPECT_FALSE(frame.LoadCompressed("L", "cut"));
    EXPECT_EQ(nullptr, frame.GetBuffer());
}

TEST(FrameCacheFile, SavingWithLossyAllowedStillWritesTheLossLessBody)
{
    CFrame frame;
    TwoByOne(&frame);
    CFile file;
    ASSERT_TRUE(file.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE));
    // The open-file form writes the body without the upper-left offset, so the first byte in the
    // stream is the body kind.
    ASSERT_TRUE(frame.SaveCompressedToOpenFile(&file, 10, false));
    file.SeekAbsolute(0);
    // Starts at 9, which is neither body kind, so a read that stores nothing cannot pass for a 1.
    unsigned char kind = 9;
    ASSERT_EQ(1u, file.Read(&kind, 1));
    EXPECT_EQ(1, kind);
    // Reading the kind moved the position, and the loader expects to start at the body.
    file.SeekAbsolute(0);
    CFrame back;
    ASSERT_TRUE(back.LoadCompressedFromOpenFile(&file));
    EXPECT_EQ(0x0021140Cu, PixelAt(back, 1, 0));
}

// ---------------------------------------------------------------------------
// The load-or-build sequence

// A 2 x 2 run-length TGA of one opaque colour.
Bytes SourceTGA(unsigned char blue, unsigned char green, unsigned char red)
{
    // Each row is one run packet: the high bit of 0x81 marks a run and the low bits hold the count
    // less one, so 1 means two pixels. The colour follows as blue, green, red, alpha.
    return Concat({TGAHeader(0, 0, 10, 2, 2, 32, 0x20), Bytes({0x81, blue, green, red, 255}),
                   Bytes({0x81, blue, green, red, 255})});
}

// The tests tell where a picture came from by its red value: source and cache are given different
// reds, and LoadRed reports which one was used.
class BuildTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedDepth = CFrame::GetDefaultGraphicBitDepth();
        // Loaded pictures stay at 32 bits, plain, so their pixels can be read.
        CFrame::SetDefaultGraphicBitDepth(32);
    }
    // Runs even after a fatal assertion in the test body, so a test may change the default depth
    // without restoring it itself.
    void TearDown() override { CFrame::SetDefaultGraphicBitDepth(m_SavedDepth); }

    // Loads Res/<name> as a plain CFrame with an empty chain; the red
    // component of its first pixel, or -1 when it did not load.
    int LoadRed(char const* name)
    {
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        // The caller owns the returned frame. A null result and a frame without bits both count as
        // not loaded.
        std::unique_ptr<CFrame> frame(CFrame::NewAndLoadAndBuildIfRequired("Res", name, &chain, true, 0, nullptr));
        if (!frame || !frame->GetBuffer())
            return -1;
        return (PixelAt(*frame, 0, 0) >> 16) & 0xFF;
    }
    // A cache file of the given red, made by the cache writer.
    void WriteCache(char const* name, unsigned char red)
    {
        CFrame frame;
        Fill32(&frame, 2, 2, std::vector<uint32_t>(4, 0xFF000000u | (uint32_t(red) << 16)));
        ASSERT_TRUE(frame.SaveCompressed("Res", name, 65, true));
    }

    ImageDataFolder m_Data;
    unsigned m_SavedDepth = 0;
};

TEST_F(BuildTest, TheRebuildDecisionFollowsFileTimes)
{
    std::string const source = m_Data.Write("Res/Logo.tga", SourceTGA(1, 2, 100));
    std::string const cache = m_Data.Path("Cache/Res/Logo.Frame");
    std::string const settings = m_Data.Path("Res/Logo.txt");

    EXPECT_EQ(100, LoadRed("Logo")) << "a missing cache is built";
    ASSERT_TRUE(TempDir::Exists(cache));

    // A rebuild happens when the source or its settings file is strictly newer than the cache.
    // Settings at 3000 against a cache at 2000 rebuild even though the source is at 1000; a source
    // at 2000 against 2000 does not.
    struct Step
    {
        char const* what;
        time_t sourceTime, settingsTime, cacheTime; // 0: no settings file
        int expectedRed;                            // 50: the cache's own picture; 100: rebuilt
    } const steps[] = {
        {"cache newer than its source", 1000, 0, 2000, 50},
        {"source newer than the cache", 3000, 0, 2000, 100},
        {"same second: not newer", 2000, 0, 2000, 50},
        {"settings newer than the cache", 1000, 3000, 2000, 100},
        {"settings and source older", 1000, 1500, 2000, 50},
    };
    for (auto const& s : steps)
    {
        // Written afresh for each step because a rebuild leaves red 100 in the cache. After the
        // second step the third would otherwise find 100 where it expects 50.
        WriteCache("Logo", 50);
        // A settings file left by an earlier step must go when a step has none, or its time would
        // take part in the decision.
        if (s.settingsTime)
        {
            m_Data.WriteFile("Res/Logo.txt", "CFrame\r\n{\r\n}\r\n");
            SetFileTime(settings, s.settingsTime);
        }
        else
            unlink(settings.c_str());
        // Times are set after all the writing, since each write stamps the file with the current
        // time.
        SetFileTime(source, s.sourceTime);
        SetFileTime(cache, s.cacheTime);
        EXPECT_EQ(s.expectedRed, LoadRed("Logo")) << s.what;
    }
}

TEST_F(BuildTest, SourcesByDashNameAndMissingSources)
{
    m_Data.Write("Res/-Logo.tga", SourceTGA(0, 0, 70));
    m_Data.Write("Res/Logo.tga", SourceTGA(0, 0, 80));
    // Both sources exist with different reds, so 70 shows that the dashed one was picked and not
    // merely found when the plain one is absent.
    EXPECT_EQ(70, LoadRed("Logo")) << "the dashed source wins";

    EXPECT_EQ(-1, LoadRed("Nothing")) << "no cache and no source";

    WriteCache("CacheOnly", 33);
    EXPECT_EQ(33, LoadRed("CacheOnly")) << "a cache without a source is used";
}

TEST_F(BuildTest, ADamagedCacheIsRebuiltFromItsSource)
{
    std::string const source = m_Data.Write("Res/Pic.tga", SourceTGA(0, 0, 90));
    // Forty bytes of 1 pass for a loss-less body with a valid container marker, but the packed
    // length reads as 0x01010101, far past the end of the file.
    m_Data.WriteFile("Cache/Res/Pic.Frame", std::string(40, '\x01'));
    SetFileTime(source, 1000);
    // The cache is made newer than its source, so file times alone would keep it and the rebuild
    // can come only from the failed load.
    SetFileTime(m_Data.Path("Cache/Res/Pic.Frame"), 2000);
    EXPECT_EQ(90, LoadRed("Pic"));
    CFrame check;
    EXPECT_TRUE(check.LoadCompressed("Res", "Pic")) << "the cache was written again";
}

TEST_F(BuildTest, AnUnwritableCacheGivesTheSamePictureFromMemory)
{
    m_Data.Write("Res/Pic.tga", SourceTGA(5, 6, 7));
    // A file where the cache folder should be: no cache file can be made,
    // whoever runs the test.
    m_Data.WriteFile("Cache", "not a folder");
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    // A filter with a visible result: centring a picture two pixels wide gives the offset -1
    // checked below, which shows that the chain runs even when nothing can be cached.
    chain.Add(CFrameFilter::FILTER_CENTER_HOT_SPOT);
    std::unique_ptr<CFrame> frame(CFrame::NewAndLoadAndBuildIfRequired("Res", "Pic", &chain, true, 0, nullptr));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(32u, frame->GetBitDepth());
    EXPECT_EQ(frame->GetWidth(), frame->GetScanWidth());
    EXPECT_EQ(0xFF070605u, PixelAt(*frame, 1, 1));
    EXPECT_EQ(-1, frame->GetUpperLeftOffsetX());
    // The file in the way must survive: the failed cache write may not replace it with a folder.
    EXPECT_EQ("not a folder", TempDir::ReadFile(m_Data.Path("Cache")));
}

TEST_F(BuildTest, ACacheInsideAMountedArchiveIsNeverRebuilt)
{
    // The archive holds the cache entry (red 40); a newer source lies on disk.
    CFrame cached;
    Fill32(&cached, 2, 2, std::vector<uint32_t>(4, 0xFF280000u));
    std::string const entry = m_Data.Path("entry.Frame");
    ASSERT_TRUE(WriteFrameCacheFile(&cached, entry.c_str(), FILEMODE_NAME_UNCHANGED, 65, true));
    std::string const zip = m_Data.Path("data.zip");
    // The entry is stored under the same relative path it would have on disk, since that is the
    // name the loader asks for. With -c, Python's own arguments start at argv[1].
    ChildResult const made = RunProgram({PythonProgram(), "-c",
                                         "import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                                         "z.write(sys.argv[2], 'Cache/Res/Arch.Frame')\n"
                                         "z.close()\n",
                                         zip, entry});
    ASSERT_EQ(0, made.exitCode) << made.err;
    // Removes the loose copy, so the picture can come only from the archive.
    unlink(entry.c_str());
    std::string const source = m_Data.Write("Res/Arch.tga", SourceTGA(0, 0, 99));
    // A time in the future makes the source newer than the archive entry, which on disk would
    // force a rebuild to red 99.
    SetFileTime(source, time(nullptr) + 1000);

    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    // Mounting is asserted before UsingZipFile is touched. From there on the checks are non-fatal,
    // so the global flag and the shared archive tree are put back whatever the results.
    ASSERT_TRUE(tree->AddArchiveToTree(zip.c_str(), 1, 0, "", false, FILEMODE_NAME_UNCHANGED | FILEMODE_READ));
    bool const saved = UsingZipFile;
    UsingZipFile = true;
    EXPECT_EQ(40, LoadRed("Arch"));
    EXPECT_FALSE(TempDir::Exists(m_Data.Path("Cache/Res/Arch.Frame"))) << "nothing written to disk";
    EXPECT_TRUE(tree->Reset());
    UsingZipFile = saved;
}

TEST_F(BuildTest, BuildsRunTheChainAtFullDepthAndConvertAfterTheCache)
{
    // A 4 x 4 source whose only visible pixels are the middle 2 x 2.
    Bytes rows;
    for (unsigned y = 0; y < 4; ++y)
    {
        // A raw packet: the high bit is clear and 3 means four pixels, so each row is this byte
        // and 16 bytes of colour.
        rows.push_back(0x03);
        for (unsigned x = 0; x < 4; ++x)
        {
            bool const in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            Bytes const p = in ? Bytes({10, 20, 30, 255}) : Bytes({0, 0, 0, 0});
            rows.insert(rows.end(), p.begin(), p.end());
        }
    }
    m_Data.Write("Res/Crop.tga", Concat({TGAHeader(0, 0, 10, 4, 4, 32, 0x20), rows}));
    CFrame::SetDefaultGraphicBitDepth(16);
    // Encoding is added before the depth change, yet the result must have both, and the cache must
    // have neither. Cropping does belong in the cache.
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    chain.Add(CFrameFilter::FILTER_CROP_COLOR0);
    chain.Add(CFrameFilter::FILTER_RLE_COLOR0);
    chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH_DITHER);
    std::unique_ptr<CFrame> frame(CFrame::NewAndLoadAndBuildIfRequired("Res", "Crop", &chain, true, 0, nullptr));
    ASSERT_NE(nullptr, frame);
    // Cropping takes one empty column and row off each side: 4 becomes 2, and the offset moves
    // from 0 to 1 so the visible pixels stay where they were.
    EXPECT_EQ(2u, frame->GetWidth());
    EXPECT_EQ(1, frame->GetUpperLeftOffsetX()) << "cropping keeps the pixels' place";
    EXPECT_EQ(16u, frame->GetBitDepth());
    EXPECT_NE(0u, frame->GetFlags() & FRAME_RLE_MASK);

    // The cache holds the cropped 32-bit picture, before depth and encoding.
    CFrame cached;
    // Loads the cache file directly, past the filter chain, to see what was stored. Its first
    // pixel is the source's pixel (1, 1), at full 8 bits per component.
    ASSERT_TRUE(cached.LoadCompressed("Res", "Crop"));
    EXPECT_EQ(32u, cached.GetBitDepth());
    EXPECT_EQ(2u, cached.GetWidth());
    EXPECT_EQ(1, cached.GetUpperLeftOffsetY());
    EXPECT_EQ(0xFF1E140Au, PixelAt(cached, 0, 0));
}

} // namespace
