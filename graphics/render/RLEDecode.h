#pragma once
// Drawing run-length encoded frames (the streams of RLEStream.h) into plain
// frames: the stream decoders with and without left clipping, the row
// drivers for 8-bit-alpha frames and for five-level frames, and the blit
// functions the "Normal" and "Transparent Mask" blit types register.
//
// Every run of a row is handed to one kernel out of a strip function table,
// indexed by the run's drawn length. The decoders trust their streams: rows
// cover exactly the frame's width and stay inside their buffers, which the
// encoder guarantees and CFrame::Load checks for streams from outside.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/frames/CFrameInterface.h"
#include "graphics/frames/RLEStream.h"
#include "graphics/render/Pixels565.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/StripFunctionTables.h"
#include "graphics/render/StripKernels.h"

namespace RLEDecodeDetail
{
// A stored pixel read with exactly its size, little-endian.
template <unsigned Size> inline unsigned ReadPixel(uint8_t const* p)
{
    if (Size == 1)
        return p[0];
    if (Size == 2)
        return unsigned(p[0]) | unsigned(p[1]) << 8;
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16;
}

// How one decoded run reaches the destination. Opaque runs call copy and
// fill tables, alpha runs the alpha tables. PerPixel: each source pixel lands
// in its own wider destination pixel through the kernel for one pixel (24-bit
// sources into 32-bit destinations keep the destination's fourth byte).
template <unsigned DstSize, unsigned SrcSize, bool PerPixel> struct OpaqueRun
{
    CopyStripFunction const* copy;
    FillStripFunction const* fill;
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const*, unsigned n) const
    {
        if (!PerPixel)
            copy[n](d, s, n);
        else
            for (unsigned i = 0; i < n; ++i)
                copy[1](d + i * DstSize, s + i * SrcSize, 1);
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t, unsigned n) const
    {
        if (!PerPixel)
            fill[n](d, colour, n);
        else
            for (unsigned i = 0; i < n; ++i)
                fill[1](d + i * DstSize, colour, 1);
    }
};

template <unsigned DstSize, unsigned SrcSize, bool PerPixel> struct AlphaRun
{
    CopyAlphaStripFunction const* copy;
    FillAlphaStripFunction const* fill;
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const* a, unsigned n) const
    {
        if (!PerPixel)
            copy[n](d, s, a, n);
        else
            for (unsigned i = 0; i < n; ++i)
                copy[1](d + i * DstSize, s + i * SrcSize, a + i, 1);
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t a, unsigned n) const
    {
        if (!PerPixel)
            fill[n](d, colour, a, n);
        else
            for (unsigned i = 0; i < n; ++i)
                fill[1](d + i * DstSize, colour, a, 1);
    }
};
} // namespace RLEDecodeDetail

// Decodes one row into a destination row. x starts at the destination column
// of source column 0 (destination left - source left) and the row ends at the
// destination rectangle's right edge. Clip false: the source rectangle spans
// the whole width, so no run needs cutting. Clip true: runs left of the
// destination rectangle are passed over or cut, and a run reaching past its
// right edge is cut there and ends the row. HasAlpha: alpha bytes are read in
// step (one per literal pixel, one per fill record).
template <bool Clip, bool HasAlpha, unsigned DstSize, unsigned SrcSize, class Run>
inline void ParseAndDrawRLERow(uint8_t const* s, uint8_t const* a, int32_t x, int32_t left, int32_t right,
                               uint8_t* dstRow, Run const& run)
{
    while (x < right)
    {
        unsigned const c = *s++;
        if (c & RLE_SKIP)
        {
            x += int32_t(c & RLE_SKIP_MASK);
            continue;
        }
        unsigned n = c & RLE_COUNT_MASK;
        if (c & RLE_LITERAL)
        {
            uint8_t const* px = s;
            uint8_t const* pa = a;
            s += n * SrcSize;
            if (HasAlpha)
                a += n;
            if (Clip)
            {
                if (x < left)
                {
                    unsigned const cut = unsigned(left - x) < n ? unsigned(left - x) : n;
                    px += cut * SrcSize;
                    if (HasAlpha)
                        pa += cut;
                    n -= cut;
                    x += int32_t(cut);
                }
                if (n == 0)
                    continue;
                int32_t const stop = x + int32_t(n) < right ? x + int32_t(n) : right;
                run.Copy(dstRow + size_t(x) * DstSize, px, pa, unsigned(stop - x));
                x = stop;
            }
            else
            {
                run.Copy(dstRow + size_t(x) * DstSize, px, pa, n);
                x += int32_t(n);
            }
        }
        else
        {
            unsigned const colour = RLEDecodeDetail::ReadPixel<SrcSize>(s);
            s += SrcSize;
            uint8_t const alpha = HasAlpha ? *a++ : 255;
            if (Clip)
            {
                if (x < left)
                {
                    unsigned const cut = unsigned(left - x) < n ? unsigned(left - x) : n;
                    n -= cut;
                    x += int32_t(cut);
                }
                if (n == 0)
                    continue;
                int32_t const stop = x + int32_t(n) < right ? x + int32_t(n) : right;
                run.Fill(dstRow + size_t(x) * DstSize, colour, alpha, unsigned(stop - x));
                x = stop;
            }
            else
            {
                run.Fill(dstRow + size_t(x) * DstSize, colour, alpha, n);
                x += int32_t(n);
            }
        }
    }
}

// The tables one 8-bit-alpha pair draws with.
struct RLEAlphaTables
{
    CopyStripFunction const* opaqueCopy;
    FillStripFunction const* opaqueFill;
    CopyAlphaStripFunction const* alphaCopy;
    FillAlphaStripFunction const* alphaFill;
    CopyStripFunction const* translucentOpaqueCopy;
    FillStripFunction const* translucentOpaqueFill;
    CopyAlphaStripFunction const* translucentAlphaCopy;
    FillAlphaStripFunction const* translucentAlphaFill;
};

// The copy and fill tables of the five slots of a five-level pair.
struct RLE5LevelTables
{
    CopyStripFunction const* copy[5];
    FillStripFunction const* fill[5];
};

// Row driver of 8-bit-alpha frames: the opaque stream's row, then the
// translucent stream's row with its alpha bytes, row by row; a frame with
// only one of the streams has a pass of its own for it.
template <unsigned DstSize, unsigned SrcSize, bool PerPixel> struct CRLEToUncompressedInternal
{
    // The byte that skips a whole row of the width in one record (the row
    // draws nothing), or a value no byte has when one skip cannot span it.
    static unsigned EmptyRowByte(unsigned width) { return width <= RLE_MAX_SKIP ? (RLE_SKIP | width) : 0x100; }

    template <bool Clip, bool HasAlpha, class Run>
    __attribute__((noinline)) static void
    Pass(uint8_t const* bytes, uint32_t const* rows, uint8_t const* alphas, uint32_t const* alphaRows,
         unsigned emptyRow, CRect const* sourceRect, uint8_t* d, size_t step, CRect const* destRect, Run const& run)
    {
        int32_t const x0 = destRect->left - sourceRect->left;
        int32_t const left = destRect->left, right = destRect->right;
        for (int32_t y = sourceRect->top, bottom = sourceRect->bottom; y < bottom; ++y, d += step)
        {
            uint8_t const* row = bytes + rows[y];
            if (*row != emptyRow)
                ParseAndDrawRLERow<Clip, HasAlpha, DstSize, SrcSize>(
                    row, HasAlpha ? alphas + alphaRows[y] : nullptr, x0, left, right, d, run);
        }
    }

    // Both streams row by row: a glyph's opaque and translucent pixels share
    // its rows, so one pass over them halves the row loop. The streams hold
    // disjoint pixels, so their order within a row changes nothing. A row
    // whose first record skips the whole width (the stream's empty-row byte)
    // draws nothing and is passed over without entering the decoder: a
    // glyph's frame is as tall as the font's line. Flattened: the run
    // kernels of both streams would otherwise be left out of line, a call
    // per run.
    template <bool Clip, class OpaqueRunT, class AlphaRunT>
    __attribute__((noinline, flatten)) static void
    BothPasses(uint8_t const* main, uint32_t const* mainRows, uint8_t const* colours, uint32_t const* colourRows,
               uint8_t const* alphas, uint32_t const* alphaRows, unsigned emptyRow, CRect const* sourceRect,
               uint8_t* d, size_t step, CRect const* destRect, OpaqueRunT const& opaque, AlphaRunT const& alpha)
    {
        int32_t const x0 = destRect->left - sourceRect->left;
        int32_t const left = destRect->left, right = destRect->right;
        for (int32_t y = sourceRect->top, bottom = sourceRect->bottom; y < bottom; ++y, d += step)
        {
            uint8_t const* m = main + mainRows[y];
            if (*m != emptyRow)
                ParseAndDrawRLERow<Clip, false, DstSize, SrcSize>(m, nullptr, x0, left, right, d, opaque);
            uint8_t const* c = colours + colourRows[y];
            if (*c != emptyRow)
                ParseAndDrawRLERow<Clip, true, DstSize, SrcSize>(c, alphas + alphaRows[y], x0, left, right, d,
                                                                 alpha);
        }
    }

    template <bool Clip, class OpaqueRunT, class AlphaRunT>
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, OpaqueRunT const& opaque, AlphaRunT const& alpha)
    {
        uint8_t* const firstRow =
            destination->GetBuffer() + size_t(destination->GetYTable()[destRect->top]) * DstSize;
        size_t const step = size_t(destination->GetScanWidth()) * DstSize;
        uint8_t const* main = source->GetBuffer();
        uint8_t const* colours = source->GetBuffer80();
        uint8_t const* alphas = source->GetBuffer60();
        unsigned const emptyRow = EmptyRowByte(source->GetWidth());
        if (main && colours && alphas)
        {
            BothPasses<Clip>(main, source->GetYTable(), colours, source->GetYTable80(), alphas,
                             source->GetYTable60(), emptyRow, sourceRect, firstRow, step, destRect, opaque, alpha);
            return;
        }
        if (main)
            Pass<Clip, false>(main, source->GetYTable(), nullptr, nullptr, emptyRow, sourceRect, firstRow, step,
                              destRect, opaque);
        if (colours && alphas)
            Pass<Clip, true>(colours, source->GetYTable80(), alphas, source->GetYTable60(), emptyRow, sourceRect,
                             firstRow, step, destRect, alpha);
    }
};

namespace RLEDecodeDetail
{
using Pixels565::Blend565;
using StripDetail::Load16;
using StripDetail::Store16;
#if defined(__SSE2__)
using Pixels565::Blend565x8;
using Pixels565::Load8x16;
using Pixels565::Store8x16;
#endif

// Opaque runs are at most 127 pixels: 16-byte moves with an overlapping
// last one beat both a general memcpy's size dispatch and the string move a
// compiler makes of a short memcpy. Source and destination never overlap.
inline void CopyPixels16(uint8_t* d, uint8_t const* s, unsigned n)
{
#if defined(__SSE2__)
    if (n >= 8)
    {
        size_t const bytes = size_t(n) * 2;
        for (size_t i = 0; i + 16 < bytes; i += 16)
            Store8x16(d + i, Load8x16(s + i));
        Store8x16(d + bytes - 16, Load8x16(s + bytes - 16));
        return;
    }
#endif
    if (n >= 4)
    {
        uint64_t first, last;
        std::memcpy(&first, s, 8);
        std::memcpy(&last, s + 2 * n - 8, 8);
        std::memcpy(d, &first, 8);
        std::memcpy(d + 2 * n - 8, &last, 8);
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        Store16(d + 2 * i, Load16(s + 2 * i));
}

#if defined(__SSE2__)
// The whole groups of eight pixels of a run blended, out of line: glyph
// edges are runs of one to three pixels, and the code for eight would hold
// registers that the decoding loop around it needs. Returns the pixels done.
__attribute__((noinline)) inline unsigned BlendFillEights565(uint8_t* d, uint16_t c, unsigned a, unsigned n)
{
    __m128i const cv = _mm_set1_epi16(int16_t(c));
    __m128i const av = _mm_set1_epi16(int16_t(a));
    unsigned i = 0;
    for (; i + 8 <= n; i += 8)
        Store8x16(d + 2 * i, Blend565x8(Load8x16(d + 2 * i), cv, av));
    return i;
}
__attribute__((noinline)) inline unsigned BlendCopyEights565(uint8_t* d, uint8_t const* s, unsigned a,
                                                             unsigned n)
{
    __m128i const av = _mm_set1_epi16(int16_t(a));
    unsigned i = 0;
    for (; i + 8 <= n; i += 8)
        Store8x16(d + 2 * i, Blend565x8(Load8x16(d + 2 * i), Load8x16(s + 2 * i), av));
    return i;
}
#endif

// The last n mod 8 pixels of a run, step(i) for each: one jump into a
// chain of steps. Glyph edges are runs of one to three pixels, whose length
// a loop (or a test per bit of n) mispredicts at nearly every run; every
// step touches its own pixel, so their order changes nothing.
template <class Step> inline void ForTail8(unsigned n, Step const& step)
{
    switch (n & 7)
    {
    case 7:
        step(6);
        [[fallthrough]];
    case 6:
        step(5);
        [[fallthrough]];
    case 5:
        step(4);
        [[fallthrough]];
    case 4:
        step(3);
        [[fallthrough]];
    case 3:
        step(2);
        [[fallthrough]];
    case 2:
        step(1);
        [[fallthrough]];
    case 1:
        step(0);
        break;
    default:
        break;
    }
}

// n pixels blended with one colour at one alpha: eight at a time, the rest
// one by one (an eight-wide store over a short run would also stall the
// next run's load of the same bytes).
inline void BlendFill565(uint8_t* d, uint16_t c, unsigned a, unsigned n)
{
    if (a < 4)
        return;
#if defined(__SSE2__)
    if (n >= 8)
        d += 2 * BlendFillEights565(d, c, a, n);
#else
    for (; n >= 8; n -= 8, d += 16)
        for (unsigned i = 0; i < 8; ++i)
            Store16(d + 2 * i, Blend565(Load16(d + 2 * i), c, a));
#endif
    ForTail8(n, [=](unsigned i) { Store16(d + 2 * i, Blend565(Load16(d + 2 * i), c, a)); });
}

// n source pixels blended at one alpha.
inline void BlendCopy565(uint8_t* d, uint8_t const* s, unsigned a, unsigned n)
{
    if (a < 4)
        return;
#if defined(__SSE2__)
    if (n >= 8)
    {
        unsigned const done = BlendCopyEights565(d, s, a, n);
        d += 2 * done;
        s += 2 * done;
    }
#else
    for (; n >= 8; n -= 8, d += 16, s += 16)
        for (unsigned i = 0; i < 8; ++i)
            Store16(d + 2 * i, Blend565(Load16(d + 2 * i), Load16(s + 2 * i), a));
#endif
    ForTail8(n, [=](unsigned i) { Store16(d + 2 * i, Blend565(Load16(d + 2 * i), Load16(s + 2 * i), a)); });
}

// 16 to 16 runs drawn in line: the same pixels as the strip kernels of the
// 16-bit tables, without a call per run (short runs dominate glyphs).
// Translucent: every alpha is first scaled by the blit's opacity row.
template <bool Translucent> struct Inline16OpaqueRun
{
    uint32_t const* opacityRow; // pCurAlphaMullTable when translucent
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const*, unsigned n) const
    {
        if (Translucent)
            BlendCopy565(d, s, opacityRow[255], n);
        else
            CopyPixels16(d, s, n);
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t, unsigned n) const
    {
        if (Translucent)
            BlendFill565(d, uint16_t(colour), opacityRow[255], n);
        else
            FillWords16(d, uint16_t(colour), n);
    }
};

template <bool Translucent> struct Inline16AlphaRun
{
    uint32_t const* opacityRow; // pCurAlphaMullTable when translucent
    unsigned Alpha(uint8_t a) const { return Translucent ? opacityRow[a] : a; }
#if defined(__SSE2__)
    // Eight alphas (scaled by the opacity when translucent) in 16-bit lanes.
    __m128i Alphas8(uint8_t const* a) const
    {
        if (Translucent)
            return _mm_setr_epi16(int16_t(opacityRow[a[0]]), int16_t(opacityRow[a[1]]), int16_t(opacityRow[a[2]]),
                                  int16_t(opacityRow[a[3]]), int16_t(opacityRow[a[4]]), int16_t(opacityRow[a[5]]),
                                  int16_t(opacityRow[a[6]]), int16_t(opacityRow[a[7]]));
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(a)), _mm_setzero_si128());
    }
#endif
#if defined(__SSE2__)
    __attribute__((noinline)) unsigned CopyEights(uint8_t* d, uint8_t const* s, uint8_t const* a,
                                                  unsigned n) const
    {
        unsigned i = 0;
        for (; i + 8 <= n; i += 8)
            Store8x16(d + 2 * i, Blend565x8(Load8x16(d + 2 * i), Load8x16(s + 2 * i), Alphas8(a + i)));
        return i;
    }
#endif
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const* a, unsigned n) const
    {
#if defined(__SSE2__)
        if (n >= 8)
        {
            unsigned const done = CopyEights(d, s, a, n);
            d += 2 * done;
            s += 2 * done;
            a += done;
        }
#else
        for (; n >= 8; n -= 8, d += 16, s += 16, a += 8)
            for (unsigned i = 0; i < 8; ++i)
                Store16(d + 2 * i, Blend565(Load16(d + 2 * i), Load16(s + 2 * i), Alpha(a[i])));
#endif
        // Alphas 0 to 3 leave the pixel as it is: storing it back costs
        // less than a branch that edge alphas would mispredict.
        ForTail8(n, [=](unsigned i)
                 { Store16(d + 2 * i, Blend565(Load16(d + 2 * i), Load16(s + 2 * i), Alpha(a[i]))); });
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t a, unsigned n) const
    {
        BlendFill565(d, uint16_t(colour), Alpha(a), n);
    }
};

// Runs drawn in line by the per-pixel steps of the strip kernels: the pixels
// of a pair whose tables hold one general kernel in every entry, without a
// call through the table per run.
template <class CopyStep, class FillStep> struct InlineOpaqueStepRun
{
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const*, unsigned n) const
    {
        for (unsigned i = 0; i < n; ++i)
            CopyStep::Step(d, s, i);
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t, unsigned n) const
    {
        typename FillStep::Prepared const p = FillStep::Prepare(colour);
        for (unsigned i = 0; i < n; ++i)
            FillStep::Step(d, p, i);
    }
};

template <class CopyStep, class FillStep> struct InlineAlphaStepRun
{
    // Literal runs of translucent pixels are a glyph's edges, one to three
    // pixels: one jump instead of a loop whose end would be mispredicted at
    // nearly every run.
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const* a, unsigned n) const
    {
        if (n < 8)
            ForTail8(n, [=](unsigned i) { CopyStep::Step(d, s, a, i); });
        else
            for (unsigned i = 0; i < n; ++i)
                CopyStep::Step(d, s, a, i);
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t a, unsigned n) const
    {
        typename FillStep::Prepared const p = FillStep::Prepare(colour, a);
        for (unsigned i = 0; i < n; ++i)
            FillStep::Step(d, p, i);
    }
};
} // namespace RLEDecodeDetail

// Blit function of an 8-bit-alpha source (flag 0x4). Tables: a struct with a
// static member Get() returning the RLEAlphaTables of the pair.
template <unsigned DstSize, unsigned SrcSize, bool PerPixel, class Tables> struct CRLEAlphaToUncompressed
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType)
    {
        RLEAlphaTables const& t = Tables::Get();
        RLEDecodeDetail::OpaqueRun<DstSize, SrcSize, PerPixel> opaque;
        RLEDecodeDetail::AlphaRun<DstSize, SrcSize, PerPixel> alpha;
        if (blitType->IsOpaque())
        {
            opaque = {t.opaqueCopy, t.opaqueFill};
            alpha = {t.alphaCopy, t.alphaFill};
        }
        else
        {
            blitType->SetCurrentAlphaRow();
            opaque = {t.translucentOpaqueCopy, t.translucentOpaqueFill};
            alpha = {t.translucentAlphaCopy, t.translucentAlphaFill};
        }
        bool const whole = sourceRect->left == 0 && unsigned(sourceRect->right) == source->GetWidth();
        if (whole)
            CRLEToUncompressedInternal<DstSize, SrcSize, PerPixel>::template Blit<false>(
                source, sourceRect, destination, destRect, opaque, alpha);
        else
            CRLEToUncompressedInternal<DstSize, SrcSize, PerPixel>::template Blit<true>(
                source, sourceRect, destination, destRect, opaque, alpha);
    }
};

// Row driver of five-level 8-bit frames at an opacity level 0 (opaque) to 5
// (invisible): the main stream goes to slot `level`, bands 80, 60, 40, 20 to
// the following slots as far as slot 4; each slot draws all its rows before
// the next.
template <unsigned DstSize> struct CRLE5LevelToUncompressedInternal
{
    template <bool Clip>
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, unsigned level, RLE5LevelTables const& tables)
    {
        if (level > 4)
            return;
        struct Slot
        {
            uint8_t const* bytes;
            uint32_t const* rows;
        } slots[5] = {};
        Slot const streams[5] = {{source->GetBuffer(), source->GetYTable()},
                                 {source->GetBuffer80(), source->GetYTable80()},
                                 {source->GetBuffer60(), source->GetYTable60()},
                                 {source->GetBuffer40(), source->GetYTable40()},
                                 {source->GetBuffer20(), source->GetYTable20()}};
        for (unsigned k = level; k < 5; ++k)
            slots[k] = streams[k - level];

        uint8_t* const firstRow =
            destination->GetBuffer() + size_t(destination->GetYTable()[destRect->top]) * DstSize;
        size_t const step = size_t(destination->GetScanWidth()) * DstSize;
        int32_t const x0 = destRect->left - sourceRect->left;
        for (unsigned k = 0; k < 5; ++k)
        {
            if (slots[k].bytes == nullptr)
                continue;
            RLEDecodeDetail::OpaqueRun<DstSize, 1, false> const run{tables.copy[k], tables.fill[k]};
            uint8_t* d = firstRow;
            for (int32_t y = sourceRect->top; y < sourceRect->bottom; ++y, d += step)
                ParseAndDrawRLERow<Clip, false, DstSize, 1>(slots[k].bytes + slots[k].rows[y], nullptr, x0,
                                                            destRect->left, destRect->right, d, run);
        }
    }
};

template <unsigned DstSize, class Tables> struct CRLE5LevelToUncompressed
{
    static void Blit(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                     CRect const* destRect, CBlitType const* blitType)
    {
        CBlitType::EnsureGamePaletteTables();
        bool const whole = sourceRect->left == 0 && unsigned(sourceRect->right) == source->GetWidth();
        if (whole)
            CRLE5LevelToUncompressedInternal<DstSize>::template Blit<false>(
                source, sourceRect, destination, destRect, blitType->GetOpacity6Level(), Tables::Get());
        else
            CRLE5LevelToUncompressedInternal<DstSize>::template Blit<true>(
                source, sourceRect, destination, destRect, blitType->GetOpacity6Level(), Tables::Get());
    }
};

// The run-length blit functions by pair (source depth, destination depth).
void BlitRLE5Level8To8(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                       CBlitType const*);
void BlitRLE5Level8To16(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                        CBlitType const*);
void BlitRLEAlpha16To16(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                        CBlitType const*);
void BlitRLEAlpha16To24(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                        CBlitType const*);
void BlitRLEAlpha16To32(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                        CBlitType const*);
void BlitRLEAlpha24To24(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                        CBlitType const*);
void BlitRLEAlpha24To32(CFrameInterface const*, CRect const*, CFrameInterface*, CRect const*,
                        CBlitType const*);

// The run-length rows of "Normal", in its registration order (after its
// uncompressed rows): 8/0x2 into 8 and 16, 16/0x4 into 16, 24 and 32,
// 24/0x4 into 24.
void RegisterNormalRLEBlits(CBlitType* blitType);
