#pragma once
// Bit-depth conversion of frames, plain or run-length encoded, with optional
// error-diffusion dithering. Conversions work in place: the converted pixels
// are never larger than the originals, so the bits keep their allocation.

// The depth-change filter that runs these conversions is declared with the
// other filters; it is included here for the conversions' users.
#include "graphics/frames/CFrameFilter.h"
#include "graphics/render/PixelFormats.h"

#include <algorithm>
#include <cstdint>

class CFrame;
class CPalette;

// Floyd-Steinberg style error diffusion over one frame width: the error of a
// pixel goes 7/16 to the next pixel and 3/16, 5/16, 1/16 to the three below.
// Colours are floats 0..1.
class CErrorDifuseDither
{
public:
    // threshold: a quantised colour further than this from the input is
    // quantised again from the input itself, without diffusion (keeps flat
    // areas clean). rgbPalette gives the colour of an index, lookupPalette
    // the index of a colour; both may be null for 16-bit quantising.
    CErrorDifuseDither(unsigned width, float threshold, CPalette* rgbPalette, CPalette* lookupPalette);
    ~CErrorDifuseDither();
    CErrorDifuseDither(CErrorDifuseDither const&) = delete;
    CErrorDifuseDither& operator=(CErrorDifuseDither const&) = delete;

    // Takes the error diffused into the current pixel, moves to the next
    // pixel and clamps the colour to 0..1.
    void AdjustForPreviousError(float& r, float& g, float& b)
    {
        m_InputR = r;
        m_InputG = g;
        m_InputB = b;
        r -= m_ErrorR[m_Position];
        g -= m_ErrorG[m_Position];
        b -= m_ErrorB[m_Position];
        m_ErrorR[m_Position] = m_ErrorG[m_Position] = m_ErrorB[m_Position] = 0;
        m_Position = Wrap(m_Position + 1);
        m_Column = m_Column + 1 == m_Width ? 0 : m_Column + 1;
        r = std::min(1.0f, std::max(0.0f, r));
        g = std::min(1.0f, std::max(0.0f, g));
        b = std::min(1.0f, std::max(0.0f, b));
        m_AdjustedR = r;
        m_AdjustedG = g;
        m_AdjustedB = b;
        m_Reset = false;
    }
    // Spreads the error of the quantised colour; true when the colour was too
    // far off and has been replaced by the input colour to be quantised again.
    bool CalculateNewError(float& r, float& g, float& b)
    {
        if (!m_Reset)
        {
            float const dr = m_InputR - r, dg = m_InputG - g, db = m_InputB - b;
            if (dr * dr + dg * dg + db * db > m_ThresholdSquared)
            {
                m_Reset = true;
                r = m_AdjustedR = m_InputR;
                g = m_AdjustedG = m_InputG;
                b = m_AdjustedB = m_InputB;
                return true;
            }
        }
        float const er = (r - m_AdjustedR) * 0.0625f;
        float const eg = (g - m_AdjustedG) * 0.0625f;
        float const eb = (b - m_AdjustedB) * 0.0625f;
        // The ring position is below the ring length, the others at most a
        // ring length past it: one wrap each. The entry 3/16 goes to is used
        // only when the column is not 0, so never in a frame one pixel wide.
        AddError(m_Position, 7, er, eg, eb);
        if (m_Column != 0)
            AddError(Wrap(m_Position + m_Width - 2), 3, er, eg, eb);
        AddError(Wrap(m_Position + m_Width - 1), 5, er, eg, eb);
        if (m_Column + 1 < m_Width)
            AddError(Wrap(m_Position + m_Width), 1, er, eg, eb);
        return false;
    }
    // The palette index for a colour.
    unsigned Dither(float r, float g, float b);
    unsigned Dither(unsigned char r, unsigned char g, unsigned char b);

private:
    unsigned Wrap(unsigned at) const { return at >= m_RingLength ? at - m_RingLength : at; }
    void AddError(unsigned at, float k, float er, float eg, float eb)
    {
        m_ErrorR[at] += k * er;
        m_ErrorG[at] += k * eg;
        m_ErrorB[at] += k * eb;
    }

    unsigned m_Width;
    unsigned m_RingLength; // width + 1
    unsigned m_Position;   // ring entry of the pixel being dithered
    unsigned m_Column;     // 0 .. width - 1
    float* m_ErrorR;       // error rings, one entry per ring position
    float* m_ErrorG;
    float* m_ErrorB;
    float m_AdjustedR, m_AdjustedG, m_AdjustedB; // colour after taking the error
    float m_InputR, m_InputG, m_InputB;          // colour before it
    float m_ThresholdSquared;
    bool m_Reset; // the current pixel was re-quantised from its input
    CPalette* m_pRGBPalette;
    CPalette* m_pLookupPalette;
};

// Dither a plain 32-bit frame in place to the colours the later conversion
// will choose (the game palette, or 565), alpha unchanged.
void DitherFrameTo8(CFrame* frame);
void DitherFrameTo16(CFrame* frame);

// Converts the pixels of one run-length buffer in place, row by row, keeping
// or dropping the control bytes, and rewrites its length word and row table.
// Converter: static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned
// count, CPalette const* palette) returns the output bytes, with static
// constexpr unsigned InSize (bytes per source pixel) and ToAlpha (one output
// per fill, not count).
template <class Converter> struct CRLEChangeBitDepth
{
    static void Compress(uint8_t* buffer, uint32_t* scanTable, unsigned width, unsigned height,
                         bool keepControl, CPalette const* palette);
};

struct CPixel24To8
{
    static constexpr unsigned InSize = 3;
    static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette);
};
struct CPixel32To8
{
    static constexpr unsigned InSize = 4;
    static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette);
};
struct CPixel24To16
{
    static constexpr unsigned InSize = 3;
    static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette);
};
struct CPixel32To16Color
{
    static constexpr unsigned InSize = 4;
    static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette);
};
struct CPixel32To24Color
{
    static constexpr unsigned InSize = 4;
    static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette);
};
struct CPixel32ToAlpha
{
    static constexpr unsigned InSize = 4;
    static unsigned Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette);
};
