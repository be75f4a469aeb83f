// Menu items: CJMenuItem runs an owned command or opens an owned submenu;
// CJTextMenuItem is a line of text; CSeparatorMenuItem a thin engraved line
// that is neither a tab stop nor enabled.
//
// A submenu is either stored (owned by its item, outside the window tree) or
// open (a child of the menu's parent, linked to its item both ways).
#pragma once

#include "windows/CRAzadav.h"

class CCommand;
class CJMenu;

class CJMenuItem : public CRAzadav
{
public:
    // The item owns the command (null allowed).
    CJMenuItem(CRAzadav const* parent, CCommand* command);
    ~CJMenuItem() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseUp(CMouseButtonNumber button, CPoint* point) override;
    bool MouseMoved(CPoint* point, CPoint* movement, CSequence** cursor) override;
    bool ActivatedByShortcutMessage() override;
    // Enabled exactly when the command says it can run (for commands that
    // can say so).
    void AutoSetEnabled() override;
    virtual bool CloseAll();
    virtual bool IsSeparator() const { return false; }

    // Opens the stored submenu, or runs the command and closes the chain.
    void Execute();

    // The item owns the submenu while it is stored; a previous one is deleted.
    void SetSubMenu(CJMenu* submenu);
    CJMenu* GetStoredSubMenu() const { return m_pStoredSubMenu; }
    CJMenu* GetOpenSubMenu() const { return m_pOpenSubMenu; }
    // A submenu closes: it is stored again (one stored before is deleted).
    void TakeBackSubMenu(CJMenu* submenu);
    // A submenu is being destroyed: forget it.
    void SubMenuDestroyed(CJMenu* submenu);
    CCommand* GetCommand() const { return m_pCommand; }
    bool IsHighlighted() const { return m_bHighlighted; }
    void SetHasArrow(bool arrow) { m_bHasArrow = arrow; }
    bool GetHasArrow() const { return m_bHasArrow; }
    // The menu the item sits in (its parent), or null.
    CJMenu* GetMenu() const;

protected:
    bool m_bHighlighted;      // the pointer is over the item
    CJMenu* m_pOpenSubMenu;   // the submenu shown now; the window tree owns it
    CCommand* m_pCommand;     // owned
    CJMenu* m_pStoredSubMenu; // owned while not shown
    bool m_bHasArrow;         // draws the submenu arrow
};

class CJTextMenuItem : public CJMenuItem
{
public:
    CJTextMenuItem(CRAzadav const* menu, char const* title, CCommand* command);
    ~CJTextMenuItem() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    // Sets the title and sizes the item round it.
    void SetTitle(char const* text) override;
};

class CSeparatorMenuItem : public CJMenuItem
{
public:
    CSeparatorMenuItem();
    ~CSeparatorMenuItem() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    bool IsSeparator() const override { return true; }
};
