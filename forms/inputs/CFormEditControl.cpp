/*
 * Keeps the text of an edit field in the control while its window comes and goes. UpdateControl
 * pushes the stored text, width, position and limit into the window, and UpdateForm pulls the
 * typed text back. Reading the text and closing the window both pull first, while SetText stores
 * and then pushes. Since a push overwrites the window's text, m_CurrentText has to be up to date
 * before UpdateControl is called. Return in the field is passed on to a named button of the
 * current page.
 */
#include "forms/inputs/CFormEditControl.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/inputs/CFormButtonControl.h"
#include "forms/inputs/FormControlPlacement.h"
#include "forms/pages/CFormFrameControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/frames/CFrame.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJEdit.h"
#include "windows/controls/CJImageButton.h"
#include "windows/input/CCommand.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CFormEditControl, CFormControl, 1.0f)

CFormEditControl::CFormEditControl()
    : m_ControlWidth(30), m_MaxCharacters(50), m_IsEditable(true), m_ReceiveFocus(false), m_pEdit(nullptr)
{
    InitProperties();
}

CFormEditControl::~CFormEditControl()
{
    FreeProperties();
}

void CFormEditControl::AddProperties()
{
    typedef CFormEditControl C;
    CIntProperty* width = new CIntProperty("Control Width", OFS(C, m_ControlWidth), SZ(C, m_ControlWidth),
                                           nullptr, 1, 30, nullptr, 0, 99999);
    width->SetDescription("This is the width of the edit box.");
    AddProperty(width);
    AddProperty(new CIntProperty("Max Characters", OFS(C, m_MaxCharacters), SZ(C, m_MaxCharacters), nullptr,
                                 1, 50, nullptr, 0, 99999));
    AddProperty(new CBoolProperty("Is Editable", OFS(C, m_IsEditable), SZ(C, m_IsEditable), nullptr, 1, true,
                                  nullptr));
    AddProperty(new CJStringProperty("Default Text", OFS(C, m_DefaultText), SZ(C, m_DefaultText), nullptr, 1,
                                     "", nullptr));
    AddProperty(new CJStringProperty("Name of Button to Press on Enter", OFS(C, m_ButtonToPressOnEnter),
                                     SZ(C, m_ButtonToPressOnEnter), nullptr, 1, "", nullptr));
    AddProperty(new CBoolProperty("Recieve Focus", OFS(C, m_ReceiveFocus), SZ(C, m_ReceiveFocus), nullptr, 1,
                                  false, nullptr));
}

void CFormEditControl::PostReadCleanUp(CGenericTypedCObjectPointer* pointer)
{
    CFormControl::PostReadCleanUp(pointer);
    m_CurrentText = m_DefaultText;
}

// Zero and negative values give 0, 50 stays 50, and 300 becomes 255. UpdateControl narrows the
// result to one byte, where an unclamped 300 would turn into 44.
unsigned CFormEditControl::FieldLimitFor(int32_t maxCharacters)
{
    if (maxCharacters <= 0)
        return 0;
    return maxCharacters > kMaxFieldLimit ? static_cast<unsigned>(kMaxFieldLimit)
                                          : static_cast<unsigned>(maxCharacters);
}

CRAzadav* CFormEditControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A control shown a second time (its form embedded twice) keeps one
    // window, and its state with it.
    if (m_pEdit)
        DestroyWindowControl();
    m_pEdit = new CJEdit(themeSource, m_CurrentText.GetCharPtr());
    AddControlWindow(this, parent, m_pEdit);
    UpdateControl();
    if (m_ReceiveFocus)
        parent->ActivateChild(m_pEdit);
    // The command refers to this control, so the control has to stay alive as long as the field
    // can report a Return.
    m_pEdit->SetCommandToExecuteOnEnter(
        new CObjectFunctionCommand<CFormEditControl>(this, &CFormEditControl::MyEditGotAnEnter));
    return m_pEdit;
}

void CFormEditControl::DestroyWindowControl()
{
    // This has to come before the close, while the typed text can still be read from the window.
    UpdateForm();
    CloseControlWindow(m_pEdit);
}

CRAzadav* CFormEditControl::GetRAzadav()
{
    return m_pEdit;
}

void CFormEditControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    // The current text was already copied from the default when the form was read, so replacing
    // tokens in the default alone would leave them in the text that is shown.
    m_CurrentText.ReplaceAllStrings(token, value);
    m_DefaultText.ReplaceAllStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormEditControl::UpdateControl()
{
    if (!m_pEdit)
        return;
    int const width = ScaleDesignValue(m_ControlWidth, m_Scale);
    if (m_pEdit->GetWidth() != width)
        m_pEdit->SetWidth(width);
    // Decoding changes the string it is given, so it works on a copy and this call leaves the
    // stored text as it is.
    CJString title(m_CurrentText);
    DecodeEscapeCharacters(title);
    m_pEdit->SetTitle(title.GetCharPtr());
    m_pEdit->SetIsEditable(m_IsEditable);
    MoveToScaledPosition(this, m_pEdit);
    m_pEdit->SetMaxChars(static_cast<uint8_t>(FieldLimitFor(m_MaxCharacters)));
    m_pEdit->SetContextMenuTheme(0);
}

CJString CFormEditControl::GetText()
{
    UpdateForm();
    return m_CurrentText;
}

void CFormEditControl::SetText(CJString const& text)
{
    m_CurrentText = text;
    UpdateControl();
}

void CFormEditControl::UpdateForm()
{
    if (m_pEdit)
        m_CurrentText = m_pEdit->GetTitleJ();
}

void CFormEditControl::MyEditGotAnEnter()
{
    if (m_ButtonToPressOnEnter.IsEmpty())
        return;
    CFormManagerWindow* host = CFormManagerWindow::Instance();
    CFormFrameControl* page = host ? host->GetCurrentFrameControl() : nullptr;
    if (!page)
        return;
    // The name is looked up at each Return in the page current at that time, so no button pointer
    // is kept that a page switch could make stale.
    CFormControl* found = page->FindControlRecursive(m_ButtonToPressOnEnter);
    CJButton* button = nullptr;
    if (CFormButtonControl* control = TemplateSafeCast<CFormButtonControl>(found))
        button = control->GetButton();
    else if (CFormImageButtonControl* image = TemplateSafeCast<CFormImageButtonControl>(found))
        button = image->GetButton();
    // The button is null when the name belongs to another kind of control or the control found has
    // no button window; Return then does nothing.
    if (button)
        button->Pressed();
}
