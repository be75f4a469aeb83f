// CFrame's drawing operations: blits, erasing, fills, boxes, lines and
// shading. Every operation clips to the frame and works in pixel
// coordinates; run-length-encoded frames have no pixel grid and are left
// alone by everything but Blit's source side.

#include <cstring>
#include <utility>

#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/StripKernels.h"

// Anti-aliased lines belong to the renderer's transformed drawing; until
// that is linked in, LineFloat draws nothing.
void RenderAALine(CFrameInterface* frame, float x1, float y1, float x2, float y2, CColor const& colour)
    __attribute__((weak));

namespace
{
// Right and bottom are exclusive, so they may equal width and height. The signed tests come first:
// once left >= 0 and left < right hold, right is positive and its cast to unsigned keeps its
// value. An empty rectangle is not inside.
bool RectInside(CRect const* rect, unsigned width, unsigned height)
{
    return rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
           uint32_t(rect->right) <= width && uint32_t(rect->bottom) <= height;
}
} // namespace

// Both rectangles arrive in logical coordinates and are changed in place: after a successful call
// sourceRect is in the source's pixel coordinates and destRect in this frame's, both clipped. A
// caller that needs the originals must pass copies. A false from clipping can also leave them
// changed.
bool CFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType)
{
    if (!m_pBits || !source || !sourceRect || !destRect || !blitType)
        return false;
    // The source rectangle must be in pixel coordinates before it is clipped, because sourceArea
    // starts at 0, 0 whatever the source's offset.
    sourceRect->Offset(-source->GetUpperLeftOffsetX(), -source->GetUpperLeftOffsetY());
    if (!blitType->WrapsSource())
    {
        // Only what lies on the source can be drawn: a source rectangle past
        // the source's pixels moves the destination with it.
        CRect const sourceArea = {0, 0, static_cast<int32_t>(source->GetWidth()),
                                  static_cast<int32_t>(source->GetHeight())};
        if (!ClipRects(&sourceArea, destRect, sourceRect))
            return false;
    }
    // This time the destination is clipped and the source rectangle follows it. It happens before
    // destRect is shifted by the frame's offset, as the clipping rectangle is in logical
    // coordinates too.
    CRect clip;
    GetClippingRect(&clip);
    if (!ClipRects(&clip, sourceRect, destRect))
        return false;
    destRect->Offset(-m_UpperLeftX, -m_UpperLeftY);
    BlitFast(source, sourceRect, destRect, blitType);
    return true;
}

// Takes rectangles already in pixel coordinates and clips nothing: a rectangle that doesn't fit
// makes it return false instead of drawing a part. Source and destination must have equal sizes
// unless the blit type wraps its source, in which case the source rectangle isn't checked here.
bool CFrame::BlitFast(CFrameInterface const* source, CRect const* sourceRect, CRect const* destRect,
                      CBlitType const* blitType)
{
    // Called before the checks, so a change is noted even when nothing gets drawn; the other
    // drawing methods do the same.
    NoteContentChanged();
    if (!source || !sourceRect || !destRect || !blitType || !m_pBits || !m_pYTable || !source->GetBuffer() ||
        !source->GetYTable())
        return false;
    // The blit functions trust their rectangles; a caller's mistake must not
    // become a write outside either frame.
    if (!RectInside(destRect, m_Width, m_Height))
        return false;
    if (!blitType->WrapsSource() &&
        (!RectInside(sourceRect, source->GetWidth(), source->GetHeight()) ||
         sourceRect->Width() != destRect->Width() || sourceRect->Height() != destRect->Height()))
        return false;
    BlitFunction function = blitType->GetBlitFunction(source, this);
    if (!function)
        return false;
    function(source, sourceRect, this, destRect, blitType);
    return true;
}

void CFrame::Erase()
{
    NoteContentChanged();
    if (!m_pBits || IsRLE() || !m_pYTable)
        return;
    unsigned const bpp = GetBytesPerPixel();
    if (!bpp)
        return;
    // Clears whole scan lines, including pixels between the frame's width and its scan width. The
    // size_t cast keeps the product from being computed in 32 bits where size_t is wider.
    std::memset(m_pBits, 0, size_t(GetScanWidth()) * m_Height * bpp);
}

void CFrame::Erase(CRect* rect)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE() || !rect)
        return;
    unsigned const bpp = GetBytesPerPixel();
    if (!bpp)
        return;
    // Works on a copy, so the caller's rectangle keeps its values even though the parameter isn't
    // const.
    CRect box = *rect;
    CRect clip;
    GetClippingRect(&clip);
    if (!ClipRect(&clip, &box) || box.IsEmpty())
        return;
    box.Offset(-m_UpperLeftX, -m_UpperLeftY);
    // The row table counts pixels, so the column is added before the sum is scaled to bytes: row
    // start 24, left 3 and 2 bytes per pixel give byte 54.
    for (int32_t y = box.top; y < box.bottom; ++y)
        std::memset(m_pBits + (size_t(m_pYTable[y]) + box.left) * bpp, 0, size_t(box.Width()) * bpp);
}

// Overwrites the visible width of every row and leaves the padding up to the scan width alone.
// Unlike FillBox it never blends; at 32 bits the colour's value is stored as it is, whatever its
// alpha.
void CFrame::Fill(CColor const& colour)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE() || !m_pYTable)
        return;
    size_t const stride = GetScanWidth();
    switch (GetBitDepth())
    {
    case 8:
        for (unsigned y = 0; y < m_Height; ++y)
            std::memset(m_pBits + m_pYTable[y], colour.GetColor8() & 255, m_Width);
        break;
    case 16:
        for (unsigned y = 0; y < m_Height; ++y)
            FillWords16(m_pBits + 2 * stride * y, colour.Get16(), m_Width);
        break;
    case 24:
        for (unsigned y = 0; y < m_Height; ++y)
        {
            uint8_t* p = m_pBits + 3 * stride * y;
            for (unsigned x = 0; x < m_Width; ++x, p += 3)
                std::memcpy(p, colour.Get24Bytes(), 3);
        }
        break;
    case 32:
    {
        uint32_t const v = colour.Get32();
        for (unsigned y = 0; y < m_Height; ++y)
        {
            uint8_t* p = m_pBits + 4 * stride * y;
            for (unsigned x = 0; x < m_Width; ++x, p += 4)
                std::memcpy(p, &v, 4);
        }
        break;
    }
    default:
        break;
    }
}

void CFrame::Fill8(unsigned value)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE() || !m_pYTable)
        return;
    // Sets bytes, not pixels: a value of 0x80 turns every 16-bit pixel into 0x8080. The padding of
    // each row is filled as well.
    std::memset(m_pBits, value & 255, size_t(GetScanWidth()) * m_Height * GetBytesPerPixel());
}

// Fills a rectangle given in logical coordinates, with its corners in either order. Alpha counts
// only at 16 and 32 bits; at 8 and 24 bits the colour simply replaces the pixels.
void CFrame::FillBox(CRect const* rect, CColor const& colour)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE() || !rect)
        return;
    CRect box = *rect;
    // Corners are sorted before clipping, since a rectangle with left beyond right would otherwise
    // be dropped as empty.
    if (box.left > box.right)
        std::swap(box.left, box.right);
    if (box.top > box.bottom)
        std::swap(box.top, box.bottom);
    CRect clip;
    GetClippingRect(&clip);
    if (!ClipRect(&clip, &box) || box.IsEmpty())
        return;
    box.Offset(-m_UpperLeftX, -m_UpperLeftY);
    unsigned const width = static_cast<unsigned>(box.Width());
    unsigned const alpha = colour.GetAlpha();
    switch (GetBitDepth())
    {
    case 8:
    {
        unsigned const index = colour.GetColor8();
        for (int32_t y = box.top; y < box.bottom; ++y)
            std::memset(m_pBits + m_pYTable[y] + box.left, index & 255, width);
        break;
    }
    case 16:
        if (alpha == 255)
        {
            for (int32_t y = box.top; y < box.bottom; ++y)
                FillWords16(m_pBits + 2 * (size_t(m_pYTable[y]) + box.left), colour.Get16(), width);
        }
        else
        {
            for (int32_t y = box.top; y < box.bottom; ++y)
                BlendRun565(reinterpret_cast<uint16_t*>(m_pBits) + m_pYTable[y] + box.left, width, colour.Get16(),
                            alpha);
        }
        break;
    case 24:
        for (int32_t y = box.top; y < box.bottom; ++y)
        {
            uint8_t* p = m_pBits + 3 * (size_t(m_pYTable[y]) + box.left);
            for (unsigned x = 0; x < width; ++x, p += 3)
                std::memcpy(p, colour.Get24Bytes(), 3);
        }
        break;
    case 32:
    {
        // Alpha is cut off at both ends: up to 3 nothing is drawn, and from 252 the colour is
        // copied whole, alpha byte included. Between them only blue, green and red are blended and
        // the pixel's own alpha byte stays.
        if (alpha <= 3)
            break;
        uint32_t const v = colour.Get32();
        int const sb = int(colour.GetBlue()), sg = int(colour.GetGreen()), sr = int(colour.GetRed());
        for (int32_t y = box.top; y < box.bottom; ++y)
        {
            uint8_t* p = m_pBits + 4 * (size_t(m_pYTable[y]) + box.left);
            for (unsigned x = 0; x < width; ++x, p += 4)
            {
                if (alpha >= 252)
                    std::memcpy(p, &v, 4);
                else
                {
                    // Arithmetic shifts of signed products, as the blend
                    // was defined.
                    p[0] = static_cast<uint8_t>(p[0] + (((sb - int(p[0])) * int(alpha)) >> 8));
                    // With 100 in the frame, 200 in the colour and alpha 128, the step is 100 *
                    // 128 >> 8 = 50, giving 150. The shift rounds down, so a colour value of 101
                    // leaves 100 unchanged, while 99 takes it to 99. As alpha is below 256, the
                    // result stays between the two values and fits the byte.
                    p[1] = static_cast<uint8_t>(p[1] + (((sg - int(p[1])) * int(alpha)) >> 8));
                    p[2] = static_cast<uint8_t>(p[2] + (((sr - int(p[2])) * int(alpha)) >> 8));
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

namespace
{
template <class T> void StorePixel(uint8_t* bits, size_t index, T const& value)
{
    // The index counts pixels of type T. Copying bytes avoids any need for the address to be
    // aligned for T.
    std::memcpy(bits + index * sizeof(T), &value, sizeof(T));
}

// Bresenham, both end points included; the end points lie inside the frame.
template <class T> void InerDrawLine(CFrame* frame, long x1, long y1, long x2, long y2, T value)
{
    uint8_t* bits = frame->GetBuffer();
    uint32_t const* rows = frame->GetYTable();
    if (!bits || !rows)
        return;
    // A dotted line skips every second pixel, beginning with a drawn one. Its last pixel is
    // therefore drawn only if the longer side is even: a span of 4 draws steps 0, 2 and 4.
    bool const dotted = CFrameInterface::s_LineRenderType == 1;
    bool draw = true;
    long const dx = x2 > x1 ? x2 - x1 : x1 - x2;
    long const dy = y2 > y1 ? y2 - y1 : y1 - y2;
    long const sx = x2 < x1 ? -1 : 1;
    long const sy = y2 < y1 ? -1 : 1;
    long x = x1, y = y1;
    if (dx < dy)
    {
        // Steep line: y moves on every step and x only when err reaches dy. From 0,0 to 2,5 err
        // starts at 2 and the pixels are 0,0 0,1 1,2 1,3 2,4 2,5. Starting at half of dy centres
        // the sideways steps.
        long err = dy >> 1;
        for (;;)
        {
            if (draw)
                StorePixel(bits, size_t(rows[y]) + size_t(x), value);
            if (y == y2)
                break;
            err += dx;
            if (err >= dy)
            {
                err -= dy;
                x += sx;
            }
            y += sy;
            if (dotted)
                draw = !draw;
        }
    }
    else
    {
        long err = dx >> 1;
        for (;;)
        {
            if (draw)
                StorePixel(bits, size_t(rows[y]) + size_t(x), value);
            // The test comes after drawing and before stepping, so a line whose end points
            // coincide draws its one pixel and stops.
            if (x == x2)
                break;
            err += dy;
            if (err >= dx)
            {
                err -= dx;
                y += sy;
            }
            x += sx;
            if (dotted)
                draw = !draw;
        }
    }
}
} // namespace

void CFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE())
        return;
    x1 -= m_UpperLeftX;
    x2 -= m_UpperLeftX;
    y1 -= m_UpperLeftY;
    y2 -= m_UpperLeftY;
    CRect const area = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    // InerDrawLine indexes rows and pixels without checking them, so it relies on ClipLine to
    // bring both end points inside the area. The points were shifted to pixel coordinates first,
    // to match an area that starts at 0, 0.
    if (!ClipLine(&area, &x1, &y1, &x2, &y2))
        return;
    switch (GetBitDepth())
    {
    case 8:
        InerDrawLine<uint8_t>(this, x1, y1, x2, y2, static_cast<uint8_t>(colour.GetColor8()));
        break;
    case 16:
        InerDrawLine<uint16_t>(this, x1, y1, x2, y2, colour.Get16());
        break;
    case 24:
    {
        uint8_t const* c = colour.Get24Bytes();
        InerDrawLine<Pixel24>(this, x1, y1, x2, y2, Pixel24{c[0], c[1], c[2]});
        break;
    }
    case 32:
    {
        // Pixel32 is filled in the order blue, green, red, alpha. The alpha is stored in the frame
        // and not used for blending.
        Pixel32 const p = {static_cast<uint8_t>(colour.GetBlue()), static_cast<uint8_t>(colour.GetGreen()),
                           static_cast<uint8_t>(colour.GetRed()), static_cast<uint8_t>(colour.GetAlpha())};
        InerDrawLine<Pixel32>(this, x1, y1, x2, y2, p);
        break;
    }
    default:
        break;
    }
}

void CFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE())
        return;
    // An undefined weak function has a null address, so testing its name tells whether it was
    // linked in. The coordinates are passed on without removing the frame's offset.
    if (RenderAALine)
        RenderAALine(this, x1, y1, x2, y2, colour);
}

// Shades a rectangle through a palette remap. At 8 bits each index is looked up directly; at 16
// and 24 bits there are no indices, so the remap is reduced to one brightness factor f. Other
// depths are left as they are.
void CFrame::TransBox(CRect const* rect, CPalette* remap)
{
    NoteContentChanged();
    if (!m_pBits || IsRLE() || !rect || !remap || !remap->GetTable())
        return;
    CRect box = *rect;
    CRect clip;
    GetClippingRect(&clip);
    if (!ClipRect(&clip, &box) || box.IsEmpty())
        return;
    box.Offset(-m_UpperLeftX, -m_UpperLeftY);
    unsigned const width = static_cast<unsigned>(box.Width());
    unsigned const depth = GetBitDepth();
    uint8_t const* table = remap->GetTable();
    if (depth == 8)
    {
        for (int32_t y = box.top; y < box.bottom; ++y)
        {
            uint8_t* p = m_pBits + m_pYTable[y] + box.left;
            for (unsigned x = 0; x < width; ++x)
                p[x] = table[p[x]];
        }
        return;
    }
    if (depth != 16 && depth != 24)
        return;
    // How much the table brightens or darkens: the blue of the mid-grey entry
    // of the game palette before and after the remap.
    CPalette const* game = CBlitType::GetGamePalette();
    unsigned const mid = game->GetColorIndex(128, 128, 128, 0, 256);
    unsigned const mapped = table[mid];
    unsigned r, g, midBlue, mappedBlue;
    game->GetRGB(mid, &r, &g, &midBlue);
    game->GetRGB(mapped, &r, &g, &mappedBlue);
    // If the mid-grey entry's blue went from 128 to 64, f is 0.5. A blue of 0 cannot be divided by
    // and counts as no change.
    float const f = midBlue ? static_cast<float>(mappedBlue) / static_cast<float>(midBlue) : 1.0f;
    if (depth == 16)
    {
        CColor shade;
        if (f > 1.0f)
        {
            // Brightening is weakened to a fifth: f = 1.5 gives a strength of 0.1 and white at
            // alpha 25. The strength is capped at 1, which it reaches at f = 6, so that alpha
            // stays within 255.
            float const strength = (f - 1.0f) * 0.2f;
            shade.SetFast(255, 255, 255, static_cast<unsigned>((strength < 1.0f ? strength : 1.0f) * 255.0f));
        }
        else
        {
            // Darkening to the factor f leaves f of the pixel: black at 1 - f.
            shade.SetFast(0, 0, 0, static_cast<unsigned>((1.0f - f) * 255.0f));
        }
        // Passes the caller's rect and not box, because FillBox clips and removes the offset
        // itself; box would be shifted twice.
        FillBox(rect, shade);
        return;
    }
    static float s_Factor = 0.0f;
    static uint8_t s_Lookup[256];
    // The lookup is kept between calls and shared by all frames, and is rebuilt only when the
    // factor changes. The starting pair agrees already: factor 0 maps every value to 0.
    if (f != s_Factor)
    {
        for (unsigned v = 0; v < 256; ++v)
        {
            float const scaled = static_cast<float>(v) * f;
            // With f = 1.5, 100 becomes 150, while 200 would become 300 and is held at 255. The
            // test must come before the cast, as converting a float outside the byte's range is
            // undefined.
            s_Lookup[v] = scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
        }
        s_Factor = f;
    }
    for (int32_t y = box.top; y < box.bottom; ++y)
    {
        uint8_t* p = m_pBits + 3 * (size_t(m_pYTable[y]) + box.left);
        // All three bytes of a pixel go through the same lookup, so the order of the channels
        // doesn't matter.
        for (unsigned i = 0; i < 3 * width; ++i)
            p[i] = s_Lookup[p[i]];
    }
}
