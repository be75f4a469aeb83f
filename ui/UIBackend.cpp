/*
 * Turns command-line options and the environment into one window backend, and holds the alert
 * fallback that backends inherit. ParseBackendOptions takes its own words out of argv;
 * CreateBackend reads the filled options, asks DisplayAvailable when no name was given, and calls
 * the create function of the matching record. A display counts as present when its local socket
 * accepts a connection, not merely because a variable is set.
 */
#include "ui/UIBackend.h"
#include "ui/UIBootstrap.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ui
{

int Backend::AlertElsewhere(AlertKind kind, const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons, int defaultButton)
{
    if (m_AlertFallback)
        return m_AlertFallback->Alert(kind, title, message, buttons, defaultButton);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    std::fflush(stderr);
    // An empty list still counts as one button, so the result is a valid index: with two buttons,
    // a default of 2 or -1 becomes 0.
    int const count = buttons.empty() ? 1 : int(buttons.size());
    return (defaultButton >= 0 && defaultButton < count) ? defaultButton : 0;
}

namespace
{

// Whether a server accepts connections on a local socket: a path, or with a
// leading '@' a name in the abstract namespace.
bool Listens(const std::string& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that would fill sun_path is refused, which leaves a zero byte from the cleared
    // address to end a path.
    if (name.empty() || name.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    // The kernel reads an abstract name by length alone, so a counted terminator would make it a
    // different name. The '@' is overwritten by the leading zero byte and keeps its place in the
    // count.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    else
        length += 1; // the path's terminator
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool const answered = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    return answered;
}

// An X display named ":N", ":N.S" or "unix:N" answers on its local socket.
// Displays on other hosts are left to the toolkit to try.
bool XDisplayAnswers(const std::string& display)
{
    // For ":0.1" the digits after the last colon stop at the dot, giving "0" and the socket
    // /tmp/.X11-unix/X0; the screen number plays no part.
    size_t const colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string const host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    size_t end = colon + 1;
    while (end < display.size() && display[end] >= '0' && display[end] <= '9')
        ++end;
    if (end == colon + 1)
        return false;
    std::string const socket = "/tmp/.X11-unix/X" + display.substr(colon + 1, end - colon - 1);
    return Listens("@" + socket) || Listens(socket);
}

// A Wayland display is a socket in the runtime folder (or at an absolute
// path).
bool WaylandDisplayAnswers(const std::string& name)
{
    // The name must not be empty; DisplayAvailable checks that before calling.
    if (name[0] == '/')
        return Listens(name);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime == '/' && Listens(std::string(runtime) + "/" + name);
}

} // namespace

const char* AlertKindName(AlertKind kind)
{
    switch (kind)
    {
    case AlertKind::Plain:
        return "plain";
    case AlertKind::Caution:
        return "caution";
    case AlertKind::Stop:
        return "stop";
    }
    return "plain";
}

bool DisplayAvailable(std::string* why)
{
    // A variable set to nothing is treated like one not set.
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x && XDisplayAnswers(x)) || (w && *w && WaylandDisplayAnswers(w)))
        return true;
    // With only DISPLAY=:7 set and silent, this gives "no display answers (DISPLAY=:7, no
    // WAYLAND_DISPLAY)".
    if (why)
    {
        *why = "no display answers (";
        *why += x && *x ? std::string("DISPLAY=") + x : std::string("no DISPLAY");
        *why += w && *w ? std::string(", WAYLAND_DISPLAY=") + w : std::string(", no WAYLAND_DISPLAY");
        *why += ")";
    }
    return false;
}

bool ParseBackendOptions(int& argc, char** argv, BackendOptions& options, std::string& error)
{
    // The words that stay are moved down in place and keep their order; out never passes i, so no
    // unread word is overwritten. "prog --headless a" ends as "prog a" with argc 2.
    int out = 1;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (std::strcmp(a, "--headless") == 0)
            options.name = "headless";
        else if (std::strncmp(a, "--backend=", 10) == 0)
            options.name = a + 10;
        else if (std::strcmp(a, "--fake-clock") == 0)
            options.fakeClock = true;
        else if (std::strcmp(a, "--script") == 0)
        {
            // The next word is taken as the file whatever it looks like, even with leading dashes.
            if (i + 1 >= argc)
            {
                error = "--script needs a file";
                return false;
            }
            options.scriptPath = argv[++i];
        }
        else if (std::strncmp(a, "--script=", 9) == 0)
            options.scriptPath = a + 9;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    // Keeps the null entry that ends argv at its new, possibly shorter, length.
    argv[argc] = nullptr;
    return true;
}

std::unique_ptr<Backend> CreateBackend(const BackendOptions& options, std::string& error)
{
    const BackendBootstrap* const all[] = {&g_SDLBootstrap, &g_HeadlessBootstrap};
    std::string name = options.name;
    if (name.empty())
    {
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        bool const named = (x && *x) || (w && *w);
        // The reason is wanted only when a display was named; otherwise headless is a normal
        // choice and error stays untouched.
        bool const answers = DisplayAvailable(named ? &error : nullptr);
        // A display named but silent is a failure the caller reports
        // before it settles for no window.
        if (named && !answers)
            return nullptr;
        name = answers ? "sdl" : "headless";
    }
    for (const BackendBootstrap* b : all)
        if (name == b->name)
            return b->create(options, error);
    error = "unknown window backend '" + name + "' (sdl, headless)";
    return nullptr;
}

} // namespace ui
