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

#include "graphics/frames/CRect.h"
#include "graphics/render/StripFunctionTables.h"

namespace agg
{
typedef row_ptr_cache<int8u> frame_rows;
typedef span_interpolator_linear<trans_affine, 8> frame_interpolator;
typedef span_allocator<rgba8> frame_span_allocator;

namespace detail
{
inline int8u const* bytes(rgba8 const& c) { return &c.r; }
inline int clamp255(int v) { return int(g_Clamp512To255[v]); }
inline void copy4(int8u* p, int8u const* s) { std::memcpy(p, s, 4); }
// Four bytes b0..b3 as 16-bit lanes b0, b1, b2, b3 of one 64-bit value.
inline uint64_t spread16(int8u const* s)
{
    return uint64_t(s[0]) | (uint64_t(s[1]) << 16) | (uint64_t(s[2]) << 32) | (uint64_t(s[3]) << 48);
}
} // namespace detail

// Blend the tinted source over the destination. Opacity A is on a scale where
// full opacity is about 65025; below 1020 the pixel is skipped, from 64005 the
// tinted source replaces the colour and the destination becomes opaque.
struct bgra32_blend_mult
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
    static AGG_INLINE void blend_color_cover_pixel(int8u* p, rgba8 const& s, unsigned cover, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        blend(p, sb, cb, int(sb[3] * cover * cb[3]) >> 8);
    }
    static AGG_INLINE void blend_color_pixel(int8u* p, rgba8 const& s, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        blend(p, sb, cb, int(sb[3] * cb[3]));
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
struct bgra32_blend_add
{
    static AGG_INLINE void add(int8u* p, int8u const* s, int8u const* c, int A)
    {
        if (A <= 1020)
            return;
        for (int i = 0; i < 3; ++i)
            p[i] = int8u(detail::clamp255(p[i] + ((((s[i] * c[i]) >> 8) * A) >> 16)));
    }
    static AGG_INLINE void blend_color_cover_pixel(int8u* p, rgba8 const& s, unsigned cover, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        add(p, sb, cb, int(sb[3] * cover * cb[3]) >> 8);
    }
    static AGG_INLINE void blend_color_pixel(int8u* p, rgba8 const& s, rgba8 const& c)
    {
        int8u const* sb = detail::bytes(s);
        int8u const* cb = detail::bytes(c);
        add(p, sb, cb, int(sb[3] * cb[3]));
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
            for (unsigned j = 0; j < len; ++j, p += 4)
                Blender::blend_color_cover_pixel(p, colours[j], covers[j], m_colour);
        }
        else
        {
            for (unsigned j = 0; j < len; ++j, p += 4)
                Blender::blend_color_pixel(p, colours[j], m_colour);
        }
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
        int8u* out = &span->r;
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

// Bilinear; the one-pixel border is renormalised to the inside samples for
// colour and fades out in alpha, so edges keep their colour.
template <class Order, class Interpolator, class Allocator>
class span_image_filter_rgba32_bilinear_fast : public span_image_filter_rgba32_base<Order, Interpolator, Allocator>
{
    typedef span_image_filter_rgba32_base<Order, Interpolator, Allocator> base;

public:
    using base::base;

    void generate(rgba8* span, int x, int y, unsigned len)
    {
        this->m_interpolator->begin(x + this->m_dx, y + this->m_dy, len);
        int const w1 = int(this->m_src->width()) - 1, h1 = int(this->m_src->height()) - 1;
        int8u* out = &span->r;
        for (unsigned i = 0; i < len; ++i, out += 4)
        {
            int X, Y;
            this->m_interpolator->coordinates(&X, &Y);
            X -= this->m_dxInt;
            Y -= this->m_dyInt;
            int u = X >> 8, v = Y >> 8, fx = X & 255, fy = Y & 255;
            int w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
            if (X >= 0 && Y >= 0 && u < w1 && v < h1)
            {
                // Horizontal then vertical, all four bytes at once in wide
                // lanes; both steps are exact, so the result equals the sum
                // of the four weighted samples rounded once.
                int8u const* q0 = this->pixel(u, v);
                int8u const* q1 = this->pixel(u, v + 1);
                uint64_t const top = detail::spread16(q0) * uint64_t(256 - fx) + detail::spread16(q0 + 4) * uint64_t(fx);
                uint64_t const bottom =
                    detail::spread16(q1) * uint64_t(256 - fx) + detail::spread16(q1 + 4) * uint64_t(fx);
                uint64_t const lanes = 0x0000FFFF0000FFFFull, half = 0x0000800000008000ull;
                uint64_t const even =
                    (top & lanes) * uint64_t(256 - fy) + (bottom & lanes) * uint64_t(fy) + half;
                uint64_t const odd =
                    ((top >> 16) & lanes) * uint64_t(256 - fy) + ((bottom >> 16) & lanes) * uint64_t(fy) + half;
                out[0] = int8u(even >> 16);
                out[1] = int8u(odd >> 16);
                out[2] = int8u(even >> 48);
                out[3] = int8u(odd >> 48);
            }
            else if (u >= -1 && v >= -1 && u <= w1 && v <= h1)
            {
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
                    int8u const* q = this->pixel(cu[k], cv[k]);
                    for (int b = 0; b < 4; ++b)
                        S[b] += q[b] * w[k];
                }
                if (wOut == 0)
                {
                    for (int b = 0; b < 4; ++b)
                        out[b] = int8u((S[b] + 32768) >> 16);
                }
                else
                {
                    int wIn = 65536 - wOut;
                    if (wIn <= 0)
                        std::memset(out, 0, 4);
                    else
                    {
                        for (int b = 0; b < 3; ++b)
                            out[b] = int8u((S[b] + wIn / 2) / wIn);
                        out[3] = int8u((S[3] + 32768) >> 16);
                    }
                }
            }
            else
                std::memset(out, 0, 4);
            ++*this->m_interpolator;
        }
    }
    rgba8* generate(int x, int y, unsigned len)
    {
        rgba8* span = this->m_alloc->allocate(len);
        generate(span, x, y, len);
        return span;
    }
};

typedef span_image_filter_rgba32_nn_fast<order_rgba, frame_interpolator, frame_span_allocator> frame_filter_nn;
typedef span_image_filter_rgba32_bilinear_fast<order_rgba, frame_interpolator, frame_span_allocator>
    frame_filter_bilinear;
typedef rasterizer_scanline_aa<> frame_rasterizer;
typedef scanline_u8 frame_scanline;

// Wires one pixel format and one span filter to the rasteriser.
template <class PixelFormat, class SpanFilter> class CRenderScanlines
{
public:
    static void Draw(frame_rows& destination, frame_rows const& source, rgba8 const& colour,
                     frame_span_allocator& allocator, frame_interpolator& interpolator, frame_rasterizer& rasteriser,
                     frame_scanline& scanline, CRect const* clip)
    {
        PixelFormat format(destination, colour);
        renderer_base<PixelFormat> renderer(format);
        SpanFilter filter(allocator, source, interpolator);
        if (clip)
            renderer.clip_box(clip->left, clip->top, clip->right - 1, clip->bottom - 1);
        else
            renderer.reset_clipping(true);
        render_scanlines_aa(rasteriser, scanline, renderer, allocator, filter);
    }
};
} // namespace agg
