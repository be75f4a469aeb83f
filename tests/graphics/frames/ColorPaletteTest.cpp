// Colours in every form and the palette tables.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/frames/CColor.h"
#include "graphics/frames/CFrameInterface.h"
#include "graphics/frames/CPalette.h"
#include "graphics/render/CBlitType.h"

// Checks how CColor keeps its packed forms, its fast flag and its cached palette index consistent,
// and how CPalette allocates tables, searches for the nearest colour and builds inverse and fade
// tables. The two meet in the game palette, from which a colour takes its index and to which an
// index leads back. Searches take a half-open index range, and the lowest index wins a tie, a rule
// that the inverse tables must follow as well. Most palette tests build their own small palettes
// so that the expected entries can be worked out by hand.
TEST(Color, FormsAndFlags)
{
    CColor c(255, 128, 0, 200);
    EXPECT_EQ(c.Get32(), 0xC8FF8000u);
    EXPECT_EQ(c.Get24(), 0xFF8000u);
    EXPECT_EQ(c.Get16(), CBlitType::RGBTo16Bit(255, 128, 0));
    EXPECT_TRUE(c.IsFast());
    EXPECT_FALSE(c.IsIndexValid());
    c.SetAccurate(1, 2, 3, 4);
    EXPECT_FALSE(c.IsFast());
    // Zero gives opaque black: alpha becomes 255, unlike NOTHING below, whose alpha is 0 too.
    c.Zero();
    EXPECT_EQ(c.Get32(), 0xFF000000u);
    EXPECT_EQ(c.Get16(), 0u);
    EXPECT_EQ(CFrameInterface::WHITE.Get32(), 0xFFFFFFFFu);
    EXPECT_EQ(CFrameInterface::WHITE.Get16(), 0xFFFFu);
    EXPECT_EQ(CFrameInterface::BLACK.Get32(), 0xFF000000u);
    EXPECT_EQ(CFrameInterface::NOTHING.Get32(), 0u);
}

TEST(Color, IndexIsComputedOnceAndForgottenOnChange)
{
    CColor c;
    c.SetFromIndex(17);
    EXPECT_TRUE(c.IsIndexValid());
    EXPECT_EQ(c.GetColor8(), 17u);
    // The same red, green and blue are written back, so the index is dropped because the colour
    // was set, not because it differs.
    c.SetFast(c.GetRed(), c.GetGreen(), c.GetBlue(), 255);
    EXPECT_FALSE(c.IsIndexValid());
    // Called for its side effect: asking for the index computes it and marks it valid again.
    c.GetColor8();
    EXPECT_TRUE(c.IsIndexValid());
}

TEST(Color, AccurateIndexOfAPaletteColourIsItsIndex)
{
    CPalette* game = CBlitType::GetGamePalette();
    for (unsigned i = 1; i < 256; i += 17)
    {
        CColor c;
        c.SetFromIndex(i);
        CColor accurate;
        accurate.SetAccurate(c.GetRed(), c.GetGreen(), c.GetBlue(), 255);
        // Entry i is its own nearest unless an earlier entry has the same
        // colour.
        EXPECT_EQ(accurate.CalculateColor8(), game->GetColorIndex(c.GetRed(), c.GetGreen(), c.GetBlue(), 1, 256));
        // The round trip is compared by colour, not by index, because a duplicate earlier in the
        // palette may legitimately be the entry found.
        unsigned r, g, b;
        game->GetRGB(accurate.GetColor8(), &r, &g, &b);
        EXPECT_EQ(r, c.GetRed());
        EXPECT_EQ(g, c.GetGreen());
        EXPECT_EQ(b, c.GetBlue());
    }
}

TEST(Palette, AllocateKeepsTheSameKindAndStartsAsIdentity)
{
    CPalette p;
    p.Allocate(PALETTE_REMAP_256);
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(p.GetTable()[i], i);
    p.GetTable()[5] = 99;
    p.Allocate(PALETTE_REMAP_256);
    // Asking for the kind already held keeps the table and its edits; the change of kind that
    // follows starts a new one.
    EXPECT_EQ(p.GetTable()[5], 99);
    p.Allocate(PALETTE_RGB_256);
    EXPECT_EQ(p.GetTableSize(), 768u);
    // A table of 768 bytes starts as the byte offset modulo 256, so byte 300 holds 44.
    EXPECT_EQ(p.GetTable()[300], 300 % 256);
    p.Allocate(PALETTE_NONE);
    EXPECT_EQ(p.GetTable(), nullptr);
    CPalette empty, other;
    other.Set(&empty);
    // Setting from a palette without a table leaves none here either, and a search without a table
    // answers 0.
    EXPECT_FALSE(other.HasTable());
    EXPECT_EQ(empty.GetColorIndex(1, 2, 3, 0, 256), 0);
}

TEST(Palette, NearestColourSearch)
{
    CPalette p;
    p.Allocate(PALETTE_RGB_256);
    for (unsigned i = 0; i < 256; ++i)
        p.SetColorIndex(i, 0, 0, 0);
    p.SetColorIndex(0, 10, 10, 10);
    p.SetColorIndex(255, 10, 10, 10);
    p.SetColorIndex(40, 12, 10, 10);
    p.SetColorIndex(50, 12, 10, 10); // same distance as 40: the lower wins
    // Searching 1..254 never gives 0 or 255.
    EXPECT_EQ(p.GetColorIndex(10, 10, 10, 1, 255), 40);
    // With entry 0 in range the exact match at 0 wins, and it beats the equal match at 255 because
    // it comes first.
    EXPECT_EQ(p.GetColorIndex(10, 10, 10, 0, 256), 0);
    // Starting at 41 skips entry 40. Entry 50 is nearer than 255 because its red is 12 instead of
    // 10: 3587320 against 3610000.
    EXPECT_EQ(p.GetColorIndex(200, 200, 200, 41, 256), 50);
    // The weights: green counts most (30 r, 59 g, 11 b).
    p.SetColorIndex(60, 100, 0, 0);
    p.SetColorIndex(61, 0, 100, 0);
    // From black, entry 60 is 30 * 10000 away and entry 61 is 59 * 10000, so the red one is
    // nearer.
    EXPECT_EQ(p.GetColorIndex(0, 0, 0, 60, 62), 60);
    EXPECT_EQ(PaletteColorDistance(10, 20, 30, 13, 16, 35), 30u * 9 + 59u * 16 + 11u * 25);
}

TEST(Palette, InverseTablesFollowTheNearestRule)
{
    CPalette source, inverse;
    source.Allocate(PALETTE_RGB_256);
    // The multipliers are odd, so each channel runs through all 256 values once and no two entries
    // share a colour.
    for (unsigned i = 0; i < 256; ++i)
        source.SetColorIndex(i, (i * 73) & 255, (i * 151) & 255, (i * 29) & 255);
    CPalette::InitializeInverseColorLookup_Dest_ICLU16_Source_RGB_256_Entries(&inverse, &source);
    EXPECT_EQ(inverse.GetKind(), PALETTE_INVERSE_16);
    EXPECT_EQ(inverse.GetLinkedPalette(), &source);
    for (unsigned v = 0; v < 65536; v += 997)
    {
        // The 5-6-5 fields are widened by shifting alone, so full red is 248 and not 255. The
        // expected entry depends on this same expansion.
        unsigned const r = (v >> 11) * 8, g = ((v >> 5) & 63) * 4, b = (v & 31) * 8;
        unsigned best = 0, bestDistance = ~0u;
        for (unsigned e = 0; e < 256; ++e)
        {
            unsigned er, eg, eb;
            source.GetRGB(e, &er, &eg, &eb);
            unsigned const d = PaletteColorDistance(r, g, b, er, eg, eb);
            // Strictly less keeps the lowest index on a tie, as the palette search does.
            if (d < bestDistance)
            {
                bestDistance = d;
                best = e;
            }
        }
        EXPECT_EQ(inverse.GetTable()[v], best) << v;
    }
    // Lazy 15-bit table: fills itself from the linked palette.
    CPalette lazy;
    lazy.Allocate(PALETTE_INVERSE_15_LAZY);
    // Cleared first, so that a correct value afterwards must have come from the lookup. The search
    // below covers 1 to 254 and so cannot yield 0.
    std::fill(lazy.GetTable(), lazy.GetTable() + 32768, 0);
    lazy.SetLinkedPalette(&source);
    unsigned r, g, b;
    source.GetRGB(77, &r, &g, &b);
    // The range passed is 0 to 0, yet the answer must equal a search of 1 to 254. Entry 77 is
    // (245, 107, 185), an exact match, so 77 is expected.
    unsigned const found = lazy.GetColorIndex(r, g, b, 0, 0);
    EXPECT_EQ(found, source.GetColorIndex(r, g, b, 1, 255));
    EXPECT_EQ(lazy.GetTable()[CBlitType::RGBTo15Bit(r, g, b)], found);
}

TEST(Palette, FadeTables)
{
    CPalette source;
    source.Allocate(PALETTE_RGB_256);
    // Entry i is grey i, so a fade table's value reads directly as the resulting grey.
    for (unsigned i = 0; i < 256; ++i)
        source.SetColorIndex(i, i, i, i);
    CPalette fade;
    fade.InitializeFadeLookup(&source, 128, 128, 128, 0, 256, 0, 256, nullptr);
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(fade.GetTable()[i], i);
    // 128 left every entry unchanged above, so 64 halves. Entries 5 and 220 lie outside the range
    // 10 to 200 and keep their own index.
    fade.InitializeFadeLookup(&source, 64, 64, 64, 10, 200, 0, 256, nullptr);
    EXPECT_EQ(fade.GetTable()[5], 5);
    EXPECT_EQ(fade.GetTable()[220], 220);
    // Half the lightness of grey 100 is grey 50, of grey 180 grey 90.
    EXPECT_EQ(fade.GetTable()[100], 50);
    EXPECT_EQ(fade.GetTable()[180], 90);
}

TEST(Palette, HueSaturationLightness)
{
    float h, s, l;
    CPalette::RGB_to_HSL(0.5f, 0.5f, 0.5f, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
    float r, g, b;
    // With no saturation the hue of 200 has no effect and each channel equals the lightness.
    CPalette::HSL_to_RGB(200.0f, 0.0f, 0.3f, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.3f);
    EXPECT_FLOAT_EQ(b, 0.3f);
    // Pure red there and back.
    CPalette::RGB_to_HSL(1.0f, 0.0f, 0.0f, &h, &s, &l);
    EXPECT_FLOAT_EQ(h, 0.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
    CPalette::HSL_to_RGB(h, s, l, &r, &g, &b);
    EXPECT_NEAR(r, 1.0f, 1e-6);
    EXPECT_NEAR(g, 0.0f, 1e-6);
    CPalette::RGB_to_HSL(0.2f, 0.4f, 0.8f, &h, &s, &l);
    // Blue is the largest channel, so the hue is 60 * (4 + (0.2 - 0.4) / 0.6) = 220 degrees.
    EXPECT_NEAR(h, 220.0f, 1e-3); // blue-dominant
}
