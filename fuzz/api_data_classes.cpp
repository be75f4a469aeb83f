// The library's own data classes (name-value lists and pairs, asset version
// records) over arbitrary bytes, as text and as binary object files: the
// first byte picks the class and the form, the rest is the file. What loads
// is written back and must load again. Fatal reports for malformed files are
// a normal outcome here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "api/CNameValuePairManager.h"
#include "api/CUpdateManager.h"
#include "core/files/CMemFileBuf.h"
#include "core/objects/CObject.h"
#include "os/FatalReport.h"
#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"

namespace
{
char const* const kClasses[] = {"CNameValuePairList", "CNameValuePair", "CAssetVersionInfo"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    char const* className = kClasses[data[0] % 3];
    bool const binary = (data[0] & 0x80) != 0;
    std::string const rest(reinterpret_cast<char const*>(data + 1), size - 1);
    try
    {
        if (binary)
        {
            CClassInfo* info = CClassInfoList::GetClassInfoList().Find(className, static_cast<unsigned*>(nullptr));
            if (!info)
                __builtin_trap();
            std::unique_ptr<CObject> object(info->New(__FILE__, __LINE__));
            CObjectStream stream;
            stream.Open(MemoryOf(rest.data(), rest.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
            object->ReadBin(&stream);
            return 0;
        }
        std::unique_ptr<CObject> loaded = LoadObjectText(std::string(className) + "\r\n" + rest);
        if (!loaded)
            return 0;
        bool failed = false;
        std::string const written = TextOf(loaded.get(), &failed);
        if (failed)
            return 0; // texts that cannot be stored fail the save
        if (!LoadObjectText(written))
            __builtin_trap(); // what was written must load again
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
