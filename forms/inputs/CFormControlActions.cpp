/*
 * Carries out form actions that find a control by a name stored in the action and then read or
 * change it. The names and values are declared as properties and sit in members; a typical Execute
 * looks up its target with the class it needs, returns false if there is none, and otherwise works
 * through the control's own methods. The result usually means that the target was found. For the
 * check box query it is the state itself, and for the choice among actions it is the result of the
 * action that was run.
 */
#include "forms/inputs/CFormControlActions.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/inputs/CFormCheckBoxControl.h"
#include "forms/inputs/CFormChoiceBoxControl.h"
#include "forms/inputs/CFormEditControl.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/inputs/FormActionClass.h"
#include "forms/controls/FormArrayProperty.h"
#include "forms/pages/CFormDisplayControls.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// The names under which the actions name their targets.
char const* const kStaticName = "Name Of Form Static Control";
char const* const kEditName = "Name Of Form Edit Control";
char const* const kCheckBoxName = "Name Of Form Check Box Control";
} // namespace

// ---------------------------------------------------------------------------
// Static texts

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionSetTextInFormStaticControl, m_StaticName(), m_Text())

void CFormActionSetTextInFormStaticControl::AddProperties()
{
    typedef CFormActionSetTextInFormStaticControl C;
    AddProperty(NewTextProperty(kStaticName, OFS(C, m_StaticName), SZ(C, m_StaticName)));
    AddProperty(NewTextProperty("Text", OFS(C, m_Text), SZ(C, m_Text)));
}

bool CFormActionSetTextInFormStaticControl::Execute()
{
    CFormStaticControl* target = FindFormControl<CFormStaticControl>(m_StaticName);
    if (!target)
        return false;
    target->SetText(m_Text);
    return true;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionSetTextInFormStaticToEditControl, m_StaticName(), m_EditName())

void CFormActionSetTextInFormStaticToEditControl::AddProperties()
{
    typedef CFormActionSetTextInFormStaticToEditControl C;
    AddProperty(NewTextProperty(kStaticName, OFS(C, m_StaticName), SZ(C, m_StaticName)));
    AddProperty(NewTextProperty(kEditName, OFS(C, m_EditName), SZ(C, m_EditName)));
}

// Both controls are looked up before anything is changed, so a missing edit field leaves the
// static text as it was.
bool CFormActionSetTextInFormStaticToEditControl::Execute()
{
    CFormStaticControl* target = FindFormControl<CFormStaticControl>(m_StaticName);
    if (!target)
        return false;
    CFormEditControl* edit = FindFormControl<CFormEditControl>(m_EditName);
    if (!edit)
        return false;
    // GetText first copies the window's content into the edit control, so text the user has just
    // typed is included.
    target->SetText(edit->GetText());
    return true;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionRestoreDefaultTextInFormStaticControl, m_StaticName())

void CFormActionRestoreDefaultTextInFormStaticControl::AddProperties()
{
    typedef CFormActionRestoreDefaultTextInFormStaticControl C;
    AddProperty(NewTextProperty(kStaticName, OFS(C, m_StaticName), SZ(C, m_StaticName)));
}

bool CFormActionRestoreDefaultTextInFormStaticControl::Execute()
{
    CFormStaticControl* target = FindFormControl<CFormStaticControl>(m_StaticName);
    if (!target)
        return false;
    target->RestoreDefaultText();
    return true;
}

// ---------------------------------------------------------------------------
// Edit fields and check boxes

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionClearFormEditControl, m_EditName())

void CFormActionClearFormEditControl::AddProperties()
{
    typedef CFormActionClearFormEditControl C;
    AddProperty(NewTextProperty(kEditName, OFS(C, m_EditName), SZ(C, m_EditName)));
}

bool CFormActionClearFormEditControl::Execute()
{
    CFormEditControl* target = FindFormControl<CFormEditControl>(m_EditName);
    if (!target)
        return false;
    // Only the current text is emptied, and the window with it if there is one. The field's
    // default text stays.
    target->SetText(CJString());
    return true;
}

// The initial false matches the default of the "New State" property below; keep the two equal.
NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionSetFormCheckBoxControlState, m_CheckBoxName(), m_NewState(false))

void CFormActionSetFormCheckBoxControlState::AddProperties()
{
    typedef CFormActionSetFormCheckBoxControlState C;
    AddProperty(NewTextProperty(kCheckBoxName, OFS(C, m_CheckBoxName), SZ(C, m_CheckBoxName)));
    AddProperty(
        new CBoolProperty("New State", OFS(C, m_NewState), SZ(C, m_NewState), nullptr, 1, false, nullptr));
}

bool CFormActionSetFormCheckBoxControlState::Execute()
{
    CFormCheckBoxControl* target = FindFormControl<CFormCheckBoxControl>(m_CheckBoxName);
    if (!target)
        return false;
    target->SetState(m_NewState);
    return true;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionGetFormCheckBoxControlState, m_CheckBoxName())

void CFormActionGetFormCheckBoxControlState::AddProperties()
{
    typedef CFormActionGetFormCheckBoxControlState C;
    AddProperty(NewTextProperty(kCheckBoxName, OFS(C, m_CheckBoxName), SZ(C, m_CheckBoxName)));
}

bool CFormActionGetFormCheckBoxControlState::Execute()
{
    CFormCheckBoxControl* target = FindFormControl<CFormCheckBoxControl>(m_CheckBoxName);
    // False has two meanings here: the box is not checked, or no check box of that name was found.
    // A caller that acts on false cannot tell them apart.
    return target ? target->GetState() : false;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionSetStringSubstitutionFromEditControl, m_EditName(),
                              m_SubstitutionName())

void CFormActionSetStringSubstitutionFromEditControl::AddProperties()
{
    typedef CFormActionSetStringSubstitutionFromEditControl C;
    AddProperty(NewTextProperty(kEditName, OFS(C, m_EditName), SZ(C, m_EditName)));
    AddProperty(NewTextProperty("Name Of String Substitution", OFS(C, m_SubstitutionName),
                                SZ(C, m_SubstitutionName)));
}

bool CFormActionSetStringSubstitutionFromEditControl::Execute()
{
    // Without this test an empty name would register the token "<%%>".
    if (m_SubstitutionName.IsEmpty())
        return false;
    CFormEditControl* edit = FindFormControl<CFormEditControl>(m_EditName);
    if (!edit)
        return false;
    // The delimiters are added here, so the property holds the bare name: "City" gives the token
    // "<%City%>".
    CJString token("<%");
    token += m_SubstitutionName;
    token += "%>";
    // The text is taken once, at this moment. What the user types afterwards does not reach the
    // table through this action until it runs again.
    CFormManagerWindow::Instance()->SetStringSubstitution(token, edit->GetText());
    return true;
}

// ---------------------------------------------------------------------------
// Choosing an action by the chosen text

NIMBREL_IMPLEMENT_FORM_ACTION(CActionForSelection, m_SelectionText(), m_pSelectionAction(nullptr))

void CActionForSelection::AddProperties()
{
    typedef CActionForSelection C;
    AddProperty(NewTextProperty("Selection Text", OFS(C, m_SelectionText), SZ(C, m_SelectionText)));
    AddProperty(new CPObjectProperty("Selection Action", OFS(C, m_pSelectionAction),
                                     SZ(C, m_pSelectionAction), nullptr, CFormAction::SGetClassInfo(), 1,
                                     nullptr, nullptr));
}

bool CActionForSelection::Execute()
{
    // A case only makes sense inside CFormActionBasedOnFormSelection, which
    // runs its "Selection Action" itself.
    return false;
}

// A null array with a count of 0 is a valid state: the loop in Execute is skipped and the default
// action decides.
NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionBasedOnFormSelection, m_SelectionControlName(),
                              m_SelectionActions(nullptr), m_SelectionActionCount(0),
                              m_SelectionActionCapacity(0), m_pDefault(nullptr))

void CFormActionBasedOnFormSelection::AddProperties()
{
    typedef CFormActionBasedOnFormSelection C;
    AddProperty(NewTextProperty("Name Of Selection Control", OFS(C, m_SelectionControlName),
                                SZ(C, m_SelectionControlName)));
    // The array property works on the pointer, the count and the capacity together through their
    // offsets, so these three members have to stay consistent with each other.
    AddProperty(NewObjectPointerArrayProperty("Cases", "Option", CActionForSelection::SGetClassInfo(),
                                              OFS(C, m_SelectionActions), OFS(C, m_SelectionActionCount),
                                              OFS(C, m_SelectionActionCapacity), "m_SelectionActions"));
    AddProperty(new CPObjectProperty("Default", OFS(C, m_pDefault), SZ(C, m_pDefault), nullptr,
                                     CFormAction::SGetClassInfo(), 1, nullptr, nullptr));
}

bool CFormActionBasedOnFormSelection::Execute()
{
    // A missing choice box fails at once. The default action is for a text that no case matches,
    // not for a missing control.
    CFormChoiceBoxControl* choiceBox = FindFormControl<CFormChoiceBoxControl>(m_SelectionControlName);
    if (!choiceBox)
        return false;
    // The text is empty while the box has no window, so a case whose own text is empty would match
    // then.
    CJString const chosen = choiceBox->GetSelectionString();
    for (uint32_t i = 0; i < m_SelectionActionCount; ++i)
    {
        CActionForSelection* option = m_SelectionActions[i];
        // The first match ends the search, whatever comes of it. With the cases Red, Blue, Red and
        // the chosen text Red, only the first case runs; if it has no action or its action fails,
        // the result is false and neither the later Red nor the default is tried.
        if (option && option->m_SelectionText.Compare(chosen) == 0)
            return option->m_pSelectionAction ? option->m_pSelectionAction->Execute() : false;
    }
    // Reached when no case matched, which includes an empty array and one holding only null
    // elements.
    return m_pDefault ? m_pDefault->Execute() : false;
}
