/*
 * Converts 8-, 16- and 24-bit frames into 555 pixels through three global blit types, two of which
 * also brighten or darken 16-bit sources. Each constructor registers its blit functions, and the
 * two gamma ones first fill the shared lookup tables. A 16-bit blit then runs a strip that reduces
 * each 565 pixel to 555 and, with gamma, looks up each channel moved by the current step.
 */
#include "graphics/render/Blit555.h"

#include <cstring>

uint32_t GammaCorrection5BitAdd = 0;
uint32_t GammaCorrection5BitSubtract = 0;
uint32_t RedWithAdd[64], GreenWithAdd[64], BlueWithAdd[64];
uint32_t RedWithSubtract[64], GreenWithSubtract[64], BlueWithSubtract[64];

void C16To15Strip::DoStrip(uint16_t* __restrict d, uint16_t const* __restrict s, unsigned count,
                           unsigned char const*, unsigned, unsigned)
{
    // A plain per-pixel loop: the compiler turns it into wide vector
    // operations, several pixels per instruction at any alignment.
    for (unsigned i = 0; i < count; ++i)
        d[i] = Convert(s[i]);
}

namespace
{
// The cap keeps table indices in range: a channel is at most 31, so adding 32 gives at most 63,
// the last entry.
unsigned Step(uint32_t s)
{
    return s > 32 ? 32 : s;
}
} // namespace

void CIncreasedGamma16To15Strip::DoStrip(uint16_t* d, uint16_t const* s, unsigned count, unsigned char const*,
                                         unsigned, unsigned)
{
    // Read once per strip, so a changed step takes effect from the next strip without rebuilding
    // the tables.
    unsigned const k = Step(GammaCorrection5BitAdd);
    for (unsigned i = 0; i < count; ++i)
    {
        unsigned const v = C16To15Strip::Convert(s[i]);
        d[i] = static_cast<uint16_t>(RedWithAdd[(v >> 10) + k] | GreenWithAdd[((v >> 5) & 31) + k] |
                                     BlueWithAdd[(v & 31) + k]);
    }
}

void CDecreasedGamma16To15Strip::DoStrip(uint16_t* d, uint16_t const* s, unsigned count, unsigned char const*,
                                         unsigned, unsigned)
{
    unsigned const k = Step(GammaCorrection5BitSubtract);
    for (unsigned i = 0; i < count; ++i)
    {
        unsigned const v = C16To15Strip::Convert(s[i]);
        // The unsigned subtraction may wrap, and adding 32 wraps it back: channel 3 with step 8
        // gives index 27, which holds 0, while channel 10 with step 4 gives 38, which holds 6.
        d[i] = static_cast<uint16_t>(RedWithSubtract[(v >> 10) - k + 32] |
                                     GreenWithSubtract[((v >> 5) & 31) - k + 32] |
                                     BlueWithSubtract[(v & 31) - k + 32]);
    }
}

namespace
{
void BuildGammaTables()
{
    for (unsigned k = 0; k < 64; ++k)
    {
        unsigned const add = k < 31 ? k : 31;
        unsigned const sub = k > 32 ? k - 32 : 0;
        RedWithAdd[k] = add << 10;
        GreenWithAdd[k] = add << 5;
        BlueWithAdd[k] = add;
        RedWithSubtract[k] = sub << 10;
        GreenWithSubtract[k] = sub << 5;
        BlueWithSubtract[k] = sub;
    }
}

template <class Strip16> void Register555(CBlitType* type)
{
    // One strip fills both the opaque and the translucent slot, so opacity has no effect on these
    // conversions. Only 16-bit sources take Strip16; the others are converted without gamma.
    type->RegisterBlitFunction(
        8, 0, 16, 0, &CUncompressedToUncompressed<uint16_t, uint8_t, C8To15Strip, C8To15Strip>::Blit);
    type->RegisterBlitFunction(16, 0, 16, 0,
                               &CUncompressedToUncompressed<uint16_t, uint16_t, Strip16, Strip16>::Blit);
    type->RegisterBlitFunction(
        24, 0, 16, 0, &CUncompressedToUncompressed<uint16_t, Pixel24, C24To15Strip, C24To15Strip>::Blit);
}
} // namespace

CBlitNormalTo555::CBlitNormalTo555()
{
    Register555<C16To15Strip>(this);
}

CBlitNormalWithIncreasedGammaCorrectionTo555::CBlitNormalWithIncreasedGammaCorrectionTo555()
{
    BuildGammaTables();
    Register555<CIncreasedGamma16To15Strip>(this);
}

CBlitNormalWithDecreasedGammaCorrectionTo555::CBlitNormalWithDecreasedGammaCorrectionTo555()
{
    BuildGammaTables();
    Register555<CDecreasedGamma16To15Strip>(this);
}

CBlitNormalTo555 BlitNormalTo555;
CBlitNormalWithIncreasedGammaCorrectionTo555 BlitNormalWithIncreasedGammaCorrectionTo555;
CBlitNormalWithDecreasedGammaCorrectionTo555 BlitNormalWithDecreasedGammaCorrectionTo555;
