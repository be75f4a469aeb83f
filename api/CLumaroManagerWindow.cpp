/*
 * Turns the session's data into text its forms can show. The constructor reads the manager, the
 * "QVManagerData" record and the update manager, registers their values as substitutions with the
 * form host, then loads a form for the referral menu type. The manager must therefore exist and
 * the data-set lists be loaded before a window is made. The tracking text lives in a global
 * outside the window, so it can be set with or without one: the constructor picks up what is
 * there, and the setter passes later changes to the current host.
 */
#include "api/CLumaroManagerWindow.h"

#include "api/CLumaroManager.h"
#include "api/CUpdateManager.h"
#include "api/LumaroLocations.h"
#include "api/session/CLumaroManagerData.h"
#include "forms/CForm.h"
#include "core/web/CVersion.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/sequences/CSequenceList.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/screen/CScreenWindow.h"

#include <cinttypes>
#include <cstring>

CJString g_TrackingString;

namespace
{
char const kTrackingMetadataToken[] = "<%TrackingMetadata%>";

// A free function, because the base class needs the size before any member of the window exists.
// Without a screen window the size is 0.
int ScreenWidth()
{
    CScreenWindow* screen = CLumaroManager::Instance()->m_pScreenWindow;
    return screen ? screen->GetWidth() : 0;
}

int ScreenHeight()
{
    CScreenWindow* screen = CLumaroManager::Instance()->m_pScreenWindow;
    return screen ? screen->GetHeight() : 0;
}

// Taking 64 bits lets IDs, versions and build numbers of narrower types share one formatter.
CJString Decimal(int64_t value)
{
    CJString text;
    text.Format("%" PRId64, value);
    return text;
}
} // namespace

void CLumaroManagerWindow::ReportFailure(CJString const& title, CJString const& text)
{
    CFormManagerWindow::ReportFailure(title, text);
    // The last error points at text that outlives the call.
    static CJString s_LastFailure;
    s_LastFailure = text;
    // Taken after the assignment, which may move the string's buffer. The next failure reuses the
    // same string, so the pointer holds only until then.
    g_LastErrorString = s_LastFailure.GetCharPtr();
}

CLumaroManagerWindow::CLumaroManagerWindow(CRAzadav const* themeSource, unsigned short menuType, float scale)
    : CFormManagerWindow(themeSource, ScreenWidth(), ScreenHeight(), scale)
{
    for (unsigned i = 0; i < FontList.GetNumItems(); ++i)
        if (CFont* font = FontList.GetObject(i))
            font->SetScalingFactorForOutlines(scale);
    // Buttons grow half as much again as the rest: a scale of 2 gives a factor of 3.
    CJScrollBar::SetButtonScaleFactor(1.5f * scale);
    SetStandardCursor(CURSOR_POINTER, DefaultSequenceList.GetRequiredObject("MousePointer"));
    SetStandardCursor(CURSOR_TEXT, DefaultSequenceList.GetRequiredObject("MouseText"));
    SetStandardCursor(CURSOR_FINGER, DefaultSequenceList.GetRequiredObject("MouseFinger"));

    CLumaroManager* manager = CLumaroManager::Instance();
    AddStringSubstitution("<%ApplicationName%>", manager->m_ApplicationName);
    AddStringSubstitution("<%ApplicationID%>", Decimal(manager->m_ApplicationID));
    AddStringSubstitution("<%ChannelID%>", Decimal(manager->m_ChannelID));
    CJString price;
    // Two decimals are forced, so a price of 5 shows as "$5.00".
    price.Format("$%.2f", double(manager->m_ApplicationPrice));
    AddStringSubstitution("<%ApplicationPrice%>", price);

    CLumaroManagerData* record = GetRequiredManagerRecord("QVManagerData");
    AddStringSubstitution("<%URLRoot%>", record->m_URLRoot);
    AddStringSubstitution("<%URLRedirectAddition%>", record->m_URLRedirectAddition);
    AddStringSubstitution("<%URLRedirectUpdateClientAddition%>", record->m_URLRedirectUpdateClientAddition);
    AddStringSubstitution("<%URLRedirectDownloadApplicationAddition%>",
                          record->m_URLRedirectDownloadApplicationAddition);
    AddStringSubstitution("<%URLRedirectDownloadFeaturedApplicationAddition%>",
                          record->m_URLRedirectDownloadFeaturedApplicationAddition);
    AddStringSubstitution("<%URLRedirectApplicationWebSiteAddition%>",
                          record->m_URLRedirectApplicationWebSiteAddition);
    AddStringSubstitution("<%URLRedirectFeaturedApplicationWebSiteAddition%>",
                          record->m_URLRedirectFeaturedApplicationWebSiteAddition);
    AddStringSubstitution("<%URLRedirectLumaroWebSiteAddition%>", record->m_URLRedirectLumaroWebSiteAddition);

    // The first of these queries looks up the version records, and a missing "Lumaro" record ends
    // the session there.
    CUpdateManager* versions = CUpdateManager::Instance();
    AddStringSubstitution("<%LumaroVersionNumber%>", versions->GetLumaroVersionNumberAsString());
    AddStringSubstitution("<%ApplicationVersionNumber%>", versions->GetApplicationVersionNumberAsString());
    AddStringSubstitution("<%ChannelVersionNumber%>", versions->GetChannelVersionNumberAsString());
    AddStringSubstitution("<%LibVersionNumber%>", Decimal(manager->m_APIVersion));
    AddStringSubstitution("<%BuildVersionNumber%>", Decimal(CVersion::GetBuildNumber()));
    AddStringSubstitution("<%URLTrackingAddition%>", record->m_URLTrackingAddition);
    AddStringSubstitution("<%DownloadID%>", Decimal(GetDownloadID(manager->m_ApplicationID)));
    AddStringSubstitution(kTrackingMetadataToken, GetTrackingMetadataSubstitution());
    AddStringSubstitution("<%AffiliateTag%>", GetAffiliateTag(manager->m_ApplicationID));

    // Comes last, so that the substitutions above are registered before the form's texts can ask
    // for them.
    if (menuType == kReferralMenuType)
    {
        // The layout form is one the session needs: a file of it that does
        // not load (a read of it failed) ends the process with the list's
        // report, not a session that shows nothing.
        FormList.GetRequiredObject("QVReferralLayout");
        LoadNewForm("QVReferralLayout", CJString());
    }
}

CLumaroManagerWindow::~CLumaroManagerWindow() {}

void CLumaroManagerWindow::SetTrackingMetadataString(char const* text)
{
    // The length is capped before the copy: of 60 characters the first 50 are kept, and strnlen
    // reads no further than that even when no terminator has turned up.
    if (!text)
        g_TrackingString.Empty();
    else
        g_TrackingString.Set(text, static_cast<uint32_t>(strnlen(text, kMaxTrackingMetadataLength)));
    // Without a host the text waits in the global until a window's constructor registers it.
    if (CFormManagerWindow* host = CFormManagerWindow::Instance())
        host->SetStringSubstitution(kTrackingMetadataToken, GetTrackingMetadataSubstitution());
}

CJString CLumaroManagerWindow::GetTrackingMetadataSubstitution()
{
    // Encoding happens on the way out, after the 50-character cap, so the result can be longer:
    // fifty '%' signs become 150 characters.
    return g_TrackingString.GetURLEncoded();
}
