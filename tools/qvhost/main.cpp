// qvhost: loads NimbrelSolution.so from a bundle, initialises it with the
// given identity, prints the version, the initialisation result, the last
// error and the named values asked for, shuts the library down and, when
// asked, does it all again (optionally unloading and loading the library in
// between).
//
//   qvhost [options] <bundle.app | Resources folder | library file>
//     --app-id N          application ID (default 1)
//     --name TEXT         application name (default "Sample")
//     --channel N         developer channel (default 0)
//     --price X           price (default 0)
//     --debug-build       tell the library the host was built with debug mode
//     --api-version N     interface version passed (default 6)
//     --value NAME        print a named value (repeatable)
//     --tracking TEXT     hand in tracking metadata
//     --repeat N          run N times (default 1)
//     --reload            unload and load the library between runs
//
//   qvhost --session WIDTHxHEIGHT [--mode 0-4] [--menu-type N] [--script FILE]
//          [--frames N] <bundle.app | Resources folder | library file>
//     initialises the library (application 1, "Sample"), enters a menu
//     session of that size (menu type 1 by default) and draws its frames into
//     a buffer of the mode (4, 32-bit, by default): one after entering, one
//     after every other script step, and one every 0.083 s while a wait runs. Each
//     frame prints "frame N:" and its changed rectangles as left,top,right,
//     bottom. Exit 0 with "session complete" when the session ends, 1 when
//     the script (or the frame limit) ends first, with the last error.
#include "api/NimbrelSolution.h"
#include "tools/qvhost/Session.h"
#include "os/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Options
{
    std::string target;
    int applicationID = 1;
    std::string name = "Sample";
    int channel = 0;
    float price = 0;
    unsigned short debugBuild = 0;
    int apiVersion = QV_API_VERSION;
    std::vector<std::string> values;
    bool tracking = false;
    std::string trackingText;
    int repeat = 1;
    bool reload = false;
};

struct Library
{
    void* handle = nullptr;
    QVPFN_Initialize Initialize = nullptr;
    QVPFN_ShutDown ShutDown = nullptr;
    QVPFN_GetValueAsString GetValueAsString = nullptr;
    QVPFN_GetLastErrorInformation GetLastErrorInformation = nullptr;
    QVPFN_GetDLLVersionAsString GetDLLVersionAsString = nullptr;
    QVPFN_GetDLLVersionAsInt GetDLLVersionAsInt = nullptr;
    QVPFN_SetTrackingMetadata SetTrackingMetadata = nullptr;
};

int Usage()
{
    std::fprintf(
        stderr,
        "usage: qvhost [--app-id N] [--name TEXT] [--channel N] [--price X] [--debug-build]\n"
        "              [--api-version N] [--value NAME]... [--tracking TEXT] [--repeat N] [--reload]\n"
        "              <bundle.app | Resources folder | NimbrelSolution.so>\n"
        "       qvhost --session WIDTHxHEIGHT [--mode 0-4] [--menu-type N] [--script FILE] [--frames N]\n"
        "              <bundle.app | Resources folder | NimbrelSolution.so>\n");
    return 2;
}

bool IsFolder(std::string const& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The library file for a bundle, its Resources folder or the file itself,
// as an absolute path: the library finds its data sets beside the file it
// was loaded from, which a relative path would name only until the working
// folder changes.
std::string LibraryPathFor(std::string target)
{
    if (!target.empty() && target[0] != '/')
    {
        char current[4096];
        if (getcwd(current, sizeof current))
            target = std::string(current) + "/" + target;
    }
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (!IsFolder(target))
        return target;
    if (IsFolder(target + "/Contents/Resources"))
        return target + "/Contents/Resources/NimbrelSolution.so";
    return target + "/NimbrelSolution.so";
}

bool ParseInt(char const* text, int& value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (!*text || *end || parsed < -2147483647L - 1 || parsed > 2147483647L)
        return false;
    value = int(parsed);
    return true;
}

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        bool hasNext = i + 1 < argc;
        if (arg == "--app-id" && hasNext)
        {
            if (!ParseInt(argv[++i], options.applicationID))
                return false;
        }
        else if (arg == "--name" && hasNext)
            options.name = argv[++i];
        else if (arg == "--channel" && hasNext)
        {
            if (!ParseInt(argv[++i], options.channel))
                return false;
        }
        else if (arg == "--price" && hasNext)
            options.price = std::strtof(argv[++i], nullptr);
        else if (arg == "--debug-build")
            options.debugBuild = 1;
        else if (arg == "--api-version" && hasNext)
        {
            if (!ParseInt(argv[++i], options.apiVersion))
                return false;
        }
        else if (arg == "--value" && hasNext)
            options.values.push_back(argv[++i]);
        else if (arg == "--tracking" && hasNext)
        {
            options.tracking = true;
            options.trackingText = argv[++i];
        }
        else if (arg == "--repeat" && hasNext)
        {
            if (!ParseInt(argv[++i], options.repeat) || options.repeat < 1)
                return false;
        }
        else if (arg == "--reload")
            options.reload = true;
        else if (!arg.empty() && arg[0] != '-' && options.target.empty())
            options.target = arg;
        else
            return false;
    }
    return !options.target.empty();
}

template <class T> bool Bind(void* handle, char const* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
        std::fprintf(stderr, "qvhost: the library has no %s\n", name);
    return entry != nullptr;
}

bool Load(std::string const& path, Library& library)
{
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle)
    {
        char const* error = dlerror();
        std::fprintf(stderr, "qvhost: cannot load %s: %s\n", path.c_str(), error ? error : "unknown error");
        return false;
    }
    if (Bind(library.handle, "qvdll_Initialize", library.Initialize) &&
        Bind(library.handle, "qvdll_ShutDown", library.ShutDown) &&
        Bind(library.handle, "qvdll_GetValueAsString", library.GetValueAsString) &&
        Bind(library.handle, "qvdll_GetLastErrorInformation", library.GetLastErrorInformation) &&
        Bind(library.handle, "qvdll_GetDLLVersionAsString", library.GetDLLVersionAsString) &&
        Bind(library.handle, "qvdll_GetDLLVersionAsInt", library.GetDLLVersionAsInt) &&
        Bind(library.handle, "qvdll_SetTrackingMetadata", library.SetTrackingMetadata))
        return true;
    dlclose(library.handle);
    library.handle = nullptr;
    return false;
}

void Unload(Library& library)
{
    if (library.handle)
        dlclose(library.handle);
    library = Library();
}

// One run: initialise, report, shut down. False when initialisation failed.
bool Run(Library& library, Options const& options, int run)
{
    std::printf("run %d\n", run);
    std::printf("version: %s (build %d)\n", library.GetDLLVersionAsString(), library.GetDLLVersionAsInt());
    if (options.tracking)
        library.SetTrackingMetadata(options.trackingText.c_str());
    unsigned result = library.Initialize(options.applicationID, options.name.c_str(), options.channel,
                                         options.price, options.debugBuild, options.apiVersion);
    std::printf("initialize: %u\n", result);
    std::printf("last error: %s\n", library.GetLastErrorInformation());
    if (result == 0)
        for (std::string const& name : options.values)
            std::printf("value %s = %s\n", name.c_str(), library.GetValueAsString(name.c_str(), ""));
    if (result == 0)
        library.ShutDown();
    std::fflush(stdout);
    return result == 0;
}
bool ParseSession(int argc, char** argv, qvhost::SessionOptions& session, std::string& target)
{
    bool sized = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        bool hasNext = i + 1 < argc;
        int value = 0;
        if (arg == "--session" && hasNext)
        {
            if (!qvhost::ParseSessionSize(argv[++i], session.width, session.height))
                return false;
            sized = true;
        }
        else if (arg == "--mode" && hasNext)
        {
            if (!ParseInt(argv[++i], value) || value < 0 || value > 4)
                return false;
            session.mode = value;
        }
        else if (arg == "--menu-type" && hasNext)
        {
            if (!ParseInt(argv[++i], value) || value < 0 || value > 65535)
                return false;
            session.menuType = value;
        }
        else if (arg == "--script" && hasNext)
            session.script = argv[++i];
        else if (arg == "--frames" && hasNext)
        {
            if (!ParseInt(argv[++i], value) || value < 1)
                return false;
            session.frames = value;
        }
        else if (!arg.empty() && arg[0] != '-' && target.empty())
            target = arg;
        else
            return false;
    }
    return sized && !target.empty();
}

int RunSessionMode(int argc, char** argv)
{
    qvhost::SessionOptions session;
    std::string target;
    if (!ParseSession(argc, argv, session, target))
        return Usage();
    std::string path = LibraryPathFor(target);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        char const* error = dlerror();
        std::fprintf(stderr, "qvhost: cannot load %s: %s\n", path.c_str(), error ? error : "unknown error");
        return 1;
    }
    qvhost::SessionExports exports;
    if (!qvhost::BindSessionExports(handle, exports))
        return 1;
    Options identity;
    unsigned result = exports.Initialize(identity.applicationID, identity.name.c_str(), identity.channel,
                                         identity.price, identity.debugBuild, identity.apiVersion);
    std::printf("initialize: %u\n", result);
    std::fflush(stdout);
    if (result != 0)
    {
        std::fprintf(stderr, "qvhost: the library did not initialise; last error: %s\n",
                     exports.GetLastErrorInformation());
        return 1;
    }
    int status = qvhost::RunSession(exports, session);
    exports.ShutDown();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--session") == 0)
            return RunSessionMode(argc, argv);
    Options options;
    if (!Parse(argc, argv, options))
        return Usage();
    std::string path = LibraryPathFor(options.target);
    Library library;
    if (!Load(path, library))
        return 1;
    bool allGood = true;
    for (int run = 1; run <= options.repeat; ++run)
    {
        if (run > 1 && options.reload)
        {
            Unload(library);
            if (!Load(path, library))
                return 1;
        }
        if (!Run(library, options, run))
            allGood = false;
    }
    // The library stays loaded until the process ends, as in any host that
    // does not reload it.
    return allGood ? 0 : 1;
}
