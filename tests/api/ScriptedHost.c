/* A host of the engine library written in C from its header alone, as a
 * game that loads the library at run time is: the tests give it a list of
 * steps on its command line and read what it prints, one line a step.
 *
 *   load:NAME    dlopen NAME as given (a relative name is the loader's business)
 *   cd:FOLDER    change the working folder (prints a line only when it fails)
 *   deny         take away the host's own search permission on its working folder
 *   init         qvdll_Initialize            -> "init <result>"
 *   value:NAME   qvdll_GetValueAsString      -> "value <text>" ("(default)" when absent)
 *   enter        qvdll_EnterMenuSession      -> "enter"
 *   draw         qvdll_DrawNextFrameIntoBuffer, a full 32-bit frame -> "draw"
 *   frame        the same, telling whether the frame wrote into the buffer
 *                -> "frame drawn" or "frame untouched"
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
    if (strcmp(step, "enter") == 0)
    {
        QVPFN_EnterMenuSession enter;
        *(void**)&enter = Bound("qvdll_EnterMenuSession");
        enter(0, kWidth, kHeight);
        printf("enter\n");
        return 1;
    }
    if (strcmp(step, "draw") == 0 || strcmp(step, "frame") == 0)
    {
        QVPFN_DrawNextFrameIntoBuffer draw;
        size_t const size = (size_t)kWidth * kHeight * 4;
        size_t i;
        int written = 0;
        *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
        unsigned char* buffer = calloc(size, 1);
        if (!buffer)
            return 0;
        draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 1, 0);
        for (i = 0; i < size && !written; ++i)
            written = buffer[i] != 0;
        free(buffer);
        if (strcmp(step, "draw") == 0)
            printf("draw\n");
        else
            printf("frame %s\n", written ? "drawn" : "untouched");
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
