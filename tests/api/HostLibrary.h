/* What the C hosts of the tests share: the library each loads, and the
 * POSIX way to store dlsym's answer in a function pointer. Written from the
 * header alone, as the hosts themselves are. */
#ifndef NIMBREL_TESTS_HOST_LIBRARY_H
#define NIMBREL_TESTS_HOST_LIBRARY_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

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

#endif
