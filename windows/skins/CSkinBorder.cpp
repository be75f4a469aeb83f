/*
 * Describes the look of the borders as named properties bound to fields by byte offset, and paints
 * the classic kind. Each class registers its own properties, and each constructor then resets just
 * the fields its class declares, so a border is filled in from base to derived. The alpha border
 * is data only here; its fields are read through getters by whoever draws it.
 */
#include "windows/skins/CSkinBorder.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CListProperty.h"
#include "graphics/frames/CColorProperty.h"
#include "graphics/frames/CRect.h"
#include "graphics/render/CTilingBlitType.h"
#include "graphics/images/CFrameList.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// The four numbers are the default colour, and alpha is made part of the property: 255, 255, 255,
// 24 is white at about 9 percent.
CColorProperty* ColourWithAlpha(char const* name, unsigned offset, unsigned size, unsigned char r,
                                unsigned char g, unsigned char b, unsigned char a)
{
    CColorProperty* property = new CColorProperty(name, offset, size, nullptr, 1, r, g, b, a, nullptr);
    property->SetIncludeAlpha(true);
    return property;
}

// The field holds a position in DefaultFrameList, not a pointer, so it must be turned into a frame
// with GetFrameOfIndex, which also handles 0 and indexes past the end.
CListProperty* FrameIndex(char const* name, unsigned offset, unsigned size)
{
    return new CListProperty(name, offset, size, nullptr, &DefaultFrameList, 1, nullptr, nullptr, false);
}

// The raw amount lands in the field; the getters apply LimitThemePixels, so drawing code should
// use those and not the field.
CIntProperty* Pixels(char const* name, unsigned offset, unsigned size)
{
    return new CIntProperty(name, "Pixels", offset, size, nullptr, 1, 0, nullptr, 0, 0);
}
} // namespace

void SetOwnPropertyDefaults(CObject* object, CClassInfo const* classInfo)
{
    // The fields lie at the descriptors' offsets from the object itself.
    CInstanceData* instance = reinterpret_cast<CInstanceData*>(object);
    // Inherited descriptors come first in the list, so starting at the base count skips fields
    // that the base constructor has already set.
    for (unsigned i = classInfo->GetBasePropertyCount(); i < classInfo->GetNumItems(); ++i)
        classInfo->GetProperty(i)->ResetToDefault(instance);
}

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_ABSTRACT_CLASS(CSkinBorder, CObject, 0.0f)

void CSkinBorder::AddProperties()
{
    typedef CSkinBorder C;
    CListProperty* texture =
        FrameIndex("Texture/Background Texture", OFS(C, m_BackgroundTexture), SZ(C, m_BackgroundTexture));
    // The filter is handed over by address, so it is static and outlives this call.
    static CFilterFrameListToOnlyPowerOfTwo s_PowerOfTwoOnly(&DefaultFrameList);
    texture->SetListFilter(&s_PowerOfTwoOnly);
    AddProperty(texture);
    AddProperty(ColourWithAlpha("Background Color", OFS(C, m_BackgroundColor), SZ(C, m_BackgroundColor), 255,
                                255, 255, 24));
}

CSkinBorder::CSkinBorder()
{
    InitProperties();
    // SGetClassInfo names CSkinBorder here even while a derived border is being built, so the
    // derived fields, not yet constructed, are left to their own constructor.
    SetOwnPropertyDefaults(this, SGetClassInfo());
}

CSkinBorder::~CSkinBorder()
{
    FreeProperties();
}

CFrame* CSkinBorder::GetFrameOfIndex(uint32_t index)
{
    // With 10 items in the list, indexes 1 to 9 reach a frame.
    if (index == 0 || index >= DefaultFrameList.GetNumItems())
        return nullptr;
    return DefaultFrameList.GetObject(index);
}

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_CLASS(CClassicSkinBorder, CSkinBorder, 0.0f)

void CClassicSkinBorder::AddProperties()
{
    typedef CClassicSkinBorder C;
    AddProperty(Pixels("Texture Margin", OFS(C, m_TextureMargin), SZ(C, m_TextureMargin)));
    // By default the top and left strokes are a faint white and the bottom and right ones a
    // half-opaque black, which makes the border look raised.
    AddProperty(ColourWithAlpha("Top Outer Color", OFS(C, m_TopOuterColor), SZ(C, m_TopOuterColor), 255, 255,
                                255, 24));
    AddProperty(ColourWithAlpha("Top Inner Color", OFS(C, m_TopInnerColor), SZ(C, m_TopInnerColor), 255, 255,
                                255, 24));
    AddProperty(ColourWithAlpha("Bottom Inner Color", OFS(C, m_BottomInnerColor), SZ(C, m_BottomInnerColor),
                                0, 0, 0, 128));
    AddProperty(ColourWithAlpha("Bottom Outer Color", OFS(C, m_BottomOuterColor), SZ(C, m_BottomOuterColor),
                                0, 0, 0, 128));
}

CClassicSkinBorder::CClassicSkinBorder()
{
    InitProperties();
    SetOwnPropertyDefaults(this, SGetClassInfo());
}

CClassicSkinBorder::~CClassicSkinBorder()
{
    FreeProperties();
}

void CClassicSkinBorder::DrawBackground(CFrameInterface* frame, CRect const& rect) const
{
    int32_t const margin = GetTextureMargin();
    // A 100 by 40 rectangle at the origin with margin 3 becomes (3, 3, 97, 37). A margin of 20
    // leaves no height and nothing is painted; a negative margin grows the rectangle.
    CRect inset = {rect.left + margin, rect.top + margin, rect.right - margin, rect.bottom - margin};
    if (inset.IsEmpty())
        return;
    if (CFrame* texture = GetBackgroundTexture())
    {
        // Source and destination alike: the texture keeps its phase with
        // the frame's origin wherever the border lies.
        CRect source = inset;
        frame->Blit(texture, &source, &inset, &BlitNormalWrap);
        return;
    }
    frame->FillBox(&inset, m_BackgroundColor);
}

void CClassicSkinBorder::DrawHighlight(CFrameInterface* frame, CRect const& rect) const
{
    int32_t const l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Outer ring first, then the inner one; each stroke's right and bottom
    // are exclusive.
    frame->FillBox(l, t, r, t + 1, m_TopOuterColor);
    frame->FillBox(l, t, l + 1, b, m_TopOuterColor);
    // The right stroke stops short of both ends, leaving the corners to the top and bottom
    // strokes. For a 10 by 10 rectangle at the origin it covers column 9, rows 1 to 8, and the
    // bottom stroke covers row 9, columns 1 to 9.
    frame->FillBox(r - 1, t + 1, r, b - 1, m_BottomOuterColor);
    frame->FillBox(l + 1, b - 1, r, b, m_BottomOuterColor);
    // The same pattern one pixel further in: in that rectangle the top stroke covers row 1,
    // columns 1 to 8, and the right one column 8, rows 2 to 7.
    frame->FillBox(l + 1, t + 1, r - 1, t + 2, m_TopInnerColor);
    frame->FillBox(l + 1, t + 1, l + 2, b - 1, m_TopInnerColor);
    frame->FillBox(r - 2, t + 2, r - 1, b - 2, m_BottomInnerColor);
    frame->FillBox(l + 2, b - 2, r - 1, b - 1, m_BottomInnerColor);
}

// ---------------------------------------------------------------------------

NIMBREL_IMPLEMENT_CLASS(CAlphaSkinBorder, CSkinBorder, 0.0f)

void CAlphaSkinBorder::AddProperties()
{
    typedef CAlphaSkinBorder C;
    // The names must stay in the order of CCorner, because the loop index picks both the name and
    // the array element.
    static char const* const kCorners[NUM_CORNERS] = {"Texture/Top Left Alpha", "Texture/Top Right Alpha",
                                                      "Texture/Bottom Left Alpha",
                                                      "Texture/Bottom Right Alpha"};
    for (unsigned i = 0; i < NUM_CORNERS; ++i)
        AddProperty(
            FrameIndex(kCorners[i], OFS(C, m_CornerAlpha[0]) + i * sizeof(uint32_t), sizeof(uint32_t)));
    // Ordered as CSide: left, top, right, bottom. Swapping two names would load one side's offset
    // into the other.
    static char const* const kSides[NUM_SIDES] = {"Texture/Left Side Offset", "Texture/Top Side Offset",
                                                  "Texture/Right Side Offset", "Texture/Bottom Side Offset"};
    for (unsigned i = 0; i < NUM_SIDES; ++i)
        AddProperty(Pixels(kSides[i], OFS(C, m_SideOffset[0]) + i * sizeof(int32_t), sizeof(int32_t)));
    // Ordered as CHighlight, row by row without the middle; index 3 is the center left piece, 12
    // bytes into the array.
    static char const* const kHighlights[NUM_HIGHLIGHTS] = {
        "Frame/Top Left Highlight",      "Frame/Top Center Highlight",   "Frame/Top Right Highlight",
        "Frame/Center Left Highlight",   "Frame/Center Right Highlight", "Frame/Bottom Left Highlight",
        "Frame/Bottom Center Highlight", "Frame/Bottom Right Highlight"};
    for (unsigned i = 0; i < NUM_HIGHLIGHTS; ++i)
        AddProperty(
            FrameIndex(kHighlights[i], OFS(C, m_Highlight[0]) + i * sizeof(uint32_t), sizeof(uint32_t)));
    AddProperty(new CBoolProperty("Frame/Overlap Corners", OFS(C, m_OverlapCorners), SZ(C, m_OverlapCorners),
                                  nullptr, 1, false, nullptr));
    // The misspelling is the name stored in every theme file.
    AddProperty(new CIntProperty("Frame/Top Overlap Ammount", OFS(C, m_TopOverlapAmount),
                                 SZ(C, m_TopOverlapAmount), nullptr, 1, 0, nullptr, 0, 0));
    AddProperty(FrameIndex("Frame/Special Top Right Highlight", OFS(C, m_SpecialTopRightHighlight),
                           SZ(C, m_SpecialTopRightHighlight)));
    // Ordered as CDecal: top, bottom, left, right. This differs from the side offsets, so a CSide
    // value cannot index the decals.
    static char const* const kDecals[NUM_DECALS] = {"Decals/Top Center Decal", "Decals/Bottom Center Decal",
                                                    "Decals/Left Center Decal", "Decals/Right Center Decal"};
    for (unsigned i = 0; i < NUM_DECALS; ++i)
    {
        CListProperty* decal =
            FrameIndex(kDecals[i], OFS(C, m_Decal[0]) + i * sizeof(uint32_t), sizeof(uint32_t));
        if (i == DECAL_TOP)
            decal->SetLegacyName("Title Plate"); // read from older files, never written
        AddProperty(decal);
    }
}

CAlphaSkinBorder::CAlphaSkinBorder()
{
    InitProperties();
    SetOwnPropertyDefaults(this, SGetClassInfo());
}

CAlphaSkinBorder::~CAlphaSkinBorder()
{
    FreeProperties();
}
