/*
 * Runs functions and programs in child processes and gathers what they write and how they end. A
 * one-shot run opens pipes, forks, lets the child turn them into its standard streams, then polls
 * until both output streams close and reaps the child. The side-by-side runner does the same for
 * several children in a single poll loop, while a conversation keeps one child and its descriptors
 * from call to call. Throughout, the parent must close its copies of the child's ends, since a
 * stream ends only when its last writer is gone.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Weak, so its address is null when no leak checker is linked in; that is why it is tested before
// each call.
extern "C" void __lsan_disable() __attribute__((weak));

namespace
{
struct Pipes
{
    // In each pair, index 0 is the read end and index 1 the write end. -1 means not open, so a set
    // that was only partly opened can still be closed.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int in[2] = {-1, -1};
};

// Setting -1 makes a second close harmless; the old number may by then belong to another file.
void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool OpenPipes(Pipes& pipes)
{
    // Stops at the first failure and leaves the earlier pipes open, so the caller must call
    // ClosePipes then.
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
    // The copies dup2 makes are not close-on-exec, so they survive an exec while the original pipe
    // ends vanish.
    dup2(pipes.in[0], STDIN_FILENO);
    dup2(pipes.out[1], STDOUT_FILENO);
    dup2(pipes.err[1], STDERR_FILENO);
}

// In the parent: feeds the input, reads both streams until they close (so a
// child filling one pipe never blocks), then waits for the child.
ChildResult Collect(pid_t child, Pipes& pipes, std::string const& input, int timeoutSeconds)
{
    ChildResult result;
    // If the parent kept these write ends, its reads would never report the end of the output.
    CloseIfOpen(pipes.out[1]);
    CloseIfOpen(pipes.err[1]);
    CloseIfOpen(pipes.in[0]);
    size_t inputSent = 0;
    // Input larger than the pipe holds would block a plain write here while the child blocks on
    // its full output pipe. Non-blocking writes send what fits and go back to polling.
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

    // One limit for the whole run: output that keeps coming does not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    while (pipes.out[0] >= 0 || pipes.err[0] >= 0)
    {
        pollfd fds[3];
        int count = 0;
        // Each entry points at the descriptor's own field, so closing through it stores -1 there
        // and the next round leaves that stream out.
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
            // What was read before the limit stays in the result; the killed child is still reaped
            // below.
            kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        // After EINTR ready is -1, so the loop below does nothing and the next round polls again
        // with the time that is left.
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
                // A child that no longer reads its input is no failure: the rest counts as sent,
                // which closes the pipe just below.
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    inputSent = input.size();
                if (inputSent >= input.size())
                    CloseIfOpen(pipes.in[1]);
                continue;
            }
            // A hangup without data also lands here; read then returns 0 and the stream is closed.
            ssize_t n = read(*owners[i], buffer, sizeof buffer);
            if (n > 0)
                (owners[i] == &pipes.out[0] ? result.out : result.err).append(buffer, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                CloseIfOpen(*owners[i]);
        }
    }
    // Must come before waitpid: a child that has closed its outputs but still reads its input
    // needs to see the end of it, or neither side would move.
    ClosePipes(pipes);
    timespec noWait = {0, 0};
    // Takes any SIGPIPE still pending, without waiting, so that none is delivered when the old
    // mask returns.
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
        // A child may exit by itself just before the kill reaches it; it is still reported as
        // timed out, not as exited.
        result.exited = !result.timedOut;
        result.exitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}
} // namespace

// The timeout is tested first because a killed child usually also carries signal 9. A child that
// could not be started has a default result and reads "signal 0".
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
    // Text still buffered at the fork would exist in both processes and could be written twice.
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
        // If body returned, the child would go on into Collect as though it were the parent.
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
            // _exit skips the stdio flush as well as the exit handlers, so buffered output has to
            // be written out first.
            std::fflush(nullptr);
            _exit(0);
        },
        std::string(), timeoutSeconds);
}

std::vector<ChildResult> RunInChildrenSideBySide(std::vector<std::function<void()>> const& functions,
                                                 size_t atOnce, int timeoutSeconds)
{
    // One child in progress. index is its place in functions and in results, which keeps the
    // results in order whichever child ends first.
    struct Running
    {
        size_t index;
        pid_t pid;
        Pipes pipes;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<ChildResult> results(functions.size());
    std::vector<Running> running;
    size_t next = 0;
    char buffer[4096];
    while (next < functions.size() || !running.empty())
    {
        // Fills the free places. An atOnce of 0 counts as 1, since otherwise no child would start
        // and the outer loop would never end.
        while (next < functions.size() && running.size() < std::max<size_t>(atOnce, 1))
        {
            Running child = {next, -1, Pipes(),
                             std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds)};
            std::function<void()> const& function = functions[next++];
            std::fflush(nullptr);
            // next has already moved on, so a child that cannot start is not tried again and its
            // result keeps the default values.
            if (!OpenPipes(child.pipes) || (child.pid = fork()) < 0)
            {
                ClosePipes(child.pipes);
                continue;
            }
            if (child.pid == 0)
            {
                ConnectChild(child.pipes);
                if (__lsan_disable)
                    __lsan_disable();
                function();
                std::fflush(nullptr);
                _exit(0);
            }
            // These children do not exec, so close-on-exec does not help: a write end left open
            // here would be inherited by the next fork and hold this child's stream open.
            CloseIfOpen(child.pipes.out[1]);
            CloseIfOpen(child.pipes.err[1]);
            CloseIfOpen(child.pipes.in[0]);
            CloseIfOpen(child.pipes.in[1]);
            // The copy in running now owns the descriptors; Pipes has no destructor, so nothing is
            // closed when child goes out of scope.
            running.push_back(child);
        }
        // Every stream still open, read as it comes; a child past its bound
        // is killed and its streams given up.
        std::vector<pollfd> fds;
        // Pairs a position in running with a pointer into that element. Both hold only while
        // running is unchanged, so finished children are erased after the reads.
        std::vector<std::pair<size_t, int*>> owners;
        auto const now = std::chrono::steady_clock::now();
        auto nearest = now + std::chrono::seconds(timeoutSeconds);
        for (size_t r = 0; r < running.size(); ++r)
        {
            Running& child = running[r];
            if (child.deadline <= now)
            {
                // With its pipes closed, this child gets no poll entry and is reaped in the last
                // loop of this same round.
                kill(child.pid, SIGKILL);
                results[child.index].timedOut = true;
                ClosePipes(child.pipes);
                continue;
            }
            nearest = std::min(nearest, child.deadline);
            for (int* fd : {&child.pipes.out[0], &child.pipes.err[0]})
                if (*fd >= 0)
                {
                    fds.push_back({*fd, POLLIN, 0});
                    owners.push_back({r, fd});
                }
        }
        // The conversion drops fractions, so 1 ms is added: with 0.4 ms left, poll would otherwise
        // get 0 and the loop would spin until the deadline.
        int const wait =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(nearest - now).count()) + 1;
        // With nothing to watch, as when every running child has just been killed, there is no
        // wait and reaping follows at once.
        int const ready = fds.empty() ? 0 : poll(fds.data(), nfds_t(fds.size()), wait);
        for (size_t i = 0; i < fds.size() && ready > 0; ++i)
        {
            if (fds[i].revents == 0)
                continue;
            Running& child = running[owners[i].first];
            ssize_t const n = read(*owners[i].second, buffer, sizeof buffer);
            if (n > 0)
                (owners[i].second == &child.pipes.out[0] ? results[child.index].out
                                                         : results[child.index].err)
                    .append(buffer, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                CloseIfOpen(*owners[i].second);
        }
        // A child whose streams are closed has ended, or was killed.
        for (size_t r = running.size(); r-- > 0;)
        {
            Running& child = running[r];
            if (child.pipes.out[0] >= 0 || child.pipes.err[0] >= 0)
                continue;
            int status = 0;
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            ChildResult& result = results[child.index];
            if (WIFEXITED(status))
            {
                result.exited = !result.timedOut;
                result.exitCode = WEXITSTATUS(status);
            }
            else if (WIFSIGNALED(status))
                result.signal = WTERMSIG(status);
            running.erase(running.begin() + long(r));
        }
    }
    return results;
}

// The pointers stay valid only while argv lives and is not changed. The closing null is how exec
// finds the end of the list.
std::vector<char*> ArgumentVector(std::vector<std::string> const& argv)
{
    std::vector<char*> arguments;
    for (std::string const& a : argv)
        arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

ChildResult RunProgram(std::vector<std::string> const& argv, std::string const& input, int timeoutSeconds)
{
    if (argv.empty())
        return ChildResult();
    std::vector<char*> const arguments = ArgumentVector(argv);
    return ForkAndCollect(
        [&arguments]
        {
            // execvp returns only when it fails; 127 is what a shell gives for a command it cannot
            // find.
            execvp(arguments[0], arguments.data());
            _exit(127);
        },
        input, timeoutSeconds);
}

ChildResult RunProgramWithOutputIn(std::vector<std::string> const& argv, std::string const& outputFile,
                                   int timeoutSeconds)
{
    if (argv.empty())
        return ChildResult();
    std::vector<char*> const arguments = ArgumentVector(argv);
    return ForkAndCollect(
        [&arguments, &outputFile]
        {
            // Replaces the pipe on standard output. The pipe's remaining write end closes at the
            // exec, so the parent sees that stream end with nothing in it. 126 tells a failure
            // here from a failed exec.
            int const fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) != STDOUT_FILENO)
                _exit(126);
            close(fd);
            execvp(arguments[0], arguments.data());
            _exit(127);
        },
        std::string(), timeoutSeconds);
}

std::string const& PythonProgram()
{
    // Built once and kept until the process ends, so the returned reference stays valid.
    static std::string const program = NIMBREL_PYTHON;
    return program;
}

ChildResult RunProgramUnderFileSizeLimit(std::vector<std::string> const& argv, unsigned long bytes,
                                         int timeoutSeconds)
{
    if (argv.empty())
        return ChildResult();
    std::vector<char*> const arguments = ArgumentVector(argv);
    return ForkAndCollect(
        [&arguments, bytes]
        {
            // The hard limit is set along with the soft one, so an unprivileged program cannot
            // raise it again.
            rlimit const limit = {rlim_t(bytes), rlim_t(bytes)};
            sigset_t fileSize;
            sigemptyset(&fileSize);
            sigaddset(&fileSize, SIGXFSZ);
            // An ignored or blocked signal stays so across exec. If the tests were started with
            // SIGXFSZ ignored, a write past the limit would merely fail with EFBIG, so both states
            // are undone here.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_DFL) == SIG_ERR ||
                sigprocmask(SIG_UNBLOCK, &fileSize, nullptr) != 0)
                _exit(126);
            execvp(arguments[0], arguments.data());
            _exit(127);
        },
        std::string(), timeoutSeconds);
}

// ---- Conversations ---------------------------------------------------------------

namespace
{
// The pipes of a child's input and of its merged output; none open on failure.
bool OpenInputAndOutput(int in[2], int out[2])
{
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) == 0)
        return true;
    // Only the second pipe failed, so the first must be given back.
    close(in[0]);
    close(in[1]);
    return false;
}
} // namespace

ChildConversation::~ChildConversation()
{
    // The kill comes first so that Finish does not wait on a child that would run on. A child that
    // has ended but is not yet reaped still holds its pid, so the signal cannot hit another
    // process.
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGKILL);
        Finish();
    }
}

bool ChildConversation::StartProgram(std::vector<std::string> const& argv, bool terminal,
                                     std::vector<std::string> const* environment)
{
    // A second start is refused while a child is held, as its pid and descriptors would be lost;
    // Finish makes the object ready again.
    if (argv.empty() || m_Pid > 0)
        return false;
    std::vector<char*> arguments = ArgumentVector(argv);
    std::vector<char*> envp;
    if (environment)
    {
        for (std::string const& e : *environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    int childIn = -1, childOut = -1;
    m_Terminal = terminal;
    if (terminal)
    {
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        // openpty takes no close-on-exec flag, so it is set afterwards; the program then holds the
        // terminal only through descriptors 0, 1 and 2.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        // The master end serves both directions, so two members hold one descriptor that must be
        // closed just once.
        m_ToChild = m_FromChild = master;
        childIn = childOut = slave;
    }
    else
    {
        int in[2], out[2];
        if (!OpenInputAndOutput(in, out))
            return false;
        m_ToChild = in[1];
        childIn = in[0];
        m_FromChild = out[0];
        childOut = out[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn, 0);
    posix_spawn_file_actions_adddup2(&actions, childOut, 1);
    posix_spawn_file_actions_adddup2(&actions, childOut, 2);
    pid_t pid = -1;
    // Takes arguments[0] as a path and does not search PATH, unlike RunProgram.
    int spawned = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(),
                              environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    close(childIn);
    // For a terminal both names stand for the same slave descriptor, already closed above.
    if (childOut != childIn)
        close(childOut);
    if (spawned != 0)
    {
        // For pipes this closes the input end; for a terminal it only forgets it, and the next
        // line closes the shared master.
        CloseInput();
        CloseIfOpen(m_FromChild);
        m_ToChild = -1;
        return false;
    }
    m_Pid = pid;
    return true;
}

bool ChildConversation::StartFunction(std::function<void()> const& function)
{
    if (m_Pid > 0)
        return false;
    int in[2], out[2];
    if (!OpenInputAndOutput(in, out))
        return false;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (__lsan_disable)
            __lsan_disable();
        function();
        std::fflush(nullptr);
        _exit(0);
    }
    // Reached by the parent, and also when fork failed, so the child's ends are closed either way.
    close(in[0]);
    close(out[1]);
    m_Terminal = false;
    m_ToChild = in[1];
    m_FromChild = out[0];
    if (pid < 0)
    {
        CloseInput();
        CloseIfOpen(m_FromChild);
        return false;
    }
    m_Pid = pid;
    return true;
}

void ChildConversation::Write(std::string const& input)
{
    // A pipe may take only part of the text, so the rest is sent in further rounds. Once the input
    // is closed nothing is written, and an error ends the writing without a report.
    for (size_t sent = 0; sent < input.size() && m_ToChild >= 0;)
    {
        ssize_t n = write(m_ToChild, input.data() + sent, input.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += size_t(n);
    }
}

void ChildConversation::CloseInput()
{
    // On a terminal this descriptor is also the one output is read from, so closing it would cut
    // off the rest; it is merely forgotten, and Write then does nothing.
    if (!m_Terminal)
        CloseIfOpen(m_ToChild);
    m_ToChild = -1;
}

// Appends one chunk to the output. False covers a silent wait, the end of the stream and an error
// alike; callers cannot tell them apart.
bool ChildConversation::ReadSome(int waitMs)
{
    if (m_FromChild < 0)
        return false;
    pollfd ready = {m_FromChild, POLLIN, 0};
    int polled;
    while ((polled = poll(&ready, 1, waitMs)) < 0 && errno == EINTR)
    {
    }
    if (polled <= 0)
        return false;
    char buffer[4096];
    ssize_t got = read(m_FromChild, buffer, sizeof buffer);
    if (got <= 0) // a pseudo-terminal reports EIO once the program has closed it
        return false;
    // A terminal normally turns "\n" into "\r\n"; dropping "\r" lets a test expect the same text
    // through pipes and terminals.
    for (ssize_t i = 0; i < got; ++i)
        if (buffer[i] != '\r')
            m_Output.push_back(buffer[i]);
    return true;
}

// Searches everything read so far, so text split over two reads, "ques" then "tion", is found, and
// text that came earlier succeeds at once. The time bound starts anew with each chunk: it limits
// silence, not the whole wait.
bool ChildConversation::ReadUntil(std::string const& text, int timeoutSeconds)
{
    // A generous bound, only so that a broken child cannot hang the tests.
    while (m_Output.find(text) == std::string::npos)
        if (!ReadSome(timeoutSeconds * 1000))
            return false;
    return true;
}

ChildResult ChildConversation::Finish()
{
    ChildResult result;
    // A child that reads until its input ends, such as cat, would otherwise never finish, and the
    // loop below would wait out its full bound.
    CloseInput();
    while (ReadSome(kChildBoundSeconds * 1000))
    {
    }
    CloseIfOpen(m_FromChild);
    if (m_Pid > 0)
    {
        int status = 0;
        while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        if (WIFEXITED(status))
        {
            result.exited = true;
            result.exitCode = WEXITSTATUS(status);
        }
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        // Keeps the destructor from signalling a pid that the system may have given to another
        // process.
        m_Pid = -1;
    }
    result.out = m_Output;
    return result;
}

// Reads a hexadecimal mask in which bit 0 stands for signal 1: 1001 has bits 0 and 12 set and
// gives {1, 13}. A mask of zero gives an empty list, unlike a field that is not there.
std::vector<int> SignalsShown(std::string const& status, std::string const& field)
{
    size_t const at = status.find("\n" + field + ":\t");
    if (at == std::string::npos)
        return {-1};
    // The 3 counts the newline, the colon and the tab around the field's name, so parsing starts
    // at the first digit.
    unsigned long long const mask = std::strtoull(status.c_str() + at + field.size() + 3, nullptr, 16);
    std::vector<int> shown;
    for (int signal = 1; signal <= 64; ++signal)
        if (mask >> (signal - 1) & 1)
            shown.push_back(signal);
    return shown;
}
