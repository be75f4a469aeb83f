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
 *   formats      full frames in the 16-bit, 15-bit, 24-bit and 32-bit modes,
 *                checked against one another as the header describes them
 *                -> "formats agree", or where they differ
 *   padding      a full 32-bit frame into rows with padding, before a guard
 *                -> "padding <cleared|kept> guard <intact|written>"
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
#include "tests/api/HostLibrary.h"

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

/* The header's pixel formats: the 565 value's channels are the top bits of
 * the 8-bit channels of the 24-bit (blue, green, red) and 32-bit (blue,
 * green, red, 255) pixels, and the 555 value is the 565 one without green's
 * lowest bit. The frames must stand still (a frame time of 0). */
static int Formats(void)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    size_t const pixels = (size_t)kWidth * kHeight;
    unsigned char* b16 = calloc(pixels, 2);
    unsigned char* b15 = calloc(pixels, 2);
    unsigned char* b24 = calloc(pixels, 3);
    unsigned char* b32 = calloc(pixels, 4);
    size_t i;
    int agree = 1;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    if (!b16 || !b15 || !b24 || !b32)
        return 0;
    draw(b16, kWidth * 2, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_FULL, 0, 0);
    draw(b15, kWidth * 2, QV_BUFFER_MODE_15_555, QV_DRAW_TYPE_FULL, 0, 0);
    draw(b24, kWidth * 3, QV_BUFFER_MODE_24, QV_DRAW_TYPE_FULL, 0, 0);
    draw(b32, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 0, 0);
    for (i = 0; i < pixels && agree; ++i)
    {
        uint16_t v565, v555;
        unsigned r5, g6, b5;
        unsigned char const* p24 = b24 + 3 * i;
        unsigned char const* p32 = b32 + 4 * i;
        memcpy(&v565, b16 + 2 * i, 2);
        memcpy(&v555, b15 + 2 * i, 2);
        r5 = v565 >> 11;
        g6 = (v565 >> 5) & 63;
        b5 = v565 & 31;
        agree = v555 == (uint16_t)(r5 << 10 | (g6 >> 1) << 5 | b5) && p24[0] >> 3 == b5 &&
                p24[1] >> 2 == g6 && p24[2] >> 3 == r5 && p32[0] == p24[0] && p32[1] == p24[1] &&
                p32[2] == p24[2] && p32[3] == 255;
        if (!agree)
            printf("formats differ at %u,%u: 565 %04x 555 %04x 24 %02x%02x%02x 32 %02x%02x%02x%02x\n",
                   (unsigned)(i % kWidth), (unsigned)(i / kWidth), v565, v555, p24[0], p24[1], p24[2], p32[0],
                   p32[1], p32[2], p32[3]);
    }
    if (agree)
        printf("formats agree\n");
    free(b16);
    free(b15);
    free(b24);
    free(b32);
    return 1;
}

/* The library owns pitch x height bytes, padding included, and nothing
 * after them. */
static int Padding(void)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    size_t const padding = 12, guard = 64;
    size_t const pitch = (size_t)kWidth * 4 + padding;
    size_t const size = pitch * kHeight;
    unsigned char* buffer = malloc(size + guard);
    size_t row, i;
    int cleared = 1, intact = 1;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    if (!buffer)
        return 0;
    memset(buffer, 0xA5, size + guard);
    draw(buffer, (int)pitch, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 0, 0);
    for (row = 0; row < kHeight; ++row)
        for (i = 0; i < padding; ++i)
            cleared = cleared && buffer[row * pitch + (size_t)kWidth * 4 + i] == 0;
    for (i = 0; i < guard; ++i)
        intact = intact && buffer[size + i] == 0xA5;
    printf("padding %s guard %s\n", cleared ? "cleared" : "kept", intact ? "intact" : "written");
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
    if (strcmp(step, "formats") == 0)
        return Formats();
    if (strcmp(step, "padding") == 0)
        return Padding();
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
