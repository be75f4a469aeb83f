// Fatal reports and opening URLs and documents.
#include "os/FatalReport.h"
#include "os/Platform.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(SystemMessage, WritesTheReportLineAndTheCallerEndsWith255)
{
    ChildResult child = RunInChild(
        []
        {
            ShowSystemMessage("Fatal Error", "Something broke");
            std::exit(-1);
        });
    ASSERT_TRUE(child.exited) << child.Describe();
    EXPECT_EQ(child.exitCode, 255);
    EXPECT_EQ(child.out, "SYSTEM MESSAGE: Fatal Error ... Something broke\n");
    EXPECT_EQ(child.err, "");
}

TEST(SystemMessage, ReachesTheOutputEvenWhenTheProcessIsKilled)
{
    ChildResult child = RunInChild(
        []
        {
            ShowSystemMessage("FATAL ERROR!", "text");
            _exit(-1);
        });
    EXPECT_EQ(child.exitCode, 255);
    EXPECT_EQ(child.out, "SYSTEM MESSAGE: FATAL ERROR! ... text\n");
}

TEST(SystemMessage, AReportStandardOutputDoesNotTakeReachesStandardError)
{
    // The report was lost with standard output: a program of ours said only
    // "cannot write standard output", a host nothing at all.
    std::string const line = "SYSTEM MESSAGE: Fatal Error ... Something broke\n";
    TempDir dir;
    std::string const file = dir.Path("output");
    auto outputTo = [](char const* path)
    {
        int const fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool const put = fd >= 0 && dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
        if (fd >= 0)
            close(fd);
        return put;
    };
    struct
    {
        char const* what;
        std::function<bool()> output; // what standard output is
        bool ourProgram;              // the end check of a program of ours is in force
        char const* lost;             // the error the end check names; null: nothing lost
    } const table[] = {
        {"a pipe whose reader is gone",
         []
         {
             int ends[2];
             if (pipe2(ends, O_CLOEXEC) != 0)
                 return false;
             close(ends[0]);
             bool const put = dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO;
             close(ends[1]);
             return put;
         },
         false, nullptr},
        {"/dev/full", [&] { return outputTo("/dev/full"); }, false, nullptr},
        {"closed", [] { return close(STDOUT_FILENO) == 0; }, false, nullptr},
        {"/dev/full, a program of ours", [&] { return outputTo("/dev/full"); }, true,
         "No space left on device"},
        {"closed, a program of ours", [] { return close(STDOUT_FILENO) == 0; }, true, "Bad file descriptor"},
        // Where standard output takes it, the report is there alone.
        {"a file", [&] { return outputTo(file.c_str()); }, false, nullptr},
        {"a file, a program of ours", [&] { return outputTo(file.c_str()); }, true, nullptr},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::remove(file.c_str());
        ChildResult const r = RunInChild(
            [&]
            {
                signal(SIGPIPE, SIG_IGN);
                if (!row.output())
                    _exit(125);
                if (row.ourProgram)
                    CheckStandardOutputsAsTheProgramEnds();
                FatalSystemMessage("Fatal Error", "Something broke");
            },
            60);
        EXPECT_TRUE(r.exited && r.exitCode == 255) << r.Describe() << r.err;
        bool const toFile = std::string(row.what).rfind("a file", 0) == 0;
        EXPECT_EQ(TempDir::ReadFile(file), toFile ? line : "");
        std::string said = toFile ? "" : line;
        if (row.lost)
            said += std::string("test_os: cannot write standard output: ") + row.lost + "\n";
        EXPECT_EQ(r.err, said);
    }
}

namespace
{
// The verdict on a watch, asked again and again as frames would, for up to
// 30 seconds of waiting.
EOpenerVerdict Verdict(unsigned watch)
{
    EOpenerVerdict verdict = GetOpenerVerdict(watch);
    for (int i = 0; i < 3000 && verdict == EOpenerVerdict::kWaiting; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        verdict = GetOpenerVerdict(watch);
    }
    return verdict;
}

void Touch(std::string const& path)
{
    if (FILE* file = std::fopen(path.c_str(), "we"))
        std::fclose(file);
}

// True when no child of this process is left, reaped or not.
bool NoChildLeft()
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Puts a stand-in "xdg-open" first in PATH that records its arguments, one
// per line, in a file.
class FakeOpener
{
public:
    FakeOpener()
    {
        m_Record = m_Dir.Path("record");
        std::string script = "#!/bin/sh\necho $PPID > '" + m_Record + ".parent'\n" +
                             // Read by the shell itself: one that forks blocks
                             // every signal for a moment.
                             "while IFS= read -r l; do printf '%s\\n' \"$l\"; done < /proc/$$/status > '" +
                             m_Record + ".status'\n" +
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + m_Record +
                             ".part'\nmv '" + m_Record + ".part' '" + m_Record + "'\n";
        std::string opener = m_Dir.WriteFile("bin/xdg-open", script);
        chmod(opener.c_str(), 0700);
        // Starting a program opens its file: the watch sees every start.
        m_Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_Watch < 0 || inotify_add_watch(m_Watch, opener.c_str(), IN_OPEN) < 0)
            ADD_FAILURE() << "no inotify watch on the stand-in opener";
        char const* path = std::getenv("PATH");
        m_Path = std::make_unique<ScopedEnv>("PATH", (m_Dir.Path("bin") + ":" + (path ? path : "")).c_str());
    }
    ~FakeOpener()
    {
        if (m_Watch >= 0)
            close(m_Watch);
    }

    // The recorded arguments, waiting up to 30 seconds for the opener.
    std::string Arguments() const
    {
        for (int i = 0; i < 3000 && !TempDir::Exists(m_Record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return TempDir::ReadFile(m_Record);
    }
    // The process that started the opener (read after Arguments()).
    std::string Parent() const { return TempDir::ReadFile(m_Record + ".parent"); }
    // The opener's /proc status as it started (read after Arguments()).
    std::string Status() const { return TempDir::ReadFile(m_Record + ".status"); }
    // Whether the opener has been started, once its verdict is in.
    bool Started() const
    {
        char events[4096];
        return m_Watch >= 0 && read(m_Watch, events, sizeof events) > 0;
    }

private:
    TempDir m_Dir;
    std::string m_Record;
    std::unique_ptr<ScopedEnv> m_Path;
    int m_Watch = -1;
};
} // namespace

TEST(OpenURL, OpensWebAddressesAsOneArgument)
{
    char const* urls[] = {
        "https://example.com/shop?a=1&b=2;$(touch x)",
        "HTTP://EXAMPLE.COM/",
    };
    for (char const* url : urls)
    {
        FakeOpener opener;
        unsigned const watch = StartOpeningURL(url);
        ASSERT_NE(watch, 0u) << url;
        EXPECT_EQ(Verdict(watch), EOpenerVerdict::kOpened) << url;
        EXPECT_EQ(opener.Arguments(), std::string(url) + "\n");
    }
}

TEST(OpenURL, TheOpenerIsNotLeftAsOurChild)
{
    // The opener can outlive the library (it may run as long as the browser
    // it starts): nothing of ours may wait for it, and once its verdict is
    // in no process of ours is left, not even a zombie of the host.
    FakeOpener opener;
    unsigned const watch = StartOpeningURL("https://example.com/");
    ASSERT_NE(watch, 0u);
    ASSERT_EQ(opener.Arguments(), "https://example.com/\n");
    EXPECT_NE(opener.Parent(), std::to_string(getpid()) + "\n");
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kOpened);
    EXPECT_TRUE(NoChildLeft()) << "a child of ours is left behind";
    EXPECT_EQ(GetOpenerVerdict(watch), EOpenerVerdict::kOpened) << "a watch that is over";
}

TEST(OpenURL, TheOpenerStartsWithEverySignalTheHostIgnoresAtItsDefault)
{
    // Every program of ours ignores SIGXFSZ, so that a file-size limit is a
    // failed write; the opener and the browser it starts got it ignored too,
    // and a host's other ignored signals with it; and every opener got the
    // C library's own signals (32 and 33) ignored. The shell that runs the
    // stand-in opener blocks and handles none as it starts.
    struct
    {
        char const* what;
        std::vector<int> ignored; // by the host while the opener starts
        bool blocked;             // every signal blocked on the host's thread besides
    } const table[] = {
        {"nothing ignored", {}, false},
        {"a file-size limit's signal", {SIGXFSZ}, false},
        {"a broken pipe's, a hang-up's and a user signal", {SIGPIPE, SIGHUP, SIGUSR1}, false},
        {"a broken pipe's and a file-size limit's, every signal blocked", {SIGPIPE, SIGXFSZ}, true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::vector<struct sigaction> before(row.ignored.size());
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < row.ignored.size(); ++i)
            ASSERT_EQ(sigaction(row.ignored[i], &ignore, &before[i]), 0);
        sigset_t every, mask;
        sigfillset(&every);
        ASSERT_EQ(
            pthread_sigmask(row.blocked ? SIG_BLOCK : SIG_SETMASK, row.blocked ? &every : nullptr, &mask), 0);
        FakeOpener opener;
        unsigned const watch = StartOpeningURL("https://example.com/");
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        for (size_t i = 0; i < row.ignored.size(); ++i)
            sigaction(row.ignored[i], &before[i], nullptr);
        ASSERT_NE(watch, 0u);
        ASSERT_EQ(opener.Arguments(), "https://example.com/\n");
        EXPECT_EQ(SignalsShown(opener.Status(), "SigIgn"), std::vector<int>()) << opener.Status();
        EXPECT_EQ(SignalsShown(opener.Status(), "SigBlk"), std::vector<int>()) << opener.Status();
        EXPECT_EQ(Verdict(watch), EOpenerVerdict::kOpened);
    }
}

TEST(OpenURL, RefusesEverythingButHttpAndHttps)
{
    char const* refused[] = {
        "file:///etc/passwd",
        "ftp://example.com/",
        "javascript:alert(1)",
        "mailto:a@b.c",
        "--help",
        "http:/x",
        "",
        "https://a\nb",
        " https://a",
        "/tmp/page.html",
    };
    {
        // The watch does see a start.
        FakeOpener opener;
        unsigned const watch = StartOpeningURL("https://example.com/");
        ASSERT_NE(watch, 0u);
        ASSERT_EQ(Verdict(watch), EOpenerVerdict::kOpened);
        ASSERT_TRUE(opener.Started());
    }
    for (char const* url : refused)
    {
        FakeOpener opener;
        EXPECT_EQ(StartOpeningURL(url), 0u) << url;
        EXPECT_FALSE(opener.Started()) << url;
    }
    EXPECT_EQ(StartOpeningURL(nullptr), 0u);
}

TEST(OpenDocument, PassesAnAbsolutePath)
{
    FakeOpener opener;
    unsigned const watch = StartOpeningDocument("/srv/manual.pdf");
    ASSERT_NE(watch, 0u);
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kOpened);
    EXPECT_EQ(opener.Arguments(), "/srv/manual.pdf\n");
}

TEST(OpenDocument, MakesARelativePathAbsoluteSoItIsNeverAnOption)
{
    char folder[kPlatformPathSize];
    ASSERT_GT(GetCurrentDirectory(sizeof folder, folder), 0);
    FakeOpener opener;
    unsigned const watch = StartOpeningDocument("--manual");
    ASSERT_NE(watch, 0u);
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kOpened);
    EXPECT_EQ(opener.Arguments(), std::string(folder) + "/--manual\n");
    EXPECT_EQ(StartOpeningDocument(""), 0u);
    EXPECT_EQ(StartOpeningDocument(nullptr), 0u);
}

TEST(OpenURL, WithoutAnOpenerNothingIsStarted)
{
    TempDir empty;
    // Not found in PATH, and found but not a program.
    ScopedEnv path("PATH", empty.Path().c_str());
    EXPECT_EQ(StartOpeningURL("https://example.com/"), 0u);
    empty.WriteFile("xdg-open", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(StartOpeningURL("https://example.com/"), 0u) << "not executable";
    EXPECT_TRUE(NoChildLeft());
}

namespace
{
// Puts an "xdg-open" running the given shell lines first in PATH.
class ScriptedOpener
{
public:
    explicit ScriptedOpener(std::string const& lines)
    {
        chmod(m_Dir.WriteFile("bin/xdg-open", "#!/bin/sh\n" + lines).c_str(), 0700);
        char const* path = std::getenv("PATH");
        m_Path = std::make_unique<ScopedEnv>("PATH", (m_Dir.Path("bin") + ":" + (path ? path : "")).c_str());
    }
    std::string Path(std::string const& name) const { return m_Dir.Path(name); }

private:
    TempDir m_Dir;
    std::unique_ptr<ScopedEnv> m_Path;
};

bool Running(pid_t pid)
{
    std::string const stat = TempDir::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t const close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Sets what this process does with SIGCHLD for the scope.
class ScopedChildSignal
{
public:
    explicit ScopedChildSignal(void (*handler)(int))
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &m_Old);
    }
    ~ScopedChildSignal() { sigaction(SIGCHLD, &m_Old, nullptr); }
    ScopedChildSignal(ScopedChildSignal const&) = delete;
    ScopedChildSignal& operator=(ScopedChildSignal const&) = delete;

private:
    struct sigaction m_Old;
};

// A host that reaps every child it has, as some do from their handler.
void ReapEveryChild(int)
{
    int const saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
    errno = saved;
}
} // namespace

TEST(OpenURL, AnOpenerThatFailsIsReportedAsAFailureAtALaterAsking)
{
    // xdg-open's own codes: 1 bad arguments, 3 no tool to open with, 4 the
    // action failed; and an opener ended by a signal.
    char const* const endings[] = {"exit 1\n", "exit 3\n", "exit 4\n", "kill -KILL $$\n"};
    for (char const* ending : endings)
    {
        ScriptedOpener opener(ending);
        unsigned const url = StartOpeningURL("https://example.com/");
        unsigned const document = StartOpeningDocument("/srv/manual.pdf");
        ASSERT_NE(url, 0u) << ending;
        ASSERT_NE(document, 0u) << ending;
        EXPECT_EQ(Verdict(url), EOpenerVerdict::kFailed) << ending;
        EXPECT_EQ(Verdict(document), EOpenerVerdict::kFailed) << ending;
    }
    ScriptedOpener succeeds("exit 0\n");
    EXPECT_EQ(Verdict(StartOpeningURL("https://example.com/")), EOpenerVerdict::kOpened);
    EXPECT_TRUE(NoChildLeft()) << "a child of ours is left behind";
}

TEST(OpenURL, AnOpenerThatRanIsNeverToldAsFailedWhateverTheHostDoesWithSIGCHLD)
{
    // A host that ignores SIGCHLD has its children reaped by the system; one
    // that reaps every child takes the opener's middle process too. Neither
    // may turn an opener that ran into a failure, nor hide one that failed.
    struct Case
    {
        char const* what;
        void (*handler)(int);
    } const cases[] = {{"SIGCHLD ignored", SIG_IGN}, {"every child reaped", ReapEveryChild}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedChildSignal host(c.handler);
        {
            ScriptedOpener opener("exit 0\n");
            EXPECT_EQ(Verdict(StartOpeningURL("https://example.com/")), EOpenerVerdict::kOpened);
        }
        {
            ScriptedOpener opener("exit 3\n");
            EXPECT_EQ(Verdict(StartOpeningURL("https://example.com/")), EOpenerVerdict::kFailed);
        }
    }
}

TEST(OpenURL, AnOpenerThatGoesOnRunningIsNotWaitedFor)
{
    // The opener names itself, then runs until it is told to end (as one
    // that runs the browser it starts does). Starting it and asking for its
    // verdict return while it runs: the asking sees it waiting.
    ScriptedOpener opener("echo $$ > \"$0.pid.part\"\nmv \"$0.pid.part\" \"$0.pid\"\n"
                          "while [ ! -e \"$0.end\" ]; do sleep 0.01; done\nexit 4\n");
    unsigned const watch = StartOpeningURL("https://example.com/");
    ASSERT_NE(watch, 0u);
    std::string const pidFile = opener.Path("bin/xdg-open.pid");
    for (int i = 0; i < 3000 && !TempDir::Exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string const pidText = TempDir::ReadFile(pidFile);
    ASSERT_FALSE(pidText.empty()) << "the opener was started";
    pid_t const pid = pid_t(std::stol(pidText));
    EXPECT_TRUE(Running(pid));
    EXPECT_EQ(GetOpenerVerdict(watch), EOpenerVerdict::kWaiting) << "the opener still runs";
    EXPECT_TRUE(Running(pid));
    // Its failure, once it comes, is the verdict.
    Touch(opener.Path("bin/xdg-open.end"));
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kFailed);
    EXPECT_TRUE(NoChildLeft());
}

TEST(OpenURL, AForgottenOpenerLeavesNothingBehind)
{
    ScriptedOpener opener("while [ ! -e \"$0.end\" ]; do sleep 0.01; done\nexit 4\n");
    unsigned const watch = StartOpeningURL("https://example.com/");
    ASSERT_NE(watch, 0u);
    ForgetOpener(watch);
    EXPECT_EQ(GetOpenerVerdict(watch), EOpenerVerdict::kOpened) << "no longer watched";
    Touch(opener.Path("bin/xdg-open.end"));
    // The middle process is reaped by a later start.
    ScriptedOpener next("exit 0\n");
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i)
    {
        EXPECT_EQ(Verdict(StartOpeningURL("https://example.com/")), EOpenerVerdict::kOpened);
        gone = NoChildLeft();
    }
    EXPECT_TRUE(gone);
}

namespace
{
// An opener that names itself, then runs until told to end (or its folder
// is gone), and fails then.
class LongOpener
{
public:
    LongOpener()
        : m_Script("echo $$ > \"$0.pid.$$\"\nmv \"$0.pid.$$\" \"$0.pid\"\n"
                   "while [ -e \"$0\" ] && [ ! -e \"$0.end\" ]; do sleep 0.01; done\nexit 4\n")
    {
    }
    ~LongOpener() { End(); }
    // The opener's process, waiting up to 30 seconds for it to start; 0 when
    // it does not.
    pid_t Await() const
    {
        std::string const pidFile = m_Script.Path("bin/xdg-open.pid");
        for (int i = 0; i < 3000 && !TempDir::Exists(pidFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string const text = TempDir::ReadFile(pidFile);
        return text.empty() ? 0 : pid_t(std::stol(text));
    }
    void End() const { Touch(m_Script.Path("bin/xdg-open.end")); }

private:
    ScriptedOpener m_Script;
};

// The descriptors open in this process, each with what it is.
std::vector<std::string> OpenDescriptors()
{
    std::vector<std::string> open;
    if (DIR* folder = opendir("/proc/self/fd"))
    {
        while (dirent const* entry = readdir(folder))
        {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder))
                continue;
            char target[512] = {};
            std::string const path = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t const got = readlink(path.c_str(), target, sizeof target - 1);
            open.push_back(std::string(entry->d_name) + " " + (got > 0 ? target : ""));
        }
        closedir(folder);
    }
    std::sort(open.begin(), open.end());
    return open;
}
} // namespace

TEST(OpenURL, NothingStartedHoldsADescriptorOfTheHost)
{
    // A pipe the host made for a child of its own (so not closed on exec):
    // its reader sees the end as soon as the host closes the write end, while
    // the opener still runs. The process between the library and the opener
    // never execs, so close-on-exec does nothing for it.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    LongOpener opener;
    unsigned const watch = StartOpeningURL("https://example.com/");
    ASSERT_NE(watch, 0u);
    ASSERT_NE(opener.Await(), 0) << "the opener was started";
    close(ends[1]);
    pollfd reader{ends[0], POLLIN, 0};
    EXPECT_EQ(poll(&reader, 1, 0), 1);
    EXPECT_TRUE(reader.revents & POLLHUP) << "the write end is held";
    close(ends[0]);
    opener.End();
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kFailed);
}

TEST(OpenURL, EndingTheWatchesLeavesNoChildNorDescriptorAndLetsTheOpenerRun)
{
    // As the library shuts down or is unloaded with openers still running:
    // nothing of ours is left at once (no child, not even a zombie, and no
    // descriptor), without waiting for the opener, which goes on.
    std::vector<std::string> const before = OpenDescriptors();
    LongOpener opener;
    unsigned const url = StartOpeningURL("https://example.com/");
    unsigned const document = StartOpeningDocument("/srv/manual.pdf");
    ASSERT_NE(url, 0u);
    ASSERT_NE(document, 0u);
    pid_t const running = opener.Await();
    ASSERT_NE(running, 0) << "an opener was started";
    ForgetOpener(document);
    EndOpeners();
    EXPECT_TRUE(NoChildLeft()) << "a child of ours is left behind";
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(Running(running)) << "the opener was ended";
    EXPECT_EQ(GetOpenerVerdict(url), EOpenerVerdict::kOpened) << "no longer watched";
    // Ending again, with nothing watched, does nothing.
    EndOpeners();
    EXPECT_TRUE(NoChildLeft());
}

TEST(OpenURL, AForkedCopyOfTheHostHoldsNoneOfTheWatchesDescriptors)
{
    // A copy of the host that lives on without exec must not hold a middle
    // process's lifeline (the verdict pipe) open, nor its process handle:
    // the parent's ShutDown would then wait for the middle process's own
    // bound instead of ending it at once.
    LongOpener opener;
    std::vector<std::string> const before = OpenDescriptors();
    unsigned const watch = StartOpeningURL("https://example.com/");
    ASSERT_NE(watch, 0u);
    ASSERT_NE(opener.Await(), 0) << "the opener was started";
    std::vector<std::string> watching;
    for (std::string const& open : OpenDescriptors())
        if (std::find(before.begin(), before.end(), open) == before.end())
            watching.push_back(open);
    ASSERT_FALSE(watching.empty()) << "the watch holds descriptors in the parent";
    ChildResult const copy = RunInChild(
        [&watching]
        {
            for (std::string const& open : OpenDescriptors())
                if (std::find(watching.begin(), watching.end(), open) != watching.end())
                    std::printf("held %s\n", open.c_str());
        });
    ASSERT_TRUE(copy.exited && copy.exitCode == 0) << copy.Describe();
    EXPECT_EQ(copy.out, "");
    EXPECT_EQ(GetOpenerVerdict(watch), EOpenerVerdict::kWaiting) << "the parent still watches it";
    opener.End();
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kFailed);
    EXPECT_TRUE(NoChildLeft());
}

TEST(OpenURL, AForkedCopyOfTheHostThatEndsTheWatchesLeavesTheParentsAlone)
{
    // A copy of the host that forks and runs the library's clean-up (by
    // exit, or a ShutDown of its own) has the watches' descriptors but not
    // their processes: the parent's opener is still watched to its verdict.
    LongOpener opener;
    unsigned const watch = StartOpeningURL("https://example.com/");
    ASSERT_NE(watch, 0u);
    ASSERT_NE(opener.Await(), 0) << "the opener was started";
    ChildResult const copy = RunInChild([] { EndOpeners(); });
    ASSERT_TRUE(copy.exited) << copy.Describe();
    EXPECT_EQ(GetOpenerVerdict(watch), EOpenerVerdict::kWaiting);
    opener.End();
    EXPECT_EQ(Verdict(watch), EOpenerVerdict::kFailed);
    EXPECT_TRUE(NoChildLeft());
}
