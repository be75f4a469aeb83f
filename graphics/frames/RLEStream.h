#pragma once
// Run-length pixel streams: the byte format that the encoder writes, the
// frame readers read and the renderer's decoders draw.
//
// A buffer starts with its total length (4 bytes, little-endian, included in
// itself), then the row streams. Each row is a sequence of records:
//   c & 0x80          skip c & 0x7F pixels
//   c & 0xC0 == 0x40  literal run of c & 0x3F pixels, the pixels follow
//   c & 0xC0 == 0     fill run of c & 0x3F pixels of the one pixel that follows
// with no end-of-row code: a row's records cover exactly the frame's width.
// The alpha stream of an 8-bit-alpha frame holds, per row, one byte per
// literal pixel and one per fill of its colour stream, and no control bytes.

#include <cstdint>

enum : uint8_t
{
    RLE_SKIP = 0x80,    // skip record flag; low 7 bits are the count
    RLE_LITERAL = 0x40, // literal record flag (with bit 7 clear); low 6 bits are the count
    RLE_COUNT_MASK = 0x3F,
    RLE_SKIP_MASK = 0x7F,
    RLE_MAX_RUN = 63,  // longest literal or fill
    RLE_MAX_SKIP = 127 // longest skip
};

// One stream of a frame as a loader holds it: the bytes, their length as read,
// and the row table (one byte offset per row).
struct RLEStreamView
{
    unsigned char const* bytes; // null when the frame has no such stream
    uint32_t size;              // number of bytes held at bytes
    uint32_t const* rows;       // one entry per row; null when bytes is null
};

// Indices of the five streams in the order raw frame blocks store them.
enum RLEStreamIndex
{
    RLE_STREAM_MAIN = 0,
    RLE_STREAM_20 = 1,
    RLE_STREAM_40 = 2,
    RLE_STREAM_60 = 3,
    RLE_STREAM_80 = 4,
    RLE_STREAM_COUNT = 5
};

// Checks the streams of a run-length frame that came from outside before any
// reader or decoder walks them. flags is the frame's flags word. True only when
// - exactly one encoding flag is set, five-level frames are 8-bit and
//   8-bit-alpha frames are 16- or 24-bit (the forms the renderer draws);
// - every present buffer's length word equals its size and every row offset
//   lies inside it;
// - every row's records stay inside the buffer and cover exactly width pixels
//   (zero-length records are allowed);
// - an 8-bit-alpha frame with translucent pixels (band 80) has an alpha stream
//   (band 60) holding every row's alpha bytes.
// A frame without any encoding flag is not a run-length frame: false.
bool ValidateRLEStreams(uint32_t flags, uint32_t width, uint32_t height,
                        RLEStreamView const streams[RLE_STREAM_COUNT]);

// Walks one row of a colour stream. Returns false when a record leaves the
// buffer or the records do not cover exactly width pixels; alphaBytes receives
// the number of alpha bytes the row owns (literal pixels plus fill records).
bool ValidateRLERow(unsigned char const* bytes, uint32_t size, uint32_t offset, uint32_t width,
                    uint32_t pixelSize, uint32_t* alphaBytes,
                    uint32_t* rowEnd = nullptr);
