// CJListBox: the items of a virtual array as a flat list, or the nodes of a
// virtual tree as an expandable tree with connector lines and folder and
// file icons; optionally filtered, sorted and split into tab-separated
// columns laid out by a CJHeader. It keeps one selected line, scrolls
// smoothly by pixels towards a desired offset, adds and removes its own
// vertical scroll bar, and supports keyboard navigation and type-ahead with
// a 2-second timeout.
//
// h below is the font height without descenders; h / 5 is the font unit.
//   item height   h + space between lines
//   indent        h / 5 * 4
//   border inset  h / 5 + 1
#pragma once

#include "core/memory/CArrayBase.h"
#include "core/objects/CDirectoryTree.h"
#include "core/objects/CVirtualArray.h"
#include "windows/CRAzadav.h"
#include "windows/lists/CJListLineItem.h"

#include <cstdint>

class CCommand;
class CJHeader;
class CJScrollBar;

class CJListBox : public CRAzadav
{
public:
    enum CSortOption : unsigned int
    {
        SORT_NONE = 0,
        SORT_EACH_LEVEL = 1,
    };
    // 0 tells the parent; other values are silent.
    enum CNotifyParentOption : unsigned int
    {
        NOTIFY = 0,
        SILENT = 1,
    };
    // Custom order of two nodes' texts (the column, both texts, the tree
    // and both nodes); negative, 0 or positive as strcmp.
    typedef int (*CompareFunction)(uint32_t column, char const* a, char const* b, CVirtualTree* tree,
                                   uintptr_t nodeA, uintptr_t nodeB);

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Type-ahead text older than this starts again.
    static constexpr uint32_t kTypingTimeoutMs = 2000;

    CJListBox(CRAzadav const* parent, CVirtualArray* items, CListFilter const* filter, unsigned int width,
              CSortOption sort);
    CJListBox(CRAzadav const* parent, CVirtualTree* tree, CListFilter const* filter, unsigned int width,
              CSortOption sort);
    ~CJListBox() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    bool MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress) override;
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor) override;
    bool MouseWheelMoved(int delta, CPoint* point) override;
    bool KeyDown(unsigned int key) override;
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override;
    void SetPos(CRect* rect) override;
    bool UpdateToolTip(CPoint const* point) override;
    int GetIntValue() override { return static_cast<int>(GetCurSel()); }
    using CRAzadav::SetValue;

    virtual void DrawList(COffsetClippedProxyFrame* frame, CBox3DShadeDirection shade);
    // The selected line's node, -1 for none.
    virtual intptr_t GetCurSel() const;
    virtual CJString GetCurSelString() const;
    virtual void SetValue(int value, CNotifyParentOption option) { SetCurSel(value, option); }
    virtual void PrintTextLine(COffsetClippedProxyFrame* frame, int x, int y, int indentX,
                               int halfLineSpacing, uint32_t line);
    virtual void PrintText(COffsetClippedProxyFrame* frame, int x, int y, CJString const& text);
    virtual CJString GetPrintedItemText(uint32_t line) const { return GetItemText(line); }
    virtual int GetItemHeight() const;
    virtual int GetSpaceBetweenLines() const { return static_cast<int>(m_SpaceBetweenLines); }
    virtual int GetIndentPixels() const;
    virtual void Expand(uint32_t line);
    virtual void DrawEndConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t depth, bool leaf);
    virtual void DrawStartConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t depth, bool leaf);
    virtual void DrawMiddleConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t depth,
                                     bool leaf);
    virtual void DrawLineConnector(COffsetClippedProxyFrame* frame, int x, int y, uint32_t depth, bool leaf);
    virtual void DrawSelectionRect(COffsetClippedProxyFrame* frame, int y);
    virtual void DrawOpenIcon(COffsetClippedProxyFrame* frame, int x, int y);
    virtual void DrawClosedIcon(COffsetClippedProxyFrame* frame, int x, int y);
    virtual void DrawLeafIcon(COffsetClippedProxyFrame* frame, int x, int y);
    virtual int GetMaxIconWidth() const;
    virtual CJScrollBar* CreateScrollBar();

    // Data source. The flat form shows the array through the embedded
    // bridge as a one-level tree.
    void SetDataSource(CVirtualArray* items, CListFilter const* filter);
    void SetDataSource(CVirtualTree* tree, CListFilter const* filter, bool showRoot);
    CVirtualTree* GetTree() const { return m_pTree; }
    CListFilter const* GetFilter() const { return m_pFilter; }

    // Selection.
    void SetCurSel(intptr_t node, CNotifyParentOption option);
    void SetCurSelBySortedItemNumber(uint32_t line, CNotifyParentOption option);
    uint32_t GetCurSelLine() const { return m_Selection; }
    CJString GetItemText(uint32_t line) const;
    // The first line showing the node, kNone when none.
    uint32_t GetOriginalItemsSortedPosition(uintptr_t node) const;
    // The command runs on every selection change; the list owns it.
    void SetSelectionChangedCommand(CCommand* command);

    // Tree structure.
    void Collapse(uint32_t line);
    void ExpandAll();
    void CollapseAll();
    void ExpandToShowNode(uintptr_t node);

    // Size and scrolling.
    void SetHeightInItems(uint32_t lines);
    void FixWidth();
    void SetVScrollOffsetPixels(int pixels);
    void SetDesiredVScrollOffsetPixels(int pixels);
    uint32_t GetMaxVScrollOffset() const;
    void CenterSelection();
    // Moves the drawn offset one step towards the desired one.
    void UpdateScrolling();
    void FixScrollBar();
    void BuildScrollBar();

    // Finders; kNone when nothing matches.
    uint32_t FindPrintedItem(CJString const& text) const;
    uint32_t FindPrintedItemContaining(CJString const& text, uint32_t* offset) const;
    uint32_t FindFlatItemContaining(CJString const& text, uint32_t* offset, uint32_t start) const;
    uint32_t FindFirstSelectableItem() const;
    uint32_t FindLastSelectableItem() const;
    uint32_t FindNextSelectableItem() const;
    uint32_t FindPrevSelectableItem() const;
    uint32_t FindSelectableItemAfter(uint32_t line) const;
    uint32_t FindSelectableItemBefore(uint32_t line) const;
    // The line under a local y, kNone when none.
    uint32_t GetLineAtLocalY(int y) const;

    // Type-ahead: Backspace and codes 32 to 126; true when consumed.
    bool HandleTypingInList(unsigned int key);

    // Settings.
    void SetSortOption(CSortOption sort) { m_SortOption = sort; }
    CSortOption GetSortOption() const { return m_SortOption; }
    void SetCompareFunction(CompareFunction compare) { m_pCompare = compare; }
    void SetHeader(CJHeader* header) { m_pHeader = header; }
    CJHeader* GetHeader() const { return m_pHeader; }
    void SetFlatLook(bool first, bool second)
    {
        m_bFlatLook = first;
        m_bFlatLook2 = second;
    }
    bool GetFlatLook() const { return m_bFlatLook; }
    void SetShadeDirection(CBox3DShadeDirection shade) { m_ShadeDirection = shade; }
    CBox3DShadeDirection GetShadeDirection() const { return m_ShadeDirection; }
    void SetToolTips(bool on) { m_bToolTips = on; }
    void SetBorder(bool on) { m_bBorder = on; }
    void SetNoScrollBar(bool on) { m_bNoScrollBar = on; }
    void SetErrorSound(bool on) { m_bErrorSound = on; }
    void SetStartConnectors(bool on) { m_bStartConnectors = on; }
    void SetLeafAsOpenFolder(bool on) { m_bLeafAsOpenFolder = on; }
    void SetDepthOffset(uint32_t offset) { m_DepthOffset = offset; }

    // State.
    uint32_t GetNumLines() const { return m_Lines.GetCount(); }
    CJListLineItem const& GetLine(uint32_t line) const { return m_Lines[line]; }
    uint32_t GetVisibleLines() const { return m_VisibleLines; }
    uint32_t GetVScrollOffset() const { return m_ScrollOffset; }
    uint32_t GetDesiredVScrollOffset() const { return m_DesiredScrollOffset; }
    uint32_t GetWidestItem() const { return m_WidestItem; }
    bool GetHasTreeStructure() const { return m_bHasTreeStructure; }
    CJScrollBar* GetScrollBar() const { return m_pScrollBar; }
    CJString const& GetTypedText() const { return m_TypedText; }
    uint32_t GetTypedMatchOffset() const { return m_TypedMatchOffset; }
    int GetBorderInset() const;

protected:
    void Construct(unsigned int width, CSortOption sort);
    // The size a new list takes from its widest item and visible lines.
    void ApplyConstructedSize();
    // The width that shows the widest item whole (at most the maximum
    // width) inside the border.
    int GetWidthForItems();
    void AddLinesForChildren(uintptr_t parent, uint32_t depth, uint32_t* insertAt, uint32_t lastChildBits);
    void Sort(uint32_t first, uint32_t count);
    void ComputeWidestItem();
    void SetVisibleLinesFromDesired();
    int GetNonBorderHeight() const;
    bool IsLineSelectable(uint32_t line) const;
    bool HandleLeftMouseDrag(CPoint const* point);
    void SelectByKey(uint32_t line);
    void ClearTyping();
    void PlayErrorSound();

    CArrayPOD<CJListLineItem> m_Lines; // in display order
    uint32_t m_Selection;              // line index; kNone: none
    uint32_t m_ScrollOffset;           // pixels, what is drawn now
    uint32_t m_DesiredScrollOffset;    // pixels, where scrolling heads
    uint32_t m_VisibleLines;           // at most the number of lines
    uint32_t m_DesiredVisibleLines;    // the height asked for
    CSortOption m_SortOption;
    CVirtualTree* m_pTree;                         // not owned (may be the flat source)
    uint32_t m_WidestItem;                         // pixels
    CListFilter const* m_pFilter;                  // not owned
    CJString m_TypedText;                          // type-ahead buffer
    uint32_t m_TypedMatchOffset;                   // where the typed text sits in the match
    uint32_t m_LastTypingTime;                     // milliseconds
    uint32_t m_MaxWidth;                           // pixels
    bool m_bFlatLook;                              // no icons, indents or connectors
    bool m_bFlatLook2;                             // the same, kept apart from the first
    bool m_bSizeFromPosition;                      // SetPos recomputes the visible lines
    bool m_bHasTreeStructure;                      // some line has children
    uint32_t m_DepthOffset;                        // added to every depth when indenting
    uint32_t m_SpaceBetweenLines;                  // pixels
    bool m_bStartConnectors;                       // a deeper line gets a start connector
    bool m_bLeafAsOpenFolder;                      // leaves drawn with the open folder
    CompareFunction m_pCompare;                    // null: the built-in order
    CJHeader* m_pHeader;                           // not owned; two or more columns: column mode
    CJScrollBar* m_pScrollBar;                     // a child window
    CVirtualTreeToVirtualArrayBridge m_FlatSource; // a flat array as a tree
    bool m_bToolTips;
    bool m_bBorder;                        // bevelled border
    bool m_bNoScrollBar;                   // never add or remove the scroll bar
    bool m_bErrorSound;                    // type-ahead without a match plays it
    CBox3DShadeDirection m_ShadeDirection; // of the border bevel
    CCommand* m_pSelectionChangedCommand;  // owned
    bool m_bChildTookDoubleClick;          // keeps a drag from selecting meanwhile
    bool m_bBuildingScrollBar;             // the bar is being added
};
