// The session's menu window: for now its tracking-metadata text, which a host
// may hand in before any session and which the menu window's substitutions
// show URL-encoded. The window itself, a form host, arrives with the menu
// sessions.
#pragma once

#include "core/text/CJString.h"

// The tracking metadata: at most kMaxTrackingMetadataLength characters,
// kept as the host gave them.
extern CJString g_TrackingString;

class CLumaroManagerWindow
{
public:
    static const unsigned kMaxTrackingMetadataLength = 50;

    // Keeps the first 50 characters of text; null empties the text.
    static void SetTrackingMetadataString(const char* text);
    // The text as the substitution "<%TrackingMetadata%>" shows it.
    static CJString GetTrackingMetadataSubstitution();
};
