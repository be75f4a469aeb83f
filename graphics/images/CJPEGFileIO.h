// JPEG files over libjpeg: decoded into 24-bit frames, encoded from any
// surface. Not a registered source type: the built-image cache and the menu
// session call it directly.
#pragma once

#include "graphics/images/CFrameImageIO.h"

class CFile;
class CFrameInterface;

// Decodes the file from its position to its end: a new[] block of
// width x height pixels of blue, green, red, rows top to bottom, or null
// (width and height 0). A grey picture gives three equal components.
unsigned char* JpegFileToRGB(CFile* file, unsigned* width, unsigned* height);
// Encodes rows of red, green, blue (top to bottom) into the file; grey (colour
// false) stores one luminance component.
bool RGBToJpegFile(CFile* file, unsigned char const* pixels, unsigned width, unsigned height, bool colour,
                   int quality);

class CJPEGFileIO : public CFrameImageIO
{
    NIMBREL_DECLARE_CLASS(CJPEGFileIO)
public:
    // The encoder of SaveJPEGToOpenFile; only libjpeg encodes.
    enum ENCODER_TO_USE
    {
        ENCODER_NONE = 0,
        ENCODER_LIBJPEG = 1,
    };

    CJPEGFileIO();
    ~CJPEGFileIO() override;

    bool MustAlwaysLoadFromSource() override { return false; }
    char const* GetExtensionWithDot() override { return ".JPG"; }
    bool Save(CFrame* frame, char const* path, unsigned openFlags) override;
    bool SourceNeedsToBeResaved(char const*) override { return false; }
    bool ReadBitsFromBuffer(CFrame* frame, unsigned char const* data, unsigned length, char const* path,
                            unsigned bitDepth) override;
    unsigned GetBitDepth(unsigned char const*, unsigned) override { return 24; }

    // Decodes the file's data from its position into the frame's bits (24-bit,
    // offset 0). False when decoding fails.
    static bool LoadJPEGFromOpenFile(CFrame* frame, CFile* file);
    // Why the last decode on this thread was refused: libjpeg's own message,
    // or the engine's for a picture too large; empty after a success.
    static char const* GetLastDecodeRefusal();
    // Whether the last decode on this thread that succeeded ran out of data
    // before the picture's end (a file cut short): libjpeg completes such a
    // picture with a warning, its missing part filled in. Data that lacks
    // only the end-of-image marker after its last scan is whole.
    static bool LastDecodeWasCutShort();
    // Whether libjpeg warned, in the last decode on this thread that
    // succeeded, of coded data that does not decode as written (bad codes,
    // lost restart markers, stray bytes): it goes on with made-up pixels.
    // GetLastDecodeWarning gives libjpeg's first such warning.
    static bool LastDecodeWasDamaged();
    static char const* GetLastDecodeWarning();
    static bool SaveJPEGToOpenFile(CFrameInterface* frame, CFile* file, unsigned quality, ENCODER_TO_USE encoder);
    static bool SaveJPEG(CFrameInterface* frame, char const* path, unsigned quality, unsigned openFlags,
                         ENCODER_TO_USE encoder);
};
