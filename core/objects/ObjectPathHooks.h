#pragma once
// Global hooks that name the property file of a loaded object, and save it.

class CObject;
class CJString;

typedef bool (*ObjectPathNameFunc)(CObject const* object, CJString* path);
typedef bool (*ObjectSaveFunc)(CObject const* object, bool& result);

void RegisterObjectPathNameFunc(ObjectPathNameFunc function);
void RegisterObjectSaveFunc(ObjectSaveFunc function);
// The first registered function that knows the object's file sets path.
bool GetObjectPathName(CObject const* object, CJString* path);
// Saves the object to its property file; false when no file is known.
bool SaveObjectProperties(CObject const* object);
