#include "ui/UIBackend.h"
#include "ui/UIBootstrap.h"

#include <cstdlib>
#include <cstring>

namespace ui
{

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

bool DisplayAvailable()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool ParseBackendOptions(int& argc, char** argv, BackendOptions& options, std::string& error)
{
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
    argv[argc] = nullptr;
    return true;
}

std::unique_ptr<Backend> CreateBackend(const BackendOptions& options, std::string& error)
{
    const BackendBootstrap* const all[] = {&g_SDLBootstrap, &g_HeadlessBootstrap};
    std::string name = options.name;
    if (name.empty())
        name = DisplayAvailable() ? "sdl" : "headless";
    for (const BackendBootstrap* b : all)
        if (name == b->name)
            return b->create(options, error);
    error = "unknown window backend '" + name + "' (sdl, headless)";
    return nullptr;
}

} // namespace ui
