// Path texts, case-insensitive lookup on a case-sensitive file system,
// folder creation, write permissions, modification times and DOS dates.
// Paths are 8-bit texts; both '/' and '\' separate parts when a name is taken
// apart, and built paths use '/'.
#pragma once

#include "os/FileNames.h"

#include "core/text/PathNames.h"

#include <cstdint>

// Longest path the file layer handles (terminator included).
enum : unsigned
{
    FILE_PATH_MAX = 1024
};

// Cuts the text behind its last separator (the separator stays).
void StripFileNameFromPathName(char* path);
// In the file-name part: the last '.', or the end of the text.
char const* GetFileExtension(char const* path);
// Replaces the extension (from its '.') by ext; "" removes it.
void SetFileExtension(char* path, char const* ext);
// Appends '/' when dir is not empty and ends in neither separator, then the
// name; returns where the name begins.
char* AppendFileNameToDirectoryName(char* dir, char const* name);
void MakePathName(char* out, char const* dir, char const* name);
// Bounded form: false (out empty) when the result needs more than size bytes.
bool MakePathNameSafe(char* out, unsigned size, char const* dir, char const* name);
// Platform hooks of the zip writer: no temporary names, dates left unchanged.
void GetTempFilePathName(char* out, char const* prefix);
void GetCurrentDosFileDateAndTime(unsigned short* date, unsigned short* time);

// Whether a name relative to a folder stays inside it: not absolute, no
// drive form, no ".." part (either separator).
bool IsNameInsideFolder(char const* name);
// Whether path, a path below folder (folder's own text followed by the
// name), reaches no symbolic link on its way below folder: every part that
// exists is opened without following links (the folder itself may be one).
// A part that does not exist yet ends the walk: what is made there is made
// in a real folder. False also when path does not begin with folder.
bool PathBelowFolderHasNoLinks(char const* folder, char const* path);

// Whether a look at a name that failed (a look, an open, a listing) is the
// system's answer about the name itself, which no retry changes: none there,
// a part of its path no folder, a name too long for any file, or links that
// go round where the name is followed. Any other error number is the
// system's failure, never taken for a missing file. Where a look does not
// follow a link at the name's end (O_NOFOLLOW), ELOOP says a link stands
// there; such a caller tells that apart before it asks. With the name the
// call was given: a name the system cannot take whole (PATH_MAX bytes or
// more) without a part longer than any file's name is the system's
// refusal, not a name too long for any file, as deep folders are no
// missing ones.
bool IsNothingByThatName(int error, char const* name = nullptr);

// Case-insensitive lookup. searchForCase corrects the last part of the path in
// place; findFileCase corrects every part (and turns separators into '/').
bool searchForCase(char* path);
bool findFileCase(char* path);
// Files and folders in any letter case; the caller's text is not changed.
bool FileExists(char const* path);
bool CreateDirectoryRecursive(char const* path);
bool FileIsWritable(char const* path);
bool DoesFileHaveReadOnlyAttribute(char const* path);
void SetFileReadOnlyAttribute(char const* path, bool readOnly);
// Whether the file (or the newest match of a "folder/*suffix" pattern) was
// modified later than other, at whole-second resolution.
bool FileIsNewer(char const* pattern, char const* other);

// File times: 100-nanosecond units since 1601-01-01.
uint64_t FileTimeFromUnixTime(int64_t seconds);
uint64_t GetFileTimeFromDosDateTime(unsigned short date, unsigned short time);
void GetDosDateTimeFromFileTime(uint64_t fileTime, unsigned short* date, unsigned short* time);

// The shared preferences folder, created on first use.
char const* GetPrefPath();

