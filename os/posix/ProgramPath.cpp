// Program folder, module paths, working folder and the per-user data folder.
// Paths come from /proc/self/exe, never from the working folder, so that the
// product finds its files wherever it is started from.
#include "os/ApplicationIdentity.h"
#include "os/FileNames.h"
#include "os/FileWorkFolder.h"
#include "os/Platform.h"
#include "os/UserFolders.h"
#include "os/posix/ProgramPathRules.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex g_ProgramPathMutex;
std::string g_ProgramPath; // fixed by the first success
bool g_ProgramPathKnown = false;

char g_ProgramFileName[kPlatformPathSize];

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

// The absolute path of a file the loader opened by a relative name, taken
// while the working folder is still the one the name was relative to: the
// name's folder resolved, its last part kept (a link keeps its own folder,
// as it does when the file is named by an absolute path).
std::string AbsoluteLoadedName(char const* name)
{
    std::string const text(name);
    size_t const slash = text.rfind('/');
    std::string const folder = slash == std::string::npos ? std::string(".") : text.substr(0, slash + 1);
    char* absolute = realpath(folder.c_str(), nullptr);
    if (!absolute)
        return std::string();
    std::string path = absolute;
    std::free(absolute);
    if (path != "/")
        path += '/';
    return path + (slash == std::string::npos ? text : text.substr(slash + 1));
}

// The object that holds this code (the engine library, or the program that
// links it), as it was loaded: a host may change its working folder before
// it asks where the library is, and a relative name then leads elsewhere.
char g_OwnObjectPath[kPlatformPathSize];

__attribute__((constructor)) void RecordOwnObjectPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void const*>(&RecordOwnObjectPath), &info) == 0 || !info.dli_fname ||
        info.dli_fname[0] == '\0' || info.dli_fname[0] == '/')
        return;
    CopyIfFits(AbsoluteLoadedName(info.dli_fname), g_OwnObjectPath, sizeof g_OwnObjectPath);
}

// The file mapped at address, from the kernel's list of mappings, which
// names files by absolute path whatever the working folder. Empty when
// nothing is mapped there or the file is gone.
std::string MappedFileAt(void const* address)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return std::string();
    uintptr_t const at = reinterpret_cast<uintptr_t>(address);
    std::string found;
    std::vector<char> line(kPlatformPathSize + 256);
    while (std::fgets(line.data(), int(line.size()), maps))
    {
        unsigned long start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line.data(), "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || pathAt == 0 ||
            at < start || at >= end)
            continue;
        found = line.data() + pathAt;
        while (!found.empty() && found.back() == '\n')
            found.pop_back();
        static char const kDeleted[] = " (deleted)";
        if (found.empty() || found[0] != '/' ||
            (found.size() >= sizeof kDeleted - 1 &&
             found.compare(found.size() - (sizeof kDeleted - 1), std::string::npos, kDeleted) == 0))
            found.clear();
        break;
    }
    std::fclose(maps);
    return found;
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
    if (os::EndsWithNoCase(folder, kBundleExecutableFolder))
        folder =
            folder.substr(0, folder.size() - (sizeof kBundleExecutableFolder - 1)) + "/Contents/Resources";
    static char const kMisplacedResources[] = "/Contents/MacOS/Resources";
    if (folder.size() > 24 && os::EndsWithNoCase(folder, kMisplacedResources))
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
    if (!os::EnterFileWorkFolder())
        return 1;
    char path[kPlatformPathSize];
    if (!GetProgramPath(path, sizeof path) || path[0] == '\0')
        return 1;
    size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/')
        path[--length] = '\0';
    return chdir(path);
}

void TakeFileSizeLimitsAndBrokenPipesAsFailedWrites()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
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
            // A library loaded by a relative name: the name is relative to
            // the folder current when it was loaded, never to today's.
            Dl_info ownInfo;
            bool const own = g_OwnObjectPath[0] != '\0' &&
                             dladdr(reinterpret_cast<void const*>(&RecordOwnObjectPath), &ownInfo) != 0 &&
                             ownInfo.dli_fbase == info.dli_fbase;
            path = own ? std::string(g_OwnObjectPath) : MappedFileAt(module);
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
    if (!os::EnterFileWorkFolder())
        return 1;
    return chdir(path) == 0 ? 0 : 1;
}

int32_t GetCurrentDirectory(int32_t size, char* buffer)
{
    if (!os::EnterFileWorkFolder())
    {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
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
