// Text and the back buffer, per frame.
//
// Text: characters printed per second through the clipped window proxy,
// beside SDL2_ttf drawing the same string from its own cached glyph
// surfaces into the same kind of 16-bit surface; an 8-line paragraph (580
// characters) through the offset-and-clip proxy beside SDL blitting
// SDL2_ttf's pre-rendered glyphs, in DejaVu Sans 12 and 16 points and DejaVu
// Sans Mono 16 points into 565, and DejaVu Sans 16 points into 32 bits (the
// glyphs kept in 16 bits, as the library keeps them); filling the glyph
// cache with printable ASCII at 12, 24 and 48 points beside SDL2_ttf
// rendering the same glyphs; wrapping a 10 KB text into lines (layout cache
// miss, and hit) beside wrapping it with SDL2_ttf's own measuring
// (TTF_MeasureUTF8).
//
// Back buffer (720 x 540, 16 bits, copied into a 32-bit host buffer as the
// launcher's buffer mode asks): one whole frame - marking while drawing, the
// changed-rectangle list, the copy-out and the restore - for pointer-only
// movement, a 30% change and a full redraw, beside memcpy of the bytes the
// copy-out writes (the limit of any copy). The list must not allocate once
// warm: the "allocs" counter is the number of allocations during the list
// calls of the timed frames.

#include "RatioTable.h"

#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// Counts allocations, so that the changed-rectangle list can show it makes none.
// The replacements stay out of line: gcc, once it has inlined one into a
// caller, pairs the free() it sees with the operator new it cannot see into
// and warns of a mismatch that is none.
static std::atomic<unsigned long> s_Allocations{0};
__attribute__((noinline)) void* operator new(size_t size)
{
    ++s_Allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
char const* const kFontFolder = "/usr/share/fonts/truetype/dejavu/";
char const* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
char const* const kLine = "The quick brown fox jumps over the lazy dog 0123456789";

// A data folder holding the font as Resources/!default.ttf, made once.
std::string const& DataFolder()
{
    static std::string folder;
    if (folder.empty())
    {
        char pattern[] = "/tmp/nimbrel-bench-fonts-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        std::string const resources = folder + "/Resources";
        mkdir(resources.c_str(), 0700);
        // The default face, and the faces the paragraph cases name.
        char const* const copies[][2] = {{"DejaVuSansMono.ttf", "!default.ttf"},
                                         {"DejaVuSansMono.ttf", "DejaVuSansMono.ttf"},
                                         {"DejaVuSans.ttf", "DejaVuSans.ttf"}};
        for (auto const& copy : copies)
        {
            std::ifstream in(std::string(kFontFolder) + copy[0], std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            std::ofstream(resources + "/" + copy[1], std::ios::binary) << bytes.str();
        }
        if (chdir(folder.c_str()) != 0)
            std::abort();
        CFrame::SetDefaultGraphicBitDepth(16);
        CFreeTypeFontFace::BuildTrueTypeFontList();
    }
    return folder;
}

std::string TenKilobytesOfText()
{
    std::string text;
    int paragraph = 0;
    while (text.size() < 10 * 1024)
    {
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore ";
        if (++paragraph % 6 == 0)
            text += "\n";
    }
    return text;
}

// ---------------------------------------------------------------------------
// Printing

void BM_Print_Engine(benchmark::State& state)
{
    DataFolder();
    CFont font;
    font.SetPointSize(16.0f);
    CFrame screen;
    screen.Initialize(720, 540, 16);
    COffsetClippedProxyFrame proxy(&screen);
    proxy.SetUpperLeftOffset(20, 30);
    CRect clip = {20, 30, 700, 500};
    proxy.SetClippingRect(&clip);
    font.Print(&proxy, 0, 0, kLine); // the glyphs are cached from here on
    size_t const length = std::strlen(kLine);
    for (auto _ : state)
    {
        font.Print(&proxy, 0, 100, kLine);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(length));
}

struct CSdlGlyph
{
    SDL_Surface* surface = nullptr; // ARGB coverage in the text colour
    int minX = 0, maxY = 0, advance = 0;
};

// SDL2_ttf's white glyphs of printable ASCII, indexed by code.
struct CSdlGlyphs
{
    explicit CSdlGlyphs(TTF_Font* font) : glyphs(128)
    {
        SDL_Color const white = {255, 255, 255, 255};
        for (int c = 32; c < 127; ++c)
        {
            CSdlGlyph& g = glyphs[c];
            int maxX, minY;
            TTF_GlyphMetrics(font, static_cast<Uint16>(c), &g.minX, &maxX, &minY, &g.maxY, &g.advance);
            g.surface = TTF_RenderGlyph_Blended(font, static_cast<Uint16>(c), white);
        }
    }
    ~CSdlGlyphs()
    {
        for (CSdlGlyph& g : glyphs)
            SDL_FreeSurface(g.surface);
    }
    CSdlGlyph const& operator[](char c) const { return glyphs[static_cast<unsigned char>(c) & 127]; }
    std::vector<CSdlGlyph> glyphs;
};

void BM_Print_Peer(benchmark::State& state)
{
    TTF_Font* font = TTF_OpenFont(kFontPath, 16);
    if (!font)
    {
        state.SkipWithError(TTF_GetError());
        return;
    }
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 720, 540, 16, SDL_PIXELFORMAT_RGB565);
    int const ascent = TTF_FontAscent(font);
    CSdlGlyphs const glyphs(font);
    SDL_Rect const clip = {20, 30, 680, 470};
    SDL_SetClipRect(screen, &clip);
    size_t const length = std::strlen(kLine);
    for (auto _ : state)
    {
        int x = 20;
        for (size_t i = 0; i < length; ++i)
        {
            CSdlGlyph const& g = glyphs[kLine[i]];
            if (g.surface)
            {
                SDL_Rect dest = {x, 130, 0, 0};
                SDL_BlitSurface(g.surface, nullptr, screen, &dest);
            }
            x += g.advance;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(length));
    (void)ascent;
    SDL_FreeSurface(screen);
    TTF_CloseFont(font);
}

// ---------------------------------------------------------------------------
// A paragraph

// 8 lines, 580 characters.
std::vector<std::string> const& ParagraphLines()
{
    static std::vector<std::string> lines;
    if (lines.empty())
    {
        std::string const words =
            "Sphinx of black quartz, judge my vow. Pack my box with five dozen liquor jugs! "
            "How vexingly quick daft zebras jump; 42 wizards (at 7:30) box 'fast' & \"dry\". ";
        std::string all;
        while (all.size() < 580)
            all += words;
        for (size_t at = 0, i = 0; i < 8; ++i)
        {
            size_t const length = i < 4 ? 73 : 72;
            lines.push_back(all.substr(at, length));
            at += length;
        }
    }
    return lines;
}

struct CParagraphCase
{
    char const* file; // under kFontFolder, and in the data folder
    int points;
    unsigned depth; // of the surface drawn into
};
CParagraphCase const kParagraphCases[] = {
    {"DejaVuSans.ttf", 12, 16},
    {"DejaVuSans.ttf", 16, 16},
    {"DejaVuSansMono.ttf", 16, 16},
    {"DejaVuSans.ttf", 16, 32},
};
// The proxy's offset (a proxy point p lies at p - offset on the 720 x 540
// surface) and its clip in the proxy's own coordinates: the longer lines at
// 16 points are cut at the right. Lines start at kLeft on the surface.
int const kProxyX = 8, kProxyY = 12, kLeft = 16;
CRect const kProxyClip = {kProxyX + 4, kProxyY + 4, kProxyX + 640, kProxyY + 520};

void BM_Paragraph_Engine(benchmark::State& state)
{
    DataFolder();
    CParagraphCase const& c = kParagraphCases[state.range(0)];
    CFont font;
    font.SetTrueTypeIndex(CFreeTypeFontFace::GetTrueTypeFontList().Find(c.file));
    font.SetPointSize(static_cast<float>(c.points));
    CFrame screen;
    screen.Initialize(720, 540, c.depth);
    COffsetClippedProxyFrame proxy(&screen);
    proxy.SetUpperLeftOffset(kProxyX, kProxyY);
    CRect clip = kProxyClip;
    proxy.SetClippingRect(&clip);
    std::vector<std::string> const& lines = ParagraphLines();
    int const lineHeight = c.points * 5 / 4;
    for (std::string const& line : lines)
        font.Print(&proxy, 0, 0, line.c_str()); // the glyphs are cached from here on
    int64_t characters = 0;
    for (auto _ : state)
    {
        int y = kProxyY + lineHeight;
        for (std::string const& line : lines)
        {
            font.Print(&proxy, kProxyX + kLeft, y, line.c_str());
            y += lineHeight;
            characters += int64_t(line.size());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(characters);
}

void BM_Paragraph_Peer(benchmark::State& state)
{
    CParagraphCase const& c = kParagraphCases[state.range(0)];
    TTF_Font* font = TTF_OpenFont((std::string(kFontFolder) + c.file).c_str(), c.points);
    if (!font)
    {
        state.SkipWithError(TTF_GetError());
        return;
    }
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(
        0, 720, 540, int(c.depth), c.depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888);
    CSdlGlyphs const glyphs(font);
    // The proxy's clip on the surface.
    SDL_Rect const clip = {kProxyClip.left - kProxyX, kProxyClip.top - kProxyY,
                           kProxyClip.right - kProxyClip.left, kProxyClip.bottom - kProxyClip.top};
    SDL_SetClipRect(screen, &clip);
    std::vector<std::string> const& lines = ParagraphLines();
    int const lineHeight = c.points * 5 / 4;
    int64_t characters = 0;
    for (auto _ : state)
    {
        int y = lineHeight;
        for (std::string const& line : lines)
        {
            int x = kLeft;
            for (char ch : line)
            {
                CSdlGlyph const& g = glyphs[ch];
                if (g.surface)
                {
                    SDL_Rect dest = {x, y, 0, 0};
                    SDL_BlitSurface(g.surface, nullptr, screen, &dest);
                }
                x += g.advance;
            }
            y += lineHeight;
            characters += int64_t(line.size());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(characters);
    SDL_FreeSurface(screen);
    TTF_CloseFont(font);
}

// ---------------------------------------------------------------------------
// Filling the glyph cache

void BM_GlyphCache_Engine(benchmark::State& state)
{
    DataFolder();
    CFont font;
    font.SetPointSize(static_cast<float>(state.range(0)));
    for (auto _ : state)
    {
        font.FlushCachedData(); // closes the face too: the fill opens it again
        for (unsigned c = 32; c < 127; ++c)
            benchmark::DoNotOptimize(font.GetFrame(c));
    }
    state.SetItemsProcessed(state.iterations() * 95);
}

void BM_GlyphCache_Peer(benchmark::State& state)
{
    SDL_Color const white = {255, 255, 255, 255};
    for (auto _ : state)
    {
        TTF_Font* font = TTF_OpenFont(kFontPath, static_cast<int>(state.range(0)));
        for (int c = 32; c < 127; ++c)
        {
            SDL_Surface* glyph = TTF_RenderGlyph_Blended(font, static_cast<Uint16>(c), white);
            benchmark::DoNotOptimize(glyph);
            SDL_FreeSurface(glyph);
        }
        TTF_CloseFont(font);
    }
    state.SetItemsProcessed(state.iterations() * 95);
}

// ---------------------------------------------------------------------------
// Wrapping

unsigned const kWrapWidth = 400;

void BM_WrapMiss_Engine(benchmark::State& state)
{
    DataFolder();
    CFont font;
    font.SetPointSize(12.0f);
    std::string const text = TenKilobytesOfText();
    // Two text objects in turn: the layout cache, keyed by the object, never
    // answers.
    CJString const texts[2] = {CJString(text.c_str()), CJString(text.c_str())};
    font.GetHeightMultiLineWrappedWithMargins(texts[1], kWrapWidth, 2, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0);
    unsigned turn = 0;
    for (auto _ : state)
    {
        CJString const& next = texts[turn++ & 1];
        benchmark::DoNotOptimize(
            font.GetHeightMultiLineWrappedWithMargins(next, kWrapWidth, 2, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_WrapMiss_Peer(benchmark::State& state)
{
    TTF_Font* font = TTF_OpenFont(kFontPath, 12);
    std::string const text = TenKilobytesOfText();
    int const lineHeight = TTF_FontLineSkip(font);
    for (auto _ : state)
    {
        // Greedy word wrap by SDL2_ttf's own measuring, paragraph by paragraph.
        std::string const& copy = text;
        int lines = 0;
        size_t start = 0;
        while (start < copy.size())
        {
            size_t end = copy.find('\n', start);
            if (end == std::string::npos)
                end = copy.size();
            std::string paragraph = copy.substr(start, end - start);
            size_t at = 0;
            while (at < paragraph.size())
            {
                int extent = 0, count = 0;
                TTF_MeasureUTF8(font, paragraph.c_str() + at, kWrapWidth, &extent, &count);
                size_t fit = static_cast<size_t>(count);
                if (at + fit < paragraph.size())
                {
                    size_t const blank = paragraph.rfind(' ', at + fit);
                    if (blank != std::string::npos && blank > at)
                        fit = blank + 1 - at;
                }
                if (fit == 0)
                    fit = 1;
                at += fit;
                ++lines;
            }
            start = end + 1;
        }
        benchmark::DoNotOptimize(lines * lineHeight);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    TTF_CloseFont(font);
}

void BM_WrapHit(benchmark::State& state)
{
    DataFolder();
    CFont font;
    font.SetPointSize(12.0f);
    CJString const text(TenKilobytesOfText().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            font.GetHeightMultiLineWrappedWithMargins(text, kWrapWidth, 2, JUSTIFY_LEFT, 0, 0, JUSTIFY_LEFT, 0, 0));
}

// ---------------------------------------------------------------------------
// Back buffer frames

enum CFrameKind
{
    kPointerOnly = 0, // a 32 x 32 pointer moves
    kThirtyPercent,   // a third of the surface in boxes, moving
    kFullRedraw,      // everything
};

struct CSession
{
    CSession()
    {
        background.Initialize(720, 540, 16);
        uint16_t* bits = reinterpret_cast<uint16_t*>(background.GetBuffer());
        for (unsigned i = 0; i < 720u * 540u; ++i)
            bits[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        pointer.Initialize(32, 32, 16);
        pointer.Fill(CColor(255, 255, 0, 255));
        back.SetNumBuffers(1);
        back.Initialize(720, 540, 16);
        back.SetEraseFrame(&background);
        back.Erase();
        host.Initialize(720, 540, 32);
    }
    void Draw(CFrameKind kind, int frame)
    {
        switch (kind)
        {
        case kPointerOnly:
            back.Blit(&pointer, long(100 + frame % 400), long(100 + frame % 300), &BlitNormal);
            break;
        case kThirtyPercent:
            for (int i = 0; i < 9; ++i)
            {
                // Nine 144 x 108 boxes: 30% of 720 x 540.
                int const x = (i % 3) * 240 + (frame % 8) * 8;
                int const y = (i / 3) * 180 + (frame % 5) * 8;
                CRect r = {x, y, x + 144, y + 108};
                back.FillBox(&r, CColor(static_cast<unsigned>(frame * 7) & 255, 80, 200, 255));
            }
            break;
        case kFullRedraw:
            back.SetAllBuffersDirty();
            back.Fill(CColor(static_cast<unsigned>(frame) & 255, 0, 0, 255));
            break;
        }
    }
    CFrame background, pointer, host;
    CDirtyRectFrame back;
};

void BM_Frame_Engine(benchmark::State& state)
{
    CFrameKind const kind = static_cast<CFrameKind>(state.range(0));
    CSession session;
    int frame = 0;
    for (int warm = 0; warm < 4; ++warm)
    {
        session.Draw(kind, frame++);
        session.back.GetDirtyRectsToDrawList(&session.host, 0, 0);
        session.back.DrawDirtyRectsWithOffset(&session.host, 0, 0, &BlitNormal);
        session.back.Erase();
    }
    unsigned long listAllocations = 0;
    uint64_t rects = 0;
    for (auto _ : state)
    {
        session.Draw(kind, frame++);
        unsigned long const before = s_Allocations.load();
        CArrayNonPOD<CRect>* list = session.back.GetDirtyRectsToDrawList(&session.host, 0, 0);
        listAllocations += s_Allocations.load() - before;
        rects += list->GetCount();
        session.back.DrawDirtyRectsWithOffset(&session.host, 0, 0, &BlitNormal);
        session.back.Erase();
    }
    state.counters["allocs"] = double(listAllocations);
    state.counters["rects"] = benchmark::Counter(double(rects), benchmark::Counter::kAvgIterations);
}

// memcpy of the bytes one frame's copy-out writes into the 32-bit host.
void BM_Frame_Peer(benchmark::State& state)
{
    CFrameKind const kind = static_cast<CFrameKind>(state.range(0));
    CSession session;
    int frame = 0;
    std::vector<uint8_t> source(720u * 540u * 4u, 1);
    std::vector<uint8_t> dest(720u * 540u * 4u);
    // The rectangles of a warm frame of this kind.
    std::vector<CRect> rects;
    for (int warm = 0; warm < 4; ++warm)
    {
        session.Draw(kind, frame++);
        CArrayNonPOD<CRect>* list = session.back.GetDirtyRectsToDrawList(&session.host, 0, 0);
        rects.assign(list->begin(), list->end());
        session.back.DrawDirtyRectsWithOffset(&session.host, 0, 0, &BlitNormal);
        session.back.Erase();
    }
    for (auto _ : state)
    {
        for (CRect const& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(&dest[(size_t(y) * 720 + r.left) * 4], &source[(size_t(y) * 720 + r.left) * 4],
                            size_t(r.right - r.left) * 4);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK(BM_Print_Engine);
BENCHMARK(BM_Print_Peer);
BENCHMARK(BM_Paragraph_Engine)->ArgName("case")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paragraph_Peer)->ArgName("case")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphCache_Engine)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphCache_Peer)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapMiss_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapMiss_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapHit);
BENCHMARK(BM_Frame_Engine)->ArgName("kind")->Arg(kPointerOnly)->Arg(kThirtyPercent)->Arg(kFullRedraw)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame_Peer)->ArgName("kind")->Arg(kPointerOnly)->Arg(kThirtyPercent)->Arg(kFullRedraw)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::InitializeInterleaved(&argc, argv, 9);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (TTF_Init() != 0)
    {
        std::fprintf(stderr, "SDL2_ttf: %s\n", TTF_GetError());
        return 1;
    }
    bench::CRatioReporter reporter("_Engine", "_Peer", "engine", "peer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("Text against SDL2_ttf (Print, Paragraph case 0 Sans 12 pt into 565, 1 Sans 16 pt, "
                         "2 Mono 16 pt, 3 Sans 16 pt into 32 bits; GlyphCache, WrapMiss); back-buffer frames "
                         "against memcpy of the copied bytes (Frame, kind 0 pointer only, 1 30% change, 2 full "
                         "redraw):");
    benchmark::Shutdown();
    TTF_Quit();
    std::string const folder = DataFolder();
    for (char const* name : {"!default.ttf", "DejaVuSansMono.ttf", "DejaVuSans.ttf"})
        std::remove((folder + "/Resources/" + name).c_str());
    rmdir((folder + "/Resources").c_str());
    rmdir(folder.c_str());
    return 0;
}
