/*
 * Describes name-value pairs and lists of them to the property system, which fills them from data
 * files, and merges three such lists into one table for lookup. The first lookup triggers the
 * merge, and later ones scan the finished table. The table holds bare pointers to pairs the loaded
 * lists own, so Forget has to run before those lists are unloaded.
 */
#include "api/CNameValuePairManager.h"

#include "api/DataSetLists.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// ---------------------------------------------------------------------------
// CNameValuePair
// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_CLASS(CNameValuePair, CObject, 0.0f)

CNameValuePair::CNameValuePair()
{
    InitProperties();
}

CNameValuePair::~CNameValuePair()
{
    FreeProperties();
}

void CNameValuePair::AddProperties()
{
    // The property names are the keys of the lines in the data files, so renaming one stops
    // existing files from filling the member.
    AddProperty(new CJStringProperty("Name", OFS(CNameValuePair, m_Name), SZ(CNameValuePair, m_Name), nullptr,
                                     1, "", nullptr));
    AddProperty(new CJStringProperty("Value", OFS(CNameValuePair, m_Value), SZ(CNameValuePair, m_Value),
                                     nullptr, 1, "", nullptr));
}

// ---------------------------------------------------------------------------
// CNameValuePairList
// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_CLASS(CNameValuePairList, CObject, 0.0f)

CNameValuePairList::CNameValuePairList() : m_pList(nullptr), m_Count(0), m_Capacity(0)
{
    InitProperties();
}

CNameValuePairList::~CNameValuePairList()
{
    // Frees the pairs through the array property, which owns them; the class has no delete of its
    // own.
    FreeProperties();
}

CNameValuePair* CNameValuePairList::GetPair(uint32_t i) const
{
    if (i >= m_Count || !m_pList)
        return nullptr;
    CObject* object = m_pList[i];
    // The array holds plain object pointers, so the class check is what makes the cast below
    // valid. An entry of another class reads as null, like an empty one.
    if (!object || !object->IsA(CNameValuePair::SGetClassInfo()))
        return nullptr;
    return static_cast<CNameValuePair*>(object);
}

void CNameValuePairList::AddProperties()
{
    // The element is an owned object pointer of class CNameValuePair; the
    // array member spans storage, count and capacity.
    CPObjectProperty* element =
        new CPObjectProperty("Name Value Pair", 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,
                             CNameValuePair::SGetClassInfo(), 1, nullptr, nullptr);
    unsigned const storage = OFS(CNameValuePairList, m_pList);
    unsigned const count = OFS(CNameValuePairList, m_Count);
    unsigned const capacity = OFS(CNameValuePairList, m_Capacity);
    // The span runs from the start of the storage pointer to the end of the 4-byte capacity: with
    // 8-byte pointers, 8 + 4 + 4 = 16 bytes. The three members must stay adjacent and in this
    // order, and the two counters 32 bits wide.
    AddProperty(new CPropertyArrayProperty("Name Value Pair List", count, 4, nullptr, capacity, 4, nullptr,
                                           storage, static_cast<unsigned>(sizeof(void*)), nullptr, storage,
                                           capacity + 4 - storage, nullptr, "m_List", true, element, 1,
                                           nullptr));
}

// ---------------------------------------------------------------------------
// CNameValuePairManager
// ---------------------------------------------------------------------------

CNameValuePairManager* CNameValuePairManager::Instance()
{
    static CNameValuePairManager s_Manager;
    return &s_Manager;
}

void CNameValuePairManager::Build()
{
    m_Pairs.Zero();
    // Earlier lists win: the application over the channel over the library.
    static char const* const kListNames[] = {"Application", "Channel", "Lumaro"};
    for (char const* listName : kListNames)
    {
        // A data set without such a list is skipped. If "Application" has "Title" and "Channel"
        // has "title", the second is dropped as a duplicate; the same holds for repeats within one
        // list, where the first in file order wins.
        CNameValuePairList* list = FindNameValuePairList(listName);
        if (!list)
            continue;
        for (uint32_t i = 0; i < list->GetNumPairs(); ++i)
            if (CNameValuePair* pair = list->GetPair(i))
                AddNameValuePairToListUnlessItAlreadyExists(pair);
    }
    // Set even when no list was found, so that an empty table is not merged again at every lookup.
    m_Built = true;
}

void CNameValuePairManager::AddNameValuePairToListUnlessItAlreadyExists(CNameValuePair* pair)
{
    for (uint32_t i = 0; i < m_Pairs.GetCount(); ++i)
        if (m_Pairs[i]->m_Name.CompareNoCase(pair->m_Name) == 0)
            return;
    m_Pairs.Add(pair);
}

bool CNameValuePairManager::QueryNameValuePairList(CJString const& name, CJString& value)
{
    // Lists loaded after this merge stay unseen until Forget is called.
    if (!m_Built)
        Build();
    for (uint32_t i = 0; i < m_Pairs.GetCount(); ++i)
        if (m_Pairs[i]->m_Name.CompareNoCase(name) == 0)
        {
            value = m_Pairs[i]->m_Value;
            return true;
        }
    return false;
}

void CNameValuePairManager::Forget()
{
    m_Pairs.RemoveAll();
    // Must be cleared together with the table, or the next lookup would search an empty table
    // instead of merging again.
    m_Built = false;
}
