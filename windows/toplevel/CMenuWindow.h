// The frame window of menus, dialogs and form pages: not moved by dragging,
// arrow keys move the focus among its children, Enter and Escape go to a
// default and a cancel button. It may hold a window hidden while it is open
// and give it back when it closes.
#pragma once

#include "graphics/frames/CRect.h"
#include "windows/toplevel/CJFrameWindow.h"

class CMenuWindow : public CJFrameWindow
{
public:
    CMenuWindow(CRAzadav const* parent, char const* title);
    // A held hidden window comes back at its saved place as the parent's
    // first child; without a parent it is deleted.
    ~CMenuWindow() override;

    bool KeyDown(unsigned int key) override;
    // Gives up the held hidden window (and those of a chain of menu
    // windows), deleting it.
    void DoNotShowThePreviusWindowWhenThisOneCloses() override;
    bool IsMenuWindowHack() const override;

    // Deletes a window already held, then holds and hides the new one.
    void SetHiddenWindowToShowWhenThisWindowCloses(CRAzadav* window);
    CRAzadav* GetHiddenPreviousWindow() const { return m_pHiddenPreviousWindow; }
    void SetDefaultButton(CRAzadav* button) { m_pDefaultButton = button; }
    CRAzadav* GetDefaultButton() const { return m_pDefaultButton; }
    void SetCancelButton(CRAzadav* button) { m_pCancelButton = button; }
    CRAzadav* GetCancelButton() const { return m_pCancelButton; }

private:
    CRAzadav* m_pHiddenPreviousWindow; // owned while held
    CRAzadav* m_pDefaultButton;        // Enter and key 250
    CRAzadav* m_pCancelButton;         // Escape
    CRect m_SavedRect;                 // the hidden window's place
};
