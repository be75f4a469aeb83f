// The drawing of 8-bit-alpha 16-bit run-length frames written out from the
// stream format and the pixel rules, pixel by pixel, as the reference the
// renderer's tests compare with.
#pragma once

#include <cstdint>

#include "graphics/frames/CFrame.h"

// Every drawn pixel of the frame in rows top to bottom - 1, read from its
// streams as the format describes them: the main stream's records (skip
// 0x80 | n; literal 0x40 | n and n pixels; fill n and one pixel) as
// put(x, y, colour, 255, false), then the translucent stream's records with
// the alpha bytes beside them (one per literal pixel, one per fill) as
// put(x, y, colour, alpha, true).
template <class Put> void ForEachModelPixel(CFrame const& source, int32_t top, int32_t bottom, Put const& put)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        uint8_t const* bytes = pass == 0 ? source.GetBuffer() : source.GetBuffer80();
        uint32_t const* rows = pass == 0 ? source.GetYTable() : source.GetYTable80();
        if (!bytes || (pass == 1 && !source.GetBuffer60()))
            continue;
        for (int32_t y = top; y < bottom; ++y)
        {
            uint8_t const* c = bytes + rows[y];
            uint8_t const* alpha = pass == 0 ? nullptr : source.GetBuffer60() + source.GetYTable60()[y];
            int32_t x = 0;
            while (x < int32_t(source.GetWidth()))
            {
                uint8_t const control = *c++;
                unsigned const n = control & 0x3F;
                if (control & 0x80)
                    x += control & 0x7F;
                else if (control & 0x40)
                    for (unsigned i = 0; i < n; ++i, c += 2, ++x)
                        put(x, y, uint16_t(c[0] | c[1] << 8), alpha ? *alpha++ : 255u, pass == 1);
                else
                {
                    uint16_t const colour = uint16_t(c[0] | c[1] << 8);
                    c += 2;
                    unsigned const a = alpha ? *alpha++ : 255u;
                    for (unsigned i = 0; i < n; ++i, ++x)
                        put(x, y, colour, a, pass == 1);
                }
            }
        }
    }
}

// The 565 blend from its rule: red and blue move by floor((s - d) * (a >> 3)
// / 32), green by floor((s - d) * (a >> 2) / 64).
inline uint16_t ModelBlend565(uint16_t d, uint16_t s, unsigned a)
{
    auto move = [](int dc, int sc, int k, int steps)
    {
        int const t = (sc - dc) * k;
        return dc + (t >= 0 ? t / steps : -((-t + steps - 1) / steps));
    };
    int const r = move(d >> 11, s >> 11, int(a >> 3), 32);
    int const g = move((d >> 5) & 63, (s >> 5) & 63, int(a >> 2), 64);
    int const b = move(d & 31, s & 31, int(a >> 3), 32);
    return uint16_t(r << 11 | g << 5 | b);
}

// A 5- or 6-bit channel widened to the nearest 8-bit value (no value lies
// half way).
inline uint8_t ModelWiden(unsigned v, unsigned top)
{
    return uint8_t((v * 510 + top) / (2 * top));
}
