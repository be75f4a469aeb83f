/*
 * Fills a destination rectangle with a repeating source picture, the source rectangle's corner
 * giving the phase of the pattern. Each blit type object registers functions by source and
 * destination depth and compression flags. The general version lays whole tiles through BlitNormal
 * and accepts tiles of any size. The others address texture rows directly and wrap coordinates
 * with bit masks, so they need power-of-two sizes in the directions they wrap. One more function
 * repaints the pixels stored in a run-length compressed 16-bit destination and leaves its
 * structure alone.
 */
#include "graphics/render/CTilingBlitType.h"

#include "graphics/frames/CFrame.h"
#include "graphics/frames/RLEStream.h"

#include <algorithm>
#include <cstring>

CBlitNormalWrapAny BlitNormalWrapSlow;
CBlitNormalWrapPow2 BlitNormalWrap;
CBlitNormalWrapXPow2 BlitNormalWrapX;
CBlitNormalWrapYPow2 BlitNormalWrapY;

namespace
{
// a mod m in 0 .. m - 1 for any sign of a (m > 0).
int32_t PositiveModulo(int64_t a, int32_t m)
{
    // The remainder takes the sign of a in C++: -3 % 10 is -3, which becomes 7. The 64-bit
    // argument keeps extreme coordinates from overflowing.
    int64_t r = a % m;
    return int32_t(r < 0 ? r + m : r);
}

struct Texture
{
    uint8_t const* bits;
    uint32_t const* rows;
    uint32_t maskX, maskY;
};

// Fails for a source without pixels, row table or area, and the callers then draw nothing.
bool GetTexture(CFrameInterface const* source, Texture* t)
{
    t->bits = source->GetBuffer();
    t->rows = source->GetYTable();
    if (!t->bits || !t->rows || source->GetWidth() == 0 || source->GetHeight() == 0)
        return false;
    // A shift of 6 gives the mask 63, so coordinate & 63 runs through 0 to 63. This equals a
    // modulo only when the texture's size is exactly 1 << shift.
    t->maskX = (1u << source->GetShiftX()) - 1;
    t->maskY = (1u << source->GetShiftY()) - 1;
    return true;
}

// Destination pixel i = source pixel ((phase + i) & mask): whole stretches of
// the texture row copied at once.
template <class T> void WrapRow(T* d, T const* s, unsigned width, uint32_t phase, uint32_t mask)
{
    // With mask 7, phase 6 and width 12, the copies are 2, 8 and 2 pixels long. A negative start
    // cast to unsigned also works: -1 & 7 is 7.
    unsigned at = phase & mask;
    while (width > 0)
    {
        // at never exceeds mask, so n is at least 1 and the loop always advances.
        unsigned const n = std::min(width, mask + 1 - at);
        std::memcpy(d, s + at, n * sizeof(T));
        d += n;
        width -= n;
        at = 0;
    }
}

// Row table entries are added after the cast to T, so they count pixels, not bytes.
template <class T> T* DestRow(CFrameInterface* destination, CRect const* destRect)
{
    return reinterpret_cast<T*>(destination->GetBuffer()) + destination->GetYTable()[destRect->top] +
           destRect->left;
}
} // namespace

// Draws the source once per grid cell that touches the destination rectangle, leaving the pixel
// work to the function BlitNormal has for this pair of frames. Because no pixel is addressed here,
// compressed sources can be tiled too.
void WrapAnyToAny(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                  CRect const* destRect, CBlitType const*)
{
    CRect tile;
    source->GetClippingRect(&tile);
    // Moves the clipping rectangle by the frame's upper-left offset, so the tile is the source's
    // clipping area in shifted coordinates and its size sets the grid step.
    tile.Offset(-source->GetUpperLeftOffsetX(), -source->GetUpperLeftOffsetY());
    int32_t const tileWidth = tile.Width(), tileHeight = tile.Height();
    if (tileWidth <= 0 || tileHeight <= 0)
        return;
    // The choice depends on the two frames alone, so one lookup serves all tiles.
    BlitFunction const blit = BlitNormal.GetBlitFunction(source, destination);
    if (blit == nullptr)
        return;
    int32_t const width = destRect->Width(), height = destRect->Height();
    // The phase modulo the tile: any phase costs the same few tiles.
    int32_t const startX = -PositiveModulo(sourceRect->left, tileWidth);
    // The first tile starts at or before the rectangle's edge. With top 70 and tile height 32 the
    // phase is 6, so in a rectangle 40 high the tiles start at -6 and 26.
    int32_t const startY = -PositiveModulo(sourceRect->top, tileHeight);
    for (int32_t y = startY; y < height; y += tileHeight)
        for (int32_t x = startX; x < width; x += tileWidth)
        {
            // Both rectangles are made afresh for each tile because ClipRects receives them by
            // pointer to cut them to destRect; a false result means there is nothing to draw.
            CRect tileSource = tile;
            CRect tileDest{destRect->left + x, destRect->top + y, destRect->left + x + tileWidth,
                           destRect->top + y + tileHeight};
            if (CFrameInterface::ClipRects(destRect, &tileSource, &tileDest))
                blit(source, &tileSource, destination, &tileDest, &BlitNormal);
        }
}

// Wraps in both directions. The row number is masked on every step and WrapRow masks the column,
// so any source corner is valid, negative ones included.
template <class T>
void CWrapUncompressedToUncompressed<T>::Blit(CFrameInterface const* source, CRect const* sourceRect,
                                              CFrameInterface* destination, CRect const* destRect,
                                              CBlitType const*)
{
    Texture t;
    if (!GetTexture(source, &t))
        return;
    unsigned const width = unsigned(destRect->Width()), height = unsigned(destRect->Height());
    T* d = DestRow<T>(destination, destRect);
    size_t const step = destination->GetScanWidth();
    uint32_t sy = uint32_t(sourceRect->top);
    uint32_t const sx0 = uint32_t(sourceRect->left);
    for (unsigned row = 0; row < height; ++row, d += step, ++sy)
        WrapRow(d, reinterpret_cast<T const*>(t.bits) + t.rows[sy & t.maskY], width, sx0, t.maskX);
}

template <class T>
void CWrapXUncompressedToUncompressed<T>::Blit(CFrameInterface const* source, CRect const* sourceRect,
                                               CFrameInterface* destination, CRect const* destRect,
                                               CBlitType const*)
{
    Texture t;
    if (!GetTexture(source, &t))
        return;
    // Rows are not wrapped: only the source rows from the top down are drawn.
    int32_t const top = sourceRect->top;
    // A top row outside the texture draws nothing, as rows have no mask here to bring them back
    // into range.
    if (top < 0 || unsigned(top) >= source->GetHeight())
        return;
    // With a texture 64 high and top 60, a rectangle 10 high gets 4 rows; the rest of it stays
    // untouched.
    unsigned const height = std::min(unsigned(destRect->Height()), source->GetHeight() - unsigned(top));
    unsigned const width = unsigned(destRect->Width());
    T* d = DestRow<T>(destination, destRect);
    size_t const step = destination->GetScanWidth();
    uint32_t const sx0 = uint32_t(sourceRect->left);
    for (unsigned row = 0; row < height; ++row, d += step)
        WrapRow(d, reinterpret_cast<T const*>(t.bits) + t.rows[unsigned(top) + row], width, sx0, t.maskX);
}

// Repeats the texture downwards only. Each row is one straight strip copy, with the source row
// found through the vertical mask.
template <class T>
void CBlitUncompressedWrapYTemplatePowerOfTwo<T>::Blit(CFrameInterface const* source, CRect const* sourceRect,
                                                       CFrameInterface* destination, CRect const* destRect,
                                                       CBlitType const*)
{
    Texture t;
    if (!GetTexture(source, &t))
        return;
    // Columns are not wrapped: at most the texture's width is copied.
    unsigned const width = std::min(unsigned(destRect->Width()), source->GetWidth());
    unsigned const height = unsigned(destRect->Height());
    T* d = DestRow<T>(destination, destRect);
    size_t const step = destination->GetScanWidth();
    uint32_t sy = uint32_t(sourceRect->top);
    for (unsigned row = 0; row < height; ++row, d += step, ++sy)
        CMemCopyStrip<T>::DoStrip(d, reinterpret_cast<T const*>(t.bits) + t.rows[sy & t.maskY], width,
                                  nullptr, 0, 0);
}

namespace
{
// Walks every row of one 16-bit stream of the destination and overwrites its
// stored pixels with texture pixels.
void PaintStream(uint8_t* stream, uint32_t const* rows, unsigned width, unsigned height, Texture const& t,
                 int32_t left, int32_t top)
{
    // A destination may lack one of its streams; that stream is then passed over.
    if (stream == nullptr || rows == nullptr)
        return;
    for (unsigned r = 0; r < height; ++r)
    {
        uint16_t const* texture =
            reinterpret_cast<uint16_t const*>(t.bits) + t.rows[(uint32_t(top) + r) & t.maskY];
        // Here the row table holds byte offsets, since compressed rows are sequences of op bytes
        // and pixels.
        uint8_t* p = stream + rows[r];
        uint32_t x = uint32_t(left);
        unsigned remaining = width;
        while (remaining > 0)
        {
            // Each op byte holds a kind and a count. Only pixel values are rewritten; op bytes and
            // counts stay, so the row keeps its length and the row table stays valid.
            unsigned const c = *p++;
            unsigned n;
            // Skipped pixels have no stored data, so p stays put. This kind is tested first
            // because its count uses a different mask.
            if (c & RLE_SKIP)
                n = c & RLE_SKIP_MASK;
            else if (c & RLE_LITERAL)
            {
                n = c & RLE_COUNT_MASK;
                for (unsigned i = 0; i < n; ++i, p += 2)
                {
                    uint16_t const v = texture[(x + i) & t.maskX];
                    // A pixel follows a single op byte and may sit at an odd address, so it is
                    // written with memcpy rather than through a uint16_t pointer.
                    std::memcpy(p, &v, 2);
                }
            }
            else
            {
                n = c & RLE_COUNT_MASK;
                // A run stores one pixel for all n positions, so it takes the texture pixel under
                // its first position.
                uint16_t const v = texture[x & t.maskX];
                std::memcpy(p, &v, 2);
                p += 2;
            }
            // x advances over skips as well, which keeps the texture aligned with the
            // destination's columns.
            x += n;
            // The min keeps the unsigned counter from wrapping below zero when a count reaches
            // past the row's end.
            remaining -= std::min(n, remaining);
        }
    }
}
} // namespace

void CWrapUncompressedToCompressedAlpha8_16To16::Blit(CFrameInterface const* source, CRect const* sourceRect,
                                                      CFrameInterface* destination, CRect const*,
                                                      CBlitType const*)
{
    Texture t;
    if (!GetTexture(source, &t))
        return;
    // Both streams are walked over the whole destination frame, with sourceRect's corner as the
    // texture point under pixel (0, 0). Sharing that corner makes the pattern line up between
    // them.
    unsigned const width = destination->GetWidth(), height = destination->GetHeight();
    PaintStream(destination->GetBuffer(), destination->GetYTable(), width, height, t, sourceRect->left,
                sourceRect->top);
    PaintStream(destination->GetBuffer80(), destination->GetYTable80(), width, height, t, sourceRect->left,
                sourceRect->top);
}

// The template's body is defined here, so code elsewhere can link to it only through these
// instantiations.
template struct CWrapUncompressedToUncompressed<uint8_t>;
template struct CWrapUncompressedToUncompressed<uint16_t>;
template struct CWrapUncompressedToUncompressed<Pixel24>;

// The arguments are source depth and flags, then destination depth and flags. Source and
// destination depths must match, and destinations must be uncompressed.
CBlitNormalWrapAny::CBlitNormalWrapAny()
{
    RegisterBlitFunction(8, 0, 8, 0, &WrapAnyToAny);
    RegisterBlitFunction(16, 0, 16, 0, &WrapAnyToAny);
    RegisterBlitFunction(24, 0, 24, 0, &WrapAnyToAny);
    RegisterBlitFunction(8, FRAME_RLE_ALPHA8, 8, 0, &WrapAnyToAny);
    RegisterBlitFunction(16, FRAME_RLE_ALPHA8, 16, 0, &WrapAnyToAny);
    RegisterBlitFunction(24, FRAME_RLE_ALPHA8, 24, 0, &WrapAnyToAny);
}

// Sources must be uncompressed, because the masks need direct access to any pixel. A compressed
// destination is accepted at 16 bits only, the pixel size PaintStream writes.
CBlitNormalWrapPow2::CBlitNormalWrapPow2()
{
    RegisterBlitFunction(8, 0, 8, 0, &CWrapUncompressedToUncompressed<uint8_t>::Blit);
    RegisterBlitFunction(16, 0, 16, 0, &CWrapUncompressedToUncompressed<uint16_t>::Blit);
    RegisterBlitFunction(24, 0, 24, 0, &CWrapUncompressedToUncompressed<Pixel24>::Blit);
    RegisterBlitFunction(16, 0, 16, FRAME_RLE_ALPHA8, &CWrapUncompressedToCompressedAlpha8_16To16::Blit);
}

CBlitNormalWrapXPow2::CBlitNormalWrapXPow2()
{
    RegisterBlitFunction(8, 0, 8, 0, &CWrapXUncompressedToUncompressed<uint8_t>::Blit);
    RegisterBlitFunction(16, 0, 16, 0, &CWrapXUncompressedToUncompressed<uint16_t>::Blit);
    RegisterBlitFunction(24, 0, 24, 0, &CWrapXUncompressedToUncompressed<Pixel24>::Blit);
}

CBlitNormalWrapYPow2::CBlitNormalWrapYPow2()
{
    RegisterBlitFunction(8, 0, 8, 0, &CBlitUncompressedWrapYTemplatePowerOfTwo<uint8_t>::Blit);
    RegisterBlitFunction(16, 0, 16, 0, &CBlitUncompressedWrapYTemplatePowerOfTwo<uint16_t>::Blit);
    RegisterBlitFunction(24, 0, 24, 0, &CBlitUncompressedWrapYTemplatePowerOfTwo<Pixel24>::Blit);
}
