// The skin objects the themes create for buttons, static texts, frame
// windows and menus: which skin each theme makes, what a skin sets up on
// its control, the "Remove Button Border" message, button sizes, disabled
// images, and the frame window's close-button corner and raised title.
#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/render/CBlitNormal.h"
#include "windows/CRAzadav.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJStatic.h"
#include "windows/menus/CJMenu.h"
#include "windows/skins/CAlphaSkinData.h"
#include "windows/skins/CRAzadavAlphaSkins.h"
#include "windows/skins/CRAzadavAlphaTheme.h"
#include "windows/skins/CRAzadavClassicSkins.h"
#include "windows/skins/CRAzadavClassicTheme.h"
#include "windows/skins/CSkinBorder.h"
#include "windows/toplevel/CJFrameWindow.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/windows/ToolkitScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The toolkit stage's exact-width font: glyphs 5 pixels wide, 10 high.
using toolkit_test::CFixedFont;

// A parent under a theme; the controls are built with it as their parent.
class SkinObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CRAzadav::pGlobalSystemFont = &font;
        // Opaque colours, no textures: every border fills and bevels.
        ASSERT_TRUE(ReadTextInto(&alpha, "CRAzadavAlphaTheme\r\n{\r\n\tOptions=CAlphaSkinData\r\n\t{\r\n"
                                         "\t\tSpace Around Text=3\r\n"
                                         "\t\tWindow Heading Offset=-40\r\n"
                                         "\t\tButton Border=CClassicSkinBorder\r\n\t\t{\r\n"
                                         "\t\t\tBackground Color=0,0,200,255\r\n\t\t}\r\n"
                                         "\t\tWindow Border=CClassicSkinBorder\r\n\t\t{\r\n"
                                         "\t\t\tBackground Color=0,90,0,255\r\n\t\t}\r\n"
                                         "\t}\r\n}\r\n"));
    }
    void TearDown() override { CRAzadav::pGlobalSystemFont = nullptr; }

    CRAzadav* Under(CSkinTheme* theme)
    {
        CRAzadav* parent = new CRAzadav(nullptr, "parent");
        parent->SetSkinTheme(theme);
        return parent;
    }

    CFixedFont font;
    CRAzadavAlphaTheme alpha;
};

// A button whose pictures and state a test sets.
class CTestButton : public CJButton
{
public:
    CTestButton(CRAzadav const* parent, char const* title) : CJButton(parent, title, nullptr) {}
    void SetFace(CFrame* face) { m_pFaceImage = face; }
};
} // namespace

TEST_F(SkinObjects, EachThemeMakesItsOwnSkins)
{
    CRAzadav* alphaParent = Under(&alpha);
    CRAzadav* classicParent = Under(CRAzadavClassicTheme::Instance());

    CJButton alphaButton(alphaParent, "Go", nullptr);
    CJButton classicButton(classicParent, "Go", nullptr);
    EXPECT_NE(dynamic_cast<CRAzadavAlphaButtonSkin*>(alphaButton.GetSkin()), nullptr);
    EXPECT_NE(dynamic_cast<CRAzadavClassicButtonSkin*>(classicButton.GetSkin()), nullptr);
    // The alpha skin takes the outline off and sets the space around text
    // (3 font units of 2 pixels); the classic one leaves the outline on.
    EXPECT_FALSE(alphaButton.GetOutline());
    EXPECT_EQ(alphaButton.GetSpaceAroundText(), 6u);
    EXPECT_TRUE(classicButton.GetOutline());

    CJFrameWindow alphaFrame(alphaParent, "T");
    CJFrameWindow classicFrame(classicParent, "T");
    EXPECT_NE(dynamic_cast<CRAzadavAlphaFrameWindowSkin*>(alphaFrame.GetFrameSkin()), nullptr);
    EXPECT_NE(dynamic_cast<CRAzadavClassicFrameWindowSkin*>(classicFrame.GetFrameSkin()), nullptr);
    // Without a heading font of its own the alpha title font is the general
    // one, the system font; the classic title font is the window's.
    EXPECT_EQ(alphaFrame.GetTitleFont(), &font);
    EXPECT_EQ(classicFrame.GetTitleFont(), classicFrame.GetFont());

    // Menus: a skin under the alpha theme, none under the classic one.
    CJPullDownMenu* alphaMenu = new CJPullDownMenu(alphaParent);
    CJPullDownMenu* classicMenu = new CJPullDownMenu(classicParent);
    EXPECT_NE(dynamic_cast<CRAzadavAlphaMenuSkin*>(alphaMenu->GetMenuSkin()), nullptr);
    EXPECT_EQ(classicMenu->GetMenuSkin(), nullptr);
    delete alphaMenu;
    delete classicMenu;

    // The static text takes the static-text font.
    CJStatic text(alphaParent, "Hello");
    EXPECT_EQ(text.GetFont(), alpha.GetOptions()->GetStaticTextControlFont());
    delete alphaParent;
    delete classicParent;
}

TEST_F(SkinObjects, RemoveButtonBorderMessage)
{
    CRAzadav* parent = Under(&alpha);
    CJButton button(parent, "x", nullptr);
    auto* skin = dynamic_cast<CRAzadavAlphaButtonSkin*>(button.GetSkin());
    ASSERT_NE(skin, nullptr);
    CMessage other(CMessage::GetMessageTypeID("Some Other Message"));
    EXPECT_FALSE(button.HandleSkinMessage(&other));
    EXPECT_FALSE(skin->IsBorderRemoved());
    CMessage remove(CMessage::GetMessageTypeID("Remove Button Border"));
    EXPECT_TRUE(button.HandleSkinMessage(&remove));
    EXPECT_TRUE(skin->IsBorderRemoved());
    EXPECT_TRUE(button.GetTransparentBackgroundFlag());

    // The classic skin handles no message.
    CRAzadav* classicParent = Under(CRAzadavClassicTheme::Instance());
    CJButton classic(classicParent, "x", nullptr);
    EXPECT_FALSE(classic.HandleSkinMessage(&remove));
    delete parent;
    delete classicParent;
}

TEST_F(SkinObjects, ButtonSizesFromTheirTitles)
{
    CRAzadav* alphaParent = Under(&alpha);
    CRAzadav* classicParent = Under(CRAzadavClassicTheme::Instance());
    int const line = font.GetHeightBetweenBottomAndTopLine();
    // Alpha: the widest line and the multi-line height, + 2s + 2 (s = 6).
    CJButton two(alphaParent, "Play\nOnline", nullptr);
    EXPECT_EQ(two.GetWidth(), 6 * 5 + 12 + 2);
    EXPECT_EQ(two.GetHeight(), font.GetHeightMultiLine("Play\nOnline", 2) + 12 + 2);
    // Classic: an empty title is sized as "XXX"; s is the window's space.
    CJButton empty(classicParent, "", nullptr);
    int const s = empty.GetSpaceAroundText();
    EXPECT_EQ(empty.GetWidth(), 3 * 5 + 2 * s + 2);
    EXPECT_EQ(empty.GetHeight(), line + 2 * s + 2);
    delete alphaParent;
    delete classicParent;
}

TEST_F(SkinObjects, DisabledFaceImagesAreDrawnAt40PercentAndNormalIsRestored)
{
    CRAzadav* parent = Under(&alpha);
    CTestButton button(parent, "");
    CFrame face;
    face.Initialize(4, 4, 16);
    face.Fill(CColor(248, 0, 0, 255));
    button.SetFace(&face);
    CRect r = {0, 0, 30, 20};
    button.SetPos(&r);
    CFrame target;
    target.Initialize(30, 20, 16);
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetClippingRect(&r);
    int const s = button.GetSpaceAroundText();

    button.Draw(&proxy);
    CColor enabled;
    ASSERT_TRUE(target.PPoint(s + 1, s + 1, &enabled));
    EXPECT_NEAR(double(enabled.GetRed()), 248.0, 8.0);
    EXPECT_EQ(enabled.GetBlue(), 0u);

    button.SetEnabled(false);
    button.Draw(&proxy);
    CColor disabled;
    ASSERT_TRUE(target.PPoint(s + 1, s + 1, &disabled));
    // 40 % red over the blue border fill.
    EXPECT_NEAR(double(disabled.GetRed()), 248 * 0.4, 12.0);
    EXPECT_NEAR(double(disabled.GetBlue()), 200 * 0.6, 12.0);
    EXPECT_EQ(BlitNormal.GetOpacity(), 1.0f);
    delete parent;
}

TEST_F(SkinObjects, AlphaFrameWindowTitleMayStandAboveTheWindow)
{
    // The parent reaches 60 pixels above the window; the title is printed
    // at heading offset + 5 = -35.
    CRAzadav* parent = Under(&alpha);
    CRect pr = {0, 0, 100, 120};
    parent->SetPos(&pr);
    CJFrameWindow* window = new CJFrameWindow(parent, "AB");
    parent->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CRect wr = {20, 60, 80, 110};
    window->SetPos(&wr);
    CFrame target;
    target.Initialize(100, 120, 16);
    target.Fill(CColor(0, 0, 0, 255));
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetUpperLeftOffset(-20, -60);
    CRect own = {0, 0, 60, 50};
    proxy.SetClippingRect(&own);
    window->DrawBackground(&proxy);
    // "AB" is 10 pixels wide, centred on x = 30: columns 25 to 34.
    CColor c;
    ASSERT_TRUE(target.PPoint(20 + 26, 60 - 35 + 2, &c));
    EXPECT_GT(c.GetRed(), 240u);
    ASSERT_TRUE(target.PPoint(20 + 23, 60 - 35 + 2, &c));
    EXPECT_EQ(c.GetRed(), 0u);
    // The window's own clip is back.
    CRect clip;
    proxy.GetClippingRect(&clip);
    EXPECT_EQ(clip.top, 0);
    delete parent;
}

TEST_F(SkinObjects, CloseButtonLosesItsBorderOnTheFirstDraw)
{
    CRAzadav* parent = Under(&alpha);
    CJFrameWindow* window = new CJFrameWindow(parent, "");
    parent->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CJButton* close = new CJButton(window, "x", nullptr);
    window->AddChild(close, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    window->SetCloseButton(close);
    CRect wr = {0, 0, 60, 50};
    window->SetPos(&wr);
    CFrame target;
    target.Initialize(60, 50, 16);
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetClippingRect(&wr);
    window->DrawBackground(&proxy);
    auto* skin = dynamic_cast<CRAzadavAlphaButtonSkin*>(close->GetSkin());
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->IsBorderRemoved());
    EXPECT_TRUE(close->GetTransparentBackgroundFlag());
    delete parent;
}

TEST_F(SkinObjects, SpacingOfAnySizeFromAThemeFileBuildsAndDraws)
{
    // A theme file may hold any 32-bit amount; the window is still built,
    // sized and drawn.
    CRAzadavAlphaTheme extreme;
    ASSERT_TRUE(ReadTextInto(&extreme, "CRAzadavAlphaTheme\r\n{\r\n\tOptions=CAlphaSkinData\r\n\t{\r\n"
                                       "\t\tSpace Around Text=2147483647\r\n"
                                       "\t\tWindow Heading Offset=2147483647\r\n"
                                       "\t\tWindow Border=CClassicSkinBorder\r\n\t\t{\r\n"
                                       "\t\t\tBackground Color=0,90,0,255\r\n"
                                       "\t\t\tTexture Margin=-2147483648\r\n\t\t}\r\n"
                                       "\t}\r\n}\r\n"));
    CRAzadav* parent = Under(&extreme);
    CJFrameWindow* window = new CJFrameWindow(parent, "AB");
    parent->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CJButton* button = new CJButton(window, "OK", nullptr);
    window->AddChild(button, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    CRect wr = {0, 0, 60, 50};
    window->SetPos(&wr);
    CFrame target;
    target.Initialize(60, 50, 16);
    target.Fill(CColor(0, 0, 0, 255));
    COffsetClippedProxyFrame proxy(&target);
    proxy.SetClippingRect(&wr);
    window->DrawBackground(&proxy);
    button->Draw(&proxy);
    CColor c;
    ASSERT_TRUE(target.PPoint(30, 25, &c));
    EXPECT_NEAR(double(c.GetGreen()), 90.0, 4.0); // 16-bit pixels
    delete parent;
}
