#pragma once
// The engine's own pieces of the transformed-drawing pipeline, plugged into
// AGG's templates: two span filters that sample a 32-bit source (nearest and
// bilinear, transparent outside the picture), five pixel blenders, the pixel
// format that applies a blender along a span, and CRenderScanlines, which
// wires one pixel format and one span filter to the rasteriser.
//
// Every picture is stored as four bytes blue, green, red, alpha; an rgba8
// here is only four bytes in that same memory order (its "r" field holds
// blue). The blenders work byte position by byte position, so a colour
// multiplier given in the same order tints the matching channel.

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/frames/CRect.h"
#include "graphics/render/StripFunctionTables.h"

namespace agg
{
typedef row_ptr_cache<int8u> frame_rows;
typedef span_interpolator_linear<trans_affine, 8> frame_interpolator;
typedef span_allocator<rgba8> frame_span_allocator;

namespace detail
{
// The colour's four bytes, taken from the whole colour: a pointer to its first
// field alone bounds the reads to that one byte.
inline int8u const* bytes(rgba8 const& c)
{
    return reinterpret_cast<int8u const*>(&c);
}
inline int clamp255(int v)
{
    return int(g_Clamp512To255[v]);
}
inline void copy4(int8u* p, int8u const* s)
{
    std::memcpy(p, s, 4);
}
} // namespace detail

// The pixel entry points of a blender whose Blender::blend(p, s, c, A) takes
// the source and colour bytes and the opacity A = source alpha x cover x
// colour alpha / 256, or source alpha x colour alpha without a cover.
template <class Blender> struct bgra32_tinted_blender
{
    static AGG_INLINE void blend_color_cover_pixel(int8u* p, rgba8 const& s, unsigned cover, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        Blender::blend(p, sb, cb, int(sb[3] * cover * cb[3]) >> 8);
    }
    static AGG_INLINE void blend_color_pixel(int8u* p, rgba8 const& s, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        Blender::blend(p, sb, cb, int(sb[3] * cb[3]));
    }
};

// Blend the tinted source over the destination. Opacity A is on a scale where
// full opacity is about 65025; below 1020 the pixel is skipped, from 64005 the
// tinted source replaces the colour and the destination becomes opaque.
struct bgra32_blend_mult : bgra32_tinted_blender<bgra32_blend_mult>
{
    static AGG_INLINE void blend(int8u* p, int8u const* s, int8u const* c, int A)
    {
        if (A <= 1020)
            return;
        int x0 = (s[0] * c[0]) >> 8, x1 = (s[1] * c[1]) >> 8, x2 = (s[2] * c[2]) >> 8;
        if (A >= 64005)
        {
            p[0] = int8u(x0);
            p[1] = int8u(x1);
            p[2] = int8u(x2);
            p[3] = 255;
            return;
        }
        p[0] = int8u((A * (x0 - p[0]) + (p[0] << 16)) >> 16);
        p[1] = int8u((A * (x1 - p[1]) + (p[1] << 16)) >> 16);
        p[2] = int8u((A * (x2 - p[2]) + (p[2] << 16)) >> 16);
    }
};

// Blend the untinted source; the colour is not read.
struct bgra32_blend_mult_uncolored
{
    static AGG_INLINE void blend_color_cover_pixel(int8u* p, rgba8 const& s, unsigned cover, rgba8 const&)
    {
        int8u const* sb = detail::bytes(s);
        int A = int(sb[3] * cover);
        if (A <= 1020)
            return;
        if (A >= 64005)
        {
            detail::copy4(p, sb);
            return;
        }
        for (int i = 0; i < 3; ++i)
            p[i] = int8u((A * (sb[i] - p[i]) + (p[i] << 16)) >> 16);
    }
    static AGG_INLINE void blend_color_pixel(int8u* p, rgba8 const& s, rgba8 const&)
    {
        int8u const* sb = detail::bytes(s);
        int A = sb[3];
        if (A <= 4)
            return;
        if (A >= 251)
        {
            detail::copy4(p, sb);
            return;
        }
        for (int i = 0; i < 3; ++i)
            p[i] = int8u((A * (sb[i] - p[i]) + (p[i] << 8)) >> 8);
    }
};

// Add the tinted source; saturates at 255, the alpha byte is kept.
struct bgra32_blend_add : bgra32_tinted_blender<bgra32_blend_add>
{
    static AGG_INLINE void blend(int8u* p, int8u const* s, int8u const* c, int A)
    {
        if (A <= 1020)
            return;
        for (int i = 0; i < 3; ++i)
            p[i] = int8u(detail::clamp255(p[i] + ((((s[i] * c[i]) >> 8) * A) >> 16)));
    }
};

// Compose the tinted source over a destination that has its own alpha.
struct bgra32_blend_mult_respect_dest_alpha
{
    static AGG_INLINE void blend(int8u* p, int8u const* s, int8u const* c, int A, int a)
    {
        if (A <= 255)
            return;
        int x[3];
        for (int i = 0; i < 3; ++i)
            x[i] = (s[i] * c[i] + 255) >> 8;
        if (A >= 64770)
        {
            p[0] = int8u(x[0]);
            p[1] = int8u(x[1]);
            p[2] = int8u(x[2]);
            p[3] = 255;
            return;
        }
        int d = p[3];
        if (d == 0)
        {
            p[0] = int8u(x[0]);
            p[1] = int8u(x[1]);
            p[2] = int8u(x[2]);
            p[3] = int8u((A + 255) >> 8);
        }
        else if (d < 255)
        {
            int D = A + 256 * d - ((d * A) >> 8);
            for (int i = 0; i < 3; ++i)
                p[i] = int8u((x[i] * A + p[i] * (255 - a) * d) / D);
            p[3] = int8u(D >> 8);
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                p[i] = int8u((A * (x[i] - p[i]) + (p[i] << 16)) >> 16);
        }
    }
    static AGG_INLINE void blend_color_cover_pixel(int8u* p, rgba8 const& s, unsigned cover, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        int t = int(sb[3] * cover * cb[3]) + 255;
        blend(p, sb, cb, t >> 8, t >> 16);
    }
    static AGG_INLINE void blend_color_pixel(int8u* p, rgba8 const& s, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        int A = int(sb[3] * cb[3]);
        blend(p, sb, cb, A, A >> 8);
    }
};

// Add the tinted source to a destination that has its own alpha.
struct bgra32_blend_add_respect_dest_alpha
{
    // shiftA: the weight used on an opaque destination and its shift.
    static AGG_INLINE void add(int8u* p, int const* x, int b, int w, int shift)
    {
        int d = p[3];
        if (d == 0)
        {
            p[0] = int8u(x[0]);
            p[1] = int8u(x[1]);
            p[2] = int8u(x[2]);
            p[3] = int8u(b);
        }
        else if (d < 255)
        {
            int m = d > b ? d : b;
            for (int i = 0; i < 3; ++i)
                p[i] = int8u(detail::clamp255((d * p[i] + b * x[i]) / m));
            p[3] = int8u(m);
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                p[i] = int8u(detail::clamp255(p[i] + ((w * x[i]) >> shift)));
        }
    }
    static AGG_INLINE void blend_color_cover_pixel(int8u* p, rgba8 const& s, unsigned cover, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        int A = int(sb[3] * cover * cb[3]) >> 8;
        if (A <= 255)
            return;
        int x[3] = {(sb[0] * cb[0]) >> 8, (sb[1] * cb[1]) >> 8, (sb[2] * cb[2]) >> 8};
        add(p, x, (A + 255) >> 8, A, 16);
    }
    static AGG_INLINE void blend_color_pixel(int8u* p, rgba8 const& s, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        int b = (sb[3] * cb[3] + 255) >> 8;
        if (b <= 1)
            return;
        int x[3] = {(sb[0] * cb[0]) >> 8, (sb[1] * cb[1]) >> 8, (sb[2] * cb[2]) >> 8};
        add(p, x, b, b, 8);
    }
};

namespace detail
{
#if defined(__SSE2__)
// bgra32_blend_mult_uncolored's cover form at cover 255 on four pixels,
// exactly: with A = 255 a, a source alpha a <= 4 keeps the destination,
// a >= 251 replaces it, and otherwise every colour byte becomes
// p + floor(A (s - p) / 65536) with the alpha byte kept.
// For e = |s - p| and q = a e (which fits 16 bits), floor(255 q / 65536) is
// (q - (q >> 8)) >> 8: write q = 256 h + l, the quotient is h less one
// exactly when l < h, or when l = h > 0, which would need q = 257 h, a
// multiple of the prime 257 that a, e < 257 never make. When s < p the
// quotient is the negated ceiling, for q > 0 the floor's complement (255 q
// is never a multiple of 65536).
inline __m128i blend_uncolored_full4(__m128i s, __m128i p)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i const alpha = _mm_srli_epi32(s, 24);
    __m128i const opaque = _mm_cmpgt_epi32(alpha, _mm_set1_epi32(250));
    __m128i const clear = _mm_cmplt_epi32(alpha, _mm_set1_epi32(5));
    // The colour bytes of the pixels that blend: the rest get e = 0 and
    // stay as they are.
    __m128i const blends = _mm_andnot_si128(clear, _mm_set1_epi32(0x00FFFFFF));
    __m128i const down = _mm_subs_epu8(p, s);
    __m128i const e = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(s, p), down), blends);
    // 0xFF in the blending bytes where the source is darker.
    __m128i const below = _mm_andnot_si128(_mm_cmpeq_epi8(down, zero), blends);
    // The alpha in both 16-bit halves of its pixel's 32-bit lane.
    __m128i const alpha2 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    __m128i result[2];
    for (int half = 0; half < 2; ++half)
    {
        __m128i const p16 = half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero);
        __m128i const e16 = half ? _mm_unpackhi_epi8(e, zero) : _mm_unpacklo_epi8(e, zero);
        __m128i const m16 = half ? _mm_unpackhi_epi8(below, below) : _mm_unpacklo_epi8(below, below);
        __m128i const a16 = half ? _mm_unpackhi_epi32(alpha2, alpha2) : _mm_unpacklo_epi32(alpha2, alpha2);
        __m128i const q = _mm_mullo_epi16(a16, e16);
        __m128i const h = _mm_srli_epi16(_mm_sub_epi16(q, _mm_srli_epi16(q, 8)), 8);
        result[half] = _mm_add_epi16(p16, _mm_xor_si128(h, m16));
    }
    __m128i const blended = _mm_packus_epi16(result[0], result[1]);
    return _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, blended));
}

// Four pixels at full cover: all at least 251 opaque are copied, all at most
// 4 are passed over, a mix is blended.
inline void blend_uncolored_full4(int8u* p, int8u const* s)
{
    __m128i const sv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s));
    __m128i const alpha = _mm_srli_epi32(sv, 24);
    int const opaque = _mm_movemask_epi8(_mm_cmpgt_epi32(alpha, _mm_set1_epi32(250)));
    if (opaque == 0xFFFF)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), sv);
        return;
    }
    if (opaque == 0 && _mm_movemask_epi8(_mm_cmplt_epi32(alpha, _mm_set1_epi32(5))) == 0xFFFF)
        return;
    __m128i const pv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), blend_uncolored_full4(sv, pv));
}
#endif

// A row of len source pixels blended at full cover: the blender's cover form
// with cover 255, pixel by pixel.
template <class Blender>
inline void blend_row_full_cover(int8u* p, int8u const* s, unsigned len, rgba8 const& colour)
{
    for (unsigned j = 0; j < len; ++j, p += 4, s += 4)
    {
        rgba8 pixel;
        std::memcpy(&pixel, s, 4);
        Blender::blend_color_cover_pixel(p, pixel, 255, colour);
    }
}
#if defined(__SSE2__)
// The untinted rule along a fully covered row, four or eight pixels at once
// (eight where the processor has AVX2).
void blend_uncolored_row(int8u* p, int8u const* s, unsigned len);

template <>
inline void blend_row_full_cover<bgra32_blend_mult_uncolored>(int8u* p, int8u const* s, unsigned len,
                                                              rgba8 const&)
{
    blend_uncolored_row(p, s, len);
}
#endif
} // namespace detail

// Applies a blender along the spans AGG's anti-aliased renderer hands over.
template <class Blender> class generic_pixel_format_rgba8
{
public:
    typedef rgba8 color_type;
    typedef row_info<int8u> row_data;
    typedef Blender blender_type;

    generic_pixel_format_rgba8(frame_rows& rows, rgba8 const& colour) : m_rows(&rows), m_colour(colour) {}

    unsigned width() const { return m_rows->width(); }
    unsigned height() const { return m_rows->height(); }

    void blend_color_hspan(int x, int y, unsigned len, color_type const* colours, int8u const* covers, int8u)
    {
        int8u* p = m_rows->row_ptr(y) + x * 4;
        if (covers)
        {
            unsigned j = 0;
#if defined(__SSE2__)
            if (std::is_same<Blender, bgra32_blend_mult_uncolored>::value)
            {
                // Runs of fully covered pixels (the inside of every span)
                // at once, the rest pixel by pixel.
                __m128i const full = _mm_set1_epi8(-1);
                while (j < len)
                {
                    unsigned k = j;
                    for (; k + 16 <= len; k += 16)
                    {
                        unsigned const below =
                            ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                _mm_loadu_si128(reinterpret_cast<__m128i const*>(covers + k)), full))) &
                            0xFFFFu;
                        if (below)
                        {
                            k += unsigned(__builtin_ctz(below));
                            break;
                        }
                    }
                    while (k < len && covers[k] == 255)
                        ++k;
                    if (k > j)
                    {
                        detail::blend_uncolored_row(p, reinterpret_cast<int8u const*>(colours + j), k - j);
                        p += (k - j) * 4;
                        j = k;
                    }
                    for (; j < len && covers[j] != 255; ++j, p += 4)
                        Blender::blend_color_cover_pixel(p, colours[j], covers[j], m_colour);
                }
            }
#endif
            for (; j < len; ++j, p += 4)
                Blender::blend_color_cover_pixel(p, colours[j], covers[j], m_colour);
        }
        else
        {
            for (unsigned j = 0; j < len; ++j, p += 4)
                Blender::blend_color_pixel(p, colours[j], m_colour);
        }
    }

    // len source pixels blended into row y from column x, all fully covered.
    void blend_full_cover_row(int x, int y, unsigned len, int8u const* source)
    {
        detail::blend_row_full_cover<Blender>(m_rows->row_ptr(y) + x * 4, source, len, m_colour);
    }

private:
    frame_rows* m_rows;
    rgba8 m_colour;
};

// The parts both span filters share: the source rows, the interpolator and
// the allocator whose buffer receives the span.
template <class Order, class Interpolator, class Allocator> class span_image_filter_rgba32_base
{
public:
    typedef rgba8 color_type;
    typedef Interpolator interpolator_type;

    span_image_filter_rgba32_base(Allocator& alloc, frame_rows const& src, Interpolator& interpolator)
        : m_alloc(&alloc), m_src(&src), m_interpolator(&interpolator), m_dx(0.5), m_dy(0.5), m_dxInt(128),
          m_dyInt(128)
    {
    }
    void prepare() {}

protected:
    int8u const* pixel(int u, int v) const { return m_src->row_ptr(v) + u * 4; }

    Allocator* m_alloc;
    frame_rows const* m_src;
    Interpolator* m_interpolator;
    double m_dx, m_dy;
    int m_dxInt, m_dyInt;
};

// Nearest pixel; transparent black outside the picture.
template <class Order, class Interpolator, class Allocator>
class span_image_filter_rgba32_nn_fast : public span_image_filter_rgba32_base<Order, Interpolator, Allocator>
{
    typedef span_image_filter_rgba32_base<Order, Interpolator, Allocator> base;

public:
    using base::base;

    // AGG 2.6 form: the renderer hands the buffer to fill.
    void generate(rgba8* span, int x, int y, unsigned len)
    {
        this->m_interpolator->begin(x + this->m_dx, y + this->m_dy, len);
        unsigned const w1 = this->m_src->width() - 1, h1 = this->m_src->height() - 1;
        int8u* out = reinterpret_cast<int8u*>(span);
        for (unsigned i = 0; i < len; ++i, out += 4)
        {
            int X, Y;
            this->m_interpolator->coordinates(&X, &Y);
            int u = X >> 8, v = Y >> 8;
            if (unsigned(u) > w1 || unsigned(v) > h1)
                std::memset(out, 0, 4);
            else
                detail::copy4(out, this->pixel(u, v));
            ++*this->m_interpolator;
        }
    }
    // The older form: fills the allocator's buffer and returns it.
    rgba8* generate(int x, int y, unsigned len)
    {
        rgba8* span = this->m_alloc->allocate(len);
        generate(span, x, y, len);
        return span;
    }
};

namespace detail
{
// Bilinear sampling with 8-bit fractions fx, fy: every channel is
// (q00*(256-fx)*(256-fy) + q01*fx*(256-fy) + q10*(256-fx)*fy + q11*fx*fy + 32768) >> 16.
// All the forms below compute that same integer; only the order of the two
// (exact) interpolation steps and the width of the arithmetic differ.

// The one-pixel border: the weights of samples outside the picture are left
// out, the colour is renormalised to the inside samples and the alpha fades.
inline void bilinear_edge(int8u* out, frame_rows const& src, int X, int Y)
{
    int const w1 = int(src.width()) - 1, h1 = int(src.height()) - 1;
    int const u = X >> 8, v = Y >> 8, fx = X & 255, fy = Y & 255;
    if (u < -1 || v < -1 || u > w1 || v > h1)
    {
        std::memset(out, 0, 4);
        return;
    }
    int const w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    int S[4] = {0, 0, 0, 0};
    int wOut = 0;
    int const cu[4] = {u, u + 1, u, u + 1}, cv[4] = {v, v, v + 1, v + 1};
    for (int k = 0; k < 4; ++k)
    {
        if (cu[k] < 0 || cu[k] > w1 || cv[k] < 0 || cv[k] > h1)
        {
            wOut += w[k];
            continue;
        }
        int8u const* q = src.row_ptr(cv[k]) + cu[k] * 4;
        for (int b = 0; b < 4; ++b)
            S[b] += q[b] * w[k];
    }
    if (wOut == 0)
    {
        for (int b = 0; b < 4; ++b)
            out[b] = int8u((S[b] + 32768) >> 16);
        return;
    }
    int const wIn = 65536 - wOut;
    if (wIn <= 0)
    {
        std::memset(out, 0, 4);
        return;
    }
    for (int b = 0; b < 3; ++b)
        out[b] = int8u((S[b] + wIn / 2) / wIn);
    out[3] = int8u((S[3] + 32768) >> 16);
}

#if defined(__SSE2__)
// The 16-bit intermediate sums reach 65280, past a signed 16-bit lane; they
// are stored less 32768 so that pmaddwd can weigh them, and the bias comes
// back as 32768 * 256 in the final constant (together with the rounding half).
inline __m128i bilinear_round()
{
    return _mm_set1_epi32(32768 * 256 + 32768);
}
inline __m128i weight_pair(int f)
{
    return _mm_set1_epi32((f << 16) | (256 - f));
}

// One inside pixel: q0 points at (u, v), q1 at (u, v + 1); four 32-bit results.
inline __m128i bilinear_inside(int8u const* q0, int8u const* q1, int fx, int fy)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(q0)), zero);
    __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(q1)), zero);
    // Left and right sample of each channel side by side.
    a = _mm_unpacklo_epi16(a, _mm_srli_si128(a, 8));
    b = _mm_unpacklo_epi16(b, _mm_srli_si128(b, 8));
    __m128i const wx = weight_pair(fx), bias = _mm_set1_epi32(32768);
    __m128i const top = _mm_sub_epi32(_mm_madd_epi16(a, wx), bias);
    __m128i const bottom = _mm_sub_epi32(_mm_madd_epi16(b, wx), bias);
    __m128i t = _mm_packs_epi32(top, bottom);
    t = _mm_unpacklo_epi16(t, _mm_srli_si128(t, 8));
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(t, weight_pair(fy)), bilinear_round()), 16);
}

// One pixel from a row of column sums: c points at the biased vertical sums
// of columns u and u + 1 (four 16-bit lanes each).
// Column sums carry the rounding half as well: each is stored as
// c + 128 - 32768, so the weighed pair is sum + 32768 - 2^23 and its upper
// half, taken with sign, is the result less 128 (-128..127).
// wx: the pair of weights (256 - fx, fx) in every 32-bit lane.
inline __m128i bilinear_columns_w(int16_t const* c, __m128i wx)
{
    __m128i t = _mm_loadu_si128(reinterpret_cast<__m128i const*>(c));
    t = _mm_unpacklo_epi16(t, _mm_srli_si128(t, 8));
    return _mm_srai_epi32(_mm_madd_epi16(t, wx), 16);
}
// Four pixels of bilinear_columns_w results as bytes.
inline void store_columns4(int8u* out, __m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    __m128i const bytes = _mm_packs_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(bytes, _mm_set1_epi8(int8_t(-128))));
}
inline __m128i bilinear_columns(int16_t const* c, int fx)
{
    return _mm_add_epi32(bilinear_columns_w(c, weight_pair(fx)), _mm_set1_epi32(128));
}

inline void store_pixels(int8u* out, __m128i p0, __m128i p1)
{
    __m128i const w = _mm_packs_epi32(p0, p1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
}
inline void store_pixel(int8u* out, __m128i p)
{
    __m128i const w = _mm_packs_epi32(p, p);
    int32_t const v = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    std::memcpy(out, &v, 4);
}

// Vertical sums r0*(256-fy) + r1*fy of count columns, stored as
// bilinear_columns_w expects them.
inline void bilinear_column_sums(int16_t* c, int8u const* r0, int8u const* r1, unsigned count, int fy)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i const w0 = _mm_set1_epi16(int16_t(256 - fy)), w1 = _mm_set1_epi16(int16_t(fy));
    __m128i const bias = _mm_set1_epi16(int16_t(128 - 32768));
    unsigned i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(r0 + i * 4));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(r1 + i * 4));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), w0),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w1));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), w0),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i * 4), _mm_add_epi16(lo, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i * 4 + 8), _mm_add_epi16(hi, bias));
    }
    for (; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            c[i * 4 + b] = int16_t(r0[i * 4 + b] * (256 - fy) + r1[i * 4 + b] * fy + 128 - 32768);
}

// True where the processor has AVX2 (checked once) and its use is allowed.
bool has_avx2();
// Allows or forbids the AVX2 forms (so that the SSE2 forms can be checked on
// any processor); returns the previous setting.
bool allow_avx2(bool allowed);
// The same for SSSE3, which the pair filter takes where AVX2 is not used.
bool has_ssse3();
bool allow_ssse3(bool allowed);
#if defined(__x86_64__)
// bilinear_column_sums with AVX2.
void bilinear_column_sums_avx2(int16_t* c, int8u const* r0, int8u const* r1, unsigned count, int fy);
// The pixels of a run from its column sums, as bilinear_columns_w, eight at
// a time: O where each pixel's column pair lies in the sums, W its weight
// pair. Returns how many it wrote (count rounded down to a multiple of 8).
unsigned bilinear_row_avx2(int8u* out, int16_t const* sums, int32_t const* O, int32_t const* W, unsigned count);

// Output pixels two at a time straight from the two source rows, for
// samples no more than two columns apart: each pair reads the four source
// pixels from its window's start (a byte offset into both rows) and takes
// its shuffle and weights from its record (bilinear_pair_record).
// Horizontal sums first, then the vertical step; the same integer as every
// other form.
enum
{
    kBilinearPairRecord = 64
};
// A pair's record: the byte shuffle that puts the left and right sample of
// each channel side by side as 16-bit values (the first pixel in the low
// 128 bits, the second in the high), then both pixels' weight pairs
// (256 - fx, fx), each repeated for the four channels. d0, d1: the pixels'
// left columns within the window (0 to 2).
void bilinear_pair_record(int8u* record, unsigned d0, unsigned d1, int fx0, int fx1);
void bilinear_pairs_avx2(int8u* out, int8u const* r0, int8u const* r1, int32_t const* windows,
                         int8u const* records, unsigned pairs, int fy);
// The same with SSSE3, a pixel at a time.
void bilinear_pairs_ssse3(int8u* out, int8u const* r0, int8u const* r1, int32_t const* windows,
                          int8u const* records, unsigned pairs, int fy);
#endif
#else
inline void bilinear_inside_scalar(int8u* out, int8u const* q0, int8u const* q1, int fx, int fy)
{
    for (int b = 0; b < 4; ++b)
    {
        int const top = q0[b] * (256 - fx) + q0[b + 4] * fx, bottom = q1[b] * (256 - fx) + q1[b + 4] * fx;
        out[b] = int8u((top * (256 - fy) + bottom * fy + 32768) >> 16);
    }
}
#endif
} // namespace detail

// Bilinear; the one-pixel border is renormalised to the inside samples for
// colour and fades out in alpha, so edges keep their colour.
//
// The coordinates of a span are taken from the interpolator in batches. Runs
// whose samples lie wholly inside the picture are filtered several channels
// at a time; when the batch stays on one source row pair (any transform
// without rotation or shear), the vertical sums of the columns it touches
// are made once and every output pixel needs only the horizontal step.
template <class Order, class Interpolator, class Allocator>
class span_image_filter_rgba32_bilinear_fast
    : public span_image_filter_rgba32_base<Order, Interpolator, Allocator>
{
    typedef span_image_filter_rgba32_base<Order, Interpolator, Allocator> base;
    enum
    {
        kBatch = 128,
        // Column sums kept for one batch; a batch that spans more columns
        // (a strong reduction) takes the per-pixel path.
        kColumns = 384
    };

    // The X of the last axis-aligned span, its end points and inside run.
    std::vector<int> m_row;
    std::vector<int32_t> m_weights; // (256 - fx, fx) of each X, as pmaddwd takes them
    std::vector<int32_t> m_offsets; // each inside X's column pair in its batch's column sums
    int m_rowX1 = 0, m_rowX2 = 0;
    unsigned m_insideBegin = 0, m_insideEnd = 0;
    // Where every two neighbouring inside samples lie within four source
    // columns: each pair's window start (bytes) and record, for the pair
    // filter.
    bool m_pairs = false;
    std::vector<int32_t> m_windows;
    std::vector<int8u> m_records;

public:
    using base::base;

    void generate(rgba8* span, int x, int y, unsigned len)
    {
        int8u* out = reinterpret_cast<int8u*>(span);
#if defined(__SSE2__)
        if (trans_affine const* t = axis_aligned(*this->m_interpolator))
        {
            generate_on_one_row(out, *t, x, y, len);
            return;
        }
#endif
        this->m_interpolator->begin(x + this->m_dx, y + this->m_dy, len);
        frame_rows const& src = *this->m_src;
        uint32_t const limitX = inside_limit(src.width()), limitY = inside_limit(src.height());
        int X[kBatch], Y[kBatch];
        while (len > 0)
        {
            unsigned const n = len < unsigned(kBatch) ? len : unsigned(kBatch);
            bool sameRow = true;
            for (unsigned i = 0; i < n; ++i)
            {
                this->m_interpolator->coordinates(&X[i], &Y[i]);
                X[i] -= this->m_dxInt;
                Y[i] -= this->m_dyInt;
                sameRow &= Y[i] == Y[0];
                ++*this->m_interpolator;
            }
            unsigned i = 0;
            while (i < n)
            {
                unsigned end = i;
                while (end < n && uint32_t(X[end]) < limitX && uint32_t(Y[end]) < limitY)
                    ++end;
                if (end > i)
                    inside(out + i * 4, X + i, Y + i, end - i, sameRow);
                if (end < n)
                    detail::bilinear_edge(out + end * 4, src, X[end], Y[end]);
                i = end + 1;
            }
            out += n * 4;
            len -= n;
        }
    }
    rgba8* generate(int x, int y, unsigned len)
    {
        rgba8* span = this->m_alloc->allocate(len);
        generate(span, x, y, len);
        return span;
    }

private:
    // A sample at X (8 fraction bits) has both its columns inside the picture
    // when 0 <= X and X >> 8 < size - 1, i.e. unsigned(X) < (size - 1) * 256.
    static uint32_t inside_limit(unsigned size)
    {
        return size < 2 ? 0u : size - 1 >= (1u << 23) ? 0x80000000u : uint32_t(size - 1) << 8;
    }

#if defined(__SSE2__)
    // The transform when the interpolator is the engine's linear one and maps
    // every destination row onto one source row (no rotation or shear).
    template <class I> static trans_affine const* axis_aligned(I const&)
    {
        return nullptr;
    }
    static trans_affine const* axis_aligned(span_interpolator_linear<trans_affine, 8> const& i)
    {
        trans_affine const& t = i.transformer();
        return t.shx == 0.0 && t.shy == 0.0 ? &t : nullptr;
    }

    // The span of an axis-aligned transform. The coordinates are the ones
    // the linear interpolator hands out (same end points, same stepping),
    // but with the source row fixed only X is stepped, and every span with
    // the same end points (most often every row of the picture) has the same
    // X, so they are stepped once and kept. X moves one way only, so the
    // samples inside the picture form one run.
    void generate_on_one_row(int8u* out, trans_affine const& t, int x, int y, unsigned len)
    {
        frame_rows const& src = *this->m_src;
        double const sx = x + this->m_dx, sy = y + this->m_dy;
        double tx = sx, ty = sy;
        t.transform(&tx, &ty);
        int const x1 = iround(tx * 256);
        int const Y = iround(ty * 256) - this->m_dyInt;
        tx = sx + len;
        ty = sy;
        t.transform(&tx, &ty);
        int const x2 = iround(tx * 256);
        if (m_row.empty() || x1 != m_rowX1 || x2 != m_rowX2 || len != m_row.size())
        {
            m_row.resize(len);
            m_weights.resize(len);
            dda2_line_interpolator li(x1, x2, len);
            for (unsigned i = 0; i < len; ++i, ++li)
            {
                m_row[i] = li.y() - this->m_dxInt;
                int const fx = m_row[i] & 255;
                m_weights[i] = int32_t(uint32_t(fx) << 16 | uint32_t(256 - fx));
            }
            m_rowX1 = x1;
            m_rowX2 = x2;
            uint32_t const limitX = inside_limit(src.width());
            unsigned a = 0, b = len;
            while (a < len && uint32_t(m_row[a]) >= limitX)
                ++a;
            while (b > a && uint32_t(m_row[b - 1]) >= limitX)
                --b;
            m_insideBegin = a;
            m_insideEnd = b;
            // Where each inside sample's column pair lies in the column
            // sums of its batch (which start at the batch's first column).
            m_offsets.resize(len);
            for (unsigned i = a; i < b; i += kBatch)
            {
                unsigned const n = b - i < unsigned(kBatch) ? b - i : unsigned(kBatch);
                int const first = m_row[i] >> 8, last = m_row[i + n - 1] >> 8;
                int const lo = first < last ? first : last;
                for (unsigned j = i; j < i + n; ++j)
                    m_offsets[j] = ((m_row[j] >> 8) - lo) * 4;
            }
#if defined(__x86_64__)
            // A pair's window is its left column, or four from the row's end
            // where that would read past it.
            unsigned const pairs = (b - a) / 2;
            int const lastWindow = int(src.width()) - 4;
            m_pairs = pairs > 0 && lastWindow >= 0;
            m_windows.resize(pairs);
            m_records.resize(size_t(pairs) * detail::kBilinearPairRecord);
            for (unsigned k = 0; k < pairs && m_pairs; ++k)
            {
                int const u0 = m_row[a + 2 * k] >> 8, u1 = m_row[a + 2 * k + 1] >> 8;
                int const lo = u0 < u1 ? u0 : u1, window = lo < lastWindow ? lo : lastWindow;
                m_pairs = u0 - window <= 2 && u1 - window <= 2;
                m_windows[k] = window * 4;
                detail::bilinear_pair_record(m_records.data() + size_t(k) * detail::kBilinearPairRecord,
                                             unsigned(u0 - window), unsigned(u1 - window),
                                             m_row[a + 2 * k] & 255, m_row[a + 2 * k + 1] & 255);
            }
#endif
        }
        int const* X = m_row.data();
        unsigned a = m_insideBegin, b = m_insideEnd;
        if (uint32_t(Y) >= inside_limit(src.height()))
            a = b = len;
        for (unsigned i = 0; i < a; ++i)
            detail::bilinear_edge(out + i * 4, src, X[i], Y);
        int8u const* r0 = a < b ? src.row_ptr(Y >> 8) : nullptr;
        int8u const* r1 = a < b ? src.row_ptr((Y >> 8) + 1) : nullptr;
#if defined(__x86_64__)
        if (a < b && m_pairs && (detail::has_avx2() || detail::has_ssse3()))
        {
            unsigned const pairs = (b - a) / 2;
            if (detail::has_avx2())
                detail::bilinear_pairs_avx2(out + a * 4, r0, r1, m_windows.data(), m_records.data(), pairs,
                                            Y & 255);
            else
                detail::bilinear_pairs_ssse3(out + a * 4, r0, r1, m_windows.data(), m_records.data(), pairs,
                                             Y & 255);
            for (unsigned i = a + 2 * pairs; i < b; ++i)
            {
                int const u = X[i] >> 8;
                detail::store_pixel(out + i * 4,
                                    detail::bilinear_inside(r0 + u * 4, r1 + u * 4, X[i] & 255, Y & 255));
            }
            a = b;
        }
#endif
        for (unsigned i = a; i < b; i += kBatch)
        {
            unsigned const n = b - i < unsigned(kBatch) ? b - i : unsigned(kBatch);
            inside_on_row(out + i * 4, X + i, m_weights.data() + i, m_offsets.data() + i, n, r0, r1, Y & 255);
        }
        for (unsigned i = b; i < len; ++i)
            detail::bilinear_edge(out + i * 4, src, X[i], Y);
    }

    // count inside samples on the row pair r0, r1 (fraction fy), X monotone;
    // W holds the weight pairs of X, O where their column pairs lie in the
    // column sums.
    void inside_on_row(int8u* out, int const* X, int32_t const* W, int32_t const* O, unsigned count,
                       int8u const* r0, int8u const* r1, int fy)
    {
        int const first = X[0] >> 8, last = X[count - 1] >> 8;
        int const lo = first < last ? first : last;
        unsigned const columns = unsigned((first < last ? last : first) - lo) + 2;
        if (columns > unsigned(kColumns))
        {
            for (unsigned i = 0; i < count; ++i)
            {
                int const u = X[i] >> 8;
                detail::store_pixel(out + i * 4,
                                    detail::bilinear_inside(r0 + u * 4, r1 + u * 4, X[i] & 255, fy));
            }
            return;
        }
        int16_t sums[kColumns * 4 + 8];
        unsigned i = 0;
#if defined(__x86_64__)
        if (detail::has_avx2())
        {
            detail::bilinear_column_sums_avx2(sums, r0 + lo * 4, r1 + lo * 4, columns, fy);
            i = detail::bilinear_row_avx2(out, sums, O, W, count);
        }
        else
#endif
            detail::bilinear_column_sums(sums, r0 + lo * 4, r1 + lo * 4, columns, fy);
        for (; i + 4 <= count; i += 4)
        {
            __m128i const w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(W + i));
            __m128i const p0 = detail::bilinear_columns_w(sums + O[i], _mm_shuffle_epi32(w, 0x00));
            __m128i const p1 = detail::bilinear_columns_w(sums + O[i + 1], _mm_shuffle_epi32(w, 0x55));
            __m128i const p2 = detail::bilinear_columns_w(sums + O[i + 2], _mm_shuffle_epi32(w, 0xAA));
            __m128i const p3 = detail::bilinear_columns_w(sums + O[i + 3], _mm_shuffle_epi32(w, 0xFF));
            detail::store_columns4(out + i * 4, p0, p1, p2, p3);
        }
        for (; i < count; ++i)
            detail::store_pixel(out + i * 4,
                                detail::bilinear_columns(sums + ((X[i] >> 8) - lo) * 4, X[i] & 255));
    }
#endif

    // count samples wholly inside the picture.
    void inside(int8u* out, int const* X, int const* Y, unsigned count, bool sameRow)
    {
        frame_rows const& src = *this->m_src;
#if defined(__SSE2__)
        if (sameRow)
        {
            // X runs either way along the span; the columns touched lie
            // between the smallest and the largest u, plus one.
            int lo = X[0] >> 8, hi = lo;
            for (unsigned i = 1; i < count; ++i)
            {
                int const u = X[i] >> 8;
                lo = u < lo ? u : lo;
                hi = u > hi ? u : hi;
            }
            unsigned const columns = unsigned(hi - lo) + 2;
            if (columns <= unsigned(kColumns))
            {
                int16_t sums[kColumns * 4 + 8];
                int const v = Y[0] >> 8;
                detail::bilinear_column_sums(sums, src.row_ptr(v) + lo * 4, src.row_ptr(v + 1) + lo * 4,
                                             columns, Y[0] & 255);
                unsigned i = 0;
                for (; i + 2 <= count; i += 2)
                {
                    __m128i const p0 = detail::bilinear_columns(sums + ((X[i] >> 8) - lo) * 4, X[i] & 255);
                    __m128i const p1 =
                        detail::bilinear_columns(sums + ((X[i + 1] >> 8) - lo) * 4, X[i + 1] & 255);
                    detail::store_pixels(out + i * 4, p0, p1);
                }
                if (i < count)
                    detail::store_pixel(out + i * 4,
                                        detail::bilinear_columns(sums + ((X[i] >> 8) - lo) * 4, X[i] & 255));
                return;
            }
        }
        unsigned i = 0;
        for (; i + 2 <= count; i += 2)
        {
            __m128i const p0 = sample(X[i], Y[i]);
            __m128i const p1 = sample(X[i + 1], Y[i + 1]);
            detail::store_pixels(out + i * 4, p0, p1);
        }
        if (i < count)
            detail::store_pixel(out + i * 4, sample(X[i], Y[i]));
#else
        (void)sameRow;
        for (unsigned i = 0; i < count; ++i)
        {
            int const u = X[i] >> 8, v = Y[i] >> 8;
            detail::bilinear_inside_scalar(out + i * 4, src.row_ptr(v) + u * 4, src.row_ptr(v + 1) + u * 4,
                                           X[i] & 255, Y[i] & 255);
        }
#endif
    }
#if defined(__SSE2__)
    __m128i sample(int X, int Y) const
    {
        int const u = X >> 8, v = Y >> 8;
        return detail::bilinear_inside(this->pixel(u, v), this->pixel(u, v + 1), X & 255, Y & 255);
    }
#endif
};

typedef span_image_filter_rgba32_nn_fast<order_rgba, frame_interpolator, frame_span_allocator>
    frame_filter_nn;
typedef span_image_filter_rgba32_bilinear_fast<order_rgba, frame_interpolator, frame_span_allocator>
    frame_filter_bilinear;
typedef rasterizer_scanline_aa<> frame_rasterizer;
typedef scanline_u8 frame_scanline;

// Wires one pixel format and one span filter to the rasteriser.
template <class PixelFormat, class SpanFilter> class CRenderScanlines
{
public:
    static void Draw(frame_rows& destination, frame_rows const& source, rgba8 const& colour,
                     frame_span_allocator& allocator, frame_interpolator& interpolator,
                     frame_rasterizer& rasteriser, frame_scanline& scanline, CRect const* clip)
    {
        CDrawing drawing(destination, source, colour, allocator, interpolator, clip);
        render_scanlines_aa(rasteriser, scanline, drawing.renderer, allocator, drawing.filter);
    }

    // The drawing when the transform neither rotates nor shears: the picture
    // covers the rectangle grid (left, top, right, bottom) on the
    // rasteriser's grid of 1/256 pixel, corners rounded and clipped to the
    // destination as the rasteriser takes them. Each row gets the covers the
    // rasteriser would give it, without building cells: where a row holds dy
    // of the rectangle's height, a pixel the left edge crosses at fraction fl
    // is covered dy (256 - fl) / 256, one the right edge crosses at fr is
    // covered dy fr / 256, one both cross dy (fr - fl) / 256 (each rounded
    // down), and the pixels between them dy, at most 255. The spans begin
    // and end where the rasteriser's do (pixels of no cover are left out),
    // so the filters see the same spans and give the same samples.
    static void DrawAxisAligned(frame_rows& destination, frame_rows const& source, rgba8 const& colour,
                                frame_span_allocator& allocator, frame_interpolator& interpolator,
                                int const* grid, std::vector<int8u>& covers, CRect const* clip)
    {
        int const x1 = grid[0], y1 = grid[1], x2 = grid[2], y2 = grid[3];
        if (x1 >= x2 || y1 >= y2)
            return;
        CDrawing drawing(destination, source, colour, allocator, interpolator, clip);
        renderer_base<PixelFormat>& renderer = drawing.renderer;
        SpanFilter& filter = drawing.filter;
        filter.prepare();
        int const left = x1 >> poly_subpixel_shift, right = x2 >> poly_subpixel_shift;
        int const fl = x1 & poly_subpixel_mask, fr = x2 & poly_subpixel_mask;
        unsigned const count = unsigned(right - left) + 1;
        covers.resize(count);
        int8u* const c = covers.data();
        int rowDy = -1;
        unsigned first = 0, last = 0; // the pixels of the row's span
        for (int y = y1 >> poly_subpixel_shift; y <= (y2 - 1) >> poly_subpixel_shift; ++y)
        {
            int const top = y << poly_subpixel_shift;
            int const bottom = top + poly_subpixel_scale;
            int const dy = (y2 < bottom ? y2 : bottom) - (y1 > top ? y1 : top);
            if (dy != rowDy)
            {
                rowDy = dy;
                if (count == 1)
                    c[0] = int8u((dy * (fr - fl)) >> poly_subpixel_shift);
                else
                {
                    int const inside = dy < 255 ? dy : 255;
                    int const l = (dy * (poly_subpixel_scale - fl)) >> poly_subpixel_shift;
                    c[0] = int8u(l < 255 ? l : 255);
                    std::memset(c + 1, inside, count - 2);
                    c[count - 1] = int8u((dy * fr) >> poly_subpixel_shift);
                }
                first = c[0] ? 0 : 1;
                last = c[count - 1] ? count : count - 1;
            }
            if (first >= last)
                continue;
            unsigned const len = last - first;
            rgba8* colours = allocator.allocate(len);
            filter.generate(colours, left + int(first), y, len);
            renderer.blend_color_hspan(left + int(first), y, len, colours, c + first, c[first]);
        }
    }

    // The drawing when the transform only moves the picture by whole pixels
    // (dx, dy): both filters then sample each source pixel exactly and the
    // rasteriser covers every pixel of the moved rectangle fully, so each row
    // is the blender's cover form at 255 over the source row.
    static void DrawTranslated(frame_rows& destination, frame_rows const& source, rgba8 const& colour, int dx,
                               int dy, CRect const* clip)
    {
        long left = dx, top = dy, right = long(dx) + long(source.width()), bottom = long(dy) + long(source.height());
        left = left > 0 ? left : 0;
        top = top > 0 ? top : 0;
        right = right < long(destination.width()) ? right : long(destination.width());
        bottom = bottom < long(destination.height()) ? bottom : long(destination.height());
        if (clip)
        {
            // As the renderer's clip box takes it: inclusive corners, put in
            // order.
            long x1 = clip->left, x2 = long(clip->right) - 1, y1 = clip->top, y2 = long(clip->bottom) - 1;
            if (x1 > x2)
                std::swap(x1, x2);
            if (y1 > y2)
                std::swap(y1, y2);
            left = left > x1 ? left : x1;
            top = top > y1 ? top : y1;
            right = right < x2 + 1 ? right : x2 + 1;
            bottom = bottom < y2 + 1 ? bottom : y2 + 1;
        }
        if (left >= right || top >= bottom)
            return;
        PixelFormat format(destination, colour);
        for (long y = top; y < bottom; ++y)
            format.blend_full_cover_row(int(left), int(y), unsigned(right - left),
                                        source.row_ptr(int(y - dy)) + (left - dx) * 4);
    }

private:
    // One drawing's pixel format, its renderer clipped to the clip (or to
    // the destination) and its span filter.
    struct CDrawing
    {
        CDrawing(frame_rows& destination, frame_rows const& source, rgba8 const& colour,
                 frame_span_allocator& allocator, frame_interpolator& interpolator, CRect const* clip)
            : format(destination, colour), renderer(format), filter(allocator, source, interpolator)
        {
            if (clip)
                renderer.clip_box(clip->left, clip->top, clip->right - 1, clip->bottom - 1);
            else
                renderer.reset_clipping(true);
        }
        CDrawing(CDrawing const&) = delete;
        CDrawing& operator=(CDrawing const&) = delete;

        PixelFormat format;
        renderer_base<PixelFormat> renderer;
        SpanFilter filter;
    };
};
} // namespace agg
