// Arbitrary bytes as a ".Frame" cache file body (kind byte and body), the way
// the sequence cache reads it, and as a whole cache file (the picture's
// 8-byte offset, then the body), the way the cache reads it from disk: a
// 32-bit picture of exactly its stated size or a refusal without bits. A
// picture that loads must be written and read back to the same pixels, and
// a whole file to the same offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/images/FrameCacheFile.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"
#include "FuzzTempFolder.h"

#include <fstream>
#include <string>

namespace
{
FuzzTempFolder s_Folder("image_cache");

// A loaded picture is plain 32-bit of a size the reader accepts.
void CheckLoaded(CFrame const& frame)
{
    unsigned const width = frame.GetWidth(), height = frame.GetHeight();
    if (frame.GetBitDepth() != 32 || frame.GetScanWidth() != width || width == 0 || height == 0 ||
        (uint64_t)width * height > kMaxImagePixels || !frame.GetBuffer())
        abort();
}

bool SamePixels(CFrame const& a, CFrame const& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           memcmp(a.GetBuffer(), b.GetBuffer(), (size_t)a.GetWidth() * a.GetHeight() * 4) == 0;
}

// The bytes as a whole cache file on disk.
void WholeFile(uint8_t const* data, size_t size)
{
    std::string const path = s_Folder.Path() + "/Picture.Frame";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
        if (!out)
            abort();
    }
    CFrame frame;
    if (!ReadFrameCacheFile(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED))
    {
        if (frame.GetBuffer())
            abort();
        return;
    }
    CheckLoaded(frame);
    // The offset is the first two little-endian 32-bit values, as a frame
    // keeps them (16 bits each).
    if (size < 8)
        abort();
    int32_t x, y;
    memcpy(&x, data, 4);
    memcpy(&y, data + 4, 4);
    if (frame.GetUpperLeftOffsetX() != int16_t(x) || frame.GetUpperLeftOffsetY() != int16_t(y))
        abort();
    std::string const again = s_Folder.Path() + "/Again.Frame";
    if (!WriteFrameCacheFile(&frame, again.c_str(), FILEMODE_NAME_UNCHANGED, 65, true))
        abort();
    CFrame back;
    if (!ReadFrameCacheFile(&back, again.c_str(), FILEMODE_NAME_UNCHANGED) || !SamePixels(back, frame) ||
        back.GetUpperLeftOffsetX() != frame.GetUpperLeftOffsetX() ||
        back.GetUpperLeftOffsetY() != frame.GetUpperLeftOffsetY())
        abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    try
    {
        WholeFile(data, size);
        CFile file;
        file.Open(MemoryOf(data, size), FILEMODE_READ);
        CFrame frame;
        if (!frame.LoadCompressedFromOpenFile(&file))
        {
            if (frame.GetBuffer())
                abort();
            return 0;
        }
        CheckLoaded(frame);
        CFile again;
        again.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
        if (!frame.SaveCompressedToOpenFile(&again, 65, true))
            abort();
        again.SeekAbsolute(0);
        CFrame back;
        if (!back.LoadCompressedFromOpenFile(&again) || !SamePixels(back, frame))
            abort();
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
