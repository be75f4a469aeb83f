// Shared pieces of the image tests: TGA files assembled byte by byte from the
// file format, ImageMagick as the outside reader and writer, a data folder
// the file layer points at, and file times set by hand.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/CFile.h"
#include "graphics/frames/CFrame.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

typedef std::vector<unsigned char> Bytes;

// An 18-byte TGA header with the given fields (little-endian).
inline Bytes TGAHeader(unsigned idLength, unsigned mapType, unsigned imageType, unsigned width, unsigned height,
                       unsigned bits, unsigned descriptor)
{
    Bytes h(18, 0);
    h[0] = (unsigned char)idLength;
    h[1] = (unsigned char)mapType;
    h[2] = (unsigned char)imageType;
    h[12] = (unsigned char)width;
    h[13] = (unsigned char)(width >> 8);
    h[14] = (unsigned char)height;
    h[15] = (unsigned char)(height >> 8);
    h[16] = (unsigned char)bits;
    h[17] = (unsigned char)descriptor;
    return h;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::string AsString(Bytes const& b)
{
    return std::string(b.begin(), b.end());
}

inline Bytes FileBytes(std::string const& path)
{
    std::string const text = TempDir::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// Points the engine's data folder at a temporary folder for the test.
class ImageDataFolder : public TempDir
{
public:
    ImageDataFolder()
    {
        strcpy(m_Saved, pDataDir);
        strcpy(pDataDir, Path().c_str());
    }
    ~ImageDataFolder() { strcpy(pDataDir, m_Saved); }
    std::string Write(std::string const& relative, Bytes const& data) const
    {
        return WriteFile(relative, AsString(data));
    }

private:
    char m_Saved[sizeof pDataDir];
};

// Sets a file's modification time to a whole second.
inline void SetFileTime(std::string const& path, time_t seconds)
{
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), times)) << path;
}

// The pixel of a plain 32-bit frame at pixel coordinates, as 0xAARRGGBB.
inline uint32_t PixelAt(CFrame const& frame, unsigned x, unsigned y)
{
    uint8_t const* p = frame.GetBuffer() + (static_cast<size_t>(y) * frame.GetScanWidth() + x) * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A plain 32-bit frame from 0xAARRGGBB values, row by row.
inline void Fill32(CFrame* frame, unsigned width, unsigned height, std::vector<uint32_t> const& pixels)
{
    frame->Initialize(width, height, 32);
    uint8_t* p = frame->GetBuffer();
    for (size_t i = 0; i < pixels.size() && i < static_cast<size_t>(width) * height; ++i, p += 4)
    {
        p[0] = (uint8_t)pixels[i];
        p[1] = (uint8_t)(pixels[i] >> 8);
        p[2] = (uint8_t)(pixels[i] >> 16);
        p[3] = (uint8_t)(pixels[i] >> 24);
    }
}

// ImageMagick's convert (the real one, never a wrapper on the PATH).
inline std::string MagickConvert()
{
    for (char const* candidate : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return std::string();
}

#define REQUIRE_IMAGEMAGICK()                                                                                      \
    if (MagickConvert().empty())                                                                                   \
    GTEST_SKIP() << "ImageMagick (scripts/deps.sh installs it) is missing"

inline ChildResult Magick(std::vector<std::string> args)
{
    args.insert(args.begin(), MagickConvert());
    return RunProgram(args);
}

// ImageMagick's reading of a picture as raw bytes in the given map ("rgba",
// "rgb", "gray"), top row first. ImageMagick 6 keeps a TGA's row order as
// the picture's orientation instead of applying it, so it is applied here.
inline Bytes MagickRaw(std::string const& path, std::string const& map)
{
    ChildResult const r = Magick({path, "-auto-orient", "-depth", "8", map + ":-"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return Bytes(r.out.begin(), r.out.end());
}
