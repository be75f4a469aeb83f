/*
 * Converts a colour between its place in an instance, decimal text and raw bytes. Copied, parsed
 * and streamed colours are completed in a local CColor before SetInternalValue stores them, so a
 * setter receives finished colours and input that fails leaves the instance as it was. Restoring
 * the default writes the member directly instead. The alpha switch sets the component count for
 * text and binary alike, so writer and reader of a stream need the same setting.
 */
#include "graphics/frames/CColorProperty.h"

#include <cstdio>
#include <cstdlib>

#include "core/objects/CObjectStream.h"

namespace
{
CColor& Member(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<CColor*>(PropertyDetail::At(instance, offset));
}
CColor const& Member(CInstanceData const* instance, unsigned offset)
{
    return *reinterpret_cast<CColor const*>(PropertyDetail::At(instance, offset));
}

// One decimal component and the text after it; false when none is there.
bool ScanComponent(char const*& text, unsigned* out)
{
    // strtol skips leading blanks and saturates on overflow, so the clamp below also handles huge
    // numbers: "300" gives 255 and "-5" gives 0.
    char* stop = nullptr;
    long const value = std::strtol(text, &stop, 10);
    if (stop == text)
        return false;
    text = stop;
    *out = value < 0 ? 0u : value > 255 ? 255u : static_cast<unsigned>(value);
    return true;
}
} // namespace

// Alpha stays out of the text and binary forms until SetIncludeAlpha(true) is called.
CColorProperty::CColorProperty(char const* name, unsigned offset, unsigned size, CColor*, CEditableFlag editable,
                               unsigned char r, unsigned char g, unsigned char b, unsigned char a, Setter setter)
    : CProperty(name, nullptr, offset, size, editable), m_Setter(setter), m_IncludeAlpha(false)
{
    m_Default.SetAccurate(r, g, b, a);
}

CColorProperty::CColorProperty(CColorProperty const& other)
    : CProperty(&other), m_Default(other.m_Default), m_Setter(other.m_Setter), m_IncludeAlpha(other.m_IncludeAlpha)
{
}

void CColorProperty::SetInternalValue(CInstanceData* instance, CColor const* colour) const
{
    if (m_Setter)
        (PropertyDetail::AsObject(instance)->*m_Setter)(colour);
    else
        Member(instance, m_Offset) = *colour;
}

// The two instances may be of different classes, so the source offset comes from the source's own
// property and the destination offset from this one.
void CColorProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                          CProperty const* sourceProperty) const
{
    CColor const colour = Member(source, sourceProperty->GetOffset());
    SetInternalValue(destination, &colour);
}

// Compares the 32-bit forms, alpha included even when alpha is not written out. The cached palette
// index and the flags don't count, so a fast and an accurate colour can be equal.
bool CColorProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    CColor const& left = Member(a, m_Offset);
    CColor const& right = Member(b, bProperty->GetOffset());
    return left.Get32() == right.Get32();
}

// Assigns the whole default, accurate marking included, without calling the setter.
void CColorProperty::ResetToDefault(CInstanceData* instance) const
{
    Member(instance, m_Offset) = m_Default;
}

bool CColorProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return Member(instance, m_Offset).Get32() == m_Default.Get32();
}

void CColorProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    CColor const& colour = Member(instance, m_Offset);
    char text[48];
    if (m_IncludeAlpha)
        std::snprintf(text, sizeof text, "%d,%d,%d,%d", int(colour.GetRed()), int(colour.GetGreen()),
                      int(colour.GetBlue()), int(colour.GetAlpha()));
    else
    {
        uint32_t const c = colour.Get24();
        std::snprintf(text, sizeof text, "%d,%d,%d", int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255));
    }
    out = text;
}

void CColorProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    char const* text = value ? value : "";
    unsigned rgb[3];
    for (int i = 0; i < 3; ++i)
    {
        // The comma must follow the number directly: "1, 2,3" is read, "1 ,2,3" is refused. At the
        // end of the text the terminator fails this test, so scanning stops there.
        if (i && *text++ != ',')
            return;
        if (!ScanComponent(text, &rgb[i]))
            return;
    }
    unsigned alpha = 255;
    if (m_IncludeAlpha && *text == ',')
    {
        ++text;
        unsigned a;
        // A comma without a number after it keeps alpha at 255; the colour is still set.
        if (ScanComponent(text, &a))
            alpha = a;
    }
    CColor colour;
    colour.SetFast(rgb[0], rgb[1], rgb[2], alpha);
    SetInternalValue(instance, &colour);
}

void CColorProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    CColor const& colour = Member(instance, m_Offset);
    uint8_t bytes[4] = {static_cast<uint8_t>(colour.GetBlue()), static_cast<uint8_t>(colour.GetGreen()),
                        static_cast<uint8_t>(colour.GetRed()), static_cast<uint8_t>(colour.GetAlpha())};
    if (!m_IncludeAlpha)
    {
        uint8_t const* c24 = colour.Get24Bytes();
        bytes[0] = c24[0];
        bytes[1] = c24[1];
        bytes[2] = c24[2];
    }
    stream->Write(bytes, m_IncludeAlpha ? 4 : 3);
}

bool CColorProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    // The preset 255 remains as alpha when just three bytes are read.
    uint8_t bytes[4] = {0, 0, 0, 255};
    unsigned const n = m_IncludeAlpha ? 4 : 3;
    if (stream->Read(bytes, n) != n)
        return false;
    CColor colour;
    // The stream order is blue, green, red, so red is taken from bytes[2].
    colour.SetFast(bytes[2], bytes[1], bytes[0], bytes[3]);
    SetInternalValue(instance, &colour);
    return true;
}

CInstanceData* CColorProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new CColor[count]);
}

// The array must come from ArrayAlloc, since delete[] needs the same element type that new[] used.
void CColorProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<CColor*>(array);
}
