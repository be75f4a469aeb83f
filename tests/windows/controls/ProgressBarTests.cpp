// Progress bars: the value text built from the format and the filled part.
#include "ButtonsFixture.h"

#include "windows/controls/CJProgressBar.h"

using namespace buttons_test;

TEST_F(ControlScreenTest, ProgressTextFromTheFormat)
{
    struct Case
    {
        char const* format;
        float value;
        float maximum;
        char const* text;
    };
    Case const cases[] = {
        {"%d / %d", 37.9f, 100.0f, "37 / 100"}, // truncated, then the maximum
        {"%d / %d", -2.7f, 100.0f, "-2 / 100"}, // towards zero
        {"%g of %g", 2.5f, 10.0f, "2.5 of 10"},
        {"%g/%d", 12.5f, 100.0f, "12.5/12"}, // each kind takes the value first
        {"%d%%", 50.0f, 100.0f, "50%"},
        {"%d", 1e30f, 100.0f, "9223372036854775807"}, // no integer holds it
        {"Loading", 3.0f, 100.0f, "Loading"},
        {"", 3.0f, 100.0f, "~CJProgressBar"}, // no format: the title stays
    };
    for (Case const& c : cases)
    {
        CJProgressBar bar(screen, c.maximum);
        bar.SetFormat(CJString(c.format));
        bar.SetValue(c.value);
        EXPECT_STREQ(bar.GetTitle(), c.text) << c.format << " at " << c.value;
    }
}

TEST_F(ControlScreenTest, ProgressValueAndFraction)
{
    CJProgressBar bar(screen, 200.0f);
    EXPECT_EQ(bar.GetValue(), 0.0f);
    bar.SetValue(37.9f);
    EXPECT_EQ(bar.GetValueInt(), 37);
    EXPECT_FLOAT_EQ(bar.GetFraction(), 37.9f / 200.0f);
    bar.SetValue(7);
    EXPECT_EQ(bar.GetValue(), 7.0f);
    // Font metrics: "XXXXXXXXXXXX" (60) + 4 units + 2 by a line + 4 units + 2.
    EXPECT_EQ(bar.GetWidth(), 70);
    EXPECT_EQ(bar.GetHeight(), 20);

    // An empty range does not divide: empty below the maximum, full at it.
    CJProgressBar flat(screen, 0.0f);
    flat.SetValue(-1.0f);
    EXPECT_EQ(flat.GetFraction(), 0.0f);
    flat.SetValue(0.0f);
    EXPECT_EQ(flat.GetFraction(), 1.0f);
}

TEST_F(ControlScreenTest, ProgressFillIsClampedToTheInnerWidth)
{
    // 70 wide: the fill starts at x = 1 and may cover 68 pixels. The middle
    // row (y = 10) is clear of the bevel from x = 2 to 67.
    CColor const select(101, 91, 85, 255);
    struct Case
    {
        float value;
        int lastFilled; // -1: nothing
    };
    Case const cases[] = {
        {-10.0f, -1}, {0.0f, -1}, {50.0f, 34}, {99.0f, 67}, {150.0f, 68},
    };
    for (Case const& c : cases)
    {
        CJProgressBar* bar = Place(new CJProgressBar(screen, 100.0f), 100, 100);
        bar->SetTitle("");
        bar->SetValue(c.value);
        back.Fill(CColor(0, 0, 0, 255));
        Draw();
        int last = -1;
        for (int x = 2; x < 68; ++x)
            if (SameRGB(Pixel(100 + x, 110), select))
                last = x;
        if (c.lastFilled == 68)
            EXPECT_EQ(last, 67) << "the whole inner width at " << c.value;
        else
            EXPECT_EQ(last, c.lastFilled) << c.value;
        bar->Destroy();
    }
}
