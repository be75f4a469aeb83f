/*
 * Keeps the descriptors that may be attached to objects, and the values that single objects have
 * attached. A registry finds a descriptor by name, and a manager pairs that descriptor with a
 * separately allocated value block, which the descriptor itself creates, copies, compares and
 * frees. Descriptors are shared by address between the class registries, the global one and the
 * managers, so the global registry must outlive their use. Within a manager a descriptor occurs at
 * most once.
 */
#include "core/objects/CDynamicPropertyRegistry.h"

#include <cstring>
#include <strings.h>

#include "core/objects/CObject.h"
#include "core/objects/NameMatch.h"
#include "core/properties/CProperty.h"

// ---------------------------------------------------------------------------
// CDynamicPropertyRegistry

CDynamicPropertyRegistry::CDynamicPropertyRegistry(bool global) : m_Global(global) {}

// Class registries hold the same pointers as the global one, so deleting here for them too would
// free a descriptor twice.
CDynamicPropertyRegistry::~CDynamicPropertyRegistry()
{
    if (m_Global)
        for (CDynamicPropertyRegistryItem& item : m_Items)
            delete item.m_pProperty;
}

// Built on the first call, so registrations made by static objects in other source files find it
// ready whatever their order.
CDynamicPropertyRegistry& CDynamicPropertyRegistry::GetGlobalInstance()
{
    static CDynamicPropertyRegistry s_Global(true);
    return s_Global;
}

// A descriptor registered for two classes ends up in two class registries but once in the global
// one, with the options of its first registration. A second global entry would be deleted twice at
// exit.
void CDynamicPropertyRegistry::RegisterProperty(CProperty* property, CDynamicPropertyOptions options)
{
    m_Items.push_back(CDynamicPropertyRegistryItem{property, options});
    if (m_Global)
        return;
    CDynamicPropertyRegistry& global = GetGlobalInstance();
    if (global.FindProperty(property) != kNotFound)
        return;
    global.m_Items.push_back(CDynamicPropertyRegistryItem{property, options});
}

unsigned CDynamicPropertyRegistry::FindProperty(CProperty const* property) const
{
    for (unsigned i = 0; i < m_Items.size(); ++i)
        if (m_Items[i].m_pProperty == property)
            return i;
    return kNotFound;
}

// The current names of all items go before the legacy names: if one item's legacy name is "Note"
// and a later item is called "Note", the later one is returned. Case is ignored in both passes.
CProperty* CDynamicPropertyRegistry::FindPropertyByName(char const* name) const
{
    // The first item of the name, else the first of the legacy name.
    if (!name)
        name = "";
    uint32_t const length = static_cast<uint32_t>(strlen(name));
    for (CDynamicPropertyRegistryItem const& item : m_Items)
    {
        CProperty const* property = item.m_pProperty;
        if (property->GetNameLength() == length && EqualNoCaseN(property->GetName(), name, length))
            return item.m_pProperty;
    }
    for (CDynamicPropertyRegistryItem const& item : m_Items)
    {
        char const* legacy = item.m_pProperty->GetLegacyName();
        if (legacy[0] && EqualNoCase(legacy, name))
            return item.m_pProperty;
    }
    return nullptr;
}

CProperty* CDynamicPropertyRegistry::GetPropertyDescriptor(unsigned i) const
{
    return i < m_Items.size() ? m_Items[i].m_pProperty : nullptr;
}

CDynamicPropertyRegistry::CDynamicPropertyOptions CDynamicPropertyRegistry::GetOptions(unsigned i) const
{
    return i < m_Items.size() ? m_Items[i].m_Options : 0;
}

char const* CDynamicPropertyRegistry::GetString(unsigned i) const
{
    return i < m_Items.size() ? m_Items[i].m_pProperty->GetName() : nullptr;
}

CJString CDynamicPropertyRegistry::GetJString(unsigned i) const
{
    return i < m_Items.size() ? m_Items[i].m_pProperty->GetNameJ() : CJString();
}

// ---------------------------------------------------------------------------
// CDynamicPropertyManager

void CDynamicPropertyManager::CDynamicProperty::Set(CProperty const* property)
{
    m_pProperty = property;
    // Init has to run before the block is used, because copying or reading a value may first
    // release what it holds. In the methods below, "uninitialized" means that this has been done
    // but no content has been given yet.
    m_pValue = property->AllocInstance(nullptr, 0xFFFFFFFFu);
    property->Init(m_pValue);
}

// What the value owns goes first, then its block. The null pointer makes a second call do nothing.
void CDynamicPropertyManager::CDynamicProperty::Free()
{
    if (m_pProperty && m_pValue)
    {
        m_pProperty->Free(m_pValue);
        m_pProperty->DeallocInstance(m_pValue);
    }
    m_pValue = nullptr;
}

CDynamicPropertyManager::CDynamicPropertyManager() {}

CDynamicPropertyManager::~CDynamicPropertyManager()
{
    RemoveAll();
}

void CDynamicPropertyManager::RemoveAll()
{
    for (CDynamicProperty& item : m_Items)
        item.Free();
    m_Items.RemoveAll();
}

CInstanceData* CDynamicPropertyManager::AddPropertyWithUninitializedValue(CObject*, CProperty const* property)
{
    if (!property || FindPropertyIndex(property) != CVirtualArray::kNotFound)
        return nullptr;
    CDynamicProperty item{nullptr, nullptr};
    item.Set(property);
    m_Items.Add(item);
    // The pointer stays good when the array grows later, since the array moves the entry and not
    // the value block.
    return item.m_pValue;
}

CInstanceData* CDynamicPropertyManager::FindOrAddPropertyWithUninitializedValue(CObject* object,
                                                                                CProperty const* property)
{
    CInstanceData* value = FindProperty(property);
    return value ? value : AddPropertyWithUninitializedValue(object, property);
}

CInstanceData* CDynamicPropertyManager::FindProperty(CProperty const* property) const
{
    unsigned const index = FindPropertyIndex(property);
    return index == CVirtualArray::kNotFound ? nullptr : m_Items[index].m_pValue;
}

unsigned CDynamicPropertyManager::FindPropertyIndex(CProperty const* property) const
{
    for (unsigned i = 0; i < m_Items.GetCount(); ++i)
        if (m_Items[i].m_pProperty == property)
            return i;
    return CVirtualArray::kNotFound;
}

bool CDynamicPropertyManager::RemoveProperty(unsigned index)
{
    if (index >= m_Items.GetCount())
        return false;
    m_Items[index].Free();
    m_Items.RemoveByIndex(index);
    return true;
}

// Depends on kNotFound being at least the count, so that the other overload turns it down.
bool CDynamicPropertyManager::RemoveProperty(CProperty const* property)
{
    return RemoveProperty(FindPropertyIndex(property));
}

// The other manager must not be this one, since its entries are removed before they would be
// copied.
void CDynamicPropertyManager::CopyFrom(CObject* object, CDynamicPropertyManager const* other)
{
    RemoveAll();
    if (!other)
        return;
    for (CDynamicProperty const& item : other->m_Items)
    {
        CInstanceData* value = AddPropertyWithUninitializedValue(object, item.m_pProperty);
        if (value)
            item.m_pProperty->Copy(value, item.m_pValue, item.m_pProperty);
    }
}

// Order matters: the same two properties with equal values, attached as A, B here and B, A there,
// do not count as the same.
bool CDynamicPropertyManager::IsSame(CDynamicPropertyManager const* other) const
{
    if (!other || other->m_Items.GetCount() != m_Items.GetCount())
        return false;
    for (unsigned i = 0; i < m_Items.GetCount(); ++i)
    {
        if (m_Items[i].m_pProperty != other->m_Items[i].m_pProperty)
            return false;
        if (!m_Items[i].m_pProperty->IsSame(m_Items[i].m_pValue, other->m_Items[i].m_pValue,
                                            other->m_Items[i].m_pProperty))
            return false;
    }
    return true;
}

void CDynamicPropertyManager::PostReadCleanUp(bool referencesDisabled)
{
    for (CDynamicProperty& item : m_Items)
        item.m_pProperty->PostReadCleanUp(item.m_pValue, referencesDisabled);
}

void CDynamicPropertyManager::PreloadNow() const
{
    for (CDynamicProperty const& item : m_Items)
        item.m_pProperty->PreloadNow(item.m_pValue);
}

void CDynamicPropertyManager::SearchPropertyTree(CPropertyTreeSearchCallBack* callBack)
{
    for (CDynamicProperty& item : m_Items)
        item.m_pProperty->SearchPropertyTree(item.m_pValue, callBack);
}
