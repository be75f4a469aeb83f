#include "graphics/frames/CProxyFrame.h"

NIMBREL_IMPLEMENT_CLASS(CProxyFrame, CFrameInterface, 1.0f)
NIMBREL_IMPLEMENT_CLASS(COffsetProxyFrame, CProxyFrame, 0.0f)
NIMBREL_IMPLEMENT_CLASS(CClippedProxyFrame, CProxyFrame, 0.0f)
NIMBREL_IMPLEMENT_CLASS(COffsetClippedProxyFrame, CProxyFrame, 1.0f)

void CProxyFrame::AddProperties() {}
void COffsetProxyFrame::AddProperties() {}
void CClippedProxyFrame::AddProperties() {}
void COffsetClippedProxyFrame::AddProperties() {}

namespace
{
inline CRect Moved(CRect const* r, long dx, long dy)
{
    CRect m = *r;
    m.Offset(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
    return m;
}

inline CFRect ToFloat(CRect const& r)
{
    return CFRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                  static_cast<float>(r.bottom)};
}

// Sets the renderable's clipping to clip for the duration of a render and
// puts the old clipping back afterwards. Rendering takes the object as
// constant; its position and clipping are lent to the target for the call.
class CRenderScope
{
public:
    CRenderScope(CRenderableObject const& object, float dx, float dy, CRect const* clip)
        : m_Object(const_cast<CRenderableObject&>(object)), m_X(object.m_X), m_Y(object.m_Y),
          m_Clip(object.m_Clip), m_ClipRect(object.m_ClipRect)
    {
        m_Object.m_X += dx;
        m_Object.m_Y += dy;
        if (clip)
        {
            m_Object.m_ClipRect = *clip;
            m_Object.m_Clip = true;
        }
    }
    ~CRenderScope()
    {
        m_Object.m_X = m_X;
        m_Object.m_Y = m_Y;
        m_Object.m_Clip = m_Clip;
        m_Object.m_ClipRect = m_ClipRect;
    }
    CRenderScope(CRenderScope const&) = delete;
    CRenderScope& operator=(CRenderScope const&) = delete;

private:
    CRenderableObject& m_Object;
    float m_X;
    float m_Y;
    bool m_Clip;
    CRect m_ClipRect;
};
} // namespace

// ---------------------------------------------------------------------------
// CProxyFrame: plain forwarding

CProxyFrame::CProxyFrame() : m_pTarget(nullptr)
{
    InitProperties();
}

CProxyFrame::~CProxyFrame()
{
    FreeProperties();
}

unsigned CProxyFrame::GetMemorySize() const
{
    return m_pTarget->GetMemorySize() + static_cast<unsigned>(sizeof(void*));
}

bool CProxyFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType)
{
    return m_pTarget->Blit(source, sourceRect, destRect, blitType);
}
bool CProxyFrame::Render(CRenderableObject const& object)
{
    return m_pTarget->Render(object);
}
void CProxyFrame::Erase()
{
    m_pTarget->Erase();
}
void CProxyFrame::Erase(CRect* rect)
{
    m_pTarget->Erase(rect);
}
void CProxyFrame::Fill(CColor const& colour)
{
    m_pTarget->Fill(colour);
}
void CProxyFrame::Fill8(unsigned value)
{
    m_pTarget->Fill8(value);
}
void CProxyFrame::FillBox(CRect const* rect, CColor const& colour)
{
    m_pTarget->FillBox(rect, colour);
}
unsigned CProxyFrame::GetBitDepth() const
{
    return m_pTarget->GetBitDepth();
}
unsigned CProxyFrame::GetBytesPerPixel() const
{
    return m_pTarget->GetBytesPerPixel();
}
uint8_t* CProxyFrame::GetBuffer() const
{
    return m_pTarget->GetBuffer();
}
uint8_t* CProxyFrame::GetBandBuffer(unsigned band) const
{
    return m_pTarget->GetBandBuffer(band);
}
void CProxyFrame::GetClippingRect(CRect* out) const
{
    m_pTarget->GetClippingRect(out);
}
CFrameInterface* CProxyFrame::GetFinalTarget()
{
    return m_pTarget->GetFinalTarget();
}
uint32_t CProxyFrame::GetFlags() const
{
    return m_pTarget->GetFlags();
}
unsigned CProxyFrame::GetHeight() const
{
    return m_pTarget->GetHeight();
}
unsigned CProxyFrame::GetScanWidth() const
{
    return m_pTarget->GetScanWidth();
}
unsigned CProxyFrame::GetShiftX() const
{
    return m_pTarget->GetShiftX();
}
unsigned CProxyFrame::GetShiftY() const
{
    return m_pTarget->GetShiftY();
}
int CProxyFrame::GetUpperLeftOffsetX() const
{
    return m_pTarget->GetUpperLeftOffsetX();
}
int CProxyFrame::GetUpperLeftOffsetY() const
{
    return m_pTarget->GetUpperLeftOffsetY();
}
unsigned CProxyFrame::GetWidth() const
{
    return m_pTarget->GetWidth();
}
uint32_t* CProxyFrame::GetYTable() const
{
    return m_pTarget->GetYTable();
}
uint32_t* CProxyFrame::GetBandYTable(unsigned band) const
{
    return m_pTarget->GetBandYTable(band);
}
void CProxyFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    m_pTarget->Line(x1, y1, x2, y2, colour);
}
void CProxyFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    m_pTarget->LineFloat(x1, y1, x2, y2, colour);
}
unsigned CProxyFrame::PPoint(long x, long y) const
{
    return m_pTarget->PPoint(x, y);
}
bool CProxyFrame::PPoint(long x, long y, CColor* out) const
{
    return m_pTarget->PPoint(x, y, out);
}
void CProxyFrame::PSet(long x, long y, CColor const& colour)
{
    m_pTarget->PSet(x, y, colour);
}
bool CProxyFrame::Touching(long x, long y) const
{
    return m_pTarget->Touching(x, y);
}
void CProxyFrame::TransBox(CRect const* rect, CPalette* remap)
{
    m_pTarget->TransBox(rect, remap);
}

// ---------------------------------------------------------------------------
// COffsetProxyFrame

COffsetProxyFrame::COffsetProxyFrame() : m_OffsetX(0), m_OffsetY(0)
{
    InitProperties();
}

COffsetProxyFrame::~COffsetProxyFrame()
{
    FreeProperties();
}

unsigned COffsetProxyFrame::GetMemorySize() const
{
    return CProxyFrame::GetMemorySize();
}

bool COffsetProxyFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                             CBlitType const* blitType)
{
    destRect->Offset(-m_OffsetX, -m_OffsetY);
    return m_pTarget->Blit(source, sourceRect, destRect, blitType);
}
bool COffsetProxyFrame::Render(CRenderableObject const& object)
{
    CRenderScope scope(object, -static_cast<float>(m_OffsetX), -static_cast<float>(m_OffsetY), nullptr);
    return m_pTarget->Render(object);
}
void COffsetProxyFrame::Erase(CRect* rect)
{
    CRect moved = Moved(rect, -m_OffsetX, -m_OffsetY);
    m_pTarget->Erase(&moved);
}
void COffsetProxyFrame::FillBox(CRect const* rect, CColor const& colour)
{
    CRect moved = Moved(rect, -m_OffsetX, -m_OffsetY);
    m_pTarget->FillBox(&moved, colour);
}
void COffsetProxyFrame::GetClippingRect(CRect* out) const
{
    m_pTarget->GetClippingRect(out);
    out->Offset(m_OffsetX, m_OffsetY);
}
void COffsetProxyFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    m_pTarget->Line(x1 - m_OffsetX, y1 - m_OffsetY, x2 - m_OffsetX, y2 - m_OffsetY, colour);
}
void COffsetProxyFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    float const ox = static_cast<float>(m_OffsetX);
    float const oy = static_cast<float>(m_OffsetY);
    m_pTarget->LineFloat(x1 - ox, y1 - oy, x2 - ox, y2 - oy, colour);
}
unsigned COffsetProxyFrame::PPoint(long x, long y) const
{
    return m_pTarget->PPoint(x - m_OffsetX, y - m_OffsetY);
}
bool COffsetProxyFrame::PPoint(long x, long y, CColor* out) const
{
    return m_pTarget->PPoint(x - m_OffsetX, y - m_OffsetY, out);
}
void COffsetProxyFrame::PSet(long x, long y, CColor const& colour)
{
    m_pTarget->PSet(x - m_OffsetX, y - m_OffsetY, colour);
}
bool COffsetProxyFrame::Touching(long x, long y) const
{
    return m_pTarget->Touching(x - m_OffsetX, y - m_OffsetY);
}
void COffsetProxyFrame::TransBox(CRect const* rect, CPalette* remap)
{
    CRect moved = Moved(rect, -m_OffsetX, -m_OffsetY);
    m_pTarget->TransBox(&moved, remap);
}

// ---------------------------------------------------------------------------
// CClippedProxyFrame: drawing clips against the stored rectangle alone (the
// target clips again by itself); only GetClippingRect intersects the two.

CClippedProxyFrame::CClippedProxyFrame() : m_ClipRect{0, 0, 0, 0}
{
    InitProperties();
}

CClippedProxyFrame::~CClippedProxyFrame()
{
    FreeProperties();
}

unsigned CClippedProxyFrame::GetMemorySize() const
{
    return CProxyFrame::GetMemorySize();
}

void CClippedProxyFrame::SetTarget(CFrameInterface* target)
{
    target->GetClippingRect(&m_ClipRect);
    m_pTarget = target;
}

bool CClippedProxyFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                              CBlitType const* blitType)
{
    if (!ClipRects(&m_ClipRect, sourceRect, destRect))
        return false;
    return m_pTarget->Blit(source, sourceRect, destRect, blitType);
}
bool CClippedProxyFrame::Render(CRenderableObject const& object)
{
    CRenderScope scope(object, 0.0f, 0.0f, &m_ClipRect);
    return m_pTarget->Render(object);
}
void CClippedProxyFrame::Erase(CRect* rect)
{
    if (ClipRect(&m_ClipRect, rect))
        m_pTarget->Erase(rect);
}
void CClippedProxyFrame::FillBox(CRect const* rect, CColor const& colour)
{
    CRect copy = *rect;
    if (ClipRect(&m_ClipRect, &copy))
        m_pTarget->FillBox(&copy, colour);
}
void CClippedProxyFrame::GetClippingRect(CRect* out) const
{
    *out = m_ClipRect;
    CRect target;
    m_pTarget->GetClippingRect(&target);
    if (!ClipRect(&target, out))
    {
        out->right = out->left;
        out->bottom = out->top;
    }
}
unsigned CClippedProxyFrame::GetHeight() const
{
    return static_cast<unsigned>(m_ClipRect.bottom - m_ClipRect.top);
}
unsigned CClippedProxyFrame::GetWidth() const
{
    return static_cast<unsigned>(m_ClipRect.right - m_ClipRect.left);
}
void CClippedProxyFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    if (ClipLine(&m_ClipRect, &x1, &y1, &x2, &y2))
        m_pTarget->Line(x1, y1, x2, y2, colour);
}
void CClippedProxyFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    CFRect clip = ToFloat(m_ClipRect);
    if (ClipLine(&clip, &x1, &y1, &x2, &y2))
        m_pTarget->LineFloat(x1, y1, x2, y2, colour);
}
unsigned CClippedProxyFrame::PPoint(long x, long y) const
{
    return Inside(x, y) ? m_pTarget->PPoint(x, y) : 0;
}
bool CClippedProxyFrame::PPoint(long x, long y, CColor* out) const
{
    return Inside(x, y) && m_pTarget->PPoint(x, y, out);
}
void CClippedProxyFrame::PSet(long x, long y, CColor const& colour)
{
    if (Inside(x, y))
        m_pTarget->PSet(x, y, colour);
}
bool CClippedProxyFrame::Touching(long x, long y) const
{
    return Inside(x, y) && m_pTarget->Touching(x, y);
}
void CClippedProxyFrame::TransBox(CRect const* rect, CPalette* remap)
{
    CRect copy = *rect;
    if (ClipRect(&m_ClipRect, &copy))
        m_pTarget->TransBox(&copy, remap);
}

// ---------------------------------------------------------------------------
// COffsetClippedProxyFrame

COffsetClippedProxyFrame::COffsetClippedProxyFrame()
{
    InitProperties();
}

COffsetClippedProxyFrame::COffsetClippedProxyFrame(CFrameInterface* target)
{
    InitProperties();
    SetTarget(target);
}

COffsetClippedProxyFrame::~COffsetClippedProxyFrame()
{
    FreeProperties();
}

unsigned COffsetClippedProxyFrame::GetMemorySize() const
{
    return CProxyFrame::GetMemorySize();
}

void COffsetClippedProxyFrame::SetTarget(CFrameInterface* target)
{
    m_OffsetPart.SetTarget(&m_ClipPart);
    m_ClipPart.SetTarget(target);
    m_pTarget = target;
}

void COffsetClippedProxyFrame::SetUpperLeftOffset(int x, int y)
{
    m_OffsetPart.m_OffsetX = x;
    m_OffsetPart.m_OffsetY = y;
}

void COffsetClippedProxyFrame::SetClippingRect(CRect const* r)
{
    CRect clip = Moved(r, -m_OffsetPart.m_OffsetX, -m_OffsetPart.m_OffsetY);
    m_ClipPart.SetClippingRect(&clip);
}

bool COffsetClippedProxyFrame::InsideEffective(long x, long y) const
{
    CRect e;
    GetEffectiveClip(&e);
    return x >= e.left && x < e.right && y >= e.top && y < e.bottom;
}

bool COffsetClippedProxyFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                                    CBlitType const* blitType)
{
    destRect->Offset(-m_OffsetPart.m_OffsetX, -m_OffsetPart.m_OffsetY);
    CRect e;
    GetEffectiveClip(&e);
    if (!ClipRects(&e, sourceRect, destRect))
        return false;
    return m_pTarget->Blit(source, sourceRect, destRect, blitType);
}
void COffsetClippedProxyFrame::BlitRun(CBlitRunItem* items, unsigned count, CBlitType const* blitType)
{
    // As Blit for each item, with the effective clip read once; the items
    // left after clipping go on to the target as one run.
    CRect e;
    GetEffectiveClip(&e);
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        CBlitRunItem item = items[i];
        item.destRect.Offset(-m_OffsetPart.m_OffsetX, -m_OffsetPart.m_OffsetY);
        // Most items (the glyphs of a line of text) lie inside the clip,
        // which ClipRects would leave as they are.
        CRect const& d = item.destRect;
        bool const inside = d.left >= e.left && d.top >= e.top && d.right <= e.right && d.bottom <= e.bottom;
        if (inside || ClipRects(&e, &item.sourceRect, &item.destRect))
            items[kept++] = item;
    }
    if (kept)
        m_pTarget->BlitRun(items, kept, blitType);
}
bool COffsetClippedProxyFrame::Render(CRenderableObject const& object)
{
    // The renderable is clipped to the stored rectangle, as the clip part
    // does, not to the effective one.
    CRenderScope scope(object, -static_cast<float>(m_OffsetPart.m_OffsetX),
                       -static_cast<float>(m_OffsetPart.m_OffsetY), &m_ClipPart.m_ClipRect);
    return m_pTarget->Render(object);
}
void COffsetClippedProxyFrame::Erase(CRect* rect)
{
    rect->Offset(-m_OffsetPart.m_OffsetX, -m_OffsetPart.m_OffsetY);
    CRect e;
    GetEffectiveClip(&e);
    if (ClipRect(&e, rect))
        m_pTarget->Erase(rect);
}
void COffsetClippedProxyFrame::FillBox(CRect const* rect, CColor const& colour)
{
    CRect copy = Moved(rect, -m_OffsetPart.m_OffsetX, -m_OffsetPart.m_OffsetY);
    CRect e;
    GetEffectiveClip(&e);
    if (ClipRect(&e, &copy))
        m_pTarget->FillBox(&copy, colour);
}
void COffsetClippedProxyFrame::GetClippingRect(CRect* out) const
{
    GetEffectiveClip(out);
    out->Offset(m_OffsetPart.m_OffsetX, m_OffsetPart.m_OffsetY);
}
unsigned COffsetClippedProxyFrame::GetHeight() const
{
    return m_ClipPart.GetHeight();
}
unsigned COffsetClippedProxyFrame::GetWidth() const
{
    return m_ClipPart.GetWidth();
}
int COffsetClippedProxyFrame::GetUpperLeftOffsetX() const
{
    return m_OffsetPart.m_OffsetX + m_pTarget->GetUpperLeftOffsetX();
}
int COffsetClippedProxyFrame::GetUpperLeftOffsetY() const
{
    return m_OffsetPart.m_OffsetY + m_pTarget->GetUpperLeftOffsetY();
}
void COffsetClippedProxyFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    long const ox = m_OffsetPart.m_OffsetX;
    long const oy = m_OffsetPart.m_OffsetY;
    x1 -= ox;
    x2 -= ox;
    y1 -= oy;
    y2 -= oy;
    CRect e;
    GetEffectiveClip(&e);
    if (ClipLine(&e, &x1, &y1, &x2, &y2))
        m_pTarget->Line(x1, y1, x2, y2, colour);
}
void COffsetClippedProxyFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    float const ox = static_cast<float>(m_OffsetPart.m_OffsetX);
    float const oy = static_cast<float>(m_OffsetPart.m_OffsetY);
    x1 -= ox;
    x2 -= ox;
    y1 -= oy;
    y2 -= oy;
    CRect e;
    GetEffectiveClip(&e);
    CFRect clip = ToFloat(e);
    if (ClipLine(&clip, &x1, &y1, &x2, &y2))
        m_pTarget->LineFloat(x1, y1, x2, y2, colour);
}
unsigned COffsetClippedProxyFrame::PPoint(long x, long y) const
{
    x -= m_OffsetPart.m_OffsetX;
    y -= m_OffsetPart.m_OffsetY;
    return InsideEffective(x, y) ? m_pTarget->PPoint(x, y) : 0;
}
bool COffsetClippedProxyFrame::PPoint(long x, long y, CColor* out) const
{
    x -= m_OffsetPart.m_OffsetX;
    y -= m_OffsetPart.m_OffsetY;
    return InsideEffective(x, y) && m_pTarget->PPoint(x, y, out);
}
void COffsetClippedProxyFrame::PSet(long x, long y, CColor const& colour)
{
    x -= m_OffsetPart.m_OffsetX;
    y -= m_OffsetPart.m_OffsetY;
    if (InsideEffective(x, y))
        m_pTarget->PSet(x, y, colour);
}
bool COffsetClippedProxyFrame::Touching(long x, long y) const
{
    x -= m_OffsetPart.m_OffsetX;
    y -= m_OffsetPart.m_OffsetY;
    return InsideEffective(x, y) && m_pTarget->Touching(x, y);
}
void COffsetClippedProxyFrame::TransBox(CRect const* rect, CPalette* remap)
{
    CRect copy = Moved(rect, -m_OffsetPart.m_OffsetX, -m_OffsetPart.m_OffsetY);
    CRect e;
    GetEffectiveClip(&e);
    if (ClipRect(&e, &copy))
        m_pTarget->TransBox(&copy, remap);
}
