// Pictures of the launcher: JPEG decoding (libjpeg), the branding mask, and
// drawing into the 32-bit canvas the window presents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A picture of 32-bit pixels 0xAARRGGBB (bytes blue, green, red, alpha).
struct PRImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height, rows top first
};

// The launcher's drawing surface: 32-bit pixels 0x00RRGGBB, rows top first,
// rows of width pixels. The pixels are the canvas's own, or a buffer the
// window lends it, so that a frame is drawn where it is presented from.
struct PRCanvas
{
    int width = 0;
    int height = 0;

    PRCanvas() = default;
    PRCanvas(const PRCanvas&) = delete;
    PRCanvas& operator=(const PRCanvas&) = delete;

    // Own pixels of the size, every one the colour.
    void Resize(int w, int h, uint32_t colour);
    // Draws into the lent buffer of w x h pixels from now on (its owner keeps
    // it alive while the canvas draws); the canvas's own pixels are freed.
    void Attach(uint32_t* lent, int w, int h);
    uint32_t* Pixels() { return m_Pixels; }
    const uint32_t* Pixels() const { return m_Pixels; }
    size_t PixelCount() const { return size_t(width) * size_t(height); }

    void Fill(uint32_t colour);
    // Fills the rectangle (clipped), colour 0xRRGGBB.
    void FillRect(int x, int y, int w, int h, uint32_t colour);
    // Blends src over the canvas with its top-left corner at (x, y), clipped.
    void DrawImage(const PRImage& src, int x, int y);
    uint32_t At(int x, int y) const { return m_Pixels[size_t(y) * size_t(width) + size_t(x)]; }

private:
    std::vector<uint32_t> m_Own; // the pixels when none are lent
    uint32_t* m_Pixels = nullptr;
};

// Largest picture the launcher accepts: every picture it shows has its place
// on the start screen (background, buttons, branding and its mask), so twice
// the window on either side is plenty. The size is checked before decoding:
// a few hundred bytes can claim a picture that takes a quarter of a second
// and tens of megabytes to decode.
const int kPRMaxImageWidth = 2 * 720;
const int kPRMaxImageHeight = 2 * 540;

// Every decoder below that refuses a picture puts the reason into *reason
// when reason is given: libjpeg's own message ("Not a JPEG file: starts with
// 0x47 0x49", "Empty input file", "Unsupported color conversion request" for
// a CMYK picture), or the launcher's for a picture too large.

// Decodes a JPEG held in memory; null when it is not a JPEG libjpeg can read
// or is larger than kPRMaxImageWidth x kPRMaxImageHeight. Every pixel is
// opaque.
std::unique_ptr<PRImage> PRDecodeJPEG(const uint8_t* data, size_t size, std::string* reason = nullptr);
std::unique_ptr<PRImage> PRLoadJPEGFile(const char* path, std::string* reason = nullptr);
// Decodes a JPEG held in memory straight onto the canvas with its top-left
// corner at (x, y), clipped: the canvas ends as DrawImage of PRDecodeJPEG's
// picture leaves it, without the picture's own buffer. False, with the canvas
// unchanged, for what PRDecodeJPEG refuses at its header; false for a picture
// that fails later in its data, whose rows may then be partly drawn.
bool PRDrawJPEG(PRCanvas& canvas, const uint8_t* data, size_t size, int x, int y, std::string* reason = nullptr);

// The image with the mask, scaled to the image's size, as its opacity: each
// grey level of the mask is the opacity of the image's pixel (white opaque,
// black transparent).
std::unique_ptr<PRImage> CreateMaskedImage(const PRImage& image, const PRImage& mask);
// The same on the image itself, with the mask a JPEG held in memory that is
// decoded row by row (no picture of it is made). False when the image is empty
// or the mask is refused as PRDecodeJPEG refuses it; the image's opacity is
// then not to be relied on.
bool PRApplyJPEGMask(PRImage& image, const uint8_t* data, size_t size, std::string* reason = nullptr);
