#include "api/session/CSourceCopies.h"

#include "core/objects/CObject.h"
#include "graphics/render/CBlitType.h"

#include <algorithm>
#include <cstring>

CFrameInterface const* CSourceCopies::CopyOf(CFrameInterface const* source, uint64_t* version)
{
    CFrame const* frame = TemplateSafeCast<CFrame>(static_cast<CObject const*>(source));
    if (!frame || !DescribeContent(*frame, &m_Key))
        return nullptr;
    auto found = m_Copies.find(m_Key);
    if (found == m_Copies.end())
    {
        std::unique_ptr<Copy> copy(new Copy);
        if (!CopyContent(*frame, &copy->frame))
            return nullptr;
        found = m_Copies.emplace(m_Key, std::move(copy)).first;
    }
    found->second->lastRecording = m_Recording;
    *version = found->second->frame.GetContentVersion();
    return &found->second->frame;
}

CPalette const* CSourceCopies::CopyOfRemap(CPalette const* remap)
{
    m_Key.clear();
    for (CPalette const* table : {remap, static_cast<CPalette const*>(CBlitType::GetGamePalette())})
    {
        uint32_t const kind = table->GetTable() ? uint32_t(table->GetKind()) : 0u;
        Append(&m_Key, &kind, 4);
        if (kind)
            Append(&m_Key, table->GetTable(), table->GetTableSize());
    }
    auto found = m_Remaps.find(m_Key);
    if (found == m_Remaps.end())
    {
        std::unique_ptr<RemapCopy> copy(new RemapCopy);
        copy->table.Set(remap);
        found = m_Remaps.emplace(m_Key, std::move(copy)).first;
    }
    found->second->lastRecording = m_Recording;
    return &found->second->table;
}

void CSourceCopies::DropUnused()
{
    for (auto it = m_Remaps.begin(); it != m_Remaps.end();)
        if (it->second->lastRecording + 1 < m_Recording)
            it = m_Remaps.erase(it);
        else
            ++it;
    for (auto it = m_Copies.begin(); it != m_Copies.end();)
        if (it->second->lastRecording + 1 < m_Recording)
            it = m_Copies.erase(it);
        else
            ++it;
}

void CSourceCopies::Append(std::string* key, void const* bytes, size_t size)
{
    key->append(static_cast<char const*>(bytes), size);
}

bool CSourceCopies::DescribeContent(CFrame const& frame, std::string* key)
{
    if (frame.GetPaletteIfAllocated())
        return false;
    key->clear();
    uint32_t const header[] = {frame.GetWidth(), frame.GetHeight(), frame.GetFlags(),
                               uint32_t(frame.GetUpperLeftOffsetX()), uint32_t(frame.GetUpperLeftOffsetY())};
    Append(key, header, sizeof header);
    unsigned const height = frame.GetHeight();
    if (frame.IsRLE())
    {
        for (unsigned band : {0u, 20u, 40u, 60u, 80u})
        {
            uint8_t const* stream = band ? frame.GetBandBuffer(band) : frame.GetBuffer();
            uint32_t const* rows = band ? frame.GetBandYTable(band) : frame.GetYTable();
            uint32_t size = 0;
            if (stream && rows)
                std::memcpy(&size, stream, 4); // a stream starts with its length in bytes
            Append(key, &size, 4);
            if (!size)
                continue;
            Append(key, stream, size);
            Append(key, rows, size_t(std::max(height, 2u)) * 4);
        }
        return true;
    }
    for (unsigned band : {20u, 40u, 60u, 80u})
        if (frame.GetBandBuffer(band))
            return false;
    if (!frame.GetBuffer() || !frame.GetYTable())
        return true;
    size_t const rowBytes = size_t(frame.GetWidth()) * frame.GetBytesPerPixel();
    size_t const pitch = size_t(frame.GetScanWidth()) * frame.GetBytesPerPixel();
    for (unsigned y = 0; y < height; ++y)
        Append(key, frame.GetBuffer() + y * pitch, rowBytes);
    return true;
}

bool CSourceCopies::CopyContent(CFrame const& frame, CFrame* copy)
{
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
            std::memcpy(&size, stream, 4);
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
    else if (frame.GetBuffer() && frame.GetYTable())
    {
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
