// Sequence windows: the animation loops at the sequence's frame rate with
// the injected clock, and a sequence without frames never loops.
#include "ButtonsFixture.h"

#include "graphics/sequences/CSequence.h"
#include "windows/controls/CCloseNotification.h"
#include "windows/controls/CSequenceWindow.h"

using namespace buttons_test;

namespace
{
// Checks that an animated window steps and wraps by elapsed time, survives a sequence with no
// frames or no sequence at all, and takes over the screen's tooltip, and that a close notification
// runs its command on destruction. The colours give each frame its own red (40, 100, 160, 220), so
// one drawn pixel tells which frame is showing. Fill builds the sequence; a test then advances
// time with Frame, reads the position, and calls Draw before it reads a pixel.
CColor FrameColour(int i)
{
    return CColor(static_cast<unsigned>(40 + 60 * i), 0, 0, 255);
}

// Four 12 x 8 frames in four reds, 10 frames a second.
void Fill(CSequence* sequence)
{
    for (int i = 0; i < 4; ++i)
    {
        CFrame* f = new CFrame;
        f->Initialize(12, 8, 32);
        f->Fill(FrameColour(i));
        sequence->AddFrame(f, false, false);
    }
    sequence->SetFPS(10.0f);
}
} // namespace

TEST_F(ControlScreenTest, SequenceWindowLoopsAtTheSequencesRate)
{
    CSequence sequence;
    Fill(&sequence);
    CSequenceWindow* window = Place(new CSequenceWindow(screen, &sequence, "anim"), 20, 20);
    EXPECT_EQ(window->GetWidth(), 12);
    EXPECT_EQ(window->GetHeight(), 8);
    EXPECT_FALSE(window->IsEnabled()) << "it takes no input";

    struct Step
    {
        int ms;
        float position;
        int frame;
    };
    // Positions add up from step to step: 250 ms at 10 frames a second is 2.5 frames, and the
    // frame shown is the whole part. 30000 ms is 75 loops of four frames, so the position stays at
    // 1.0.
    Step const steps[] = {
        {250, 2.5f, 2}, {100, 3.5f, 3},   {100, 0.5f, 0}, // 4.5 frames wrap to 0.5
        {50, 1.0f, 1},  {30000, 1.0f, 1},                 // 300 frames: whole loops
    };
    for (Step const& s : steps)
    {
        Frame(s.ms);
        EXPECT_NEAR(window->GetPosition(), s.position, 1e-3f) << "after " << s.ms << " ms";
        Draw();
        // The window covers x 20 to 31 and y 20 to 27, so this pixel lies inside it.
        EXPECT_TRUE(SameRGB(Pixel(25, 24), FrameColour(s.frame))) << "after " << s.ms << " ms";
    }
}

TEST_F(ControlScreenTest, SequenceWithoutFramesNeverLoops)
{
    CSequence empty;
    empty.SetFPS(30.0f);
    CSequenceWindow* window = Place(new CSequenceWindow(screen, &empty, "none"), 20, 20);
    EXPECT_EQ(window->GetWidth(), 0);
    EXPECT_EQ(window->GetHeight(), 0);
    // At 30 frames a second this would be 30 frames, but with nothing to wrap round the position
    // must stay exactly 0.
    Frame(1000);
    EXPECT_EQ(window->GetPosition(), 0.0f);
    Draw();

    CSequenceWindow* nothing = Place(new CSequenceWindow(screen, nullptr, "null"), 40, 40);
    Frame(1000);
    EXPECT_EQ(nothing->GetPosition(), 0.0f);
    Draw();
}

TEST_F(ControlScreenTest, SequenceWindowTooltip)
{
    CSequence sequence;
    Fill(&sequence);
    CSequenceWindow* window = Place(new CSequenceWindow(screen, &sequence, "anim"), 20, 20);
    CPoint p{25, 25};
    Mouse.SetPositionOnly(25, 25);
    window->UpdateToolTip(&p);
    EXPECT_TRUE(screen->GetToolTipText().IsEmpty()) << "no text: the window default";
    window->SetToolTipText(CJString("Spinning"));
    EXPECT_TRUE(window->UpdateToolTip(&p));
    EXPECT_STREQ(screen->GetToolTipText().GetCharPtr(), "Spinning");
}

TEST(CloseNotification, RunsItsCommandWhenDestroyedWithItsParent)
{
    std::vector<std::string> log;
    CRAzadav* parent = new CRAzadav(nullptr, "menu");
    CCloseNotification* notification = new CCloseNotification(new CLogCommand(&log, "closed"));
    parent->AddChild(notification, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    // Adding the notification must not run the command; only the destruction of the parent does.
    EXPECT_TRUE(log.empty());
    parent->Destroy();
    EXPECT_EQ(log, (std::vector<std::string>{"closed"}));

    CCloseNotification* silent = new CCloseNotification(nullptr);
    silent->Destroy();
    CRAzadav::ForgetSessionResources();
}
