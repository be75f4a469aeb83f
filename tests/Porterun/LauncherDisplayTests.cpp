// The launcher in a real window: the SDL2 backend on a virtual X display.
#include "LauncherFixture.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_EQ(run.CountErr("Crystal Reef is running"), 1) << run.result.out << run.result.err;
    EXPECT_EQ(run.CountErr("sdl: picture written to " + shot), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("Porterun: shutting down"), 1);
    struct stat st;
    ASSERT_EQ(stat(shot.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 10000) << "the start screen was presented in the window";
    // The pointer over "Other Games" (582 to 694) shows its hover picture.
    PngPicture picture;
    auto hoverImage = PRLoadJPEGFile((bundle.Resources() + "/button_hover.jpg").c_str());
    ASSERT_TRUE(ReadPngPicture(hover, picture) && hoverImage);
    EXPECT_GT(MatchingShare(picture, *hoverImage, 582, 465, 582, 465, 592, 497), 0.97);
}
