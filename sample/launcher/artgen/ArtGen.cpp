// Paints the sample game's start-screen pictures: the background, the three
// button states and the branding picture with its mask, written as JPEG files
// into the folder given on the command line.
//
//   porterun_artgen <output folder> <bold font .ttf> <regular font .ttf>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample/art/Painter.h"

namespace
{
using sample_art::Font;
using sample_art::Hex;
using sample_art::Mix;
using sample_art::Rgb;
using sample_art::Smooth;

// A painted picture, written as a JPEG.
class Picture : public sample_art::Painter
{
public:
    using Painter::Painter;

    // A ring of the given thickness.
    void Ring(float cx, float cy, float r, float thickness, Rgb c, float alpha)
    {
        // The box reaches two pixels past the ring so its soft edge is not cut off. It is not
        // clipped to the picture here: a bubble near the left border gives a negative x0, so Blend
        // must cope with coordinates outside the picture.
        int x0 = int(cx - r - thickness - 2), x1 = int(cx + r + thickness + 2);
        int y0 = int(cy - r - thickness - 2), y1 = int(cy + r + thickness + 2);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                // Adding 0.5 measures from the pixel's centre, and d is its distance from the
                // circle line, inside or out. For the bubbles' thickness of 1.2 the fade runs from
                // d = -0.1 to d = 1.3.
                float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r);
                Blend(x, y, c, alpha * (1.0f - Smooth(thickness * 0.5f - 0.7f, thickness * 0.5f + 0.7f, d)));
            }
    }

    // Returns false when the file cannot be opened or closed. Errors inside libjpeg do not come
    // back here, because its standard error manager prints a message and exits the process.
    bool WriteJPEG(const std::string& path, int quality) const
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_compress, which may already report
        // through it.
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, f);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first. They also reset the
        // quality, so jpeg_set_quality has to follow.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<uint8_t> row(size_t(width) * 3);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const Rgb& c = At(x, y);
                // Adding 0.5 makes the cast round instead of truncate: 99.6 becomes 100. The clamp
                // keeps blended values that leave 0 to 255 from overflowing the byte.
                row[size_t(x) * 3] = uint8_t(std::clamp(c.r + 0.5f, 0.0f, 255.0f));
                row[size_t(x) * 3 + 1] = uint8_t(std::clamp(c.g + 0.5f, 0.0f, 255.0f));
                row[size_t(x) * 3 + 2] = uint8_t(std::clamp(c.b + 0.5f, 0.0f, 255.0f));
            }
            JSAMPROW rows[1] = {row.data()};
            // Exactly image_height rows have to be handed over before jpeg_finish_compress, which
            // treats a shortfall as an error.
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        // libjpeg leaves the stream open, and closing it can still reveal a failed write, so the
        // result counts.
        return std::fclose(f) == 0;
    }
};

// A cut gem: a crown and a pavilion in facets of two tones.
void Gem(Picture& pic, float cx, float cy, float s, Rgb light, Rgb dark, float alpha)
{
    // The gem spans 1.3 * s in height and cy is not its middle: with cy = 285 and s = 78 the top
    // is at 242.1, the girdle at 273.3 and the tip at 343.5.
    float top = cy - 0.55f * s, girdle = cy - 0.15f * s, tip = cy + 0.75f * s;
    float w = 0.8f * s, t = 0.45f * s;
    pic.Polygon({{cx - t, top}, {cx + t, top}, {cx + w, girdle}, {cx - w, girdle}}, light, alpha);
    pic.Polygon(
        {{cx - t * 0.35f, top}, {cx + t * 0.35f, top}, {cx + t * 0.6f, girdle}, {cx - t * 0.6f, girdle}},
        Mix(light, Rgb{255, 255, 255}, 0.45f), alpha);
    pic.Polygon({{cx - w, girdle}, {cx, girdle}, {cx, tip}}, dark, alpha);
    pic.Polygon({{cx, girdle}, {cx + w, girdle}, {cx, tip}}, Mix(dark, light, 0.45f), alpha);
    // Painted last and at a lower alpha, so the seam between the two pavilion halves still shows
    // through the middle facet.
    pic.Polygon({{cx - t * 0.6f, girdle}, {cx + t * 0.6f, girdle}, {cx, tip}}, Mix(dark, light, 0.25f),
                alpha * 0.8f);
}

// Paints from back to front for a 720 x 540 picture. Rows 0 to 455 are the scene and the rest is
// the button bar, so moving a step changes what covers what.
void Background(Picture& pic, Font& bold, Font& regular)
{
    const Rgb deep = Hex(0x061A33), mid = Hex(0x0E4A6E), shallow = Hex(0x1B8AA6);
    pic.Gradient(0, 456, shallow, deep);
    // Light from the surface.
    for (int y = 0; y < 456; ++y)
        for (int x = 0; x < pic.width; ++x)
        {
            // Five slanted beams add up, each moving right by 0.45 pixel per row and weaker than
            // the one before (0.10 down to 0.052). Even if all overlapped, the sum would stay at
            // 0.38, well below full opacity.
            float beam = 0;
            for (int k = 0; k < 5; ++k)
            {
                float centre = 60.0f + 85.0f * float(k) + float(y) * 0.45f;
                float wdt = 18.0f + 6.0f * float(k % 3);
                beam +=
                    std::exp(-((x - centre) * (x - centre)) / (2 * wdt * wdt)) * (0.10f - 0.012f * float(k));
            }
            float fade = 1.0f - float(y) / 456.0f;
            pic.Blend(x, y, Rgb{190, 240, 255}, beam * fade);
        }
    // Sea floor hills and coral silhouettes on the left.
    std::vector<std::pair<float, float>> hill{{0, 456}};
    // The outline stays within 40 pixels of y = 388. The last step lands on x = 456, and the
    // corner at (460, 456) closes the shape behind the panel, which starts at x = 448.
    for (int x = 0; x <= 460; x += 6)
        hill.push_back({float(x), 388.0f - 26.0f * std::sin(float(x) * 0.018f) -
                                      14.0f * std::sin(float(x) * 0.051f + 1.3f)});
    hill.push_back({460, 456});
    pic.Polygon(hill, mid, 0.9f);
    for (int i = 0; i < 7; ++i)
    {
        float bx = 30.0f + float(i) * 62.0f, by = 380.0f - 10.0f * std::sin(float(i));
        // The remainder varies the heights without a random source: i = 0 to 6 gives 40, 76, 112,
        // 58, 94, 40 and 76.
        float h = 40.0f + 18.0f * float((i * 37) % 5);
        Rgb coral = i % 2 ? Hex(0xE0607E) : Hex(0xF29E4C);
        for (int branch = -1; branch <= 1; ++branch)
        {
            float tx = bx + float(branch) * 14.0f, ty = by - h * (branch == 0 ? 1.0f : 0.7f);
            pic.Polygon({{bx - 4, by + 8}, {bx + 4, by + 8}, {tx + 3, ty}, {tx - 3, ty}}, coral, 0.75f);
            pic.Disc(tx, ty, 6, coral, 0.75f, 2);
        }
    }
    // The glowing crystal of the title, in the middle of the left side.
    pic.Disc(225, 285, 92, Hex(0x7FE7FF), 0.10f, 60);
    pic.Disc(225, 285, 60, Hex(0xBFF6FF), 0.14f, 40);
    Gem(pic, 225, 285, 78, Hex(0x8EF0FF), Hex(0x1C6FA8), 0.95f);
    Gem(pic, 150, 338, 30, Hex(0xC59BFF), Hex(0x5533A0), 0.9f);
    Gem(pic, 312, 344, 24, Hex(0x9CFFC9), Hex(0x1E8A5C), 0.9f);
    // Bubbles.
    uint32_t seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The fixed seed gives the same bubbles
    // on every run. The top 24 bits fit a float exactly, so the result stays below 1.
    auto rnd = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 46; ++i)
    {
        // The three draws happen in this order, so reordering them, or adding another, moves every
        // later bubble.
        float x = rnd() * 440, y = 40 + rnd() * 380, r = 1.5f + rnd() * 5.5f;
        pic.Ring(x, y, r, 1.2f, Rgb{210, 245, 255}, 0.55f);
        pic.Disc(x - r * 0.35f, y - r * 0.35f, r * 0.3f, Rgb{255, 255, 255}, 0.6f);
    }
    // The information panel on the right.
    pic.RoundRect(448, 18, 704, 440, 14, Rgb{255, 255, 255}, Hex(0xE4F1F7), 0.90f);
    pic.RoundRect(448, 18, 704, 20, 2, Hex(0x9FD7E8), Hex(0x9FD7E8), 0.0f);
    regular.Draw(pic, 462, 100, "Dive into a shimmering world of", 13, Hex(0x24405A), 1);
    regular.Draw(pic, 462, 118, "underwater puzzles. Match glowing", 13, Hex(0x24405A), 1);
    regular.Draw(pic, 462, 136, "crystals, free the reef creatures", 13, Hex(0x24405A), 1);
    regular.Draw(pic, 462, 154, "and restore the ocean's colour.", 13, Hex(0x24405A), 1);
    const char* features[] = {"120 handcrafted levels", "Relaxing and timed modes", "Play offline, anytime",
                              "Free reef updates"};
    // The bound must match the number of entries in features. The rows fall at y = 192, 218, 244
    // and 270, clear of the price box at 318.
    for (int i = 0; i < 4; ++i)
    {
        float y = 192.0f + 26.0f * float(i);
        Gem(pic, 470, y - 4, 7, Hex(0x49C6E5), Hex(0x1C6FA8), 1);
        bold.Draw(pic, 486, int(y + 1), features[i], 13, Hex(0x12324D), 1);
    }
    pic.RoundRect(462, 318, 690, 424, 8, Hex(0x0E4A6E), Hex(0x0A3552), 0.95f);
    bold.Draw(pic, 478, 346, "FULL VERSION", 12, Hex(0x9FE3F5), 1, 1.5f);
    bold.Draw(pic, 478, 380, "$19.99", 26, Rgb{255, 255, 255}, 1);
    regular.Draw(pic, 478, 406, "One-time purchase, no ads", 12, Hex(0xCFEAF3), 1);
    // The button bar along the bottom.
    pic.Gradient(456, 540, Hex(0x0B1D36), Hex(0x071426));
    // This line lies on the bar's first row, so it has to come after the bar's gradient, which
    // would paint over it.
    for (int x = 0; x < pic.width; ++x)
        pic.Blend(x, 456, Hex(0x3FA9C9), 0.8f);
    // The sign is a single Latin-1 byte, not UTF-8. The space after it also ends the hex escape,
    // which would otherwise swallow the digits of the year.
    regular.Draw(pic, 16, 492, "\xA9 2026 Nimbrel Sample Games. All rights reserved.", 11, Hex(0x7F95AD), 1);
    regular.Draw(pic, 16, 510, "Requires 256 MB of memory and 120 MB of disk space.", 11, Hex(0x5F7690), 1);
}

// A pill-shaped button on the colour of the bottom bar behind it.
void Button(Picture& pic, Rgb top, Rgb bottom, Rgb rim, float shine)
{
    // JPEG has no transparency, so the corners outside the pill are filled with the colour at the
    // top of the bar's gradient.
    pic.Gradient(0, pic.height, Hex(0x0B1D36), Hex(0x0B1D36));
    float h = float(pic.height), w = float(pic.width);
    pic.RoundRect(0.5f, 0.5f, w - 0.5f, h - 0.5f, h / 2 - 1, rim, rim, 1);
    // Inset one pixel from the rim shape with a radius one smaller, which leaves a thin border: on
    // a 32-pixel-high button the radii are 15 and 14.
    pic.RoundRect(1.5f, 1.5f, w - 1.5f, h - 1.5f, h / 2 - 2, top, bottom, 1);
    pic.RoundRect(4, 2.5f, w - 4, h * 0.5f, h / 4, Rgb{255, 255, 255}, Rgb{255, 255, 255}, shine);
}

// Both pictures must have the same size, and each text is drawn into both with the same font,
// position, size and spacing. A change to one without the other would cut the title wrongly.
void Branding(Picture& pic, Picture& mask, Font& bold, Font& regular)
{
    // The picture: a deep emblem with the title; the mask cuts it to shape.
    pic.Gradient(0, pic.height, Hex(0x0F3E63), Hex(0x06223D));
    Gem(pic, 62, 66, 44, Hex(0x8EF0FF), Hex(0x1C6FA8), 1);
    bold.Draw(pic, 122, 70, "CRYSTAL", 40, Hex(0xFFFFFF), 1, 2);
    bold.Draw(pic, 124, 112, "REEF", 40, Hex(0x7FE7FF), 1, 6);
    regular.Draw(pic, 274, 110, "deep sea puzzles", 14, Hex(0xCFEAF3), 1);
    // The mask: white where the branding shows, black where the background
    // shows through, soft at the edges.
    mask.Gradient(0, mask.height, Rgb{0, 0, 0}, Rgb{0, 0, 0});
    // The greys let the plate show only partly, from about 47% at the top to 16% at the bottom,
    // while the emblem and text drawn over it are white.
    mask.RoundRect(4, 4, float(mask.width) - 4, float(mask.height) - 4, 22, Rgb{120, 120, 120},
                   Rgb{40, 40, 40}, 1);
    mask.Disc(62, 70, 52, Rgb{255, 255, 255}, 1, 10);
    bold.Draw(mask, 122, 70, "CRYSTAL", 40, Rgb{255, 255, 255}, 1, 2);
    bold.Draw(mask, 124, 112, "REEF", 40, Rgb{255, 255, 255}, 1, 6);
    regular.Draw(mask, 274, 110, "deep sea puzzles", 14, Rgb{255, 255, 255}, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s <output folder> <bold font> <regular font>\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    FT_Library lib;
    Font bold, regular;
    // The order matters: the fonts load through lib, so it must be initialised first, and || stops
    // at the first failure.
    if (FT_Init_FreeType(&lib) != 0 || !bold.Load(lib, argv[2]) || !regular.Load(lib, argv[3]))
    {
        std::fprintf(stderr, "%s: cannot load the fonts\n", argv[0]);
        return 1;
    }
    Picture background(720, 540);
    Background(background, bold, regular);
    Picture normal(112, 32), hover(112, 32), pressed(112, 32);
    Button(normal, Hex(0xF8D774), Hex(0xE39A32), Hex(0x7A4A10), 0.35f);
    Button(hover, Hex(0xFFE79A), Hex(0xF2B04A), Hex(0x9A6418), 0.45f);
    // The pressed state is darker at the top than at the bottom, the reverse of the other two, and
    // has the least shine, so it looks pushed in.
    Button(pressed, Hex(0xD9952E), Hex(0xF0BE5C), Hex(0x5E370A), 0.12f);
    Picture branding(420, 150), mask(420, 150);
    Branding(branding, mask, bold, regular);
    // Writing stops at the first failure and leaves the earlier pictures in place. The output
    // folder must already exist, as nothing here creates it.
    bool ok = background.WriteJPEG(out + "/Background.jpg", 90) &&
              normal.WriteJPEG(out + "/button_normal.jpg", 95) &&
              hover.WriteJPEG(out + "/button_hover.jpg", 95) &&
              pressed.WriteJPEG(out + "/button_pressed.jpg", 95) &&
              branding.WriteJPEG(out + "/Branding.jpg", 92) && mask.WriteJPEG(out + "/BrandingMask.jpg", 95);
    // Faces go before the library, since FT_Done_FreeType also destroys the faces that belong to
    // it. The result is checked afterwards so that both outcomes release them.
    FT_Done_Face(bold.face);
    FT_Done_Face(regular.face);
    FT_Done_FreeType(lib);
    if (!ok)
    {
        std::fprintf(stderr, "%s: cannot write the pictures into %s\n", argv[0], out.c_str());
        return 1;
    }
    return 0;
}
