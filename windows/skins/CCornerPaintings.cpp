#include "windows/skins/CCornerPaintings.h"

#include "graphics/frames/CRect.h"
#include "graphics/render/CTilingBlitType.h"

#include <algorithm>
#include <cstring>

namespace
{
// Past this many paintings of one corner (textures or sizes that keep
// changing) those no drawing of the pass under way took are let go.
constexpr size_t kMostPaintings = 64;
// A painting drawn in pass p is read again once the pass is over (a surface
// that records its calls draws some of them again before the next pass),
// and the recorded call is compared with those of the next frame, which may
// come after a second pass of the same frame (one drawn in full). Let go in
// pass p, it is freed once pass p + 3 has begun.
constexpr uint64_t kPassesKept = 3;
} // namespace

CCornerPaintings::~CCornerPaintings() = default;

std::shared_ptr<CCornerPaintings> CCornerPaintings::Shared()
{
    static std::weak_ptr<CCornerPaintings> s_Shared;
    std::shared_ptr<CCornerPaintings> shared = s_Shared.lock();
    if (!shared)
    {
        shared = std::make_shared<CCornerPaintings>();
        s_Shared = shared;
    }
    return shared;
}

CFrame* CCornerPaintings::Paint(CFrame* corner, CFrame* texture, int x, int y, uint64_t pass)
{
    if (pass != m_Pass)
    {
        m_Pass = pass;
        FreeLetGo(pass);
    }
    CRect c;
    corner->GetClippingRect(&c);
    CKey const key{texture, texture->GetContentVersion(), x, y};
    CCorner& state = m_Corners[corner];
    // A change the paintings did not make (or another frame at the same
    // address) renews the corner's shape: its kept paintings no longer hold.
    bool const ours = state.paintedVersion && corner->GetContentVersion() == state.paintedVersion;
    if (!ours)
        LetGo(&state, true, pass);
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
        {
            painting->lastPass = pass;
            return &painting->frame;
        }
    if (state.paintings.size() >= kMostPaintings)
        LetGo(&state, false, pass);
    // Every kept painting drawn in this pass: the rest of the pass draws
    // the corner as painted.
    if (state.paintings.size() >= kMostPaintings)
        return corner;
    std::unique_ptr<CPainting> painting(new CPainting);
    painting->key = key;
    painting->lastPass = pass;
    if (!CopyContent(*corner, &painting->frame))
        return corner;
    state.paintings.push_back(std::move(painting));
    return &state.paintings.back()->frame;
}

void CCornerPaintings::LetGo(CCorner* corner, bool all, uint64_t pass)
{
    std::vector<std::unique_ptr<CPainting>>& paintings = corner->paintings;
    size_t kept = 0;
    for (size_t i = 0; i < paintings.size(); ++i)
    {
        if (!all && paintings[i]->lastPass == pass)
        {
            if (kept != i)
                paintings[kept] = std::move(paintings[i]);
            ++kept;
        }
        else
            m_LetGo.emplace_back(pass, std::move(paintings[i]));
    }
    paintings.resize(kept);
}

void CCornerPaintings::FreeLetGo(uint64_t pass)
{
    size_t freed = 0;
    while (freed < m_LetGo.size() && m_LetGo[freed].first + kPassesKept <= pass)
        ++freed;
    m_LetGo.erase(m_LetGo.begin(), m_LetGo.begin() + ptrdiff_t(freed));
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
