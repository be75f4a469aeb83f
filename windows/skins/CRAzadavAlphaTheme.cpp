/*
 * Supplies the textured theme: it sets up new windows from its options, makes the skins for their
 * controls and paints the borders those skins ask for. DrawABorder paints the background first,
 * then the window's own extra background, then the highlight frame. Classic borders draw
 * themselves; alpha borders are put together here from corners, tiled edges and decals, placed
 * relative to the window's edges and clipped to the parent's area. Textured corners pass through a
 * set of kept paintings shared between themes, so a corner is drawn with the texture that belongs
 * at its place.
 */
#include "windows/skins/CRAzadavAlphaTheme.h"

#include "core/messages/CMessage.h"
#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/frames/CRect.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTilingBlitType.h"
#include "windows/CRAzadav.h"
#include "windows/skins/CAlphaSkinData.h"
#include "windows/skins/CCornerPaintings.h"
#include "windows/skins/CRAzadavAlphaSkins.h"
#include "windows/skins/CSkinBorder.h"

NIMBREL_IMPLEMENT_CLASS(CRAzadavAlphaTheme, CSkinTheme, 0.0f)

unsigned int CRAzadavAlphaTheme::s_RemoveButtonBorderMessageID =
    CMessage::GetMessageTypeID("Remove Button Border");

// Exposes m_pOptions as the object property "Options", described by the member's offset and size,
// so renaming or retyping the member must be matched here.
void CRAzadavAlphaTheme::AddProperties()
{
    CPObjectProperty* options =
        new CPObjectProperty("Options", NIMBREL_OFFSET(CRAzadavAlphaTheme, m_pOptions),
                             NIMBREL_SIZE(CRAzadavAlphaTheme, m_pOptions), nullptr,
                             CAlphaSkinData::SGetClassInfo(), 1, CAlphaSkinData::SGetClassInfo(), nullptr);
    options->ShowDelete(false);
    AddProperty(options);
}

// The member m_pOptions can still be null when this is done; GetOptionsOrDefaults fills it on
// first use.
CRAzadavAlphaTheme::CRAzadavAlphaTheme() : m_CornerPaintings(CCornerPaintings::Shared())
{
    InitProperties();
    SetOwnPropertyDefaults(this, SGetClassInfo());
}

// The hold on the shared paintings ends after this body, when the members are destroyed; the set
// itself goes only with its last holder.
CRAzadavAlphaTheme::~CRAzadavAlphaTheme()
{
    FreeProperties();
}

CAlphaSkinData* CRAzadavAlphaTheme::GetOptionsOrDefaults()
{
    // A file may leave "Options" without a value; the defaults then apply.
    if (!m_pOptions)
        m_pOptions = new CAlphaSkinData();
    // Never null, which is why the skins use the answer unchecked. The object made here is stored,
    // so later calls give the same one.
    return m_pOptions;
}

void CRAzadavAlphaTheme::InitializeNewWindow(CRAzadav* window, CRAzadav const*)
{
    CAlphaSkinData const* options = GetOptionsOrDefaults();
    window->SetFont(options->GetGeneralFont());
    CColor const& highlight = options->GetShortcutKeyHighlightColor();
    window->SetHighlightColor(highlight);
    // The focus rectangle round a child takes the theme's highlight too:
    // the default black dots vanish on the dark window textures of these
    // themes.
    window->SetHasFocusColor(highlight.GetRed(), highlight.GetGreen(), highlight.GetBlue());
    window->SetBackgroundColor(options->GetBackgroundColor());
    CColor const& select = options->GetSelectColor();
    window->SetSelectColor(select.GetRed(), select.GetGreen(), select.GetBlue());
    // Only the low byte is kept for this and the margin: 260 becomes 4, and -1 becomes 255.
    window->SetChildSpacing(static_cast<uint8_t>(options->GetSpaceBetweenControls() & 0xFF));
    window->SetEdgeMargin(static_cast<uint8_t>(options->GetMargin() & 0xFF));
}

CFrameInterface* CRAzadavAlphaTheme::GetBackgroundFrame(CRAzadav*)
{
    // Reads the member directly and so does not create default options. The answer is null without
    // options, without a window border or without a texture on it.
    CSkinBorder const* border = m_pOptions ? m_pOptions->GetWindowBorder() : nullptr;
    return border ? border->GetBackgroundTexture() : nullptr;
}

CButtonSkin* CRAzadavAlphaTheme::CreateButtonSkin(CJButton* button)
{
    // The skin gets this theme as a plain pointer and keeps it; the same goes for the other three
    // kinds made below.
    return new CRAzadavAlphaButtonSkin(this, button);
}

CStaticTextSkin* CRAzadavAlphaTheme::CreateStaticTextSkin(CJStatic* text)
{
    return new CRAzadavAlphaStaticTextSkin(this, text);
}

CFrameWindowSkin* CRAzadavAlphaTheme::CreateFrameWindowSkin(CJFrameWindow* window)
{
    return new CRAzadavAlphaFrameWindowSkin(this, window);
}

CMenuSkin* CRAzadavAlphaTheme::CreateMenuSkin(CJMenu* menu)
{
    return new CRAzadavAlphaMenuSkin(this, menu);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace
{
// Narrows the clip to the parent's area in the window's coordinates for as
// long as it lives (alpha borders may paint past the window into it: side
// offsets, title plates), and puts the previous clip back.
class CParentAreaClip
{
public:
    CParentAreaClip(CRAzadav* window, COffsetClippedProxyFrame* frame) : m_pFrame(frame)
    {
        // Saved before the parent is looked at, because the destructor restores it in both cases.
        frame->GetClippingRect(&m_Saved);
        CRAzadav const* parent = window->GetParent();
        if (!parent)
            return; // a window without a parent stays within its own clip
        CPoint const& scroll = parent->GetScrollOffset();
        CRect const* pos = window->GetPos();
        CRect area;
        // The parent's corner as seen from the window. In an unscrolled 400 by 300 parent, a
        // window at (50, 20) gets an area from (-50, -20) to (350, 280); scrolling adds to both
        // ends.
        area.left = scroll.x - pos->left;
        area.top = scroll.y - pos->top;
        area.right = area.left + parent->GetWidth();
        area.bottom = area.top + parent->GetHeight();
        frame->SetClippingRect(&area);
    }
    ~CParentAreaClip() { m_pFrame->SetClippingRect(&m_Saved); }
    CParentAreaClip(CParentAreaClip const&) = delete;
    CParentAreaClip& operator=(CParentAreaClip const&) = delete;

private:
    COffsetClippedProxyFrame* m_pFrame;
    // Must stay as read in the constructor: it is the clip the frame had before.
    CRect m_Saved;
};

// The extent of a frame around its anchor; empty for none.
CRect ExtentOf(CFrame const* frame)
{
    // Measured from the anchor, so a piece hung on the right or bottom edge usually has a negative
    // left or top. The zeros for a missing piece let the sums below fall back to the window's
    // plain edge.
    CRect extent = {0, 0, 0, 0};
    if (frame)
        frame->GetClippingRect(&extent);
    return extent;
}

bool IsDrawable(CRect const& r)
{
    // Empty and inverted rectangles both fail. Inverted ones arise in small windows, where the
    // corners leave no room between them.
    return r.left < r.right && r.top < r.bottom;
}

// The texture keeps its phase with the window's origin: source and
// destination rectangles are the same.
void Tile(CFrameInterface* frame, CFrameInterface const* texture, CRect const& rect,
          CBlitType const* blitType)
{
    if (!IsDrawable(rect))
        return;
    // Since pixel (70, 5) always takes texture position (70, 5), wrapped to the texture's size,
    // neighbouring rectangles tiled separately continue one pattern without a seam.
    CRect source = rect;
    CRect dest = rect;
    frame->Blit(texture, &source, &dest, blitType);
}

// An edge piece tiled along its edge: across the edge it keeps its own
// extent placed at the anchor (anchorX, anchorY), so its rings stay in
// order whatever the window's size.
void TileAnchored(CFrameInterface* frame, CFrameInterface const* piece, CRect const& dest, int32_t anchorX,
                  int32_t anchorY, CBlitType const* blitType)
{
    if (!IsDrawable(dest))
        return;
    // Subtracting the anchor turns window coordinates back into the piece's own. For a bottom
    // piece with rows -8 to 0 in a window 200 high, the target rows 192 to 200 read source rows -8
    // to 0.
    CRect source = dest;
    source.Offset(-anchorX, -anchorY);
    CRect target = dest;
    frame->Blit(piece, &source, &target, blitType);
}
} // namespace

void CRAzadavAlphaTheme::DrawABorder(CRAzadav* window, COffsetClippedProxyFrame* frame, CRect const& rect,
                                     CSkinBorder const* border, bool background, CTopRightCornerOption option)
{
    // Without a border nothing at all is drawn, not even the window's extra background.
    if (!border)
        return;
    if (background)
    {
        DrawAnAlphaBackground(window, frame, rect, border);
        // Comes between the two steps so that it covers the texture but lies under the highlight
        // frame.
        window->DrawExtraBackground(frame);
    }
    DrawABorderHighlight(window, frame, rect, border, option);
}

void CRAzadavAlphaTheme::DrawAnAlphaBackground(CRAzadav* window, COffsetClippedProxyFrame* frame,
                                               CRect const& rect, CSkinBorder const* border)
{
    if (!border)
        return;
    if (CClassicSkinBorder const* classic = dynamic_cast<CClassicSkinBorder const*>(border))
    {
        // A classic border gets the rectangle itself; the alpha rules below use only its width and
        // height and draw from 0, 0.
        classic->DrawBackground(frame, rect);
        return;
    }
    // Any other border is drawn by the alpha rules; a plain CSkinBorder has
    // no corners, offsets or highlights.
    CAlphaSkinBorder const* alpha = dynamic_cast<CAlphaSkinBorder const*>(border);
    // Stays in force to the end of the method, through each return, so side offsets can reach
    // outside the window but not outside its parent.
    CParentAreaClip const clip(window, frame);
    int32_t const W = rect.right - rect.left;
    int32_t const H = rect.bottom - rect.top;
    CFrame* texture = border->GetBackgroundTexture();
    if (!texture)
    {
        // A flat colour fills the window's box only; corners and side offsets play no part without
        // a texture.
        frame->FillBox(0, 0, W, H, border->GetBackgroundColor());
        return;
    }
    CFrame* corner[CAlphaSkinBorder::NUM_CORNERS] = {};
    bool anyCorner = false;
    if (alpha)
        for (int i = 0; i < CAlphaSkinBorder::NUM_CORNERS; ++i)
        {
            corner[i] = CSkinBorder::GetFrameOfIndex(
                alpha->GetCornerAlphaIndex(static_cast<CAlphaSkinBorder::CCorner>(i)));
            anyCorner = anyCorner || corner[i];
        }
    if (!anyCorner)
    {
        // The side offsets are not applied here either: they count only when there is at least one
        // corner.
        Tile(frame, texture, CRect{0, 0, W, H}, &BlitNormalWrap);
        return;
    }
    CFrame* const tl = corner[CAlphaSkinBorder::TOP_LEFT];
    CFrame* const tr = corner[CAlphaSkinBorder::TOP_RIGHT];
    CFrame* const bl = corner[CAlphaSkinBorder::BOTTOM_LEFT];
    CFrame* const br = corner[CAlphaSkinBorder::BOTTOM_RIGHT];
    if (tl)
        DrawAnAlphaFrameWithTextureBackground(window, frame, 0, 0, tl, texture);
    if (tr)
        DrawAnAlphaFrameWithTextureBackground(window, frame, W, 0, tr, texture);
    if (bl)
        DrawAnAlphaFrameWithTextureBackground(window, frame, 0, H, bl, texture);
    if (br)
        DrawAnAlphaFrameWithTextureBackground(window, frame, W, H, br, texture);

    // T is the lowest reach of the top corners and B the highest reach of the bottom ones. With H
    // = 200, top corners ending at 30 and 20 and bottom corners starting at -25 and -10, T is 30
    // and B is 175. In a very low window T can pass B, and the middle band is then skipped by
    // Tile.
    CRect const etl = ExtentOf(tl), etr = ExtentOf(tr), ebl = ExtentOf(bl), ebr = ExtentOf(br);
    int32_t T = (tl && etl.bottom > 0) ? etl.bottom : 0;
    if (tr && etr.bottom > T)
        T = etr.bottom;
    int32_t B = H;
    if (bl && H + ebl.top < B)
        B = H + ebl.top;
    if (br && H + ebr.top < B)
        B = H + ebr.top;

    // alpha cannot be null here, since a corner was found and corners are looked up only through
    // it.
    int32_t const leftOffset = alpha->GetSideOffset(CAlphaSkinBorder::LEFT_SIDE);
    int32_t const topOffset = alpha->GetSideOffset(CAlphaSkinBorder::TOP_SIDE);
    int32_t const rightOffset = alpha->GetSideOffset(CAlphaSkinBorder::RIGHT_SIDE);
    int32_t const bottomOffset = alpha->GetSideOffset(CAlphaSkinBorder::BOTTOM_SIDE);
    // The middle band spans the full width and is widened by the left and right offsets: with W =
    // 100 and offsets of 3 it runs from -3 to 103.
    Tile(frame, texture, CRect{-leftOffset, T, W + rightOffset, B}, &BlitNormalWrap);
    // The strips above and below the band stop at the corners' extents. The corners are already
    // drawn, and texture tiled over them would fill in their see-through parts.
    Tile(frame, texture, CRect{tl ? etl.right : 0, -topOffset, tr ? W + etr.left : W, T}, &BlitNormalWrap);
    Tile(frame, texture, CRect{bl ? ebl.right : 0, B, br ? W + ebr.left : W, H + bottomOffset},
         &BlitNormalWrap);
}

void CRAzadavAlphaTheme::DrawAnAlphaFrameWithTextureBackground(CRAzadav*, COffsetClippedProxyFrame* frame,
                                                               int x, int y, CFrame* corner, CFrame* texture)
{
    CRect c;
    corner->GetClippingRect(&c);
    // An empty corner returns before Paint, so no painting is made or kept for it.
    if (!IsDrawable(c))
        return;
    // Painted in place: the corner's runs take the texture's colours where
    // the corner will land, and keep their alpha. The painting drawn is the
    // kept one, which changes only with what it is painted from.
    CFrame* const painted = m_CornerPaintings->Paint(corner, texture, x, y, GetDrawingPasses());
    // Drawn at the same (x, y) the painting was made for, so its texture lines up with the tiled
    // parts: a corner from (-20, -20) to (0, 0) at (100, 80) carries the texture from (80, 60) to
    // (100, 80). Paint may answer the corner itself, whose content the next painting replaces, so
    // the blit must follow at once.
    frame->Blit(painted, static_cast<long>(x), static_cast<long>(y), &BlitNormal);
}

void CRAzadavAlphaTheme::DrawABorderHighlight(CRAzadav* window, COffsetClippedProxyFrame* frame,
                                              CRect const& rect, CSkinBorder const* border,
                                              CTopRightCornerOption option)
{
    if (!border)
        return;
    if (CClassicSkinBorder const* classic = dynamic_cast<CClassicSkinBorder const*>(border))
    {
        // Classic borders have no use for the option, so the special corner affects alpha borders
        // alone.
        classic->DrawHighlight(frame, rect);
        return;
    }
    CAlphaSkinBorder const* alpha = dynamic_cast<CAlphaSkinBorder const*>(border);
    if (!alpha)
        return; // no highlight frame to draw
    typedef CAlphaSkinBorder A;
    uint32_t topRightIndex = alpha->GetHighlightIndex(A::HIGHLIGHT_TOP_RIGHT);
    // The special corner replaces the normal one only if it is set; index 0 means none.
    if (option == TOP_RIGHT_SPECIAL && alpha->GetSpecialTopRightHighlightIndex() != 0)
        topRightIndex = alpha->GetSpecialTopRightHighlightIndex();
    CParentAreaClip const clip(window, frame);
    // The top left index decides for the whole frame: when it is 0, no edges, corners or decals
    // are drawn, whatever else is set.
    if (alpha->GetHighlightIndex(A::HIGHLIGHT_TOP_LEFT) == 0)
        return;

    // A half-defined frame (some of the other seven unset) draws the parts
    // it has; an unset part has an empty extent.
    CFrame* h[A::NUM_HIGHLIGHTS];
    CRect e[A::NUM_HIGHLIGHTS];
    for (int i = 0; i < A::NUM_HIGHLIGHTS; ++i)
    {
        // The top right slot takes the index chosen above, so its extent also shortens the top and
        // right edges to fit the special corner.
        uint32_t const index = i == A::HIGHLIGHT_TOP_RIGHT
                                   ? topRightIndex
                                   : alpha->GetHighlightIndex(static_cast<A::CHighlight>(i));
        h[i] = CSkinBorder::GetFrameOfIndex(index);
        e[i] = ExtentOf(h[i]);
    }
    int32_t const W = rect.right - rect.left;
    int32_t const H = rect.bottom - rect.top;
    // With overlap on, the edges run the window's full length beneath the corners. With it off,
    // they start one pixel inside the first corner and stop where the second begins.
    bool const overlap = alpha->GetOverlapCorners();
    int32_t const V = alpha->GetTopOverlapAmount();
    CRect const& tl = e[A::HIGHLIGHT_TOP_LEFT];
    CRect const& tr = e[A::HIGHLIGHT_TOP_RIGHT];
    CRect const& bl = e[A::HIGHLIGHT_BOTTOM_LEFT];
    CRect const& br = e[A::HIGHLIGHT_BOTTOM_RIGHT];

    if (CFrame* top = h[A::HIGHLIGHT_TOP_CENTER])
    {
        CRect const& t = e[A::HIGHLIGHT_TOP_CENTER];
        // V lengthens the top edge at both ends. With W = 200, a left corner ending at 12, a right
        // one starting at -10 and V = 4, it runs from 7 to 194, or from -4 to 204 with overlap on.
        // The rows come straight from the piece, whose anchor is at the window's top.
        CRect r = {overlap ? -V : tl.right - 1 - V, t.top, overlap ? W + V : W + tr.left + V, t.bottom};
        Tile(frame, top, r, &BlitNormalWrapSlow);
    }
    if (CFrame* bottom = h[A::HIGHLIGHT_BOTTOM_CENTER])
    {
        CRect const& b = e[A::HIGHLIGHT_BOTTOM_CENTER];
        CRect r = {overlap ? 0 : bl.right - 1, H + b.top, overlap ? W : W + br.left, H + b.bottom};
        // Anchored at H because the piece's rows count from the bottom edge; plain Tile would
        // start the pattern at a row that depends on the window's height.
        TileAnchored(frame, bottom, r, 0, H, &BlitNormalWrapSlow);
    }
    if (CFrame* left = h[A::HIGHLIGHT_CENTER_LEFT])
    {
        CRect const& l = e[A::HIGHLIGHT_CENTER_LEFT];
        CRect r = {l.left, overlap ? 0 : tl.bottom - 1, l.right, overlap ? H : H + bl.top};
        // Plain Tile is enough: the left edge is anchored at x = 0, so window and piece columns
        // agree.
        Tile(frame, left, r, &BlitNormalWrapSlow);
    }
    if (CFrame* right = h[A::HIGHLIGHT_CENTER_RIGHT])
    {
        CRect const& rr = e[A::HIGHLIGHT_CENTER_RIGHT];
        CRect r = {W + rr.left - 1, overlap ? 0 : tr.bottom - 1, W + rr.right, overlap ? H : H + br.top};
        // Anchored at W for the same reason as the bottom edge, here for columns: a wider window
        // moves the piece without changing which column is outermost.
        TileAnchored(frame, right, r, W, 0, &BlitNormalWrapSlow);
    }

    // The corners cover the edges' one-pixel overlap.
    struct CAt
    {
        // A CHighlight in the first table and a CDecal in the second, so the two tables must not
        // be mixed.
        int index;
        int32_t x, y;
    };
    CAt const corners[] = {{A::HIGHLIGHT_TOP_LEFT, 0, 0},
                           {A::HIGHLIGHT_TOP_RIGHT, W, 0},
                           {A::HIGHLIGHT_BOTTOM_LEFT, 0, H},
                           {A::HIGHLIGHT_BOTTOM_RIGHT, W, H}};
    // Must come after the edges, which run beneath the corners by a pixel, or by the whole corner
    // with overlap on.
    for (CAt const& at : corners)
        if (h[at.index])
            frame->Blit(h[at.index], at.x, at.y, &BlitNormal);

    // Decals go last, on top of edges and corners, each anchored at the middle of its side. Halves
    // round down, so W = 201 gives 100. One without a frame is skipped.
    CAt const decals[] = {{A::DECAL_TOP, W / 2, 0},
                          {A::DECAL_BOTTOM, W / 2, H},
                          {A::DECAL_LEFT, 0, H / 2},
                          {A::DECAL_RIGHT, W, H / 2}};
    for (CAt const& at : decals)
        if (CFrame* decal =
                CSkinBorder::GetFrameOfIndex(alpha->GetDecalIndex(static_cast<A::CDecal>(at.index))))
            frame->Blit(decal, at.x, at.y, &BlitNormal);
}
