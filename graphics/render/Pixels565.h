#pragma once
// The 565 blend, one pixel and eight at a time, and the eight-pixel loads
// and stores, shared by the run decoders (RLEDecode.h) and the coverage-form
// blits (CoverageMaskBlit.cpp). The pixels are those of
// CGetPixelWithAlpha16To16.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pixels565
{
// One 565 blend with the arithmetic of CGetPixelWithAlpha16To16 in two
// multiplies: red and blue side by side (the blue move's fraction bits stay
// below the red field, and the red move's fraction bits above the blue
// field, so masking after the add leaves each channel floor-rounded), green
// alone in place (its fraction bits fall below the field and are masked).
inline uint16_t Blend565(unsigned d, unsigned s, unsigned a)
{
    int const k5 = int(a >> 3), k6 = int(a >> 2);
    int const drb = int(d & 0xF81F), dg = int(d & 0x07E0);
    int const rb = (drb + (((int(s & 0xF81F) - drb) * k5) >> 5)) & 0xF81F;
    int const g = (dg + (((int(s & 0x07E0) - dg) * k6) >> 6)) & 0x07E0;
    return uint16_t(rb | g);
}

#if defined(__SSE2__)
// Blend565 on eight pixels, alphas 0..255 in 16-bit lanes. Every product of
// the blue and green terms fits a signed 16-bit lane; the red term keeps only
// bits 11-15, which wrapping 16-bit products and sums keep exactly.
inline __m128i Blend565x8(__m128i d, __m128i c, __m128i a)
{
    __m128i const five = _mm_set1_epi16(0x1F);
    __m128i const six = _mm_set1_epi16(0x3F);
    __m128i const redMask = _mm_set1_epi16(int16_t(0xF800));
    __m128i const a5 = _mm_srli_epi16(a, 3);
    __m128i const a6 = _mm_srli_epi16(a, 2);
    __m128i const db = _mm_and_si128(d, five);
    __m128i const cb = _mm_and_si128(c, five);
    __m128i const blue = _mm_add_epi16(db, _mm_srai_epi16(_mm_mullo_epi16(a5, _mm_sub_epi16(cb, db)), 5));
    __m128i const dg = _mm_and_si128(_mm_srli_epi16(d, 5), six);
    __m128i const cg = _mm_and_si128(_mm_srli_epi16(c, 5), six);
    __m128i const green = _mm_and_si128(
        _mm_add_epi16(_mm_slli_epi16(dg, 5), _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(cg, dg), a6), 1)),
        _mm_set1_epi16(0x7E0));
    __m128i const dr = _mm_srli_epi16(d, 11);
    __m128i const cr = _mm_srli_epi16(c, 11);
    __m128i const red =
        _mm_and_si128(_mm_add_epi16(_mm_slli_epi16(_mm_mullo_epi16(_mm_sub_epi16(cr, dr), a5), 6),
                                    _mm_and_si128(d, redMask)),
                      redMask);
    return _mm_or_si128(_mm_or_si128(blue, green), red);
}

inline __m128i Load8x16(uint8_t const* p)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}
inline void Store8x16(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif
} // namespace Pixels565
