/*
 * Adds keyboard control and a held window to the frame window. KeyDown offers a key to the base
 * class first and handles only what is refused there. The held window is hidden and its place
 * saved when it is handed over; the destructor restores it, unless it was given up before.
 */
#include "windows/toplevel/CMenuWindow.h"

#include "windows/input/CKeyboard.h"

CMenuWindow::CMenuWindow(CRAzadav const* parent, char const* title)
    : CJFrameWindow(parent, title), m_pHiddenPreviousWindow(nullptr), m_pDefaultButton(nullptr),
      m_pCancelButton(nullptr), m_SavedRect{0, 0, 0, 0}
{
    SetMovedByDragging(false);
}

CMenuWindow::~CMenuWindow()
{
    if (CRAzadav* hidden = m_pHiddenPreviousWindow)
    {
        m_pHiddenPreviousWindow = nullptr;
        if (CRAzadav* parent = GetParent())
        {
            parent->AddChildAsFirst(hidden, WP_NONE, nullptr, kNotGiven, kNotGiven, 0);
            // A copy, because SetPos may change the rectangle it is given.
            CRect place = m_SavedRect;
            hidden->SetPos(&place);
            hidden->ShowWindow(1, KEEP_FOCUS);
        }
        else
            delete hidden;
    }
}

bool CMenuWindow::IsMenuWindowHack() const
{
    return true;
}

void CMenuWindow::SetHiddenWindowToShowWhenThisWindowCloses(CRAzadav* window)
{
    // Handing over the window already held does not delete it; its place is just saved again.
    if (m_pHiddenPreviousWindow && m_pHiddenPreviousWindow != window)
        delete m_pHiddenPreviousWindow;
    m_pHiddenPreviousWindow = window;
    if (window)
    {
        m_SavedRect = *window->GetPos();
        window->ShowWindow(0, KEEP_FOCUS);
    }
}

// The chain is released before the delete, because a menu window destroyed while still holding
// another would put that one back under its parent.
void CMenuWindow::DoNotShowThePreviusWindowWhenThisOneCloses()
{
    if (m_pHiddenPreviousWindow)
    {
        // A chain of menu windows gives up every hidden window.
        m_pHiddenPreviousWindow->DoNotShowThePreviusWindowWhenThisOneCloses();
        SetHiddenWindowToShowWhenThisWindowCloses(nullptr);
    }
}

bool CMenuWindow::KeyDown(unsigned int key)
{
    if (CRAzadav::KeyDown(key))
        return true;
    switch (key)
    {
    case kKeyRight:
    case kKeyDown:
        return ActivateNextTargetableChild();
    case kKeyLeft:
    case kKeyUp:
        return ActivatePrevTargetableChild();
    case kKeyEnter: // the active child first, then the default button
        // Without children Enter stops here and does not reach the default button.
        if (!m_pFirstChild)
            return false;
        if (m_pFirstChild->ActivatedByShortcutMessage())
            return true;
        [[fallthrough]];
    case 250: // the default button's own key
        if (!m_pDefaultButton)
            return false;
        // The key counts as taken whatever the button answers.
        m_pDefaultButton->ActivatedByShortcutMessage();
        return true;
    case kKeyEscape:
        if (!m_pCancelButton)
            return false;
        m_pCancelButton->ActivatedByShortcutMessage();
        return true;
    default:
        return false;
    }
}
