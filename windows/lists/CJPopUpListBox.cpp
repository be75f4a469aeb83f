// The pop-up list of a combo box: placement in the root window, picking,
// confirming and cancelling.
#include "windows/lists/CJPopUpListBox.h"

#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTilingBlitType.h"
#include "windows/input/CKeyboard.h"
#include "windows/lists/CJComboBox.h"

namespace
{
// The test is half-open: the left and top edges count as inside, the right and bottom edges do
// not. With left 10 and right 20, x = 10 hits and x = 20 misses.
bool Inside(CRect const& r, CPoint const* p)
{
    return p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}
} // namespace

CJPopUpListBox::CJPopUpListBox(CJComboBox* comboBox, CVirtualTree* tree, CBox3DShadeDirection shade,
                               CSortOption sort)
    : CJListBox(comboBox, tree, nullptr, 999999, SORT_EACH_LEVEL), m_pComboBox(comboBox), m_bExpanding(false)
{
    // The base was built with SORT_EACH_LEVEL whatever the caller passed; the caller's option is
    // stored only now.
    m_SortOption = sort;
    m_bTransparentBackground = false;
    m_bModal = true;
    m_ShadeDirection = shade;
    // A tree asks for 30 extra lines, so it ends at the cap of 20 and has room to expand: 7 lines
    // give 37, then 20. A flat source of 7 lines stays at 7.
    uint32_t lines = m_Lines.GetCount() + (m_bHasTreeStructure ? 30 : 0);
    if (lines > 20)
        lines = 20;
    SetHeightInItems(lines);
    // Comes last because the placement depends on the height set just above.
    PlaceUnder();
}

CJPopUpListBox::~CJPopUpListBox()
{
    // The pointer is already null when the combo box detached this window or the focus was lost,
    // so PopUpGone is not called a second time.
    if (m_pComboBox)
        m_pComboBox->PopUpGone(this);
    m_pComboBox = nullptr;
}

void CJPopUpListBox::PlaceUnder()
{
    if (!m_pComboBox)
        return;
    CRAzadav* const root = m_pComboBox->GetRootParent() ? m_pComboBox->GetRootParent() : m_pComboBox;
    root->AddChild(this, WP_NONE, nullptr, kNotGiven, kNotGiven, STYLE_NO_PARENT_GROW);
    CRect const& combo = m_pComboBox->GetScreenRect();
    CRect const& rootRect = root->GetScreenRect();
    int const height = GetHeight();
    // Screen coordinates become root-local by subtracting the root's origin.
    int x = combo.left - rootRect.left;
    int y = combo.bottom - rootRect.top;
    // With the root at screen top 0 and 600 high, a combo box from 500 to 520 and a list 200 high,
    // 520 + 200 does not fit, so y becomes 500 - 200 = 300. If there is no room above either, the
    // list is aligned with the root's bottom edge and covers the combo box.
    if (y + height > root->GetHeight())
    {
        y = combo.top - rootRect.top - height;
        if (y < 0)
            y = root->GetHeight() - height;
    }
    SetXYPos(x, y);
    root->ActivateChild(this);
}

void CJPopUpListBox::Draw(COffsetClippedProxyFrame* frame)
{
    if (!m_bTransparentBackground)
        if (CFrameInterface* background = GetCurrentBackground())
        {
            // The texture scrolls with the lines.
            CRect dest{0, 0, GetWidth(), GetHeight()};
            CRect source = dest;
            source.Offset(0, static_cast<int>(m_ScrollOffset));
            frame->Blit(background, &source, &dest, &BlitNormalWrap);
        }
    DrawList(frame, m_ShadeDirection);
}

void CJPopUpListBox::NotifyParent(CNotifyMessage code)
{
    // The parent window is the root, not the combo box, so the message has to be routed by hand.
    if (m_pComboBox)
        m_pComboBox->ParentNotify(this, code);
    else
        CJListBox::NotifyParent(code);
}

bool CJPopUpListBox::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    if (!Inside(m_VisibleScreenRect, point))
    {
        // The local copy outlives this window; members must not be read once ClosePopUp has run.
        CJComboBox* const combo = m_pComboBox;
        if (!combo)
            return true;
        // This window is gone after the close.
        combo->ClosePopUp(false);
        if (CRAzadav* parent = combo->GetParent())
            parent->ActivateChild(combo);
        return true;
    }
    return CJListBox::MouseDown(button, point);
}

bool CJPopUpListBox::MouseUp(CMouseButtonNumber button, CPoint* point)
{
    // Read before the base call, which may change the drag state. A release whose press did not
    // start here, such as the one that opened the list, picks nothing.
    bool const pressedHere = (m_DragButtons & 1u) != 0;
    bool const taken = CJListBox::MouseUp(button, point);
    if (button != MOUSE_LEFT || !pressedHere || !Inside(m_VisibleScreenRect, point) || m_Selection == kNone ||
        m_Selection >= m_Lines.GetCount())
        return taken;
    CJListLineItem const line = m_Lines[m_Selection];
    // A click confirms only a line without children; on other lines it toggles the branch. Enter
    // makes no such distinction and can confirm a branch.
    if (!line.m_HasChildren)
    {
        CJComboBox* const combo = m_pComboBox;
        if (!combo)
            return true;
        combo->ClosePopUp(true);
        if (CRAzadav* parent = combo->GetParent())
            parent->ActivateChild(combo);
        combo->NotifyParent(NOTIFY_ACTIVATED);
        return true;
    }
    if (line.m_Expanded)
        Collapse(m_Selection);
    else
        Expand(m_Selection);
    return true;
}

bool CJPopUpListBox::KeyDown(unsigned int key)
{
    CJComboBox* const combo = m_pComboBox;
    // Tab confirms even with no selection, while the other two keys then fall through to the base
    // list.
    if (combo && (key == kKeyTab || ((key == kKeyEnter || key == kKeyOpen) && m_Selection != kNone)))
    {
        // Fetched before the close, since this window cannot be asked afterwards. The root gets
        // the Tab only once the combo box is active again, so the focus moves on from there.
        CRAzadav* const root = GetRootParent();
        combo->ClosePopUp(true);
        if (CRAzadav* parent = combo->GetParent())
            parent->ActivateChild(combo);
        combo->NotifyParent(NOTIFY_ACTIVATED);
        if (key == kKeyTab && root)
            root->KeyDown(key);
        return true;
    }
    if (combo && key == kKeyEscape)
    {
        combo->ClosePopUp(false);
        if (CRAzadav* parent = combo->GetParent())
            parent->ActivateChild(combo);
        return true;
    }
    return CJListBox::KeyDown(key);
}

void CJPopUpListBox::ActiveMessage(unsigned int active)
{
    CJListBox::ActiveMessage(active);
    if (active || m_bExpanding || !m_pComboBox)
        return;
    // Losing the focus confirms the choice. The window goes at the next
    // update: the tree is in the middle of moving the focus now.
    CJComboBox* const combo = m_pComboBox;
    // Cleared before the call, so a repeated deactivation returns early and the destructor does
    // not report again.
    m_pComboBox = nullptr;
    combo->PopUpGone(this);
    // The tree belongs to the combo box's list, which may go before this
    // window does: nothing of it is read from now on.
    m_pTree = nullptr;
    m_Lines.Zero();
    m_Selection = kNone;
    MarkForClose();
}

void CJPopUpListBox::Expand(uint32_t line)
{
    // Saved and restored rather than reset to false, so a nested call leaves the outer guard
    // standing.
    bool const was = m_bExpanding;
    m_bExpanding = true;
    CJListBox::Expand(line);
    ComputeWidestItem();
    // Adds half as much again before the width is fixed: 200 pixels become 300.
    if (m_bHasTreeStructure)
        m_WidestItem += m_WidestItem / 2;
    FixWidth();
    // Growth to the right may overrun the parent. In a parent 800 wide, a list 300 wide at x = 600
    // moves to 500; one wider than the parent starts at 0.
    if (m_pParent && m_PositionRect.right > m_pParent->GetWidth())
    {
        int const x = m_pParent->GetWidth() - GetWidth();
        SetXPos(x > 0 ? x : 0);
    }
    m_bExpanding = was;
}

void CJPopUpListBox::DetachFromComboBox()
{
    // From here on, notifications, Enter, Tab and Escape go to the base list, and destruction no
    // longer reports to the combo box.
    m_pComboBox = nullptr;
}
