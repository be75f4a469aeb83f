// Where the library keeps what identifies the application it serves and
// what the applications of one distribution channel share: the settings-store
// keys, the channel number and its per-user mirror "Channel.id", the download
// ID and affiliate tag of "Settings.txt", and the channel's shared folder.
// Nothing is cached: every call reads the store or the files again.
#pragma once

#include "core/text/CJString.h"

#include <cstdint>

// "SOFTWARE\OrvaneLumaro\": the library key.
extern CJString OrvaneRegistryRoot;

CJString GetLumaroRegistryLocationKey();
// The library key followed by the application ID in decimal.
CJString GetApplicationRegistryLocationKey(int applicationID);

// The channel number: the stored "ChannelID" of the application (mirrored
// into "Channel.id" of the per-user data folder), else the number that file
// holds, else the developer channel.
int GetChannelID(int applicationID, int developerChannelID);

// "DownloadID" of "Settings.txt" (0 when missing or not a number) and
// "AffiliateTag" (empty when missing). The argument is not used.
int64_t GetDownloadID(int applicationID);
CJString GetAffiliateTag(int applicationID);

// The folder every user of the machine shares (see the all-users folder of
// the settings store), the service's root in it and a channel's folder.
CJString GetSystemProgramFilesFolder();
CJString GetSharedFileLocationRootPath();
CJString GetChannelSharedFileLocationPath(int channelID);

// Copies the channel's shared "Channel.dat" into the current folder when
// the system answers that it holds none (a set it fails to open is left as
// it is); a failed copy leaves the library without a channel set.
void CopyChannelDatIfNoneExists();
