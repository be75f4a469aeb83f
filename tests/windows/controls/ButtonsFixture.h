// What the button, label, progress bar and sequence window tests add to the
// shared toolkit stage: a theme whose button skin paints the button's state
// as one flat colour, a command that logs its runs, a parent that logs the
// notices of its children, and a 32-bit back buffer.
#pragma once

#include "support/windows/ToolkitScreen.h"

#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "windows/controls/CJButton.h"
#include "windows/input/CCommand.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CRAzadavClassicTheme.h"
#include "windows/skins/CWindowSkin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace buttons_test
{
using toolkit_test::CFixedFont;
using toolkit_test::CSoundRecorder;

// The colours the state skin paints.
inline CColor IdleColour()
{
    return CColor(0, 0, 255, 255);
}
inline CColor HoverColour()
{
    return CColor(0, 255, 0, 255);
}
inline CColor PressedColour()
{
    return CColor(255, 0, 0, 255);
}

// Sizes every button to 40 x 20 and paints its whole face in one colour for
// its state: pressed (held inside, or the one draw after a press), hover,
// idle.
class CStateSkin : public CButtonSkin
{
public:
    explicit CStateSkin(CJButton* button) : CButtonSkin(button) {}
    void Draw(COffsetClippedProxyFrame* frame) override
    {
        CJButton* b = m_pButton;
        CColor colour = IdleColour();
        if ((b->IsPressed() && b->IsHover()) || b->GetShowPressedOnce())
            colour = PressedColour();
        else if (b->IsHover())
            colour = HoverColour();
        CRect r{0, 0, b->GetWidth(), b->GetHeight()};
        frame->FillBox(&r, colour);
    }
    void CalculateSize() override { m_pButton->SetSize(40, 20); }
};

class CNullStaticSkin : public CStaticTextSkin
{
public:
    explicit CNullStaticSkin(CJStatic* text) : CStaticTextSkin(text) {}
};

class CStateTheme : public CRAzadavClassicTheme
{
public:
    CButtonSkin* CreateButtonSkin(CJButton* button) override { return new CStateSkin(button); }
    CStaticTextSkin* CreateStaticTextSkin(CJStatic* text) override { return new CNullStaticSkin(text); }
};

// Counts its runs into a log.
class CLogCommand : public CCommand
{
public:
    CLogCommand(std::vector<std::string>* log, char const* name) : m_pLog(log), m_Name(name) {}
    void Execute() override { m_pLog->push_back(m_Name); }

private:
    std::vector<std::string>* m_pLog;
    std::string m_Name;
};

// A parent that records the notices of its children.
class CNoticeParent : public CRAzadav
{
public:
    CNoticeParent(CRAzadav const* parent, std::vector<std::string>* log)
        : CRAzadav(parent, "parent"), m_pLog(log)
    {
    }
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override
    {
        m_pLog->push_back(std::string("notify ") + (child ? child->GetTitle() : "?") + " " +
                          std::to_string(code));
    }

private:
    std::vector<std::string>* m_pLog;
};

// The shared stage with a 320 x 240 32-bit back buffer (pictures of any
// colour compare exactly) and the state theme for the windows made under
// the screen.
class ControlScreenTest : public toolkit_test::ToolkitScreen
{
protected:
    void SetUp() override
    {
        ToolkitScreen::SetUp();
        CKeyboard::HAL_SetRepeatSettings(0.5f, 0.1f);
        back.Initialize(320, 240, 32);
        screen->SetDestFrame(&back);
        screen->SetSkinTheme(&theme);
        recorder.sounds.clear();
    }
    // Adds a window made with the screen (or another parent) as its parent,
    // behind the ones added before, at a place, keeping its size.
    template <class T> T* Place(T* window, int x, int y, CRAzadav* parent = nullptr)
    {
        CRect r{x, y, x + window->GetWidth(), y + window->GetHeight()};
        window->SetPos(&r);
        (parent ? parent : screen)
            ->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        return window;
    }
    void Press()
    {
        Mouse.SetButtons(1);
        Frame();
    }
    void Click(int x, int y)
    {
        MoveTo(x, y);
        Press();
        Release();
    }
    CColor Pixel(int x, int y)
    {
        CColor c;
        back.PPoint(x, y, &c);
        return c;
    }

    CStateTheme theme;
    std::vector<std::string> log;
};

inline bool SameRGB(CColor const& a, CColor const& b)
{
    return a.GetRed() == b.GetRed() && a.GetGreen() == b.GetGreen() && a.GetBlue() == b.GetBlue();
}
} // namespace buttons_test
