/*
 * Reads and writes Targa pictures for the engine's frames. Reading checks the header and the least
 * possible data size before touching the frame, then takes one file row at a time: unpack it,
 * mirror it if needed, and store it at the frame's depth. Writing first brings 16-bit and
 * run-length frames into a plain copy, then packs each row by itself, bottom row first. Reader and
 * writer both keep packets within a row, and pixels are in blue, green, red order in the file. A
 * kick-start object at the end puts the handler forward for registration.
 */
#include "graphics/images/CTGAFileIO.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/files/CFile.h"
#include "core/messages/CKickStart.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CPalette.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CBlitNormal.h"

NIMBREL_IMPLEMENT_CLASS(CTGAFileIO, CFrameImageIO, 1.0f)

unsigned TGABytesPerLine = 0;

CTGAFileIO::CTGAFileIO()
{
    InitProperties();
}

CTGAFileIO::~CTGAFileIO()
{
    FreeProperties();
}

void CTGAFileIO::AddProperties() {}

namespace
{

// Two kinds of value share this enum: the first three are compared with the header's image type,
// the last two are bits tested in its descriptor byte.
enum : uint8_t
{
    TGA_TRUE_COLOR = 2,
    TGA_RLE_COLOR_MAPPED = 9,
    TGA_RLE_TRUE_COLOR = 10,
    TGA_RIGHT_TO_LEFT = 0x10,
    TGA_TOP_ROW_FIRST = 0x20,
};

// Targa stores its 16-bit numbers low byte first: the bytes 0x80, 0x02 give 0x280, which is 640.
// Building the value from bytes works on any host byte order and alignment.
uint16_t Get16(unsigned char const* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Counterpart of Get16. Only the low 16 bits of value are stored.
void Put16(unsigned char* p, unsigned value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// Decodes the packets of one row into row (width pixels of pixelSize bytes).
// A packet that runs past the row's end, or data that ends inside the row,
// refuses the row. pos advances past the row's packets.
bool DecodeRLERow(unsigned char const* data, unsigned length, unsigned* pos, unsigned char* row, unsigned width,
                  unsigned pixelSize)
{
    // Works on a local position, so a refused row leaves *pos where it was, though part of the row
    // may already be written.
    unsigned p = *pos;
    unsigned x = 0;
    while (x < width)
    {
        if (p >= length)
            return false;
        unsigned const header = data[p++];
        // The low seven bits hold the count less one, so a packet covers 1 to 128 pixels. Header
        // 0x83 repeats the next pixel four times; 0x03 is followed by four separate pixels.
        unsigned const count = (header & 0x7F) + 1;
        // Compared with the room left, not as x + count. As x never passes width, the subtraction
        // cannot wrap, and this test keeps the writes below inside the row.
        if (count > width - x)
            return false;
        unsigned char* out = row + x * pixelSize;
        if (header & 0x80)
        {
            // p is at most length here, since the header byte was read from inside the data, so
            // the subtraction cannot wrap.
            if (length - p < pixelSize)
                return false;
            for (unsigned i = 0; i < count; ++i)
                memcpy(out + i * pixelSize, data + p, pixelSize);
            p += pixelSize;
        }
        else
        {
            unsigned const bytes = count * pixelSize;
            if (length - p < bytes)
                return false;
            memcpy(out, data + p, bytes);
            p += bytes;
        }
        x += count;
    }
    *pos = p;
    return true;
}

// Reverses the order of the row's pixels in place.
void MirrorRow(unsigned char* row, unsigned width, unsigned pixelSize)
{
    // Needs a width of at least 1, because width - 1 would wrap at 0; the reader refuses empty
    // pictures earlier. The swap buffer limits pixels to four bytes. With an odd width the
    // pointers meet on the middle pixel, which stays in place.
    unsigned char* left = row;
    unsigned char* right = row + (width - 1) * pixelSize;
    unsigned char swap[4];
    for (; left < right; left += pixelSize, right -= pixelSize)
    {
        memcpy(swap, left, pixelSize);
        memcpy(left, right, pixelSize);
        memcpy(right, swap, pixelSize);
    }
}

// Stores one source row (blue, green, red[, alpha]) at the frame's depth.
bool StoreRow(unsigned char* out, unsigned char const* row, unsigned width, unsigned sourceSize, unsigned depth)
{
    // The frame's depth selects the conversion. Alpha survives only from a 32-bit source into a
    // 32-bit frame; the other depths skip it by stepping sourceSize bytes. A depth not listed
    // refuses the row.
    switch (depth)
    {
    case 32:
        if (sourceSize == 4)
            memcpy(out, row, width * 4);
        else
            for (unsigned x = 0; x < width; ++x, row += 3, out += 4)
            {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
                // A 24-bit source has no alpha: pure black is the transparent colour.
                out[3] = (row[0] | row[1] | row[2]) ? 255 : 0;
            }
        return true;
    case 24:
        for (unsigned x = 0; x < width; ++x, row += sourceSize, out += 3)
        {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
        }
        return true;
    case 16:
    {
        uint16_t* out16 = reinterpret_cast<uint16_t*>(out);
        // The file holds blue first while RGBTo16Bit takes red first, hence the reversed indices.
        for (unsigned x = 0; x < width; ++x, row += sourceSize)
            out16[x] = static_cast<uint16_t>(CBlitType::RGBTo16Bit(row[2], row[1], row[0]));
        return true;
    }
    case 8:
        // Must come before the lookups in InvGamePalette15. Pure black gets index 0 directly,
        // without a lookup.
        CBlitType::EnsureGamePaletteTables();
        for (unsigned x = 0; x < width; ++x, row += sourceSize)
            out[x] = (row[0] | row[1] | row[2])
                         ? CBlitType::InvGamePalette15.GetColorIndex(row[2], row[1], row[0], 1, 256)
                         : 0;
        return true;
    default:
        return false;
    }
}

// A short write counts as a failure, so callers need only one test.
bool WriteAll(CFile* file, void const* data, unsigned n)
{
    return file->Write(data, n) == n;
}

} // namespace

// Fills the header and tells whether the picture is of an accepted kind: no colour map, 24 or 32
// bits per pixel, and one of three image types. With too little data the header is left untouched;
// with an unaccepted kind it is filled all the same, so its fields mean something only after true.
bool ReadTGAInfo(unsigned char const* data, unsigned length, STargaHeader* header)
{
    if (!data || length < kTGAHeaderSize || !header)
        return false;
    header->m_IdLength = data[0];
    header->m_ColorMapType = data[1];
    header->m_ImageType = data[2];
    header->m_FirstEntry = Get16(data + 3);
    header->m_ColorMapLength = Get16(data + 5);
    header->m_ColorMapBits = data[7];
    header->m_XOrigin = Get16(data + 8);
    header->m_YOrigin = Get16(data + 10);
    header->m_Width = Get16(data + 12);
    header->m_Height = Get16(data + 14);
    header->m_BitsPerPixel = data[16];
    header->m_Descriptor = data[17];
    return header->m_ColorMapType == 0 &&
           (header->m_ImageType == TGA_TRUE_COLOR || header->m_ImageType == TGA_RLE_COLOR_MAPPED ||
            header->m_ImageType == TGA_RLE_TRUE_COLOR) &&
           (header->m_BitsPerPixel == 24 || header->m_BitsPerPixel == 32);
}

// Counts how many pixels from next on differ from the one just before them, stopping at the first
// equal pair or at maximum. For A B C C, with previous at A, next at B and a maximum of 3, the
// result is 2: B and C differ from their neighbours, the second C does not. The maximum is tested
// first, so with 0 next is never read and may point past the row.
unsigned GetDifLength(unsigned char const* previous, unsigned char const* next, unsigned pixelSize,
                      unsigned maximum)
{
    unsigned char last[4];
    memcpy(last, previous, pixelSize);
    unsigned n = 0;
    while (n < maximum && memcmp(last, next, pixelSize) != 0)
    {
        memcpy(last, next, pixelSize);
        next += pixelSize;
        ++n;
    }
    return n;
}

// Packs one row and returns the bytes written. Each packet costs one header byte and covers at
// least one pixel, so out needs room for width * (1 + pixelSize) bytes. A 24-bit row of 300 equal
// pixels becomes runs of 128, 128 and 44, 12 bytes in all.
unsigned EncodeTGARow(unsigned char* out, unsigned char const* row, unsigned width, unsigned pixelSize)
{
    unsigned char* const start = out;
    unsigned p = 0;
    while (p < width)
    {
        unsigned const left = width - p;
        // The number of pixels after the current one that this packet may reach, capped at 127
        // because the header has seven bits for it.
        unsigned const m = left - 1 < 127 ? left - 1 : 127;
        unsigned char const* pixel = row + p * pixelSize;
        unsigned n = 0;
        while (n < m && memcmp(pixel + (n + 1) * pixelSize, pixel, pixelSize) == 0)
            ++n;
        if (pixelSize == 1)
        {
            // n counts the repeats after the first pixel, so a run needs three equal pixels here.
            // With one-byte pixels, a run of two takes two bytes, no fewer than the pixels
            // themselves.
            if (n >= 2)
            {
                *out++ = static_cast<unsigned char>(0x80 | n);
                *out++ = *pixel;
                p += n + 1;
            }
            else
            {
                // Palette rows: literals take the rest of the packet's reach,
                // later runs included.
                unsigned const k = m > 1 ? m : 1;
                *out++ = static_cast<unsigned char>(k - 1);
                memcpy(out, pixel, k);
                out += k;
                p += k;
            }
            continue;
        }
        // For wider pixels two equal ones are enough for a run, since the second pixel costs more
        // than the header byte.
        if (n > 0)
        {
            *out++ = static_cast<unsigned char>(0x80 | n);
            memcpy(out, pixel, pixelSize);
            out += pixelSize;
            p += n + 1;
        }
        else
        {
            // A literal stops just before the next equal pair, which then starts a run: A B C C
            // gives the literal A B, then a run of two C. The last pixel of a row has m = 0 and a
            // count of 0, and is raised to a literal of one.
            unsigned k = GetDifLength(pixel, pixel + pixelSize, pixelSize, m);
            if (k < 1)
                k = 1;
            *out++ = static_cast<unsigned char>(k - 1);
            memcpy(out, pixel, k * pixelSize);
            out += k * pixelSize;
            p += k;
        }
    }
    return static_cast<unsigned>(out - start);
}

unsigned CTGAFileIO::GetBitDepth(unsigned char const* data, unsigned length)
{
    STargaHeader header;
    return ReadTGAInfo(data, length, &header) ? header.m_BitsPerPixel : 0;
}

// Only run-length true-colour files may stay as they are. A file that cannot be opened, is too
// short for a header or is of another kind is reported as needing a save.
bool CTGAFileIO::SourceNeedsToBeResaved(char const* path)
{
    CFile file;
    if (!file.Open(path, FILEMODE_READ))
        return true;
    unsigned char head[20];
    unsigned const n = file.Read(head, sizeof head);
    file.Close();
    STargaHeader header;
    return !(ReadTGAInfo(head, n, &header) && header.m_ImageType == TGA_RLE_TRUE_COLOR);
}

// Failures up to the size check leave the frame as it was; from the choice of bits onwards, a
// failure can leave it without bits. Kept bits also keep their depth, which then overrides
// bitDepth.
bool CTGAFileIO::ReadBitsFromBuffer(CFrame* frame, unsigned char const* data, unsigned length, char const*,
                                    unsigned bitDepth)
{
    STargaHeader header;
    if (!frame || !ReadTGAInfo(data, length, &header))
        return false;
    unsigned const width = header.m_Width;
    unsigned const height = header.m_Height;
    unsigned const pixelSize = header.m_BitsPerPixel / 8;
    // The product is taken in 64 bits so that it cannot wrap before it is compared with the limit.
    if (width == 0 || height == 0 || static_cast<uint64_t>(width) * height > kMaxImagePixels)
        return false;
    // The pixel data starts after the header and the optional id field, whose contents are
    // skipped.
    unsigned pos = kTGAHeaderSize + header.m_IdLength;
    if (pos > length)
        return false;
    unsigned const rowBytes = width * pixelSize;
    bool const rle = header.m_ImageType == TGA_RLE_TRUE_COLOR;
    // The smallest file that can hold the picture, checked before anything
    // is allocated: one packet of one pixel per 128 pixels of each row.
    uint64_t const smallest =
        rle ? static_cast<uint64_t>(height) * ((width + 127) / 128) * (1 + pixelSize)
            : static_cast<uint64_t>(height) * rowBytes;
    // For rows that are not packed this is the only bounds check, as the loop below copies or
    // points into data without another. A 24-bit picture of 300 x 200 needs 180000 bytes plain and
    // at least 200 * 3 * 4 = 2400 packed. The subtraction relies on pos <= length from above.
    if (length - pos < smallest)
        return false;

    // Bits are kept only when they have exactly the file's layout: plain,
    // same width and height, rows of the width.
    unsigned depth = bitDepth;
    bool const reuse = frame->GetBuffer() && frame->GetWidth() == width && frame->GetHeight() == height &&
                       (frame->GetFlags() & (FRAME_RLE_COLOR0 | FRAME_RLE_ALPHA8)) == 0 &&
                       frame->GetScanWidth() == width &&
                       (frame->GetBitDepth() == 8 || frame->GetBitDepth() == 16 || frame->GetBitDepth() == 24 ||
                        frame->GetBitDepth() == 32);
    if (reuse)
        depth = frame->GetBitDepth();
    else
    {
        // The old bits go before the depth is checked, so an unsupported bitDepth also leaves the
        // frame without bits.
        frame->DeallocateBits();
        if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
            return false;
        // Every row is stored before the frame is used; a damaged file
        // frees the bits.
        if (frame->AllocateBitsToOverwrite(width, height, depth) == 0 || !frame->GetBuffer())
            return false;
    }
    // Holds the bytes of a row in the file, not in the frame: the two differ when the depths do.
    TGABytesPerLine = rowBytes;

    unsigned const outPixel = depth / 8;
    unsigned char* const bits = static_cast<unsigned char*>(frame->GetBuffer());
    bool const topFirst = (header.m_Descriptor & TGA_TOP_ROW_FIRST) != 0;
    bool const rightToLeft = (header.m_Descriptor & TGA_RIGHT_TO_LEFT) != 0;
    // Packed rows need a place to unpack, and mirrored ones a writable copy, since data is const.
    // Other rows are read straight from data and the buffer stays empty.
    std::vector<unsigned char> rowBuffer(rle || rightToLeft ? rowBytes : 0);
    bool ok = true;
    for (unsigned i = 0; i < height && ok; ++i)
    {
        // Without the top-first bit the file starts with the bottom row: at height 4, the first
        // row read goes to y = 3.
        unsigned const y = topFirst ? i : height - 1 - i;
        unsigned char const* row;
        if (rle)
        {
            ok = DecodeRLERow(data, length, &pos, rowBuffer.data(), width, pixelSize);
            row = rowBuffer.data();
        }
        else if (rightToLeft)
        {
            memcpy(rowBuffer.data(), data + pos, rowBytes);
            row = rowBuffer.data();
            pos += rowBytes;
        }
        else
        {
            row = data + pos;
            pos += rowBytes;
        }
        if (ok && rightToLeft)
            MirrorRow(rowBuffer.data(), width, pixelSize);
        if (ok)
            ok = StoreRow(bits + static_cast<size_t>(y) * width * outPixel, row, width, pixelSize, depth);
    }
    if (!ok)
    {
        // A damaged file leaves no half-read picture behind.
        frame->DeallocateBits();
        return false;
    }
    // The rows were written into the bits, kept ones too: the frame's
    // content is new, whatever came before.
    frame->NoteContentChanged();
    frame->SetStates(width, 1);
    return true;
}

bool CTGAFileIO::Save(CFrame* frame, char const* path, unsigned openFlags)
{
    return InternalSave(frame, path, openFlags);
}

bool CTGAFileIO::InternalSave(CFrame* frame, char const* path, unsigned openFlags)
{
    if (!frame)
        return false;
    // A 16-bit frame is blitted into a 24-bit copy, and the call on the copy then skips this
    // branch. The caller's frame has its offset set to 0 for the blit, so it must be restored
    // before anything else uses the frame.
    if (frame->GetBitDepth() == 16)
    {
        CFrame copy;
        copy.Initialize(frame->GetWidth(), frame->GetHeight(), 24);
        int const x = frame->GetUpperLeftOffsetX(), y = frame->GetUpperLeftOffsetY();
        frame->SetUpperLeftOffset(0, 0);
        copy.Blit(frame, 0L, 0L, &BlitNormal);
        frame->SetUpperLeftOffset(x, y);
        return InternalSave(&copy, path, openFlags);
    }
    // Run-length bits cannot be walked as rows of pixels, so the blit unpacks them into a copy of
    // the same depth. Here the offset is cancelled by the blit position and the frame itself is
    // not changed.
    if (frame->GetFlags() & (FRAME_RLE_COLOR0 | FRAME_RLE_ALPHA8))
    {
        CFrame copy;
        copy.Initialize(frame->GetWidth(), frame->GetHeight(), frame->GetBitDepth());
        copy.Blit(frame, -frame->GetUpperLeftOffsetX(), -frame->GetUpperLeftOffsetY(), &BlitNormal);
        return InternalSave(&copy, path, openFlags);
    }
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    if (!frame->GetBuffer() || width == 0 || height == 0)
        return false;
    CFile file;
    if (!file.Open(path, openFlags | FILEMODE_CREATE | FILEMODE_WRITE))
        return false;
    unsigned const depth = frame->GetBitDepth();
    // The file is already open at this point, so this refusal has to discard it as well.
    if (depth != 8 && depth != 24 && depth != 32)
    {
        file.Discard();
        return false;
    }
    unsigned const pixelSize = depth / 8;
    bool const paletted = depth == 8;

    // Fields not set below stay 0. A descriptor of 0 means bottom row first and left to right,
    // which the row loop further down must match.
    unsigned char header[kTGAHeaderSize] = {};
    header[1] = paletted ? 1 : 0;
    header[2] = paletted ? TGA_RLE_COLOR_MAPPED : TGA_RLE_TRUE_COLOR;
    Put16(header + 5, paletted ? 256 : 0);
    header[7] = paletted ? 24 : 0;
    Put16(header + 12, width);
    Put16(header + 14, height);
    header[16] = static_cast<unsigned char>(depth);
    bool ok = WriteAll(&file, header, sizeof header);

    if (ok && paletted)
    {
        unsigned char map[768];
        // Read only: saving leaves the frame's content version as it is.
        CPalette const* palette = std::as_const(*frame).GetPaletteIfAllocated();
        // Without a usable 256-colour table a grey ramp is written, so the 768 bytes promised by
        // the header are there either way.
        if (palette && palette->GetTable() && palette->GetKind() == PALETTE_RGB_256)
            memcpy(map, palette->GetTable(), sizeof map);
        else
            for (unsigned i = 0; i < 256; ++i)
                map[i * 3] = map[i * 3 + 1] = map[i * 3 + 2] = static_cast<unsigned char>(i);
        ok = WriteAll(&file, map, sizeof map);
    }

    // Twice the plain row size covers the worst case, one header byte for each pixel, even when a
    // pixel is a single byte.
    std::vector<unsigned char> encoded(2 * static_cast<size_t>(width) * pixelSize);
    unsigned char const* bits = static_cast<unsigned char const*>(frame->GetBuffer());
    unsigned const scanWidth = frame->GetScanWidth();
    for (unsigned i = 0; i < height && ok; ++i)
    {
        unsigned const y = height - 1 - i;
        // Rows in memory are scanWidth pixels apart, which can be more than width; only width
        // pixels are encoded.
        unsigned const n =
            EncodeTGARow(encoded.data(), bits + static_cast<size_t>(y) * scanWidth * pixelSize, width, pixelSize);
        ok = WriteAll(&file, encoded.data(), n);
    }
    if (!ok)
    {
        file.Discard();
        return false;
    }
    // The result of Close is passed on, so a failure reported only at closing still counts as a
    // failed save.
    return file.Close();
}

void RegisterTGAFrameImageIO()
{
    // The prototype lives until exit; it is never unregistered.
    static CTGAFileIO s_Prototype;
    CFrameImageIO::RegisterNewFileTypeHandler(&s_Prototype);
}

// Nothing else here calls the registration function; it is reached through this object, which must
// therefore stay although no code names it.
static CKickStart s_RegisterTGA(&RegisterTGAFrameImageIO);
