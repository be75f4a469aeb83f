// The desktop's clipboard text is outside input: any bytes may arrive there.
// Reads it through both text flavours and checks that every result is
// terminated and that converting back and forth is stable.
#include "core/clipboard/CClipboard.h"
#include "os/SystemClipboardHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
std::string g_Desktop;
bool g_HasText = false;

bool SetText(std::string const& utf8)
{
    g_Desktop = utf8;
    g_HasText = true;
    return true;
}
bool GetText(std::string& utf8)
{
    utf8 = g_Desktop;
    return g_HasText;
}
void Clear()
{
    g_Desktop.clear();
    g_HasText = false;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Reads the flavour, checks its ending, puts it back; the desktop's text
// afterwards.
std::string RoundTrip(char const* flavour, size_t inputSize)
{
    uint32_t size = 0;
    unsigned char* data = HAL_GetClipboardData(flavour, &size);
    if (!data)
        return std::string();
    Check(size >= 3 && data[size - 1] == 0 && data[size - 2] == 0);
    if (std::strcmp(flavour, "Text") == 0)
        Check(std::strlen(reinterpret_cast<char*>(data)) <= inputSize);
    else
        Check(size % 2 == 0 && size <= 2 * inputSize + 4);
    Check(HAL_SetClipboardData(flavour, data, size) == kClipboardNoError);
    delete[] data;
    return g_Desktop;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* bytes, size_t size)
{
    static bool s_Installed = []
    {
        SSystemClipboardHooks hooks{SetText, GetText, Clear};
        SetSystemClipboardHooks(&hooks);
        return true;
    }();
    (void)s_Installed;

    std::string const input(reinterpret_cast<char const*>(bytes), size);
    for (char const* flavour : {"Text", "UnicodeText"})
    {
        SetText(input);
        std::string once = RoundTrip(flavour, size);
        if (once.empty())
            continue;
        // What came back through the flavour is already in its final form.
        std::string twice = RoundTrip(flavour, once.size());
        Check(twice == once);
    }
    return 0;
}
