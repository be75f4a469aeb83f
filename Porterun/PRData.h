// The launcher's configuration: the key-and-value resource "QVW_002.wdt" of
// the bundle, and the branding picture built from two members of
// "Channel.dat".
#pragma once

#include "Porterun/PRImage.h"
#include "Porterun/PRZipArchive.h"

#include <memory>
#include <string>

// Values are at most this many characters; longer ones are cut.
const int kPRMaxValueLength = 1023;

// Finds the line of text that begins with key (at the start of the text or
// right after separator, compared case-sensitively over the key's length) and
// copies its value into out (at most outSize - 1 characters, terminated; a
// '\r' before the separator is not part of it). Returns the offset in text of
// the end of the copied value, outSize when no separator follows, 0 (and the
// empty text) when no line begins with the key.
int GetStringForLineStartingWith(char* out, int outSize, const char* text, const char* key, char separator);

class PRData
{
public:
    PRData();
    ~PRData();

    // Reads "<Resources>/QVW_002.wdt" whole; true when it was read.
    bool LoadGameInfoDataFromResource();
    // The same from a given file or text (the Resources folder otherwise).
    bool LoadFromFile(const std::string& path);
    void LoadFromText(const std::string& text);

    std::string GetGameFileRevisionString();
    int GetAppID();
    std::string GetAppName();
    std::string GetAppExecPath();
    int GetChannelID();
    float GetAppPrice();
    uint32_t GetFontColorBuild();
    uint32_t GetFontColorAppName();
    int GetXPositionBuild();
    int GetYPositionBuild();
    int GetXPositionBranding();
    int GetYPositionBranding();
    bool TrackChildProcesses();

    // The default when the key is missing, else the value read as hexadecimal
    // 0xRRGGBB ("0x" optional).
    uint32_t GetColorForName(const char* key, uint32_t defaultColour);

    PRZipArchive* GetZipArchive();
    // The masked branding picture, made on the first call that succeeds; null
    // while "Channel.dat" lacks "Branding.jpg" or "BrandingMask.jpg".
    const PRImage* GetBrandingImage();

    // Where the resources are read from (default: the bundle's Resources
    // folder), with a trailing '/'.
    void SetResourcesPath(const std::string& path) { m_Resources = path; }

private:
    // The value of the key's line; false (and the value empty) when no line
    // begins with the key.
    bool Find(const char* key, std::string& value);
    std::string Lookup(const char* key);
    int LookupInt(const char* key, int defaultValue);

    std::string m_Text;                      // the whole resource
    std::unique_ptr<PRZipArchive> m_Archive; // "Channel.dat", opened on first use
    std::unique_ptr<PRImage> m_Branding;     // masked branding picture, once made
    std::string m_Resources;                 // Resources folder with '/'

    // Getter caches: texts once not empty, numbers once not 0; colours, the
    // positions (-1 = not read) and the child switch are read exactly once.
    std::string m_Revision, m_AppName, m_ExecPath;
    int m_AppID = 0, m_ChannelID = 0;
    float m_Price = 0.0f;
    bool m_ColorBuildRead = false, m_ColorAppNameRead = false, m_TrackRead = false;
    uint32_t m_ColorBuild = 0, m_ColorAppName = 0;
    int m_BuildX = -1, m_BuildY = -1, m_BrandX = -1, m_BrandY = -1;
    bool m_Track = false;
};
