#include "graphics/fonts/CGlyphFrame.h"

#include "graphics/frames/CFrameFilter.h"

#include <typeinfo>

namespace
{
// Glyphs are kept in the default depth, run-length encoded, so that drawing
// text is a sequence of run-length blits.
void EncodeGlyph(CFrame* frame)
{
    // A static chain, not a heap one: the library frees it when unloaded.
    static CFrameFilter s_Chain(CFrameFilter::FILTER_HEAD);
    static bool const s_ChainMade = (s_Chain.Add(CFrameFilter::FILTER_CHANGE_BIT_DEPTH),
                                     s_Chain.Add(CFrameFilter::FILTER_RLE_COLOR0), true);
    (void)s_ChainMade;
    s_Chain.Filter(frame);
}
} // namespace

CGlyphFrame::CGlyphFrame(CFrameInterface const& rendering)
{
    Initialize(&rendering);
    EncodeGlyph(this);
    // Drawn eight pixels at a time instead of run by run, where the glyph
    // allows.
    m_pCoverageMask = CCoverageMask::Build(*this);
}

CGlyphFrame::~CGlyphFrame() = default;

unsigned CGlyphFrame::GetMemorySize() const
{
    unsigned size = CFrame::GetMemorySize();
    if (m_pCoverageMask)
        size += unsigned(m_pCoverageMask->GetMemorySize());
    return size;
}

// Out of line: inlined into a caller that holds a plain frame, the compiler
// follows the cast into a glyph's member the type check has already ruled out,
// and warns of a read past the frame.
CCoverageMask const* CGlyphFrame::CoverageMaskOf(CFrameInterface const* surface)
{
    // One comparison of the object's type: every run-length blit of the
    // pair glyphs use asks.
    return typeid(*surface) == typeid(CGlyphFrame)
               ? static_cast<CGlyphFrame const*>(surface)->GetCoverageMask()
               : nullptr;
}
