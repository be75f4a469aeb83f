#include "windows/skins/CRAzadavClassicTheme.h"

#include "windows/CRAzadav.h"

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
    static CRAzadavClassicTheme theme;
    return &theme;
}

void CRAzadavClassicTheme::InitializeNewWindow(CRAzadav* window, CRAzadav const* parent)
{
    if (parent)
        window->SetFont(parent->GetFont());
}
