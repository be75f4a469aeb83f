// Arbitrary bytes as a raw frame block. A block that loads must read the same
// through a file, save to the bytes it was read from (up to its end), load
// again, and survive being read pixel by pixel, copied, drawn into frames of
// every depth with "Normal" and drawn into. The fatal report of an oversized
// buffer is a normal outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/CFile.h"
#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Exercise(CFrame& frame)
{
    CRect clip;
    frame.GetClippingRect(&clip);
    CColor colour;
    for (long y = clip.top - 1; y <= clip.bottom && y < clip.top + 40; ++y)
        for (long x = clip.left - 1; x <= clip.right && x < clip.left + 40; ++x)
        {
            frame.PPoint(x, y);
            frame.PPoint(x, y, &colour);
            frame.Touching(x, y);
        }
    CRect bounds;
    frame.GetNot0Rect(&bounds);
    for (unsigned depth : {8u, 16u, 24u, 32u})
    {
        CFrame target;
        target.Initialize(24, 24, depth);
        target.Blit(&frame, 3, -2, &BlitNormal);
        CRect sourceRect = {clip.left + 1, clip.top + 1, clip.right + 5, clip.bottom};
        CRect destRect = {-4, 2, 40, 20};
        target.Blit(&frame, &sourceRect, &destRect, &BlitNormal);
    }
    CFrame copy;
    copy.Initialize(&frame);
    CColor const red(255, 0, 0, 128);
    frame.FillBox(clip.left, clip.top, clip.right, clip.bottom, red);
    frame.Line(clip.left - 3, clip.top - 5, clip.right + 2, clip.bottom + 7, red);
    frame.Fill8(0x5A);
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
        CFrame frame;
        size_t used = 0;
        bool const loaded = frame.LoadFromMemory(data, size, &used);

        unsigned char* copy = new unsigned char[size ? size : 1];
        std::memcpy(copy, data, size);
        CFile file;
        file.Open(new CMemFileBuf(copy, size), FILEMODE_READ);
        CFrame throughFile;
        Check(throughFile.Load(&file) == loaded);
        if (!loaded)
            return 0;
        Check(used <= size && file.GetPosition() == static_cast<int>(used));

        CMemFileBuf* memory = new CMemFileBuf();
        CFile out;
        out.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE);
        Check(frame.Save(&out));
        Check(memory->GetLength() == used);
        // The version, offsets, size, flags and buffers come back; the depth
        // byte is written from the flags.
        Check(std::memcmp(memory->GetBlock(), data, 1) == 0);
        Check(std::memcmp(memory->GetBlock() + 2, data + 2, 8) == 0);
        Check(std::memcmp(memory->GetBlock() + 12, data + 12, used - 12) == 0);
        CFrame again;
        Check(again.LoadFromMemory(memory->GetBlock(), memory->GetLength(), nullptr));

        Exercise(frame);
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
