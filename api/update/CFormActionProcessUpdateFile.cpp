#include "api/update/CFormActionProcessUpdateFile.h"

#include "api/CLumaroManager.h"
#include "api/update/UpdateBackup.h"
#include "api/update/UpdatePrepare.h"
#include "api/update/UpdateStepHook.h"
#include "api/update/UpdateTrial.h"
#include "api/update/UpdateTrialRun.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchive.h"
#include "core/files/FileUtilities.h"
#include "core/properties/CPObjectProperty.h"
#include "os/AtomicFile.h"
#include "os/FileWorkFolder.h"
#include "os/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CFormActionProcessUpdateFile, CFormAction, 1.0f)

CFormActionProcessUpdateFile::CFormActionProcessUpdateFile() : m_pNoUpdateRequiredAction(nullptr)
{
    InitProperties();
}

CFormActionProcessUpdateFile::~CFormActionProcessUpdateFile()
{
    FreeProperties();
}

void CFormActionProcessUpdateFile::AddProperties()
{
    SGetClassInfo()->SetClassDescription(
        "Processes the downloaded update package into new data sets and asks the host for a system update.");
    typedef CFormActionProcessUpdateFile C;
    AddProperty(new CPObjectProperty("No Update Required Action", OFS(C, m_pNoUpdateRequiredAction),
                                     SZ(C, m_pNoUpdateRequiredAction), nullptr, CFormAction::SGetClassInfo(),
                                     1, nullptr, nullptr));
}

CJString CFormActionProcessUpdateFile::GetPackagePath()
{
    char folder[FILE_PATH_MAX];
    if (!Mac_BuildSafeDataDirectory(folder, sizeof folder))
        return CJString();
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "Update/Update.qzd";
    return CJString(path.c_str());
}

namespace
{
char const kRecoveryPendingText[] =
    "The last update could not be undone yet: no update is taken until the installed data sets are "
    "restored from the backup, which the next start tries again.";

// The file that was tried: its name, and the file it was (a newer download
// under the same name is another file).
struct CPackageFile
{
    CJString name;
    dev_t device = 0;
    ino_t inode = 0;
};

// The package goes only while its name is still the file that was tried.
void DeletePackage(CPackageFile const& package)
{
    struct stat info;
    if (package.name.ContainsSomething() && lstat(package.name.GetCharPtr(), &info) == 0 &&
        S_ISREG(info.st_mode) && info.st_dev == package.device && info.st_ino == package.inode &&
        UpdateStepMayRun("delete package"))
        CFile::Delete(package.name.GetCharPtr(), FILEMODE_NAME_UNCHANGED);
}

void SetLastError(std::string const& text)
{
    static std::string s_Failure; // the text g_LastErrorString points at
    s_Failure = text;
    g_LastErrorString = s_Failure.c_str();
}

// The package goes, and the last error says why.
void FailPackage(CPackageFile const& package, std::string const& text)
{
    SetLastError(text);
    DeletePackage(package);
}

// A damaged package goes, and the last error says which member.
void RefusePackage(CPackageFile const& package, std::string const& reason)
{
    FailPackage(package, "The update package was refused: " + reason + ".");
}

// Only a regular file is a package: what stands at its name is looked at
// without following a link and without opening it, so a pipe there cannot
// stop the session. Anything else (a pipe, a device, a folder, a link) is
// refused with the reason and removed, never followed. The regular file is
// then opened once, and the package is read through that descriptor alone:
// whatever later takes its name is never what is checked or installed. The
// descriptor (>= 0) when a regular file is there; *missing tells that
// nothing is.
int OpenPackage(CPackageFile* file, bool* missing)
{
    CJString const& package = file->name;
    *missing = false;
    if (package.IsEmpty())
    {
        *missing = true;
        return -1;
    }
    struct stat info;
    if (lstat(package.GetCharPtr(), &info) != 0)
    {
        // A look the system fails is no answer: the package is as good as
        // it was, and the host hears why it waits.
        int const error = errno;
        *missing = IsNothingByThatName(error);
        if (!*missing)
            SetLastError("The update package could not be looked at (" + SystemRefusal(error) +
                         "); it is kept for a later try.");
        return -1;
    }
    if (S_ISREG(info.st_mode))
    {
        int const fd = open(package.GetCharPtr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        if (fd >= 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == info.st_dev &&
            opened.st_ino == info.st_ino)
        {
            file->device = opened.st_dev;
            file->inode = opened.st_ino;
            return fd;
        }
        int const error = errno;
        if (fd >= 0)
            close(fd);
        // The system would not open it (no descriptor left, no memory): the
        // package is as good as it was, and the host hears why it waits.
        // Gone or a link in its place: its name changed since the look.
        std::string const refusal =
            fd < 0 && error != ENOENT && error != ELOOP ? SystemRefusal(error) : std::string();
        if (!refusal.empty())
        {
            SetLastError("The update package could not be read (" + refusal +
                         "); it is kept for a later try.");
            return -1;
        }
        // The name changed between the look and the open: whatever it holds
        // now is looked at the next time.
        *missing = true;
        return -1;
    }
    SetLastError(std::string("The update package was refused: \"Update.qzd\" is ") +
                 (S_ISLNK(info.st_mode)   ? "a link"
                  : S_ISDIR(info.st_mode) ? "a folder"
                                          : "not a regular file") +
                 ", and only a regular file is taken.");
    if (UpdateStepMayRun("delete package"))
        RemoveUpdateLeftover(package.GetCharPtr());
    return -1;
}

// The opened package, read by a name of its own: a hard link to the opened
// file beside it, under a temporary name only the engine uses, so whatever
// later takes the package's name is never what is read. Where the file
// system has no hard links the package's own name is read, and the read is
// taken only when the name still is the opened file afterwards. The link
// goes, and the descriptor closes, when the action returns.
struct CPackageDescriptor
{
    int fd = -1;
    std::string link;

    ~CPackageDescriptor() { Release(); }

    // The link goes, and the descriptor closes.
    void Release()
    {
        if (!link.empty())
            unlink(link.c_str());
        link.clear();
        Drop();
    }
    // The descriptor closes; the link stays (it is another process's).
    void Drop()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
        link.clear();
    }
    void Take(CPackageDescriptor& other)
    {
        Release();
        fd = other.fd;
        link = other.link;
        other.fd = -1;
        other.link.clear();
    }

    // The name to read the opened package by.
    std::string ReadName(CPackageFile const& package)
    {
        std::string const path = package.name.GetCharPtr();
        size_t const slash = path.rfind('/');
        std::string const folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string const base = slash == std::string::npos ? path : path.substr(slash + 1);
        // What a killed run left goes; a link held by a running one stays.
        RemoveStaleTemporaries(folder.c_str(), base.c_str());
        flock(fd, LOCK_SH | LOCK_NB);
        std::string const candidate = folder + NewTemporaryName(base);
        struct stat named;
        if (::link(path.c_str(), candidate.c_str()) == 0)
        {
            if (lstat(candidate.c_str(), &named) == 0 && named.st_dev == package.device &&
                named.st_ino == package.inode)
            {
                link = candidate;
                return link;
            }
            unlink(candidate.c_str());
            return std::string();
        }
        return path;
    }
};

// Whether the package's name is still the opened file.
bool StillThePackage(CPackageFile const& package)
{
    struct stat info;
    return lstat(package.name.GetCharPtr(), &info) == 0 && info.st_dev == package.device &&
           info.st_ino == package.inode;
}

// The install's lock on updates, held from the package taken until the
// update is done: a trial's verdict that keeps nothing staged, or, once new
// sets are staged for the host, until the library shuts down and the host
// puts them in place. The trial program holds it too while it runs, so
// that its clean-up is covered whatever becomes of the host. A copy of the
// host made by fork closes its copy at once: only the process that took
// the lock keeps it working.
class CUpdateLock
{
public:
    ~CUpdateLock() { Release(); }

    // Takes the lock in the program folder (the working folder). True when
    // taken (or already held here); false with the last error set when
    // another process of the install holds it or it cannot be taken.
    bool Take()
    {
        if (s_Descriptor >= 0)
            return true;
        static bool const s_ForkWatched = pthread_atfork(nullptr, nullptr, &ForgetInCopy) == 0;
        (void)s_ForkWatched;
        // The lock is whatever regular file stands at its name, however
        // many names it has (a copy of the install by hard links gives it
        // another): another process may hold it, so it is never removed.
        // Whatever else stands there (a folder, a link, a pipe) is no lock
        // anyone holds, and is removed, never followed, waited on or changed.
        struct stat info;
        int removal = 0;
        errno = 0;
        bool const standing = lstat(kUpdateLockFile, &info) == 0;
        if (standing && !S_ISREG(info.st_mode) && !RemoveUpdateLeftover(kUpdateLockFile))
            removal = errno;
        // A lock this account owns by its one name, left unreadable (mode
        // 0000), is made readable before it is opened, which it would refuse
        // this account too; the mode of a file with another name is left.
        // The change does not follow a link that took the name meanwhile.
        if (standing && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1 &&
            (info.st_mode & 0444) != 0444)
            fchmodat(AT_FDCWD, kUpdateLockFile, (info.st_mode & 07777) | 0444, AT_SYMLINK_NOFOLLOW);
        // An advisory lock needs a descriptor that reads, nothing more: on
        // an install that several accounts may update, the lock one of them
        // made is one every other can open.
        errno = 0;
        int const fd = open(kUpdateLockFile, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        bool const regular = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        // Whatever the umask made of it, and whichever earlier version made
        // it private, the lock its owner opens becomes readable by all; a
        // file with another name too may be another file's, and stays as it
        // is.
        if (regular && info.st_uid == geteuid() && info.st_nlink == 1 && (info.st_mode & 0444) != 0444)
            fchmod(fd, (info.st_mode & 07777) | 0444);
        if (!regular)
        {
            int const error = errno;
            if (fd >= 0)
                close(fd);
            std::string const refusal = SystemRefusal(removal != 0 ? removal : error);
            SetLastError(
                std::string("The update is left for a later try: the install's lock on updates, \"") +
                kUpdateLockFile + "\", cannot be taken" +
                (removal != 0 ? ": what stands at its name cannot be removed" : "") +
                (refusal.empty() ? std::string() : " (" + refusal + ")") + ".");
            return false;
        }
        int locked;
        while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
        {
        }
        if (locked != 0)
        {
            close(fd);
            SetLastError("The update is left for a later try: another copy of the game on this install is "
                         "processing an update.");
            return false;
        }
        s_Descriptor = fd;
        return true;
    }
    void Release()
    {
        if (s_Descriptor >= 0)
            close(s_Descriptor);
        s_Descriptor = -1;
    }
    int Descriptor() const { return s_Descriptor; }

private:
    static void ForgetInCopy()
    {
        int const fd = s_Descriptor;
        s_Descriptor = -1;
        if (fd >= 0)
            close(fd);
    }
    static int s_Descriptor;
};

int CUpdateLock::s_Descriptor = -1;

// The update whose new sets are being tried, between the frames that start
// and finish it. It outlives the action that started it (a page change may
// free the action), and ends with the library: a trial still running then is
// killed.
//
// In a copy of the host made by fork, the update is the parent's: the copy
// forgets it, whatever it calls and however it ends, and never touches the
// trial or the staged sets.
struct CPendingUpdate
{
    CUpdateTrial trial;
    CPackageFile package;
    CPackageDescriptor read; // the package as the trial program reads it
    CUpdateLock lock;
    bool hooked = false; // the package's steps ran in this process, where a test's hook sees them
    // The program folder of a trial ended from here whose program had not
    // been reaped yet: its trial folder and staged sets are removed once it
    // is, the lock held until then, so that nothing is removed under the
    // program nor after another process of the install has taken the lock
    // and staged sets of its own.
    std::string leftover;

    ~CPendingUpdate()
    {
        Cancel(true);
        lock.Release();
    }
    // Ends the update being tried; with wait (shut-down, unloading), waits
    // for the programs not yet reaped, each told to end by then. A frame
    // never waits.
    void Cancel(bool wait)
    {
        if (!trial.IsOwnedHere())
        {
            // A copy made by fork: the update is the parent's.
            trial.Forget();
            package = CPackageFile();
            read.Drop();
            leftover.clear();
            ReleaseLock();
            return;
        }
        if (trial.GetState() != CUpdateTrial::EState::Idle)
        {
            leftover = trial.GetProgramFolder();
            package = CPackageFile();
            read.Release();
        }
        // The program of a trial whose verdict was taken may not have been
        // reaped yet either.
        trial.Cancel(wait);
        RemoveLeftover();
    }
    // Removes what an ended trial left once its program is reaped, and lets
    // the lock go then.
    void RemoveLeftover()
    {
        if (!leftover.empty() && !trial.HasProgramsLeft())
        {
            RemoveUpdateLeftover((leftover + "/" + kUpdateTrialFolder).c_str());
            RemoveStagedSets((leftover + "/" + kUpdateFolder).c_str());
            leftover.clear();
        }
        ReleaseLock();
    }
    // A trial whose verdict keeps nothing staged: what it staged in the
    // program folder goes, and only then is the lock let go, so that nothing
    // is removed after another process of the install has taken it and
    // staged sets of its own. A program that gave no verdict may still be
    // staging sets when its report is closed: what it leaves goes once it
    // is reaped, and the lock is held until then, as for a trial ended from
    // here.
    void LeaveNothingStaged(std::string const& programFolder, bool verdictRead)
    {
        if (!verdictRead && trial.HasProgramsLeft())
            leftover = programFolder;
        else
            RemoveStagedSets((programFolder + "/" + kUpdateFolder).c_str());
        RemoveLeftover();
    }
    // The one place the lock goes while the library runs: sets staged for
    // the host stay locked until the library shuts down, when the host puts
    // them in place; sets of an ended trial until they are removed.
    void ReleaseLock()
    {
        CLumaroManager const* manager = CLumaroManager::Instance();
        bool const stagedForHost =
            manager->m_SystemUpdateRequired && manager->m_IsInitialized && !manager->m_IsInitializing;
        if (!stagedForHost && leftover.empty())
            lock.Release();
    }
};

CPendingUpdate& Pending()
{
    static CPendingUpdate s_Pending;
    return s_Pending;
}

// The package whose new sets passed their trial and were staged for the
// host in this process: the file it was, as it was then. The host deletes
// the package once it has them in place; while the same file is still
// there, the host did not put them in place, and the package waits for the
// host's next start rather than be tried again and again in this one. The
// library's image keeps it across its shut-down and a new start.
struct CHandedOver
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {};

    static bool Describes(CHandedOver const& record, struct stat const& info)
    {
        return record.size >= 0 && info.st_dev == record.device && info.st_ino == record.inode &&
               info.st_size == record.size && info.st_mtim.tv_sec == record.modified.tv_sec &&
               info.st_mtim.tv_nsec == record.modified.tv_nsec;
    }
};
CHandedOver g_HandedOver;

} // namespace

bool CFormActionProcessUpdateFile::Execute()
{
    // One package at a time: while its new sets are tried, the update is
    // under way.
    if (IsUpdateTrialRunning())
        return true;
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_SystemUpdateRequired = false;
    // A page of the trial of new sets is being shown: the update it would
    // process is the one being tried.
    if (IsInsideUpdateTrial())
        return false;
    // The update names its files relative to the library's folder, directly
    // as well as through the file layer.
    if (!os::EnterFileWorkFolder())
        return false;
    // The host's journal outlives only an update or a restore that did not
    // finish: the installed sets may be a mix, and a backup of them would
    // take the place of the only good copy. Nothing is touched, the package
    // neither, until a start has restored the install.
    if (int const journal = HostJournalLook())
    {
        // A look the system fails finds no journal either way: the update is
        // left for a later try, and the reason is the system's.
        if (journal > 0)
            SetLastError(std::string("The update is left for a later try: \"") + kUpdateJournal +
                         "\" could not be looked for (" + SystemRefusal(journal) + ").");
        else
            g_LastErrorString = kRecoveryPendingText;
        return false;
    }
    // One update at a time per install: while another process of it
    // processes one, its package, staged sets and trial are left alone, and
    // so is the package here, for a later try.
    CPendingUpdate& pending = Pending();
    // The program of a trial ended from here may still be cleaning up: what
    // it staged is removed once it has ended, and until then the install is
    // no freer than while another process holds the lock.
    if (!pending.leftover.empty())
    {
        pending.trial.Poll();
        pending.RemoveLeftover();
        if (!pending.leftover.empty())
        {
            SetLastError("The update is left for a later try: the trial of an update that was left is "
                         "still ending.");
            return false;
        }
    }
    if (!pending.lock.Take())
        return false;
    bool const started = Process();
    if (!started || !IsUpdateTrialRunning())
        pending.ReleaseLock();
    return started;
}

bool CFormActionProcessUpdateFile::Process()
{
    CPackageFile package;
    package.name = GetPackagePath();

    // Staged files an earlier, interrupted run left behind are never mixed
    // into this update. Whatever stands in the folder's place (a file, a
    // link, which is never followed) goes, or it would refuse every package.
    struct stat info;
    if (lstat(kUpdateFolder, &info) == 0 && !S_ISDIR(info.st_mode))
        RemoveUpdateLeftover(kUpdateFolder);
    DeleteAllFilesInSpecifiedPath(kUpdateFolder);
    // A folder where a set is copied or merged to would fail every package
    // there: it goes too, never followed.
    for (char const* set : kUpdateDataSets)
        for (char const* kind : {".qzd", ".dat"})
            RemoveUpdateLeftover((std::string(kUpdateFolder) + "/" + set + kind).c_str());

    bool missing = false;
    CPackageDescriptor opened;
    errno = 0;
    opened.fd = OpenPackage(&package, &missing);
    if (opened.fd < 0)
    {
        rmdir(kUpdateFolder);
        return false;
    }
    struct stat opening;
    if (fstat(opened.fd, &opening) == 0 && CHandedOver::Describes(g_HandedOver, opening))
    {
        rmdir(kUpdateFolder);
        SetLastError("The update package is kept for the next start: its new data sets passed their trial in "
                     "this one, and the host did not put them in place.");
        return false;
    }
    std::string const packageRead = opened.ReadName(package);
    if (packageRead.empty())
    {
        // Another file took the package's name as it was opened: it is
        // looked at the next time.
        rmdir(kUpdateFolder);
        return false;
    }
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    unsigned members = 0;
    if (!archive.OpenArchive(packageRead.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED) ||
        !archive.GetNumberOfFiles(members))
    {
        std::string const refusal = archive.GetRefusal();
        std::string const systemRefusal = SystemRefusal(archive.GetSystemError());
        archive.CloseArchive();
        if (refusal.empty() && !systemRefusal.empty())
        {
            // The system would not let the directory be read: no fault of
            // the package, which stays for a later try.
            SetLastError("The update package could not be read (" + systemRefusal +
                         "); it is kept for a later try.");
            rmdir(kUpdateFolder);
            return false;
        }
        RefusePackage(package,
                      "\"Update.qzd\" is not a whole zip archive: " +
                          (refusal.empty() ? std::string("its directory is missing or damaged, as in a "
                                                         "download cut short")
                                           : refusal));
        rmdir(kUpdateFolder);
        return false;
    }
    // A member the reader left out for its name is one the package brought:
    // the check names it.
    if (members < 2 && archive.GetSkippedMemberCount() == 0)
    {
        archive.CloseArchive();
        rmdir(kUpdateFolder);
        if (m_pNoUpdateRequiredAction)
            m_pNoUpdateRequiredAction->Execute();
        FailPackage(package, "The update package held nothing to update, and was deleted.");
        return true;
    }

    archive.CloseArchive();

    CPendingUpdate& pending = Pending();
    // The package is checked, copied out and merged into the new sets by the
    // trial program, which then tries them: the frame only starts it. A step
    // hooked by a test runs here, where the hook sees it.
    bool const hooked = UpdateStepHookIsSet();
    if (hooked)
    {
        CUpdatePreparation const prepared = PrepareUpdateSets(packageRead.c_str());
        if (prepared.outcome == CUpdatePreparation::EOutcome::Refused)
        {
            RefusePackage(package, prepared.text);
            return false;
        }
        if (prepared.outcome == CUpdatePreparation::EOutcome::Discarded)
        {
            if (prepared.text.empty())
                DeletePackage(package);
            else
                FailPackage(package, prepared.text);
            return false;
        }
        if (prepared.outcome == CUpdatePreparation::EOutcome::Kept)
        {
            SetLastError("The update could not be tried: " + prepared.text + ".");
            return false;
        }
    }
    // Each member loads alone; the new sets must also load together, as
    // the game will load them, before anything of the install changes. The
    // trial runs while the session goes on: PollUpdateTrial finishes.
    if (!UpdateStepMayRun("try new sets"))
    {
        RemoveStagedSets(kUpdateFolder);
        RefusePackage(package, "the new data sets cannot be tried");
        return false;
    }
    if (!pending.trial.Start(hooked ? std::string() : packageRead, pending.lock.Descriptor()))
    {
        // The install cannot try sets, which is no fault of the package: it
        // stays for the next try.
        std::string const reason = pending.trial.GetReason();
        pending.trial.Reset();
        RemoveStagedSets(kUpdateFolder);
        SetLastError("The update could not be tried: " + reason + ".");
        return false;
    }
    // The package is read by the program through the name it was opened by,
    // which stays until the trial has ended.
    pending.package = package;
    pending.hooked = hooked;
    pending.read.Take(opened);
    return true;
}

void CFormActionProcessUpdateFile::PollUpdateTrial()
{
    CPendingUpdate& pending = Pending();
    CUpdateTrial::EState const state = pending.trial.Poll();
    if (state == CUpdateTrial::EState::Idle && !pending.leftover.empty())
        pending.RemoveLeftover();
    if (state == CUpdateTrial::EState::Running || state == CUpdateTrial::EState::Idle)
        return;
    // The rest is file work in the program folder; a frame that cannot do
    // any leaves it to the next.
    if (!os::EnterFileWorkFolder())
        return;
    std::string const reason = pending.trial.GetReason();
    bool const hooked = pending.hooked;
    CPackageFile const package = pending.package;
    std::string const programFolder = pending.trial.GetProgramFolder();
    bool const verdictRead = pending.trial.VerdictWasRead();
    pending.trial.Reset();
    pending.package = CPackageFile();
    // Read by its own name, the package was the file opened only while that
    // name still is it.
    bool const readWhatWasOpened = !pending.read.link.empty() || StillThePackage(package);
    pending.read.Release();
    // Only the trial's own verdict, naming what is at fault, refuses the
    // package. A trial that ended any other way keeps it for the next try.
    // The trial program has removed the staged sets before either verdict;
    // what is left is what a trial ended from outside could not remove.
    // Whatever the verdict but a pass, nothing is left staged: the install
    // is free for the next update.
    if (state != CUpdateTrial::EState::Passed)
        pending.LeaveNothingStaged(programFolder, verdictRead);
    if (state == CUpdateTrial::EState::Refused)
    {
        RefusePackage(package, reason);
        return;
    }
    if (state == CUpdateTrial::EState::Discarded)
    {
        if (reason.empty())
            DeletePackage(package);
        else
            FailPackage(package, reason);
        return;
    }
    if (state == CUpdateTrial::EState::Failed)
    {
        SetLastError("The update could not be tried: " + reason + ".");
        return;
    }
    if (!readWhatWasOpened)
    {
        // Another file took the package's name while it was read: it is
        // looked at the next time.
        pending.LeaveNothingStaged(programFolder, verdictRead);
        return;
    }
    // The backup comes last, and only a complete one marks the update as
    // ready. The trial program made it before its verdict; sets a test's
    // hooked steps staged here are backed up for here, where the hook sees
    // each step.
    std::string failure;
    if (hooked && !BackupCurrentSystemFilesInPreparationForAnUpdate(&failure))
    {
        pending.LeaveNothingStaged(programFolder, verdictRead);
        SetLastError("The update could not be tried: the installed data sets could not be backed up: " +
                     failure + ".");
        return;
    }
    // The package stays until the host has the new sets in place: a process
    // that ends before then leaves it for the next try. The host deletes it.
    struct stat info;
    if (lstat(package.name.GetCharPtr(), &info) == 0 && info.st_dev == package.device &&
        info.st_ino == package.inode)
        g_HandedOver = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    CLumaroManager::Instance()->m_SystemUpdateRequired = true;
}

bool CFormActionProcessUpdateFile::IsUpdateTrialRunning()
{
    return Pending().trial.GetState() != CUpdateTrial::EState::Idle;
}

void CFormActionProcessUpdateFile::CancelUpdateTrial(bool wait)
{
    Pending().Cancel(wait);
}
