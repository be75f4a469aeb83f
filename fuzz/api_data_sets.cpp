// The data sets the library mounts over its own, "Application.dat" and
// "Channel.dat", over arbitrary bytes: the first byte picks the set (the
// other stays as the sample has it), the rest is the archive. The library is
// initialised as a host does it (the sets are mounted over "Lumaro.dat" and
// the record lists are built from all of them), then the named values of the
// sets are asked for. Fatal reports for malformed record files are a normal
// outcome here. Compressed members' method fields are cleared
// (fuzz/FuzzZip.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSession.h"
#include "FuzzZip.h"

namespace
{
char const* const kSets[] = {"Application.dat", "Channel.dat"};
char const* const kNames[] = {"GameTitle", "MaxPlayers", "SupportEmail", "ChannelName", "ChannelGreeting"};

void Restore(char const* set)
{
    std::string const data = FuzzSession::ReadWhole(FuzzSession::Resources() + "/" + set);
    FuzzSession::WriteDataSet(set, data.data(), data.size());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSession::Start(argc, argv, "api_data_sets");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned const pick = data[0] & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    ClearCompressionMethods(bytes);
    Restore(kSets[1 - pick]);
    FuzzSession::WriteDataSet(kSets[pick], bytes.data(), bytes.size());
    try
    {
        if (FuzzSession::Initialize() == 0)
            for (char const* name : kNames)
            {
                qvdll_GetValueAsString(name, "");
                qvdll_GetValueAsInt(name, -1);
                qvdll_GetValueAsFloat(name, -1.0f);
            }
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
