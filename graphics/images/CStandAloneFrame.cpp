/*
 * Publishes a picture's build settings as properties and turns them into a filter chain when the
 * picture is loaded. The on/off settings share one flags word, a bit each, while JPEG quality and
 * blit type have words of their own. A load derives the chain from the flags, passes the cache
 * options to CFrame and the fill limit to the run-length filter, and then lets CFrame do the work.
 * Those options are put back straight after the call, so the order of set, load and reset must be
 * kept.
 */
#include "graphics/images/CStandAloneFrame.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CListProperty.h"
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"

NIMBREL_IMPLEMENT_CLASS(CStandAloneFrame, CFrame, 9.0f)

#define OFS(member) NIMBREL_OFFSET(CStandAloneFrame, member)
#define SZ(member) NIMBREL_SIZE(CStandAloneFrame, member)

namespace
{
// A pointer to a derived class's member does not convert by itself to a pointer to a base class's
// member. The cast has to be written out, and this keeps it in one place.
template <class F> CBitProperty::Handler BitHandler(F f)
{
    return static_cast<CBitProperty::Handler>(f);
}
} // namespace

// The words are zeroed before InitProperties because SetBuildFlag changes one bit and keeps the
// others, so it needs a known starting value.
CStandAloneFrame::CStandAloneFrame() : m_BuildFlags(0), m_JPEGQuality(0), m_BlitType(0)
{
    InitProperties();
}

CStandAloneFrame::~CStandAloneFrame()
{
    FreeProperties();
}

void CStandAloneFrame::AddProperties()
{
    CClassInfo* info = SGetClassInfo();
    // The flag properties all give the offset of m_BuildFlags and differ only in their mask, so
    // two of them must not use the same BUILD_ bit.
    CProperty* property = new CBitProperty("Run Length Encode", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr,
                                           BUILD_RLE, 1, true, BitHandler(&CStandAloneFrame::SetRLE));
    property->SetDescription(
        "This controls if the image is held in memory in a compressed format.  Images with tanslucency must be "
        "RLE to see the tanslucency.           Images that are designed to wrap (like window background "
        "textures) or that draw directly to the screen (like a load spinner) cannont be RLE encoded.");
    AddProperty(property);
    property = new CBitProperty("RLE All Copy", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr, BUILD_RLE_ALL_COPY, 1,
                                false, BitHandler(&CStandAloneFrame::SetRLEAllCopy));
    property->SetDescription("This forces a frame that is RLEed to have no Fills in it.  Fills are   when the same "
                             "pixel is repeated many times.  Things like RAzadav Skin Alpha channels should set "
                             "this so that they get the correct texture.   ");
    AddProperty(property);
    AddProperty(new CBitProperty("Crop Color 0", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr, BUILD_CROP_COLOR0, 1,
                                 true, BitHandler(&CStandAloneFrame::SetCropColor0)));
    AddProperty(new CBitProperty("Do Dither", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr, BUILD_DITHER, 1, true,
                                 BitHandler(&CStandAloneFrame::SetDither)));
    // The one flag without a change handler: the handler argument is null, and the class has no
    // setter for this bit.
    AddProperty(new CBitProperty("Change Bit Depth", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr,
                                 BUILD_CHANGE_BIT_DEPTH, 0, true, nullptr));
    property = new CBitProperty("Loss Less 2", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr, BUILD_LOSS_LESS, 1,
                                false, BitHandler(&CStandAloneFrame::SetLossLess));
    property->SetDescription("This controls if the image is saved with lossy or loss less   compression.  Lossy "
                             "compression makes a lower quality image   and a smaller file size, Loss Less is "
                             "perfect quality but a   larger file size.");
    AddProperty(property);
    property = new CUintProperty("JPEG Quality 2", OFS(m_JPEGQuality), SZ(m_JPEGQuality), nullptr, 1, 80,
                                 static_cast<CUintProperty::Handler>(&CStandAloneFrame::SetQuality), 0, 100);
    property->SetDescription("This controls the quality of the lossy compression.  A higher number makes a higher "
                             "quality image with a larger file size.  A lower number will make a lower quality "
                             "image with a smaller file size.");
    AddProperty(property);
    AddProperty(new CBitProperty("Center Hot Spot", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr,
                                 BUILD_CENTER_HOT_SPOT, 1, false, BitHandler(&CStandAloneFrame::SetCenterHotSpot)));
    AddProperty(new CBitProperty("Blended With Black", OFS(m_BuildFlags), SZ(m_BuildFlags), nullptr,
                                 BUILD_BLENDED_WITH_BLACK, 1, true,
                                 BitHandler(&CStandAloneFrame::SetBlendedWithBlack)));
    AddProperty(new CListProperty("Blit Type", OFS(m_BlitType), SZ(m_BlitType), nullptr, CBlitTypeList::Instance(),
                                  1, "Transparent Mask",
                                  static_cast<CListPropertyABC::Handler>(&CStandAloneFrame::EditorSetBlitType),
                                  false));
    // "Loss Less" and "JPEG Quality" differ from live properties above only by the trailing 2, so
    // that suffix is part of the name and must stay.
    for (char const* deleted : {"Loss Less", "JPEG Quality", "Quality", "Image Quality", "Dither",
                                "Remove Dead Alpha", "Remove Black Blending", "Final Bit Depth"})
        info->AddDeletedPropertyName(deleted);
}

// EditorSetBlitType stores its index unchecked, so the lookup can fail here; the fallback spares
// callers a null test.
CBlitType* CStandAloneFrame::GetBlitType() const
{
    CBlitType* blitType = CBlitTypeList::Instance()->GetBlitType(m_BlitType);
    return blitType ? blitType : &BlitTrans;
}

// The settings are applied to the copy in out. For example, flags 0x8E (blended, crop, change bit
// depth, RLE) add types 6, 10, 7 and 5 and remove type 2; with the dither bit as well, 0x9E, type
// 11 is added in place of 10.
void CStandAloneFrame::MakeBuildChain(CFrameFilter* given, CFrameFilter* out) const
{
    typedef CFrameFilter::FilterType Type;
    (given ? given : CFrame::GetDefaultFilter())->Copy(out);
    // Types 7 and 10 are taken out first because their flags below only add: without this, a given
    // chain that holds them would keep them with the setting off.
    out->Remove(Type(7));
    out->Remove(Type(10));
    if (m_BuildFlags & BUILD_BLENDED_WITH_BLACK)
        out->Add(Type(6));
    else
        out->Remove(Type(6));
    // The dither bit only chooses between the two types here; without the change-bit-depth bit it
    // adds nothing.
    if (m_BuildFlags & BUILD_CHANGE_BIT_DEPTH)
        out->Add(Type((m_BuildFlags & BUILD_DITHER) ? 11 : 10));
    if (m_BuildFlags & BUILD_RLE)
        out->Add(Type(7));
    if (m_BuildFlags & BUILD_CENTER_HOT_SPOT)
        out->Add(Type(2));
    else
        out->Remove(Type(2));
    if (m_BuildFlags & BUILD_CROP_COLOR0)
        out->Add(Type(5));
    else
        out->Remove(Type(5));
}

bool CStandAloneFrame::LoadAndBuildIfRequired(char const* folder, char const* name, CFrameFilter* filter, bool flag,
                                              unsigned mode)
{
    CFrameFilter local(CFrameFilter::FilterType(0));
    MakeBuildChain(filter, &local);
    CFrame::SetSingleFrameLossLess((m_BuildFlags & BUILD_LOSS_LESS) != 0);
    CFrame::SetSingleFrameLossyQuality0To100(m_JPEGQuality);
    // Fills need more than 64 equal pixels, which a run never holds: the
    // picture gets skips and literal runs only.
    unsigned const minFillSize = CFilterRLEColor0::GetMinFillSize();
    // The limit is lowered only when both bits are set, since without run-length encoding there
    // are no fills to prevent.
    if ((m_BuildFlags & BUILD_RLE) && (m_BuildFlags & BUILD_RLE_ALL_COPY))
        CFilterRLEColor0::SetMinFillSize(64);

    bool const result = CFrame::LoadAndBuildIfRequired(folder, name, &local, flag, mode);

    // The fill limit belongs to the filter class, not to this picture, so the saved value goes
    // back whether or not the load succeeded. The two cache options return to fixed values, false
    // and 65, not to what they held before.
    CFilterRLEColor0::SetMinFillSize(minFillSize);
    CFrame::SetSingleFrameLossLess(false);
    CFrame::SetSingleFrameLossyQuality0To100(65);
    return result;
}
