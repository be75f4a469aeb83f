// The sample game of the bundle: a small window (when a display exists) or a
// quiet process that runs until it is closed, ended, or its time is up.
//
// The launcher starts it without arguments, so its behaviour for tests comes
// from the environment; the same settings exist as options for manual runs:
//   SAMPLE_GAME_SECONDS=<s>      --seconds <s>    end after s seconds (default: run until closed)
//   SAMPLE_GAME_SPAWN_CHILD=1    --spawn-child    start a child process that runs until killed
//   SAMPLE_GAME_IGNORE_TERM=1    --ignore-term    ignore SIGTERM (only SIGKILL ends it)
//   SAMPLE_GAME_PID_FILE=<path>  --pid-file <p>   write "<game pid> <child pid>" there
//   SAMPLE_GAME_NO_WINDOW=1      --no-window      never open a window
#include "os/AtomicFile.h"
#include "os/Platform.h"
#include "os/ProcessDescriptor.h"

#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{

volatile std::sig_atomic_t g_Stop = 0;

void OnTerm(int)
{
    g_Stop = 1;
}

bool EnvFlag(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The child: waits until it is killed, with the signals it was started
// with (every one at its default).
int RunChild()
{
    for (;;)
        pause();
}

// Shows the game's window until the player closes it (true), or until it is
// stopped or its time is up (false). False at once when no window can be made.
bool RunWindow(double seconds, double start)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_Window* window =
        SDL_CreateWindow("Crystal Reef", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 400, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer && window)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    bool running = renderer != nullptr;
    bool closed = false;
    while (running && !g_Stop && (seconds <= 0 || Now() - start < seconds))
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE))
            {
                running = false;
                closed = true;
            }
        // Gently moving water with a drifting crystal.
        double t = Now() - start;
        for (int band = 0; band < 20; ++band)
        {
            Uint8 g = Uint8(60 + band * 6 + 10 * std::sin(t + band * 0.4));
            SDL_SetRenderDrawColor(renderer, 10, g, Uint8(110 + band * 6), 255);
            SDL_Rect r{0, band * 20, 640, 20};
            SDL_RenderFillRect(renderer, &r);
        }
        SDL_SetRenderDrawColor(renderer, 140, 240, 255, 255);
        SDL_Rect gem{int(300 + 120 * std::sin(t * 0.7)), int(180 + 40 * std::cos(t)), 40, 40};
        SDL_RenderFillRect(renderer, &gem);
        SDL_RenderPresent(renderer);
        SDL_Delay(30);
    }
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
    return closed;
}

} // namespace

int main(int argc, char** argv)
{
    // The child stands for a program a game starts of its own: it prints
    // nothing and keeps every signal as it was started with.
    if (argc == 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild();
    // Its standard error is often a pipe to the launcher, which may be gone
    // before the game ends: a lost line is said and fails the run, as in
    // every program of ours, never the game's end by SIGPIPE.
    TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
    CheckStandardOutputsAsTheProgramEnds();
    double seconds = 0;
    bool spawnChild = EnvFlag("SAMPLE_GAME_SPAWN_CHILD");
    bool ignoreTerm = EnvFlag("SAMPLE_GAME_IGNORE_TERM");
    bool noWindow = EnvFlag("SAMPLE_GAME_NO_WINDOW");
    std::string pidFile = std::getenv("SAMPLE_GAME_PID_FILE") ? std::getenv("SAMPLE_GAME_PID_FILE") : "";
    if (const char* s = std::getenv("SAMPLE_GAME_SECONDS"))
        seconds = std::atof(s);
    for (int i = 1; i < argc; ++i)
    {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--spawn-child")
            spawnChild = true;
        else if (a == "--ignore-term")
            ignoreTerm = true;
        else if (a == "--no-window")
            noWindow = true;
        else if (a == "--pid-file" && i + 1 < argc)
            pidFile = argv[++i];
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--spawn-child] [--ignore-term] [--pid-file P] "
                         "[--no-window]\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGTERM, ignoreTerm ? SIG_IGN : OnTerm);
    signal(SIGINT, OnTerm);

    pid_t child = 0;
    if (spawnChild)
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0)
        {
            self[n] = '\0';
            char* childArgv[] = {self, const_cast<char*>("--child"), nullptr};
            // The child keeps none of the game's output streams open.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            if (os::StartWithEverySignalAtItsDefault(&attributes) != 0 ||
                posix_spawn(&child, self, &actions, &attributes, childArgv, environ) != 0)
                child = 0;
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    // Written as every output a user names: whole or not at all where it is
    // replaced, through a link, straight into a pipe or a descriptor.
    int status = 0;
    if (!pidFile.empty())
    {
        std::string const pids = std::to_string(getpid()) + " " + std::to_string(child) + "\n";
        if (!WriteFileThroughLinks(pidFile.c_str(), pids.data(), pids.size()))
        {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, pidFile.c_str(),
                         std::strerror(errno));
            status = 1;
        }
    }
    // The game's own diagnostics go to standard error: its standard output
    // is the launcher's, which carries only what the player asked for.
    std::fprintf(stderr, "Crystal Reef is running (pid %d)\n", int(getpid()));
    std::fflush(stderr);

    double start = Now();
    const char* display = std::getenv("DISPLAY");
    // Closing the window ends the game; without a window it runs on quietly.
    bool closed = !noWindow && display && *display && RunWindow(seconds, start);
    while (!closed && !g_Stop && (seconds <= 0 || Now() - start < seconds))
        usleep(20000);
    std::fprintf(stderr, "Crystal Reef ended at %.6f s of the monotonic clock\n", Now());
    return status;
}
