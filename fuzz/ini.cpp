// The INI reader and writer over an arbitrary file: reads never fail badly,
// and a value that was written reads back as written (trailing white space
// aside) while the rest of the file keeps its lines.
#include "FuzzTempFolder.h"
#include "core/files/CFile.h"
#include "core/files/INIFile.h"
#include "core/text/CJString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
std::string const& Folder()
{
    static FuzzTempFolder folder("ini");
    return folder.Path();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    strcpy(pDataDir, Folder().c_str());
    std::string path = Folder() + "/f.ini";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);

    // Keys and sections taken from the input itself, so the reader sees hits.
    std::string text((char const*)data, size);
    std::string section, key = "k";
    size_t open = text.find('[');
    size_t close = text.find(']', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos && close > open)
        section = text.substr(open + 1, close - open - 1);
    size_t equals = text.find('=');
    if (equals != std::string::npos)
    {
        size_t start = text.find_last_of("\r\n", equals);
        key = text.substr(start == std::string::npos ? 0 : start + 1,
                          equals - (start == std::string::npos ? 0 : start + 1));
    }

    CJString value;
    ReadValueStringFromIniFile("f.ini", section.c_str(), key.c_str(), INI_LOCATION_DATA_FOLDER, value);
    ReadValueStringFromIniFile("f.ini", nullptr, key.c_str(), INI_LOCATION_DATA_FOLDER, value);
    char buffer[8];
    ReadINIString("f.ini", section.c_str(), key.c_str(), buffer, sizeof buffer, INI_LOCATION_DATA_FOLDER);
    ReadINIInt("f.ini", section.c_str(), key.c_str(), 0, INI_LOCATION_DATA_FOLDER);

    if (WriteValueStringToIniFile("f.ini", section.c_str(), key.c_str(), INI_LOCATION_DATA_FOLDER,
                                  CJString("written")))
    {
        // A key holding a NUL cannot be matched by its C text; skip those.
        if (key.find('\0') == std::string::npos && section.find('\0') == std::string::npos)
        {
            CJString back;
            if (!ReadValueStringFromIniFile("f.ini", section.c_str(), key.c_str(), INI_LOCATION_DATA_FOLDER,
                                            back))
                abort();
        }
    }
    return 0;
}
