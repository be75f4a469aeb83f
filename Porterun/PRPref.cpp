#include "Porterun/PRPref.h"
#include "core/text/TextFunctions.h"

#include "os/AtomicFile.h"
#include "os/UserFolders.h"
#include "Porterun/PRUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

PRPref::PRPref(const char* domain, int applicationID) : m_Domain(domain ? domain : "")
{
    char key[64];
    std::snprintf(key, sizeof key, "%d.eula_agreed", applicationID);
    m_AgreedKey = key;
}

std::string PRPref::PreferencesFile(const std::string& domain)
{
    std::string config;
    if (!GetUserConfigHome(config))
        return std::string();
    return config + "/NimbrelSolution/" + domain + ".prefs";
}

std::map<std::string, std::vector<uint8_t>> PRPref::ReadAll(const std::string& path)
{
    std::map<std::string, std::vector<uint8_t>> values;
    std::vector<uint8_t> data;
    if (path.empty() || !PRReadWholeFile(path, data, 1u << 20))
        return values;
    std::istringstream in(std::string(data.begin(), data.end()));
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string hex = line.substr(eq + 1);
        if (hex.size() % 2 != 0)
            continue; // a damaged line is ignored, never half read
        std::vector<uint8_t> bytes;
        bool ok = true;
        for (size_t i = 0; i < hex.size() && ok; i += 2)
        {
            int hi = ParseHexDigit(hex[i]), lo = ParseHexDigit(hex[i + 1]);
            ok = hi >= 0 && lo >= 0;
            bytes.push_back(uint8_t(hi * 16 + lo));
        }
        if (ok)
            values[line.substr(0, eq)] = bytes;
    }
    return values;
}

bool PRPref::WriteValue(const std::string& path, const std::string& key, const std::vector<uint8_t>& value)
{
    if (path.empty() || key.empty() || key.find_first_of("=\n\r") != std::string::npos)
        return false;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || !CreateFolderPath(path.substr(0, slash), 0700))
        return false;
    auto values = ReadAll(path);
    values[key] = value;
    std::string text;
    for (const auto& kv : values)
    {
        text += kv.first;
        text += '=';
        for (uint8_t b : kv.second)
        {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        text += '\n';
    }
    return WriteFileAtomically(path.c_str(), text.data(), text.size(), 0600);
}

bool PRPref::GetEulaAgreed()
{
    auto values = ReadAll(PreferencesFile(m_Domain));
    auto it = values.find(m_AgreedKey);
    if (it == values.end())
        return false;
    int32_t agreed = 0;
    if (!it->second.empty())
        std::memcpy(&agreed, it->second.data(), std::min<size_t>(it->second.size(), 4));
    return agreed != 0;
}

bool PRPref::SetEulaAgreed()
{
    int32_t one = 1;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &one, 4);
    bool ok = WriteValue(PreferencesFile(m_Domain), m_AgreedKey, bytes);
    if (!ok)
        std::fprintf(stderr, "Porterun: the agreement could not be stored in %s\n",
                     PreferencesFile(m_Domain).c_str());
    return ok;
}
