/* A host of the engine library written in C from its header alone whose
 * player starts a web download: the first game's "Visit the web site" of the
 * test's catalogue downloads the file the test serves (see
 * WebTransferHostTest.cpp): what a program it starts meanwhile inherits,
 * whether the download needs more descriptors than it has, and what becomes
 * of a forked copy of itself that exits.
 *
 *   web_transfer_host LIBRARY APPLICATION-ID FETCHED-FILE SANDBOX STEP
 *
 * SANDBOX is "none" or a sandbox of HostSandbox.h the host and all it starts
 * run in. The download is over once FETCHED-FILE is there. STEP is one of
 *
 *   inherit        the host opens a descriptor of its own without
 *                  close-on-exec before it loads the library, starts the
 *                  download, opens another the same way while the download
 *                  runs, and starts a program that lists the descriptors it
 *                  was started with
 *   free-8         the host lowers its limit on descriptors so that 8 are
 *                  free just before it starts the download
 *
 * or, once the download is over, what a forked copy of the host does, which
 * the host waits for up to 20 seconds, then kills:
 *
 *   exit           calls exit(0)
 *   shutdown-exit  calls qvdll_ShutDown, then exit(0)
 *   dlclose-exit   calls qvdll_ShutDown, unloads the library, then exit(0)
 *
 * It prints, one line each:
 *   inherited <n> <before> <during>
 *                      (inherit) n: descriptors the program had beyond
 *                      0, 1, 2, those the host was started with and the
 *                      host's two; before, during: 1 when it had that
 *                      descriptor of the host's
 *   fetched <0|1>      whether the download arrived within 60 seconds
 *   copy <how>         "exit <status>", "signal <n>", or "hung" when the
 *                      copy had not ended after 20 seconds
 *   done               once the library is shut down and unloaded
 * and exits 0; 1 when a step cannot run. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"
#include "tests/api/HostSandbox.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum
{
    kWidth = 720,
    kHeight = 540,
    kMostDescriptors = 1024
};

/* The descriptors the host was started with. */
static char s_Started[kMostDescriptors];

static unsigned char s_Buffer[kWidth * kHeight * 4];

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

/* Marks in open[] the descriptors open now; 0 once listed. */
static int ListDescriptors(char open[kMostDescriptors])
{
    DIR* folder = opendir("/proc/self/fd");
    struct dirent* entry;
    int const listing = folder ? dirfd(folder) : -1;
    if (!folder)
        return -1;
    memset(open, 0, kMostDescriptors);
    while ((entry = readdir(folder)) != NULL)
    {
        int const fd = atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != listing && fd < kMostDescriptors)
            open[fd] = 1;
    }
    closedir(folder);
    return 0;
}

static int Exists(char const* path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

static void Sleep10ms(void)
{
    struct timespec const pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
}

/* A descriptor of the host's own, as one for a child of its own would be:
 * not closed on exec, and above the standard descriptors. */
static int OpenHostsOwn(void)
{
    int const fd = open("/dev/null", O_RDONLY);
    int const moved = fd >= 0 ? fcntl(fd, F_DUPFD, 10) : -1;
    if (fd >= 0)
        close(fd);
    return moved;
}

/* Starts a shell that prints the numbers of the descriptors it was started
 * with (looking at each number, without opening anything), and reads them
 * into list; 0 once read. */
static int InheritedBy(char* list, size_t size)
{
    char* const arguments[] = {
        "/bin/sh", "-c",
        "n=0; while [ $n -lt 1024 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n + 1)); done; echo",
        NULL};
    int out[2];
    size_t got = 0;
    ssize_t n;
    pid_t child;
    int status;
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    child = fork();
    if (child == 0)
    {
        dup2(out[1], STDOUT_FILENO);
        execv(arguments[0], arguments);
        _exit(127);
    }
    close(out[1]);
    while (child > 0 && got + 1 < size && (n = read(out[0], list + got, size - 1 - got)) != 0)
    {
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            got += (size_t)n;
    }
    close(out[0]);
    list[got] = '\0';
    if (child < 0)
        return -1;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

/* Lowers the limit on descriptor numbers so that exactly free of the
 * numbers below it are not open; 0 once lowered. */
static int LeaveFree(int free)
{
    char open[kMostDescriptors];
    struct rlimit limit;
    int taken = 0, number;
    if (ListDescriptors(open) != 0)
        return -1;
    for (number = 0; number < (int)sizeof open && number - taken < free; ++number)
        taken += open[number];
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || number - taken != free)
        return -1;
    limit.rlim_cur = (rlim_t)number;
    return setrlimit(RLIMIT_NOFILE, &limit);
}

/* Set in the forked copy. */
static int s_InCopy;

/* Asked by the leak checker of a sanitizer build as the process ends: a
 * copy ends holding what its parent's threads were doing, which is not the
 * copy's to free. */
int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void)
{
    return s_InCopy;
}

/* What the forked copy does, in the copy; it never returns. */
static void RunCopy(char const* copy)
{
    QVPFN_ShutDown shutDown;
    s_InCopy = 1;
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    if (strcmp(copy, "shutdown-exit") == 0 || strcmp(copy, "dlclose-exit") == 0)
        shutDown();
    if (strcmp(copy, "dlclose-exit") == 0)
    {
        dlclose(s_Library);
        s_Library = NULL;
    }
    exit(0);
}

/* Forks a copy that does what copy says, and waits for it up to 20
 * seconds; prints how it ended. */
static int ForkCopy(char const* copy)
{
    int status = 0;
    int i;
    pid_t ended = 0;
    pid_t const child = (fflush(NULL), fork());
    if (child < 0)
        return -1;
    if (child == 0)
        RunCopy(copy);
    for (i = 0; i < 2000 && ended == 0; ++i)
    {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            Sleep10ms();
    }
    if (ended == 0)
    {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        printf("copy hung\n");
    }
    else if (ended < 0)
        return -1;
    else if (WIFEXITED(status))
        printf("copy exit %d\n", WEXITSTATUS(status));
    else
        printf("copy signal %d\n", WTERMSIG(status));
    return 0;
}

/* Starts the program and prints what it inherited of the library's and the
 * host's descriptors; 0 once printed. */
static int CheckInherited(int before)
{
    char list[4096];
    char* next;
    int others = 0, hadBefore = 0, hadDuring = 0;
    int const during = OpenHostsOwn();
    if (during < 0 || InheritedBy(list, sizeof list) != 0)
        return -1;
    for (next = list; *next && *next != '\n';)
    {
        char* const at = next;
        long const fd = strtol(at, &next, 10);
        if (next == at)
            return -1;
        if (fd == before)
            hadBefore = 1;
        else if (fd == during)
            hadDuring = 1;
        else if (fd > 2 && (fd >= kMostDescriptors || !s_Started[fd]))
            ++others;
        while (*next == ' ')
            ++next;
    }
    close(during);
    printf("inherited %d %d %d\n", others, hadBefore, hadDuring);
    return 0;
}

int main(int argc, char** argv)
{
    char const* fetched;
    char const* step;
    int before, i;
    QVPFN_Initialize initialize;
    QVPFN_EnterMenuSession enter;
    QVPFN_ShutDown shutDown;

    if (argc != 6)
        return 1;
    fetched = argv[3];
    step = argv[5];
    if (strcmp(argv[4], "none") != 0 && EnterSandbox(argv[4]) != 0)
    {
        printf("no system call filter\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    if (ListDescriptors(s_Started) != 0)
        return 1;
    before = OpenHostsOwn();
    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (before < 0 || !s_Library)
        return 1;
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    if (initialize(atoi(argv[2]), "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION) != 0)
        return 1;
    enter(1, kWidth, kHeight);
    Frames(3);

    /* The first game's tile, then its button, which starts the download. */
    ClickAndDraw(105, 230, Frame);
    Frames(6);
    if (strcmp(step, "free-8") == 0 && LeaveFree(8) != 0)
        return 1;
    ClickAndDraw(400, 290, Frame);
    if (strcmp(step, "inherit") == 0 && CheckInherited(before) != 0)
        return 1;
    for (i = 0; i < 6000 && !Exists(fetched); ++i)
    {
        Frame();
        Sleep10ms();
    }
    printf("fetched %d\n", Exists(fetched));
    if ((strcmp(step, "exit") == 0 || strcmp(step, "shutdown-exit") == 0 ||
         strcmp(step, "dlclose-exit") == 0) &&
        ForkCopy(step) != 0)
        return 1;

    shutDown();
    dlclose(s_Library);
    s_Library = NULL;
    close(before);
    printf("done\n");
    return 0;
}
