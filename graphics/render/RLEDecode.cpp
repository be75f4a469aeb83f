/*
 * Draws run-length frames into plain ones, with one blit function per pair of depths, and
 * registers the set "Normal" uses. A function settles what depends on the blit type, picks the
 * clipped or unclipped decoder by whether the source rectangle spans the frame's width, and gives
 * the row drivers a run object that writes the pixels. Pairs with a 16-bit side write their runs
 * in line; the others call strip tables. Palette and opacity tables are static state of CBlitType,
 * so they must be set up before a run object copies their pointers.
 */
#include "graphics/render/RLEDecode.h"

#include "graphics/fonts/CGlyphFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CoverageMaskBlit.h"

namespace
{
// Serves both 24-bit destinations and 32-bit ones, which call the same three-byte kernels one
// pixel at a time.
struct Alpha24To24
{
    static RLEAlphaTables const& Get()
    {
        // The order must follow the members of RLEAlphaTables. Opaque and translucent tables share
        // their types, so a swapped pair would still compile and draw wrongly.
        static RLEAlphaTables const t = {CopyOpaqueStripFuncTable24To24,
                                         FillOpaqueStripFuncTable24To24,
                                         CopyAlphaStripFuncTable24To24,
                                         FillAlphaStripFuncTable24To24,
                                         CopyTranslucentOpaqueStripFuncTable24To24,
                                         FillTranslucentOpaqueStripFuncTable24To24,
                                         CopyTranslucentAlphaStripFuncTable24To24,
                                         FillTranslucentAlphaStripFuncTable24To24};
        return t;
    }
};

struct Level8To8
{
    static RLE5LevelTables const& Get()
    {
        // The index is the slot, from opaque at 0 to the faintest mix at 4. At level 2 the main
        // stream draws with entry 2, band 80 with entry 3 and band 60 with entry 4; bands 40 and
        // 20 are dropped.
        static RLE5LevelTables const t = {
            {CopyOpaqueStripFuncTable8To8, CopyStripFuncTable8To8Mix80_20, CopyStripFuncTable8To8Mix60_40,
             CopyStripFuncTable8To8Mix40_60, CopyStripFuncTable8To8Mix20_80},
            {FillOpaqueStripFuncTable8To8, FillStripFuncTable8To8Mix80_20, FillStripFuncTable8To8Mix60_40,
             FillStripFuncTable8To8Mix40_60, FillStripFuncTable8To8Mix20_80}};
        return t;
    }
};

} // namespace

void BlitRLE5Level8To8(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                       CBlitType const* b)
{
    CRLE5LevelToUncompressed<1, Level8To8>::Blit(s, sr, d, dr, b);
}

namespace
{
// 8-bit indices into 16 bits in line: the 565 colour of each index, as the
// 8-to-16 strip tables write it.
struct Inline8To16Run
{
    uint32_t const* lookup; // p16BitGamePaletteLookup
    void Copy(uint8_t* d, uint8_t const* s, uint8_t const*, unsigned n) const
    {
        for (unsigned i = 0; i < n; ++i)
        {
            uint16_t const v = uint16_t(lookup[s[i]]);
            std::memcpy(d + 2 * i, &v, 2);
        }
    }
    void Fill(uint8_t* d, unsigned colour, uint8_t, unsigned n) const
    {
        // The colour is converted once for the whole run; the mask keeps the index within 256
        // entries.
        uint16_t const v = uint16_t(lookup[colour & 0xFF]);
        for (unsigned i = 0; i < n; ++i)
            std::memcpy(d + 2 * i, &v, 2);
    }
};

template <bool Clip>
void Draw5LevelInline16(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                        CRect const* destRect, unsigned level)
{
    // Every slot draws opaque into 16 bits: the streams that reach a slot
    // (main, then bands 80, 60, 40, 20, as far as slot 4) draw in that order.
    uint8_t const* const bytes[5] = {source->GetBuffer(), source->GetBuffer80(), source->GetBuffer60(),
                                     source->GetBuffer40(), source->GetBuffer20()};
    uint32_t const* const rows[5] = {source->GetYTable(), source->GetYTable80(), source->GetYTable60(),
                                     source->GetYTable40(), source->GetYTable20()};
    Inline8To16Run const run{CBlitType::p16BitGamePaletteLookup};
    // The row table counts pixels, hence the factor 2 for bytes. Only the first row is looked up;
    // later rows follow by adding the scan width.
    uint8_t* const firstRow = destination->GetBuffer() + size_t(destination->GetYTable()[destRect->top]) * 2;
    size_t const step = size_t(destination->GetScanWidth()) * 2;
    // Destination column of source column 0, which may be negative: source left 30 drawn at column
    // 10 gives -20, and the clipped decoder passes over the first 30 columns.
    int32_t const x0 = destRect->left - sourceRect->left;
    // Level 0 draws up to five streams, level 3 only the main one and band 80, and level 5 none,
    // since 5 + 0 already exceeds 4.
    for (unsigned k = 0; level + k <= 4; ++k)
    {
        if (bytes[k] == nullptr)
            continue;
        // Each stream covers the same rectangle, so it starts again at the first row and may
        // overdraw the streams before it.
        uint8_t* d = firstRow;
        for (int32_t y = sourceRect->top; y < sourceRect->bottom; ++y, d += step)
            ParseAndDrawRLERow<Clip, false, 2, 1>(bytes[k] + rows[k][y], nullptr, x0, destRect->left,
                                                  destRect->right, d, run);
    }
}
} // namespace

void BlitRLE5Level8To16(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                        CBlitType const* b)
{
    // Must come before the draw, which copies the palette lookup pointer into its run object.
    CBlitType::EnsureGamePaletteTables();
    unsigned const level = b->GetOpacity6Level();
    // Only the width matters, as the row loop already limits the height. For a frame 64 wide,
    // columns 0 to 64 need no cutting; 0 to 63 do, because the unclipped decoder would write a
    // last run in full, past the right edge.
    if (sr->left == 0 && unsigned(sr->right) == s->GetWidth())
        Draw5LevelInline16<false>(s, sr, d, dr, level);
    else
        Draw5LevelInline16<true>(s, sr, d, dr, level);
}

namespace
{
template <bool Translucent>
void DrawInline16(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr)
{
    using namespace RLEDecodeDetail;
    // The pointer is copied here, so a translucent caller must have selected its opacity row
    // already. The opaque variants never read it.
    Inline16OpaqueRun<Translucent> const opaque{CBlitType::pCurAlphaMullTable};
    Inline16AlphaRun<Translucent> const alpha{CBlitType::pCurAlphaMullTable};
    bool const whole = sr->left == 0 && unsigned(sr->right) == s->GetWidth();
    if (whole)
        CRLEToUncompressedInternal<2, 2, false>::Blit<false>(s, sr, d, dr, opaque, alpha);
    else
        CRLEToUncompressedInternal<2, 2, false>::Blit<true>(s, sr, d, dr, opaque, alpha);
}
} // namespace

// The commonest pair (sprites and glyphs into the 16-bit back buffer) draws
// its runs in line; the pixels are those of the 16-to-16 strip tables. A
// glyph draws its coverage form instead.
void BlitRLEAlpha16To16(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                        CBlitType const* b)
{
    if (b->IsOpaque())
    {
        // Only the opaque branch asks for a coverage form, because BlitCoverageMask16To16 takes no
        // opacity. A null result means the streams are drawn.
        if (CCoverageMask const* mask = CGlyphFrame::CoverageMaskOf(s))
            BlitCoverageMask16To16(*mask, sr, d, dr);
        else
            DrawInline16<false>(s, sr, d, dr);
    }
    else
    {
        // Selects the row of scaled alphas that DrawInline16 picks up; without it the runs would
        // use whatever row an earlier blit left.
        b->SetCurrentAlphaRow();
        DrawInline16<true>(s, sr, d, dr);
    }
}

namespace
{
// 16 into 24 and 32 bits never blend, whatever the opacity: the steps of the
// general kernels that fill every entry of those tables, in line.
template <unsigned DstSize, class OpaqueRunT, class AlphaRunT>
void DrawInlineSteps(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr)
{
    // The run objects hold no state: the step types given as template arguments fix what is
    // written, so no table or opacity row is needed.
    OpaqueRunT const opaque{};
    AlphaRunT const alpha{};
    if (sr->left == 0 && unsigned(sr->right) == s->GetWidth())
        CRLEToUncompressedInternal<DstSize, 2, false>::template Blit<false>(s, sr, d, dr, opaque, alpha);
    else
        CRLEToUncompressedInternal<DstSize, 2, false>::template Blit<true>(s, sr, d, dr, opaque, alpha);
}
} // namespace

void BlitRLEAlpha16To24(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                        CBlitType const*)
{
    using namespace RLEDecodeDetail;
    DrawInlineSteps<3, InlineOpaqueStepRun<StripStep::CopyOpaque16To24, StripStep::FillOpaque16To24>,
                    InlineAlphaStepRun<StripStep::CopyAlpha16To24NoBlend, StripStep::FillAlpha16To24NoBlend>>(
        s, sr, d, dr);
}

void BlitRLEAlpha16To32(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                        CBlitType const*)
{
    using namespace RLEDecodeDetail;
    // No opacity test is needed, unlike in the 16-bit case: this destination stores coverage in
    // the pixel's alpha byte instead of blending.
    if (CCoverageMask const* mask = CGlyphFrame::CoverageMaskOf(s))
    {
        BlitCoverageMask16To32(*mask, sr, d, dr);
        return;
    }
    DrawInlineSteps<4, InlineOpaqueStepRun<StripStep::CopyOpaque16To32, StripStep::FillOpaque16To32>,
                    InlineAlphaStepRun<StripStep::CopyAlpha16To32NoBlend, StripStep::FillAlpha16To32NoBlend>>(
        s, sr, d, dr);
}

void BlitRLEAlpha24To24(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                        CBlitType const* b)
{
    CRLEAlphaToUncompressed<3, 3, false, Alpha24To24>::Blit(s, sr, d, dr, b);
}

void BlitRLEAlpha24To32(CFrameInterface const* s, CRect const* sr, CFrameInterface* d, CRect const* dr,
                        CBlitType const* b)
{
    // The third argument makes each pixel its own kernel call, four bytes apart. Pixel 5 starts at
    // byte 20 and the 24-bit kernel covers bytes 20 to 22, so byte 23 keeps its value.
    CRLEAlphaToUncompressed<4, 3, true, Alpha24To24>::Blit(s, sr, d, dr, b);
}

// BlitRLEAlpha24To32 is not registered here; a blit type that wants that pair adds it itself, as
// CBlitTrans does.
void RegisterNormalRLEBlits(CBlitType* blitType)
{
    blitType->RegisterBlitFunction(8, FRAME_RLE_COLOR0, 8, 0, &BlitRLE5Level8To8);
    blitType->RegisterBlitFunction(8, FRAME_RLE_COLOR0, 16, 0, &BlitRLE5Level8To16);
    blitType->RegisterBlitFunction(16, FRAME_RLE_ALPHA8, 16, 0, &BlitRLEAlpha16To16);
    blitType->RegisterBlitFunction(16, FRAME_RLE_ALPHA8, 24, 0, &BlitRLEAlpha16To24);
    blitType->RegisterBlitFunction(16, FRAME_RLE_ALPHA8, 32, 0, &BlitRLEAlpha16To32);
    blitType->RegisterBlitFunction(24, FRAME_RLE_ALPHA8, 24, 0, &BlitRLEAlpha24To24);
}
