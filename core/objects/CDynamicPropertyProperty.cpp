/*
 * Saves, loads, copies and compares the pointer through which an object reaches its manager of
 * dynamic properties. Null there means the object carries none. Reading and copying first drop the
 * old manager and then build a new one if there is something to put into it. Text and binary both
 * store a count followed by names and values, and each value is handed to the descriptor that the
 * class's registry finds under its name.
 */
#include "core/objects/CDynamicPropertyProperty.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"

namespace
{
CDynamicPropertyManager*& Manager(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<CDynamicPropertyManager**>(PropertyDetail::At(instance, offset));
}
CDynamicPropertyManager* Manager(CInstanceData const* instance, unsigned offset)
{
    return *reinterpret_cast<CDynamicPropertyManager* const*>(PropertyDetail::At(instance, offset));
}
// Deleting the manager also frees the values it holds. The field is set to null because reads and
// copies may return early and leave it like that, and because a second call must find nothing to
// delete.
void DeleteManager(CInstanceData* instance, unsigned offset)
{
    CDynamicPropertyManager*& manager = Manager(instance, offset);
    delete manager;
    manager = nullptr;
}
} // namespace

CDynamicPropertyProperty::CDynamicPropertyProperty(char const* name, unsigned offset, unsigned size,
                                                   CEditableFlag editable)
    : CProperty(name, nullptr, offset, size, editable)
{
}

CDynamicPropertyProperty::CDynamicPropertyProperty(CDynamicPropertyProperty const* other) : CProperty(other)
{
}

CProperty* CDynamicPropertyProperty::Clone() const
{
    return new CDynamicPropertyProperty(this);
}

// Overwrites the field without deleting, since a fresh object's memory holds no manager yet. On an
// object in use this would lose the manager.
void CDynamicPropertyProperty::Init(CInstanceData* instance) const
{
    Manager(instance, m_Offset) = nullptr;
}

void CDynamicPropertyProperty::Free(CInstanceData* instance) const
{
    DeleteManager(instance, m_Offset);
}

void CDynamicPropertyProperty::ResetToDefault(CInstanceData* instance) const
{
    DeleteManager(instance, m_Offset);
}

void CDynamicPropertyProperty::PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const
{
    if (CDynamicPropertyManager* manager = Manager(instance, m_Offset))
        manager->PostReadCleanUp(referencesDisabled);
}

// A manager whose last property was removed stays in place with a count of zero, so the pointer
// alone does not tell whether there is anything to write.
bool CDynamicPropertyProperty::GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const* instance) const
{
    CDynamicPropertyManager const* manager = Manager(instance, m_Offset);
    return manager && manager->GetCount() > 0;
}

void CDynamicPropertyProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    CDynamicPropertyManager const* manager = Manager(instance, m_Offset);
    out.Empty();
    if (manager && manager->GetCount() > 0)
        out.Format("%d", static_cast<int>(manager->GetCount()));
}

// With two properties attached the output is a line "2", a line "{", two entries of the form
// name=value and a line "}". With none it is the line "0" without braces, which is where the text
// reader stops too.
void CDynamicPropertyProperty::WriteAscii(CInstanceData const* instance, CObjectStream* stream) const
{
    CDynamicPropertyManager const* manager = Manager(instance, m_Offset);
    unsigned const count = manager ? manager->GetCount() : 0;
    char number[32];
    snprintf(number, sizeof number, "%d", static_cast<int>(count));
    stream->WriteLine(number);
    if (count == 0)
        return;
    stream->WriteLine("{");
    stream->Indent();
    for (unsigned i = 0; i < count; ++i)
    {
        CProperty const* property = manager->GetPropertyInfo(i);
        stream->WriteString(property->GetName());
        stream->Write('=');
        property->WriteAscii(manager->GetPropertyInstanceData(i), stream);
    }
    stream->Exdent();
    stream->WriteLine("}");
}

// The count is tested for zero but does not bound the loop: entries are taken until a line
// starting with '}' or the end of the stream. A null stream leaves the object without dynamic
// properties, as there is nowhere to read entries from.
void CDynamicPropertyProperty::SetValueFromAscii(CInstanceData* instance, char const* value,
                                                 CObjectStream* stream) const
{
    DeleteManager(instance, m_Offset);
    if (PropertyDetail::AsciiToInt(value ? value : "") == 0 || !stream)
        return;
    CObject* object = PropertyDetail::AsObject(instance);
    Manager(instance, m_Offset) = new CDynamicPropertyManager();
    CObjectLine line(stream);
    if (!line.Read()) // the "{" line
        return;
    CDynamicPropertyRegistry const* registry = object->GetDynamicPropertyRegistry();
    for (;;)
    {
        int const position = stream->GetReadPosition();
        if (!line.Read())
            break;
        char* text = line.Text();
        if (text[0] == '}')
            break;
        if (text[0] == 0)
            continue;
        char* equals = line.Equals();
        if (!equals)
            continue;
        *equals = 0;
        char* name = text;
        char* propertyValue = equals + 1;
        CProperty* property = registry ? registry->FindPropertyByName(name) : nullptr;
        if (property)
        {
            // The object's manager may have been replaced by a nested read.
            CDynamicPropertyManager*& manager = Manager(instance, m_Offset);
            if (!manager)
                manager = new CDynamicPropertyManager();
            // A name that comes twice gets the same value block again, and the later text is read
            // over the earlier one.
            CInstanceData* data = manager->FindOrAddPropertyWithUninitializedValue(object, property);
            if (data)
                property->SetValueFromAscii(data, propertyValue, stream);
        }
        else
        {
            stream->SetPropertyLinePosition(position);
            object->ReadCustomPropertyAscii(name, propertyValue, stream);
        }
    }
}

void CDynamicPropertyProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    CDynamicPropertyManager const* manager = Manager(instance, m_Offset);
    unsigned const count = manager ? manager->GetCount() : 0;
    *stream << static_cast<unsigned int>(count);
    for (unsigned i = 0; i < count; ++i)
    {
        CProperty const* property = manager->GetPropertyInfo(i);
        *stream << property->GetName();
        property->WriteBin(manager->GetPropertyInstanceData(i), stream);
    }
}

// Here the count does drive the loop, so it is first checked against what is left: with 40 bytes
// remaining, a count of 11 is refused because 40 / 4 is 10. After a failure the entries read so
// far stay attached to the object.
bool CDynamicPropertyProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    DeleteManager(instance, m_Offset);
    unsigned count = 0;
    if (!stream->ReadUint(count))
        return false;
    if (count == 0)
        return true;
    // Each item holds at least its name's length word.
    if (count > stream->GetBytesLeft() / 4)
        return false;
    CObject* object = PropertyDetail::AsObject(instance);
    Manager(instance, m_Offset) = new CDynamicPropertyManager();
    CDynamicPropertyRegistry const* registry = object->GetDynamicPropertyRegistry();
    for (unsigned i = 0; i < count; ++i)
    {
        char name[256];
        if (!stream->ReadStringBin(name, sizeof name))
            return false;
        // WriteBin stores no length for a value, so an unknown name cannot be stepped over as in
        // text and ends the read.
        CProperty* property = registry ? registry->FindPropertyByName(name) : nullptr;
        if (!property)
            return false;
        // Adding gives null for a property already attached, so a repeated name fails here
        // although the text reader accepts it.
        CInstanceData* data =
            Manager(instance, m_Offset)->AddPropertyWithUninitializedValue(object, property);
        if (!data || !property->ReadBin(data, stream))
            return false;
    }
    return true;
}

// The field's offset may differ between the two classes, hence the source's own descriptor. Source
// and destination must be different objects, because the destination's manager is deleted before
// the source's is read.
void CDynamicPropertyProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                                    CProperty const* sourceProperty) const
{
    DeleteManager(destination, m_Offset);
    CDynamicPropertyManager const* other = Manager(source, sourceProperty->GetOffset());
    if (!other)
        return;
    CDynamicPropertyManager* manager = new CDynamicPropertyManager();
    Manager(destination, m_Offset) = manager;
    manager->CopyFrom(PropertyDetail::AsObject(destination), other);
}

bool CDynamicPropertyProperty::IsSame(CInstanceData const* a, CInstanceData const* b,
                                      CProperty const* bProperty) const
{
    CDynamicPropertyManager const* left = Manager(a, m_Offset);
    CDynamicPropertyManager const* right = Manager(b, bProperty->GetOffset());
    if (!left && !right)
        return true;
    if (!left || !right)
        return false;
    return left->IsSame(right);
}

void CDynamicPropertyProperty::PreloadNow(CInstanceData const* instance) const
{
    if (CDynamicPropertyManager const* manager = Manager(instance, m_Offset))
        manager->PreloadNow();
}

void CDynamicPropertyProperty::SearchPropertyTree(CInstanceData* instance,
                                                  CPropertyTreeSearchCallBack* callBack) const
{
    if (CDynamicPropertyManager* manager = Manager(instance, m_Offset))
        manager->SearchPropertyTree(callBack);
}

// The trailing parentheses zero the pointers, so each slot starts out without a manager.
CInstanceData* CDynamicPropertyProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new CDynamicPropertyManager*[count]());
}

void CDynamicPropertyProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<CDynamicPropertyManager**>(array);
}
