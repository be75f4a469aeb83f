// Skin objects: the small per-control helpers a skin theme creates for each
// button, static text, frame window and menu. The control owns its skin and
// the skin keeps a plain pointer back to it; skins come from the pooled
// allocator like the windows they serve.
#pragma once

#include "core/memory/CMemoryPool.h"

class CMessage;
class CFont;
class COffsetClippedProxyFrame;
class CJButton;
class CJStatic;
class CJFrameWindow;
class CJMenu;

class CWindowSkin : public CPooledClassBase
{
public:
    CWindowSkin() = default;
    virtual ~CWindowSkin();

    CWindowSkin(CWindowSkin const&) = delete;
    CWindowSkin& operator=(CWindowSkin const&) = delete;

    // A message the control passes on; true when the skin took it.
    virtual bool HandleMessage(CMessage* message);
};

class CButtonSkin : public CWindowSkin
{
public:
    explicit CButtonSkin(CJButton* button) : m_pButton(button) {}
    ~CButtonSkin() override;

    // Draws the whole button: background, images, title and border.
    virtual void Draw(COffsetClippedProxyFrame* frame) = 0;
    // Sets the button's size from its title and spacing.
    virtual void CalculateSize() = 0;

    CJButton* GetButton() const { return m_pButton; }

protected:
    // Draws the title at height y by the button's justification: against
    // the left or right edge less the space around the text and one pixel,
    // or at the centre, all moved right by offset.
    void DrawJustifiedTitle(COffsetClippedProxyFrame* frame, int offset, int y);

    CJButton* m_pButton; // the control served; it owns this skin
};

// Does its work once, when it is made: it sets up the static text.
class CStaticTextSkin : public CWindowSkin
{
public:
    explicit CStaticTextSkin(CJStatic* text) : m_pStaticText(text) {}
    ~CStaticTextSkin() override;

    CJStatic* GetStaticText() const { return m_pStaticText; }

protected:
    CJStatic* m_pStaticText;
};

class CFrameWindowSkin : public CWindowSkin
{
public:
    explicit CFrameWindowSkin(CJFrameWindow* window) : m_pWindow(window) {}
    ~CFrameWindowSkin() override;

    virtual void DrawBackground(COffsetClippedProxyFrame* frame) = 0;
    // The window's own font.
    virtual CFont* GetTitleFont();

    CJFrameWindow* GetWindow() const { return m_pWindow; }

protected:
    CJFrameWindow* m_pWindow;
};

class CMenuSkin : public CWindowSkin
{
public:
    explicit CMenuSkin(CJMenu* menu) : m_pMenu(menu) {}
    ~CMenuSkin() override;

    virtual void DrawBackground(COffsetClippedProxyFrame* frame) = 0;

    CJMenu* GetMenu() const { return m_pMenu; }

protected:
    CJMenu* m_pMenu;
};
