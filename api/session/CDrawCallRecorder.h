// The stand-in for the menu session's back buffer that records a frame's
// drawing calls instead of drawing them.
#pragma once

#include "api/session/CSourceCopies.h"
#include "api/session/DrawCallList.h"
#include "graphics/frames/CProxyFrame.h"

// A stand-in for the back buffer while the window tree and the pointer draw
// a frame: it answers every question as the back buffer does and records
// the drawing calls instead of drawing. Comparing a frame's calls with the
// last drawn frame's tells which cells of the picture changed. A call it
// cannot record (a transformed render, a whole-surface fill) only marks the
// recording as incomplete. Each call is kept as the back buffer would draw
// and mark it, so that the frame's changed rectangles are those of the
// whole picture drawn into the back buffer, whatever is drawn again, and
// calls can be drawn again clipped to a part of the picture.
class CDrawCallRecorder final : public CProxyFrame
{
public:
    using CProxyFrame::Blit;
    using CProxyFrame::Erase;
    using CProxyFrame::FillBox;
    using CProxyFrame::TransBox;

    // Nothing draws into the back buffer while a frame is recorded, so its
    // clipping rectangle is read once, not at every call.
    void Start(CFrameInterface* back, DrawCallList* calls);
    bool IsComplete() const { return m_Complete; }
    // Frees the copies of sources that no call of the last two recordings uses.
    void DropUnusedCopies() { m_Copies.DropUnused(); }
    void GetClippingRect(CRect* out) const override { *out = m_Clip; }

    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
              CBlitType const* blitType) override;
    // The loop every surface has, here with the recording inlined and the
    // blit type's properties read once for the run.
    void BlitRun(CBlitRunItem* items, unsigned count, CBlitType const* blitType) override;
    bool Render(CRenderableObject const&) override { return m_Complete = false; }
    void Erase() override { m_Complete = false; }
    void Erase(CRect* rect) override;
    void Fill(CColor const& colour) override;
    void Fill8(unsigned) override { m_Complete = false; }
    void FillBox(CRect const* rect, CColor const& colour) override;
    void TransBox(CRect const* rect, CPalette* remap) override;
    void PSet(long x, long y, CColor const& colour) override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;

private:
    // A call that needs no clipping (a glyph well inside the picture) is
    // left as it is, as ClipRects would leave it.
    static bool Clip(CRect const* clip, CRect* source, CRect* destination);
    bool AddBlit(CFrameInterface const* source, CRect const& sourceRect, CRect const& destRect,
                 CBlitType const* blitType, float opacity, bool wrapsSource);
    // A new zeroed call of that kind, area and marking at the end of the list.
    DrawCall& Add(DrawCallKind kind, CRect const& area, MarkKind marks);
    void AddLine(DrawCallKind kind, CRect const& marked, float x1, float y1, float x2, float y2,
                 CColor const& colour, uint64_t style);

    DrawCallList* m_pCalls = nullptr;
    CSourceCopies m_Copies;
    uint64_t m_StartVersion = 0;  // the last content version when the recording started
    CRect m_Clip = {0, 0, 0, 0};  // the back buffer's clipping rectangle
    int m_BackX = 0, m_BackY = 0; // the back buffer's upper-left offset
    bool m_Complete = true;
};
