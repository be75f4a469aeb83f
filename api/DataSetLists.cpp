// The lists of records the library reads from its data sets. Each record is
// one ASCII object file "Resources/<name>.<extension>", read through the
// data folder and the mounted archives when first asked for, and kept until
// the lists are unloaded.
#include "api/DataSetLists.h"

#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchiveTree.h"
#include "core/objects/FatalReport.h"

#include <string>
#include <vector>

namespace
{
template <class T> class CRecordFileList
{
public:
    CRecordFileList(char const* listName, char const* extension)
        : m_pListName(listName), m_pExtension(extension)
    {
    }
    ~CRecordFileList() { UnloadAll(); }
    CRecordFileList(CRecordFileList const&) = delete;
    CRecordFileList& operator=(CRecordFileList const&) = delete;

    // The record of that name (case-insensitive), read on first access;
    // null when the data sets hold none.
    T* Find(char const* name)
    {
        for (Item& item : m_Items)
            if (item.name.CompareNoCase(name) == 0)
                return item.record;
        std::string path = std::string("Resources/") + name + m_pExtension;
        T* record = nullptr;
        if (CFile::Exists(path.c_str(), 0))
        {
            record = new T();
            if (!record->ReadAscii(path.c_str(), FILEMODE_INTO_MEMORY))
            {
                delete record;
                record = nullptr;
            }
        }
        m_Items.push_back(Item{CJString(name), record});
        return record;
    }

    T* FindNoFail(char const* name)
    {
        T* record = Find(name);
        if (!record)
        {
            std::string text =
                "The game is looking for some data or a file but can not find it.  The item we are "
                "looking for is \"";
            text += name;
            text += "\" which should be in the \"";
            text += m_pListName;
            text += "\" list";
            FatalSystemMessage("Fatal Not Found Error", text.c_str());
        }
        return record;
    }

    void UnloadAll()
    {
        for (Item& item : m_Items)
            delete item.record;
        m_Items.clear();
    }

private:
    struct Item
    {
        CJString name; // the record's file name without the extension
        T* record;     // owned; null when the data sets hold no such file
    };

    char const* m_pListName;  // shown in the not-found report
    char const* m_pExtension; // appended to the record's name
    std::vector<Item> m_Items;
};

CRecordFileList<CNameValuePairList> NameValuePairListList("Name Value Pair List Files", ".nameval.txt");
CRecordFileList<CAssetVersionInfo> AssetVersionInfoList("Asset Version Files", ".version.txt");
} // namespace

void MountLibraryDataSets()
{
    CFile::SetDataPath("Lumaro", 0, 0);
}

namespace
{
// A data set of the program folder as a new tree at the root, searched
// before the trees mounted earlier.
void MountDataSetOfProgramFolder(char const* fileName)
{
    if (CZipArchiveTree::GetpZipArchiveTree()->AddArchiveToTree(fileName, 1, 0, "/", false,
                                                                FILEMODE_NAME_UNCHANGED))
        UsingZipFile = true;
}
} // namespace

void MountApplicationDataSet()
{
    MountDataSetOfProgramFolder("Application.dat");
}

void MountChannelDataSet()
{
    MountDataSetOfProgramFolder("Channel.dat");
}

void BuildDataSetLists()
{
    // Records are read on first access.
}

void UnloadDataSetLists()
{
    NameValuePairListList.UnloadAll();
    AssetVersionInfoList.UnloadAll();
}

void UnmountDataSets()
{
    // Every record is unloaded by now, so no member of an archive is open
    // and the reset cannot be refused.
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
}

CNameValuePairList* FindNameValuePairList(char const* name)
{
    return NameValuePairListList.Find(name);
}

CAssetVersionInfo* FindVersionRecord(char const* name)
{
    return AssetVersionInfoList.Find(name);
}

CAssetVersionInfo* GetRequiredVersionRecord(char const* name)
{
    return AssetVersionInfoList.FindNoFail(name);
}
