// The session's menu window: a form host that fills the session's back
// buffer, scales the fonts and scroll-bar buttons to the session's scale,
// sets the three standard pointer shapes, registers the text substitutions
// through which the session's forms show the application's identity, the
// data-set versions and the service's web addresses, and loads the layout
// form of its menu type. Also keeps the tracking-metadata text a host may
// hand in at any time.
#pragma once

#include "core/text/CJString.h"
#include "forms/pages/CFormManagerWindow.h"

// The tracking metadata: at most kMaxTrackingMetadataLength characters,
// kept as the host gave them.
extern CJString g_TrackingString;

class CLumaroManagerWindow : public CFormManagerWindow
{
public:
    static unsigned const kMaxTrackingMetadataLength = 50;
    // The menu type whose layout form is "QVReferralLayout"; other types
    // load no form.
    static unsigned short const kReferralMenuType = 1;

    // The window is as large as the session's screen window.
    CLumaroManagerWindow(CRAzadav const* themeSource, unsigned short menuType, float scale);
    ~CLumaroManagerWindow() override;

    // As the form host does, and the text becomes the library's last error.
    void ReportFailure(CJString const& title, CJString const& text) override;

    // Keeps the first 50 characters of text; null empties the text. A form
    // host that exists takes up the new value for texts substituted later.
    static void SetTrackingMetadataString(char const* text);
    // The text as the substitution "<%TrackingMetadata%>" shows it.
    static CJString GetTrackingMetadataSubstitution();
};
