// Speed of drawing run-length frames, the 15-bit copy-out and power-of-two
// tiling, each beside the real peer doing the same work in the same run:
//   Alpha: a 16-bit run-length frame with an 8-bit alpha stream drawn into a
//     16-bit frame, against pixman's OVER of the same picture (a8r8g8b8,
//     premultiplied) onto r5g6b5; at opacity 0.4 pixman gets a solid mask of
//     alpha 102, so both blend every pixel by the opacity. Glyph-sized (12 x
//     16, fixed per-call cost counts) and full-screen (1024 x 768); two
//     pictures: glyph-like (about half transparent, an opaque core, an
//     anti-aliased rim) and all translucent (every pixel in the alpha stream).
//   Encode: building the 16-bit run-length frame of each picture, against
//     pixman's OVER of the same picture: the ratio is the encode cost in
//     blits.
//   FiveLevel: an 8-bit five-level frame into a 16-bit frame, against the
//     same pixman OVER.
//   CopyOut555: the 1024 x 768 565 back buffer into a 555 host buffer,
//     against memcpy of the same bytes.
//   Tile: a 64 x 64 texture repeated over 1024 x 768 (16-bit), against
//     pixman's SRC composite with a repeating source.
#include "bench/RatioTable.h"
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/render/Blit555.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTilingBlitType.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
enum Size
{
    kGlyph = 0,
    kScreen = 1,
};

unsigned WidthOf(int64_t size)
{
    return size == kGlyph ? 12 : 1024;
}
unsigned HeightOf(int64_t size)
{
    return size == kGlyph ? 16 : 768;
}

// A glyph-like picture: transparent around, an opaque core with anti-aliased
// edges (every alpha between), colours varying slowly. All translucent:
// the same colours, every alpha between 8 and 247.
void MakePicture(CFrame& f, unsigned w, unsigned h, bool allTranslucent)
{
    f.Initialize(w, h, 32);
    Pixel32* p = reinterpret_cast<Pixel32*>(f.GetBuffer());
    float const cx = w / 2.0f, cy = h / 2.0f, r = std::min(w, h) * 0.45f;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            float const d = std::hypot((x + 0.5f - cx) / r, (y + 0.5f - cy) / r);
            float const cover = std::min(1.0f, std::max(0.0f, (1.0f - d) * 4.0f));
            uint8_t const a = allTranslucent ? uint8_t(8 + (x * 7 + y * 3) % 240) : uint8_t(cover * 255);
            p[y * w + x] =
                a ? Pixel32{uint8_t(40 + x % 50), uint8_t(120 + y % 60), 200, a} : Pixel32{0, 0, 0, 0};
        }
}

struct AlphaCase
{
    CFrame picture; // plain 32-bit
    CFrame encoded; // 16-bit run-length with alpha
    CFrame target;  // 16-bit destination
    std::vector<uint32_t> premultiplied;
    pixman_image_t* source = nullptr;
    pixman_image_t* destination = nullptr;
    pixman_image_t* mask = nullptr;

    AlphaCase(unsigned w, unsigned h, unsigned targetDepth, CFilterRLEColor0::ALPHA_TYPE type, bool allTranslucent)
        : m_TargetDepth(targetDepth), m_Type(type)
    {
        MakePicture(picture, w, h, allTranslucent);
        Encode();
        target.Initialize(w, h, 16);
        Pixel32 const* p = reinterpret_cast<Pixel32 const*>(picture.GetBuffer());
        premultiplied.resize(size_t(w) * h);
        for (size_t i = 0; i < premultiplied.size(); ++i)
        {
            unsigned const a = p[i].a;
            premultiplied[i] =
                (a << 24) | ((p[i].r * a / 255) << 16) | ((p[i].g * a / 255) << 8) | (p[i].b * a / 255);
        }
        source = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(w), int(h), premultiplied.data(), int(w * 4));
        destination = pixman_image_create_bits(PIXMAN_r5g6b5, int(w), int(h),
                                               reinterpret_cast<uint32_t*>(target.GetBuffer()), int(w * 2));
        pixman_color_t const opacity{0, 0, 0, uint16_t(102 * 257)};
        mask = pixman_image_create_solid_fill(&opacity);
    }
    // The run-length frame of the picture, made anew.
    void Encode()
    {
        encoded.Initialize(picture.GetWidth(), picture.GetHeight(), 32);
        std::memcpy(encoded.GetBuffer(), picture.GetBuffer(), size_t(picture.GetWidth()) * picture.GetHeight() * 4);
        CFrameFilter chain(CFrameFilter::FILTER_HEAD);
        chain.Add(new CFilterChangeBitDepth(false, m_TargetDepth));
        chain.Add(new CFilterRLEColor0(m_Type));
        chain.Filter(&encoded);
    }
    unsigned m_TargetDepth;
    CFilterRLEColor0::ALPHA_TYPE m_Type;

    ~AlphaCase()
    {
        pixman_image_unref(source);
        pixman_image_unref(destination);
        pixman_image_unref(mask);
    }
};

void RunEngine(benchmark::State& state, unsigned depth, CFilterRLEColor0::ALPHA_TYPE type)
{
    unsigned const w = WidthOf(state.range(0)), h = HeightOf(state.range(0));
    bool const translucent = state.range(1) != 0;
    AlphaCase c(w, h, depth, type, state.range(2) != 0);
    BlitNormal.SetOpacity(translucent ? 0.4f : 1.0f);
    for (auto _ : state)
    {
        c.target.Blit(&c.encoded, 0, 0, &BlitNormal);
        benchmark::ClobberMemory();
    }
    BlitNormal.SetOpacity(1.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void RunPixman(benchmark::State& state)
{
    unsigned const w = WidthOf(state.range(0)), h = HeightOf(state.range(0));
    bool const translucent = state.range(1) != 0;
    AlphaCase c(w, h, 16, CFilterRLEColor0::ALPHA_8_BIT, state.range(2) != 0);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, c.source, translucent ? c.mask : nullptr, c.destination, 0,
                                 0, 0, 0, 0, 0, int(w), int(h));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_Alpha_Engine(benchmark::State& state)
{
    RunEngine(state, 16, CFilterRLEColor0::ALPHA_8_BIT);
}
void BM_Alpha_Peer(benchmark::State& state)
{
    RunPixman(state);
}
void BM_Encode_Engine(benchmark::State& state)
{
    unsigned const w = WidthOf(state.range(0)), h = HeightOf(state.range(0));
    AlphaCase c(w, h, 16, CFilterRLEColor0::ALPHA_8_BIT, state.range(2) != 0);
    for (auto _ : state)
    {
        c.Encode();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
void BM_Encode_Peer(benchmark::State& state)
{
    RunPixman(state);
}
void BM_FiveLevel_Engine(benchmark::State& state)
{
    RunEngine(state, 8, CFilterRLEColor0::ALPHA_5_LEVEL);
}
void BM_FiveLevel_Peer(benchmark::State& state)
{
    RunPixman(state);
}

void BM_CopyOut555_Engine(benchmark::State& state)
{
    CFrame back, host;
    back.Initialize(1024, 768, 16);
    host.Initialize(1024, 768, 16);
    std::mt19937 rng(1);
    uint16_t* p = reinterpret_cast<uint16_t*>(back.GetBuffer());
    for (unsigned i = 0; i < 1024 * 768; ++i)
        p[i] = uint16_t(rng());
    for (auto _ : state)
    {
        host.Blit(&back, 0, 0, &BlitNormalTo555);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 768 * 2);
}
void BM_CopyOut555_Peer(benchmark::State& state)
{
    std::vector<uint16_t> back(1024 * 768), host(1024 * 768);
    std::mt19937 rng(1);
    for (auto& v : back)
        v = uint16_t(rng());
    for (auto _ : state)
    {
        std::memcpy(host.data(), back.data(), back.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 768 * 2);
}

void BM_Tile_Engine(benchmark::State& state)
{
    CFrame texture, target;
    texture.Initialize(64, 64, 16);
    target.Initialize(1024, 768, 16);
    uint16_t* t = reinterpret_cast<uint16_t*>(texture.GetBuffer());
    for (unsigned i = 0; i < 64 * 64; ++i)
        t[i] = uint16_t(i * 37);
    for (auto _ : state)
    {
        CRect source{5, 7, 5 + 1024, 7 + 768}, dest{0, 0, 1024, 768};
        target.Blit(&texture, &source, &dest, &BlitNormalWrap);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 768);
}
void BM_Tile_Peer(benchmark::State& state)
{
    std::vector<uint16_t> texture(64 * 64), target(1024 * 768);
    for (unsigned i = 0; i < 64 * 64; ++i)
        texture[i] = uint16_t(i * 37);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_r5g6b5, 64, 64, reinterpret_cast<uint32_t*>(texture.data()), 128);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_r5g6b5, 1024, 768, reinterpret_cast<uint32_t*>(target.data()), 2048);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 5, 7, 0, 0, 0, 0, 1024, 768);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 768);
}
} // namespace

// Arguments: size (0 glyph, 1 screen), translucent (0 opacity 1.0, 1 opacity
// 0.4), picture (0 glyph-like, 1 all translucent).
#define ALPHA_ARGS                                                                                              \
    ArgNames({"screen", "op04", "alltr"})                                                                         \
        ->Args({0, 0, 0})->Args({0, 1, 0})->Args({1, 0, 0})->Args({1, 1, 0})                                      \
        ->Args({0, 0, 1})->Args({1, 0, 1})->Args({1, 1, 1})
#define ENCODE_ARGS ArgNames({"screen", "op04", "alltr"})->Args({0, 0, 0})->Args({1, 0, 0})->Args({1, 0, 1})
#define FIVE_ARGS ArgNames({"screen", "op04", "alltr"})->Args({0, 0, 0})->Args({1, 0, 0})
BENCHMARK(BM_Alpha_Engine)->ALPHA_ARGS;
BENCHMARK(BM_Alpha_Peer)->ALPHA_ARGS;
BENCHMARK(BM_Encode_Engine)->ENCODE_ARGS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_Peer)->ENCODE_ARGS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FiveLevel_Engine)->FIVE_ARGS;
BENCHMARK(BM_FiveLevel_Peer)->FIVE_ARGS;
BENCHMARK(BM_CopyOut555_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyOut555_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tile_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tile_Peer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Peer", "engine", "pixman");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "Run-length alpha and five-level blits against pixman OVER onto r5g6b5 (screen 0 = 12 x 16 "
        "glyph, 1 = 1024 x 768; op04 1 = opacity 0.4 / solid mask 102; alltr 1 = every pixel translucent); "
        "Encode: building the run-length frame against one pixman OVER of the picture (the encode cost in "
        "blits); 565 to 555 copy-out against "
        "memcpy; 64 x 64 tiling against pixman's repeating SRC:");
    benchmark::Shutdown();
    return 0;
}
