/*
 * Describes the record to the property system as one unsigned number and nine texts, each tied to
 * its member by name and byte offset.
 */
#include "api/session/CLumaroManagerData.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CLumaroManagerData, CObject, 1.0f)

CLumaroManagerData::CLumaroManagerData() : m_ManagerInformationVersion(0)
{
    InitProperties();
}

CLumaroManagerData::~CLumaroManagerData()
{
    FreeProperties();
}

void CLumaroManagerData::AddProperties()
{
    typedef CLumaroManagerData C;
    AddProperty(new CUintProperty("Manager Information Version", OFS(C, m_ManagerInformationVersion),
                                  SZ(C, m_ManagerInformationVersion), nullptr, 1, 0, nullptr, 0, 0));
    // A text member added to the class needs a row here as well, or it never becomes a property.
    // The offset comes from the member itself, so the order of the rows need not follow the order
    // of the members.
    struct
    {
        char const* name;
        unsigned offset;
    } const texts[] = {
        {"URL Root", OFS(C, m_URLRoot)},
        {"URL Redirect Addition", OFS(C, m_URLRedirectAddition)},
        {"URL Redirect Update Client Addition", OFS(C, m_URLRedirectUpdateClientAddition)},
        {"URL Redirect Download Application Addition", OFS(C, m_URLRedirectDownloadApplicationAddition)},
        {"URL Redirect Download Featured Application Addition",
         OFS(C, m_URLRedirectDownloadFeaturedApplicationAddition)},
        {"URL Redirect Application Web Site Addition", OFS(C, m_URLRedirectApplicationWebSiteAddition)},
        {"URL Redirect Featured Application Web Site Addition",
         OFS(C, m_URLRedirectFeaturedApplicationWebSiteAddition)},
        {"URL Redirect Lumaro Web Site Addition", OFS(C, m_URLRedirectLumaroWebSiteAddition)},
        {"URL Tracking Addition", OFS(C, m_URLTrackingAddition)},
    };
    // Each row is registered with the size of a CJString and an empty default, so a member of
    // another type cannot go in this table; it needs an AddProperty of its own, as the version
    // number has.
    for (auto const& text : texts)
        AddProperty(new CJStringProperty(text.name, text.offset, static_cast<unsigned>(sizeof(CJString)),
                                         nullptr, 1, "", nullptr));
}
