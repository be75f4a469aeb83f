// The archive layer side by side with PhysicsFS on one archive of 20,000
// stored members: mounting, opening and reading random members (small reads
// and 64 KiB reads), looking up missing names; then listing with
// de-duplication and CRC-32 throughput. After the run every pair is printed
// with its ratio (ours / PhysicsFS; below 1 means faster).
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CRC32.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"

#include <benchmark/benchmark.h>
#include <physfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned kMembers = 20000;
const unsigned kLargeMembers = 500; // 64 KiB members among them
const unsigned kOpens = 10000;

std::string g_Folder;
std::string g_Archive;
std::vector<std::string> g_Names;
std::vector<std::string> g_LargeNames;

std::string MemberName(unsigned i)
{
    char name[64];
    snprintf(name, sizeof name, "Folder%02u/Sub%u/item%05u.dat", i % 40, i % 7, i);
    return name;
}

void BuildArchive()
{
    char templ[] = "/tmp/bench_files.XXXXXX";
    if (!mkdtemp(templ))
        abort();
    g_Folder = templ;
    g_Archive = g_Folder + "/bench.zip";
    CZipWriter writer;
    if (!writer.Begin(g_Archive.c_str(), FILEMODE_NAME_UNCHANGED))
        abort();
    std::vector<unsigned char> small(300, 's'), large(65536, 'L');
    for (unsigned i = 0; i < kMembers; ++i)
    {
        std::string name = MemberName(i);
        bool isLarge = i % (kMembers / kLargeMembers) == 0;
        std::vector<unsigned char> const& data = isLarge ? large : small;
        if (!writer.AddMember(name.c_str(), data.data(), (uint32_t)data.size()))
            abort();
        (isLarge ? g_LargeNames : g_Names).push_back(name);
    }
    if (!writer.Finish())
        abort();
}

std::vector<unsigned> RandomPicks(size_t range, unsigned count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned> picks(count);
    for (unsigned& p : picks)
        p = (unsigned)(random() % range);
    return picks;
}

void MountOurs()
{
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
    if (!CZipArchiveTree::GetpZipArchiveTree()->AddArchiveToTree(g_Archive.c_str(), 1, 0, "/", false,
                                                                 FILEMODE_NAME_UNCHANGED))
        abort();
    UsingZipFile = true;
}

void MountPhysFS()
{
    PHYSFS_unmount(g_Archive.c_str());
    if (!PHYSFS_mount(g_Archive.c_str(), nullptr, 1))
        abort();
}

// ---------------------------------------------------------------------------
// Mounting
// ---------------------------------------------------------------------------

void Mount_Ours(benchmark::State& state)
{
    for (auto _ : state)
    {
        CZipArchive archive;
        if (!archive.OpenArchive(g_Archive.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
            abort();
        benchmark::DoNotOptimize(archive.GetEntryCount());
    }
}
BENCHMARK(Mount_Ours)->Unit(benchmark::kMillisecond);

void Mount_PhysFS(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (!PHYSFS_mount(g_Archive.c_str(), nullptr, 1))
            abort();
        // PhysicsFS reads the directory at mount time; unmounting is part of
        // the cycle as the archive's destruction is in ours.
        PHYSFS_unmount(g_Archive.c_str());
    }
}
BENCHMARK(Mount_PhysFS)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Opening and reading random members
// ---------------------------------------------------------------------------

// Opens kOpens random members, small or 64 KiB ones, and reads up to `want`
// bytes of each with readMember(name, buffer, want), which returns the bytes
// it read.
template <class ReadMember> void ReadRandomMembers(benchmark::State& state, bool large, ReadMember readMember)
{
    std::vector<std::string> const& names = large ? g_LargeNames : g_Names;
    std::vector<unsigned> picks = RandomPicks(names.size(), kOpens, 7);
    std::vector<unsigned char> buffer(65536);
    unsigned want = large ? 65536 : 64;
    for (auto _ : state)
    {
        size_t total = 0;
        for (unsigned pick : picks)
            total += readMember(names[pick].c_str(), buffer.data(), want);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kOpens);
}

template <bool Large> void Read_Ours(benchmark::State& state)
{
    MountOurs();
    ReadRandomMembers(state, Large,
                      [](char const* name, unsigned char* buffer, unsigned want) -> size_t
                      {
                          CFile file;
                          if (!file.Open(name, FILEMODE_READ | FILEMODE_ARCHIVES_ONLY))
                              abort();
                          return file.Read(buffer, want);
                      });
}
void ReadSmall_Ours(benchmark::State& state)
{
    Read_Ours<false>(state);
}
void Read64K_Ours(benchmark::State& state)
{
    Read_Ours<true>(state);
}
BENCHMARK(ReadSmall_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Read64K_Ours)->Unit(benchmark::kMillisecond);

template <bool Large> void Read_PhysFS(benchmark::State& state)
{
    MountPhysFS();
    ReadRandomMembers(state, Large,
                      [](char const* name, unsigned char* buffer, unsigned want) -> size_t
                      {
                          PHYSFS_File* file = PHYSFS_openRead(name);
                          if (!file)
                              abort();
                          size_t read = (size_t)PHYSFS_readBytes(file, buffer, want);
                          PHYSFS_close(file);
                          return read;
                      });
}
void ReadSmall_PhysFS(benchmark::State& state)
{
    Read_PhysFS<false>(state);
}
void Read64K_PhysFS(benchmark::State& state)
{
    Read_PhysFS<true>(state);
}
BENCHMARK(ReadSmall_PhysFS)->Unit(benchmark::kMillisecond);
BENCHMARK(Read64K_PhysFS)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Missing names
// ---------------------------------------------------------------------------

// Looks up kOpens names that are in no archive with exists(name), which
// returns 1 for a name it finds.
template <class Exists> void LookUpMissingNames(benchmark::State& state, Exists exists)
{
    std::vector<std::string> missing;
    for (unsigned i = 0; i < kOpens; ++i)
        missing.push_back(MemberName(i) + ".missing");
    for (auto _ : state)
    {
        unsigned found = 0;
        for (std::string const& name : missing)
            found += exists(name.c_str());
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kOpens);
}

void Missing_Ours(benchmark::State& state)
{
    MountOurs();
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    LookUpMissingNames(state,
                       [tree](char const* name) -> unsigned { return tree->IsFileInArchive(name, 0); });
}
BENCHMARK(Missing_Ours)->Unit(benchmark::kMillisecond);

void Missing_PhysFS(benchmark::State& state)
{
    MountPhysFS();
    LookUpMissingNames(state, [](char const* name) -> unsigned { return PHYSFS_exists(name); });
}
BENCHMARK(Missing_PhysFS)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Listing and CRC
// ---------------------------------------------------------------------------

void ListingWithDeduplication(benchmark::State& state)
{
    MountOurs();
    strcpy(pDataDir, g_Folder.c_str());
    // Mounted twice: every name arrives twice and the list keeps one.
    CZipArchiveTree::GetpZipArchiveTree()->AddArchiveToTree(g_Archive.c_str(), 1, 0, "/", false,
                                                            FILEMODE_NAME_UNCHANGED);
    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("", "dat");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    for (auto _ : state)
    {
        CFileNameArray list;
        list.BuildList(&inputs, 0);
        if (list.GetNumItems() != kMembers)
            abort();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kMembers * 2);
}
BENCHMARK(ListingWithDeduplication)->Unit(benchmark::kMillisecond);

void CRC32Throughput(benchmark::State& state)
{
    std::vector<unsigned char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)(i * 31);
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateCRC32(data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(CRC32Throughput);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (Run const& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        printf("\nratio to PhysicsFS (ours / PhysicsFS, below 1.00 is faster):\n");
        for (auto const& entry : m_Times)
        {
            std::string name = entry.first;
            size_t at = name.find("_Ours");
            if (at == std::string::npos)
                continue;
            std::string theirs = name.substr(0, at) + "_PhysFS" + name.substr(at + 5);
            auto other = m_Times.find(theirs);
            if (other == m_Times.end() || other->second <= 0)
                continue;
            printf("  %-12s ours %10.3f ms   PhysicsFS %10.3f ms   ratio %.2f\n", name.substr(0, at).c_str(),
                   entry.second, other->second, entry.second / other->second);
        }
    }

private:
    std::map<std::string, double> m_Times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!PHYSFS_init(argv[0]))
        return 1;
    BuildArchive();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    PHYSFS_deinit();
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
    remove(g_Archive.c_str());
    rmdir(g_Folder.c_str());
    return 0;
}
