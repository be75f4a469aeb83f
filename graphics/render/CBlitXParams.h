#pragma once
// Transformed drawing: a picture drawn scaled, rotated, flipped, tinted or
// added, described as a CBlitXParams and rasterised by DrawImage with AGG's
// anti-aliasing scanline rasteriser; the pixels come from the engine's own
// span filters and blenders (AggSpanPipeline.h). Source and destination are
// treated as 32-bit blue, green, red, alpha frames.

#include <cstdint>

#include "graphics/frames/CFrameInterface.h"
#include "graphics/render/PixelFormats.h"

// Either switch on: bilinear sampling; otherwise the nearest pixel.
extern bool g_RenderWithFiltering;
extern bool g_ForceRenderWithFiltering;

// A point in floating-point surface units.
struct CFPoint
{
    float x;
    float y;
};

class CBlitXParams : public CRenderableObject
{
    NIMBREL_DECLARE_CLASS(CBlitXParams)
public:
    enum : uint32_t
    {
        FLAG_ADDITIVE = 1,                // added to the destination instead of blended over it
        FLAG_RESPECT_DEST_ALPHA = 2,      // composed with the destination's alpha (filtering only)
        FLAG_FLIP_HORIZONTALLY = 4,
        FLAG_FLIP_VERTICALLY = 8,
    };

    // No frame, position (0, 0), angle 0, scale 1 x 1, white, flags 0.
    CBlitXParams();
    CBlitXParams(CFrameInterface const* frame, float x, float y, float angle, float scaleX, float scaleY,
                 CColor const& colour, unsigned flags, float hotX, float hotY, bool draw);
    ~CBlitXParams() override;

    // Draws into the destination. False for a destination that is not
    // 32-bit, a source that is the destination, or a scale that is not
    // positive; true (nothing drawn) for an invisible or far-away picture.
    // A source of another depth is drawn from a private 32-bit copy.
    bool Render(CFrameInterface* destination) const override;
    // The source pixel that lands on destination pixel (x, y).
    bool GetOutputPixel(long x, long y, CColor* out) const override;
    void TranformPointFromDestToSource(CFPoint const& destination, CFPoint* source) const;

    CFrameInterface const* m_pFrame; // not owned
    float m_Angle;                   // degrees, clockwise on screen
    float m_ScaleX;                  // > 0
    float m_ScaleY;
    float m_HotSpotX;                // source point placed at the position
    float m_HotSpotY;
};

// Rasterises the source transformed by: translation by (-hotX, -hotY), scale,
// rotation, translation by (x, y); writes params' bounding rectangle and,
// when params' draw flag is set, draws. The destination must be 32-bit.
void DrawImage(CFrameInterface* destination, CFrameInterface const* source, float x, float y, float hotX,
               float hotY, float scaleX, float scaleY, float angleRadians, Pixel32 colour,
               CBlitXParams const& params);
