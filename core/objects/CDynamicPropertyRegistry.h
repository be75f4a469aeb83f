#pragma once
// Dynamic properties: descriptors that are no field of a class but can be
// attached to single objects of the classes they are registered for.

#include <cstdint>
#include <vector>

#include "core/memory/CArrayBase.h"
#include "core/memory/CMemoryPool.h"
#include "core/objects/CVirtualArray.h"

class CObject;
class CProperty;
class CPropertyTreeSearchCallBack;
class CNetworkMessageStream;
struct CInstanceData;

// Which dynamic properties a class accepts. Each class info owns one; the one
// global registry holds every dynamic property once and owns the descriptors.
class CDynamicPropertyRegistry : public CSimpleVirtualArray
{
public:
    typedef unsigned CDynamicPropertyOptions; // stored and handed on, never interpreted

    struct CDynamicPropertyRegistryItem
    {
        CProperty* m_pProperty;            // the descriptor
        CDynamicPropertyOptions m_Options; // as registered
    };

    explicit CDynamicPropertyRegistry(bool global = false);
    ~CDynamicPropertyRegistry() override;

    static CDynamicPropertyRegistry& GetGlobalInstance();

    void RegisterProperty(CProperty* property, CDynamicPropertyOptions options);
    unsigned FindProperty(CProperty const* property) const;
    CProperty* FindPropertyByName(char const* name) const;
    CProperty* GetPropertyDescriptor(unsigned i) const;
    CDynamicPropertyOptions GetOptions(unsigned i) const;

    char const* GetString(unsigned i) const override;
    CJString GetJString(unsigned i) const override;
    unsigned GetNumItems() const override { return static_cast<unsigned>(m_Items.size()); }

private:
    std::vector<CDynamicPropertyRegistryItem> m_Items; // in registration order
    bool m_Global;
};

// The dynamic properties one object carries, each with its own value. Made
// for every object whose file has a dynamic property block, so it comes from
// the small block pools.
class CDynamicPropertyManager : public CPooledClassBase
{
public:
    struct CDynamicProperty
    {
        CProperty const* m_pProperty; // the descriptor
        CInstanceData* m_pValue;      // the value block, owned
        void Set(CProperty const* property);
        void Free();
    };

    CDynamicPropertyManager();
    ~CDynamicPropertyManager();
    CDynamicPropertyManager(CDynamicPropertyManager const&) = delete;
    CDynamicPropertyManager& operator=(CDynamicPropertyManager const&) = delete;

    CInstanceData* AddPropertyWithUninitializedValue(CObject* object, CProperty const* property);
    CInstanceData* FindOrAddPropertyWithUninitializedValue(CObject* object, CProperty const* property);
    CInstanceData* FindProperty(CProperty const* property) const;
    unsigned FindPropertyIndex(CProperty const* property) const;
    bool RemoveProperty(unsigned index);
    bool RemoveProperty(CProperty const* property);
    unsigned GetCount() const { return m_Items.GetCount(); }
    CProperty const* GetPropertyInfo(unsigned i) const { return m_Items[i].m_pProperty; }
    CInstanceData* GetPropertyInstanceData(unsigned i) const { return m_Items[i].m_pValue; }
    void CopyFrom(CObject* object, CDynamicPropertyManager const* other);
    bool IsSame(CDynamicPropertyManager const* other) const;
    void PostReadCleanUp(bool referencesDisabled);
    void PreloadNow() const;
    void SearchPropertyTree(CPropertyTreeSearchCallBack* callBack);
    void WriteDeltasToNetwork(CNetworkMessageStream*, CDynamicPropertyManager const*) const {}
    void ReadDeltasFromNetwork(CNetworkMessageStream const*) {}

private:
    void RemoveAll();
    // In the order attached; pooled storage, as the values' own blocks are.
    CArrayPOD<CDynamicProperty> m_Items;
};
