// JPEG pictures encoded here by libjpeg, for tests that need a real stream
// of a known pattern (grey or RGB, baseline or progressive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// sample(i, y) is byte i of row y, the components of a pixel interleaved
// (i runs to width x 1 for grey, width x 3 for RGB).
using TestJpegSample = uint8_t (*)(size_t i, size_t y);

std::string EncodeTestJpeg(int width, int height, bool grey, bool progressive, TestJpegSample sample);

// A colour baseline JPEG whose Huffman tables are made for its own data
// (optimised) rather than the standard ones.
std::string EncodeTestJpegOptimised(int width, int height, TestJpegSample sample);
// The JPEG without its marker segments of that code before the first scan:
// 0xC4 (Huffman tables, as Motion-JPEG frames leave out the standard ones)
// or 0xDB (quantization tables).
std::string WithoutJpegSegments(std::string const& jpeg, unsigned char marker);

// A JPEG of four components (CMYK, or YCCK when ycck) in a pattern.
std::string EncodeTestJpegCMYK(int width, int height, bool ycck);
// The JPEG with the size in its frame header replaced (the data is left as
// it is): a small file that claims a large picture.
std::string WithJpegSize(std::string jpeg, unsigned width, unsigned height);

// libjpeg's own decoding (its memory source, one row at a time): three bytes
// a pixel, red, green, blue, or blue, green, red when bgr; libjpeg pads a
// stream cut short.
struct TestJpegPicture
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
TestJpegPicture DecodeTestJpeg(std::string const& jpeg, bool bgr);
