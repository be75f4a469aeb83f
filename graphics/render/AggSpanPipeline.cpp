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
    if (j < len)
    {
        // The last one to seven pixels through masked loads and stores,
        // which touch nothing past the row.
        __m256i const mask =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int(len - j)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256i const sv = _mm256_maskload_epi32(reinterpret_cast<int const*>(s + j * 4), mask);
        __m256i const pv = _mm256_maskload_epi32(reinterpret_cast<int const*>(p + j * 4), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p + j * 4), mask, blend_uncolored_full8(sv, pv));
    }
}
#endif
} // namespace

namespace
{
bool s_AVX2Allowed = true;
bool s_SSSE3Allowed = true;
} // namespace

bool has_ssse3()
{
#if defined(__x86_64__)
    static bool const s_HasSSSE3 = __builtin_cpu_supports("ssse3");
    return s_HasSSSE3 && s_SSSE3Allowed;
#else
    return false;
#endif
}

bool allow_ssse3(bool allowed)
{
    bool const was = s_SSSE3Allowed;
    s_SSSE3Allowed = allowed;
    return was;
}

bool has_avx2()
{
#if defined(__x86_64__)
    static bool const s_HasAVX2 = __builtin_cpu_supports("avx2");
    return s_HasAVX2 && s_AVX2Allowed;
#else
    return false;
#endif
}

bool allow_avx2(bool allowed)
{
    bool const was = s_AVX2Allowed;
    s_AVX2Allowed = allowed;
    return was;
}

void blend_uncolored_row(int8u* p, int8u const* s, unsigned len)
{
#if defined(__x86_64__)
    if (has_avx2())
    {
        blend_uncolored_row_avx2(p, s, len);
        return;
    }
#endif
    blend_uncolored_row_sse2(p, s, len);
}

#if defined(__x86_64__)
// bilinear_column_sums eight columns at a time; the unpacks work within
// 128-bit halves, so the halves are put back in column order before storing.
__attribute__((target("avx2"))) void bilinear_column_sums_avx2(int16_t* c, int8u const* r0, int8u const* r1,
                                                               unsigned count, int fy)
{
    __m256i const zero = _mm256_setzero_si256();
    __m256i const w0 = _mm256_set1_epi16(int16_t(256 - fy)), w1 = _mm256_set1_epi16(int16_t(fy));
    __m256i const bias = _mm256_set1_epi16(int16_t(128 - 32768));
    unsigned i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256i const a = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(r0 + i * 4));
        __m256i const b = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(r1 + i * 4));
        __m256i const lo = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), w0),
                             _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), w1)),
            bias);
        __m256i const hi = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), w0),
                             _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), w1)),
            bias);
        // lo: columns 0, 1 | 4, 5; hi: columns 2, 3 | 6, 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + i * 4), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + i * 4 + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (i < count)
        bilinear_column_sums(c + i * 4, r0 + i * 4, r1 + i * 4, count - i, fy);
}

// The horizontal step of bilinear_columns_w for eight pixels at a time, two
// per 256-bit register; returns how many pixels it wrote (a multiple of 8).
__attribute__((target("avx2"))) unsigned bilinear_row_avx2(int8u* out, int16_t const* sums, int32_t const* O,
                                                           int32_t const* W, unsigned count)
{
    // Within each half: the 16-bit lanes (u.0 u.1 u.2 u.3 u1.0 ...) to
    // (u.0 u1.0 u.1 u1.1 ...), each channel's left and right sum side by side.
    __m256i const pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                           10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i const order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i const flip = _mm256_set1_epi8(int8_t(-128));
    unsigned i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256i const weights = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(W + i));
        __m256i p[4];
        for (int k = 0; k < 4; ++k)
        {
            unsigned const j = i + 2 * unsigned(k);
            __m128i const left = _mm_loadu_si128(reinterpret_cast<__m128i const*>(sums + O[j]));
            __m128i const right = _mm_loadu_si128(reinterpret_cast<__m128i const*>(sums + O[j + 1]));
            __m256i const t = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(left), right, 1),
                                                  pairs);
            __m256i const w = _mm256_permutevar8x32_epi32(
                weights, _mm256_setr_epi32(2 * k, 2 * k, 2 * k, 2 * k, 2 * k + 1, 2 * k + 1, 2 * k + 1, 2 * k + 1));
            p[k] = _mm256_srai_epi32(_mm256_madd_epi16(t, w), 16);
        }
        // p[k]: pixel 2k | pixel 2k + 1. Packing keeps the halves apart:
        // half 0 holds pixels 0, 2, 4, 6 and half 1 pixels 1, 3, 5, 7.
        __m256i const bytes =
            _mm256_packs_epi16(_mm256_packs_epi32(p[0], p[1]), _mm256_packs_epi32(p[2], p[3]));
        __m256i const inOrder = _mm256_permutevar8x32_epi32(bytes, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_xor_si256(inOrder, flip));
    }
    return i;
}

void bilinear_pair_record(int8u* record, unsigned d0, unsigned d1, int fx0, int fx1)
{
    unsigned const d[2] = {d0, d1};
    int const fx[2] = {fx0, fx1};
    for (int half = 0; half < 2; ++half)
        for (unsigned c = 0; c < 4; ++c)
        {
            int8u* control = record + half * 16 + c * 4;
            control[0] = int8u(d[half] * 4 + c);     // left sample
            control[1] = 0x80;                       // zero: the high byte
            control[2] = int8u(d[half] * 4 + 4 + c); // right sample
            control[3] = 0x80;
            uint32_t const weights = uint32_t(fx[half]) << 16 | uint32_t(256 - fx[half]);
            std::memcpy(record + 32 + half * 16 + c * 4, &weights, 4);
        }
}

// One pair: the window broadcast to both halves, each half shuffled to its
// pixel's (left, right) channel pairs and weighed, giving the exact
// horizontal sums (at most 65280) of the top and bottom row in 32-bit
// lanes. The bottom sum goes into the upper 16 bits beside the top one, both
// less 32768 (the xor) so that pmaddwd can weigh them with wy = (256 - fy,
// fy); the 32768 * 256 this takes off comes back with the rounding half.
__attribute__((target("avx2"), always_inline)) inline __m256i
bilinear_pair(int8u const* top, int8u const* bottom, int8u const* record, __m256i wy)
{
    __m256i const control = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(record));
    __m256i const weights = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(record + 32));
    __m256i const t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(top)));
    __m256i const b = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(bottom)));
    __m256i const ht = _mm256_madd_epi16(_mm256_shuffle_epi8(t, control), weights);
    __m256i const hb = _mm256_madd_epi16(_mm256_shuffle_epi8(b, control), weights);
    __m256i const v = _mm256_xor_si256(_mm256_or_si256(ht, _mm256_slli_epi32(hb, 16)),
                                       _mm256_set1_epi32(int32_t(0x80008000u)));
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(v, wy), _mm256_set1_epi32(32768 * 256 + 32768)), 16);
}

__attribute__((target("avx2"))) void bilinear_pairs_avx2(int8u* out, int8u const* r0, int8u const* r1,
                                                         int32_t const* windows, int8u const* records,
                                                         unsigned pairs, int fy)
{
    __m256i const wy = _mm256_set1_epi32(int32_t(uint32_t(fy) << 16 | uint32_t(256 - fy)));
    __m256i const order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    unsigned k = 0;
    for (; k + 4 <= pairs; k += 4, out += 32, records += 4 * kBilinearPairRecord)
    {
        // Pair k: pixels 2k | 2k + 1. Packing keeps the halves apart; the
        // permutation puts the pixels back in order.
        __m256i const p0 = bilinear_pair(r0 + windows[k], r1 + windows[k], records, wy);
        __m256i const p1 =
            bilinear_pair(r0 + windows[k + 1], r1 + windows[k + 1], records + kBilinearPairRecord, wy);
        __m256i const p2 =
            bilinear_pair(r0 + windows[k + 2], r1 + windows[k + 2], records + 2 * kBilinearPairRecord, wy);
        __m256i const p3 =
            bilinear_pair(r0 + windows[k + 3], r1 + windows[k + 3], records + 3 * kBilinearPairRecord, wy);
        __m256i const bytes = _mm256_packus_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(bytes, order));
    }
    for (; k < pairs; ++k, out += 8, records += kBilinearPairRecord)
    {
        __m256i const p = bilinear_pair(r0 + windows[k], r1 + windows[k], records, wy);
        __m128i const words = _mm_packs_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    }
}

// bilinear_pairs_avx2 a pixel at a time: the first pixel of a pair takes the
// low 128 bits of the record's shuffle and weights, the second the high.
__attribute__((target("ssse3"))) void bilinear_pairs_ssse3(int8u* out, int8u const* r0, int8u const* r1,
                                                           int32_t const* windows, int8u const* records,
                                                           unsigned pairs, int fy)
{
    __m128i const wy = _mm_set1_epi32(int32_t(uint32_t(fy) << 16 | uint32_t(256 - fy)));
    __m128i const bias = _mm_set1_epi32(int32_t(0x80008000u));
    __m128i const round = _mm_set1_epi32(32768 * 256 + 32768);
    for (unsigned k = 0; k < pairs; ++k, out += 8, records += kBilinearPairRecord)
    {
        __m128i const t = _mm_loadu_si128(reinterpret_cast<__m128i const*>(r0 + windows[k]));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(r1 + windows[k]));
        __m128i p[2];
        for (int half = 0; half < 2; ++half)
        {
            __m128i const control = _mm_loadu_si128(reinterpret_cast<__m128i const*>(records + half * 16));
            __m128i const weights =
                _mm_loadu_si128(reinterpret_cast<__m128i const*>(records + 32 + half * 16));
            __m128i const ht = _mm_madd_epi16(_mm_shuffle_epi8(t, control), weights);
            __m128i const hb = _mm_madd_epi16(_mm_shuffle_epi8(b, control), weights);
            __m128i const v = _mm_xor_si128(_mm_or_si128(ht, _mm_slli_epi32(hb, 16)), bias);
            p[half] = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(v, wy), round), 16);
        }
        __m128i const words = _mm_packs_epi32(p[0], p[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    }
}
#endif
} // namespace detail
} // namespace agg
