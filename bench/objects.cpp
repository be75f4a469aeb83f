// Object property files: text parse and write throughput over generated files
// of the test family, binary reads, name lookups by full and bare name, and
// array growth. The text parse is compared, in the same run, with the floor
// of reading the same bytes with fread and splitting them into lines: the
// two run in alternating rounds and the summary prints the median of the
// per-round ratios with their range. Everything the program writes lies in
// one temporary folder that it removes before it ends.

#include "bench/RatioTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "core/objects/CObject.h"
#include "core/objects/CObjectFileArray.h"
#include "core/properties/CPropertyArrayProperty.h"
#include "support/objects/TestFamily.h"

namespace
{
const int kFiles = 1000;

// The one temporary folder of the run, made on first use.
std::string const& WorkFolder()
{
    // The empty string marks a folder not made yet.
    static std::string s_Folder;
    if (s_Folder.empty())
    {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/nimbrel-bench-objects-XXXXXX";
        if (!mkdtemp(templ))
            abort();
        s_Folder = templ;
    }
    return s_Folder;
}

void RemoveWorkFolder()
{
    // FTW_DEPTH visits the contents before their folder, since remove only takes an empty folder,
    // and FTW_PHYS keeps the walk from following symbolic links out of the tree. A failed remove
    // returns nonzero, which ends the walk. The 16 limits how many directories are held open at
    // once.
    nftw(
        WorkFolder().c_str(),
        [](char const* path, struct stat const*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TextOf(CObject const* object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object->WriteAscii(&stream, true);
    // The string is a copy taken while the stream is still open, so the result depends on neither
    // the stream nor the memory file.
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

std::string BinOf(CObject const* object)
{
    CMemFileBuf* memory = new CMemFileBuf();
    CObjectStream stream;
    stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
    object->WriteBin(&stream);
    return std::string(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
}

CMemFileBuf* MemoryOf(std::string const& bytes)
{
    // Every call makes its own copy, so a reader never works on the corpus itself, and that copy
    // is part of the measured read time. The spare byte at the end is left unset and not counted
    // in the length passed on.
    unsigned char* block = new unsigned char[bytes.size() + 1];
    memcpy(block, bytes.data(), bytes.size());
    return new CMemFileBuf(block, bytes.size());
}

// Index i means the same object in records, texts and bins. The two byte totals are the sums of
// the string sizes and serve as the base of the MB/s figures.
struct Corpus
{
    std::vector<std::unique_ptr<CTestRecord>> records;
    std::vector<std::string> texts;
    std::vector<std::string> bins;
    size_t textBytes = 0;
    size_t binBytes = 0;
    std::string path; // every text in one file, for the fread floor
};

Corpus const& GetCorpus()
{
    static Corpus s_Corpus;
    // Texts that are already there mean the corpus is built. Callers fetch it before their timed
    // loop, so the building is not measured.
    if (!s_Corpus.texts.empty())
        return s_Corpus;
    for (int i = 0; i < kFiles; ++i)
    {
        std::unique_ptr<CTestRecord> record(new CTestRecord());
        // The defaults must go in first; after the fill they would overwrite the test values.
        record->ResetToDefault();
        FillTestRecord(record.get(), i);
        s_Corpus.texts.push_back(TextOf(record.get()));
        s_Corpus.bins.push_back(BinOf(record.get()));
        s_Corpus.textBytes += s_Corpus.texts.back().size();
        s_Corpus.binBytes += s_Corpus.bins.back().size();
        // The move comes last because it leaves record null, and the lines above still read
        // through it.
        s_Corpus.records.push_back(std::move(record));
    }
    s_Corpus.path = WorkFolder() + "/corpus.txt";
    // Binary mode and no separators between the texts make the file exactly textBytes long, which
    // is the size FreadAndSplit allocates and reads.
    FILE* file = fopen(s_Corpus.path.c_str(), "wb");
    for (std::string const& text : s_Corpus.texts)
        fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return s_Corpus;
}

void ParseAllTexts(Corpus const& corpus)
{
    for (std::string const& text : corpus.texts)
    {
        // A new record and stream for each text keep one object's state out of the next; making
        // and destroying them counts towards the parse time.
        CTestRecord record;
        CObjectStream stream;
        stream.Open(MemoryOf(text), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        bool const ok = record.ReadAscii(&stream);
        benchmark::DoNotOptimize(ok);
    }
}

size_t FreadAndSplit(Corpus const& corpus)
{
    // The bytes land in a block nothing wrote before, as the parse's copy of
    // each text does (a zero-filled vector would add a pass the parse has not).
    FILE* file = fopen(corpus.path.c_str(), "rb");
    std::unique_ptr<char[]> buffer(new char[corpus.textBytes]);
    // The split runs over the n bytes really read, so it never looks at the unset rest of the
    // buffer.
    size_t const n = fread(buffer.get(), 1, corpus.textBytes, file);
    fclose(file);
    size_t lines = 0;
    char const* p = buffer.get();
    char const* end = p + n;
    while (p < end)
    {
        // A last line without a newline still counts, while a newline at the very end adds no
        // empty line: "a\nbc" gives "a" and "bc", "a\n" gives just "a". A carriage return stays
        // part of its line.
        char const* eol = static_cast<char const*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        std::string line(p, eol ? static_cast<size_t>(eol - p) : static_cast<size_t>(end - p));
        benchmark::DoNotOptimize(line);
        ++lines;
        p = eol ? eol + 1 : end;
    }
    return lines;
}
} // namespace

static void BM_Parse_Objects(benchmark::State& state)
{
    Corpus const& corpus = GetCorpus();
    for (auto _ : state)
        ParseAllTexts(corpus);
    // Totals over all iterations, from which the library works out the rates per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.textBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}
BENCHMARK(BM_Parse_Objects)->Unit(benchmark::kMillisecond);

static void BM_Parse_FreadSplit(benchmark::State& state)
{
    Corpus const& corpus = GetCorpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(FreadAndSplit(corpus));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.textBytes));
}
BENCHMARK(BM_Parse_FreadSplit)->Unit(benchmark::kMillisecond);

static void BM_TextWrite(benchmark::State& state)
{
    Corpus const& corpus = GetCorpus();
    // The records were kept in the corpus for this loop. TextOf also copies the finished block
    // into a string, so that copy is in the time too.
    for (auto _ : state)
        for (auto const& record : corpus.records)
            benchmark::DoNotOptimize(TextOf(record.get()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.textBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}
BENCHMARK(BM_TextWrite)->Unit(benchmark::kMillisecond);

static void BM_BinaryRead(benchmark::State& state)
{
    Corpus const& corpus = GetCorpus();
    for (auto _ : state)
        for (std::string const& bin : corpus.bins)
        {
            CTestRecord record;
            CObjectStream stream;
            // The copy made by MemoryOf is timed here just as in the text parse, which keeps the
            // two read figures comparable.
            stream.Open(MemoryOf(bin), FILEMODE_READ, CObjectStream::kReferencesDisabled);
            benchmark::DoNotOptimize(record.ReadBin(&stream));
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.binBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}
BENCHMARK(BM_BinaryRead)->Unit(benchmark::kMillisecond);

namespace
{
// A sorted list of names with folders, as the object lists keep them.
class CSortedNames : public CSimpleVirtualArray
{
public:
    explicit CSortedNames(unsigned count)
    {
        char name[64];
        for (unsigned i = 0; i < count; ++i)
        {
            // The folder changes with every item, so the names start out unsorted: item 123
            // becomes "Folder23/Item000123" and item 124 goes to Folder24.
            snprintf(name, sizeof name, "Folder%02u/Item%06u", i % 50, i);
            m_Names.push_back(name);
        }
        // Brings each folder's items together, ignoring case: "Folder00/Item000000" is now
        // followed by "Folder00/Item000050".
        std::sort(m_Names.begin(), m_Names.end(),
                  [](std::string const& a, std::string const& b)
                  { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        // Set only after the sort, because it declares the order of m_Names to be sorted; a later
        // change to the names would have to keep that order.
        SetSorted(true);
    }
    char const* GetString(unsigned i) const override
    {
        // An index past the end yields null instead of reading outside the vector.
        return i < m_Names.size() ? m_Names[i].c_str() : nullptr;
    }
    CJString GetJString(unsigned i) const override { return CJString(GetString(i)); }
    unsigned GetNumItems() const override { return static_cast<unsigned>(m_Names.size()); }
    std::vector<std::string> m_Names;
};
} // namespace

static void BM_FindFullName(benchmark::State& state)
{
    CSortedNames list(5000);
    unsigned i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(list.Find(list.m_Names[i % 5000].c_str()));
        // 7 and 5000 share no factor, so the steps reach all 5,000 names before one repeats, and
        // neighbouring lookups land on different entries. The modulo keeps the index in range even
        // after i wraps.
        i += 7;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindFullName);

static void BM_FindBareName(benchmark::State& state)
{
    CSortedNames list(5000);
    unsigned i = 0;
    for (auto _ : state)
    {
        std::string const& full = list.m_Names[i % 5000];
        // Points just behind the slash inside the stored string, so no copy is timed:
        // "Folder23/Item000123" is looked up as "Item000123". Item numbers are unique over all
        // folders, so a bare name fits one entry only.
        benchmark::DoNotOptimize(list.Find(full.c_str() + full.find('/') + 1));
        i += 7;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindBareName);

static void BM_Append100000ArrayElements(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new record per iteration, so that the array grows from its initial state each time.
        CTestRecord record;
        CClassInfo const* info = record.GetClassInfo();
        // The property is found by name, and the cast relies on "Children" being an array
        // property.
        CPropertyArrayProperty const* children =
            static_cast<CPropertyArrayProperty const*>(info->FindProperty("Children"));
        CInstanceData* instance = reinterpret_cast<CInstanceData*>(&record);
        // The count rises by one per call, so each call appends a single element at the end; this
        // measures repeated growth, not one large resize.
        for (uint32_t n = 1; n <= 100000; ++n)
            children->SetCount(instance, n, CPropertyArrayProperty::kAtEnd, false);
        benchmark::DoNotOptimize(record.m_ChildCount);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 100000));
}
BENCHMARK(BM_Append100000ArrayElements)->Unit(benchmark::kMillisecond);

// The specialization has to stand before CBenchLeafList, whose base class is instantiated with
// CTestLeaf.
template <> struct CObjectListItemTraits<CTestLeaf>
{
    // Matches the .leaf ending of the files and archive members written below; change one and the
    // others must follow.
    static char const* SourceDataFileMask() { return "leaf"; }
    static char const* NativeDataFileMask() { return "property"; }
    // The folders only group the leaves: the archive benchmark expects 5,000 items, one per leaf,
    // with the 50 folders not counted.
    static bool ItemsAreFolders() { return false; }
    static char const* SaveExtension() { return "leaf"; }
};

namespace
{
class CBenchLeafList : public CObjectArrayTemplate<CTestLeaf>
{
};

// 5,000 leaf files in 50 folders, made once.
std::string const& LeafFolder()
{
    static std::string s_Folder;
    if (!s_Folder.empty())
        return s_Folder;
    s_Folder = WorkFolder() + "/leaves";
    mkdir(s_Folder.c_str(), 0700);
    // Every leaf has the same content, so the items differ only in their names.
    std::string const text = "CTestLeaf\r\n{\r\n\tLeaf Name=x\r\n\tWeight=1\r\n}\r\n";
    for (unsigned folder = 0; folder < 50; ++folder)
    {
        std::string const dir = s_Folder + "/Folder" + std::to_string(folder);
        mkdir(dir.c_str(), 0700);
        for (unsigned i = 0; i < 100; ++i)
        {
            // Numbers run on across the folders: folder 3, file 7 is "Folder3/Leaf307.leaf". Bare
            // names are thus unique over the whole tree, which the bare name lookup needs.
            FILE* file = fopen((dir + "/Leaf" + std::to_string(folder * 100 + i) + ".leaf").c_str(), "wb");
            fwrite(text.data(), 1, text.size(), file);
            fclose(file);
        }
    }
    return s_Folder;
}
} // namespace

static void BM_BuildList5000FromDisk(benchmark::State& state)
{
    // Fetched before the loop, so writing the 5,000 files is not part of the time.
    std::string const& folder = LeafFolder();
    for (auto _ : state)
    {
        // A new list each time, so every iteration reads the folders again; destroying it is timed
        // as well.
        CBenchLeafList list;
        list.BuildObjectList(nullptr, folder.c_str(), 0);
        benchmark::DoNotOptimize(list.GetNumItems());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 5000));
}
BENCHMARK(BM_BuildList5000FromDisk)->Unit(benchmark::kMillisecond);

// The same 5,000 leaves as members of a stored archive written with the
// engine's writer, mounted in front of the disk. The folder name does not
// exist on disk, so the enumeration and the loads read the archive.
static void BM_BuildList5000FromArchive(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static path lets later calls reuse the archive.
    static std::string s_Archive;
    if (s_Archive.empty())
    {
        // The archive lies next to the leaves folder inside the work folder, so RemoveWorkFolder
        // takes it away too.
        s_Archive = LeafFolder() + ".zip";
        std::string const text = "CTestLeaf\r\n{\r\n\tLeaf Name=x\r\n\tWeight=1\r\n}\r\n";
        CZipWriter writer;
        bool ok = writer.Begin(s_Archive.c_str(), FILEMODE_NAME_UNCHANGED);
        for (unsigned i = 0; i < 5000 && ok; ++i)
        {
            // The same layout as on disk, with 100 leaves to a folder: member 1234 is
            // "Folder12/Leaf1234.leaf" below the root.
            std::string const name =
                "NimbrelBenchLeaves/Folder" + std::to_string(i / 100) + "/Leaf" + std::to_string(i) + ".leaf";
            ok = writer.AddMember(name.c_str(), text.data(), static_cast<uint32_t>(text.size()));
        }
        // The first member that fails ends the loop above, and Finish is then not called at all.
        if (!ok || !writer.Finish())
        {
            state.SkipWithError("the archive could not be written");
            return;
        }
    }
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    // Mounted anew on every call of this function, since the Reset at the end takes the archive
    // out again.
    if (!tree->AddArchiveToTree(s_Archive.c_str(), 1, 0, "", false, FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
    {
        state.SkipWithError("the archive could not be mounted");
        return;
    }
    // UsingZipFile is a global that other benchmarks in this process share, so its value is saved
    // here and put back after the loop.
    bool const wasUsingZipFile = UsingZipFile;
    UsingZipFile = true;
    unsigned items = 0;
    for (auto _ : state)
    {
        CBenchLeafList list;
        list.BuildObjectList(nullptr, "NimbrelBenchLeaves", 0);
        items = list.GetNumItems();
        // Asks for the middle object on top of building the list. The disk benchmark only reads
        // the count, so the two times differ by this step as well.
        benchmark::DoNotOptimize(list.GetObject(items / 2));
    }
    UsingZipFile = wasUsingZipFile;
    tree->Reset();
    // A wrong count marks the run as failed, so a list that found too little cannot pass for a
    // fast one.
    if (items != 5000)
        state.SkipWithError("the list did not find the 5,000 members");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 5000));
}
BENCHMARK(BM_BuildList5000FromArchive)->Unit(benchmark::kMillisecond);

static void BM_ListFindFullAndBareName(benchmark::State& state)
{
    CBenchLeafList list;
    list.BuildObjectList(nullptr, LeafFolder().c_str(), 0);
    // The two registered arguments choose the lookup: 0 searches by full name, 1 by the part
    // behind the slash.
    bool const bare = state.range(0) != 0;
    std::vector<std::string> names;
    // The search names are copied out before the loop, so cutting them is not timed.
    for (unsigned i = 0; i < list.GetNumItems(); ++i)
    {
        std::string const full = list.GetString(i);
        // A name without a slash is kept whole, because npos + 1 wraps to 0.
        names.push_back(bare ? full.substr(full.find('/') + 1) : full);
    }
    size_t i = 0;
    for (auto _ : state)
    {
        // The modulo needs at least one name, so the list must not come out empty.
        benchmark::DoNotOptimize(list.Find(names[i % names.size()].c_str()));
        i += 7;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ListFindFullAndBareName)->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 5);
    // Nothing is left on disk here, as the work folder is only made once a benchmark asks for it.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_Objects", "_FreadSplit", "objects", "fread+split");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("text parse against reading and splitting the same bytes:");

    // The goal: text parsing within 3x of reading and splitting the same
    // bytes, in rounds that alternate the two.
    Corpus const& corpus = GetCorpus();
    // Returns the seconds taken by one call of work. The steady clock is not moved by changes to
    // the system time.
    auto time = [](auto&& work)
    {
        auto const start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> parses, floors, ratios;
    // An odd number of rounds has a single middle value for the median.
    for (int round = 0; round < 31; ++round)
    {
        // Parse and floor run back to back in each round, so a slow spell of the machine tends to
        // hit both and largely cancels out in their ratio.
        double const parse = time([&] { ParseAllTexts(corpus); });
        double const floor = time([&] { benchmark::DoNotOptimize(FreadAndSplit(corpus)); });
        parses.push_back(parse);
        floors.push_back(floor);
        // The ratio is taken per round: a parse of 30 ms against a floor of 10 ms gives 3.0. The
        // median of these need not equal the ratio of the two median times.
        ratios.push_back(parse / floor);
    }
    bench::CSpread const parse = bench::SpreadOf(parses), floor = bench::SpreadOf(floors),
                         ratio = bench::SpreadOf(ratios);
    // Rates turn the order round: the longest time gives the lowest MB/s, so m_Max is printed
    // before m_Min, while the ratio keeps min before max. At 2,000,000 bytes, 0.02 s prints as 100
    // MB/s. The goal is only printed and does not affect the exit code.
    printf("\ntext parse: %.1f MB/s (%.1f-%.1f), %.0f objects/s; fread + line split: %.1f MB/s (%.1f-%.1f); "
           "ratio %.2fx (%.2f-%.2f) over %zu rounds (goal: within 3x)\n",
           corpus.textBytes / parse.m_Median / 1e6, corpus.textBytes / parse.m_Max / 1e6,
           corpus.textBytes / parse.m_Min / 1e6, kFiles / parse.m_Median,
           corpus.textBytes / floor.m_Median / 1e6, corpus.textBytes / floor.m_Max / 1e6,
           corpus.textBytes / floor.m_Min / 1e6, ratio.m_Median, ratio.m_Min, ratio.m_Max, ratios.size());
    // Must come after the last FreadAndSplit, which opens the corpus file in this folder. The
    // stored path stays set, so nothing may write to the folder from here on.
    RemoveWorkFolder();
    benchmark::Shutdown();
    return 0;
}
