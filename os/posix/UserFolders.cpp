#include "os/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// An environment variable that holds an absolute path, else false.
bool AbsoluteFromEnvironment(char const* name, std::string& path)
{
    char const* value = std::getenv(name);
    if (!value || value[0] != '/')
        return false;
    path = value;
    return true;
}

void RemoveTrailingSlashes(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}
} // namespace

bool GetHomeFolder(std::string& path)
{
    char const* home = std::getenv("HOME");
    if (home && home[0] != '\0')
    {
        path = home;
        RemoveTrailingSlashes(path);
        return true;
    }
    // No HOME (a service or a stripped environment): ask the password database.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry;
    passwd* result = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_dir || result->pw_dir[0] == '\0')
        return false;
    path = result->pw_dir;
    RemoveTrailingSlashes(path);
    return true;
}

namespace
{
// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
bool XdgFolder(char const* variable, char const* belowHome, std::string& path)
{
    if (AbsoluteFromEnvironment(variable, path))
    {
        RemoveTrailingSlashes(path);
        return true;
    }
    if (!GetHomeFolder(path))
        return false;
    path += belowHome;
    return true;
}
} // namespace

bool GetUserDataHome(std::string& path)
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share", path);
}

bool GetUserConfigHome(std::string& path)
{
    return XdgFolder("XDG_CONFIG_HOME", "/.config", path);
}

bool GetProductUserFolder(std::string& path)
{
    if (!GetUserDataHome(path))
        return false;
    path += "/NimbrelSolution";
    return true;
}

bool GetProductSharedFolder(std::string& path)
{
    if (AbsoluteFromEnvironment("NIMBREL_SHARED_DIR", path))
    {
        RemoveTrailingSlashes(path);
        return true;
    }
    if (!GetProductUserFolder(path))
        return false;
    path += "/Shared";
    return true;
}

bool CreateFolderPath(std::string const& path, mode_t mode)
{
    if (path.empty())
        return false;
    // Walk down from the root so that every missing level gets the mode.
    size_t position = 0;
    while (position != std::string::npos)
    {
        position = path.find('/', position + 1);
        std::string level = path.substr(0, position);
        if (level.empty() || level.back() == '/')
            continue;
        struct stat status;
        if (stat(level.c_str(), &status) == 0)
        {
            if (!S_ISDIR(status.st_mode))
                return false;
            continue;
        }
        if (mkdir(level.c_str(), mode) != 0)
        {
            if (errno != EEXIST)
                return false;
            if (stat(level.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                return false;
            continue;
        }
        // mkdir applies the umask; the caller's mode is what it asked for.
        chmod(level.c_str(), mode);
    }
    return true;
}
