/*
 * Keeps a list's columns in the order they were added and looks them up by index or by x position.
 * No column positions are stored: they follow from adding up the widths from the left.
 */
#include "windows/lists/CJHeader.h"

void CJHeader::AddColumn(uint32_t width, bool numeric, CRAzadav::CJustification justification,
                         bool monoSpaced)
{
    CColumn column;
    column.m_Width = width;
    column.m_TextSort = numeric ? 0u : 1u;
    // A new column sorts forwards until SetColumnSortOrder changes it.
    column.m_SortOrder = 0;
    column.m_MonoSpaced = monoSpaced;
    column.m_Justification = justification;
    m_Columns.Add(column);
}

uint32_t CJHeader::GetColumnWidth(uint32_t column) const
{
    return column < m_Columns.GetCount() ? m_Columns[column].m_Width : 0;
}

bool CJHeader::GetColumnIsNumeric(uint32_t column) const
{
    return column < m_Columns.GetCount() ? m_Columns[column].m_TextSort == 0 : false;
}

uint32_t CJHeader::GetColumnSortOrder(uint32_t column) const
{
    return column < m_Columns.GetCount() ? m_Columns[column].m_SortOrder : 0;
}

void CJHeader::SetColumnSortOrder(uint32_t column, uint32_t order)
{
    if (column < m_Columns.GetCount())
        m_Columns[column].m_SortOrder = order;
}

CRAzadav::CJustification CJHeader::GetColumnJustification(uint32_t column) const
{
    return column < m_Columns.GetCount() ? m_Columns[column].m_Justification : CRAzadav::JUSTIFY_LEFT;
}

int CJHeader::GetColumnAt(int x) const
{
    // With widths 50 and 30, x = 49 is column 0, x = 50 is column 1 and x = 80 is past the end. A
    // column of width 0 is never hit.
    if (x < 0)
        return -1;
    int start = 0;
    for (uint32_t i = 0; i < m_Columns.GetCount(); ++i)
    {
        int const end = start + static_cast<int>(m_Columns[i].m_Width);
        if (x < end)
            return static_cast<int>(i);
        start = end;
    }
    return -1;
}
