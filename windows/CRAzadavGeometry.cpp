// CRAzadav: the four rectangles, placement kinds, growing round children,
// scroll offsets, the automatic scroll bars and the position memory.
#include "windows/CRAzadav.h"

#include "core/files/INIFile.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrameInterface.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"

#include <cstdlib>
#include <cstring>

namespace
{
// GetScrollOffset returns a reference, so windows without a scroll record need an object that
// outlives the call. This shared zero point serves all of them.
CPoint const kNoScroll = {0, 0};

bool SameRect(CRect const& a, CRect const& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

void CRAzadav::SetPos(CRect* rect)
{
    // The rectangle is in the parent's content coordinates. The screen, visible and local
    // rectangles below are all derived from it, so a change of position, size or scroll offset has
    // to come through here to keep them in step.
    m_PositionRect = *rect;
    int32_t const width = m_PositionRect.right - m_PositionRect.left;
    int32_t const height = m_PositionRect.bottom - m_PositionRect.top;
    // A virtual size of zero means none was set, and the content is then as large as the window
    // itself.
    m_ContentWidth = (m_pScrollData && m_pScrollData->m_VirtualWidth) ? m_pScrollData->m_VirtualWidth : width;
    m_ContentHeight = (m_pScrollData && m_pScrollData->m_VirtualHeight) ? m_pScrollData->m_VirtualHeight : height;

    m_ScreenRect = m_PositionRect;
    m_VisibleScreenRect = m_ScreenRect;
    if (m_pParent)
    {
        // The parent's scroll moves its children the opposite way. A child at left 10, in a parent
        // whose screen left is 100 and whose scroll is 30, lands at screen left 80.
        CPoint const& parentScroll = m_pParent->GetScrollOffset();
        m_ScreenRect.Offset(m_pParent->m_ScreenRect.left - parentScroll.x,
                            m_pParent->m_ScreenRect.top - parentScroll.y);
        // Clipping against the parent's already clipped rectangle carries the limits of every
        // ancestor down, so the parent's rectangles must be current before a child's are computed.
        CRect const& pv = m_pParent->m_VisibleScreenRect;
        CRect v = m_ScreenRect;
        if (pv.left > v.left)
            v.left = pv.left;
        if (pv.top > v.top)
            v.top = pv.top;
        if (pv.right < v.right)
            v.right = pv.right;
        if (pv.bottom < v.bottom)
            v.bottom = pv.bottom;
        // Clipping a window that lies wholly outside leaves crossed edges. They become a plain
        // empty rectangle, and its descendants then clip to empty as well.
        if (v.left >= v.right || v.bottom <= v.top)
            v = CRect{0, 0, 0, 0};
        m_VisibleScreenRect = v;
    }
    CPoint const& scroll = GetScrollOffset();
    // The visible part is expressed in this window's own content coordinates: the screen origin
    // comes off and this window's scroll is added, the same mapping that ScreenToLocal applies to
    // a point.
    m_LocalVisibleRect = m_VisibleScreenRect;
    m_LocalVisibleRect.Offset(scroll.x - m_ScreenRect.left, scroll.y - m_ScreenRect.top);

    // This has to precede the loop over the children. Taking a bar away resets the scroll offset
    // on its axis, and the children read that offset when they work out their screen rectangles.
    if (m_pScrollData && m_pScrollData->m_AutoScrollBars)
        UpdateAutoScrollBars();

    // Children keep their positions relative to this window. Setting the same rectangle again
    // makes each one recompute its screen and clip rectangles, and so the whole subtree follows a
    // move or a scroll.
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        CRect r = child->m_PositionRect;
        child->SetPos(&r);
    }
}

// The pointer leads to the live member, not a copy. Writing through it would leave the screen
// rectangles and the children as they were; SetPos is what updates them.
CRect* CRAzadav::GetPos()
{
    return &m_PositionRect;
}

// The top left corner stays fixed and the right and bottom edges move. All derived rectangles and
// the children are refreshed through SetPos.
void CRAzadav::SetSize(int width, int height)
{
    CRect r{m_PositionRect.left, m_PositionRect.top, m_PositionRect.left + width, m_PositionRect.top + height};
    SetPos(&r);
}

int CRAzadav::GetOrigonTop() const
{
    return 0;
}
int CRAzadav::GetOrigonLeft() const
{
    return 0;
}

void CRAzadav::SetWidth(int width)
{
    SetSize(width, GetHeight());
}
void CRAzadav::SetHeight(int height)
{
    SetSize(GetWidth(), height);
}
void CRAzadav::SetXPos(int x)
{
    SetXYPos(x, m_PositionRect.top);
}
void CRAzadav::SetYPos(int y)
{
    SetXYPos(m_PositionRect.left, y);
}
// The size is kept, since the far edges are rebuilt from the current width and height before
// SetPos replaces the rectangle.
void CRAzadav::SetXYPos(int x, int y)
{
    CRect r{x, y, x + GetWidth(), y + GetHeight()};
    SetPos(&r);
}

// Works in two passes over the sibling chain, starting at this window: the first finds the
// greatest width, the second applies it. A null last window lets both passes run to the end of the
// chain.
void CRAzadav::StretchAllToWidestWidth(CRAzadav* last, CJustification justification)
{
    int widest = 0;
    for (CRAzadav* w = this; w; w = w->m_pNextSibling)
    {
        if (w->GetWidth() > widest)
            widest = w->GetWidth();
        if (w == last)
            break;
    }
    for (CRAzadav* w = this; w; w = w->m_pNextSibling)
    {
        // The growth has to be taken before SetWidth, after which the difference would be zero. It
        // cannot be negative, because widest is the maximum over the same windows.
        int const growth = widest - w->GetWidth();
        w->SetWidth(widest);
        if (w == last)
            break;
        // Half the growth goes to the left so that the centre stays put. A window at left 50 and
        // 60 wide, stretched to 100, moves to left 30, and its centre remains at 80.
        if (justification == JUSTIFY_CENTER)
            w->SetXPos(w->m_PositionRect.left - static_cast<int>(static_cast<unsigned>(growth) / 2));
        else if (justification == JUSTIFY_RIGHT)
            w->SetXPos(w->m_PositionRect.left - growth);
    }
}

// A vertical bar stands at the right edge and so costs width, while a horizontal one costs height
// in GetClientHeight. The bar pointer decides, so the result changes as soon as a bar is stored or
// cleared.
int CRAzadav::GetClientWidth() const
{
    int w = GetWidth() - GetOrigonLeft();
    if (m_pScrollData && m_pScrollData->m_pVerticalScrollBar)
        w -= CJScrollBar::GetButtonSize();
    return w;
}

int CRAzadav::GetClientHeight() const
{
    int h = GetHeight() - GetOrigonTop();
    if (m_pScrollData && m_pScrollData->m_pHorizontalScrollBar)
        h -= CJScrollBar::GetButtonSize();
    return h;
}

// Shrinks the client area by dx and dy on each side and clips it to the visible screen rectangle.
// When nothing is left it returns false and does not write to the output.
bool CRAzadav::DeflateClipRect(int dx, int dy, CRect* out, COffsetClippedProxyFrame*)
{
    int const clientW = GetClientWidth();
    int const clientH = GetClientHeight();
    CRect r{m_ScreenRect.left + GetOrigonLeft() + dx, m_ScreenRect.top + GetOrigonTop() + dy,
            m_ScreenRect.left + GetOrigonLeft() + clientW - dx, m_ScreenRect.top + GetOrigonTop() + clientH - dy};
    CRect const unclipped = r;
    if (!CFrameInterface::ClipRect(&m_VisibleScreenRect, &r))
        return false;
    // These are the amounts cut off at the left and top. The output is shifted by them but keeps
    // its full deflated size: with dx 4, a client width of 100, 10 pixels cut at the left and no
    // scroll, it runs from -6 to 86.
    int const cl = r.left - unclipped.left;
    int const ct = r.top - unclipped.top;
    CPoint const& scroll = GetScrollOffset();
    *out = CRect{dx - cl, dy - ct, clientW - dx - cl, clientH - dy - ct};
    out->Offset(scroll.x, scroll.y);
    return true;
}

// Reverses the mapping in SetPos and yields content coordinates. Screen x 150 in a window at 100
// that is scrolled by 30 gives local x 80.
void CRAzadav::ScreenToLocal(CPoint const* screen, CPoint* local) const
{
    CPoint const& scroll = GetScrollOffset();
    local->x = screen->x - m_ScreenRect.left + scroll.x;
    local->y = screen->y - m_ScreenRect.top + scroll.y;
}

// Searches the whole subtree, not just direct children, for a window whose four screen edges all
// match; mere overlap does not count. The excepted window is skipped together with its own
// children.
bool CRAzadav::HasChildAtScreenPos(CRect* screenRect, CRAzadav* except)
{
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        if (child == except)
            continue;
        if (child->m_pFirstChild && child->HasChildAtScreenPos(screenRect, except))
            return true;
        if (SameRect(child->m_ScreenRect, *screenRect))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

void CRAzadav::Position(CWinPosType kind, CRAzadav* relative, int x, int y, unsigned int flags)
{
    // The caller's flags are combined with the window's own style, so a style bit such as
    // STYLE_NO_PARENT_GROW holds for each placement without being passed again.
    flags |= m_StyleFlags;
    if (kind == WP_NONE || !m_pParent)
        return;
    CRAzadav* const parent = m_pParent;
    // The first child has nothing above it, so it starts at the parent's top left. The switch must
    // happen before the kind tests below, which would otherwise return for want of a previous
    // sibling.
    if (kind == WP_BELOW_PREVIOUS_LEFT && !m_pPrevSibling)
        kind = WP_TOP_LEFT;

    // The reference kinds come in pairs that share a case below. One of each pair measures from
    // the previous sibling, the other from the window passed in.
    bool const previousKind = kind == 8 || kind == 10 || kind == 12 || kind == 14 || kind == 16 || kind == 18 ||
                              kind == 21;
    bool const relativeKind = kind == 7 || kind == 9 || kind == 11 || kind == 13 || kind == 15 || kind == 17 ||
                              kind == 20;
    CRAzadav* const reference = previousKind ? m_pPrevSibling : relative;
    // A kind that needs a reference window it does not have leaves the
    // window where it is.
    if ((previousKind || relativeKind) && !reference)
        return;

    int const unit = GetFontUnit();
    bool const pixels = (flags & STYLE_PIXEL_OFFSETS) != 0;
    // Omitted offsets take the parent's margin or spacing, which are used without scaling. Given
    // ones count in font units unless STYLE_PIXEL_OFFSETS is set: 2 with a unit of 8 becomes 16
    // pixels.
    if (x == kNotGiven)
    {
        if (kind == 9 || kind == 10 || kind == 19 || kind == 22)
            x = 0;
        else if (kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 23)
            x = parent->m_EdgeMargin;
        else
            x = parent->m_ChildSpacing;
    }
    else if (!pixels)
        x *= unit;
    if (y == kNotGiven)
    {
        // In the last branch y copies x after x has been resolved, so it is already in pixels and
        // must not be multiplied by the unit again.
        if (kind == 22)
            y = 1;
        else if (kind == 9 || kind == 10)
            y = parent->m_ChildSpacing;
        else
            y = x;
    }
    else if (!pixels)
        y *= unit;

    int const pw = parent->GetWidth();
    int const ph = parent->GetHeight();
    // The centring kinds use the size of the parent's visible part, not its full size. A child 100
    // wide in a parent showing 300 of its 400 pixels gets left 100.
    int const vw = parent->m_VisibleScreenRect.right - parent->m_VisibleScreenRect.left;
    int const vh = parent->m_VisibleScreenRect.bottom - parent->m_VisibleScreenRect.top;
    int const ot = parent->GetOrigonTop();
    int const ol = parent->GetOrigonLeft();
    int w = GetWidth();
    int const h = GetHeight();
    CRect const R = reference ? reference->m_PositionRect : CRect{0, 0, 0, 0};
    int const rh = R.bottom - R.top;
    int left = m_PositionRect.left;
    int top = m_PositionRect.top;

    switch (kind)
    {
    // Both kinds place the window identically. They differ only in the default offset chosen
    // above, the edge margin for 1 and the child spacing for 5.
    case 1:
    case 5:
        left = ol + x;
        top = ot + y;
        break;
    case 2:
        left = pw - x - w;
        top = ot + y;
        break;
    case 3:
        left = pw - x - w;
        top = y;
        break;
    case 4:
        left = pw - x - w;
        top = ph - y - h;
        break;
    case 6:
        left = (vw - w) / 2;
        top = (vh - h) / 2;
        // This applies to a window taller than the visible height, which is aligned with the
        // bottom edge instead of centred. A height of 400 in 300 gives top -100, not -50.
        if (top + h > vh)
            top = vh - h;
        break;
    case 7:
    case 8:
        left = R.left;
        top = R.bottom + y;
        break;
    case 9:
    case 10:
        // With an x of zero the right edges of both windows line up; a positive x pushes this one
        // further right.
        left = R.right - w + x;
        top = R.bottom + y;
        break;
    case 11:
    case 12:
        left = (vw - w) / 2;
        top = R.bottom + y;
        break;
    case 13:
    case 14:
        left = R.right + x;
        top = R.top;
        break;
    case 15:
    case 16:
        left = R.right + x;
        // Centres the window vertically beside the reference. A height of 30 next to one of 20
        // starts 5 pixels higher.
        top = R.top - (h - rh) / 2;
        break;
    case 17:
    case 18:
        left = R.right + x;
        top = R.bottom - h;
        break;
    case 19:
        // The window takes the parent's full height and starts just past its right edge. Unless
        // growth is switched off, GrowToFit then widens the parent to take it in.
        SetHeight(ph);
        left = pw;
        top = 0;
        break;
    case 20:
    case 21:
        left = R.left - w - x;
        top = R.top;
        break;
    case 22:
    {
        int mx = 0, my = 0;
        Mouse.Read(&mx, &my);
        int const pointerX = mx, pointerY = my;
        if (CScreenWindow* screen = GetScreenWindow())
        {
            // The window flips to the other side of the pointer when it would cross the screen
            // edge, but only if there is enough room on that side. The vertical test works alike.
            if (screen->GetWidth() - mx < w && mx - w >= 0)
                mx -= w;
            if (screen->GetHeight() - my < h && my - h >= 0)
                my -= h;
        }
        int const requestedX = mx + x;
        int const requestedY = my + y;
        left = requestedX;
        top = requestedY;
        // The far edges are limited first and zero is applied last, so a window larger than its
        // parent still shows its top left corner.
        if (left + w > pw)
            left = pw - w;
        if (top + h > ph)
            top = ph - h;
        if (left < 0)
            left = 0;
        if (top < 0)
            top = 0;
        if (left != requestedX || top != requestedY)
        {
            // The pointer keeps its place relative to the window.
            int const nx = pointerX + left - requestedX;
            // The pointer moves by the same amount as the clamped window. If the left edge was
            // pulled from 380 to 350, a pointer at 380 goes to 350. Negative results become zero
            // before the cast, which would otherwise turn them into huge values.
            int const ny = pointerY + top - requestedY;
            Mouse.SetPosition(static_cast<unsigned>(nx < 0 ? 0 : nx), static_cast<unsigned>(ny < 0 ? 0 : ny));
        }
        break;
    }
    case 23:
        left = x;
        top = ph - y - h;
        break;
    default:
        // A kind without a case leaves the window in place and also skips the growing of the
        // parent.
        return;
    }
    (void)w;
    // The growth test that follows reads this window's position rectangle, so the move has to be
    // complete first.
    SetXYPos(left, top);

    if (!(flags & STYLE_NO_PARENT_GROW))
        parent->GrowToFit(this, (flags & STYLE_GROW_WITHOUT_MARGIN) ? 0u : static_cast<unsigned int>(kNotGiven));
}

// Enlarges this window until the child's right and bottom edges plus a margin fit, and never
// shrinks it. An explicit margin counts in font units, while kNotGiven selects the edge margin in
// pixels.
void CRAzadav::GrowToFit(CRAzadav* child, unsigned int margin)
{
    int const m = (margin == static_cast<unsigned int>(kNotGiven)) ? m_EdgeMargin
                                                                    : static_cast<int>(margin) * GetFontUnit();
    // Compared as unsigned numbers, as the toolkit always has.
    unsigned const needW = static_cast<unsigned>(child->m_PositionRect.right + m);
    unsigned const needH = static_cast<unsigned>(child->m_PositionRect.bottom + m);
    unsigned const w = static_cast<unsigned>(GetWidth());
    unsigned const h = static_cast<unsigned>(GetHeight());
    if (needW <= w && needH <= h)
        return;
    // Each axis takes the larger of the needed and the present size. With a width of 100, a child
    // ending at 95 and a margin of 8 ask for 103, while a sufficient height stays unchanged.
    SetSize(static_cast<int>(needW > w ? needW : w), static_cast<int>(needH > h ? needH : h));
    // Growth climbs the parent chain and ends at the first ancestor that already has room. Here
    // the flag is read from the parent that would grow, whereas Position reads it from the window
    // being placed.
    if (m_pParent && !(m_pParent->m_StyleFlags & STYLE_NO_PARENT_GROW))
        m_pParent->GrowToFit(this, static_cast<unsigned int>(kNotGiven));
}

// ---------------------------------------------------------------------------
// Scrolling
// ---------------------------------------------------------------------------

CPoint const& CRAzadav::GetScrollOffset() const
{
    // The reference points into the live scroll record when there is one. It must not be kept
    // across PutAwayNonNullpScrollableWindowData, which may delete that record.
    if (!m_pScrollData)
        return kNoScroll;
    return m_pScrollData->m_ScrollOffset;
}

// Creates the scroll record on first use. Each caller here ends with
// PutAwayNonNullpScrollableWindowData, so a window whose record holds nothing does not keep one.
CRAzadav::CScrollableWindowData* CRAzadav::GetTempNonNullpScrollableWindowData()
{
    if (!m_pScrollData)
        m_pScrollData = new CScrollableWindowData;
    return m_pScrollData;
}

// Frees the record once IsAllZero reports nothing worth keeping. The caller's pointer is cleared
// in either case, since it may now refer to deleted memory.
void CRAzadav::PutAwayNonNullpScrollableWindowData(CScrollableWindowData*& data)
{
    if (m_pScrollData && m_pScrollData->IsAllZero())
    {
        delete m_pScrollData;
        m_pScrollData = nullptr;
    }
    data = nullptr;
}

void CRAzadav::SetScrollOffset(int x, int y)
{
    CScrollableWindowData* data = GetTempNonNullpScrollableWindowData();
    // The upper limit applies only where a virtual size is set. A virtual width of 500 with a
    // client width of 200 turns a request for 400 into 300.
    if (data->m_VirtualWidth && x + GetClientWidth() > data->m_VirtualWidth)
        x = data->m_VirtualWidth - GetClientWidth();
    if (data->m_VirtualHeight && y + GetClientHeight() > data->m_VirtualHeight)
        y = data->m_VirtualHeight - GetClientHeight();
    // The floor at zero comes last because the limit above goes negative when the content is
    // smaller than the client area: 100 minus 200 gives -100, which ends as 0.
    data->m_ScrollOffset.x = x < 0 ? 0 : x;
    data->m_ScrollOffset.y = y < 0 ? 0 : y;
    PutAwayNonNullpScrollableWindowData(data);
    // Setting the unchanged position again is how the new offset reaches the children's screen
    // rectangles and the scroll bars. SetVirtualSize and SetAutoScrollBars finish in the same way.
    CRect r = m_PositionRect;
    SetPos(&r);
}

void CRAzadav::SetXScrollOffset(int x)
{
    // An unchanged offset returns early and spares the refresh of the whole subtree that
    // SetScrollOffset would start.
    CPoint const offset = GetScrollOffset();
    if (offset.x != x)
        SetScrollOffset(x, offset.y);
}

void CRAzadav::SetYScrollOffset(int y)
{
    CPoint const offset = GetScrollOffset();
    if (offset.y != y)
        SetScrollOffset(offset.x, y);
}

void CRAzadav::SetVirtualSize(int width, int height)
{
    CScrollableWindowData* data = GetTempNonNullpScrollableWindowData();
    data->m_VirtualWidth = width;
    data->m_VirtualHeight = height;
    PutAwayNonNullpScrollableWindowData(data);
    CRect r = m_PositionRect;
    SetPos(&r);
}

// The vertical bar is offered the wheel first, and the horizontal one gets it only if the vertical
// bar is absent or declines.
bool CRAzadav::AutoScrollBarsTakeWheel(int delta, CPoint* point)
{
    if (!m_pScrollData || !m_pScrollData->m_AutoScrollBars)
        return false;
    if (m_pScrollData->m_pVerticalScrollBar && m_pScrollData->m_pVerticalScrollBar->MouseWheelMoved(delta, point))
        return true;
    return m_pScrollData && m_pScrollData->m_pHorizontalScrollBar &&
           m_pScrollData->m_pHorizontalScrollBar->MouseWheelMoved(delta, point);
}

// Switching on only records the wish; the bars themselves are made by UpdateAutoScrollBars, which
// the SetPos at the end reaches. Switching off removes them here, because SetPos no longer calls
// that method.
void CRAzadav::SetAutoScrollBars(bool on)
{
    CScrollableWindowData* data = GetTempNonNullpScrollableWindowData();
    data->m_AutoScrollBars = on;
    if (!on)
    {
        CJScrollBar* vertical = data->m_pVerticalScrollBar;
        CJScrollBar* horizontal = data->m_pHorizontalScrollBar;
        // The members are cleared before Destroy runs, so anything that asks for the client size
        // meanwhile no longer subtracts a bar that is going away.
        data->m_pVerticalScrollBar = data->m_pHorizontalScrollBar = nullptr;
        if (vertical)
            vertical->Destroy();
        if (horizontal)
            horizontal->Destroy();
    }
    PutAwayNonNullpScrollableWindowData(data);
    CRect r = m_PositionRect;
    SetPos(&r);
}

void CRAzadav::UpdateAutoScrollBars()
{
    CScrollableWindowData* data = m_pScrollData;
    if (!data || !data->m_AutoScrollBars)
        return;
    int const s = CJScrollBar::GetButtonSize();
    int const w = GetWidth();
    int const h = GetHeight();
    int const vw = data->m_VirtualWidth;
    int const vh = data->m_VirtualHeight;

    // A vertical bar is also needed when the horizontal bar would take the missing height. With a
    // button size of 16 and a 100 by 100 window, content 120 wide and 90 high needs both, since 90
    // plus 16 exceeds 100.
    bool const needV = vh > h || (vh + s > h && vw > w);
    bool const needH = vw + (needV ? s : 0) > w;
    // A needed bar is still left out when the window is too small for it. With a button size of
    // 16, a lone vertical bar wants more than 16 pixels of width and 48 of height, or 32 and 64
    // when both are needed.
    bool const showV = needV && w > (needH ? 2 : 1) * s && h > (needH ? 4 : 3) * s;
    bool const showH = needH && h > (needV ? 2 : 1) * s && w > (needV ? 4 : 3) * s;

    auto make = [&](CJScrollBar::COrientation orientation)
    {
        // The bar is stored before it is added as a child, so a nested pass through this method
        // would find it and not create a second one.
        CJScrollBar* bar = new CJScrollBar(this, orientation);
        (orientation == CJScrollBar::VERTICAL ? data->m_pVerticalScrollBar : data->m_pHorizontalScrollBar) = bar;
        AddChild(bar, WP_NONE, nullptr, 0, 0, STYLE_NO_PARENT_GROW | STYLE_GROW_WITHOUT_MARGIN);
        bar->SetTargetWindow(this);
        bar->SetFromWindow(this);
    };
    if (showV && !data->m_pVerticalScrollBar)
        make(CJScrollBar::VERTICAL);
    else if (!showV && data->m_pVerticalScrollBar)
    {
        CJScrollBar* bar = data->m_pVerticalScrollBar;
        data->m_pVerticalScrollBar = nullptr;
        bar->Destroy();
        // Without its bar the user could not scroll back, so the content returns to the start on
        // this axis.
        data->m_ScrollOffset.y = 0;
    }
    if (showH && !data->m_pHorizontalScrollBar)
        make(CJScrollBar::HORIZONTAL);
    else if (!showH && data->m_pHorizontalScrollBar)
    {
        CJScrollBar* bar = data->m_pHorizontalScrollBar;
        data->m_pHorizontalScrollBar = nullptr;
        bar->Destroy();
        data->m_ScrollOffset.x = 0;
    }

    // The offsets are read only now, after a removed bar may have reset them.
    int const sx = data->m_ScrollOffset.x;
    int const sy = data->m_ScrollOffset.y;
    if (CJScrollBar* bar = data->m_pVerticalScrollBar)
    {
        // The bar is an ordinary child, and SetPos subtracts the scroll from its position. Adding
        // the offset first cancels that and keeps the bar at the window's edge. It stops one
        // button short when the horizontal bar occupies the corner.
        CRect r{w - s, GetOrigonTop(), w, h - (data->m_pHorizontalScrollBar ? s : 0)};
        r.Offset(sx, sy);
        if (!SameRect(r, *bar->GetPos()))
            bar->SetPos(&r);
        // This is the same greatest offset that SetScrollOffset allows. Content 90 high in a
        // window of 100 with a horizontal bar of 16 leaves 84 and gives a maximum of 6.
        float const maximum = static_cast<float>(vh - GetClientHeight());
        if (bar->GetMinimum() != 0.0f || bar->GetMaximum() != maximum)
            bar->SetRange(0.0f, maximum);
        // Here the bar follows the window's offset. The comparison keeps an unchanged value from
        // being set again on each layout pass.
        if (bar->GetValue() != static_cast<float>(sy))
            bar->SetValue(static_cast<float>(sy), CJScrollBar::SILENT);
    }
    if (CJScrollBar* bar = data->m_pHorizontalScrollBar)
    {
        CRect r{GetOrigonLeft(), h - s, w - (data->m_pVerticalScrollBar ? s : 0), h};
        r.Offset(sx, sy);
        if (!SameRect(r, *bar->GetPos()))
            bar->SetPos(&r);
        float const maximum = static_cast<float>(vw - GetClientWidth());
        if (bar->GetMinimum() != 0.0f || bar->GetMaximum() != maximum)
            bar->SetRange(0.0f, maximum);
        if (bar->GetValue() != static_cast<float>(sx))
            bar->SetValue(static_cast<float>(sx), CJScrollBar::SILENT);
    }
}

// ---------------------------------------------------------------------------
// Position memory
// ---------------------------------------------------------------------------

void CRAzadav::SavePosition(char const* section, bool withSize)
{
    // Without an INI file name nothing is written. A null section falls back to the window title,
    // so windows sharing a title also share their stored values.
    if (!INIFileName)
        return;
    char const* name = section ? section : GetTitle();
    if (withSize)
    {
        WriteINIInt(INIFileName, name, "Width", GetWidth(), INI_LOCATION_PREFERENCES);
        WriteINIInt(INIFileName, name, "Height", GetHeight(), INI_LOCATION_PREFERENCES);
    }
    WriteINIInt(INIFileName, name, "Position X", m_PositionRect.left, INI_LOCATION_PREFERENCES);
    WriteINIInt(INIFileName, name, "Position Y", m_PositionRect.top, INI_LOCATION_PREFERENCES);
    WriteINIInt(INIFileName, name, "Show Window", m_bVisible ? 1 : 0, INI_LOCATION_PREFERENCES);
    WriteINIInt(INIFileName, name, "Transparent Window", m_bTransparentBackground ? 1 : 0,
                INI_LOCATION_PREFERENCES);
}

void CRAzadav::LoadPosition(char const* section, bool withSize)
{
    char const* name = section ? section : GetTitle();
    // The section name must outlive the caller's text and a later title
    // change: the window keeps its own copy for the save in its destructor.
    m_KeptINISectionName = name;
    // The pointer refers to the window's own copy, so it has to be taken again after each
    // assignment to that string.
    m_INISectionName = m_KeptINISectionName.GetCharPtr();
    name = m_INISectionName;
    m_bSaveSizeWithPosition = withSize;
    // The section name and the size choice are already stored at this point, so they are
    // remembered even when there is no file to read.
    if (!INIFileName)
        return;

    if (withSize)
    {
        // The current values serve as defaults here and below, so a missing key leaves that
        // property as it is. A stored size is used only when both numbers are positive.
        int const w = ReadINIInt(INIFileName, name, "Width", GetWidth(), INI_LOCATION_PREFERENCES);
        int const h = ReadINIInt(INIFileName, name, "Height", GetHeight(), INI_LOCATION_PREFERENCES);
        if (w > 0 && h > 0)
            SetSize(w, h);
    }
    int x = ReadINIInt(INIFileName, name, "Position X", m_PositionRect.left, INI_LOCATION_PREFERENCES);
    int y = ReadINIInt(INIFileName, name, "Position Y", m_PositionRect.top, INI_LOCATION_PREFERENCES);
    int const show = ReadINIInt(INIFileName, name, "Show Window", m_bVisible ? 1 : 0, INI_LOCATION_PREFERENCES);
    int const transparent = ReadINIInt(INIFileName, name, "Transparent Window", m_bTransparentBackground ? 1 : 0,
                                       INI_LOCATION_PREFERENCES);
    SetTransparentBackgroundFlag(transparent != 0);

    // Measured after the stored size has been applied, since the tests below must use the restored
    // dimensions.
    int const w = GetWidth();
    int const h = GetHeight();
    if (m_pParent)
    {
        CRect const& ps = m_pParent->m_ScreenRect;
        CRect const& pv = m_pParent->m_VisibleScreenRect;
        // Only a window starting wholly beyond the parent's visible right edge is brought back;
        // one that is partly visible stays. With a parent at 100, a visible right edge of 500 and
        // a width of 80, x 450 becomes 320, which ends exactly at 500.
        if (x + ps.left > pv.right)
            x = pv.right - ps.left - w;
        if (y + ps.top > pv.bottom)
            y = pv.bottom - ps.top - h;
        if (w + x + ps.left < pv.left)
            x = pv.left;
        if (ps.top + h + y < pv.top)
            y = pv.top;
    }
    else
    {
        if (w + x < 0)
            x = 0;
        if (h + y < 0)
            y = 0;
        if (CScreenWindow* screen = CScreenWindow::Active())
        {
            // A window without a parent is held against the active screen. On a screen 800 wide, a
            // window of 200 stored at 900 returns to 600.
            if (x > screen->GetWidth() - 1)
                x = screen->GetWidth() - w;
            if (y > screen->GetHeight() - 1)
                y = screen->GetHeight() - h;
        }
    }
    if (x != m_PositionRect.left || y != m_PositionRect.top)
        SetXYPos(x, y);
    if ((show != 0) != m_bVisible)
        ShowWindow(static_cast<unsigned>(show != 0), CHANGE_FOCUS);
    if (m_pParent)
    {
        // Windows restored to the same place cascade.
        CRect screen = m_ScreenRect;
        // Each step moves 10 pixels right and down until no other window in the parent has exactly
        // this screen rectangle: three equal windows stored at 50 end at 50, 60 and 70. The guard
        // bounds the search.
        for (int guard = 0; guard < 10000 && m_pParent->HasChildAtScreenPos(&screen, this); ++guard)
        {
            SetXYPos(m_PositionRect.left + 10, m_PositionRect.top + 10);
            // The search compares screen rectangles, so the copy has to be renewed after each
            // move.
            screen = m_ScreenRect;
        }
    }
}

void CRAzadav::RestorePosition()
{
    // Visibility is tested before each child, so the walk ends early if restoring one of them
    // hides this window. The window's own stored position is not read here.
    for (CRAzadav* child = m_pFirstChild; child && IsVisible(); child = child->m_pNextSibling)
        child->RestorePosition();
}
