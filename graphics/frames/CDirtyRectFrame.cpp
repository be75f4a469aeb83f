#include "graphics/frames/CDirtyRectFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/render/CBlitNormal.h"

NIMBREL_IMPLEMENT_CLASS(CDirtyRectFrame, CFrame, 0.0f)

void CDirtyRectFrame::AddProperties() {}

namespace
{
inline int32_t ToInt32(long v)
{
    return static_cast<int32_t>(std::clamp<long>(v, std::numeric_limits<int32_t>::min() / 2,
                                                 std::numeric_limits<int32_t>::max() / 2));
}

// Truncation toward zero, kept in range (a coordinate far outside any
// surface marks nothing anyway).
inline int32_t Truncate(float v)
{
    if (!(v > -1.0e9f))
        return -1000000000;
    if (!(v < 1.0e9f))
        return 1000000000;
    return static_cast<int32_t>(v);
}
} // namespace

CDirtyRectFrame::CDirtyRectFrame()
    : m_pEraseFrame(nullptr), m_pPlainEraseOf(nullptr), m_pPlainEraseBits(nullptr), m_CurrentBuffer(0),
      m_NumBuffers(3), m_pCurrent(nullptr), m_pPrevious(nullptr), m_pClippingRectOverride(nullptr),
      m_BlitMode(BLIT_MODE_MARK)
{
    InitProperties();
    m_EraseColor.Zero();
    SetNumBuffers(3);
}

CDirtyRectFrame::~CDirtyRectFrame()
{
    delete[] m_pCurrent;
    delete[] m_pPrevious;
    FreeProperties();
}

void CDirtyRectFrame::SetNumBuffers(unsigned n)
{
    // Every marking and copying operation uses the current pair.
    if (n == 0)
        n = 1;
    delete[] m_pCurrent;
    delete[] m_pPrevious;
    m_NumBuffers = n;
    m_CurrentBuffer = 0;
    m_pCurrent = new CDirtyRects[n];
    m_pPrevious = new CDirtyRects[n];
    ResizeSets();
}

void CDirtyRectFrame::ResizeSets()
{
    long const w = GetWidth();
    long const h = GetHeight();
    for (unsigned i = 0; i < m_NumBuffers; ++i)
    {
        m_pCurrent[i].SetSize(w, h);
        m_pPrevious[i].SetSize(w, h);
    }
    m_UnionSet.SetSize(w, h);
    m_EraseSet.SetSize(w, h);
}

void CDirtyRectFrame::Initialize(unsigned width, unsigned height, unsigned bitDepth)
{
    CFrame::Initialize(width, height, bitDepth);
    ResizeSets();
    SetAllBuffersDirty();
}

void CDirtyRectFrame::SetAllBuffersDirty()
{
    for (unsigned i = 0; i < m_NumBuffers; ++i)
        m_pCurrent[i].SetDirty();
    m_EraseSet.SetDirty();
}

void CDirtyRectFrame::SetEraseFrame(CFrameInterface* frame)
{
    m_pEraseFrame = frame;
    SetAllBuffersDirty();
    MakePlainEraseCopy();
}

// Restoring the background is most of a full redraw; a plain picture is
// restored by row copies, several times faster than decoding run-length rows.
// The frame is decoded onto all-zero and onto all-one pixels: where the two
// agree, no pixel depends on what lies under it (every 565 draw of a
// run-length row, copy, blend or skip, is monotonic in each channel of the
// destination), so the copy is exactly what decoding would draw.
void CDirtyRectFrame::MakePlainEraseCopy()
{
    m_pPlainEraseOf = nullptr;
    m_pPlainEraseBits = nullptr;
    m_PlainErase.DeallocateBits();
    CFrameInterface const* frame = m_pEraseFrame;
    if (!frame || GetBitDepth() != 16 || frame->GetBitDepth() != 16 ||
        (frame->GetFlags() & FRAME_RLE_MASK) == 0 || !frame->GetBuffer() || frame->GetWidth() == 0 ||
        frame->GetHeight() == 0 || !BlitNormal.IsOpaque())
        return;
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    CFrame high;
    m_PlainErase.Initialize(width, height, 16);
    high.Initialize(width, height, 16);
    if (!m_PlainErase.GetBuffer() || !high.GetBuffer())
    {
        m_PlainErase.DeallocateBits();
        return;
    }
    m_PlainErase.Fill8(0);
    high.Fill8(0xFF);
    CRect const whole = {0, 0, int32_t(width), int32_t(height)};
    bool same = m_PlainErase.CFrame::BlitFast(frame, &whole, &whole, &BlitNormal) &&
                high.CFrame::BlitFast(frame, &whole, &whole, &BlitNormal);
    for (unsigned y = 0; same && y < height; ++y)
        same = std::memcmp(m_PlainErase.GetBuffer() + size_t(m_PlainErase.GetYTable()[y]) * 2,
                           high.GetBuffer() + size_t(high.GetYTable()[y]) * 2, size_t(width) * 2) == 0;
    if (!same)
    {
        m_PlainErase.DeallocateBits();
        return;
    }
    m_pPlainEraseOf = frame;
    m_pPlainEraseBits = frame->GetBuffer();
}

CFrameInterface const* CDirtyRectFrame::PlainEraseSource() const
{
    // Only the opaque "Normal" decodes as the copy was made; a back buffer
    // of another depth draws differently.
    if (!m_pPlainEraseOf || m_pPlainEraseOf != m_pEraseFrame ||
        m_pEraseFrame->GetBuffer() != m_pPlainEraseBits ||
        m_pEraseFrame->GetWidth() != m_PlainErase.GetWidth() ||
        m_pEraseFrame->GetHeight() != m_PlainErase.GetHeight() || GetBitDepth() != 16 ||
        !BlitNormal.IsOpaque())
        return nullptr;
    return &m_PlainErase;
}

void CDirtyRectFrame::Mark(CRect const* r)
{
    m_pCurrent[m_CurrentBuffer].SetDirty(r);
    m_EraseSet.SetDirty(r);
}

// ---------------------------------------------------------------------------
// Copy-out

template <class F> void CDirtyRectFrame::ForEachRectToCopy(CFrameInterface* target, int x, int y, F f)
{
    m_UnionSet = m_pCurrent[m_CurrentBuffer];
    m_UnionSet += m_pPrevious[m_CurrentBuffer];
    CRect targetClip;
    target->GetClippingRect(&targetClip);
    int32_t const width = static_cast<int32_t>(GetWidth());
    int32_t const height = static_cast<int32_t>(GetHeight());
    m_UnionSet.ForEachRect(
        [&](CRect source)
        {
            // The last, partial cells reach beyond the surface.
            source.right = std::min(source.right, width);
            source.bottom = std::min(source.bottom, height);
            CRect dest = source;
            dest.Offset(x, y);
            // A target smaller than the rectangles (or an offset that pushes
            // them off it) trims them on every edge.
            if (ClipRects(&targetClip, &source, &dest) && !dest.IsEmpty())
                f(source, dest);
        });
}

CArrayNonPOD<CRect>* CDirtyRectFrame::GetDirtyRectsToDrawList(CFrameInterface* target, int x, int y)
{
    // One list for the process, reused so that a frame allocates nothing
    // once the list has grown to its working size.
    static CArrayNonPOD<CRect> s_List;
    s_List.Zero();
    ForEachRectToCopy(target, x, y, [](CRect const&, CRect const& dest) { s_List.Add(dest); });
    return &s_List;
}

void CDirtyRectFrame::DrawDirtyRectsWithOffset(CFrameInterface* target, int x, int y,
                                               CBlitType const* blitType)
{
    ForEachRectToCopy(target, x, y,
                      [&](CRect const& source, CRect const& dest)
                      {
                          CRect s = source;
                          CRect d = dest;
                          target->Blit(this, &s, &d, blitType);
                      });
    CommitDrawnRects();
}

void CDirtyRectFrame::DrawRectsWithOffset(CFrameInterface* target, int x, int y, CBlitType const* blitType,
                                          CArrayNonPOD<CRect> const& rects)
{
    CRect targetClip;
    target->GetClippingRect(&targetClip);
    CRect const surface = {0, 0, static_cast<int32_t>(GetWidth()), static_cast<int32_t>(GetHeight())};
    for (CRect const& rect : rects)
    {
        CRect dest = rect;
        CRect source = rect;
        source.Offset(-x, -y);
        // Kept within this frame and the target whatever the caller gives.
        CRect within = surface;
        if (!ClipRects(&within, &dest, &source) || !ClipRects(&targetClip, &source, &dest) || dest.IsEmpty())
            continue;
        target->Blit(this, &source, &dest, blitType);
    }
    CommitDrawnRects();
}

void CDirtyRectFrame::CommitDrawnRects()
{
    // Between two commits the union of current and previous is what was
    // drawn in this frame and the one before: new areas, and areas that
    // showed something last frame and have been restored since.
    m_pPrevious[m_CurrentBuffer] = m_pCurrent[m_CurrentBuffer];
    m_pCurrent[m_CurrentBuffer].SetClean();
}

// ---------------------------------------------------------------------------
// Restoring the background

void CDirtyRectFrame::Erase()
{
    CRect clip;
    GetClippingRect(&clip);
    CRect eraseArea = {0, 0, 0, 0};
    CFrameInterface const* plain = PlainEraseSource();
    CFrameInterface const* from = plain ? plain : m_pEraseFrame;
    if (m_pEraseFrame)
        eraseArea = CRect{0, 0, static_cast<int32_t>(m_pEraseFrame->GetWidth()),
                          static_cast<int32_t>(m_pEraseFrame->GetHeight())};
    m_EraseSet.ForEachRect(
        [&](CRect r)
        {
            if (m_pEraseFrame)
            {
                CRect source = r;
                // The pixels at the same coordinates of the erase frame; an
                // erase frame smaller than the back buffer restores what it
                // covers.
                if (ClipRects(&clip, &source, &r) && ClipRects(&eraseArea, &r, &source) && !r.IsEmpty())
                    CFrame::BlitFast(from, &source, &r, &BlitNormal);
            }
            else if (m_EraseColor.GetAlpha() != 0)
            {
                CFrame::FillBox(&r, m_EraseColor);
            }
            else
            {
                CFrame::Erase(&r);
            }
        });
    m_EraseSet.SetClean();
}

// ---------------------------------------------------------------------------
// Drawing, marked

void CDirtyRectFrame::Erase(CRect* rect)
{
    Mark(rect);
    CFrame::Erase(rect);
}

void CDirtyRectFrame::Fill(CColor const& colour)
{
    m_pCurrent[m_CurrentBuffer].SetDirty();
    m_EraseSet.SetDirty();
    CFrame::Fill(colour);
}

void CDirtyRectFrame::FillBox(CRect const* rect, CColor const& colour)
{
    Mark(rect);
    CFrame::FillBox(rect, colour);
}

void CDirtyRectFrame::TransBox(CRect const* rect, CPalette* remap)
{
    Mark(rect);
    CFrame::TransBox(rect, remap);
}

void CDirtyRectFrame::GetClippingRect(CRect* out) const
{
    if (m_pClippingRectOverride)
        *out = *m_pClippingRectOverride;
    else
        CFrame::GetClippingRect(out);
}

CRect CDirtyRectFrame::LineArea(long x1, long y1, long x2, long y2)
{
    return CRect{ToInt32(std::min(x1, x2)), ToInt32(std::min(y1, y2)), ToInt32(std::max(x1, x2)) + 1,
                 ToInt32(std::max(y1, y2)) + 1};
}

CRect CDirtyRectFrame::LineFloatArea(float x1, float y1, float x2, float y2)
{
    // One pixel of margin: the anti-aliased line covers the pixels beside
    // its end points.
    return CRect{Truncate(std::min(x1, x2)) - 1, Truncate(std::min(y1, y2)) - 1,
                 Truncate(std::max(x1, x2) + 1.0f) + 1, Truncate(std::max(y1, y2) + 1.0f) + 1};
}

CRect CDirtyRectFrame::PointArea(long x, long y)
{
    return CRect{ToInt32(x), ToInt32(y), ToInt32(x) + 1, ToInt32(y) + 1};
}

void CDirtyRectFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    CRect const r = LineArea(x1, y1, x2, y2);
    Mark(&r);
    CFrame::Line(x1, y1, x2, y2, colour);
}

void CDirtyRectFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    CRect const r = LineFloatArea(x1, y1, x2, y2);
    Mark(&r);
    CFrame::LineFloat(x1, y1, x2, y2, colour);
}

void CDirtyRectFrame::PSet(long x, long y, CColor const& colour)
{
    CRect const r = PointArea(x, y);
    Mark(&r);
    CFrame::PSet(x, y, colour);
}

bool CDirtyRectFrame::BlitFast(CFrameInterface const* source, CRect const* sourceRect, CRect const* destRect,
                               CBlitType const* blitType)
{
    switch (m_BlitMode)
    {
    case BLIT_MODE_MARK:
        Mark(destRect);
        return CFrame::BlitFast(source, sourceRect, destRect, blitType);
    case BLIT_MODE_INTO_DIRTY:
        return BlitFastOnlyIntoRectThatAreAlreadyDirty(source, sourceRect, destRect, blitType);
    default:
        return CFrame::BlitFast(source, sourceRect, destRect, blitType);
    }
}

bool CDirtyRectFrame::BlitFastOnlyIntoRectThatAreAlreadyDirty(CFrameInterface const* source,
                                                              CRect const* sourceRect, CRect const* destRect,
                                                              CBlitType const* blitType)
{
    unsigned const sx = m_EraseSet.GetShiftX();
    unsigned const sy = m_EraseSet.GetShiftY();
    long const firstColumn = std::max<long>(destRect->left >> sx, 0);
    long const lastColumn =
        std::min<long>(destRect->right >> sx, static_cast<long>(m_EraseSet.GetCellsAcross()) - 1);
    long const firstRow = std::max<long>(destRect->top >> sy, 0);
    long const lastRow =
        std::min<long>(destRect->bottom >> sy, static_cast<long>(m_EraseSet.GetCellsDown()) - 1);
    bool drawn = false;
    for (long cy = firstRow; cy <= lastRow; ++cy)
    {
        for (unsigned cx = static_cast<unsigned>(firstColumn); static_cast<long>(cx) <= lastColumn; ++cx)
        {
            if (!m_EraseSet.GetCell(cx, static_cast<unsigned>(cy))->dirty)
                continue;
            CRect r;
            m_EraseSet.BuildDirtyRect(cx, static_cast<unsigned>(cy), static_cast<unsigned>(lastColumn) + 1,
                                      &r);
            CRect s = *sourceRect;
            CRect d = *destRect;
            if (ClipRects(&r, &s, &d) && !d.IsEmpty())
                drawn = CFrame::BlitFast(source, &s, &d, blitType) || drawn;
        }
    }
    return drawn;
}
