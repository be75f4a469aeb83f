/*
 * Forks a child for each row and polls the children until they have ended, starting a waiting row
 * whenever a slot is free. A child sends its output to a file named by the row's number and tells
 * its result only by how it ends. Once no row runs, the parent goes through them in order and
 * turns each bad ending into a failure of the current test, quoting that file.
 */
#include "SideBySide.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A bound against a row that hangs, never a measure of its speed: far more
// than the slowest row of the sanitizer build takes on two loaded cores.
auto const kRowBound = std::chrono::minutes(20);

// Counts the failed parts the current test has so far. A forked child inherits those recorded
// before the fork, so only a rise above the earlier count tells of the row's own failures.
int FailedParts()
{
    ::testing::TestResult const* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failed += result->GetTestPartResult(i).failed();
    return failed;
}

// The parent's record of one child; pid stays negative when fork failed, and status is what
// waitpid filled in.
struct Row
{
    pid_t pid = -1;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
    int status = 0;
    bool timedOut = false;
};
} // namespace

void RunRowsSideBySide(size_t rows, std::function<void(size_t row)> const& run)
{
    cpu_set_t usable;
    // Counts the processors in this process's affinity mask; with the clamp below, 1 gives 2 rows
    // at once and 16 gives 6.
    size_t atOnce = sched_getaffinity(0, sizeof usable, &usable) == 0 ? size_t(CPU_COUNT(&usable)) : 2;
    // Six at most: each row copies a bundle of some fifty megabytes and runs
    // its launchers.
    atOnce = std::min<size_t>(std::max<size_t>(atOnce, 2), 6);
    TempDir outputs;
    int const failedBefore = FailedParts();
    std::vector<Row> started(rows);
    size_t next = 0, running = 0;
    while (next < rows || running > 0)
    {
        while (next < rows && running < atOnce)
        {
            std::string const output = outputs.Path(std::to_string(next));
            // Text still buffered at the fork would be copied into the child and written again to
            // the row's file.
            std::fflush(nullptr);
            pid_t const pid = fork();
            if (pid == 0)
            {
                int const fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
                    _exit(125);
                // A process group of its own lets the parent kill the programs the row started
                // along with it.
                setpgid(0, 0);
                // Whatever the row throws ends the row, never goes on into
                // the test program's other tests in this copy of it.
                try
                {
                    run(next);
                }
                catch (std::exception const& thrown)
                {
                    ADD_FAILURE() << "the row threw: " << thrown.what();
                }
                catch (...)
                {
                    ADD_FAILURE() << "the row threw";
                }
                // _exit flushes no stdio buffer, so the row's last messages would be lost without
                // this.
                std::fflush(nullptr);
                _exit(FailedParts() > failedBefore ? 1 : 0);
            }
            started[next].pid = pid;
            started[next].deadline = std::chrono::steady_clock::now() + kRowBound;
            // A row that could not be forked takes no slot and is never waited for; the last loop
            // reports it.
            started[next].done = pid < 0;
            running += pid > 0;
            ++next;
        }
        for (Row& row : started)
        {
            if (row.done || row.pid <= 0)
                continue;
            pid_t const ended = waitpid(row.pid, &row.status, WNOHANG);
            // A row already reaped by this waitpid is not timed out, even past its deadline.
            if (ended == 0 && std::chrono::steady_clock::now() >= row.deadline)
            {
                row.timedOut = true;
                kill(-row.pid, SIGKILL);
                // Reaches the child itself should it not lead a group.
                kill(row.pid, SIGKILL);
                waitpid(row.pid, &row.status, 0);
            }
            if (ended != 0 || row.timedOut)
            {
                row.done = true;
                --running;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = 0; i < rows; ++i)
    {
        Row const& row = started[i];
        if (row.pid > 0 && !row.timedOut && WIFEXITED(row.status) && WEXITSTATUS(row.status) == 0)
            continue;
        std::string const said = TempDir::ReadFile(outputs.Path(std::to_string(i)));
        ADD_FAILURE() << "row " << i << " of " << rows << " "
                      << (row.pid < 0             ? "could not be started"
                          : row.timedOut          ? "did not end within its bound"
                          : WIFEXITED(row.status) ? "found a failure"
                                                  : "ended by signal " + std::to_string(WTERMSIG(row.status)))
                      << ":\n"
                      << said;
    }
}
