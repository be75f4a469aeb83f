#pragma once
// Blits to 15-bit hosts: the back buffer and every frame stay 565, and only
// the final copy into a host buffer that presents 555 goes through one of
// these blit types. Destinations are ordinary 16-bit frames to dispatch.

#include "graphics/render/CBlitNormal.h"

class CBlitNormalTo555 : public CBlitType
{
public:
    CBlitNormalTo555();
};

// The same conversion, every channel of 16-bit sources moved up (down) by
// GammaCorrection5BitAdd (Subtract) 555 steps, saturating.
class CBlitNormalWithIncreasedGammaCorrectionTo555 : public CBlitType
{
public:
    CBlitNormalWithIncreasedGammaCorrectionTo555();
};

class CBlitNormalWithDecreasedGammaCorrectionTo555 : public CBlitType
{
public:
    CBlitNormalWithDecreasedGammaCorrectionTo555();
};

extern CBlitNormalTo555 BlitNormalTo555;
extern CBlitNormalWithIncreasedGammaCorrectionTo555 BlitNormalWithIncreasedGammaCorrectionTo555;
extern CBlitNormalWithDecreasedGammaCorrectionTo555 BlitNormalWithDecreasedGammaCorrectionTo555;

// Gamma steps in 555 channel units, 0 to 32 (larger values act as 32).
extern uint32_t GammaCorrection5BitAdd;
extern uint32_t GammaCorrection5BitSubtract;

// Entry k: min(k, 31) (add) or max(k - 32, 0) (subtract) at the channel's
// 555 position.
extern uint32_t RedWithAdd[64], GreenWithAdd[64], BlueWithAdd[64];
extern uint32_t RedWithSubtract[64], GreenWithSubtract[64], BlueWithSubtract[64];

struct C8To15Strip
{
    static void DoStrip(uint16_t* d, uint8_t const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            d[i] = static_cast<uint16_t>(CBlitType::p15BitGamePaletteLookup[s[i]]);
    }
};

struct C24To15Strip
{
    static void DoStrip(uint16_t* d, Pixel24 const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned)
    {
        for (unsigned i = 0; i < count; ++i)
            d[i] = static_cast<uint16_t>(CBlitType::RoundingTable8To5BitShift10[s[i].r] +
                                         CBlitType::RoundingTable8To5BitShift5[s[i].g] +
                                         CBlitType::RoundingTable8To5Bit[s[i].b]);
    }
};

// 565 to 555: blue kept, green loses its lowest bit, red moves down one bit.
struct C16To15Strip
{
    static uint16_t Convert(unsigned p) { return static_cast<uint16_t>((p & 0x001F) | ((p & 0xFFC0) >> 1)); }
    static void DoStrip(uint16_t* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned);
};

struct CIncreasedGamma16To15Strip
{
    static void DoStrip(uint16_t* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned);
};

struct CDecreasedGamma16To15Strip
{
    static void DoStrip(uint16_t* d, uint16_t const* s, unsigned count, unsigned char const*, unsigned,
                        unsigned);
};
