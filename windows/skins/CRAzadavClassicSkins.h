// The skins of the built-in default theme: the windows' own colours and
// font, 3D bevels and the toolkit's window textures. There is no menu skin:
// classic menus draw themselves.
#pragma once

#include "windows/skins/CWindowSkin.h"

class CRAzadavClassicTheme;

class CRAzadavClassicButtonSkin : public CButtonSkin
{
public:
    CRAzadavClassicButtonSkin(CRAzadavClassicTheme* theme, CJButton* button);
    ~CRAzadavClassicButtonSkin() override;

    // The parent's texture continued under the button, images, title and a
    // raised or sunken bevel; everything moves one pixel right and down
    // while the button looks pressed.
    void Draw(COffsetClippedProxyFrame* frame) override;
    // The title (or "XXX" when empty) in the button's font plus the space
    // around text on both sides and one pixel each way.
    void CalculateSize() override;

    CRAzadavClassicTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavClassicTheme* m_pTheme;
};

// Changes nothing on the static text.
class CRAzadavClassicStaticSkin : public CStaticTextSkin
{
public:
    CRAzadavClassicStaticSkin(CRAzadavClassicTheme* theme, CJStatic* text);
    ~CRAzadavClassicStaticSkin() override;

    CRAzadavClassicTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavClassicTheme* m_pTheme;
};

class CRAzadavClassicFrameWindowSkin : public CFrameWindowSkin
{
public:
    CRAzadavClassicFrameWindowSkin(CRAzadavClassicTheme* theme, CJFrameWindow* window);
    ~CRAzadavClassicFrameWindowSkin() override;

    // The tiled window texture and a raised bevel; with a title, a tiled
    // title bar, the centred title and a separator line under the bar.
    void DrawBackground(COffsetClippedProxyFrame* frame) override;

    CRAzadavClassicTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavClassicTheme* m_pTheme;
};
