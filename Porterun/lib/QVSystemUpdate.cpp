#include "Porterun/lib/QVSystemUpdate.h"

#include "core/files/CFile.h"
#include "core/files/FileUtilities.h"
#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
char const* const kDataSets[] = {"Lumaro.dat", "Application.dat", "Channel.dat"};
char const kJournal[] = "Update.journal";
// The library's lock on updates: held by a process of the install while it
// processes an update, from the package taken until the update is done.
char const kUpdateLock[] = "Update.lock";
// The journal's phase while new sets are in place, and the start of its
// second line then: "undrawn " and how many starts have found the new sets
// without a frame drawn on them. A journal of "installed" alone is one the
// launcher's earlier versions wrote, which always restored the backup.
char const kInstalled[] = "installed";
char const kUndrawn[] = "undrawn ";
// The starts that may find the new sets without a frame before they count as
// having ended the launcher: one, so that a single kill from outside loses
// nothing, and a crash is tried once more and never again.
int const kUndrawnStartsAllowed = 1;
// The longest journal (its phase, its count and every set it names, each
// with its line end) fits twice over: a journal is never read further,
// whatever stands at its name.
size_t const kJournalReadMax = 128;
// The start of the line that names the sets the apply replaces. A journal
// without it (the launcher's earlier versions wrote none) has every set the
// backup holds put back.
char const kReplaces[] = "replaces";
// What a killed library left of the backup it was writing: the next backup
// would remove them too, but nothing may wait for one.
char const* const kBackupLeftovers[] = {"Backup.partial", "Backup.old"};

QVUpdateStepHook g_StepHook = nullptr; // installed by tests; null in use

// A step a test's hook stops fails as the disk would fail it.
bool StepMayRun(std::string const& step)
{
    if (!g_StepHook || g_StepHook(step.c_str()))
        return true;
    errno = EIO;
    return false;
}

// Says which call on path the system failed, and with what error, for the
// player: "<path> could not be <what> (<error>)".
void SayCallFailed(std::string* why, std::string const& path, char const* what, int error)
{
    if (why)
        *why = path + " could not be " + what + " (" + std::strerror(error ? error : EIO) + ")";
}

// The renames and removals made in the folder, put on disk (a step a test
// may stop); a failure says why.
bool SyncFolderStep(std::string const& folder, std::string* why = nullptr)
{
    if (StepMayRun("sync") && os::SyncFolder(folder))
        return true;
    SayCallFailed(why, folder, "put on disk", errno);
    return false;
}

// What a look at a name found: a regular file, nothing that can be taken
// (no such name, or something else stands there), or no answer: the system
// failed the look, and nothing may be decided on it.
enum class ELook
{
    File,
    Nothing,
    Failed,
};

// Says why a step could not look at path, for the player.
void SayLookFailed(std::string* why, std::string const& path, int error)
{
    if (why)
        *why = path + " cannot be looked at (" + std::strerror(error) + "): the data sets are left as they are";
}

// Looks at path itself (a link is not followed); a look the system fails
// says why.
ELook LookAt(std::string const& path, std::string* why)
{
    int error = 0;
    if (os::IsRegularFile(path, &error))
        return ELook::File;
    if (error == 0 || IsNothingByThatName(error))
        return ELook::Nothing;
    SayLookFailed(why, path, error);
    return ELook::Failed;
}

// Whether a journal stands at its name (a link not followed), for the steps
// that only need to know.
ELook JournalLook(std::string const& resources, std::string* why)
{
    std::string const path = resources + kJournal;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0)
        return ELook::File;
    int const error = errno ? errno : EIO;
    if (IsNothingByThatName(error))
        return ELook::Nothing;
    SayLookFailed(why, path, error);
    return ELook::Failed;
}

// What a journal says: the phase on its first line, its count of starts
// ("undrawn N", empty when it has none, as every journal of the launcher's
// first versions) and the sets the apply replaces (named: whether it names
// them at all). What stands at the journal's name and is no regular file
// says nothing: no phase, no set named.
struct CJournal
{
    std::string phase;
    std::string detail;
    bool named = false;
    bool replaces[std::size(kDataSets)] = {};
    bool regular = true;
};

// Reads a line naming the sets as the launcher writes it ("replaces", then
// each set, in the order of kDataSets, after one space each, at least one):
// whatever else is no line the launcher can vouch for. False then.
bool ReadReplacesLine(std::string const& line, bool (&replaces)[std::size(kDataSets)])
{
    size_t at = sizeof kReplaces - 1;
    size_t next = 0; // sets come in order, each once
    if (line.compare(0, at, kReplaces) != 0 || at == line.size())
        return false;
    while (at < line.size())
    {
        if (line[at] != ' ')
            return false;
        size_t const end = std::min(line.find(' ', at + 1), line.size());
        std::string const name = line.substr(at + 1, end - at - 1);
        while (next < std::size(kDataSets) && name != kDataSets[next])
            ++next;
        if (next == std::size(kDataSets))
            return false;
        replaces[next++] = true;
        at = end;
    }
    return true;
}

// Reads the journal without blocking, without following a link and within
// kJournalReadMax bytes. Nothing when no journal is there; Failed (with why)
// when the system failed the look or the read, which is no answer either
// way. Only a regular file is read: whatever else stands at its name (a
// folder, a link, a pipe, a device) is never followed or read, and is a
// journal that vouches for nothing (regular false): what stands in the
// install decides what it is taken for.
ELook ReadJournal(std::string const& resources, CJournal* journal, std::string* why = nullptr)
{
    std::string const path = resources + kJournal;
    *journal = CJournal();
    int const fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int const opened = fd < 0 ? errno : 0;
    struct stat info;
    if (fd < 0 ? lstat(path.c_str(), &info) != 0 : fstat(fd, &info) != 0)
    {
        int const error = errno ? errno : EIO;
        if (fd >= 0)
            close(fd);
        if (IsNothingByThatName(error))
            return ELook::Nothing;
        SayLookFailed(why, path, error);
        return ELook::Failed;
    }
    if (!S_ISREG(info.st_mode))
    {
        if (fd >= 0)
            close(fd);
        journal->regular = false;
        return ELook::File;
    }
    // A journal the system does not open or read says nothing of its phase,
    // not even that a restore is due: it may say the new sets are final.
    if (fd < 0)
    {
        SayLookFailed(why, path, opened ? opened : EIO);
        return ELook::Failed;
    }
    char text[kJournalReadMax];
    ssize_t const length = os::AgainIfInterrupted([&] { return read(fd, text, sizeof text); });
    int const readError = length < 0 ? (errno ? errno : EIO) : 0;
    close(fd);
    if (readError)
    {
        SayLookFailed(why, path, readError);
        return ELook::Failed;
    }
    std::string const whole(text, size_t(length));
    // A line naming the sets that the launcher did not write so (damaged,
    // cut short, a second one) names none it can vouch for: the journal is
    // read as one of the earlier form, and every set the backup holds goes
    // back.
    bool damaged = false;
    size_t at = 0;
    for (int line = 0; at < whole.size(); ++line)
    {
        size_t const end = std::min(whole.find_first_of("\r\n", at), whole.size());
        std::string const item = whole.substr(at, end - at);
        at = std::min(whole.find_first_not_of("\r\n", end), whole.size());
        if (line == 0)
            journal->phase = item;
        else if (item.compare(0, sizeof kReplaces - 1, kReplaces) == 0)
            damaged = damaged || journal->named || end == whole.size() || whole[end] != '\n' ||
                      !(journal->named = ReadReplacesLine(item, journal->replaces));
        else if (line == 1)
            journal->detail = item;
    }
    if (damaged)
    {
        journal->named = false;
        std::fill(std::begin(journal->replaces), std::end(journal->replaces), false);
    }
    return ELook::File;
}

// The line that names the sets the apply replaces, with its line end.
std::string ReplacesLine(bool const (&replaces)[std::size(kDataSets)])
{
    std::string line = kReplaces;
    for (size_t i = 0; i < std::size(kDataSets); ++i)
        if (replaces[i])
            line += std::string(" ") + kDataSets[i];
    return line + "\n";
}

// The journal is on disk before any rename it covers is made. Its further
// lines (each with its line end), when there are any, follow the phase; the
// step is named after what the write changes.
bool WriteJournal(std::string const& resources, std::string const& phase,
                  std::string const& lines = std::string(), std::string const& step = std::string(),
                  std::string* why = nullptr)
{
    std::string const path = resources + kJournal;
    std::string const text = phase + "\n" + lines;
    if (!StepMayRun(step.empty() ? "journal " + phase : step) ||
        !WriteFileAtomically(path.c_str(), text.data(), text.size()))
    {
        SayCallFailed(why, path, "written", errno);
        return false;
    }
    return SyncFolderStep(resources, why);
}

// The new sets are in place and have not drawn a frame; the number counts
// the starts that have found them so. The sets the apply replaced stay
// named, as the journal before named them.
bool WriteInstalledJournal(std::string const& resources, int starts, std::string const& replaced,
                           std::string const& step = std::string(), std::string* why = nullptr)
{
    std::string const detail = kUndrawn + std::to_string(starts);
    return WriteJournal(resources, kInstalled, detail + "\n" + replaced,
                        step.empty() ? "journal " + detail : step, why);
}

// The line naming the replaced sets that the journal holds, or none.
std::string ReplacedLineOf(CJournal const& journal)
{
    return journal.named ? ReplacesLine(journal.replaces) : std::string();
}

// The journal goes for good only once its removal is on disk: one that a
// power loss brings back would have the next start act on a finished step
// again (undo an update the library already ran on). A folder at its name
// goes with what it holds, links not followed.
bool RemoveJournal(std::string const& resources, std::string* why = nullptr)
{
    std::string const path = resources + kJournal;
    bool removed = StepMayRun("remove journal") && (unlink(path.c_str()) == 0 || errno == ENOENT);
    if (!removed && errno == EISDIR)
    {
        QVDeleteFolderAndAllContents(path);
        removed = rmdir(path.c_str()) == 0 || errno == ENOENT;
    }
    if (!removed)
    {
        SayCallFailed(why, path, "removed", errno);
        return false;
    }
    return SyncFolderStep(resources, why);
}

// A folder without write permission for its owner gets it while sets are
// put back in it, and its own mode again afterwards. When the mode cannot be
// changed (the folder is not ours) the writes in it fail as before.
class CWritableFolder
{
public:
    explicit CWritableFolder(std::string const& folder) : m_Folder(folder)
    {
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IRWXU) == S_IRWXU)
            return;
        m_Mode = info.st_mode & 07777;
        m_Changed = chmod(folder.c_str(), m_Mode | S_IRWXU) == 0;
    }
    ~CWritableFolder()
    {
        if (m_Changed)
            chmod(m_Folder.c_str(), m_Mode);
    }
    CWritableFolder(CWritableFolder const&) = delete;
    CWritableFolder& operator=(CWritableFolder const&) = delete;

private:
    std::string m_Folder;
    mode_t m_Mode = 0;
    bool m_Changed = false;
};

// The backup's copy replaces the installed set whole: written beside it and
// renamed over it, which only the folder's permission governs. The file layer
// refuses to replace a file without write permission, so a read-only set is
// made writable for the replacement, and the set in place afterwards (the
// restored one, or the old one when the copy failed) gets its mode back. A
// failure says which file and why.
bool PutBackupCopyInPlace(std::string const& source, std::string const& target, std::string* why)
{
    struct stat info;
    bool const readOnly =
        lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
    if (readOnly && chmod(target.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0)
    {
        SayCallFailed(why, target, "made writable", errno);
        return false;
    }
    CFile copy;
    CFile::CCopyFailure failure;
    bool const copied = copy.Open(source.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_READ) &&
                        copy.CopyTo(target.c_str(), FILEMODE_NAME_UNCHANGED, nullptr, &failure);
    if (!copy.IsOpen())
        SayCallFailed(why, source, "read", copy.GetSystemError());
    else if (!copied && failure.where == CFile::CCopyFailure::Source)
        SayCallFailed(why, source, "read", failure.error);
    else if (!copied)
        SayCallFailed(why, target, "written", failure.error);
    if (readOnly)
        chmod(target.c_str(), info.st_mode & 07777);
    return copied;
}

// Whether the installed set holds the bytes of the backup's copy. Whatever
// keeps that from being known (a call the system fails, something other
// than a regular file at either name) is no: the copy is written, as it is
// for a set that differs.
bool SameBytes(std::string const& copy, std::string const& installed)
{
    struct stat a, b;
    int const from = os::OpenRegularFile(copy.c_str(), O_RDONLY, &a);
    int const to = from < 0 ? -1 : os::OpenRegularFile(installed.c_str(), O_RDONLY, &b);
    bool same = to >= 0 && a.st_size == b.st_size;
    std::vector<char> left(same ? 1 << 16 : 0), right(left.size());
    for (off_t at = 0; same && at < a.st_size;)
    {
        size_t const want = size_t(std::min<off_t>(off_t(left.size()), a.st_size - at));
        ssize_t const got = os::AgainIfInterrupted([&] { return pread(from, left.data(), want, at); });
        ssize_t const also =
            got <= 0 ? -1 : os::AgainIfInterrupted([&] { return pread(to, right.data(), size_t(got), at); });
        same = got > 0 && also == got && std::memcmp(left.data(), right.data(), size_t(got)) == 0;
        at += got;
    }
    if (to >= 0)
        close(to);
    if (from >= 0)
        close(from);
    return same;
}

// What a restore does to have the old sets whole again: the sets whose
// backed-up copy it writes, and those it removes (replaced, and not held by
// the backup: the install had none before the update).
struct CRestorePlan
{
    bool write[std::size(kDataSets)] = {};
    bool remove[std::size(kDataSets)] = {};

    bool Empty() const
    {
        for (size_t i = 0; i < std::size(kDataSets); ++i)
            if (write[i] || remove[i])
                return false;
        return true;
    }
};

// Looks at the install to plan the restore the journal asks for. The sets
// the apply may have replaced are those the journal names whose staged copy
// has left "Update" (a rename either moved it or left it there); a journal
// that names none (the launcher's earlier versions, a line it cannot vouch
// for, something that is no journal) may have had any replaced. Of those, a
// set is written only where its bytes differ from the backup's copy, so
// that a set the apply never replaced is never written, whoever owns it, and
// a restore ended at any step is done again the same way. Failed (with why)
// when a look it needs is not answered: a set taken for missing from the
// backup because its look failed would have the installed one deleted, and
// the player would keep neither. Nothing (with why) when the backup holds no
// "Lumaro.dat": the folder is no backup.
ELook PlanTheRestore(std::string const& resources, CJournal const& journal, CRestorePlan* plan,
                     std::string* why)
{
    *plan = CRestorePlan();
    std::string const backup = resources + "Backup/";
    bool replaced[std::size(kDataSets)];
    bool held[std::size(kDataSets)];
    for (size_t i = 0; i < std::size(kDataSets); ++i)
    {
        replaced[i] = !journal.named;
        if (journal.named && journal.replaces[i])
        {
            ELook const staged = LookAt(resources + "Update/" + kDataSets[i], why);
            if (staged == ELook::Failed)
                return ELook::Failed;
            replaced[i] = staged == ELook::Nothing;
        }
        ELook const copy = LookAt(backup + kDataSets[i], why);
        if (copy == ELook::Failed)
            return ELook::Failed;
        held[i] = copy == ELook::File;
    }
    if (!held[0])
    {
        if (why)
            *why = backup + kDataSets[0] + " is not there: the data sets are left as they are";
        return ELook::Nothing;
    }
    for (size_t i = 0; i < std::size(kDataSets); ++i)
    {
        std::string const set = resources + kDataSets[i];
        struct stat info;
        plan->write[i] = replaced[i] && held[i] && !SameBytes(backup + kDataSets[i], set);
        plan->remove[i] =
            replaced[i] && !held[i] && (lstat(set.c_str(), &info) == 0 || !IsNothingByThatName(errno));
    }
    return ELook::File;
}

// Whether staged sets are left in "Update": an apply may have been cut
// between its renames.
ELook StagedSetsLeft(std::string const& resources, std::string* why)
{
    ELook left = ELook::Nothing;
    for (char const* set : kDataSets)
    {
        ELook const look = LookAt(resources + "Update/" + set, why);
        if (look == ELook::Failed)
            return look;
        if (look == ELook::File)
            left = look;
    }
    return left;
}

// How many starts a journal of new sets in place says have found them
// without a frame drawn; -1 when it says something else (another phase, or
// the launcher's earlier one-line "installed").
int UndrawnStarts(std::string const& phase, std::string const& detail)
{
    size_t const prefix = sizeof kUndrawn - 1;
    if (phase != kInstalled || detail.compare(0, prefix, kUndrawn) != 0 || detail.size() == prefix ||
        detail.size() > prefix + 3 || detail.find_first_not_of("0123456789", prefix) != std::string::npos)
        return -1;
    return std::atoi(detail.c_str() + prefix);
}

// Whether another process of the install holds the library's lock on
// updates: what its update stages, tries and backs up is no leftover.
bool AnotherProcessUpdates(std::string const& resources)
{
    int const fd = open((resources + kUpdateLock).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int taken;
    while ((taken = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR)
    {
    }
    bool const held = taken != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

int RemoveEntry(char const* path, const struct stat*, int kind, struct FTW*)
{
    if (kind == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}
} // namespace

void QVSetUpdateStepHookForTesting(QVUpdateStepHook hook)
{
    g_StepHook = hook;
}

void QVDeleteFolderAndAllContents(std::string const& folder)
{
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode))
    {
        unlink(folder.c_str());
        return;
    }
    nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool QVApplyStagedUpdate(std::string const& resources, std::string* why)
{
    // A journal from before means a restore that has not succeeded yet: the
    // installed sets may be a mix and the backup is the good copy. Nothing
    // goes in until the restore is done, nor while no look tells.
    if (JournalLook(resources, why) != ELook::Nothing)
        return false;
    std::string const update = resources + "Update/";
    // Which sets are staged is known whole before the first goes in: a set
    // the system failed to look at would leave a mix of old and new.
    bool staged[std::size(kDataSets)] = {};
    bool any = false;
    for (size_t i = 0; i < std::size(kDataSets); ++i)
    {
        ELook const look = LookAt(update + kDataSets[i], why);
        if (look == ELook::Failed)
            return false;
        staged[i] = look == ELook::File;
        any = any || staged[i];
    }
    if (!any)
        return false;
    // One rename per set: each installed set is either the old one or the
    // new one, never missing and never half written.
    // The journal names the sets the apply replaces: a restore puts back
    // those and no other (a set of another account's the apply never
    // touched could not be written back).
    std::string const replaced = ReplacesLine(staged);
    std::string failed;
    bool installed = WriteJournal(resources, "apply", replaced, std::string(), &failed);
    for (size_t i = 0; installed && i < std::size(kDataSets); ++i)
    {
        char const* set = kDataSets[i];
        if (staged[i] && (!StepMayRun(std::string("install ") + set) ||
                          rename((update + set).c_str(), (resources + set).c_str()) != 0))
        {
            SayCallFailed(&failed, update + set, "put in place", errno);
            installed = false;
        }
    }
    installed = installed && SyncFolderStep(resources, &failed) &&
                WriteInstalledJournal(resources, 0, replaced, "journal installed", &failed);
    if (installed)
        return true;
    // A call the system failed is no fault of the update: what went in goes
    // back, and the player is told what failed, and so also when the backup
    // cannot be put back (its journal stays for the next start then).
    std::string restoreFailed;
    if (QVRestoreBackup(resources, &restoreFailed))
        failed += ": the data sets are back as they were, and the update is left for a later try";
    else
        failed += ", and the update is left for a later try; " + restoreFailed;
    if (why)
        *why = failed;
    return false;
}

bool QVRestoreBackup(std::string const& resources, std::string* why)
{
    std::string const backup = resources + "Backup/";
    // Without a journal nothing was installed: the backup (which may be that
    // of an earlier update) must not replace what runs now. A journal the
    // system fails to look at or read is no answer: nothing is touched.
    CJournal journal;
    ELook const look = ReadJournal(resources, &journal, why);
    if (look == ELook::Failed)
        return false;
    if (look == ELook::Nothing)
    {
        QVDeleteFolderAndAllContents(resources + "Update");
        return true;
    }
    // New sets the journal vouches for ("installed" with its count) are no
    // longer vouched for once a restore has begun: it says so first, so
    // that one ended anywhere is done again, and never counted as a start
    // the new sets ended. A journal that cannot be written so stops
    // nothing: the sets are made whole all the same (only a restore stopped
    // after that write failed leaves them vouched for).
    CWritableFolder const writable(resources);
    if (UndrawnStarts(journal.phase, journal.detail) >= 0)
        WriteJournal(resources, "restore", ReplacedLineOf(journal));
    // What the restore changes is known whole before anything is touched.
    CRestorePlan plan;
    if (PlanTheRestore(resources, journal, &plan, why) != ELook::File)
        return false;
    // A call the system fails stops the restore; the journal stays, and
    // the next start puts the backup back.
    std::string failed;
    auto const stop = [&]
    {
        if (why)
            *why = failed + ": the backup is put back at the next start";
        return false;
    };
    // Every set to put back is in place before any set is deleted.
    for (size_t i = 0; i < std::size(kDataSets); ++i)
    {
        std::string const set = kDataSets[i];
        if (!plan.write[i])
            continue;
        if (!StepMayRun("restore " + set))
            SayCallFailed(&failed, resources + set, "written", errno);
        if (!failed.empty() || !PutBackupCopyInPlace(backup + set, resources + set, &failed))
            return stop();
    }
    // A replaced set the backup does not hold was not installed before the
    // update; one that stays would run beside the restored sets.
    for (size_t i = 0; i < std::size(kDataSets); ++i)
        if (plan.remove[i] && unlink((resources + kDataSets[i]).c_str()) != 0 && errno != ENOENT)
        {
            SayCallFailed(&failed, resources + kDataSets[i], "removed", errno);
            return stop();
        }
    QVDeleteFolderAndAllContents(resources + "Lumaro");
    // The journal goes only once the restored sets are on disk. Whatever
    // fails from here leaves whole sets: the journal, where it stays, is
    // answered by them (QVWhatTheJournalSays), and the next start writes
    // none of them again.
    if (!SyncFolderStep(resources, &failed) || !RemoveJournal(resources, &failed))
    {
        if (why)
            *why = failed + ": the data sets are back as they were";
        return false;
    }
    // What told which sets the apply replaced goes only once no journal
    // asks for them.
    QVDeleteFolderAndAllContents(resources + "Update/");
    return true;
}

std::string QVUpdatePackagePath(int applicationID)
{
    std::string folder;
    if (!GetProductUserFolder(folder))
        return std::string();
    return folder + "/Data/" + std::to_string(applicationID) + "/Update/Update.qzd";
}

void QVDiscardPackage(std::string const& package)
{
    if (!package.empty() && StepMayRun("delete package"))
        unlink(package.c_str());
}

void QVConfirmUpdate(std::string const& resources, std::string const& package)
{
    // The journal says the update is final before the package goes: a
    // launcher that ends in between finishes the update at its next start,
    // and one that ends earlier restores the backup with the package kept
    // for the next try.
    if (!WriteJournal(resources, "confirmed"))
        return;
    QVDiscardPackage(package);
    if (RemoveJournal(resources))
        QVDeleteFolderAndAllContents(resources + "Update");
}

bool QVRecoverInterruptedUpdate(std::string const& resources, std::string const& package, std::string* why)
{
    struct stat info;
    bool interrupted = false;
    CJournal read;
    ELook const journal = ReadJournal(resources, &read, why);
    std::string const& phase = read.phase;
    // Without an answer about the journal nothing is known to be a leftover.
    if (journal == ELook::Failed)
        return false;
    // What is no journal at its name vouches for nothing. Staged sets left
    // beside it may be what an apply cut between its renames left: the sets
    // answer for it, as for a journal that names none. Without them nothing
    // shows an update under way, and it goes as any leftover does (one that
    // cannot be removed guards nothing: QVWhatTheJournalSays).
    bool takenForAJournal = journal == ELook::File;
    if (takenForAJournal && !read.regular)
    {
        ELook const staged = StagedSetsLeft(resources, why);
        if (staged == ELook::Failed)
            return false;
        takenForAJournal = staged == ELook::File;
        if (!takenForAJournal)
            RemoveJournal(resources);
    }
    if (takenForAJournal)
    {
        int const starts = UndrawnStarts(phase, read.detail);
        if (phase == "confirmed")
        {
            // The new sets ran: only the package and the journal were left.
            QVConfirmUpdate(resources, package);
        }
        else if (starts >= 0 && starts < kUndrawnStartsAllowed &&
                 WriteInstalledJournal(resources, starts + 1, ReplacedLineOf(read)))
        {
            // The launcher ended between the install and the new sets' first
            // frame: killed from outside, or ended by them. They run once more;
            // the start is counted first, so that a crash never loops. What
            // else was staged beside them is never installed.
            QVDeleteFolderAndAllContents(resources + "Update");
        }
        else
        {
            interrupted = true;
            // New sets that were found without a frame once too often ended
            // the launcher: their package goes before anything else, so that
            // no later session takes it again.
            if (starts >= kUndrawnStartsAllowed)
                QVDiscardPackage(package);
            // A journal without a backup cannot be acted on: the install is
            // left as it is, and the journal would only say so again at
            // every start. A backup the system fails to look at may be
            // there: the journal stays for a start that can look.
            ELook const backup = LookAt(resources + "Backup/Lumaro.dat", why);
            if (backup == ELook::Nothing)
                RemoveJournal(resources, why);
            else if (backup == ELook::File)
                QVRestoreBackup(resources, why);
        }
    }
    // Without a journal nothing needs what a killed update left: staged
    // sets (the package, when there is one, is still there to stage them
    // again), a backup half written, journals half written. While another
    // copy of the game on the install processes an update, they are its own.
    if (AnotherProcessUpdates(resources))
        return interrupted;
    if (lstat((resources + kJournal).c_str(), &info) != 0 && errno == ENOENT)
        QVDeleteFolderAndAllContents(resources + "Update");
    for (char const* leftover : kBackupLeftovers)
        QVDeleteFolderAndAllContents(resources + leftover);
    RemoveStaleTemporaries(resources.c_str(), kJournal);
    return interrupted;
}

QVInstalledSets QVWhatTheJournalSays(std::string const& resources, std::string* why)
{
    CJournal journal;
    ELook const look = ReadJournal(resources, &journal, why);
    if (look == ELook::Failed)
        return QVInstalledSets::NotVouchedFor;
    if (look == ELook::Nothing || journal.phase == "confirmed")
        return QVInstalledSets::Whole;
    if (UndrawnStarts(journal.phase, journal.detail) >= 0)
        return QVInstalledSets::AwaitingTheirFirstFrame;
    // What is no journal at its name, with no staged set beside it, is a
    // leftover the recovery could not remove: it guards nothing.
    ELook const staged = journal.regular ? ELook::File : StagedSetsLeft(resources, why);
    if (staged == ELook::Failed)
        return QVInstalledSets::NotVouchedFor;
    if (staged == ELook::Nothing)
        return QVInstalledSets::Whole;
    // A journal that vouches for nothing is answered by the sets: they are
    // whole when its restore would change none of them.
    CRestorePlan plan;
    ELook const sets = PlanTheRestore(resources, journal, &plan, why);
    if (sets == ELook::File && plan.Empty())
        return QVInstalledSets::Whole;
    if (sets == ELook::Failed)
        return QVInstalledSets::NotVouchedFor;
    if (why)
        *why = resources + kJournal + " shows an update that did not finish (\"" + journal.phase +
               "\"), and the backup is not back: the data sets are left as they are";
    return QVInstalledSets::NotVouchedFor;
}

bool QVNewSetsAwaitTheirFirstFrame(std::string const& resources)
{
    return QVWhatTheJournalSays(resources) == QVInstalledSets::AwaitingTheirFirstFrame;
}

void QVShutDownBeforeTheFirstFrame(std::string const& resources)
{
    CJournal journal;
    if (ReadJournal(resources, &journal) != ELook::File)
        return;
    int const starts = UndrawnStarts(journal.phase, journal.detail);
    if (starts > 0)
        WriteInstalledJournal(resources, starts - 1, ReplacedLineOf(journal));
}
