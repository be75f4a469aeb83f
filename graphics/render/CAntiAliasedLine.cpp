/*
 * Draws a blended line into a frame's pixel buffer. RenderAALine moves the end points and the
 * clipping rectangle into buffer coordinates, clips the line in fixed point and picks the pixel
 * format by the frame's depth. InnerDrawLine then steps along the longer axis and, at each step,
 * reads, blends and writes up to two neighbouring pixels. The 8-bit blend relies on palette tables
 * that RenderAALine prepares beforehand.
 */
#include "graphics/render/CAntiAliasedLine.h"

#include "graphics/render/CBlitType.h"

#include <cstdlib>
#include <cstring>

#include "graphics/frames/CFrame.h"

uint8_t CGetPixelWithAlpha8To8::GetBlendPixel(uint8_t d, uint8_t c, unsigned alpha)
{
    // Signed arithmetic, because the target channel may be the darker one: from 200 to 100 at
    // alpha 128 adds -12800 / 256 = -50 and gives 150.
    auto mix = [alpha](int from, int to) { return unsigned(from + ((to - from) * int(alpha)) / 256); };
    unsigned const r =
        mix(int(CBlitType::GamePalettIndexRedComponent[d]), int(CBlitType::GamePalettIndexRedComponent[c]));
    unsigned const g = mix(int(CBlitType::GamePalettIndexGreenComponent[d]),
                           int(CBlitType::GamePalettIndexGreenComponent[c]));
    unsigned const b =
        mix(int(CBlitType::GamePalettIndexBlueComponent[d]), int(CBlitType::GamePalettIndexBlueComponent[c]));
    unsigned const colour15 = (CBlitType::RoundingTable8To5Bit[r] << 10) |
                              (CBlitType::RoundingTable8To5Bit[g] << 5) | CBlitType::RoundingTable8To5Bit[b];
    return CBlitType::InvGamePalette15.GetTable()[colour15];
}

namespace
{
template <class PixelT> PixelT* PixelAt(uint8_t* bits, unsigned scanWidth, int column, int row)
{
    // The cast comes first, so the scan width counts pixels, not bytes.
    return reinterpret_cast<PixelT*>(bits) + size_t(row) * scanWidth + column;
}

template <class PixelT> PixelT Read(PixelT const* p)
{
    PixelT v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class PixelT> void Write(PixelT* p, PixelT v)
{
    std::memcpy(p, &v, sizeof v);
}
} // namespace

template <class Blend, class PixelT>
void CInnerDrawLine<Blend, PixelT>::InnerDrawLine(CFrameInterface* frame, CRect const& clip, int32_t x1,
                                                  int32_t y1, int32_t x2, int32_t y2, PixelT colour)
{
    uint8_t* bits = frame->GetBuffer();
    unsigned const scan = frame->GetScanWidth();
    if (!bits || clip.IsEmpty())
        return;
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    // Stepping along the longer axis keeps the slope within one row per column, so two pixels per
    // step leave no gaps. A tie goes to x.
    bool const xMajor = std::llabs(dx) >= std::llabs(dy);
    // Work in (major, minor) terms; the pixel address swaps back.
    int64_t a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
    int64_t a2 = xMajor ? x2 : y2, b2 = xMajor ? y2 : x2;
    int64_t da = a2 - a1, db = b2 - b1;
    int64_t first = a1 >> 16, last = a2 >> 16;
    int64_t b = b1;
    if (da < 0)
    {
        // The loop only counts upwards, so a backward line starts from its other end; negating
        // both differences leaves their ratio unchanged.
        std::swap(first, last);
        da = -da;
        db = -db;
        b = b2;
    }
    // Minor-axis movement per column in 16.16: 5 rows over 10 columns gives 327680 * 65536 /
    // 655360 = 32768, half a row. A zero da means that both ends coincide, since the major axis is
    // the longer; at most one column is then drawn and the slope doesn't matter.
    int64_t slope = da == 0 ? -1 : (db * 65536) / da;
    if (da != 0 && std::llabs(slope * (da >> 16)) > std::llabs(db))
        slope += slope < 0 ? 1 : -1;

    int const majorMin = xMajor ? clip.left : clip.top, majorMax = xMajor ? clip.right : clip.bottom;
    int const minorMin = xMajor ? clip.top : clip.left, minorMax = xMajor ? clip.bottom : clip.right;
    // The clipped end points may still lie on the exclusive edge: keep the
    // stepped columns inside the buffer before the loop, not in it.
    if (first < majorMin)
    {
        // Skipped columns still move the minor position, so the visible part keeps its place.
        b += slope * (majorMin - first);
        first = majorMin;
    }
    if (last > majorMax - 1)
        last = majorMax - 1;
    if (first > last)
        return;
    // The minor position moves in one direction only, so its end rows bound all the others. With
    // minor limits 0 and 10, rows 3 to 8 need no test per pixel, but reaching row 9 does, as its
    // neighbour 10 is outside.
    int64_t const bEnd = b + slope * (last - first);
    int64_t const rowFirst = b >> 16, rowLast = bEnd >> 16;
    bool const fast = std::min(rowFirst, rowLast) >= minorMin && std::max(rowFirst, rowLast) + 1 < minorMax;

    for (int64_t c = first; c <= last; ++c, b += slope)
    {
        int64_t const r = std::max<int64_t>(b >> 16, 0);
        // The top eight fraction bits split the weight: position 5.25 gives f = 64, so pixel 5
        // gets 191 and pixel 6 gets 64.
        unsigned const f = unsigned((b >> 8) & 255);
        for (int k = 0; k < 2; ++k)
        {
            int64_t const minor = r + k;
            if (!fast && (minor < minorMin || minor >= minorMax))
                continue;
            int const px = int(xMajor ? c : minor), py = int(xMajor ? minor : c);
            PixelT* p = PixelAt<PixelT>(bits, scan, px, py);
            Write(p, Blend::GetBlendPixel(Read(p), colour, k == 0 ? 255 - f : f));
        }
    }
}

// The template's body is in this file, so other files can link only against the instantiations
// made here; another pixel format needs its own line.
template struct CInnerDrawLine<CGetPixelWithAlpha8To8, uint8_t>;
template struct CInnerDrawLine<CGetPixelWithAlpha16To16, uint16_t>;
template struct CInnerDrawLine<CGetPixelWithAlpha24To24, Pixel24>;

void RenderAALine(CFrameInterface* frame, float x1, float y1, float x2, float y2, CColor const& colour)
{
    if (!frame || !frame->GetBuffer() || (frame->GetFlags() & FRAME_RLE_MASK))
        return;
    int const ox = frame->GetUpperLeftOffsetX(), oy = frame->GetUpperLeftOffsetY();
    // Clip in buffer coordinates: the clipping rectangle moved into the
    // buffer and limited to it.
    CRect clip;
    frame->GetClippingRect(&clip);
    clip.Offset(-ox, -oy);
    clip.left = std::max(clip.left, 0);
    clip.top = std::max(clip.top, 0);
    clip.right = std::min<int32_t>(clip.right, int32_t(frame->GetWidth()));
    clip.bottom = std::min<int32_t>(clip.bottom, int32_t(frame->GetHeight()));
    if (clip.IsEmpty())
        return;
    // Points far outside would overflow 16.16; the clip keeps what is drawn.
    auto fixed = [](float v) -> long
    {
        // 32000 * 65536 is 2097152000, which still fits the signed 32-bit values passed to
        // InnerDrawLine.
        float const limit = 32000.0f;
        v = std::max(-limit, std::min(limit, v));
        return long(v * 65536.0f);
    };
    long fx1 = fixed(x1 - ox), fy1 = fixed(y1 - oy), fx2 = fixed(x2 - ox), fy2 = fixed(y2 - oy);
    CRect fixedClip{clip.left << 16, clip.top << 16, clip.right << 16, clip.bottom << 16};
    if (!CFrameInterface::ClipLine(&fixedClip, &fx1, &fy1, &fx2, &fy2))
        return;
    switch (frame->GetFlags() & FRAME_DEPTH_MASK)
    {
    case FRAME_DEPTH_16:
        CInnerDrawLine<CGetPixelWithAlpha16To16, uint16_t>::InnerDrawLine(
            frame, clip, int32_t(fx1), int32_t(fy1), int32_t(fx2), int32_t(fy2), colour.Get16());
        break;
    case FRAME_DEPTH_24:
    {
        Pixel24 c;
        std::memcpy(&c, colour.Get24Bytes(), 3);
        CInnerDrawLine<CGetPixelWithAlpha24To24, Pixel24>::InnerDrawLine(
            frame, clip, int32_t(fx1), int32_t(fy1), int32_t(fx2), int32_t(fy2), c);
        break;
    }
    case FRAME_DEPTH_8:
    {
        // Palette lines start and end on whole pixels.
        CBlitType::EnsureTablesBuilt();
        CBlitType::EnsureGamePaletteTables();
        // Clearing the low 16 bits drops the fraction: 5.75, or 0x5C000, becomes 0x50000.
        auto whole = [](long v) { return int32_t(v & ~0xFFFFL); };
        CInnerDrawLine<CGetPixelWithAlpha8To8, uint8_t>::InnerDrawLine(
            frame, clip, whole(fx1), whole(fy1), whole(fx2), whole(fy2), uint8_t(colour.GetColor8()));
        break;
    }
    default:
        // 32-bit frames have no line blend.
        break;
    }
}
