/*
 * Compares this thread's failed-call count with the caller's earlier one and, if it differs,
 * builds the fatal message from the last failure.
 */
#include "graphics/images/FailedLoad.h"

#include <cstring>

#include "core/files/FailedSystemCall.h"
#include "core/text/CJString.h"
#include "os/FatalReport.h"

void EndIfTheSystemFailedTheLoad(unsigned long failedBefore, char const* folder, char const* name)
{
    CFailedSystemCall failed;
    if (FailedSystemCallsOfThisThread(&failed) == failedBefore)
        return;
    CJString text("\"");
    // A null or empty folder drops the slash too, giving "name" rather than "/name".
    if (folder && *folder)
    {
        text += folder;
        text += "/";
    }
    text += name;
    text += "\" could not be read: the system failed ";
    text += failed.call ? failed.call : "a call";
    text += " (";
    text += std::strerror(failed.error);
    text += ").";
    FatalSystemMessage("Fatal System Error", text.GetCharPtr());
}
