// Skin themes: data objects that set up each new window (font, colours,
// spacing) when it is constructed and may name a window's background
// picture. A window takes its parent's theme, else the default one.
#pragma once

#include "core/objects/CObject.h"

class CRAzadav;
class CFrameInterface;

class CSkinTheme : public CObject
{
    NIMBREL_DECLARE_CLASS(CSkinTheme)
public:
    CSkinTheme();
    ~CSkinTheme() override;

    // Called by the window's common construction after its default colours
    // and font are set and before it fills in unset spacing.
    virtual void InitializeNewWindow(CRAzadav* window, CRAzadav const* parent) = 0;
    // The window's background picture, or null to use the window textures.
    virtual CFrameInterface* GetBackgroundFrame(CRAzadav* window);
};
