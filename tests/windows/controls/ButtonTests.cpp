// Push buttons, radio rings, check boxes and image buttons, driven through
// the screen window with scripted mouse and keyboard state.
#include "ButtonsFixture.h"

#include "graphics/sequences/CSequence.h"

#include "windows/controls/CJCheckBox.h"
#include "windows/controls/CJImageButton.h"
#include "windows/controls/CJProgressBar.h"
#include "windows/controls/CJStatic.h"
#include "windows/skins/CRAzadavAlphaTheme.h"

using namespace buttons_test;

namespace
{
// Turns on the parts of a button that nothing in the product sets after
// construction (auto-repeat, drags, right-click and double-click commands,
// shaping images), so that their behaviour can be checked.
class CExposedButton : public CJButton
{
public:
    // Passes no group button, so an exposed button starts outside any ring. The log is borrowed
    // and has to outlive the button.
    CExposedButton(CRAzadav const* parent, char const* title, std::vector<std::string>* log)
        : CJButton(parent, title, nullptr), m_pLog(log)
    {
    }
    void SetAutoRepeat(bool on) { m_bAutoRepeat = on; }
    void SetDraggable(bool on) { m_bDraggable = on; }
    void SetRightClickCommand(CCommand* command) { m_pRightClickCommand = command; }
    void SetDoubleClickCommand(CCommand* command) { m_pDoubleClickCommand = command; }
    // Stores the two frames as bare pointers, so a caller that passes local frames must clear them
    // again before those frames go.
    void SetShapeImages(CFrame* pressedFace, CFrame* border)
    {
        m_pPressedFaceImage = pressedFace;
        m_pBorderImage = border;
    }
    // Only a held press may become a drag (the window's own press asks
    // first, before the button has taken the press).
    bool MouseDragged(CPoint* point, CPoint*, unsigned int buttons, CSequence**) override
    {
        if (!IsPressed())
            return false;
        // The point is in screen coordinates, not relative to the button: a press at (60, 60)
        // dragged by (4, 1) logs "dragged 64,61 1", where the last number is the mask of held
        // mouse buttons.
        m_pLog->push_back("dragged " + std::to_string(point->x) + "," + std::to_string(point->y) + " " +
                          std::to_string(buttons));
        // Accepting turns the press into a drag. From then on the button no longer counts as
        // pressed, and the release arrives as MouseDoneDragging instead of a click.
        return true;
    }
    void MouseDoneDragging(CPoint*, unsigned int) override { m_pLog->push_back("done"); }

private:
    std::vector<std::string>* m_pLog;
};

// The glyphs are plain frames, which draw opaque at any opacity: what the
// text was printed with is read here instead.
class COpacityFont : public CFixedFont
{
public:
    CFrame* GetFrame(unsigned int code) override
    {
        // The blitter's opacity is shared state that is changed around a draw, so it has to be
        // sampled while a glyph is being fetched. With several glyphs the value of the last one
        // stays.
        opacityWhilePrinting = BlitTrans.GetOpacity();
        return CFixedFont::GetFrame(code);
    }
    // Starts at a value no real opacity has, so a draw that printed no glyph at all cannot pass
    // for a correct one.
    float opacityWhilePrinting = -1.0f;
};

// Counts how many of its kind are alive.
class CCountedCommand : public CCommand
{
public:
    explicit CCountedCommand(int* alive) : m_pAlive(alive) { ++*m_pAlive; }
    // Runs when the command is deleted through a CCommand pointer too, as the base destructor is
    // virtual. The count therefore drops at the very moment the owner lets go of the command.
    ~CCountedCommand() override { --*m_pAlive; }
    void Execute() override {}

private:
    int* m_pAlive;
};

// The target of an object function command: Run is the action and Allowed the question asked
// before it. It starts out refusing, so the first query has to disable the button.
struct CSwitch
{
    bool allowed = false;
    int runs = 0;
    void Run() { ++runs; }
    bool Allowed() { return allowed; }
};

// The members of a ring from a start, following "next in group".
std::string RingFrom(CJButton* start)
{
    // The walk ends at a null link, which is what a button without a ring has, or on coming back
    // to the start. A ring A, C, B gives "ACB" from A and "CBA" from C, and a lone A gives "A". A
    // damaged ring that loops without passing the start again would keep this running forever.
    std::string s = start->GetTitle();
    for (CJButton* b = start->GetNextInGroup(); b && b != start; b = b->GetNextInGroup())
        s += b->GetTitle();
    return s;
}

// One digit for each button in the order of the vector, which need not be the order of the ring. A
// value other than zero reads as '1', so a button set to 5 shows the same as one set to 1.
std::string Values(std::vector<CJButton*> const& buttons)
{
    std::string s;
    for (CJButton* b : buttons)
        s += b->GetValue() ? '1' : '0';
    return s;
}

// Uses the same order as Values, so the two strings can be compared position by position.
std::string TabStops(std::vector<CJButton*> const& buttons)
{
    std::string s;
    for (CJButton* b : buttons)
        s += b->IsTabStop() ? 'T' : '-';
    return s;
}

// A 32-bit picture in one colour (exact in the 32-bit back buffer).
CFrame* Picture(int width, int height, CColor const& colour)
{
    // The caller owns the frame. Image buttons keep using the pointer they are given, so the tests
    // destroy the button first and delete its pictures afterwards.
    CFrame* f = new CFrame;
    f->Initialize(width, height, 32);
    f->Fill(colour);
    return f;
}
} // namespace

// ---------------------------------------------------------------------------
// Pressing

TEST_F(ControlScreenTest, ButtonFiresOnReleaseInsideNeverOnThePress)
{
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    EXPECT_EQ(b->GetWidth(), 40) << "the skin sizes the button";

    // With its corner at (50, 50), the button sees this press at 60 - 50 = 10 both ways, which is
    // the position checked below.
    MoveTo(60, 60);
    Press();
    EXPECT_TRUE(log.empty()) << "nothing runs on the press";
    EXPECT_TRUE(b->IsPressed());
    EXPECT_EQ(b->GetMouseDownPosition().x, 10);
    EXPECT_EQ(b->GetMouseDownPosition().y, 10);
    Release();
    EXPECT_EQ(log, (std::vector<std::string>{"run"}));
    EXPECT_FALSE(b->IsPressed());
    // The list holds one entry for the whole click, so press and release together play a single
    // sound.
    EXPECT_EQ(recorder.sounds, (std::vector<std::string>{"UI/Button Action.wav"}));
    EXPECT_TRUE(b->WasPressed());
    EXPECT_FALSE(b->WasPressed()) << "read once";
}

TEST_F(ControlScreenTest, ReleaseOutsideRunsNothingAndComingBackRunsOnce)
{
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));

    MoveTo(60, 60);
    Press();
    // Leaving with the mouse button held drops the hover state but keeps the press. Whether the
    // command runs is decided by where the pointer is at the release.
    MoveTo(150, 150);
    EXPECT_TRUE(b->IsPressed()) << "still held";
    EXPECT_FALSE(b->IsHover());
    Release();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(b->IsPressed());

    MoveTo(60, 60);
    Press();
    MoveTo(150, 150);
    // The button covers x from 50 to 50 + 40 - 1 = 89 and y from 50 to 50 + 20 - 1 = 69.
    MoveTo(89, 69); // the last pixel inside
    Release();
    EXPECT_EQ(log, (std::vector<std::string>{"run"}));
}

TEST_F(ControlScreenTest, PressOutsideAndReleaseInsideRunsNothing)
{
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    MoveTo(90, 70); // right and bottom edges are outside
    Press();
    EXPECT_FALSE(b->IsPressed());
    // The mouse button is still down when the pointer arrives. A press belongs to the place where
    // it began, so entering the button afterwards does not start one.
    MoveTo(60, 60);
    Release();
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlScreenTest, WithoutACommandTheParentIsNotified)
{
    CNoticeParent* parent = new CNoticeParent(screen, &log);
    // The parent needs a size of its own, since the click at (20, 20) has to pass through it to
    // reach the child, which covers (10, 10) to (49, 29).
    parent->SetSize(200, 200);
    Place(parent, 0, 0);
    Place(new CJButton(parent, "Go", nullptr), 10, 10, parent);
    Click(20, 20);
    // The entry is written by CNoticeParent::ParentNotify and holds the child's title and the
    // notice code.
    EXPECT_EQ(log, (std::vector<std::string>{"notify Go 0"}));
}

TEST_F(ControlScreenTest, AutoRepeatPressesPerRepeatAndNotAgainOnRelease)
{
    // Delay 0.5 s, interval 0.1 s (the fixture's desktop settings).
    CExposedButton* b = Place(new CExposedButton(screen, "+", &log), 50, 50);
    b->SetAutoRepeat(true);
    b->SetCommand(new CLogCommand(&log, "step"));
    MoveTo(60, 60);
    Press();
    Frame(450); // 450 ms after the press
    EXPECT_TRUE(log.empty());
    Frame(100); // 550 ms: the first repeat
    EXPECT_EQ(log.size(), 1u);
    // 660 ms is past the second repeat whether the interval is counted from the time the first was
    // due (500 + 100 = 600) or from the frame that ran it (550 + 100 = 650), and still short of a
    // third one.
    Frame(110); // 660 ms: the second
    EXPECT_EQ(log.size(), 2u);
    Release();
    EXPECT_EQ(log.size(), 2u) << "a press that repeated does not fire on release";

    // A short click of the same button fires once, on release.
    log.clear();
    // The pointer has not moved since the held press, so this click lands on the button again. It
    // also shows that having repeated is remembered for one press and does not silence the next.
    Press();
    Release();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ControlScreenTest, HoverCommandsRunOnEnteringAndLeavingWhileEnabled)
{
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->SetHoverCommand(new CLogCommand(&log, "enter"));
    b->SetHoverOffCommand(new CLogCommand(&log, "leave"));
    MoveTo(60, 60);
    // This move stays inside the button, so it must not run the enter command a second time.
    MoveTo(70, 61);
    MoveTo(5, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));

    // Disabled, the hover state still follows the pointer but runs nothing.
    log.clear();
    b->SetEnabled(false);
    b->SetMouseMovesWhileDisabled(true);
    MoveTo(60, 60);
    EXPECT_TRUE(b->IsHover());
    MoveTo(5, 5);
    EXPECT_FALSE(b->IsHover());
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlScreenTest, SkinSeesIdleHoverPressedAndThePressShownOnce)
{
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    struct Step
    {
        char const* what;
        int x, y;
        int buttons;
        CColor expected;
    };
    // The steps form one continuous gesture and depend on their order: each starts from the button
    // state the step before left behind. The same pointer position at (61, 61) gives pressed,
    // pressed once more and then hover, just because of what came earlier.
    Step const steps[] = {
        {"idle", 5, 5, 0, IdleColour()},
        {"hover", 60, 60, 0, HoverColour()},
        {"held inside", 60, 60, 1, PressedColour()},
        {"held, pointer outside", 150, 150, 1, IdleColour()},
        {"held, back inside", 61, 61, 1, PressedColour()},
        {"released: the press shows once", 61, 61, 0, PressedColour()},
        {"then hover again", 61, 61, 0, HoverColour()},
    };
    for (Step const& step : steps)
    {
        // Position and buttons are both set before the single frame, so the button sees them
        // change together, as one step.
        Mouse.SetPositionOnly(step.x, step.y);
        Mouse.SetButtons(static_cast<uint32_t>(step.buttons));
        Frame();
        // Exactly one draw for each step. The skin paints the press colour once after the release,
        // and a second draw here would use that up before the pixel is read.
        Draw();
        // (70, 60) is the middle of the 40 x 20 button at (50, 50).
        EXPECT_TRUE(SameRGB(Pixel(70, 60), step.expected)) << step.what;
    }
    // Going out and coming back during one held press still counts as a single click.
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ControlScreenTest, RightAndDoubleClickCommands)
{
    CExposedButton* b = Place(new CExposedButton(screen, "OK", &log), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    MoveTo(60, 60);
    // The mask has one bit for each mouse button: 1 is the left, which Press uses, and 2 the
    // right.
    Mouse.SetButtons(2); // the right button
    Frame();
    Mouse.SetButtons(0);
    Frame();
    EXPECT_TRUE(log.empty()) << "no right-click command: the right button does nothing";

    b->SetRightClickCommand(new CLogCommand(&log, "right"));
    Mouse.SetButtons(2);
    Frame();
    Mouse.SetButtons(0);
    Frame();
    // The log was still empty before this click, so the entry also proves that the right button
    // does not run the ordinary command as well.
    EXPECT_EQ(log, (std::vector<std::string>{"right"}));

    CPoint p{60, 60};
    bool alsoPress = false;
    // Called directly rather than through the mouse. Without a double-click command the button
    // declines, which is the answer that changes once one is set below.
    EXPECT_FALSE(b->MouseDoubleClick(CRAzadav::MOUSE_LEFT, &p, &alsoPress));
    b->SetDoubleClickCommand(new CLogCommand(&log, "double"));
    EXPECT_TRUE(b->MouseDoubleClick(CRAzadav::MOUSE_LEFT, &p, &alsoPress));
    EXPECT_EQ(log.back(), "double");
}

TEST_F(ControlScreenTest, DragStartsOnlyBeyondFourPixels)
{
    struct Case
    {
        int dx, dy;
        bool drags;
    };
    // The squared distance must be more than 16.
    for (Case c : {Case{4, 0, false}, Case{0, -4, false}, Case{4, 1, true}, Case{-3, -3, true}})
    {
        log.clear();
        CExposedButton* b = Place(new CExposedButton(screen, "D", &log), 50, 50);
        b->SetDraggable(true);
        b->SetCommand(new CLogCommand(&log, "run"));
        MoveTo(60, 60);
        Press();
        MoveTo(60 + c.dx, 60 + c.dy);
        EXPECT_EQ(b->GetDragButtons() != 0, c.drags) << c.dx << "," << c.dy;
        EXPECT_EQ(b->IsPressed(), !c.drags) << c.dx << "," << c.dy;
        if (c.drags)
        {
            // Stops the test here if no drag was logged, because the next check reads the first
            // entry.
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log[0],
                      "dragged " + std::to_string(60 + c.dx) + "," + std::to_string(60 + c.dy) + " 1");
            // The drag start is the point where the limit was passed, not the point of the press.
            EXPECT_EQ(b->GetDragStart().x, 60 + c.dx);
        }
        Release();
        // In the cases without a drag the pointer ends at (64, 60) or (60, 56), still inside the
        // button, so the release is an ordinary click and runs the command.
        EXPECT_EQ(log.back(), c.drags ? "done" : "run") << "a drag ends the press without firing";
        // The next case puts a new button at the same place, so this one has to be gone before
        // then.
        b->Destroy();
        Frame();
    }
}

TEST_F(ControlScreenTest, PressedFaceImageShapesTheButtonWithTheBorderImage)
{
    // Left half transparent (value 0), right half opaque.
    CFrame face;
    face.Initialize(40, 20, 16);
    face.Fill(CColor(0, 0, 0, 255));
    // In the button's own coordinates this is x from 20 to 39. On the screen the button therefore
    // accepts points from x = 70 on and lets 50 to 69 through.
    CRect right{20, 0, 40, 20};
    face.FillBox(&right, CColor(255, 255, 255, 255));
    CFrame border;
    // The border is left unfilled, since the checks below need it to be present and draw nothing
    // from its pixels.
    border.Initialize(40, 20, 16);

    CExposedButton* b = Place(new CExposedButton(screen, "S", &log), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    b->SetShapeImages(&face, nullptr);
    EXPECT_TRUE(b->IsScreenPointInControl(CPoint{55, 55})) << "one image alone does not shape";
    b->SetShapeImages(&face, &border);
    // 55 - 50 = 5 falls in the transparent half of the face, while 75 - 50 = 25 in the next line
    // falls in the opaque one.
    EXPECT_FALSE(b->IsScreenPointInControl(CPoint{55, 55}));
    EXPECT_TRUE(b->IsScreenPointInControl(CPoint{75, 55}));
    EXPECT_FALSE(b->IsScreenPointInControl(CPoint{90, 55})) << "outside the size";

    Click(55, 55);
    EXPECT_TRUE(log.empty());
    Click(75, 55);
    EXPECT_EQ(log, (std::vector<std::string>{"run"}));
    // Both frames are locals of this test and the button stays with the screen after it, so the
    // pointers are cleared before the frames go.
    b->SetShapeImages(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Keys, shortcuts, enabling, ownership

TEST_F(ControlScreenTest, SpaceAndEnterPressAndArrowsOfALoneButtonPassOn)
{
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    // This key takes the whole way from the keyboard buffer through the frame to the active
    // button. The later keys call KeyDown directly, because there the answer itself is what
    // matters.
    CKeyboard::Instance()->PutInAsciiBuffer(32);
    Frame();
    EXPECT_EQ(log.size(), 1u) << "Space through the screen reaches the active button";
    EXPECT_TRUE(b->KeyDown(13));
    EXPECT_EQ(log.size(), 2u);
    // A false answer means that the key was not used, which leaves it free for the window to act
    // on.
    EXPECT_FALSE(b->KeyDown(12)) << "Right without a ring goes to the window";
    EXPECT_FALSE(b->KeyDown(11));
    EXPECT_FALSE(b->KeyDown('a'));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControlScreenTest, ShortcutPressesOnlyAnEnabledButton)
{
    CJButton* b = Place(new CJButton(screen, "&Quit", nullptr), 50, 50);
    b->SetCommand(new CLogCommand(&log, "run"));
    EXPECT_TRUE(b->GetWantsHotkey());
    // The shortcut presses at once, without a release. The true or false answer tells whether it
    // did, and the single log entry at the end confirms that the disabled attempt ran nothing.
    EXPECT_TRUE(b->ActivatedByShortcutMessage());
    b->SetEnabled(false);
    EXPECT_FALSE(b->ActivatedByShortcutMessage());
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ControlScreenTest, CommandsCanExecuteDecidesEnabling)
{
    CSwitch target;
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    b->AutoSetEnabled();
    EXPECT_TRUE(b->IsEnabled()) << "no command: left alone";
    // The third argument is the question that AutoSetEnabled asks through the command. The button
    // then follows the answer both ways, first off and later on again.
    b->SetCommand(new CObjectFunctionCommand<CSwitch>(&target, &CSwitch::Run, &CSwitch::Allowed));
    b->AutoSetEnabled();
    EXPECT_FALSE(b->IsEnabled());
    target.allowed = true;
    b->AutoSetEnabled();
    EXPECT_TRUE(b->IsEnabled());
    b->SetCommand(new CObjectFunctionCommand<CSwitch>(&target, &CSwitch::Run));
    // The button was enabled at this point, so the flag is turned off by hand. If AutoSetEnabled
    // treated a missing question as a yes, it would turn the button on again.
    b->SetEnabled(false);
    b->AutoSetEnabled();
    EXPECT_FALSE(b->IsEnabled()) << "a command without the question leaves the flag";
}

TEST(ButtonOwnership, SettersAndTheButtonDeleteTheirCommands)
{
    // The theme is declared before the parent, so it is destroyed after the parent that points to
    // it.
    CStateTheme theme;
    CRAzadav parent(nullptr, "P");
    parent.SetSkinTheme(&theme);
    int alive = 0;
    CJButton* b = new CJButton(&parent, "OK", nullptr);
    b->SetCommand(new CCountedCommand(&alive));
    b->SetHoverCommand(new CCountedCommand(&alive));
    b->SetHoverOffCommand(new CCountedCommand(&alive));
    EXPECT_EQ(alive, 3);
    // The new command raises the count to 4 and deleting the old one brings it back to 3. A leak
    // would show as 4.
    b->SetCommand(new CCountedCommand(&alive));
    EXPECT_EQ(alive, 3) << "the replaced command is deleted";
    // Setting null deletes the old command without storing a new one, so the count goes from 3 to
    // 2. Destroying the button then takes the last two.
    b->SetHoverCommand(nullptr);
    EXPECT_EQ(alive, 2);
    b->Destroy();
    EXPECT_EQ(alive, 0);
    CRAzadav::ForgetSessionResources();
}

namespace
{
// A skin that takes the messages of one type and keeps what it was sent.
class CMessageSkin : public CStateSkin
{
public:
    CMessageSkin(CJButton* button, std::vector<CMessage*>* seen) : CStateSkin(button), m_pSeen(seen) {}
    bool HandleMessage(CMessage* message) override
    {
        // Recorded before the type is looked at, so the list also holds the messages that the skin
        // turns down.
        m_pSeen->push_back(message);
        return message->GetType() == CPlaySoundMessage::MessageID;
    }

private:
    std::vector<CMessage*>* m_pSeen;
};

class CMessageTheme : public CStateTheme
{
public:
    // Each skin gets a pointer to this theme's list, so the theme has to outlive the buttons made
    // with it.
    CButtonSkin* CreateButtonSkin(CJButton* button) override { return new CMessageSkin(button, &seen); }
    std::vector<CMessage*> seen;
};
} // namespace

TEST(ButtonSkin, MessagesGoToTheSkinAndABaseSkinTakesNone)
{
    CMessageTheme theme;
    CRAzadav parent(nullptr, "P");
    parent.SetSkinTheme(&theme);
    {
        // The button hands each message to its skin and answers with the
        // skin's answer.
        CJButton b(&parent, "OK", nullptr);
        CMessage sound(CPlaySoundMessage::MessageID);
        CMessage other(CPlaySoundMessage::MessageID + 1);
        EXPECT_TRUE(b.HandleSkinMessage(&sound));
        EXPECT_FALSE(b.HandleSkinMessage(&other));
        // Compares addresses, so this checks that the skin got the very same message objects in
        // the order they were sent.
        EXPECT_EQ(theme.seen, (std::vector<CMessage*>{&sound, &other}));
    }
    {
        // The base skin takes no message.
        CStateTheme plain;
        parent.SetSkinTheme(&plain);
        CJButton b(&parent, "OK", nullptr);
        ASSERT_NE(b.GetSkin(), nullptr);
        CMessage message(CPlaySoundMessage::MessageID);
        EXPECT_FALSE(b.HandleSkinMessage(&message));
        // The plain theme ends with this block while the parent lives on, so the parent is given
        // back a theme that lasts longer.
        parent.SetSkinTheme(&theme);
    }
    CRAzadav::ForgetSessionResources();
}

// ---------------------------------------------------------------------------
// Radio rings

TEST(RadioRing, MembersJoinRightAfterTheGroupButton)
{
    CStateTheme theme;
    CRAzadav parent(nullptr, "P");
    parent.SetSkinTheme(&theme);
    CJButton* a = new CJButton(&parent, "A", nullptr);
    EXPECT_EQ(a->GetNextInGroup(), nullptr) << "alone: no ring";
    EXPECT_TRUE(a->IsTabStop());
    CJButton* b = new CJButton(&parent, "B", a);
    EXPECT_EQ(RingFrom(a), "AB");
    // The new member goes between the group button and the one that followed it, so A, B becomes
    // A, C, B. Naming B as the group button then puts D after B, at the end as seen from A.
    CJButton* c = new CJButton(&parent, "C", a);
    EXPECT_EQ(RingFrom(a), "ACB");
    CJButton* d = new CJButton(&parent, "D", b);
    EXPECT_EQ(RingFrom(a), "ACBD");
    std::vector<CJButton*> all{a, b, c, d};
    EXPECT_EQ(TabStops(all), "----") << "joining takes the group button's tab stop";

    // At most one member is on, and it is the ring's tab stop.
    c->SetValue(1);
    EXPECT_EQ(Values(all), "0010");
    EXPECT_EQ(TabStops(all), "--T-");
    // Turning B on turns C off and moves the tab stop along with the value. A value of 5 counts as
    // on just like 1.
    b->SetValue(5);
    EXPECT_EQ(Values(all), "0100");
    EXPECT_EQ(TabStops(all), "-T--");
    // Turning off the member that is on does not choose another, so the ring is left with no value
    // and no tab stop.
    b->SetValue(0);
    EXPECT_EQ(Values(all), "0000");
    EXPECT_EQ(TabStops(all), "----");

    for (CJButton* x : all)
        x->Destroy();
    CRAzadav::ForgetSessionResources();
}

TEST(RadioRing, ADestroyedMemberLeavesTheRing)
{
    CStateTheme theme;
    CRAzadav parent(nullptr, "P");
    parent.SetSkinTheme(&theme);
    CJButton* a = new CJButton(&parent, "A", nullptr);
    CJButton* b = new CJButton(&parent, "B", a);
    CJButton* c = new CJButton(&parent, "C", a);
    // Each of the three joins right after A, so the latest comes first: A B, then A C B, then A D
    // C B.
    CJButton* d = new CJButton(&parent, "D", a); // ring A D C B
    ASSERT_EQ(RingFrom(a), "ADCB");

    // C is taken out by linking D, the member before it, to B, the one after it.
    c->Destroy();
    EXPECT_EQ(RingFrom(a), "ADB");
    // The group button is needed for joining and has no special part in the ring afterwards. B
    // pointed to A and now points to D.
    a->Destroy(); // the group button itself
    EXPECT_EQ(RingFrom(b), "BD");
    // The survivors still keep one member on.
    b->SetValue(1);
    d->SetValue(1);
    EXPECT_EQ(b->GetValue(), 0u);
    d->Destroy();
    EXPECT_EQ(b->GetNextInGroup(), nullptr) << "a ring of one is no ring";
    // B has to work as an ordinary button again, with no partner left to turn off.
    b->SetValue(1);
    EXPECT_EQ(b->GetValue(), 1u);
    b->Destroy();
    CRAzadav::ForgetSessionResources();
}

TEST_F(ControlScreenTest, ArrowKeysMoveAlongTheRingAndPressTheMember)
{
    CJCheckBox* a = Place(new CJCheckBox(screen, "A", nullptr), 10, 10);
    CJCheckBox* b = Place(new CJCheckBox(screen, "B", a), 10, 30);
    CJCheckBox* c = Place(new CJCheckBox(screen, "C", a), 10, 50); // ring A C B
    // Listed in creation order, so in the strings below the last digit is C, although Right from A
    // reaches C first.
    std::vector<CJButton*> all{a, b, c};
    a->SetValue(1);
    EXPECT_TRUE(a->KeyDown(12)); // Right: the next member, C
    EXPECT_EQ(Values(all), "001");
    EXPECT_TRUE(c->IsActive());
    EXPECT_TRUE(c->KeyDown(12)); // C's next is B
    EXPECT_EQ(Values(all), "010");
    EXPECT_TRUE(b->KeyDown(11)); // Left: the member whose next is B, C
    EXPECT_EQ(Values(all), "001");
    EXPECT_TRUE(c->IsActive());
}

// ---------------------------------------------------------------------------
// Check boxes

TEST_F(ControlScreenTest, CheckBoxTogglesWritesItsFlagAndPlaysNoSound)
{
    uint8_t flag = 1;
    CJCheckBox* box = Place(new CJCheckBox(screen, "Music", nullptr), 50, 50);
    // The box keeps the address of the flag. It takes its value from the flag here and writes back
    // on each toggle, so the flag has to stay alive while the box can still be clicked.
    box->SetBoundFlag(&flag);
    EXPECT_EQ(box->GetValue(), 1u) << "the flag gives the value";
    box->SetCommand(new CLogCommand(&log, "run"));
    Click(55, 55);
    EXPECT_EQ(box->GetValue(), 0u);
    EXPECT_EQ(flag, 0);
    Click(55, 55);
    EXPECT_EQ(box->GetValue(), 1u);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(recorder.sounds.empty());
    box->PlayPressedSound();
    EXPECT_EQ(recorder.sounds, (std::vector<std::string>{"UI/Button Switch.wav"}));
}

TEST_F(ControlScreenTest, RadioCheckBoxThatIsOnStaysOnWhenPressed)
{
    CJCheckBox* a = Place(new CJCheckBox(screen, "Easy", nullptr), 10, 10);
    CJCheckBox* b = Place(new CJCheckBox(screen, "Hard", a), 10, 30);
    std::vector<CJButton*> all{a, b};
    a->SetCommand(new CLogCommand(&log, "a"));
    b->SetCommand(new CLogCommand(&log, "b"));
    a->SetValue(1);
    // Outside a ring this click would turn the box off. In a ring that would leave no choice made,
    // so a press on the member that is on changes nothing.
    Click(15, 15);
    EXPECT_EQ(Values(all), "10");
    EXPECT_TRUE(log.empty()) << "no command runs";
    Click(15, 35);
    EXPECT_EQ(Values(all), "01");
    // A lost its value through the ring and not through a press, so its own command did not run.
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

TEST_F(ControlScreenTest, CheckBoxSizesItselfToItsTitle)
{
    // Indicator: font height 10 + 2; a line is 10 high.
    struct Case
    {
        char const* title;
        int width;
    };
    // Each width is the text plus the 12-pixel indicator plus 1. Glyphs are 5 wide and a blank is
    // 4, so "Sound fx" has 7 * 5 + 4 = 39. An empty title is measured as three glyphs, so the box
    // still has some width to click.
    Case const cases[] = {
        {"", 15 + 12 + 1}, // as if "XXX"
        {"Music", 25 + 12 + 1},
        {"Sound fx", 39 + 12 + 1}, // seven glyphs and a blank
    };
    for (Case const& c : cases)
    {
        // The box is measured without being placed or drawn, so its size has to be ready when the
        // constructor returns.
        CJCheckBox box(screen, c.title, nullptr);
        EXPECT_EQ(box.GetIndicatorSize(), 12u);
        EXPECT_EQ(box.GetWidth(), c.width) << '"' << c.title << '"';
        EXPECT_EQ(box.GetHeight(), 12) << '"' << c.title << '"';
    }
    CJCheckBox box(screen, "A", nullptr);
    // A new title measures the box again: eleven glyphs and a blank give 11 * 5 + 4 = 59.
    box.SetTitle("Longer title");
    EXPECT_EQ(box.GetWidth(), 59 + 12 + 1);
}

TEST_F(ControlScreenTest, CheckBoxDrawsItsCrossOnlyWhenOn)
{
    CJCheckBox* box = Place(new CJCheckBox(screen, "On", nullptr), 100, 100);
    CColor const cross(186, 186, 186, 255); // the window foreground colour
    // The two strokes of a 12-pixel indicator: (1,1)-(10,10), (10,1)-(1,10).
    CPoint const strokes[] = {{1, 1}, {5, 5}, {10, 10}, {10, 1}, {6, 5}, {1, 10}};
    Draw();
    for (CPoint p : strokes)
        EXPECT_FALSE(SameRGB(Pixel(100 + p.x, 100 + p.y), cross)) << "off " << p.x << "," << p.y;
    box->SetValue(1);
    Draw();
    for (CPoint p : strokes)
        EXPECT_TRUE(SameRGB(Pixel(100 + p.x, 100 + p.y), cross)) << "on " << p.x << "," << p.y;
    // The strokes run along x = y and x + y = 11. The point (3, 6) is on neither, so a filled
    // square in place of a cross would fail here.
    EXPECT_FALSE(SameRGB(Pixel(100 + 3, 100 + 6), cross)) << "between the strokes";
}

TEST_F(ControlScreenTest, DisabledCheckBoxDrawsAtReducedOpacityAndRestoresIt)
{
    COpacityFont recording;
    CJCheckBox* box = Place(new CJCheckBox(screen, "Off", nullptr), 100, 100);
    box->SetFont(&recording);
    float const before = BlitTrans.GetOpacity();
    Draw();
    EXPECT_EQ(recording.opacityWhilePrinting, before);
    box->SetEnabled(false);
    Draw();
    EXPECT_NEAR(recording.opacityWhilePrinting, 0.4f, 1e-3f);
    // The blitter is shared by everything that is drawn, so an opacity left at 0.4 would fade
    // whatever is drawn next.
    EXPECT_EQ(BlitTrans.GetOpacity(), before) << "restored after the draw";
}

// ---------------------------------------------------------------------------
// Image buttons

TEST_F(ControlScreenTest, ImageButtonGrowsToItsPicturesAndNeverShrinks)
{
    CJImageButton* b = Place(new CJImageButton(screen, "", nullptr), 10, 10);
    EXPECT_EQ(b->GetWidth(), 0);
    EXPECT_EQ(b->GetHeight(), 0);
    CFrame* wide = Picture(30, 10, CColor(0, 0, 255, 255));
    CFrame* tall = Picture(20, 16, CColor(0, 255, 0, 255));
    CFrame* small = Picture(4, 4, CColor(255, 0, 0, 255));
    b->SetDefaultImage(wide);
    EXPECT_EQ(b->GetWidth(), 30);
    EXPECT_EQ(b->GetHeight(), 10);
    // Width and height grow separately: 30 x 10 followed by 20 x 16 gives 30 x 16, a size that
    // neither picture has.
    b->SetHoverImage(tall);
    EXPECT_EQ(b->GetWidth(), 30);
    EXPECT_EQ(b->GetHeight(), 16);
    b->SetPressImage(small);
    b->SetHoverImage(nullptr);
    EXPECT_EQ(b->GetHeight(), 16) << "only grows";
    // The numbers name the picture chosen for a state, as the next test shows: 0 is press, 1 is
    // hover and 3 is the default.
    EXPECT_EQ(b->GetCurrentImage(), 3u);
    // The button does not own its pictures, so it goes first and the test deletes them afterwards.
    b->Destroy();
    delete wide;
    delete tall;
    delete small;
}

TEST_F(ControlScreenTest, ImageButtonShowsThePictureOfItsState)
{
    CColor const blue(0, 0, 255, 255), green(0, 255, 0, 255), red(255, 0, 0, 255), grey(128, 128, 128, 255);
    // Lower than the other three, which makes its centring inside the 16-pixel height visible.
    CFrame* normal = Picture(30, 10, blue);
    CFrame* hover = Picture(30, 16, green);
    CFrame* press = Picture(30, 16, red);
    CFrame* disable = Picture(30, 16, grey);
    CJImageButton* b = Place(new CJImageButton(screen, "", nullptr), 50, 50);
    b->SetDefaultImage(normal);
    b->SetHoverImage(hover);
    b->SetPressImage(press);
    b->SetDisableImage(disable);
    ASSERT_EQ(b->GetHeight(), 16);
    b->SetSize(30, 16);
    // Place ran while the button had no size, so its rectangle was empty. It is set again now that
    // the pictures have made the button 30 x 16.
    CRect r{50, 50, 80, 66};
    b->SetPos(&r);

    struct Step
    {
        char const* what;
        int x, y, buttons;
        unsigned image;
        CColor colour;
    };
    // The order matters here too: the press begins in the third step, and the fourth shows that a
    // held press with the pointer outside goes back to the default picture.
    Step const steps[] = {
        {"idle", 5, 5, 0, 3, blue},
        {"hover", 60, 60, 0, 1, green},
        {"held", 60, 60, 1, 0, red},
        {"held outside", 5, 5, 1, 3, blue},
        {"released outside", 5, 5, 0, 3, blue},
    };
    for (Step const& s : steps)
    {
        Mouse.SetPositionOnly(s.x, s.y);
        Mouse.SetButtons(static_cast<uint32_t>(s.buttons));
        Frame();
        Draw();
        EXPECT_EQ(b->GetCurrentImage(), s.image) << s.what;
        EXPECT_TRUE(SameRGB(Pixel(65, 58), s.colour)) << s.what;
    }
    // The default picture is centred: 10 high in 16, from y = 3.
    EXPECT_TRUE(SameRGB(Pixel(65, 53), blue));
    // (16 - 10) / 2 = 3, so the blue rows run from 53 to 62 and row 52 still belongs to what is
    // behind the picture. The last step left the button idle, so the default picture is the one on
    // screen.
    EXPECT_FALSE(SameRGB(Pixel(65, 52), blue));

    b->SetValue(1);
    Draw();
    EXPECT_EQ(b->GetCurrentImage(), 0u) << "a value that is on shows the press picture";
    // The value is turned off again first, so that being disabled is the one thing left to choose
    // the picture.
    b->SetValue(0);
    b->SetEnabled(false);
    Draw();
    EXPECT_TRUE(SameRGB(Pixel(65, 58), grey)) << "disabled";
    b->Destroy();
    delete normal;
    delete hover;
    delete press;
    delete disable;
}

TEST_F(ControlScreenTest, ImageButtonFallsBackToTheDefaultPictureThenToTheSkin)
{
    CFrame* normal = Picture(40, 20, CColor(0, 0, 200, 255));
    CJImageButton* b = Place(new CJImageButton(screen, "", nullptr), 50, 50);
    // With no pictures there is nothing to grow to, so the size is given by hand, and the
    // rectangle with it.
    b->SetSize(40, 20);
    CRect r{50, 50, 90, 70};
    b->SetPos(&r);
    Draw();
    EXPECT_TRUE(SameRGB(Pixel(60, 60), IdleColour())) << "no picture: the skin draws";
    b->SetDefaultImage(normal);
    MoveTo(60, 60);
    Draw();
    // GetCurrentImage tells which picture the state asks for, not which one was drawn, so it
    // answers 1 although no hover picture is set.
    EXPECT_EQ(b->GetCurrentImage(), 1u) << "hovering chooses the missing hover picture";
    EXPECT_TRUE(SameRGB(Pixel(60, 60), CColor(0, 0, 200, 255))) << "which falls back to the default one";
    b->Destroy();
    delete normal;
}

// ---------------------------------------------------------------------------
// With the product's themes

namespace
{
// The pixels of a rectangle of the back buffer, row by row.
struct SPicture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    // Compares the pixels and not the dimensions, so a 2 x 3 and a 3 x 2 picture could be equal.
    // It is meant for pictures of the same control at the same size.
    bool operator==(SPicture const& other) const { return pixels == other.pixels; }
};

// Alpha is left out, so two pixels are equal when their visible colour is.
uint32_t RGBOf(CColor const& c)
{
    return (uint32_t(c.GetRed()) << 16) | (uint32_t(c.GetGreen()) << 8) | c.GetBlue();
}

// Pixels of inside that differ from its first pixel: the title's ink on a
// plain face.
int InkIn(SPicture const& p, CRect const& inside)
{
    // The top left pixel of the rectangle stands for the face, so it must not lie on a glyph or a
    // border. Each differing pixel adds 1.
    int ink = 0;
    for (int y = inside.top; y < inside.bottom; ++y)
        for (int x = inside.left; x < inside.right; ++x)
            ink += p.At(x, y) != p.At(inside.left, inside.top);
    return ink;
}
} // namespace

TEST_F(ControlScreenTest, ControlsDrawThroughTheClassicAndAlphaSkinsInEveryState)
{
    // Reads the back buffer as it stands, so each call needs a draw after the last change of
    // state.
    auto snap = [&](CRAzadav* w)
    {
        CRect const r = *w->GetPos();
        SPicture p;
        p.width = r.right - r.left;
        p.height = r.bottom - r.top;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                p.pixels.push_back(RGBOf(Pixel(x, y)));
        return p;
    };
    CRAzadavAlphaTheme alpha;
    struct Case
    {
        char const* name;
        CSkinTheme* skinTheme;
    } const cases[] = {
        {"classic", CRAzadavClassicTheme::Instance()},
        {"alpha", &alpha},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the controls are made, as they are to get their skins from this theme.
        screen->SetSkinTheme(c.skinTheme);
        CJButton* b = Place(new CJButton(screen, "Play", nullptr), 20, 20);
        ASSERT_NE(b->GetSkin(), nullptr);
        CJCheckBox* box = Place(new CJCheckBox(screen, "Music", nullptr), 20, 60);
        CJStatic* label = Place(new CJStatic(screen, "Welcome back"), 20, 90);
        ASSERT_NE(label->GetSkin(), nullptr);
        int const W = b->GetWidth(), H = b->GetHeight();
        // The rectangle used below is inset by 3 on each side, so a size of at least 9 leaves 3 x
        // 3 pixels and the comparisons cannot pass on an empty area.
        ASSERT_GT(W, 8);
        ASSERT_GT(H, 8);
        int const x = 20 + W / 2, y = 20 + H / 2;

        Draw();
        SPicture const idle = snap(b), unchecked = snap(box), text = snap(label);
        MoveTo(x, y);
        Draw();
        SPicture const hover = snap(b);
        Press();
        Draw();
        ASSERT_TRUE(b->IsPressed());
        SPicture const pressed = snap(b);
        Release();
        // The pointer leaves before the draw, so what still looks pressed can come from the one
        // extra showing after the click and not from the hover state.
        MoveTo(0, 0);
        Draw();
        SPicture const afterRelease = snap(b); // shown pressed once more
        Draw();
        SPicture const released = snap(b);
        box->SetValue(1);
        Draw();
        SPicture const checked = snap(box);

        // The title is drawn, and so is the label's text.
        CRect const inside{3, 3, W - 3, H - 3};
        EXPECT_GT(InkIn(idle, inside), 0) << "no title";
        EXPECT_GT(InkIn(text, CRect{0, 0, text.width, text.height}), 0) << "no label text";
        // Neither theme has hover art by default: hovering changes nothing.
        EXPECT_TRUE(hover == idle) << "hover";
        EXPECT_FALSE(pressed == idle) << "pressed";
        EXPECT_TRUE(afterRelease == pressed) << "the draw after the click";
        EXPECT_TRUE(released == idle) << "released";
        EXPECT_FALSE(checked == unchecked) << "checked";
        // Pressed, the face moves one pixel right and down.
        int moved = 0, compared = 0;
        // Stops one short of the right and bottom edges, because each pixel is compared with the
        // one at (px + 1, py + 1), which has to lie inside the rectangle as well.
        for (int py = inside.top; py < inside.bottom - 1; ++py)
            for (int px = inside.left; px < inside.right - 1; ++px)
            {
                ++compared;
                moved += pressed.At(px + 1, py + 1) == idle.At(px, py);
            }
        EXPECT_EQ(moved, compared) << "the title did not move by one pixel";
        // The next theme puts its controls at the same places, so these must be gone first.
        b->Destroy();
        box->Destroy();
        label->Destroy();
    }
    // The alpha theme is a local of this test, so the screen goes back to the fixture's theme
    // before it ends.
    screen->SetSkinTheme(&theme);
}

TEST_F(ControlScreenTest, FingerCursorOnlyOverAnEnabledControlThatAsksForIt)
{
    CSequence pointer, finger;
    CRAzadav::SetStandardCursor(CRAzadav::CURSOR_POINTER, &pointer);
    CRAzadav::SetStandardCursor(CRAzadav::CURSOR_FINGER, &finger);
    CJButton* b = Place(new CJButton(screen, "OK", nullptr), 50, 50);
    CJStatic* label = Place(new CJStatic(screen, "Link"), 50, 100);
    CPoint const inside{5, 5};
    // Both kinds of control go through the same checks by way of their common base. The finger
    // cursor itself is switched on through the derived pointers.
    for (CRAzadav* w : {static_cast<CRAzadav*>(b), static_cast<CRAzadav*>(label)})
    {
        char const* name = w->GetTitle();
        EXPECT_EQ(w->GetMouseCursor(&inside), &pointer) << name;
        if (w == b)
            b->SetFingerCursor(true);
        else
            label->SetFingerCursor(true);
        EXPECT_EQ(w->GetMouseCursor(&inside), &finger) << name;
        w->SetEnabled(false);
        EXPECT_EQ(w->GetMouseCursor(&inside), &pointer) << name << " disabled";
    }
    // The two sequences are locals registered through static calls, so the session must not keep
    // pointing to them after this test.
    CRAzadav::ForgetSessionResources();
}
