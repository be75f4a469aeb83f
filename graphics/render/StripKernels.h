/*
 * Draws runs of pixels through static DoStrip functions that keep no state of their own and do no
 * clipping, so the caller must pass pointers and a count that stay inside the row. DoStrip loops
 * over the run and hands each index to a step, which finds the pixel's bytes, converts or blends,
 * and stores the result; fills first turn their colour into a prepared value. Plain 8- and 16-bit
 * copies and fills skip the steps and move blocks of memory. The state shared with the rest of the
 * program is in CBlitType: the 16-bit palette lookup, the mix tables and the current opacity
 * table, which must be set before a kernel that reads them runs.
 */
#pragma once
// Strip kernels: code that draws one horizontal run of pixels of one row
// (copy or fill; opaque, with alpha bytes, translucent; 8-bit mixes), and
// the per-pixel blends every alpha and translucent drawing of 16-, 24- and
// 32-bit pixels uses.
//
// Each kernel family is one per-pixel step (a small policy struct) put into
// two shapes: the general kernel (any count) and the fixed-length member
// template <N> that draws exactly N pixels whatever count says. The named
// classes below are what the strip function tables hold.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/render/CBlitType.h"
#include "graphics/render/PixelFormats.h"

// ---------------------------------------------------------------------------
// Blends

struct CGetPixelWithAlpha16To16
{
    // 565 blend, alpha 0..255: red and blue move in 32 steps (a >> 3), green
    // in 64 (a >> 2), each rounded toward minus infinity; every channel stays
    // between the destination's and the source's.
    static uint16_t GetBlendPixel(uint16_t d, uint16_t s, unsigned a)
    {
        // Alpha 255 gives 31 of 32 steps here, so a rise can stop short while a fall arrives: from
        // 0 towards 31, 961 >> 5 adds 30; from 31 towards 0, -961 >> 5 is -31 and lands on 0.
        // Alpha below 8 leaves red and blue alone.
        int const k5 = static_cast<int>(a >> 3);
        int const k6 = static_cast<int>(a >> 2);
        int const dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
        int const sr = s >> 11, sg = (s >> 5) & 63, sb = s & 31;
        // Arithmetic right shifts of signed products are floor divisions.
        int const r = dr + (((sr - dr) * k5) >> 5);
        // With destination 10, source 50 and alpha 128, k6 is 32 and 40 * 32 >> 6 adds 20, giving
        // 30.
        int const g = dg + (((sg - dg) * k6) >> 6);
        int const b = db + (((sb - db) * k5) >> 5);
        // No masks are needed: each channel lies between two values that already fit its field, so
        // none can spill into its neighbour.
        return static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
};

// One colour blended over a run of 565 pixels at one alpha, the same
// arithmetic as GetBlendPixel written in 16-bit lanes (every product fits)
// so that the compiler blends several pixels per instruction.
inline void BlendRun565(uint16_t* d, unsigned count, uint16_t colour, unsigned alpha)
{
    // Alpha must be 0..255, as in GetBlendPixel. The largest product is then 63 * 63 = 3969, far
    // inside a signed 16-bit lane; a larger alpha would break that bound.
    int16_t const k5 = static_cast<int16_t>(alpha >> 3);
    int16_t const k6 = static_cast<int16_t>(alpha >> 2);
    int16_t const sr = static_cast<int16_t>(colour >> 11);
    int16_t const sg = static_cast<int16_t>((colour >> 5) & 63);
    int16_t const sb = static_cast<int16_t>(colour & 31);
    for (unsigned i = 0; i < count; ++i)
    {
        int16_t const p = static_cast<int16_t>(d[i]);
        // p is signed, so a pixel with its top bit set would drag sign bits into red. Going
        // through uint16_t first gives 31 for 0xF800; green and blue get rid of any sign bits
        // through their masks.
        int16_t const dr = static_cast<int16_t>((static_cast<uint16_t>(p) >> 11) & 31);
        int16_t const dg = static_cast<int16_t>((p >> 5) & 63);
        int16_t const db = static_cast<int16_t>(p & 31);
        // The product is narrowed back to 16 bits before the shift, which keeps the whole sum in
        // one lane. The shift must stay arithmetic, or a source darker than the destination would
        // give a large positive step.
        int16_t const r = static_cast<int16_t>(dr + (static_cast<int16_t>((sr - dr) * k5) >> 5));
        int16_t const g = static_cast<int16_t>(dg + (static_cast<int16_t>((sg - dg) * k6) >> 6));
        int16_t const b = static_cast<int16_t>(db + (static_cast<int16_t>((sb - db) * k5) >> 5));
        d[i] = static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
}

// Blue, green and red of a source pixel over a 24-bit destination, each byte
// d + trunc((s - d) * a / Divisor) (a signed division); a source's alpha
// byte is not read.
template <class Source, int Divisor> struct CGetPixelWithAlphaTo24
{
    // Division truncates toward zero, so rises and falls are symmetrical, unlike the 565 blend.
    // With divisor 256 and alpha 128, 100 towards 103 gives 101 and 103 towards 100 gives 102.
    static uint8_t BlendChannel(unsigned d, unsigned s, unsigned a)
    {
        // Both sides become signed before the subtraction; in unsigned arithmetic a darker source
        // would wrap to a huge difference and the division would give a wrong step.
        int const diff = static_cast<int>(s) - static_cast<int>(d);
        return static_cast<uint8_t>(static_cast<int>(d) + diff * static_cast<int>(a) / Divisor);
    }
    // The braces fill Pixel24 in the order blue, green, red, so this relies on the member order of
    // that struct.
    static Pixel24 GetBlendPixel(Pixel24 d, Source s, unsigned a)
    {
        return Pixel24{BlendChannel(d.b, s.b, a), BlendChannel(d.g, s.g, a), BlendChannel(d.r, s.r, a)};
    }
};
// 24 over 24 divides by 256: alpha 255 stops one step short of the source.
using CGetPixelWithAlpha24To24 = CGetPixelWithAlphaTo24<Pixel24, 256>;
// 32 over 24 divides by 255: alpha 255 gives the source exactly.
using CGetPixelWithAlpha32To24 = CGetPixelWithAlphaTo24<Pixel32, 255>;

// ---------------------------------------------------------------------------
// Pixel access helpers (pixels may sit at any byte address).

namespace StripDetail
{
// memcpy makes the read well defined at odd addresses, where dereferencing a cast uint16_t pointer
// would not be.
inline uint16_t Load16(void const* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(void* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}
inline Pixel24 Load24(void const* p)
{
    // Exactly three bytes are read, so the last pixel of a row never touches the byte after it.
    // Pixel24 must therefore keep its colour in its first three bytes.
    Pixel24 v;
    std::memcpy(&v, p, 3);
    return v;
}
inline void Store24(void* p, Pixel24 v)
{
    std::memcpy(p, &v, 3);
}
// Blue is the lowest byte: 0x112233 gives blue 0x33, green 0x22 and red 0x11. Bits 24 and up are
// dropped.
inline Pixel24 Unpack24(unsigned colour)
{
    return Pixel24{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                   static_cast<uint8_t>(colour >> 16)};
}
// Both the 24- and the 32-bit conversions widen through here, so one 565 value gives the same
// three colour bytes in either format. Callers pass a value already limited to 16 bits.
inline Pixel24 Widen565(unsigned p)
{
    return Pixel24{static_cast<uint8_t>(GetBlue_16_0To255(p)), static_cast<uint8_t>(GetGreen_16_0To255(p)),
                   static_cast<uint8_t>(GetRed_16_0To255(p))};
}
inline uint8_t const* MixTable(CPalette const& palette)
{
    return palette.GetTable();
}
} // namespace StripDetail

// ---------------------------------------------------------------------------
// Per-pixel steps. A copy step: Step(d, s, i). A fill step: Prepared =
// Prepare(colour) once per call, then Step(d, prepared, i). Alpha forms take
// the alpha bytes (copy) or the one alpha byte (fill, folded into Prepare).

namespace StripStep
{
using namespace StripDetail;

// 8 to 8
struct CopyOpaque8To8
{
    static void Step(void* d, void const* s, unsigned i)
    {
        static_cast<uint8_t*>(d)[i] = static_cast<uint8_t const*>(s)[i];
    }
};
struct FillOpaque8To8
{
    typedef uint8_t Prepared;
    static Prepared Prepare(unsigned c) { return static_cast<uint8_t>(c); }
    static void Step(void* d, Prepared c, unsigned i) { static_cast<uint8_t*>(d)[i] = c; }
};
// Mixes: the table of the palette, row = first index, column = second.
template <CPalette* Table, bool DestinationFirst> struct CopyMix8To8
{
    // Reads the destination as well as the source, so the row must already hold valid palette
    // indices.
    static void Step(void* d, void const* s, unsigned i)
    {
        uint8_t* dp = static_cast<uint8_t*>(d);
        uint8_t const sp = static_cast<uint8_t const*>(s)[i];
        uint8_t const* t = Table->GetTable();
        // The table needs 256 * 256 entries. For destination 3 and source 5 the entry is 3 * 256 +
        // 5 = 773 with the destination first, and 5 * 256 + 3 = 1283 otherwise.
        dp[i] = DestinationFirst ? t[dp[i] * 256u + sp] : t[sp * 256u + dp[i]];
    }
};
template <CPalette* Table, bool DestinationFirst> struct FillMix8To8
{
    typedef uint8_t Prepared;
    // Cutting the colour to a byte keeps the table index at or below 65535 whatever the upper bits
    // of the argument hold.
    static Prepared Prepare(unsigned c) { return static_cast<uint8_t>(c); }
    static void Step(void* d, Prepared c, unsigned i)
    {
        uint8_t* dp = static_cast<uint8_t*>(d);
        uint8_t const* t = Table->GetTable();
        dp[i] = DestinationFirst ? t[dp[i] * 256u + c] : t[c * 256u + dp[i]];
    }
};

// 8 to 16
struct CopyOpaque8To16
{
    static void Step(void* d, void const* s, unsigned i)
    {
        // A source byte can only index entries 0..255, so no range check is needed. The lookup
        // pointer is read while drawing and must be set by then.
        static_cast<uint16_t*>(d)[i] =
            static_cast<uint16_t>(CBlitType::p16BitGamePaletteLookup[static_cast<uint8_t const*>(s)[i]]);
    }
};
struct FillOpaque8To16
{
    typedef uint16_t Prepared;
    static Prepared Prepare(unsigned c) { return static_cast<uint16_t>(CBlitType::p16BitGamePaletteLookup[c & 255]); }
    static void Step(void* d, Prepared c, unsigned i) { Store16(static_cast<uint8_t*>(d) + 2 * i, c); }
};

// 16 to 16
struct CopyOpaque16To16
{
    static void Step(void* d, void const* s, unsigned i)
    {
        Store16(static_cast<uint8_t*>(d) + 2 * i, Load16(static_cast<uint8_t const*>(s) + 2 * i));
    }
};
struct FillOpaque16To16
{
    typedef uint16_t Prepared;
    static Prepared Prepare(unsigned c) { return static_cast<uint16_t>(c); }
    static void Step(void* d, Prepared c, unsigned i) { Store16(static_cast<uint8_t*>(d) + 2 * i, c); }
};
struct CopyAlpha16To16
{
    // The destination is read, blended and written back pixel by pixel, so drawing the same run
    // twice blends twice.
    static void Step(void* d, void const* s, uint8_t const* a, unsigned i)
    {
        uint8_t* dp = static_cast<uint8_t*>(d) + 2 * i;
        Store16(dp, CGetPixelWithAlpha16To16::GetBlendPixel(Load16(dp), Load16(static_cast<uint8_t const*>(s) + 2 * i), a[i]));
    }
};
struct FillAlpha16To16
{
    // The translucent fills reuse this struct and the Step below; they differ only in how Prepare
    // works out a.
    struct Prepared
    {
        uint16_t c;
        unsigned a;
    };
    static Prepared Prepare(unsigned c, uint8_t a) { return Prepared{static_cast<uint16_t>(c), a}; }
    static void Step(void* d, Prepared const& p, unsigned i)
    {
        uint8_t* dp = static_cast<uint8_t*>(d) + 2 * i;
        Store16(dp, CGetPixelWithAlpha16To16::GetBlendPixel(Load16(dp), p.c, p.a));
    }
};
struct CopyTranslucentOpaque16To16
{
    // An opaque pixel counts as alpha 255, and the current opacity table turns that into the alpha
    // really used, so entry 255 is the opacity of the whole run.
    static void Step(void* d, void const* s, unsigned i)
    {
        uint8_t* dp = static_cast<uint8_t*>(d) + 2 * i;
        Store16(dp, CGetPixelWithAlpha16To16::GetBlendPixel(Load16(dp), Load16(static_cast<uint8_t const*>(s) + 2 * i),
                                                            CBlitType::pCurAlphaMullTable[255]));
    }
};
struct FillTranslucentOpaque16To16
{
    typedef FillAlpha16To16::Prepared Prepared;
    // The opacity is looked up once here rather than at each pixel, so the whole run is drawn at
    // one alpha.
    static Prepared Prepare(unsigned c) { return Prepared{static_cast<uint16_t>(c), CBlitType::pCurAlphaMullTable[255]}; }
    static void Step(void* d, Prepared const& p, unsigned i) { FillAlpha16To16::Step(d, p, i); }
};
struct CopyTranslucentAlpha16To16
{
    // The pixel's own alpha byte is an index into the opacity table, and the entry found is the
    // blend alpha. An entry of 64 gives 8 of 32 steps for red and blue and 16 of 64 for green: a
    // quarter of the way to the source.
    static void Step(void* d, void const* s, uint8_t const* a, unsigned i)
    {
        uint8_t* dp = static_cast<uint8_t*>(d) + 2 * i;
        Store16(dp, CGetPixelWithAlpha16To16::GetBlendPixel(Load16(dp), Load16(static_cast<uint8_t const*>(s) + 2 * i),
                                                            CBlitType::pCurAlphaMullTable[a[i]]));
    }
};
struct FillTranslucentAlpha16To16
{
    typedef FillAlpha16To16::Prepared Prepared;
    static Prepared Prepare(unsigned c, uint8_t a)
    {
        // Alpha and opacity are joined into one value before the loop, which leaves the step the
        // same work as a plain alpha fill.
        return Prepared{static_cast<uint16_t>(c), CBlitType::pCurAlphaMullTable[a]};
    }
    static void Step(void* d, Prepared const& p, unsigned i) { FillAlpha16To16::Step(d, p, i); }
};

// 16 to 24 and 16 to 32: never blend; the alpha forms ignore alpha (24) or
// store it as byte 3 (32).
struct CopyOpaque16To24
{
    static void Step(void* d, void const* s, unsigned i)
    {
        // Offsets are counted in bytes because the two formats have different strides: pixel 5 is
        // read at byte 10 and written at byte 15.
        Store24(static_cast<uint8_t*>(d) + 3 * i, Widen565(Load16(static_cast<uint8_t const*>(s) + 2 * i)));
    }
};
struct FillOpaque16To24
{
    typedef Pixel24 Prepared;
    // The fill colour is a 565 value, not a 24-bit one. The mask keeps stray upper bits away from
    // the widening functions, which take a full unsigned.
    static Prepared Prepare(unsigned c) { return Widen565(c & 0xFFFF); }
    static void Step(void* d, Prepared const& p, unsigned i) { Store24(static_cast<uint8_t*>(d) + 3 * i, p); }
};
struct CopyAlpha16To24NoBlend
{
    // The alpha pointer is never read here, so it has no effect on what is drawn: a pixel with
    // alpha 0 still replaces the destination.
    static void Step(void* d, void const* s, uint8_t const*, unsigned i) { CopyOpaque16To24::Step(d, s, i); }
};
struct FillAlpha16To24NoBlend
{
    typedef Pixel24 Prepared;
    static Prepared Prepare(unsigned c, uint8_t) { return Widen565(c & 0xFFFF); }
    static void Step(void* d, Prepared const& p, unsigned i) { Store24(static_cast<uint8_t*>(d) + 3 * i, p); }
};
// Bytes are written one at a time as blue, green, red, alpha, so the layout in memory depends
// neither on the machine's byte order nor on the alignment of d.
inline void Store32(void* d, unsigned i, Pixel24 p, uint8_t a)
{
    uint8_t* dp = static_cast<uint8_t*>(d) + 4 * i;
    dp[0] = p.b;
    dp[1] = p.g;
    dp[2] = p.r;
    dp[3] = a;
}
struct CopyOpaque16To32
{
    static void Step(void* d, void const* s, unsigned i)
    {
        // 565 has no alpha, so byte 3 is set to 255, fully opaque in the 0..255 range used here.
        Store32(d, i, Widen565(Load16(static_cast<uint8_t const*>(s) + 2 * i)), 255);
    }
};
struct FillOpaque16To32
{
    typedef Pixel24 Prepared;
    static Prepared Prepare(unsigned c) { return Widen565(c & 0xFFFF); }
    static void Step(void* d, Prepared const& p, unsigned i) { Store32(d, i, p, 255); }
};
struct CopyAlpha16To32NoBlend
{
    static void Step(void* d, void const* s, uint8_t const* a, unsigned i)
    {
        // The alpha byte is stored beside the colour, not applied to it: the colour is neither
        // scaled nor mixed with what was there, even at alpha 0.
        Store32(d, i, Widen565(Load16(static_cast<uint8_t const*>(s) + 2 * i)), a[i]);
    }
};
struct FillAlpha16To32NoBlend
{
    // Alpha stays a byte here because it is stored as it is; the structs of the blending fills
    // hold it as an unsigned for the arithmetic.
    struct Prepared
    {
        Pixel24 p;
        uint8_t a;
    };
    static Prepared Prepare(unsigned c, uint8_t a) { return Prepared{Widen565(c & 0xFFFF), a}; }
    static void Step(void* d, Prepared const& p, unsigned i) { Store32(d, i, p.p, p.a); }
};

// 24 to 24
struct CopyOpaque24To24
{
    static void Step(void* d, void const* s, unsigned i)
    {
        std::memcpy(static_cast<uint8_t*>(d) + 3 * i, static_cast<uint8_t const*>(s) + 3 * i, 3);
    }
};
struct FillOpaque24To24
{
    typedef Pixel24 Prepared;
    // The colour here is packed 24-bit with blue lowest, whereas the fills from 16-bit colours
    // expect 565. Passing one kind to the other draws a wrong colour without any error.
    static Prepared Prepare(unsigned c) { return Unpack24(c); }
    static void Step(void* d, Prepared const& p, unsigned i) { Store24(static_cast<uint8_t*>(d) + 3 * i, p); }
};
// All the 24-bit blending steps end here, so a change to the rounding or the divisor reaches the
// plain alpha and the translucent forms alike. Alpha 0 writes the destination back unchanged.
inline void Blend24(void* d, unsigned i, Pixel24 s, unsigned a)
{
    uint8_t* dp = static_cast<uint8_t*>(d) + 3 * i;
    Store24(dp, CGetPixelWithAlpha24To24::GetBlendPixel(Load24(dp), s, a));
}
struct CopyAlpha24To24
{
    static void Step(void* d, void const* s, uint8_t const* a, unsigned i)
    {
        // The source advances three bytes per pixel but the alpha run one byte, so a[i] belongs to
        // the pixel at byte 3 * i.
        Blend24(d, i, Load24(static_cast<uint8_t const*>(s) + 3 * i), a[i]);
    }
};
struct FillAlpha24To24
{
    struct Prepared
    {
        Pixel24 p;
        unsigned a;
    };
    static Prepared Prepare(unsigned c, uint8_t a) { return Prepared{Unpack24(c), a}; }
    static void Step(void* d, Prepared const& p, unsigned i) { Blend24(d, i, p.p, p.a); }
};
struct CopyTranslucentOpaque24To24
{
    static void Step(void* d, void const* s, unsigned i)
    {
        // The opacity entry for 255 is fetched at each pixel, while the matching fill fetches it
        // once in Prepare.
        Blend24(d, i, Load24(static_cast<uint8_t const*>(s) + 3 * i), CBlitType::pCurAlphaMullTable[255]);
    }
};
struct FillTranslucentOpaque24To24
{
    typedef FillAlpha24To24::Prepared Prepared;
    static Prepared Prepare(unsigned c) { return Prepared{Unpack24(c), CBlitType::pCurAlphaMullTable[255]}; }
    static void Step(void* d, Prepared const& p, unsigned i) { Blend24(d, i, p.p, p.a); }
};
struct CopyTranslucentAlpha24To24
{
    static void Step(void* d, void const* s, uint8_t const* a, unsigned i)
    {
        // The opacity table maps the pixel's alpha before the blend. If it maps 200 to 100, a
        // channel goes from 50 towards 150 by 100 * 100 / 256 = 39 and ends at 89.
        Blend24(d, i, Load24(static_cast<uint8_t const*>(s) + 3 * i), CBlitType::pCurAlphaMullTable[a[i]]);
    }
};
struct FillTranslucentAlpha24To24
{
    typedef FillAlpha24To24::Prepared Prepared;
    // The alpha argument goes through the opacity table exactly once; a caller that has already
    // scaled it would apply the opacity twice.
    static Prepared Prepare(unsigned c, uint8_t a) { return Prepared{Unpack24(c), CBlitType::pCurAlphaMullTable[a]}; }
    static void Step(void* d, Prepared const& p, unsigned i) { Blend24(d, i, p.p, p.a); }
};
// Source share first: 80/20 and 60/40 look up (destination, source), 40/60
// and 20/80 (source, destination), so two tables serve four mixes.
typedef CopyMix8To8<&CBlitType::Alpha20_80, true> CopyMix80_20;
typedef FillMix8To8<&CBlitType::Alpha20_80, true> FillMix80_20;
typedef CopyMix8To8<&CBlitType::Alpha40_60, true> CopyMix60_40;
typedef FillMix8To8<&CBlitType::Alpha40_60, true> FillMix60_40;
// Same table as the 60/40 pair with the two indices exchanged: swapping the roles of source and
// destination swaps their shares. The flag and the table must therefore be changed together.
typedef CopyMix8To8<&CBlitType::Alpha40_60, false> CopyMix40_60;
typedef FillMix8To8<&CBlitType::Alpha40_60, false> FillMix40_60;
typedef CopyMix8To8<&CBlitType::Alpha20_80, false> CopyMix20_80;
typedef FillMix8To8<&CBlitType::Alpha20_80, false> FillMix20_80;
} // namespace StripStep

// ---------------------------------------------------------------------------
// The two shapes of every family.

template <class S> struct CGeneralCopyStrip
{
    // Pixels are drawn from index 0 upwards, and a count of 0 touches neither pointer.
    static void DoStrip(void* d, void const* s, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            S::Step(d, s, i);
    }
};
template <class S, unsigned N> struct CFixedCopyStrip
{
    // The count argument is ignored, so this may only be called for runs of exactly N pixels; on a
    // shorter run it would write past the end. The constant bound lets the compiler unroll the
    // loop.
    static void DoStrip(void* d, void const* s, unsigned)
    {
        for (unsigned i = 0; i < N; ++i)
            S::Step(d, s, i);
    }
};
template <class S> struct CGeneralFillStrip
{
    static void DoStrip(void* d, unsigned colour, unsigned count)
    {
        // Leaving before Prepare means an empty run reads neither the palette lookup nor the
        // opacity table.
        if (!count)
            return;
        // Prepared once and kept constant, so any table lookup for the colour or the opacity
        // happens a single time per run.
        typename S::Prepared const p = S::Prepare(colour);
        for (unsigned i = 0; i < count; ++i)
            S::Step(d, p, i);
    }
};
template <class S, unsigned N> struct CFixedFillStrip
{
    static void DoStrip(void* d, unsigned colour, unsigned)
    {
        // N is a compile-time constant, so this test costs nothing at run time; it keeps a
        // zero-length entry from preparing a colour it would not use.
        if (!N)
            return;
        typename S::Prepared const p = S::Prepare(colour);
        for (unsigned i = 0; i < N; ++i)
            S::Step(d, p, i);
    }
};
template <class S> struct CGeneralCopyAlphaStrip
{
    // The alpha run must hold count bytes, one per pixel and in step with the source, whatever the
    // pixel size.
    static void DoStrip(void* d, void const* s, unsigned char const* a, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            S::Step(d, s, a, i);
    }
};
template <class S, unsigned N> struct CFixedCopyAlphaStrip
{
    // Reads N alpha bytes and N source pixels whatever the count says, so both runs must be at
    // least that long.
    static void DoStrip(void* d, void const* s, unsigned char const* a, unsigned)
    {
        for (unsigned i = 0; i < N; ++i)
            S::Step(d, s, a, i);
    }
};
template <class S> struct CGeneralFillAlphaStrip
{
    static void DoStrip(void* d, unsigned colour, unsigned char alpha, unsigned count)
    {
        if (!count)
            return;
        // One alpha serves the whole run, so it goes into the prepared value and Step has no alpha
        // argument, unlike the copy form.
        typename S::Prepared const p = S::Prepare(colour, alpha);
        for (unsigned i = 0; i < count; ++i)
            S::Step(d, p, i);
    }
};
template <class S, unsigned N> struct CFixedFillAlphaStrip
{
    // As in the other fixed shapes the passed count is not read; N alone sets how much is written.
    static void DoStrip(void* d, unsigned colour, unsigned char alpha, unsigned)
    {
        if (!N)
            return;
        typename S::Prepared const p = S::Prepare(colour, alpha);
        for (unsigned i = 0; i < N; ++i)
            S::Step(d, p, i);
    }
};

// The opaque 8- and 16-bit copies and fills move whole words.
struct CCopyOpaqueStrip8To8
{
    // memcpy requires that the two runs do not overlap; shifting pixels within one row needs
    // another routine.
    static void DoStrip(void* d, void const* s, unsigned count) { std::memcpy(d, s, count); }
};
template <unsigned N> struct CConstCopyOpaqueStrip8To8
{
    // With the length known at compile time, the compiler can replace the call with a few direct
    // moves.
    static void DoStrip(void* d, void const* s, unsigned) { std::memcpy(d, s, N); }
};
struct CFillOpaqueStrip8To8
{
    static void DoStrip(void* d, unsigned colour, unsigned count) { std::memset(d, colour & 255, count); }
};
template <unsigned N> struct CConstFillOpaqueStrip8To8
{
    static void DoStrip(void* d, unsigned colour, unsigned) { std::memset(d, colour & 255, N); }
};
struct CCopyOpaqueStrip16To16
{
    // Widening before the doubling matters where size_t has 64 bits: a count of 0x80000000 doubled
    // as a 32-bit unsigned would wrap to 0.
    static void DoStrip(void* d, void const* s, unsigned count) { std::memcpy(d, s, 2 * size_t(count)); }
};
template <unsigned N> struct CConstCopyOpaqueStrip16To16
{
    static void DoStrip(void* d, void const* s, unsigned) { std::memcpy(d, s, 2 * N); }
};
// Two pixels per 32-bit store, then the odd last one.
// count 16-bit pixels of one value, at any byte address: 16-byte stores with
// an overlapping last one from eight pixels on, two overlapping 8-byte
// stores from four, single pixels below.
inline void FillWords16(void* d, uint16_t c, unsigned count)
{
    uint8_t* p = static_cast<uint8_t*>(d);
    size_t const bytes = size_t(count) * 2;
#if defined(__SSE2__)
    // At least eight pixels means at least 16 bytes, so the closing store at bytes - 16 can never
    // begin before p.
    if (count >= 8)
    {
        __m128i const v = _mm_set1_epi16(static_cast<int16_t>(c));
        // The strict comparison always leaves the last 1 to 16 bytes to the store after the loop.
        // Eleven pixels are 22 bytes: the loop stores bytes 0..15, and the closing store covers
        // 6..21.
        for (size_t i = 0; i + 16 < bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        // bytes is even, so this offset is too, and the 16-bit lanes line up with the pixels. The
        // bytes covered twice receive the same values again.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + bytes - 16), v);
        return;
    }
#endif
    if (count >= 4)
    {
        // The multiplication repeats the pixel in all four lanes: 0x1234 becomes
        // 0x1234123412341234. Since the lanes are equal, their order in memory makes no
        // difference.
        uint64_t const four = uint64_t(c) * 0x0001000100010001ull;
        // Same pattern with 8-byte stores: seven pixels are 14 bytes, written as 0..7 and then
        // 6..13, while four pixels need just the closing store. Without SSE2 this branch also
        // takes the longer runs, and the loop then goes round more often.
        for (size_t i = 0; i + 8 < bytes; i += 8)
            std::memcpy(p + i, &four, 8);
        std::memcpy(p + bytes - 8, &four, 8);
        return;
    }
    // At most three pixels get here, and none at all for a count of 0.
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(p + 2 * size_t(i), &c, 2);
}
struct CFillOpaqueStrip16To16
{
    // The cast keeps the low 16 bits of the colour, which is taken as a finished 565 pixel.
    static void DoStrip(void* d, unsigned colour, unsigned count) { FillWords16(d, static_cast<uint16_t>(colour), count); }
};
template <unsigned N> struct CConstFillOpaqueStrip16To16
{
    static void DoStrip(void* d, unsigned colour, unsigned) { FillWords16(d, static_cast<uint16_t>(colour), N); }
};
struct CFillOpaqueStrip8To16
{
    static void DoStrip(void* d, unsigned colour, unsigned count)
    {
        // The palette index becomes a 16-bit pixel once, and the rest is a plain 16-bit fill. The
        // lookup is evaluated even for a count of 0, unlike in CGeneralFillStrip, so the palette
        // pointer must be valid then too.
        FillWords16(d, static_cast<uint16_t>(CBlitType::p16BitGamePaletteLookup[colour & 255]), count);
    }
};

// Named kernels of the tables.
#define NIMBREL_STRIP_FAMILY(General, Const, Shape, Step)                                                    \
    struct General : CGeneral##Shape<StripStep::Step>                                                        \
    {                                                                                                        \
    };                                                                                                       \
    template <unsigned N> struct Const : CFixed##Shape<StripStep::Step, N>                                   \
    {                                                                                                        \
    };

// Each use defines a general class and a fixed-length template that inherit DoStrip from their
// shape. The shape must suit the step: copy shapes pass a source pointer to Step, fill shapes need
// Prepared and Prepare. A wrong pairing may go unnoticed until something uses DoStrip, as template
// member bodies are compiled only on use.
NIMBREL_STRIP_FAMILY(CCopyStrip8To8Mix80_20, CConstCopyStrip8To8Mix80_20, CopyStrip, CopyMix80_20)
NIMBREL_STRIP_FAMILY(CFillStrip8To8Mix80_20, CConstFillStrip8To8Mix80_20, FillStrip, FillMix80_20)
NIMBREL_STRIP_FAMILY(CCopyStrip8To8Mix60_40, CConstCopyStrip8To8Mix60_40, CopyStrip, CopyMix60_40)
NIMBREL_STRIP_FAMILY(CFillStrip8To8Mix60_40, CConstFillStrip8To8Mix60_40, FillStrip, FillMix60_40)
NIMBREL_STRIP_FAMILY(CCopyStrip8To8Mix40_60, CConstCopyStrip8To8Mix40_60, CopyStrip, CopyMix40_60)
NIMBREL_STRIP_FAMILY(CFillStrip8To8Mix40_60, CConstFillStrip8To8Mix40_60, FillStrip, FillMix40_60)
NIMBREL_STRIP_FAMILY(CCopyStrip8To8Mix20_80, CConstCopyStrip8To8Mix20_80, CopyStrip, CopyMix20_80)
NIMBREL_STRIP_FAMILY(CFillStrip8To8Mix20_80, CConstFillStrip8To8Mix20_80, FillStrip, FillMix20_80)
NIMBREL_STRIP_FAMILY(CCopyAlphaStrip16To16, CConstCopyAlphaStrip16To16, CopyAlphaStrip, CopyAlpha16To16)
NIMBREL_STRIP_FAMILY(CFillAlphaStrip16To16, CConstFillAlphaStrip16To16, FillAlphaStrip, FillAlpha16To16)
NIMBREL_STRIP_FAMILY(CCopyTranslucentOpaqueStrip16To16, CConstCopyTranslucentOpaque16To16, CopyStrip,
                     CopyTranslucentOpaque16To16)
NIMBREL_STRIP_FAMILY(CFillTranslucentOpaqueStrip16To16, CConstFillTranslucentOpaqueStrip16To16, FillStrip,
                     FillTranslucentOpaque16To16)
NIMBREL_STRIP_FAMILY(CCopyTranslucentAlphaStrip16To16, CConstCopyTranslucentAlphaStrip16To16, CopyAlphaStrip,
                     CopyTranslucentAlpha16To16)
NIMBREL_STRIP_FAMILY(CFillTranslucentAlphaStrip16To16, CConstFillTranslucentAlphaStrip16To16, FillAlphaStrip,
                     FillTranslucentAlpha16To16)
NIMBREL_STRIP_FAMILY(CCopyOpaqueStrip24To24, CConstCopyOpaqueStrip24To24, CopyStrip, CopyOpaque24To24)
NIMBREL_STRIP_FAMILY(CFillOpaqueStrip24To24, CConstFillOpaqueStrip24To24, FillStrip, FillOpaque24To24)
NIMBREL_STRIP_FAMILY(CCopyAlphaStrip24To24, CConstCopyAlphaStrip24To24, CopyAlphaStrip, CopyAlpha24To24)
NIMBREL_STRIP_FAMILY(CFillAlphaStrip24To24, CConstFillAlphaStrip24To24, FillAlphaStrip, FillAlpha24To24)
NIMBREL_STRIP_FAMILY(CCopyTranslucentOpaqueStrip24To24, CConstCopyTranslucentOpaque24To24, CopyStrip,
                     CopyTranslucentOpaque24To24)
NIMBREL_STRIP_FAMILY(CFillTranslucentOpaqueStirp24To24, CConstFillTranslucentOpaqueStrip24To24, FillStrip,
                     FillTranslucentOpaque24To24)
NIMBREL_STRIP_FAMILY(CCopyTranslucentAlphaStrip24To24, CConstCopyTranslucentAlphaStrip24To24, CopyAlphaStrip,
                     CopyTranslucentAlpha24To24)
NIMBREL_STRIP_FAMILY(CFillTranslucentAlphaStrip24To24, CConstFillTranslucentAlphaStrip24To24, FillAlphaStrip,
                     FillTranslucentAlpha24To24)
#undef NIMBREL_STRIP_FAMILY

// General-only kernels (their tables hold the general kernel in every entry).
struct CCopyOpaqueStrip8To16 : CGeneralCopyStrip<StripStep::CopyOpaque8To16>
{
};
struct CCopyOpaqueStrip16To24 : CGeneralCopyStrip<StripStep::CopyOpaque16To24>
{
};
// The colour argument is 565 although the destination is 24-bit; it is widened once per run.
struct CFillOpaqueStrip16To24 : CGeneralFillStrip<StripStep::FillOpaque16To24>
{
};
// Draws exactly what CCopyOpaqueStrip16To24 draws; the alpha run is accepted and ignored.
struct CCopyAlphaStrip16To24NoBlend : CGeneralCopyAlphaStrip<StripStep::CopyAlpha16To24NoBlend>
{
};
// The alpha argument changes nothing here, so even alpha 0 fills the run with the full colour.
struct CFillAlphaStrip16To24NoBlend : CGeneralFillAlphaStrip<StripStep::FillAlpha16To24NoBlend>
{
};
struct CCopyOpaqueStrip16To32 : CGeneralCopyStrip<StripStep::CopyOpaque16To32>
{
};
struct CFillOpaqueStrip16To32 : CGeneralFillStrip<StripStep::FillOpaque16To32>
{
};
// Carries the alpha run into byte 3 of each pixel, for whatever reads the 32-bit pixels
// afterwards; the old destination is lost.
struct CCopyAlphaStrip16To32NoBlend : CGeneralCopyAlphaStrip<StripStep::CopyAlpha16To32NoBlend>
{
};
struct CFillAlphaStrip16To32NoBlend : CGeneralFillAlphaStrip<StripStep::FillAlpha16To32NoBlend>
{
};

// The translucent 32-to-24 conversion strip (strip form of the uncompressed
// blits): source alpha 0..5 leaves the destination; otherwise e = the
// opacity-scaled alpha copies above 250 and blends at or below.
struct CSingleAlpha32To24Strip
{
    // The unnamed arguments are not used: alpha comes from each source pixel's own byte, not from
    // a separate run.
    static void DoStrip(Pixel24* d, Pixel32 const* s, unsigned count, unsigned char const*, unsigned, unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            unsigned const a = s[i].a;
            // The test is on the source's alpha before scaling, so it picks the same pixels at
            // every opacity.
            if (a <= 5)
                continue;
            unsigned const e = CBlitType::pCurAlphaMullTable[a];
            // Values 251 to 254 are treated as fully opaque, which saves the blend. At 250 the
            // blend still runs: from 0 towards 255 it gives 255 * 250 / 255 = 250, while 251 gives
            // 255 at once.
            d[i] = e > 250 ? Pixel24{s[i].b, s[i].g, s[i].r} : CGetPixelWithAlpha32To24::GetBlendPixel(d[i], s[i], e);
        }
    }
};
