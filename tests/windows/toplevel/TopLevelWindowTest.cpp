// Solid, frame, menu and picture windows: the title bar's height, clicks
// that never fall through a frame window, moving and resizing by dragging,
// the menu window's keys and hidden window, and the picture window.
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "os/Platform.h"
#include "windows/CRAzadav.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CRAzadavClassicSkins.h"
#include "windows/skins/CRAzadavClassicTheme.h"
#include "windows/toplevel/CJFrameWindow.h"
#include "windows/toplevel/CJPictureWindow.h"
#include "windows/toplevel/CJSolidWindow.h"
#include "windows/toplevel/CMenuWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Glyphs 5 pixels wide and `height` high, with that height without
// descenders: sizes are exact and no installed font is needed.
class CFixedFont : public CFont
{
public:
    // The same height goes into the inherited field, so text metrics and glyph frames agree; a
    // font of 15 has no descender part at all.
    explicit CFixedFont(unsigned height) : m_Height(height) { m_HeightWithoutDecenders = height; }
    // Glyphs are made on first request and kept in the inherited array, so asking again for the
    // same code returns the same frame.
    CFrame* GetFrame(unsigned int code) override
    {
        // The array has to reach `code` before it is indexed below; if it can't grow, the caller
        // gets a null frame.
        if (!GrowGlyphArray(code))
            return nullptr;
        if (!m_ppGlyphFrames[code])
        {
            CFrame* frame = new CFrame;
            frame->Initialize(5, m_Height, 16);
            frame->Fill(CColor(255, 255, 255, 255));
            m_ppGlyphFrames[code] = frame;
        }
        return m_ppGlyphFrames[code];
    }
    unsigned m_Height;
};

// Records the calls that matter here.
class CProbe : public CRAzadav
{
public:
    // The probe starts without a parent, and AddProbe attaches it. A null log is allowed and turns
    // recording off.
    CProbe(char const* name, std::vector<std::string>* log) : CRAzadav(nullptr, name), m_pLog(log) {}
    // The answer tells the menu window whether Enter was used up here or goes on to the default
    // button.
    bool ActivatedByShortcutMessage() override
    {
        Note("shortcut");
        return takeShortcut;
    }
    bool Copy(CClipboardQueryType) override
    {
        Note("copy");
        return canCopy;
    }
    // Nothing is painted, so a pixel that changes in a drawing test comes from the window under
    // test, not from its child.
    void Draw(COffsetClippedProxyFrame*) override { Note("draw"); }
    // An entry is the probe's title, a colon and the call, such as "first:shortcut", so probes
    // sharing one log can be told apart and their order checked.
    void Note(std::string const& what)
    {
        if (m_pLog)
            m_pLog->push_back(std::string(GetTitle()) + ":" + what);
    }
    // Off by default: the probe is asked and declines, which lets a test see who is asked next.
    bool takeShortcut = false;
    bool canCopy = false;
    // Borrowed, not owned. The fixture's log outlives the probes because TearDown deletes the
    // screen before the fixture's members go.
    std::vector<std::string>* m_pLog;
};

// Time stands still during a test: SetUp sets this to 1000000 microseconds and no test here
// advances it, so results don't depend on how fast the machine runs.
uint64_t g_FakeMicros = 0;
uint64_t FakeClock()
{
    return g_FakeMicros;
}

class TopLevelTest : public ::testing::Test
{
protected:
    // The mouse, the clock source and the system font are globals shared by the tests, so each
    // test starts by putting them into a known state. The screen comes last because it is given
    // the back buffer and the font.
    void SetUp() override
    {
        g_FakeMicros = 1000000;
        SetMicrosecondSource(&FakeClock);
        CRAzadav::ForgetSessionResources();
        Mouse.SetButtons(0);
        Mouse.SetPositionOnly(0, 0);
        back.SetNumBuffers(1);
        back.Initialize(400, 300, 16);
        // New windows take the system font unless their theme says otherwise.
        CRAzadav::pGlobalSystemFont = &font;
        screen = new CScreenWindow(&back, &font);
    }
    void TearDown() override
    {
        // The screen goes first, while the font and the back buffer it was given still exist. Only
        // then is the global font pointer cleared, since it points at a member of this fixture and
        // would dangle in the next test.
        delete screen;
        CRAzadav::pGlobalSystemFont = nullptr;
        CRAzadav::ForgetSessionResources();
        SetMicrosecondSource(nullptr);
    }
    // The rectangle is set after the window joins the screen, so `r` has the last word on size and
    // place. The concrete type is returned to spare the tests a cast.
    template <class W> W* Place(W* window, CRect r)
    {
        screen->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        window->SetPos(&r);
        return window;
    }
    // Probes made here write to the one fixture log, which makes the order of calls across several
    // probes visible. The parent holds the probe from here on; tests don't delete it.
    CProbe* AddProbe(CRAzadav* parent, char const* name, CRect r)
    {
        CProbe* probe = new CProbe(name, &log);
        parent->AddChild(probe, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        probe->SetPos(&r);
        return probe;
    }
    // A left-button drag from `from` by the given steps, as the screen
    // window hands it on: the press starts it, every move drags.
    void Drag(CRAzadav* window, CPoint from, std::vector<CPoint> const& steps)
    {
        CPoint at = from;
        // A failed ASSERT leaves only this helper, not the calling test, so the position checks
        // after a refused press still run and fail too.
        ASSERT_TRUE(window->MouseDown(CRAzadav::MOUSE_LEFT, &at));
        for (CPoint const& step : steps)
        {
            // The position is advanced before the call, so the window receives the new point
            // together with the movement that led to it. From (60, 50) a step of (5, -3) arrives
            // as (65, 47).
            at.x += step.x;
            at.y += step.y;
            // A copy, because MouseMoved takes a pointer it may write through while the steps are
            // const.
            CPoint movement = step;
            CSequence* cursor = nullptr;
            window->MouseMoved(&at, &movement, &cursor);
        }
        // The release ends the drag, so that a test can start a second one on the same window.
        window->MouseUp(CRAzadav::MOUSE_LEFT, &at);
    }

    CFixedFont font{15};
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    std::vector<std::string> log;
};
} // namespace

TEST_F(TopLevelTest, TitleBarHeightComesFromTheFont)
{
    CJFrameWindow* untitled = Place(new CJFrameWindow(screen, ""), CRect{0, 0, 100, 80});
    // With an empty title there is no bar, and the origin stays at the window's top.
    EXPECT_EQ(untitled->GetOrigonTop(), 0);
    // h + (h / 5) * 4 + 2 with h = 15.
    CJFrameWindow* titled = Place(new CJFrameWindow(screen, "Title"), CRect{0, 0, 100, 80});
    // 15 + 3 * 4 + 2 = 29.
    EXPECT_EQ(titled->GetOrigonTop(), 29);
    // The classic theme's skin draws it.
    EXPECT_NE(dynamic_cast<CRAzadavClassicFrameWindowSkin*>(titled->GetFrameSkin()), nullptr);
}

TEST_F(TopLevelTest, ConstructionFitsTheTitleAndSetsTheMinimumSize)
{
    // The window is not added to the screen, so the sizes read are the ones its constructor chose,
    // and the test deletes it itself.
    CJFrameWindow* window = new CJFrameWindow(screen, "Wide title");
    // 10 glyphs of 5 pixels + 3; at least the font's height.
    EXPECT_EQ(window->GetWidth(), 53);
    EXPECT_EQ(window->GetHeight(), 15);
    EXPECT_EQ(window->GetMinimumWidth(), 53u);
    EXPECT_EQ(window->GetMinimumHeight(), 15u);
    delete window;
    CJFrameWindow* small = new CJFrameWindow(screen, "");
    // An empty title leads to a minimum of 10 by 10, which is lower than the font's height of 15.
    EXPECT_EQ(small->GetMinimumWidth(), 10u);
    EXPECT_EQ(small->GetMinimumHeight(), 10u);
    delete small;
}

TEST_F(TopLevelTest, ClicksOnAFrameWindowNeverFallThrough)
{
    CJFrameWindow* window = Place(new CJFrameWindow(screen, ""), CRect{50, 40, 150, 120});
    // With dragging off, a press has no move to start, yet the window must still take it.
    window->SetMovedByDragging(false);
    CPoint inside{60, 50};
    EXPECT_TRUE(window->MouseDown(CRAzadav::MOUSE_LEFT, &inside));
    window->MouseUp(CRAzadav::MOUSE_LEFT, &inside);
    CPoint outside{10, 10};
    // Refusing the press is what lets another window have it.
    EXPECT_FALSE(window->MouseDown(CRAzadav::MOUSE_LEFT, &outside));
    // A double click inside is taken and also dispatched as a press.
    bool alsoPress = false;
    CPoint twice{70, 70};
    EXPECT_TRUE(window->MouseDoubleClick(CRAzadav::MOUSE_LEFT, &twice, &alsoPress));
    CPoint away{300, 200};
    EXPECT_FALSE(window->MouseDoubleClick(CRAzadav::MOUSE_LEFT, &away, &alsoPress));
}

TEST_F(TopLevelTest, DraggingMovesAFrameWindowButNotAMenuWindow)
{
    CJFrameWindow* frame = Place(new CJFrameWindow(screen, ""), CRect{50, 40, 150, 120});
    // The press lies 10 pixels in from the left and top edges, past the 6-pixel resize border, so
    // the drag moves the window: 50 + 5 = 55 and 40 - 3 = 37, with the size unchanged.
    Drag(frame, CPoint{60, 50}, {CPoint{5, -3}});
    EXPECT_EQ(frame->GetPos()->left, 55);
    EXPECT_EQ(frame->GetPos()->top, 37);
    EXPECT_EQ(frame->GetWidth(), 100);
    EXPECT_EQ(frame->GetHeight(), 80);

    CMenuWindow* menu = Place(new CMenuWindow(screen, ""), CRect{200, 40, 300, 120});
    CPoint at{210, 50};
    EXPECT_TRUE(menu->MouseDown(CRAzadav::MOUSE_LEFT, &at)); // taken, not dragged
    CPoint movement{5, -3};
    CSequence* cursor = nullptr;
    menu->MouseMoved(&at, &movement, &cursor);
    menu->MouseUp(CRAzadav::MOUSE_LEFT, &at);
    EXPECT_EQ(menu->GetPos()->left, 200);
    EXPECT_EQ(menu->GetPos()->top, 40);
}

TEST_F(TopLevelTest, ResizeFlagsOfEdgesAndCorners)
{
    // Font unit u = 15 / 5 = 3: edges within 6 pixels, corners within 18.
    CJFrameWindow* window = Place(new CJFrameWindow(screen, ""), CRect{0, 0, 100, 80});
    using F = CJFrameWindow;
    // The window is 100 by 80. On the far sides the limits count back from the edge: x = 94 is 100
    // - 6 and still resizes, 93 does not. For the bottom corner y = 62 is 80 - 18 and counts,
    // while 61 leaves the right edge alone. A corner also needs the point to be near one of its
    // edges.
    struct
    {
        int x, y;
        unsigned flags;
    } const cases[] = {
        {50, 40, 0},
        {6, 40, F::RESIZE_LEFT},
        {7, 40, 0},
        {50, 6, F::RESIZE_TOP},
        {94, 40, F::RESIZE_RIGHT},
        {93, 40, 0},
        {50, 74, F::RESIZE_BOTTOM},
        {2, 2, F::RESIZE_LEFT | F::RESIZE_TOP},
        {18, 3, F::RESIZE_LEFT | F::RESIZE_TOP}, // near the top edge, within 6u of the corner
        {19, 3, F::RESIZE_TOP},
        {3, 70, F::RESIZE_LEFT | F::RESIZE_BOTTOM},
        {98, 62, F::RESIZE_RIGHT | F::RESIZE_BOTTOM},
        {98, 61, F::RESIZE_RIGHT},
        {90, 1, F::RESIZE_TOP | F::RESIZE_RIGHT},
    };
    for (auto const& c : cases)
    {
        // The window sits at (0, 0), so the points in the table are the same in window and screen
        // coordinates.
        CPoint const p{c.x, c.y};
        EXPECT_EQ(window->GetResizeFlags(&p), c.flags) << c.x << "," << c.y;
    }
}

TEST_F(TopLevelTest, ResizingFromTheLeftStopsAtTheMinimumAndKeepsTheRightEdge)
{
    CJFrameWindow* window = Place(new CJFrameWindow(screen, ""), CRect{100, 50, 160, 110});
    // Both drags below start outside this 8 by 8 box, so they test the window's own edge and
    // corner.
    CRAzadav* grip = AddProbe(window, "grip", CRect{0, 0, 8, 8});
    window->SetMinimumSize(40, 30);
    window->SetSizeGrip(grip);
    // Grab the left edge and pull it 50 pixels right: the window stops at
    // its minimum width with its right edge where it was.
    CPoint const start{101, 80};
    // Following the pointer fully would put the left edge at 150 and leave a width of 10. The
    // minimum of 40 stops it at 160 - 40 = 120.
    Drag(window, start, {CPoint{50, 0}});
    EXPECT_EQ(window->GetPos()->right, 160);
    EXPECT_EQ(window->GetWidth(), 40);
    // The pointer was put back on the left edge.
    CPoint pointer;
    Mouse.Read(&pointer);
    // The edge travelled 20 of the 50 pixels, so the pointer belongs at 121, not 151, keeping its
    // one-pixel distance from the edge.
    EXPECT_EQ(pointer.x, 101 + 20);

    // Growing from the bottom right corner follows the pointer.
    CPoint const corner{159, 109};
    // The window now spans 120 to 160 and 50 to 110, so the press is a pixel inside its corner;
    // the edges go to 160 + 10 and 110 + 7.
    Drag(window, corner, {CPoint{10, 7}});
    EXPECT_EQ(window->GetPos()->right, 170);
    EXPECT_EQ(window->GetPos()->bottom, 117);
}

TEST_F(TopLevelTest, MenuWindowKeys)
{
    CMenuWindow* menu = Place(new CMenuWindow(screen, ""), CRect{10, 10, 210, 160});
    // Enter: the active child does not take it and there is no default.
    EXPECT_FALSE(menu->KeyDown(13));
    CProbe* first = AddProbe(menu, "first", CRect{10, 10, 50, 30});
    EXPECT_FALSE(menu->KeyDown(13));
    // Keys 250 and 27 bypass the active child: the single log entry comes from the Enter before
    // them.
    EXPECT_FALSE(menu->KeyDown(250));
    EXPECT_FALSE(menu->KeyDown(27));
    EXPECT_EQ(log, (std::vector<std::string>{"first:shortcut"}));

    log.clear();
    CProbe* ok = AddProbe(menu, "ok", CRect{10, 40, 50, 60});
    CProbe* cancel = AddProbe(menu, "cancel", CRect{60, 40, 100, 60});
    menu->SetDefaultButton(ok);
    menu->SetCancelButton(cancel);
    // The active (first) child is asked first, then the default button.
    EXPECT_TRUE(menu->KeyDown(13));
    // Key 250 goes straight to the default button, which is why "ok" follows itself in the log
    // without "first" in between.
    EXPECT_TRUE(menu->KeyDown(250));
    EXPECT_TRUE(menu->KeyDown(27));
    EXPECT_EQ(log,
              (std::vector<std::string>{"first:shortcut", "ok:shortcut", "ok:shortcut", "cancel:shortcut"}));

    // An active child that takes Enter keeps it from the default button.
    log.clear();
    first->takeShortcut = true;
    EXPECT_TRUE(menu->KeyDown(13));
    EXPECT_EQ(log, (std::vector<std::string>{"first:shortcut"}));
    // A key with no meaning here is reported as not taken.
    EXPECT_FALSE(menu->KeyDown('q'));
}

TEST_F(TopLevelTest, ArrowKeysMoveTheFocusAmongTabStops)
{
    CMenuWindow* menu = Place(new CMenuWindow(screen, ""), CRect{10, 10, 210, 160});
    CProbe* a = AddProbe(menu, "a", CRect{10, 10, 50, 30});
    CProbe* b = AddProbe(menu, "b", CRect{10, 40, 50, 60});
    a->SetTabStop(true);
    b->SetTabStop(true);
    // The first child is the active one, so a change of focus shows as a change of first child.
    // Comparing with the starting child avoids assuming which probe has the focus at first.
    CRAzadav* const before = menu->GetFirstChild();
    EXPECT_TRUE(menu->KeyDown(10)); // Down
    EXPECT_NE(menu->GetFirstChild(), before);
    EXPECT_TRUE(menu->KeyDown(6)); // Up
    EXPECT_EQ(menu->GetFirstChild(), before);
}

TEST_F(TopLevelTest, HiddenWindowComesBackWhenTheMenuWindowCloses)
{
    CJFrameWindow* previous = Place(new CJFrameWindow(screen, ""), CRect{20, 30, 120, 90});
    // Taken off the screen before the menu window gets it, so that it has no parent while it is
    // hidden.
    screen->RemoveChild(previous);
    CMenuWindow* menu = Place(new CMenuWindow(screen, ""), CRect{0, 0, 200, 150});
    menu->SetHiddenWindowToShowWhenThisWindowCloses(previous);
    EXPECT_FALSE(previous->IsVisible());
    // Closing is plain deletion: the destructor puts the hidden window back on the screen, first
    // in order and with its old rectangle.
    delete menu;
    EXPECT_EQ(screen->GetFirstChild(), previous);
    EXPECT_TRUE(previous->IsVisible());
    EXPECT_EQ(previous->GetPos()->left, 20);
    EXPECT_EQ(previous->GetPos()->bottom, 90);
}

TEST_F(TopLevelTest, GivingUpTheHiddenWindowsOfAChainDeletesThem)
{
    // The chain runs newest to middle to oldest. The two older windows are never added to the
    // screen, so only the chain holds them.
    CMenuWindow* oldest = new CMenuWindow(screen, "");
    CMenuWindow* middle = new CMenuWindow(screen, "");
    middle->SetHiddenWindowToShowWhenThisWindowCloses(oldest);
    CMenuWindow* newest = Place(new CMenuWindow(screen, ""), CRect{0, 0, 100, 100});
    newest->SetHiddenWindowToShowWhenThisWindowCloses(middle);
    newest->DoNotShowThePreviusWindowWhenThisOneCloses();
    EXPECT_EQ(newest->GetHiddenPreviousWindow(), nullptr);
    // The leak checker sees that both were deleted.
    delete newest;
    // With the link given up, closing the newest window brings nothing back.
    EXPECT_EQ(screen->GetFirstChild(), nullptr);
}

TEST_F(TopLevelTest, SolidWindowAsksOnlyItsActiveChildForTheClipboard)
{
    CJSolidWindow* solid = Place(new CJSolidWindow(screen, ""), CRect{0, 0, 200, 100});
    EXPECT_FALSE(solid->Copy(CRAzadav::CLIPBOARD_QUERY));
    CProbe* behind = AddProbe(solid, "behind", CRect{0, 0, 10, 10});
    // This probe would say yes, so a solid window that searched all its children would be caught
    // by the false result below.
    behind->canCopy = true;
    CProbe* front = AddProbe(solid, "front", CRect{20, 0, 30, 10});
    solid->ActivateChild(front);
    // The check that follows means something only if the refusing probe is in front, hence the
    // ASSERT.
    ASSERT_EQ(solid->GetFirstChild(), front);
    EXPECT_FALSE(solid->Copy(CRAzadav::CLIPBOARD_QUERY));
    EXPECT_EQ(log, (std::vector<std::string>{"front:copy"}));
    CPoint const p{5, 5};
    // The point lies over the probe behind, and the window still reports the tool tip as handled.
    EXPECT_TRUE(solid->UpdateToolTip(&p));
}

TEST_F(TopLevelTest, PictureWindowSizesToItsPictureAndIsNotDragged)
{
    CFrame picture;
    picture.Initialize(30, 20, 16);
    picture.Fill(CColor(255, 0, 0, 255));
    CJPictureWindow* shown = Place(new CJPictureWindow(screen, &picture, 4, 3), CRect{10, 10, 40, 30});
    EXPECT_EQ(shown->GetWidth(), 30);
    EXPECT_EQ(shown->GetHeight(), 20);
    CPoint at{15, 15};
    // The press is taken, but the move after it must leave the window where it is.
    EXPECT_TRUE(shown->MouseDown(CRAzadav::MOUSE_LEFT, &at));
    CPoint movement{5, 5};
    CSequence* cursor = nullptr;
    shown->MouseMoved(&at, &movement, &cursor);
    shown->MouseUp(CRAzadav::MOUSE_LEFT, &at);
    EXPECT_EQ(shown->GetPos()->left, 10);

    // Without a picture the window keeps the size its title gave it
    // ("CJPictureWindow": 15 glyphs of 5 pixels + 3) and draws its children.
    CJPictureWindow* empty = new CJPictureWindow(screen, nullptr, 0, 0);
    EXPECT_EQ(empty->GetWidth(), 78);
    EXPECT_EQ(empty->GetHeight(), 15);
    Place(empty, CRect{100, 100, 160, 140});
    AddProbe(empty, "child", CRect{0, 0, 10, 10});
    CFrame target;
    target.Initialize(60, 40, 16);
    target.Fill(CColor(0, 0, 0, 255));
    COffsetClippedProxyFrame proxy(&target);
    // The clip covers the whole target, so nothing is missing from the drawing because of
    // clipping.
    CRect clip{0, 0, 60, 40};
    proxy.SetClippingRect(&clip);
    empty->Draw(&proxy);
    EXPECT_EQ(log, (std::vector<std::string>{"child:draw"}));

    // The picture is drawn at its place before the children.
    target.Fill(CColor(0, 0, 0, 255));
    // The proxy has no offset set, so the window draws as if its corner were at (0, 0), not at its
    // screen place (10, 10). The picture's first pixel lands at (4, 3), and (3, 3) just left of it
    // stays black.
    shown->Draw(&proxy);
    CColor got;
    ASSERT_TRUE(target.PPoint(4, 3, &got));
    EXPECT_EQ(got.GetRed(), 255u);
    ASSERT_TRUE(target.PPoint(3, 3, &got));
    EXPECT_EQ(got.GetRed(), 0u);
}

TEST_F(TopLevelTest, WithoutItsBackgroundAFrameWindowDrawsOnlyItsChildren)
{
    // A title is given on purpose: its bar must stay undrawn along with the background.
    CJFrameWindow* window = Place(new CJFrameWindow(screen, "T"), CRect{0, 0, 60, 40});
    window->SetDrawsBackground(false);
    AddProbe(window, "child", CRect{0, 0, 10, 10});
    CFrame target;
    target.Initialize(60, 40, 16);
    target.Fill(CColor(16, 32, 64, 255));
    // The raw value is read back from the frame, so the comparison below is free of the rounding a
    // colour goes through in 16 bits.
    unsigned const before = target.PPoint(0, 0);
    COffsetClippedProxyFrame proxy(&target);
    CRect clip{0, 0, 60, 40};
    proxy.SetClippingRect(&clip);
    window->Draw(&proxy);
    EXPECT_EQ(log, (std::vector<std::string>{"child:draw"}));
    // Every third pixel both ways is enough to hit any painted block of 3 by 3 or larger, with 14
    // * 20 = 280 checks in place of 2400.
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 60; x += 3)
            ASSERT_EQ(target.PPoint(x, y), before) << x << "," << y;
}
