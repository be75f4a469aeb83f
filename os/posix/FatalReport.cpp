#include "os/FatalReport.h"

#include <cstdio>
#include <cstdlib>

#include "os/Platform.h"

namespace
{
// Each thread's own: a scope that turns the reports met on its thread into
// a refusal must not catch a report another thread meets meanwhile, which
// ends the process as ever.
thread_local FatalReportHook s_Hook = nullptr;
}

void SetFatalReportHookForTesting(FatalReportHook hook)
{
    s_Hook = hook;
}

FatalReportHook ExchangeFatalReportHook(FatalReportHook hook)
{
    FatalReportHook const previous = s_Hook;
    s_Hook = hook;
    return previous;
}

void FatalSystemMessage(char const* title, char const* text)
{
    FatalSystemMessageWithStatus(title, text, -1);
}

void FatalSystemMessageWithStatus(char const* title, char const* text, int status)
{
    if (s_Hook)
        s_Hook(title, text);
    ShowSystemMessage(title, text);
    fflush(stdout);
    exit(status);
}

void FatalExitWithoutMessage()
{
    if (s_Hook)
        s_Hook("", "");
    fflush(stdout);
    exit(-1);
}
