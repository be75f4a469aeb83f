// The small archive wrapper of the launcher: it serves members of one data
// archive of the Resources folder ("Channel.dat") through the core library's
// zip reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CZipArchive;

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
    std::string m_Resources;                // folder of the archive, with '/'
    std::unique_ptr<CZipArchive> m_Archive; // the archive, read only
    bool m_Opened = false;                  // the archive was opened
};
