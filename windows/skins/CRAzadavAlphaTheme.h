// The textured theme: its whole look is the data of its "Options".
#pragma once

#include "windows/skins/CSkinTheme.h"

#include <memory>

class CAlphaSkinData;
class CCornerPaintings;
class CSkinBorder;
class CFrame;
class COffsetClippedProxyFrame;
struct CRect;

class CRAzadavAlphaTheme : public CSkinTheme
{
    NIMBREL_DECLARE_CLASS(CRAzadavAlphaTheme)
public:
    CRAzadavAlphaTheme();
    ~CRAzadavAlphaTheme() override;

    // Which top-right highlight a border draws: the special one sits beside
    // a frame window's close button.
    enum CTopRightCornerOption
    {
        TOP_RIGHT_NORMAL = 0,
        TOP_RIGHT_SPECIAL = 1
    };

    // The window's font and colours from the options, and its spacing and
    // margin from their low bytes (255 leaves them for the window to work
    // out). The parent is not consulted.
    void InitializeNewWindow(CRAzadav* window, CRAzadav const* parent) override;
    // The window border's background texture, or null when it has none.
    CFrameInterface* GetBackgroundFrame(CRAzadav* window) override;

    CButtonSkin* CreateButtonSkin(CJButton* button) override;
    CStaticTextSkin* CreateStaticTextSkin(CJStatic* text) override;
    CFrameWindowSkin* CreateFrameWindowSkin(CJFrameWindow* window) override;
    CMenuSkin* CreateMenuSkin(CJMenu* menu) override;

    // The drawing every alpha skin shares. The rectangle is the window's
    // own (0, 0, width, height). Alpha borders draw within the parent's
    // area, which may reach past the window (side offsets, title plates);
    // a window without a parent is clipped to itself.
    //
    // The background (and the window's extra background) when asked, then
    // the highlight frame.
    void DrawABorder(CRAzadav* window, COffsetClippedProxyFrame* frame, CRect const& rect,
                     CSkinBorder const* border, bool background, CTopRightCornerOption option);
    // Classic borders: the inset texture or colour. Alpha borders: the
    // colour without a texture, else the texture tiled from the window's
    // origin over the corners (shaped by their alphas) and three bands.
    void DrawAnAlphaBackground(CRAzadav* window, COffsetClippedProxyFrame* frame, CRect const& rect,
                               CSkinBorder const* border);
    // Classic borders: a two-pixel bevel. Alpha borders: the tiled edges,
    // then the corners over them, then the decals.
    void DrawABorderHighlight(CRAzadav* window, COffsetClippedProxyFrame* frame, CRect const& rect,
                              CSkinBorder const* border, CTopRightCornerOption option);
    // Paints the texture into the corner frame itself (its runs keep their
    // alpha), then draws it at (x, y). The corner keeps the last texture
    // painted into it; what is drawn is a kept copy of that painting.
    void DrawAnAlphaFrameWithTextureBackground(CRAzadav* window, COffsetClippedProxyFrame* frame, int x,
                                               int y, CFrame* corner, CFrame* texture);

    CAlphaSkinData* GetOptions() const { return m_pOptions; }
    // The options, made with their defaults when a file left them out.
    CAlphaSkinData* GetOptionsOrDefaults();

    // Type of the message that takes a button's background and border off
    // (a frame window's close button sits on the frame's own highlight).
    static unsigned int s_RemoveButtonBorderMessageID;

private:
    CAlphaSkinData* m_pOptions;                          // owned, never null after construction
    std::shared_ptr<CCornerPaintings> m_CornerPaintings; // the corners as last painted, every alpha theme's
};
