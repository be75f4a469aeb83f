#pragma once
// Blit types: named drawing modes that map the pixel format and compression
// of a source and a destination surface to one blit function, and carry the
// opacity they draw with. Also the process-wide lookup tables that blit
// functions and strip kernels read, and the list of named blit types that
// data files refer to by index.

#include <cstdint>
#include <vector>

#include "core/objects/CVirtualArray.h"
#include "graphics/frames/CPalette.h"
#include "graphics/frames/CRect.h"
#include "graphics/render/PixelFormats.h"

class CFrameInterface;
class CFrame;
class CMemFileBuf;
class CBlitType;

// Draws the source rectangle of the source into the destination rectangle
// of the destination. Both rectangles are already clipped, equally sized,
// not empty and in buffer coordinates (pixel (0, 0) is the first pixel of
// the buffer, not the hot spot). Reports nothing.
typedef void (*BlitFunction)(CFrameInterface const* source, CRect const* sourceRect, CFrameInterface* destination,
                             CRect const* destRect, CBlitType const* blitType);

// One registration: the pair of pixel formats and the function that draws it.
struct CBlitFuncInfo
{
    uint32_t m_SourceDepth;      // 8, 16, 24 or 32
    uint32_t m_SourceFlags;      // the source's flags & 0xE
    uint32_t m_DestinationDepth; // 8, 16, 24 or 32
    uint32_t m_DestinationFlags; // the destination's flags & 0xE
    BlitFunction m_Function;
};

// The bits of a surface's flags word that take part in dispatch.
enum : uint32_t
{
    BLIT_COMPRESSION_MASK = 0xE,  // compression bits searched for
    BLIT_FLAG_KEY_MASK = 0x1EE,   // compression and depth bits of the cache key
};

class CBlitType
{
public:
    CBlitType();
    virtual ~CBlitType();
    CBlitType(CBlitType const&) = delete;
    CBlitType& operator=(CBlitType const&) = delete;

    // The function registered for the pair of surfaces' formats, or null.
    // The answer of the last look-up is kept and reused while the pair's
    // flags stay the same.
    virtual BlitFunction GetBlitFunction(CFrameInterface const* source, CFrameInterface const* destination) const;
    // Owned by the blit type; 8-bit to 24/32-bit blits read its RGB table
    // when one is allocated.
    virtual CPalette* GetRemapPalette() const { return &m_RemapPalette; }
    // Appends the opacity as one 4-byte float at the buffer's position.
    virtual void WriteState(CMemFileBuf* buffer) const;
    // Reads 4 bytes at the buffer's position as the opacity (as SetOpacity).
    // A short read leaves the state unchanged.
    virtual void ReadState(CMemFileBuf* buffer);
    virtual bool DebugRequiresSameSizeSourceAndDest() const { return true; }
    // True for tiling blit types, whose source rectangle wraps around the
    // source: frames then leave the source rectangle unclipped and the blit
    // function keeps its reads inside the source itself.
    virtual bool WrapsSource() const { return false; }

    // Records a registration; an existing key has its function replaced.
    void RegisterBlitFunction(unsigned sourceDepth, unsigned sourceFlags, unsigned destinationDepth,
                              unsigned destinationFlags, BlitFunction function);
    // The function of the first registration with these four keys, or null.
    BlitFunction FindBlitFunction(unsigned sourceDepth, unsigned sourceFlags, unsigned destinationDepth,
                                  unsigned destinationFlags) const;
    // ((source flags & 0x1EE) << 16) + (destination flags & 0x1EE).
    uint32_t GetSourceDestFrameFlags1616(CFrameInterface const* source, CFrameInterface const* destination) const;
    // How many times FindBlitFunction ran for GetBlitFunction (cache misses).
    unsigned GetSearchCount() const { return m_SearchCount; }
    unsigned GetNumRegistrations() const { return static_cast<unsigned>(m_BlitFuncList.size()); }

    // Opacity 0.0 to 1.0; sets the 256-level value trunc(f * 255) and the
    // 6-level value (0 opaque .. 5 invisible) with it.
    void SetOpacity(float opacity);
    float GetOpacity() const { return m_Opacity; }
    unsigned GetOpacity255() const { return m_Opacity255; }
    unsigned GetOpacity6Level() const { return m_Opacity6Level; }
    // A blit is opaque exactly when the opacity compares equal to 1.0.
    bool IsOpaque() const { return m_Opacity == 1.0f; }
    // Points pCurAlphaMullTable at the row of this blit type's opacity; every
    // translucent blit calls it before drawing.
    void SetCurrentAlphaRow() const;

    static CPalette* GetGamePalette();
    // 565 and 555 colours from 8-bit channels, through the rounding tables.
    static unsigned RGBTo16Bit(unsigned r, unsigned g, unsigned b);
    static unsigned RGBTo15Bit(unsigned r, unsigned g, unsigned b);

    // Replaces the game palette (768 bytes: red, green, blue for each index)
    // and rebuilds every table derived from it, InvGamePalette16 included.
    static void SetGamePaletteRGB(unsigned char const* rgb);
    // Builds the lookup tables and completes the strip tables when that has
    // not happened yet. Called on first use by the colour conversions and
    // the dispatch; cheap afterwards.
    static void EnsureTablesBuilt();
    // Builds the tables derived from the game palette when they are out of
    // date (the inverse palettes, the colour lookups, the mix tables). Blit
    // functions and colour conversions that read them call it first.
    static void EnsureGamePaletteTables();

    // Process-wide lookup tables (built by EnsureTablesBuilt).
    static uint32_t RoundingTable8To5Bit[256];        // nearest 5-bit level of an 8-bit value
    static uint32_t RoundingTable8To5BitShift5[256];  // the same << 5
    static uint32_t RoundingTable8To5BitShift10[256]; // the same << 10
    static uint32_t RoundingTable8To5BitShift11[256]; // the same << 11
    static uint32_t RoundingTable8To6BitShift5[256];  // nearest 6-bit level << 5
    static uint32_t* pMulTable;                       // [65536]: a * 256 + b -> a * b
    static uint32_t* pAlphaMullTable;                 // [65536]: a * 256 + b -> floor(a * b / 255)
    static uint32_t pOpacityLookup256LevelTo6Level[256];
    // The row of pAlphaMullTable for the opacity of the blit in progress.
    static uint32_t const* pCurAlphaMullTable;

    // Tables derived from the game palette (built by EnsureGamePaletteTables).
    static CPalette InvGamePalette15;  // 555 colour -> index (kind 5)
    static CPalette InvGamePalette16;  // 565 colour -> index (kind 7)
    static CPalette Alpha20_80;        // [x * 256 + y]: index of 20 % x + 80 % y
    static CPalette Alpha40_60;        // [x * 256 + y]: index of 40 % x + 60 % y
    static uint32_t p16BitGamePaletteLookup[256]; // 565 colour of every index
    static uint32_t p15BitGamePaletteLookup[256]; // 555 colour of every index
    static uint32_t GamePalettIndexRedComponent[256];
    static uint32_t GamePalettIndexGreenComponent[256];
    static uint32_t GamePalettIndexBlueComponent[256];

protected:
    mutable CPalette m_RemapPalette;         // empty unless a caller gives it a table
    std::vector<CBlitFuncInfo> m_BlitFuncList; // registrations in the order made
    float m_Opacity;                         // 1.0 opaque
    uint32_t m_Opacity6Level;                // 0 opaque .. 5 invisible
    uint32_t m_Opacity255;                   // 0 .. 255
    mutable uint32_t m_CachedFlagKey;        // flag key of the last look-up
    mutable BlitFunction m_CachedBlitFunction; // its answer, null included
    mutable unsigned m_SearchCount;          // look-ups that searched
};

// The process-wide game palette of 8-bit frames (RGB, kind 1). Read it
// through CBlitType::GetGamePalette(), which gives it the default palette on
// first use until the host sets its own.
extern CPalette GamePalette;

// Changes a shared blit type's opacity for one scope and puts the whole
// state back when the scope ends: the global blit types are shared by every
// caller.
class CBlitOpacityScope
{
public:
    // Saves the state without changing it (for ReadState of a recording).
    explicit CBlitOpacityScope(CBlitType const* blitType);
    CBlitOpacityScope(CBlitType const* blitType, float opacity);
    ~CBlitOpacityScope();
    CBlitOpacityScope(CBlitOpacityScope const&) = delete;
    CBlitOpacityScope& operator=(CBlitOpacityScope const&) = delete;

private:
    CBlitType* m_pBlitType;
    float m_SavedOpacity;
};

// The named blit types that data files refer to: index 0 "Normal", index 1
// "Transparent Mask". Item data are blit type addresses; GetData checks its
// index (indices come from data files) and answers null outside.
class CBlitTypeList : public CTypedDynamicList<CBlitType*>
{
public:
    static CBlitTypeList* Instance();
    unsigned AddBlitType(char const* name, CBlitType* blitType);
    // The blit type at an index, or null when the index is out of range.
    CBlitType* GetBlitType(unsigned index) const { return GetData(index); }

private:
    CBlitTypeList();
};
