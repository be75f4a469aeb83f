// The first system call of the file layer that failed in this process: a
// read, write, seek or length of an open file, a look at a file by its name,
// or a listing of a folder. A name the system answers is not there (no such
// file, a part of its path no folder) is an answer, not a failure.
// Whoever reads files through loaders that take fewer bytes for the end of
// the data (the trial of an update's new sets) asks here whether the system
// failed, so that a failed call is never taken for what the bytes hold. An
// interrupted call tried again until it succeeds is no failure.
#pragma once

struct CFailedSystemCall
{
    char const* call = nullptr; // the call in words ("a read", "the listing of a folder"); null for none
    int error = 0;              // its error number; 0 for none
};

// Keeps the call when it is the first to fail; error 0 is ignored.
void NoteFailedSystemCall(char const* call, int error);
// The first call that failed since the process started (or since Forget).
CFailedSystemCall FirstFailedSystemCall();
// Forgets the calls that failed (for tests).
void ForgetFailedSystemCalls();
