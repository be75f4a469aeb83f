// Arbitrary bytes as a ".Frame" cache file body (kind byte and body), the way
// the cache and the sequence cache read it: a 32-bit picture of exactly its
// stated size or a refusal. A picture that loads must be written and read
// back to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameImageIO.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    try
    {
        CFile file;
        file.Open(MemoryOf(data, size), FILEMODE_READ);
        CFrame frame;
        if (!frame.LoadCompressedFromOpenFile(&file))
        {
            if (frame.GetBuffer())
                abort();
            return 0;
        }
        unsigned const width = frame.GetWidth(), height = frame.GetHeight();
        if (frame.GetBitDepth() != 32 || frame.GetScanWidth() != width || width == 0 || height == 0 ||
            (uint64_t)width * height > kMaxImagePixels)
            abort();
        CFile again;
        again.Open(new CMemFileBuf, FILEMODE_READ | FILEMODE_WRITE);
        if (!frame.SaveCompressedToOpenFile(&again, 65, true))
            abort();
        again.SeekAbsolute(0);
        CFrame back;
        if (!back.LoadCompressedFromOpenFile(&again) || back.GetWidth() != width || back.GetHeight() != height ||
            memcmp(back.GetBuffer(), frame.GetBuffer(), (size_t)width * height * 4) != 0)
            abort();
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
