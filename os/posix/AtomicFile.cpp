#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/FileWorkFolder.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <climits>
#include <cstdlib>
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
        ssize_t const written = os::AgainIfInterrupted([&] { return write(fd, data, size); });
        if (written < 0)
            return false;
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
    if (length != prefix.size() + kTemporaryTagLength ||
        std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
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

namespace
{
bool ReplaceAt(int dir, char const* path, void const* data, size_t size, mode_t mode, bool* inPlace)
{
    if (inPlace)
        *inPlace = false;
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
    if (ok && inPlace)
        *inPlace = true;
    // The rename is on disk only once the folder is: until then a power loss
    // may bring the old file back.
    if (ok && !os::SyncFolderAt(dir, folder))
        ok = false, error = errno;
    errno = error;
    return ok;
}

// The descriptor of this process that the link at path stands for, when it
// is one of the links the system makes for a process's open descriptors
// (its folder is this process's, or one of its threads', "fd" folder of
// /proc, however it is named: /dev/fd, /proc/self/fd): -1 otherwise.
int OwnDescriptorLink(std::string const& path)
{
    size_t const slash = path.rfind('/');
    std::string const folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string const number = slash == std::string::npos ? path : path.substr(slash + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real))
        return -1;
    std::string const found = real;
    std::string const own = "/proc/" + std::to_string(getpid()) + "/";
    std::string const task = own + "task/";
    bool const ours =
        found == own + "fd" ||
        (found.compare(0, task.size(), task) == 0 && found.size() > task.size() + 3 &&
         found.compare(found.size() - 3, 3, "/fd") == 0 && found.find('/', task.size()) == found.size() - 3);
    return ours ? std::atoi(number.c_str()) : -1;
}

// Where the links at path lead: the first name of the chain that is no link
// (or no name yet), a relative link taken from the folder it stands in; or,
// at a link the system makes for one of this process's descriptors, that
// descriptor (*descriptor, else -1).
bool FollowLinks(std::string path, std::string* target, int* descriptor)
{
    *descriptor = -1;
    // As many links as the system itself follows for one name.
    int const kMostLinks = 40;
    for (int links = 0; links <= kMostLinks; ++links)
    {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
        {
            if (errno != ENOENT)
                return false;
            *target = path;
            return true;
        }
        if (!S_ISLNK(info.st_mode))
        {
            *target = path;
            return true;
        }
        if ((*descriptor = OwnDescriptorLink(path)) >= 0)
            return true;
        char text[PATH_MAX];
        ssize_t const length = readlink(path.c_str(), text, sizeof text);
        if (length < 0)
            return false;
        if (size_t(length) >= sizeof text)
            return errno = ENAMETOOLONG, false;
        std::string const link(text, size_t(length));
        size_t const slash = path.rfind('/');
        path = (!link.empty() && link[0] == '/') || slash == std::string::npos
                   ? link
                   : path.substr(0, slash + 1) + link;
    }
    return errno = ELOOP, false;
}

// Opens what the name opens for writing, as a shell's redirection does: a
// pipe, a terminal, a device, an open file the system names. A pipe
// without a reader is refused at once (ENXIO), never waited for; the
// descriptor returned blocks, so that a reader takes the bytes at its own
// pace.
int OpenStraight(char const* path, bool truncate)
{
    int const fd = os::AgainIfInterrupted(
        [&] { return open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0)); });
    if (fd < 0)
        return -1;
    int const status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        int const error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
} // namespace

bool OpenOutputPlace(char const* path, OutputPlace* place)
{
    place->descriptor = -1;
    place->replaced.clear();
    if (!path || path[0] == '\0')
        return errno = EINVAL, false;
    if (!os::EnterFileWorkFolderFor(path))
        return false;
    struct stat opened;
    bool const exists = stat(path, &opened) == 0;
    if (!exists && errno != ENOENT)
        return false;
    std::string target;
    int own = -1;
    if (!FollowLinks(path, &target, &own))
        return false;
    // One of this process's descriptors opened for no reading or writing,
    // as a standard descriptor the program started without is held (see
    // CheckStandardOutputsAsTheProgramEnds): what is written through it
    // fails as a write to it does, whatever it was opened on.
    int const ownFlags = own >= 0 ? fcntl(own, F_GETFL) : -1;
    if (ownFlags >= 0 && (ownFlags & O_PATH))
        return errno = EBADF, false;
    if (exists && S_ISDIR(opened.st_mode))
        return errno = EISDIR, false;
    struct stat held;
    if (own >= 0 && exists && S_ISREG(opened.st_mode) && fstat(own, &held) == 0 &&
        held.st_dev == opened.st_dev && held.st_ino == opened.st_ino)
    {
        // One of this process's own descriptors open on a file: the bytes
        // go where its own prints go, after what it printed so far. (A
        // pipe, terminal or device it leads to is opened again below, as
        // a shell does, so that a descriptor the process keeps non-blocking
        // never makes a write fail.)
        if (own == STDOUT_FILENO)
            fflush(stdout);
        else if (own == STDERR_FILENO)
            fflush(stderr);
        place->descriptor = fcntl(own, F_DUPFD_CLOEXEC, 0);
        return place->descriptor >= 0;
    }
    if (own >= 0 || (exists && !S_ISREG(opened.st_mode)))
        return (place->descriptor = OpenStraight(path, false)) >= 0;
    // The name the links lead to is replaced only when it is the file the
    // name opens: a link the system makes for another process's open file
    // may name a file deleted or elsewhere, and is written through.
    struct stat named;
    if (exists && (lstat(target.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
                   named.st_ino != opened.st_ino))
        return (place->descriptor = OpenStraight(path, true)) >= 0;
    place->replaced = target;
    return true;
}

namespace
{
// Writes the bytes into the descriptor and closes it.
bool WriteStraight(int fd, void const* data, size_t size, bool* inPlace)
{
    bool ok = WriteAll(fd, static_cast<unsigned char const*>(data), size);
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok)
        ok = false, error = errno;
    if (inPlace)
        *inPlace = ok;
    errno = error;
    return ok;
}
} // namespace

bool WriteFileAtomicallyAt(int dir, char const* path, void const* data, size_t size, mode_t mode,
                           bool* inPlace)
{
    return ReplaceAt(dir, path, data, size, mode, inPlace);
}

bool WriteFileAtomically(char const* path, void const* data, size_t size, mode_t mode, bool* inPlace)
{
    return ReplaceAt(AT_FDCWD, path, data, size, mode, inPlace);
}

bool WriteFileThroughLinks(char const* path, void const* data, size_t size, mode_t mode, bool* inPlace)
{
    if (inPlace)
        *inPlace = false;
    if (!data && size > 0)
        return errno = EINVAL, false;
    OutputPlace place;
    if (!OpenOutputPlace(path, &place))
        return false;
    if (place.descriptor >= 0)
        return WriteStraight(place.descriptor, data, size, inPlace);
    return ReplaceAt(AT_FDCWD, place.replaced.c_str(), data, size, mode, inPlace);
}
