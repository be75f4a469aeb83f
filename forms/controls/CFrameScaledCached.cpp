/*
 * Hands out a picture at a wanted size, copying it only when neither the frame itself nor the one
 * kept copy fits.
 */
#include "forms/controls/CFrameScaledCached.h"

#include "graphics/frames/CFrame.h"
#include "graphics/frames/CScaledProxyFrame.h"

CFrameScaledCached::~CFrameScaledCached()
{
    delete m_pScaled;
}

CFrame* CFrameScaledCached::GetScaledFrame(CFrame* frame, unsigned int width, unsigned int height)
{
    if (!frame)
        return nullptr;
    if (frame->GetWidth() == width && frame->GetHeight() == height)
        return frame;
    if (frame == m_pSource && m_pScaled && m_pScaled->GetWidth() == width && m_pScaled->GetHeight() == height)
        return m_pScaled;
    // Ends the life of the copy returned earlier, so callers must switch to the new one.
    delete m_pScaled;
    m_pSource = frame;
    m_pScaled = MakeScaledCopyOfFrame(frame, width, height);
    return m_pScaled;
}
