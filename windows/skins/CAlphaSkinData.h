// The options of a textured theme: fonts, colours, spacing and one border
// for each kind of window.
#pragma once

#include <cstdint>

#include "core/objects/CObject.h"
#include "graphics/frames/CColor.h"
#include "windows/skins/CSkinBorder.h"

class CFont;

class CAlphaSkinData : public CObject
{
    NIMBREL_DECLARE_CLASS(CAlphaSkinData)
public:
    CAlphaSkinData();
    ~CAlphaSkinData() override;

    // The font of "General Font", or the toolkit's system font when unset.
    CFont* GetGeneralFont() const;
    // The font of its own index, or the general font when unset.
    CFont* GetStaticTextControlFont() const;
    CFont* GetWindowHeadingFont() const;

    CSkinBorder* GetWindowBorder() const { return m_pWindowBorder; }
    CSkinBorder* GetListBoxBorder() const { return m_pListBoxBorder; }
    CSkinBorder* GetButtonBorder() const { return m_pButtonBorder; }
    CSkinBorder* GetPressedButtonBorder() const { return m_pPressedButtonBorder; }
    CSkinBorder* GetHoverButtonBorder() const { return m_pHoverButtonBorder; }
    CSkinBorder* GetMenuBorder() const { return m_pMenuBorder; }
    int32_t GetWindowHeadingOffset() const { return LimitThemePixels(m_WindowHeadingOffset); }
    int32_t GetSpaceBetweenControls() const { return m_SpaceBetweenControls; }
    int32_t GetMargin() const { return m_Margin; }
    int32_t GetSpaceAroundText() const { return LimitThemePixels(m_SpaceAroundText); }
    bool GetApplyButtonTextOffsetWhenPressed() const { return m_ApplyButtonTextOffsetWhenPressed; }
    CColor const& GetShortcutKeyHighlightColor() const { return m_ShortcutKeyHighlightColor; }
    CColor const& GetBackgroundColor() const { return m_BackgroundColor; }
    CColor const& GetSelectColor() const { return m_SelectColor; }

private:
    static CFont* GetFontOfIndex(uint32_t index);

    CSkinBorder* m_pWindowBorder; // owned, like every border below
    int32_t m_WindowHeadingOffset;
    int32_t m_SpaceBetweenControls;
    int32_t m_Margin;
    CSkinBorder* m_pListBoxBorder; // kept with the data; nothing draws it
    CSkinBorder* m_pButtonBorder;
    CSkinBorder* m_pPressedButtonBorder; // null: the button border
    CSkinBorder* m_pHoverButtonBorder;   // null: the button border
    CColor m_ShortcutKeyHighlightColor;
    CColor m_BackgroundColor;
    CColor m_SelectColor;
    int32_t m_SpaceAroundText;
    bool m_ApplyButtonTextOffsetWhenPressed;
    CSkinBorder* m_pMenuBorder;
    uint32_t m_GeneralFont; // "Fonts" indexes; 0 unset
    uint32_t m_StaticTextFont;
    uint32_t m_WindowHeadingFont;
};
