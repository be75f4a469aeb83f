/*
 * Keeps a list item as its 32-bit index in the object and turns it into the item's name, or back,
 * whenever the value passes through text or a binary stream. Names are resolved against whatever
 * GetList returns, so the stored number has meaning only together with that list. Setting by text
 * ends in the index setter, which hands over to the handler if there is one; Copy and ReadBin
 * store the number directly. Lookups that may end in a not-found report first put the place to
 * blame into LastPropertyFileOpened, under a CLastPropertyFileScope.
 */
#include "core/properties/CListProperty.h"

#include <cstring>

#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"
#include "core/objects/CVirtualArray.h"

using PropertyDetail::AsObject;
using PropertyDetail::At;

namespace
{
char const* const kDefaultValueSource = "The Program EXE (C++ Source Code's default value)";

uint32_t& Index(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<uint32_t*>(At(instance, offset));
}
uint32_t Index(CInstanceData const* instance, unsigned offset)
{
    uint32_t value;
    memcpy(&value, At(instance, offset), 4);
    return value;
}

// Empty text counts as blank, as the loop never runs. Null must be ruled out by the caller.
bool IsBlank(char const* text)
{
    for (char const* p = text; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return false;
    return true;
}
} // namespace

CListPropertyABC::CListPropertyABC(char const* name, unsigned offset, unsigned size, uint32_t*,
                                   CEditableFlag editable, char const* defaultName, Handler handler,
                                   bool flag)
    : CProperty(name, nullptr, offset, size, editable), m_pDefaultName(defaultName), m_Handler(handler),
      m_pListFilter(nullptr), m_Flag(flag)
{
}

uint32_t CListPropertyABC::GetInternalValue(CInstanceData const* instance) const
{
    return Index(instance, m_Offset);
}

void CListPropertyABC::SetInternalValue(CInstanceData* instance, uint32_t index) const
{
    // With a handler nothing is stored here: the handler has to set the field itself, and the
    // value it returns is dropped.
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(index);
    else
        Index(instance, m_Offset) = index;
}

void CListPropertyABC::SetInternalValue(CInstanceData* instance, char const* text) const
{
    if (!text || IsBlank(text))
    {
        // The u suffix selects the index overload; a plain 0 would convert equally well to a null
        // pointer and be ambiguous.
        SetInternalValue(instance, 0u);
        return;
    }
    CVirtualArray* list = GetList(instance);
    // The quiet search comes first, so the location text is built only for a name that is missing.
    unsigned index = list ? list->Find(text) : CVirtualArray::kNotFound;
    if (index == CVirtualArray::kNotFound && list)
    {
        // The not-found report names the file and this property.
        CLastPropertyFileScope scope;
        LastPropertyFileOpened += ":";
        LastPropertyFileOpened += GetName();
        index = list->FindNoFail(text);
    }
    // Without a list the index is still kNotFound here and is passed on as such.
    SetInternalValue(instance, static_cast<uint32_t>(index));
}

// Searches quietly: a default missing from the list comes back as kNotFound, while
// GetHasDefaultValue uses FindNoFail for the same name.
unsigned CListPropertyABC::GetIndexForDefaultValue(CInstanceData const* instance) const
{
    if (!m_pDefaultName || !m_pDefaultName[0])
        return 0;
    CVirtualArray* list = GetList(instance);
    return list ? list->Find(m_pDefaultName) : CVirtualArray::kNotFound;
}

void CListPropertyABC::Copy(CInstanceData* destination, CInstanceData const* source,
                            CProperty const* sourceProperty) const
{
    // Each side uses its own property's offset, so the field may lie at different places in the
    // two objects. The number is copied untranslated, which keeps its meaning only if both use the
    // same list.
    Index(destination, m_Offset) = Index(source, sourceProperty->GetOffset());
}

bool CListPropertyABC::IsSame(CInstanceData const* a, CInstanceData const* b,
                              CProperty const* bProperty) const
{
    return Index(a, m_Offset) == Index(b, bProperty->GetOffset());
}

void CListPropertyABC::ResetToDefault(CInstanceData* instance) const
{
    if (!m_pDefaultName)
    {
        // A null default clears the field without calling the handler; an empty default goes
        // through the setter below and does reach it.
        Index(instance, m_Offset) = 0;
        return;
    }
    // A default missing from its list is reported against the program.
    CVirtualArray* list = GetList(instance);
    if (list && !IsBlank(m_pDefaultName))
    {
        unsigned const index = list->Find(m_pDefaultName);
        if (index != CVirtualArray::kNotFound)
        {
            SetInternalValue(instance, static_cast<uint32_t>(index));
            return;
        }
        CLastPropertyFileScope scope;
        LastPropertyFileOpened = kDefaultValueSource;
        // This repeats the failed lookup on purpose: the setter appends a colon and the property
        // name to the source set above, then reports.
        SetInternalValue(instance, m_pDefaultName);
        return;
    }
    // Reached with a blank default, which gives index 0, or without a list, which gives kNotFound.
    SetInternalValue(instance, m_pDefaultName);
}

void CListPropertyABC::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    // Emptied first, so a missing list, an empty list or a null name all yield empty text.
    out.Empty();
    CVirtualArray* list = GetList(instance);
    if (!list || list->GetNumItems() == 0)
        return;
    char const* name = list->GetString(GetInternalValue(instance));
    if (name)
        out = name;
}

void CListPropertyABC::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    SetInternalValue(instance, value);
}

bool CListPropertyABC::GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const*) const
{
    return true;
}

bool CListPropertyABC::GetHasDefaultValue(CInstanceData const* instance) const
{
    if (!m_pDefaultName || !m_pDefaultName[0])
        return GetInternalValue(instance) == 0;
    CLastPropertyFileScope scope;
    LastPropertyFileOpened = kDefaultValueSource;
    LastPropertyFileOpened += ":";
    LastPropertyFileOpened += GetName();
    CVirtualArray* list = GetList(instance);
    unsigned const index = list ? list->FindNoFail(m_pDefaultName) : CVirtualArray::kNotFound;
    // Without a list this compares with kNotFound, the value ResetToDefault passes on in that
    // case.
    return GetInternalValue(instance) == index;
}

void CListPropertyABC::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    CJString name;
    // Writing the name keeps the data readable after the list is reordered.
    GetValueAsAscii(instance, name);
    *stream << name.GetCharPtr();
}

bool CListPropertyABC::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    char name[256];
    if (!stream->ReadStringBin(name, sizeof name))
        return false;
    CVirtualArray* list = GetList(instance);
    // An unknown name is not reported here, unlike in text: kNotFound is stored, the handler is
    // skipped and the read still succeeds.
    Index(instance, m_Offset) = list ? list->Find(name) : CVirtualArray::kNotFound;
    return true;
}

void CListPropertyABC::PreloadNow(CInstanceData const* instance) const
{
    if (CVirtualArray* list = GetList(instance))
        list->PreloadItemNow(GetInternalValue(instance));
}

CInstanceData* CListPropertyABC::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    // The trailing parentheses zero the elements, so each starts at index 0. ArrayDealloc must
    // cast back to the same type before deleting.
    return reinterpret_cast<CInstanceData*>(new uint32_t[count]());
}

void CListPropertyABC::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<uint32_t*>(array);
}

CListProperty::CListProperty(char const* name, unsigned offset, unsigned size, uint32_t* member,
                             CVirtualArray* list, CEditableFlag editable, char const* defaultName,
                             Handler handler, bool flag)
    : CListPropertyABC(name, offset, size, member, editable, defaultName, handler, flag), m_pList(list)
{
}

CVirtualArray* CListProperty::GetList(CInstanceData const*) const
{
    // The instance is ignored: all objects using this property share one list.
    return m_pList;
}
