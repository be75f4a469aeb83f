// Opening web pages and documents in the user's applications. The opener is
// started with an argument vector (never through a shell), so nothing in the
// URL or path can become a command.
#include "os/FileWorkFolder.h"
#include "os/Platform.h"
#include "os/ProcessDescriptor.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
// How long the opener has to report a failure. An opener that finds no
// browser, or whose browser refuses, exits at once with an error; one that
// is still running by then counts as started (some run as long as the
// browser they start). No window waits for it: the middle process below
// does, and the verdict is read at a later frame.
long const kOpenerVerdictMilliseconds = 10000;

// The middle process's verdict on its pipe.
char const kVerdictOpened = '0';
char const kVerdictFailed = '1';

// In the middle process: waits for the opener's exit, at most the time
// above, and only while the host holds the verdict pipe's read end (the
// middle process's lifeline): once that is closed (the host ended the watch
// or is gone), lifelineClosed is set and it waits no more, so that whoever
// ends the watch may wait for this process, never for the opener. Only
// async-signal-safe calls: the caller may have threads.
bool OpenerSucceeded(pid_t opener, int verdictEnd, bool& lifelineClosed)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    lifelineClosed = false;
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
        // A pipe's write end shows an error once no reader is left.
        pollfd lifeline = {verdictEnd, 0, 0};
        if (poll(&lifeline, 1, 5) > 0 && (lifeline.revents & (POLLERR | POLLHUP | POLLNVAL)))
        {
            lifelineClosed = true;
            return true;
        }
    }
}

// Closes the descriptors from first to last (inclusive).
void CloseRange(int first, int last)
{
    if (first > last)
        return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, unsigned(first), unsigned(last), 0u) == 0)
        return;
#endif
    // An older kernel: one by one, up to the most this process may open.
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= rlim_t(INT_MAX) && int(limit.rlim_cur) - 1 < last)
        last = int(limit.rlim_cur) - 1;
    else if (last > 65535)
        last = 65535;
    for (int fd = first; fd <= last; ++fd)
        close(fd);
}

// In the middle process, right after the fork. It never execs, so
// close-on-exec does nothing for it: it would hold every descriptor of the
// host (a pipe whose reader waits for its end, files, sockets) for as long
// as it runs. It keeps its two pipe ends and the standard descriptors an
// exec would keep, and closes everything else. A standard descriptor the
// host has none of (closed, or one of its close-on-exec files in its place)
// is /dev/null, before anything else is opened, so the opener starts with
// 0, 1 and 2 open. Async-signal-safe calls only.
bool KeepOnlyOwnDescriptors(int& verdictEnd, int& holdEnd)
{
    for (int* own : {&verdictEnd, &holdEnd})
        if (*own <= STDERR_FILENO)
        {
            int const moved = fcntl(*own, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0)
                return false;
            close(*own);
            *own = moved;
        }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        int const flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            continue;
        int const null = open("/dev/null", O_RDWR);
        if (null < 0)
            return false;
        if (null != fd)
        {
            // fd is taken by a close-on-exec descriptor, which goes.
            if (dup2(null, fd) != fd)
                return false;
            close(null);
        }
    }
    int const low = verdictEnd < holdEnd ? verdictEnd : holdEnd;
    int const high = verdictEnd < holdEnd ? holdEnd : verdictEnd;
    CloseRange(STDERR_FILENO + 1, low - 1);
    CloseRange(low + 1, high - 1);
    CloseRange(high + 1, INT_MAX);
    return true;
}

// The program as execvp would find it through PATH (which, unset, is
// "/bin:/usr/bin"); empty when there is none.
std::string FindProgram(char const* name)
{
    char const* path = std::getenv("PATH");
    std::string const folders = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;)
    {
        size_t const end = folders.find(':', start);
        std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder = ".";
        std::string const candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// One opener being watched: the middle process's verdict pipe and the
// middle process itself.
struct SOpenerWatch
{
    unsigned number = 0;
    int verdict = -1; // read end, the middle process's lifeline; closed once the verdict or its end is read
    os::CChildProcess middle; // not watched once it is reaped
    pid_t owner = 0; // the process that started it (a forked copy of the host has the watch, not the child)
    bool forgotten = false;
};

// Ends a watch: the middle process's lifeline is closed, which ends it at
// once whatever it waits for, and it is killed too where the system lets a
// signal through; then it is reaped. Waiting for it is bounded by its own
// few steps: never by the opener it started, which is not ours and goes on
// to end on its own. A forked copy of the host only closes its copies of
// the descriptors: the child is its parent's.
void EndWatch(SOpenerWatch& watch)
{
    CloseIfOpen(watch.verdict);
    if (watch.owner == getpid())
    {
        watch.middle.Signal(SIGKILL);
        watch.middle.Wait(true);
    }
    watch.middle.Close();
}

// The watches; what is left of them is ended when the module is unloaded
// and when the process exits.
struct SOpenerWatches
{
    // Guards the list: calls come from one thread at a time, but the host
    // may fork on another, and the copy must not find the list mid-change.
    std::mutex lock;
    std::vector<SOpenerWatch> list;
    ~SOpenerWatches()
    {
        for (SOpenerWatch& watch : list)
            EndWatch(watch);
    }
};

SOpenerWatches& AllWatches()
{
    static SOpenerWatches s_Watches;
    return s_Watches;
}

// The list; only with its lock held.
std::vector<SOpenerWatch>& Watches()
{
    return AllWatches().list;
}

// Around a fork on any thread: the list is whole in the copy.
void LockWatches()
{
    AllWatches().lock.lock();
}

void UnlockWatches()
{
    AllWatches().lock.unlock();
}

// In a copy of the host made by fork: the watches are the parent's. The
// copy lets go of its ends of the verdict pipes at once, or a copy that
// lives on without exec would hold a middle process's lifeline open, and the
// parent's ShutDown would wait for that process's own bound. Only closes:
// safe right after a fork.
void ForgetWatchesInCopy()
{
    for (SOpenerWatch& watch : Watches())
    {
        CloseIfOpen(watch.verdict);
        watch.middle.Close();
    }
    UnlockWatches();
}

// Reads the verdict when it is there, without waiting. True when the pipe
// has said all it will: verdictByte is then the verdict, or 0 when the
// middle process ended without one.
bool ReadVerdict(SOpenerWatch& watch, char& verdictByte)
{
    verdictByte = 0;
    if (watch.verdict < 0)
        return true;
    ssize_t got;
    while ((got = read(watch.verdict, &verdictByte, 1)) < 0 && errno == EINTR)
    {
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (got != 1)
        verdictByte = 0;
    CloseIfOpen(watch.verdict);
    return true;
}

// Ends what is left of watches whose verdict is in or no longer wanted:
// their middle processes exit right after the verdict, and are reaped here.
// With the list's lock held.
void Sweep()
{
    std::vector<SOpenerWatch>& watches = Watches();
    for (size_t i = 0; i < watches.size();)
    {
        SOpenerWatch& watch = watches[i];
        char ignored;
        if (watch.forgotten && ReadVerdict(watch, ignored) &&
            watch.middle.Wait(false) != os::EProcessWait::kRunning)
            watches.erase(watches.begin() + long(i));
        else
            ++i;
    }
}

// Starts "xdg-open <argument>" as a grandchild: a middle process spawns the
// opener, waits for its verdict (above), writes it into a pipe and exits, so
// the opener is never our child and no thread of ours waits for it. The
// middle process is watched as a child of ours whatever the host does with
// its children (see os/ProcessDescriptor.h). Returns the watch number, or 0
// when nothing was started.
unsigned StartOpener(std::string const& argument)
{
    static bool const s_ForkWatched = pthread_atfork(&LockWatches, &UnlockWatches, &ForgetWatchesInCopy) == 0;
    (void)s_ForkWatched;
    {
        std::lock_guard<std::mutex> guard(AllWatches().lock);
        Sweep();
    }
    // The opener starts in the folder the engine's file work runs in.
    if (!os::EnterFileWorkFolder())
        return 0;
    std::string const found = FindProgram("xdg-open");
    if (found.empty())
        return 0;
    std::vector<char> program(found.begin(), found.end());
    program.push_back('\0');
    std::vector<char> name(std::begin("xdg-open"), std::end("xdg-open"));
    std::vector<char> target(argument.begin(), argument.end());
    target.push_back('\0');
    char* arguments[] = {name.data(), target.data(), nullptr};

    // Everything that allocates is prepared before the fork: the middle
    // process only spawns, waits and exits.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    // The opener talks to the desktop, not to our terminal input, and starts
    // with no signal blocked whatever the calling thread blocks, and with
    // every signal at its default whatever the host ignores (SIGXFSZ and
    // SIGPIPE, which every program of ours ignores, too): the browser it
    // starts inherits them.
    bool prepared = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                    os::StartWithEverySignalAtItsDefault(&attributes) == 0;

    // The verdict, and a hold that keeps the middle process from ending
    // before its process descriptor is taken.
    int verdict[2] = {-1, -1};
    int hold[2] = {-1, -1};
    prepared = prepared && pipe2(verdict, O_CLOEXEC) == 0 && pipe2(hold, O_CLOEXEC) == 0 &&
               fcntl(verdict[0], F_SETFL, O_NONBLOCK) == 0;

    pid_t const middle = prepared ? fork() : -1;
    if (middle == 0)
    {
        close(verdict[0]);
        close(hold[1]);
        if (!KeepOnlyOwnDescriptors(verdict[1], hold[0]))
        {
            // No opener can be started as it must be.
            while (write(verdict[1], &kVerdictFailed, 1) < 0 && errno == EINTR)
            {
            }
            _exit(0);
        }
        char byte;
        while (read(hold[0], &byte, 1) < 0 && errno == EINTR)
        {
        }
        close(hold[0]);
        // The opener's exit status is read here, whatever the caller does
        // with its children's.
        struct sigaction defaultAction;
        std::memset(&defaultAction, 0, sizeof defaultAction);
        defaultAction.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &defaultAction, nullptr);
        pid_t opener = 0;
        int const result = posix_spawn(&opener, program.data(), &actions, &attributes, arguments, environ);
        bool lifelineClosed = false;
        char const said = result == 0 && OpenerSucceeded(opener, verdict[1], lifelineClosed) ? kVerdictOpened
                                                                                             : kVerdictFailed;
        while (!lifelineClosed && write(verdict[1], &said, 1) < 0 && errno == EINTR)
        {
        }
        _exit(0);
    }
    unsigned number = 0;
    if (middle > 0)
    {
        static unsigned s_LastNumber = 0;
        SOpenerWatch watch;
        watch.number = number = ++s_LastNumber == 0 ? ++s_LastNumber : s_LastNumber;
        // Held by the pipe below until now, it cannot have been reaped.
        watch.middle = os::CChildProcess(middle);
        watch.owner = getpid();
        watch.verdict = verdict[0];
        verdict[0] = -1;
        std::lock_guard<std::mutex> guard(AllWatches().lock);
        Watches().push_back(std::move(watch));
    }
    CloseIfOpen(verdict[0]);
    CloseIfOpen(verdict[1]);
    CloseIfOpen(hold[0]);
    CloseIfOpen(hold[1]); // lets the middle process go on
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return number;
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

unsigned StartOpeningURL(char const* url)
{
    if (g_OpenersRefused || !url || !HasWebScheme(url))
        return 0;
    // A URL is one line of visible text; anything else is not a web address.
    for (char const* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return 0;
    return StartOpener(url);
}

unsigned StartOpeningDocument(char const* path)
{
    if (g_OpenersRefused || !path || path[0] == '\0')
        return 0;
    std::string absolute(path);
    if (absolute[0] != '/')
    {
        char folder[kPlatformPathSize];
        if (GetCurrentDirectory(sizeof folder, folder) <= 0)
            return 0;
        absolute = std::string(folder) + "/" + absolute;
    }
    return StartOpener(absolute);
}

EOpenerVerdict GetOpenerVerdict(unsigned number)
{
    std::lock_guard<std::mutex> guard(AllWatches().lock);
    std::vector<SOpenerWatch>& watches = Watches();
    EOpenerVerdict result = EOpenerVerdict::kOpened;
    for (SOpenerWatch& watch : watches)
    {
        if (watch.number != number || watch.forgotten)
            continue;
        char said;
        if (!ReadVerdict(watch, said))
            return EOpenerVerdict::kWaiting;
        // A middle process ended without a verdict (killed) says nothing of
        // the opener: it is not told as failed.
        result = said == kVerdictFailed ? EOpenerVerdict::kFailed : EOpenerVerdict::kOpened;
        // The middle process exits right after its verdict: it is reaped
        // now, so that none is left.
        watch.middle.Wait(true);
        watch.forgotten = true;
        break;
    }
    Sweep();
    return result;
}

void EndOpeners()
{
    std::lock_guard<std::mutex> guard(AllWatches().lock);
    for (SOpenerWatch& watch : Watches())
        EndWatch(watch);
    Watches().clear();
}

void ForgetOpener(unsigned number)
{
    std::lock_guard<std::mutex> guard(AllWatches().lock);
    for (SOpenerWatch& watch : Watches())
        if (watch.number == number)
            watch.forgotten = true;
    Sweep();
}
