/*
 * Builds the text of a web post by letting form actions append to one string that belongs to the
 * current host window. Actions reach that string through FormString when they run, so they keep no
 * copy of it and report false while no host exists. Field actions read a control or a stored text
 * and hand it with a field name to AppendField; raw actions go through AppendRaw instead. Order
 * matters: fields appear in the order the actions run, and the clearing action must come first if
 * an earlier string is not to be carried along.
 */
#include "forms/inputs/CFormStringActions.h"

#include "forms/inputs/CFormCheckBoxControl.h"
#include "forms/inputs/CFormChoiceBoxControl.h"
#include "forms/inputs/CFormEditControl.h"
#include "forms/inputs/FindFormControl.h"
#include "forms/inputs/FormActionClass.h"
#include "forms/controls/FormArrayProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

void AppendWebFormField(CJString& formString, CJString const& name, CJString const& value)
{
    // The separator goes before a field, so none trails after the last one. With "a=1" present,
    // field b with the value "x y" gives "a=1&b=x+y"; on an empty string it gives "b=x+y".
    if (!formString.IsEmpty())
        formString += "&";
    formString += name;
    formString += "=";
    formString += value.GetURLEncoded();
}

namespace
{
// The form string of the current host; null while there is none.
CJString* FormString()
{
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    // The pointer leads into the host's own member, so it is for immediate use and must not be
    // kept beyond the host's life.
    return host ? &host->m_FormString : nullptr;
}

bool AppendField(CJString const& name, CJString const& value)
{
    CJString* formString = FormString();
    if (!formString)
        return false;
    AppendWebFormField(*formString, name, value);
    return true;
}

// Raw text has to bring any separators and encoding it needs. A field appended afterwards still
// gets its "&", because AppendWebFormField looks only at whether the string is empty.
bool AppendRaw(CJString const& text)
{
    CJString* formString = FormString();
    if (!formString)
        return false;
    *formString += text;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Raw text

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionClearFormString, CFormAction())

void CFormActionClearFormString::AddProperties() {}

bool CFormActionClearFormString::Execute()
{
    CJString* formString = FormString();
    if (!formString)
        return false;
    formString->Empty();
    return true;
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionAppendFormString, m_String())

void CFormActionAppendFormString::AddProperties()
{
    AddProperty(NewTextProperty("String", OFS(CFormActionAppendFormString, m_String),
                                SZ(CFormActionAppendFormString, m_String)));
}

bool CFormActionAppendFormString::Execute()
{
    return AppendRaw(m_String);
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionAppendFormStringFromEditControl, m_EditName())

void CFormActionAppendFormStringFromEditControl::AddProperties()
{
    typedef CFormActionAppendFormStringFromEditControl C;
    AddProperty(NewTextProperty("Name Of Form Edit Control", OFS(C, m_EditName), SZ(C, m_EditName)));
}

bool CFormActionAppendFormStringFromEditControl::Execute()
{
    CFormEditControl* edit = FindFormControl<CFormEditControl>(m_EditName);
    // Without the edit control the action fails and the string stays as it was; the web form
    // variant below sends an empty value instead.
    return edit ? AppendRaw(edit->GetText()) : false;
}

// ---------------------------------------------------------------------------
// Web form fields

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionAppendFormStringFromEditControlAsWebForm, m_FieldName(),
                              m_EditName())

void CFormActionAppendFormStringFromEditControlAsWebForm::AddProperties()
{
    typedef CFormActionAppendFormStringFromEditControlAsWebForm C;
    AddProperty(NewTextProperty("Field Name", OFS(C, m_FieldName), SZ(C, m_FieldName)));
    AddProperty(NewTextProperty("Name Of Form Edit Control", OFS(C, m_EditName), SZ(C, m_EditName)));
}

bool CFormActionAppendFormStringFromEditControlAsWebForm::Execute()
{
    CFormEditControl* edit = FindFormControl<CFormEditControl>(m_EditName);
    // A control that is not found still yields the field, as "name=" with nothing after it, so the
    // result tells only whether a host exists.
    return AppendField(m_FieldName, edit ? edit->GetText() : CJString());
}

// A plain CObject rather than an action, so it spells out the constructor and destructor that the
// action macro would supply.
NIMBREL_IMPLEMENT_CLASS(CFormSelectionString, CObject, 1.0f)

CFormSelectionString::CFormSelectionString()
{
    InitProperties();
}

CFormSelectionString::~CFormSelectionString()
{
    FreeProperties();
}

void CFormSelectionString::AddProperties()
{
    AddProperty(NewTextProperty("Selection String", OFS(CFormSelectionString, m_SelectionString),
                                SZ(CFormSelectionString, m_SelectionString)));
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionAppendFormStringFromChoiceBoxControlAsWebForm, m_FieldName(),
                              m_ChoiceBoxName(), m_SelectionStrings(nullptr), m_SelectionStringCount(0),
                              m_SelectionStringCapacity(0))

void CFormActionAppendFormStringFromChoiceBoxControlAsWebForm::AddProperties()
{
    typedef CFormActionAppendFormStringFromChoiceBoxControlAsWebForm C;
    AddProperty(NewTextProperty("Field Name", OFS(C, m_FieldName), SZ(C, m_FieldName)));
    AddProperty(
        NewTextProperty("Name Of Form Choice Box Control", OFS(C, m_ChoiceBoxName), SZ(C, m_ChoiceBoxName)));
    // The three offsets describe one array: its pointer, its count and its capacity. The
    // constructor starts them as an empty list.
    AddProperty(NewObjectPointerArrayProperty(
        "Form Strings", "Array Item", CFormSelectionString::SGetClassInfo(), OFS(C, m_SelectionStrings),
        OFS(C, m_SelectionStringCount), OFS(C, m_SelectionStringCapacity), "m_SelectionStrings"));
}

CJString CFormActionAppendFormStringFromChoiceBoxControlAsWebForm::GetValue()
{
    CFormChoiceBoxControl* choiceBox = FindFormControl<CFormChoiceBoxControl>(m_ChoiceBoxName);
    // An empty list must leave here: below, count - 1 would wrap from 0 to the largest unsigned
    // value and index far outside the array.
    if (!choiceBox || m_SelectionStringCount == 0)
        return CJString();
    uint32_t index = choiceBox->GetSelection();
    // Matched by position; past the end (no selection included) the last one.
    if (index >= m_SelectionStringCount)
        index = m_SelectionStringCount - 1;
    // With three strings, selection 1 takes the second and selection 5 is cut to index 2, the
    // third. A null element sends an empty value.
    CFormSelectionString const* value = m_SelectionStrings[index];
    return value ? value->m_SelectionString : CJString();
}

bool CFormActionAppendFormStringFromChoiceBoxControlAsWebForm::Execute()
{
    return AppendField(m_FieldName, GetValue());
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionAppendFormStringFromCheckBoxControlAsWebForm, m_FieldName(),
                              m_CheckBoxName(), m_CheckedString(), m_UnCheckedString())

void CFormActionAppendFormStringFromCheckBoxControlAsWebForm::AddProperties()
{
    typedef CFormActionAppendFormStringFromCheckBoxControlAsWebForm C;
    AddProperty(NewTextProperty("Field Name", OFS(C, m_FieldName), SZ(C, m_FieldName)));
    AddProperty(
        NewTextProperty("Name Of Form Check Box Control", OFS(C, m_CheckBoxName), SZ(C, m_CheckBoxName)));
    AddProperty(NewTextProperty("Checked String", OFS(C, m_CheckedString), SZ(C, m_CheckedString)));
    AddProperty(NewTextProperty("UnChecked String", OFS(C, m_UnCheckedString), SZ(C, m_UnCheckedString)));
}

bool CFormActionAppendFormStringFromCheckBoxControlAsWebForm::Execute()
{
    CFormCheckBoxControl* checkBox = FindFormControl<CFormCheckBoxControl>(m_CheckBoxName);
    // Stays empty when the check box is not found, so the field is sent without a value; a box
    // that is found but not checked sends m_UnCheckedString.
    CJString value;
    if (checkBox)
        value = checkBox->GetState() ? m_CheckedString : m_UnCheckedString;
    return AppendField(m_FieldName, value);
}

NIMBREL_IMPLEMENT_FORM_ACTION(CFormActionAppendFormStringNameValuePairAsWebForm, m_FieldName(),
                              m_FieldValue())

void CFormActionAppendFormStringNameValuePairAsWebForm::AddProperties()
{
    typedef CFormActionAppendFormStringNameValuePairAsWebForm C;
    AddProperty(NewTextProperty("Field Name", OFS(C, m_FieldName), SZ(C, m_FieldName)));
    AddProperty(NewTextProperty("Field Value", OFS(C, m_FieldValue), SZ(C, m_FieldValue)));
}

bool CFormActionAppendFormStringNameValuePairAsWebForm::Execute()
{
    return AppendField(m_FieldName, m_FieldValue);
}
