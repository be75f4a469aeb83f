// Process descriptors: a handle on one child process that waits and signals
// reach through, never through its process id. A host may ignore SIGCHLD or
// reap every child itself, and then the id of a child of ours may already be
// another process's; a descriptor still names ours, or says it is gone.
#pragma once

#include <sys/types.h>

namespace os
{
// A close-on-exec descriptor of the process pid (a child of ours, not yet
// reaped). -1 with errno when the kernel gives none: ENOSYS where it has no
// process descriptors, EPERM or EMFILE when it refuses one, ESRCH when no
// such process is left.
int OpenProcessDescriptor(pid_t pid);

enum class EProcessWait
{
    kRunning, // it still runs (only when not asked to block)
    kGone,    // reaped now, or reaped by the host before us
    kRefused, // the kernel cannot wait through a descriptor: errno says why
};
// Reaps the process of the descriptor once it has ended; with block, waits
// for its end first. The descriptor stays open: closing it is the caller's.
EProcessWait WaitProcessDescriptor(int process, bool block);

// Sends signal to the process of the descriptor. False with errno when it was
// not sent: ENOSYS where the kernel cannot, ESRCH once the process has ended,
// EPERM when it refuses.
bool SignalProcessDescriptor(int process, int signal);
} // namespace os
