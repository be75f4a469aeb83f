#include "graphics/frames/DepthConversion.h"

#include "graphics/frames/CFrame.h"
#include "graphics/frames/CPalette.h"
#include "graphics/frames/RGB565.h"
#include "graphics/frames/RLEStream.h"
#include "graphics/render/CBlitType.h"

#include <algorithm>
#include <cstring>
#include <vector>

// ---- Error diffusion ---------------------------------------------------

CErrorDifuseDither::CErrorDifuseDither(unsigned width, float threshold, CPalette* rgbPalette,
                                       CPalette* lookupPalette)
    : m_Width(width ? width : 1), m_RingLength(m_Width + 1), m_Position(0), m_Column(0),
      m_ErrorR(new float[m_RingLength]()), m_ErrorG(new float[m_RingLength]()),
      m_ErrorB(new float[m_RingLength]()), m_AdjustedR(0), m_AdjustedG(0), m_AdjustedB(0), m_InputR(0),
      m_InputG(0), m_InputB(0), m_ThresholdSquared(threshold * threshold),
      m_Reset(false), m_pRGBPalette(rgbPalette), m_pLookupPalette(lookupPalette)
{
}

CErrorDifuseDither::~CErrorDifuseDither()
{
    delete[] m_ErrorR;
    delete[] m_ErrorG;
    delete[] m_ErrorB;
}

unsigned CErrorDifuseDither::Dither(float r, float g, float b)
{
    AdjustForPreviousError(r, g, b);
    unsigned index;
    do
    {
        index = m_pLookupPalette ? m_pLookupPalette->GetColorIndex(unsigned(r * 255), unsigned(g * 255),
                                                                   unsigned(b * 255), 1, 256)
                                 : 0;
        unsigned pr = 0, pg = 0, pb = 0;
        if (m_pRGBPalette)
            m_pRGBPalette->GetRGB(index, &pr, &pg, &pb);
        r = pr / 255.0f;
        g = pg / 255.0f;
        b = pb / 255.0f;
    } while (CalculateNewError(r, g, b));
    return index;
}

unsigned CErrorDifuseDither::Dither(unsigned char r, unsigned char g, unsigned char b)
{
    return Dither(r / 255.0f, g / 255.0f, b / 255.0f);
}

namespace
{
template <class Visit> void ForEachPixel32(CFrame* frame, Visit visit)
{
    uint32_t const* rows = frame->GetYTable();
    Pixel32* bits = reinterpret_cast<Pixel32*>(frame->GetBuffer());
    if (!rows || !bits)
        return;
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
    {
        Pixel32* p = bits + rows[y];
        for (unsigned x = 0; x < frame->GetWidth(); ++x)
            visit(p[x]);
    }
    // The pixels were written in place: the frame's content is new.
    frame->NoteContentChanged();
}

// The float of a byte, byte / 255, and the levels k / 31 and k / 63: the
// same values the division gives, looked up.
struct SDitherTables
{
    float unit[256];
    float level31[32];
    float level63[64];
    SDitherTables()
    {
        for (unsigned i = 0; i < 256; ++i)
            unit[i] = i / 255.0f;
        for (unsigned k = 0; k < 32; ++k)
            level31[k] = float(k) / 31;
        for (unsigned k = 0; k < 64; ++k)
            level63[k] = float(k) / 63;
    }
};

SDitherTables const& DitherTables()
{
    static SDitherTables const s_Tables;
    return s_Tables;
}

// 565 quantising with diffusion; green to 63 levels for true 565, to 31 where
// it is rounded like the other two channels. Components stay within 0..1, so
// trunc(c x levels) is a level index.
template <unsigned GreenLevels>
inline void Quantize16(CErrorDifuseDither& ditherer, SDitherTables const& tables, float& r, float& g, float& b)
{
    float const* green = GreenLevels == 63 ? tables.level63 : tables.level31;
    do
    {
        r = tables.level31[unsigned(r * 31)];
        g = green[unsigned(g * float(GreenLevels))];
        b = tables.level31[unsigned(b * 31)];
    } while (ditherer.CalculateNewError(r, g, b));
}
} // namespace

void DitherFrameTo8(CFrame* frame)
{
    if (!frame || frame->GetBitDepth() != 32 || frame->IsRLE())
        return;
    CBlitType::EnsureGamePaletteTables();
    CPalette* game = CBlitType::GetGamePalette();
    CErrorDifuseDither ditherer(frame->GetWidth(), 0.5f, game, &CBlitType::InvGamePalette15);
    ForEachPixel32(frame,
                   [&](Pixel32& p)
                   {
                       unsigned const index = ditherer.Dither(p.r, p.g, p.b);
                       unsigned r, g, b;
                       game->GetRGB(index, &r, &g, &b);
                       p.r = uint8_t(r);
                       p.g = uint8_t(g);
                       p.b = uint8_t(b);
                   });
}

namespace
{
// The errors gathered for one pixel, one per channel.
struct SError3
{
    float r, g, b;
};

// One channel of a pixel of DitherFrameTo16: the input less the error
// gathered for it, clamped; its level; and the error it passes on, 1/16 of
// the difference. The same float operations, in the same order, as the
// ditherer's own.
inline float QuantizeChannel(float input, float gathered, float levels, float const* level, unsigned* out)
{
    float c = input - gathered;
    c = std::min(1.0f, std::max(0.0f, c));
    float const q = level[unsigned(c * levels)];
    *out = unsigned(q * 255);
    return (q - c) * 0.0625f;
}

// DitherFrameTo16 for frames at least three pixels wide, where every pixel
// hands its four shares to four different pixels. The ditherer's ring of
// width + 1 entries is laid out as two rows: the errors for the row being
// dithered and for the row below, plus the one share that the last pixel of
// a row hands two rows down (to the first pixel). Every pixel's error is the
// sum of its shares in the order the ring gathers them (the pixel above
// left, above, above right, then left), from 0, so the pixels are the
// ditherer's own; the threshold of 100.8 is never reached by colours within
// 0..1, so no pixel is quantised twice. The share for the next pixel, the
// last one it gathers, is carried in registers: the pixels form one chain
// (the last of a row hands on to the first of the next), and the chain's
// length is the time the dither takes.
void DitherRowsTo16(CFrame* frame)
{
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    uint32_t const* rows = frame->GetYTable();
    Pixel32* bits = reinterpret_cast<Pixel32*>(frame->GetBuffer());
    SDitherTables const& tables = DitherTables();
    float const* const unit = tables.unit;
    float const* const level31 = tables.level31;
    float const* const level63 = tables.level63;
    std::vector<SError3> errors(2 * size_t(width), SError3{0, 0, 0});
    SError3* current = errors.data();
    SError3* below = current + width;
    SError3 twoBelow = {0, 0, 0};          // for the first pixel two rows down
    float nextR = 0, nextG = 0, nextB = 0; // the next pixel's error, all its shares in
    for (unsigned y = 0; y < height; ++y)
    {
        below[0] = twoBelow;
        for (unsigned x = 1; x < width; ++x)
            below[x] = SError3{0, 0, 0};
        twoBelow = SError3{0, 0, 0};
        Pixel32* p = bits + rows[y];
        for (unsigned x = 0; x < width; ++x, ++p)
        {
            Pixel32 const in = *p;
            unsigned r, g, b;
            float const er = QuantizeChannel(unit[in.r], nextR, 31, level31, &r);
            float const eg = QuantizeChannel(unit[in.g], nextG, 63, level63, &g);
            float const eb = QuantizeChannel(unit[in.b], nextB, 31, level31, &b);
            *p = Pixel32{uint8_t(b), uint8_t(g), uint8_t(r), in.a};
            // 3/16 below left; the first pixel's goes to the end of its own
            // row, the last pixel's nowhere.
            if (x + 1 != width)
            {
                SError3& left = x == 0 ? current[width - 1] : below[x - 1];
                left.r += 3 * er;
                left.g += 3 * eg;
                left.b += 3 * eb;
            }
            below[x].r += 5 * er;
            below[x].g += 5 * eg;
            below[x].b += 5 * eb;
            // 1/16 below right; the last pixel's two rows down, the last but
            // one's nowhere.
            if (x + 2 != width)
            {
                SError3& right = x + 1 == width ? twoBelow : below[x + 1];
                right.r += 1 * er;
                right.g += 1 * eg;
                right.b += 1 * eb;
            }
            // 7/16 to the next pixel in memory order, after all its others.
            SError3 const& next = x + 1 < width ? current[x + 1] : below[0];
            nextR = next.r + 7 * er;
            nextG = next.g + 7 * eg;
            nextB = next.b + 7 * eb;
        }
        std::swap(current, below);
    }
    // The pixels were written in place: the frame's content is new.
    frame->NoteContentChanged();
}
} // namespace

void DitherFrameTo16(CFrame* frame)
{
    if (!frame || frame->GetBitDepth() != 32 || frame->IsRLE() || !frame->GetBuffer() || !frame->GetYTable())
        return;
    if (frame->GetWidth() >= 3)
    {
        DitherRowsTo16(frame);
        return;
    }
    CErrorDifuseDither ditherer(frame->GetWidth(), 100.8f, nullptr, nullptr);
    SDitherTables const& tables = DitherTables();
    ForEachPixel32(frame,
                   [&](Pixel32& p)
                   {
                       float r = tables.unit[p.r], g = tables.unit[p.g], b = tables.unit[p.b];
                       ditherer.AdjustForPreviousError(r, g, b);
                       Quantize16<63>(ditherer, tables, r, g, b);
                       p.r = uint8_t(r * 255);
                       p.g = uint8_t(g * 255);
                       p.b = uint8_t(b * 255);
                   });
}

// ---- Pixel converters --------------------------------------------------

unsigned CPixel24To8::Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette)
{
    for (unsigned i = 0; i < count; ++i, in += 3)
        out[i] = palette->GetColorIndex(in[2], in[1], in[0], 1, 255);
    return count;
}

unsigned CPixel32To8::Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const* palette)
{
    for (unsigned i = 0; i < count; ++i, in += 4)
        out[i] = palette->GetColorIndex(in[2], in[1], in[0], 1, 255);
    return count;
}

unsigned CPixel24To16::Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const*)
{
    Prepare565();
    for (unsigned i = 0; i < count; ++i, in += 3)
    {
        uint16_t const v = To565(in[2], in[1], in[0]);
        std::memcpy(out + 2 * i, &v, 2);
    }
    return 2 * count;
}

unsigned CPixel32To16Color::Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const*)
{
    Prepare565();
    for (unsigned i = 0; i < count; ++i, in += 4)
    {
        uint16_t const v = To565(in[2], in[1], in[0]);
        std::memcpy(out + 2 * i, &v, 2);
    }
    return 2 * count;
}

unsigned CPixel32To24Color::Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const*)
{
    for (unsigned i = 0; i < count; ++i, in += 4, out += 3)
    {
        uint8_t const b = in[0], g = in[1], r = in[2];
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
    return 3 * count;
}

unsigned CPixel32ToAlpha::Convert(uint8_t const* in, uint8_t* out, unsigned count, CPalette const*)
{
    for (unsigned i = 0; i < count; ++i, in += 4)
        out[i] = in[3];
    return count;
}

template <class Converter>
void CRLEChangeBitDepth<Converter>::Compress(uint8_t* buffer, uint32_t* scanTable, unsigned width,
                                             unsigned height, bool keepControl, CPalette const* palette)
{
    if (buffer == nullptr || scanTable == nullptr)
        return;
    uint32_t out = 4;
    for (unsigned y = 0; y < height; ++y)
    {
        uint32_t in = scanTable[y];
        scanTable[y] = out;
        unsigned consumed = 0;
        while (consumed < width)
        {
            uint8_t const c = buffer[in++];
            if (keepControl)
                buffer[out++] = c;
            unsigned const n = (c & RLE_SKIP) ? (c & RLE_SKIP_MASK) : (c & RLE_COUNT_MASK);
            if (!(c & RLE_SKIP))
            {
                // A literal converts its n pixels, a fill its one pixel.
                unsigned const stored = (c & RLE_LITERAL) ? n : 1;
                out += Converter::Convert(buffer + in, buffer + out, stored, palette);
                in += stored * Converter::InSize;
            }
            consumed += n;
        }
    }
    std::memcpy(buffer, &out, 4);
}

template struct CRLEChangeBitDepth<CPixel24To8>;
template struct CRLEChangeBitDepth<CPixel32To8>;
template struct CRLEChangeBitDepth<CPixel24To16>;
template struct CRLEChangeBitDepth<CPixel32To16Color>;
template struct CRLEChangeBitDepth<CPixel32To24Color>;
template struct CRLEChangeBitDepth<CPixel32ToAlpha>;

// ---- The depth-change filter -------------------------------------------

CFilterChangeBitDepth::CFilterChangeBitDepth(bool dither, unsigned depth)
    : CFrameFilter(FILTER_CHANGE_BIT_DEPTH), m_Depth(depth), m_Dither(dither)
{
}

CFrameFilter* CFilterChangeBitDepth::Clone()
{
    return new CFilterChangeBitDepth(m_Dither, m_Depth);
}

bool CFilterChangeBitDepth::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = TemplateSafeCast<CFrame>(surface);
    if (frame == nullptr)
        return true;
    if (!frame->HasBits())
    {
        frame->SetDepthFlags(m_Depth);
        return true;
    }
    if (frame->GetBitDepth() == m_Depth)
        return true;
    if (m_Depth == 16)
        ChangeTo16Bit(frame, nullptr);
    else if (m_Depth == 24)
        ChangeTo24Bit(frame, nullptr);
    else if (m_Depth == 8)
    {
        CBlitType::EnsureGamePaletteTables();
        ChangeTo8Bit(frame, &CBlitType::InvGamePalette15);
    }
    return true;
}

namespace
{
template <class Converter>
void ConvertStream(uint8_t* buffer, uint32_t* table, CFrame* frame, bool keep, CPalette const* palette)
{
    CRLEChangeBitDepth<Converter>::Compress(buffer, table, frame->GetWidth(), frame->GetHeight(), keep,
                                            palette);
}

// Plain pixels, row by row through the scan table (pixel offsets), in place:
// each output pixel is no larger than its input, so rows never overlap
// unread input.
template <class Convert> void ConvertPlain(CFrame* frame, unsigned inSize, unsigned outSize, Convert convert)
{
    uint8_t* bits = frame->GetBuffer();
    uint32_t const* rows = frame->GetYTable();
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
    {
        uint8_t const* in = bits + size_t(rows[y]) * inSize;
        uint8_t* out = bits + size_t(rows[y]) * outSize;
        for (unsigned x = 0; x < frame->GetWidth(); ++x, in += inSize, out += outSize)
            convert(in, out);
    }
}
} // namespace

bool CFilterChangeBitDepth::ChangeTo16Bit(CFrame* frame, CPalette*)
{
    unsigned const depth = frame->GetBitDepth();
    uint32_t const flags = frame->GetFlags();
    if (flags & FRAME_RLE_COLOR0)
        return true; // five-level streams have no 16-bit form
    if (flags & FRAME_RLE_ALPHA8)
    {
        if (depth == 32)
        {
            ConvertStream<CPixel32To16Color>(frame->GetBuffer(), frame->GetYTable(), frame, true, nullptr);
            ConvertStream<CPixel32To16Color>(frame->GetBuffer80(), frame->GetYTable80(), frame, true,
                                             nullptr);
            ConvertStream<CPixel32ToAlpha>(frame->GetBuffer60(), frame->GetYTable60(), frame, false, nullptr);
        }
        else if (depth == 24)
        {
            // Band 60 already holds alpha bytes.
            ConvertStream<CPixel24To16>(frame->GetBuffer(), frame->GetYTable(), frame, true, nullptr);
            ConvertStream<CPixel24To16>(frame->GetBuffer80(), frame->GetYTable80(), frame, true, nullptr);
        }
        else
            return true;
        frame->SetDepthFlags(16);
        return true;
    }
    if (depth != 32 && depth != 24)
        return true; // 8-bit pixels would grow: left as they are
    unsigned const inSize = depth / 8;
    Prepare565();
    if (!m_Dither)
    {
        ConvertPlain(frame, inSize, 2,
                     [](uint8_t const* in, uint8_t* out)
                     {
                         uint16_t const v = To565(in[2], in[1], in[0]);
                         std::memcpy(out, &v, 2);
                     });
    }
    else
    {
        CErrorDifuseDither ditherer(frame->GetWidth(), 0.5f, nullptr, nullptr);
        SDitherTables const& tables = DitherTables();
        ConvertPlain(frame, inSize, 2,
                     [&](uint8_t const* in, uint8_t* out)
                     {
                         float r = tables.unit[in[2]], g = tables.unit[in[1]], b = tables.unit[in[0]];
                         ditherer.AdjustForPreviousError(r, g, b);
                         Quantize16<31>(ditherer, tables, r, g, b);
                         uint16_t const v = To565(uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255));
                         std::memcpy(out, &v, 2);
                     });
    }
    frame->SetDepthFlags(16);
    return true;
}

bool CFilterChangeBitDepth::ChangeTo24Bit(CFrame* frame, CPalette*)
{
    unsigned const depth = frame->GetBitDepth();
    uint32_t const flags = frame->GetFlags();
    if (depth != 32 || (flags & FRAME_RLE_COLOR0))
        return true;
    if (flags & FRAME_RLE_ALPHA8)
    {
        ConvertStream<CPixel32To24Color>(frame->GetBuffer(), frame->GetYTable(), frame, true, nullptr);
        ConvertStream<CPixel32To24Color>(frame->GetBuffer80(), frame->GetYTable80(), frame, true, nullptr);
        ConvertStream<CPixel32ToAlpha>(frame->GetBuffer60(), frame->GetYTable60(), frame, false, nullptr);
        frame->SetDepthFlags(24);
        return true;
    }
    uint32_t const* rows = frame->GetYTable();
    Pixel32 const* bits = reinterpret_cast<Pixel32 const*>(frame->GetBuffer());
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
        for (unsigned x = 0; x < frame->GetWidth(); ++x)
            if (bits[rows[y] + x].a < 250)
                return true; // translucent pixels need their alpha: stays 32-bit
    ConvertPlain(frame, 4, 3,
                 [](uint8_t const* in, uint8_t* out)
                 {
                     uint8_t const b = in[0], g = in[1], r = in[2];
                     out[0] = b;
                     out[1] = g;
                     out[2] = r;
                 });
    frame->SetDepthFlags(24);
    return true;
}

bool CFilterChangeBitDepth::ChangeTo8Bit(CFrame* frame, CPalette* palette)
{
    unsigned const depth = frame->GetBitDepth();
    uint32_t const flags = frame->GetFlags();
    if (flags & FRAME_RLE_ALPHA8)
        return true; // alpha streams have no 8-bit form the renderer draws
    if (flags & FRAME_RLE_COLOR0)
    {
        if (depth == 24)
            ConvertStream<CPixel24To8>(frame->GetBuffer(), frame->GetYTable(), frame, true, palette);
        else if (depth == 32)
        {
            ConvertStream<CPixel32To8>(frame->GetBuffer(), frame->GetYTable(), frame, true, palette);
            ConvertStream<CPixel32To8>(frame->GetBuffer80(), frame->GetYTable80(), frame, true, palette);
            ConvertStream<CPixel32To8>(frame->GetBuffer60(), frame->GetYTable60(), frame, true, palette);
            ConvertStream<CPixel32To8>(frame->GetBuffer40(), frame->GetYTable40(), frame, true, palette);
            ConvertStream<CPixel32To8>(frame->GetBuffer20(), frame->GetYTable20(), frame, true, palette);
        }
        else
            return true;
        frame->SetDepthFlags(8);
        return true;
    }
    return ChangeUnCompressedTo8Bit(frame, palette);
}

bool CFilterChangeBitDepth::ChangeUnCompressedTo8Bit(CFrame* frame, CPalette*)
{
    unsigned const depth = frame->GetBitDepth();
    if (depth != 32 && depth != 24 && depth != 16)
        return true;
    CBlitType::EnsureGamePaletteTables();
    CPalette const& lookup = CBlitType::InvGamePalette15;
    unsigned const inSize = depth / 8;
    auto channels = [depth](uint8_t const* in, unsigned* r, unsigned* g, unsigned* b)
    {
        if (depth == 16)
        {
            unsigned const v = unsigned(in[0]) | unsigned(in[1]) << 8;
            *r = GetRed_16_0To255(v);
            *g = GetGreen_16_0To255(v);
            *b = GetBlue_16_0To255(v);
        }
        else
        {
            *b = in[0];
            *g = in[1];
            *r = in[2];
        }
    };
    if (!m_Dither)
    {
        ConvertPlain(frame, inSize, 1,
                     [&](uint8_t const* in, uint8_t* out)
                     {
                         unsigned r, g, b;
                         channels(in, &r, &g, &b);
                         *out = lookup.GetColorIndex(r, g, b, 1, 255);
                     });
    }
    else
    {
        CErrorDifuseDither ditherer(frame->GetWidth(), 0.5f, CBlitType::GetGamePalette(),
                                    &CBlitType::InvGamePalette15);
        ConvertPlain(frame, inSize, 1,
                     [&](uint8_t const* in, uint8_t* out)
                     {
                         unsigned r, g, b;
                         channels(in, &r, &g, &b);
                         *out = uint8_t(ditherer.Dither(uint8_t(r), uint8_t(g), uint8_t(b)));
                     });
    }
    frame->SetDepthFlags(8);
    return true;
}
