#include "Porterun/PRText.h"

#include "Porterun/PRUtil.h"
#include "core/text/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/files/FileUtilities.h"
#include "os/FileNames.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The face's file as FreeType reads it: each read is made when FreeType asks
// for the bytes (the tables and the glyphs drawn, never the whole file), and
// a read the system fails leaves its error here.
struct FontFile
{
    int fd = -1;
    int error = 0; // of the last read that failed; 0 once cleared
};

unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* file = static_cast<FontFile*>(stream->descriptor.pointer);
    if (count == 0) // a seek: nothing is read, only the place is checked
        return offset > stream->size ? 1 : 0;
    unsigned long done = 0;
    while (done < count)
    {
        ssize_t const got = os::AgainIfInterrupted(
            [&] { return pread(file->fd, buffer + done, count - done, off_t(offset + done)); });
        if (got < 0)
        {
            file->error = errno;
            break;
        }
        if (got == 0)
            break; // the end of the file: FreeType takes the short read as a damaged face
        done += static_cast<unsigned long>(got);
    }
    return done;
}

} // namespace

struct PRFont::Impl
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_StreamRec stream{};
    FontFile file;
    std::string path;
    bool toldReadFailed = false; // a glyph whose read failed was reported
    double widthScale = 1.0;     // horizontal scale of the glyphs
};

PRFont::~PRFont()
{
    if (m)
    {
        if (m->face)
            FT_Done_Face(m->face);
        if (m->library)
            FT_Done_FreeType(m->library);
        if (m->file.fd >= 0)
            close(m->file.fd);
    }
}

bool PRFont::LoadGlyph(unsigned glyph, int loadFlags)
{
    m->file.error = 0;
    if (FT_Load_Glyph(m->face, glyph, loadFlags) == 0)
        return true;
    // A glyph the face does not hold well is left out; one whose bytes the
    // system could not read is no glyph of the face, and the player is told
    // which file and why instead of being shown other text without a word.
    int const error = m->file.error;
    if (error != 0 && !m->toldReadFailed)
    {
        m->toldReadFailed = true;
        PRAlert(ui::AlertKind::Plain, "Game File Missing", m->path + ": " + std::strerror(error));
    }
    return false;
}

bool PRFont::ReadFailed() const
{
    return m->file.error != 0;
}

std::unique_ptr<PRFont> PRFont::Load(const std::string& path, int* error)
{
    if (error)
        *error = 0;
    // FreeType reads the face through our stream: only the tables and glyphs
    // drawn are ever read, where a copy of the whole file (most of a MiB for
    // the stand-in face) was read and kept before the first text could be
    // drawn. Nothing is mapped: a read that fails is an error to report,
    // never a signal.
    struct stat st;
    int const fd = os::OpenRegularFile(path.c_str(), O_RDONLY, &st);
    if (fd < 0)
    {
        if (error)
            *error = errno;
        return nullptr;
    }
    std::unique_ptr<PRFont> font(new PRFont);
    font->m = std::make_unique<Impl>();
    font->m->file.fd = fd;
    font->m->path = path;
    if (st.st_size <= 0 || st.st_size > (32 << 20))
        return nullptr;
    if (FT_Init_FreeType(&font->m->library) != 0)
        return nullptr;
    FT_StreamRec& stream = font->m->stream;
    stream.base = nullptr;
    stream.size = static_cast<unsigned long>(st.st_size);
    stream.pos = 0;
    stream.descriptor.pointer = &font->m->file;
    stream.read = ReadFontFile;
    stream.close = nullptr; // the descriptor is closed with the font
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    // FreeType opens a face whose optional tables it could not read without
    // them (a face with no character map draws every text as empty boxes):
    // any read that failed fails the load.
    if (FT_Open_Face(font->m->library, &args, 0, &font->m->face) != 0 || font->m->file.error != 0)
    {
        if (error)
            *error = font->m->file.error;
        return nullptr;
    }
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
        int error = 0;
        s_Font = Load(bundled, &error);
        // The system's copy stands in for a face the bundle does not hold;
        // one it holds that cannot be read is reported as its other files.
        if (!s_Font && error != 0 && !IsNothingByThatName(error))
            PRAlert(ui::AlertKind::Plain, "Game File Missing", bundled + ": " + std::strerror(error));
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
        if (!LoadGlyph(glyph, loadFlags))
        {
            if (ReadFailed())
                break; // the rest would stand where this glyph's advance is not known
            continue;
        }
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
                long advance = LoadGlyph(glyph, FT_LOAD_DEFAULT) ? m->face->glyph->advance.x : 0;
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
