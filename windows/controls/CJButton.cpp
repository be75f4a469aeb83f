/*
 * A push button that can also be one of a ring of radio buttons. Mouse releases, auto repeats,
 * Space, Enter, arrow keys and hot keys all end in Pressed, which plays the sound and then runs
 * the command or, without one, notifies the parent. A command may destroy the button, so state is
 * updated before it runs and members are left alone afterwards. Looks and size come from a skin
 * owned by the button. Ring members are linked in a circle through m_pNextInGroup, which is null
 * for a button on its own.
 */
#include "windows/controls/CJButton.h"

#include "core/messages/CMessage.h"
#include "graphics/frames/CFrame.h"
#include "windows/input/CCommand.h"
#include "windows/skins/CSkinTheme.h"
#include "windows/skins/CWindowSkin.h"

char const* const CJButton::kPressedSound = "UI/Button Action.wav";

namespace
{
// Key codes of the keyboard layer.
constexpr unsigned int kKeyEnter = 13;
constexpr unsigned int kKeySpace = 32;
constexpr unsigned int kKeyLeft = 11;
constexpr unsigned int kKeyRight = 12;

// Hover commands are optional, so null does nothing.
void Run(CCommand* command)
{
    if (command)
        command->Execute();
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

CJButton::CJButton(CRAzadav const* parent, char const* title, CJButton* group) : CRAzadav(parent, title)
{
    CommonConstructor(group);
}

CJButton::CJButton(CRAzadav const* parent, CJString const* title, CJButton* group) : CRAzadav(parent, title)
{
    CommonConstructor(group);
}

void CJButton::CommonConstructor(CJButton* group)
{
    // The fields are set before the skin is made, because the theme receives this button while it
    // is still being constructed.
    m_MouseDownPosition = CPoint{0, 0};
    m_bDraggable = false;
    m_bLooksDisabled = false;
    m_bPressed = m_bHover = m_bWasPressed = m_bShowPressedOnce = false;
    m_Value = 0;
    m_Justification = BUTTON_CENTER;
    m_pNextInGroup = nullptr;
    m_pFaceImage = m_pPressedFaceImage = m_pBorderImage = m_pDisabledBackgroundImage = nullptr;
    m_bCenterFaceImage = false;
    m_ToolTipOption = static_cast<CToolTipOption>(1);
    m_ToolTipDelay = 0;
    m_bAutoRepeat = false;
    // The setters delete the previous command, so these have to be null before the first one is
    // set.
    m_pCommand = m_pDoubleClickCommand = m_pRightClickCommand = m_pHoverCommand = m_pHoverOffCommand =
        nullptr;
    m_bTitleOverImage = false;
    m_bFingerCursor = false;
    m_pSkin = nullptr;
    SetOwnToolTip(true);
    SetOutline(true);

    // Without a theme there is no skin: FixSize then leaves the size alone, and Draw leaves the
    // picture to the base class.
    if (CSkinTheme* theme = GetSkinTheme())
        m_pSkin = theme->CreateButtonSkin(this);
    FixSize();

    // Only one member of a radio group takes the focus by Tab.
    if (group)
    {
        // Both lose their tab stop here. A member gets it back when SetValue gives it a nonzero
        // value.
        group->SetTabStop(false);
        SetTabStop(false);
    }
    else
        SetTabStop(true);

    m_bPressed = m_bWasPressed = m_bShowPressedOnce = false;
    m_Value = 0;

    if (group)
    {
        // The new button goes in right after group. If A was alone, B gets null and is then
        // pointed back at A, giving A, B, A. Adding C to A next gives A, C, B, A.
        m_pNextInGroup = group->m_pNextInGroup;
        group->m_pNextInGroup = this;
        if (!m_pNextInGroup)
            m_pNextInGroup = group;
    }
}

CJButton::~CJButton()
{
    // The others live on: take this member out of the ring. A ring left with
    // one member is no ring.
    if (CJButton* previous = FindPreviousInGroup())
    {
        // From the ring A, C, B, deleting C links A to B. From A, B, deleting A finds B as both
        // previous and next, so B's link becomes null.
        previous->m_pNextInGroup = m_pNextInGroup == previous ? nullptr : m_pNextInGroup;
        m_pNextInGroup = nullptr;
    }
    // The button owns its commands and its skin; deleting a null one does nothing.
    delete m_pCommand;
    delete m_pDoubleClickCommand;
    delete m_pRightClickCommand;
    delete m_pHoverCommand;
    delete m_pHoverOffCommand;
    delete m_pSkin;
    m_pSkin = nullptr;
}

CJButton* CJButton::FindPreviousInGroup() const
{
    if (!m_pNextInGroup)
        return nullptr;
    // Links run one way only, so the previous member is found by going all the way round. This
    // relies on the ring leading back to this button; in a ring of two the result is the other
    // one.
    CJButton* member = m_pNextInGroup;
    while (member->m_pNextInGroup && member->m_pNextInGroup != this)
        member = member->m_pNextInGroup;
    return member->m_pNextInGroup == this ? member : nullptr;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void CJButton::SetCommand(CCommand* command)
{
    // The button takes ownership and deletes the old command. Setting the same command again must
    // not delete it, or a dangling pointer would be stored.
    if (command != m_pCommand)
        delete m_pCommand;
    m_pCommand = command;
}

void CJButton::SetHoverCommand(CCommand* command)
{
    if (command != m_pHoverCommand)
        delete m_pHoverCommand;
    m_pHoverCommand = command;
}

void CJButton::SetHoverOffCommand(CCommand* command)
{
    if (command != m_pHoverOffCommand)
        delete m_pHoverOffCommand;
    m_pHoverOffCommand = command;
}

// ---------------------------------------------------------------------------
// Value, presses and sounds
// ---------------------------------------------------------------------------

void CJButton::SetValue(unsigned int value)
{
    // Outside a ring the value is simply stored. In a ring, a nonzero value makes this member the
    // selected one.
    m_Value = value;
    if (!m_pNextInGroup)
        return;
    if (!value)
    {
        // The early return also ends the recursion: the SetValue(0) calls made below clear one
        // member each and go no further.
        SetTabStop(false);
        return;
    }
    SetTabStop(true);
    // The others are cleared and lose their tab stop, so Tab reaches only the selected member. No
    // command runs and no sound plays.
    for (CJButton* member = m_pNextInGroup; member && member != this; member = member->m_pNextInGroup)
        if (member->GetValue())
            member->SetValue(0);
}

unsigned int CJButton::GetValue()
{
    return m_Value;
}

void CJButton::SetJustification(unsigned int justification)
{
    m_Justification = justification;
}

bool CJButton::WasPressed()
{
    // Reading clears the flag, so a press is reported once; two presses between reads count as
    // one.
    bool const was = m_bWasPressed;
    m_bWasPressed = false;
    return was;
}

void CJButton::Pressed()
{
    // The sound comes first, since the command may destroy the button.
    PlayPressedSound();
    PressedSilent();
}

void CJButton::PressedSilent()
{
    m_bWasPressed = true;
    // Lets a press by key or hot key show as pressed for one drawing. A hidden button skips it, or
    // it would look pressed when it next appears.
    if (IsVisibleRecursive())
        m_bShowPressedOnce = true;
    // The command may close the page and this button with it: nothing of the
    // button is touched after it ran.
    if (m_pCommand)
        m_pCommand->Execute();
    else
        NotifyParent(NOTIFY_ACTIVATED);
}

void CJButton::PlayPressedSound()
{
    CPlaySoundMessage sound(kPressedSound);
    CGamePlugInManager::Instance()->HandleMessage(&sound);
}

// UpdateHover calls this when the pointer enters; the button has no hover sound here.
void CJButton::PlayHoverSound() {}

// ---------------------------------------------------------------------------
// Skin
// ---------------------------------------------------------------------------

bool CJButton::HandleSkinMessage(CMessage* message)
{
    return m_pSkin ? m_pSkin->HandleMessage(message) : false;
}

void CJButton::FixSize()
{
    if (m_pSkin)
        m_pSkin->CalculateSize();
}

void CJButton::Draw(COffsetClippedProxyFrame* frame)
{
    if (m_pSkin)
        m_pSkin->Draw(frame);
    // Cleared only after the skin has drawn, so the skin sees the flag for one drawing.
    m_bShowPressedOnce = false;
    CRAzadav::Draw(frame);
}

// ---------------------------------------------------------------------------
// Hit tests
// ---------------------------------------------------------------------------

bool CJButton::IsLocalPointInImpage(CPoint const& point, CFrameInterface* frame)
{
    if (!frame)
        return false;
    // IsScreenPointInControl took the scroll offset off; it is added back for the image. An x of
    // 30 with a scroll of 10 arrives as 20 and is tested at 30.
    CPoint const& scroll = GetScrollOffset();
    return frame->Touching(point.x + scroll.x, point.y + scroll.y);
}

bool CJButton::IsLocalPointInPolygon(CPoint const&)
{
    return false;
}

bool CJButton::IsLocalPointInControl(CPoint const& point)
{
    // The size test comes first. The shape of the pressed image then counts only if there is a
    // border image as well; otherwise the whole rectangle is the button.
    if (point.x < 0 || point.y < 0 || point.x >= GetWidth() || point.y >= GetHeight())
        return false;
    if (!m_pPressedFaceImage || !m_pBorderImage)
        return true;
    return IsLocalPointInImpage(point, m_pPressedFaceImage);
}

bool CJButton::IsScreenPointInControl(CPoint const& point)
{
    CPoint local;
    ScreenToLocal(&point, &local);
    CPoint const& scroll = GetScrollOffset();
    local.x -= scroll.x;
    local.y -= scroll.y;
    return IsLocalPointInControl(local);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool CJButton::MouseDown(CMouseButtonNumber button, CPoint* point)
{
    // Child windows, and a drag of the button itself, come before a press.
    if (CRAzadav::MouseDown(button, point))
        return true;
    if (button == MOUSE_RIGHT && m_pRightClickCommand)
    {
        // Runs on the press rather than the release, and without the shape test.
        m_pRightClickCommand->Execute();
        return true;
    }
    // A press on a transparent part is refused, so a window behind can take it.
    if (button != MOUSE_LEFT || !IsScreenPointInControl(*point))
        return false;
    ScreenToLocal(point, &m_MouseDownPosition);
    m_bPressed = true;
    // Set here so that a release without any movement counts as over the button. The hover command
    // does not run for it.
    m_bHover = true;
    if (m_bAutoRepeat)
        RequestMouseAutoRepeats(0, 0);
    return true;
}

bool CJButton::MouseDownAutoRepeat(CMouseButtonNumber, CPoint*)
{
    // Each repeat is a full press with sound and command; MouseUp then does not fire again.
    Pressed();
    return true;
}

bool CJButton::MouseUp(CMouseButtonNumber button, CPoint* point)
{
    // If a drag was running, the base class ends it here and takes the release, so dropping a
    // button does not press it.
    if (CRAzadav::MouseUp(button, point))
        return true;
    // Parents pass a release to children that were never pressed, so those are turned away here.
    if (button != MOUSE_LEFT || !m_bPressed)
        return false;
    // Cleared before Pressed, whose command may destroy the button. A release away from the button
    // cancels the press.
    m_bPressed = false;
    // A held button that repeated has fired already.
    if (m_bHover && !ThisButtonHadAnAutoRepeat())
        Pressed();
    return true;
}

bool CJButton::MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress)
{
    if (CRAzadav::MouseDoubleClick(button, point, alsoPress))
        return true;
    if (!m_pDoubleClickCommand)
        return false;
    m_pDoubleClickCommand->Execute();
    return true;
}

void CJButton::UpdateHover(CPoint const& screenPoint)
{
    // The pointer has to be in the visible part as well as in the button's shape, so a covered or
    // clipped area does not count.
    CRect const& visible = GetVisibleScreenRect();
    bool const inside = screenPoint.x >= visible.left && screenPoint.x < visible.right &&
                        screenPoint.y >= visible.top && screenPoint.y < visible.bottom &&
                        IsScreenPointInControl(screenPoint);
    bool const was = m_bHover;
    // The state is kept up to date even while disabled, but commands run only when it changes on
    // an enabled button.
    m_bHover = inside;
    if (inside == was || !IsEnabledRecursive())
        return;
    if (inside)
    {
        PlayHoverSound();
        Run(m_pHoverCommand);
    }
    else
        Run(m_pHoverOffCommand);
}

bool CJButton::MouseMoved(CPoint* point, CPoint* movement, CSequence** cursor)
{
    bool const taken = CRAzadav::MouseMoved(point, movement, cursor);

    // Only a press can become a drag: the mouse-down position is the press's.
    if (m_bDraggable && m_bPressed && !m_DragButtons)
    {
        CPoint local;
        ScreenToLocal(point, &local);
        int const dx = local.x - m_MouseDownPosition.x;
        int const dy = local.y - m_MouseDownPosition.y;
        // Compares squared distances: 3 across and 4 down counts as 25. A distance equal to the
        // threshold is still a click.
        if (dx * dx + dy * dy > kDragThresholdSquared)
        {
            // The same set-up as in CRAzadav::MouseDown. The drag starts where the threshold was
            // crossed, so CancelDrag returns the pointer there and not to the point of the press.
            m_DragStart = *point;
            m_DragState = 0;
            CPoint still{0, 0};
            if (MouseDragged(point, &still, 1u << MOUSE_LEFT, cursor))
            {
                m_DragButtons = static_cast<uint8_t>(m_DragButtons | (1u << MOUSE_LEFT));
                // The press has become a drag, so its release must not fire the command. If
                // MouseDragged refuses, the press stands and the next move asks again.
                m_bPressed = false;
            }
        }
    }
    // Last: a hover command may close the page and the button with it.
    UpdateHover(*point);
    return taken;
}

CSequence* CJButton::GetMouseCursor(CPoint const* localPoint)
{
    // A disabled button shows the ordinary cursor, so it does not look clickable.
    if (m_bFingerCursor && IsEnabledRecursive())
        return GetStandardCursor(CURSOR_FINGER);
    return CRAzadav::GetMouseCursor(localPoint);
}

bool CJButton::UpdateToolTip(CPoint const* point)
{
    if (!IsScreenPointInControl(*point) || m_ToolTipText.IsEmpty())
        return CRAzadav::UpdateToolTip(point);
    // The delay-taking form would read the delay as an underline position:
    // a button's tooltip has no hot key to underline.
    SetScreenToolTip(m_ToolTipOption, m_ToolTipText.GetCharPtr(), -1, -1);
    return true;
}

// ---------------------------------------------------------------------------
// Keyboard and activation
// ---------------------------------------------------------------------------

bool CJButton::KeyDown(unsigned int key)
{
    // Handled before the base class, so child windows never see Space or Enter.
    if (key == kKeySpace || key == kKeyEnter)
    {
        Pressed();
        return true;
    }
    bool const inRing = m_pNextInGroup && m_pNextInGroup != this;
    if (inRing && (key == kKeyRight || key == kKeyLeft))
    {
        // Right follows the ring's links, Left goes against them. If B and C were both added to A,
        // Right from A goes to C, the one added last.
        CJButton* target = key == kKeyRight ? m_pNextInGroup : FindPreviousInGroup();
        if (target)
        {
            // The focus moves before the press, because the target's command may close the page.
            if (CRAzadav* parent = GetParent())
                parent->ActivateChild(target);
            target->Pressed();
            return true;
        }
    }
    return CRAzadav::KeyDown(key);
}

bool CJButton::ActivatedByShortcutMessage()
{
    if (!IsEnabled())
        return false;
    Pressed();
    return true;
}

void CJButton::AutoSetEnabled()
{
    // Only a command that can say whether it may run controls the enabled state; otherwise the
    // state stays as it was set.
    if (m_pCommand && m_pCommand->GetHasCanExecuteFunction())
        SetEnabled(m_pCommand->GetCanExecute());
    CRAzadav::AutoSetEnabled();
}
