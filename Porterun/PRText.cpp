#include "Porterun/PRText.h"

#include "Porterun/PRUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <unistd.h>

struct PRFont::Impl
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<uint8_t> data; // the face file, kept while the face lives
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
    std::unique_ptr<PRFont> font(new PRFont);
    font->m = std::make_unique<Impl>();
    if (!PRReadWholeFile(path, font->m->data, 32u << 20) || font->m->data.empty())
        return nullptr;
    if (FT_Init_FreeType(&font->m->library) != 0)
        return nullptr;
    if (FT_New_Memory_Face(font->m->library, font->m->data.data(), FT_Long(font->m->data.size()), 0,
                           &font->m->face) != 0)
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

std::vector<uint32_t> PRDecodeUTF8(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();)
    {
        uint8_t c = uint8_t(text[i]);
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0xF8)
            extra = 0;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k)
        {
            if (i + size_t(k) >= text.size() || (uint8_t(text[i + size_t(k)]) & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (uint8_t(text[i + size_t(k)]) & 0x3F);
        }
        if (extra > 0 && !ok)
        {
            out.push_back(c); // not UTF-8: the byte as Latin-1
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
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
    for (uint32_t cp : PRDecodeUTF8(utf8))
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
                   int left = x + int(pen >> 6) + slot->bitmap_left;
                   int top = baseline - slot->bitmap_top;
                   for (unsigned row = 0; row < bm.rows; ++row)
                   {
                       int yy = top + int(row);
                       if (yy < 0 || yy >= canvas.height)
                           continue;
                       const uint8_t* src = bm.buffer + long(row) * bm.pitch;
                       for (unsigned col = 0; col < bm.width; ++col)
                       {
                           int xx = left + int(col);
                           uint32_t a = src[col];
                           if (xx < 0 || xx >= canvas.width || a == 0)
                               continue;
                           uint32_t& d = canvas.pixels[size_t(yy) * size_t(canvas.width) + size_t(xx)];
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
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= utf8.size())
    {
        size_t end = utf8.find('\n', start);
        std::string paragraph =
            utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        // Greedy fill by words.
        std::string line;
        size_t i = 0;
        bool any = false;
        while (i < paragraph.size())
        {
            size_t j = paragraph.find(' ', i);
            std::string word = paragraph.substr(i, j == std::string::npos ? std::string::npos : j - i);
            std::string candidate = line.empty() ? word : line + " " + word;
            if (line.empty() || MeasureWidth(candidate) <= width)
                line = candidate;
            else
            {
                lines.push_back(line);
                any = true;
                line = word;
            }
            // A word wider than the line is broken between characters.
            while (MeasureWidth(line) > width && line.size() > 1)
            {
                size_t cut = line.size() - 1;
                while (cut > 1 && MeasureWidth(line.substr(0, cut)) > width)
                    --cut;
                while (cut > 1 && (uint8_t(line[cut]) & 0xC0) == 0x80)
                    --cut; // never inside a UTF-8 sequence
                lines.push_back(line.substr(0, cut));
                any = true;
                line = line.substr(cut);
            }
            if (j == std::string::npos)
                break;
            i = j + 1;
        }
        if (!line.empty() || !any)
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

int PRFont::DrawWrapped(PRCanvas& canvas, int x, int y, int width, const std::string& utf8, uint32_t colour,
                        int clipBottom)
{
    int lineHeight = LineHeight(), ascent = Ascent();
    int yy = y;
    for (const std::string& line : Wrap(utf8, width))
    {
        if (yy + lineHeight > clipBottom)
            break;
        Draw(canvas, x, yy + ascent, line, colour);
        yy += lineHeight;
    }
    return yy - y;
}
