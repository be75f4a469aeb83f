#include "graphics/render/CBlitNormal.h"
#include "graphics/render/RLEDecode.h"

CBlitNormal BlitNormal;

unsigned char const* BlitNormalDetail::PaletteFor8BitSource(CFrameInterface const* source, CBlitType const* blitType)
{
    unsigned char const* palette = RGBTable(blitType->GetRemapPalette());
    if (!palette && blitType->IsOpaque())
    {
        CPalette const* own = source->GetPaletteIfAllocated();
        if (source->HasPalette() || own)
            palette = RGBTable(own);
    }
    // Without a palette of its own an 8-bit frame shows the game's colours.
    if (!palette)
        palette = RGBTable(CBlitType::GetGamePalette());
    return palette;
}

CBlitNormal::CBlitNormal()
{
    RegisterBlitFunction(8, 0, 8, 0,
                         CUncompressedToUncompressed<uint8_t, uint8_t, CMemCopyStrip<uint8_t>,
                                                     CAlphaByteMixSource80_Dest20>::Blit);
    RegisterBlitFunction(8, 0, 16, 0, CUncompressedToUncompressed<uint16_t, uint8_t, C8To16Strip, C8To16Strip>::Blit);
    RegisterBlitFunction(8, 0, 24, 0, CUncompressed8ToUncompressedPalette<Pixel24, C8To24Strip>::Blit);
    RegisterBlitFunction(8, 0, 32, 0, CUncompressed8ToUncompressedPalette<Pixel32, C8To32Strip>::Blit);
    RegisterBlitFunction(16, 0, 8, 0, CUncompressedToUncompressed<uint8_t, uint16_t, C16To8Strip, C16To8Strip>::Blit);
    RegisterBlitFunction(16, 0, 16, 0,
                         CUncompressedToUncompressed<uint16_t, uint16_t, CMemCopyStrip<uint16_t>,
                                                     CCopySingleAlphaStrip16To16>::Blit);
    RegisterBlitFunction(16, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, uint16_t, C16To24Strip, C16To24Strip>::Blit);
    RegisterBlitFunction(16, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, uint16_t, C16To32Strip, C16To32Strip>::Blit);
    RegisterBlitFunction(24, 0, 8, 0, CUncompressedToUncompressed<uint8_t, Pixel24, C24To8Strip, C24To8Strip>::Blit);
    RegisterBlitFunction(24, 0, 16, 0,
                         CUncompressedToUncompressed<uint16_t, Pixel24, C24To16Strip, C24To16Strip>::Blit);
    RegisterBlitFunction(24, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, Pixel24, CMemCopyStrip<Pixel24>,
                                                     CMemCopyStrip<Pixel24>>::Blit);
    RegisterBlitFunction(24, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, Pixel24, C24To32Strip, C24To32Strip>::Blit);
    RegisterBlitFunction(32, 0, 24, 0,
                         CUncompressedToUncompressed<Pixel24, Pixel32, C32To24Strip, CSingleAlpha32To24Strip>::Blit);
    RegisterBlitFunction(32, 0, 32, 0,
                         CUncompressedToUncompressed<Pixel32, Pixel32, CMemCopyStrip<Pixel32>,
                                                     CMemCopyStrip<Pixel32>>::Blit);
    // The run-length sources (8-bit colour-0 and 16/24-bit alpha streams),
    // registered with their decoders, below these.
    RegisterNormalRLEBlits(this);
}

CBlitNormal::~CBlitNormal() {}
