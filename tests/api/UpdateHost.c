/* A host of the engine library written in C from its header alone that
 * takes an update the way the header tells a host to: it enters a menu
 * session whose first page processes the downloaded package, draws frames
 * until the session is complete or the last error changes (an update that
 * is not taken says why and leaves the session open), and then asks whether
 * a system update is required. What the host does around the library is
 * chosen on the command line, as hosts commonly do it, as a list of ways
 * joined by commas:
 *
 *   update_host LIBRARY APPLICATION-ID WAY[,WAY...]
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
 *   xcpu-trial    once the session is entered and the trial is at work, the
 *                 trial's own process is sent SIGXCPU, as another process
 *                 may send it
 *   stop-trial    once the session is entered and the trial is at work (its
 *                 own process, which ends with its program, has laid out
 *                 its folder), the trial's own process is stopped
 *                 (SIGSTOP): the trial never ends by itself
 *   close-standard  descriptors 0, 1 and 2 closed before the library is
 *                 loaded (what the host prints goes to a copy of its
 *                 standard output it keeps above them)
 *   close-output  the same for descriptors 1 and 2 only
 *   debug         initialised as a debug build of a host
 *   refuse-signals  pidfd_send_signal refused (EPERM) in the host and all
 *                 it starts, as a sandbox's system call filter does
 *   refuse-process-descriptors  the same for pidfd_open and
 *                 pidfd_send_signal
 *   refuse-every-signal  the same for every call that sends a signal to
 *                 another process (kill, tkill, tgkill, pidfd_send_signal
 *                 and the queued ones)
 *   await-go      once the session is entered, prints "entered" and waits
 *                 for a line on its standard input before it goes on (the
 *                 test acts on what the library started meanwhile)
 *   frames:N      draws N frames whatever happens, then shuts down (each
 *                 frame must return: a watchdog ends the host after 60 s
 *                 without one)
 *   fsize:N       the size of files limited to N bytes (SIGXFSZ ignored, so
 *                 that a write past it fails as on a full disk), set as the
 *                 session is entered
 *   nofile:N      at most N descriptors, set likewise
 *   nofile:+K     the same, with N the lowest limit under which K descriptor
 *                 numbers are free as it is set (descriptors the host,
 *                 the library or the system's own runtime hold by then are
 *                 not counted)
 *   as:N          the address space limited to N bytes more than the host
 *                 uses as the session is entered
 *   refuse-removal  every call that removes a name (unlink, unlinkat,
 *                 rmdir) refused (EPERM) from the moment the session is
 *                 entered, as a sandbox's system call filter does
 *   fail-reads:L-B:E  every read of at least L and fewer than B bytes
 *                 fails with the error number E, in the host and all it
 *                 starts, from the moment the session is entered (a system
 *                 call filter, as a file system that drops fails them)
 *   fail-writes:L-B:E  the same for writes
 *   fail-call:C:W:P:N:E  the Nth call C ("read", "lseek", "fstat" for
 *                 fstat and newfstatat, "getdents64", "mkdir" for mkdir
 *                 and mkdirat, "unlinkat", "open" for open and openat,
 *                 "clone" for clone and clone3: a new thread or process,
 *                 or "poll" for poll and ppoll) that a process
 *                 W ("host": the host itself; "started": any process it
 *                 started, and theirs) makes on a file or folder whose path
 *                 holds the text P (for a call that names none, a new
 *                 thread or process or a poll, the path of the caller's
 *                 program) fails with the error number E, from the
 *                 moment the session is entered; with N written "N+" the
 *                 Nth and every later one fail, written "N-M" the Nth to
 *                 the Mth; the calls are answered
 *                 (a system call filter's notifications) by the host's
 *                 parent, which the host is a copy of, the rest of them
 *                 made as asked. Once the host has ended, its parent prints
 *                 "failed calls <n>": how many were failed, and "matching
 *                 calls <m>": how many matched in all, and ends as the host
 *                 ended. E written 0 fails nothing: the chosen call is made
 *                 as asked, and only marks the point for then-signal
 *   then-signal:S:K  with fail-call, the thread whose call was chosen
 *                 first is sent the signal S (to its process) as it makes
 *                 its Kth matching call after that one, before the call is
 *                 made: by then it has gone on from the chosen one (stdio
 *                 makes a failed read again itself once before it returns).
 *                 The parent prints "signalled <n>" beside the counts
 *   refuse-mkdir  every call that makes a folder refused (EPERM) likewise,
 *                 as a sandbox refuses them
 *   pause-trial   once the session is entered and the trial is at work (as
 *                 for stop-trial), the trial program and its trial are
 *                 stopped (SIGSTOP); the host prints "paused",
 *                 waits for a line on its standard input, lets them go on
 *                 (SIGCONT) and draws frames as usual
 *   leave         once the session is entered and the trial is at work, the
 *                 trial program and its trial are stopped (SIGSTOP), so that neither can end, and
 *                 the host enters the session anew, which leaves the one
 *                 that runs (the entry must return: a watchdog ends the host
 *                 after 60 s without it); it prints "left", lets them go on
 *                 (SIGCONT) and draws frames as usual
 *   leave-escape  the same, the session left by the player's Escape key,
 *                 which the next frame takes (that frame must return)
 *   await-program once the session is entered, draws no frame until the
 *                 trial program has ended (ten minutes at most), prints
 *                 "backup <0|1>": whether "Backup/Lumaro.dat" stands beside
 *                 the library by then, and draws frames as usual
 *   refuse-again  once the session is entered, draws frames until one has
 *                 started the trial program (the library lays out
 *                 "Update/Trial" beside its file first; a minute at
 *                 most), then initialises again with apiVersion 5, which
 *                 the library refuses; prints "reinit <result>" and
 *                 "children <count>" (as below), then "waiting", waits for
 *                 a line on its standard input and exits 0: the library is
 *                 not initialised, so there is nothing to shut down
 *   await-staged  with refuse-again, also waits (a minute at most,
 *                 drawing no frame) for "Update/Channel.dat" beside the
 *                 library before it initialises again
 *   await-shut-down  once "required" and "error" are printed (below),
 *                 prints "holding" and waits for a line on its standard
 *                 input before it shuts down: an update taken holds its
 *                 staged sets and the install's lock meanwhile
 *   hold-program-end  the first trial program's end (its exit_group call)
 *                 is held until the host has printed what "again" prints,
 *                 or until the host ends: the program has given its
 *                 verdict and lives on meanwhile, as a program on a busy
 *                 machine does. The call is held by the host's parent, as
 *                 for fail-call, which may be given too
 *   again         once "required" and "error" are printed (below), enters
 *                 the session again at once, which processes the package
 *                 again if it is there, draws frames until the session is
 *                 complete or the last error says something else than
 *                 the first time or before the first session, and prints
 *                 "again required <0|1>" and "again error <last error>"
 *   cpu:N         the host's processor time limited to N seconds (hard
 *                 limit unlimited, SIGXCPU ignored in the host), set as the
 *                 session is entered
 *   cpu-hard:N    the host's processor time limited, soft and hard, to N
 *                 seconds more than it has spent (whole seconds), set as the
 *                 session is entered; prints "cpu-hard <limit>". Once the
 *                 session is entered the host spends nothing until the
 *                 trial program has ended (ten minutes at most), then draws
 *                 frames as usual
 *   stop-program:S  once the trial is at work, the trial program alone is
 *                 stopped (SIGSTOP), its trial going on, until the trial
 *                 has spent S seconds of processor time, has ended or
 *                 stopped, or has spent nothing for two seconds (ten
 *                 minutes at most), then let go on
 *                 (SIGCONT); prints "program stopped <seconds the trial had
 *                 spent by then>"
 *   watch-removal every removal of a staged set (a "*.dat" in the folder
 *                 "Update") that the library makes is looked at as it
 *                 happens: whether the install's lock ("Update.lock" beside
 *                 the library) is held then; once shut down the host prints
 *                 "staged removed: <n> locked, <m> free"
 *   place-later   once initialised, every file beside the library whose
 *                 name ends in ".later" takes its name without it: what the
 *                 install holds from then on, unseen by the initialisation
 *
 * In a build with the sanitizers, a report that ends the host at a moment
 * when no descriptor is left makes it print "sanitizer without descriptors"
 * first: the runtime checks the type of an object through a pipe of its
 * own, and finding none it reports the object as not of its type.
 *
 * It prints "required <0|1>", "error <last error>" and "longest-frame <s>"
 * (the longest frame in seconds), and, once the library is shut down (which
 * must return within 60 s too), "shut-down <s>" (how long it took) and
 * "children <count>": the processes left whose parent is the host, ended
 * and not yet reaped ones included. It exits 0; 1
 * when a step cannot run, 2 when neither comes within three minutes. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"
#include "tests/api/HostProcesses.h"
#include "tests/support/HostSandbox.h"

#ifndef SECCOMP_FILTER_FLAG_TSYNC_ESRCH
#define SECCOMP_FILTER_FLAG_TSYNC_ESRCH (1UL << 4)
#endif

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
static FILE* s_Out;

/* Defined by the sanitizers' runtime only. */
extern void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

static void SanitizerReportEnds(void)
{
    int ends[2];
    if (pipe(ends) == 0)
    {
        close(ends[0]);
        close(ends[1]);
    }
    else if (errno == EMFILE || errno == ENFILE)
    {
        fprintf(s_Out, "sanitizer without descriptors\n");
        fflush(s_Out);
    }
}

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

static char const* Way(char const* ways, char const* name);

/* Every "<name>.later" in the library's folder renamed to "<name>"; 0 when
 * all were, -1 otherwise. */
static int PlaceLater(char const* library)
{
    char folder[4096];
    char from[8192];
    char to[8192];
    char const* slash = strrchr(library, '/');
    DIR* listing;
    struct dirent* entry;
    int result = 0;
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - library) : 1, slash ? library : ".");
    listing = opendir(folder);
    if (!listing)
        return -1;
    while ((entry = readdir(listing)) != NULL)
    {
        size_t const length = strlen(entry->d_name);
        if (length <= 6 || strcmp(entry->d_name + length - 6, ".later") != 0)
            continue;
        snprintf(from, sizeof from, "%s/%s", folder, entry->d_name);
        snprintf(to, sizeof to, "%s/%.*s", folder, (int)(length - 6), entry->d_name);
        if (rename(from, to) != 0)
            result = -1;
    }
    closedir(listing);
    return result;
}

/* The hard limit of processor time "cpu-hard:N" set, in seconds. */
static unsigned long long s_CpuHard;

/* The limit named by a way of the list ("fsize:N", "nofile:N", "as:N",
 * "cpu:N", "cpu-hard:N"), set now; 0 when the list names none, -1 when it
 * cannot be set. */
static int SetLimit(char const* ways)
{
    struct rlimit limit;
    int resource;
    unsigned long long value;
    char const* way;
    if ((way = Way(ways, "cpu-hard:")) != NULL)
    {
        struct rusage spent;
        if (getrusage(RUSAGE_SELF, &spent) != 0)
            return -1;
        s_CpuHard = (unsigned long long)(spent.ru_utime.tv_sec + spent.ru_stime.tv_sec) + 1 +
                    strtoull(way + 9, NULL, 10);
        resource = RLIMIT_CPU, value = s_CpuHard;
    }
    else if ((way = Way(ways, "fsize:")) != NULL)
        resource = RLIMIT_FSIZE, value = strtoull(way + 6, NULL, 10), signal(SIGXFSZ, SIG_IGN);
    else if ((way = Way(ways, "nofile:")) != NULL && way[7] == '+')
    {
        unsigned long long const wanted = strtoull(way + 8, NULL, 10);
        unsigned long long free = 0;
        resource = RLIMIT_NOFILE;
        for (value = 0; free < wanted; ++value)
            if (fcntl((int)value, F_GETFD) < 0 && errno == EBADF)
                ++free;
    }
    else if (way)
        resource = RLIMIT_NOFILE, value = strtoull(way + 7, NULL, 10);
    else if ((way = Way(ways, "cpu:")) != NULL)
    {
        limit.rlim_cur = (rlim_t)strtoull(way + 4, NULL, 10);
        limit.rlim_max = RLIM_INFINITY;
        signal(SIGXCPU, SIG_IGN);
        return setrlimit(RLIMIT_CPU, &limit) == 0 ? 1 : -1;
    }
    else if ((way = Way(ways, "as:")) != NULL)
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

/* The filter a way "fail-reads:L-B:E", "fail-writes:L-B:E" or
 * "refuse-mkdir" of the list names, put in force now; 0 when the list names none, -1 when it cannot be
 * put in force. */
static int FailSizes(char const* ways)
{
    static int const reads[] = {SYS_read}, writes[] = {SYS_write};
    char const* way = Way(ways, "fail-reads:");
    int const* calls = reads;
    unsigned least, below;
    int error;
    if (!way && (way = Way(ways, "fail-writes:")) != NULL)
        calls = writes;
    if (!way && Way(ways, "refuse-mkdir"))
    {
        static int const makers[] = {SYS_mkdir, SYS_mkdirat};
        return RefuseSystemCalls(makers, 2) == 0 ? 1 : -1;
    }
    if (!way)
        return 0;
    if (sscanf(strchr(way, ':') + 1, "%u-%u:%d", &least, &below, &error) != 3)
        return -1;
    return FailSystemCallsOfSizes(calls, 1, least, below, error) == 0 ? 1 : -1;
}

/* Says the word on its own line and waits for a line on standard input
 * (the test acts meanwhile); 0 once the line came. */
static int SayAndAwaitLine(FILE* out, char const* word)
{
    char line[64];
    fprintf(out, "%s\n", word);
    fflush(out);
    return fgets(line, sizeof line, stdin) ? 0 : -1;
}

/* The way fail-call: what is failed, and what was seen. The calls are
 * answered by the host's parent, which the host becomes a copy of as it
 * starts: an ancestor of every process whose calls it looks at, and no
 * thread of the host, which the sanitizers' leak check stops at its end. */
static struct
{
    int calls[3];   /* the call numbers watched */
    int host;       /* 1: the host's own calls; 0: those of what it started */
    char path[256]; /* the text the path holds */
    int nth;        /* the matching call that fails, from 1 */
    int onwards;    /* 1: every matching call from the nth on fails too */
    int last;       /* else the last matching call that fails */
    int error;      /* its error number */
    pid_t hostID;   /* the host, below its parent that answers */
    int channel;    /* the host's end of the socket the filter's notifications go to its parent by */
    int matched, failed;
    int signal;    /* then-signal: the signal; 0 for none */
    int after;     /* then-signal: sent at the thread's Kth matching call after the chosen one */
    pid_t chosen;  /* the thread whose call was chosen first; 0 until then */
    int signalled; /* how many processes were sent the signal */
    int hold;      /* hold-program-end: 1 until the program's end is held, then 2 */
    unsigned long long held; /* the id of the call held; 0 for none */
} s_FailCall = {{-1, -1, -1}, 0, "", 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

/* The parent of the process; -1 when it is gone. */
static pid_t ParentOf(pid_t process)
{
    char path[64], line[256];
    pid_t parent = -1;
    FILE* status;
    snprintf(path, sizeof path, "/proc/%d/status", (int)process);
    status = fopen(path, "re");
    while (status && parent < 0 && fgets(line, sizeof line, status))
        if (strncmp(line, "PPid:", 5) == 0)
            parent = (pid_t)atoi(line + 5);
    if (status)
        fclose(status);
    return parent;
}

/* Whether the process runs the trial program. */
static int RunsTrialProgram(pid_t process)
{
    char link[64], path[4096];
    ssize_t got;
    snprintf(link, sizeof link, "/proc/%d/exe", (int)process);
    got = readlink(link, path, sizeof path - 1);
    path[got > 0 ? got : 0] = '\0';
    return strstr(path, "/NimbrelTrial") != NULL;
}

static void AnswerHeld(int listener)
{
    struct seccomp_notif_resp answer;
    if (!s_FailCall.held)
        return;
    memset(&answer, 0, sizeof answer);
    answer.id = s_FailCall.held;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    s_FailCall.held = 0;
}

/* The path of the process's descriptor; empty when it cannot be read. */
static void DescriptorPath(pid_t process, long fd, char* path, size_t size)
{
    char link[64];
    ssize_t got;
    if (fd == AT_FDCWD)
        snprintf(link, sizeof link, "/proc/%d/cwd", (int)process);
    else
        snprintf(link, sizeof link, "/proc/%d/fd/%ld", (int)process, fd);
    got = readlink(link, path, size - 1);
    path[got > 0 ? got : 0] = '\0';
}

/* The path a call names: its descriptor's, or for a call given a name (a
 * look, a new folder, a removal), that name, read from the caller, below
 * the folder it gives; for a call that names no file, the caller's
 * program. */
static void CalledPath(struct seccomp_notif const* call, char* path, size_t size)
{
    char name[4096];
    struct iovec local, remote;
    ssize_t got;
    if (call->data.nr == SYS_clone || call->data.nr == SYS_clone3 || call->data.nr == SYS_poll ||
        call->data.nr == SYS_ppoll)
    {
        snprintf(name, sizeof name, "/proc/%d/exe", (int)call->pid);
        got = readlink(name, path, size - 1);
        path[got > 0 ? got : 0] = '\0';
        return;
    }
    int const named = call->data.nr == SYS_mkdir || call->data.nr == SYS_open ? 0
                      : call->data.nr == SYS_newfstatat || call->data.nr == SYS_mkdirat ||
                              call->data.nr == SYS_unlinkat || call->data.nr == SYS_openat
                          ? 1
                          : -1;
    DescriptorPath(call->pid, named == 0 ? AT_FDCWD : (long)(int)call->data.args[0], path, size);
    if (named < 0 || !call->data.args[named])
        return;
    local.iov_base = name;
    local.iov_len = sizeof name - 1;
    remote.iov_base = (void*)(uintptr_t)call->data.args[named];
    remote.iov_len = sizeof name - 1;
    got = process_vm_readv(call->pid, &local, 1, &remote, 1, 0);
    name[got > 0 ? got : 0] = '\0';
    if (name[0] == '/')
        snprintf(path, size, "%s", name);
    else if (name[0])
    {
        size_t const length = strlen(path);
        snprintf(path + length, size - length, "/%s", name);
    }
}

/* The process (thread group) the thread belongs to; -1 when it is gone. */
static pid_t ProcessOfThread(pid_t thread)
{
    /* Every call of every thread is looked at: a thread's process is read
     * once and kept (a thread number is not used again within a run). */
    static struct
    {
        pid_t thread, group;
    } known[1024];
    int const slot = (int)((unsigned)thread % (sizeof known / sizeof known[0]));
    char path[64], line[256];
    pid_t group = -1;
    FILE* status;
    if (known[slot].thread == thread && thread > 0)
        return known[slot].group;
    snprintf(path, sizeof path, "/proc/%d/status", (int)thread);
    status = fopen(path, "re");
    while (status && group < 0 && fgets(line, sizeof line, status))
        if (strncmp(line, "Tgid:", 5) == 0)
            group = (pid_t)atoi(line + 5);
    if (status)
        fclose(status);
    if (group > 0)
    {
        known[slot].thread = thread;
        known[slot].group = group;
    }
    return group;
}

/* The descriptor sent over the socket; -1 when none comes. */
static int ReceiveDescriptor(int socket)
{
    char byte;
    char control[CMSG_SPACE(sizeof(int))];
    struct iovec data = {&byte, 1};
    struct msghdr message;
    struct cmsghdr* header;
    int fd = -1;
    memset(&message, 0, sizeof message);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) <= 0)
        return -1;
    header = CMSG_FIRSTHDR(&message);
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

/* The host's parent: answers the calls of the filter the host puts in force
 * until the host has ended, then prints what it failed and ends as the host
 * ended. */
static int AnswerCalls(int socket, pid_t host)
{
    int const listener = ReceiveDescriptor(socket);
    int status = 0;
    while (listener >= 0)
    {
        struct pollfd watched[2] = {{listener, POLLIN, 0}, {socket, POLLIN, 0}};
        struct seccomp_notif call;
        struct seccomp_notif_resp answer;
        char path[8192];
        int fail = 0;
        if (poll(watched, 2, -1) < 0)
            continue;
        if (watched[1].revents)
        {
            /* A byte from the host lets the held call go; its end ends
             * the answers. */
            char byte;
            if (read(socket, &byte, 1) != 1)
                break;
            AnswerHeld(listener);
            continue;
        }
        if (!(watched[0].revents & POLLIN))
            continue;
        memset(&call, 0, sizeof call);
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0)
            continue;
        if (call.data.nr == SYS_exit_group)
        {
            if (s_FailCall.hold == 1 && ParentOf((pid_t)call.pid) == host && RunsTrialProgram((pid_t)call.pid))
            {
                s_FailCall.hold = 2;
                s_FailCall.held = call.id;
                continue;
            }
            memset(&answer, 0, sizeof answer);
            answer.id = call.id;
            answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
            continue;
        }
        path[0] = '\0';
        if ((ProcessOfThread(call.pid) == host) == s_FailCall.host)
            CalledPath(&call, path, sizeof path);
        if (path[0] && strstr(path, s_FailCall.path) != NULL)
        {
            int chosen;
            ++s_FailCall.matched;
            chosen = s_FailCall.matched >= s_FailCall.nth &&
                     (s_FailCall.onwards || s_FailCall.matched <= s_FailCall.last);
            /* Sent before the call is answered: the signal is pending as
             * the call returns, so the thread uses nothing it gets. */
            if (s_FailCall.signal && s_FailCall.chosen > 0 && (pid_t)call.pid == s_FailCall.chosen &&
                --s_FailCall.after == 0 && kill(ProcessOfThread(call.pid), s_FailCall.signal) == 0)
            {
                ++s_FailCall.signalled;
                s_FailCall.chosen = -1;
            }
            if (chosen && s_FailCall.chosen == 0)
                s_FailCall.chosen = call.pid;
            fail = chosen && s_FailCall.error != 0;
            s_FailCall.failed += fail;
        }
        memset(&answer, 0, sizeof answer);
        answer.id = call.id;
        if (fail)
            answer.error = -s_FailCall.error;
        else
            answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
    AnswerHeld(listener);
    while (waitpid(host, &status, 0) < 0 && errno == EINTR)
    {
    }
    printf("failed calls %d\nmatching calls %d\n", s_FailCall.failed, s_FailCall.matched);
    if (s_FailCall.signal)
        printf("signalled %d\n", s_FailCall.signalled);
    fflush(stdout);
    if (WIFSIGNALED(status))
    {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

/* The way fail-call of the list, read, and the host's parent made to answer
 * its calls; 0 when the list names none (or in the host), -1 when it is not
 * understood. Returns in the host only: the parent exits once the host has
 * ended, as the host ended. */
static int PrepareFailCall(char const* ways)
{
    char const* way = Way(ways, "fail-call:");
    char call[32], whose[32], nth[16];
    int ends[2];
    pid_t host;
    if (Way(ways, "hold-program-end"))
    {
        s_FailCall.hold = 1;
        s_FailCall.calls[2] = SYS_exit_group;
    }
    if (!way && !s_FailCall.hold)
        return 0;
    if (!way)
        goto answered;
    if (sscanf(way + 10, "%31[^:]:%31[^:]:%255[^:]:%15[^:]:%d", call, whose, s_FailCall.path, nth,
               &s_FailCall.error) != 5)
        return -1;
    if ((way = Way(ways, "then-signal:")) != NULL &&
        (sscanf(way + 12, "%d:%d", &s_FailCall.signal, &s_FailCall.after) != 2 || s_FailCall.signal <= 0 ||
         s_FailCall.after < 1))
        return -1;
    s_FailCall.nth = atoi(nth);
    s_FailCall.onwards = nth[strlen(nth) - 1] == '+';
    s_FailCall.last = strchr(nth, '-') ? atoi(strchr(nth, '-') + 1) : s_FailCall.nth;
    if (s_FailCall.nth < 1 || s_FailCall.last < s_FailCall.nth)
        return -1;
    s_FailCall.host = strcmp(whose, "host") == 0;
    if (strcmp(call, "read") == 0)
        s_FailCall.calls[0] = SYS_read;
    else if (strcmp(call, "lseek") == 0)
        s_FailCall.calls[0] = SYS_lseek;
    else if (strcmp(call, "getdents64") == 0)
        s_FailCall.calls[0] = SYS_getdents64;
    else if (strcmp(call, "fstat") == 0)
        s_FailCall.calls[0] = SYS_fstat, s_FailCall.calls[1] = SYS_newfstatat;
    else if (strcmp(call, "mkdir") == 0)
        s_FailCall.calls[0] = SYS_mkdir, s_FailCall.calls[1] = SYS_mkdirat;
    else if (strcmp(call, "unlinkat") == 0)
        s_FailCall.calls[0] = SYS_unlinkat;
    else if (strcmp(call, "open") == 0)
        s_FailCall.calls[0] = SYS_open, s_FailCall.calls[1] = SYS_openat;
    else if (strcmp(call, "clone") == 0)
        s_FailCall.calls[0] = SYS_clone, s_FailCall.calls[1] = SYS_clone3;
    else if (strcmp(call, "poll") == 0)
        s_FailCall.calls[0] = SYS_poll, s_FailCall.calls[1] = SYS_ppoll;
    else
        return -1;
answered:
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    fflush(NULL);
    host = fork();
    if (host < 0)
        return -1;
    if (host > 0)
    {
        close(ends[1]);
        exit(AnswerCalls(ends[0], host));
    }
    close(ends[0]);
    s_FailCall.channel = ends[1];
    return 0;
}

/* Puts the way fail-call in force for the host and all it starts from now
 * on, the filter's notifications sent to its parent; 0 when the list names
 * none, -1 when it cannot be. */
static int FailCall(char const* ways)
{
    struct sock_filter filter[4 + 2 * 3 + 1];
    struct sock_fprog program;
    char byte = 0;
    char control[CMSG_SPACE(sizeof(int))];
    struct iovec data = {&byte, 1};
    struct msghdr message;
    struct cmsghdr* header;
    int n, i, listener;
    if (!Way(ways, "fail-call:") && !Way(ways, "hold-program-end"))
        return 0;
    n = LoadCallNumber(filter);
    for (i = 0; i < 3; ++i)
        if (s_FailCall.calls[i] >= 0)
        {
            filter[n++] =
                (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)s_FailCall.calls[i], 0, 1);
            filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
        }
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    program.len = (unsigned short)n;
    program.filter = filter;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    /* Every thread of the host is held by the filter from now on. */
    listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                            SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_TSYNC |
                                SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                            &program);
    if (listener < 0)
        return -1;
    memset(&message, 0, sizeof message);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &listener, sizeof listener);
    i = sendmsg(s_FailCall.channel, &message, 0) == 1 ? 1 : -1;
    close(listener);
    return i;
}

/* Stops the trial program below the host of the library and the trial below
 * it once the trial is at work (false when it does not come), or lets go on
 * what of them is still there (false when it cannot be signalled). */
static int SignalTrial(int signal, char const* library);
/* Waits for the trial to be at work; false when it does not come. */
static int AwaitTrialAtWork(char const* library);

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

typedef struct
{
    pid_t parent;
    char const* programName; /* null: any */
    int ended;               /* whether ended ones not yet reaped count */
    pid_t found;
    int count;
} ChildSearch;

static int TakeChild(HostProcess const* process, void* data)
{
    ChildSearch* search = (ChildSearch*)data;
    if (process->parent != search->parent || (process->state == 'Z' && !search->ended) ||
        (search->programName && strstr(process->stat, search->programName) == NULL))
        return 0;
    search->found = process->pid;
    ++search->count;
    return search->programName != NULL;
}

/* The process whose parent is the one given, running the program of that
 * file name; -1 when there is none. */
static pid_t ChildOf(pid_t parent, char const* programName)
{
    ChildSearch search = {parent, programName, 0, -1, 0};
    ForEachProcess(TakeChild, &search);
    return search.found;
}

/* How many processes have the given parent, ended ones not yet reaped
 * included. */
static int ChildrenOf(pid_t parent)
{
    ChildSearch search = {parent, NULL, 1, -1, 0};
    ForEachProcess(TakeChild, &search);
    return search.count;
}

/* Whether the comma-separated list of ways holds the one named (for
 * "frames:", one that starts so). */
static char const* Way(char const* ways, char const* name)
{
    size_t const length = strlen(name);
    char const* at = ways;
    while (at && *at)
    {
        size_t const word = strcspn(at, ",");
        if (word >= length && strncmp(at, name, length) == 0 && (word == length || name[length - 1] == ':'))
            return at;
        at += word;
        if (*at == ',')
            ++at;
    }
    return NULL;
}

/* Waits up to a minute for the child; -1 when it does not come. */
static pid_t AwaitChildOf(pid_t parent, char const* programName)
{
    double const deadline = Now() + 60;
    for (;;)
    {
        pid_t const child = ChildOf(parent, programName);
        if (child > 0)
            return child;
        if (Now() > deadline)
            return -1;
        usleep(1000);
    }
}

static int SignalTrial(int signal, char const* library)
{
    pid_t program, trial;
    if (signal == SIGCONT)
    {
        /* What was stopped is still there or has ended by now: nothing is
         * waited for, and what has ended needs nothing. */
        program = ChildOf(getpid(), "NimbrelTrial");
        if (program <= 0)
            return 1;
    }
    else
    {
        program = AwaitChildOf(getpid(), "NimbrelTrial");
        /* Stopped before it has set its parent-death signal, a trial would
         * outlive its program if the program were killed meanwhile. */
        if (program <= 0 || AwaitChildOf(program, "NimbrelTrial") <= 0 || !AwaitTrialAtWork(library))
            return 0;
    }
    /* A process that ends as it is signalled needs nothing either. */
    if (kill(program, signal) != 0)
        return signal == SIGCONT && errno == ESRCH;
    /* The program, once stopped, starts no trial: what it started is there. */
    trial = ChildOf(program, "NimbrelTrial");
    return trial <= 0 || kill(trial, signal) == 0 || errno == ESRCH;
}

/* The path of a name in the folder of the library file. */
static void BesideLibrary(char* path, size_t size, char const* library, char const* name)
{
    char const* slash = strrchr(library, '/');
    int const folder = slash ? (int)(slash - library) : 0;
    snprintf(path, size, "%.*s%s%s", folder, library, slash ? "/" : "", name);
}

/* Waits up to a minute for the trial to be at work: the trial folder
 * "Update/Trial" laid out anew with the trial's own files in it, which only
 * the trial's own process makes, once its parent-death signal is set and
 * its sets are staged. (The folder the library lays out before the program
 * starts is empty, and the trial removes it as it lays out its own: a
 * staged set alone is no trial at work, the folder may be gone then.) */
static int AwaitTrialAtWork(char const* library)
{
    char trial[4096];
    double const deadline = Now() + 60;
    BesideLibrary(trial, sizeof trial, library, "Update/Trial");
    while (Now() < deadline)
    {
        DIR* folder = opendir(trial);
        struct dirent* entry;
        int laidOut = 0;
        while (folder && !laidOut && (entry = readdir(folder)) != NULL)
            laidOut = strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
        if (folder)
            closedir(folder);
        if (laidOut)
            return 1;
        usleep(1000);
    }
    return 0;
}

/* Whether "Backup/Lumaro.dat" stands beside the library file. */
static int BackupIsThere(char const* library)
{
    char path[4096];
    struct stat info;
    BesideLibrary(path, sizeof path, library, "Backup/Lumaro.dat");
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

/* The way watch-removal: the lock's path, null when removals are not
 * watched, and what was seen. */
static char s_WatchedLock[4096];
static int s_StagedRemovedLocked, s_StagedRemovedFree;

/* Whether the name in the folder is a staged set. */
static int IsStagedSet(int folder, char const* name)
{
    char link[64], path[4096];
    size_t const length = strlen(name);
    ssize_t got;
    if (length < 4 || strcmp(name + length - 4, ".dat") != 0)
        return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    got = readlink(link, path, sizeof path - 1);
    if (got < 7)
        return 0;
    path[got] = '\0';
    return strcmp(path + got - 7, "/Update") == 0;
}

/* The library removes the files of a folder through this call, found in the
 * host first: a removal of a staged set is looked at before it is made. */
__attribute__((visibility("default"))) int unlinkat(int folder, char const* name, int flags)
{
    if (s_WatchedLock[0] && IsStagedSet(folder, name))
    {
        int const fd = open(s_WatchedLock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
            ++s_StagedRemovedFree;
        else
            ++s_StagedRemovedLocked;
        if (fd >= 0)
            close(fd);
    }
    return (int)syscall(SYS_unlinkat, folder, name, flags);
}

/* Whether the file or folder of that name stands beside the library file. */
static int StandsBesideLibrary(char const* library, char const* name)
{
    char path[4096];
    struct stat info;
    BesideLibrary(path, sizeof path, library, name);
    return lstat(path, &info) == 0;
}

/* The way refuse-again: the initialisation refused while the update the
 * session started is being tried. */
static int RefuseAgain(char const* library, int applicationID, char const* ways, FILE* out)
{
    QVPFN_Initialize initialize;
    char line[64];
    double deadline = Now() + 60;
    *(void**)&initialize = Bound("qvdll_Initialize");
    for (;;)
    {
        Frame();
        if (StandsBesideLibrary(library, "Update/Trial"))
            break;
        if (Now() > deadline)
        {
            fprintf(out, "no trial started\n");
            return 1;
        }
        usleep(2000);
    }
    deadline = Now() + 60;
    while (Way(ways, "await-staged") && !StandsBesideLibrary(library, "Update/Channel.dat"))
    {
        if (Now() > deadline)
        {
            fprintf(out, "nothing staged\n");
            return 1;
        }
        usleep(2000);
    }
    alarm(60);
    fprintf(out, "reinit %d\n",
            (int)initialize(applicationID, "Crystal Reef", 3, 19.5f, Way(ways, "debug") ? 1 : 0, 5));
    alarm(0);
    fprintf(out, "children %d\nwaiting\n", ChildrenOf(getpid()));
    fflush(out);
    return fgets(line, sizeof line, stdin) ? 0 : 1;
}

/* The processor time the process has spent, in seconds; -1 once it has
 * ended or cannot be read. *state is its state letter. */
static double SpentSeconds(pid_t process, char* state)
{
    char path[64], line[1024];
    char const* close;
    unsigned long long user = 0, system = 0;
    FILE* stat;
    size_t got;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)process);
    stat = fopen(path, "re");
    if (!stat)
        return -1;
    got = fread(line, 1, sizeof line - 1, stat);
    fclose(stat);
    line[got] = '\0';
    close = strrchr(line, ')');
    if (!close || sscanf(close + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", state, &user,
                         &system) != 3)
        return -1;
    return (double)(user + system) / (double)sysconf(_SC_CLK_TCK);
}

/* The way stop-program:S: the trial program stopped, its trial going on,
 * until the trial has spent S seconds or has ended or stopped; 0 once the
 * program is let go on. */
static int StopProgramWhileTheTrialSpends(char const* way, char const* library, FILE* out)
{
    double const seconds = atof(way + strlen("stop-program:"));
    double const deadline = Now() + 600;
    double spent = 0;
    char state = 'R';
    pid_t program = AwaitChildOf(getpid(), "NimbrelTrial");
    pid_t const trial = program > 0 ? AwaitChildOf(program, "NimbrelTrial") : -1;
    if (trial <= 0 || !AwaitTrialAtWork(library) || kill(program, SIGSTOP) != 0)
        return -1;
    /* A trial that spends nothing for two seconds waits for the program
     * (its report full): it is let go on then. */
    double still = Now() + 2;
    for (;;)
    {
        double const now = SpentSeconds(trial, &state);
        if (now < 0 || now >= seconds || state == 'Z' || state == 'T' || Now() > deadline || Now() > still)
            break;
        if (now > spent)
            still = Now() + 2;
        spent = now;
        usleep(10000);
    }
    fprintf(out, "program stopped %.2f\n", spent);
    fflush(out);
    return kill(program, SIGCONT) == 0 ? 0 : -1;
}

int main(int argc, char** argv)
{
    QVPFN_Initialize initialize;
    QVPFN_IsTheMenuSessionComplete complete;
    QVPFN_IsASystemUpdateRequired required;
    QVPFN_GetLastErrorInformation lastError;
    QVPFN_ShutDown shutDown;
    char const* way;
    char const* framesWay;
    char entered[1024];
    int frames = -1;
    int programHandle = -1;
    int isRequired;
    char error[8192];
    FILE* out = stdout;
    double deadline;
    double began;
    pthread_t thread;

    if (argc != 4)
        return 1;
    way = argv[3];
    framesWay = Way(way, "frames:");
    if (framesWay)
        frames = atoi(framesWay + 7);
    if (Way(way, "ignore-sigchld"))
        signal(SIGCHLD, SIG_IGN);
    if (Way(way, "reap-signal"))
    {
        struct sigaction reap;
        memset(&reap, 0, sizeof reap);
        reap.sa_handler = ReapEveryChild;
        reap.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&reap.sa_mask);
        sigaction(SIGCHLD, &reap, NULL);
    }
    {
        char const* const sandboxes[] = {"refuse-signals", "refuse-process-descriptors",
                                         "refuse-every-signal"};
        size_t i;
        for (i = 0; i < sizeof sandboxes / sizeof *sandboxes; ++i)
            if (Way(way, sandboxes[i]) && EnterSandbox(sandboxes[i]) != 0)
            {
                printf("no system call filter\n");
                return 1;
            }
    }
    if (Way(way, "reap-thread") && pthread_create(&thread, NULL, ReapForever, NULL) != 0)
        return 1;
    if (Way(way, "close-standard") || Way(way, "close-output"))
    {
        int const kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
        fflush(NULL);
        if (kept < 0 || !(out = fdopen(kept, "w")))
            return 1;
        if (Way(way, "close-standard"))
            close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
    }

    s_Out = out;
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(SanitizerReportEnds);

    if (Way(way, "watch-removal"))
    {
        char const* slash = strrchr(argv[1], '/');
        int const folder = slash ? (int)(slash - argv[1]) : 0;
        snprintf(s_WatchedLock, sizeof s_WatchedLock, "%.*s%sUpdate.lock", folder, argv[1], slash ? "/" : "");
    }
    if (PrepareFailCall(way) < 0)
    {
        fprintf(out, "no call to fail\n");
        return 1;
    }
    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        fprintf(out, "load failed: %s\n", dlerror());
        return 1;
    }
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&complete = Bound("qvdll_IsTheMenuSessionComplete");
    *(void**)&required = Bound("qvdll_IsASystemUpdateRequired");
    *(void**)&lastError = Bound("qvdll_GetLastErrorInformation");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    if (initialize(atoi(argv[2]), "Crystal Reef", 3, 19.5f, Way(way, "debug") ? 1 : 0, QV_API_VERSION) != 0)
    {
        fprintf(out, "init failed\n");
        fprintf(out, "error %s\n", lastError());
        return 1;
    }

    /* What the last error says before the session tells anything: entering
     * clears what qvdll_Initialize said (a data set it left out), and the
     * update's outcome, also one told as the session is entered, changes
     * it. */
    snprintf(entered, sizeof entered, "%s",
             "Extended error information is not available for the last error.");
    if (Way(way, "place-later") && PlaceLater(argv[1]) != 0)
    {
        fprintf(out, "nothing placed\n");
        return 1;
    }
    if (SetLimit(way) < 0)
    {
        fprintf(out, "no limit\n");
        return 1;
    }
    if (Way(way, "refuse-removal"))
    {
        static int const removals[] = {SYS_unlink, SYS_unlinkat, SYS_rmdir};
        if (RefuseSystemCalls(removals, 3) != 0)
        {
            fprintf(out, "no system call filter\n");
            return 1;
        }
    }
    if (FailSizes(way) < 0 || FailCall(way) < 0)
    {
        fprintf(out, "no system call filter\n");
        return 1;
    }
    if (Way(way, "thread-enters"))
    {
        if (pthread_create(&thread, NULL, EnterAndDraw, NULL) != 0 || pthread_join(thread, NULL) != 0)
            return 1;
    }
    else
        Enter();

    if (Way(way, "fork-exit"))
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
    if (Way(way, "cpu-hard:"))
    {
        /* Held before anything can end the program, so that its end is
         * seen however soon it comes. */
        pid_t const program = AwaitChildOf(getpid(), "NimbrelTrial");
        if (program <= 0 || (programHandle = (int)syscall(SYS_pidfd_open, program, 0)) < 0)
        {
            fprintf(out, "no trial program to await\n");
            return 1;
        }
    }
    if (Way(way, "kill-trial") || Way(way, "kill-program") || Way(way, "stop-trial") ||
        Way(way, "xcpu-trial"))
    {
        int const sent = Way(way, "stop-trial") ? SIGSTOP : Way(way, "xcpu-trial") ? SIGXCPU : SIGKILL;
        pid_t victim = AwaitChildOf(getpid(), "NimbrelTrial");
        if (victim > 0 && !Way(way, "kill-program"))
            victim = AwaitChildOf(victim, "NimbrelTrial");
        /* Stopped before it has set its parent-death signal, the trial
         * would outlive its program. */
        if (victim > 0 && sent != SIGKILL && !AwaitTrialAtWork(argv[1]))
            victim = -1;
        if (victim <= 0 || kill(victim, sent) != 0)
        {
            fprintf(out, "no trial to end\n");
            return 1;
        }
    }
    if (programHandle >= 0)
    {
        /* The trial, not the host, spends the time: the host waits on the
         * trial program's process descriptor, spending nothing. */
        struct pollfd ended;
        int polled;
        ended.fd = programHandle, ended.events = POLLIN, ended.revents = 0;
        while ((polled = poll(&ended, 1, 600 * 1000)) < 0 && errno == EINTR)
        {
        }
        close(programHandle);
        if (polled != 1)
        {
            fprintf(out, "the trial program did not end\n");
            return 1;
        }
        fprintf(out, "cpu-hard %llu\n", s_CpuHard);
    }
    if (Way(way, "await-go") && SayAndAwaitLine(out, "entered") != 0)
        return 1;
    if (Way(way, "stop-program:") && StopProgramWhileTheTrialSpends(Way(way, "stop-program:"), argv[1], out) != 0)
    {
        fprintf(out, "no trial program to stop\n");
        return 1;
    }

    if (Way(way, "refuse-again"))
        return RefuseAgain(argv[1], atoi(argv[2]), way, out);

    if (Way(way, "pause-trial"))
    {
        if (!SignalTrial(SIGSTOP, argv[1]))
        {
            fprintf(out, "no trial to pause\n");
            return 1;
        }
        if (SayAndAwaitLine(out, "paused") != 0)
            return 1;
        if (!SignalTrial(SIGCONT, argv[1]))
        {
            fprintf(out, "no trial to let go on\n");
            return 1;
        }
    }
    if (Way(way, "leave") || Way(way, "leave-escape"))
    {
        if (!SignalTrial(SIGSTOP, argv[1]))
        {
            fprintf(out, "no trial to stop\n");
            return 1;
        }
        if (Way(way, "leave-escape"))
            EscapeAndDraw(Frame);
        else
        {
            alarm(60);
            Enter();
            alarm(0);
        }
        fprintf(out, "left\n");
        fflush(out);
        if (!SignalTrial(SIGCONT, argv[1]))
        {
            fprintf(out, "no trial to let go on\n");
            return 1;
        }
    }
    if (Way(way, "await-program"))
    {
        pid_t const program = AwaitChildOf(getpid(), "NimbrelTrial");
        deadline = Now() + 600;
        while (program > 0 && ChildOf(getpid(), "NimbrelTrial") == program && Now() < deadline)
            usleep(10000);
        fprintf(out, "backup %d\n", BackupIsThere(argv[1]));
    }

    if (frames >= 0)
    {
        int i;
        for (i = 0; i < frames; ++i)
            Frame();
        fprintf(out, "frames %d\n", frames);
    }
    else
    {
        deadline = Now() + 180;
        while (!complete() && strcmp(entered, lastError()) == 0)
        {
            if (Now() > deadline)
                return 2;
            Frame();
            usleep(2000);
        }
    }
    isRequired = required() ? 1 : 0;
    snprintf(error, sizeof error, "%s", lastError());
    fprintf(out, "required %d\n", isRequired);
    fprintf(out, "error %s\n", error);
    fprintf(out, "longest-frame %.3f\n", s_LongestFrame);
    fflush(out);
    if (Way(way, "again"))
    {
        Enter();
        deadline = Now() + 180;
        while (!complete() && (strcmp(error, lastError()) == 0 || strcmp(entered, lastError()) == 0))
        {
            if (Now() > deadline)
                return 2;
            Frame();
            usleep(2000);
        }
        fprintf(out, "again required %d\n", required() ? 1 : 0);
        fprintf(out, "again error %s\n", lastError());
        fflush(out);
    }
    /* The trial program's end held so far goes on. */
    if (s_FailCall.hold && write(s_FailCall.channel, "r", 1) != 1)
        return 1;
    if (Way(way, "await-shut-down") && SayAndAwaitLine(out, "holding") != 0)
        return 1;
    alarm(60);
    began = Now();
    shutDown();
    alarm(0);
    fprintf(out, "shut-down %.3f\n", Now() - began);
    fprintf(out, "children %d\n", ChildrenOf(getpid()));
    if (Way(way, "watch-removal"))
        fprintf(out, "staged removed: %d locked, %d free\n", s_StagedRemovedLocked, s_StagedRemovedFree);
    fflush(out);
    return 0;
}
