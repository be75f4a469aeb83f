/*
 * Gives form actions do-nothing defaults: an action must supply Execute, and overrides
 * substitution or the editor hook only when it needs them.
 */
#include "forms/actions/CFormAction.h"

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CFormAction, CObject, 1.0f)

CFormAction::CFormAction()
{
    InitProperties();
}

CFormAction::~CFormAction()
{
    FreeProperties();
}

void CFormAction::AddProperties() {}

void CFormAction::SubstituteStrings(CJString&, CJString&) {}

bool CFormAction::EditTargetForm()
{
    return false;
}

void CallFormActionExecute(CFormAction* action)
{
    if (action)
        (void)action->Execute();
}
