/*
 * Turns UTF-8 text into pixels with a built-in glyph table, and measures, shortens and wraps text
 * by the same glyph widths. Decode splits the text into code points, Find maps each one to a
 * glyph, and the other methods add up the advances or blend the bitmaps. Nothing is kept between
 * calls; the shared data are the constant tables, whose glyphs must be sorted by code for the
 * search in Find.
 */
#include "installer/QXFont.h"

#include "installer/QXFontData.h"

#include <algorithm>

namespace
{
// Both sizes come from sizeof, so the tables must be visible here as arrays, not pointers.
const size_t kGlyphCount = sizeof kQXGlyphs / sizeof kQXGlyphs[0];
const size_t kCoverageSize = sizeof kQXGlyphCoverage;

// The length of the well-formed sequence at p (n > 0 bytes there) with its
// code point in code, or 0 when the bytes there are not one.
size_t DecodeSequence(const unsigned char* p, size_t n, uint32_t& code)
{
    const unsigned char lead = p[0];
    size_t length;
    uint32_t lowest;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1Fu;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0Fu;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07u;
    }
    else
    {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a text that is cut
    // short.
    if (length > n)
    {
        return 0;
    }
    for (size_t k = 1; k < length; ++k)
    {
        if ((p[k] & 0xC0) != 0x80)
        {
            return 0;
        }
        code = (code << 6) | (p[k] & 0x3Fu);
    }
    // The lowest value for the length rejects overlong forms: C0 AF would give 0x2F, which is
    // below 0x80 and belongs in one byte.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    {
        return 0;
    }
    return length;
}
} // namespace

int QXFont::Ascent()
{
    return kQXFontAscent;
}

int QXFont::LineHeight()
{
    return kQXFontLineHeight;
}

std::vector<uint32_t> QXFont::Decode(const std::string& utf8)
{
    std::vector<uint32_t> codes;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    // Each round moves on by at least one byte, so bad input cannot stall the loop. A text ending
    // in E2 82 gives two U+FFFD, one for each byte.
    for (size_t i = 0; i < utf8.size();)
    {
        uint32_t code = 0;
        size_t length = DecodeSequence(p + i, utf8.size() - i, code);
        if (length == 0)
        {
            // One byte at a time: the bytes behind a bad one may begin a
            // good character.
            code = 0xFFFD;
            length = 1;
        }
        codes.push_back(code);
        i += length;
    }
    return codes;
}

// The reverse of DecodeSequence: U+2026 takes the three-byte branch and gives E2 80 A6.
void QXFont::AppendUtf8(std::string& out, uint32_t code)
{
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    {
        code = 0xFFFD;
    }
    if (code < 0x80)
    {
        out.push_back(static_cast<char>(code));
    }
    else if (code < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    else if (code < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A binary search for the first glyph not below the code. A miss falls back to '?', and a missing
// '?' gives null instead of calling itself for ever, so callers must test the result. Codes above
// 0xFFFF cannot match the 16-bit table field and end at '?' too.
const QXGlyph* QXFont::Find(uint32_t code)
{
    const QXGlyph* end = kQXGlyphs + kGlyphCount;
    const QXGlyph* found =
        std::lower_bound(kQXGlyphs, end, code, [](const QXGlyph& g, uint32_t c) { return g.code < c; });
    if (found != end && found->code == code)
    {
        return found;
    }
    return code == '?' ? nullptr : Find('?');
}

int QXFont::Measure(const std::string& utf8)
{
    int width = 0;
    for (uint32_t code : Decode(utf8))
    {
        const QXGlyph* glyph = Find(code);
        width += glyph != nullptr ? glyph->advance : 0;
    }
    return width;
}

std::string QXFont::Fit(const std::string& utf8, int maxWidth)
{
    if (Measure(utf8) <= maxWidth)
    {
        return utf8;
    }
    const std::string ellipsis = "\u2026";
    // With maxWidth 100 and an ellipsis 14 pixels wide, 86 remain for the text. When the ellipsis
    // alone is too wide, room is negative, the first character already breaks the loop, and the
    // ellipsis is returned alone.
    int room = maxWidth - Measure(ellipsis);
    std::string out;
    int width = 0;
    for (uint32_t code : Decode(utf8))
    {
        const QXGlyph* glyph = Find(code);
        int advance = glyph != nullptr ? glyph->advance : 0;
        if (width + advance > room)
        {
            break;
        }
        width += advance;
        AppendUtf8(out, code);
    }
    return out + ellipsis;
}

std::vector<std::string> QXFont::Wrap(const std::string& utf8, int maxWidth)
{
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    // The test includes the end itself, so that a blank at the very end still yields its empty
    // last word; size + 1 is the value that ends the loop.
    while (start <= utf8.size())
    {
        size_t blank = utf8.find(' ', start);
        std::string word = utf8.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        start = blank == std::string::npos ? utf8.size() + 1 : blank + 1;
        if (line.empty() && word.empty() && !lines.empty())
        {
            continue; // blanks at the start of a wrapped line
        }
        // An empty word between two blanks adds just its blank, so double blanks inside a line are
        // kept.
        std::string joined = line.empty() ? word : line + " " + word;
        if (Measure(joined) <= maxWidth)
        {
            line = joined;
            continue;
        }
        if (!line.empty())
        {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than a line is cut wherever it has to be.
        std::string piece;
        for (uint32_t code : Decode(word))
        {
            std::string longer = piece;
            AppendUtf8(longer, code);
            // The test for an empty piece gives each line at least one character, even one wider
            // than maxWidth, and keeps empty lines out.
            if (!piece.empty() && Measure(longer) > maxWidth)
            {
                lines.push_back(piece);
                piece.clear();
                AppendUtf8(piece, code);
            }
            else
            {
                piece = longer;
            }
        }
        // The rest of the word stays open for the next words. With characters 10 pixels wide and
        // maxWidth 30, "abcdefg" pushes "abc" and "def" and leaves "g" as the current line.
        line = piece;
    }
    if (!line.empty())
    {
        lines.push_back(line);
    }
    return lines;
}

void QXFont::Draw(uint32_t* pixels, int width, int height, int x, int y, const std::string& utf8,
                  uint32_t colour)
{
    const uint32_t red = (colour >> 16) & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = colour & 0xFF;
    int pen = x;
    for (uint32_t code : Decode(utf8))
    {
        const QXGlyph* glyph = Find(code);
        if (glyph == nullptr)
        {
            continue;
        }
        // Two pixels share a byte, rounded up: a 5 by 3 glyph has 15 pixels in 8 bytes. A bitmap
        // that would run past the table is not drawn, but the pen still moves on.
        size_t bytes = (static_cast<size_t>(glyph->width) * glyph->height + 1) / 2;
        if (glyph->offset + bytes <= kCoverageSize)
        {
            for (int row = 0; row < glyph->height; ++row)
            {
                int py = y - glyph->top + row;
                for (int col = 0; col < glyph->width; ++col)
                {
                    int px = pen + glyph->left + col;
                    // Tested before the buffer index is formed, since a negative coordinate would
                    // become huge in the casts to size_t.
                    if (px < 0 || py < 0 || px >= width || py >= height)
                    {
                        continue;
                    }
                    // Rows follow each other without padding, so a row may begin in the middle of
                    // a byte: at width 5, the second row starts at index 5, the low half of byte
                    // 2.
                    size_t index = static_cast<size_t>(row) * glyph->width + static_cast<size_t>(col);
                    uint8_t packed = kQXGlyphCoverage[glyph->offset + index / 2];
                    // The high half holds the even pixel. Multiplying by 17 spreads 0 to 15 evenly
                    // over 0 to 255, as 15 * 17 = 255.
                    uint32_t alpha = (index % 2 == 0 ? packed >> 4 : packed & 0x0F) * 17u;
                    if (alpha == 0)
                    {
                        continue;
                    }
                    uint32_t& p = pixels[static_cast<size_t>(py) * static_cast<size_t>(width) +
                                         static_cast<size_t>(px)];
                    // A weighted mean of old and new: alpha 136 over 0 with a red of 255 gives
                    // 136. The stored pixel is then made fully opaque, whatever its alpha was
                    // before.
                    uint32_t r = (((p >> 16) & 0xFF) * (255 - alpha) + red * alpha) / 255;
                    uint32_t g = (((p >> 8) & 0xFF) * (255 - alpha) + green * alpha) / 255;
                    uint32_t b = ((p & 0xFF) * (255 - alpha) + blue * alpha) / 255;
                    p = 0xFF000000u | (r << 16) | (g << 8) | b;
                }
            }
        }
        pen += glyph->advance;
    }
}
