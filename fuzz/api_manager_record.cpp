// The manager record ("<name>.managerinfo.txt") over arbitrary bytes read as
// its object text: what loads is written back and must load again to the
// same text. Fatal reports for malformed files are a normal outcome here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/session/CLumaroManagerData.h"
#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const text =
        std::string("CLumaroManagerData\r\n") + std::string(reinterpret_cast<char const*>(data), size);
    try
    {
        std::unique_ptr<CObject> record = LoadObjectText(text);
        if (!record)
            return 0;
        if (!record->IsA(CLumaroManagerData::SGetClassInfo()))
            return 0; // a nested class name may make another object
        bool failed = false;
        std::string const written = TextOf(record.get(), &failed);
        if (failed)
            return 0;
        std::unique_ptr<CObject> again = LoadObjectText(written);
        if (!again)
            __builtin_trap(); // what was written must load again
        bool againFailed = false;
        if (TextOf(again.get(), &againFailed) != written)
            __builtin_trap(); // and give the same text
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
