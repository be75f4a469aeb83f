/*
 * Records drawing calls as binary records in a memory file and replays them later on the proxy's
 * target. A recording method writes a tag and then its arguments, and playback reads the same
 * fields in the same order, so a change to one side needs the same change on the other. A cycle
 * runs from DeleteBatch through the drawing calls and TerminateBatch to PlayBackBatch. Playback
 * does not consume the batch, so it can be repeated.
 */
#include "graphics/frames/CBatchedProxyFrame.h"

#include <cstring>

#include "core/files/CMemFileBuf.h"
#include "graphics/render/CBlitType.h"

NIMBREL_IMPLEMENT_CLASS(CBatchedProxyFrame, CProxyFrame, 0.0f)

void CBatchedProxyFrame::AddProperties() {}

CBatchedProxyFrame::CBatchedProxyFrame()
    : m_pBatch(new CMemFileBuf()), m_LastColourValue(0), m_HasLastColour(false)
{
    InitProperties();
}

CBatchedProxyFrame::~CBatchedProxyFrame()
{
    // Only the batch is freed: the frames, blit types and palettes its records point to are not
    // owned.
    delete m_pBatch;
    FreeProperties();
}

void CBatchedProxyFrame::DeleteBatch()
{
    // The colour kept by ColourOf may stay, as it is keyed by its value and not by the batch.
    m_pBatch->Zero();
}

void CBatchedProxyFrame::TerminateBatch()
{
    WriteTag(RECORD_END);
}

// ---------------------------------------------------------------------------
// Fields, in the machine's byte order

void CBatchedProxyFrame::WriteTag(RecordKind kind)
{
    // Eight bytes, as PlayBackBatch reads them; another width would shift the fields that follow.
    uint64_t value = kind;
    m_pBatch->Write(&value, sizeof value);
}
void CBatchedProxyFrame::WriteInt(int32_t value)
{
    m_pBatch->Write(&value, sizeof value);
}
void CBatchedProxyFrame::WriteU32(uint32_t value)
{
    m_pBatch->Write(&value, sizeof value);
}
void CBatchedProxyFrame::WriteFloat(float value)
{
    m_pBatch->Write(&value, sizeof value);
}
void CBatchedProxyFrame::WritePointer(void const* pointer)
{
    // Only the address goes in, so a batch means nothing to another process.
    m_pBatch->Write(&pointer, sizeof pointer);
}
void CBatchedProxyFrame::WriteRect(CRect const& rect)
{
    // Edge by edge, 16 bytes in the order ReadRect takes them.
    WriteInt(rect.left);
    WriteInt(rect.top);
    WriteInt(rect.right);
    WriteInt(rect.bottom);
}

bool CBatchedProxyFrame::ReadInt(int32_t* value)
{
    return m_pBatch->Read(value, sizeof *value) == sizeof *value;
}
bool CBatchedProxyFrame::ReadU32(uint32_t* value)
{
    return m_pBatch->Read(value, sizeof *value) == sizeof *value;
}
bool CBatchedProxyFrame::ReadFloat(float* value)
{
    return m_pBatch->Read(value, sizeof *value) == sizeof *value;
}
bool CBatchedProxyFrame::ReadPointer(void** pointer)
{
    return m_pBatch->Read(pointer, sizeof *pointer) == sizeof *pointer;
}
bool CBatchedProxyFrame::ReadRect(CRect* rect)
{
    // Stops at the first short read, so a false result can leave the rectangle partly filled.
    return ReadInt(&rect->left) && ReadInt(&rect->top) && ReadInt(&rect->right) && ReadInt(&rect->bottom);
}

// ---------------------------------------------------------------------------
// Recording

bool CBatchedProxyFrame::Blit(CFrameInterface const* source, CRect* sourceRect, CRect* destRect,
                              CBlitType const* blitType)
{
    // A call that could not draw records nothing.
    if (!source || !sourceRect || !destRect || !blitType)
        return true;
    // With 8-byte pointers the part written here takes 64 bytes: tag 8, source 8, version 8,
    // rectangles 32, blit type 8. The state follows.
    WriteTag(RECORD_BLIT);
    WritePointer(source);
    // The source's content with it: a frame changed in place between two
    // recordings does not give the same record.
    uint64_t const version = source->GetContentVersion();
    m_pBatch->Write(&version, sizeof version);
    WriteRect(*sourceRect);
    WriteRect(*destRect);
    WritePointer(blitType);
    // The state comes last because PlayBlit needs the blit type's pointer before it can call
    // ReadState.
    blitType->WriteState(m_pBatch);
    return true;
}

void CBatchedProxyFrame::Erase(CRect* rect)
{
    if (!rect)
        return;
    WriteTag(RECORD_ERASE);
    WriteRect(*rect);
}

void CBatchedProxyFrame::FillBox(CRect const* rect, CColor const& colour)
{
    if (!rect)
        return;
    WriteTag(RECORD_FILL_BOX);
    WriteRect(*rect);
    // Packed in the layout ColourOf takes apart: alpha in the top byte, then red, green and blue.
    WriteU32(colour.Get32());
}

void CBatchedProxyFrame::Line(long x1, long y1, long x2, long y2, CColor const& colour)
{
    WriteTag(RECORD_LINE);
    // Coordinates must fit 32 bits, also where long is wider; the record's layout then does not
    // depend on the width of long.
    WriteInt(int32_t(x1));
    WriteInt(int32_t(y1));
    WriteInt(int32_t(x2));
    WriteInt(int32_t(y2));
    WriteU32(colour.Get32());
}

void CBatchedProxyFrame::LineFloat(float x1, float y1, float x2, float y2, CColor const& colour)
{
    WriteTag(RECORD_LINE_FLOAT);
    WriteFloat(x1);
    WriteFloat(y1);
    WriteFloat(x2);
    WriteFloat(y2);
    WriteU32(colour.Get32());
}

void CBatchedProxyFrame::PSet(long x, long y, CColor const& colour)
{
    WriteTag(RECORD_PSET);
    WriteInt(int32_t(x));
    WriteInt(int32_t(y));
    WriteU32(colour.Get32());
}

void CBatchedProxyFrame::TransBox(CRect const* rect, CPalette* remap)
{
    if (!rect)
        return;
    WriteTag(RECORD_TRANS_BOX);
    WriteRect(*rect);
    // Unlike the rectangle, a null remap is recorded and reaches the target as null.
    WritePointer(remap);
}

// ---------------------------------------------------------------------------
// Playback

CColor const& CBatchedProxyFrame::ColourOf(uint32_t value)
{
    // A run of records in one colour converts it once. The flag is needed because 0 is a colour
    // value too: without it a first colour of 0 would match the initial m_LastColourValue and skip
    // SetFast.
    if (!m_HasLastColour || value != m_LastColourValue)
    {
        // For example, 0x80FF4000 gives red 255, green 64, blue 0 and alpha 128.
        m_LastColour.SetFast((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, value >> 24);
        m_LastColourValue = value;
        m_HasLastColour = true;
    }
    return m_LastColour;
}

bool CBatchedProxyFrame::PlayBlit()
{
    void* source = nullptr;
    void* blitType = nullptr;
    CRect sourceRect, destRect;
    uint64_t version = 0;
    // The version is read only to step over its bytes; playback does not compare it with the
    // source's present one.
    if (!ReadPointer(&source) || m_pBatch->Read(&version, sizeof version) != sizeof version ||
        !ReadRect(&sourceRect) || !ReadRect(&destRect) || !ReadPointer(&blitType))
        return false;
    CBlitType* type = static_cast<CBlitType*>(blitType);
    // Draw with the state the blit type had when the call was recorded, and
    // leave the shared blit type as it was.
    CBlitOpacityScope saved(type);
    // An unmoved position after ReadState is the sign that the batch ended before the state.
    int const before = m_pBatch->GetPosition();
    type->ReadState(m_pBatch);
    if (m_pBatch->GetPosition() == before)
        return false;
    // The result is dropped, since the recorded call has already answered true; a blit that fails
    // does not stop the records after it.
    m_pTarget->Blit(static_cast<CFrameInterface const*>(source), &sourceRect, &destRect, type);
    return true;
}

void CBatchedProxyFrame::PlayBackBatch()
{
    if (!m_pTarget)
        return;
    m_pBatch->SeekAbsolute(0);
    for (;;)
    {
        uint64_t tag = RECORD_END;
        if (m_pBatch->Read(&tag, sizeof tag) != sizeof tag || tag == RECORD_END)
            return;
        CRect rect;
        // Left unset on purpose: a case draws only after its reads have succeeded.
        int32_t a, b, c, d;
        float fa, fb, fc, fd;
        uint32_t colour;
        void* pointer = nullptr;
        // A short read ends the whole playback, because records carry no length by which to find
        // the next one. What was drawn before it stays.
        switch (tag)
        {
        case RECORD_ERASE:
            if (!ReadRect(&rect))
                return;
            // The target gets a local copy, so a change it makes to the rectangle does not reach
            // the batch.
            m_pTarget->Erase(&rect);
            break;
        case RECORD_BLIT:
            if (!PlayBlit())
                return;
            break;
        case RECORD_PSET:
            if (!ReadInt(&a) || !ReadInt(&b) || !ReadU32(&colour))
                return;
            m_pTarget->PSet(a, b, ColourOf(colour));
            break;
        case RECORD_LINE:
            if (!ReadInt(&a) || !ReadInt(&b) || !ReadInt(&c) || !ReadInt(&d) || !ReadU32(&colour))
                return;
            m_pTarget->Line(a, b, c, d, ColourOf(colour));
            break;
        case RECORD_FILL_BOX:
            if (!ReadRect(&rect) || !ReadU32(&colour))
                return;
            m_pTarget->FillBox(&rect, ColourOf(colour));
            break;
        case RECORD_LINE_FLOAT:
            if (!ReadFloat(&fa) || !ReadFloat(&fb) || !ReadFloat(&fc) || !ReadFloat(&fd) || !ReadU32(&colour))
                return;
            m_pTarget->LineFloat(fa, fb, fc, fd, ColourOf(colour));
            break;
        case RECORD_TRANS_BOX:
            if (!ReadRect(&rect) || !ReadPointer(&pointer))
                return;
            m_pTarget->TransBox(&rect, static_cast<CPalette*>(pointer));
            break;
        default:
            // Not a record this class writes: the rest cannot be read.
            return;
        }
    }
}
