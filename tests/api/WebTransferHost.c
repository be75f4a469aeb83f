/* A host of the engine library written in C from its header alone whose
 * player starts a web download: the first game's "Visit the web site" of the
 * test's catalogue downloads the file the test serves (see
 * WebTransferHostTest.cpp): what a program it starts meanwhile inherits,
 * whether the download needs more descriptors than it has, and what becomes
 * of the download when the host, or a forked copy of it, ends meanwhile or
 * after it.
 *
 *   web_transfer_host LIBRARY APPLICATION-ID FETCHED-FILE SANDBOX STEP [GATE]
 *
 * SANDBOX is "none" or a sandbox of HostSandbox.h the host and all it starts
 * run in. The download is over once FETCHED-FILE is there, or once the last
 * error has changed (a failed one). STEP is one of
 *
 *   inherit        the host opens a descriptor of its own without
 *                  close-on-exec before it loads the library, starts the
 *                  download, opens another the same way while the download
 *                  runs, and starts a program that lists the descriptors it
 *                  was started with
 *   free-<n>       the host lowers its limit on descriptors so that n are
 *                  free just before it starts the download, and puts it
 *                  back once the download is over
 *   again-<step>   inherit or free-<n> for a second download, after a
 *                  whole first one whose file the host removes
 *   exit-during    the host calls exit(0) while its download runs
 *   shutdown-during
 *                  the host calls qvdll_ShutDown while its download runs
 *   unload-during  the host calls qvdll_ShutDown and at once unloads the
 *                  library while its download runs, before the gate opens
 *   dlclose-during the host unloads the library while its download runs,
 *                  before the gate opens, without qvdll_ShutDown
 *   copy-after-<what>
 *                  once the download is over, a forked copy of the host
 *                  does what: "exit" calls exit(0); "shutdown-exit" calls
 *                  qvdll_ShutDown first, "dlclose-exit" unloads the library
 *                  first, "shutdown-dlclose-exit" does both
 *   copy-during-<what>
 *                  the same, in a copy forked while the download runs
 *   hold-<call>    the library's first call "write" (once the temporary
 *                  file has bytes) or "fsync" on the download's temporary
 *                  file waits until the host lets it go (60 seconds at
 *                  most), as on a stalled disk. Meanwhile the host draws
 *                  frames, forks a copy that exits, and leaves the page
 *                  (the player's Escape key, taken by the next frame); it
 *                  then lets the call go and looks whether the temporary
 *                  file goes
 *   hold-<call>-stay
 *                  the same without leaving the page: the download goes on
 *                  once the call is let go
 *   hold-<call>-shutdown
 *                  the same, qvdll_ShutDown called in place of leaving the
 *                  page
 *   replace-hold-<call>
 *                  FETCHED-FILE is there before the download, which
 *                  replaces it; the library's call "free" that frees the
 *                  replaced file (the rename over its last name while no
 *                  descriptor holds it, or the close of its last
 *                  descriptor once no name is left to it), or "fsync" of
 *                  FETCHED-FILE's folder, waits until the host lets it go
 *                  (60 seconds at most), as on a stalled disk freeing the
 *                  old file's blocks; a call on the host's own thread is
 *                  never held, only noted. Meanwhile the host draws
 *                  frames and forks a copy that exits; it then lets the
 *                  call go and waits for the replaced file to be freed
 *   replace-hold-<call>-shutdown
 *                  the same, qvdll_ShutDown called once the copy has ended
 *   swap-before-rename
 *                  replace-hold-free, another writer replacing
 *                  FETCHED-FILE with a file of its own just before the
 *                  library's rename: what is held, and freed, is that file
 *   fail-rename-<e>
 *                  replace-hold-free, the library's rename of its
 *                  temporary file over FETCHED-FILE failing with the error
 *                  number e: what is held, and freed, is the temporary
 *                  file (the close of its last descriptor once no name is
 *                  left to it)
 *   fail-dirsync-<e>
 *                  every fsync of FETCHED-FILE's folder (there before the
 *                  download) fails with the error number e
 *   told           the download only runs; the host waits for it to end
 *   fail-<call>-<e>
 *                  every call "write" or "fsync" of the library on the
 *                  download's temporary file fails with the error number e
 *                  (0: none fails)
 *   size-limit     the host's file-size limit is 1000 bytes during the
 *                  download (a smaller file than the body), with a SIGXFSZ
 *                  handler of its own that prints "signal on <thread>"
 *
 * The host waits for a forked copy up to 20 seconds, then kills it, and
 * for the unloading of the two steps before it up to 20 seconds, then
 * prints "unloading hung" and exits 3. A
 * download "runs" once some of its bytes are in the temporary file beside
 * FETCHED-FILE: the test serves it through a gate that holds the rest of
 * the body until the host opens it by asking for GATE
 * ("<port>/<key>": http://127.0.0.1:<port>/open?key=<key>), after what the
 * step did.
 *
 * It prints, one line each:
 *   inherited <n> <before> <during>
 *                      (inherit) n: descriptors the program had beyond
 *                      0, 1, 2, those the host was started with and the
 *                      host's two; before, during: 1 when it had that
 *                      descriptor of the host's
 *   fetched <0|1>      whether the download arrived within 60 seconds
 *   last error <text>  when it did not, and the last error has changed
 *   copy <how>         "exit <status>", "signal <n>", or "hung" when the
 *                      copy had not ended after 20 seconds
 *   exit               just before the host's exit(0) (exit-during)
 *   held               (hold-) once the call is held
 *   frames             (hold-) once ten frames have returned meanwhile
 *   left               (hold-) once the frame that leaves the page has
 *                      returned
 *   shut down          (hold-...-shutdown) once qvdll_ShutDown has returned
 *   <what> hung        when the frames ("frame"), the fork ("fork"), the
 *                      leaving ("leaving") or qvdll_ShutDown ("shutdown")
 *                      had not returned after 20 seconds;
 *                      the host then exits 3
 *   temporary removed <0|1>
 *                      (hold-) whether, once the call was let go, the
 *                      folder held nothing but the fetched file, if that,
 *                      within 20 seconds
 *   held, not held     (replace-hold-) whether the call was held, once
 *                      the download has replaced the file, within 20
 *                      seconds (60 from the start)
 *   placed <0|1>       (replace-hold-, swap-, fail-rename-) whether the
 *                      file was replaced, while the call is held
 *   released <0|1>     (the same) whether, once the call was let go, the
 *                      file held was freed within 20 seconds
 *   told <text>        (fail-rename-, fail-dirsync-, told) the last error
 *                      once it has changed, within 20 seconds of the end
 *                      (60 from the start), or "nothing". The end of a
 *                      told download: the file at the end of
 *                      FETCHED-FILE's links is another one than at the
 *                      start; of fail-dirsync-: a sync of the folder failed
 *   freed on the host's thread <-1|0|1>
 *                      (replace-hold-, swap-, fail-rename-) whether the
 *                      call that freed the file held (the replaced one, or
 *                      the temporary) ran on the host's thread; -1: none did
 *   folder synced after the rename <0|1>
 *                      (replace-) whether the library synced the folder
 *                      once the new file was in place, within 20 seconds
 *                      of the release
 *   unloading hung     (unload-during, dlclose-during) when the
 *                      unloading had not returned after 20 seconds
 *   done               once the library is shut down and unloaded
 * and exits 0; 1 when a step cannot run. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"
#include "tests/support/HostSandbox.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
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

/* The moment seconds from now, on the clock that no one sets. */
static struct timespec Deadline(int seconds)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += seconds;
    return at;
}

static int Passed(struct timespec const* deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline->tv_sec ||
           (now.tv_sec == deadline->tv_sec && now.tv_nsec >= deadline->tv_nsec);
}

/* The last error as the library gives it now. */
static char const* LastError(void)
{
    QVPFN_GetLastErrorInformation lastError;
    *(void**)&lastError = Bound("qvdll_GetLastErrorInformation");
    return lastError();
}

/* fstatat, made by the host itself (the library's calls pass through the
 * host's fstatat below). */
static int LookAt(int folder, char const* name, struct stat* info, int flags)
{
    return (int)syscall(SYS_newfstatat, folder, name, info, flags);
}

/* Whether the folder of path holds anything but the file at path; with
 * withBytes, anything with bytes in it: the download's temporary file once
 * the download runs. */
static int OthersInFolder(char const* path, int withBytes)
{
    char folderName[4096], name[4096];
    DIR* folder;
    struct dirent* entry;
    int found = 0;
    snprintf(folderName, sizeof folderName, "%s", path);
    snprintf(name, sizeof name, "%s", path);
    folder = opendir(dirname(folderName));
    if (!folder)
        return 0;
    while (!found && (entry = readdir(folder)) != NULL)
    {
        struct stat info;
        found = strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
                strcmp(entry->d_name, basename(name)) != 0 &&
                (!withBytes || (LookAt(dirfd(folder), entry->d_name, &info, 0) == 0 && info.st_size > 0));
    }
    closedir(folder);
    return found;
}

/* Draws frames until the download runs; 0 once it does. */
static int AwaitRunning(char const* fetched)
{
    struct timespec const deadline = Deadline(60);
    while (!OthersInFolder(fetched, 1) && !Passed(&deadline))
    {
        Frame();
        Sleep10ms();
    }
    return OthersInFolder(fetched, 1) ? 0 : -1;
}

/* Lets the gate "<port>/<key>" of the test's server go on; 0 once the
 * server has answered. */
static int OpenGate(char const* gate)
{
    struct sockaddr_in server;
    struct timeval const wait = {30, 0};
    char request[256], answer[512];
    char const* key = strchr(gate, '/');
    int fd, sent, ok = 0;
    ssize_t n;
    if (!key)
        return -1;
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons((unsigned short)atoi(gate));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sent = snprintf(request, sizeof request, "GET /open?key=%s HTTP/1.0\r\n\r\n", key + 1);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0 &&
        connect(fd, (struct sockaddr*)&server, sizeof server) == 0 &&
        write(fd, request, (size_t)sent) == sent)
        while ((n = read(fd, answer, sizeof answer)) > 0)
            ok = 1;
    close(fd);
    return ok ? 0 : -1;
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

/* ---- The library's calls on the download's file, looked at ------------- */

/* The host's own thread; FETCHED-FILE, for the steps that look at it. */
static pthread_t s_MainThread;
static char const* s_Fetched;
/* <change>-before-<moment>: what another writer does to FETCHED-FILE
 * ("swap", "fifo", "gone"), and when: at the library's sync of the whole
 * body ("look"), or in its rename ("rename"). */
static char const* s_Change;
static char const* s_ChangeMoment;
static void AnotherWriterChanges(void);

/* What the host does to the library's calls on the download's temporary
 * file: the call to hold ("write", "fsync") and whether it was held and let
 * go; the call to fail and its error number. */
static char const* s_HoldCall;
static int s_Held;
static int s_LetGo;
static char const* s_FailCall;
static int s_FailError;

/* Whether fd is open on one of the library's temporary files. */
static int IsTemporary(int fd)
{
    char link[64], path[4096];
    ssize_t got;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    got = readlink(link, path, sizeof path - 1);
    if (got <= 0)
        return 0;
    path[got] = '\0';
    return strstr(path, ".~nimbreltmp.") != NULL;
}

/* Set in the thread whose call is held, until that call has returned;
 * then s_HeldReturned is set. */
static __thread int t_Holding;
static int s_HeldReturned;

/* The held call waits here until the host lets it go, or 60 seconds. */
static void HoldHere(void)
{
    int waited;
    t_Holding = 1;
    __atomic_store_n(&s_Held, 1, __ATOMIC_SEQ_CST);
    for (waited = 0; waited < 6000 && !__atomic_load_n(&s_LetGo, __ATOMIC_SEQ_CST); ++waited)
    {
        struct timespec const pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

/* Once the library's call has returned: whether it was the held one. */
static void Returned(void)
{
    if (!t_Holding)
        return;
    t_Holding = 0;
    __atomic_store_n(&s_HeldReturned, 1, __ATOMIC_SEQ_CST);
}

/* Returns what a call made returned, once Returned has been told. */
static int Made(int result)
{
    Returned();
    return result;
}

/* place-hold-: the library's call to hold ("rename", "dirsync"; "fsync"
 * through s_HoldCall) unless it comes on the host's thread, where it is
 * only noted. */
static char const* s_PlaceHold;
static int s_PlaceOnHost;

static void HoldOrNote(char const* call)
{
    if (!s_PlaceHold || strcmp(call, s_PlaceHold) != 0)
        return;
    if (pthread_equal(pthread_self(), s_MainThread))
        __atomic_store_n(&s_PlaceOnHost, 1, __ATOMIC_SEQ_CST);
    else if (!__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST))
        HoldHere();
}

/* inject-: the library's call to fail, of those it makes on the
 * download's files from the click that starts it (WEB_HOST_INJECT
 * "<call>:<n>:<e>": the n-th such call, failed with the error number e;
 * held first, until the host lets it go, where it runs off the host's
 * thread). With WEB_HOST_TRACE set, every such call is written to standard
 * error as "call <call> <n> on <host|thread>". */
static int s_Counting;
static char s_InjectCall[16];
static int s_InjectNth;
static int s_InjectError;
static int s_Injected;
static int s_Tracing;

static int Inject(char const* call)
{
    static char const* const calls[] = {"write", "fsync", "dirsync", "rename", "unlink", "close",
                                        "open",  "look",  "chmod",   "dup",    "lock",   "readlink"};
    static int counts[sizeof calls / sizeof *calls];
    int const onHost = pthread_equal(pthread_self(), s_MainThread) != 0;
    size_t i;
    int nth;
    if (!__atomic_load_n(&s_Counting, __ATOMIC_SEQ_CST))
        return 0;
    for (i = 0; i < sizeof calls / sizeof *calls && strcmp(calls[i], call) != 0; ++i)
    {
    }
    if (i == sizeof calls / sizeof *calls)
        return 0;
    nth = __atomic_add_fetch(&counts[i], 1, __ATOMIC_SEQ_CST);
    if (s_Tracing)
    {
        char line[64];
        int const length =
            snprintf(line, sizeof line, "call %s %d on %s\n", call, nth, onHost ? "host" : "thread");
        ssize_t const written = syscall(SYS_write, STDERR_FILENO, line, (size_t)length);
        (void)written;
    }
    if (nth != s_InjectNth || strcmp(call, s_InjectCall) != 0)
        return 0;
    __atomic_store_n(&s_Injected, 1, __ATOMIC_SEQ_CST);
    if (onHost)
        __atomic_store_n(&s_PlaceOnHost, 1, __ATOMIC_SEQ_CST);
    else
        HoldHere();
    return s_InjectError;
}

/* Whether fd is open on a file of the folder the download goes into (or is
 * that folder, when folder is set). */
static int InFetchedFolder(int fd, int folder);

/* Whether the library's call on fd is to be held or failed; 0 to make it. */
static int Looked(char const* call, int fd, int* error)
{
    struct stat info;
    if (s_FailError && strcmp(call, s_FailCall) == 0 && IsTemporary(fd))
    {
        *error = s_FailError;
        return 1;
    }
    if (s_Change && strcmp(s_ChangeMoment, "look") == 0 && strcmp(call, "fsync") == 0 && IsTemporary(fd))
        AnotherWriterChanges();
    if (s_HoldCall && strcmp(call, s_HoldCall) == 0 && !__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST) &&
        IsTemporary(fd) && (strcmp(call, "write") != 0 || (fstat(fd, &info) == 0 && info.st_size > 0)))
        HoldHere();
    return 0;
}

static int LookAtFolderSync(int fd, int* error);

/* The library writes and syncs its files through these calls, found in the
 * host first. */
__attribute__((visibility("default"))) ssize_t write(int fd, void const* data, size_t size)
{
    int error = 0;
    ssize_t written;
    if ((IsTemporary(fd) && (error = Inject("write")) != 0) || Looked("write", fd, &error))
    {
        errno = error;
        return -1;
    }
    written = (ssize_t)syscall(SYS_write, fd, data, size);
    Returned();
    return written;
}

__attribute__((visibility("default"))) int fsync(int fd)
{
    int error = 0;
    int synced;
    if ((IsTemporary(fd) && (error = Inject("fsync")) != 0) ||
        (InFetchedFolder(fd, 1) && (error = Inject("dirsync")) != 0) || Looked("fsync", fd, &error) ||
        LookAtFolderSync(fd, &error))
    {
        errno = error;
        return -1;
    }
    synced = (int)syscall(SYS_fsync, fd);
    Returned();
    return synced;
}

/* ---- A replaced file's release, looked at ------------------------------ */

/* replace-hold-, fail-rename-: the call to hold ("free", "fsync"); the
 * replaced file and the folder it stands in; what was seen of them.
 * fail-dirsync-: the error of the folder's syncs. no-exchange: the
 * library's renameat2 refused as by a file system without its flags. */
static char const* s_ReplaceHold;
static int s_Changed;
static int s_FailRename;
static int s_NoExchange;
static int s_FailDirSync;
static int s_DirSyncFailed;
static dev_t s_OldDevice;
static ino_t s_OldInode;
static dev_t s_FolderDevice;
static ino_t s_FolderInode;
static int s_FreedOnHost = -1;
static int s_FolderSyncedAfterRename;
static int s_Released;

/* Whether the file at FETCHED-FILE is no longer the old one. */
static int Replaced(void)
{
    struct stat info;
    return lstat(s_Fetched, &info) == 0 && (info.st_dev != s_OldDevice || info.st_ino != s_OldInode);
}

/* How many descriptors of the process are open on the old file. */
static int OldFileOpen(void)
{
    char open[kMostDescriptors];
    int fd, count = 0;
    if (ListDescriptors(open) != 0)
        return 0;
    for (fd = 0; fd < kMostDescriptors; ++fd)
    {
        struct stat info;
        if (open[fd] && fstat(fd, &info) == 0 && info.st_dev == s_OldDevice && info.st_ino == s_OldInode)
            ++count;
    }
    return count;
}

/* Whether name in the open folder is FETCHED-FILE. */
static int IsFetched(int folder, char const* name)
{
    char copy[4096];
    struct stat info;
    snprintf(copy, sizeof copy, "%s", s_Fetched);
    return strcmp(name, basename(copy)) == 0 && fstat(folder, &info) == 0 && info.st_dev == s_FolderDevice &&
           info.st_ino == s_FolderInode;
}

/* The call about to free a file: noted (every such call off the host's
 * thread: 0; one on it: 1), and the first one held unless it runs on the
 * host's thread. */
static void Freeing(void)
{
    int const onHost = pthread_equal(pthread_self(), s_MainThread) != 0;
    if (onHost)
        __atomic_store_n(&s_FreedOnHost, 1, __ATOMIC_SEQ_CST);
    else
    {
        int none = -1;
        __atomic_compare_exchange_n(&s_FreedOnHost, &none, 0, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }
    if (!onHost && s_ReplaceHold && strcmp(s_ReplaceHold, "free") == 0 &&
        !__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST))
        HoldHere();
}

/* Another writer changes FETCHED-FILE by calls of its own: "swap" puts a
 * file of its own there by a rename, "fifo" a named pipe, "gone" removes
 * it. */
static void AnotherWriterChanges(void)
{
    char other[4096];
    static char bytes[100000];
    int fd;
    if (__atomic_exchange_n(&s_Changed, 1, __ATOMIC_SEQ_CST))
        return;
    snprintf(other, sizeof other, "%s.other", s_Fetched);
    if (strcmp(s_Change, "gone") == 0)
    {
        syscall(SYS_unlinkat, AT_FDCWD, s_Fetched, 0);
        return;
    }
    if (strcmp(s_Change, "fifo") == 0)
    {
        if (syscall(SYS_mknodat, AT_FDCWD, other, S_IFIFO | 0600, 0) == 0)
            syscall(SYS_renameat, AT_FDCWD, other, AT_FDCWD, s_Fetched);
        return;
    }
    memset(bytes, 'w', sizeof bytes);
    fd = (int)syscall(SYS_openat, AT_FDCWD, other, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (syscall(SYS_write, fd, bytes, sizeof bytes) == (long)sizeof bytes)
        syscall(SYS_renameat, AT_FDCWD, other, AT_FDCWD, s_Fetched);
    syscall(SYS_close, fd);
}

/* A rename of the library's: failed, held, or looked at; 0 to make it,
 * *frees then saying whether it frees the old file. */
static int LookAtRename(char const* from, int toFolder, char const* to, unsigned flags, int* error,
                        int* frees)
{
    struct stat info;
    int const ours = s_Fetched && strstr(from, ".~nimbreltmp.") != NULL && IsFetched(toFolder, to);
    *frees = 0;
    if (ours && (*error = Inject("rename")) != 0)
        return 1;
    if (ours && flags != 0 && s_NoExchange)
    {
        *error = EINVAL;
        return 1;
    }
    if (ours && s_FailRename)
    {
        *error = s_FailRename;
        return 1;
    }
    if (ours && s_Change && strcmp(s_ChangeMoment, "rename") == 0)
        AnotherWriterChanges();
    if (ours)
        HoldOrNote("rename");
    /* A rename over the old file's last name, with no descriptor on it,
     * frees it within the call; an exchange drops no name. */
    if (ours && s_OldInode != 0 && !(flags & RENAME_EXCHANGE) &&
        LookAt(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == s_OldDevice &&
        info.st_ino == s_OldInode && info.st_nlink == 1 && OldFileOpen() == 0)
    {
        *frees = 1;
        Freeing();
    }
    return 0;
}

/* The library's renames, in both forms. */
static int Rename(int fromFolder, char const* from, int toFolder, char const* to, unsigned flags)
{
    int error = 0, frees = 0, renamed;
    if (LookAtRename(from, toFolder, to, flags, &error, &frees))
    {
        errno = error;
        return -1;
    }
    renamed = (int)syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags);
    Returned();
    if (frees)
        __atomic_store_n(&s_Released, 1, __ATOMIC_SEQ_CST);
    return renamed;
}

__attribute__((visibility("default"))) int renameat(int fromFolder, char const* from, int toFolder,
                                                    char const* to)
{
    return Rename(fromFolder, from, toFolder, to, 0);
}

__attribute__((visibility("default"))) int renameat2(int fromFolder, char const* from, int toFolder,
                                                     char const* to, unsigned flags)
{
    return Rename(fromFolder, from, toFolder, to, flags);
}

/* The removal of a name: the old file's last one, with no descriptor on
 * it, frees it within the call. */
__attribute__((visibility("default"))) int unlinkat(int folder, char const* name, int flags)
{
    struct stat info;
    int const old = s_OldInode != 0 && LookAt(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    info.st_dev == s_OldDevice && info.st_ino == s_OldInode && info.st_nlink == 1 &&
                    OldFileOpen() == 0;
    int removed, error;
    if (InFetchedFolder(folder, 1) && strstr(name, ".~nimbreltmp.") && (error = Inject("unlink")) != 0)
    {
        errno = error;
        return -1;
    }
    if (old)
        Freeing();
    removed = Made((int)syscall(SYS_unlinkat, folder, name, flags));
    if (old)
        __atomic_store_n(&s_Released, 1, __ATOMIC_SEQ_CST);
    return removed;
}

/* Set once the library's thread has closed a folder after the download
 * changed what stands at FETCHED-FILE: its last step for the download. */
static int s_FolderClosedAfterEnd;
static int FetchedChanged(void);

__attribute__((visibility("default"))) int close(int fd)
{
    struct stat info;
    int const looked = fstat(fd, &info) == 0;
    int const gone = looked && S_ISREG(info.st_mode) && info.st_nlink == 0;
    int const old = gone && s_OldInode != 0 && info.st_dev == s_OldDevice && info.st_ino == s_OldInode &&
                    OldFileOpen() == 1;
    int const temporary = gone && info.st_size > 0 && IsTemporary(fd);
    int const offHost = pthread_equal(pthread_self(), s_MainThread) == 0;
    int const injected = looked && InFetchedFolder(fd, 0) ? Inject("close") : 0;
    int closed;
    if (old || temporary)
        Freeing();
    closed = Made((int)syscall(SYS_close, fd));
    if (injected && closed == 0)
    {
        errno = injected;
        closed = -1;
    }
    if (old || (temporary && s_FailRename))
        __atomic_store_n(&s_Released, 1, __ATOMIC_SEQ_CST);
    if (looked && S_ISDIR(info.st_mode) && info.st_dev == s_FolderDevice && offHost && s_Fetched &&
        (FetchedChanged() || __atomic_load_n(&s_DirSyncFailed, __ATOMIC_SEQ_CST)))
        __atomic_store_n(&s_FolderClosedAfterEnd, 1, __ATOMIC_SEQ_CST);
    return closed;
}

static int InFetchedFolder(int fd, int folder)
{
    char link[64], path[4096], copy[4096];
    struct stat info;
    size_t length;
    ssize_t got;
    if (!s_Fetched || fd < 0)
        return 0;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        return info.st_dev == s_FolderDevice && info.st_ino == s_FolderInode;
    if (folder)
        return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    got = readlink(link, path, sizeof path - 1);
    if (got <= 0)
        return 0;
    path[got] = '\0';
    snprintf(copy, sizeof copy, "%s", s_Fetched);
    length = strlen(dirname(copy));
    return strncmp(path, copy, length) == 0 && path[length] == '/' && !strchr(path + length + 1, '/');
}

/* The library's other calls on the download's files, for inject-. */
__attribute__((visibility("default"))) int openat(int folder, char const* name, int flags, ...)
{
    va_list more;
    mode_t mode = 0;
    int error;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_start(more, flags);
        mode = (mode_t)va_arg(more, int);
        va_end(more);
    }
    if (InFetchedFolder(folder, 1) && (error = Inject("open")) != 0)
    {
        errno = error;
        return -1;
    }
    return Made((int)syscall(SYS_openat, folder, name, flags, mode));
}

__attribute__((visibility("default"))) int fstatat(int folder, char const* name, struct stat* info, int flags)
{
    int error;
    if (InFetchedFolder(folder, 1) && *name && (error = Inject("look")) != 0)
    {
        errno = error;
        return -1;
    }
    return Made((int)syscall(SYS_newfstatat, folder, name, info, flags));
}

__attribute__((visibility("default"))) int fchmod(int fd, mode_t mode)
{
    int error;
    if (InFetchedFolder(fd, 0) && (error = Inject("chmod")) != 0)
    {
        errno = error;
        return -1;
    }
    return Made((int)syscall(SYS_fchmod, fd, mode));
}

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...)
{
    va_list more;
    long argument;
    int error;
    va_start(more, command);
    argument = va_arg(more, long);
    va_end(more);
    if ((command == F_DUPFD || command == F_DUPFD_CLOEXEC) && InFetchedFolder(fd, 0) &&
        (error = Inject("dup")) != 0)
    {
        errno = error;
        return -1;
    }
    return Made((int)syscall(SYS_fcntl, fd, command, argument));
}

__attribute__((visibility("default"))) int fcntl64(int fd, int command, ...)
{
    va_list more;
    long argument;
    va_start(more, command);
    argument = va_arg(more, long);
    va_end(more);
    return fcntl(fd, command, argument);
}

__attribute__((visibility("default"))) int flock(int fd, int operation)
{
    int error;
    if (InFetchedFolder(fd, 0) && (error = Inject("lock")) != 0)
    {
        errno = error;
        return -1;
    }
    return Made((int)syscall(SYS_flock, fd, operation));
}

__attribute__((visibility("default"))) ssize_t readlinkat(int folder, char const* name, char* text,
                                                          size_t size)
{
    int error;
    if (InFetchedFolder(folder, 1) && (error = Inject("readlink")) != 0)
    {
        errno = error;
        return -1;
    }
    return Made((int)syscall(SYS_readlinkat, folder, name, text, size));
}

/* The fsync of FETCHED-FILE's folder: failed, held or looked at; 0 to make
 * it. */
static int LookAtFolderSync(int fd, int* error)
{
    struct stat info;
    if (!s_Fetched || fstat(fd, &info) != 0 || info.st_dev != s_FolderDevice || info.st_ino != s_FolderInode)
        return 0;
    if (s_FailDirSync)
    {
        __atomic_store_n(&s_DirSyncFailed, 1, __ATOMIC_SEQ_CST);
        *error = s_FailDirSync;
        return 1;
    }
    if (Replaced())
        __atomic_store_n(&s_FolderSyncedAfterRename, 1, __ATOMIC_SEQ_CST);
    if (s_ReplaceHold && strcmp(s_ReplaceHold, "fsync") == 0 && !__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST) &&
        pthread_equal(pthread_self(), s_MainThread) == 0)
        HoldHere();
    HoldOrNote("dirsync");
    return 0;
}

/* The host's own handler of SIGXFSZ: says on which thread it ran. */
static void FileTooLarge(int signal)
{
    static char const onMain[] = "signal on the host's thread\n";
    static char const onOther[] = "signal on another thread\n";
    int const main = pthread_equal(pthread_self(), s_MainThread);
    ssize_t const written = syscall(SYS_write, STDOUT_FILENO, main ? onMain : onOther,
                                    main ? sizeof onMain - 1 : sizeof onOther - 1);
    (void)signal;
    (void)written;
}

/* The stage the host is in, for the watcher. */
static char const* s_Stage = "";

/* The watcher of a stage that does not return. */
static void StageHung(int signal)
{
    char text[64];
    int const length = snprintf(text, sizeof text, "%s hung\n", s_Stage);
    ssize_t const written = syscall(SYS_write, STDOUT_FILENO, text, (size_t)length);
    (void)signal;
    (void)written;
    _exit(3);
}

/* Puts the watcher in as SIGALRM's handler, for the alarms of the steps
 * that follow; 0 once in. */
static int Watch(void (*watcher)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = watcher;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGALRM, &action, NULL) != 0 ? -1 : 0;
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
    if (strstr(copy, "shutdown"))
        shutDown();
    if (strstr(copy, "dlclose"))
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
    struct timespec const deadline = Deadline(20);
    int status = 0;
    pid_t ended = 0;
    /* No fflush(NULL) first: the copy holds whatever stdio held of every
     * stream (standard output is unbuffered). */
    pid_t const child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        RunCopy(copy);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && !Passed(&deadline))
        Sleep10ms();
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

/* The watcher of an unloading that does not return. */
static void UnloadingHung(int signal)
{
    static char const text[] = "unloading hung\n";
    ssize_t const written = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)signal;
    (void)written;
    _exit(3);
}

/* Unloads the library, with qvdll_ShutDown first when shutDown is given,
 * under the watcher; 0 once the unloading has returned. */
static int UnloadWatched(QVPFN_ShutDown shutDown)
{
    if (Watch(UnloadingHung) != 0)
        return -1;
    alarm(20);
    if (shutDown)
        shutDown();
    dlclose(s_Library);
    alarm(0);
    s_Library = NULL;
    return 0;
}

/* How a hold- step ends the download meanwhile. */
enum
{
    kStay,
    kLeavePage,
    kShutDown
};

/* While the call is held: frames, then a forked copy that exits; 0 once
 * done. */
static int FramesAndCopyWhileHeld(void)
{
    printf("held\n");
    alarm(20);
    Frames(10);
    printf("frames\n");
    s_Stage = "fork";
    alarm(20);
    return ForkCopy("exit") != 0 ? -1 : 0;
}

/* qvdll_ShutDown while the call is held. */
static void ShutDownWhileHeld(void)
{
    QVPFN_ShutDown shutDown;
    s_Stage = "shutdown";
    alarm(20);
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    shutDown();
    printf("shut down\n");
}

/* The hold- steps, once the download has started: 0 once done. */
static int WhileHeld(char const* fetched, int leave)
{
    struct timespec deadline;
    int i;
    if (Watch(StageHung) != 0)
        return -1;
    /* Frames go on until the call is held, and while it is. */
    s_Stage = "frame";
    alarm(20);
    while (!__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST))
    {
        Frame();
        Sleep10ms();
    }
    if (FramesAndCopyWhileHeld() != 0)
        return -1;
    if (leave == kShutDown)
        ShutDownWhileHeld();
    if (leave == kLeavePage)
    {
        s_Stage = "leaving";
        alarm(20);
        EscapeAndDraw(Frame);
        printf("left\n");
    }
    alarm(0);
    __atomic_store_n(&s_LetGo, 1, __ATOMIC_SEQ_CST);
    if (leave)
    {
        deadline = Deadline(20);
        while (OthersInFolder(fetched, 0) && !Passed(&deadline))
        {
            if (leave == kLeavePage)
                Frame();
            Sleep10ms();
        }
        printf("temporary removed %d\n", !OthersInFolder(fetched, 0));
        for (i = 0; i < 10 && leave == kLeavePage; ++i)
        {
            Frame();
            Sleep10ms();
        }
    }
    return 0;
}

/* The replace-hold-, swap- and fail-rename- steps, once the download has
 * started: 0 once done. */
static int WhileReplacedHeld(int shutDownMeanwhile)
{
    struct timespec deadline = Deadline(60), released;
    int replacedSeen = 0;
    if (Watch(StageHung) != 0)
        return -1;
    /* Frames go on until the call is held, and while it is; a call on the
     * host's own thread is not held. */
    s_Stage = "frame";
    while (!__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST) &&
           __atomic_load_n(&s_FreedOnHost, __ATOMIC_SEQ_CST) != 1 && !Passed(&deadline))
    {
        alarm(20);
        Frame();
        Sleep10ms();
        if (!replacedSeen && Replaced())
        {
            replacedSeen = 1;
            deadline = Deadline(20);
        }
    }
    alarm(0);
    if (!__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST))
    {
        printf("not held\n");
        return 0;
    }
    if (FramesAndCopyWhileHeld() != 0)
        return -1;
    printf("placed %d\n", Replaced());
    if (shutDownMeanwhile)
        ShutDownWhileHeld();
    alarm(0);
    __atomic_store_n(&s_LetGo, 1, __ATOMIC_SEQ_CST);
    released = Deadline(20);
    while (!__atomic_load_n(&s_Released, __ATOMIC_SEQ_CST) && !Passed(&released))
    {
        if (!shutDownMeanwhile)
            Frame();
        Sleep10ms();
    }
    printf("released %d\n", __atomic_load_n(&s_Released, __ATOMIC_SEQ_CST));
    return 0;
}

/* The file at the end of FETCHED-FILE's links when the download started. */
static struct stat s_FetchedAtStart;
static int s_FetchedThereAtStart;

/* Whether the file at the end of FETCHED-FILE's links is another one than
 * at the start. */
static int FetchedChanged(void)
{
    struct stat info;
    return stat(s_Fetched, &info) == 0 && (!s_FetchedThereAtStart || info.st_dev != s_FetchedAtStart.st_dev ||
                                           info.st_ino != s_FetchedAtStart.st_ino);
}

/* The ends of the told steps: what the library's thread does last for the
 * download (it closes the folder) has been done, after the file changed,
 * or after the folder's sync failed. */
static int PlacedAndSettled(void)
{
    return FetchedChanged() && __atomic_load_n(&s_FolderClosedAfterEnd, __ATOMIC_SEQ_CST);
}

static int DirSyncFailed(void)
{
    return __atomic_load_n(&s_DirSyncFailed, __ATOMIC_SEQ_CST) &&
           __atomic_load_n(&s_FolderClosedAfterEnd, __ATOMIC_SEQ_CST);
}

static int FileReleased(void)
{
    return __atomic_load_n(&s_Released, __ATOMIC_SEQ_CST);
}

/* Draws frames until the last error is no longer before, for up to 60
 * seconds, or for 3 more once ended says the library is done with the
 * download; prints it. */
static void AwaitTold(char const* before, int (*ended)(void))
{
    struct timespec const deadline = Deadline(60);
    int more = -1;
    while (strcmp(LastError(), before) == 0 && !Passed(&deadline) && more != 0)
    {
        Frame();
        Sleep10ms();
        if (more > 0)
            --more;
        else if (more < 0 && ended())
            more = 3;
    }
    printf("told %s\n", strcmp(LastError(), before) != 0 ? LastError() : "nothing");
}

/* What the download's page told, as its actions make the last error say
 * (see WebTransferHostTest.cpp): "success", "failure", or "nothing". */
static char const* ToldEnd(void)
{
    static char const* s_Told = "nothing";
    char const* const last = LastError();
    /* The first the page told: a later failure (a folder's sync) takes the
     * last error's place. */
    if (strcmp(s_Told, "nothing") == 0)
        s_Told = strstr(last, "told:success") ? "success" : strstr(last, "told:failure") ? "failure" : "nothing";
    return s_Told;
}

/* What stands at FETCHED-FILE: "the old file", "the download" (not the old
 * file, with bytes), "nothing", or "something else". */
static char const* WhatStands(void)
{
    struct stat info;
    if (lstat(s_Fetched, &info) != 0)
        return "nothing";
    if (!S_ISREG(info.st_mode))
        return "something else";
    if (info.st_dev == s_OldDevice && info.st_ino == s_OldInode)
        return "the old file";
    return info.st_size > 0 ? "the download" : "something else";
}

/* The place-hold- steps, once the download has started: 0 once done. The
 * library's call is held where it runs off the host's thread; the host
 * leaves once it is, or once the call came on its own thread. */
static int PlaceHeld(char const* fetched, int leave, int applicationID)
{
    struct timespec deadline = Deadline(60);
    QVPFN_Initialize initialize;
    QVPFN_EnterMenuSession enter;
    if (Watch(StageHung) != 0)
        return -1;
    s_Stage = "frame";
    while (!__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST) &&
           !__atomic_load_n(&s_PlaceOnHost, __ATOMIC_SEQ_CST) &&
           !(s_InjectNth && strcmp(ToldEnd(), "nothing") != 0) && !Passed(&deadline))
    {
        alarm(20);
        Frame();
        Sleep10ms();
    }
    alarm(20);
    Frames(10);
    s_Stage = "fork";
    alarm(20);
    if (ForkCopy("exit") != 0)
        return -1;
    if (leave != kStay)
        printf("told %s\n", ToldEnd());
    if (leave == kLeavePage)
    {
        s_Stage = "leaving";
        alarm(20);
        EscapeAndDraw(Frame);
        printf("left\n");
    }
    if (leave == kShutDown)
    {
        /* Shut down, then started again on a new session: a file that
         * landed now would land under it. */
        ShutDownWhileHeld();
        *(void**)&initialize = Bound("qvdll_Initialize");
        *(void**)&enter = Bound("qvdll_EnterMenuSession");
        if (initialize(applicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION) != 0)
            return -1;
        enter(1, kWidth, kHeight);
        Frames(3);
        printf("started again\n");
    }
    alarm(0);
    if (leave != kStay)
        printf("at the leave %s\n", WhatStands());
    __atomic_store_n(&s_LetGo, 1, __ATOMIC_SEQ_CST);
    /* Until the held call has returned and no temporary file is left, and
     * a page that stays has been told. */
    deadline = Deadline(20);
    while (((__atomic_load_n(&s_Held, __ATOMIC_SEQ_CST) &&
             !__atomic_load_n(&s_HeldReturned, __ATOMIC_SEQ_CST)) ||
            OthersInFolder(fetched, 0) || (leave == kStay && strcmp(ToldEnd(), "nothing") == 0)) &&
           !Passed(&deadline))
    {
        Frame();
        Sleep10ms();
    }
    Frames(3);
    if (leave == kStay)
        printf("told %s\n", ToldEnd());
    printf("after %s\n", WhatStands());
    return 0;
}

/* Clicks the button that starts the download. */
static void StartDownload(void)
{
    ClickAndDraw(400, 290, Frame);
}

/* Draws frames until the download is over (its file is there, or the last
 * error is no longer before), for up to 60 seconds; 1 when it arrived. */
static int AwaitEnd(char const* fetched, char const* before)
{
    struct timespec const deadline = Deadline(60);
    while (!Exists(fetched) && strcmp(LastError(), before) == 0 && !Passed(&deadline))
    {
        Frame();
        Sleep10ms();
    }
    return Exists(fetched);
}

int main(int argc, char** argv)
{
    char const* fetched;
    char const* step;
    char const* gate;
    char lastError[1024];
    struct rlimit descriptors, fileSize;
    int before;
    QVPFN_Initialize initialize;
    QVPFN_EnterMenuSession enter;
    QVPFN_ShutDown shutDown;
    int unloaded = 0;
    int shutDownAlready = 0;

    if (argc != 6 && argc != 7)
        return 1;
    fetched = argv[3];
    step = argv[5];
    gate = argc == 7 ? argv[6] : NULL;
    if (strncmp(step, "hold-", 5) == 0)
        s_HoldCall = strncmp(step + 5, "write", 5) == 0 ? "write" : "fsync";
    s_MainThread = pthread_self();
    if (strncmp(step, "replace-hold-", 13) == 0)
        s_ReplaceHold = strncmp(step + 13, "free", 4) == 0 ? "free" : "fsync";
    if (strncmp(step, "place-hold-", 11) == 0)
    {
        if (strncmp(step + 11, "fsync-", 6) == 0)
            s_HoldCall = "fsync";
        else
            s_PlaceHold = strncmp(step + 11, "rename-", 7) == 0 ? "rename" : "dirsync";
    }
    if (strstr(step, "-before-"))
    {
        static char change[16];
        snprintf(change, sizeof change, "%.*s", (int)(strstr(step, "-before-") - step), step);
        s_Change = change;
        s_ChangeMoment = strstr(step, "-before-") + 8;
    }
    if (strncmp(step, "fail-rename-", 12) == 0)
    {
        s_ReplaceHold = "free";
        s_FailRename = atoi(step + 12);
    }
    s_NoExchange = strcmp(step, "no-exchange") == 0;
    if (strncmp(step, "fail-dirsync-", 13) == 0)
        s_FailDirSync = atoi(step + 13);
    s_Tracing = getenv("WEB_HOST_TRACE") != NULL;
    if (strncmp(step, "inject-", 7) == 0 &&
        (!getenv("WEB_HOST_INJECT") || sscanf(getenv("WEB_HOST_INJECT"), "%15[a-z]:%d:%d", s_InjectCall,
                                              &s_InjectNth, &s_InjectError) != 3))
        return 1;
    if (s_ReplaceHold || s_FailDirSync || s_PlaceHold || s_Change || s_NoExchange ||
        strncmp(step, "place-hold-", 11) == 0 || strncmp(step, "inject-", 7) == 0)
    {
        struct stat old, folder;
        char folderName[4096];
        s_Fetched = fetched;
        snprintf(folderName, sizeof folderName, "%s", fetched);
        if (stat(fetched, &old) != 0 || stat(dirname(folderName), &folder) != 0)
            return 1;
        s_OldDevice = old.st_dev;
        s_OldInode = old.st_ino;
        s_FolderDevice = folder.st_dev;
        s_FolderInode = folder.st_ino;
    }
    if (strcmp(step, "told") == 0 || s_FailDirSync || s_Change || s_NoExchange)
    {
        struct stat folder;
        char folderName[4096];
        s_Fetched = fetched;
        s_FetchedThereAtStart = stat(fetched, &s_FetchedAtStart) == 0;
        snprintf(folderName, sizeof folderName, "%s", fetched);
        if (stat(dirname(folderName), &folder) != 0)
            return 1;
        s_FolderDevice = folder.st_dev;
    }
    if (strncmp(step, "fail-write-", 11) == 0 || strncmp(step, "fail-fsync-", 11) == 0)
    {
        s_FailCall = strncmp(step + 5, "write-", 6) == 0 ? "write" : "fsync";
        s_FailError = atoi(strrchr(step, '-') + 1);
    }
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
    snprintf(lastError, sizeof lastError, "%s", LastError());
    if (strncmp(step, "again-", 6) == 0)
    {
        StartDownload();
        if (!AwaitEnd(fetched, lastError) || unlink(fetched) != 0)
            return 1;
        step += 6;
    }
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0)
        return 1;
    if (strncmp(step, "free-", 5) == 0 && LeaveFree(atoi(step + 5)) != 0)
        return 1;
    if (strcmp(step, "size-limit") == 0)
    {
        struct sigaction handler;
        struct rlimit size;
        memset(&handler, 0, sizeof handler);
        handler.sa_handler = FileTooLarge;
        sigemptyset(&handler.sa_mask);
        s_MainThread = pthread_self();
        size.rlim_cur = 1000;
        size.rlim_max = RLIM_INFINITY;
        if (getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || sigaction(SIGXFSZ, &handler, NULL) != 0 ||
            setrlimit(RLIMIT_FSIZE, &size) != 0)
            return 1;
    }
    __atomic_store_n(&s_Counting, 1, __ATOMIC_SEQ_CST);
    StartDownload();
    if (strcmp(step, "inherit") == 0 && CheckInherited(before) != 0)
        return 1;
    if (strncmp(step, "hold-", 5) == 0)
    {
        int const how = strstr(step, "-stay") ? kStay : strstr(step, "-shutdown") ? kShutDown : kLeavePage;
        if (WhileHeld(fetched, how) != 0)
            return 1;
        shutDownAlready = how == kShutDown;
    }
    if (s_ReplaceHold)
    {
        int const shutDownMeanwhile = strstr(step, "-shutdown") != NULL;
        if (WhileReplacedHeld(shutDownMeanwhile) != 0)
            return 1;
        if (s_FailRename)
            AwaitTold(lastError, FileReleased);
        printf("freed on the host's thread %d\n", __atomic_load_n(&s_FreedOnHost, __ATOMIC_SEQ_CST));
        if (strncmp(step, "replace-hold-", 13) == 0)
        {
            /* The library's thread syncs the folder once what it held is let
             * go: a loaded machine may take a while to get there. */
            struct timespec synced = Deadline(20);
            while (!__atomic_load_n(&s_FolderSyncedAfterRename, __ATOMIC_SEQ_CST) && !Passed(&synced))
                Sleep10ms();
            printf("folder synced after the rename %d\n",
                   __atomic_load_n(&s_FolderSyncedAfterRename, __ATOMIC_SEQ_CST));
        }
        shutDownAlready = shutDownMeanwhile;
    }
    if (strncmp(step, "place-hold-", 11) == 0 || strncmp(step, "inject-", 7) == 0)
    {
        int const how = strstr(step, "-stay") ? kStay : strstr(step, "-shutdown") ? kShutDown : kLeavePage;
        if (PlaceHeld(fetched, how, atoi(argv[2])) != 0)
            return 1;
    }
    if (s_FailDirSync)
        AwaitTold(lastError, DirSyncFailed);
    if (strcmp(step, "told") == 0)
        AwaitTold(lastError, PlacedAndSettled);
    if (s_Change || s_NoExchange)
    {
        /* Told, and what the library's thread does last for the download
         * done. */
        struct timespec settled = Deadline(20);
        AwaitTold(lastError, PlacedAndSettled);
        while (!__atomic_load_n(&s_FolderClosedAfterEnd, __ATOMIC_SEQ_CST) && !Passed(&settled))
        {
            Frame();
            Sleep10ms();
        }
        printf("%s\n", __atomic_load_n(&s_FreedOnHost, __ATOMIC_SEQ_CST) == 1
                           ? "a file freed on the host's thread"
                           : "no file freed on the host's thread");
    }
    if (strstr(step, "-during"))
    {
        if (!gate || AwaitRunning(fetched) != 0)
            return 1;
        if (strcmp(step, "exit-during") == 0)
        {
            printf("exit\n");
            exit(0);
        }
        if (strcmp(step, "shutdown-during") == 0)
            shutDown();
        else if (strcmp(step, "unload-during") == 0 || strcmp(step, "dlclose-during") == 0)
        {
            if (UnloadWatched(strcmp(step, "unload-during") == 0 ? shutDown : NULL) != 0)
                return 1;
            unloaded = 1;
        }
        else if (ForkCopy(step + strlen("copy-during-")) != 0)
            return 1;
        if (OpenGate(gate) != 0)
            return 1;
    }
    if (strcmp(step, "shutdown-during") != 0 && !shutDownAlready && !unloaded && !s_ReplaceHold &&
        !s_FailDirSync && strcmp(step, "told") != 0 && !s_Change && !s_NoExchange &&
        strncmp(step, "place-hold-", 11) != 0 && strncmp(step, "inject-", 7) != 0)
    {
        /* A page left has no download to wait for. */
        int const left = strncmp(step, "hold-", 5) == 0 && !strstr(step, "-stay");
        int const arrived = left ? Exists(fetched) : AwaitEnd(fetched, lastError);
        if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0 ||
            (strcmp(step, "size-limit") == 0 && setrlimit(RLIMIT_FSIZE, &fileSize) != 0))
            return 1;
        printf("fetched %d\n", arrived);
        if (!arrived && strcmp(LastError(), lastError) != 0)
            printf("last error %s\n", LastError());
    }
    if (strncmp(step, "copy-after-", 11) == 0 && ForkCopy(step + strlen("copy-after-")) != 0)
        return 1;

    if (!unloaded)
    {
        if (strcmp(step, "shutdown-during") != 0 && !shutDownAlready)
            shutDown();
        dlclose(s_Library);
        s_Library = NULL;
    }
    close(before);
    printf("done\n");
    return 0;
}
