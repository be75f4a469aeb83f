// Skin themes: data objects that set up each new window (font, colours,
// spacing) when it is constructed, create the skin object of each button,
// static text, frame window and menu, and may name a window's background
// picture. A window takes its parent's theme, else the default one.
#pragma once

#include "core/objects/CObject.h"

#include <cstdint>

class CRAzadav;
class CFrameInterface;
class CJButton;
class CJStatic;
class CJFrameWindow;
class CJMenu;
class CButtonSkin;
class CStaticTextSkin;
class CFrameWindowSkin;
class CMenuSkin;

class CSkinTheme : public CObject
{
    NIMBREL_DECLARE_CLASS(CSkinTheme)
public:
    CSkinTheme();
    ~CSkinTheme() override;

    // Called by the window's common construction after its default colours
    // and font are set and before it fills in unset spacing.
    virtual void InitializeNewWindow(CRAzadav* window, CRAzadav const* parent) = 0;
    // The window's background picture, or null to use the window textures.
    virtual CFrameInterface* GetBackgroundFrame(CRAzadav* window);
    // New skins, owned by the control that asked for them.
    virtual CButtonSkin* CreateButtonSkin(CJButton* button) = 0;
    virtual CStaticTextSkin* CreateStaticTextSkin(CJStatic* text) = 0;
    virtual CFrameWindowSkin* CreateFrameWindowSkin(CJFrameWindow* window) = 0;
    // Null when the menu draws its own background.
    virtual CMenuSkin* CreateMenuSkin(CJMenu* menu) = 0;

    // The drawing passes of the window tree, counted by the screen window as
    // each begins. A frame a skin hands out to be drawn may be read after the
    // call: a surface that records its calls draws them again once the pass
    // is over and compares them with the next frame's. What a skin lets go
    // is freed by the pass number, never in the middle of a pass.
    static void NoteDrawingPass() { ++s_DrawingPasses; }
    static uint64_t GetDrawingPasses() { return s_DrawingPasses; }

private:
    static uint64_t s_DrawingPasses;
};
