#include "os/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<unsigned> g_TemporaryCounter{0};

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

bool WriteFileAtomically(char const* path, void const* data, size_t size, mode_t mode)
{
    if (!path || path[0] == '\0' || (!data && size > 0))
        return false;
    std::string target(path);
    std::string folder;
    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return false;
    folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);

    // A hidden name in the same folder, so that the rename stays on one file
    // system and a reader never sees it as a value.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", int(getpid()), g_TemporaryCounter.fetch_add(1));
        temporary = folder + "." + name + suffix;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, static_cast<unsigned char const*>(data), size);
    ok = ok && fchmod(fd, mode) == 0;
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporary.c_str(), path) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}
