#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/FileWorkFolder.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
char const kTemporaryMarker[] = ".~nimbreltmp.";
// Bytes of a target's name kept in its temporaries' names.
size_t const kTemporaryNameBaseMax = 200;
char const kTagCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool WriteAll(int fd, unsigned char const* data, size_t size)
{
    while (size > 0)
    {
        ssize_t written = write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}
} // namespace

size_t const kTemporaryTagLength = 6;

std::string TemporaryNamePrefix(std::string const& target)
{
    return "." + target.substr(0, kTemporaryNameBaseMax) + kTemporaryMarker;
}

std::string NewTemporaryName(std::string const& target)
{
    static std::atomic<uint64_t> counter{0};
    uint64_t x = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^ (uint64_t(getpid()) << 32) ^
                 uint64_t(time(nullptr)) ^ uint64_t(clock());
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    std::string name = TemporaryNamePrefix(target);
    for (size_t i = 0; i < kTemporaryTagLength; ++i, x /= 62)
        name += kTagCharacters[x % 62];
    return name;
}

bool IsTemporaryNameOf(char const* name, std::string const& target)
{
    std::string const prefix = TemporaryNamePrefix(target);
    size_t const length = std::strlen(name);
    if (length != prefix.size() + kTemporaryTagLength || std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
        return false;
    for (char const* c = name + prefix.size(); *c; ++c)
        if (!std::strchr(kTagCharacters, *c))
            return false;
    return true;
}

// Both the folder's listing and every name below are taken relative to dir
// (AT_FDCWD for a plain path), so a caller holding a folder's descriptor never
// has its names resolved again through links.
void RemoveStaleTemporariesAt(int dir, char const* folder, char const* target)
{
    std::string const base = folder ? folder : "";
    if (!target || !*target)
        return;
    char const* listed = base.empty() ? "." : base.c_str();
    if (dir == AT_FDCWD && !os::EnterFileWorkFolderFor(listed))
        return;
    int listFd = openat(dir, listed, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* listing = fdopendir(listFd);
    if (!listing)
    {
        close(listFd);
        return;
    }
    while (dirent* entry = readdir(listing))
    {
        if (!IsTemporaryNameOf(entry->d_name, target))
            continue;
        std::string const path = base + entry->d_name;
        int fd = openat(dir, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        // Only this user's own, unheld files: another user's, or one a live
        // writer holds locked, stays.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            struct stat named;
            if (fstatat(dir, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
                named.st_ino == info.st_ino)
                unlinkat(dir, path.c_str(), 0);
        }
        close(fd);
    }
    closedir(listing);
}

void RemoveStaleTemporaries(char const* folder, char const* target)
{
    RemoveStaleTemporariesAt(AT_FDCWD, folder, target);
}

bool LockNewTemporaryAt(int dir, char const* path, int fd)
{
    struct stat opened, named;
    return flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 &&
           fstatat(dir, path, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

bool WriteFileAtomicallyAt(int dir, char const* path, void const* data, size_t size, mode_t mode)
{
    if (!path || path[0] == '\0' || (!data && size > 0))
        return errno = EINVAL, false;
    if (dir == AT_FDCWD && !os::EnterFileWorkFolderFor(path))
        return false;
    std::string target(path);
    std::string folder;
    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return errno = EISDIR, false;
    folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);

    // A hidden name in the same folder, so that the rename stays on one file
    // system and a reader never sees it as a value. It is locked from its
    // creation until its rename; what killed writers left behind goes first.
    RemoveStaleTemporariesAt(dir, folder.c_str(), name.c_str());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = folder + NewTemporaryName(name);
        fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
        if (fd >= 0 && !LockNewTemporaryAt(dir, temporary.c_str(), fd))
        {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return errno = EEXIST, false;

    // The lock lasts while any descriptor of the file is open: a second one
    // holds it, so that no sweep takes the file before its rename, while the
    // first is closed and checked (a close may report a write the file
    // system put off). Only a file stored whole is renamed. With no
    // descriptor to spare the lock goes with the close: a sweep in that
    // moment makes the rename fail, and that is reported.
    bool ok = WriteAll(fd, static_cast<unsigned char const*>(data), size) && fchmod(fd, mode) == 0 &&
              fsync(fd) == 0;
    int error = ok ? 0 : errno;
    int const holder = ok ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (close(fd) != 0 && ok)
        ok = false, error = errno;
    ok = ok && renameat(dir, temporary.c_str(), dir, path) == 0;
    if (!ok && error == 0)
        error = errno;
    if (!ok)
        unlinkat(dir, temporary.c_str(), 0);
    if (holder >= 0)
        close(holder); // its bytes were stored and checked above; renamed, its lock guards nothing
    // The rename is on disk only once the folder is: until then a power loss
    // may bring the old file back.
    if (ok && !os::SyncFolderAt(dir, folder))
        ok = false, error = errno;
    errno = error;
    return ok;
}

bool WriteFileAtomically(char const* path, void const* data, size_t size, mode_t mode)
{
    return WriteFileAtomicallyAt(AT_FDCWD, path, data, size, mode);
}
