#include "api/update/UpdateBackup.h"

#include "api/update/UpdateStepHook.h"
#include "core/files/CFile.h"
#include "core/files/FileUtilities.h"
#include "os/FileNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char const* const kUpdateFolder = "Update";
char const* const kBackupFolder = "Backup";
char const* const kBackupPartialFolder = "Backup.partial";
char const* const kLibraryFileName = "NimbrelSolution.so";
char const* const kUpdateJournal = "Update.journal";
char const* const kUpdateLockFile = "Update.lock";
char const* const kUpdateDataSets[3] = {"Lumaro", "Channel", "Application"};

namespace
{
// Where the old backup goes when the two folders cannot be exchanged in one
// step (a file system without the exchange).
char const kBackupOldFolder[] = "Backup.old";

// Removes the entry of the open folder dir with everything below it. Links
// are removed as they are, never followed: what one points at stays. False
// when something of it is left, errno then telling the first refusal.
bool RemoveEntryAt(int dir, char const* name)
{
    struct stat info;
    if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    int const inner = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int refused = inner < 0 ? errno : 0;
    if (inner >= 0)
    {
        if (DIR* listing = fdopendir(inner))
        {
            // A listing the system ends early is no shorter listing: what it
            // did not list is still there, and its error is the one named.
            for (;;)
            {
                errno = 0;
                dirent* entry = readdir(listing);
                if (!entry)
                {
                    if (errno != 0 && refused == 0)
                        refused = errno;
                    break;
                }
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
                    !RemoveEntryAt(inner, entry->d_name) && refused == 0)
                    refused = errno;
            }
            closedir(listing);
        }
        else
        {
            if (refused == 0)
                refused = errno;
            close(inner);
        }
    }
    if (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    if (refused != 0)
        errno = refused;
    return false;
}
// Makes what was renamed in the folder survive a power loss (a step a test
// may stop).
bool SyncFolderStep(char const* folder)
{
    return UpdateStepMayRun((std::string("sync ") + folder).c_str()) && os::SyncFolder(folder);
}

bool CopyIntoPartialBackup(char const* name, bool (*wanted)(), std::string* failure)
{
    std::string const target = std::string(kBackupPartialFolder) + "/" + name;
    std::string const what = "\"" + std::string(name) + "\" could not be backed up";
    if (!UpdateStepMayRun(("backup " + std::string(name)).c_str()))
        return FailWith(failure, what, 0);
    // The copy is written beside its target and renamed into place whole;
    // whether it is still wanted is asked before each of its pieces.
    CFile source;
    if (!source.Open(name, FILEMODE_NAME_UNCHANGED | FILEMODE_READ))
        return FailWith(failure, what, source.GetSystemError());
    CFile::CCopyFailure copy;
    if (source.CopyTo(
            target.c_str(), FILEMODE_NAME_UNCHANGED, [wanted](float) { return !wanted || wanted(); }, &copy))
        return true;
    if (copy.where == CFile::CCopyFailure::Stopped)
        return FailWith(failure, what + ": it was no longer wanted", 0);
    return FailWith(failure, what, copy.error);
}

// The complete new backup takes the place of "Backup"; the old one ends up
// in the partial folder's place.
bool PutPartialBackupInPlace()
{
    if (!UpdateStepMayRun("backup exchange"))
        return false;
    struct stat info;
    if (lstat(kBackupFolder, &info) != 0)
        return errno == ENOENT && rename(kBackupPartialFolder, kBackupFolder) == 0;
    if (renameat2(AT_FDCWD, kBackupPartialFolder, AT_FDCWD, kBackupFolder, RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Two steps: between them no "Backup" exists, but no update is pending
    // either, so nothing needs one.
    RemoveUpdateLeftover(kBackupOldFolder);
    if (rename(kBackupFolder, kBackupOldFolder) != 0)
        return false;
    if (rename(kBackupPartialFolder, kBackupFolder) != 0)
    {
        rename(kBackupOldFolder, kBackupFolder);
        return false;
    }
    RemoveUpdateLeftover(kBackupOldFolder);
    return true;
}
} // namespace

int HostJournalLook()
{
    struct stat info;
    errno = 0;
    if (lstat(kUpdateJournal, &info) == 0)
        return -1;
    return IsNothingByThatName(errno) ? 0 : errno ? errno : EIO;
}

void RemoveStagedSets(char const* folder)
{
    DeleteAllFilesInSpecifiedPath(folder);
    rmdir(folder);
}

std::string SystemRefusal(int error)
{
    switch (error)
    {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full: " + std::string(std::strerror(error));
    case EFBIG:
        return "a limit on the size of files: " + std::string(std::strerror(error));
    case EMFILE:
    case ENFILE:
        return "no file descriptor is left: " + std::string(std::strerror(error));
    case ENOMEM:
    case ENOBUFS:
        return "not enough memory: " + std::string(std::strerror(error));
    case EACCES:
    case EPERM:
    case EROFS:
        return "no permission: " + std::string(std::strerror(error));
    case EIO:
        return "the device failed: " + std::string(std::strerror(error));
    case 0:
        return std::string();
    default:
        return "a call to the system failed: " + std::string(std::strerror(error));
    }
}

bool FailWith(std::string* failure, std::string const& what, int error)
{
    if (failure)
    {
        std::string const refusal = SystemRefusal(error);
        *failure = what + (refusal.empty() ? std::string() : " (" + refusal + ")");
    }
    return false;
}

bool RemoveUpdateLeftover(char const* name)
{
    return RemoveEntryAt(AT_FDCWD, name);
}

void DeleteAllFilesInSpecifiedPath(CJString const& folder)
{
    int dir = open(folder.GetCharPtr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    DIR* listing = fdopendir(dir);
    if (!listing)
    {
        close(dir);
        return;
    }
    while (dirent* entry = readdir(listing))
    {
        struct stat info;
        if (fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            unlinkat(dir, entry->d_name, 0);
    }
    closedir(listing);
}

bool BackupCurrentSystemFilesInPreparationForAnUpdate(std::string* failure, bool (*wanted)())
{
    // While the host's journal is there the installed sets may be a mix, and
    // "Backup" the only good copy of the install. Where it cannot be looked
    // for, the system's refusal is the reason.
    if (int const journal = HostJournalLook())
        return journal < 0 ? FailWith(failure, "the last update could not be undone yet", 0)
                           : FailWith(failure, std::string("\"") + kUpdateJournal + "\" could not be looked for",
                                      journal);
    // What a killed backup left behind goes first.
    RemoveUpdateLeftover(kBackupPartialFolder);
    RemoveUpdateLeftover(kBackupOldFolder);
    errno = 0;
    bool ok = mkdir(kBackupPartialFolder, 0700) == 0 ||
              FailWith(failure, std::string("the folder \"") + kBackupPartialFolder + "\" could not be made",
                       errno);
    // The library file and the library's data set are required; the other
    // two sets are copied when they are installed.
    ok = ok && CopyIntoPartialBackup(kLibraryFileName, wanted, failure) &&
         CopyIntoPartialBackup("Lumaro.dat", wanted, failure);
    // Only one the system answers is not there is skipped: one it will not
    // open is no set the install lacks.
    for (char const* optional : {"Application.dat", "Channel.dat"})
    {
        int lookError = 0;
        if (ok && CFile::Exists(optional, FILEMODE_NAME_UNCHANGED, &lookError))
            ok = CopyIntoPartialBackup(optional, wanted, failure);
        else if (ok && lookError != 0)
            ok = FailWith(failure, "\"" + std::string(optional) + "\" could not be backed up", lookError);
    }
    if (ok && wanted && !wanted())
        ok = FailWith(failure, "the backup was no longer wanted", 0);
    // The copies' names are on disk before the new backup takes the old
    // one's place: the host's journal syncs the program folder only, so a
    // backup whose files a power loss could drop would be the one it puts
    // back.
    if (ok)
    {
        errno = 0;
        ok = (SyncFolderStep(kBackupPartialFolder) && PutPartialBackupInPlace()) ||
             FailWith(failure,
                      std::string("the new backup could not be put in place of \"") + kBackupFolder + "\"",
                      errno);
    }
    // On success the partial folder holds the old backup; on failure the
    // new one's pieces. Either way it goes. The exchange itself is on disk
    // once the host writes its journal, which syncs this folder first.
    RemoveUpdateLeftover(kBackupPartialFolder);
    SyncFolderStep(".");
    return ok;
}
