// The form's edit field. The text lives in the control, so actions read and
// change it whether or not the page is shown, and it survives page switches:
// it is copied out of the window when read and when the window goes.
#pragma once

#include <cstdint>

#include "forms/controls/CFormControl.h"

class CJEdit;

class CFormEditControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormEditControl)
public:
    // The edit field counts its limit in one byte: larger limits are
    // clamped to this, which only matters for texts past 255 characters.
    static constexpr int32_t kMaxFieldLimit = 255;

    CFormEditControl();
    ~CFormEditControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    // Keeps the typed text, then closes the window.
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    void UpdateControl() override;
    void PostReadCleanUp(CGenericTypedCObjectPointer* pointer) override;

    // The current text, taken from the window first while there is one.
    CJString GetText();
    void SetText(CJString const& text);
    // While the field has a window, its text becomes the current text.
    void UpdateForm();
    // Return in the field: presses the named button of the shown page.
    void MyEditGotAnEnter();

    CJEdit* GetEdit() const { return m_pEdit; }
    // The character limit handed to the field for "Max Characters".
    static unsigned FieldLimitFor(int32_t maxCharacters);

    int32_t m_ControlWidth;          // design width of the field
    int32_t m_MaxCharacters;         // most characters the user can type; 0: no limit
    bool m_IsEditable;               // the user can change the text
    CJString m_DefaultText;          // the initial text
    CJString m_CurrentText;          // the text as last known to the control
    CJString m_ButtonToPressOnEnter; // button or image button of the shown page pressed by Return
    bool m_ReceiveFocus;             // takes the keyboard focus when its page is shown

private:
    CJEdit* m_pEdit;
};
