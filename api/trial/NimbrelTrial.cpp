// The program that tries an update's new data sets: the library starts it
// afresh for each trial, as
//     NimbrelTrial <trial folder> <report descriptor> <host's process ID>
//                  <application ID> <developer channel> <price> <application name>
// It ends with the host, bounds the processor time and memory it may spend,
// and runs the trial in the trial folder, reporting on the descriptor. The
// trial touches nothing of the player's: it runs against a settings store,
// data folder and home of its own, made in the trial folder and removed as
// it ends, and it connects to no server.
#include "api/CLumaroManager.h"
#include "api/LumaroLocations.h"
#include "api/update/UpdateTrial.h"
#include "api/update/UpdateBackup.h"
#include "api/update/UpdateTrialRun.h"
#include "core/web/CWebIO.h"
#include "os/ApplicationIdentity.h"
#include "os/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool ReadNumber(char const* text, long* value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Lowers a limit to the bound, never above what this process was given.
void Bound(int resource, rlim_t soft, rlim_t hard)
{
    rlimit given = {};
    if (getrlimit(resource, &given) != 0)
        return;
    rlimit bound = {std::min(soft, given.rlim_cur), std::min(hard, given.rlim_max)};
    bound.rlim_cur = std::min(bound.rlim_cur, bound.rlim_max);
    setrlimit(resource, &bound);
}

[[noreturn]] void OutOfMemory()
{
    _exit(kUpdateTrialStatusOutOfMemory);
}

// The address sanitizer reserves far more address space than any bound
// would allow; its builds run without the memory bound.
#if defined(__SANITIZE_ADDRESS__)
bool const kMemoryBound = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
bool const kMemoryBound = false;
#else
bool const kMemoryBound = true;
#endif
#else
bool const kMemoryBound = true;
#endif
// The folder of the trial's own world, absolute; empty until made.
std::string& OwnWorld()
{
    static std::string s_Folder;
    return s_Folder;
}

void RemoveOwnWorld()
{
    if (!OwnWorld().empty())
        RemoveUpdateLeftover(OwnWorld().c_str());
}

// Points every folder the library reads or writes of the user's (home, data
// folder, settings stores, configuration) into a new private folder of the
// trial folder (the working folder), before anything of the library runs,
// and refuses every connection. The host removes the trial folder whatever
// way the trial ends; the trial removes its own world as it ends.
bool MakeOwnWorld()
{
    char name[] = "OwnWorld.XXXXXX";
    if (!mkdtemp(name))
        return false;
    char* here = getcwd(nullptr, 0);
    if (!here)
        return false;
    OwnWorld() = std::string(here) + "/" + name;
    std::free(here);
    std::string const world = OwnWorld();
    std::string const folders[] = {world + "/Home", world + "/Data", world + "/Config", world + "/Shared",
                                   world + "/Cache"};
    for (std::string const& folder : folders)
        if (mkdir(folder.c_str(), 0700) != 0)
            return false;
    if (setenv("HOME", folders[0].c_str(), 1) != 0 || setenv("XDG_DATA_HOME", folders[1].c_str(), 1) != 0 ||
        setenv("XDG_CONFIG_HOME", folders[2].c_str(), 1) != 0 ||
        setenv("NIMBREL_SHARED_DIR", folders[3].c_str(), 1) != 0 ||
        setenv("XDG_CACHE_HOME", folders[4].c_str(), 1) != 0)
        return false;
    SetUpdateTrialEndAction(&RemoveOwnWorld);
    // Nothing the pages would download or post leaves the process.
    CWebIO::RefuseConnections();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    long report = -1, host = -1, application = 0, channel = 0;
    if (argc != 8 || !ReadNumber(argv[2], &report) || !ReadNumber(argv[3], &host) || report < 0 ||
        report > INT_MAX || fcntl(int(report), F_GETFD) < 0 || !ReadNumber(argv[4], &application) ||
        application < INT_MIN || application > INT_MAX || !ReadNumber(argv[5], &channel) ||
        channel < INT_MIN || channel > INT_MAX)
        return kUpdateTrialStatusNotStarted;
    // The trial ends with the host: nothing reads its report any more.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(host))
        return kUpdateTrialStatusNotStarted;
    if (chdir(argv[1]) != 0)
        return kUpdateTrialStatusNotStarted;
    if (!MakeOwnWorld())
    {
        RemoveOwnWorld();
        return kUpdateTrialStatusNotStarted;
    }
    // Past the soft bound of processor time the trial ends with SIGXCPU;
    // the hard one ends it with SIGKILL should that signal be caught.
    Bound(RLIMIT_CPU, kUpdateTrialCpuSeconds, kUpdateTrialCpuSeconds + 5);
    if (kMemoryBound)
        Bound(RLIMIT_AS, kUpdateTrialMemoryBytes, kUpdateTrialMemoryBytes);
    std::set_new_handler(&OutOfMemory);
    // The application the host initialised the library for.
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_ApplicationID = int(application);
    manager->m_DeveloperChannelID = int(channel);
    manager->m_ApplicationPrice = std::strtof(argv[6], nullptr);
    manager->m_ApplicationName = argv[7];
    SetApplicationID(int32_t(application));
    manager->m_ChannelID = GetChannelID(int(application), int(channel));
    // The pages drawn here are seen by no one: what they would open (a web
    // page, a document) is never opened.
    RefuseOpeners();
    RunUpdateTrial(int(report));
}
