// Strip kernels: the fixed-length members against their general twins for
// every length 0..16, the per-pixel blends and the translucent fills.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/render/CBlitType.h"
#include "graphics/render/StripFunctionTables.h"
#include "graphics/render/StripKernels.h"

namespace
{
// Bytes of noise kept before and after a strip, where a write outside it shows up.
constexpr size_t kGuard = 8;

// Random bytes, the same for every run.
std::vector<uint8_t> Noise(size_t n, unsigned seed)
{
    // The standard fixes the sequence of mt19937, so a seed means the same bytes on every
    // platform. A longer request with the same seed also begins with the bytes of a shorter one,
    // which the check for writes past the end relies on.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// Runs one kernel call on a destination with guard bytes on both sides and
// answers the whole buffer.
template <class Call> std::vector<uint8_t> RunWithGuards(size_t pixelBytes, unsigned pixels, unsigned seed, Call call)
{
    // Two calls with the same size and seed start from equal bytes, so comparing whole buffers
    // also catches a write into the guards by one of the two kernels.
    std::vector<uint8_t> buffer = Noise(kGuard * 2 + pixelBytes * pixels, seed);
    call(buffer.data() + kGuard);
    return buffer;
}

// One table and the kernel it must agree with. The table is indexed by the length in pixels, and
// the name serves failure messages.
struct CopyFamily
{
    char const* name;
    CopyStripFunction const* table;
    CopyStripFunction general;
    // destBytes sizes the guarded buffer and locates the end of the strip.
    size_t destBytes, sourceBytes;
};
struct FillFamily
{
    char const* name;
    FillStripFunction const* table;
    FillStripFunction general;
    size_t destBytes;
};
// As CopyFamily, but the kernels also take an array with one alpha byte per pixel.
struct CopyAlphaFamily
{
    char const* name;
    CopyAlphaStripFunction const* table;
    CopyAlphaStripFunction general;
    size_t destBytes, sourceBytes;
};
// Here a single alpha value applies to the whole strip.
struct FillAlphaFamily
{
    char const* name;
    FillAlphaStripFunction const* table;
    FillAlphaStripFunction general;
    size_t destBytes;
};

// The translucent kernels have no opacity parameter: they get it through shared state, which
// SetCurrentAlphaRow puts in place. It has to be called after SetOpacity, and again after each
// change of opacity.
class StripKernels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CBlitType::EnsureGamePaletteTables();
        // An opacity well away from 0 and 1, so that the translucent kernels really mix source and
        // destination.
        m_Type.SetOpacity(0.6f);
        m_Type.SetCurrentAlphaRow();
    }
    CBlitType m_Type;
};
} // namespace

// For each length the table entry and the general kernel run on equal buffers and must leave equal
// bytes, guards included. Correct blending values are not shown by this, just agreement; the blend
// and fill tests further down pin the values.
TEST_F(StripKernels, FixedLengthMembersMatchTheGeneralKernel)
{
    CopyFamily const copies[] = {
        {"opaque 8", CopyOpaqueStripFuncTable8To8, CCopyOpaqueStrip8To8::DoStrip, 1, 1},
        {"mix 80/20", CopyStripFuncTable8To8Mix80_20, CCopyStrip8To8Mix80_20::DoStrip, 1, 1},
        {"mix 60/40", CopyStripFuncTable8To8Mix60_40, CCopyStrip8To8Mix60_40::DoStrip, 1, 1},
        {"mix 40/60", CopyStripFuncTable8To8Mix40_60, CCopyStrip8To8Mix40_60::DoStrip, 1, 1},
        {"mix 20/80", CopyStripFuncTable8To8Mix20_80, CCopyStrip8To8Mix20_80::DoStrip, 1, 1},
        {"opaque 16", CopyOpaqueStripFuncTable16To16, CCopyOpaqueStrip16To16::DoStrip, 2, 2},
        {"translucent 16", CopyTranslucentOpaqueStripFuncTable16To16, CCopyTranslucentOpaqueStrip16To16::DoStrip,
         2, 2},
        {"opaque 24", CopyOpaqueStripFuncTable24To24, CCopyOpaqueStrip24To24::DoStrip, 3, 3},
        {"translucent 24", CopyTranslucentOpaqueStripFuncTable24To24, CCopyTranslucentOpaqueStrip24To24::DoStrip,
         3, 3},
    };
    FillFamily const fills[] = {
        {"opaque 8", FillOpaqueStripFuncTable8To8, CFillOpaqueStrip8To8::DoStrip, 1},
        {"mix 80/20", FillStripFuncTable8To8Mix80_20, CFillStrip8To8Mix80_20::DoStrip, 1},
        {"mix 60/40", FillStripFuncTable8To8Mix60_40, CFillStrip8To8Mix60_40::DoStrip, 1},
        {"mix 40/60", FillStripFuncTable8To8Mix40_60, CFillStrip8To8Mix40_60::DoStrip, 1},
        {"mix 20/80", FillStripFuncTable8To8Mix20_80, CFillStrip8To8Mix20_80::DoStrip, 1},
        {"opaque 16", FillOpaqueStripFuncTable16To16, CFillOpaqueStrip16To16::DoStrip, 2},
        {"translucent 16", FillTranslucentOpaqueStripFuncTable16To16, CFillTranslucentOpaqueStrip16To16::DoStrip, 2},
        {"opaque 24", FillOpaqueStripFuncTable24To24, CFillOpaqueStrip24To24::DoStrip, 3},
        {"translucent 24", FillTranslucentOpaqueStripFuncTable24To24, CFillTranslucentOpaqueStirp24To24::DoStrip, 3},
    };
    CopyAlphaFamily const alphaCopies[] = {
        {"alpha 16", CopyAlphaStripFuncTable16To16, CCopyAlphaStrip16To16::DoStrip, 2, 2},
        {"translucent alpha 16", CopyTranslucentAlphaStripFuncTable16To16, CCopyTranslucentAlphaStrip16To16::DoStrip,
         2, 2},
        {"alpha 24", CopyAlphaStripFuncTable24To24, CCopyAlphaStrip24To24::DoStrip, 3, 3},
        {"translucent alpha 24", CopyTranslucentAlphaStripFuncTable24To24, CCopyTranslucentAlphaStrip24To24::DoStrip,
         3, 3},
    };
    FillAlphaFamily const alphaFills[] = {
        {"alpha 16", FillAlphaStripFuncTable16To16, CFillAlphaStrip16To16::DoStrip, 2},
        {"translucent alpha 16", FillTranslucentAlphaStripFuncTable16To16, CFillTranslucentAlphaStrip16To16::DoStrip,
         2},
        {"alpha 24", FillAlphaStripFuncTable24To24, CFillAlphaStrip24To24::DoStrip, 3},
        {"translucent alpha 24", FillTranslucentAlphaStripFuncTable24To24, CFillTranslucentAlphaStrip24To24::DoStrip,
         3},
    };
    // 68 source bytes and 17 alphas are enough for the longest strip here, 16 pixels of 3 bytes or
    // 48 bytes.
    std::vector<uint8_t> const source = Noise(17 * 4, 7);
    std::vector<uint8_t> const alpha = Noise(17, 11);
    // Both twins get the same value, so a difference in how they treat the extra bits would show
    // as a mismatch.
    unsigned const colour = 0xA5C3E1F7u; // bits above the pixel must not matter
    for (unsigned n = 0; n <= 16; ++n)
    {
        unsigned const seed = 100 + n;
        for (CopyFamily const& f : copies)
        {
            auto fixed = RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.table[n](d, source.data(), n); });
            // A member draws its own length whatever count it is given.
            auto fixedOtherCount =
                RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.table[n](d, source.data(), 63); });
            auto general = RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.general(d, source.data(), n); });
            EXPECT_EQ(fixed, general) << f.name << " n=" << n;
            if (n)
            {
                EXPECT_EQ(fixedOtherCount, general) << f.name << " n=" << n;
            }
            // Rebuilds the starting bytes: this noise is longer than the buffer but begins with
            // the same bytes. With 2-byte pixels and n = 3 the buffer holds 22 bytes, and those
            // from 8 + 6 = 14 to the end must be unchanged. It is needed besides the twin
            // comparison, which cannot see an overrun that both kernels share.
            std::vector<uint8_t> const untouched = Noise(kGuard * 2 + f.destBytes * 17, seed);
            EXPECT_TRUE(std::equal(fixed.begin() + kGuard + n * f.destBytes, fixed.end(),
                                   untouched.begin() + kGuard + n * f.destBytes))
                << f.name << " wrote past " << n << " pixels";
        }
        for (FillFamily const& f : fills)
        {
            auto fixed = RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.table[n](d, colour, n); });
            auto general = RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.general(d, colour, n); });
            EXPECT_EQ(fixed, general) << f.name << " n=" << n;
        }
        for (CopyAlphaFamily const& f : alphaCopies)
        {
            auto fixed = RunWithGuards(f.destBytes, n, seed,
                                       [&](uint8_t* d) { f.table[n](d, source.data(), alpha.data(), n); });
            auto general = RunWithGuards(f.destBytes, n, seed,
                                         [&](uint8_t* d) { f.general(d, source.data(), alpha.data(), n); });
            EXPECT_EQ(fixed, general) << f.name << " n=" << n;
        }
        for (FillAlphaFamily const& f : alphaFills)
        {
            // The alpha 0x9C is 156, neither clear nor opaque, so the mixing itself is compared.
            auto fixed = RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.table[n](d, colour, 0x9C, n); });
            auto general = RunWithGuards(f.destBytes, n, seed, [&](uint8_t* d) { f.general(d, colour, 0x9C, n); });
            EXPECT_EQ(fixed, general) << f.name << " n=" << n;
        }
    }
}

TEST_F(StripKernels, EveryEntryIsFilled)
{
    for (unsigned n = 0; n < kStripTableSize; ++n)
    {
        EXPECT_NE(CopyOpaqueStripFuncTable8To16[n], nullptr);
        EXPECT_NE(FillAlphaStripFuncTable16To32NoBlend[n], nullptr);
        EXPECT_NE(CopyTranslucentAlphaStripFuncTable24To24[n], nullptr);
    }
    // Fixed-length members end at 16. From 17 on the entry is the general kernel itself, which
    // depends on the count it is given.
    EXPECT_EQ(CopyOpaqueStripFuncTable16To16[17], &CCopyOpaqueStrip16To16::DoStrip);
    EXPECT_EQ(CopyOpaqueStripFuncTable16To16[63], &CCopyOpaqueStrip16To16::DoStrip);
    // The table passes 0 to 255 through and holds 255 above that. Two bytes add up to 510 at most,
    // so such a sum can index it directly.
    EXPECT_EQ(g_Clamp512To255[17], 17u);
    EXPECT_EQ(g_Clamp512To255[255], 255u);
    EXPECT_EQ(g_Clamp512To255[300], 255u);
    EXPECT_EQ(g_Clamp512To255[511], 255u);
}

// Crosses the border between the last fixed-length member and the general kernel. Each source
// value is its index plus 1, so a shifted copy shows, and the 0xEEEE just after the strip must
// survive each call.
TEST_F(StripKernels, SixteenAndSeventeenPixelCopies)
{
    std::vector<uint16_t> source(20), dest(20, 0xEEEE);
    for (unsigned i = 0; i < 20; ++i)
        source[i] = static_cast<uint16_t>(i + 1);
    CopyOpaqueStripFuncTable16To16[16](dest.data(), source.data(), 16);
    EXPECT_EQ(dest[15], 16);
    EXPECT_EQ(dest[16], 0xEEEE);
    CopyOpaqueStripFuncTable16To16[17](dest.data(), source.data(), 17);
    EXPECT_EQ(dest[16], 17);
    EXPECT_EQ(dest[17], 0xEEEE);
}

// The rows agree with d + ((s - d) * w >> bits), rounded down, per channel: w is a >> 3 with 5
// bits for red and blue, a >> 2 with 6 bits for green. So white over black at 255 reaches 30, 62,
// 30, or 0xF7DE, and at alpha 7 over white just green moves, from 63 to 62.
TEST(PixelBlend, SixteenBit)
{
    struct
    {
        uint16_t d, s;
        unsigned a;
        uint16_t expected;
    } const rows[] = {
        {0x0000, 0xFFFF, 255, 0xF7DE}, {0xFFFF, 0x0000, 255, 0x0000}, {0xFFFF, 0x0000, 128, 0x7BEF},
        {0x1234, 0xFFFF, 3, 0x1234},   {0x0000, 0xFFFF, 7, 0x0000},   {0xFFFF, 0x0000, 7, 0xFFDF},
        {0x0000, 0xFFFF, 8, 0x0020},   {0xABCD, 0x1357, 0, 0xABCD},
    };
    for (auto const& row : rows)
        EXPECT_EQ(CGetPixelWithAlpha16To16::GetBlendPixel(row.d, row.s, row.a), row.expected)
            << std::hex << row.d << " " << row.s << " " << std::dec << row.a;
}

TEST(PixelBlend, TwentyFourAndThirtyTwoBit)
{
    auto blend24 = [](uint8_t d, uint8_t s, unsigned a)
    { return CGetPixelWithAlpha24To24::GetBlendPixel(Pixel24{d, d, d}, Pixel24{s, s, s}, a).b; };
    // The difference times alpha is divided by 256 and truncated toward zero, so even alpha 255
    // stops one short: 255 * 255 / 256 gives 254, and going down 255 - 254 leaves 1.
    EXPECT_EQ(blend24(0, 255, 255), 254);
    EXPECT_EQ(blend24(255, 0, 255), 1);
    EXPECT_EQ(blend24(0, 255, 128), 127);
    EXPECT_EQ(blend24(255, 0, 128), 128);
    EXPECT_EQ(blend24(77, 200, 0), 77);
    auto blend32 = [](uint8_t d, uint8_t s, unsigned a)
    { return CGetPixelWithAlpha32To24::GetBlendPixel(Pixel24{d, d, d}, Pixel32{s, s, s, 9}, a).g; };
    // This blend divides by 255 instead, so alpha 255 lands exactly on the source: 13 + 188 = 201.
    // The source pixel's own alpha of 9 plays no part; the weight is the argument.
    EXPECT_EQ(blend32(13, 201, 255), 201);
    EXPECT_EQ(blend32(0, 255, 128), 128);
    EXPECT_EQ(blend32(255, 0, 128), 127);
}

TEST(TranslucentFill, SixteenBitAtOpacity127)
{
    CBlitType type;
    type.SetOpacity(0.5f); // 127
    type.SetCurrentAlphaRow();
    uint16_t pixel = 0x0000;
    // With weight 127, red and blue get 31 * 15 >> 5 = 14 and green 63 * 31 >> 6 = 30.
    CFillTranslucentOpaqueStrip16To16::DoStrip(&pixel, 0xFFFF, 1);
    EXPECT_EQ(pixel, 0x73CE); // red 14, green 30, blue 14
    pixel = 0xFFFF;
    CFillTranslucentOpaqueStrip16To16::DoStrip(&pixel, 0x0000, 1);
    EXPECT_EQ(pixel, 0x8410); // red 16, green 32, blue 16
    uint16_t a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    // A strip alpha of 255 must leave the opacity as it is, so both fills give the same pixels.
    CFillTranslucentAlphaStrip16To16::DoStrip(a, 0xFFFF, 255, 3);
    CFillTranslucentOpaqueStrip16To16::DoStrip(b, 0xFFFF, 3);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    pixel = 0;
    // The strip alpha scales the opacity, 127 * 128 / 255 giving 63 after truncation. Red and blue
    // are then 31 * 7 >> 5 = 6, and green is 63 * 15 >> 6 = 14.
    CFillTranslucentAlphaStrip16To16::DoStrip(&pixel, 0xFFFF, 128, 1); // e = 63
    EXPECT_EQ(pixel, (6u << 11) | (14u << 5) | 6u);
    pixel = 0;
    CFillTranslucentOpaqueStrip16To16::DoStrip(&pixel, 0xFFFF0000u, 1); // colour bits above 15 ignored
    EXPECT_EQ(pixel, 0);
}

TEST(TranslucentFill, TwentyFourBitAtOpacity127)
{
    CBlitType type;
    type.SetOpacity(0.5f);
    type.SetCurrentAlphaRow();
    uint8_t px[3] = {0, 0, 0};
    // 255 * 127 / 256 truncates to 126. Going down from white the same 126 is taken off, which
    // leaves 129.
    CFillTranslucentOpaqueStirp24To24::DoStrip(px, 0xFFFFFF, 1);
    EXPECT_EQ(px[0], 126);
    EXPECT_EQ(px[2], 126);
    uint8_t white[3] = {255, 255, 255};
    CFillTranslucentOpaqueStirp24To24::DoStrip(white, 0x000000, 1);
    EXPECT_EQ(white[1], 129);
    uint8_t alpha[3] = {0, 0, 0};
    // The combined weight is again 63, and 255 * 63 / 256 truncates to 62.
    CFillTranslucentAlphaStrip24To24::DoStrip(alpha, 0xFFFFFF, 128, 1);
    EXPECT_EQ(alpha[0], 62);
    uint8_t nine[12];
    std::memset(nine, 0x11, sizeof nine);
    // Entry 3 is told 9 but must draw 3 pixels, which are 9 bytes; the last 3 bytes of the buffer
    // keep their 0x11.
    FillTranslucentAlphaStripFuncTable24To24[3](nine, 0xFF000000u | 0x80FF40, 200, 9);
    for (int i = 9; i < 12; ++i)
        EXPECT_EQ(nine[i], 0x11);
}

// Zero opacity must win over everything else, even a strip alpha of 255. The longest strip is 40
// pixels of 3 bytes, 120 of the 192 bytes.
TEST(TranslucentFill, OpacityZeroLeavesTheDestination)
{
    CBlitType type;
    type.SetOpacity(0.0f);
    type.SetCurrentAlphaRow();
    std::vector<uint8_t> const before = Noise(64 * 3, 3);
    std::vector<uint8_t> d = before;
    CFillTranslucentOpaqueStrip16To16::DoStrip(d.data(), 0xFFFF, 40);
    CFillTranslucentAlphaStrip16To16::DoStrip(d.data(), 0x1234, 255, 40);
    CFillTranslucentOpaqueStirp24To24::DoStrip(d.data(), 0xFFFFFF, 40);
    // The source is shifted by 7 bytes so that it differs from the destination; copying equal
    // bytes would prove nothing.
    CCopyTranslucentOpaqueStrip16To16::DoStrip(d.data(), before.data() + 7, 40);
    EXPECT_EQ(d, before);
}

TEST(WideningKernels, FiveSixFiveToTwentyFourAndThirtyTwo)
{
    uint16_t const source[2] = {0xFFFF, 0x0001};
    uint8_t d32[8];
    CCopyOpaqueStrip16To32::DoStrip(d32, source, 2);
    // Full channels must widen to 255, where a plain shift by 3 would stop at 248. The second
    // pixel has just the lowest blue bit, which becomes 8, and the opaque copy sets alpha to 255.
    EXPECT_EQ(std::vector<uint8_t>(d32, d32 + 8), (std::vector<uint8_t>{255, 255, 255, 255, 8, 0, 0, 255}));
    uint8_t d24[6];
    CCopyOpaqueStrip16To24::DoStrip(d24, source, 2);
    EXPECT_EQ(std::vector<uint8_t>(d24, d24 + 6), (std::vector<uint8_t>{255, 255, 255, 8, 0, 0}));
    uint8_t const alpha[2] = {17, 200};
    // Preset to 0x55 so that each byte checked below must have been written: alpha is stored as
    // given, and the colour is not weakened by it.
    std::memset(d32, 0x55, sizeof d32);
    CCopyAlphaStrip16To32NoBlend::DoStrip(d32, source, alpha, 2);
    EXPECT_EQ(d32[3], 17);
    EXPECT_EQ(d32[7], 200);
    EXPECT_EQ(d32[4], 8);
}

// The pixel's alpha is scaled by the opacity first, and the result decides between leaving,
// copying and blending. With opacity 254, alpha 5 gives about 4 and leaves the pixel, while 255
// gives 254 and copies it.
TEST(SingleAlpha32To24, OpacityScaledAlpha)
{
    CBlitType type;
    Pixel32 const source[3] = {{200, 100, 50, 5}, {200, 100, 50, 255}, {200, 100, 50, 255}};
    Pixel24 d[3] = {{10, 10, 10}, {10, 10, 10}, {10, 10, 10}};
    type.SetOpacity(254.0f / 255.0f);
    // Makes sure the float product did not truncate to 253, since the copy expected below depends
    // on exactly 254.
    ASSERT_EQ(type.GetOpacity255(), 254u);
    type.SetCurrentAlphaRow();
    CSingleAlpha32To24Strip::DoStrip(d, source, 2, nullptr, 0, 0);
    EXPECT_EQ(d[0].b, 10); // alpha 5: untouched
    EXPECT_EQ(d[1].b, 200); // e = 254: copied
    type.SetOpacity(250.0f / 255.0f);
    type.SetCurrentAlphaRow();
    CSingleAlpha32To24Strip::DoStrip(d + 2, source + 2, 1, nullptr, 0, 0);
    // 190 * 250 / 255 truncates to 186, so the result is 196, short of the source's 200.
    EXPECT_EQ(d[2].b, 10 + (190 * 250) / 255); // e = 250: blended
}

TEST(OpaqueFill, SixteenBitRunsOfEveryShortWidthAtEveryByteAddress)
{
    // Each run of 0-67 pixels, starting at each byte offset of a word pair,
    // holds the colour in exactly its bytes; the bytes around keep theirs.
    uint16_t const colours[] = {0x0000, 0xFFFF, 0xF81F, 0x07E0, 0x1234};
    for (uint16_t colour : colours)
        for (unsigned count = 0; count <= 67; ++count)
            for (unsigned shift = 0; shift < 4; ++shift)
            {
                // The 4 extra bytes make room for the shift, so even at shift 3 a full guard
                // remains after the run. The seed differs for each pair of count and shift.
                std::vector<uint8_t> const before =
                    Noise(kGuard * 2 + 4 + 2 * size_t(count), count * 4 + shift);
                std::vector<uint8_t> after = before;
                FillWords16(after.data() + kGuard + shift, colour, count);
                for (size_t i = 0; i < after.size(); ++i)
                {
                    size_t const start = kGuard + shift;
                    bool const inside = i >= start && i < start + 2 * size_t(count);
                    // Inside the run the low byte comes first, counted from the start of the run
                    // and not from an even address. For 0x1234 that is 0x34, 0x12 and so on, even
                    // at an odd shift.
                    uint8_t const expected =
                        !inside ? before[i] : ((i - start) % 2 == 0 ? uint8_t(colour) : uint8_t(colour >> 8));
                    // Stops at the first wrong byte, which names the count, shift and position.
                    ASSERT_EQ(after[i], expected)
                        << "colour " << colour << " count " << count << " shift " << shift << " byte " << i;
                }
            }
}
