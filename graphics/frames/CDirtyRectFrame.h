#pragma once
// The back buffer of a menu session. Every drawing call notes the area it
// touches in 32 x 32 cells; from these the back buffer lists the rectangles
// that changed in this frame and the one before, copies exactly those into
// the host's buffer, and restores every area drawn since the last restore
// from an erase frame (the session's background), so that the next frame is
// drawn onto a clean background.
//
// Per frame: draw (marks the current and erase sets) -> GetDirtyRectsToDrawList
// -> DrawDirtyRectsWithOffset (previous = current, current clean) -> Erase
// (erase set clean).

#include "core/memory/CArrayBase.h"
#include "graphics/frames/CDirtyRects.h"
#include "graphics/frames/CFrame.h"

class CDirtyRectFrame : public CFrame
{
    NIMBREL_DECLARE_CLASS(CDirtyRectFrame)
public:
    using CFrame::Blit;
    using CFrame::Erase;
    using CFrame::FillBox;
    using CFrame::Initialize;
    using CFrame::TransBox;

    // Blit modes: what blits into the back buffer do.
    enum : unsigned
    {
        BLIT_MODE_MARK = 0,       // drawn and marked
        BLIT_MODE_NO_MARK = 1,    // drawn, not marked
        BLIT_MODE_INTO_DIRTY = 2, // drawn only into cells the erase set holds, not marked
    };

    CDirtyRectFrame();
    ~CDirtyRectFrame() override;

    // n pairs of (current, previous) sets, all clean, at the present size;
    // the current buffer becomes 0. Zero buffers are taken as one.
    void SetNumBuffers(unsigned n);
    // New bits (offset 0), every set resized, everything dirty.
    void Initialize(unsigned width, unsigned height, unsigned bitDepth);
    // Every current set and the erase set fully dirty: the next copy-out and
    // the next restore cover the whole surface.
    void SetAllBuffersDirty();
    // Not owned; may be null (the erase colour is used then). A 16-bit
    // run-length frame that draws every pixel opaque is decoded once, here,
    // and restored by straight copies of that plain picture (the same
    // pixels). A frame given other pixels after it was set must be set
    // again (a frame whose buffer is released or replaced is no longer
    // restored from the copy).
    void SetEraseFrame(CFrameInterface* frame);
    CFrameInterface* GetEraseFrame() const { return m_pEraseFrame; }

    // The rectangles to copy into target at offset (x, y), in the target's
    // coordinates: ordered row by row from the top, left to right, never
    // overlapping, each within one cell row. Clipped to this frame and to
    // the target on every edge; empty ones are dropped. The list is reused
    // (emptied, storage kept) by the next call. The dirty sets stay as they are.
    CArrayNonPOD<CRect>* GetDirtyRectsToDrawList(CFrameInterface* target, int x, int y);
    // Blits the same rectangles into target through the blit type, then
    // commits: previous = current, current clean.
    void DrawDirtyRectsWithOffset(CFrameInterface* target, int x, int y, CBlitType const* blitType);
    // The same with a caller's list in the target's coordinates (a subset of
    // the rectangles above, such as the parts that really changed), then the
    // same commit.
    void DrawRectsWithOffset(CFrameInterface* target, int x, int y, CBlitType const* blitType,
                             CArrayNonPOD<CRect> const& rects);

    // Restores every area of the erase set from the erase frame (or fills
    // it with the erase colour) and cleans the erase set.
    void Erase() override;
    // Clears the rectangle to 0 (marked); the background is not restored.
    void Erase(CRect* rect) override;
    void Fill(CColor const& colour) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    void GetClippingRect(CRect* out) const override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    void PSet(long x, long y, CColor const& colour) override;
    void TransBox(CRect const* rect, CPalette* remap) override;
    bool BlitFast(CFrameInterface const* source, CRect const* sourceRect, CRect const* destRect,
                  CBlitType const* blitType) override;

    // The areas the drawing operations mark, for a caller that notes the
    // same cells for calls it has not drawn yet.
    static CRect PointArea(long x, long y);
    static CRect LineArea(long x1, long y1, long x2, long y2);
    static CRect LineFloatArea(float x1, float y1, float x2, float y2);

    void SetBlitMode(unsigned mode) { m_BlitMode = mode; }
    unsigned GetBlitMode() const { return m_BlitMode; }
    // Not owned; null: the frame's own clipping rectangle.
    void SetClippingRectOverride(CRect* rect) { m_pClippingRectOverride = rect; }

    unsigned GetNumBuffers() const { return m_NumBuffers; }
    CDirtyRects const& GetCurrentSet() const { return m_pCurrent[m_CurrentBuffer]; }
    CDirtyRects const& GetPreviousSet() const { return m_pPrevious[m_CurrentBuffer]; }
    CDirtyRects const& GetEraseSet() const { return m_EraseSet; }

private:
    // Notes r in the current buffer's current set and in the erase set.
    void Mark(CRect const* r);
    void ResizeSets();
    // Union of current and previous into m_UnionSet; calls f(source rect)
    // for each rectangle to copy, clipped as the list describes.
    template <class F> void ForEachRectToCopy(CFrameInterface* target, int x, int y, F f);
    // After a copy-out: previous = current, current clean.
    void CommitDrawnRects();
    bool BlitFastOnlyIntoRectThatAreAlreadyDirty(CFrameInterface const* source, CRect const* sourceRect,
                                                 CRect const* destRect, CBlitType const* blitType);
    // The plain copy of the erase frame, when it has one and it still holds.
    void MakePlainEraseCopy();
    CFrameInterface const* PlainEraseSource() const;

    CColor m_EraseColor;             // opaque black
    CFrameInterface* m_pEraseFrame;  // not owned; the background restored by Erase
    CFrame m_PlainErase;             // the erase frame decoded, when m_pPlainEraseOf is set
    CFrameInterface const* m_pPlainEraseOf; // the erase frame m_PlainErase was decoded from, or null
    uint8_t const* m_pPlainEraseBits;       // that frame's buffer then
    unsigned m_CurrentBuffer;        // the pair marking and copying use
    unsigned m_NumBuffers;           // pairs in m_pCurrent and m_pPrevious
    CDirtyRects* m_pCurrent;         // owned, one per buffer: drawn since the last copy-out
    CDirtyRects* m_pPrevious;        // owned, one per buffer: the current set at the last copy-out
    CDirtyRects m_EraseSet;          // drawn since the last Erase
    CDirtyRects m_UnionSet;          // scratch of the list operations
    CRect* m_pClippingRectOverride;  // not owned; null: none
    unsigned m_BlitMode;             // BLIT_MODE_*
};
