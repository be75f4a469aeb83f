#pragma once
// Proxy frames: drawing surfaces that own no pixels and pass every drawing
// call on to a target surface, changed on the way.
//   CProxyFrame              plain forwarding; the base of every proxy
//   COffsetProxyFrame        every coordinate moved by an offset
//   CClippedProxyFrame       every drawing call clipped to a rectangle
//   COffsetClippedProxyFrame both: the surface every window draws into, so
//                            that it draws in its own coordinates and only
//                            inside its visible area
// A proxy never owns, copies or frees its target; the target must outlive
// every call made through the proxy. Palette, bounding-rectangle and mip-map
// queries are not forwarded: a proxy answers them with the defaults.

#include "graphics/frames/CFrameInterface.h"

class CProxyFrame : public CFrameInterface
{
    NIMBREL_DECLARE_CLASS(CProxyFrame)
public:
    CProxyFrame();
    ~CProxyFrame() override;

    unsigned GetMemorySize() const override;

    using CFrameInterface::Blit;
    using CFrameInterface::Erase;
    using CFrameInterface::FillBox;
    using CFrameInterface::TransBox;
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    bool Render(CRenderableObject const& object) override;
    void Erase() override;
    void Erase(CRect* rect) override;
    void Fill(CColor const& colour) override;
    void Fill8(unsigned value) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    unsigned GetBitDepth() const override;
    unsigned GetBytesPerPixel() const override;
    uint8_t* GetBuffer() const override;
    uint8_t* GetBandBuffer(unsigned band) const override;
    void GetClippingRect(CRect* out) const override;
    CFrameInterface* GetFinalTarget() override;
    uint32_t GetFlags() const override;
    unsigned GetHeight() const override;
    unsigned GetScanWidth() const override;
    unsigned GetShiftX() const override;
    unsigned GetShiftY() const override;
    int GetUpperLeftOffsetX() const override;
    int GetUpperLeftOffsetY() const override;
    unsigned GetWidth() const override;
    uint32_t* GetYTable() const override;
    uint32_t* GetBandYTable(unsigned band) const override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    unsigned PPoint(long x, long y) const override;
    bool PPoint(long x, long y, CColor* out) const override;
    void PSet(long x, long y, CColor const& colour) override;
    bool Touching(long x, long y) const override;
    void TransBox(CRect const* rect, CPalette* remap) override;

    virtual void SetTarget(CFrameInterface* target) { m_pTarget = target; }
    CFrameInterface* GetTarget() const { return m_pTarget; }

protected:
    CFrameInterface* m_pTarget; // not owned; null until set
};

// Maps (x, y) to (x - ox, y - oy) in the target.
class COffsetProxyFrame : public CProxyFrame
{
    NIMBREL_DECLARE_CLASS(COffsetProxyFrame)
public:
    COffsetProxyFrame();
    ~COffsetProxyFrame() override;

    unsigned GetMemorySize() const override;
    using CProxyFrame::Blit;
    using CProxyFrame::Erase;
    using CProxyFrame::FillBox;
    using CProxyFrame::TransBox;
    // Moves the caller's destination rectangle in place.
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    bool Render(CRenderableObject const& object) override;
    void Erase(CRect* rect) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    void GetClippingRect(CRect* out) const override;
    // The proxy's own offset, not combined with the target's.
    int GetUpperLeftOffsetX() const override { return m_OffsetX; }
    int GetUpperLeftOffsetY() const override { return m_OffsetY; }
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    unsigned PPoint(long x, long y) const override;
    bool PPoint(long x, long y, CColor* out) const override;
    void PSet(long x, long y, CColor const& colour) override;
    bool Touching(long x, long y) const override;
    void TransBox(CRect const* rect, CPalette* remap) override;

private:
    friend class COffsetClippedProxyFrame;
    int32_t m_OffsetX; // the target's origin lies at (m_OffsetX, m_OffsetY) in the proxy
    int32_t m_OffsetY;
};

// Clips every drawing call to a rectangle in the target's coordinates.
class CClippedProxyFrame : public CProxyFrame
{
    NIMBREL_DECLARE_CLASS(CClippedProxyFrame)
public:
    CClippedProxyFrame();
    ~CClippedProxyFrame() override;

    unsigned GetMemorySize() const override;
    using CProxyFrame::Blit;
    using CProxyFrame::Erase;
    using CProxyFrame::FillBox;
    using CProxyFrame::TransBox;
    // Trims the caller's rectangles in place.
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    bool Render(CRenderableObject const& object) override;
    void Erase(CRect* rect) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    // The rectangle intersected with the target's; empty (right = left,
    // bottom = top) when they do not meet.
    void GetClippingRect(CRect* out) const override;
    // Of the stored rectangle.
    unsigned GetHeight() const override;
    unsigned GetWidth() const override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    unsigned PPoint(long x, long y) const override;
    bool PPoint(long x, long y, CColor* out) const override;
    void PSet(long x, long y, CColor const& colour) override;
    bool Touching(long x, long y) const override;
    void TransBox(CRect const* rect, CPalette* remap) override;
    // Takes the target's clipping rectangle as the proxy's own.
    void SetTarget(CFrameInterface* target) override;

    // Stored unchanged (target coordinates).
    void SetClippingRect(CRect const* r) { m_ClipRect = *r; }
    CRect const& GetStoredClippingRect() const { return m_ClipRect; }

private:
    friend class COffsetClippedProxyFrame;
    bool Inside(long x, long y) const
    {
        return x >= m_ClipRect.left && x < m_ClipRect.right && y >= m_ClipRect.top && y < m_ClipRect.bottom;
    }

    CRect m_ClipRect; // target coordinates; set by SetTarget or SetClippingRect
};

// An offset and a clip combined. Its own operations read the two parts'
// offset and rectangle and call the real target themselves; the effective
// clip is recomputed on every call as the stored rectangle intersected with
// the target's current clipping rectangle.
class COffsetClippedProxyFrame : public CProxyFrame
{
    NIMBREL_DECLARE_CLASS(COffsetClippedProxyFrame)
public:
    COffsetClippedProxyFrame();
    explicit COffsetClippedProxyFrame(CFrameInterface* target);
    ~COffsetClippedProxyFrame() override;

    unsigned GetMemorySize() const override;
    using CProxyFrame::Blit;
    using CProxyFrame::Erase;
    using CProxyFrame::FillBox;
    using CProxyFrame::TransBox;
    // Moves and trims the caller's rectangles in place.
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    void BlitRun(CBlitRunItem* items, unsigned count, CBlitType const* blitType) override;
    bool Render(CRenderableObject const& object) override;
    void Erase(CRect* rect) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    // The effective clip in the proxy's coordinates.
    void GetClippingRect(CRect* out) const override;
    unsigned GetHeight() const override;
    unsigned GetWidth() const override;
    // The offset plus the target's own.
    int GetUpperLeftOffsetX() const override;
    int GetUpperLeftOffsetY() const override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    unsigned PPoint(long x, long y) const override;
    bool PPoint(long x, long y, CColor* out) const override;
    void PSet(long x, long y, CColor const& colour) override;
    bool Touching(long x, long y) const override;
    void TransBox(CRect const* rect, CPalette* remap) override;
    // The clip becomes the target's clipping rectangle; the offset stays.
    void SetTarget(CFrameInterface* target) override;

    void SetUpperLeftOffset(int x, int y);
    // r in the proxy's coordinates, converted with the offset current now:
    // set the offset first.
    void SetClippingRect(CRect const* r);

private:
    // The stored rectangle intersected with the target's, target coordinates.
    void GetEffectiveClip(CRect* out) const { m_ClipPart.GetClippingRect(out); }
    bool InsideEffective(long x, long y) const;

    COffsetProxyFrame m_OffsetPart;  // holds the offset
    CClippedProxyFrame m_ClipPart;   // holds the clipping rectangle
};
