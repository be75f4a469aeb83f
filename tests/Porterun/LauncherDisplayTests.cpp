// The launcher in a real window: the SDL2 backend on a virtual X display.
#include "LauncherFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

// An Xvfb server on a free display number, ended with the object.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        for (int n = 90 + getpid() % 50; n < 200 && m_Pid <= 0; ++n)
        {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st;
            if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0)
                continue;
            std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb",        display.c_str(), "-screen", "0",
                                  "1024x768x24", "-nolisten",     "tcp",     nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0)
            {
                m_Why = "Xvfb cannot be started (is the xvfb package installed?)";
                return;
            }
            // Ready when its socket appears; gone when it exits early.
            for (int i = 0; i < 100; ++i)
            {
                if (stat(socket.c_str(), &st) == 0)
                {
                    m_Pid = pid;
                    m_Display = display;
                    return;
                }
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_Why.empty())
            m_Why = "Xvfb did not open a display";
    }
    ~VirtualDisplay()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    bool Ready() const { return m_Pid > 0; }
    const std::string& Display() const { return m_Display; }
    const std::string& Why() const { return m_Why; }

private:
    pid_t m_Pid = 0;
    std::string m_Display;
    std::string m_Why;
};

} // namespace

TEST(LauncherOnADisplay, TheSDLWindowOpensPlaysTheGameAndCloses)
{
    VirtualDisplay display;
    if (!display.Ready())
        GTEST_SKIP() << "skipped: " << display.Why();
    LauncherBundle bundle;
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    bundle.Agree();
    std::string shot = bundle.Path("window.png");
    // The X and SDL libraries keep allocations to the end of the process;
    // leak reports here would be theirs, not the launcher's.
    std::string hover = bundle.Path("hover.png");
    LauncherRun run = bundle.Run("wait 1.0\nmove 638 480\nwait 0.3\ndump " + hover +
                                     "\nclick 513 480\nwait 3.0\ndump " + shot + "\nclose\n",
                                 {{"DISPLAY", display.Display()},
                                  {"SAMPLE_GAME_SECONDS", "1"},
                                  {"SAMPLE_GAME_NO_WINDOW", "0"},
                                  {"ASAN_OPTIONS", "detect_leaks=0"}},
                                 {}, 60);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("running headless"), 0) << "the sdl backend was used";
    EXPECT_EQ(run.CountOut("Crystal Reef is running"), 1) << run.result.out << run.result.err;
    EXPECT_EQ(run.CountErr("sdl: picture written to " + shot), 1) << run.result.err;
    EXPECT_EQ(run.CountOut("Porterun: shutting down"), 1);
    struct stat st;
    ASSERT_EQ(stat(shot.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 10000) << "the start screen was presented in the window";
    // The pointer over "Other Games" (582 to 694) shows its hover picture.
    Png picture;
    auto hoverImage = PRLoadJPEGFile((bundle.Resources() + "/button_hover.jpg").c_str());
    ASSERT_TRUE(ReadPng(hover, picture) && hoverImage);
    EXPECT_GT(MatchingShare(picture, *hoverImage, 582, 465, 582, 465, 592, 497), 0.97);
}
