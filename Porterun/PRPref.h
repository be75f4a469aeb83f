// The user's launcher preferences (domain "com.NimbrelSolution"): one small
// file "$XDG_CONFIG_HOME/NimbrelSolution/com.NimbrelSolution.prefs" of lines
// "<key>=<value bytes in hexadecimal>", rewritten atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PRPref
{
public:
    PRPref(const char* domain, int applicationID);

    // Whether the agreement was given: the first (up to) 4 bytes of the value
    // under "<application ID>.eula_agreed", read as a 32-bit integer padded
    // with zero bytes, are not 0.
    bool GetEulaAgreed();
    // Stores the 4 bytes of the integer 1 under the key and writes the file.
    // False when the file could not be written.
    bool SetEulaAgreed();

    const std::string& GetAgreedKey() const { return m_AgreedKey; }

    // The most of a preferences file that is read; a write that would make
    // the file longer is refused, or every value in it would be lost.
    static const size_t kMostBytes = size_t(1) << 20;

    // The file of a domain: empty when no home folder is known.
    static std::string PreferencesFile(const std::string& domain);
    // Reads every value of a preferences file (missing file: none).
    static std::map<std::string, std::vector<uint8_t>> ReadAll(const std::string& path);
    // Writes a value into a preferences file, keeping every other line as it
    // stands (damaged ones too). A file that is a link is written through to
    // its target, the link kept. False with the reason, writing nothing, when
    // the file exists but cannot be read whole, the new one would be longer
    // than kMostBytes, or it cannot be stored (no space, a file-size limit).
    // True once the new file is in place; when its folder could not be put
    // on disk after (a power loss may still undo the write), *reason says so.
    static bool WriteValue(const std::string& path, const std::string& key, const std::vector<uint8_t>& value,
                           std::string* reason = nullptr);

private:
    std::string m_Domain;    // "com.NimbrelSolution"
    std::string m_AgreedKey; // "%d.eula_agreed" with the application ID
};
