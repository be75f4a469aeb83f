#include "os/SystemClipboardHooks.h"

#include <mutex>

namespace
{
std::mutex g_Mutex;
SSystemClipboardHooks g_Hooks{};
} // namespace

void SetSystemClipboardHooks(SSystemClipboardHooks const* hooks)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Hooks = hooks ? *hooks : SSystemClipboardHooks{};
}

SSystemClipboardHooks GetSystemClipboardHooks()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Hooks;
}
