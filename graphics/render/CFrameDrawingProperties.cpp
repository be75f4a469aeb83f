/*
 * Gives every frame two lazily attached values, the largest alpha of its pixels and an AGG
 * row-pointer table, stored as dynamic properties on the frame itself. One descriptor per
 * property, registered on the frame class, is the key under which a value is stored and looked up.
 * The getters register their descriptor if needed, fetch the frame's value and create it when it
 * is missing. They then differ: the alpha is scanned once and kept, while the row table is
 * compared with the frame on each call and rebuilt when it no longer fits.
 */
#include "graphics/render/CFrameDrawingProperties.h"

#include "core/properties/CPObjectProperty.h"
#include "graphics/frames/CFrameInterface.h"

NIMBREL_IMPLEMENT_CLASS(CMaxAlphaFrameProperty, CObject, 1.0f)
NIMBREL_IMPLEMENT_CLASS(CAggRenderingBufferFrameProperty, CObject, 1.0f)

void CMaxAlphaFrameProperty::AddProperties() {}
void CAggRenderingBufferFrameProperty::AddProperties() {}

// Null marks a descriptor as not yet registered. Constant initialisation sets it before
// constructors of static objects run, so a registration made during start-up is not overwritten
// here.
CPObjectProperty* CMaxAlphaFrameProperty::s_pMaxAlphaFramePropertyPropertyDescriptor = nullptr;
CPObjectProperty* CAggRenderingBufferFrameProperty::s_pAggRenderingBufferFramePropertyPropertyDescriptor = nullptr;

namespace
{
// Registers on CFrameInterface's class, so the descriptor applies to frames in general; the stored
// value is one object pointer, hence the size.
CPObjectProperty* MakeDescriptor(char const* name, CClassInfo* valueClass)
{
    CPObjectProperty* property = new CPObjectProperty(name, 0, static_cast<unsigned>(sizeof(CObject*)), nullptr,
                                                      valueClass, 0, nullptr, nullptr);
    property->RegisterForUseOn(CFrameInterface::SGetClassInfo(), 0);
    return property;
}
} // namespace

void RegisterMaxAlphaFramePropertyDynamicProperties()
{
    // The null test makes repeated calls harmless: the start-up object and every getter call come
    // through here, but only the first creates a descriptor.
    if (!CMaxAlphaFrameProperty::s_pMaxAlphaFramePropertyPropertyDescriptor)
        CMaxAlphaFrameProperty::s_pMaxAlphaFramePropertyPropertyDescriptor =
            MakeDescriptor("Max Alpha Frame Property", CMaxAlphaFrameProperty::SGetClassInfo());
}

void RegisterAggRenderingBufferFramePropertyDynamicProperties()
{
    if (!CAggRenderingBufferFrameProperty::s_pAggRenderingBufferFramePropertyPropertyDescriptor)
        CAggRenderingBufferFrameProperty::s_pAggRenderingBufferFramePropertyPropertyDescriptor = MakeDescriptor(
            "Agg Rendering Buffer Frame Property", CAggRenderingBufferFrameProperty::SGetClassInfo());
}

namespace
{
struct CFrameDrawingPropertiesRegistration
{
    // Registers both descriptors during static initialisation; the getters repeat the calls in
    // case they run before this object is constructed.
    CFrameDrawingPropertiesRegistration()
    {
        RegisterMaxAlphaFramePropertyDynamicProperties();
        RegisterAggRenderingBufferFramePropertyDynamicProperties();
    }
} s_FrameDrawingPropertiesRegistration;
} // namespace

// ---------------------------------------------------------------------------

CMaxAlphaFrameProperty::CMaxAlphaFrameProperty() : m_MaxAlpha(255)
{
    InitProperties();
}

CMaxAlphaFrameProperty::~CMaxAlphaFrameProperty()
{
    FreeProperties();
}

CMaxAlphaFrameProperty* CMaxAlphaFrameProperty::GetMaxAlphaFrameProperty(CFrameInterface const* frame)
{
    RegisterMaxAlphaFramePropertyDynamicProperties();
    CPObjectProperty* descriptor = s_pMaxAlphaFramePropertyPropertyDescriptor;
    // The property caches a fact about the pixels; attaching it does not
    // change the frame as its users see it.
    CFrameInterface* mutableFrame = const_cast<CFrameInterface*>(frame);
    // Only a frame without the property pays for the pixel scan; later calls just look the value
    // up.
    if (!descriptor->IsOn(frame))
        AddPropertyToFrameAndInitializeData(mutableFrame);
    CObject* value = descriptor->GetValue(frame);
    // The stored value is a plain CObject pointer, so its class is checked before the downcast;
    // callers must be ready for null.
    return (value && value->IsA(SGetClassInfo())) ? static_cast<CMaxAlphaFrameProperty*>(value) : nullptr;
}

void CMaxAlphaFrameProperty::AddPropertyToFrameAndInitializeData(CFrameInterface* frame)
{
    CMaxAlphaFrameProperty* property = new CMaxAlphaFrameProperty();
    s_pMaxAlphaFramePropertyPropertyDescriptor->SetValue(frame, property);
    property->CreateFrameData(frame);
}

bool CMaxAlphaFrameProperty::CreateFrameData(CFrameInterface const* frame)
{
    // 255 is the cautious answer when alpha cannot be read: the picture then counts as possibly
    // opaque and is not skipped as invisible.
    m_MaxAlpha = 255;
    uint8_t const* bits = frame->GetBuffer();
    if (frame->GetBitDepth() != 32 || !bits)
        return true;
    m_MaxAlpha = 0;
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    unsigned const scan = frame->GetScanWidth();
    // The scan stops after the first row that contains a 255, since no byte can exceed it. A fully
    // transparent frame is read to the end and gives 0.
    for (unsigned y = 0; y < height && m_MaxAlpha < 255; ++y)
    {
        // The scan width counts pixels, so it is multiplied by 4 for bytes; size_t keeps the
        // product from overflowing on large frames.
        uint8_t const* row = bits + size_t(y) * scan * 4;
        for (unsigned x = 0; x < width; ++x)
            if (row[x * 4 + 3] > m_MaxAlpha)
                m_MaxAlpha = row[x * 4 + 3];
    }
    return true;
}

// ---------------------------------------------------------------------------

CAggRenderingBufferFrameProperty::CAggRenderingBufferFrameProperty()
    : m_pRows(new agg::row_ptr_cache<agg::int8u>()), m_AttachCount(0)
{
    InitProperties();
}

CAggRenderingBufferFrameProperty::~CAggRenderingBufferFrameProperty()
{
    // Frees only the table of row pointers; the pixels it points into belong to the frame.
    delete m_pRows;
    FreeProperties();
}

CAggRenderingBufferFrameProperty*
CAggRenderingBufferFrameProperty::GetAggRenderingBufferFrameProperty(CFrameInterface const* frame)
{
    RegisterAggRenderingBufferFramePropertyDynamicProperties();
    CPObjectProperty* descriptor = s_pAggRenderingBufferFramePropertyPropertyDescriptor;
    CObject* value = descriptor->GetValue(frame);
    CAggRenderingBufferFrameProperty* property =
        (value && value->IsA(SGetClassInfo())) ? static_cast<CAggRenderingBufferFrameProperty*>(value) : nullptr;
    if (!property)
    {
        property = new CAggRenderingBufferFrameProperty();
        descriptor->SetValue(const_cast<CFrameInterface*>(frame), property);
    }
    uint8_t* bits = frame->GetBuffer();
    unsigned const width = frame->GetWidth(), height = frame->GetHeight();
    // AGG wants the stride in bytes: a scan width of 640 at 4 bytes per pixel gives 2560.
    int const stride = int(frame->GetScanWidth() * frame->GetBytesPerPixel());
    agg::row_ptr_cache<agg::int8u>& rows = *property->m_pRows;
    // A frame that keeps its buffer but changes size or scan width must not
    // be addressed through the old table.
    if (rows.buf() != bits || rows.width() != width || rows.height() != height || rows.stride() != stride)
    {
        // Stores row addresses, not pixels, so pixels changed in place show through without a
        // rebuild.
        rows.attach(bits, width, height, stride);
        ++property->m_AttachCount;
    }
    return property;
}
