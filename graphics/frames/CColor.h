#pragma once
// One colour in every pixel form at once, so that a surface of any depth takes
// the form it needs without converting: the 32-bit pixel, the 24-bit pixel,
// the 16-bit 565 value and, computed on first use, the 8-bit palette index.

#include <cstdint>

class CColor
{
public:
    enum : uint32_t
    {
        INDEX_VALID = 0x1, // m_Index8 holds the palette index of this colour
        FAST = 0x2,        // the index comes from the 15-bit inverse palette, not a search
    };

    // Flags 0; every form zero (opaque black would need Zero()).
    CColor();
    // All forms set, marked fast.
    CColor(unsigned r, unsigned g, unsigned b, unsigned a = 255);
    // A colour given in every form, for constants built before any table.
    constexpr CColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint16_t color16, uint32_t flags)
        : m_Blue(b), m_Green(g), m_Red(r), m_Alpha(a), m_Blue24(b), m_Green24(g), m_Red24(r),
          m_Color16(color16), m_Index8(0), m_Flags(flags)
    {
    }

    // Set all forms and forget the palette index; fast: a later index comes
    // from the 15-bit inverse palette, accurate: from the nearest-colour
    // search of the game palette.
    void SetFast(unsigned r, unsigned g, unsigned b, unsigned a);
    void SetAccurate(unsigned r, unsigned g, unsigned b, unsigned a);
    // Writes the 32-, 24- and 16-bit forms; the flags stay.
    void SetCommon(unsigned r, unsigned g, unsigned b, unsigned a);
    // The colour of game palette entry index, alpha 255, the index kept.
    void SetFromIndex(unsigned index);
    // Opaque black in the 32-bit form, 0 in the others; the flags stay.
    void Zero();
    // Computes, stores and returns the palette index.
    unsigned CalculateColor8() const;
    // The palette index: the stored one when valid, else computed now.
    unsigned GetColor8() const { return (m_Flags & INDEX_VALID) ? m_Index8 : CalculateColor8(); }

    unsigned GetRed() const { return m_Red; }
    unsigned GetGreen() const { return m_Green; }
    unsigned GetBlue() const { return m_Blue; }
    unsigned GetAlpha() const { return m_Alpha; }
    // The 32-bit pixel read as one value: 0xAARRGGBB.
    uint32_t Get32() const
    {
        return uint32_t(m_Blue) | (uint32_t(m_Green) << 8) | (uint32_t(m_Red) << 16) | (uint32_t(m_Alpha) << 24);
    }
    // The 24-bit pixel in the low three bytes: blue, green, red.
    uint32_t Get24() const { return uint32_t(m_Blue24) | (uint32_t(m_Green24) << 8) | (uint32_t(m_Red24) << 16); }
    uint8_t const* Get24Bytes() const { return &m_Blue24; }
    uint16_t Get16() const { return m_Color16; }
    uint32_t GetFlags() const { return m_Flags; }
    bool IsIndexValid() const { return (m_Flags & INDEX_VALID) != 0; }
    bool IsFast() const { return (m_Flags & FAST) != 0; }

private:
    uint8_t m_Blue;             // 32-bit form, byte 0
    uint8_t m_Green;            // 32-bit form, byte 1
    uint8_t m_Red;              // 32-bit form, byte 2
    uint8_t m_Alpha;            // 32-bit form, byte 3
    uint8_t m_Blue24;           // 24-bit form, byte 0
    uint8_t m_Green24;          // 24-bit form, byte 1
    uint8_t m_Red24;            // 24-bit form, byte 2
    uint16_t m_Color16;         // 565 value
    mutable uint8_t m_Index8;   // palette index, valid with INDEX_VALID
    mutable uint32_t m_Flags;   // INDEX_VALID, FAST
};
