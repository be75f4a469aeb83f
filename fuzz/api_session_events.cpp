// Host events of a running menu session: the input is a run of 36-byte event
// records (any class, kind, modifiers, character, button, command and
// position), each position handed in as the host's pointer position and each
// record fed to the library's event entry, with the screen window polling the
// mouse and keyboard state after each, as the next frame would.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/CLumaroManager.h"
#include "graphics/frames/CFrame.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "FuzzFatalHook.h"

namespace
{
CScreenWindow* Screen()
{
    static CFrame* s_Back = []
    {
        CFrame* frame = new CFrame();
        frame->Initialize(64, 48, 16);
        return frame;
    }();
    static CScreenWindow* s_Screen = new CScreenWindow(s_Back, nullptr);
    return s_Screen;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_IsInitialized = true;
    manager->m_IsSessionRunning = true;
    manager->m_FirstEventSeen = false;
    manager->m_OffsetX = 160;
    manager->m_OffsetY = 0;
    manager->m_pScreenWindow = Screen();
    try
    {
        for (size_t at = 0; at + sizeof(QVHostEvent) <= size; at += sizeof(QVHostEvent))
        {
            // The record's position goes in as the host's pointer position,
            // with a wide host's design offset.
            QVHostEvent event;
            std::memcpy(&event, data + at, sizeof event);
            SetMousePosition(event.x, event.y);
            Internal_qvdll_HandleMacEvent(data + at);
            manager->m_pScreenWindow->Update(0.05f);
        }
    }
    catch (FatalReported const&)
    {
    }
    // The next input starts from nothing held and nothing typed.
    manager->m_pScreenWindow = nullptr;
    Mouse.SetButtons(0);
    CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_ONLY);
    CKeyboard::Instance()->FlushKeys(CKeyboard::FLUSH_ONLY);
    for (unsigned key : {unsigned(kScanLeftShift), unsigned(kScanRightShift)})
        CKeyboard::Instance()->SetKeyUp(key);
    Screen()->Update(0.05f);
    manager->m_pScreenWindow = nullptr;
    return 0;
}
