// The form's check box. Its state lives in the control, copied from the
// window after every click, so actions read and set it whether or not the
// page is shown.
#pragma once

#include "forms/controls/CFormControl.h"

class CJCheckBox;

class CFormCheckBoxControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormCheckBoxControl)
public:
    CFormCheckBoxControl();
    ~CFormCheckBoxControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    // The box's value and the label for the state.
    void UpdateControl() override;
    void PostReadCleanUp(CGenericTypedCObjectPointer* pointer) override;

    bool GetState() const { return m_CurrentState; }
    void SetState(bool checked);
    // While the box has a window, its value becomes the current state.
    void UpdateForm();

    CJCheckBox* GetCheckBox() const { return m_pCheckBox; }

    CJString m_DefaultLabel;   // the label
    CJString m_UnCheckedLabel; // the label while not checked, when not empty
    bool m_DefaultState;       // checked at first
    bool m_CurrentState;

private:
    CJCheckBox* m_pCheckBox;
};
