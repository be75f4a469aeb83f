#pragma once
// "Normal": copies a frame into a frame of any of the four depths, converting
// the pixel format on the way and honouring the blit type's opacity. Also the
// family of uncompressed-to-uncompressed blit functions (row loop and
// per-pixel conversion strips) that other blit types register with their
// own strips.

#include <cstdint>
#include <cstring>

#include "graphics/frames/CFrameInterface.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/StripKernels.h"

class CBlitNormal : public CBlitType
{
public:
    CBlitNormal();
    ~CBlitNormal() override;
};

// The global "Normal" blit type, index 0 of CBlitTypeList.
extern CBlitNormal BlitNormal;

// ---------------------------------------------------------------------------
// Conversion strips. DoStrip(destination, source, count, palette table,
// destination x, destination y) converts one run of pixels; no strip here
// reads x and y. The palette table is a 768-byte RGB table (blue, green,
// red per entry) or null.

template <class T> struct CMemCopyStrip
{
    static void DoStrip(T* d, T const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        std::memcpy(d, s, sizeof(T) * size_t(count));
    }
};

struct C8To16Strip
{
    static void DoStrip(uint16_t* d, uint8_t const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            d[i] = static_cast<uint16_t>(CBlitType::p16BitGamePaletteLookup[s[i]]);
    }
};

// One entry of a palette table (blue, green, red) as a destination pixel;
// the 32-bit pixel is opaque.
template <class P> P PaletteEntryPixel(unsigned char const* e);
template <> inline Pixel24 PaletteEntryPixel<Pixel24>(unsigned char const* e)
{
    return Pixel24{e[0], e[1], e[2]};
}
template <> inline Pixel32 PaletteEntryPixel<Pixel32>(unsigned char const* e)
{
    return Pixel32{e[0], e[1], e[2], 255};
}

template <class P> struct C8ToPaletteStrip
{
    static void DoStrip(P* d, uint8_t const* s, unsigned count, unsigned char const* palette, unsigned,
                        unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            d[i] = PaletteEntryPixel<P>(palette + 3 * s[i]);
    }
};
using C8To24Strip = C8ToPaletteStrip<Pixel24>;
using C8To32Strip = C8ToPaletteStrip<Pixel32>;

struct C16To8Strip
{
    static void DoStrip(uint8_t* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        unsigned char const* inverse = CBlitType::InvGamePalette16.GetTable();
        for (unsigned i = 0; i < count; ++i)
            d[i] = inverse[s[i]];
    }
};

// Widening 565 to 8-bit channels: the rounding of pTable5BitTo8Bit and
// pTable6BitTo8Bit computed as (v * 527 + 23) >> 6 and (v * 259 + 33) >> 6,
// which give the tables' values for every level. Plain arithmetic in 16-bit
// lanes lets the compiler convert several pixels per instruction.
namespace WidenDetail
{
inline uint32_t Widen565To8888(uint16_t p)
{
    uint16_t const r = static_cast<uint16_t>(((p >> 11) * 527 + 23) >> 6);
    uint16_t const g = static_cast<uint16_t>((((p >> 5) & 63) * 259 + 33) >> 6);
    uint16_t const b = static_cast<uint16_t>(((p & 31) * 527 + 23) >> 6);
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
// A run of 565 pixels into 32-bit pixels with alpha 255: the back buffer's
// copy-out to hosts. Sixteen pixels at a time in AVX2 lanes where the
// processor has them, else eight in SSE2 lanes; the same values either way.
void WidenRun565To8888(void* destination, uint16_t const* source, unsigned count);
// The two ways, for tests; the AVX2 one only where HasAVX2() is true.
void WidenRun565To8888SSE2(void* destination, uint16_t const* source, unsigned count);
void WidenRun565To8888AVX2(void* destination, uint16_t const* source, unsigned count);
bool HasAVX2();
} // namespace WidenDetail

struct C16To24Strip
{
    static void DoStrip(Pixel24* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        uint8_t* out = reinterpret_cast<uint8_t*>(d);
        for (unsigned i = 0; i < count; ++i)
        {
            uint32_t const v = WidenDetail::Widen565To8888(s[i]);
            out[3 * size_t(i)] = static_cast<uint8_t>(v);
            out[3 * size_t(i) + 1] = static_cast<uint8_t>(v >> 8);
            out[3 * size_t(i) + 2] = static_cast<uint8_t>(v >> 16);
        }
    }
};

struct C16To32Strip
{
    static void DoStrip(Pixel32* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        WidenDetail::WidenRun565To8888(d, s, count);
    }
};

struct C24To8Strip
{
    static void DoStrip(uint8_t* d, Pixel24 const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        unsigned char const* inverse = CBlitType::InvGamePalette15.GetTable();
        for (unsigned i = 0; i < count; ++i)
            d[i] = inverse[CBlitType::RoundingTable8To5BitShift10[s[i].r] + CBlitType::RoundingTable8To5BitShift5[s[i].g] +
                           CBlitType::RoundingTable8To5Bit[s[i].b]];
    }
};

struct C24To16Strip
{
    static void DoStrip(uint16_t* d, Pixel24 const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            d[i] = static_cast<uint16_t>(CBlitType::RoundingTable8To5BitShift11[s[i].r] +
                                         CBlitType::RoundingTable8To6BitShift5[s[i].g] +
                                         CBlitType::RoundingTable8To5Bit[s[i].b]);
    }
};

struct C24To32Strip
{
    static void DoStrip(Pixel32* d, Pixel24 const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            d[i] = Pixel32{s[i].b, s[i].g, s[i].r, 255};
    }
};

// Opaque 32 to 24: alpha above 252 copies, 0 leaves the destination,
// anything else blends with the alpha itself.
struct C32To24Strip
{
    static void DoStrip(Pixel24* d, Pixel32 const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            unsigned const a = s[i].a;
            if (a > 252)
                d[i] = Pixel24{s[i].b, s[i].g, s[i].r};
            else if (a)
                d[i] = CGetPixelWithAlpha32To24::GetBlendPixel(d[i], s[i], a);
        }
    }
};

// Translucent 8 to 8: the 80 % source over 20 % destination mix.
struct CAlphaByteMixSource80_Dest20
{
    static void DoStrip(uint8_t* d, uint8_t const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        unsigned char const* mix = CBlitType::Alpha20_80.GetTable();
        for (unsigned i = 0; i < count; ++i)
            d[i] = mix[d[i] * 256u + s[i]];
    }
};

// Translucent 16 to 16: every pixel blended at the blit's opacity.
struct CCopySingleAlphaStrip16To16
{
    static void DoStrip(uint16_t* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        unsigned const a = CBlitType::pCurAlphaMullTable[255];
        for (unsigned i = 0; i < count; ++i)
            d[i] = CGetPixelWithAlpha16To16::GetBlendPixel(d[i], s[i], a);
    }
};

// ---------------------------------------------------------------------------
// Row loop and entries.

template <class DestPixel, class SourcePixel, class Strip> struct CBlitUncompressedToUncompressedInternal
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, unsigned char const* palette)
    {
        unsigned const width = static_cast<unsigned>(destRect->right - destRect->left);
        unsigned const height = static_cast<unsigned>(destRect->bottom - destRect->top);
        SourcePixel const* s = reinterpret_cast<SourcePixel const*>(source->GetBuffer()) +
                               source->GetYTable()[sourceRect->top] + sourceRect->left;
        DestPixel* d = reinterpret_cast<DestPixel*>(destination->GetBuffer()) +
                       destination->GetYTable()[destRect->top] + destRect->left;
        size_t const sourceStride = source->GetScanWidth();
        size_t const destStride = destination->GetScanWidth();
        // Rows that follow each other without a gap in both frames are one
        // run: no strip of this family reads the row position.
        if (sourceStride == width && destStride == width && uint64_t(width) * height <= 0xFFFFFFFFu)
        {
            Strip::DoStrip(d, s, width * height, palette, static_cast<unsigned>(destRect->left),
                           static_cast<unsigned>(destRect->top));
            return;
        }
        for (unsigned row = 0; row < height; ++row)
        {
            Strip::DoStrip(d, s, width, palette, static_cast<unsigned>(destRect->left),
                           static_cast<unsigned>(destRect->top) + row);
            s += sourceStride;
            d += destStride;
        }
    }
};

namespace BlitNormalDetail
{
// The RGB table of a palette, or null when it holds none.
inline unsigned char const* RGBTable(CPalette const* palette)
{
    return (palette && palette->GetKind() == PALETTE_RGB_256) ? palette->GetTable() : nullptr;
}
// The palette 8-bit sources draw with into 24 and 32 bits: the blit type's
// remap palette; at full opacity the source's own (HasPalette, or any RGB
// palette it carries); else the game palette.
unsigned char const* PaletteFor8BitSource(CFrameInterface const* source, CBlitType const* blitType);
} // namespace BlitNormalDetail

template <class DestPixel, class SourcePixel, class OpaqueStrip, class TranslucentStrip>
struct CUncompressedToUncompressed
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType)
    {
        if (sizeof(DestPixel) == 1 || sizeof(SourcePixel) == 1)
            CBlitType::EnsureGamePaletteTables();
        if (blitType->IsOpaque())
        {
            unsigned char const* palette = nullptr;
            if (source->HasPalette())
                palette = BlitNormalDetail::RGBTable(source->GetPaletteIfAllocated());
            CBlitUncompressedToUncompressedInternal<DestPixel, SourcePixel, OpaqueStrip>::Blit(
                source, sourceRect, destination, destRect, palette);
        }
        else
        {
            blitType->SetCurrentAlphaRow();
            CBlitUncompressedToUncompressedInternal<DestPixel, SourcePixel, TranslucentStrip>::Blit(
                source, sourceRect, destination, destRect, nullptr);
        }
    }
};

// 8-bit sources into 24 and 32 bits: the strip needs an RGB palette table.
template <class DestPixel, class Strip> struct CUncompressed8ToUncompressedPalette
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType)
    {
        CBlitType::EnsureGamePaletteTables();
        unsigned char const* palette = BlitNormalDetail::PaletteFor8BitSource(source, blitType);
        if (!blitType->IsOpaque())
            blitType->SetCurrentAlphaRow();
        CBlitUncompressedToUncompressedInternal<DestPixel, uint8_t, Strip>::Blit(source, sourceRect, destination,
                                                                                 destRect, palette);
    }
};
