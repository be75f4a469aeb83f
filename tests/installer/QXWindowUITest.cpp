// The window face on SDL's display-less video driver: the event loop is woken
// by the worker's requests, and questions shown in the window are answered
// from the keyboard.
#include "InstallerTestSupport.h"

#include "installer/QXWindowUI.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qxtest;

namespace
{
class QXWindowFace : public InstallerTest
{
protected:
    // Installs the files through the window while the player sends the event
    // over and over, from before the first request until the worker is done.
    // False when SDL has no display-less video driver here.
    bool RunWithPlayer(QXInstaller& installer, const std::vector<std::string>& files, uint32_t eventType,
                       SDL_Keycode key)
    {
        EnvVar driver("SDL_VIDEODRIVER", "dummy");
        std::string error;
        std::unique_ptr<QXWindowUI> ui = QXWindowUI::Create(error);
        if (!ui)
        {
            m_skipReason = "SDL has no display-less video driver here: " + error;
            return false;
        }
        for (const std::string& file : files)
        {
            installer.OpenFile(file);
        }
        std::atomic<bool> done{false};
        std::thread player(
            [&done, eventType, key]
            {
                while (!done)
                {
                    SDL_Event event;
                    SDL_zero(event);
                    event.type = eventType;
                    event.key.keysym.sym = key;
                    SDL_PushEvent(&event);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        installer.FinishLaunching();
        ui->Run(installer);
        installer.Join();
        done = true;
        player.join();
        return true;
    }

    std::string m_skipReason;
};
} // namespace

TEST_F(QXWindowFace, RunsWithoutADisplayAndTakesReturnAsTheDefaultButton)
{
    RunScripted({Source("Castle.twhl", "old")}, {});

    // The player keeps pressing Return: the window ignores it, a question
    // takes it as its default button ("Replace Level Set", then "OK").
    QXInstaller installer;
    if (!RunWithPlayer(installer, {Source("Castle.twhl", "new"), Source("Next.twhl", "next")}, SDL_KEYDOWN,
                       SDLK_RETURN))
    {
        GTEST_SKIP() << m_skipReason;
    }
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "new");
    EXPECT_EQ(ReadFile(LevelPath("Next.twhl")), "next");
    EXPECT_EQ(installer.InstalledCount(), 2);
}

TEST_F(QXWindowFace, ClosingTheWindowStopsBeforeTheNextFileAndKeepsTheSet)
{
    RunScripted({Source("Castle.twhl", "old")}, {});

    // Closing the window while the question is open answers it with what
    // changes nothing and stops the run. Quit events before the question only
    // stop the run earlier, which keeps the set as well.
    QXInstaller installer;
    if (!RunWithPlayer(installer, {Source("Castle.twhl", "new"), Source("Next.twhl", "next")}, SDL_QUIT,
                       SDLK_UNKNOWN))
    {
        GTEST_SKIP() << m_skipReason;
    }
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "old");
    EXPECT_FALSE(Exists(LevelPath("Next.twhl")));
    EXPECT_EQ(installer.InstalledCount(), 0);
}

// With no display SDL still offers drivers that draw nowhere; the installer
// must not open its window there, where its questions would wait unseen.
TEST_F(QXWindowFace, NoWindowWhereNoOneCanSeeIt)
{
    EnvVar driver("SDL_VIDEODRIVER", nullptr);
    EnvVar x11("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr); // no default Wayland socket either
    std::string error;
    std::unique_ptr<QXWindowUI> ui = QXWindowUI::Create(error);
    if (ui)
    {
        // Only a driver that shows something (a console's own screen) may be taken.
        const std::string name = SDL_GetCurrentVideoDriver();
        EXPECT_TRUE(name != "offscreen" && name != "dummy" && name != "evdev") << name;
    }
    else
    {
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(QXWindowFace, ProgramAskedForAWindowWithoutADisplayInstallsWithoutIt)
{
    // The program's environment has no display; its input is a pipe that ends.
    ChildProgram program;
    ASSERT_TRUE(program.Start({QXINSTALLER_PATH, "--window", Source("a.twhl", "level")}, false));
    program.CloseInput();
    ASSERT_TRUE(program.ReadUntil("1 level set was installed successfully.")) << program.Output();
    ProgramRun run = program.Finish();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Says("no window could be opened")) << run.output;
    EXPECT_EQ(ReadFile(LevelPath("a.twhl")), "level");
}
