// The form's choice box: a pop-up list of texts. The selection lives in the
// control (copied from the window when read and when the window goes); the
// first choice stands for "no choice" to the validation actions.
#pragma once

#include <cstdint>

#include "core/objects/CVirtualArray.h"
#include "forms/controls/CFormControl.h"

class CFormAction;
class CJPopUpMenu;

// One choice of a choice box.
class CFormChoiceBoxSelection : public CObject
{
    NIMBREL_DECLARE_CLASS(CFormChoiceBoxSelection)
public:
    CFormChoiceBoxSelection();
    ~CFormChoiceBoxSelection() override;

    CJString m_Selection; // the text shown
};

class CFormChoiceBoxControl : public CFormControl
{
    NIMBREL_DECLARE_CLASS(CFormChoiceBoxControl)
public:
    static constexpr uint32_t kNoSelection = 0xFFFFFFFFu;

    CFormChoiceBoxControl();
    ~CFormChoiceBoxControl() override;

    CRAzadav* CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent) override;
    // Keeps the selection, then closes the window.
    void DestroyWindowControl() override;
    CRAzadav* GetRAzadav() override;
    void SubstituteStringRecursive(CJString& token, CJString& value) override;
    void UpdateControl() override;
    void PostReadCleanUp(CGenericTypedCObjectPointer* pointer) override;

    // The position of the selected text in the pop-up list (kNoSelection
    // while the window has none), taken from the window while there is one.
    uint32_t GetSelection();
    // The selected text while the box has a window; empty without one.
    CJString GetSelectionString();

    unsigned GetNumChoices() const { return m_ChoiceCount; }
    CFormChoiceBoxSelection* GetChoice(unsigned i) const
    {
        return i < m_ChoiceCount ? m_ChoiceList[i] : nullptr;
    }
    CDynamicList const& GetDisplayList() const { return m_DisplayList; }
    CJPopUpMenu* GetPopUp() const { return m_pPopUp; }

    int32_t m_ControlWidth;                 // width of the pop-up in the toolkit's font units, not scaled
    CFormAction* m_pChangeAction;           // owned: run when the user changes the selection
    CFormChoiceBoxSelection** m_ChoiceList; // owned, in order; elements may be null
    uint32_t m_ChoiceCount;
    uint32_t m_ChoiceCapacity;
    int32_t m_DefaultSelection; // index of the choice selected at first
    uint32_t m_CurrentSelection;

private:
    void RebuildDisplayList();

    CDynamicList m_DisplayList; // the texts of the non-null choices, each with its index in the choice list
    CJPopUpMenu* m_pPopUp;
};
