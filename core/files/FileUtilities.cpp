/*
 * Builds and edits path texts, finds files without regard to letter case, creates folders, and
 * converts between DOS dates and 100-nanosecond file times. Lookups meet in findFileCase, which
 * tries the path as written and then lets searchForCase correct it part by part from folder
 * listings. Both rewrite the caller's buffer, so functions given a constant path first check its
 * length against FILE_PATH_MAX and work on a copy. The work folder is entered before the system is
 * asked about a name, since relative names depend on it. The path-text helpers write into the
 * caller's buffer, and of them only MakePathNameSafe checks its size.
 */
#include "core/files/FileUtilities.h"
#include "core/files/FailedSystemCall.h"

#include "os/FileWorkFolder.h"
#include "os/Platform.h"
#include "os/UserFolders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Follows symbolic links, so a link whose target is gone counts as not existing.
bool ExistsAsWritten(char const* path)
{
    if (!os::EnterFileWorkFolderFor(path))
        return false;
    struct stat info;
    if (stat(path, &info) == 0)
        return true;
    // A failure that is no answer is kept for whoever asks whether the
    // system failed.
    if (!IsNothingByThatName(errno, path))
        NoteFailedSystemCall("a look at a file", errno ? errno : EIO);
    return false;
}

// Writable by this process, and not marked read-only (a file without write
// bits counts as read-only even for a process that may write anything).
bool WritableByUs(char const* path)
{
    if (!os::EnterFileWorkFolderFor(path))
        return false;
    struct stat info;
    if (stat(path, &info) != 0 || access(path, W_OK) != 0)
        return false;
    // A folder is judged by access alone; the write bits are looked at only for other files.
    return S_ISDIR(info.st_mode) || (info.st_mode & 0222) != 0;
}

char const* LastSeparator(char const* path)
{
    char const* last = nullptr;
    for (char const* p = path; *p; ++p)
        if (IsSeparator(*p))
            last = p;
    return last;
}
} // namespace

bool IsNothingByThatName(int error, char const* name)
{
    // The system also gives ENAMETOOLONG when the path as a whole is too long, which says nothing
    // about the file. A path of PATH_MAX or more made only of short parts therefore returns false,
    // a failed call, while one with a part over NAME_MAX returns true, since no such file can
    // exist.
    if (error == ENAMETOOLONG && name && strlen(name) >= PATH_MAX)
    {
        // Only a part longer than any file's name is an answer about it.
        size_t part = 0;
        for (char const* c = name; *c; ++c)
            if ((part = *c == '/' ? 0 : part + 1) > NAME_MAX)
                return true;
        return false;
    }
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

// ---------------------------------------------------------------------------
// Path texts
// ---------------------------------------------------------------------------

void StripFileNameFromPathName(char* path)
{
    if (!path)
        return;
    // Keeps the separator: "maps/a.dat" becomes "maps/". A path without one stays unchanged.
    char const* last = LastSeparator(path);
    if (last)
        path[last - path + 1] = 0;
}

// Returns a pointer into path at the last dot of the name, or at the terminating null when there
// is none, never null itself. SetFileExtension relies on this to cut the text at that place.
char const* GetFileExtension(char const* path)
{
    char const* name = GetFileNameFromPathName(path);
    char const* dot = strrchr(name, '.');
    return dot ? dot : name + strlen(name);
}

// Takes the extension with or without its dot: "map.dat" with "bak" or ".bak" becomes "map.bak".
// Null or an empty text just removes the old one. The buffer must have room for the longer result.
void SetFileExtension(char* path, char const* ext)
{
    char* dot = const_cast<char*>(GetFileExtension(path));
    *dot = 0;
    if (ext && *ext)
    {
        if (*ext != '.')
            strcat(path, ".");
        strcat(path, ext);
    }
}

// Adds a '/' only when dir is not empty and does not end in a separator, and returns where the
// name starts inside dir. The caller must provide room for both texts, the separator and the null.
char* AppendFileNameToDirectoryName(char* dir, char const* name)
{
    size_t length = strlen(dir);
    if (length && !IsSeparator(dir[length - 1]))
        dir[length++] = '/';
    strcpy(dir + length, name ? name : "");
    return dir + length;
}

void MakePathName(char* out, char const* dir, char const* name)
{
    // out may be dir itself; copying a string onto itself with strcpy is undefined, so the copy is
    // skipped then.
    if (out != dir)
        strcpy(out, dir ? dir : "");
    AppendFileNameToDirectoryName(out, name);
}

bool MakePathNameSafe(char* out, unsigned size, char const* dir, char const* name)
{
    size_t dirLength = dir ? strlen(dir) : 0;
    size_t nameLength = name ? strlen(name) : 0;
    // Counts a separator even when dir already ends in one, so "a/" and "b" ask for 5 bytes though
    // 4 are used. On refusal out becomes empty, which also clears dir when both are the same
    // buffer.
    if (size == 0 || dirLength + 1 + nameLength + 1 > size)
    {
        if (size)
            out[0] = 0;
        return false;
    }
    MakePathName(out, dir, name);
    return true;
}

void GetTempFilePathName(char* out, char const*)
{
    if (out)
        out[0] = 0;
}

void GetCurrentDosFileDateAndTime(unsigned short*, unsigned short*) {}

// Judges the text alone and never asks the system. An empty name passes; a leading separator, a
// drive prefix such as "c:" or any part that is exactly ".." is refused.
bool IsNameInsideFolder(char const* name)
{
    if (!name || IsSeparator(name[0]) || (name[0] && name[1] == ':'))
        return false;
    char const* part = name;
    for (char const* p = name;; ++p)
    {
        if (*p && !IsSeparator(*p))
            continue;
        // The terminating null ends a part too, so a ".." at the very end is caught. Names such as
        // "..." or "a..b" pass.
        if (p - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (!*p)
            return true;
        part = p + 1;
    }
}

// Goes down from folder one part at a time, holding the current folder open and looking up the
// next part relative to it. The folder itself may be a link; only what lies below it is checked.
// The path must begin with the exact text of folder.
bool PathBelowFolderHasNoLinks(char const* folder, char const* path)
{
    if (!folder || !path)
        return false;
    size_t folderLength = strlen(folder);
    if (strncmp(path, folder, folderLength) != 0)
        return false;
    std::string rest = path + folderLength;
    char const* top = folderLength ? folder : ".";
    if (!os::EnterFileWorkFolderFor(top))
        return false;
    int dir = os::AgainIfInterrupted([top] { return open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dir < 0)
        return IsNothingByThatName(errno, top); // nothing below a folder that is not there
    bool ok = true;
    size_t start = 0;
    while (ok)
    {
        while (start < rest.size() && IsSeparator(rest[start]))
            ++start;
        if (start >= rest.size())
            break;
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        std::string part = rest.substr(start, end - start);
        start = end;
        if (part == ".")
            continue;
        if (part == "..")
        {
            ok = false;
            break;
        }
        // Trailing separators do not count as a further part: in "a/b//" the last part is "b". The
        // last part is only looked at, not opened, so it may be a plain file.
        bool last = true;
        for (size_t i = end; i < rest.size(); ++i)
            if (!IsSeparator(rest[i]))
            {
                last = false;
                break;
            }
        struct stat info;
        if (fstatat(dir, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            // Below a part that does not exist there can be no link, so the answer is true; when
            // the look itself failed, the answer is false.
            ok = IsNothingByThatName(errno, part.c_str()); // not made yet
            break;
        }
        if (S_ISLNK(info.st_mode))
        {
            ok = false;
            break;
        }
        if (last)
            break;
        // O_NOFOLLOW makes the open fail if the part has become a link since the look above, and
        // O_DIRECTORY if it is no folder.
        int next = os::AgainIfInterrupted(
            [&] { return openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (next < 0)
        {
            ok = false;
            break;
        }
        // The parent is closed only once the next folder is open, so dir holds exactly one open
        // descriptor whenever the loop ends, and the close after it fits each way out.
        close(dir);
        dir = next;
    }
    close(dir);
    return ok;
}

// ---------------------------------------------------------------------------
// Case-insensitive lookup
// ---------------------------------------------------------------------------

bool searchForCase(char* path)
{
    // Corrects only the last part of the path, in place; the folder before it must already be
    // written as it stands on disk. That is why findFileCase works from left to right.
    char* last = const_cast<char*>(LastSeparator(path));
    std::string folder;
    char* name;
    if (last)
    {
        // For a name directly below the root, such as "/data", the folder is "/" and not an empty
        // text.
        folder.assign(path, last == path ? 1 : (size_t)(last - path));
        name = last + 1;
    }
    else
    {
        folder = ".";
        name = path;
    }
    if (!*name)
        return false;
    if (!os::EnterFileWorkFolderFor(folder.c_str()))
        return false;
    // What the lookup's last failure left in errno stays for its caller.
    int const before = errno;
    errno = 0;
    DIR* dir = os::AgainIfInterrupted([&] { return opendir(folder.c_str()); });
    if (!dir)
    {
        if (!IsNothingByThatName(errno, folder.c_str()))
            NoteFailedSystemCall("the listing of a folder", errno ? errno : EIO);
        return false;
    }
    bool found = false;
    for (;;)
    {
        // A listing the system fails is not one without the name.
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry)
        {
            if (errno != 0)
                NoteFailedSystemCall("the listing of a folder", errno);
            else
                errno = before;
            break;
        }
        // The equal length guarantees that the copy fits exactly over the old name. If several
        // entries differ only in letter case, the first one listed wins.
        if (strcasecmp(entry->d_name, name) == 0 && strlen(entry->d_name) == strlen(name))
        {
            memcpy(name, entry->d_name, strlen(name));
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Corrects the path in place and turns the separators it passes into '/'. With "data/maps" on
// disk, "DATA\Maps" becomes "data/maps". After a false, the parts already corrected stay changed.
// A path that exists as written is left as it is.
bool findFileCase(char* path)
{
    if (!path || !*path)
        return false;
    if (ExistsAsWritten(path))
        return true;
    // Starts at 1 so that a leading separator is not cut off into an empty path.
    for (size_t i = 1; path[i]; ++i)
    {
        if (!IsSeparator(path[i]))
            continue;
        // The path is cut at this separator to look up the part before it, and joined again before
        // any return.
        path[i] = 0;
        bool ok = ExistsAsWritten(path) || searchForCase(path);
        path[i] = '/';
        if (!ok)
            return false;
    }
    return ExistsAsWritten(path) || searchForCase(path);
}

bool FileExists(char const* path)
{
    if (!path || strlen(path) >= FILE_PATH_MAX)
        return false;
    char copy[FILE_PATH_MAX];
    strcpy(copy, path);
    return findFileCase(copy);
}

bool CreateDirectoryRecursive(char const* path)
{
    if (!path || !*path || strlen(path) >= FILE_PATH_MAX)
        return false;
    if (!os::EnterFileWorkFolderFor(path))
        return false;
    char work[FILE_PATH_MAX];
    strcpy(work, path);
    size_t length = strlen(work);
    // Runs up to and including the terminating null, so that the last part is handled like those
    // before it.
    for (size_t i = 1; i <= length; ++i)
    {
        if (i < length && !IsSeparator(work[i]))
            continue;
        if (IsSeparator(work[i - 1]))
            continue; // empty part ("a//b", or a trailing separator)
        char saved = work[i];
        work[i] = 0;
        // The lookup gets its own copy because it may change the text even when it fails; work
        // takes over the spelling only after a success. The length stays the same, so i bytes are
        // enough.
        char corrected[FILE_PATH_MAX];
        strcpy(corrected, work);
        if (findFileCase(corrected))
            memcpy(work, corrected, i); // a part in other letter case counts as existing
        else if (mkdir(work, 0700) != 0 && !ExistsAsWritten(work))
            return false;
        work[i] = saved == '\\' ? '/' : saved;
    }
    return true;
}

bool FileIsWritable(char const* path)
{
    if (!path || strlen(path) >= FILE_PATH_MAX)
        return false;
    char copy[FILE_PATH_MAX];
    strcpy(copy, path);
    if (findFileCase(copy))
        return WritableByUs(copy);
    StripFileNameFromPathName(copy);
    if (!*copy)
        return true; // a bare name lies in the working folder, which exists
    return FileExists(copy);
}

bool DoesFileHaveReadOnlyAttribute(char const* path)
{
    if (!path || strlen(path) >= FILE_PATH_MAX)
        return false;
    char copy[FILE_PATH_MAX];
    strcpy(copy, path);
    // A file that is not found counts as not read-only.
    return findFileCase(copy) && !WritableByUs(copy);
}

void SetFileReadOnlyAttribute(char const* path, bool readOnly)
{
    if (!path || strlen(path) >= FILE_PATH_MAX)
        return;
    char copy[FILE_PATH_MAX];
    strcpy(copy, path);
    struct stat info;
    if (!findFileCase(copy) || stat(copy, &info) != 0)
        return;
    mode_t mode = info.st_mode & 07777;
    // Setting clears the write bits of owner, group and others; clearing gives back only the
    // owner's. Mode 0664 thus becomes 0444 and then 0644.
    chmod(copy, readOnly ? (mode & ~(mode_t)0222) : (mode | 0200));
}

// ---------------------------------------------------------------------------
// Modification times
// ---------------------------------------------------------------------------

namespace
{
bool ModificationTime(char const* path, time_t* when)
{
    char copy[FILE_PATH_MAX];
    if (!path || strlen(path) >= sizeof copy)
        return false;
    if (!os::EnterFileWorkFolderFor(path))
        return false;
    strcpy(copy, path);
    struct stat info;
    // The name as written comes first; only when that fails is it searched for in other letter
    // case.
    if (stat(copy, &info) != 0 && (!findFileCase(copy) || stat(copy, &info) != 0))
        return false;
    *when = info.st_mtime;
    return true;
}
} // namespace

// The pattern is a plain path or a folder followed by "*" and a suffix; with a star, the newest
// matching entry is compared. False when nothing matches or the pattern's file has no readable
// time.
bool FileIsNewer(char const* pattern, char const* other)
{
    if (!pattern)
        return false;
    char const* star = strchr(pattern, '*');
    time_t newest = 0;
    if (!star)
    {
        if (!ModificationTime(pattern, &newest))
            return false;
    }
    else
    {
        if (strchr(star + 1, '*') || (star != pattern && !IsSeparator(star[-1])))
            return false;
        std::string folder(pattern, (size_t)(star - pattern));
        std::string suffix(star + 1);
        char const* listed = folder.empty() ? "." : folder.c_str();
        if (!os::EnterFileWorkFolderFor(listed))
            return false;
        DIR* dir = os::AgainIfInterrupted([&] { return opendir(listed); });
        if (!dir)
            return false;
        bool any = false;
        while (dirent* entry = readdir(dir))
        {
            size_t nameLength = strlen(entry->d_name);
            if (nameLength < suffix.size() ||
                strcasecmp(entry->d_name + nameLength - suffix.size(), suffix.c_str()) != 0)
                continue;
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            time_t when;
            if (!ModificationTime((folder + entry->d_name).c_str(), &when))
                continue;
            if (!any || when > newest)
                newest = when;
            any = true;
        }
        closedir(dir);
        if (!any)
            return false;
    }
    time_t otherTime;
    // Anything counts as newer than a file whose time cannot be had; equal times do not count as
    // newer.
    if (!ModificationTime(other, &otherTime))
        return true;
    return newest > otherTime;
}

// ---------------------------------------------------------------------------
// DOS dates and file times
// ---------------------------------------------------------------------------

static const int64_t kSecondsFrom1601To1970 = 11644473600LL;

uint64_t FileTimeFromUnixTime(int64_t seconds)
{
    // File times count 100-nanosecond steps from 1601, so Unix second 0 gives 116444736000000000.
    return (uint64_t)((seconds + kSecondsFrom1601To1970) * 10000000LL);
}

// Reads the fields as local time. Date 0x5821 holds year 44, month 1 and day 1: 1 January 2024.
// The C structure counts years from 1900 and months from 0, hence the + 80 and - 1. Returns 0 when
// mktime gives -1.
uint64_t GetFileTimeFromDosDateTime(unsigned short date, unsigned short time)
{
    struct tm parts;
    memset(&parts, 0, sizeof parts);
    parts.tm_mday = date & 0x1F;
    parts.tm_mon = ((date >> 5) & 0x0F) - 1;
    parts.tm_year = (date >> 9) + 80;
    parts.tm_sec = (time & 0x1F) * 2;
    parts.tm_min = (time >> 5) & 0x3F;
    parts.tm_hour = time >> 11;
    parts.tm_isdst = -1; // the C library decides daylight saving time
    time_t seconds = mktime(&parts);
    if (seconds == (time_t)-1)
        return 0;
    return FileTimeFromUnixTime(seconds);
}

void GetDosDateTimeFromFileTime(uint64_t fileTime, unsigned short* date, unsigned short* time)
{
    time_t seconds = (time_t)((int64_t)(fileTime / 10000000ULL) - kSecondsFrom1601To1970);
    struct tm parts;
    if (!localtime_r(&seconds, &parts))
        return;
    // The year has seven bits counted from 1980, so it is held to 1980 through 2107; month and day
    // are kept as they are.
    int year = parts.tm_year - 80;
    if (year < 0)
        year = 0;
    if (year > 127)
        year = 127;
    if (date)
        *date = (unsigned short)((year << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    // Seconds are stored halved, so an odd second is lost: 59 is stored as 29 and reads back as
    // 58.
    if (time)
        *time = (unsigned short)((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
}

// ---------------------------------------------------------------------------
// Shared preferences folder and fatal reports
// ---------------------------------------------------------------------------

char const* GetPrefPath()
{
    // Recomputed on every call (it is cheap) so that the all-users folder
    // follows its environment variables.
    static char GPrefPath[FILE_PATH_MAX];
    // The result lies in one static buffer that the next call overwrites, so a caller that keeps
    // it must copy it. An empty text means that there is no shared folder or its path is too long.
    std::string shared;
    if (!GetProductSharedFolder(shared))
    {
        GPrefPath[0] = 0;
        return GPrefPath;
    }
    std::string path = shared + "/Orvane Entertainment/Orvane Lumaro/Preferences";
    if (path.size() >= sizeof GPrefPath)
    {
        GPrefPath[0] = 0;
        return GPrefPath;
    }
    // The folder is created on the way, for its owner only. The outcome is not looked at, so a
    // returned path does not prove that the folder exists.
    CreateFolderPath(path, 0700);
    strcpy(GPrefPath, path.c_str());
    return GPrefPath;
}

