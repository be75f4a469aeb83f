// The two actions that combine others: a sequence, and a condition with
// its two branches.
#pragma once

#include <cstdint>

#include "forms/actions/CFormAction.h"

class CMultipleActionsFormAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CMultipleActionsFormAction)
public:
    CMultipleActionsFormAction();
    ~CMultipleActionsFormAction() override;

    // True when at least one action succeeded; false for an empty list, and
    // at the first failure when the exit flag is set.
    bool Execute() override;
    bool EditTargetForm() override;

    unsigned GetNumActions() const { return m_ActionCount; }
    CFormAction* GetAction(unsigned i) const { return i < m_ActionCount ? m_pActions[i] : nullptr; }

    CFormAction** m_pActions; // owned, in execution order; elements may be null
    uint32_t m_ActionCount;
    uint32_t m_ActionCapacity;
    bool m_ExitOnFirstFailure; // stop at the first action that returns false
};

class CIfFormAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CIfFormAction)
public:
    CIfFormAction();
    ~CIfFormAction() override;

    bool Execute() override;
    bool EditTargetForm() override;

    CFormAction* m_pIf;            // owned: the condition, run first
    CFormAction* m_pThen;          // owned: run when the condition succeeds
    CFormAction* m_pElse;          // owned: run when the condition fails
    bool m_FailWhenConditionFails; // report failure whatever the else branch returned
};
