// Transformed drawing: DrawImage of a 720 x 540 picture onto 1024 x 768 with
// bilinear filtering, against pixman's bilinear transform of the same
// picture (OVER) and against AGG's own stock bilinear span pipeline.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <agg_image_accessors.h>
#include <agg_pixfmt_rgba.h>
#include <agg_span_image_filter_rgba.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/RatioTable.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/AggSpanPipeline.h"
#include "graphics/render/CBlitXParams.h"

namespace
{
constexpr unsigned kSourceWidth = 720, kSourceHeight = 540;
constexpr unsigned kDestWidth = 1024, kDestHeight = 768;

// One opaque picture with some texture, shared by every case.
struct CPictures
{
    CFrame source;
    CFrame destination;
    CPictures()
    {
        source.Initialize(kSourceWidth, kSourceHeight, 32);
        for (unsigned y = 0; y < kSourceHeight; ++y)
        {
            uint8_t* row = source.GetBuffer() + size_t(y) * source.GetScanWidth() * 4;
            for (unsigned x = 0; x < kSourceWidth; ++x)
            {
                row[x * 4 + 0] = uint8_t(x * 3 + y);
                row[x * 4 + 1] = uint8_t(x ^ y);
                row[x * 4 + 2] = uint8_t(y * 5);
                row[x * 4 + 3] = 255;
            }
        }
        destination.Initialize(kDestWidth, kDestHeight, 32);
    }
};

CPictures& Pictures()
{
    static CPictures s_Pictures;
    return s_Pictures;
}

void DrawEngine(benchmark::State& state)
{
    CPictures& p = Pictures();
    float const sx = float(kDestWidth) / kSourceWidth, sy = float(kDestHeight) / kSourceHeight;
    bool const saved = g_RenderWithFiltering;
    g_RenderWithFiltering = true;
    for (auto _ : state)
    {
        CBlitXParams params(&p.source, 0, 0, 0, sx, sy, CFrameInterface::WHITE, 0, 0, 0, true);
        p.destination.Render(params);
        benchmark::ClobberMemory();
    }
    g_RenderWithFiltering = saved;
    state.SetItemsProcessed(int64_t(state.iterations()) * kDestWidth * kDestHeight);
}

void BM_DrawImage_Engine(benchmark::State& state)
{
    DrawEngine(state);
}

void BM_DrawImage_Peer(benchmark::State& state)
{
    CPictures& p = Pictures();
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kSourceWidth, kSourceHeight, reinterpret_cast<uint32_t*>(p.source.GetBuffer()),
        int(p.source.GetScanWidth() * 4));
    pixman_image_t* destination = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kDestWidth, kDestHeight, reinterpret_cast<uint32_t*>(p.destination.GetBuffer()),
        int(p.destination.GetScanWidth() * 4));
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(kSourceWidth) / kDestWidth),
                                pixman_double_to_fixed(double(kSourceHeight) / kDestHeight));
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, 0, 0, 0, 0, 0, 0, kDestWidth,
                                 kDestHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(destination);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDestWidth * kDestHeight);
}

// The same drawing as DrawImage, but through AGG's stock pieces: its bgra32
// pixel format and its bilinear span filter over a clipping accessor.
void BM_VsAggStock_Engine(benchmark::State& state)
{
    DrawEngine(state);
}

void BM_VsAggStock_Peer(benchmark::State& state)
{
    CPictures& p = Pictures();
    agg::rendering_buffer sourceBuffer(p.source.GetBuffer(), kSourceWidth, kSourceHeight,
                                       int(p.source.GetScanWidth() * 4));
    agg::rendering_buffer destBuffer(p.destination.GetBuffer(), kDestWidth, kDestHeight,
                                     int(p.destination.GetScanWidth() * 4));
    typedef agg::pixfmt_bgra32 pixfmt;
    pixfmt sourcePixels(sourceBuffer), destPixels(destBuffer);
    agg::renderer_base<pixfmt> renderer(destPixels);
    typedef agg::image_accessor_clip<pixfmt> accessor;
    accessor source(sourcePixels, agg::rgba8(0, 0, 0, 0));
    agg::trans_affine m = agg::trans_affine_scaling(double(kDestWidth) / kSourceWidth,
                                                    double(kDestHeight) / kSourceHeight);
    agg::trans_affine inverse(m);
    inverse.invert();
    agg::span_interpolator_linear<> interpolator(inverse);
    agg::span_image_filter_rgba_bilinear<accessor, agg::span_interpolator_linear<>> filter(source, interpolator);
    agg::span_allocator<agg::rgba8> allocator;
    agg::rasterizer_scanline_aa<> rasteriser;
    agg::scanline_u8 scanline;
    for (auto _ : state)
    {
        rasteriser.reset();
        rasteriser.move_to_d(0, 0);
        rasteriser.line_to_d(kDestWidth, 0);
        rasteriser.line_to_d(kDestWidth, kDestHeight);
        rasteriser.line_to_d(0, kDestHeight);
        agg::render_scanlines_aa(rasteriser, scanline, renderer, allocator, filter);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDestWidth * kDestHeight);
}
} // namespace

BENCHMARK(BM_DrawImage_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawImage_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsAggStock_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsAggStock_Peer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Peer", "engine", "peer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("DrawImage 720 x 540 -> 1024 x 768 bilinear: DrawImage against pixman's bilinear "
                         "transform (OVER), goal at most 1.0; VsAggStock against AGG's stock bgra32 bilinear span "
                         "pipeline:");
    benchmark::Shutdown();
    return 0;
}
