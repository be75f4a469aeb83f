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
    if (frame.GetPaletteIfAllocated())
        return false;
    unsigned const height = frame.GetHeight();
    if (frame.IsRLE())
    {
        copy->SetSize(frame.GetWidth(), height);
        copy->SetFlags(frame.GetFlags());
        for (unsigned band : {0u, 20u, 40u, 60u, 80u})
        {
            uint8_t const* stream = band ? frame.GetBandBuffer(band) : frame.GetBuffer();
            uint32_t const* rows = band ? frame.GetBandYTable(band) : frame.GetYTable();
            if (!stream || !rows)
                continue;
            uint32_t size = 0;
            std::memcpy(&size, stream, 4); // a stream starts with its length in bytes
            unsigned const entries = std::max(height, 2u);
            uint8_t* streamCopy = CFrame::AllocateBufferToOverwrite(size);
            uint32_t* rowsCopy = CFrame::AllocateScanTable(entries);
            std::memcpy(streamCopy, stream, size);
            std::memcpy(rowsCopy, rows, size_t(entries) * 4);
            if (band)
                copy->ReplaceBand(band, streamCopy, rowsCopy);
            else
                copy->ReplaceBits(streamCopy, rowsCopy);
        }
    }
    else
    {
        for (unsigned band : {20u, 40u, 60u, 80u})
            if (frame.GetBandBuffer(band))
                return false;
        if (!frame.GetBuffer() || !frame.GetYTable())
            return false;
        copy->Initialize(frame.GetWidth(), height, frame.GetBitDepth());
        if (!copy->GetBuffer())
            return false;
        size_t const rowBytes = size_t(frame.GetWidth()) * frame.GetBytesPerPixel();
        size_t const from = size_t(frame.GetScanWidth()) * frame.GetBytesPerPixel();
        size_t const to = size_t(copy->GetScanWidth()) * copy->GetBytesPerPixel();
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(copy->GetBuffer() + y * to, frame.GetBuffer() + y * from, rowBytes);
        copy->NoteContentChanged();
    }
    copy->SetUpperLeftOffset(frame.GetUpperLeftOffsetX(), frame.GetUpperLeftOffsetY());
    return true;
}
