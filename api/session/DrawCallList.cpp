#include "api/session/DrawCallList.h"

#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrameInterface.h"
#include "graphics/frames/CPalette.h"
#include "graphics/render/CBlitType.h"

#include <algorithm>
#include <cstring>

// Adds to marks the cells the back buffer marks for the calls. With rows
// (a flag per cell row), only the calls that reach a flagged row are noted:
// the rectangles of the other rows are not needed. With noted, the calls
// equal to the call at the same place there are skipped: their cells are
// already in marks, and marking a cell again with the same box changes
// nothing.
namespace
{
// Marks the cells the back buffer marks for a call, in the rows given (a
// flag per cell row; all rows without).
class CCallMarker
{
public:
    CCallMarker(CDirtyRects* marks, std::vector<uint8_t> const* rows)
        : marks(marks), rows(rows), lastRow(int32_t(marks->GetCellsDown()) - 1), shift(marks->GetShiftY()),
          fewRows(rows && lastRow < 64)
    {
        // The rows given as bits, when they fit in one word (up to 2048 pixels).
        if (fewRows)
            for (int32_t row = 0; row <= lastRow; ++row)
                rowBits |= uint64_t((*rows)[size_t(row)] != 0) << row;
    }

    void Mark(DrawCall const& call) const
    {
        if (call.marks == kMarksNothing)
            return;
        if (call.marks == kMarksWhole)
        {
            marks->SetDirty();
            return;
        }
        // The rows of the call's cells that are to be listed, first to last.
        int32_t firstListed = 0, lastListed = lastRow;
        if (rows)
        {
            int32_t const first = std::max(call.area.top >> shift, 0);
            int32_t const last = std::min(std::max(call.area.bottom - 1, call.area.top) >> shift, lastRow);
            if (first > last)
                return;
            if (fewRows)
            {
                uint64_t const reached = rowBits & ((~uint64_t(0) >> (63 - (last - first))) << first);
                if (!reached)
                    return;
                firstListed = int32_t(__builtin_ctzll(reached));
                lastListed = 63 - int32_t(__builtin_clzll(reached));
            }
            else
            {
                firstListed = first;
                while (firstListed <= last && !(*rows)[size_t(firstListed)])
                    ++firstListed;
                if (firstListed > last)
                    return;
                lastListed = last;
                while (!(*rows)[size_t(lastListed)])
                    --lastListed;
            }
        }
        // A call over many rows (a panel, the background) marks only the
        // band of rows to be listed: a cell's box depends on the call's
        // rectangle alone, so the listed rows come out the same.
        CRect a = call.area;
        if (rows && a.top < a.bottom)
        {
            a.top = std::max(a.top, firstListed << shift);
            a.bottom = std::min(a.bottom, (lastListed + 1) << shift);
        }
        marks->SetDirty(&a);
    }

private:
    CDirtyRects* marks;
    std::vector<uint8_t> const* rows;
    int32_t const lastRow;
    unsigned const shift;
    bool const fewRows;
    uint64_t rowBits = 0;
};
} // namespace

void MarkCalls(DrawCallList const& calls, CDirtyRects* marks, std::vector<uint8_t> const* rows,
               DrawCallList const* noted)
{
    CCallMarker const marker(marks, rows);
    size_t const comparable = noted ? std::min(noted->Size(), calls.Size()) : 0;
    size_t const kBlock = 32;
    for (size_t i = 0; i < calls.Size(); ++i)
    {
        if (i < comparable)
        {
            // A frame repeats most of the last one's calls: whole blocks first.
            if (i % kBlock == 0)
            {
                size_t const n = std::min(kBlock, comparable - i);
                if (std::memcmp(&calls[i], &(*noted)[i], n * sizeof(DrawCall)) == 0)
                {
                    i += n - 1;
                    continue;
                }
            }
            if (std::memcmp(&calls[i], &(*noted)[i], sizeof(DrawCall)) == 0)
                continue;
        }
        marker.Mark(calls[i]);
    }
}

void MarkCallsAt(DrawCallList const& calls, std::vector<uint32_t> const& indices, CDirtyRects* marks,
                 std::vector<uint8_t> const* rows)
{
    CCallMarker const marker(marks, rows);
    for (uint32_t const i : indices)
        marker.Mark(calls[i]);
}

void DrawCallList::NoteGamePalette(CPalette const& palette)
{
    uint8_t const* table = palette.GetTable();
    if (table)
        m_GamePalette.assign(table, table + palette.GetTableSize());
    else
        m_GamePalette.clear();
}

// Draws the calls again into the back buffer, clipped to the parts (within
// the back buffer), exactly as it drew them: each blit with the opacity
// its type had, each fill with its whole colour, each line in its style. Lines and whole-surface
// fills are never drawn again in part (the calls of a frame that has them
// are drawn again only whole, to the back buffer's clipping rectangle as at
// the call): a line is drawn once, from its end points. Nothing is marked.
void DrawCallsAgain(DrawCallList const& calls, std::vector<uint32_t> const& reaching, CDirtyRectFrame* back,
                    std::vector<CRect> const& parts)
{
    for (uint32_t const i : reaching)
    {
        DrawCall const& call = calls[i];
        if (call.kind == kDrawLine || call.kind == kDrawLineFloat)
        {
            float x1, y1, x2, y2;
            std::memcpy(&x1, &call.sourceRect.left, 4);
            std::memcpy(&y1, &call.sourceRect.top, 4);
            std::memcpy(&x2, &call.sourceRect.right, 4);
            std::memcpy(&y2, &call.sourceRect.bottom, 4);
            CColor const& colour = calls.Colour(uint32_t(call.sourceVersion));
            if (call.kind == kDrawLine)
            {
                int const style = CFrameInterface::s_LineRenderType;
                CFrameInterface::s_LineRenderType = int(uint32_t(call.lineStyle));
                back->CFrame::Line(long(x1), long(y1), long(x2), long(y2), colour);
                CFrameInterface::s_LineRenderType = style;
            }
            else
                back->CFrame::LineFloat(x1, y1, x2, y2, colour);
            continue;
        }
        for (CRect const& part : parts)
        {
            CRect area = call.area;
            if (area.right <= part.left || area.left >= part.right || area.bottom <= part.top ||
                area.top >= part.bottom)
                continue;
            if (call.kind == kDrawBlit)
            {
                CRect source = call.sourceRect;
                if (!CFrameInterface::ClipRects(&part, &source, &area) || area.IsEmpty())
                    continue;
                CBlitType* type = const_cast<CBlitType*>(static_cast<CBlitType const*>(call.blitType));
                float const opacity = type->GetOpacity();
                if (opacity != call.opacity)
                    type->SetOpacity(call.opacity);
                back->CFrame::BlitFast(static_cast<CFrameInterface const*>(call.source), &source, &area,
                                       type);
                if (opacity != call.opacity)
                    type->SetOpacity(opacity);
                continue;
            }
            if (!CFrameInterface::ClipRect(&part, &area) || area.IsEmpty())
                continue;
            switch (call.kind)
            {
            case kDrawClear:
                back->CFrame::Erase(&area);
                break;
            case kDrawFill:
                back->CFrame::FillBox(&area, calls.Colour(uint32_t(call.sourceRect.left)));
                break;
            case kDrawRemap:
                back->CFrame::TransBox(&area, static_cast<CPalette*>(const_cast<void*>(call.source)));
                break;
            case kDrawPoint:
                back->CFrame::PSet(area.left, area.top, calls.Colour(uint32_t(call.sourceRect.left)));
                break;
            default:
                break;
            }
        }
    }
}

// The calls that mark an area reaching bounds, by index (the calls that
// DrawCallsAgain draws), and whether each blit among them can be drawn again
// as it was recorded: its source holds what it held at the call.
bool CallsToDrawAgain(DrawCallList const& calls, CRect const& bounds, std::vector<uint32_t>* reaching)
{
    reaching->clear();
    for (size_t i = 0; i < calls.Size(); ++i)
    {
        DrawCall const& call = calls[i];
        if (call.marks != kMarksArea || call.area.right <= bounds.left || call.area.left >= bounds.right ||
            call.area.bottom <= bounds.top || call.area.top >= bounds.bottom)
            continue;
        if (call.kind == kDrawBlit &&
            static_cast<CFrameInterface const*>(call.source)->GetContentVersion() != call.sourceVersion)
            return false;
        reaching->push_back(uint32_t(i));
    }
    return true;
}

FrameChange CompareDrawCalls(DrawCallList const& now, DrawCallList const& before, CRect const& surface,
                             CDirtyRects* changed, std::vector<uint32_t>* differing)
{
    differing->clear();
    if (now.Size() != before.Size() || !now.HasSameGamePalette(before))
        return FrameChange::All;
    bool cleared = false;
    bool any = false;
    // Most frames repeat the last one's calls, and one that does not changes
    // a few of them: calls are compared in blocks first.
    size_t const kBlock = 32;
    for (size_t i = 0; i < now.Size(); ++i)
    {
        if (i % kBlock == 0)
        {
            size_t const n = std::min(kBlock, now.Size() - i);
            if (std::memcmp(&now[i], &before[i], n * sizeof(DrawCall)) == 0)
            {
                i += n - 1;
                continue;
            }
        }
        if (std::memcmp(&now[i], &before[i], sizeof(DrawCall)) == 0)
            continue;
        if (now[i].kind != before[i].kind)
            return FrameChange::All;
        differing->push_back(uint32_t(i));
        if (!cleared)
            changed->SetClean();
        cleared = true;
        for (CRect const* area : {&now[i].area, &before[i].area})
        {
            CRect r = *area;
            if (!CFrameInterface::ClipRect(&surface, &r) || r.IsEmpty())
                continue;
            any = true;
            changed->SetDirty(&r);
        }
    }
    if (!any)
        return FrameChange::Nothing;
    if (now.HasCallsDrawnWhole())
        return FrameChange::All;
    return FrameChange::Part;
}
