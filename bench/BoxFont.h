// The font of the window toolkit benchmarks: every glyph a white 6 x 12
// box, so drawing text costs what a small bitmap font costs and no font file
// is read.
#pragma once

#include "graphics/fonts/CFont.h"
#include "graphics/frames/CFrame.h"

namespace bench
{
class CBoxFont : public CFont
{
public:
    CBoxFont() { m_HeightWithoutDecenders = 12; }
    CFrame* GetFrame(unsigned int code) override
    {
        if (!GrowGlyphArray(code))
            return nullptr;
        if (!m_ppGlyphFrames[code])
        {
            CFrame* frame = new CFrame;
            frame->Initialize(6, 12, 16);
            frame->Fill(CColor(255, 255, 255, 255));
            m_ppGlyphFrames[code] = frame;
        }
        return m_ppGlyphFrames[code];
    }
};
} // namespace bench
