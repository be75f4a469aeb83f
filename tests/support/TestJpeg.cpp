/*
 * Makes JPEG streams from a sample function, alters their markers and decodes streams to pixels
 * through libjpeg. The encoding functions share Encode and differ in components, colour spaces and
 * options. WithoutJpegSegments and WithJpegSize edit the bytes alone and never re-encode, so the
 * compressed data stays as it was.
 */
#include "support/TestJpeg.h"

#include <cstdio> // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace
{
// libjpeg's encoding of rows of components samples per pixel in the colour
// space given, stored as the colour space asked for.
std::string Encode(int width, int height, int components, J_COLOR_SPACE in, J_COLOR_SPACE stored,
                   bool progressive, TestJpegSample sample, bool optimise = false)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // The error manager must be in place before the create call, which can already report errors.
    // The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = in;
    // The defaults depend on the input colour space, so that is set before; the stored colour
    // space and the options come after, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    if (progressive)
        jpeg_simple_progression(&c);
    if (optimise)
        c.optimize_coding = TRUE;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(width) * size_t(components));
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (c.next_scanline < c.image_height)
    {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = sample(i, c.next_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // libjpeg allocated the buffer, and it outlives the compressor, so it is copied and then freed
    // here.
    std::string jpeg(reinterpret_cast<char*>(out), size);
    std::free(out);
    return jpeg;
}
} // namespace

std::string EncodeTestJpeg(int width, int height, bool grey, bool progressive, TestJpegSample sample)
{
    return grey ? Encode(width, height, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, progressive, sample)
                : Encode(width, height, 3, JCS_RGB, JCS_YCbCr, progressive, sample);
}

std::string EncodeTestJpegOptimised(int width, int height, TestJpegSample sample)
{
    return Encode(width, height, 3, JCS_RGB, JCS_YCbCr, false, sample, true);
}

std::string WithoutJpegSegments(std::string const& jpeg, unsigned char marker)
{
    // The first two bytes are the start-of-image marker, which has no length.
    std::string out = jpeg.substr(0, 2);
    size_t i = 2;
    // Marker segments up to the first scan: marker, then a big-endian length
    // that counts itself.
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF)
    {
        unsigned char const code = static_cast<unsigned char>(jpeg[i + 1]);
        size_t const length =
            size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8 | static_cast<unsigned char>(jpeg[i + 3]);
        // Stops at the start of scan (0xDA) or at a segment that runs past the end; the rest is
        // copied unchanged. Length bytes 0x00 0x43 mean 67, so that segment takes 69 bytes with
        // its marker.
        if (code == 0xDA || i + 2 + length > jpeg.size())
            break;
        if (code != marker)
            out += jpeg.substr(i, 2 + length);
        i += 2 + length;
    }
    return out + jpeg.substr(i);
}

std::string EncodeTestJpegCMYK(int width, int height, bool ycck)
{
    // The cast wraps the pattern at 256: i 10 and y 3 give 290 + 21 = 311, stored as 55.
    return Encode(width, height, 4, JCS_CMYK, ycck ? JCS_YCCK : JCS_CMYK, false,
                  [](size_t i, size_t y) { return static_cast<uint8_t>(i * 29 + y * 7); });
}

TestJpegPicture DecodeTestJpeg(std::string const& jpeg, bool bgr)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    // Silences messages such as warnings about a stream cut short; a fatal error still ends the
    // process.
    e.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<unsigned char const*>(jpeg.data()), (unsigned long)jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_start_decompress(&d);
    TestJpegPicture picture;
    picture.width = int(d.output_width);
    picture.height = int(d.output_height);
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height) * 3);
    while (d.output_scanline < d.output_height)
    {
        JSAMPROW rows[1] = {&picture.pixels[size_t(d.output_scanline) * size_t(picture.width) * 3]};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return picture;
}

std::string WithJpegSize(std::string jpeg, unsigned width, unsigned height)
{
    // Finds the first frame header, 0xC0 to 0xCF without 0xC4, 0xC8 and 0xCC, which are no frame
    // headers. Without one the stream comes back unchanged. Sizes are 16-bit big-endian: height
    // 300 becomes 0x01, 0x2C, and bits above 65535 are lost.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (static_cast<unsigned char>(jpeg[i + 1]) & 0xF0) == 0xC0 &&
            static_cast<unsigned char>(jpeg[i + 1]) != 0xC4 && static_cast<unsigned char>(jpeg[i + 1]) != 0xC8 &&
            static_cast<unsigned char>(jpeg[i + 1]) != 0xCC)
        {
            // Marker, length (2), precision (1), height (2), width (2).
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width);
            break;
        }
    return jpeg;
}
