// The sample themes as built: what they load into, a theme file's round
// trip, and a catalogue page drawn in both looks, checked region by region
// (window and button backgrounds against their textures, rims, the title
// plate, the four button states) and written as a PNG into the build tree:
//   <build>/tests/skin_sample_page_plain.png   the textured look
//   <build>/tests/skin_sample_page_steel.png   the classic look
#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "os/Platform.h"
#include "support/SkinSamplePage.h"
#include "support/objects/ObjectTestHelpers.h"
#include "windows/CRAzadav.h"
#include "windows/controls/CJButton.h"
#include "windows/input/CMouse.h"
#include "windows/screen/CScreenWindow.h"
#include "windows/skins/CAlphaSkinData.h"
#include "windows/skins/CRAzadavAlphaTheme.h"
#include "windows/skins/CRAzadavClassicTheme.h"
#include "windows/skins/CSkinBorder.h"
#include "windows/skins/CSkinThemeList.h"
#include "windows/toplevel/CJFrameWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
CFrame* Frame(char const* name)
{
    return DefaultFrameList.GetObject(name);
}

int Mod(int a, int m)
{
    return ((a % m) + m) % m;
}

class SamplePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!stage.Enter("Plain Text", CColor(8, 10, 14, 255)))
            GTEST_SKIP() << "the sample themes are not built";
    }
    void TearDown() override { stage.Leave(); }

    // The buttons of the page, in the order they were made.
    std::vector<CJButton*> Buttons(CRAzadav* page)
    {
        std::vector<CJButton*> found;
        for (CRAzadav* c = page->GetFirstChild(); c; c = c->GetNextSibling())
            if (CJButton* b = dynamic_cast<CJButton*>(c))
                found.push_back(b);
        return found;
    }
    unsigned At(CRAzadav* window, int x, int y)
    {
        CRect const& r = window->GetScreenRect();
        return back.PPoint(r.left + x, r.top + y);
    }
    // The box round the pixels of a button's inside (past its rims) that
    // differ from the texture anchored at the button's origin: its title.
    CRect TitleBox(CJButton* button, CFrame* texture, int rim, int shiftX, int shiftY)
    {
        CRect box = {1 << 20, 1 << 20, -1, -1};
        int const tw = int(texture->GetWidth()), th = int(texture->GetHeight());
        for (int y = rim; y < button->GetHeight() - rim; ++y)
            for (int x = rim; x < button->GetWidth() - rim; ++x)
                if (At(button, x, y) != texture->PPoint(Mod(x + shiftX, tw), Mod(y + shiftY, th)))
                {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }
    unsigned Brightest(CJButton* button, CRect const& box)
    {
        unsigned best = 0;
        CRect const& r = button->GetScreenRect();
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
            {
                CColor c;
                back.PPoint(r.left + x, r.top + y, &c);
                best = std::max(best, c.GetRed() + c.GetGreen() + c.GetBlue());
            }
        return best;
    }
    // The screen as it is before the page is built.
    void Snapshot()
    {
        screen->Draw();
        under.Initialize(&back);
    }
    unsigned Under(CRAzadav* window, int x, int y)
    {
        CRect const& r = window->GetScreenRect();
        return under.PPoint(r.left + x, r.top + y);
    }
    // Channels within one step of 5 bits.
    static bool Near(unsigned a, unsigned b)
    {
        // 565: red and blue in 5 bits, green in 6.
        auto channels = [](unsigned raw) {
            return std::vector<int>{int(raw >> 11), int((raw >> 5) & 63) / 2, int(raw & 31)};
        };
        std::vector<int> const x = channels(a), y = channels(b);
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(x[i] - y[i]) > 1)
                return false;
        return true;
    }
    void Draw(std::string const& png)
    {
        screen->Draw();
        std::string const path = std::string(NIMBREL_BINARY_DIR) + "/tests/" + png;
        EXPECT_TRUE(SkinSample::WritePng(back, path)) << path;
    }

    SkinSample::Stage stage;
    CFont*& font = stage.font;
    CDirtyRectFrame& back = stage.back;
    CScreenWindow*& screen = stage.screen;
    CFrame under;
};

} // namespace

TEST_F(SamplePage, ThemesAndTheirListsLoadAsTheLooksNeed)
{
    CSkinThemeList& themes = CSkinThemeList::Instance();
    ASSERT_EQ(themes.GetNumItems(), 2u);
    EXPECT_STREQ(themes.GetString(0), "Plain");
    EXPECT_STREQ(themes.GetString(1), "Steel"); // sorts after "Plain"
    auto* plain = dynamic_cast<CRAzadavAlphaTheme*>(themes.GetObject(0u));
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(dynamic_cast<CRAzadavClassicTheme*>(themes.GetObject(1u)), nullptr);

    // The lists' first entries are the placeholders no theme can choose.
    EXPECT_STREQ(DefaultFrameList.GetString(0), "!Unset Frame");
    EXPECT_STREQ(FontList.GetString(0), "!Unset Font");

    CAlphaSkinData* options = plain->GetOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetWindowHeadingFont(), FontList.GetObject("Plain Heading"));
    auto const* window = dynamic_cast<CAlphaSkinBorder const*>(options->GetWindowBorder());
    ASSERT_NE(window, nullptr);
    // Textures tile by masking: plain 16-bit, power-of-two sides.
    CFrame* texture = window->GetBackgroundTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFlags(), uint32_t(FRAME_DEPTH_16));
    EXPECT_EQ(texture->GetWidth() & (texture->GetWidth() - 1), 0u);
    // Corner alphas are 16-bit run-length frames with 8-bit alpha; right and
    // bottom pieces reach left of and above their anchors.
    struct
    {
        char const* name;
        int left, top, right, bottom;
    } const pieces[] = {
        {"Plain Window Corner TL", 0, 0, 16, 16},  {"Plain Window Corner BR", -16, -16, 0, 0},
        {"Plain Window Corner TR", -16, 0, 0, 16}, {"Plain Window Rim R", -7, 0, 0, 64},
        {"Plain Window Rim B", 0, -7, 64, 0},      {"Plain Title Plate", -150, -24, 150, 14},
        {"Plain Button Corner BL", 0, -6, 6, 0},
    };
    for (auto const& p : pieces)
    {
        CFrame* frame = Frame(p.name);
        ASSERT_NE(frame, nullptr) << p.name;
        EXPECT_EQ(frame->GetFlags(), FRAME_RLE_ALPHA8 | FRAME_DEPTH_16) << p.name;
        CRect extent;
        frame->GetClippingRect(&extent);
        EXPECT_EQ((std::vector<int>{extent.left, extent.top, extent.right, extent.bottom}),
                  (std::vector<int>{p.left, p.top, p.right, p.bottom}))
            << p.name;
    }
}

TEST_F(SamplePage, PlainThemeFileRoundTripIsStable)
{
    std::ifstream in("Resources/Skin Themes/Plain.RAzadavSkin", std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    ASSERT_FALSE(source.str().empty());
    CRAzadavAlphaTheme first;
    ASSERT_TRUE(ReadTextInto(&first, source.str()));
    std::string const written = WriteTextOf(&first);
    CRAzadavAlphaTheme second;
    ASSERT_TRUE(ReadTextInto(&second, written));
    EXPECT_EQ(WriteTextOf(&second), written);
    EXPECT_NE(written.find("Top Center Decal=Frames/Plain Title Plate"), std::string::npos);
}

TEST_F(SamplePage, PlainLookRegionByRegion)
{
    Snapshot();
    CJFrameWindow* page = SkinSample::BuildPage(screen, "Plain", 1.0f);
    Draw("skin_sample_page_plain.png");

    // The window's inside: its texture anchored at the window's origin.
    CFrame* windowTexture = Frame("Plain Window Texture");
    for (CPoint p : {CPoint{300, 356}, CPoint{20, 200}, CPoint{630, 420}, CPoint{360, 30}})
        EXPECT_EQ(At(page, p.x, p.y), windowTexture->PPoint(p.x % 128, p.y % 128)) << p.x << "," << p.y;
    // The rim's opaque brass ring, three pixels in, along all four edges.
    CFrame brass;
    brass.Initialize(1, 1, 16);
    brass.PSet(0, 0, CColor(214, 178, 96, 255));
    unsigned const gold = brass.PPoint(0, 0);
    int const W = page->GetWidth(), H = page->GetHeight();
    EXPECT_EQ(At(page, 100, 2), gold);
    EXPECT_EQ(At(page, 100, H - 3), gold);
    EXPECT_EQ(At(page, 2, 200), gold);
    EXPECT_EQ(At(page, W - 3, 200), gold);
    // The rounded corner shows what lay under the window (through the
    // rim's all but clear outer ring).
    EXPECT_TRUE(Near(At(page, 0, 0), Under(page, 0, 0)));
    EXPECT_FALSE(Near(At(page, 4, 4), Under(page, 4, 4)));
    // The title plate stands above the window, within the screen.
    EXPECT_FALSE(Near(At(page, W / 2 - 100, -20), Under(page, W / 2 - 100, -20)));
    EXPECT_EQ(At(page, W / 2 - 160, -20), Under(page, W / 2 - 160, -20));

    // Buttons: 0 "Play" (up), 3 "Install" (hover), 6 "Play" (pressed),
    // 11 "Reviews" (disabled), 2 "Reviews" (up).
    std::vector<CJButton*> const buttons = Buttons(page);
    ASSERT_EQ(buttons.size(), 20u);
    CFrame* up = Frame("Plain Button Texture");
    CFrame* hover = Frame("Plain Button Hover Texture");
    CFrame* pressed = Frame("Plain Button Pressed Texture");
    EXPECT_EQ(At(buttons[0], 8, 5), up->PPoint(8, 5));
    EXPECT_EQ(At(buttons[3], 8, 5), hover->PPoint(8, 5));
    EXPECT_EQ(At(buttons[6], 8, 5), pressed->PPoint(8, 5));
    EXPECT_EQ(At(buttons[11], 8, 5), up->PPoint(8, 5));
    // A pressed title moves one pixel right and down. The rims (four rings
    // and the right edge's extra column) are left out.
    int const kRim = 6;
    CRect const upTitle = TitleBox(buttons[0], up, kRim, 0, 0);
    CRect const downTitle = TitleBox(buttons[6], pressed, kRim, 0, 0);
    ASSERT_GT(upTitle.right, upTitle.left);
    EXPECT_EQ(downTitle.left, upTitle.left + 1);
    EXPECT_EQ(downTitle.top, upTitle.top + 1);
    EXPECT_EQ(downTitle.right, upTitle.right + 1);
    // A disabled title is dimmer than the same title enabled.
    CRect const enabledBox = TitleBox(buttons[2], up, kRim, 0, 0);
    CRect const disabledBox = TitleBox(buttons[11], up, kRim, 0, 0);
    EXPECT_EQ(disabledBox.left, enabledBox.left);
    EXPECT_LT(Brightest(buttons[11], disabledBox), Brightest(buttons[2], enabledBox));
}

TEST_F(SamplePage, SteelLookRegionByRegion)
{
    CJFrameWindow* page = SkinSample::BuildPage(screen, "Steel", 1.0f);
    Draw("skin_sample_page_steel.png");

    bool const active = page->IsOnActiveSolidWindow();
    CFrame* texture = Frame(active ? "Window Texture" : "Inactive Window Texture");
    CFrame* title = Frame(active ? "Window Title Tile" : "Inactive Window Title Tile");
    for (CPoint p : {CPoint{300, 356}, CPoint{20, 200}, CPoint{600, 420}})
        EXPECT_EQ(At(page, p.x, p.y), texture->PPoint(p.x % 64, p.y % 64)) << p.x << "," << p.y;
    // The title bar is tiled from its own corner at (3, 3).
    EXPECT_EQ(At(page, 20, 8), title->PPoint((20 - 3) % 32, (8 - 3) % 32));
    // Under the bar a darkened row, then a brightened one.
    int const h = int(page->GetFont()->GetHeightWithoutDecenders());
    int const y0 = h + (h / 5) * 4 + 1;
    CColor plainColour, dark, light;
    ASSERT_TRUE(
        back.PPoint(page->GetScreenRect().left + 300, page->GetScreenRect().top + y0 + 4, &plainColour));
    back.PPoint(page->GetScreenRect().left + 300, page->GetScreenRect().top + y0, &dark);
    back.PPoint(page->GetScreenRect().left + 300, page->GetScreenRect().top + y0 + 1, &light);
    EXPECT_LT(dark.GetRed() + dark.GetGreen() + dark.GetBlue(), 200u);
    EXPECT_GT(light.GetRed() + light.GetGreen() + light.GetBlue(),
              dark.GetRed() + dark.GetGreen() + dark.GetBlue());

    // A classic button continues its parent's texture under it, one pixel
    // further while it looks pressed.
    std::vector<CJButton*> const buttons = Buttons(page);
    ASSERT_EQ(buttons.size(), 20u);
    for (int i : {0, 3, 6})
    {
        CJButton* b = buttons[size_t(i)];
        int const P = (i == 6) ? 1 : 0;
        CRect const* pos = b->GetPos();
        EXPECT_EQ(At(b, 8, 5), texture->PPoint(Mod(pos->left + 8 - P, 64), Mod(pos->top + 5 - P, 64))) << i;
    }
}
