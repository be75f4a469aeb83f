// The ratio table every benchmark program prints after its runs: each case
// of ours beside the same case of the peer, as the median of the per-round
// ratios with their range (min-max).
//
// The programs run every case several times (--benchmark_repetitions) with
// the cases shuffled anew in every round (--benchmark_enable_random_interleaving),
// so the n-th run of ours and the n-th run of the peer lie close together
// in time and see the same machine; their quotient is one round's ratio. A
// single slow round on a busy machine moves the range, not the median.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench
{
// Median, smallest and largest of a sample (all 0 for an empty one).
struct CSpread
{
    double m_Median = 0;
    double m_Min = 0;
    double m_Max = 0;
};

inline CSpread SpreadOf(std::vector<double> values)
{
    CSpread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    size_t const n = values.size();
    spread.m_Median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.m_Min = values.front();
    spread.m_Max = values.back();
    return spread;
}

// Keeps every repetition's time per case and prints only the aggregates
// (mean, median, deviation) while running, so the console stays readable.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    // A case named "X<ours>Y" is paired with "X<peer>Y"; peerLabel heads the
    // peer's column.
    CRatioReporter(char const* ours, char const* peer, char const* oursLabel, char const* peerLabel)
        : m_Ours(ours), m_Peer(peer), m_OursLabel(oursLabel), m_PeerLabel(peerLabel)
    {
    }

    void ReportRuns(std::vector<Run> const& runs) override
    {
        std::vector<Run> shown;
        for (Run const& run : runs)
        {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[CaseName(run)].push_back(run.GetAdjustedRealTime());
            if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // The times of one case, in the order they ran.
    std::vector<double> const& TimesOf(std::string const& name) const
    {
        static std::vector<double> const s_None;
        auto found = m_Times.find(name);
        return found == m_Times.end() ? s_None : found->second;
    }

    // The per-round ratios of a case of ours to its peer's case.
    static std::vector<double> RatiosOf(std::vector<double> const& ours, std::vector<double> const& peer)
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size() && i < peer.size(); ++i)
            if (peer[i] > 0)
                ratios.push_back(ours[i] / peer[i]);
        return ratios;
    }

    // The median ratio and its range of a case of ours ("X<ours>Y") to its
    // peer's.
    CSpread RatioOf(std::string const& name) const
    {
        std::string other = name;
        std::string::size_type const at = name.find(m_Ours);
        if (at == std::string::npos)
            return CSpread();
        other.replace(at, m_Ours.size(), m_Peer);
        return SpreadOf(RatiosOf(TimesOf(name), TimesOf(other)));
    }

    // One line per pair: median times, median ratio and its range.
    void PrintRatios(char const* title) const
    {
        std::printf("\n%s\n", title);
        std::printf("%-36s %12s %12s %8s %17s %7s\n", "case", m_OursLabel.c_str(), m_PeerLabel.c_str(),
                    "ratio", "range", "rounds");
        for (auto const& [name, times] : m_Times)
        {
            std::string::size_type const at = name.find(m_Ours);
            if (at == std::string::npos)
                continue;
            std::string other = name;
            other.replace(at, m_Ours.size(), m_Peer);
            auto found = m_Times.find(other);
            if (found == m_Times.end())
                continue;
            std::vector<double> const ratios = RatiosOf(times, found->second);
            CSpread const ratio = SpreadOf(ratios);
            std::string label = name;
            label.erase(at, m_Ours.size());
            if (label.compare(0, 3, "BM_") == 0)
                label.erase(0, 3);
            std::printf("%-36s %12.4g %12.4g %8.3f %8.3f-%-8.3f %7zu\n", label.c_str(),
                        SpreadOf(times).m_Median, SpreadOf(found->second).m_Median, ratio.m_Median,
                        ratio.m_Min, ratio.m_Max, ratios.size());
        }
        std::printf("(median time per iteration in each case's unit; ratio = %s / %s per round, median "
                    "and min-max)\n",
                    m_OursLabel.c_str(), m_PeerLabel.c_str());
    }

private:
    // The case's name without a "/repeats:N" part.
    static std::string CaseName(Run const& run)
    {
        std::string name = run.run_name.str();
        std::string::size_type const at = name.find("/repeats:");
        if (at != std::string::npos)
        {
            std::string::size_type const end = name.find('/', at + 1);
            name.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
        return name;
    }

    std::string m_Ours, m_Peer;           // the tags that pair case names
    std::string m_OursLabel, m_PeerLabel; // column heads
    std::map<std::string, std::vector<double>> m_Times;
};

// benchmark::Initialize with repetitions and shuffled rounds turned on,
// unless the command line sets them itself.
inline void InitializeInterleaved(int* argc, char** argv, int repetitions)
{
    static std::vector<std::string> s_Extra;
    static std::vector<char*> s_Argv;
    bool hasRepetitions = false, hasInterleaving = false;
    for (int i = 1; i < *argc; ++i)
    {
        hasRepetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        hasInterleaving |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    if (!hasRepetitions)
        s_Extra.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    if (!hasInterleaving)
        s_Extra.push_back("--benchmark_enable_random_interleaving=true");
    s_Argv.assign(argv, argv + *argc);
    for (std::string& extra : s_Extra)
        s_Argv.push_back(extra.data());
    int count = static_cast<int>(s_Argv.size());
    s_Argv.push_back(nullptr);
    benchmark::Initialize(&count, s_Argv.data());
    // Initialize takes out every flag it knows, the added ones among them,
    // so what is left fits the caller's vector.
    if (count > *argc)
        count = *argc;
    for (int i = 0; i < count; ++i)
        argv[i] = s_Argv[i];
    argv[count] = nullptr;
    *argc = count;
}
} // namespace bench
