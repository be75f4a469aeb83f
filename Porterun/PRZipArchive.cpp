#include "Porterun/PRZipArchive.h"

#include "core/files/CFileBuf.h"
#include "core/files/CZipArchive.h"

// The launcher reads pictures only: a larger member is not one of its own.
const uint32_t kMaxMemberSize = 64u << 20;

PRZipArchive::PRZipArchive(const std::string& resourcesPath)
    : m_Resources(resourcesPath), m_Archive(new CZipArchive)
{
}

PRZipArchive::~PRZipArchive() = default;

bool PRZipArchive::OpenArchive(const char* name)
{
    // The archive is named by its full path inside the Resources folder
    // rather than through the working folder, which stays where it is.
    if (!m_Opened && name)
        m_Opened = m_Archive->OpenArchive((m_Resources + name).c_str(), 0, "", false,
                                          FILEMODE_READ | FILEMODE_NAME_UNCHANGED);
    return m_Opened;
}

bool PRZipArchive::CreateDataBufferFromAFileWithinArchive(const char* archive, const char* member,
                                                          uint8_t** buffer, uint32_t* size)
{
    if (!buffer || !size || !member || !OpenArchive(archive))
        return false;
    *buffer = nullptr;
    *size = 0;
    std::unique_ptr<CFileBuf> source(m_Archive->OpenAFileWithinArchive(member, FILEMODE_READ));
    if (!source)
        return false;
    uint32_t length = source->GetLength();
    if (length > kMaxMemberSize)
        return false;
    std::unique_ptr<uint8_t[]> data(new uint8_t[length ? length : 1]);
    if (length && source->Read(data.get(), length) != length)
        return false;
    source->Close();
    *buffer = data.release();
    *size = length;
    return true;
}
