#include "api/LumaroLocations.h"

#include "api/CLumaroManager.h"
#include "core/files/CFile.h"
#include "core/files/INIFile.h"
#include "core/settings/Registry.h"
#include "os/Platform.h"
#include "os/UserFolders.h"

#include <cinttypes>
#include <cstdlib>
#include <string>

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
        // Mirrored per user, so that the number survives the setting.
        if (!path.empty())
        {
            CFile file;
            if (file.Open(path.c_str(),
                          FILEMODE_CREATE | FILEMODE_WRITE | FILEMODE_MAKE_FOLDERS | FILEMODE_NAME_UNCHANGED))
            {
                if (!file.WriteInt(stored))
                    file.Discard();
                else
                    file.Close();
            }
        }
        return stored;
    }

    int channel = developerChannelID;
    if (!path.empty())
    {
        CFile file;
        if (file.Open(path.c_str(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED))
        {
            int fromFile = 0;
            if (file.ReadInt(fromFile))
                channel = fromFile;
            file.Close();
        }
    }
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
    if (CFile::Exists("Channel.dat", FILEMODE_NAME_UNCHANGED))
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
