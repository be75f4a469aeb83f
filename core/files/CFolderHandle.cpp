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

    bool FinishWriting(std::function<void(CLaterWork)> later) override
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
        // The file being replaced is held open until the folder is synced,
        // so that the rename, which drops its last link, frees none of its
        // blocks: they go with this descriptor, on the writer's thread. With
        // none to be had the rename frees them, as it would without a writer
        // of its own; nothing is lost.
        m_Later = std::move(later);
        if (m_Later)
            m_Replaced = os::AgainIfInterrupted(
                [this] { return openat(m_Folder, m_Target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        return true;
    }

    bool Close() override
    {
        int error = 0;
        if (m_pFile)
        {
            // Not finished by a writer of its own: synced here, and renamed
            // while its descriptor, and with it the lock, is still open, so
            // that no sweep takes it first.
            errno = 0;
            int const synced = m_bFailed ? 0 : os::AgainIfInterrupted([this] { return fsync(fileno(m_pFile)); });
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
        {
            // Finished: only the rename is left, with the lock still held.
            error = Rename();
            close(m_Lock);
            m_Lock = -1;
            if (error == 0 && m_Later)
            {
                int const folder = m_Folder, replaced = m_Replaced;
                m_Folder = m_Replaced = -1;
                m_Later(
                    [folder, replaced]
                    {
                        if (int const error = SyncFolder(folder))
                            NoteFailedSystemCall("the sync of a folder", error);
                        if (replaced >= 0)
                            close(replaced);
                        close(folder);
                    });
            }
            else if (error == 0)
                error = SyncFolder(m_Folder);
        }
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
        return errno ? errno : EIO;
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
        if (m_Replaced >= 0)
            close(m_Replaced);
        m_Replaced = -1;
    }

    int m_Folder;            // the held folder (owned)
    std::string m_Temporary; // name of the temporary file in it
    std::string m_Target;    // name of the file it replaces
    int m_Lock = -1;         // once the writing is finished: holds the lock until the rename (owned)
    int m_Replaced = -1;     // then, with a writer's thread to hand it to: the file being replaced (owned)
    std::function<void(CLaterWork)> m_Later; // takes what follows the rename, for the writer's thread
    bool m_bFailed = false;  // a write, truncation or sync failed: nothing is put in place
    int m_WriteError = 0;    // then the error number of the call that failed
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

CFileBuf* CFolderHandle::CreateReplacement(char const* name) const
{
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
    struct stat info;
    bool const exists = fstatat(m_Descriptor, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return errno = 0, nullptr;
    if (!exists && errno != ENOENT)
        return nullptr;

    // What writers killed mid-write left beside this target goes first.
    RemoveStaleTemporariesAt(m_Descriptor, "", target.c_str());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = NewTemporaryName(target);
        // A new file's mode is what a plain create would give it (the umask
        // applies); a replaced file keeps its own.
        fd = os::AgainIfInterrupted(
            [&] {
                return openat(m_Descriptor, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
            });
        if (fd < 0 && errno != EEXIST)
            return nullptr;
        // Locked until renamed or removed, so that no stale-file sweep takes
        // it; one that a sweep took before the lock is tried again.
        if (fd >= 0 && !LockNewTemporaryAt(m_Descriptor, temporary.c_str(), fd))
        {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return nullptr;
    int const folder = Duplicate(m_Descriptor);
    FILE* file =
        folder >= 0 && (!exists || fchmod(fd, info.st_mode & 07777) == 0) ? fdopen(fd, "w+b") : nullptr;
    if (!file)
    {
        close(fd);
        unlinkat(m_Descriptor, temporary.c_str(), 0);
        if (folder >= 0)
            close(folder);
        return nullptr;
    }
    return new CFolderReplacementFileBuf(folder, temporary, target, file);
}
