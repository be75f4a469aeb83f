/*
 * Registers the theme's fields as named properties and resolves its font indexes to fonts.
 * AddProperties ties each name to the offset, size and default of a member, and the constructor
 * then fills the members from those defaults, so a new field needs its own entry there. Fonts are
 * looked up in FontList at each call, falling back from the specific font to the general one and
 * then to the system font.
 */
#include "windows/skins/CAlphaSkinData.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CListProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/frames/CColorProperty.h"
#include "windows/CRAzadav.h"
#include "windows/skins/CSkinBorder.h"

// A property reaches its member through offset and size, so an entry must name the same member in
// both.
#define OFS(m) NIMBREL_OFFSET(CAlphaSkinData, m)
#define SZ(m) NIMBREL_SIZE(CAlphaSkinData, m)

NIMBREL_IMPLEMENT_CLASS(CAlphaSkinData, CObject, 0.0f)

namespace
{
CListProperty* FontIndex(char const* name, unsigned offset, unsigned size)
{
    return new CListProperty(name, offset, size, nullptr, &FontList, 1, nullptr, nullptr, false);
}

// Defaults are opaque: the alpha is fixed at 255 and only red, green and blue vary.
CColorProperty* Colour(char const* name, unsigned offset, unsigned size, unsigned char r, unsigned char g,
                       unsigned char b)
{
    return new CColorProperty(name, offset, size, nullptr, 1, r, g, b, 255, nullptr);
}

// A null defaultClass names no class for a default border, as for the pressed and hover borders.
CPObjectProperty* Border(char const* name, unsigned offset, unsigned size, CClassInfo* defaultClass)
{
    return new CPObjectProperty(name, offset, size, nullptr, CSkinBorder::SGetClassInfo(), 1, defaultClass,
                                nullptr);
}
} // namespace

void CAlphaSkinData::AddProperties()
{
    CClassInfo* const classic = CClassicSkinBorder::SGetClassInfo();
    AddProperty(FontIndex("General Font", OFS(m_GeneralFont), SZ(m_GeneralFont)));
    AddProperty(Colour("Shortcut Key Highlight Color2", OFS(m_ShortcutKeyHighlightColor),
                       SZ(m_ShortcutKeyHighlightColor), 60, 60, 60));
    AddProperty(Colour("Background Color", OFS(m_BackgroundColor), SZ(m_BackgroundColor), 0, 0, 0));
    AddProperty(Colour("Select Color", OFS(m_SelectColor), SZ(m_SelectColor), 101, 91, 85));
    AddProperty(FontIndex("Static Text Control", OFS(m_StaticTextFont), SZ(m_StaticTextFont)));
    AddProperty(FontIndex("Window/Window Heading Font", OFS(m_WindowHeadingFont), SZ(m_WindowHeadingFont)));
    AddProperty(new CIntProperty("Window/Window Heading Offset", OFS(m_WindowHeadingOffset),
                                 SZ(m_WindowHeadingOffset), nullptr, 1, 0, nullptr, 0, 0));
    AddProperty(new CIntProperty("Window/Space Between Controls", "Pixels", OFS(m_SpaceBetweenControls),
                                 SZ(m_SpaceBetweenControls), nullptr, 1, 8, nullptr, 0, 0));
    AddProperty(new CIntProperty("Window/Margin", "Pixels", OFS(m_Margin), SZ(m_Margin), nullptr, 1, 8,
                                 nullptr, 0, 0));
    AddProperty(Border("Window/Window Border", OFS(m_pWindowBorder), SZ(m_pWindowBorder),
                       CAlphaSkinBorder::SGetClassInfo()));
    AddProperty(Border("ListBox/ListBox Border", OFS(m_pListBoxBorder), SZ(m_pListBoxBorder), classic));
    AddProperty(Border("Button/Button Border", OFS(m_pButtonBorder), SZ(m_pButtonBorder), classic));
    AddProperty(Border("Button/Pressed Button Border", OFS(m_pPressedButtonBorder),
                       SZ(m_pPressedButtonBorder), nullptr));
    AddProperty(
        Border("Button/Hover Button Border", OFS(m_pHoverButtonBorder), SZ(m_pHoverButtonBorder), nullptr));
    AddProperty(new CIntProperty("Button/Space Around Text", "Dialog Pixels", OFS(m_SpaceAroundText),
                                 SZ(m_SpaceAroundText), nullptr, 1, 2, nullptr, 0, 0));
    AddProperty(new CBoolProperty("Button/Apply Button Text Offset When Pressed",
                                  OFS(m_ApplyButtonTextOffsetWhenPressed),
                                  SZ(m_ApplyButtonTextOffsetWhenPressed), nullptr, 1, true, nullptr));
    AddProperty(Border("Menu/Border", OFS(m_pMenuBorder), SZ(m_pMenuBorder), classic));
}

CAlphaSkinData::CAlphaSkinData()
{
    // The members are not set by hand, so nothing may read them before both calls have run.
    InitProperties();
    SetOwnPropertyDefaults(this, SGetClassInfo());
}

CAlphaSkinData::~CAlphaSkinData()
{
    // The borders are owned but have no delete here; their release is left to the property system.
    FreeProperties();
}

CFont* CAlphaSkinData::GetFontOfIndex(uint32_t index)
{
    // An index past the end counts as unset, like 0: with 5 items, 1 to 4 are looked up while 0
    // and 5 give null.
    if (index == 0 || index >= FontList.GetNumItems())
        return nullptr;
    return FontList.GetObject(index);
}

CFont* CAlphaSkinData::GetGeneralFont() const
{
    if (CFont* font = GetFontOfIndex(m_GeneralFont))
        return font;
    // The result is null only when the system font is null as well.
    return CRAzadav::pGlobalSystemFont;
}

// Falls back in two steps: with this index 0 and a general index of 3, item 3 is used if the list
// has it, else the system font.
CFont* CAlphaSkinData::GetStaticTextControlFont() const
{
    if (CFont* font = GetFontOfIndex(m_StaticTextFont))
        return font;
    return GetGeneralFont();
}

CFont* CAlphaSkinData::GetWindowHeadingFont() const
{
    if (CFont* font = GetFontOfIndex(m_WindowHeadingFont))
        return font;
    return GetGeneralFont();
}
