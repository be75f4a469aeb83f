/*
 * Advances the pointer animation by elapsed time, draws it at the mouse position and hands out
 * wheel and double-click input once. Update moves a fractional frame position, and Draw and
 * GetBoundingRect round it down to pick the frame. The visibility methods choose between the drawn
 * pointer and the system cursor: a lock, or showing without a sequence, brings up the system one.
 * SetSequence therefore has to be called before a pointer of our own appears.
 */
#include "windows/input/CMouse.h"

#include "graphics/frames/CFrameInterface.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/sequences/CSequence.h"
#include "windows/input/SystemCursor.h"

#include <cmath>

CMouse Mouse;

CMouse::CMouse()
    : m_pSequence(nullptr), m_pOverlayFrame(nullptr), m_OverlayOpacity(1.0f), m_FramePosition(0.0f),
      m_SystemCursorLocked(false), m_Visible(false), m_X(0), m_Y(0), m_Buttons(0), m_DoubleClicks(0), m_Wheel(0.0f),
      m_Loop(true), m_Finished(false), m_Reverse(false)
{
    // The lock is off at this point, so this records the system cursor as hidden.
    DoHide();
}

int CMouse::ReadZDelta()
{
    // A wheel total of 2.75 hands out 2 and keeps 0.75; -1.5 hands out -1 and keeps -0.5, so small
    // movements add up over several calls.
    float const whole = std::trunc(m_Wheel);
    m_Wheel -= whole;
    return static_cast<int>(whole);
}

bool CMouse::CheckAndClearDoubleClick(unsigned int mask)
{
    // One waiting bit is enough, yet the whole mask is cleared below.
    if (!(m_DoubleClicks & mask))
        return false;
    m_DoubleClicks &= ~mask;
    m_Buttons &= ~mask;
    return true;
}

void CMouse::SetPosition(unsigned int x, unsigned int y)
{
    m_X = static_cast<int32_t>(x);
    m_Y = static_cast<int32_t>(y);
    HAL_SetMousePosition(m_X, m_Y);
}

bool CMouse::SetIsVisible(bool visible)
{
    bool const earlier = m_Visible;
    // An unchanged value leaves the system cursor alone; Show runs DoShow regardless, which
    // reapplies the cursor after a change of lock or sequence.
    if (visible != m_Visible)
    {
        m_Visible = visible;
        if (visible)
            DoShow();
        else
            DoHide();
    }
    return earlier;
}

bool CMouse::Show()
{
    bool const earlier = m_Visible;
    m_Visible = true;
    DoShow();
    return earlier;
}

void CMouse::DoShow()
{
    // Without a sequence Draw paints nothing, so the system cursor has to stand in.
    if (m_SystemCursorLocked || !m_pSequence)
        HAL_SystemMouseShow();
    else
        HAL_SystemMouseHide();
}

void CMouse::DoHide()
{
    if (m_SystemCursorLocked)
        HAL_SystemMouseShow();
    else
        HAL_SystemMouseHide();
}

CSequence* CMouse::SetSequence(CSequence* sequence, bool loop, bool reverse)
{
    CSequence* const earlier = m_pSequence;
    // Null changes nothing, so a call with null merely reads the current sequence.
    if (!sequence)
        return earlier;
    m_pSequence = sequence;
    HAL_SystemSetDesiredCursor(sequence->GetSystemCursorReplacement());
    m_Reverse = reverse;
    m_Loop = loop;
    float const count = static_cast<float>(sequence->GetTotalFrames());
    // Backwards play starts on the last frame. Forwards play keeps the position while it fits: 5.5
    // carries on in an 8-frame sequence but returns to 0 in a 4-frame one.
    if (reverse)
        m_FramePosition = count - 1.0f;
    else if (m_FramePosition >= count)
        m_FramePosition = 0.0f;
    return earlier;
}

void CMouse::Update(float seconds)
{
    if (!m_pSequence || m_pSequence->GetTotalFrames() <= 1)
    {
        m_Finished = true;
        return;
    }
    float const count = static_cast<float>(m_pSequence->GetTotalFrames());
    float const step = m_pSequence->GetFPS() * seconds;
    if (!m_Reverse)
    {
        m_FramePosition += step;
        if (m_FramePosition < count)
            return;
        // Set when looping too, so it means the end was reached at least once. The overshoot is
        // dropped: with 8 frames, 7.5 plus a step of 1 restarts at 0, not 0.5.
        m_Finished = true;
        m_FramePosition = m_Loop ? 0.0f : count - 1.0f;
    }
    else
    {
        m_FramePosition -= step;
        if (m_FramePosition >= 0.0f)
            return;
        m_Finished = true;
        m_FramePosition = m_Loop ? count - 1.0f : 0.0f;
    }
}

void CMouse::Draw(CFrameInterface* frame)
{
    if (!m_pSequence || !m_Visible)
        return;
    if (m_pOverlayFrame)
    {
        // The shared blit type gets the overlay's opacity for this block; the animation frame
        // drawn afterwards lies on top.
        CBlitOpacityScope opacity(&BlitNormal, m_OverlayOpacity);
        frame->Blit(m_pOverlayFrame, m_X, m_Y, &BlitNormal);
    }
    if (CFrameInterface* current = m_pSequence->GetpFrame(static_cast<unsigned>(std::floor(m_FramePosition))))
        frame->Blit(current, m_X, m_Y, m_pSequence->GetBlitType());
}

bool CMouse::GetBoundingRect(CRect* out) const
{
    if (!m_pSequence || !m_Visible)
        return false;
    CFrameInterface const* current =
        static_cast<CSequence const*>(m_pSequence)->GetpFrame(static_cast<unsigned>(std::floor(m_FramePosition)));
    if (!current)
        return false;
    // The frame's own rectangle, moved to the pointer. On the false returns above, out is left
    // untouched.
    current->GetClippingRect(out);
    out->Offset(m_X, m_Y);
    return true;
}
