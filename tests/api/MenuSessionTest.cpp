// Menu sessions as a host drives them: the real library loaded with dlopen
// over the sample bundle's data sets (the catalogue, the themes and the
// pointers), entered, drawn into host buffers in every buffer mode, fed with
// pointer positions and host events, and ended by the catalogue's return
// button. Frames advance by a fixed time (the library's frame-time hook), so
// nothing here depends on the speed of the machine.
#include "LibraryHost.h"
#include "NeededRecords.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
int const kApplicationID = 1234;

struct Rect
{
    int left, top, right, bottom;
    bool operator==(Rect const& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    long Area() const { return long(right - left) * long(bottom - top); }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

std::ostream& operator<<(std::ostream& out, Rect const& r)
{
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

// A host buffer of width x height pixels in one buffer mode, rows packed.
struct HostBuffer
{
    HostBuffer(int w, int h, int bytesPerPixel, unsigned char fill = 0xA5)
        : width(w), height(h), bpp(bytesPerPixel), pitch(w * bytesPerPixel),
          pixels(size_t(w) * size_t(h) * size_t(bytesPerPixel), fill)
    {
    }
    unsigned char const* At(int x, int y) const
    {
        return &pixels[size_t(y) * size_t(pitch) + size_t(x) * size_t(bpp)];
    }
    bool IsZero(int x, int y) const
    {
        unsigned char const* p = At(x, y);
        return std::all_of(p, p + bpp, [](unsigned char b) { return b == 0; });
    }

    int width, height, bpp, pitch;
    std::vector<unsigned char> pixels;
};

int BytesPerPixel(unsigned short mode)
{
    static int const bytes[] = {1, 2, 2, 3, 4};
    return bytes[mode];
}

// Copies a folder tree, leaving out the files whose relative path contains
// one of the texts.
void CopyTreeExcept(std::string const& from, std::string const& to, std::vector<std::string> const& leaveOut)
{
    namespace fs = std::filesystem;
    for (auto const& entry : fs::recursive_directory_iterator(from))
    {
        std::string const relative = fs::relative(entry.path(), from).string();
        if (std::any_of(leaveOut.begin(), leaveOut.end(),
                        [&](std::string const& text) { return relative.find(text) != std::string::npos; }))
            continue;
        if (entry.is_directory())
            fs::create_directories(to + "/" + relative);
        else
            fs::copy_file(entry.path(), to + "/" + relative, fs::copy_options::overwrite_existing);
    }
}

std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample's "Lumaro.dat" again, its first page (the catalogue) running
// the action (a form object's text) as it opens.
void AddLumaroWithFirstPageEnterAction(LibraryBundle& bundle, std::string const& action)
{
    TempDir stage;
    CopyTreeExcept(BuiltSampleStage("Lumaro"), stage.Path(), {});
    std::string layout = ReadFile(stage.Path() + "/Resources/QVReferralLayout.guiform.txt");
    std::string const firstPage = "Control Name=Catalogue\r\n";
    ASSERT_NE(layout.find(firstPage), std::string::npos);
    layout.insert(layout.find(firstPage) + firstPage.size(), "\t\t\tEnter Action=" + action);
    stage.WriteFile("Resources/QVReferralLayout.guiform.txt", layout);
    bundle.AddSampleDataSet("Lumaro.dat", stage.Path());
}

// An update package with a new Channel set and a note, where the library
// looks for it; answers its path.
std::string AddUpdatePackage(LibraryBundle& bundle)
{
    TempDir packages;
    PackDataSet(packages.Path() + "/Channel.upd",
                {{"Resources/Channel.version.txt", VersionRecordFile(77, "from the package")}});
    std::filesystem::create_directories(bundle.UserDataFolder(kApplicationID) + "Update");
    std::string const package = bundle.UserDataFolder(kApplicationID) + "Update/Update.qzd";
    PackDataSet(package,
                {{"Channel.upd", ReadFile(packages.Path() + "/Channel.upd")}, {"ReadMe.txt", "new"}});
    return package;
}

// The form objects of the first page's enter actions the tests use.
char const kProcessUpdateAction[] = "CFormActionProcessUpdateFile\r\n\t\t\t{\r\n\t\t\t}\r\n";
char const kReturnToGameAction[] = "CFormActionReturnToGame\r\n\t\t\t{\r\n\t\t\t}\r\n";

// The action (a form object's text) run by the page host once the window
// tree has been drawn draws + 1 times.
std::string AfterDraws(std::string const& action, int draws)
{
    return "CFormActionSetActionToCallAfterNumberOfDraws\r\n\t\t\t{\r\n\t\t\tAction=" + action +
           "\t\t\tDraws to wait=" + std::to_string(draws) + "\r\n\t\t\t}\r\n";
}

// A loaded library over a bundle with the built sample data sets (changed
// by prepare, when given, before the library loads), its frames advancing
// by a fixed time.
// Draws frames until the session is complete, each a little apart, for at
// most two minutes; false when it is not complete by then.
bool DrawUntilComplete(LoadedLibrary& lib, std::function<void()> const& frame)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!lib.IsTheMenuSessionComplete())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        frame();
        usleep(2000);
    }
    return true;
}

class SampleSession
{
public:
    explicit SampleSession(char const* frameSeconds = "0.083",
                           std::function<void(LibraryBundle&)> const& prepare = {})
        : m_FrameTime("NIMBREL_TEST_FRAME_SECONDS", frameSeconds)
    {
        m_Bundle.AddBuiltSampleDataSets();
        if (prepare)
            prepare(m_Bundle);
        m_Library.reset(new LoadedLibrary(m_Bundle.LibraryPath()));
        if (!m_Library->IsLoaded())
            throw std::runtime_error("the library does not load: " + m_Library->LoadError());
    }

    LoadedLibrary& Lib() { return *m_Library; }
    LibraryBundle& Bundle() { return m_Bundle; }

    uint16_t Initialize()
    {
        return Lib().Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION);
    }

    // One frame; answers the rectangles the library reports for it,
    // converted to left, top, right, bottom.
    std::vector<Rect> Draw(HostBuffer& buffer, unsigned short mode, unsigned short drawType)
    {
        return Draw(buffer.pixels.data(), buffer.pitch, mode, drawType);
    }

    // The same into a host buffer of any pitch.
    std::vector<Rect> Draw(unsigned char* pixels, int pitch, unsigned short mode, unsigned short drawType)
    {
        Lib().DrawNextFrameIntoBuffer(pixels, pitch, mode, drawType, 0, 0);
        std::vector<Rect> rects;
        int const count = Lib().GetNumberOfRectsToUpdate();
        for (int i = 0; i < count; ++i)
        {
            QVUpdateRect r = Lib().GetUpdateRect(i);
            rects.push_back({r.left, r.top, r.right, r.bottom});
        }
        return rects;
    }

    bool Event(QVHostEvent const& event) { return Lib().HandleMacEvent(&event); }

private:
    ScopedEnv m_FrameTime;
    LibraryBundle m_Bundle;
    std::unique_ptr<LoadedLibrary> m_Library;
};

QVHostEvent MouseEvent(uint32_t kind, uint16_t button)
{
    QVHostEvent event = {};
    event.eventClass = QV_EVENT_CLASS_MOUSE;
    event.eventKind = kind;
    event.mouseButton = button;
    return event;
}

QVHostEvent KeyEvent(uint32_t kind, uint8_t character, uint32_t modifiers = 0)
{
    QVHostEvent event = {};
    event.eventClass = QV_EVENT_CLASS_KEYBOARD;
    event.eventKind = kind;
    event.character = character;
    event.modifiers = modifiers;
    return event;
}

// The design position of a control of the sample catalogue, read from the
// staged form file that went into Lumaro.dat.
bool ControlPosition(std::string const& formFile, std::string const& controlName, int* x, int* y)
{
    std::ifstream in(BuiltSampleStage("Lumaro") + "/Resources/" + formFile, std::ios::binary);
    std::string line;
    bool inControl = false;
    while (std::getline(in, line))
    {
        if (line.find("Control Name=" + controlName) != std::string::npos)
            inControl = true;
        else if (inControl && line.find("Control Position=") != std::string::npos)
            return std::sscanf(line.c_str() + line.find('=') + 1, "%d,%d", x, y) == 2;
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// Geometry: the 720 x 540 design scaled into the host area
// ---------------------------------------------------------------------------

TEST(MenuSession, FirstFrameFillsTheHostAreaAroundTheScaledDesignWithZero)
{
    struct
    {
        int width, height;
        Rect design; // the scaled design inside the host area
    } const cases[] = {
        {720, 540, {0, 0, 720, 540}},     // scale 1
        {1024, 768, {0, 0, 1024, 768}},   // scale 1.4222223
        {1280, 720, {160, 0, 1120, 720}}, // wider than 4:3: 960 x 720 at x 160
        {800, 800, {0, 100, 800, 700}},   // taller: 800 x 600 at y 100
        {100, 100, {0, 12, 100, 87}},     // 100 x 75, the odd difference cut toward zero
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SampleSession session;
        ASSERT_EQ(session.Initialize(), 0);
        ASSERT_EQ(session.Lib().EnterMenuSession(1, c.width, c.height), 0);
        HostBuffer buffer(c.width, c.height, 4);
        std::vector<Rect> rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        // The first frame is a full draw whatever the host asks.
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0], (Rect{0, 0, c.width, c.height}));
        long drawn = 0, zeroOutside = 0, outside = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                bool const zero = buffer.IsZero(x, y);
                if (c.design.Contains(x, y))
                    drawn += !zero;
                else
                {
                    ++outside;
                    zeroOutside += zero;
                }
            }
        EXPECT_EQ(zeroOutside, outside) << "the area around the design is cleared";
        EXPECT_GT(drawn, c.design.Area() / 2) << "the catalogue's background fills the design";
        // Just inside the design's edges the catalogue is drawn.
        EXPECT_FALSE(buffer.IsZero(c.design.left,
                                   c.design.top + c.design.Area() / (c.design.right - c.design.left) / 2));
        EXPECT_FALSE(buffer.IsZero(c.design.right - 1, (c.design.top + c.design.bottom) / 2));
        session.Lib().ShutDown();
    }
}

// ---------------------------------------------------------------------------
// Changed rectangles
// ---------------------------------------------------------------------------

TEST(MenuSession, LaterFramesReportOnlyWhatChangedAndEveryChangeIsReported)
{
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 1280, 720);
    HostBuffer buffer(1280, 720, 4);
    ASSERT_EQ(session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);

    long const design = 960L * 720L;
    // The second frame still reports the first one's cells.
    session.Lib().SetMousePosition(300, 300);
    session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    for (int frame = 0; frame < 12; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame + 3));
        // The pointer wanders over the catalogue between frames.
        session.Lib().SetMousePosition(300 + frame * 37, 300 + frame * 11);
        std::vector<unsigned char> before = buffer.pixels;
        std::vector<Rect> rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        long area = 0;
        for (Rect const& r : rects)
        {
            EXPECT_GE(r.left, 160) << r;
            EXPECT_LE(r.right, 1120) << r;
            EXPECT_GE(r.top, 0) << r;
            EXPECT_LE(r.bottom, 720) << r;
            EXPECT_LT(r.left, r.right) << r;
            EXPECT_LT(r.top, r.bottom) << r;
            area += r.Area();
        }
        // Only the cells drawn in this frame and the one before are reported:
        // the catalogue's open background between its controls is not.
        EXPECT_LT(area, design * 3 / 4) << "a frame after the first is not a full redraw";
        // Every pixel that changed lies in a reported rectangle.
        long unreported = 0;
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x)
                if (std::memcmp(&before[size_t(y) * 5120 + size_t(x) * 4], buffer.At(x, y), 4) != 0 &&
                    std::none_of(rects.begin(), rects.end(), [&](Rect const& r) { return r.Contains(x, y); }))
                    ++unreported;
        EXPECT_EQ(unreported, 0);
        // The drawn pointer is reported where it now is, once it has moved
        // (frame 3 leaves it where frame 2 drew it: nothing to report there).
        int const px = 300 + frame * 37 + 2, py = 300 + frame * 11 + 2;
        if (frame > 0)
        {
            EXPECT_TRUE(
                std::any_of(rects.begin(), rects.end(), [&](Rect const& r) { return r.Contains(px, py); }));
        }
    }
    // A full draw asked for later reports the whole area again.
    std::vector<Rect> rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (Rect{0, 0, 1280, 720}));
    session.Lib().ShutDown();
}

TEST(MenuSession, EveryFrameShowsWhatTheWholePictureDrawnAgainShows)
{
    // The catalogue's animations run and the pointer crosses the page and
    // its tiles. After every second minimal frame the same frame (no time
    // passes) is drawn in full twice: as the library draws it, and with its
    // whole picture drawn from the window tree straight into the back
    // buffer, the expected one.
    struct
    {
        int width, height;
        unsigned short mode;
    } const cases[] = {{720, 540, QV_BUFFER_MODE_32}, {1280, 720, QV_BUFFER_MODE_16_565}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SampleSession session;
        ASSERT_NE(session.Lib().SetFrameSeconds, nullptr);
        ASSERT_NE(session.Lib().ForgetPicture, nullptr);
        ASSERT_EQ(session.Initialize(), 0);
        session.Lib().EnterMenuSession(1, c.width, c.height);
        int const bpp = BytesPerPixel(c.mode);
        HostBuffer shown(c.width, c.height, bpp), full(c.width, c.height, bpp),
            expected(c.width, c.height, bpp);
        session.Draw(shown, c.mode, QV_DRAW_TYPE_MINIMAL);
        float const scale = c.height / 540.0f < c.width / 720.0f ? c.height / 540.0f : c.width / 720.0f;
        int const offsetX = (c.width - int(720 * scale)) / 2;
        long frames = 0, minimalDiffering = 0, fullDiffering = 0;
        for (int step = 0; step < 48; ++step)
        {
            session.Lib().SetFrameSeconds(0.083f);
            // Across the page and back, resting now and then.
            int const t = step < 24 ? step : 47 - step;
            if (step % 6 != 5)
                session.Lib().SetMousePosition(offsetX + int((40 + 27 * t) * scale),
                                               int((60 + 19 * t) * scale));
            session.Draw(shown, c.mode, QV_DRAW_TYPE_MINIMAL);
            if (step % 2 == 0)
                continue;
            session.Lib().SetFrameSeconds(0);
            session.Draw(full, c.mode, QV_DRAW_TYPE_FULL);
            session.Lib().ForgetPicture();
            session.Draw(expected, c.mode, QV_DRAW_TYPE_FULL);
            ++frames;
            minimalDiffering += shown.pixels != expected.pixels;
            fullDiffering += full.pixels != expected.pixels;
        }
        EXPECT_EQ(minimalDiffering, 0) << "of " << frames << " frames";
        EXPECT_EQ(fullDiffering, 0) << "of " << frames << " frames";
        EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
        session.Lib().ShutDown();
    }
}

TEST(MenuSession, EveryFrameOfWalksOverTheButtonsShowsTheWholePictureDrawnAgain)
{
    // Walks over every kind of button of the catalogue in each of its
    // states: the text buttons (About, its Close, "Back to the game", "All
    // games", "Visit the web site") and a game tile (a picture button),
    // hovered, pressed, held, pressed and left, and released to open a page
    // (or a web page) and come back; then the focus moved by Tab, and by a
    // click on a tile and on a button after a Tab, each showing its dotted
    // outline. The same walk is drawn twice, in sessions of their own: in
    // minimal frames, and with every frame's whole picture drawn from the
    // window tree straight into the back buffer, the expected one. Drawing
    // a frame again within a session would be another draw: the draw after
    // a press shows the button pressed, once.
    struct Point
    {
        int x, y;
    };
    int const kNothing = -1, kPress = -2, kRelease = -3, kTab = -4;
    // Design positions (the session is 720 x 540: host pixels); kPress and
    // kRelease press and release the primary button where the pointer is,
    // kTab presses Tab.
    std::vector<Point> const walk = {
        {300, 60},     {470, 510},    {kNothing, 0}, {kPress, 0},   {kNothing, 0},
        {kRelease, 0},                                                             // About opens
        {kNothing, 0}, {490, 320},    {kPress, 0},   {kRelease, 0}, {kNothing, 0}, // its Close
        {600, 510},    {kPress, 0},   {610, 512},    {640, 470},    {kRelease, 0},
        {kNothing, 0},                                                             // pressed, left
        {600, 510},    {470, 510},    {300, 60},     {kNothing, 0},                // hovers
        {105, 230},    {kNothing, 0}, {kPress, 0},   {kRelease, 0}, {kNothing, 0}, // Ember Keep's page
        {420, 290},    {kPress, 0},   {500, 200},    {kRelease, 0}, {kNothing, 0}, // web site, left
        {447, 292},    {kPress, 0},   {kNothing, 0}, {kNothing, 0}, {kNothing, 0},
        {kRelease, 0}, {kNothing, 0}, {kNothing, 0},                               // web site, held, opened
        {60, 510},     {kPress, 0},   {200, 470},    {kRelease, 0}, {60, 510},     // All games, left
        {kPress, 0},   {kNothing, 0}, {kNothing, 0}, {kNothing, 0}, {kRelease, 0},
        {kNothing, 0}, {300, 60},     {kNothing, 0},                               // held, back to all
        {kTab, 0},     {kNothing, 0}, {kTab, 0},     {kTab, 0},     {kNothing, 0}, // focus by Tab
        {105, 230},    {kPress, 0},   {kRelease, 0}, {kNothing, 0}, {kTab, 0},
        {kNothing, 0}, {kTab, 0},                                                  // a tile clicked, Tab
        {447, 292},    {kPress, 0},   {kRelease, 0}, {kNothing, 0}, {kTab, 0},
        {kNothing, 0}, {kTab, 0},     {kNothing, 0},                               // a button clicked, Tab
    };
    size_t const kWebSitePressed = 32, kWebSiteReleased = 36;
    // The presses that move the focus shown by the Tabs before them.
    size_t const kTilePressed = 58, kWebSitePressedAfterTab = 65;
    // The web site's button on Ember Keep's page.
    Rect const webSiteButton = {372, 280, 522, 300};
    // A web page opens with an opener that only says it did.
    TempDir bin;
    bin.WriteFile("xdg-open", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod((bin.Path() + "/xdg-open").c_str(), 0700), 0);
    char const* path = std::getenv("PATH");
    ScopedEnv opener("PATH", (bin.Path() + ":" + (path ? path : "/usr/bin:/bin")).c_str());

    for (unsigned short mode : {QV_BUFFER_MODE_16_565, QV_BUFFER_MODE_24, QV_BUFFER_MODE_32})
    {
        SCOPED_TRACE("mode " + std::to_string(mode));
        int const bpp = BytesPerPixel(mode);
        // Walks the session, drawing each frame 0.083 s after the last with
        // frame(i); the walk's first frame is drawn before step 0.
        auto walkSession = [&](std::function<void(SampleSession&, size_t)> const& frame)
        {
            SampleSession session;
            ASSERT_NE(session.Lib().SetFrameSeconds, nullptr);
            ASSERT_NE(session.Lib().ForgetPicture, nullptr);
            ASSERT_EQ(session.Initialize(), 0);
            session.Lib().EnterMenuSession(1, 720, 540);
            session.Lib().SetFrameSeconds(0.083f);
            session.Lib().SetMousePosition(300, 60);
            frame(session, walk.size());
            for (size_t i = 0; i < walk.size(); ++i)
            {
                Point const& step = walk[i];
                if (step.x >= 0)
                {
                    session.Lib().SetMousePosition(step.x, step.y);
                }
                else if (step.x == kPress)
                {
                    ASSERT_TRUE(session.Event(MouseEvent(1, 1)));
                }
                else if (step.x == kRelease)
                {
                    ASSERT_TRUE(session.Event(MouseEvent(2, 1)));
                }
                else if (step.x == kTab)
                {
                    ASSERT_TRUE(session.Event(KeyEvent(1, 9)));
                }
                frame(session, i);
            }
            EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
            session.Lib().ShutDown();
        };

        // The expected pictures: every frame drawn whole.
        std::vector<std::vector<unsigned char>> expected(walk.size());
        std::vector<unsigned char> catalogue;
        walkSession(
            [&](SampleSession& session, size_t i)
            {
                HostBuffer whole(720, 540, bpp);
                session.Lib().ForgetPicture();
                session.Draw(whole, mode, QV_DRAW_TYPE_FULL);
                (i < walk.size() ? expected[i] : catalogue) = whole.pixels;
            });
        ASSERT_FALSE(catalogue.empty());

        // The walk goes where it means to: About opens and closes, the tile
        // opens its game's page, whose web site button looks pressed while
        // held and released once it is let go.
        auto middle = [&](std::vector<unsigned char> const& pixels)
        { return std::vector<unsigned char>(pixels.begin() + 250 * 720 * bpp, pixels.begin() + 260 * 720 * bpp); };
        auto button = [&](std::vector<unsigned char> const& pixels)
        {
            std::vector<unsigned char> inside;
            for (int y = webSiteButton.top; y < webSiteButton.bottom; ++y)
                inside.insert(inside.end(), pixels.begin() + (y * 720 + webSiteButton.left) * bpp,
                              pixels.begin() + (y * 720 + webSiteButton.right) * bpp);
            return inside;
        };
        EXPECT_NE(middle(expected[5]), middle(catalogue)) << "About opens";
        EXPECT_EQ(middle(expected[10]), middle(catalogue)) << "About closes";
        EXPECT_NE(middle(expected[25]), middle(catalogue)) << "the game's page opens";
        EXPECT_NE(button(expected[kWebSitePressed]), button(expected[kWebSitePressed - 1])) << "pressed";
        EXPECT_EQ(button(expected[kWebSiteReleased + 2]), button(expected[kWebSitePressed - 1]))
            << "released";
        // A dotted outline appears where a frame sets every other pixel
        // along a row or a column and leaves the others as they were: the
        // runs of at least 16 such pixels, counted from the frame before.
        auto dottedRuns = [&](std::vector<unsigned char> const& before, std::vector<unsigned char> const& after)
        {
            auto changed = [&](int x, int y)
            {
                size_t const at = size_t(y * 720 + x) * size_t(bpp);
                return std::memcmp(&before[at], &after[at], size_t(bpp)) != 0;
            };
            long runs = 0;
            for (bool across : {true, false})
                for (int line = 0; line < (across ? 540 : 720); ++line)
                {
                    int length = 0;
                    for (int along = 0; along < (across ? 720 : 540); ++along)
                    {
                        int const x = across ? along : line, y = across ? line : along;
                        bool const set = changed(x, y);
                        bool const previous = along > 0 && changed(across ? x - 1 : x, across ? y : y - 1);
                        length = along > 0 && set != previous ? length + 1 : 1;
                        runs += length == 16;
                    }
                }
            return runs;
        };
        for (size_t i = 1; i < walk.size(); ++i)
        {
            if (walk[i].x == kTab || i == kTilePressed || i == kWebSitePressedAfterTab)
            {
                EXPECT_GT(dottedRuns(expected[i - 1], expected[i]), 0) << "a dotted outline at step " << i;
            }
        }

        // The minimal frames: each shows the expected picture, and reports
        // every pixel that changed since the frame before.
        std::vector<std::string> differing;
        HostBuffer shown(720, 540, bpp);
        walkSession(
            [&](SampleSession& session, size_t i)
            {
                std::vector<Rect> const rects = session.Draw(shown, mode, QV_DRAW_TYPE_MINIMAL);
                if (i == walk.size())
                    return;
                std::vector<unsigned char> const& before = i == 0 ? catalogue : expected[i - 1];
                long pixels = 0, unreported = 0;
                Rect box = {720, 540, 0, 0};
                for (int y = 0; y < 540; ++y)
                    for (int x = 0; x < 720; ++x)
                    {
                        size_t const at = size_t(y * 720 + x) * size_t(bpp);
                        if (std::memcmp(shown.At(x, y), &expected[i][at], size_t(bpp)) != 0)
                        {
                            ++pixels;
                            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                                   std::max(box.bottom, y + 1)};
                        }
                        if (std::memcmp(&before[at], &expected[i][at], size_t(bpp)) != 0 &&
                            std::none_of(rects.begin(), rects.end(),
                                         [&](Rect const& r) { return r.Contains(x, y); }))
                            ++unreported;
                    }
                if (pixels || unreported)
                {
                    std::ostringstream text;
                    text << "step " << i << ": " << pixels << " pixels within " << box << ", " << unreported
                         << " changed pixels outside its " << rects.size() << " rectangles";
                    differing.push_back(text.str());
                }
            });
        EXPECT_TRUE(differing.empty())
            << differing.size() << " of " << walk.size() << " frames differ, the first " << differing.front();
    }
}

namespace
{
// Where a page of buttons puts its button i: six to a row, each row
// holding widths that grow from left to right.
int const kButtonColumns = 6;
int ButtonX(int i)
{
    return 8 + (i % kButtonColumns) * 118;
}
int ButtonY(int i)
{
    return 40 + (i / kButtonColumns) * 40;
}

// The sample's "Lumaro.dat" again with a first page of buttons, button i
// widthOf(i) wide, those for which second(i) holds drawn by "Plain Second":
// a second textured theme, a copy of "Plain" that shares its pictures
// (the corners of every button included).
void AddLumaroWithButtonPage(LibraryBundle& bundle, int count, std::function<int(int)> const& widthOf,
                             std::function<bool(int)> const& second)
{
    TempDir stage;
    CopyTreeExcept(BuiltSampleStage("Lumaro"), stage.Path(), {});
    std::string const themes = stage.Path() + "/Resources/Skin Themes/";
    stage.WriteFile("Resources/Skin Themes/Plain Second.RAzadavSkin", ReadFile(themes + "Plain.RAzadavSkin"));
    std::string page = "\t\tField=CFormFrameControl\r\n\t\t{\r\n\t\t\tControl Name=Buttons\r\n"
                       "\t\t\tFull Screen=1\r\n\t\t\tChild Controls=Array\r\n\t\t\t{\r\n\t\t\t\tItem Count=" +
                       std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i)
    {
        page += "\t\t\t\tChild Control=CFormButtonControl\r\n\t\t\t\t{\r\n";
        page += "\t\t\t\t\tControl Name=Button " + std::to_string(i) + "\r\n";
        page += "\t\t\t\t\tControl Position=" + std::to_string(ButtonX(i)) + "," +
                std::to_string(ButtonY(i)) + "\r\n";
        page += "\t\t\t\t\tButton Text=" + std::to_string(i) + "\r\n";
        page += "\t\t\t\t\tWidth=" + std::to_string(widthOf(i)) + "\r\n";
        if (second(i))
            page += "\t\t\t\t\tTheme To Use=Plain Second\r\n";
        page += "\t\t\t\t}\r\n";
    }
    page += "\t\t\t}\r\n\t\t}\r\n";
    std::string layout = ReadFile(stage.Path() + "/Resources/QVReferralLayout.guiform.txt");
    std::string const fields = "Item Count=7\r\n";
    ASSERT_EQ(layout.find(fields), layout.find("Item Count="));
    layout.replace(layout.find(fields), fields.size(), "Item Count=8\r\n" + page);
    stage.WriteFile("Resources/QVReferralLayout.guiform.txt", layout);
    bundle.AddSampleDataSet("Lumaro.dat", stage.Path());
}
} // namespace

TEST(MenuSession, PagesOfManyTexturedButtonsShowInEveryFrameWhatTheWholePictureDrawnAgainShows)
{
    // Every button of a textured theme draws its corners from paintings the
    // theme keeps of them, one for each texture and size. Two pages that
    // make them change within a frame: 66 buttons of as many widths, every
    // third drawn by a second theme painting the same corners; and 60 widths
    // of one theme, some hovered (a texture of its own) to pass the number
    // of paintings kept. The pointer rests on buttons and between them, and
    // after every minimal frame the same frame (no time passes) is drawn in
    // full with the whole picture drawn from the window tree straight into
    // the back buffer: the expected picture.
    struct
    {
        char const* name;
        int count;
        bool everyThirdSecond;
    } const cases[] = {{"66 widths, two themes", 66, true}, {"60 widths, hovered", 60, false}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SampleSession session("0.083",
                              [&](LibraryBundle& bundle)
                              {
                                  AddLumaroWithButtonPage(
                                      bundle, c.count, [](int i) { return 40 + i; },
                                      [&](int i) { return c.everyThirdSecond && i % 3 == 2; });
                              });
        ASSERT_NE(session.Lib().ForgetPicture, nullptr);
        ASSERT_EQ(session.Initialize(), 0);
        session.Lib().EnterMenuSession(1, 720, 540);
        HostBuffer shown(720, 540, 2), expected(720, 540, 2);
        // Design pixels are host pixels at 720 x 540. Off every button, then
        // a walk of hovers from the first row to the last and back, with a
        // rest between buttons now and then.
        std::vector<std::pair<int, int>> walk = {{4, 4}, {4, 4}, {4, 4}};
        for (int i : {0, 7, 14, 2, 21, 35, 48, c.count - 1, 30, 5, 59, 12, 40})
            walk.push_back({ButtonX(i) + 10, ButtonY(i) + 8});
        walk.insert(walk.begin() + 8, {ButtonX(3) - 4, ButtonY(3) + 8});
        walk.push_back({4, 4});
        walk.push_back({4, 4});
        // The rows of button 0, as the page shows them.
        auto firstButtonRows = [&](HostBuffer const& buffer)
        {
            return std::vector<unsigned char>(buffer.pixels.begin() + ButtonY(0) * buffer.pitch,
                                              buffer.pixels.begin() + (ButtonY(0) + 16) * buffer.pitch);
        };
        std::vector<unsigned char> resting;
        bool hoverShown = false;
        std::vector<std::string> differing;
        int frame = 0;
        for (auto const& at : walk)
        {
            ++frame;
            session.Lib().SetMousePosition(at.first, at.second);
            session.Lib().SetFrameSeconds(0.083f);
            session.Draw(shown, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
            session.Lib().SetFrameSeconds(0);
            session.Lib().ForgetPicture();
            session.Draw(expected, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_FULL);
            if (shown.pixels != expected.pixels)
                differing.push_back("frame " + std::to_string(frame) + " at " + std::to_string(at.first) +
                                    "," + std::to_string(at.second));
            if (frame == 1)
                resting = firstButtonRows(expected);
            if (at.first == ButtonX(0) + 10 && at.second == ButtonY(0) + 8)
                hoverShown = firstButtonRows(expected) != resting;
        }
        EXPECT_TRUE(differing.empty())
            << differing.size() << " of " << walk.size() << " frames differ, the first " << differing.front();
        EXPECT_TRUE(hoverShown) << "the page of buttons is shown, and the first button is hovered";
        EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
        session.Lib().ShutDown();
    }
}

TEST(MenuSession, AFrameWithNothingChangedReportsNothingAndAMovedPointerOnlyItsCells)
{
    // Animations stand still: between frames only what the host does changes.
    SampleSession session("0");
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 1280, 720);
    HostBuffer buffer(1280, 720, 4);
    // Over the open background below the game tiles, clear of every control.
    session.Lib().SetMousePosition(600, 575);
    ASSERT_EQ(session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);
    session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    std::vector<Rect> still = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    EXPECT_TRUE(still.empty()) << still.size() << " rectangles, the first "
                               << (still.empty() ? Rect{} : still[0]);

    std::vector<unsigned char> before = buffer.pixels;
    session.Lib().SetMousePosition(640, 575);
    std::vector<Rect> moved = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    ASSERT_FALSE(moved.empty());
    // Only pixels near the old and the new pointer position changed, and the
    // reported area is no larger than the box around both.
    long area = 0;
    for (Rect const& r : moved)
    {
        EXPECT_GE(r.left, 600 - 64) << r;
        EXPECT_LE(r.right, 640 + 64) << r;
        EXPECT_GE(r.top, 575 - 64) << r;
        EXPECT_LE(r.bottom, 575 + 64) << r;
        area += r.Area();
    }
    EXPECT_LE(area, 168L * 128L);
    long unreported = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            if (std::memcmp(&before[size_t(y) * 5120 + size_t(x) * 4], buffer.At(x, y), 4) != 0 &&
                std::none_of(moved.begin(), moved.end(), [&](Rect const& r) { return r.Contains(x, y); }))
                ++unreported;
    EXPECT_EQ(unreported, 0);
    session.Lib().ShutDown();
}

namespace
{
// A minimal frame's rectangles held against the pixels the host saw change,
// in the back buffer's cells of 32 x 32 pixels (the back buffer at offsetY
// in the host area). The changes the back buffer lists lie each within one
// cell row, row by row from the top and left to right, never overlapping,
// each shrunk to the box of the pixels that changed in it: so every
// rectangle lies within one cell row and has a changed pixel on each of its
// four edges, and every changed pixel lies in a rectangle. Boxes of
// neighbouring cells that meet at the cell edge (the back buffer at offsetX)
// with the same top and bottom are one rectangle. Answers the first fault
// found, empty when there is none.
std::string FaultOfRectangles(std::vector<unsigned char> const& before, HostBuffer const& after,
                              std::vector<Rect> const& rects, int offsetX, int offsetY)
{
    auto changed = [&](int x, int y)
    {
        size_t const at = size_t(y) * size_t(after.pitch) + size_t(x) * size_t(after.bpp);
        return std::memcmp(&before[at], &after.pixels[at], size_t(after.bpp)) != 0;
    };
    auto cellRow = [&](int y) { return (y - offsetY) >> 5; };
    std::ostringstream fault;
    for (size_t i = 0; i < rects.size(); ++i)
    {
        Rect const& r = rects[i];
        if (r.left < 0 || r.top < 0 || r.right > after.width || r.bottom > after.height || r.left >= r.right ||
            r.top >= r.bottom)
            return (fault << "rectangle " << r << " is empty or off the host area", fault.str());
        if (cellRow(r.top) != cellRow(r.bottom - 1))
            return (fault << "rectangle " << r << " reaches over more than one cell row", fault.str());
        if (i > 0)
        {
            Rect const& p = rects[i - 1];
            bool const inOrder = cellRow(p.top) < cellRow(r.top) ||
                                 (cellRow(p.top) == cellRow(r.top) && p.right <= r.left);
            if (!inOrder)
                return (fault << "rectangle " << r << " follows " << p << " out of order or over it",
                        fault.str());
            if (p.right == r.left && (r.left - offsetX) % 32 == 0 && p.top == r.top && p.bottom == r.bottom)
                return (fault << "rectangle " << r << " continues " << p << " and is not joined to it",
                        fault.str());
        }
        bool top = false, bottom = false, left = false, right = false;
        for (int x = r.left; x < r.right; ++x)
        {
            top = top || changed(x, r.top);
            bottom = bottom || changed(x, r.bottom - 1);
        }
        for (int y = r.top; y < r.bottom; ++y)
        {
            left = left || changed(r.left, y);
            right = right || changed(r.right - 1, y);
        }
        if (!(top && bottom && left && right))
            return (fault << "rectangle " << r << " is larger than the changes in it", fault.str());
    }
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (changed(x, y) &&
                std::none_of(rects.begin(), rects.end(), [&](Rect const& r) { return r.Contains(x, y); }))
                return (fault << "pixel " << x << "," << y << " changed outside every rectangle", fault.str());
    return "";
}
} // namespace

TEST(MenuSession, MinimalFramesReportTheChangedCellsRowByRowShrunkToWhatChanged)
{
    // A walk over the catalogue at the launcher's cadence (the animations
    // advance every frame): the pointer rests, steps, jumps across the page,
    // hovers onto a game tile and opens the game's page, and Escape brings
    // the catalogue back. Every minimal frame's rectangles are held against
    // the pixels that changed; at the end the host shows the whole picture
    // drawn from the window tree straight.
    struct
    {
        int width, height;
        unsigned short mode;
    } const cases[] = {{720, 540, QV_BUFFER_MODE_16_565},
                       {720, 540, QV_BUFFER_MODE_32},
                       {1280, 720, QV_BUFFER_MODE_24},
                       {800, 800, QV_BUFFER_MODE_16_565}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                     std::to_string(c.mode));
        SampleSession session;
        ASSERT_NE(session.Lib().ForgetPicture, nullptr);
        ASSERT_EQ(session.Initialize(), 0);
        session.Lib().EnterMenuSession(1, c.width, c.height);
        float const scale = c.height / 540.0f < c.width / 720.0f ? c.height / 540.0f : c.width / 720.0f;
        int const offsetX = (c.width - int(720 * scale)) / 2, offsetY = (c.height - int(540 * scale)) / 2;
        auto host = [&](int x, int y) { return std::make_pair(offsetX + int(x * scale), offsetY + int(y * scale)); };
        HostBuffer shown(c.width, c.height, BytesPerPixel(c.mode));
        session.Draw(shown, c.mode, QV_DRAW_TYPE_MINIMAL);
        // Design positions; (-1, -1) leaves the pointer where it is, the
        // other negative x are the steps: -2 presses, -3 releases, -4 Escape.
        std::vector<std::pair<int, int>> walk = {{-1, -1}, {700, 90}, {-1, -1}, {20, 60}, {-1, -1}};
        for (int i = 0; i < 12; ++i)
            walk.push_back({320 + 6 * i, 431});
        walk.insert(walk.end(), {{20, 60}, {700, 90}, {90, 120}, {110, 150}, {110, 230}, {112, 232},
                                 {-2, 0}, {-3, 0}, {-1, -1}, {-1, -1}, {300, 431}, {-4, 0}, {-1, -1},
                                 {700, 90}, {-1, -1}});
        int frame = 0;
        long reported = 0;
        for (auto const& step : walk)
        {
            SCOPED_TRACE("frame " + std::to_string(++frame) + " step " + std::to_string(step.first) + "," +
                         std::to_string(step.second));
            if (step.first >= 0)
            {
                auto const p = host(step.first, step.second);
                session.Lib().SetMousePosition(p.first, p.second);
            }
            else if (step.first == -2)
            {
                EXPECT_TRUE(session.Event(MouseEvent(1, 1)));
            }
            else if (step.first == -3)
            {
                EXPECT_TRUE(session.Event(MouseEvent(2, 1)));
            }
            else if (step.first == -4)
            {
                EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
            }
            std::vector<unsigned char> const before = shown.pixels;
            std::vector<Rect> const rects = session.Draw(shown, c.mode, QV_DRAW_TYPE_MINIMAL);
            EXPECT_EQ(FaultOfRectangles(before, shown, rects, offsetX, offsetY), "");
            reported += long(rects.size());
        }
        EXPECT_GT(reported, long(walk.size())) << "the frames changed something";
        EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
        session.Lib().SetFrameSeconds(0);
        HostBuffer full(c.width, c.height, BytesPerPixel(c.mode));
        session.Lib().ForgetPicture();
        session.Draw(full, c.mode, QV_DRAW_TYPE_FULL);
        EXPECT_TRUE(full.pixels == shown.pixels) << "the host shows the whole picture drawn again";
        session.Lib().ShutDown();
    }
}

TEST(MenuSession, APointerThatJumpsAcrossThePageReportsOnlyTheCellsOfItsTwoPlaces)
{
    // 720 x 540 in 16-bit pixels: the pointer goes from (700, 90) to
    // (20, 60) in one frame, the catalogue's animation running on. The
    // rectangles that touch the pointer's two places are those of its
    // picture's cells: cut at the cell rows 32 and 96, each shrunk to the
    // pointer's pixels (the arrow's tip is narrower than its body).
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 720, 540);
    HostBuffer shown(720, 540, 2);
    session.Lib().SetMousePosition(700, 90);
    session.Draw(shown, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    session.Draw(shown, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    session.Draw(shown, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    session.Lib().SetMousePosition(20, 60);
    std::vector<unsigned char> const before = shown.pixels;
    std::vector<Rect> const rects = session.Draw(shown, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    EXPECT_EQ(FaultOfRectangles(before, shown, rects, 0, 0), "");
    std::vector<Rect> nearPointer;
    long area = 0;
    for (Rect const& r : rects)
    {
        area += r.Area();
        bool const nearNew = r.left < 64 && r.top < 128;
        bool const nearOld = r.right > 672 && r.top < 128;
        if (nearNew || nearOld)
            nearPointer.push_back(r);
    }
    std::vector<Rect> const expected = {{20, 60, 24, 64}, {20, 64, 32, 79}, {700, 90, 706, 96}, {700, 96, 712, 109}};
    EXPECT_EQ(nearPointer, expected);
    EXPECT_LT(area, 4000) << rects.size() << " rectangles";
    session.Lib().ShutDown();
}

// ---------------------------------------------------------------------------
// Buffer modes
// ---------------------------------------------------------------------------

TEST(MenuSession, TheFiveBufferModesShowTheSamePicture)
{
    // A frame time of 0 stops every animation, so each full draw shows the
    // same picture in another pixel format.
    SampleSession session("0");
    ASSERT_EQ(session.Initialize(), 0);
    // A 6 x 7 x 6 colour cube for the 8-bit mode.
    unsigned char palette[768] = {};
    for (int i = 0; i < 252; ++i)
    {
        palette[3 * i] = static_cast<unsigned char>((i / 42) * 51);
        palette[3 * i + 1] = static_cast<unsigned char>(((i / 6) % 7) * 42);
        palette[3 * i + 2] = static_cast<unsigned char>((i % 6) * 51);
    }
    session.Lib().SetPalette(palette);
    session.Lib().EnableWindowsMouseCursor(true); // no drawn pointer
    session.Lib().EnterMenuSession(1, 720, 540);
    std::vector<HostBuffer> buffers;
    for (unsigned short mode = 0; mode < 5; ++mode)
    {
        buffers.emplace_back(720, 540, BytesPerPixel(mode));
        session.Draw(buffers.back(), mode, QV_DRAW_TYPE_FULL);
    }
    long mismatches[5] = {0, 0, 0, 0, 0};
    long paletteFar = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 720; ++x)
        {
            unsigned char const* p32 = buffers[4].At(x, y);
            unsigned char const* p24 = buffers[3].At(x, y);
            uint16_t v565, v555;
            std::memcpy(&v565, buffers[2].At(x, y), 2);
            std::memcpy(&v555, buffers[1].At(x, y), 2);
            unsigned const index = *buffers[0].At(x, y);
            // Mode 3 is the first three bytes (blue, green, red) of mode 4.
            mismatches[3] += std::memcmp(p32, p24, 3) != 0;
            // Mode 2's fields are the top bits of mode 4's channels.
            unsigned const r5 = v565 >> 11, g6 = (v565 >> 5) & 63, b5 = v565 & 31;
            mismatches[2] +=
                r5 != unsigned(p32[2] >> 3) || g6 != unsigned(p32[1] >> 2) || b5 != unsigned(p32[0] >> 3);
            // Mode 1 is the 565 value repacked as 555.
            mismatches[1] += v555 != uint16_t(r5 << 10 | (g6 >> 1) << 5 | b5);
            // Mode 0 is the palette entry nearest the colour.
            int const dr = std::abs(int(palette[3 * index]) - int(p32[2]));
            int const dg = std::abs(int(palette[3 * index + 1]) - int(p32[1]));
            int const db = std::abs(int(palette[3 * index + 2]) - int(p32[0]));
            paletteFar += std::max({dr, dg, db}) > 40;
        }
    EXPECT_EQ(mismatches[3], 0);
    EXPECT_EQ(mismatches[2], 0);
    EXPECT_EQ(mismatches[1], 0);
    EXPECT_EQ(paletteFar, 0);
    session.Lib().GetNumberOfRectsToUpdate();
    session.Lib().ShutDown();
}

TEST(MenuSession, AMenuAreaWhoseRectanglesOrBuffersDoNotFitIsRefused)
{
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    struct
    {
        int width, height;
        bool accepted;
    } const cases[] = {
        {33000, 10, false},        // wider than a 16-bit rectangle field
        {10, 33000, false},        // taller
        {32768, 1, false},         // one past the widest
        {8193, 4096, false},       // 2^25 pixels and 4096 more
        {70000, 70000, false},     // both
        {INT_MAX, INT_MAX, false}, // both, as far as an int goes
        {32767, 1, true},          // the widest
        {1, 32767, true},          // the tallest
        {720, 540, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(session.Lib().EnterMenuSession(1, c.width, c.height), 0);
        std::string const error = session.Lib().GetLastErrorInformation();
        std::vector<unsigned char> pixels(
            size_t(std::min(c.width, 32767)) * size_t(std::min(c.height, 32767)) * 4 * c.accepted + 4);
        session.Lib().DrawNextFrameIntoBuffer(pixels.data(), c.accepted ? c.width * 4 : 4, QV_BUFFER_MODE_32,
                                              QV_DRAW_TYPE_MINIMAL, 0, 0);
        int const count = session.Lib().GetNumberOfRectsToUpdate();
        if (c.accepted)
        {
            EXPECT_EQ(error.find("too large"), std::string::npos) << error;
            ASSERT_EQ(count, 1);
            QVUpdateRect const r = session.Lib().GetUpdateRect(0);
            EXPECT_EQ((Rect{r.left, r.top, r.right, r.bottom}), (Rect{0, 0, c.width, c.height}));
            EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
            session.Draw(pixels.data(), c.width * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
            EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete());
        }
        else
        {
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
            EXPECT_EQ(count, 0);
            EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete()) << "no session was entered";
        }
    }
    session.Lib().ShutDown();
}

TEST(MenuSession, AFullDrawClearsWholeRowsOfAWiderPitchAndCopiesOnlyThePicture)
{
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 720, 540);
    // 3 bytes a pixel, rows padded to 2,176 + 8 bytes.
    HostBuffer buffer(728, 540, 3, 0x5A);
    buffer.width = 720;
    session.Lib().DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_24,
                                          QV_DRAW_TYPE_FULL, 0, 0);
    long drawn = 0;
    for (int y = 0; y < 540; ++y)
    {
        for (int x = 0; x < 720; ++x)
            drawn += !buffer.IsZero(x, y);
        // The full draw clears whole rows, padding included; only the
        // picture is copied in.
        for (int x = 720; x < 728; ++x)
            EXPECT_TRUE(buffer.IsZero(x, y)) << x << "," << y;
    }
    EXPECT_GT(drawn, 720L * 540L / 2);
    session.Lib().GetNumberOfRectsToUpdate();
    session.Lib().ShutDown();
}

TEST(MenuSession, NoModeWritesPastPitchTimesHeightWhateverThePitch)
{
    // Each host buffer is exactly pitch x height bytes (ASan sees one byte
    // more); pitches shorter than a row, odd ones and ones below a pixel.
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    int const width = 301, height = 227;
    session.Lib().EnterMenuSession(1, width, height);
    for (unsigned short mode = 0; mode < 5; ++mode)
    {
        int const row = width * BytesPerPixel(mode);
        for (int pitch : {row, row + 1, row + 3, row - 1, row / 2 + 1, BytesPerPixel(mode) + 1, 1})
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", pitch " + std::to_string(pitch));
            std::vector<unsigned char> pixels(size_t(pitch) * size_t(height), 0x5A);
            for (unsigned short drawType : {QV_DRAW_TYPE_FULL, QV_DRAW_TYPE_MINIMAL, QV_DRAW_TYPE_MINIMAL})
            {
                session.Lib().SetMousePosition(pitch % width, (pitch * 7) % height);
                session.Lib().DrawNextFrameIntoBuffer(pixels.data(), pitch, mode, drawType, 0, 0);
                int const count = session.Lib().GetNumberOfRectsToUpdate();
                for (int i = 0; i < count; ++i)
                {
                    QVUpdateRect const r = session.Lib().GetUpdateRect(i);
                    EXPECT_GE(r.left, 0);
                    EXPECT_GE(r.top, 0);
                    EXPECT_LE(r.right, width);
                    EXPECT_LE(r.bottom, height);
                }
            }
        }
    }
    session.Lib().ShutDown();
}

TEST(MenuSession, EveryPitchGetsThePictureOfTheTightPitchInRowsPitchBytesApart)
{
    // Animations stand still, so consecutive frames with the pointer in the
    // same place are the same picture: each pitch's frames are compared with
    // a full draw of the same frame into a buffer of packed rows.
    SampleSession session("0");
    ASSERT_EQ(session.Initialize(), 0);
    int const width = 301, height = 227;
    session.Lib().EnterMenuSession(1, width, height);
    unsigned char palette[768];
    for (int i = 0; i < 768; ++i)
        palette[i] = static_cast<unsigned char>(i * 7);
    session.Lib().SetPalette(palette);
    for (unsigned short mode = 0; mode < 5; ++mode)
    {
        int const bpp = BytesPerPixel(mode), row = width * bpp;
        // Whole pixels, a pitch between whole pixels (for mode 0 a padded
        // one), and a much wider one.
        for (int pitch : {row, row + 1, (row + 3) / 4 * 4 + 4, row + 37 * bpp + 1})
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", pitch " + std::to_string(pitch));
            std::vector<unsigned char> host(size_t(pitch) * height, 0x5A);
            // The tight picture of the frame the host buffer got, row by row
            // at the host's pitch; everything else of the host's rows is zero.
            auto expectTightPicture = [&](char const* what)
            {
                HostBuffer tight(width, height, bpp, 0xA5);
                session.Draw(tight, mode, QV_DRAW_TYPE_FULL);
                long wrongPicture = 0, notCleared = 0;
                for (int y = 0; y < height; ++y)
                {
                    unsigned char const* r = &host[size_t(y) * size_t(pitch)];
                    wrongPicture += std::memcmp(r, tight.At(0, y), size_t(row)) != 0;
                    notCleared += std::count_if(r + row, r + pitch, [](unsigned char b) { return b != 0; });
                }
                EXPECT_EQ(wrongPicture, 0) << what << ": rows unlike the tight picture";
                EXPECT_EQ(notCleared, 0) << what << ": bytes of the host's padding not cleared";
            };
            session.Lib().SetMousePosition(40, 50);
            session.Draw(host.data(), pitch, mode, QV_DRAW_TYPE_FULL);
            expectTightPicture("full draw");
            // A minimal draw after the pointer moved writes only its
            // rectangles, in the same rows.
            session.Lib().SetMousePosition(140, 90);
            session.Draw(host.data(), pitch, mode, QV_DRAW_TYPE_MINIMAL);
            expectTightPicture("minimal draw");
        }
    }
    session.Lib().ShutDown();
}

// ---------------------------------------------------------------------------
// Completion
// ---------------------------------------------------------------------------

TEST(MenuSession, AClickOnTheReturnButtonCompletesTheSessionAndANewOneStartsAgain)
{
    int x = 0, y = 0;
    ASSERT_TRUE(ControlPosition("QVCatalogueFooter.guiform.txt", "Return Button", &x, &y));
    for (auto const& size : {std::make_pair(720, 540), std::make_pair(1280, 720)})
    {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        SampleSession session;
        ASSERT_EQ(session.Initialize(), 0);
        float const scale = size.second / 540.0f;
        int const offsetX = (size.first - int(720 * scale)) / 2;
        for (int round = 0; round < 2; ++round)
        {
            session.Lib().EnterMenuSession(1, size.first, size.second);
            HostBuffer buffer(size.first, size.second, 4);
            session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
            session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
            EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
            // A point well inside the button, in host pixels.
            session.Lib().SetMousePosition(offsetX + int((x + 20) * scale), int((y + 8) * scale));
            session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
            EXPECT_TRUE(session.Event(MouseEvent(1, 1)));
            session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
            EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete()) << "a press alone does not return";
            EXPECT_TRUE(session.Event(MouseEvent(2, 1)));
            session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
            ASSERT_TRUE(session.Lib().IsTheMenuSessionComplete()) << "round " << round;
            EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete());
            // An ended session draws nothing and reports nothing.
            std::vector<unsigned char> before = buffer.pixels;
            session.Lib().DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32,
                                                  QV_DRAW_TYPE_FULL, 0, 0);
            EXPECT_EQ(buffer.pixels, before);
            EXPECT_EQ(session.Lib().GetNumberOfRectsToUpdate(), 0);
            QVUpdateRect none = session.Lib().GetUpdateRect(0);
            EXPECT_EQ(none.bottom, 1);
            EXPECT_EQ(none.right, 1);
            EXPECT_FALSE(session.Event(MouseEvent(1, 1)));
        }
        session.Lib().ShutDown();
    }
}

TEST(MenuSession, PointerPositionsAtTheEndsOfTheHostsRangeAreDrawnAndClickedSafely)
{
    // The drawn pointer is visible; the host hands in the extreme ints, with
    // the design offset by 160 pixels.
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 1280, 720);
    HostBuffer buffer(1280, 720, 4);
    session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    int const extremes[][2] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, 300}, {600, INT_MAX}};
    for (auto const& p : extremes)
    {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
        session.Lib().SetMousePosition(p[0], p[1]);
        std::vector<Rect> rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        EXPECT_TRUE(session.Event(MouseEvent(1, 1)));
        rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        EXPECT_TRUE(session.Event(MouseEvent(2, 1)));
        rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        for (Rect const& r : rects)
        {
            EXPECT_GE(r.left, 160) << r;
            EXPECT_LE(r.right, 1120) << r;
            EXPECT_GE(r.top, 0) << r;
            EXPECT_LE(r.bottom, 720) << r;
        }
        EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
    }
    session.Lib().ShutDown();
}

TEST(MenuSession, EscapeOnTheCataloguePageReturnsToTheGame)
{
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 720, 540);
    HostBuffer buffer(720, 540, 2);
    session.Draw(buffer, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    // A shortcut with the command key is the host's: nothing is typed.
    EXPECT_TRUE(session.Event(KeyEvent(1, 27, 0x0100)));
    session.Draw(buffer, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
    EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
    EXPECT_TRUE(session.Event(KeyEvent(3, 27)));
    session.Draw(buffer, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete());
    session.Lib().ShutDown();
}

TEST(MenuSession, TheFrameThatEndsTheSessionChangesNoPixelItDoesNotReport)
{
    // Escape and a release over the return button end the catalogue; a
    // host that copies only the reported rectangles must not keep a stale
    // picture of that frame.
    int buttonX = 0, buttonY = 0;
    ASSERT_TRUE(ControlPosition("QVCatalogueFooter.guiform.txt", "Return Button", &buttonX, &buttonY));
    for (bool escape : {true, false})
    {
        SCOPED_TRACE(escape ? "escape" : "return button");
        SampleSession session;
        ASSERT_EQ(session.Initialize(), 0);
        session.Lib().EnterMenuSession(1, 720, 540);
        HostBuffer buffer(720, 540, 4);
        session.Lib().SetMousePosition(buttonX + 20, buttonY + 8);
        session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        if (!escape)
        {
            EXPECT_TRUE(session.Event(MouseEvent(1, 1)));
        }
        session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        // The pointer moves in the last frame too.
        session.Lib().SetMousePosition(buttonX + 24, buttonY + 9);
        EXPECT_TRUE(escape ? session.Event(KeyEvent(1, 27)) : session.Event(MouseEvent(2, 1)));
        std::vector<unsigned char> const before = buffer.pixels;
        std::vector<Rect> const rects = session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        ASSERT_TRUE(session.Lib().IsTheMenuSessionComplete());
        long unreported = 0;
        for (int y = 0; y < 540; ++y)
            for (int x = 0; x < 720; ++x)
                if (std::memcmp(&before[size_t(y) * 2880 + size_t(x) * 4], buffer.At(x, y), 4) != 0 &&
                    std::none_of(rects.begin(), rects.end(), [&](Rect const& r) { return r.Contains(x, y); }))
                    ++unreported;
        EXPECT_EQ(unreported, 0) << rects.size() << " rectangles reported";
        session.Lib().ShutDown();
    }
}

TEST(MenuSession, NoFrameChangesAHostByteOutsideItsRectanglesWhicheverWayTheSessionEnds)
{
    // Sessions ended each way there is, drawn into buffers of several modes
    // and pitches (whole pixels, a pitch between whole pixels, padding): no
    // frame, the first and the last included, changes a byte of the host's
    // buffer (its padding too) outside the rectangles it reports, and the
    // session is complete after its last frame.
    int buttonX = 0, buttonY = 0;
    ASSERT_TRUE(ControlPosition("QVCatalogueFooter.guiform.txt", "Return Button", &buttonX, &buttonY));
    enum Ending
    {
        kEscape,
        kReturnButton,
        kReturnAsEntered,  // the first page returns to the game as it opens
        kUpdateAsEntered,  // the first page processes an update as it opens
        kUpdateAfterDraws, // the first page processes an update once it has been drawn
        kReturnAfterDraws, // the first page returns to the game once it has been drawn
    };
    struct
    {
        char const* what;
        Ending ending;
    } const endings[] = {{"Escape", kEscape},
                         {"the return button", kReturnButton},
                         {"a return as the session is entered", kReturnAsEntered},
                         {"an update as the session is entered", kUpdateAsEntered},
                         {"an update after the first page's first draw", kUpdateAfterDraws},
                         {"a return after the first page's first draw", kReturnAfterDraws}};
    struct
    {
        unsigned short mode;
        int extraBytes; // beyond a row's pixels
    } const buffers[] = {{QV_BUFFER_MODE_32, 0}, {QV_BUFFER_MODE_16_565, 3}, {QV_BUFFER_MODE_8_PALETTE, 9}};
    int const width = 720, height = 540;
    for (auto const& e : endings)
        for (auto const& b : buffers)
        {
            SCOPED_TRACE(std::string(e.what) + ", mode " + std::to_string(b.mode) + ", extra bytes " +
                         std::to_string(b.extraBytes));
            SampleSession session("0.083",
                                  [&](LibraryBundle& bundle)
                                  {
                                      if (e.ending == kReturnAsEntered)
                                          AddLumaroWithFirstPageEnterAction(bundle, kReturnToGameAction);
                                      if (e.ending == kUpdateAsEntered)
                                      {
                                          AddLumaroWithFirstPageEnterAction(bundle, kProcessUpdateAction);
                                          AddUpdatePackage(bundle);
                                      }
                                      if (e.ending == kUpdateAfterDraws)
                                      {
                                          AddLumaroWithFirstPageEnterAction(
                                              bundle, AfterDraws(kProcessUpdateAction, 1));
                                          AddUpdatePackage(bundle);
                                      }
                                      if (e.ending == kReturnAfterDraws)
                                          AddLumaroWithFirstPageEnterAction(
                                              bundle, AfterDraws(kReturnToGameAction, 1));
                                  });
            ASSERT_EQ(session.Initialize(), 0);
            session.Lib().EnterMenuSession(1, width, height);
            int const bpp = BytesPerPixel(b.mode), pitch = width * bpp + b.extraBytes;
            std::vector<unsigned char> host(size_t(pitch) * height, 0x5A);
            long outside = 0;
            auto frame = [&](unsigned short drawType)
            {
                std::vector<unsigned char> const before = host;
                std::vector<Rect> const rects = session.Draw(host.data(), pitch, b.mode, drawType);
                for (size_t i = 0; i < host.size(); ++i)
                {
                    if (host[i] == before[i])
                        continue;
                    // A row's padding goes with its last pixel: a full
                    // draw clears whole rows.
                    int const y = int(i / size_t(pitch)), x = std::min(int(i % size_t(pitch)) / bpp, width - 1);
                    outside += std::none_of(rects.begin(), rects.end(), [&](Rect const& r) { return r.Contains(x, y); });
                }
            };
            frame(QV_DRAW_TYPE_MINIMAL);
            // The window tree is drawn once a frame: the action waiting for
            // one draw runs at the end of the second frame's.
            if (e.ending == kReturnAfterDraws)
            {
                EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
                frame(QV_DRAW_TYPE_MINIMAL);
            }
            if (e.ending == kEscape || e.ending == kReturnButton)
            {
                session.Lib().SetMousePosition(buttonX + 20, buttonY + 8);
                frame(QV_DRAW_TYPE_MINIMAL);
                frame(QV_DRAW_TYPE_FULL);
                if (e.ending == kReturnButton)
                {
                    EXPECT_TRUE(session.Event(MouseEvent(1, 1)));
                }
                frame(QV_DRAW_TYPE_MINIMAL);
                session.Lib().SetMousePosition(buttonX + 24, buttonY + 9);
                EXPECT_TRUE(e.ending == kEscape ? session.Event(KeyEvent(1, 27)) : session.Event(MouseEvent(2, 1)));
                frame(QV_DRAW_TYPE_MINIMAL);
            }
            // The update ends the session in the frame that sees its trial
            // pass, however long the trial takes.
            if (e.ending == kUpdateAsEntered || e.ending == kUpdateAfterDraws)
                DrawUntilComplete(session.Lib(), [&] { frame(QV_DRAW_TYPE_MINIMAL); });
            EXPECT_EQ(outside, 0) << "bytes changed outside the reported rectangles";
            EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete());
            // An ended session changes nothing, whatever the host asks.
            frame(QV_DRAW_TYPE_FULL);
            EXPECT_EQ(outside, 0) << "bytes changed after the end";
            session.Lib().ShutDown();
        }
}

TEST(MenuSession, ASessionAfterShutDownAndANewInitialisationWorksAgain)
{
    SampleSession session;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(session.Initialize(), 0);
        session.Lib().EnterMenuSession(1, 720, 540);
        HostBuffer buffer(720, 540, 4);
        EXPECT_EQ(session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);
        session.Lib().SetMousePosition(100, 100);
        session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        EXPECT_FALSE(buffer.IsZero(360, 270));
        // Shut down in the middle of the session, as a host that updates does.
        session.Lib().ShutDown();
    }
}

TEST(MenuSession, EnteringAgainWhileASessionRunsOrAtAnotherSizeLeavesOneWorkingSession)
{
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    HostBuffer small(720, 540, 4), large(1024, 768, 2);
    session.Lib().EnterMenuSession(1, 720, 540);
    session.Draw(small, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    // Entered again at the same size, then at another, without an end.
    session.Lib().EnterMenuSession(1, 720, 540);
    EXPECT_EQ(session.Draw(small, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);
    session.Lib().EnterMenuSession(1, 1024, 768);
    EXPECT_EQ(session.Draw(large, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL).size(), 1u);
    session.Draw(large, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
    session.Draw(large, QV_BUFFER_MODE_16_565, QV_DRAW_TYPE_MINIMAL);
    EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete());
    // Back at the first size after the end, and shut down while it runs.
    session.Lib().EnterMenuSession(1, 720, 540);
    EXPECT_EQ(session.Draw(small, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);
    session.Draw(small, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
    session.Lib().ShutDown();
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnterMenuSession(1, 720, 540);
    EXPECT_EQ(session.Draw(small, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);
    EXPECT_FALSE(small.IsZero(360, 270));
    EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
    session.Draw(small, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    EXPECT_TRUE(session.Lib().IsTheMenuSessionComplete());
    session.Lib().ShutDown();
}

// The session rules as a host written in C from the header alone sees
// them, its frames advancing by a fixed time: an entry while a session runs
// replaces that session (before, a second catalogue was stacked over the
// game's page the first had opened, and one Escape left the other running),
// and a palette set mid-session makes the next frame whole (before, minimal
// frames kept the old indices wherever nothing else changed).
TEST(MenuSession, ASecondEntryReplacesTheRunningSessionAndANewPaletteRedrawsTheWholeArea)
{
    ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    std::string const host = std::string(NIMBREL_BINARY_DIR) + "/tests/api_session_rules_host";
    struct Case
    {
        char const* check;
        char const* expected;
    } const cases[] = {
        {"reenter", "picture same\ncomplete 1\n"},
        {"palette", "palette frames differing 0\nafter palette 1 rects, first 0,0,720,540\n"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.check);
        ChildResult r = RunProgram({host, bundle.LibraryPath(), c.check}, std::string(), 300);
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.err;
        EXPECT_EQ(r.out, c.expected) << r.err;
    }
}

TEST(MenuSession, MenuTypesWithoutALayoutAndShutDownsAfterTheEndLeaveNothingBehind)
{
    SampleSession session;
    ASSERT_EQ(session.Initialize(), 0);
    HostBuffer buffer(720, 540, 4);
    // Menu types 0 and 2 load no form: a failed update has no page to show.
    for (unsigned short type : {0, 2})
    {
        session.Lib().EnterMenuSession(type, 720, 540);
        session.Lib().DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32,
                                              QV_DRAW_TYPE_MINIMAL, 0, 1);
        session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
        session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
        EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
    }
    // The catalogue entered over them, ended, and shut down before the host
    // asked whether it is complete.
    session.Lib().EnterMenuSession(1, 720, 540);
    session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    EXPECT_TRUE(session.Event(KeyEvent(1, 27)));
    session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL);
    session.Lib().ShutDown();
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().IsTheMenuSessionComplete();
    session.Lib().EnterMenuSession(1, 720, 540);
    EXPECT_EQ(session.Draw(buffer, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL).size(), 1u);
    EXPECT_FALSE(buffer.IsZero(360, 270));
    session.Lib().ShutDown();
}

// ---------------------------------------------------------------------------
// Required items and the branding picture
// ---------------------------------------------------------------------------

namespace
{
// Enters and draws one frame of a session in a child process.
ChildResult EnterAndDrawInChild(LibraryBundle const& bundle)
{
    return RunInChild(
        [&]
        {
            ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
            LoadedLibrary lib(bundle.LibraryPath());
            lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION);
            lib.EnterMenuSession(1, 720, 540);
            std::vector<unsigned char> pixels(720 * 540 * 4);
            lib.DrawNextFrameIntoBuffer(pixels.data(), 720 * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0,
                                        0);
            std::printf("drawn %d\n", lib.GetNumberOfRectsToUpdate());
            lib.ShutDown();
        },
        120);
}
} // namespace

TEST(MenuSession, EveryRequiredItemIsFatalWhenMissing)
{
    for (NeededRecord const& c : NeededRecords())
    {
        SCOPED_TRACE(c.name);
        LibraryBundle bundle;
        bundle.AddBuiltSampleDataSets();
        TempDir stage;
        CopyTreeExcept(BuiltSampleStage("Lumaro"), stage.Path(), {c.part});
        bundle.AddSampleDataSet("Lumaro.dat", stage.Path());
        ChildResult r = EnterAndDrawInChild(bundle);
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_NE(r.out.find("SYSTEM MESSAGE: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.name), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("drawn"), std::string::npos) << r.out;
    }
}

TEST(MenuSession, AManagerRecordOfAnotherClassIsFatalAsAMissingOneIsNeverUsed)
{
    // The file of the manager record holds a record of another class: the
    // list refuses it as it loads, and the session reports it missing
    // instead of using it as the manager record.
    for (char const* className : {"CFormFrameControl", "CFont", "CForm", "CAssetVersionInfo",
                                  "CNameValuePairList", "CFormStaticControl", "CFormActionSwitchPage"})
    {
        SCOPED_TRACE(className);
        LibraryBundle bundle;
        bundle.AddBuiltSampleDataSets();
        TempDir stage;
        CopyTreeExcept(BuiltSampleStage("Lumaro"), stage.Path(), {});
        std::ofstream(stage.Path() + "/Resources/QVManagerData.managerinfo.txt", std::ios::binary)
            << className << "\r\n{\r\n}\r\n";
        bundle.AddSampleDataSet("Lumaro.dat", stage.Path());
        ChildResult r = EnterAndDrawInChild(bundle);
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.exitCode, 255) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("SYSTEM MESSAGE: Fatal Not Found Error"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("QVManagerData"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("drawn"), std::string::npos) << r.out;
    }
}

TEST(MenuSession, ADamagedBrandingPictureOrAMaskOfAnotherSizeIsSkippedSafely)
{
    // Real JPEGs of other sizes: the launcher's button picture.
    std::ifstream buttonIn(std::string(NIMBREL_BINARY_DIR) + "/sample/art/button_normal.jpg",
                           std::ios::binary);
    std::string const tiny((std::istreambuf_iterator<char>(buttonIn)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(tiny.empty());
    std::ifstream in(BuiltSampleStage("Channel") + "/Branding.jpg", std::ios::binary);
    std::string const branding((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(branding.empty());
    struct
    {
        char const* name;
        std::map<std::string, std::string> members;
    } const cases[] = {
        {"damaged picture", {{"Branding.jpg", branding.substr(0, branding.size() / 3)}}},
        {"not a picture", {{"Branding.jpg", "GIF89a"}, {"BrandingMask.jpg", "nothing"}}},
        {"smaller mask", {{"Branding.jpg", branding}, {"BrandingMask.jpg", tiny}}},
        {"larger mask", {{"Branding.jpg", tiny}, {"BrandingMask.jpg", branding}}},
        {"damaged mask", {{"Branding.jpg", branding}, {"BrandingMask.jpg", "\xFF\xD8\xFF"}}},
        {"not an archive", {}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        LibraryBundle bundle;
        bundle.AddBuiltSampleDataSets();
        if (c.members.empty())
        {
            std::ofstream(bundle.Resources() + "/Channel.dat", std::ios::binary) << "PK\x05\x06 damaged";
        }
        else
            bundle.AddDataSet("Channel.dat", c.members);
        ChildResult r = EnterAndDrawInChild(bundle);
        EXPECT_TRUE(r.exited) << r.Describe() << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "drawn 1\n") << r.err;
    }
}

TEST(MenuSession, AFailedUpdateIsShownOnTheLastUpdateFailedPage)
{
    // Frames of time 0: the catalogue's animation stands still, so two frames
    // of the same page are the same picture.
    SampleSession session("0");
    ASSERT_EQ(session.Initialize(), 0);
    session.Lib().EnableWindowsMouseCursor(true);
    session.Lib().EnterMenuSession(1, 720, 540);
    HostBuffer catalogue(720, 540, 4), again(720, 540, 4), failed(720, 540, 4);
    session.Draw(catalogue, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
    session.Draw(again, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL);
    EXPECT_EQ(again.pixels, catalogue.pixels);
    session.Lib().DrawNextFrameIntoBuffer(failed.pixels.data(), failed.pitch, QV_BUFFER_MODE_32,
                                          QV_DRAW_TYPE_FULL, 0, 1);
    long differing = 0;
    for (size_t i = 0; i < failed.pixels.size(); i += 4)
        differing += std::memcmp(&failed.pixels[i], &catalogue.pixels[i], 3) != 0;
    EXPECT_GT(differing, 720L * 540L / 20) << "another page is shown";
    EXPECT_FALSE(session.Lib().IsTheMenuSessionComplete());
    session.Lib().GetNumberOfRectsToUpdate();
    session.Lib().ShutDown();
}

// ---------------------------------------------------------------------------
// The menu window's substitutions
// ---------------------------------------------------------------------------

namespace
{
std::string VersionNumberOf(std::string const& set)
{
    std::string const text = ReadFile(BuiltSampleStage(set) + "/Resources/" + set + ".version.txt");
    std::string::size_type const at = text.find("Version Number=");
    if (at == std::string::npos)
        return "0";
    std::string::size_type const begin = at + std::strlen("Version Number=");
    return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
}

// A layout form of one page with a static text for each line.
std::string LayoutOfTexts(std::vector<std::string> const& texts)
{
    std::string form = "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n\t\tItem Count=1\r\n"
                       "\t\tField=CFormFrameControl\r\n\t\t{\r\n\t\t\tControl Name=Tokens\r\n"
                       "\t\t\tFull Screen=1\r\n\t\t\tChild Controls=Array\r\n\t\t\t{\r\n"
                       "\t\t\t\tItem Count=" +
                       std::to_string(texts.size()) + "\r\n";
    for (size_t i = 0; i < texts.size(); ++i)
        form += "\t\t\t\tChild Control=CFormStaticControl\r\n\t\t\t\t{\r\n\t\t\t\t\tControl Name=T" +
                std::to_string(i) + "\r\n\t\t\t\t\tControl Position=12," + std::to_string(8 + 24 * i) +
                "\r\n\t\t\t\t\tText=" + texts[i] + "\r\n\t\t\t\t\tWrap Width=690\r\n\t\t\t\t}\r\n";
    return form + "\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
}

// The first frame of a session whose layout shows the texts, drawn with
// the sample data sets and a manager record of plain values.
std::vector<unsigned char> FrameOfTexts(std::vector<std::string> const& texts)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    TempDir stage;
    CopyTreeExcept(BuiltSampleStage("Lumaro"), stage.Path(), {});
    stage.WriteFile("Resources/QVReferralLayout.guiform.txt", LayoutOfTexts(texts));
    stage.WriteFile("Resources/QVManagerData.managerinfo.txt",
                    "CLumaroManagerData\r\n{\r\n\tURL Root=https://root.example\r\n"
                    "\tURL Redirect Addition=/r1\r\n\tURL Redirect Update Client Addition=/r2\r\n"
                    "\tURL Redirect Download Application Addition=/r3\r\n"
                    "\tURL Redirect Download Featured Application Addition=/r4\r\n"
                    "\tURL Redirect Application Web Site Addition=/r5\r\n"
                    "\tURL Redirect Featured Application Web Site Addition=/r6\r\n"
                    "\tURL Redirect Lumaro Web Site Addition=/r7\r\n\tURL Tracking Addition=/t8\r\n}\r\n");
    bundle.AddSampleDataSet("Lumaro.dat", stage.Path());
    ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0");
    LoadedLibrary lib(bundle.LibraryPath());
    EXPECT_EQ(lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION), 0);
    lib.SetTrackingMetadata("Spring sale & more");
    lib.EnableWindowsMouseCursor(true);
    lib.EnterMenuSession(1, 720, 540);
    std::vector<unsigned char> pixels(720 * 540 * 4);
    lib.DrawNextFrameIntoBuffer(pixels.data(), 720 * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
    lib.GetNumberOfRectsToUpdate();
    lib.ShutDown();
    return pixels;
}
} // namespace

TEST(MenuSession, TheMenuWindowsTokensShowTheIdentityVersionsAndAddresses)
{
    std::vector<std::pair<std::string, std::string>> const tokens = {
        {"<%ApplicationName%>", "Crystal Reef"},
        {"<%ApplicationID%>", "1234"},
        {"<%ChannelID%>", "3"}, // the developer channel: nothing stored
        {"<%ApplicationPrice%>", "$19.50"},
        {"<%URLRoot%> <%URLRedirectAddition%> <%URLRedirectUpdateClientAddition%>",
         "https://root.example /r1 /r2"},
        {"<%URLRedirectDownloadApplicationAddition%> <%URLRedirectDownloadFeaturedApplicationAddition%>",
         "/r3 /r4"},
        {"<%URLRedirectApplicationWebSiteAddition%> <%URLRedirectFeaturedApplicationWebSiteAddition%>",
         "/r5 /r6"},
        {"<%URLRedirectLumaroWebSiteAddition%> <%URLTrackingAddition%>", "/r7 /t8"},
        {"<%LumaroVersionNumber%>.<%ApplicationVersionNumber%>.<%ChannelVersionNumber%>",
         VersionNumberOf("Lumaro") + "." + VersionNumberOf("Application") + "." + VersionNumberOf("Channel")},
        {"<%LibVersionNumber%> <%BuildVersionNumber%>", "6 5"},
        {"<%TrackingMetadata%>", "Spring+sale+%26+more"},
    };
    std::vector<std::string> withTokens, expected, wrong;
    for (auto const& token : tokens)
    {
        withTokens.push_back(token.first);
        expected.push_back(token.second);
        wrong.push_back(token.second);
    }
    wrong[3] = "$19.49";
    std::vector<unsigned char> const substituted = FrameOfTexts(withTokens);
    EXPECT_TRUE(substituted == FrameOfTexts(expected)) << "the tokens show exactly the expected texts";
    EXPECT_FALSE(substituted == FrameOfTexts(wrong)) << "one character of another text shows";
}

// ---------------------------------------------------------------------------
// An update processed by the first page
// ---------------------------------------------------------------------------

TEST(MenuSession, AnUpdateProcessedAsTheSessionIsEnteredEndsTheSessionOnceTriedAndIsReported)
{
    // The catalogue's first page processes the update package as it opens.
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    AddLumaroWithFirstPageEnterAction(bundle, kProcessUpdateAction);
    std::string const package = AddUpdatePackage(bundle);

    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION), 0);
    lib.EnterMenuSession(1, 720, 540);
    // The update starts as the session is entered; its program stages the
    // sets while the frames go on. The package stays until the launcher has
    // confirmed the new sets.
    EXPECT_TRUE(std::filesystem::exists(package));
    HostBuffer buffer(720, 540, 4);
    // The frame that sees the new sets' trial pass ends the session and
    // shows nothing new.
    int lastRects = -1;
    EXPECT_TRUE(DrawUntilComplete(lib,
                                  [&]
                                  {
                                      lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch,
                                                                  QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0,
                                                                  0);
                                      lastRects = lib.GetNumberOfRectsToUpdate();
                                  }));
    EXPECT_EQ(lastRects, 0);
    EXPECT_TRUE(lib.IsASystemUpdateRequired());
    EXPECT_TRUE(std::filesystem::exists(bundle.Resources() + "/Update/Channel.dat"));
    EXPECT_TRUE(std::filesystem::exists(bundle.Resources() + "/Backup/Channel.dat"));
    EXPECT_TRUE(std::filesystem::exists(package));
    lib.ShutDown();
}

namespace
{
// The child process of this one that runs the program named, or -1.
pid_t ChildRunning(std::string const& program)
{
    std::error_code ec;
    std::string const wanted = std::filesystem::canonical(program, ec).string();
    for (auto const& entry : std::filesystem::directory_iterator("/proc"))
    {
        std::string const name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::string const stat = ReadFile(entry.path().string() + "/stat");
        size_t const close = stat.rfind(')');
        int parent = 0;
        char state = 0;
        if (close == std::string::npos ||
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != getpid())
            continue;
        std::string const exe = std::filesystem::read_symlink(entry.path() / "exe", ec).string();
        if (!ec && exe == wanted)
            return pid_t(std::stoi(name));
    }
    return -1;
}

// A bundle whose first page processes the update package as it opens, the
// installed files and the package as they were before.
struct TrialScene
{
    ScopedEnv frameTime{"NIMBREL_TEST_FRAME_SECONDS", "0.083"};
    LibraryBundle bundle;
    std::string package;
    std::map<std::string, std::string> installed;

    TrialScene()
    {
        bundle.AddBuiltSampleDataSets();
        AddLumaroWithFirstPageEnterAction(bundle, kProcessUpdateAction);
        package = AddUpdatePackage(bundle);
        installed = Files();
    }
    // Every file of the program folder and the package, by path; the
    // install's lock on updates, empty and kept, aside.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(bundle.Resources()))
            if (entry.is_regular_file() && entry.path().filename() != "Update.lock")
                files[entry.path().string()] = ReadFile(entry.path().string());
        files[package] = ReadFile(package);
        return files;
    }
};
} // namespace

TEST(MenuSession, TheSessionDrawsAndAnswersWhileAnUpdateIsTriedByAProgramOfItsOwn)
{
    TrialScene scene;
    LoadedLibrary lib(scene.bundle.LibraryPath());
    ASSERT_EQ(lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION), 0);
    lib.EnterMenuSession(1, 720, 540);
    // The trial is a program started afresh, not a copy of this process.
    pid_t const trial = ChildRunning(TestingTrialProgramPath());
    ASSERT_GT(trial, 0) << "the trial runs while the session goes on";
    // Held still: however long the trial takes, the frames go on.
    ASSERT_EQ(kill(trial, SIGSTOP), 0);
    HostBuffer buffer(720, 540, 4);
    lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32, QV_DRAW_TYPE_FULL, 0,
                                0);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE("frame " + std::to_string(i));
        // The pointer follows the host's mouse: the frame shows it where it
        // went.
        int const x = 100 + 17 * i, y = 300;
        EXPECT_TRUE(lib.SetMousePosition(x, y));
        lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32,
                                    QV_DRAW_TYPE_MINIMAL, 0, 0);
        bool shown = false;
        for (int r = 0; r < lib.GetNumberOfRectsToUpdate(); ++r)
        {
            QVUpdateRect const rect = lib.GetUpdateRect(r);
            shown = shown || (rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom);
        }
        EXPECT_TRUE(shown);
        EXPECT_FALSE(lib.IsTheMenuSessionComplete());
    }
    EXPECT_FALSE(lib.IsASystemUpdateRequired());
    ASSERT_EQ(kill(trial, SIGCONT), 0);
    EXPECT_TRUE(DrawUntilComplete(lib,
                                  [&]
                                  {
                                      lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch,
                                                                  QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0,
                                                                  0);
                                  }));
    EXPECT_TRUE(lib.IsASystemUpdateRequired());
    EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"));
    // No frame waits for the program to end once it has given its verdict:
    // it is reaped by a later look, and by the shut-down at the latest.
    lib.ShutDown();
    EXPECT_NE(kill(trial, 0), 0) << "the trial's program is reaped";
}

TEST(MenuSession, LeavingWhileAnUpdateIsTriedLeavesTheInstallAndThePackageAsTheyWere)
{
    enum Leaving
    {
        kShutDown,
        kEscape,
        kUnload,
    };
    struct
    {
        char const* what;
        Leaving leaving;
    } const table[] = {{"shut down", kShutDown}, {"Escape ends the session", kEscape}, {"unloaded", kUnload}};
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        TrialScene scene;
        LoadedLibrary lib(scene.bundle.LibraryPath());
        ASSERT_EQ(lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION), 0);
        lib.EnterMenuSession(1, 720, 540);
        pid_t const trial = ChildRunning(TestingTrialProgramPath());
        ASSERT_GT(trial, 0);
        ASSERT_EQ(kill(trial, SIGSTOP), 0);
        HostBuffer buffer(720, 540, 4);
        lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32,
                                    QV_DRAW_TYPE_MINIMAL, 0, 0);
        lib.GetNumberOfRectsToUpdate();
        if (row.leaving == kEscape)
        {
            QVHostEvent escape = {};
            escape.eventClass = QV_EVENT_CLASS_KEYBOARD;
            escape.eventKind = 1;
            escape.character = 27;
            EXPECT_TRUE(lib.HandleMacEvent(&escape));
            lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32,
                                        QV_DRAW_TYPE_MINIMAL, 0, 0);
            EXPECT_TRUE(lib.IsTheMenuSessionComplete());
            EXPECT_FALSE(lib.IsASystemUpdateRequired());
        }
        if (row.leaving == kUnload)
            EXPECT_TRUE(lib.Unload());
        else
            lib.ShutDown();
        EXPECT_NE(kill(trial, 0), 0) << "the trial's process is ended and reaped";
        EXPECT_EQ(waitpid(trial, nullptr, WNOHANG), -1);
        std::map<std::string, std::string> const now = scene.Files();
        EXPECT_TRUE(now == scene.installed) << "the install and the package are as they were";
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"));
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
    }
}

TEST(MenuSession, WithoutItsTrialProgramTheLibraryKeepsThePackageAndSaysWhy)
{
    TrialScene scene;
    ASSERT_EQ(unlink((scene.bundle.Resources() + "/NimbrelTrial").c_str()), 0);
    scene.installed = scene.Files();
    LoadedLibrary lib(scene.bundle.LibraryPath());
    ASSERT_EQ(lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION), 0);
    lib.EnterMenuSession(1, 720, 540);
    HostBuffer buffer(720, 540, 4);
    lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL,
                                0, 0);
    lib.GetNumberOfRectsToUpdate();
    EXPECT_FALSE(lib.IsTheMenuSessionComplete()) << "the session goes on";
    EXPECT_FALSE(lib.IsASystemUpdateRequired());
    std::string const error = lib.GetLastErrorInformation();
    EXPECT_NE(error.find("The update could not be tried"), std::string::npos) << error;
    EXPECT_NE(error.find(scene.bundle.Resources() + "/NimbrelTrial\", is missing"), std::string::npos)
        << error;
    EXPECT_TRUE(scene.Files() == scene.installed) << "the install and the package are as they were";
    lib.ShutDown();
}

TEST(MenuSession, TheTrialOfAnUpdateOpensNothingItsPagesAskFor)
{
    // The first page processes the package and opens a web page as it
    // opens. The player's session opens it once; the trial, which draws the
    // same page for no one, never does.
    TempDir bin;
    std::string const opened = bin.Path() + "/opened.txt";
    bin.WriteFile("xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened + "'\nexit 0\n");
    ASSERT_EQ(chmod((bin.Path() + "/xdg-open").c_str(), 0700), 0);
    char const* path = std::getenv("PATH");
    ScopedEnv opener("PATH", (bin.Path() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    ScopedEnv frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    AddLumaroWithFirstPageEnterAction(
        bundle, std::string("CMultipleActionsFormAction\r\n\t\t\t{\r\n\t\t\tAction=Array\r\n\t\t\t{\r\n"
                            "\t\t\tItem Count=2\r\n\t\t\tAction=") +
                    kProcessUpdateAction +
                    "\t\t\tAction=CFormActionLaunchWebBrowser\r\n\t\t\t{\r\n"
                    "\t\t\tURL=https://example.invalid/reef\r\n\t\t\t}\r\n\t\t\t}\r\n\t\t\t}\r\n");
    AddUpdatePackage(bundle);
    LoadedLibrary lib(bundle.LibraryPath());
    ASSERT_EQ(lib.Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION), 0);
    lib.EnterMenuSession(1, 720, 540);
    HostBuffer buffer(720, 540, 4);
    EXPECT_TRUE(DrawUntilComplete(lib,
                                  [&]
                                  {
                                      lib.DrawNextFrameIntoBuffer(buffer.pixels.data(), buffer.pitch,
                                                                  QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
                                      lib.GetNumberOfRectsToUpdate();
                                  }));
    EXPECT_TRUE(lib.IsASystemUpdateRequired()) << lib.GetLastErrorInformation();
    EXPECT_EQ(ReadFile(opened), "https://example.invalid/reef\n") << "opened by the player's session alone";
    lib.ShutDown();
}
