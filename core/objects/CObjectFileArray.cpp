/*
 * Keeps the parts of the object lists that do not depend on the item class, and the process-wide
 * registry of those lists. The flag helpers and UnloadAllItems reach items only through virtual
 * calls, so each list class can store its items its own way. Lists enter the registry through
 * AddList and leave it through RemoveList. In between, the registry walks its entries to unload
 * lists, start their building or ask which file an object belongs to.
 */
#include "core/objects/CObjectFileArray.h"

#include "os/Platform.h"

uint32_t ObjectFileArrayTickCount()
{
    return GetSystemTickCount();
}

// ---------------------------------------------------------------------------
// CObjectFileArray

CObjectFileArray::~CObjectFileArray() {}

CJString const& CObjectFileArray::GetToolTip(unsigned) const
{
    static CJString s_Empty;
    return s_Empty;
}

unsigned CObjectFileArray::Find(char const* name, unsigned hint) const
{
    // The remap list is asked only when the base search fails, so an item found there wins over an
    // old name mapped elsewhere.
    unsigned const found = CSimpleVirtualArray::Find(name, hint);
    return found != kNotFound ? found : m_RemapList.Find(name);
}

// Clearing m_Preloaded as well lets PreloadItemNow call the object's PreloadNow again.
void CObjectFileArray::ClearAllIsReferencedFlags()
{
    // In the template lists GetNumItems runs a pending enumeration, so this call may list a
    // folder.
    for (unsigned i = 0; i < GetNumItems(); ++i)
        if (CObjectFileArrayItem* item = GetItemData(i))
            item->m_IsReferenced = item->m_Preloaded = false;
}

bool CObjectFileArray::GetIsReferencedFlag(unsigned i)
{
    CObjectFileArrayItem* item = GetItemData(i);
    return item && item->m_IsReferenced;
}

bool CObjectFileArray::GetAlwaysKeepLoadedFlag(unsigned i)
{
    CObjectFileArrayItem* item = GetItemData(i);
    return item && item->m_AlwaysKeepLoaded;
}

void CObjectFileArray::SetAlwaysKeepLoadedFlag(unsigned i, bool keep)
{
    if (CObjectFileArrayItem* item = GetItemData(i))
        item->m_AlwaysKeepLoaded = keep;
}

void CObjectFileArray::UnloadAllItems()
{
    // Without this test, GetNumItems would enumerate a pending list just to unload it.
    if (!ListHasBeenEnumerated())
        return;
    for (unsigned i = 0; i < GetNumItems(); ++i)
        if (ObjectIsLoaded(i))
            UnloadItem(i);
}

// ---------------------------------------------------------------------------
// CFileListList

CFileListList& CFileListList::Instance()
{
    static CFileListList s_Instance;
    return s_Instance;
}

unsigned CFileListList::AddList(char const* listName, char const* autoBuildPath, CObjectFileArray* list,
                                ImageBrowserFactory factory, bool flag)
{
    static bool s_HookRegistered = false;
    // The path hook serves the whole registry, so the first list added installs it and later ones
    // skip it.
    if (!s_HookRegistered)
    {
        s_HookRegistered = true;
        RegisterObjectPathNameFunc(&CFileListList::SGetPropertyFilePathName);
    }
    CFileListListItem item;
    item.m_ListName = listName;
    item.m_AutoBuildPath = autoBuildPath;
    item.m_pList = list;
    item.m_pFactory = factory;
    item.m_Flag = flag;
    m_Items.push_back(item);
    // The index shifts down when RemoveList erases an earlier entry.
    return static_cast<unsigned>(m_Items.size() - 1);
}

void CFileListList::RemoveList(CObjectFileArray* list)
{
    // Walking backwards keeps the indexes still to visit valid after an erase, and a list
    // registered twice loses both entries.
    for (size_t i = m_Items.size(); i-- > 0;)
        if (m_Items[i].m_pList == list)
            m_Items.erase(m_Items.begin() + static_cast<long>(i));
}

bool CFileListList::GetPropertyFilePathName(CObject const* object, CJString* path) const
{
    for (CFileListListItem const& item : m_Items)
        if (item.m_pList && item.m_pList->GetPropertyFilePathName(object, path))
            return true;
    return false;
}

bool CFileListList::SGetPropertyFilePathName(CObject const* object, CJString* path)
{
    return Instance().GetPropertyFilePathName(object, path);
}

void CFileListList::UnloadAllLists()
{
    for (size_t i = m_Items.size(); i-- > 0;)
        if (m_Items[i].m_pList)
            m_Items[i].m_pList->UnloadAllItems();
}

void CFileListList::TellEachListToBuildItselfNowIfItHasAnAutoBuildFromPathSet()
{
    // The null name keeps the template lists from registering again, which would grow m_Items
    // while this loop iterates over it.
    for (CFileListListItem const& item : m_Items)
        if (item.m_pList && !item.m_AutoBuildPath.IsEmpty())
            item.m_pList->BuildObjectList(nullptr, item.m_AutoBuildPath.GetCharPtr(), 0);
}

char const* CFileListList::GetString(unsigned i) const
{
    return i < m_Items.size() ? m_Items[i].m_ListName.GetCharPtr() : nullptr;
}

CJString CFileListList::GetJString(unsigned i) const
{
    return CJString(GetString(i));
}
