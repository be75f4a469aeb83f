#pragma once
// A field holding the index of an item of a named list; files hold the
// item's name instead of the number.

#include <cstdint>

#include "core/properties/CProperty.h"

class CListFilter;

class CListPropertyABC : public CProperty
{
public:
    typedef uint32_t (CObject::*Handler)(uint32_t);

    CListPropertyABC(char const* name, unsigned offset, unsigned size, uint32_t* member,
                     CEditableFlag editable, char const* defaultName, Handler handler, bool flag);

    bool CanBeUsedByDynamicProperties() const override { return true; }
    void Copy(CInstanceData* destination, CInstanceData const* source,
              CProperty const* sourceProperty) const override;
    bool IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const override;
    void ResetToDefault(CInstanceData* instance) const override;
    void GetValueAsAscii(CInstanceData const* instance, CJString& out) const override;
    void SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream* stream) const override;
    bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const override;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;
    void WriteBin(CInstanceData const* instance, CObjectStream* stream) const override;
    bool ReadBin(CInstanceData* instance, CObjectStream* stream) const override;
    void WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                              CInstanceData const* previous) const override;
    void ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const override;
    void PreloadNow(CInstanceData const* instance) const override;
    CInstanceData* ArrayAlloc(unsigned long count, char const* sourceFile, unsigned line) const override;
    void ArrayDealloc(CInstanceData* array) const override;

    virtual CVirtualArray* GetList(CInstanceData const* instance) const = 0;
    virtual CListFilter const* GetListFilter() const { return m_pListFilter; }
    void SetListFilter(CListFilter const* filter) { m_pListFilter = filter; }

    unsigned GetIndexForDefaultValue(CInstanceData const* instance) const;
    void SetInternalValue(CInstanceData* instance, uint32_t index) const;
    // The name lookup: blank text is index 0; a missing name is fatal.
    void SetInternalValue(CInstanceData* instance, char const* text) const;
    uint32_t GetInternalValue(CInstanceData const* instance) const;

protected:
    char const* m_pDefaultName; // the default item's name, or null
    Handler m_Handler;
    CListFilter const* m_pListFilter; // for editors only
    bool m_Flag;                      // carried only
};

class CListProperty : public CListPropertyABC
{
public:
    CListProperty(char const* name, unsigned offset, unsigned size, uint32_t* member, CVirtualArray* list,
                  CEditableFlag editable, char const* defaultName, Handler handler, bool flag);

    CProperty* Clone() const override { return new CListProperty(*this); }
    CVirtualArray* GetList(CInstanceData const* instance) const override;

private:
    CVirtualArray* m_pList; // not owned
};
