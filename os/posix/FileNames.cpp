/*
 * Checks names and file types, flushes folders to disk and reads whole regular files into memory.
 * ReadOwnFile opens through OpenRegularFile, which rejects whatever is not a regular file, and its
 * failures pass through Refuse or Failed into the caller's FileNotRead. The functions keep no
 * state of their own. They report through errno, where 0 after a failed open means that the path
 * opened but is of the wrong type.
 */
#include "os/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os
{
bool EndsWithNoCase(std::string_view text, char const* suffix)
{
    size_t const length = std::strlen(suffix);
    return text.size() >= length && strncasecmp(text.data() + text.size() - length, suffix, length) == 0;
}

bool IsRegularFile(std::string const& path, int* error)
{
    struct stat info;
    bool const looked = lstat(path.c_str(), &info) == 0;
    // A failed lookup never stores 0, so false with 0 means that something else is there, such as
    // a folder or a symbolic link, which lstat does not follow.
    if (error)
        *error = looked ? 0 : errno ? errno : EIO;
    return looked && S_ISREG(info.st_mode);
}

bool SyncFolder(std::string const& folder)
{
    if (folder.empty())
        return errno = ENOENT, false;
    return SyncFolderAt(AT_FDCWD, folder);
}

bool SyncFolderAt(int dir, std::string const& folder)
{
    int const fd = AgainIfInterrupted(
        [&] { return openat(dir, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    bool const synced = AgainIfInterrupted([fd] { return fsync(fd); }) == 0;
    // close may overwrite errno, and the caller needs the one fsync left.
    int const error = errno;
    close(fd);
    errno = error;
    return synced;
}

int OpenRegularFile(char const* path, int flags, struct stat* info)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int const fd = AgainIfInterrupted([=] { return open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    struct stat own;
    struct stat& found = info ? *info : own;
    bool const looked = fstat(fd, &found) == 0;
    if (!looked || !S_ISREG(found.st_mode))
    {
        int const error = looked ? 0 : errno ? errno : EIO;
        close(fd);
        errno = error;
        return -1;
    }
    // Reads and writes of a regular file never wait anyway; the flag goes
    // so that a caller that hands the descriptor on sees it as opened.
    int const status = fcntl(fd, F_GETFL);
    if (status >= 0)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

namespace
{
bool Refuse(FileNotRead* why, int error, mode_t type, std::string reason)
{
    if (why)
    {
        why->error = error;
        why->type = type;
        why->reason = std::move(reason);
    }
    return false;
}

bool Failed(FileNotRead* why, int error)
{
    return Refuse(why, error, 0, std::strerror(error));
}
} // namespace

bool ReadOwnFile(std::string const& path, std::vector<uint8_t>& out, size_t maxBytes, FileNotRead* why)
{
    out.clear();
    struct stat info;
    int const fd = OpenRegularFile(path.c_str(), O_RDONLY, &info);
    if (fd < 0 && errno != 0)
        return Failed(why, errno);
    // errno is 0 here, so fstat succeeded and info holds the type that was found.
    if (fd < 0)
    {
        mode_t const type = info.st_mode & S_IFMT;
        return Refuse(why, 0, type, type == S_IFDIR ? std::strerror(EISDIR) : "it is not a regular file");
    }
    // A limit of 2097152 reads "2 MiB", one of 1500 reads "1500 bytes".
    std::string const tooLarge = "it is larger than " +
                                 (maxBytes % (1u << 20) == 0 && maxBytes > 0
                                      ? std::to_string(maxBytes >> 20) + " MiB"
                                      : std::to_string(maxBytes) + " bytes");
    if (uint64_t(info.st_size) > maxBytes)
    {
        close(fd);
        return Refuse(why, 0, S_IFREG, tooLarge);
    }
    // The buffer is sized once from the file's size (a font is most of a
    // MiB: growing by doubling copied and touched about twice that), and
    // grows only if the file is longer than it said.
    size_t used = 0;
    out.resize(size_t(info.st_size) + 1); // the extra byte finds the end without a second read
    for (;;)
    {
        if (used == out.size())
        {
            // A file of exactly maxBytes leaves the extra byte free and ends at a read of 0;
            // filling it proves the file too long.
            if (used > maxBytes)
            {
                close(fd);
                out.clear();
                return Refuse(why, 0, S_IFREG, tooLarge);
            }
            // A file that gives its size as 0 but holds more, with maxBytes 100000, gets buffers
            // of 1, 65536 and then 100001 bytes.
            out.resize(std::min(std::max(used * 2, size_t(65536)), maxBytes + 1));
        }
        ssize_t const n = AgainIfInterrupted([&] { return read(fd, out.data() + used, out.size() - used); });
        if (n < 0)
        {
            int const error = errno;
            close(fd);
            out.clear();
            return Failed(why, error);
        }
        if (n == 0)
            break;
        used += size_t(n);
    }
    close(fd);
    out.resize(used);
    return true;
}
} // namespace os
