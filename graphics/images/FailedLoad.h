// What the lists of pictures and sequences do with an item that did not
// load because the system failed a call on the way.
#pragma once

// An item that did not load while this thread noted calls the system failed
// (its count was failedBefore, see FailedSystemCallsOfThisThread) is not left
// out of what is drawn: the process ends by the fatal report naming the
// item's file ("<folder>/<name>") and the error of the last failed call,
// under a title that says the system failed, not that the item is missing.
// Returns when none failed.
void EndIfTheSystemFailedTheLoad(unsigned long failedBefore, char const* folder, char const* name);
