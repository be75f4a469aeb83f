#pragma once
// The 565 form of a colour, inline: the value CBlitType::RGBTo16Bit gives,
// read from the renderer's rounding tables without a call or a table check
// per pixel. Prepare565 must have run once before (it builds the tables when
// a static initialiser asks before they exist).

#include "graphics/render/CBlitType.h"

#include <cstdint>

inline void Prepare565()
{
    CBlitType::EnsureTablesBuilt();
}

inline uint16_t To565(uint8_t r, uint8_t g, uint8_t b)
{
    return uint16_t(CBlitType::RoundingTable8To5BitShift11[r] + CBlitType::RoundingTable8To6BitShift5[g] +
                    CBlitType::RoundingTable8To5Bit[b]);
}
