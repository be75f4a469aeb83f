// Opening web pages and documents in the user's applications. The opener is
// started with an argument vector (never through a shell), so nothing in the
// URL or path can become a command.
#include "platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// Starts "xdg-open <argument>" and reaps it in the background, so that no
// finished opener is left as a zombie.
bool StartOpener(std::string const& argument)
{
    std::vector<char> program(std::begin("xdg-open"), std::end("xdg-open"));
    std::vector<char> target(argument.begin(), argument.end());
    target.push_back('\0');
    char* arguments[] = {program.data(), target.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The opener talks to the desktop, not to our terminal input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    int result = posix_spawnp(&child, program.data(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    std::thread(
        [child]()
        {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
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
