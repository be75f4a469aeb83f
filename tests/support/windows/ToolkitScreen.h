// A session-like stage for window toolkit tests: a 720 x 540 back buffer
// under a real screen window, a font with exact widths, an injected clock,
// scripted mouse and keyboard state driven through the screen's update, and
// a plug-in that records the sounds the controls ask for.
//
// Header-only: the test programs that use it link the window toolkit.
#pragma once

#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "os/Platform.h"
#include "windows/CRAzadav.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolkit_test
{
// Character codes of the keys the controls act on, as the keyboard's
// character queue delivers them.
enum : unsigned int
{
    kCtrlA = 1,
    kHome = 5,
    kUp = 6,
    kPageUp = 7,
    kBackspace = 8,
    kTab = 9,
    kDown = 10,
    kLeft = 11,
    kRight = 12,
    kEnter = 13,
    kEnd = 14,
    kPageDown = 15,
    kInsert = 16,
    kDelete = 17,
    kEscape = 27,
};

// Glyphs 5 pixels wide (a blank 4), 10 high: text widths are exact.
class CFixedFont : public CFont
{
public:
    CFixedFont() { m_HeightWithoutDecenders = 10; }
    CFrame* GetFrame(unsigned int code) override
    {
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

// Records the sounds asked for.
class CSoundRecorder : public CGamePlugIn
{
public:
    bool HandleMessage(CMessage* message) override
    {
        if (CPlaySoundMessage* sound = dynamic_cast<CPlaySoundMessage*>(message))
            sounds.push_back(sound->GetSound().GetCharPtr());
        return true;
    }
    int Count(char const* name) const
    {
        int n = 0;
        for (std::string const& s : sounds)
            n += s == name;
        return n;
    }
    std::vector<std::string> sounds;
};

// Records the notices a window receives from its children.
class CNoticeRecorder : public CRAzadav
{
public:
    CNoticeRecorder() : CRAzadav(nullptr, "recorder") {}
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override
    {
        notices.push_back(static_cast<int>(code));
        lastChild = child;
        CRAzadav::ParentNotify(child, code);
    }
    int Count(int code) const
    {
        int n = 0;
        for (int c : notices)
            n += c == code;
        return n;
    }
    std::vector<int> notices;
    CRAzadav* lastChild = nullptr;
};

class ToolkitScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeMicros() = 1000000;
        SetMicrosecondSource(&FakeClock);
        CRAzadav::ForgetSessionResources();
        CRAzadav::pGlobalSystemFont = &font;
        Mouse.SetButtons(0);
        Mouse.SetPositionOnly(0, 0);
        CKeyboard::Instance()->FlushKeys(CKeyboard::FLUSH_ONLY);
        CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_ONLY);
        back.SetNumBuffers(1);
        back.Initialize(720, 540, 16);
        screen = new CScreenWindow(&back, &font);
        CGamePlugInManager::Instance()->AddPlugIn(&recorder);
        Frame();
    }
    void TearDown() override
    {
        delete screen;
        screen = nullptr;
        CGamePlugInManager::Instance()->RemovePlugIn(&recorder);
        Mouse.SetButtons(0);
        for (unsigned int scan : {kScanLeftShift, kScanRightShift, kScanLeftCtrl, kScanRightCtrl})
            CKeyboard::Instance()->SetKeyUp(scan);
        CRAzadav::ForgetSessionResources();
        SetMicrosecondSource(nullptr);
    }
    // One update of the screen window, ms milliseconds later.
    void Frame(int ms = 10)
    {
        FakeMicros() += static_cast<uint64_t>(ms) * 1000;
        screen->Update(ms / 1000.0f);
    }
    // Keys go through the keyboard's queue and the screen's routing.
    void Keys(std::vector<unsigned int> const& keys)
    {
        for (unsigned int k : keys)
        {
            CKeyboard::Instance()->PutInAsciiBuffer(k);
            Frame();
        }
    }
    void Type(char const* text)
    {
        for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p)
            Keys({*p});
    }
    void Shift(bool down)
    {
        if (down)
            CKeyboard::Instance()->SetKeyDown(kScanLeftShift);
        else
            CKeyboard::Instance()->SetKeyUp(kScanLeftShift);
    }
    void Ctrl(bool down)
    {
        if (down)
            CKeyboard::Instance()->SetKeyDown(kScanLeftCtrl);
        else
            CKeyboard::Instance()->SetKeyUp(kScanLeftCtrl);
    }
    void MoveTo(int x, int y)
    {
        Mouse.SetPositionOnly(x, y);
        Frame();
    }
    // A press and release of one button (bit 1 left, 2 right) at a point.
    void Click(int x, int y, uint32_t button = 1)
    {
        MoveTo(x, y);
        Mouse.SetButtons(button);
        Frame();
        Mouse.SetButtons(0);
        Frame();
    }
    void Press(int x, int y, uint32_t button = 1)
    {
        MoveTo(x, y);
        Mouse.SetButtons(button);
        Frame();
    }
    void Release()
    {
        Mouse.SetButtons(0);
        Frame();
    }
    // Adds a window to the screen at a rectangle.
    template <class T> T* Place(T* window, int left, int top, int right, int bottom)
    {
        CRect r{left, top, right, bottom};
        window->SetPos(&r);
        screen->AddChildAsFirst(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        return window;
    }
    // Clears the back buffer and draws the whole screen into it (no window
    // of these tests paints a background).
    void Draw()
    {
        back.Fill(CColor(0, 0, 0));
        screen->Draw();
    }

    CFixedFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    CSoundRecorder recorder;
};
} // namespace toolkit_test
