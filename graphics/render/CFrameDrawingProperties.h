#pragma once
// Two facts about a frame that transformed drawing needs and the frame does
// not keep: the largest alpha of its pixels (so invisible drawings are
// skipped with one multiplication) and a row-pointer table over its pixels
// for AGG's pixel formats and span filters. Both ride on the frame as
// dynamic properties, attached on first use and destroyed with the frame.

#include <agg_rendering_buffer.h>

#include <cstdint>

#include "core/objects/CObject.h"

class CFrameInterface;
class CPObjectProperty;

class CMaxAlphaFrameProperty : public CObject
{
    NIMBREL_DECLARE_CLASS(CMaxAlphaFrameProperty)
public:
    CMaxAlphaFrameProperty();
    ~CMaxAlphaFrameProperty() override;

    // The frame's property, attached and computed when missing. The value is
    // computed once; later changes of the frame's pixels are not seen.
    static CMaxAlphaFrameProperty* GetMaxAlphaFrameProperty(CFrameInterface const* frame);
    static void AddPropertyToFrameAndInitializeData(CFrameInterface* frame);
    // 255 for frames that are not 32-bit; otherwise the largest alpha byte
    // over every pixel of every row.
    bool CreateFrameData(CFrameInterface const* frame);

    uint32_t m_MaxAlpha; // 255 until computed

    static CPObjectProperty* s_pMaxAlphaFramePropertyPropertyDescriptor;
};

class CAggRenderingBufferFrameProperty : public CObject
{
    NIMBREL_DECLARE_CLASS(CAggRenderingBufferFrameProperty)
public:
    CAggRenderingBufferFrameProperty();
    ~CAggRenderingBufferFrameProperty() override;

    // The frame's property with its rows brought up to date: the table is
    // rebuilt when the frame's buffer, size or stride changed since the last
    // call, and kept otherwise.
    static CAggRenderingBufferFrameProperty* GetAggRenderingBufferFrameProperty(CFrameInterface const* frame);

    agg::row_ptr_cache<agg::int8u>* m_pRows; // owned
    // How many times the table was (re)built; lets callers see a reuse.
    unsigned m_AttachCount;

    static CPObjectProperty* s_pAggRenderingBufferFramePropertyPropertyDescriptor;
};

void RegisterMaxAlphaFramePropertyDynamicProperties();
void RegisterAggRenderingBufferFramePropertyDynamicProperties();
