// Data-set versions: each data set ("Lumaro", "Application", "Channel")
// carries a version record "<name>.version.txt", and the update manager
// gives their version numbers as text for the menu window.
#pragma once

#include "core/objects/CObject.h"
#include "core/text/CJString.h"

#include <cstdint>

class CAssetVersionInfo : public CObject
{
    NIMBREL_DECLARE_CLASS(CAssetVersionInfo)
public:
    CAssetVersionInfo();
    ~CAssetVersionInfo() override;

    // The extension of the files the object list reads.
    static char const* GetSourceDataFileMask() { return "version.txt"; }

    uint32_t m_VersionNumber; // "Version Number": the data set's version
    CJString m_InfoString;    // "Info String": free text, not read by the library
};

class CUpdateManager
{
public:
    static CUpdateManager* Instance();

    // The record's version number in decimal (as a signed 32-bit value);
    // "0" for a missing "Application" or "Channel" record. A missing "Lumaro"
    // record is fatal.
    CJString GetLumaroVersionNumberAsString();
    CJString GetApplicationVersionNumberAsString();
    CJString GetChannelVersionNumberAsString();

    // Drops the record pointers before the lists are unloaded; the next
    // query takes the records from the lists as they are built then.
    void Forget();

    ~CUpdateManager() = default;
    CUpdateManager(CUpdateManager const&) = delete;
    CUpdateManager& operator=(CUpdateManager const&) = delete;

private:
    CUpdateManager() = default;
    void Build();
    static CJString VersionText(CAssetVersionInfo const* record);

    CAssetVersionInfo* m_pLumaroVersion = nullptr;      // required; owned by the list
    CAssetVersionInfo* m_pApplicationVersion = nullptr; // null when absent; owned by the list
    CAssetVersionInfo* m_pChannelVersion = nullptr;     // null when absent; owned by the list
    bool m_Built = false;                               // the pointers reflect the loaded lists
};
