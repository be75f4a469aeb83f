// Opening web pages and documents in the user's applications. The opener is
// started with an argument vector (never through a shell), so nothing in the
// URL or path can become a command.
#include "os/FileWorkFolder.h"
#include "os/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// How long the opener has to report a failure. An opener that finds no
// browser, or whose browser refuses, exits at once with an error; one that
// is still running by then counts as started (some run as long as the
// browser they start). The caller's window waits no longer than this.
long const kOpenerVerdictMilliseconds = 2000;

// In the middle process: waits for the opener's exit, at most the time
// above. Only async-signal-safe calls: the caller may have threads.
bool OpenerSucceeded(pid_t opener)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;)
    {
        int status = 0;
        pid_t const waited = waitpid(opener, &status, WNOHANG);
        if (waited == opener)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (waited < 0 && errno != EINTR)
            return true; // no word of its exit: it was started
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long const elapsed = long(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= kOpenerVerdictMilliseconds)
            return true;
        timespec const pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Starts "xdg-open <argument>" as a grandchild: a short-lived middle process
// spawns the opener, waits briefly for its verdict (above) and exits, so the
// opener is never our child. No zombie is left, and no thread of ours waits
// for an opener that goes on running (it may run as long as the browser it
// starts, longer than this library stays loaded). True when the opener was
// started and did not fail at once.
bool StartOpener(std::string const& argument)
{
    // The opener starts in the folder the engine's file work runs in.
    if (!os::EnterFileWorkFolder())
        return false;
    std::vector<char> program(std::begin("xdg-open"), std::end("xdg-open"));
    std::vector<char> target(argument.begin(), argument.end());
    target.push_back('\0');
    char* arguments[] = {program.data(), target.data(), nullptr};

    // Everything that allocates is prepared before the fork: the middle
    // process only spawns and exits.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The opener talks to the desktop, not to our terminal input, and starts
    // with no signal blocked whatever the calling thread blocks.
    bool prepared = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    prepared = prepared && posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0;

    bool started = false;
    pid_t middle = prepared ? fork() : -1;
    if (middle == 0)
    {
        // The opener's exit status is read here, whatever the caller does
        // with its children's.
        struct sigaction defaultAction;
        std::memset(&defaultAction, 0, sizeof defaultAction);
        defaultAction.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &defaultAction, nullptr);
        pid_t opener = 0;
        int result = posix_spawnp(&opener, program.data(), &actions, &attributes, arguments, environ);
        _exit(result == 0 && OpenerSucceeded(opener) ? 0 : 1);
    }
    if (middle > 0)
    {
        int status = 0;
        pid_t waited;
        while ((waited = waitpid(middle, &status, 0)) < 0 && errno == EINTR)
        {
        }
        started = waited == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

bool HasWebScheme(char const* url)
{
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

// Set once in a process that draws for no one.
bool g_OpenersRefused = false;
} // namespace

void RefuseOpeners()
{
    g_OpenersRefused = true;
}

int OpenURL(char const* url)
{
    if (g_OpenersRefused || !url || !HasWebScheme(url))
        return 1;
    // A URL is one line of visible text; anything else is not a web address.
    for (char const* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return 1;
    return StartOpener(url) ? 0 : 1;
}

int OpenDocument(char const* path)
{
    if (g_OpenersRefused || !path || path[0] == '\0')
        return 1;
    std::string absolute(path);
    if (absolute[0] != '/')
    {
        char folder[kPlatformPathSize];
        if (GetCurrentDirectory(sizeof folder, folder) <= 0)
            return 1;
        absolute = std::string(folder) + "/" + absolute;
    }
    return StartOpener(absolute) ? 0 : 1;
}
