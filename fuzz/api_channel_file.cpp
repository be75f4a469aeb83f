// The channel files over arbitrary bytes: the per-user "Channel.id" (the
// channel number, read when the library initialises without a stored one)
// and the "Settings.txt" of the data sets (the download number and affiliate
// tag that the session window shows), here carried by the application's data
// set, which is searched before the library's own. The first byte is the
// length of the "Channel.id" part, the rest is "Settings.txt". The library
// is initialised on the sample data sets, which reads the channel number and
// copies the channel's data set from the shared folder of that channel when
// the program folder has none, then the two settings are read as the
// session window reads them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/CLumaroManager.h"
#include "api/LumaroLocations.h"
#include "core/files/CFile.h"
#include "core/files/CZipWriter.h"
#include "os/Platform.h"
#include "FuzzSession.h"

namespace
{
std::string const& ChannelFile()
{
    static std::string path;
    if (path.empty())
    {
        char folder[kPlatformPathSize];
        if (!Mac_BuildSafeDataDirectory(folder, sizeof folder))
            abort();
        path = std::string(folder) + "Channel.id";
    }
    return path;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSession::Start(argc, argv, "api_channel_file");
    // The per-user data folder is named after the application.
    if (FuzzSession::Initialize() != 0)
        abort();
    ChannelFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t const idLength = data[0] < size - 1 ? data[0] : size - 1;
    FuzzSession::WriteWhole(ChannelFile(), data + 1, idLength);
    std::string const set = FuzzSession::DataSetFolder() + "/Application.dat";
    CZipWriter writer;
    if (!writer.Begin(set.c_str(), FILEMODE_NAME_UNCHANGED) ||
        !writer.AddMember("Settings.txt", data + 1 + idLength, static_cast<uint32_t>(size - 1 - idLength)) ||
        !writer.Finish())
        abort();
    try
    {
        if (FuzzSession::Initialize() != 0)
            abort();
        int const applicationID = CLumaroManager::Instance()->m_ApplicationID;
        GetDownloadID(applicationID);
        GetAffiliateTag(applicationID);
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
