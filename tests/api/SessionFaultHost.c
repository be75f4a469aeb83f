/* A host of the engine library written in C from its header alone that runs
 * the menu session a player sees while the system fails some of its calls:
 * it initialises, enters the session of type 1, draws frames, keeps the
 * picture the last one left, and then presses Escape as a player leaves the
 * page. What the system does is chosen on the command line as a list of
 * ways joined by commas:
 *
 *   session_fault_host LIBRARY APPLICATION-ID PICTURE-FILE WAY[,WAY...]
 *
 *   plain          nothing besides
 *   nofile:N       every descriptor above 2 closed before the library is
 *                  loaded, and at most N descriptors from the session's
 *                  initialisation until the process ends (as a program
 *                  started under `prlimit --nofile=N` with only its
 *                  standard ones open; what runs at exit has the host's own
 *                  limit). In a build with the sanitizers, the host first
 *                  runs the whole session once with every descriptor,
 *                  prints nothing of it, and shuts down (see main)
 *   fail-open:T:K:E  the Kth open of a file whose path holds the text T
 *                  fails with the error number E; K written "K+" fails the
 *                  Kth and every later one
 *   frames:N       the number of frames drawn before Escape (default 30)
 *
 * The failed opens come from the host's own open, which the library binds
 * to as it binds to any of the host's exported functions.
 *
 * It prints "initialize <result>", "enter <result>", "frames <N>" once the
 * frames are drawn (and the picture written to PICTURE-FILE as rows of
 * 4-byte pixels), "complete <0|1>": whether Escape completed the session
 * within 60 frames, and "error <last error>"; then it shuts the library
 * down, prints "read <N>": the bytes the process read by then, as the
 * system counts them (rchar of /proc/self/io), and exits 0; 1 when a step
 * cannot run. A session that ends the process does so before these
 * lines. */
#define _GNU_SOURCE 1
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#define HOST_FAILS_OPENS 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

enum
{
    kWidth = 720,
    kHeight = 540,
    kEscapeFrames = 60
};

/* The opens of paths holding the text: the first-th fails, and every later
 * one too when onward. */
static char s_FailText[256];
static long s_FailFirst;
static int s_FailOnward;
static int s_FailError;
static long s_Matching;

/* Reads "T:K:E" or "T:K+:E"; 0 when it does not parse. */
static int ReadFailure(char const* value)
{
    char const* colon = strchr(value, ':');
    char* end;
    size_t length;
    if (!colon)
        return 0;
    length = (size_t)(colon - value);
    if (length == 0 || length >= sizeof s_FailText)
        return 0;
    memcpy(s_FailText, value, length);
    s_FailText[length] = 0;
    s_FailFirst = strtol(colon + 1, &end, 10);
    if (*end == '+')
    {
        s_FailOnward = 1;
        ++end;
    }
    if (*end != ':')
        return 0;
    s_FailError = atoi(end + 1);
    return s_FailFirst > 0 && s_FailError > 0;
}

static int OpenFailure(char const* path)
{
    if (!s_FailText[0] || !strstr(path, s_FailText))
        return 0;
    ++s_Matching;
    return s_Matching == s_FailFirst || (s_FailOnward && s_Matching > s_FailFirst) ? s_FailError : 0;
}

static unsigned char* s_Picture;
static QVPFN_DrawNextFrameIntoBuffer s_Draw;

static void Frame(void)
{
    s_Draw(s_Picture, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
}

/* Closes every descriptor above 2; 0 when it cannot. */
static int CloseAboveStandard(void)
{
    struct rlimit bounds;
    int number;
    if (getrlimit(RLIMIT_NOFILE, &bounds) != 0)
        return 0;
    for (number = 3; number < (int)bounds.rlim_cur; ++number)
        close(number);
    return 1;
}

/* The host's own limit of descriptors, put back as the process ends (by
 * the library's fatal report too): what runs at exit is no part of the
 * row. */
static struct rlimit s_OwnLimit;

static void PutBackOwnLimit(void)
{
    setrlimit(RLIMIT_NOFILE, &s_OwnLimit);
}

/* Prints "read <N>" from the system's count of the bytes this process
 * read; 0 when it cannot be had. */
static int SayBytesRead(void)
{
    FILE* counts = fopen("/proc/self/io", "r");
    char line[128];
    int said = 0;
    if (!counts)
    {
        printf("cannot open /proc/self/io\n");
        return 0;
    }
    while (!said && fgets(line, (int)sizeof line, counts))
        if (strncmp(line, "rchar: ", 7) == 0)
            said = printf("read %s", line + 7) > 0;
    fclose(counts);
    return said;
}

/* Defined by the sanitizers' runtime only. */
extern void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

/* One session from initialisation to shutdown, as the header describes
 * above; the picture is written to pictureFile and the lines printed when
 * say is nonzero. 0 when a step could not run. */
static int RunSession(char const* applicationID, char const* pictureFile, int frames, int say)
{
    QVPFN_Initialize initialize;
    QVPFN_GetLastErrorInformation lastError;
    QVPFN_ShutDown shutDown;
    QVPFN_EnterMenuSession enter;
    QVPFN_IsTheMenuSessionComplete complete;
    FILE* picture;
    uint16_t result, entered;
    int i;
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&lastError = Bound("qvdll_GetLastErrorInformation");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    *(void**)&complete = Bound("qvdll_IsTheMenuSessionComplete");
    *(void**)&s_Draw = Bound("qvdll_DrawNextFrameIntoBuffer");

    result = initialize(atoi(applicationID), "Sample Game", 3, 9.95f, 0, QV_API_VERSION);
    if (say)
        printf("initialize %u\n", (unsigned)result);
    if (result != 0)
    {
        if (say)
            printf("error %s\n", lastError());
        return 1;
    }
    entered = enter(1, kWidth, kHeight);
    if (say)
        printf("enter %u\n", (unsigned)entered);
    memset(s_Picture, 0, (size_t)kWidth * kHeight * 4);
    for (i = 0; i < frames; ++i)
        Frame();
    if (say)
    {
        printf("frames %d\n", frames);
        picture = fopen(pictureFile, "wb");
        if (!picture)
        {
            printf("cannot write %s\n", pictureFile);
            return 0;
        }
        if (fwrite(s_Picture, 4, (size_t)kWidth * kHeight, picture) != (size_t)kWidth * kHeight)
        {
            fclose(picture);
            return 0;
        }
        if (fclose(picture) != 0)
            return 0;
    }
    EscapeAndDraw(Frame);
    for (i = 1; i < kEscapeFrames && !complete(); ++i)
        Frame();
    if (say)
    {
        printf("complete %d\n", complete() ? 1 : 0);
        printf("error %s\n", lastError());
    }
    shutDown();
    if (say)
        return SayBytesRead();
    return 1;
}

int main(int argc, char** argv)
{
    char const* const ways = WaysOfCommandLine(
        argc, argv, 5, "session_fault_host LIBRARY APPLICATION-ID PICTURE-FILE WAY[,WAY...]");
    char const* value;
    char const* limit;
    int frames = 30;

    if (!ways)
        return 1;
    if ((value = WayValue(ways, "fail-open:")) != NULL && !ReadFailure(value))
        return 1;
    if ((value = WayValue(ways, "frames:")) != NULL)
        frames = atoi(value);
    s_Picture = malloc((size_t)kWidth * kHeight * 4);
    if (!s_Picture)
        return 1;
    limit = WayValue(ways, "nofile:");
    if (limit && !CloseAboveStandard())
        return 1;

    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        printf("cannot load %s\n", dlerror());
        return 1;
    }
    if (limit)
    {
        /* The sanitizers' runtime checks the type of an object through a
         * pipe of its own the first time it meets the type, and with no
         * descriptor left takes the object for one of another type: in
         * their build, a first session with every descriptor makes those
         * checks, and the limit holds from the second on. */
        if (__sanitizer_set_death_callback && !RunSession(argv[2], argv[3], frames, 0))
            return 1;
        struct rlimit bounds;
        if (getrlimit(RLIMIT_NOFILE, &s_OwnLimit) != 0 || atexit(PutBackOwnLimit) != 0)
            return 1;
        bounds = s_OwnLimit;
        bounds.rlim_cur = (rlim_t)atoi(limit);
        if (setrlimit(RLIMIT_NOFILE, &bounds) != 0)
        {
            printf("cannot limit the descriptors\n");
            return 1;
        }
    }
    if (!RunSession(argv[2], argv[3], frames, 1))
        return 1;
    free(s_Picture);
    return 0;
}
