#include "os/ProcessDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Older C libraries lack the name; the kernel's value is fixed.
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace os
{
int OpenProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    // The kernel makes every process descriptor close-on-exec.
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

EProcessWait WaitProcessDescriptor(int process, bool block)
{
    if (process < 0)
    {
        errno = EBADF;
        return EProcessWait::kRefused;
    }
    for (;;)
    {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(idtype_t(P_PIDFD), id_t(process), &info, WEXITED | (block ? 0 : WNOHANG)) == 0)
            return info.si_pid != 0 ? EProcessWait::kGone : EProcessWait::kRunning;
        if (errno == EINTR)
            continue;
        // No child of ours is left behind the descriptor: someone reaped it.
        if (errno == ECHILD)
            return EProcessWait::kGone;
        return EProcessWait::kRefused;
    }
}

bool SignalProcessDescriptor(int process, int signal)
{
#ifdef SYS_pidfd_send_signal
    return syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
#else
    (void)process;
    (void)signal;
    errno = ENOSYS;
    return false;
#endif
}
} // namespace os
