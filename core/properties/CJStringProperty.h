#pragma once
// Text fields: CJString members (the common case, the only text that may span
// several lines in files) and plain char* members owning a heap copy.

#include "core/properties/CProperty.h"

class CFile;

class CJStringProperty : public CProperty
{
public:
    typedef CJString (CObject::*Handler)(CJString);

    CJStringProperty(char const* name, unsigned offset, unsigned size, CJString* member,
                     CEditableFlag editable, char const* defaultValue, Handler handler);

    CProperty* Clone() const override { return new CJStringProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    void Init(CInstanceData* instance) const override;
    void Free(CInstanceData* instance) const override;
    bool GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const override;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;
    void WriteAscii(CInstanceData const* instance, CObjectStream* stream) const override;

    virtual void SetDefaultValue(char const* text);
    virtual void SetDefaultValue(CJString const* text);
    void SetInternalValue(CInstanceData* instance, CJString const& text) const;
    CJString const& GetInternalValue(CInstanceData const* instance) const;

private:
    CJString m_Default;
    Handler m_Handler;
};

class CPStringProperty : public CProperty
{
public:
    typedef char* (CObject::*Handler)(char const*);

    CPStringProperty(char const* name, unsigned offset, unsigned size, char** member, CEditableFlag editable,
                     char const* defaultValue, Handler handler);

    CProperty* Clone() const override { return new CPStringProperty(*this); }
    bool CanBeUsedByDynamicProperties() const override { return true; }
    NIMBREL_PROPERTY_VALUE_OVERRIDES;
    void Init(CInstanceData* instance) const override;
    void Free(CInstanceData* instance) const override;
    bool GetHasDefaultValue(CInstanceData const* instance) const override;

    virtual void SetDefaultValue(char const* text) { m_pDefault = text; }
    void SetInternalValue(CInstanceData* instance, char const* text) const;
    char const* GetInternalValue(CInstanceData const* instance) const;

private:
    char const* m_pDefault; // constant text or null, not copied
    Handler m_Handler;
};

// Binary form of a text: u32 length, then the characters.
CFile& operator<<(CFile& file, CJString const& text);
// Clears errno; a short file sets it to ERANGE and leaves the text unchanged.
CFile& operator>>(CFile& file, CJString& text);
