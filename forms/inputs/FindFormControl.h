// How actions find the controls they act on: by name anywhere in the form
// the current host shows, accepted only when of the expected class.
#pragma once

#include "forms/pages/CFormManagerWindow.h"
#include "graphics/frames/CFrame.h"

// Null for an empty name, while no host exists, or when no control of that
// name and class is in the current form.
template <class T> T* FindFormControl(CJString const& name)
{
    if (name.IsEmpty())
        return nullptr;
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    return host ? TemplateSafeCast<T>(host->FindControl(name)) : nullptr;
}
