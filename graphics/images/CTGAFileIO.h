// TGA files: the one registered source-image type. True-colour TGAs, plain or
// run-length encoded, are read into frames of 8, 16, 24 or 32 bits; frames are
// written as run-length encoded TGAs.
#pragma once

#include <cstdint>

#include "graphics/images/CFrameImageIO.h"

// The 18-byte file header, little-endian.
struct STargaHeader
{
    uint8_t m_IdLength;       // bytes of identification field after the header
    uint8_t m_ColorMapType;   // 0 (none) is the only one read; 1 for written 8-bit files
    uint8_t m_ImageType;      // 2 true colour, 10 RLE true colour, 9 RLE colour-mapped
    uint16_t m_FirstEntry;    // first colour map entry (ignored)
    uint16_t m_ColorMapLength;// colour map entries (ignored when reading)
    uint8_t m_ColorMapBits;   // bits of one colour map entry
    uint16_t m_XOrigin;       // ignored
    uint16_t m_YOrigin;       // ignored
    uint16_t m_Width;         // pixels
    uint16_t m_Height;        // pixels
    uint8_t m_BitsPerPixel;   // 24 or 32 when reading
    uint8_t m_Descriptor;     // bit 0x20: the first row is the top row; bit 0x10: rows run right to left
};

enum : unsigned
{
    kTGAHeaderSize = 18
};

// Fills the header from the first 18 bytes and accepts it when the colour map
// type is 0, the image type 2, 9 or 10 and the depth 24 or 32. False as well
// when fewer than 18 bytes are given.
bool ReadTGAInfo(unsigned char const* data, unsigned length, STargaHeader* header);
// How many successive pixels from next on each differ from the pixel before
// them (starting with previous), at most maximum.
unsigned GetDifLength(unsigned char const* previous, unsigned char const* next, unsigned pixelSize,
                      unsigned maximum);
// Encodes one row of width pixels of pixelSize bytes (3, 4 or 1) as TGA RLE
// packets into out, which holds at least 2 x width x pixelSize bytes; the
// byte count written.
unsigned EncodeTGARow(unsigned char* out, unsigned char const* row, unsigned width, unsigned pixelSize);

class CTGAFileIO : public CFrameImageIO
{
    NIMBREL_DECLARE_CLASS(CTGAFileIO)
public:
    CTGAFileIO();
    ~CTGAFileIO() override;

    bool MustAlwaysLoadFromSource() override { return false; }
    char const* GetExtensionWithDot() override { return ".TGA"; }
    bool Save(CFrame* frame, char const* path, unsigned openFlags) override;
    // True unless the file starts with an accepted header of image type 10.
    bool SourceNeedsToBeResaved(char const* path) override;
    bool ReadBitsFromBuffer(CFrame* frame, unsigned char const* data, unsigned length, char const* path,
                            unsigned bitDepth) override;
    unsigned GetBitDepth(unsigned char const* data, unsigned length) override;

    // Writes the frame as a run-length encoded TGA (24 or 32 bits, 8 with a
    // colour map); 16-bit and run-length encoded frames are converted first.
    static bool InternalSave(CFrame* frame, char const* path, unsigned openFlags);
};

// The byte length of one source row of the last read.
extern unsigned TGABytesPerLine;

void RegisterTGAFrameImageIO();
