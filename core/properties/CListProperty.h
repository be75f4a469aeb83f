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
    bool GetHasInitOrFree() const override { return false; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const override;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;
    void PreloadNow(CInstanceData const* instance) const override;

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
