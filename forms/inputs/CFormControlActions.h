// Actions that read and change other controls of the shown form: texts of
// static texts and edit fields, check states, a text substitution taken from
// an edit field, and a choice among actions by the text chosen in a choice
// box. Targets are found by name anywhere in the current form and accepted
// only when of the expected class; a missing target makes the action fail
// and change nothing.
#pragma once

#include <cstdint>

#include "forms/actions/CFormAction.h"

class CFormActionSetTextInFormStaticControl : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetTextInFormStaticControl)
public:
    CFormActionSetTextInFormStaticControl();
    ~CFormActionSetTextInFormStaticControl() override;
    bool Execute() override;

    CJString m_StaticName;
    CJString m_Text;
};

class CFormActionSetTextInFormStaticToEditControl : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetTextInFormStaticToEditControl)
public:
    CFormActionSetTextInFormStaticToEditControl();
    ~CFormActionSetTextInFormStaticToEditControl() override;
    bool Execute() override;

    CJString m_StaticName;
    CJString m_EditName;
};

class CFormActionRestoreDefaultTextInFormStaticControl : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionRestoreDefaultTextInFormStaticControl)
public:
    CFormActionRestoreDefaultTextInFormStaticControl();
    ~CFormActionRestoreDefaultTextInFormStaticControl() override;
    bool Execute() override;

    CJString m_StaticName;
};

class CFormActionClearFormEditControl : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionClearFormEditControl)
public:
    CFormActionClearFormEditControl();
    ~CFormActionClearFormEditControl() override;
    bool Execute() override;

    CJString m_EditName;
};

class CFormActionSetFormCheckBoxControlState : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetFormCheckBoxControlState)
public:
    CFormActionSetFormCheckBoxControlState();
    ~CFormActionSetFormCheckBoxControlState() override;
    bool Execute() override;

    CJString m_CheckBoxName;
    bool m_NewState;
};

// Succeeds exactly when the check box is checked, so it can be the
// condition of an "If".
class CFormActionGetFormCheckBoxControlState : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionGetFormCheckBoxControlState)
public:
    CFormActionGetFormCheckBoxControlState();
    ~CFormActionGetFormCheckBoxControlState() override;
    bool Execute() override;

    CJString m_CheckBoxName;
};

// Registers "<%name%>" with the edit field's text in the host's table (or
// replaces its value): it reaches forms loaded later and texts substituted
// when they are used, not the texts already shown.
class CFormActionSetStringSubstitutionFromEditControl : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionSetStringSubstitutionFromEditControl)
public:
    CFormActionSetStringSubstitutionFromEditControl();
    ~CFormActionSetStringSubstitutionFromEditControl() override;
    bool Execute() override;

    CJString m_EditName;
    CJString m_SubstitutionName;
};

// One case of CFormActionBasedOnFormSelection. Its class counts as an
// action so that action properties accept it, but it does nothing by
// itself: run as an action it fails.
class CActionForSelection : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CActionForSelection)
public:
    CActionForSelection();
    ~CActionForSelection() override;
    bool Execute() override;

    CJString m_SelectionText;        // compared case-sensitively with the chosen text
    CFormAction* m_pSelectionAction; // owned: run when this case matches
};

// Runs the action of the first case whose text is the one chosen in the
// choice box (empty while the box is not shown), else "Default".
class CFormActionBasedOnFormSelection : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionBasedOnFormSelection)
public:
    CFormActionBasedOnFormSelection();
    ~CFormActionBasedOnFormSelection() override;
    bool Execute() override;

    CJString m_SelectionControlName;
    CActionForSelection** m_SelectionActions; // owned, in order; elements may be null
    uint32_t m_SelectionActionCount;
    uint32_t m_SelectionActionCapacity;
    CFormAction* m_pDefault; // owned: run when no case matches
};
