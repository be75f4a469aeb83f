// The form's push buttons: a labelled button that fits its label, and a
// button drawn from up to four pictures. Each press runs the control's
// action through a command made anew with every window.
#pragma once

#include <cstdint>

#include "forms/controls/CFormControl.h"
#include "forms/controls/CFrameScaledCached.h"

class CFormAction;
class CJButton;
class CJImageButton;

class CFormButtonControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormButtonControl)
public:
    CFormButtonControl();
    ~CFormButtonControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    bool EditActionTarget() override;
    // The button fits its label and is widened, never narrowed, to the
    // scaled "Width".
    void UpdateControl() override;

    CJButton* GetButton() const { return m_pButton; }

    CJString m_ButtonText;          // the label
    CFormAction* m_pAction;         // owned: run when the button is pressed
    CFormAction* m_pHoverAction;    // owned: run when the pointer moves onto the button
    CFormAction* m_pHoverOffAction; // owned: run when the pointer leaves the button
    int32_t m_Width;                // least design width; 0: the width that fits the label

private:
    CJButton* m_pButton; // the window while the page is shown; the window tree owns it
};

class CFormImageButtonControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormImageButtonControl)
public:
    CFormImageButtonControl();
    ~CFormImageButtonControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    bool EditActionTarget() override;
    // Sizes the pictures from the first one that exists (default, press,
    // hover, disable); without any, the window keeps its pictures and size,
    // and is still placed, labelled and enabled from the control.
    void UpdateControl() override;

    CJImageButton* GetButton() const { return m_pButton; }
    // The pixel size the pictures were last scaled to.
    uint32_t GetImageWidth() const { return m_ImageWidth; }
    uint32_t GetImageHeight() const { return m_ImageHeight; }

    CJString m_ButtonText;     // the label drawn over the pictures
    CPoint m_TextCenterOffset; // design offset of the label from the button's centre
    uint32_t m_PressImage;     // index into DefaultFrameList; 0: no picture
    uint32_t m_HoverImage;
    uint32_t m_DisableImage;
    uint32_t m_DefaultImage;
    CFormAction* m_pAction;  // owned: run when pressed
    uint32_t m_ScaledWidth;  // design width of the pictures; 0: the reference picture's
    uint32_t m_ScaledHeight; // design height; 0: the reference picture's
    bool m_Disabled;         // shown disabled, takes no input

private:
    void UpdatePictures();

    CJImageButton* m_pButton;
    uint32_t m_ImageWidth; // scaled size last computed from the reference picture
    uint32_t m_ImageHeight;
    CFrameScaledCached m_PressCache;
    CFrameScaledCached m_HoverCache;
    CFrameScaledCached m_DisableCache;
    CFrameScaledCached m_DefaultCache;
};
