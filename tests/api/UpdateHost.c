/* A host of the engine library written in C from its header alone that
 * takes an update the way the header tells a host to: it enters a menu
 * session whose first page processes the downloaded package, draws frames
 * until the session is complete or the last error changes (an update that
 * is not taken says why and leaves the session open), and then asks whether
 * a system update is required. What the host does around the library is chosen on the command
 * line, as hosts commonly do it:
 *
 *   update_host LIBRARY APPLICATION-ID WAY
 *
 *   plain         nothing besides
 *   ignore-sigchld  SIGCHLD ignored before the library is initialised
 *   reap-signal   every child reaped in a SIGCHLD handler
 *   reap-thread   every child reaped by a thread of its own
 *   thread-enters a thread enters the session, draws its first frame and
 *                 ends; the main thread draws the rest
 *   fork-exit     once the session is entered, a forked copy of the host
 *                 calls exit (running the library's clean-up as every
 *                 process does); the host waits for the copy and goes on
 *   kill-trial    once the session is entered, the trial's own process (the
 *                 child of the library's trial program) is killed, as the
 *                 system does when memory runs short
 *   kill-program  the same for the trial program the library started
 *   frames:N      draws N frames whatever happens, then shuts down (each
 *                 frame must return: a watchdog ends the host after 60 s
 *                 without one)
 *   fsize:N       the size of files limited to N bytes (SIGXFSZ ignored, so
 *                 that a write past it fails as on a full disk), set as the
 *                 session is entered
 *   nofile:N      at most N descriptors, set likewise
 *   as:N          the address space limited to N bytes more than the host
 *                 uses as the session is entered
 *   pause-trial   once the session is entered, the trial program and its
 *                 trial are stopped (SIGSTOP); the host prints "paused",
 *                 waits for a line on its standard input, lets them go on
 *                 (SIGCONT) and draws frames as usual
 *   await-program once the session is entered, draws no frame until the
 *                 trial program has ended (ten minutes at most), prints
 *                 "backup <0|1>": whether "Backup/Lumaro.dat" stands beside
 *                 the library by then, and draws frames as usual
 *
 * It prints "required <0|1>", "error <last error>" and "longest-frame <s>"
 * (the longest frame in seconds), and exits 0; 1 when a step cannot run, 2
 * when neither comes within three minutes. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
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
    kHeight = 540
};

static unsigned char s_Buffer[kWidth * kHeight * 4];
static double s_LongestFrame;

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Frame(void)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    double began;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    alarm(60);
    began = Now();
    draw(s_Buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
    if (Now() - began > s_LongestFrame)
        s_LongestFrame = Now() - began;
    alarm(0);
}

/* The limit named by the way ("fsize:N", "nofile:N", "as:N"), set now;
 * 0 when the way names none, -1 when it cannot be set. */
static int SetLimit(char const* way)
{
    struct rlimit limit;
    int resource;
    unsigned long long value;
    if (strncmp(way, "fsize:", 6) == 0)
        resource = RLIMIT_FSIZE, value = strtoull(way + 6, NULL, 10), signal(SIGXFSZ, SIG_IGN);
    else if (strncmp(way, "nofile:", 7) == 0)
        resource = RLIMIT_NOFILE, value = strtoull(way + 7, NULL, 10);
    else if (strncmp(way, "as:", 3) == 0)
    {
        unsigned long long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%llu", &pages) != 1)
            return -1;
        fclose(statm);
        resource = RLIMIT_AS,
        value = pages * (unsigned long long)sysconf(_SC_PAGESIZE) + strtoull(way + 3, NULL, 10);
    }
    else
        return 0;
    limit.rlim_cur = limit.rlim_max = (rlim_t)value;
    return setrlimit(resource, &limit) == 0 ? 1 : -1;
}

/* Stops or lets go on the trial program below the host and the trial below
 * it; false when there is no program. */
static int SignalTrial(int signal);

static void Enter(void)
{
    QVPFN_EnterMenuSession enter;
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    enter(1, kWidth, kHeight);
}

static void* EnterAndDraw(void* unused)
{
    (void)unused;
    Enter();
    Frame();
    return NULL;
}

static void ReapEveryChild(int signal)
{
    int const saved = errno;
    (void)signal;
    while (waitpid(-1, NULL, WNOHANG) > 0)
    {
    }
    errno = saved;
}

static void* ReapForever(void* unused)
{
    (void)unused;
    for (;;)
        if (waitpid(-1, NULL, 0) < 0)
            usleep(1000);
    return NULL;
}

/* The process whose parent is the one given, running the program of that
 * file name; -1 when there is none. */
static pid_t ChildOf(pid_t parent, char const* programName)
{
    DIR* processes = opendir("/proc");
    struct dirent* entry;
    pid_t found = -1;
    while (processes && found < 0 && (entry = readdir(processes)) != NULL)
    {
        char path[64], text[512];
        FILE* stat;
        size_t got;
        char* close;
        int ppid = 0;
        char state = 0;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        stat = fopen(path, "r");
        if (!stat)
            continue;
        got = fread(text, 1, sizeof text - 1, stat);
        fclose(stat);
        text[got] = '\0';
        close = strrchr(text, ')');
        if (!close || sscanf(close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent || state == 'Z')
            continue;
        if (strstr(text, programName) != NULL)
            found = (pid_t)atoi(entry->d_name);
    }
    if (processes)
        closedir(processes);
    return found;
}

/* Waits up to ten seconds for the child; -1 when it does not come. */
static pid_t AwaitChildOf(pid_t parent, char const* programName)
{
    int i;
    for (i = 0; i < 10000; ++i)
    {
        pid_t const child = ChildOf(parent, programName);
        if (child > 0)
            return child;
        usleep(1000);
    }
    return -1;
}

static int SignalTrial(int signal)
{
    pid_t const program = AwaitChildOf(getpid(), "NimbrelTrial");
    pid_t trial;
    if (program <= 0 || kill(program, signal) != 0)
        return 0;
    /* The program, once stopped, starts no trial: what it started is there. */
    trial = ChildOf(program, "NimbrelTrial");
    if (trial > 0)
        kill(trial, signal);
    return 1;
}

/* Whether "Backup/Lumaro.dat" stands beside the library file. */
static int BackupIsThere(char const* library)
{
    char path[4096];
    struct stat info;
    char const* slash = strrchr(library, '/');
    int const folder = slash ? (int)(slash - library) : 0;
    snprintf(path, sizeof path, "%.*s%sBackup/Lumaro.dat", folder, library, slash ? "/" : "");
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int main(int argc, char** argv)
{
    QVPFN_Initialize initialize;
    QVPFN_IsTheMenuSessionComplete complete;
    QVPFN_IsASystemUpdateRequired required;
    QVPFN_GetLastErrorInformation lastError;
    QVPFN_ShutDown shutDown;
    char const* way;
    char entered[1024];
    int frames = -1;
    time_t deadline;
    pthread_t thread;

    if (argc != 4)
        return 1;
    way = argv[3];
    if (strncmp(way, "frames:", 7) == 0)
        frames = atoi(way + 7);
    if (strcmp(way, "ignore-sigchld") == 0)
        signal(SIGCHLD, SIG_IGN);
    if (strcmp(way, "reap-signal") == 0)
    {
        struct sigaction reap;
        memset(&reap, 0, sizeof reap);
        reap.sa_handler = ReapEveryChild;
        reap.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&reap.sa_mask);
        sigaction(SIGCHLD, &reap, NULL);
    }
    if (strcmp(way, "reap-thread") == 0 && pthread_create(&thread, NULL, ReapForever, NULL) != 0)
        return 1;

    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        printf("load failed: %s\n", dlerror());
        return 1;
    }
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&complete = Bound("qvdll_IsTheMenuSessionComplete");
    *(void**)&required = Bound("qvdll_IsASystemUpdateRequired");
    *(void**)&lastError = Bound("qvdll_GetLastErrorInformation");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    if (initialize(atoi(argv[2]), "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION) != 0)
    {
        printf("init failed\n");
        return 1;
    }

    /* What the last error says before the session: the update's outcome,
     * also one told as the session is entered, changes it. */
    snprintf(entered, sizeof entered, "%s", lastError());
    if (SetLimit(way) < 0)
    {
        printf("no limit\n");
        return 1;
    }
    if (strcmp(way, "thread-enters") == 0)
    {
        if (pthread_create(&thread, NULL, EnterAndDraw, NULL) != 0 || pthread_join(thread, NULL) != 0)
            return 1;
    }
    else
        Enter();

    if (strcmp(way, "fork-exit") == 0)
    {
        pid_t copy;
        fflush(NULL);
        copy = fork();
        if (copy < 0)
            return 1;
        if (copy == 0)
            exit(0);
        while (waitpid(copy, NULL, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (strcmp(way, "kill-trial") == 0 || strcmp(way, "kill-program") == 0)
    {
        pid_t victim = AwaitChildOf(getpid(), "NimbrelTrial");
        if (victim > 0 && strcmp(way, "kill-trial") == 0)
            victim = AwaitChildOf(victim, "NimbrelTrial");
        if (victim <= 0 || kill(victim, SIGKILL) != 0)
        {
            printf("no trial to kill\n");
            return 1;
        }
    }

    if (strcmp(way, "pause-trial") == 0)
    {
        char line[64];
        if (!SignalTrial(SIGSTOP))
        {
            printf("no trial to pause\n");
            return 1;
        }
        printf("paused\n");
        fflush(stdout);
        if (!fgets(line, sizeof line, stdin))
            return 1;
        SignalTrial(SIGCONT);
    }
    if (strcmp(way, "await-program") == 0)
    {
        pid_t const program = AwaitChildOf(getpid(), "NimbrelTrial");
        deadline = time(NULL) + 600;
        while (program > 0 && ChildOf(getpid(), "NimbrelTrial") == program && time(NULL) < deadline)
            usleep(10000);
        printf("backup %d\n", BackupIsThere(argv[1]));
    }

    if (frames >= 0)
    {
        int i;
        for (i = 0; i < frames; ++i)
            Frame();
        printf("frames %d\n", frames);
    }
    else
    {
        deadline = time(NULL) + 180;
        while (!complete() && strcmp(entered, lastError()) == 0)
        {
            if (time(NULL) > deadline)
                return 2;
            Frame();
            usleep(2000);
        }
    }
    printf("required %d\n", required() ? 1 : 0);
    printf("error %s\n", lastError());
    printf("longest-frame %.3f\n", s_LongestFrame);
    fflush(stdout);
    shutDown();
    return 0;
}
