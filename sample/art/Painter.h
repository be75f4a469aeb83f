// The small painter the sample pictures are made with at build time (the
// launcher's start screen, the catalogue's pictures): straight RGB colour in
// floats, anti-aliased shapes blended over what is there, and text set with
// FreeType. Each art program derives its own picture from Painter and adds
// the shapes only it needs and its file writer.
//
// Every picture a program paints must come out the same on every build, so
// the shapes are plain loops over pixel centres with no clock or random
// source; a change here changes the shipped pictures of every program.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sample_art
{
// A colour, each channel 0..255.
struct Rgb
{
    float r, g, b;
};

inline Rgb Hex(uint32_t c)
{
    return Rgb{float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF)};
}

inline Rgb Mix(Rgb a, Rgb b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline float Smooth(float e0, float e1, float x)
{
    float const t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Coverage of a rounded rectangle at a pixel centre (1 inside, 0 outside).
inline float RoundRectCover(float x0, float y0, float x1, float y1, float radius, float px, float py)
{
    float const dx = std::max({x0 + radius - px, 0.0f, px - (x1 - radius)});
    float const dy = std::max({y0 + radius - py, 0.0f, py - (y1 - radius)});
    float const inside = std::min(std::min(px - x0, x1 - px), std::min(py - y0, y1 - py));
    float const d = (dx > 0 || dy > 0) ? std::hypot(dx, dy) - radius : -inside;
    return 1.0f - Smooth(-0.7f, 0.7f, d);
}

class Painter
{
public:
    Painter(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h), Rgb{0, 0, 0}) {}

    Rgb& At(int x, int y) { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
    Rgb const& At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }

    // Mixes a colour into one pixel; outside the picture nothing happens.
    void Blend(int x, int y, Rgb c, float a)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0)
            return;
        At(x, y) = Mix(At(x, y), c, a);
    }

    // Rows y0..y1-1 from top to bottom, replacing what was there.
    void Gradient(int y0, int y1, Rgb top, Rgb bottom)
    {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = 0; x < width; ++x)
                At(x, y) = Mix(top, bottom, float(y - y0) / float(std::max(1, y1 - y0 - 1)));
    }

    // A soft disc: full alpha inside r, fading over feather pixels.
    void Disc(float cx, float cy, float r, Rgb c, float a, float feather = 1.0f)
    {
        for (int y = int(cy - r - feather - 1); y <= int(cy + r + feather + 1); ++y)
            for (int x = int(cx - r - feather - 1); x <= int(cx + r + feather + 1); ++x)
            {
                float const d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                Blend(x, y, c, a * (1.0f - Smooth(r - feather * 0.5f, r + feather * 0.5f, d)));
            }
    }

    // Anti-aliased polygon, 4 x 4 samples a pixel, even-odd rule.
    void Polygon(std::vector<std::pair<float, float>> const& pts, Rgb c, float a)
    {
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (auto const& p : pts)
        {
            minX = std::min(minX, p.first), maxX = std::max(maxX, p.first);
            minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
        }
        for (int y = std::max(0, int(minY)); y <= std::min(height - 1, int(maxY)); ++y)
            for (int x = std::max(0, int(minX)); x <= std::min(width - 1, int(maxX)); ++x)
            {
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                    {
                        float const fx = x + (sx + 0.5f) / 4, fy = y + (sy + 0.5f) / 4;
                        bool in = false;
                        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
                        {
                            auto const& p = pts[i];
                            auto const& q = pts[j];
                            if ((p.second > fy) != (q.second > fy) &&
                                fx < (q.first - p.first) * (fy - p.second) / (q.second - p.second) + p.first)
                                in = !in;
                        }
                        inside += in;
                    }
                Blend(x, y, c, a * float(inside) / 16.0f);
            }
    }

    // Rounded rectangle with a vertical gradient.
    void RoundRect(float x0, float y0, float x1, float y1, float radius, Rgb top, Rgb bottom, float a)
    {
        for (int y = int(y0) - 1; y <= int(y1) + 1; ++y)
            for (int x = int(x0) - 1; x <= int(x1) + 1; ++x)
            {
                float const py = y + 0.5f;
                Blend(x, y, Mix(top, bottom, (py - y0) / std::max(1.0f, y1 - y0)),
                      a * RoundRectCover(x0, y0, x1, y1, radius, x + 0.5f, py));
            }
    }

    int width, height;
    std::vector<Rgb> rgb;
};

// One FreeType face; text is drawn with its glyphs' coverage as alpha.
class Font
{
public:
    bool Load(FT_Library lib, char const* path) { return FT_New_Face(lib, path, 0, &face) == 0; }

    int Width(std::string const& text, int size)
    {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        long w = 0;
        for (unsigned char ch : text)
            if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) == 0)
                w += face->glyph->advance.x;
        return int(w >> 6);
    }

    void Draw(Painter& pic, int x, int baseline, std::string const& text, int size, Rgb colour, float a,
              float tracking = 0)
    {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        float pen = float(x);
        for (unsigned char ch : text)
        {
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0)
                continue;
            FT_GlyphSlot const g = face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned c = 0; c < g->bitmap.width; ++c)
                    pic.Blend(int(pen) + g->bitmap_left + int(c), baseline - g->bitmap_top + int(r), colour,
                              a * float(g->bitmap.buffer[long(r) * g->bitmap.pitch + long(c)]) / 255.0f);
            pen += float(g->advance.x >> 6) + tracking;
        }
    }

    void Centered(Painter& pic, int cx, int baseline, std::string const& text, int size, Rgb colour, float a,
                  float tracking = 0)
    {
        int const w = Width(text, size) + int(tracking * float(text.size()));
        Draw(pic, cx - w / 2, baseline, text, size, colour, a, tracking);
    }

    FT_Face face = nullptr;
};
} // namespace sample_art
