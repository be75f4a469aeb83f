// The combo box: a one-line list and a down button; opening, closing and
// following the pop-up list.
#include "windows/lists/CJComboBox.h"

#include "windows/controls/CJButton.h"
#include "windows/input/CKeyboard.h"
#include "windows/lists/CJPopUpListBox.h"

CJComboBox::CJComboBox(CRAzadav const* parent, CVirtualArray* items, unsigned int width,
                       CListFilter const* filter)
    : CRAzadav(parent, static_cast<char const*>(nullptr)), m_pList(nullptr), m_pPopUp(nullptr),
      m_pDownButton(nullptr), m_MaxWidth(static_cast<uint32_t>(GetFontUnit()) * width),
      m_ListShade(SHADE_SUNKEN), m_PopUpShade(SHADE_RAISED), m_bPopUpOnPress(false), m_bNotifyOnEnter(false),
      m_RememberedChoice(-1)
{
    // Needs m_MaxWidth, which the initialiser list has set. CreateDownButton is virtual, but a
    // call from this constructor reaches this class's version, not a derived one.
    InitializeComboBox(CreateDownButton(this), items, width, filter);
}

CJComboBox::~CJComboBox()
{
    // Keeps the choice, so that no selection notice is sent while the box is being destroyed.
    ClosePopUp(true);
}

CJButton* CJComboBox::CreateDownButton(CRAzadav const* parent)
{
    CJString const arrow(static_cast<unsigned short>(0x25BC), 1);
    return new CJButton(parent, &arrow, nullptr);
}

void CJComboBox::InitializeComboBox(CJButton* button, CVirtualArray* items, unsigned int,
                                    CListFilter const* filter)
{
    // The box takes the tab stop and the outline for its two children, which give theirs up, so
    // Tab stops here once.
    m_bTabStop = true;
    m_bOutline = true;
    m_EdgeMargin = 0;
    button->SetTabStop(false);
    button->SetOutline(false);

    int const unit = GetFontUnit();
    // The list's width is counted in font units, because its constructor multiplies by the unit
    // again. With 200 pixels, a 20-pixel button and a unit of 4 the list gets 180 / 4 = 45. No
    // room, or no font unit, gives 0.
    int const room = static_cast<int>(m_MaxWidth) - button->GetWidth();
    unsigned int const listWidth = unit > 0 && room > 0 ? static_cast<unsigned int>(room / unit) : 0;
    CJListBox* const list = new CJListBox(this, items, filter, listWidth, CJListBox::SORT_EACH_LEVEL);
    list->SetTabStop(false);
    list->SetOutline(false);
    list->SetFlatLook(true, true);
    m_pList = list;
    AddChild(list, WP_NONE, nullptr, kNotGiven, kNotGiven, 0);
    AddChild(button, WP_RIGHT_TOP, list, -1, 0, STYLE_PIXEL_OFFSETS);
    // FixWidth and the layout part of SetPos do nothing until both children are stored, so the
    // half-built box is not laid out by them.
    m_pDownButton = button;
    FixWidth();
    SetShadeDirection(SHADE_SUNKEN, SHADE_RAISED);
    ActivateChild(list);
}

void CJComboBox::FixWidth()
{
    if (!m_pList || !m_pDownButton)
        return;
    m_pList->FixWidth();
    // The button is placed relative to the list, so it has to be placed again after the list's
    // width changes.
    m_pDownButton->Position(WP_RIGHT_TOP, m_pList, -1, 0, STYLE_PIXEL_OFFSETS);
}

void CJComboBox::SetPos(CRect* rect)
{
    CRAzadav::SetPos(rect);
    if (!m_pList || !m_pDownButton)
        return;
    int const buttonWidth = m_pDownButton->GetWidth();
    int const x = GetWidth() - buttonWidth;
    // The list reaches one pixel under the button. In a box 120 wide with a 16-pixel button, x is
    // 104, the list gets 105 pixels and the button covers 104 to 120. Widths of 4 or less are not
    // applied.
    if (x + 1 > 4 && x + 1 != m_pList->GetWidth())
    {
        int const unit = GetFontUnit();
        // One item plus the list's border inset (font unit + 1) above and below.
        m_pList->SetSize(x + 1, m_pList->GetItemHeight() + 2 * (unit + 1));
    }
    CRect button{x, 0, x + buttonWidth, GetHeight()};
    m_pDownButton->SetPos(&button);
}

void CJComboBox::ActivateChild(CRAzadav* child)
{
    // The list takes the keys whichever child is asked for. The argument counts only before the
    // list exists.
    CRAzadav::ActivateChild(m_pList ? m_pList : child);
}

void CJComboBox::SetTitle(char const* text)
{
    if (m_pList)
        m_pList->SetTitle(text);
    else
        CRAzadav::SetTitle(text);
}

char const* CJComboBox::GetTitle()
{
    return m_pList ? m_pList->GetTitle() : CRAzadav::GetTitle();
}

intptr_t CJComboBox::GetCurSel() const
{
    return m_pList ? m_pList->GetCurSel() : -1;
}

CJString CJComboBox::GetCurSelString() const
{
    return m_pList ? m_pList->GetCurSelString() : CJString();
}

void CJComboBox::SetCurSel(intptr_t node, CJListBox::CNotifyParentOption option)
{
    if (m_pList)
        m_pList->SetCurSel(node, option);
}

void CJComboBox::SetDataSource(CVirtualArray* items, CListFilter const* filter)
{
    if (!m_pList)
        return;
    m_pList->SetDataSource(items, filter);
    // The pop-up gets the list's own tree, not the array, so a node picked in the pop-up is the
    // same node in the list.
    if (m_pPopUp)
        m_pPopUp->SetDataSource(m_pList->GetTree(), filter, false);
}

void CJComboBox::SetSortOption(CJListBox::CSortOption sort)
{
    if (m_pList)
        m_pList->SetSortOption(sort);
    if (m_pPopUp)
        m_pPopUp->SetSortOption(sort);
}

void CJComboBox::SetShadeDirection(CBox3DShadeDirection list, CBox3DShadeDirection popUp)
{
    m_ListShade = list;
    m_PopUpShade = popUp;
    if (m_pList)
        m_pList->SetShadeDirection(list);
    if (m_pPopUp)
        m_pPopUp->SetShadeDirection(popUp);
}

// ---------------------------------------------------------------------------
// Opening and closing

void CJComboBox::PopUp()
{
    // Calling this while the pop-up is open, or with no tree to show, does nothing; callers test
    // m_pPopUp afterwards.
    if (m_pPopUp || !m_pList || !m_pList->GetTree())
        return;
    // Taken before the pop-up can change the list, for ClosePopUp(false) to put back.
    m_RememberedChoice = m_pList->GetCurSel();
    CJPopUpListBox* const popUp =
        new CJPopUpListBox(this, m_pList->GetTree(), m_PopUpShade, m_pList->GetSortOption());
    // Stored before the pop-up is filled, so that ParentNotify recognises it as the sender.
    m_pPopUp = popUp;
    popUp->SetDataSource(m_pList->GetTree(), m_pList->GetFilter(), false);
    // Silent, because opening with the present choice is not a change the parent should hear of.
    popUp->SetCurSel(m_RememberedChoice, CJListBox::SILENT);
    popUp->CenterSelection();
}

void CJComboBox::ClosePopUp(bool keep)
{
    CJPopUpListBox* const popUp = m_pPopUp;
    if (!popUp)
        return;
    // Cleared first: a PopUpGone or second ClosePopUp arriving during the destruction then finds
    // nothing to do.
    m_pPopUp = nullptr;
    popUp->DetachFromComboBox();
    popUp->Destroy();
    // The pop-up's changes were copied into the list while it was open. Putting the old node back
    // notifies the parent if the selection really changes.
    if (!keep && m_pList)
        m_pList->SetCurSel(m_RememberedChoice, CJListBox::NOTIFY);
}

void CJComboBox::PopUpGone(CJPopUpListBox* popUp)
{
    // The comparison keeps a late call from an earlier pop-up from dropping a newer one.
    if (m_pPopUp == popUp)
        m_pPopUp = nullptr;
}

// ---------------------------------------------------------------------------
// Input and notices

bool CJComboBox::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    if (m_bPopUpOnPress && button == MOUSE_LEFT && m_pList)
    {
        // Right and bottom edges are outside. A press on the list counts as taken even if PopUp
        // finds nothing to open.
        CRect const& r = m_pList->GetVisibleScreenRect();
        if (point->x >= r.left && point->x < r.right && point->y >= r.top && point->y < r.bottom)
        {
            PopUp();
            return true;
        }
    }
    return CRAzadav::MouseDown(button, point);
}

bool CJComboBox::MouseUp(CMouseButtonNumber button, CPoint* point)
{
    // The base class handles the release first; the button is asked about its press after that.
    bool const taken = CRAzadav::MouseUp(button, point);
    if (m_pDownButton && m_pDownButton->WasPressed())
    {
        PopUp();
        return true;
    }
    return taken;
}

bool CJComboBox::KeyDown(unsigned int key)
{
    if (!m_pPopUp)
    {
        switch (key)
        {
        case kKeyOpen:
            PopUp();
            return true;
        case kKeyUp:
        case kKeyDown:
            // One key press both opens the pop-up and moves in it, since the same key is passed
            // on. PopUp may have declined, hence the test.
            PopUp();
            if (m_pPopUp)
                m_pPopUp->KeyDown(key);
            return true;
        case kKeyEnter:
            if (m_bNotifyOnEnter)
            {
                NotifyParent(NOTIFY_ACTIVATED);
                return true;
            }
            break;
        default:
            break;
        }
    }
    else if (key == kKeyEnter)
    {
        // The pop-up's choice is already in the list, so closing with keep confirms it. The keys
        // then go back to the list.
        ClosePopUp(true);
        ActivateChild(m_pList);
        return true;
    }
    return CRAzadav::KeyDown(key);
}

void CJComboBox::ParentNotify(CRAzadav* child, CNotifyMessage code)
{
    if (child && child == m_pPopUp)
    {
        // The choice travels in two steps: it is set in the list with NOTIFY, the list reports
        // back to this method as m_pList, and the branch below tells the box's parent. Other codes
        // from the pop-up stop here.
        if (code == NOTIFY_VALUE_CHANGED && m_pList)
            m_pList->SetCurSel(m_pPopUp->GetCurSel(), CJListBox::NOTIFY);
        return;
    }
    if (child && child == m_pList)
    {
        NotifyParent(code);
        return;
    }
    // The down button's press is taken on its release (MouseUp).
    if (child && child == m_pDownButton)
        return;
    CRAzadav::ParentNotify(child, code);
}

// ---------------------------------------------------------------------------
// CJPopUpMenu

CJPopUpMenu::CJPopUpMenu(CRAzadav const* parent, CVirtualArray* items, unsigned int width,
                         CListFilter const* filter)
    : CJComboBox(parent, items, width, filter)
{
    // Set after the base constructor, which has turned it off and has created the list used below.
    m_bPopUpOnPress = true;
    if (m_pList)
        m_pList->SetFlatLook(false, true);
}

CJPopUpMenu::~CJPopUpMenu() {}
