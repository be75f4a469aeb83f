/*
 * Remembers whether the system cursor is hidden and which shape it should have, and forwards
 * changes to the hooks or the host program. The shape is stored even while the cursor is hidden
 * and applied on the next show.
 */
#include "windows/input/SystemCursor.h"

#include "os/HostServices.h"

namespace
{
SSystemCursorHooks s_Hooks = {};
bool s_bCursorHidden = false;
unsigned int s_DesiredCursor = 0;
} // namespace

void SetSystemCursorHooks(SSystemCursorHooks const* hooks)
{
    s_Hooks = hooks ? *hooks : SSystemCursorHooks{};
}

void SetCursorToType(int type)
{
    unsigned int const shape = (type == 1 || type == 2 || type == 3) ? static_cast<unsigned>(type) : 0u;
    if (s_Hooks.SetShape)
        s_Hooks.SetShape(shape);
    // Without a window layer of its own, the pointer is the host program's.
    else if (SHostServices const host = GetHostServices(); host.SetCursorShape)
        host.SetCursorShape(shape);
}

void HAL_SystemMouseShow()
{
    SetCursorToType(static_cast<int>(s_DesiredCursor));
    if (s_bCursorHidden)
    {
        // The Show hook runs once per hidden period, while the Hide hook runs on each call.
        if (s_Hooks.Show)
            s_Hooks.Show();
        s_bCursorHidden = false;
    }
}

void HAL_SystemMouseHide()
{
    if (s_Hooks.Hide)
        s_Hooks.Hide();
    s_bCursorHidden = true;
}

void HAL_SystemSetDesiredCursor(unsigned int type)
{
    s_DesiredCursor = type;
    // While hidden, the shape is just remembered; HAL_SystemMouseShow applies it.
    if (!s_bCursorHidden)
        SetCursorToType(static_cast<int>(type));
}

void HAL_SetMousePosition(int x, int y)
{
    if (s_Hooks.MoveTo)
        s_Hooks.MoveTo(x, y);
}

bool HAL_IsSystemMouseHidden()
{
    return s_bCursorHidden;
}

unsigned int HAL_GetDesiredCursor()
{
    return s_DesiredCursor;
}
