#pragma once
// A CColor member of a data class as a property: text "r,g,b" (or
// "r,g,b,a" with alpha included), binary blue, green, red (and alpha).

#include "core/properties/CProperty.h"
#include "graphics/frames/CColor.h"

class CColorProperty : public CProperty
{
public:
    typedef void (CObject::*Setter)(CColor const*);

    // The member pointer only checks the member's type; the default is an
    // accurate colour.
    CColorProperty(char const* name, unsigned offset, unsigned size, CColor* member, CEditableFlag editable,
                   unsigned char r, unsigned char g, unsigned char b, unsigned char a, Setter setter);
    CColorProperty(CColorProperty const& other);

    CProperty* Clone() const override { return new CColorProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    void Copy(CInstanceData* destination, CInstanceData const* source, CProperty const* sourceProperty) const override;
    bool IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const override;
    void ResetToDefault(CInstanceData* instance) const override;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;
    void GetValueAsAscii(CInstanceData const* instance, CJString& out) const override;
    // "r,g,b" or "r,g,b,a", each clamped to 0..255; alpha is 255 when not
    // included or not given. Fewer than three numbers leave the colour as
    // it was.
    void SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream* stream) const override;
    void WriteBin(CInstanceData const* instance, CObjectStream* stream) const override;
    bool ReadBin(CInstanceData* instance, CObjectStream* stream) const override;
    CInstanceData* ArrayAlloc(unsigned long count, char const* sourceFile, unsigned line) const override;
    void ArrayDealloc(CInstanceData* array) const override;

    void SetIncludeAlpha(bool include) { m_IncludeAlpha = include; }
    bool GetIncludeAlpha() const { return m_IncludeAlpha; }
    CColor const& GetDefault() const { return m_Default; }
    // Through the setter when there is one, else a copy into the member.
    void SetInternalValue(CInstanceData* instance, CColor const* colour) const;

private:
    CColor m_Default;    // accurate
    Setter m_Setter;     // null: the member is assigned directly
    bool m_IncludeAlpha; // text and binary forms carry alpha
};
