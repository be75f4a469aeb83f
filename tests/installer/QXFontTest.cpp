// The window's built-in font: decoding names, measuring, cutting and
// wrapping the questions' messages, drawing within the buffer.
#include "installer/QXFont.h"
#include "support/UnicodeCases.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(QXFont, DecodesUtf8AndReplacesEachMalformedByte)
{
    for (unicode_cases::SUtf8Case const& c : unicode_cases::Utf8Cases())
    {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> expected;
        // The table marks malformed bytes with special codes. Each one must come out as its own
        // U+FFFD, so a run of bad bytes is not merged into one.
        for (uint32_t code : c.codes)
            expected.push_back(unicode_cases::IsBadByte(code) ? 0xFFFD : code);
        EXPECT_EQ(QXFont::Decode(c.bytes), expected);
    }
}

TEST(QXFont, EncodesUtf8AsPythonDoes)
{
    for (unicode_cases::SEncodeCase const& c : unicode_cases::EncodeCases())
    {
        std::string out;
        QXFont::AppendUtf8(out, c.code);
        EXPECT_EQ(out, c.utf8) << std::hex << c.code;
    }
    for (uint32_t code : unicode_cases::UnencodableCodes())
    {
        std::string out;
        QXFont::AppendUtf8(out, code);
        // These three bytes are U+FFFD in UTF-8: a code that cannot be encoded is replaced,
        // neither dropped nor written as invalid bytes.
        EXPECT_EQ(out, "\xef\xbf\xbd") << std::hex << code;
    }
}

TEST(QXFont, MeasureAndFit)
{
    EXPECT_EQ(QXFont::Measure(""), 0);
    EXPECT_GT(QXFont::Measure("W"), QXFont::Measure("i"));
    // A character the font lacks is measured as '?'.
    EXPECT_EQ(QXFont::Measure("\u4e2d"), QXFont::Measure("?"));

    const std::string name = "A rather long level set name that does not fit.twhl";
    for (int width : {40, 120, 300})
    {
        std::string fitted = QXFont::Fit(name, width);
        EXPECT_LE(QXFont::Measure(fitted), width) << width;
        // The ellipsis takes three bytes in UTF-8, hence the 3 here and below. A result shorter
        // than that would make the subtraction wrap and substr throw.
        EXPECT_EQ(fitted.substr(fitted.size() - 3), "\u2026");
        // What stands before the ellipsis must be an unchanged beginning of the name, so text is
        // cut only from the end.
        EXPECT_EQ(name.compare(0, fitted.size() - 3, fitted, 0, fitted.size() - 3), 0);
    }
    EXPECT_EQ(QXFont::Fit("short", 300), "short");
}

TEST(QXFont, WrapKeepsEveryLineWithinTheWidth)
{
    const std::string message = "An error occurred while trying to install the level set \u201c"
                                "AVeryLongNameWithoutAnyBlanksThatIsWiderThanTheWholeLine.twhl\u201d.  "
                                "Do you want to continue trying to install the other levels?";
    for (int width : {60, 200, 440})
    {
        SCOPED_TRACE(width);
        std::vector<std::string> lines = QXFont::Wrap(message, width);
        ASSERT_GT(lines.size(), 1u);
        std::string joined;
        for (const std::string& line : lines)
        {
            EXPECT_LE(QXFont::Measure(line), width) << line;
            joined += line;
        }
        // Only blanks at the breaks are dropped.
        std::string compact;
        for (char c : message)
        {
            if (c != ' ')
            {
                compact.push_back(c);
            }
        }
        // Blanks are taken out of both texts before comparing, since Wrap may drop them at breaks.
        // Any other lost, added or reordered character still shows, including a hyphen put in
        // where a long word is split.
        joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
        EXPECT_EQ(joined, compact);
    }
    // Blanks inside a line are kept as they are, even doubled ones; an empty message gives no
    // lines at all, not one empty line.
    EXPECT_EQ(QXFont::Wrap("two  blanks", 1000), (std::vector<std::string>{"two  blanks"}));
    EXPECT_TRUE(QXFont::Wrap("", 100).empty());
}

TEST(QXFont, DrawsOnlyInsideTheBuffer)
{
    // A guard row around a small buffer shows any write outside it.
    const int width = 40;
    const int height = 20;
    // One guard row lies above and one below: 40 x 22 = 880 pixels, with the drawable part from
    // index 40 up to 840. The guard value differs from both the white fill and the black text, so
    // a stray pixel shows.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * (height + 2), 0x12345678u);
    uint32_t* inner = pixels.data() + width;
    std::fill(inner, inner + width * height, 0xFFFFFFFFu);
    // The positions start the text left of the buffer, inside it and near its right edge, combined
    // with heights above, within and below its 20 rows, so clipping is tried on every side.
    for (int x : {-30, 0, 25})
    {
        for (int y : {-5, 10, 30})
        {
            QXFont::Draw(inner, width, height, x, y, "Wg\u00e9\u2026?", 0x000000);
        }
    }
    for (int x = 0; x < width; ++x)
    {
        EXPECT_EQ(pixels[static_cast<size_t>(x)], 0x12345678u);
        // The lower guard row starts at 40 * 21 = 840, just past the last drawable pixel.
        EXPECT_EQ(pixels[static_cast<size_t>(width * (height + 1) + x)], 0x12345678u);
    }
    // Without this check, a Draw that did nothing would pass the guard checks.
    EXPECT_NE(std::count(inner, inner + width * height, 0xFFFFFFFFu), width * height); // something was drawn
}
