// CJButton: the push button and the base of every clickable control (check
// boxes, radio members, image buttons). It fires on a left-button release
// inside its shape, never on the press; a held button may repeat instead.
// Its skin, created by the window's theme, draws it and decides its size.
//
// Buttons built with a group button form a radio ring through their "next
// in group" pointers: setting a member on switches the others off. A member
// destroyed while others live on takes itself out of the ring.
#pragma once

#include "windows/CRAzadav.h"

#include <cstdint>

class CButtonSkin;
class CCommand;
class CFrame;
class CFrameInterface;

class CJButton : public CRAzadav
{
public:
    // Placement of the title handed to the skin.
    enum CButtonJustification : unsigned int
    {
        BUTTON_LEFT = 0,
        BUTTON_CENTER = 1,
        BUTTON_RIGHT = 2,
    };
    // A press that moves further than this (squared, strictly more) from
    // where it went down turns into a drag of a draggable button.
    static constexpr int kDragThresholdSquared = 16;

    // group: a member of the radio ring to join, or null.
    CJButton(CRAzadav const* parent, char const* title, CJButton* group);
    CJButton(CRAzadav const* parent, CJString const* title, CJButton* group);
    ~CJButton() override;

    // ---------------------------------------------------------------------
    // CRAzadav operations
    // ---------------------------------------------------------------------

    using CRAzadav::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;
    bool GetLooksDisabled() const override { return m_bLooksDisabled; }
    bool MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress) override;
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseUp(CMouseButtonNumber button, CPoint* point) override;
    bool MouseDownAutoRepeat(CMouseButtonNumber button, CPoint* point) override;
    bool MouseMoved(CPoint* point, CPoint* movement, CSequence** cursor) override;
    bool KeyDown(unsigned int key) override;
    bool ActivatedByShortcutMessage() override;
    void AutoSetEnabled() override;
    CSequence* GetMouseCursor(CPoint const* localPoint) override;
    bool UpdateToolTip(CPoint const* point) override;
    bool GetWantsHotkey() override { return true; }
    // The window-wide setter reaches the button's value too.
    void SetValue(int value) override { SetValue(static_cast<unsigned int>(value)); }

    // ---------------------------------------------------------------------
    // Button operations, in slot order
    // ---------------------------------------------------------------------

    // False when there is no skin or the skin does not handle the message.
    virtual bool HandleSkinMessage(CMessage* message);
    // The skin computes the button's size.
    virtual void FixSize();
    virtual void SetJustification(unsigned int justification);
    // Check or radio state; in a ring a non-zero value switches the other
    // members off and makes this one the ring's tab stop.
    virtual void SetValue(unsigned int value);
    virtual unsigned int GetValue();
    // True once after each press.
    virtual bool WasPressed();
    // Plays the pressed sound, then presses.
    virtual void Pressed();
    // The press itself: runs the command, or notifies the parent without one.
    virtual void PressedSilent();
    // Whether the frame is touched at the local point plus the scroll offset.
    virtual bool IsLocalPointInImpage(CPoint const& point, CFrameInterface* frame);
    virtual void PlayPressedSound();
    virtual void PlayHoverSound();
    virtual bool IsLocalPointInPolygon(CPoint const& point);

    // ---------------------------------------------------------------------
    // Hit tests
    // ---------------------------------------------------------------------

    // Inside the local size, and on an opaque pixel of the pressed face
    // image when it and the border image shape the button.
    bool IsLocalPointInControl(CPoint const& point);
    bool IsScreenPointInControl(CPoint const& point);

    // ---------------------------------------------------------------------
    // Commands (owned; a setter deletes the command it replaces)
    // ---------------------------------------------------------------------

    void SetCommand(CCommand* command);
    void SetHoverCommand(CCommand* command);
    void SetHoverOffCommand(CCommand* command);
    CCommand* GetCommand() const { return m_pCommand; }
    CCommand* GetHoverCommand() const { return m_pHoverCommand; }
    CCommand* GetHoverOffCommand() const { return m_pHoverOffCommand; }

    // ---------------------------------------------------------------------
    // State the skins and the owners read
    // ---------------------------------------------------------------------

    CPoint const& GetMouseDownPosition() const { return m_MouseDownPosition; }
    bool IsDraggable() const { return m_bDraggable; }
    void SetLooksDisabled(bool looksDisabled) { m_bLooksDisabled = looksDisabled; }
    bool IsPressed() const { return m_bPressed; }
    bool IsHover() const { return m_bHover; }
    bool GetShowPressedOnce() const { return m_bShowPressedOnce; }
    unsigned int GetJustification() const { return m_Justification; }
    CJButton* GetNextInGroup() const { return m_pNextInGroup; }
    CFrame* GetFaceImage() const { return m_pFaceImage; }
    CFrame* GetPressedFaceImage() const { return m_pPressedFaceImage; }
    CFrame* GetBorderImage() const { return m_pBorderImage; }
    CFrame* GetDisabledBackgroundImage() const { return m_pDisabledBackgroundImage; }
    bool GetCenterFaceImage() const { return m_bCenterFaceImage; }
    CJString const& GetToolTipText() const { return m_ToolTipText; }
    bool GetAutoRepeat() const { return m_bAutoRepeat; }
    bool GetTitleOverImage() const { return m_bTitleOverImage; }
    bool GetFingerCursor() const { return m_bFingerCursor; }
    void SetFingerCursor(bool on) { m_bFingerCursor = on; }
    CButtonSkin* GetSkin() const { return m_pSkin; }

    // The sound a press asks the plug-ins to play.
    static char const* const kPressedSound;

protected:
    void CommonConstructor(CJButton* group);
    // The ring member whose next is this button; null outside a ring.
    CJButton* FindPreviousInGroup() const;
    // Hover follows the pointer; a change while enabled runs the hover sound
    // and command, or the hover-off command.
    void UpdateHover(CPoint const& screenPoint);

    CPoint m_MouseDownPosition;         // local point of the last left press inside; origin of the drag test
    bool m_bDraggable;                  // a press may turn into a drag of the button
    bool m_bLooksDisabled;              // answered by GetLooksDisabled
    bool m_bPressed;                    // left button went down inside and is still held, no drag
    bool m_bHover;                      // the pointer is inside the button's shape
    bool m_bWasPressed;                 // set by every press, cleared by WasPressed
    bool m_bShowPressedOnce;            // the next draw shows the button pressed
    uint32_t m_Value;                   // check or radio state; non-zero is on
    uint32_t m_Justification;           // title placement for the skin: 0 left, 1 centred, 2 right
    CJButton* m_pNextInGroup;           // next member of the radio ring; null outside a ring
    CFrame* m_pFaceImage;               // drawn instead of the bevelled face; not owned
    CFrame* m_pPressedFaceImage;        // drawn while pressed; also the hit-test mask; not owned
    CFrame* m_pBorderImage;             // drawn instead of the bevelled border; not owned
    CFrame* m_pDisabledBackgroundImage; // drawn under the face while disabled; not owned
    bool m_bCenterFaceImage;            // the face image is centred, not set at the border width
    CJString m_ToolTipText;             // shown while the pointer is over the button
    CToolTipOption m_ToolTipOption;     // passed to SetScreenToolTip
    uint32_t m_ToolTipDelay;            // passed to SetScreenToolTip
    bool m_bAutoRepeat;                 // holding the left button presses repeatedly
    CCommand* m_pCommand;               // run on every press; owned
    CCommand* m_pDoubleClickCommand;    // run on a double click; owned
    CCommand* m_pRightClickCommand;     // run when the right button goes down over the button; owned
    CCommand* m_pHoverCommand;          // run when the pointer enters; owned
    CCommand* m_pHoverOffCommand;       // run when the pointer leaves; owned
    bool m_bTitleOverImage;             // the skin prints the title over a face image too
    bool m_bFingerCursor;               // the finger cursor over the enabled button
    CButtonSkin* m_pSkin;               // draws and sizes the button; owned
};
