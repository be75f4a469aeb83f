// CRAzadav: which window receives mouse and keyboard input, drags, hot keys
// and the forwarders to the screen window. Every walk goes over the children
// from the front and ends after a modal child.
#include "windows/CRAzadav.h"

#include "core/messages/CMessage.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"

namespace
{
// The right and bottom edges are outside: a rectangle from 10 to 20 takes x = 10 to 19. Windows
// that share an edge never both claim a point, and an empty rectangle contains none.
bool Inside(CRect const& r, CPoint const* p)
{
    return p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}
// The test for presses, double clicks, the wheel and keys. MouseMoved has a looser one of its own,
// because some disabled windows still follow the pointer.
bool Usable(CRAzadav* w)
{
    return w->IsVisible() && w->IsEnabled();
}
// Folds only the plain letters, so 'a' (97) becomes 'A' (65). Digits, punctuation and control keys
// pass through unchanged.
int ToUpperKey(unsigned int key)
{
    return (key >= 'a' && key <= 'z') ? static_cast<int>(key - 'a' + 'A') : static_cast<int>(key);
}
} // namespace

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool CRAzadav::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    // At most one child is brought to the front per press, even if the press falls through several
    // overlapping children that refuse it.
    bool activated = false;
    for (CRAzadav* child = m_pFirstChild; child;)
    {
        // Sibling and modal flag are read before the child is called: activation may reorder the
        // list, and the press may destroy the child.
        CRAzadav* const next = child->m_pNextSibling;
        bool const modal = child->m_bModal;
        if (Usable(child))
        {
            // A modal child at the front is offered presses outside its rectangle too, so it
            // decides what a click beside it does.
            bool const hit = Inside(child->m_VisibleScreenRect, point) || (child == m_pFirstChild && modal);
            if (hit)
            {
                // Activation comes before the press is delivered, so the child handles the press
                // as the active window. The front child needs no activation.
                if (child != m_pFirstChild && !activated)
                {
                    activated = true;
                    ActivateChild(child);
                }
                if (child->MouseDown(button, point))
                    return true;
            }
        }
        if (modal)
            break;
        child = next;
    }

    // No child took the press, so the window itself may be dragged. The start is stored first
    // because CancelDrag puts the pointer back there.
    m_DragStart = *point;
    m_DragState = 0;
    CSequence* cursor = nullptr;
    CPoint still{0, 0};
    // A drag of zero movement asks whether this window wants to be dragged with this button.
    // Button 0 gives bit 1, button 2 gives bit 4; a refusal leaves m_DragButtons alone.
    if (MouseDragged(point, &still, 1u << button, &cursor))
    {
        m_DragButtons = static_cast<uint8_t>(m_DragButtons | (1u << button));
        if (cursor && cursor != Mouse.GetSequence())
            Mouse.SetSequence(cursor, true, false);
        return true;
    }
    return false;
}

bool CRAzadav::MouseUp(CMouseButtonNumber button, CPoint* point)
{
    unsigned int const bit = 1u << button;
    // A release that ends this window's own drag goes no further, so the children do not see it.
    if (m_DragButtons & bit)
    {
        // The bit is cleared before the handler runs, so the handler already finds this button's
        // drag over.
        m_DragButtons = static_cast<uint8_t>(m_DragButtons & ~bit);
        MouseDoneDragging(point, bit);
        return true;
    }
    // There is no hit test here: a child pressed earlier must hear of the release even when the
    // pointer has left it. Children that hold no press are expected to return false.
    for (CRAzadav* child = m_pFirstChild; child;)
    {
        CRAzadav* const next = child->m_pNextSibling;
        bool const modal = child->m_bModal;
        if (child->MouseUp(button, point))
            return true;
        if (modal)
            break;
        child = next;
    }
    return false;
}

bool CRAzadav::MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress)
{
    // Same targets as MouseDown, but nothing is activated and no drag begins. A child that refuses
    // lets the click go on to those behind it.
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        bool const modal = child->m_bModal;
        if (Usable(child) && (Inside(child->m_VisibleScreenRect, point) || (child == m_pFirstChild && modal)) &&
            child->MouseDoubleClick(button, point, alsoPress))
            return true;
        if (modal)
            break;
    }
    return false;
}

bool CRAzadav::MouseMoved(CPoint* point, CPoint* movement, CSequence** cursor)
{
    // A running drag has the first claim on movement. If MouseDragged refuses it, the move goes on
    // to the children as usual.
    if (m_DragButtons && MouseDragged(point, movement, m_DragButtons, cursor))
        return true;

    // Set by the frontmost child under the pointer. Children behind it at that point are skipped,
    // while children the pointer is not over still get the move, which lets them end their hover
    // state.
    bool found = false;
    for (CRAzadav* child = m_pFirstChild; child;)
    {
        CRAzadav* const next = child->m_pNextSibling;
        bool const modal = child->m_bModal;
        if (child->IsVisible() && (child->m_bEnabled || child->m_bMouseMovesWhileDisabled))
        {
            bool const inside = Inside(child->m_VisibleScreenRect, point);
            if (inside && found)
            {
                // Only the front window under the pointer hears of it.
            }
            else
            {
                if (inside)
                {
                    found = true;
                    // A child with children of its own leaves the tooltip to them, unless it asks
                    // for its own. The call at the end of this method covers the gaps between
                    // them.
                    if (!child->m_pFirstChild || child->m_bOwnToolTip)
                        child->UpdateToolTip(point);
                    // The cursor is asked for in the child's own coordinates: pointer (130, 90)
                    // over a child at (100, 80) gives (30, 10). The child's MouseMoved runs
                    // afterwards, so a deeper window can replace the cursor.
                    CPoint const local{point->x - child->m_ScreenRect.left, point->y - child->m_ScreenRect.top};
                    *cursor = child->GetMouseCursor(&local);
                }
                if (child->MouseMoved(point, movement, cursor))
                    return true;
            }
        }
        if (modal)
            break;
        child = next;
    }
    // The pointer is over this window but over none of its children that hear moves. A window
    // without children is left out, since its parent has already updated its tooltip in the loop.
    if (!found && m_pFirstChild && Usable(this) && Inside(m_VisibleScreenRect, point))
        UpdateToolTip(point);
    return false;
}

bool CRAzadav::MouseWheelMoved(int delta, CPoint* point)
{
    // An active child gets the wheel even when the pointer is elsewhere. Children come before this
    // window's own scroll bars, so the innermost window that can scroll wins.
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        bool const modal = child->m_bModal;
        if (Usable(child) && (Inside(child->m_VisibleScreenRect, point) || child->m_bActive) &&
            child->MouseWheelMoved(delta, point))
            return true;
        if (modal)
            break;
    }
    return AutoScrollBarsTakeWheel(delta, point);
}

bool CRAzadav::HandleMouseMessage(CPoint* point, CMessage* message)
{
    // Unlike the other walks, this one does not stop at the first taker: each usable child up to
    // the modal one gets the message, wherever the pointer is.
    bool taken = false;
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        if (Usable(child) && child->HandleMouseMessage(point, message))
            taken = true;
        if (child->m_bModal)
            break;
    }
    return taken;
}

void CRAzadav::CancelDrag()
{
    // The pointer goes back to the start of the drag before the handler is told. m_DragButtons is
    // cleared last because the handler needs the buttons; after that, their release no longer
    // counts as the end of a drag.
    Mouse.SetPosition(static_cast<unsigned>(m_DragStart.x), static_cast<unsigned>(m_DragStart.y));
    if (CScreenWindow* screen = GetScreenWindow())
        screen->GenerateMouseMoveMessageIfNeeded();
    MouseDragCanceled(m_DragButtons);
    m_DragButtons = 0;
}

// ---------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------

bool CRAzadav::KeyDown(unsigned int key)
{
    // Keys travel down the chain of active children, and the deepest one gets the first chance.
    // Tab and Escape are handled here only if nobody below took them.
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        bool const modal = child->m_bModal;
        if (child->m_bActive && Usable(child) && child->KeyDown(key))
            return true;
        if (modal)
            break;
    }
    if (key == kKeyTab)
    {
        // With no child or just one there is nowhere to move the focus. Returning false lets the
        // parent move it among its own children instead.
        if (!m_pFirstChild || m_pFirstChild == m_pLastChild)
            return false;
        CKeyboard* keyboard = CKeyboard::Instance();
        bool const shift =
            keyboard->ModifierKeyIsDown(kScanLeftShift) || keyboard->ModifierKeyIsDown(kScanRightShift);
        return shift ? ActivatePrevTargetableChild() : ActivateNextTargetableChild();
    }
    if (key == kKeyEscape && m_DragButtons)
    {
        CancelDrag();
        return true;
    }
    return false;
}

bool CRAzadav::ShortcutKeyDown(unsigned int key)
{
    // The key is folded to upper case before the comparison, so a hot key has to be stored in
    // upper case to match a letter.
    int const wanted = ToUpperKey(key);
    bool metDisabled = false;
    CRAzadav* found = nullptr;
    for (CRAzadav* child = m_pFirstChild; child; child = child->m_pNextSibling)
    {
        // Nested windows are searched before the child's own hot key. A nested match ends the
        // search even if its control is disabled, since that also counts as taking the key.
        if (child->m_pFirstChild && child->ShortcutKeyDown(key))
            return true;
        // Zero means the child has no hot key. Visibility is not tested, so a hidden child's hot
        // key still works.
        if (child->m_HotKey != 0 && child->m_HotKey == static_cast<int8_t>(wanted))
        {
            CRAzadav* target = child;
            if (!child->m_bTabStop && !child->m_bHotKeyWithoutTabStop)
            {
                // A label's hot key moves the focus to the control after it.
                target = child->FindNextTargetableSibling();
                // With no control after the label, the label itself is the target.
                if (!target)
                    target = child;
            }
            if (target->m_bEnabled)
            {
                found = target;
                break;
            }
            // A disabled match does not end the walk: a later child with the same hot key may be
            // enabled and is then preferred.
            metDisabled = true;
        }
        if (child->m_bModal)
            break;
    }
    if (found)
    {
        // The focus moves only if this window can be seen, but the control is told of the shortcut
        // either way.
        if (IsVisibleRecursive())
            ActivateChild(found);
        found->ActivatedByShortcutMessage();
        return true;
    }
    if (metDisabled)
    {
        // The only matches were disabled. The key still counts as taken, so the error sound plays
        // once and nobody else acts on it.
        CPlaySoundMessage sound("Player Error.wav");
        CGamePlugInManager::Instance()->HandleMessage(&sound);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Forwarders to the screen window
// ---------------------------------------------------------------------------

void CRAzadav::SetScreenToolTip(CToolTipOption option, char const* text, int x, int y)
{
    // The forwarders do nothing while the window has no screen window above it. The window passes
    // itself along as the one the tooltip belongs to.
    if (CScreenWindow* screen = GetScreenWindow())
        screen->SetToolTip(option, this, text, x, y);
}

void CRAzadav::SetScreenToolTip(CToolTipOption option, unsigned int id, char const* text, int x, int y)
{
    if (CScreenWindow* screen = GetScreenWindow())
        screen->SetToolTip(option, this, id, text, x, y, 1);
}

void CRAzadav::RequestMouseAutoRepeats(unsigned long delay, unsigned long interval)
{
    if (CScreenWindow* screen = GetScreenWindow())
        screen->RequestMouseAutoRepeats(this, delay, interval);
}

bool CRAzadav::ThisButtonHadAnAutoRepeat()
{
    CScreenWindow* screen = GetScreenWindow();
    // Without a screen window nothing can have repeated, so the answer is false and a button's
    // release counts as a normal press.
    return screen ? screen->ThisButtonHadAnAutoRepeat() : false;
}
