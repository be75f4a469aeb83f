// A titled window drawn by its theme's frame-window skin. A left-button
// drag moves it (unless switched off); with a size grip it is resized from
// its edges and corners. A close button and a transparency button, when
// attached, are kept in the top right corner.
#pragma once

#include <cstdint>

#include "windows/toplevel/CJSolidWindow.h"

class CFrameWindowSkin;

class CJFrameWindow : public CJSolidWindow
{
public:
    // Edges a point grabs for resizing.
    enum : unsigned int
    {
        RESIZE_LEFT = 1,
        RESIZE_TOP = 2,
        RESIZE_RIGHT = 4,
        RESIZE_BOTTOM = 8
    };

    CJFrameWindow(CRAzadav const* parent, char const* title);
    ~CJFrameWindow() override;

    using CRAzadav::Draw;
    // The background before the children (back-to-front order), after them
    // otherwise; only the children when the background is switched off.
    void Draw(COffsetClippedProxyFrame* frame) override;
    bool MouseDoubleClick(CMouseButtonNumber button, CPoint const* point, bool* alsoPress) override;
    // A click inside the window is always taken, so it never reaches the
    // windows behind.
    bool MouseDown(CMouseButtonNumber button, CPoint* point) override;
    bool MouseUp(CMouseButtonNumber button, CPoint* point) override;
    bool MouseDragged(CPoint* point, CPoint* movement, unsigned int buttons, CSequence** cursor) override;
    // Activation of the close button closes the window; of the transparency
    // button flips the transparent background.
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override;
    // The window's own active flag: a frame window ends the climb.
    bool IsOnActiveSolidWindow() const override;
    // Keeps the minimum size while a size grip exists and places the
    // attached buttons and grip.
    void SetPos(CRect* rect) override;
    // The title bar's height: 0 without a title.
    int GetOrigonTop() const override;
    CSequence* GetMouseCursor(CPoint const* localPoint) override;

    virtual void DrawBackground(COffsetClippedProxyFrame* frame);
    virtual CFont* GetTitleFont();

    // The edges a local point grabs (RESIZE_ bits); near a corner, both.
    unsigned int GetResizeFlags(CPoint const* local) const;
    // Applies a resize and keeps the edge opposite the dragged one where it
    // was when the minimum size stops the drag; the pointer follows the
    // dragged edge.
    void UserResizeWindow(CRect* requested, unsigned int flags, CPoint* mouse);

    void SetCloseButton(CRAzadav* button) { m_pCloseButton = button; }
    CRAzadav* GetCloseButton() const { return m_pCloseButton; }
    void SetSizeGrip(CRAzadav* grip) { m_pSizeGrip = grip; }
    CRAzadav* GetSizeGrip() const { return m_pSizeGrip; }
    void SetTransparencyButton(CRAzadav* button) { m_pTransparencyButton = button; }
    CRAzadav* GetTransparencyButton() const { return m_pTransparencyButton; }
    void SetMovedByDragging(bool moved) { m_bMovedByDragging = moved; }
    bool GetMovedByDragging() const { return m_bMovedByDragging; }
    void SetDrawsBackground(bool draws) { m_bDrawsBackground = draws; }
    bool GetDrawsBackground() const { return m_bDrawsBackground; }
    uint32_t GetMinimumWidth() const { return m_MinimumWidth; }
    uint32_t GetMinimumHeight() const { return m_MinimumHeight; }
    void SetMinimumSize(uint32_t width, uint32_t height)
    {
        m_MinimumWidth = width;
        m_MinimumHeight = height;
    }
    CFrameWindowSkin* GetFrameSkin() const { return m_pFrameSkin; }
    // The edges grabbed by the drag in progress (RESIZE_ bits).
    unsigned int GetCurrentResizeFlags() const { return m_ResizeFlags; }

private:
    void Constructor();

    CRAzadav* m_pCloseButton;        // a child; activation closes the window
    CRAzadav* m_pSizeGrip;           // a child in the bottom right corner
    CRAzadav* m_pTransparencyButton; // a child button showing the flag
    bool m_bMovedByDragging;
    uint32_t m_MinimumWidth;
    uint32_t m_MinimumHeight;
    CFrameWindowSkin* m_pFrameSkin; // owned
    bool m_bDrawsBackground;
    unsigned int m_ResizeFlags; // edges grabbed at the start of the drag
};
