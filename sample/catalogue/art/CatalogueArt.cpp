// Paints the pictures of the sample catalogue "Other Games" (a small game
// publisher, Tidewater Games, showing its other titles) as 32-bit TGA files
// with their build settings, ready for qvimage and qvseq:
//
//   <out>/Frames/<name>.tga and <name>.txt     one per picture
//   <out>/-CatalogueGlint/NN.tga, Properties.txt the glint animation
//
//   catalogue_art <out folder> <bold font .ttf> <regular font .ttf>
//
// Colours are straight (not premultiplied) RGBA; every picture's settings
// keep it loss-less, uncropped and not blended with black, so its alpha
// edges reach the session as painted.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "sample/art/Painter.h"
#include "sample/art/TgaFile.h"

namespace
{
using sample_art::Font;
using sample_art::Hex;
using sample_art::Mix;
using sample_art::Rgb;
using sample_art::RoundRectCover;
using sample_art::Smooth;
using sample_art::WriteText;

// A painted picture with its alpha, written as a 32-bit TGA.
class Canvas : public sample_art::Painter
{
public:
    // The base is built first, so rgb already holds w * h entries here and alpha gets one value
    // per pixel. A new canvas is black and fully opaque.
    Canvas(int w, int h) : Painter(w, h), alpha(rgb.size(), 1.0f) {}

    // The right and bottom edges are excluded, so x0 = 16, x1 = 76 paints 60 columns. Parts
    // outside the canvas are dropped by Blend, and alpha stays as it was.
    void Rect(int x0, int y0, int x1, int y1, Rgb c, float a)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Blend(x, y, c, a);
    }

    // Strength falls with the square of the distance left to the rim: halfway out it is a quarter
    // of a, and from r outwards nothing is painted. r must not be zero, since the distance is
    // divided by it.
    void Glow(float cx, float cy, float r, Rgb c, float a)
    {
        for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
            for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x)
            {
                float const d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
                if (d < 1)
                    Blend(x, y, c, a * (1 - d) * (1 - d));
            }
    }

    // Cuts the picture to a rounded rectangle over its whole size.
    void ClipRounded(float radius)
    {
        // Multiplying instead of assigning keeps any transparency that is already there. The
        // colours under the cut corners stay in rgb.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                alpha[size_t(y) * size_t(width) + size_t(x)] *=
                    RoundRectCover(0, 0, float(width), float(height), radius, x + 0.5f, y + 0.5f);
    }

    // A picture with nothing painted yet: transparent everywhere.
    void ClearAlpha(float a) { std::fill(alpha.begin(), alpha.end(), a); }

    // Paints coverage into the alpha as well (for pictures built up from a
    // transparent start, such as the glint).
    void Stamp(int x, int y, Rgb c, float a)
    {
        // The same test as in Blend, needed here because alpha is indexed directly below.
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0)
            return;
        size_t const i = size_t(y) * size_t(width) + size_t(x);
        float const old = alpha[i];
        // "Over" blending for straight colours. With a = 0.5 on an old alpha of 0.5, out is 0.75
        // and the new colour weighs 0.5 / 0.75, about 0.67. On a transparent pixel the weight is
        // 1, so the hidden old colour does not bleed in; on an opaque one the result equals Blend.
        float const out = a + old * (1 - a);
        if (out > 0)
            At(x, y) = Mix(At(x, y), c, a / out);
        alpha[i] = out;
    }

    bool WriteTga(std::string const& path) const
    {
        // Adding 0.5 makes the cast round to nearest. The clamp must come before the cast, because
        // converting an out-of-range float to uint8_t is undefined.
        auto byte = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
        return sample_art::WriteTga(path, width, height,
                                    [&](int x, int y)
                                    {
                                        size_t const i = size_t(y) * size_t(width) + size_t(x);
                                        return CColor(byte(rgb[i].r), byte(rgb[i].g), byte(rgb[i].b),
                                                      byte(alpha[i] * 255.0f));
                                    });
    }

    // Opacity 0..1 for each pixel, indexed like rgb. The inherited shapes change rgb alone, so on
    // a cleared canvas they stay invisible until Stamp raises the alpha.
    std::vector<float> alpha;
};

// Deterministic scatter for stars, embers and leaves.
struct Scatter
{
    // Set by the caller as the seed; the same seed gives the same run of numbers. Each scene uses
    // a fixed one of its own.
    uint32_t state;
    float Next()
    {
        // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so they are dropped. The remaining 24
        // bits fit a float exactly, and the result lies in 0..1 without ever reaching 1.
        return float(state >> 8) / float(1u << 24);
    }
};

// ---------------------------------------------------------------------------
// The four games' scenes, painted into any rectangle of a canvas (the tile
// and the larger screenshot share them).

void SceneEmberKeep(Canvas& c, float x0, float y0, float w, float h)
{
    // At does no bounds check, so the rectangle given to a scene must lie inside the canvas. The
    // factor 1.1 brings the sky to full orange at about 91 percent of the height; Mix clamps the
    // rest.
    for (int y = int(y0); y < int(y0 + h); ++y)
        for (int x = int(x0); x < int(x0 + w); ++x)
            c.At(x, y) = Mix(Hex(0x3A0F2E), Hex(0xF28C28), (float(y) - y0) / h * 1.1f);
    // The wide glow goes down first and the sun's disc on top, then the ground and keep cover
    // whatever lies behind them.
    c.Glow(x0 + w * 0.68f, y0 + h * 0.52f, h * 0.55f, Hex(0xFFD36B), 0.7f);
    c.Disc(x0 + w * 0.68f, y0 + h * 0.52f, h * 0.14f, Hex(0xFFE9A8), 1, 2);
    float const ground = y0 + h * 0.78f;
    c.Polygon({{x0, ground},
               {x0 + w * 0.3f, y0 + h * 0.66f},
               {x0 + w * 0.6f, ground},
               {x0 + w, y0 + h * 0.7f},
               {x0 + w, y0 + h},
               {x0, y0 + h}},
              Hex(0x24091C), 1);
    // The keep: a wall, two towers with battlements and a gate.
    Rgb const stone = Hex(0x190612);
    // All sizes are fractions of the rectangle. In a 150 x 132 tile scene the wall runs from x =
    // 27 to 96, and the tower tops stand at about y = 58.
    float const kx = x0 + w * 0.18f, kw = w * 0.46f, top = y0 + h * 0.44f;
    c.Polygon({{kx, ground}, {kx, top + h * 0.1f}, {kx + kw, top + h * 0.1f}, {kx + kw, ground}}, stone, 1);
    // Each tower is 0.12 w wide and overhangs the wall by 0.04 w on its outer side: in the tile
    // they span 21..39 and 84..102.
    for (float tx : {kx - w * 0.04f, kx + kw - w * 0.08f})
    {
        c.Polygon({{tx, ground}, {tx, top}, {tx + w * 0.12f, top}, {tx + w * 0.12f, ground}}, stone, 1);
        // The third battlement ends at 0.09 + 0.028 = 0.118 w, just inside the tower's 0.12 w. A
        // wider step or block would stick out.
        for (int b = 0; b < 3; ++b)
            c.Polygon({{tx + b * w * 0.045f, top},
                       {tx + b * w * 0.045f, top - h * 0.04f},
                       {tx + b * w * 0.045f + w * 0.028f, top - h * 0.04f},
                       {tx + b * w * 0.045f + w * 0.028f, top}},
                      stone, 1);
        // A lit window, centred on the tower at 0.06 w.
        c.Polygon({{tx + w * 0.05f, top + h * 0.06f},
                   {tx + w * 0.07f, top + h * 0.06f},
                   {tx + w * 0.07f, top + h * 0.11f},
                   {tx + w * 0.05f, top + h * 0.11f}},
                  Hex(0xFFB347), 0.9f);
    }
    c.Disc(kx + kw * 0.5f, ground - h * 0.08f, w * 0.045f, Hex(0x0A0208), 1);
    // Embers are painted last so that they drift in front of the keep as well; their centres stay
    // in the upper 80 percent of the scene.
    Scatter s{7};
    for (int i = 0; i < 40; ++i)
        c.Disc(x0 + s.Next() * w, y0 + s.Next() * h * 0.8f, 0.6f + s.Next() * 1.2f, Hex(0xFFC46B),
               0.4f + 0.5f * s.Next());
}

void SceneSkywardOrchard(Canvas& c, float x0, float y0, float w, float h)
{
    for (int y = int(y0); y < int(y0 + h); ++y)
        for (int x = int(x0); x < int(x0 + w); ++x)
            c.At(x, y) = Mix(Hex(0x5FB8F2), Hex(0xDDF3FF), (float(y) - y0) / h);
    Scatter s{11};
    for (int i = 0; i < 5; ++i)
    {
        // Cloud centres fall between 0.1 and 0.35 of the height. Four puffs 1.1 r apart, each at
        // least r in radius, overlap into one cloud; every second puff is larger and a little
        // lower.
        float const cx = x0 + s.Next() * w, cy = y0 + h * (0.1f + 0.25f * s.Next()), r = h * 0.06f;
        for (int k = 0; k < 4; ++k)
            c.Disc(cx + (k - 1.5f) * r * 1.1f, cy + (k % 2) * r * 0.3f, r * (1.0f + 0.3f * (k % 2)),
                   Hex(0xFFFFFF), 0.85f, 3);
    }
    // Two floating islands, earth below and grass above, with fruit trees.
    struct Island
    {
        // Fractions of the scene: the centre of the island's top edge, and half its width as a
        // share of the scene's width.
        float cx, cy, rw;
    };
    for (Island const is : {Island{0.34f, 0.62f, 0.26f}, Island{0.78f, 0.42f, 0.15f}})
    {
        // Every measure below derives from rw, even the vertical ones, so an island keeps its
        // proportions in rectangles of different shape. In the tile the first island has rw = 39
        // and its lowest point about 37 pixels below its top.
        float const cx = x0 + w * is.cx, cy = y0 + h * is.cy, rw = w * is.rw;
        c.Polygon({{cx - rw, cy},
                   {cx + rw, cy},
                   {cx + rw * 0.45f, cy + rw * 0.55f},
                   {cx, cy + rw * 0.95f},
                   {cx - rw * 0.5f, cy + rw * 0.5f}},
                  Hex(0x7A4E2D), 1);
        // The grass covers the top strip of the earth, so it has to be painted after it.
        c.Polygon({{cx - rw, cy},
                   {cx + rw, cy},
                   {cx + rw * 0.9f, cy + rw * 0.12f},
                   {cx - rw * 0.9f, cy + rw * 0.12f}},
                  Hex(0x3E9B3A), 1);
        for (int t = -1; t <= 1; ++t)
        {
            // The crown's centre sits above the grass. The trunk runs from there down to the
            // island's top edge and is painted first, so the crown hides its upper end.
            float const tx = cx + t * rw * 0.55f, ty = cy - rw * 0.32f;
            c.Rect(int(tx - 1.5f), int(ty), int(tx + 2), int(cy), Hex(0x5A3A1E), 1);
            c.Disc(tx, ty, rw * 0.24f, Hex(0x2F8A35), 1, 1.5f);
            c.Disc(tx - rw * 0.06f, ty - rw * 0.06f, rw * 0.14f, Hex(0x4FB84A), 1, 1.5f);
            // Fruit lies at most 0.15 rw from the crown's centre on each axis, about 0.21 rw along
            // the diagonal, so its centre stays within the crown's 0.24 rw radius.
            for (int f = 0; f < 4; ++f)
                c.Disc(tx + (s.Next() - 0.5f) * rw * 0.3f, ty + (s.Next() - 0.5f) * rw * 0.3f, 1.8f,
                       Hex(0xE8412C), 1);
        }
    }
}

void SceneLanternRun(Canvas& c, float x0, float y0, float w, float h)
{
    for (int y = int(y0); y < int(y0 + h); ++y)
        for (int x = int(x0); x < int(x0 + w); ++x)
            c.At(x, y) = Mix(Hex(0x120B35), Hex(0x4A2369), (float(y) - y0) / h);
    Scatter s{23};
    // Stars come before the hills, which then hide those that reach below the ridge.
    for (int i = 0; i < 60; ++i)
        c.Disc(x0 + s.Next() * w, y0 + s.Next() * h * 0.6f, 0.5f + 0.6f * s.Next(), Hex(0xFFFFFF),
               0.3f + 0.6f * s.Next(), 1);
    c.Polygon({{x0, y0 + h * 0.75f},
               {x0 + w * 0.25f, y0 + h * 0.62f},
               {x0 + w * 0.55f, y0 + h * 0.72f},
               {x0 + w * 0.8f, y0 + h * 0.6f},
               {x0 + w, y0 + h * 0.68f},
               {x0 + w, y0 + h},
               {x0, y0 + h}},
              Hex(0x0B0620), 1);
    // A string of lanterns across the sky.
    for (int i = 0; i < 7; ++i)
    {
        // The middle of each of seven equal slots, 1/14, 3/14 and so on. The sine is largest at
        // the fourth lantern, and y grows downwards, so the string sags in the middle: about 0.25
        // h at the ends, 0.34 h in the centre.
        float const t = (i + 0.5f) / 7.0f;
        float const lx = x0 + t * w, ly = y0 + h * (0.22f + 0.12f * std::sin(t * 3.14159f));
        c.Glow(lx, ly, h * 0.12f, Hex(0xFF9A3C), 0.55f);
        c.RoundRect(lx - h * 0.035f, ly - h * 0.045f, lx + h * 0.035f, ly + h * 0.045f, h * 0.025f,
                    Hex(0xFFD27A), Hex(0xF2642B), 1);
    }
    // The runner: a small figure mid-stride on the hill.
    float const rx = x0 + w * 0.42f, ry = y0 + h * 0.66f, u = h * 0.05f;
    // The whole figure is measured in u around (rx, ry), so changing u scales it as one. The
    // lowest foot is at ry + 0.45 u, about 0.68 h, close to the ridge at rx.
    c.Disc(rx, ry - u * 2.6f, u * 0.55f, Hex(0x05020F), 1);
    c.Polygon({{rx - u * 0.4f, ry - u * 2.0f},
               {rx + u * 0.5f, ry - u * 2.0f},
               {rx + u * 0.2f, ry - u * 0.6f},
               {rx - u * 0.5f, ry - u * 0.6f}},
              Hex(0x05020F), 1);
    // Both legs start 0.1 u above the lower edge of the body, so that no seam shows between the
    // anti-aliased shapes.
    c.Polygon({{rx - u * 0.4f, ry - u * 0.7f},
               {rx - u * 0.1f, ry - u * 0.7f},
               {rx - u * 1.2f, ry + u * 0.4f},
               {rx - u * 1.5f, ry + u * 0.2f}},
              Hex(0x05020F), 1);
    c.Polygon({{rx, ry - u * 0.7f},
               {rx + u * 0.3f, ry - u * 0.7f},
               {rx + u * 1.1f, ry + u * 0.3f},
               {rx + u * 0.8f, ry + u * 0.45f}},
              Hex(0x05020F), 1);
    c.Glow(rx + u * 1.0f, ry - u * 1.9f, u * 1.4f, Hex(0xFFB45A), 0.8f);
    c.Disc(rx + u * 1.0f, ry - u * 1.9f, u * 0.35f, Hex(0xFFE0A0), 1);
}

void SceneHarborHeist(Canvas& c, float x0, float y0, float w, float h)
{
    // The horizon. Sky and water each have their own gradient, measured from the horizon or the
    // top. In the tile it lies at 79.2, so row 79 is still sky and row 80 is water.
    float const sea = y0 + h * 0.6f;
    for (int y = int(y0); y < int(y0 + h); ++y)
        for (int x = int(x0); x < int(x0 + w); ++x)
            c.At(x, y) = float(y) < sea
                             ? Mix(Hex(0x0D3B4F), Hex(0x3D8C8C), (float(y) - y0) / (sea - y0))
                             : Mix(Hex(0x0B5563), Hex(0x06242E), (float(y) - sea) / (y0 + h - sea));
    c.Disc(x0 + w * 0.2f, y0 + h * 0.2f, h * 0.08f, Hex(0xF3F0D8), 1, 2);
    // Lighthouse with its beam.
    float const lx = x0 + w * 0.8f;
    // The beam ends at 1.1 w, past the right edge, where Blend cuts it off. It is painted before
    // the tower and the lamp, so that the lamp covers its tip.
    c.Polygon({{lx, y0 + h * 0.24f}, {lx + w * 0.3f, y0 + h * 0.05f}, {lx + w * 0.3f, y0 + h * 0.4f}},
              Hex(0xFFF2B0), 0.35f);
    c.Polygon({{lx - w * 0.035f, sea},
               {lx - w * 0.022f, y0 + h * 0.28f},
               {lx + w * 0.022f, y0 + h * 0.28f},
               {lx + w * 0.035f, sea}},
              Hex(0xE9E4D4), 1);
    for (int b = 0; b < 3; ++b)
        c.Rect(int(lx - w * 0.03f), int(y0 + h * (0.36f + b * 0.08f)), int(lx + w * 0.03f),
               int(y0 + h * (0.38f + b * 0.08f)), Hex(0xC0392B), 1);
    c.Disc(lx, y0 + h * 0.25f, h * 0.03f, Hex(0xFFE27A), 1);
    // Two boats with sails.
    for (float bx : {0.25f, 0.52f})
    {
        // A boat is sized by the scene's height and spaced by its width. Its hull reaches 0.122 h
        // below the horizon.
        float const cx = x0 + w * bx, cy = sea + h * 0.08f, s = h * 0.12f;
        c.Polygon(
            {{cx - s, cy}, {cx + s, cy}, {cx + s * 0.7f, cy + s * 0.35f}, {cx - s * 0.7f, cy + s * 0.35f}},
            Hex(0x3B2415), 1);
        c.Polygon({{cx, cy - s * 1.4f}, {cx + s * 0.8f, cy - s * 0.1f}, {cx, cy - s * 0.1f}}, Hex(0xF4EEDC),
                  1);
        c.Polygon(
            {{cx - s * 0.1f, cy - s * 1.1f}, {cx - s * 0.7f, cy - s * 0.1f}, {cx - s * 0.1f, cy - s * 0.1f}},
            Hex(0xD9CFB6), 1);
    }
    Scatter s{31};
    for (int i = 0; i < 30; ++i)
    {
        // Ripples start 0.15 h below the horizon, under the hulls, and end before the scene's
        // bottom edge, as 0.6 + 0.15 + 0.25 = 1. Each is one row high and 6 to 16 pixels long.
        float const wx = x0 + s.Next() * w, wy = sea + h * 0.15f + s.Next() * h * 0.25f;
        c.Rect(int(wx), int(wy), int(wx + 6 + s.Next() * 10), int(wy + 1), Hex(0x7FC7C9), 0.5f);
    }
}

using Scene = void (*)(Canvas&, float, float, float, float);

// One title of the catalogue. The name appears in file names alone, while title and tag are
// painted; accent is a 0xRRGGBB value for Hex.
struct Game
{
    char const* name;  // picture names: Catalogue<name>Tile, ...Hover, ...Press, ...Shot
    char const* title; // painted on the tile
    char const* tag;   // the tile's second line
    Scene scene;
    uint32_t accent;
};

// Each entry yields four pictures in main. A longer title can also shrink the titles of all the
// other tiles, through TileTitleSize.
Game const kGames[] = {
    {"EmberKeep", "EMBER KEEP", "castle defence", SceneEmberKeep, 0xF2A23A},
    {"SkywardOrchard", "SKYWARD ORCHARD", "floating gardens", SceneSkywardOrchard, 0x7BD36B},
    {"LanternRun", "LANTERN RUN", "night festival runner", SceneLanternRun, 0xFFB45A},
    {"HarborHeist", "HARBOR HEIST", "seaside caper", SceneHarborHeist, 0x6CD3D6},
};

// Tile gives the upper 132 rows to the scene and the remaining 58 to the caption.
int const kTileWidth = 150;
int const kTileHeight = 190;

// The one size of every tile's title: the largest at which the longest
// title still fits, so that the tiles read as one row.
int TileTitleSize(Font& bold)
{
    // The size carries over from one title to the next, so it can only go down. A title may take
    // 150 - 16 = 134 pixels, 8 free on each side; at size 9 the search stops even if a title is
    // still wider.
    int size = 15;
    for (Game const& game : kGames)
        while (size > 9 && bold.Width(game.title, size) > kTileWidth - 16)
            --size;
    return size;
}

// A game tile: the scene above a caption band, rounded corners. State 0
// normal, 1 under the pointer (brighter, gold rim), 2 pressed (darker, sunk).
Canvas Tile(Game const& game, int state, Font& bold, Font& regular)
{
    Canvas c(kTileWidth, kTileHeight);
    float const sceneHeight = 132;
    // The scene comes first: the caption's gradient replaces whole rows from 132 down, and the
    // accent line and texts are then laid over it.
    game.scene(c, 0, 0, float(kTileWidth), sceneHeight);
    c.Gradient(int(sceneHeight), kTileHeight, Hex(0x142844), Hex(0x0A1628));
    c.Rect(0, int(sceneHeight), kTileWidth, int(sceneHeight) + 2, Hex(game.accent), 1);
    bold.Centered(c, kTileWidth / 2, int(sceneHeight) + 26, game.title, TileTitleSize(bold), Hex(0xFFFFFF), 1);
    regular.Centered(c, kTileWidth / 2, int(sceneHeight) + 46, game.tag, 11, Hex(0xA9C3DD), 1);
    if (state == 1)
    {
        // Brightening comes before the rim, so that the gold itself is not washed out. A channel
        // of 100 becomes 115.5.
        c.Rect(0, 0, kTileWidth, kTileHeight, Hex(0xFFFFFF), 0.10f);
        for (int i = 0; i < 3; ++i)
        {
            // Three nested rings, each one pixel wide, at strengths 1, 0.75 and 0.5 from the edge
            // inwards.
            float const inset = float(i);
            for (int y = 0; y < kTileHeight; ++y)
                for (int x = 0; x < kTileWidth; ++x)
                {
                    // A ring is the outer shape's coverage minus that of the shape one pixel
                    // further in. The radius shrinks as the inset grows, so every corner keeps its
                    // centre 10 pixels from both edges and the rings stay parallel.
                    float const outer = RoundRectCover(inset, inset, kTileWidth - inset, kTileHeight - inset,
                                                       10 - inset, x + 0.5f, y + 0.5f);
                    float const inner =
                        RoundRectCover(inset + 1, inset + 1, kTileWidth - inset - 1, kTileHeight - inset - 1,
                                       9 - inset, x + 0.5f, y + 0.5f);
                    c.Blend(x, y, Hex(0xFFD66B), (outer - inner) * (1.0f - 0.25f * float(i)));
                }
        }
    }
    else if (state == 2)
        c.Rect(0, 0, kTileWidth, kTileHeight, Hex(0x000000), 0.28f);
    // The cut uses the radius of the outermost ring, so the gold rim follows the tile's edge.
    c.ClipRounded(10);
    return c;
}

// The larger picture on a game's page, with the game's name over a dark
// band along its bottom.
Canvas Shot(Game const& game, Font& bold, Font& regular)
{
    Canvas c(320, 200);
    game.scene(c, 0, 0, 320, 200);
    // The band is laid row by row because Rect takes a single alpha. It fades in from row 130, has
    // half strength (0.375) at row 145, and keeps 0.75 from row 160 on.
    for (int y = 130; y < 200; ++y)
        c.Rect(0, y, 320, y + 1, Hex(0x050B16), 0.75f * Smooth(130, 160, float(y)));
    // A short accent rule; the tag starts 12 pixels to its right, on nearly the same line.
    c.Rect(16, 186, 76, 188, Hex(game.accent), 1);
    bold.Draw(c, 16, 172, game.title, 22, Hex(0xFFFFFF), 1, 1);
    regular.Draw(c, 88, 191, game.tag, 12, Hex(0xC9DBEC), 1);
    c.ClipRounded(8);
    return c;
}

// Positions are absolute and meant for the 720 x 540 canvas that main passes. Nothing here touches
// the alpha, so the picture stays opaque.
void Background(Canvas& c, Font& bold, Font& regular)
{
    c.Gradient(0, 540, Hex(0x0B1A30), Hex(0x050B16));
    // Both glows precede the header, whose gradient replaces rows 0 to 95, so their light shows
    // below it and not through it.
    c.Glow(560, 40, 420, Hex(0x1E4C7A), 0.55f);
    c.Glow(80, 520, 300, Hex(0x10355A), 0.45f);
    // Header band with the publisher's name; the catalogue's own texts go
    // below it.
    c.Gradient(0, 96, Hex(0x102A4A), Hex(0x0B1E38));
    // A two-row gold line with a two-row shadow under it closes the header.
    c.Rect(0, 96, 720, 98, Hex(0xF2B544), 1);
    c.Rect(0, 98, 720, 100, Hex(0x000000), 0.35f);
    bold.Draw(c, 262, 46, "TIDEWATER GAMES", 26, Hex(0xFFFFFF), 1, 2);
    regular.Draw(c, 264, 74, "More games from the makers of Crystal Reef", 14, Hex(0xB8D0E8), 1);
    // Footer band.
    c.Rect(0, 486, 720, 540, Hex(0x040A14), 0.65f);
    c.Rect(0, 486, 720, 487, Hex(0x24466E), 1);
    // Faint waves along the bottom, the publisher's motif.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 720; ++x)
        {
            // The three waves swing 4 pixels around rows 470, 461 and 452, so they stay above the
            // footer at 486. One wave is about 180 pixels long, four across the picture, and the
            // 1.7 shifts each row against the next.
            float const y = 470 - row * 9 + 4 * std::sin(float(x) * 0.035f + float(row) * 1.7f);
            c.Blend(x, int(y), Hex(0x2E6EA6), 0.35f - 0.08f * float(row));
        }
}

// Stand-in for the channel's branding until "Channel.dat" brings its own.
void BrandingHolder(Canvas& c, Font& bold, Font& regular)
{
    c.Gradient(0, c.height, Hex(0x163B63), Hex(0x0A2140));
    // The badge is a disc with three white wave lines, 14 pixels apart and one pixel per column.
    c.Disc(70, 75, 50, Hex(0x2F7FC0), 1, 2);
    for (int k = 0; k < 3; ++k)
        for (int x = 28; x < 114; ++x)
            c.Blend(x, int(70 + k * 14 + 6 * std::sin(float(x) * 0.12f)), Hex(0xFFFFFF), 0.85f);
    bold.Draw(c, 140, 72, "TIDEWATER", 40, Hex(0xFFFFFF), 1, 2);
    regular.Draw(c, 142, 108, "G A M E S", 22, Hex(0xF2B544), 1, 2);
    c.ClipRounded(18);
}

// Rect, Disc and Polygon leave alpha alone, so the triangle is first painted white on a black
// scratch canvas and then stamped through that mask onto the transparent picture.
void Notice(Canvas& c)
{
    c.ClearAlpha(0);
    Canvas shape(c.width, c.height);
    shape.Polygon({{32, 4}, {62, 58}, {2, 58}}, Hex(0xFFFFFF), 1);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
            // On the scratch canvas any channel is the coverage times 255: an edge pixel with 8 of
            // its 16 samples inside reads 127.5 and gives 0.5.
            float const a = shape.At(x, y).r / 255.0f;
            c.Stamp(x, y, Mix(Hex(0xF7C948), Hex(0xE0892B), float(y) / 64.0f), a);
        }
    // The exclamation mark changes colour only and shows because it lies wholly inside the opaque
    // triangle. Moved outside, it would be invisible.
    c.Rect(29, 22, 35, 44, Hex(0x2A1A05), 1);
    c.Disc(32, 50.5f, 3.2f, Hex(0x2A1A05), 1);
}

// One frame of the glint: a four-pointed star turning and pulsing.
void Glint(Canvas& c, int index, int count)
{
    c.ClearAlpha(0);
    // Runs from 0 up to, but not including, 1. The frame at 1 would look like frame 0, so the
    // animation loops without a doubled frame.
    float const t = float(index) / float(count);
    // A quarter turn over the whole loop is enough, since a four-pointed star then looks the same
    // again.
    float const angle = t * 3.14159f / 2;
    // Swings between 0.1 and 1 and returns to its start. With 8 frames, frame 2 is the largest and
    // frame 6 the smallest.
    float const pulse = 0.55f + 0.45f * std::sin(t * 2 * 3.14159f);
    // At full pulse a point reaches 18.4 pixels in a 40-pixel frame, inside the 20 available.
    float const cx = c.width / 2.0f, cy = c.height / 2.0f, r = c.width * 0.46f * pulse;
    Canvas shape(c.width, c.height);
    std::vector<std::pair<float, float>> star;
    for (int k = 0; k < 8; ++k)
    {
        float const a = angle + float(k) * 3.14159f / 4;
        // Eight corners, 45 degrees apart, alternate between long points and short notches; their
        // order around the centre makes the outline.
        float const len = (k % 2 == 0) ? r : r * 0.18f;
        star.push_back({cx + len * std::cos(a), cy + len * std::sin(a)});
    }
    shape.Polygon(star, Hex(0xFFFFFF), 1);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
        {
            // The halo reaches zero at half the frame's width, so it is not cut off at the edges.
            // The pulse changes its strength, not its reach.
            float const d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / (c.width * 0.5f);
            float const halo = d < 1 ? 0.35f * pulse * (1 - d) * (1 - d) : 0;
            // The halo goes below the star. Where both are zero Stamp returns at once and the
            // pixel stays transparent.
            c.Stamp(x, y, Hex(0xFFE9A0), halo);
            c.Stamp(x, y, Hex(0xFFFFFF), shape.At(x, y).r / 255.0f);
        }
}

// Shared by every picture in Frames. The line ends are written out as \r\n because WriteText opens
// its file in binary mode.
char const kFrameSettings[] = "CStandAloneFrame\r\n"
                              "{\r\n"
                              "\tRun Length Encode=1\r\n"
                              "\tCrop Color 0=0\r\n"
                              "\tDo Dither=1\r\n"
                              "\tLoss Less 2=1\r\n"
                              "\tBlended With Black=0\r\n"
                              "}\r\n";

// Every frame keeps its whole 40 x 40 square at offset 0, so the animation
// window is that square and the glint is centred in it.
char const kGlintProperties[] = "CSequence\r\n"
                                "{\r\n"
                                "\tFrames Per Second=12\r\n"
                                "\tBlit Type=Transparent Mask\r\n"
                                "\tCenter Hot Spot=0\r\n"
                                "\tBlended With Black=0\r\n"
                                "\tCrop Clor 0=0\r\n"
                                "\tUse 8 Bit Alpha=1\r\n"
                                "\tRun Length Encode=1\r\n"
                                "\tDo Dither=0\r\n"
                                "\tLoss Less 2=1\r\n"
                                "}\r\n";

// Writes a picture and its settings under the same base name. The folder must exist already, and
// if the picture fails its settings are not written.
bool Save(std::string const& folder, std::string const& name, Canvas const& picture)
{
    bool const ok = picture.WriteTga(folder + "/" + name + ".tga") &&
                    WriteText(folder + "/" + name + ".txt", kFrameSettings);
    if (!ok)
        fprintf(stderr, "catalogue_art: cannot write %s/%s\n", folder.c_str(), name.c_str());
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong arguments, 1 a failure with fonts or files, 0 that everything was
    // written.
    if (argc != 4)
    {
        fputs("usage: catalogue_art <out folder> <bold font .ttf> <regular font .ttf>\n", stderr);
        return 2;
    }
    std::string const out = argv[1];
    std::string const frames = out + "/Frames";
    std::string const glint = out + "/-CatalogueGlint";
    // The parent must come first, as mkdir makes one level at a time. The results are not checked:
    // a folder left from an earlier run also makes mkdir fail, and a missing one shows up when the
    // first file cannot be written.
    mkdir(out.c_str(), 0755);
    mkdir(frames.c_str(), 0755);
    mkdir(glint.c_str(), 0755);

    FT_Library lib;
    Font bold, regular;
    // The order matters: the library must be initialised before a face can be loaded from it.
    if (FT_Init_FreeType(&lib) != 0 || !bold.Load(lib, argv[2]) || !regular.Load(lib, argv[3]))
    {
        fputs("catalogue_art: cannot load the fonts\n", stderr);
        return 1;
    }
    // Turns false at the first failure; the && in each later step then skips the remaining saves,
    // and in the loops the painting too.
    bool ok = true;
    Canvas background(720, 540);
    Background(background, bold, regular);
    ok = ok && Save(frames, "Purchase_Background", background);
    Canvas branding(420, 150);
    BrandingHolder(branding, bold, regular);
    ok = ok && Save(frames, "BrandingLogoHolder", branding);
    Canvas notice(64, 64);
    Notice(notice);
    ok = ok && Save(frames, "CatalogueNotice", notice);
    for (Game const& game : kGames)
    {
        // For the first game this gives CatalogueEmberKeepTile, TileHover, TilePress and Shot.
        std::string const base = std::string("Catalogue") + game.name;
        ok = ok && Save(frames, base + "Tile", Tile(game, 0, bold, regular)) &&
             Save(frames, base + "TileHover", Tile(game, 1, bold, regular)) &&
             Save(frames, base + "TilePress", Tile(game, 2, bold, regular)) &&
             Save(frames, base + "Shot", Shot(game, bold, regular));
    }
    int const glintFrames = 8;
    for (int i = 0; ok && i < glintFrames; ++i)
    {
        Canvas frame(40, 40);
        Glint(frame, i, glintFrames);
        char name[32];
        // Two digits make the order by name match the order by number, 00 to 07. The slash is part
        // of the name because glint has none at its end.
        snprintf(name, sizeof name, "/%02d.tga", i);
        ok = frame.WriteTga(glint + name);
    }
    ok = ok && WriteText(glint + "/Properties.txt", kGlintProperties);
    // Faces go before the library, because FT_Done_FreeType also destroys the faces still open and
    // they must not be released twice.
    FT_Done_Face(bold.face);
    FT_Done_Face(regular.face);
    FT_Done_FreeType(lib);
    if (!ok)
        fputs("catalogue_art: cannot write the pictures\n", stderr);
    return ok ? 0 : 1;
}
