// Form actions: small objects read from form files that each do one thing
// when executed and report whether it worked. Controls, pages and other
// actions own them through object properties.
#pragma once

#include "core/objects/CObject.h"

class CFormAction : public CObject
{
    NIMBREL_DECLARE_CLASS(CFormAction)
public:
    CFormAction();
    ~CFormAction() override;

    // How a control passes the host's text substitutions to the actions it
    // holds. Actions keep their tokens unless they forward the call.
    virtual void SubstituteStrings(CJString& token, CJString& value);
    // True when the action did its work or the chain it ran succeeded.
    virtual bool Execute() = 0;
    // A hook for a form editor: true when the action names a target the
    // editor could open.
    virtual bool EditTargetForm();
};

// Runs an action for a window command and drops its result; a null action
// does nothing. Commands built over it never own the action.
void CallFormActionExecute(CFormAction* action);
