/*
 * Builds the dispatch tables that map a run length to the kernel drawing a run of that length,
 * plus a saturation table and a byte fill helper. A caller picks a table by run kind and pixel
 * formats, indexes it with the run length, and passes the same length as the count. Nothing here
 * checks the index, so a run above 63 pixels has to be split first: 100 pixels can go out as entry
 * 63, then entry 37. The header's extern declarations give these const arrays external linkage,
 * which namespace-scope constants otherwise lack in C++.
 */
#include "graphics/render/StripFunctionTables.h"

#include <cstring>

#include "graphics/render/StripKernels.h"

// Entries 0 to 16: the member written for that length; 17 to 63: the general
// kernel. Every entry is a constant, so the tables are complete at load.
#define NIMBREL_FIXED17(F)                                                                                   \
    F<0>::DoStrip, F<1>::DoStrip, F<2>::DoStrip, F<3>::DoStrip, F<4>::DoStrip, F<5>::DoStrip,                \
        F<6>::DoStrip, F<7>::DoStrip, F<8>::DoStrip, F<9>::DoStrip, F<10>::DoStrip, F<11>::DoStrip,          \
        F<12>::DoStrip, F<13>::DoStrip, F<14>::DoStrip, F<15>::DoStrip, F<16>::DoStrip
#define NIMBREL_GENERAL8(G) G, G, G, G, G, G, G, G
// Five groups of eight plus seven make 47, which with the 17 fixed entries fills the 64 slots.
// Change one count and the other has to follow: a surplus initialiser fails to compile, while a
// shortage leaves null pointers at the end of the table.
#define NIMBREL_GENERAL47(G)                                                                                 \
    NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), \
        G, G, G, G, G, G, G
#define NIMBREL_GENERAL64(G) NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), \
        NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G), NIMBREL_GENERAL8(G)
// Const is a template name, instantiated for lengths 0 to 16, while General is a plain class whose
// one DoStrip fills entries 17 to 63. Length 16 therefore reaches Const<16>::DoStrip and length 17
// General::DoStrip. Both must match the signature in Type, or the initialiser does not compile.
// The macro ends without a semicolon, so each use supplies it.
#define NIMBREL_FIXED_TABLE(Type, Name, Const, General)                                                      \
    Type const Name[kStripTableSize] = {NIMBREL_FIXED17(Const), NIMBREL_GENERAL47(General::DoStrip)};        \
    static_assert(sizeof(Name) / sizeof(Name[0]) == kStripTableSize, #Name " has 64 entries")
// All 64 slots hold the same pointer, so the kernel can learn the run length only from its count
// argument. That includes entry 0, which reaches the general kernel with a count of zero.
#define NIMBREL_GENERAL_TABLE(Type, Name, General)                                                           \
    Type const Name[kStripTableSize] = {NIMBREL_GENERAL64(General::DoStrip)}

NIMBREL_FIXED_TABLE(CopyStripFunction, CopyOpaqueStripFuncTable8To8, CConstCopyOpaqueStrip8To8, CCopyOpaqueStrip8To8);
NIMBREL_FIXED_TABLE(FillStripFunction, FillOpaqueStripFuncTable8To8, CConstFillOpaqueStrip8To8, CFillOpaqueStrip8To8);
// Filling the mix tables only takes function addresses, so it doesn't need the palette lookups;
// those must exist before an entry is called.
NIMBREL_FIXED_TABLE(CopyStripFunction, CopyStripFuncTable8To8Mix80_20, CConstCopyStrip8To8Mix80_20,
                    CCopyStrip8To8Mix80_20);
NIMBREL_FIXED_TABLE(FillStripFunction, FillStripFuncTable8To8Mix80_20, CConstFillStrip8To8Mix80_20,
                    CFillStrip8To8Mix80_20);
NIMBREL_FIXED_TABLE(CopyStripFunction, CopyStripFuncTable8To8Mix60_40, CConstCopyStrip8To8Mix60_40,
                    CCopyStrip8To8Mix60_40);
NIMBREL_FIXED_TABLE(FillStripFunction, FillStripFuncTable8To8Mix60_40, CConstFillStrip8To8Mix60_40,
                    CFillStrip8To8Mix60_40);
NIMBREL_FIXED_TABLE(CopyStripFunction, CopyStripFuncTable8To8Mix40_60, CConstCopyStrip8To8Mix40_60,
                    CCopyStrip8To8Mix40_60);
NIMBREL_FIXED_TABLE(FillStripFunction, FillStripFuncTable8To8Mix40_60, CConstFillStrip8To8Mix40_60,
                    CFillStrip8To8Mix40_60);
NIMBREL_FIXED_TABLE(CopyStripFunction, CopyStripFuncTable8To8Mix20_80, CConstCopyStrip8To8Mix20_80,
                    CCopyStrip8To8Mix20_80);
NIMBREL_FIXED_TABLE(FillStripFunction, FillStripFuncTable8To8Mix20_80, CConstFillStrip8To8Mix20_80,
                    CFillStrip8To8Mix20_80);

NIMBREL_GENERAL_TABLE(CopyStripFunction, CopyOpaqueStripFuncTable8To16, CCopyOpaqueStrip8To16);
NIMBREL_GENERAL_TABLE(FillStripFunction, FillOpaqueStripFuncTable8To16, CFillOpaqueStrip8To16);

NIMBREL_FIXED_TABLE(CopyStripFunction, CopyOpaqueStripFuncTable16To16, CConstCopyOpaqueStrip16To16,
                    CCopyOpaqueStrip16To16);
NIMBREL_FIXED_TABLE(FillStripFunction, FillOpaqueStripFuncTable16To16, CConstFillOpaqueStrip16To16,
                    CFillOpaqueStrip16To16);
NIMBREL_FIXED_TABLE(CopyAlphaStripFunction, CopyAlphaStripFuncTable16To16, CConstCopyAlphaStrip16To16,
                    CCopyAlphaStrip16To16);
NIMBREL_FIXED_TABLE(FillAlphaStripFunction, FillAlphaStripFuncTable16To16, CConstFillAlphaStrip16To16,
                    CFillAlphaStrip16To16);
// These keep the plain copy and fill signatures, with no alpha parameter, so the strength of the
// translucency reaches the kernel through the shared alpha row. Two blits of different strength
// must each set that row before drawing.
NIMBREL_FIXED_TABLE(CopyStripFunction, CopyTranslucentOpaqueStripFuncTable16To16, CConstCopyTranslucentOpaque16To16,
                    CCopyTranslucentOpaqueStrip16To16);
NIMBREL_FIXED_TABLE(FillStripFunction, FillTranslucentOpaqueStripFuncTable16To16,
                    CConstFillTranslucentOpaqueStrip16To16, CFillTranslucentOpaqueStrip16To16);
// Here two inputs combine: the alpha argument of the call and the shared row set for the whole
// blit.
NIMBREL_FIXED_TABLE(CopyAlphaStripFunction, CopyTranslucentAlphaStripFuncTable16To16,
                    CConstCopyTranslucentAlphaStrip16To16, CCopyTranslucentAlphaStrip16To16);
NIMBREL_FIXED_TABLE(FillAlphaStripFunction, FillTranslucentAlphaStripFuncTable16To16,
                    CConstFillTranslucentAlphaStrip16To16, CFillTranslucentAlphaStrip16To16);

NIMBREL_GENERAL_TABLE(CopyStripFunction, CopyOpaqueStripFuncTable16To24, CCopyOpaqueStrip16To24);
NIMBREL_GENERAL_TABLE(FillStripFunction, FillOpaqueStripFuncTable16To24, CFillOpaqueStrip16To24);
// The NoBlend tables keep the alpha signatures, so callers still pass an alpha argument.
NIMBREL_GENERAL_TABLE(CopyAlphaStripFunction, CopyAlphaStripFuncTable16To24NoBlend, CCopyAlphaStrip16To24NoBlend);
NIMBREL_GENERAL_TABLE(FillAlphaStripFunction, FillAlphaStripFuncTable16To24NoBlend, CFillAlphaStrip16To24NoBlend);
NIMBREL_GENERAL_TABLE(CopyStripFunction, CopyOpaqueStripFuncTable16To32, CCopyOpaqueStrip16To32);
NIMBREL_GENERAL_TABLE(FillStripFunction, FillOpaqueStripFuncTable16To32, CFillOpaqueStrip16To32);
NIMBREL_GENERAL_TABLE(CopyAlphaStripFunction, CopyAlphaStripFuncTable16To32NoBlend, CCopyAlphaStrip16To32NoBlend);
NIMBREL_GENERAL_TABLE(FillAlphaStripFunction, FillAlphaStripFuncTable16To32NoBlend, CFillAlphaStrip16To32NoBlend);

NIMBREL_FIXED_TABLE(CopyStripFunction, CopyOpaqueStripFuncTable24To24, CConstCopyOpaqueStrip24To24,
                    CCopyOpaqueStrip24To24);
NIMBREL_FIXED_TABLE(FillStripFunction, FillOpaqueStripFuncTable24To24, CConstFillOpaqueStrip24To24,
                    CFillOpaqueStrip24To24);
NIMBREL_FIXED_TABLE(CopyAlphaStripFunction, CopyAlphaStripFuncTable24To24, CConstCopyAlphaStrip24To24,
                    CCopyAlphaStrip24To24);
NIMBREL_FIXED_TABLE(FillAlphaStripFunction, FillAlphaStripFuncTable24To24, CConstFillAlphaStrip24To24,
                    CFillAlphaStrip24To24);
NIMBREL_FIXED_TABLE(CopyStripFunction, CopyTranslucentOpaqueStripFuncTable24To24, CConstCopyTranslucentOpaque24To24,
                    CCopyTranslucentOpaqueStrip24To24);
NIMBREL_FIXED_TABLE(FillStripFunction, FillTranslucentOpaqueStripFuncTable24To24,
                    CConstFillTranslucentOpaqueStrip24To24, CFillTranslucentOpaqueStirp24To24);
NIMBREL_FIXED_TABLE(CopyAlphaStripFunction, CopyTranslucentAlphaStripFuncTable24To24,
                    CConstCopyTranslucentAlphaStrip24To24, CCopyTranslucentAlphaStrip24To24);
NIMBREL_FIXED_TABLE(FillAlphaStripFunction, FillTranslucentAlphaStripFuncTable24To24,
                    CConstFillTranslucentAlphaStrip24To24, CFillTranslucentAlphaStrip24To24);

// Constant like the strip tables: additive blends may run before any
// initialiser of this file.
#define NIMBREL_CLAMP(n) ((n) < 256 ? (n) : 255)
// The argument is pasted in without parentheses, which works because the nested macros only ever
// add to it. R64(448) ends in NIMBREL_CLAMP(448 + 48 + 12 + 3), which is index 511 and yields 255.
#define R4(n) NIMBREL_CLAMP(n), NIMBREL_CLAMP(n + 1), NIMBREL_CLAMP(n + 2), NIMBREL_CLAMP(n + 3)
#define R16(n) R4(n), R4(n + 4), R4(n + 8), R4(n + 12)
#define R64(n) R16(n), R16(n + 16), R16(n + 32), R16(n + 48)
// Eight blocks of 64 in ascending order make each entry's position equal its unclamped value.
// Adding 200 and 100 reads entry 300, which holds 255; adding 100 and 50 reads entry 150, which
// holds 150. Two byte values sum to 510 at most, so the index stays inside the table without a
// check.
uint32_t const g_Clamp512To255[512] = {R64(0), R64(64), R64(128), R64(192), R64(256), R64(320), R64(384), R64(448)};
#undef R64
#undef R16
#undef R4
#undef NIMBREL_CLAMP

void FastByteFill(unsigned char* destination, unsigned value, unsigned count)
{
    // Only the low eight bits of value are written, so 0x1FF fills with 0xFF. The count is in
    // bytes, not pixels, and zero writes nothing.
    std::memset(destination, value & 255, count);
}
