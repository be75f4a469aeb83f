/*
 * Combines form actions into larger ones that are executed like single actions, so sequences and
 * conditions can nest. A sequence runs its array in order and merges the results; a condition runs
 * one action and lets the result pick a branch. Both pass editor lookups on to their parts, and
 * the parts are filled in through the properties registered here.
 */
#include "forms/actions/CFormActionCombinators.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "forms/controls/FormArrayProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// ---------------------------------------------------------------------------
// CMultipleActionsFormAction

NIMBREL_IMPLEMENT_CLASS(CMultipleActionsFormAction, CFormAction, 1.0f)

CMultipleActionsFormAction::CMultipleActionsFormAction()
    : m_pActions(nullptr), m_ActionCount(0), m_ActionCapacity(0), m_ExitOnFirstFailure(false)
{
    InitProperties();
}

CMultipleActionsFormAction::~CMultipleActionsFormAction()
{
    FreeProperties();
}

void CMultipleActionsFormAction::AddProperties()
{
    SGetClassInfo()->SetClassDescription("Executes multiple form actions one after the other.");
    typedef CMultipleActionsFormAction C;
    // The descriptor takes the span from the array pointer to the end of the capacity, so
    // m_pActions, m_ActionCount and m_ActionCapacity must stay adjacent and in this order: 8 + 4 +
    // 4 = 16 bytes with 8-byte pointers.
    AddProperty(NewObjectPointerArrayProperty("Action", "Action", CFormAction::SGetClassInfo(),
                                              OFS(C, m_pActions), OFS(C, m_ActionCount),
                                              OFS(C, m_ActionCapacity), "m_pActions"));
    AddProperty(new CBoolProperty("Exit As Soon As An Action Returns False", OFS(C, m_ExitOnFirstFailure),
                                  SZ(C, m_ExitOnFirstFailure), nullptr, 1, false, nullptr));
}

bool CMultipleActionsFormAction::Execute()
{
    bool result = false;
    // An action may replace the form that owns this sequence, but the form
    // is only deleted at the next update, so the array stays valid here.
    for (uint32_t i = 0; i < m_ActionCount; ++i)
    {
        CFormAction* action = m_pActions[i];
        if (!action)
            continue;
        // The action runs before its result is merged, so an earlier success does not skip a later
        // action. Results true, false, true give true without the exit flag; with it the second
        // action ends the run and the answer is false, despite the first success.
        bool const succeeded = action->Execute();
        if (!succeeded && m_ExitOnFirstFailure)
            return false;
        result = result || succeeded;
    }
    return result;
}

bool CMultipleActionsFormAction::EditTargetForm()
{
    // Asks in execution order and stops at the first action that takes the request.
    for (uint32_t i = 0; i < m_ActionCount; ++i)
        if (m_pActions[i] && m_pActions[i]->EditTargetForm())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// CIfFormAction

NIMBREL_IMPLEMENT_CLASS(CIfFormAction, CFormAction, 1.0f)

CIfFormAction::CIfFormAction()
    : m_pIf(nullptr), m_pThen(nullptr), m_pElse(nullptr), m_FailWhenConditionFails(false)
{
    InitProperties();
}

CIfFormAction::~CIfFormAction()
{
    FreeProperties();
}

void CIfFormAction::AddProperties()
{
    SGetClassInfo()->SetClassDescription(
        "Executes actions conditionally based on the result of a 'try' action.");
    typedef CIfFormAction C;
    CClassInfo* const actionClass = CFormAction::SGetClassInfo();
    AddProperty(
        new CPObjectProperty("If", OFS(C, m_pIf), SZ(C, m_pIf), nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Then", OFS(C, m_pThen), SZ(C, m_pThen), nullptr, actionClass, 1,
                                     nullptr, nullptr));
    AddProperty(new CPObjectProperty("Else", OFS(C, m_pElse), SZ(C, m_pElse), nullptr, actionClass, 1,
                                     nullptr, nullptr));
    CBoolProperty* fail =
        new CBoolProperty("Return failure if the If failes", OFS(C, m_FailWhenConditionFails),
                          SZ(C, m_FailWhenConditionFails), nullptr, 1, false, nullptr);
    fail->SetDescription("When the 'If' action fails, report failure whatever the 'Else' action returned. "
                         "Has no effect when the 'If' action succeeds.");
    AddProperty(fail);
}

bool CIfFormAction::Execute()
{
    // Without a condition neither branch runs and the action fails.
    if (!m_pIf)
        return false;
    if (m_pIf->Execute())
        return m_pThen ? m_pThen->Execute() : true;
    // The else branch runs even when the flag will discard its result. A missing branch counts as
    // success, so a failed condition with no else gives true, or false with the flag set.
    bool const result = m_pElse ? m_pElse->Execute() : true;
    return m_FailWhenConditionFails ? false : result;
}

bool CIfFormAction::EditTargetForm()
{
    CFormAction* const parts[] = {m_pIf, m_pThen, m_pElse};
    for (CFormAction* part : parts)
        if (part && part->EditTargetForm())
            return true;
    return false;
}
