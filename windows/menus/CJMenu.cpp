// Menus: the menu window, its drawing, closing the chain of open menus, and
// the pull-down menu's input.
#include "windows/menus/CJMenu.h"

#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTilingBlitType.h"
#include "windows/ShadeSet.h"
#include "windows/input/CKeyboard.h"
#include "windows/menus/CJMenuItem.h"
#include "windows/skins/CSkinTheme.h"
#include "windows/skins/CWindowSkin.h"

// ---------------------------------------------------------------------------
// CJMenu

CJMenu::CJMenu(CRAzadav const* parent)
    : CJSolidWindow(parent, "Menu"), m_pMenuSkin(nullptr), m_pOwnerItem(nullptr)
{
    // Without a theme the skin stays null and Draw paints the background and bevel itself.
    if (m_pSkinTheme)
        m_pMenuSkin = m_pSkinTheme->CreateMenuSkin(this);
    // Only this menu's own space: the class-wide value that SetSpaceAroundText
    // also writes is what every later window starts with.
    m_SpaceAroundText = 0;
    m_ChildSpacing = 0;
    m_EdgeMargin = 2;
}

CJMenu::~CJMenu()
{
    delete m_pMenuSkin;
    m_pMenuSkin = nullptr;
    // Lets the item drop its pointers to this menu. A submenu that was closed first has no owner
    // item any more, so nothing is reported.
    if (m_pOwnerItem)
        m_pOwnerItem->SubMenuDestroyed(this);
}

void CJMenu::Draw(COffsetClippedProxyFrame* frame)
{
    // A skin replaces both the background and the bevel; a transparent menu without a skin gets
    // neither. The base then draws over whatever was painted.
    if (m_pMenuSkin)
        m_pMenuSkin->DrawBackground(frame);
    else if (!m_bTransparentBackground)
    {
        CRect r{0, 0, GetWidth(), GetHeight()};
        if (CFrameInterface* background = GetCurrentBackground())
        {
            CRect source = r;
            CRect dest = r;
            frame->Blit(background, &source, &dest, &BlitNormalWrap);
        }
        Box3DShade(m_pFont, frame, &r, m_HighlightColor, m_ShadowColor, SHADE_RAISED, 15, SHADE_NORMAL);
    }
    CJSolidWindow::Draw(frame);
}

bool CJMenu::Close()
{
    // Only a menu without an owner item takes the base close. A submenu is kept for reuse: its
    // item stores it again before it leaves the window tree.
    if (!m_pOwnerItem)
        return CJSolidWindow::Close();
    // A submenu goes back into its item's keeping.
    CJMenuItem* const item = m_pOwnerItem;
    m_pOwnerItem = nullptr;
    item->TakeBackSubMenu(this);
    if (m_pParent)
        m_pParent->RemoveChild(this);
    return true;
}

bool CJMenu::CloseAll()
{
    // Read first because Close clears the member. The item passes the call on to its own menu, so
    // for a chain A, B, C a call on C closes C, then B, then A.
    CJMenuItem* const owner = m_pOwnerItem;
    // A top menu is gone after Close: nothing of it may be touched.
    bool const closed = Close();
    if (closed && owner)
        owner->CloseAll();
    return closed;
}

void CJMenu::ExecuteItemPreMessage() {}

bool CJMenu::KeyDown(unsigned int key)
{
    if (key == kKeyEnter)
    {
        CJMenuItem* item = dynamic_cast<CJMenuItem*>(m_pFirstChild);
        if (item && !item->IsSeparator())
            item->Execute();
        return true;
    }
    return CJSolidWindow::KeyDown(key);
}

void CJMenu::ActiveMessage(unsigned int active)
{
    // Runs on gaining and on losing activity, before the base reacts, so items take their enabled
    // state from their commands anew.
    AutoSetEnabled();
    CJSolidWindow::ActiveMessage(active);
}

void CJMenu::OpenSubMenu(CJMenuItem* item, CJMenu* submenu)
{
    CRect const& itemRect = item->GetScreenRect();
    int x = itemRect.right;
    int y = itemRect.top;
    CRAzadav* const root = GetRootParent();
    int const screenW = root ? root->GetWidth() : 0;
    int const screenH = root ? root->GetHeight() : 0;
    // On a screen 800 wide, take a menu 100 wide whose item ends at 750 and a submenu 120 wide.
    // Only 50 pixels remain, so x becomes 750 - 220 = 530 and the submenu ends at 650, where the
    // menu begins. If the left side has no room either, x stays as it was.
    if (screenW - x < submenu->GetWidth())
    {
        int const left = x - (submenu->GetWidth() + GetWidth());
        if (left >= 0)
            x = left;
    }
    // Moves the submenu up until its bottom meets the item's bottom: item top 580, item height 20
    // and submenu height 100 give y = 500.
    if (screenH - y < submenu->GetHeight())
    {
        int const up = y - (submenu->GetHeight() - item->GetHeight());
        if (up >= 0)
            y = up;
    }
    // The submenu becomes a sibling of this menu, not its child; a menu without a parent hosts it
    // itself.
    CRAzadav* host = m_pParent ? m_pParent : this;
    host->AddChildAsFirst(submenu, WP_TOP_LEFT_2, nullptr, x, y, 10);
}

void CJMenu::AddSeparator()
{
    // The cast also yields null for an empty menu, so a separator can neither come first nor
    // follow another one.
    CJMenuItem* last = dynamic_cast<CJMenuItem*>(m_pLastChild);
    if (!last || last->IsSeparator())
        return;
    AddItem(new CSeparatorMenuItem());
}

// ---------------------------------------------------------------------------
// CJPullDownMenu

CJPullDownMenu::CJPullDownMenu(CRAzadav const* parent) : CJMenu(parent)
{
    m_bModal = true;
}

CJPullDownMenu::~CJPullDownMenu() {}

bool CJPullDownMenu::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    // The base goes first, so an item under the pointer can take the press.
    if (CJMenu::MouseDown(button, point))
        return true;
    CRect const& r = m_VisibleScreenRect;
    bool const inside = point->x >= r.left && point->x < r.right && point->y >= r.top && point->y < r.bottom;
    // This menu may be destroyed by the call, so no member is read after it. The press counts as
    // handled either way.
    if (!inside)
        CloseAll();
    return true;
}

bool CJPullDownMenu::KeyDown(unsigned int key)
{
    switch (key)
    {
    case kKeyDown:
        ActivateNextTargetableChild();
        return true;
    case kKeyUp:
        ActivatePrevTargetableChild();
        return true;
    case kKeyEscape:
        // Closes just this menu; a submenu returns to its item and the menus above stay open.
        Close();
        return true;
    default:
        return CJMenu::KeyDown(key);
    }
}

void CJPullDownMenu::AddItem(CJMenuItem* item)
{
    if (!m_pFirstChild)
        AddChild(item, WP_TOP_LEFT, nullptr, kNotGiven, kNotGiven, 0);
    else
        AddChild(item, WP_BELOW_PREVIOUS_LEFT, nullptr, kNotGiven, kNotGiven, 0);
    m_pFirstChild->StretchAllToWidestWidth(nullptr, JUSTIFY_LEFT);
}

void CJPullDownMenu::ExecuteItemPreMessage()
{
    // Hides instead of closing, because the item and its menu are still needed after the command
    // returns; CloseAll ends the chain then.
    ShowWindow(0, CHANGE_FOCUS);
}
