/*
 * Looks up the version records of three data sets together at the first query and gives their
 * numbers as text. The records stay owned by their list and only pointers are kept, so Forget must
 * run before that list is unloaded.
 */
#include "api/CUpdateManager.h"

#include "api/DataSetLists.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CAssetVersionInfo, CObject, 0.0f)

CAssetVersionInfo::CAssetVersionInfo() : m_VersionNumber(0)
{
    InitProperties();
}

CAssetVersionInfo::~CAssetVersionInfo()
{
    FreeProperties();
}

void CAssetVersionInfo::AddProperties()
{
    AddProperty(new CUintProperty("Version Number", OFS(CAssetVersionInfo, m_VersionNumber),
                                  SZ(CAssetVersionInfo, m_VersionNumber), nullptr, 1, 0, nullptr, 0, 0));
    AddProperty(new CJStringProperty("Info String", OFS(CAssetVersionInfo, m_InfoString),
                                     SZ(CAssetVersionInfo, m_InfoString), nullptr, 1, "", nullptr));
}

CUpdateManager* CUpdateManager::Instance()
{
    static CUpdateManager s_Manager;
    return &s_Manager;
}

void CUpdateManager::Build()
{
    // Any of the three queries comes through here, so even asking for the channel's version needs
    // the "Lumaro" record to exist.
    m_pLumaroVersion = GetRequiredVersionRecord("Lumaro");
    m_pApplicationVersion = FindVersionRecord("Application");
    m_pChannelVersion = FindVersionRecord("Channel");
    m_Built = true;
}

void CUpdateManager::Forget()
{
    m_pLumaroVersion = m_pApplicationVersion = m_pChannelVersion = nullptr;
    m_Built = false;
}

CJString CUpdateManager::VersionText(CAssetVersionInfo const* record)
{
    CJString text;
    // The cast makes large numbers negative: 4294967295 prints as "-1". A null record prints "0",
    // the same as a record whose version is 0.
    text.AppendFormat("%d", record ? static_cast<int32_t>(record->m_VersionNumber) : 0);
    return text;
}

CJString CUpdateManager::GetLumaroVersionNumberAsString()
{
    if (!m_Built)
        Build();
    return VersionText(m_pLumaroVersion);
}

CJString CUpdateManager::GetApplicationVersionNumberAsString()
{
    if (!m_Built)
        Build();
    return VersionText(m_pApplicationVersion);
}

CJString CUpdateManager::GetChannelVersionNumberAsString()
{
    if (!m_Built)
        Build();
    return VersionText(m_pChannelVersion);
}
