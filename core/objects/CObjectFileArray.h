/*
 * Implements lists that name their items after files and load each object on demand.
 * BuildObjectList only stores the request; the first use that needs the items runs
 * ActualBuildObjectList, which enumerates the folder, turns to the cache folder if nothing was
 * found, then cleans, de-duplicates and sorts the names. GetObject loads through the two Load
 * overloads and counts the use. The list owns its items and each item its object, so object
 * pointers handed out go stale on UnloadItem, FreeList or a rebuild. A derived template adds new
 * objects and saves them.
 */
#pragma once
// Object file lists: the object property files found under one folder of the
// virtual file tree, enumerated on first use, each item's object loaded from
// its file on first use and kept until the list unloads it.

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/files/CFile.h"
#include "core/text/TextFunctions.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/FailedSystemCall.h"
#include "core/objects/CDirectoryTree.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"
#include "os/FatalReport.h"
#include "core/objects/ObjectPathHooks.h"

uint32_t ObjectFileArrayTickCount();

// Per-item bookkeeping.
struct CObjectFileArrayItem
{
    unsigned m_LastUsed = 0; // tick count of the latest use
    // Set to 0 by a load and then raised by the request that caused it. After a first GetObject
    // this is 1 and m_TotalUses 1; after an unload and another GetObject it is 1 again and
    // m_TotalUses 2.
    unsigned m_UsesSinceLoad = 0;
    unsigned m_TotalUses = 0;
    // Counts attempts: Load raises it even when no object came back.
    unsigned m_LoadCount = 0;
    unsigned m_UnloadCount = 0;
    unsigned m_Reserved = 0;
    bool m_AlwaysKeepLoaded = false;
    bool m_IsReferenced = false;
    bool m_Preloaded = false;

    // GetObject calls this even when the load failed, so the counters show requests, not
    // successes.
    void ObjectWasReferenced()
    {
        m_LastUsed = ObjectFileArrayTickCount();
        ++m_UsesSinceLoad;
        ++m_TotalUses;
    }
    void ObjectWasLoaded()
    {
        ++m_LoadCount;
        m_UsesSinceLoad = 0;
    }
    // The flags describe the loaded object and go with it, while the counters describe the item
    // and stay.
    void ObjectWasUnloaded()
    {
        ++m_UnloadCount;
        m_AlwaysKeepLoaded = m_IsReferenced = m_Preloaded = false;
    }
};

class CObjectFileArray : public CSimpleVirtualArray
{
public:
    ~CObjectFileArray() override;

    CJString const& GetToolTip(unsigned i) const override;
    using CSimpleVirtualArray::Find;
    unsigned Find(char const* name, unsigned hint = kNotFound) const override;

    // Null means there is no such item; the flag methods of this class rely on that instead of
    // checking the index themselves.
    virtual CObjectFileArrayItem* GetItemData(unsigned i) = 0;
    virtual void LoadItem(unsigned i) = 0;
    virtual void UnloadItem(unsigned i) = 0;
    virtual void ClearAllIsReferencedFlags();
    virtual bool GetIsReferencedFlag(unsigned i);
    virtual bool GetAlwaysKeepLoadedFlag(unsigned i);
    virtual void SetAlwaysKeepLoadedFlag(unsigned i, bool keep);
    virtual CClassInfo* GetClassInfo() const { return nullptr; }
    virtual bool GetPropertyFilePathName(CObject const*, CJString*) { return false; }
    virtual unsigned GetObjectIndexForPObject(CObject const*) { return kNotFound; }
    // A list without delayed enumeration must answer true, or UnloadAllItems would skip it.
    virtual bool ListHasBeenEnumerated() const { return true; }
    virtual void BuildObjectList(char const*, char const*, unsigned) {}
    virtual void RegisterList(char const*, char const*) {}

    void UnloadAllItems();
    CRemapList& GetRemapList() { return m_RemapList; }

protected:
    CRemapList m_RemapList; // old item names that map to an index
};

// The file conventions of an item class; classes with their own (frames,
// sequences) specialise it.
template <class X> struct CObjectListItemTraits
{
    // Returned without the dot, which the callers add. An empty text makes ActualBuildObjectList
    // leave the names' endings alone.
    static char const* SourceDataFileMask() { return X::GetSourceDataFileMask(); }
    // The extension looked for in the cache folder, again without the dot.
    static char const* NativeDataFileMask() { return "property"; }
    static bool ItemsAreFolders() { return false; }
    static char const* SaveExtension() { return SourceDataFileMask(); }
};

// Held by pointer in the list. GetItemData hands out the address of m_Data, which has to survive
// growth of the vector, and a copied item would delete m_pObject a second time.
template <class X> struct CObjectArrayTemplateItem
{
    CJString m_Name;        // path below the root folder, without extension
    X* m_pObject = nullptr; // owned, null until loaded
    int m_ReadError = 0;    // the error of a system call that failed as it last did not load; 0 for none
    // True while Load(unsigned) runs for this item; GetObject reads it to notice a file that leads
    // back to itself.
    bool m_Loading = false;
    CObjectFileArrayItem m_Data;
    ~CObjectArrayTemplateItem() { delete m_pObject; }
};

template <class X, class Y = X> class CObjectArrayBaseTemplate : public CObjectFileArray
{
public:
    typedef CObjectArrayTemplateItem<X> Item;
    typedef CObjectListItemTraits<X> Traits;

    // m_Pending starts false, so a list that was never told to build counts as enumerated and
    // empty.
    CObjectArrayBaseTemplate()
        : m_pListName(""), m_Tree(nullptr), m_Built(false), m_Pending(false), m_EnumFlags(0)
    {
        // Lists are usually globals: the registries they use must be made
        // first, so that they are destroyed after the list and its objects.
        (void)CClassInfoList::GetClassInfoList();
        (void)CDynamicPropertyRegistry::GetGlobalInstance();
        (void)CFileListList::Instance();
    }
    ~CObjectArrayBaseTemplate() override
    {
        // Leaving the registry comes first, so that it cannot reach the list while its items are
        // being deleted. FreeList is virtual, but called from a destructor it runs this class's
        // version, not an override.
        CFileListList::Instance().RemoveList(this);
        FreeList();
        delete m_Tree;
    }

    // --- building

    void BuildObjectList(char const* listName, char const* rootPath, unsigned enumFlags) override
    {
        // Nothing is listed here. Calling this on a list already built makes the next use
        // enumerate again, and that deletes the present items with their objects.
        m_Pending = true;
        m_AutoBuildPath = rootPath;
        m_EnumFlags = enumFlags;
        if (listName)
        {
            m_pListName = listName;
            CFileListList::Instance().AddList(listName, nullptr, this, GetImageBrowserBridgeFactory(), false);
        }
    }

    // Does not make the list pending. The path waits in the registry until
    // TellEachListToBuildItselfNowIfItHasAnAutoBuildFromPathSet hands it to BuildObjectList.
    void RegisterList(char const* listName, char const* autoBuildPath) override
    {
        m_pListName = listName ? listName : "";
        CFileListList::Instance().AddList(m_pListName, autoBuildPath, this, GetImageBrowserBridgeFactory(),
                                          false);
    }

    void DoDelayedSetupNowIfNotDoneAlready() const
    {
        if (!m_Pending)
            return;
        CObjectArrayBaseTemplate* self = const_cast<CObjectArrayBaseTemplate*>(this);
        // Cleared before the build, because code in the build that asks this list for its items
        // comes back through here and would otherwise start the build again without end.
        self->m_Pending = false;
        self->ActualBuildObjectList(m_AutoBuildPath.GetCharPtr(), m_EnumFlags);
    }

    bool ListHasBeenEnumerated() const override { return !m_Pending; }

    // Stores the path just as enumerated; ActualBuildObjectList turns it into an item name once
    // the whole listing is in.
    void EnumerateFilesCallbackProcessFileCallBack(char const* path, CFileInfo*)
    {
        Item* item = new Item();
        item->m_Name = path;
        m_Items.push_back(item);
        SetSorted(false);
    }
    unsigned EnumerateFilesCallbackGetCount() const { return static_cast<unsigned>(m_Items.size()); }
    // Names are de-duplicated after sorting, so every name is taken here.
    bool EnumerateFilesCallbackIsFileNameInList(char const*) const { return false; }

    // --- the virtual array

    char const* GetString(unsigned i) const override
    {
        // The pointer returned leads into the item's own name, so it goes stale when the item is
        // freed.
        DoDelayedSetupNowIfNotDoneAlready();
        return i < m_Items.size() ? m_Items[i]->m_Name.GetCharPtr() : nullptr;
    }
    CJString GetJString(unsigned i) const override
    {
        DoDelayedSetupNowIfNotDoneAlready();
        return i < m_Items.size() ? m_Items[i]->m_Name : CJString();
    }
    unsigned GetNumItems() const override
    {
        DoDelayedSetupNowIfNotDoneAlready();
        return static_cast<unsigned>(m_Items.size());
    }
    CJString GetListName() const override { return CJString(m_pListName); }
    char const* GetRootFolderPath() const override { return m_RootFolder.GetCharPtr(); }
    // Looks only at the items present and does not run a pending enumeration, so asking costs no
    // folder listing.
    bool ObjectIsLoaded(unsigned i) const override { return i < m_Items.size() && m_Items[i]->m_pObject; }
    bool ObjectIsLoading(unsigned i) const override { return i < m_Items.size() && m_Items[i]->m_Loading; }
    CVirtualTree* GetVirtualTree() override
    {
        DoDelayedSetupNowIfNotDoneAlready();
        return m_Tree;
    }
    bool CanPreview() const override { return false; }
    void RemoveAll() override { FreeList(); }

    void PreloadItemNow(unsigned i) override
    {
        DoDelayedSetupNowIfNotDoneAlready();
        if (i == kNotFound || m_Items.empty())
            return;
        if (i >= m_Items.size())
            return;
        Item* item = m_Items[i];
        // Set before the load, so an item whose file fails to load is marked as well.
        item->m_Data.m_IsReferenced = true;
        X* object = GetObject(i);
        // One PreloadNow per loaded object: the flag holds until the item is unloaded or
        // ClearAllIsReferencedFlags resets it.
        if (object && !item->m_Data.m_Preloaded)
        {
            // Set ahead of the call, so that a preload which leads back to this item stops here
            // instead of recursing.
            item->m_Data.m_Preloaded = true;
            object->PreloadNow();
        }
    }

    CObjectFileArrayItem* GetItemData(unsigned i) override
    {
        return i < m_Items.size() ? &m_Items[i]->m_Data : nullptr;
    }
    // Going through GetObject means that a load asked for this way also counts as a use.
    void LoadItem(unsigned i) override { GetObject(i); }
    void UnloadItem(unsigned i) override
    {
        DoDelayedSetupNowIfNotDoneAlready();
        if (i >= m_Items.size())
            return;
        Item* item = m_Items[i];
        if (item->m_pObject)
        {
            // The item keeps its place and name, so the next GetObject reads the file again. An
            // object that came from AddObjectToList is deleted too, and changes not saved to its
            // file are lost.
            delete item->m_pObject;
            item->m_pObject = nullptr;
            item->m_Data.ObjectWasUnloaded();
        }
        item->m_Loading = false;
    }
    CClassInfo* GetClassInfo() const override { return X::SGetClassInfo(); }

    // --- objects

    // The item's object, loaded on demand. An index past the end is a failed
    // lookup (null), not item 0.
    X* GetObject(unsigned i)
    {
        DoDelayedSetupNowIfNotDoneAlready();
        if (m_Items.empty() || i >= m_Items.size())
            return nullptr;
        Item* item = m_Items[i];
        // Load sets m_Loading before it reads the file. If A's file asks for B and B's file asks
        // for A, the second GetObject for A arrives while A is still loading and ends here instead
        // of recursing until the stack is used up.
        if (item->m_Loading)
        {
            CJString text("Got stuck in an infinite loop while trying to load \"");
            text += item->m_Name;
            text += "\".  This is usually caused by that file refering to itself.  The actions in this file "
                    "need to "
                    "be re-scripted to go through a canned object or relay or some other indirect method";
            FatalSystemMessage("Fatal Error", text.GetCharPtr());
        }
        // A failed load leaves the pointer null, so each later request tries the file again.
        if (!item->m_pObject)
        {
            // Comparing the count before and after ties a failure to this load; the last recorded
            // failure alone might come from an earlier one.
            unsigned long const failedBefore = FailedSystemCallsOfThisThread();
            Load(i);
            CFailedSystemCall failed;
            bool const callFailed = FailedSystemCallsOfThisThread(&failed) != failedBefore;
            // An object that loaded in spite of a failed call clears the error, as does a load
            // refused without one, such as a file of another class.
            item->m_ReadError = !item->m_pObject && callFailed ? failed.error : 0;
        }
        item->m_Data.ObjectWasReferenced();
        return item->m_pObject;
    }
    X* GetObject(char const* name) { return GetObject(FindNoFail(name, kNotFound)); }
    // The object of that name, for a caller that cannot go on without it: a
    // name the list does not hold, or an item whose object is not there (its
    // file is of another class, or a read of it failed, whose error the
    // report names), ends the process with the list's report.
    X* GetRequiredObject(char const* name)
    {
        unsigned const index = FindNoFail(name, kNotFound);
        X* object = GetObject(index);
        if (!object)
        {
            CJString text("The record \"");
            text += name;
            text += "\" of the list \"";
            text += GetListName();
            text += "\" does not load as a \"";
            text += X::SGetClassInfo()->GetName();
            text += "\".";
            // For a name that was not found, index lies past the end, and the report then goes
            // without a system error.
            if (index < m_Items.size() && m_Items[index]->m_ReadError != 0)
            {
                text += " The system failed its read: ";
                text += std::strerror(m_Items[index]->m_ReadError);
                text += ".";
            }
            FatalSystemMessage("Fatal Not Found Error", text.GetCharPtr());
        }
        return object;
    }

    // Joins the parts into one path: folder "data/units", name "tank" and mask "unit" give
    // "data/units/tank.unit". An empty folder adds no slash.
    virtual X* Load(char const* folder, char const* name, X** out)
    {
        CJString path(folder);
        if (!path.IsEmpty())
            path += "/";
        path += name;
        path += ".";
        path += Traits::SourceDataFileMask();
        CObject* loaded = CObject::NewAndLoad(&path, 0, true, reinterpret_cast<CObject**>(out));
        if (loaded && !loaded->IsA(X::SGetClassInfo()))
        {
            // A file of another class cannot stand in this list.
            delete loaded;
            // The caller passes the item's own pointer as out. If it already held the object just
            // deleted, the item would delete that object again later.
            if (out)
                *out = nullptr;
            return nullptr;
        }
        return static_cast<X*>(loaded);
    }
    virtual ImageBrowserFactory GetImageBrowserBridgeFactory() const { return nullptr; }
    virtual void Load(unsigned i)
    {
        DoDelayedSetupNowIfNotDoneAlready();
        if (i >= m_Items.size())
            return;
        Item* item = m_Items[i];
        // Quietly does nothing for an item that is loaded or being loaded; the report about a loop
        // comes from GetObject.
        if (item->m_pObject || item->m_Loading)
            return;
        item->m_Loading = true;
        CJString path(m_RootFolder);
        if (!path.IsEmpty())
            path += "/";
        path += item->m_Name;
        char const* text = path.GetCharPtr();
        // Item names may contain folders, so the full path is split again at its last slash. Root
        // "data" and item "units/tank" give folder "data/units" and name "tank"; a path without a
        // slash gives an empty folder.
        char const* last = strrchr(text, '/');
        CJString folder = last ? CJString(text, static_cast<uint32_t>(last - text)) : CJString();
        CJString name(last ? last + 1 : text);
        X* object = Load(folder.GetCharPtr(), name.GetCharPtr(), &item->m_pObject);
        // The return value decides: it replaces whatever the load stored through the pointer, and
        // is null for a refused file.
        item->m_pObject = object;
        item->m_Loading = false;
        item->m_Data.ObjectWasLoaded();
    }
    virtual void ForceLoadNow(unsigned) {}
    virtual bool GetPropertyFilePathNameForItem(unsigned i, CJString* out)
    {
        DoDelayedSetupNowIfNotDoneAlready();
        if (i >= m_Items.size() || !out)
            return false;
        *out = m_RootFolder;
        if (!out->IsEmpty())
            *out += "/";
        *out += m_Items[i]->m_Name;
        // Uses the save extension, which a specialised traits class can set apart from the mask
        // that files are loaded by.
        CJString extension;
        GetSaveExtensionWithDot(&extension);
        *out += extension;
        return true;
    }
    virtual void FreeList()
    {
        // No item count reaches this value, so FindLegacyName makes its hash anew. Without it, a
        // new list of equal length would be searched through the old list's indexes.
        m_FileNameHashCount = static_cast<size_t>(-1);
        while (!m_Items.empty())
        {
            delete m_Items.back();
            m_Items.pop_back();
        }
    }

    // Bare names are looked up by their file-name part; object lists keep
    // those parts hashed so that the fallback is not a scan of every item.
    unsigned FindLegacyName(char const* name) const override
    {
        DoDelayedSetupNowIfNotDoneAlready();
        // The hash is made on the first lookup and made again whenever the stored count differs
        // from the number of items.
        if (m_FileNameHashCount != m_Items.size())
        {
            m_FileNameHash.clear();
            for (unsigned i = 0; i < m_Items.size(); ++i)
                m_FileNameHash.emplace(FileNameHash(m_Items[i]->m_Name.GetCharPtr()), i);
            m_FileNameHashCount = m_Items.size();
        }
        char const* wanted = FileNamePartOf(name ? name : "");
        // Has to be larger than every index, since the loop below looks for the smallest. With
        // "a/oak" at 3 and "b/Oak" at 7, "oak" finds 3, whatever order the hash yields them in.
        unsigned first = kNotFound;
        // Different names can share a hash, so each candidate's file-name part is still compared.
        auto const range = m_FileNameHash.equal_range(FileNameHash(wanted));
        for (auto it = range.first; it != range.second; ++it)
            if (it->second < first &&
                strcasecmp(FileNamePartOf(m_Items[it->second]->m_Name.GetCharPtr()), wanted) == 0)
                first = it->second;
        return first;
    }
    using CObjectFileArray::FindLegacyName;

    unsigned GetObjectIndexU(X const* object) const
    {
        if (m_Pending)
            return 0;
        // A null object matches the first item that is not loaded.
        for (unsigned i = 0; i < m_Items.size(); ++i)
            if (m_Items[i]->m_pObject == object)
                return i;
        return kNotFound;
    }
    unsigned GetObjectIndexForPObject(CObject const* object) override
    {
        if (m_Pending)
            return 0;
        // The extra null test keeps a null object from matching an unloaded item, unlike in
        // GetObjectIndexU.
        for (unsigned i = 0; i < m_Items.size(); ++i)
            if (m_Items[i]->m_pObject && m_Items[i]->m_pObject == object)
                return i;
        return kNotFound;
    }
    void GetSaveExtensionWithDot(CJString* out) const
    {
        *out = ".";
        *out += Traits::SaveExtension();
    }
    bool GetPropertyFilePathName(CObject const* object, CJString* out) override
    {
        // A pending list has to be ruled out first, because GetObjectIndexForPObject answers 0 for
        // it and that would pass for a found item.
        if (m_Pending || !object || !object->IsA(X::SGetClassInfo()))
            return false;
        unsigned const index = GetObjectIndexForPObject(object);
        if (index == kNotFound)
            return false;
        return GetPropertyFilePathNameForItem(index, out);
    }
    // Takes ownership of the object. The name is stored as given, so it should already be relative
    // to the root folder and without extension.
    unsigned AddObjectToList(X* object, char const* name)
    {
        // A pending enumeration has to run before the add; run later, its FreeList would delete
        // the new object.
        DoDelayedSetupNowIfNotDoneAlready();
        Item* item = new Item();
        item->m_Name = name;
        item->m_pObject = object;
        m_Items.push_back(item);
        m_FileNameHashCount = static_cast<size_t>(-1);
        // The new item stands at the end whatever its name, so the list no longer counts as
        // sorted.
        SetSorted(false);
        RebuildTree();
        return static_cast<unsigned>(m_Items.size() - 1);
    }

protected:
    void RebuildTree()
    {
        // The tree object is reused, so a pointer from GetVirtualTree stays valid across rebuilds,
        // until the list is destroyed.
        if (!m_Tree)
            m_Tree = new CDirectoryTree(this);
        else
            m_Tree->ReBuild(this);
    }

    void ActualBuildObjectList(char const* rootPath, unsigned enumFlags)
    {
        m_Built = true;
        CJString extension;
        // With an empty mask the extension stays empty too, and CleanName then cuts nothing off.
        if (Traits::SourceDataFileMask()[0])
        {
            extension = ".";
            extension += Traits::SourceDataFileMask();
        }
        FreeList();
        SetSorted(false);
        m_RootFolder = rootPath ? rootPath : "";
        m_LookIn = m_RootFolder;
        // A '|' separates the root from a subfolder that stays part of the item names.
        // "data|units" looks in "data/units" but keeps "data" as the root, so
        // "data/units/tank.unit" becomes "units/tank" rather than "tank".
        int const bar = m_RootFolder.FindCharacter('|');
        if (bar >= 0)
        {
            m_LookIn.SetCharacter(static_cast<uint32_t>(bar), '/');
            m_RootFolder = m_RootFolder.Left(static_cast<uint32_t>(bar));
        }
        // A listing the system failed is no shorter list, nor an empty one
        // for the cache to stand in for: the data cannot be had.
        int const failed = Enumerate(m_LookIn, Traits::SourceDataFileMask(), enumFlags, Traits::ItemsAreFolders());
        if (failed != 0)
            ListingFailed(m_LookIn, failed);
        // The cache is consulted only when the source folder was listed without error and held
        // nothing; the two are not merged.
        if (m_Items.empty())
        {
            CJString cacheLookIn(CFile::GetCacheFolderName());
            cacheLookIn += "/";
            cacheLookIn += m_LookIn;
            CJString cacheRoot(CFile::GetCacheFolderName());
            cacheRoot += "/";
            cacheRoot += m_RootFolder;
            // Cache entries are files even where the sources are folders.
            if (int const cacheFailed = Enumerate(cacheLookIn, Traits::NativeDataFileMask(), enumFlags, false))
                ListingFailed(cacheLookIn, cacheFailed);
            if (!m_Items.empty())
            {
                // The root has to move to the cache before the names are cleaned, because
                // CleanName cuts off m_RootFolder and Load later puts it back in front.
                m_LookIn = cacheLookIn;
                m_RootFolder = cacheRoot;
                extension = ".";
                extension += Traits::NativeDataFileMask();
            }
        }
        if (!m_Items.empty())
        {
            // The order of the three steps matters. Duplicates show only in cleaned names, as
            // "-oak" and "oak" become equal. They must go before the sort, because std::sort may
            // reorder equal names and so lose which one was enumerated first.
            for (Item* item : m_Items)
                item->m_Name = CleanName(item->m_Name, extension);
            RemoveDuplicateFileNames();
            std::sort(m_Items.begin(), m_Items.end(),
                      [](Item const* a, Item const* b)
                      { return strcasecmp(a->m_Name.GetCharPtr(), b->m_Name.GetCharPtr()) < 0; });
            SetSorted(true);
        }
        m_FileNameHashCount = static_cast<size_t>(-1);
        RebuildTree();
    }

    // The error number of the call the system failed as it listed (the
    // list is then short), or 0.
    int Enumerate(CJString const& lookIn, char const* mask, unsigned enumFlags, bool folders)
    {
        // The enumeration reports names below the folder part of the look-in
        // path, so the folder is given with its separator.
        CJString folder(lookIn);
        if (!folder.IsEmpty() && folder.GetChar(folder.GetLen() - 1) != '/')
            folder += "/";
        CFileEnumInputs inputs;
        inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS);
        if (folders)
            inputs.SetFolderLookIn(folder.GetCharPtr(), true);
        else
            inputs.SetFileLookInAndExtension(folder.GetCharPtr(), mask);
        CEnumerateFilesCallbackTemplate<CObjectArrayBaseTemplate> callback(this);
        CFile::EnumerateFiles(&callback, &inputs, enumFlags);
        // By now m_Items must hold everything found, as ActualBuildObjectList tests and sorts it
        // straight after.
        return inputs.GetSystemError();
    }

    [[noreturn]] static void ListingFailed(CJString const& lookIn, int error)
    {
        CJString text("The folder \"");
        text += lookIn;
        text += "\" of the data could not be listed: ";
        text += std::strerror(error);
        FatalSystemMessage("Fatal Error", text.GetCharPtr());
    }

    // The name below the root folder, without the extension and without a
    // leading "-" on its file-name part.
    CJString CleanName(CJString const& path, CJString const& extension) const
    {
        // With root "data" and extension ".unit", "data/units/-tank.unit" becomes
        // "units/-tank.unit", then "units/-tank", and finally "units/tank".
        char const* text = path.GetCharPtr();
        uint32_t const rootLength = m_RootFolder.GetLen();
        // The slash behind the root is required, so that root "data" does not cut into
        // "database/oak". Reading text[rootLength] stays within the text, since the comparison has
        // matched that many characters.
        if (rootLength && strncasecmp(text, m_RootFolder.GetCharPtr(), rootLength) == 0 &&
            text[rootLength] == '/')
            text += rootLength + 1;
        while (*text == '/')
            ++text;
        uint32_t length = static_cast<uint32_t>(strlen(text));
        uint32_t const extensionLength = extension.GetLen();
        // The name must be longer than the extension, so a file called just ".unit" keeps its name
        // instead of ending up empty.
        if (extensionLength && length > extensionLength &&
            strcasecmp(text + length - extensionLength, extension.GetCharPtr()) == 0)
            length -= extensionLength;
        CJString name(text, length);
        char const* start = name.GetCharPtr();
        char const* slash = strrchr(start, '/');
        uint32_t const filePart = slash ? static_cast<uint32_t>(slash - start + 1) : 0;
        // One dash is removed, not a run of them: "--oak" becomes "-oak".
        if (start[filePart] == '-')
            name.RemovePartOfString(filePart, 1);
        return name;
    }

    // A name met again (in any case) is a file both on disk and in an
    // archive: the first one enumerated, the disk's, is kept.
    void RemoveDuplicateFileNames()
    {
        std::unordered_set<std::string> seen;
        seen.reserve(m_Items.size());
        std::vector<Item*> kept;
        kept.reserve(m_Items.size());
        for (Item* item : m_Items)
        {
            // A lower-case copy serves as the key, while the item keeps the spelling it was found
            // with.
            std::string folded(item->m_Name.GetCharPtr(), item->m_Name.GetLen());
            for (char& c : folded)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            // The second member of the result is false when the name was already in the set.
            if (seen.insert(std::move(folded)).second)
                kept.push_back(item);
            else
                delete item;
        }
        // After the swap, kept holds the old pointers, some to deleted items, and drops them
        // without touching what they point to.
        m_Items.swap(kept);
    }

    static char const* FileNamePartOf(char const* name)
    {
        char const* part = name;
        // Both separators count, so "units/tank" and "units\tank" each give "tank". A name that
        // ends in a separator gives an empty part.
        for (char const* p = name; *p; ++p)
            if (*p == '/' || *p == '\\')
                part = p + 1;
        return part;
    }
    static uint32_t FileNameHash(char const* name)
    {
        return FoldedHash(FileNamePartOf(name));
    }

    std::vector<Item*> m_Items; // owned
    CJString m_RootFolder;      // item names are relative to it
    CJString m_LookIn;          // the folder enumerated
    char const* m_pListName;    // static text, not owned
    CDirectoryTree* m_Tree;     // owned, rebuilt with the list
    bool m_Built;
    bool m_Pending; // enumerate on first use
    CJString m_AutoBuildPath;
    unsigned m_EnumFlags;
    mutable std::unordered_multimap<uint32_t, unsigned> m_FileNameHash; // file-name part -> items
    // Number of items when the hash was made; the largest value marks it as stale.
    mutable size_t m_FileNameHashCount = static_cast<size_t>(-1);
};

template <class X, class Y = X> class CObjectArrayTemplate : public CObjectArrayBaseTemplate<X, Y>
{
    typedef CObjectArrayBaseTemplate<X, Y> Base;

public:
    bool ContainsCObjects() const override { return true; }
    CObject* GetCObject(unsigned i) override { return Base::GetObject(i); }
    CClassInfo* GetCObjectsClassInfo(unsigned i) const override
    {
        // Asking for the class does not load the file. For a loaded item it is the object's own
        // class, which may be derived from X.
        return Base::ObjectIsLoaded(i) ? Base::m_Items[i]->m_pObject->GetClassInfo() : nullptr;
    }
    using Base::Add;
    unsigned Add(CJString const& name) override
    {
        Base::DoDelayedSetupNowIfNotDoneAlready();
        CJString itemName(name);
        CJString extension;
        Base::GetSaveExtensionWithDot(&extension);
        uint32_t const length = itemName.GetLen();
        // A name given with its extension loses it, in any case: "tank.unit" and "tank" both add
        // the item "tank".
        if (length > extension.GetLen() &&
            strcasecmp(itemName.GetCharPtr() + length - extension.GetLen(), extension.GetCharPtr()) == 0)
            itemName = itemName.Left(length - extension.GetLen());
        X* object = static_cast<X*>(X::SGetClassInfo()->New(nullptr, 0xFFFFFFFFu));
        if (!object)
            return CVirtualArray::kNotFound;
        object->ResetToDefault();
        unsigned const index = Base::AddObjectToList(object, itemName.GetCharPtr());
        // GetPropertyFilePathName can name a file for the object only once the list holds it, so
        // the save follows the add.
        SaveObjectProperties(object);
        return index;
    }
    CNewFileOptions* AlocateAndSetNewFileOptions() override { return nullptr; }
    unsigned AddUsingNewFileOptions(CNewFileOptions*) override { return 0; }
};
