#pragma once
// The engine's bitmap: a drawing surface that owns its pixels. A frame holds
// 8-bit palette indices, 16-bit 565, 24-bit or 32-bit pixels, plain or
// run-length encoded, with an upper-left offset (minus its hot spot), a scan
// table per buffer and, when palette-indexed, a palette.
//
// Buffers and scan tables handed to a frame (ReplaceBits, ReplaceBand) are
// allocated with CFrame::AllocateBuffer and CFrame::GetSLOffset (or
// AllocateScanTable); the frame frees them with the matching calls.

#include <cstddef>
#include <cstdint>

#include "graphics/frames/CFrameInterface.h"
#include "graphics/frames/CPalette.h"

class CFile;
class CFrameFilter;

// The flags word: pixel format and compression.
enum : uint32_t
{
    FRAME_RLE_COLOR0 = 0x2,   // run-length encoded, colour 0 (index 0 or alpha 0) transparent; 8-bit
                              // frames add four translucency bands 80, 60, 40, 20
    FRAME_RLE_ALPHA8 = 0x4,   // run-length encoded with 8-bit alpha: main stream opaque, band 80 the
                              // translucent colours, band 60 their alpha bytes
    FRAME_RLE_MASK = 0x6,     // either encoding
    FRAME_DEPTH_8 = 0x20,     // palette indices
    FRAME_DEPTH_16 = 0x40,    // 565
    FRAME_DEPTH_24 = 0x80,    // bytes blue, green, red
    FRAME_DEPTH_32 = 0x100,   // bytes blue, green, red, alpha
    FRAME_DEPTH_MASK = 0x1E0, // the depth bits; exactly one is set in a frame with bits
};

// Version byte of a raw frame block.
constexpr uint8_t FRAME_FILE_VERSION = '5';
// Largest buffer a raw frame block may declare.
constexpr uint32_t FRAME_BLOCK_MAX_BUFFER = 16000000;
// Size of a raw frame block's header.
constexpr unsigned FRAME_BLOCK_HEADER_SIZE = 36;

// The holder of a frame's palette, the value of its "Palette" property.
class CPaletteHolder : public CObject
{
    NIMBREL_DECLARE_CLASS(CPaletteHolder)
public:
    CPaletteHolder();
    ~CPaletteHolder() override;

    CPalette m_Palette;
};

class CFrame : public CFrameInterface
{
    NIMBREL_DECLARE_CLASS(CFrame)
public:
    using CFrameInterface::Blit;
    using CFrameInterface::Erase;
    using CFrameInterface::FillBox;
    using CFrameInterface::TransBox;

    // An empty frame: no bits, 0 x 0, offset 0, flags 0.
    CFrame();
    ~CFrame() override;

    // ---- Construction and size -------------------------------------------
    // Zeroed pixels of the depth (8, 16, 24, 32); the offset becomes 0. The
    // same size and depth again keeps the pixels. Another depth leaves a
    // frame without bits.
    void Initialize(unsigned width, unsigned height, unsigned depth);
    // A copy of an area (source surface coordinates) of any surface at the
    // source's depth; the offset becomes 0.
    void Initialize(CFrameInterface const* source, CRect const* area);
    // A whole copy, hot spot included.
    void Initialize(CFrameInterface const* source);
    // Keeps bits of exactly this size and depth (plain frames); otherwise
    // new zeroed bits. Answers the scan width in pixels (0: no bits).
    unsigned AllocateBits(unsigned width, unsigned height, unsigned depth);
    // The same for a caller that writes every byte of the bits before they
    // are read (or frees them): new bits are not zeroed first. Kept bits keep
    // their pixels.
    unsigned AllocateBitsToOverwrite(unsigned width, unsigned height, unsigned depth);
    // Size 0 x 0; frees every buffer and scan table (a wrapped host buffer is
    // only let go); clears the depth and encoding flags.
    void DeallocateBits();
    // Offset 0, shifts recomputed; with rebuild 1 and a height, a new scan
    // table of max(height, 2) entries i * stride.
    void SetStates(unsigned stride, unsigned rebuild);
    // Clears the depth bits and sets the one for 8, 16, 24 or 32.
    void SetDepthFlags(unsigned depth);
    void SetUpperLeftOffset(int x, int y);
    void AddToUpperLeftOffset(int dx, int dy);

    // Makes the frame draw into a caller's buffer of width x height pixels
    // with rows scanWidth pixels apart. The frame never frees that buffer.
    void WrapBuffer(void* bits, unsigned width, unsigned height, unsigned scanWidth, unsigned depth);
    bool OwnsBits() const { return m_OwnsBits; }

    // ---- Raw access for encoders, converters and loaders ------------------
    // Width and height stored, shifts recomputed; buffers untouched.
    void SetSize(unsigned width, unsigned height);
    void SetFlags(uint32_t flags)
    {
        NoteContentChanged();
        m_Flags = flags;
    }
    // Replaces the main buffer and its scan table (the old ones are freed);
    // the frame owns the new ones.
    void ReplaceBits(uint8_t* bits, uint32_t* yTable);
    // Replaces band buffer 20, 40, 60 or 80 and its scan table; another band
    // number does nothing.
    void ReplaceBand(unsigned band, uint8_t* buffer, uint32_t* yTable);
    // Makes copy a frame of its own that shows what this one shows now: its
    // RLE streams (every band) and flags, or its pixels row by row, and its
    // offset; not its palette. False when the copy's pixels cannot be had.
    bool CopyContentInto(CFrame* copy) const;
    // Gives up the main buffer and its scan table to the caller (null when
    // the frame does not own them); the frame keeps its size and flags.
    uint8_t* DetachBits(uint32_t** yTable);

    // A zeroed block. The allocations here never give null: memory the
    // system refuses is handled as operator new handles it (the new
    // handler, else std::bad_alloc).
    static uint8_t* AllocateBuffer(size_t bytes);
    // A block whose bytes the caller writes before anything reads them.
    static uint8_t* AllocateBufferToOverwrite(size_t bytes);
    static void FreeBuffer(uint8_t* buffer);
    static uint32_t* AllocateScanTable(unsigned entries);
    // A new scan table of max(height, 2) entries i * stride.
    static uint32_t* GetSLOffset(unsigned stride, unsigned height);
    // Frees a scan table and sets the pointer to null.
    static void FreeSLOffset(uint32_t** table);
    // floor(log2(v)); 0 for 0 and 1.
    static unsigned ShiftOf(unsigned v);
    // Bytes per pixel of a depth: 1, 2, 3, 4, else 0.
    static unsigned BytesPerPixelOfDepth(unsigned depth);
    // Depth bit of a depth: FRAME_DEPTH_8.., else 0.
    static uint32_t DepthFlagOf(unsigned depth);
    // The depth (8, 16, 24, 32; 0 unknown) the depth bits of flags name.
    static unsigned DepthOfFlags(uint32_t flags);

    // The depth built images are converted to: 8 until it is set.
    static unsigned GetDefaultGraphicBitDepth();
    static void SetDefaultGraphicBitDepth(unsigned depth);

    // ---- Built-image cache (graphics/images/CFrameCache.cpp) -------------
    // The picture folder/name through its property file (folder/name.txt,
    // which decides the class; classInfo, or CFrame, without one), loaded or
    // built through the cache. Null when it cannot be loaded.
    static CFrame* NewAndLoadAndBuildIfRequired(char const* folder, char const* name, CFrameFilter* filter,
                                                bool flag, unsigned mode, CClassInfo* classInfo);
    // Loads the picture from its ".Frame" cache file, rebuilding that first
    // from the source image when the source or its settings are newer; then
    // converts it to the chain's depth and encodes it when the chain asks.
    // mode: the open-mode bits of every file test and open of the load.
    virtual bool LoadAndBuildIfRequired(char const* folder, char const* name, CFrameFilter* filter, bool flag,
                                        unsigned mode);
    // Writes this frame's cache file Cache/folder/name.Frame.
    bool SaveCompressed(char const* folder, char const* name, unsigned quality, bool lossLess);
    // The body kind byte and body of a plain 32-bit frame at the position.
    bool SaveCompressedToOpenFile(CFile* file, unsigned quality, bool lossLess);
    bool LoadCompressed(char const* folder, char const* name);
    // Reads a body kind byte and body: a 32-bit frame, or false (no bits).
    bool LoadCompressedFromOpenFile(CFile* file);
    static bool GetDoCompression();
    static void SetSingleFrameLossLess(bool lossLess);
    static void SetSingleFrameLossyQuality0To100(unsigned quality);
    // The file conventions of the frame list: sources are TGA files, cached
    // pictures ".Frame" files, settings ".txt" files.
    static char const* GetSourceDataFileMask() { return "TGA"; }
    static char const* GetNativeDataFileMask() { return "FRAME"; }
    static bool CountSourceFilesOrFolders() { return false; }
    static char const* GetSaveExtension() { return "txt"; }

    static bool s_DoCompression;                     // pictures are cached; nothing changes it
    static bool s_ForceLossLess;                     // every cache write loss-less; nothing sets it
    static bool s_SingleFrameLossLess;               // loss-less wanted for the next cache write
    static unsigned s_SingleFrameLossyQuality0To100; // JPEG quality of the next cache write

    // The shared default filter chain, rebuilt for the default graphic bit
    // depth (defined with the filters in CFrameFilter.cpp).
    static CFrameFilter* GetDefaultFilter();
    static CFrameFilter DefaultFilter;

    // ---- Palette ---------------------------------------------------------
    // A palette holder as the "Palette" property, when there is none.
    void AllocatePalette();
    // AllocatePalette, then the palette takes the given one's contents.
    void SetPalette(CPalette const* palette);
    // Removes the "Palette" property (the holder is destroyed).
    void DeallocatePalette();
    CPalette const* GetPaletteIfAllocated() const override;
    // To change: the frame gets a new content version.
    CPalette* GetPaletteIfAllocated() override;

    // ---- Pixels ----------------------------------------------------------
    // Whether any pixel is set (8: non-zero byte, 24: non-zero pixel, 32:
    // non-zero alpha; other depths false), over width x height values.
    bool HasBitsSet() const;
    // The smallest rectangle in pixel coordinates holding every set pixel,
    // {0, 0, 0, 0} when none is.
    void GetNot0Rect(CRect* out) const;

    // ---- Raw frame block -------------------------------------------------
    // Writes one block at the file's position; false when a write failed.
    bool Save(CFile* file) const;
    // Reads one block into a frame without bits. False, with the frame left
    // as it was, for a version other than '5' or a block that is truncated
    // or inconsistent; a declared buffer above 16,000,000 bytes is the
    // fatal report "Fatal Error loading a frame".
    bool Load(CFile* file);
    // The same from memory; *used receives the block's length on success.
    bool LoadFromMemory(uint8_t const* data, size_t size, size_t* used);

    // ---- Drawing (slot 71 and the surface operations) -------------------
    // Rectangles already clipped and in pixel coordinates of both frames;
    // false when the blit type has no function for the pair of formats.
    virtual bool BlitFast(CFrameInterface const* source, CRect const* sourceRect, CRect const* destRect,
                          CBlitType const* blitType);

    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    bool Render(CRenderableObject const& object) override;
    void Erase() override;
    void Erase(CRect* rect) override;
    void Fill(CColor const& colour) override;
    void Fill8(unsigned value) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    unsigned PPoint(long x, long y) const override;
    bool PPoint(long x, long y, CColor* out) const override;
    void PSet(long x, long y, CColor const& colour) override;
    bool Touching(long x, long y) const override;
    void TransBox(CRect const* rect, CPalette* remap) override;

    // ---- Surface getters -------------------------------------------------
    unsigned GetMemorySize() const override;
    unsigned GetBitDepth() const override;
    unsigned GetBytesPerPixel() const override;
    uint8_t* GetBuffer() const override { return m_pBits; }
    uint8_t* GetBandBuffer(unsigned band) const override;
    void GetClippingRect(CRect* out) const override;
    uint32_t GetFlags() const override { return m_Flags; }
    unsigned GetHeight() const override { return m_Height; }
    // Scan table entry 1.
    unsigned GetScanWidth() const override { return m_pYTable ? m_pYTable[1] : 0; }
    unsigned GetShiftX() const override { return m_ShiftX; }
    unsigned GetShiftY() const override { return m_ShiftY; }
    int GetUpperLeftOffsetX() const override { return m_UpperLeftX; }
    int GetUpperLeftOffsetY() const override { return m_UpperLeftY; }
    unsigned GetWidth() const override { return m_Width; }
    uint32_t* GetYTable() const override { return m_pYTable; }
    uint32_t* GetBandYTable(unsigned band) const override;

    // ---- Content version --------------------------------------------------
    // Every operation of the frame that changes what drawing it shows (its
    // pixels, streams, size, format, palette or offset) gives it a new version,
    // unique over the process, as does handing out its palette to change. A
    // caller that writes through GetBuffer (or a band buffer) tells the
    // frame so.
    uint64_t GetContentVersion() const override { return m_ContentVersion; }
    void NoteContentChanged() { m_ContentVersion = NextContentVersion(); }
    // The version last handed out to any frame: a frame whose version is not
    // above it has not changed since.
    static uint64_t GetLastContentVersion();

    bool IsRLE() const { return (m_Flags & FRAME_RLE_MASK) != 0; }
    bool HasBits() const { return m_pBits != nullptr; }

private:
    unsigned AllocateBits(unsigned width, unsigned height, unsigned depth, uint8_t* (*allocate)(size_t));
    // The buffer and scan-table members of band 20, 40, 60 or 80; false for
    // another number.
    bool BandSlots(unsigned band, uint8_t*** buffer, uint32_t*** table) const;
    // Pixel coordinates of a surface point; false outside or without bits.
    bool ToPixel(long x, long y, unsigned* px, unsigned* py) const;

    int16_t m_UpperLeftX;   // surface coordinate of pixel (0, 0): minus the hot spot
    int16_t m_UpperLeftY;
    uint8_t* m_pBits;       // main pixel buffer or stream
    uint8_t m_ShiftX;       // floor(log2(width))
    uint8_t m_ShiftY;       // floor(log2(height))
    uint16_t m_Width;       // pixels
    uint16_t m_Height;
    uint32_t* m_pYTable;    // one entry per row (at least two)
    uint8_t* m_pBuffer20;   // band buffers of run-length frames; band 80 also
    uint32_t* m_pYTable20;  // holds the alpha plane of a plain 16-bit frame
    uint8_t* m_pBuffer40;
    uint32_t* m_pYTable40;
    uint8_t* m_pBuffer60;
    uint32_t* m_pYTable60;
    uint8_t* m_pBuffer80;
    uint32_t* m_pYTable80;
    uint32_t m_Flags;       // FRAME_* flags
    bool m_OwnsBits;        // false while wrapping a host buffer
    uint64_t m_ContentVersion = NextContentVersion(); // see GetContentVersion

    static uint64_t NextContentVersion();
};

// The object when it is of class T or derived from it, else null.
template <class T> T* TemplateSafeCast(CObject* object)
{
    return (object && object->IsA(T::SGetClassInfo())) ? static_cast<T*>(object) : nullptr;
}
template <class T> T const* TemplateSafeCast(CObject const* object)
{
    return (object && object->IsA(T::SGetClassInfo())) ? static_cast<T const*>(object) : nullptr;
}
