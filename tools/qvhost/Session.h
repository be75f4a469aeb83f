// qvhost's session mode: enters a menu session of the library and draws its
// frames into a buffer of its own, fed by an input script.
#pragma once

#include "api/NimbrelSolution.h"

#include <cstdint>
#include <string>

namespace qvhost
{

struct SessionOptions
{
    int width = 0;
    int height = 0;
    int mode = QV_BUFFER_MODE_32;
    int menuType = 1;
    std::string script; // empty: no script, only --frames frames
    int frames = -1;    // the most frames drawn; -1: no limit (1 without a script)
};

// Parses "WIDTHxHEIGHT" (each 1 to 8192).
bool ParseSessionSize(char const* text, int& width, int& height);

// The library's exports a session needs, bound by the caller.
struct SessionExports
{
    QVPFN_Initialize Initialize = nullptr;
    QVPFN_ShutDown ShutDown = nullptr;
    QVPFN_GetLastErrorInformation GetLastErrorInformation = nullptr;
    QVPFN_EnterMenuSession EnterMenuSession = nullptr;
    QVPFN_IsTheMenuSessionComplete IsTheMenuSessionComplete = nullptr;
    QVPFN_DrawNextFrameIntoBuffer DrawNextFrameIntoBuffer = nullptr;
    QVPFN_GetNumberOfRectsToUpdate GetNumberOfRectsToUpdate = nullptr;
    QVPFN_GetUpdateRect GetUpdateRect = nullptr;
    QVPFN_SetMousePosition SetMousePosition = nullptr;
    QVPFN_HandleMacEvent HandleMacEvent = nullptr;
    QVPFN_SetPalette SetPalette = nullptr;
};

// Binds the exports from a loaded library; false (naming the missing one on
// standard error) when one is absent.
bool BindSessionExports(void* handle, SessionExports& exports);

// The palette set for buffer mode 0: the sample game's 256 colours (a
// 6 x 6 x 6 colour cube, then a grey ramp of 40 steps), red, green, blue.
void SampleGamePalette(uint8_t rgb[768]);

// Runs the session after the library was initialised. Returns the exit
// status: 0 the session completed, 1 the script (or the frame limit) ended
// first or a step failed, or a picture could not be written (the session
// went on past it), 2 the script could not be read.
int RunSession(SessionExports const& exports, SessionOptions const& options);

} // namespace qvhost
