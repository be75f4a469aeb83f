// The run-length encoder: the rows it writes, which stream each pixel goes
// to, and the checks that streams from outside pass before anything reads
// them.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/frames/RLEStream.h"
#include "graphics/render/CBlitType.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

// The bytes of row y of a stream buffer, up to the next row (or the end).
Bytes RowBytes(uint8_t const* buffer, uint32_t const* rows, unsigned height, unsigned y)
{
    // A stream opens with its total length in bytes, these four included, and row offsets count
    // from the same start. The end of a row is taken from the next row's offset, so this works
    // only for rows stored in order and back to back.
    uint32_t length;
    std::memcpy(&length, buffer, 4);
    uint32_t const end = y + 1 < height ? rows[y + 1] : length;
    return Bytes(buffer + rows[y], buffer + end);
}

// An 8-bit frame of one row.
void MakeRow8(CFrame& f, std::vector<uint8_t> const& pixels)
{
    f.Initialize(unsigned(pixels.size()), 1, 8);
    std::memcpy(f.GetBuffer(), pixels.data(), pixels.size());
}

// The smallest fill size is a static setting of the filter. The destructor puts it back even when
// a failed ASSERT leaves the test early.
struct MinFillGuard
{
    unsigned saved = CFilterRLEColor0::GetMinFillSize();
    ~MinFillGuard() { CFilterRLEColor0::SetMinFillSize(saved); }
};
} // namespace

TEST(RLEEncode, EightBitRowsAsTheFormatFixesThem)
{
    struct Case
    {
        char const* what;
        std::vector<uint8_t> row;
        Bytes expected;
    };
    std::vector<Case> cases;
    // A skip record holds at most 127 pixels in its low seven bits: 127 + 127 + 46 = 300, and 0x80
    // + 46 is 0xAE.
    cases.push_back({"300 transparent", std::vector<uint8_t>(300, 0), {0xFF, 0xFF, 0xAE}});
    // Nine equal pixels are the shortest run stored as a fill here: a count below 0x40, then the
    // pixel once.
    cases.push_back({"9 equal", std::vector<uint8_t>(9, 7), {0x09, 7}});
    {
        // One pixel fewer is written as a literal: 0x40 plus the count 8, then every pixel.
        Bytes e{0x48};
        e.insert(e.end(), 8, 7);
        cases.push_back({"8 equal", std::vector<uint8_t>(8, 7), e});
    }
    {
        // A fill counts up to 63 in six bits. The 7 pixels left over are too few for another fill
        // and become a literal.
        Bytes e{0x3F, 7, 0x47};
        e.insert(e.end(), 7, 7);
        cases.push_back({"70 equal", std::vector<uint8_t>(70, 7), e});
    }
    // Zero pixels are not stored as colours: the two of them become the skip 0x82, which splits
    // the row into two literals.
    cases.push_back({"literal, skip, literal", {1, 2, 0, 0, 3}, {0x42, 1, 2, 0x82, 0x41, 3}});
    {
        // A literal stops where a run of more than eight equal pixels starts.
        std::vector<uint8_t> row{1, 2};
        row.insert(row.end(), 9, 5);
        cases.push_back({"literal then fill", row, {0x42, 1, 2, 0x09, 5}});
    }
    for (auto const& c : cases)
    {
        CFrame f;
        MakeRow8(f, c.row);
        CFilterRLEColor0 filter(CFilterRLEColor0::ALPHA_5_LEVEL);
        ASSERT_TRUE(filter.ProcessFrame(&f, nullptr)) << c.what;
        EXPECT_EQ(FRAME_RLE_COLOR0 | FRAME_DEPTH_8, f.GetFlags()) << c.what;
        EXPECT_EQ(c.expected, RowBytes(f.GetBuffer(), f.GetYTable(), 1, 0)) << c.what;
        uint32_t length;
        std::memcpy(&length, f.GetBuffer(), 4);
        // The stored length includes its own four bytes.
        EXPECT_EQ(4 + c.expected.size(), length) << c.what;
    }
}

TEST(RLEEncode, FillThresholdIsAdjustable)
{
    MinFillGuard guard;
    // The count of a fill has six bits and ends at 63, so a threshold of 64 is out of reach.
    CFilterRLEColor0::SetMinFillSize(64); // "copy all": no fill can be that long
    CFrame f;
    MakeRow8(f, std::vector<uint8_t>(70, 7));
    CFilterRLEColor0 filter(CFilterRLEColor0::ALPHA_5_LEVEL);
    ASSERT_TRUE(filter.ProcessFrame(&f, nullptr));
    // Only literal records, covering the 70 pixels.
    Bytes row = RowBytes(f.GetBuffer(), f.GetYTable(), 1, 0);
    size_t at = 0;
    unsigned covered = 0;
    while (at < row.size())
    {
        // The top two bits must be 01, a literal. Its low six bits give the count, and with one
        // byte per pixel the next record starts 1 + n bytes on. Since 70 exceeds 63, at least two
        // records are needed.
        ASSERT_EQ(0x40, row[at] & 0xC0) << "record at " << at;
        unsigned const n = row[at] & 0x3F;
        covered += n;
        at += 1 + n;
    }
    EXPECT_EQ(70u, covered);
}

TEST(RLEEncode, OnePixelWideFrameTakesTwoBytesARow)
{
    CFrame f;
    // All ten pixels are equal, yet no fill appears: rows are encoded separately. Each one is 0x41
    // and the pixel, so row y starts at 4 + 2 * y.
    f.Initialize(1, 10, 8);
    std::memset(f.GetBuffer(), 3, 10);
    CFilterRLEColor0 filter(CFilterRLEColor0::ALPHA_5_LEVEL);
    ASSERT_TRUE(filter.ProcessFrame(&f, nullptr));
    uint32_t length;
    std::memcpy(&length, f.GetBuffer(), 4);
    EXPECT_EQ(4u + 2 * 10, length);
    for (unsigned y = 0; y < 10; ++y)
        EXPECT_EQ(4 + 2 * y, f.GetYTable()[y]);
}

TEST(RLEEncode, SixteenBitFramesGetOnlyTheMainStream)
{
    CFrame f;
    f.Initialize(4, 1, 16);
    // The value 0 is transparent at this depth too, hence a skip of 1 at either end. The pixels
    // between are stored low byte first.
    uint16_t const px[4] = {0, 0x1234, 0x1234, 0};
    std::memcpy(f.GetBuffer(), px, 8);
    // A plain 16-bit frame may carry an alpha plane in band 80.
    uint8_t* plane = CFrame::AllocateBuffer(4);
    std::memset(plane, 200, 4);
    // The plane is given to the frame to show that encoding drops it: band 80 must be gone
    // afterwards.
    f.ReplaceBand(80, plane, CFrame::GetSLOffset(4, 1));
    CFilterRLEColor0 filter(CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(filter.ProcessFrame(&f, nullptr));
    EXPECT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, f.GetFlags());
    EXPECT_EQ((Bytes{0x81, 0x42, 0x34, 0x12, 0x34, 0x12, 0x81}),
              RowBytes(f.GetBuffer(), f.GetYTable(), 1, 0));
    EXPECT_EQ(nullptr, f.GetBuffer80());
    EXPECT_EQ(nullptr, f.GetBuffer60());
}

TEST(RLEEncode, AlreadyEncodedFramesAndSwitchedOffEncoding)
{
    CFrame f;
    MakeRow8(f, {1, 2, 3});
    CFilterRLEColor0 filter(CFilterRLEColor0::ALPHA_5_LEVEL);
    ASSERT_TRUE(filter.ProcessFrame(&f, nullptr));
    Bytes const once = RowBytes(f.GetBuffer(), f.GetYTable(), 1, 0);
    // A second pass reports false and leaves the stream as it was; encoding it again would treat
    // run codes as pixels.
    EXPECT_FALSE(filter.ProcessFrame(&f, nullptr));
    EXPECT_EQ(once, RowBytes(f.GetBuffer(), f.GetYTable(), 1, 0));

    // The switch is global, so it is saved and put back. The checks in between are EXPECTs, which
    // do not leave the test, so the restoring line is reached.
    unsigned const saved = g_EnableRLE;
    g_EnableRLE = 0;
    CFrame plain;
    MakeRow8(plain, {1, 2, 3});
    // With encoding switched off the filter still reports success, and the frame keeps its plain
    // 8-bit form.
    EXPECT_TRUE(filter.ProcessFrame(&plain, nullptr));
    EXPECT_EQ(FRAME_DEPTH_8, plain.GetFlags());
    g_EnableRLE = saved;

    // A frame that was never initialized counts as success too.
    CFrame empty;
    EXPECT_TRUE(filter.ProcessFrame(&empty, nullptr));
}

namespace
{
// A 32-bit frame of one row whose pixel x has alpha alphas[x] and a colour
// made from x.
void MakeAlphaRow(CFrame& f, std::vector<uint8_t> const& alphas)
{
    // The colour changes with x so that neighbours differ and come out as literals, not fills. The
    // blue value 10 + 20 * x fits a byte up to x = 12, which is enough for the rows used here.
    f.Initialize(unsigned(alphas.size()), 1, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(f.GetBuffer());
    for (size_t x = 0; x < alphas.size(); ++x)
        p[x] = Pixel32{uint8_t(10 + 20 * x), uint8_t(200 - 10 * x), uint8_t(5 * x), alphas[x]};
}

// Which columns a stream row covers (literal or fill).
std::vector<bool> Covered(uint8_t const* buffer, uint32_t const* rows, unsigned width, unsigned pixelSize)
{
    // Only row 0 is decoded, and an absent stream covers nothing. The loop ends when the counts
    // reach the width, so the row must add up to it exactly; a longer record would index past the
    // vector.
    std::vector<bool> covered(width, false);
    if (!buffer)
        return covered;
    uint8_t const* p = buffer + rows[0];
    unsigned x = 0;
    while (x < width)
    {
        unsigned const c = *p++;
        // A skip has its count in seven bits, while a literal or fill has six because bit 0x40
        // tells those two apart.
        unsigned const n = (c & 0x80) ? (c & 0x7F) : (c & 0x3F);
        if (!(c & 0x80))
        {
            for (unsigned i = 0; i < n; ++i)
                covered[x + i] = true;
            // A literal is followed by n pixels, a fill by a single one, and a skip by none.
            p += ((c & 0x40) ? n : 1) * pixelSize;
        }
        x += n;
    }
    return covered;
}

// Puts a depth change and the encoder under one head. The tests need both even when they run only
// the encoder, since the form it writes depends on the depth the chain leads to.
struct FilterChain
{
    CFrameFilter head{CFrameFilter::FILTER_HEAD};
    FilterChain(unsigned depth, bool dither, CFilterRLEColor0::ALPHA_TYPE type)
    {
        head.Add(new CFilterChangeBitDepth(dither, depth));
        head.Add(new CFilterRLEColor0(type));
    }
    // The encoder is looked up by its number, 7; the depth change answers to 10. The cast is
    // unchecked, so the number has to belong to the encoder.
    CFilterRLEColor0* Encoder() { return static_cast<CFilterRLEColor0*>(head.GetpFilter(7)); }
};
} // namespace

TEST(RLEEncode, FiveLevelBandsByAlpha)
{
    // Alpha 25 dropped, 26 and 76 band 20, 77 band 40, 128 band 60, 229 band 80, 230 main.
    std::vector<uint8_t> const alphas{25, 26, 76, 77, 127, 128, 178, 179, 229, 230, 255};
    CFrame f;
    MakeAlphaRow(f, alphas);
    FilterChain chain(8, false, CFilterRLEColor0::ALPHA_5_LEVEL);
    // Only the encoder runs, so the pixels in the bands are still 32-bit and Covered is told 4
    // bytes per pixel.
    ASSERT_TRUE(chain.Encoder()->ProcessFrame(&f, nullptr));
    EXPECT_EQ(FRAME_RLE_COLOR0 | FRAME_DEPTH_32, f.GetFlags());
    unsigned const w = unsigned(alphas.size());
    auto main = Covered(f.GetBuffer(), f.GetYTable(), w, 4);
    auto b80 = Covered(f.GetBuffer80(), f.GetYTable80(), w, 4);
    auto b60 = Covered(f.GetBuffer60(), f.GetYTable60(), w, 4);
    auto b40 = Covered(f.GetBuffer40(), f.GetYTable40(), w, 4);
    auto b20 = Covered(f.GetBuffer20(), f.GetYTable20(), w, 4);
    for (unsigned x = 0; x < w; ++x)
    {
        unsigned const a = alphas[x];
        // The limits belong to the lower band: 229 is still in band 80 and 230 is in the main
        // stream.
        char const* want = a > 229   ? "main"
                           : a > 178 ? "80"
                           : a > 127 ? "60"
                           : a > 76  ? "40"
                           : a > 25  ? "20"
                                     : "none";
        // The names are strung together, so a pixel found in two streams gives a text such as
        // "main80" and fails, just as a lost one does.
        std::string got;
        if (main[x])
            got += "main";
        if (b80[x])
            got += "80";
        if (b60[x])
            got += "60";
        if (b40[x])
            got += "40";
        if (b20[x])
            got += "20";
        if (got.empty())
            got = "none";
        EXPECT_EQ(want, got) << "alpha " << a;
    }
}

TEST(RLEEncode, EightBitAlphaSplitsOpaqueAndTranslucent)
{
    // The values sit on both limits: up to 5 a pixel is dropped, 6 to 250 goes to band 80, and
    // from 251 it counts as opaque and goes to the main stream.
    std::vector<uint8_t> const alphas{5, 6, 128, 250, 251, 255};
    CFrame f;
    MakeAlphaRow(f, alphas);
    FilterChain chain(16, false, CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(chain.Encoder()->ProcessFrame(&f, nullptr));
    EXPECT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_32, f.GetFlags());
    EXPECT_EQ(nullptr, f.GetBuffer20());
    EXPECT_EQ(nullptr, f.GetBuffer40());
    unsigned const w = unsigned(alphas.size());
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true, true}),
              Covered(f.GetBuffer(), f.GetYTable(), w, 4));
    EXPECT_EQ((std::vector<bool>{false, true, true, true, false, false}),
              Covered(f.GetBuffer80(), f.GetYTable80(), w, 4));

    // The depth change keeps the colour streams' control bytes and turns
    // band 60 into one alpha byte per literal pixel.
    ASSERT_TRUE(chain.head.GetpFilter(10)->ProcessFrame(&f, nullptr));
    EXPECT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, f.GetFlags());
    // Band 60 carries no run codes, just the alpha values of the three translucent pixels in
    // order.
    EXPECT_EQ((Bytes{6, 128, 250}),
              Bytes(f.GetBuffer60() + f.GetYTable60()[0], f.GetBuffer60() + f.GetYTable60()[0] + 3));
    Bytes const colours = RowBytes(f.GetBuffer80(), f.GetYTable80(), 1, 0);
    // One skip, one literal head, three pixels of two bytes and one closing skip make nine bytes,
    // which puts the last skip at index 8.
    ASSERT_EQ(1 + 1 + 6 + 1u, colours.size());
    EXPECT_EQ(0x81, colours[0]);
    EXPECT_EQ(0x43, colours[1]);
    EXPECT_EQ(0x82, colours[8]);
}

TEST(RLEEncode, TranslucentFillOwnsOneAlphaByte)
{
    // Twelve equal translucent pixels: one fill record, one alpha byte.
    CFrame f;
    f.Initialize(12, 1, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(f.GetBuffer());
    // Twelve is more than eight, so colour and alpha together form one fill with the head 0x0C.
    for (int x = 0; x < 12; ++x)
        p[x] = Pixel32{40, 80, 120, 100};
    FilterChain chain(16, false, CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(chain.head.Filter(&f));
    EXPECT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, f.GetFlags());
    uint16_t const v = uint16_t(CBlitType::RGBTo16Bit(120, 80, 40));
    EXPECT_EQ((Bytes{0x0C, uint8_t(v & 0xFF), uint8_t(v >> 8)}),
              RowBytes(f.GetBuffer80(), f.GetYTable80(), 1, 0));
    uint32_t length;
    std::memcpy(&length, f.GetBuffer60(), 4);
    // Four bytes of length and a single alpha value, although the fill paints twelve pixels.
    EXPECT_EQ(5u, length);
    EXPECT_EQ(100, f.GetBuffer60()[f.GetYTable60()[0]]);
    // The main stream is all skip.
    EXPECT_EQ((Bytes{0x8C}), RowBytes(f.GetBuffer(), f.GetYTable(), 1, 0));
}

TEST(RLEEncode, TargetEightUsesTheFiveLevelForm)
{
    CFrame f;
    MakeAlphaRow(f, {255, 128, 0});
    // The encoder is asked for 8-bit alpha, but the chain ends at 8 bits, so the five-level bands
    // are written. The pixel with alpha 128 goes to band 60.
    FilterChain chain(8, false, CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(chain.head.Filter(&f));
    EXPECT_EQ(FRAME_RLE_COLOR0 | FRAME_DEPTH_8, f.GetFlags());
    EXPECT_NE(nullptr, f.GetBuffer60());
}

TEST(RLEEncode, TwentyFourBitFramesByTargetDepth)
{
    CFrame f;
    f.Initialize(3, 1, 24);
    std::memset(f.GetBuffer(), 90, 9);
    FilterChain chain24(24, false, CFilterRLEColor0::ALPHA_8_BIT);
    // With a 24-bit target nothing is encoded and the result is false, but the frame has still
    // been turned into 32 bits with full alpha.
    EXPECT_FALSE(chain24.Encoder()->ProcessFrame(&f, nullptr));
    EXPECT_EQ(FRAME_DEPTH_32, f.GetFlags()); // uncompressed 32-bit
    EXPECT_EQ(255, reinterpret_cast<Pixel32*>(f.GetBuffer())[2].a);

    CFrame g;
    g.Initialize(3, 1, 24);
    std::memset(g.GetBuffer(), 90, 9);
    // The encoded result has to keep the offset the frame had before.
    g.SetUpperLeftOffset(-4, -5);
    FilterChain chain16(16, false, CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(chain16.head.Filter(&g));
    EXPECT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, g.GetFlags());
    EXPECT_EQ(-4, g.GetUpperLeftOffsetX());
    EXPECT_EQ(-5, g.GetUpperLeftOffsetY());
}

// ---- Validation of streams from outside -----------------------------------

namespace
{
// Builds streams by hand so that a test can damage one byte or one offset and validate the result.
// Copies are independent, so each broken variant starts from a good one.
struct Streams
{
    std::vector<uint8_t> bytes[RLE_STREAM_COUNT];
    std::vector<uint32_t> rows[RLE_STREAM_COUNT];

    void Set(int i, std::vector<Bytes> const& rowBytes)
    {
        // Four bytes are held back for the length, which is known only once the rows have been
        // added. Row offsets therefore start at 4.
        bytes[i].assign(4, 0);
        rows[i].clear();
        for (auto const& r : rowBytes)
        {
            rows[i].push_back(uint32_t(bytes[i].size()));
            bytes[i].insert(bytes[i].end(), r.begin(), r.end());
        }
        uint32_t const n = uint32_t(bytes[i].size());
        std::memcpy(bytes[i].data(), &n, 4);
    }
    bool Validate(uint32_t flags, uint32_t width, uint32_t height) const
    {
        RLEStreamView v[RLE_STREAM_COUNT];
        // A stream without bytes is passed as absent. For the others the real size travels beside
        // the data, so it can be compared with the length the data states.
        for (int i = 0; i < RLE_STREAM_COUNT; ++i)
            v[i] = bytes[i].empty()
                       ? RLEStreamView{nullptr, 0, nullptr}
                       : RLEStreamView{bytes[i].data(), uint32_t(bytes[i].size()), rows[i].data()};
        return ValidateRLEStreams(flags, width, height, v);
    }
};
} // namespace

TEST(RLEValidate, RowsMustCoverExactlyTheWidthInsideTheBuffer)
{
    uint32_t const f16 = FRAME_RLE_ALPHA8 | FRAME_DEPTH_16;
    struct Case
    {
        char const* what;
        Bytes row;
        bool valid;
    };
    // The first row adds up to 3 + 2 + 5 = 10. A fill of length zero still owns its pixel, the 9 9
    // in the second. Later rows reach 5 or 11, ask for 7 pixels where one is left, or need two
    // bytes for a pixel where one remains.
    Case const cases[] = {
        {"skip, literal, fill", {0x83, 0x42, 1, 1, 2, 2, 0x05, 3, 3}, true},
        {"zero-length records", {0x80, 0x40, 0x00, 9, 9, 0x8A}, true},
        {"short of the width", {0x83, 0x42, 1, 1, 2, 2}, false},
        {"past the width", {0x83, 0x42, 1, 1, 2, 2, 0x06, 3, 3}, false},
        {"literal past the buffer", {0x83, 0x47, 1, 2}, false},
        {"fill pixel cut off", {0x89, 0x01, 3}, false},
        {"no records", {}, false},
    };
    for (auto const& c : cases)
    {
        Streams s;
        s.Set(RLE_STREAM_MAIN, {c.row});
        EXPECT_EQ(c.valid, s.Validate(f16, 10, 1)) << c.what;
    }
}

TEST(RLEValidate, BufferLengthRowOffsetsAndForms)
{
    uint32_t const f16 = FRAME_RLE_ALPHA8 | FRAME_DEPTH_16;
    Streams s;
    // Row 0 is a skip of 2, row 1 a literal of 1 and a skip of 1, so both are 2 wide and no other
    // width fits.
    s.Set(RLE_STREAM_MAIN, {{0x82}, {0x41, 1, 2, 0x81}});
    EXPECT_TRUE(s.Validate(f16, 2, 2));
    EXPECT_FALSE(s.Validate(f16, 3, 2)) << "width";
    EXPECT_FALSE(s.Validate(FRAME_RLE_ALPHA8 | FRAME_RLE_COLOR0 | FRAME_DEPTH_16, 2, 2)) << "both encodings";
    EXPECT_FALSE(s.Validate(FRAME_DEPTH_16, 2, 2)) << "not encoded";
    EXPECT_FALSE(s.Validate(FRAME_RLE_ALPHA8 | FRAME_DEPTH_8, 2, 2)) << "no 8-bit alpha form is drawn";
    EXPECT_FALSE(s.Validate(FRAME_RLE_COLOR0 | FRAME_DEPTH_16, 2, 2)) << "five-level is 8-bit";
    EXPECT_FALSE(s.Validate(FRAME_RLE_ALPHA8 | FRAME_DEPTH_32, 2, 2)) << "no 32-bit stream form";

    Streams wrongLength = s;
    // The stream is 4 + 1 + 4 = 9 bytes long, and now claims 99.
    wrongLength.bytes[0][0] = 99;
    EXPECT_FALSE(wrongLength.Validate(f16, 2, 2));
    Streams badOffset = s;
    // Points far beyond the nine bytes of the stream.
    badOffset.rows[0][1] = 1000;
    EXPECT_FALSE(badOffset.Validate(f16, 2, 2));
    Streams headerOffset = s;
    // Offset 0 would read the length field as run codes; a row cannot start before byte 4.
    headerOffset.rows[0][0] = 0;
    EXPECT_FALSE(headerOffset.Validate(f16, 2, 2));

    // Rows are painted in place: two rows may share their bytes, but a row
    // starting inside another would read that row's pixels as run codes.
    // Row 0 is a fill of 2 with pixel bytes 82 00; read from its second
    // byte, the same bytes are "skip 2", a valid row of its own.
    Streams shared;
    shared.Set(RLE_STREAM_MAIN, {{0x02, 0x82, 0x00}, {0x82}});
    EXPECT_TRUE(shared.Validate(f16, 2, 2));
    Streams inside = shared;
    inside.rows[0][1] = inside.rows[0][0] + 1;
    EXPECT_FALSE(inside.Validate(f16, 2, 2));
    Streams same = shared;
    same.rows[0][1] = same.rows[0][0];
    EXPECT_TRUE(same.Validate(f16, 2, 2));
}

TEST(RLEValidate, AlphaBytesMatchTheTranslucentStream)
{
    uint32_t const f16 = FRAME_RLE_ALPHA8 | FRAME_DEPTH_16;
    Streams s;
    s.Set(RLE_STREAM_MAIN, {{0x85}});
    // Literal of 2 and a fill of 3: three alpha bytes.
    s.Set(RLE_STREAM_80, {{0x42, 1, 1, 2, 2, 0x03, 3, 3}});
    // Read as plain alpha values and not as run codes, so only their number has to match the
    // translucent stream.
    s.Set(RLE_STREAM_60, {{10, 20, 30}});
    EXPECT_TRUE(s.Validate(f16, 5, 1));
    Streams shortAlpha = s;
    shortAlpha.Set(RLE_STREAM_60, {{10, 20}});
    EXPECT_FALSE(shortAlpha.Validate(f16, 5, 1));
    Streams noAlpha = s;
    // Translucent pixels without any alpha stream are refused as well.
    noAlpha.bytes[RLE_STREAM_60].clear();
    EXPECT_FALSE(noAlpha.Validate(f16, 5, 1));
    // Without translucent pixels an alpha buffer is not drawn, but it is
    // saved by the length it states: a length other than its own size would
    // save too few bytes or read past it.
    Streams opaque;
    opaque.Set(RLE_STREAM_MAIN, {{0x85}});
    opaque.Set(RLE_STREAM_60, {{10, 20, 30}});
    EXPECT_TRUE(opaque.Validate(f16, 5, 1));
    Streams strayLength = opaque;
    strayLength.bytes[RLE_STREAM_60][0] = 99;
    EXPECT_FALSE(strayLength.Validate(f16, 5, 1));
    // Five-level bands are colour streams like the main one.
    Streams five;
    five.Set(RLE_STREAM_MAIN, {{0x83}});
    // Skip 1, fill 1, skip 1 covers the width of 3. At 8 bits the fill's pixel takes one byte, not
    // two.
    five.Set(RLE_STREAM_40, {{0x81, 0x01, 7, 0x81}});
    EXPECT_TRUE(five.Validate(FRAME_RLE_COLOR0 | FRAME_DEPTH_8, 3, 1));
    // A skip of 4 overruns the width of 3, and one bad band is enough to refuse the whole frame.
    five.Set(RLE_STREAM_20, {{0x84}});
    EXPECT_FALSE(five.Validate(FRAME_RLE_COLOR0 | FRAME_DEPTH_8, 3, 1));
}
