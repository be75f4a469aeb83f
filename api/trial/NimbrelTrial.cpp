// The program that tries an update's new data sets: the library starts it
// afresh for each trial, as
//     NimbrelTrial <trial folder> <report descriptor> <host's process ID>
//                  <application ID> <developer channel> <price> <application name>
// It ends with the host, bounds the processor time and memory it may spend,
// and runs the trial in the trial folder, reporting on the descriptor.
#include "api/CLumaroManager.h"
#include "api/LumaroLocations.h"
#include "api/update/UpdateTrial.h"
#include "api/update/UpdateTrialRun.h"
#include "os/ApplicationIdentity.h"
#include "os/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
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
