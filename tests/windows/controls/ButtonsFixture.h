// What the button, label, progress bar and sequence window tests share: a
// font of exact metrics, a theme whose button skin paints the button's state
// as one flat colour, a sound recorder, and a screen window over a back
// buffer driven by scripted mouse state and an injected clock.
#pragma once

#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "os/Platform.h"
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
// Glyphs 5 pixels wide (a blank 4) and 10 high, no offsets: a text of n
// characters is 5n wide, a line is 10 high, the font unit is 2.
class CFixedFont : public CFont
{
public:
    CFixedFont() { m_HeightWithoutDecenders = 10; }
    CFrame* GetFrame(unsigned int code) override
    {
        opacityWhilePrinting = BlitTrans.GetOpacity();
        if (!GrowGlyphArray(code))
            return nullptr;
        if (!m_ppGlyphFrames[code])
        {
            CFrame* frame = new CFrame;
            frame->Initialize(code == ' ' ? 4 : 5, 10, 16);
            frame->Fill(CColor(255, 255, 255, 255));
            m_ppGlyphFrames[code] = frame;
        }
        return m_ppGlyphFrames[code];
    }
    // The glyphs are plain frames, which draw opaque at any opacity: what
    // the text was printed with is read here instead.
    float opacityWhilePrinting = -1.0f;
};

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

// Keeps the names of the sounds asked for.
class CSoundRecorder : public CGamePlugIn
{
public:
    CSoundRecorder() { CGamePlugInManager::Instance()->AddPlugIn(this); }
    ~CSoundRecorder() override { CGamePlugInManager::Instance()->RemovePlugIn(this); }
    bool HandleMessage(CMessage* message) override
    {
        if (message->GetType() == CPlaySoundMessage::MessageID)
            sounds.push_back(static_cast<CPlaySoundMessage*>(message)->GetSound().GetCharPtr());
        return false;
    }
    std::vector<std::string> sounds;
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
    CNoticeParent(CRAzadav const* parent, std::vector<std::string>* log) : CRAzadav(parent, "parent"), m_pLog(log) {}
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override
    {
        m_pLog->push_back(std::string("notify ") + (child ? child->GetTitle() : "?") + " " + std::to_string(code));
    }

private:
    std::vector<std::string>* m_pLog;
};

inline uint64_t& FakeMicros()
{
    static uint64_t micros = 0;
    return micros;
}
inline uint64_t FakeClock()
{
    return FakeMicros();
}

// A 320 x 240 back buffer under a screen window with the state theme.
class ControlScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeMicros() = 1000000;
        SetMicrosecondSource(&FakeClock);
        CRAzadav::ForgetSessionResources();
        CKeyboard::HAL_SetRepeatSettings(0.5f, 0.1f);
        Mouse.SetButtons(0);
        Mouse.SetPositionOnly(0, 0);
        back.SetNumBuffers(1);
        back.Initialize(320, 240, 32);
        screen = new CScreenWindow(&back, &font);
        screen->SetSkinTheme(&theme);
        // Windows made under the screen take its font; the screen itself was
        // made before the font was given, as was the space around text.
        screen->SetFont(&font);
        screen->SetSpaceAroundText(2);
        Frame();
    }
    void TearDown() override
    {
        delete screen;
        Mouse.SetButtons(0);
        CRAzadav::ForgetSessionResources();
        SetMicrosecondSource(nullptr);
    }
    // Adds a window made with the screen as its parent at a position.
    template <class T> T* Place(T* window, int x, int y, CRAzadav* parent = nullptr)
    {
        CRect r{x, y, x + window->GetWidth(), y + window->GetHeight()};
        window->SetPos(&r);
        (parent ? parent : screen)->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        return window;
    }
    void Frame(int ms = 10)
    {
        FakeMicros() += static_cast<uint64_t>(ms) * 1000;
        screen->Update(ms / 1000.0f);
    }
    void MoveTo(int x, int y)
    {
        Mouse.SetPositionOnly(x, y);
        Frame();
    }
    void Press()
    {
        Mouse.SetButtons(1);
        Frame();
    }
    void Release()
    {
        Mouse.SetButtons(0);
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
    void Draw() { screen->Draw(); }

    CFixedFont font;
    CStateTheme theme;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    std::vector<std::string> log;
};

inline bool SameRGB(CColor const& a, CColor const& b)
{
    return a.GetRed() == b.GetRed() && a.GetGreen() == b.GetGreen() && a.GetBlue() == b.GetBlue();
}
} // namespace buttons_test
