// QXFont: the installer window's built-in font (DejaVu Sans, 14 pixels), so
// that the window needs nothing beyond SDL to show names and kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QXGlyph
{
    uint16_t code; // Unicode code point
    int8_t left;   // from the pen position to the bitmap's left edge
    int8_t top;    // from the base line up to the bitmap's top row
    uint8_t width; // bitmap size in pixels
    uint8_t height;
    uint8_t advance; // pen movement after the glyph
    uint32_t offset; // first byte of the bitmap in the coverage table
};

class QXFont
{
public:
    static int Ascent();
    static int LineHeight();
    // Code points of UTF-8 text. A byte that does not begin a well-formed
    // sequence (cut short, overlong, a surrogate, above U+10FFFF) counts as
    // U+FFFD on its own.
    static std::vector<uint32_t> Decode(const std::string& utf8);
    // Appends the code point as UTF-8; surrogates and code points above
    // U+10FFFF become U+FFFD.
    static void AppendUtf8(std::string& out, uint32_t code);
    // Width in pixels of the text.
    static int Measure(const std::string& utf8);
    // The text, cut at the end with "…" when it is wider than maxWidth.
    static std::string Fit(const std::string& utf8, int maxWidth);
    // The text broken into lines no wider than maxWidth, at blanks where it
    // can be, inside a word where one word is wider than a line.
    static std::vector<std::string> Wrap(const std::string& utf8, int maxWidth);
    // Draws the text with its base line at y into 32-bit 0xAARRGGBB pixels,
    // blending the colour (0xRRGGBB) by the glyphs' coverage; clipped to the
    // buffer. Characters the font lacks are drawn as '?'.
    static void Draw(uint32_t* pixels, int width, int height, int x, int y, const std::string& utf8,
                     uint32_t colour);

private:
    static const QXGlyph* Find(uint32_t code);
};
