#pragma once
// The run-length encoder: turns a plain frame into the streams of
// RLEStream.h. Transparent pixels are skipped, runs of pixels that look the
// same are stored once, and translucent pixels are moved into band streams:
// five translucency levels (frames that end up 8-bit) or one translucent
// colour stream with its alpha bytes (16- and 24-bit frames).

#include "graphics/frames/CFrameFilter.h"
#include "graphics/frames/RGB565.h"
#include "graphics/frames/RLEStream.h"
#include "graphics/render/PixelFormats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

class CFrame;

// Process-wide switches of the encoder.
extern unsigned g_EnableRLE;   // 0: the filter leaves every frame as it is
extern unsigned g_MinFillSize; // a fill is written only for more equal pixels than this

class CFilterRLEColor0 : public CFrameFilter
{
public:
    enum ALPHA_TYPE
    {
        ALPHA_5_LEVEL = 0, // opaque stream plus four translucency bands
        ALPHA_8_BIT = 1,   // opaque stream, translucent colours and their alpha bytes
    };

    explicit CFilterRLEColor0(ALPHA_TYPE alphaType);
    CFrameFilter* Clone() override;
    // False for a frame that is already encoded or of a depth (or, for 24- and
    // 32-bit frames, a target depth) the encoder has no form for; true and
    // nothing done when encoding is off or the frame has no bits.
    bool ProcessFrame(CFrameInterface* frame, CRect const* area) override;

    // Encodings of a plain 32-bit frame; false when it is already encoded.
    bool Do32BitCompress5LevelAlpha(CFrame* frame);
    bool Do32BitCompress8BitAlpha(CFrame* frame);
    // destination = source's pixels whose alpha a satisfies low < a <= high,
    // every other pixel 0.
    static void SetAlphaBits(CFrame* destination, CFrame* source, unsigned low, unsigned high);

    static unsigned GetMinFillSize() { return g_MinFillSize; }
    static void SetMinFillSize(unsigned size) { g_MinFillSize = size; }

    ALPHA_TYPE GetAlphaType() const { return m_AlphaType; }

    // Raw size minus encoded size over all encodings (statistics).
    static int64_t BytesSaved;

private:
    ALPHA_TYPE m_AlphaType;
};

// Transparency tests.
struct IsTotalyTransparent8
{
    static bool Test(uint8_t p) { return p == 0; }
};
struct IsTotalyTransparent16
{
    static bool Test(uint16_t p) { return p == 0; }
};
struct IsTotalyTransparent32
{
    static bool Test(Pixel32 const& p) { return p.a == 0; }
};

// Sameness tests: which neighbours may share one fill record.
template <class T> struct IsSame
{
    static bool TestPixel(T a, T b) { return a == b; }
};
struct IsSame32As8NoAlpha
{
    static bool TestPixel(Pixel32 const& a, Pixel32 const& b);
};
struct IsSame32As8Alpha
{
    static bool TestPixel(Pixel32 const&, Pixel32 const&) { return false; }
};
// The 565 tests read the renderer's rounding tables inline (the encoder
// makes sure they are built before it starts).
struct IsSame32As16NoAlpha
{
    static bool TestPixel(Pixel32 const& a, Pixel32 const& b) { return To565(a.r, a.g, a.b) == To565(b.r, b.g, b.b); }
};
struct IsSame32As16Alpha
{
    static bool TestPixel(Pixel32 const& a, Pixel32 const& b)
    {
        return (a.a >> 3) == (b.a >> 3) && IsSame32As16NoAlpha::TestPixel(a, b);
    }
};
struct IsSame32As24NoAlpha
{
    static bool TestPixel(Pixel32 const& a, Pixel32 const& b)
    {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    }
};
struct IsSame32As24Alpha
{
    static bool TestPixel(Pixel32 const& a, Pixel32 const& b)
    {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }
};

// One encoder instance: pixel type, transparency test, sameness test and the
// frame flag it sets.
template <class Pixel, class Transparent, class Same, uint32_t Flag> struct CompressFuncTemplate
{
    // Encodes the frame in place; always true.
    static bool Compress(CFrame* frame);
    // The frame's streams as a new block (null for a frame without bits) and
    // its new scan table in *table; the frame is left as it is.
    static uint8_t* Encode(CFrame const* frame, uint32_t** table);
    // The streams in the encoders' shared work area (*work, valid until the
    // next encoding), the new scan table in *table; answers the length (0 for
    // a frame without bits).
    static unsigned EncodeIntoWorkArea(CFrame const* frame, uint8_t** work, uint32_t** table);

    // Number of leading pixels from start equal to the first, at most maximum.
    static unsigned CountFill(Pixel const* start, unsigned maximum)
    {
        unsigned n = 1;
        while (n < maximum && Same::TestPixel(start[0], start[n]))
            ++n;
        return maximum == 0 ? 0 : n;
    }

    // Encodes one row of width pixels from column on; out must hold at least
    // 2 * width * sizeof(Pixel) + width bytes past outPosition.
    static void CompressRLE(Pixel const* row, unsigned& column, unsigned width, unsigned char* out,
                            unsigned& outPosition)
    {
        unsigned const minFill = g_MinFillSize;
        while (column < width)
        {
            unsigned skip = 0;
            while (column + skip < width && skip < RLE_MAX_SKIP && Transparent::Test(row[column + skip]))
                ++skip;
            if (skip)
            {
                out[outPosition++] = uint8_t(RLE_SKIP | skip);
                column += skip;
                continue;
            }
            unsigned end = column;
            while (end < width && !Transparent::Test(row[end]))
                ++end;
            while (column < end)
            {
                unsigned const m = std::min<unsigned>(end - column, RLE_MAX_RUN);
                unsigned const f = CountFill(row + column, m);
                if (f > minFill)
                {
                    out[outPosition++] = uint8_t(f);
                    std::memcpy(out + outPosition, &row[column], sizeof(Pixel));
                    outPosition += sizeof(Pixel);
                    column += f;
                    continue;
                }
                // A literal runs up to the first place where a run of at
                // least minFill equal pixels begins.
                unsigned length = 1;
                while (length < m)
                {
                    unsigned const at = column + length;
                    unsigned const room = end - at;
                    if (room >= minFill && CountFill(row + at, minFill) >= minFill)
                        break;
                    ++length;
                }
                out[outPosition++] = uint8_t(RLE_LITERAL | length);
                // Literals are short: an inline copy beats a call.
                for (unsigned i = 0; i < length; ++i)
                    std::memcpy(out + outPosition + i * sizeof(Pixel), &row[column + i], sizeof(Pixel));
                outPosition += length * sizeof(Pixel);
                column += length;
            }
        }
    }
};
