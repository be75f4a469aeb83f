// How the sample art programs save what they paint: a 32-bit TGA through the
// engine's own writer (so qvimage reads back exactly what was painted) and
// the picture's build settings as a text file beside it.
#pragma once

#include <cstdio>
#include <string>

#include "graphics/frames/CColor.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CTGAFileIO.h"

namespace sample_art
{
// A width x height picture whose pixel (x, y) is colour(x, y), a CColor.
template <class ColourAt> bool WriteTga(std::string const& path, int width, int height, ColourAt colour)
{
    CFrame frame;
    frame.Initialize(unsigned(width), unsigned(height), 32);
    frame.Erase();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.PSet(x, y, colour(x, y));
    return CTGAFileIO::InternalSave(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED);
}

// The text as it stands, with no line ends translated.
inline bool WriteText(std::string const& path, char const* text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool const ok = std::fputs(text, f) >= 0;
    return std::fclose(f) == 0 && ok;
}
} // namespace sample_art
