/*
 * Answers typed questions about a line-based key-and-value text and builds the masked branding
 * picture. A load replaces the text; the getters reach it through Find, which scans it from the
 * start with GetStringForLineStartingWith, and keep what they read in members. A load leaves those
 * members alone, so it has to come before the first getter whose value it should supply. Keys are
 * matched as plain prefixes, which is why each one is passed with its closing '='.
 */
#include "Porterun/PRData.h"

#include "Porterun/PRUtil.h"
#include "os/FileNames.h"

#include <cstdlib>
#include <cstring>

int GetStringForLineStartingWith(char* out, int outSize, const char* text, const char* key, char separator)
{
    if (!out || outSize <= 0)
        return 0;
    // Emptied before the other checks, so a miss leaves a terminated empty text that Find can
    // copy.
    out[0] = '\0';
    if (!text || !key)
        return 0;
    size_t keyLen = std::strlen(key);
    const char* line = text;
    while (*line)
    {
        if (std::strncmp(line, key, keyLen) == 0)
        {
            const char* value = line + keyLen;
            const char* end = std::strchr(value, separator);
            if (end)
            {
                const char* stop = end;
                // The first test keeps stop[-1] inside the value when the value is empty.
                if (stop > value && stop[-1] == '\r')
                    --stop;
                size_t n = size_t(stop - value);
                if (n > size_t(outSize - 1))
                    n = size_t(outSize - 1);
                std::memcpy(out, value, n);
                out[n] = '\0';
                // For "A=1\nB=22\n" and key "B=" the value starts at 6 and has 2 characters,
                // giving 8. With a non-empty key the result is above 0 even for an empty value, so
                // such a line still counts as found.
                return int((value - text) + long(n));
            }
            size_t n = std::strlen(value);
            if (n > size_t(outSize - 1))
                n = size_t(outSize - 1);
            std::memcpy(out, value, n);
            out[n] = '\0';
            return outSize;
        }
        const char* next = std::strchr(line, separator);
        if (!next)
            break;
        line = next + 1;
    }
    return 0;
}

PRData::PRData() : m_Resources(PRGetResourcesPath()) {}
PRData::~PRData() = default;

bool PRData::LoadGameInfoDataFromResource()
{
    return LoadFromFile(m_Resources + "QVW_002.wdt");
}

bool PRData::LoadFromFile(const std::string& path)
{
    std::vector<uint8_t> data;
    // A failed read returns before m_Text is touched, so the earlier text stays in use.
    if (!os::ReadOwnFile(path, data, 1u << 20))
        return false;
    // Held as a C text: a zero byte inside ends it.
    m_Text.assign(reinterpret_cast<const char*>(data.data()), data.size());
    m_Text = m_Text.c_str();
    return true;
}

void PRData::LoadFromText(const std::string& text)
{
    // Passing through c_str() ends the text at its first zero byte, as LoadFromFile does.
    m_Text = text.c_str();
}

bool PRData::Find(const char* key, std::string& value)
{
    char buffer[kPRMaxValueLength + 1];
    bool found = GetStringForLineStartingWith(buffer, sizeof buffer, m_Text.c_str(), key, '\n') != 0;
    value = buffer;
    return found;
}

std::string PRData::Lookup(const char* key)
{
    std::string value;
    Find(key, value);
    return value;
}

int PRData::LookupInt(const char* key, int defaultValue)
{
    std::string value;
    // The default stands in for a missing key only: "Build X=" with nothing or no number after it
    // gives 0, not 450.
    return Find(key, value) ? std::atoi(value.c_str()) : defaultValue;
}

std::string PRData::GetGameFileRevisionString()
{
    if (m_Revision.empty())
        m_Revision = Lookup("App Version String=");
    return m_Revision;
}

int PRData::GetAppID()
{
    if (m_AppID == 0)
        m_AppID = LookupInt("Application ID=", 0);
    return m_AppID;
}

std::string PRData::GetAppName()
{
    if (m_AppName.empty())
        m_AppName = Lookup("Application Name=");
    return m_AppName;
}

std::string PRData::GetAppExecPath()
{
    if (m_ExecPath.empty())
        m_ExecPath = Lookup("Application Exec Path=");
    return m_ExecPath;
}

int PRData::GetChannelID()
{
    if (m_ChannelID == 0)
        m_ChannelID = LookupInt("Developer Channel ID=", 0);
    return m_ChannelID;
}

float PRData::GetAppPrice()
{
    std::string value;
    if (m_Price == 0.0f && Find("Application Price=", value))
        m_Price = float(std::atof(value.c_str()));
    return m_Price;
}

uint32_t PRData::GetColorForName(const char* key, uint32_t defaultColour)
{
    std::string value;
    if (!Find(key, value))
        return defaultColour;
    // A value without hexadecimal digits gives 0, not the default. The mask keeps the low 32 bits
    // where unsigned long is wider.
    return uint32_t(std::strtoul(value.c_str(), nullptr, 16)) & 0xFFFFFFFFu;
}

uint32_t PRData::GetFontColorBuild()
{
    // A separate flag marks the value as read, because 0 is a valid colour (black).
    if (!m_ColorBuildRead)
    {
        m_ColorBuild = GetColorForName("Font Color Build=", 0xC3C3C3);
        m_ColorBuildRead = true;
    }
    return m_ColorBuild;
}

uint32_t PRData::GetFontColorAppName()
{
    if (!m_ColorAppNameRead)
    {
        m_ColorAppName = GetColorForName("Font Color App Name=", 0);
        m_ColorAppNameRead = true;
    }
    return m_ColorAppName;
}

int PRData::GetXPositionBuild()
{
    // A configured -1 equals the unread mark, so it is looked up again on each call with the same
    // result.
    if (m_BuildX == -1)
        m_BuildX = LookupInt("Build X=", 450);
    return m_BuildX;
}

int PRData::GetYPositionBuild()
{
    if (m_BuildY == -1)
        m_BuildY = LookupInt("Build Y=", 510);
    return m_BuildY;
}

int PRData::GetXPositionBranding()
{
    if (m_BrandX == -1)
        m_BrandX = LookupInt("Brand X=", 9);
    return m_BrandX;
}

int PRData::GetYPositionBranding()
{
    if (m_BrandY == -1)
        m_BrandY = LookupInt("Brand Y=", 22);
    return m_BrandY;
}

bool PRData::TrackChildProcesses()
{
    if (!m_TrackRead)
    {
        // Any number but 0 switches this on, negative ones included.
        m_Track = LookupInt("Track Child Processes=", 0) != 0;
        m_TrackRead = true;
    }
    return m_Track;
}

PRZipArchive* PRData::GetZipArchive()
{
    // The archive is built with the folder set at this moment; a later SetResourcesPath does not
    // rebuild it. PRData keeps ownership of the returned pointer.
    if (!m_Archive)
        m_Archive = std::make_unique<PRZipArchive>(m_Resources);
    return m_Archive.get();
}

const PRImage* PRData::GetBrandingImage()
{
    if (m_Branding)
        return m_Branding.get();
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!GetZipArchive()->CreateDataBufferFromAFileWithinArchive("Channel.dat", "Branding.jpg", &data, &size))
        return nullptr;
    std::unique_ptr<PRImage> branding = PRDecodeJPEG(data, size);
    // Freed before the result is checked, so a failed decode releases the buffer too; data is then
    // reused for the mask.
    delete[] data;
    if (!branding)
        return nullptr;
    if (!GetZipArchive()->CreateDataBufferFromAFileWithinArchive("Channel.dat", "BrandingMask.jpg", &data,
                                                                 &size))
        return nullptr;
    // The mask is decoded row by row into the picture's opacity: neither a
    // picture of the mask nor a masked copy is made.
    bool masked = PRApplyJPEGMask(*branding, data, size);
    delete[] data;
    if (!masked)
        return nullptr;
    // Kept only once the mask has been applied, so a partly masked picture is never handed out.
    // After a failure the next call starts again from the archive.
    m_Branding = std::move(branding);
    return m_Branding.get();
}
