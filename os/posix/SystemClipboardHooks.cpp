/*
 * Keeps one file-local table of clipboard hooks, which the setter fills and the getter reads.
 */
#include "os/SystemClipboardHooks.h"

#include "os/HookTable.h"

namespace
{
CHookTable<SSystemClipboardHooks> g_Hooks;
} // namespace

void SetSystemClipboardHooks(SSystemClipboardHooks const* hooks)
{
    g_Hooks.Set(hooks);
}

SSystemClipboardHooks GetSystemClipboardHooks()
{
    return g_Hooks.Get();
}
