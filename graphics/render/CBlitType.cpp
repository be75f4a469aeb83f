/*
 * Holds the colour and opacity lookup tables shared by the whole process, and the state each blit
 * type adds to them. The rounding, product and opacity tables are built once. The tables derived
 * from the game palette are built when first asked for, and again whenever SetGamePaletteRGB
 * supplies new colours. A blit type turns a pair of surface formats into a drawing function
 * through its registration list, with the last answer cached. Registering leaves that cache
 * untouched, so registrations belong before look-ups. Opacity is kept as a float plus two derived
 * levels, and a translucent blit selects its table row through SetCurrentAlphaRow.
 */
#include "graphics/render/CBlitType.h"

#include <cstring>

#include "core/files/CMemFileBuf.h"
#include "graphics/frames/CFrameInterface.h"
#include "graphics/render/CBlitNormal.h"

// ---------------------------------------------------------------------------
// Process-wide tables

uint32_t CBlitType::RoundingTable8To5Bit[256];
uint32_t CBlitType::RoundingTable8To5BitShift5[256];
uint32_t CBlitType::RoundingTable8To5BitShift10[256];
uint32_t CBlitType::RoundingTable8To5BitShift11[256];
uint32_t CBlitType::RoundingTable8To6BitShift5[256];
namespace
{
uint32_t s_MulTable[65536];
uint32_t s_AlphaMullTable[65536];
bool s_TablesBuilt = false;
bool s_GamePaletteTablesValid = false;
} // namespace
uint32_t* CBlitType::pMulTable = s_MulTable;
uint32_t* CBlitType::pAlphaMullTable = s_AlphaMullTable;
uint32_t CBlitType::pOpacityLookup256LevelTo6Level[256];
uint32_t const* CBlitType::pCurAlphaMullTable = nullptr;

CPalette GamePalette;
CPalette CBlitType::InvGamePalette15;
CPalette CBlitType::InvGamePalette16;
CPalette CBlitType::Alpha20_80;
CPalette CBlitType::Alpha40_60;
uint32_t CBlitType::p16BitGamePaletteLookup[256];
uint32_t CBlitType::p15BitGamePaletteLookup[256];
uint32_t CBlitType::GamePalettIndexRedComponent[256];
uint32_t CBlitType::GamePalettIndexGreenComponent[256];
uint32_t CBlitType::GamePalettIndexBlueComponent[256];

namespace
{
// Must not call RGBTo16Bit or RGBTo15Bit: s_TablesBuilt is still false here, so their
// EnsureTablesBuilt call would start this function again without end.
void BuildLookupTables()
{
    for (unsigned i = 0; i < 256; ++i)
    {
        uint32_t const c = pTable8BitTo5Bit[i];
        uint32_t const d = pTable8BitTo6Bit[i];
        CBlitType::RoundingTable8To5Bit[i] = c;
        CBlitType::RoundingTable8To5BitShift5[i] = c << 5;
        CBlitType::RoundingTable8To5BitShift10[i] = c << 10;
        CBlitType::RoundingTable8To5BitShift11[i] = c << 11;
        CBlitType::RoundingTable8To6BitShift5[i] = d << 5;
    }
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
        {
            s_MulTable[a * 256 + b] = a * b;
            // Each value of a owns a row of 256 entries, and the division truncates: a = 128, b =
            // 200 gives 25600 / 255 = 100. Row 255 returns b unchanged.
            s_AlphaMullTable[a * 256 + b] = a * b / 255;
        }
    // Entry 128 ends up as 5 - (768 >> 8) = 2, so a zero there means the table has not been
    // filled. The shift yields at most 5 (255 * 6 = 1530, >> 8 = 5), so the unsigned subtraction
    // cannot wrap.
    if (CBlitType::pOpacityLookup256LevelTo6Level[128] == 0)
        for (unsigned i = 0; i < 256; ++i)
            CBlitType::pOpacityLookup256LevelTo6Level[i] = 5 - ((i * 6) >> 8);
}

// The palette 8-bit frames have until the host sets one: a 6 x 6 x 6 colour
// cube (index 0 black, 215 white) followed by 40 greys.
void FillDefaultGamePalette(CPalette* palette)
{
    palette->Allocate(PALETTE_RGB_256);
    for (unsigned r = 0; r < 6; ++r)
        for (unsigned g = 0; g < 6; ++g)
            for (unsigned b = 0; b < 6; ++b)
                palette->SetColorIndex(r * 36 + g * 6 + b, r * 51, g * 51, b * 51);
    // The greys run from 6 (255 / 41) to 248 (40 * 255 / 41), so none repeats the cube's black or
    // white.
    for (unsigned i = 216; i < 256; ++i)
    {
        unsigned const v = (i - 215) * 255 / 41;
        palette->SetColorIndex(i, v, v, v);
    }
}

// Nearest of the 256 palette entries, first minimum winning, an exact match
// ending the search.
uint8_t NearestEntry(uint8_t const* rgb, unsigned r, unsigned g, unsigned b)
{
    uint32_t best = 0xFFFFFFFFu;
    unsigned bestIndex = 0;
    for (unsigned i = 0; i < 256; ++i)
    {
        // The table stores blue, green, red for each entry, hence the reversed offsets.
        uint32_t const d = PaletteColorDistance(r, g, b, rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]);
        if (d < best)
        {
            best = d;
            bestIndex = i;
            if (d == 0)
                break;
        }
    }
    return static_cast<uint8_t>(bestIndex);
}

// The order matters: the palette must be settled first, and InvGamePalette16 must be complete
// before the mixes are looked up in it.
void BuildGamePaletteTables()
{
    if (!GamePalette.HasTable() || GamePalette.GetKind() != PALETTE_RGB_256)
        FillDefaultGamePalette(&GamePalette);
    uint8_t const* rgb = GamePalette.GetTable();
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned const b = rgb[3 * i], g = rgb[3 * i + 1], r = rgb[3 * i + 2];
        CBlitType::p16BitGamePaletteLookup[i] = CBlitType::RGBTo16Bit(r, g, b);
        CBlitType::p15BitGamePaletteLookup[i] = CBlitType::RGBTo15Bit(r, g, b);
        CBlitType::GamePalettIndexRedComponent[i] = r;
        CBlitType::GamePalettIndexGreenComponent[i] = g;
        CBlitType::GamePalettIndexBlueComponent[i] = b;
    }
    CPalette::InitializeInverseColorLookup_Dest_ICLU16_Source_RGB_256_Entries(&CBlitType::InvGamePalette16,
                                                                               &GamePalette);
    CBlitType::InvGamePalette15.Allocate(PALETTE_INVERSE_15);
    uint8_t* inverse15 = CBlitType::InvGamePalette15.GetTable();
    // This runs 32768 searches of up to 256 entries each, which is why the result is kept until
    // the palette is replaced. Levels are widened by 8, so level 31 is searched as 248, not 255.
    for (unsigned r5 = 0; r5 < 32; ++r5)
        for (unsigned g5 = 0; g5 < 32; ++g5)
            for (unsigned b5 = 0; b5 < 32; ++b5)
                inverse15[(r5 << 10) | (g5 << 5) | b5] = NearestEntry(rgb, r5 * 8, g5 * 8, b5 * 8);
    // The mixes are matched through the 565 inverse table: one look-up per
    // entry instead of a search.
    CBlitType::Alpha20_80.Allocate(PALETTE_TABLE_16BIT);
    CBlitType::Alpha40_60.Allocate(PALETTE_TABLE_16BIT);
    uint8_t* mix20 = CBlitType::Alpha20_80.GetTable();
    uint8_t* mix40 = CBlitType::Alpha40_60.GetTable();
    uint8_t const* inverse16 = CBlitType::InvGamePalette16.GetTable();
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned y = 0; y < 256; ++y)
        {
            unsigned const xb = rgb[3 * x], xg = rgb[3 * x + 1], xr = rgb[3 * x + 2];
            unsigned const yb = rgb[3 * y], yg = rgb[3 * y + 1], yr = rgb[3 * y + 2];
            // Adding 50 before dividing by 100 rounds to the nearest value: 255 over 0 gives 5150
            // / 100 = 51. The weights sum to 100, so a channel never exceeds 255. x takes the
            // smaller share, so swapping x and y gives a different mix.
            mix20[x * 256 + y] = inverse16[CBlitType::RGBTo16Bit((xr * 20 + yr * 80 + 50) / 100,
                                                                 (xg * 20 + yg * 80 + 50) / 100,
                                                                 (xb * 20 + yb * 80 + 50) / 100)];
            mix40[x * 256 + y] = inverse16[CBlitType::RGBTo16Bit((xr * 40 + yr * 60 + 50) / 100,
                                                                 (xg * 40 + yg * 60 + 50) / 100,
                                                                 (xb * 40 + yb * 60 + 50) / 100)];
        }
    s_GamePaletteTablesValid = true;
}

// The tables exist from load on; first use builds them too, whatever order
// static initialisers run in.
struct CRendererTablesKickStart
{
    CRendererTablesKickStart() { CBlitType::EnsureTablesBuilt(); }
} s_RendererTablesKickStart;
} // namespace

void CBlitType::EnsureTablesBuilt()
{
    if (s_TablesBuilt)
        return;
    BuildLookupTables();
    s_TablesBuilt = true;
}

void CBlitType::EnsureGamePaletteTables()
{
    EnsureTablesBuilt();
    // The flag is tested rather than the palette, because GetGamePalette can fill the default
    // colours without building any derived table.
    if (!s_GamePaletteTablesValid)
        BuildGamePaletteTables();
}

void CBlitType::SetGamePaletteRGB(unsigned char const* rgb)
{
    EnsureTablesBuilt();
    if (!rgb)
        return;
    // Allocating this kind first also keeps BuildGamePaletteTables from replacing the colours with
    // the default palette.
    GamePalette.Allocate(PALETTE_RGB_256);
    for (unsigned i = 0; i < 256; ++i)
        GamePalette.SetColorIndex(i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    // Rebuilds regardless of s_GamePaletteTablesValid, so the flag need not be cleared when the
    // colours change.
    BuildGamePaletteTables();
}

CPalette* CBlitType::GetGamePalette()
{
    EnsureTablesBuilt();
    if (!GamePalette.HasTable())
        FillDefaultGamePalette(&GamePalette);
    return &GamePalette;
}

unsigned CBlitType::RGBTo16Bit(unsigned r, unsigned g, unsigned b)
{
    EnsureTablesBuilt();
    // The three fields occupy separate bits, so adding equals OR: full levels give 63488 + 2016 +
    // 31 = 65535. The masks keep the index inside the table, so a channel of 256 wraps to 0 and is
    // not held at 255.
    return RoundingTable8To5BitShift11[r & 255] + RoundingTable8To6BitShift5[g & 255] + RoundingTable8To5Bit[b & 255];
}

unsigned CBlitType::RGBTo15Bit(unsigned r, unsigned g, unsigned b)
{
    EnsureTablesBuilt();
    return RoundingTable8To5BitShift10[r & 255] + RoundingTable8To5BitShift5[g & 255] + RoundingTable8To5Bit[b & 255];
}

// ---------------------------------------------------------------------------
// Blit type

CBlitType::CBlitType()
    : m_Opacity(1.0f), m_Opacity6Level(0), m_Opacity255(255), m_CachedFlagKey(0), m_CachedBlitFunction(nullptr),
      m_SearchCount(0)
{
}

CBlitType::~CBlitType() {}

// The flags are stored as given, while GetBlitFunction searches with flags masked by
// BLIT_COMPRESSION_MASK. A registration with other bits set is therefore never found by it.
void CBlitType::RegisterBlitFunction(unsigned sourceDepth, unsigned sourceFlags, unsigned destinationDepth,
                                     unsigned destinationFlags, BlitFunction function)
{
    for (CBlitFuncInfo& info : m_BlitFuncList)
        if (info.m_SourceDepth == sourceDepth && info.m_SourceFlags == sourceFlags &&
            info.m_DestinationDepth == destinationDepth && info.m_DestinationFlags == destinationFlags)
        {
            // Replacing in place keeps the four keys unique, so the first match in
            // FindBlitFunction is the only one.
            info.m_Function = function;
            return;
        }
    m_BlitFuncList.push_back(CBlitFuncInfo{sourceDepth, sourceFlags, destinationDepth, destinationFlags, function});
}

BlitFunction CBlitType::FindBlitFunction(unsigned sourceDepth, unsigned sourceFlags, unsigned destinationDepth,
                                         unsigned destinationFlags) const
{
    for (CBlitFuncInfo const& info : m_BlitFuncList)
        if (info.m_SourceDepth == sourceDepth && info.m_SourceFlags == sourceFlags &&
            info.m_DestinationDepth == destinationDepth && info.m_DestinationFlags == destinationFlags)
            return info.m_Function;
    return nullptr;
}

uint32_t CBlitType::GetSourceDestFrameFlags1616(CFrameInterface const* source,
                                                CFrameInterface const* destination) const
{
    // The masked value is at most 0x1EE and fits in 16 bits, so the halves cannot mix: source 0x22
    // and destination 0x40 give 0x00220040.
    return ((source->GetFlags() & BLIT_FLAG_KEY_MASK) << 16) + (destination->GetFlags() & BLIT_FLAG_KEY_MASK);
}

BlitFunction CBlitType::GetBlitFunction(CFrameInterface const* source, CFrameInterface const* destination) const
{
    EnsureTablesBuilt();
    uint32_t const key = GetSourceDestFrameFlags1616(source, destination);
    // Only flags are compared, not GetBitDepth, so a hit relies on the depth bits in the key
    // agreeing with the real depth. A null answer is cached like any other, so an unsupported pair
    // is not searched again while its key stays current.
    if (key == m_CachedFlagKey)
        return m_CachedBlitFunction;
    ++m_SearchCount;
    m_CachedBlitFunction =
        FindBlitFunction(source->GetBitDepth(), source->GetFlags() & BLIT_COMPRESSION_MASK,
                         destination->GetBitDepth(), destination->GetFlags() & BLIT_COMPRESSION_MASK);
    m_CachedFlagKey = key;
    return m_CachedBlitFunction;
}

void CBlitType::SetOpacity(float opacity)
{
    EnsureTablesBuilt();
    // The raw value is stored even when out of range: 1.5 draws with level 255, yet IsOpaque is
    // false because it compares with exactly 1.0.
    m_Opacity = opacity;
    float const scaled = opacity * 255.0f;
    // Out-of-range values (a caller's mistake) are held to the table's range
    // instead of indexing outside it.
    uint32_t level = 0;
    // The range is tested before the cast because converting a float that does not fit uint32_t is
    // undefined. NaN fails both tests and leaves level 0. An opacity of 0.5 scales to 127.5,
    // giving level 127 and 6-level value 5 - (762 >> 8) = 3.
    if (scaled >= 255.0f)
        level = 255;
    else if (scaled > 0.0f)
        level = static_cast<uint32_t>(scaled);
    m_Opacity255 = level;
    m_Opacity6Level = pOpacityLookup256LevelTo6Level[level];
}

void CBlitType::SetCurrentAlphaRow() const
{
    EnsureTablesBuilt();
    // At level 127 the row starts at entry 32512, and reading entry 200 yields 127 * 200 / 255 =
    // 99. The pointer is shared by all blit types and SetOpacity does not move it, so call this
    // after the opacity is final.
    pCurAlphaMullTable = pAlphaMullTable + m_Opacity255 * 256;
}

void CBlitType::WriteState(CMemFileBuf* buffer) const
{
    // The two integer levels are left out because ReadState recomputes them through SetOpacity.
    if (buffer)
        buffer->Write(&m_Opacity, 4);
}

void CBlitType::ReadState(CMemFileBuf* buffer)
{
    float opacity;
    if (buffer && buffer->Read(&opacity, 4) == 4)
        SetOpacity(opacity);
}

// ---------------------------------------------------------------------------
// Opacity guard

CBlitOpacityScope::CBlitOpacityScope(CBlitType const* blitType)
    // Blit types are never const objects: surfaces pass them around as const
    // pointers, the state itself is shared and mutable.
    : m_pBlitType(const_cast<CBlitType*>(blitType)), m_SavedOpacity(blitType ? blitType->GetOpacity() : 1.0f)
{
}

// Delegating first saves the old opacity before the body overwrites it.
CBlitOpacityScope::CBlitOpacityScope(CBlitType const* blitType, float opacity) : CBlitOpacityScope(blitType)
{
    if (m_pBlitType)
        m_pBlitType->SetOpacity(opacity);
}

CBlitOpacityScope::~CBlitOpacityScope()
{
    // Going through SetOpacity restores both derived levels along with the float.
    // pCurAlphaMullTable keeps pointing at whichever row was selected last.
    if (m_pBlitType)
        m_pBlitType->SetOpacity(m_SavedOpacity);
}

// ---------------------------------------------------------------------------
// Named blit types

CBlitTypeList::CBlitTypeList()
{
    // "Normal" is always index 0, whichever blit type registers first.
    AddBlitType("Normal", &BlitNormal);
}

CBlitTypeList* CBlitTypeList::Instance()
{
    // Constructed on the first call, so static initialisers elsewhere can register blit types in
    // any order and still find "Normal" already in place.
    static CBlitTypeList s_List;
    return &s_List;
}

unsigned CBlitTypeList::AddBlitType(char const* name, CBlitType* blitType)
{
    return Add(name, blitType);
}
