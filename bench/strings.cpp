// Speed of the engine string against std::string doing the same work.
//
// Copies of a CJString share one block (O(1) whatever the length); std::string
// copies the characters. Growth of a CJString is exact, so appending one
// character at a time reallocates every time (quadratic in the length). The
// "reserved" variant reserves with Expand first: no more reallocation, but the
// length is not stored and each append still scans the text, so it stays
// quadratic. The "buffer" variant is what the engine's hot paths do: write
// through GetBuffer and end the text once with ReleaseBuffer (linear).
//
// Each case compares like with like. Copy makes a copy of the characters
// on both sides (a CJString made from the text and its length, a std::string
// copy). SharedCopy copies a reference to one shared block on both sides: a
// CJString copy, and a copy of a std::shared_ptr to a std::string (whose
// count changes atomically, where the CJString's does not). CopyChange
// copies and then changes one character, which is where a shared block pays
// for its copy.
//
// Both sides of every case run the same loop. Every case runs in several
// rounds with the cases shuffled; after the runs a table prints, per case,
// the median of the per-round ratios CJString time / std::string time with
// their range.
#include "bench/RatioTable.h"
#include "core/text/CJString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <strings.h>

namespace
{
std::string MakeText(int64_t length, char last)
{
    std::string text(static_cast<size_t>(length), 'a');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    if (!text.empty())
        text.back() = last;
    return text;
}

// ---- Copy ------------------------------------------------------------------

void BM_Copy_CJString(benchmark::State& state)
{
    CJString source(MakeText(state.range(0), 'x').c_str());
    char const* text = source.GetCharPtr();
    uint32_t const length = source.GetLengthInBytes();
    for (auto _ : state)
    {
        CJString copy(text, length);
        benchmark::DoNotOptimize(copy.GetBlock());
    }
}
void BM_Copy_StdString(benchmark::State& state)
{
    std::string source = MakeText(state.range(0), 'x');
    for (auto _ : state)
    {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

// ---- Shared copy -------------------------------------------------------------

void BM_SharedCopy_CJString(benchmark::State& state)
{
    CJString source(MakeText(state.range(0), 'x').c_str());
    for (auto _ : state)
    {
        CJString copy(source);
        benchmark::DoNotOptimize(copy.GetBlock());
    }
}
void BM_SharedCopy_StdString(benchmark::State& state)
{
    auto source = std::make_shared<std::string const>(MakeText(state.range(0), 'x'));
    for (auto _ : state)
    {
        std::shared_ptr<std::string const> copy(source);
        benchmark::DoNotOptimize(copy.get());
    }
}

// ---- Copy, then change one character ----------------------------------------

void BM_CopyChange_CJString(benchmark::State& state)
{
    CJString source(MakeText(state.range(0), 'x').c_str());
    for (auto _ : state)
    {
        CJString copy(source);
        copy.SetCharacter(0, 'y');
        benchmark::DoNotOptimize(copy.GetBlock());
    }
}
void BM_CopyChange_StdString(benchmark::State& state)
{
    std::string source = MakeText(state.range(0), 'x');
    for (auto _ : state)
    {
        std::string copy(source);
        copy[0] = 'y';
        benchmark::DoNotOptimize(copy.data());
    }
}

// ---- Compare (equal up to the last character) -------------------------------

void BM_Compare_CJString(benchmark::State& state)
{
    CJString a(MakeText(state.range(0), 'x').c_str()), b(MakeText(state.range(0), 'y').c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(a.Compare(b));
}
void BM_Compare_StdString(benchmark::State& state)
{
    std::string a = MakeText(state.range(0), 'x'), b = MakeText(state.range(0), 'y');
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b));
}

// ---- Case-insensitive compare ------------------------------------------------

void BM_CompareNoCase_CJString(benchmark::State& state)
{
    std::string upper = MakeText(state.range(0), 'x');
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    CJString a(MakeText(state.range(0), 'x').c_str()), b(upper.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(a.CompareNoCase(b));
}
void BM_CompareNoCase_StdString(benchmark::State& state)
{
    std::string a = MakeText(state.range(0), 'x');
    std::string b = a;
    std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::toupper(c); });
    for (auto _ : state)
        benchmark::DoNotOptimize(strcasecmp(a.c_str(), b.c_str()));
}

// ---- Format ----------------------------------------------------------------

void BM_Format_CJString(benchmark::State& state)
{
    CJString name(MakeText(state.range(0), 'x').c_str());
    CJString out;
    for (auto _ : state)
    {
        out.Format("%s=%d (%.2f)", name.GetCharPtr(), 12345, 3.14159);
        benchmark::DoNotOptimize(out.GetCharPtr());
    }
}
void BM_Format_StdString(benchmark::State& state)
{
    std::string name = MakeText(state.range(0), 'x');
    std::string out;
    for (auto _ : state)
    {
        int n = std::snprintf(nullptr, 0, "%s=%d (%.2f)", name.c_str(), 12345, 3.14159);
        out.resize(static_cast<size_t>(n));
        std::snprintf(&out[0], out.size() + 1, "%s=%d (%.2f)", name.c_str(), 12345, 3.14159);
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- Repeated append -------------------------------------------------------

void BM_Append_CJString(benchmark::State& state)
{
    for (auto _ : state)
    {
        CJString s;
        for (int64_t i = 0; i < state.range(0); ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.GetCharPtr());
    }
    state.SetComplexityN(state.range(0));
}
void BM_Append_StdString(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string s;
        for (int64_t i = 0; i < state.range(0); ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.data());
    }
    state.SetComplexityN(state.range(0));
}
void BM_AppendReserved_CJString(benchmark::State& state)
{
    for (auto _ : state)
    {
        CJString s;
        s.Expand(static_cast<uint32_t>(state.range(0)));
        for (int64_t i = 0; i < state.range(0); ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.GetCharPtr());
    }
    state.SetComplexityN(state.range(0));
}
void BM_AppendReserved_StdString(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string s;
        s.reserve(static_cast<size_t>(state.range(0)));
        for (int64_t i = 0; i < state.range(0); ++i)
            s += 'x';
        benchmark::DoNotOptimize(s.data());
    }
    state.SetComplexityN(state.range(0));
}
void BM_AppendBuffer_CJString(benchmark::State& state)
{
    uint32_t const n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
    {
        CJString s;
        char* p = s.GetBuffer(n);
        for (uint32_t i = 0; i < n; ++i)
            p[i] = 'x';
        p[n] = 0;
        s.ReleaseBuffer(n);
        benchmark::DoNotOptimize(s.GetCharPtr());
    }
    state.SetComplexityN(state.range(0));
}
void BM_AppendBuffer_StdString(benchmark::State& state)
{
    size_t const n = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        std::string s;
        s.resize(n);
        char* p = s.data();
        for (size_t i = 0; i < n; ++i)
            p[i] = 'x';
        benchmark::DoNotOptimize(s.data());
    }
    state.SetComplexityN(state.range(0));
}
} // namespace

BENCHMARK(BM_Copy_CJString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Copy_StdString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SharedCopy_CJString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SharedCopy_StdString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_CopyChange_CJString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_CopyChange_StdString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Compare_CJString)->Arg(16)->Arg(1024);
BENCHMARK(BM_Compare_StdString)->Arg(16)->Arg(1024);
BENCHMARK(BM_CompareNoCase_CJString)->Arg(16)->Arg(1024);
BENCHMARK(BM_CompareNoCase_StdString)->Arg(16)->Arg(1024);
BENCHMARK(BM_Format_CJString)->Arg(8)->Arg(1024);
BENCHMARK(BM_Format_StdString)->Arg(8)->Arg(1024);
BENCHMARK(BM_Append_CJString)->Arg(256)->Arg(2048)->Arg(16384)->Complexity();
BENCHMARK(BM_Append_StdString)->Arg(256)->Arg(2048)->Arg(16384)->Complexity();
BENCHMARK(BM_AppendReserved_CJString)->Arg(256)->Arg(2048)->Arg(16384)->Complexity();
BENCHMARK(BM_AppendReserved_StdString)->Arg(256)->Arg(2048)->Arg(16384)->Complexity();
BENCHMARK(BM_AppendBuffer_CJString)->Arg(256)->Arg(2048)->Arg(16384)->Complexity();
BENCHMARK(BM_AppendBuffer_StdString)->Arg(256)->Arg(2048)->Arg(16384)->Complexity();

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CRatioReporter reporter("_CJString", "_StdString", "CJString", "std::string");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("CJString against std::string:");
    benchmark::Shutdown();
    return 0;
}
