/*
 * Provides the default look through one shared theme object, which gives each control a new skin
 * that keeps a plain pointer back to the theme.
 */
#include "windows/skins/CRAzadavClassicTheme.h"

#include "windows/CRAzadav.h"
#include "windows/skins/CRAzadavClassicSkins.h"

NIMBREL_IMPLEMENT_CLASS(CRAzadavClassicTheme, CSkinTheme, 0.0f)

void CRAzadavClassicTheme::AddProperties() {}

CRAzadavClassicTheme::CRAzadavClassicTheme()
{
    InitProperties();
}

CRAzadavClassicTheme::~CRAzadavClassicTheme()
{
    FreeProperties();
}

CRAzadavClassicTheme* CRAzadavClassicTheme::Instance()
{
    // Built on the first call and destroyed at process exit, so callers must not delete it.
    static CRAzadavClassicTheme theme;
    return &theme;
}

void CRAzadavClassicTheme::InitializeNewWindow(CRAzadav* window, CRAzadav const* parent)
{
    // Without a parent the window keeps the font it already has.
    if (parent)
        window->SetFont(parent->GetFont());
}

CButtonSkin* CRAzadavClassicTheme::CreateButtonSkin(CJButton* button)
{
    return new CRAzadavClassicButtonSkin(this, button);
}

CStaticTextSkin* CRAzadavClassicTheme::CreateStaticTextSkin(CJStatic* text)
{
    return new CRAzadavClassicStaticSkin(this, text);
}

CFrameWindowSkin* CRAzadavClassicTheme::CreateFrameWindowSkin(CJFrameWindow* window)
{
    return new CRAzadavClassicFrameWindowSkin(this, window);
}

CMenuSkin* CRAzadavClassicTheme::CreateMenuSkin(CJMenu*)
{
    return nullptr;
}
