/* A host of the engine library written in C from its header alone that
 * processes an update package as a game does: it loads the library given on
 * its command line, initialises it, enters the catalogue (menu type 1) at
 * 720 x 540, clicks at the point given (the button that processes the
 * package), and draws frames until the session ends or the seconds given
 * have passed. It prints, a line each:
 *   "complete <0|1>"  whether the session ended
 *   "update <0|1>"    qvdll_IsASystemUpdateRequired
 *   "error <text>"    qvdll_GetLastErrorInformation
 *
 *   UpdatingHost <library> <x> <y> <seconds>
 *
 * Exit status 0 after the last line; 1 when the library cannot be used. */
#define _POSIX_C_SOURCE 200809L
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum
{
    kWidth = 720,
    kHeight = 540
};

static unsigned char s_Buffer[kWidth * kHeight * 4];

static void Frame(void)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    draw(s_Buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 1, 0);
}

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    QVPFN_Initialize initialize;
    QVPFN_EnterMenuSession enter;
    QVPFN_IsTheMenuSessionComplete complete;
    QVPFN_IsASystemUpdateRequired updateRequired;
    QVPFN_GetLastErrorInformation lastError;
    double deadline;
    struct timespec pause;
    if (argc != 5)
        return 1;
    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        printf("load failed: %s\n", dlerror());
        return 1;
    }
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    *(void**)&complete = Bound("qvdll_IsTheMenuSessionComplete");
    *(void**)&updateRequired = Bound("qvdll_IsASystemUpdateRequired");
    *(void**)&lastError = Bound("qvdll_GetLastErrorInformation");
    if (initialize(1234, "Sample Game", 3, 9.95f, 0, QV_API_VERSION) != 0)
    {
        printf("init failed\n");
        return 1;
    }
    enter(1, kWidth, kHeight);
    Frame();

    ClickAndDraw(atoi(argv[2]), atoi(argv[3]), Frame);

    deadline = Now() + atof(argv[4]);
    pause.tv_sec = 0;
    pause.tv_nsec = 10 * 1000 * 1000;
    while (!complete() && Now() < deadline)
    {
        Frame();
        nanosleep(&pause, NULL);
    }
    printf("complete %d\n", complete() ? 1 : 0);
    printf("update %d\n", updateRequired() ? 1 : 0);
    printf("error %s\n", lastError());
    return 0;
}
