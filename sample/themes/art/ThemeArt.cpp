// theme_art: paints the pictures of the sample skin themes as TGA sources
// with their settings files, for qvimage to build.
//
//   theme_art <out folder>
//
// writes <out>/<name>.tga and <out>/<name>.txt for every picture:
//   textures      tileable, power-of-two, plain 16-bit frames (they are
//                 tiled by the borders and painted into the corner alphas)
//   corner alphas shapes run-length encoded with 8-bit alpha and copy runs
//                 only, so painting a texture into them reaches every pixel
//   highlights    the nine-part frames, edges and decals of the borders
//
// A picture anchored at a window's right or bottom edge extends left of or
// above its anchor. The builder offers only a centred hot spot and a crop of
// transparent margins, so each shape is drawn into a canvas twice the size
// it reaches from its anchor, at its place relative to the canvas centre:
// centring puts the anchor at the centre and the crop keeps the offset.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/files/CFile.h"
#include "graphics/frames/CColor.h"
#include "sample/art/TgaFile.h"

namespace
{
struct Rgba
{
    float r, g, b, a;
};

Rgba Mix(Rgba const& x, Rgba const& y, float t)
{
    return Rgba{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

class Canvas
{
public:
    Canvas(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), Rgba{0, 0, 0, 0}) {}

    Rgba& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    Rgba const& At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    // Straight-alpha "over".
    void Over(int x, int y, Rgba const& c)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || c.a <= 0)
            return;
        Rgba& d = At(x, y);
        float const a = c.a + d.a * (1 - c.a);
        if (a <= 0)
            return;
        d.r = (c.r * c.a + d.r * d.a * (1 - c.a)) / a;
        d.g = (c.g * c.a + d.g * d.a * (1 - c.a)) / a;
        d.b = (c.b * c.a + d.b * d.a * (1 - c.a)) / a;
        d.a = a;
    }

    bool WriteTga(std::string const& path) const
    {
        auto byte = [](float v) { return uint8_t(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
        return sample_art::WriteTga(path, width, height,
                                    [&](int x, int y)
                                    {
                                        Rgba const& p = At(x, y);
                                        return CColor(byte(p.r), byte(p.g), byte(p.b), byte(p.a));
                                    });
    }

    int width, height;
    std::vector<Rgba> pixels;
};

// ---------------------------------------------------------------------------
// Tileable noise: value noise on a lattice that repeats with the texture.

float Hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFF) / 65535.0f;
}

float Smooth(float t)
{
    return t * t * (3 - 2 * t);
}

// Value noise with a period of `cells` lattice cells over `size` pixels.
float TileNoise(float x, float y, int size, int cells, int seed)
{
    float const fx = x * float(cells) / float(size), fy = y * float(cells) / float(size);
    int const x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    float const tx = Smooth(fx - float(x0)), ty = Smooth(fy - float(y0));
    auto v = [&](int i, int j)
    { return Hash(((i % cells) + cells) % cells, ((j % cells) + cells) % cells, seed); };
    float const a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
    float const b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
    return a + (b - a) * ty;
}

float Fractal(float x, float y, int size, int seed)
{
    return 0.5f * TileNoise(x, y, size, 4, seed) + 0.3f * TileNoise(x, y, size, 8, seed + 1) +
           0.2f * TileNoise(x, y, size, 32, seed + 2);
}

Rgba Rgb(int r, int g, int b, float a = 1.0f)
{
    return Rgba{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a};
}

// A slate surface with a faint weave: the window and menu background.
Canvas SlateTexture(int size, Rgba dark, Rgba light, int seed)
{
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float const n = Fractal(float(x), float(y), size, seed);
            float const weave =
                0.5f + 0.5f * std::sin(float(x + y) * 2.0f * float(M_PI) * 8.0f / float(size));
            Rgba p = Mix(dark, light, std::clamp(n * 0.8f + weave * 0.08f, 0.0f, 1.0f));
            p.a = 1;
            c.At(x, y) = p;
        }
    return c;
}

// A brushed face lit from above; one period is 32 rows, about one button.
Canvas ButtonTexture(Rgba top, Rgba bottom, int seed)
{
    int const size = 32;
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float const t = float(y) / float(size - 1);
            float const brushed = TileNoise(float(x), float(y) * 0.1f, size, 16, seed) * 0.06f - 0.03f;
            Rgba p = Mix(top, bottom, Smooth(t));
            p.r += brushed;
            p.g += brushed;
            p.b += brushed;
            p.a = 1;
            c.At(x, y) = p;
        }
    return c;
}

// A vertical bar gradient for the classic title bar.
Canvas TitleTile(Rgba top, Rgba bottom)
{
    int const size = 32;
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Rgba p = Mix(top, bottom, float(y) / float(size - 1));
            p.a = 1;
            c.At(x, y) = p;
        }
    return c;
}

// ---------------------------------------------------------------------------
// Shapes with offsets

// A picture and where its top-left pixel lies relative to its anchor.
struct Shape
{
    Canvas canvas;
    int offsetX, offsetY;
};

// Coverage of a rounded corner of radius r whose centre is at (cx, cy),
// sampled 4x4 per pixel: 1 inside the quarter disc side.
float Coverage(int x, int y, float cx, float cy, float r)
{
    int inside = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            float const px = float(x) + (float(i) + 0.5f) / 4.0f, py = float(y) + (float(j) + 0.5f) / 4.0f;
            float const dx = px - cx, dy = py - cy;
            if (dx * dx + dy * dy <= r * r)
                ++inside;
        }
    return float(inside) / 16.0f;
}

enum Corner
{
    TL,
    TR,
    BL,
    BR
};

// The alpha of a window corner: opaque white where the window shows, a
// rounded cut of radius r in a c x c square.
Shape CornerAlpha(Corner corner, int c, float r)
{
    Shape s{Canvas(c, c), (corner == TR || corner == BR) ? -c : 0, (corner == BL || corner == BR) ? -c : 0};
    for (int y = 0; y < c; ++y)
        for (int x = 0; x < c; ++x)
        {
            // Mirror into the top-left case.
            int const mx = (corner == TR || corner == BR) ? c - 1 - x : x;
            int const my = (corner == BL || corner == BR) ? c - 1 - y : y;
            float a = 1;
            if (float(mx) < r && float(my) < r)
                a = Coverage(mx, my, r, r, r);
            s.canvas.At(x, y) = Rgba{1, 1, 1, a};
        }
    return s;
}

// The colours of a bevelled rim, from the outside in.
struct Rim
{
    std::vector<Rgba> rings;
};

// A corner of the highlight frame: the rim's rings bent round radius r.
Shape RimCorner(Corner corner, int c, float r, Rim const& rim)
{
    Shape s{Canvas(c, c), (corner == TR || corner == BR) ? -c : 0, (corner == BL || corner == BR) ? -c : 0};
    int const rings = int(rim.rings.size());
    for (int y = 0; y < c; ++y)
        for (int x = 0; x < c; ++x)
        {
            int const mx = (corner == TR || corner == BR) ? c - 1 - x : x;
            int const my = (corner == BL || corner == BR) ? c - 1 - y : y;
            // Distance inwards from the rounded outline.
            float depth;
            float outside = 0;
            if (float(mx) < r && float(my) < r)
            {
                float const dx = float(mx) + 0.5f - r, dy = float(my) + 0.5f - r;
                depth = r - std::sqrt(dx * dx + dy * dy);
                outside = 1 - Coverage(mx, my, r, r, r);
            }
            else
                depth = float(std::min(mx, my)) + 0.5f;
            int const ring = int(std::floor(depth));
            if (ring < 0 || ring >= rings)
                continue;
            Rgba p = rim.rings[size_t(ring)];
            p.a *= (1 - outside);
            s.canvas.At(x, y) = p;
        }
    // The crop keeps the corner's place only when its outer rows and
    // columns are not wholly clear: a faint pixel at the far corner.
    Rgba& far =
        s.canvas.At((corner == TR || corner == BR) ? 0 : c - 1, (corner == BL || corner == BR) ? 0 : c - 1);
    if (far.a <= 0)
        far = Rgba{0, 0, 0, 5.0f / 255.0f};
    return s;
}

// An edge strip of the rim: `length` along the edge, the rings across it.
Shape RimEdge(char side, int length, Rim const& rim)
{
    int const n = int(rim.rings.size());
    bool const horizontal = side == 'T' || side == 'B';
    Shape s{Canvas(horizontal ? length : n, horizontal ? n : length), 0, 0};
    if (side == 'B')
        s.offsetY = -n;
    if (side == 'R')
        s.offsetX = -n;
    for (int i = 0; i < length; ++i)
        for (int k = 0; k < n; ++k)
        {
            // k counts rings from the outside in.
            Rgba const& p = rim.rings[size_t(k)];
            switch (side)
            {
            case 'T':
                s.canvas.At(i, k) = p;
                break;
            case 'B':
                s.canvas.At(i, n - 1 - k) = p;
                break;
            case 'L':
                s.canvas.At(k, i) = p;
                break;
            default:
                s.canvas.At(n - 1 - k, i) = p;
                break;
            }
        }
    return s;
}

// The title plate: a rounded tab standing above the window's top edge,
// centred on its anchor.
Shape TitlePlate(int w, int above, int below, Rgba face, Rgba rimColour)
{
    int const h = above + below;
    Shape s{Canvas(w, h), -w / 2, -above};
    float const r = 10;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Rounded rectangle coverage by distance to the inner rectangle.
            auto cover = [&](float inset)
            {
                int inside = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                    {
                        float const px = float(x) + (float(i) + 0.5f) / 4.0f;
                        float const py = float(y) + (float(j) + 0.5f) / 4.0f;
                        float const left = inset + r, right = float(w) - inset - r;
                        float const top = inset + r, bottom = float(h) - inset - r;
                        float const dx = std::max({left - px, 0.0f, px - right});
                        float const dy = std::max({top - py, 0.0f, py - bottom});
                        if (dx * dx + dy * dy <= r * r)
                            ++inside;
                    }
                return float(inside) / 16.0f;
            };
            float const outer = cover(0), inner = cover(2);
            if (outer <= 0)
                continue;
            float const t = float(y) / float(h);
            Rgba body = Mix(Mix(face, Rgb(255, 255, 255), 0.10f), face, t);
            body.a = 0.96f;
            Rgba p = Mix(rimColour, body, inner);
            p.a = outer * (inner > 0 ? body.a : rimColour.a);
            s.canvas.At(x, y) = p;
        }
    return s;
}

// ---------------------------------------------------------------------------
// Output

char const kTextureSettings[] = "CStandAloneFrame\r\n"
                                "{\r\n"
                                "\tRun Length Encode=0\r\n"
                                "\tCrop Color 0=0\r\n"
                                "\tDo Dither=0\r\n"
                                "\tLoss Less 2=1\r\n"
                                "\tBlended With Black=0\r\n"
                                "}\r\n";

char const kShapeSettings[] = "CStandAloneFrame\r\n"
                              "{\r\n"
                              "\tRun Length Encode=1\r\n"
                              "\tRLE All Copy=1\r\n"
                              "\tCrop Color 0=1\r\n"
                              "\tCenter Hot Spot=1\r\n"
                              "\tDo Dither=0\r\n"
                              "\tLoss Less 2=1\r\n"
                              "\tBlended With Black=0\r\n"
                              "}\r\n";

using sample_art::WriteText;

std::string g_Out;
bool g_Ok = true;

void SaveTexture(std::string const& name, Canvas const& canvas)
{
    std::string const base = g_Out + "/" + name;
    if (!canvas.WriteTga(base + ".tga") || !WriteText(base + ".txt", kTextureSettings))
    {
        fprintf(stderr, "theme_art: cannot write %s\n", base.c_str());
        g_Ok = false;
    }
}

// Into a canvas centred on the anchor, reaching as far as the shape does
// on each side of it (see the top of the file).
void SaveShape(std::string const& name, Shape const& shape)
{
    int const w = shape.canvas.width, h = shape.canvas.height;
    int const reachX = std::max(std::abs(shape.offsetX), std::abs(shape.offsetX + w));
    int const reachY = std::max(std::abs(shape.offsetY), std::abs(shape.offsetY + h));
    Canvas placed(2 * reachX, 2 * reachY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            placed.At(reachX + shape.offsetX + x, reachY + shape.offsetY + y) = shape.canvas.At(x, y);
    std::string const base = g_Out + "/" + name;
    if (!placed.WriteTga(base + ".tga") || !WriteText(base + ".txt", kShapeSettings))
    {
        fprintf(stderr, "theme_art: cannot write %s\n", base.c_str());
        g_Ok = false;
    }
}

// Edges 64 pixels long: one piece covers most of a button's edge.
void SaveRim(std::string const& prefix, int c, float r, Rim const& rim)
{
    SaveShape(prefix + " TL", RimCorner(TL, c, r, rim));
    SaveShape(prefix + " TR", RimCorner(TR, c, r, rim));
    SaveShape(prefix + " BL", RimCorner(BL, c, r, rim));
    SaveShape(prefix + " BR", RimCorner(BR, c, r, rim));
    SaveShape(prefix + " T", RimEdge('T', 64, rim));
    SaveShape(prefix + " B", RimEdge('B', 64, rim));
    SaveShape(prefix + " L", RimEdge('L', 64, rim));
    SaveShape(prefix + " R", RimEdge('R', 64, rim));
}

void SaveCorners(std::string const& prefix, int c, float r)
{
    SaveShape(prefix + " TL", CornerAlpha(TL, c, r));
    SaveShape(prefix + " TR", CornerAlpha(TR, c, r));
    SaveShape(prefix + " BL", CornerAlpha(BL, c, r));
    SaveShape(prefix + " BR", CornerAlpha(BR, c, r));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fputs("usage: theme_art <out folder>\n", stderr);
        return 2;
    }
    g_Out = argv[1];
    mkdir(g_Out.c_str(), 0755);

    // The placeholder first entry of the frame list: a theme's index 0
    // means none, so no theme can choose the first picture.
    {
        Canvas none(1, 1);
        none.At(0, 0) = Rgba{0, 0, 0, 1};
        SaveTexture("!Unset Frame", none);
    }

    // "Plain": deep slate panels with a brass rim.
    Rgba const slateDark = Rgb(22, 27, 38), slateLight = Rgb(44, 53, 72);
    SaveTexture("Plain Window Texture", SlateTexture(128, slateDark, slateLight, 11));
    SaveTexture("Plain Menu Texture", SlateTexture(64, Rgb(30, 36, 50), Rgb(50, 60, 80), 23));
    SaveTexture("Plain Button Texture", ButtonTexture(Rgb(74, 88, 118), Rgb(40, 48, 68), 5));
    SaveTexture("Plain Button Hover Texture", ButtonTexture(Rgb(98, 116, 156), Rgb(52, 64, 92), 6));
    SaveTexture("Plain Button Pressed Texture", ButtonTexture(Rgb(34, 40, 58), Rgb(56, 68, 94), 7));

    SaveCorners("Plain Window Corner", 16, 14);
    SaveCorners("Plain Button Corner", 6, 5);

    // Every rim starts with a clear ring: the right edge is drawn one column
    // wider than its piece, repeating the outermost column inside.
    // Alpha 5 of 255: the least the crop keeps.
    Rgba const clear = Rgb(1, 1, 1, 5.0f / 255.0f);
    Rim const windowRim{{clear, Rgb(12, 14, 20, 0.85f), Rgb(214, 178, 96), Rgb(255, 226, 150, 0.9f),
                         Rgb(150, 118, 56), Rgb(0, 0, 0, 0.35f), Rgb(0, 0, 0, 0.15f)}};
    SaveRim("Plain Window Rim", 16, 14, windowRim);
    Rim const buttonRim{{clear, Rgb(10, 12, 18, 0.9f), Rgb(150, 170, 210, 0.55f), Rgb(255, 255, 255, 0.12f)}};
    SaveRim("Plain Button Rim", 6, 5, buttonRim);
    Rim const hoverRim{{clear, Rgb(10, 12, 18, 0.9f), Rgb(236, 200, 110), Rgb(255, 236, 170, 0.35f)}};
    SaveRim("Plain Button Hover Rim", 6, 5, hoverRim);
    Rim const pressedRim{{clear, Rgb(10, 12, 18, 0.9f), Rgb(0, 0, 0, 0.45f), Rgb(0, 0, 0, 0.2f)}};
    SaveRim("Plain Button Pressed Rim", 6, 5, pressedRim);
    Rim const menuRim{{clear, Rgb(8, 10, 14, 0.9f), Rgb(120, 136, 170, 0.7f), Rgb(255, 255, 255, 0.08f)}};
    SaveRim("Plain Menu Rim", 6, 5, menuRim);

    SaveShape("Plain Title Plate", TitlePlate(300, 24, 14, Rgb(40, 48, 66), Rgb(214, 178, 96)));

    // "Steel", the classic look: the toolkit's window textures.
    SaveTexture("Window Texture", SlateTexture(64, Rgb(64, 72, 84), Rgb(96, 104, 118), 31));
    SaveTexture("Inactive Window Texture", SlateTexture(64, Rgb(70, 72, 76), Rgb(96, 98, 102), 32));
    SaveTexture("Window Title Tile", TitleTile(Rgb(58, 92, 150), Rgb(26, 48, 92)));
    SaveTexture("Inactive Window Title Tile", TitleTile(Rgb(112, 118, 128), Rgb(84, 88, 96)));
    return g_Ok ? 0 : 1;
}
