/*
 * Moves number, boolean and bit properties between an object's memory, text and binary streams.
 * Each property knows an offset, and sometimes a handler, while the values live in the instance
 * passed in. Text input is parsed, fitted to the property's rules and handed to SetInternalValue,
 * which calls the handler if there is one and otherwise stores directly. Copying, resetting and
 * binary reading write the storage themselves and bypass the handler. Number types share one
 * template, and unsigned values add names for special numbers.
 */
#include "core/properties/CIntProperty.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"
#include "core/objects/NameMatch.h"
#include "core/properties/NumberText.h"
#include "core/objects/CVirtualArray.h"

using PropertyDetail::AsObject;
using PropertyDetail::At;

namespace
{
// Gives a reference into the instance, so the caller writes the member in place. T must be the
// type really stored at that offset.
template <class T> T& Value(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<T*>(At(instance, offset));
}
// Copies the bytes out, so reading does not depend on the alignment of the address.
template <class T> T Value(CInstanceData const* instance, unsigned offset)
{
    T value;
    memcpy(&value, At(instance, offset), sizeof(T));
    return value;
}
// Reads a 4-byte value, failing on a short file.
template <class T> bool Read4(CObjectStream* stream, T& value)
{
    static_assert(sizeof(T) == 4, "stored values are 4 bytes");
    return stream->Read(&value, 4) == 4;
}
} // namespace

// ---------------------------------------------------------------------------
// What every number type shares

template <class T>
CNumberProperty<T>::CNumberProperty(char const* name, char const* units, unsigned offset, unsigned size,
                                    CEditableFlag editable, T defaultValue, Handler handler, T minimum,
                                    T maximum, float further)
    : CProperty(name, units, offset, size, editable), m_Min(minimum), m_Max(maximum), m_Further(further),
      m_Default(defaultValue), m_Handler(handler), m_pFormula(CNullFormula<T>::Shared())
{
}

// Reads the stored member directly; a handler takes part in setting but not in getting.
template <class T> T CNumberProperty<T>::GetInternalValue(CInstanceData const* instance) const
{
    return Value<T>(instance, m_Offset);
}

template <class T> void CNumberProperty<T>::SetInternalValue(CInstanceData* instance, T value) const
{
    // With a handler, nothing is stored here: the object's member function receives the value and
    // the storage is left to it.
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value);
    else
        Value<T>(instance, m_Offset) = value;
}

template <class T>
void CNumberProperty<T>::Copy(CInstanceData* destination, CInstanceData const* source,
                              CProperty const* sourceProperty) const
{
    // The same property may sit at another offset in the source's class, hence the source
    // property's own offset. It must hold the same T, since its bytes are read as one.
    Value<T>(destination, m_Offset) = Value<T>(source, sourceProperty->GetOffset());
}

template <class T>
bool CNumberProperty<T>::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    // Bitwise as well, so that a float compares the same as its own copy.
    T const left = Value<T>(a, m_Offset);
    T const right = Value<T>(b, bProperty->GetOffset());
    // For floats the two tests differ: 0.0 and -0.0 pass the first though their bits differ, while
    // a NaN fails the first and passes the second against its own copy.
    return left == right || memcmp(&left, &right, sizeof left) == 0;
}

template <class T> void CNumberProperty<T>::ResetToDefault(CInstanceData* instance) const
{
    // Stores directly, so a handler is not told of the reset.
    Value<T>(instance, m_Offset) = m_Default;
}

template <class T> bool CNumberProperty<T>::GetHasDefaultValue(CInstanceData const* instance) const
{
    // An exact comparison without tolerance: a float one rounding step away from the default
    // counts as changed.
    return GetInternalValue(instance) == m_Default;
}

template <class T>
void CNumberProperty<T>::SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const
{
    char const* digits = text ? text : "";
    T value;
    if constexpr (std::is_floating_point<T>::value)
        value = static_cast<T>(PropertyDetail::AsciiToDouble(digits));
    else
        value = static_cast<T>(atoi(digits));
    // The text is in display form, so the formula is run backwards to get the value that is
    // stored.
    SetInternalValue(instance, m_pFormula->ReverseCalculate(value));
}

template <class T> void CNumberProperty<T>::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    T const value = GetInternalValue(instance);
    // Four bytes in the machine's own byte order, the form ReadBin expects.
    stream->Write(&value, 4);
}

template <class T> bool CNumberProperty<T>::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    // Reading into a local first leaves the instance untouched when the stream ends early. The
    // value is then stored as read, without clamping or handler.
    T value = 0;
    if (!Read4(stream, value))
        return false;
    Value<T>(instance, m_Offset) = value;
    return true;
}

template <class T>
CInstanceData* CNumberProperty<T>::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    // The parentheses zero the elements; they start at 0 and not at m_Default.
    return reinterpret_cast<CInstanceData*>(new T[count]());
}

template <class T> void CNumberProperty<T>::ArrayDealloc(CInstanceData* array) const
{
    // The cast must name the same T as ArrayAlloc, because delete[] needs the type that new[]
    // created.
    delete[] reinterpret_cast<T*>(array);
}

// The member bodies live in this source file, so other files can link just against the types
// instantiated here. A further number type needs its own line.
template class CNumberProperty<int32_t>;
template class CNumberProperty<uint32_t>;
template class CNumberProperty<float>;

// ---------------------------------------------------------------------------
// Signed values

template <class T>
CSignedValueProperty<T>::CSignedValueProperty(char const* name, char const* units, unsigned offset,
                                              unsigned size, CProperty::CEditableFlag editable, T defaultValue,
                                              Handler handler, T minimum, T maximum)
    : CNumberProperty<T>(name, units, offset, size, editable, defaultValue, handler, minimum, maximum, 1.0f)
{
}

template <class T>
void CSignedValueProperty<T>::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    char text[24];
    // The longest result, "-2147483648", takes 12 bytes with its terminator and fits the buffer.
    snprintf(text, sizeof text, "%d", static_cast<int>(this->GetInternalValue(instance)));
    out = text;
}

template <class T>
void CSignedValueProperty<T>::SetValueFromAscii(CInstanceData* instance, char const* value,
                                                CObjectStream*) const
{
    T v = static_cast<T>(PropertyDetail::AsciiToInt32Saturated(value ? value : ""));
    // Equal bounds mean that the property has no range. With bounds 0 and 10, "25" becomes 10 and
    // "-3" becomes 0.
    if (this->m_Min != this->m_Max)
    {
        if (v < this->m_Min)
            v = this->m_Min;
        else if (v > this->m_Max)
            v = this->m_Max;
    }
    // A handler therefore sees the value after clamping.
    this->SetInternalValue(instance, v);
}

template class CSignedValueProperty<int32_t>;

// The unnamed pointer is not used at run time, but its type makes the compiler refuse the address
// of, say, a float member.
CIntProperty::CIntProperty(char const* name, unsigned offset, unsigned size, int32_t*, CEditableFlag editable,
                           int32_t defaultValue, Handler handler, int32_t minimum, int32_t maximum)
    : CSignedValueProperty<int32_t>(name, nullptr, offset, size, editable, defaultValue, handler, minimum,
                                    maximum)
{
}

CIntProperty::CIntProperty(char const* name, char const* units, unsigned offset, unsigned size, int32_t*,
                           CEditableFlag editable, int32_t defaultValue, Handler handler, int32_t minimum,
                           int32_t maximum)
    : CSignedValueProperty<int32_t>(name, units, offset, size, editable, defaultValue, handler, minimum,
                                    maximum)
{
}

// Stored and streamed as 32 bits just like CIntProperty, whatever the platform's long is.
CLongProperty::CLongProperty(char const* name, unsigned offset, unsigned size, int32_t*,
                             CEditableFlag editable, int32_t defaultValue, Handler handler, int32_t minimum,
                             int32_t maximum)
    : CSignedValueProperty<int32_t>(name, nullptr, offset, size, editable, defaultValue, handler, minimum,
                                    maximum)
{
}

// ---------------------------------------------------------------------------
// Unsigned values

CUintProperty::CUintProperty(char const* name, unsigned offset, unsigned size, uint32_t*,
                             CEditableFlag editable, uint32_t defaultValue, Handler handler, uint32_t minimum,
                             uint32_t maximum)
    : CNumberProperty<uint32_t>(name, nullptr, offset, size, editable, defaultValue, handler, minimum, maximum,
                                1.0f),
      m_pNamedValues(nullptr)
{
    // Equal bounds are widened to the full range here, so SetValueFromAscii can clamp without
    // asking whether a range exists.
    if (m_Min == m_Max)
    {
        m_Min = 0;
        m_Max = 0xFFFFFFFFu;
    }
}

CUintProperty::CUintProperty(CUintProperty const& other)
    : CNumberProperty<uint32_t>(other), m_pNamedValues(nullptr)
{
    // Each property owns its list of names and deletes it, so the copy needs a list of its own; a
    // shared pointer would be deleted twice.
    if (other.m_pNamedValues)
    {
        m_pNamedValues = new CDynamicList();
        // Adding in the same order keeps the same name first when several names share a value.
        for (unsigned i = 0; i < other.m_pNamedValues->GetNumItems(); ++i)
            m_pNamedValues->Add(other.m_pNamedValues->GetString(i), other.m_pNamedValues->GetData(i));
    }
}

CUintProperty::~CUintProperty()
{
    delete m_pNamedValues;
}

void CUintProperty::AddNamedSpecialValue(uint32_t value, char const* name)
{
    // The list is created with the first name, so a property without special values carries just a
    // null pointer.
    if (!m_pNamedValues)
        m_pNamedValues = new CDynamicList();
    m_pNamedValues->Add(name, value);
}

void CUintProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    uint32_t const value = GetInternalValue(instance);
    if (m_pNamedValues)
    {
        // A named value is written by its name. If several names were given to one value, the one
        // added first is written.
        unsigned const named = m_pNamedValues->FindData(value);
        if (named != CVirtualArray::kNotFound)
        {
            out = m_pNamedValues->GetString(named);
            return;
        }
    }
    char text[16];
    // The largest value, 4294967295, has ten digits and fits.
    snprintf(text, sizeof text, "%u", value);
    out = text;
}

void CUintProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    char const* text = value ? value : "";
    // Past the type's bounds the value saturates rather than wraps, and is
    // then only clamped (all bits set must not read as a named value); "-1"
    // keeps its old meaning, all bits set.
    int64_t const wide = PropertyDetail::AsciiToInt64(text);
    // "5000000000" is beyond and becomes 0xFFFFFFFF, "-3000000000" is beyond and becomes 0, and
    // "-1" is not beyond and converts to 0xFFFFFFFF.
    bool const beyond = wide > 0xFFFFFFFFll || wide < INT32_MIN;
    uint32_t v = beyond ? (wide < 0 ? 0u : 0xFFFFFFFFu) : static_cast<uint32_t>(wide);
    if (m_pNamedValues && !beyond)
    {
        // A number equal to a named value is stored before the clamp, so special values may lie
        // outside m_Min to m_Max.
        if (m_pNamedValues->FindData(v) != CVirtualArray::kNotFound)
        {
            SetInternalValue(instance, v);
            return;
        }
        // Names are compared with ASCII case ignored, and the number stored with the name skips
        // the clamp as well.
        for (unsigned i = 0; i < m_pNamedValues->GetNumItems(); ++i)
            if (EqualNoCase(m_pNamedValues->GetString(i), text))
            {
                SetInternalValue(instance, m_pNamedValues->GetData(i));
                return;
            }
    }
    // Reached by plain numbers and by those beyond the type: with m_Max at 100, "5000000000" ends
    // as 100.
    if (v < m_Min)
        v = m_Min;
    else if (v > m_Max)
        v = m_Max;
    SetInternalValue(instance, v);
}

// ---------------------------------------------------------------------------
// Floats

CFloatProperty::CTemplateValueProperty(char const* name, unsigned offset, unsigned size, float*,
                                       CEditableFlag editable, float defaultValue, Handler handler,
                                       float minimum, float maximum, float further)
    : CNumberProperty<float>(name, nullptr, offset, size, editable, defaultValue, handler, minimum, maximum,
                             further)
{
}

CFloatProperty::CTemplateValueProperty(char const* name, char const* units, unsigned offset, unsigned size,
                                       float*, CEditableFlag editable, float defaultValue, Handler handler,
                                       float minimum, float maximum, float further)
    : CNumberProperty<float>(name, units, offset, size, editable, defaultValue, handler, minimum, maximum,
                             further)
{
}

void CFloatProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    char text[48];
    // %g keeps six significant digits, so 1234567 is written as "1.23457e+06". WriteBin is the
    // exact form.
    snprintf(text, sizeof text, "%g", static_cast<double>(GetInternalValue(instance)));
    out = text;
}

void CFloatProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    float v = static_cast<float>(PropertyDetail::AsciiToDouble(value ? value : ""));
    // "nan" would pass every comparison with the range: it takes the default.
    if (std::isnan(v))
        v = m_Default;
    // Comes after the NaN replacement, so a default outside the range is clamped too. Equal bounds
    // again mean no range.
    if (m_Min != m_Max)
    {
        if (v < m_Min)
            v = m_Min;
        else if (v > m_Max)
            v = m_Max;
    }
    SetInternalValue(instance, v);
}

float CFloatProperty::GetValue(CObject const* object) const
{
    // The value is looked up among the object's dynamic properties. A null object, or one that
    // never received this property, yields the default.
    CInstanceData const* value = object ? object->FindDynamicProperty(this) : nullptr;
    return value ? GetInternalValue(value) : m_Default;
}

void CFloatProperty::SetValue(CObject* object, float value) const
{
    if (!object)
        return;
    // An existing entry is reused, so repeated calls do not add the property again.
    CInstanceData* data = object->FindDynamicProperty(this);
    if (!data)
    {
        data = object->AddWithUninitializedValue(this);
        if (!data)
            return;
        // Gives the new storage a defined value first, since SetInternalValue writes it directly
        // just when there is no handler.
        ResetToDefault(data);
    }
    SetInternalValue(data, value);
}

// ---------------------------------------------------------------------------
// Booleans

CBoolProperty::CBoolProperty(char const* name, unsigned offset, unsigned size, bool*, CEditableFlag editable,
                             bool defaultValue, Handler handler)
    : CProperty(name, nullptr, offset, size, editable), m_Handler(handler), m_Default(defaultValue)
{
}

bool CBoolProperty::GetInternalValue(CInstanceData const* instance) const
{
    unsigned char byte = 0;
    // Read as a byte because a bool holding anything but 0 or 1 is undefined behaviour; here a
    // stored 7 simply counts as true.
    memcpy(&byte, At(instance, m_Offset), 1);
    return byte != 0;
}

void CBoolProperty::SetInternalValue(CInstanceData* instance, bool value) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value);
    else
        Value<bool>(instance, m_Offset) = value;
}

void CBoolProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                         CProperty const* sourceProperty) const
{
    unsigned char byte = 0;
    memcpy(&byte, At(source, sourceProperty->GetOffset()), 1);
    // Writes a proper true or false even if the source byte was some other nonzero value, and does
    // not call the handler.
    Value<bool>(destination, m_Offset) = byte != 0;
}

bool CBoolProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    unsigned char right = 0;
    memcpy(&right, At(b, bProperty->GetOffset()), 1);
    // Compares truth and not raw bytes, so 1 and 255 are the same.
    return GetInternalValue(a) == (right != 0);
}

void CBoolProperty::ResetToDefault(CInstanceData* instance) const
{
    Value<bool>(instance, m_Offset) = m_Default;
}

void CBoolProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    out = GetInternalValue(instance) ? "1" : "0";
}

void CBoolProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    // Any nonzero number is true, so "2" reads back as "1".
    SetInternalValue(instance, PropertyDetail::AsciiToInt(value ? value : "") != 0);
}

bool CBoolProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

void CBoolProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    // One byte, 0 or 1, where the number types write four.
    unsigned char const byte = GetInternalValue(instance) ? 1 : 0;
    stream->Write(&byte, 1);
}

bool CBoolProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    unsigned char byte = 0;
    // On a short read the instance keeps its old value.
    if (stream->Read(&byte, 1) != 1)
        return false;
    Value<bool>(instance, m_Offset) = byte != 0;
    return true;
}

CInstanceData* CBoolProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    // The elements start as false, whatever m_Default says.
    return reinterpret_cast<CInstanceData*>(new bool[count]());
}

void CBoolProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<bool*>(array);
}

// ---------------------------------------------------------------------------
// Bits

CBitProperty::CBitProperty(char const* name, unsigned offset, unsigned size, uint32_t*, uint32_t mask,
                           CEditableFlag editable, bool defaultValue, Handler handler)
    : CProperty(name, nullptr, offset, size, editable), m_Default(defaultValue), m_Mask(mask),
      m_Handler(handler)
{
}

bool CBitProperty::GetInternalValue(CInstanceData const* instance) const
{
    // With mask 0x4, the word 0x6 gives true and 0x3 gives false. If a mask has several bits, one
    // of them is enough.
    return (Value<uint32_t>(instance, m_Offset) & m_Mask) != 0;
}

void CBitProperty::SetValueNoNotify(CInstanceData* instance, uint32_t value) const
{
    // A reference, because the word is shared with other flags and must be changed in place. With
    // mask 0x4, setting turns 0x3 into 0x7 and clearing turns it back.
    uint32_t& word = Value<uint32_t>(instance, m_Offset);
    if (value)
        word |= m_Mask;
    else
        word &= ~m_Mask;
}

void CBitProperty::SetInternalValue(CInstanceData* instance, bool value) const
{
    // The handler gets 1 or 0 and not the mask; without one, the bit is changed here.
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value ? 1u : 0u);
    else
        SetValueNoNotify(instance, value ? 1u : 0u);
}

void CBitProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                        CProperty const* sourceProperty) const
{
    // The source may keep its flag in another bit, so its own mask picks it out. Source word 0x30
    // with mask 0x10 gives 0x10, which is nonzero and sets this property's bit.
    SetValueNoNotify(destination,
                     Value<uint32_t>(source, sourceProperty->GetOffset()) & sourceProperty->GetBitMask());
}

bool CBitProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    // Both sides are reduced to true or false, since equal flags under different masks have
    // different raw values.
    bool const left = (Value<uint32_t>(a, m_Offset) & m_Mask) != 0;
    bool const right = (Value<uint32_t>(b, bProperty->GetOffset()) & bProperty->GetBitMask()) != 0;
    return left == right;
}

void CBitProperty::ResetToDefault(CInstanceData* instance) const
{
    // Changes the masked bits alone and leaves the handler out.
    SetValueNoNotify(instance, m_Default ? 1u : 0u);
}

void CBitProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    out = GetInternalValue(instance) ? "1" : "0";
}

void CBitProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    SetInternalValue(instance, PropertyDetail::AsciiToInt(value ? value : "") != 0);
}

bool CBitProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

void CBitProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    // Written as a byte of 0 or 1, the same form as a boolean; the position of the bit does not
    // reach the stream.
    unsigned char const byte = GetInternalValue(instance) ? 1 : 0;
    stream->Write(&byte, 1);
}

bool CBitProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    unsigned char byte = 0;
    if (stream->Read(&byte, 1) != 1)
        return false;
    // Any nonzero byte sets the bit. The neighbouring bits of the word keep their values.
    SetValueNoNotify(instance, byte);
    return true;
}

// A bit cannot be an array element: its storage is a shared word.
CInstanceData* CBitProperty::ArrayAlloc(unsigned long, char const*, unsigned) const
{
    return nullptr;
}

// ArrayAlloc hands out no memory, so there is nothing to free.
void CBitProperty::ArrayDealloc(CInstanceData*) const {}
