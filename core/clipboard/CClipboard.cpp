#include "core/clipboard/CClipboard.h"

#include "core/text/Utf16.h"
#include "core/text/Utf8.h"
#include "os/SystemClipboardHooks.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
// ---- The process's own clipboard -------------------------------------------

struct SClipboardStore
{
    std::mutex mutex;
    std::map<uint32_t, std::vector<unsigned char>> flavours; // data by flavour type
};

SClipboardStore& Store()
{
    static SClipboardStore s_Store;
    return s_Store;
}

bool IsTextFlavour(uint32_t type)
{
    return type == kClipboardFlavourText || type == kClipboardFlavourUnicodeText;
}

// ---- Text encodings at the desktop's boundary -------------------------------

// "Text" data (Latin-1, up to its first zero byte) as UTF-8.
std::string Latin1ToUtf8(unsigned char const* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size && data[i] != 0; ++i)
        AppendUtf8(out, data[i]);
    return out;
}

// "UnicodeText" data (16-bit units up to the first zero unit) as UTF-8.
std::string Utf16ToUtf8(unsigned char const* data, size_t size)
{
    std::vector<uint16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    std::string out;
    for (size_t i = 0; i < units.size() && units[i] != 0;)
    {
        uint32_t code;
        i += DecodeUtf16At(units.data() + i, units.size() - i, code);
        AppendUtf8(out, code);
    }
    return out;
}

// The desktop's text as "Text" data: Latin-1 with its terminating zero byte.
// An embedded zero ends the text, as it would in the engine.
std::vector<unsigned char> Utf8ToLatin1(std::string const& text)
{
    std::vector<unsigned char> out;
    for (uint32_t code : DecodeUtf8(text))
    {
        if (code == 0)
            break;
        out.push_back(code <= 0xFF ? static_cast<unsigned char>(code) : '?');
    }
    out.push_back(0);
    return out;
}

// The desktop's text as "UnicodeText" data: 16-bit units with a zero unit.
std::vector<unsigned char> Utf8ToUtf16(std::string const& text)
{
    std::vector<uint16_t> units;
    for (uint32_t code : DecodeUtf8(text))
    {
        if (code == 0)
            break;
        AppendUtf16(units, code);
    }
    units.push_back(0);
    std::vector<unsigned char> out(units.size() * 2);
    std::memcpy(out.data(), units.data(), out.size());
    return out;
}
} // namespace

uint32_t GetClipboardFlavourType(char const* name)
{
    if (!name)
        return kClipboardFlavourUnknown;
    if (strcasecmp(name, "Text") == 0)
        return kClipboardFlavourText;
    if (strcasecmp(name, "UnicodeText") == 0)
        return kClipboardFlavourUnicodeText;
    if (strcasecmp(name, "CObject") == 0)
        return kClipboardFlavourCObject;
    if (strcasecmp(name, "Dirty CObject") == 0)
        return kClipboardFlavourDirtyCObject;
    return kClipboardFlavourUnknown;
}

int HAL_SetClipboardData(char const* flavour, unsigned char const* data, uint32_t size)
{
    if (!data && size > 0)
        return kClipboardParameterError;
    uint32_t type = GetClipboardFlavourType(flavour);
    SSystemClipboardHooks hooks = GetSystemClipboardHooks();
    SClipboardStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.flavours.clear();
    if (hooks.SetText && IsTextFlavour(type))
    {
        std::string text = type == kClipboardFlavourText ? Latin1ToUtf8(data, size) : Utf16ToUtf8(data, size);
        return hooks.SetText(text) ? kClipboardNoError : kClipboardRefused;
    }
    // Data only the engine can read: the desktop's clipboard must not keep
    // offering an older copy beside it.
    if (hooks.Clear)
        hooks.Clear();
    store.flavours[type].assign(data, data + size);
    return kClipboardNoError;
}

unsigned char* HAL_GetClipboardData(char const* flavour, uint32_t* size)
{
    uint32_t type = GetClipboardFlavourType(flavour);
    SSystemClipboardHooks hooks = GetSystemClipboardHooks();
    std::vector<unsigned char> data;
    if (hooks.GetText && IsTextFlavour(type))
    {
        std::string text;
        if (!hooks.GetText(text) || text.empty())
            return nullptr;
        data = type == kClipboardFlavourText ? Utf8ToLatin1(text) : Utf8ToUtf16(text);
    }
    else
    {
        SClipboardStore& store = Store();
        std::lock_guard<std::mutex> lock(store.mutex);
        auto found = store.flavours.find(type);
        if (found == store.flavours.end())
            return nullptr;
        // Text copied in another application since replaces the engine's data.
        std::string text;
        if (hooks.GetText && hooks.GetText(text) && !text.empty())
        {
            store.flavours.clear();
            return nullptr;
        }
        data = found->second;
    }
    if (data.size() > UINT32_MAX - 2)
        return nullptr;
    unsigned char* buffer = new unsigned char[data.size() + 2];
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    buffer[data.size()] = 0;
    buffer[data.size() + 1] = 0;
    if (size)
        *size = uint32_t(data.size() + 2);
    return buffer;
}

CClipboard* CClipboard::Instance()
{
    static CClipboard s_Instance;
    return &s_Instance;
}

CClipboard::~CClipboard()
{
    delete[] m_pLastData;
}

int CClipboard::SetText(char const* text)
{
    if (!text)
        return kClipboardParameterError;
    return HAL_SetClipboardData("Text", reinterpret_cast<unsigned char const*>(text),
                                uint32_t(std::strlen(text) + 1));
}

int CClipboard::SetText(char const* text, int length)
{
    if (length < 0 || (!text && length > 0))
        return kClipboardParameterError;
    // The text may end before length bytes: read no further than its end.
    size_t used = length > 0 ? strnlen(text, size_t(length)) : 0;
    std::vector<char> copy(used + 1, '\0');
    if (used > 0)
        std::memcpy(copy.data(), text, used);
    return SetText(copy.data());
}

unsigned char* CClipboard::Get(char const* flavour, uint32_t* size)
{
    unsigned char* data = HAL_GetClipboardData(flavour, size);
    delete[] m_pLastData;
    m_pLastData = data;
    return data;
}

char* CClipboard::GetText()
{
    return reinterpret_cast<char*>(Get("Text", nullptr));
}
