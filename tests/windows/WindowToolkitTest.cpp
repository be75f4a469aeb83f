// The window toolkit driven as a session drives it: scripted mouse and
// keyboard state, a real screen window over a back buffer, an injected clock.
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "core/messages/CMessage.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "graphics/sequences/CSequence.h"
#include "os/Platform.h"
#include "windows/CRAzadav.h"
#include "windows/ShadeSet.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/input/CCommand.h"
#include "windows/input/CKeyboard.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CRAzadavClassicTheme.h"

#include "support/windows/ToolkitScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The stage's exact-width font, noting the opacity it was printed at.
class CFixedFont : public toolkit_test::CFixedFont
{
public:
    // Samples the global blit opacity each time a glyph is fetched, so the field ends up with the
    // value in force at the last glyph. A title draw puts the opacity back before it returns,
    // which is why a test has to look from inside the printing.
    CFrame* GetFrame(unsigned int code) override
    {
        opacityWhilePrinting = BlitTrans.GetOpacity();
        return toolkit_test::CFixedFont::GetFrame(code);
    }
    // A negative start cannot pass for a real opacity, so a title that was never printed fails the
    // comparisons with 0.4 and 1.0.
    float opacityWhilePrinting = -1.0f;
};

using toolkit_test::FakeClock;
using toolkit_test::FakeMicros;

// Records what reaches it.
class CProbe : public CRAzadav
{
public:
    // The log is borrowed. Probes of one test share the same vector, so its order is the order in
    // which events reached different windows.
    CProbe(char const* name, std::vector<std::string>* log) : CRAzadav(nullptr, name), m_pLog(log) {}
    // Notes the press before the base class sees it, so "down" is logged even when the base class
    // takes the click. Auto-repeats are requested only for a press that the base class left alone.
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override
    {
        Note("down");
        if (CRAzadav::MouseDown(button, point))
            return true;
        if (autoRepeat)
            RequestMouseAutoRepeats(delay, interval);
        return takeClicks;
    }
    bool MouseDownAutoRepeat(CMouseButtonNumber, CPoint*) override
    {
        Note("repeat");
        return true;
    }
    // Logs every offer of a drag, accepted or not; the return value is what accepts it.
    bool MouseDragged(CPoint*, CPoint*, unsigned int, CSequence**) override
    {
        Note("dragged");
        return draggable;
    }
    void MouseDragCanceled(unsigned int) override { Note("cancel"); }
    void MouseDoneDragging(CPoint*, unsigned int) override { Note("done"); }
    // Unlike MouseDown, this logs after the base class has had its turn, so a key that the base
    // class takes leaves no entry.
    bool KeyDown(unsigned int key) override
    {
        if (CRAzadav::KeyDown(key))
            return true;
        Note("key" + std::to_string(key));
        return takeKeys;
    }
    bool ActivatedByShortcutMessage() override
    {
        Note("shortcut");
        return true;
    }
    // Entries read "title:event". The title comes from GetTitle(), where hot-key ampersands are
    // already gone, so a probe made as "&Name" logs as "Name".
    void Note(std::string const& what)
    {
        if (m_pLog)
            m_pLog->push_back(std::string(GetTitle()) + ":" + what);
    }

    // Clicks are taken by default. A drag test clears this, so that the press is left over and can
    // be offered as a drag.
    bool takeClicks = true;
    bool takeKeys = false;
    bool draggable = false;
    bool autoRepeat = false;
    // Both in milliseconds, the same unit Frame() takes.
    unsigned long delay = 0;
    unsigned long interval = 0;
    // Not owned; may be null, in which case Note() does nothing. The vector must outlive the
    // probe.
    std::vector<std::string>* m_pLog;
};

// Joins the children's titles from first to last. The first child is the front, active one, so
// with one-letter titles "CDAB" means C is in front and B is at the back.
std::string Order(CRAzadav* parent)
{
    std::string s;
    for (CRAzadav* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
        s += c->GetTitle();
    return s;
}

// Argument order is left, top, right, bottom: the last two are edges, not a width and a height.
CRect R(int l, int t, int r, int b)
{
    return CRect{l, t, r, b};
}

// A session-like fixture: a 720 x 540 back buffer under a screen window.
class ScreenTest : public ::testing::Test
{
protected:
    // Clock, mouse and session resources are global, so they are set to known values before the
    // screen window is built on them.
    void SetUp() override
    {
        FakeMicros() = 1000000;
        SetMicrosecondSource(&FakeClock);
        CRAzadav::ForgetSessionResources();
        Mouse.SetButtons(0);
        Mouse.SetPositionOnly(0, 0);
        back.SetNumBuffers(1);
        // Tests that touch the right or bottom edge have 720 and 540 worked into their expected
        // numbers; changing the size here means recalculating them.
        back.Initialize(720, 540, 16);
        // The window is given the addresses of two fixture members, so it has to be deleted while
        // they still exist, which TearDown does.
        screen = new CScreenWindow(&back, &font);
    }
    void TearDown() override
    {
        // The window goes first, while the back buffer, the font, the log and the fake clock are
        // all still there.
        delete screen;
        Mouse.SetButtons(0);
        CRAzadav::ForgetSessionResources();
        SetMicrosecondSource(nullptr);
    }
    // The rectangle is set before AddChild because WP_NONE leaves the child where it is. New
    // children go behind the earlier ones, and STYLE_NO_PARENT_GROW keeps the parent's size out of
    // the test. Tests do not delete the probe; it belongs to the window tree.
    CProbe* Add(CRAzadav* parent, char const* name, CRect r)
    {
        CProbe* w = new CProbe(name, &log);
        w->SetPos(&r);
        parent->AddChild(w, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        return w;
    }
    // Moves the clock before updating, so the screen sees the new time in the same step. The two
    // must agree: Frame(250) adds 250000 microseconds and passes 0.25 seconds.
    void Frame(int ms = 10)
    {
        FakeMicros() += static_cast<uint64_t>(ms) * 1000;
        screen->Update(ms / 1000.0f);
    }

    CFixedFont font;
    CDirtyRectFrame back;
    // Created in SetUp and deleted in TearDown; a raw pointer, so that the moment of deletion is
    // explicit.
    CScreenWindow* screen = nullptr;
    std::vector<std::string> log;
};
} // namespace

// ---------------------------------------------------------------------------
// Tree and activation

TEST_F(ScreenTest, ActivationRotatesTheChildren)
{
    CProbe* a = Add(screen, "A", R(0, 0, 10, 10));
    Add(screen, "B", R(0, 0, 10, 10));
    CProbe* c = Add(screen, "C", R(0, 0, 10, 10));
    Add(screen, "D", R(0, 0, 10, 10));
    // The first child added is active without being asked for, and later additions do not take
    // that from it.
    EXPECT_TRUE(a->IsActive());
    screen->ActivateChild(c);
    // The whole ring turns: A and B, which stood before C, move to the back in their old order.
    // Pulling C out alone would give "CABD".
    EXPECT_EQ(Order(screen), "CDAB");
    EXPECT_TRUE(c->IsActive());
    EXPECT_FALSE(a->IsActive());
    screen->ActivateChild(c);
    EXPECT_EQ(Order(screen), "CDAB") << "an active child stays";

    // Hiding the front child with the focus option activates the next one,
    // which by rotation leaves the hidden one at the back.
    c->ShowWindow(0, CRAzadav::CHANGE_FOCUS);
    // From "CDAB", activating D turns the ring by one place, giving "DABC".
    EXPECT_EQ(Order(screen), "DABC");
}

TEST_F(ScreenTest, ClickOnABackWindowBringsItToTheFrontFirst)
{
    Add(screen, "A", R(0, 0, 100, 100));
    Add(screen, "B", R(200, 0, 300, 100));
    Add(screen, "C", R(400, 0, 500, 100));
    Add(screen, "D", R(600, 0, 700, 100));
    // Only C, spanning 400 to 500, lies under x = 450.
    Mouse.SetPositionOnly(450, 50);
    Mouse.SetButtons(1);
    Frame();
    EXPECT_EQ(Order(screen), "CDAB");
    ASSERT_FALSE(log.empty());
    // The first entry matters: no other window heard the press before C did.
    EXPECT_EQ(log[0], "C:down");
}

TEST_F(ScreenTest, ModalFrontChildTakesClicksOutsideAndHidesTheRest)
{
    // Covers the whole screen, so the click at (10, 10) would land on A if the modal window did
    // not claim it.
    CProbe* back1 = Add(screen, "A", R(0, 0, 720, 540));
    // Built by hand instead of through Add(), because the modal flag is set before insertion and
    // the window has to go in as the first child.
    CProbe* modal = new CProbe("M", &log);
    CRect r = R(100, 100, 200, 200);
    modal->SetPos(&r);
    modal->SetModalFlag(true);
    screen->AddChildAsFirst(modal, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    (void)back1;
    Mouse.SetPositionOnly(10, 10);
    Mouse.SetButtons(1);
    Frame();
    // Without this check the loop below would pass on an empty log.
    ASSERT_FALSE(log.empty());
    for (std::string const& entry : log)
        EXPECT_EQ(entry.substr(0, 2), "M:") << "nothing behind the modal window hears the click";
}

// ---------------------------------------------------------------------------
// Titles and hot keys

TEST(Titles, AmpersandsMakeHotKeys)
{
    struct Case
    {
        char const* title;
        char const* shown;
        int position;
        int length;
        int key;
    };
    // Position 255 with length 0 means no hot key. One ampersand before a character marks it, and
    // the key is stored in upper case. An ampersand before a space stays as text. Two ampersands
    // mark the stretch between them: "A&bc&d" shows "Abcd" with "bc" marked, position 1 and length
    // 2, and yields no key. A trailing ampersand marks one place past the text, again without a
    // key.
    Case const cases[] = {
        {"&File", "File", 0, 1, 'F'},     {"E&xit", "Exit", 1, 1, 'X'},    {"Salt & Pepper", "Salt & Pepper", 255, 0, 0},
        {"A&bc&d", "Abcd", 1, 2, 0},      {"Plain", "Plain", 255, 0, 0},   {"End&", "End", 3, 1, 0},
    };
    for (Case const& c : cases)
    {
        CRAzadav w(nullptr, c.title);
        EXPECT_STREQ(w.GetTitle(), c.shown) << c.title;
        EXPECT_EQ(w.GetHotKeyPosition(), c.position) << c.title;
        EXPECT_EQ(w.GetHotKeyLength(), c.length) << c.title;
        EXPECT_EQ(w.GetHotKey(), c.key) << c.title;
    }
    // These tests have no fixture to do it, so the shared resources are dropped by hand.
    CRAzadav::ForgetSessionResources();
}

TEST_F(ScreenTest, HotKeyOfALabelMovesTheFocusToTheNextTabStop)
{
    CProbe* label = Add(screen, "&Name", R(0, 0, 10, 10));
    CProbe* field = Add(screen, "field", R(0, 20, 10, 30));
    // The label is not a tab stop itself, so its hot key passes on to the next sibling that is.
    // "other" also qualifies but comes later, which shows that the nearest one wins.
    field->SetTabStop(true);
    Add(screen, "other", R(0, 40, 10, 50))->SetTabStop(true);
    (void)label;
    // Alt is held in the key table while the letter waits in the character buffer; Frame() then
    // reads both. The lower-case 'n' has to match the stored 'N'.
    CKeyboard::Instance()->SetKeyDown(kScanLeftAlt);
    CKeyboard::Instance()->PutInAsciiBuffer('n');
    Frame();
    // The keyboard is one shared instance, so an Alt left down here would carry over into the
    // following tests.
    CKeyboard::Instance()->SetKeyUp(kScanLeftAlt);
    EXPECT_TRUE(field->IsActive());
    EXPECT_EQ(log.back(), "field:shortcut");
}

// ---------------------------------------------------------------------------
// Drags, auto-repeat, keys

TEST_F(ScreenTest, DragStartsAndEscapeCancelsIt)
{
    CProbe* w = Add(screen, "W", R(0, 0, 100, 100));
    // Refusing the press leaves it free to become a drag, which draggable then accepts.
    w->takeClicks = false;
    w->draggable = true;
    Mouse.SetPositionOnly(30, 40);
    Mouse.SetButtons(1);
    Frame();
    // The drag is identified by its button mask, here the 1 that was pressed.
    EXPECT_EQ(w->GetDragButtons(), 1);
    Mouse.SetPositionOnly(60, 70);
    Frame();
    // 27 is the ASCII code of Escape.
    CKeyboard::Instance()->PutInAsciiBuffer(27);
    Frame();
    EXPECT_EQ(w->GetDragButtons(), 0);
    int x = 0, y = 0;
    Mouse.Read(&x, &y);
    // Cancelling puts the pointer back at the place of the press, (30, 40), and not at (60, 70)
    // where it had been moved.
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(log.back(), "W:cancel");
}

// Times after the press: 250 ms is short of the delay of 300, 310 ms is past it and gives the
// first repeat, 360 ms is only 50 after that repeat, and 420 ms is 110 after it, so a second one
// is due but the pointer has left the window.
TEST_F(ScreenTest, AutoRepeatFollowsTheInjectedClock)
{
    CProbe* w = Add(screen, "W", R(0, 0, 100, 100));
    w->autoRepeat = true;
    w->delay = 300;
    w->interval = 100;
    Mouse.SetPositionOnly(50, 50);
    Mouse.SetButtons(1);
    Frame(10); // press
    // Drops the entries of the press itself, so that the checks below count repeats alone.
    log.clear();
    Frame(250); // 250 ms after the press: no repeat yet
    EXPECT_TRUE(log.empty());
    Frame(60); // 310 ms
    EXPECT_EQ(log, (std::vector<std::string>{"W:repeat"}));
    Frame(50); // 360 ms: within the interval
    EXPECT_EQ(log.size(), 1u);
    Mouse.SetPositionOnly(500, 500); // outside: the period passes, no delivery
    Frame(60);
    EXPECT_EQ(log.size(), 1u);
    // The flag remembers the repeat at 310 ms even though the pointer is now outside the window.
    EXPECT_TRUE(w->ThisButtonHadAnAutoRepeat());
}

// The focus starts on A, the first child. Plain Tab moves to B even with the focus rectangle
// hidden, while Shift+Tab needs one press to reveal it and a second to move back to A.
TEST_F(ScreenTest, TabMovesTheFocusAndFirstShiftTabOnlyShowsIt)
{
    CProbe* a = Add(screen, "A", R(0, 0, 10, 10));
    CProbe* b = Add(screen, "B", R(0, 0, 10, 10));
    a->SetTabStop(true);
    b->SetTabStop(true);
    CRAzadav::ShowFocusRect = false;
    EXPECT_TRUE(screen->KeyDown(9));
    EXPECT_TRUE(b->IsActive());
    // Hidden again, so that Shift+Tab starts from the same state as plain Tab did.
    CRAzadav::ShowFocusRect = false;
    CKeyboard::Instance()->SetKeyDown(kScanLeftShift);
    EXPECT_TRUE(screen->KeyDown(9));
    EXPECT_TRUE(b->IsActive()) << "the first Shift+Tab only reveals the focus";
    EXPECT_TRUE(screen->KeyDown(9));
    EXPECT_TRUE(a->IsActive());
    // Shift has to be up before the next check, which is about the key without a modifier, and the
    // shared keyboard must not keep it down for later tests.
    CKeyboard::Instance()->SetKeyUp(kScanLeftShift);
    EXPECT_FALSE(screen->KeyDown(16)) << "Insert alone is not taken";
}

// ---------------------------------------------------------------------------
// Placement

TEST_F(ScreenTest, PlacementKinds)
{
    // Parent 200 x 100 at (10, 20); child 30 x 10; offsets in pixels.
    struct Case
    {
        // For the corner kinds x and y are distances inwards from the named edges; for the kinds
        // placed beside the relative window they are measured from that window. left and top are
        // the expected result in parent coordinates.
        CRAzadav::CWinPosType kind;
        int x, y;
        int left, top;
    };
    // The relative window spans 50 to 80 across and 40 to 60 down. WP_BELOW_LEFT with y = 5 gives
    // left 50 and top 60 + 5 = 65. WP_RIGHT_CENTER gives left 80 + 7 = 87 and top 40 - (10 - 20) /
    // 2 = 45, which centres the 10-pixel child on the 20-pixel neighbour.
    Case const cases[] = {
        {CRAzadav::WP_TOP_LEFT, 3, 4, 3, 4},
        {CRAzadav::WP_TOP_RIGHT, 3, 4, 200 - 3 - 30, 4},
        {CRAzadav::WP_BOTTOM_RIGHT, 3, 4, 200 - 3 - 30, 100 - 4 - 10},
        {CRAzadav::WP_CENTER, 0, 0, (200 - 30) / 2, (100 - 10) / 2},
        {CRAzadav::WP_BELOW_LEFT, 0, 5, 50, 65},
        {CRAzadav::WP_BELOW_RIGHT, 2, 5, 80 - 30 + 2, 65},
        {CRAzadav::WP_RIGHT_TOP, 7, 0, 87, 40},
        {CRAzadav::WP_RIGHT_CENTER, 7, 0, 87, 40 - (10 - 20) / 2},
        {CRAzadav::WP_RIGHT_BOTTOM, 7, 0, 87, 50},
        {CRAzadav::WP_LEFT_TOP, 7, 0, 50 - 30 - 7, 40},
        {CRAzadav::WP_BOTTOM_LEFT, 3, 4, 3, 100 - 4 - 10},
    };
    for (Case const& c : cases)
    {
        // Every case gets a new parent, so no earlier child can influence the placement.
        CRAzadav* parent = new CRAzadav(nullptr, "P");
        CRect pr = R(10, 20, 210, 120);
        parent->SetPos(&pr);
        screen->AddChild(parent, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
        CRAzadav* relative = new CRAzadav(nullptr, "R");
        CRect rr = R(50, 40, 80, 60);
        relative->SetPos(&rr);
        parent->AddChild(relative, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        CRAzadav* child = new CRAzadav(nullptr, "C");
        CRect cr = R(0, 0, 30, 10);
        child->SetPos(&cr);
        parent->AddChild(child, c.kind, relative, c.x, c.y,
                         CRAzadav::STYLE_NO_PARENT_GROW | CRAzadav::STYLE_PIXEL_OFFSETS);
        EXPECT_EQ(child->GetPos()->left, c.left) << "kind " << c.kind;
        EXPECT_EQ(child->GetPos()->top, c.top) << "kind " << c.kind;
        // Adds the parent's own left edge, 10: a child at 3 is at 13 on the screen.
        EXPECT_EQ(child->GetScreenRect().left, c.left + 10) << "kind " << c.kind;
        parent->Destroy();
    }
}

TEST_F(ScreenTest, GeometryClipsAndParentsGrow)
{
    CRAzadav* parent = new CRAzadav(nullptr, "P");
    CRect pr = R(100, 100, 200, 200);
    parent->SetPos(&pr);
    screen->AddChild(parent, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    CRAzadav* partly = new CRAzadav(nullptr, "x");
    CRect r1 = R(80, 80, 150, 150);
    partly->SetPos(&r1);
    parent->AddChild(partly, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CRect const& v = partly->GetVisibleScreenRect();
    // The child starts at 100 + 80 = 180 on the screen and would reach 250, but the parent ends at
    // 200.
    EXPECT_EQ((std::vector<int>{v.left, v.top, v.right, v.bottom}), (std::vector<int>{180, 180, 200, 200}));

    CRAzadav* outside = new CRAzadav(nullptr, "y");
    // On the screen this is 400 to 410, wholly beyond the parent. The empty intersection is
    // reported as four zeros and not as a rectangle with its edges crossed.
    CRect r2 = R(300, 300, 310, 310);
    outside->SetPos(&r2);
    parent->AddChild(outside, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CRect const& o = outside->GetVisibleScreenRect();
    EXPECT_EQ((std::vector<int>{o.left, o.top, o.right, o.bottom}), (std::vector<int>{0, 0, 0, 0}));

    // Growing round a child with margin 0, never shrinking.
    CRAzadav* grower = new CRAzadav(nullptr, "z");
    CRect r3 = R(10, 10, 130, 40);
    grower->SetPos(&r3);
    parent->AddChild(grower, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_GROW_WITHOUT_MARGIN);
    // The child's right edge at 130 passes the old width of 100, so the width follows it. Its
    // bottom at 40 is well inside, so the height stays at 100.
    EXPECT_EQ(parent->GetWidth(), 130);
    EXPECT_EQ(parent->GetHeight(), 100);

    parent->SetScrollOffset(-5, 0);
    // A negative offset is clamped to 0.
    EXPECT_EQ(parent->GetScrollOffset().x, 0);
    EXPECT_EQ(parent->GetScrollableWindowData(), nullptr) << "all-zero scroll data is given back";
}

// ---------------------------------------------------------------------------
// Tooltip

TEST_F(ScreenTest, TooltipAtTheRightEdgeMovesLeft)
{
    CProbe* owner = Add(screen, "O", R(0, 0, 10, 10));
    // 20 characters of 5 pixels: 100 pixels.
    screen->SetToolTip(CRAzadav::TOOLTIP_DEFAULT, owner, "abcdefghijklmnopqrst", 700, 100);
    CRect const& t = screen->GetToolTipRect();
    // Starting at 700, the 100-pixel tip would run to 800. It is shifted left until its right edge
    // is at 717, three pixels short of the 720-pixel screen.
    EXPECT_EQ(t.left, 617);
    EXPECT_EQ(t.right, 717);
    screen->Draw();
    // A null text takes the tip away, after which there is no bounding rectangle to report.
    screen->SetToolTip(CRAzadav::TOOLTIP_DEFAULT, owner, nullptr, -1, -1);
    CRect unused;
    EXPECT_FALSE(screen->GetToolTipBoundingRect(&unused));
}

// ---------------------------------------------------------------------------
// Keyboard and mouse state

TEST(Keyboard, RingKeepsTheLastNine)
{
    CKeyboard* k = CKeyboard::Instance();
    // The instance is shared, so characters left by an earlier test would otherwise come out
    // first.
    k->ClearAsciiCharBuffer(CKeyboard::FLUSH_ONLY);
    for (char c = '0'; c <= '9'; ++c)
        k->PutInAsciiBuffer(static_cast<unsigned char>(c));
    std::string got;
    // A return of 0 means the buffer is empty, which is what ends the loop. Ten characters went
    // in, and the oldest, '0', was pushed out.
    while (unsigned int c = k->GetAnAsciiChar())
        got += static_cast<char>(c);
    EXPECT_EQ(got, "123456789");
    EXPECT_EQ(k->GetAnAsciiChar(), 0u);

    // Code 0 stands for "no modifier needed" and so counts as held, even after the flush below.
    EXPECT_TRUE(k->ModifierKeyIsDown(0));
    k->SetKeyDown(600); // ignored, not written past the table
    EXPECT_FALSE(k->ModifierKeyIsDown(600));
    k->SetKeyDown(42);
    k->FlushKeys(CKeyboard::FLUSH_ONLY);
    EXPECT_FALSE(k->ModifierKeyIsDown(42));
    EXPECT_TRUE(k->ModifierKeyIsDown(0));
}

TEST(MouseState, WheelAndDoubleClicks)
{
    CMouse m;
    m.AddWheel(0.6f);
    m.AddWheel(0.6f);
    // 0.6 + 0.6 = 1.2: the read hands out the whole step and keeps the remaining 0.2, so that
    // adding 0.8 makes the next full step.
    EXPECT_EQ(m.ReadZDelta(), 1);
    m.AddWheel(0.8f);
    EXPECT_EQ(m.ReadZDelta(), 1) << "0.2 was kept";
    m.SetButtons(1);
    m.AddDoubleClicks(1);
    // Asking about another button answers false and leaves the double click of button 1 pending
    // for the next line.
    EXPECT_FALSE(m.CheckAndClearDoubleClick(2));
    EXPECT_TRUE(m.CheckAndClearDoubleClick(1));
    // Once its double click has been taken, button 1 no longer reads as held, although
    // SetButtons(1) had set it.
    EXPECT_EQ(m.ReadButtons(), 0u);
}

// At 10 frames a second, 0.45 s advances 4.5 frames, past the end of a four-frame sequence. A
// looping pointer goes back to 0, not to the remainder of 0.5; one that does not loop stops on its
// last frame, 3. Both count as finished.
TEST(MouseState, PointerAnimation)
{
    CSequence sequence;
    for (int i = 0; i < 4; ++i)
    {
        CFrame* f = new CFrame;
        f->Initialize(2, 2, 16);
        sequence.AddFrame(f, false, false);
    }
    sequence.SetFPS(10.0f);
    struct Case
    {
        bool loop;
        float position;
    };
    for (Case c : {Case{true, 0.0f}, Case{false, 3.0f}})
    {
        CMouse m;
        m.SetSequence(&sequence, c.loop, false);
        m.SetFramePosition(0.0f);
        m.Update(0.45f);
        EXPECT_FLOAT_EQ(m.GetFramePosition(), c.position) << "loop " << c.loop;
        EXPECT_TRUE(m.IsFinished());
    }
}

// ---------------------------------------------------------------------------
// Bevels

TEST(Box3DShade, RingsAndShadeTable)
{
    CFixedFont font; // font unit 2: two rings for directions 0 to 2
    CFrame frame;
    frame.Initialize(20, 20, 32);
    frame.Fill(CColor(100, 100, 100, 255));
    COffsetClippedProxyFrame proxy(&frame);
    CRect all = R(0, 0, 20, 20);
    proxy.SetUpperLeftOffset(0, 0);
    proxy.SetClippingRect(&all);
    // The library's initialisation makes 16 bits the depth of built images:
    // bevels then blend the shade colours.
    unsigned const savedDepth = CFrame::GetDefaultGraphicBitDepth();
    // A global setting, so the old value is put back at the end. It has to be in place before the
    // shade set is built.
    CFrame::SetDefaultGraphicBitDepth(16);
    BuildShadeSetOnce();
    // Right and bottom are exclusive: the outer ring occupies pixels 2 and 11, the inner one 3 and
    // 10.
    CRect box = R(2, 2, 12, 12);
    Box3DShade(&font, &proxy, &box, CColor(), CColor(), CRAzadav::SHADE_SUNKEN, 15, CRAzadav::SHADE_NORMAL);

    // One channel is enough, since the frame is filled with grey and the shades are black and
    // white.
    auto grey = [&](int x, int y)
    {
        CColor c;
        frame.PPoint(x, y, &c);
        return static_cast<int>(c.GetRed());
    };
    // Darken is black at alpha 128 (100 -> about 50), brighten white at 24
    // (100 -> 100 + 155 x 24 / 255, about 114). The top row and the left
    // column both cover the corner, which is darkened twice.
    EXPECT_NEAR(grey(2, 2), 25, 2) << "outer ring, top-left corner";
    EXPECT_NEAR(grey(3, 5), 50, 2) << "inner ring, left";
    EXPECT_EQ(grey(4, 5), 100) << "inside the two rings";
    EXPECT_NEAR(grey(11, 5), 114, 2) << "outer ring, right";
    EXPECT_NEAR(grey(5, 10), 114, 2) << "inner ring, bottom";
    EXPECT_NEAR(grey(11, 2), 50, 2) << "the top row runs to the right edge";

    // Shading blends with what is already there, so each new direction needs a fresh grey surface.
    frame.Fill(CColor(100, 100, 100, 255));
    Box3DShade(&font, &proxy, &box, CColor(), CColor(), CRAzadav::SHADE_RIGHT_ONLY, 15, CRAzadav::SHADE_NORMAL);
    EXPECT_EQ(grey(2, 5), 100) << "direction 4 draws only the right side";
    EXPECT_EQ(grey(11, 5), 0);
    frame.Fill(CColor(100, 100, 100, 255));
    Box3DShade(&font, &proxy, &box, CColor(), CColor(), CRAzadav::SHADE_NONE, 15, CRAzadav::SHADE_NORMAL);
    EXPECT_EQ(grey(2, 2), 100);
    CFrame::SetDefaultGraphicBitDepth(savedDepth);
    CRAzadav::ForgetSessionResources();
}

// ---------------------------------------------------------------------------
// Commands, themes, scroll bars

namespace
{
// Stands in for an object with commands: runs counts the actions, and allowed is what it answers
// when asked.
struct CTarget
{
    int runs = 0;
    bool allowed = false;
    void Run() { ++runs; }
    bool Allowed() { return allowed; }
    // One function for both purposes: 1 acts, any other value only asks. The answer is the same
    // either way.
    bool Clip(int query)
    {
        if (query == 1)
            ++runs;
        return allowed;
    }
};
int g_Calls = 0;
void Count(int n)
{
    g_Calls += n;
}
} // namespace

TEST(Commands, CanExecuteAnswers)
{
    CTarget t;
    CObjectFunctionCommand<CTarget> plain(&t, &CTarget::Run);
    // With no function to ask, a command counts as executable.
    EXPECT_FALSE(plain.GetHasCanExecuteFunction());
    EXPECT_TRUE(plain.GetCanExecute());
    plain.Execute();
    CObjectFunctionCommand<CTarget> asked(&t, &CTarget::Run, &CTarget::Allowed);
    EXPECT_TRUE(asked.GetHasCanExecuteFunction());
    EXPECT_FALSE(asked.GetCanExecute());
    CFunctionLParamCommand<int> free(&Count, 3);
    EXPECT_FALSE(free.GetHasCanExecuteFunction());
    free.Execute();
    EXPECT_EQ(g_Calls, 3);
    // The 1 is passed when the command is executed and the 0 when it is asked whether it can be.
    CObjectFunctionCanExecuteLParamCommand<CTarget, int> clip(&t, 1, &CTarget::Clip, 0);
    EXPECT_FALSE(clip.GetCanExecute());
    // The one run is from plain.Execute(); asking the two later commands added none.
    EXPECT_EQ(t.runs, 1) << "asking does not act";
    clip.Execute();
    // The action ran although allowed is still false: Execute() does not hold the command back, so
    // callers have to ask first.
    EXPECT_EQ(t.runs, 2);
}

TEST(Themes, ClassicByDefaultAndChildrenTakeTheParentsFont)
{
    CFixedFont font;
    // Cleared so that no global font can answer for the parent, whose GetFont() is expected to be
    // null.
    CRAzadav::pGlobalSystemFont = nullptr;
    CRAzadav parent(nullptr, "P");
    EXPECT_EQ(parent.GetSkinTheme(), CRAzadavClassicTheme::Instance());
    EXPECT_EQ(parent.GetFont(), nullptr);
    parent.SetFont(&font);
    // Created after the parent was given its font, which is where the child's font comes from.
    CRAzadav child(&parent, "C");
    EXPECT_EQ(child.GetFont(), &font);
    EXPECT_EQ(child.GetEdgeMargin(), 8) << "4 font units of a 10-pixel font";
    CRAzadav::ForgetSessionResources();
}

TEST(ScrollBar, ButtonSizeAndDefaultThumb)
{
    // The scale is shared by all scroll bars, so it is set to a known value first and put back to
    // 1 at the end.
    CJScrollBar::SetButtonScaleFactor(1.0f);
    {
        CJScrollBar bar(nullptr, CJScrollBar::VERTICAL);
        CRect const& t = bar.GetThumbRect();
        // With 15-pixel buttons the thumb starts just below the upper one and fills the 15-pixel
        // width of the bar.
        EXPECT_EQ((std::vector<int>{t.left, t.top, t.right, t.bottom}), (std::vector<int>{0, 15, 15, 122}));
        bar.SetRange(0.0f, 0.0f);
        EXPECT_EQ(bar.GetThumbRect().top, 15) << "an empty range leaves the thumb at the start";
    }
    CJScrollBar::SetButtonScaleFactor(1.5f);
    // 15 x 1.5 = 22.5, cut down to a whole 22.
    EXPECT_EQ(CJScrollBar::GetButtonSize(), 22);
    CJScrollBar::SetButtonScaleFactor(1.0f);
    CRAzadav::ForgetSessionResources();
}

TEST_F(ScreenTest, AutomaticScrollBarsFollowTheContent)
{
    CRAzadav* w = new CRAzadav(nullptr, "W");
    CRect r = R(0, 0, 200, 200);
    w->SetPos(&r);
    screen->AddChild(w, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    // A height of 1000 in a 200-pixel window calls for a vertical bar; a width of 0 calls for no
    // horizontal one.
    w->SetVirtualSize(0, 1000);
    w->SetAutoScrollBars(true);
    ASSERT_NE(w->GetScrollableWindowData()->m_pVerticalScrollBar, nullptr);
    EXPECT_EQ(w->GetScrollableWindowData()->m_pHorizontalScrollBar, nullptr);
    // The vertical bar takes its 15 pixels from the 200.
    EXPECT_EQ(w->GetClientWidth(), 185);
    CPoint p{50, 50};
    EXPECT_TRUE(screen->MouseWheelMoved(-1, &p));
    EXPECT_EQ(w->GetScrollOffset().y, 120) << "12 line steps of 10";
    // Now the content fits, so the bar is removed and the scroll offset of 120 returns to 0.
    w->SetVirtualSize(0, 100);
    EXPECT_EQ(w->GetScrollableWindowData()->m_pVerticalScrollBar, nullptr);
    EXPECT_EQ(w->GetScrollOffset().y, 0);
}

TEST_F(ScreenTest, DrawingReachesTheBackBufferAndTheFirstDrawNoticeIsSentOnce)
{
    struct CNoticed : public CRAzadav
    {
        int notices = 0;
        int draws = 0;
        CNoticed() : CRAzadav(nullptr, "N") {}
        // The window has no children here, so the first-draw notice being counted is the one sent
        // to the window about itself. Everything is passed on to the base class.
        void ParentNotify(CRAzadav* child, CNotifyMessage code) override
        {
            if (code == NOTIFY_FIRST_DRAW)
                ++notices;
            CRAzadav::ParentNotify(child, code);
        }
        void Draw(COffsetClippedProxyFrame* frame) override
        {
            ++draws;
            // Window coordinates, starting at 0: the proxy frame moves them to the window's place
            // at (10, 20) on the screen.
            CRect all = R(0, 0, GetWidth(), GetHeight());
            frame->FillBox(&all, CColor(255, 0, 0, 255));
            CRAzadav::Draw(frame);
        }
    };
    CNoticed* n = new CNoticed;
    CRect r = R(10, 20, 30, 40);
    n->SetPos(&r);
    // Hidden before it joins the tree, so the first screen draw finds a window that is not to be
    // painted.
    n->ShowWindow(0, CRAzadav::KEEP_FOCUS);
    screen->AddChild(n, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    screen->Draw();
    EXPECT_EQ(n->notices, 1) << "sent even while hidden";
    EXPECT_EQ(n->draws, 0);
    n->ShowWindow(1, CRAzadav::KEEP_FOCUS);
    screen->Draw();
    screen->Draw();
    EXPECT_EQ(n->notices, 1);
    // One draw for each of the two passes since it was shown.
    EXPECT_EQ(n->draws, 2);
    CColor c;
    // (15, 25) lies inside the window, which spans 10 to 30 by 20 to 40, while (5, 25) lies just
    // left of it and must stay unpainted.
    back.PPoint(15, 25, &c);
    EXPECT_EQ(c.GetRed(), 255u);
    back.PPoint(5, 25, &c);
    EXPECT_EQ(c.GetRed(), 0u);
}

TEST_F(ScreenTest, PlacementAtThePointerOpensLeftAndMovesThePointerWhenClamped)
{
    CRAzadav* menu = new CRAzadav(nullptr, "M");
    CRect mr = R(0, 0, 100, 50);
    menu->SetPos(&mr);
    Mouse.SetPositionOnly(690, 100);
    screen->AddChild(menu, CRAzadav::WP_AT_MOUSE, nullptr, CRAzadav::kNotGiven, CRAzadav::kNotGiven, 0);
    // To the right the menu would reach 690 + 100 = 790, beyond 720, so its right edge goes to the
    // pointer instead: 690 - 100 = 590. The default vertical offset puts it one pixel below the
    // pointer.
    EXPECT_EQ(menu->GetPos()->left, 590) << "opens to the left of the pointer";
    EXPECT_EQ(menu->GetPos()->top, 101);
    int x = 0, y = 0;
    Mouse.Read(&x, &y);
    EXPECT_EQ(x, 690) << "not clamped: the pointer stays";

    CRAzadav* tall = new CRAzadav(nullptr, "T");
    CRect tr = R(0, 0, 50, 300);
    tall->SetPos(&tr);
    Mouse.SetPositionOnly(10, 400);
    // 400 - 300 = 100 fits above the pointer; with y = 200 given in pixels
    // the requested top 300 passes the bottom and is clamped to 240.
    screen->AddChild(tall, CRAzadav::WP_AT_MOUSE, nullptr, 0, 200, CRAzadav::STYLE_PIXEL_OFFSETS);
    EXPECT_EQ(tall->GetPos()->top, 240);
    Mouse.Read(&x, &y);
    // Clamping raised the window from 300 to 240, and the pointer goes up by the same 60, so it
    // keeps its position relative to the window.
    EXPECT_EQ(y, 400 - 60) << "the pointer moves with the clamping";
}

TEST_F(ScreenTest, BelowPreviousWithoutPreviousActsAsTopLeftWithTheEdgeMargin)
{
    CRAzadav* parent = new CRAzadav(nullptr, "P");
    CRect pr = R(0, 0, 300, 300);
    parent->SetPos(&pr);
    screen->AddChild(parent, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    CRAzadav* first = new CRAzadav(nullptr, "F");
    CRect fr = R(0, 0, 20, 10);
    first->SetPos(&fr);
    parent->AddChild(first, CRAzadav::WP_BELOW_PREVIOUS_LEFT, nullptr, CRAzadav::kNotGiven, CRAzadav::kNotGiven, 0);
    EXPECT_EQ(first->GetPos()->left, parent->GetEdgeMargin());
    EXPECT_EQ(first->GetPos()->top, parent->GetEdgeMargin());
    CRAzadav* second = new CRAzadav(nullptr, "S");
    CRect sr = R(0, 0, 20, 10);
    second->SetPos(&sr);
    parent->AddChild(second, CRAzadav::WP_BELOW_PREVIOUS_LEFT, nullptr, CRAzadav::kNotGiven, CRAzadav::kNotGiven,
                     0);
    // With a previous child to follow, the distance is the child spacing and no longer the edge
    // margin.
    EXPECT_EQ(second->GetPos()->top, first->GetPos()->bottom + parent->GetChildSpacing());
}

TEST(Box3DShade, DirectionTable)
{
    CFixedFont font;
    unsigned const savedDepth = CFrame::GetDefaultGraphicBitDepth();
    CFrame::SetDefaultGraphicBitDepth(16);
    // Drops what earlier tests left behind, so the shade set is built at the depth just chosen.
    CRAzadav::ForgetSessionResources();
    BuildShadeSetOnce();
    // Grey 200 under each shade (c x (1 - a) + target x a, a = alpha / 255).
    auto shade = [](int alpha, int target) { return (200 * (255 - alpha) + target * alpha) / 255; };
    struct Case
    {
        CRAzadav::CBox3DShadeDirection direction;
        CRAzadav::CShadeIntensity intensity;
        int top;
        int bottom;
    };
    // Starting from grey 200, the shades work out as 99 for dark and 205 for bright at normal
    // intensity, and as 74 and 210 at extra. Raised swaps the top and bottom of sunken, and black
    // covers the grey completely.
    Case const cases[] = {
        {CRAzadav::SHADE_SUNKEN, CRAzadav::SHADE_NORMAL, shade(128, 0), shade(24, 255)},
        {CRAzadav::SHADE_RAISED, CRAzadav::SHADE_NORMAL, shade(24, 255), shade(128, 0)},
        {CRAzadav::SHADE_FLAT_DARK, CRAzadav::SHADE_NORMAL, shade(128, 0), shade(128, 0)},
        {CRAzadav::SHADE_SUNKEN, CRAzadav::SHADE_EXTRA, shade(160, 0), shade(48, 255)},
        {CRAzadav::SHADE_RAISED, CRAzadav::SHADE_EXTRA, shade(48, 255), shade(160, 0)},
        {CRAzadav::SHADE_BLACK, CRAzadav::SHADE_NORMAL, 0, 0},
    };
    for (Case const& c : cases)
    {
        CFrame frame;
        frame.Initialize(20, 20, 32);
        frame.Fill(CColor(200, 200, 200, 255));
        COffsetClippedProxyFrame proxy(&frame);
        CRect all = R(0, 0, 20, 20);
        proxy.SetClippingRect(&all);
        // The box fills the frame, so rows 0 and 19 are its outermost lines. Sampling at x = 10
        // stays clear of the corners, where two sides overlap and the shade is applied twice.
        CRect box = R(0, 0, 20, 20);
        Box3DShade(&font, &proxy, &box, CColor(), CColor(), c.direction, 15, c.intensity);
        CColor top, bottom;
        frame.PPoint(10, 0, &top);
        frame.PPoint(10, 19, &bottom);
        EXPECT_NEAR(static_cast<int>(top.GetRed()), c.top, 2) << "direction " << c.direction << " / " << c.intensity;
        EXPECT_NEAR(static_cast<int>(bottom.GetRed()), c.bottom, 2)
            << "direction " << c.direction << " / " << c.intensity;
    }
    CFrame::SetDefaultGraphicBitDepth(savedDepth);
    CRAzadav::ForgetSessionResources();
}

namespace
{
// Hears what the toolkit offers the game.
class CListeningPlugIn : public CGamePlugIn
{
public:
    // Returns false so that listening does not claim the message: the test expects KeyDown('z') to
    // come back as not handled.
    bool HandleMessage(CMessage* message) override
    {
        if (message->GetType() == CPlaySoundMessage::MessageID)
            sounds.push_back(static_cast<CPlaySoundMessage*>(message)->GetSound().GetCharPtr());
        if (message->GetType() == CCharacterTypedMessage::MessageID)
            typed.push_back(static_cast<CCharacterTypedMessage*>(message)->GetCharacter());
        return false;
    }
    std::vector<std::string> sounds;
    std::vector<unsigned> typed;
};
} // namespace

TEST_F(ScreenTest, DisabledHotKeysPlayTheErrorSoundAndUnknownKeysReachTheGame)
{
    CListeningPlugIn plugIn;
    // Registers the address of a local object, so it has to be removed before the test returns.
    CGamePlugInManager::Instance()->AddPlugIn(&plugIn);
    CProbe* button = Add(screen, "&Quit", R(0, 0, 10, 10));
    button->SetTabStop(true);
    button->SetEnabled(false);
    // True although the button is disabled: the key belongs to a window, so it counts as taken and
    // is answered with the sound.
    EXPECT_TRUE(screen->ShortcutKeyDown('q'));
    EXPECT_EQ(plugIn.sounds, (std::vector<std::string>{"Player Error.wav"}));
    EXPECT_FALSE(screen->ShortcutKeyDown('z')) << "a key no window has";
    EXPECT_FALSE(screen->KeyDown('z'));
    EXPECT_EQ(plugIn.typed, (std::vector<unsigned>{'z'}));
    CGamePlugInManager::Instance()->RemovePlugIn(&plugIn);
}

TEST_F(ScreenTest, ReleasesReachHiddenAndDisabledChildren)
{
    CProbe* w = Add(screen, "W", R(0, 0, 100, 100));
    struct CReleaseProbe : public CProbe
    {
        using CProbe::CProbe;
        bool MouseUp(CMouseButtonNumber, CPoint*) override
        {
            Note("up");
            return true;
        }
    };
    CReleaseProbe* r = new CReleaseProbe("R", &log);
    CRect rr = R(0, 0, 10, 10);
    r->SetPos(&rr);
    // A child of W and not of the screen, so the release has to travel down through W to reach it.
    w->AddChild(r, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    Mouse.SetPositionOnly(5, 5);
    Mouse.SetButtons(1);
    Frame();
    // Disabled and hidden between press and release. R still has to hear the release, since it was
    // the one that got the press.
    r->SetEnabled(false);
    r->ShowWindow(0, CRAzadav::KEEP_FOCUS);
    Mouse.SetButtons(0);
    Frame();
    EXPECT_EQ(log.back(), "R:up");
}

TEST_F(ScreenTest, SpecialTitlesAreDrawnAsShapesAndDisabledTitlesFade)
{
    struct CTitled : public CRAzadav
    {
        CTitled(char const* title) : CRAzadav(nullptr, title) {}
        // Paints nothing but the title, so any coloured pixel in these windows comes from the
        // shape, the text or the underline.
        void Draw(COffsetClippedProxyFrame* frame) override { DrawTitle(frame, 10, 10, JUSTIFY_LEFT); }
    };
    // The two characters slash and backslash, a title that is drawn as an up arrow and not printed
    // as text.
    CTitled* up = new CTitled("/\\");
    CRect r = R(0, 0, 30, 30);
    up->SetPos(&r);
    screen->AddChild(up, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    screen->Draw();
    auto blue = [&](int x, int y)
    {
        CColor c;
        back.PPoint(x, y, &c);
        return static_cast<int>(c.GetBlue());
    };
    // The highlight colour (63, 154, 255) at the six points of the up arrow.
    for (auto p : std::vector<std::pair<int, int>>{{10, 8}, {10, 9}, {10, 10}, {10, 11}, {9, 9}, {11, 9}})
        EXPECT_GT(blue(p.first, p.second), 200) << p.first << "," << p.second;
    // The arrow is a stem at x = 10 from row 8 to 11 with wings on row 9; this pixel, one row
    // lower beside the stem, must stay empty.
    EXPECT_EQ(blue(9, 10), 0) << "the wings sit one row above the point for an up arrow";

    // Read before the disabled title is drawn, to compare with the value afterwards.
    float const before = BlitTrans.GetOpacity();
    CTitled* faded = new CTitled("&Off");
    CRect fr = R(40, 0, 100, 30);
    faded->SetPos(&fr);
    faded->SetEnabled(false);
    screen->AddChild(faded, CRAzadav::WP_NONE, nullptr, 0, 0, 0);
    screen->Draw();
    EXPECT_EQ(BlitTrans.GetOpacity(), before) << "the opacity is put back";
    EXPECT_FLOAT_EQ(font.opacityWhilePrinting, 0.4f) << "a disabled title prints at 40 %";
    // Pixels of the highlight colour (63, 154, 255): the hot-key underline.
    auto underline = [&]
    {
        int count = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 40; x < 100; ++x)
            {
                CColor c;
                back.PPoint(x, y, &c);
                // The range for red allows for the rounding of a 16-bit buffer and, by its upper
                // limit, keeps out white text, whose blue is high as well.
                count += c.GetRed() >= 40 && c.GetRed() <= 90 && c.GetBlue() > 200 ? 1 : 0;
            }
        return count;
    };
    EXPECT_EQ(underline(), 0) << "and without its hot-key underline";
    // The same window drawn again once enabled, so only the enabled state can account for the full
    // opacity and the underline.
    faded->SetEnabled(true);
    screen->Draw();
    EXPECT_FLOAT_EQ(font.opacityWhilePrinting, 1.0f);
    EXPECT_GT(underline(), 0) << "an enabled title underlines its hot key";
}
