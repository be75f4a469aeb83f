// CJComboBox: a one-line list showing the chosen item with a down button at
// its right; the button, Up and Down open a CJPopUpListBox from which the
// user picks. CJPopUpMenu is the variant that also opens when the one-line
// list itself is pressed.
#pragma once

#include "windows/lists/CJListBox.h"

class CJButton;
class CJPopUpListBox;

class CJComboBox : public CRAzadav
{
public:
    CJComboBox(CRAzadav const* parent, CVirtualArray* items, unsigned int width, CListFilter const* filter);
    ~CJComboBox() override;

    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseUp(CMouseButtonNumber button, CPoint* point) override;
    bool KeyDown(unsigned int key) override;
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override;
    // Always activates the list.
    void ActivateChild(CRAzadav* child) override;
    void SetTitle(char const* text) override;
    char const* GetTitle() override;
    void SetPos(CRect* rect) override;

    virtual intptr_t GetCurSel() const;
    virtual CJString GetCurSelString() const;
    virtual CJButton* CreateDownButton(CRAzadav const* parent);

    void SetCurSel(intptr_t node, CJListBox::CNotifyParentOption option);
    void SetDataSource(CVirtualArray* items, CListFilter const* filter);
    void SetSortOption(CJListBox::CSortOption sort);
    void SetShadeDirection(CBox3DShadeDirection list, CBox3DShadeDirection popUp);
    void PopUp();
    // keep false: the choice held before opening comes back, notified.
    void ClosePopUp(bool keep);
    void FixWidth();

    CJListBox* GetList() const { return m_pList; }
    CJPopUpListBox* GetPopUp() const { return m_pPopUp; }
    CJButton* GetDownButton() const { return m_pDownButton; }
    CBox3DShadeDirection GetPopUpShadeDirection() const { return m_PopUpShade; }
    void SetPopUpOnPress(bool on) { m_bPopUpOnPress = on; }
    void SetNotifyOnEnter(bool on) { m_bNotifyOnEnter = on; }
    // Called by the pop-up while it closes itself.
    void PopUpGone(CJPopUpListBox* popUp);

protected:
    void InitializeComboBox(CJButton* button, CVirtualArray* items, unsigned int width,
                            CListFilter const* filter);

    CJListBox* m_pList;       // child window
    CJPopUpListBox* m_pPopUp; // the open pop-up (a window of the root)
    CJButton* m_pDownButton;  // child window
    uint32_t m_MaxWidth;      // pixels
    CBox3DShadeDirection m_ListShade;
    CBox3DShadeDirection m_PopUpShade;
    bool m_bPopUpOnPress;        // a left press on the list opens the pop-up
    bool m_bNotifyOnEnter;       // Enter sends code 0 while closed
    intptr_t m_RememberedChoice; // the list's choice when the pop-up opened
};

class CJPopUpMenu : public CJComboBox
{
public:
    CJPopUpMenu(CRAzadav const* parent, CVirtualArray* items, unsigned int width, CListFilter const* filter);
    ~CJPopUpMenu() override;
};
