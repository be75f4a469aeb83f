/*
 * Draws buttons, framed windows and menus with the borders named in the theme's options, and gives
 * static texts the theme's font. Each skin holds a plain pointer to its theme, which it neither
 * owns nor checks, so the theme must outlive the skin. A skin picks the border, says whether a
 * background goes under it, and leaves the painting to the theme's DrawABorder; faces and titles
 * are then drawn on top. A framed window also messages its close button to drop that button's
 * border, and the button skin remembers this for its later draws.
 */
#include "windows/skins/CRAzadavAlphaSkins.h"

#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CBlitNormal.h"
#include "windows/controls/CJButton.h"
#include "windows/controls/CJStatic.h"
#include "windows/skins/CAlphaSkinData.h"
#include "windows/skins/CRAzadavAlphaTheme.h"
#include "windows/skins/CSkinBorder.h"
#include "windows/toplevel/CJFrameWindow.h"
#include "windows/menus/CJMenu.h"

namespace
{
// Pressed and under the pointer, shown pressed for one draw, or on.
bool LooksPressed(CJButton* button)
{
    // A held button counts only while the pointer is on it, so moving off shows it raised again;
    // the other two conditions hold wherever the pointer is.
    return (button->IsPressed() && button->IsHover()) || button->GetShowPressedOnce() ||
           button->GetValue() != 0;
}

CRect LocalRect(CRAzadav const* window)
{
    // The origin is 0, 0 because the skins draw in the window's own coordinates, not its parent's.
    return CRect{0, 0, window->GetWidth(), window->GetHeight()};
}
} // namespace

// ---------------------------------------------------------------------------

CRAzadavAlphaButtonSkin::CRAzadavAlphaButtonSkin(CRAzadavAlphaTheme* theme, CJButton* button)
    : CButtonSkin(button), m_pTheme(theme), m_bBorderRemoved(false)
{
    button->SetOutline(false);
    // Draw and CalculateSize read the space back from the button, not from the options, so a value
    // set on the button later wins over the theme's.
    button->SetSpaceAroundText(theme->GetOptionsOrDefaults()->GetSpaceAroundText());
}

CRAzadavAlphaButtonSkin::~CRAzadavAlphaButtonSkin() {}

bool CRAzadavAlphaButtonSkin::HandleMessage(CMessage* message)
{
    if (!message || message->GetType() != CRAzadavAlphaTheme::s_RemoveButtonBorderMessageID)
        return false;
    // The message may come again at each draw of the window: both flags are merely set once more.
    // Nothing in this class clears m_bBorderRemoved.
    m_bBorderRemoved = true;
    m_pButton->SetTransparentBackgroundFlag(true);
    return true;
}

void CRAzadavAlphaButtonSkin::Draw(COffsetClippedProxyFrame* frame)
{
    CJButton* const button = m_pButton;
    CAlphaSkinData const* options = m_pTheme->GetOptionsOrDefaults();
    bool const pressed = LooksPressed(button);
    // P is the shift in pixels, right and down, that makes a pressed button look pushed in.
    int const P = pressed ? 1 : 0;
    int const s = button->GetSpaceAroundText();
    int const W = button->GetWidth();
    int const H = button->GetHeight();

    // A border image replaces the skin border altogether, even while the pointer is elsewhere and
    // the image itself is not drawn.
    if (!m_bBorderRemoved && !button->GetBorderImage())
    {
        // The normal border is the fallback. A pressed button without a pressed border keeps the
        // normal one and does not try the hover border.
        CSkinBorder const* border = options->GetButtonBorder();
        if (pressed)
        {
            if (options->GetPressedButtonBorder())
                border = options->GetPressedButtonBorder();
        }
        else if (button->IsHover() && button->IsEnabled() && !button->GetLooksDisabled() &&
                 options->GetHoverButtonBorder())
            border = options->GetHoverButtonBorder();
        // A transparent button loses only the background; its border highlight is still drawn.
        m_pTheme->DrawABorder(button, frame, LocalRect(button), border,
                              !button->GetTransparentBackgroundFlag(), CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    }

    CFrame* const face = button->GetFaceImage();
    CFrame* const pressedFace = button->GetPressedFaceImage();
    if (face || pressedFace)
    {
        CBlitOpacityScope opacity(&BlitNormal);
        if (!button->IsEnabledRecursive() || button->GetLooksDisabled())
        {
            if (CFrame* disabled = button->GetDisabledBackgroundImage())
                frame->Blit(disabled, s, s, &BlitNormal);
            // Set after the disabled background is drawn, so only the face is dimmed. BlitNormal
            // is shared with other drawing, hence the return to 1.0 below, before the title.
            BlitNormal.SetOpacity(0.4f);
        }
        // The pressed face is drawn unshifted; the ordinary face moves by P instead.
        if (pressedFace && P == 1)
            frame->Blit(pressedFace, s, s, &BlitNormal);
        else if (face)
        {
            if (button->GetCenterFaceImage())
            {
                // The extent is measured from the face's anchor, which need not be its middle.
                // With W = 100 and an extent from -10 to 30 the middle is 10, so the anchor goes
                // to 40 and the face covers 30 to 70.
                CRect extent;
                face->GetClippingRect(&extent);
                frame->Blit(face, W / 2 + P - (extent.left + extent.right) / 2,
                            H / 2 + P - (extent.top + extent.bottom) / 2, &BlitNormal);
            }
            else
                frame->Blit(face, s + P, s + P, &BlitNormal);
        }
        BlitNormal.SetOpacity(1.0f);
    }

    // A button with only a pressed face still gets its title, since the test looks at the ordinary
    // face alone.
    if (!face || button->GetTitleOverImage())
    {
        int const O = options->GetApplyButtonTextOffsetWhenPressed() ? P : 0;
        CFont* font = button->GetFont();
        // The second argument, 2, matches the one in CalculateSize; change both together, or the
        // title is measured differently from the size made for it.
        int const titleHeight = font ? font->GetHeightMultiLine(button->GetTitleJ(), 2) : 0;
        // A title taller than the button stays centred on it and is clipped
        // at both edges alike.
        int const y = (H - titleHeight) / 2 + O;
        DrawJustifiedTitle(frame, O, y);
    }

    if (CFrame* borderImage = button->GetBorderImage())
        if (button->IsHover())
            frame->Blit(borderImage, s, s, &BlitNormal);
}

void CRAzadavAlphaButtonSkin::CalculateSize()
{
    CJButton* const button = m_pButton;
    int const s = button->GetSpaceAroundText();
    CFont* font = button->GetFont();
    int width = 0, height = 0;
    if (font)
    {
        CJString const& title = button->GetTitleJ();
        width = static_cast<int>(font->GetMaxWidthMultiLineWrappedWithMargins(title, 9999999, 2, JUSTIFY_LEFT,
                                                                              0, 0, JUSTIFY_LEFT, 0, 0));
        height = font->GetHeightMultiLine(title, 2);
    }
    // With s = 4 and a title of 50 by 16 the button becomes 60 by 26. Without a font only the
    // spacing remains, here 10 by 10.
    button->SetSize(width + 2 * s + 2, height + 2 * s + 2);
}

// ---------------------------------------------------------------------------

CRAzadavAlphaStaticTextSkin::CRAzadavAlphaStaticTextSkin(CRAzadavAlphaTheme* theme, CJStatic* text)
    : CStaticTextSkin(text), m_pTheme(theme)
{
    text->SetFontWithoutResizing(theme->GetOptionsOrDefaults()->GetStaticTextControlFont());
}

CRAzadavAlphaStaticTextSkin::~CRAzadavAlphaStaticTextSkin() {}

// ---------------------------------------------------------------------------

CRAzadavAlphaFrameWindowSkin::CRAzadavAlphaFrameWindowSkin(CRAzadavAlphaTheme* theme, CJFrameWindow* window)
    : CFrameWindowSkin(window), m_pTheme(theme)
{
}

CRAzadavAlphaFrameWindowSkin::~CRAzadavAlphaFrameWindowSkin() {}

void CRAzadavAlphaFrameWindowSkin::DrawBackground(COffsetClippedProxyFrame* frame)
{
    CJFrameWindow* const window = m_pWindow;
    CAlphaSkinData const* options = m_pTheme->GetOptionsOrDefaults();
    CRAzadav* const close = window->GetCloseButton();
    if (CJButton* closeButton = dynamic_cast<CJButton*>(close))
    {
        // Sent before the border is drawn, and at each draw. A close button that is not a CJButton
        // gets no message but still selects the special top right corner below.
        CMessage message(CRAzadavAlphaTheme::s_RemoveButtonBorderMessageID);
        closeButton->HandleSkinMessage(&message);
    }
    m_pTheme->DrawABorder(
        window, frame, LocalRect(window), options->GetWindowBorder(), !window->GetTransparentBackgroundFlag(),
        close ? CRAzadavAlphaTheme::TOP_RIGHT_SPECIAL : CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
    CJString const& title = window->GetTitleJ();
    if (title.IsEmpty())
        return;
    CFont* font = options->GetWindowHeadingFont();
    if (!font)
        return;
    // The title may stand on a plate above the window.
    CRect saved;
    // Both early returns come before the clip is touched, so it is restored on each path that
    // changes it. Only the top moves: a clip starting at 0 starts at -100 while the title prints.
    frame->GetClippingRect(&saved);
    CRect raised = saved;
    raised.top -= 100;
    frame->SetClippingRect(&raised);
    font->Print(frame, window->GetWidth() / 2, options->GetWindowHeadingOffset() + 5, title, JUSTIFY_CENTER);
    frame->SetClippingRect(&saved);
}

CFont* CRAzadavAlphaFrameWindowSkin::GetTitleFont()
{
    return m_pTheme->GetOptionsOrDefaults()->GetWindowHeadingFont();
}

// ---------------------------------------------------------------------------

CRAzadavAlphaMenuSkin::CRAzadavAlphaMenuSkin(CRAzadavAlphaTheme* theme, CJMenu* menu)
    : CMenuSkin(menu), m_pTheme(theme)
{
}

CRAzadavAlphaMenuSkin::~CRAzadavAlphaMenuSkin() {}

void CRAzadavAlphaMenuSkin::DrawBackground(COffsetClippedProxyFrame* frame)
{
    // The background is always asked for; the menu's transparency is not consulted, unlike for
    // buttons and windows.
    CJMenu* const menu = m_pMenu;
    m_pTheme->DrawABorder(menu, frame, LocalRect(menu), m_pTheme->GetOptionsOrDefaults()->GetMenuBorder(),
                          true, CRAzadavAlphaTheme::TOP_RIGHT_NORMAL);
}

CFont* CRAzadavAlphaMenuSkin::GetTitleFont()
{
    return m_pTheme->GetOptionsOrDefaults()->GetWindowHeadingFont();
}
