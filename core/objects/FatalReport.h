#pragma once
// The one way the object system stops the process: the system message on the
// standard output, then exit(-1).

// Reports and ends the process. Never returns.
[[noreturn]] void FatalSystemMessage(char const* title, char const* text);

// For fuzzing harnesses only: a hook that runs before the report and must not
// return (it throws or jumps out). Production code never sets it.
typedef void (*FatalReportHook)(char const* title, char const* text);
void SetFatalReportHookForTesting(FatalReportHook hook);
