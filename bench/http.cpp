// Download speed of the web client from the loopback test server: a 200 MB
// body fetched blocking, polled back to back, polled 12 times a second (the
// launcher's frame rate), and by the curl command-line tool for comparison.
// A download polled 12 times a second should take at most 1.5 times the
// tool's time: the body reaches the file as fast as it arrives, not as fast
// as the host draws.
// The ways run in shuffled rounds, so each run of ours has a run of the tool
// beside it in time. Most ways write the bytes to /dev/null as they arrive
// (the tool with "-o /dev/null", ours through a file source that writes
// there), so only the transfer itself is timed; one pair writes a file on
// disk as a launcher does, up to the moment the file is safely on disk: the
// tool followed by `sync FILE`, and ours polled 12 times a second into the
// product's own download file (a replacement in a held folder) up to the
// frame that hears it is in place, with the longest frame of each run
// against a 50-frames-a-second host's budget of 20 ms, once as a fresh file
// and once replacing a file of the same size already on disk (the frame
// that hears of the end renames the new file in place, which frees
// nothing; the download's thread lets go of the old file afterwards, and
// the file system frees its blocks then). Every such file is checked byte
// for byte. "--body-mb=N" downloads N MB in place of 200; "--no-fresh"
// leaves out the fresh processes below.
//
// A warm process hides what the first transfer of a program costs (loading
// and setting up libcurl, the first connection, first-touch memory), and a
// launcher polls its one download in a fresh process. So the program also
// starts itself again a number of times, each child doing one polled
// download at 12 polls a second, and reports the longest single poll of
// each against the 2 ms goal.
//
// After the runs a summary prints medians with their ranges (min-max).
#include "core/files/CFile.h"
#include "core/files/CFileBuf.h"
#include "core/files/CFolderHandle.h"
#include "core/web/CWebIO.h"
#include "bench/RatioTable.h"
#include "support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

// The body's size; 200 MB unless the command line says otherwise.
unsigned g_BodySize = 200000000u;
constexpr double kMB = 1e6;

// A byte source that writes what it is given to /dev/null, as the curl tool
// is told to, and counts it.
class CNullFileBuf : public CFileBuf
{
public:
    CNullFileBuf() : m_Fd(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~CNullFileBuf() override
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    unsigned Write(void const* data, unsigned n) override
    {
        if (m_Fd < 0 || write(m_Fd, data, n) != static_cast<ssize_t>(n))
            return 0;
        m_Count += n;
        return n;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(m_Count); }
    uint64_t m_Count = 0; // bytes written

private:
    int m_Fd;
};

// The body every download fetches.
std::string BodyUrl(CLoopbackServer const& server)
{
    return server.Url("/body?size=" + std::to_string(g_BodySize));
}

// The loopback test server, started once for the whole run. It turns
// proxies off for this process, and the curl tool inherits that too.
CLoopbackServer& Server()
{
    static CLoopbackServer server;
    return server;
}

struct CSummary
{
    std::vector<double> m_BlockingMBps;       // each blocking run
    std::vector<double> m_PolledMBps;         // each back-to-back polled run
    std::vector<double> m_Polled12MBps;       // each run polled 12 times a second (the only paced rate)
    std::vector<double> m_CurlMBps;           // each run of the curl tool
    std::vector<double> m_LongestPollMs;      // longest single poll of each polled run
    std::vector<double> m_LongestPoll12Ms;    // the same of each run at 12 polls a second
    std::vector<double> m_LongestPollCpuMs;   // most processor time one poll of each polled run used
                                              // (a busy machine's preemption shows in wall time, not here)
    std::vector<double> m_FreshLongestPollMs; // longest poll of each fresh process
    std::vector<double> m_FreshMBps;          // its speed
    std::vector<double> m_FreshCpuMs;         // most processor time one of its polls used
    std::vector<double> m_CurlFileMBps;       // each run of the curl tool into a file, then `sync FILE`
    std::vector<double> m_Polled12FileMBps;   // each run polled 12 times a second until its file is in place
    std::vector<double> m_LongestFrameMs;     // longest frame of each of those (the end's too)
    std::vector<double> m_ReplacingMBps;      // each run polled 12 times a second over a file on disk
    std::vector<double> m_ReplacingFrameMs;   // longest frame of each of those
    int m_FilesWhole = 0;                     // files on disk that held the body byte for byte
    int m_Files = 0;                          // files on disk written
};
CSummary g_Summary;

using Clock = std::chrono::steady_clock;

// The folder the runs into a file on disk write in, made on first use.
std::string const& FileFolder()
{
    static std::string const folder = []
    {
        char name[] = "/tmp/nimbrel-bench-http-XXXXXX";
        return std::string(mkdtemp(name) ? name : "");
    }();
    return folder;
}

std::string BodyPath()
{
    return FileFolder() + "/body.bin";
}

// Whether the file holds the body byte for byte; removes it either way.
bool TakeWholeBody(std::string const& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    bool whole = file != nullptr;
    unsigned long offset = 0;
    std::vector<unsigned char> block(1 << 20);
    while (whole)
    {
        size_t const n = std::fread(block.data(), 1, block.size(), file);
        for (size_t i = 0; i < n && whole; ++i)
            whole = block[i] == CLoopbackServer::PatternByte(offset + i);
        offset += n;
        if (n < block.size())
            break;
    }
    if (file)
        std::fclose(file);
    unlink(path.c_str());
    whole = whole && offset == g_BodySize;
    ++g_Summary.m_Files;
    g_Summary.m_FilesWhole += whole ? 1 : 0;
    return whole;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_Blocking(benchmark::State& state)
{
    if (!Server().IsRunning())
        return state.SkipWithError("loopback server did not start");
    CWebIO* io = CWebIO::Instance();
    std::string url = BodyUrl(Server());
    for (auto _ : state)
    {
        auto* sink = new CNullFileBuf;
        CFile file;
        file.Open(sink, FILEMODE_CREATE | FILEMODE_WRITE);
        auto start = Clock::now();
        bool ok = io->DownloadUrl(url.c_str(), &file, true, nullptr);
        double s = Seconds(Clock::now() - start);
        state.SetIterationTime(s);
        if (!ok || sink->m_Count != g_BodySize)
            return state.SkipWithError("blocking download failed");
        g_Summary.m_BlockingMBps.push_back(g_BodySize / kMB / s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_BodySize);
}

double ThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// One polled download into file, timed until the poll that sees its end;
// framePeriod 0 polls back to back.
bool RunPolled(CWebIO* io, std::string const& url, CFile* file, std::chrono::microseconds framePeriod,
               double* seconds, double* longestPollMs, double* longestCpuMs)
{
    auto start = Clock::now();
    io->DownloadUrlNonBlocking(url.c_str(), file, true, nullptr);
    auto nextFrame = start;
    double longest = 0, longestCpu = 0;
    for (;;)
    {
        auto before = Clock::now();
        double cpuBefore = ThreadCpuMs();
        bool finished = io->IsFinishedTransferingData();
        double ms = Seconds(Clock::now() - before) * 1000.0;
        longestCpu = std::max(longestCpu, ThreadCpuMs() - cpuBefore);
        longest = std::max(longest, ms);
        if (finished)
            break;
        if (framePeriod.count())
        {
            nextFrame += framePeriod;
            std::this_thread::sleep_until(nextFrame);
        }
    }
    *seconds = Seconds(Clock::now() - start);
    *longestPollMs = longest;
    *longestCpuMs = longestCpu;
    return io->GetReturnValueFromLastNonBlockingTransferingData();
}

// One polled download into /dev/null.
bool RunPolledToNull(CWebIO* io, std::string const& url, std::chrono::microseconds framePeriod, double* seconds,
                     double* longestPollMs, double* longestCpuMs)
{
    auto* sink = new CNullFileBuf;
    CFile file;
    file.Open(sink, FILEMODE_CREATE | FILEMODE_WRITE);
    return RunPolled(io, url, &file, framePeriod, seconds, longestPollMs, longestCpuMs) &&
           sink->m_Count == g_BodySize;
}

// Polled downloads at `pollsPerSecond` polls a second (0: back to back).
void BM_Polled(benchmark::State& state, int pollsPerSecond)
{
    if (!Server().IsRunning())
        return state.SkipWithError("loopback server did not start");
    CWebIO* io = CWebIO::Instance();
    std::string url = BodyUrl(Server());
    std::chrono::microseconds const period(pollsPerSecond ? 1000000 / pollsPerSecond : 0);
    std::vector<double>& mbps = pollsPerSecond ? g_Summary.m_Polled12MBps : g_Summary.m_PolledMBps;
    for (auto _ : state)
    {
        double s = 0, ms = 0, cpuMs = 0;
        if (!RunPolledToNull(io, url, period, &s, &ms, &cpuMs))
            return state.SkipWithError("polled download failed");
        state.SetIterationTime(s);
        mbps.push_back(g_BodySize / kMB / s);
        (pollsPerSecond ? g_Summary.m_LongestPoll12Ms : g_Summary.m_LongestPollMs).push_back(ms);
        g_Summary.m_LongestPollCpuMs.push_back(cpuMs);
        state.counters["longest_poll_ms"] = ms;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_BodySize);
}

// Runs `sync FILE`, the tool that puts one file's data on disk; *seconds is
// its whole time.
bool SyncFile(std::string const& path, double* seconds)
{
    std::vector<std::string> args = {"sync", path};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto const start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sync", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    *seconds = Seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool's own measure of its transfer (from its connection to the last
// byte), so that starting a process is not counted against it; into
// /dev/null, or into a file on disk followed by `sync FILE`.
void BM_CurlTool(benchmark::State& state, bool toFile)
{
    if (!Server().IsRunning())
        return state.SkipWithError("loopback server did not start");
    if (toFile && FileFolder().empty())
        return state.SkipWithError("no folder for the file");
    std::string url = BodyUrl(Server());
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", toFile ? BodyPath() : "/dev/null",
                                     "-w", "%{time_total}", url};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return state.SkipWithError("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0)
        {
            close(out[0]);
            return state.SkipWithError("the curl tool is not installed");
        }
        std::string text;
        char buf[64];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        double s = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lf", &s) != 1 ||
            s <= 0)
            return state.SkipWithError("curl failed");
        if (toFile)
        {
            // Then the file on disk, as ours is before it is put in place.
            double synced = 0;
            if (!SyncFile(BodyPath(), &synced))
                return state.SkipWithError("sync failed");
            s += synced;
        }
        state.SetIterationTime(s);
        (toFile ? g_Summary.m_CurlFileMBps : g_Summary.m_CurlMBps).push_back(g_BodySize / kMB / s);
        if (toFile && !TakeWholeBody(BodyPath()))
            return state.SkipWithError("the tool's file is not the body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_BodySize);
}

// Puts a file of the body's size on disk at path, as a download before
// this one left it.
bool WriteOldFile(std::string const& path)
{
    int const fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 20, 'o');
    bool ok = true;
    for (unsigned left = g_BodySize; ok && left > 0;)
    {
        ssize_t const n = write(fd, block.data(), std::min<size_t>(left, block.size()));
        ok = n > 0;
        left -= ok ? unsigned(n) : 0;
    }
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

// Polled 12 times a second into the product's own download file, as a
// launcher downloads: timed from the start to the frame that hears of the
// end, which is a frame like any other (the download's thread has put the
// body on disk before that frame hears of it; the frame's Close only puts
// it in place). With replacing, a file of the same size stands there
// before (not timed).
void BM_Polled12ToFile(benchmark::State& state, bool replacing)
{
    if (!Server().IsRunning())
        return state.SkipWithError("loopback server did not start");
    if (FileFolder().empty())
        return state.SkipWithError("no folder for the file");
    CWebIO* io = CWebIO::Instance();
    std::string url = BodyUrl(Server());
    std::chrono::microseconds const period(1000000 / 12);
    for (auto _ : state)
    {
        CFolderHandle folder;
        CFile file;
        if (replacing && !WriteOldFile(BodyPath()))
            return state.SkipWithError("the old file cannot be made");
        if (!folder.Open(FileFolder().c_str()) ||
            !file.Open(folder.CreateReplacement("body.bin"), FILEMODE_CREATE | FILEMODE_WRITE))
            return state.SkipWithError("the file cannot be made");
        auto const start = Clock::now();
        io->DownloadUrlNonBlocking(url.c_str(), &file, true, nullptr);
        auto nextFrame = start;
        double longest = 0;
        bool placed = false;
        for (;;)
        {
            auto const before = Clock::now();
            bool const finished = io->IsFinishedTransferingData();
            if (finished)
                placed = io->GetReturnValueFromLastNonBlockingTransferingData() && file.Close();
            longest = std::max(longest, Seconds(Clock::now() - before) * 1000.0);
            if (finished)
                break;
            nextFrame += period;
            std::this_thread::sleep_until(nextFrame);
        }
        double const s = Seconds(Clock::now() - start);
        if (!placed || !TakeWholeBody(BodyPath()))
            return state.SkipWithError("the polled file is not the body");
        state.SetIterationTime(s);
        (replacing ? g_Summary.m_ReplacingMBps : g_Summary.m_Polled12FileMBps)
            .push_back(g_BodySize / kMB / s);
        (replacing ? g_Summary.m_ReplacingFrameMs : g_Summary.m_LongestFrameMs).push_back(longest);
        state.counters["longest_frame_ms"] = longest;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * g_BodySize);
}

// One run per repetition: the rounds shuffle the ways, so that runs of the
// tool and of ours alternate.
BENCHMARK_CAPTURE(BM_CurlTool, ToNull, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CurlTool, ToFile, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Polled12ToFile, Fresh, false)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Polled12ToFile, Replacing, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blocking)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Polled, BackToBack, 0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Polled, 12PerSecond, 12)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Child side of the fresh-process runs: one polled download at 12 polls a
// second, then one line with its figures.
int RunFreshChild(char const* url)
{
    double s = 0, ms = 0, cpuMs = 0;
    bool const ok =
        RunPolledToNull(CWebIO::Instance(), url, std::chrono::microseconds(1000000 / 12), &s, &ms, &cpuMs);
    std::printf("fresh %.6f %.6f %.6f\n", s, ms, cpuMs);
    return ok ? 0 : 1;
}

// Parent side: starts this program again for one fresh download and reads
// its line back.
bool RunFreshProcess(std::string const& url)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args = {"/proc/self/exe", "--fresh-download", url};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0)
    {
        close(out[0]);
        return false;
    }
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    double s = 0, ms = 0, cpuMs = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "fresh %lf %lf %lf", &s, &ms, &cpuMs) != 3 || s <= 0)
        return false;
    g_Summary.m_FreshMBps.push_back(g_BodySize / kMB / s);
    g_Summary.m_FreshLongestPollMs.push_back(ms);
    g_Summary.m_FreshCpuMs.push_back(cpuMs);
    return true;
}

void PrintLine(char const* label, std::vector<double> const& values, char const* unit, int decimals)
{
    bench::CSpread const v = bench::SpreadOf(values);
    std::printf("  %-34s %9.*f %s (%.*f-%.*f, %zu runs)\n", label, decimals, v.m_Median, unit, decimals,
                v.m_Min, decimals, v.m_Max, values.size());
}

// Median of the per-round ratios of a to b (the i-th run of each).
void PrintRatio(char const* label, std::vector<double> const& a, std::vector<double> const& b,
                char const* goal)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0)
            ratios.push_back(a[i] / b[i]);
    bench::CSpread const r = bench::SpreadOf(ratios);
    std::printf("  %-34s %9.3f    (%.3f-%.3f, %zu rounds)%s\n", label, r.m_Median, r.m_Min, r.m_Max,
                ratios.size(), goal);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fresh-download") == 0)
        return RunFreshChild(argv[2]);
    bool freshRuns = true;
    for (int i = 1; i < argc;)
    {
        bool const size = std::strncmp(argv[i], "--body-mb=", 10) == 0;
        bool const noFresh = std::strcmp(argv[i], "--no-fresh") == 0;
        if (size)
            g_BodySize = unsigned(std::strtoul(argv[i] + 10, nullptr, 10)) * 1000000u;
        freshRuns = freshRuns && !noFresh;
        if (!size && !noFresh)
        {
            ++i;
            continue;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
    }
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Fresh processes, one download each (unless "--no-fresh").
    if (freshRuns && Server().IsRunning())
    {
        std::string const url = BodyUrl(Server());
        for (int round = 0; round < 9; ++round)
            if (!RunFreshProcess(url))
            {
                std::printf("a fresh download failed\n");
                break;
            }
    }

    CSummary const& s = g_Summary;
    std::printf("\nDownload of %.0f MB from the loopback server (median, min-max):\n", g_BodySize / kMB);
    PrintLine("curl tool", s.m_CurlMBps, "MB/s", 1);
    PrintLine("blocking", s.m_BlockingMBps, "MB/s", 1);
    PrintRatio("  ratio to curl", s.m_BlockingMBps, s.m_CurlMBps, " (goal: at least 0.90)");
    PrintLine("polled back to back", s.m_PolledMBps, "MB/s", 1);
    PrintRatio("  ratio to curl", s.m_PolledMBps, s.m_CurlMBps, "");
    PrintLine("polled 12 per second", s.m_Polled12MBps, "MB/s", 1);
    PrintRatio("  ratio to curl", s.m_Polled12MBps, s.m_CurlMBps, "");
    PrintRatio("  time, times curl's", s.m_CurlMBps, s.m_Polled12MBps, " (goal: at most 1.5)");
    PrintLine("curl tool into a file, then sync", s.m_CurlFileMBps, "MB/s", 1);
    PrintLine("polled 12 per second, file in place", s.m_Polled12FileMBps, "MB/s", 1);
    PrintRatio("  time, times curl's and sync's", s.m_CurlFileMBps, s.m_Polled12FileMBps,
               " (goal: at most 1.5)");
    PrintLine("  longest frame", s.m_LongestFrameMs, "ms", 3);
    bench::CSpread const frame = bench::SpreadOf(s.m_LongestFrameMs);
    std::printf("  longest frame of every run under 20 ms: %s\n", frame.m_Max < 20.0 ? "met" : "missed");
    PrintLine("polled 12 per second, replacing", s.m_ReplacingMBps, "MB/s", 1);
    PrintLine("  longest frame", s.m_ReplacingFrameMs, "ms", 3);
    bench::CSpread const replacing = bench::SpreadOf(s.m_ReplacingFrameMs);
    std::printf("  longest frame of every replacing run under 20 ms: %s\n",
                replacing.m_Max < 20.0 ? "met" : "missed");
    std::printf("  files on disk that hold the body byte for byte: %d of %d\n", s.m_FilesWhole, s.m_Files);
    PrintLine("longest poll, back to back", s.m_LongestPollMs, "ms", 3);
    PrintLine("longest poll, 12 per second", s.m_LongestPoll12Ms, "ms", 3);
    PrintLine("most processor time in one poll", s.m_LongestPollCpuMs, "ms", 3);
    PrintLine("fresh process: polled 12 per second", s.m_FreshMBps, "MB/s", 1);
    PrintLine("fresh process: longest poll", s.m_FreshLongestPollMs, "ms", 3);
    PrintLine("fresh process: most processor time", s.m_FreshCpuMs, "ms", 3);
    bench::CSpread const fresh = bench::SpreadOf(s.m_FreshLongestPollMs);
    std::printf("  fresh process longest poll %.3f ms (worst run %.3f ms): goal under 2 ms %s\n",
                fresh.m_Median, fresh.m_Max,
                fresh.m_Max < 2.0 ? "met" : (fresh.m_Median < 2.0 ? "met by the median" : "missed"));
    std::printf("  (wall time above the processor time is the machine's load)\n");
    if (!FileFolder().empty())
        rmdir(FileFolder().c_str());
    return 0;
}
