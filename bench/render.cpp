// Speed of the renderer's core on plain frames, each beside the real peers
// doing the same work in the same run (720 x 540, the menu session's size):
//   Copy565: an opaque 565 frame into a 565 frame with "Normal", against
//     memcpy of the same destination bytes (the physical limit), pixman's
//     PIXMAN_OP_SRC r5g6b5 -> r5g6b5 and SDL_BlitSurface RGB565 -> RGB565.
//   Copy565To8888: the same frame into a 32-bit frame (the host copy-out),
//     against memcpy of the destination bytes, pixman's SRC r5g6b5 ->
//     x8r8g8b8 and SDL_BlitSurface RGB565 -> XRGB8888. It converts every
//     pixel, so its memcpy ratio has no goal. pixman and SDL widen 565 by
//     bit replication, the engine by rounding tables: speed is compared, not
//     pixels.
//   Fill565: a translucent box over the whole 565 frame (alpha 127), against
//     pixman's OVER fill of the same colour.
// SDL's 565 -> 565 blit copies its rows with non-temporal stores, which
// bypass the cache: at 720 x 540 (about 0.8 MB, which stays in cache between
// rounds) that is SDL's worst case. The copies are also run at 2560 x 1600
// (8 MB and 16 MB, beyond the cache), where streaming stores are SDL at its
// best and every copier pays for memory.
// Every case reports its pixels as items; the tables after the runs give
// megapixels per second and the median ratio per round with its range.
#include "bench/RatioTable.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitNormal.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr unsigned kWidth = 720;
constexpr unsigned kHeight = 540;
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;
// The copies' second size, beyond the cache.
constexpr unsigned kLargeWidth = 2560;
constexpr unsigned kLargeHeight = 1600;

unsigned WidthOf(benchmark::State const& state)
{
    return state.range(1) ? kLargeWidth : kWidth;
}
unsigned HeightOf(benchmark::State const& state)
{
    return state.range(1) ? kLargeHeight : kHeight;
}

// A 565 picture with every bit pattern in use.
void MakePicture(CFrame* frame, unsigned width = kWidth, unsigned height = kHeight)
{
    frame->Initialize(width, height, 16);
    std::mt19937 rng(7);
    uint16_t* p = reinterpret_cast<uint16_t*>(frame->GetBuffer());
    for (int64_t i = 0; i < int64_t(width) * height; ++i)
        p[i] = static_cast<uint16_t>(rng());
}

// The frame's pixels as a pixman image (not owned).
pixman_image_t* PixmanOf(CFrame* frame, pixman_format_code_t format)
{
    return pixman_image_create_bits(format, int(frame->GetWidth()), int(frame->GetHeight()),
                                    reinterpret_cast<uint32_t*>(frame->GetBuffer()),
                                    int(frame->GetScanWidth() * frame->GetBytesPerPixel()));
}

SDL_Surface* SurfaceOf(CFrame* frame, Uint32 format)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(frame->GetBuffer(), int(frame->GetWidth()), int(frame->GetHeight()),
                                              int(frame->GetBitDepth()),
                                              int(frame->GetScanWidth() * frame->GetBytesPerPixel()), format);
}

// ---- Copy565 and Copy565To8888 -------------------------------------------

void BM_Copy565_Engine(benchmark::State& state)
{
    unsigned const w = WidthOf(state), h = HeightOf(state);
    CFrame source, target;
    MakePicture(&source, w, h);
    target.Initialize(w, h, unsigned(state.range(0)));
    // Touched before timing: no round pays for first-use page faults.
    std::memset(target.GetBuffer(), 1, size_t(target.GetScanWidth()) * h * target.GetBytesPerPixel());
    for (auto _ : state)
    {
        target.Blit(&source, 0, 0, &BlitNormal);
        benchmark::DoNotOptimize(target.GetBuffer());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Copy565_Memcpy(benchmark::State& state)
{
    int64_t const pixels = int64_t(WidthOf(state)) * HeightOf(state);
    size_t const bytes = size_t(pixels) * size_t(state.range(0) / 8);
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_Copy565_Pixman(benchmark::State& state)
{
    unsigned const w = WidthOf(state), h = HeightOf(state);
    CFrame source, target;
    MakePicture(&source, w, h);
    target.Initialize(w, h, unsigned(state.range(0)));
    // Touched before timing: no round pays for first-use page faults.
    std::memset(target.GetBuffer(), 1, size_t(target.GetScanWidth()) * h * target.GetBytesPerPixel());
    pixman_image_t* src = PixmanOf(&source, PIXMAN_r5g6b5);
    pixman_image_t* dst = PixmanOf(&target, state.range(0) == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, int(w), int(h));
        benchmark::DoNotOptimize(target.GetBuffer());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Copy565_SDL(benchmark::State& state)
{
    unsigned const w = WidthOf(state), h = HeightOf(state);
    CFrame source, target;
    MakePicture(&source, w, h);
    target.Initialize(w, h, unsigned(state.range(0)));
    // Touched before timing: no round pays for first-use page faults.
    std::memset(target.GetBuffer(), 1, size_t(target.GetScanWidth()) * h * target.GetBytesPerPixel());
    SDL_Surface* src = SurfaceOf(&source, SDL_PIXELFORMAT_RGB565);
    SDL_Surface* dst = SurfaceOf(&target, state.range(0) == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    for (auto _ : state)
    {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::DoNotOptimize(target.GetBuffer());
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

// ---- Fill565 ----------------------------------------------------------------

CColor const kFillColour(200, 120, 40, 127);

void BM_Fill565_Engine(benchmark::State& state)
{
    CFrame target;
    MakePicture(&target);
    for (auto _ : state)
    {
        target.FillBox(0, 0, kWidth, kHeight, kFillColour);
        benchmark::DoNotOptimize(target.GetBuffer());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Fill565_Pixman(benchmark::State& state)
{
    CFrame target;
    MakePicture(&target);
    pixman_image_t* dst = PixmanOf(&target, PIXMAN_r5g6b5);
    // Premultiplied 16-bit channels.
    unsigned const a = kFillColour.GetAlpha();
    pixman_color_t const colour = {uint16_t(kFillColour.GetRed() * a * 257 / 255),
                                   uint16_t(kFillColour.GetGreen() * a * 257 / 255),
                                   uint16_t(kFillColour.GetBlue() * a * 257 / 255), uint16_t(a * 257)};
    pixman_rectangle16_t const box = {0, 0, kWidth, kHeight};
    for (auto _ : state)
    {
        pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &colour, 1, &box);
        benchmark::DoNotOptimize(target.GetBuffer());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Megapixels per second of a case: pixels over its median time.
double Megapixels(bench::CRatioReporter const& reporter, std::string const& name)
{
    std::vector<double> const& times = reporter.TimesOf(name);
    double const median = bench::SpreadOf(times).m_Median;
    double const pixels = name.find("large:1") != std::string::npos ? double(kLargeWidth) * kLargeHeight
                                                                     : double(kPixels);
    // Times are in microseconds: pixels per microsecond are megapixels per second.
    return median > 0 ? pixels / median : 0;
}

void PrintTable(bench::CRatioReporter const& reporter)
{
    struct Row
    {
        char const* label;
        char const* engine;
        char const* peers[3];
    } const rows[] = {
        {"Copy565 565->565",
         "BM_Copy565_Engine/bits:16/large:0",
         {"BM_Copy565_Memcpy/bits:16/large:0", "BM_Copy565_Pixman/bits:16/large:0",
          "BM_Copy565_SDL/bits:16/large:0"}},
        {"Copy565 565->XRGB8888",
         "BM_Copy565_Engine/bits:32/large:0",
         {"BM_Copy565_Memcpy/bits:32/large:0", "BM_Copy565_Pixman/bits:32/large:0",
          "BM_Copy565_SDL/bits:32/large:0"}},
        {"2560x1600 565->565",
         "BM_Copy565_Engine/bits:16/large:1",
         {"BM_Copy565_Memcpy/bits:16/large:1", "BM_Copy565_Pixman/bits:16/large:1",
          "BM_Copy565_SDL/bits:16/large:1"}},
        {"2560x1600 565->XRGB8888",
         "BM_Copy565_Engine/bits:32/large:1",
         {"BM_Copy565_Memcpy/bits:32/large:1", "BM_Copy565_Pixman/bits:32/large:1",
          "BM_Copy565_SDL/bits:32/large:1"}},
        {"Fill565 alpha 127", "BM_Fill565_Engine", {nullptr, "BM_Fill565_Pixman", nullptr}},
    };
    char const* const peerNames[3] = {"memcpy", "pixman", "SDL2"};
    std::printf("\n720 x 540 plain frames (and the copies at 2560 x 1600): megapixels per second, and engine "
                "speed / peer speed per round (median, min-max; above 1 the engine is faster). At 720 x 540 the "
                "frames stay in cache, where SDL's streaming 565 row copy is at its worst; at 2560 x 1600 they "
                "do not\n");
    std::printf("%-24s %10s %8s  %-26s\n", "case", "engine", "peer", "speed ratio");
    for (Row const& row : rows)
    {
        std::vector<double> const& ours = reporter.TimesOf(row.engine);
        std::printf("%-24s %10.1f\n", row.label, Megapixels(reporter, row.engine));
        for (int p = 0; p < 3; ++p)
        {
            if (!row.peers[p])
                continue;
            std::vector<double> const& theirs = reporter.TimesOf(row.peers[p]);
            std::vector<double> ratios;
            for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
                if (ours[i] > 0)
                    ratios.push_back(theirs[i] / ours[i]);
            bench::CSpread const s = bench::SpreadOf(ratios);
            std::printf("  vs %-19s %10s %8.1f  %6.3f (%.3f-%.3f)\n", peerNames[p], "",
                        Megapixels(reporter, row.peers[p]), s.m_Median, s.m_Min, s.m_Max);
        }
    }
}
} // namespace

#define COPY_ARGS                                                                                                \
    ArgNames({"bits", "large"})->Args({16, 0})->Args({32, 0})->Args({16, 1})->Args({32, 1})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Copy565_Engine)->COPY_ARGS;
BENCHMARK(BM_Copy565_Memcpy)->COPY_ARGS;
BENCHMARK(BM_Copy565_Pixman)->COPY_ARGS;
BENCHMARK(BM_Copy565_SDL)->COPY_ARGS;
BENCHMARK(BM_Fill565_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill565_Pixman)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 15);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Pixman", "engine", "pixman");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    return 0;
}
