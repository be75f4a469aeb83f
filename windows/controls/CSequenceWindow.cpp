#include "windows/controls/CSequenceWindow.h"

#include "graphics/frames/CProxyFrame.h"
#include "graphics/sequences/CSequence.h"

#include <cmath>

CSequenceWindow::CSequenceWindow(CRAzadav const* parent, CSequence* sequence, char const* title)
    : CRAzadav(parent, title)
{
    Init(sequence);
}

CSequenceWindow::~CSequenceWindow() {}

void CSequenceWindow::Init(CSequence* sequence)
{
    m_pSequence = sequence;
    SetEnabled(false);
    m_Position = 0.0f;
    m_FramesPerSecond = sequence ? sequence->GetFPS() : 0.0f;
    CRect bounds{0, 0, 0, 0};
    if (sequence && sequence->GetTotalFrames() > 0)
        sequence->GetBoundingRect(&bounds);
    // A sequence read from a file may carry any bounds: a window is never
    // negative in size.
    SetSize(bounds.right > 0 ? bounds.right : 0, bounds.bottom > 0 ? bounds.bottom : 0);
}

void CSequenceWindow::Update(float seconds)
{
    unsigned const total = m_pSequence ? m_pSequence->GetTotalFrames() : 0;
    // Without frames there is nothing to loop over: the position stays.
    if (total == 0)
        return;
    float position = m_Position + seconds * m_FramesPerSecond;
    if (!std::isfinite(position))
        position = 0.0f;
    float const count = static_cast<float>(total);
    // One subtraction per loop of the animation; a long pause (or a frame
    // rate from a file) may pass many loops at once.
    if (position >= 2.0f * count || position < 0.0f)
        position = std::fmod(position, count) + (position < 0.0f ? count : 0.0f);
    while (std::trunc(position) >= count)
        position -= count;
    if (position < 0.0f)
        position = 0.0f;
    m_Position = position;
}

void CSequenceWindow::Draw(COffsetClippedProxyFrame* frame)
{
    if (!m_pSequence || !(m_Position >= 0.0f))
        return;
    CFrameInterface* picture = m_pSequence->GetpFrame(static_cast<unsigned>(m_Position));
    if (picture)
        frame->Blit(picture, 0, 0, m_pSequence->GetBlitType());
}

bool CSequenceWindow::UpdateToolTip(CPoint const* point)
{
    if (m_ToolTipText.IsEmpty())
        return CRAzadav::UpdateToolTip(point);
    SetScreenToolTip(static_cast<CToolTipOption>(1), m_ToolTipText.GetCharPtr(), -1, -1);
    return true;
}
