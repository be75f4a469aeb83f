#include "core/settings/Registry.h"

#include "core/files/CFolderHandle.h"
#include "core/files/FileUtilities.h"
#include "os/AtomicFile.h"
#include "os/UserFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
enum class EBase
{
    ThisUser,
    AllUsers,
};

struct SBase
{
    std::string path;  // the base folder, without a trailing '/'
    mode_t folderMode; // for the key folders made below it
    mode_t fileMode;   // for the value files
};

// The base folder and the permissions of what is made inside it. This user's
// files are private. In the all-users base the group may share them when the
// base folder grants the group access (a system install points
// NIMBREL_SHARED_DIR at a group-writable folder); others never get access.
bool GetBase(EBase which, bool create, SBase& base)
{
    std::string path;
    bool known = which == EBase::ThisUser ? GetProductUserFolder(path) : GetProductSharedFolder(path);
    if (!known || path.size() >= kRegistryPathSize)
        return false;
    if (create)
        CreateFolderPath(path, 0700);
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    base.path = path;
    base.folderMode = 0700;
    base.fileMode = 0600;
    if (which == EBase::AllUsers)
    {
        base.folderMode |= status.st_mode & 0070;
        base.fileMode |= status.st_mode & 0060;
    }
    return true;
}

bool IsDotName(std::string const& part)
{
    return part == "." || part == "..";
}

// The key's folders below the base: "Registry", then the key's parts with
// '\' as the separator ('/' is accepted too). Empty parts are skipped; "."
// and ".." are refused so that no key leaves the store.
bool KeyParts(char const* key, std::vector<std::string>& parts)
{
    if (!key)
        return false;
    parts.assign(1, "Registry");
    std::string part;
    for (char const* p = key;; ++p)
    {
        if (*p == '\\' || *p == '/' || *p == '\0')
        {
            if (IsDotName(part))
                return false;
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*p == '\0')
                return true;
        }
        else
            part += *p;
    }
}

bool IsValueName(char const* name)
{
    return name && name[0] != '\0' && !std::strchr(name, '/') && !IsDotName(name);
}

// The entry of folder named name, in the letter case it exists in; name
// itself when there is none.
std::string ExistingEntry(std::string const& folder, std::string const& name, bool& exists)
{
    std::string exact = folder + "/" + name;
    struct stat status;
    exists = lstat(exact.c_str(), &status) == 0;
    if (exists)
        return exact;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (strcasecmp(entry->d_name, name.c_str()) == 0)
            {
                exact = folder + "/" + entry->d_name;
                exists = true;
                break;
            }
        closedir(dir);
    }
    return exact;
}

// folder + parts, each existing level in its existing letter case.
std::string ResolvePath(std::string folder, std::vector<std::string> const& parts, bool* allExist = nullptr)
{
    bool exists = true;
    for (std::string const& part : parts)
    {
        if (exists)
            folder = ExistingEntry(folder, part, exists);
        else
            folder += "/" + part;
    }
    if (allExist)
        *allExist = exists;
    return folder;
}

bool ValuePath(SBase const& base, char const* key, char const* name, std::string& folder, std::string& file)
{
    std::vector<std::string> parts;
    if (!KeyParts(key, parts) || !IsValueName(name))
        return false;
    folder = ResolvePath(base.path, parts);
    if (folder.size() + 1 + std::strlen(name) >= kRegistryPathSize)
        return false;
    file = ResolvePath(folder, {name});
    return true;
}

// The store never follows a symbolic link below its base: in the all-users
// base, which a whole group may write, a member could otherwise plant a key
// folder or value that leads another user's program to a file or folder of
// the planter's choice.
bool NoLinksBelowBase(SBase const& base, std::string const& path)
{
    return PathBelowFolderHasNoLinks(base.path.c_str(), path.c_str());
}

// The entry of the open folder dir named name, in the letter case it exists
// in; name itself when there is none.
std::string ExistingEntryAt(int dir, std::string const& name)
{
    std::string found;
    return CFolderHandle::FindEntryIn(dir, name.c_str(), &found) ? found : name;
}

// Opens the key folder by walking from the base one level at a time, each
// level opened relative to the one above and never through a link, making
// the missing levels. The value is then written relative to the descriptor,
// so a folder swapped for a link after it was opened cannot redirect it.
// -1 on failure.
int OpenKeyFolderForWriting(SBase const& base, std::vector<std::string> const& parts)
{
    int dir = open(base.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::string const& part : parts)
    {
        if (dir < 0)
            return -1;
        std::string const entry = ExistingEntryAt(dir, part);
        if (mkdirat(dir, entry.c_str(), base.folderMode) == 0)
        {
            // mkdir applies the umask; the store's mode is what it asked for.
            int made = openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (made >= 0)
                fchmod(made, base.folderMode);
            close(dir);
            dir = made;
            continue;
        }
        int next = errno == EEXIST ? openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        close(dir);
        dir = next;
    }
    return dir;
}

bool WriteValue(EBase which, char const* key, char const* name, char const* data, size_t size)
{
    SBase base;
    std::string folder, file;
    std::vector<std::string> parts;
    if (!GetBase(which, true, base) || !ValuePath(base, key, name, folder, file) || !KeyParts(key, parts))
        return false;
    int dir = OpenKeyFolderForWriting(base, parts);
    if (dir < 0)
        return false;
    // A value that is a link is refused as for reads; the rename would only
    // replace the link itself, never its target.
    std::string const entry = ExistingEntryAt(dir, name);
    struct stat status;
    bool ok = !(fstatat(dir, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) &&
              WriteFileAtomicallyAt(dir, entry.c_str(), data, size, base.fileMode);
    close(dir);
    return ok;
}

// The whole value file. False when it is missing, not a plain file, larger
// than the store's limit, or cannot be read completely.
bool ReadValue(EBase which, char const* key, char const* name, std::string& contents)
{
    contents.clear();
    SBase base;
    std::string folder, file;
    if (!GetBase(which, false, base) || !ValuePath(base, key, name, folder, file))
        return false;
    // A pipe or device put where a value belongs (the all-users base may be
    // writable by a whole group) cannot stall the reader: only a plain file
    // is read, as every file of the engine's own.
    if (!NoLinksBelowBase(base, file))
        return false;
    struct stat status;
    int fd = os::OpenRegularFile(file.c_str(), O_RDONLY | O_NOFOLLOW, &status);
    if (fd < 0)
        return false;
    bool ok = status.st_size >= 0 && uint64_t(status.st_size) <= kRegistryMaxValueSize;
    if (ok)
    {
        contents.resize(size_t(status.st_size));
        size_t done = 0;
        while (done < contents.size())
        {
            ssize_t n = read(fd, &contents[done], contents.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ok = done == contents.size();
    }
    close(fd);
    if (!ok)
        contents.clear();
    return ok;
}

CJString ReadString(EBase which, char const* key, char const* name, bool& found)
{
    std::string contents;
    found = ReadValue(which, key, name, contents);
    if (!found)
        return CJString();
    // The text ends at its first zero byte.
    return CJString(contents.data(), uint32_t(contents.size()));
}

bool KeyFolder(char const* key, bool create, std::string& folder, bool& exists)
{
    SBase base;
    std::vector<std::string> parts;
    if (!GetBase(EBase::AllUsers, create, base) || !KeyParts(key, parts))
        return false;
    folder = ResolvePath(base.path, parts, &exists);
    if (folder.size() >= kRegistryPathSize || !NoLinksBelowBase(base, folder))
        return false;
    if (create)
    {
        int dir = OpenKeyFolderForWriting(base, parts);
        if (dir < 0)
            return false;
        close(dir);
    }
    return true;
}

char const* BasePath(EBase which, char* buffer)
{
    SBase base;
    buffer[0] = '\0';
    if (GetBase(which, true, base))
        std::memcpy(buffer, base.path.c_str(), base.path.size() + 1);
    return buffer;
}
} // namespace

char const* getAllUsersRegistryPath()
{
    static char s_Path[kRegistryPathSize];
    return BasePath(EBase::AllUsers, s_Path);
}

char const* getThisUsersRegistryPath()
{
    static char s_Path[kRegistryPathSize];
    return BasePath(EBase::ThisUser, s_Path);
}

CJString RegistryGetStringValue(char const* key, char const* name, bool* found, unsigned int scope)
{
    bool wasFound = false;
    CJString value;
    switch (scope)
    {
    case kRegistryThisUser:
        value = ReadString(EBase::ThisUser, key, name, wasFound);
        break;
    case kRegistryThisUserFirst:
        value = ReadString(EBase::ThisUser, key, name, wasFound);
        if (!wasFound)
            value = ReadString(EBase::AllUsers, key, name, wasFound);
        break;
    case kRegistryAllUsersFirst:
        value = ReadString(EBase::AllUsers, key, name, wasFound);
        if (!wasFound)
            value = ReadString(EBase::ThisUser, key, name, wasFound);
        break;
    default:
        value = ReadString(EBase::AllUsers, key, name, wasFound);
        break;
    }
    if (found)
        *found = wasFound;
    return value;
}

bool RegistrySetStringValue(char const* key, char const* name, char const* value, unsigned int scope)
{
    char const* text = value ? value : "";
    size_t length = std::strlen(text);
    switch (scope)
    {
    case kRegistryThisUser:
        return WriteValue(EBase::ThisUser, key, name, text, length);
    case kRegistryThisUserFirst:
        return WriteValue(EBase::ThisUser, key, name, text, length) ||
               WriteValue(EBase::AllUsers, key, name, text, length);
    case kRegistryAllUsersFirst:
        return WriteValue(EBase::AllUsers, key, name, text, length) ||
               WriteValue(EBase::ThisUser, key, name, text, length);
    default:
        return WriteValue(EBase::AllUsers, key, name, text, length);
    }
}

int RegistryGetIntValue(char const* key, char const* name, bool* found)
{
    if (found)
        *found = false;
    std::string contents;
    if (!ReadValue(EBase::AllUsers, key, name, contents))
        return 0;
    // Read as "%d" would, but refuse what does not fit instead of wrapping.
    char const* start = contents.c_str();
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return 0;
    if (found)
        *found = true;
    return int(number);
}

bool RegistrySetIntValue(char const* key, char const* name, int value)
{
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d", value);
    return length > 0 && WriteValue(EBase::AllUsers, key, name, text, size_t(length));
}

bool RegistryIsKeyPresent(char const* key)
{
    std::string folder;
    bool exists = false;
    if (!KeyFolder(key, false, folder, exists) || !exists)
        return false;
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool RegistryCreateKey(char const* key)
{
    std::string folder;
    bool exists = false;
    return KeyFolder(key, true, folder, exists);
}

bool RegistryLocalMachineGetStringValue(char const*, char const*, CJString& value)
{
    value.Empty();
    return false;
}

void RegistryLocalMachineRecursiveSearchForValueNameSubString(char const*, char const*, CJString&) {}
