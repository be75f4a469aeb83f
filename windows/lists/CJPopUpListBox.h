// The taller list a combo box opens under itself in its root window. It
// takes the input while open; a pick, Enter or Tab confirms, Escape, a press
// outside or losing the focus cancel or confirm as the combo box says.
#pragma once

#include "windows/lists/CJListBox.h"

class CJComboBox;

class CJPopUpListBox : public CJListBox
{
public:
    CJPopUpListBox(CJComboBox* comboBox, CVirtualTree* tree, CBox3DShadeDirection shade, CSortOption sort);
    ~CJPopUpListBox() override;

    void Draw(COffsetClippedProxyFrame* frame) override;
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseUp(CMouseButtonNumber button, CPoint* point) override;
    bool KeyDown(unsigned int key) override;
    void ActiveMessage(unsigned int active) override;
    // Goes to the combo box, which follows the choice in its own list.
    void NotifyParent(CNotifyMessage code) override;
    void Expand(uint32_t line) override;

    // Adds the pop-up to the combo box's root window under (or above) it.
    void PlaceUnder();
    CJComboBox* GetComboBox() const { return m_pComboBox; }
    // The combo box is letting go of this pop-up (it is being closed).
    void DetachFromComboBox();

private:
    CJComboBox* m_pComboBox; // not owned; it owns this pop-up's lifetime
    bool m_bExpanding;       // a deactivation while growing does not close
};
