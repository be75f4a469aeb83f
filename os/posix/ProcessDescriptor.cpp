#include "os/ProcessDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Older C libraries lack the name; the kernel's value is fixed.
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace os
{
int StartWithEverySignalAtItsDefault(posix_spawnattr_t* attributes)
{
    // Every bit set: sigfillset and sigaddset refuse the C library's own
    // signals, and a set is only ever read bit by bit.
    sigset_t every, none;
    std::memset(&every, 0xff, sizeof every);
    sigemptyset(&none);
    short flags = 0;
    int error = posix_spawnattr_getflags(attributes, &flags);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(attributes, &every);
    if (error == 0)
        error = posix_spawnattr_setsigmask(attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setflags(attributes,
                                         short(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    return error;
}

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

CChildProcess::CChildProcess(pid_t child) : m_Id(child)
{
    m_Process = OpenProcessDescriptor(child);
    if (m_Process < 0 && child > 0)
        m_Entry = open(("/proc/" + std::to_string(child)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

CChildProcess::~CChildProcess()
{
    Close();
}

CChildProcess::CChildProcess(CChildProcess&& other) noexcept
    : m_Id(other.m_Id), m_Process(other.m_Process), m_Entry(other.m_Entry), m_Reaped(other.m_Reaped)
{
    other.m_Process = other.m_Entry = -1;
}

CChildProcess& CChildProcess::operator=(CChildProcess&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_Id = other.m_Id;
        m_Process = other.m_Process;
        m_Entry = other.m_Entry;
        m_Reaped = other.m_Reaped;
        other.m_Process = other.m_Entry = -1;
    }
    return *this;
}

void CChildProcess::Close()
{
    if (m_Process >= 0)
        close(m_Process);
    if (m_Entry >= 0)
        close(m_Entry);
    m_Process = m_Entry = -1;
}

bool CChildProcess::ShownUnreaped() const
{
    if (m_Process >= 0)
    {
        // Looked at without reaping it.
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int looked;
        while ((looked = waitid(idtype_t(P_PIDFD), id_t(m_Process), &info, WEXITED | WNOHANG | WNOWAIT)) !=
                   0 &&
               errno == EINTR)
        {
        }
        return looked == 0;
    }
    // The folder of a reaped process is empty.
    return m_Entry >= 0 && faccessat(m_Entry, "stat", F_OK, 0) == 0;
}

EProcessWait CChildProcess::Wait(bool block)
{
    if (m_Reaped)
        return EProcessWait::kGone;
    EProcessWait result;
    if (m_Process >= 0)
        result = WaitProcessDescriptor(m_Process, block);
    else if (m_Entry < 0)
    {
        errno = ECHILD;
        return EProcessWait::kRefused;
    }
    else
    {
        result = EProcessWait::kGone;
        // Until the folder shows the child reaped, its id is no other
        // process's; a host that reaps it meanwhile leaves this wait with
        // nothing to reap, which says the same.
        while (ShownUnreaped())
        {
            siginfo_t info;
            std::memset(&info, 0, sizeof info);
            if (waitid(P_PID, id_t(m_Id), &info, WEXITED | (block ? 0 : WNOHANG)) == 0)
            {
                result = info.si_pid != 0 || block ? EProcessWait::kGone : EProcessWait::kRunning;
                break;
            }
            if (errno == EINTR)
                continue;
            result = errno == ECHILD ? EProcessWait::kGone : EProcessWait::kRefused;
            break;
        }
    }
    if (result == EProcessWait::kGone)
    {
        m_Reaped = true;
        Close();
    }
    return result;
}

bool CChildProcess::Signal(int signal)
{
    if (m_Reaped || !IsWatched())
    {
        errno = ESRCH;
        return false;
    }
    if (m_Process >= 0 && SignalProcessDescriptor(m_Process, signal))
        return true;
    if (m_Process >= 0 && errno == ESRCH)
        return false;
    int const refused = m_Process >= 0 ? errno : 0;
    if (!ShownUnreaped())
    {
        // Reaped, or it cannot be told whether the id is still the child's.
        errno = refused == 0 || errno == ECHILD ? ESRCH : refused;
        return false;
    }
    return kill(m_Id, signal) == 0;
}
} // namespace os
