// qvhost --session: the host tool enters a menu session, draws frames into a
// buffer of its own, prints their changed rectangles and feeds the script's
// steps to the library. Run against the launcher's stand-in library (which
// reports one full rectangle a frame and ends its session on a release over
// its "back" area, 290..430 x 420..460, or on Escape) and against the real
// library of the sample bundle.
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputNames.h"
#include "tests/support/PngPicture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string QVHost()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tools/qvhost/qvhost";
}

std::string StubLibrary()
{
    return std::string(NIMBREL_BINARY_DIR) + "/Porterun/StubEngine.so";
}

std::string SampleBundle()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle/CrystalReef.app";
}

// A Resources folder in dir with the sample bundle's files and, in place of
// its library, the library as the tests load it (it takes the frame time a
// test names in NIMBREL_TEST_FRAME_SECONDS).
std::string SampleResourcesWithTestingLibrary(TempDir& dir)
{
    namespace fs = std::filesystem;
    std::string const resources = dir.Path("Resources");
    fs::create_directories(resources);
    for (auto const& entry : fs::directory_iterator(SampleBundle() + "/Contents/Resources"))
        if (entry.path().filename() != "NimbrelSolution.so")
            fs::create_symlink(entry.path(), resources + "/" + entry.path().filename().string());
    fs::create_symlink(std::string(NIMBREL_BINARY_DIR) + "/api/testing/NimbrelSolution.so",
                       resources + "/NimbrelSolution.so");
    return resources;
}

// Each run has a home of its own (its data and settings folders in it), in
// a temporary folder: what the library keeps there never reaches the real
// home, and no run sees what another left.
ChildResult RunQVHost(std::vector<std::string> args, std::string const& library)
{
    TempHome home;
    args.insert(args.begin(), QVHost());
    args.push_back(library);
    return RunProgram(args, std::string(), 120);
}

std::vector<std::string> FrameLines(std::string const& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame ", 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(QVHostSession, PrintsEachFrameAsLeftTopRightBottomAndEndsWithTheLastErrorWhenTheFramesRunOut)
{
    ChildResult r = RunQVHost({"--session", "720x540", "--frames", "3"}, StubLibrary());
    ASSERT_TRUE(r.exited) << r.Describe();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("initialize: 0\n"), std::string::npos) << r.out;
    // The stand-in reports top 0, left 0, bottom 540, right 720.
    EXPECT_EQ(FrameLines(r.out), (std::vector<std::string>{"frame 1: 0,0,720,540", "frame 2: 0,0,720,540",
                                                           "frame 3: 0,0,720,540"}));
    EXPECT_EQ(r.out.find("session complete"), std::string::npos);
    EXPECT_NE(r.err.find("before the session completed; last error:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stub engine: qvdll_EnterMenuSession 1, 720, 540"), std::string::npos) << r.err;
}

TEST(QVHostSession, AScriptedClickOnTheReturnAreaCompletesTheSession)
{
    TempDir dir;
    std::string const shot = dir.Path("frame.png");
    std::string const script =
        dir.WriteFile("go.txt", "# over the back area, then press it\nmove 300 440\nwait 0.2\ndump " + shot +
                                    "\nclick 300 440\nmove 10 10\n");
    ChildResult r =
        RunQVHost({"--session", "720x540", "--menu-type", "3", "--script", script}, StubLibrary());
    ASSERT_TRUE(r.exited) << r.Describe();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("session complete\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("qvdll_EnterMenuSession 3, 720, 540"), std::string::npos) << r.err;
    // A frame after entering, one after the move, at least one during the
    // wait, one after the press and one after the release, which completes;
    // the move after it never runs.
    std::vector<std::string> frames = FrameLines(r.out);
    EXPECT_GE(frames.size(), 5u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 17), "session complete\n");
    EXPECT_EQ(r.err.find("position 10, 10"), std::string::npos) << r.err;
    PngPicture picture;
    ASSERT_TRUE(ReadPngPicture(shot, picture));
    EXPECT_EQ(picture.width, 720);
    EXPECT_EQ(picture.height, 540);
    EXPECT_EQ(picture.At(300, 440), 0xE8C15Au) << "the frame drawn is what the dump shows";
}

TEST(QVHostSession, AFrameDumpGoesWhereTheNameGivenLeads)
{
    TempHome home;
    TempDir dir;
    int run = 0;
    ExpectAPictureWrittenAsItsNameMeans(
        [&](std::string const& name, std::string const& outputFile)
        {
            std::string const script = dir.WriteFile("dump" + std::to_string(++run) + ".txt",
                                                     "dump " + name + "\nclick 300 440\n");
            std::vector<std::string> const argv = {QVHost(), "--session", "720x540", "--script", script,
                                                   StubLibrary()};
            return outputFile.empty() ? RunProgram(argv, std::string(), 120)
                                      : RunProgramWithOutputIn(argv, outputFile, 120);
        },
        720, 540);
}

TEST(QVHostSessionLibrary, AFrameDumpThatCannotBeWrittenIsSaidTheSessionGoesOnAndTheRunEndsNonZero)
{
    // A FIFO whose reader left ended qvhost by SIGPIPE, the next picture
    // never written. The catalogue's picture is larger than a pipe's page.
    TempHome home;
    TempDir dir;
    int run = 0;
    ExpectAPictureNotWrittenToBeSaidAndTheRunToGoOn(
        [&](std::string const& first, std::string const& second)
        {
            std::string const script = dir.WriteFile("dump" + std::to_string(++run) + ".txt",
                                                     "dump " + first + "\ndump " + second + "\nkey escape\n");
            return RunQVHost({"--session", "720x540", "--script", script}, SampleBundle());
        },
        720, 540);
}

TEST(QVHostSession, KeysReachTheLibraryAndAScriptThatEndsFirstExitsOne)
{
    TempDir dir;
    ChildResult done = RunQVHost(
        {"--session", "640x480", "--script", dir.WriteFile("esc.txt", "key escape\n")}, StubLibrary());
    EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
    // The stand-in ends its session on the key press: the frame after it has
    // nothing to show, and the key's release is never sent.
    EXPECT_EQ(FrameLines(done.out), (std::vector<std::string>{"frame 1: 0,0,640,480", "frame 2:"}));

    ChildResult early = RunQVHost(
        {"--session", "640x480", "--script", dir.WriteFile("move.txt", "move 5 5\n")}, StubLibrary());
    EXPECT_EQ(early.exitCode, 1) << early.out << early.err;
    EXPECT_NE(early.err.find("the script ended before the session completed"), std::string::npos)
        << early.err;

    // The frame limit ends a script too.
    ChildResult limited = RunQVHost({"--session", "640x480", "--frames", "2", "--script",
                                     dir.WriteFile("wait.txt", "wait 2\nkey escape\n")},
                                    StubLibrary());
    EXPECT_EQ(limited.exitCode, 1) << limited.out << limited.err;
    EXPECT_EQ(FrameLines(limited.out).size(), 2u) << limited.out;
    EXPECT_NE(limited.err.find("frame limit"), std::string::npos) << limited.err;
}

TEST(QVHostSession, BadCommandLinesAndScriptsAreRefusedWithStatusTwo)
{
    TempDir dir;
    std::string const bad = dir.WriteFile("bad.txt", "jump 1 2\n");
    std::string const alert = dir.WriteFile("answer.txt", "answer 1\n");
    struct Case
    {
        std::vector<std::string> args;
        char const* why;
    } const cases[] = {
        {{"--session", "720"}, "a size without a height"},
        {{"--session", "0x540"}, "a zero width"},
        {{"--session", "720x540x2"}, "trailing text"},
        {{"--session", "720x540", "--mode", "5"}, "a mode above 4"},
        {{"--session", "720x540", "--frames", "0"}, "no frames"},
        {{"--session", "720x540", "--app-id", "3"}, "an option of the other mode"},
        {{"--session", "720x540", "--script", dir.Path("missing.txt")}, "a missing script"},
        {{"--session", "720x540", "--script", bad}, "an unknown step"},
        {{"--session", "720x540", "--script", alert}, "a step a session cannot run"},
    };
    for (Case const& c : cases)
    {
        ChildResult r = RunQVHost(c.args, StubLibrary());
        EXPECT_TRUE(r.exited && r.exitCode == 2) << c.why << ": " << r.Describe() << "\n" << r.err;
    }
}

// The real library with the sample catalogue.

TEST(QVHostSessionLibrary, AWideSessionIsCentredAndLaterFramesReportOnlyWhatChanged)
{
    TempDir dir;
    std::string const shot = dir.Path("wide.png");
    std::string const script = dir.WriteFile("wide.txt", "dump " + shot + "\nwait 0.3\n");
    ChildResult r = RunQVHost({"--session", "1280x720", "--script", script}, SampleBundle());
    ASSERT_TRUE(r.exited) << r.Describe() << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    std::vector<std::string> frames = FrameLines(r.out);
    ASSERT_GE(frames.size(), 3u) << r.out << r.err;
    // The 960 x 720 design sits 160 pixels in from each side; the first frame
    // is full, whatever the draw type asks.
    EXPECT_EQ(frames[0], "frame 1: 0,0,1280,720");
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i], "frame " + std::to_string(i + 1) + ": 0,0,1280,720")
            << "later frames are minimal";
    PngPicture picture;
    ASSERT_TRUE(ReadPngPicture(shot, picture));
    int lit = 0;
    for (int y = 0; y < 720; y += 3)
        for (int x : {0, 80, 159, 1120, 1200, 1279})
            EXPECT_EQ(picture.At(x, y), 0u) << x << "," << y;
    for (int y = 0; y < 720; y += 7)
        for (int x = 160; x < 1120; x += 7)
            lit += picture.At(x, y) != 0;
    EXPECT_GT(lit, 5000) << "the catalogue fills the middle";
}

TEST(QVHostSessionLibrary, TheFiveBufferModesShowTheSameFirstFrame)
{
    // The five runs are compared pixel by pixel, so the catalogue's
    // animations must stand at the same point in each: every frame advances
    // by a fixed step instead of the time a busy machine took.
    ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
    TempDir dir;
    std::string const resources = SampleResourcesWithTestingLibrary(dir);
    PngPicture pictures[5];
    for (int mode = 0; mode < 5; ++mode)
    {
        std::string const shot = dir.Path("mode" + std::to_string(mode) + ".png");
        std::string const script =
            dir.WriteFile("mode" + std::to_string(mode) + ".txt", "dump " + shot + "\n");
        ChildResult r = RunQVHost(
            {"--session", "720x540", "--mode", std::to_string(mode), "--script", script}, resources);
        ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
        ASSERT_TRUE(ReadPngPicture(shot, pictures[mode])) << mode;
    }
    // Mode 3 is mode 4 without its fourth byte; the 16-bit modes keep 5 or 6
    // bits a channel; the palette mode is near the 6 x 6 x 6 cube's colour.
    auto channelsWithin = [](uint32_t a, uint32_t b, int tolerance)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
                return false;
        return true;
    };
    int far565 = 0, far555 = 0, farPalette = 0, samples = 0;
    for (int y = 0; y < 540; y += 5)
        for (int x = 0; x < 720; x += 5)
        {
            uint32_t const full = pictures[4].At(x, y);
            ASSERT_EQ(pictures[3].At(x, y), full) << x << "," << y;
            ++samples;
            far565 += !channelsWithin(pictures[2].At(x, y), full, 8);
            far555 += !channelsWithin(pictures[1].At(x, y), full, 8);
            farPalette += !channelsWithin(pictures[0].At(x, y), full, 60);
        }
    EXPECT_EQ(far565, 0);
    EXPECT_EQ(far555, 0);
    EXPECT_LT(farPalette, samples / 20);
}

TEST(QVHostSessionLibrary, TheCatalogueReturnButtonCompletesTheSession)
{
    TempDir dir;
    std::string const shot = dir.Path("catalogue.png");
    // "Back to the game" of the footer: design 560,500, at least 130 wide.
    std::string const script =
        dir.WriteFile("back.txt", "move 620 510\nwait 0.2\ndump " + shot +
                                      "\ndown 620 510\nwait 0.2\nup 620 510\nwait 0.5\n");
    ChildResult r = RunQVHost({"--session", "720x540", "--script", script}, SampleBundle());
    ASSERT_TRUE(r.exited) << r.Describe() << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("session complete\n"), std::string::npos) << r.out;
    PngPicture picture;
    ASSERT_TRUE(ReadPngPicture(shot, picture));
    EXPECT_EQ(picture.width, 720);
}
} // namespace

TEST(QVHostSessionLibrary, PrintsThePointerShapesTheCatalogueAsksFor)
{
    TempDir dir;
    // From the plain background onto the first game's tile and back.
    std::string const script = dir.WriteFile(
        "hand.txt", "wait 0.3\nmove 400 430\nwait 0.3\nmove 105 230\nwait 0.3\nmove 400 430\nwait 0.3\n");
    ChildResult r = RunQVHost({"--session", "720x540", "--script", script}, SampleBundle());
    ASSERT_TRUE(r.exited) << r.Describe() << r.err;
    std::vector<std::string> cursors;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("cursor ", 0) == 0)
            cursors.push_back(line);
    EXPECT_EQ(cursors, (std::vector<std::string>{"cursor pointing hand", "cursor arrow"})) << r.out;
}

TEST(QVHostSessionLibrary, AWebSiteButtonWithoutABrowserAlertsAndSetsTheLastError)
{
    TempDir dir;
    // The first game's tile, then its "Visit the web site", with no
    // xdg-open in PATH.
    std::string const script =
        dir.WriteFile("web.txt", "wait 0.3\nclick 105 230\nwait 0.5\nclick 400 290\nwait 0.5\n");
    ScopedEnv path("PATH", dir.Path().c_str());
    ChildResult r = RunQVHost({"--session", "720x540", "--script", script}, SampleBundle());
    ASSERT_TRUE(r.exited) << r.Describe() << r.err;
    // The address on a line of its own.
    std::string const text = "No web browser could be started for\nhttps://games.tidewater.example/go?app=1&";
    EXPECT_NE(r.out.find("alert (caution): The web page could not be opened: " + text), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("The web page could not be opened: " + text), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("last error: " + text), std::string::npos) << r.err;
}
