#include "graphics/fonts/CCoverageMask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/frames/CFrame.h"
#include "graphics/frames/RLEStream.h"

namespace
{
// Lays one row of a colour stream into the row's coverage bytes: opaque
// rows as 255, translucent rows with their alpha bytes. False when the row
// cannot be stood for: a record past the width, a second colour, a pixel
// both streams draw, or a translucent alpha of 0 or 255 (the streams write
// such a pixel where the mask would leave it, or blend where it would copy).
bool LayRow(uint8_t const* s, uint8_t const* a, unsigned width, uint8_t* coverage, bool* haveColour,
            uint16_t* colour)
{
    unsigned x = 0;
    while (x < width)
    {
        unsigned const c = *s++;
        if (c & RLE_SKIP)
        {
            x += c & RLE_SKIP_MASK;
            continue;
        }
        unsigned const n = c & RLE_COUNT_MASK;
        if (x + n > width)
            return false;
        bool const literal = (c & RLE_LITERAL) != 0;
        for (unsigned i = 0; i < n; ++i)
        {
            uint16_t const pixel = uint16_t(s[0] | s[1] << 8);
            if (literal || i + 1 == n)
                s += 2; // a fill's one pixel is read with its last step
            if (!*haveColour)
            {
                *colour = pixel;
                *haveColour = true;
            }
            else if (pixel != *colour)
                return false;
            uint8_t const alpha = a ? *a : 255;
            if (a && (literal || i + 1 == n))
                ++a;
            if ((a && (alpha == 0 || alpha == 255)) || coverage[x] != 0)
                return false;
            coverage[x++] = alpha;
        }
        if (n == 0 && !literal)
        {
            s += 2; // an empty fill still holds its pixel and alpha byte
            if (a)
                ++a;
        }
    }
    return x == width;
}
} // namespace

std::unique_ptr<CCoverageMask> CCoverageMask::Build(CFrameInterface const& frame)
{
    if ((frame.GetFlags() & FRAME_RLE_MASK) != FRAME_RLE_ALPHA8 || frame.GetBitDepth() != 16)
        return nullptr;
    unsigned const width = frame.GetWidth(), height = frame.GetHeight();
    uint8_t const* main = frame.GetBuffer();
    uint8_t const* colours = frame.GetBuffer80();
    uint8_t const* alphas = frame.GetBuffer60();
    // The renderer draws the translucent stream only with its alpha bytes.
    if (!alphas)
        colours = nullptr;
    if (width == 0 || height == 0)
        return nullptr;

    std::vector<uint8_t> whole(size_t(width) * height, 0);
    bool haveColour = false;
    uint16_t colour = 0;
    for (unsigned y = 0; y < height; ++y)
    {
        uint8_t* row = whole.data() + size_t(y) * width;
        if (main && !LayRow(main + frame.GetYTable()[y], nullptr, width, row, &haveColour, &colour))
            return nullptr;
        if (colours && !LayRow(colours + frame.GetYTable80()[y], alphas + frame.GetYTable60()[y], width, row,
                               &haveColour, &colour))
            return nullptr;
    }

    std::unique_ptr<CCoverageMask> mask(new CCoverageMask);
    mask->m_Colour = colour;
    CRect ink = {int32_t(width), int32_t(height), 0, 0};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            if (whole[size_t(y) * width + x])
            {
                ink.left = std::min(ink.left, int32_t(x));
                ink.right = std::max(ink.right, int32_t(x) + 1);
                ink.top = std::min(ink.top, int32_t(y));
                ink.bottom = std::max(ink.bottom, int32_t(y) + 1);
            }
    if (ink.IsEmpty())
        return mask; // nothing drawn: an empty box
    mask->m_Ink = ink;
    mask->m_Pitch = unsigned(ink.Width()) + 2 * kPad;
    size_t const bytes = size_t(mask->m_Pitch) * unsigned(ink.Height());
    mask->m_Bytes.reset(new uint8_t[bytes]());
    for (int32_t y = ink.top; y < ink.bottom; ++y)
        std::memcpy(mask->m_Bytes.get() + size_t(y - ink.top) * mask->m_Pitch + kPad,
                    whole.data() + size_t(y) * width + unsigned(ink.left), size_t(ink.Width()));
    return mask;
}
