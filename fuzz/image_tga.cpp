// Arbitrary bytes as a TGA source image, read at every frame depth. Whatever
// reads at 32 bits must be written as run-length rows and read back to the
// same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/images/CTGAFileIO.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // An exact-size copy, so that a read past the length is caught.
    std::vector<unsigned char> bytes(data, data + size);
    unsigned const length = static_cast<unsigned>(size);
    try
    {
        CTGAFileIO codec;
        unsigned const fileDepth = codec.GetBitDepth(bytes.data(), length);
        for (unsigned depth : {8u, 16u, 24u, 32u})
        {
            CFrame frame;
            bool const read = codec.ReadBitsFromBuffer(&frame, bytes.data(), length, "fuzz", depth);
            if (read != (frame.GetBuffer() != nullptr) || (read && fileDepth == 0))
                abort();
            if (!read || depth != 32)
                continue;
            // Write the picture as an encoded file and read it back.
            unsigned const width = frame.GetWidth(), height = frame.GetHeight();
            std::vector<unsigned char> file(18, 0);
            file[2] = 10;
            file[12] = (unsigned char)width;
            file[13] = (unsigned char)(width >> 8);
            file[14] = (unsigned char)height;
            file[15] = (unsigned char)(height >> 8);
            file[16] = 32;
            file[17] = 0x20;
            std::vector<unsigned char> row(2 * width * 4);
            for (unsigned y = 0; y < height; ++y)
            {
                unsigned const n = EncodeTGARow(row.data(), frame.GetBuffer() + (size_t)y * width * 4, width, 4);
                file.insert(file.end(), row.begin(), row.begin() + n);
            }
            CFrame back;
            if (!codec.ReadBitsFromBuffer(&back, file.data(), (unsigned)file.size(), "again", 32) ||
                memcmp(back.GetBuffer(), frame.GetBuffer(), (size_t)width * height * 4) != 0)
                abort();
        }
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
