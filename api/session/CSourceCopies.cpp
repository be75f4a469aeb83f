/*
 * Keeps snapshots of frames and remap tables whose content may change between drawing calls.
 * CopyOf reads a frame through ForEachPiece, first to compare it with the copies held for that
 * frame and, if none matches, again to build a new one; CopyOfRemap finds its copy by the bytes of
 * the tables. Both stamp what they return with m_Recording, and DropUnused frees by that stamp, so
 * StartRecording has to run once for each recording. The copies stay owned here, and a returned
 * pointer is good only until its copy is dropped.
 */
#include "api/session/CSourceCopies.h"

#include "core/objects/CObject.h"
#include "graphics/render/CBlitType.h"

#include <algorithm>
#include <cstring>

template <class Piece> bool CSourceCopies::ForEachPiece(CFrame const& frame, Piece piece)
{
    // Both refusals come before the first piece, so a caller never receives part of a frame that
    // is then refused.
    if (frame.GetPaletteIfAllocated())
        return false;
    unsigned const height = frame.GetHeight();
    if (!frame.IsRLE())
        for (unsigned band : {20u, 40u, 60u, 80u})
            if (frame.GetBandBuffer(band))
                return false;
    // The dimensions go first so that frames with equal pixel bytes but different shapes, such as
    // 4 by 2 and 2 by 4, do not match.
    uint32_t const header[] = {frame.GetWidth(), frame.GetHeight(), frame.GetFlags(),
                               uint32_t(frame.GetUpperLeftOffsetX()), uint32_t(frame.GetUpperLeftOffsetY())};
    piece(header, sizeof header);
    if (frame.IsRLE())
    {
        for (unsigned band : {0u, 20u, 40u, 60u, 80u})
        {
            uint8_t const* stream = band ? frame.GetBandBuffer(band) : frame.GetBuffer();
            uint32_t const* rows = band ? frame.GetBandYTable(band) : frame.GetYTable();
            uint32_t size = 0;
            if (stream && rows)
                std::memcpy(&size, stream, 4); // a stream starts with its length in bytes
            // The size is passed on even when it is 0. Otherwise a stream held only in band 20
            // would look the same as one held only in band 40.
            piece(&size, 4);
            if (!size)
                continue;
            piece(stream, size);
            piece(rows, size_t(std::max(height, 2u)) * 4);
        }
        return true;
    }
    if (!frame.GetBuffer() || !frame.GetYTable())
        return true;
    // Only the visible part of a row counts: at width 10, scan width 12 and 2 bytes a pixel, 20 of
    // every 24 bytes are read.
    size_t const rowBytes = size_t(frame.GetWidth()) * frame.GetBytesPerPixel();
    size_t const pitch = size_t(frame.GetScanWidth()) * frame.GetBytesPerPixel();
    for (unsigned y = 0; y < height; ++y)
        piece(frame.GetBuffer() + y * pitch, rowBytes);
    return true;
}

CFrameInterface const* CSourceCopies::CopyOf(CFrameInterface const* source, uint64_t* version)
{
    CFrame const* frame = TemplateSafeCast<CFrame>(static_cast<CObject const*>(source));
    if (!frame)
        return nullptr;
    // A frame painted in place again and again holds one of a few contents:
    // its copies are compared with it piece by piece, most differing early.
    std::vector<std::unique_ptr<Copy>>& copies = m_Copies[source];
    Copy* found = nullptr;
    for (std::unique_ptr<Copy> const& candidate : copies)
    {
        std::string const& content = candidate->content;
        size_t at = 0;
        bool same = true;
        bool const copyable = ForEachPiece(*frame,
                                           [&](void const* bytes, size_t size)
                                           {
                                               // Since at never passes the end of content, the
                                               // subtraction cannot wrap. With 30 bytes of content
                                               // and 20 matched, a piece of 16 fails on size before
                                               // memcmp could read too far.
                                               same = same && size <= content.size() - at &&
                                                      std::memcmp(content.data() + at, bytes, size) == 0;
                                               at += same ? size : 0;
                                           });
        if (!copyable)
            return nullptr;
        // The length check rejects a frame that matches only the beginning of a longer copy.
        if (same && at == content.size())
        {
            found = candidate.get();
            break;
        }
    }
    if (!found)
    {
        // Each copy is allocated on its own because recorded calls point to its frame, which must
        // not move when the vector grows.
        std::unique_ptr<Copy> copy(new Copy);
        if (!ForEachPiece(*frame, [&](void const* bytes, size_t size)
                          { copy->content.append(static_cast<char const*>(bytes), size); }) ||
            !frame->CopyContentInto(&copy->frame))
            return nullptr;
        found = copy.get();
        copies.push_back(std::move(copy));
    }
    // The version handed out is the copy's own, as CallsToDrawAgain checks it against the recorded
    // source, which is now the copy.
    found->lastRecording = m_Recording;
    *version = found->frame.GetContentVersion();
    return &found->frame;
}

CPalette const* CSourceCopies::CopyOfRemap(CPalette const* remap)
{
    // The remap must not be null; TransBox deals with that case before calling.
    m_RemapKey.clear();
    for (CPalette const* table : {remap, static_cast<CPalette const*>(CBlitType::GetGamePalette())})
    {
        uint32_t const kind = table->GetTable() ? uint32_t(table->GetKind()) : 0u;
        m_RemapKey.append(reinterpret_cast<char const*>(&kind), 4);
        if (kind)
            m_RemapKey.append(reinterpret_cast<char const*>(table->GetTable()), table->GetTableSize());
    }
    // Equal content yields the same pointer, so two remap calls over the same area compare equal
    // byte by byte.
    auto found = m_Remaps.find(m_RemapKey);
    if (found == m_Remaps.end())
    {
        std::unique_ptr<RemapCopy> copy(new RemapCopy);
        copy->table.Set(remap);
        found = m_Remaps.emplace(m_RemapKey, std::move(copy)).first;
    }
    found->second->lastRecording = m_Recording;
    return &found->second->table;
}

void CSourceCopies::DropUnused()
{
    // During recording 7, a copy stamped 6 stays and one stamped 5 goes.
    for (auto it = m_Remaps.begin(); it != m_Remaps.end();)
        if (it->second->lastRecording + 1 < m_Recording)
            it = m_Remaps.erase(it);
        else
            ++it;
    for (auto it = m_Copies.begin(); it != m_Copies.end();)
    {
        std::vector<std::unique_ptr<Copy>>& copies = it->second;
        copies.erase(std::remove_if(copies.begin(), copies.end(),
                                    [&](std::unique_ptr<Copy> const& copy)
                                    { return copy->lastRecording + 1 < m_Recording; }),
                     copies.end());
        // CopyOf creates the list just by looking it up and may then refuse the frame, so a list
        // can be empty without ever having held a copy.
        if (copies.empty())
            it = m_Copies.erase(it);
        else
            ++it;
    }
}

