// The launcher's "Other Games" with the real engine library and the sample
// catalogue, headless: the session's frames fill the window, the catalogue's
// "Back to the game" button (footer, design 560,500) ends the session and the
// start screen returns.
#include "tests/Porterun/LauncherFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

char const* const kClickOther = "click 638 480";
// Inside "Back to the game" of the catalogue's footer.
char const* const kReturnX = "620";
char const* const kReturnY = "512";

// Pixels of a region that differ between two dumps.
int Differing(PngPicture const& a, PngPicture const& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += a.At(x, y) != b.At(x, y);
    return n;
}

// The catalogue as painted: the gold rule under its header band runs across
// the window at rows 96 and 97 (the start screen has no such line).
bool ShowsTheCatalogue(PngPicture const& p)
{
    int gold = 0;
    for (int x = 300; x < 700; x += 10)
        gold += Near(p.At(x, 96), 0xF2B544, 24) && Near(p.At(x, 97), 0xF2B544, 24);
    return gold >= 38;
}

#define REQUIRE_BUNDLE(b)                                                                                    \
    if (!(b).Ready())                                                                                        \
    FAIL() << "the sample bundle is not built in " << SampleBundleDir()

TEST(LauncherCatalogue, OtherGamesShowsTheCatalogueAndItsReturnButtonBringsBackTheStartScreen)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string start = bundle.Path("start.png"), inSession = bundle.Path("catalogue.png"),
                after = bundle.Path("after.png");
    std::string const x = kReturnX, y = kReturnY;
    LauncherRun run =
        bundle.Run("wait 0.3\ndump " + start + "\n" + kClickOther + "\nwait 2\ndump " + inSession +
                   "\nmove " + x + " " + y + "\nwait 0.3\ndown " + x + " " + y + "\nwait 0.5\nup " + x + " " +
                   y + "\nwait 2\ndump " + after + "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
    PngPicture first, session, back;
    ASSERT_TRUE(ReadPngPicture(start, first));
    ASSERT_TRUE(ReadPngPicture(inSession, session));
    ASSERT_TRUE(ReadPngPicture(after, back));
    EXPECT_FALSE(ShowsTheCatalogue(first));
    EXPECT_TRUE(ShowsTheCatalogue(session)) << "the session's frame fills the window";
    EXPECT_GT(Differing(first, session, 0, 0, 720, 540), 720 * 540 / 2);
    EXPECT_FALSE(ShowsTheCatalogue(back)) << "the session ended";
    // The start screen is drawn again as it was (the buttons' row aside,
    // where the pointer rests).
    EXPECT_EQ(Differing(first, back, 0, 0, 720, 440), 0);
}

TEST(LauncherCatalogue, AClickWhosePressAndReleaseFallInOneTickStillPressesTheButton)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string inSession = bundle.Path("catalogue.png"), after = bundle.Path("after.png");
    std::string const x = kReturnX, y = kReturnY;
    LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 2\ndump " + inSession + "\nclick " + x +
                                 " " + y + "\nwait 2\ndump " + after + "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    PngPicture session, back;
    ASSERT_TRUE(ReadPngPicture(inSession, session));
    ASSERT_TRUE(ReadPngPicture(after, back));
    EXPECT_TRUE(ShowsTheCatalogue(session));
    EXPECT_FALSE(ShowsTheCatalogue(back)) << "the press reached the library before its release";
}

TEST(LauncherCatalogue, TheSessionViewLeavesThePointerToTheSystemCursor)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string a = bundle.Path("a.png"), b = bundle.Path("b.png");
    // Two places on the catalogue's plain background, below its texts.
    LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 2\nmove 400 430\nwait 0.5\ndump " + a +
                                 "\nmove 300 430\nwait 0.5\ndump " + b + "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    PngPicture first, second;
    ASSERT_TRUE(ReadPngPicture(a, first));
    ASSERT_TRUE(ReadPngPicture(b, second));
    ASSERT_TRUE(ShowsTheCatalogue(first));
    EXPECT_EQ(Differing(first, second, 280, 420, 440, 460), 0) << "no pointer is drawn into the frames";
}

// The catalogue's tiles (design positions of QVReferralLayout, 150 x 190
// pictures) and, on each game's page, its "Visit the web site" and "All
// games" buttons.
struct Tile
{
    char const* game;
    int x;
};
Tile const kTiles[] = {{"emberkeep", 30}, {"skywardorchard", 200}, {"lanternrun", 370}, {"harborheist", 540}};
char const* const kClickWebSite = "click 400 290";
char const* const kClickAllGames = "click 50 510";

// A directory with an "xdg-open" that appends its argument to a log file
// and exits with the status, to put first in PATH.
std::string StubOpener(LauncherBundle const& bundle, std::string const& log, int status = 0)
{
    std::string const dir = bundle.Path("opener");
    mkdir(dir.c_str(), 0700);
    std::string const path = dir + "/xdg-open";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return dir;
    std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\nexit %d\n", log.c_str(), status);
    std::fclose(f);
    chmod(path.c_str(), 0700);
    return dir;
}

// An empty directory, to be the whole PATH: no xdg-open to be found.
std::string NoOpener(LauncherBundle const& bundle)
{
    std::string const dir = bundle.Path("no-opener");
    mkdir(dir.c_str(), 0700);
    return dir;
}

std::vector<std::string> Lines(std::string const& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(LauncherCatalogue, EveryWebSiteButtonOpensAFilledInAddress)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string const log = bundle.Path("opened.txt");
    std::string const path = StubOpener(bundle, log) + ":" + std::getenv("PATH");
    std::string script = std::string(kClickOther) + "\nwait 2\n";
    for (Tile const& tile : kTiles)
        script += "click " + std::to_string(tile.x + 75) + " 230\nwait 1\n" + kClickWebSite + "\nwait 1\n" +
                  kClickAllGames + "\nwait 1\n";
    LauncherRun run = bundle.Run(script + "wait 1\ncommand quit\n", {{"PATH", path}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;

    std::vector<std::string> const opened = Lines(log);
    ASSERT_EQ(opened.size(), std::size(kTiles)) << run.result.err;
    for (size_t i = 0; i < opened.size(); ++i)
    {
        std::string const& url = opened[i];
        EXPECT_EQ(url.find("<%"), std::string::npos) << url;
        EXPECT_EQ(url.find("%>"), std::string::npos) << url;
        EXPECT_EQ(url.rfind("https://games.tidewater.example/go?", 0), 0u) << url;
        EXPECT_NE(url.find(std::string("&game=") + kTiles[i].game), std::string::npos) << url;
    }
}

TEST(LauncherCatalogue, ThePointerBecomesAHandOverTheCatalogueButtons)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    // A tile, "About" and "Back to the game", each reached from the plain
    // background below the texts.
    char const* const targets[] = {"105 230", "460 508", "620 512"};
    std::string script = std::string("move 638 480\nwait 0.3\n") + kClickOther + "\nwait 2\n";
    for (char const* target : targets)
        script += std::string("move 400 430\nwait 0.5\nmove ") + target + "\nwait 0.5\n";
    LauncherRun run = bundle.Run(script + "move 400 430\nwait 0.5\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    // The start screen shows the arrow, its "Other Games" the hand once,
    // and the session's view starts with the arrow; then a hand over each
    // target and the arrow again off it.
    EXPECT_EQ(run.CountErr("cursor pointing hand"), 1 + int(std::size(targets))) << run.result.err;
    EXPECT_EQ(run.CountErr("cursor arrow"), 2 + int(std::size(targets))) << run.result.err;
}

TEST(LauncherCatalogue, ThePointerBecomesAHandOverTheCatalogueButtonsOnTheNextVisitToo)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    // Each way of leaving the catalogue with the pointer over a button (so
    // that the session's last shape was the hand); the launcher then shows
    // the arrow.
    struct Case
    {
        char const* how;
        char const* leave;
    } const cases[] = {
        {"Back to the game", "move 620 512\nwait 0.5\nclick 620 512\n"},
        {"Escape over About", "move 460 508\nwait 0.5\nkey escape\n"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.how);
        // On the next visit the pointer goes straight from "Other Games" to
        // a tile and on to "About", never over plain background.
        std::string const script = std::string("move 638 480\nwait 0.3\n") + kClickOther + "\nwait 2\n" +
                                   c.leave + "wait 2\ndump " + bundle.Path("start.png") + "\n" + kClickOther +
                                   "\nwait 2\nmove 105 230\nwait 0.5\ndump " + bundle.Path("tile.png") +
                                   "\nmove 460 508\nwait 0.5\ndump " + bundle.Path("about.png") +
                                   "\ncommand quit\n";
        LauncherRun run = bundle.Run(script);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        PngPicture start, tile;
        ASSERT_TRUE(ReadPngPicture(bundle.Path("start.png"), start));
        ASSERT_TRUE(ReadPngPicture(bundle.Path("tile.png"), tile));
        ASSERT_FALSE(ShowsTheCatalogue(start)) << "the first visit ended";
        ASSERT_TRUE(ShowsTheCatalogue(tile)) << "the second visit began";
        EXPECT_EQ(run.CursorsAtDumps(), (std::vector<std::string>{"arrow", "pointing hand", "pointing hand"}))
            << run.result.err;
    }
}

// Messages of a run that end "No web browser could be started for" on a
// line that starts with the prefix, the sample's address starting the next
// line.
int MessagesWithTheAddressBelow(LauncherRun const& run, std::string const& prefix)
{
    std::vector<std::string> lines;
    std::istringstream err(run.result.err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    std::string const text = "No web browser could be started for";
    int n = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        n += lines[i].rfind(prefix, 0) == 0 && lines[i].size() >= text.size() &&
             lines[i].compare(lines[i].size() - text.size(), text.size(), text) == 0 &&
             lines[i + 1].rfind("https://games.tidewater.example/go?", 0) == 0;
    return n;
}

TEST(LauncherCatalogue, AWebSiteButtonWithoutABrowserTellsThePlayer)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string const log = bundle.Path("opened.txt");
    // No opener at all, and an opener that is there but fails (as xdg-open
    // does when it finds no browser).
    struct Case
    {
        char const* what;
        std::string path;
        size_t opened;
    } const cases[] = {
        {"no opener", NoOpener(bundle), 0},
        {"an opener that fails", StubOpener(bundle, log, 3) + ":" + std::getenv("PATH"), 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 2\nclick 105 230\nwait 1\n" +
                                         kClickWebSite + "\nwait 1\ncommand quit\n",
                                     {{"PATH", c.path}});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(Lines(log).size(), c.opened) << "the opener was asked";
        // A line on standard error and the launcher's alert, both with the
        // address on a line of its own (a message box does not wrap it).
        EXPECT_EQ(MessagesWithTheAddressBelow(run, "The web page could not be opened: "), 1)
            << run.result.err;
        EXPECT_EQ(MessagesWithTheAddressBelow(run, "ALERT (caution) at "), 1) << run.result.err;
    }
}

// Pixels of a region whose colour passes the test.
template <class Test> int CountPixels(PngPicture const& p, int x0, int y0, int x1, int y1, Test test)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += test(p.At(x, y));
    return n;
}

// Pixels of a region that are the notice box's own light grey.
int NoticePanel(PngPicture const& p, int x0, int y0, int x1, int y1)
{
    return CountPixels(p, x0, y0, x1, y1, [](uint32_t c) { return c == 0xF4F4F4; });
}

TEST(LauncherCatalogue, AnAlertNoMessageBoxCanShowAppearsInTheWindowUntilTheNextClick)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string const page = bundle.Path("page.png"), notice = bundle.Path("notice.png"),
                      after = bundle.Path("after.png");
    // The game's page; then its web-site button with no browser and no
    // message box; then a click on "All games", which only puts the notice
    // away.
    LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 2\nclick 105 230\nwait 1\ndump " + page +
                                     "\nanswer none\n" + kClickWebSite + "\nwait 1\ndump " + notice + "\n" +
                                     kClickAllGames + "\nwait 1\ndump " + after + "\ncommand quit\n",
                                 {{"PATH", NoOpener(bundle)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    EXPECT_EQ(run.CountErr("ALERT not shown"), 1) << run.result.err;
    // Standard error has the library's line once, nothing more.
    EXPECT_EQ(MessagesWithTheAddressBelow(run, "The web page could not be opened: "), 1) << run.result.err;
    PngPicture before, shown, gone;
    ASSERT_TRUE(ReadPngPicture(page, before));
    ASSERT_TRUE(ReadPngPicture(notice, shown));
    ASSERT_TRUE(ReadPngPicture(after, gone));
    // A light panel across the middle of the window while the notice is up.
    int const band = 520 * 60;
    EXPECT_LT(NoticePanel(before, 100, 240, 620, 300), band / 10);
    EXPECT_GT(NoticePanel(shown, 100, 240, 620, 300), band / 2);
    EXPECT_LT(NoticePanel(gone, 100, 240, 620, 300), band / 10);
    // The click went no further: the game's page is still there.
    EXPECT_EQ(Differing(before, gone, 0, 0, 720, 130), 0);
}

// Pixels of a region near the Plain theme's highlight gold (246, 212, 128).
int Gold(PngPicture const& p, int x0, int y0, int x1, int y1)
{
    return CountPixels(p, x0, y0, x1, y1, [](uint32_t c) { return Near(c, 0xF6D480, 40); });
}

TEST(LauncherCatalogue, TheKeyboardFocusIsMarkedInTheThemesHighlight)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string const none = bundle.Path("none.png"), tile = bundle.Path("tile.png"),
                      about = bundle.Path("about.png");
    // The first Tab marks the first tile; four more reach "About".
    LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 2\ndump " + none + "\nkey tab\nwait 0.5\ndump " +
                                 tile + "\nkey tab\nkey tab\nkey tab\nkey tab\nwait 0.5\ndump " + about +
                                 "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    PngPicture before, first, footer;
    ASSERT_TRUE(ReadPngPicture(none, before));
    ASSERT_TRUE(ReadPngPicture(tile, first));
    ASSERT_TRUE(ReadPngPicture(about, footer));
    // The dotted box one pixel round the Ember Keep tile (30,136 to
    // 180,326): every other pixel of its 152-pixel top and left edges.
    EXPECT_EQ(Gold(before, 29, 135, 182, 136) + Gold(before, 29, 135, 30, 328), 0);
    EXPECT_GE(Gold(first, 29, 135, 182, 136), 60) << "top edge";
    EXPECT_GE(Gold(first, 29, 135, 30, 328), 80) << "left edge";
    // Round "About" (at 440,500) once the focus has moved on.
    EXPECT_EQ(Gold(footer, 29, 135, 182, 136), 0) << "the tile's mark has gone";
    EXPECT_GE(Gold(footer, 430, 490, 500, 530) - Gold(first, 430, 490, 500, 530), 30) << "About is marked";
}

// The room between a button's text and its two side borders, in a row band
// through the text: a border is a column light all the way down the band
// (brighter than the button's face), the text the other columns with a
// light pixel in the band. {-1, -1} when no border pair and text are found.
std::pair<int, int> TextRoom(PngPicture const& p, int x0, int x1, int y0, int y1)
{
    auto const bright = [&](int x, int y) {
        uint32_t const c = p.At(x, y);
        return int(((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255)) / 3;
    };
    std::vector<int> borders, text;
    for (int x = x0; x < x1; ++x)
    {
        bool all = true, any = false;
        for (int y = y0; y < y1; ++y)
        {
            all = all && bright(x, y) >= 90;
            any = any || bright(x, y) >= 140;
        }
        if (all)
            borders.push_back(x);
        else if (any)
            text.push_back(x);
    }
    if (borders.size() < 2 || text.empty() || text.front() < borders.front() || text.back() > borders.back())
        return {-1, -1};
    int left = borders.front(), right = borders.back();
    for (int b : borders)
    {
        if (b < text.front())
            left = b;
        if (b > text.back() && b < right)
            right = b;
    }
    return {text.front() - left - 1, right - text.back() - 1};
}

TEST(LauncherCatalogue, ButtonTextsKeepTheirDistanceFromTheBorders)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string const catalogue = bundle.Path("catalogue.png"), page = bundle.Path("page.png");
    LauncherRun run = bundle.Run(std::string(kClickOther) + "\nwait 2\ndump " + catalogue +
                                 "\nclick 105 230\nwait 1\nmove 700 200\nwait 0.5\ndump " + page +
                                 "\ncommand quit\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    PngPicture first, second;
    ASSERT_TRUE(ReadPngPicture(catalogue, first));
    ASSERT_TRUE(ReadPngPicture(page, second));
    struct Case
    {
        char const* button;
        PngPicture const* picture;
        int x0, x1, y0, y1; // the scanned band, round the button's left at design x0 + 4
    } const cases[] = {
        {"About", &first, 436, 555, 505, 516},
        {"Back to the game", &first, 556, 716, 505, 516},
        {"All games", &second, 20, 300, 505, 516},
        {"Visit the web site", &second, 368, 600, 285, 296},
    };
    for (Case const& c : cases)
    {
        auto const room = TextRoom(*c.picture, c.x0, c.x1, c.y0, c.y1);
        EXPECT_GE(room.first, 6) << c.button << ": left of the text";
        EXPECT_GE(room.second, 6) << c.button << ": right of the text";
    }
}

int Brightness(PngPicture const& p, int x, int y)
{
    uint32_t const c = p.At(x, y);
    return int(((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255)) / 3;
}

// The lines of light text in a box: each line's first and last row and the
// width its ink spans.
struct TextLine
{
    int top, bottom, width;
};
std::vector<TextLine> TextLines(PngPicture const& p, int x0, int x1, int y0, int y1, int light)
{
    std::vector<TextLine> lines;
    bool inLine = false;
    for (int y = y0; y < y1; ++y)
    {
        int left = x1, right = x0 - 1;
        for (int x = x0; x < x1; ++x)
            if (Brightness(p, x, y) >= light)
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right < left)
        {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.push_back({y, y, 0});
        inLine = true;
        TextLine& line = lines.back();
        line.bottom = y;
        // The widest row stands for the line (rows of one line share it
        // nearly).
        line.width = std::max(line.width, right - left + 1);
    }
    return lines;
}

TEST(LauncherCatalogue, TilesGlintAndAboutTextAreLaidOutCleanly)
{
    LauncherBundle bundle;
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    std::string script = std::string(kClickOther) + "\nwait 2\n";
    std::vector<std::string> frames;
    for (int i = 0; i < 5; ++i)
    {
        frames.push_back(bundle.Path("glint" + std::to_string(i) + ".png"));
        script += "dump " + frames.back() + "\nwait 0.17\n";
    }
    std::string const about = bundle.Path("about.png");
    script += "click 470 510\nwait 1\ndump " + about + "\ncommand quit\n";
    LauncherRun run = bundle.Run(script);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    std::vector<PngPicture> glint(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(ReadPngPicture(frames[i], glint[i]));
    PngPicture aboutPage;
    ASSERT_TRUE(ReadPngPicture(about, aboutPage));

    // Every tile's title (white capitals in its caption band, tiles of 150
    // pixels from x 30, 200, 370, 540 at y 136) in one size: the same
    // capital height.
    std::vector<int> heights;
    for (Tile const& tile : kTiles)
    {
        std::vector<TextLine> const lines = TextLines(glint[0], tile.x + 4, tile.x + 146, 272, 302, 235);
        ASSERT_FALSE(lines.empty()) << tile.game;
        heights.push_back(lines.back().bottom - lines.front().top + 1);
    }
    EXPECT_EQ(heights, std::vector<int>(heights.size(), heights[0])) << "title heights";

    // The glint, animated over the first tile's top right corner, stays
    // inside the tile: outside the rounded corner (radius 10 round
    // 170,146) nothing changes from frame to frame.
    int changed = 0;
    for (int y = 110; y < 170; ++y)
        for (int x = 140; x < 210; ++x)
        {
            bool const pastSide = x >= 180 || y < 136;
            bool const pastCorner = x >= 170 && y < 146 && (x - 170) * (x - 170) + (146 - y) * (146 - y) > 100;
            if (!pastSide && !pastCorner)
                continue;
            for (size_t i = 1; i < glint.size(); ++i)
                changed += glint[i].At(x, y) != glint[0].At(x, y);
        }
    EXPECT_EQ(changed, 0) << "pixels outside the tile that the glint changed";

    // The About page's text (its window spans 150..570 x 180..360) leaves
    // no word alone on a line. Runs of fewer than 5 rows are the tips of
    // tall letters and the tails of low ones, cut off by a blank row.
    int shown = 0;
    for (TextLine const& line : TextLines(aboutPage, 165, 560, 210, 300, 150))
    {
        if (line.bottom - line.top + 1 < 5)
            continue;
        ++shown;
        EXPECT_GE(line.width, 60) << "a line at row " << line.top << " holds only " << line.width << " pixels";
    }
    EXPECT_GE(shown, 3);
}

} // namespace
