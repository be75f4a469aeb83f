/*
 * Renders, caches, measures and prints text glyphs. Measuring and printing both get their glyphs
 * through GetFrame, which grows the array, opens the face and renders a missing glyph, so even a
 * width query can fill the cache. The face, the glyph array, the known height and the
 * wrapped-layout key depend on the current settings and are dropped together by FlushCachedData. A
 * setting that changes how glyphs look must therefore flush before the next glyph is asked for.
 * The Print overloads choose a character reader and pass it to PrintText, which places the glyphs
 * and hands them to the destination in batches.
 */
#include "graphics/fonts/CFont.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/properties/CIntProperty.h"
#include "core/properties/CListProperty.h"
#include "graphics/fonts/CFreeTypeFontFace.h"
#include "graphics/fonts/CGlyphFrame.h"
#include "graphics/frames/CColorProperty.h"
#include "graphics/frames/CFrame.h"
#include "graphics/render/CBlitType.h"
#include "graphics/render/CTransparentMaskBlitType.h"

NIMBREL_IMPLEMENT_CLASS(CFont, CObject, 13.0f)

CFloatProperty* CFont::s_pOrinalPointSizePropertyDescriptor = nullptr;

namespace
{
// Covers codes 0 to 254 without growing; code 255 is the first that makes GrowGlyphArray enlarge
// the array.
const uint32_t kInitialGlyphFrames = 255;
unsigned const kFirstDrawnCode = 20; // codes below are control codes: no glyph, no width
unsigned const kLargestCode = 0xFFFF;
char const* const kDefaultFamily = "!default.ttf";

// Characters of 8-bit text are codes 0-255, of 16-bit text 0-65535.
struct CCharText
{
    char const* text;
    uint32_t Length() const { return static_cast<uint32_t>(strlen(text)); }
    unsigned At(uint32_t i) const { return static_cast<unsigned char>(text[i]); }
};
// Checks the string's character width at each access, which is enough for GetHeight and
// StrLenOfVisibleChars; Print decides the width once and uses CCodeRun instead.
struct CJStringText
{
    CJString const& text;
    uint32_t Length() const { return text.GetLen(); }
    unsigned At(uint32_t i) const { return text.IsUnicode() ? text.GetUnicode(i) : text.GetChar(i); }
};
// A string's characters read straight from its block, of one width for the
// whole string: printing asks for each character of every text at every
// frame.
template <class TCode> struct CCodeRun
{
    TCode const* codes;
    unsigned At(uint32_t i) const { return codes[i]; }
};

// "OriginalPointSize": the size a font had before its first scaling.
struct COriginalPointSizeRegistration
{
    // Runs during static initialisation. The descriptor pointer has a constant initialiser, so it
    // is already null before this constructor starts and is not reset afterwards.
    // SetScalingFactorForOutlines dereferences the pointer without a check and relies on this
    // having run.
    COriginalPointSizeRegistration()
    {
        CFont::s_pOrinalPointSizePropertyDescriptor =
            new CFloatProperty("OriginalPointSize", "Points", 0, static_cast<unsigned>(sizeof(float)),
                               nullptr, 1, 12.0f, nullptr, 0.0f, 200.0f, 0.0f);
        CFont::SGetClassInfo()->RegisterDynamicProperty(CFont::s_pOrinalPointSizePropertyDescriptor, 0);
    }
} s_OriginalPointSizeRegistration;
} // namespace

// ---------------------------------------------------------------------------
// Construction

CFont::CFont()
    : m_pFace(nullptr), m_ppGlyphFrames(new CFrame*[kInitialGlyphFrames]()),
      m_NumGlyphFrames(kInitialGlyphFrames), m_HeightWithoutDecenders(0), m_pBlitType(&BlitTrans),
      m_BlitTypeIndex(1), m_PointSize(12.0f), m_TrueTypeIndex(0), m_GenerateAllCaps(false),
      m_GeneratedColor(255, 255, 255, 255), m_PreventScaling(false)
{
    // The family index is assigned after this call, so the looked-up entry is the one that stays.
    InitProperties();
    // The family's default is looked up without the fatal report of a
    // missing name: fonts made before the font files are listed (and test
    // fonts that render their own glyphs) keep entry 0.
    unsigned const family = CFreeTypeFontFace::GetTrueTypeFontList().Find(kDefaultFamily);
    m_TrueTypeIndex = family == CVirtualArray::kNotFound ? 0 : family;
}

// The flush must come first, because it walks the array to delete the frames that the array owns.
// Called from a destructor, it runs CFont's own version even if a derived class overrides it.
CFont::~CFont()
{
    FlushCachedData();
    delete[] m_ppGlyphFrames;
    FreeProperties();
}

#define OFS(m) NIMBREL_OFFSET(CFont, m)
#define SZ(m) NIMBREL_SIZE(CFont, m)

void CFont::AddProperties()
{
    // The family, point size and all-caps properties name setters that flush the cache, since
    // glyphs rendered under the old value would otherwise stay in use.
    AddProperty(new CListProperty("Font Family", OFS(m_TrueTypeIndex), SZ(m_TrueTypeIndex), nullptr,
                                  &CFreeTypeFontFace::GetTrueTypeFontList(), 1, kDefaultFamily,
                                  static_cast<CListProperty::Handler>(&CFont::SetTrueTypeIndex), false));
    AddProperty(new CListProperty(
        "Blit Type", OFS(m_BlitTypeIndex), SZ(m_BlitTypeIndex), nullptr, CBlitTypeList::Instance(), 1,
        "Transparent Mask", static_cast<CListProperty::Handler>(&CFont::EditorSetBlitTypeIndex), false));
    CColorProperty* colour =
        new CColorProperty("Generated Color", OFS(m_GeneratedColor), SZ(m_GeneratedColor), nullptr, 1, 255,
                           255, 255, 255, nullptr);
    colour->SetIncludeAlpha(true);
    AddProperty(colour);
    AddProperty(new CFloatProperty("Point Size", OFS(m_PointSize), SZ(m_PointSize), nullptr, 1, 12.0f,
                                   static_cast<CFloatProperty::Handler>(&CFont::SetPointSize), 3.0f, 72.0f,
                                   0.0f));
    AddProperty(new CBoolProperty("Generate All Caps", OFS(m_GenerateAllCaps), SZ(m_GenerateAllCaps), nullptr,
                                  1, false,
                                  static_cast<CBoolProperty::Handler>(&CFont::SetGeneratedAllCaps)));
    AddProperty(new CBoolProperty("Prevent Scaling", OFS(m_PreventScaling), SZ(m_PreventScaling), nullptr, 1,
                                  false, nullptr));
}

// ---------------------------------------------------------------------------
// Glyph cache

bool CFont::GrowGlyphArray(unsigned int code)
{
    // Refusing larger codes bounds the array at 65536 entries, keeps code + 1 from wrapping to 0,
    // and makes the cast to unsigned short in GetFrame lossless.
    if (code > kLargestCode)
        return false;
    if (code < m_NumGlyphFrames)
        return true;
    // Grows to exactly what the code needs: code 300 gives 301 entries. The new array starts
    // zeroed, so the entries past the copied ones read as not rendered.
    uint32_t const count = code + 1;
    CFrame** frames = new CFrame*[count]();
    std::memcpy(frames, m_ppGlyphFrames, sizeof(CFrame*) * m_NumGlyphFrames);
    // Only the pointer array is replaced. The frames stay where they are, so glyph pointers handed
    // out earlier remain valid.
    delete[] m_ppGlyphFrames;
    m_ppGlyphFrames = frames;
    m_NumGlyphFrames = count;
    return true;
}

// The file and point size are fixed when the face is opened, so a change to either takes effect
// only after FlushCachedData has dropped the face.
CFreeTypeFontFace* CFont::GetOrOpenFace()
{
    if (!m_pFace)
    {
        CTrueTypeFontFileList const& list = CFreeTypeFontFace::GetTrueTypeFontList();
        // An index that names no entry leaves an empty name, which the face
        // reports as a file it cannot open.
        m_pFace = new CFreeTypeFontFace(list.GetString(m_TrueTypeIndex), m_PointSize);
    }
    return m_pFace;
}

// With all caps on, 'a' (97) is looked up and stored as 'A' (65), so both codes share one frame
// and the lower-case entry stays null. The cache owns the returned frame, which lives until the
// next flush.
CFrame const* CFont::GetFrame(unsigned int code)
{
    if (!GrowGlyphArray(code))
        return nullptr;
    // Folding stays within ASCII, so the entry exists.
    if (m_GenerateAllCaps && code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    if (m_ppGlyphFrames[code])
        return m_ppGlyphFrames[code];

    CFrame rendering;
    // The glyph's own coverage is its alpha.
    m_GeneratedColor.SetCommon(m_GeneratedColor.GetRed(), m_GeneratedColor.GetGreen(),
                               m_GeneratedColor.GetBlue(), 255);
    // When rendering fails the entry stays null, so the next request for this code tries again.
    if (GetOrOpenFace()->Generate32BitCharFrame(&rendering, static_cast<unsigned short>(code),
                                                m_GeneratedColor))
        m_ppGlyphFrames[code] = new CGlyphFrame(rendering);
    return m_ppGlyphFrames[code];
}

CFrame const* CFont::GetFrame(unsigned short code)
{
    return GetFrame(static_cast<unsigned int>(code));
}

// Going through unsigned char keeps a byte such as 0xE9 at code 233. A signed char widened
// directly would become a huge code that GrowGlyphArray refuses.
CFrame const* CFont::GetFrame(char code)
{
    return GetFrame(static_cast<unsigned int>(static_cast<unsigned char>(code)));
}

CFrame const* CFont::GetCharacter(unsigned int code)
{
    return code < kFirstDrawnCode ? nullptr : GetFrame(code);
}

// Every glyph pointer obtained earlier dangles after this call. The array keeps its size, and the
// face and glyphs come back on demand through GetFrame.
void CFont::FlushCachedData()
{
    m_HeightWithoutDecenders = 0;
    delete m_pFace;
    m_pFace = nullptr;
    for (uint32_t i = 0; i < m_NumGlyphFrames; ++i)
    {
        delete m_ppGlyphFrames[i];
        m_ppGlyphFrames[i] = nullptr;
    }
    // A layout measured with the old glyphs no longer holds.
    m_MultiLineCache.key = nullptr;
}

// ---------------------------------------------------------------------------
// Measuring

unsigned CFont::GetWidth(unsigned int code)
{
    if (code < kFirstDrawnCode)
        return 0;
    CFrame const* frame = GetFrame(code);
    return frame ? frame->GetWidth() : 0;
}

// Stops at count characters or at a zero character, whichever comes first, so kWholeText measures
// up to the terminator. The unsigned conversion keeps bytes from 128 up as codes 128 to 255
// instead of sign-extending them.
template <class TChar> unsigned CFont::WidthOf(TChar const* text, unsigned count)
{
    unsigned width = 0;
    if (!text)
        return 0;
    for (unsigned i = 0; i < count && text[i]; ++i)
        width += GetWidth(static_cast<unsigned int>(static_cast<std::make_unsigned_t<TChar>>(text[i])));
    return width;
}

unsigned CFont::GetWidth(char const* text, unsigned int count)
{
    return WidthOf(text, count);
}

unsigned CFont::GetWidth(unsigned short const* text, unsigned int count)
{
    return WidthOf(text, count);
}

unsigned CFont::GetWidth(CJString const& text, unsigned int count)
{
    return text.IsUnicode() ? WidthOf(text.GetUnicodePtr(), count) : WidthOf(text.GetCharPtr(), count);
}

// The character literal selects the virtual char overload of GetFrame, so a derived font can set
// the height there. Otherwise that call opens the face, whose ascender height is used. A result of
// 0 counts as unknown and is worked out again on the next call.
unsigned CFont::GetHeightWithoutDecenders()
{
    if (m_HeightWithoutDecenders == 0)
    {
        // A bitmap font learns its height while cutting its glyphs.
        GetFrame('A');
        if (m_HeightWithoutDecenders == 0 && m_pFace)
            m_HeightWithoutDecenders = static_cast<uint32_t>(m_pFace->GetAscenderHeight());
    }
    return m_HeightWithoutDecenders;
}

int CFont::GetHeightBetweenBottomAndTopLine()
{
    CFrame const* first = nullptr;
    for (uint32_t i = 0; i < m_NumGlyphFrames && !first; ++i)
        first = m_ppGlyphFrames[i];
    int const height = static_cast<int>(GetHeightWithoutDecenders());
    return first ? height + first->GetUpperLeftOffsetY() : height;
}

// Spacing lies only between lines: three lines of height 14 with spacing 2 give 3 * 14 + 2 * 2 =
// 46. Empty text counts as one line.
int CFont::GetHeightMultiLine(CJString const& text, int lineSpacing)
{
    int const lines = static_cast<int>(text.CountOccurrencesOfCharacter('\n')) + 1;
    return lines * GetHeightBetweenBottomAndTopLine() + (lines - 1) * lineSpacing;
}

int CFont::GetHeightMultiLine(char const* text, int lineSpacing)
{
    return GetHeightMultiLine(CJString(text), lineSpacing);
}

// Measures each piece in front of a '\n' and keeps the largest width. For "ab\ncdef" the first
// pass measures 2 characters and continues at index 3; the second finds no '\n', measures the rest
// and stops.
unsigned CFont::GetWidthMultiLine(CJString const& text)
{
    unsigned widest = 0;
    CJString rest = text;
    while (!rest.IsEmpty())
    {
        int const end = rest.FindCharacter('\n');
        unsigned const width = GetWidth(rest, end < 0 ? kWholeText : static_cast<unsigned>(end));
        if (width > widest)
            widest = width;
        if (end < 0)
            break;
        rest = rest.Mid(static_cast<uint32_t>(end) + 1);
    }
    return widest;
}

unsigned CFont::GetWidthMultiLine(char const* text)
{
    return GetWidthMultiLine(CJString(text));
}

// Takes the largest bottom edge, not a sum, and gives 0 when no character has a glyph.
int CFont::GetHeight(CJString const& text)
{
    int bottom = 0;
    uint32_t const length = text.GetLen();
    CJStringText chars{text};
    for (uint32_t i = 0; i < length; ++i)
    {
        CFrame const* frame = GetFrame(static_cast<unsigned short>(chars.At(i)));
        if (!frame)
            continue;
        CRect set;
        frame->GetNot0Rect(&set);
        if (set.bottom > bottom)
            bottom = set.bottom;
    }
    return bottom;
}

// Spaces count, being code 32; '\n' and the other codes below 32 do not.
unsigned CFont::StrLenOfVisibleChars(CJString const& text)
{
    unsigned count = 0;
    uint32_t const length = text.GetLen();
    CJStringText chars{text};
    for (uint32_t i = 0; i < length; ++i)
        if (chars.At(i) >= 32)
            ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Printing

template <class TText>
void CFont::PrintText(CFrameInterface* dest, int x, int y, TText const& text, uint32_t length,
                      CJustification justification, unsigned fixedWidthCharacter)
{
    if (!dest || length == 0)
        return;
    // A fixed-width character that has no width gives a cell of 0, and the text is then laid out
    // with each glyph's own width.
    unsigned const cell = fixedWidthCharacter ? GetWidth(fixedWidthCharacter) : 0;
    unsigned width = 0;
    if (cell)
    {
        unsigned visible = 0;
        for (uint32_t i = 0; i < length; ++i)
            if (text.At(i) >= 32)
                ++visible;
        width = visible * cell;
    }
    else if (justification == JUSTIFY_CENTER || justification == JUSTIFY_RIGHT)
    {
        // Left-justified text needs no width.
        for (uint32_t i = 0; i < length; ++i)
            width += GetWidth(text.At(i));
    }
    // The pen moves in 64 bits: a line that starts or runs beyond the int
    // range is off every target there, and is not drawn.
    int64_t pen = x;
    // With x = 100 and a width of 25, centred text starts at 88, as the half is rounded down to
    // 12, and right-justified text starts at 75.
    if (justification == JUSTIFY_CENTER)
        pen -= width / 2;
    else if (justification == JUSTIFY_RIGHT)
        pen -= width;

    // The glyphs go to the destination in runs: a surface that forwards
    // drawing clips a run at once instead of glyph by glyph.
    CBlitRunItem run[64];
    unsigned count = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        unsigned const code = text.At(i);
        if (code < kFirstDrawnCode)
            continue;
        CFrame const* glyph = GetFrame(code);
        // A character without a glyph is neither drawn nor advances the pen.
        if (!glyph)
            continue;
        int64_t const glyphWidth = glyph->GetWidth();
        // Centres the glyph in its cell. A 5-pixel glyph in a 10-pixel cell starts 2 pixels in; a
        // 9-pixel glyph in a 6-pixel cell starts 1 pixel before it. The signed types let that
        // difference go negative instead of wrapping.
        int64_t const at = cell ? pen + (static_cast<int64_t>(cell) - glyphWidth) / 2 : pen;
        if (at >= INT32_MIN && at <= INT32_MAX)
        {
            // As Blit(glyph, at, y) places the glyph's hot spot.
            CBlitRunItem& item = run[count++];
            item.source = glyph;
            glyph->GetClippingRect(&item.sourceRect);
            item.destRect = item.sourceRect;
            item.destRect.Offset(static_cast<int32_t>(at), static_cast<int32_t>(y));
            // A full run is sent at once, so the next glyph has room; 70 glyphs go out as 64 and
            // then 6 after the loop.
            if (count == sizeof run / sizeof run[0])
            {
                dest->BlitRun(run, count, m_pBlitType);
                count = 0;
            }
        }
        // The pen advances even past a glyph that was out of range, so a line starting too far
        // left still shows the glyphs that reach valid positions.
        pen += cell ? static_cast<int64_t>(cell) : glyphWidth;
    }
    if (count)
        dest->BlitRun(run, count, m_pBlitType);
}

// The string's character width is tested once here, and each branch instantiates PrintText with a
// reader of that width.
void CFont::Print(CFrameInterface* dest, int x, int y, CJString const& text, CJustification justification,
                  unsigned int fixedWidthCharacter)
{
    uint32_t const length = text.GetLen();
    if (length == 0)
        return;
    if (text.IsUnicode())
        PrintText(dest, x, y, CCodeRun<unsigned short>{text.GetUnicodePtr()}, length, justification,
                  fixedWidthCharacter);
    else
        PrintText(dest, x, y,
                  CCodeRun<unsigned char>{reinterpret_cast<unsigned char const*>(text.GetCharPtr())}, length,
                  justification, fixedWidthCharacter);
}

void CFont::Print(CFrameInterface* dest, int x, int y, char const* text, CJustification justification,
                  unsigned int fixedWidthCharacter)
{
    // This check must precede the length, which is taken with strlen. The length is computed once
    // and passed on.
    if (!text)
        return;
    CCharText chars{text};
    PrintText(dest, x, y, chars, chars.Length(), justification, fixedWidthCharacter);
}

// An empty line between two '\n' draws nothing but still counts and moves y, so "a\n\nb" returns
// 3. Empty text returns 0 and leaves *yOut at the given y. The final y includes the spacing after
// the last line.
int CFont::PrintMultiLine(CFrameInterface* dest, int x, int y, CJString const& text, int lineSpacing,
                          CJustification justification, int* yOut)
{
    int lines = 0;
    CJString rest = text;
    while (!rest.IsEmpty())
    {
        int const end = rest.FindCharacter('\n');
        Print(dest, x, y, end < 0 ? rest : rest.Left(static_cast<uint32_t>(end)), justification, 0);
        ++lines;
        y += GetHeightBetweenBottomAndTopLine() + lineSpacing;
        if (end < 0)
            break;
        rest = rest.Mid(static_cast<uint32_t>(end) + 1);
    }
    if (yOut)
        *yOut = y;
    return lines;
}

int CFont::PrintMultiLine(CFrameInterface* dest, int x, int y, char const* text, int lineSpacing,
                          CJustification justification, int* yOut)
{
    return PrintMultiLine(dest, x, y, CJString(text), lineSpacing, justification, yOut);
}

// ---------------------------------------------------------------------------
// Settings

void CFont::SetScalingFactorForOutlines(float factor)
{
    if (m_PreventScaling)
        factor = 1.0f;
    float size;
    // The first call records the current size; later calls scale from that record, so factors do
    // not compound. A 12-point font scaled by 1.5 becomes 18, and a following factor of 2 gives
    // 24, not 36. With scaling prevented, the factor of 1 leads back to the recorded size.
    if (HasA(s_pOrinalPointSizePropertyDescriptor))
    {
        size = s_pOrinalPointSizePropertyDescriptor->GetValue(this) * factor;
    }
    else
    {
        s_pOrinalPointSizePropertyDescriptor->SetValue(this, m_PointSize);
        size = factor * m_PointSize;
    }
    // An unchanged size keeps the rendered glyphs, so repeating the same factor costs no new
    // rendering.
    if (size != m_PointSize)
    {
        FlushCachedData();
        m_PointSize = size;
    }
}

uint32_t CFont::SetTrueTypeIndex(uint32_t index)
{
    m_TrueTypeIndex = index;
    FlushCachedData();
    return index;
}

// No flush is needed, because the blit type affects only how cached glyphs are drawn, not how they
// are rendered.
uint32_t CFont::EditorSetBlitTypeIndex(uint32_t index)
{
    m_BlitTypeIndex = index;
    // An index that names no blit type keeps the one in use.
    if (CBlitType* blitType = CBlitTypeList::Instance()->GetBlitType(index))
        m_pBlitType = blitType;
    return index;
}

float CFont::SetPointSize(float size)
{
    FlushCachedData();
    m_PointSize = size;
    return size;
}

bool CFont::SetGeneratedAllCaps(bool flag)
{
    FlushCachedData();
    m_GenerateAllCaps = flag;
    return flag;
}
