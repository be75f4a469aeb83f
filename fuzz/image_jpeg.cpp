// Arbitrary bytes as JPEG data, decoded into a frame the way the menu session
// and the cache decode pictures: a picture or a refusal, never a read past
// the data or a write past the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameImageIO.h"
#include "graphics/images/CJPEGFileIO.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    try
    {
        std::vector<unsigned char> bytes(data, data + size);
        CJPEGFileIO codec;
        CFrame frame;
        if (codec.ReadBitsFromBuffer(&frame, bytes.data(), (unsigned)bytes.size(), "fuzz", 24))
        {
            size_t const n = (size_t)frame.GetWidth() * frame.GetHeight();
            if (frame.GetBitDepth() != 24 || n == 0 || n > kMaxImagePixels || frame.GetScanWidth() != frame.GetWidth())
                abort();
            volatile unsigned char last = frame.GetBuffer()[n * 3 - 1];
            (void)last;
        }
        else if (frame.GetBuffer())
            abort();

        // The same through a file, as JpegFileToRGB reads it.
        CMemFileBuf* source = new CMemFileBuf;
        if (size)
            source->Write(data, (unsigned)size);
        source->SeekAbsolute(0);
        CFile file;
        file.Open(source, FILEMODE_READ);
        unsigned width = 0, height = 0;
        unsigned char* pixels = JpegFileToRGB(&file, &width, &height);
        if ((pixels != nullptr) != (frame.GetBuffer() != nullptr) ||
            (pixels && (width != frame.GetWidth() || height != frame.GetHeight())))
            abort();
        delete[] pixels;
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
