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
#include "core/files/FailedSystemCall.h"
#include "core/objects/CFileListList.h"
#include "core/objects/CObjectFileArray.h"
#include "os/FatalReport.h"
#include "os/Platform.h"

#include <cerrno>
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

// A name of the folder the data sets are mounted from (the current one) by
// its full path, "" when it has none. The data sets and the disk data folder
// are kept by such names: read from any working folder, they lead to the
// same files, so that a frame reads them without entering the library's
// folder, even when the host's folder cannot be held. A name the system
// does not give is a failed call, never a missing set.
std::string InCurrentFolder(char const* name)
{
    char folder[kPlatformPathSize];
    errno = 0;
    if (!GetCurrentDirectory(sizeof folder, folder) || folder[0] != '/')
    {
        NoteFailedSystemCall("the look at the working folder's name", errno ? errno : ERANGE);
        return std::string();
    }
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    return path + name;
}
} // namespace

bool MountLibraryDataSets(std::string* why)
{
    if (!CFile::SetDataPath(kLibraryDataSet, 0, 0, why))
        return false;
    std::string const dataFolder = InCurrentFolder(kLibraryDataSet);
    if (!dataFolder.empty() && dataFolder.size() < sizeof pDataDir)
        strcpy(pDataDir, dataFolder.c_str());
    // The data set is the first tree the data folder's set-up mounts, before
    // its patches, under the name it was looked for by; it is there when that
    // tree is its archive.
    CZipArchiveTree const* tree = CZipArchiveTree::GetpZipArchiveTree();
    CArchiver const* archive = tree->GetNumberOfTrees() > 0 ? tree->GetRoot(0)->GetArchive() : nullptr;
    return archive && !dataFolder.empty() &&
           (dataFolder + ".ZIP" == archive->GetPath() || dataFolder + ".DAT" == archive->GetPath());
}

namespace
{
// A data set of the program folder as a new tree at the root, searched
// before the trees mounted earlier.
void MountDataSetOfProgramFolder(char const* fileName)
{
    std::string const path = InCurrentFolder(fileName);
    if (CZipArchiveTree::GetpZipArchiveTree()->AddArchiveToTree(path.empty() ? fileName : path.c_str(), 1, 0,
                                                                "/", false, FILEMODE_NAME_UNCHANGED))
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
