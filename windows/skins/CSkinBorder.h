// The borders a skin theme draws round its windows: a bevelled rectangle
// (CClassicSkinBorder) or a textured background with alpha-shaped corners,
// a nine-part highlight frame and four decals (CAlphaSkinBorder). Frame
// and font fields are indexes into the global lists "Frames" and "Fonts";
// index 0 means none.
#pragma once

#include <cstdint>

#include "core/objects/CObject.h"
#include "graphics/frames/CColor.h"

class CFrame;
class CFrameInterface;
struct CRect;

// A theme file may hold any 32-bit pixel amount. Amounts are used within
// this limit, far past any screen, so that sums with window sizes and
// coordinates cannot overflow; a larger one draws as the limit does.
constexpr int32_t kThemePixelLimit = 1 << 16;
constexpr int32_t LimitThemePixels(int32_t pixels)
{
    return pixels > kThemePixelLimit    ? kThemePixelLimit
           : pixels < -kThemePixelLimit ? -kThemePixelLimit
                                        : pixels;
}

// Sets the fields that the class itself declares to their property
// defaults: objects of these classes start with the look a theme file
// leaves unset.
void SetOwnPropertyDefaults(CObject* object, CClassInfo const* classInfo);

class CSkinBorder : public CObject
{
    NIMBREL_DECLARE_CLASS(CSkinBorder)
public:
    CSkinBorder();
    ~CSkinBorder() override;

    // The frame of a "Frames" index, or null for index 0 or one past the list.
    static CFrame* GetFrameOfIndex(uint32_t index);

    uint32_t GetBackgroundTextureIndex() const { return m_BackgroundTexture; }
    CFrame* GetBackgroundTexture() const { return GetFrameOfIndex(m_BackgroundTexture); }
    CColor const& GetBackgroundColor() const { return m_BackgroundColor; }

protected:
    uint32_t m_BackgroundTexture; // power-of-two plain frames only
    CColor m_BackgroundColor;     // with alpha
};

class CClassicSkinBorder : public CSkinBorder
{
    NIMBREL_DECLARE_CLASS(CClassicSkinBorder)
public:
    CClassicSkinBorder();
    ~CClassicSkinBorder() override;

    CColor const& GetTopOuterColor() const { return m_TopOuterColor; }
    CColor const& GetTopInnerColor() const { return m_TopInnerColor; }
    CColor const& GetBottomInnerColor() const { return m_BottomInnerColor; }
    CColor const& GetBottomOuterColor() const { return m_BottomOuterColor; }
    int32_t GetTextureMargin() const { return LimitThemePixels(m_TextureMargin); }

    // The rectangle inset by the texture margin, tiled with the background
    // texture (anchored at the frame's origin) or filled with the
    // background colour when there is none.
    void DrawBackground(CFrameInterface* frame, CRect const& rect) const;
    // A two-pixel bevel inside the rectangle: the top and left strokes in
    // the top colours, the bottom and right ones in the bottom colours.
    void DrawHighlight(CFrameInterface* frame, CRect const& rect) const;

private:
    CColor m_TopOuterColor;
    CColor m_TopInnerColor;
    CColor m_BottomInnerColor;
    CColor m_BottomOuterColor;
    int32_t m_TextureMargin; // pixels left unpainted by the background
};

class CAlphaSkinBorder : public CSkinBorder
{
    NIMBREL_DECLARE_CLASS(CAlphaSkinBorder)
public:
    CAlphaSkinBorder();
    ~CAlphaSkinBorder() override;

    enum CCorner
    {
        TOP_LEFT,
        TOP_RIGHT,
        BOTTOM_LEFT,
        BOTTOM_RIGHT,
        NUM_CORNERS
    };
    enum CSide
    {
        LEFT_SIDE,
        TOP_SIDE,
        RIGHT_SIDE,
        BOTTOM_SIDE,
        NUM_SIDES
    };
    // The nine-part frame without its middle.
    enum CHighlight
    {
        HIGHLIGHT_TOP_LEFT,
        HIGHLIGHT_TOP_CENTER,
        HIGHLIGHT_TOP_RIGHT,
        HIGHLIGHT_CENTER_LEFT,
        HIGHLIGHT_CENTER_RIGHT,
        HIGHLIGHT_BOTTOM_LEFT,
        HIGHLIGHT_BOTTOM_CENTER,
        HIGHLIGHT_BOTTOM_RIGHT,
        NUM_HIGHLIGHTS
    };
    enum CDecal
    {
        DECAL_TOP,
        DECAL_BOTTOM,
        DECAL_LEFT,
        DECAL_RIGHT,
        NUM_DECALS
    };

    uint32_t GetCornerAlphaIndex(CCorner corner) const { return m_CornerAlpha[corner]; }
    int32_t GetSideOffset(CSide side) const { return LimitThemePixels(m_SideOffset[side]); }
    uint32_t GetHighlightIndex(CHighlight highlight) const { return m_Highlight[highlight]; }
    uint32_t GetDecalIndex(CDecal decal) const { return m_Decal[decal]; }
    uint32_t GetSpecialTopRightHighlightIndex() const { return m_SpecialTopRightHighlight; }
    bool GetOverlapCorners() const { return m_OverlapCorners; }
    int32_t GetTopOverlapAmount() const { return LimitThemePixels(m_TopOverlapAmount); }

private:
    uint32_t m_CornerAlpha[NUM_CORNERS];
    int32_t m_SideOffset[NUM_SIDES]; // pixels the middle band reaches past each side
    uint32_t m_Highlight[NUM_HIGHLIGHTS];
    uint32_t m_Decal[NUM_DECALS];
    uint32_t m_SpecialTopRightHighlight; // used beside a close button
    bool m_OverlapCorners;               // edges run under the corners
    int32_t m_TopOverlapAmount;          // pixels the top edge reaches past both ends
};
