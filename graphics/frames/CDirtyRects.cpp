/*
 * Keeps the changed areas of a surface as a grid of cells, each with a dirty flag and the bounding
 * box of what was marked in it. SetSize builds the grid, SetDirty widens boxes, += unites two
 * sets, and BuildDirtyRect turns runs of neighbouring cells back into pixel rectangles. A box has
 * meaning only while its cell's flag is set; cleaning a set leaves old boxes behind, so code that
 * reads or widens a box looks at the flag first. Sets can be combined only when their cell counts
 * agree.
 */
#include "graphics/frames/CDirtyRects.h"

#include <algorithm>
#include <cstring>

#include "graphics/frames/CFrameInterface.h"

static_assert(sizeof(CDirtyRects::CCell) == 5, "cells are five bytes");

namespace
{
// v limited to 0..m.
inline uint8_t Clamp(long v, long m)
{
    // The limits passed here are cell sizes (32), so the result fits a byte; 32 itself is allowed
    // because right and bottom are exclusive.
    return static_cast<uint8_t>(v < 0 ? 0 : (v > m ? m : v));
}

} // namespace

CDirtyRects::CDirtyRects()
    : m_Width(0), m_Height(0), m_CellsAcross(0), m_CellsDown(0), m_pRowStarts(nullptr), m_pCells(nullptr),
      m_CellWidth(32), m_CellHeight(32), m_ShiftX(5), m_ShiftY(5)
{
}

CDirtyRects::~CDirtyRects()
{
    Free();
}

void CDirtyRects::Free()
{
    delete[] m_pRowStarts;
    delete[] m_pCells;
    m_pRowStarts = nullptr;
    m_pCells = nullptr;
}

void CDirtyRects::SetSize(long width, long height)
{
    // Negative sizes count as 0, which ends in a set without cells.
    m_Width = static_cast<int32_t>(width < 0 ? 0 : width);
    m_Height = static_cast<int32_t>(height < 0 ? 0 : height);
    Initialize();
}

void CDirtyRects::Initialize()
{
    Free();
    // Rounded up so that a partial last cell is covered: 800 pixels give (800 + 31) >> 5 = 25
    // cells, 801 give 26.
    m_CellsAcross = (static_cast<uint32_t>(m_Width) + m_CellWidth - 1) >> m_ShiftX;
    m_CellsDown = (static_cast<uint32_t>(m_Height) + m_CellHeight - 1) >> m_ShiftY;
    // With one count 0 the other is zeroed too, so GetCell refuses every position and the loops
    // over all cells run zero times without touching the null arrays.
    if (m_CellsAcross == 0 || m_CellsDown == 0)
    {
        m_CellsAcross = m_CellsDown = 0;
        return;
    }
    m_pRowStarts = new uint32_t[m_CellsDown];
    for (uint32_t r = 0; r < m_CellsDown; ++r)
        m_pRowStarts[r] = r * m_CellsAcross;
    m_pCells = new CCell[static_cast<size_t>(m_CellsAcross) * m_CellsDown];
    std::memset(m_pCells, 0, sizeof(CCell) * m_CellsAcross * m_CellsDown);
}

bool CDirtyRects::IsDirty(unsigned long cx, unsigned long cy) const
{
    CCell const* cell = GetCell(cx, cy);
    return cell && cell->dirty;
}

CDirtyRects::CCell* CDirtyRects::GetCell(unsigned long cx, unsigned long cy)
{
    if (cx >= m_CellsAcross || cy >= m_CellsDown)
        return nullptr;
    return &m_pCells[m_pRowStarts[cy] + cx];
}

CDirtyRects::CCell const* CDirtyRects::GetCell(unsigned long cx, unsigned long cy) const
{
    if (cx >= m_CellsAcross || cy >= m_CellsDown)
        return nullptr;
    return &m_pCells[m_pRowStarts[cy] + cx];
}

void CDirtyRects::SetDirty()
{
    // A partial cell at the surface's edge gets the full box as well: on a surface 600 high the
    // 19th row reaches to 608, so whoever uses the rectangles must clip them.
    size_t const n = static_cast<size_t>(m_CellsAcross) * m_CellsDown;
    for (size_t i = 0; i < n; ++i)
        m_pCells[i] = CCell{1, 0, 0, static_cast<uint8_t>(m_CellWidth), static_cast<uint8_t>(m_CellHeight)};
}

void CDirtyRects::SetDirty(CRect const* r)
{
    // Most rectangles (a glyph, the pointer's corner) lie within one cell of
    // the grid: its box needs no clamping.
    if (r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom)
    {
        // Right and bottom are exclusive, hence the - 1: {40, 5, 60, 20} starts in column 40 >> 5
        // = 1 and ends in 59 >> 5 = 1, so its box in that cell is 8..28 by 5..20. A right edge of
        // 64 would still belong to column 1.
        unsigned long const cx = static_cast<unsigned long>(r->left) >> m_ShiftX;
        unsigned long const cy = static_cast<unsigned long>(r->top) >> m_ShiftY;
        if (cx == (static_cast<unsigned long>(r->right) - 1) >> m_ShiftX &&
            cy == (static_cast<unsigned long>(r->bottom) - 1) >> m_ShiftY && cx < m_CellsAcross &&
            cy < m_CellsDown)
        {
            CCell& cell = m_pCells[m_pRowStarts[cy] + cx];
            uint8_t const left = static_cast<uint8_t>(r->left - static_cast<int32_t>(cx << m_ShiftX));
            uint8_t const top = static_cast<uint8_t>(r->top - static_cast<int32_t>(cy << m_ShiftY));
            uint8_t const right = static_cast<uint8_t>(r->right - static_cast<int32_t>(cx << m_ShiftX));
            uint8_t const bottom = static_cast<uint8_t>(r->bottom - static_cast<int32_t>(cy << m_ShiftY));
            // A clean cell may hold an old box, so it is overwritten; only a dirty one is widened.
            if (cell.dirty)
                cell = CCell{1, std::min(cell.left, left), std::min(cell.top, top), std::max(cell.right, right),
                             std::max(cell.bottom, bottom)};
            else
                cell = CCell{1, left, top, right, bottom};
            return;
        }
    }
    // The grid reaches to the end of the last, partial cell.
    CRect const grid = {0, 0, static_cast<int32_t>(m_CellsAcross << m_ShiftX),
                        static_cast<int32_t>(m_CellsDown << m_ShiftY)};
    // The clipped copy only chooses the cells to visit; the boxes below are worked out from the
    // unclipped rectangle and limited cell by cell.
    CRect c = *r;
    if (!CFrameInterface::ClipRect(&grid, &c))
        return;
    // {20, 10, 70, 40} visits columns 0..2 and rows 0..1. In cell (2, 1), whose origin is (64,
    // 32), the box becomes -44..6 by -22..8 and is limited to 0..6 by 0..8.
    long const c0 = c.left >> m_ShiftX;
    long const c1 = (static_cast<long>(c.right) - 1) >> m_ShiftX;
    long const r0 = c.top >> m_ShiftY;
    long const r1 = (static_cast<long>(c.bottom) - 1) >> m_ShiftY;
    long const cw = m_CellWidth;
    long const ch = m_CellHeight;
    // An empty rectangle left on a cell edge by no clip test may reach one
    // cell before the grid: only cells of the grid are visited.
    for (long cy = std::max(r0, 0L); cy <= r1 && cy < static_cast<long>(m_CellsDown); ++cy)
    {
        long const oy = cy << m_ShiftY;
        CCell* row = &m_pCells[m_pRowStarts[cy]];
        for (long cx = std::max(c0, 0L); cx <= c1 && cx < static_cast<long>(m_CellsAcross); ++cx)
        {
            long const ox = cx << m_ShiftX;
            CCell& cell = row[cx];
            // The box comes from the caller's rectangle, kept inside the cell.
            long const left = static_cast<long>(r->left) - ox;
            long const top = static_cast<long>(r->top) - oy;
            long const right = static_cast<long>(r->right) - ox;
            long const bottom = static_cast<long>(r->bottom) - oy;
            if (!cell.dirty)
            {
                cell.left = Clamp(left, cw);
                cell.top = Clamp(top, ch);
                cell.right = Clamp(right, cw);
                cell.bottom = Clamp(bottom, ch);
            }
            else
            {
                cell.left = Clamp(std::min(left, static_cast<long>(cell.left)), cw);
                cell.top = Clamp(std::min(top, static_cast<long>(cell.top)), ch);
                cell.right = Clamp(std::max(right, static_cast<long>(cell.right)), cw);
                cell.bottom = Clamp(std::max(bottom, static_cast<long>(cell.bottom)), ch);
            }
            cell.dirty = 1;
        }
    }
}

void CDirtyRects::SetDirty(long x, long y)
{
    CRect r = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + 1),
               static_cast<int32_t>(y + 1)};
    SetDirty(&r);
}

void CDirtyRects::SetClean()
{
    // Only the flags are cleared, the boxes keep their old values.
    size_t const n = static_cast<size_t>(m_CellsAcross) * m_CellsDown;
    for (size_t i = 0; i < n; ++i)
        m_pCells[i].dirty = 0;
}

CDirtyRects& CDirtyRects::operator=(CDirtyRects const& other)
{
    // Cells are copied raw, flags and boxes alike. When the counts differ this set stays as it
    // was, so both must have been given sizes with equal cell counts beforehand.
    if (this != &other && other.m_CellsAcross == m_CellsAcross && other.m_CellsDown == m_CellsDown && m_pCells)
        std::memcpy(m_pCells, other.m_pCells, sizeof(CCell) * m_CellsAcross * m_CellsDown);
    return *this;
}

CDirtyRects& CDirtyRects::operator+=(CDirtyRects const& other)
{
    if (other.m_CellsAcross != m_CellsAcross || other.m_CellsDown != m_CellsDown)
        return *this;
    size_t const n = static_cast<size_t>(m_CellsAcross) * m_CellsDown;
    for (size_t i = 0; i < n; ++i)
    {
        CCell const& o = other.m_pCells[i];
        if (!o.dirty)
            continue;
        CCell& c = m_pCells[i];
        if (c.dirty)
        {
            // The union is again one bounding box and may cover pixels neither set held: 0..8
            // joined with 24..32 gives 0..32.
            c.left = std::min(c.left, o.left);
            c.top = std::min(c.top, o.top);
            c.right = std::max(c.right, o.right);
            c.bottom = std::max(c.bottom, o.bottom);
        }
        else
        {
            c = o;
        }
    }
    return *this;
}

void CDirtyRects::BuildDirtyRect(unsigned& cx, unsigned cy, unsigned cellsAcross, CRect* out) const
{
    // The cell (cx, cy) must lie in the grid and be dirty; neither is tested here.
    CCell const* row = &m_pCells[m_pRowStarts[cy]];
    CCell const* cell = &row[cx];
    int32_t const ox = static_cast<int32_t>(cx << m_ShiftX);
    int32_t const oy = static_cast<int32_t>(cy << m_ShiftY);
    out->left = ox + cell->left;
    out->top = oy + cell->top;
    out->right = ox + cell->right;
    out->bottom = oy + cell->bottom;
    // Boxes 10..32, 0..32 and 0..5 in columns 0 to 2, with equal top and bottom, give one
    // rectangle 10..69 and leave cx at 2, so that the caller's loop goes on behind the merged
    // cells. A box that stops short of its cell's right edge ends the run.
    while (cx + 1 < cellsAcross && cx + 1 < m_CellsAcross && cell->right == m_CellWidth)
    {
        CCell const* next = &row[cx + 1];
        if (!next->dirty || next->left != 0 || next->top != cell->top || next->bottom != cell->bottom)
            break;
        ++cx;
        out->right += next->right - next->left;
        cell = next;
    }
}

unsigned CDirtyRects::JoinAlongRows(CRect* boxes, unsigned count, int32_t originX, unsigned shiftX)
{
    // The low bits of a distance from originX: 31 for a shift of 5. Unsigned arithmetic keeps this
    // right for boxes left of originX, where a distance of -32 still masks to 0.
    uint32_t const cellMask = (uint32_t(1) << shiftX) - 1;
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        CRect const box = boxes[i];
        if (kept > 0)
        {
            CRect& last = boxes[kept - 1];
            // Two boxes that touch inside a cell are left apart, because BuildDirtyRect joins only
            // across cell edges.
            bool const atCellEdge = (uint32_t(box.left - originX) & cellMask) == 0;
            if (last.right == box.left && atCellEdge && last.top == box.top && last.bottom == box.bottom)
            {
                last.right = box.right;
                continue;
            }
        }
        // kept never passes i, so writing in place cannot overwrite a box that is still to be
        // read.
        boxes[kept++] = box;
    }
    return kept;
}
