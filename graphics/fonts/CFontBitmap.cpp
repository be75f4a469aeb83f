/*
 * Cuts one strip image into a glyph frame for each code of a range and leaves the other codes to
 * CFont. The first GetFrame call looks the strip up under the font's own file name and hands it to
 * BuildFromFrame, which stores the frames in the glyph array inherited from CFont. CFont::GetFrame
 * then gives the answer, whether or not a strip was cut. Range and cell mode come from the
 * properties, so they must be set before the first glyph is asked for.
 */
#include "graphics/fonts/CFontBitmap.h"

#include <cstring>

#include "core/objects/ObjectPathHooks.h"
#include "core/properties/CIntProperty.h"
#include "graphics/frames/CFrame.h"
#include "graphics/frames/CFrameFilter.h"
#include "graphics/images/CFrameList.h"
#include "graphics/render/CBlitNormal.h"

#define OFS(C, m) NIMBREL_OFFSET(C, m)
#define SZ(C, m) NIMBREL_SIZE(C, m)

namespace
{
// The length of the dotted extension of font files, ".FONT.TXT".
constexpr uint32_t kFontExtensionLength = 9;

// A marker is any pixel that is not fully transparent.
bool IsMarker(CFrameInterface const* strip, long x, long y)
{
    CColor colour;
    return strip->PPoint(x, y, &colour) && colour.GetAlpha() != 0;
}
} // namespace

NIMBREL_IMPLEMENT_CLASS(CFontBitmap, CFont, 3.0f)

CFontBitmap::CFontBitmap() : m_FirstCode(32), m_LastCode(125), m_FixedWidth(false), m_Built(false)
{
    InitProperties();
}

CFontBitmap::~CFontBitmap()
{
    FreeProperties();
}

void CFontBitmap::AddProperties()
{
    typedef CFontBitmap C;
    // The defaults 32, 125 and false repeat the constructor's initial values; change both
    // together.
    AddProperty(new CUintProperty("Bitmap/First ASCII", OFS(C, m_FirstCode), SZ(C, m_FirstCode), nullptr, 1,
                                  32, nullptr, 0, 255));
    AddProperty(new CUintProperty("Bitmap/Last ASCII", OFS(C, m_LastCode), SZ(C, m_LastCode), nullptr, 1, 125,
                                  nullptr, 0, 255));
    AddProperty(new CBoolProperty("Load/Fixed Width", OFS(C, m_FixedWidth), SZ(C, m_FixedWidth), nullptr, 1,
                                  false, nullptr));
    AddProperty(new CUintProperty("Height Without Decenders", OFS(C, m_HeightWithoutDecenders),
                                  SZ(C, m_HeightWithoutDecenders), nullptr, 0, 0, nullptr, 0, 0));
}

void CFontBitmap::FlushCachedData() {}

CFrame const* CFontBitmap::GetFrame(unsigned int code)
{
    if (!m_Built)
    {
        // Set before the search, so a missing or unusable strip is not looked for on every glyph.
        // Nothing here clears it again.
        m_Built = true;
        if (CFrameInterface* strip = FindStrip())
            BuildFromFrame(strip);
    }
    return CFont::GetFrame(code);
}

CFrameInterface* CFontBitmap::FindStrip() const
{
    // Resources/Fonts/Big.FONT.TXT -> Resources/Fonts/Big, which the frame
    // list finds by its file name (its items carry no root folder).
    CJString path;
    // A path no longer than the extension leaves no name, and a shorter one would make the
    // unsigned subtraction below wrap.
    if (!GetObjectPathName(this, &path) || path.GetLen() <= kFontExtensionLength)
        return nullptr;
    CJString const name = path.Left(path.GetLen() - kFontExtensionLength);
    return DefaultFrameList.GetObject(name.GetCharPtr());
}

bool CFontBitmap::BuildFromFrame(CFrameInterface const* strip)
{
    // A last code one below the first would make count 0 and divide by zero below.
    if (!strip || m_LastCode < m_FirstCode)
        return false;
    unsigned const width = strip->GetWidth();
    unsigned const height = strip->GetHeight();
    unsigned const count = m_LastCode - m_FirstCode + 1;
    unsigned const cellWidth = width / count;
    // A strip without pixels, a marker strip without a glyph row above its
    // marker row, or equal cells of no width cannot be cut.
    if (width == 0 || height == 0 || (!m_FixedWidth && height < 2) || (m_FixedWidth && cellWidth == 0))
        return false;
    // The loop below writes up to index m_LastCode, so the array has to reach that far first.
    if (!GrowGlyphArray(m_LastCode))
        return false;

    unsigned glyphHeight = height;
    unsigned top = 0;
    unsigned x = 0;
    if (m_FixedWidth)
        m_HeightWithoutDecenders = height;
    else
    {
        glyphHeight = height - 1;
        // Column 0 is searched from the top down to the middle for the top line, then further down
        // for the baseline. With height 33 and markers in rows 4 and 25, top is 4 and the baseline
        // 25. With row 25 alone, top stays 0. Without a baseline marker the height becomes height
        // - 1.
        unsigned const middle = (height - 1) / 2;
        unsigned row = 0;
        while (row < middle && !IsMarker(strip, 0, row))
            ++row;
        unsigned baselineFrom = middle;
        if (row < middle || IsMarker(strip, 0, row))
        {
            top = row;
            baselineFrom = row + 1;
        }
        unsigned baseline = baselineFrom;
        while (baseline < height - 1 && !IsMarker(strip, 0, baseline))
            ++baseline;
        m_HeightWithoutDecenders = baseline;
        x = 1;
    }

    unsigned start = x;
    unsigned searchFrom = x;
    for (uint32_t code = m_FirstCode; code <= m_LastCode; ++code)
    {
        CFrame* glyph = new CFrame();
        // Codes left over once the strip is used up get an empty frame of the average cell width.
        if (start >= width - 1)
            glyph->Initialize(cellWidth, glyphHeight, strip->GetBitDepth());
        else
        {
            if (m_FixedWidth)
                x = start + cellWidth;
            else
            {
                x = searchFrom;
                while (x < width && !IsMarker(strip, x, height - 1))
                    ++x;
            }
            glyph->Initialize(x - start, glyphHeight, 32);
            // Shifting the strip left by start brings the cell's first column to column 0 of the
            // glyph.
            glyph->Blit(strip, -static_cast<long>(start), 0, &BlitNormal);
            CFrameFilter chain(CFrameFilter::FILTER_HEAD);
            chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH);
            chain.Add(CFrameFilter::FILTER_RLE_COLOR0);
            chain.Filter(glyph);
            // A marker's column is the first column of the next cell, so the search resumes one
            // column later. Bottom markers at 9 and 17 give columns 1-8, then 9-16.
            start = x;
            searchFrom = x + 1;
        }
        glyph->SetUpperLeftOffset(0, -static_cast<int>(top));
        // The array owns its frames, so a glyph already stored for this code is released first.
        delete m_ppGlyphFrames[code];
        m_ppGlyphFrames[code] = glyph;
    }
    return true;
}
