#pragma once
// A font whose glyphs are cut from one strip image of the "Frames" list
// instead of being rendered from outlines. The artist draws the characters of
// a code range side by side and either marks the cells, the top line and the
// baseline with marker pixels (a marker row at the bottom, a marker column at
// the left) or uses equal-width cells. Codes outside the range are rendered
// from the inherited outline family and size.

#include <cstdint>

#include "graphics/fonts/CFont.h"

class CFrameInterface;

class CFontBitmap : public CFont
{
    NIMBREL_DECLARE_CLASS(CFontBitmap)
public:
    CFontBitmap();
    ~CFontBitmap() override;

    using CFont::GetFrame;
    // Cuts the strip on the first call, then answers from the glyph cache.
    CFrame const* GetFrame(unsigned int code) override;
    // Keeps every glyph: cut glyphs cannot be made again from the settings.
    void FlushCachedData() override;

    // Cuts the glyphs of the range from the strip into the glyph cache and
    // sets the height without descenders. False, with nothing cut, when the
    // strip cannot hold the range's cells (no pixels, no marker row, cells
    // of no width): those codes then take the outline path.
    bool BuildFromFrame(CFrameInterface const* strip);

    uint32_t GetFirstCode() const { return m_FirstCode; }
    uint32_t GetLastCode() const { return m_LastCode; }
    bool GetFixedWidth() const { return m_FixedWidth; }
    bool IsBuilt() const { return m_Built; }

private:
    // The strip named like the font's file, from the frame list; null when
    // the font has no file to be named after.
    CFrameInterface* FindStrip() const;

    uint32_t m_FirstCode; // "Bitmap/First ASCII"
    uint32_t m_LastCode;  // "Bitmap/Last ASCII"
    bool m_FixedWidth;    // "Load/Fixed Width": equal cells, no markers
    bool m_Built;         // the strip has been cut (or found unusable)
};
