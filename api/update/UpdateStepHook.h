// The steps of processing an update package each have a name ("copy
// Lumaro.upd", "merge Channel", "backup Lumaro.dat", ...). A test can hook
// them to make one fail, or to end the process there, and so show that no
// step can lose the installed data sets.
#pragma once

// Returns false to make the named step fail.
typedef bool (*CUpdateStepHook)(char const* step);

// Installs the hook (null removes it). For tests only.
void SetUpdateStepHookForTesting(CUpdateStepHook hook);
// Whether the named step may run: always true without a hook.
bool UpdateStepMayRun(char const* step);
// Whether a test has hooked the steps: a hooked update runs them in this
// process, where the hook can see them.
bool UpdateStepHookIsSet();
