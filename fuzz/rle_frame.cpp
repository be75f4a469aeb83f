// Arbitrary bytes as a raw frame block holding run-length streams: the block
// is read (which checks the streams), then the frame is read pixel by pixel
// and drawn, whole and clipped, with every blit type that has a row for it
// into destinations of every depth. The sanitizers watch the buffers; the
// fatal report of an oversized block is a normal outcome.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/FatalReport.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTilingBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "FuzzFatalHook.h"

namespace
{
void DrawInto(CFrame const& source, unsigned depth, uint8_t clipSeed)
{
    unsigned const w = source.GetWidth(), h = source.GetHeight();
    if (w == 0 || h == 0 || w > 1024 || h > 256)
        return;
    CFrame dest;
    dest.Initialize(w + 3, h, depth);
    if (!dest.HasBits())
        return;
    int32_t const left = int32_t(clipSeed % w);
    int32_t const right = left + 1 + int32_t((clipSeed / 7) % (w - unsigned(left)));
    CRect const rects[2][2] = {{{0, 0, int32_t(w), int32_t(h)}, {3, 0, int32_t(w) + 3, int32_t(h)}},
                               {{left, 0, right, int32_t(h)}, {left + 1, 0, right + 1, int32_t(h)}}};
    for (CBlitType* type : {static_cast<CBlitType*>(&BlitNormal), static_cast<CBlitType*>(&BlitTrans)})
        for (float opacity : {1.0f, 0.5f})
        {
            type->SetOpacity(opacity);
            if (BlitFunction const f = type->GetBlitFunction(&source, &dest))
                for (auto const& r : rects)
                    f(&source, &r[0], &dest, &r[1], type);
            type->SetOpacity(1.0f);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t const clipSeed = data[0];
    try
    {
        CFrame frame;
        size_t used = 0;
        if (!frame.LoadFromMemory(data + 1, size - 1, &used) || !frame.IsRLE())
            return 0;
        unsigned const w = frame.GetWidth(), h = frame.GetHeight();
        for (unsigned y = 0; y < h && y < 64; ++y)
            for (unsigned x = 0; x < w && x < 256; ++x)
            {
                CColor c;
                frame.PPoint(long(x), long(y));
                frame.PPoint(long(x), long(y), &c);
                frame.Touching(long(x), long(y));
            }
        for (unsigned depth : {8u, 16u, 24u, 32u})
            DrawInto(frame, depth, clipSeed);
        // Painting a texture into the streams rewrites pixels in place.
        if (frame.GetBitDepth() == 16)
        {
            CFrame texture;
            texture.Initialize(4, 4, 16);
            CRect s{clipSeed, 3, clipSeed + int32_t(w), 3 + int32_t(h)}, d{0, 0, int32_t(w), int32_t(h)};
            if (BlitFunction const f = BlitNormalWrap.GetBlitFunction(&texture, &frame))
                f(&texture, &s, &frame, &d, &BlitNormalWrap);
        }
        // Converting the streams of a 24-bit frame to 16 bits works in place.
        CFilterChangeBitDepth to16(false, 16);
        to16.ProcessFrame(&frame, nullptr);
        for (unsigned depth : {16u, 32u})
            DrawInto(frame, depth, clipSeed);
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
