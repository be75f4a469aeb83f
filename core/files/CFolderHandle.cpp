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

// A disk source writing a temporary file in a held folder; Close renames it
// over the target in that same folder. Its bytes go straight to the file's
// descriptor, never into a stdio buffer: a forked copy of the process holds
// none of them, so its exit writes nothing into the file a second time.
class CFolderReplacementFileBuf : public CFileBuf
{
public:
    CFolderReplacementFileBuf(int folder, std::string temporary, std::string target, FILE* file)
        : m_Folder(folder), m_Temporary(std::move(temporary)), m_Target(std::move(target))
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

    // No later work is taken: a writer with a thread of its own puts the
    // file in place on that thread too (CFolderHandle::PutInPlace).
    bool FinishWriting(std::function<void(CLaterWork)>) override
    {
        m_SystemError = 0;
        if (!m_pFile)
        {
            m_SystemError = m_Lock >= 0 ? 0 : m_WriteError;
            return m_Lock >= 0;
        }
        // The lock stays with a descriptor of its own until the rename, so
        // that no sweep takes the file before it is in place.
        errno = 0;
        int const synced = m_bFailed ? 0 : os::AgainIfInterrupted([this] { return fsync(fileno(m_pFile)); });
        if (!m_bFailed && synced != 0)
            Fail(errno ? errno : EIO);
        int const lock = m_bFailed ? -1 : fcntl(fileno(m_pFile), F_DUPFD_CLOEXEC, 0);
        if (!m_bFailed && lock < 0)
            Fail(errno);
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
        return true;
    }

    // The finished file renamed over its target and the folder synced, on
    // the calling thread: whatever the rename replaces, or a refused rename
    // leaves to remove, is freed here. 0, or the error number of the failed
    // rename (the file then removed) or sync (the file then in place).
    int PutInPlace()
    {
        int error = Rename();
        close(m_Lock);
        m_Lock = -1;
        if (error == 0)
            error = SyncFolder(m_Folder);
        Release();
        m_bSettled = true;
        m_SystemError = m_PlaceError = error;
        return error;
    }

    bool IsFinished() const { return !m_pFile && m_Lock >= 0; }

    bool Close() override
    {
        int error = 0;
        if (m_pFile)
        {
            // Not finished by a writer of its own: synced here, and renamed
            // while its descriptor, and with it the lock, is still open, so
            // that no sweep takes it first.
            errno = 0;
            int const synced =
                m_bFailed ? 0 : os::AgainIfInterrupted([this] { return fsync(fileno(m_pFile)); });
            if (!m_bFailed && synced != 0)
                Fail(errno ? errno : EIO);
            error = m_bFailed ? m_WriteError : Rename();
            if (m_bFailed)
                unlinkat(m_Folder, m_Temporary.c_str(), 0);
            errno = 0;
            if (fclose(m_pFile) != 0 && error == 0)
                error = errno ? errno : EIO;
            m_pFile = nullptr;
            if (error == 0)
                error = SyncFolder(m_Folder);
        }
        else if (m_Lock >= 0)
            error = PutInPlace(); // finished, and not put in place yet
        else if (m_bSettled)
            error = m_PlaceError; // put in place, or removed, already
        else
            error = m_WriteError ? m_WriteError : EBADF;
        Release();
        bool const closed = CFileBuf::Close();
        m_SystemError = error;
        return closed && error == 0;
    }

    void DiscardReplacement() override
    {
        if (m_pFile || m_Lock >= 0)
        {
            if (m_pFile)
                fclose(m_pFile);
            m_pFile = nullptr;
            unlinkat(m_Folder, m_Temporary.c_str(), 0);
            if (m_Lock >= 0)
                close(m_Lock);
            m_Lock = -1;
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
    // Puts the file in place; 0, or the error number of the failed rename
    // (the file is then removed).
    int Rename()
    {
        errno = 0;
        if (renameat(m_Folder, m_Temporary.c_str(), m_Folder, m_Target.c_str()) == 0)
            return 0;
        int const error = errno ? errno : EIO;
        NoteFailedSystemCall("a rename", error);
        // Removed while the lock's descriptor still holds it: its blocks go
        // as that descriptor closes, on the same thread.
        unlinkat(m_Folder, m_Temporary.c_str(), 0);
        return error;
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
    int m_Lock = -1;         // once the writing is finished: holds the lock until the rename (owned)
    bool m_bFailed = false;  // a write, truncation or sync failed: nothing is put in place
    int m_WriteError = 0;    // then the error number of the call that failed
    bool m_bSettled = false; // put in place, or removed by a refused rename
    int m_PlaceError = 0;    // then 0, or the error number of the rename or sync that failed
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

bool CFolderHandle::PutInPlace(CFileBuf* source)
{
    auto* replacement = dynamic_cast<CFolderReplacementFileBuf*>(source);
    if (!replacement || !replacement->IsFinished())
        return true;
    return replacement->PutInPlace() == 0;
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
            return refuse(ELOOP);
        char text[PATH_MAX];
        ssize_t const length = readlinkat(folder, target.c_str(), text, sizeof text);
        if (length < 0)
            return refuse(errno);
        if (size_t(length) >= sizeof text)
            return refuse(ENAMETOOLONG);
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
                return refuse(errno);
            close(folder);
            folder = next;
        }
        linked = true;
        exists = fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return refuse(errno);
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
        // that a sweep took before the lock is tried again.
        if (fd >= 0 && !LockNewTemporaryAt(folder, temporary.c_str(), fd))
        {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return refuse(errno);
    FILE* file = !exists || fchmod(fd, info.st_mode & 07777) == 0 ? fdopen(fd, "w+b") : nullptr;
    if (!file)
    {
        int const error = errno ? errno : EIO;
        close(fd);
        unlinkat(folder, temporary.c_str(), 0);
        return refuse(error);
    }
    return new CFolderReplacementFileBuf(folder, temporary, target, file);
}
