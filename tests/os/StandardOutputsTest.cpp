// A program's end checks its standard output and error: each row runs, in a
// child, what a program of ours does (the two first calls, a print, an
// exit()) with the outputs and the system calls of the row, and reads the
// status and what was said.
#include "os/AtomicFile.h"
#include "os/Platform.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostSandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Fails every call of the system call on the descriptor (its first
// argument) with the error, in this process from now on; any descriptor
// when descriptor is -1. 0 once in force.
int FailCallOn(int call, int descriptor, int error)
{
    sock_filter filter[12];
    int n = LoadCallNumber(filter);
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 1, 0);
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    if (descriptor >= 0)
    {
        filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
        filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(descriptor), 1, 0);
        filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA));
    return PutFilterInForce(filter, n);
}

// Puts the file at path (or /dev/full) on the descriptor; false when it cannot.
bool OutputTo(int descriptor, char const* path)
{
    int const fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool const put = fd >= 0 && dup2(fd, descriptor) == descriptor;
    if (fd >= 0)
        close(fd);
    return put;
}

// A pipe whose reader is gone on the descriptor.
bool ClosedPipeOn(int descriptor)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    close(ends[0]);
    bool const put = dup2(ends[1], descriptor) == descriptor;
    close(ends[1]);
    return put;
}

std::string const kPrinted = "a line of the program's output\n";
} // namespace

TEST(StandardOutputs, ALostWriteIsSaidWithItsErrorAndOnlyAStatusOfZeroBecomesOne)
{
    TempDir dir;
    std::string const file = dir.Path("output");
    struct Row
    {
        char const* what;
        std::function<bool()> before; // the outputs as the program is started
        std::function<bool()> after;  // what the system does once the program runs
        bool print;
        int status;          // the program's own exit status
        int ended;           // the status the run ends with
        std::string said;    // on standard error after "test_os: " ("": nothing)
        std::string written; // what the file holds in the end
    } const table[] = {
        {"a plain file", [&] { return OutputTo(1, file.c_str()); }, [] { return true; }, true, 0, 0, "",
         kPrinted},
        {"a plain file, the program's own failure", [&] { return OutputTo(1, file.c_str()); },
         [] { return true; }, true, 3, 3, "", kPrinted},
        {"/dev/full", [] { return OutputTo(1, "/dev/full"); }, [] { return true; }, true, 0, 1,
         "cannot write standard output: " + std::string(std::strerror(ENOSPC)) + "\n", ""},
        {"/dev/full, the program's own failure kept", [] { return OutputTo(1, "/dev/full"); },
         [] { return true; }, true, 3, 3,
         "cannot write standard output: " + std::string(std::strerror(ENOSPC)) + "\n", ""},
        {"/dev/full with nothing printed", [] { return OutputTo(1, "/dev/full"); }, [] { return true; },
         false, 0, 0, "", ""},
        // Started without standard output: a file opened later is not
        // given its number, and gets none of the prints.
        {"no standard output", [] { return close(1) == 0; },
         [&] { return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) > 2; }, true, 0, 1,
         "cannot write standard output: " + std::string(std::strerror(EBADF)) + "\n", ""},
        {"no standard output, nothing printed", [] { return close(1) == 0; }, [] { return true; }, false, 0,
         0, "", ""},
        // The parts of the check itself that fail.
        {"every write interrupted", [&] { return OutputTo(1, file.c_str()); },
         [] { return FailCallOn(SYS_write, 1, EINTR) == 0; }, true, 0, 1,
         "cannot write standard output: " + std::string(std::strerror(EINTR)) + "\n", ""},
        {"the close check fails", [&] { return OutputTo(1, file.c_str()); },
         [] { return FailCallOn(SYS_close, -1, EIO) == 0; }, true, 0, 1,
         "cannot write standard output: " + std::string(std::strerror(EIO)) + "\n", kPrinted},
        {"the close check interrupted", [&] { return OutputTo(1, file.c_str()); },
         [] { return FailCallOn(SYS_close, -1, EINTR) == 0; }, true, 0, 0, "", kPrinted},
        {"no descriptor left for the close check's copy", [&] { return OutputTo(1, file.c_str()); },
         []
         {
             rlimit limit = {64, 64};
             if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                 return false;
             while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0)
             {
             }
             return errno == EMFILE;
         },
         true, 0, 0, "", kPrinted},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::remove(file.c_str());
        ChildResult const r = RunInChild(
            [&]
            {
                if (!row.before())
                    _exit(125);
                TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
                CheckStandardOutputsAsTheProgramEnds();
                if (!row.after())
                    _exit(126);
                if (row.print)
                    std::fputs(kPrinted.c_str(), stdout);
                std::exit(row.status);
            },
            60);
        EXPECT_TRUE(r.exited && r.exitCode == row.ended) << r.Describe() << r.err;
        if (row.said.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(": " + row.said), std::string::npos) << r.err;
        EXPECT_EQ(TempDir::ReadFile(file), row.written);
    }
}

namespace
{
// Refuses (EPERM) every open of a path-only descriptor (O_PATH) in this
// process from now on; 0 once in force.
int RefusePathOnlyOpens()
{
    sock_filter filter[12];
    int n = LoadCallNumber(filter);
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_openat), 1, 0);
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]));
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unsigned(O_PATH), 1, 0);
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(EPERM) & SECCOMP_RET_DATA));
    return PutFilterInForce(filter, n);
}
} // namespace

TEST(StandardOutputs, ADescriptorTheProgramStartedWithoutTakesNoWriteNorAnyFileNamedThroughIt)
{
    // It was filled with /dev/null: what a program wrote to /dev/stdout or
    // /proc/self/fd/1 went there, and the program told of its success. A
    // folder would do no better: a program told to read a folder through
    // /dev/stdin would walk it.
    TempDir dir;
    struct
    {
        char const* what;
        int descriptor;      // the one the program is started without
        char const* name;    // the system's name for it
        bool sandbox;        // a path-only descriptor cannot be opened
        char const* written; // how a write through the names ends
        char const* read;    // how opening them to read ends
        char const* listed;  // how listing them as a folder ends
        bool taken;          // a file opened later takes the descriptor's number
    } const table[] = {
        {"no standard input", 0, "/dev/stdin", false, "Bad file descriptor",
         "Too many levels of symbolic links", "Not a directory", false},
        {"no standard output", 1, "/dev/stdout", false, "Bad file descriptor",
         "Too many levels of symbolic links", "Not a directory", false},
        {"no standard error", 2, "/dev/stderr", false, "Bad file descriptor",
         "Too many levels of symbolic links", "Not a directory", false},
        // Where the sandbox refuses what holds the descriptor, it stays
        // closed, as the program was started: a name through it names
        // nothing, and the first file opened takes its number.
        {"no standard output, in a sandbox", 1, "/dev/stdout", true, "No such file or directory",
         "No such file or directory", "No such file or directory", true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string const results = dir.Path("results");
        std::string const later = dir.Path("later");
        ChildResult const r = RunInChild(
            [&]
            {
                int const fd = open(results.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                int const report = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 10);
                if (report < 0 || close(fd) != 0 || close(row.descriptor) != 0)
                    _exit(125);
                if (row.sandbox && RefusePathOnlyOpens() != 0)
                    _exit(125);
                TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
                CheckStandardOutputsAsTheProgramEnds();
                errno = 0;
                bool const wrote = write(row.descriptor, "x", 1) == 1;
                dprintf(report, "write: %s\n", wrote ? "taken" : std::strerror(errno));
                std::string const own = "/proc/self/fd/" + std::to_string(row.descriptor);
                for (std::string const& name : {std::string(row.name), own})
                {
                    errno = 0;
                    bool const through = WriteFileThroughLinks(name.c_str(), "picture", 7);
                    dprintf(report, "%s: %s", name.c_str(), through ? "taken" : std::strerror(errno));
                    errno = 0;
                    int const opened = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    dprintf(report, "; %s", opened >= 0 ? "taken" : std::strerror(errno));
                    errno = 0;
                    DIR* const listing = opendir(name.c_str());
                    dprintf(report, "; %s\n", listing ? "taken" : std::strerror(errno));
                }
                int const opened = open(later.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                dprintf(report, "opened: %s\n", opened == row.descriptor ? "its number" : "another");
                std::exit(0);
            },
            60);
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        std::string const through =
            std::string(": ") + row.written + "; " + row.read + "; " + row.listed + "\n";
        EXPECT_EQ(TempDir::ReadFile(results), "write: Bad file descriptor\n" + std::string(row.name) +
                                                  through + "/proc/self/fd/" +
                                                  std::to_string(row.descriptor) + through +
                                                  "opened: " + (row.taken ? "its number" : "another") + "\n");
        EXPECT_EQ(TempDir::ReadFile(later), "");
    }
}

namespace
{
// Puts this process in a mount namespace of its own whose /proc is an empty
// folder (a user namespace too where the account may not make one alone).
// False when the system gives none.
bool WithoutProc()
{
    uid_t const uid = geteuid();
    gid_t const gid = getegid();
    if (unshare(CLONE_NEWNS) != 0)
    {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        std::string const users = "0 " + std::to_string(uid) + " 1\n";
        std::string const groups = "0 " + std::to_string(gid) + " 1\n";
        auto write = [](char const* path, std::string const& text)
        {
            int const fd = open(path, O_WRONLY | O_CLOEXEC);
            bool const written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
                close(fd);
            return written;
        };
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", users) ||
            !write("/proc/self/gid_map", groups))
            return false;
    }
    // Nothing mounted here reaches the system's own namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}
} // namespace

TEST(StandardOutputs, WithoutProcTheRootFolderHoldsADescriptorTheProgramStartedWithout)
{
    // No name leads to a descriptor there: the root folder holds it, and it
    // takes no write and no file's number.
    TempDir dir;
    std::string const later = dir.Path("later");
    ChildResult const r = RunInChild(
        [&]
        {
            if (!WithoutProc())
                _exit(124);
            if (close(STDOUT_FILENO) != 0)
                _exit(125);
            CheckStandardOutputsAsTheProgramEnds();
            errno = 0;
            bool const wrote = write(STDOUT_FILENO, "x", 1) == 1;
            int const flags = fcntl(STDOUT_FILENO, F_GETFL);
            struct stat held, root;
            bool const isRoot = fstat(STDOUT_FILENO, &held) == 0 && stat("/", &root) == 0 &&
                                held.st_dev == root.st_dev && held.st_ino == root.st_ino;
            int const opened = open(later.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            std::fprintf(stderr, "write: %s; path only: %d; the root folder: %d; opened: %s\n",
                         wrote ? "taken" : std::strerror(errno), flags >= 0 && (flags & O_PATH) != 0, isRoot,
                         opened == STDOUT_FILENO ? "its number" : "another");
            _exit(0);
        },
        60);
    if (r.exited && r.exitCode == 124)
        GTEST_SKIP() << "the system gives this account no mount namespace";
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
    EXPECT_EQ(r.err, "write: Bad file descriptor; path only: 1; the root folder: 1; opened: another\n");
}

TEST(StandardOutputs, AReportThatCannotBeHeardStillEndsTheRunNonZero)
{
    // Standard output lost, and the standard error the report goes to lost
    // too: no signal ends the run, its status says it.
    struct
    {
        char const* what;
        std::function<bool()> error; // what standard error is
    } const table[] = {
        {"standard error closed", [] { return close(2) == 0; }},
        {"standard error a pipe whose reader is gone", [] { return ClosedPipeOn(2); }},
        {"standard error /dev/full", [] { return OutputTo(2, "/dev/full"); }},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult const r = RunInChild(
            [&]
            {
                signal(SIGPIPE, SIG_DFL);
                if (!ClosedPipeOn(1) || !row.error())
                    _exit(125);
                TakeFileSizeLimitsAndBrokenPipesAsFailedWrites();
                CheckStandardOutputsAsTheProgramEnds();
                std::fputs(kPrinted.c_str(), stdout);
                std::fputs(kPrinted.c_str(), stderr);
                std::exit(0);
            },
            60);
        EXPECT_TRUE(r.exited && r.exitCode == 1) << r.Describe();
    }
}
