// Window toolkit per frame: a session-like scene of 200 windows updated and
// drawn by the screen window into a 720 x 540 back buffer, and one mouse-move
// dispatch over 500 windows; both beside a memcpy of the 720 x 540 16-bit
// frame (what presenting the frame costs at least).
#include "BoxFont.h"
#include "RatioTable.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "windows/CRAzadav.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"

#include <cstring>
#include <vector>

namespace
{
constexpr int kWidth = 720;
constexpr int kHeight = 540;

// A control-like window: a filled face, a bevel-like outline and its title.
class CPanel : public CRAzadav
{
public:
    explicit CPanel(char const* title) : CRAzadav(nullptr, title) {}
    void Draw(COffsetClippedProxyFrame* frame) override
    {
        // The face starts at 0, 0, so it is in the window's own coordinates. The fill comes first
        // because the outline and title are drawn over it.
        CRect face{0, 0, GetWidth(), GetHeight()};
        frame->FillBox(&face, GetBackgroundColor());
        frame->Box(&face, GetHighlightColor());
        DrawTitle(frame, 2, 2, JUSTIFY_LEFT);
        CRAzadav::Draw(frame);
    }
};

// Owns the font and back buffer whose addresses the screen window is given, so a scene must
// outlive every use of its screen.
struct CScene
{
    bench::CBoxFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;

    // Windows in rows of panels, each panel holding a grid of children.
    explicit CScene(int count)
    {
        // This default is static to CFrame and is not put back when the scene goes.
        CFrame::SetDefaultGraphicBitDepth(16);
        back.SetNumBuffers(1);
        back.Initialize(kWidth, kHeight, 16);
        screen = new CScreenWindow(&back, &font);
        int made = 0;
        int const panels = 10;
        // Panels count towards the total, the screen does not: 200 gives 19 children each, and 10
        // * (1 + 19) = 200. The division rounds down, so a count that is not a multiple of 10
        // yields fewer windows.
        int const perPanel = (count - panels) / panels;
        for (int p = 0; p < panels && made < count; ++p)
        {
            CPanel* panel = new CPanel("Panel");
            panel->SetBackgroundColor(40, 40, 60);
            // Five columns of 144 and two rows of 270 tile the frame with 4-pixel gaps: panel 7
            // gets 288, 270 to 428, 536.
            CRect r{(p % 5) * 144, (p / 5) * 270, (p % 5) * 144 + 140, (p / 5) * 270 + 266};
            panel->SetPos(&r);
            screen->AddChild(panel, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
            ++made;
            for (int c = 0; c < perPanel && made < count; ++c, ++made)
            {
                CPanel* child = new CPanel("Button");
                child->SetBackgroundColor(90, 90, 120);
                // Two columns, relative to the panel: child 5 gets 72, 56 to 136, 78. With 19
                // children the last row ends at 260, within the panel's height of 266.
                CRect cr{4 + (c % 2) * 68, 4 + (c / 2) * 26, 4 + (c % 2) * 68 + 64, 4 + (c / 2) * 26 + 22};
                child->SetPos(&cr);
                child->SetTabStop(true);
                panel->AddChild(child, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
            }
        }
    }
    ~CScene()
    {
        // Deleted in the destructor's body, while the font and back buffer still exist; members
        // are destroyed only afterwards.
        delete screen;
        CRAzadav::ForgetSessionResources();
    }
};

// Sized in bytes, two per pixel: 777,600.
std::vector<uint8_t> g_Source(size_t(kWidth) * kHeight * 2, 7);
std::vector<uint8_t> g_Destination(size_t(kWidth) * kHeight * 2);

void FrameCopy(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::memcpy(g_Destination.data(), g_Source.data(), g_Source.size());
        // Together with the clobber below, keeps the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(g_Destination.data());
        benchmark::ClobberMemory();
    }
}

void BM_Scene200_Engine(benchmark::State& state)
{
    // Built outside the loop, so construction is not timed.
    CScene scene(200);
    for (auto _ : state)
    {
        // A fixed step gives each iteration the same elapsed time, however long the last one took.
        scene.screen->Update(1.0f / 60.0f);
        scene.screen->Draw();
        benchmark::ClobberMemory();
    }
}
void BM_Scene200_Peer(benchmark::State& state)
{
    FrameCopy(state);
}

void BM_MouseMove500_Engine(benchmark::State& state)
{
    CScene scene(500);
    int step = 0;
    for (auto _ : state)
    {
        // Cycles through 100 positions, x from 3 to 696 and y below 530, all inside the frame.
        // Consecutive x values always differ, so the mouse moves on every pass: step 182 gives
        // 185, 16.
        step = (step + 7) % 700;
        Mouse.SetPositionOnly(step + 3, (step * 3) % 530);
        scene.screen->GenerateMouseMoveMessageIfNeeded();
    }
}
void BM_MouseMove500_Peer(benchmark::State& state)
{
    FrameCopy(state);
}
} // namespace

// The _Engine and _Peer endings must match the suffixes main gives the reporter.
BENCHMARK(BM_Scene200_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene200_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMove500_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMove500_Peer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Engine", "_Peer", "toolkit", "memcpy");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("Window toolkit per frame (microseconds): 200 windows Update + Draw into a 720 x 540 "
                         "16-bit back buffer, and one mouse-move dispatch over 500 windows, each beside a memcpy "
                         "of the 720 x 540 16-bit frame:");
    benchmark::Shutdown();
    return 0;
}
