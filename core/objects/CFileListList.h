#pragma once
// The registry of every object file list: unloads them all at shut-down,
// builds the ones with an automatic build path at start-up, and finds the
// file any loaded object came from.

#include <vector>

#include "core/objects/CDirectoryTree.h"
#include "core/objects/CVirtualArray.h"

class CObjectFileArray;

class CFileListList : public CSimpleVirtualArray
{
public:
    struct CFileListListItem
    {
        CJString m_ListName;       // the list's name
        CJString m_AutoBuildPath;  // built from here at start-up when not empty
        CObjectFileArray* m_pList; // not owned
        ImageBrowserFactory m_pFactory;
        bool m_Flag; // always false in this system
    };

    static CFileListList& Instance();

    unsigned AddList(char const* listName, char const* autoBuildPath, CObjectFileArray* list,
                     ImageBrowserFactory factory, bool flag);
    // Forgets a list that is being destroyed.
    void RemoveList(CObjectFileArray* list);
    bool GetPropertyFilePathName(CObject const* object, CJString* path) const;
    static bool SGetPropertyFilePathName(CObject const* object, CJString* path);
    void UnloadAllLists();
    void TellEachListToBuildItselfNowIfItHasAnAutoBuildFromPathSet();
    CObjectFileArray* GetList(unsigned i) const { return i < m_Items.size() ? m_Items[i].m_pList : nullptr; }

    char const* GetString(unsigned i) const override;
    CJString GetJString(unsigned i) const override;
    unsigned GetNumItems() const override { return static_cast<unsigned>(m_Items.size()); }

private:
    CFileListList() {}
    std::vector<CFileListListItem> m_Items;
};
