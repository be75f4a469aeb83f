#pragma once
// The one way the engine stops the process on a fatal error: the system
// message on the standard output, then exit(-1) (or a given status).

// Reports and ends the process. Never returns.
[[noreturn]] void FatalSystemMessage(char const* title, char const* text);
// The same report, ending the process with the given exit status instead.
[[noreturn]] void FatalSystemMessageWithStatus(char const* title, char const* text, int status);
// Ends the process with exit(-1) and no message, where the caller's contract
// says nothing is shown; the test hook runs all the same (with empty texts).
[[noreturn]] void FatalExitWithoutMessage();

// For fuzzing harnesses, tests and the data checking tool: a hook that runs
// before the report and must not return (it throws or jumps out), so that a
// malformed file becomes a reported outcome. The library sets it only while
// it checks outside input (an update package, a player's copy of a form),
// whose damage must refuse that input and never end the host. The hook is
// the calling thread's: a report met on any other thread is not handed to
// it.
typedef void (*FatalReportHook)(char const* title, char const* text);
void SetFatalReportHookForTesting(FatalReportHook hook);
// Installs the calling thread's hook and returns the one it replaces, for a
// scope that puts that one back.
FatalReportHook ExchangeFatalReportHook(FatalReportHook hook);
