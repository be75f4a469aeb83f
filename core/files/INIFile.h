// Small settings files of "[section]" headers and "key=value" lines. Every
// call reads the whole file; a write rebuilds it with one value changed and
// replaces it atomically. Lines before the first header belong to the section
// with the empty name, which a null section name also means.
#pragma once

#include <cstdint>

class CJString;

// A fixed underlying type: callers may pass any number, and the functions
// refuse the ones that name no location.
enum EINILocationType : int32_t
{
    INI_LOCATION_PREFERENCES = 0, // the shared preferences folder
    INI_LOCATION_DATA_FOLDER = 1, // relative to the data folder
};

bool ReadValueStringFromIniFile(char const* file, char const* section, char const* key,
                                EINILocationType location, CJString& value);
// Copies at most size - 1 characters and terminates, when the key is found;
// otherwise (or with size 0) the buffer is untouched.
void ReadINIString(char const* file, char const* section, char const* key, char* buffer, unsigned size,
                   EINILocationType location);
int ReadINIInt(char const* file, char const* section, char const* key, int defaultValue,
               EINILocationType location);
// False when the file cannot be written, and for texts that could not be read
// back as written: a CR or LF anywhere, an empty key, a key with '=' or
// beginning with '[', a section name with ']'.
bool WriteValueStringToIniFile(char const* file, char const* section, char const* key,
                               EINILocationType location, CJString value);
bool WriteINIInt(char const* file, char const* section, char const* key, int value,
                 EINILocationType location);
