#include "api/LumaroLocations.h"

#include "api/CLumaroManager.h"
#include "core/files/CFile.h"
#include "core/files/INIFile.h"
#include "core/settings/Registry.h"
#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/Platform.h"
#include "os/UserFolders.h"

#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

CJString OrvaneRegistryRoot("SOFTWARE\\OrvaneLumaro\\");

namespace
{
char const kChannelFileName[] = "Channel.id";
char const kSettingsFileName[] = "Settings.txt";
// Bytes of the buffer a settings-file value is read into.
const unsigned kSettingsValueBufferSize = 2048;

// A value of the lines before the first section header of "Settings.txt",
// read through the data folder and the mounted data sets.
CJString ReadSettingsValue(char const* key)
{
    char buffer[kSettingsValueBufferSize] = {0};
    ReadINIString(kSettingsFileName, nullptr, key, buffer, sizeof buffer, INI_LOCATION_DATA_FOLDER);
    return CJString(buffer);
}

// "<per-user data folder>/Channel.id", empty when there is no such folder.
std::string ChannelFilePath()
{
    char folder[kPlatformPathSize];
    if (!Mac_BuildSafeDataDirectory(folder, sizeof folder))
        return std::string();
    return std::string(folder) + kChannelFileName;
}
// Reads the first size bytes of the regular file at path (opened without
// waiting for a pipe or device standing there); false when there are fewer
// or the file cannot be read.
bool ReadFirstBytes(std::string const& path, void* out, size_t size)
{
    int const fd = os::OpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t got = 0;
    while (got < size)
    {
        ssize_t const n =
            os::AgainIfInterrupted([&] { return read(fd, static_cast<char*>(out) + got, size - got); });
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    return got == size;
}
} // namespace

CJString GetLumaroRegistryLocationKey()
{
    return OrvaneRegistryRoot;
}

CJString GetApplicationRegistryLocationKey(int applicationID)
{
    CJString key(OrvaneRegistryRoot);
    key.AppendFormat("%d", applicationID);
    return key;
}

int GetChannelID(int applicationID, int developerChannelID)
{
    CJString key = GetApplicationRegistryLocationKey(applicationID);
    bool found = false;
    int stored = RegistryGetIntValue(key.GetCharPtr(), "ChannelID", &found);
    std::string path = ChannelFilePath();
    if (found)
    {
        // Mirrored per user, so that the number survives the setting; written
        // beside the name and renamed over it, so that whatever stands there
        // (a pipe too) is replaced, never written into.
        if (!path.empty())
        {
            int32_t const bytes = stored;
            WriteFileAtomically(path.c_str(), &bytes, sizeof bytes);
        }
        return stored;
    }

    int channel = developerChannelID;
    // Its first four bytes, whatever follows them; a file shorter than that,
    // or anything but a regular file, counts as none.
    int32_t fromFile = 0;
    if (!path.empty() && ReadFirstBytes(path, &fromFile, sizeof fromFile))
        channel = fromFile;
    if (!RegistryIsKeyPresent(key.GetCharPtr()))
        RegistryCreateKey(key.GetCharPtr());
    return channel;
}

int64_t GetDownloadID(int)
{
    CJString text = ReadSettingsValue("DownloadID");
    // The leading decimal number, as "%lld" reads it; a number too large
    // for 64 bits (which "%lld" leaves undefined) is held at the limit.
    char const* start = text.GetCharPtr();
    char* end = nullptr;
    long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return 0;
    return static_cast<int64_t>(value);
}

CJString GetAffiliateTag(int)
{
    return ReadSettingsValue("AffiliateTag");
}

CJString GetSystemProgramFilesFolder()
{
    std::string folder;
    if (!GetProductSharedFolder(folder))
        return CJString();
    return CJString(folder.c_str());
}

CJString GetSharedFileLocationRootPath()
{
    CJString root = GetSystemProgramFilesFolder();
    // Without a home folder there is no shared folder: no root either,
    // rather than a path at the top of the disk.
    if (root.ContainsSomething())
        root += "/OrvaneLumaro";
    return root;
}

CJString GetChannelSharedFileLocationPath(int channelID)
{
    CJString path = GetSharedFileLocationRootPath();
    if (path.IsEmpty())
        return path;
    path.AppendFormat("/Channels/%d", channelID);
    return path;
}

void CopyChannelDatIfNoneExists()
{
    // Only the system's answer that nothing is there makes the set missing:
    // one it fails to open may be there, and is never replaced.
    int lookError = 0;
    if (CFile::Exists("Channel.dat", FILEMODE_NAME_UNCHANGED, &lookError) || lookError != 0)
        return;
    CJString source = GetChannelSharedFileLocationPath(CLumaroManager::Instance()->m_ChannelID);
    if (source.IsEmpty())
        return;
    source += "/Channel.dat";
    if (!CFile::Exists(source.GetCharPtr(), FILEMODE_NAME_UNCHANGED))
        return;
    CFile copier;
    copier.Copy(source.GetCharPtr(), FILEMODE_NAME_UNCHANGED, "Channel.dat",
                FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS);
}
