// Arbitrary bytes as a received network message: the deltas of a record of
// the test family and list indices translated through names. A malformed
// message must fail the read, never end the process or read past its end.

#include <cstddef>
#include <cstdint>

#include "core/objects/CObject.h"
#include "os/FatalReport.h"
#include "core/properties/CNetworkMessageStream.h"
#include "support/objects/TestFamily.h"

namespace
{
void TrapOnFatal(char const*, char const*)
{
    __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Network input is never fatal.
    SetFatalReportHookForTesting(&TrapOnFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CNetworkMessageStream stream;
    stream.SetMessage(data, static_cast<unsigned>(size));
    CTestRecord record;
    record.ResetToDefault();
    record.ReadDeltasFromNetwork(&stream);
    // Whatever was read is a consistent object that writes again.
    CNetworkMessageStream out;
    record.WriteDeltasToNetwork(&out, nullptr);
    unsigned const index = stream.ReadAndTranslateListIndexBits(&g_TestPositionMethods);
    if (!stream.ReadFailed() && index >= g_TestPositionMethods.GetNumItems())
        __builtin_trap();
    return 0;
}
