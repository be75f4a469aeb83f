/*
 * Paints a borrowed picture at a fixed offset and then the children over it; the picture must
 * outlive the window or be replaced first.
 */
#include "windows/toplevel/CJPictureWindow.h"

#include "graphics/frames/CFrameInterface.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"

CJPictureWindow::CJPictureWindow(CRAzadav const* parent, CFrameInterface* picture, int x, int y)
    : CMenuWindow(parent, "CJPictureWindow"), m_pPicture(picture), m_X(x), m_Y(y)
{
    if (picture)
        SetSize(static_cast<int>(picture->GetWidth()), static_cast<int>(picture->GetHeight()));
    SetSpaceAroundText(2);
}

CJPictureWindow::~CJPictureWindow() {}

void CJPictureWindow::SetPicture(CFrameInterface* picture, int x, int y)
{
    m_pPicture = picture;
    m_X = x;
    m_Y = y;
}

void CJPictureWindow::Draw(COffsetClippedProxyFrame* frame)
{
    if (m_pPicture)
        frame->Blit(m_pPicture, static_cast<long>(m_X), static_cast<long>(m_Y), &BlitNormal);
    // Goes past CJFrameWindow::Draw, so neither the skin's background nor the draws-background
    // switch has any effect here.
    CRAzadav::Draw(frame);
}

bool CJPictureWindow::MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor)
{
    // Skips the frame window's drag code, which rules out edge resizing as well as moving.
    return CRAzadav::MouseDragged(point, movement, buttons, cursor);
}
