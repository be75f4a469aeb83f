// Arbitrary bytes as a form file, read the way a host reads a form of the
// per-user data folder (first line checked, then read into a form), then
// written and read back: what loads must write, and what is written must
// read back to the same text. The engine's fatal reports for malformed
// files are a normal outcome here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/files/CMemFileBuf.h"
#include "forms/CForm.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    try
    {
        CForm form;
        CObjectStream input;
        input.Open(MemoryOf(data, size), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        if (!form.ReadAscii(&input))
            return 0;
        bool failed = false;
        std::string const first = TextOf(&form, &failed);
        if (failed)
            return 0;
        CForm again;
        CObjectStream stream;
        stream.Open(MemoryOf(first.data(), first.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        if (!again.ReadAscii(&stream))
            __builtin_trap();
        std::string const second = TextOf(&again, &failed);
        if (failed || second != first)
            __builtin_trap();
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
