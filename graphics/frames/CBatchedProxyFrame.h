#pragma once
// A proxy frame that records the drawing calls made on it into a batch and
// plays the whole batch back onto its target later, in the same order. A
// record holds exactly the call's arguments in a fixed layout (the blit
// type's state included), so equal drawing calls give equal bytes and two
// batches can be compared byte for byte.
//
// Frames, blit types, palettes and the target are referred to by pointer:
// they must still exist when the batch is played back. A blit's record also
// holds its source's content version, so that a frame changed in place
// between two recordings gives another record (playback draws what the
// frame holds then).

#include <cstdint>

#include "graphics/frames/CProxyFrame.h"

class CMemFileBuf;

class CBatchedProxyFrame : public CProxyFrame
{
    NIMBREL_DECLARE_CLASS(CBatchedProxyFrame)
public:
    // The 8-byte tag that starts every record; 0 ends the batch.
    enum RecordKind : uint64_t
    {
        RECORD_END = 0,
        RECORD_ERASE = 1,
        RECORD_BLIT = 2,
        RECORD_PSET = 3,
        RECORD_LINE = 4,
        RECORD_FILL_BOX = 5,
        RECORD_LINE_FLOAT = 6,
        RECORD_TRANS_BOX = 7,
    };

    CBatchedProxyFrame();
    ~CBatchedProxyFrame() override;

    // Empties the batch; its storage is kept.
    void DeleteBatch();
    // Appends the end record.
    void TerminateBatch();
    // Plays the batch from its start onto the target, up to the end record
    // or the end of the batch, whichever comes first.
    void PlayBackBatch();
    CMemFileBuf const* GetBatch() const { return m_pBatch; }

    // Recorded, not drawn: nothing reaches the target until playback, and the
    // caller's rectangles are not changed. Blit always answers true.
    using CProxyFrame::Blit;
    using CProxyFrame::Erase;
    using CProxyFrame::FillBox;
    using CProxyFrame::TransBox;
    bool Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect, CBlitType const* blitType) override;
    void Erase(CRect* rect) override;
    void FillBox(CRect const* rect, CColor const& colour) override;
    void Line(long x1, long y1, long x2, long y2, CColor const& colour) override;
    void LineFloat(float x1, float y1, float x2, float y2, CColor const& colour) override;
    void PSet(long x, long y, CColor const& colour) override;
    void TransBox(CRect const* rect, CPalette* remap) override;

private:
    void WriteTag(RecordKind kind);
    void WriteRect(CRect const& rect);
    void WriteInt(int32_t value);
    void WriteU32(uint32_t value);
    void WriteFloat(float value);
    void WritePointer(void const* pointer);
    bool ReadRect(CRect* rect);
    bool ReadInt(int32_t* value);
    bool ReadU32(uint32_t* value);
    bool ReadFloat(float* value);
    bool ReadPointer(void** pointer);
    // The recorded colour, alpha included; the last one is reused.
    CColor const& ColourOf(uint32_t value);
    // One record's playback; false when the record is cut short.
    bool PlayBlit();

    CMemFileBuf* m_pBatch; // owned
    CColor m_LastColour;
    uint32_t m_LastColourValue;
    bool m_HasLastColour;
};
