#include "graphics/render/AggSpanPipeline.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace agg
{
namespace detail
{
namespace
{
void blend_uncolored_row_sse2(int8u* p, int8u const* s, unsigned len)
{
    unsigned j = 0;
    for (; j + 4 <= len; j += 4)
        blend_uncolored_full4(p + j * 4, s + j * 4);
    if (j < len)
    {
        // The last one to three pixels through a padded copy of both rows.
        int8u source[16] = {}, destination[16] = {};
        std::memcpy(source, s + j * 4, (len - j) * 4);
        std::memcpy(destination, p + j * 4, (len - j) * 4);
        blend_uncolored_full4(destination, source);
        std::memcpy(p + j * 4, destination, (len - j) * 4);
    }
}

#if defined(__x86_64__)
// blend_uncolored_full4 on eight pixels. The 256-bit unpacks and packs work
// within 128-bit halves, so each half goes through exactly the steps of the
// four-pixel form.
__attribute__((target("avx2"))) inline __m256i blend_uncolored_full8(__m256i s, __m256i p)
{
    __m256i const zero = _mm256_setzero_si256();
    __m256i const alpha = _mm256_srli_epi32(s, 24);
    __m256i const opaque = _mm256_cmpgt_epi32(alpha, _mm256_set1_epi32(250));
    __m256i const clear = _mm256_cmpgt_epi32(_mm256_set1_epi32(5), alpha);
    __m256i const blends = _mm256_andnot_si256(clear, _mm256_set1_epi32(0x00FFFFFF));
    __m256i const down = _mm256_subs_epu8(p, s);
    __m256i const e = _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(s, p), down), blends);
    __m256i const below = _mm256_andnot_si256(_mm256_cmpeq_epi8(down, zero), blends);
    __m256i const alpha2 = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
    __m256i result[2];
    for (int half = 0; half < 2; ++half)
    {
        __m256i const p16 = half ? _mm256_unpackhi_epi8(p, zero) : _mm256_unpacklo_epi8(p, zero);
        __m256i const e16 = half ? _mm256_unpackhi_epi8(e, zero) : _mm256_unpacklo_epi8(e, zero);
        __m256i const m16 = half ? _mm256_unpackhi_epi8(below, below) : _mm256_unpacklo_epi8(below, below);
        __m256i const a16 =
            half ? _mm256_unpackhi_epi32(alpha2, alpha2) : _mm256_unpacklo_epi32(alpha2, alpha2);
        __m256i const q = _mm256_mullo_epi16(a16, e16);
        __m256i const h = _mm256_srli_epi16(_mm256_sub_epi16(q, _mm256_srli_epi16(q, 8)), 8);
        result[half] = _mm256_add_epi16(p16, _mm256_xor_si256(h, m16));
    }
    __m256i const blended = _mm256_packus_epi16(result[0], result[1]);
    return _mm256_blendv_epi8(blended, s, opaque);
}

__attribute__((target("avx2"))) void blend_uncolored_row_avx2(int8u* p, int8u const* s, unsigned len)
{
    unsigned j = 0;
    for (; j + 8 <= len; j += 8)
    {
        __m256i const sv = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + j * 4));
        __m256i const alpha = _mm256_srli_epi32(sv, 24);
        int const opaque = _mm256_movemask_epi8(_mm256_cmpgt_epi32(alpha, _mm256_set1_epi32(250)));
        if (opaque == -1)
        {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + j * 4), sv);
            continue;
        }
        if (opaque == 0 && _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_set1_epi32(5), alpha)) == -1)
            continue;
        __m256i const pv = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + j * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + j * 4), blend_uncolored_full8(sv, pv));
    }
    blend_uncolored_row_sse2(p + j * 4, s + j * 4, len - j);
}
#endif
} // namespace

void blend_uncolored_row(int8u* p, int8u const* s, unsigned len)
{
#if defined(__x86_64__)
    static bool const s_HasAVX2 = __builtin_cpu_supports("avx2");
    if (s_HasAVX2)
    {
        blend_uncolored_row_avx2(p, s, len);
        return;
    }
#endif
    blend_uncolored_row_sse2(p, s, len);
}
} // namespace detail
} // namespace agg
