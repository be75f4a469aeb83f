/*
 * Sets up the blit type that copies between pixel depths and supplies the fast 565 to 32-bit
 * widening it uses. The constructor registers one function for each pair of depths handled here,
 * most of them built from an opaque and a translucent strip. For 8-bit sources going to 24 or 32
 * bits, PaletteFor8BitSource picks the colour table. The 16 to 32 strip calls WidenRun565To8888,
 * which chooses AVX2 or SSE2 code at run time; pixels left over from the vector loops go through a
 * scalar loop, so the count needn't be a multiple of eight.
 */
#include "graphics/render/CBlitNormal.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "graphics/render/RLEDecode.h"

// The constructor runs during static initialisation, so static constructors in other files can't
// count on its registrations being there yet.
CBlitNormal BlitNormal;

namespace
{
#if defined(__SSE2__)
// Keeps a multiplier in a register: compilers otherwise turn a 16-bit
// multiply by these constants into four shifts and adds, which costs more
// than the multiply in a loop this tight.
template <class T> inline T InRegister(T v)
{
    // The empty asm emits no instruction, but as a read-write operand the value counts as changed,
    // so the compiler no longer treats it as a known constant.
    __asm__("" : "+x"(v));
    return v;
}
#endif

void WidenTail(uint8_t* out, uint16_t const* source, unsigned i, unsigned count)
{
    for (; i < count; ++i)
    {
        uint32_t const v = WidenDetail::Widen565To8888(source[i]);
        // Copying bytes allows a destination that isn't aligned to four bytes.
        std::memcpy(out + 4 * size_t(i), &v, 4);
    }
}
} // namespace

// Both vector forms compute the channels as Widen565To8888 does; green is
// produced already in the high byte: ((g * 259 + 33) >> 6) << 8 equals
// (g * 1036 + 132) & 0xFF00, and g * 1036 + 132 stays below 65536.
void WidenDetail::WidenRun565To8888SSE2(void* destination, uint16_t const* source, unsigned count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    unsigned i = 0;
#if defined(__SSE2__)
    __m128i const mask5 = _mm_set1_epi16(31);
    __m128i const mask6at5 = _mm_set1_epi16(0x7E0);
    // 16-bit lanes are wide enough: the largest sums are 31 * 527 + 23 = 16360 and 63 * 1036 + 132
    // = 65400, so the low-half multiplies lose nothing.
    __m128i const times527 = InRegister(_mm_set1_epi16(527));
    __m128i const times1036 = InRegister(_mm_set1_epi16(1036));
    __m128i const plus23 = _mm_set1_epi16(23);
    __m128i const plus132 = _mm_set1_epi16(132);
    __m128i const highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8)
    {
        __m128i const p = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + i));
        __m128i const r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(p, 11), times527), plus23), 6);
        // Green 32 gives 32 * 1036 + 132 = 33284 = 0x8204, masked to 0x8200: the same 130 as the
        // scalar formula, already in place.
        __m128i const g = _mm_and_si128(
            _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(_mm_and_si128(p, mask6at5), 5), times1036), plus132),
            highByte);
        __m128i const b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(p, mask5), times527), plus23), 6);
        // Little-endian words: (green << 8 | blue) then (0xFF << 8 | red).
        __m128i const low = _mm_or_si128(g, b);
        __m128i const high = _mm_or_si128(r, highByte);
        // Interleaving the words stores blue, green, red, alpha in that byte order: pixel 0xF800
        // becomes 00 00 FF FF.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(i)), _mm_unpacklo_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(i) + 16), _mm_unpackhi_epi16(low, high));
    }
#endif
    // Without SSE2 i is still 0 here, so the scalar loop converts the whole run.
    WidenTail(out, source, i, count);
}

#if defined(__x86_64__)
// The attribute enables AVX2 for this function alone, so the file needn't be built for such
// processors. Calling it on one without AVX2 would hit an illegal instruction, hence the HasAVX2
// test in WidenRun565To8888.
__attribute__((target("avx2"))) void
WidenDetail::WidenRun565To8888AVX2(void* destination, uint16_t const* source, unsigned count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    unsigned i = 0;
    __m256i const mask5 = _mm256_set1_epi16(31);
    __m256i const mask6at5 = _mm256_set1_epi16(0x7E0);
    __m256i times527 = _mm256_set1_epi16(527);
    __m256i times1036 = _mm256_set1_epi16(1036);
    __asm__("" : "+x"(times527), "+x"(times1036)); // see InRegister
    __m256i const plus23 = _mm256_set1_epi16(23);
    __m256i const plus132 = _mm256_set1_epi16(132);
    __m256i const highByte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 16 <= count; i += 16)
    {
        // Quarters 0, 2 | 1, 3: the unpacks below, which work within 128-bit
        // halves, then give pixels 0-7 and 8-15 in order.
        __m256i const p =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(source + i)), 0xD8);
        __m256i const r = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(p, 11), times527), plus23), 6);
        __m256i const g = _mm256_and_si256(
            _mm256_add_epi16(
                _mm256_mullo_epi16(_mm256_srli_epi16(_mm256_and_si256(p, mask6at5), 5), times1036), plus132),
            highByte);
        __m256i const b = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(p, mask5), times527), plus23), 6);
        __m256i const low = _mm256_or_si256(g, b);
        __m256i const high = _mm256_or_si256(r, highByte);
        // Without the reordering above, this store would hold pixels 0-3 and 8-11 instead of 0-7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(i)), _mm256_unpacklo_epi16(low, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(i) + 32), _mm256_unpackhi_epi16(low, high));
    }
    // The last up to fifteen pixels: eight more in SSE2 lanes, then one by one.
    WidenRun565To8888SSE2(out + 4 * size_t(i), source + i, count - i);
}

bool WidenDetail::HasAVX2()
{
    // A function-local static is initialised once, so the processor is queried on the first call
    // only.
    static bool const s_HasAVX2 = __builtin_cpu_supports("avx2");
    return s_HasAVX2;
}
#else
void WidenDetail::WidenRun565To8888AVX2(void* destination, uint16_t const* source, unsigned count)
{
    // Keeps the name usable on other targets, with the same pixel values.
    WidenRun565To8888SSE2(destination, source, count);
}

bool WidenDetail::HasAVX2()
{
    return false;
}
#endif

void WidenDetail::WidenRun565To8888(void* destination, uint16_t const* source, unsigned count)
{
    if (HasAVX2())
        WidenRun565To8888AVX2(destination, source, count);
    else
        WidenRun565To8888SSE2(destination, source, count);
}

unsigned char const* BlitNormalDetail::PaletteFor8BitSource(CFrameInterface const* source, CBlitType const* blitType)
{
    // RGBTable turns a missing or non-RGB palette into null, so a choice that can't supply colours
    // falls through to the next one. The remap palette wins over the source's own, which counts
    // only at full opacity.
    unsigned char const* palette = RGBTable(blitType->GetRemapPalette());
    if (!palette && blitType->IsOpaque())
    {
        CPalette const* own = source->GetPaletteIfAllocated();
        if (source->HasPalette() || own)
            palette = RGBTable(own);
    }
    // Without a palette of its own an 8-bit frame shows the game's colours.
    if (!palette)
        palette = RGBTable(CBlitType::GetGamePalette());
    return palette;
}

CBlitNormal::CBlitNormal()
{
    // The first strip serves opaque blits, the second translucent ones. Here the translucent mix
    // is a fixed table, whatever opacity below full is set.
    RegisterBlitFunction(8, 0, 8, 0,
                         CUncompressedToUncompressed<uint8_t, uint8_t, CMemCopyStrip<uint8_t>,
                                                     CAlphaByteMixSource80_Dest20>::Blit);
    // Naming the same strip twice makes a translucent blit convert just like an opaque one.
    RegisterBlitFunction(8, 0, 16, 0, CUncompressedToUncompressed<uint16_t, uint8_t, C8To16Strip, C8To16Strip>::Blit);
    // The 24- and 32-bit destinations need the palette variant: the ordinary function passes a
    // null table for translucent blits, while these strips index the table for each pixel.
    RegisterBlitFunction(8, 0, 24, 0, CUncompressed8ToUncompressedPalette<Pixel24, C8To24Strip>::Blit);
    RegisterBlitFunction(8, 0, 32, 0, CUncompressed8ToUncompressedPalette<Pixel32, C8To32Strip>::Blit);
    RegisterBlitFunction(16, 0, 8, 0, CUncompressedToUncompressed<uint8_t, uint16_t, C16To8Strip, C16To8Strip>::Blit);
    // The translucent strip takes its weight from the current alpha row, which the blit function
    // selects with SetCurrentAlphaRow before the first row.
    RegisterBlitFunction(16, 0, 16, 0,
                         CUncompressedToUncompressed<uint16_t, uint16_t, CMemCopyStrip<uint16_t>,
                                                     CCopySingleAlphaStrip16To16>::Blit);
    RegisterBlitFunction(16, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, uint16_t, C16To24Strip, C16To24Strip>::Blit);
    RegisterBlitFunction(16, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, uint16_t, C16To32Strip, C16To32Strip>::Blit);
    RegisterBlitFunction(24, 0, 8, 0, CUncompressedToUncompressed<uint8_t, Pixel24, C24To8Strip, C24To8Strip>::Blit);
    RegisterBlitFunction(24, 0, 16, 0,
                         CUncompressedToUncompressed<uint16_t, Pixel24, C24To16Strip, C24To16Strip>::Blit);
    RegisterBlitFunction(24, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, Pixel24, CMemCopyStrip<Pixel24>,
                                                     CMemCopyStrip<Pixel24>>::Blit);
    RegisterBlitFunction(24, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, Pixel24, C24To32Strip, C24To32Strip>::Blit);
    RegisterBlitFunction(32, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, Pixel32, C32To24Strip, CSingleAlpha32To24Strip>::Blit);
    // Copies whole pixels, alpha included, and never blends with the destination, even below full
    // opacity.
    RegisterBlitFunction(32, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, Pixel32, CMemCopyStrip<Pixel32>,
                                                     CMemCopyStrip<Pixel32>>::Blit);
    // The run-length sources (8-bit colour-0 and 16/24-bit alpha streams),
    // registered with their decoders, below these.
    RegisterNormalRLEBlits(this);
}

CBlitNormal::~CBlitNormal() {}
