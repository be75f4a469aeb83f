// Host events of a running menu session on the sample data sets (the
// catalogue with its pages, themes and pointers): the input is a run of
// 36-byte event records (any class, kind, modifiers, character, button,
// command and position). Each input starts a new session of the library, as
// a host enters one, and each record is handed in as a host does it: its
// position through the pointer-position export, the record through the event
// export, then the next frame is drawn. A session the events complete (the
// catalogue's return button) ends the input.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "FuzzSession.h"

namespace
{
// The host area: the 720 x 540 design at a quarter of its size.
int const kWidth = 180;
int const kHeight = 135;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSession::Start(argc, argv, "api_session_events");
    // Without the launcher's branding archive each session starts without
    // decoding its pictures (a target of its own reads them).
    std::remove((FuzzSession::Resources() + "/Channel.dat").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The next input starts from nothing held and nothing typed.
    Mouse.SetButtons(0);
    CKeyboard::Instance()->ClearAsciiCharBuffer(CKeyboard::FLUSH_ONLY);
    CKeyboard::Instance()->FlushKeys(CKeyboard::FLUSH_ONLY);
    for (unsigned key : {unsigned(kScanLeftShift), unsigned(kScanRightShift)})
        CKeyboard::Instance()->SetKeyUp(key);
    if (!FuzzSession::EnterAndDraw(kWidth, kHeight))
        return 0;
    try
    {
        for (size_t at = 0; at + sizeof(QVHostEvent) <= size; at += sizeof(QVHostEvent))
        {
            QVHostEvent event;
            std::memcpy(&event, data + at, sizeof event);
            qvdll_SetMousePosition(event.x, event.y);
            qvdll_HandleMacEvent(&event);
            FuzzSession::DrawFrame(kWidth, kHeight);
            if (qvdll_IsTheMenuSessionComplete())
                break;
        }
    }
    catch (FatalReported const&)
    {
        FuzzSession::Initialized() = false;
    }
    return 0;
}
