// Column layout of a list box: per column a width, a sort kind (numeric or
// text), a sort order, a justification and whether it prints mono-spaced.
// The list box asks it when it lays out, hit-tests and sorts columns; any
// index past the columns answers the neutral value (width 0, text, order 0).
#pragma once

#include "core/memory/CArrayBase.h"
#include "windows/CRAzadav.h"

#include <cstdint>

class CJHeader
{
public:
    struct CColumn
    {
        uint32_t m_Width;     // pixels
        uint32_t m_TextSort;  // 0: numeric; other values sort as text
        uint32_t m_SortOrder; // 1: backwards
        bool m_MonoSpaced;    // cells as wide as "8"
        CRAzadav::CJustification m_Justification;
    };

    CJHeader() : m_SortColumn(0), m_TextMargin(2) {}

    void AddColumn(uint32_t width, bool numeric, CRAzadav::CJustification justification,
                   bool monoSpaced = false);
    uint32_t GetNumColumns() const { return m_Columns.GetCount(); }
    uint32_t GetColumnWidth(uint32_t column) const;
    bool GetColumnIsNumeric(uint32_t column) const;
    uint32_t GetColumnSortOrder(uint32_t column) const;
    void SetColumnSortOrder(uint32_t column, uint32_t order);
    // The column must exist.
    bool GetColumnMonoSpaced(uint32_t column) const { return m_Columns[column].m_MonoSpaced; }
    CRAzadav::CJustification GetColumnJustification(uint32_t column) const;
    // The column under a local x, -1 past the last one.
    int GetColumnAt(int x) const;
    uint32_t GetCurrentSortColumn() const { return m_SortColumn; }
    void SetCurrentSortColumn(uint32_t column) { m_SortColumn = column; }
    uint32_t GetTextMargin() const { return m_TextMargin; }
    void SetTextMargin(uint32_t pixels) { m_TextMargin = pixels; }

private:
    CArrayPOD<CColumn> m_Columns; // in display order
    uint32_t m_SortColumn;        // the column the list sorts by
    uint32_t m_TextMargin;        // pixels between a column's edge and its text
};
