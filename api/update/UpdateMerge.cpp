#include "api/update/UpdateMerge.h"

#include "api/CUpdateManager.h"
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdateStepHook.h"
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CRC32.h"
#include "core/files/CZipArchive.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "core/files/FileUtilities.h"
#include "core/objects/CObject.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The folder both archives of a merge are mounted at: a name no data set
// uses, so the merge sees only these two archives.
char const kMergeFolderSuffix[] = "UniquePrefix123";

// Mounts stay until the library shuts down, so an earlier merge of the same
// set in this session (a package that failed later on) still has its update
// set mounted, now over a deleted or replaced file: each merge gets a folder
// of its own, or the next one would list that set's members too.
std::string NewMergeFolder(std::string const& set)
{
    static unsigned merges = 0;
    std::string folder = set + kMergeFolderSuffix;
    if (merges++ != 0)
        folder += "-" + std::to_string(merges);
    return folder + "/";
}

// Library files a package could carry in the "Lumaro" set, under this
// platform's name and the first platform's: never installed, never stored.
char const* const kLibraryMembers[] = {"NimbrelSolution.so", "OrvaneLumaro.dll"};

bool IsLibraryMember(char const* storedName)
{
    for (char const* library : kLibraryMembers)
        if (std::strcmp(storedName, library) == 0)
            return true;
    return false;
}

// The whole of an open file; false on a short read.
bool ReadWhole(CFile& file, std::vector<unsigned char>& bytes)
{
    unsigned const length = file.GetLength();
    bytes.resize(length);
    return file.SeekAbsolute(0) && (length == 0 || file.Read(bytes.data(), length) == length);
}
} // namespace

bool UpdateSetIsReadable(char const* path)
{
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    bool const readable = archive.OpenArchive(path, 0, "", false, FILEMODE_NAME_UNCHANGED);
    archive.CloseArchive();
    return readable;
}

bool MergeQzdUpdatesIntoDatFile(CJString const& name, bool libraryCarrier)
{
    std::string const set = name.GetCharPtr();
    std::string const updateSet = "Update/" + set + ".qzd";
    std::string const merged = "Update/" + set + ".dat";

    // No update set: this data set needs no new copy. One that is there
    // must be readable whole; a damaged one is not taken for a missing one.
    if (!CFile::Exists(updateSet.c_str(), FILEMODE_NAME_UNCHANGED))
        return true;
    if (!UpdateSetIsReadable(updateSet.c_str()))
        return false;

    // The installed set first, then the update set over it: trees mounted
    // later are searched first, so a file in both is read from the update.
    // An installed set may be missing ("Application" and "Channel" are
    // optional); the update set then stands alone. The mounts stay until the
    // library shuts down.
    // An installed set that is there but cannot be read fails the merge: the
    // update set alone would lose everything it holds.
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    std::string const prefix = NewMergeFolder(set);
    std::string const installed = set + ".dat";
    if (!tree->AddArchiveToTree(installed.c_str(), 1, 0, prefix.c_str(), false, FILEMODE_NAME_UNCHANGED) &&
        CFile::Exists(installed.c_str(), FILEMODE_NAME_UNCHANGED))
        return false;
    if (!tree->AddArchiveToTree(updateSet.c_str(), 1, 0, prefix.c_str(), false, FILEMODE_NAME_UNCHANGED))
        return false;
    UsingZipFile = true;

    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension(prefix.c_str(), "");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    CFileNameArray list;
    list.BuildList(&inputs, FILEMODE_NAME_UNCHANGED);
    if (list.GetCount() == 0)
        return false;

    CZipWriter writer;
    if (!writer.Begin(merged.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS))
        return false;
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; i < list.GetCount(); ++i)
    {
        char const* listed = list.GetString(i);
        if (std::strncmp(listed, prefix.c_str(), prefix.size()) != 0)
            continue; // listed from outside the merge folder: not one of the two archives
        char const* stored = listed + prefix.size();
        if (libraryCarrier && IsLibraryMember(stored))
            continue;
        // Read through the archive tree, which finds the update's copy first;
        // a member that cannot be read whole fails the merge.
        CFile member;
        unsigned short date = 0, time = 0;
        GetDosDateTimeFromFileTime(list.GetLastWriteFileTime(i), &date, &time);
        if (!member.Open(listed, FILEMODE_READ | FILEMODE_ARCHIVES_ONLY) || !ReadWhole(member, bytes) ||
            !writer.AddMember(stored, bytes.data(), uint32_t(bytes.size()), date, time))
        {
            writer.Abandon();
            return false;
        }
    }
    // The step's hook stands for a write that fails (or a process killed)
    // with every member written but the directory not.
    if (!UpdateStepMayRun(("merge " + set).c_str()))
    {
        writer.Abandon();
        return false;
    }
    return writer.Finish(ZIP_END_SIGNATURE);
}

bool MergedDataSetReadsBack(CJString const& name, bool versionRequired)
{
    std::string const set = name.GetCharPtr();
    std::string const merged = "Update/" + set + ".dat";
    if (!CFile::Exists(merged.c_str(), FILEMODE_NAME_UNCHANGED))
        return true;
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    if (!archive.OpenArchive(merged.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
        return false;
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        CFileEntry const& entry = archive.GetEntry(i);
        CFile member;
        if (!member.Open(archive.OpenAFileWithinArchive(entry.name.c_str(), FILEMODE_READ), FILEMODE_READ) ||
            !ReadWhole(member, bytes) || CalculateCRC32(bytes.data(), bytes.size()) != entry.Crc())
            return false;
    }

    // The version record is what the library looks for first in a set; one
    // that is missing where it is required, or that does not load, would
    // stop the library after the update is in place.
    std::string const record = "Resources/" + set + "." + CAssetVersionInfo::GetSourceDataFileMask();
    CFile member;
    if (!member.Open(archive.OpenAFileWithinArchive(record.c_str(), FILEMODE_READ), FILEMODE_READ))
        return !versionRequired;
    if (!ReadWhole(member, bytes))
        return false;
    member.Close();
    unsigned char* block = new unsigned char[bytes.size() + 1];
    std::memcpy(block, bytes.data(), bytes.size());
    CMemFileBuf* source = new CMemFileBuf(block, bytes.size());
    CJString const identity(source->GetIdentityName().c_str());
    // A record that would stop the library refuses the set, never the host.
    std::string reason;
    return LoadsWithoutAFatalReport(
        [&]
        {
            std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&identity, 0, false, nullptr));
            return dynamic_cast<CAssetVersionInfo*>(loaded.get()) != nullptr;
        },
        &reason);
}
