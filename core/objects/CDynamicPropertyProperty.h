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
    void Copy(CInstanceData* destination, CInstanceData const* source,
              CProperty const* sourceProperty) const override;
    bool IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const override;
    void Init(CInstanceData* instance) const override;
    void Free(CInstanceData* instance) const override;
    void ResetToDefault(CInstanceData* instance) const override;
    void PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const override;
    void GetValueAsAscii(CInstanceData const* instance, CJString& out) const override;
    void SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream* stream) const override;
    bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const override;
    void WriteAscii(CInstanceData const* instance, CObjectStream* stream) const override;
    void WriteBin(CInstanceData const* instance, CObjectStream* stream) const override;
    bool ReadBin(CInstanceData* instance, CObjectStream* stream) const override;
    void WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                              CInstanceData const* previous) const override;
    void ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const override;
    void PreloadNow(CInstanceData const* instance) const override;
    void SearchPropertyTree(CInstanceData* instance, CPropertyTreeSearchCallBack* callBack) const override;
    CInstanceData* ArrayAlloc(unsigned long count, char const* sourceFile, unsigned line) const override;
    void ArrayDealloc(CInstanceData* array) const override;
};
