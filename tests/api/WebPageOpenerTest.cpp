// A click on a page's web-site button starts the opener and the frames go
// on: nothing waits for its verdict. One that fails is told to the player
// at a later frame (the last error and the host's alert); one that ran is
// never told as failed, whatever the host does with SIGCHLD. A host that
// quits while its opener runs keeps nothing of it.
#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
char const kNotOpened[] = "No web browser could be started for\nhttps://games.tidewater.example/go?";

// The sample catalogue in a 720 x 540 session, each frame 0.083 s later,
// with an "xdg-open" running the given shell lines first in PATH.
class CatalogueWithOpener
{
public:
    explicit CatalogueWithOpener(std::string const& openerLines)
        : m_FrameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083"), m_Pixels(720 * 540 * 4)
    {
        m_Opener = m_Bin.WriteFile("xdg-open", "#!/bin/sh\n" + openerLines);
        chmod(m_Opener.c_str(), 0700);
        char const* path = std::getenv("PATH");
        m_Path = std::make_unique<ScopedEnv>("PATH", (m_Bin.Path() + ":" + (path ? path : "")).c_str());
        m_Bundle.AddBuiltSampleDataSets();
        m_Library = std::make_unique<LoadedLibrary>(m_Bundle.LibraryPath());
    }

    LoadedLibrary& Lib() { return *m_Library; }
    LibraryBundle& Bundle() { return m_Bundle; }
    // A file beside the opener: "<opener>.<suffix>".
    std::string OpenerFile(char const* suffix) const { return m_Opener + "." + suffix; }

    bool Start()
    {
        if (!m_Library->IsLoaded() ||
            Lib().Initialize(1234, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION) != 0)
            return false;
        Lib().EnterMenuSession(1, 720, 540);
        Frames(3);
        return !Lib().IsTheMenuSessionComplete();
    }

    void Frame()
    {
        Lib().DrawNextFrameIntoBuffer(m_Pixels.data(), 720 * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0,
                                      0);
        Lib().GetNumberOfRectsToUpdate();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }

    // A click of the primary button, a frame after each step.
    void Click(int x, int y)
    {
        Lib().SetMousePosition(x, y);
        Frame();
        QVHostEvent event = {};
        event.eventClass = QV_EVENT_CLASS_MOUSE;
        event.mouseButton = 1;
        event.eventKind = 1;
        Lib().HandleMacEvent(&event);
        Frame();
        event.eventKind = 2;
        Lib().HandleMacEvent(&event);
        Frame();
    }

    // The first game's tile, then its "Visit the web site".
    void ClickWebSite()
    {
        Click(105, 230);
        Frames(6);
        Click(400, 290);
    }

    bool NotOpenedTold() { return std::string(Lib().GetLastErrorInformation()).rfind(kNotOpened, 0) == 0; }

    // Frames until test holds, a little apart, for up to 30 seconds.
    template <class Test> bool FramesUntil(Test test)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (test())
                return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return test();
    }

    ~CatalogueWithOpener()
    {
        if (m_Library->IsLoaded())
            Lib().ShutDown();
    }

private:
    ScopedEnv m_FrameTime;
    TempDir m_Bin;
    std::string m_Opener;
    std::unique_ptr<ScopedEnv> m_Path;
    LibraryBundle m_Bundle;
    std::unique_ptr<LoadedLibrary> m_Library;
    std::vector<unsigned char> m_Pixels;
};

bool Exists(std::string const& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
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
// A host that ignores SIGCHLD, for the scope.
class IgnoredChildSignal
{
public:
    IgnoredChildSignal()
    {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGCHLD, &ignore, &m_Old);
    }
    ~IgnoredChildSignal() { sigaction(SIGCHLD, &m_Old, nullptr); }
    IgnoredChildSignal(IgnoredChildSignal const&) = delete;
    IgnoredChildSignal& operator=(IgnoredChildSignal const&) = delete;

private:
    struct sigaction m_Old;
};
} // namespace

TEST(WebPageOpener, TheClickWaitsForNoOpenerAndItsFailureIsToldAtALaterFrame)
{
    // The opener says it runs, then waits until this host has served frames
    // after the click, and fails. A frame that waited for its verdict would
    // wait for the opener, which waits for frames.
    CatalogueWithOpener session(
        "touch \"$0.started\"\nwhile [ ! -e \"$0.go\" ]; do sleep 0.01; done\nexit 3\n");
    ASSERT_TRUE(session.Start());
    session.ClickWebSite();
    ASSERT_TRUE(session.FramesUntil([&] { return Exists(session.OpenerFile("started")); }))
        << "the opener was started";
    // Frames are served while it runs, and nothing is told yet.
    session.Frames(5);
    EXPECT_FALSE(session.NotOpenedTold()) << session.Lib().GetLastErrorInformation();
    EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
    Touch(session.OpenerFile("go"));
    EXPECT_TRUE(session.FramesUntil([&] { return session.NotOpenedTold(); }))
        << session.Lib().GetLastErrorInformation();
    EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
}

TEST(WebPageOpener, AnOpenerThatRanIsNotToldAsFailedUnderAHostThatIgnoresSIGCHLD)
{
    IgnoredChildSignal host;
    CatalogueWithOpener session("touch \"$0.ran\"\nexit 0\n");
    ASSERT_TRUE(session.Start());
    session.ClickWebSite();
    // The opener and the process that watched it are gone, and the frames
    // after have read the verdict.
    EXPECT_TRUE(session.FramesUntil([&] { return Exists(session.OpenerFile("ran")) && NoChildLeft(); }));
    session.Frames(3);
    EXPECT_FALSE(session.NotOpenedTold()) << session.Lib().GetLastErrorInformation();
}

TEST(WebPageOpener, TheOpenerHoldsNoneOfTheLibrarysFiles)
{
    // The opener names every descriptor it was started with. The session
    // holds its data sets open; a program it starts (and the browser after
    // it) holds none of them, nor any other file of the bundle or home.
    CatalogueWithOpener session("for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0.fds.part\"\n"
                                "mv \"$0.fds.part\" \"$0.fds\"\nexit 0\n");
    ASSERT_TRUE(session.Start());
    session.ClickWebSite();
    std::string const list = session.OpenerFile("fds");
    ASSERT_TRUE(session.FramesUntil([&] { return Exists(list); }));
    std::string const home = session.Bundle().Home().Path();
    std::vector<std::string> held;
    FILE* file = std::fopen(list.c_str(), "re");
    ASSERT_NE(file, nullptr);
    char line[4096];
    int descriptors = 0;
    while (std::fgets(line, sizeof line, file))
    {
        ++descriptors;
        if (std::string(line).rfind(home, 0) == 0)
            held.push_back(line);
    }
    std::fclose(file);
    EXPECT_GE(descriptors, 3) << "its standard descriptors at least";
    EXPECT_TRUE(held.empty()) << held.size() << " held, the first " << held.front();
}

namespace
{
// A C host (web_page_host) that clicks the web site and shuts down at once,
// with an opener that names its standard descriptors, says it runs, and runs
// until the host has ended (or its folder is gone).
class QuittingHost
{
public:
    QuittingHost()
    {
        m_Opener =
            m_Bin.WriteFile("xdg-open", "#!/bin/sh\n"
                                        "s0=$(readlink /proc/$$/fd/0 2>/dev/null || echo -)\n"
                                        "s1=$(readlink /proc/$$/fd/1 2>/dev/null || echo -)\n"
                                        "s2=$(readlink /proc/$$/fd/2 2>/dev/null || echo -)\n"
                                        "echo \"$s0 $s1 $s2\" > \"$0.standard.$$\"\n"
                                        "mv \"$0.standard.$$\" \"$0.standard\"\n"
                                        "touch \"$0.started\"\n"
                                        "while [ -e \"$0\" ] && [ ! -e \"$0.end\" ]; do sleep 0.01; done\n");
        chmod(m_Opener.c_str(), 0700);
        char const* path = std::getenv("PATH");
        m_Path = std::make_unique<ScopedEnv>("PATH", (m_Bin.Path() + ":" + (path ? path : "")).c_str());
        m_Bundle.AddBuiltSampleDataSets();
    }
    ~QuittingHost() { Touch(m_Opener + ".end"); } // however the host ended

    ChildResult Run(int cycles, char const* way)
    {
        std::string const host = std::string(NIMBREL_BINARY_DIR) + "/tests/api_web_page_host";
        return RunProgram({host, m_Bundle.LibraryPath(), "1234", m_Opener, std::to_string(cycles), way}, "",
                          240);
    }

private:
    ScopedEnv m_FrameTime{"NIMBREL_TEST_FRAME_SECONDS", "0.083"};
    TempDir m_Bin;
    std::string m_Opener;
    std::unique_ptr<ScopedEnv> m_Path;
    LibraryBundle m_Bundle;
};
} // namespace

TEST(WebPageOpener, AHostThatQuitsWhileItsOpenerRunsKeepsNothingOfIt)
{
    // Each cycle clicks and shuts down while the opener runs (it runs until
    // the host has ended: a ShutDown that waited for it would never return).
    // A pipe the host made before the click sees its end as soon as the
    // host closes its write end: nothing started for the page holds it. No
    // child of the library is left, not even a zombie, and no descriptor,
    // across shut-downs and unloads, also where a sandbox refuses process
    // descriptors or signals. In a host whose standard descriptors are
    // closed, the opener still starts with 0, 1 and 2 open.
    struct Case
    {
        char const* way;
        int cycles;
        char const* standard; // the opener's 0, 1 and 2; null: not checked
    } const cases[] = {
        {"shutdown", 3, nullptr},
        {"unload", 3, nullptr},
        {"closed-standard", 2, "standard /dev/null /dev/null /dev/null\n"},
        // A sandbox that gives no process descriptor, or lets no signal
        // through: the opener's middle process still ends and is reaped.
        {"shutdown,refuse-process-descriptors", 3, nullptr},
        {"unload,refuse-process-descriptors", 3, nullptr},
        {"shutdown,refuse-every-signal", 3, nullptr},
        {"unload,refuse-every-signal", 3, nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.way);
        QuittingHost host;
        ChildResult const run = host.Run(c.cycles, c.way);
        ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("ends " + std::to_string(c.cycles) + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("children 0 0\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("left\n"), std::string::npos) << run.out;
        if (c.standard)
        {
            EXPECT_NE(run.out.find(c.standard), std::string::npos) << run.out;
        }
    }
}
