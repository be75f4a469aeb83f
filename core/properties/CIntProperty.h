#pragma once
// Descriptors of plain values: signed and unsigned 32-bit integers, floats,
// booleans and single bits of a flags word.

#include <cstdint>

#include "core/properties/CProperty.h"

class CDynamicList;

// What the number types share: a value of type T at the offset, a default
// set only by a reset, an optional range and change handler, a display
// formula, and the 4-byte binary form read straight into the field.
template <class T> class CNumberProperty : public CProperty
{
public:
    typedef T (CObject::*Handler)(T);

    bool CanBeUsedByDynamicProperties() const override { return true; }
    bool GetHasInitOrFree() const override { return false; }
    NIMBREL_PROPERTY_STORAGE_OVERRIDES;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;
    // The text parsed as a number and passed through the display formula;
    // no clamping.
    virtual void SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const;

    void SetInternalValue(CInstanceData* instance, T value) const;
    T GetInternalValue(CInstanceData const* instance) const;
    T GetMin() const { return m_Min; }
    T GetMax() const { return m_Max; }
    T GetDefault() const { return m_Default; }
    float GetFurther() const { return m_Further; }

protected:
    CNumberProperty(char const* name, char const* units, unsigned offset, unsigned size, CEditableFlag editable,
                    T defaultValue, Handler handler, T minimum, T maximum, float further);

    T m_Min; // with m_Max: the range
    T m_Max;
    float m_Further; // carried only
    T m_Default;
    Handler m_Handler;             // optional change handler
    CFormula<T> const* m_pFormula; // display formula, the shared null one
};

// Signed 32-bit values ("%d", clamped to min and max unless they are equal).
template <class T> class CSignedValueProperty : public CNumberProperty<T>
{
public:
    typedef typename CNumberProperty<T>::Handler Handler;

    CSignedValueProperty(char const* name, char const* units, unsigned offset, unsigned size,
                         CProperty::CEditableFlag editable, T defaultValue, Handler handler, T minimum,
                         T maximum);

    NIMBREL_PROPERTY_TEXT_OVERRIDES;
};

class CIntProperty : public CSignedValueProperty<int32_t>
{
public:
    CIntProperty(char const* name, unsigned offset, unsigned size, int32_t* member, CEditableFlag editable,
                 int32_t defaultValue, Handler handler, int32_t minimum, int32_t maximum);
    CIntProperty(char const* name, char const* units, unsigned offset, unsigned size, int32_t* member,
                 CEditableFlag editable, int32_t defaultValue, Handler handler, int32_t minimum,
                 int32_t maximum);
    CProperty* Clone() const override { return new CIntProperty(*this); }
};

// The engine's "long": 32 bits in every stored form.
class CLongProperty : public CSignedValueProperty<int32_t>
{
public:
    CLongProperty(char const* name, unsigned offset, unsigned size, int32_t* member, CEditableFlag editable,
                  int32_t defaultValue, Handler handler, int32_t minimum, int32_t maximum);
    CProperty* Clone() const override { return new CLongProperty(*this); }
};

// Unsigned values ("%u", min equal to max meaning the full range),
// optionally with named values ("Default Port").
class CUintProperty : public CNumberProperty<uint32_t>
{
public:
    CUintProperty(char const* name, unsigned offset, unsigned size, uint32_t* member, CEditableFlag editable,
                  uint32_t defaultValue, Handler handler, uint32_t minimum, uint32_t maximum);
    CUintProperty(CUintProperty const& other);
    CUintProperty& operator=(CUintProperty const&) = delete;
    ~CUintProperty() override;

    CProperty* Clone() const override { return new CUintProperty(*this); }
    NIMBREL_PROPERTY_TEXT_OVERRIDES;

    void AddNamedSpecialValue(uint32_t value, char const* name);
    bool UsesRangeCoding() const;

private:
    CDynamicList* m_pNamedValues; // owned, null until the first named value
};

// 32-bit IEEE floats, written "%g".
class CStringFloatConverter
{
};

template <class T, class Converter> class CTemplateValueProperty;

template <>
class CTemplateValueProperty<float, CStringFloatConverter> : public CNumberProperty<float>
{
public:
    CTemplateValueProperty(char const* name, unsigned offset, unsigned size, float* member,
                           CEditableFlag editable, float defaultValue, Handler handler, float minimum,
                           float maximum, float further);
    CTemplateValueProperty(char const* name, char const* units, unsigned offset, unsigned size, float* member,
                           CEditableFlag editable, float defaultValue, Handler handler, float minimum,
                           float maximum, float further);

    CProperty* Clone() const override { return new CTemplateValueProperty(*this); }
    NIMBREL_PROPERTY_TEXT_OVERRIDES;

    // For the float used as a dynamic property: the attached value, or the
    // default when the object does not carry it; and attach when needed.
    float GetValue(CObject const* object) const;
    void SetValue(CObject* object, float value) const;
};

typedef CTemplateValueProperty<float, CStringFloatConverter> CFloatProperty;

// Booleans: written "0" or "1", stored as 0 or 1.
class CBoolProperty : public CProperty
{
public:
    typedef bool (CObject::*Handler)(bool);

    CBoolProperty(char const* name, unsigned offset, unsigned size, bool* member, CEditableFlag editable,
                  bool defaultValue, Handler handler);

    CProperty* Clone() const override { return new CBoolProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    bool GetHasInitOrFree() const override { return false; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;

    void SetInternalValue(CInstanceData* instance, bool value) const;
    bool GetInternalValue(CInstanceData const* instance) const;

private:
    Handler m_Handler;
    bool m_Default;
};

// The bits of a mask inside an unsigned word, seen as one boolean.
class CBitProperty : public CProperty
{
public:
    typedef uint32_t (CObject::*Handler)(uint32_t);

    CBitProperty(char const* name, unsigned offset, unsigned size, uint32_t* member, uint32_t mask,
                 CEditableFlag editable, bool defaultValue, Handler handler);

    CProperty* Clone() const override { return new CBitProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    bool GetHasInitOrFree() const override { return false; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;
    unsigned GetBitMask() const override { return m_Mask; }

    void SetValueNoNotify(CInstanceData* instance, uint32_t value) const;
    void SetInternalValue(CInstanceData* instance, bool value) const;
    bool GetInternalValue(CInstanceData const* instance) const;

private:
    bool m_Default;
    uint32_t m_Mask; // one bit in every bit property of the system
    Handler m_Handler;
};
