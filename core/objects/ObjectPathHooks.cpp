/*
 * Keeps two lists of functions, tried in registration order until one answers; saving asks the
 * save list first and falls back to the path list.
 */
#include "core/objects/ObjectPathHooks.h"

#include <vector>

#include "core/objects/CObject.h"

namespace
{
std::vector<ObjectPathNameFunc>& GetPathNameFuncList()
{
    // Built on first use, so registration from another file's static initializer finds a live
    // list.
    static std::vector<ObjectPathNameFunc> s_List;
    return s_List;
}

std::vector<ObjectSaveFunc>& GetSaveFuncList()
{
    static std::vector<ObjectSaveFunc> s_List;
    return s_List;
}
} // namespace

void RegisterObjectPathNameFunc(ObjectPathNameFunc function)
{
    GetPathNameFuncList().push_back(function);
}

void RegisterObjectSaveFunc(ObjectSaveFunc function)
{
    GetSaveFuncList().push_back(function);
}

bool GetObjectPathName(CObject const* object, CJString* path)
{
    for (ObjectPathNameFunc function : GetPathNameFuncList())
        if (function(object, path))
            return true;
    return false;
}

bool SaveObjectProperties(CObject const* object)
{
    for (ObjectSaveFunc function : GetSaveFuncList())
    {
        bool result = false;
        // A true return means the hook took over, even when result reports failure.
        if (function(object, result))
            return result;
    }
    CJString path;
    if (!GetObjectPathName(object, &path))
        return false;
    return object->WriteAscii(path.GetCharPtr(), 0);
}
