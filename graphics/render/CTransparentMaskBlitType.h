#pragma once
// "Transparent Mask": pixel value 0 of a plain 8- or 16-bit source is
// transparent and leaves the destination as it was; everything else draws as
// with "Normal". The default blit type of fonts, sequences and stand-alone
// images.

#include "graphics/render/CBlitNormal.h"

class CBlitTrans : public CBlitType
{
public:
    CBlitTrans();
    ~CBlitTrans() override;
};

// The global "Transparent Mask" blit type, index 1 of CBlitTypeList.
extern CBlitTrans BlitTrans;

// Skip strips: a source value 0 leaves the destination pixel unchanged.
template <class T> struct CSkipColor0Strip
{
    static void DoStrip(T* d, T const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            if (s[i])
                d[i] = s[i];
    }
};

struct C8To16StripSkip0
{
    static void DoStrip(uint16_t* d, uint8_t const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            if (s[i])
                d[i] = static_cast<uint16_t>(CBlitType::p16BitGamePaletteLookup[s[i]]);
    }
};

template <class P> struct C8ToPaletteStripSkip0
{
    static void DoStrip(P* d, uint8_t const* s, unsigned count, unsigned char const* palette, unsigned,
                        unsigned)
    {
        if (palette == nullptr)
            return;
        for (unsigned i = 0; i < count; ++i)
            if (s[i])
                d[i] = PaletteEntryPixel<P>(palette + 3 * s[i]);
    }
};
using C8To24StripSkip0 = C8ToPaletteStripSkip0<Pixel24>;
using C8To32StripSkip0 = C8ToPaletteStripSkip0<Pixel32>;

struct C16To24StripSkip0
{
    static void DoStrip(Pixel24* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            if (s[i])
                d[i] = StripDetail::Widen565(s[i]);
    }
};
