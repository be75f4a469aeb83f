// Start-up of the real launcher of the sample bundle, headless: from the
// moment the process is started to the first frame of the start screen
// presented, which the headless backend reports on standard error ("frame
// presented"). Beside it, in the same shuffled rounds, the floor of starting
// the same program and having it exit at once ("--help": the dynamic loader,
// the static initialisers and the exit, no window). The agreement is accepted
// once beforehand, in a throw-away home folder, so that the start screen is
// the first window of every measured run. With NIMBREL_STARTUP_BASELINE
// naming another build's launcher, that launcher is timed in the same rounds
// too, so that before and after are measured under the same load.
//
// After the rounds the summary prints medians with their ranges against the
// 150 ms goal, the peak resident memory of the headless launcher, and, when
// Xvfb is installed, the peak resident memory of the launcher with its SDL
// window on a virtual display, as it runs by default (the window's surface)
// and with SDL's accelerated framebuffer asked for.
#include "bench/RatioTable.h"
#include "support/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::string LauncherPath()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle/CrystalReef.app/Contents/MacOS/Porterun";
}

// Another build's launcher (NIMBREL_STARTUP_BASELINE), timed in the same
// shuffled rounds, so that a change is measured against the code before it
// under the same load; empty when none is named.
std::string BaselinePath()
{
    char const* other = std::getenv("NIMBREL_STARTUP_BASELINE");
    return other ? other : "";
}

// The throw-away home folder of the whole run.
std::string const& Home()
{
    static std::string s_Home;
    if (s_Home.empty())
    {
        char templ[] = "/tmp/nimbrel-bench-startup-XXXXXX";
        if (!mkdtemp(templ))
            abort();
        s_Home = templ;
    }
    return s_Home;
}

std::string WriteScript(char const* name, char const* text)
{
    std::string const path = Home() + "/" + name;
    FILE* file = fopen(path.c_str(), "w");
    if (!file || fputs(text, file) < 0 || fclose(file) != 0)
        abort();
    return path;
}

struct CRun
{
    bool m_Ok = false;      // exited with status 0 (and showed the marker when one was asked for)
    double m_MarkerMs = -1; // start to the marker line on standard error
    double m_ExitMs = -1;   // start to the exit
    long m_PeakRssKiB = 0;  // the process's peak resident memory
    std::string m_Error;    // what went wrong
};

// Runs the launcher with the arguments and extra environment, in the
// throw-away home, and times it. A run that takes longer than a minute is
// ended.
CRun RunLauncher(std::vector<std::string> const& args, std::vector<std::string> const& extraEnv,
                 char const* marker, std::string const& launcher = LauncherPath())
{
    CRun run;
    std::vector<std::string> env = {"HOME=" + Home(), "XDG_CONFIG_HOME=" + Home() + "/.config",
                                    "XDG_DATA_HOME=" + Home() + "/.local/share", "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argvText = {launcher};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
    {
        run.m_Error = "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    Clock::time_point const start = Clock::now();
    int const rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (rc != 0)
    {
        close(err[0]);
        run.m_Error = "the launcher cannot be started (build the target sample_bundle)";
        return run;
    }
    std::string text;
    size_t scanned = 0;
    Clock::time_point const deadline = start + std::chrono::seconds(60);
    for (;;)
    {
        pollfd p{err[0], POLLIN, 0};
        int const left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || poll(&p, 1, left) == 0)
        {
            kill(pid, SIGKILL);
            run.m_Error = "the launcher ran for more than a minute";
            break;
        }
        char buf[4096];
        ssize_t const n = read(err[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (marker && run.m_MarkerMs < 0 && text.find(marker, scanned) != std::string::npos)
            run.m_MarkerMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        scanned = text.size() > 64 ? text.size() - 64 : 0;
    }
    close(err[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    run.m_ExitMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.m_PeakRssKiB = usage.ru_maxrss;
    run.m_Ok = run.m_Error.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               (!marker || run.m_MarkerMs >= 0);
    if (!run.m_Ok && run.m_Error.empty())
        run.m_Error = "the launcher failed; its standard error:\n" + text;
    return run;
}

struct CSummary
{
    std::vector<double> m_FirstFrameMs; // each headless run, start to the start screen's first frame
    std::vector<double> m_FloorMs;      // each "--help" run, start to exit
    std::vector<double> m_BaselineMs;   // each run of the baseline build's launcher, as m_FirstFrameMs
    std::vector<double> m_HeadlessRssMiB;
};
CSummary g_Summary;

// Accepts the sample's agreement once, so that later runs open on the start
// screen.
bool AcceptAgreement(std::string* error)
{
    std::string const script = WriteScript("accept.txt", "command ok\nwait 0.5\ncommand quit\n");
    CRun const run = RunLauncher({"--headless", "--script", script}, {}, nullptr);
    *error = run.m_Error;
    return run.m_Ok;
}

void BM_FirstFrame_Launcher(benchmark::State& state)
{
    std::string const script = WriteScript("quit.txt", "wait 0.2\ncommand quit\n");
    for (auto _ : state)
    {
        CRun const run = RunLauncher({"--headless", "--script", script}, {}, "frame presented");
        if (!run.m_Ok)
            return state.SkipWithError(run.m_Error.c_str());
        state.SetIterationTime(run.m_MarkerMs / 1000.0);
        g_Summary.m_FirstFrameMs.push_back(run.m_MarkerMs);
        g_Summary.m_HeadlessRssMiB.push_back(run.m_PeakRssKiB / 1024.0);
    }
}
BENCHMARK(BM_FirstFrame_Launcher)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FirstFrame_Baseline(benchmark::State& state)
{
    std::string const script = WriteScript("quit.txt", "wait 0.2\ncommand quit\n");
    for (auto _ : state)
    {
        CRun const run =
            RunLauncher({"--headless", "--script", script}, {}, "frame presented", BaselinePath());
        if (!run.m_Ok)
            return state.SkipWithError(run.m_Error.c_str());
        state.SetIterationTime(run.m_MarkerMs / 1000.0);
        g_Summary.m_BaselineMs.push_back(run.m_MarkerMs);
    }
}

void BM_FirstFrame_HelpFloor(benchmark::State& state)
{
    for (auto _ : state)
    {
        CRun const run = RunLauncher({"--help"}, {}, nullptr);
        if (!run.m_Ok)
            return state.SkipWithError(run.m_Error.c_str());
        state.SetIterationTime(run.m_ExitMs / 1000.0);
        g_Summary.m_FloorMs.push_back(run.m_ExitMs);
    }
}
BENCHMARK(BM_FirstFrame_HelpFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintLine(char const* label, std::vector<double> const& values, char const* unit)
{
    bench::CSpread const v = bench::SpreadOf(values);
    std::printf("  %-44s %8.1f %s (%.1f-%.1f, %zu runs)\n", label, v.m_Median, unit, v.m_Min, v.m_Max,
                values.size());
}

// Peak resident memory of the launcher with its SDL window on a virtual
// display, three runs each way.
void MeasureWindowMemory()
{
    VirtualDisplay display;
    if (!display.Ready())
    {
        std::printf("  SDL window: not measured (%s)\n", display.Why().c_str());
        return;
    }
    std::string const script = WriteScript("window.txt", "wait 1\ncommand quit\n");
    struct CWay
    {
        char const* m_Label;
        std::vector<std::string> m_Env;
    } const ways[] = {
        {"SDL window, window surface (default)", {"DISPLAY=" + display.Display()}},
        {"SDL window, accelerated framebuffer asked",
         {"DISPLAY=" + display.Display(), "SDL_FRAMEBUFFER_ACCELERATION=1"}},
    };
    for (CWay const& way : ways)
    {
        std::vector<double> rss;
        for (int i = 0; i < 3; ++i)
        {
            CRun const run = RunLauncher({"--backend=sdl", "--script", script}, way.m_Env, nullptr);
            if (!run.m_Ok)
            {
                std::printf("  %s: the launcher failed: %s\n", way.m_Label, run.m_Error.c_str());
                break;
            }
            rss.push_back(run.m_PeakRssKiB / 1024.0);
        }
        if (!rss.empty())
            PrintLine((std::string(way.m_Label) + ", peak RSS").c_str(), rss, "MiB");
    }
}

void RemoveHome()
{
    nftw(
        Home().c_str(), [](char const* path, struct stat const*, int, struct FTW*) { return remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 20);
    if (!BaselinePath().empty())
        benchmark::RegisterBenchmark("BM_FirstFrame_Baseline", BM_FirstFrame_Baseline)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string error;
    if (!AcceptAgreement(&error))
    {
        std::printf("the sample launcher did not run: %s\n", error.c_str());
        RemoveHome();
        return 1;
    }
    bench::CRatioReporter reporter("_Launcher", "_HelpFloor", "first frame", "--help exit");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("launcher start to first start-screen frame, against starting and exiting at once:");

    std::printf("\nLauncher start-up, headless, sample bundle (median, min-max):\n");
    PrintLine("start to first start-screen frame presented", g_Summary.m_FirstFrameMs, "ms");
    if (!g_Summary.m_BaselineMs.empty())
    {
        PrintLine("the same, baseline build's launcher", g_Summary.m_BaselineMs, "ms");
        std::printf("    (%s)\n", BaselinePath().c_str());
    }
    PrintLine("start to exit with --help (the floor)", g_Summary.m_FloorMs, "ms");
    PrintLine("headless launcher, peak RSS", g_Summary.m_HeadlessRssMiB, "MiB");
    bench::CSpread const first = bench::SpreadOf(g_Summary.m_FirstFrameMs);
    std::printf("  first frame median %.1f ms: goal within 150 ms %s\n", first.m_Median,
                first.m_Median > 0 && first.m_Median <= 150 ? "met" : "missed");
    MeasureWindowMemory();
    std::printf("  (goal: under 40 MiB with a window)\n");
    RemoveHome();
    benchmark::Shutdown();
    return 0;
}
