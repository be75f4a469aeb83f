// The archive layer side by side with PhysicsFS on one archive of 20,000
// stored members: mounting, opening and reading random members (small reads
// and 64 KiB reads), looking up missing names; then listing with
// de-duplication and CRC-32 throughput; and the cost of looking up a member
// against the archive's member count (1,000, 10,000 and 60,000 members), so
// that a constant cost is shown, not assumed. Every case runs in several
// shuffled rounds; after the run every pair is printed with the median of
// its per-round ratios and their range (ours / PhysicsFS; below 1 means
// faster).
#include "bench/RatioTable.h"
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

// The archives of the lookup cases: member count -> path.
unsigned const kLookupCounts[] = {1000, 10000, 60000};
std::vector<std::pair<unsigned, std::string>> g_LookupArchives;

std::string MemberName(unsigned i)
{
    char name[64];
    snprintf(name, sizeof name, "Folder%02u/Sub%u/item%05u.dat", i % 40, i % 7, i);
    return name;
}

// An archive of `count` small members named MemberName(0..count-1).
std::string BuildLookupArchive(unsigned count)
{
    std::string const path = g_Folder + "/lookup" + std::to_string(count) + ".zip";
    CZipWriter writer;
    if (!writer.Begin(path.c_str(), FILEMODE_NAME_UNCHANGED))
        abort();
    std::vector<unsigned char> small(300, 's');
    for (unsigned i = 0; i < count; ++i)
        if (!writer.AddMember(MemberName(i).c_str(), small.data(), (uint32_t)small.size()))
            abort();
    if (!writer.Finish())
        abort();
    return path;
}

void BuildArchive()
{
    char templ[] = "/tmp/bench_files.XXXXXX";
    if (!mkdtemp(templ))
        abort();
    g_Folder = templ;
    for (unsigned count : kLookupCounts)
        g_LookupArchives.emplace_back(count, BuildLookupArchive(count));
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

// Rounds run the cases in any order, so each mounts what it needs alone.
void MountOnlyPhysFS(std::string const& path)
{
    PHYSFS_unmount(g_Archive.c_str());
    for (auto const& lookup : g_LookupArchives)
        PHYSFS_unmount(lookup.second.c_str());
    if (!PHYSFS_mount(path.c_str(), nullptr, 1))
        abort();
}

void MountPhysFS()
{
    MountOnlyPhysFS(g_Archive);
}

std::string const& LookupArchive(unsigned count)
{
    for (auto const& lookup : g_LookupArchives)
        if (lookup.first == count)
            return lookup.second;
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
    MountOnlyPhysFS(g_Archive);
    PHYSFS_unmount(g_Archive.c_str());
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
// Lookup cost against member count
// ---------------------------------------------------------------------------

// Looks up kOpens random names that the archive of state.range(0) members
// holds with exists(name), which returns 1 for a name it finds.
template <class Exists> void LookUpMembers(benchmark::State& state, Exists exists)
{
    unsigned const count = (unsigned)state.range(0);
    std::vector<std::string> names;
    for (unsigned pick : RandomPicks(count, kOpens, 11))
        names.push_back(MemberName(pick));
    for (auto _ : state)
    {
        unsigned found = 0;
        for (std::string const& name : names)
            found += exists(name.c_str());
        if (found != kOpens)
            abort();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kOpens);
}

void Lookup_Ours(benchmark::State& state)
{
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    tree->Reset();
    if (!tree->AddArchiveToTree(LookupArchive((unsigned)state.range(0)).c_str(), 1, 0, "/", false,
                                FILEMODE_NAME_UNCHANGED))
        abort();
    UsingZipFile = true;
    LookUpMembers(state,
                  [tree](char const* name) -> unsigned { return tree->IsFileInArchive(name, 0) ? 1 : 0; });
}
BENCHMARK(Lookup_Ours)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMicrosecond);

void Lookup_PhysFS(benchmark::State& state)
{
    MountOnlyPhysFS(LookupArchive((unsigned)state.range(0)));
    LookUpMembers(state, [](char const* name) -> unsigned { return PHYSFS_exists(name) ? 1 : 0; });
}
BENCHMARK(Lookup_PhysFS)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMicrosecond);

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

} // namespace

// Nanoseconds per lookup at each member count, and how much the largest
// archive costs over the smallest: about 1.0 for a constant cost.
void PrintLookupGrowth(bench::CRatioReporter const& reporter)
{
    std::printf("\nlookup cost against member count (median ns per name):\n");
    for (char const* side : {"Ours", "PhysFS"})
    {
        std::printf("  %-7s", side);
        double first = 0, last = 0;
        for (unsigned count : kLookupCounts)
        {
            std::string const name = std::string("Lookup_") + side + "/" + std::to_string(count);
            // The case's unit is microseconds for kOpens names.
            double const ns = bench::SpreadOf(reporter.TimesOf(name)).m_Median * 1000.0 / kOpens;
            std::printf("  %6u members %8.1f ns", count, ns);
            if (!first)
                first = ns;
            last = ns;
        }
        std::printf("   (%u / %u members: %.2fx)\n", kLookupCounts[2], kLookupCounts[0],
                    first > 0 ? last / first : 0.0);
    }
}

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 7);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!PHYSFS_init(argv[0]))
        return 1;
    BuildArchive();
    bench::CRatioReporter reporter("_Ours", "_PhysFS", "ours", "PhysicsFS");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("ours against PhysicsFS (below 1.00 is faster):");
    PrintLookupGrowth(reporter);
    PHYSFS_deinit();
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
    remove(g_Archive.c_str());
    for (auto const& lookup : g_LookupArchives)
        remove(lookup.second.c_str());
    rmdir(g_Folder.c_str());
    benchmark::Shutdown();
    return 0;
}
