// The lines of a trial's report: a line written is never longer than a
// reader keeps, whatever its text, and is cut between characters; a reader
// keeps a line to the bound and drops (or cuts) a longer one. A write or read
// interrupted every time fails after a few tries, counted, in the helpers
// and in every place that reads a report.
#include "api/update/UpdateReport.h"
#include "api/update/UpdateTrial.h"

#include "LibraryHost.h"

#include "support/CallListener.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace
{
// A refusal of 5,007 bytes naming a set in Latin-1: a run of its symbols
// from 0xA0 to 0xBF, none of them a UTF-8 lead byte.
std::string Latin1Refusal()
{
    std::string text = "the page \"";
    while (text.size() < 5006)
        text += char(0xA0 + text.size() % 32);
    return text + "\"";
}
} // namespace

TEST(UpdateReport, ALineIsWrittenWithinTheBoundAndCutBetweenCharacters)
{
    // The kind, a space and the text make the line: 4096 bytes before its
    // break at most.
    std::string const e = "\xC3\xA9"; // one character, two bytes
    struct
    {
        char const* what;
        std::string text;
        std::string line;
        char kind = 'N';
    } const table[] = {
        {"empty", "", "Y \n", 'Y'},
        {"line breaks become spaces", "a\nb\r\nc", "N a b  c\n"},
        {"exactly the bound", std::string(4094, 'x'), "N " + std::string(4094, 'x') + "\n"},
        {"one past the bound", std::string(4095, 'x'), "N " + std::string(4094, 'x') + "\n"},
        {"a character across the bound", std::string(4093, 'x') + e, "N " + std::string(4093, 'x') + "\n"},
        {"a character that ends at the bound", std::string(4092, 'x') + e + "y",
         "N " + std::string(4092, 'x') + e + "\n"},
        {"far past the bound, with breaks", std::string(9000, '\n'), "N " + std::string(4094, ' ') + "\n"},
        {"a four-byte character across the bound", std::string(4092, 'x') + "\xF0\x9F\x98\x80",
         "N " + std::string(4092, 'x') + "\n"},
        {"a four-byte character with one byte past the bound", std::string(4091, 'x') + "\xF0\x9F\x98\x80",
         "N " + std::string(4091, 'x') + "\n"},
        {"a three-byte character with one byte past the bound", std::string(4092, 'x') + "\xE2\x82\xAC",
         "N " + std::string(4092, 'x') + "\n"},
        // Latin-1, as data set names are: 0x80-0xBF are characters there,
        // and no UTF-8 character is split.
        {"Latin-1 text far past the bound", Latin1Refusal(), "N " + Latin1Refusal().substr(0, 4094) + "\n"},
        {"a Latin-1 letter at the bound", std::string(4093, 'x') + "\xE9t\xE9",
         "N " + std::string(4093, 'x') + "\xE9\n"},
        {"bytes that continue no character", std::string(5000, '\x80'),
         "N " + std::string(4094, '\x80') + "\n"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(UpdateReportLine(row.kind, row.text), row.line);
    }
}

TEST(UpdateReport, AReaderKeepsLinesToTheBound)
{
    auto const read = [](std::string const& bytes, CUpdateReportReader reader)
    {
        std::vector<std::string> lines;
        for (char c : bytes)
            if (reader.Take(c))
                lines.push_back(reader.Line());
        if (reader.TakeEnd())
            lines.push_back(reader.Line() + "<end>");
        return lines;
    };
    using Lines = std::vector<std::string>;
    auto const cut = CUpdateReportReader::ELongLines::Cut;
    EXPECT_EQ(read("Y \n", CUpdateReportReader()), Lines({"Y "}));
    EXPECT_EQ(read("a\n\nb", CUpdateReportReader(4)), Lines({"a", "", "b<end>"}));
    EXPECT_EQ(read("abcd\nabcde\nok\n", CUpdateReportReader(4)), Lines({"abcd", "ok"}))
        << "a line past the bound is dropped whole";
    EXPECT_EQ(read("abcdef\nok\nabcdefg", CUpdateReportReader(4, cut)), Lines({"abcd", "ok", "abcd<end>"}));
    EXPECT_EQ(read("abcdefgh", CUpdateReportReader(4)), Lines()) << "nor kept at the end";
    // A line written within the bound is read whole.
    std::string const written = UpdateReportLine('N', std::string(9000, 'z'));
    Lines const got = read(written, CUpdateReportReader());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "N " + std::string(4094, 'z'));
}

namespace
{
// Writes and reads of a report that every time fail as interrupted,
// counted: in this process by a system call filter whose trap answers them
// (the helpers, the host's look), in the trial program and its trial by this
// process, which answers their calls (the watcher, the trial's reader of its
// own output). Each makes an interrupted call again as the file layer makes
// one (8 in all) and then takes it as failed: none loops back on its own.
int const kTriesOfACall = 8;

std::atomic<int> s_TrappedCalls{0};

void AnswerTrappedCall(int, siginfo_t*, void* context)
{
    ++s_TrappedCalls;
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -EINTR;
}

// The filter's first steps: anything but the call on x86-64 goes on.
std::vector<sock_filter> CallOnly(int call)
{
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
}

// Every call (read or write) of the descriptor in this thread fails as
// interrupted, counted in s_TrappedCalls.
bool TrapCallsOf(int call, int descriptor)
{
    struct sigaction action = {};
    action.sa_sigaction = AnswerTrappedCall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) != 0)
        return false;
    std::vector<sock_filter> filter = CallOnly(call);
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(descriptor), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

} // namespace

TEST(UpdateReport, AWriteOrReadASignalInterruptsEveryTimeFailsAfterAFewTries)
{
    // Every write to a report's pipe, or every read of it, interrupted (a
    // filter's trap answers each as a signal that does not restart calls
    // leaves it, and counts it): the call is made again a few times, as the
    // file layer makes one (8 in all), and then fails as any other, with
    // EINTR; it never waits without end. Beside them, a call that can go on
    // goes on.
    struct Row
    {
        char const* what;
        bool write;
        bool interrupted;
        std::string out;
    } const table[] = {
        {"a write interrupted every time", true, true,
         "failed EINTR after " + std::to_string(kTriesOfACall) + " tries\n"},
        {"a read interrupted every time", false, true,
         "failed EINTR after " + std::to_string(kTriesOfACall) + " tries\n"},
        {"a write with room", true, false, "wrote\n"},
        {"a read with a line waiting", false, false, "read 9\n"}, // "R Frames" and its break
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult r = RunInChild(
            [&]
            {
                int ends[2];
                if (pipe(ends) != 0)
                    std::exit(3);
                std::string const line = UpdateReportLine('R', "Frames");
                if (!row.write && write(ends[1], line.data(), line.size()) != ssize_t(line.size()))
                    std::exit(3);
                if (row.interrupted && !TrapCallsOf(row.write ? SYS_write : SYS_read, ends[row.write ? 1 : 0]))
                    std::exit(4);
                char bytes[64];
                bool done;
                ssize_t got = 0;
                errno = 0;
                if (row.write)
                    done = WriteWholeReport(ends[1], line);
                else
                    done = (got = ReadReport(ends[0], bytes, sizeof bytes)) >= 0;
                int const error = errno;
                if (!done)
                    std::printf("failed %s after %d tries\n", error == EINTR ? "EINTR" : std::strerror(error),
                                s_TrappedCalls.load());
                else if (row.write)
                    std::printf("wrote\n");
                else
                    std::printf("read %zd\n", got);
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

namespace
{
// The program folder of a bundle with the sample's sets and a staged set in
// "Update", as the library leaves it before a trial.
struct StagedScene
{
    LibraryBundle bundle;

    StagedScene()
    {
        std::string const update = bundle.Resources() + "/Update";
        std::filesystem::create_directories(update);
        std::filesystem::copy_file(BuiltSampleResources() + "/Channel.dat", update + "/Channel.dat");
    }
};

// What names a descriptor: "pipe:[...]" for a pipe; empty when it cannot be
// read.
std::string DescriptorTarget(pid_t process, long descriptor)
{
    char link[64], target[256];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%ld", int(process), descriptor);
    ssize_t const got = readlink(link, target, sizeof target - 1);
    return got > 0 ? std::string(target, size_t(got)) : std::string();
}

// The process (thread group) of a thread; -1 when it is gone.
pid_t ProcessOfThread(pid_t thread)
{
    std::string const status = TempDir::ReadFile("/proc/" + std::to_string(thread) + "/status");
    size_t const at = status.find("\nTgid:");
    return at == std::string::npos ? -1 : pid_t(std::atol(status.c_str() + at + 6));
}

struct ProgramRun
{
    int interrupted = 0; // reads this process failed as interrupted
    std::string report;  // what the program reported
    int status = -1;
};

// The shipped trial program on the scene's trial folder, its reads of pipes
// (in the program itself, or in the trial below it) answered here, each as
// interrupted; every other call goes on. At most two minutes.
ProgramRun RunProgramWithPipeReadsInterrupted(StagedScene const& scene, bool inTheTrial)
{
    ProgramRun run;
    std::string const folder = scene.bundle.Resources() + "/Update/Trial";
    std::filesystem::create_directories(folder);
    for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
        std::filesystem::copy_file(BuiltSampleResources() + "/" + set, folder + "/" + set);
    int sockets[2], report[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return run;
    if (pipe2(report, O_CLOEXEC) != 0)
        return run;
    std::string const program = std::string(NIMBREL_BINARY_DIR) + "/api/NimbrelTrial";
    std::string const host = std::to_string(getpid());
    std::fflush(nullptr);
    pid_t const child = fork();
    if (child == 0)
    {
        std::vector<sock_filter> filter = CallOnly(SYS_read);
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
        if (dup2(report[1], 3) != 3 || !HandCallsOver(sockets[1], filter))
            _exit(125);
        execl(program.c_str(), program.c_str(), folder.c_str(), "3", host.c_str(), "4321", "3", "19.5",
              "Crystal Reef", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(sockets[1]);
    close(report[1]);
    int const listener = child > 0 ? ReceiveDescriptor(sockets[0]) : -1;
    close(sockets[0]);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool reportEnded = false;
    while (listener >= 0 && std::chrono::steady_clock::now() < deadline)
    {
        pollfd watched[2] = {{listener, POLLIN, 0}, {report[0], POLLIN, 0}};
        if (poll(watched, reportEnded ? 1 : 2, 100) < 0 && errno != EINTR)
            break;
        if (!reportEnded && watched[1].revents)
        {
            char chunk[4096];
            ssize_t const got = read(report[0], chunk, sizeof chunk);
            if (got > 0)
                run.report.append(chunk, size_t(got));
            else
                reportEnded = true;
        }
        if (watched[0].revents & (POLLHUP | POLLERR))
            break; // no process of the program is left
        if (!(watched[0].revents & POLLIN))
            continue;
        seccomp_notif call;
        if (!TakeCall(listener, call))
            continue;
        pid_t const process = ProcessOfThread(pid_t(call.pid));
        bool const chosen = (process == child) != inTheTrial &&
                            DescriptorTarget(pid_t(call.pid), long(int(call.data.args[0]))).rfind("pipe:", 0) == 0;
        if (chosen)
            ++run.interrupted;
        AnswerCall(listener, call, chosen ? EINTR : 0);
    }
    if (listener >= 0)
        close(listener);
    if (child > 0)
    {
        kill(child, SIGKILL);
        while (waitpid(child, &run.status, 0) < 0 && errno == EINTR)
        {
        }
    }
    char chunk[4096];
    ssize_t got;
    while ((got = read(report[0], chunk, sizeof chunk)) > 0)
        run.report.append(chunk, size_t(got));
    close(report[0]);
    return run;
}
} // namespace

TEST(UpdateReport, EveryPlaceThatReadsAReportTakesAReadInterruptedEveryTimeAsFailedAfterAFewTries)
{
    // The host's look at the report: each look makes the read 8 times and
    // returns, the trial still running; the next look tries afresh.
    {
        StagedScene scene;
        ChildResult r = RunInChild(
            [&]
            {
                if (chdir(scene.bundle.Resources().c_str()) != 0)
                    std::exit(3);
                CUpdateTrial trial;
                if (!trial.Start())
                    std::exit(4);
                // The report's end here is the only pipe read without
                // waiting.
                int report = -1;
                for (int descriptor = 3; descriptor < 1024 && report < 0; ++descriptor)
                {
                    int const flags = fcntl(descriptor, F_GETFL);
                    if (flags >= 0 && (flags & O_NONBLOCK) && (flags & O_ACCMODE) == O_RDONLY &&
                        DescriptorTarget(getpid(), descriptor).rfind("pipe:", 0) == 0)
                        report = descriptor;
                }
                if (report < 0 || !TrapCallsOf(SYS_read, report))
                    std::exit(5);
                bool const first = trial.Poll() == CUpdateTrial::EState::Running;
                int const once = s_TrappedCalls.exchange(0);
                bool const second = trial.Poll() == CUpdateTrial::EState::Running;
                int const twice = s_TrappedCalls.exchange(0);
                trial.Cancel(true);
                std::printf("looks %d %d running %d %d\n", once, twice, int(first), int(second));
                std::fflush(stdout);
                _exit(0);
            },
            120);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, "looks " + std::to_string(kTriesOfACall) + " " + std::to_string(kTriesOfACall) +
                             " running 1 1\n");
    }
    // The trial program's watcher, and the trial's reader of what it prints:
    // each gives up after 8 reads. The watcher's trial can then tell it
    // nothing, and the trial is lost ("L"); the trial goes on without its
    // output and passes the sample's sets.
    struct Row
    {
        char const* what;
        bool inTheTrial;
        char const* verdict; // the start of the report
    } const table[] = {
        {"the watcher", false, "L "},
        {"the trial's reader of its output", true, "Y "},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        StagedScene scene;
        ProgramRun const run = RunProgramWithPipeReadsInterrupted(scene, row.inTheTrial);
        EXPECT_EQ(run.interrupted, kTriesOfACall) << run.report;
        EXPECT_EQ(run.report.rfind(row.verdict, 0), 0u) << run.report;
        EXPECT_EQ(std::count(run.report.begin(), run.report.end(), '\n'), 1) << "one verdict line";
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    }
}
