/*
 * Paints and sizes the default theme's controls from the state each control reports, keeping no
 * drawing state of its own. A button or frame window is painted back to front: tiled texture
 * first, then images, title and bevel in the order its method sets, since later blits cover
 * earlier ones. Both go through one tiling helper, but a button takes its source rectangle from
 * its position in the parent, while a frame window starts at its own corner. Static text gets a
 * skin that adds nothing.
 */
#include "windows/skins/CRAzadavClassicSkins.h"

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "graphics/render/CTilingBlitType.h"
#include "windows/ShadeSet.h"
#include "windows/controls/CJButton.h"
#include "windows/skins/CRAzadavClassicTheme.h"
#include "windows/toplevel/CJFrameWindow.h"

namespace
{
// The source rectangle may be larger than the texture or start away from its corner, because the
// wrapping blit repeats the picture. Callers pass source and destination of equal size.
void TileWrap(CFrameInterface* frame, CFrameInterface const* texture, CRect dest, CRect source)
{
    if (dest.IsEmpty())
        return;
    frame->Blit(texture, &source, &dest, &BlitNormalWrap);
}
} // namespace

// ---------------------------------------------------------------------------

CRAzadavClassicButtonSkin::CRAzadavClassicButtonSkin(CRAzadavClassicTheme* theme, CJButton* button)
    : CButtonSkin(button), m_pTheme(theme)
{
}

CRAzadavClassicButtonSkin::~CRAzadavClassicButtonSkin() {}

void CRAzadavClassicButtonSkin::Draw(COffsetClippedProxyFrame* frame)
{
    CJButton* const button = m_pButton;
    // A button held down looks raised again once the pointer leaves it, whereas a nonzero value
    // keeps it sunken wherever the pointer is.
    bool const pressed =
        (button->IsPressed() && button->IsHover()) || button->GetShowPressedOnce() || button->GetValue() != 0;
    int const P = pressed ? 1 : 0;
    int const s = button->GetSpaceAroundText();
    int const W = button->GetWidth();
    int const H = button->GetHeight();
    CFont* const font = button->GetFont();
    CFrame* const face = button->GetFaceImage();
    CFrame* const pressedFace = button->GetPressedFaceImage();

    // The parent's texture continued under the button, one pixel further
    // while it looks pressed.
    if (!(face && s == 0) && !button->GetTransparentBackgroundFlag())
        if (CFrameInterface* background = button->GetCurrentBackground())
        {
            CRect const* pos = button->GetPos();
            // Both rectangles shrink by P, so their sizes stay equal: at left 20 with W 50, a
            // pressed button fills columns 1 to 49 from texture columns 20 to 68.
            TileWrap(frame, background, CRect{P, P, W, H},
                     CRect{pos->left, pos->top, pos->left + W - P, pos->top + H - P});
        }

    if (face || pressedFace)
    {
        // BlitNormal is a shared object, so the lowered opacity must not outlast this block; the
        // border image below is drawn with it too.
        CBlitOpacityScope opacity(&BlitNormal);
        if (!button->IsEnabledRecursive())
        {
            // Drawn before the opacity drops, so this image stays at full strength and only the
            // face over it fades.
            if (CFrame* disabled = button->GetDisabledBackgroundImage())
                frame->Blit(disabled, s, s, &BlitNormal);
            BlitNormal.SetOpacity(0.4f);
        }
        if (!pressedFace)
        {
            if (face)
            {
                // The blit position is the middle of the button, with no allowance for the image's
                // size: W 50 and H 20 give (25, 10), or (26, 11) when pressed.
                if (button->GetCenterFaceImage())
                    frame->Blit(face, W / 2 + P, H / 2 + P, &BlitNormal);
                else
                    frame->Blit(face, s + P, s + P, &BlitNormal);
            }
        }
        else if (P == 1)
            frame->Blit(pressedFace, s, s, &BlitNormal);
        else if (face)
            // Up with a pressed face image: the face as it would be without one.
            frame->Blit(face, s, s, &BlitNormal);
        BlitNormal.SetOpacity(1.0f);
    }

    if ((!face || button->GetTitleOverImage()) && font)
    {
        // H 24 and a font height of 13 give 11 / 2 = 5, or 6 when pressed. A font taller than the
        // button can make this negative.
        int const y = (H - font->GetHeightBetweenBottomAndTopLine()) / 2 + P;
        DrawJustifiedTitle(frame, P, y);
    }

    // A button with a pressed face image gets neither border image nor bevel, in either state.
    if (!pressedFace)
    {
        if (CFrame* borderImage = button->GetBorderImage())
            frame->Blit(borderImage, s, s, &BlitNormal);
        else
        {
            CRect const r = {0, 0, W, H};
            Box3DShade(font, frame, &r, button->GetHighlightColor(), button->GetShadowColor(),
                       pressed ? CRAzadav::SHADE_SUNKEN : CRAzadav::SHADE_RAISED, 15, CRAzadav::SHADE_NORMAL);
        }
    }
}

// Only the title counts, not the images. A title 40 wide in a font 13 high with 4 pixels of space
// gives 50 by 23; without a font the result is 2 * s + 2 each way.
void CRAzadavClassicButtonSkin::CalculateSize()
{
    CJButton* const button = m_pButton;
    int const s = button->GetSpaceAroundText();
    CFont* const font = button->GetFont();
    int width = 0, height = 0;
    if (font)
    {
        CJString const& title = button->GetTitleJ();
        width = static_cast<int>(title.IsEmpty() ? font->GetWidth("XXX") : font->GetWidth(title));
        height = font->GetHeightBetweenBottomAndTopLine();
    }
    button->SetSize(width + 2 * s + 2, height + 2 * s + 2);
}

// ---------------------------------------------------------------------------

CRAzadavClassicStaticSkin::CRAzadavClassicStaticSkin(CRAzadavClassicTheme* theme, CJStatic* text)
    : CStaticTextSkin(text), m_pTheme(theme)
{
}

CRAzadavClassicStaticSkin::~CRAzadavClassicStaticSkin() {}

// ---------------------------------------------------------------------------

CRAzadavClassicFrameWindowSkin::CRAzadavClassicFrameWindowSkin(CRAzadavClassicTheme* theme,
                                                               CJFrameWindow* window)
    : CFrameWindowSkin(window), m_pTheme(theme)
{
}

CRAzadavClassicFrameWindowSkin::~CRAzadavClassicFrameWindowSkin() {}

void CRAzadavClassicFrameWindowSkin::DrawBackground(COffsetClippedProxyFrame* frame)
{
    CJFrameWindow* const window = m_pWindow;
    int const W = window->GetWidth();
    int const H = window->GetHeight();
    CFont* const font = window->GetFont();
    bool const transparent = window->GetTransparentBackgroundFlag();
    CRect const all = {0, 0, W, H};
    if (!transparent)
        if (CFrameInterface* background = window->GetCurrentBackground())
            TileWrap(frame, background, all, all);
    // Drawn ahead of the title test, so a window without a title or font still gets its bevel.
    Box3DShade(font, frame, &all, window->GetHighlightColor(), window->GetShadowColor(),
               CRAzadav::SHADE_RAISED, 15, CRAzadav::SHADE_NORMAL);

    CJString const& title = window->GetTitleJ();
    if (title.IsEmpty() || !font)
        return;
    // All title positions derive from h, with the division done first. For h = 12, h / 5 is 2: the
    // bar covers rows 3 to 19, the text starts at row 5 and the separator takes rows 21 and 22.
    // Change these formulas together.
    int const h = static_cast<int>(font->GetHeightWithoutDecenders());
    if (g_pTitleBackgroundTextureFrame)
    {
        CRect const bar = {3, 3, W - 3, h + (h / 5) * 4};
        if (bar.right > 3 && bar.bottom > 3 && !transparent)
        {
            // The outer test covers only the active texture, so the inactive one needs its own
            // null check.
            CFrameInterface* tile = window->IsOnActiveSolidWindow() ? g_pTitleBackgroundTextureFrame
                                                                    : g_pInactiveTitleBackgroundTextureFrame;
            if (tile)
                TileWrap(frame, tile, bar, CRect{0, 0, bar.right - bar.left, bar.bottom - bar.top});
        }
    }
    CRect const* pos = window->GetPos();
    font->Print(frame, (pos->right - pos->left) / 2, (h / 5) * 2 + 1, title, JUSTIFY_CENTER);

    int const y0 = h + (h / 5) * 4 + 1;
    // At 8 bits the separator is made through lookup tables, at other depths with plain colours.
    // Either way a dark row lies above a bright one.
    if (CFrame::GetDefaultGraphicBitDepth() == 8)
    {
        frame->TransBox(1, y0, W, y0 + 1, &DarkenTable);
        frame->TransBox(1, y0 + 1, W, y0 + 2, &BrightenTable);
    }
    else
    {
        frame->FillBox(1, y0, W, y0 + 1, DarkenColor);
        frame->FillBox(1, y0 + 1, W, y0 + 2, BrightenColor);
    }
}
