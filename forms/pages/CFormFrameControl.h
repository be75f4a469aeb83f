// The page: a top-level control of a form, shown by the form host as a
// frame window (or covering the host when full screen), with the actions run
// when it is entered, left, or the Escape key is pressed on it.
#pragma once

#include "forms/controls/CFormControl.h"

class CFormAction;
class CJFrameWindow;

class CFormFrameControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormFrameControl)
public:
    CFormFrameControl();
    ~CFormFrameControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    // The title, then the three actions, then the child controls.
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    void UpdateControl() override;

    CJString m_Text;                 // the page window's title
    bool m_FullScreen;               // covers the parent window, untitled, no background
    int32_t m_Width;                 // design size when not full screen
    int32_t m_Height;                //
    CFormAction* m_pEnterAction;     // owned
    CFormAction* m_pExitAction;      // owned
    CFormAction* m_pEscapeKeyAction; // owned
    bool m_IsModalWindow;            // shown in front of the current page

private:
    CJFrameWindow* m_pWindow; // in the window tree; null while not shown
};
