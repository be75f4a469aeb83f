// Arbitrary bytes as a text object property file, loaded the way the object
// lists load files (NewAndLoad), then written and read back: what loads must
// write, and what is written must read back to the same text. The engine's
// fatal reports for malformed files are a normal outcome here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "os/FatalReport.h"
#include "support/objects/TestFamily.h"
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
        // The byte source is named by its identity, so no file is written.
        CMemFileBuf* source = MemoryOf(data, size);
        CJString const name(source->GetIdentityName().c_str());
        std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&name, 0, false, nullptr));
        // The stream that opened the name owns the source from then on.
        if (!loaded)
            return 0;
        bool failed = false;
        std::string const first = TextOf(loaded.get(), &failed);
        if (failed)
            return 0;
        std::unique_ptr<CObject> again(loaded->NewObject(nullptr, 0));
        CObjectStream stream;
        stream.Open(MemoryOf(first.data(), first.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        if (!again->ReadAscii(&stream))
            __builtin_trap();
        std::string const second = TextOf(again.get(), &failed);
        if (failed || second != first)
            __builtin_trap();
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
