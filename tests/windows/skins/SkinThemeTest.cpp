// Skin theme data: theme files with their exact property names, the
// defaults a file leaves unset, the set-up of new windows, and the theme
// list with the specifier that hands a theme down the window tree.
#include "graphics/fonts/CFont.h"
#include "graphics/fonts/CFontList.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "os/FatalReport.h"
#include "os/Platform.h"
#include "windows/CRAzadav.h"
#include "windows/skins/CAlphaSkinData.h"
#include "windows/skins/CRAzadavAlphaTheme.h"
#include "windows/skins/CRAzadavClassicTheme.h"
#include "windows/skins/CSkinBorder.h"
#include "windows/skins/CSkinThemeList.h"
#include "windows/skins/CThemeSpecifier.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/objects/ObjectTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The global lists get a placeholder first entry (index 0 means none in a
// theme) and a few named entries, once for the whole program.
struct ListFixture
{
    // Both lists hand out an index per entry, and the tests ask the font list for entry 1
    // directly, so "Heading" has to be the second font added. The frames are looked up by name
    // instead.
    ListFixture()
    {
        for (char const* name : {"(none)", "Skin/Corner", "Skin/Decal", "Skin/Texture", "Skin/Highlight"})
        {
            CFrame* frame = new CFrame();
            // The tiling test depends on this size: it expects red to be x % 8 * 30 and green y %
            // 8 * 30. The largest step, 7 * 30 = 210, still fits a colour byte.
            frame->Initialize(8, 8, 24);
            // Every pixel its own colour, so a tiled copy shows its phase.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    frame->PSet(x, y, CColor(x * 30, y * 30, 200, 255));
            DefaultFrameList.AddObjectToList(frame, name);
        }
        FontList.AddObjectToList(new CFont(), "(none)");
        FontList.AddObjectToList(new CFont(), "Heading");
    }
};
void EnsureLists()
{
    // The static is built on the first call and later calls do nothing, so no name is added twice.
    // A test that reads kThemeText must call this first, because that text refers to these frames
    // and to the font by name.
    static ListFixture fixture;
}

unsigned FrameIndex(char const* name)
{
    return DefaultFrameList.Find(name);
}

// Positions of the property names in the text, in the order given; -1 for
// a missing one.
std::vector<long> PositionsOf(std::string const& text, std::vector<std::string> const& names)
{
    std::vector<long> at;
    for (std::string const& name : names)
    {
        // The tab before and the "=" after make only a whole name match: "Top Right Highlight" is
        // not found inside "Special Top Right Highlight". Only the first match counts, so the
        // caller cuts the text to start at the block it means.
        size_t const p = text.find("\t" + name + "=");
        at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
    }
    return at;
}

// The values are chosen for the tests below. 264 does not fit in a byte, "ListBox Border" names a
// class other than its default and has an empty block, and "Hover Button Border" is left out so
// that it stays null. The window border's lines are not in the order they are written back, so the
// order test cannot pass by merely echoing its input.
std::string const kThemeText = "CRAzadavAlphaTheme\r\n"
                               "{\r\n"
                               "\tOptions=CAlphaSkinData\r\n"
                               "\t{\r\n"
                               "\t\tGeneral Font=Heading\r\n"
                               "\t\tShortcut Key Highlight Color2=10,20,30\r\n"
                               "\t\tSpace Between Controls=264\r\n"
                               "\t\tMargin=255\r\n"
                               "\t\tWindow Border=CAlphaSkinBorder\r\n"
                               "\t\t{\r\n"
                               "\t\t\tBackground Texture=Skin/Texture\r\n"
                               "\t\t\tTop Left Alpha=Skin/Corner\r\n"
                               "\t\t\tTop Overlap Ammount=3\r\n"
                               "\t\t\tOverlap Corners=1\r\n"
                               "\t\t\tTitle Plate=Skin/Decal\r\n"
                               "\t\t\tLeft Side Offset=-2\r\n"
                               "\t\t}\r\n"
                               "\t\tListBox Border=CAlphaSkinBorder\r\n"
                               "\t\t{\r\n"
                               "\t\t}\r\n"
                               "\t\tPressed Button Border=CClassicSkinBorder\r\n"
                               "\t\t{\r\n"
                               "\t\t\tTexture Margin=3\r\n"
                               "\t\t\tTop Outer Color=1,2,3,4\r\n"
                               "\t\t}\r\n"
                               "\t\tApply Button Text Offset When Pressed=0\r\n"
                               "\t}\r\n"
                               "}\r\n";
} // namespace

TEST(SkinThemeFile, RoundTripIsStableAndKeepsEveryValue)
{
    EnsureLists();
    CRAzadavAlphaTheme first;
    ASSERT_TRUE(ReadTextInto(&first, kThemeText));
    std::string const written = WriteTextOf(&first);
    CRAzadavAlphaTheme second;
    ASSERT_TRUE(ReadTextInto(&second, written));
    // The two written texts are compared with each other and not with kThemeText, which leaves out
    // properties that the writer puts in and uses a legacy name that the writer does not.
    EXPECT_EQ(WriteTextOf(&second), written);

    // The values are checked on the second theme, so each has gone through both the reader and the
    // writer.
    CAlphaSkinData const* options = second.GetOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetSpaceBetweenControls(), 264);
    EXPECT_EQ(options->GetShortcutKeyHighlightColor().GetGreen(), 20u);
    EXPECT_FALSE(options->GetApplyButtonTextOffsetWhenPressed());
    // Entry 1 is "Heading", the font named in the text.
    EXPECT_EQ(options->GetGeneralFont(), FontList.GetObject(1u));
    auto const* window = dynamic_cast<CAlphaSkinBorder const*>(options->GetWindowBorder());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetBackgroundTextureIndex(), FrameIndex("Skin/Texture"));
    EXPECT_EQ(window->GetCornerAlphaIndex(CAlphaSkinBorder::TOP_LEFT), FrameIndex("Skin/Corner"));
    // A corner that the file does not set has index 0, the placeholder entry that means no
    // picture.
    EXPECT_EQ(window->GetCornerAlphaIndex(CAlphaSkinBorder::TOP_RIGHT), 0u);
    // The text gave this picture as "Title Plate"; it arrives as the top decal and is still there
    // after being rewritten under the other name.
    EXPECT_EQ(window->GetDecalIndex(CAlphaSkinBorder::DECAL_TOP), FrameIndex("Skin/Decal"));
    EXPECT_EQ(window->GetTopOverlapAmount(), 3);
    EXPECT_TRUE(window->GetOverlapCorners());
    EXPECT_EQ(window->GetSideOffset(CAlphaSkinBorder::LEFT_SIDE), -2);
    // An empty block still creates the class it names; without the entry this border would be a
    // CClassicSkinBorder.
    EXPECT_NE(dynamic_cast<CAlphaSkinBorder const*>(options->GetListBoxBorder()), nullptr);
    auto const* pressed = dynamic_cast<CClassicSkinBorder const*>(options->GetPressedButtonBorder());
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(pressed->GetTextureMargin(), 3);
    EXPECT_EQ(pressed->GetTopOuterColor().GetAlpha(), 4u);
    EXPECT_EQ(options->GetHoverButtonBorder(), nullptr);
}

TEST(SkinThemeFile, WritesTheExactNamesInRegistrationOrder)
{
    EnsureLists();
    CRAzadavAlphaTheme theme;
    ASSERT_TRUE(ReadTextInto(&theme, kThemeText));
    std::string const text = WriteTextOf(&theme);

    // The legacy name is read but the decal is written under its own name.
    EXPECT_EQ(text.find("Title Plate"), std::string::npos);
    std::vector<std::string> const data = {"General Font",
                                           "Shortcut Key Highlight Color2",
                                           "Background Color",
                                           "Select Color",
                                           "Static Text Control",
                                           "Window Heading Font",
                                           "Window Heading Offset",
                                           "Space Between Controls",
                                           "Margin",
                                           "Window Border",
                                           "ListBox Border",
                                           "Button Border",
                                           "Pressed Button Border",
                                           "Hover Button Border",
                                           "Space Around Text",
                                           "Apply Button Text Offset When Pressed",
                                           "Border"};
    // If "Options" were missing, find would give npos and substr would throw std::out_of_range, so
    // the test would fail here and not search the wrong text.
    std::string const optionsText = text.substr(text.find("\tOptions="));
    // Only the options' own lines: one tab deeper than "Options".
    std::vector<long> at;
    for (std::string const& name : data)
    {
        // The line break and exactly two tabs keep out the lines of the nested borders, which have
        // three. "Background Color", for one, is a property of the options and of the borders
        // alike.
        size_t const p = optionsText.find("\n\t\t" + name + "=");
        at.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
    }
    for (size_t i = 0; i < at.size(); ++i)
    {
        // A missing name is -1, so it is reported here by name and, unless it is the first, fails
        // the order check against its predecessor too.
        EXPECT_GE(at[i], 0) << data[i];
        if (i)
        {
            EXPECT_LT(at[i - 1], at[i]) << data[i - 1] << " before " << data[i];
        }
    }

    // The options have a "Background Color" of their own earlier in the text, so the search has to
    // start at this border. A name missing from this block could be found in the ListBox border
    // that follows, but then the next name, found before it, fails the order check.
    std::string const borderText = text.substr(text.find("Window Border=CAlphaSkinBorder"));
    // The names are the file format itself and must match letter for letter, "Ammount" included:
    // kThemeText is read with that spelling and the writer is expected to use it.
    std::vector<std::string> const border = {
        "Background Texture",    "Background Color",        "Top Left Alpha",
        "Top Right Alpha",       "Bottom Left Alpha",       "Bottom Right Alpha",
        "Left Side Offset",      "Top Side Offset",         "Right Side Offset",
        "Bottom Side Offset",    "Top Left Highlight",      "Top Center Highlight",
        "Top Right Highlight",   "Center Left Highlight",   "Center Right Highlight",
        "Bottom Left Highlight", "Bottom Center Highlight", "Bottom Right Highlight",
        "Overlap Corners",       "Top Overlap Ammount",     "Special Top Right Highlight",
        "Top Center Decal",      "Bottom Center Decal",     "Left Center Decal",
        "Right Center Decal"};
    std::vector<long> const borderAt = PositionsOf(borderText, border);
    for (size_t i = 0; i < borderAt.size(); ++i)
    {
        EXPECT_GE(borderAt[i], 0) << border[i];
        if (i)
        {
            EXPECT_LT(borderAt[i - 1], borderAt[i]) << border[i - 1] << " before " << border[i];
        }
    }

    // "Button Border" is a classic border by default and is written earlier with the same property
    // names, so the search has to begin at the pressed one.
    std::string const classicText = text.substr(text.find("Pressed Button Border=CClassicSkinBorder"));
    std::vector<std::string> const classic = {"Background Texture", "Background Color", "Texture Margin",
                                              "Top Outer Color",    "Top Inner Color",  "Bottom Inner Color",
                                              "Bottom Outer Color"};
    std::vector<long> const classicAt = PositionsOf(classicText, classic);
    for (size_t i = 0; i < classicAt.size(); ++i)
    {
        EXPECT_GE(classicAt[i], 0) << classic[i];
        if (i)
        {
            EXPECT_LT(classicAt[i - 1], classicAt[i]) << classic[i - 1] << " before " << classic[i];
        }
    }
    // Colours with alpha carry four numbers; the options' colours three.
    EXPECT_NE(classicText.find("Top Outer Color=1,2,3,4"), std::string::npos);
    // The line break is part of the match: it shows that no fourth number follows the three.
    EXPECT_NE(optionsText.find("Shortcut Key Highlight Color2=10,20,30\r\n"), std::string::npos);
}

TEST(SkinThemeFile, DefaultsOfAnEmptyTheme)
{
    CRAzadavAlphaTheme theme;
    // The file does not even have an "Options" entry, so the options and the values below come
    // from the theme itself.
    ASSERT_TRUE(ReadTextInto(&theme, "CRAzadavAlphaTheme\r\n{\r\n}\r\n"));
    CAlphaSkinData const* options = theme.GetOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_NE(dynamic_cast<CAlphaSkinBorder const*>(options->GetWindowBorder()), nullptr);
    EXPECT_NE(dynamic_cast<CClassicSkinBorder const*>(options->GetListBoxBorder()), nullptr);
    EXPECT_NE(dynamic_cast<CClassicSkinBorder const*>(options->GetButtonBorder()), nullptr);
    EXPECT_NE(dynamic_cast<CClassicSkinBorder const*>(options->GetMenuBorder()), nullptr);
    // These two borders have no default object, unlike the four above, so code that uses them has
    // to expect null.
    EXPECT_EQ(options->GetPressedButtonBorder(), nullptr);
    EXPECT_EQ(options->GetHoverButtonBorder(), nullptr);
    EXPECT_EQ(options->GetSpaceBetweenControls(), 8);
    EXPECT_EQ(options->GetMargin(), 8);
    EXPECT_EQ(options->GetSpaceAroundText(), 2);
    EXPECT_EQ(options->GetWindowHeadingOffset(), 0);
    EXPECT_TRUE(options->GetApplyButtonTextOffsetWhenPressed());

    struct
    {
        CColor colour;
        unsigned r, g, b, a;
    } const colours[] = {
        {options->GetShortcutKeyHighlightColor(), 60, 60, 60, 255},
        {options->GetBackgroundColor(), 0, 0, 0, 255},
        {options->GetSelectColor(), 101, 91, 85, 255},
        {options->GetWindowBorder()->GetBackgroundColor(), 255, 255, 255, 24},
    };
    for (auto const& c : colours)
    {
        EXPECT_EQ(c.colour.GetRed(), c.r);
        EXPECT_EQ(c.colour.GetGreen(), c.g);
        EXPECT_EQ(c.colour.GetBlue(), c.b);
        EXPECT_EQ(c.colour.GetAlpha(), c.a);
    }
    // static_cast checks nothing and relies on the button border being a CClassicSkinBorder, as
    // expected above. If that default class changes, this line has to change with it.
    auto const* button = static_cast<CClassicSkinBorder const*>(options->GetButtonBorder());
    EXPECT_EQ(button->GetTopOuterColor().GetAlpha(), 24u);
    EXPECT_EQ(button->GetTopInnerColor().GetRed(), 255u);
    EXPECT_EQ(button->GetBottomInnerColor().GetAlpha(), 128u);
    EXPECT_EQ(button->GetBottomOuterColor().GetRed(), 0u);
    EXPECT_EQ(button->GetTextureMargin(), 0);
    // Unset fonts fall back to the toolkit's system font.
    EXPECT_EQ(options->GetGeneralFont(), CRAzadav::pGlobalSystemFont);
    // The fallback has two steps: the heading and static-text fonts fall back to the general font,
    // which itself falls back to the system font. Only pointers are compared, so this holds even
    // when no system font is set.
    EXPECT_EQ(options->GetWindowHeadingFont(), options->GetGeneralFont());
    EXPECT_EQ(options->GetStaticTextControlFont(), options->GetGeneralFont());
    EXPECT_EQ(theme.GetBackgroundFrame(nullptr), nullptr);
}

TEST(AlphaTheme, SetsUpNewWindowsFromItsOptions)
{
    EnsureLists();
    CRAzadavAlphaTheme theme;
    ASSERT_TRUE(ReadTextInto(&theme, kThemeText));
    CRAzadav* window = new CRAzadav(nullptr, "w");
    // The window was made without a parent and so did not get its settings from this theme; the
    // direct call applies them.
    theme.InitializeNewWindow(window, nullptr);
    EXPECT_EQ(window->GetFont(), FontList.GetObject(1u));
    EXPECT_EQ(window->GetHighlightColor().GetRed(), 10u);
    // kThemeText sets neither of these two colours, so the window gets the theme's defaults, 0 and
    // 101 in red.
    EXPECT_EQ(window->GetBackgroundColor().GetRed(), 0u);
    EXPECT_EQ(window->GetSelectColor().GetRed(), 101u);
    // Only the low byte is kept: 264 is 8; 255 stays unset.
    EXPECT_EQ(window->GetChildSpacing(), 8u);
    EXPECT_EQ(window->GetEdgeMargin(), CRAzadav::kUnsetSpacing);
    // The only texture in kThemeText belongs to "Window Border", so the background frame is taken
    // from that border.
    EXPECT_EQ(theme.GetBackgroundFrame(window), DefaultFrameList.GetObject(FrameIndex("Skin/Texture")));
    delete window;
}

// ---------------------------------------------------------------------------
// The theme list

namespace
{
// A folder removed when the program ends.
std::string ThemeFolder()
{
    static class TempDir temp; // the class, not the object tests' shared folder
    // The lambda runs once, on the first call, and can use temp without capturing it because temp
    // is static. Being built after temp, the string is also destroyed before it.
    static std::string folder = []
    {
        // The margin of 5 differs from the default of 8, so a window that shows 5 must have got it
        // from this file.
        temp.WriteFile("Skin Themes/Plain.RAzadavSkin",
                       "CRAzadavAlphaTheme\r\n{\r\n\tOptions=CAlphaSkinData\r\n\t{\r\n\t\tMargin=5\r\n\t}\r\n}\r\n");
        temp.WriteFile("Skin Themes/Workshop.RAzadavSkin", "CRAzadavClassicTheme\r\n{\r\n}\r\n");
        return temp.Path();
    }();
    return folder;
}

// Each list test calls this, so it can run alone or in any order. The list is one shared instance
// and a test expects exactly two entries, so building it again must replace the old entries and
// not add to them.
void BuildThemeList()
{
    std::string const root = ThemeFolder() + "/Skin Themes";
    CSkinThemeList::Instance().BuildObjectList(nullptr, root.c_str(), 0);
}

// Throwing takes control out of the fatal report and back to the test's catch block.
// std::runtime_error keeps its own copy of the text, so it can still be read there.
void ThrowOnFatal(char const*, char const* text)
{
    throw std::runtime_error(text);
}
} // namespace

TEST(SkinThemeList, ThemesLoadIntoTheClassTheirFileNames)
{
    BuildThemeList();
    CSkinThemeList& list = CSkinThemeList::Instance();
    ASSERT_EQ(list.GetNumItems(), 2u);
    // An entry's name is the file name without folder and extension. The tests below count on
    // "Plain" being entry 0 and "Workshop" entry 1.
    EXPECT_STREQ(list.GetString(0), "Plain");
    EXPECT_STREQ(list.GetString(1), "Workshop");
    auto* plain = dynamic_cast<CRAzadavAlphaTheme*>(list.GetObject(0u));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetOptions()->GetMargin(), 5);
    // The class comes from the first line inside the file; the name "Workshop" says nothing about
    // it.
    EXPECT_NE(dynamic_cast<CRAzadavClassicTheme*>(list.GetObject(1u)), nullptr);
}

TEST(SkinThemeList, SpecifierHandsItsThemeDownTheTree)
{
    BuildThemeList();
    CSkinTheme* plain = CSkinThemeList::Instance().GetObject(0u);

    CRAzadav* orphan = new CRAzadav(nullptr, "orphan");
    // A window without a parent gets the shared classic theme.
    EXPECT_EQ(orphan->GetSkinTheme(), CRAzadavClassicTheme::Instance());

    CThemeSpecifier* specifier = new CThemeSpecifier("Plain");
    EXPECT_EQ(specifier->GetSkinTheme(), plain);
    // The specifier takes the place of a parent window. It is deleted before the child is made, so
    // the window must hold the theme itself for the child to get it.
    CRAzadav* window = new CRAzadav(specifier, "window");
    delete specifier;
    CRAzadav* child = new CRAzadav(window, "child");
    EXPECT_EQ(window->GetSkinTheme(), plain);
    EXPECT_EQ(child->GetSkinTheme(), plain);
    // This shows that the theme was not only passed on but also applied while the window was being
    // built: 5 is the margin in Plain's file.
    EXPECT_EQ(window->GetEdgeMargin(), 5u);

    CThemeSpecifier byIndex(1u);
    EXPECT_EQ(byIndex.GetSkinTheme(), CSkinThemeList::Instance().GetObject(1u));
    // The list has two entries, so index 7 is out of range; the specifier then gives the "Plain"
    // theme and makes no fatal report.
    CThemeSpecifier pastTheEnd(7u);
    EXPECT_EQ(pastTheEnd.GetSkinTheme(), plain);

    delete child;
    delete window;
    delete orphan;
}

TEST(SkinThemeList, UnknownThemeNameIsTheListsFatalReport)
{
    BuildThemeList();
    // The hook has to be in place before the specifier is built, because the report is made inside
    // its constructor.
    SetFatalReportHookForTesting(&ThrowOnFatal);
    try
    {
        CThemeSpecifier missing("Glossy");
        // Reached only when the constructor returns, that is, when the unknown name was accepted.
        ADD_FAILURE() << "no fatal report";
    }
    catch (std::runtime_error const& report)
    {
        EXPECT_NE(std::string(report.what()).find("Glossy"), std::string::npos) << report.what();
    }
    // The hook is global, so it has to be taken out again for the tests that follow. Catching the
    // exception above is what lets control reach this line.
    SetFatalReportHookForTesting(nullptr);
}

TEST(SkinThemeList, MissingPlainThemeEndsWithStatus255)
{
    class TempDir temp;
    temp.WriteFile("Other.RAzadavSkin", "CRAzadavClassicTheme\r\n{\r\n}\r\n");
    // The expected outcome is the end of the process, which would take the whole test program with
    // it, so the steps run in a child and its exit status is checked. No hook is set here, so
    // nothing turns a fatal report into an exception.
    ChildResult r = RunInChild(
        [&]
        {
            CSkinThemeList::Instance().BuildObjectList(nullptr, temp.Path().c_str(), 0);
            CThemeSpecifier plain("Plain");
        });
    EXPECT_TRUE(r.exited && r.exitCode == 255) << r.Describe();
}

// ---------------------------------------------------------------------------
// Drawing a classic border

TEST(ClassicSkinBorder, BevelAndMarginedBackground)
{
    // The four bevel lines and the fill each have their own colour, so a pixel's colour tells
    // which part painted it.
    CClassicSkinBorder border;
    ASSERT_TRUE(ReadTextInto(&border, "CClassicSkinBorder\r\n{\r\n"
                                      "\tBackground Color=9,9,9,255\r\n"
                                      "\tTexture Margin=3\r\n"
                                      "\tTop Outer Color=255,0,0,255\r\n"
                                      "\tTop Inner Color=0,255,0,255\r\n"
                                      "\tBottom Inner Color=0,0,255,255\r\n"
                                      "\tBottom Outer Color=255,255,0,255\r\n"
                                      "}\r\n"));
    CFrame frame;
    frame.Initialize(12, 10, 32);
    frame.Fill(CColor(0, 0, 0, 255));
    CRect const rect = {0, 0, 12, 10};
    // With a margin of 3 the fill covers columns 3 to 8 (12 - 3 = 9 is excluded) and rows 3 to 6.
    // The bevel takes the two outermost rings, so the ring between them stays black.
    border.DrawBackground(&frame, rect);
    border.DrawHighlight(&frame, rect);

    // The values index the colours array below, so both must keep the same order.
    enum Expect
    {
        BLACK,
        TOP_OUTER,
        TOP_INNER,
        BOTTOM_INNER,
        BOTTOM_OUTER,
        FILL
    };
    CColor const colours[] = {CColor(0, 0, 0),   CColor(255, 0, 0),   CColor(0, 255, 0),
                              CColor(0, 0, 255), CColor(255, 255, 0), CColor(9, 9, 9)};
    // The corners show which line wins. The top outer colour has the whole top row and left
    // column, including 11,0 and 0,9, so the bottom outer one starts at 11,1 and 1,9. The inner
    // pair does the same one pixel further in: 10,1 and 1,8 belong to the top, 10,2 and 2,8 to the
    // bottom.
    struct
    {
        int x, y;
        Expect expect;
    } const cases[] = {
        {0, 0, TOP_OUTER},     {11, 0, TOP_OUTER},    {0, 9, TOP_OUTER},     {11, 1, BOTTOM_OUTER},
        {11, 8, BOTTOM_OUTER}, {11, 9, BOTTOM_OUTER}, {1, 9, BOTTOM_OUTER},  {1, 1, TOP_INNER},
        {10, 1, TOP_INNER},    {1, 8, TOP_INNER},     {10, 2, BOTTOM_INNER}, {10, 7, BOTTOM_INNER},
        {2, 8, BOTTOM_INNER},  {10, 8, BOTTOM_INNER}, {2, 2, BLACK},         {3, 3, FILL},
        {8, 6, FILL},          {9, 6, BLACK},         {8, 7, BLACK},         {2, 5, BLACK},
    };
    for (auto const& c : cases)
    {
        CColor got;
        ASSERT_TRUE(frame.PPoint(c.x, c.y, &got));
        CColor const& want = colours[c.expect];
        // Comparing the three channels as one vector makes a failure print the whole colour. Alpha
        // is left out.
        EXPECT_EQ((std::vector<unsigned>{got.GetRed(), got.GetGreen(), got.GetBlue()}),
                  (std::vector<unsigned>{want.GetRed(), want.GetGreen(), want.GetBlue()}))
            << "at " << c.x << "," << c.y;
    }
}

TEST(ClassicSkinBorder, TextureMarginsOfAnySize)
{
    // A margin past half the rectangle leaves nothing to paint; a negative
    // one paints past the rectangle, as far as the frame goes.
    struct
    {
        char const* margin;
        bool filled;
    } const cases[] = {{"6", false}, {"2147483647", false}, {"-1000", true}, {"-2147483648", true}};
    for (auto const& c : cases)
    {
        CClassicSkinBorder border;
        ASSERT_TRUE(ReadTextInto(&border, std::string("CClassicSkinBorder\r\n{\r\n"
                                                      "\tBackground Color=9,9,9,255\r\n"
                                                      "\tTexture Margin=") +
                                              c.margin + "\r\n}\r\n"));
        CFrame frame;
        frame.Initialize(12, 10, 32);
        frame.Fill(CColor(0, 0, 0, 255));
        border.DrawBackground(&frame, CRect{0, 0, 12, 10});
        // The two opposite corners show that a negative margin reaches the edges of the frame; the
        // middle point shows that a large one leaves nothing even there.
        for (CPoint const p : {CPoint{0, 0}, CPoint{6, 5}, CPoint{11, 9}})
        {
            CColor got;
            ASSERT_TRUE(frame.PPoint(p.x, p.y, &got));
            EXPECT_EQ(got.GetRed(), c.filled ? 9u : 0u) << c.margin << " at " << p.x << "," << p.y;
        }
    }
}

TEST(ClassicSkinBorder, TextureTilesFromTheFramesOrigin)
{
    EnsureLists();
    CClassicSkinBorder border;
    ASSERT_TRUE(ReadTextInto(&border, "CClassicSkinBorder\r\n{\r\n"
                                      "\tBackground Texture=Skin/Texture\r\n"
                                      "\tTexture Margin=1\r\n"
                                      "}\r\n"));
    CFrame frame;
    // The power-of-two tiling has 8-, 16- and 24-bit forms.
    frame.Initialize(12, 10, 24);
    frame.Fill(CColor(0, 0, 0, 255));
    // The theme names the texture and the border has to turn that into a frame. Without it there
    // would be nothing to tile, so the test stops here.
    ASSERT_NE(border.GetBackgroundTexture(), nullptr);
    border.DrawBackground(&frame, CRect{0, 0, 12, 10});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
        {
            CColor got;
            ASSERT_TRUE(frame.PPoint(x, y, &got));
            // A margin of 1 leaves columns 1 to 10 and rows 1 to 8; the pixels around them must
            // still be black.
            bool const inside = x >= 1 && x < 11 && y >= 1 && y < 9;
            // The pattern is counted from the frame's 0,0 and not from the corner of the painted
            // area: pixel 1,1 must show the texture's 1,1, red 30 and green 30, where a tile
            // started at the margin would give 0 and 0. Column 9 shows the repeat, as 9 % 8 = 1
            // gives red 30 again.
            unsigned const want[3] = {inside ? unsigned(x % 8) * 30 : 0u, inside ? unsigned(y % 8) * 30 : 0u,
                                      inside ? 200u : 0u};
            EXPECT_EQ((std::vector<unsigned>{got.GetRed(), got.GetGreen(), got.GetBlue()}),
                      (std::vector<unsigned>(want, want + 3)))
                << "at " << x << "," << y;
        }
}
