#pragma once
// A field pointing to an owned nested object (written in place as a nested
// block whose class is checked), and a field holding a point.

#include <atomic>
#include <cstdint>

#include "core/properties/CProperty.h"

struct CPoint
{
    int32_t x;
    int32_t y;
};

class CPObjectProperty : public CProperty
{
public:
    typedef CObject* (CObject::*Handler)(CObject*);

    CPObjectProperty(char const* name, unsigned offset, unsigned size, void* member, CClassInfo* baseClass,
                     CEditableFlag editable, CClassInfo* defaultClass, Handler handler);

    CProperty* Clone() const override { return new CPObjectProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    NIMBREL_PROPERTY_NESTED_OVERRIDES;
    void WriteXMLDataBetweenTags(CInstanceData const* instance, CObjectStream* stream) const override;

    void ShowDelete(bool show) { m_ShowDelete = show; }
    void SetInternalValue(CInstanceData* instance, CObject* object) const;
    CObject* GetInternalValue(CInstanceData const* instance) const;
    // For the descriptor used as a dynamic property.
    CObject* GetValue(CObject const* object) const;
    void SetValue(CObject* object, CObject* value) const;
    CClassInfo* GetBaseClass() const { return m_pBaseClass; }

private:
    CClassInfo* m_pBaseClass;    // every pointed-to object is or derives from it
    CClassInfo* m_pDefaultClass; // null, or the class of the default value
    Handler m_Handler;           // with a handler, it takes over new objects
    bool m_ShowDelete;           // for editors only
    CJString m_ColonName;        // ":" and the name, appended to the file name while reading

    // The class last found for a class name read, and the registry's
    // generation then: the objects of one field are mostly of one class, and
    // this spares the registry's search. A copy starts empty.
    struct CLastClass
    {
        std::atomic<CClassInfo*> m_pClass{nullptr};
        std::atomic<uint32_t> m_Generation{0};
        CLastClass() = default;
        CLastClass(CLastClass const&) {}
        CLastClass& operator=(CLastClass const&) { return *this; }
    };
    mutable CLastClass m_LastClass;
    CClassInfo* FindClass(char const* name) const;
};

class CPointProperty : public CProperty
{
public:
    typedef void (CObject::*Handler)(CPoint const*);

    CPointProperty(char const* name, unsigned offset, unsigned size, CPoint* member, CEditableFlag editable,
                   int32_t defaultX, int32_t defaultY, Handler handler);
    CPointProperty(char const* name, unsigned offset, unsigned size, CPoint* member, CEditableFlag editable,
                   CPoint const* defaultValue, Handler handler);

    CProperty* Clone() const override { return new CPointProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    bool GetHasInitOrFree() const override { return false; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;

    void SetInternalValue(CInstanceData* instance, CPoint const* point) const;
    CPoint GetInternalValue(CInstanceData const* instance) const;

private:
    CPoint m_Default;
    Handler m_Handler;
};
