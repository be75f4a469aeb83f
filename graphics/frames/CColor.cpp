/*
 * Holds one colour in several pixel forms side by side. The setters go through SetCommon, which
 * fills the 32-, 24- and 16-bit forms together, while the 8-bit palette index is either given by
 * SetFromIndex or looked up by CalculateColor8.
 */
#include "graphics/frames/CColor.h"

#include "graphics/render/CBlitType.h"

CColor::CColor()
    : m_Blue(0), m_Green(0), m_Red(0), m_Alpha(0), m_Blue24(0), m_Green24(0), m_Red24(0), m_Color16(0), m_Index8(0),
      m_Flags(0)
{
}

CColor::CColor(unsigned r, unsigned g, unsigned b, unsigned a) : CColor()
{
    SetFast(r, g, b, a);
}

void CColor::SetCommon(unsigned r, unsigned g, unsigned b, unsigned a)
{
    m_Blue = m_Blue24 = static_cast<uint8_t>(b);
    m_Green = m_Green24 = static_cast<uint8_t>(g);
    m_Red = m_Red24 = static_cast<uint8_t>(r);
    m_Alpha = static_cast<uint8_t>(a);
    // The masks match the casts above, so 300 counts as 44 in each form.
    m_Color16 = static_cast<uint16_t>(CBlitType::RGBTo16Bit(r & 255, g & 255, b & 255));
}

void CColor::SetFast(unsigned r, unsigned g, unsigned b, unsigned a)
{
    SetCommon(r, g, b, a);
    // The old index belongs to the previous colour; FAST sends CalculateColor8 to
    // InvGamePalette15.
    m_Flags = (m_Flags & ~INDEX_VALID) | FAST;
}

void CColor::SetAccurate(unsigned r, unsigned g, unsigned b, unsigned a)
{
    SetCommon(r, g, b, a);
    m_Flags &= ~(INDEX_VALID | FAST);
}

void CColor::SetFromIndex(unsigned index)
{
    unsigned r, g, b;
    CBlitType::GetGamePalette()->GetRGB(index & 255, &r, &g, &b);
    SetCommon(r, g, b, 255);
    m_Index8 = static_cast<uint8_t>(index);
    m_Flags |= INDEX_VALID | FAST;
}

void CColor::Zero()
{
    m_Blue = m_Green = m_Red = 0;
    m_Alpha = 255;
    m_Blue24 = m_Green24 = m_Red24 = 0;
    m_Color16 = 0;
    m_Index8 = 0;
}

unsigned CColor::CalculateColor8() const
{
    CPalette const* game = CBlitType::GetGamePalette();
    // An accurate colour also falls back to InvGamePalette15 while the game palette has no table.
    if (!(m_Flags & FAST) && game->HasTable())
        m_Index8 = game->GetColorIndex(m_Red, m_Green, m_Blue, 1, 256);
    else
    {
        CBlitType::EnsureGamePaletteTables();
        m_Index8 = CBlitType::InvGamePalette15.GetColorIndex(m_Red, m_Green, m_Blue, 0, 256);
    }
    m_Flags |= INDEX_VALID;
    return m_Index8;
}
