// Actions that build the host's form string, the body a web post sends.
// Raw appends add their text as it is; web form fields add "name=value",
// joined to what is there by "&", with the value URL-encoded.
#pragma once

#include <cstdint>

#include "forms/actions/CFormAction.h"

// Appends one web form field: "&" first unless the form string is empty,
// the name as it is, "=", and the value URL-encoded (letters, digits, '-'
// and '_' kept, a blank as '+', every other byte as %XX).
void AppendWebFormField(CJString& formString, CJString const& name, CJString const& value);

class CFormActionClearFormString : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionClearFormString)
public:
    CFormActionClearFormString();
    ~CFormActionClearFormString() override;
    bool Execute() override;
};

class CFormActionAppendFormString : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAppendFormString)
public:
    CFormActionAppendFormString();
    ~CFormActionAppendFormString() override;
    bool Execute() override;

    CJString m_String; // appended as it is
};

class CFormActionAppendFormStringFromEditControl : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAppendFormStringFromEditControl)
public:
    CFormActionAppendFormStringFromEditControl();
    ~CFormActionAppendFormStringFromEditControl() override;
    bool Execute() override;

    CJString m_EditName;
};

class CFormActionAppendFormStringFromEditControlAsWebForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAppendFormStringFromEditControlAsWebForm)
public:
    CFormActionAppendFormStringFromEditControlAsWebForm();
    ~CFormActionAppendFormStringFromEditControlAsWebForm() override;
    bool Execute() override;

    CJString m_FieldName;
    CJString m_EditName;
};

// The value sent for a choice, matched by position.
class CFormSelectionString : public CObject
{
    NIMBREL_DECLARE_CLASS(CFormSelectionString)
public:
    CFormSelectionString();
    ~CFormSelectionString() override;

    CJString m_SelectionString;
};

// Sends the form string at the choice's position; a position past the end
// (or no selection at all) sends the last one.
class CFormActionAppendFormStringFromChoiceBoxControlAsWebForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAppendFormStringFromChoiceBoxControlAsWebForm)
public:
    CFormActionAppendFormStringFromChoiceBoxControlAsWebForm();
    ~CFormActionAppendFormStringFromChoiceBoxControlAsWebForm() override;
    bool Execute() override;
    // The value the action would send now.
    CJString GetValue();

    CJString m_FieldName;
    CJString m_ChoiceBoxName;
    CFormSelectionString** m_SelectionStrings; // owned, by choice position; elements may be null
    uint32_t m_SelectionStringCount;
    uint32_t m_SelectionStringCapacity;
};

class CFormActionAppendFormStringFromCheckBoxControlAsWebForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAppendFormStringFromCheckBoxControlAsWebForm)
public:
    CFormActionAppendFormStringFromCheckBoxControlAsWebForm();
    ~CFormActionAppendFormStringFromCheckBoxControlAsWebForm() override;
    bool Execute() override;

    CJString m_FieldName;
    CJString m_CheckBoxName;
    CJString m_CheckedString;
    CJString m_UnCheckedString;
};

class CFormActionAppendFormStringNameValuePairAsWebForm : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionAppendFormStringNameValuePairAsWebForm)
public:
    CFormActionAppendFormStringNameValuePairAsWebForm();
    ~CFormActionAppendFormStringNameValuePairAsWebForm() override;
    bool Execute() override;

    CJString m_FieldName;
    CJString m_FieldValue;
};
