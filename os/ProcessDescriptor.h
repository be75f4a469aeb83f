// Process descriptors: a handle on one child process that waits and signals
// reach through, never through its process id. A host may ignore SIGCHLD or
// reap every child itself, and then the id of a child of ours may already be
// another process's; a descriptor still names ours, or says it is gone.
//
// And the one way a process of ours starts a program: with every signal at
// its default.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace os
{
// Makes a program started with the attributes begin with every signal at
// its default and none blocked, whatever the starting process ignores
// (every program of ours ignores SIGPIPE and SIGXFSZ), handles or blocks.
// Every signal counts, the C library's own too: sigfillset leaves those
// out, and posix_spawn starts a program with every one of them it is not
// told to set to its default ignored. The attributes' other flags are kept.
// 0, or the error number of the call that failed.
int StartWithEverySignalAtItsDefault(posix_spawnattr_t* attributes);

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

// A child process of ours, watched, signalled and reaped whatever the host
// does with its children. Where the kernel gives a process descriptor, it
// goes through that. Where it gives none (an old kernel, a sandbox that
// refuses them), the child's folder in /proc is held open instead: it
// answers for that one process alone, and shows it unreaped until it is
// reaped, whoever reaps it. The child's id is waited on or signalled only
// while the descriptor or that folder shows the child unreaped, so never
// once the host has reaped it and the id may be another process's.
class CChildProcess
{
public:
    CChildProcess() = default;
    // Watches child, which must not have been reaped yet (a child held by a
    // pipe until the watch is made, or one that cannot have been waited
    // for). Where the system gives neither handle, nothing is watched.
    explicit CChildProcess(pid_t child);
    ~CChildProcess(); // closes the handle; never waits
    CChildProcess(CChildProcess&& other) noexcept;
    CChildProcess& operator=(CChildProcess&& other) noexcept;
    CChildProcess(CChildProcess const&) = delete;
    CChildProcess& operator=(CChildProcess const&) = delete;

    // Whether a child is watched: none once it is reaped, nor where the
    // system gave no handle on it.
    bool IsWatched() const { return m_Process >= 0 || m_Entry >= 0; }

    // Reaps the child once it has ended; with block, waits for its end
    // first. kGone once it is reaped, here or by the host; kRefused, with
    // errno, when nothing is watched or the system refuses the wait: no
    // word of it can come.
    EProcessWait Wait(bool block);

    // Sends the signal: through the descriptor, else (none, or a sandbox
    // that refuses signals through it) to the id while the child is shown
    // unreaped. False with errno when not sent: ESRCH once it is reaped or
    // nothing is watched, EPERM when the system refuses.
    bool Signal(int signal);

    // Stops watching, without waiting: what is left of the child is another
    // process's to reap (a forked copy of the one that started it).
    void Close();

private:
    // Whether the child has not been reaped yet, as its handle shows it.
    bool ShownUnreaped() const;

    pid_t m_Id = -1;
    int m_Process = -1; // its process descriptor
    int m_Entry = -1;   // without one: its folder in /proc
    bool m_Reaped = false;
};
} // namespace os
