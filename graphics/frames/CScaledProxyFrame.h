#pragma once
// Scaled copies of frames, and a proxy that draws scaled.
//   MakeScaledCopyOfFrame  a new frame of another size showing the whole
//                          source, bilinearly filtered, at the default depth
//                          of built images
//   GetFrameScaledCopy     the same copy cached on the source ("Scaled Frame"
//                          property, one size at a time)
//   CScaledProxyFrame      multiplies every coordinate by two factors before
//                          forwarding, and blits scaled copies of sources

#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"

class CPObjectProperty;

// A new frame the caller owns. A source with no pixels gives a zeroed frame
// of the requested size at the default depth.
CFrame* MakeScaledCopyOfFrame(CFrameInterface const* source, unsigned width, unsigned height);

// The copy of the frame at that size, owned by the frame; valid until another
// size is asked for or the frame is destroyed. Null for a null frame.
CFrame* GetFrameScaledCopy(CFrameInterface const* frame, unsigned width, unsigned height);

class CScaledFrameHolder : public CObject
{
    NIMBREL_DECLARE_CLASS(CScaledFrameHolder)
public:
    CScaledFrameHolder();
    CScaledFrameHolder(CFrameInterface const* source, unsigned width, unsigned height);
    ~CScaledFrameHolder() override;

    CFrame* m_pScaledFrame; // owned; null for a default-made holder

    static CPObjectProperty* s_pScaledFrameHolderPropertyDescriptor;
};

class CScaledProxyFrame : public CProxyFrame
{
    NIMBREL_DECLARE_CLASS(CScaledProxyFrame)
public:
    CScaledProxyFrame();
    ~CScaledProxyFrame() override;

    unsigned GetMemorySize() const override;
    using CProxyFrame::Blit;
    using CProxyFrame::Erase;
    using CProxyFrame::FillBox;
    using CProxyFrame::TransBox;
    // Draws the source's scaled copy; the caller's rectangles are unchanged.
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    void Erase(CRect* rect) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    // The target's clipping rectangle in the proxy's (unscaled) units.
    void GetClippingRect(CRect* out) const override;
    int GetUpperLeftOffsetX() const override;
    int GetUpperLeftOffsetY() const override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    unsigned PPoint(long x, long y) const override;
    bool PPoint(long x, long y, CColor* out) const override;
    void PSet(long x, long y, CColor const& colour) override;
    bool Touching(long x, long y) const override;
    void TransBox(CRect const* rect, CPalette* remap) override;

    void SetScale(float scaleX, float scaleY)
    {
        m_ScaleX = scaleX;
        m_ScaleY = scaleY;
    }
    float GetScaleX() const { return m_ScaleX; }
    float GetScaleY() const { return m_ScaleY; }

    // A rectangle in target units: corner truncated, width and height scaled
    // separately (a negative extent gives 0).
    static CRect ScaleRect(CRect const& r, float sx, float sy);

private:
    float m_ScaleX; // 1.0 at construction
    float m_ScaleY;
};
