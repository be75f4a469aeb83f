/*
 * Finds the last component of a path by moving a marker past each separator met, so a path ending
 * in a separator gives an empty string.
 */
#include "core/text/PathNames.h"

char const* GetFileNameFromPathName(char const* path)
{
    if (!path)
        return "In Path Name Null!";
    char const* name = path;
    for (char const* p = path; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

char* GetFileNameFromPathName(char* path)
{
    if (!path)
        return nullptr;
    return const_cast<char*>(GetFileNameFromPathName(static_cast<char const*>(path)));
}
