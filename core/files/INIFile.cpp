/*
 * Looks up and changes single values in text settings files. The readers and the writer first have
 * LocateFile turn the file name and location into a path and open-mode bits, then split the text
 * into lines and track the current section through ParseHeader. The string and integer readers are
 * thin wrappers over ReadValueStringFromIniFile, and WriteINIInt hands its number to
 * WriteValueStringToIniFile. Nothing is kept between calls, so a read sees what the file holds at
 * that moment.
 */
#include "core/files/INIFile.h"

#include "core/files/CFile.h"
#include "core/files/FileUtilities.h"
#include "core/text/CJString.h"

#include <cstring>
#include <string>

namespace
{
// The file name and open-mode bits of a location; false for unknown ones.
bool LocateFile(char const* file, EINILocationType location, std::string& path, unsigned& mode)
{
    if (!file || !*file)
        return false;
    if (location == INI_LOCATION_PREFERENCES)
    {
        char const* folder = GetPrefPath();
        // With an empty folder text the path below would become "/" plus the name, at the root of
        // the file system.
        if (!*folder)
            return false;
        path = std::string(folder) + "/" + file;
        mode = FILEMODE_NAME_UNCHANGED;
        // The size leaves out the terminator, so 1023 characters is the longest path accepted.
        return path.size() < FILE_PATH_MAX;
    }
    if (location == INI_LOCATION_DATA_FOLDER)
    {
        path = file;
        mode = 0;
        return true;
    }
    return false;
}

// A header line: '[' at the very start, the name, ']' (the rest is ignored).
bool ParseHeader(char const* line, std::string& name)
{
    if (line[0] != '[')
        return false;
    char const* close = strchr(line + 1, ']');
    if (!close)
        return false;
    // For "[Video] x" the bracket is at 6, so 6 - 0 - 1 = 5 characters are taken. "[]" gives the
    // empty name and so leads back to the empty section.
    name.assign(line + 1, (size_t)(close - line - 1));
    return true;
}

bool HasLineBreak(char const* text)
{
    return text && (strchr(text, '\r') || strchr(text, '\n'));
}
} // namespace

// The first match in file order wins, and value is left alone unless there is one. Sections and
// keys are compared exactly, with letter case and spaces counting. A section that appears twice is
// searched in both places.
bool ReadValueStringFromIniFile(char const* file, char const* section, char const* key,
                                EINILocationType location, CJString& value)
{
    std::string path;
    unsigned mode;
    if (!key || !LocateFile(file, location, path, mode))
        return false;
    CFile in;
    if (!in.Open(path.c_str(), FILEMODE_READ | FILEMODE_INTO_MEMORY | mode))
        return false;
    std::string wanted = section ? section : "";
    std::string current;
    size_t keyLength = strlen(key);
    CJString line;
    while (in.ReadLine(&line))
    {
        char const* text = line.GetCharPtr();
        std::string header;
        if (ParseHeader(text, header))
        {
            current = header;
            continue;
        }
        if (current != wanted)
            continue;
        char const* equals = strchr(text, '=');
        // Comparing the length first keeps a key from matching a longer one: for "Size", the line
        // "SizeMax=3" has its '=' at 7, not 4.
        if (!equals || (size_t)(equals - text) != keyLength || strncmp(text, key, keyLength) != 0)
            continue;
        // Only the first '=' separates, so "a=b=c" yields "b=c". Blanks after the '=' stay; those
        // at the end go.
        value = equals + 1;
        value.RTrim();
        return true;
    }
    return false;
}

void ReadINIString(char const* file, char const* section, char const* key, char* buffer, unsigned size,
                   EINILocationType location)
{
    CJString value;
    // Size 0 must be turned away here, as size - 1 below would wrap to a huge unsigned number.
    if (!buffer || size == 0 || !ReadValueStringFromIniFile(file, section, key, location, value))
        return;
    uint32_t length = value.GetLen();
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, value.GetCharPtr(), length);
    buffer[length] = 0;
}

// The default stands for a key that was not found; a key with an empty value still goes through
// Atol.
int ReadINIInt(char const* file, char const* section, char const* key, int defaultValue,
               EINILocationType location)
{
    CJString value;
    if (!ReadValueStringFromIniFile(file, section, key, location, value))
        return defaultValue;
    return value.Atol();
}

bool WriteValueStringToIniFile(char const* file, char const* section, char const* key,
                               EINILocationType location, CJString value)
{
    std::string path;
    unsigned mode;
    if (!key || !*key || !LocateFile(file, location, path, mode))
        return false;
    // Encoding comes before the checks, so they judge the very text that is written. valueText
    // points into narrow, which has to outlive every use below.
    CJString narrow = value.EncodeUnicodeAsHex();
    char const* valueText = narrow.GetCharPtr();
    char const* sectionText = section ? section : "";
    // Texts that would not read back as written are refused.
    if (HasLineBreak(key) || HasLineBreak(valueText) || HasLineBreak(sectionText) || strchr(key, '=') ||
        key[0] == '[' || strchr(sectionText, ']'))
        return false;

    std::string contents;
    CFile in;
    if (!in.Open(path.c_str(), FILEMODE_READ | FILEMODE_INTO_MEMORY | mode))
    {
        // The empty section needs no header: it is the start of the file.
        if (*sectionText)
            contents = std::string("[") + sectionText + "]\r\n";
        contents += std::string(key) + "=" + valueText + "\r\n";
    }
    else
    {
        std::string wanted = sectionText;
        std::string current;
        size_t keyLength = strlen(key);
        bool replaced = false;
        // The lines before the first header are the empty section: its first
        // line is the start of the file.
        long insertAt = wanted.empty() ? 0 : -1;
        // The lines are split here, byte by byte, rather than read as texts:
        // a NUL inside a line would end the text there, and the rewrite
        // would cut the line.
        std::string old;
        unsigned length = in.GetLength();
        // A failed or short read ends the call before the file is opened for writing, so the old
        // contents are not replaced by a partial copy.
        if (in.GetSystemError() != 0)
            return false;
        old.resize(length);
        if (length && in.Read(&old[0], length) != length)
            return false;
        for (size_t start = 0; start < old.size();)
        {
            size_t stop = old.find_first_of("\r\n", start);
            if (stop == std::string::npos)
                stop = old.size();
            std::string const lineBytes = old.substr(start, stop - start);
            // CR, LF and CR LF each count as one break: in "a\r\nb" stop is 1 and start moves to
            // 3. Every line goes back out with CR LF, even a last one that had no break.
            start = stop;
            if (start < old.size() && old[start] == '\r')
                ++start;
            if (start < old.size() && old[start] == '\n')
                ++start;
            char const* text = lineBytes.c_str();
            // Once the value is replaced, the rest is copied unexamined. Later duplicates of the
            // key survive, but the reader stops at the first.
            if (replaced)
            {
                contents += lineBytes;
                contents += "\r\n";
                continue;
            }
            std::string header;
            bool isHeader = ParseHeader(text, header);
            if (isHeader)
                current = header;
            char const* equals = isHeader ? nullptr : strchr(text, '=');
            if (equals && current == wanted && (size_t)(equals - text) == keyLength &&
                strncmp(text, key, keyLength) == 0)
            {
                contents += std::string(key) + "=" + valueText + "\r\n";
                replaced = true;
                continue;
            }
            contents += lineBytes;
            contents += "\r\n";
            // Set once, just behind the section's first header, so a new key becomes the first
            // line under it. With "[A]" opening the file, that is offset 5.
            if (insertAt < 0 && current == wanted)
                insertAt = (long)contents.size();
        }
        // The same path is opened for writing below, so the reading side is closed first.
        in.Close();
        if (!replaced)
        {
            if (insertAt >= 0)
                contents.insert((size_t)insertAt, std::string(key) + "=" + valueText + "\r\n");
            else
                contents += std::string("\r\n[") + sectionText + "]\r\n" + key + "=" + valueText + "\r\n";
        }
    }

    CFile out;
    if (!out.Open(path.c_str(), FILEMODE_CREATE | FILEMODE_WRITE | mode))
        return false;
    bool ok = out.Write(contents.data(), (unsigned)contents.size()) == contents.size();
    if (!ok)
    {
        out.Discard();
        return false;
    }
    // The result of Close is passed on, so a failure while finishing the file also reaches the
    // caller.
    return out.Close();
}

bool WriteINIInt(char const* file, char const* section, char const* key, int value, EINILocationType location)
{
    // The longest int text, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return WriteValueStringToIniFile(file, section, key, location, CJString(text));
}
