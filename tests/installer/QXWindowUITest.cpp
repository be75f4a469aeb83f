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

using QXWindowFace = InstallerTest;

TEST_F(QXWindowFace, RunsWithoutADisplayAndTakesReturnAsTheDefaultButton)
{
    RunScripted({Source("Castle.twhl", "old")}, {});

    EnvVar driver("SDL_VIDEODRIVER", "dummy");
    std::string error;
    std::unique_ptr<QXWindowUI> ui = QXWindowUI::Create(error);
    if (!ui)
    {
        GTEST_SKIP() << "SDL has no display-less video driver here: " << error;
    }

    QXInstaller installer;
    installer.OpenFile(Source("Castle.twhl", "new"));
    installer.OpenFile(Source("Next.twhl", "next"));
    // The player keeps pressing Return: the window ignores it, a question
    // takes it as its default button ("Replace Level Set", then "OK").
    std::atomic<bool> done{false};
    std::thread player(
        [&done]
        {
            while (!done)
            {
                SDL_Event press;
                SDL_zero(press);
                press.type = SDL_KEYDOWN;
                press.key.keysym.sym = SDLK_RETURN;
                SDL_PushEvent(&press);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    installer.FinishLaunching();
    ui->Run(installer);
    installer.Join();
    done = true;
    player.join();

    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "new");
    EXPECT_EQ(ReadFile(LevelPath("Next.twhl")), "next");
    EXPECT_EQ(installer.InstalledCount(), 2);
}

TEST_F(QXWindowFace, ClosingTheWindowStopsBeforeTheNextFileAndKeepsTheSet)
{
    RunScripted({Source("Castle.twhl", "old")}, {});

    EnvVar driver("SDL_VIDEODRIVER", "dummy");
    std::string error;
    std::unique_ptr<QXWindowUI> ui = QXWindowUI::Create(error);
    if (!ui)
    {
        GTEST_SKIP() << "SDL has no display-less video driver here: " << error;
    }

    QXInstaller installer;
    installer.OpenFile(Source("Castle.twhl", "new"));
    installer.OpenFile(Source("Next.twhl", "next"));
    // Closing the window while the question is open answers it with what
    // changes nothing and stops the run. Quit events before the question only
    // stop the run earlier, which keeps the set as well.
    std::atomic<bool> done{false};
    std::thread player(
        [&done]
        {
            while (!done)
            {
                SDL_Event quit;
                SDL_zero(quit);
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    installer.FinishLaunching();
    ui->Run(installer);
    installer.Join();
    done = true;
    player.join();

    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), "old");
    EXPECT_FALSE(Exists(LevelPath("Next.twhl")));
    EXPECT_EQ(installer.InstalledCount(), 0);
}
