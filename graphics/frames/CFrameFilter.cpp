/*
 * Runs an ordered chain of image filters over a frame and implements the simpler ones. A chain is
 * a linked list behind a head filter: Add places each filter by its type value, so the order of
 * processing doesn't depend on the order of adding, and Filter then passes the frame through every
 * link. Links are owned through m_pNext, with one static flag deciding whether destroying a filter
 * also destroys those behind it. Questions about bit depth are answered by the head, found through
 * GetChain. The default chain is a single shared object that is rebuilt on each request.
 */
#include "graphics/frames/CFrameFilter.h"

#include "graphics/frames/CColorQuantizer.h"
#include "graphics/frames/CFilterRLEColor0.h"
#include "graphics/frames/CFrame.h"

#include <algorithm>
#include <cstring>

// One switch for all chains. While it is false, destroying a filter leaves its followers alive and
// RemoveAll does nothing.
bool CFrameFilter::m_DeleteSubFilters = true;

// A load depth of -1 means none was set, and GetDepthToLoad then falls back on the default graphic
// depth.
CFrameFilter::CFrameFilter(FilterType type)
    : m_pNext(nullptr), m_Type(type), m_LoadDepth(-1), m_Locked(false), m_pChain(nullptr)
{
}

CFrameFilter::~CFrameFilter()
{
    // Deleting the next link runs this destructor again, so the whole rest of the chain goes with
    // it.
    if (m_DeleteSubFilters)
        delete m_pNext;
}

// Gives a new, empty head; the links behind this one are not cloned. Copy is what carries links
// over to another chain.
CFrameFilter* CFrameFilter::Clone()
{
    return new CFrameFilter(FILTER_HEAD);
}

// The head takes part in Filter like any link, so its own step must do nothing and succeed.
bool CFrameFilter::ProcessFrame(CFrameInterface*, CRect const*)
{
    return true;
}

namespace
{
// Types without a case, FILTER_HEAD among them, give null, which makes Add fail.
CFrameFilter* MakeFilter(CFrameFilter::FilterType type, unsigned postFilterDepth)
{
    switch (type)
    {
    case CFrameFilter::FILTER_CENTER_HOT_SPOT:
        return new CFilterCenterHotSpot();
    case CFrameFilter::FILTER_REMOVE_DEAD_ALPHA:
        return new CFilterRemoveDeadAlpha(5); // the fraction 5 / 255 of full alpha
    case CFrameFilter::FILTER_ZERO_ALPHA_ON_BLACK:
        return new CFilterZeroAlphaOnBlack(15);
    case CFrameFilter::FILTER_CROP_COLOR0:
        return new CFilterCropColor0();
    case CFrameFilter::FILTER_REMOVE_BLACK_BLENDING:
        return new CFilterRemoveBlackBlending();
    case CFrameFilter::FILTER_RLE_COLOR0:
        // The alpha mode is fixed here, from the depth the chain has when the filter is added.
        // Changing the chain's depth later doesn't alter a filter already made.
        return new CFilterRLEColor0(postFilterDepth == 8 ? CFilterRLEColor0::ALPHA_5_LEVEL
                                                         : CFilterRLEColor0::ALPHA_8_BIT);
    case CFrameFilter::FILTER_RLE_ALPHA8:
        return new CFilterRLEColor0(CFilterRLEColor0::ALPHA_8_BIT);
    case CFrameFilter::FILTER_CREATE_BEST_PALETTE:
        return new CFilterCreateBestPalette();
    case CFrameFilter::FILTER_CHANGE_BIT_DEPTH:
        return new CFilterChangeBitDepth(false, CFrame::GetDefaultGraphicBitDepth());
    case CFrameFilter::FILTER_CHANGE_BIT_DEPTH_DITHER:
        return new CFilterChangeBitDepth(true, CFrame::GetDefaultGraphicBitDepth());
    default:
        return nullptr;
    }
}
} // namespace

bool CFrameFilter::Add(FilterType type)
{
    if (m_Locked || CheckForFilter(type))
        return false;
    CFrameFilter* filter = MakeFilter(type, GetPostFilterDepth());
    if (filter == nullptr)
        return false;
    // A refused filter still belongs to the caller, so it has to be deleted here.
    if (!Add(filter))
    {
        delete filter;
        return false;
    }
    return true;
}

// On true the chain owns the filter; on false the caller keeps it. Its m_pNext is overwritten, so
// pass a single filter, not the start of a list. A locked chain or a type already present is
// refused.
bool CFrameFilter::Add(CFrameFilter* filter)
{
    if (m_Locked || filter == nullptr || CheckForFilter(filter->m_Type))
        return false;
    CFrameFilter* at = this;
    // Stops before the first link with a larger type: with types 2 and 5 in the chain, a 3 goes
    // between them. The search begins at the head itself, which therefore stays first.
    while (at->m_pNext && at->m_pNext->m_Type <= filter->m_Type)
        at = at->m_pNext;
    filter->m_pNext = at->m_pNext;
    at->m_pNext = filter;
    filter->m_pChain = this;
    return true;
}

// Unlinks and deletes the filter of this type, even while m_DeleteSubFilters is false. Returns
// false if the chain is locked or has no such filter.
bool CFrameFilter::Remove(FilterType type)
{
    if (m_Locked)
        return false;
    for (CFrameFilter* at = this; at->m_pNext; at = at->m_pNext)
    {
        if (at->m_pNext->m_Type != type)
            continue;
        CFrameFilter* gone = at->m_pNext;
        at->m_pNext = gone->m_pNext;
        // The followers are still part of the chain, so the removed link must let go of them
        // before its destructor runs.
        gone->m_pNext = nullptr;
        // The flag is saved and put back, because a caller may have set it to false for its own
        // reasons.
        bool const keep = m_DeleteSubFilters;
        m_DeleteSubFilters = false;
        delete gone;
        m_DeleteSubFilters = keep;
        return true;
    }
    return false;
}

void CFrameFilter::RemoveAll()
{
    if (!m_DeleteSubFilters)
        return;
    delete m_pNext;
    m_pNext = nullptr;
}

bool CFrameFilter::CheckForFilter(FilterType type) const
{
    return GetpFilter(type) != nullptr;
}

// The search starts behind this object and never finds the object itself; to cover a whole chain,
// ask its head.
CFrameFilter* CFrameFilter::GetpFilter(FilterType type) const
{
    for (CFrameFilter* at = m_pNext; at; at = at->m_pNext)
        if (at->m_Type == type)
            return at;
    return nullptr;
}

// Adds clones of this chain's links to the destination. A type the destination already has is kept
// there and the clone is dropped; a locked destination takes none.
void CFrameFilter::Copy(CFrameFilter* destination) const
{
    if (destination == nullptr || destination == this)
        return;
    for (CFrameFilter* at = m_pNext; at; at = at->m_pNext)
    {
        CFrameFilter* clone = at->Clone();
        if (!destination->Add(clone))
            delete clone;
    }
}

// A link that fails doesn't stop the ones after it; the result is false if at least one failed.
// The frame must not be null, as its size is read before each step.
bool CFrameFilter::Filter(CFrameInterface* frame)
{
    bool ok = true;
    for (CFrameFilter* at = this; at; at = at->m_pNext)
    {
        // Each link sees the frame as the links before it left it.
        CRect area{0, 0, int32_t(frame->GetWidth()), int32_t(frame->GetHeight())};
        if (!at->ProcessFrame(frame, &area))
            ok = false;
    }
    return ok;
}

unsigned CFrameFilter::GetDepthToLoad() const
{
    CFrameFilter const* head = GetChain();
    if (head->m_LoadDepth > 0)
        return unsigned(head->m_LoadDepth);
    return CFrame::GetDefaultGraphicBitDepth();
}

unsigned CFrameFilter::GetPostFilterDepth() const
{
    CFrameFilter const* head = GetChain();
    // The cast is unchecked, so nothing but a CFilterChangeBitDepth may carry this type.
    if (CFilterChangeBitDepth const* change =
            static_cast<CFilterChangeBitDepth const*>(head->GetpFilter(FILTER_CHANGE_BIT_DEPTH)))
        return change->GetTargetDepth();
    return GetDepthToLoad();
}

bool CFrameFilter::GetDitherSetting() const
{
    CFrameFilter const* head = GetChain();
    CFilterChangeBitDepth const* change =
        static_cast<CFilterChangeBitDepth const*>(head->GetpFilter(FILTER_CHANGE_BIT_DEPTH));
    return change != nullptr && change->GetDither();
}

// ---- The simple filters --------------------------------------------------

namespace
{
// The pixels of a plain 32-bit frame, row by row; null for any other frame.
CFrame* Plain32(CFrameInterface* surface)
{
    CFrame* frame = TemplateSafeCast<CFrame>(surface);
    if (frame == nullptr || frame->GetBitDepth() != 32 || frame->IsRLE())
        return nullptr;
    return frame;
}

template <class Visit> void ForEachPixel(CFrame* frame, Visit visit)
{
    uint32_t const* rows = frame->GetYTable();
    Pixel32* bits = reinterpret_cast<Pixel32*>(frame->GetBuffer());
    if (!rows || !bits)
        return;
    // Goes by the row table and the frame's width, so padding at the end of a row is never
    // visited.
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
        for (unsigned x = 0; x < frame->GetWidth(); ++x)
            visit(bits[rows[y] + x]);
}
} // namespace

bool CFilterCenterHotSpot::ProcessFrame(CFrameInterface* surface, CRect const* area)
{
    CFrame* frame = TemplateSafeCast<CFrame>(surface);
    if (frame == nullptr)
        return true;
    // Halves are rounded down: an area of 65 by 40 adds -32 and -20. They are added to the present
    // offset, so centring assumes it was 0 before.
    frame->AddToUpperLeftOffset(-int(unsigned(area->Width()) >> 1), -int(unsigned(area->Height()) >> 1));
    return true;
}

bool CFilterRemoveDeadAlpha::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = Plain32(surface);
    if (frame == nullptr)
        return false;
    ForEachPixel(frame,
                 [this](Pixel32& p)
                 {
                     // The comparison is strict, so an alpha equal to the threshold survives. The
                     // colour bytes stay even where alpha is cleared.
                     if (p.a < m_Threshold)
                         p.a = 0;
                 });
    return true;
}

bool CFilterZeroAlphaOnBlack::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = Plain32(surface);
    if (frame == nullptr)
        return false;
    ForEachPixel(frame,
                 [this](Pixel32& p)
                 {
                     // The largest channel decides, so a pixel is cleared only when red, green and
                     // blue are all below the threshold.
                     if (std::max({p.r, p.g, p.b}) < m_Threshold)
                         p = Pixel32{0, 0, 0, 0};
                 });
    return true;
}

bool CFilterCropColor0::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = TemplateSafeCast<CFrame>(surface);
    if (frame == nullptr)
        return true;
    int const x = frame->GetUpperLeftOffsetX(), y = frame->GetUpperLeftOffsetY();
    // The offset is set to 0 so that r counts from the frame's first pixel. Adding r's corner to
    // the old offset then keeps the remaining pixels in place: offset -20, -10 and a corner at 4,
    // 6 give -16, -4.
    frame->SetUpperLeftOffset(0, 0);
    CRect r;
    frame->GetNot0Rect(&r);
    if (r.right != r.left)
    {
        // The crop goes through a second frame, because the frame's own pixels are the source and
        // are replaced afterwards.
        CFrame cropped;
        cropped.Initialize(frame, &r);
        frame->Initialize(&cropped);
        frame->SetUpperLeftOffset(x + r.left, y + r.top);
    }
    else
        frame->DeallocateBits();
    return true;
}

bool CFilterRemoveBlackBlending::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = Plain32(surface);
    if (frame == nullptr)
        return false;
    ForEachPixel(
        frame,
        [](Pixel32& p)
        {
            // Alpha 0 has to leave here, since an all-zero pixel would make the divisor 0; at 255
            // the factor would be 1 and change nothing.
            if (p.a == 0 || p.a == 255)
                return;
            // Normally alpha is the divisor: alpha 128 with red 100 gives 199. A channel brighter
            // than alpha takes its place, so that the result can't exceed 255: alpha 100 with red
            // 200 divides by 200 / 255 and gives 255.
            unsigned const m = std::max({unsigned(p.a), unsigned(p.r), unsigned(p.g), unsigned(p.b)});
            float const f = float(m) / 255.0f;
            auto undo = [f](uint8_t c) { return uint8_t(std::min(255u, unsigned(float(c) / f + 0.5f))); };
            p.r = undo(p.r);
            p.g = undo(p.g);
            p.b = undo(p.b);
        });
    return true;
}

bool CFilterCreateBestPalette::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = TemplateSafeCast<CFrame>(surface);
    if (frame == nullptr)
        return true;
    CColorHistogram histogram;
    histogram.Add(frame);
    frame->AllocatePalette();
    // Only entries 1 to 254 are generated, which leaves entry 0 zeroed and entry 255 white.
    frame->GetPaletteIfAllocated()->GenerateFromColorHistogram(&histogram, 1, 254);
    return true;
}

unsigned CPalette::GenerateFromColorHistogram(CColorHistogram* histogram, unsigned first, unsigned count)
{
    Allocate(PALETTE_RGB_256);
    std::memset(GetTable(), 0, GetTableSize());
    SetColorIndex(255, 255, 255, 255);
    if (first >= 256)
        return 0;
    // Keeps the range inside the 256 entries: first 250 with count 10 is cut to 6. A range that
    // reaches entry 255 may overwrite the white set above.
    count = std::min(count, 256 - first);
    int made = 0;
    return unsigned(quantize(histogram->GetCounts(), int(count), GetTable() + 3 * first, &made));
}

// ---- The default chain -----------------------------------------------------

CFrameFilter CFrame::DefaultFilter(CFrameFilter::FILTER_HEAD);

// Returns the shared chain, which the caller must not delete. Each call empties and refills it for
// the current default depth, so filters found in it earlier must not be used afterwards.
CFrameFilter* CFrame::GetDefaultFilter()
{
    DefaultFilter.RemoveAll();
    DefaultFilter.Add(CFrameFilter::FILTER_REMOVE_DEAD_ALPHA);
    DefaultFilter.Add(CFrameFilter::FILTER_CROP_COLOR0);
    DefaultFilter.Add(CFrameFilter::FILTER_REMOVE_BLACK_BLENDING);
    unsigned const depth = CFrame::GetDefaultGraphicBitDepth();
    // GetDefaultGraphicBitDepth answers 8 until a depth is set.
    DefaultFilter.Add(depth != 8 ? CFrameFilter::FILTER_CHANGE_BIT_DEPTH_DITHER
                                 : CFrameFilter::FILTER_CHANGE_BIT_DEPTH);
    // Added last because Add reads the chain's depth after filtering at the moment it makes this
    // filter, and the depth change should be in place by then.
    DefaultFilter.Add(CFrameFilter::FILTER_RLE_COLOR0);
    return &DefaultFilter;
}
