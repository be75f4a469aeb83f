#include "graphics/render/CBlitNormal.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "graphics/render/RLEDecode.h"

CBlitNormal BlitNormal;

void WidenDetail::WidenRun565To8888(void* destination, uint16_t const* source, unsigned count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    unsigned i = 0;
#if defined(__SSE2__)
    __m128i const mask5 = _mm_set1_epi16(31);
    __m128i const mask6 = _mm_set1_epi16(63);
    __m128i const times527 = _mm_set1_epi16(527);
    __m128i const times259 = _mm_set1_epi16(259);
    __m128i const plus23 = _mm_set1_epi16(23);
    __m128i const plus33 = _mm_set1_epi16(33);
    __m128i const opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8)
    {
        __m128i const p = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + i));
        __m128i const r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(p, 11), times527), plus23), 6);
        __m128i const g = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(p, 5), mask6), times259), plus33), 6);
        __m128i const b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(p, mask5), times527), plus23), 6);
        // Little-endian words: (green << 8 | blue) then (0xFF << 8 | red).
        __m128i const low = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        __m128i const high = _mm_or_si128(r, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(i)), _mm_unpacklo_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(i) + 16), _mm_unpackhi_epi16(low, high));
    }
#endif
    for (; i < count; ++i)
    {
        uint32_t const v = Widen565To8888(source[i]);
        std::memcpy(out + 4 * size_t(i), &v, 4);
    }
}

unsigned char const* BlitNormalDetail::PaletteFor8BitSource(CFrameInterface const* source, CBlitType const* blitType)
{
    unsigned char const* palette = RGBTable(blitType->GetRemapPalette());
    if (!palette && blitType->IsOpaque())
    {
        CPalette const* own = source->GetPaletteIfAllocated();
        if (source->HasPalette() || own)
            palette = RGBTable(own);
    }
    // Without a palette of its own an 8-bit frame shows the game's colours.
    if (!palette)
        palette = RGBTable(CBlitType::GetGamePalette());
    return palette;
}

CBlitNormal::CBlitNormal()
{
    RegisterBlitFunction(8, 0, 8, 0,
                         CUncompressedToUncompressed<uint8_t, uint8_t, CMemCopyStrip<uint8_t>,
                                                     CAlphaByteMixSource80_Dest20>::Blit);
    RegisterBlitFunction(8, 0, 16, 0, CUncompressedToUncompressed<uint16_t, uint8_t, C8To16Strip, C8To16Strip>::Blit);
    RegisterBlitFunction(8, 0, 24, 0, CUncompressed8ToUncompressedPalette<Pixel24, C8To24Strip>::Blit);
    RegisterBlitFunction(8, 0, 32, 0, CUncompressed8ToUncompressedPalette<Pixel32, C8To32Strip>::Blit);
    RegisterBlitFunction(16, 0, 8, 0, CUncompressedToUncompressed<uint8_t, uint16_t, C16To8Strip, C16To8Strip>::Blit);
    RegisterBlitFunction(16, 0, 16, 0,
                         CUncompressedToUncompressed<uint16_t, uint16_t, CMemCopyStrip<uint16_t>,
                                                     CCopySingleAlphaStrip16To16>::Blit);
    RegisterBlitFunction(16, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, uint16_t, C16To24Strip, C16To24Strip>::Blit);
    RegisterBlitFunction(16, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, uint16_t, C16To32Strip, C16To32Strip>::Blit);
    RegisterBlitFunction(24, 0, 8, 0, CUncompressedToUncompressed<uint8_t, Pixel24, C24To8Strip, C24To8Strip>::Blit);
    RegisterBlitFunction(24, 0, 16, 0,
                         CUncompressedToUncompressed<uint16_t, Pixel24, C24To16Strip, C24To16Strip>::Blit);
    RegisterBlitFunction(24, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, Pixel24, CMemCopyStrip<Pixel24>,
                                                     CMemCopyStrip<Pixel24>>::Blit);
    RegisterBlitFunction(24, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, Pixel24, C24To32Strip, C24To32Strip>::Blit);
    RegisterBlitFunction(32, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, Pixel32, C32To24Strip, CSingleAlpha32To24Strip>::Blit);
    RegisterBlitFunction(32, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, Pixel32, CMemCopyStrip<Pixel32>,
                                                     CMemCopyStrip<Pixel32>>::Blit);
    // The run-length sources (8-bit colour-0 and 16/24-bit alpha streams),
    // registered with their decoders, below these.
    RegisterNormalRLEBlits(this);
}

CBlitNormal::~CBlitNormal() {}
