// Blit types: the lookup tables, opacity and its derived values, the saved
// state, the one-entry dispatch cache and the list of named blit types.
#include <gtest/gtest.h>

#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitType.h"

namespace
{
// These two are never called. The dispatch tests need them as distinct addresses, to tell which
// registration a lookup returned.
void Dummy(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*, CBlitType const*) {}
void Other(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*, CBlitType const*) {}
} // namespace

TEST(BlitTables, RoundingTables)
{
    CBlitType::EnsureTablesBuilt();
    EXPECT_EQ(CBlitType::RoundingTable8To5Bit[255], 31u);
    EXPECT_EQ(CBlitType::RoundingTable8To5Bit[128], 16u);
    // The step from level 0 to 1 lies between 4 and 5: 4 * 31 / 255 is 0.49 and rounds down, 5 *
    // 31 / 255 is 0.61 and rounds up.
    EXPECT_EQ(CBlitType::RoundingTable8To5Bit[4], 0u);
    EXPECT_EQ(CBlitType::RoundingTable8To5Bit[5], 1u);
    // The shifted tables hold the level already moved to its place in the pixel, so the channels
    // can be combined without further shifts.
    EXPECT_EQ(CBlitType::RoundingTable8To6BitShift5[255], 63u << 5);
    EXPECT_EQ(CBlitType::RoundingTable8To5BitShift11[255], 31u << 11);
    EXPECT_EQ(CBlitType::RoundingTable8To5BitShift10[128], 16u << 10);
    // Every entry is the nearest level (outside tool: round(i * 31 / 255)).
    for (unsigned i = 0; i < 256; ++i)
    {
        // Adding 255 before dividing by 510 is rounding to nearest in whole numbers. For 5 it is
        // (310 + 255) / 510 = 1, for 4 it is 503 / 510 = 0.
        EXPECT_EQ(CBlitType::RoundingTable8To5Bit[i], (i * 31 * 2 + 255) / 510) << i;
        EXPECT_EQ(CBlitType::RoundingTable8To6BitShift5[i] >> 5, (i * 63 * 2 + 255) / 510) << i;
    }
}

TEST(BlitTables, MultiplyAndOpacityTables)
{
    CBlitType::EnsureTablesBuilt();
    EXPECT_EQ(CBlitType::pAlphaMullTable[255 * 256 + 255], 255u);
    EXPECT_EQ(CBlitType::pAlphaMullTable[128 * 256 + 255], 128u);
    // The table is indexed by one factor * 256 + the other and holds the product divided by 255,
    // cut off: 127 * 128 / 255 is 63.75 and gives 63. The second table, below, keeps the full
    // product.
    EXPECT_EQ(CBlitType::pAlphaMullTable[127 * 256 + 128], 63u);
    EXPECT_EQ(CBlitType::pMulTable[200 * 256 + 100], 20000u);
    struct
    {
        // The six levels count downwards: 0 is opaque and 5 nearly or fully transparent. The rows
        // list the first and last input of each level, so a boundary that moves by one fails.
        unsigned level, expected;
    } const rows[] = {{0, 5}, {42, 5}, {43, 4}, {85, 4}, {86, 3}, {127, 3}, {128, 2}, {170, 2}, {171, 1}, {213, 1}, {214, 0}, {255, 0}};
    for (auto const& row : rows)
        EXPECT_EQ(CBlitType::pOpacityLookup256LevelTo6Level[row.level], row.expected) << row.level;
}

TEST(BlitTables, ColourConversions)
{
    EXPECT_EQ(CBlitType::RGBTo16Bit(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(CBlitType::RGBTo15Bit(255, 255, 255), 0x7FFFu);
    EXPECT_EQ(CBlitType::RGBTo16Bit(0, 0, 0), 0u);
    // The tables hold (red 128 gives level 16, not the 15 of the integer
    // formula).
    EXPECT_EQ(CBlitType::RGBTo16Bit(128, 0, 0), 16u << 11);
    EXPECT_EQ(CBlitType::RGBTo15Bit(0, 128, 0), 16u << 5);
    EXPECT_EQ(CBlitType::RGBTo16Bit(255, 0, 0), 0xF800u);
    EXPECT_EQ(CBlitType::RGBTo16Bit(0, 255, 0), 0x07E0u);
    EXPECT_EQ(CBlitType::RGBTo15Bit(0, 0, 255), 0x001Fu);
    EXPECT_EQ(GetRed_16_0To255(0xF800), 255u);
    EXPECT_EQ(GetGreen_16_0To255(0x07E0), 255u);
    EXPECT_EQ(GetBlue_16_0To255(1), 8u);
    // Index 32 is one past the highest 5-bit level, and 64 one past the highest 6-bit level. Both
    // must be readable and stay at 255.
    EXPECT_EQ(pTable5BitTo8Bit[32], 255u);
    EXPECT_EQ(pTable6BitTo8Bit[64], 255u);
}

TEST(BlitTables, InversePalettesIndexByTheSameRounding)
{
    // A fresh inverse table holds at each place its offset modulo 256, so
    // the index a colour looks up shows the low byte of the 555 or 565
    // value the palette computed: each channel at its nearest level
    // (round(v * 31 / 255), round(v * 63 / 255)), as the blit tables give.
    CPalette inverse15, inverse16;
    inverse15.Allocate(PALETTE_INVERSE_15);
    inverse16.Allocate(PALETTE_INVERSE_16);
    // Rounds v * top / 255 to the nearest whole level, independently of the tables under test.
    auto level = [](unsigned v, unsigned top) { return (v * top * 2 + 255) / 510; };
    // The steps of 3, 5 and 7 sample the colour cube instead of visiting all 16 million colours.
    for (unsigned r = 0; r < 256; r += 3)
        for (unsigned g = 1; g < 256; g += 5)
            for (unsigned b = 2; b < 256; b += 7)
            {
                unsigned const v555 = level(r, 31) << 10 | level(g, 31) << 5 | level(b, 31);
                unsigned const v565 = level(r, 31) << 11 | level(g, 63) << 5 | level(b, 31);
                // The low byte contains blue and the lowest three bits of green. The full values,
                // red included, are compared in the last two checks, against the blit tables.
                ASSERT_EQ(v555 & 255, inverse15.GetColorIndex(r, g, b, 0, 256)) << r << "," << g << "," << b;
                ASSERT_EQ(v565 & 255, inverse16.GetColorIndex(r, g, b, 0, 256)) << r << "," << g << "," << b;
                ASSERT_EQ(v565, CBlitType::RGBTo16Bit(r, g, b));
                ASSERT_EQ(v555, CBlitType::RGBTo15Bit(r, g, b));
            }
}

TEST(BlitOpacity, DerivedValues)
{
    struct
    {
        // The 255 scale truncates: 0.5 gives 127.5 and so 127, 0.9 gives 229.5 and so 229. The
        // six-step level then follows from that number, for example 204 gives 1.
        float opacity;
        unsigned level255, level6;
    } const rows[] = {{0.5f, 127, 3}, {0.8f, 204, 1}, {0.0f, 0, 5}, {1.0f, 255, 0}, {0.4f, 102, 3}, {0.9f, 229, 0}};
    // One object goes through the rows in turn, so values left over from the previous opacity
    // would be noticed.
    CBlitType type;
    for (auto const& row : rows)
    {
        type.SetOpacity(row.opacity);
        EXPECT_EQ(type.GetOpacity255(), row.level255) << row.opacity;
        EXPECT_EQ(type.GetOpacity6Level(), row.level6) << row.opacity;
        EXPECT_EQ(type.GetOpacity(), row.opacity);
    }
}

TEST(BlitOpacity, StateWrittenAndReadBack)
{
    CBlitType type;
    type.SetOpacity(0.8f);
    CMemFileBuf buffer;
    type.WriteState(&buffer);
    // Four bytes are the opacity float alone. The two derived values are not saved, so reading has
    // to compute them again, which the checks after ReadState confirm.
    EXPECT_EQ(buffer.GetLength(), 4u);
    // A different opacity is set before reading, so that the restored 0.8 can only come from the
    // buffer.
    type.SetOpacity(0.4f);
    buffer.SeekAbsolute(0);
    type.ReadState(&buffer);
    EXPECT_EQ(type.GetOpacity(), 0.8f);
    EXPECT_EQ(type.GetOpacity255(), 204u);
    EXPECT_EQ(type.GetOpacity6Level(), 1u);
    // Nothing left to read: the state stays.
    type.ReadState(&buffer);
    EXPECT_EQ(type.GetOpacity(), 0.8f);
}

TEST(BlitOpacity, ScopeRestoresTheSharedBlitType)
{
    // The checks below assume a starting opacity of 1, so the test stops here if something else
    // has left the shared object changed.
    ASSERT_EQ(BlitNormal.GetOpacity(), 1.0f);
    {
        CBlitOpacityScope scope(&BlitNormal, 0.5f);
        EXPECT_EQ(BlitNormal.GetOpacity255(), 127u);
        {
            CBlitOpacityScope inner(&BlitNormal, 0.25f);
            EXPECT_EQ(BlitNormal.GetOpacity(), 0.25f);
        }
        // Each scope puts back the value it found, not a fixed 1. Leaving the inner scope
        // therefore returns to the outer one's 0.5.
        EXPECT_EQ(BlitNormal.GetOpacity(), 0.5f);
    }
    EXPECT_EQ(BlitNormal.GetOpacity(), 1.0f);
    EXPECT_EQ(BlitNormal.GetOpacity255(), 255u);
    EXPECT_EQ(BlitNormal.GetOpacity6Level(), 0u);
}

TEST(BlitDispatch, RegistrationReplacesAnExistingKey)
{
    CBlitType type;
    type.RegisterBlitFunction(16, 0, 16, 0, Dummy);
    type.RegisterBlitFunction(8, 0, 16, 0, Dummy);
    type.RegisterBlitFunction(16, 0, 16, 0, Other);
    // The third call used the key of the first, so it replaced that entry rather than adding one
    // behind it, where a search would still find Dummy.
    EXPECT_EQ(type.GetNumRegistrations(), 2u);
    EXPECT_EQ(type.FindBlitFunction(16, 0, 16, 0), &Other);
    // The four numbers form the key together. Changing just the second from 0 to 2 matches
    // nothing.
    EXPECT_EQ(type.FindBlitFunction(16, 2, 16, 0), nullptr);
}

TEST(BlitDispatch, OneEntryCacheSearchesOnlyWhenThePairChanges)
{
    CBlitType type;
    type.RegisterBlitFunction(16, 0, 16, 0, Dummy);
    type.RegisterBlitFunction(24, 0, 16, 0, Other);
    CFrame a16, b16, c24, d32;
    a16.Initialize(2, 2, 16);
    b16.Initialize(2, 2, 16);
    c24.Initialize(2, 2, 24);
    d32.Initialize(2, 2, 32);
    EXPECT_EQ(type.GetBlitFunction(&a16, &b16), &Dummy);
    // The frames have swapped places, but their formats are the same. The cache compares formats
    // and not frame objects, so this needs no search.
    EXPECT_EQ(type.GetBlitFunction(&b16, &a16), &Dummy);
    EXPECT_EQ(type.GetSearchCount(), 1u);
    EXPECT_EQ(type.GetBlitFunction(&c24, &a16), &Other);
    EXPECT_EQ(type.GetSearchCount(), 2u);
    // This pair was found before, but the 24-bit pair has since taken the only cache entry, so it
    // is searched again.
    EXPECT_EQ(type.GetBlitFunction(&a16, &b16), &Dummy);
    EXPECT_EQ(type.GetSearchCount(), 3u);
    // An unregistered pair is cached too: the second ask does not search.
    EXPECT_EQ(type.GetBlitFunction(&d32, &a16), nullptr);
    EXPECT_EQ(type.GetBlitFunction(&d32, &b16), nullptr);
    EXPECT_EQ(type.GetSearchCount(), 4u);
    // The cache key packs the source flags into the upper 16 bits and the destination flags into
    // the lower: 32 bits is 0x100 and 16 bits is 0x40, giving 0x01000040.
    EXPECT_EQ(type.GetSourceDestFrameFlags1616(&d32, &a16), (0x100u << 16) + 0x40u);
}

TEST(BlitTypeList, NormalFirstAndIndicesChecked)
{
    CBlitTypeList* list = CBlitTypeList::Instance();
    // An empty list would make the next lookups meaningless, so this stops the test.
    ASSERT_GE(list->GetNumItems(), 1u);
    EXPECT_EQ(list->GetData(0), &BlitNormal);
    // The name is found regardless of upper and lower case, and the result is its index.
    EXPECT_EQ(list->Find("nORMAL"), 0u);
    EXPECT_EQ(list->GetData(1000), nullptr);
    // This is -1 as an unsigned number; it must be rejected like any index past the end.
    EXPECT_EQ(list->GetBlitType(0xFFFFFFFFu), nullptr);
}
