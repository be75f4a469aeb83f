// The small archive wrapper of the launcher: it serves members of one data
// archive of the Resources folder ("Channel.dat").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PRZipArchive
{
public:
    explicit PRZipArchive(const std::string& resourcesPath);
    ~PRZipArchive();

    // Opens the archive once; later calls return true at once whatever name
    // they are given: the wrapper serves one archive.
    bool OpenArchive(const char* name);
    // Reads a member whole into a new[] buffer the caller frees (delete[]).
    // False when the archive cannot be opened, the member is missing or the
    // read fails.
    bool CreateDataBufferFromAFileWithinArchive(const char* archive, const char* member, uint8_t** buffer,
                                                uint32_t* size);

private:
    struct Entry
    {
        std::string name;     // member name as stored
        uint16_t method;      // 0 stored, 8 deflated
        uint32_t packedSize;  // bytes in the archive
        uint32_t size;        // bytes when unpacked
        uint32_t localOffset; // offset of the member's local header
    };
    bool ReadDirectory(const std::string& path);

    std::string m_Resources;      // folder of the archive, with '/'
    std::string m_Path;           // the opened archive
    std::vector<Entry> m_Entries; // its central directory
    bool m_Opened = false;        // the archive was opened
};
