// Program folder, module paths, working folder and the per-user data folder.
// Paths come from /proc/self/exe, never from the working folder, so that the
// product finds its files wherever it is started from.
#include "os/ApplicationIdentity.h"
#include "os/Platform.h"
#include "os/UserFolders.h"
#include "os/posix/ProgramPathRules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <strings.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex g_ProgramPathMutex;
std::string g_ProgramPath; // fixed by the first success
bool g_ProgramPathKnown = false;

char g_ProgramFileName[kPlatformPathSize];

bool EndsWithNoCase(std::string const& text, char const* suffix)
{
    size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Copies text into a buffer of size bytes when it fits with its terminator;
// otherwise leaves the empty text (when there is room for it) and fails.
bool CopyIfFits(std::string const& text, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    if (text.size() >= size)
    {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void RemoveTrailingSlashes(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}
} // namespace

std::string ResourcesFolderForProgram(std::string const& executable)
{
    size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    std::string folder = executable.substr(0, slash);
    RemoveTrailingSlashes(folder);
    if (folder.empty())
        return "/";
    static char const kBundleExecutableFolder[] = "/Contents/MacOS";
    if (EndsWithNoCase(folder, kBundleExecutableFolder))
        folder =
            folder.substr(0, folder.size() - (sizeof kBundleExecutableFolder - 1)) + "/Contents/Resources";
    static char const kMisplacedResources[] = "/Contents/MacOS/Resources";
    if (folder.size() > 24 && EndsWithNoCase(folder, kMisplacedResources))
        folder = folder.substr(0, folder.size() - (sizeof kMisplacedResources - 1));
    if (folder.empty())
        return "/";
    return folder;
}

std::string RunningProgramPath()
{
    std::vector<char> buffer(1024);
    for (;;)
    {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (size_t(length) < buffer.size())
            return std::string(buffer.data(), size_t(length));
        if (buffer.size() >= (1u << 16))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

int GetProgramPath(char* buffer, unsigned int size)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_ProgramPathMutex);
        if (!g_ProgramPathKnown)
        {
            std::string executable = RunningProgramPath();
            if (executable.empty() || executable[0] != '/')
            {
                if (buffer && size > 0)
                    buffer[0] = '\0';
                return 0;
            }
            g_ProgramPath = ResourcesFolderForProgram(executable);
            g_ProgramPathKnown = !g_ProgramPath.empty();
        }
        path = g_ProgramPath;
    }
    return CopyIfFits(path, buffer, size) ? 1 : 0;
}

int SetCurrentDirectoryToProgramDirectory()
{
    char path[kPlatformPathSize];
    if (!GetProgramPath(path, sizeof path) || path[0] == '\0')
        return 1;
    size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/')
        path[--length] = '\0';
    return chdir(path);
}

bool SetProgramFileName(char const* name)
{
    if (!name || std::strlen(name) >= sizeof g_ProgramFileName)
        return false;
    std::strcpy(g_ProgramFileName, name);
    return true;
}

char const* GetProgramFileName()
{
    return g_ProgramFileName;
}

int GetModuleFileName(HMODULE module, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    std::string path;
    if (module)
    {
        Dl_info info;
        if (dladdr(module, &info) == 0 || !info.dli_fname || info.dli_fname[0] == '\0')
            return 0;
        path = info.dli_fname;
        // The loader names the main program by the name it was started with;
        // the kernel knows its real path. The main program is the object
        // that holds the program headers the kernel loaded.
        Dl_info mainInfo;
        void const* programHeaders = reinterpret_cast<void const*>(getauxval(AT_PHDR));
        bool inMainProgram =
            programHeaders && dladdr(programHeaders, &mainInfo) != 0 && mainInfo.dli_fbase == info.dli_fbase;
        if (inMainProgram)
            path = RunningProgramPath();
        else if (path[0] != '/')
        {
            // A library loaded by a relative name: resolve it as the loader did.
            char* absolute = realpath(path.c_str(), nullptr);
            path = absolute ? absolute : "";
            std::free(absolute);
        }
    }
    else
        path = RunningProgramPath();
    if (path.empty())
        return 0;
    return CopyIfFits(path, buffer, size_t(size)) ? 1 : 0;
}

int SetCurrentDirectory(char const* path)
{
    if (!path)
        return 1;
    return chdir(path) == 0 ? 0 : 1;
}

int32_t GetCurrentDirectory(int32_t size, char* buffer)
{
    std::vector<char> current(kPlatformPathSize);
    while (!getcwd(current.data(), current.size()))
    {
        if (errno != ERANGE || current.size() >= (1u << 16))
        {
            if (buffer && size > 0)
                buffer[0] = '\0';
            return 0;
        }
        current.resize(current.size() * 2);
    }
    std::string path(current.data());
    if (!buffer)
        return int32_t(path.size() + 1);
    if (size <= 0 || !CopyIfFits(path, buffer, size_t(size)))
        return 0;
    return int32_t(path.size());
}

char* Mac_BuildSafeDataDirectory(char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    std::string path;
    if (!buffer || size <= 0 || !GetProductUserFolder(path))
        return nullptr;
    path += "/Data/";
    path += std::to_string(GetApplicationID());
    path += "/";
    if (path.size() >= size_t(kPlatformPathSize) || path.size() >= size_t(size))
        return nullptr;
    // A folder that already exists is the normal case; a failure to create
    // one shows when the caller opens a file in it.
    CreateFolderPath(path, 0700);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}
