/*
 * Each struct in rle_tables is a policy type whose static Get() supplies a set of strip function
 * tables to a blitter template. The inline functions at the end instantiate those templates with
 * one policy each and pass their arguments straight through, so a test can call them with the same
 * frames, rectangles and blit type as the blitter it compares. The table sets are function-local
 * constants, so repeated calls of Get() return a reference to the same object.
 */
#pragma once
// The run-length pairs that the renderer draws in line, drawn instead run by
// run through the strip function tables: the same pixels by another road,
// for comparing the in-line decoders with.
#include "graphics/render/RLEDecode.h"

namespace rle_tables
{
struct Alpha16To16
{
    static RLEAlphaTables const& Get()
    {
        // The initialiser is positional: copy and fill alternate, opaque before alpha, and the
        // last four entries are the translucent versions of the first four. A new or moved member
        // in RLEAlphaTables needs the same change here.
        static RLEAlphaTables const t = {CopyOpaqueStripFuncTable16To16,
                                         FillOpaqueStripFuncTable16To16,
                                         CopyAlphaStripFuncTable16To16,
                                         FillAlphaStripFuncTable16To16,
                                         CopyTranslucentOpaqueStripFuncTable16To16,
                                         FillTranslucentOpaqueStripFuncTable16To16,
                                         CopyTranslucentAlphaStripFuncTable16To16,
                                         FillTranslucentAlphaStripFuncTable16To16};
        return t;
    }
};

// 16 into 24 and 32 never blend: the same tables whatever the opacity.
struct Alpha16To24
{
    static RLEAlphaTables const& Get()
    {
        // Entries five to eight repeat one to four, so a translucent draw finds the same functions
        // as an opaque one.
        static RLEAlphaTables const t = {
            CopyOpaqueStripFuncTable16To24,       FillOpaqueStripFuncTable16To24,
            CopyAlphaStripFuncTable16To24NoBlend, FillAlphaStripFuncTable16To24NoBlend,
            CopyOpaqueStripFuncTable16To24,       FillOpaqueStripFuncTable16To24,
            CopyAlphaStripFuncTable16To24NoBlend, FillAlphaStripFuncTable16To24NoBlend};
        return t;
    }
};

struct Alpha16To32
{
    static RLEAlphaTables const& Get()
    {
        static RLEAlphaTables const t = {
            CopyOpaqueStripFuncTable16To32,       FillOpaqueStripFuncTable16To32,
            CopyAlphaStripFuncTable16To32NoBlend, FillAlphaStripFuncTable16To32NoBlend,
            CopyOpaqueStripFuncTable16To32,       FillOpaqueStripFuncTable16To32,
            CopyAlphaStripFuncTable16To32NoBlend, FillAlphaStripFuncTable16To32NoBlend};
        return t;
    }
};

// 8 into 16: every slot opaque.
struct Level8To16
{
    static RLE5LevelTables const& Get()
    {
        // The first group holds the copy tables and the second the fill tables, five slots in
        // each.
        static RLE5LevelTables const t = {
            {CopyOpaqueStripFuncTable8To16, CopyOpaqueStripFuncTable8To16, CopyOpaqueStripFuncTable8To16,
             CopyOpaqueStripFuncTable8To16, CopyOpaqueStripFuncTable8To16},
            {FillOpaqueStripFuncTable8To16, FillOpaqueStripFuncTable8To16, FillOpaqueStripFuncTable8To16,
             FillOpaqueStripFuncTable8To16, FillOpaqueStripFuncTable8To16}};
        return t;
    }
};
} // namespace rle_tables

inline void BlitRLE5Level8To16ThroughTables(CFrameInterface const* s, CRect const* sr, CFrameInterface* d,
                                            CRect const* dr, CBlitType const* b)
{
    CRLE5LevelToUncompressed<2, rle_tables::Level8To16>::Blit(s, sr, d, dr, b);
}

inline void BlitRLEAlpha16To16ThroughTables(CFrameInterface const* s, CRect const* sr, CFrameInterface* d,
                                            CRect const* dr, CBlitType const* b)
{
    CRLEAlphaToUncompressed<2, 2, false, rle_tables::Alpha16To16>::Blit(s, sr, d, dr, b);
}

inline void BlitRLEAlpha16To24ThroughTables(CFrameInterface const* s, CRect const* sr, CFrameInterface* d,
                                            CRect const* dr, CBlitType const* b)
{
    // The first template argument follows the destination depth, 24 / 8 = 3 bytes a pixel, and has
    // to agree with the tables of the policy.
    CRLEAlphaToUncompressed<3, 2, false, rle_tables::Alpha16To24>::Blit(s, sr, d, dr, b);
}

inline void BlitRLEAlpha16To32ThroughTables(CFrameInterface const* s, CRect const* sr, CFrameInterface* d,
                                            CRect const* dr, CBlitType const* b)
{
    CRLEAlphaToUncompressed<4, 2, false, rle_tables::Alpha16To32>::Blit(s, sr, d, dr, b);
}
