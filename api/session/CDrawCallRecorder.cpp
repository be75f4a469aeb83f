/*
 * Turns the drawing calls of one frame into records in a DrawCallList instead of pixels. Start has
 * to come first, as it supplies the list, the clipping rectangle and the offsets that later calls
 * read. Blits are clipped in AddBlit, where a source that changed meanwhile is replaced by a copy
 * from m_Copies; the other calls go through Add, with areas that are not clipped here. Once
 * something cannot be recorded, m_Complete stays false until the next Start.
 */
#include "api/session/CDrawCallRecorder.h"

#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitType.h"

#include <cstring>

inline bool CDrawCallRecorder::Clip(CRect const* clip, CRect* source, CRect* destination)
{
    if (destination->left >= clip->left && destination->top >= clip->top &&
        destination->right <= clip->right && destination->bottom <= clip->bottom)
        return true;
    return ClipRects(clip, source, destination);
}

// Inlined into the blit loops: most of a frame's calls are blits.
__attribute__((always_inline)) inline bool
CDrawCallRecorder::AddBlit(CFrameInterface const* source, CRect const& sourceRect, CRect const& destRect,
                           CBlitType const* blitType, float opacity, bool wrapsSource)
{
    // The call names its source and the source's content at the call.
    uint64_t version = source->GetContentVersion();
    // With a start version of 500, a source at 503 has changed during this recording and is
    // replaced by its copy, while one at 480 is recorded itself.
    if (__builtin_expect(version > m_StartVersion, 0))
        source = m_Copies.CopyOf(source, &version);
    // CopyOf answers null for a surface it cannot copy. Nothing is added to the list then, so the
    // recording no longer stands for the frame.
    if (!source || version == 0)
    {
        m_Complete = false;
        return false;
    }
    // The back buffer clips as every frame does, and draws and marks
    // what is left.
    CRect s = sourceRect, d = destRect;
    // Moves the rectangle into the source's own pixels, counted from 0: with an offset of -8, a
    // left edge of -8 becomes 0.
    s.Offset(-source->GetUpperLeftOffsetX(), -source->GetUpperLeftOffsetY());
    bool drawn = true;
    if (!wrapsSource)
    {
        CRect const sourceArea = {0, 0, int32_t(source->GetWidth()), int32_t(source->GetHeight())};
        // The rectangles change places: here s is held against the clip and d is trimmed with it;
        // for m_Clip it is the other way round.
        drawn = Clip(&sourceArea, &d, &s);
    }
    drawn = drawn && Clip(&m_Clip, &s, &d);
    // Every byte of the record, written once.
    DrawCall& call = m_pCalls->AddUnset();
    call.kind = uint16_t(kDrawBlit);
    call.marks = uint16_t(drawn ? kMarksArea : kMarksNothing);
    // Kept apart from the type, which is recorded only as a pointer: DrawCallsAgain puts this
    // value back on the type for the redraw.
    call.opacity = opacity;
    // CompareDrawCalls compares records byte by byte, so a call that draws nothing gets zeroed
    // rectangles rather than leftover bytes.
    if (drawn)
    {
        d.Offset(-m_BackX, -m_BackY);
        call.area = d;
        call.sourceRect = s;
    }
    else
        call.area = call.sourceRect = CRect{0, 0, 0, 0};
    call.source = source;
    call.blitType = blitType;
    call.sourceVersion = version;
    return drawn;
}

void CDrawCallRecorder::Start(CFrameInterface* back, DrawCallList* calls)
{
    // A source whose version is above this one changes while the frame
    // is drawn: its calls are recorded from copies.
    m_StartVersion = CFrame::GetLastContentVersion();
    m_Copies.StartRecording();
    SetTarget(back);
    back->GetClippingRect(&m_Clip);
    m_BackX = back->GetUpperLeftOffsetX();
    m_BackY = back->GetUpperLeftOffsetY();
    m_pCalls = calls;
    m_pCalls->Clear();
    // CompareDrawCalls reports everything as changed when the palettes of two lists differ, even
    // if their calls are equal.
    m_pCalls->NoteGamePalette(*CBlitType::GetGamePalette());
    m_Complete = true;
}

bool CDrawCallRecorder::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                             CBlitType const* blitType)
{
    if (!source || !sourceRect || !destRect || !blitType)
        return m_Complete = false;
    return AddBlit(source, *sourceRect, *destRect, blitType, blitType->GetOpacity(), blitType->WrapsSource());
}

void CDrawCallRecorder::BlitRun(CBlitRunItem* items, unsigned count, CBlitType const* blitType)
{
    if (!blitType)
    {
        if (count)
            m_Complete = false;
        return;
    }
    float const opacity = blitType->GetOpacity();
    bool const wraps = blitType->WrapsSource();
    for (unsigned i = 0; i < count; ++i)
    {
        if (!items[i].source)
            m_Complete = false;
        else
            AddBlit(items[i].source, items[i].sourceRect, items[i].destRect, blitType, opacity, wraps);
    }
}

void CDrawCallRecorder::Erase(CRect* rect)
{
    if (rect)
        Add(kDrawClear, *rect, kMarksArea);
}

void CDrawCallRecorder::Fill(CColor const& colour)
{
    // The fill is still listed although the recording is now incomplete: its kMarksWhole makes
    // MarkCalls dirty the entire surface.
    m_Complete = false;
    m_pCalls->NoteCallDrawnWhole();
    Add(kDrawWhole, m_Clip, kMarksWhole).colour = colour.Get32();
}

void CDrawCallRecorder::FillBox(CRect const* rect, CColor const& colour)
{
    if (!rect)
        return;
    DrawCall& call = Add(kDrawFill, *rect, kMarksArea);
    call.colour = colour.Get32();
    // A fill has no source, so sourceRect.left carries the index of the full colour in the list,
    // which DrawCallsAgain looks up.
    call.sourceRect.left = int32_t(m_pCalls->AddColour(colour));
}

void CDrawCallRecorder::TransBox(CRect const* rect, CPalette* remap)
{
    if (!rect)
        return;
    // The call stands for the table as it is now, not for where it lives.
    Add(kDrawRemap, *rect, kMarksArea).source = remap ? m_Copies.CopyOfRemap(remap) : nullptr;
}

void CDrawCallRecorder::PSet(long x, long y, CColor const& colour)
{
    DrawCall& call = Add(kDrawPoint, CDirtyRectFrame::PointArea(x, y), kMarksArea);
    call.colour = colour.Get32();
    call.sourceRect.left = int32_t(m_pCalls->AddColour(colour));
}

void CDrawCallRecorder::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    // The style is read at the call (a dotted outline sets it for its four
    // lines alone).
    AddLine(kDrawLine, CDirtyRectFrame::LineArea(x1, y1, x2, y2), float(x1), float(y1), float(x2), float(y2),
            colour, uint32_t(CFrameInterface::s_LineRenderType));
}

void CDrawCallRecorder::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    // An anti-aliased line has no style.
    AddLine(kDrawLineFloat, CDirtyRectFrame::LineFloatArea(x1, y1, x2, y2), x1, y1, x2, y2, colour, 0);
}

DrawCall& CDrawCallRecorder::Add(DrawCallKind kind, CRect const& area, MarkKind marks)
{
    DrawCall& call = m_pCalls->Add();
    call.kind = uint16_t(kind);
    call.area = area;
    call.marks = uint16_t(marks);
    return call;
}

void CDrawCallRecorder::AddLine(DrawCallKind kind, CRect const& marked, float x1, float y1, float x2,
                                float y2, CColor const& colour, uint64_t style)
{
    m_pCalls->NoteCallDrawnWhole();
    DrawCall& call = Add(kind, marked, kMarksArea);
    // The bits of the floats are stored, not their values converted to integers: 1.5 would
    // otherwise come back as 1. DrawCallsAgain copies the bits out the same way.
    std::memcpy(&call.sourceRect.left, &x1, 4);
    std::memcpy(&call.sourceRect.top, &y1, 4);
    std::memcpy(&call.sourceRect.right, &x2, 4);
    std::memcpy(&call.sourceRect.bottom, &y2, 4);
    call.colour = colour.Get32();
    call.lineStyle = style;
    // The end points fill sourceRect, so for lines the colour index travels in sourceVersion.
    call.sourceVersion = m_pCalls->AddColour(colour);
}
