// The system cursor behind the drawn pointer: shown once after a hide,
// hidden, given one of four shapes, moved. The engine keeps the state; a host
// window layer that can act on its desktop cursor installs hooks. Without
// them the shape goes to the host program's services (os/HostServices.h),
// and the rest only changes the state.
#pragma once

#include <cstdint>

struct SSystemCursorHooks
{
    void (*Show)();                        // make the desktop cursor visible
    void (*Hide)();                        // hide it
    void (*SetShape)(unsigned int type);   // 0 arrow, 1 I-beam, 2 pointing hand, 3 wait
    void (*MoveTo)(int32_t x, int32_t y);  // a point in the host window's coordinates
};

// Copies the table (null members allowed); null removes the hooks.
void SetSystemCursorHooks(SSystemCursorHooks const* hooks);

void HAL_SystemMouseShow();
void HAL_SystemMouseHide();
void HAL_SystemSetDesiredCursor(unsigned int type);
// Any type other than 1, 2 and 3 is the arrow.
void SetCursorToType(int type);
void HAL_SetMousePosition(int x, int y);

// The platform state: whether the cursor is hidden and the shape it takes
// when shown.
bool HAL_IsSystemMouseHidden();
unsigned int HAL_GetDesiredCursor();
