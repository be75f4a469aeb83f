#pragma once
// CCoverageMask: a second drawing form of a run-length frame with 8-bit
// alpha whose every drawn pixel has one colour, as a font's glyphs are. It
// holds one coverage byte per pixel of the frame's inked box, so that the
// renderer can draw a glyph eight pixels at a time without reading its runs:
//   255     an opaque pixel (the main stream),
//   1..254  a translucent pixel at that alpha (the translucent stream),
//   0       a pixel neither stream draws.
// Every row has kPad zero bytes on both sides of the box: a window of eight
// pixels that starts up to kPad pixels left of the box, or ends up to kPad
// pixels right of it, reads zeros there.
//
// The mask is built from the streams and says nothing the streams do not:
// a frame it cannot stand for exactly (other depths or encodings, more than
// one colour, a translucent alpha of 0 or 255, streams that overlap or run
// past the width) gets no mask. It is a copy: it stands for the streams only
// while they stay as they were, which the glyph cache's frames (CGlyphFrame),
// made once and never changed, do.

#include <cstdint>
#include <memory>

#include "graphics/frames/CRect.h"

class CFrameInterface;

class CCoverageMask
{
public:
    static constexpr int kPad = 8;

    // The mask of a 16-bit 8-bit-alpha run-length frame, or null when it
    // cannot stand for the frame.
    static std::unique_ptr<CCoverageMask> Build(CFrameInterface const& frame);

    // The 565 colour of every drawn pixel.
    uint16_t GetColour() const { return m_Colour; }
    // The inked box in the frame's pixel coordinates; empty when nothing is
    // drawn.
    CRect const& GetInkRect() const { return m_Ink; }
    // The coverage bytes of the frame's row y (one of the inked rows) from
    // the box's left column: index i holds column ink left + i, and indices
    // -kPad to ink width + kPad - 1 may be read.
    uint8_t const* GetRow(int y) const { return m_Bytes.get() + size_t(y - m_Ink.top) * m_Pitch + kPad; }
    // Bytes held.
    size_t GetMemorySize() const { return sizeof *this + size_t(m_Pitch) * unsigned(m_Ink.bottom - m_Ink.top); }

private:
    CCoverageMask() = default;

    uint16_t m_Colour = 0;             // the one 565 colour
    CRect m_Ink = {0, 0, 0, 0};        // inked box, frame pixel coordinates
    unsigned m_Pitch = 0;              // bytes per row: box width + 2 * kPad
    std::unique_ptr<uint8_t[]> m_Bytes; // rows of the box, top to bottom
};
