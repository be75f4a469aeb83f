#pragma once
// The strip function tables: for each kind of run (copy or fill, opaque, with
// alpha, translucent, 8-bit mixes) and each pair of pixel formats, 64 kernels
// indexed by the run length. Entry n draws a run of exactly n pixels; entries
// 0 to 16 of most tables reach code written for exactly that length.
//
// The tables are constant data, complete before any static initialiser
// runs. Translucent tables read CBlitType::pCurAlphaMullTable, which the
// blit sets first (CBlitType::SetCurrentAlphaRow); the 8-bit mix tables read
// CBlitType::Alpha20_80 and Alpha40_60 (CBlitType::EnsureGamePaletteTables).

#include <cstdint>

// The four kernel forms.
// destination, source, pixel count
typedef void (*CopyStripFunction)(void* destination, void const* source, unsigned count);
// destination, pixel as stored in the low bytes of colour, pixel count
typedef void (*FillStripFunction)(void* destination, unsigned colour, unsigned count);
// destination, source, one alpha byte per pixel, pixel count
typedef void (*CopyAlphaStripFunction)(void* destination, void const* source, unsigned char const* alpha,
                                       unsigned count);
// destination, colour, one alpha byte for the run, pixel count
typedef void (*FillAlphaStripFunction)(void* destination, unsigned colour, unsigned char alpha, unsigned count);

constexpr unsigned kStripTableSize = 64;
// Longest run a table entry serves (six bits of run length).
constexpr unsigned kMaxStripRun = 63;

// 8 to 8
extern CopyStripFunction const CopyOpaqueStripFuncTable8To8[kStripTableSize];
extern FillStripFunction const FillOpaqueStripFuncTable8To8[kStripTableSize];
extern CopyStripFunction const CopyStripFuncTable8To8Mix80_20[kStripTableSize];
extern FillStripFunction const FillStripFuncTable8To8Mix80_20[kStripTableSize];
extern CopyStripFunction const CopyStripFuncTable8To8Mix60_40[kStripTableSize];
extern FillStripFunction const FillStripFuncTable8To8Mix60_40[kStripTableSize];
extern CopyStripFunction const CopyStripFuncTable8To8Mix40_60[kStripTableSize];
extern FillStripFunction const FillStripFuncTable8To8Mix40_60[kStripTableSize];
extern CopyStripFunction const CopyStripFuncTable8To8Mix20_80[kStripTableSize];
extern FillStripFunction const FillStripFuncTable8To8Mix20_80[kStripTableSize];
// 8 to 16
extern CopyStripFunction const CopyOpaqueStripFuncTable8To16[kStripTableSize];
extern FillStripFunction const FillOpaqueStripFuncTable8To16[kStripTableSize];
// 16 to 16
extern CopyStripFunction const CopyOpaqueStripFuncTable16To16[kStripTableSize];
extern FillStripFunction const FillOpaqueStripFuncTable16To16[kStripTableSize];
extern CopyAlphaStripFunction const CopyAlphaStripFuncTable16To16[kStripTableSize];
extern FillAlphaStripFunction const FillAlphaStripFuncTable16To16[kStripTableSize];
extern CopyStripFunction const CopyTranslucentOpaqueStripFuncTable16To16[kStripTableSize];
extern FillStripFunction const FillTranslucentOpaqueStripFuncTable16To16[kStripTableSize];
extern CopyAlphaStripFunction const CopyTranslucentAlphaStripFuncTable16To16[kStripTableSize];
extern FillAlphaStripFunction const FillTranslucentAlphaStripFuncTable16To16[kStripTableSize];
// 16 to 24 and 16 to 32 (never blend)
extern CopyStripFunction const CopyOpaqueStripFuncTable16To24[kStripTableSize];
extern FillStripFunction const FillOpaqueStripFuncTable16To24[kStripTableSize];
extern CopyAlphaStripFunction const CopyAlphaStripFuncTable16To24NoBlend[kStripTableSize];
extern FillAlphaStripFunction const FillAlphaStripFuncTable16To24NoBlend[kStripTableSize];
extern CopyStripFunction const CopyOpaqueStripFuncTable16To32[kStripTableSize];
extern FillStripFunction const FillOpaqueStripFuncTable16To32[kStripTableSize];
extern CopyAlphaStripFunction const CopyAlphaStripFuncTable16To32NoBlend[kStripTableSize];
extern FillAlphaStripFunction const FillAlphaStripFuncTable16To32NoBlend[kStripTableSize];
// 24 to 24
extern CopyStripFunction const CopyOpaqueStripFuncTable24To24[kStripTableSize];
extern FillStripFunction const FillOpaqueStripFuncTable24To24[kStripTableSize];
extern CopyAlphaStripFunction const CopyAlphaStripFuncTable24To24[kStripTableSize];
extern FillAlphaStripFunction const FillAlphaStripFuncTable24To24[kStripTableSize];
extern CopyStripFunction const CopyTranslucentOpaqueStripFuncTable24To24[kStripTableSize];
extern FillStripFunction const FillTranslucentOpaqueStripFuncTable24To24[kStripTableSize];
extern CopyAlphaStripFunction const CopyTranslucentAlphaStripFuncTable24To24[kStripTableSize];
extern FillAlphaStripFunction const FillTranslucentAlphaStripFuncTable24To24[kStripTableSize];

// Entry i = i below 256, 255 from 256 to 511: saturates a sum of two 0-255
// values (additive blending).
extern uint32_t const g_Clamp512To255[512];
