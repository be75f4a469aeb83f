// The settings store's value files over arbitrary bytes: a value file of
// any contents reads as an integer and as a string without fault, the
// string ends at the first zero byte, and writing a value back reads back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzTempFolder.h"
#include "core/settings/Registry.h"

namespace
{
char const kKey[] = "SOFTWARE\\OrvaneLumaro\\Fuzz";

std::string const& ValueFile()
{
    static FuzzTempFolder folder("settings_values");
    static std::string file;
    if (file.empty())
    {
        // The all-users store lives in $NIMBREL_SHARED_DIR.
        setenv("NIMBREL_SHARED_DIR", folder.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        if (!RegistrySetIntValue(kKey, "Value", 1))
            std::abort();
        file = folder.Path() + "/Registry/SOFTWARE/OrvaneLumaro/Fuzz/Value";
    }
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const& file = ValueFile();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    bool found = false;
    int const number = RegistryGetIntValue(kKey, "Value", &found);
    CJString const text = RegistryGetStringValue(kKey, "Value", &found, 0);
    if (found && std::memchr(text.GetCharPtr(), 0, text.GetLen()) != nullptr)
        __builtin_trap();
    if (!RegistrySetIntValue(kKey, "Value", number))
        std::abort();
    bool again = false;
    if (RegistryGetIntValue(kKey, "Value", &again) != number || !again)
        __builtin_trap();
    return 0;
}
