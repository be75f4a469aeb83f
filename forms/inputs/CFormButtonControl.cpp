/*
 * Turns two kinds of button controls into toolkit buttons and keeps those in step with the
 * control's fields. Creation drops any earlier window, wires commands to the actions, adds the
 * button to its parent and then calls UpdateControl, which can be called again after a field
 * changes. Closing the window leaves text, actions and picture indices in the control for the next
 * one. The image button also scales its pictures to one common size through caches it owns.
 */
#include "forms/inputs/CFormButtonControl.h"

#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "forms/actions/CFormAction.h"
#include "forms/inputs/FormControlPlacement.h"
#include "graphics/images/CFrameList.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJImageButton.h"
#include "windows/input/CCommand.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// The command holds a plain pointer to an action the control owns, and the action's result is
// dropped. Without an action the button gets a null command.
CCommand* NewActionCommand(CFormAction* action)
{
    return action ? new CFunctionLParamCommand<CFormAction*>(&CallFormActionExecute, action) : nullptr;
}

void SubstituteInAction(CFormAction* action, CJString& token, CJString& value)
{
    if (action)
        action->SubstituteStrings(token, value);
}
} // namespace

// ---------------------------------------------------------------------------
// CFormButtonControl

NIMBREL_IMPLEMENT_CLASS(CFormButtonControl, CFormControl, 1.0f)

CFormButtonControl::CFormButtonControl()
    : m_pAction(nullptr), m_pHoverAction(nullptr), m_pHoverOffAction(nullptr), m_Width(0), m_pButton(nullptr)
{
    InitProperties();
}

CFormButtonControl::~CFormButtonControl()
{
    FreeProperties();
}

void CFormButtonControl::AddProperties()
{
    typedef CFormButtonControl C;
    CClassInfo* const actionClass = CFormAction::SGetClassInfo();
    AddProperty(new CJStringProperty("Button Text", OFS(C, m_ButtonText), SZ(C, m_ButtonText), nullptr, 1, "",
                                     nullptr));
    AddProperty(new CPObjectProperty("Action", OFS(C, m_pAction), SZ(C, m_pAction), nullptr, actionClass, 1,
                                     nullptr, nullptr));
    AddProperty(new CPObjectProperty("Hover Action", OFS(C, m_pHoverAction), SZ(C, m_pHoverAction), nullptr,
                                     actionClass, 1, nullptr, nullptr));
    AddProperty(new CPObjectProperty("Hover Off Action", OFS(C, m_pHoverOffAction), SZ(C, m_pHoverOffAction),
                                     nullptr, actionClass, 1, nullptr, nullptr));
    AddProperty(new CIntProperty("Width", OFS(C, m_Width), SZ(C, m_Width), nullptr, 1, 0, nullptr, 0, 99999));
}

CRAzadav* CFormButtonControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A control shown a second time (its form embedded twice) keeps one
    // window, and its state with it.
    if (m_pButton)
        DestroyWindowControl();
    m_pButton = new CJButton(themeSource, &m_ButtonText, nullptr);
    m_pButton->SetJustification(1);
    m_pButton->SetFingerCursor(true);
    // Commands are set only here: a different action put into the control later reaches the button
    // with the next window, as UpdateControl leaves commands alone.
    m_pButton->SetCommand(NewActionCommand(m_pAction));
    m_pButton->SetHoverCommand(NewActionCommand(m_pHoverAction));
    m_pButton->SetHoverOffCommand(NewActionCommand(m_pHoverOffAction));
    AddControlWindow(this, parent, m_pButton);
    // Has to follow the assignment of m_pButton, since it does nothing while that is null.
    UpdateControl();
    return m_pButton;
}

void CFormButtonControl::DestroyWindowControl()
{
    CloseControlWindow(m_pButton);
}

CRAzadav* CFormButtonControl::GetRAzadav()
{
    return m_pButton;
}

void CFormButtonControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    // The stored label itself is rewritten, so windows made later start from the new text. No
    // UpdateControl call is made here.
    m_ButtonText.ReplaceAllStrings(token, value);
    SubstituteInAction(m_pAction, token, value);
    SubstituteInAction(m_pHoverAction, token, value);
    SubstituteInAction(m_pHoverOffAction, token, value);
    // Keeps the walk going: without it the child controls would keep their tokens.
    CFormControl::SubstituteStringRecursive(token, value);
}

bool CFormButtonControl::EditActionTarget()
{
    // Only the press action is asked; the hover actions are left out.
    return m_pAction ? m_pAction->EditTargetForm() : false;
}

void CFormButtonControl::UpdateControl()
{
    if (!m_pButton)
        return;
    m_pButton->SetTitle(m_ButtonText.GetCharPtr());
    // The size is fitted after the title is set, so that it suits the new label and the width test
    // below compares against that fit.
    m_pButton->FixSize();
    // With m_Width 100 and scale 1.5 the least width is 150: a button that fits its label at 120
    // is widened to 150, one that needs 180 keeps 180.
    int const width = ScaleDesignValue(m_Width, m_Scale);
    if (m_Width > 0 && m_pButton->GetWidth() < width)
        m_pButton->SetWidth(width);
    // Comes last because methods such as center place the window by its final width and height.
    MoveToScaledPosition(this, m_pButton);
}

// ---------------------------------------------------------------------------
// CFormImageButtonControl

NIMBREL_IMPLEMENT_CLASS(CFormImageButtonControl, CFormControl, 1.0f)

CFormImageButtonControl::CFormImageButtonControl()
    : m_TextCenterOffset{0, 0}, m_PressImage(0), m_HoverImage(0), m_DisableImage(0), m_DefaultImage(0),
      m_pAction(nullptr), m_ScaledWidth(0), m_ScaledHeight(0), m_Disabled(false), m_pButton(nullptr),
      m_ImageWidth(0), m_ImageHeight(0)
{
    InitProperties();
}

CFormImageButtonControl::~CFormImageButtonControl()
{
    FreeProperties();
}

void CFormImageButtonControl::AddProperties()
{
    typedef CFormImageButtonControl C;
    AddProperty(new CJStringProperty("Button Text", OFS(C, m_ButtonText), SZ(C, m_ButtonText), nullptr, 1, "",
                                     nullptr));
    AddProperty(new CPointProperty("Text Center Offset", OFS(C, m_TextCenterOffset),
                                   SZ(C, m_TextCenterOffset), nullptr, 1, 0, 0, nullptr));
    AddProperty(new CListProperty("Press Image Name", OFS(C, m_PressImage), SZ(C, m_PressImage), nullptr,
                                  &DefaultFrameList, 1, nullptr, nullptr, false));
    AddProperty(new CListProperty("Hover Image Name", OFS(C, m_HoverImage), SZ(C, m_HoverImage), nullptr,
                                  &DefaultFrameList, 1, nullptr, nullptr, false));
    AddProperty(new CListProperty("Disable Image Name", OFS(C, m_DisableImage), SZ(C, m_DisableImage),
                                  nullptr, &DefaultFrameList, 1, nullptr, nullptr, false));
    AddProperty(new CListProperty("Default Image Name", OFS(C, m_DefaultImage), SZ(C, m_DefaultImage),
                                  nullptr, &DefaultFrameList, 1, nullptr, nullptr, false));
    AddProperty(new CPObjectProperty("Action", OFS(C, m_pAction), SZ(C, m_pAction), nullptr,
                                     CFormAction::SGetClassInfo(), 1, nullptr, nullptr));
    AddProperty(new CUintProperty("Scaled Width", OFS(C, m_ScaledWidth), SZ(C, m_ScaledWidth), nullptr, 1, 0,
                                  nullptr, 0, 0));
    AddProperty(new CUintProperty("Scaled Height", OFS(C, m_ScaledHeight), SZ(C, m_ScaledHeight), nullptr, 1,
                                  0, nullptr, 0, 0));
    AddProperty(
        new CBoolProperty("Disabled", OFS(C, m_Disabled), SZ(C, m_Disabled), nullptr, 1, false, nullptr));
}

CRAzadav* CFormImageButtonControl::CreateWindowControl(CRAzadav const* themeSource, CRAzadav* parent)
{
    // A control shown a second time (its form embedded twice) keeps one
    // window, and its state with it.
    if (m_pButton)
        DestroyWindowControl();
    m_pButton = new CJImageButton(themeSource, &m_ButtonText, nullptr);
    // Adds one flag and keeps the style bits the button already has.
    m_pButton->SetStyleFlags(m_pButton->GetStyleFlags() | CRAzadav::STYLE_NO_PARENT_GROW);
    m_pButton->SetFingerCursor(true);
    m_pButton->SetCommand(NewActionCommand(m_pAction));
    AddControlWindow(this, parent, m_pButton);
    UpdateControl();
    return m_pButton;
}

void CFormImageButtonControl::DestroyWindowControl()
{
    CloseControlWindow(m_pButton);
}

CRAzadav* CFormImageButtonControl::GetRAzadav()
{
    return m_pButton;
}

void CFormImageButtonControl::SubstituteStringRecursive(CJString& token, CJString& value)
{
    m_ButtonText.ReplaceAllStrings(token, value);
    SubstituteInAction(m_pAction, token, value);
    CFormControl::SubstituteStringRecursive(token, value);
}

bool CFormImageButtonControl::EditActionTarget()
{
    return m_pAction ? m_pAction->EditTargetForm() : false;
}

void CFormImageButtonControl::UpdateControl()
{
    if (!m_pButton)
        return;
    // Pictures go first as they can change the button's size, on which placement by center or
    // right edge depends.
    UpdatePictures();
    MoveToScaledPosition(this, m_pButton);
    m_pButton->SetTitle(m_ButtonText.GetCharPtr());
    // Offsets may be negative and truncate toward zero: -10 at scale 1.25 gives -12.
    m_pButton->SetTitleOffset(ScaleDesignValue(m_TextCenterOffset.x, m_Scale),
                              ScaleDesignValue(m_TextCenterOffset.y, m_Scale));
    m_pButton->SetEnabled(!m_Disabled);
}

void CFormImageButtonControl::UpdatePictures()
{
    // Index 0 stands for "no picture" here, though it is the list's first item.
    auto frameOf = [](uint32_t index) -> CFrame*
    { return index != 0 ? DefaultFrameList.GetObject(index) : nullptr; };
    CFrame* reference = nullptr;
    // Takes the first picture that has a frame, in the order default, press, hover, disable; an
    // index whose frame is missing is passed over like index 0.
    for (uint32_t index : {m_DefaultImage, m_PressImage, m_HoverImage, m_DisableImage})
        if ((reference = frameOf(index)) != nullptr)
            break;
    // Leaves m_ImageWidth and m_ImageHeight at their last values.
    if (!reference)
        return;

    // Width and height fall back separately, so proportions are not kept: a 200 by 50 reference
    // with m_ScaledWidth 100 and m_ScaledHeight 0 gives 100 by 50, then 150 by 75 at scale 1.5.
    uint32_t const w = m_ScaledWidth ? m_ScaledWidth : static_cast<uint32_t>(reference->GetWidth());
    uint32_t const h = m_ScaledHeight ? m_ScaledHeight : static_cast<uint32_t>(reference->GetHeight());
    auto scaled = [this](uint32_t v) -> unsigned
    {
        int const pixels = ScaleDesignValue(v, m_Scale);
        // A negative result would turn into a huge unsigned size, so it becomes 0.
        return pixels > 0 ? static_cast<unsigned>(pixels) : 0u;
    };
    m_ImageWidth = scaled(w);
    m_ImageHeight = scaled(h);

    struct Picture
    {
        uint32_t index;
        // One cache per picture: a cache holds a single copy, so sharing one would delete the
        // frame another button state still uses.
        CFrameScaledCached* cache;
        void (CJImageButton::*set)(CFrame*);
    } const pictures[] = {
        {m_PressImage, &m_PressCache, &CJImageButton::SetPressImage},
        {m_HoverImage, &m_HoverCache, &CJImageButton::SetHoverImage},
        {m_DisableImage, &m_DisableCache, &CJImageButton::SetDisableImage},
        {m_DefaultImage, &m_DefaultCache, &CJImageButton::SetDefaultImage},
    };
    // Index 0 skips the setter, leaving that state of the button as it was, while an index without
    // a frame passes null to the setter. GetScaledFrame may delete the copy the button was given
    // before, so the new frame must be set at once.
    for (Picture const& picture : pictures)
        if (picture.index != 0)
            (m_pButton->*picture.set)(
                picture.cache->GetScaledFrame(frameOf(picture.index), m_ImageWidth, m_ImageHeight));
}
