// The common body of an action class: registered under its own name with
// CFormAction as its parent, version 1.0; the constructor sets the members
// given and then every property to its default, the destructor frees them.
#pragma once

#include "forms/actions/CFormAction.h"

#define NIMBREL_IMPLEMENT_FORM_ACTION(C, ...)                                                                \
    NIMBREL_IMPLEMENT_CLASS(C, CFormAction, 1.0f)                                                            \
    C::C() : __VA_ARGS__                                                                                     \
    {                                                                                                        \
        InitProperties();                                                                                    \
    }                                                                                                        \
    C::~C()                                                                                                  \
    {                                                                                                        \
        FreeProperties();                                                                                    \
    }

#include "core/properties/CJStringProperty.h"

// A text property with an empty default, as almost every action names its
// targets and texts.
inline CJStringProperty* NewTextProperty(char const* name, unsigned offset, unsigned size)
{
    return new CJStringProperty(name, offset, size, nullptr, 1, "", nullptr);
}
