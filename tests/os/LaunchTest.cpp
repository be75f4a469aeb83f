// Fatal reports and opening URLs and documents.
#include "os/Platform.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

namespace
{
// Puts a stand-in "xdg-open" first in PATH that records its arguments, one
// per line, in a file.
class FakeOpener
{
public:
    FakeOpener()
    {
        m_Record = m_Dir.Path("record");
        std::string script = "#!/bin/sh\necho $PPID > '" + m_Record + ".parent'\n" +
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
    // Whether the opener has been started. A call that starts it returns only
    // once it runs (the spawn returns after the program is executed, and the
    // middle process is waited for), so this needs no waiting.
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
        EXPECT_EQ(OpenURL(url), 0) << url;
        EXPECT_EQ(opener.Arguments(), std::string(url) + "\n");
    }
}

TEST(OpenURL, TheOpenerIsNotLeftAsOurChild)
{
    // The opener can outlive the library (it may run as long as the browser
    // it starts): nothing of ours may wait for it, and it never becomes a
    // zombie of the host.
    FakeOpener opener;
    ASSERT_EQ(OpenURL("https://example.com/"), 0);
    ASSERT_EQ(opener.Arguments(), "https://example.com/\n");
    EXPECT_NE(opener.Parent(), std::to_string(getpid()) + "\n");
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child of ours is left behind";
    EXPECT_EQ(errno, ECHILD);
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
        ASSERT_EQ(OpenURL("https://example.com/"), 0);
        ASSERT_TRUE(opener.Started());
    }
    for (char const* url : refused)
    {
        FakeOpener opener;
        EXPECT_EQ(OpenURL(url), 1) << url;
        EXPECT_FALSE(opener.Started()) << url;
    }
    EXPECT_EQ(OpenURL(nullptr), 1);
}

TEST(OpenDocument, PassesAnAbsolutePath)
{
    FakeOpener opener;
    EXPECT_EQ(OpenDocument("/srv/manual.pdf"), 0);
    EXPECT_EQ(opener.Arguments(), "/srv/manual.pdf\n");
}

TEST(OpenDocument, MakesARelativePathAbsoluteSoItIsNeverAnOption)
{
    char folder[kPlatformPathSize];
    ASSERT_GT(GetCurrentDirectory(sizeof folder, folder), 0);
    FakeOpener opener;
    EXPECT_EQ(OpenDocument("--manual"), 0);
    EXPECT_EQ(opener.Arguments(), std::string(folder) + "/--manual\n");
    EXPECT_EQ(OpenDocument(""), 1);
    EXPECT_EQ(OpenDocument(nullptr), 1);
}

TEST(OpenURL, WithoutAnOpenerReportsFailure)
{
    TempDir empty;
    ScopedEnv path("PATH", empty.Path().c_str());
    EXPECT_EQ(OpenURL("https://example.com/"), 1);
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
} // namespace

TEST(OpenURL, AnOpenerThatFailsIsReportedAsAFailure)
{
    // xdg-open's own codes: 1 bad arguments, 3 no tool to open with, 4 the
    // action failed; and an opener ended by a signal.
    char const* const endings[] = {"exit 1\n", "exit 3\n", "exit 4\n", "kill -KILL $$\n"};
    for (char const* ending : endings)
    {
        ScriptedOpener opener(ending);
        EXPECT_EQ(OpenURL("https://example.com/"), 1) << ending;
        EXPECT_EQ(OpenDocument("/srv/manual.pdf"), 1) << ending;
    }
    ScriptedOpener succeeds("exit 0\n");
    EXPECT_EQ(OpenURL("https://example.com/"), 0);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child of ours is left behind";
}

TEST(OpenURL, AnOpenerThatGoesOnRunningCountsAsStartedAndIsNotWaitedFor)
{
    // The opener names itself, then runs until it is killed (as one that
    // runs the browser it starts does).
    ScriptedOpener opener("echo $$ > \"$0.pid.part\"\nmv \"$0.pid.part\" \"$0.pid\"\nexec sleep 600\n");
    EXPECT_EQ(OpenURL("https://example.com/"), 0);
    std::string const pidFile = opener.Path("bin/xdg-open.pid");
    for (int i = 0; i < 3000 && !TempDir::Exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string const pidText = TempDir::ReadFile(pidFile);
    ASSERT_FALSE(pidText.empty()) << "the opener was started";
    pid_t const pid = pid_t(std::stol(pidText));
    EXPECT_TRUE(Running(pid)) << "the call returned while the opener still ran";
    EXPECT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "the opener is not our child";
    EXPECT_EQ(errno, ECHILD);
}
