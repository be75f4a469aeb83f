/*
 * Reads, writes, copies, compares and frees two kinds of field: one that owns a nested object
 * through a pointer, and one that holds two 32-bit coordinates. Both work on a raw instance
 * address plus the descriptor's offset, so the values stay outside the descriptor. Reading a
 * nested object takes a class name, finds the class in the registry, checks it against the field's
 * class, creates the object and lets it read its own content from the same stream. An object field
 * has to be nulled by Init or ArrayAlloc first, because replacing a value deletes the object the
 * field points to. A handler, where given, takes the place of the direct store in
 * SetInternalValue, while text and binary reading write the field themselves.
 */
#include "core/properties/CPObjectProperty.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"
#include "core/objects/NameMatch.h"
#include "os/FatalReport.h"

using PropertyDetail::AsObject;
using PropertyDetail::At;

namespace
{
CObject*& Pointer(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<CObject**>(At(instance, offset));
}
CObject* Pointer(CInstanceData const* instance, unsigned offset)
{
    return *reinterpret_cast<CObject* const*>(At(instance, offset));
}
CPoint& Point(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<CPoint*>(At(instance, offset));
}
CPoint Point(CInstanceData const* instance, unsigned offset)
{
    CPoint point;
    // Copying the bytes needs no particular alignment of the source, unlike the reference the
    // overload above returns.
    memcpy(&point, At(instance, offset), sizeof point);
    return point;
}

// Skips a braced block that starts on the next line; without one, the
// stream stays where it was.
void SkipNestedBlock(CObjectStream* stream)
{
    // The position is kept because finding out whether a block follows consumes a line, which
    // belongs to the caller's next read if it is no block.
    int const kept = stream->GetReadPosition();
    CObjectLine line(stream);
    if (!line.Read() || line.Text()[0] != '{')
    {
        stream->SeekAbsolute(kept);
        return;
    }
    // The opening brace has been read already, so counting starts at 1; nested braces raise it and
    // the loop ends with the matching close or with the end of the stream.
    int depth = 1;
    while (depth > 0 && line.Read())
    {
        char const* text = line.Text();
        if (text[0] == '{')
            ++depth;
        else if (text[0] == '}')
            --depth;
    }
}

[[noreturn]] void InvalidClass(char const* format, char const* a, char const* b, char const* c)
{
    CJString text;
    text.Format(format, a, b, c, LastPropertyFileOpened.GetCharPtr());
    FatalSystemMessage("Invalid class type", text.GetCharPtr());
}

bool ParseInt32(char const* text, char const** end, int32_t* out)
{
    // Up to 18 plain digits after an optional '-' are read here, as strtol
    // reads them; blanks, '+' and longer numbers go to strtol.
    long value = 0;
    // Steps over a minus sign by adding 0 or 1. For "-12,7" the digits start at '1', the loop
    // gathers 12, the sign makes it -12 and end is left at the comma.
    char const* p = text + (text[0] == '-');
    char const* const first = p;
    // The unsigned cast turns characters below '0' into huge numbers, so one comparison rejects
    // both sides of the digit range. Eighteen digits stay below the 64-bit limit of about 9.2e18,
    // so the sum cannot overflow there.
    while (static_cast<unsigned>(*p - '0') <= 9 && p - first < 18)
        value = value * 10 + (*p++ - '0');
    // A digit still waiting here means the number has more than 18 of them, and p == first means
    // there was none; strtol then starts again from the beginning of the text.
    if (p != first && static_cast<unsigned>(*p - '0') > 9)
    {
        if (text[0] == '-')
            value = -value;
        *end = p;
    }
    else
    {
        char* stop = nullptr;
        value = strtol(text, &stop, 10);
        if (stop == text)
            return false;
        *end = stop;
    }
    // Saturates instead of wrapping: "3000000000" gives 2147483647. A number beyond the range of
    // long is already held at that type's bound by strtol and ends here as well.
    if (value > INT32_MAX)
        *out = INT32_MAX;
    else if (value < INT32_MIN)
        *out = INT32_MIN;
    else
        *out = static_cast<int32_t>(value);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// CPObjectProperty

CPObjectProperty::CPObjectProperty(char const* name, unsigned offset, unsigned size, void*,
                                   CClassInfo* baseClass, CEditableFlag editable, CClassInfo* defaultClass,
                                   Handler handler)
    : CProperty(name, nullptr, offset, size, editable), m_pBaseClass(baseClass),
      m_pDefaultClass(defaultClass), m_Handler(handler), m_ShowDelete(false)
{
    m_ColonName = ":";
    m_ColonName += m_Name;
}

CObject* CPObjectProperty::GetInternalValue(CInstanceData const* instance) const
{
    return Pointer(instance, m_Offset);
}

// Takes over the object. With a handler, the instance must be the address of a real CObject, since
// the handler is called on it, and the old value is left for the handler to deal with. Without
// one, the old object is deleted unless it is the same as the new one, which would otherwise leave
// the field dangling.
void CPObjectProperty::SetInternalValue(CInstanceData* instance, CObject* object) const
{
    if (m_Handler)
    {
        (AsObject(instance)->*m_Handler)(object);
        return;
    }
    CObject*& field = Pointer(instance, m_Offset);
    if (field && field != object)
        delete field;
    field = object;
}

// Gives null both for an object that does not carry this property and for one whose value is null;
// callers that need the difference have to ask IsOn.
CObject* CPObjectProperty::GetValue(CObject const* object) const
{
    CInstanceData const* value = object ? object->FindDynamicProperty(this) : nullptr;
    return value ? GetInternalValue(value) : nullptr;
}

// Adds the value block on first use, so setting a property also attaches it to the object.
void CPObjectProperty::SetValue(CObject* object, CObject* value) const
{
    if (!object)
        return;
    CInstanceData* data = object->FindDynamicProperty(this);
    if (!data)
        data = object->AddWithUninitializedValue(this);
    if (data)
        SetInternalValue(data, value);
}

// The null matters: Free and SetInternalValue delete whatever non-null pointer they find, so raw
// memory must pass through here first.
void CPObjectProperty::Init(CInstanceData* instance) const
{
    Pointer(instance, m_Offset) = nullptr;
}

void CPObjectProperty::Free(CInstanceData* instance) const
{
    CObject*& field = Pointer(instance, m_Offset);
    CObject* object = field;
    // Cleared before the delete, so that code reached from the object's destructor finds null here
    // and not a half-destroyed object.
    field = nullptr;
    delete object;
}

// With a default class, the default is a new object of that class in its own default state;
// without one it is null. The old object is replaced through SetInternalValue, so a handler sees
// this change too.
void CPObjectProperty::ResetToDefault(CInstanceData* instance) const
{
    if (m_pDefaultClass)
    {
        CObject* object = m_pDefaultClass->New(nullptr, 0xFFFFFFFFu);
        SetInternalValue(instance, object);
        if (object)
            object->ResetToDefault();
    }
    else
    {
        SetInternalValue(instance, nullptr);
    }
}

void CPObjectProperty::PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const
{
    CObject*& field = Pointer(instance, m_Offset);
    if (!field)
        return;
    if (referencesDisabled)
    {
        CUntypedCObjectPointer holder(field, m_pBaseClass);
        field->PostReadCleanUp(&holder);
    }
    else
    {
        field->PostReadCleanUp(nullptr);
    }
}

// Gives the class name alone, or an empty text for null. The object's content is written by
// WriteAscii.
void CPObjectProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    CObject const* object = GetInternalValue(instance);
    out = object ? object->GetClassInfo()->GetName() : "";
}

// A null name marks the value as a class name rather than a sub-property, so the line position
// passed along is not used.
void CPObjectProperty::SetValueFromAscii(CInstanceData* instance, char const* value,
                                         CObjectStream* stream) const
{
    SetValueFromAsciiWithName(instance, nullptr, value, stream, 0xFFFFFFFFu);
}

CClassInfo* CPObjectProperty::FindClass(char const* name) const
{
    // A class remembered in the registry's current generation still exists
    // and is the only one of its name, so a name equal to its own finds it.
    CClassInfoList& registry = CClassInfoList::GetClassInfoList();
    // Taken before the search: if the registry changes meanwhile, an outdated number is stored and
    // the next call searches again instead of trusting the remembered class.
    uint32_t const generation = registry.GetGeneration();
    CClassInfo* last = m_LastClass.m_pClass.load(std::memory_order_relaxed);
    if (last && m_LastClass.m_Generation.load(std::memory_order_relaxed) == generation && last->IsNamed(name))
        return last;
    CClassInfo* found = registry.Find(name, static_cast<unsigned*>(nullptr));
    // A failed search stores null, which the test above does not accept as a hit, so an unknown
    // name is looked up anew on each call.
    m_LastClass.m_pClass.store(found, std::memory_order_relaxed);
    m_LastClass.m_Generation.store(generation, std::memory_order_relaxed);
    return found;
}

// Handles two kinds of line. With no name or the property's own name, the value is a class name
// and the object's block follows in the stream. With another name, the line itself belongs to the
// nested object, which is created from the base class if the field is empty and then reads that
// line again. Without a stream, the work ends once the object exists.
void CPObjectProperty::SetValueFromAsciiWithName(CInstanceData* instance, char const* name, char const* value,
                                                 CObjectStream* stream, uint32_t linePosition) const
{
    char const* text = value ? value : "";
    CObject*& field = Pointer(instance, m_Offset);
    bool const subProperty = name && !IsNamed(name);
    char const* baseName = m_pBaseClass ? m_pBaseClass->GetName() : "";

    if (!subProperty)
    {
        // An empty value stands for null, the counterpart of the empty line WriteAscii writes for
        // a null field. Nothing is read from the stream in this case.
        if (text[0] == 0)
        {
            Free(instance);
            return;
        }
        // An object of the named class is kept and read into again; a different class needs a new
        // object. The old one is freed before the lookup, so the field is null while the class is
        // checked.
        if (!field || !EqualNoCase(field->GetClassInfo()->GetName(), text))
        {
            Free(instance);
            CClassInfo* info = FindClass(text);
            // InvalidClass does not return, so info is non-null from here on and the object
            // created below has passed the three checks.
            if (!info)
                InvalidClass(
                    "Tried to use an unknown class \"%s\" for a \"%s\" (%s). Last file opened = \"%s\"", text,
                    GetName(), baseName);
            if (!info->IsA(m_pBaseClass))
                InvalidClass("Tried to use a %s for a %s when a %s is expected. Last file opened = \"%s\"",
                             info->GetName(), GetName(), baseName);
            if (info->IsAbstract())
                InvalidClass(
                    "Tried to use the abstract class \"%s\" for a \"%s\" (%s). Last file opened = \"%s\"",
                    info->GetName(), GetName(), baseName);
            field = info->New(nullptr, 0xFFFFFFFFu);
        }
    }
    else if (!field && m_pBaseClass)
    {
        field = m_pBaseClass->New(nullptr, 0xFFFFFFFFu);
        if (field)
            field->ResetToDefault();
    }

    if (!stream)
        return;
    // Reached when a sub-property line meets an empty field without a base class, or when New gave
    // no object. The block is passed over so that its lines are not taken for properties of the
    // outer object.
    if (!field)
    {
        SkipNestedBlock(stream);
        return;
    }

    CObject* object = field;
    // ReadAsciiNoReset leaves values absent from the stream untouched, so a reused object would
    // keep old ones without this reset.
    object->PreReadCleanUp();
    object->ResetToDefault();
    {
        CLastPropertyFileScope scope;
        // The property name is added to the file name for the time of the nested read, so a fatal
        // message from inside also tells which field was being read.
        LastPropertyFileOpened.AppendLater(m_ColonName);
        if (!subProperty)
        {
            object->ReadAsciiNoReset(stream, false);
        }
        else
        {
            // The line naming the sub-property has been consumed by the caller; going back to its
            // start lets the nested object parse it as its own.
            stream->SeekAbsolute(static_cast<int>(linePosition));
            object->ReadAsciiNoReset(stream, true);
        }
    }
    PostReadCleanUp(instance, !stream->GetAreReferencesEnabled());
}

bool CPObjectProperty::GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const*) const
{
    return true;
}

bool CPObjectProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    // The nested object's content is not compared with a fresh default, so a field with a default
    // class counts as changed, even when it holds an untouched object.
    if (m_pDefaultClass)
        return false;
    return GetInternalValue(instance) == nullptr;
}

void CPObjectProperty::WriteAsciiNameEquals(CInstanceData const*, CObjectStream* stream) const
{
    stream->WriteString(m_Name);
    stream->Write('=');
}

// Follows the "name=" part. A null field still ends the line, and reading the empty value back
// gives null again.
void CPObjectProperty::WriteAscii(CInstanceData const* instance, CObjectStream* stream) const
{
    CObject const* object = GetInternalValue(instance);
    if (!object)
    {
        stream->WriteLine("");
        return;
    }
    object->WriteAscii(stream, true);
}

void CPObjectProperty::WriteXMLDataBetweenTags(CInstanceData const* instance, CObjectStream* stream) const
{
    if (CObject const* object = GetInternalValue(instance))
        object->WriteXML(stream);
}

// Writes the class name, then the object's own data. An empty name stands for null and has no data
// after it, as ReadBin expects.
void CPObjectProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    CObject const* object = GetInternalValue(instance);
    *stream << (object ? object->GetClassInfo()->GetName() : "");
    if (object)
        object->WriteBin(stream);
}

// Frees the old object first, so a failed name read or a refused class leaves the field null. The
// name has to fit the 100-byte buffer that ReadStringBin is given.
bool CPObjectProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    Free(instance);
    char name[100];
    if (!stream->ReadStringBin(name, sizeof name))
        return false;
    if (name[0] == 0)
        return true;
    // A class that is not a kind of the field's class would be used through
    // the wrong type: refuse it like a malformed value.
    CClassInfo* info = CClassInfoList::GetClassInfoList().Find(name, static_cast<unsigned*>(nullptr));
    if (info && !info->IsA(m_pBaseClass))
        return false;
    CObject* object = CClassInfoList::GetClassInfoList().New(name, nullptr, 0xFFFFFFFFu);
    // Stored before its content is read: if that read fails, the field still owns the object and a
    // later Free deletes it.
    Pointer(instance, m_Offset) = object;
    return object->ReadBin(stream);
}

bool CPObjectProperty::IsSame(CInstanceData const* a, CInstanceData const* b,
                              CProperty const* bProperty) const
{
    CObject const* left = GetInternalValue(a);
    // The second value is found with its own descriptor's offset, since the two may lie at
    // different places in their objects.
    CObject const* right = Pointer(b, bProperty->GetOffset());
    if (!left && !right)
        return true;
    if (!left || !right)
        return false;
    return left->IsSame(right);
}

// Makes a deep copy. The clone is finished before the old object is deleted, so copying a field
// onto itself works. The store is direct and calls no handler.
void CPObjectProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                            CProperty const* sourceProperty) const
{
    CObject const* from = Pointer(source, sourceProperty->GetOffset());
    CObject* clone = from ? from->CloneObject(nullptr, 0xFFFFFFFFu) : nullptr;
    CObject*& field = Pointer(destination, m_Offset);
    CObject* old = field;
    field = clone;
    if (old != clone)
        delete old;
}

// Compares with the item at index 1 of the base class and no other, which is why at least two
// items are needed.
bool CPObjectProperty::GetDoesPropertyContainASubPropertyNamed(char const* name) const
{
    if (!m_pBaseClass || m_pBaseClass->GetNumItems() < 2 || !name)
        return false;
    return EqualNoCase(m_pBaseClass->GetProperty(1)->GetName(), name);
}

void CPObjectProperty::PreloadNow(CInstanceData const* instance) const
{
    if (CObject const* object = GetInternalValue(instance))
        object->PreloadNow();
}

void CPObjectProperty::SearchPropertyTree(CInstanceData* instance,
                                          CPropertyTreeSearchCallBack* callBack) const
{
    if (CObject* object = Pointer(instance, m_Offset))
        object->SearchPropertyTree(callBack);
}

CInstanceData* CPObjectProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    // The trailing parentheses set each pointer to null; elements are then ready for Free or
    // SetInternalValue without a call to Init.
    return reinterpret_cast<CInstanceData*>(new CObject*[count]());
}

// Releases the array of pointers but not the objects they point to; the elements have to be freed
// one by one beforehand.
void CPObjectProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<CObject**>(array);
}

// ---------------------------------------------------------------------------
// CPointProperty

CPointProperty::CPointProperty(char const* name, unsigned offset, unsigned size, CPoint*,
                               CEditableFlag editable, int32_t defaultX, int32_t defaultY, Handler handler)
    : CProperty(name, nullptr, offset, size, editable), m_Default{defaultX, defaultY}, m_Handler(handler)
{
}

// A null default pointer means the point 0,0.
CPointProperty::CPointProperty(char const* name, unsigned offset, unsigned size, CPoint*,
                               CEditableFlag editable, CPoint const* defaultValue, Handler handler)
    : CProperty(name, nullptr, offset, size, editable),
      m_Default(defaultValue ? *defaultValue : CPoint{0, 0}), m_Handler(handler)
{
}

CPoint CPointProperty::GetInternalValue(CInstanceData const* instance) const
{
    return Point(instance, m_Offset);
}

// Copy comes through here and so reaches the handler; ResetToDefault, SetValueFromAscii and
// ReadBin store the point directly.
void CPointProperty::SetInternalValue(CInstanceData* instance, CPoint const* point) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(point);
    else
        Point(instance, m_Offset) = *point;
}

void CPointProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                          CProperty const* sourceProperty) const
{
    CPoint const point = Point(source, sourceProperty->GetOffset());
    SetInternalValue(destination, &point);
}

bool CPointProperty::IsSame(CInstanceData const* a, CInstanceData const* b, CProperty const* bProperty) const
{
    CPoint const left = Point(a, m_Offset);
    CPoint const right = Point(b, bProperty->GetOffset());
    return left.x == right.x && left.y == right.y;
}

void CPointProperty::ResetToDefault(CInstanceData* instance) const
{
    Point(instance, m_Offset) = m_Default;
}

void CPointProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    CPoint const point = Point(instance, m_Offset);
    // Two numbers of up to 11 characters, a comma and the terminator need 24 bytes, so the text is
    // not cut off.
    char text[32];
    snprintf(text, sizeof text, "%d,%d", static_cast<int>(point.x), static_cast<int>(point.y));
    out = text;
}

// "x,y"; a coordinate that does not scan keeps its old value.
void CPointProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    CPoint& point = Point(instance, m_Offset);
    char const* text = value ? value : "";
    char const* end = text;
    int32_t x = 0;
    if (!ParseInt32(text, &end, &x))
        return;
    // Stored before y is looked at, so "5" or "5,abc" changes x to 5 and keeps the old y. "3, 4"
    // sets both, as strtol skips the blank, but "3 ,4" stops at the blank and sets x alone.
    point.x = x;
    if (*end != ',')
        return;
    int32_t y = 0;
    if (ParseInt32(end + 1, &end, &y))
        point.y = y;
}

bool CPointProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    CPoint const point = Point(instance, m_Offset);
    return point.x == m_Default.x && point.y == m_Default.y;
}

// Writes eight bytes, x before y; ReadBin relies on this order and size.
void CPointProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    CPoint const point = Point(instance, m_Offset);
    stream->Write(&point.x, 4);
    stream->Write(&point.y, 4);
}

bool CPointProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    // Both halves are read into a local first, so a short read returns false with the stored point
    // unchanged.
    CPoint point;
    if (stream->Read(&point.x, 4) != 4 || stream->Read(&point.y, 4) != 4)
        return false;
    Point(instance, m_Offset) = point;
    return true;
}

// The elements start as 0,0, not as the descriptor's default. The array must go back through
// ArrayDealloc, which deletes it as the same type.
CInstanceData* CPointProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new CPoint[count]());
}

void CPointProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<CPoint*>(array);
}
