/*
 * Fills the dispatch table of the "Transparent Mask" blit type and enters its global object in the
 * blit type list during static initialisation. The constructor pairs a source depth and storage
 * form with a destination depth and form, and names the function that draws the pair. Plain
 * sources use strip templates that decide what is written; run-length sources use the decoders of
 * RLEDecode.cpp, where transparency comes from skip records in the stream.
 */
#include "graphics/render/CTransparentMaskBlitType.h"

#include "graphics/frames/CFrame.h"
#include "graphics/render/RLEDecode.h"

CBlitTrans BlitTrans;

CBlitTrans::CBlitTrans()
{
    RegisterBlitFunction(8, 0, 8, 0,
                         &CUncompressedToUncompressed<uint8_t, uint8_t, CSkipColor0Strip<uint8_t>,
                                                      CSkipColor0Strip<uint8_t>>::Blit);
    // The strip tests the index, not the colour it looks up: a non-zero index whose 565 entry is 0
    // still draws black.
    RegisterBlitFunction(
        8, 0, 16, 0,
        &CUncompressedToUncompressed<uint16_t, uint8_t, C8To16StripSkip0, C8To16StripSkip0>::Blit);
    RegisterBlitFunction(8, 0, 24, 0, &CUncompressed8ToUncompressedPalette<Pixel24, C8To24StripSkip0>::Blit);
    RegisterBlitFunction(8, 0, 32, 0, &CUncompressed8ToUncompressedPalette<Pixel32, C8To32StripSkip0>::Blit);
    RegisterBlitFunction(16, 0, 16, 0,
                         &CUncompressedToUncompressed<uint16_t, uint16_t, CSkipColor0Strip<uint16_t>,
                                                      CSkipColor0Strip<uint16_t>>::Blit);
    RegisterBlitFunction(
        16, 0, 24, 0,
        &CUncompressedToUncompressed<Pixel24, uint16_t, C16To24StripSkip0, C16To24StripSkip0>::Blit);
    RegisterBlitFunction(16, 0, 32, 0,
                         &CUncompressedToUncompressed<Pixel32, uint16_t, C16To32Strip, C16To32Strip>::Blit);
    RegisterBlitFunction(
        24, 0, 24, 0,
        &CUncompressedToUncompressed<Pixel24, Pixel24, CMemCopyStrip<Pixel24>, CMemCopyStrip<Pixel24>>::Blit);
    RegisterBlitFunction(24, 0, 32, 0,
                         &CUncompressedToUncompressed<Pixel32, Pixel24, C24To32Strip, C24To32Strip>::Blit);
    RegisterBlitFunction(
        32, 0, 24, 0,
        &CUncompressedToUncompressed<Pixel24, Pixel32, C32To24Strip, CSingleAlpha32To24Strip>::Blit);
    RegisterBlitFunction(
        32, 0, 32, 0,
        &CUncompressedToUncompressed<Pixel32, Pixel32, CMemCopyStrip<Pixel32>, CMemCopyStrip<Pixel32>>::Blit);
    // Not the same set as RegisterNormalRLEBlits: 16 into 24 is absent and 24 into 32 is added, so
    // that function cannot replace these rows.
    RegisterBlitFunction(8, FRAME_RLE_COLOR0, 8, 0, &BlitRLE5Level8To8);
    RegisterBlitFunction(8, FRAME_RLE_COLOR0, 16, 0, &BlitRLE5Level8To16);
    RegisterBlitFunction(16, FRAME_RLE_ALPHA8, 16, 0, &BlitRLEAlpha16To16);
    RegisterBlitFunction(16, FRAME_RLE_ALPHA8, 32, 0, &BlitRLEAlpha16To32);
    RegisterBlitFunction(24, FRAME_RLE_ALPHA8, 24, 0, &BlitRLEAlpha24To24);
    RegisterBlitFunction(24, FRAME_RLE_ALPHA8, 32, 0, &BlitRLEAlpha24To32);
}

CBlitTrans::~CBlitTrans() = default;

namespace
{
// "Normal" holds index 0 from the list's construction on.
struct CRegisterTransparentMask
{
    // BlitTrans is defined earlier in this translation unit, so its table is filled before its
    // address is passed on here.
    CRegisterTransparentMask() { CBlitTypeList::Instance()->AddBlitType("Transparent Mask", &BlitTrans); }
} s_RegisterTransparentMask;
} // namespace
