// A PNG file read back with libpng as 8-bit RGB, for tests that look at the
// pictures a program saved (screen dumps, frames written by a host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PngPicture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes a pixel
    // The pixel at (x, y) as 0xRRGGBB.
    uint32_t At(int x, int y) const
    {
        uint8_t const* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// False when the file is missing or not a PNG libpng can read.
bool ReadPngPicture(std::string const& path, PngPicture& out);
