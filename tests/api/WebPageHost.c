/* A host of the engine library written in C from its header alone whose
 * player opens a game's web site from the catalogue and quits at once, the
 * opener still running. The opener is the test's own "xdg-open", first in
 * PATH: it touches "<OPENER>.started" when it runs and ends only once
 * "<OPENER>.end" exists, which this host makes just before it exits. So a
 * library that waited for its opener at ShutDown would never return.
 *
 *   web_page_host LIBRARY APPLICATION-ID OPENER CYCLES WAY
 *
 * Each cycle initialises the library, enters the catalogue, makes a pipe of
 * its own, clicks the first game's web site, waits for the opener to run,
 * closes its pipe's write end and shuts the library down.
 *
 *   shutdown         the library is loaded (and initialised and shut down
 *                    once) before the first cycle, and stays loaded
 *   unload           it is loaded and unloaded in each cycle
 *   closed-standard  as unload, in a host whose 0, 1 and 2 are closed
 *
 * followed, after a comma, by a sandbox the host and all it starts run in
 * (see HostSandbox.h): "refuse-process-descriptors" or "refuse-every-signal".
 *
 * It prints, one line each:
 *   ends <n>              cycles whose pipe reader saw the end at once when
 *                         the host closed the write end, the opener running
 *   children <n> <z>      processes left whose parent is the host, and of
 *                         them the zombies, after the last cycle
 *   left <fd>:<file> ...  descriptors open after the last cycle's ShutDown
 *                         (and unloading) that were not open before the
 *                         first cycle ("left" alone: none)
 *   standard <a> <b> <c>  what the opener's 0, 1 and 2 were ("-": closed)
 * and exits 0; 1 when a step cannot run. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"
#include "tests/api/HostProcesses.h"
#include "tests/support/HostSandbox.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum
{
    kWidth = 720,
    kHeight = 540,
    kMostDescriptors = 1024
};

static unsigned char s_Buffer[kWidth * kHeight * 4];
static FILE* s_Report;

static void Frame(void)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    draw(s_Buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
}

static void Frames(int count)
{
    while (count-- > 0)
        Frame();
}

/* Seconds on the monotonic clock: a wait is bounded by time, not rounds. */
static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int Exists(char const* path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

static void Touch(char const* path)
{
    int const fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

/* Marks in open[] the descriptors open now. */
static void ListDescriptors(char open[kMostDescriptors])
{
    DIR* folder = opendir("/proc/self/fd");
    struct dirent* entry;
    int const listing = folder ? dirfd(folder) : -1;
    memset(open, 0, kMostDescriptors);
    while (folder && (entry = readdir(folder)) != NULL)
    {
        int const fd = atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != listing && fd < kMostDescriptors)
            open[fd] = 1;
    }
    if (folder)
        closedir(folder);
}

typedef struct
{
    int children, zombies;
} Children;

static int CountChild(HostProcess const* process, void* data)
{
    Children* counted = (Children*)data;
    if (process->parent == getpid())
    {
        ++counted->children;
        if (process->state == 'Z')
            ++counted->zombies;
    }
    return 0;
}

/* Counts the processes whose parent is this one, and the zombies of them. */
static void CountChildren(int* children, int* zombies)
{
    Children counted = {0, 0};
    ForEachProcess(CountChild, &counted);
    *children = counted.children;
    *zombies = counted.zombies;
}

/* Whether the way, before any sandbox, is the one named. */
static int WayIs(char const* way, char const* name)
{
    size_t const length = strcspn(way, ",");
    return length == strlen(name) && strncmp(way, name, length) == 0;
}

/* One cycle: 1 when the pipe's reader saw its end at once, 0 when not, -1
 * when a step could not run. */
static int Cycle(char const* library, int applicationID, char const* opener, int load, int unload)
{
    char started[4096];
    int ends;
    int i;
    double deadline;
    int pipeEnds[2];
    struct pollfd reader;
    QVPFN_Initialize initialize;
    QVPFN_EnterMenuSession enter;
    QVPFN_ShutDown shutDown;

    if (load)
    {
        s_Library = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!s_Library)
        {
            fprintf(s_Report, "load failed: %s\n", dlerror());
            return -1;
        }
    }
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    if (initialize(applicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION) != 0)
    {
        fprintf(s_Report, "init failed\n");
        return -1;
    }
    enter(1, kWidth, kHeight);
    Frames(3);

    /* The host's own pipe, as one to a child of its own would be: not
     * closed on exec, and above the standard descriptors. */
    if (pipe(pipeEnds) != 0)
        return -1;
    for (i = 0; i < 2; ++i)
    {
        int const moved = fcntl(pipeEnds[i], F_DUPFD, 10);
        close(pipeEnds[i]);
        pipeEnds[i] = moved;
    }

    snprintf(started, sizeof started, "%s.started", opener);
    unlink(started);
    /* The first game's tile, then its "Visit the web site". */
    ClickAndDraw(105, 230, Frame);
    Frames(6);
    ClickAndDraw(400, 290, Frame);
    deadline = Now() + 30;
    while (!Exists(started) && Now() < deadline)
    {
        Frame();
        usleep(10000);
    }
    if (!Exists(started))
    {
        fprintf(s_Report, "the opener did not run\n");
        return -1;
    }

    /* The opener runs: the reader sees the end as the host closes its end,
     * or something else still holds it. */
    close(pipeEnds[1]);
    reader.fd = pipeEnds[0];
    reader.events = POLLIN;
    reader.revents = 0;
    ends = poll(&reader, 1, 0) == 1 && (reader.revents & POLLHUP) != 0;
    close(pipeEnds[0]);

    shutDown();
    if (unload)
    {
        dlclose(s_Library);
        s_Library = NULL;
    }
    return ends;
}

int main(int argc, char** argv)
{
    char before[kMostDescriptors], after[kMostDescriptors];
    char record[4096];
    char left[4096];
    char const* way;
    int cycles, cycle, ends = 0, children, zombies, fd;
    int unload;
    FILE* standard;

    if (argc != 6)
        return 1;
    way = argv[5];
    cycles = atoi(argv[4]);
    unload = !WayIs(way, "shutdown");
    if (strchr(way, ',') && EnterSandbox(strchr(way, ',') + 1) != 0)
    {
        printf("no system call filter\n");
        return 1;
    }
    /* The report goes where the standard output was, also when it is
     * closed. */
    fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    s_Report = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (!s_Report)
        return 1;
    if (WayIs(way, "closed-standard"))
    {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
    }
    if (!unload)
    {
        /* What the loaded library holds between sessions of its own (its
         * folder) is there before the first click. */
        QVPFN_Initialize initialize;
        QVPFN_ShutDown shutDown;
        s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (!s_Library)
            return 1;
        *(void**)&initialize = Bound("qvdll_Initialize");
        *(void**)&shutDown = Bound("qvdll_ShutDown");
        if (initialize(atoi(argv[2]), "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION) != 0)
            return 1;
        shutDown();
    }
    ListDescriptors(before);

    for (cycle = 0; cycle < cycles; ++cycle)
    {
        int const ended = Cycle(argv[1], atoi(argv[2]), argv[3], unload, unload);
        if (ended < 0)
            return 1;
        ends += ended;
    }
    /* Taken after the last ShutDown, the library still loaded or not. */
    CountChildren(&children, &zombies);
    ListDescriptors(after);
    strcpy(left, "left");
    for (fd = 0; fd < kMostDescriptors; ++fd)
        if (after[fd] && !before[fd])
        {
            char path[64], target[512];
            ssize_t got;
            snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
            got = readlink(path, target, sizeof target - 1);
            target[got > 0 ? got : 0] = '\0';
            snprintf(left + strlen(left), sizeof left - strlen(left), " %d:%s", fd, target);
        }
    if (!unload)
    {
        dlclose(s_Library);
        s_Library = NULL;
    }

    fprintf(s_Report, "ends %d\n", ends);
    fprintf(s_Report, "children %d %d\n", children, zombies);
    fprintf(s_Report, "%s\n", left);
    snprintf(record, sizeof record, "%s.standard", argv[3]);
    standard = fopen(record, "re");
    if (standard && fgets(record, sizeof record, standard))
        fprintf(s_Report, "standard %s", record);
    else
        fprintf(s_Report, "standard unknown\n");
    if (standard)
        fclose(standard);

    snprintf(record, sizeof record, "%s.end", argv[3]);
    Touch(record);
    fclose(s_Report);
    return 0;
}
