/* A small C11 host of the engine library: it proves that the library's
 * header is valid C. Built by the tests in two ways: with the prototypes
 * (compiled only; the pointers are checked against the functions), and with
 * NIMBREL_SOLUTION_NO_PROTOTYPES as a program that binds the functions with
 * dlsym, as a host that loads the library at run time does. */
#include "api/NimbrelSolution.h"

#include <dlfcn.h>
#include <stdio.h>

#ifndef NIMBREL_SOLUTION_NO_PROTOTYPES
/* Every function has the pointer type a host binds it into. */
static const QVPFN_Initialize initialize = qvdll_Initialize;
static const QVPFN_ShutDown shutDown = qvdll_ShutDown;
static const QVPFN_GetUpdateRect getUpdateRect = qvdll_GetUpdateRect;
static const QVPFN_HandleMacEvent handleEvent = qvdll_HandleMacEvent;
static const QVPFN_EnableWindowsMouseCursor enableCursor = qvdll_EnableWindowsMouseCursor;
#endif

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s NimbrelSolution.so\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    /* The POSIX way to store dlsym's answer in a function pointer. */
    QVPFN_GetDLLVersionAsString version;
    QVPFN_GetUpdateRect rect;
    QVPFN_HandleMacEvent handle;
    *(void**)&version = dlsym(library, "qvdll_GetDLLVersionAsString");
    *(void**)&rect = dlsym(library, "qvdll_GetUpdateRect");
    *(void**)&handle = dlsym(library, "qvdll_HandleMacEvent");
    if (!version || !rect || !handle)
        return 1;
    QVUpdateRect r = rect(0);
    /* Escape pressed: the header's record, filled as a C host fills it. */
    QVHostEvent key = {0};
    key.eventClass = QV_EVENT_CLASS_KEYBOARD;
    key.eventKind = 1;
    key.character = 27;
    printf("%s %d %d %d %d api %d escape %d\n", version(), r.top, r.left, r.bottom, r.right, QV_API_VERSION,
           (int)handle(&key));
#ifndef NIMBREL_SOLUTION_NO_PROTOTYPES
    (void)initialize;
    (void)shutDown;
    (void)getUpdateRect;
    (void)handleEvent;
    (void)enableCursor;
#endif
    dlclose(library);
    return 0;
}
