#pragma once
// Drawing a frame's coverage form (CCoverageMask) in place of its run-length
// streams: the same pixels as the 16-bit 8-bit-alpha decoders, drawn eight
// at a time over the inked box without reading runs. Text is the reason: a
// glyph's rows are a handful of runs of one to three pixels, whose lengths a
// run decoder mispredicts at nearly every run.
//
// The rectangles are those a blit function receives: already clipped, in
// pixel coordinates of the source frame and of the destination. A window of
// eight pixels may reach past the rectangle into the destination's own row;
// those pixels are written back as they were.

#include "graphics/fonts/CCoverageMask.h"
#include "graphics/frames/CFrameInterface.h"

// Into 565 with an opaque blit type: opaque pixels take the colour,
// translucent ones blend as CGetPixelWithAlpha16To16.
void BlitCoverageMask16To16(CCoverageMask const& mask, CRect const* sourceRect, CFrameInterface* destination,
                            CRect const* destRect);
// Into 32 bits, which never blends: every drawn pixel takes the colour
// widened and its coverage as the pixel's alpha.
void BlitCoverageMask16To32(CCoverageMask const& mask, CRect const* sourceRect, CFrameInterface* destination,
                            CRect const* destRect);
