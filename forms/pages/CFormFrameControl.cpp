/*
 * Holds the settings of one form page in a property table and turns them into a frame window when
 * the page is shown. CreateWindowControl builds the window, hangs it under the parent and leaves
 * size, final position, background and modal flag to UpdateControl, which can run again on the
 * same window. The title is read only at creation, so text substitution has to come before that.
 * The three actions are kept and substituted here, but the form host runs them.
 */
#include "forms/pages/CFormFrameControl.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CPObjectProperty.h"
#include "forms/actions/CFormAction.h"
#include "forms/pages/CFormDisplayControls.h"
#include "windows/toplevel/CJFrameWindow.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

NIMBREL_IMPLEMENT_CLASS(CFormFrameControl, CFormControl, 1.0f)

CFormFrameControl::CFormFrameControl()
    : m_FullScreen(false), m_Width(64), m_Height(64), m_pEnterAction(nullptr), m_pExitAction(nullptr),
      m_pEscapeKeyAction(nullptr), m_IsModalWindow(false), m_pWindow(nullptr)
{
    InitProperties();
}

CFormFrameControl::~CFormFrameControl()
{
    FreeProperties();
}

void CFormFrameControl::AddProperties()
{
    typedef CFormFrameControl C;
    CClassInfo* const actionClass = CFormAction::SGetClassInfo();
    // Each property reaches its member by offset and size, so a member's type and its property
    // class must change together. The defaults repeat the constructor's values, such as 64 for
    // both sizes.
    AddProperty(new CJStringProperty("Text", OFS(C, m_Text), SZ(C, m_Text), nullptr, 1, "", nullptr));
    AddProperty(new CBoolProperty("Full Screen", OFS(C, m_FullScreen), SZ(C, m_FullScreen), nullptr, 1, false,
                                  nullptr));
    AddProperty(
        new CIntProperty("Width", OFS(C, m_Width), SZ(C, m_Width), nullptr, 1, 64, nullptr, 0, 99999));
    AddProperty(
        new CIntProperty("Height", OFS(C, m_Height), SZ(C, m_Height), nullptr, 1, 64, nullptr, 0, 99999));
    AddProperty(new CPObjectProperty("Enter Action", OFS(C, m_pEnterAction), SZ(C, m_pEnterAction), nullptr,
                                     actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Exit Action", OFS(C, m_pExitAction), SZ(C, m_pExitAction), nullptr,
                                     actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Escape Key Action", OFS(C, m_pEscapeKeyAction),
                                     SZ(C, m_pEscapeKeyAction), nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CBoolProperty("Is Modal Window", OFS(C, m_IsModalWindow), SZ(C, m_IsModalWindow), nullptr,
                                  1, false, nullptr));
}

CRAzadav* CFormFrameControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A second call replaces the window; otherwise the earlier one would stay in the tree with no
    // pointer to it.
    if (m_pWindow)
        DestroyWindowControl();
    CJString const title = m_FullScreen ? CJString() : m_Text.EncodeUnicodeAsHex();
    m_pWindow = new CJFrameWindow(themeSource, title.GetCharPtr());
    m_pWindow->SetStyleFlags(m_pWindow->GetStyleFlags() | CRAzadav::STYLE_NO_PARENT_GROW);
    // Pages stay where the form puts them.
    m_pWindow->SetMovedByDragging(false);
    // A provisional place at scale 1, since UpdateControl sets the position again in both of its
    // branches. The parent must not be null here.
    parent->AddChild(m_pWindow, CRAzadav::WP_TOP_LEFT_2, nullptr, ScaleDesignValue(m_Position.x, 1.0f),
                     ScaleDesignValue(m_Position.y, 1.0f), CRAzadav::STYLE_PIXEL_OFFSETS);
    UpdateControl();
    return m_pWindow;
}

void CFormFrameControl::DestroyWindowControl()
{
    CloseControlWindow(m_pWindow);
}

CRAzadav* CFormFrameControl::GetRAzadav()
{
    return m_pWindow;
}

void CFormFrameControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    // The stored text itself changes, so a later value for a token already replaced finds nothing
    // to act on.
    m_Text.ReplaceAllStrings(token, value);
    CFormAction* const actions[] = {m_pEnterAction, m_pExitAction, m_pEscapeKeyAction};
    // A page may lack any of its actions.
    for (CFormAction* action : actions)
        if (action)
            action->SubstituteStrings(token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

void CFormFrameControl::UpdateControl()
{
    if (!m_pWindow)
        return;
    m_pWindow->SetModalFlag(m_IsModalWindow);
    CRAzadav* parent = m_pWindow->GetParent();
    if (m_FullScreen)
    {
        if (parent)
        {
            // The parent's size is taken unscaled: under an 800 by 600 parent the page becomes 800
            // by 600 at 0, 0, whatever m_Width, m_Height and m_Position hold.
            m_pWindow->SetHeight(parent->GetHeight());
            m_pWindow->SetWidth(parent->GetWidth());
        }
        m_pWindow->SetXYPos(0, 0);
        m_pWindow->SetDrawsBackground(false);
        return;
    }
    m_pWindow->SetHeight(ScaleDesignValue(m_Height, m_Scale));
    m_pWindow->SetWidth(ScaleDesignValue(m_Width, m_Scale));
    // Local copies take the adjustment, so m_Position keeps its design value and repeated updates
    // do not add up.
    int x = ScaleDesignValue(m_Position.x, m_Scale);
    int y = ScaleDesignValue(m_Position.y, m_Scale);
    AdjustPositionBasedOnPositionMethod(m_pWindow, m_PositionMethod, x, y);
    m_pWindow->SetXYPos(x, y);
    // Turned back on in case an earlier update ran with m_FullScreen set.
    m_pWindow->SetDrawsBackground(true);
}
