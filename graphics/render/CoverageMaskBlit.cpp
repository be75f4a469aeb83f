#include "graphics/render/CoverageMaskBlit.h"

#include <algorithm>
#include <cstring>

#include "graphics/render/Pixels565.h"
#include "graphics/render/StripKernels.h"

namespace
{
// The part of the inked box a blit draws, in destination pixels, with the
// move from source to destination columns.
struct CInkedPart
{
    int32_t top, bottom;  // source rows
    int32_t left, right;  // destination columns
    int32_t dx, dy;       // destination minus source
    int32_t inkLeft;      // destination column of the box's first column
};

bool InkedPart(CCoverageMask const& mask, CRect const* sr, CRect const* dr, CInkedPart* part)
{
    CRect const& ink = mask.GetInkRect();
    part->dx = dr->left - sr->left;
    part->dy = dr->top - sr->top;
    part->top = std::max(sr->top, ink.top);
    part->bottom = std::min(sr->bottom, ink.bottom);
    part->left = std::max(sr->left, ink.left) + part->dx;
    part->right = std::min(sr->right, ink.right) + part->dx;
    part->inkLeft = ink.left + part->dx;
    return part->top < part->bottom && part->left < part->right;
}

// Calls draw(row, coverage, window, lo, hi) for every window of eight
// destination pixels over the part's columns of every row: the window
// starts at column window of the row, coverage points at the window's first
// coverage byte, and lanes lo to hi - 1 are the part's pixels not drawn yet.
// A window that would pass the row's end starts earlier; its lanes before lo
// were drawn by the window before. Rows narrower than eight pixels, or
// builds without SSE2, call pixel(row, x, coverage byte) instead.
template <class Window, class Pixel>
void ForEachWindow(CCoverageMask const& mask, CInkedPart const& part, CFrameInterface* destination,
                   unsigned bytesPerPixel, Window const& draw, Pixel const& pixel)
{
    uint8_t* const buffer = destination->GetBuffer();
    uint32_t const* const rows = destination->GetYTable();
    int32_t const rowEnd = int32_t(destination->GetWidth());
#if defined(__SSE2__)
    bool const windows = rowEnd >= 8;
#else
    bool const windows = false;
#endif
    for (int32_t y = part.top; y < part.bottom; ++y)
    {
        uint8_t* const row = buffer + size_t(rows[y + part.dy]) * bytesPerPixel;
        uint8_t const* const coverage = mask.GetRow(y); // from the box's first column
        if (!windows)
        {
            for (int32_t x = part.left; x < part.right; ++x)
                pixel(row, x, coverage[x - part.inkLeft]);
            continue;
        }
        for (int32_t x = part.left; x < part.right; x += 8)
        {
            int32_t const window = std::min(x, rowEnd - 8);
            draw(row, coverage + (window - part.inkLeft), window, x - window, std::min(x + 8, part.right) - window);
        }
    }
}

#if defined(__SSE2__)
// The coverage bytes of a window in 16-bit lanes, zero outside lanes lo to
// hi - 1.
inline __m128i WindowCoverage(uint8_t const* coverage, int32_t lo, int32_t hi)
{
    __m128i const lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i const inside = _mm_and_si128(_mm_cmpgt_epi16(lanes, _mm_set1_epi16(int16_t(lo - 1))),
                                         _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(hi)), lanes));
    __m128i const bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(coverage));
    return _mm_and_si128(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), inside);
}
#endif
} // namespace

void BlitCoverageMask16To16(CCoverageMask const& mask, CRect const* sourceRect, CFrameInterface* destination,
                            CRect const* destRect)
{
    CInkedPart part;
    if (!InkedPart(mask, sourceRect, destRect, &part))
        return;
    uint16_t const colour = mask.GetColour();
#if defined(__SSE2__)
    __m128i const colours = _mm_set1_epi16(int16_t(colour));
    __m128i const full = _mm_set1_epi16(255);
#endif
    ForEachWindow(
        mask, part, destination, 2,
        [&](uint8_t* row, uint8_t const* coverage, int32_t window, int32_t lo, int32_t hi)
        {
#if defined(__SSE2__)
            using namespace Pixels565;
            __m128i const a = WindowCoverage(coverage, lo, hi);
            uint8_t* const d = row + size_t(window) * 2;
            // Coverage 0 blends to the pixel itself; 255 is an opaque
            // pixel, which copies where the blend would fall short.
            __m128i const blended = Blend565x8(Load8x16(d), colours, a);
            __m128i const opaque = _mm_cmpeq_epi16(a, full);
            Store8x16(d, _mm_or_si128(_mm_and_si128(opaque, colours), _mm_andnot_si128(opaque, blended)));
#else
            (void)row, (void)coverage, (void)window, (void)lo, (void)hi;
#endif
        },
        [&](uint8_t* row, int32_t x, uint8_t a)
        {
            using namespace Pixels565;
            uint8_t* const d = row + size_t(x) * 2;
            if (a == 255)
                StripDetail::Store16(d, colour);
            else if (a)
                StripDetail::Store16(d, Blend565(StripDetail::Load16(d), colour, a));
        });
}

void BlitCoverageMask16To32(CCoverageMask const& mask, CRect const* sourceRect, CFrameInterface* destination,
                            CRect const* destRect)
{
    CInkedPart part;
    if (!InkedPart(mask, sourceRect, destRect, &part))
        return;
    Pixel24 const wide = StripDetail::Widen565(mask.GetColour());
    uint32_t const colour = uint32_t(wide.b) | uint32_t(wide.g) << 8 | uint32_t(wide.r) << 16;
#if defined(__SSE2__)
    __m128i const colours = _mm_set1_epi32(int32_t(colour));
#endif
    ForEachWindow(
        mask, part, destination, 4,
        [&](uint8_t* row, uint8_t const* coverage, int32_t window, int32_t lo, int32_t hi)
        {
#if defined(__SSE2__)
            using namespace Pixels565;
            __m128i const a = WindowCoverage(coverage, lo, hi);
            uint8_t* const d = row + size_t(window) * 4;
            __m128i const zero = _mm_setzero_si128();
            for (int half = 0; half < 2; ++half)
            {
                __m128i const a32 = half ? _mm_unpackhi_epi16(a, zero) : _mm_unpacklo_epi16(a, zero);
                __m128i const pixels = _mm_or_si128(colours, _mm_slli_epi32(a32, 24));
                __m128i const keep = _mm_cmpeq_epi32(a32, zero);
                uint8_t* const p = d + 16 * half;
                Store8x16(p, _mm_or_si128(_mm_and_si128(keep, Load8x16(p)), _mm_andnot_si128(keep, pixels)));
            }
#else
            (void)row, (void)coverage, (void)window, (void)lo, (void)hi;
#endif
        },
        [&](uint8_t* row, int32_t x, uint8_t a)
        {
            if (!a)
                return;
            uint32_t const pixel = colour | uint32_t(a) << 24;
            std::memcpy(row + size_t(x) * 4, &pixel, 4);
        });
}
