/*
 * Sizes, toggles and draws a titled check box. The indicator's side is taken from the font once,
 * in the constructors, and both the sizing and the drawing work from that stored number. A press
 * works out the new state, writes it to the bound byte, passes it to SetValue and ends in
 * PressedSilent. Drawing goes to the base button when an image is set; otherwise hover, press and
 * value choose among the virtual draw steps, which a subclass can replace one by one.
 */
#include "windows/controls/CJCheckBox.h"

#include "core/messages/CMessage.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CProxyFrame.h"
#include "graphics/render/CTransparentMaskBlitType.h"
#include "windows/ShadeSet.h"

#include <algorithm>

char const* const CJCheckBox::kSwitchSound = "UI/Button Switch.wav";

CJCheckBox::CJCheckBox(CRAzadav const* parent, char const* title, CJButton* group)
    : CJButton(parent, title, group)
{
    m_pBoundFlag = nullptr;
    // Must be set before Construct, whose SizeToTitle reads it.
    m_IndicatorSize = DefaultIndicatorSize();
    Construct();
}

CJCheckBox::CJCheckBox(CRAzadav const* parent, CJString const* title, CJButton* group)
    : CJButton(parent, title, group)
{
    m_pBoundFlag = nullptr;
    m_IndicatorSize = DefaultIndicatorSize();
    Construct();
}

CJCheckBox::~CJCheckBox() {}

void CJCheckBox::Construct()
{
    SetOutline(false);
    m_bTextFirst = false;
    SizeToTitle();
    if (m_pBoundFlag)
        SetValue(*m_pBoundFlag);
    m_IndicatorShade = SHADE_SUNKEN;
}

unsigned int CJCheckBox::DefaultIndicatorSize() const
{
    CFont* font = GetFont();
    // A font height of 11 gives a side of 13; without a font the side is 2.
    return (font ? font->GetHeightWithoutDecenders() : 0) + 2;
}

void CJCheckBox::SizeToTitle()
{
    CFont* font = GetFont();
    if (!font)
    {
        SetSize(static_cast<int>(m_IndicatorSize + 1), static_cast<int>(m_IndicatorSize));
        return;
    }
    int const textWidth =
        static_cast<int>(m_Title.IsEmpty() ? font->GetWidth("XXX") : font->GetWidth(m_Title));
    int const indicator = static_cast<int>(m_IndicatorSize);
    int const line = font->GetHeightBetweenBottomAndTopLine() + 2;
    // A title 40 wide with an indicator of 13 and a line height of 14 gives 40 + 13 + 1 = 54 by
    // max(13, 16) = 16.
    SetSize(textWidth + indicator + 1, std::max(indicator, line));
}

void CJCheckBox::SetTitle(char const* text)
{
    CRAzadav::SetTitle(text);
    SizeToTitle();
}

void CJCheckBox::SetBoundFlag(uint8_t* flag)
{
    m_pBoundFlag = flag;
    // Null unbinds and leaves the box's current value alone.
    if (flag)
        SetValue(static_cast<unsigned int>(*flag));
}

// ---------------------------------------------------------------------------
// Presses
// ---------------------------------------------------------------------------

void CJCheckBox::Pressed()
{
    // A radio member is switched off only by another member going on.
    if (m_Value && m_pNextInGroup)
        return;
    unsigned int const state = m_Value ? 0 : 1;
    if (m_pBoundFlag)
        *m_pBoundFlag = static_cast<uint8_t>(state);
    // The bound byte is already written here, so the command run by PressedSilent finds both the
    // byte and the value up to date.
    SetValue(state);
    PressedSilent();
}

void CJCheckBox::PlayPressedSound()
{
    CPlaySoundMessage sound(kSwitchSound);
    CGamePlugInManager::Instance()->HandleMessage(&sound);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void CJCheckBox::Draw(COffsetClippedProxyFrame* frame)
{
    if (m_pFaceImage || m_pPressedFaceImage || m_pBorderImage)
    {
        CJButton::Draw(frame);
        return;
    }
    {
        // The block ends the scope before CRAzadav::Draw below, so the dimming of a disabled box
        // does not carry over into the base drawing.
        CBlitOpacityScope opacity(&BlitTrans);
        if (!IsEnabledRecursive())
            BlitTrans.SetOpacity(0.4f);
        DrawBackground(frame);
        // With the text first, a title 40 wide puts the box at x = 41; a side of 13 then ends at
        // 54, the width SizeToTitle gave.
        int const x = m_bTextFirst ? static_cast<int>(m_pFont ? m_pFont->GetWidth(m_Title) : 0) + 1 : 0;
        int const y = 0;
        // The held look needs the pointer over the box: dragging off while holding shows the
        // unchanged value again.
        if (m_bHover && m_bPressed)
            DrawDownButton(frame, x, y);
        else if (m_Value)
        {
            DrawDownButton(frame, x, y);
            DrawCheckIndicator(frame, x, y);
        }
        else if (m_bHover)
            DrawHoverButton(frame, x, y);
        else
            DrawUpButton(frame, x, y);
    }
    m_bShowPressedOnce = false;
    CRAzadav::Draw(frame);
}

void CJCheckBox::DrawBackground(COffsetClippedProxyFrame* frame)
{
    DrawTitle(frame, m_bTextFirst ? -1 : static_cast<int>(m_IndicatorSize), 1, JUSTIFY_LEFT);
}

void CJCheckBox::DrawUpButton(COffsetClippedProxyFrame* frame, int x, int y)
{
    int const s = static_cast<int>(m_IndicatorSize);
    CRect box{x, y, x + s, y + s};
    Box3DShade(m_pFont, frame, &box, m_HighlightColor, m_ShadowColor, m_IndicatorShade, 15, SHADE_NORMAL);
}

void CJCheckBox::DrawDownButton(COffsetClippedProxyFrame* frame, int x, int y)
{
    DrawUpButton(frame, x, y);
}

void CJCheckBox::DrawHoverButton(COffsetClippedProxyFrame* frame, int x, int y)
{
    DrawUpButton(frame, x, y);
}

void CJCheckBox::DrawCheckIndicator(COffsetClippedProxyFrame* frame, int x, int y)
{
    int const s = static_cast<int>(m_IndicatorSize);
    // Both diagonals stay one pixel inside the box: a side of 13 at 0, 0 runs from 1, 1 to 11, 11
    // and from 11, 1 to 1, 11.
    frame->Line(x + 1, y + 1, x + s - 2, y + s - 2, m_ForegroundColor);
    frame->Line(x + s - 2, y + 1, x + 1, y + s - 2, m_ForegroundColor);
}
