/*
 * Holds the colours, fade tables and texture pointers that windows share, and draws bevels with
 * them. BuildShadeSetOnce fills everything, guarded by a flag that ForgetShadeSet clears.
 * Box3DShade then picks a shade for the lit and the shaded edges and draws them ring by ring, with
 * palette tables at a default depth of 8 and blended colours otherwise. The set therefore has to
 * be built before a bevel is drawn, and at the same kind of depth, because the tables are filled
 * only at depth 8.
 */
#include "windows/ShadeSet.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CPalette.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/render/CBlitType.h"

CColor BrightenColor;
CColor ExtraBrightenColor;
CColor DarkenColor;
CColor ExtraDarkenColor;

CPalette ExtraDarkenTable;
CPalette DarkenTable;
CPalette BrightenTable;
CPalette ExtraBrightenTable;

// Null until the set is built, and still null afterwards if a texture was not found, so users have
// to check.
CFrameInterface* g_pBackgroundTextureFrame = nullptr;
CFrameInterface* g_pTitleBackgroundTextureFrame = nullptr;
CFrameInterface* g_pInactiveBackgroundTextureFrame = nullptr;
CFrameInterface* g_pInactiveTitleBackgroundTextureFrame = nullptr;

namespace
{
bool s_bShadeSetBuilt = false;

// A missing list or an unknown name gives null. The keep-loaded flag is set before the frame is
// fetched because the pointer stays in a global for the whole session.
CFrameInterface* LookUpTexture(CFrameList* list, char const* name)
{
    if (!list)
        return nullptr;
    unsigned const index = list->Find(name, CVirtualArray::kNotFound);
    if (index == CVirtualArray::kNotFound)
        return nullptr;
    list->SetAlwaysKeepLoadedFlag(index, true);
    return list->GetObject(name);
}
} // namespace

bool IsShadeSetBuilt()
{
    return s_bShadeSetBuilt;
}

void BuildShadeSetOnce()
{
    if (s_bShadeSetBuilt)
        return;
    // Set before the work, so a nested call returns at once. A texture that was not found is not
    // looked for again until ForgetShadeSet.
    s_bShadeSetBuilt = true;

    // The last number is the alpha: 24 of 255 blends in about 9% white, 128 about half black.
    BrightenColor.SetFast(255, 255, 255, 24);
    ExtraBrightenColor.SetFast(255, 255, 255, 48);
    DarkenColor.SetFast(0, 0, 0, 128);
    ExtraDarkenColor.SetFast(0, 0, 0, 160);

    if (CFrame::GetDefaultGraphicBitDepth() == 8)
    {
        CPalette* game = CBlitType::GetGamePalette();
        // Factors are in 128ths: 40 leaves about 31% of the lightness, 200 raises it to about
        // 156%.
        ExtraDarkenTable.InitializeFadeLookup(game, 40, 40, 40, 1, 255, 1, 255, nullptr);
        DarkenTable.InitializeFadeLookup(game, 80, 80, 80, 1, 255, 1, 255, nullptr);
        BrightenTable.InitializeFadeLookup(game, 200, 200, 200, 1, 255, 1, 255, nullptr);
        ExtraBrightenTable.InitializeFadeLookup(game, 245, 245, 245, 1, 255, 1, 255, nullptr);
    }

    CFrameList* textures = CRAzadav::GetFrameListWithUITextures();
    g_pBackgroundTextureFrame = LookUpTexture(textures, "Window Texture");
    g_pTitleBackgroundTextureFrame = LookUpTexture(textures, "Window Title Tile");
    g_pInactiveBackgroundTextureFrame = LookUpTexture(textures, "Inactive Window Texture");
    // Without an inactive texture, inactive windows share the active one. If that is missing too,
    // the pointer stays null.
    if (!g_pInactiveBackgroundTextureFrame)
        g_pInactiveBackgroundTextureFrame = g_pBackgroundTextureFrame;
    g_pInactiveTitleBackgroundTextureFrame = LookUpTexture(textures, "Inactive Window Title Tile");
    if (!g_pInactiveTitleBackgroundTextureFrame)
        g_pInactiveTitleBackgroundTextureFrame = g_pTitleBackgroundTextureFrame;
}

void ForgetShadeSet()
{
    // Only the pointers are dropped; colours and tables keep their values until the next build
    // writes them again.
    s_bShadeSetBuilt = false;
    g_pBackgroundTextureFrame = nullptr;
    g_pTitleBackgroundTextureFrame = nullptr;
    g_pInactiveBackgroundTextureFrame = nullptr;
    g_pInactiveTitleBackgroundTextureFrame = nullptr;
}

void Box3DShade(CFont* font, COffsetClippedProxyFrame* frame, CRect const* rect, CColor const&, CColor const&,
                CRAzadav::CBox3DShadeDirection direction, unsigned int sides, CRAzadav::CShadeIntensity intensity)
{
    if (direction == CRAzadav::SHADE_NONE)
        return;
    int thickness = 1;
    // Directions up to SHADE_FLAT_DARK scale with the font: a height of 23 gives 4 rings. A height
    // under 5, or no font, gives 0 and nothing is drawn. Later directions are one pixel thick.
    if (direction <= CRAzadav::SHADE_FLAT_DARK)
        thickness = font ? static_cast<int>(font->GetHeightWithoutDecenders() / 5) : 0;
    // Directions after SHADE_BLACK draw the right edge only, whatever the caller asked for. These
    // comparisons depend on the order of the enum.
    if (direction > CRAzadav::SHADE_BLACK)
        sides = 4;

    bool const extra = intensity == CRAzadav::SHADE_EXTRA;
    bool const tables = CFrame::GetDefaultGraphicBitDepth() == 8;
    // Directions without a case below keep these defaults: solid black, or the extra-dark table at
    // depth 8.
    CColor black(0, 0, 0, 255);
    CColor const* topColour = &black;
    CColor const* bottomColour = &black;
    CPalette* topTable = &ExtraDarkenTable;
    CPalette* bottomTable = &ExtraDarkenTable;
    CColor const& darken = extra ? ExtraDarkenColor : DarkenColor;
    CColor const& brighten = extra ? ExtraBrightenColor : BrightenColor;
    CPalette* darkenTable = extra ? &ExtraDarkenTable : &DarkenTable;
    CPalette* brightenTable = extra ? &ExtraBrightenTable : &BrightenTable;
    switch (direction)
    {
    // The light comes from the top left: a sunken box is dark at the top and left and bright at
    // the bottom and right. A raised one is the reverse.
    case CRAzadav::SHADE_SUNKEN:
        topColour = &darken;
        bottomColour = &brighten;
        topTable = darkenTable;
        bottomTable = brightenTable;
        break;
    case CRAzadav::SHADE_RAISED:
        topColour = &brighten;
        bottomColour = &darken;
        topTable = brightenTable;
        bottomTable = darkenTable;
        break;
    case CRAzadav::SHADE_FLAT_DARK:
        topColour = bottomColour = &darken;
        topTable = bottomTable = darkenTable;
        break;
    default:
        break;
    }

    // Rings that have shrunk to nothing in a small rectangle are skipped.
    auto edge = [&](int32_t l, int32_t t, int32_t r, int32_t b, bool top)
    {
        CRect box{l, t, r, b};
        if (box.IsEmpty())
            return;
        if (tables)
            frame->TransBox(&box, top ? topTable : bottomTable);
        else
            frame->FillBox(&box, top ? *topColour : *bottomColour);
    };
    int32_t const l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    // Ring i lies i pixels inside the rectangle. For (0, 0, 10, 8), ring 0 has its right edge at x
    // = 9, rows 1 to 6, and its bottom edge at y = 7 from x = 1. The top, bottom and left edges
    // own those corners, which would otherwise be blended twice.
    for (int i = 0; i < thickness; ++i)
    {
        if (sides & 2)
            edge(l + i, t + i, r - i, t + i + 1, true);
        if (sides & 1)
            edge(l + i, t + i, l + i + 1, b - i, true);
        if (sides & 4)
            edge(r - 1 - i, t + i + 1, r - i, b - 1 - i, false);
        if (sides & 8)
            edge(l + i + 1, b - 1 - i, r - i, b - i, false);
    }
}
