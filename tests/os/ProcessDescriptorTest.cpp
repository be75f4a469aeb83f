// Process descriptors: waiting and signalling reach the one child they were
// opened on, whoever reaps it.
#include "os/ProcessDescriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
