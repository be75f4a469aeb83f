/*
 * Shows a check box whose state lives in the control and outlasts its window. State flows both
 * ways: SetState writes it and refreshes the box, while a click reaches UpdateForm, which reads
 * the box and then refreshes it in turn. Both end in UpdateControl, which picks the label for the
 * state, so text and tick change together.
 */
#include "forms/inputs/CFormCheckBoxControl.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/inputs/FormControlPlacement.h"
#include "windows/controls/CJCheckBox.h"
#include "windows/input/CCommand.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CFormCheckBoxControl, CFormControl, 1.0f)

CFormCheckBoxControl::CFormCheckBoxControl()
    : m_DefaultState(true), m_CurrentState(true), m_pCheckBox(nullptr)
{
    InitProperties();
}

CFormCheckBoxControl::~CFormCheckBoxControl()
{
    FreeProperties();
}

void CFormCheckBoxControl::AddProperties()
{
    typedef CFormCheckBoxControl C;
    AddProperty(new CJStringProperty("Default Label", OFS(C, m_DefaultLabel), SZ(C, m_DefaultLabel), nullptr,
                                     1, "", nullptr));
    CJStringProperty* unchecked = new CJStringProperty("UnChecked Label", OFS(C, m_UnCheckedLabel),
                                                       SZ(C, m_UnCheckedLabel), nullptr, 1, "", nullptr);
    unchecked->SetDescription("If this isn't empty, the CheckBox will display this when not checked");
    AddProperty(unchecked);
    AddProperty(new CBoolProperty("Default State", OFS(C, m_DefaultState), SZ(C, m_DefaultState), nullptr, 1,
                                  true, nullptr));
}

void CFormCheckBoxControl::PostReadCleanUp(CGenericTypedCObjectPointer* pointer)
{
    CFormControl::PostReadCleanUp(pointer);
    // Reading the form is where the default becomes the current state. Window creation does not
    // repeat this, so a box the user unchecked is still unchecked when its page is shown again.
    m_CurrentState = m_DefaultState;
}

CRAzadav* CFormCheckBoxControl::CreateWindowControl(CRAzadav const*, CRAzadav* parent)
{
    // A control shown a second time (its form embedded twice) keeps one
    // window, and its state with it.
    if (m_pCheckBox)
        DestroyWindowControl();
    // The box takes its theme from the parent window: a theme chosen for
    // the check box control itself does not reach it.
    m_pCheckBox = new CJCheckBox(parent, &m_DefaultLabel, nullptr);
    m_pCheckBox->SetIndicatorShade(CRAzadav::SHADE_BLACK);
    m_pCheckBox->SetForegroundColor(0, 0, 0);
    AddControlWindow(this, parent, m_pCheckBox);
    // Every click copies the new state into the control.
    m_pCheckBox->SetCommand(
        new CObjectFunctionCommand<CFormCheckBoxControl>(this, &CFormCheckBoxControl::UpdateForm));
    UpdateControl();
    return m_pCheckBox;
}

void CFormCheckBoxControl::DestroyWindowControl()
{
    CloseControlWindow(m_pCheckBox);
}

CRAzadav* CFormCheckBoxControl::GetRAzadav()
{
    return m_pCheckBox;
}

void CFormCheckBoxControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    m_DefaultLabel.ReplaceAllStrings(token, value);
    m_UnCheckedLabel.ReplaceAllStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormCheckBoxControl::UpdateControl()
{
    if (!m_pCheckBox)
        return;
    m_pCheckBox->SetValue(m_CurrentState ? 1u : 0u);
    // With labels "On" and "Off", a checked box shows On and an unchecked one Off; if the
    // unchecked label is empty, both states show On. The choice is copied because decoding
    // rewrites the text, and the stored labels keep their escapes.
    CJString label(!m_CurrentState && !m_UnCheckedLabel.IsEmpty() ? m_UnCheckedLabel : m_DefaultLabel);
    DecodeEscapeCharacters(label);
    m_pCheckBox->SetTitle(label.GetCharPtr());
    MoveToScaledPosition(this, m_pCheckBox);
}

void CFormCheckBoxControl::SetState(bool checked)
{
    // Without a window the state is only kept, and the next window starts with it.
    m_CurrentState = checked;
    UpdateControl();
}

void CFormCheckBoxControl::UpdateForm()
{
    if (m_pCheckBox)
        m_CurrentState = m_pCheckBox->GetValue() != 0;
    // Needed after a click too, since the new state may call for the other label.
    UpdateControl();
}
