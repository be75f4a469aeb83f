// The launcher as a player starts it: a private copy of the sample bundle,
// a temporary home, the headless window layer driven by a script.
#include "LauncherFixture.h"

#include "Porterun/PRImage.h"

#include <gtest/gtest.h>

#include <png.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Play Game's button centre and Other Games' (112-pixel pictures).
const char* const kClickPlay = "click 513 480";
// Both columns are the picture's left edge plus half of its 112 pixels: 457 + 56 = 513 and 582 +
// 56 = 638. The two edges are the ones the start screen tests compare at.
const char* const kClickOther = "click 638 480";

// Tells whether a process has ended, counting a zombie as ended because it only waits for its
// parent to collect it. A pid of 0 or less is never "gone", so a pid that could not be read cannot
// pass for a process that was ended.
bool ProcessGone(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The kernel drops a process's /proc folder once it has been collected, so a stat file that
    // does not open means it is gone.
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold blanks or a ')', so the last one
    // is looked for. In "12 (a) b) Z 1" it is the one after b, and the state letter comes two
    // characters later.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Reads the game's pid and then its child's from the file the sample game writes. With no file, or
// only one number in it, the missing values stay 0, which ProcessGone does not take for an ended
// process.
std::pair<pid_t, pid_t> ReadPids(const std::string& file)
{
    std::ifstream in(file);
    int game = 0, child = 0;
    in >> game >> child;
    return {pid_t(game), pid_t(child)};
}

// A macro and not a function because FAIL returns from the function it stands in: used in a test
// body it ends that test. For the same reason it only fits functions that return void.
#define REQUIRE_BUNDLE(b)                                                                                    \
    if (!(b).Ready())                                                                                        \
    FAIL() << "the sample bundle is not built in " << SampleBundleDir()

} // namespace

TEST(LauncherStartUp, EachMissingArchiveIsReportedAndTheLauncherEndsWith255)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    // With the agreement already stored, the launcher cannot stop to ask for it, so what follows
    // comes from the archive check.
    bundle.Agree();
    fs::remove(bundle.Resources() + "/Lumaro.dat");
    fs::remove(bundle.Resources() + "/Application.dat");
    LauncherRun run = bundle.Run("command quit\n");
    EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe();
    // Two archives are gone and two alerts are expected, so the check goes on through the list
    // after the first missing one.
    EXPECT_EQ(run.CountErr("ALERT (plain)"), 2) << run.result.err;
    EXPECT_EQ(run.CountErr("Game File Missing -- " + bundle.Contents() + "/Resources/Lumaro.dat"), 1);
    EXPECT_EQ(run.CountErr("Game File Missing -- " + bundle.Contents() + "/Resources/Application.dat"), 1);
    EXPECT_EQ(run.CountErr(bundle.Contents() + " GameFile Not present: Resources/Lumaro.dat"), 1)
        << run.result.out;
    EXPECT_EQ(run.CountErr(bundle.Contents() + " GameFile Not present: Resources/Application.dat"), 1);
    EXPECT_EQ(run.CountErr("stub engine:"), 0) << "no library step runs before the archives are checked";
}

TEST(LauncherStartUp, AnArchiveThatCannotBeTakenIsReportedWithWhy)
{
    // A folder or a pipe at the archive's name was reported as missing,
    // with no word of what stood there.
    struct
    {
        const char* what;
        void (*plant)(const std::string& path);
        const char* why;
    } const table[] = {
        {"nothing", [](const std::string&) {}, "No such file or directory"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "Is a directory"},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "it is not a regular file"},
    };
    // Each row gets its own bundle, removes one archive and puts something else in its place. The
    // alert and the console line must then both end with the same reason.
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.what);
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        bundle.Agree();
        const std::string archive = bundle.Resources() + "/Lumaro.dat";
        fs::remove(archive);
        // An ASSERT inside one of these functions returns from that function only; the row goes on
        // to run the launcher.
        row.plant(archive);
        LauncherRun run = bundle.Run("command quit\n");
        EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe();
        EXPECT_EQ(run.CountErr("Game File Missing -- " + archive + ": " + row.why), 1) << run.result.err;
        EXPECT_EQ(run.CountErr(bundle.Contents() + " GameFile Not present: Resources/Lumaro.dat: " + row.why), 1)
            << run.result.err;
        EXPECT_EQ(run.CountErr("stub engine:"), 0);
    }
}

TEST(LauncherAgreement, DecliningEndsWithoutLoadingTheLibraryAndStoresNothing)
{
    // Disagree by button, by command, by closing the window and by quitting.
    const char* const declines[] = {"click 490 493\n", "command not!\n", "close\n",
                                    "command quit\n",  "key ctrl+q\n",   "key escape\n"};
    // Nothing may be stored by declining, and each way gets a fresh bundle with its own home, so
    // each run has to show the agreement again.
    for (const char* decline : declines)
    {
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        LauncherRun run = bundle.Run(decline);
        // Declining is an ordinary end with status 0, not a failure. That is why the checks below
        // look at what was shown, loaded and stored and don't rely on the status.
        EXPECT_EQ(run.result.exitCode, 0) << decline << run.result.Describe();
        EXPECT_EQ(run.CountErr("showing the agreement"), 1) << decline;
        EXPECT_EQ(run.CountErr("stub engine:"), 0) << decline << run.result.err;
        EXPECT_FALSE(fs::exists(bundle.Home().ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs"))
            << decline;
    }
}

TEST(LauncherAgreement, AcceptingStoresFourBytesOnceAndIsNeverAskedAgain)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    // The click lands on the agreeing button. The quit then goes to the start screen, so this run
    // passes through the library's start as well.
    LauncherRun first = bundle.Run("click 626 493\ncommand quit\n");
    EXPECT_EQ(first.result.exitCode, 0) << first.result.Describe();
    EXPECT_EQ(first.CountErr("showing the agreement " + bundle.Resources() + "/EULA.rtf"), 1)
        << first.result.out;
    EXPECT_EQ(first.CountErr("stub engine: qvdll_Initialize 4172, Crystal Reef, 31, 19.99, 1, 6"), 1);
    std::string prefs = bundle.Home().ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs";
    // The stored value is written as hex bytes: 01 00 00 00 is the number 1 in four little-endian
    // bytes. The whole file is compared, so a second entry or a repeated line would fail.
    EXPECT_EQ(TempDir::ReadFile(prefs), "4172.eula_agreed=01000000\n");
    // The file may be read and written by its owner only.
    EXPECT_EQ(TempDir::Mode(prefs), 0600);

    // The second run goes straight to the start screen: the agreement's
    // decline command does nothing there.
    LauncherRun second = bundle.Run("command not!\ncommand quit\n");
    EXPECT_EQ(second.result.exitCode, 0);
    // Status 0 cannot tell the two outcomes apart, since declining also ends with 0. No agreement
    // shown and the library initialised once are what prove that the stored answer was used.
    EXPECT_EQ(second.CountErr("showing the agreement"), 0) << second.result.out;
    EXPECT_EQ(second.CountErr("stub engine: qvdll_Initialize"), 1);
}

TEST(LauncherAgreement, TheWindowIsNamedAfterTheGameFromTheAgreementOn)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    // Through the agreement to the start screen and back from a session.
    LauncherRun run = bundle.Run("wait 0.3\ncommand ok\nwait 0.5\n" + std::string(kClickOther) +
                                 "\nwait 0.5\ncommand quit\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    // The title is set once and never emptied.
    EXPECT_EQ(run.CountErr("window title \"Crystal Reef\""), 1) << run.result.err;
    // Counts title lines of any wording. Together with the exact line above this allows a single
    // title for the whole run, through the agreement, the session and the way back.
    EXPECT_EQ(run.CountErr("window title"), 1) << run.result.err;
    double const named = run.TimeOf("window title");
    double const shown = run.TimeOf("window shown");
    // The order alone would also accept a negative time for the title, so the lower bound is
    // checked on its own.
    EXPECT_GE(named, 0.0);
    EXPECT_LE(named, shown) << "named before the agreement shows";
}

TEST(LauncherAgreement, TheWindowShowsTheArrowAsTheStartScreenDoes)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    // Over the text, over each of the two buttons, then on to the start
    // screen away from its buttons.
    std::string script = "wait 0.3\n";
    // The three dumps go to the same file, because only the cursor logged with each dump is
    // compared and the pictures are not read.
    for (char const* at : {"360 200", "480 490", "620 490"})
        script += std::string("move ") + at + "\nwait 0.2\ndump " + bundle.Path("agreement.png") + "\n";
    LauncherRun run =
        bundle.Run(script + "command ok\nwait 0.5\nmove 100 100\ndump " + bundle.Path("start.png") +
                   "\ncommand quit\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("showing the agreement"), 1) << run.result.out;
    // Three dumps over the agreement and one over the start screen make four entries, all of them
    // the plain arrow.
    EXPECT_EQ(run.CursorsAtDumps(), std::vector<std::string>(4, "arrow")) << run.result.err;
}

TEST(LauncherAgreement, StoredValuesThatCountAsAgreed)
{
    struct Case
    {
        const char* stored; // hex bytes in the preferences file
        bool agreed;
    } const cases[] = {{"01000000", true},  {"07", true},  {"00000100", true},
                       {"00000000", false}, {"00", false}, {"", false}};
    // One byte that is not zero anywhere in the value counts as agreed, whatever the length:
    // 00000100 has it in third place and 07 is a single byte. All zeros or no bytes at all mean
    // the player is asked again.
    for (const Case& c : cases)
    {
        LauncherBundle bundle;
        REQUIRE_BUNDLE(bundle);
        bundle.Agree(c.stored);
        // The script ends the run in both cases. If the agreement shows, the first command
        // declines it; if not, that command does nothing and the second one quits the start
        // screen.
        LauncherRun run = bundle.Run("command not!\ncommand quit\n");
        EXPECT_EQ(run.CountErr("showing the agreement"), c.agreed ? 0 : 1) << "stored " << c.stored;
    }
}

TEST(LauncherAgreement, PlainTextIsShownWhenThereIsNoRTF)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    // The first run finds only the plain text and declines it. Declining stores nothing, so the
    // second run in the same bundle would ask again if there were still a text to show.
    fs::remove(bundle.Resources() + "/EULA.rtf");
    LauncherRun run = bundle.Run("command not!\n");
    EXPECT_EQ(run.CountErr("showing the agreement " + bundle.Resources() + "/EULA.txt"), 1) << run.result.out;

    // No agreement at all: no window, start-up goes on, nothing is stored.
    fs::remove(bundle.Resources() + "/EULA.txt");
    LauncherRun none = bundle.Run("command quit\n");
    EXPECT_EQ(none.CountErr("showing the agreement"), 0);
    EXPECT_EQ(none.result.exitCode, 0) << none.result.Describe() << none.result.err;
    // The ordinary shutdown line shows that the launcher got past the absent agreement and was
    // ended by the quit.
    EXPECT_EQ(none.CountErr("Porterun: shutting down"), 1);
    // Skipping the question for want of a text must not be recorded as an answer.
    EXPECT_FALSE(fs::exists(bundle.Home().ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs"));
}

TEST(LauncherBinding, AMissingExportFailsInitialisationWithItsName)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    // Puts a library without one of the expected functions in the place of the bundle's own, so
    // binding fails at a known name.
    fs::copy_file(std::string(NIMBREL_BINARY_DIR) + "/Porterun/StubEngineMissing.so",
                  bundle.Resources() + "/NimbrelSolution.so", fs::copy_options::overwrite_existing);
    LauncherRun run = bundle.Run("command quit\n");
    EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe();
    EXPECT_EQ(run.CountErr("QV_Initialize failed with error 5, Could not link to 'qvdll_SetTrackingMetadata' "
                           "function within the dll."),
              1)
        << run.result.out;
    // The alert has to carry the same sentence as the console line above, with the name of the
    // function, so that a player's report points at the cause.
    EXPECT_EQ(
        run.CountErr("The game cannot run due to an internal error -- Initialize "
                     "Failed with: Could not link to 'qvdll_SetTrackingMetadata' function within the dll."),
        1)
        << run.result.err;
    // The version queries were made once each as they were bound, but the
    // library was never initialised.
    EXPECT_EQ(run.CountErr("stub engine: qvdll_GetDLLVersionAsString"), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("stub engine: qvdll_GetDLLVersionAsInt"), 1);
    // Binding has to be complete before the library is started, so one absent function keeps
    // qvdll_Initialize from being called at all.
    EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 0);
}

TEST(LauncherBinding, TheLibrarysOwnReasonReachesTheAlert)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    LauncherRun run =
        bundle.Run("command quit\n", {{"PORTERUN_STUB_INIT_ERROR", "The data sets are damaged."}});
    EXPECT_EQ(run.result.exitCode, 255);
    EXPECT_EQ(run.CountErr("QV_Initialize failed with error 5, The data sets are damaged."), 1)
        << run.result.out;
    EXPECT_EQ(run.CountErr("Initialize Failed with: The data sets are damaged."), 1) << run.result.err;
}

TEST(LauncherBinding, ACannotRunNoticeInTheWindowStaysUntilThePlayerPutsItAway)
{
    // The agreement shows the window; the library then fails to start, and
    // no message box can show why: the notice in the window is all the
    // player sees. Each way of putting it away ends the launcher.
    const char* const dismissals[] = {"key return", "click 360 270", "close", "command quit"};
    // The four ways are a key, a click in the window, the close box and the quit command. Each
    // needs its own run, because each is expected to end the launcher.
    for (const char* dismissal : dismissals)
    {
        SCOPED_TRACE(dismissal);
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        std::string const shown = bundle.Path("shown.png"), later = bundle.Path("later.png");
        // Agreeing opens the way to the library, whose start then fails. The first dump is taken a
        // second later, with the notice up. The second dump stands after the dismissal and is
        // reached only if the launcher is still running.
        LauncherRun run = bundle.Run("answer none\nclick 626 493\nwait 1\ndump " + shown + "\n" + dismissal +
                                         "\nwait 1\ndump " + later + "\n",
                                     {{"PORTERUN_STUB_INIT_ERROR", "The data sets are damaged."}});
        EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("ALERT not shown"), 1) << run.result.err;
        // The reason outlives the window.
        EXPECT_EQ(run.CountErr("QV_Initialize failed with error 5, The data sets are damaged."), 1)
            << run.result.err;
        PngPicture picture;
        ASSERT_TRUE(ReadPngPicture(shown, picture)) << "the window stayed with the notice\n"
                                                    << run.result.err;
        // Counts the panel's exact colour in a strip of 520 x 60 pixels across the middle. More
        // than half, 15600 of 31200, is enough, which leaves room for the notice's text.
        int panel = 0;
        for (int y = 240; y < 300; ++y)
            for (int x = 100; x < 620; ++x)
                panel += picture.At(x, y) == 0xF4F4F4;
        EXPECT_GT(panel, 520 * 60 / 2) << "a light panel across the middle of the window";
        // The script writes this picture as its last step, so its absence shows that the dismissal
        // ended the run before the script got there.
        EXPECT_FALSE(fs::exists(later)) << "putting the notice away ended the launcher";
    }
}

TEST(LauncherBinding, AMissingLibraryEndsWithStatus1)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    fs::remove(bundle.Resources() + "/NimbrelSolution.so");
    LauncherRun run = bundle.Run("command quit\n");
    // A library that is not there gets as far as dlopen and ends with 1, while a damaged one is
    // refused earlier and ends with 255, as the next test shows.
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(run.CountErr("dlopen " + bundle.Resources() + "/NimbrelSolution.so FAILED: "), 1)
        << run.result.err;
}

TEST(LauncherBinding, ADamagedLibraryIsRefusedWithTheLibraryAlertBeforeItIsMapped)
{
    // A truncated library made dlopen fault (SIGBUS) with no word.
    struct Case
    {
        const char* name;
        double keep; // share of the real library kept
        const char* reason;
    };
    // The number has four readings: a positive one is the share kept, 0 stands for a text file
    // instead, -1 takes one byte off the end, and -20 or lower is a count of bytes to keep. A
    // 64-bit ELF header is 64 bytes long, so the first 100 bytes hold all of it and the first 20
    // do not, hence the different reasons.
    const Case cases[] = {
        {"cut to its first 100 bytes", -100, "the file is cut short or damaged"},
        {"cut to its first 20 bytes", -20, "it is not a shared library of this machine"},
        {"cut in the middle", 0.5, "the file is cut short or damaged"},
        {"one byte short", -1, "the file is cut short or damaged"},
        {"a text file", 0, "it is not a shared library of this machine"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LauncherBundle bundle;
        REQUIRE_BUNDLE(bundle);
        bundle.Agree();
        std::string lib = bundle.Resources() + "/NimbrelSolution.so";
        std::string bytes = TempDir::ReadFile(lib);
        // A library of more than a page makes each of the cuts a real one; resizing a shorter
        // string to 100 could pad it instead.
        ASSERT_GT(bytes.size(), 4096u);
        // The order of the branches matters: -100 and -20 have to be taken as byte counts before
        // the general negative case, which removes a single byte. So -100 leaves 100 bytes, -1
        // leaves size - 1, and 0.5 leaves half.
        if (c.keep == 0)
            bytes = "not a library\n";
        else if (c.keep <= -20)
            bytes.resize(size_t(-c.keep));
        else if (c.keep < 0)
            bytes.resize(bytes.size() - 1);
        else
            bytes.resize(size_t(double(bytes.size()) * c.keep));
        // With the old entry removed first, the write creates a new file and does not change
        // whatever the name stood for.
        fs::remove(lib);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the launcher finds the whole file.
        std::ofstream(lib, std::ios::binary) << bytes;
        LauncherRun run = bundle.Run("command quit\n");
        EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe() << run.result.err;
        std::string why = "The library " + lib + " cannot be loaded: " + c.reason + ".";
        EXPECT_EQ(run.CountErr("QV_Initialize failed with error 5, " + why), 1) << run.result.out;
        // The alert's text is cut to 255 characters; its start is there.
        EXPECT_EQ(run.CountErr("The game cannot run due to an internal error -- Initialize Failed with: The library "),
                  1)
            << run.result.err;
        // The file has to be turned down by looking at its contents: no line may mention dlopen,
        // not even a failed attempt.
        EXPECT_EQ(run.CountErr("dlopen"), 0) << run.result.err;
    }
}

TEST(LauncherStartScreen, PicturesButtonsAndTextsAreWhereTheyBelong)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string normal = bundle.Path("normal.png"), hover = bundle.Path("hover.png"),
                pressed = bundle.Path("pressed.png"), away = bundle.Path("away.png");
    LauncherRun run =
        bundle.Run("dump " + normal + "\nmove 513 480\ndump " + hover + "\ndown 513 480\ndump " + pressed +
                   "\nup 300 100\nmove 300 100\ndump " + away + "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("cursor pointing hand"), 1);

    auto background = PRLoadJPEGFile((bundle.Resources() + "/Background.jpg").c_str());
    auto buttonNormal = PRLoadJPEGFile((bundle.Resources() + "/button_normal.jpg").c_str());
    auto buttonHover = PRLoadJPEGFile((bundle.Resources() + "/button_hover.jpg").c_str());
    auto buttonPressed = PRLoadJPEGFile((bundle.Resources() + "/button_pressed.jpg").c_str());
    // The pictures are dereferenced below, so the test stops here if one of them did not load.
    ASSERT_TRUE(background && buttonNormal && buttonHover && buttonPressed);
    ASSERT_EQ(buttonNormal->width, 112);
    PngPicture shot[4];
    const std::string files[4] = {normal, hover, pressed, away};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(ReadPngPicture(files[i], shot[i])) << files[i];
        ASSERT_EQ(shot[i].width, 720);
        ASSERT_EQ(shot[i].height, 540);
    }
    // Buttons: a 112-pixel picture centred in the 122-pixel column at 452
    // ("Play Game": 457 to 569) and at 577 ("Other Games": 582 to 694), from
    // y 465. The label's columns are left out of the comparison.
    const int playLeft = 457, otherLeft = 582, top = 465;
    // What Play Game should look like in each of the four dumps, in the order they were taken.
    // Other Games is compared with the normal picture in all four.
    const PRImage* expected[4] = {buttonNormal.get(), buttonHover.get(), buttonPressed.get(),
                                  buttonNormal.get()};
    // Only a strip at the left of each button is compared, 32 rows high: 18 columns of Play Game
    // and 10 of Other Games, which ends before the label does begin. The share of matching pixels
    // must pass 0.97 and need not be complete.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GT(MatchingShare(shot[i], *expected[i], playLeft, top, playLeft, top, playLeft + 18, top + 32),
                  0.97)
            << "Play Game in " << files[i];
        EXPECT_GT(
            MatchingShare(shot[i], *buttonNormal, otherLeft, top, otherLeft, top, otherLeft + 10, top + 32),
            0.97)
            << "Other Games in " << files[i];
    }
    // Outside the buttons, the branding and the texts, the background shows
    // unchanged (the golden picture is the bundle's own background).
    EXPECT_GT(MatchingShare(shot[0], *background, 0, 0, 0, 190, 440, 450), 0.99);
    EXPECT_GT(MatchingShare(shot[0], *background, 0, 0, 0, 460, 440, 540), 0.99);
    // The branding picture is drawn at Brand X, Brand Y (9, 22): its middle
    // differs from the background, its transparent corner does not.
    EXPECT_LT(MatchingShare(shot[0], *background, 0, 0, 100, 50, 300, 130), 0.5);
    EXPECT_GT(MatchingShare(shot[0], *background, 0, 0, 9, 22, 11, 24), 0.99);
    // The separator line under a one-line title: black from x 460 to 689.
    int separator = -1;
    // Goes down the rows until one is black at both ends of the line and in its middle, at columns
    // 460, 689 and 575. The title's letters are unlikely to be black at all three, and the row
    // found is then held to a range of 51 to 79.
    for (int y = 40; y < 120 && separator < 0; ++y)
        if (shot[0].At(460, y) == 0 && shot[0].At(689, y) == 0 && shot[0].At(575, y) == 0)
            separator = y;
    EXPECT_GT(separator, 50);
    EXPECT_LT(separator, 80);
    // Column 689 is black and column 690 must not be, which fixes the right end of the line.
    EXPECT_NE(shot[0].At(690, separator), 0u);
    // The title and the revision line are drawn in their colours.
    auto countNear = [](const PngPicture& p, uint32_t colour, int x0, int y0, int x1, int y1)
    {
        // Adds up the pixels that lie near the colour and so allows for the blended edges of drawn
        // letters. The right and bottom bounds are not included.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Near(p.At(x, y), colour, 24);
        return n;
    };
    // The search for the title ends at the separator found above, so the line itself is not
    // counted. If none was found the range is empty and this check fails too.
    EXPECT_GT(countNear(shot[0], 0x0B2545, 460, 30, 690, separator), 40) << "title";
    EXPECT_GT(countNear(shot[0], 0xC3C3C3, 450, 510, 650, 540), 20) << "revision line";
}

TEST(LauncherSession, OtherGamesHandsTheWindowToTheLibraryUntilTheSessionEnds)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string inSession = bundle.Path("session.png"), after = bundle.Path("after.png");
    // The script opens the session and takes a picture, sends commands and a click, takes a second
    // picture once the start screen should be back, and sends another ctrl+c there. The two copies
    // counted below are the one in the session and the one after it.
    LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 0.2\ndump " + inSession +
                                 "\nkey ctrl+c\ncommand sall\ncommand ok\nclick 300 440\nwait 0.2\ndump " +
                                 after + "\nkey ctrl+c\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    EXPECT_EQ(run.CountErr("stub engine: qvdll_EnterMenuSession 1, 720, 540"), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("stub engine: session complete"), 1);
    // Menu commands reach the library (the agreement's own commands do not).
    EXPECT_EQ(run.CountErr("stub engine: command 'copy'"), 2) << run.result.err;
    EXPECT_EQ(run.CountErr("stub engine: command 'sall'"), 1);
    // Commands are printed padded to four characters, hence the two blanks. This one belongs to
    // the agreement and must stay with the launcher even though the agreement is not on screen.
    EXPECT_EQ(run.CountErr("stub engine: command 'ok  '"), 0);
    // Draw requests of the window are passed on too; the close box is not.
    EXPECT_GE(run.CountErr("stub engine: window event 2"), 2) << run.result.err;
    EXPECT_EQ(run.CountErr("stub engine: window event 72"), 0);
    PngPicture session, back;
    ASSERT_TRUE(ReadPngPicture(inSession, session));
    ASSERT_TRUE(ReadPngPicture(after, back));
    // Both pictures are read at the same point, which lies outside the start screen's buttons: the
    // library's colour is there during the session and has to be gone afterwards.
    EXPECT_EQ(session.At(300, 440), 0xE8C15Au) << "the library's frame fills the window";
    EXPECT_NE(back.At(300, 440), 0xE8C15Au) << "the start screen is back";
}

TEST(LauncherPlay, PlayHidesTheWindowStartsTheGameOnceAndShowsTheWindowAfterIt)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string pids = bundle.Path("pids.txt");
    // The second press comes once the game runs (it has written its pid file)
    // and the quit once the window is back: waits for events, with deadlines
    // far longer than a busy machine needs.
    LauncherRun run = bundle.Run(std::string(kClickPlay) + "\nwait 30 until file " + pids + "\n" + kClickPlay +
                                     "\nwait 30 until shown\ncommand quit\n",
                                 {{"SAMPLE_GAME_SECONDS", "3"}, {"SAMPLE_GAME_PID_FILE", pids}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    EXPECT_EQ(run.CountErr("Crystal Reef is running"), 1)
        << "a second press while the game runs does nothing";
    EXPECT_EQ(run.CountErr("window hidden"), 1);
    EXPECT_TRUE(ProcessGone(ReadPids(pids).first));
    // Times on the monotonic clock: the launcher's log is relative to the
    // start it reports, the game says when it ended.
    double origin = -1, ended = -1, hidden = -1, shown = -1;
    // The same output is read twice. The first pass takes the launcher's own lines, the second the
    // single line printed by the game.
    std::istringstream err(run.result.err), game(run.result.err);
    for (std::string line; std::getline(err, line);)
    {
        // A log line carries its time after the first '['. Without a bracket the number is looked
        // for at the start of the line, and atof gives 0 when there is none.
        double t = std::atof(line.c_str() + (line.find('[') == std::string::npos ? 0 : line.find('[') + 1));
        // The 16 is the length of "clock starts at ", so the number starts right behind it. The
        // window is also shown once at start-up, so a "window shown" line counts only after a
        // "window hidden" one.
        if (line.find("clock starts at ") != std::string::npos)
            origin = std::atof(line.c_str() + line.find("clock starts at ") + 16);
        else if (line.find("window hidden") != std::string::npos)
            hidden = t;
        else if (line.find("window shown") != std::string::npos && hidden >= 0)
            shown = t;
    }
    // The game's line has to start with these words, and 22 is their length with the last blank.
    for (std::string line; std::getline(game, line);)
        if (line.find("Crystal Reef ended at ") == 0)
            ended = std::atof(line.c_str() + 22);
    // The four times start at -1, so a line that never came stops the test here and is not
    // compared as if it were a time.
    ASSERT_GE(origin, 0) << run.result.err;
    ASSERT_GE(ended, 0) << run.result.err;
    ASSERT_GE(hidden, 0);
    ASSERT_GE(shown, 0) << run.result.err;
    // Adding the origin turns the launcher's relative time into the game's clock: with an origin
    // of 1000.0, a window shown at 4.2 came at 1004.2, after a game that ended at 1004.0.
    EXPECT_GT(origin + shown, ended) << "the window comes back only after the game";
}

TEST(LauncherPlay, AMissingGameIsReportedAfterMoreThanFiveSeconds)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    fs::remove(bundle.Game());
    // The second wait carries the run past the five seconds the game is given, so the alert falls
    // within the script. The fake clock is used because the times are compared closely below.
    LauncherRun run = bundle.Run(std::string(kClickPlay) + "\nwait 5.0\nwait 1.0\ncommand quit\n", {},
                                 {"--headless", "--fake-clock"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    EXPECT_EQ(run.CountErr("Game could not start within set time"), 1);
    // The cause follows, naming the path that failed.
    std::string cause = "The game could not be started: " + bundle.Game() + ": No such file or directory";
    EXPECT_EQ(run.CountErr(cause), 1) << run.result.out;
    // Compares where the two lines stand in the output: the cause must come after the line about
    // the time. The counts above have already shown that each is there once.
    EXPECT_GT(run.result.err.find(cause), run.result.err.find("Game could not start within set time"))
        << "nothing is said before the time is up";
    // Error 2 is ENOENT, the same cause the console line spells out as "No such file or
    // directory".
    EXPECT_EQ(run.CountErr("Error Launching Game -- The attempt to Launch the game failed with error: 2"), 1)
        << run.result.err;
    double alert = run.TimeOf("Error Launching Game");
    // The alert has to come after the five seconds are over, but within half a second of it.
    EXPECT_GT(alert, 5.0);
    EXPECT_LE(alert, 5.5);
    EXPECT_EQ(run.CountErr("window shown"), 2) << "shown at start and again after the failed launch";
}

TEST(LauncherPlay, ExecPathsLeavingTheGameFolderAreRefused)
{
    const char* const paths[] = {"../CrystalReef.app/Contents/MacOS/Porterun", "/bin/true"};
    // The first path climbs out of the game folder with ".." to the launcher's own program, the
    // second is absolute. The error is 22, EINVAL, and not the 2 of a game that isn't there, so it
    // is the path that is refused.
    for (const char* path : paths)
    {
        LauncherBundle bundle;
        REQUIRE_BUNDLE(bundle);
        bundle.Agree();
        bundle.SetConfig("Application Exec Path=", path);
        LauncherRun run = bundle.Run(std::string(kClickPlay) + "\nwait 6.0\ncommand quit\n", {},
                                     {"--headless", "--fake-clock"});
        EXPECT_EQ(run.CountErr("The attempt to Launch the game failed with error: 22"), 1)
            << path << run.result.err;
        EXPECT_EQ(run.CountErr(std::string("The game could not be started: ") + path +
                               ": the path leaves the game folder"),
                  1)
            << path << run.result.out;
    }
}

TEST(LauncherPlay, ShutdownEndsTheGameAndItsTrackedChild)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string pids = bundle.Path("pids.txt");
    // The quit waits for the pid file, so the game and its child are both running when the
    // shutdown starts. Quitting earlier could find nothing to end.
    LauncherRun run = bundle.Run(std::string(kClickPlay) + "\nwait 30 until file " + pids + "\ncommand quit\n",
                                 {{"SAMPLE_GAME_SPAWN_CHILD", "1"}, {"SAMPLE_GAME_PID_FILE", pids}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    auto [game, child] = ReadPids(pids);
    // Both pids have to be real before they are looked up; the file gives 0 for one it does not
    // hold.
    ASSERT_GT(game, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ProcessGone(game));
    EXPECT_TRUE(ProcessGone(child)) << "the game's child is ended with it";
}

TEST(LauncherPlay, UntrackedChildrenAreLeftAlone)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    // With tracking turned off, the same script and the same sample game as in the test above must
    // end the other way for the child.
    bundle.SetConfig("Track Child Processes=", "0");
    std::string pids = bundle.Path("pids.txt");
    LauncherRun run = bundle.Run(std::string(kClickPlay) + "\nwait 30 until file " + pids + "\ncommand quit\n",
                                 {{"SAMPLE_GAME_SPAWN_CHILD", "1"}, {"SAMPLE_GAME_PID_FILE", pids}});
    auto [game, child] = ReadPids(pids);
    EXPECT_TRUE(ProcessGone(game));
    // The launcher has ended by now, so a child that is still there was really left alone and not
    // merely ended late.
    EXPECT_FALSE(ProcessGone(child));
    // The game started it with every signal at its default, none blocked:
    // it had SIGPIPE and SIGXFSZ ignored, as the game ignores them, and the
    // C library's own signals.
    std::string const status = TempDir::ReadFile("/proc/" + std::to_string(child) + "/status");
    // These fields of /proc status are bit masks with one bit for each signal; an empty list means
    // that the mask is zero.
    EXPECT_EQ(SignalsShown(status, "SigIgn"), std::vector<int>()) << status;
    EXPECT_EQ(SignalsShown(status, "SigBlk"), std::vector<int>()) << status;
    // Nothing else ends this child, so the test does it. The check on the pid matters: kill with 0
    // would signal the test's own process group.
    if (child > 0)
        kill(child, SIGKILL);
}

TEST(LauncherPlay, AGameThatIgnoresTerminationIsKilled)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string pids = bundle.Path("pids.txt");
    auto start = std::chrono::steady_clock::now();
    LauncherRun run = bundle.Run(std::string(kClickPlay) + "\nwait 30 until file " + pids + "\ncommand quit\n",
                                 {{"SAMPLE_GAME_IGNORE_TERM", "1"}, {"SAMPLE_GAME_PID_FILE", pids}});
    // This is the length of the whole run, starting the launcher and the game included. It can
    // therefore only serve as a lower limit, and a slow machine cannot make the check fail.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Having to kill the game does not turn the launcher's own end into a failure.
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    EXPECT_TRUE(ProcessGone(ReadPids(pids).first));
    // The game is running before the quit (its pid file exists), and the
    // launcher waits twice for 1 s after SIGTERM before it sends SIGKILL.
    EXPECT_GE(seconds, 2.0) << "SIGKILL comes only after two waits of 1 s";
}

TEST(LauncherShutdown, RunsOnceForQuitCloseAndTerminationTogether)
{
    // The first three scripts ask for the end several times over, in different orders, and only
    // the first request may have an effect. The last three send one signal each, so TERM, INT and
    // HUP must all lead to the ordinary shutdown and status 0.
    struct Case
    {
        const char* script;
    } const cases[] = {
        {"close; command quit; signal TERM\n"},
        {"signal TERM; close; command quit\n"},
        {"command quit; close\n"},
        {"wait 0.2\nsignal TERM\nwait 10\n"},
        {"wait 0.2\nsignal INT\nwait 10\n"},
        {"wait 0.2\nsignal HUP\nwait 10\n"},
    };
    for (const Case& c : cases)
    {
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        bundle.Agree();
        LauncherRun run = bundle.Run(c.script, {}, {"--headless"}, 20);
        EXPECT_EQ(run.result.exitCode, 0) << c.script << run.result.Describe();
        EXPECT_EQ(run.CountErr("Porterun: shutting down"), 1) << c.script;
        EXPECT_EQ(run.CountErr("stub engine: qvdll_ShutDown"), 1) << c.script;
        // After the signal the script still has ten seconds to wait. If its end were reached, the
        // launcher would have stopped because the script ran out and not because of the signal.
        EXPECT_EQ(run.CountErr("end of script"), 0) << c.script << ": the shutdown ended the loop";
    }
}

TEST(LauncherWithTheBundlesLibrary, StartsShowsTheStartScreenAndShutsDown)
{
    // The bundle's own engine library: the real one once it is built.
    LauncherBundle bundle(Engine::Bundled);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string shot = bundle.Path("start.png");
    // Ends through the close box, where most of the other tests use the quit command.
    LauncherRun run = bundle.Run("dump " + shot + "\nclose\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
    EXPECT_EQ(run.CountErr("Porterun: shutting down"), 1);
    PngPicture start;
    ASSERT_TRUE(ReadPngPicture(shot, start));
    EXPECT_EQ(start.width, 720);
}

TEST(LauncherStartScreen, WithoutTheBackgroundOnlyTheTextsAreDrawn)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    fs::remove(bundle.Resources() + "/Background.jpg");
    std::string shot = bundle.Path("bare.png");
    LauncherRun run = bundle.Run("dump " + shot + "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    PngPicture bare;
    ASSERT_TRUE(ReadPngPicture(shot, bare));
    // Pixels that are not white are sorted into two counts: inside the boxes where the title and
    // the revision line belong, and anywhere else. One stray pixel of a button, the branding or
    // the line is enough to fail the second check.
    int title = 0, other = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 720; ++x)
        {
            uint32_t c = bare.At(x, y);
            if (c == 0xFFFFFF)
                continue;
            bool inTitle = x >= 460 && x < 690 && y >= 30 && y < 160;
            bool inRevision = x >= 450 && x < 650 && y >= 510 && y < 540;
            (inTitle || inRevision ? title : other)++;
        }
    EXPECT_GT(title, 40) << "the title and revision texts still show";
    EXPECT_EQ(other, 0) << "no buttons, branding or separator line";
}

TEST(LauncherStartUp, WithoutItsConfigurationTheLauncherStopsBeforeTheLibrary)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    fs::remove(bundle.Resources() + "/QVW_002.wdt");
    // The agreement has not been stored here, unlike in most start-up tests, so the launcher would
    // show it if it got that far.
    LauncherRun run = bundle.Run("command quit\n");
    EXPECT_EQ(run.result.exitCode, 255) << run.result.Describe();
    // This alert is of the stop kind, while the missing archives are reported with plain ones.
    EXPECT_EQ(run.CountErr("ALERT (stop)"), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("The game cannot run due to an internal error"), 1);
    EXPECT_EQ(run.CountErr("showing the agreement"), 0) << "no agreement without the application's identity";
    EXPECT_EQ(run.CountErr("stub engine:"), 0);
}

TEST(LauncherStartUp, AlertTextsAreCutTo255Characters)
{
    LauncherBundle shallow;
    REQUIRE_BUNDLE(shallow);
    // The same bundle deep enough that the missing archive's path is long.
    std::string deep = shallow.Path(std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                                    std::string(60, 'f') + "/" + std::string(60, 'g'));
    // Four names of 60 characters and the slashes between them make 243 characters. The rest of
    // the path to Channel.dat takes it past 255, while each single name stays within what a file
    // system allows.
    fs::create_directories(deep);
    fs::copy(shallow.Path("Bundle"), deep + "/Bundle", fs::copy_options::recursive);
    fs::remove(deep + "/Bundle/CrystalReef.app/Contents/Resources/Channel.dat");
    // The copied program is started directly, because the fixture's own Run belongs to the bundle
    // in the shallow folder.
    std::vector<std::string> argv{deep + "/Bundle/CrystalReef.app/Contents/MacOS/Porterun", "--headless"};
    ChildResult result = RunProgram(argv);
    EXPECT_EQ(result.exitCode, 255) << result.Describe();
    std::string full = deep + "/Bundle/CrystalReef.app/Contents/Resources/Channel.dat";
    ASSERT_GT(full.size(), 255u);
    // The line break in the searched text is what proves the cut: the path has to stop after
    // exactly 255 characters. The words in front of it are the alert's heading and are not part of
    // the count.
    EXPECT_NE(result.err.find("Game File Missing -- " + full.substr(0, 255) + "\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("GameFile Not present: Resources/Channel.dat"), std::string::npos)
        << "the console line is not cut";
}

TEST(LauncherBinding, TheLibraryOfADeepBundleIsLoadedByItsWholePath)
{
    // The stand-in library: the engine library itself keeps its own module
    // path in 1,024 bytes.
    LauncherBundle shallow(Engine::Stub);
    REQUIRE_BUNDLE(shallow);
    shallow.Agree();
    // A Resources folder path of more than 1,024 characters.
    std::string deep = shallow.Path("d");
    // Five names of 220 characters, a to e, add 5 * 221 = 1105 characters. That passes 1,024 while
    // each name stays below the usual limit of 255 and the whole path below Linux's 4,096.
    for (char c = 'a'; c < 'f'; ++c)
        deep += "/" + std::string(220, c);
    fs::create_directories(deep);
    fs::copy(shallow.Path("Bundle"), deep + "/Bundle", fs::copy_options::recursive);
    std::string resources = deep + "/Bundle/CrystalReef.app/Contents/Resources/";
    // Makes sure the path is really long enough; a shorter one would let the test pass without
    // showing anything.
    ASSERT_GT(resources.size(), 1024u);
    std::vector<std::string> argv{deep + "/Bundle/CrystalReef.app/Contents/MacOS/Porterun", "--headless"};
    ChildResult result = RunProgram(argv);
    EXPECT_EQ(result.exitCode, 0) << result.Describe() << result.err;
    // The stand-in started: the file at the whole path was loaded.
    EXPECT_NE(result.err.find("stub engine: qvdll_Initialize"), std::string::npos) << result.err;
}

TEST(LauncherSession, MovesReachTheLibraryAsPositionsAndPressesAsPositionThenEvent)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    LauncherRun run =
        bundle.Run(std::string(kClickOther) + "\nmove 100 110\ndrag 120 130\ndown 50 60\nup 70 80\n"
                                              "command quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    std::string err = run.result.err;
    // Only what follows the start of the session is read, so lines from the start screen cannot
    // mix with the expected ones.
    size_t from = err.find("qvdll_EnterMenuSession");
    ASSERT_NE(from, std::string::npos);
    std::string session = err.substr(from);
    std::vector<std::string> lines;
    std::istringstream in(session);
    // Keeps the pointer's lines and drops frames, window events and the rest. A line must begin
    // with the words, so a mention further along does not count.
    for (std::string line; std::getline(in, line);)
        if (line.find("stub engine: position") == 0 || line.find("stub engine: mouse") == 0)
            lines.push_back(line);
    // The whole sequence is compared, not just counts. A move and a drag give one position each,
    // while the press and the release give their position first and the event after it, so the
    // library knows the place before it hears of the button.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"stub engine: position 100, 110", "stub engine: position 120, 130",
                                        "stub engine: position 50, 60", "stub engine: mouse event 1",
                                        "stub engine: position 70, 80", "stub engine: mouse event 2"}))
        << session;
}

TEST(LauncherSession, AnUpdateRequestReinitialisesTheLibraryAndReentersTheSession)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    LauncherRun run =
        bundle.Run(std::string(kClickOther) + "\nwait 0.5\ncommand quit\n",
                   {{"PORTERUN_STUB_UPDATE_AFTER_FRAMES", "2"}}, {"--headless", "--fake-clock"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    // One request accounts for the pairs counted below: one call at the ordinary start or entry,
    // and one for the update.
    EXPECT_EQ(run.CountErr("stub engine: system update required"), 1) << run.result.err;
    EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 2);
    EXPECT_EQ(run.CountErr("stub engine: qvdll_EnterMenuSession 1, 720, 540"), 2);
    EXPECT_EQ(run.CountErr("stub engine: qvdll_ShutDown"), 2) << "for the update, then at the end";
    EXPECT_EQ(run.CountErr("stub engine: session complete"), 0)
        << "the session view stays up through the update";
}

TEST(LauncherAgreement, ALongAgreementScrolls)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    fs::remove(bundle.Resources() + "/EULA.rtf");
    std::string text;
    // 120 lines are far more than the box can show: it is 372 pixels high, which would leave about
    // 3 pixels a line.
    for (int i = 1; i <= 120; ++i)
        text += "Clause " + std::to_string(i) + ". The licence terms of this clause.\n";
    std::ofstream(bundle.Resources() + "/EULA.txt") << text;
    std::string top = bundle.Path("top.png"), down = bundle.Path("down.png"), back = bundle.Path("back.png"),
                end = bundle.Path("end.png");
    // The four pictures are the top, one page down, the top again after a turn of the wheel and
    // the home key, and the end, where the wheel is turned by a large amount after the end key.
    // The last command declines, so the run ends with 0.
    LauncherRun run =
        bundle.Run("dump " + top + "\nkey pagedown\ndump " + down + "\nwheel 3\nkey home\ndump " + back +
                   "\nkey end\nwheel -100\ndump " + end + "\ncommand not!\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    PngPicture shots[4];
    const std::string files[4] = {top, down, back, end};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ReadPngPicture(files[i], shots[i])) << files[i];
    // The text box (40, 78)-(664, 450).
    auto sameBox = [](const PngPicture& a, const PngPicture& b)
    {
        for (int y = 78; y < 450; ++y)
            for (int x = 40; x < 664; ++x)
                if (a.At(x, y) != b.At(x, y))
                    return false;
        return true;
    };
    EXPECT_FALSE(sameBox(shots[0], shots[1])) << "page down scrolls";
    EXPECT_TRUE(sameBox(shots[0], shots[2])) << "home goes back to the top";
    EXPECT_FALSE(sameBox(shots[0], shots[3])) << "the end is not the top";
}

TEST(LauncherStartScreen, HoverFollowsAPointerThatJumpsStraightBetweenTheButtons)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    // From "Play Game" onto "Other Games" and back, with no move in between.
    std::string onOther = bundle.Path("other.png"), onPlay = bundle.Path("play.png");
    LauncherRun run = bundle.Run("move 513 480\nmove 638 480\ndump " + onOther + "\nmove 513 480\ndump " +
                                 onPlay + "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    auto normal = PRLoadJPEGFile((bundle.Resources() + "/button_normal.jpg").c_str());
    auto hover = PRLoadJPEGFile((bundle.Resources() + "/button_hover.jpg").c_str());
    ASSERT_TRUE(normal && hover);
    const int playLeft = 457, otherLeft = 582, top = 465;
    // Says which picture each button must have in each dump: the one under the pointer shows the
    // hover picture and the other one the normal picture. The pointers are borrowed from the two
    // pictures loaded above, which have to stay alive through the loop.
    struct Shot
    {
        std::string file;
        const PRImage* play;
        const PRImage* other;
    } const shots[] = {{onOther, normal.get(), hover.get()}, {onPlay, hover.get(), normal.get()}};
    // Looking at both buttons each time catches one that stays lit after the pointer has jumped
    // away from it without crossing the space between.
    for (const Shot& shot : shots)
    {
        PngPicture png;
        ASSERT_TRUE(ReadPngPicture(shot.file, png)) << shot.file;
        EXPECT_GT(MatchingShare(png, *shot.play, playLeft, top, playLeft, top, playLeft + 18, top + 32), 0.97)
            << "Play Game in " << shot.file;
        EXPECT_GT(MatchingShare(png, *shot.other, otherLeft, top, otherLeft, top, otherLeft + 10, top + 32),
                  0.97)
            << "Other Games in " << shot.file;
    }
    // The cursor each picture was taken with: the pointing hand both times.
    EXPECT_EQ(run.CursorsAtDumps(), (std::vector<std::string>{"pointing hand", "pointing hand"}))
        << run.result.err;
}

TEST(LauncherAgreement, ReturnPressesAgree)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    LauncherRun run = bundle.Run("key return\ncommand quit\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe();
    EXPECT_EQ(run.CountErr("showing the agreement"), 1) << run.result.out;
    // The key has to leave the same stored value as the click on the button does.
    EXPECT_EQ(TempDir::ReadFile(bundle.Home().ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs"),
              "4172.eula_agreed=01000000\n");
    EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 1) << "start-up goes on after agreeing";
}

TEST(LauncherCommandLine, HelpPrintsTheOptionsAndUnknownOptionsAreRefused)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    LauncherRun help = bundle.Run("command quit\n", {}, {"--headless", "--help"});
    EXPECT_EQ(help.result.exitCode, 0) << help.result.Describe();
    // Each of these must stand once on standard output. For a refused option the usage goes to
    // standard error instead, and standard output stays empty.
    for (const char* option : {"Usage: Porterun", "--headless", "--backend=sdl|headless", "--script FILE",
                               "--fake-clock"})
        EXPECT_EQ(help.CountOut(option), 1) << option << "\n" << help.result.out;
    EXPECT_EQ(help.CountErr("window opened"), 0) << "the launcher does not start";

    // The bad word stands once before and twice after a valid option, so the whole line has to be
    // checked before anything starts. A word without dashes is refused the same way.
    struct Case
    {
        std::vector<std::string> args;
        const char* complaint;
    } const refused[] = {
        {{"--headless", "--version"}, "unknown option '--version'"},
        {{"--frobnicate", "--headless"}, "unknown option '--frobnicate'"},
        {{"--headless", "stray"}, "unknown option 'stray'"},
    };
    for (const Case& c : refused)
    {
        LauncherRun run = bundle.Run("command quit\n", {}, c.args);
        // Status 2 sets a wrong command line apart from the 0, 1 and 255 that the launcher's other
        // endings give.
        EXPECT_EQ(run.result.exitCode, 2) << c.complaint << run.result.Describe();
        EXPECT_EQ(run.CountErr(c.complaint), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("Usage: Porterun"), 1) << run.result.err;
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.CountErr("window opened"), 0) << c.complaint;
    }
}

namespace
{

// An X display name no server answers on.
std::string DeadDisplay()
{
    // Starts at a number from 250 to 349 taken from the pid, so that tests running side by side
    // tend to try different ones, and counts up until one is free. Pid 4242 starts at 292 and
    // gives ":292" if that is not in use.
    for (int n = 250 + getpid() % 100;; ++n)
    {
        struct stat st;
        // An X server for display n listens on the socket Xn and keeps the lock file .Xn-lock.
        // Both have to be absent, since either may be left there without the other.
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0 &&
            stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0)
            return ":" + std::to_string(n);
    }
}

} // namespace

TEST(LauncherCommandLine, WithoutAUsableDisplayTheWindowIsNeverInvisible)
{
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    // Without a runtime folder, SDL's Wayland driver complains on standard
    // error whenever it is tried.
    ScopedEnv noDisplay("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr),
        noDriver("SDL_VIDEODRIVER", nullptr), noRuntime("XDG_RUNTIME_DIR", nullptr);
    // Chosen after the display variables have been put aside, and handed to single runs through
    // their environment, so the test's own process never points at it.
    std::string dead = DeadDisplay();
    // The desktop libraries SDL tries keep allocations for the process's life.
    const std::pair<const std::string, std::string> noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};

    // The real window asked for by name: a clear failure, never a window no
    // one sees.
    struct Case
    {
        std::map<std::string, std::string> env;
    } const explicitSDL[] = {{{noLeakCheck}}, {{noLeakCheck, {"DISPLAY", dead}}}};
    // The first run has no display named at all, the second names one that does not answer. Asked
    // for by name, the real window must fail in both and must not give way to a headless one.
    for (const Case& c : explicitSDL)
    {
        LauncherRun run = bundle.Run("command quit\n", c.env, {"--backend=sdl"}, 30);
        // A status only means something if the launcher ended by itself; this rules out a run that
        // was ended by a signal.
        EXPECT_TRUE(run.result.exited) << run.result.Describe();
        EXPECT_NE(run.result.exitCode, 0) << run.result.err;
        EXPECT_EQ(run.CountErr("Porterun: "), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("XDG_RUNTIME_DIR"), 0) << "SDL never tried a display: " << run.result.err;
        EXPECT_EQ(run.CountErr("stub engine:"), 0) << "the launcher stops before the library";
    }

    // Chosen by itself with a display that does not answer: headless, and
    // it says so.
    LauncherRun automatic = bundle.Run("command quit\n", {noLeakCheck, {"DISPLAY", dead}}, {}, 30);
    EXPECT_EQ(automatic.result.exitCode, 0) << automatic.result.Describe() << automatic.result.err;
    // Falling back is allowed when the launcher chooses for itself, but it has to be said once,
    // together with the display that did not answer.
    EXPECT_EQ(automatic.CountErr("running headless"), 1) << automatic.result.err;
    EXPECT_EQ(automatic.CountErr("Porterun: no display answers (DISPLAY=" + dead), 1) << automatic.result.err;
    EXPECT_EQ(automatic.CountErr("XDG_RUNTIME_DIR"), 0) << "SDL never tried the display: " << automatic.result.err;
    EXPECT_EQ(automatic.CountErr("SDL"), 0) << automatic.result.err;
    // The bracket closes the time in front of a log line, so this counts the launcher's own line
    // and no other text with these words.
    EXPECT_EQ(automatic.CountErr("]: window opened"), 1) << automatic.result.err;
}

TEST(LauncherSample, TheRunScriptWorksFromAPathWithBlanksAndWithoutAWorkingDisplay)
{
    // The script wrote "dump <path>" unquoted (a path with a blank failed the
    // script), and trusted $DISPLAY: with nothing listening the launcher fell
    // back to headless without the script and wrote no pictures.
    if (!fs::exists(SampleBundleDir() + "/CrystalReef.app/Contents/MacOS/Porterun"))
        GTEST_SKIP() << "the sample bundle is not built in " << SampleBundleDir();
    TempDir dir;
    // The blank in this name is the point of the test: the script has to carry it through to the
    // paths it gives the launcher.
    std::string build = dir.Path("my build");
    fs::create_directories(build + "/sample");
    // The built sample is linked and not copied, so the script finds it under the new folder while
    // its own pictures go beside the link.
    fs::create_directory_symlink(SampleBundleDir(), build + "/sample/Bundle");
    std::string const script = std::string(NIMBREL_SOURCE_DIR) + "/sample/run_launcher.sh";
    struct Case
    {
        char const* name;
        std::vector<std::string> env;
    } const cases[] = {
        {"no display", {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}},
        // (The sanitizer build's leak check would turn the launcher's status
        // into 1 for what the display libraries keep.)
        {"a display nobody serves",
         {"env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:987", "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes what the case before has written; otherwise its pictures could pass for those of
        // a run that wrote none.
        for (char const* png : {"/sample/agreement.png", "/sample/start-screen.png"})
            fs::remove(build + png);
        // Each command starts with env, which drops or sets the variables for the script alone and
        // leaves the test's own environment as it was.
        std::vector<std::string> argv = c.env;
        argv.insert(argv.end(), {"bash", script, build});
        ChildResult r = RunProgram(argv, std::string(), 120);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
        for (char const* png : {"/sample/agreement.png", "/sample/start-screen.png"})
        {
            PngPicture picture;
            // Status 0 is not enough, because the script could end well without having drawn
            // anything: both pictures must be readable and have the window's width.
            EXPECT_TRUE(ReadPngPicture(build + png, picture)) << png << "\n" << r.out << r.err;
            EXPECT_EQ(picture.width, 720) << png;
        }
    }
}
