// Menus: windows of the tree that stack menu items top to bottom. CJMenu is
// the base (a solid window with an optional menu skin and, for a submenu,
// the item that owns it); CJPullDownMenu is the menu that takes the input
// while it is open, is driven by Up, Down, Enter and Escape, and closes the
// whole chain when the user presses outside it.
#pragma once

#include "windows/toplevel/CJSolidWindow.h"

class CJMenuItem;
class CMenuSkin;

class CJMenu : public CJSolidWindow
{
public:
    // The parent only supplies the skin theme (a theme specifier may stand
    // in for it).
    explicit CJMenu(CRAzadav const* parent);
    ~CJMenu() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    bool Close() override;
    bool KeyDown(unsigned int key) override;
    void ActiveMessage(unsigned int active) override;

    // Places an item's submenu right of the item (left of the menu when it
    // does not fit) as the first child of this menu's parent.
    virtual void OpenSubMenu(CJMenuItem* item, CJMenu* submenu);
    virtual void AddItem(CJMenuItem* item) = 0;
    // Closes this menu and every menu above it up to the top menu.
    virtual bool CloseAll();
    // Runs before an item's command.
    virtual void ExecuteItemPreMessage();

    // A separator only after an item that is not one.
    void AddSeparator();

    CJMenuItem* GetOwnerItem() const { return m_pOwnerItem; }
    void SetOwnerItem(CJMenuItem* item) { m_pOwnerItem = item; }
    CMenuSkin* GetMenuSkin() const { return m_pMenuSkin; }

protected:
    CMenuSkin* m_pMenuSkin;   // owned; null: the menu draws itself
    CJMenuItem* m_pOwnerItem; // the item whose submenu this is; null for a top menu
};

class CJPullDownMenu : public CJMenu
{
public:
    explicit CJPullDownMenu(CRAzadav const* parent);
    ~CJPullDownMenu() override;

    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool KeyDown(unsigned int key) override;
    // The first item at the top, every later one below the one before; then
    // every item takes the widest item's width.
    void AddItem(CJMenuItem* item) override;
    // Hides the menu before a command runs.
    void ExecuteItemPreMessage() override;
};
