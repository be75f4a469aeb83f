// The window layer answers the few platform questions that need a host
// window. It fills this table once it has a window; until then (and in
// programs without a window layer) the platform gives the no-window answers.
#pragma once

#include <cstdint>

struct SHostWindowHooks
{
    // Mouse position in screen coordinates; false when unknown.
    bool (*GetCursorPosition)(int32_t* x, int32_t* y);
    // Raise and show the given window (the host's game window).
    void (*BringToForeground)(void* window);
    // The window that has the keyboard focus, or null.
    void* (*GetKeyWindow)();
};

// Copies the table (null members are allowed); null removes the hooks.
void SetHostWindowHooks(SHostWindowHooks const* hooks);
// A copy of the installed table; every member is null when no window layer
// is there.
SHostWindowHooks GetHostWindowHooks();
