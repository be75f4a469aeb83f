/* A host of the engine library written in C from its header alone, for the
 * rules a session keeps with every host: what a second entry does to the
 * session that runs, and what a new palette does to the 8-bit pixels the
 * host already holds. The tests run it with the library's path and one
 * check, and read what it prints.
 *
 *   reenter   A catalogue session that went to a game's page is entered
 *             again at the same size: the frames show the picture a fresh
 *             session shows, and one Escape ends the session.
 *             -> "picture <same|differs>" and "complete <0|1>"
 *   palette   The same catalogue frames in QV_BUFFER_MODE_8_PALETTE, drawn
 *             minimal in one session and full in another (each after its
 *             own initialisation), with a new palette set mid-session: the
 *             buffers of the two agree after every frame, and the frame
 *             after the new palette reports the whole area.
 *             -> "palette frames differing <n>" and
 *                "after palette <count> rects, first <l>,<t>,<r>,<b>"
 *
 * Exit status 0 when the check ran; 1 when it could not. */
#define NIMBREL_SOLUTION_NO_PROTOTYPES 1
#include "api/NimbrelSolution.h"
#include "tests/api/HostLibrary.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum
{
    kWidth = 720,
    kHeight = 540,
    kFrames = 6,      /* frames of each palette run */
    kPaletteFrame = 3 /* the new palette is set before this frame */
};

/* The 32-bit FNV-1a hash of the bytes. */
static unsigned long Hash(unsigned char const* bytes, size_t size)
{
    unsigned long hash = 2166136261ul;
    size_t i;
    for (i = 0; i < size; ++i)
        hash = ((hash ^ bytes[i]) * 16777619ul) & 0xFFFFFFFFul;
    return hash;
}

static int Initialise(void)
{
    QVPFN_Initialize initialize;
    QVPFN_EnableWindowsMouseCursor cursor;
    *(void**)&initialize = Bound("qvdll_Initialize");
    *(void**)&cursor = Bound("qvdll_EnableWindowsMouseCursor");
    /* The host shows its own pointer: the frames hold the menus alone. */
    cursor(1);
    return initialize(1234, "Sample Game", 3, 9.95f, 0, QV_API_VERSION) == 0;
}

static void Draw(unsigned char* buffer, int pitch, unsigned short mode, unsigned short drawType)
{
    QVPFN_DrawNextFrameIntoBuffer draw;
    *(void**)&draw = Bound("qvdll_DrawNextFrameIntoBuffer");
    draw(buffer, pitch, mode, drawType, 1, 0);
}

static void Key(unsigned char character)
{
    QVPFN_HandleMacEvent handle;
    QVHostEvent event;
    *(void**)&handle = Bound("qvdll_HandleMacEvent");
    memset(&event, 0, sizeof event);
    event.eventClass = QV_EVENT_CLASS_KEYBOARD;
    event.character = character;
    event.eventKind = 1;
    handle(&event);
    event.eventKind = 3;
    handle(&event);
}

/* A click of the primary button at x, y of the menu area, a frame after the
 * move, the press and the release each. */
static void Click(int x, int y, unsigned char* buffer)
{
    QVPFN_SetMousePosition move;
    QVPFN_HandleMacEvent handle;
    QVHostEvent event;
    *(void**)&move = Bound("qvdll_SetMousePosition");
    *(void**)&handle = Bound("qvdll_HandleMacEvent");
    memset(&event, 0, sizeof event);
    event.eventClass = QV_EVENT_CLASS_MOUSE;
    event.mouseButton = 1;
    move(x, y);
    Draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
    event.eventKind = 1;
    handle(&event);
    Draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
    event.eventKind = 2;
    handle(&event);
    Draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
}

/* The hash of the picture after three full 32-bit frames. */
static unsigned long ThreeFrames(unsigned char* buffer)
{
    int i;
    for (i = 0; i < 3; ++i)
        Draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
    return Hash(buffer, (size_t)kWidth * kHeight * 4);
}

static int Reenter(void)
{
    QVPFN_EnterMenuSession enter;
    QVPFN_IsTheMenuSessionComplete complete;
    unsigned char* buffer = calloc((size_t)kWidth * kHeight, 4);
    unsigned long fresh, again;
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    *(void**)&complete = Bound("qvdll_IsTheMenuSessionComplete");
    if (!buffer || !Initialise())
        return 0;
    enter(1, kWidth, kHeight);
    fresh = ThreeFrames(buffer);
    /* The first game tile of the catalogue (design 30, 136, 160 x 190)
     * opens the game's page. */
    Click(110, 230, buffer);
    enter(1, kWidth, kHeight);
    again = ThreeFrames(buffer);
    printf("picture %s\n", fresh == again ? "same" : "differs");
    Key(27);
    Draw(buffer, kWidth * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    printf("complete %d\n", (int)complete());
    free(buffer);
    return 1;
}

/* One palette run: kFrames catalogue frames of the draw type into one
 * buffer, the palette changed before frame kPaletteFrame; hashes[i] is the
 * buffer after frame i. The rectangles of the frame after the change are
 * kept in *count and *first. */
static int PaletteRun(unsigned short drawType, unsigned long* hashes, int* count, QVUpdateRect* first)
{
    QVPFN_EnterMenuSession enter;
    QVPFN_SetPalette setPalette;
    QVPFN_ShutDown shutDown;
    QVPFN_GetNumberOfRectsToUpdate rectCount;
    QVPFN_GetUpdateRect rect;
    unsigned char grey[768], scrambled[768];
    unsigned char* buffer = calloc((size_t)kWidth, kHeight);
    int i;
    *(void**)&enter = Bound("qvdll_EnterMenuSession");
    *(void**)&setPalette = Bound("qvdll_SetPalette");
    *(void**)&shutDown = Bound("qvdll_ShutDown");
    *(void**)&rectCount = Bound("qvdll_GetNumberOfRectsToUpdate");
    *(void**)&rect = Bound("qvdll_GetUpdateRect");
    for (i = 0; i < 256; ++i)
    {
        grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = (unsigned char)i;
        scrambled[3 * i] = (unsigned char)(i * 37);
        scrambled[3 * i + 1] = (unsigned char)(i * 91 + 17);
        scrambled[3 * i + 2] = (unsigned char)(255 - i);
    }
    if (!buffer || !Initialise())
        return 0;
    setPalette(grey);
    enter(1, kWidth, kHeight);
    for (i = 0; i < kFrames; ++i)
    {
        if (i == kPaletteFrame)
            setPalette(scrambled);
        Draw(buffer, kWidth, QV_BUFFER_MODE_8_PALETTE, drawType);
        if (i == kPaletteFrame)
        {
            *count = rectCount();
            if (*count > 0)
                *first = rect(0);
        }
        hashes[i] = Hash(buffer, (size_t)kWidth * kHeight);
    }
    shutDown();
    free(buffer);
    return 1;
}

static int Palette(void)
{
    unsigned long minimal[kFrames], full[kFrames];
    int count = 0, fullCount = 0, differing = 0, i;
    QVUpdateRect first = {0, 0, 0, 0}, fullFirst;
    if (!PaletteRun(QV_DRAW_TYPE_MINIMAL, minimal, &count, &first) ||
        !PaletteRun(QV_DRAW_TYPE_FULL, full, &fullCount, &fullFirst))
        return 0;
    for (i = 0; i < kFrames; ++i)
        differing += minimal[i] != full[i];
    printf("palette frames differing %d\n", differing);
    printf("after palette %d rects, first %d,%d,%d,%d\n", count, first.left, first.top, first.right,
           first.bottom);
    return 1;
}

int main(int argc, char** argv)
{
    int ran = 0;
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s NimbrelSolution.so reenter|palette\n", argv[0]);
        return 1;
    }
    s_Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!s_Library)
    {
        printf("load %s\n", dlerror());
        return 1;
    }
    if (strcmp(argv[2], "reenter") == 0)
        ran = Reenter();
    else if (strcmp(argv[2], "palette") == 0)
        ran = Palette();
    fflush(stdout);
    return ran ? 0 : 1;
}
