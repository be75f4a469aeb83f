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
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Starts "xdg-open <argument>" as a grandchild: a short-lived middle process
// spawns the opener and exits at once, so the opener is never our child. No
// zombie is left, and no thread of ours has to wait for it (the opener may
// run as long as the browser it starts, longer than this library stays
// loaded). True when the opener was started.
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
        pid_t opener = 0;
        int result = posix_spawnp(&opener, program.data(), &actions, &attributes, arguments, environ);
        _exit(result == 0 ? 0 : 1);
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
} // namespace

int OpenURL(char const* url)
{
    if (!url || !HasWebScheme(url))
        return 1;
    // A URL is one line of visible text; anything else is not a web address.
    for (char const* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return 1;
    return StartOpener(url) ? 0 : 1;
}

int OpenDocument(char const* path)
{
    if (!path || path[0] == '\0')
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
