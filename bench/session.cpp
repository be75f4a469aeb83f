// Frames of a menu session as a host gets them: the library (as the tests
// load it, so that a frame's time can be set) loaded with dlopen over the
// sample bundle's data sets (the catalogue "Other Games"), drawing into a
// host buffer at 720 x 540 and 1280 x 720, in buffer modes 2 (16-bit) and 4
// (32-bit). Frames drawn back to back, with the real time between them (the
// catalogue's animations hardly move):
//   Idle        a minimal frame where nothing happens but the drawn pointer
//               (and the catalogue's own animation) - the launcher's tick
//               while the player reads;
//   PageSwitch  the frame in which a click on a game tile (or Escape on the
//               game's page) switches the page;
//   FullRedraw  a full draw: the whole host area cleared and copied.
// Frames at the launcher's cadence, each advancing the animations by its
// 83 ms tick:
//   TickIdle    a minimal frame, the pointer resting: the animations alone;
//   TickPointer a minimal frame, the pointer stepping across the open
//               background below the game tiles;
//   TickFull    a full draw.
// Beside each, in the same shuffled rounds, a memcpy of the whole host frame
// (the cheapest possible presentation of a frame).
//
// Goals printed after the rounds: an idle frame under 2% of the launcher's
// 83 ms tick (1.66 ms), a full redraw within 3x of the memcpy; at the
// cadence, 720 x 540 in mode 2: the animations and the stepping pointer
// within 2x, a full draw within 3x.
#include "bench/RatioTable.h"

#include "api/NimbrelSolution.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The sample bundle's Resources folder, and the library as the tests load it.
std::string SampleResources()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle/CrystalReef.app/Contents/Resources";
}

std::string TestingLibraryPath()
{
    return std::string(NIMBREL_BINARY_DIR) + "/api/testing/NimbrelSolution.so";
}

// The throw-away home, removed with everything in it as the program ends.
std::string& ThrowAwayHome()
{
    static std::string s_Home;
    return s_Home;
}

void RemoveThrowAwayHome()
{
    std::error_code ignored;
    if (!ThrowAwayHome().empty())
        std::filesystem::remove_all(ThrowAwayHome(), ignored);
}

// The library's settings and per-user files go to a throw-away home.
void UseThrowAwayHome()
{
    char templ[] = "/tmp/nimbrel-bench-session-XXXXXX";
    if (!mkdtemp(templ))
        std::abort();
    std::string const home = templ;
    ThrowAwayHome() = home;
    std::atexit(&RemoveThrowAwayHome);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("NIMBREL_SHARED_DIR", (home + "/shared").c_str(), 1);
}

// A bundle in the throw-away home: the sample's Resources linked in, its
// library replaced by the tests' one. Answers the library's path there.
std::string MakeBenchBundle()
{
    namespace fs = std::filesystem;
    fs::path const resources = fs::path(ThrowAwayHome()) / "Bench.app/Contents/Resources";
    fs::create_directories(resources);
    for (fs::directory_entry const& entry : fs::directory_iterator(SampleResources()))
        if (entry.path().filename() != "NimbrelSolution.so")
            fs::create_symlink(entry.path(), resources / entry.path().filename());
    fs::create_symlink(TestingLibraryPath(), resources / "NimbrelSolution.so");
    return (resources / "NimbrelSolution.so").string();
}

struct Library
{
    QVPFN_Initialize Initialize;
    QVPFN_ShutDown ShutDown;
    QVPFN_EnterMenuSession EnterMenuSession;
    QVPFN_DrawNextFrameIntoBuffer DrawNextFrameIntoBuffer;
    QVPFN_GetNumberOfRectsToUpdate GetNumberOfRectsToUpdate;
    QVPFN_GetUpdateRect GetUpdateRect;
    QVPFN_SetMousePosition SetMousePosition;
    QVPFN_HandleMacEvent HandleMacEvent;
    QVPFN_IsTheMenuSessionComplete IsTheMenuSessionComplete;
    // Every frame's time in seconds; negative for the real time.
    void (*SetFrameSeconds)(float seconds);
};

template <class T> void Bind(void* handle, char const* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
    {
        std::fprintf(stderr, "missing export %s\n", name);
        std::exit(1);
    }
}

Library& Lib()
{
    static Library s_Library = []
    {
        UseThrowAwayHome();
        std::string const path = MakeBenchBundle();
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
            std::exit(1);
        }
        Library lib;
        Bind(handle, "qvdll_Initialize", lib.Initialize);
        Bind(handle, "qvdll_ShutDown", lib.ShutDown);
        Bind(handle, "qvdll_EnterMenuSession", lib.EnterMenuSession);
        Bind(handle, "qvdll_DrawNextFrameIntoBuffer", lib.DrawNextFrameIntoBuffer);
        Bind(handle, "qvdll_GetNumberOfRectsToUpdate", lib.GetNumberOfRectsToUpdate);
        Bind(handle, "qvdll_GetUpdateRect", lib.GetUpdateRect);
        Bind(handle, "qvdll_SetMousePosition", lib.SetMousePosition);
        Bind(handle, "qvdll_HandleMacEvent", lib.HandleMacEvent);
        Bind(handle, "qvdll_IsTheMenuSessionComplete", lib.IsTheMenuSessionComplete);
        Bind(handle, "nimbrel_testing_SetFrameSeconds", lib.SetFrameSeconds);
        return lib;
    }();
    return s_Library;
}

// The library's event record (36 bytes, see the library's host event
// layout): class, kind, modifiers, character, button, command.
struct EventRecord
{
    uint32_t eventClass, eventKind, modifiers;
    uint8_t character, reserved[3];
    uint16_t mouseButton, reserved2;
    uint32_t command;
    int32_t x, y, wheelDelta;
};
static_assert(sizeof(EventRecord) == 36, "the host event record");

EventRecord Event(char const* eventClass, uint32_t kind)
{
    EventRecord event = {};
    event.eventClass = uint32_t(uint8_t(eventClass[0])) << 24 | uint32_t(uint8_t(eventClass[1])) << 16 |
                       uint32_t(uint8_t(eventClass[2])) << 8 | uint8_t(eventClass[3]);
    event.eventKind = kind;
    return event;
}

// The running session: its host area, buffer and mode.
struct Session
{
    int width = 0, height = 0;
    float scale = 1;
    int offsetX = 0;
    std::vector<unsigned char> buffer;
};

Session& Current()
{
    static Session s_Session;
    return s_Session;
}

int BytesPerPixel(unsigned short mode)
{
    return mode == QV_BUFFER_MODE_32 ? 4 : 2;
}

void Frame(unsigned short mode, unsigned short drawType)
{
    Session& session = Current();
    int const pitch = session.width * BytesPerPixel(mode);
    Lib().DrawNextFrameIntoBuffer(session.buffer.data(), pitch, mode, drawType, 0, 0);
    // The host asks for the rectangles it presents.
    int const count = Lib().GetNumberOfRectsToUpdate();
    for (int i = 0; i < count; ++i)
        benchmark::DoNotOptimize(Lib().GetUpdateRect(i));
}

// The launcher's tick.
float const kTickSeconds = 0.083f;

// A session of that size on the catalogue page, the pointer resting in an
// empty part of the page; a new size starts a new initialisation. Frames
// take the given time (negative: the real time between them).
void EnsureSession(int width, int height, unsigned short mode, float frameSeconds = -1.0f)
{
    Lib().SetFrameSeconds(frameSeconds);
    Session& session = Current();
    if (session.width != width || session.height != height)
    {
        if (session.width)
            Lib().ShutDown();
        if (Lib().Initialize(1234, "Crystal Reef", 3, 9.95f, 0, QV_API_VERSION) != 0)
        {
            std::fprintf(stderr, "the library does not initialise\n");
            std::exit(1);
        }
        Lib().EnterMenuSession(1, width, height);
        session.width = width;
        session.height = height;
        session.scale = float(width) / float(height) >= 1.3333334f ? height / 540.0f : width / 720.0f;
        session.offsetX = (width - int(720 * session.scale)) / 2;
        session.buffer.assign(size_t(width) * size_t(height) * 4, 0);
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
    }
    Lib().SetMousePosition(session.offsetX + int(700 * session.scale), int(90 * session.scale));
    Frame(mode, QV_DRAW_TYPE_FULL);
    Frame(mode, QV_DRAW_TYPE_MINIMAL);
}

void Idle(benchmark::State& state, int width, int height, unsigned short mode)
{
    EnsureSession(width, height, mode);
    for (auto _ : state)
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
}

void FullRedraw(benchmark::State& state, int width, int height, unsigned short mode)
{
    EnsureSession(width, height, mode);
    for (auto _ : state)
        Frame(mode, QV_DRAW_TYPE_FULL);
}

void TickIdle(benchmark::State& state, int width, int height, unsigned short mode)
{
    EnsureSession(width, height, mode, kTickSeconds);
    for (auto _ : state)
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
}

// The pointer steps 4 design pixels a frame to and fro over the open
// background below the game tiles (design x 320 to 380, y 431).
void TickPointer(benchmark::State& state, int width, int height, unsigned short mode)
{
    EnsureSession(width, height, mode, kTickSeconds);
    Session const& session = Current();
    int step = 0;
    for (auto _ : state)
    {
        int const t = step % 30 < 15 ? step % 30 : 29 - step % 30;
        ++step;
        Lib().SetMousePosition(session.offsetX + int((320 + 4 * t) * session.scale), int(431 * session.scale));
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
    }
}

void TickFull(benchmark::State& state, int width, int height, unsigned short mode)
{
    EnsureSession(width, height, mode, kTickSeconds);
    for (auto _ : state)
        Frame(mode, QV_DRAW_TYPE_FULL);
}

// Each iteration times two page-switch frames: the release of a click on
// the first game tile (catalogue -> the game's page) and Escape on the
// game's page (back to the catalogue). The press before the release is
// drawn untimed.
void PageSwitch(benchmark::State& state, int width, int height, unsigned short mode)
{
    EnsureSession(width, height, mode);
    Session const& session = Current();
    // The first game tile lies at (30, 136) of the design, 160 x 190.
    int const tileX = session.offsetX + int(110 * session.scale), tileY = int(230 * session.scale);
    EventRecord press = Event("mous", 1), release = Event("mous", 2);
    press.mouseButton = release.mouseButton = 1;
    EventRecord escape = Event("keyb", 1);
    escape.character = 27;
    for (auto _ : state)
    {
        Lib().SetMousePosition(tileX, tileY);
        Lib().HandleMacEvent(&press);
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
        Clock::time_point const start = Clock::now();
        Lib().HandleMacEvent(&release);
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
        Clock::time_point const between = Clock::now();
        Lib().SetMousePosition(session.offsetX + int(700 * session.scale), int(90 * session.scale));
        Lib().HandleMacEvent(&escape);
        Frame(mode, QV_DRAW_TYPE_MINIMAL);
        Clock::time_point const end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>((between - start) + (end - between)).count() /
                               2);
    }
    if (Lib().IsTheMenuSessionComplete())
    {
        state.SkipWithError("the session ended: the tile was not where the benchmark clicked");
        Current().width = 0;
    }
}

// The peer: a memcpy of the whole host frame.
void Copy(benchmark::State& state, int width, int height, unsigned short mode, bool manualTime)
{
    size_t const bytes = size_t(width) * size_t(height) * size_t(BytesPerPixel(mode));
    static std::vector<unsigned char> s_From, s_To;
    s_From.assign(bytes, 0x5A);
    s_To.assign(bytes, 0);
    for (auto _ : state)
    {
        Clock::time_point const start = Clock::now();
        std::memcpy(s_To.data(), s_From.data(), bytes);
        benchmark::ClobberMemory();
        if (manualTime)
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void Register()
{
    struct
    {
        int width, height;
    } const sizes[] = {{720, 540}, {1280, 720}};
    for (auto const& size : sizes)
        for (unsigned short mode : {QV_BUFFER_MODE_16_565, QV_BUFFER_MODE_32})
        {
            std::string const tag = std::to_string(size.width) + "x" + std::to_string(size.height) + "Mode" +
                                    std::to_string(mode);
            int const w = size.width, h = size.height;
            benchmark::RegisterBenchmark(("BM_Idle" + tag + "_Engine").c_str(),
                                         [=](benchmark::State& s) { Idle(s, w, h, mode); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_PageSwitch" + tag + "_Engine").c_str(),
                                         [=](benchmark::State& s) { PageSwitch(s, w, h, mode); })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_FullRedraw" + tag + "_Engine").c_str(),
                                         [=](benchmark::State& s) { FullRedraw(s, w, h, mode); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_TickIdle" + tag + "_Engine").c_str(),
                                         [=](benchmark::State& s) { TickIdle(s, w, h, mode); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_TickPointer" + tag + "_Engine").c_str(),
                                         [=](benchmark::State& s) { TickPointer(s, w, h, mode); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_TickFull" + tag + "_Engine").c_str(),
                                         [=](benchmark::State& s) { TickFull(s, w, h, mode); })
                ->Unit(benchmark::kMicrosecond);
            for (char const* kind : {"Idle", "FullRedraw", "TickIdle", "TickPointer", "TickFull"})
                benchmark::RegisterBenchmark(("BM_" + std::string(kind) + tag + "_Memcpy").c_str(),
                                             [=](benchmark::State& s) { Copy(s, w, h, mode, false); })
                    ->Unit(benchmark::kMicrosecond);
            // Timed by hand like its engine case, so that the two pair up.
            benchmark::RegisterBenchmark(("BM_PageSwitch" + tag + "_Memcpy").c_str(),
                                         [=](benchmark::State& s) { Copy(s, w, h, mode, true); })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
}
} // namespace

int main(int argc, char** argv)
{
    Register();
    bench::InitializeInterleaved(&argc, argv, 7);
    bench::CRatioReporter reporter("_Engine", "_Memcpy", "session", "memcpy");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("Menu-session frames against a memcpy of the whole host frame");
    std::printf("\nGoals: idle frame median under 1660 us (2%% of the 83 ms tick); full redraw ratio at "
                "most 3.0.\n");
    for (char const* tag : {"720x540Mode2", "720x540Mode4", "1280x720Mode2", "1280x720Mode4"})
    {
        bench::CSpread const idle =
            bench::SpreadOf(reporter.TimesOf(std::string("BM_Idle") + tag + "_Engine"));
        std::printf("idle %-14s median %8.1f us (%.1f-%.1f) %s\n", tag, idle.m_Median, idle.m_Min, idle.m_Max,
                    idle.m_Median < 1660 ? "under the goal" : "OVER the goal");
    }
    struct
    {
        char const* kind;
        double goal;
    } const tickGoals[] = {{"TickIdle", 2.0}, {"TickPointer", 2.0}, {"TickFull", 3.0}};
    for (auto const& g : tickGoals)
    {
        bench::CSpread const ratio =
            reporter.RatioOf(std::string("BM_") + g.kind + "720x540Mode2_Engine");
        std::printf("%-12s 720x540Mode2 ratio %5.2f (%.2f-%.2f), goal %.1f: %s\n", g.kind, ratio.m_Median,
                    ratio.m_Min, ratio.m_Max, g.goal, ratio.m_Median <= g.goal ? "met" : "NOT met");
    }
    Lib().ShutDown();
    benchmark::Shutdown();
    return 0;
}
