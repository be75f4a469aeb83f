// The settings store: registry-style keys ("SOFTWARE\OrvaneLumaro\1234") and
// named values, kept as one file per value:
//
//   <base>/Registry/<key with '\' turned into '/'>/<value name>
//
// A string value's file holds exactly the text's bytes; an integer value's
// file holds its decimal text ("%d"), with no line end. There are two bases:
//
//   this user   $XDG_DATA_HOME/NimbrelSolution   (default ~/.local/share/...)
//   all users   $NIMBREL_SHARED_DIR, else $XDG_DATA_HOME/NimbrelSolution/Shared
//
// Files written by one run are read by the next and by every program on the
// machine that uses the library, so the layout is a stored format.
//
// Every value file is replaced atomically (written to a temporary file in the
// same folder, then renamed), so a crash never loses the old value. Key
// folders and value files that already exist under another letter case are
// used as they are, as on a case-insensitive disk. Keys and names with "." or
// ".." components, and paths longer than kRegistryPathSize - 1 bytes, are
// refused: they fail rather than being cut or leaving the base.
#pragma once

#include "core/text/CJString.h"

// Where a string value is read or written.
enum ERegistryScope : unsigned int
{
    kRegistryThisUser = 0,      // this user's base
    kRegistryAllUsers = 1,      // the all-users base (so is every other value but 2 and 3)
    kRegistryThisUserFirst = 2, // this user's base, then the all-users base
    kRegistryAllUsersFirst = 3, // the all-users base, then this user's base
};

// Paths of the store are built within this many bytes.
const unsigned int kRegistryPathSize = 1024;

// A value file larger than this is not read (the store holds small values).
const unsigned int kRegistryMaxValueSize = 1u << 20;

// The bases, created (with their missing parents) when first asked for; the
// empty text when no home folder is known or the path does not fit.
char const* getAllUsersRegistryPath();
char const* getThisUsersRegistryPath();

// The value's text, up to its first zero byte. found (when given) tells
// whether the value was read. Scopes 2 and 3 read the second base only when
// the first has no value.
CJString RegistryGetStringValue(char const* key, char const* name, bool* found, unsigned int scope);
// Writes the text's bytes (none for an empty text) as the value. Scopes 2 and
// 3 write the second base only when writing the first fails. True when a
// write succeeded.
bool RegistrySetStringValue(char const* key, char const* name, char const* value, unsigned int scope);

// Integer values live in the all-users base. The file's text is read as one
// "%d" number (leading white space and a sign allowed, anything after the
// digits ignored); found is true when a number was read. 0 when there is
// none, or when it does not fit in 32 bits.
int RegistryGetIntValue(char const* key, char const* name, bool* found);
bool RegistrySetIntValue(char const* key, char const* name, int value);

// Whether the key's folder exists in the all-users base.
bool RegistryIsKeyPresent(char const* key);
// Creates the key's folder (and its parents) in the all-users base.
bool RegistryCreateKey(char const* key);

// There is no machine-wide store on this platform: the value is the empty
// text and the result false.
bool RegistryLocalMachineGetStringValue(char const* key, char const* name, CJString& value);
// Nothing to search on this platform: the result stays empty.
void RegistryLocalMachineRecursiveSearchForValueNameSubString(char const* key, char const* subString,
                                                              CJString& result);
