#include "Porterun/PRText.h"

#include "Porterun/PRUtil.h"
#include "core/text/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

struct PRFont::Impl
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    double widthScale = 1.0;   // horizontal scale of the glyphs
};

PRFont::~PRFont()
{
    if (m)
    {
        if (m->face)
            FT_Done_Face(m->face);
        if (m->library)
            FT_Done_FreeType(m->library);
    }
}

std::unique_ptr<PRFont> PRFont::Load(const std::string& path)
{
    // FreeType reads the face through its own stream, which maps the file:
    // only the tables and glyphs drawn are ever read, where a copy of the
    // whole file (most of a MiB for the stand-in face) was read and kept
    // before the first text could be drawn.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > (32 << 20))
        return nullptr;
    std::unique_ptr<PRFont> font(new PRFont);
    font->m = std::make_unique<Impl>();
    if (FT_Init_FreeType(&font->m->library) != 0)
        return nullptr;
    if (FT_New_Face(font->m->library, path.c_str(), 0, &font->m->face) != 0)
        return nullptr;
    FT_Select_Charmap(font->m->face, FT_ENCODING_UNICODE);
    font->SetSize(12);
    return font;
}

PRFont* PRFont::Helvetica()
{
    static std::unique_ptr<PRFont> s_Font;
    static bool s_Tried = false;
    if (!s_Tried)
    {
        s_Tried = true;
        std::string bundled = PRGetResourcesPath() + "DejaVuSans.ttf";
        s_Font = Load(bundled);
        if (!s_Font)
            s_Font = Load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    }
    return s_Font.get();
}

void PRFont::SetSize(double pixels)
{
    if (!(pixels > 0.5) || pixels > 400)
        pixels = 12;
    FT_Set_Char_Size(m->face, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72);
}

void PRFont::SetWidthScale(double scale)
{
    if (!(scale >= 0.25) || scale > 4.0)
        scale = 1.0;
    m->widthScale = scale;
    FT_Matrix matrix{FT_Fixed(std::lround(scale * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(m->face, &matrix, nullptr);
}

int PRFont::LineHeight()
{
    return int((m->face->size->metrics.height + 63) >> 6);
}

int PRFont::Ascent()
{
    return int((m->face->size->metrics.ascender + 63) >> 6);
}

// Walks the glyphs of a UTF-8 text: the pen moves by each glyph's advance and
// the kerning between neighbours (both at the current width scale); onGlyph
// sees each loaded glyph with the pen's position before it, in 26.6 pixels.
// Returns the pen's final position.
template <class OnGlyph>
long PRFont::WalkGlyphs(const std::string& utf8, int loadFlags, OnGlyph onGlyph)
{
    long pen = 0;
    FT_UInt previous = 0;
    bool kerning = FT_HAS_KERNING(m->face);
    for (uint32_t cp : DecodeUtf8(utf8))
    {
        FT_UInt glyph = FT_Get_Char_Index(m->face, cp);
        if (kerning && previous && glyph)
        {
            FT_Vector delta;
            if (FT_Get_Kerning(m->face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0)
                pen += long(std::lround(double(delta.x) * m->widthScale));
        }
        previous = glyph;
        if (FT_Load_Glyph(m->face, glyph, loadFlags) != 0)
            continue;
        onGlyph(pen, m->face->glyph);
        pen += m->face->glyph->advance.x; // already scaled by the face's transform
    }
    return pen;
}

int PRFont::MeasureWidth(const std::string& utf8)
{
    long width = WalkGlyphs(utf8, FT_LOAD_DEFAULT, [](long, FT_GlyphSlot) {});
    return int((width + 63) >> 6);
}

void PRFont::Draw(PRCanvas& canvas, int x, int baseline, const std::string& utf8, uint32_t colour)
{
    const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    WalkGlyphs(utf8, FT_LOAD_RENDER,
               [&](long pen, FT_GlyphSlot slot)
               {
                   const FT_Bitmap& bm = slot->bitmap;
                   if (bm.pixel_mode != FT_PIXEL_MODE_GRAY)
                       return;
                   // 64-bit positions: x and the baseline may be anywhere in
                   // the int range (they come from the configuration).
                   int64_t left = int64_t(x) + (pen >> 6) + slot->bitmap_left;
                   int64_t top = int64_t(baseline) - slot->bitmap_top;
                   for (unsigned row = 0; row < bm.rows; ++row)
                   {
                       int64_t yy = top + int64_t(row);
                       if (yy < 0 || yy >= canvas.height)
                           continue;
                       const uint8_t* src = bm.buffer + long(row) * bm.pitch;
                       for (unsigned col = 0; col < bm.width; ++col)
                       {
                           int64_t xx = left + int64_t(col);
                           uint32_t a = src[col];
                           if (xx < 0 || xx >= canvas.width || a == 0)
                               continue;
                           uint32_t& d = canvas.Pixels()[size_t(yy) * size_t(canvas.width) + size_t(xx)];
                           uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                           dr = (cr * a + dr * (255 - a) + 127) / 255;
                           dg = (cg * a + dg * (255 - a) + 127) / 255;
                           db = (cb * a + db * (255 - a) + 127) / 255;
                           d = (dr << 16) | (dg << 8) | db;
                       }
                   }
               });
}

std::vector<std::string> PRFont::Wrap(const std::string& utf8, int width)
{
    // Each paragraph is measured once, glyph by glyph: the width of any run of
    // it is then a difference of running pen positions, so that a long text
    // or a long word without blanks wraps in linear time.
    std::vector<std::string> lines;
    std::unordered_map<FT_UInt, long> advances; // per glyph, at this size and scale
    const bool kerning = FT_HAS_KERNING(m->face);
    std::vector<size_t> offset; // byte offset of each code point, then the paragraph's size
    std::vector<long> pen;      // pen position before each code point, then at the end (26.6)
    std::vector<long> kern;     // kerning between each code point and the one before it
    std::vector<bool> blank;    // the code point is ' '
    size_t start = 0;
    while (start <= utf8.size())
    {
        size_t end = utf8.find('\n', start);
        std::string paragraph =
            utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();

        offset.clear();
        pen.clear();
        kern.clear();
        blank.clear();
        long position = 0;
        FT_UInt previous = 0;
        for (size_t i = 0; i < paragraph.size();)
        {
            uint32_t cp = 0;
            size_t length = DecodeUtf8At(paragraph, i, cp);
            FT_UInt glyph = FT_Get_Char_Index(m->face, cp);
            long k = 0;
            if (kerning && previous && glyph)
            {
                FT_Vector delta;
                if (FT_Get_Kerning(m->face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0)
                    k = long(std::lround(double(delta.x) * m->widthScale));
            }
            previous = glyph;
            auto known = advances.find(glyph);
            if (known == advances.end())
            {
                long advance =
                    FT_Load_Glyph(m->face, glyph, FT_LOAD_DEFAULT) == 0 ? m->face->glyph->advance.x : 0;
                known = advances.emplace(glyph, advance).first;
            }
            offset.push_back(i);
            pen.push_back(position);
            kern.push_back(k);
            blank.push_back(cp == ' ');
            position += k + known->second;
            i += length;
        }
        const size_t count = offset.size();
        offset.push_back(paragraph.size());
        pen.push_back(position);
        // Pixel width of the code points [a, b) drawn on their own (no
        // kerning before the first), as MeasureWidth gives it.
        auto widthOf = [&](size_t a, size_t b) -> long
        { return b <= a ? 0 : (pen[b] - pen[a] - kern[a] + 63) >> 6; };
        auto text = [&](size_t a, size_t b) { return paragraph.substr(offset[a], offset[b] - offset[a]); };

        // Greedy fill by words; the line is the run [lineStart, lineEnd).
        size_t lineStart = 0, lineEnd = 0;
        bool any = false;
        for (size_t i = 0; i < count;)
        {
            size_t j = i;
            while (j < count && !blank[j])
                ++j;
            if (lineStart == lineEnd)
                lineStart = i, lineEnd = j;
            else if (widthOf(lineStart, j) <= width)
                lineEnd = j; // the line, its blank and the word
            else
            {
                lines.push_back(text(lineStart, lineEnd));
                any = true;
                lineStart = i, lineEnd = j;
            }
            // A word wider than the line is broken between characters: the
            // longest start that fits, at least one character.
            while (lineEnd - lineStart > 1 && widthOf(lineStart, lineEnd) > width)
            {
                size_t cut = lineStart + 1;
                while (cut + 1 < lineEnd && widthOf(lineStart, cut + 1) <= width)
                    ++cut;
                lines.push_back(text(lineStart, cut));
                any = true;
                lineStart = cut;
            }
            if (j == count)
                break;
            i = j + 1;
        }
        if (lineStart != lineEnd || !any)
            lines.push_back(text(lineStart, lineEnd));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

int PRFont::DrawWrapped(PRCanvas& canvas, int x, int y, int width, const std::string& utf8, uint32_t colour,
                        int clipBottom)
{
    // In 64 bits: the box may be placed anywhere in the int range.
    int64_t lineHeight = LineHeight(), ascent = Ascent();
    int64_t yy = y;
    if (yy + lineHeight > clipBottom)
        return 0; // not even one line fits: the text is not laid out
    for (const std::string& line : Wrap(utf8, width))
    {
        if (yy + lineHeight > clipBottom || yy + ascent > INT32_MAX)
            break;
        Draw(canvas, x, int(yy + ascent), line, colour);
        yy += lineHeight;
    }
    return int(std::min<int64_t>(yy - y, INT32_MAX));
}
