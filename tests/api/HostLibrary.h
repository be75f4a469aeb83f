/* What the C hosts of the tests share: the library each loads, and the
 * POSIX way to store dlsym's answer in a function pointer. Written from the
 * header alone, as the hosts themselves are. */
#ifndef NIMBREL_TESTS_HOST_LIBRARY_H
#define NIMBREL_TESTS_HOST_LIBRARY_H

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

/* The library the host loaded (dlopen), or null. */
static void* s_Library;

/* A function of the loaded library; a host without it prints
 * "missing <name>" and exits 1. */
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

/* The value of the way of that name in a list of ways joined by commas
 * (the text after "name"), or null when the list holds none. */
static inline char const* WayValue(char const* ways, char const* name)
{
    size_t const length = strlen(name);
    char const* at = ways;
    while (at && *at)
    {
        if (strncmp(at, name, length) == 0)
            return at + length;
        at = strchr(at, ',');
        if (at)
            ++at;
    }
    return NULL;
}

#ifdef RTLD_NEXT
/* The system's open, for a host that exports an open of its own (which the
 * library binds to) to fail some of them. */
static inline int OpenAsTheSystemDoes(char const* path, int flags, mode_t mode)
{
    typedef int Real(char const*, int, ...);
    static Real* real;
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "open");
    if (!real)
    {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, mode);
}
#endif

#ifdef HOST_FAILS_OPENS
#include <fcntl.h>
#include <stdarg.h>

/* A host that defines HOST_FAILS_OPENS before it includes this file exports
 * this open, which the library binds to as it binds to any of the host's
 * exported functions, and defines OpenFailure: the error number the open of
 * the path fails with, 0 for the system's open. */
static int OpenFailure(char const* path);

__attribute__((visibility("default"))) int open(char const* path, int flags, ...)
{
    mode_t mode = 0;
    int error;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    error = OpenFailure(path);
    if (error)
    {
        errno = error;
        return -1;
    }
    return OpenAsTheSystemDoes(path, flags, mode);
}
#endif

/* The list of ways, the last of the host's argc words (its own name the
 * first), with the host's output unbuffered: a session that ends the
 * process keeps the lines printed before. Null, after the usage line, when
 * the host was given another count of words. */
static inline char const* WaysOfCommandLine(int argc, char** argv, int count, char const* usage)
{
    if (argc != count)
    {
        printf("usage: %s\n", usage);
        return NULL;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    return argv[count - 1];
}

/* A click of the primary button at (x, y) as a host's event loop hands it
 * on, with a frame drawn by frame() after each step: the pointer moves
 * there, the button goes down, then up. (For hosts that include the
 * library's header before this one.) */
static inline void ClickAndDraw(int x, int y, void (*frame)(void))
{
    QVPFN_SetMousePosition move;
    QVPFN_HandleMacEvent handle;
    QVHostEvent event;
    *(void**)&move = Bound("qvdll_SetMousePosition");
    *(void**)&handle = Bound("qvdll_HandleMacEvent");
    move(x, y);
    frame();
    memset(&event, 0, sizeof event);
    event.eventClass = QV_EVENT_CLASS_MOUSE;
    event.mouseButton = 1;
    event.x = x;
    event.y = y;
    event.eventKind = 1;
    handle(&event);
    frame();
    event.eventKind = 2;
    handle(&event);
    frame();
}

/* The player's Escape key pressed, as a host's event loop hands it on,
 * then a frame drawn by frame(), which takes it. */
static inline void EscapeAndDraw(void (*frame)(void))
{
    QVPFN_HandleMacEvent handle;
    QVHostEvent escape;
    *(void**)&handle = Bound("qvdll_HandleMacEvent");
    memset(&escape, 0, sizeof escape);
    escape.eventClass = QV_EVENT_CLASS_KEYBOARD;
    escape.eventKind = 1;
    escape.character = 27;
    handle(&escape);
    frame();
}

#endif
