/*
 * Turns a list of choice texts into a pop-up list and carries the selected position between that
 * window and the control. Once a form has been read, its default becomes the current selection.
 * Opening the window builds the display list from the choices, puts the pop-up over it and shows
 * the kept position again; closing the window copies the position back. The pop-up is given the
 * display list by address, so the list is rebuilt after any earlier window has been told to close.
 */
#include "forms/inputs/CFormChoiceBoxControl.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/actions/CFormAction.h"
#include "forms/controls/FormArrayProperty.h"
#include "forms/inputs/FormControlPlacement.h"
#include "windows/input/CCommand.h"
#include "windows/lists/CJComboBox.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

// ---------------------------------------------------------------------------
// CFormChoiceBoxSelection

NIMBREL_IMPLEMENT_CLASS(CFormChoiceBoxSelection, CObject, 1.0f)

CFormChoiceBoxSelection::CFormChoiceBoxSelection()
{
    InitProperties();
}

CFormChoiceBoxSelection::~CFormChoiceBoxSelection()
{
    FreeProperties();
}

void CFormChoiceBoxSelection::AddProperties()
{
    AddProperty(new CJStringProperty("Selection", OFS(CFormChoiceBoxSelection, m_Selection),
                                     SZ(CFormChoiceBoxSelection, m_Selection), nullptr, 1, "", nullptr));
}

// ---------------------------------------------------------------------------
// CFormChoiceBoxControl

NIMBREL_IMPLEMENT_CLASS(CFormChoiceBoxControl, CFormControl, 1.0f)

CFormChoiceBoxControl::CFormChoiceBoxControl()
    : m_ControlWidth(30), m_pChangeAction(nullptr), m_ChoiceList(nullptr), m_ChoiceCount(0),
      m_ChoiceCapacity(0), m_DefaultSelection(0), m_CurrentSelection(0), m_pPopUp(nullptr)
{
    InitProperties();
}

CFormChoiceBoxControl::~CFormChoiceBoxControl()
{
    FreeProperties();
}

void CFormChoiceBoxControl::AddProperties()
{
    // The defaults below repeat the constructor's initialisers (30 for the width, 0 for the
    // selection), so change both together.
    typedef CFormChoiceBoxControl C;
    AddProperty(new CIntProperty("Control Width", OFS(C, m_ControlWidth), SZ(C, m_ControlWidth), nullptr, 1,
                                 30, nullptr, 0, 99999));
    AddProperty(new CPObjectProperty("Change Action", OFS(C, m_pChangeAction), SZ(C, m_pChangeAction),
                                     nullptr, CFormAction::SGetClassInfo(), 1, nullptr, nullptr));
    AddProperty(NewObjectPointerArrayProperty(
        "Choice List", "Array Item", CFormChoiceBoxSelection::SGetClassInfo(), OFS(C, m_ChoiceList),
        OFS(C, m_ChoiceCount), OFS(C, m_ChoiceCapacity), "m_ChoiceList"));
    // The upper limit is fixed and knows nothing of the number of choices. UpdateControl therefore
    // checks the position against the display list before using it.
    AddProperty(new CIntProperty("Default Selection", OFS(C, m_DefaultSelection), SZ(C, m_DefaultSelection),
                                 nullptr, 1, 0, nullptr, 0, 99999));
}

void CFormChoiceBoxControl::PostReadCleanUp(CGenericTypedCObjectPointer* pointer)
{
    CFormControl::PostReadCleanUp(pointer);
    m_CurrentSelection = static_cast<uint32_t>(m_DefaultSelection);
}

// Null choices get no row, so a row's position and its stored index can differ: from A, null, B
// the rows are A with index 0 and B with index 2, though B is at position 1.
void CFormChoiceBoxControl::RebuildDisplayList()
{
    m_DisplayList.RemoveAll();
    for (uint32_t i = 0; i < m_ChoiceCount; ++i)
        if (m_ChoiceList[i])
            m_DisplayList.Add(m_ChoiceList[i]->m_Selection.GetCharPtr(), i);
}

CRAzadav* CFormChoiceBoxControl::CreateWindowControl(CRAzadav const*, CRAzadav* parent)
{
    // A control shown a second time (its form embedded twice) keeps one
    // window, and its state with it.
    if (m_pPopUp)
        DestroyWindowControl();
    RebuildDisplayList();
    // As for the check box, the theme comes from the parent window. The
    // width is in the toolkit's font units: the form's scale does not apply.
    m_pPopUp = new CJPopUpMenu(parent, &m_DisplayList, static_cast<unsigned>(m_ControlWidth), nullptr);
    m_pPopUp->SetShadeDirection(CRAzadav::SHADE_RIGHT_ONLY, CRAzadav::SHADE_NONE);
    // Positions are what the control keeps, so the pop-up has to show the texts in display list
    // order. A sorted pop-up would let a kept position name another text.
    m_pPopUp->SetSortOption(CJListBox::SORT_NONE);
    m_pPopUp->SetDataSource(&m_DisplayList, nullptr);
    AddControlWindow(this, parent, m_pPopUp);
    UpdateControl();
    // Only after the kept selection is shown: putting it back when the page
    // appears is not a change the user made.
    if (m_pChangeAction)
        m_pPopUp->GetList()->SetSelectionChangedCommand(
            new CFunctionLParamCommand<CFormAction*>(&CallFormActionExecute, m_pChangeAction));
    return m_pPopUp;
}

void CFormChoiceBoxControl::DestroyWindowControl()
{
    // GetSelection is called for its side effect of storing the window's position in
    // m_CurrentSelection. That has to happen before m_pPopUp is cleared, or the user's last
    // selection would be lost.
    if (m_pPopUp)
    {
        (void)GetSelection();
        m_pPopUp->MarkForClose();
    }
    m_pPopUp = nullptr;
}

CRAzadav* CFormChoiceBoxControl::GetRAzadav()
{
    return m_pPopUp;
}

void CFormChoiceBoxControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    for (uint32_t i = 0; i < m_ChoiceCount; ++i)
        if (m_ChoiceList[i])
            m_ChoiceList[i]->m_Selection.ReplaceAllStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormChoiceBoxControl::UpdateControl()
{
    if (!m_pPopUp)
        return;
    MoveToScaledPosition(this, m_pPopUp);
    // A kept selection past the choices (a default from the file, say) leaves
    // the list as it is.
    if (m_CurrentSelection < m_DisplayList.GetNumItems() &&
        static_cast<uint32_t>(m_pPopUp->GetCurSel()) != m_CurrentSelection)
        m_pPopUp->SetCurSel(static_cast<intptr_t>(m_CurrentSelection), CJListBox::SILENT);
}

uint32_t CFormChoiceBoxControl::GetSelection()
{
    // The cast turns a position of -1 into 0xFFFFFFFF, which is kNoSelection. UpdateControl later
    // finds that value past the end of the list and selects nothing.
    if (m_pPopUp)
        m_CurrentSelection = static_cast<uint32_t>(m_pPopUp->GetCurSel());
    return m_CurrentSelection;
}

CJString CFormChoiceBoxControl::GetSelectionString()
{
    // Unlike GetSelection, this does not fall back on the kept position when there is no window.
    return m_pPopUp ? m_pPopUp->GetCurSelString() : CJString();
}
