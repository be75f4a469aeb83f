// The manager record: the web addresses of the service, as the pieces the
// session's forms put together ("URL Root" and the additions appended to
// it). Read from "<name>.managerinfo.txt" files under "Resources"; the menu
// window uses the record "QVManagerData".
#pragma once

#include "core/objects/CObject.h"
#include "core/text/CJString.h"

#include <cstdint>

class CLumaroManagerData : public CObject
{
    NIMBREL_DECLARE_CLASS(CLumaroManagerData)
public:
    CLumaroManagerData();
    ~CLumaroManagerData() override;

    // The extension of the files the record list reads.
    static char const* GetSourceDataFileMask() { return "managerinfo.txt"; }

    uint32_t m_ManagerInformationVersion; // "Manager Information Version": not read by the library
    CJString m_URLRoot;
    CJString m_URLRedirectAddition;
    CJString m_URLRedirectUpdateClientAddition;
    CJString m_URLRedirectDownloadApplicationAddition;
    CJString m_URLRedirectDownloadFeaturedApplicationAddition;
    CJString m_URLRedirectApplicationWebSiteAddition;
    CJString m_URLRedirectFeaturedApplicationWebSiteAddition;
    CJString m_URLRedirectLumaroWebSiteAddition;
    CJString m_URLTrackingAddition;
};

// The record of that name from the list "Orvane Lumaro Manager Information
// Files"; a missing record, or a file of that name of another class, is the
// fatal not-found report.
CLumaroManagerData* GetRequiredManagerRecord(char const* name);
