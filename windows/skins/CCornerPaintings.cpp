#include "windows/skins/CCornerPaintings.h"

#include "graphics/frames/CRect.h"
#include "graphics/render/CTilingBlitType.h"

#include <algorithm>
#include <cstring>

namespace
{
// Past this many paintings of one corner (textures or sizes that keep
// changing) the older ones are let go.
constexpr size_t kMostPaintings = 64;
} // namespace

CFrame* CCornerPaintings::Paint(CFrame* corner, CFrame* texture, int x, int y)
{
    CRect c;
    corner->GetClippingRect(&c);
    CKey const key{texture, texture->GetContentVersion(), x, y};
    CCorner& state = m_Corners[corner];
    // A change the paintings did not make (or another frame at the same
    // address) renews the corner's shape: its kept paintings no longer hold.
    bool const ours = state.paintedVersion && corner->GetContentVersion() == state.paintedVersion;
    if (!ours)
        state.paintings.clear();
    if (!ours || !(state.lastKey == key))
    {
        CRect source = c;
        source.Offset(x, y);
        CRect dest = c;
        corner->Blit(texture, &source, &dest, &BlitNormalWrap);
        state.paintedVersion = corner->GetContentVersion();
        state.lastKey = key;
    }
    for (std::unique_ptr<CPainting> const& painting : state.paintings)
        if (painting->key == key)
            return &painting->frame;
    if (state.paintings.size() >= kMostPaintings)
        state.paintings.clear();
    std::unique_ptr<CPainting> painting(new CPainting);
    painting->key = key;
    if (!CopyContent(*corner, &painting->frame))
        return corner;
    state.paintings.push_back(std::move(painting));
    return &state.paintings.back()->frame;
}

bool CCornerPaintings::CopyContent(CFrame const& frame, CFrame* copy)
{
    // Only what a corner is painted as: no palette, and a plain corner with
    // its pixels and nothing besides.
    if (frame.GetPaletteIfAllocated())
        return false;
    if (!frame.IsRLE())
    {
        for (unsigned band : {20u, 40u, 60u, 80u})
            if (frame.GetBandBuffer(band))
                return false;
        if (!frame.GetBuffer() || !frame.GetYTable())
            return false;
    }
    return frame.CopyContentInto(copy);
}
