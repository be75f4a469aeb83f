// The list box: building the lines from a tree, sorting, expanding and
// collapsing, selection, smooth scrolling and its scroll bar, keys and
// type-ahead, the mouse and tooltips.
#include "windows/lists/CJListBox.h"

#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "os/Platform.h"
#include "windows/ShadeSet.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/input/CCommand.h"
#include "windows/input/CKeyboard.h"
#include "windows/lists/CJHeader.h"

#include <cstdlib>
#include <strings.h>
#include <vector>

namespace
{
// Lines keep their node as an integer, while the tree takes pointers. Where the tree has an array
// behind it, a node below the array's item count is treated as an item index and a larger one as a
// folder.
void* Handle(uintptr_t node)
{
    return reinterpret_cast<void*>(node);
}
// The right and bottom edges are outside, so two rectangles that touch do not both claim a point.
bool Inside(CRect const& r, CPoint const* p)
{
    return p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}
} // namespace

CJListBox::CJListBox(CRAzadav const* parent, CVirtualArray* items, CListFilter const* filter,
                     unsigned int width, CSortOption sort)
    : CRAzadav(parent, "~CJListBox"), m_FlatSource(nullptr)
{
    // The order matters: Construct sets the fields that SetDataSource reads, such as the
    // selection, and the size comes last because it depends on the widest item found.
    Construct(width, sort);
    if (items)
        SetDataSource(items, filter);
    ApplyConstructedSize();
}

CJListBox::CJListBox(CRAzadav const* parent, CVirtualTree* tree, CListFilter const* filter,
                     unsigned int width, CSortOption sort)
    : CRAzadav(parent, "~CJListBox"), m_FlatSource(nullptr)
{
    Construct(width, sort);
    // The root itself gets no line; its children form the top level.
    if (tree)
        SetDataSource(tree, filter, false);
    ApplyConstructedSize();
}

void CJListBox::Construct(unsigned int width, CSortOption sort)
{
    m_Selection = kNone;
    m_ScrollOffset = 0;
    m_DesiredScrollOffset = 0;
    m_VisibleLines = 1;
    m_DesiredVisibleLines = 1;
    m_SortOption = sort;
    m_pTree = nullptr;
    m_WidestItem = 0;
    m_pFilter = nullptr;
    m_TypedMatchOffset = 0;
    m_LastTypingTime = 0;
    int const unit = GetFontUnit();
    m_MaxWidth = static_cast<uint32_t>(unit) * width;
    m_bFlatLook = false;
    m_bFlatLook2 = false;
    // Off until ApplyConstructedSize, so that SetPos does not work out a number of lines from a
    // size not yet chosen.
    m_bSizeFromPosition = false;
    m_bHasTreeStructure = false;
    m_DepthOffset = 0;
    m_SpaceBetweenLines = static_cast<uint32_t>(unit) * 2;
    m_bStartConnectors = false;
    m_bLeafAsOpenFolder = false;
    m_pCompare = nullptr;
    m_pHeader = nullptr;
    m_pScrollBar = nullptr;
    m_bToolTips = true;
    m_bBorder = true;
    m_bNoScrollBar = false;
    m_bErrorSound = true;
    m_ShadeDirection = SHADE_SUNKEN;
    m_pSelectionChangedCommand = nullptr;
    m_bChildTookDoubleClick = false;
    m_bBuildingScrollBar = false;
    m_bTabStop = true;
    m_bOutline = true;
}

int CJListBox::GetWidthForItems()
{
    // The widest item, capped by the constructor's width, plus 3 pixels and a font unit on each
    // side. With a unit of 4, a widest item of 150 and a cap of 120 the list is 120 + 3 + 8 = 131
    // wide.
    uint32_t const shown = m_WidestItem < m_MaxWidth ? m_WidestItem : m_MaxWidth;
    return static_cast<int>(shown) + 3 + GetFontUnit() * 2;
}

void CJListBox::ApplyConstructedSize()
{
    int const height = GetItemHeight() * static_cast<int>(m_VisibleLines) + GetFontUnit() * 2 + 2;
    // From here on the height decides the number of lines: SetPos divides it by the item height.
    m_bSizeFromPosition = true;
    SetSize(GetWidthForItems(), height);
}

CJListBox::~CJListBox()
{
    // The list owns its command; SetSelectionChangedCommand deletes a replaced one likewise.
    delete m_pSelectionChangedCommand;
    m_pSelectionChangedCommand = nullptr;
}

// ---------------------------------------------------------------------------
// Measures

int CJListBox::GetItemHeight() const
{
    // Without a font a line is just the gap tall, which can be 0. Code that divides by the item
    // height tests it first.
    int const h = m_pFont ? static_cast<int>(m_pFont->GetHeightWithoutDecenders()) : 0;
    return h + static_cast<int>(m_SpaceBetweenLines);
}

int CJListBox::GetIndentPixels() const
{
    return GetFontUnit() * 4;
}

int CJListBox::GetBorderInset() const
{
    return GetFontUnit() + 1;
}

int CJListBox::GetNonBorderHeight() const
{
    // Takes off the border inset (font unit + 1) at the top and the bottom, and never goes below
    // 0.
    int const h = GetHeight() - (GetFontUnit() * 2 + 2);
    return h > 0 ? h : 0;
}

void CJListBox::SetVisibleLinesFromDesired()
{
    uint32_t const count = m_Lines.GetCount();
    // The wish is kept apart from the result. A list with room for 10 lines that holds 3 shows 3,
    // and goes back to 10 once enough lines are added.
    m_VisibleLines = m_DesiredVisibleLines < count ? m_DesiredVisibleLines : count;
}

// ---------------------------------------------------------------------------
// Building the lines

void CJListBox::SetDataSource(CVirtualArray* items, CListFilter const* filter)
{
    if (!items)
    {
        SetDataSource(static_cast<CVirtualTree*>(nullptr), filter, false);
        return;
    }
    // The bridge that makes the array look like a tree is a member because m_pTree keeps pointing
    // at it after this call. Giving the list another array replaces it in place.
    m_FlatSource = CVirtualTreeToVirtualArrayBridge(items);
    SetDataSource(&m_FlatSource, filter, false);
}

void CJListBox::SetDataSource(CVirtualTree* tree, CListFilter const* filter, bool showRoot)
{
    // Read while the old lines still exist; they are dropped just below.
    intptr_t const remembered = GetCurSel();
    m_pFilter = filter;
    m_pTree = tree;
    SetVScrollOffsetPixels(0);
    m_Selection = kNone;
    m_bHasTreeStructure = false;
    m_Lines.Zero();

    if (tree)
    {
        uintptr_t const root = reinterpret_cast<uintptr_t>(tree->GetRootNode());
        if (showRoot)
        {
            CJListLineItem* line = m_Lines.Add();
            line->m_Node = root;
            line->m_Expanded = 0;
            line->m_HasChildren = tree->GetNumChildren(Handle(root)) > 0;
            line->m_Depth = 0;
            // The root counts as its own parent and, having no siblings, as the last child of
            // level 0, which is bit 0.
            line->m_Parent = root;
            line->m_LastChildBits = 1;
            if (line->m_HasChildren)
                m_bHasTreeStructure = true;
            // A shown root is opened at once, so the list does not start with a single closed
            // line. A root without children stays as it is.
            Expand(0);
        }
        else
        {
            uint32_t at = 0;
            // Under a hidden root the children start at depth 0.
            AddLinesForChildren(root, 0, &at, 0);
        }
    }

    ComputeWidestItem();
    // The measure covers text alone. Half as much again leaves room for indents and icons: 100
    // becomes 150.
    if (m_bHasTreeStructure)
        m_WidestItem += m_WidestItem / 2;
    SetVisibleLinesFromDesired();
    // The earlier node is selected again, without telling the parent, when its number is below the
    // new line count.
    if (remembered >= 0 && static_cast<uintptr_t>(remembered) < m_Lines.GetCount())
        SetCurSel(remembered, SILENT);
    FixScrollBar();
}

// Inserts the children of one node as lines at *insertAt and leaves *insertAt behind the last line
// added. Hidden and filtered-out children are skipped. The new lines are sorted, the last is
// marked as the end of its level, and a very short level opens that last line at once. Expand
// calls this and is called from it, so one call can add several levels.
void CJListBox::AddLinesForChildren(uintptr_t parent, uint32_t depth, uint32_t* insertAt,
                                    uint32_t lastChildBits)
{
    if (!m_pTree)
        return;
    uint32_t const first = *insertAt;
    // Fetched just when there is a filter. Without a filter, or without an array behind the tree,
    // each visible child is taken.
    CVirtualArray* const array = m_pFilter ? m_pTree->GetVirtualArray() : nullptr;
    unsigned const children = m_pTree->GetNumChildren(Handle(parent));
    for (unsigned i = 0; i < children; ++i)
    {
        void* const child = m_pTree->GetChild(Handle(parent), i);
        if (!m_pTree->IsVisible(child))
            continue;
        uintptr_t const node = reinterpret_cast<uintptr_t>(child);
        if (array)
        {
            bool include;
            if (node < array->GetNumItems())
            {
                // An item is judged by its index in the array, a folder by its full text with its
                // parents. Item 0 passes whatever the filter says if its text contains "none", so
                // that such an entry stays available for choosing.
                unsigned const index = static_cast<unsigned>(node);
                include = (index == 0 && array->GetJString(0).FindStringNoCase("none") >= 0) ||
                          m_pFilter->ShouldItemBeIncluded(array, index);
            }
            else
                include = m_pFilter->ShouldFolderBeIncluded(m_pTree->GetNodeFullTextWithParentText(child));
            if (!include)
                continue;
        }
        CJListLineItem* line = m_Lines.InsertAt(*insertAt);
        line->m_Node = node;
        line->m_Expanded = 0;
        line->m_HasChildren = m_pTree->GetNumChildren(child) > 0;
        line->m_Depth = depth;
        line->m_Parent = parent;
        // Starts with the ancestors' bits; this line's own level is added after sorting.
        line->m_LastChildBits = lastChildBits;
        if (line->m_HasChildren)
            m_bHasTreeStructure = true;
        ++*insertAt;
    }
    uint32_t const added = *insertAt - first;
    // Runs before any of these lines is opened, so the range holds siblings and no children that
    // could be torn from their parents.
    Sort(first, added);
    if (added == 0)
        return;
    uint32_t const last = *insertAt - 1;
    // Which line is last is known only after sorting. Bit n says that the line, or its ancestor at
    // depth n, ends its level, and the connectors are drawn from these bits. A last child at depth
    // 1 under a last child at depth 0 has 1 | 2 = 3. Deeper levels than 31 have no bit, and
    // shifting that far would be undefined.
    if (depth < 32)
        m_Lines[last].m_LastChildBits |= 1u << depth;
    if (added <= 2)
    {
        uint32_t const before = m_Lines.GetCount();
        Expand(last);
        *insertAt += m_Lines.GetCount() - before;
    }
}

void CJListBox::ComputeWidestItem()
{
    m_WidestItem = 0;
    if (!m_pFont)
        return;
    // Covers the lines present now. Expand does not measure again, so lines opened later do not
    // change the width.
    for (uint32_t i = 0; i < m_Lines.GetCount(); ++i)
    {
        uint32_t const w = m_pFont->GetWidth(GetPrintedItemText(i));
        if (w > m_WidestItem)
            m_WidestItem = w;
    }
}

// ---------------------------------------------------------------------------
// Sorting

namespace
{
// What a sort compares: each line's key (its text, or its column's field,
// without leading white space) made once before the sort.
struct CSortKey
{
    CJString m_Text;
    // A copy, so that Sort can write the lines back over the old ones without losing any.
    CJListLineItem m_Line;
};

struct CSortSettings
{
    // When set, this decides the order and m_Numeric is ignored; m_Backwards applies in either
    // case.
    CJListBox::CompareFunction m_pCompare;
    CVirtualTree* m_pTree;
    uint32_t m_Column;
    bool m_Numeric;
    bool m_Backwards;
};
// qsort passes no context: the settings of the sort under way.
thread_local CSortSettings const* t_pSortSettings = nullptr;

int ListItemCompare(void const* pa, void const* pb)
{
    // The sorted elements are pointers to keys, so qsort moves pointers and leaves the strings in
    // place.
    CSortKey const* a = *static_cast<CSortKey* const*>(pa);
    CSortKey const* b = *static_cast<CSortKey* const*>(pb);
    CSortSettings const& s = *t_pSortSettings;
    int result;
    if (s.m_pCompare)
        result = s.m_pCompare(s.m_Column, a->m_Text.GetCharPtr(), b->m_Text.GetCharPtr(), s.m_pTree,
                              a->m_Line.m_Node, b->m_Line.m_Node);
    else if (s.m_Numeric)
    {
        // atoi stops at the decimal point, so 3.75 and 3.2 compare as equal. The difference is
        // reduced to its sign, since a long need not fit the int result.
        long const d =
            static_cast<long>(std::atoi(a->m_Text.GetCharPtr())) - std::atoi(b->m_Text.GetCharPtr());
        result = d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    else
        result = strcasecmp(a->m_Text.GetCharPtr(), b->m_Text.GetCharPtr());
    return s.m_Backwards ? -result : result;
}

// Returns one tab-separated field of a line's text. For "ab\tcd\tef" and column 1, start is 3 and
// the next tab is at 5, giving "cd". The last field runs to the end of the text, and a field the
// text does not have is empty.
CJString ColumnField(CJString const& text, uint32_t column)
{
    int start = 0;
    for (uint32_t c = 0; c < column; ++c)
    {
        int const tab = text.FindCharacter('\t', start);
        if (tab < 0)
            return CJString();
        start = tab + 1;
    }
    int const end = text.FindCharacter('\t', start);
    return end < 0 ? text.Mid(static_cast<uint32_t>(start))
                   : text.Mid(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
}
} // namespace

void CJListBox::Sort(uint32_t first, uint32_t count)
{
    // With other sort options the tree's own order stays. Fewer than two lines need no sorting.
    if (m_SortOption != SORT_EACH_LEVEL || count < 2 || !m_pTree)
        return;
    CSortSettings settings;
    settings.m_pCompare = m_pCompare;
    settings.m_pTree = m_pTree;
    settings.m_Column = m_pHeader ? m_pHeader->GetCurrentSortColumn() : 0;
    // Without a header, or with a sort column it does not have, the whole text is compared as
    // text, forwards.
    bool const columns = m_pHeader && settings.m_Column < m_pHeader->GetNumColumns();
    settings.m_Numeric = columns && m_pHeader->GetColumnIsNumeric(settings.m_Column);
    settings.m_Backwards = columns && m_pHeader->GetColumnSortOrder(settings.m_Column) == 1;

    // Both are created at full size, because order points into keys and a growing vector would
    // move its elements.
    std::vector<CSortKey> keys(count);
    std::vector<CSortKey*> order(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        CSortKey& key = keys[i];
        key.m_Line = m_Lines[first + i];
        CJString text = m_pTree->GetNodeDisplayText(Handle(key.m_Line.m_Node));
        if (columns)
        {
            text = ColumnField(text, settings.m_Column);
            // Leaves digits and points, so that "1,250 KB" is compared as 1250.
            if (settings.m_Numeric)
                text.StripAllBut("0123456789.");
        }
        uint32_t const skip = text.FindFirstNonWhiteSpace();
        key.m_Text = skip ? text.Mid(skip) : text;
        // The comparison reads plain char strings.
        if (key.m_Text.IsUnicode())
            key.m_Text.ConvertToASCII();
        order[i] = &key;
    }
    // Saved and put back, so that a compare function which itself starts a sort on this thread
    // does not leave the outer sort with the wrong settings.
    CSortSettings const* const saved = t_pSortSettings;
    t_pSortSettings = &settings;
    std::qsort(order.data(), count, sizeof(CSortKey*), &ListItemCompare);
    t_pSortSettings = saved;
    for (uint32_t i = 0; i < count; ++i)
        m_Lines[first + i] = order[i]->m_Line;
}

// ---------------------------------------------------------------------------
// Expanding and collapsing

void CJListBox::Expand(uint32_t line)
{
    // Lines that are past the end, already open or without children are left alone, so callers
    // need not test first.
    if (line >= m_Lines.GetCount() || m_Lines[line].m_Expanded || !m_Lines[line].m_HasChildren)
        return;
    m_Lines[line].m_Expanded = 1;
    uint32_t const before = m_Lines.GetCount();
    // The selection keeps its node. Taken now: a level of one or two nodes
    // opens its last one from within, which moves the selection already.
    uint32_t const selected = m_Selection;
    uint32_t at = line + 1;
    // A copy, not a reference: inserting lines can move the array's storage.
    CJListLineItem const item = m_Lines[line];
    AddLinesForChildren(item.m_Node, item.m_Depth + 1, &at, item.m_LastChildBits);
    // Measured from the line count, so it includes lines of deeper levels that opened themselves.
    uint32_t const added = m_Lines.GetCount() - before;
    if (selected != kNone && selected > line)
        m_Selection = selected + added;
    SetVisibleLinesFromDesired();
    FixScrollBar();
}

void CJListBox::Collapse(uint32_t line)
{
    if (line >= m_Lines.GetCount() || !m_Lines[line].m_Expanded)
        return;
    m_Lines[line].m_Expanded = 0;
    uint32_t const depth = m_Lines[line].m_Depth;
    // The lines below with a greater depth are the descendants. Collapsing the first of the depths
    // 1, 2, 3, 2, 1 removes the three in the middle and stops at the next 1.
    uint32_t end = line + 1;
    while (end < m_Lines.GetCount() && m_Lines[end].m_Depth > depth)
        ++end;
    uint32_t const removed = end - (line + 1);
    // Goes from the bottom up, so removing a line does not shift the ones still to be removed.
    for (uint32_t i = end; i-- > line + 1;)
        m_Lines.RemoveByIndex(i);
    // A selection among the removed lines falls back to the collapsed line; one below them moves
    // up by their number. The index is set directly, so neither the command nor the parent hears
    // of it.
    if (m_Selection != kNone && m_Selection > line)
        m_Selection = m_Selection < end ? line : m_Selection - removed;
    SetVisibleLinesFromDesired();
    // The list is shorter now, so the old scroll target is limited again to the new maximum.
    SetDesiredVScrollOffsetPixels(static_cast<int>(m_DesiredScrollOffset));
    FixScrollBar();
}

void CJListBox::ExpandAll()
{
    // The count is read again on each turn, so lines added by Expand are visited as well and all
    // levels open.
    for (uint32_t i = 0; i < m_Lines.GetCount(); ++i)
        if (!m_Lines[i].m_Expanded && m_Lines[i].m_HasChildren)
            Expand(i);
}

void CJListBox::CollapseAll()
{
    // Goes upwards, so inner levels close before outer ones, and the lines removed always lie
    // behind the index.
    for (uint32_t i = m_Lines.GetCount(); i-- > 0;)
        if (m_Lines[i].m_Expanded)
            Collapse(i);
}

// Opens the closed folders above a node so that the node gets a line. The chain is gathered from
// the node upwards without the root. For a node in B, in A, below the root, it holds B, then A.
void CJListBox::ExpandToShowNode(uintptr_t node)
{
    if (!m_pTree)
        return;
    void* const root = m_pTree->GetRootNode();
    // Deep enough for any real tree; a parent chain that loops ends here.
    uintptr_t chain[64];
    unsigned n = 0;
    for (uintptr_t at = node; n < 64;)
    {
        if (Handle(at) == root || m_pTree->GetNumChildren(root) == 0)
            break;
        uintptr_t const parent = reinterpret_cast<uintptr_t>(m_pTree->GetParentNode(Handle(at)));
        if (Handle(parent) == root)
            break;
        chain[n++] = parent;
        at = parent;
    }
    // Opened from the top down, because B has no line until A is open. An ancestor without a line,
    // for instance one the filter left out, is passed over.
    while (n-- > 0)
    {
        uint32_t const line = GetOriginalItemsSortedPosition(chain[n]);
        if (line != kNone)
            Expand(line);
    }
}

// ---------------------------------------------------------------------------
// Selection

intptr_t CJListBox::GetCurSel() const
{
    // The result is the node, not the line number, so it stays meaningful when lines are sorted,
    // opened or closed. SetCurSel takes the same value.
    if (m_Selection == kNone || m_Selection >= m_Lines.GetCount())
        return -1;
    return static_cast<intptr_t>(m_Lines[m_Selection].m_Node);
}

CJString CJListBox::GetCurSelString() const
{
    return GetItemText(m_Selection);
}

CJString CJListBox::GetItemText(uint32_t line) const
{
    if (!m_pTree || line >= m_Lines.GetCount())
        return CJString();
    return m_pTree->GetNodeDisplayText(Handle(m_Lines[line].m_Node));
}

uint32_t CJListBox::GetOriginalItemsSortedPosition(uintptr_t node) const
{
    // Finds nodes that have a line at present. A node inside a closed folder gives kNone, which
    // SetCurSel answers by opening its parents.
    for (uint32_t i = 0; i < m_Lines.GetCount(); ++i)
        if (m_Lines[i].m_Node == node)
            return i;
    return kNone;
}

bool CJListBox::IsLineSelectable(uint32_t line) const
{
    return m_pTree && line < m_Lines.GetCount() && m_pTree->IsSelectable(Handle(m_Lines[line].m_Node));
}

void CJListBox::SetSelectionChangedCommand(CCommand* command)
{
    // Setting the same command again must not delete it.
    if (command != m_pSelectionChangedCommand)
        delete m_pSelectionChangedCommand;
    m_pSelectionChangedCommand = command;
}

void CJListBox::SetCurSel(intptr_t node, CNotifyParentOption option)
{
    if (node < 0)
    {
        // A negative node, such as the -1 of GetCurSel, clears the selection.
        SetCurSelBySortedItemNumber(kNone, option);
        return;
    }
    uint32_t line = GetOriginalItemsSortedPosition(static_cast<uintptr_t>(node));
    if (line == kNone)
    {
        // The node may lie in a closed folder: open its parents and look once more. If it still
        // has no line, the selection stays as it was.
        ExpandToShowNode(static_cast<uintptr_t>(node));
        line = GetOriginalItemsSortedPosition(static_cast<uintptr_t>(node));
        if (line == kNone)
            return;
    }
    SetCurSelBySortedItemNumber(line, option);
}

void CJListBox::SetCurSelBySortedItemNumber(uint32_t line, CNotifyParentOption option)
{
    uint32_t const old = m_Selection;
    // An empty list can have no selection, whatever is asked. A line past the end or one that
    // cannot be selected leaves everything unchanged.
    if (m_Lines.IsEmpty() || line == kNone)
        line = kNone;
    else if (line >= m_Lines.GetCount() || !IsLineSelectable(line))
        return;
    m_Selection = line;
    if (line != kNone)
    {
        int const itemHeight = GetItemHeight();
        int const top = itemHeight * static_cast<int>(line) - static_cast<int>(m_ScrollOffset);
        int desired = static_cast<int>(m_DesiredScrollOffset);
        if (top < 0)
            desired += top;
        int const height = GetNonBorderHeight();
        if (height != 0 && top + itemHeight > height)
            desired += top + itemHeight - height;
        SetDesiredVScrollOffsetPixels(desired);
        // A list one line high jumps straight to the line, as a smooth scroll would show halves of
        // two items.
        if (m_VisibleLines <= 1)
        {
            m_ScrollOffset = m_DesiredScrollOffset;
            if (m_pScrollBar)
                m_pScrollBar->SetValue(static_cast<float>(m_ScrollOffset), CJScrollBar::SILENT);
        }
    }
    // Choosing the selected line again reports nothing. SILENT holds back the parent's notice
    // alone; the command runs on any change.
    if (line != old)
    {
        if (m_pSelectionChangedCommand)
            m_pSelectionChangedCommand->Execute();
        if (option == NOTIFY)
            NotifyParent(NOTIFY_VALUE_CHANGED);
    }
}

// ---------------------------------------------------------------------------
// Size and scrolling

void CJListBox::SetHeightInItems(uint32_t lines)
{
    m_DesiredVisibleLines = lines;
    SetVisibleLinesFromDesired();
    // The height follows the number asked for, even if the list holds fewer lines. With a font
    // unit of 4 and items of 20, five lines need 100 + 8 + 2 = 110.
    SetHeight(static_cast<int>(lines) * GetItemHeight() + GetFontUnit() * 2 + 2);
    FixScrollBar();
}

void CJListBox::FixWidth()
{
    SetWidth(GetWidthForItems());
}

uint32_t CJListBox::GetMaxVScrollOffset() const
{
    uint32_t const count = m_Lines.GetCount();
    if (count <= m_VisibleLines)
        return 0;
    // The offset at which the last line sits at the bottom: 20 lines, 8 of them visible, at 16
    // pixels each give 192.
    return (count - m_VisibleLines) * static_cast<uint32_t>(GetItemHeight());
}

void CJListBox::SetDesiredVScrollOffsetPixels(int pixels)
{
    // The upper limit is applied first and 0 last. This sets just the target; UpdateScrolling
    // brings the shown offset to it.
    int const maximum = static_cast<int>(GetMaxVScrollOffset());
    if (pixels > maximum)
        pixels = maximum;
    if (pixels < 0)
        pixels = 0;
    m_DesiredScrollOffset = static_cast<uint32_t>(pixels);
}

void CJListBox::SetVScrollOffsetPixels(int pixels)
{
    SetDesiredVScrollOffsetPixels(pixels);
    // Jumps without the smooth movement. The bar is set silently, because its change notice would
    // lead back here through ParentNotify.
    m_ScrollOffset = m_DesiredScrollOffset;
    if (m_pScrollBar)
        m_pScrollBar->SetValue(static_cast<float>(m_ScrollOffset), CJScrollBar::SILENT);
}

void CJListBox::CenterSelection()
{
    if (m_Selection == kNone)
        return;
    uint32_t const count = m_Lines.GetCount();
    // Puts half the visible lines above the selection. With 100 lines and 10 visible, selection 50
    // makes 45 the first line; selection 97 would give 92, which is cut to 90 so that the list
    // ends at the bottom.
    uint32_t first = m_Selection > m_VisibleLines / 2 ? m_Selection - m_VisibleLines / 2 : 0;
    uint32_t const last = count > m_VisibleLines ? count - m_VisibleLines : 0;
    if (first > last)
        first = last;
    SetVScrollOffsetPixels(static_cast<int>(first) * GetItemHeight());
}

void CJListBox::UpdateScrolling()
{
    if (m_ScrollOffset == m_DesiredScrollOffset)
        return;
    // One step of the smooth scroll, taken on each drawing. A long way is first cut to one item,
    // then covered 4 pixels at a time, and less than 5 pixels in one go. With items of 16, going
    // from 0 to 100 shows 84, 88, 92, 96, 100.
    int const itemHeight = GetItemHeight();
    int const current = static_cast<int>(m_ScrollOffset);
    int const target = static_cast<int>(m_DesiredScrollOffset);
    int const distance = target > current ? target - current : current - target;
    int const direction = target > current ? 1 : -1;
    int next;
    if (distance > itemHeight)
        next = target - direction * itemHeight;
    else if (distance < 5)
        next = target;
    else
        next = current + direction * 4;
    m_ScrollOffset = static_cast<uint32_t>(next);
    if (m_pScrollBar)
        m_pScrollBar->SetValue(static_cast<float>(m_ScrollOffset), CJScrollBar::SILENT);
}

CJScrollBar* CJListBox::CreateScrollBar()
{
    return new CJScrollBar(this, CJScrollBar::VERTICAL);
}

void CJListBox::FixScrollBar()
{
    // A list without a size has no place for a bar, and while the bar is being built the resizing
    // must not start another.
    if (m_bBuildingScrollBar || GetWidth() <= 0 || GetHeight() <= 0)
        return;
    uint32_t const count = m_Lines.GetCount();
    // A bar appears when lines are hidden and at least two are visible, so a one-line list never
    // gets one.
    if (m_VisibleLines < count && count >= 2 && m_VisibleLines >= 2)
        BuildScrollBar();
    else if (!m_bNoScrollBar && m_pScrollBar)
    {
        CJScrollBar* const bar = m_pScrollBar;
        // Forgotten before it is destroyed, so that calls made meanwhile do not use it.
        m_pScrollBar = nullptr;
        bar->Destroy();
    }
}

void CJListBox::BuildScrollBar()
{
    if (m_bNoScrollBar)
        return;
    if (m_pScrollBar)
    {
        // An existing bar just follows the list's height; its range and steps are refreshed below
        // in either case.
        if (m_pScrollBar->GetHeight() != GetHeight())
            m_pScrollBar->SetHeight(GetHeight());
    }
    else
    {
        CJScrollBar* const bar = CreateScrollBar();
        m_EdgeMargin = 0;
        bool const sizeFromPosition = m_bSizeFromPosition;
        // The widths set below are temporary and must not change the number of lines in SetPos.
        // The old setting comes back at the end.
        m_bSizeFromPosition = false;
        // The resizing below comes back here through SetPos: not again.
        m_bBuildingScrollBar = true;
        // The bar takes its width from the list, which grows back round it,
        // but never from the room the widest item needs: a list as wide as
        // its items (the constructed size, FixWidth) ends up wider by the bar
        // instead of cutting every long item.
        int const itemsWidth = GetWidthForItems();
        int const width = GetWidth();
        // With a 16-pixel bar, a list 200 wide whose items need 131 shrinks to 184 and grows back
        // to 200. A list just 131 wide stays at 131 and ends at 147.
        int narrower = width - bar->GetWidth();
        if (narrower < itemsWidth)
            narrower = itemsWidth < width ? itemsWidth : width;
        SetWidth(narrower);
        AddChild(bar, WP_RIGHT_EDGE_FULL_HEIGHT, nullptr, kNotGiven, kNotGiven, 0);
        // The list grows round the bar even when its own style keeps it
        // from growing its parent.
        GrowToFit(bar, 0);
        // Stored after the bar has been placed: SetPos, which runs during the steps above, would
        // otherwise move it as well.
        m_pScrollBar = bar;
        m_bBuildingScrollBar = false;
        m_bSizeFromPosition = sizeFromPosition;
    }
    // Refreshed for an old bar too, as opening or closing lines changes the maximum. The bar works
    // in pixels: a line step is one item, a page step the list's full height.
    m_pScrollBar->SetRange(0.0f, static_cast<float>(GetMaxVScrollOffset()));
    m_pScrollBar->SetLineStep(static_cast<float>(GetItemHeight()));
    m_pScrollBar->SetPageStep(static_cast<float>(GetHeight()));
    m_pScrollBar->SetValue(static_cast<float>(m_ScrollOffset), CJScrollBar::SILENT);
}

void CJListBox::SetPos(CRect* rect)
{
    CRAzadav::SetPos(rect);
    if (m_bSizeFromPosition)
    {
        // Counts whole lines inside the border. With a font unit of 4 the inset is 5, so a height
        // of 110 leaves 100, which holds five items of 20. Part of a line is not counted.
        int const itemHeight = GetItemHeight();
        int const inner = GetHeight() - 2 * GetBorderInset();
        uint32_t const lines = itemHeight > 0 && inner > 0 ? static_cast<uint32_t>(inner / itemHeight) : 0;
        m_DesiredVisibleLines = lines;
        SetVisibleLinesFromDesired();
    }
    // Keeps the bar at the right edge after a change of width, and skips the call if it is already
    // there.
    if (m_pScrollBar && !m_bNoScrollBar &&
        m_pScrollBar->GetPos()->left != GetWidth() - m_pScrollBar->GetWidth())
        m_pScrollBar->SetXPos(GetWidth() - m_pScrollBar->GetWidth());
    // Last, because the new number of visible lines decides whether a bar is needed.
    FixScrollBar();
}

void CJListBox::ParentNotify(CRAzadav* child, CNotifyMessage code)
{
    if (child && child == m_pScrollBar && code == NOTIFY_VALUE_CHANGED)
    {
        // A move of the bar is followed at once, not smoothly, so the lines stay with the thumb.
        int const value = static_cast<int>(m_pScrollBar->GetValue());
        SetVScrollOffsetPixels(value < 0 ? 0 : value);
        return;
    }
    CRAzadav::ParentNotify(child, code);
}

// ---------------------------------------------------------------------------
// Finders

uint32_t CJListBox::FindPrintedItem(CJString const& text) const
{
    // Matches the start of the text without regard to case, and skips lines with children, so
    // type-ahead prefers items to folders.
    for (uint32_t i = 0; i < m_Lines.GetCount(); ++i)
        if (!m_Lines[i].m_HasChildren && GetPrintedItemText(i).ComparePartialNoCase(text, text.GetLen()) == 0)
            return i;
    return kNone;
}

uint32_t CJListBox::FindPrintedItemContaining(CJString const& text, uint32_t* offset) const
{
    // The first pass looks at lines without children, the second at all lines, so a folder is
    // found only if no item matches. The offset tells where in the text the match begins, for the
    // highlight.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < m_Lines.GetCount(); ++i)
        {
            if (pass == 0 && m_Lines[i].m_HasChildren)
                continue;
            int const at = GetPrintedItemText(i).FindStringNoCase(text);
            if (at >= 0)
            {
                if (offset)
                    *offset = static_cast<uint32_t>(at);
                return i;
            }
        }
    return kNone;
}

uint32_t CJListBox::FindFlatItemContaining(CJString const& text, uint32_t* offset, uint32_t start) const
{
    // Searches the array behind the tree, so it also finds items that have no line because their
    // folder is closed.
    CVirtualArray* const array = m_pTree ? m_pTree->GetVirtualArray() : nullptr;
    if (!array)
        return kNone;
    uint32_t const count = array->GetNumItems();
    if (start > count)
        start = count;
    for (uint32_t n = 0; n < count; ++n)
    {
        // Starts at start and wraps round, so each item is tried once. A start equal to count
        // wraps to 0, and with an empty array the loop, and with it the division, is not reached.
        uint32_t const i = (start + n) % count;
        CJString const name = array->GetJString(i);
        // Looks back from the end for the last slash, so that just the file name is searched:
        // "maps/desert/oasis.map" is tested as "oasis.map". The offset counts from there.
        int const slash = name.FindCharacter('/', static_cast<int>(name.GetLen()) - 1, false);
        CJString const file = slash >= 0 ? name.Mid(static_cast<uint32_t>(slash + 1)) : name;
        int const at = file.FindStringNoCase(text);
        if (at >= 0)
        {
            if (offset)
                *offset = static_cast<uint32_t>(at);
            return i;
        }
    }
    return kNone;
}

uint32_t CJListBox::FindSelectableItemAfter(uint32_t line) const
{
    // The given line itself is tried first; callers that want the next one pass line + 1.
    for (uint32_t i = line; i < m_Lines.GetCount(); ++i)
        if (IsLineSelectable(i))
            return i;
    return kNone;
}

uint32_t CJListBox::FindSelectableItemBefore(uint32_t line) const
{
    if (m_Lines.IsEmpty())
        return kNone;
    if (line >= m_Lines.GetCount())
        line = m_Lines.GetCount() - 1;
    // Tries the given line, then those above it. The decrement inside the test lets the unsigned
    // index reach 0 and still end the loop.
    for (uint32_t i = line + 1; i-- > 0;)
        if (IsLineSelectable(i))
            return i;
    return kNone;
}

uint32_t CJListBox::FindFirstSelectableItem() const
{
    return FindSelectableItemAfter(0);
}

uint32_t CJListBox::FindLastSelectableItem() const
{
    return m_Lines.IsEmpty() ? kNone : FindSelectableItemBefore(m_Lines.GetCount() - 1);
}

uint32_t CJListBox::FindNextSelectableItem() const
{
    // With nothing selected, both next and previous begin at the first selectable line.
    return m_Selection == kNone ? FindFirstSelectableItem() : FindSelectableItemAfter(m_Selection + 1);
}

uint32_t CJListBox::FindPrevSelectableItem() const
{
    if (m_Selection == kNone)
        return FindFirstSelectableItem();
    return m_Selection == 0 ? kNone : FindSelectableItemBefore(m_Selection - 1);
}

uint32_t CJListBox::GetLineAtLocalY(int y) const
{
    if (m_VisibleLines == 0)
        return kNone;
    int const itemHeight = GetItemHeight();
    int const at = y - GetFontUnit() + static_cast<int>(m_ScrollOffset);
    if (at < 0 || itemHeight <= 0)
        return kNone;
    return static_cast<uint32_t>(at / itemHeight);
}

// ---------------------------------------------------------------------------
// Keys and type-ahead

void CJListBox::ClearTyping()
{
    m_TypedText.Empty();
    m_LastTypingTime = 0;
    m_TypedMatchOffset = 0;
}

void CJListBox::PlayErrorSound()
{
    CPlaySoundMessage sound("Player Error.wav");
    CGamePlugInManager::Instance()->HandleMessage(&sound);
}

void CJListBox::SelectByKey(uint32_t line)
{
    // kNone means that there is nowhere to go: the selection stays, but the typed text is dropped
    // all the same, because a movement key ends the type-ahead.
    if (line != kNone)
        SetCurSelBySortedItemNumber(line, NOTIFY);
    ClearTyping();
}

bool CJListBox::KeyDown(unsigned int key)
{
    if (CRAzadav::KeyDown(key))
        return true;
    uint32_t const count = m_Lines.GetCount();
    bool const selected = m_Selection != kNone && m_Selection < count;
    // With a tree these keys open and close folders before type-ahead can see them, so '+', '-',
    // '*' and '/' cannot be typed there. They count as taken even without a selection.
    if (m_bHasTreeStructure)
    {
        switch (key)
        {
        case kKeyLeft:
            if (selected)
            {
                CJListLineItem const& line = m_Lines[m_Selection];
                // Left closes an open folder; on a closed folder or an item it goes to the
                // parent's line instead. At depth 0 there is no such line to go to.
                if (line.m_Expanded)
                    Collapse(m_Selection);
                else if (line.m_Depth > 0)
                {
                    uint32_t const parent = GetOriginalItemsSortedPosition(line.m_Parent);
                    if (parent != kNone)
                        SelectByKey(parent);
                }
            }
            return true;
        case kKeyRight:
        case '+':
            if (selected)
                Expand(m_Selection);
            return true;
        case '*':
            ExpandAll();
            return true;
        case '-':
            if (selected)
                Collapse(m_Selection);
            return true;
        case '/':
            CollapseAll();
            return true;
        default:
            break;
        }
    }
    switch (key)
    {
    case kKeyHome:
        SelectByKey(FindFirstSelectableItem());
        return true;
    case kKeyUp:
        if (!selected)
            SelectByKey(FindFirstSelectableItem());
        else if (m_Selection > 0)
            SelectByKey(FindPrevSelectableItem());
        return true;
    case kKeyPageUp:
        // With 10 visible lines, selection 25 goes to 15, or to the first selectable line after
        // it. Nearer to the top than one page it goes to the first selectable line.
        if (selected && m_Selection >= m_VisibleLines)
            SelectByKey(FindSelectableItemAfter(m_Selection - m_VisibleLines));
        else
            SelectByKey(FindFirstSelectableItem());
        return true;
    case kKeyDown:
        if (!selected)
            SelectByKey(FindFirstSelectableItem());
        else if (m_Selection + 1 < count)
            SelectByKey(FindNextSelectableItem());
        return true;
    case kKeyEnd:
        SelectByKey(FindLastSelectableItem());
        return true;
    case kKeyPageDown:
        // The mirror of Page Up: selection 25 goes to 35, or to the nearest selectable line above
        // that, and less than a page from the end it goes to the last one.
        if (!selected)
            SelectByKey(FindFirstSelectableItem());
        else if (m_Selection + m_VisibleLines >= count)
            SelectByKey(FindLastSelectableItem());
        else
            SelectByKey(FindSelectableItemBefore(m_Selection + m_VisibleLines));
        return true;
    default:
        break;
    }
    // In a flat list of paths, '/' completes the typed text up to the next slash of the selected
    // line. With "maps/desert/oasis" selected and "ma" typed, the text becomes "maps", and the
    // call below appends the slash. Pressing it again gives "maps/desert/".
    if (key == '/' && !m_bHasTreeStructure && selected)
    {
        CJString const text = GetPrintedItemText(m_Selection);
        int const slash = text.FindCharacter('/', static_cast<int>(m_TypedText.GetLen()));
        if (slash >= 0)
        {
            m_TypedText = text.Left(static_cast<uint32_t>(slash));
            m_TypedMatchOffset = 0;
            // Counts as typing, so the call below does not discard the completed text as too old.
            m_LastTypingTime = GetSystemTickCount();
        }
    }
    return HandleTypingInList(key);
}

bool CJListBox::HandleTypingInList(unsigned int key)
{
    // Type-ahead takes printable ASCII and Backspace. Any other key ends it and is reported as not
    // handled.
    if (key != kKeyBackspace && (key < 32 || key > 126))
    {
        ClearTyping();
        return false;
    }
    uint32_t const now = GetSystemTickCount();
    // After a pause the next character starts a new search.
    if (now - m_LastTypingTime > kTypingTimeoutMs)
        m_TypedText.Empty();
    m_LastTypingTime = now;
    bool const wasEmpty = m_TypedText.IsEmpty();
    if (key == kKeyBackspace)
    {
        // With nothing to delete, Backspace is left to others.
        if (wasEmpty)
            return false;
        m_TypedText.RemovePartOfString(m_TypedText.GetLen() - 1, 1);
        // Deleting the last character keeps the selection; there is nothing left to search for.
        if (m_TypedText.IsEmpty())
            return true;
    }
    else
        m_TypedText += static_cast<char>(key);

    uint32_t offset = 0;
    // Tried from the closest match to the loosest: lines that start with the text, lines that
    // contain it, then the whole array, including items in closed folders.
    uint32_t line = FindPrintedItem(m_TypedText);
    if (line == kNone)
        line = FindPrintedItemContaining(m_TypedText, &offset);
    if (line != kNone)
    {
        SetCurSelBySortedItemNumber(line, NOTIFY);
        m_TypedMatchOffset = offset;
        return true;
    }
    uint32_t const item = FindFlatItemContaining(m_TypedText, &offset, 0);
    if (item != kNone)
    {
        // An item's index is its node, so SetCurSel can open the folders above it.
        SetCurSel(static_cast<intptr_t>(item), NOTIFY);
        m_TypedMatchOffset = offset;
        return true;
    }
    // The character just typed matches nothing, so it is taken back. The text that did match
    // stays, and the user can go on from there.
    if (!wasEmpty && key != kKeyBackspace)
    {
        m_TypedText.RemovePartOfString(m_TypedText.GetLen() - 1, 1);
        if (m_bErrorSound)
            PlayErrorSound();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Mouse

bool CJListBox::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    return CRAzadav::MouseDown(button, point);
}

bool CJListBox::HandleLeftMouseDrag(CPoint const* point)
{
    // The point is in screen coordinates, the line lookup wants a y relative to the list. Below
    // the last line nothing is selected.
    uint32_t const line = GetLineAtLocalY(point->y - m_ScreenRect.top);
    if (line == kNone || line >= m_Lines.GetCount())
        return false;
    SetCurSelBySortedItemNumber(line, NOTIFY);
    return true;
}

bool CJListBox::MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor)
{
    if (!(buttons & 1u))
        return CRAzadav::MouseDragged(point, movement, buttons, cursor);
    // While MouseDoubleClick runs the base class, a drag must not change the selection.
    if (m_bChildTookDoubleClick)
        return false;
    bool const inside = Inside(m_VisibleScreenRect, point);
    // Outside the list, a drag belongs to it only if the left button is among its drag buttons. It
    // is then taken, but the selection does not follow the pointer.
    if (!inside && !(m_DragButtons & 1u))
        return false;
    // A one-line list, as in a combo box, keeps its choice when the mouse is dragged over it.
    bool const oneLineWithChoice = m_VisibleLines <= 1 && m_Selection != kNone;
    if (inside && !oneLineWithChoice)
        HandleLeftMouseDrag(point);
    return true;
}

bool CJListBox::MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress)
{
    if (button != MOUSE_LEFT)
        return CRAzadav::MouseDoubleClick(button, point, alsoPress);
    // Set just for the duration of the base call; MouseDragged reads it.
    m_bChildTookDoubleClick = true;
    bool const taken = CRAzadav::MouseDoubleClick(button, point, alsoPress);
    m_bChildTookDoubleClick = false;
    if (taken)
        return true;
    // If nothing else took the double click, it opens or closes the selected folder. The parent is
    // told of the activation in either case, for folders as well as items.
    if (m_Selection != kNone && m_Selection < m_Lines.GetCount() && m_Lines[m_Selection].m_HasChildren)
    {
        if (m_Lines[m_Selection].m_Expanded)
            Collapse(m_Selection);
        else
            Expand(m_Selection);
    }
    NotifyParent(NOTIFY_ACTIVATED);
    return true;
}

bool CJListBox::MouseWheelMoved(int delta, CPoint*)
{
    // One visible line leaves nothing to scroll, so the wheel changes the selection through the
    // arrow keys instead, one step per call.
    if (m_VisibleLines < 2)
        return KeyDown(delta < 1 ? kKeyDown : kKeyUp);
    // Moves the target by one item per wheel step, upwards for a positive delta: with items of 20
    // and a target of 60, a delta of 1 gives 40. Starting from the target, not the shown offset,
    // lets quick steps add up.
    SetDesiredVScrollOffsetPixels(static_cast<int>(m_DesiredScrollOffset) - GetItemHeight() * delta);
    return true;
}

// ---------------------------------------------------------------------------
// Tooltips

bool CJListBox::UpdateToolTip(CPoint const* point)
{
    if (!m_bToolTips)
        return CRAzadav::UpdateToolTip(point);
    // With one visible line the tip belongs to the selection, wherever on the list the pointer is.
    uint32_t const line = m_VisibleLines <= 1 ? m_Selection : GetLineAtLocalY(point->y - m_ScreenRect.top);
    bool const columns = m_pHeader && m_pHeader->GetNumColumns() >= 2;
    // Without columns this is 0; -1 means that the pointer is right of the last column, where
    // there is no text to explain.
    int const column = columns ? m_pHeader->GetColumnAt(point->x - m_ScreenRect.left - GetBorderInset()) : 0;
    if (line == kNone || line >= m_Lines.GetCount() || column < 0)
        return CRAzadav::UpdateToolTip(point);
    uintptr_t const node = m_Lines[line].m_Node;
    CVirtualArray* const array = m_pTree ? m_pTree->GetVirtualArray() : nullptr;
    // A tip of the item's own comes first and appears at the pointer. Folders have no entry in the
    // array, so they go on to the text below.
    if (array && node < array->GetNumItems())
    {
        CJString const& tip = array->GetToolTip(static_cast<unsigned>(node));
        if (!tip.IsEmpty())
        {
            SetScreenToolTip(TOOLTIP_DEFAULT, tip.GetCharPtr(), point->x, point->y);
            return true;
        }
    }
    CJString text = GetItemText(line);
    int available = GetWidth();
    int columnStart = 0;
    // With columns, the field under the pointer is compared with its own column's width instead of
    // the whole line with the list's.
    if (columns)
    {
        text = ColumnField(text, static_cast<uint32_t>(column));
        available = static_cast<int>(m_pHeader->GetColumnWidth(static_cast<uint32_t>(column)));
        for (int c = 0; c < column; ++c)
            columnStart += static_cast<int>(m_pHeader->GetColumnWidth(static_cast<uint32_t>(c)));
    }
    int const textWidth = m_pFont ? static_cast<int>(m_pFont->GetWidth(text)) : 0;
    // Text that does not fit is shown in full. With a font unit of 4 and 100 pixels available,
    // that is any text wider than 90.
    if (available < textWidth + 2 * GetFontUnit() + 2)
    {
        // The tip is placed over the line itself, so the full text appears where the cut one is.
        int const lineTop =
            GetBorderInset() + GetItemHeight() * static_cast<int>(line) - static_cast<int>(m_ScrollOffset);
        SetScreenToolTip(static_cast<CToolTipOption>(1), text.GetCharPtr(),
                         m_ScreenRect.left + GetBorderInset() + columnStart, m_ScreenRect.top + lineTop + 2);
        return true;
    }
    return CRAzadav::UpdateToolTip(point);
}

// ---------------------------------------------------------------------------
// Drawing

namespace
{
CFrame* UIFrame(char const* name)
{
    CFrameList* const list = CRAzadav::GetFrameListWithUIElements();
    // Find is asked first, so a missing list or name gives null and the icon is simply not drawn.
    if (!list || list->Find(name, CVirtualArray::kNotFound) == CVirtualArray::kNotFound)
        return nullptr;
    return list->GetObject(name);
}

void DrawIconCentred(COffsetClippedProxyFrame* frame, char const* name, int x, int y)
{
    if (CFrame* icon = UIFrame(name))
        frame->Blit(icon, x - static_cast<int>(icon->GetWidth()) / 2,
                    y - static_cast<int>(icon->GetHeight()) / 2, &BlitTrans);
}
} // namespace

int CJListBox::GetMaxIconWidth() const
{
    // The widest of the three icons sets the room for all lines, so texts of one depth line up
    // whichever icon they have. Missing icons count as 0.
    int widest = 0;
    for (char const* name : {"Folder Closed Icon", "Folder Open Icon", "File Icon"})
        if (CFrame* icon = UIFrame(name))
            if (static_cast<int>(icon->GetWidth()) > widest)
                widest = static_cast<int>(icon->GetWidth());
    return widest;
}

void CJListBox::DrawOpenIcon(COffsetClippedProxyFrame* frame, int x, int y)
{
    DrawIconCentred(frame, "Folder Open Icon", x, y);
}

void CJListBox::DrawClosedIcon(COffsetClippedProxyFrame* frame, int x, int y)
{
    DrawIconCentred(frame, "Folder Closed Icon", x, y);
}

void CJListBox::DrawLeafIcon(COffsetClippedProxyFrame* frame, int x, int y)
{
    DrawIconCentred(frame, "File Icon", x, y);
}

void CJListBox::DrawEndConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t, bool)
{
    int const indent = GetIndentPixels();
    int const itemHeight = GetItemHeight();
    // The connector for the last child of a level: from the top of the line down to its middle,
    // then right to the icon. Nothing goes on below.
    int const xm = x + indent / 2;
    int const ym = y + itemHeight / 2;
    frame->Line(xm, y, xm, ym, m_ForegroundColor);
    frame->Line(xm, ym, x + 2 * (indent / 2), ym, m_ForegroundColor);
}

void CJListBox::DrawStartConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t, bool)
{
    int const indent = GetIndentPixels();
    int const itemHeight = GetItemHeight();
    int const xm = x + indent / 2;
    int const ym = y + itemHeight / 2;
    // Begins at the middle and goes down, with a branch to the right, so nothing joins it from
    // above.
    frame->Line(xm, ym, xm, y + 2 * (itemHeight / 2), m_ForegroundColor);
    frame->Line(xm, ym, x + 2 * (indent / 2), ym, m_ForegroundColor);
}

void CJListBox::DrawMiddleConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t, bool)
{
    int const indent = GetIndentPixels();
    int const itemHeight = GetItemHeight();
    int const xm = x + indent / 2;
    int const ym = y + itemHeight / 2;
    // Runs through the whole line with a branch to the right, for a child that has siblings on
    // both sides. An odd height loses its last pixel: 21 becomes 20.
    frame->Line(xm, y, xm, y + (itemHeight & ~1), m_ForegroundColor);
    frame->Line(xm, ym, x + 2 * (indent / 2), ym, m_ForegroundColor);
}

void CJListBox::DrawLineConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t, bool)
{
    int const xm = x + GetIndentPixels() / 2;
    // No branch: it carries an ancestor's level past lines that belong to deeper levels.
    frame->Line(xm, y, xm, y + GetItemHeight(), m_ForegroundColor);
}

void CJListBox::DrawSelectionRect(COffsetClippedProxyFrame* frame, int y)
{
    int const inset = GetBorderInset();
    CRect r{inset, y, GetWidth() - inset, y + GetItemHeight()};
    // Takes the bar's area out of the rectangle, so the selection colour stops at the bar.
    if (m_pScrollBar)
        m_pScrollBar->ClipScrollBarFromRect(r, CPoint{m_ScreenRect.left, m_ScreenRect.top});
    frame->FillBox(&r, m_SelectColor);
}

void CJListBox::PrintTextLine(COffsetClippedProxyFrame* frame, int x, int y, int indentX, int halfLineSpacing,
                              uint32_t line)
{
    // Lines that cannot be selected are printed at half opacity.
    if (!IsLineSelectable(line))
    {
        // Both shared blit types come back to what they were.
        CBlitOpacityScope normal(&BlitNormal, 0.5f);
        CBlitOpacityScope transparent(&BlitTrans, 0.5f);
        PrintText(frame, x + indentX, y + halfLineSpacing, GetItemText(line));
        return;
    }
    PrintText(frame, x + indentX, y + halfLineSpacing, GetItemText(line));
}

void CJListBox::PrintText(COffsetClippedProxyFrame* frame, int x, int y, CJString const& text)
{
    if (!m_pFont)
        return;
    CRect clip;
    frame->GetClippingRect(&clip);
    // Text ends one pixel before the bar. Without a bar the clip's own right edge is the limit, so
    // nothing is cut.
    int const barLeft = m_pScrollBar ? m_pScrollBar->GetPos()->left - 1 : clip.right;
    bool const columns = m_pHeader && m_pHeader->GetNumColumns() >= 2;
    if (!columns)
    {
        if (clip.right > barLeft)
        {
            // The clip is narrowed for this print and put back afterwards, because the caller goes
            // on drawing with the same frame.
            CRect cut = clip;
            cut.right = barLeft;
            frame->SetClippingRect(&cut);
            m_pFont->Print(frame, x, y, text);
            frame->SetClippingRect(&clip);
        }
        else
            m_pFont->Print(frame, x, y, text);
        return;
    }
    int start = 0;
    int const margin = static_cast<int>(m_pHeader->GetTextMargin());
    for (uint32_t c = 0; c < m_pHeader->GetNumColumns(); ++c)
    {
        int const width = static_cast<int>(m_pHeader->GetColumnWidth(c));
        // Each field is clipped to its own column, then to the area being drawn and to the bar, so
        // long text cannot run into the next column.
        CRect cell{x + start, clip.top, x + start + width, clip.bottom};
        if (cell.left < clip.left)
            cell.left = clip.left;
        if (cell.right > clip.right)
            cell.right = clip.right;
        if (cell.right > barLeft)
            cell.right = barLeft;
        // A column with nothing visible is not printed, but its width is still added below, or the
        // following columns would move left.
        if (!cell.IsEmpty())
        {
            CJString const field = ColumnField(text, c);
            ::CJustification justification = ::JUSTIFY_LEFT;
            // The x handed to the font is the edge or centre the text is aligned to. In a column
            // 80 wide with a margin of 2 it is 2 for left, 78 for right and 40 for centred text.
            int offset = margin;
            // Translates the window class's justification to the font's enum of the same name at
            // global scope.
            switch (m_pHeader->GetColumnJustification(c))
            {
            case JUSTIFY_RIGHT:
                justification = ::JUSTIFY_RIGHT;
                offset = width - margin;
                break;
            case JUSTIFY_CENTER:
                justification = ::JUSTIFY_CENTER;
                offset = width / 2;
                break;
            default:
                break;
            }
            frame->SetClippingRect(&cell);
            m_pFont->Print(frame, x + start + offset, y, field, justification,
                           m_pHeader->GetColumnMonoSpaced(c) ? '8' : 0);
            frame->SetClippingRect(&clip);
        }
        start += width;
    }
}

void CJListBox::Draw(COffsetClippedProxyFrame* frame)
{
    DrawList(frame, m_ShadeDirection);
}

void CJListBox::DrawList(COffsetClippedProxyFrame* frame, CBox3DShadeDirection shade)
{
    // The shared blit types' opacities come back on every way out.
    CBlitOpacityScope transparent(&BlitTrans);
    CBlitOpacityScope normal(&BlitNormal);
    bool const enabled = IsEnabledRecursive();
    // Dims a disabled list. The scopes above were opened first, so they restore the opacity from
    // before this change.
    if (!enabled)
        BlitTrans.SetOpacity(0.4f);

    int const inset = GetBorderInset();
    int const itemHeight = GetItemHeight();
    int iconWidth = m_bHasTreeStructure ? GetMaxIconWidth() : 0;
    int indent = GetIndentPixels();
    bool const flat = m_bFlatLook || m_bFlatLook2;
    // The flat look has neither icons nor indents, so the text starts at the border.
    if (flat)
    {
        iconWidth = 0;
        indent = 0;
    }
    if (m_bBorder)
    {
        CRect const all{0, 0, GetWidth(), GetHeight()};
        Box3DShade(m_pFont, frame, &all, m_HighlightColor, m_ShadowColor, shade, 15, SHADE_NORMAL);
    }
    uint32_t const count = m_Lines.GetCount();
    uint32_t const now = GetSystemTickCount();
    // Drawn before the lines, so that the text lies on top of the selection and the highlight.
    if (m_Selection != kNone && m_Selection < count)
    {
        CJListLineItem const& line = m_Lines[m_Selection];
        int const textX = inset + indent * static_cast<int>(line.m_Depth) + iconWidth;
        int const y = inset + itemHeight * static_cast<int>(m_Selection) - static_cast<int>(m_ScrollOffset);
        // A one-line view of several items leaves out the selection colour; a list whose sole item
        // is selected shows it.
        if (m_VisibleLines > 1 || count == 1)
            DrawSelectionRect(frame, y);
        if (!m_TypedText.IsEmpty() && m_pFont)
        {
            // While the type-ahead is fresh, the matched part of the text is highlighted: the
            // width of the text before the match gives its start. Once the time has run out, this
            // drawing clears the typed text.
            if (now - m_LastTypingTime < kTypingTimeoutMs)
            {
                CJString const text = GetPrintedItemText(m_Selection);
                int const before = static_cast<int>(m_pFont->GetWidth(text, m_TypedMatchOffset));
                int const typed = static_cast<int>(m_pFont->GetWidth(m_TypedText));
                CRect mark{textX + before, y, textX + before + typed, y + itemHeight};
                frame->FillBox(&mark, m_HighlightColor);
                // The caret follows the typed text in an active, enabled, flat one-line list.
                // Testing bit 3 of the tick count makes it blink, 8 ticks on and 8 off.
                if (m_VisibleLines <= 1 && m_bFlatLook && m_bActive && enabled && (now & 8u))
                {
                    int const caretX = textX + before + typed;
                    frame->Line(caretX, 1, caretX, GetHeight() - 2, m_HighlightColor);
                }
            }
            else
                ClearTyping();
        }
    }

    // The lines, clipped inside the border.
    CRect clip;
    frame->GetClippingRect(&clip);
    // The part of the incoming clip that lies in the list, without the border insets at the top
    // and bottom, so partly scrolled lines do not cross the border.
    CRect lineClip{clip.left > 0 ? clip.left : 0, clip.top > inset ? clip.top : inset,
                   clip.right < GetWidth() ? clip.right : GetWidth(),
                   clip.bottom < GetHeight() - inset ? clip.bottom : GetHeight() - inset};
    if (itemHeight > 0 && !lineClip.IsEmpty())
    {
        frame->SetClippingRect(&lineClip);
        uint32_t const first = m_ScrollOffset / static_cast<uint32_t>(itemHeight);
        uint32_t last = (m_ScrollOffset + static_cast<uint32_t>(GetNonBorderHeight()) + itemHeight - 1) /
                        static_cast<uint32_t>(itemHeight);
        if (last > count)
            last = count;
        // Line first starts above the edge by the part already scrolled away: with an offset of 30
        // and items of 20, 10 pixels above the inset.
        int y = inset - static_cast<int>(m_ScrollOffset % static_cast<uint32_t>(itemHeight));
        // Without a depth offset the top level sits at the left edge and has no room for
        // connectors, so they begin with level 1.
        uint32_t const firstLevel = m_DepthOffset != 0 ? 0 : 1;
        uint32_t previousDepth = 0;
        for (uint32_t i = first; i < last; ++i, y += itemHeight)
        {
            CJListLineItem const& line = m_Lines[i];
            int const depthX = indent * static_cast<int>(line.m_Depth + m_DepthOffset);
            PrintTextLine(frame, inset, y, iconWidth + depthX, static_cast<int>(m_SpaceBetweenLines) / 2, i);
            if (m_bHasTreeStructure && !flat)
            {
                int const cx = inset + depthX + iconWidth / 2;
                int const cy = y + itemHeight / 2;
                // A folder's icon shows whether it is open. An item has the leaf icon, or the open
                // folder if the list is set so.
                if (line.m_HasChildren && !line.m_Expanded)
                    DrawClosedIcon(frame, cx, cy);
                else if (line.m_HasChildren)
                    DrawOpenIcon(frame, cx, cy);
                else if (m_bLeafAsOpenFolder)
                    DrawOpenIcon(frame, cx, cy);
                else
                    DrawLeafIcon(frame, cx, cy);
                // True for the first child below its parent, and for the first line drawn, whose
                // predecessor is not known here.
                bool const deeper = i == first || line.m_Depth > previousDepth;
                // One connector per level from the left. At the line's own level its shape depends
                // on whether it is the last child. At an ancestor's level a vertical line is drawn
                // only if that ancestor has siblings further down. A line at depth 2 with bit 1
                // set and bit 2 clear gets nothing at level 1 and a middle or start connector at
                // level 2. The limit of 32 matches the number of bits.
                for (uint32_t u = firstLevel; u <= line.m_Depth && u < 32; ++u)
                {
                    int const x = inset + static_cast<int>(u - firstLevel) * indent;
                    bool const leaf = !line.m_HasChildren;
                    if (u == line.m_Depth)
                    {
                        if (line.m_LastChildBits & (1u << u))
                            DrawEndConnector(frame, x, y, u, leaf);
                        else if (m_bStartConnectors && deeper)
                            DrawStartConnector(frame, x, y, u, leaf);
                        else
                            DrawMiddleConnector(frame, x, y, u, leaf);
                    }
                    else if (!(line.m_LastChildBits & (1u << u)))
                        DrawLineConnector(frame, x, y, u, leaf);
                }
            }
            previousDepth = line.m_Depth;
        }
        // The full clip has to be back before the base class draws, as the line clip would cut
        // into the border area.
        frame->SetClippingRect(&clip);
    }
    CRAzadav::Draw(frame);
    // Taken after drawing, so this picture used one offset throughout. The smooth scroll therefore
    // advances once per drawing, not by time.
    UpdateScrolling();
}
