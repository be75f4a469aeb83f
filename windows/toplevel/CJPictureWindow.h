// A menu window that shows one picture behind its children.
#pragma once

#include <cstdint>

#include "windows/toplevel/CMenuWindow.h"

class CFrameInterface;

class CJPictureWindow : public CMenuWindow
{
public:
    // Sized to the picture when there is one. The picture is not owned.
    CJPictureWindow(CRAzadav const* parent, CFrameInterface* picture, int x, int y);
    ~CJPictureWindow() override;

    using CMenuWindow::Draw;
    void Draw(COffsetClippedProxyFrame* frame) override;
    // Never moved by dragging.
    bool MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor) override;

    // Replaces the picture and its place without resizing.
    void SetPicture(CFrameInterface* picture, int x, int y);
    CFrameInterface* GetPicture() const { return m_pPicture; }

private:
    CFrameInterface* m_pPicture; // not owned
    int32_t m_X;
    int32_t m_Y;
};
