// Arbitrary bytes as a source image on disk, loaded the way the cache builds
// a picture: found by the registry, read, filtered, and rewritten in the
// encoded form when it is a plain TGA. The loaded picture must be the file's
// own pixels; a rewritten source must hold the same pixels in an encoded TGA
// and load again without another rewrite; a source that does not load is
// left as it was, and a failed load leaves the frame without bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/files/CFile.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/images/CTGAFileIO.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"
#include "FuzzTempFolder.h"

namespace
{
FuzzTempFolder s_Folder("image_source");

std::vector<unsigned char> ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file decoded at its own depth, as a frame's rows of bytes; empty when
// it does not decode.
std::vector<unsigned char> Decode(std::vector<unsigned char> const& file, unsigned* depth)
{
    CTGAFileIO codec;
    *depth = codec.GetBitDepth(file.data(), static_cast<unsigned>(file.size()));
    CFrame frame;
    if (*depth == 0 ||
        !codec.ReadBitsFromBuffer(&frame, file.data(), static_cast<unsigned>(file.size()), "fuzz", *depth))
        return {};
    uint8_t const* bits = frame.GetBuffer();
    return std::vector<unsigned char>(bits, bits + size_t(frame.GetWidth()) * frame.GetHeight() * (*depth / 8));
}

// Loads Picture from the folder through the registry with a chain that keeps
// the file's depth; the frame's bytes, or empty when the load fails (which
// must leave the frame without bits).
std::vector<unsigned char> Load(std::string const& folder)
{
    std::unique_ptr<CFrameImageIO> codec(
        CFrameImageIO::CreateCompatibleImageIOForExistingFile(folder.c_str(), "Picture", FILEMODE_NAME_UNCHANGED));
    if (!codec)
        abort();
    CFrame frame;
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    if (!codec->LoadAndProcessFrame(&frame, &chain, FILEMODE_NAME_UNCHANGED))
    {
        if (frame.GetBuffer())
            abort();
        return {};
    }
    uint8_t const* bits = frame.GetBuffer();
    if (!bits || frame.GetScanWidth() != frame.GetWidth())
        abort();
    return std::vector<unsigned char>(bits,
                                      bits + size_t(frame.GetWidth()) * frame.GetHeight() * frame.GetBytesPerPixel());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<unsigned char> const original(data, data + size);
    std::string const folder = s_Folder.Path();
    std::string const path = folder + "/Picture.tga";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
        if (!out)
            abort();
    }
    try
    {
        unsigned depth = 0;
        std::vector<unsigned char> const expected = Decode(original, &depth);
        std::vector<unsigned char> const loaded = Load(folder);
        if (loaded != expected)
            abort();
        std::vector<unsigned char> const after = ReadAll(path);
        STargaHeader header;
        bool const plain = ReadTGAInfo(original.data(), static_cast<unsigned>(original.size()), &header) &&
                           header.m_ImageType != 10;
        if (expected.empty() || !plain)
        {
            // Nothing to rewrite: the source stays as it was.
            if (after != original)
                abort();
        }
        else
        {
            // Rewritten as an encoded TGA of the same pixels, which loads
            // again as it is.
            unsigned newDepth = 0;
            if (!ReadTGAInfo(after.data(), static_cast<unsigned>(after.size()), &header) ||
                header.m_ImageType != 10 || Decode(after, &newDepth) != expected || newDepth != depth)
                abort();
            if (Load(folder) != expected || ReadAll(path) != after)
                abort();
        }
    }
    catch (FatalReported const&)
    {
        // Only the registry's fatal reports (two types for one name, a
        // source that may not be rewritten) may end a load; neither applies.
        abort();
    }
    return 0;
}
