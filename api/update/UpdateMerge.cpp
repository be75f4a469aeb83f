#include "api/update/UpdateMerge.h"

#include "api/CUpdateManager.h"
#include "api/update/UpdateBackup.h"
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

#include <cerrno>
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

bool MergeQzdUpdatesIntoDatFile(CJString const& name, bool libraryCarrier, std::string* failure)
{
    std::string const set = name.GetCharPtr();
    std::string const updateSet = "Update/" + set + ".qzd";
    std::string const merged = "Update/" + set + ".dat";

    // No update set: this data set needs no new copy. One that is there
    // must be readable whole; a damaged one is not taken for a missing one.
    if (!CFile::Exists(updateSet.c_str(), FILEMODE_NAME_UNCHANGED))
        return true;
    std::string const cannotWrite = "\"" + merged + "\" could not be written";
    errno = 0;
    if (!UpdateSetIsReadable(updateSet.c_str()))
        return FailWith(failure, "\"" + updateSet + "\" could not be read back", errno);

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
    errno = 0;
    if (!tree->AddArchiveToTree(installed.c_str(), 1, 0, prefix.c_str(), false, FILEMODE_NAME_UNCHANGED))
    {
        int const error = errno;
        if (CFile::Exists(installed.c_str(), FILEMODE_NAME_UNCHANGED))
            return FailWith(failure, "the installed set \"" + installed + "\" cannot be read", error);
    }
    errno = 0;
    if (!tree->AddArchiveToTree(updateSet.c_str(), 1, 0, prefix.c_str(), false, FILEMODE_NAME_UNCHANGED))
        return FailWith(failure, "\"" + updateSet + "\" could not be read back", errno);
    UsingZipFile = true;

    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension(prefix.c_str(), "");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    CFileNameArray list;
    errno = 0;
    list.BuildList(&inputs, FILEMODE_NAME_UNCHANGED);
    if (list.GetCount() == 0)
        return FailWith(failure, "the members of \"" + updateSet + "\" could not be listed", errno);

    CZipWriter writer;
    errno = 0;
    if (!writer.Begin(merged.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS))
        return FailWith(failure, cannotWrite, errno);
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
        errno = 0;
        if (!member.Open(listed, FILEMODE_READ | FILEMODE_ARCHIVES_ONLY) || !ReadWhole(member, bytes))
        {
            int const error = errno;
            writer.Abandon();
            return FailWith(
                failure, "\"" + std::string(stored) + "\" could not be read for \"" + merged + "\"", error);
        }
        if (!writer.AddMember(stored, bytes.data(), uint32_t(bytes.size()), date, time))
        {
            int const error = errno;
            writer.Abandon();
            return FailWith(failure, cannotWrite, error);
        }
    }
    // The step's hook stands for a write that fails (or a process killed)
    // with every member written but the directory not.
    if (!UpdateStepMayRun(("merge " + set).c_str()))
    {
        writer.Abandon();
        return FailWith(failure, cannotWrite, 0);
    }
    errno = 0;
    return writer.Finish(ZIP_END_SIGNATURE) || FailWith(failure, cannotWrite, errno);
}

bool MergedDataSetReadsBack(CJString const& name, bool versionRequired, std::string* fault,
                            std::string* failure)
{
    std::string const set = name.GetCharPtr();
    std::string const merged = "Update/" + set + ".dat";
    if (fault)
        fault->clear();
    if (!CFile::Exists(merged.c_str(), FILEMODE_NAME_UNCHANGED))
        return true;
    std::string const unread = "\"" + merged + "\" does not read back as it was written";
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    errno = 0;
    if (!archive.OpenArchive(merged.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
        return FailWith(failure, unread, errno);
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        CFileEntry const& entry = archive.GetEntry(i);
        CFile member;
        errno = 0;
        if (!member.Open(archive.OpenAFileWithinArchive(entry.name.c_str(), FILEMODE_READ), FILEMODE_READ) ||
            !ReadWhole(member, bytes) || CalculateCRC32(bytes.data(), bytes.size()) != entry.Crc())
            return FailWith(failure, unread, errno);
    }

    // The version record is what the library looks for first in a set; one
    // that is missing where it is required, or that does not load, would
    // stop the library after the update is in place.
    std::string const record = "Resources/" + set + "." + CAssetVersionInfo::GetSourceDataFileMask();
    std::string const named = "the merged set \"" + set + ".dat\" ";
    CFile member;
    if (!member.Open(archive.OpenAFileWithinArchive(record.c_str(), FILEMODE_READ), FILEMODE_READ))
    {
        if (versionRequired && fault)
            *fault = named + "has no version record \"" + record + "\", which the library needs to start";
        return !versionRequired;
    }
    errno = 0;
    if (!ReadWhole(member, bytes))
        return FailWith(failure, unread, errno);
    member.Close();
    unsigned char* block = new unsigned char[bytes.size() + 1];
    std::memcpy(block, bytes.data(), bytes.size());
    CMemFileBuf* source = new CMemFileBuf(block, bytes.size());
    CJString const identity(source->GetIdentityName().c_str());
    // A record that would stop the library refuses the set, never the host.
    std::string reason;
    if (LoadsWithoutAFatalReport(
            [&]
            {
                std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&identity, 0, false, nullptr));
                return dynamic_cast<CAssetVersionInfo*>(loaded.get()) != nullptr;
            },
            &reason))
        return true;
    if (fault)
        *fault = named + "has a version record \"" + record + "\" that does not load" +
                 (reason.empty() ? std::string() : ": " + reason);
    return false;
}
