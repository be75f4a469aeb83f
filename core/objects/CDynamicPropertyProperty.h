#pragma once
// The descriptor of CObject's one field, the dynamic property manager: it
// writes and reads an object's dynamic properties as one block.

#include "core/properties/CProperty.h"

class CDynamicPropertyProperty : public CProperty
{
public:
    CDynamicPropertyProperty(char const* name, unsigned offset, unsigned size, CEditableFlag editable);
    explicit CDynamicPropertyProperty(CDynamicPropertyProperty const* other);

    CProperty* Clone() const override;
    bool CanBeUsedByDynamicProperties() const override { return false; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    void Init(CInstanceData* instance) const override;
    void Free(CInstanceData* instance) const override;
    void PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const override;
    bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const override;
    void WriteAscii(CInstanceData const* instance, CObjectStream* stream) const override;
    void PreloadNow(CInstanceData const* instance) const override;
    void SearchPropertyTree(CInstanceData* instance, CPropertyTreeSearchCallBack* callBack) const override;
};
