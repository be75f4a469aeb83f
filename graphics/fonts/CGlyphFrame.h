#pragma once
// CGlyphFrame: a glyph of a font's glyph cache. It is made once from the
// face's 32-bit rendering, in the form every glyph of the cache is kept in
// (the default graphic bit depth, run-length encoded), and never changes
// after: the cache hands its glyphs out read-only and drops them whole.
//
// Beside its streams it keeps their coverage form (CCoverageMask) where they
// have one, made from the finished streams: the renderer draws a glyph's form
// in place of its streams. As the streams never change, the form always
// stands for them.

#include <memory>

#include "graphics/fonts/CCoverageMask.h"
#include "graphics/frames/CFrame.h"

class CGlyphFrame final : public CFrame
{
public:
    // The glyph of a rendering: a 32-bit frame of one colour with the
    // coverage as its alpha, hot spot included.
    explicit CGlyphFrame(CFrameInterface const& rendering);
    ~CGlyphFrame() override;

    // The coverage form, or null when the streams have none.
    CCoverageMask const* GetCoverageMask() const { return m_pCoverageMask.get(); }
    // The coverage form of a surface when it is a glyph with one, else null.
    static CCoverageMask const* CoverageMaskOf(CFrameInterface const* surface);

    unsigned GetMemorySize() const override;

private:
    std::unique_ptr<CCoverageMask const> m_pCoverageMask; // made once, with the glyph
};
