// Skinned drawing per frame: the sample catalogue page (a textured frame
// window with its title plate, 20 buttons and 10 static texts, under the
// sample theme "Plain") drawn by the screen window into a 720 x 540 16-bit
// back buffer, and the same page laid out at scale 2 into 1440 x 1080; each
// beside a memcpy of a frame of that size (what presenting it costs at
// least).
#include "RatioTable.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "support/SkinSamplePage.h"
#include "windows/CRAzadav.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/toplevel/CJFrameWindow.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
struct CPage
{
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;

    explicit CPage(int scale)
    {
        CRAzadav::ForgetSessionResources();
        CRAzadav::SetFrameLists(&DefaultFrameList, &DefaultFrameList);
        CFont* font = SkinSample::Font("Plain Text", float(scale));
        CRAzadav::pGlobalSystemFont = font;
        back.SetNumBuffers(1);
        back.Initialize(unsigned(720 * scale), unsigned(540 * scale), 16);
        back.Fill(CColor(8, 10, 14, 255));
        screen = new CScreenWindow(&back, font);
        SkinSample::BuildPage(screen, "Plain", float(scale));
        // The first frame loads the pictures and renders the glyphs.
        screen->Draw();
    }
    ~CPage()
    {
        delete screen;
        CRAzadav::pGlobalSystemFont = nullptr;
        CRAzadav::ForgetSessionResources();
    }
};

void FrameCopy(benchmark::State& state, int scale)
{
    std::vector<uint8_t> source(size_t(720 * scale) * size_t(540 * scale) * 2, 7);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

void DrawPage(benchmark::State& state, int scale)
{
    CPage page(scale);
    for (auto _ : state)
    {
        page.screen->Draw();
        benchmark::ClobberMemory();
    }
}

void BM_PageScale1_Engine(benchmark::State& state)
{
    DrawPage(state, 1);
}
void BM_PageScale1_Peer(benchmark::State& state)
{
    FrameCopy(state, 1);
}
void BM_PageScale2_Engine(benchmark::State& state)
{
    DrawPage(state, 2);
}
void BM_PageScale2_Peer(benchmark::State& state)
{
    FrameCopy(state, 2);
}
} // namespace

BENCHMARK(BM_PageScale1_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScale1_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScale2_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScale2_Peer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (!SkinSample::EnterDataFolder())
    {
        fprintf(stderr, "bench_skins: the sample themes are not built (%s)\n",
                SkinSample::DataFolder().c_str());
        return 1;
    }
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Peer", "skins", "memcpy");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "Skinned page per frame (microseconds): a textured frame window with 20 buttons and 10 "
        "static texts under \"Plain\", drawn into a 720 x 540 (scale 1) and a 1440 x 1080 "
        "(scale 2) 16-bit back buffer, each beside a memcpy of a frame of that size:");
    benchmark::Shutdown();
    SkinSample::LeaveDataFolder();
    return 0;
}
