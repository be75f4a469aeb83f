// The descriptor of an owned array of object pointers, laid out as forms lay
// out every such array: the element pointer, then the 32-bit count, then the
// 32-bit allocated count, one after the other in the class.
#pragma once

#include "core/objects/CClassInfo.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"

inline CPropertyArrayProperty* NewObjectPointerArrayProperty(char const* name, char const* elementName,
                                                             CClassInfo* elementClass, unsigned storage,
                                                             unsigned count, unsigned capacity,
                                                             char const* memberName)
{
    CPObjectProperty* element = new CPObjectProperty(elementName, 0, static_cast<unsigned>(sizeof(CObject*)),
                                                     nullptr, elementClass, 1, nullptr, nullptr);
    return new CPropertyArrayProperty(name, count, 4, nullptr, capacity, 4, nullptr, storage,
                                      static_cast<unsigned>(sizeof(void*)), nullptr, storage,
                                      capacity + 4 - storage, nullptr, memberName, true, element, 1, nullptr);
}
