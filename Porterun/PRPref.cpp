#include "Porterun/PRPref.h"
#include "core/text/TextFunctions.h"

#include "os/AtomicFile.h"
#include "os/FileNames.h"
#include "os/UserFolders.h"
#include "Porterun/PRUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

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
    if (path.empty() || !os::ReadOwnFile(path, data, kMostBytes))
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

bool PRPref::WriteValue(const std::string& path, const std::string& key, const std::vector<uint8_t>& value,
                        std::string* reason)
{
    auto fail = [reason](std::string why)
    {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    if (path.empty())
        return fail("no home folder is known");
    if (key.empty() || key.find_first_of("=\n\r") != std::string::npos)
        return fail("the key cannot be stored");
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || !CreateFolderPath(path.substr(0, slash), 0700))
        return fail("its folder cannot be made: " + std::string(std::strerror(errno)));
    // The file is rewritten from its own lines, not from what could be read
    // of it: a file that exists but cannot be read whole is left alone (the
    // other games' values are in it), and lines this reader does not
    // understand are carried over unchanged.
    std::vector<uint8_t> data;
    os::FileNotRead why;
    // No file at the end of the name (none at all, or a link that leads
    // nowhere, which is written through as every output is) is an empty one.
    if (!os::ReadOwnFile(path, data, kMostBytes, &why))
    {
        if (why.error != ENOENT)
            return fail("it cannot be read whole: " + why.reason);
        data.clear();
    }
    std::string hex;
    for (uint8_t b : value)
    {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    std::string text;
    bool stored = false;
    const std::string old(data.begin(), data.end());
    for (size_t start = 0; start < old.size();)
    {
        size_t end = old.find('\n', start);
        size_t next = end == std::string::npos ? old.size() : end + 1;
        std::string line = old.substr(start, next - start);
        start = next;
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, eq, key) == 0 && eq == key.size())
        {
            // Every line of the key goes; the new value takes the first one's place.
            if (stored)
                continue;
            line = key + '=' + hex + '\n';
            stored = true;
        }
        else if (line.back() != '\n')
            line += '\n';
        text += line;
    }
    if (!stored)
        text += key + '=' + hex + '\n';
    if (text.size() > kMostBytes)
        return fail("the file would grow to " + std::to_string(text.size()) + " bytes, past the " +
                    std::to_string(kMostBytes) + " that are read back");
    bool inPlace = false;
    if (!WriteFileThroughLinks(path.c_str(), text.data(), text.size(), 0600, &inPlace))
    {
        int const error = errno;
        // Written through a link, the file is replaced in the folder the
        // link leads into: that folder is the one that refused.
        OutputPlace place;
        std::string const target =
            OpenOutputPlace(path.c_str(), &place) && place.replaced != path ? place.replaced : std::string();
        if (place.descriptor >= 0)
            close(place.descriptor);
        if (!inPlace && !target.empty())
            return fail("it leads to " + target + ", and the folder " + target.substr(0, target.rfind('/')) +
                        " refused it: " + std::strerror(error));
        if (!inPlace)
            return fail(std::strerror(error));
        errno = error;
        fail(std::string("its folder could not be put on disk: ") + std::strerror(errno));
    }
    return true;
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
    std::string const file = PreferencesFile(m_Domain);
    std::string reason;
    bool ok = WriteValue(file, m_AgreedKey, bytes, &reason);
    if (!ok)
        std::fprintf(stderr, "Porterun: the agreement could not be stored in %s: %s\n", file.c_str(),
                     reason.c_str());
    else if (!reason.empty())
        std::fprintf(stderr, "Porterun: the agreement is stored in %s, but %s\n", file.c_str(), reason.c_str());
    return ok;
}
