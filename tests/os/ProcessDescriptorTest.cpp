// Process descriptors: waiting and signalling reach the one child they were
// opened on, whoever reaps it. A watched child is waited for, signalled and
// reaped the same way where a sandbox refuses process descriptors or the
// signals sent through them. A program started begins with every signal at
// its default, whatever the process that starts it ignores, handles or
// blocks.
#include "os/ProcessDescriptor.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// A child that waits until its pipe is closed, then exits 0 (or dies of the
// signal it is sent).
class WaitingChild
{
public:
    WaitingChild()
    {
        if (pipe(m_Pipe) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            close(m_Pipe[1]);
            char byte;
            while (read(m_Pipe[0], &byte, 1) < 0 && errno == EINTR)
            {
            }
            _exit(0);
        }
        close(m_Pipe[0]);
        m_Pipe[0] = -1;
    }
    ~WaitingChild()
    {
        Release();
        if (m_Descriptor >= 0)
            close(m_Descriptor);
        // Whatever the test did not reap.
        if (m_Pid > 0)
            waitpid(m_Pid, nullptr, WNOHANG);
    }
    WaitingChild(WaitingChild const&) = delete;
    WaitingChild& operator=(WaitingChild const&) = delete;

    pid_t Pid() const { return m_Pid; }
    // Lets the child exit.
    void Release()
    {
        if (m_Pipe[1] >= 0)
            close(m_Pipe[1]);
        m_Pipe[1] = -1;
    }
    // Opens the descriptor (once); -1 with errno when the kernel gives none.
    int Descriptor()
    {
        if (m_Descriptor < 0)
            m_Descriptor = os::OpenProcessDescriptor(m_Pid);
        return m_Descriptor;
    }

private:
    int m_Pipe[2] = {-1, -1};
    pid_t m_Pid = -1;
    int m_Descriptor = -1;
};
} // namespace

TEST(ProcessDescriptor, WaitsAndSignalsThroughTheDescriptor)
{
    WaitingChild child;
    ASSERT_GT(child.Pid(), 0);
    int const process = child.Descriptor();
    if (process < 0 && errno == ENOSYS)
        GTEST_SKIP() << "no process descriptors in this kernel";
    ASSERT_GE(process, 0) << std::strerror(errno);
    EXPECT_TRUE(fcntl(process, F_GETFD) & FD_CLOEXEC) << "a program started meanwhile must not hold it";

    EXPECT_EQ(os::WaitProcessDescriptor(process, false), os::EProcessWait::kRunning);
    EXPECT_TRUE(os::SignalProcessDescriptor(process, SIGKILL));
    EXPECT_EQ(os::WaitProcessDescriptor(process, true), os::EProcessWait::kGone);
    // Reaped: nothing is left to signal, and a wait says it is gone.
    errno = 0;
    EXPECT_FALSE(os::SignalProcessDescriptor(process, SIGKILL));
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(os::WaitProcessDescriptor(process, false), os::EProcessWait::kGone);
    EXPECT_EQ(os::WaitProcessDescriptor(process, true), os::EProcessWait::kGone);
}

TEST(ProcessDescriptor, AChildThatEndsOrIsReapedByTheHostIsGone)
{
    {
        SCOPED_TRACE("ends on its own");
        WaitingChild child;
        int const process = child.Descriptor();
        if (process < 0 && errno == ENOSYS)
            GTEST_SKIP() << "no process descriptors in this kernel";
        ASSERT_GE(process, 0);
        child.Release();
        EXPECT_EQ(os::WaitProcessDescriptor(process, true), os::EProcessWait::kGone);
    }
    {
        SCOPED_TRACE("reaped by the host by its id");
        WaitingChild child;
        int const process = child.Descriptor();
        ASSERT_GE(process, 0);
        child.Release();
        int status = -1;
        ASSERT_EQ(waitpid(child.Pid(), &status, 0), child.Pid());
        EXPECT_EQ(os::WaitProcessDescriptor(process, false), os::EProcessWait::kGone);
        EXPECT_EQ(os::WaitProcessDescriptor(process, true), os::EProcessWait::kGone);
    }
}

TEST(ProcessDescriptor, ADescriptorThatIsNoneIsRefused)
{
    errno = 0;
    EXPECT_EQ(os::WaitProcessDescriptor(-1, false), os::EProcessWait::kRefused);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(os::SignalProcessDescriptor(-1, SIGKILL));
    EXPECT_NE(errno, 0);
}

namespace
{
// Refuses the system calls (EPERM) in this process from now on, as a
// sandbox's filter does. Only in a child of the test: it cannot be undone.
bool RefuseSystemCalls(std::initializer_list<long> calls)
{
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (long call : calls)
    {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The state letter of the process in /proc ('Z' once it has ended
// unreaped); 0 when it has none.
char StateOf(pid_t pid)
{
    char line[512] = {};
    int const fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t const got = read(fd, line, sizeof line - 1);
    close(fd);
    char const* end = got > 0 ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' ? end[2] : 0;
}

// What a child of the test finds, one line for each check that fails.
struct Findings
{
    std::string failed;
    void Check(bool holds, char const* what)
    {
        if (!holds)
            failed += std::string(what) + "\n";
    }
};

// The checks of a watched child, run in a copy of the test process whose
// sandbox refuses the calls given. Prints what failed, then "checked".
void CheckWatchedChildren(std::initializer_list<long> refused)
{
    if (refused.size() != 0 && !RefuseSystemCalls(refused))
    {
        std::printf("no filter\n");
        return;
    }
    Findings findings;
    {
        WaitingChild child;
        os::CChildProcess watch(child.Pid());
        findings.Check(watch.IsWatched(), "watched");
        findings.Check(watch.Wait(false) == os::EProcessWait::kRunning, "running");
        findings.Check(watch.Signal(SIGKILL), "killed");
        findings.Check(watch.Wait(true) == os::EProcessWait::kGone, "reaped once killed");
        findings.Check(!watch.IsWatched(), "no longer watched once reaped");
        findings.Check(StateOf(child.Pid()) == 0, "nothing left of it");
        errno = 0;
        findings.Check(!watch.Signal(SIGKILL) && errno == ESRCH, "nothing to signal once reaped");
        findings.Check(watch.Wait(true) == os::EProcessWait::kGone, "still gone");
    }
    {
        // Ended and not yet reaped: the next look reaps it.
        WaitingChild child;
        os::CChildProcess watch(child.Pid());
        child.Release();
        for (int i = 0; i < 10000 && StateOf(child.Pid()) != 'Z'; ++i)
            usleep(1000);
        findings.Check(StateOf(child.Pid()) == 'Z', "it ends");
        findings.Check(watch.Wait(false) == os::EProcessWait::kGone,
                       "an ended child is reaped without waiting");
        findings.Check(StateOf(child.Pid()) == 0, "no zombie left");
    }
    {
        // Reaped by the host by its id: the watch says it is gone, and
        // neither waits nor signals.
        WaitingChild child;
        os::CChildProcess watch(child.Pid());
        child.Release();
        int status = -1;
        findings.Check(waitpid(child.Pid(), &status, 0) == child.Pid(), "the host reaps it");
        findings.Check(watch.Wait(true) == os::EProcessWait::kGone, "reaped by the host: gone");
        errno = 0;
        findings.Check(!watch.Signal(SIGKILL) && errno == ESRCH, "reaped by the host: nothing to signal");
    }
    {
        // A blocking wait returns once the child ends by itself.
        WaitingChild child;
        os::CChildProcess watch(child.Pid());
        child.Release();
        findings.Check(watch.Wait(true) == os::EProcessWait::kGone, "waited for its end");
    }
    std::printf("%schecked\n", findings.failed.c_str());
}
} // namespace

TEST(WatchedChild, IsWaitedForSignalledAndReapedInAnySandbox)
{
    struct
    {
        char const* sandbox;
        std::initializer_list<long> refused;
    } const table[] = {
        {"none", {}},
        {"no process descriptors", {SYS_pidfd_open, SYS_pidfd_send_signal}},
        {"no signals through process descriptors", {SYS_pidfd_send_signal}},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.sandbox);
        ChildResult const r = RunInChild([&row] { CheckWatchedChildren(row.refused); });
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(r.out, "checked\n");
    }
}

TEST(WatchedChild, NothingIsWatchedWithoutAChild)
{
    os::CChildProcess none;
    EXPECT_FALSE(none.IsWatched());
    errno = 0;
    EXPECT_EQ(none.Wait(true), os::EProcessWait::kRefused);
    EXPECT_NE(errno, 0);
    errno = 0;
    EXPECT_FALSE(none.Signal(SIGKILL));
    EXPECT_EQ(errno, ESRCH);
}

TEST(StartedProgram, BeginsWithEverySignalAtItsDefaultAndNoneBlocked)
{
    // Started with sigfillset's set, a program had the C library's own
    // signals (32 and 33) ignored, whatever the starting process did.
    struct sigaction ignore, handle;
    std::memset(&ignore, 0, sizeof ignore);
    std::memset(&handle, 0, sizeof handle);
    ignore.sa_handler = SIG_IGN;
    handle.sa_handler = [](int) {};
    auto everySignal = [](struct sigaction const& action)
    {
        for (int signal = 1; signal <= SIGRTMAX; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                sigaction(signal, &action, nullptr); // the C library's own are refused
        return true;
    };
    struct
    {
        char const* what;
        std::function<bool()> before; // what the starting process does first
        bool ownGroup;                // the attributes ask for a process group of the program's own
    } const table[] = {
        {"nothing", [] { return true; }, false},
        {"SIGPIPE and SIGXFSZ ignored, as every program of ours",
         [&]
         { return sigaction(SIGPIPE, &ignore, nullptr) == 0 && sigaction(SIGXFSZ, &ignore, nullptr) == 0; },
         false},
        {"every signal ignored", [&] { return everySignal(ignore); }, false},
        {"every signal handled", [&] { return everySignal(handle); }, false},
        {"every signal blocked",
         []
         {
             sigset_t every;
             sigfillset(&every);
             return sigprocmask(SIG_BLOCK, &every, nullptr) == 0;
         },
         false},
        {"every signal ignored and blocked, another flag asked for",
         [&]
         {
             sigset_t every;
             sigfillset(&every);
             return everySignal(ignore) && sigprocmask(SIG_BLOCK, &every, nullptr) == 0;
         },
         true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        // The program shows its own state: cat of its /proc status.
        ChildResult const r = RunInChild(
            [&]
            {
                posix_spawnattr_t attributes;
                if (!row.before() || posix_spawnattr_init(&attributes) != 0)
                    _exit(125);
                if (row.ownGroup && (posix_spawnattr_setpgroup(&attributes, 0) != 0 ||
                                     posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) != 0))
                    _exit(125);
                int const error = os::StartWithEverySignalAtItsDefault(&attributes);
                if (error != 0)
                {
                    std::printf("refused: %s\n", std::strerror(error));
                    _exit(1);
                }
                char program[] = "/bin/cat";
                char file[] = "/proc/self/status";
                char* argv[] = {program, file, nullptr};
                pid_t started = -1;
                int status = 0;
                if (posix_spawn(&started, program, nullptr, &attributes, argv, environ) != 0)
                    _exit(126);
                // With SIGCHLD ignored the wait returns once the program has
                // ended, with no status.
                if (waitpid(started, &status, 0) != started)
                    _exit(errno == ECHILD ? 0 : 126);
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
            },
            60);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(SignalsShown(r.out, "SigIgn"), std::vector<int>()) << r.out;
        EXPECT_EQ(SignalsShown(r.out, "SigBlk"), std::vector<int>()) << r.out;
        // Only what exec keeps can show: a handler is not one of them.
        EXPECT_EQ(SignalsShown(r.out, "SigCgt"), std::vector<int>()) << r.out;
        size_t const pid = r.out.find("\nPid:\t"), group = r.out.find("\nNSpgid:\t");
        ASSERT_TRUE(pid != std::string::npos && group != std::string::npos) << r.out;
        bool const leads = std::atol(r.out.c_str() + pid + 6) == std::atol(r.out.c_str() + group + 9);
        EXPECT_EQ(leads, row.ownGroup) << "the attributes' other flags are kept";
    }
}
