#include "windows/skins/CRAzadavAlphaTheme.h"

#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CFrame.h"
#include "windows/CRAzadav.h"
#include "windows/skins/CAlphaSkinData.h"
#include "windows/skins/CSkinBorder.h"

NIMBREL_IMPLEMENT_CLASS(CRAzadavAlphaTheme, CSkinTheme, 0.0f)

void CRAzadavAlphaTheme::AddProperties()
{
    CPObjectProperty* options =
        new CPObjectProperty("Options", NIMBREL_OFFSET(CRAzadavAlphaTheme, m_pOptions),
                             NIMBREL_SIZE(CRAzadavAlphaTheme, m_pOptions), nullptr,
                             CAlphaSkinData::SGetClassInfo(), 1, CAlphaSkinData::SGetClassInfo(), nullptr);
    options->ShowDelete(false);
    AddProperty(options);
}

CRAzadavAlphaTheme::CRAzadavAlphaTheme()
{
    InitProperties();
    SetOwnPropertyDefaults(this, SGetClassInfo());
}

CRAzadavAlphaTheme::~CRAzadavAlphaTheme()
{
    FreeProperties();
}

void CRAzadavAlphaTheme::InitializeNewWindow(CRAzadav* window, CRAzadav const*)
{
    // A file may leave "Options" without a value; the defaults then apply.
    if (!m_pOptions)
        m_pOptions = new CAlphaSkinData();
    CAlphaSkinData const* options = m_pOptions;
    window->SetFont(options->GetGeneralFont());
    window->SetHighlightColor(options->GetShortcutKeyHighlightColor());
    window->SetBackgroundColor(options->GetBackgroundColor());
    CColor const& select = options->GetSelectColor();
    window->SetSelectColor(select.GetRed(), select.GetGreen(), select.GetBlue());
    window->SetChildSpacing(static_cast<uint8_t>(options->GetSpaceBetweenControls() & 0xFF));
    window->SetEdgeMargin(static_cast<uint8_t>(options->GetMargin() & 0xFF));
}

CFrameInterface* CRAzadavAlphaTheme::GetBackgroundFrame(CRAzadav*)
{
    CSkinBorder const* border = m_pOptions ? m_pOptions->GetWindowBorder() : nullptr;
    return border ? border->GetBackgroundTexture() : nullptr;
}
