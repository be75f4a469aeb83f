// Labels: how they size themselves to one, several or wrapped lines, their
// tooltips when cut, and the hot key they carry for the control after them.
#include "ButtonsFixture.h"

#include "windows/controls/CJStatic.h"

using namespace buttons_test;

// The fixture's font: glyphs 5 wide (a blank 4), lines 10 high, font unit 2;
// the space around text is 2 units, s = 4.

TEST_F(ControlScreenTest, LabelSizesItselfToItsText)
{
    struct Case
    {
        char const* text;
        int width, height;
        bool multiLine;
    };
    Case const cases[] = {
        // One line: w + 2s by the line + 2s + 2.
        {"", 15 + 8, 20, false}, // as if "XXX"
        {"Play", 20 + 8, 20, false},
        {"Play now", 39 + 8, 20, false},
        // Lines split at "\n": widest + 2s + 2 by the lines spaced 2 units
        // apart + 2s + 2.
        {"Play\nQuit", 20 + 10, 10 + 4 + 10 + 10, true},
        {"A\nLonger\nC", 30 + 10, 3 * 10 + 2 * 4 + 10, true},
    };
    for (Case const& c : cases)
    {
        CJStatic label(screen, c.text);
        EXPECT_EQ(label.GetWidth(), c.width) << '"' << c.text << '"';
        EXPECT_EQ(label.GetHeight(), c.height) << '"' << c.text << '"';
        EXPECT_EQ(label.IsMultiLine(), c.multiLine) << '"' << c.text << '"';
    }
}

TEST_F(ControlScreenTest, SingleLineLabelGrowsButNeverShrinks)
{
    CJStatic label(screen, "Play");
    label.SetTitle("Hi");
    EXPECT_EQ(label.GetWidth(), 28) << "kept";
    label.SetTitle("Options");
    EXPECT_EQ(label.GetWidth(), 35 + 8);
    label.SetTitleWithoutResizing("A much longer title");
    EXPECT_EQ(label.GetWidth(), 43);
    EXPECT_STREQ(label.GetTitle(), "A much longer title");
    // A title wrapped by its caller keeps the size but prints line by line.
    label.SetTitleWithoutResizing("A much\nlonger title");
    EXPECT_EQ(label.GetWidth(), 43);
    EXPECT_EQ(label.GetHeight(), 20);
    EXPECT_TRUE(label.IsMultiLine());
    label.SetTitleWithoutResizing("One line");
    EXPECT_FALSE(label.IsMultiLine());
    label.SetAutoResize(false);
    label.SetTitle("Another much longer title");
    EXPECT_EQ(label.GetWidth(), 43);

    // A new font lays the label out from nothing, so it may shrink.
    label.SetAutoResize(true);
    label.SetTitle("Hi");
    label.SetFont(&font);
    EXPECT_EQ(label.GetWidth(), 10 + 8);
    EXPECT_EQ(label.GetHeight(), 20);
    label.SetTitle("Options");
    label.SetFontWithoutResizing(&font);
    EXPECT_EQ(label.GetWidth(), 43);
}

TEST_F(ControlScreenTest, UnicodeLabelKeepsItsTextThroughNewLayouts)
{
    CJString const text(static_cast<unsigned short>(0x0416), 3ul); // three Cyrillic Zhe
    ASSERT_TRUE(text.IsUnicode());
    CJStatic label(screen, &text);
    EXPECT_TRUE(label.GetTitleJ() == text);
    EXPECT_EQ(label.GetWidth(), 15 + 8);
    label.SetFont(&font);
    label.SetInitialLineMargins(1, 1);
    label.SetMaxSize(CJStatic::kNoMaximum, 100);
    EXPECT_TRUE(label.GetTitleJ() == text) << "a new layout keeps the Unicode title";
    EXPECT_EQ(label.GetWidth(), 15 + 8);
}

TEST_F(ControlScreenTest, WrappedLabelTakesItsWidestLineAndIsCutToItsMaximumHeight)
{
    // Maximum width 60: wrap width 60 - 2s - 2 = 50. A line keeps its
    // trailing blank: "Play the " is 43 wide; adding "game " would make 67.
    CJStatic label(screen, "Play the game now");
    label.SetMaxSize(60, CJStatic::kNoMaximum);
    EXPECT_EQ(label.GetWidth(), 43 + 10);
    EXPECT_EQ(label.GetHeight(), 10 + 4 + 10 + 10) << "two lines spaced s apart";

    // A first-line margin of 15 leaves 35 for "Play " alone on the first
    // line (right edge 15 + 24); "the game " (43) is then the widest.
    label.SetInitialLineMargins(15, 0);
    EXPECT_EQ(label.GetHeight(), 3 * 10 + 2 * 4 + 10);
    EXPECT_EQ(label.GetWidth(), 43 + 10);

    label.SetMaxSize(60, 25);
    EXPECT_EQ(label.GetHeight(), 25) << "cut to the maximum height";

    // A maximum width smaller than the margins still lays out (one glyph a line).
    label.SetInitialLineMargins(0, 0);
    label.SetMaxSize(3, CJStatic::kNoMaximum);
    EXPECT_GT(label.GetHeight(), 0);
}

TEST_F(ControlScreenTest, CutLabelShowsItsWholeTitleOverTheText)
{
    CJStatic* label = Place(new CJStatic(screen, "Settings"), 100, 50);
    label->SetSize(20, 20); // 40 pixels of text in 20
    MoveTo(105, 55);
    EXPECT_STREQ(screen->GetToolTipText().GetCharPtr(), "Settings");
    EXPECT_EQ(screen->GetToolTipRect().left, 100 + 4) << "left + s";
    EXPECT_EQ(screen->GetToolTipRect().top, 50 + 5) << "top + s + 1";

    label->SetExtraToolTipText(CJString("More here"));
    MoveTo(5, 5);
    MoveTo(106, 55);
    EXPECT_STREQ(screen->GetToolTipText().GetCharPtr(), "Settings\nMore here");

    // Centred and right-justified tooltips over the text (widest line 44).
    struct Case
    {
        unsigned int justification;
        int left;
    };
    for (Case c : {Case{1, (100 + 120) / 2 - 44 / 2}, Case{2, 100}})
    {
        label->SetJustification(c.justification);
        MoveTo(5, 5);
        MoveTo(105, 56);
        EXPECT_EQ(screen->GetToolTipRect().left, c.left) << "justification " << c.justification;
    }
}

TEST_F(ControlScreenTest, LabelThatFitsShowsOnlyItsExtraTextAtThePointer)
{
    CJStatic* label = Place(new CJStatic(screen, "Play"), 100, 50);
    MoveTo(105, 55);
    EXPECT_TRUE(screen->GetToolTipText().IsEmpty());
    label->SetExtraToolTipText(CJString("Starts the game"));
    MoveTo(106, 55);
    EXPECT_STREQ(screen->GetToolTipText().GetCharPtr(), "Starts the game");
    EXPECT_EQ(screen->GetToolTipRect().left, 106) << "at the pointer";
    EXPECT_EQ(screen->GetToolTipRect().top, 55 + 20);

    label->SetToolTipAtText(1);
    MoveTo(5, 5);
    MoveTo(107, 55);
    EXPECT_EQ(screen->GetToolTipRect().left, 104) << "placed over the text when asked";
}

TEST_F(ControlScreenTest, LabelCarriesTheHotKeyOfTheTabStopAfterIt)
{
    CJStatic* label = Place(new CJStatic(screen, "&Name"), 10, 10);
    EXPECT_FALSE(label->GetWantsHotkey()) << "nothing after it";
    CRAzadav* field = Place(new CRAzadav(screen, "field"), 10, 40);
    ASSERT_EQ(label->GetNextSibling(), field);
    EXPECT_FALSE(label->GetWantsHotkey()) << "the field is no tab stop";
    field->SetTabStop(true);
    EXPECT_TRUE(label->GetWantsHotkey());

    // A label before a label that is a tab stop: the inner question is not
    // asked again while the first is open, so the first label takes the key.
    CJStatic* before = new CJStatic(screen, "before");
    screen->AddChildAsFirst(before, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    label->SetTabStop(true);
    EXPECT_TRUE(before->GetWantsHotkey());
}

TEST_F(ControlScreenTest, LabelDrawsItsTextAtTheJustifiedPlace)
{
    // 60 wide, one word of 20: left at s, centred round 30, right ending at
    // 60 - s - 1.
    struct Case
    {
        unsigned int justification;
        int firstColumn;
    };
    for (Case c : {Case{0, 4}, Case{1, 30 - 10}, Case{2, 60 - 4 - 1 - 20}})
    {
        CJStatic* label = Place(new CJStatic(screen, "Play"), 100, 100);
        label->SetSize(60, 20);
        label->SetJustification(c.justification);
        back.Fill(CColor(0, 0, 0, 255));
        Draw();
        int first = -1;
        for (int x = 100; x < 160 && first < 0; ++x)
            if (Pixel(x, 100 + 4 + 1 + 5).GetRed() == 255)
                first = x - 100;
        EXPECT_EQ(first, c.firstColumn) << "justification " << c.justification;
        label->Destroy();
    }
}
