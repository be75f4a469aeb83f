// "Normal" between plain frames: every registered pair draws exactly its
// rectangle, unregistered pairs draw nothing, and the per-pixel conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"

namespace
{
// A destination drawn through a host buffer with guard bytes before and
// after it and rows wider than the frame.
struct CGuardedTarget
{
    // The guard has the same length on both sides. UntouchedOutside measures pixel positions from
    // its end, so the length need not be a multiple of the pixel size, which it isn't at 24 bits.
    static constexpr size_t kGuard = 64;
    unsigned width, height, scanWidth, bytesPerPixel;
    std::vector<uint8_t> memory;
    CFrame frame;

    // The buffer size is worked out from scanWidth, which must therefore stay declared before
    // memory, because members are initialised in declaration order. A 9 by 7 target at 24 bits
    // gets rows of 12 pixels, so 12 * 7 * 3 = 252 bytes plus 128 guard bytes.
    CGuardedTarget(unsigned w, unsigned h, unsigned depth)
        : width(w), height(h), scanWidth(w + 3), bytesPerPixel(depth / 8),
          memory(kGuard * 2 + size_t(scanWidth) * h * (depth / 8), 0xAB)
    {
        // The frame is given an address inside memory, so the vector must not be resized while the
        // frame is in use.
        frame.WrapBuffer(memory.data() + kGuard, w, h, scanWidth, depth);
    }
    // Gives the address of a pixel by the same row layout the frame was told, so a test can read
    // the bytes without relying on the frame's own accessors.
    uint8_t const* Pixel(unsigned x, unsigned y) const
    {
        return memory.data() + kGuard + (size_t(y) * scanWidth + x) * bytesPerPixel;
    }
    // Every byte outside the rectangle of pixels still holds the guard value.
    bool UntouchedOutside(CRect const& r) const
    {
        // The scan covers both guards and the three spare pixels that end each row. A stray write
        // of the value 0xAB itself would go unnoticed.
        for (size_t i = 0; i < memory.size(); ++i)
        {
            bool inside = false;
            if (i >= kGuard && i < memory.size() - kGuard)
            {
                // Integer division maps each byte of a pixel to the same offset. At 24 bits with
                // rows of 12, byte 100 belongs to pixel 33, which is x 9, y 2: the first spare
                // pixel of a row that is 9 wide.
                size_t const offset = (i - kGuard) / bytesPerPixel;
                unsigned const x = static_cast<unsigned>(offset % scanWidth), y = static_cast<unsigned>(offset / scanWidth);
                // Right and bottom are exclusive, so an empty rectangle has no inside and each
                // byte is then required to be unchanged.
                inside = int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom;
            }
            if (!inside && memory[i] != 0xAB)
                return false;
        }
        return true;
    }
};

// Fills the rows including any padding. The multiplier is odd, so the byte values run through all
// 256 possibilities before repeating (11, 48, 85 and so on) and a shifted or swapped copy gives
// different bytes.
void FillPattern(CFrame* frame)
{
    uint8_t* bits = frame->GetBuffer();
    size_t const n = size_t(frame->GetScanWidth()) * frame->GetHeight() * frame->GetBytesPerPixel();
    for (size_t i = 0; i < n; ++i)
        bits[i] = static_cast<uint8_t>(i * 37 + 11);
    // The fourth byte of a 32-bit pixel is its alpha. Setting it to 255 makes the source opaque,
    // so drawing it into 24 bits replaces the destination instead of blending with it.
    if (frame->GetBitDepth() == 32)
        for (size_t i = 3; i < n; i += 4)
            bits[i] = 255;
}
} // namespace

TEST(BlitNormal, EveryPlainPairDrawsExactlyItsRectangle)
{
    unsigned const depths[] = {8, 16, 24, 32};
    for (unsigned s : depths)
        for (unsigned d : depths)
        {
            // Of the sixteen depth pairs, the two from 32 bits down to 8 or 16 have no blit
            // function.
            bool const registered = !(s == 32 && (d == 8 || d == 16));
            CFrame source;
            source.Initialize(5, 4, s);
            FillPattern(&source);
            CGuardedTarget target(9, 7, d);
            // Both rectangles are 3 by 3 but start at different corners, and neither touches the
            // edge of its frame, so a write that strays in either direction lands on a byte that
            // is checked.
            CRect const sourceRect = {1, 1, 4, 4};
            CRect const destRect = {2, 3, 5, 6};
            // BlitFast reports whether a function was found for the pair, so its result has to
            // equal the registration expected above.
            EXPECT_EQ(target.frame.BlitFast(&source, &sourceRect, &destRect, &BlitNormal), registered)
                << s << " -> " << d;
            EXPECT_TRUE(target.UntouchedOutside(destRect)) << s << " -> " << d;
            if (registered)
            {
                // With an empty rectangle the check turns around: false means that at least one
                // byte of the buffer changed, which proves the blit wrote something.
                EXPECT_FALSE(target.UntouchedOutside(CRect{0, 0, 0, 0})) << s << " -> " << d << " drew nothing";
            }
        }
}

TEST(BlitNormal, UnregisteredPairsDrawNothing)
{
    CFrame source32, target16, target8;
    source32.Initialize(4, 4, 32);
    FillPattern(&source32);
    target16.Initialize(4, 4, 16);
    target8.Initialize(4, 4, 8);
    // BlitNormal is shared by the tests, so its counter is compared with a starting value rather
    // than with zero. The count below holds as long as the pair asked for just before this point
    // was not 32 into 16, since that would already be cached.
    unsigned searches = BlitNormal.GetSearchCount();
    EXPECT_TRUE(target16.Blit(&source32, 0, 0, &BlitNormal)); // Blit answers true all the same
    CRect const all = {0, 0, 4, 4};
    // The Blit before this looked up the same pair and cached the failure. This call reuses that
    // answer, so the two calls together add one search.
    EXPECT_FALSE(target16.BlitFast(&source32, &all, &all, &BlitNormal));
    EXPECT_EQ(BlitNormal.GetSearchCount(), searches + 1);
    // A freshly initialised frame is expected to hold zeros, so a zero here means no pixel was
    // written.
    EXPECT_EQ(target16.PPoint(1, 1), 0u);
    target8.Blit(&source32, 0, 0, &BlitNormal);
    EXPECT_EQ(target8.PPoint(2, 2), 0u);
    // A destination marked run-length encoded takes nothing.
    CFrame source16;
    source16.Initialize(4, 4, 16);
    FillPattern(&source16);
    // The flag is added to the existing ones, so the frame keeps its 16-bit depth. A plain 16 into
    // 16 pair does have a function, which makes the added flag the reason for the null result.
    target16.SetFlags(target16.GetFlags() | FRAME_RLE_ALPHA8);
    EXPECT_EQ(BlitNormal.GetBlitFunction(&source16, &target16), nullptr);
}

TEST(BlitNormal, AlternatingFormatsThroughTheCache)
{
    CFrame s16, s24, target;
    s16.Initialize(1, 1, 16);
    s24.Initialize(1, 1, 24);
    target.Initialize(1, 1, 16);
    reinterpret_cast<uint16_t*>(s16.GetBuffer())[0] = 0x1234;
    // A 24-bit pixel is stored blue, green, red, so these bytes are pure red, which is 0xF800 in
    // 565.
    std::memcpy(s24.GetBuffer(), "\x00\x00\xFF", 3);
    // Each blit changes the source depth, so the single cached pair is replaced every time. Were a
    // stale function used, the 24-bit source would be read as 16-bit pixels, or the reverse. The
    // later rounds start with the other pair still cached.
    for (int round = 0; round < 3; ++round)
    {
        target.Blit(&s16, 0, 0, &BlitNormal);
        EXPECT_EQ(target.PPoint(0, 0), 0x1234u);
        target.Blit(&s24, 0, 0, &BlitNormal);
        EXPECT_EQ(target.PPoint(0, 0), 0xF800u);
    }
}

TEST(BlitNormal, Conversions)
{
    CFrame red24, target16, target32, blue16, target24;
    red24.Initialize(1, 1, 24);
    std::memcpy(red24.GetBuffer(), "\x00\x00\xFF", 3);
    target16.Initialize(1, 1, 16);
    target16.Blit(&red24, 0, 0, &BlitNormal);
    EXPECT_EQ(target16.PPoint(0, 0), 0xF800u);
    target32.Initialize(1, 1, 32);
    // The 24-bit source has no alpha, so the conversion has to supply 255 itself. The same holds
    // for the 16-bit source drawn into this frame further down.
    target32.Blit(&red24, 0, 0, &BlitNormal);
    EXPECT_EQ(target32.PPoint(0, 0), 0xFFFF0000u);
    blue16.Initialize(1, 1, 16);
    reinterpret_cast<uint16_t*>(blue16.GetBuffer())[0] = 0x001F;
    target24.Initialize(1, 1, 24);
    target24.Blit(&blue16, 0, 0, &BlitNormal);
    EXPECT_EQ(target24.PPoint(0, 0), 0x0000FFu);
    // The frame still holds the red pixel from before, so the result also shows that the old
    // colour is fully replaced.
    target32.Blit(&blue16, 0, 0, &BlitNormal);
    EXPECT_EQ(target32.PPoint(0, 0), 0xFF0000FFu);
}

TEST(BlitNormal, ThirtyTwoIntoTwentyFourByAlpha)
{
    struct
    {
        uint8_t alpha;
        // The rows sit on both sides of the threshold: alpha 253 already copies the source
        // unchanged, 252 still blends, and 0 leaves the destination's 0x10 bytes as they were.
        uint32_t expected; // 0: blended, checked per byte
    } const rows[] = {{253, 0xC86432}, {252, 0}, {0, 0x101010}};
    for (auto const& row : rows)
    {
        CFrame source, target;
        source.Initialize(1, 1, 32);
        // Blue, green, red, alpha. Read back as one 24-bit number the first three bytes give
        // 0xC86432, the value expected for the plain copy.
        uint8_t const px[4] = {0x32, 0x64, 0xC8, row.alpha};
        std::memcpy(source.GetBuffer(), px, 4);
        target.Initialize(1, 1, 24);
        std::memset(target.GetBuffer(), 0x10, 3);
        target.Blit(&source, 0, 0, &BlitNormal);
        uint8_t const* out = target.GetBuffer();
        if (row.alpha == 252)
        {
            // d + trunc((s - d) * 252 / 255) per byte.
            EXPECT_EQ(out[0], 0x10 + (0x32 - 0x10) * 252 / 255);
            // For green the difference is 100 - 16 = 84, and 84 * 252 / 255 truncates to 83,
            // giving 99 instead of the source's 100. Blue ends at 49 and red at 197 in the same
            // way.
            EXPECT_EQ(out[1], 0x10 + (0x64 - 0x10) * 252 / 255);
            EXPECT_EQ(out[2], 0x10 + (0xC8 - 0x10) * 252 / 255);
        }
        else
            EXPECT_EQ(target.PPoint(0, 0), row.expected) << int(row.alpha);
    }
}

TEST(BlitNormal, OpacityOfSixteenAndThirtyTwoBitCopies)
{
    CFrame source, target;
    source.Initialize(3, 2, 16);
    target.Initialize(3, 2, 16);
    source.Fill(CColor(255, 255, 255));
    {
        // Opacity 0.5 becomes 127 on the 0 to 255 scale. The inner braces end the scope before the
        // second blit, which must run at full opacity again.
        CBlitOpacityScope half(&BlitNormal, 0.5f);
        target.Blit(&source, 0, 0, &BlitNormal);
    }
    // The second row is the one examined, so the blend must have advanced past the first. White is
    // mixed over the zeros of a new frame with weight 127.
    for (long x = 0; x < 3; ++x)
        EXPECT_EQ(target.PPoint(x, 1), CGetPixelWithAlpha16To16::GetBlendPixel(0, 0xFFFF, 127));
    target.Blit(&source, 0, 0, &BlitNormal);
    EXPECT_EQ(target.PPoint(2, 1), 0xFFFFu);

    CFrame s32, t32;
    s32.Initialize(2, 2, 32);
    t32.Initialize(2, 2, 32);
    FillPattern(&s32);
    // One pixel gets an alpha that is not opaque, to show that copying 32 into 32 bits carries
    // alpha over as plain data.
    s32.GetBuffer()[3] = 77;
    // This scope lasts to the end of the test. The comparison still expects identical bytes,
    // because 32 into 32 ignores the opacity: 16 bytes are the whole 2 by 2 frame.
    CBlitOpacityScope half(&BlitNormal, 0.5f);
    t32.Blit(&s32, 0, 0, &BlitNormal);
    EXPECT_EQ(std::memcmp(s32.GetBuffer(), t32.GetBuffer(), 16), 0);
}

TEST(BlitNormal, RowsAdvanceByTheScanWidth)
{
    CFrame source;
    source.Initialize(2, 3, 16);
    uint16_t* s = reinterpret_cast<uint16_t*>(source.GetBuffer());
    for (int i = 0; i < 6; ++i)
        s[i] = static_cast<uint16_t>(0x100 + i);
    // The source rows are 2 pixels apart and the destination rows 9, six visible plus three spare.
    // Using one step for both frames would put the second and third rows in the wrong place.
    CGuardedTarget target(6, 5, 16);
    target.frame.Blit(&source, 3, 1, &BlitNormal);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 2; ++x)
        {
            uint16_t v;
            std::memcpy(&v, target.Pixel(3 + x, 1 + y), 2);
            // The values number the source pixels in reading order, so the last one, x 1 and y 2,
            // must be 0x105.
            EXPECT_EQ(v, 0x100 + y * 2 + x);
        }
    EXPECT_TRUE(target.UntouchedOutside(CRect{3, 1, 5, 4}));
}

TEST(BlitNormal, EightBitThroughTheGamePalette)
{
    // The 8-bit conversions read lookup tables derived from the game palette, so these must exist
    // before the first blit.
    CBlitType::EnsureGamePaletteTables();
    CPalette* game = CBlitType::GetGamePalette();
    CFrame source, t16, t24;
    // One row of 256 pixels holds each palette index at the column of the same number, so a
    // failure message shows the index directly.
    source.Initialize(256, 1, 8);
    for (unsigned i = 0; i < 256; ++i)
        source.GetBuffer()[i] = static_cast<uint8_t>(i);
    t16.Initialize(256, 1, 16);
    t24.Initialize(256, 1, 24);
    t16.Blit(&source, 0, 0, &BlitNormal);
    t24.Blit(&source, 0, 0, &BlitNormal);
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned r, g, b;
        game->GetRGB(i, &r, &g, &b);
        EXPECT_EQ(t16.PPoint(long(i), 0), CBlitType::RGBTo16Bit(r, g, b)) << i;
        // The 24-bit result keeps the palette's full channel values, with blue in the lowest byte,
        // while the 16-bit result above is rounded to 565.
        EXPECT_EQ(t24.PPoint(long(i), 0), b | (g << 8) | (r << 16)) << i;
    }
}

TEST(BlitNormal, SixteenIntoEightIsTheNearestPaletteEntry)
{
    CBlitType::EnsureGamePaletteTables();
    CPalette* game = CBlitType::GetGamePalette();
    uint16_t const samples[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1234, 0xBEEF};
    CFrame source, target;
    source.Initialize(8, 1, 16);
    std::memcpy(source.GetBuffer(), samples, sizeof samples);
    target.Initialize(8, 1, 8);
    target.Blit(&source, 0, 0, &BlitNormal);
    for (unsigned i = 0; i < 8; ++i)
    {
        // The rule of the inverse table, searched here by brute force: the
        // first entry nearest to (r5 * 8, g6 * 4, b5 * 8).
        unsigned const r = (samples[i] >> 11) * 8, g = ((samples[i] >> 5) & 63) * 4, b = (samples[i] & 31) * 8;
        // Channels are scaled by shifting, so full white is searched as (248, 252, 248) and 0x8410
        // as (128, 128, 128). The largest possible start distance makes entry 0 the first
        // candidate.
        unsigned best = 0, bestDistance = ~0u;
        for (unsigned e = 0; e < 256; ++e)
        {
            unsigned er, eg, eb;
            game->GetRGB(e, &er, &eg, &eb);
            int const dr = int(r) - int(er), dg = int(g) - int(eg), db = int(b) - int(eb);
            unsigned const distance = unsigned(30 * dr * dr + 59 * dg * dg + 11 * db * db);
            // The strict comparison keeps the lowest index when two entries are equally far away.
            // Accepting equal distances would pick the last one and disagree with the table.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = e;
            }
        }
        EXPECT_EQ(target.PPoint(long(i), 0), best) << std::hex << samples[i];
    }
}

TEST(GamePalette, HostPaletteRebuildsTheEightBitTables)
{
    CPalette saved;
    // The game palette is global state used by other tests, so a copy is taken before it is
    // replaced.
    saved.Set(CBlitType::GetGamePalette());
    unsigned char rgb[768];
    for (unsigned i = 0; i < 256; ++i)
    {
        rgb[3 * i] = static_cast<unsigned char>(i);           // red
        rgb[3 * i + 1] = static_cast<unsigned char>(255 - i); // green
        rgb[3 * i + 2] = static_cast<unsigned char>(i / 2);   // blue
    }
    // One call has to refresh the palette and the tables derived from it; the checks below sample
    // several of them. The channels run differently, so swapped ones show: entry 200 is (200, 55,
    // 100).
    CBlitType::SetGamePaletteRGB(rgb);
    EXPECT_EQ(CBlitType::InvGamePalette16.GetKind(), PALETTE_INVERSE_16);
    EXPECT_EQ(CBlitType::p16BitGamePaletteLookup[200], CBlitType::RGBTo16Bit(200, 55, 100));
    EXPECT_EQ(CBlitType::GamePalettIndexGreenComponent[10], 245u);
    unsigned r, g, b;
    CBlitType::GetGamePalette()->GetRGB(7, &r, &g, &b);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(g, 248u);
    EXPECT_EQ(b, 3u);
    CColor c;
    c.SetFromIndex(7);
    EXPECT_EQ(c.GetRed(), 7u);
    // Back to the palette the other tests expect.
    unsigned char old[768];
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned rr, gg, bb;
        saved.GetRGB(i, &rr, &gg, &bb);
        old[3 * i] = static_cast<unsigned char>(rr);
        old[3 * i + 1] = static_cast<unsigned char>(gg);
        old[3 * i + 2] = static_cast<unsigned char>(bb);
    }
    // Without this, later tests would run with the ramp. The checks above use EXPECT, which
    // continues after a failure, so this line is reached even then.
    CBlitType::SetGamePaletteRGB(old);
}

TEST(BlitNormal, WideningEveryFiveSixFiveValue)
{
    // Every 565 value, in a frame whose rows follow each other (one run) and
    // through a guarded target whose rows do not (one run per row).
    CFrame source, t32, t24;
    source.Initialize(256, 256, 16);
    uint16_t* s = reinterpret_cast<uint16_t*>(source.GetBuffer());
    // 256 * 256 is 65536, so each 16-bit value appears exactly once, at column i % 256 and row i /
    // 256.
    for (unsigned i = 0; i < 65536; ++i)
        s[i] = static_cast<uint16_t>(i);
    t32.Initialize(256, 256, 32);
    t24.Initialize(256, 256, 24);
    t32.Blit(&source, 0, 0, &BlitNormal);
    t24.Blit(&source, 0, 0, &BlitNormal);
    // Its rows are 259 pixels apart, so the three spare pixels after each row must survive the
    // widening.
    CGuardedTarget guarded(256, 256, 32);
    guarded.frame.Blit(&source, 0, 0, &BlitNormal);
    for (unsigned i = 0; i < 65536; ++i)
    {
        uint32_t const rgb = GetBlue_16_0To255(i) | (GetGreen_16_0To255(i) << 8) | (GetRed_16_0To255(i) << 16);
        // ASSERT ends the test at the first wrong value instead of reporting thousands of them.
        ASSERT_EQ(t32.PPoint(long(i % 256), long(i / 256)), 0xFF000000u | rgb) << i;
        ASSERT_EQ(t24.PPoint(long(i % 256), long(i / 256)), rgb) << i;
        uint32_t v;
        std::memcpy(&v, guarded.Pixel(i % 256, i / 256), 4);
        ASSERT_EQ(v, 0xFF000000u | rgb) << i;
    }
    EXPECT_TRUE(guarded.UntouchedOutside(CRect{0, 0, 256, 256}));
}

TEST(BlitNormal, WideningRunsOfEveryShortWidthAtEveryAlignment)
{
    // Runs of 0-67 pixels from sources and into destinations at every
    // alignment, through each way the processor offers: each run writes
    // exactly its pixels (guard bytes on both sides stay) with the values
    // of the 565 channel tables.
    using Widen = void (*)(void*, uint16_t const*, unsigned);
    std::vector<std::pair<char const*, Widen>> ways = {{"chosen", WidenDetail::WidenRun565To8888},
                                                       {"SSE2", WidenDetail::WidenRun565To8888SSE2}};
    // The AVX2 version may run only where the processor has these instructions; elsewhere the call
    // itself would crash.
    if (WidenDetail::HasAVX2())
        ways.push_back({"AVX2", WidenDetail::WidenRun565To8888AVX2});
    // The furthest pixel read is at shift 7 plus count 67, so 74 pixels are needed and 88 leave
    // room to spare.
    std::vector<uint16_t> pool(80 + 8);
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = static_cast<uint16_t>(i * 40503u + 0x9E37u); // scattered over all channels
    // Source shifts step by one pixel of two bytes, destination shifts by a single byte, so most
    // destinations are not even aligned to a whole 32-bit pixel.
    for (auto const& way : ways)
        for (unsigned count = 0; count <= 67; ++count)
            for (unsigned sourceShift = 0; sourceShift < 8; ++sourceShift)
                for (unsigned destShift = 0; destShift < 4; ++destShift)
                {
                    // The run is preceded by at least 16 guard bytes and followed by at least 17,
                    // enough to catch a full 16-byte store that goes past the end.
                    std::vector<uint8_t> out(16 + 4 * size_t(count) + 16 + 4, 0xAB);
                    uint8_t* d = out.data() + 16 + destShift;
                    uint16_t const* s = pool.data() + sourceShift;
                    way.second(d, s, count);
                    for (unsigned i = 0; i < count; ++i)
                    {
                        uint32_t const p = s[i];
                        uint32_t const expected = 0xFF000000u | GetBlue_16_0To255(p) |
                                                  (GetGreen_16_0To255(p) << 8) | (GetRed_16_0To255(p) << 16);
                        uint32_t v;
                        // Copied out bytewise because d may lie at an odd address.
                        std::memcpy(&v, d + 4 * size_t(i), 4);
                        ASSERT_EQ(v, expected) << way.first << " count " << count << " pixel " << i;
                    }
                    // With count 0 nothing is excluded, so the whole buffer must still hold the
                    // guard value.
                    for (size_t i = 0; i < out.size(); ++i)
                        if (out.data() + i < d || out.data() + i >= d + 4 * size_t(count))
                        {
                            ASSERT_EQ(out[i], 0xAB) << way.first << " count " << count << " byte " << i;
                        }
                }
}
