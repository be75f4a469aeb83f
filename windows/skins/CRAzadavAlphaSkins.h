// The skins of the textured theme. Every one draws through the theme's
// border operations (CRAzadavAlphaTheme::DrawABorder) with the border its
// options name for that kind of control.
#pragma once

#include "windows/skins/CWindowSkin.h"

class CRAzadavAlphaTheme;

class CRAzadavAlphaButtonSkin : public CButtonSkin
{
public:
    // Takes the outline off the button and gives it the theme's space
    // around text.
    CRAzadavAlphaButtonSkin(CRAzadavAlphaTheme* theme, CJButton* button);
    ~CRAzadavAlphaButtonSkin() override;

    // "Remove Button Border" drops the background and border for good and
    // makes the button transparent.
    bool HandleMessage(CMessage* message) override;
    void Draw(COffsetClippedProxyFrame* frame) override;
    // The title's widest line and its multi-line height plus the space
    // around text on both sides and one pixel each way.
    void CalculateSize() override;

    bool IsBorderRemoved() const { return m_bBorderRemoved; }

    CRAzadavAlphaTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavAlphaTheme* m_pTheme;
    bool m_bBorderRemoved;
};

// Gives the static text the theme's static-text font, keeping its size.
class CRAzadavAlphaStaticTextSkin : public CStaticTextSkin
{
public:
    CRAzadavAlphaStaticTextSkin(CRAzadavAlphaTheme* theme, CJStatic* text);
    ~CRAzadavAlphaStaticTextSkin() override;

    CRAzadavAlphaTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavAlphaTheme* m_pTheme;
};

class CRAzadavAlphaFrameWindowSkin : public CFrameWindowSkin
{
public:
    CRAzadavAlphaFrameWindowSkin(CRAzadavAlphaTheme* theme, CJFrameWindow* window);
    ~CRAzadavAlphaFrameWindowSkin() override;

    // The window border, then the title in the heading font, which may
    // stand up to 100 pixels above the window (on a title plate).
    void DrawBackground(COffsetClippedProxyFrame* frame) override;
    // The theme's window heading font.
    CFont* GetTitleFont() override;

    CRAzadavAlphaTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavAlphaTheme* m_pTheme;
};

class CRAzadavAlphaMenuSkin : public CMenuSkin
{
public:
    CRAzadavAlphaMenuSkin(CRAzadavAlphaTheme* theme, CJMenu* menu);
    ~CRAzadavAlphaMenuSkin() override;

    // The menu border with its background.
    void DrawBackground(COffsetClippedProxyFrame* frame) override;
    // The theme's window heading font.
    virtual CFont* GetTitleFont();

    CRAzadavAlphaTheme* GetTheme() const { return m_pTheme; }

private:
    CRAzadavAlphaTheme* m_pTheme;
};
