/*
 * Checks a named edit or choice box of the current form and reports the outcome as Execute's
 * return value. The rules run in a fixed order and the first that fails ends the check, so at most
 * one failure action runs. For a character rule, ShowWarning first writes the offending character
 * into a static text, then Fail runs the configured action and yields false. A control that cannot
 * be found also gives false, but with no warning and no action.
 */
#include "forms/inputs/CFormValidationActions.h"

#include "core/properties/CIntProperty.h"
#include "forms/inputs/CFormChoiceBoxControl.h"
#include "forms/inputs/CFormEditControl.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/inputs/FormActionClass.h"
#include "forms/pages/CFormDisplayControls.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// Runs the action of a failed rule (when there is one); the check fails
// whatever it returns.
bool Fail(CFormAction* action)
{
    if (action)
        (void)action->Execute();
    return false;
}

// The first "%c" of the warning's current text becomes the character. The
// placeholder is then gone until the default text is restored.
void ShowWarning(CJString const& staticName, unsigned short character)
{
    // An empty or unknown name just leaves the warning out; the rule still fails and its action
    // still runs.
    CFormStaticControl* warning = FindFormControl<CFormStaticControl>(staticName);
    if (!warning)
        return;
    CJString text(warning->GetText());
    text.ReplaceString("%c", CJString(character, 1));
    warning->SetText(text);
}

CPObjectProperty* ActionProperty(char const* name, unsigned offset, unsigned size)
{
    return new CPObjectProperty(name, offset, size, nullptr, CFormAction::SGetClassInfo(), 1, nullptr,
                                nullptr);
}
} // namespace

// ---------------------------------------------------------------------------
// CFormActionValidateFormEditControlGeneral

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionValidateFormEditControlGeneral, m_MinimumLength(0),
                              m_MaximumLength(9999), m_pEmptyAction(nullptr), m_pTooShortAction(nullptr),
                              m_pTooLongAction(nullptr), m_pIllegalCharacterAction(nullptr),
                              m_pMissingCharacterAction(nullptr))

void CFormActionValidateFormEditControlGeneral::AddProperties()
{
    typedef CFormActionValidateFormEditControlGeneral C;
    AddProperty(NewTextProperty("Name Of Form Edit Control", OFS(C, m_EditName), SZ(C, m_EditName)));
    CJStringProperty* legal =
        NewTextProperty("Legal Characters", OFS(C, m_LegalCharacters), SZ(C, m_LegalCharacters));
    legal->SetDescription("If not empty, only these character are allowed in the edit field.");
    AddProperty(legal);
    CJStringProperty* required =
        NewTextProperty("Required Characters", OFS(C, m_RequiredCharacters), SZ(C, m_RequiredCharacters));
    required->SetDescription("Legal values must contain at least one of each of these characters");
    AddProperty(required);
    // The defaults of both lengths repeat what the constructor sets, 0 and 9999; keep the two
    // places in step.
    AddProperty(new CUintProperty("Minimum Length", OFS(C, m_MinimumLength), SZ(C, m_MinimumLength), nullptr,
                                  1, 0, nullptr, 0, 0));
    AddProperty(new CUintProperty("Maximum Length", OFS(C, m_MaximumLength), SZ(C, m_MaximumLength), nullptr,
                                  1, 9999, nullptr, 0, 0));
    AddProperty(NewTextProperty("Name Of Illegal Character Warning String Control",
                                OFS(C, m_IllegalWarningName), SZ(C, m_IllegalWarningName)));
    AddProperty(NewTextProperty("Name Of Missing Character Warning String Control",
                                OFS(C, m_MissingWarningName), SZ(C, m_MissingWarningName)));
    AddProperty(ActionProperty("Empty Action", OFS(C, m_pEmptyAction), SZ(C, m_pEmptyAction)));
    AddProperty(ActionProperty("Too Short Action", OFS(C, m_pTooShortAction), SZ(C, m_pTooShortAction)));
    AddProperty(ActionProperty("Too Long Action", OFS(C, m_pTooLongAction), SZ(C, m_pTooLongAction)));
    AddProperty(ActionProperty("Illegal Character Action", OFS(C, m_pIllegalCharacterAction),
                               SZ(C, m_pIllegalCharacterAction)));
    AddProperty(ActionProperty("Missing Character Action", OFS(C, m_pMissingCharacterAction),
                               SZ(C, m_pMissingCharacterAction)));
}

bool CFormActionValidateFormEditControlGeneral::Execute()
{
    CFormEditControl* edit = FindFormControl<CFormEditControl>(m_EditName);
    if (!edit)
        return false;
    CJString const text = edit->GetText();
    uint32_t const length = text.GetLen();

    // With a minimum of 0 an empty text passes the length rules. It holds no illegal character
    // either, but it still fails when m_RequiredCharacters is not empty.
    if (length == 0 && length < m_MinimumLength)
        return Fail(m_pEmptyAction);
    // An empty text below the minimum has left already, so this takes lengths from 1 up. With
    // limits of 3 and 8, lengths 3 and 8 pass, 2 is too short and 9 is too long.
    if (length < m_MinimumLength)
        return Fail(m_pTooShortAction);
    if (length > m_MaximumLength)
        return Fail(m_pTooLongAction);

    // Exact character codes: letter case matters.
    if (!m_LegalCharacters.IsEmpty())
        for (uint32_t i = 0; i < length; ++i)
        {
            unsigned short const c = text.GetUnicode(i);
            // A negative result means not found. With "0123456789" legal, "12a4b" stops at index 2
            // and reports "a"; the "b" is not looked at.
            if (m_LegalCharacters.FindCharacter(c) < 0)
            {
                // The warning is filled in before the action runs, so an action that shows it
                // finds the character in place.
                ShowWarning(m_IllegalWarningName, c);
                return Fail(m_pIllegalCharacterAction);
            }
        }
    // Goes through the required characters in their own order and reports the first one the text
    // lacks: with "a1!" required, "ab" reports "1". An empty list passes.
    for (uint32_t i = 0; i < m_RequiredCharacters.GetLen(); ++i)
    {
        unsigned short const c = m_RequiredCharacters.GetUnicode(i);
        if (text.FindCharacter(c) < 0)
        {
            ShowWarning(m_MissingWarningName, c);
            return Fail(m_pMissingCharacterAction);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// CFormActionValidateFormChoiceBoxControlGeneral

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionValidateFormChoiceBoxControlGeneral, m_pNoSelectionAction(nullptr))

void CFormActionValidateFormChoiceBoxControlGeneral::AddProperties()
{
    typedef CFormActionValidateFormChoiceBoxControlGeneral C;
    AddProperty(
        NewTextProperty("Name Of Form Choice Box Control", OFS(C, m_ChoiceBoxName), SZ(C, m_ChoiceBoxName)));
    AddProperty(
        ActionProperty("No Selection Action", OFS(C, m_pNoSelectionAction), SZ(C, m_pNoSelectionAction)));
}

bool CFormActionValidateFormChoiceBoxControlGeneral::Execute()
{
    CFormChoiceBoxControl* choiceBox = FindFormControl<CFormChoiceBoxControl>(m_ChoiceBoxName);
    // No action runs here: m_pNoSelectionAction is for a box that exists but has nothing chosen.
    if (!choiceBox)
        return false;
    uint32_t const selection = choiceBox->GetSelection();
    // The first entry has to be a prompt rather than a real choice, since index 0 fails just as
    // kNoSelection does; index 1 passes.
    if (selection != 0 && selection != CFormChoiceBoxControl::kNoSelection)
        return true;
    return Fail(m_pNoSelectionAction);
}
