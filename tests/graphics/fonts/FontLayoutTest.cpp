// Measuring, printing, wrapping and scaling with a test font whose glyphs
// have exact, chosen widths, so every position is known in advance.
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Every glyph is a solid box of the code's width (6 unless chosen) and 10
// rows, so widths and positions are exact.
class CFixedFont : public CFont
{
public:
    using CFont::GetFrame;

    CFixedFont() { m_HeightWithoutDecenders = 10; }
    CFrame* GetFrame(unsigned int code) override
    {
        ++frameRequests;
        if (!GrowGlyphArray(code))
            return nullptr;
        if (!m_ppGlyphFrames[code])
        {
            CFrame* frame = new CFrame;
            frame->Initialize(WidthOf(code), 10, 32);
            frame->Fill(CColor(255, 255, 255, 255));
            m_ppGlyphFrames[code] = frame;
        }
        return m_ppGlyphFrames[code];
    }
    unsigned WidthOf(unsigned code) const
    {
        auto found = widths.find(code);
        return found == widths.end() ? 6 : found->second;
    }
    bool IsCached(unsigned code) const { return code < m_NumGlyphFrames && m_ppGlyphFrames[code]; }

    std::map<unsigned, unsigned> widths = {{' ', 4}, {'i', 4}, {'m', 9}, {'a', 5}, {'b', 7}};
    unsigned frameRequests = 0;
};

// Notes where each glyph lands: "x,y" of its top-left pixel.
class CGlyphPositions : public CFrame
{
public:
    using CFrame::Blit;
    CGlyphPositions() { Initialize(400, 200, 16); }
    bool Blit(CFrameInterface const*, CRect* sourceRect, CRect* destRect, CBlitType const*) override
    {
        positions.push_back(std::to_string(destRect->left) + "," + std::to_string(destRect->top) + "+" +
                            std::to_string(sourceRect->right - sourceRect->left));
        return true;
    }
    std::vector<std::string> positions;
};

using Strings = std::vector<std::string>;

CJString Unicode(char const* text)
{
    CJString s(text);
    s.ConvertToUnicode();
    return s;
}
} // namespace

// ---------------------------------------------------------------------------
// Measuring and printing

TEST(FontLayout, WidthsSumGlyphsAndSkipControlCodes)
{
    CFixedFont font;
    EXPECT_EQ(font.GetWidth("ab"), 12u);
    EXPECT_EQ(font.GetWidth("ab", 1), 5u);
    EXPECT_EQ(font.GetWidth("a\tb\n\r"), 12u) << "codes below 20 have no width";
    EXPECT_EQ(font.GetWidth(CJString("\x14")), 6u) << "code 20 is drawn";
    EXPECT_EQ(font.GetWidth(Unicode("mim")), 22u);
    EXPECT_EQ(font.GetWidth(""), 0u);
    EXPECT_EQ(font.GetWidthMultiLine("ab\nmmm\n"), 27u);
    EXPECT_EQ(font.GetWidthMultiLine(""), 0u);
    EXPECT_EQ(font.GetHeightMultiLine("a\nb\nc", 3), 3 * 10 + 2 * 3);
    EXPECT_EQ(font.GetFrame(0x10000u), nullptr) << "codes above 0xFFFF are refused";
    EXPECT_EQ(CFont::StrLenOfVisibleChars(CJString("a\tb\x1F\xE9")), 3u);
}

TEST(FontLayout, PrintJustifies)
{
    struct Case
    {
        char const* text;
        CJustification justification;
        Strings expected;
    } const cases[] = {
        {"ab", JUSTIFY_LEFT, {"100,20+5", "105,20+7"}},
        {"b", JUSTIFY_CENTER, {"97,20+7"}}, // width 7 starts at x - 3
        {"ab", JUSTIFY_RIGHT, {"88,20+5", "93,20+7"}},
        {"ab", static_cast<CJustification>(7), {"100,20+5", "105,20+7"}},
        {"a\tb\x14", JUSTIFY_LEFT, {"100,20+5", "105,20+7", "112,20+6"}},
        {"", JUSTIFY_LEFT, {}},
    };
    for (Case const& c : cases)
    {
        CFixedFont font;
        CGlyphPositions dest;
        font.Print(&dest, 100, 20, c.text, c.justification);
        EXPECT_EQ(dest.positions, c.expected) << c.text << " " << c.justification;
    }
}

TEST(FontLayout, ALongTextDrawsEveryGlyphInOrderInBothWidths)
{
    // Longer than the runs the glyphs are handed over in.
    std::string const text(150, 'c');
    Strings expected;
    for (int i = 0; i < 150; ++i)
        expected.push_back(std::to_string(100 + 6 * i) + ",20+6");
    for (CJString const& s : {CJString(text.c_str()), Unicode(text.c_str())})
    {
        CFixedFont font;
        CGlyphPositions dest;
        font.Print(&dest, 100, 20, s, JUSTIFY_LEFT);
        EXPECT_EQ(dest.positions, expected) << (s.IsUnicode() ? "16-bit" : "8-bit");
    }
}

TEST(FontLayout, PrintInFixedCells)
{
    struct Case
    {
        char const* text;
        unsigned cell;
        CJustification justification;
        Strings expected;
    } const cases[] = {
        {"ai", 'm', JUSTIFY_LEFT, {"102,0+5", "111,0+4"}},       // centred in 9-pixel cells
        {"m", 'i', JUSTIFY_LEFT, {"98,0+9"}},                    // wider than the cell: (4 - 9) / 2 = -2
        {"ab", 'm', JUSTIFY_CENTER, {"93,0+5", "101,0+7"}},      // two cells: x - 9
        {"a\xE9", 'i', JUSTIFY_RIGHT, {"92,0+5", "95,0+6"}},     // 0xE9 takes a cell
    };
    for (Case const& c : cases)
    {
        CFixedFont font;
        CGlyphPositions dest;
        font.Print(&dest, 100, 0, c.text, c.justification, c.cell);
        EXPECT_EQ(dest.positions, c.expected) << c.text;
    }
}

TEST(FontLayout, PrintMultiLineAdvancesByLineHeightAndSpacing)
{
    CFixedFont font;
    CGlyphPositions dest;
    int y = 0;
    EXPECT_EQ(font.PrintMultiLine(&dest, 10, 5, "a\n\nb", 2, JUSTIFY_LEFT, &y), 3);
    EXPECT_EQ(dest.positions, (Strings{"10,5+5", "10,29+7"}));
    EXPECT_EQ(y, 5 + 3 * 12);
    EXPECT_EQ(font.PrintMultiLine(&dest, 0, 0, "", 2, JUSTIFY_LEFT), 0);
}

TEST(FontLayout, ScalingStartsFromTheLoadedSize)
{
    CFixedFont font;
    font.SetPointSize(12.0f);
    font.SetScalingFactorForOutlines(1.5f);
    EXPECT_EQ(font.GetPointSize(), 18.0f);
    font.SetScalingFactorForOutlines(2.0f);
    EXPECT_EQ(font.GetPointSize(), 24.0f);
    font.SetScalingFactorForOutlines(1.0f);
    EXPECT_EQ(font.GetPointSize(), 12.0f);

    CFixedFont fixed;
    fixed.SetPointSize(12.0f);
    fixed.SetPreventScaling(true);
    fixed.GetFrame('a');
    fixed.SetScalingFactorForOutlines(1.5f);
    EXPECT_EQ(fixed.GetPointSize(), 12.0f);
    EXPECT_TRUE(fixed.IsCached('a')) << "no flush when the size stays";

    CFixedFont scaled;
    scaled.GetFrame('a');
    scaled.SetScalingFactorForOutlines(2.0f);
    EXPECT_FALSE(scaled.IsCached('a')) << "a new size drops the glyphs";
}

// ---------------------------------------------------------------------------
// Wrapping

TEST(FontWrapping, ALineStaysStrictlyBelowTheWidth)
{
    CFixedFont font;
    CJString wordMore("word more");
    unsigned const wordAndBlank = font.GetWidth("word "); // 28
    EXPECT_EQ(font.WrapToBuffer(&wordMore, wordAndBlank, nullptr, false), 0u);
    CJString line;
    EXPECT_EQ(font.WrapToBuffer(&wordMore, wordAndBlank, &line, true), 4u);
    EXPECT_EQ(line, CJString("word"));
    line.Empty();
    EXPECT_EQ(font.WrapToBuffer(&wordMore, wordAndBlank + 1, &line, false), 5u);
    EXPECT_EQ(line, CJString("word "));

    // Whatever the width, every line of a wrap measures less than it.
    CJString const text("the quick brown fox jumps over the lazy dog mmmmmmmmmmmmmmmmmm i a b");
    for (unsigned width = 10; width < 200; ++width)
    {
        uint32_t start = 0;
        while (start < text.GetLen())
        {
            CJString rest = text.Mid(start);
            CJString out;
            unsigned const n = font.WrapToBuffer(&rest, width, &out, true);
            if (n == 0)
                break;
            ASSERT_LT(font.GetWidth(out), width) << "width " << width << " line '" << out.GetCharPtr() << "'";
            start += n;
        }
    }
}

TEST(FontWrapping, SixteenBitTextBreaksInsideWords)
{
    CFixedFont font;
    CJString text = Unicode("word more");
    CJString line;
    EXPECT_EQ(font.WrapToBuffer(&text, font.GetWidth("word "), &line, false), 4u);
    EXPECT_EQ(line, Unicode("word"));
}

TEST(FontWrapping, ALineEndEndsTheLineAndANewLineThatDoesNotFitStopsIt)
{
    CFixedFont font;
    CJString text("ab\ncd");
    CJString line;
    EXPECT_EQ(font.WrapToBuffer(&text, 100, &line, true), 3u);
    EXPECT_EQ(line, CJString("ab\n"));
    // "ab\n" measures 12: with width 12 it does not fit, and the line end
    // keeps the character pass away.
    EXPECT_EQ(font.WrapToBuffer(&text, 12, nullptr, true), 0u);
}

TEST(FontWrapping, InsertNewLines)
{
    struct Case
    {
        char const* text;
        unsigned width;
        char const* expected;
    } const cases[] = {
        {"\n\nabc", 100, "\n\nabc"},
        {"aaa bbb", 25, "aaa\nbbb"},   // "aaa " is 22: the blank is dropped at the wrap
        {"aaa   bbb", 40, "aaa\nbbb"}, // every blank at the wrap point goes
        {"abc", 4, ""},                // narrower than the first character
        {"xxxxxx", 19, "xxx\nxxx"},    // inside a word when nothing else fits
    };
    for (Case const& c : cases)
    {
        CFixedFont font;
        EXPECT_STREQ(font.InsertNewLineCharsToWrapToBuffer(c.text, c.width).GetCharPtr(), c.expected) << c.text;
    }
}

TEST(FontWrapping, ParagraphsWithFirstLineAndOtherLineMargins)
{
    CFixedFont font;
    // Box 60: the first line has 60 - 30 = 30 pixels, the others 60 - 10 = 50.
    CGlyphPositions dest;
    int y = 100;
    int const lines = font.PrintWrappedWithMargins(&dest, 0, &y, CJString("aaaaaa bb"), 60, 2, JUSTIFY_LEFT, 20, 10,
                                                   JUSTIFY_LEFT, 5, 5);
    // "aaaaaa" (30) cannot go on the 30-pixel first line and that line never
    // breaks inside a word: it stays empty.
    EXPECT_EQ(lines, 2);
    ASSERT_EQ(dest.positions.size(), 9u);
    EXPECT_EQ(dest.positions[0], "5,112+5");
    EXPECT_EQ(y, 100 + 2 * 12);

    // With the wider line first, words are broken inside on every line.
    CGlyphPositions wide;
    int y2 = 0;
    EXPECT_EQ(font.PrintWrappedWithMargins(&wide, 0, &y2, CJString("mmmmmmmmmm"), 60, 0, JUSTIFY_LEFT, 5, 5,
                                           JUSTIFY_LEFT, 20, 10),
              3); // 50 pixels hold 5 m, 30 hold 3: 5 + 3 + 2
    EXPECT_EQ(wide.positions[0], "5,0+9");
    EXPECT_EQ(wide.positions[5], "20,10+9");

    unsigned widest = 0, last = 0;
    EXPECT_EQ(font.GetNumLinesWrappedWithMargins(CJString("ab ab ab"), 40, 0, JUSTIFY_CENTER, 0, 0, JUSTIFY_RIGHT, 2,
                                                 3, &widest, &last),
              2u);
    // First line "ab ab " (32) centred in 40: (32 + 40) / 2 = 36; then "ab"
    // right-justified: 2 + 35 = 37.
    EXPECT_EQ(widest, 37u);
    EXPECT_EQ(last, 37u);
}

// Widths and margins are unsigned: margins wider than the box leave a room
// that wraps around to nearly 2^32 pixels, so the text stands on one line,
// unwrapped.
TEST(FontWrapping, MarginsWiderThanTheBoxGiveOneUnwrappedLine)
{
    CFixedFont font;
    unsigned widest = 0, last = 0;
    EXPECT_EQ(font.GetNumLinesWrappedWithMargins(CJString("abc"), 20, 0, JUSTIFY_LEFT, 15, 10, JUSTIFY_LEFT, 40, 40,
                                                 &widest, &last),
              1u);
    EXPECT_EQ(widest, 15u + 18u);
    EXPECT_EQ(last, 15u + 18u);

    // Box 10, margins 8 and 8: "ab ab" (28 pixels) on one line.
    struct Case
    {
        CJustification justification;
        Strings expected;
    } const cases[] = {
        {JUSTIFY_LEFT, {"108,0+5", "113,0+7", "120,0+4", "124,0+5", "129,0+7"}},
        // Right-justified: the line ends at x + width - right margin.
        {JUSTIFY_RIGHT, {"74,0+5", "79,0+7", "86,0+4", "90,0+5", "95,0+7"}},
    };
    for (Case const& c : cases)
    {
        CGlyphPositions dest;
        EXPECT_EQ(font.PrintMultiLineWrappedWithMargins(&dest, 100, 0, "ab ab", 10, 0, c.justification, 8, 8,
                                                        c.justification, 8, 8),
                  1);
        EXPECT_EQ(dest.positions, c.expected) << c.justification;
    }
    // Centred, the line's x lies half the wrapped room away: nothing lands
    // on the target, and nothing overflows on the way.
    CGlyphPositions centred;
    EXPECT_EQ(font.PrintMultiLineWrappedWithMargins(&centred, 0, 0, "ab ab", 10, 0, JUSTIFY_CENTER, 8, 8,
                                                    JUSTIFY_CENTER, 8, 8),
              1);
    EXPECT_EQ(font.GetNumLinesWrappedWithMargins(CJString("ab ab"), 10, 0, JUSTIFY_CENTER, 8, 8, JUSTIFY_CENTER, 8, 8,
                                                 &widest, &last),
              1u);
    EXPECT_EQ(last, 8u + (28u + (10u - 16u)) / 2);

    // The margins' sum wraps too: 0xFFFFFFF0 + 0x20 leaves a first line of
    // 4 pixels, narrower than the (wrapped) following lines, so each
    // paragraph starts with an empty line and then stands whole.
    EXPECT_EQ(font.GetHeightMultiLineWrappedWithMargins("abc\ndef", 20, 0, JUSTIFY_LEFT, 0xFFFFFFF0u, 0x20u,
                                                        JUSTIFY_LEFT, 30, 30),
              4u * 10);
}

TEST(FontWrapping, MultiParagraphHeightAndTheLayoutCache)
{
    CFixedFont font;
    CJString const text("ab\n\nab ab");
    // Same width on every line: the empty paragraph adds nothing.
    unsigned const height =
        font.GetHeightMultiLineWrappedWithMargins(text, 100, 3, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0);
    EXPECT_EQ(height, 2u * 10 + 1u * 3);
    EXPECT_EQ(font.GetMultiLineCache().lineCount, 2u);
    EXPECT_EQ(font.GetMaxWidthMultiLineWrappedWithMargins(text, 100, 3, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0),
              font.GetWidth("ab ab"));

    unsigned const before = font.frameRequests;
    font.GetHeightMultiLineWrappedWithMargins(text, 100, 3, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0);
    EXPECT_EQ(font.frameRequests, before) << "same text object and values: answered from the cache";

    CJString const sameContent("ab\n\nab ab");
    font.GetHeightMultiLineWrappedWithMargins(sameContent, 100, 3, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0);
    EXPECT_GT(font.frameRequests, before) << "another text object is measured again";

    unsigned const again = font.frameRequests;
    font.GetHeightMultiLineWrappedWithMargins(sameContent, 100, 4, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0);
    EXPECT_GT(font.frameRequests, again) << "another spacing is measured again";

    // A first line narrower than the others turns the empty paragraph into
    // an empty line.
    EXPECT_EQ(font.GetHeightMultiLineWrappedWithMargins(text, 100, 0, JUSTIFY_LEFT, 10, 0, JUSTIFY_LEFT, 0, 0), 30u);

    font.FlushCachedData();
    EXPECT_EQ(font.GetMultiLineCache().key, nullptr) << "a flush empties the layout cache";
}

TEST(FontWrapping, PrintMultiLineWrappedStartsEveryParagraphWithTheFirstLineValues)
{
    CFixedFont font;
    CGlyphPositions dest;
    EXPECT_EQ(font.PrintMultiLineWrappedWithMargins(&dest, 0, 0, "ab ab\nab", 20, 0, JUSTIFY_LEFT, 1, 0, JUSTIFY_LEFT,
                                                    3, 0),
              3);
    // The first line keeps its trailing blank, which is drawn too.
    EXPECT_EQ(dest.positions, (Strings{"1,0+5", "6,0+7", "13,0+4", "3,10+5", "8,10+7", "1,20+5", "6,20+7"}));
}
