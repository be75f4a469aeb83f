// The scroll bar's geometry, range, value and wheel: what a window's
// automatic scroll bars need.
#include "windows/controls/CJScrollBar.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTilingBlitType.h"
#include "windows/ShadeSet.h"

#include <cmath>

// Shared by all scroll bars. The constructor reads it through GetButtonSize; setting it does not
// by itself resize a bar that already exists.
float CJScrollBar::s_ButtonScaleFactor = 1.0f;

int CJScrollBar::GetButtonSize()
{
    // Truncated to whole pixels: a factor of 1.5 gives 22.5 and so 22.
    return static_cast<int>(15.0f * s_ButtonScaleFactor);
}

void CJScrollBar::SetButtonScaleFactor(float factor)
{
    s_ButtonScaleFactor = factor;
}

CJScrollBar::CJScrollBar(CRAzadav const* parent, COrientation orientation)
    : CRAzadav(parent, "~CJScrollBar"), m_TrackRect{0, 0, 0, 0}, m_UpButtonRect{0, 0, 0, 0},
      m_DownButtonRect{0, 0, 0, 0}, m_ThumbRect{0, 0, 0, 0}, m_Orientation(orientation), m_Minimum(0.0f),
      m_Maximum(1000.0f), m_Value(0.0f), m_LineStep(1.0f), m_PageStep(10.0f), m_PixelsPerUnit(0.0f),
      m_MouseMode(0), m_pTargetWindow(nullptr), m_bAutoShow(false)
{
    // The button size is the bar's thickness; 415 is only a starting length. SetSize computes the
    // part rectangles at once from the range, value and orientation, which is why the initialiser
    // list sets them all first.
    int const b = GetButtonSize();
    if (orientation == VERTICAL)
        SetSize(b, 415);
    else
        SetSize(415, b);
}

CJScrollBar::~CJScrollBar() {}

// Places the bar and, when it scrolls its own parent, snaps it to that window's client edge and
// stretches it to the client length. A bar with no target, or with another window as target, stays
// where the caller put it.
void CJScrollBar::SetPos(CRect* rect)
{
    CRAzadav::SetPos(rect);
    CalculateAllPositionRects();
    if (!m_pTargetWindow || m_pTargetWindow != m_pParent)
        return;
    // An automatic scroll bar sits on its window's client edge, which moves
    // with the window's scroll offset.
    CRAzadav* const window = m_pParent;
    CPoint const scroll = window->GetScrollOffset();
    int const clientW = window->GetClientWidth();
    int const clientH = window->GetClientHeight();
    CRect r = m_PositionRect;
    bool resized = false;
    // A vertical bar follows the scroll offset on both axes, so it appears to stand still while
    // the content moves. With client width 200, scroll 30, left origin 2 and a bar 15 wide, x is 2
    // + 200 + 30 - 15 = 217. A bar whose left or right side already lies on the edge keeps its x.
    if (m_Orientation == VERTICAL)
    {
        int const edge = scroll.x + clientW;
        int const x = window->GetOrigonLeft() + clientW + scroll.x - r.Width();
        int const y = scroll.y + window->GetOrigonTop();
        r = CRect{r.left, y, r.right, y + r.Height()};
        if (r.right != edge && r.left != edge)
            r = CRect{x, r.top, x + r.Width(), r.bottom};
        if (r.Height() != clientH)
        {
            r.bottom = r.top + clientH;
            resized = true;
        }
    }
    else
    {
        // The same rules with the axes exchanged: x follows the scroll offset, y is kept if the
        // top or bottom already lies on the edge, and the width becomes the client width.
        int const edge = scroll.y + clientH;
        int const x = scroll.x + window->GetOrigonLeft();
        int const y = window->GetOrigonTop() + clientH + scroll.y - r.Height();
        r = CRect{x, r.top, x + r.Width(), r.bottom};
        if (r.bottom != edge && r.top != edge)
            r = CRect{r.left, y, r.right, y + r.Height()};
        if (r.Width() != clientW)
        {
            r.right = r.left + clientW;
            resized = true;
        }
    }
    if (r.left != m_PositionRect.left || r.top != m_PositionRect.top || r.right != m_PositionRect.right ||
        r.bottom != m_PositionRect.bottom)
    {
        // The base method is called directly, since calling this SetPos again would repeat the
        // snapping. The part rectangles must then be computed again for the new size.
        CRAzadav::SetPos(&r);
        CalculateAllPositionRects();
    }
    // The range and page step come from the window's size, so they are refreshed when the bar's
    // length had to change, not on a mere move.
    if (resized)
        SetFromWindow(window);
}

void CJScrollBar::SetSize(int width, int height)
{
    CRAzadav::SetSize(width, height);
    CalculateAllPositionRects();
}

// Splits the bar into two square buttons with the track between them. A vertical bar of 15x415
// gets buttons at 0 to 15 and 400 to 415 and a track from 15 to 400. The thumb lies in the track,
// so it is computed last.
void CJScrollBar::CalculateAllPositionRects()
{
    int const W = GetWidth();
    int const H = GetHeight();
    int const b = m_Orientation == VERTICAL ? W : H;
    if (m_Orientation == VERTICAL)
        m_TrackRect = CRect{0, b, W, H - b};
    else
        m_TrackRect = CRect{b, 0, W - b, H};
    m_UpButtonRect = CRect{0, 0, b, b};
    // One formula serves both orientations: b equals the thickness, so the offset across the bar
    // is 0.
    m_DownButtonRect = CRect{W - b, H - b, W, H};
    CalculateThumbPositionRects();
}

// Derives the thumb from track, range and value, so it must run after any of them changes. The
// thumb takes the share of the track that the track has of range plus track. For a track of 385
// and a range of 0 to 1000, that is 385 * 385 / 1385, or 107 pixels. The remaining 278 pixels
// cover 1000 units, 0.278 per unit, so value 250 starts the thumb 69 pixels into the track.
void CJScrollBar::CalculateThumbPositionRects()
{
    m_ThumbRect = m_TrackRect;
    float const range = m_Maximum - m_Minimum;
    // An automatic bar hides itself when there is less than one unit to scroll, and returns as
    // soon as the range grows again.
    if (m_bAutoShow)
        ShowWindow(range >= 1.0f ? 1u : 0u, KEEP_FOCUS);
    bool const vertical = m_Orientation == VERTICAL;
    int const L = vertical ? m_TrackRect.bottom - m_TrackRect.top : m_TrackRect.right - m_TrackRect.left;
    // Nothing to scroll (an empty range, or content narrower than its
    // window): the thumb fills the track and never runs past it.
    int T = L;
    if (range > 0.0f && range + static_cast<float>(L) > 0.0f)
        T = static_cast<int>(
            std::trunc(static_cast<float>(L) * static_cast<float>(L) / (range + static_cast<float>(L))));
    // Keeps the thumb large enough to grab when the range is huge compared with the track.
    if (T < 4)
        T = 4;
    // An empty range has no pixels per unit: the thumb sits at the start.
    m_PixelsPerUnit = range > 0.0f ? static_cast<float>(L - T) / range : 0.0f;
    int const start = static_cast<int>(std::trunc(m_PixelsPerUnit * (m_Value - m_Minimum)));
    if (vertical)
    {
        m_ThumbRect.top = m_TrackRect.top + start;
        m_ThumbRect.bottom = m_ThumbRect.top + T;
    }
    else
    {
        m_ThumbRect.left = m_TrackRect.left + start;
        m_ThumbRect.right = m_ThumbRect.left + T;
    }
}

// Limits the current value to the new range silently: neither the parent nor the target window
// hears of it. The order of the two checks matters when the maximum is below the minimum, as for
// content narrower than its window: with 0 and -200, value 0 first becomes -200 and then 0 again,
// so the minimum wins.
void CJScrollBar::SetRange(float minimum, float maximum)
{
    m_Minimum = minimum;
    m_Maximum = maximum;
    if (m_Value > m_Maximum)
        m_Value = m_Maximum;
    if (m_Value < m_Minimum)
        m_Value = m_Minimum;
    CalculateThumbPositionRects();
}

// The one path by which input changes the value. SILENT moves just the thumb; NOTIFY also tells
// the parent and then scrolls the target window. The request is compared before it is limited, so
// only a request equal to the current value stops early.
void CJScrollBar::SetValue(float value, CNotifyParentOption option)
{
    if (value == m_Value)
        return;
    float limited = value;
    if (limited > m_Maximum)
        limited = m_Maximum;
    if (limited < m_Minimum)
        limited = m_Minimum;
    m_Value = limited;
    // Value and thumb are up to date before the parent is told, so a parent that reads the bar
    // while handling the notice sees the new state.
    CalculateThumbPositionRects();
    if (option != NOTIFY)
        return;
    NotifyParent(NOTIFY_VALUE_CHANGED);
    if (m_pTargetWindow)
    {
        // The value as limited to the range: the window would limit the
        // offset to its content the same way, and a value past any integer
        // must not reach the conversion.
        int const offset = static_cast<int>(m_Value);
        if (m_Orientation == HORIZONTAL)
            m_pTargetWindow->SetXScrollOffset(offset);
        else
            m_pTargetWindow->SetYScrollOffset(offset);
    }
}

// Takes range, value and steps from the window's content size, own size and scroll offset. The
// range ends at content minus window size, the furthest useful offset: content 500 in a height of
// 200 gives 0 to 300. A window without scroll data counts as having no content.
void CJScrollBar::SetFromWindow(CRAzadav* window)
{
    CScrollableWindowData const* data = window->GetScrollableWindowData();
    if (m_Orientation == HORIZONTAL)
    {
        int const content = data ? window->GetContentWidth() : 0;
        SetRange(0.0f, static_cast<float>(content - window->GetWidth()));
        // Silent, because the offset comes from the window itself and need not be sent back to it.
        // The range is set first, since SetValue limits the value to it.
        SetValue(static_cast<float>(window->GetScrollOffset().x), SILENT);
        m_PageStep = static_cast<float>(window->GetWidth());
        m_LineStep = 10.0f;
        return;
    }
    int const content = data ? window->GetContentHeight() : 0;
    // Pulls back a window scrolled past the end of its content, for instance after the content
    // shrank: with content 500, height 200 and offset 350, the offset is set to 300. This comes
    // before the offset is read as the bar's value below.
    if (content && window->GetHeight() + window->GetScrollOffset().y > content)
        window->SetYScrollOffset(content - window->GetHeight());
    if (content <= window->GetHeight())
    {
        // The value goes to 0 before the range shrinks, so that a bar that
        // was scrolled tells its parent (the shrinking range would move it
        // silently).
        SetValue(0.0f, NOTIFY);
        SetRange(0.0f, 0.0f);
        return;
    }
    SetRange(0.0f, static_cast<float>(content - window->GetHeight()));
    SetValue(static_cast<float>(window->GetScrollOffset().y), SILENT);
    m_PageStep = static_cast<float>(window->GetHeight());
    m_LineStep = 10.0f;
}

// A positive delta moves towards the minimum. With a line step of 10, a delta of 1 lowers the
// value by 120, limited by SetValue. The event counts as handled even when the bar is already at
// its end.
bool CJScrollBar::MouseWheelMoved(int delta, CPoint*)
{
    SetValue(m_Value + static_cast<float>(delta) * m_LineStep * -12.0f, NOTIFY);
    return true;
}

// ---------------------------------------------------------------------------
// Parts and input

namespace
{
bool InsideRect(CRect const& r, CPoint const& p)
{
    // Right and bottom are exclusive, so a pixel on the border between a button and the track
    // belongs to just one of them.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

// Tells which part lies under a local point, for both the mouse press and the cursor. The thumb is
// tested before the track because it lies on top of it.
CJScrollBar::CPart CJScrollBar::GetPartAtLocalPos(CPoint const& p) const
{
    if (InsideRect(m_UpButtonRect, p))
        return PART_UP_BUTTON;
    if (InsideRect(m_DownButtonRect, p))
        return PART_DOWN_BUTTON;
    if (InsideRect(m_ThumbRect, p))
        return PART_THUMB;
    if (!InsideRect(m_TrackRect, p))
        return PART_OUTSIDE;
    // The thumb itself is already ruled out and spans the track's full thickness, so comparing
    // with its near edge is enough to tell the stretch after it from the one before it.
    bool const past = m_Orientation == VERTICAL ? p.y > m_ThumbRect.top : p.x > m_ThumbRect.left;
    return past ? PART_PAGE_DOWN : PART_PAGE_UP;
}

// Starts an action and records it in m_MouseMode: 1 thumb drag, 2 up button, 3 down button, 4 page
// up, 5 page down, with 0 for none. MouseMoved acts on mode 1 and Draw sinks the button for modes
// 2 and 3. Other mouse buttons are reported as handled without any effect.
bool CJScrollBar::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    if (button != MOUSE_LEFT)
        return true;
    CPoint local;
    ScreenToLocal(point, &local);
    float newValue = m_Value;
    switch (GetPartAtLocalPos(local))
    {
    case PART_UP_BUTTON:
        m_MouseMode = 2;
        newValue = m_Value - m_LineStep;
        break;
    case PART_DOWN_BUTTON:
        m_MouseMode = 3;
        newValue = m_Value + m_LineStep;
        break;
    case PART_THUMB:
        m_MouseMode = 1;
        // Pressing the thumb changes no value and asks for no repeats; the drag is done by
        // MouseMoved.
        return true;
    case PART_OUTSIDE:
        return true;
    case PART_PAGE_DOWN:
        m_MouseMode = 5;
        newValue = m_Value + m_PageStep;
        break;
    case PART_PAGE_UP:
        m_MouseMode = 4;
        newValue = m_Value - m_PageStep;
        break;
    }
    SetValue(newValue, NOTIFY);
    // Reached only for the two buttons and the two page areas, the presses that step the value.
    RequestMouseAutoRepeats(0, 0);
    return true;
}

bool CJScrollBar::MouseUp(CMouseButtonNumber button, CPoint*)
{
    // A release that ends no recorded press is left unhandled.
    if (button != MOUSE_LEFT || m_MouseMode == 0)
        return false;
    m_MouseMode = 0;
    return true;
}

// Handles movement only during a thumb drag. It reverses the thumb calculation, dividing pixels by
// pixels per unit: at 0.278 pixels per unit, 10 pixels add about 36 units. The value is a float,
// so fractions from small movements add up instead of being lost.
bool CJScrollBar::MouseMoved(CPoint*, CPoint* movement, CSequence** cursor)
{
    if (m_MouseMode != 1)
        return false;
    bool const vertical = m_Orientation == VERTICAL;
    // Without pixels per unit (an empty range) the thumb cannot move.
    if (m_PixelsPerUnit != 0.0f)
    {
        int const along = vertical ? movement->y : movement->x;
        SetValue(m_Value + static_cast<float>(along) / m_PixelsPerUnit, NOTIFY);
    }
    // The caller may pass no cursor pointer. The cursor kinds here differ from those
    // GetMouseCursor gives for a thumb that is merely pointed at.
    if (cursor)
        *cursor = GetStandardCursor(static_cast<CMouseCursorType>(vertical ? 10 : 8));
    return true;
}

CSequence* CJScrollBar::GetMouseCursor(CPoint const* localPoint)
{
    bool const vertical = m_Orientation == VERTICAL;
    unsigned int kind = 0;
    switch (GetPartAtLocalPos(*localPoint))
    {
    case PART_OUTSIDE:
        return CRAzadav::GetMouseCursor(localPoint);
    case PART_THUMB:
        kind = vertical ? 9 : 7;
        break;
    case PART_UP_BUTTON:
        kind = vertical ? 15 : 19;
        break;
    case PART_DOWN_BUTTON:
        kind = vertical ? 17 : 21;
        break;
    case PART_PAGE_UP:
        kind = vertical ? 16 : 20;
        break;
    case PART_PAGE_DOWN:
        kind = vertical ? 18 : 22;
        break;
    }
    return GetStandardCursor(static_cast<CMouseCursorType>(kind));
}

// Cuts the strip covered by this bar off the rectangle and answers whether it did. The offset
// brings the bar's screen rectangle into the rectangle's coordinates. One more pixel is left free
// beside the bar: a vertical bar at 185 to 200 over a rectangle from 0 to 200 moves the right side
// to 184.
bool CJScrollBar::ClipScrollBarFromRect(CRect& rect, CPoint const& offset) const
{
    CRect bar = m_ScreenRect;
    bar.Offset(-offset.x, -offset.y);
    if (bar.right <= rect.left || bar.left >= rect.right || bar.bottom <= rect.top || bar.top >= rect.bottom)
        return false;
    if (m_Orientation == VERTICAL)
    {
        if (bar.left <= rect.left && bar.right > rect.left)
        {
            // Limited to the opposite side, so that a bar covering the whole width leaves an empty
            // rectangle and not an inverted one.
            rect.left = bar.right + 1 < rect.right ? bar.right + 1 : rect.right;
            return true;
        }
        if (bar.left < rect.right && bar.right >= rect.right)
        {
            rect.right = bar.left - 1 > rect.left ? bar.left - 1 : rect.left;
            return true;
        }
        return false;
    }
    if (bar.top == rect.top)
    {
        rect.top = bar.bottom + 1 < rect.bottom ? bar.bottom + 1 : rect.bottom;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Drawing

void CJScrollBar::DarkenBox(COffsetClippedProxyFrame* frame, CRect const* rect)
{
    // Must come first, since the shades used by the branches below are built by it.
    BuildShadeSetOnce();
    if (CFrame::GetDefaultGraphicBitDepth() != 8)
        frame->FillBox(rect, DarkenColor);
    else
        frame->TransBox(rect, &DarkenTable);
}

// Common drawing for buttons, thumb and track base: background texture, then bevel, then label. A
// sunken button shifts texture and label by one pixel right and down, so that it looks pressed in.
void CJScrollBar::DrawButton(COffsetClippedProxyFrame* frame, CRect const* rect, bool textureOffset,
                             CJString const& label, CBox3DShadeDirection direction)
{
    if (rect->IsEmpty())
        return;
    int const inset = direction == SHADE_SUNKEN ? 1 : 0;
    if (!m_bTransparentBackground)
    {
        if (CFrameInterface* background = GetCurrentBackground())
        {
            CRect dest{rect->left + inset, rect->top + inset, rect->right, rect->bottom};
            CRect source{0, 0, dest.Width(), dest.Height()};
            // Starts the texture at the bar's own position instead of at its corner. The wrapping
            // blit repeats the background where the source runs past its size.
            if (textureOffset)
                source.Offset(m_PositionRect.left, m_PositionRect.top);
            frame->Blit(background, &source, &dest, &BlitNormalWrap);
        }
    }
    Box3DShade(m_pFont, frame, rect, m_HighlightColor, m_ShadowColor, direction, 15, SHADE_NORMAL);
    if (!label.IsEmpty() && m_pFont)
        m_pFont->Print(frame, inset + rect->left + rect->Width() / 2, inset + rect->top + 2, label,
                       ::JUSTIFY_CENTER);
}

void CJScrollBar::DrawBackground(COffsetClippedProxyFrame* frame, CRect* rect, CColor const& top,
                                 CColor const& bottom, CBox3DShadeDirection direction)
{
    DrawButton(frame, rect, false, CJString(), direction);
    if (rect->IsEmpty())
        return;
    // Darkening covers the bevel DrawButton has just drawn, so the bevel is drawn again on top in
    // the caller's colours.
    DarkenBox(frame, rect);
    Box3DShade(m_pFont, frame, rect, top, bottom, direction, 15, SHADE_NORMAL);
}

void CJScrollBar::DrawUpButton(COffsetClippedProxyFrame* frame, CRect* rect, CJString const& label,
                               CBox3DShadeDirection direction)
{
    // The texture is offset unless the bar scrolls its own parent.
    DrawButton(frame, rect, m_pTargetWindow != m_pParent, label, direction);
}

void CJScrollBar::DrawDownButton(COffsetClippedProxyFrame* frame, CRect* rect, CJString const& label,
                                 CBox3DShadeDirection direction)
{
    DrawButton(frame, rect, m_pTargetWindow != m_pParent, label, direction);
}

void CJScrollBar::DrawThumbButton(COffsetClippedProxyFrame* frame, CRect* rect)
{
    DrawButton(frame, rect, false, CJString(), SHADE_RAISED);
}

void CJScrollBar::Draw(COffsetClippedProxyFrame* frame)
{
    // Four triangles of one size from the geometric shapes (U+25B2, U+25BC,
    // U+25C0, U+25B6): control characters have no picture in an outline
    // font, and the horizontal pointers U+25C4 and U+25BA are flatter than
    // the vertical triangles.
    static CJString const up(static_cast<unsigned short>(0x25B2), 1);
    static CJString const down(static_cast<unsigned short>(0x25BC), 1);
    static CJString const left(static_cast<unsigned short>(0x25C0), 1);
    static CJString const right(static_cast<unsigned short>(0x25B6), 1);
    bool const vertical = m_Orientation == VERTICAL;
    // The part methods take rectangles they could modify, so they get copies; the members also
    // serve hit testing and must stay as computed.
    CRect track = m_TrackRect;
    DrawBackground(frame, &track, m_ShadowColor, m_HighlightColor, SHADE_SUNKEN);
    CRect upRect = m_UpButtonRect;
    DrawUpButton(frame, &upRect, vertical ? up : left, m_MouseMode == 2 ? SHADE_SUNKEN : SHADE_RAISED);
    CRect downRect = m_DownButtonRect;
    DrawDownButton(frame, &downRect, vertical ? down : right, m_MouseMode == 3 ? SHADE_SUNKEN : SHADE_RAISED);
    CRect thumb = m_ThumbRect;
    // Drawn after the track, which would otherwise cover it.
    DrawThumbButton(frame, &thumb);
}
