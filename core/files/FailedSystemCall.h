// The first system call of the file layer that failed in this process: a
// read, write, seek or length of an open file, a look at a file by its name,
// or a listing of a folder. A name the system answers is not there (no such
// file, a part of its path no folder) is an answer, not a failure.
// Whoever reads files through loaders that take fewer bytes for the end of
// the data (the trial of an update's new sets) asks here whether the system
// failed, so that a failed call is never taken for what the bytes hold. An
// interrupted call tried again until it succeeds is no failure.
#pragma once

#include "os/FileNames.h"

// The one count of tries of an interrupted call (os/FileNames.h).
using os::kInterruptedCallTries;

struct CFailedSystemCall
{
    char const* call = nullptr; // the call in words ("a read", "the listing of a folder"); null for none
    int error = 0;              // its error number; 0 for none
};

// Keeps the call when it is the first to fail; error 0 is ignored. Once it
// returns, FirstFailedSystemCall gives a failure in every thread, this one
// or the first.
void NoteFailedSystemCall(char const* call, int error);
// The length of an open file that the system did not give: noted as a
// failed call, unless the file is of a kind that has none (a pipe, a socket,
// a terminal), which is an answer about the file.
void NoteFailedLength(int descriptor, int error);
// The first call that failed since the process started (or since Forget).
CFailedSystemCall FirstFailedSystemCall();
// How many calls this thread noted as failed so far, and (when last is
// given) the last of them: a caller that loads through code that does not
// say why a load failed asks before and after, and names the error.
unsigned long FailedSystemCallsOfThisThread(CFailedSystemCall* last = nullptr);
// Forgets the calls that failed (for tests).
void ForgetFailedSystemCalls();

// Told of the first failed call as soon as it is noted, once, in the thread
// that made it, before that thread goes on: a process that must not take
// what a failed call left for data says so before anything can use it.
// Null tells no one; returns the one told before.
typedef void (*FailedSystemCallListener)(CFailedSystemCall const& failed);
FailedSystemCallListener ExchangeFailedSystemCallListener(FailedSystemCallListener listener);
