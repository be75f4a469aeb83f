/*
 * Supplies the base behaviour shared by drawing surfaces: convenience overloads that reduce to the
 * virtual Blit, FillBox, Line and TransBox, and the clipping helpers for rectangles and lines.
 * Rectangles are half-open throughout, so right and bottom name the first column and row outside.
 * Both ClipLine overloads run one template, which classifies the end points by the edges they lie
 * beyond, moves them onto those edges and then checks the result. The dotted outline works through
 * the shared static line style, which it sets and restores around its calls. A renderable object's
 * single-pixel query draws into a one-pixel frame and compares the result with a key colour.
 */
#include "graphics/frames/CFrameInterface.h"

#include <utility>

#include "graphics/frames/CFrame.h"

// Constants built without tables: constant-initialised, so usable by any
// static initialiser.
CColor const CFrameInterface::BLACK(0, 0, 0, 255, 0x0000, CColor::FAST);
CColor const CFrameInterface::WHITE(255, 255, 255, 255, 0xFFFF, CColor::FAST);
CColor const CFrameInterface::NOTHING(0, 0, 0, 0, 0x0000, CColor::FAST);

int CFrameInterface::s_LineRenderType = 0;

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CFrameInterface, CObject, 2.0f)

CFrameInterface::CFrameInterface()
{
    InitProperties();
}

CFrameInterface::~CFrameInterface()
{
    FreeProperties();
}

void CFrameInterface::AddProperties() {}

void CFrameInterface::BlitRun(CBlitRunItem* items, unsigned count, CBlitType const* blitType)
{
    // The result of each Blit is ignored, so an item that draws nothing does not stop those after
    // it.
    for (unsigned i = 0; i < count; ++i)
        Blit(items[i].source, &items[i].sourceRect, &items[i].destRect, blitType);
}

bool CFrameInterface::Blit(CFrameInterface const* source, long x, long y, CBlitType const* blitType)
{
    CRect sourceRect;
    // The source's clipping rectangle is in its own surface coordinates, whose origin is the hot
    // spot, so shifting it by (x, y) lands the hot spot there. If that rectangle is {-4, -4, 6,
    // 6}, a blit at (100, 50) goes to {96, 46, 106, 56}. Both rectangles are locals because the
    // virtual Blit may change them.
    source->GetClippingRect(&sourceRect);
    CRect destRect = sourceRect;
    destRect.Offset(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return Blit(source, &sourceRect, &destRect, blitType);
}

void CFrameInterface::FillBox(long x1, long y1, long x2, long y2, CColor const& colour)
{
    CRect const rect = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                        static_cast<int32_t>(y2)};
    FillBox(&rect, colour);
}

void CFrameInterface::Box(CRect const* rect, CColor const& colour)
{
    int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    // Each edge is a filled strip one pixel thick lying within the rectangle. For {2, 3, 6, 8} the
    // strips are rows 3 and 7 and columns 2 and 5.
    FillBox(l, t, r, t + 1, colour);
    FillBox(l, b - 1, r, b, colour);
    FillBox(l, t, l + 1, b, colour);
    FillBox(r - 1, t, r, b, colour);
}

void CFrameInterface::DotBox(CRect const* rect, CColor const& colour)
{
    // The style is static and read by every surface's Line, so the previous value must be put back
    // before returning.
    int const saved = s_LineRenderType;
    s_LineRenderType = 1;
    long const l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    // Line includes both end points, hence r - 1 and b - 1 to stay within the half-open rectangle.
    Line(l, t, r - 1, t, colour);
    Line(l, b - 1, r - 1, b - 1, colour);
    Line(l, t, l, b - 1, colour);
    Line(r - 1, t, r - 1, b - 1, colour);
    s_LineRenderType = saved;
}

void CFrameInterface::TransBox(long x1, long y1, long x2, long y2, CPalette* remap)
{
    // Only inverted boxes stop here; one of zero width or height still reaches the virtual
    // TransBox.
    if (y1 > y2 || x1 > x2)
        return;
    CRect const rect = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                        static_cast<int32_t>(y2)};
    TransBox(&rect, remap);
}

// ---------------------------------------------------------------------------
// Clipping

bool CFrameInterface::ClipRect(CRect const* clip, CRect* rect)
{
    // Emptiness is tested only after an edge has moved, so a rectangle needing no clipping answers
    // true as it stands. On false, rect may already be partly changed.
    if (rect->top < clip->top)
    {
        rect->top = clip->top;
        if (rect->top >= rect->bottom)
            return false;
    }
    if (rect->bottom > clip->bottom)
    {
        rect->bottom = clip->bottom;
        if (rect->bottom <= rect->top)
            return false;
    }
    if (rect->left < clip->left)
    {
        rect->left = clip->left;
        if (rect->left >= rect->right)
            return false;
    }
    if (rect->right > clip->right)
    {
        rect->right = clip->right;
        return rect->right > rect->left;
    }
    return true;
}

bool CFrameInterface::ClipRects(CRect const* clip, CRect* source, CRect* destination)
{
    // 64-bit differences: surface coordinates may lie anywhere in the int
    // range.
    if (destination->top < clip->top)
    {
        // The source edge moves by as many pixels as the destination edge, which assumes an
        // unscaled blit. With clip top 0, destination top -3 and source top 10, the source top
        // becomes 13.
        source->top = static_cast<int32_t>(int64_t(source->top) + clip->top - destination->top);
        destination->top = clip->top;
        if (destination->top >= destination->bottom)
            return false;
    }
    if (destination->bottom > clip->bottom)
    {
        source->bottom = static_cast<int32_t>(int64_t(source->bottom) + clip->bottom - destination->bottom);
        destination->bottom = clip->bottom;
        if (destination->bottom <= destination->top)
            return false;
    }
    if (destination->left < clip->left)
    {
        source->left = static_cast<int32_t>(int64_t(source->left) + clip->left - destination->left);
        destination->left = clip->left;
        if (destination->left >= destination->right)
            return false;
    }
    if (destination->right > clip->right)
    {
        source->right = static_cast<int32_t>(int64_t(source->right) + clip->right - destination->right);
        destination->right = clip->right;
        return destination->right > destination->left;
    }
    return true;
}

namespace
{
template <class R, class T> bool Inside(R const* clip, T x, T y)
{
    return x >= clip->left && y >= clip->top && x < clip->right && y < clip->bottom;
}

template <class R, class T> unsigned OutCode(R const* clip, T x, T y)
{
    // One bit per edge: 1 top, 2 right, 4 bottom, 8 left. A point beyond a corner carries two
    // bits, and 0 means inside.
    unsigned code = 0;
    if (y < clip->top)
        code |= 1;
    if (x >= clip->right)
        code |= 2;
    if (y >= clip->bottom)
        code |= 4;
    if (x < clip->left)
        code |= 8;
    return code;
}

template <class T> T FromFloat(float v)
{
    return static_cast<T>(v);
}
// Truncation toward zero, held to the range of long so that a far-away
// intersection cannot overflow the conversion.
template <> long FromFloat<long>(float v)
{
    // Only NaN differs from itself; it becomes 0 because converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    if (v >= 9.0e18f)
        return static_cast<long>(9.0e18f);
    if (v <= -9.0e18f)
        return static_cast<long>(-9.0e18f);
    return static_cast<long>(v);
}

// Moves (x, y) along the line through (ax, ay) onto the clip edges its code
// names, in the order top, right, bottom, left.
template <class R, class T> void ComplexClipPointOnLineTemplate(R const* clip, T ax, T ay, T* x, T* y, unsigned code)
{
    // The caller handles vertical and horizontal lines itself, as this form divides by both the x
    // difference and the slope. Slope and intercept are taken before the point moves, so every
    // later edge still uses the original line. With clip {0, 0, 10, 10}, a = (5, 5) and the point
    // (-5, 0), m is 0.5 and c is 2.5; the left edge gives (0, 2) for long coordinates.
    float const m = (static_cast<float>(*y) - static_cast<float>(ay)) / (static_cast<float>(*x) - static_cast<float>(ax));
    float const c = static_cast<float>(*y) - static_cast<float>(*x) * m;
    if (code & 1)
    {
        *y = clip->top;
        *x = FromFloat<T>((static_cast<float>(clip->top) - c) / m);
        // A point beyond a corner may cross the first edge outside the clip; only then is its next
        // edge tried.
        if (Inside(clip, *x, *y))
            return;
    }
    if (code & 2)
    {
        *x = clip->right - 1;
        *y = FromFloat<T>(static_cast<float>(*x) * m + c);
        if (Inside(clip, *x, *y))
            return;
    }
    if (code & 4)
    {
        *y = clip->bottom - 1;
        *x = FromFloat<T>((static_cast<float>(*y) - c) / m);
        if (Inside(clip, *x, *y))
            return;
    }
    if (code & 8)
    {
        *x = clip->left;
        *y = FromFloat<T>(m * static_cast<float>(clip->left) + c);
    }
}

template <class R, class T> bool ClipLineTemplate(R const* clip, T* x1, T* y1, T* x2, T* y2)
{
    if (Inside(clip, *x1, *y1) && Inside(clip, *x2, *y2))
        return true;
    unsigned const code1 = OutCode(clip, *x1, *y1);
    unsigned const code2 = OutCode(clip, *x2, *y2);
    // A shared bit means both ends lie beyond the same edge, so no part of the line can be inside.
    if (code1 & code2)
        return false;
    // Work on copies: a rejected line must leave the caller's values unchanged, and the second end
    // is clipped against the original first end.
    T nx1 = *x1, ny1 = *y1, nx2 = *x2, ny2 = *y2;
    if (code1)
    {
        // A vertical line reaching this point has its x within the clip, or both codes would share
        // a side bit. Only y needs to move; the horizontal case mirrors this.
        if (*x1 == *x2)
            ny1 = *y1 < clip->top ? clip->top : clip->bottom - 1;
        else if (*y1 == *y2)
            nx1 = *x1 < clip->left ? clip->left : clip->right - 1;
        else
            ComplexClipPointOnLineTemplate(clip, *x2, *y2, &nx1, &ny1, code1);
    }
    if (code2)
    {
        if (*x1 == *x2)
            ny2 = *y2 < clip->top ? clip->top : clip->bottom - 1;
        else if (*y1 == *y2)
            nx2 = *x2 < clip->left ? clip->left : clip->right - 1;
        else
            ComplexClipPointOnLineTemplate(clip, *x1, *y1, &nx2, &ny2, code2);
    }
    // A diagonal can pass a corner without sharing a bit. With clip {0, 0, 10, 10}, the line (-6,
    // 2) to (2, -6) has codes 8 and 1, but its left crossing is (0, -4), so it is rejected.
    if (!Inside(clip, nx1, ny1) || !Inside(clip, nx2, ny2))
        return false;
    *x1 = nx1;
    *y1 = ny1;
    *x2 = nx2;
    *y2 = ny2;
    return true;
}
} // namespace

bool CFrameInterface::ClipLine(CRect const* clip, long* x1, long* y1, long* x2, long* y2)
{
    return ClipLineTemplate<CRect, long>(clip, x1, y1, x2, y2);
}

bool CFrameInterface::ClipLine(CFRect const* clip, float* x1, float* y1, float* x2, float* y2)
{
    return ClipLineTemplate<CFRect, float>(clip, x1, y1, x2, y2);
}

// ---------------------------------------------------------------------------
// CRenderableObject

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CRenderableObject, CObject, 1.0f)

CRenderableObject::CRenderableObject()
    : m_Flags(0), m_ColorMultiplier(CFrameInterface::WHITE), m_X(0), m_Y(0), m_Draw(true), m_Clip(false),
      m_ClipRect{0, 0, 0, 0}, m_BoundingRect{0, 0, 0, 0}
{
    InitProperties();
}

CRenderableObject::~CRenderableObject()
{
    FreeProperties();
}

void CRenderableObject::AddProperties() {}

bool CRenderableObject::GetOutputPixel(long x, long y, CColor* out) const
{
    CFrame probe;
    probe.Initialize(1, 1, 32);
    // The offset gives the frame's only pixel the surface coordinate (x, y), so the object draws
    // at its usual position.
    probe.SetUpperLeftOffset(static_cast<int>(x), static_cast<int>(y));
    CColor probeColour;
    probeColour.SetFast(250, 0, 250, 0);
    probe.Fill(probeColour);
    Render(&probe);
    CColor read;
    probe.PPoint(x, y, &read);
    // An unchanged key colour counts as not drawn, so an object that leaves exactly this colour
    // also answers false. In that case out is not written.
    if (read.GetRed() == 250 && read.GetGreen() == 0 && read.GetBlue() == 250 && read.GetAlpha() == 0)
        return false;
    if (out)
        out->SetAccurate(read.GetRed(), read.GetGreen(), read.GetBlue(), read.GetAlpha());
    return true;
}
