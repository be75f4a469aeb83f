// Bitmap fonts: cutting glyphs from strips in fixed-width and marker mode,
// strips that cannot be cut, and a bitmap font found through the font list
// with its strip found through the frame list.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "graphics/fonts/CFontBitmap.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/images/CTGAFileIO.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace
{
// Holds the process-wide default bit depth for one test and puts the old value back on scope exit,
// even when an ASSERT returns early. It has to be a named local declared before the strip is cut,
// because the cut glyphs take this depth.
struct DepthScope
{
    unsigned m_Saved;
    explicit DepthScope(unsigned depth) : m_Saved(CFrame::GetDefaultGraphicBitDepth())
    {
        CFrame::SetDefaultGraphicBitDepth(depth);
    }
    ~DepthScope() { CFrame::SetDefaultGraphicBitDepth(m_Saved); }
};

// Sets a property by its text name through the class info. The ASSERT returns from this helper
// only, so after an unknown name the calling test carries on with the property unset.
void SetProperty(CObject* object, char const* name, char const* value)
{
    CProperty* property = object->GetClassInfo()->FindProperty(name);
    ASSERT_NE(property, nullptr) << name;
    object->SetPropertyFromAscii(property, value, nullptr);
}

std::unique_ptr<CFontBitmap> FontOf(unsigned first, unsigned last, bool fixedWidth)
{
    // The font comes back configured but without glyphs; the caller owns it and still has to call
    // BuildFromFrame.
    std::unique_ptr<CFontBitmap> font(new CFontBitmap());
    SetProperty(font.get(), "First ASCII", std::to_string(first).c_str());
    SetProperty(font.get(), "Last ASCII", std::to_string(last).c_str());
    SetProperty(font.get(), "Fixed Width", fixedWidth ? "1" : "0");
    return font;
}

CColor const kInk(255, 255, 255, 255);
CColor const kMarker(255, 0, 0, 255);

// Strip column c carries ink in rows 0 ... c % 7 (the glyph rows), so that
// every glyph column shows which strip column it came from.
void Ink(CFrame* strip, unsigned glyphRows)
{
    // Column 9, for instance, gets 9 % 7 = 2 and so ink in rows 0 to 2. The pattern repeats every
    // 7 columns, and glyphRows keeps ink out of the marker row.
    for (unsigned c = 0; c < strip->GetWidth(); ++c)
        for (unsigned r = 0; r <= c % 7 && r < glyphRows; ++r)
            strip->PSet(c, r, kInk);
}

// The strip column a glyph pixel column shows: the number of inked rows - 1.
int StripColumnOf(CFrameInterface const* glyph, unsigned px)
{
    int rows = 0;
    // Touching is asked in offset coordinates, so the glyph's own upper-left offset is added to
    // reach pixel (px, py). Each hit counts as 1.
    for (long py = 0; py < long(glyph->GetHeight()); ++py)
        rows += glyph->Touching(long(px) + glyph->GetUpperLeftOffsetX(), py + glyph->GetUpperLeftOffsetY());
    // The result is the strip column modulo 7, or -1 for a column without ink, so callers compare
    // against a remainder.
    return rows - 1;
}
} // namespace

TEST(FontBitmap, FixedWidthCellsCutFromTheWholeStrip)
{
    DepthScope depth(16);
    CFrame strip;
    // Codes 32 to 50 are 19 characters, and 190 / 19 gives cells exactly 10 pixels wide.
    strip.Initialize(190, 12, 32);
    Ink(&strip, 12);
    std::unique_ptr<CFontBitmap> font = FontOf(32, 50, true);
    ASSERT_TRUE(font->BuildFromFrame(&strip));
    EXPECT_EQ(font->GetHeightWithoutDecenders(), 12u);
    for (unsigned code = 32; code <= 50; ++code)
    {
        CFrame const* glyph = font->GetFrame(code);
        ASSERT_NE(glyph, nullptr) << code;
        EXPECT_EQ(glyph->GetWidth(), 10u) << code;
        EXPECT_EQ(glyph->GetHeight(), 12u) << code;
        EXPECT_EQ(glyph->GetUpperLeftOffsetX(), 0) << code;
        EXPECT_EQ(glyph->GetUpperLeftOffsetY(), 0) << code;
        // The strip has 32 bits per pixel, so 16 here shows that the glyph was converted to the
        // default depth.
        EXPECT_EQ(glyph->GetBitDepth(), 16u) << code;
        EXPECT_NE(glyph->GetFlags() & FRAME_RLE_MASK, 0u) << code;
        // Code 33 starts at strip column 10, so its pixel column 3 is column 13 and 13 % 7 = 6.
        // Neighbouring cells differ by 10 % 7 = 3, so a glyph cut from the cell next door fails
        // here.
        EXPECT_EQ(StripColumnOf(glyph, 3), static_cast<int>(((code - 32) * 10 + 3) % 7)) << code;
    }
    EXPECT_EQ(font->GetWidth("!\"#"), 30u);
}

TEST(FontBitmap, MarkersGiveCellsTopLineAndBaseline)
{
    DepthScope depth(16);
    // 13 x 16: column 0 marks the top line (row 2) and the baseline (row
    // 11); the marker row 15 marks columns 5 and 9.
    CFrame strip;
    strip.Initialize(13, 16, 32);
    Ink(&strip, 15);
    // Clears the ink that Ink put into column 0, leaving that column to the line markers alone.
    for (unsigned r = 0; r < 15; ++r)
        strip.PSet(0, r, CColor(0, 0, 0, 0));
    strip.PSet(0, 2, kMarker);
    strip.PSet(0, 11, kMarker);
    // With column 0 reserved, the cells are columns 1 to 4, 5 to 8 and 9 to 12: each is 4 wide,
    // and the last one ends at the strip's edge.
    strip.PSet(5, 15, kMarker);
    strip.PSet(9, 15, kMarker);
    std::unique_ptr<CFontBitmap> font = FontOf('A', 'C', false);
    ASSERT_TRUE(font->BuildFromFrame(&strip));
    EXPECT_EQ(font->GetHeightWithoutDecenders(), 11u);
    // Baseline row 11 minus top line row 2.
    EXPECT_EQ(font->GetHeightBetweenBottomAndTopLine(), 9);
    struct
    {
        unsigned code, width, firstColumn;
    } const cells[] = {{'A', 4, 1}, {'B', 4, 5}, {'C', 4, 9}};
    for (auto const& cell : cells)
    {
        CFrame const* glyph = font->GetFrame(cell.code);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->GetWidth(), cell.width) << char(cell.code);
        // The marker row is not part of a glyph, so 16 strip rows leave 15.
        EXPECT_EQ(glyph->GetHeight(), 15u) << char(cell.code);
        // The offset lifts the glyph by the top line's row, which puts row 2 of the strip at the
        // print position.
        EXPECT_EQ(glyph->GetUpperLeftOffsetY(), -2) << char(cell.code);
        // Each later glyph starts with the previous marker column.
        EXPECT_EQ(StripColumnOf(glyph, 0), static_cast<int>(cell.firstColumn % 7)) << char(cell.code);
    }
}

TEST(FontBitmap, MarkerStripWithoutTopMarkerSearchesTheBaselineFromTheMiddle)
{
    DepthScope depth(16);
    CFrame strip;
    strip.Initialize(9, 16, 32);
    strip.PSet(0, 12, kMarker); // below the middle row 7: the baseline
    strip.PSet(0, 3, kMarker);  // within the upper half: the top line
    std::unique_ptr<CFontBitmap> withTop = FontOf('A', 'B', false);
    ASSERT_TRUE(withTop->BuildFromFrame(&strip));
    EXPECT_EQ(withTop->GetFrame('A')->GetUpperLeftOffsetY(), -3);
    EXPECT_EQ(withTop->GetHeightWithoutDecenders(), 12u);

    // The same strip is reused with one marker fewer each time, and a fresh font per step keeps
    // earlier glyphs out of the result.
    strip.PSet(0, 3, CColor(0, 0, 0, 0));
    std::unique_ptr<CFontBitmap> withoutTop = FontOf('A', 'B', false);
    ASSERT_TRUE(withoutTop->BuildFromFrame(&strip));
    EXPECT_EQ(withoutTop->GetFrame('A')->GetUpperLeftOffsetY(), 0);
    EXPECT_EQ(withoutTop->GetHeightWithoutDecenders(), 12u);

    // No marker at all: the baseline search runs to the marker row.
    strip.PSet(0, 12, CColor(0, 0, 0, 0));
    std::unique_ptr<CFontBitmap> none = FontOf('A', 'B', false);
    ASSERT_TRUE(none->BuildFromFrame(&strip));
    EXPECT_EQ(none->GetHeightWithoutDecenders(), 15u);
}

TEST(FontBitmap, FewerMarkersThanCharacters)
{
    DepthScope depth(16);
    CFrame strip;
    strip.Initialize(13, 16, 32);
    Ink(&strip, 15);
    strip.PSet(5, 15, kMarker); // one cell boundary for four characters
    std::unique_ptr<CFontBitmap> font = FontOf('A', 'D', false);
    ASSERT_TRUE(font->BuildFromFrame(&strip));
    // The marker at column 5 ends 'A' after columns 1 to 4; 'B' then takes columns 5 to 12.
    EXPECT_EQ(font->GetFrame('A')->GetWidth(), 4u);
    EXPECT_EQ(font->GetFrame('B')->GetWidth(), 8u); // the rest of the strip
    for (unsigned code : {'C', 'D'})
    {
        CFrame const* glyph = font->GetFrame(code);
        ASSERT_NE(glyph, nullptr);
        // Characters left without a cell get a blank glyph rather than none. Its width is the
        // strip width over the four characters, rounded down: 13 / 4 = 3.
        EXPECT_EQ(glyph->GetWidth(), 13u / 4) << char(code);
        EXPECT_EQ(glyph->GetHeight(), 15u) << char(code);
        EXPECT_FALSE(glyph->HasBitsSet()) << char(code);
    }
}

TEST(FontBitmap, ChangingThePointSizeKeepsTheCutGlyphs)
{
    DepthScope depth(16);
    CFrame strip;
    strip.Initialize(190, 12, 32);
    Ink(&strip, 12);
    std::unique_ptr<CFontBitmap> font = FontOf(32, 50, true);
    ASSERT_TRUE(font->BuildFromFrame(&strip));
    CFrame const* before = font->GetFrame(40u);
    font->SetPointSize(20.0f);
    font->SetScalingFactorForOutlines(1.5f);
    // Comparing pointers shows that the glyph was neither dropped nor cut again.
    EXPECT_EQ(font->GetFrame(40u), before);
}

TEST(FontBitmap, StripsThatCannotBeCutAreRefused)
{
    DepthScope depth(16);
    // Never initialized, so it has no pixels at all.
    CFrame empty;
    CFrame oneRow;
    // The single row would be the marker row, which leaves zero rows for glyphs.
    oneRow.Initialize(40, 1, 32);
    CFrame narrow;
    narrow.Initialize(18, 12, 32); // 19 cells of width 0
    struct
    {
        char const* what;
        CFrameInterface const* strip;
        unsigned first, last;
        bool fixed;
    } const cases[] = {
        {"no strip", nullptr, 32, 50, true},
        {"no pixels", &empty, 32, 50, false},
        {"no glyph row above the marker row", &oneRow, 65, 66, false},
        {"cells of no width", &narrow, 32, 50, true},
        {"last code below the first", &narrow, 50, 32, false},
    };
    for (auto const& c : cases)
    {
        std::unique_ptr<CFontBitmap> font = FontOf(c.first, c.last, c.fixed);
        EXPECT_FALSE(font->BuildFromFrame(c.strip)) << c.what;
        // A refusal leaves the glyph array at 255 entries, whatever code range was asked for.
        EXPECT_EQ(font->GetNumGlyphFrames(), 255u) << c.what;
    }
}

TEST(FontList, FindsFontFilesAndBitmapFontsFindTheirStrips)
{
    // The lists are process-wide, so the whole run is a child process.
    TempDir data;
    // Only the name matters: the face list is built from the files with this extension.
    data.WriteFile("Resources/!default.ttf", "never opened");
    // The first line names the class to create and the braces hold its properties. The upper-case
    // extension must be matched as well.
    data.WriteFile("Resources/Fonts/Big.FONT.TXT", "CFontBitmap\r\n{\r\n\tFirst ASCII=32\r\n"
                                                   "\tLast ASCII=50\r\n\tFixed Width=1\r\n}\r\n");
    data.WriteFile("Resources/Small.FONT.TXT", "CFont\r\n{\r\n\tPoint Size=10\r\n}\r\n");
    // A plain .txt file must not show up among the listed fonts.
    data.WriteFile("Resources/Notes.txt", "not a font");
    {
        // The strip: opaque corners, so that cropping keeps its size.
        CFrame strip;
        strip.Initialize(190, 12, 32);
        strip.PSet(0, 0, kInk);
        strip.PSet(189, 11, kInk);
        // The strip shares folder and base name with Big.FONT.TXT, which is how the font finds it
        // in the frame list.
        ASSERT_TRUE(CTGAFileIO::InternalSave(&strip, data.Path("Resources/Fonts/Big.tga").c_str(),
                                             FILEMODE_NAME_UNCHANGED));
    }
    ChildResult r = RunInChild(
        [&]
        {
            // The data directory must be set before the lists are built, since they look up
            // "Resources" beneath it.
            snprintf(pDataDir, sizeof pDataDir, "%s/", data.Path().c_str());
            CFrame::SetDefaultGraphicBitDepth(16);
            CTrueTypeFontFileList& faces = CFreeTypeFontFace::GetTrueTypeFontList();
            // Drops faces listed earlier, so that only the file from the temporary directory
            // remains.
            faces.DeleteAll();
            CFileEnumInputs inputs;
            inputs.SetFileLookInAndExtension("Resources/", "ttf");
            faces.BuildList(&inputs, 0);
            // The strip is looked up in this list, so it must be filled before the bitmap font
            // needs its glyphs.
            DefaultFrameList.BuildObjectList("Frames", "Resources", 0);
            FontList.BuildObjectList("Fonts", "Resources", 0);
            printf("items");
            for (unsigned i = 0; i < FontList.GetNumItems(); ++i)
                printf(" %s", FontList.GetString(i));
            printf("\n");
            CFont* big = FontList.GetObject("Fonts/Big");
            CFont* small = FontList.GetObject("Small");
            // The bare file name "Big" has to lead to the very object listed as "Fonts/Big", not
            // to a second copy.
            printf("big %s, small %s, by file name %s\n", big->GetClassInfo()->GetName(),
                   small->GetClassInfo()->GetName(), FontList.GetObject("Big") == big ? "same" : "other");
            CFrame const* glyph = big->GetFrame(33u);
            // A missing glyph prints as 0x0, so the parent sees a text mismatch instead of a
            // crashed child.
            printf("glyph %ux%u\n", glyph ? glyph->GetWidth() : 0, glyph ? glyph->GetHeight() : 0);
        });
    // Checked first, because the exit code and output mean little if the child did not end
    // normally.
    ASSERT_TRUE(r.exited) << r.Describe() << r.out << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "items Fonts/Big Small\n"
                     "big CFontBitmap, small CFont, by file name same\n"
                     "glyph 10x12\n");
}
