// The built-in default theme: flat colours, bevels and the window textures
// of the UI texture list. A child window takes its parent's font.
#pragma once

#include "windows/skins/CSkinTheme.h"

class CRAzadavClassicTheme : public CSkinTheme
{
    NIMBREL_DECLARE_CLASS(CRAzadavClassicTheme)
public:
    CRAzadavClassicTheme();
    ~CRAzadavClassicTheme() override;

    // The default theme, made on first call.
    static CRAzadavClassicTheme* Instance();

    void InitializeNewWindow(CRAzadav* window, CRAzadav const* parent) override;
    CButtonSkin* CreateButtonSkin(CJButton* button) override;
    CStaticTextSkin* CreateStaticTextSkin(CJStatic* text) override;
    CFrameWindowSkin* CreateFrameWindowSkin(CJFrameWindow* window) override;
    // None: classic menus draw themselves.
    CMenuSkin* CreateMenuSkin(CJMenu* menu) override;
};
