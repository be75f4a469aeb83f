#include "core/files/CFolderHandle.h"

#include "core/files/CFileBuf.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"
#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/FileWorkFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

int Duplicate(int descriptor)
{
    return descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

// A disk source writing a temporary file in a held folder, which it puts in
// place of the target in that same folder. Its bytes go straight to the
// file's descriptor, never into a stdio buffer: a forked copy of the process
// holds none of them, so its exit writes nothing into the file a second time.
class CFolderReplacementFileBuf : public CFileBuf
{
public:
    // A file by its device and number, if there is one.
    struct CNode
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;

        bool Is(struct stat const& info) const
        {
            return exists && info.st_dev == device && info.st_ino == inode;
        }
    };

    CFolderReplacementFileBuf(int folder, std::string temporary, std::string target, FILE* file, CNode old,
                              CNode made, bool linked)
        : m_Folder(folder), m_Temporary(std::move(temporary)), m_Target(std::move(target)), m_Old(old),
          m_Made(made), m_bLinked(linked)
    {
        m_pFile = file;
        m_bOpen = true;
    }

    // Never put in place without a Close that says so.
    ~CFolderReplacementFileBuf() override { CFolderReplacementFileBuf::DiscardReplacement(); }

    unsigned Write(void const* data, unsigned n) override
    {
        m_SystemError = 0;
        if (!m_pFile || m_bFailed)
        {
            m_SystemError = m_WriteError;
            return 0;
        }
        int const fd = fileno(m_pFile);
        unsigned done = 0;
        while (done < n)
        {
            ssize_t const written = os::AgainIfInterrupted(
                [&] { return write(fd, static_cast<char const*>(data) + done, n - done); });
            if (written > 0)
            {
                done += static_cast<unsigned>(written);
                continue;
            }
            // A write that takes nothing and names no error has met the
            // end of the space it may use.
            Fail(written < 0 ? errno : ENOSPC);
            break;
        }
        return done;
    }

    void SetLength(unsigned long n) override
    {
        if (!m_pFile || m_bFailed)
            return;
        m_SystemError = 0;
        if (ftruncate(fileno(m_pFile), off_t(n)) != 0)
            Fail(errno);
    }

    // Every byte on disk and the file closed; nothing is put in place. What
    // follows a rename is handed to later, for the writer's thread.
    bool FinishWriting(std::function<void(CLaterWork)> later) override
    {
        m_SystemError = 0;
        if (!m_pFile)
        {
            m_SystemError = m_bFinished ? 0 : m_WriteError;
            return m_bFinished;
        }
        // The lock stays with a descriptor of its own until the file is
        // settled, so that no sweep takes it before. With no descriptor to
        // spare the lock goes with the close: a sweep in that moment makes
        // the rename fail, and that is told.
        errno = 0;
        int const synced = m_bFailed ? 0 : os::AgainIfInterrupted([this] { return fsync(fileno(m_pFile)); });
        if (!m_bFailed && synced != 0)
            Fail(errno ? errno : EIO);
        int const lock = m_bFailed ? -1 : fcntl(fileno(m_pFile), F_DUPFD_CLOEXEC, 0);
        errno = 0;
        bool const closed = fclose(m_pFile) == 0;
        m_pFile = nullptr;
        if (!m_bFailed && !closed)
            Fail(errno ? errno : EIO);
        if (m_bFailed)
        {
            if (lock >= 0)
                close(lock);
            m_SystemError = m_WriteError;
            unlinkat(m_Folder, m_Temporary.c_str(), 0);
            Release();
            return false;
        }
        m_Lock = lock;
        m_bFinished = true;
        m_Later = std::move(later);
        return true;
    }

    bool IsFinished() const { return m_bFinished && !m_bSettled; }

    // Puts the finished file in place, on the calling thread; true once it
    // is there (see CFolderHandle::PutInPlace).
    bool Place(CFolderHandle::CFound* found, CFolderHandle::CFolderSync* synced)
    {
        CFolderHandle::CFound met;
        met.throughLinks = m_bLinked;
        int error = 0;
        bool placed = false;
        // What the temporary's name holds afterwards, to remove: the file
        // the exchange took from the target, or this one, not put in place.
        CNode left = m_Made;
        // The look: held open, so that the rename frees nothing of it.
        struct stat there;
        bool present = false;
        int hold = os::AgainIfInterrupted(
            [this] { return openat(m_Folder, m_Target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        int holdError = hold >= 0 ? 0 : errno;
        if (hold >= 0)
        {
            present = fstat(hold, &there) == 0;
            if (!present)
                error = errno ? errno : EIO;
        }
        else if (holdError != ENOENT)
        {
            // Without a descriptor to spare the look is made by name.
            present = fstatat(m_Folder, m_Target.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
            if (!present && errno != ENOENT)
                error = errno;
        }
        if (error != 0)
            NoteFailedSystemCall("a look at a file", error);
        else if (present && !S_ISREG(there.st_mode))
            met.kind = there.st_mode & S_IFMT;
        else if (present && !m_Old.Is(there))
            met.another = true;
        else
            error = Rename(present, hold >= 0, holdError, &there, &met, &placed, &left);
        m_bSettled = true;
        m_bPlaced = placed;
        m_PlaceError = error;
        if (found)
            *found = met;
        CFolderHandle::CFolderSync outcome;
        if (placed)
            outcome = std::make_shared<std::atomic<int>>(CFolderHandle::kFolderSyncPending);
        if (synced)
            *synced = outcome;
        // The name of a file a descriptor holds goes now, freeing nothing:
        // the old file the exchange left there, or this one, refused.
        bool const own = left.device == m_Made.device && left.inode == m_Made.inode;
        if (left.exists && Unlink(left, own ? m_Lock : hold))
            left.exists = false;
        bool const here = !m_Later;
        Settle(outcome, left, hold);
        // Without a writer's thread the folder was synced here: a failed
        // sync fails the Close, the file in place.
        if (placed && here)
            m_PlaceError = outcome->load();
        m_SystemError = m_PlaceError;
        return placed;
    }

    bool Close() override
    {
        // Not finished by a writer of its own: finished here, and put in
        // place with the rest done here too.
        if (m_pFile)
            FinishWriting(nullptr);
        if (IsFinished())
            Place(nullptr, nullptr);
        // Refused for what stands at the name, no call failed: false with
        // no error number.
        int const error = m_bSettled ? m_PlaceError : m_WriteError ? m_WriteError : EBADF;
        bool const stored = m_bSettled && m_bPlaced && error == 0;
        Release();
        bool const closed = CFileBuf::Close();
        m_SystemError = error;
        return closed && stored;
    }

    void DiscardReplacement() override
    {
        if (m_pFile)
        {
            fclose(m_pFile);
            m_pFile = nullptr;
            unlinkat(m_Folder, m_Temporary.c_str(), 0);
        }
        else if (IsFinished())
        {
            // Its name goes here while the lock's descriptor holds it; the
            // rest where the writer's thread is.
            CNode left = m_Made;
            if (Unlink(left, m_Lock))
                left.exists = false;
            Settle(nullptr, left, -1);
        }
        Release();
        CFileBuf::Close();
    }

    // Puts the renames made in the folder on disk; 0, or the failed sync's
    // error number.
    static int SyncFolder(int folder)
    {
        errno = 0;
        if (os::AgainIfInterrupted([folder] { return fsync(folder); }) == 0)
            return 0;
        int const error = errno ? errno : EIO;
        NoteFailedSystemCall("the sync of a folder", error);
        return error;
    }

private:
    // Puts the file at the target, present or not as the look found it,
    // dropping no file's last name: exchanged with the file looked at (that
    // file then left at the temporary's name), or renamed where nothing
    // stands, or, where the file system can do neither, renamed over the
    // file held open. 0, or the error number of the failed rename; *placed
    // says whether it is in place, *met what refused it, *left what the
    // temporary's name holds now.
    int Rename(bool present, bool held, int holdError, struct stat const* there, CFolderHandle::CFound* met,
               bool* placed, CNode* left)
    {
        char const* const from = m_Temporary.c_str();
        char const* const to = m_Target.c_str();
        int done = renameat2(m_Folder, from, m_Folder, to, present ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        int error = done == 0 ? 0 : errno;
        if (present && error == ENOENT)
        {
            // Gone since the look: nothing of anyone's is replaced.
            present = false;
            done = renameat2(m_Folder, from, m_Folder, to, RENAME_NOREPLACE);
            error = done == 0 ? 0 : errno;
        }
        if (error == EINVAL || error == ENOSYS || error == EPERM)
        {
            // Neither can be done here (or a sandbox refuses the call).
            // Only a file held open, or none, may be renamed over.
            if (present && !held)
                error = holdError;
            else
                error = renameat(m_Folder, from, m_Folder, to) == 0 ? 0 : errno;
            *placed = error == 0;
            left->exists = error != 0;
            if (error)
                NoteFailedSystemCall(present && !held ? "the hold of a file" : "a rename", error);
            return error;
        }
        if (!present && error == EEXIST)
        {
            met->another = true; // put there since the look
            return 0;
        }
        if (error != 0)
        {
            NoteFailedSystemCall("a rename", error);
            return error;
        }
        if (!present)
        {
            *placed = true;
            left->exists = false;
            return 0;
        }
        // What the exchange took from the target: the file looked at, or
        // what took its place since.
        struct stat taken;
        bool const seen = fstatat(m_Folder, from, &taken, AT_SYMLINK_NOFOLLOW) == 0;
        int const unseen = seen ? 0 : errno ? errno : EIO;
        if (seen && taken.st_dev == there->st_dev && taken.st_ino == there->st_ino)
        {
            *placed = true;
            left->exists = true;
            left->device = taken.st_dev;
            left->inode = taken.st_ino;
            return 0;
        }
        // Given back as it was; only this file goes.
        if (renameat2(m_Folder, from, m_Folder, to, RENAME_EXCHANGE) != 0)
        {
            // It stays in place, and what it met stays where the exchange
            // put it: said, never removed.
            error = errno ? errno : EIO;
            NoteFailedSystemCall("a rename", error);
            left->exists = false;
            return error;
        }
        // What the system would not let be looked at is the system's.
        if (!seen)
        {
            NoteFailedSystemCall("a look at a file", unseen);
            return unseen;
        }
        if (!S_ISREG(taken.st_mode))
            met->kind = taken.st_mode & S_IFMT;
        else
            met->another = true;
        return 0;
    }

    // Removes the temporary's name when it is the node left, open on
    // holder; true once gone.
    bool Unlink(CNode const& left, int holder)
    {
        struct stat held, named;
        return holder >= 0 && fstat(holder, &held) == 0 && left.Is(held) &&
               fstatat(m_Folder, m_Temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && left.Is(named) &&
               unlinkat(m_Folder, m_Temporary.c_str(), 0) == 0;
    }

    // Hands what follows the putting in place (or the refusal) to the
    // writer's thread, or does it here without one: the folder synced when
    // the file is in place (outcome given), then the file the temporary's
    // name holds (left) removed and every descriptor closed. Whatever blocks
    // are freed, are freed there.
    void Settle(CFolderHandle::CFolderSync const& outcome, CNode left, int hold)
    {
        int const folder = m_Folder, lock = m_Lock;
        m_Folder = m_Lock = -1;
        auto work = [folder, lock, hold, left, outcome, temporary = m_Temporary]
        {
            if (outcome)
                outcome->store(SyncFolder(folder));
            struct stat named;
            if (left.exists && fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                left.Is(named))
                unlinkat(folder, temporary.c_str(), 0);
            if (hold >= 0)
                close(hold);
            if (lock >= 0)
                close(lock);
            close(folder);
        };
        std::function<void(CLaterWork)> later = std::move(m_Later);
        m_Later = nullptr;
        if (later)
            later(work);
        else
            work();
    }

    // A write failed: nothing is put in place, and the error is told.
    void Fail(int error)
    {
        m_bFailed = true;
        m_SystemError = m_WriteError = error;
        NoteFailedSystemCall("a write", error);
    }

    void Release()
    {
        if (m_Folder >= 0)
            close(m_Folder);
        m_Folder = -1;
    }

    int m_Folder;            // the held folder (owned)
    std::string m_Temporary; // name of the temporary file in it
    std::string m_Target;    // name of the file it replaces
    CNode const m_Old;       // the file at the target as the writing began, if any: the only one replaced
    CNode const m_Made;      // the temporary file
    bool const m_bLinked;    // the target was reached through the name's links
    bool m_bFinished = false; // every byte on disk and the file closed
    int m_Lock = -1;          // then holds the lock until settled (owned); -1: no descriptor to spare
    std::function<void(CLaterWork)> m_Later; // then takes what follows, for the writer's thread
    bool m_bFailed = false;                  // a write, truncation or sync failed: nothing is put in place
    int m_WriteError = 0;                    // then the error number of the call that failed
    bool m_bSettled = false;                 // put in place, or refused
    bool m_bPlaced = false;                  // then whether it is in place
    int m_PlaceError = 0;                    // and 0, or the error number of the call that failed
};
} // namespace

bool CFolderHandle::FindEntryIn(int folder, char const* name, std::string* found)
{
    struct stat info;
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        *found = name;
        return true;
    }
    // Only no such name as written asks for one in other letter case: a name
    // too long for any file is too long in every case. A look or listing
    // the system fails is kept for whoever asks whether it failed, and
    // errno still tells the caller.
    if (errno != ENOENT)
    {
        if (!IsNothingByThatName(errno, name))
            NoteFailedSystemCall("a look at a file", errno);
        return false;
    }
    int const listing =
        os::AgainIfInterrupted([folder] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
    if (!entries)
    {
        int const error = errno ? errno : EIO;
        if (listing >= 0)
            close(listing);
        NoteFailedSystemCall("the listing of a folder", error);
        errno = error;
        return false;
    }
    size_t const length = strlen(name);
    for (;;)
    {
        errno = 0;
        dirent* entry = readdir(entries);
        if (!entry)
        {
            // A listing the system fails is not one without the name.
            int const error = errno;
            if (error != 0)
                NoteFailedSystemCall("the listing of a folder", error);
            closedir(entries);
            errno = error ? error : ENOENT;
            return false;
        }
        if (strlen(entry->d_name) == length && strcasecmp(entry->d_name, name) == 0)
        {
            *found = entry->d_name;
            closedir(entries);
            return true;
        }
    }
}

CFolderHandle::~CFolderHandle()
{
    Close();
}

CFolderHandle::CFolderHandle(CFolderHandle&& other) noexcept : m_Descriptor(other.m_Descriptor)
{
    other.m_Descriptor = -1;
}

CFolderHandle& CFolderHandle::operator=(CFolderHandle&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_Descriptor = other.m_Descriptor;
        other.m_Descriptor = -1;
    }
    return *this;
}

void CFolderHandle::Close()
{
    if (m_Descriptor >= 0)
        close(m_Descriptor);
    m_Descriptor = -1;
}

bool CFolderHandle::Open(char const* path)
{
    Close();
    if (!path || !*path || !os::EnterFileWorkFolderFor(path))
        return false;
    m_Descriptor = os::AgainIfInterrupted([path] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return m_Descriptor >= 0;
}

bool CFolderHandle::OpenBelow(CFolderHandle const& base, char const* relative, bool makeFolders)
{
    int folder = relative && IsNameInsideFolder(relative) ? Duplicate(base.m_Descriptor) : -1;
    // base may be this handle: it is duplicated before it is let go.
    Close();
    if (folder < 0)
        return false;
    char const* p = relative;
    while (*p)
    {
        while (IsSeparator(*p))
            ++p;
        char const* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        std::string const part(p, end);
        p = end;
        if (part.empty() || part == ".")
            continue;
        std::string name;
        if (!FindEntryIn(folder, part.c_str(), &name))
        {
            // Made here, or by someone else at the same moment: either way
            // the open below takes only a real folder.
            if (!makeFolders || (mkdirat(folder, part.c_str(), 0700) != 0 && errno != EEXIST))
            {
                close(folder);
                return false;
            }
            name = part;
        }
        int const next = os::AgainIfInterrupted(
            [&] { return openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        close(folder);
        if (next < 0)
            return false;
        folder = next;
    }
    m_Descriptor = folder;
    return true;
}

bool CFolderHandle::FindEntry(char const* name, std::string* found) const
{
    return IsOpen() && name && *name && found && FindEntryIn(m_Descriptor, name, found);
}

bool CFolderHandle::PutInPlace(CFileBuf* source, CFound* found, CFolderSync* synced)
{
    if (found)
        *found = CFound();
    if (synced)
        synced->reset();
    auto* replacement = dynamic_cast<CFolderReplacementFileBuf*>(source);
    if (!replacement || !replacement->IsFinished())
        return true;
    return replacement->Place(found, synced);
}

CFileBuf* CFolderHandle::CreateReplacement(char const* name, bool throughLinks, CFound* found) const
{
    if (found)
        *found = CFound();
    // Refused for the name, or for what stands there, no call failed:
    // errno is 0 then, and otherwise the failed call's.
    if (!IsOpen() || !name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return errno = 0, nullptr;
    for (char const* c = name; *c; ++c)
        if (IsSeparator(*c))
            return errno = 0, nullptr;
    std::string target;
    if (!FindEntry(name, &target))
        target = name;
    // The folder the file is made and renamed in: this one, or the one the
    // name's links end in.
    int folder = Duplicate(m_Descriptor);
    if (folder < 0)
        return nullptr;
    auto refuse = [&folder](int error) -> CFileBuf*
    {
        close(folder);
        errno = error;
        return nullptr;
    };
    // A call failing while the links are followed is told with the name.
    auto unfollowed = [&refuse, found](int error) -> CFileBuf*
    {
        if (found)
            found->throughLinks = true;
        return refuse(error);
    };
    struct stat info;
    bool exists = fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return refuse(errno);
    // Followed as the system follows a name: a relative link from the folder
    // it stands in, the folders in a link's text through their own links,
    // as many links as the system takes for one name.
    int const kMostLinks = 40;
    bool linked = false;
    for (int links = 0; throughLinks && exists && S_ISLNK(info.st_mode); ++links)
    {
        if (links == kMostLinks)
            return unfollowed(ELOOP);
        char text[PATH_MAX];
        ssize_t const length = readlinkat(folder, target.c_str(), text, sizeof text);
        if (length < 0)
            return unfollowed(errno);
        if (size_t(length) >= sizeof text)
            return unfollowed(ENAMETOOLONG);
        std::string const link(text, size_t(length));
        size_t const slash = link.rfind('/');
        target = slash == std::string::npos ? link : link.substr(slash + 1);
        if (target.empty())
            target = "."; // a link to "folder/" ends at that folder
        if (slash != std::string::npos)
        {
            std::string const part = link.substr(0, slash == 0 ? 1 : slash);
            int const next = os::AgainIfInterrupted(
                [&] { return openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
            if (next < 0)
                return unfollowed(errno);
            close(folder);
            folder = next;
        }
        linked = true;
        exists = fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return unfollowed(errno);
    }
    if (exists && !S_ISREG(info.st_mode))
    {
        if (found)
        {
            found->kind = info.st_mode & S_IFMT;
            found->throughLinks = linked;
        }
        return refuse(0);
    }

    // What writers killed mid-write left beside this target goes first.
    RemoveStaleTemporariesAt(folder, "", target.c_str());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = NewTemporaryName(target);
        // A new file's mode is what a plain create would give it (the umask
        // applies); a replaced file keeps its own.
        fd = os::AgainIfInterrupted(
            [&] {
                return openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
            });
        if (fd < 0 && errno != EEXIST)
            return refuse(errno);
        // Locked until renamed or removed, so that no sweep takes it; one
        // that a sweep took before the lock is tried again, and one the
        // system would not lock goes first.
        if (fd >= 0 && !LockNewTemporaryAt(folder, temporary.c_str(), fd))
        {
            struct stat opened, named;
            if (fstat(fd, &opened) == 0 &&
                fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
                unlinkat(folder, temporary.c_str(), 0);
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return refuse(errno);
    // A downloaded file never runs as its owner or group.
    struct stat made;
    FILE* file = (!exists || fchmod(fd, info.st_mode & 0777) == 0) && fstat(fd, &made) == 0
                     ? fdopen(fd, "w+b")
                     : nullptr;
    if (!file)
    {
        int const error = errno ? errno : EIO;
        close(fd);
        unlinkat(folder, temporary.c_str(), 0);
        return refuse(error);
    }
    CFolderReplacementFileBuf::CNode old, own;
    old.exists = exists;
    old.device = exists ? info.st_dev : 0;
    old.inode = exists ? info.st_ino : 0;
    own.exists = true;
    own.device = made.st_dev;
    own.inode = made.st_ino;
    return new CFolderReplacementFileBuf(folder, temporary, target, file, old, own, linked);
}
