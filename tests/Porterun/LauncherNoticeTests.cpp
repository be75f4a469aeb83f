// Starts that cannot go on, as the player meets them: the real launcher with
// the bundle's own library, headless, where no message box can show the
// alert ("answer none"), so the launcher's window is the only place the
// player can read why. Also what the launcher writes to its console.
#include "LauncherFixture.h"

#include "Porterun/lib/QVSystemUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

const std::string kCannotRun = "The game cannot run due to an internal error";
// The agreement's Agree button.
char const* const kClickAgree = "click 626 493";

#define REQUIRE_BUNDLE(b)                                                                                    \
    if (!(b).Ready())                                                                                        \
    FAIL() << "the sample bundle is not built in " << SampleBundleDir()

// Cuts the bundle's Lumaro.dat to its first bytes: a download broken off.
void DamageLumaro(LauncherBundle const& bundle)
{
    std::string const path = bundle.Resources() + "/Lumaro.dat";
    std::string bytes = TempDir::ReadFile(path);
    bytes.resize(std::min<size_t>(bytes.size(), 3000));
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The reason the library itself gives another host (qvhost) that starts it
// on the bundle as the launcher does; empty when it starts.
std::string LibrarysOwnReason(LauncherBundle const& bundle)
{
    ChildResult r = RunProgram({std::string(NIMBREL_BINARY_DIR) + "/tools/qvhost/qvhost", "--app-id", "4172",
                                "--name", "Crystal Reef", bundle.App()});
    std::istringstream out(r.out);
    bool failed = false;
    std::string reason;
    for (std::string line; std::getline(out, line);)
    {
        if (line.rfind("initialize: ", 0) == 0)
            failed = line != "initialize: 0";
        else if (line.rfind("last error: ", 0) == 0)
            reason = line.substr(12);
    }
    return failed ? reason : std::string();
}

// Pixels of the notice's light panel across the middle of the window.
int NoticePanelPixels(PngPicture const& picture)
{
    int panel = 0;
    for (int y = 240; y < 300; ++y)
        for (int x = 100; x < 620; ++x)
            panel += picture.At(x, y) == 0xF4F4F4;
    return panel;
}

bool ShowsANotice(std::string const& dump)
{
    PngPicture picture;
    return ReadPngPicture(dump, picture) && picture.width == 720 && NoticePanelPixels(picture) > 520 * 60 / 2;
}

} // namespace

TEST(LauncherStartFailure, TheLibrarysOwnReasonIsDrawnInANoticeOnEveryStart)
{
    struct Case
    {
        char const* name;
        bool agreedBefore; // a later start: the agreement was accepted earlier
    } const cases[] = {
        {"first start, the agreement accepted in this run", false},
        {"later start", true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        LauncherBundle bundle;
        REQUIRE_BUNDLE(bundle);
        if (c.agreedBefore)
            bundle.Agree();
        DamageLumaro(bundle);
        std::string const reason = LibrarysOwnReason(bundle);
        ASSERT_FALSE(reason.empty()) << "the library starts on a damaged Lumaro.dat";

        std::string const shown = bundle.Path("shown.png"), later = bundle.Path("later.png");
        std::string const accept = c.agreedBefore ? "" : std::string(kClickAgree) + "\n";
        LauncherRun run = bundle.Run("answer none\n" + accept + "wait 1\ndump " + shown +
                                     "\nclick 360 270\nwait 1\ndump " + later + "\n");
        EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("API Usage"), 0) << "asking why is no misuse: " << run.result.err;
        EXPECT_EQ(run.CountErr("ALERT not shown"), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("ALERT (stop) at "), 1) << run.result.err;
        // The alert the notice draws carries the library's own words.
        EXPECT_EQ(run.CountErr(kCannotRun + " -- Initialize Failed with: " + reason), 1) << run.result.err;
        // The console says it once, with the code; the other line is the
        // headless window layer's record of the alert.
        EXPECT_EQ(run.CountErr("QV_Initialize failed with error 5, " + reason), 1) << run.result.err;
        EXPECT_EQ(run.CountErr(reason), 2) << run.result.err;
        EXPECT_TRUE(ShowsANotice(shown)) << "the notice is drawn in the window\n" << run.result.err;
        EXPECT_FALSE(fs::exists(later)) << "putting the notice away ends the launcher";
        EXPECT_EQ(run.result.out, "");
    }
}

TEST(LauncherStartFailure, MissingGameFilesAreDrawnOneNoticeEachOnALaterStart)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    fs::remove(bundle.Resources() + "/Lumaro.dat");
    fs::remove(bundle.Resources() + "/Channel.dat");
    std::string const first = bundle.Path("first.png"), second = bundle.Path("second.png"),
                      after = bundle.Path("after.png");
    LauncherRun run =
        bundle.Run("answer none\nanswer none\nwait 1\ndump " + first + "\nkey return\nwait 1\ndump " +
                   second + "\nclick 360 270\nwait 1\ndump " + after + "\n");
    EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("ALERT (plain) at "), 2) << run.result.err;
    EXPECT_EQ(run.CountErr("ALERT not shown"), 2) << run.result.err;
    EXPECT_EQ(run.CountErr("Game File Missing -- " + bundle.Contents() + "/Resources/Lumaro.dat"), 1);
    EXPECT_EQ(run.CountErr("Game File Missing -- " + bundle.Contents() + "/Resources/Channel.dat"), 1);
    EXPECT_TRUE(ShowsANotice(first)) << run.result.err;
    EXPECT_TRUE(ShowsANotice(second)) << "the second waits its turn\n" << run.result.err;
    PngPicture a, b;
    ASSERT_TRUE(ReadPngPicture(first, a) && ReadPngPicture(second, b));
    EXPECT_NE(a.rgb, b.rgb) << "each names its own file";
    EXPECT_FALSE(fs::exists(after)) << "putting the last one away ends the launcher";
    EXPECT_EQ(run.result.out, "");
}

TEST(LauncherStartFailure, ARequestToEndWhileTheNoticeWaitsEndsTheLauncherAtOnce)
{
    // The fake clock: the script's long wait passes at once unless the
    // request ends the launcher first.
    for (bool const agreedBefore : {false, true})
        for (char const* signal : {"TERM", "INT", "HUP"})
        {
            SCOPED_TRACE(std::string(signal) + (agreedBefore ? ", later start" : ", first start"));
            LauncherBundle bundle;
            REQUIRE_BUNDLE(bundle);
            if (agreedBefore)
                bundle.Agree();
            DamageLumaro(bundle);
            std::string const shown = bundle.Path("shown.png"), later = bundle.Path("later.png");
            std::string const accept = agreedBefore ? "" : std::string(kClickAgree) + "\n";
            LauncherRun run = bundle.Run("answer none\n" + accept + "wait 1\ndump " + shown + "\nsignal " +
                                             signal + "\nwait 30\ndump " + later + "\n",
                                         {}, {"--headless", "--fake-clock"});
            EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe() << run.result.err;
            EXPECT_TRUE(ShowsANotice(shown)) << run.result.err;
            EXPECT_FALSE(fs::exists(later)) << "the launcher waited on after the request\n" << run.result.err;
            EXPECT_EQ(run.CountErr("end of script"), 0) << run.result.err;
        }
}

TEST(LauncherStartFailure, NewSetsTheLibraryCannotStartOnArePutBackAtThatStart)
{
    // An update put new sets in place and the launcher ended before their
    // first frame; the library refuses them (a cut Lumaro.dat). The start
    // that finds them puts the backup back, drops their package and starts
    // the library on the old sets: the player never sees a failed start.
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string const res = bundle.Resources() + "/";
    std::string const installed = TempDir::ReadFile(res + "Lumaro.dat");
    fs::create_directories(res + "Backup");
    fs::create_directories(res + "Update");
    for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
        fs::copy_file(res + set, res + "Backup/" + set);
    fs::copy_file(res + "Lumaro.dat", res + "Update/Lumaro.dat");
    std::string const package = QVUpdatePackagePath(4172);
    fs::create_directories(fs::path(package).parent_path());
    std::ofstream(package) << "the package that brought the new sets";
    ASSERT_TRUE(QVApplyStagedUpdate(res));
    DamageLumaro(bundle);
    ASSERT_FALSE(LibrarysOwnReason(bundle).empty()) << "the library starts on the new sets";

    std::string const shot = bundle.Path("start.png");
    LauncherRun run = bundle.Run("wait 1\ndump " + shot + "\ncommand quit\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("ALERT"), 0) << run.result.err;
    EXPECT_EQ(run.CountErr("API Usage"), 0) << run.result.err;
    EXPECT_TRUE(TempDir::ReadFile(res + "Lumaro.dat") == installed) << "the old Lumaro.dat is back";
    EXPECT_FALSE(fs::exists(res + "Update.journal"));
    EXPECT_FALSE(fs::exists(package)) << "the package of sets the library refused goes";
    PngPicture start;
    ASSERT_TRUE(ReadPngPicture(shot, start)) << run.result.err;
    EXPECT_FALSE(ShowsANotice(shot));
}

TEST(LauncherConsole, StandardOutputCarriesNothingTheUserDidNotAskFor)
{
    // A whole first start with the bundle's library: the agreement, a game
    // played to its end, the catalogue, and quitting. Diagnostics go to
    // standard error; the game's own lines too, since it shares the
    // launcher's standard output.
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    std::string const pids = bundle.Path("pids.txt");
    LauncherRun run = bundle.Run(std::string(kClickAgree) + "\nwait 1\nclick 513 480\nwait 30 until file " +
                                     pids + "\nwait 30 until shown\nclick 638 480\nwait 1\ncommand quit\n",
                                 {{"SAMPLE_GAME_SECONDS", "1"}, {"SAMPLE_GAME_PID_FILE", pids}});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("Crystal Reef is running"), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("Porterun: shutting down"), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("Successful"), 0) << "no error text for a success: " << run.result.err;
    EXPECT_EQ(run.result.out, "");
}
