// The mouse: the pointer state that the host-event layer writes and the
// screen window polls, and the pointer drawn as an animation.
#pragma once

#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CRect.h"

#include <cstdint>

class CSequence;
class CFrameInterface;


class CMouse
{
public:
    CMouse();

    void Read(int* x, int* y) const
    {
        *x = m_X;
        *y = m_Y;
    }
    void Read(CPoint* point) const
    {
        point->x = m_X;
        point->y = m_Y;
    }
    unsigned int ReadButtons() const { return m_Buttons; }
    // The whole part of the wheel movement not yet handed out (towards
    // zero); the fraction stays.
    int ReadZDelta();
    // False when none of the mask's bits waits; otherwise clears them in the
    // double clicks and in the buttons.
    bool CheckAndClearDoubleClick(unsigned int mask);
    // Stores the position and moves the system cursor there.
    void SetPosition(unsigned int x, unsigned int y);

    void LockSystemUse() { m_SystemCursorLocked = true; }
    void UnlockSystemUse() { m_SystemCursorLocked = false; }
    bool IsSystemUseLocked() const { return m_SystemCursorLocked; }

    // Both return the earlier visibility.
    bool SetIsVisible(bool visible);
    bool Show();
    bool IsVisible() const { return m_Visible; }

    // The sequence must not be null. Returns the earlier one.
    CSequence* SetSequence(CSequence* sequence, bool loop, bool reverse);
    CSequence* GetSequence() const { return m_pSequence; }
    // Forgets the sequence (the library's shut-down: sequences are unloaded).
    void ClearSequence() { m_pSequence = nullptr; }

    void Update(float seconds);
    void Draw(CFrameInterface* frame);
    bool GetBoundingRect(CRect* out) const;

    // What the host-event layer writes.
    void SetButtons(unsigned int buttons) { m_Buttons = buttons; }
    void AddDoubleClicks(unsigned int mask) { m_DoubleClicks |= mask; }
    void AddWheel(float amount) { m_Wheel += amount; }
    void SetPositionOnly(int32_t x, int32_t y)
    {
        m_X = x;
        m_Y = y;
    }

    float GetFramePosition() const { return m_FramePosition; }
    void SetFramePosition(float position) { m_FramePosition = position; }
    bool IsFinished() const { return m_Finished; }
    void SetFinished(bool finished) { m_Finished = finished; }
    void SetOverlay(CFrameInterface* frame, float opacity)
    {
        m_pOverlayFrame = frame;
        m_OverlayOpacity = opacity;
    }

private:
    void DoShow();
    void DoHide();

    CSequence* m_pSequence;          // the pointer animation; not owned
    CFrameInterface* m_pOverlayFrame; // drawn at the pointer before the animation
    float m_OverlayOpacity;          // its opacity
    float m_FramePosition;           // current (fractional) frame
    bool m_SystemCursorLocked;       // the system cursor stays visible
    bool m_Visible;                  // the drawn pointer is shown
    int32_t m_X;                     // back-buffer pixels
    int32_t m_Y;
    uint32_t m_Buttons;              // bit n while button n is held
    uint32_t m_DoubleClicks;         // bit n: a double click of button n waits
    float m_Wheel;                   // wheel movement not yet handed out
    bool m_Loop;                     // the animation wraps at its end
    bool m_Finished;                 // it reached its end
    bool m_Reverse;                  // it runs backwards
};

// The one mouse of the process.
extern CMouse Mouse;
