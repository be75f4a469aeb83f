#include "os/FileNames.h"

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

bool IsRegularFile(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SyncFolder(std::string const& folder)
{
    int const fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool const synced = fsync(fd) == 0;
    close(fd);
    return synced;
}
} // namespace os
