/* A host of the engine library written in C from its header alone that
 * initialises it in a system that answers less than it might: another
 * account, few descriptors, listings or opens that fail. It says what
 * qvdll_Initialize gave and, when asked, runs a menu session on it. What
 * the system does is chosen on the command line as a list of ways joined
 * by commas:
 *
 *   initializing_host LIBRARY APPLICATION-ID WAY[,WAY...]
 *
 *   plain          nothing besides
 *   uid:U          the host runs as the user (and group) U from its start,
 *                  before the library is loaded
 *   nofile:+K      before qvdll_Initialize, at most as many descriptors as
 *                  leave K descriptor numbers free. In a build with the
 *                  sanitizers, the host first initialises (and runs the
 *                  session asked for) once with every descriptor and shuts
 *                  down: their runtime checks the type of an object through
 *                  a pipe of its own the first time it meets the type, and
 *                  with no descriptor left takes the object for one of
 *                  another type; after that round the checks are made
 *   fail-listing:T:E  every folder whose path holds the text T fails to
 *                  open for its listing (opendir) with the error number E
 *   fail-open:T:E  every open of a file whose path holds the text T fails
 *                  with the error number E
 *   fail-getcwd:N:E  the look at the working folder's name (getcwd) fails
 *                  with the error number E: the first look only (N 1), or
 *                  every look (N 0)
 *   frames:N       after an initialisation that returned 0, enters the menu
 *                  session of type 1 and draws N frames, then prints
 *                  "frames <N>"
 *   refuse:C+C:E   once the library is loaded, the system calls named (of
 *                  fchdir, chdir, rename, fsync, mkdir) are refused with
 *                  the error number E, as a sandbox's filter refuses them
 *                  ("rename" stands for every call that renames, "fsync"
 *                  for fsync and fdatasync, "mkdir" for mkdir and mkdirat)
 *   full:E         once the library is loaded, every write of 8 KiB or more
 *                  fails with E (ENOSPC: a folder on a full disk)
 *
 * The failures of fail-listing, fail-open and fail-getcwd come from the
 * host's own opendir, open and getcwd, which the library binds to as it
 * binds to any of the host's exported functions.
 *
 * It prints "initialize <result>", "error <last error>" and "folder host's"
 * when qvdll_Initialize left the host in its own working folder ("folder
 * elsewhere" otherwise), shuts the library down and exits 0; 1 when a step
 * cannot run. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#define HOST_FAILS_OPENS 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"
#include "tests/support/HostSandbox.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum
{
    kWidth = 720,
    kHeight = 540
};

/* A failure the host puts on the library's calls: paths holding the text
 * fail with the error. */
struct Failure
{
    char text[256]; /* part of the path; empty for none */
    int error;      /* the error number */
};

static struct Failure s_FailListing;
static struct Failure s_FailOpen;
/* fail-getcwd: the error (0: none), and whether every look fails. */
static int s_GetcwdError;
static int s_GetcwdEveryTime;

/* Reads "T:E" of a way into the failure; 0 when it does not parse. */
static int ReadFailure(char const* value, struct Failure* failure)
{
    char const* colon = value ? strchr(value, ':') : NULL;
    size_t length;
    if (!colon)
        return 0;
    length = (size_t)(colon - value);
    if (length == 0 || length >= sizeof failure->text)
        return 0;
    memcpy(failure->text, value, length);
    failure->text[length] = 0;
    failure->error = atoi(colon + 1);
    return failure->error > 0;
}

static int Fails(struct Failure const* failure, char const* path)
{
    return failure->text[0] && path && strstr(path, failure->text) != NULL;
}

__attribute__((visibility("default"))) DIR* opendir(char const* path)
{
    typedef DIR* Real(char const*);
    static Real* real;
    if (Fails(&s_FailListing, path))
    {
        errno = s_FailListing.error;
        return NULL;
    }
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "opendir");
    if (!real)
    {
        errno = ENOSYS;
        return NULL;
    }
    return real(path);
}

__attribute__((visibility("default"))) char* getcwd(char* buffer, size_t size)
{
    typedef char* Real(char*, size_t);
    static Real* real;
    if (s_GetcwdError)
    {
        errno = s_GetcwdError;
        if (!s_GetcwdEveryTime)
            s_GetcwdError = 0;
        return NULL;
    }
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "getcwd");
    if (!real)
    {
        errno = ENOSYS;
        return NULL;
    }
    return real(buffer, size);
}

static int OpenFailure(char const* path)
{
    return Fails(&s_FailOpen, path) ? s_FailOpen.error : 0;
}

/* Defined by the sanitizers' runtime only. */
extern void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

/* Initialises the library, prints what it gave and, after a good
 * initialisation, runs the session of `frames` frames; 0 when a step could
 * not run. */
static int InitializeAndRun(char const* applicationID, int frames)
{
    QVPFN_Initialize initialize;
    QVPFN_GetLastErrorInformation lastError;
    QVPFN_ShutDown shutDown;
    uint16_t result;
    struct stat before, after;
    int looked;
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&lastError = Bound("qvdll_GetLastErrorInformation");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    looked = stat(".", &before) == 0;
    result = initialize(atoi(applicationID), "Sample Game", 3, 9.95f, 0, QV_API_VERSION);
    printf("initialize %u\n", (unsigned)result);
    printf("error %s\n", lastError());
    printf("folder %s\n",
           looked && stat(".", &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino
               ? "host's"
               : "elsewhere");
    if (result != 0)
        return 1;
    if (frames > 0)
    {
        QVPFN_EnterMenuSession enter;
        QVPFN_DrawNextFrameIntoBuffer draw;
        unsigned char* buffer = malloc((size_t)kWidth * kHeight * 4);
        int i;
        *(void**)&enter = Bound("qvdll_EnterMenuSession");
        *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
        if (!buffer)
            return 0;
        printf("enter %u\n", (unsigned)enter(1, kWidth, kHeight));
        for (i = 0; i < frames; ++i)
            draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
        printf("frames %d\n", frames);
        free(buffer);
    }
    shutDown();
    return 1;
}

/* Puts in force the refusals of a "refuse:" way: 0 once in force. */
static int RefuseCalls(char const* value)
{
    static struct
    {
        char const* name;
        int calls[3];
        int count;
    } const kNamed[] = {
        {"fchdir", {SYS_fchdir}, 1},
        {"chdir", {SYS_chdir}, 1},
        {"rename", {SYS_rename, SYS_renameat, SYS_renameat2}, 3},
        {"fsync", {SYS_fsync, SYS_fdatasync}, 2},
        {"mkdir", {SYS_mkdir, SYS_mkdirat}, 2},
    };
    int calls[8];
    int count = 0, error;
    char const* at = value;
    char const* colon = strchr(value, ':');
    if (!colon || (error = atoi(colon + 1)) <= 0)
        return -1;
    while (at < colon)
    {
        size_t const length = strcspn(at, "+:");
        size_t i;
        int found = 0;
        for (i = 0; i < sizeof kNamed / sizeof kNamed[0]; ++i)
            if (strlen(kNamed[i].name) == length && strncmp(at, kNamed[i].name, length) == 0)
            {
                int j;
                for (j = 0; j < kNamed[i].count && count < 8; ++j)
                    calls[count++] = kNamed[i].calls[j];
                found = 1;
            }
        if (!found)
            return -1;
        at += length + (at[length] == '+');
    }
    return FilterSystemCalls(calls, count, SECCOMP_RET_ERRNO | ((unsigned)error & SECCOMP_RET_DATA));
}

/* Limits the descriptors so that `free` numbers are free: the limit is one
 * above the free-th number no descriptor holds. */
static int LeaveDescriptorsFree(int free)
{
    struct rlimit limit;
    int number, found = 0;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    for (number = 0; number < (int)limit.rlim_cur; ++number)
        if (fcntl(number, F_GETFD) == -1 && errno == EBADF && ++found == free)
            break;
    if (found < free)
        return 0;
    limit.rlim_cur = (rlim_t)number + 1;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int main(int argc, char** argv)
{
    char const* const ways =
        WaysOfCommandLine(argc, argv, 4, "initializing_host LIBRARY APPLICATION-ID WAY[,WAY...]");
    char const* value;
    int frames = 0;
    int getcwdError = 0;

    if (!ways)
        return 1;
    if ((value = WayValue(ways, "uid:")) != NULL)
    {
        uid_t const user = (uid_t)atoi(value);
        if (setgroups(0, NULL) != 0 || setgid((gid_t)user) != 0 || setuid(user) != 0)
        {
            printf("cannot become user %s\n", value);
            return 1;
        }
    }
    if ((value = WayValue(ways, "fail-listing:")) != NULL && !ReadFailure(value, &s_FailListing))
        return 1;
    if ((value = WayValue(ways, "fail-open:")) != NULL && !ReadFailure(value, &s_FailOpen))
        return 1;
    if ((value = WayValue(ways, "frames:")) != NULL)
        frames = atoi(value);
    if ((value = WayValue(ways, "fail-getcwd:")) != NULL)
    {
        char const* colon = strchr(value, ':');
        if (!colon || atoi(colon + 1) <= 0)
            return 1;
        s_GetcwdEveryTime = atoi(value) == 0;
        getcwdError = atoi(colon + 1);
    }

    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        printf("cannot load %s\n", dlerror());
        return 1;
    }
    /* The library's looks, not the loader's. */
    s_GetcwdError = getcwdError;
    if ((value = WayValue(ways, "refuse:")) != NULL && RefuseCalls(value) != 0)
    {
        printf("cannot refuse %s\n", value);
        return 1;
    }
    if ((value = WayValue(ways, "full:")) != NULL)
    {
        static int const writes[] = {SYS_write, SYS_pwrite64};
        if (atoi(value) <= 0 || FailSystemCallsOfSizes(writes, 2, 8192, 0x40000000u, atoi(value)) != 0)
        {
            printf("cannot fill the disk\n");
            return 1;
        }
    }
    if ((value = WayValue(ways, "nofile:+")) != NULL)
    {
        struct rlimit unlimited;
        int ran;
        if (__sanitizer_set_death_callback)
        {
            if (!InitializeAndRun(argv[2], frames))
                return 1;
            printf("limited\n");
        }
        if (getrlimit(RLIMIT_NOFILE, &unlimited) != 0 || !LeaveDescriptorsFree(atoi(value)))
        {
            printf("cannot limit the descriptors\n");
            return 1;
        }
        ran = InitializeAndRun(argv[2], frames);
        /* The limit is the row's alone: the host ends with its own. */
        setrlimit(RLIMIT_NOFILE, &unlimited);
        return ran ? 0 : 1;
    }
    return InitializeAndRun(argv[2], frames) ? 0 : 1;
}
