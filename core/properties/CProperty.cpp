/*
 * Provides the shared state and default behaviour of field descriptors, together with slow number
 * parsing and XML text helpers. The constructor splits the given name into group and name and
 * caches the name's text and length for the matching done while reading. Most virtual methods here
 * are neutral answers that a concrete descriptor replaces; the text and XML writers instead build
 * on its GetValueAsAscii. Dynamic property calls are passed on to the class or object concerned.
 * Storage is handed out raw, by the sizes kept in the descriptor.
 */
#include "core/properties/CProperty.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/memory/CMemoryPool.h"
#include "core/objects/CClassInfo.h"
#include "core/objects/CObject.h"
#include "core/objects/NameMatch.h"
#include "core/objects/CObjectStream.h"

namespace
{
// A text that starts with an ASCII letter (a named value) holds no number: the
// C library would skip no blank and read no sign or digit.
bool StartsWithLetter(char const* text)
{
    // Setting bit 0x20 folds upper case onto lower case, and the unsigned cast sends anything
    // below 'a' far above 26. 'A' (0x41) becomes 'a' and gives 0, while '[' (0x5B) becomes '{' and
    // gives 26, which is refused.
    return static_cast<unsigned>((text[0] | 0x20) - 'a') < 26;
}
} // namespace

// Reached when no digit follows the optional sign or when there are more than 18 digits. Named
// values get 0 without a library call, the same result atoi would give.
int PropertyDetail::AsciiToIntSlow(char const* text)
{
    return StartsWithLetter(text) ? 0 : atoi(text);
}

int64_t PropertyDetail::AsciiToInt64Slow(char const* text)
{
    // strtoll holds numbers beyond 64 bits at the nearest bound, which the saturating readers rely
    // on.
    return StartsWithLetter(text) ? 0 : strtoll(text, nullptr, 10);
}

CProperty::CProperty(char const* name, char const* units, unsigned offset, unsigned size,
                     CEditableFlag editable)
    : m_Offset(offset), m_Size(size), m_MemberSize(size), m_MemberOfAnObject(true), m_Editable(editable),
      m_Units(units), m_RegisteredForDynamicUse(false)
{
    char const* given = name ? name : "";
    // The first slash separates group and name: "Layout/Size" gives group "Layout" and name
    // "Size", and "A/B/C" gives "A" and "B/C". Without a slash the group stays empty.
    char const* slash = strchr(given, '/');
    if (slash)
    {
        m_Group = CJString(given, static_cast<uint32_t>(slash - given));
        m_Name = slash + 1;
    }
    else
    {
        m_Name = given;
    }
    // Must follow the last assignment to m_Name, because the pointer refers to that string's own
    // text and IsNamed trusts the length to match it.
    m_pNameText = m_Name.GetCharPtr();
    m_NameLength = m_Name.GetLen();
    m_MemberName = m_Name;
}

CProperty::CProperty(CProperty const* other)
    : m_Name(other->m_Name), m_NameLength(other->m_NameLength), m_Description(other->m_Description),
      m_Group(other->m_Group), m_Offset(other->m_Offset), m_Size(other->m_Size),
      m_MemberSize(other->m_MemberSize), m_MemberName(other->m_MemberName),
      m_MemberOfAnObject(other->m_MemberOfAnObject), m_Editable(other->m_Editable),
      m_LegacyName(other->m_LegacyName), m_Units(other->m_Units),
      m_RegisteredForDynamicUse(other->m_RegisteredForDynamicUse)
{
    // Taking over the other descriptor's pointer would leave this one dangling once the other is
    // destroyed.
    m_pNameText = m_Name.GetCharPtr();
}

CProperty::~CProperty() {}

// Without an override, two values count as equal whatever they hold; a descriptor whose value
// matters in comparisons has to replace this.
bool CProperty::IsSame(CInstanceData const*, CInstanceData const*, CProperty const*) const
{
    return true;
}
void CProperty::Init(CInstanceData*) const {}
void CProperty::Free(CInstanceData*) const {}
void CProperty::PostReadCleanUp(CInstanceData*, bool) const {}

// A plain value has no sub-properties, so the name and line position are dropped and the value is
// parsed directly.
void CProperty::SetValueFromAsciiWithName(CInstanceData* instance, char const*, char const* value,
                                          CObjectStream* stream, uint32_t) const
{
    SetValueFromAscii(instance, value, stream);
}

bool CProperty::GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const*) const
{
    return true;
}
bool CProperty::GetHasDefaultValue(CInstanceData const*) const
{
    return false;
}

void CProperty::WriteAsciiNameEquals(CInstanceData const*, CObjectStream* stream) const
{
    stream->WriteString(m_Name);
    stream->Write('=');
}

// Writes the value after "name=". A value with a line end marks the stream as failed, though the
// line is still written, so the failure shows in the stream's state and not in a return value.
void CProperty::WriteAscii(CInstanceData const* instance, CObjectStream* stream) const
{
    CJString value;
    GetValueAsAscii(instance, value);
    // A line end inside a one-line value would split the line on reading.
    if (strchr(value.GetCharPtr(), '\r') || strchr(value.GetCharPtr(), '\n'))
        stream->SetFailed();
    stream->WriteLine(value);
}

// Uses one converted tag for both ends, so they match: a property called "My Size?" is enclosed in
// My_Size_ tags. Descriptors with nested content replace the part between the tags and keep this
// frame.
void CProperty::WriteXML(CInstanceData const* instance, CObjectStream* stream) const
{
    CJString const tag = ConvertToLegalXmlName(GetName());
    CJString open("<");
    open += tag;
    open += ">";
    stream->WriteString(open);
    WriteXMLDataBetweenTags(instance, stream);
    CJString close("</");
    close += tag;
    close += ">";
    stream->WriteLine(close);
}

void CProperty::WriteXMLDataBetweenTags(CInstanceData const* instance, CObjectStream* stream) const
{
    CJString value;
    GetValueAsAscii(instance, value);
    CJString escaped;
    AppendXmlEscaped(escaped, value.GetCharPtr());
    stream->WriteString(escaped);
}

void CProperty::WriteDeltasToNetwork(CInstanceData const*, CNetworkMessageStream*, CInstanceData const*) const
{
}
void CProperty::ReadDeltasFromNetwork(CInstanceData*, CNetworkMessageStream const*) const {}
unsigned CProperty::GetBitMask() const
{
    return 0;
}
bool CProperty::GetAllowDuplicateOffsets() const
{
    return false;
}
bool CProperty::IsValid(CClassInfo*) const
{
    return true;
}
bool CProperty::GetDoesPropertyContainASubPropertyNamed(char const*) const
{
    return false;
}
void CProperty::PreloadNow(CInstanceData const*) const {}
void CProperty::SearchPropertyTree(CInstanceData*, CPropertyTreeSearchCallBack*) const {}
bool CProperty::HandleMessage(CInstanceData*, CContextStack*, CMessage*) const
{
    return false;
}

// Takes a block of m_Size bytes from the shared pools and does not call Init. DeallocInstance
// gives the same size back to the pool, so m_Size must not change while blocks are out.
CInstanceData* CProperty::AllocInstance(char const*, unsigned) const
{
    return static_cast<CInstanceData*>(CMemoryPoolArray::Instance().Allocate(m_Size));
}

void CProperty::DeallocInstance(CInstanceData* instance) const
{
    if (instance)
        CMemoryPoolArray::Instance().Free(instance, m_Size);
}

// These are raw bytes with no initial value; a descriptor whose elements must start as null or
// zero overrides this and ArrayDealloc as a pair.
CInstanceData* CProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new char[count * m_Size]);
}

void CProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<char*>(array);
}

// Moves bytes between the two addresses as given, without adding m_Offset, and the ranges may
// overlap. Owned pointers are carried over as they are, so afterwards just one of the two places
// may be freed.
void CProperty::MoveProperty(CInstanceData* destination, CInstanceData const* source) const
{
    memmove(destination, source, m_MemberSize);
}

unsigned CProperty::GetTotalSize() const
{
    return 0;
}

void CProperty::SetDescription(char const* text)
{
    m_Description = text;
}
void CProperty::SetLegacyName(char const* name)
{
    m_LegacyName = name;
}
void CProperty::SetIsRegisteredForuseByDynamicProperties()
{
    m_RegisteredForDynamicUse = true;
}
void CProperty::SetPropertyIsAMemberOfACObject(bool member)
{
    m_MemberOfAnObject = member;
}

// A null name matches nothing.
bool CProperty::IsNamed(char const* name) const
{
    return name && IsNamed(name, static_cast<uint32_t>(strlen(name)));
}

bool CProperty::IsNamed(char const* name, uint32_t length) const
{
    // Comparing lengths first settles most mismatches without looking at the text.
    if (length == m_NameLength && EqualNoCaseN(GetName(), name, length))
        return true;
    // EqualNoCase works on whole terminated strings, so the legacy name can match when the given
    // name ends exactly at length. The name must therefore be null-terminated as soon as a legacy
    // name is set, even though its length is passed.
    return !m_LegacyName.IsEmpty() && strlen(name) == length && EqualNoCase(GetLegacyName(), name);
}

void CProperty::RegisterForUseOn(CClassInfo* classInfo, unsigned options)
{
    if (classInfo)
        classInfo->RegisterDynamicProperty(this, options);
}

// This and the two methods below use the object without a check, so it must not be null.
CInstanceData* CProperty::AddUninitializedValueTo(CObject* object) const
{
    return object->AddWithUninitializedValue(this);
}
bool CProperty::RemoveFrom(CObject* object) const
{
    return object->Remove(this);
}
bool CProperty::IsOn(CObject const* object) const
{
    return object->HasA(this);
}

CAutoRegisterDynamicProperty::CAutoRegisterDynamicProperty(CProperty* property, CClassInfo* classInfo,
                                                           unsigned options, char const* description)
{
    // With either pointer null nothing is registered and the description is left alone. A null
    // description keeps the text the property already has.
    if (!property || !classInfo)
        return;
    classInfo->RegisterDynamicProperty(property, options);
    if (description)
        property->SetDescription(description);
}

// ---------------------------------------------------------------------------
// XML helpers

CJString ConvertToLegalXmlName(char const* name)
{
    CJString out;
    if (!name || !name[0])
        return CJString("_");
    // A tag starts with a letter or '_'.
    unsigned char const first = static_cast<unsigned char>(name[0]);
    // The underscore is put in front and the character itself still follows in the loop: "3D"
    // becomes "_3D", and "?a" becomes "__a".
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_'))
        out += '_';
    for (char const* p = name; *p; ++p)
    {
        unsigned char const c = static_cast<unsigned char>(*p);
        bool const legal = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        // Works byte by byte, so a character of several bytes gives several underscores. Different
        // names can end up as one tag: "A b" and "A?b" both give "A_b".
        out += legal ? static_cast<char>(c) : '_';
    }
    return out;
}

void AppendXmlEscaped(CJString& out, char const* text)
{
    if (!text)
        return;
    // Start of the text not yet copied. Plain stretches are appended in one piece when a special
    // character or the end is met: for "a<b", "a" is flushed at '<', the entity is added, and "b"
    // follows from the last flush.
    char const* run = text;
    auto flush = [&](char const* end)
    {
        if (end > run)
            out.Concatenate(run, static_cast<uint32_t>(end - run));
    };
    for (char const* p = text; *p; ++p)
    {
        unsigned char const c = static_cast<unsigned char>(*p);
        char const* replacement = nullptr;
        char numeric[16];
        switch (c)
        {
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '&':
            replacement = "&amp;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        case '\'':
            replacement = "&apos;";
            break;
        case '\r':
            // XML parsers turn a literal carriage return into a line feed, so it is written as a
            // character reference to survive reading.
            replacement = "&#13;";
            break;
        default:
            // Byte 0xE9 becomes "&#xE9;", which makes the output plain ASCII. The longest such
            // text has six characters and fits the buffer.
            if (c >= 0x80)
            {
                // Eight-bit text reads as ISO 8859-1.
                snprintf(numeric, sizeof numeric, "&#x%X;", c);
                replacement = numeric;
            }
            else if (c < 0x20 && c != '\t' && c != '\n')
            {
                // No XML 1.0 document can hold these characters.
                replacement = "&#xFFFD;";
            }
            break;
        }
        if (replacement)
        {
            flush(p);
            out += replacement;
            run = p + 1;
        }
    }
    // Adds what follows the last replacement, or the whole text if nothing needed escaping.
    flush(text + strlen(text));
}
