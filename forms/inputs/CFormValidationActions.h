// Actions that check what the user typed or chose. A failed rule runs the
// action that belongs to it and the check reports false, so that an "If" or
// a sequence that stops at the first failure can hold back a submission.
#pragma once

#include <cstdint>

#include "forms/actions/CFormAction.h"

class CFormActionValidateFormEditControlGeneral : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionValidateFormEditControlGeneral)
public:
    CFormActionValidateFormEditControlGeneral();
    ~CFormActionValidateFormEditControlGeneral() override;
    // Length rules first (empty, too short, too long), then the legal and
    // the required characters.
    bool Execute() override;

    CJString m_EditName;
    CJString m_LegalCharacters;    // when not empty, the only characters allowed
    CJString m_RequiredCharacters; // each must occur at least once
    uint32_t m_MinimumLength;
    uint32_t m_MaximumLength;
    CJString m_IllegalWarningName; // static text whose "%c" names the character not allowed
    CJString m_MissingWarningName; // static text whose "%c" names the character missing
    CFormAction* m_pEmptyAction;   // owned: the text is empty and shorter than the minimum
    CFormAction* m_pTooShortAction;
    CFormAction* m_pTooLongAction;
    CFormAction* m_pIllegalCharacterAction;
    CFormAction* m_pMissingCharacterAction;
};

// Fails when nothing is chosen: the first choice stands for no choice, and
// so does a box with no selection at all.
class CFormActionValidateFormChoiceBoxControlGeneral : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionValidateFormChoiceBoxControlGeneral)
public:
    CFormActionValidateFormChoiceBoxControlGeneral();
    ~CFormActionValidateFormChoiceBoxControlGeneral() override;
    bool Execute() override;

    CJString m_ChoiceBoxName;
    CFormAction* m_pNoSelectionAction; // owned
};
