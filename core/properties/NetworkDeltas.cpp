// The network delta forms of every property kind. Readers store nothing
// from a message that failed to read.

#include <cstring>

#include "core/objects/CClassInfo.h"
#include "core/objects/CDynamicPropertyProperty.h"
#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "core/properties/CListProperty.h"
#include "core/properties/CNetworkMessageStream.h"
#include "core/properties/CPObjectProperty.h"
#include "core/properties/CPropertyArrayProperty.h"

using PropertyDetail::At;

namespace
{
// Copies the field's bytes out with memcpy instead of dereferencing a cast pointer, so the read is
// valid whatever the alignment of the offset. T must be trivially copyable.
template <class T> T Get(CInstanceData const* instance, unsigned offset)
{
    T value;
    memcpy(&value, At(instance, offset), sizeof value);
    return value;
}
// The counterpart of Get: it overwrites the field's bytes directly, so no setter or assignment
// operator runs. A field whose type manages a resource cannot be stored this way, which is why the
// CJString reader below assigns instead.
template <class T> void Put(CInstanceData* instance, unsigned offset, T value)
{
    memcpy(At(instance, offset), &value, sizeof value);
}
} // namespace

// ---------------------------------------------------------------------------
// Numbers, flags and lists

template <class T>
void CSignedValueProperty<T>::WriteDeltasToNetwork(CInstanceData const* instance,
                                                   CNetworkMessageStream* stream, CInstanceData const*) const
{
    int32_t const value = static_cast<int32_t>(this->GetInternalValue(instance));
    // Equal bounds mean that no range is set, and the value goes out as a raw 32-bit integer.
    // Nothing in the stream says which form was used, so the reader repeats this test, and both
    // sides need the same m_Min and m_Max.
    if (this->m_Min == this->m_Max)
        stream->WriteRaw(value);
    else
        stream->WriteIntAsBits(value, this->m_Min, this->m_Max);
}

template <class T>
void CSignedValueProperty<T>::ReadDeltasFromNetwork(CInstanceData* instance,
                                                    CNetworkMessageStream const* stream) const
{
    int32_t value = 0;
    if (this->m_Min == this->m_Max)
        stream->ReadRaw(&value);
    else
        value = stream->ReadIntAsBits(this->m_Min, this->m_Max);
    // ReadIntAsBits returns the number itself, so only the stream's failure state tells a real
    // value from a failed read.
    if (!stream->ReadFailed())
        Put<T>(instance, this->m_Offset, static_cast<T>(value));
}

// The member bodies above are defined in this source file, so other files can link to them only
// through an explicit instantiation. Using the class with another T needs a further line like this
// one.
template class CSignedValueProperty<int32_t>;

// Range coding would clamp a named value that lies outside the range (the
// port's "Default Port"), so such descriptors send 32 raw bits.
bool CUintProperty::UsesRangeCoding() const
{
    // The range coder takes signed bounds. Any m_Max below 0x7FFFFFFF survives the cast to
    // int32_t, while 0xFFFFFFFF, for instance, would turn into -1.
    if (m_Min == m_Max || m_Max >= 0x7FFFFFFFu)
        return false;
    // One named value outside the range is enough to give up range coding for the whole property.
    // With a range of 1 to 100 and a named value of 0, the test 0 < 1 succeeds and every value is
    // sent raw.
    if (m_pNamedValues)
        for (unsigned i = 0; i < m_pNamedValues->GetNumItems(); ++i)
            if (m_pNamedValues->GetData(i) < m_Min || m_pNamedValues->GetData(i) > m_Max)
                return false;
    return true;
}

// The choice of form rests on the descriptor alone and never on the value. The receiver therefore
// reaches the same choice by calling UsesRangeCoding itself, provided that its bounds and named
// values match the sender's.
void CUintProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                         CInstanceData const*) const
{
    uint32_t const value = GetInternalValue(instance);
    if (UsesRangeCoding())
        stream->WriteIntAsBits(static_cast<int32_t>(value), static_cast<int32_t>(m_Min),
                               static_cast<int32_t>(m_Max));
    else
        stream->WriteRaw(value);
}

void CUintProperty::ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const
{
    uint32_t value = 0;
    if (UsesRangeCoding())
        value = static_cast<uint32_t>(
            stream->ReadIntAsBits(static_cast<int32_t>(m_Min), static_cast<int32_t>(m_Max)));
    else
        stream->ReadRaw(&value);
    if (!stream->ReadFailed())
        Put<uint32_t>(instance, m_Offset, value);
}

void CFloatProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                          CInstanceData const*) const
{
    stream->WriteRaw(GetInternalValue(instance));
}

void CFloatProperty::ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const
{
    float value = 0;
    // ReadRaw reports success itself, so the separate ReadFailed check that the range-coded
    // readers need is not required here.
    if (stream->ReadRaw(&value))
        Put<float>(instance, m_Offset, value);
}

void CBoolProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                         CInstanceData const*) const
{
    stream->WriteRaw(GetInternalValue(instance));
}

void CBoolProperty::ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const
{
    bool value = false;
    if (stream->ReadRaw(&value))
        Put<bool>(instance, m_Offset, value);
}

void CBitProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                        CInstanceData const*) const
{
    stream->WriteRaw(GetInternalValue(instance));
}

void CBitProperty::ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const
{
    bool value = false;
    // Unlike the bool reader, this one stores through the property's own setter. Put would write
    // whole bytes at the offset, including any other flags kept in them.
    if (stream->ReadRaw(&value))
        SetValueNoNotify(instance, value ? 1u : 0u);
}

void CListPropertyABC::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                            CInstanceData const*) const
{
    // The index is sent in relation to the list that GetList gives for this instance, and the
    // reader translates it back through its own GetList. The result is an index for the receiver's
    // list.
    stream->WriteTranslatableListIndexBits(GetInternalValue(instance), GetList(instance));
}

void CListPropertyABC::ReadDeltasFromNetwork(CInstanceData* instance,
                                             CNetworkMessageStream const* stream) const
{
    unsigned const index = stream->ReadAndTranslateListIndexBits(GetList(instance));
    if (!stream->ReadFailed())
        Put<uint32_t>(instance, m_Offset, index);
}

// ---------------------------------------------------------------------------
// Texts

void CJStringProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                            CInstanceData const*) const
{
    stream->WriteString(GetInternalValue(instance).GetCharPtr());
}

void CJStringProperty::ReadDeltasFromNetwork(CInstanceData* instance,
                                             CNetworkMessageStream const* stream) const
{
    CJString value;
    // The field is a live CJString, so it is changed by assignment. Copying bytes over it with Put
    // would bypass the string's own handling of its text.
    if (stream->ReadStringJ(&value))
        *reinterpret_cast<CJString*>(At(instance, m_Offset)) = value;
}

void CPStringProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                            CInstanceData const*) const
{
    stream->WriteString(GetInternalValue(instance));
}

void CPStringProperty::ReadDeltasFromNetwork(CInstanceData* instance,
                                             CNetworkMessageStream const* stream) const
{
    char const* value = stream->ReadStringInline();
    // The failure check comes before the pointer is used, so the result of a failed read never
    // reaches SetInternalValue.
    if (!stream->ReadFailed())
        SetInternalValue(instance, value);
}

// ---------------------------------------------------------------------------
// Points: both coordinates as raw values.

void CPointProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                          CInstanceData const*) const
{
    CPoint const point = GetInternalValue(instance);
    stream->WriteRaw(point.x);
    stream->WriteRaw(point.y);
}

void CPointProperty::ReadDeltasFromNetwork(CInstanceData* instance, CNetworkMessageStream const* stream) const
{
    CPoint point;
    // The point is put together in a local and stored whole. If x arrives but y fails, the field
    // keeps both of its old coordinates.
    if (stream->ReadRaw(&point.x) && stream->ReadRaw(&point.y))
        Put<CPoint>(instance, m_Offset, point);
}

// ---------------------------------------------------------------------------
// Object pointers

void CPObjectProperty::WriteDeltasToNetwork(CInstanceData const* instance, CNetworkMessageStream* stream,
                                            CInstanceData const* previous) const
{
    // The flags form a short decision tree. A null pointer sends just false. An object of the same
    // class as before sends true, true and its deltas. A new or different class sends true, false,
    // then true for m_pBaseClass itself, or false and a class index, followed by the object.
    CObject const* object = GetInternalValue(instance);
    stream->WriteRaw(object != nullptr);
    if (!object)
        return;
    CObject const* before = previous ? Get<CObject*>(previous, m_Offset) : nullptr;
    bool const sameClass = before && before->GetClassInfo() == object->GetClassInfo();
    stream->WriteRaw(sameClass);
    if (!sameClass)
    {
        // The field's declared class costs a single flag; only a derived class needs its registry
        // index.
        bool const isBase = object->GetClassInfo() == m_pBaseClass;
        stream->WriteRaw(isBase);
        if (!isBase)
        {
            CClassInfoList& registry = CClassInfoList::GetClassInfoList();
            stream->WriteTranslatableListIndexBits(registry.GetIndex(object->GetClassInfo()), &registry);
        }
        // The receiver will build a fresh object in this case, so there is nothing to compare
        // with. A null previous state makes CObject::WriteDeltasToNetwork send every property.
        before = nullptr;
    }
    object->WriteDeltasToNetwork(stream, before);
}

void CPObjectProperty::ReadDeltasFromNetwork(CInstanceData* instance,
                                             CNetworkMessageStream const* stream) const
{
    // The flags must be read in exactly the order in which WriteDeltasToNetwork sends them, since
    // each one decides which bits come next.
    bool present = false;
    if (!stream->ReadRaw(&present))
        return;
    if (!present)
    {
        Free(instance);
        return;
    }
    bool sameClass = false;
    if (!stream->ReadRaw(&sameClass))
        return;
    // A reference to the pointer field itself, so that assigning the new object below updates the
    // instance directly.
    CObject*& field = *reinterpret_cast<CObject**>(At(instance, m_Offset));
    if (sameClass && !field)
    {
        // The sender changed an object this side does not hold: its class
        // was not sent, and the bits that follow are the object's deltas.
        stream->ReportMalformed("Object deltas for an object the receiver does not hold");
        return;
    }
    if (!sameClass)
    {
        bool isBase = false;
        if (!stream->ReadRaw(&isBase))
            return;
        CClassInfo* info = m_pBaseClass;
        if (!isBase)
        {
            CClassInfoList& registry = CClassInfoList::GetClassInfoList();
            // A failed index read is not caught here; the condition below tests the stream before
            // info is used.
            info = registry.GetClassInfo3(stream->ReadAndTranslateListIndexBits(&registry));
        }
        // Only a concrete kind of the field's class may be made.
        if (stream->ReadFailed() || !info || !info->IsA(m_pBaseClass) || info->IsAbstract())
            return;
        // The old object is released only once the new class has passed the checks, so a rejected
        // class leaves the current object in place.
        Free(instance);
        field = info->New(nullptr, 0xFFFFFFFFu);
        if (!field)
            return;
        // Defaults are set before the deltas are read, so properties not reached because the
        // message breaks off hold their default values.
        field->ResetToDefault();
    }
    field->ReadDeltasFromNetwork(stream);
}

// ---------------------------------------------------------------------------
// Arrays

void CPropertyArrayProperty::WriteDeltasToNetwork(CInstanceData const* instance,
                                                  CNetworkMessageStream* stream,
                                                  CInstanceData const* previous) const
{
    // Growing from 3 elements to 5 sends false, the count 5, a same flag for each of elements 0 to
    // 2 with deltas where they differ, and then elements 3 and 4 without flags. With an unchanged
    // count, a single true replaces the count.
    uint32_t const count = GetCount(instance);
    bool const haveBefore = previous != nullptr;
    uint32_t const before = haveBefore ? GetCount(previous) : 0;
    stream->WriteRaw(haveBefore && before == count);
    if (!haveBefore || before != count)
        stream->WriteRaw(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        CInstanceData const* element = GetElement(instance, i);
        // Elements past the end of the previous array have no old form. They carry no same flag
        // and are written in full.
        CInstanceData const* old = (haveBefore && i < before) ? GetElement(previous, i) : nullptr;
        if (old)
        {
            bool const same = m_pElement->IsSame(element, old, m_pElement);
            stream->WriteRaw(same);
            if (same)
                continue;
        }
        m_pElement->WriteDeltasToNetwork(element, stream, old);
    }
}

void CPropertyArrayProperty::ReadDeltasFromNetwork(CInstanceData* instance,
                                                   CNetworkMessageStream const* stream) const
{
    // The old count must be taken before SetCount changes it, because it decides which elements
    // carry a same flag. The bits line up only if this array holds as many elements as the
    // sender's previous state, or none if the sender had no previous state.
    uint32_t const before = GetCount(instance);
    bool sameCount = false;
    if (!stream->ReadRaw(&sameCount))
        return;
    if (!sameCount)
    {
        uint32_t count = 0;
        // Every element costs at least one bit.
        if (!stream->ReadRaw(&count) || count > (stream->GetLength() * 8u) ||
            !SetCount(instance, count, kAtEnd, false))
            return;
    }
    // The count is fetched again because SetCount may have changed it.
    uint32_t const count = GetCount(instance);
    for (uint32_t i = 0; i < count && !stream->ReadFailed(); ++i)
    {
        if (i < before)
        {
            bool same = false;
            // A failed read also takes this branch; the loop condition then sees the failure and
            // stops.
            if (!stream->ReadRaw(&same) || same)
                continue;
        }
        m_pElement->ReadDeltasFromNetwork(GetElement(instance, i), stream);
    }
}

// ---------------------------------------------------------------------------
// Dynamic properties: only whether an object has any.

void CDynamicPropertyProperty::WriteDeltasToNetwork(CInstanceData const* instance,
                                                    CNetworkMessageStream* stream, CInstanceData const*) const
{
    // Only the presence of a manager is sent, not its contents.
    stream->WriteRaw(Get<CDynamicPropertyManager*>(instance, m_Offset) != nullptr);
}

void CDynamicPropertyProperty::ReadDeltasFromNetwork(CInstanceData* instance,
                                                     CNetworkMessageStream const* stream) const
{
    bool present = false;
    if (!stream->ReadRaw(&present))
        return;
    CDynamicPropertyManager*& manager = *reinterpret_cast<CDynamicPropertyManager**>(At(instance, m_Offset));
    // An existing manager is kept when the sender has one too, so the properties it holds are not
    // lost.
    if (present && !manager)
        manager = new CDynamicPropertyManager();
    else if (!present)
    {
        delete manager;
        manager = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Objects

void CObject::WriteDeltasToNetwork(CNetworkMessageStream* stream, CObject const* previous) const
{
    CClassInfo const* info = GetClassInfo();
    // A previous state of another class places its fields differently.
    if (previous && previous->GetClassInfo() != info)
        previous = nullptr;
    // Each property is sent as a same flag, followed by its deltas when the flag is false. If only
    // the second of three changed, the stream holds true, false, the second property's deltas,
    // true. Both sides walk the class's properties in index order, so their property lists must
    // agree.
    for (unsigned i = 0; i < info->GetNumItems(); ++i)
    {
        CProperty const* property = info->GetProperty(i);
        bool const same = previous && property->IsSame(Instance(), previous->Instance(), property);
        stream->WriteRaw(same);
        // The previous instance is passed on so that object pointers and arrays can send
        // differences within themselves instead of their full contents.
        if (!same)
            property->WriteDeltasToNetwork(Instance(), stream, previous ? previous->Instance() : nullptr);
    }
}

void CObject::ReadDeltasFromNetwork(CNetworkMessageStream const* stream)
{
    // Object pointer properties call back into this method, so nested objects recurse. Each level
    // has to be admitted by the stream, which can refuse and so end the recursion.
    if (!stream->EnterNested())
        return;
    // Pairs LeaveNested with the successful EnterNested on every way out, including the early
    // return in the loop. It is created after the check, so a refused entry is not left.
    struct CLeave
    {
        CNetworkMessageStream const* m_pStream;
        ~CLeave() { m_pStream->LeaveNested(); }
    } leave{stream};
    CClassInfo const* info = GetClassInfo();
    for (unsigned i = 0; i < info->GetNumItems() && !stream->ReadFailed(); ++i)
    {
        bool same = false;
        if (!stream->ReadRaw(&same))
            return;
        // A property marked as same is skipped and keeps the value this side already holds.
        if (!same)
            info->GetProperty(i)->ReadDeltasFromNetwork(Instance(), stream);
    }
}
