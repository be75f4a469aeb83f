/* A host of the engine library written in C from its header alone, as a
 * debug build of a game is: it passes builtWithDebugMode, so that every call
 * the library takes for misuse ends it. The tests give it the library and a
 * list of calls on its command line and read what it prints, one line a
 * call; a host that reaches its end prints "end".
 *
 *   init:DEBUG      qvdll_Initialize with builtWithDebugMode DEBUG -> "init <result>"
 *   noname:DEBUG    the same without an application name     -> "init <result>"
 *   old:DEBUG       the same with apiVersion 5 (an old host) -> "init <result>"
 *   error           qvdll_GetLastErrorInformation             -> "error <text>"
 *   complete        qvdll_IsTheMenuSessionComplete            -> "complete <0|1>"
 *   count           qvdll_GetNumberOfRectsToUpdate            -> "count <n>"
 *   rect:I          qvdll_GetUpdateRect(I)                    -> "rect <top> <left> <bottom> <right>"
 *   key             qvdll_HandleMacEvent with the escape key  -> "key <0|1>"
 *   null            qvdll_HandleMacEvent(NULL)                -> "null <0|1>"
 *   value           qvdll_GetValueAsString("GameTitle", "none") -> "value <text>"
 *   number          qvdll_GetValueAsInt("NoSuchValue", 7)     -> "number <n>"
 *   enter           qvdll_EnterMenuSession(1, 720, 540)       -> "enter"
 *   enter:T         the same with menu type T                 -> "enter"
 *   click           a press and release of the primary button in the middle
 *                   of the area                               -> "click <0|1> <0|1>"
 *   full            a full 32-bit frame into a 720 x 540 buffer -> "full"
 *   loop            full frames while the session is not complete, as a host's
 *                   menu loop draws them, at most kLoopFrames -> "loop <frames drawn>" or
 *                                                                "loop unended"
 *   minimal         the same, minimal                         -> "minimal"
 *   pitch:P         a full 32-bit frame with pitch P          -> "pitch <bytes written>"
 *   shutdown        qvdll_ShutDown                            -> "shutdown"
 *
 * Exit status 0 after the last call; 2 when the host cannot run. */
#define _POSIX_C_SOURCE 200809L
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum
{
    kWidth = 720,
    kHeight = 540,
    kPitch = kWidth * 4,
    kLoopFrames = 24
};

static void* s_Library;
static unsigned char s_Pixels[kPitch * kHeight];

static void* Bound(char const* name)
{
    void* function = dlsym(s_Library, name);
    if (!function)
    {
        fprintf(stderr, "no function %s\n", name);
        exit(2);
    }
    return function;
}

/* The POSIX way to store dlsym's answer in a function pointer. */
#define BIND(type, name)                                                                                     \
    type name;                                                                                               \
    *(void**)&name = Bound("qvdll_" #name)

/* How many bytes of the buffer differ from the fill byte. */
static size_t Written(unsigned char fill)
{
    size_t n = 0;
    for (size_t i = 0; i < sizeof s_Pixels; ++i)
        n += s_Pixels[i] != fill;
    return n;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s NimbrelSolution.so CALL...\n", argv[0]);
        return 2;
    }
    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    BIND(QVPFN_Initialize, Initialize);
    BIND(QVPFN_ShutDown, ShutDown);
    BIND(QVPFN_EnterMenuSession, EnterMenuSession);
    BIND(QVPFN_IsTheMenuSessionComplete, IsTheMenuSessionComplete);
    BIND(QVPFN_DrawNextFrameIntoBuffer, DrawNextFrameIntoBuffer);
    BIND(QVPFN_GetNumberOfRectsToUpdate, GetNumberOfRectsToUpdate);
    BIND(QVPFN_GetUpdateRect, GetUpdateRect);
    BIND(QVPFN_HandleMacEvent, HandleMacEvent);
    BIND(QVPFN_SetMousePosition, SetMousePosition);
    BIND(QVPFN_GetValueAsString, GetValueAsString);
    BIND(QVPFN_GetValueAsInt, GetValueAsInt);
    BIND(QVPFN_GetLastErrorInformation, GetLastErrorInformation);

    for (int i = 2; i < argc; ++i)
    {
        char const* call = argv[i];
        if (strncmp(call, "init:", 5) == 0 || strncmp(call, "noname:", 7) == 0 ||
            strncmp(call, "old:", 4) == 0)
        {
            int const named = call[0] != 'n';
            int const apiVersion = call[0] == 'o' ? 5 : QV_API_VERSION;
            unsigned short const debug = (unsigned short)atoi(strchr(call, ':') + 1);
            printf("init %d\n",
                   (int)Initialize(1234, named ? "Crystal Reef" : NULL, 3, 9.5f, debug, apiVersion));
        }
        else if (strcmp(call, "error") == 0)
            printf("error %s\n", GetLastErrorInformation());
        else if (strcmp(call, "complete") == 0)
            printf("complete %d\n", (int)IsTheMenuSessionComplete());
        else if (strcmp(call, "count") == 0)
            printf("count %d\n", GetNumberOfRectsToUpdate());
        else if (strncmp(call, "rect:", 5) == 0)
        {
            QVUpdateRect const r = GetUpdateRect(atoi(call + 5));
            printf("rect %d %d %d %d\n", r.top, r.left, r.bottom, r.right);
        }
        else if (strcmp(call, "key") == 0)
        {
            QVHostEvent key;
            memset(&key, 0, sizeof key);
            key.eventClass = QV_EVENT_CLASS_KEYBOARD;
            key.eventKind = 1;
            key.character = 27;
            printf("key %d\n", (int)HandleMacEvent(&key));
        }
        else if (strcmp(call, "null") == 0)
            printf("null %d\n", (int)HandleMacEvent(NULL));
        else if (strcmp(call, "value") == 0)
            printf("value %s\n", GetValueAsString("GameTitle", "none"));
        else if (strcmp(call, "number") == 0)
            printf("number %d\n", GetValueAsInt("NoSuchValue", 7));
        else if (strcmp(call, "enter") == 0 || strncmp(call, "enter:", 6) == 0)
        {
            EnterMenuSession(call[5] == ':' ? (unsigned short)atoi(call + 6) : 1, kWidth, kHeight);
            printf("enter\n");
        }
        else if (strcmp(call, "click") == 0)
        {
            QVHostEvent button;
            int taken[2];
            SetMousePosition(kWidth / 2, kHeight / 2);
            memset(&button, 0, sizeof button);
            button.eventClass = QV_EVENT_CLASS_MOUSE;
            button.mouseButton = 1;
            for (int i = 0; i < 2; ++i)
            {
                button.eventKind = (uint32_t)(i + 1);
                taken[i] = HandleMacEvent(&button);
            }
            printf("click %d %d\n", taken[0], taken[1]);
        }
        else if (strcmp(call, "full") == 0 || strcmp(call, "minimal") == 0)
        {
            DrawNextFrameIntoBuffer(s_Pixels, kPitch, QV_BUFFER_MODE_32,
                                    call[0] == 'f' ? QV_DRAW_TYPE_FULL : QV_DRAW_TYPE_MINIMAL, 0, 0);
            printf("%s\n", call);
        }
        else if (strcmp(call, "loop") == 0)
        {
            int frames = 0;
            while (!IsTheMenuSessionComplete() && frames < kLoopFrames)
            {
                DrawNextFrameIntoBuffer(s_Pixels, kPitch, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 0, 0);
                ++frames;
            }
            if (frames < kLoopFrames)
                printf("loop %d\n", frames);
            else
                printf("loop unended\n");
        }
        else if (strncmp(call, "pitch:", 6) == 0)
        {
            memset(s_Pixels, 0xA5, sizeof s_Pixels);
            DrawNextFrameIntoBuffer(s_Pixels, atoi(call + 6), QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 0, 0);
            printf("pitch %zu\n", Written(0xA5));
        }
        else if (strcmp(call, "shutdown") == 0)
        {
            ShutDown();
            printf("shutdown\n");
        }
        else
        {
            fprintf(stderr, "unknown call %s\n", call);
            return 2;
        }
        fflush(stdout);
    }
    printf("end\n");
    return 0;
}
