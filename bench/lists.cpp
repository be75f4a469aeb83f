// List box with 10,000 items: building the lines, building them sorted,
// scrolling one page (a Page Down and the draws that glide there) and
// drawing a screenful of lines. The yardsticks: copying the 10,000 names
// into a std::vector, std::sort of the same names ignoring case, and a
// memcpy of the 720 x 540 16-bit frame per draw.
#include "BoxFont.h"
#include "RatioTable.h"

#include "core/objects/CVirtualArray.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "windows/CRAzadav.h"
#include "windows/lists/CJListBox.h"
#include "windows/screen/CScreenWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
constexpr int kWidth = 720;
constexpr int kHeight = 540;
constexpr unsigned kItems = 10000;

// Game titles in a scrambled order, as a catalogue's choice list holds them.
std::vector<std::string> const& Names()
{
    // The vector is filled on the first call and then handed out again, so the engine benchmarks
    // and their peers work on the same strings in the same order.
    static std::vector<std::string> names;
    if (names.empty())
    {
        static char const* const words[] = {"Star", "river",  "Iron", "quest",
                                            "Neon", "harbor", "Sky",  "legend"};
        // The fixed seed gives every run the same names; the unsigned product wraps at 32 bits,
        // which is what keeps the sequence going.
        uint32_t seed = 12345;
        for (unsigned i = 0; i < kItems; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            char name[64];
            // Each field comes from its own shift of the seed, with & 7 matching the eight words.
            // The first pass gives seed 3554416254: word 4, word 5 and number 84438, so "Neon
            // harbor 84438".
            std::snprintf(name, sizeof name, "%s %s %05u", words[(seed >> 16) & 7], words[(seed >> 20) & 7],
                          (seed >> 8) % 100000u);
            names.push_back(name);
        }
    }
    return names;
}

struct CStage
{
    // The font and the frame are declared as members so that they outlive the screen, which is
    // built on pointers to both and deleted in the destructor body.
    bench::CBoxFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    CDynamicList items;

    CStage()
    {
        CFrame::SetDefaultGraphicBitDepth(16);
        // The global pointer refers to this stage's own member, so the stage has to live as long
        // as anything draws with the system font.
        CRAzadav::pGlobalSystemFont = &font;
        back.SetNumBuffers(1);
        back.Initialize(kWidth, kHeight, 16);
        screen = new CScreenWindow(&back, &font);
        for (std::string const& n : Names())
            items.Add(n.c_str());
    }
    ~CStage()
    {
        // This must run in the destructor body: the members go right after it, and the screen was
        // given the addresses of back and font.
        delete screen;
        CRAzadav::ForgetSessionResources();
    }
    // A 30-line list on the screen.
    CJListBox* AddList(CJListBox::CSortOption sort)
    {
        // The list receives the address of the shared items, not a list of its own. Each benchmark
        // deletes the list it gets here, so the shared stage does not gather one list per
        // benchmark.
        CJListBox* list = new CJListBox(screen, &items, nullptr, 60, sort);
        list->SetHeightInItems(30);
        screen->AddChild(list, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        list->SetXYPos(20, 20);
        return list;
    }
};

CStage& Stage()
{
    // Built by the first engine benchmark that asks and then shared, so adding the 10,000 items is
    // paid once and stays outside the timed loops.
    static CStage stage;
    return stage;
}

// 720 x 540 pixels of 2 bytes make 777,600 bytes. Both blocks are filled before main starts, so
// the timed copies do not pay for touching fresh memory.
std::vector<uint8_t> g_Source(size_t(kWidth) * kHeight * 2, 7);
std::vector<uint8_t> g_Destination(size_t(kWidth) * kHeight * 2);

void FrameCopies(benchmark::State& state, int copies)
{
    for (auto _ : state)
        for (int i = 0; i < copies; ++i)
        {
            // Each copy writes the same bytes again, so without the two calls below the compiler
            // could drop the repeats.
            std::memcpy(g_Destination.data(), g_Source.data(), g_Source.size());
            benchmark::DoNotOptimize(g_Destination.data());
            benchmark::ClobberMemory();
        }
}

// ---- build --------------------------------------------------------------

void BM_Build_Engine(benchmark::State& state)
{
    CStage& stage = Stage();
    CJListBox* list = stage.AddList(CJListBox::SORT_NONE);
    for (auto _ : state)
    {
        // Setting the same source again makes the list build its lines anew; creating the list and
        // putting it on the screen stay out of the time.
        list->SetDataSource(&stage.items, nullptr);
        benchmark::DoNotOptimize(list->GetNumLines());
    }
    delete list;
}
void BM_Build_Peer(benchmark::State& state)
{
    std::vector<std::string> const& names = Names();
    for (auto _ : state)
    {
        std::vector<std::string> copy(names.begin(), names.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

// ---- sort ---------------------------------------------------------------

void BM_Sort_Engine(benchmark::State& state)
{
    CStage& stage = Stage();
    CJListBox* list = stage.AddList(CJListBox::SORT_EACH_LEVEL);
    for (auto _ : state)
    {
        // The same call as in the plain build; only the sort option given to AddList differs, so
        // the gap between the two results is the cost of sorting.
        list->SetDataSource(&stage.items, nullptr);
        benchmark::DoNotOptimize(list->GetNumLines());
    }
    delete list;
}
void BM_Sort_Peer(benchmark::State& state)
{
    std::vector<std::string> const& names = Names();
    for (auto _ : state)
    {
        // A fresh copy per iteration keeps std::sort from being handed names it has already
        // sorted. The copy is therefore part of the measured time.
        std::vector<std::string> copy(names.begin(), names.end());
        std::sort(copy.begin(), copy.end(),
                  [](std::string const& a, std::string const& b)
                  { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        benchmark::DoNotOptimize(copy.data());
    }
}

// ---- scroll one page ----------------------------------------------------

// Draws until the list has glided to its target; returns the draws made.
int Glide(CJListBox* list)
{
    int draws = 0;
    // The limit of 100 draws ends the loop even if the offset never reaches its target. A list
    // already at its target returns 0 without drawing.
    while (list->GetVScrollOffset() != list->GetDesiredVScrollOffset() && draws < 100)
    {
        Stage().screen->Draw();
        ++draws;
    }
    return draws;
}

// Carries the draw count of the latest page from the engine benchmark to its peer; it stays 0
// until the engine benchmark has run, and the peer then falls back to 5 copies.
int g_ScrollDraws = 0;

void BM_ScrollPage_Engine(benchmark::State& state)
{
    CStage& stage = Stage();
    CJListBox* list = stage.AddList(CJListBox::SORT_EACH_LEVEL);
    list->SetCurSelBySortedItemNumber(0, CJListBox::SILENT);
    for (auto _ : state)
    {
        if (list->GetCurSelLine() + 2 * list->GetVisibleLines() >= list->GetNumLines())
        {
            state.PauseTiming();
            list->SetCurSelBySortedItemNumber(0, CJListBox::SILENT);
            list->SetVScrollOffsetPixels(0);
            state.ResumeTiming();
        }
        // The key press sets the move going and Glide draws until it has settled, so one iteration
        // covers both.
        list->KeyDown(15);
        g_ScrollDraws = Glide(list);
    }
    delete list;
}
void BM_ScrollPage_Peer(benchmark::State& state)
{
    // As many frame copies as the glide draws (at least the first run's).
    FrameCopies(state, g_ScrollDraws > 0 ? g_ScrollDraws : 5);
}

// ---- draw ---------------------------------------------------------------

void BM_Draw_Engine(benchmark::State& state)
{
    CStage& stage = Stage();
    CJListBox* list = stage.AddList(CJListBox::SORT_EACH_LEVEL);
    // Item 5000 of 10,000 lies in the middle, so there are lines to show on both sides of the
    // selection and every iteration draws the same view.
    list->SetCurSelBySortedItemNumber(5000, CJListBox::SILENT);
    list->CenterSelection();
    for (auto _ : state)
        stage.screen->Draw();
    delete list;
}
void BM_Draw_Peer(benchmark::State& state)
{
    FrameCopies(state, 1);
}
} // namespace

// Each pair shares a stem and differs in the suffix, _Engine or _Peer, which main gives to the
// reporter; a new pair has to keep to this.
BENCHMARK(BM_Build_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Build_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sort_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sort_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollPage_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollPage_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw_Peer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    // An unknown option ends the program before any benchmark has run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Peer", "list box", "peer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "List box of 10,000 items (microseconds): build vs copying the names, sorted build vs "
        "std::sort ignoring case, one page of scrolling and one draw vs memcpy of the frame per draw");
    benchmark::Shutdown();
    return 0;
}
