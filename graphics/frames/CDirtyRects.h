#pragma once
// A set of dirty cells over a surface: the surface is cut into cells of
// 32 x 32 pixels, and each cell keeps a dirty flag and the bounding box of
// what was drawn inside it. The back buffer keeps several such sets.

#include <cstdint>

#include "graphics/frames/CRect.h"

class CDirtyRects
{
public:
    // One cell, five bytes, stored back to back.
    struct CCell
    {
        uint8_t dirty;  // 0 clean, 1 dirty
        uint8_t left;   // dirty box, pixels from the cell's left edge (0..32)
        uint8_t top;    // from the cell's top edge (0..32)
        uint8_t right;  // exclusive (0..32)
        uint8_t bottom; // exclusive (0..32)
    };

    CDirtyRects();
    virtual ~CDirtyRects();
    CDirtyRects(CDirtyRects const&) = delete;

    // Stores the size and rebuilds the cells, all clean with zero boxes.
    void SetSize(long width, long height);
    void Free();

    bool IsDirty(unsigned long cx, unsigned long cy) const;
    CCell* GetCell(unsigned long cx, unsigned long cy);
    CCell const* GetCell(unsigned long cx, unsigned long cy) const;

    // Every cell dirty with its full box.
    void SetDirty();
    // The cells r touches; r is ordered (left <= right, top <= bottom).
    void SetDirty(CRect const* r);
    void SetDirty(long x, long y);
    void SetClean();

    // Both sets must have the same cell counts.
    CDirtyRects& operator=(CDirtyRects const& other);
    CDirtyRects& operator+=(CDirtyRects const& other);

    // The rectangle of the dirty cell (cx, cy), merged to the right along
    // the row with following cells whose boxes continue it exactly (full
    // from the left edge, same top and bottom). cx becomes the last cell
    // merged. Pixel coordinates of the surface.
    void BuildDirtyRect(unsigned& cx, unsigned cy, unsigned cellsAcross, CRect* out) const;
    // Calls f(rect) for every rectangle BuildDirtyRect makes, row by row
    // from the top, left to right.
    template <class F> void ForEachRect(F f) const
    {
        for (unsigned cy = 0; cy < m_CellsDown; ++cy)
            for (unsigned cx = 0; cx < m_CellsAcross; ++cx)
                if (m_pCells[m_pRowStarts[cy] + cx].dirty)
                {
                    CRect r;
                    BuildDirtyRect(cx, cy, m_CellsAcross, &r);
                    f(r);
                }
    }

    // Joins, in place, each box of a list made row by row from the top and
    // left to right with the box before it when BuildDirtyRect would have
    // merged the two cells' boxes: the earlier box ends at a cell's right
    // edge where the later one begins, and both have the same top and
    // bottom. Boxes are in coordinates whose cell edges lie at originX plus
    // multiples of the cell width (1 << shiftX). Answers the new count.
    static unsigned JoinAlongRows(CRect* boxes, unsigned count, int32_t originX, unsigned shiftX);

    long GetWidth() const { return m_Width; }
    long GetHeight() const { return m_Height; }
    unsigned GetCellsAcross() const { return m_CellsAcross; }
    unsigned GetCellsDown() const { return m_CellsDown; }
    unsigned GetCellWidth() const { return m_CellWidth; }
    unsigned GetCellHeight() const { return m_CellHeight; }
    unsigned GetShiftX() const { return m_ShiftX; }
    unsigned GetShiftY() const { return m_ShiftY; }

private:
    void Initialize();

    int32_t m_Width;         // surface size the set covers
    int32_t m_Height;
    uint32_t m_CellsAcross;  // width / cell width, rounded up
    uint32_t m_CellsDown;    // height / cell height, rounded up
    uint32_t* m_pRowStarts;  // owned: index of each row's first cell; null without rows
    CCell* m_pCells;         // owned: cells row by row; null without cells
    uint32_t m_CellWidth;    // 1 << m_ShiftX
    uint32_t m_CellHeight;   // 1 << m_ShiftY
    uint32_t m_ShiftX;       // 5: cells of 32 pixels
    uint32_t m_ShiftY;
};
