#include "api/update/UpdateMerge.h"

#include "api/CUpdateManager.h"
#include "api/update/UpdateBackup.h"
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdateStepHook.h"
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CZipArchive.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "core/files/FileUtilities.h"
#include "core/objects/CObject.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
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

// Compared in any letter case, as every lookup of a member compares it.
bool IsLibraryMember(char const* storedName)
{
    std::string const folded = FoldedZipMemberName(storedName);
    for (char const* library : kLibraryMembers)
        if (folded == FoldedZipMemberName(library))
            return true;
    return false;
}
} // namespace

bool MergeQzdUpdatesIntoDatFile(CJString const& name, bool libraryCarrier, std::string* fault,
                                std::string* failure)
{
    std::string const set = name.GetCharPtr();
    std::string const updateSet = "Update/" + set + ".qzd";
    std::string const merged = "Update/" + set + ".dat";
    std::string const named = "the merged set \"" + set + ".dat\" ";
    if (fault)
        fault->clear();
    // A step that failed: a system call that failed behind it (error is
    // its error number) keeps the package; with none, what the package
    // brought (ownFault, when it names it) is at fault. What the install
    // holds is never the package's fault.
    auto failed = [&](std::string const& what, int error, std::string const& ownFault)
    {
        if (ownFault.empty() || error != 0)
            return FailWith(failure, what, error);
        if (fault)
            *fault = ownFault;
        else if (failure)
            *failure = ownFault;
        return false;
    };

    // No update set: this data set needs no new copy. One that is there
    // must be readable whole; a damaged one, or one the system will not
    // open, is not taken for a missing one.
    std::string const cannotWrite = "\"" + merged + "\" could not be written";
    std::string const unreadable = "\"" + updateSet + "\" could not be read back";
    int lookError = 0;
    if (!CFile::Exists(updateSet.c_str(), FILEMODE_NAME_UNCHANGED, &lookError))
        return lookError == 0 || FailWith(failure, unreadable, lookError);
    std::string const notAnArchive = "\"" + set + ".upd\" is not an archive of stored members";
    // The names the update set brings, to tell its members from the
    // installed set's.
    std::unordered_set<std::string> fromUpdate;
    {
        CZipArchive archive;
        archive.SetRefuseCompressedMembers(true);
        if (!archive.OpenArchive(updateSet.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
        {
            int const error = archive.GetSystemError();
            archive.CloseArchive();
            return failed(unreadable, error, notAnArchive);
        }
        for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
            fromUpdate.insert(FoldedZipMemberName(archive.GetEntry(i).MemberName()));
        archive.CloseArchive();
    }

    // The installed set first, then the update set over it: trees mounted
    // later are searched first, so a file in both is read from the update.
    // An installed set may be missing ("Application" and "Channel" are
    // optional); the update set then stands alone. The mounts stay until the
    // library shuts down.
    // An installed set that is there but cannot be read fails the merge: the
    // update set alone would lose everything it holds. Only the system's
    // answer that nothing is there makes it missing; an open it fails
    // (another account's set this one may not read, a device that fails)
    // is no missing set.
    CZipArchiveTree* tree = CZipArchiveTree::GetpZipArchiveTree();
    std::string const prefix = NewMergeFolder(set);
    std::string const installed = set + ".dat";
    int mountError = 0;
    if (!tree->AddArchiveToTree(installed.c_str(), 1, 0, prefix.c_str(), false, FILEMODE_NAME_UNCHANGED,
                                &mountError))
    {
        bool const there = CFile::Exists(installed.c_str(), FILEMODE_NAME_UNCHANGED, &lookError);
        if (mountError == 0 || IsNothingByThatName(mountError))
            mountError = lookError;
        if (there || mountError != 0)
            return FailWith(
                failure,
                "the installed set \"" + installed + "\" " +
                    (mountError ? "cannot be read" : "is damaged: it is not an archive the engine reads"),
                mountError);
    }
    if (!tree->AddArchiveToTree(updateSet.c_str(), 1, 0, prefix.c_str(), false, FILEMODE_NAME_UNCHANGED,
                                &mountError))
        return failed(unreadable, mountError, notAnArchive);
    UsingZipFile = true;

    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension(prefix.c_str(), "");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    CFileNameArray list;
    // A listing the system fails is no shorter one: members would be lost.
    list.BuildList(&inputs, FILEMODE_NAME_UNCHANGED);
    if (inputs.GetSystemError() != 0)
        return FailWith(failure, "the members of \"" + updateSet + "\" could not be listed",
                        inputs.GetSystemError());
    if (list.GetCount() == 0)
        return failed("the members of \"" + updateSet + "\" could not be listed", 0,
                      "\"" + set + ".upd\" holds no member a data set can hold");

    // The members the merged set will hold, each once.
    std::vector<unsigned> members;
    uint64_t bytes = 22; // the end record
    for (unsigned i = 0; i < list.GetCount(); ++i)
    {
        char const* listed = list.GetString(i);
        if (std::strncmp(listed, prefix.c_str(), prefix.size()) != 0)
            continue; // listed from outside the merge folder: not one of the two archives
        char const* stored = listed + prefix.size();
        if (libraryCarrier && IsLibraryMember(stored))
            continue;
        members.push_back(i);
        bytes += 30 + 46 + 2 * uint64_t(std::strlen(stored)) + list.GetFileSize(i);
    }
    // What the archives of the engine cannot hold is the package's fault:
    // the installed set held less.
    if (members.size() > 0xFFFF)
        return failed(cannotWrite, 0,
                      named + "would hold " + std::to_string(members.size()) +
                          " members, more than the 65535 an archive can hold");
    if (bytes > 0x7FFFFFFF)
        return failed(cannotWrite, 0,
                      named + "would be 2 GiB or larger, more than the engine's archives can address");

    CZipWriter writer;
    if (!writer.Begin(merged.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS))
        return FailWith(failure, cannotWrite, writer.GetSystemError());
    for (unsigned const i : members)
    {
        char const* listed = list.GetString(i);
        char const* stored = listed + prefix.size();
        std::string const member = "\"" + set + ".upd/" + PrintableZipMemberName(stored) + "\"";
        bool const own = fromUpdate.count(FoldedZipMemberName(stored)) != 0;
        // Read through the archive tree, which finds the update's copy first,
        // and copied in pieces. A member that cannot be read whole fails the
        // merge.
        CFile source;
        unsigned short date = 0, time = 0;
        GetDosDateTimeFromFileTime(list.GetLastWriteFileTime(i), &date, &time);
        bool unreadMember = false;
        if (!source.Open(listed, FILEMODE_READ | FILEMODE_ARCHIVES_ONLY) ||
            !writer.AddMember(stored, source, source.GetLength(), date, time, &unreadMember))
        {
            int const error = !source.IsOpen() ? source.GetSystemError() : writer.GetSystemError();
            bool const unread = !source.IsOpen() || unreadMember;
            writer.Abandon();
            // A member of the installed set that no failed call keeps
            // from being read whole: the installed set is damaged.
            if (unread && !own && error == 0)
                return FailWith(failure,
                                "the installed set \"" + installed + "\" is damaged: its member \"" +
                                    PrintableZipMemberName(stored) + "\" cannot be read whole",
                                0);
            if (unread)
                return failed("\"" + std::string(stored) + "\" could not be read for \"" + merged + "\"", error,
                              own ? member + " cannot be read whole" : std::string());
            return failed(cannotWrite, error,
                          own ? member + " cannot be written into " + named.substr(0, named.size() - 1)
                              : std::string());
        }
    }
    // The step's hook stands for a write that fails (or a process killed)
    // with every member written but the directory not.
    if (!UpdateStepMayRun(("merge " + set).c_str()))
    {
        writer.Abandon();
        return FailWith(failure, cannotWrite, 0);
    }
    return writer.Finish(ZIP_END_SIGNATURE) || FailWith(failure, cannotWrite, writer.GetSystemError());
}

bool MergedDataSetReadsBack(CJString const& name, bool versionRequired, std::string* fault,
                            std::string* failure)
{
    std::string const set = name.GetCharPtr();
    std::string const merged = "Update/" + set + ".dat";
    if (fault)
        fault->clear();
    std::string const unread = "\"" + merged + "\" does not read back as it was written";
    int lookError = 0;
    if (!CFile::Exists(merged.c_str(), FILEMODE_NAME_UNCHANGED, &lookError))
        return lookError == 0 || FailWith(failure, unread, lookError);
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    if (!archive.OpenArchive(merged.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
        return FailWith(failure, unread, archive.GetSystemError());
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        CFileEntry const& entry = archive.GetEntry(i);
        CFile member;
        uint32_t crc = 0;
        if (!member.Open(archive.OpenEntryWithinArchive(i, FILEMODE_READ), FILEMODE_READ))
            return FailWith(failure, unread, archive.GetSystemError());
        if (member.GetLength() != entry.UncompressedSize() || !CrcInPieces(member, &crc))
            return FailWith(failure, unread, member.GetSystemError());
        if (crc != entry.Crc())
            return FailWith(failure, unread, 0);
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
    std::vector<unsigned char> bytes(member.GetLength());
    if (!member.SeekAbsolute(0) ||
        (!bytes.empty() && member.Read(bytes.data(), unsigned(bytes.size())) != bytes.size()))
        return FailWith(failure, unread, member.GetSystemError());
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
