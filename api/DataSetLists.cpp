// The lists of records the library reads from its data sets: ASCII object
// files under "Resources" (in the data folder or the mounted archives), named
// by their file names without the extension, each read when first asked for
// and kept until the lists are unloaded.
#include "api/DataSetLists.h"

#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "api/session/CLumaroManagerData.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchiveTree.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObjectFileArray.h"
#include "os/FatalReport.h"
#include "os/Platform.h"

#include <cstring>
#include <string>

namespace
{
// The object lists of the records, built from "Resources" during every
// initialisation (the registry of lists builds each list that has an
// automatic build path) and enumerated when first asked for, so that the
// data sets mounted after the build are listed too.
template <class T> class CDataSetRecordList : public CObjectArrayTemplate<T>
{
public:
    explicit CDataSetRecordList(char const* listName) { this->RegisterList(listName, "Resources"); }
};

CDataSetRecordList<CNameValuePairList> NameValuePairListList("Name Value Pair List Files");
CDataSetRecordList<CAssetVersionInfo> AssetVersionInfoList("Asset Version Files");
CDataSetRecordList<CLumaroManagerData> LumaroManagerDataList("Orvane Lumaro Manager Information Files");

template <class T> T* FindRecord(CDataSetRecordList<T>& list, char const* name)
{
    unsigned const index = list.Find(name, CVirtualArray::kNotFound);
    if (index == CVirtualArray::kNotFound)
        return nullptr;
    return list.GetObject(index);
}

} // namespace

namespace
{
char const kLibraryDataSet[] = "Lumaro";

// The folder the data sets are mounted from, by its full path with a
// trailing '/', as the data folder's set-up looked its name up (once: a
// second look could fail where the first did not); empty before a mount.
// The data sets and the disk data folder are kept by such names: read from
// any working folder, they lead to the same files, so that a frame reads
// them without entering the library's folder, even when the host's folder
// cannot be held.
std::string g_SetsFolder;
} // namespace

bool MountLibraryDataSets(std::string* why)
{
    g_SetsFolder.clear();
    if (!CFile::SetDataPath(kLibraryDataSet, 0, 0, why))
        return false;
    // The data set is the first tree the data folder's set-up mounts, before
    // its patches, under the full name it was looked for by; it is there
    // when that tree is its archive.
    CZipArchiveTree const* tree = CZipArchiveTree::GetpZipArchiveTree();
    CArchiver const* archive = tree->GetNumberOfTrees() > 0 ? tree->GetRoot(0)->GetArchive() : nullptr;
    std::string const path = archive ? archive->GetPath() : std::string();
    std::string const set = std::string("/") + kLibraryDataSet;
    size_t const stem = path.size() >= set.size() + 4 ? path.size() - 4 : 0;
    if (!stem || path[0] != '/' || path.compare(stem - set.size(), set.size(), set) != 0 ||
        (path.compare(stem, 4, ".ZIP") != 0 && path.compare(stem, 4, ".DAT") != 0))
        return false;
    g_SetsFolder = path.substr(0, stem - set.size() + 1);
    if (stem < sizeof pDataDir)
    {
        memcpy(pDataDir, path.data(), stem);
        pDataDir[stem] = 0;
    }
    return true;
}

namespace
{
// A data set of the program folder as a new tree at the root, searched
// before the trees mounted earlier. One that does not mount where the
// system failed a look, open or read of it (whatever the reader made of the
// bytes it got) is left out, and said in leftOut.
void MountDataSetOfProgramFolder(char const* fileName, std::string* leftOut)
{
    std::string const path = g_SetsFolder + fileName;
    int error = 0;
    if (CZipArchiveTree::GetpZipArchiveTree()->MountAsNewTree(path.c_str(), &error))
    {
        UsingZipFile = true;
        return;
    }
    if (error != 0 && leftOut)
        *leftOut += std::string(leftOut->empty() ? "" : " ") + "The data set " + path +
                    " could not be read: " + std::strerror(error) + "; the library runs without it.";
}
} // namespace

void MountApplicationDataSet(std::string* leftOut)
{
    MountDataSetOfProgramFolder("Application.dat", leftOut);
}

void MountChannelDataSet(std::string* leftOut)
{
    MountDataSetOfProgramFolder("Channel.dat", leftOut);
}

void BuildDataSetLists()
{
    CFileListList::Instance().TellEachListToBuildItselfNowIfItHasAnAutoBuildFromPathSet();
}

void UnloadDataSetLists()
{
    CFileListList::Instance().UnloadAllLists();
}

void UnmountDataSets()
{
    // Every record is unloaded by now, so no member of an archive is open
    // and the reset cannot be refused.
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
}

bool DataSetsMounted()
{
    return CZipArchiveTree::GetpZipArchiveTree()->GetNumberOfTrees() > 0;
}

CNameValuePairList* FindNameValuePairList(char const* name)
{
    return FindRecord(NameValuePairListList, name);
}

CAssetVersionInfo* FindVersionRecord(char const* name)
{
    return FindRecord(AssetVersionInfoList, name);
}

CAssetVersionInfo* GetRequiredVersionRecord(char const* name)
{
    return AssetVersionInfoList.GetRequiredObject(name);
}

CLumaroManagerData* GetRequiredManagerRecord(char const* name)
{
    return LumaroManagerDataList.GetRequiredObject(name);
}
