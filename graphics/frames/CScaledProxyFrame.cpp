/*
 * Draws at a reduced or enlarged size by multiplying the coordinates of each call by a factor per
 * axis before handing it to the target. Pictures are not stretched on every blit: the source frame
 * is swapped for a scaled copy, which is built on first use and kept in a holder attached to that
 * frame through an object property. Queries about the clip and the offset run the other way and
 * divide by the factors, so callers see them in their own units. Point reads and hit tests
 * multiply, as drawing does.
 */
#include "graphics/frames/CScaledProxyFrame.h"

#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CBlitXParams.h"

NIMBREL_IMPLEMENT_CLASS(CScaledFrameHolder, CObject, 1.0f)
NIMBREL_IMPLEMENT_CLASS(CScaledProxyFrame, CProxyFrame, 0.0f)

void CScaledFrameHolder::AddProperties() {}
void CScaledProxyFrame::AddProperties() {}

// Constant-initialised, so a pointer stored by an early static initialiser is not reset later. It
// stays null until ScaledFrameProperty() first runs.
CPObjectProperty* CScaledFrameHolder::s_pScaledFrameHolderPropertyDescriptor = nullptr;

namespace
{
// "Scaled Frame": one owned holder per surface. Made on first use so that any
// static initialiser may reach it.
CPObjectProperty* ScaledFrameProperty()
{
    static CPObjectProperty* s_Property = []
    {
        CPObjectProperty* property =
            new CPObjectProperty("Scaled Frame", 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,
                                 CScaledFrameHolder::SGetClassInfo(), 1, nullptr, nullptr);
        property->RegisterForUseOn(CFrameInterface::SGetClassInfo(), 1);
        CScaledFrameHolder::s_pScaledFrameHolderPropertyDescriptor = property;
        return property;
    }();
    return s_Property;
}
struct CScaledFramePropertyRegistration
{
    // Registers the property during static initialisation even if nothing asks for a scaled copy.
    CScaledFramePropertyRegistration() { ScaledFrameProperty(); }
} s_ScaledFramePropertyRegistration;

// Rounds toward zero, so negative values move up and positive ones down: at a factor of 0.5, -3
// gives -1 and 3 gives 1.
int32_t Truncate(float v)
{
    return int32_t(v);
}
// Negative values give 0.
uint32_t ToUnsigned(float v)
{
    // The test comes first because converting a negative float to unsigned is undefined.
    return v > 0 ? uint32_t(v) : 0u;
}
} // namespace

// Flattens the source to 32 bits, stretches that with filtering, then converts the result. The
// caller owns the returned frame.
CFrame* MakeScaledCopyOfFrame(CFrameInterface const* source, unsigned width, unsigned height)
{
    CFrame* result = new CFrame();
    unsigned const w = source ? source->GetWidth() : 0, h = source ? source->GetHeight() : 0;
    if (w == 0 || h == 0)
    {
        // Nothing to scale (the factors would divide by zero): an empty
        // picture of the asked size.
        result->Initialize(width, height, CFrame::GetDefaultGraphicBitDepth());
        return result;
    }
    int const ox = source->GetUpperLeftOffsetX(), oy = source->GetUpperLeftOffsetY();
    // Taken from whole pixel sizes: 100 wide to 50 gives 0.5, but 33 to 16 gives about 0.485.
    float const fx = float(width) / float(w), fy = float(height) / float(h);

    CFrame temporary;
    temporary.Initialize(w, h, 32);
    // Blitting at the negated offset cancels it, so the picture's corner lands on pixel (0, 0) of
    // the temporary.
    temporary.CFrameInterface::Blit(source, long(-ox), long(-oy), &BlitNormal);

    result->Initialize(width, height, 32);
    CBlitXParams params(&temporary, 0, 0, 0, fx, fy, CFrameInterface::WHITE, 0, 0, 0, true);
    params.m_Flags = CBlitXParams::FLAG_RESPECT_DEST_ALPHA;
    // The switch is global, so it is put back after the render to leave other drawing as it was.
    bool const savedFiltering = g_RenderWithFiltering;
    g_RenderWithFiltering = true;
    result->Render(params);
    g_RenderWithFiltering = savedFiltering;

    CFrameFilter chain(CFrameFilter::FILTER_HEAD);
    chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH);
    // The copy is run-length encoded only if the source was, and only after its pixels are final.
    if (source->GetFlags() & FRAME_RLE_MASK)
        chain.Add(CFrameFilter::FILTER_RLE_ALPHA8);
    chain.Filter(result);

    result->SetUpperLeftOffset(Truncate(float(ox) * fx), Truncate(float(oy) * fy));
    return result;
}

// A holder without a copy counts as a miss in GetFrameScaledCopy().
CScaledFrameHolder::CScaledFrameHolder() : m_pScaledFrame(nullptr)
{
    InitProperties();
}

CScaledFrameHolder::CScaledFrameHolder(CFrameInterface const* source, unsigned width, unsigned height)
    : m_pScaledFrame(source ? MakeScaledCopyOfFrame(source, width, height) : nullptr)
{
    InitProperties();
}

CScaledFrameHolder::~CScaledFrameHolder()
{
    delete m_pScaledFrame;
    FreeProperties();
}

// The copy belongs to the holder on the frame, so callers must not delete it. A frame keeps one
// size at a time: asking for 50x20 and then 25x10 replaces the first copy, so don't hold the
// pointer across such a request.
CFrame* GetFrameScaledCopy(CFrameInterface const* frame, unsigned width, unsigned height)
{
    if (!frame)
        return nullptr;
    CPObjectProperty* property = ScaledFrameProperty();
    CScaledFrameHolder* holder = TemplateSafeCast<CScaledFrameHolder>(property->GetValue(frame));
    if (holder && holder->m_pScaledFrame && holder->m_pScaledFrame->GetWidth() == width &&
        holder->m_pScaledFrame->GetHeight() == height)
        return holder->m_pScaledFrame;
    holder = new CScaledFrameHolder(frame, width, height);
    // The cache is not part of what the frame shows.
    property->SetValue(const_cast<CFrameInterface*>(frame), holder);
    return holder->m_pScaledFrame;
}

// ---------------------------------------------------------------------------

CScaledProxyFrame::CScaledProxyFrame() : m_ScaleX(1.0f), m_ScaleY(1.0f)
{
    InitProperties();
}

CScaledProxyFrame::~CScaledProxyFrame()
{
    FreeProperties();
}

// Scales the corner and the size separately, so equal sizes stay equal wherever the rectangle
// lies. Left 3, right 8 at 0.5 gives left 1, width 2 and right 3, where scaling the right edge
// alone would give 4. An inverted rectangle comes out empty.
CRect CScaledProxyFrame::ScaleRect(CRect const& r, float sx, float sy)
{
    CRect out;
    out.left = Truncate(float(r.left) * sx);
    out.top = Truncate(float(r.top) * sy);
    out.right = out.left + int32_t(ToUnsigned(float(r.right - r.left) * sx));
    out.bottom = out.top + int32_t(ToUnsigned(float(r.bottom - r.top) * sy));
    return out;
}

unsigned CScaledProxyFrame::GetMemorySize() const
{
    return (m_pTarget ? m_pTarget->GetMemorySize() : 0) + static_cast<unsigned>(sizeof(void*));
}

bool CScaledProxyFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                             CBlitType const* blitType)
{
    if (!m_pTarget || !source || !sourceRect || !destRect)
        return false;
    // Working on local rectangles keeps the caller's unchanged, even if the target trims the ones
    // it receives.
    CRect scaledSource = ScaleRect(*sourceRect, m_ScaleX, m_ScaleY);
    CRect scaledDest = ScaleRect(*destRect, m_ScaleX, m_ScaleY);
    CFrame* copy = GetFrameScaledCopy(source, ToUnsigned(float(source->GetWidth()) * m_ScaleX),
                                      ToUnsigned(float(source->GetHeight()) * m_ScaleY));
    if (!copy)
        return false;
    // The copy's upper-left offset is the source's scaled (truncated the same
    // way), so the scaled source rectangle, still in surface coordinates,
    // already lands on the matching pixels of the copy.
    return m_pTarget->Blit(copy, &scaledSource, &scaledDest, blitType);
}

void CScaledProxyFrame::Erase(CRect* rect)
{
    if (!m_pTarget || !rect)
        return;
    CRect scaled = ScaleRect(*rect, m_ScaleX, m_ScaleY);
    m_pTarget->Erase(&scaled);
}

void CScaledProxyFrame::FillBox(CRect const* rect, CColor const& colour)
{
    if (!m_pTarget || !rect)
        return;
    CRect scaled = ScaleRect(*rect, m_ScaleX, m_ScaleY);
    m_pTarget->FillBox(&scaled, colour);
}

void CScaledProxyFrame::TransBox(CRect const* rect, CPalette* remap)
{
    if (!m_pTarget || !rect)
        return;
    CRect scaled = ScaleRect(*rect, m_ScaleX, m_ScaleY);
    m_pTarget->TransBox(&scaled, remap);
}

// Inverse mapping: a target clip of 0 to 320 at 0.5 is reported as 0 to 640. The factors must not
// be zero. Without a target, out is left untouched.
void CScaledProxyFrame::GetClippingRect(CRect* out) const
{
    if (!m_pTarget || !out)
        return;
    CRect target;
    m_pTarget->GetClippingRect(&target);
    *out = ScaleRect(target, 1.0f / m_ScaleX, 1.0f / m_ScaleY);
}

int CScaledProxyFrame::GetUpperLeftOffsetX() const
{
    return m_pTarget ? Truncate(float(m_pTarget->GetUpperLeftOffsetX()) / m_ScaleX) : 0;
}

int CScaledProxyFrame::GetUpperLeftOffsetY() const
{
    return m_pTarget ? Truncate(float(m_pTarget->GetUpperLeftOffsetY()) / m_ScaleY) : 0;
}

// End points drop to whole target pixels, so a short line may shrink to a point: (2, 2) to (3, 3)
// at 0.5 becomes (1, 1) to (1, 1). LineFloat() keeps the fractions.
void CScaledProxyFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    if (m_pTarget)
        m_pTarget->Line(Truncate(float(x1) * m_ScaleX), Truncate(float(y1) * m_ScaleY),
                        Truncate(float(x2) * m_ScaleX), Truncate(float(y2) * m_ScaleY), colour);
}

void CScaledProxyFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    if (m_pTarget)
        m_pTarget->LineFloat(x1 * m_ScaleX, y1 * m_ScaleY, x2 * m_ScaleX, y2 * m_ScaleY, colour);
}

// Uses the same mapping as PSet(), so a point reads back from the pixel it was drawn to. Below a
// factor of 1 neighbours share pixels: x of 4 and 5 at 0.5 both read column 2.
unsigned CScaledProxyFrame::PPoint(long x, long y) const
{
    return m_pTarget ? m_pTarget->PPoint(Truncate(float(x) * m_ScaleX), Truncate(float(y) * m_ScaleY)) : 0;
}

bool CScaledProxyFrame::PPoint(long x, long y, CColor* out) const
{
    return m_pTarget && m_pTarget->PPoint(Truncate(float(x) * m_ScaleX), Truncate(float(y) * m_ScaleY), out);
}

void CScaledProxyFrame::PSet(long x, long y, CColor const& colour)
{
    if (m_pTarget)
        m_pTarget->PSet(Truncate(float(x) * m_ScaleX), Truncate(float(y) * m_ScaleY), colour);
}

bool CScaledProxyFrame::Touching(long x, long y) const
{
    return m_pTarget && m_pTarget->Touching(Truncate(float(x) * m_ScaleX), Truncate(float(y) * m_ScaleY));
}
