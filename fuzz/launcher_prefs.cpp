// The launcher's preferences file over arbitrary bytes: reading gives the
// well-formed values only, the agreement check answers, and storing the
// agreement keeps the other values readable and gives the stored value back.
#include "FuzzTempFolder.h"
#include "Porterun/PRPref.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string const& File()
{
    static FuzzTempFolder folder("launcher_prefs");
    static std::string file;
    if (file.empty())
    {
        // The agreement is read from $XDG_CONFIG_HOME/NimbrelSolution/.
        setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
        file = PRPref::PreferencesFile("com.NimbrelSolution");
        if (file.empty())
            abort();
        if (!PRPref::WriteValue(file, "x", {}))
            abort();
    }
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    const std::string& file = File();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    auto values = PRPref::ReadAll(file);
    for (const auto& kv : values)
        if (kv.first.empty() || kv.first.find_first_of("=\n") != std::string::npos)
            abort();
    PRPref pref("com.NimbrelSolution", 4172);
    bool agreed = pref.GetEulaAgreed();
    auto it = values.find(pref.GetAgreedKey());
    uint32_t word = 0;
    if (it != values.end())
        for (size_t i = 0; i < it->second.size() && i < 4; ++i)
            word |= it->second[i];
    if (agreed != (word != 0))
        abort();

    // Storing the agreement keeps every other value as it was read.
    if (!pref.SetEulaAgreed() || !pref.GetEulaAgreed())
        abort();
    auto after = PRPref::ReadAll(file);
    for (const auto& kv : values)
        if (kv.first != pref.GetAgreedKey() && kv.first.find('\r') == std::string::npos &&
            after[kv.first] != kv.second)
            abort();
    return 0;
}
