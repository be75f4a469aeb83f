// Transformed drawing: DrawImage (through CBlitXParams::Render) onto a
// 1024 x 768 32-bit frame, against pixman's OVER of the same picture under
// the same affine transform and filter (bilinear when the engine filters,
// nearest otherwise), composited over the transformed picture's box. The
// cases: the 720 x 540 picture enlarged to the whole frame, a 512 x 512
// picture reduced to 0.7, unscaled with filtering on, rotated by 30 degrees,
// and unscaled with per-pixel alpha (every level, and a sprite: an opaque
// disc with an anti-aliased rim on transparency) through the nearest-pixel
// path. The alpha cases are also set against SDL2's alpha blit, and the
// enlargement against AGG's own stock bilinear span pipeline.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <agg_image_accessors.h>
#include <agg_pixfmt_rgba.h>
#include <agg_span_image_filter_rgba.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/RatioTable.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/AggSpanPipeline.h"
#include "graphics/render/CBlitXParams.h"

namespace
{
constexpr unsigned kDestWidth = 1024, kDestHeight = 768;

enum Picture
{
    kLarge,  // 720 x 540 opaque
    kSquare, // 512 x 512 opaque
    kAlpha,  // 512 x 512, alpha (x + 2y) & 255
    kSprite, // 512 x 512 opaque disc, transparent around it
    kPictures
};

struct CCase
{
    char const* name;
    Picture picture;
    float x, y;         // position
    float scaleX, scaleY;
    float angle;        // degrees
    float hotX, hotY;
    bool filtering;
};

CCase const kCases[] = {
    {"Up1.42", kLarge, 0, 0, 1024.0f / 720, 768.0f / 540, 0, 0, 0, true},
    {"Down0.7", kSquare, 100, 100, 0.7f, 0.7f, 0, 0, 0, true},
    {"Unscaled", kSquare, 256, 128, 1, 1, 0, 0, 0, true},
    {"Rotated30", kSquare, 512, 384, 1, 1, 30, 256, 256, true},
    {"AlphaUnscaled", kAlpha, 256, 128, 1, 1, 0, 0, 0, false},
    {"SpriteUnscaled", kSprite, 256, 128, 1, 1, 0, 0, 0, false},
};

uint8_t* PixelOf(CFrame& f, unsigned x, unsigned y)
{
    return f.GetBuffer() + (size_t(y) * f.GetScanWidth() + x) * 4;
}

struct CPictures
{
    CFrame source[kPictures];
    // The same pictures with premultiplied colour, as pixman takes them.
    std::vector<uint32_t> premultiplied[kPictures];
    CFrame destination;

    CPictures()
    {
        Make(kLarge, 720, 540);
        Make(kSquare, 512, 512);
        Make(kAlpha, 512, 512);
        Make(kSprite, 512, 512);
        destination.Initialize(kDestWidth, kDestHeight, 32);
        Clear();
    }

    void Make(Picture which, unsigned w, unsigned h)
    {
        CFrame& f = source[which];
        f.Initialize(w, h, 32);
        premultiplied[which].resize(size_t(w) * h);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
            {
                uint8_t* p = PixelOf(f, x, y);
                p[0] = uint8_t(x * 3 + y);
                p[1] = uint8_t(x ^ y);
                p[2] = uint8_t(y * 5);
                unsigned alpha = 255;
                if (which == kAlpha)
                    alpha = (x + 2 * y) & 255;
                else if (which == kSprite)
                {
                    double const r = std::hypot(x + 0.5 - 256, y + 0.5 - 256);
                    double const a = (200.0 - r) * 0.5 * 255; // a two-pixel rim
                    alpha = a <= 0 ? 0 : a >= 255 ? 255 : unsigned(a);
                }
                p[3] = uint8_t(alpha);
                uint32_t const b = p[0] * alpha / 255, g = p[1] * alpha / 255, r = p[2] * alpha / 255;
                premultiplied[which][size_t(y) * w + x] = alpha << 24 | r << 16 | g << 8 | b;
            }
    }

    // An opaque mid-grey background.
    void Clear()
    {
        for (unsigned y = 0; y < kDestHeight; ++y)
            for (unsigned x = 0; x < kDestWidth; ++x)
                std::memset(PixelOf(destination, x, y), 128, 4), PixelOf(destination, x, y)[3] = 255;
    }
};

CPictures& Pictures()
{
    static CPictures s_Pictures;
    return s_Pictures;
}

// The engine's placement of a case: source to destination coordinates.
agg::trans_affine PlacementOf(CCase const& c)
{
    agg::trans_affine m = agg::trans_affine_translation(-c.hotX, -c.hotY);
    m *= agg::trans_affine_scaling(c.scaleX, c.scaleY);
    m *= agg::trans_affine_rotation(c.angle * 0.017453292);
    m *= agg::trans_affine_translation(c.x, c.y);
    return m;
}

void DrawEngine(benchmark::State& state, CCase const& c)
{
    CPictures& p = Pictures();
    p.Clear();
    bool const saved = g_RenderWithFiltering;
    g_RenderWithFiltering = c.filtering;
    for (auto _ : state)
    {
        CBlitXParams params(&p.source[c.picture], c.x, c.y, c.angle, c.scaleX, c.scaleY, CFrameInterface::WHITE, 0,
                            c.hotX, c.hotY, true);
        p.destination.Render(params);
        benchmark::ClobberMemory();
    }
    g_RenderWithFiltering = saved;
}

// The engine's drawing as on a processor without AVX2, and as on one with
// neither AVX2 nor SSSE3.
void DrawEngineWithoutAVX2(benchmark::State& state, CCase const& c)
{
    bool const allowed = agg::detail::allow_avx2(false);
    DrawEngine(state, c);
    agg::detail::allow_avx2(allowed);
}
void DrawEngineSSE2(benchmark::State& state, CCase const& c)
{
    bool const allowed = agg::detail::allow_ssse3(false);
    DrawEngineWithoutAVX2(state, c);
    agg::detail::allow_ssse3(allowed);
}

void DrawPixman(benchmark::State& state, CCase const& c)
{
    CPictures& p = Pictures();
    p.Clear();
    CFrame const& f = p.source[c.picture];
    pixman_image_t* source =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, int(f.GetWidth()), int(f.GetHeight()),
                                 p.premultiplied[c.picture].data(), int(f.GetWidth() * 4));
    pixman_image_t* destination = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kDestWidth, kDestHeight, reinterpret_cast<uint32_t*>(p.destination.GetBuffer()),
        int(p.destination.GetScanWidth() * 4));
    agg::trans_affine const m = PlacementOf(c);
    // The destination box the picture covers, on the frame.
    double const cx[4] = {0, double(f.GetWidth()), double(f.GetWidth()), 0};
    double const cy[4] = {0, 0, double(f.GetHeight()), double(f.GetHeight())};
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < 4; ++i)
    {
        double px = cx[i], py = cy[i];
        m.transform(&px, &py);
        x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
    int const left = std::max(0, int(std::floor(x0))), top = std::max(0, int(std::floor(y0)));
    int const right = std::min(int(kDestWidth), int(std::ceil(x1)));
    int const bottom = std::min(int(kDestHeight), int(std::ceil(y1)));
    bool const translation = m.sx == 1 && m.sy == 1 && m.shx == 0 && m.shy == 0;
    if (!translation)
    {
        agg::trans_affine inverse(m);
        inverse.invert();
        pixman_f_transform ft;
        ft.m[0][0] = inverse.sx, ft.m[0][1] = inverse.shx, ft.m[0][2] = inverse.tx;
        ft.m[1][0] = inverse.shy, ft.m[1][1] = inverse.sy, ft.m[1][2] = inverse.ty;
        ft.m[2][0] = 0, ft.m[2][1] = 0, ft.m[2][2] = 1;
        pixman_transform_t t;
        pixman_transform_from_pixman_f_transform(&t, &ft);
        pixman_image_set_transform(source, &t);
    }
    pixman_image_set_filter(source, c.filtering ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    // With a transform the source is addressed in destination coordinates;
    // a plain translation moves the picture by the composite's offsets.
    int const sx = translation ? left - int(m.tx) : left, sy = translation ? top - int(m.ty) : top;
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, sx, sy, 0, 0, left, top,
                                 right - left, bottom - top);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(destination);
}

// SDL2's alpha blit of the unscaled picture (SDL_BLENDMODE_BLEND).
void DrawSDL(benchmark::State& state, CCase const& c)
{
    CPictures& p = Pictures();
    p.Clear();
    CFrame& f = p.source[c.picture];
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(f.GetBuffer(), int(f.GetWidth()), int(f.GetHeight()),
                                                             32, int(f.GetScanWidth() * 4), SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* destination = SDL_CreateRGBSurfaceWithFormatFrom(
        p.destination.GetBuffer(), kDestWidth, kDestHeight, 32, int(p.destination.GetScanWidth() * 4),
        SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_BLEND);
    for (auto _ : state)
    {
        SDL_Rect to{int(c.x), int(c.y), int(f.GetWidth()), int(f.GetHeight())};
        SDL_BlitSurface(source, nullptr, destination, &to);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(source);
    SDL_FreeSurface(destination);
}

// The enlargement through AGG's stock pieces: its bgra32 pixel format and
// its bilinear span filter over a clipping accessor.
void DrawAggStock(benchmark::State& state, CCase const& c)
{
    CPictures& p = Pictures();
    p.Clear();
    CFrame& f = p.source[c.picture];
    agg::rendering_buffer sourceBuffer(f.GetBuffer(), f.GetWidth(), f.GetHeight(), int(f.GetScanWidth() * 4));
    agg::rendering_buffer destBuffer(p.destination.GetBuffer(), kDestWidth, kDestHeight,
                                     int(p.destination.GetScanWidth() * 4));
    typedef agg::pixfmt_bgra32 pixfmt;
    pixfmt sourcePixels(sourceBuffer), destPixels(destBuffer);
    agg::renderer_base<pixfmt> renderer(destPixels);
    typedef agg::image_accessor_clip<pixfmt> accessor;
    accessor source(sourcePixels, agg::rgba8(0, 0, 0, 0));
    agg::trans_affine const m = PlacementOf(c);
    agg::trans_affine inverse(m);
    inverse.invert();
    agg::span_interpolator_linear<> interpolator(inverse);
    agg::span_image_filter_rgba_bilinear<accessor, agg::span_interpolator_linear<>> filter(source, interpolator);
    agg::span_allocator<agg::rgba8> allocator;
    agg::rasterizer_scanline_aa<> rasteriser;
    agg::scanline_u8 scanline;
    for (auto _ : state)
    {
        double cx[4] = {0, double(f.GetWidth()), double(f.GetWidth()), 0};
        double cy[4] = {0, 0, double(f.GetHeight()), double(f.GetHeight())};
        rasteriser.reset();
        for (int i = 0; i < 4; ++i)
        {
            m.transform(&cx[i], &cy[i]);
            if (i == 0)
                rasteriser.move_to_d(cx[i], cy[i]);
            else
                rasteriser.line_to_d(cx[i], cy[i]);
        }
        agg::render_scanlines_aa(rasteriser, scanline, renderer, allocator, filter);
        benchmark::ClobberMemory();
    }
}

void Register(std::string const& name, void (*draw)(benchmark::State&, CCase const&), CCase const& c)
{
    benchmark::RegisterBenchmark(name.c_str(), draw, c)->Unit(benchmark::kMicrosecond);
}
} // namespace

int main(int argc, char** argv)
{
    // Every peer case ends in "_Peer": pixman's for a case's plain name, for
    // "NoAVX2" (the engine's forms for a processor without AVX2) and for
    // "SSE2" (without SSSE3 either), SDL2's for "VsSDL", AGG's stock
    // pipeline for "VsAggStock".
    for (CCase const& c : kCases)
    {
        Register(std::string(c.name) + "_Engine", DrawEngine, c);
        Register(std::string(c.name) + "_Peer", DrawPixman, c);
        if (c.picture == kAlpha || c.picture == kSprite)
        {
            Register(std::string(c.name) + "VsSDL_Engine", DrawEngine, c);
            Register(std::string(c.name) + "VsSDL_Peer", DrawSDL, c);
        }
    }
    for (CCase const& c : {kCases[0], kCases[1]})
    {
        Register(std::string(c.name) + "NoAVX2_Engine", DrawEngineWithoutAVX2, c);
        Register(std::string(c.name) + "NoAVX2_Peer", DrawPixman, c);
        Register(std::string(c.name) + "SSE2_Engine", DrawEngineSSE2, c);
        Register(std::string(c.name) + "SSE2_Peer", DrawPixman, c);
    }
    Register("Up1.42VsAggStock_Engine", DrawEngine, kCases[0]);
    Register("Up1.42VsAggStock_Peer", DrawAggStock, kCases[0]);

    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Peer", "engine", "peer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "Transformed drawing onto 1024 x 768 (32-bit), microseconds. Plain names: against "
        "pixman's OVER under the same transform and filter, goal at most 1.0 (1.5 for the "
        "unscaled alpha cases); NoAVX2, SSE2: the engine without its AVX2 forms, and without "
        "SSSE3 too, against pixman; VsSDL: against SDL2's alpha blit; VsAggStock: against AGG's "
        "stock bgra32 bilinear span pipeline:");
    benchmark::Shutdown();
    return 0;
}
