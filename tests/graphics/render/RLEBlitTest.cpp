// Drawing run-length frames: the decoders' handling of records and clipping,
// and encode-then-draw round trips against plain reference blits.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "graphics/fonts/CCoverageMask.h"
#include "graphics/fonts/CGlyphFrame.h"
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "graphics/render/RLEDecode.h"

#include "support/RLEStreamModel.h"
#include "support/RLEThroughTables.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

// A run-length frame built from given row bytes (one stream per argument).
void SetStream(CFrame& f, unsigned band, std::vector<Bytes> const& rows)
{
    // The first four bytes are held back for the total size, which is known only after all the
    // rows are appended. Row offsets count from the start of this buffer, so the first row begins
    // at 4, not 0.
    Bytes buffer(4, 0);
    // The table gets at least two entries, even for a single row; only the entries of the rows
    // given are filled in below.
    uint32_t* table = CFrame::AllocateScanTable(std::max<unsigned>(unsigned(rows.size()), 2));
    for (size_t y = 0; y < rows.size(); ++y)
    {
        // The offset is taken before the row's bytes go in, so it marks the row's first record. A
        // row without bytes gets the same offset as the row after it, which is how an alpha row
        // holding nothing is written.
        table[y] = uint32_t(buffer.size());
        buffer.insert(buffer.end(), rows[y].begin(), rows[y].end());
    }
    // The size includes its own four bytes: one row of nine bytes gives 13.
    uint32_t const n = uint32_t(buffer.size());
    std::memcpy(buffer.data(), &n, 4);
    uint8_t* bits = CFrame::AllocateBuffer(n);
    std::memcpy(bits, buffer.data(), n);
    if (band == 0)
        f.ReplaceBits(bits, table);
    else
        f.ReplaceBand(band, bits, table);
}

// Leaves the frame with a size and flags but no pixels; SetStream must supply at least the main
// stream before it is drawn. The flags alone tell the blits the depth and the kind of encoding, so
// they must match the bytes given later.
void MakeRLEFrame(CFrame& f, unsigned width, unsigned height, uint32_t flags)
{
    f.DeallocateBits();
    f.SetSize(width, height);
    f.SetFlags(flags);
}

// Calls the blit function of a pair directly, rectangles in buffer
// coordinates (already clipped, as the frame's Blit hands them on).
void Draw(CBlitType& type, CFrame const& source, CRect src, CFrame& dest, CRect dst)
{
    BlitFunction const f = type.GetBlitFunction(&source, &dest);
    // ASSERT_NE returns from Draw only, not from the test that called it. After a failure here the
    // test goes on with an untouched destination, so its pixel comparison usually fails as well.
    ASSERT_NE(nullptr, f);
    f(&source, &src, &dest, &dst, &type);
}

std::vector<uint16_t> Row16(CFrame const& f, unsigned y)
{
    // For a plain frame the row table counts pixels, so it is added after the cast to 16-bit
    // pixels. In a run-length frame the same table counts bytes.
    uint16_t const* p = reinterpret_cast<uint16_t const*>(f.GetBuffer()) + f.GetYTable()[y];
    return std::vector<uint16_t>(p, p + f.GetWidth());
}

// Both bytes are equal, so this is also the pixel that a memset with 0x11 leaves in a 16-bit
// frame.
uint16_t const kBack = 0x1111;

// Writes width times height pixels in one sweep, which relies on the rows of a plain frame lying
// next to each other without padding.
void Fill16(CFrame& f, uint16_t v)
{
    uint16_t* p = reinterpret_cast<uint16_t*>(f.GetBuffer());
    for (unsigned i = 0; i < f.GetWidth() * f.GetHeight(); ++i)
        p[i] = v;
}
} // namespace

TEST(RLEDecode, SkipLiteralFillRowUnclippedAndClipped)
{
    uint16_t const p1 = 0xA001, p2 = 0xA002, q = 0xB00B;
    CFrame src;
    MakeRLEFrame(src, 10, 1, FRAME_RLE_ALPHA8 | FRAME_DEPTH_16);
    // A record byte with 0x80 set skips as many pixels as its low seven bits say. With 0x40 set,
    // its low six bits count the literal pixels that follow; with neither bit, they count the
    // repeats of the one pixel that follows. So this row reads skip 3, two literals stored low
    // byte first, and a fill of 5 with q: 3 + 2 + 5 = 10, the width.
    SetStream(src, 0, {{0x83, 0x42, 0x01, 0xA0, 0x02, 0xA0, 0x05, 0x0B, 0xB0}});
    CFrame dst;
    dst.Initialize(30, 1, 16);

    Fill16(dst, kBack);
    Draw(BlitNormal, src, CRect{0, 0, 10, 1}, dst, CRect{10, 0, 20, 1});
    std::vector<uint16_t> want(30, kBack);
    want[13] = p1;
    want[14] = p2;
    for (int x = 15; x < 20; ++x)
        want[x] = q;
    EXPECT_EQ(want, Row16(dst, 0));

    // Destination left 14, source left 4: only p2 lands at 14, q at 15-19.
    Fill16(dst, kBack);
    // The left edge falls inside the literal record. The decoder has to pass the skip of 3 and one
    // literal with its two bytes, then start drawing in the middle of the record; miscounting the
    // bytes would shift every later record.
    Draw(BlitNormal, src, CRect{4, 0, 10, 1}, dst, CRect{14, 0, 20, 1});
    want.assign(30, kBack);
    want[14] = p2;
    for (int x = 15; x < 20; ++x)
        want[x] = q;
    EXPECT_EQ(want, Row16(dst, 0));

    // A fill straddling the right edge is cut there.
    Fill16(dst, kBack);
    // The fill covers columns 5 to 9, but the rectangle ends at 7, so two of its five pixels are
    // drawn and column 7 onwards keeps the background.
    Draw(BlitNormal, src, CRect{0, 0, 7, 1}, dst, CRect{0, 0, 7, 1});
    want.assign(30, kBack);
    want[3] = p1;
    want[4] = p2;
    want[5] = q;
    want[6] = q;
    EXPECT_EQ(want, Row16(dst, 0));
}

TEST(RLEDecode, ZeroLengthRecordsDrawNothing)
{
    CFrame src;
    MakeRLEFrame(src, 4, 1, FRAME_RLE_ALPHA8 | FRAME_DEPTH_16);
    // A fill of length 0 still carries its pixel, here 0x55 0x55. A decoder that did not step over
    // those bytes would take 0x55 as a record, a literal of 21 pixels, and run off the row. The
    // skip and the literal of length 0 carry nothing; the one drawn pixel is 0x1234 in column 0.
    SetStream(src, 0, {{0x80, 0x40, 0x00, 0x55, 0x55, 0x41, 0x34, 0x12, 0x83}});
    CFrame dst;
    dst.Initialize(4, 1, 16);
    Fill16(dst, kBack);
    Draw(BlitNormal, src, CRect{0, 0, 4, 1}, dst, CRect{0, 0, 4, 1});
    EXPECT_EQ((std::vector<uint16_t>{0x1234, kBack, kBack, kBack}), Row16(dst, 0));
    Fill16(dst, kBack);
    // With column 0 cut off, the zero-length records and the only drawn pixel all lie left of the
    // edge. What remains is the final skip of 3, so the row must stay background.
    Draw(BlitNormal, src, CRect{1, 0, 4, 1}, dst, CRect{1, 0, 4, 1});
    EXPECT_EQ((std::vector<uint16_t>(4, kBack)), Row16(dst, 0));
}

TEST(RLEDecode, AlphaFillUsesOneByteAndLiteralOneEach)
{
    // Translucent stream: fill of 3 (alpha 255 -> full blend), literal of 2
    // (alphas 0 and 255).
    CFrame src;
    MakeRLEFrame(src, 5, 1, FRAME_RLE_ALPHA8 | FRAME_DEPTH_16);
    SetStream(src, 0, {{0x85}});
    SetStream(src, 80, {{0x03, 0x00, 0xF8, 0x42, 0x1F, 0x00, 0xE0, 0x07}});
    // The first byte serves the whole fill of 3, the next two serve the literals one by one.
    // Reading a byte for each filled pixel would use up all three and leave none for the literals.
    // The blue literal has alpha 0, so column 3 stays 0.
    SetStream(src, 60, {{255, 0, 255}});
    CFrame dst;
    dst.Initialize(5, 1, 16);
    Fill16(dst, 0);
    Draw(BlitNormal, src, CRect{0, 0, 5, 1}, dst, CRect{0, 0, 5, 1});
    // 16-bit blend of 0 toward a channel c at alpha 255: c * 31 / 32 (red,
    // blue) or c * 63 / 64 (green), rounded down.
    uint16_t const red = uint16_t(30 << 11), green = uint16_t(62 << 5);
    // In the translucent stream an alpha of 255 is still blended and not copied: red 31 becomes 31
    // * 31 / 32 = 30 and green 63 becomes 63 * 63 / 64 = 62. An opaque shortcut for 255 would show
    // up here as 31 and 63.
    EXPECT_EQ((std::vector<uint16_t>{red, red, red, 0, green}), Row16(dst, 0));
}

namespace
{
// ---- Reference drawing of plain frames, from the pixel rules ------------

uint16_t Blend16(uint16_t d, uint16_t s, unsigned a)
{
    // The alpha is cut to the precision of each channel, 5 bits for red and blue and 6 for green.
    // Alphas 0 to 3 therefore change nothing, and 4 to 7 can move only green.
    int const k5 = int(a >> 3), k6 = int(a >> 2);
    int const dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
    int const sr = s >> 11, sg = (s >> 5) & 63, sb = s & 31;
    // The difference may be negative, and the shift then rounds down where a division would round
    // toward zero. From 10 toward 5 at alpha 100, k5 is 12 and -60 >> 5 is -2, giving 8; a
    // division would give 9. The expected values depend on this rounding.
    int const r = dr + (((sr - dr) * k5) >> 5);
    int const g = dg + (((sg - dg) * k6) >> 6);
    int const b = db + (((sb - db) * k5) >> 5);
    return uint16_t((r << 11) | (g << 5) | b);
}

uint8_t Blend24(uint8_t d, uint8_t s, unsigned a)
{
    // Here the full 8-bit alpha is used, and the division rounds toward zero, unlike the shift in
    // Blend16: from 10 toward 5 at alpha 100 is -500 / 256 = -1, giving 9. Alpha 255 does not
    // quite reach the source either, since 0 toward 255 gives 254.
    return uint8_t(int(d) + (int(s) - int(d)) * int(a) / 256);
}

// A random 32-bit picture with runs of equal pixels, transparent stretches
// and every kind of alpha.
void RandomPicture(CFrame& f, unsigned w, unsigned h, std::mt19937& rng)
{
    f.Initialize(w, h, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(f.GetBuffer());
    Pixel32 cur{};
    for (unsigned i = 0; i < w * h; ++i)
    {
        unsigned const k = rng() % 10;
        // A new pixel is chosen three times in ten, so runs average a little over three pixels.
        // The first pixel is always chosen. The loop ignores row ends, so a run may carry on into
        // the next row, where the encoder has to begin afresh.
        if (k < 3 || i == 0)
        {
            unsigned const alphaKind = rng() % 4;
            // A quarter of the choices are fully transparent, a quarter are 255 and the rest are
            // spread over 0 to 255, so the values around the limits where a pixel changes stream
            // turn up too.
            uint8_t const a = alphaKind == 0 ? 0 : alphaKind == 1 ? 255 : uint8_t(rng() % 256);
            cur = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
        }
        p[i] = cur;
    }
}

uint16_t To565(Pixel32 const& p)
{
    return uint16_t(CBlitType::RGBTo16Bit(p.r, p.g, p.b));
}

struct Chain
{
    CFrameFilter head{CFrameFilter::FILTER_HEAD};
    Chain(unsigned depth, CFilterRLEColor0::ALPHA_TYPE type)
    {
        // The depth change is added ahead of the encoder, because the streams store colours
        // already reduced to the target depth.
        head.Add(new CFilterChangeBitDepth(false, depth));
        head.Add(new CFilterRLEColor0(type));
    }
};

// A copy of a 32-bit picture, run-length encoded at a depth.
bool Encode(CFrame const& picture, unsigned depth, CFilterRLEColor0::ALPHA_TYPE type, CFrame& encoded)
{
    unsigned const w = picture.GetWidth(), h = picture.GetHeight();
    encoded.Initialize(w, h, 32);
    // Filtering rewrites its frame in place, so it works on a copy and the caller's picture stays
    // available as the reference. The result of Filter is passed back, and callers must check it
    // before drawing the encoded frame.
    std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
    Chain chain(depth, type);
    return chain.head.Filter(&encoded);
}
} // namespace

TEST(RLERoundTrip, ThirtyTwoBitThroughAlphaStreamsInto16)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round)
    {
        unsigned const w = 1 + rng() % 150, h = 1 + rng() % 6;
        CFrame picture;
        RandomPicture(picture, w, h, rng);
        CFrame encoded;
        encoded.Initialize(w, h, 32);
        std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
        Chain chain(16, CFilterRLEColor0::ALPHA_8_BIT);
        ASSERT_TRUE(chain.head.Filter(&encoded));
        // The flags must name both the encoding and the depth, since the blit function is chosen
        // from the source and destination frames. A wrong flag would send the draw to another
        // decoder.
        ASSERT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16, encoded.GetFlags());

        for (float opacity : {1.0f, 0.4f})
        {
            BlitNormal.SetOpacity(opacity);
            // Truncated to a whole number, as the expected alphas need it: 0.4 gives 102.
            unsigned const o = unsigned(opacity * 255);
            CFrame dst;
            // The surface is eight pixels wider than the picture, which is drawn from column 5.
            // Five columns on the left and three on the right of each row belong to nobody and
            // must keep their random values; comparing the whole surface checks that.
            dst.Initialize(w + 8, h, 16);
            uint16_t* d = reinterpret_cast<uint16_t*>(dst.GetBuffer());
            for (unsigned i = 0; i < (w + 8) * h; ++i)
                d[i] = uint16_t(rng());
            std::vector<uint16_t> want(d, d + (w + 8) * h);
            Draw(BlitNormal, encoded, CRect{0, 0, int32_t(w), int32_t(h)}, dst,
                 CRect{5, 0, int32_t(w) + 5, int32_t(h)});
            Pixel32 const* p = reinterpret_cast<Pixel32 const*>(picture.GetBuffer());
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < w; ++x)
                {
                    Pixel32 const s = p[y * w + x];
                    uint16_t& t = want[y * (w + 8) + x + 5];
                    // These limits mirror the encoder's split. Alphas above 250 are opaque and
                    // copied at full opacity, 6 to 250 are blended, and 5 or less are not drawn at
                    // all. Below full opacity the opaque pixels blend at o and the others at a
                    // scaled alpha: 200 at 0.4 becomes 200 * 102 / 255 = 80.
                    if (s.a > 250)
                        t = opacity == 1.0f ? To565(s) : Blend16(t, To565(s), o);
                    else if (s.a > 5)
                        t = Blend16(t, To565(s), opacity == 1.0f ? s.a : s.a * o / 255);
                }
            ASSERT_EQ(want, std::vector<uint16_t>(d, d + (w + 8) * h))
                << "round " << round << " opacity " << opacity;
        }
        // BlitNormal is shared with the other tests in the program, so its opacity goes back to 1
        // before anything else draws with it.
        BlitNormal.SetOpacity(1.0f);
    }
}

TEST(RLERoundTrip, ThirtyTwoBitThroughAlphaStreamsInto24)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 10; ++round)
    {
        unsigned const w = 1 + rng() % 100, h = 1 + rng() % 4;
        CFrame picture;
        RandomPicture(picture, w, h, rng);
        CFrame encoded;
        encoded.Initialize(w, h, 32);
        std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
        Chain chain(24, CFilterRLEColor0::ALPHA_8_BIT);
        ASSERT_TRUE(chain.head.Filter(&encoded));
        ASSERT_EQ(FRAME_RLE_ALPHA8 | FRAME_DEPTH_24, encoded.GetFlags());
        CFrame dst;
        dst.Initialize(w, h, 24);
        uint8_t* d = dst.GetBuffer();
        for (unsigned i = 0; i < w * h * 3; ++i)
            d[i] = uint8_t(rng());
        Bytes want(d, d + w * h * 3);
        Draw(BlitNormal, encoded, CRect{0, 0, int32_t(w), int32_t(h)}, dst,
             CRect{0, 0, int32_t(w), int32_t(h)});
        Pixel32 const* p = reinterpret_cast<Pixel32 const*>(picture.GetBuffer());
        for (unsigned i = 0; i < w * h; ++i)
        {
            Pixel32 const s = p[i];
            uint8_t* t = &want[3 * i];
            uint8_t const c[3] = {s.b, s.g, s.r};
            // The same split as for 16 bits, but the stored colour keeps all eight bits per
            // channel, so opaque pixels must match the picture exactly. The bytes lie in blue,
            // green, red order, and a pixel with alpha 5 or less keeps what was there.
            for (int k = 0; k < 3; ++k)
                t[k] = s.a > 250 ? c[k] : s.a > 5 ? Blend24(t[k], c[k], s.a) : t[k];
        }
        ASSERT_EQ(want, Bytes(d, d + w * h * 3)) << "round " << round;
    }
}

TEST(RLERoundTrip, SixteenAndEightBitSourcesMatchTransparentMask)
{
    std::mt19937 rng(7);
    // The tables must exist before the first draw, because 8-bit pixels are palette indices and
    // reach 16 bits through a lookup.
    CBlitType::EnsureGamePaletteTables();
    for (unsigned depth : {8u, 16u})
        for (int round = 0; round < 10; ++round)
        {
            unsigned const w = 1 + rng() % 200, h = 1 + rng() % 4;
            CFrame plain, encoded;
            plain.Initialize(w, h, depth);
            encoded.Initialize(w, h, depth);
            unsigned const bytes = w * h * depth / 8;
            uint8_t* p = plain.GetBuffer();
            for (unsigned i = 0; i < bytes;)
            {
                // Runs of one value, zeros (transparent) among them.
                unsigned const len = 1 + rng() % 20, v = rng() % 3 == 0 ? 0 : rng();
                // The length counts bytes, not pixels. At 16 bits a length of 5 steps k through 0,
                // 2 and 4 and so writes three pixels. The checks on i end the last run at the end
                // of the buffer, since runs cross row ends freely.
                for (unsigned k = 0; k < len && i < bytes; k += depth / 8)
                    for (unsigned b = 0; b < depth / 8 && i < bytes; ++b)
                        p[i++] = uint8_t(v >> (8 * b));
            }
            std::memcpy(encoded.GetBuffer(), p, bytes);
            CFilterRLEColor0 encoder(CFilterRLEColor0::ALPHA_8_BIT);
            // The encoder is called without a chain because the pixels are already at the wanted
            // depth. It has no alpha to go by here; pixels of value 0 become skips, which is what
            // makes the result comparable with a transparent-mask blit.
            ASSERT_TRUE(encoder.ProcessFrame(&encoded, nullptr));
            for (unsigned target : {8u, 16u})
            {
                if (depth == 16 && target == 8)
                    continue; // "Normal" has no 16-bit run-length row into 8 bits
                CFrame a, b;
                a.Initialize(w, h, target);
                b.Initialize(w, h, target);
                // Both destinations start out equal, so a skipped pixel compares equal only if
                // neither blit touched it.
                std::memset(a.GetBuffer(), 0x11, w * h * target / 8);
                std::memset(b.GetBuffer(), 0x11, w * h * target / 8);
                CRect const r{0, 0, int32_t(w), int32_t(h)};
                // The plain frame goes through the transparent-mask blit, which leaves out pixels
                // of value 0, and the encoded one through the normal blit, which leaves out skips.
                // Neither result is computed by the test itself, so an error common to both would
                // go unseen.
                Draw(BlitTrans, plain, r, a, r);
                Draw(BlitNormal, encoded, r, b, r);
                ASSERT_EQ(0, std::memcmp(a.GetBuffer(), b.GetBuffer(), w * h * target / 8))
                    << depth << " into " << target << " round " << round;
            }
        }
}

TEST(RLERoundTrip, ThirtyTwoBitThroughFiveLevelsInto8)
{
    std::mt19937 rng(5);
    CBlitType::EnsureGamePaletteTables();
    // Each table is indexed by two palette indices, the first times 256 plus the second. Swapping
    // source and destination swaps their weights, so two tables are enough for the four
    // translucent levels. The pointers are read only after the tables have been set up.
    uint8_t const* mix20 = CBlitType::Alpha20_80.GetTable();
    uint8_t const* mix40 = CBlitType::Alpha40_60.GetTable();
    uint8_t const* inverse15 = CBlitType::InvGamePalette15.GetTable();
    for (int round = 0; round < 10; ++round)
    {
        unsigned const w = 1 + rng() % 120, h = 1 + rng() % 4;
        CFrame picture;
        RandomPicture(picture, w, h, rng);
        CFrame encoded;
        encoded.Initialize(w, h, 32);
        std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
        Chain chain(8, CFilterRLEColor0::ALPHA_5_LEVEL);
        ASSERT_TRUE(chain.head.Filter(&encoded));
        ASSERT_EQ(FRAME_RLE_COLOR0 | FRAME_DEPTH_8, encoded.GetFlags());
        CFrame dst;
        dst.Initialize(w, h, 8);
        uint8_t* d = dst.GetBuffer();
        for (unsigned i = 0; i < w * h; ++i)
            d[i] = uint8_t(rng());
        Bytes want(d, d + w * h);
        CRect const r{0, 0, int32_t(w), int32_t(h)};
        Draw(BlitNormal, encoded, r, dst, r);
        Pixel32 const* p = reinterpret_cast<Pixel32 const*>(picture.GetBuffer());
        for (unsigned i = 0; i < w * h; ++i)
        {
            Pixel32 const s = p[i];
            uint8_t const index = inverse15[CBlitType::RGBTo15Bit(s.r, s.g, s.b)];
            // The alpha picks the level: above 229 the index is copied, 179 to 229 and 26 to 76
            // use one table, 128 to 178 and 77 to 127 the other, and 25 or less draws nothing. For
            // the two stronger levels the destination is the first index, for the two weaker ones
            // the source. An alpha of 200 thus takes mix20[t * 256 + index].
            uint8_t& t = want[i];
            // Streams are drawn one after another; each pixel is in one.
            if (s.a > 229)
                t = index;
            else if (s.a > 178)
                t = mix20[t * 256 + index];
            else if (s.a > 127)
                t = mix40[t * 256 + index];
            else if (s.a > 76)
                t = mix40[index * 256 + t];
            else if (s.a > 25)
                t = mix20[index * 256 + t];
        }
        ASSERT_EQ(want, Bytes(d, d + w * h)) << "round " << round;
    }
}

TEST(RLEDecode, LeftAndRightClippingSweeps)
{
    std::mt19937 rng(42);
    unsigned const w = 70, h = 3;
    CFrame picture;
    RandomPicture(picture, w, h, rng);
    CFrame encoded;
    encoded.Initialize(w, h, 32);
    std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
    Chain chain(16, CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(chain.head.Filter(&encoded));

    CFrame whole;
    whole.Initialize(w, h, 16);
    // The uniform background makes the whole drawing usable as reference for each part: a blended
    // pixel depends only on its own source pixel and on kBack, whichever columns are cut.
    Fill16(whole, kBack);
    CRect const all{0, 0, int32_t(w), int32_t(h)};
    Draw(BlitNormal, encoded, all, whole, all);

    // Every left edge is paired with right edges in steps of three, beginning one column further
    // on. That makes 852 rectangles, including ones a single column wide, so the edges fall
    // before, inside and after records of each kind.
    for (int32_t left = 0; left < int32_t(w); ++left)
        for (int32_t right = left + 1; right <= int32_t(w); right += 3)
        {
            CFrame part;
            part.Initialize(w, h, 16);
            Fill16(part, kBack);
            // Row 0 is left out at the top, so the decoder has to find its first row through the
            // scan table and not at the start of the stream. Source and destination share the
            // rectangle, and pixels keep their columns.
            CRect const r{left, 1, right, 3};
            Draw(BlitNormal, encoded, r, part, r);
            for (unsigned y = 0; y < h; ++y)
            {
                std::vector<uint16_t> want = Row16(whole, y);
                for (unsigned x = 0; x < w; ++x)
                    if (y < 1 || int32_t(x) < left || int32_t(x) >= right)
                        want[x] = kBack;
                ASSERT_EQ(want, Row16(part, y)) << "columns " << left << ".." << right << " row " << y;
            }
        }
}

TEST(RLEDecode, FiveLevelSlotsByOpacity)
{
    CBlitType::EnsureGamePaletteTables();
    // Column k holds the pixel of stream k (main, 80, 60, 40, 20), index 10 + k.
    CFrame src;
    MakeRLEFrame(src, 5, 1, FRAME_RLE_COLOR0 | FRAME_DEPTH_8);
    // Each stream covers its own column: a skip up to it, a fill of one, then a skip to the end.
    // Because the columns differ, the result shows which stream was drawn and in what way, with no
    // stream hiding another.
    SetStream(src, 0, {{0x01, 10, 0x84}});
    SetStream(src, 80, {{0x81, 0x01, 11, 0x83}});
    SetStream(src, 60, {{0x82, 0x01, 12, 0x82}});
    SetStream(src, 40, {{0x83, 0x01, 13, 0x81}});
    SetStream(src, 20, {{0x84, 0x01, 14}});
    uint8_t const* mix20 = CBlitType::Alpha20_80.GetTable();
    uint8_t const* mix40 = CBlitType::Alpha40_60.GetTable();
    ASSERT_NE(nullptr, mix20);
    ASSERT_NE(nullptr, mix40);
    uint8_t const back = 200;
    // What slot k does with source s over destination d.
    auto slot = [&](unsigned k, uint8_t s, uint8_t d) -> uint8_t
    {
        switch (k)
        {
        case 0:
            return s;
        case 1:
            return mix20[d * 256 + s];
        case 2:
            return mix40[d * 256 + s];
        case 3:
            return mix40[s * 256 + d];
        default:
            return mix20[s * 256 + d];
        }
    };
    struct Case
    {
        float opacity;
        unsigned level;
    };
    // One value for each of the six levels. Level 5 moves even the main stream past the last slot,
    // so nothing at all is drawn.
    for (Case c : {Case{1.0f, 0}, Case{0.8f, 1}, Case{0.6f, 2}, Case{0.5f, 3}, Case{0.2f, 4}, Case{0.1f, 5}})
    {
        BlitNormal.SetOpacity(c.opacity);
        // The expected pixels below are worked out from the level and not from the opacity, so a
        // different mapping has to stop the test here.
        ASSERT_EQ(c.level, BlitNormal.GetOpacity6Level());
        CFrame dst;
        dst.Initialize(5, 1, 8);
        std::memset(dst.GetBuffer(), back, 5);
        Draw(BlitNormal, src, CRect{0, 0, 5, 1}, dst, CRect{0, 0, 5, 1});
        for (unsigned k = 0; k < 5; ++k)
        {
            // Lower opacity moves each stream down by the level. At 0.6, level 2, the main stream
            // mixes like stream 60, stream 80 like stream 40 and stream 60 like stream 20, while
            // streams 40 and 20 fall past slot 4 and leave the background.
            unsigned const s = c.level + k;
            uint8_t const want = s <= 4 ? slot(s, uint8_t(10 + k), back) : back;
            EXPECT_EQ(want, dst.GetBuffer()[k]) << "level " << c.level << " stream " << k;
        }
        // Into 16 bits every present slot draws opaque.
        CFrame dst16;
        dst16.Initialize(5, 1, 16);
        Fill16(dst16, kBack);
        Draw(BlitNormal, src, CRect{0, 0, 5, 1}, dst16, CRect{0, 0, 5, 1});
        for (unsigned k = 0; k < 5; ++k)
        {
            // No mixing takes place here: a stream is either drawn in its full palette colour or
            // left out. At level 3 columns 0 and 1 are drawn and columns 2 to 4 keep kBack.
            uint16_t const want =
                c.level + k <= 4 ? uint16_t(CBlitType::p16BitGamePaletteLookup[10 + k]) : kBack;
            EXPECT_EQ(want, Row16(dst16, 0)[k]) << "16-bit level " << c.level << " stream " << k;
        }
    }
    BlitNormal.SetOpacity(1.0f);
}

TEST(RLEDecode, TwentyFourBitAlphaIntoThirtyTwoKeepsTheFourthByte)
{
    CFrame src;
    MakeRLEFrame(src, 3, 1, FRAME_RLE_ALPHA8 | FRAME_DEPTH_24);
    // One literal pixel of three bytes, then a fill of two with 7, 8, 9. The source advances three
    // bytes per pixel while the destination advances four, so both a literal and a fill are tried.
    SetStream(src, 0, {{0x41, 1, 2, 3, 0x02, 7, 8, 9}});
    CFrame dst;
    dst.Initialize(3, 1, 32);
    std::memset(dst.GetBuffer(), 0x55, 12);
    Draw(BlitTrans, src, CRect{0, 0, 3, 1}, dst, CRect{0, 0, 3, 1});
    EXPECT_EQ((Bytes{1, 2, 3, 0x55, 7, 8, 9, 0x55, 7, 8, 9, 0x55}),
              Bytes(dst.GetBuffer(), dst.GetBuffer() + 12));
}

TEST(RLEDecode, PairsWithoutARowDrawNothing)
{
    CFrame src;
    MakeRLEFrame(src, 2, 1, FRAME_RLE_ALPHA8 | FRAME_DEPTH_24);
    SetStream(src, 0, {{0x02, 7, 8, 9}});
    CFrame dst;
    dst.Initialize(2, 1, 32);
    // A null function is how a blit type says that it cannot draw a pair. The same pair does have
    // a function under BlitTrans, so the answer depends on the type as well as on the two depths.
    EXPECT_EQ(nullptr, BlitNormal.GetBlitFunction(&src, &dst));
    CFrame src16;
    MakeRLEFrame(src16, 2, 1, FRAME_RLE_ALPHA8 | FRAME_DEPTH_16);
    SetStream(src16, 0, {{0x02, 7, 8}});
    CFrame dst24;
    dst24.Initialize(2, 1, 24);
    EXPECT_NE(nullptr, BlitNormal.GetBlitFunction(&src16, &dst24));
    EXPECT_EQ(nullptr, BlitTrans.GetBlitFunction(&src16, &dst24));
}

// The frame drawn by the model into a 16-bit frame at the same coordinates.
// Only columns inside [left, right) are drawn. Opacity o below 255 scales
// every alpha v to floor(v * o / 255) and blends opaque pixels at o.
void ModelDrawRLEAlpha16(CFrame const& source, CRect const& r, CFrame& dest, unsigned o)
{
    auto scaled = [o](unsigned v) { return v * o / 255; };
    uint16_t* pixels = reinterpret_cast<uint16_t*>(dest.GetBuffer());
    ForEachModelPixel(source, r.top, r.bottom,
                      [&](int32_t x, int32_t y, uint16_t colour, unsigned a, bool)
                      {
                          // The model hands over pixels from the full width of the rows, so the
                          // column clipping is done here. The row range was already given to
                          // ForEachModelPixel.
                          if (x < r.left || x >= r.right)
                              return;
                          uint16_t* row = pixels + size_t(dest.GetScanWidth()) * unsigned(y);
                          // Only a pixel that is opaque at full opacity is copied. In all other
                          // cases it blends, and an opaque pixel at reduced opacity comes out
                          // right without a case of its own, since 255 * o / 255 is o.
                          if (a == 255 && o == 255)
                              row[x] = colour;
                          else
                              row[x] = ModelBlend565(row[x], colour, o == 255 ? a : scaled(a));
                      });
}

// The same into 32 bits, which never blend: the colour widened to the
// nearest 8-bit values, and the pixel's alpha (255 when opaque) beside it.
void ModelDrawRLEAlpha16To32(CFrame const& source, CRect const& r, CFrame& dest)
{
    ForEachModelPixel(source, r.top, r.bottom,
                      [&](int32_t x, int32_t y, uint16_t colour, unsigned a, bool)
                      {
                          if (x < r.left || x >= r.right)
                              return;
                          uint8_t* p = dest.GetBuffer() + (size_t(dest.GetScanWidth()) * unsigned(y) + unsigned(x)) * 4;
                          // The bytes are blue, green, red and then alpha. The alpha is stored,
                          // not applied, so a faint pixel replaces the old colour just as an
                          // opaque one does.
                          p[0] = ModelWiden(colour & 31, 31);
                          p[1] = ModelWiden((colour >> 5) & 63, 63);
                          p[2] = ModelWiden(colour >> 11, 31);
                          p[3] = uint8_t(a);
                      });
}

// Encodes a 32-bit picture as an 8-bit-alpha run-length frame and blits it
// onto random 16-bit pixels through the in-line runs and through the strip
// tables, at each opacity and left edge: both must leave the pixels that
// reading the streams by hand gives. The right edge is cut by the left edge
// (cutBoth) or by half of it.
void ExpectRunsFollowTheStreamFormat(CFrame& picture, std::initializer_list<float> opacities,
                                     std::initializer_list<int32_t> lefts, bool cutBoth, std::mt19937& rng)
{
    unsigned const w = unsigned(picture.GetWidth()), h = unsigned(picture.GetHeight());
    CFrame encoded;
    encoded.Initialize(w, h, 32);
    std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
    Chain chain(16, CFilterRLEColor0::ALPHA_8_BIT);
    ASSERT_TRUE(chain.head.Filter(&encoded));
    for (float opacity : opacities)
        for (int32_t left : lefts)
        {
            BlitNormal.SetOpacity(opacity);
            CFrame a, b, expected;
            a.Initialize(w, h, 16);
            b.Initialize(w, h, 16);
            expected.Initialize(w, h, 16);
            // All three frames receive the same random value at each pixel. Blending reads the
            // destination, so a difference at the start would appear as a false decoding error.
            for (unsigned i = 0; i < w * h; ++i)
                reinterpret_cast<uint16_t*>(a.GetBuffer())[i] = reinterpret_cast<uint16_t*>(b.GetBuffer())[i] =
                    reinterpret_cast<uint16_t*>(expected.GetBuffer())[i] = uint16_t(rng());
            // With width 90 and left edge 40 the right edge is 70, or 50 when cutBoth is set. At
            // width 1 a left edge of 1 gives an empty rectangle, which must leave the destination
            // alone.
            CRect const r{left, 0, int32_t(w) - (cutBoth ? left : left / 2), int32_t(h)};
            ModelDrawRLEAlpha16(encoded, r, expected, unsigned(opacity * 255));
            // The two blits are called by name and not through GetBlitFunction, so it is certain
            // which path ran. They take the opacity from the BlitNormal passed in, which is why it
            // was set at the top of the loop, while the model gets it as a number from 0 to 255.
            BlitRLEAlpha16To16(&encoded, &r, &a, &r, &BlitNormal);
            BlitRLEAlpha16To16ThroughTables(&encoded, &r, &b, &r, &BlitNormal);
            for (unsigned y = 0; y < h; ++y)
            {
                ASSERT_EQ(Row16(expected, y), Row16(a, y)) << "in line, opacity " << opacity << " left " << left;
                ASSERT_EQ(Row16(expected, y), Row16(b, y)) << "tables, opacity " << opacity << " left " << left;
            }
        }
    BlitNormal.SetOpacity(1.0f);
}

TEST(RLEDecode, SixteenBitRunsFollowTheStreamFormat)
{
    std::mt19937 rng(77);
    unsigned const w = 90, h = 4;
    CFrame picture;
    RandomPicture(picture, w, h, rng);
    // Opacity 0 scales every alpha to 0, so even opaque pixels must leave the destination as it
    // was.
    ExpectRunsFollowTheStreamFormat(picture, {1.0f, 0.7f, 0.0f}, {0, 1, 13, 40}, false, rng);
}

// Every width from 1 to 17 and a few wider, at several left edges: runs of
// every short length, ending anywhere against the row's and the buffers'
// ends.
TEST(RLEDecode, SixteenBitRunsFollowTheStreamFormatAtEveryWidth)
{
    std::mt19937 rng(5);
    for (unsigned w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 31u, 33u, 64u})
    {
        CFrame picture;
        RandomPicture(picture, w, 3, rng);
        ExpectRunsFollowTheStreamFormat(picture, {1.0f, 0.6f}, {0, 1, int32_t(w / 2)}, false, rng);
    }
}

// Long runs reach the eight-pixel paths of the in-line 16-bit runs: a
// literal run whose alpha changes every pixel (0-3 among them, which leave
// the destination), a fill run at one partial alpha, long opaque literal and
// fill runs, each row at several lengths so every remainder occurs.
TEST(RLEDecode, SixteenBitLongRunsFollowTheStreamFormat)
{
    std::mt19937 rng(4242);
    unsigned const w = 300, h = 8;
    CFrame picture;
    picture.Initialize(w, h, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(picture.GetBuffer());
    for (unsigned y = 0; y < h; ++y)
    {
        // The partial alpha runs from 6 in the first row to 216 in the last, always within 6 to
        // 250, so these pixels go to the translucent stream and never count as opaque or undrawn.
        Pixel32 const solid{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(6 + y * 30)};
        // The lengths are 9, 22, 35, 48, 61, 74, 87 and 100. Divided by eight they leave 1, 6, 3,
        // 0, 5, 2, 7 and 4, so each remainder occurs once. A single record holds at most 63
        // pixels, so the longest stretches also need several records.
        unsigned const stretch = 9 + y * 13; // run length before the kind changes
        for (unsigned x = 0; x < w; ++x)
        {
            Pixel32& q = p[y * w + x];
            switch ((x / stretch) % 4)
            {
            case 0: // literal, alpha per pixel
                q = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 256)};
                break;
            case 1: // fill at one partial alpha
                q = solid;
                break;
            case 2: // opaque literal
                q = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
                break;
            default: // opaque fill
                q = Pixel32{solid.b, solid.g, solid.r, 255};
                break;
            }
        }
    }
    // An opacity of 0.03 becomes 7 out of 255, which pushes many scaled alphas under 4: 100 * 7 /
    // 255 is 2. This tests the case where a whole group of pixels leaves the destination
    // unchanged.
    ExpectRunsFollowTheStreamFormat(picture, {1.0f, 0.4f, 0.03f}, {0, 3, 17}, true, rng);
}

TEST(RLEDecode, InlineFiveLevelInto16MatchesTheStripTables)
{
    std::mt19937 rng(31);
    CBlitType::EnsureGamePaletteTables();
    unsigned const w = 80, h = 3;
    CFrame picture;
    RandomPicture(picture, w, h, rng);
    CFrame encoded;
    encoded.Initialize(w, h, 32);
    std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(w) * h * 4);
    Chain chain(8, CFilterRLEColor0::ALPHA_5_LEVEL);
    ASSERT_TRUE(chain.head.Filter(&encoded));
    for (float opacity : {1.0f, 0.8f, 0.5f, 0.2f, 0.1f})
        for (int32_t left : {0, 3, 50})
        {
            BlitNormal.SetOpacity(opacity);
            CFrame a, b;
            a.Initialize(w, h, 16);
            b.Initialize(w, h, 16);
            Fill16(a, kBack);
            Fill16(b, kBack);
            // The right edge moves in by a third of the left edge, so the columns are 0 to 80, 3
            // to 79 and 50 to 64, the right end being exclusive.
            CRect const r{left, 0, int32_t(w) - left / 3, int32_t(h)};
            BlitRLE5Level8To16(&encoded, &r, &a, &r, &BlitNormal);
            BlitRLE5Level8To16ThroughTables(&encoded, &r, &b, &r, &BlitNormal);
            ASSERT_EQ(0, std::memcmp(a.GetBuffer(), b.GetBuffer(), w * h * 2)) << opacity << " " << left;
        }
    BlitNormal.SetOpacity(1.0f);
}

// Frames shaped like glyphs: as tall as a line, with rows that hold nothing
// above, below and between the ink, rows with only opaque or only
// translucent pixels, and widths on both sides of the longest skip (127),
// where an empty row is one record or several. Drawn from any band of rows
// to another place on a larger 16-bit surface, every pixel must be the one
// reading the streams by hand gives, and nothing outside the destination
// rectangle may change.
TEST(RLEDecode, GlyphShapedRowsDrawOnlyTheirInkWherePlaced)
{
    std::mt19937 rng(2024);
    enum RowKind
    {
        kEmpty,
        kOpaqueOnly,
        kTranslucentOnly,
        kBoth
    };
    // Row 4 is an empty row between inked ones, and one of the rectangles below takes that row
    // alone. Rows 2 and 9 have only opaque pixels and row 6 only translucent ones, so in each of
    // them one of the two streams has nothing to draw.
    std::vector<RowKind> const kinds = {kEmpty, kEmpty,           kOpaqueOnly, kBoth, kEmpty,
                                        kBoth,  kTranslucentOnly, kEmpty,      kBoth, kOpaqueOnly,
                                        kEmpty, kEmpty};
    unsigned const h = unsigned(kinds.size());
    for (unsigned w : {1u, 6u, 13u, 126u, 127u, 128u, 200u})
    {
        CFrame picture;
        picture.Initialize(w, h, 32);
        Pixel32* p = reinterpret_cast<Pixel32*>(picture.GetBuffer());
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
            {
                // In a mixed row the columns repeat as empty, opaque, translucent, so the two
                // streams take turns and every run is one pixel long. At width 1 such a row holds
                // only the empty column.
                bool const opaque = kinds[y] == kOpaqueOnly || (kinds[y] == kBoth && x % 3 == 1);
                bool const translucent = kinds[y] == kTranslucentOnly || (kinds[y] == kBoth && x % 3 == 2);
                uint8_t const a = opaque ? 255 : translucent ? uint8_t(6 + rng() % 245) : 0;
                p[y * w + x] = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
            }
        CFrame encoded;
        ASSERT_TRUE(Encode(picture, 16, CFilterRLEColor0::ALPHA_8_BIT, encoded));
        // Row 6 is translucent across its full width, so even the narrowest picture must have this
        // stream. Without it the test would pass while trying only the opaque half of the decoder.
        ASSERT_NE(nullptr, encoded.GetBuffer80()) << "the picture has translucent pixels";

        int32_t const dx = 5, dy = 3; // where source pixel (0, 0) lands
        for (float opacity : {1.0f, 0.5f})
            for (CRect const r : {CRect{0, 0, int32_t(w), int32_t(h)}, CRect{0, 2, int32_t(w), 9},
                                  CRect{0, 4, int32_t(w), 5}, CRect{int32_t(w / 2), 1, int32_t(w), 11}})
            {
                BlitNormal.SetOpacity(opacity);
                CFrame surface, expected;
                surface.Initialize(w + 10, h + 6, 16);
                expected.Initialize(w, h, 16);
                uint16_t* s = reinterpret_cast<uint16_t*>(surface.GetBuffer());
                uint16_t* e = reinterpret_cast<uint16_t*>(expected.GetBuffer());
                for (unsigned i = 0; i < (w + 10) * (h + 6); ++i)
                    s[i] = uint16_t(rng());
                // The model draws at source coordinates, so it gets a copy of the part of the
                // surface that the frame will cover. Blending then starts from the same pixels in
                // both.
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x)
                        e[y * w + x] = s[(y + dy) * (w + 10) + x + dx];
                std::vector<uint16_t> const before(s, s + (w + 10) * (h + 6));
                ModelDrawRLEAlpha16(encoded, r, expected, unsigned(opacity * 255));
                CRect d = r;
                d.Offset(dx, dy);
                BlitRLEAlpha16To16(&encoded, &r, &surface, &d, &BlitNormal);
                for (unsigned y = 0; y < h + 6; ++y)
                    for (unsigned x = 0; x < w + 10; ++x)
                    {
                        bool const inside = int32_t(x) >= d.left && int32_t(x) < d.right && int32_t(y) >= d.top &&
                                            int32_t(y) < d.bottom;
                        // Inside the rectangle the surface position is moved back to source
                        // coordinates: with dx 5 and dy 3, surface pixel (7, 5) is checked against
                        // expected pixel (2, 2). The subtractions are unsigned and cannot wrap,
                        // because inside already ensures x >= dx and y >= dy.
                        uint16_t const want = inside ? e[(y - dy) * w + x - dx] : before[y * (w + 10) + x];
                        ASSERT_EQ(want, s[y * (w + 10) + x])
                            << "width " << w << ", rows " << r.top << "-" << r.bottom << ", left " << r.left
                            << ", opacity " << opacity << ", at " << x << "," << y;
                    }
            }
    }
    BlitNormal.SetOpacity(1.0f);
}

// 16-bit alpha frames into 24 and 32 bits draw their runs in line; the
// bytes must be those of the strip tables, at every short width, several
// left and right edges and opacities (which these pairs ignore).
TEST(RLEDecode, InlineSixteenBitInto24And32MatchesTheStripTables)
{
    std::mt19937 rng(57);
    CBlitType::EnsureGamePaletteTables();
    for (unsigned w : {1u, 2u, 3u, 5u, 8u, 9u, 17u, 64u, 90u})
    {
        unsigned const h = 3;
        CFrame picture, encoded;
        RandomPicture(picture, w, h, rng);
        ASSERT_TRUE(Encode(picture, 16, CFilterRLEColor0::ALPHA_8_BIT, encoded));
        struct
        {
            unsigned depth;
            BlitFunction inLine, tables;
        } const pairs[] = {{24, &BlitRLEAlpha16To24, &BlitRLEAlpha16To24ThroughTables},
                           {32, &BlitRLEAlpha16To32, &BlitRLEAlpha16To32ThroughTables}};
        for (auto const& pair : pairs)
            for (float opacity : {1.0f, 0.4f})
                for (int32_t left : {0, 1, int32_t(w / 2)})
                {
                    BlitNormal.SetOpacity(opacity);
                    CFrame a, b;
                    a.Initialize(w, h, pair.depth);
                    b.Initialize(w, h, pair.depth);
                    size_t const bytes = size_t(w) * h * (pair.depth / 8);
                    // Every byte is random and compared later, so in 32 bits the fourth byte of
                    // each pixel is checked too, both where it is written and where a skipped
                    // pixel has to keep it.
                    for (size_t i = 0; i < bytes; ++i)
                        a.GetBuffer()[i] = b.GetBuffer()[i] = uint8_t(rng());
                    CRect const r{left, 0, int32_t(w) - left / 2, int32_t(h)};
                    pair.inLine(&encoded, &r, &a, &r, &BlitNormal);
                    pair.tables(&encoded, &r, &b, &r, &BlitNormal);
                    ASSERT_EQ(0, std::memcmp(a.GetBuffer(), b.GetBuffer(), bytes))
                        << pair.depth << " bits, width " << w << ", left " << left << ", opacity " << opacity;
                }
    }
    BlitNormal.SetOpacity(1.0f);
}

// ---- The coverage form of one-colour frames --------------------------------

namespace
{
// The default graphic bit depth set for a scope.
class DefaultDepth
{
public:
    // Saves the current depth before changing it, so objects of this class can be nested and each
    // puts back what it found. Since the destructor does the restoring, it also happens when a
    // failed ASSERT leaves the test early.
    explicit DefaultDepth(unsigned depth) : m_Saved(CFrame::GetDefaultGraphicBitDepth())
    {
        CFrame::SetDefaultGraphicBitDepth(depth);
    }
    ~DefaultDepth() { CFrame::SetDefaultGraphicBitDepth(m_Saved); }

private:
    unsigned m_Saved;
};

// A glyph-like picture: one colour, its alpha 0 over about half the pixels,
// otherwise opaque (251-255), translucent (6-250) or below the drawn range
// (1-5), in clusters.
void OneColourPicture(CFrame& f, unsigned w, unsigned h, Pixel32 colour, std::mt19937& rng)
{
    f.Initialize(w, h, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(f.GetBuffer());
    uint8_t a = 0;
    for (unsigned i = 0; i < w * h; ++i)
    {
        // The alpha changes on about one pixel in three, which makes the clusters. The colour is
        // written even where the alpha is 0, and the alpha of the colour passed in is not used.
        if (rng() % 3 == 0)
        {
            unsigned const kind = rng() % 8;
            a = kind < 4 ? 0 : kind == 4 ? uint8_t(251 + rng() % 5) : kind == 5 ? uint8_t(1 + rng() % 5)
                                                                                : uint8_t(6 + rng() % 245);
        }
        p[i] = Pixel32{colour.b, colour.g, colour.r, a};
    }
}
} // namespace

// A glyph keeps a coverage form that the 16- and 32-bit blits draw in place
// of its streams. Whatever the rows the source rectangle takes,
// the columns it cuts and where it lands (inside a wider surface, against the
// surface's right edge and last row, on surfaces narrower than eight pixels),
// every pixel must be the one reading the streams by hand gives, and nothing
// outside the destination rectangle may change. Into 16 bits at an opacity
// below 1 the streams draw (the form holds no scaled alphas).
TEST(CoverageMask, DrawsTheStreamsPixelsAtEveryClipAndPlace)
{
    std::mt19937 rng(909);
    DefaultDepth const sixteen(16); // glyphs are kept in the default depth
    for (unsigned w : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 70u})
    {
        unsigned const h = 9;
        CFrame picture;
        OneColourPicture(picture, w, h, Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255}, rng);
        CGlyphFrame const glyph(picture);
        // A glyph built at another depth would have no 16-bit streams, so the flags are checked
        // before the form is asked for. This also shows that the depth set above took effect
        // before the glyph was made.
        ASSERT_EQ(glyph.GetFlags(), uint32_t(FRAME_RLE_ALPHA8 | FRAME_DEPTH_16)) << "width " << w;
        ASSERT_NE(nullptr, CGlyphFrame::CoverageMaskOf(&glyph)) << "width " << w;
        int32_t const W = int32_t(w), H = int32_t(h);
        // In turn: the whole glyph, a cut on the left, cuts at the right, top and bottom, a single
        // pixel in the middle, and cuts on both sides with the top row missing. At small widths
        // the divisions give 0, and some of these become full-width cuts.
        CRect const sources[] = {{0, 0, W, H}, {W / 3, 0, W, H}, {0, 2, W - W / 3, 7},
                                 {W / 2, 4, W / 2 + 1, 5}, {W / 4, 1, W - W / 4, H}};
        struct
        {
            unsigned surfaceW, surfaceH; // the surface
            int32_t dx, dy;              // where source pixel (0, 0) lands
        } const places[] = {{w + 20, h + 6, 5, 3},   // inside a wider surface
                            {w, h, 0, 0},            // the surface is the glyph's size
                            {w + 4, h + 1, 4, 1}};   // against the right edge and last row
        for (auto const& place : places)
            for (CRect const& r : sources)
                for (unsigned depth : {16u, 32u})
                    for (float opacity : {1.0f, 0.5f})
                    {
                        // The 32-bit drawing does not blend and its model takes no opacity, so a
                        // second opacity would only repeat the same check.
                        if (r.IsEmpty() || (depth == 32 && opacity != 1.0f))
                            continue;
                        SCOPED_TRACE(testing::Message()
                                     << "width " << w << " into " << depth << " bits on " << place.surfaceW << "x"
                                     << place.surfaceH << " at " << place.dx << "," << place.dy << ", source "
                                     << r.left << "," << r.top << "," << r.right << "," << r.bottom << ", opacity "
                                     << opacity);
                        unsigned const bytesPerPixel = depth / 8;
                        CFrame surface, expected;
                        surface.Initialize(place.surfaceW, place.surfaceH, depth);
                        expected.Initialize(w, h, depth);
                        size_t const rowBytes = size_t(place.surfaceW) * bytesPerPixel;
                        for (size_t i = 0; i < rowBytes * place.surfaceH; ++i)
                            surface.GetBuffer()[i] = uint8_t(rng());
                        // Copies the area under the glyph out of the surface, in glyph
                        // coordinates, before anything is drawn, so the model blends over the same
                        // random pixels as the blit.
                        for (unsigned y = 0; y < h; ++y)
                            std::memcpy(expected.GetBuffer() + size_t(y) * w * bytesPerPixel,
                                        surface.GetBuffer() + size_t(y + unsigned(place.dy)) * rowBytes +
                                            size_t(place.dx) * bytesPerPixel,
                                        size_t(w) * bytesPerPixel);
                        std::vector<uint8_t> const before(surface.GetBuffer(),
                                                          surface.GetBuffer() + rowBytes * place.surfaceH);
                        if (depth == 16)
                            ModelDrawRLEAlpha16(glyph, r, expected, unsigned(opacity * 255));
                        else
                            ModelDrawRLEAlpha16To32(glyph, r, expected);
                        CRect d = r;
                        d.Offset(place.dx, place.dy);
                        BlitNormal.SetOpacity(opacity);
                        // Goes through the function that BlitNormal picks for the pair, so the
                        // choice between the coverage form and the streams is tested together with
                        // the drawing.
                        Draw(BlitNormal, glyph, r, surface, d);
                        // Reset straight after the draw and ahead of the comparisons, since a
                        // failing ASSERT below leaves the test at once.
                        BlitNormal.SetOpacity(1.0f);
                        for (unsigned y = 0; y < place.surfaceH; ++y)
                            for (unsigned x = 0; x < place.surfaceW; ++x)
                            {
                                bool const inside = int32_t(x) >= d.left && int32_t(x) < d.right &&
                                                    int32_t(y) >= d.top && int32_t(y) < d.bottom;
                                // Outside the rectangle the bytes must equal the copy made before
                                // the draw. This catches a blit that works on groups of pixels and
                                // writes past the right edge or below the last row.
                                uint8_t const* want =
                                    inside ? expected.GetBuffer() +
                                                 (size_t(int32_t(y) - place.dy) * w + size_t(int32_t(x) - place.dx)) *
                                                     bytesPerPixel
                                           : before.data() + y * rowBytes + x * bytesPerPixel;
                                ASSERT_EQ(0, std::memcmp(want, surface.GetBuffer() + y * rowBytes + x * bytesPerPixel,
                                                         bytesPerPixel))
                                    << "at " << x << "," << y << (inside ? " (inside)" : " (outside)");
                            }
                    }
    }
}

// The form stands only for what the streams draw: a frame it could not
// reproduce exactly gets none (and draws through its streams).
TEST(CoverageMask, OnlyAFrameItCanStandForGetsOne)
{
    uint16_t const c = 0x1234, other = 0x4321;
    uint8_t const lo = c & 0xFF, hi = c >> 8;
    uint8_t const otherLo = other & 0xFF, otherHi = other >> 8;
    struct Case
    {
        char const* what;
        uint32_t flags;
        std::vector<Bytes> main, colours, alphas; // rows of the streams; empty: none
        bool kept;
        CRect ink; // when kept
    };
    uint32_t const alpha16 = FRAME_RLE_ALPHA8 | FRAME_DEPTH_16;
    // The first case reads as follows: row 0 has an opaque pixel in column 0, and row 1 has a
    // translucent one in column 2 with alpha 100, so the ink spans 0, 0 to 3, 2 with right and
    // bottom exclusive. In the case of the run past the width, a skip of 3 and a fill of 2 reach 5
    // in a frame 4 wide.
    Case const cases[] = {
        {"an opaque and a translucent pixel of one colour", alpha16, {{0x41, lo, hi, 0x83}, {0x84}},
         {{0x84}, {0x82, 0x01, lo, hi, 0x81}}, {{}, {100}}, true, {0, 0, 3, 2}},
        {"a fill of translucent pixels", alpha16, {{0x84}, {0x84}}, {{0x81, 0x02, lo, hi, 0x81}, {0x84}},
         {{40}, {}}, true, {1, 0, 3, 1}},
        {"nothing drawn", alpha16, {{0x84}, {0x84}}, {}, {}, true, {0, 0, 0, 0}},
        {"a translucent stream without its alpha bytes is not drawn", alpha16, {{0x81, 0x41, lo, hi, 0x82}, {0x84}},
         {{0x41, otherLo, otherHi, 0x83}, {0x84}}, {}, true, {1, 0, 2, 1}},
        {"two colours", alpha16, {{0x41, lo, hi, 0x83}, {0x84}}, {{0x81, 0x41, otherLo, otherHi, 0x82}, {0x84}},
         {{100}, {}}, false, {}},
        {"a translucent alpha of 255", alpha16, {{0x84}, {0x84}}, {{0x41, lo, hi, 0x83}, {0x84}}, {{255}, {}},
         false, {}},
        {"a translucent alpha of 0", alpha16, {{0x84}, {0x84}}, {{0x41, lo, hi, 0x83}, {0x84}}, {{0}, {}}, false,
         {}},
        {"a pixel both streams draw", alpha16, {{0x41, lo, hi, 0x83}, {0x84}}, {{0x41, lo, hi, 0x83}, {0x84}},
         {{100}, {}}, false, {}},
        {"a run past the width", alpha16, {{0x83, 0x02, lo, hi}, {0x84}}, {}, {}, false, {}},
        {"a 24-bit frame", FRAME_RLE_ALPHA8 | FRAME_DEPTH_24, {{0x41, lo, hi, 0x00, 0x83}, {0x84}}, {}, {}, false,
         {}},
        {"a five-level frame", FRAME_RLE_COLOR0 | FRAME_DEPTH_8, {{0x41, 7, 0x83}, {0x84}}, {}, {}, false, {}},
    };
    for (Case const& k : cases)
    {
        SCOPED_TRACE(k.what);
        CFrame f;
        MakeRLEFrame(f, 4, 2, k.flags);
        SetStream(f, 0, k.main);
        // A stream is set only if the case lists rows for it. A missing stream differs from one
        // whose rows are empty: the alphas {{}, {100}} make a stream in which row 0 has no bytes
        // and row 1 has one.
        if (!k.colours.empty())
            SetStream(f, 80, k.colours);
        if (!k.alphas.empty())
            SetStream(f, 60, k.alphas);
        std::unique_ptr<CCoverageMask> const mask = CCoverageMask::Build(f);
        // Stops before the mask is used below, so a case that wrongly gets no form does not
        // dereference null.
        ASSERT_EQ(k.kept, mask != nullptr);
        if (!k.kept)
            continue;
        CRect const& ink = mask->GetInkRect();
        // When nothing is drawn, only the emptiness of the rectangle is checked, since the
        // coordinates of an empty rectangle carry no meaning.
        if (k.ink.IsEmpty())
            EXPECT_TRUE(ink.IsEmpty());
        else
            EXPECT_TRUE(ink.left == k.ink.left && ink.top == k.ink.top && ink.right == k.ink.right &&
                        ink.bottom == k.ink.bottom)
                << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
    }

    CFrame plain;
    plain.Initialize(4, 2, 16);
    EXPECT_EQ(nullptr, CCoverageMask::Build(plain)) << "a plain frame";
}

// Only a glyph, which never changes after it is made, draws a coverage form.
// Any other frame draws what its streams hold at the blit, also after they
// were written through its buffer: here a second colour, which no form could
// stand for.
TEST(CoverageMask, OnlyAGlyphDrawsAFormAndEveryOtherFrameItsStreamsAsTheyAre)
{
    std::mt19937 rng(3);
    DefaultDepth const sixteen(16);
    CFrame picture;
    OneColourPicture(picture, 12, 6, Pixel32{10, 200, 90, 255}, rng);
    // Byte 3 is the alpha of the first pixel. Setting it puts that pixel in the opaque stream, so
    // the stream's first record holds a colour and not a skip; the byte edits further down depend
    // on this.
    picture.GetBuffer()[3] = 255; // the first row starts with an opaque pixel
    CGlyphFrame const glyph(picture);
    ASSERT_NE(nullptr, CGlyphFrame::CoverageMaskOf(&glyph));

    CFrame plain;
    ASSERT_TRUE(Encode(picture, 16, CFilterRLEColor0::ALPHA_8_BIT, plain));
    EXPECT_EQ(nullptr, CGlyphFrame::CoverageMaskOf(&plain)) << "the same streams in a plain frame";
    // The first colour record of the opaque stream takes another colour.
    uint8_t* stream = plain.GetBuffer() + plain.GetYTable()[0];
    // A skip record has no pixel bytes after it, so writing to the next two bytes would damage the
    // records that follow. The check must come before the writes.
    ASSERT_EQ(0, stream[0] & RLE_SKIP) << "the first row starts with a colour record";
    // The two bytes after the record byte are its first pixel, low byte first, so the colour
    // becomes 0xA55A. A literal record changes in that one pixel, a fill record along its whole
    // run; the record lengths stay as they are and the stream remains readable.
    stream[1] = 0x5A;
    stream[2] = 0xA5;
    for (unsigned depth : {16u, 32u})
    {
        SCOPED_TRACE(testing::Message() << depth << " bits");
        CFrame surface, expected;
        surface.Initialize(12, 6, depth);
        expected.Initialize(12, 6, depth);
        CRect const r{0, 0, 12, 6};
        // The model reads the streams after the change, so the expected pixels contain the new
        // colour. A blit that drew from anything derived before the change would still show the
        // old one.
        if (depth == 16)
            ModelDrawRLEAlpha16(plain, r, expected, 255);
        else
            ModelDrawRLEAlpha16To32(plain, r, expected);
        Draw(BlitNormal, plain, r, surface, r);
        ASSERT_EQ(0, std::memcmp(expected.GetBuffer(), surface.GetBuffer(), size_t(12) * 6 * (depth / 8)));
    }
}
