#pragma once
// One-pixel anti-aliased lines (Wu's method): the line is stepped along its
// major axis in 16.16 fixed point and the two pixels straddling the exact
// position on the minor axis are blended toward the colour in proportion to
// how close the line passes. 8-bit palette, 16-bit 565 and 24-bit frames are
// drawn; other depths draw nothing.

#include "graphics/frames/CFrameInterface.h"
#include "graphics/render/PixelFormats.h"
#include "graphics/render/StripKernels.h"

// Frame coordinates; the frame's LineFloat.
void RenderAALine(CFrameInterface* frame, float x1, float y1, float x2, float y2, CColor const& colour);

// The blends: weight 255 is all colour, 0 leaves the destination. 16- and
// 24-bit lines use the renderer's own blends (CGetPixelWithAlpha16To16,
// CGetPixelWithAlpha24To24 of the strip kernels); 8-bit: the two palette colours are mixed and matched back
// to an index through the game palette's 15-bit inverse table.
struct CGetPixelWithAlpha8To8
{
    static uint8_t GetBlendPixel(uint8_t d, uint8_t c, unsigned alpha);
};

// Draws a line whose end points are in 16.16 buffer coordinates, writing
// only inside clip (buffer pixels, right and bottom exclusive, within the
// buffer).
template <class Blend, class PixelT> struct CInnerDrawLine
{
    static void InnerDrawLine(CFrameInterface* frame, CRect const& clip, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, PixelT colour);
};
