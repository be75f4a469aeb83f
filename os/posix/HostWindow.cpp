// The window questions of the platform, answered by the window layer's hooks
// when it has installed them.
#include "os/HostWindowHooks.h"
#include "os/HookTable.h"
#include "os/Platform.h"

namespace
{
CHookTable<SHostWindowHooks> g_Hooks;

// Any address inside this module identifies it to the dynamic loader.
void ModuleAnchor() {}
} // namespace

void SetHostWindowHooks(SHostWindowHooks const* hooks)
{
    g_Hooks.Set(hooks);
}

SHostWindowHooks GetHostWindowHooks()
{
    return g_Hooks.Get();
}

CWindowsInfo* CWindowsInfo::Instance()
{
    static CWindowsInfo s_Instance;
    return &s_Instance;
}

HMODULE CWindowsInfo::GetHandleToModule()
{
    return reinterpret_cast<HMODULE>(&ModuleAnchor);
}

void CWindowsInfo::BringWindowToForeground()
{
    SHostWindowHooks hooks = GetHostWindowHooks();
    if (m_Window && hooks.BringToForeground)
        hooks.BringToForeground(m_Window);
}

int GetCursorPos(POINT* point)
{
    if (!point)
        return 0;
    point->x = 0;
    point->y = 0;
    SHostWindowHooks hooks = GetHostWindowHooks();
    int32_t x = 0;
    int32_t y = 0;
    if (!hooks.GetCursorPosition || !hooks.GetCursorPosition(&x, &y))
        return 0;
    point->x = x;
    point->y = y;
    return 1;
}

void* GetKeyWindowOSX()
{
    SHostWindowHooks hooks = GetHostWindowHooks();
    return hooks.GetKeyWindow ? hooks.GetKeyWindow() : nullptr;
}
