#include "api/CLumaroManagerWindow.h"

#include <cstring>

CJString g_TrackingString;

void CLumaroManagerWindow::SetTrackingMetadataString(const char* text)
{
    if (!text)
    {
        g_TrackingString.Empty();
        return;
    }
    size_t length = strnlen(text, kMaxTrackingMetadataLength);
    g_TrackingString.Set(text, static_cast<uint32_t>(length));
    // A running form host takes up the new value when it exists; until the
    // menu sessions arrive there is none, and the next menu window reads
    // g_TrackingString when it registers its substitutions.
}

CJString CLumaroManagerWindow::GetTrackingMetadataSubstitution()
{
    return g_TrackingString.GetURLEncoded();
}
