// Menu items: running the command or opening the submenu, highlighting under
// the pointer, enabling from the command, and the text and separator looks.
#include "windows/menus/CJMenuItem.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "windows/controls/CJScrollBar.h"
#include "windows/input/CCommand.h"
#include "windows/menus/CJMenu.h"

namespace
{
// Right and bottom edges are excluded, so two items that share an edge are not both hit by one
// point.
bool Inside(CRect const& r, CPoint const* p)
{
    return p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}
} // namespace

// ---------------------------------------------------------------------------
// CJMenuItem

CJMenuItem::CJMenuItem(CRAzadav const* parent, CCommand* command)
    : CRAzadav(parent, static_cast<char const*>(nullptr)), m_bHighlighted(false), m_pOpenSubMenu(nullptr),
      m_pCommand(command), m_pStoredSubMenu(nullptr), m_bHasArrow(false)
{
    // Also serves as the mark of an item that can be chosen: the mouse handlers test it, and
    // separators clear it.
    m_bTabStop = true;
}

CJMenuItem::~CJMenuItem()
{
    delete m_pCommand;
    m_pCommand = nullptr;
    // The pointer and the owner link are cut before the delete, because the menu's destructor
    // would otherwise call back into this half-destroyed item.
    CJMenu* const stored = m_pStoredSubMenu;
    m_pStoredSubMenu = nullptr;
    if (stored)
    {
        stored->SetOwnerItem(nullptr);
        delete stored;
    }
    // An open submenu is not deleted here. It loses its owner link, so its later Close takes the
    // path of a top menu.
    if (m_pOpenSubMenu)
        m_pOpenSubMenu->SetOwnerItem(nullptr);
    m_pOpenSubMenu = nullptr;
}

CJMenu* CJMenuItem::GetMenu() const
{
    // Null when the item has no parent or its parent is not a menu; callers must check.
    return dynamic_cast<CJMenu*>(m_pParent);
}

void CJMenuItem::SetSubMenu(CJMenu* submenu)
{
    // The item owns what it stores. Passing the stored submenu again deletes nothing, and passing
    // null discards it. A submenu that is open at the moment is left alone.
    if (m_pStoredSubMenu && m_pStoredSubMenu != submenu)
    {
        m_pStoredSubMenu->SetOwnerItem(nullptr);
        delete m_pStoredSubMenu;
    }
    m_pStoredSubMenu = submenu;
}

void CJMenuItem::TakeBackSubMenu(CJMenu* submenu)
{
    // CJMenu::Close hands the submenu back here. If another one was stored while it was open, that
    // one is deleted and the returning one takes its place.
    if (m_pStoredSubMenu && m_pStoredSubMenu != submenu)
    {
        m_pStoredSubMenu->SetOwnerItem(nullptr);
        delete m_pStoredSubMenu;
    }
    m_pStoredSubMenu = submenu;
    if (m_pOpenSubMenu == submenu)
        m_pOpenSubMenu = nullptr;
}

void CJMenuItem::SubMenuDestroyed(CJMenu* submenu)
{
    // The submenu may be open or stored when it dies, so both pointers are checked.
    if (m_pOpenSubMenu == submenu)
        m_pOpenSubMenu = nullptr;
    if (m_pStoredSubMenu == submenu)
        m_pStoredSubMenu = nullptr;
}

void CJMenuItem::Execute()
{
    CJMenu* const menu = GetMenu();
    // A stored submenu takes precedence over the command, which is then not run.
    if (m_pStoredSubMenu)
    {
        CJMenu* const submenu = m_pStoredSubMenu;
        // Moves the submenu from stored to open, so it is held by one pointer at a time. The owner
        // link is set before it is shown, so that its Close can find the way back.
        m_pStoredSubMenu = nullptr;
        m_pOpenSubMenu = submenu;
        submenu->SetOwnerItem(this);
        submenu->ShowWindow(1, KEEP_FOCUS);
        if (menu)
            menu->OpenSubMenu(this, submenu);
        return;
    }
    // The menu is hidden before the command runs, so anything the command shows does not appear
    // beside it.
    if (menu)
        menu->ExecuteItemPreMessage();
    if (m_pCommand)
        m_pCommand->Execute();
    // The chain's top menu is destroyed here, and this item with it.
    CloseAll();
}

bool CJMenuItem::CloseAll()
{
    CJMenu* const menu = GetMenu();
    // Menu and item call each other up the chain until a menu without an owner item is reached. An
    // item outside a menu reports false.
    return menu ? menu->CloseAll() : false;
}

void CJMenuItem::Draw(COffsetClippedProxyFrame* frame)
{
    CRAzadav::Draw(frame);
    if (m_bHasArrow && m_pFont)
    {
        // The right-pointing triangle (U+25B6), as on a horizontal scroll
        // bar.
        static CJString const arrow(static_cast<unsigned short>(0x25B6), 1);
        // Right-justified, so x is where the arrow ends: an item 120 wide with a space of 4 has it
        // end at 116.
        m_pFont->Print(frame, GetWidth() - m_SpaceAroundText, m_SpaceAroundText, arrow, ::JUSTIFY_RIGHT);
    }
}

bool CJMenuItem::MouseMoved(CPoint* point, CPoint*, CSequence**)
{
    // An item that is no tab stop is neither highlighted nor activated by the pointer.
    if (Inside(m_VisibleScreenRect, point) && m_bTabStop)
    {
        m_bHighlighted = true;
        if (m_pParent)
            m_pParent->ActivateChild(this);
        return true;
    }
    // The flag is cleared only when a move is seen here, which is why CJTextMenuItem::Draw also
    // asks whether the item is active.
    m_bHighlighted = false;
    return false;
}

bool CJMenuItem::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    if (CRAzadav::MouseDown(button, point))
        return true;
    if (button != MOUSE_LEFT && button != MOUSE_RIGHT)
        return false;
    // A press opens a submenu at once; an item with only a command waits for the release in
    // MouseUp.
    if (m_pStoredSubMenu && m_bActive && m_bTabStop && m_bEnabled && Inside(m_VisibleScreenRect, point))
    {
        Execute();
        return true;
    }
    return false;
}

bool CJMenuItem::MouseUp(CMouseButtonNumber button, CPoint* point)
{
    if (CRAzadav::MouseUp(button, point))
        return true;
    if (button != MOUSE_LEFT && button != MOUSE_RIGHT)
        return false;
    if (m_bActive && m_bTabStop && m_bEnabled && Inside(m_VisibleScreenRect, point))
    {
        // The item may be destroyed by this call, so only a constant is returned afterwards.
        Execute();
        return true;
    }
    return false;
}

bool CJMenuItem::ActivatedByShortcutMessage()
{
    // A shortcut needs neither the pointer nor an active item, only an enabled one.
    if (!m_bEnabled)
        return false;
    Execute();
    return true;
}

void CJMenuItem::AutoSetEnabled()
{
    // Without a can-execute function the enabled flag keeps the value it was given.
    if (m_pCommand && m_pCommand->GetHasCanExecuteFunction())
        m_bEnabled = m_pCommand->GetCanExecute();
    CRAzadav::AutoSetEnabled();
}

// ---------------------------------------------------------------------------
// CJTextMenuItem

CJTextMenuItem::CJTextMenuItem(CRAzadav const* menu, char const* title, CCommand* command)
    : CJMenuItem(menu, command)
{
    // The menu's own text space (its class-wide value may differ).
    if (menu)
        m_SpaceAroundText = const_cast<CRAzadav*>(menu)->GetSpaceAroundText();
    // Must follow the change of the text space, because the item's size is computed from it.
    SetTitle(title);
}

CJTextMenuItem::~CJTextMenuItem() {}

void CJTextMenuItem::SetTitle(char const* text)
{
    // The base stores the title first, since the width is measured from m_Title.
    CJMenuItem::SetTitle(text);
    int const space = m_SpaceAroundText;
    int const width = m_pFont ? static_cast<int>(m_pFont->GetWidth(m_Title)) : 0;
    int const height = m_pFont ? static_cast<int>(m_pFont->GetHeightWithoutDecenders()) : 0;
    // The space is added on both sides: text of 50 by 12 with a space of 3 gives 56 by 18. Without
    // a font only the spacing remains.
    SetSize(width + 2 * space, height + 2 * space);
}

void CJTextMenuItem::Draw(COffsetClippedProxyFrame* frame)
{
    // The darkening is painted first so that the title and the arrow stay on top of it.
    if (m_bActive && m_bHighlighted)
    {
        CRect const r{0, 0, GetWidth(), GetHeight()};
        CJScrollBar::DarkenBox(frame, &r);
    }
    DrawTitle(frame, m_SpaceAroundText, m_SpaceAroundText, JUSTIFY_LEFT);
    CJMenuItem::Draw(frame);
}

// ---------------------------------------------------------------------------
// CSeparatorMenuItem

CSeparatorMenuItem::CSeparatorMenuItem() : CJMenuItem(nullptr, nullptr)
{
    m_bTabStop = false;
    m_bEnabled = false;
    // A width of 1 keeps the separator from deciding the menu's width; AddItem stretches it to the
    // widest item.
    SetSize(1, 4);
}

CSeparatorMenuItem::~CSeparatorMenuItem() {}

void CSeparatorMenuItem::Draw(COffsetClippedProxyFrame* frame)
{
    // The dark line at y = 1 and the light one at y = 2 form an engraved groove. At a width of 100
    // they run from 1 to 98.
    int const right = GetWidth() - 2;
    frame->Line(1, 1, right, 1, CColor(0, 0, 0, 64));
    frame->Line(1, 2, right, 2, CColor(255, 255, 255, 128));
}
