/* A host of the engine library written in C from its header alone, as a
 * game that loads the library at run time is: the tests give it a list of
 * steps on its command line and read what it prints, one line a step.
 *
 *   load:NAME    dlopen NAME as given (a relative name is the loader's business)
 *   cd:FOLDER    change the working folder (prints a line only when it fails)
 *   deny         take away the host's own search permission on its working folder
 *   init         qvdll_Initialize            -> "init <result>"
 *   value:NAME   qvdll_GetValueAsString      -> "value <text>" ("(default)" when absent)
 *   enter        qvdll_EnterMenuSession, menu type 0 -> "enter"
 *   enter:TYPE   the same with that menu type (1: the catalogue) -> "enter"
 *   enter:TYPE:WxH  the same for a menu area of W x H pixels -> "enter"
 *                (frames are always drawn into a buffer of 720 x 540)
 *   draw         qvdll_DrawNextFrameIntoBuffer, a full 32-bit frame -> "draw"
 *   frame        the same, telling whether the frame wrote into the buffer
 *                -> "frame drawn" or "frame untouched"
 *   picture      the same, naming the frame's pixels by a hash of them
 *                -> "picture <8 hex digits>"
 *   misuse:WHAT  a call the header rules out: "mode" (buffer mode 5), "type"
 *                (draw type 2), "buffer" (no buffer), "name" (a value
 *                without a name)         -> "misuse <WHAT>"
 *   click:X,Y    a click of the primary button at X,Y of the menu area: the
 *                pointer moved there, a frame, the button pressed, a frame,
 *                released, a frame           -> "click"
 *   complete     qvdll_IsTheMenuSessionComplete -> "complete <0|1>"
 *   error        qvdll_GetLastErrorInformation  -> "error <text>"
 *   shutdown     qvdll_ShutDown              -> "shutdown"
 *   cwd          the working folder          -> "cwd <path>"
 *
 * Exit status 0 after the last step; 1 when a step cannot run. */
#define _POSIX_C_SOURCE 200809L
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum
{
    kWidth = 720,
    kHeight = 540
};

static void* s_Library;

/* The POSIX way to store dlsym's answer in a function pointer. */
static void* Bound(char const* name)
{
    void* function = s_Library ? dlsym(s_Library, name) : NULL;
    if (!function)
    {
        printf("missing %s\n", name);
        exit(1);
    }
    return function;
}

/* A full 32-bit frame into a cleared buffer; *written (when asked) tells
 * whether the frame wrote into it, *hash (when asked) is the 32-bit FNV-1a
 * hash of its bytes. */
static int DrawFrame(int* written, unsigned long* hash)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    size_t const size = (size_t)kWidth * kHeight * 4;
    size_t i;
    unsigned char* buffer = calloc(size, 1);
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    if (!buffer)
        return 0;
    draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 1, 0);
    if (written)
        for (*written = 0, i = 0; i < size && !*written; ++i)
            *written = buffer[i] != 0;
    if (hash)
        for (*hash = 2166136261ul, i = 0; i < size; ++i)
            *hash = ((*hash ^ buffer[i]) * 16777619ul) & 0xFFFFFFFFul;
    free(buffer);
    return 1;
}

static int Misuse(char const* what)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    QVPFN_GetValueAsString value;
    unsigned char* buffer = calloc((size_t)kWidth * kHeight, 4);
    int known = 1;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    *(void**)&value = Bound("qvdll_GetValueAsString");
    if (!buffer)
        return 0;
    if (strcmp(what, "mode") == 0)
        draw(buffer, kWidth * 4, 5, QV_DRAW_TYPE_FULL, 1, 0);
    else if (strcmp(what, "type") == 0)
        draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, 2, 1, 0);
    else if (strcmp(what, "buffer") == 0)
        draw(NULL, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 1, 0);
    else if (strcmp(what, "name") == 0)
        value(NULL, "(default)");
    else
        known = 0;
    free(buffer);
    if (known)
        printf("misuse %s\n", what);
    else
        printf("unknown misuse %s\n", what);
    return known;
}

static int Run(char const* step)
{
    if (strncmp(step, "load:", 5) == 0)
    {
        s_Library = dlopen(step + 5, RTLD_NOW | RTLD_LOCAL);
        if (!s_Library)
            printf("load failed: %s\n", dlerror());
        return s_Library != NULL;
    }
    if (strncmp(step, "cd:", 3) == 0)
    {
        if (chdir(step + 3) == 0)
            return 1;
        printf("cd failed: %s\n", step + 3);
        return 0;
    }
    if (strcmp(step, "deny") == 0)
    {
        if (chmod(".", 0600) == 0)
            return 1;
        printf("deny failed\n");
        return 0;
    }
    if (strcmp(step, "init") == 0)
    {
        QVPFN_Initialize initialize;
        *(void**)&initialize = Bound("qvdll_Initialize");
        printf("init %d\n", (int)initialize(1234, "Sample Game", 3, 9.95f, 0, QV_API_VERSION));
        return 1;
    }
    if (strncmp(step, "value:", 6) == 0)
    {
        QVPFN_GetValueAsString value;
        *(void**)&value = Bound("qvdll_GetValueAsString");
        printf("value %s\n", value(step + 6, "(default)"));
        return 1;
    }
    if (strcmp(step, "enter") == 0 || strncmp(step, "enter:", 6) == 0)
    {
        QVPFN_EnterMenuSession enter;
        *(void**)&enter = Bound("qvdll_EnterMenuSession");
        int type = 0, width = kWidth, height = kHeight;
        if (step[5] && sscanf(step + 6, "%d:%dx%d", &type, &width, &height) < 1)
        {
            printf("bad entry %s\n", step + 6);
            return 0;
        }
        enter((unsigned short)type, width, height);
        printf("enter\n");
        return 1;
    }
    if (strcmp(step, "picture") == 0)
    {
        unsigned long hash = 0;
        if (!DrawFrame(NULL, &hash))
            return 0;
        printf("picture %08lx\n", hash);
        return 1;
    }
    if (strncmp(step, "misuse:", 7) == 0)
        return Misuse(step + 7);
    if (strcmp(step, "draw") == 0 || strcmp(step, "frame") == 0)
    {
        int written = 0;
        if (!DrawFrame(&written, NULL))
            return 0;
        if (strcmp(step, "draw") == 0)
            printf("draw\n");
        else
            printf("frame %s\n", written ? "drawn" : "untouched");
        return 1;
    }
    if (strncmp(step, "click:", 6) == 0)
    {
        QVPFN_SetMousePosition move;
        QVPFN_HandleMacEvent handle;
        QVHostEvent event;
        int x, y;
        if (sscanf(step + 6, "%d,%d", &x, &y) != 2)
        {
            printf("bad click %s\n", step + 6);
            return 0;
        }
        *(void**)&move = Bound("qvdll_SetMousePosition");
        *(void**)&handle = Bound("qvdll_HandleMacEvent");
        memset(&event, 0, sizeof event);
        event.eventClass = QV_EVENT_CLASS_MOUSE;
        event.mouseButton = 1;
        event.x = x;
        event.y = y;
        move(x, y);
        if (!DrawFrame(NULL, NULL))
            return 0;
        event.eventKind = 1;
        handle(&event);
        if (!DrawFrame(NULL, NULL))
            return 0;
        event.eventKind = 2;
        handle(&event);
        if (!DrawFrame(NULL, NULL))
            return 0;
        printf("click\n");
        return 1;
    }
    if (strcmp(step, "complete") == 0)
    {
        QVPFN_IsTheMenuSessionComplete complete;
        *(void**)&complete = Bound("qvdll_IsTheMenuSessionComplete");
        printf("complete %d\n", complete() ? 1 : 0);
        return 1;
    }
    if (strcmp(step, "error") == 0)
    {
        QVPFN_GetLastErrorInformation error;
        *(void**)&error = Bound("qvdll_GetLastErrorInformation");
        printf("error %s\n", error());
        return 1;
    }
    if (strcmp(step, "shutdown") == 0)
    {
        QVPFN_ShutDown shutDown;
        *(void**)&shutDown = Bound("qvdll_ShutDown");
        shutDown();
        printf("shutdown\n");
        return 1;
    }
    if (strcmp(step, "cwd") == 0)
    {
        char folder[4096];
        printf("cwd %s\n", getcwd(folder, sizeof folder) ? folder : "(unknown)");
        return 1;
    }
    printf("unknown step %s\n", step);
    return 0;
}

int main(int argc, char** argv)
{
    int i;
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (i = 1; i < argc; ++i)
        if (!Run(argv[i]))
            return 1;
    return 0;
}
