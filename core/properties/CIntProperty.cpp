#include "core/properties/CIntProperty.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"
#include "core/objects/CVirtualArray.h"

using PropertyDetail::AsObject;
using PropertyDetail::At;

namespace
{
template <class T> T& Value(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<T*>(At(instance, offset));
}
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
// Signed values

template <class T>
CSignedValueProperty<T>::CSignedValueProperty(char const* name, char const* units, unsigned offset,
                                              unsigned size, CEditableFlag editable, T defaultValue,
                                              Handler handler, T minimum, T maximum)
    : CProperty(name, units, offset, size, editable), m_Min(minimum), m_Max(maximum), m_Further(1.0f),
      m_Default(defaultValue), m_Handler(handler), m_pFormula(CNullFormula<T>::Shared())
{
}

template <class T> T CSignedValueProperty<T>::GetInternalValue(CInstanceData const* instance) const
{
    return Value<T>(instance, m_Offset);
}

template <class T> void CSignedValueProperty<T>::SetInternalValue(CInstanceData* instance, T value) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value);
    else
        Value<T>(instance, m_Offset) = value;
}

template <class T>
void CSignedValueProperty<T>::Copy(CInstanceData* destination, CInstanceData const* source,
                                   CProperty const* sourceProperty) const
{
    Value<T>(destination, m_Offset) = Value<T>(source, sourceProperty->GetOffset());
}

template <class T>
bool CSignedValueProperty<T>::IsSame(CInstanceData const* a, CInstanceData const* b,
                                     CProperty const* bProperty) const
{
    return Value<T>(a, m_Offset) == Value<T>(b, bProperty->GetOffset());
}

template <class T> void CSignedValueProperty<T>::ResetToDefault(CInstanceData* instance) const
{
    Value<T>(instance, m_Offset) = m_Default;
}

template <class T>
void CSignedValueProperty<T>::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    char text[24];
    snprintf(text, sizeof text, "%d", static_cast<int>(GetInternalValue(instance)));
    out = text;
}

template <class T>
void CSignedValueProperty<T>::SetValueFromAscii(CInstanceData* instance, char const* value,
                                                CObjectStream*) const
{
    T v = static_cast<T>(atoi(value ? value : ""));
    if (m_Min != m_Max)
    {
        if (v < m_Min)
            v = m_Min;
        else if (v > m_Max)
            v = m_Max;
    }
    SetInternalValue(instance, v);
}

template <class T>
void CSignedValueProperty<T>::SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const
{
    SetInternalValue(instance, m_pFormula->ReverseCalculate(static_cast<T>(atoi(text ? text : ""))));
}

template <class T> bool CSignedValueProperty<T>::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

template <class T>
void CSignedValueProperty<T>::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    int32_t const value = static_cast<int32_t>(GetInternalValue(instance));
    stream->Write(&value, 4);
}

template <class T> bool CSignedValueProperty<T>::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    int32_t value = 0;
    if (!Read4(stream, value))
        return false;
    Value<T>(instance, m_Offset) = static_cast<T>(value);
    return true;
}

template <class T>
CInstanceData* CSignedValueProperty<T>::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new T[count]());
}

template <class T> void CSignedValueProperty<T>::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<T*>(array);
}

template class CSignedValueProperty<int32_t>;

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
    : CProperty(name, nullptr, offset, size, editable), m_Min(minimum), m_Max(maximum), m_Further(1.0f),
      m_Default(defaultValue), m_pFormula(CNullFormula<uint32_t>::Shared()), m_Handler(handler),
      m_pNamedValues(nullptr)
{
    if (m_Min == m_Max)
    {
        m_Min = 0;
        m_Max = 0xFFFFFFFFu;
    }
}

CUintProperty::CUintProperty(CUintProperty const& other)
    : CProperty(&other), m_Min(other.m_Min), m_Max(other.m_Max), m_Further(other.m_Further),
      m_Default(other.m_Default), m_pFormula(other.m_pFormula), m_Handler(other.m_Handler),
      m_pNamedValues(nullptr)
{
    if (other.m_pNamedValues)
    {
        m_pNamedValues = new CDynamicList();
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
    if (!m_pNamedValues)
        m_pNamedValues = new CDynamicList();
    m_pNamedValues->Add(name, value);
}

uint32_t CUintProperty::GetInternalValue(CInstanceData const* instance) const
{
    return Value<uint32_t>(instance, m_Offset);
}

void CUintProperty::SetInternalValue(CInstanceData* instance, uint32_t value) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value);
    else
        Value<uint32_t>(instance, m_Offset) = value;
}

void CUintProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                         CProperty const* sourceProperty) const
{
    Value<uint32_t>(destination, m_Offset) = Value<uint32_t>(source, sourceProperty->GetOffset());
}

bool CUintProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    return Value<uint32_t>(a, m_Offset) == Value<uint32_t>(b, bProperty->GetOffset());
}

void CUintProperty::ResetToDefault(CInstanceData* instance) const
{
    Value<uint32_t>(instance, m_Offset) = m_Default;
}

void CUintProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    uint32_t const value = GetInternalValue(instance);
    if (m_pNamedValues)
    {
        unsigned const named = m_pNamedValues->FindData(value);
        if (named != CVirtualArray::kNotFound)
        {
            out = m_pNamedValues->GetString(named);
            return;
        }
    }
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    out = text;
}

void CUintProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    char const* text = value ? value : "";
    uint32_t v = static_cast<uint32_t>(atoi(text));
    if (m_pNamedValues)
    {
        if (m_pNamedValues->FindData(v) != CVirtualArray::kNotFound)
        {
            SetInternalValue(instance, v);
            return;
        }
        for (unsigned i = 0; i < m_pNamedValues->GetNumItems(); ++i)
            if (strcasecmp(m_pNamedValues->GetString(i), text) == 0)
            {
                SetInternalValue(instance, m_pNamedValues->GetData(i));
                return;
            }
    }
    if (v < m_Min)
        v = m_Min;
    else if (v > m_Max)
        v = m_Max;
    SetInternalValue(instance, v);
}

void CUintProperty::SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const
{
    SetInternalValue(instance, m_pFormula->ReverseCalculate(static_cast<uint32_t>(atoi(text ? text : ""))));
}

bool CUintProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

void CUintProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    uint32_t const value = GetInternalValue(instance);
    stream->Write(&value, 4);
}

bool CUintProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    uint32_t value = 0;
    if (!Read4(stream, value))
        return false;
    Value<uint32_t>(instance, m_Offset) = value;
    return true;
}

CInstanceData* CUintProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new uint32_t[count]());
}

void CUintProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<uint32_t*>(array);
}

// ---------------------------------------------------------------------------
// Floats

CFloatProperty::CTemplateValueProperty(char const* name, unsigned offset, unsigned size, float*,
                                       CEditableFlag editable, float defaultValue, Handler handler,
                                       float minimum, float maximum, float further)
    : CProperty(name, nullptr, offset, size, editable), m_Min(minimum), m_Max(maximum), m_Further(further),
      m_Default(defaultValue), m_Handler(handler), m_pFormula(CNullFormula<float>::Shared())
{
}

CFloatProperty::CTemplateValueProperty(char const* name, char const* units, unsigned offset, unsigned size,
                                       float*, CEditableFlag editable, float defaultValue, Handler handler,
                                       float minimum, float maximum, float further)
    : CProperty(name, units, offset, size, editable), m_Min(minimum), m_Max(maximum), m_Further(further),
      m_Default(defaultValue), m_Handler(handler), m_pFormula(CNullFormula<float>::Shared())
{
}

float CFloatProperty::GetInternalValue(CInstanceData const* instance) const
{
    return Value<float>(instance, m_Offset);
}

void CFloatProperty::SetInternalValue(CInstanceData* instance, float value) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value);
    else
        Value<float>(instance, m_Offset) = value;
}

void CFloatProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                          CProperty const* sourceProperty) const
{
    Value<float>(destination, m_Offset) = Value<float>(source, sourceProperty->GetOffset());
}

bool CFloatProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    // Bitwise, so that a value compares the same as its own copy.
    float const left = Value<float>(a, m_Offset);
    float const right = Value<float>(b, bProperty->GetOffset());
    return left == right || memcmp(&left, &right, sizeof left) == 0;
}

void CFloatProperty::ResetToDefault(CInstanceData* instance) const
{
    Value<float>(instance, m_Offset) = m_Default;
}

void CFloatProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    char text[48];
    snprintf(text, sizeof text, "%g", static_cast<double>(GetInternalValue(instance)));
    out = text;
}

void CFloatProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    float v = static_cast<float>(atof(value ? value : ""));
    if (m_Min != m_Max)
    {
        if (v < m_Min)
            v = m_Min;
        else if (v > m_Max)
            v = m_Max;
    }
    SetInternalValue(instance, v);
}

void CFloatProperty::SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const
{
    SetInternalValue(instance, m_pFormula->ReverseCalculate(static_cast<float>(atof(text ? text : ""))));
}

bool CFloatProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

void CFloatProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    float const value = GetInternalValue(instance);
    stream->Write(&value, 4);
}

bool CFloatProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    float value = 0;
    if (!Read4(stream, value))
        return false;
    Value<float>(instance, m_Offset) = value;
    return true;
}

CInstanceData* CFloatProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new float[count]());
}

void CFloatProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<float*>(array);
}

float CFloatProperty::GetValue(CObject const* object) const
{
    CInstanceData const* value = object ? object->FindDynamicProperty(this) : nullptr;
    return value ? GetInternalValue(value) : m_Default;
}

void CFloatProperty::SetValue(CObject* object, float value) const
{
    if (!object)
        return;
    CInstanceData* data = object->FindDynamicProperty(this);
    if (!data)
    {
        data = object->AddWithUninitializedValue(this);
        if (!data)
            return;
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
    Value<bool>(destination, m_Offset) = byte != 0;
}

bool CBoolProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    unsigned char right = 0;
    memcpy(&right, At(b, bProperty->GetOffset()), 1);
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
    SetInternalValue(instance, atoi(value ? value : "") != 0);
}

bool CBoolProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

void CBoolProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    unsigned char const byte = GetInternalValue(instance) ? 1 : 0;
    stream->Write(&byte, 1);
}

bool CBoolProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    unsigned char byte = 0;
    if (stream->Read(&byte, 1) != 1)
        return false;
    Value<bool>(instance, m_Offset) = byte != 0;
    return true;
}

CInstanceData* CBoolProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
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
    return (Value<uint32_t>(instance, m_Offset) & m_Mask) != 0;
}

void CBitProperty::SetValueNoNotify(CInstanceData* instance, uint32_t value) const
{
    uint32_t& word = Value<uint32_t>(instance, m_Offset);
    if (value)
        word |= m_Mask;
    else
        word &= ~m_Mask;
}

void CBitProperty::SetInternalValue(CInstanceData* instance, bool value) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(value ? 1u : 0u);
    else
        SetValueNoNotify(instance, value ? 1u : 0u);
}

void CBitProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                        CProperty const* sourceProperty) const
{
    SetValueNoNotify(destination,
                     Value<uint32_t>(source, sourceProperty->GetOffset()) & sourceProperty->GetBitMask());
}

bool CBitProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    bool const left = (Value<uint32_t>(a, m_Offset) & m_Mask) != 0;
    bool const right = (Value<uint32_t>(b, bProperty->GetOffset()) & bProperty->GetBitMask()) != 0;
    return left == right;
}

void CBitProperty::ResetToDefault(CInstanceData* instance) const
{
    SetValueNoNotify(instance, m_Default ? 1u : 0u);
}

void CBitProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    out = GetInternalValue(instance) ? "1" : "0";
}

void CBitProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    SetInternalValue(instance, atoi(value ? value : "") != 0);
}

bool CBitProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetInternalValue(instance) == m_Default;
}

void CBitProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    unsigned char const byte = GetInternalValue(instance) ? 1 : 0;
    stream->Write(&byte, 1);
}

bool CBitProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    unsigned char byte = 0;
    if (stream->Read(&byte, 1) != 1)
        return false;
    SetValueNoNotify(instance, byte);
    return true;
}

// A bit cannot be an array element: its storage is a shared word.
CInstanceData* CBitProperty::ArrayAlloc(unsigned long, char const*, unsigned) const
{
    return nullptr;
}

void CBitProperty::ArrayDealloc(CInstanceData*) const {}
