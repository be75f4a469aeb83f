// Pictures of the launcher: JPEG decoding (libjpeg), the branding mask, and
// drawing into the 32-bit canvas the window presents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A picture of 32-bit pixels 0xAARRGGBB (bytes blue, green, red, alpha).
struct PRImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height, rows top first
};

// The launcher's drawing surface: 32-bit pixels 0x00RRGGBB, rows top first.
struct PRCanvas
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void Resize(int w, int h, uint32_t colour);
    void Fill(uint32_t colour);
    // Fills the rectangle (clipped), colour 0xRRGGBB.
    void FillRect(int x, int y, int w, int h, uint32_t colour);
    // Blends src over the canvas with its top-left corner at (x, y), clipped.
    void DrawImage(const PRImage& src, int x, int y);
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Largest picture the launcher accepts: every picture it shows has its place
// on the start screen (background, buttons, branding and its mask), so twice
// the window on either side is plenty. The size is checked before decoding:
// a few hundred bytes can claim a picture that takes a quarter of a second
// and tens of megabytes to decode.
const int kPRMaxImageWidth = 2 * 720;
const int kPRMaxImageHeight = 2 * 540;

// Decodes a JPEG held in memory; null when it is not a JPEG libjpeg can read
// or is larger than kPRMaxImageWidth x kPRMaxImageHeight. Every pixel is
// opaque.
std::unique_ptr<PRImage> PRDecodeJPEG(const uint8_t* data, size_t size);
std::unique_ptr<PRImage> PRLoadJPEGFile(const char* path);

// The image with the mask, scaled to the image's size, as its opacity: each
// grey level of the mask is the opacity of the image's pixel (white opaque,
// black transparent).
std::unique_ptr<PRImage> CreateMaskedImage(const PRImage& image, const PRImage& mask);
