#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" void __lsan_disable() __attribute__((weak));

namespace
{
struct Pipes
{
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int in[2] = {-1, -1};
};

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool OpenPipes(Pipes& pipes)
{
    return pipe2(pipes.out, O_CLOEXEC) == 0 && pipe2(pipes.err, O_CLOEXEC) == 0 &&
           pipe2(pipes.in, O_CLOEXEC) == 0;
}

void ClosePipes(Pipes& pipes)
{
    for (int* p : {pipes.out, pipes.err, pipes.in})
    {
        CloseIfOpen(p[0]);
        CloseIfOpen(p[1]);
    }
}

// In the child: the pipes become the standard streams.
void ConnectChild(Pipes& pipes)
{
    dup2(pipes.in[0], STDIN_FILENO);
    dup2(pipes.out[1], STDOUT_FILENO);
    dup2(pipes.err[1], STDERR_FILENO);
}

// In the parent: feeds the input, reads both streams until they close (so a
// child filling one pipe never blocks), then waits for the child.
ChildResult Collect(pid_t child, Pipes& pipes, std::string const& input, int timeoutSeconds)
{
    ChildResult result;
    CloseIfOpen(pipes.out[1]);
    CloseIfOpen(pipes.err[1]);
    CloseIfOpen(pipes.in[0]);
    size_t inputSent = 0;
    if (input.empty())
        CloseIfOpen(pipes.in[1]);
    else
        fcntl(pipes.in[1], F_SETFL, fcntl(pipes.in[1], F_GETFL) | O_NONBLOCK);

    // A program may end without reading all its input: the write then fails
    // with EPIPE, and the SIGPIPE it raises in this thread must not end the
    // caller. Blocked here, and discarded before the old mask returns.
    sigset_t pipeSignal, oldMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    while (pipes.out[0] >= 0 || pipes.err[0] >= 0)
    {
        pollfd fds[3];
        int count = 0;
        int* owners[3];
        for (int* fd : {&pipes.out[0], &pipes.err[0]})
            if (*fd >= 0)
            {
                fds[count] = {*fd, POLLIN, 0};
                owners[count++] = fd;
            }
        if (pipes.in[1] >= 0)
        {
            fds[count] = {pipes.in[1], POLLOUT, 0};
            owners[count++] = &pipes.in[1];
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        int ready = poll(fds, nfds_t(count), int(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < count && ready > 0; ++i)
        {
            if (fds[i].revents == 0)
                continue;
            if (owners[i] == &pipes.in[1])
            {
                ssize_t n = write(pipes.in[1], input.data() + inputSent, input.size() - inputSent);
                if (n > 0)
                    inputSent += size_t(n);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    inputSent = input.size();
                if (inputSent >= input.size())
                    CloseIfOpen(pipes.in[1]);
                continue;
            }
            ssize_t n = read(*owners[i], buffer, sizeof buffer);
            if (n > 0)
                (owners[i] == &pipes.out[0] ? result.out : result.err).append(buffer, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                CloseIfOpen(*owners[i]);
        }
    }
    ClosePipes(pipes);
    timespec noWait = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE)
    {
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
    {
        result.exited = !result.timedOut;
        result.exitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}
} // namespace

std::string ChildResult::Describe() const
{
    if (timedOut)
        return "timed out";
    if (exited)
        return "exit code " + std::to_string(exitCode);
    return "signal " + std::to_string(signal);
}

namespace
{
// Forks with the three pipes as the child's standard streams; the child runs
// body (which must not return) and the parent collects its output.
template <typename Body>
ChildResult ForkAndCollect(Body const& body, std::string const& input, int timeoutSeconds)
{
    Pipes pipes;
    std::fflush(nullptr);
    if (!OpenPipes(pipes))
    {
        ClosePipes(pipes);
        return ChildResult();
    }
    pid_t child = fork();
    if (child < 0)
    {
        ClosePipes(pipes);
        return ChildResult();
    }
    if (child == 0)
    {
        ConnectChild(pipes);
        body();
    }
    return Collect(child, pipes, input, timeoutSeconds);
}
} // namespace

ChildResult RunInChild(std::function<void()> const& function, int timeoutSeconds)
{
    return ForkAndCollect(
        [&function]
        {
            if (__lsan_disable)
                __lsan_disable();
            function();
            std::fflush(nullptr);
            _exit(0);
        },
        std::string(), timeoutSeconds);
}

ChildResult RunProgram(std::vector<std::string> const& argv, std::string const& input, int timeoutSeconds)
{
    if (argv.empty())
        return ChildResult();
    std::vector<char*> arguments;
    for (std::string const& a : argv)
        arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    return ForkAndCollect(
        [&arguments]
        {
            execvp(arguments[0], arguments.data());
            _exit(127);
        },
        input, timeoutSeconds);
}
