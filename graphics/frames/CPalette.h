#pragma once
// A small table holder: a 256-entry RGB palette, a 256-entry remap table
// (fades, shading), or an inverse lookup from a 15- or 16-bit colour to a
// palette index. Plain structure, owned by whoever holds it; copied with Set.

#include <cstddef>
#include <cstdint>

class CColorHistogram;

enum PaletteOperation_t
{
    PALETTE_NONE = 0,             // no table
    PALETTE_RGB_256 = 1,          // 768 bytes: 256 entries blue, green, red
    PALETTE_REMAP_256 = 2,        // 256 bytes: entry i is the index colour i becomes
    PALETTE_4BYTES_256 = 3,       // 1024 bytes: 256 entries of 4 bytes
    PALETTE_TABLE_16BIT = 4,      // 65536 bytes indexed by a 16-bit value
    PALETTE_INVERSE_15 = 5,       // 32768 bytes: 555 colour to index
    PALETTE_INVERSE_15_LAZY = 6,  // like 5, filled on demand from the linked palette; 0 = not known yet
    PALETTE_INVERSE_16 = 7,       // 65536 bytes: 565 colour to index; linked palette = its RGB source
};

class CPalette
{
public:
    // Constant-initialised, so process-wide palettes exist before any
    // static initialiser runs.
    constexpr CPalette() : m_pTable(nullptr), m_Kind(PALETTE_NONE), m_pLinked(nullptr) {}
    ~CPalette();
    CPalette(CPalette const&) = delete;
    CPalette& operator=(CPalette const&) = delete;

    // Table size in bytes of a kind (0 for none or an unknown kind).
    static size_t GetTableSize(PaletteOperation_t kind);

    // Makes a table of the kind: a different kind (or 0) frees the old
    // table; a new table starts with every byte equal to its offset modulo
    // 256 (a remap table starts as the identity). The same kind keeps the
    // table as it is.
    void Allocate(PaletteOperation_t kind);
    // Frees the table: kind 0.
    void Deallocate();
    // Takes the other's kind and table (not its linked palette); nothing
    // when the other is empty or this palette.
    void Set(CPalette const* other);

    // Entries of an RGB table; nothing (or 0) without one or out of range.
    void SetColorIndex(unsigned index, unsigned r, unsigned g, unsigned b);
    void GetRGB(unsigned index, unsigned* r, unsigned* g, unsigned* b) const;
    // The palette index for a colour: by table for kinds 5, 6 and 7, by the
    // nearest-colour search over entries first..end-1 for kind 1, else 0.
    unsigned char GetColorIndex(unsigned r, unsigned g, unsigned b, unsigned first, unsigned end) const;

    unsigned char* GetTable() const { return m_pTable; }
    PaletteOperation_t GetKind() const { return m_Kind; }
    size_t GetTableSize() const { return GetTableSize(m_Kind); }
    bool HasTable() const { return m_pTable != nullptr; }
    CPalette* GetLinkedPalette() const { return m_pLinked; }
    void SetLinkedPalette(CPalette* linked) { m_pLinked = linked; }

    // Makes destination a 565-to-index table (kind 7) of the RGB source:
    // every 565 colour maps to the nearest of its 256 entries.
    static void InitializeInverseColorLookup_Dest_ICLU16_Source_RGB_256_Entries(CPalette* destination,
                                                                                 CPalette* source);
    // Makes a remap table (kind 2) that multiplies the lightness of the
    // source's entries first..end-1 by value / 128 and maps each to the
    // nearest entry searchFirst..searchEnd-1 of lookup (the source when
    // null); the two unnamed scale values are not used.
    void InitializeFadeLookup(CPalette* source, unsigned value, unsigned, unsigned, unsigned first, unsigned end,
                              unsigned searchFirst, unsigned searchEnd, CPalette* lookup);
    // An RGB palette from a colour histogram (defined with the quantiser):
    // 0 on success, 1 when the quantiser could not get its memory.
    unsigned GenerateFromColorHistogram(CColorHistogram* histogram, unsigned first, unsigned count);

    // Hue in degrees 0..360, saturation and lightness 0..1; RGB 0..1.
    static void RGB_to_HSL(float r, float g, float b, float* h, float* s, float* l);
    static void HSL_to_RGB(float h, float s, float l, float* r, float* g, float* b);
    static float HSLSubValue(float m1, float m2, float hue);

private:
    unsigned char* m_pTable;  // owned, GetTableSize() bytes; null for kind 0
    PaletteOperation_t m_Kind;
    CPalette* m_pLinked;      // not owned: the source of a lazy or 565 inverse table
};

// The nearest-colour distance of the palette searches:
// 30 dr^2 + 59 dg^2 + 11 db^2.
uint32_t PaletteColorDistance(unsigned r1, unsigned g1, unsigned b1, unsigned r2, unsigned g2, unsigned b2);
