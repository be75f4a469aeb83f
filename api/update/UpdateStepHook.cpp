/*
 * Keeps one process-wide hook and asks it whether a named step may run.
 */
#include "api/update/UpdateStepHook.h"

namespace
{
CUpdateStepHook g_UpdateStepHook = nullptr; // installed by tests; null in use
} // namespace

void SetUpdateStepHookForTesting(CUpdateStepHook hook)
{
    g_UpdateStepHook = hook;
}

bool UpdateStepMayRun(char const* step)
{
    // Null is tested first, so an absent hook is never called.
    return !g_UpdateStepHook || g_UpdateStepHook(step);
}

bool UpdateStepHookIsSet()
{
    return g_UpdateStepHook != nullptr;
}
