#include "ui/UIPlatformHooks.h"

#include "os/HostWindowHooks.h"
#include "os/SystemClipboardHooks.h"

namespace ui
{

namespace
{

Backend* g_HookedBackend = nullptr;

bool HookCursorPosition(int32_t* x, int32_t* y)
{
    int32_t px = 0, py = 0;
    if (!g_HookedBackend || !x || !y || !g_HookedBackend->GetCursorPosition(px, py))
        return false;
    *x = px;
    *y = py;
    return true;
}

void HookBringToForeground(void*)
{
    if (g_HookedBackend)
    {
        g_HookedBackend->Show();
        g_HookedBackend->Raise();
    }
}

void* HookKeyWindow()
{
    return (g_HookedBackend && g_HookedBackend->HasKeyboardFocus()) ? static_cast<void*>(g_HookedBackend)
                                                                    : nullptr;
}

bool HookSetText(const std::string& utf8)
{
    return g_HookedBackend && g_HookedBackend->SetClipboardText(utf8);
}

bool HookGetText(std::string& utf8)
{
    return g_HookedBackend && g_HookedBackend->GetClipboardText(utf8);
}

void HookClear()
{
    if (g_HookedBackend)
        g_HookedBackend->ClearClipboard();
}

} // namespace

void InstallPlatformHooks(Backend* backend)
{
    g_HookedBackend = backend;
    if (!backend)
    {
        SetHostWindowHooks(nullptr);
        SetSystemClipboardHooks(nullptr);
        return;
    }
    SHostWindowHooks window{HookCursorPosition, HookBringToForeground, HookKeyWindow};
    SetHostWindowHooks(&window);
    SSystemClipboardHooks clipboard{HookSetText, HookGetText, HookClear};
    SetSystemClipboardHooks(&clipboard);
}

} // namespace ui
