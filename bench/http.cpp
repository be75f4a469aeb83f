// Download speed of the web client from the loopback test server: a 64 MiB
// body fetched blocking, polled back to back, polled 12 times a second (the
// launcher's frame rate), and by the curl command-line tool for comparison.
// Every way throws the bytes away as they arrive (a counting file source,
// and "-o /dev/null" for the tool), so only the transfer itself is timed.
// After the runs a summary prints MB/s, the ratio to curl and the longest
// single poll.
#include "core/files/CFile.h"
#include "core/files/CFileBuf.h"
#include "core/web/CWebIO.h"
#include "support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

constexpr unsigned kBodySize = 64u << 20;
constexpr double kMB = 1e6;

// A byte source that only counts what it is given.
class CCountingFileBuf : public CFileBuf
{
public:
    unsigned Write(void const*, unsigned n) override
    {
        m_Count += n;
        return n;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(m_Count); }
    uint64_t m_Count = 0; // bytes written
};

// The body every download fetches.
std::string BodyUrl(CLoopbackServer const& server)
{
    return server.Url("/body?size=" + std::to_string(kBodySize));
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
    std::vector<double> m_BlockingMBps; // each blocking run
    std::vector<double> m_PolledMBps;   // each back-to-back polled run
    std::vector<double> m_Polled12MBps; // each run polled 12 times a second (the only paced rate)
    std::vector<double> m_CurlMBps;     // each run of the curl tool
    double m_LongestPollMs = 0;         // longest single poll of any polled run
    double m_LongestPoll12Ms = 0;       // longest single poll at 12 polls a second
    double m_LongestPollCpuMs = 0;      // most processor time one poll used (a busy machine's
                                        // preemption shows in wall time, not here)
};
CSummary g_Summary;

using Clock = std::chrono::steady_clock;

// The middle run: one slow run on a busy machine does not decide the result.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
        auto* sink = new CCountingFileBuf;
        CFile file;
        file.Open(sink, FILEMODE_CREATE | FILEMODE_WRITE);
        auto start = Clock::now();
        bool ok = io->DownloadUrl(url.c_str(), &file, true, nullptr);
        double s = Seconds(Clock::now() - start);
        state.SetIterationTime(s);
        if (!ok || sink->m_Count != kBodySize)
            return state.SkipWithError("blocking download failed");
        g_Summary.m_BlockingMBps.push_back(kBodySize / kMB / s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}

double ThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// One polled download; framePeriod 0 polls back to back.
bool RunPolled(CWebIO* io, std::string const& url, std::chrono::microseconds framePeriod, double* seconds,
               double* longestPollMs)
{
    auto* sink = new CCountingFileBuf;
    CFile file;
    file.Open(sink, FILEMODE_CREATE | FILEMODE_WRITE);
    auto start = Clock::now();
    io->DownloadUrlNonBlocking(url.c_str(), &file, true, nullptr);
    auto nextFrame = start;
    double longest = 0;
    for (;;)
    {
        auto before = Clock::now();
        double cpuBefore = ThreadCpuMs();
        bool finished = io->IsFinishedTransferingData();
        double ms = Seconds(Clock::now() - before) * 1000.0;
        g_Summary.m_LongestPollCpuMs = std::max(g_Summary.m_LongestPollCpuMs, ThreadCpuMs() - cpuBefore);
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
    return io->GetReturnValueFromLastNonBlockingTransferingData() && sink->m_Count == kBodySize;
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
    double longest = 0;
    for (auto _ : state)
    {
        double s = 0, ms = 0;
        if (!RunPolled(io, url, period, &s, &ms))
            return state.SkipWithError("polled download failed");
        state.SetIterationTime(s);
        longest = std::max(longest, ms);
        mbps.push_back(kBodySize / kMB / s);
    }
    if (pollsPerSecond)
        g_Summary.m_LongestPoll12Ms = std::max(g_Summary.m_LongestPoll12Ms, longest);
    g_Summary.m_LongestPollMs = std::max(g_Summary.m_LongestPollMs, longest);
    state.counters["longest_poll_ms"] = longest;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}

// The tool's own measure of its transfer (from its connection to the last
// byte), so that starting a process is not counted against it.
void BM_CurlTool(benchmark::State& state)
{
    if (!Server().IsRunning())
        return state.SkipWithError("loopback server did not start");
    std::string url = BodyUrl(Server());
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", "/dev/null", "-w", "%{time_total}", url};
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
        state.SetIterationTime(s);
        g_Summary.m_CurlMBps.push_back(kBodySize / kMB / s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}

BENCHMARK(BM_CurlTool)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blocking)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Polled, BackToBack, 0)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Polled, 12PerSecond, 12)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    CSummary const& s = g_Summary;
    double const curl = Median(s.m_CurlMBps);
    double const blocking = Median(s.m_BlockingMBps);
    double const polled = Median(s.m_PolledMBps);
    std::printf("\nDownload of %u MiB from the loopback server (median of the runs):\n", kBodySize >> 20);
    std::printf("  curl tool            %9.1f MB/s\n", curl);
    std::printf("  blocking             %9.1f MB/s  ratio to curl %.3f (goal: at least 0.90)\n", blocking,
                curl > 0 ? blocking / curl : 0.0);
    std::printf("  polled back to back  %9.1f MB/s  ratio to curl %.3f\n", polled,
                curl > 0 ? polled / curl : 0.0);
    std::printf("  polled 12 per second %9.1f MB/s  longest poll %.3f ms\n", Median(s.m_Polled12MBps),
                s.m_LongestPoll12Ms);
    std::printf("  longest single poll  %9.3f ms (goal: under 2 ms)\n", s.m_LongestPollMs);
    std::printf("  most processor time in one poll %.3f ms (wall time above this is the machine's load)\n",
                s.m_LongestPollCpuMs);
    return 0;
}
