#pragma once
// CFont: the engine's text font. Glyphs are rendered on demand through a
// TrueType face into run-length encoded frames (CGlyphFrame), cached by
// character code and never changed until the cache is flushed, and drawn
// through the font's blit type. Text is measured, printed on one line
// (justified or in fixed-width cells), printed split at '\n', and word-wrapped
// into a pixel width with margins for the first and the following lines of
// every paragraph (CFontWrapping.cpp).

#include <cstdint>

#include "core/objects/CObject.h"
#include "core/properties/CIntProperty.h"
#include "core/text/CJString.h"
#include "graphics/frames/CColor.h"

class CBlitType;
class CFrame;
class CFrameInterface;
class CFreeTypeFontFace;

// Where the x given to a print operation lies on the text. Any other value
// acts as JUSTIFY_LEFT.
enum CJustification : int
{
    JUSTIFY_LEFT = 0,   // x is the left end
    JUSTIFY_CENTER = 1, // x is the middle
    JUSTIFY_RIGHT = 2,  // x is the right end
};

class CFont : public CObject
{
    NIMBREL_DECLARE_CLASS(CFont)
public:
    // All bits set: the whole text.
    static constexpr unsigned kWholeText = 0xFFFFFFFFu;

    // The last wrapped-with-margins layout measured, so that a layout asked
    // for every frame is wrapped once.
    struct CMultiLineCache
    {
        CJString const* key = nullptr;    // address of the caller's text at the last computation; null: empty
        CJString text;                    // copy of that text
        uint32_t width = 0;               // box width
        int lineSpacing = 0;              // pixels between lines
        int firstJustification = 0;       // CJustification of each paragraph's first line
        uint32_t firstLeft = 0;           // first-line margins
        uint32_t firstRight = 0;
        int otherJustification = 0;       // CJustification of the following lines
        uint32_t otherLeft = 0;           // following-line margins
        uint32_t otherRight = 0;
        uint32_t height = 0;              // result: pixels
        uint32_t lineCount = 0;           // result: lines
        uint32_t widestRightEdge = 0;     // result: right edge of the widest line
        uint32_t lastRightEdge = 0;       // result: right edge of the last line
    };

    CFont();
    ~CFont() override;

    // ---- Glyphs ----------------------------------------------------------
    // The glyph frame of a character code, rendered and cached on first use;
    // null when it cannot be rendered (and for codes above 0xFFFF). The
    // font's glyphs are read-only: they stay as made until the cache is
    // flushed.
    virtual CFrame const* GetFrame(unsigned int code);
    virtual CFrame const* GetFrame(unsigned short code);
    virtual CFrame const* GetFrame(char code);
    // Drops the glyphs, the face and the wrapped-layout cache.
    virtual void FlushCachedData();
    // Null for codes below 20.
    CFrame const* GetCharacter(unsigned int code);

    // ---- Measuring (pixels; codes below 20 have no width) -----------------
    unsigned GetWidth(unsigned int code);
    unsigned GetWidth(char const* text, unsigned int count = kWholeText);
    unsigned GetWidth(unsigned short const* text, unsigned int count = kWholeText);
    unsigned GetWidth(CJString const& text, unsigned int count = kWholeText);
    unsigned GetHeightWithoutDecenders();
    // The line height of every multi-line operation.
    int GetHeightBetweenBottomAndTopLine();
    int GetHeightMultiLine(CJString const& text, int lineSpacing);
    int GetHeightMultiLine(char const* text, int lineSpacing);
    unsigned GetWidthMultiLine(CJString const& text);
    unsigned GetWidthMultiLine(char const* text);
    // The lowest set-pixel edge over the glyphs of the text.
    int GetHeight(CJString const& text);
    static unsigned StrLenOfVisibleChars(CJString const& text);

    // ---- Printing --------------------------------------------------------
    // One line; with a fixed-width character every character takes a cell
    // as wide as that character's glyph.
    void Print(CFrameInterface* dest, int x, int y, CJString const& text, CJustification justification = JUSTIFY_LEFT,
               unsigned int fixedWidthCharacter = 0);
    void Print(CFrameInterface* dest, int x, int y, char const* text, CJustification justification = JUSTIFY_LEFT,
               unsigned int fixedWidthCharacter = 0);
    // Lines split at '\n'; returns the lines printed; *yOut gets y after the last.
    int PrintMultiLine(CFrameInterface* dest, int x, int y, CJString const& text, int lineSpacing,
                       CJustification justification, int* yOut = nullptr);
    int PrintMultiLine(CFrameInterface* dest, int x, int y, char const* text, int lineSpacing,
                       CJustification justification, int* yOut = nullptr);

    // ---- Wrapping (CFontWrapping.cpp) --------------------------------------
    // The number of leading characters of text that form one line narrower
    // than width; appends them to out when given.
    unsigned WrapToBuffer(CJString* text, unsigned int width, CJString* out, bool breakInsideWord);
    CJString InsertNewLineCharsToWrapToBuffer(CJString const& text, unsigned int width);
    CJString InsertNewLineCharsToWrapToBuffer(char const* text, unsigned int width);
    unsigned GetNumLinesWrappedWithMargins(CJString const& paragraph, unsigned int width, int lineSpacing,
                                           CJustification firstJustification, unsigned int firstLeft,
                                           unsigned int firstRight, CJustification otherJustification,
                                           unsigned int otherLeft, unsigned int otherRight,
                                           unsigned int* widestRightEdge, unsigned int* lastRightEdge);
    unsigned GetHeightMultiLineWrappedWithMargins(CJString const& text, unsigned int width, int lineSpacing,
                                                  CJustification firstJustification, unsigned int firstLeft,
                                                  unsigned int firstRight, CJustification otherJustification,
                                                  unsigned int otherLeft, unsigned int otherRight);
    unsigned GetHeightMultiLineWrappedWithMargins(char const* text, unsigned int width, int lineSpacing,
                                                  CJustification firstJustification, unsigned int firstLeft,
                                                  unsigned int firstRight, CJustification otherJustification,
                                                  unsigned int otherLeft, unsigned int otherRight);
    unsigned GetMaxWidthMultiLineWrappedWithMargins(CJString const& text, unsigned int width, int lineSpacing,
                                                    CJustification firstJustification, unsigned int firstLeft,
                                                    unsigned int firstRight, CJustification otherJustification,
                                                    unsigned int otherLeft, unsigned int otherRight);
    unsigned GetMaxWidthMultiLineWrappedWithMargins(char const* text, unsigned int width, int lineSpacing,
                                                    CJustification firstJustification, unsigned int firstLeft,
                                                    unsigned int firstRight, CJustification otherJustification,
                                                    unsigned int otherLeft, unsigned int otherRight);
    void UpdateMultiLineWrappedWithMarginsCache();
    int PrintMultiLineWrappedWithMargins(CFrameInterface* dest, int x, int y, CJString const& text,
                                         unsigned int width, int lineSpacing, CJustification firstJustification,
                                         unsigned int firstLeft, unsigned int firstRight,
                                         CJustification otherJustification, unsigned int otherLeft,
                                         unsigned int otherRight);
    int PrintMultiLineWrappedWithMargins(CFrameInterface* dest, int x, int y, char const* text, unsigned int width,
                                         int lineSpacing, CJustification firstJustification, unsigned int firstLeft,
                                         unsigned int firstRight, CJustification otherJustification,
                                         unsigned int otherLeft, unsigned int otherRight);
    // One paragraph; dest may be null (count only); advances *y.
    int PrintWrappedWithMargins(CFrameInterface* dest, int x, int* y, CJString const& paragraph, unsigned int width,
                                int lineSpacing, CJustification firstJustification, unsigned int firstLeft,
                                unsigned int firstRight, CJustification otherJustification, unsigned int otherLeft,
                                unsigned int otherRight);
    CMultiLineCache const& GetMultiLineCache() const { return m_MultiLineCache; }

    // ---- Settings ----------------------------------------------------------
    // Scales from the size the font was loaded with (kept in the dynamic
    // property "OriginalPointSize"), unless "Prevent Scaling" is on.
    void SetScalingFactorForOutlines(float factor);
    uint32_t SetTrueTypeIndex(uint32_t index);
    uint32_t EditorSetBlitTypeIndex(uint32_t index);
    float SetPointSize(float size);
    bool SetGeneratedAllCaps(bool flag);
    void SetGeneratedColor(CColor const& colour) { m_GeneratedColor = colour; }
    void SetPreventScaling(bool flag) { m_PreventScaling = flag; }
    void SetBlitType(CBlitType const* blitType) { m_pBlitType = blitType; }

    float GetPointSize() const { return m_PointSize; }
    uint32_t GetTrueTypeIndex() const { return m_TrueTypeIndex; }
    bool GetGeneratedAllCaps() const { return m_GenerateAllCaps; }
    CColor const& GetGeneratedColor() const { return m_GeneratedColor; }
    bool GetPreventScaling() const { return m_PreventScaling; }
    CBlitType const* GetBlitType() const { return m_pBlitType; }
    CFreeTypeFontFace* GetFace() const { return m_pFace; }
    uint32_t GetNumGlyphFrames() const { return m_NumGlyphFrames; }

    static CFloatProperty* s_pOrinalPointSizePropertyDescriptor;

protected:
    // Makes room for code in the glyph array; false for codes above 0xFFFF.
    bool GrowGlyphArray(unsigned int code);
    // Opens the face of the chosen family when none is open.
    CFreeTypeFontFace* GetOrOpenFace();

    CFreeTypeFontFace* m_pFace;       // owned; null until the first glyph is rendered
    CFrame** m_ppGlyphFrames;         // owned frames by character code; null: not rendered yet
    uint32_t m_NumGlyphFrames;        // entries of m_ppGlyphFrames
    uint32_t m_HeightWithoutDecenders; // 0: not known yet
    CBlitType const* m_pBlitType;     // drawing mode of every glyph
    uint32_t m_BlitTypeIndex;         // "Blit Type": index in the blit-type list
    float m_PointSize;                // "Point Size"
    uint32_t m_TrueTypeIndex;         // "Font Family": index in the TrueType font file list
    bool m_GenerateAllCaps;           // "Generate All Caps"
    CColor m_GeneratedColor;          // "Generated Color"
    bool m_PreventScaling;            // "Prevent Scaling"
    CMultiLineCache m_MultiLineCache; // last wrapped-with-margins layout

private:
    // One line of text from position start (WrapToBuffer on a part of text).
    unsigned WrapLine(CJString const& text, uint32_t start, unsigned width, CJString* out, bool breakInsideWord);
    // The paragraph loop that printing and counting share; dest may be null.
    int LayOutParagraph(CFrameInterface* dest, int x, int* y, CJString const& paragraph, unsigned width,
                        int lineSpacing, CJustification firstJustification, unsigned firstLeft, unsigned firstRight,
                        CJustification otherJustification, unsigned otherLeft, unsigned otherRight,
                        unsigned* widestRightEdge, unsigned* lastRightEdge);
    template <class TChar> unsigned WidthOf(TChar const* text, unsigned count);
    template <class TText> void PrintText(CFrameInterface* dest, int x, int y, TText const& text, uint32_t length,
                                          CJustification justification, unsigned fixedWidthCharacter);
};
