// Drawing of alpha borders, checked pixel by pixel against the placement
// rules: the texture anchored at the window's origin, corner alphas painted
// in place and drawn at their anchors (right and bottom ones extending left
// of and above them), the three bands with their side offsets, the clip
// widened to the parent's area, and the highlight frame's edges, corners
// and decals.
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/images/CFrameList.h"
#include "graphics/render/CBlitNormal.h"
#include "windows/CRAzadav.h"
#include "windows/skins/CRAzadavAlphaTheme.h"
#include "windows/skins/CSkinBorder.h"
#include "windows/skins/CSkinTheme.h"
#include "support/objects/ObjectTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Frames go into the global frame list once for the program. The list's
// first entry stands for "none" in a theme; if no other test filled it yet,
// a placeholder takes that place.
CFrame* AddFrame(char const* name, CFrame* frame)
{
    if (DefaultFrameList.GetNumItems() == 0)
    {
        CFrame* placeholder = new CFrame();
        placeholder->Initialize(8, 8, 16);
        placeholder->Fill(CColor(255, 0, 255, 255));
        DefaultFrameList.AddObjectToList(placeholder, "(none)");
    }
    DefaultFrameList.AddObjectToList(frame, name);
    return frame;
}

CFrame* Solid(int w, int h, int offsetX, int offsetY, CColor const& colour)
{
    CFrame* frame = new CFrame();
    frame->Initialize(unsigned(w), unsigned(h), 16);
    frame->Fill(colour);
    frame->SetUpperLeftOffset(offsetX, offsetY);
    return frame;
}

// A 16-bit frame whose pixel (x, y) is given, as pieces with two rings are.
CFrame* Painted(int w, int h, int offsetX, int offsetY, std::function<CColor(int, int)> const& colour)
{
    CFrame* frame = new CFrame();
    frame->Initialize(unsigned(w), unsigned(h), 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame->PSet(x, y, colour(x, y));
    frame->SetUpperLeftOffset(offsetX, offsetY);
    return frame;
}

// A corner alpha as the engine keeps it: 16-bit, run-length encoded with
// 8-bit alpha, copy runs only. Opaque but where `clear` says.
CFrame* CornerAlpha(int size, int offsetX, int offsetY, std::function<bool(int, int)> const& clear)
{
    CFrame* frame = new CFrame();
    frame->Initialize(unsigned(size), unsigned(size), 32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            frame->PSet(x, y, clear(x, y) ? CColor(0, 0, 0, 0) : CColor(255, 255, 255, 255));
    unsigned const fill = CFilterRLEColor0::GetMinFillSize();
    CFilterRLEColor0::SetMinFillSize(64);
    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    chain.Add(new CFilterChangeBitDepth(false, 16));
    chain.Add(new CFilterRLEColor0(CFilterRLEColor0::ALPHA_8_BIT));
    bool const ok = chain.Filter(frame);
    CFilterRLEColor0::SetMinFillSize(fill);
    EXPECT_TRUE(ok);
    EXPECT_EQ(frame->GetFlags(), FRAME_RLE_ALPHA8 | FRAME_DEPTH_16);
    frame->SetUpperLeftOffset(offsetX, offsetY);
    return frame;
}

// Every pixel its own colour; 8 x 8 so it tiles by masking.
CFrame* Texture(int seed)
{
    return Painted(8, 8, 0, 0,
                   [seed](int x, int y) { return CColor(x * 32, y * 32, (seed * 97) & 0xFF, 255); });
}

struct Fixture
{
    Fixture()
    {
        texture = AddFrame("Draw/Texture", Texture(1));
        otherTexture = AddFrame("Draw/Other Texture", Texture(2));
        // Top-left: its three outer pixels are cut. Bottom-right: the same,
        // mirrored, reaching left of and above its anchor.
        AddFrame("Draw/Corner TL", CornerAlpha(6, 0, 0, [](int x, int y) { return x + y < 2; }));
        AddFrame("Draw/Corner BR", CornerAlpha(6, -6, -6, [](int x, int y) { return x + y > 8; }));
        AddFrame("Draw/HL TL", Solid(4, 4, 0, 0, CColor(200, 0, 0, 255)));
        AddFrame("Draw/HL TR", Solid(4, 4, -4, 0, CColor(0, 200, 0, 255)));
        AddFrame("Draw/HL Special TR", Solid(4, 4, -4, 0, CColor(0, 200, 200, 255)));
        AddFrame("Draw/HL BL", Solid(4, 4, 0, -4, CColor(0, 0, 200, 255)));
        AddFrame("Draw/HL BR", Solid(4, 4, -4, -4, CColor(200, 200, 0, 255)));
        // Edges with two rings each: outer first.
        AddFrame("Draw/HL T", Painted(1, 2, 0, 0, [](int, int y) { return y == 0 ? Outer() : Inner(); }));
        AddFrame("Draw/HL B", Painted(1, 2, 0, -2, [](int, int y) { return y == 1 ? Outer() : Inner(); }));
        AddFrame("Draw/HL L", Painted(2, 1, 0, 0, [](int x, int) { return x == 0 ? Outer() : Inner(); }));
        AddFrame("Draw/HL R", Painted(2, 1, -2, 0, [](int x, int) { return x == 1 ? Outer() : Inner(); }));
        AddFrame("Draw/Decal Top", Solid(6, 3, -3, -5, CColor(240, 120, 0, 255)));
        AddFrame("Draw/Decal Right", Solid(2, 4, -1, -2, CColor(120, 0, 240, 255)));
    }
    static CColor Outer() { return CColor(250, 250, 250, 255); }
    static CColor Inner() { return CColor(100, 100, 100, 255); }
    CFrame* texture;
    CFrame* otherTexture;
};
Fixture& Frames()
{
    static Fixture fixture;
    return fixture;
}

// The raw 16-bit value a colour has in this frame format.
unsigned Raw(CColor const& colour)
{
    CFrame one;
    one.Initialize(1, 1, 16);
    one.PSet(0, 0, colour);
    return one.PPoint(0, 0);
}

int Mod(int a, int m)
{
    return ((a % m) + m) % m;
}

// A 100 x 80 target; a parent at (0, 0) of the given size and the window
// at (20, 16), 50 x 40. Drawing uses the window's coordinates.
class AlphaDrawing : public ::testing::Test
{
protected:
    static constexpr int kLeft = 20, kTop = 16, W = 50, H = 40;

    void SetUp() override
    {
        Frames();
        // Each test draws in a pass of its own, as the screen's frames do:
        // the paintings every alpha theme shares come from earlier tests.
        CSkinTheme::NoteDrawingPass();
        target.Initialize(100, 80, 16);
        target.Fill(CColor(10, 20, 30, 255));
        ground = target.PPoint(0, 0);
        parent = new CRAzadav(nullptr, "parent");
        CRect p = {0, 0, 100, 80};
        parent->SetPos(&p);
        window = new CRAzadav(parent, "window");
        parent->AddChild(window, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
        CRect w = {kLeft, kTop, kLeft + W, kTop + H};
        window->SetPos(&w);
        proxy.SetTarget(&target);
        proxy.SetUpperLeftOffset(-kLeft, -kTop);
        CRect own = {0, 0, W, H};
        proxy.SetClippingRect(&own);
    }
    void TearDown() override { delete parent; }

    void ShrinkParent(int width, int height)
    {
        CRect p = {0, 0, width, height};
        parent->SetPos(&p);
    }

    // The target's pixel at window coordinates.
    unsigned At(int x, int y) { return target.PPoint(kLeft + x, kTop + y); }
    unsigned TextureAt(CFrame* t, int x, int y) { return t->PPoint(Mod(x, 8), Mod(y, 8)); }

    CFrame target;
    unsigned ground = 0;
    CRAzadav* parent = nullptr;
    CRAzadav* window = nullptr;
    COffsetClippedProxyFrame proxy;
    CRAzadavAlphaTheme theme;
};

CAlphaSkinBorder* Border(std::string const& body)
{
    CAlphaSkinBorder* border = new CAlphaSkinBorder();
    EXPECT_TRUE(ReadTextInto(border, "CAlphaSkinBorder\r\n{\r\n" + body + "}\r\n"));
    return border;
}
} // namespace

TEST_F(AlphaDrawing, TextureWithoutCornersTilesTheWholeRectangleAndIgnoresTheOffsets)
{
    CAlphaSkinBorder* border = Border("\tBackground Texture=Draw/Texture\r\n"
                                      "\tLeft Side Offset=5\r\n\tBottom Side Offset=5\r\n");
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    for (int y = -kTop; y < 80 - kTop; ++y)
        for (int x = -kLeft; x < 100 - kLeft; ++x)
        {
            bool const inside = x >= 0 && x < W && y >= 0 && y < H;
            ASSERT_EQ(At(x, y), inside ? TextureAt(Frames().texture, x, y) : ground) << x << "," << y;
        }
    delete border;
}

TEST_F(AlphaDrawing, WithoutATextureTheRectangleIsFilledWithTheColour)
{
    CAlphaSkinBorder* border = Border("\tBackground Color=200,40,40,255\r\n");
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    unsigned const fill = Raw(CColor(200, 40, 40, 255));
    for (int y = -kTop; y < 80 - kTop; ++y)
        for (int x = -kLeft; x < 100 - kLeft; ++x)
        {
            bool const inside = x >= 0 && x < W && y >= 0 && y < H;
            ASSERT_EQ(At(x, y), inside ? fill : ground) << x << "," << y;
        }
    delete border;
    // The default colour is white at alpha 24: a faint lightening.
    CAlphaSkinBorder plain;
    EXPECT_EQ(plain.GetBackgroundColor().GetAlpha(), 24u);
    EXPECT_EQ(plain.GetBackgroundColor().GetRed(), 255u);
}

TEST_F(AlphaDrawing, CornersBandsAndSideOffsetsWithinTheParentsArea)
{
    // The parent ends 6 rows under the window: the bottom band's last two
    // rows (offset 8) fall outside it.
    ShrinkParent(100, kTop + H + 6);
    CAlphaSkinBorder* border = Border("\tBackground Texture=Draw/Texture\r\n"
                                      "\tTop Left Alpha=Draw/Corner TL\r\n"
                                      "\tBottom Right Alpha=Draw/Corner BR\r\n"
                                      "\tLeft Side Offset=3\r\n"
                                      "\tRight Side Offset=2\r\n"
                                      "\tBottom Side Offset=8\r\n");
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);

    // T = 6 (the top-left corner's bottom), B = 40 - 6 = 34.
    auto expected = [&](int x, int y) -> bool
    {
        if (y >= H + 6)
            return false; // outside the parent
        if (x >= 0 && x < 6 && y >= 0 && y < 6)
            return x + y >= 2; // top-left corner alpha
        if (x >= W - 6 && x < W && y >= H - 6 && y < H)
            return (x - (W - 6)) + (y - (H - 6)) <= 8; // bottom-right corner alpha
        if (y >= 6 && y < 34 && x >= -3 && x < W + 2)
            return true; // middle band, with the left and right offsets
        if (y >= 0 && y < 6 && x >= 6 && x < W)
            return true; // top band, no top offset
        if (y >= 34 && y < H + 8 && x >= 0 && x < W - 6)
            return true; // bottom band, down to the bottom offset
        return false;
    };
    for (int y = -kTop; y < 80 - kTop; ++y)
        for (int x = -kLeft; x < 100 - kLeft; ++x)
            ASSERT_EQ(At(x, y), expected(x, y) ? TextureAt(Frames().texture, x, y) : ground) << x << "," << y;

    // The window's own clip is back.
    CRect clip;
    proxy.GetClippingRect(&clip);
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.bottom, H);
    delete border;
}

TEST_F(AlphaDrawing, CornerAlphasKeepTheLastTexturePaintedIntoThem)
{
    CAlphaSkinBorder* first =
        Border("\tBackground Texture=Draw/Texture\r\n\tBottom Right Alpha=Draw/Corner BR\r\n");
    CAlphaSkinBorder* second =
        Border("\tBackground Texture=Draw/Other Texture\r\n\tBottom Right Alpha=Draw/Corner BR\r\n");
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, first);
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, second);
    // The corner on its own now shows the second texture as it lay under
    // the window's bottom-right corner.
    CFrame* corner = DefaultFrameList.GetObject("Draw/Corner BR");
    ASSERT_NE(corner, nullptr);
    CFrame out;
    out.Initialize(6, 6, 16);
    out.Fill(CColor(10, 20, 30, 255));
    out.Blit(corner, 6L, 6L, &BlitNormal);
    EXPECT_EQ(out.PPoint(0, 0), TextureAt(Frames().otherTexture, W - 6, H - 6));
    EXPECT_EQ(out.PPoint(3, 2), TextureAt(Frames().otherTexture, W - 3, H - 4));
    EXPECT_EQ(out.PPoint(5, 5), ground); // cut away
    delete first;
    delete second;
}

namespace
{
std::string const kFrameParts = "\tTop Left Highlight=Draw/HL TL\r\n"
                                "\tTop Center Highlight=Draw/HL T\r\n"
                                "\tTop Right Highlight=Draw/HL TR\r\n"
                                "\tCenter Left Highlight=Draw/HL L\r\n"
                                "\tCenter Right Highlight=Draw/HL R\r\n"
                                "\tBottom Left Highlight=Draw/HL BL\r\n"
                                "\tBottom Center Highlight=Draw/HL B\r\n"
                                "\tBottom Right Highlight=Draw/HL BR\r\n";
} // namespace

TEST_F(AlphaDrawing, HighlightEdgesCornersAndDecals)
{
    CAlphaSkinBorder* border = Border(kFrameParts + "\tTop Center Decal=Draw/Decal Top\r\n"
                                                    "\tRight Center Decal=Draw/Decal Right\r\n"
                                                    "\tSpecial Top Right Highlight=Draw/HL Special TR\r\n");
    theme.DrawABorderHighlight(window, &proxy, CRect{0, 0, W, H}, border,
                               CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    unsigned const outer = Raw(Fixture::Outer()), inner = Raw(Fixture::Inner());
    auto expected = [&](int x, int y) -> unsigned
    {
        // Decals last: the top one at (25, 0) reaches 5 rows above the
        // window, the right one at (50, 20) one column past it.
        if (x >= 22 && x < 28 && y >= -5 && y < -2)
            return Raw(CColor(240, 120, 0, 255));
        if (x >= 49 && x < 51 && y >= 18 && y < 22)
            return Raw(CColor(120, 0, 240, 255));
        // Corners over the edges.
        if (x >= 0 && x < 4 && y >= 0 && y < 4)
            return Raw(CColor(200, 0, 0, 255));
        if (x >= W - 4 && x < W && y >= 0 && y < 4)
            return Raw(CColor(0, 200, 0, 255));
        if (x >= 0 && x < 4 && y >= H - 4 && y < H)
            return Raw(CColor(0, 0, 200, 255));
        if (x >= W - 4 && x < W && y >= H - 4 && y < H)
            return Raw(CColor(200, 200, 0, 255));
        // Top edge from the top-left's right - 1 to W + the top-right's left.
        if (x >= 3 && x < W - 4 && y >= 0 && y < 2)
            return y == 0 ? outer : inner;
        // Bottom edge likewise, its rings in order whatever H is.
        if (x >= 3 && x < W - 4 && y >= H - 2 && y < H)
            return y == H - 1 ? outer : inner;
        // Left edge from the top-left's bottom - 1 to H + the bottom-left's top.
        if (x >= 0 && x < 2 && y >= 3 && y < H - 4)
            return x == 0 ? outer : inner;
        // Right edge: one column further left than the piece, repeating its
        // outer column there.
        if (x >= W - 3 && x < W && y >= 3 && y < H - 4)
            return x == W - 2 ? inner : outer;
        return ground;
    };
    for (int y = -kTop; y < 80 - kTop; ++y)
        for (int x = -kLeft; x < 100 - kLeft; ++x)
            ASSERT_EQ(At(x, y), expected(x, y)) << x << "," << y;
    delete border;
}

TEST_F(AlphaDrawing, OverlappingCornersRunTheEdgesFullLength)
{
    CAlphaSkinBorder* border = Border(kFrameParts + "\tOverlap Corners=1\r\n\tTop Overlap Ammount=2\r\n");
    theme.DrawABorderHighlight(window, &proxy, CRect{0, 0, W, H}, border,
                               CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    unsigned const outer = Raw(Fixture::Outer()), inner = Raw(Fixture::Inner());
    // The top edge reaches two pixels past both ends; the bottom edge only
    // the window's width.
    EXPECT_EQ(At(-2, 0), outer);
    EXPECT_EQ(At(-1, 1), inner);
    EXPECT_EQ(At(W + 1, 0), outer);
    EXPECT_EQ(At(-3, 0), ground);
    EXPECT_EQ(At(W + 2, 0), ground);
    EXPECT_EQ(At(-1, H - 1), ground);
    EXPECT_EQ(At(W, H - 1), ground);
    EXPECT_EQ(At(20, H - 1), outer);
    delete border;
}

TEST_F(AlphaDrawing, TheSpecialTopRightHighlightOnlyWithTheOptionAndWhenSet)
{
    struct
    {
        bool special;
        CRAzadavAlphaTheme::CTopRightCornerOption option;
        CColor want;
    } const cases[] = {
        {true, CRAzadavAlphaTheme::TOP_RIGHT_SPECIAL, CColor(0, 200, 200, 255)},
        {false, CRAzadavAlphaTheme::TOP_RIGHT_SPECIAL, CColor(0, 200, 0, 255)},
        {true, CRAzadavAlphaTheme::TOP_RIGHT_NORMAL, CColor(0, 200, 0, 255)},
    };
    for (auto const& c : cases)
    {
        target.Fill(CColor(10, 20, 30, 255));
        CAlphaSkinBorder* border =
            Border(kFrameParts + (c.special ? "\tSpecial Top Right Highlight=Draw/HL Special TR\r\n" : ""));
        theme.DrawABorderHighlight(window, &proxy, CRect{0, 0, W, H}, border, c.option);
        EXPECT_EQ(At(W - 1, 0), Raw(c.want)) << c.special << " " << c.option;
        delete border;
    }
}

TEST_F(AlphaDrawing, UnsetHighlightsAreSkippedNotDrawnAsTheListsFirstFrame)
{
    // Only the top-left piece: nothing of the list's first entry appears.
    CAlphaSkinBorder* border = Border("\tTop Left Highlight=Draw/HL TL\r\n");
    theme.DrawABorderHighlight(window, &proxy, CRect{0, 0, W, H}, border,
                               CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    for (int y = -kTop; y < 80 - kTop; ++y)
        for (int x = -kLeft; x < 100 - kLeft; ++x)
        {
            bool const corner = x >= 0 && x < 4 && y >= 0 && y < 4;
            ASSERT_EQ(At(x, y), corner ? Raw(CColor(200, 0, 0, 255)) : ground) << x << "," << y;
        }
    delete border;
    // Without the top-left piece no highlight is drawn at all.
    std::string parts = kFrameParts;
    parts.erase(0, parts.find("\r\n") + 2);
    border = Border(parts);
    theme.DrawABorderHighlight(window, &proxy, CRect{0, 0, W, H}, border,
                               CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    EXPECT_EQ(At(W - 1, 0), ground);
    EXPECT_EQ(At(10, 0), ground);
    delete border;
}

TEST_F(AlphaDrawing, BorderWithoutItsBackgroundDrawsOnlyTheHighlight)
{
    CClassicSkinBorder classic;
    ASSERT_TRUE(ReadTextInto(&classic, "CClassicSkinBorder\r\n{\r\n\tBackground Color=9,9,9,255\r\n"
                                       "\tTop Outer Color=255,0,0,255\r\n}\r\n"));
    theme.DrawABorder(window, &proxy, CRect{0, 0, W, H}, &classic, false,
                      CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    EXPECT_EQ(At(0, 0), Raw(CColor(255, 0, 0, 255)));
    EXPECT_EQ(At(10, 10), ground);
    theme.DrawABorder(window, &proxy, CRect{0, 0, W, H}, &classic, true,
                      CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    EXPECT_EQ(At(10, 10), Raw(CColor(9, 9, 9, 255)));
}

namespace
{
// Every pixel of the target, to compare two drawings.
std::vector<unsigned> Pixels(CFrame& target)
{
    std::vector<unsigned> pixels;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            pixels.push_back(target.PPoint(x, y));
    return pixels;
}
} // namespace

TEST_F(AlphaDrawing, PixelAmountsOfAnySizeFromAThemeFileDrawAsFarAsTheParentsArea)
{
    // A theme file may hold any 32-bit amount. Side offsets and the top
    // overlap past the parent's edge look like those that just reach it;
    // negative ones past the window's own size leave their band empty.
    struct
    {
        char const* reaching;
        char const* extreme;
    } const cases[] = {{"1000", "2147483647"}, {"-1000", "-2147483648"}};
    for (auto const& c : cases)
    {
        std::vector<unsigned> drawn[2];
        for (int i = 0; i < 2; ++i)
        {
            std::string const v = i == 0 ? c.reaching : c.extreme;
            CAlphaSkinBorder* border =
                Border(kFrameParts +
                       "\tBackground Texture=Draw/Texture\r\n"
                       "\tTop Left Alpha=Draw/Corner TL\r\n"
                       "\tBottom Right Alpha=Draw/Corner BR\r\n"
                       "\tLeft Side Offset=" +
                       v + "\r\n\tTop Side Offset=" + v + "\r\n\tRight Side Offset=" + v +
                       "\r\n\tBottom Side Offset=" + v + "\r\n\tTop Overlap Ammount=" + v + "\r\n");
            target.Fill(CColor(10, 20, 30, 255));
            theme.DrawABorder(window, &proxy, CRect{0, 0, W, H}, border, true,
                              CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
            drawn[i] = Pixels(target);
            delete border;
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << c.extreme;
        // The middle band reaches the parent's left edge, or is not there.
        bool const reaches = c.reaching[0] != '-';
        EXPECT_EQ(drawn[1][(kTop + 20) * 100], reaches ? TextureAt(Frames().texture, -kLeft, 20) : ground)
            << c.extreme;
    }
}

namespace
{
// A target that notes the content version of every frame drawn into it.
class NotingTarget : public CFrame
{
public:
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
              CBlitType const* blitType) override
    {
        versions.push_back(source->GetContentVersion());
        return CFrame::Blit(source, sourceRect, destRect, blitType);
    }
    std::vector<uint64_t> versions;
};

// A 100 x 80 target cleared to the ground colour.
void Clear(CFrame* target)
{
    target->Fill(CColor(10, 20, 30, 255));
}
} // namespace

// Two windows of different sizes share one corner; each background drawn
// again must draw exactly what it drew before, from frames whose contents
// did not change in between (a session compares them by content version).
TEST_F(AlphaDrawing, SharedCornersAreDrawnFromPaintingsThatStayAsTheyWere)
{
    CAlphaSkinBorder* border = Border("\tBackground Texture=Draw/Texture\r\n"
                                      "\tTop Left Alpha=Draw/Corner TL\r\n"
                                      "\tBottom Right Alpha=Draw/Corner BR\r\n");
    NotingTarget noting;
    noting.Initialize(100, 80, 16);
    proxy.SetTarget(&noting);
    proxy.SetUpperLeftOffset(-kLeft, -kTop);
    CRect const own = {0, 0, W, H};
    proxy.SetClippingRect(&own);
    CRect const sizes[] = {{0, 0, W, H}, {0, 0, 29, 21}};
    std::vector<uint64_t> rounds[2][2];
    CFrame pictures[2][2];
    for (int round = 0; round < 2; ++round)
        for (int s = 0; s < 2; ++s)
        {
            Clear(&noting);
            noting.versions.clear();
            theme.DrawAnAlphaBackground(window, &proxy, sizes[s], border);
            rounds[round][s] = noting.versions;
            pictures[round][s].Initialize(&noting);
        }
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ(rounds[1][s], rounds[0][s]) << "size " << s;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(pictures[1][s].PPoint(x, y), pictures[0][s].PPoint(x, y))
                    << s << ": " << x << "," << y;
    }
    // The smaller window's bottom-right corner shows the texture as it lies
    // there (its cut pixels the ground), and the corner itself keeps that
    // last painting.
    Clear(&noting);
    theme.DrawAnAlphaBackground(window, &proxy, sizes[1], border);
    EXPECT_EQ(noting.PPoint(kLeft + 29 - 6, kTop + 21 - 6), TextureAt(Frames().texture, 29 - 6, 21 - 6));
    EXPECT_EQ(noting.PPoint(kLeft + 28, kTop + 20), ground);
    CFrame* corner = DefaultFrameList.GetObject("Draw/Corner BR");
    CFrame out;
    out.Initialize(6, 6, 16);
    out.Fill(CColor(10, 20, 30, 255));
    out.Blit(corner, 6L, 6L, &BlitNormal);
    EXPECT_EQ(out.PPoint(3, 2), TextureAt(Frames().texture, 29 - 3, 21 - 4));
    proxy.SetTarget(&target);
    delete border;
}

// What a kept painting was made from may change in place: the texture's
// pixels, or the corner's shape. The next draw shows the change.
TEST_F(AlphaDrawing, CornerPaintingsFollowChangesOfTheTextureAndTheCorner)
{
    // Frames of their own each time: this test changes them.
    static int s_Run = 0;
    std::string const suffix = std::to_string(++s_Run);
    CFrame* texture = AddFrame(("Draw/Changing Texture " + suffix).c_str(), Texture(3));
    CFrame* corner = AddFrame(("Draw/Changing Corner " + suffix).c_str(),
                              CornerAlpha(6, -6, -6, [](int, int) { return false; }));
    CAlphaSkinBorder* border = Border("\tBackground Texture=Draw/Changing Texture " + suffix +
                                      "\r\n\tBottom Right Alpha=Draw/Changing Corner " + suffix + "\r\n");
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    EXPECT_EQ(At(W - 1, H - 1), TextureAt(texture, W - 1, H - 1));

    // New texture pixels, drawn in place.
    texture->Fill(CColor(0, 200, 100, 255));
    unsigned const green = Raw(CColor(0, 200, 100, 255));
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    EXPECT_EQ(At(W - 1, H - 1), green);
    EXPECT_EQ(At(W - 6, H - 6), green);

    // A new shape for the corner: its lower-right pixels cut.
    CFrame* reshaped = CornerAlpha(6, -6, -6, [](int x, int y) { return x + y > 8; });
    {
        // The corner takes the reshaped frame's runs over.
        uint32_t size = 0;
        std::memcpy(&size, reshaped->GetBuffer(), 4);
        uint8_t* stream = CFrame::AllocateBufferToOverwrite(size);
        uint32_t* rows = CFrame::AllocateScanTable(6);
        std::memcpy(stream, reshaped->GetBuffer(), size);
        std::memcpy(rows, reshaped->GetYTable(), 6 * 4);
        corner->SetFlags(reshaped->GetFlags());
        corner->ReplaceBits(stream, rows);
    }
    delete reshaped;
    target.Fill(CColor(10, 20, 30, 255));
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    EXPECT_EQ(At(W - 6, H - 6), green);
    EXPECT_EQ(At(W - 1, H - 1), ground); // cut away now
    delete border;
}

namespace
{
// A target that keeps, as a surface recording its calls does, the frames
// drawn into it by address with their versions: those unchanged since the
// pass began (the others a recorder copies). Once the pass is over it reads
// them again, as the recorder does before drawing some of them again.
class KeepingTarget : public CFrame
{
public:
    void StartPass()
    {
        CSkinTheme::NoteDrawingPass();
        m_Start = CFrame::GetLastContentVersion();
        kept.clear();
    }
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
              CBlitType const* blitType) override
    {
        if (source->GetContentVersion() <= m_Start)
            kept.push_back({source, source->GetContentVersion()});
        return CFrame::Blit(source, sourceRect, destRect, blitType);
    }
    // The kept frames whose version is not the one they were drawn with.
    int Changed() const
    {
        int changed = 0;
        for (auto const& k : kept)
            changed += k.first->GetContentVersion() != k.second;
        return changed;
    }
    // The kept frames other than the texture: the corners' paintings.
    size_t KeptOtherThan(CFrameInterface const* texture) const
    {
        return size_t(
            std::count_if(kept.begin(), kept.end(), [&](auto const& k) { return k.first != texture; }));
    }
    std::vector<std::pair<CFrameInterface const*, uint64_t>> kept;

private:
    uint64_t m_Start = 0;
};
} // namespace

// A painting drawn in a pass is read again after it, by address: nothing in
// the pass may free it, neither a second theme painting the same corners in
// place nor more sizes than paintings kept. Two themes sharing corners draw
// from the same paintings, so a pass drawn again draws the same frames.
TEST_F(AlphaDrawing, PaintingsDrawnInAPassStayAsTheyWereUntilThePassIsOver)
{
    CAlphaSkinBorder* border = Border("\tBackground Texture=Draw/Texture\r\n"
                                      "\tTop Left Alpha=Draw/Corner TL\r\n"
                                      "\tBottom Right Alpha=Draw/Corner BR\r\n");
    KeepingTarget keeping;
    keeping.Initialize(100, 80, 16);
    proxy.SetTarget(&keeping);
    CRAzadavAlphaTheme second;
    struct CDraw
    {
        CRAzadavAlphaTheme* theme;
        int width;
    };
    // Every button drawn by its theme at its width (40 rows high).
    auto drawPass = [&](std::vector<CDraw> const& draws)
    {
        keeping.StartPass();
        for (CDraw const& d : draws)
            d.theme->DrawAnAlphaBackground(window, &proxy, CRect{0, 0, d.width, H}, border);
    };

    CFrameInterface const* const texture = Frames().texture;
    {
        SCOPED_TRACE("every third drawn by a second theme");
        // The first theme draws first and last: a pass starts with the
        // paintings of the one before.
        std::vector<CDraw> draws;
        for (int i = 0; i < 10; ++i)
            draws.push_back({i % 3 == 2 ? &second : &theme, 30 + i});
        drawPass(draws);
        drawPass(draws);
        EXPECT_EQ(keeping.Changed(), 0);
        auto const drawn = keeping.kept;
        drawPass(draws);
        EXPECT_EQ(keeping.Changed(), 0);
        EXPECT_EQ(keeping.kept, drawn) << "the same frames, unchanged";
        EXPECT_EQ(keeping.KeptOtherThan(texture), 2 * draws.size()) << "no corner painted again";
    }
    {
        SCOPED_TRACE("more widths than paintings kept");
        std::vector<CDraw> draws;
        for (int width = 10; width < 80; ++width)
            draws.push_back({&theme, width});
        drawPass(draws);
        // The other way: the paintings kept from the first pass are drawn
        // first, then more are made than are kept.
        std::reverse(draws.begin(), draws.end());
        drawPass(draws);
        EXPECT_EQ(keeping.Changed(), 0);
        drawPass(draws);
        EXPECT_EQ(keeping.Changed(), 0);
        // Most widths are drawn from kept paintings all the same.
        EXPECT_GT(keeping.KeptOtherThan(texture), 3 * draws.size() / 2);
    }
    proxy.SetTarget(&target);
    delete border;
}

// A corner moved about its anchor in place (a new offset, its pixels as
// they were) lands elsewhere: the painting drawn is made again, not the one
// kept from before the move.
TEST_F(AlphaDrawing, ACornerMovedInPlaceIsDrawnWhereItNowLands)
{
    static int s_Run = 0;
    std::string const name = "Draw/Moved Corner " + std::to_string(++s_Run);
    CFrame* corner = AddFrame(name.c_str(), CornerAlpha(6, -6, -6, [](int x, int y) { return x + y > 8; }));
    CAlphaSkinBorder* border =
        Border("\tBackground Texture=Draw/Texture\r\n\tBottom Right Alpha=" + name + "\r\n");
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    EXPECT_EQ(At(W - 6, H - 1), TextureAt(Frames().texture, W - 6, H - 1));
    EXPECT_EQ(At(W - 6, H), ground);

    // One row lower: the corner's last row lies under the window now.
    corner->SetUpperLeftOffset(-6, -5);
    Clear(&target);
    theme.DrawAnAlphaBackground(window, &proxy, CRect{0, 0, W, H}, border);
    EXPECT_EQ(At(W - 6, H), TextureAt(Frames().texture, W - 6, H));
    EXPECT_EQ(At(W - 1, H), ground); // the corner's cut pixel
    EXPECT_EQ(At(W - 2, H - 1), TextureAt(Frames().texture, W - 2, H - 1));
    delete border;
}
