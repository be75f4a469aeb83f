/*
 * Gives a titled window its skin-drawn background, dragging, edge resizing and corner buttons. A
 * left drag enters MouseDragged, which picks the grabbed edges through GetResizeFlags as the drag
 * starts, then either passes a changed rectangle to UserResizeWindow or moves the window. SetPos
 * enforces the minimum size, writes the result into the caller's rectangle and places the attached
 * windows again; UserResizeWindow compares that result with the request to correct the edge and
 * pointer. A size grip must be attached for resizing, resize cursors and the minimum size to
 * apply.
 */
#include "windows/toplevel/CJFrameWindow.h"

#include "graphics/fonts/CFont.h"
#include "windows/controls/CJButton.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CSkinTheme.h"
#include "windows/skins/CWindowSkin.h"

namespace
{
// Half-open test: for a rectangle from 10 to 20, x = 10 is inside and x = 20 is not, so windows
// sharing an edge never both claim a point.
bool Inside(CRect const& r, CPoint const* p)
{
    return p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

// The cursor of a resize: the odd kinds while hovering, the even ones (one
// higher) while dragging. 0 for no edge.
unsigned int ResizeCursorKind(unsigned int flags)
{
    switch (flags)
    {
    case CJFrameWindow::RESIZE_LEFT:
    case CJFrameWindow::RESIZE_RIGHT:
        return 7;
    case CJFrameWindow::RESIZE_TOP:
    case CJFrameWindow::RESIZE_BOTTOM:
        return 9;
    case CJFrameWindow::RESIZE_LEFT | CJFrameWindow::RESIZE_TOP:
    case CJFrameWindow::RESIZE_RIGHT | CJFrameWindow::RESIZE_BOTTOM:
        return 11;
    case CJFrameWindow::RESIZE_TOP | CJFrameWindow::RESIZE_RIGHT:
    case CJFrameWindow::RESIZE_LEFT | CJFrameWindow::RESIZE_BOTTOM:
        return 13;
    default:
        return 0;
    }
}
} // namespace

CJFrameWindow::CJFrameWindow(CRAzadav const* parent, char const* title) : CJSolidWindow(parent, title)
{
    Constructor();
}

void CJFrameWindow::Constructor()
{
    m_bDrawsBackground = true;
    m_bMovedByDragging = true;
    // SetPos tests these three pointers, so they need a value before anything places the window.
    // The null grip also keeps it from reading the minimum sizes, which are set last.
    m_pCloseButton = nullptr;
    m_pSizeGrip = nullptr;
    m_pTransparencyButton = nullptr;
    m_ResizeFlags = 0;
    // Without a theme there is no skin: DrawBackground then paints nothing and GetTitleFont falls
    // back to the window's font.
    m_pFrameSkin = m_pSkinTheme ? m_pSkinTheme->CreateFrameWindowSkin(this) : nullptr;
    CFont* const font = GetFont();
    if (!m_Title.IsEmpty() && font)
    {
        int const titleWidth = static_cast<int>(font->GetWidth(m_Title)) + 3;
        if (titleWidth > GetWidth())
            SetWidth(titleWidth);
        int const h = static_cast<int>(font->GetHeightWithoutDecenders());
        if (GetHeight() < h)
            SetHeight(h);
    }
    SetSpaceAroundText(2);
    uint32_t const width = static_cast<uint32_t>(GetWidth());
    uint32_t const height = static_cast<uint32_t>(GetHeight());
    // Taken after the title has widened the window, so the starting size becomes the minimum, but
    // never less than 10 each way.
    m_MinimumWidth = width > 10 ? width : 10;
    m_MinimumHeight = height > 10 ? height : 10;
}

CJFrameWindow::~CJFrameWindow()
{
    delete m_pFrameSkin;
    m_pFrameSkin = nullptr;
    if (CScreenWindow* screen = GetScreenWindow())
        screen->ClearToolTip();
}

void CJFrameWindow::Draw(COffsetClippedProxyFrame* frame)
{
    if (!m_bDrawsBackground)
    {
        CRAzadav::Draw(frame);
        return;
    }
    if (!GetWindowDrawOrder())
    {
        DrawBackground(frame);
        CRAzadav::Draw(frame);
    }
    else
    {
        CRAzadav::Draw(frame);
        DrawBackground(frame);
    }
}

void CJFrameWindow::DrawBackground(COffsetClippedProxyFrame* frame)
{
    if (m_pFrameSkin)
        m_pFrameSkin->DrawBackground(frame);
}

CFont* CJFrameWindow::GetTitleFont()
{
    // The base skin answers with this window's GetFont too, so the skin matters here only when it
    // overrides GetTitleFont.
    return m_pFrameSkin ? m_pFrameSkin->GetTitleFont() : GetFont();
}

int CJFrameWindow::GetOrigonTop() const
{
    CFont* const font = GetFont();
    if (m_Title.IsEmpty() || !font)
        return 0;
    int const h = static_cast<int>(font->GetHeightWithoutDecenders());
    // The division comes first and drops the remainder: a height of 12 gives 12 + 2 * 4 + 2 = 22.
    return h + (h / 5) * 4 + 2;
}

bool CJFrameWindow::IsOnActiveSolidWindow() const
{
    return IsActive();
}

bool CJFrameWindow::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    if (CRAzadav::MouseDown(button, point))
        return true;
    return Inside(GetScreenRect(), point);
}

bool CJFrameWindow::MouseUp(CMouseButtonNumber button, CPoint* point)
{
    return CRAzadav::MouseUp(button, point);
}

bool CJFrameWindow::MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress)
{
    if (CRAzadav::MouseDoubleClick(button, point, alsoPress))
        return true;
    if (!Inside(GetScreenRect(), point))
        return false;
    // A double click the base class refuses is retried as a plain press, on a copy because
    // MouseDown takes a point it may change. The click counts as taken even if the press is
    // refused; alsoPress, which may be null, is set only when the press was taken.
    CPoint press = *point;
    if (CRAzadav::MouseDown(button, &press) && alsoPress)
        *alsoPress = true;
    return true;
}

bool CJFrameWindow::MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor)
{
    if (!(buttons & 1u))
        return CRAzadav::MouseDragged(point, movement, buttons, cursor);
    // Until GetDragButtons reports the left button, the drag counts as just starting. The edges
    // are chosen only then, so they stay the same while the pointer wanders during the drag.
    if (!(GetDragButtons() & 1u))
    {
        if (!Inside(GetScreenRect(), point))
            return false;
        if (m_pSizeGrip)
        {
            CPoint local;
            ScreenToLocal(point, &local);
            m_ResizeFlags = GetResizeFlags(&local);
        }
    }
    if (m_pSizeGrip && m_ResizeFlags != 0)
    {
        if (cursor)
            *cursor = GetStandardCursor(static_cast<CMouseCursorType>(ResizeCursorKind(m_ResizeFlags) + 1));
        // Movement is added to the current position on every call, so it must be the step since
        // the last call, not the distance from the start of the drag.
        CRect requested = m_PositionRect;
        if (m_ResizeFlags & RESIZE_LEFT)
            requested.left += movement->x;
        if (m_ResizeFlags & RESIZE_TOP)
            requested.top += movement->y;
        if (m_ResizeFlags & RESIZE_RIGHT)
            requested.right += movement->x;
        if (m_ResizeFlags & RESIZE_BOTTOM)
            requested.bottom += movement->y;
        UserResizeWindow(&requested, m_ResizeFlags, point);
        return true;
    }
    if (m_bMovedByDragging)
    {
        SetXYPos(m_PositionRect.left + movement->x, m_PositionRect.top + movement->y);
        return true;
    }
    return CRAzadav::MouseDragged(point, movement, buttons, cursor);
}

CSequence* CJFrameWindow::GetMouseCursor(CPoint const* localPoint)
{
    // Hovering works from the pointer's present place, not from m_ResizeFlags, which belongs to a
    // drag.
    if (m_pSizeGrip)
        if (unsigned int const kind = ResizeCursorKind(GetResizeFlags(localPoint)))
            return GetStandardCursor(static_cast<CMouseCursorType>(kind));
    return CRAzadav::GetMouseCursor(localPoint);
}

unsigned int CJFrameWindow::GetResizeFlags(CPoint const* local) const
{
    CFont* const font = GetFont();
    // The unit is a fifth of the font height, so the grab zones grow with the font. At height 15
    // it is 3: an edge reaches 6 pixels in and a corner 18. The point (4, 15) first gets the left
    // edge, then the top one as well. Without a font the unit is 0 and only the outermost
    // positions grab.
    int const u = font ? static_cast<int>(font->GetHeightWithoutDecenders()) / 5 : 0;
    int const w = GetWidth();
    int const h = GetHeight();
    int const x = local->x;
    int const y = local->y;
    unsigned int flags = 0;
    if (x <= 2 * u)
        flags |= RESIZE_LEFT;
    if (y <= 2 * u)
        flags |= RESIZE_TOP;
    if (x >= w - 2 * u)
        flags |= RESIZE_RIGHT;
    if (y >= h - 2 * u)
        flags |= RESIZE_BOTTOM;
    // Near an edge and within 6 units of a corner: the corner.
    if (x <= 6 * u && (flags & (RESIZE_TOP | RESIZE_BOTTOM)))
        flags |= RESIZE_LEFT;
    if (y <= 6 * u && (flags & (RESIZE_LEFT | RESIZE_RIGHT)))
        flags |= RESIZE_TOP;
    if (x >= w - 6 * u && (flags & (RESIZE_TOP | RESIZE_BOTTOM)))
        flags |= RESIZE_RIGHT;
    if (y >= h - 6 * u && (flags & (RESIZE_LEFT | RESIZE_RIGHT)))
        flags |= RESIZE_BOTTOM;
    return flags;
}

void CJFrameWindow::UserResizeWindow(CRect* requested, unsigned int flags, CPoint* mouse)
{
    // SetPos rewrites the rectangle it is given, so the request is copied first; if both still
    // match, there is nothing to correct.
    CRect const asked = *requested;
    SetPos(requested);
    if (requested->left == asked.left && requested->top == asked.top && requested->right == asked.right &&
        requested->bottom == asked.bottom)
        return;
    int const askedWidth = asked.right - asked.left;
    int const askedHeight = asked.bottom - asked.top;
    int const width = requested->right - requested->left;
    int const height = requested->bottom - requested->top;
    CPoint pointer = *mouse;
    // The edge opposite the dragged one stays where the user left it.
    if (flags & RESIZE_LEFT)
    {
        // SetPos widens to the right, which would push the fixed edge away. With a minimum width
        // of 100, a window from 0 to 110 whose left edge is dragged by 30 asks for 30 to 110 and
        // gets 30 to 130; 30 + 80 - 100 puts it at 10, with the right edge back at 110. The
        // pointer moves by the same -20.
        SetXPos(requested->left + askedWidth - width);
        pointer.x += askedWidth - width;
    }
    if (flags & RESIZE_TOP)
    {
        SetYPos(requested->top + askedHeight - height);
        pointer.y += askedHeight - height;
    }
    if (flags & RESIZE_RIGHT)
        pointer.x += width - askedWidth;
    if (flags & RESIZE_BOTTOM)
        pointer.y += height - askedHeight;
    // Clamped before the cast, since a negative coordinate would turn into a huge unsigned one.
    Mouse.SetPosition(static_cast<unsigned int>(pointer.x < 0 ? 0 : pointer.x),
                      static_cast<unsigned int>(pointer.y < 0 ? 0 : pointer.y));
    *mouse = pointer;
}

void CJFrameWindow::SetPos(CRect* rect)
{
    if (m_pSizeGrip)
    {
        // The minimum is cast to signed so that an edge dragged past its opposite, giving a
        // negative width, still counts as too small. Only right and bottom are changed; left and
        // top stay as asked.
        if (rect->right - rect->left < static_cast<int32_t>(m_MinimumWidth))
            rect->right = rect->left + static_cast<int32_t>(m_MinimumWidth);
        if (rect->bottom - rect->top < static_cast<int32_t>(m_MinimumHeight))
            rect->bottom = rect->top + static_cast<int32_t>(m_MinimumHeight);
    }
    CRAzadav::SetPos(rect);
    // The attached windows are placed after the base call, so that they follow the new rectangle.
    if (m_pCloseButton)
        m_pCloseButton->Position(WP_TOP_RIGHT_FROM_WINDOW_TOP, nullptr, 2, 2, 1);
    if (m_pTransparencyButton)
    {
        m_pTransparencyButton->Position(WP_TOP_RIGHT_FROM_WINDOW_TOP, nullptr, 2, 2, 1);
        // Needs the close button already placed: if its left is 180 and this button is 12 wide,
        // this one goes to 163, leaving a gap of 5.
        if (m_pCloseButton)
            m_pTransparencyButton->SetXPos(m_pCloseButton->GetPos()->left -
                                           m_pTransparencyButton->GetWidth() - 5);
        unsigned int const shown = GetTransparentBackgroundFlag() ? 1u : 0u;
        if (CJButton* button = dynamic_cast<CJButton*>(m_pTransparencyButton))
            button->SetValue(shown);
        else
            m_pTransparencyButton->SetValue(static_cast<int>(shown));
    }
    if (m_pSizeGrip)
        m_pSizeGrip->Position(WP_BOTTOM_RIGHT, nullptr, 1, 0, 1);
}

void CJFrameWindow::ParentNotify(CRAzadav* child, CNotifyMessage code)
{
    // The null test matters: a null child would equal a close button that was never attached and
    // close the window.
    if (code == NOTIFY_ACTIVATED && child)
    {
        if (child == m_pCloseButton)
        {
            Close();
            // Returns at once, so no member is used after Close.
            return;
        }
        if (child == m_pTransparencyButton)
        {
            SetTransparentBackgroundFlag(!GetTransparentBackgroundFlag());
            return;
        }
    }
    CRAzadav::ParentNotify(child, code);
}
