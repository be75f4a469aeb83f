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

namespace
{
char const* const kClasses[] = {"CNameValuePairList", "CNameValuePair", "CAssetVersionInfo"};

std::unique_ptr<CObject> LoadText(std::string const& text)
{
    unsigned char* block = new unsigned char[text.size() + 1];
    memcpy(block, text.data(), text.size());
    CMemFileBuf* source = new CMemFileBuf(block, text.size());
    CJString const name(source->GetIdentityName().c_str());
    return std::unique_ptr<CObject>(CObject::NewAndLoad(&name, 0, false, nullptr));
}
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
            unsigned char* block = new unsigned char[rest.size() + 1];
            memcpy(block, rest.data(), rest.size());
            CObjectStream stream;
            stream.Open(new CMemFileBuf(block, rest.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
            object->ReadBin(&stream);
            return 0;
        }
        std::unique_ptr<CObject> loaded = LoadText(std::string(className) + "\r\n" + rest);
        if (!loaded)
            return 0;
        CMemFileBuf* memory = new CMemFileBuf();
        CObjectStream stream;
        stream.Open(memory, FILEMODE_CREATE | FILEMODE_WRITE, CObjectStream::kReferencesDisabled);
        loaded->WriteAscii(&stream, true);
        if (stream.HasFailed())
            return 0; // texts that cannot be stored fail the save
        std::string const written(reinterpret_cast<char const*>(memory->GetBlock()), memory->GetLength());
        if (!LoadText(written))
            __builtin_trap(); // what was written must load again
    }
    catch (FatalReported const&)
    {
    }
    return 0;
}
