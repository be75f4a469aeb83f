/*
 * Connects plain function tables to the services of one backend. The hook functions receive no
 * backend, so they find it through file-level pointers that the two install functions set, and
 * each hook does nothing or reports failure while its pointer is null. The engine library takes
 * another path: it fetches the address of g_Served through the exported function at the end and
 * calls through its entries.
 */
#include "ui/UIPlatformHooks.h"

#include "os/HostServices.h"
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
    // The caller's values are written only on success.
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
    // The handle is the Backend pointer itself, so code turning it back must cast to Backend and
    // not to one of its service bases.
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

// The services the engine library finds in this program.
CursorService* g_ServedCursor = nullptr;
AlertService* g_ServedAlerts = nullptr;
// Starts zeroed, so both entries are null until installed. Its address never changes, so a pointer
// fetched earlier sees later installs.
SHostServices g_Served{};

void ServeCursorShape(unsigned int shape)
{
    // Shapes past the last kind, such as 7, become the arrow.
    if (g_ServedCursor)
        g_ServedCursor->SetCursor(shape <= 3 ? CursorKind(shape) : CursorKind::Arrow);
}

void ServeAlert(char const* title, char const* text)
{
    // A std::string cannot be built from null, hence the empty texts; the chosen button is
    // dropped.
    if (g_ServedAlerts)
        g_ServedAlerts->Alert(AlertKind::Caution, title ? title : "", text ? text : "");
}

} // namespace

void InstallHostServices(CursorService* cursor, AlertService* alerts)
{
    g_ServedCursor = cursor;
    g_ServedAlerts = alerts;
    g_Served.SetCursorShape = cursor ? ServeCursorShape : nullptr;
    g_Served.ShowAlert = alerts ? ServeAlert : nullptr;
}

void InstallPlatformHooks(Backend* backend)
{
    // Set before the tables are handed over, so a hook called at once finds its backend.
    g_HookedBackend = backend;
    InstallHostServices(backend, backend);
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

// Exported from the program (the window layer's link options name it), so
// that the engine library loaded into it finds the services.
extern "C" __attribute__((visibility("default"), used)) SHostServices const* NimbrelHostServices()
{
    return &ui::g_Served;
}
