// The run-length encoder filter and its encoder instances.

#include "graphics/frames/CFilterRLEColor0.h"

#include "graphics/frames/CFrame.h"
#include "graphics/frames/DepthConversion.h"
#include "graphics/frames/RGB565.h"
#include "graphics/render/CBlitType.h"

#include <algorithm>
#include <vector>

unsigned g_EnableRLE = 1;
unsigned g_MinFillSize = 8;
int64_t CFilterRLEColor0::BytesSaved = 0;

bool IsSame32As8NoAlpha::TestPixel(Pixel32 const& a, Pixel32 const& b)
{
    CPalette const& lookup = CBlitType::InvGamePalette15;
    return lookup.GetColorIndex(a.r, a.g, a.b, 1, 255) == lookup.GetColorIndex(b.r, b.g, b.b, 1, 255);
}


namespace
{
// The encoders' work area: kept from frame to frame and only grown, so its
// memory is in use already when a picture is encoded (a new block of the
// worst-case size would be fresh memory, page by page, for every picture).
// Process-wide like the rest of the encoder's state (single-threaded); not
// per thread, since a thread's objects would keep the library loaded.
uint8_t* WorkArea(size_t bytes)
{
    static std::vector<uint8_t> s_Work;
    if (s_Work.size() < bytes)
    {
        s_Work.clear();
        s_Work.shrink_to_fit();
        s_Work.resize(bytes);
    }
    return s_Work.data();
}
} // namespace

template <class Pixel, class Transparent, class Same, uint32_t Flag>
unsigned CompressFuncTemplate<Pixel, Transparent, Same, Flag>::EncodeIntoWorkArea(CFrame const* frame,
                                                                               uint8_t** work,
                                                                               uint32_t** table)
{
    unsigned const width = frame->GetWidth();
    unsigned const height = frame->GetHeight();
    uint8_t const* bits = frame->GetBuffer();
    uint32_t const* rows = frame->GetYTable();
    *table = nullptr;
    if (bits == nullptr || rows == nullptr)
        return 0;

    // Worst case per pixel: a one-pixel literal (control byte and pixel).
    uint8_t* const out = WorkArea(4 + size_t(width) * height * (1 + sizeof(Pixel)));
    uint32_t* rowStarts = CFrame::AllocateScanTable(std::max(height, 2u));
    Prepare565();
    unsigned position = 4;
    for (unsigned y = 0; y < height; ++y)
    {
        rowStarts[y] = position;
        unsigned column = 0;
        CompressRLE(reinterpret_cast<Pixel const*>(bits) + rows[y], column, width, out, position);
    }
    for (unsigned y = height; y < std::max(height, 2u); ++y)
        rowStarts[y] = position;
    CFilterRLEColor0::BytesSaved += int64_t(width) * height * sizeof(Pixel) - int64_t(position);
    std::memcpy(out, &position, 4);
    *work = out;
    *table = rowStarts;
    return position;
}

template <class Pixel, class Transparent, class Same, uint32_t Flag>
uint8_t* CompressFuncTemplate<Pixel, Transparent, Same, Flag>::Encode(CFrame const* frame, uint32_t** table)
{
    uint8_t* work;
    unsigned const length = EncodeIntoWorkArea(frame, &work, table);
    if (!length)
        return nullptr;
    uint8_t* encoded = CFrame::AllocateBufferToOverwrite(length);
    std::memcpy(encoded, work, length);
    return encoded;
}

template <class Pixel, class Transparent, class Same, uint32_t Flag>
bool CompressFuncTemplate<Pixel, Transparent, Same, Flag>::Compress(CFrame* frame)
{
    uint8_t* work;
    uint32_t* table;
    unsigned const length = EncodeIntoWorkArea(frame, &work, &table);
    if (!length)
        return true;
    // The pixels go first, so that the streams' block can take their memory.
    frame->ReplaceBits(nullptr, nullptr);
    uint8_t* encoded = CFrame::AllocateBufferToOverwrite(length);
    std::memcpy(encoded, work, length);
    frame->ReplaceBits(encoded, table);
    frame->SetFlags(frame->GetFlags() | Flag);
    return true;
}

namespace
{
typedef CompressFuncTemplate<uint8_t, IsTotalyTransparent8, IsSame<uint8_t>, FRAME_RLE_COLOR0> Compress8;
typedef CompressFuncTemplate<uint16_t, IsTotalyTransparent16, IsSame<uint16_t>, FRAME_RLE_ALPHA8> Compress16;
typedef CompressFuncTemplate<Pixel32, IsTotalyTransparent32, IsSame32As8NoAlpha, FRAME_RLE_COLOR0>
    Compress5Level;
typedef CompressFuncTemplate<Pixel32, IsTotalyTransparent32, IsSame32As16NoAlpha, FRAME_RLE_ALPHA8>
    Compress16Main;
typedef CompressFuncTemplate<Pixel32, IsTotalyTransparent32, IsSame32As16Alpha, FRAME_RLE_ALPHA8>
    Compress16Band;
// The translucent pixels straight from the whole picture: every pixel outside
// the translucent range counts as transparent, which encodes exactly as the
// picture with those pixels cleared (runs and fills look only at pixels that
// are not transparent).
struct IsNotTranslucent8BitAlpha
{
    static bool Test(Pixel32 const& p) { return !(p.a > 5 && p.a <= 250); }
};
typedef CompressFuncTemplate<Pixel32, IsNotTranslucent8BitAlpha, IsSame32As16Alpha, FRAME_RLE_ALPHA8>
    Compress16Translucent;
typedef CompressFuncTemplate<Pixel32, IsNotTranslucent8BitAlpha, IsSame32As24Alpha, FRAME_RLE_ALPHA8>
    Compress24Translucent;
typedef CompressFuncTemplate<Pixel32, IsTotalyTransparent32, IsSame32As24NoAlpha, FRAME_RLE_ALPHA8>
    Compress24Main;
typedef CompressFuncTemplate<Pixel32, IsTotalyTransparent32, IsSame32As24Alpha, FRAME_RLE_ALPHA8>
    Compress24Band;

void ClearBands(CFrame* frame)
{
    for (unsigned band : {20u, 40u, 60u, 80u})
        frame->ReplaceBand(band, nullptr, nullptr);
}

// Moves an encoded band frame's stream into one band of the frame.
void MoveIntoBand(CFrame* frame, unsigned band, CFrame* from)
{
    uint32_t* table = nullptr;
    uint8_t* bits = from->DetachBits(&table);
    frame->ReplaceBand(band, bits, table);
}

// Gives one band of the frame a copy of an encoded stream and its scan table
// (max(height, 2) entries).
void CopyIntoBand(CFrame* frame, unsigned band, uint8_t const* stream, uint32_t const* rows, unsigned height)
{
    uint32_t length;
    std::memcpy(&length, stream, 4);
    uint8_t* bits = CFrame::AllocateBufferToOverwrite(length);
    std::memcpy(bits, stream, length);
    unsigned const entries = std::max(height, 2u);
    uint32_t* table = CFrame::AllocateScanTable(entries);
    std::memcpy(table, rows, entries * sizeof(uint32_t));
    frame->ReplaceBand(band, bits, table);
}

// Whether a plain 32-bit frame holds a pixel of alpha 6..250.
bool HasTranslucentPixel(CFrame const* frame)
{
    uint32_t const* rows = frame->GetYTable();
    Pixel32 const* bits = reinterpret_cast<Pixel32 const*>(frame->GetBuffer());
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
        for (unsigned x = 0; x < frame->GetWidth(); ++x)
            if (uint8_t(bits[rows[y] + x].a - 6) <= 250 - 6)
                return true;
    return false;
}

// Alpha ranges of the five levels: main (229, 255], band 80 (178, 229],
// band 60 (127, 178], band 40 (76, 127], band 20 (25, 76].
struct Level
{
    unsigned band, low, high;
};
Level const kLevels[] = {{80, 178, 229}, {60, 127, 178}, {40, 76, 127}, {20, 25, 76}};

// dst becomes a plain 32-bit copy of src's pixels.
void CopyPixels32(CFrame* dst, CFrame const* src)
{
    dst->Initialize(src->GetWidth(), src->GetHeight(), 32);
    uint32_t const* srcRows = src->GetYTable();
    uint32_t const* dstRows = dst->GetYTable();
    if (!dst->HasBits() || !src->HasBits())
        return;
    for (unsigned y = 0; y < src->GetHeight(); ++y)
        std::memcpy(dst->GetBuffer() + 4 * size_t(dstRows[y]), src->GetBuffer() + 4 * size_t(srcRows[y]),
                    4 * size_t(src->GetWidth()));
}

// Keeps only the pixels whose alpha lies in (low, high]; others become 0.
void KeepAlphaRange(CFrame* frame, unsigned low, unsigned high)
{
    uint32_t const* rows = frame->GetYTable();
    Pixel32* bits = reinterpret_cast<Pixel32*>(frame->GetBuffer());
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
        for (unsigned x = 0; x < frame->GetWidth(); ++x)
        {
            Pixel32& p = bits[rows[y] + x];
            if (!(p.a > low && p.a <= high))
                p = Pixel32{0, 0, 0, 0};
        }
}
} // namespace

CFilterRLEColor0::CFilterRLEColor0(ALPHA_TYPE alphaType)
    : CFrameFilter(FILTER_RLE_COLOR0), m_AlphaType(alphaType)
{
}

CFrameFilter* CFilterRLEColor0::Clone()
{
    return new CFilterRLEColor0(m_AlphaType);
}

void CFilterRLEColor0::SetAlphaBits(CFrame* destination, CFrame* source, unsigned low, unsigned high)
{
    unsigned const width = source->GetWidth(), height = source->GetHeight();
    if (source->GetBitDepth() != 32)
    {
        destination->Initialize(width, height, source->GetBitDepth());
        return;
    }
    // Every pixel is written below.
    destination->SetStates(destination->AllocateBitsToOverwrite(width, height, 32), 1);
    if (!destination->HasBits())
        return;
    high = std::min(high, 255u);
    uint32_t const* srcRows = source->GetYTable();
    uint32_t const* dstRows = destination->GetYTable();
    Pixel32 const* src = reinterpret_cast<Pixel32 const*>(source->GetBuffer());
    Pixel32* dst = reinterpret_cast<Pixel32*>(destination->GetBuffer());
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            Pixel32 const p = src[srcRows[y] + x];
            dst[dstRows[y] + x] = (p.a > low && p.a <= high) ? p : Pixel32{0, 0, 0, 0};
        }
}

bool CFilterRLEColor0::Do32BitCompress5LevelAlpha(CFrame* frame)
{
    if (frame->IsRLE())
        return false;
    CBlitType::EnsureGamePaletteTables();
    CFrame bands[4];
    for (int i = 0; i < 4; ++i)
        SetAlphaBits(&bands[i], frame, kLevels[i].low, kLevels[i].high);
    KeepAlphaRange(frame, 229, 255);
    if (GetDitherSetting())
        DitherFrameTo8(frame);
    Compress5Level::Compress(frame);
    for (int i = 0; i < 4; ++i)
    {
        if (bands[i].HasBitsSet())
        {
            Compress5Level::Compress(&bands[i]);
            MoveIntoBand(frame, kLevels[i].band, &bands[i]);
        }
        else
            frame->ReplaceBand(kLevels[i].band, nullptr, nullptr);
    }
    return true;
}

bool CFilterRLEColor0::Do32BitCompress8BitAlpha(CFrame* frame)
{
    if (frame->IsRLE())
        return false;
    unsigned const depth = GetPostFilterDepth();
    if (depth != 16 && depth != 24)
        return false;
    // The translucent pixels (alpha 6..250) are encoded first, from the
    // picture as it is, into the colour stream and (a copy) the stream that
    // the depth change turns into their alpha bytes.
    uint8_t* translucent = nullptr;
    uint32_t* translucentRows = nullptr;
    int64_t const savedBefore = BytesSaved;
    if (HasTranslucentPixel(frame))
        translucent = depth == 16 ? Compress16Translucent::Encode(frame, &translucentRows)
                                  : Compress24Translucent::Encode(frame, &translucentRows);
    BytesSaved += BytesSaved - savedBefore; // the copy counts as an encoding of its own

    KeepAlphaRange(frame, 250, 255);
    bool const dither = GetDitherSetting();
    if (depth == 16)
    {
        if (dither)
            DitherFrameTo16(frame);
        Compress16Main::Compress(frame);
    }
    else
        Compress24Main::Compress(frame);

    ClearBands(frame);
    if (translucent)
    {
        CopyIntoBand(frame, 60, translucent, translucentRows, frame->GetHeight());
        frame->ReplaceBand(80, translucent, translucentRows);
    }
    return true;
}

bool CFilterRLEColor0::ProcessFrame(CFrameInterface* surface, CRect const*)
{
    CFrame* frame = TemplateSafeCast<CFrame>(surface);
    if (g_EnableRLE == 0 || frame == nullptr || !frame->HasBits())
        return true;
    if (frame->IsRLE())
        return false;
    int const offsetX = frame->GetUpperLeftOffsetX(), offsetY = frame->GetUpperLeftOffsetY();
    unsigned const postDepth = GetPostFilterDepth();
    bool ok;
    switch (frame->GetBitDepth())
    {
    case 8:
        ok = Compress8::Compress(frame);
        ClearBands(frame);
        break;
    case 16:
        // A plain 16-bit frame may carry an alpha plane in band 80; the
        // encoded frame has only its main stream.
        ok = Compress16::Compress(frame);
        ClearBands(frame);
        break;
    case 24:
    {
        CFrame wide;
        wide.Initialize(frame->GetWidth(), frame->GetHeight(), 32);
        uint8_t const* src = frame->GetBuffer();
        uint32_t const* srcRows = frame->GetYTable();
        Pixel32* dst = reinterpret_cast<Pixel32*>(wide.GetBuffer());
        uint32_t const* dstRows = wide.GetYTable();
        for (unsigned y = 0; y < frame->GetHeight(); ++y)
            for (unsigned x = 0; x < frame->GetWidth(); ++x)
            {
                uint8_t const* p = src + 3 * (size_t(srcRows[y]) + x);
                dst[dstRows[y] + x] = Pixel32{p[0], p[1], p[2], 255};
            }
        CopyPixels32(frame, &wide);
        if (postDepth == 8)
            ok = Do32BitCompress5LevelAlpha(frame);
        else if (postDepth == 16)
            ok = Do32BitCompress8BitAlpha(frame);
        else
            ok = false;
        break;
    }
    case 32:
        // At 8 bits the renderer draws only the five-level form.
        if (m_AlphaType == ALPHA_5_LEVEL || postDepth == 8)
            ok = Do32BitCompress5LevelAlpha(frame);
        else if (m_AlphaType == ALPHA_8_BIT)
            ok = Do32BitCompress8BitAlpha(frame);
        else
            ok = false;
        break;
    default:
        ok = false;
        break;
    }
    frame->SetUpperLeftOffset(offsetX, offsetY);
    return ok;
}
