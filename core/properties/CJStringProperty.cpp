/*
 * Describes text fields of an instance for the property system, in two forms: a CJString held in
 * the field, and a char pointer to a heap block the field owns. Each method finds its field by
 * adding an offset to the instance, through the Text or Chars helper. Setters hand the value to a
 * change handler when there is one and otherwise store it themselves, but some routes write the
 * field directly. CJString values have a text form, with a block for texts of several lines, and a
 * binary form of length and bytes; WriteAscii and SetValueFromAscii must agree on the block's
 * rules.
 */
#include "core/properties/CJStringProperty.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"

using PropertyDetail::AsObject;
using PropertyDetail::At;

namespace
{
CJString& Text(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<CJString*>(At(instance, offset));
}
CJString const& Text(CInstanceData const* instance, unsigned offset)
{
    return *reinterpret_cast<CJString const*>(At(instance, offset));
}
// Returns the pointer field itself by reference, so that callers can replace the block it owns.
char*& Chars(CInstanceData* instance, unsigned offset)
{
    return *reinterpret_cast<char**>(At(instance, offset));
}
char const* Chars(CInstanceData const* instance, unsigned offset)
{
    return *reinterpret_cast<char* const*>(At(instance, offset));
}

char const* const kMultiLine = "multi-line";

// True when a line of a multi-line block would read as the block's end.
bool LineClosesBlock(char const* begin, char const* end)
{
    // Blanks and tabs on both sides are ignored, so "  }" closes a block while "} x" does not.
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    return end - begin == 1 && *begin == '}';
}

// Null stays null; any other text gets its own new[] block, terminator included, to be released
// with delete[].
char* CopyText(char const* text)
{
    if (!text)
        return nullptr;
    size_t const n = strlen(text);
    char* copy = new char[n + 1];
    memcpy(copy, text, n + 1);
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------
// Binary form of a text

CFile& operator<<(CFile& file, CJString const& text)
{
    // The length goes first as 4 raw bytes, without a terminator after the text: "abc" takes 7
    // bytes, an empty text 4.
    uint32_t const length = text.GetLen();
    file.Write(&length, 4);
    if (length)
        file.Write(text.GetCharPtr(), length);
    return file;
}

// Reports its result through errno: 0 on success, ERANGE when the length cannot be read, exceeds
// the bytes left, or the text comes up short. Checking the length before asking for a buffer keeps
// a damaged length from causing a huge allocation.
CFile& operator>>(CFile& file, CJString& text)
{
    errno = 0;
    unsigned length = 0;
    if (!file.ReadUint(length) || length > file.GetBytesLeft())
    {
        errno = ERANGE;
        return file;
    }
    if (length == 0)
    {
        text.Empty();
        return file;
    }
    // Read into a local text first, so that a short read leaves the caller's text as it was.
    CJString read;
    char* buffer = read.GetBufferDiscardOldData(length);
    if (file.Read(buffer, length) != length)
    {
        errno = ERANGE;
        return file;
    }
    buffer[length] = 0;
    read.ReleaseBuffer(length);
    text = read;
    return file;
}

// ---------------------------------------------------------------------------
// CJStringProperty

CJStringProperty::CJStringProperty(char const* name, unsigned offset, unsigned size, CJString*,
                                   CEditableFlag editable, char const* defaultValue, Handler handler)
    : CProperty(name, nullptr, offset, size, editable), m_Default(defaultValue), m_Handler(handler)
{
}

void CJStringProperty::SetDefaultValue(char const* text)
{
    m_Default = text;
}
// A null pointer makes the default an empty text.
void CJStringProperty::SetDefaultValue(CJString const* text)
{
    m_Default = text ? *text : CJString();
}

CJString const& CJStringProperty::GetInternalValue(CInstanceData const* instance) const
{
    return Text(instance, m_Offset);
}

// With a handler set, the field is not touched here; storing the text is the handler's job.
void CJStringProperty::SetInternalValue(CInstanceData* instance, CJString const& text) const
{
    if (m_Handler)
        (AsObject(instance)->*m_Handler)(text);
    else
        Text(instance, m_Offset) = text;
}

void CJStringProperty::Init(CInstanceData* instance) const
{
    Text(instance, m_Offset).InitHack();
}
void CJStringProperty::Free(CInstanceData* instance) const
{
    Text(instance, m_Offset).FreeHack();
}
// Assigns the field directly, so the change handler does not run on a reset.
void CJStringProperty::ResetToDefault(CInstanceData* instance) const
{
    Text(instance, m_Offset) = m_Default;
}

void CJStringProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                            CProperty const* sourceProperty) const
{
    // A copy is taken because the handler could change the source while it still uses the text.
    // The offset comes from the source's own property, which may differ from this one.
    CJString const copy = Text(source, sourceProperty->GetOffset());
    SetInternalValue(destination, copy);
}

bool CJStringProperty::IsSame(CInstanceData const* a, CInstanceData const* b,
                              CProperty const* bProperty) const
{
    return Text(a, m_Offset).Compare(Text(b, bProperty->GetOffset())) == 0;
}

void CJStringProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    out = Text(instance, m_Offset);
}

bool CJStringProperty::GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const*) const
{
    return true;
}

bool CJStringProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return Text(instance, m_Offset).Compare(m_Default) == 0;
}

// A text with a line feed is written as a "multi-line" block. So is the one
// text that would otherwise read back as the start of a block, "multi-line"
// itself. Texts holding a carriage return, or a line that would read as the
// block's end ("}"), cannot be stored and fail the write.
void CJStringProperty::WriteAscii(CInstanceData const* instance, CObjectStream* stream) const
{
    CJString const& value = Text(instance, m_Offset);
    char const* text = value.GetCharPtr();
    if (strchr(text, '\r'))
        stream->SetFailed();
    bool const block = strchr(text, '\n') != nullptr || strcasecmp(text, kMultiLine) == 0;
    if (!block)
    {
        stream->WriteLine(value);
        return;
    }
    // Checks each line, the last one included, before anything is written: "a\n}\nb" fails because
    // its second line would end the block early. SetFailed does not leave the method, so the block
    // is still written.
    for (char const* line = text;;)
    {
        char const* end = strchr(line, '\n');
        char const* stop = end ? end : line + strlen(line);
        if (LineClosesBlock(line, stop))
            stream->SetFailed();
        if (!end)
            break;
        line = end + 1;
    }
    stream->WriteLine(kMultiLine);
    bool const indenting = stream->GetIndentingEnabled();
    stream->SetIndentingEnabled(false);
    stream->WriteLine("{");
    // The empty lines a text starts with are written as whole lines (CR LF):
    // a bare LF straight after the CR LF of "{" reads as part of that line
    // end on the file route ("CR LF LF" is one line end there), and the
    // text's first empty line would be lost.
    while (*text == '\n')
    {
        stream->WriteLine("");
        ++text;
    }
    stream->SetIndentingEnabled(indenting);
    if (text == value.GetCharPtr())
        stream->WriteString(value);
    else
        stream->WriteString(text);
    // Ends the text's last line, so that "}" stands on a line of its own. The text "\n" thus gives
    // two empty lines, which read back as one line feed.
    stream->WriteLine("");
    stream->WriteLine("}");
}

void CJStringProperty::SetValueFromAscii(CInstanceData* instance, char const* value,
                                         CObjectStream* stream) const
{
    CJString& member = Text(instance, m_Offset);
    // The first letter settles nearly every value without the comparison.
    if (!value || (value[0] | 0x20) != 'm' || strcasecmp(value, kMultiLine) != 0 || !stream)
    {
        member = value;
        return;
    }
    // Emptied up front, so a block without a "{" line or without text leaves an empty field. This
    // route assigns the field without the handler.
    member.Empty();
    CObjectLine line(stream);
    if (!line.Read()) // the "{" line
        return;
    // Every line after the first gets a line feed in front of it, so that a
    // text whose first line is empty keeps it. The lines are gathered first
    // and the member assigned once; the gathering room is kept between texts.
    thread_local std::string gathered;
    gathered.clear();
    // A flag is needed because gathered is still empty after an empty first line: the lines "" and
    // "a" must give "\na", not "a". If the input ends before "}", the lines read so far are kept.
    bool first = true;
    while (line.Read())
    {
        char const* text = line.Whole();
        size_t const length = strlen(text);
        if (LineClosesBlock(text, text + length))
            break;
        if (!first)
            gathered += '\n';
        gathered.append(text, length);
        first = false;
    }
    if (!gathered.empty())
        member.Set(gathered.data(), static_cast<uint32_t>(gathered.size()));
}

void CJStringProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    *stream << Text(instance, m_Offset);
}

bool CJStringProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    *stream >> Text(instance, m_Offset);
    // The extraction clears errno when it starts, so a value left by an earlier call does not
    // count; nothing may come between the two.
    return errno == 0;
}

CInstanceData* CJStringProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    return reinterpret_cast<CInstanceData*>(new CJString[count]);
}

// Must get a pointer from this class's ArrayAlloc: the cast back to CJString lets delete[] run the
// destructor of each element.
void CJStringProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<CJString*>(array);
}

// ---------------------------------------------------------------------------
// CPStringProperty

CPStringProperty::CPStringProperty(char const* name, unsigned offset, unsigned size, char**,
                                   CEditableFlag editable, char const* defaultValue, Handler handler)
    : CProperty(name, nullptr, offset, size, editable), m_pDefault(defaultValue), m_Handler(handler)
{
}

// Null reads as an empty text. The result points into the field's own block and goes stale once
// the field is set or freed.
char const* CPStringProperty::GetInternalValue(CInstanceData const* instance) const
{
    char const* text = Chars(instance, m_Offset);
    return text ? text : "";
}

void CPStringProperty::SetInternalValue(CInstanceData* instance, char const* text) const
{
    if (m_Handler)
    {
        (AsObject(instance)->*m_Handler)(text);
        return;
    }
    // Copied before the old block is released, since text may be that very block, as when an
    // instance is copied onto itself.
    char* copy = CopyText(text);
    char*& member = Chars(instance, m_Offset);
    delete[] member;
    member = copy;
}

// Overwrites the pointer without releasing it, so the field must own nothing yet. The null makes
// the delete[] of the first set harmless.
void CPStringProperty::Init(CInstanceData* instance) const
{
    Chars(instance, m_Offset) = nullptr;
}

void CPStringProperty::Free(CInstanceData* instance) const
{
    char*& member = Chars(instance, m_Offset);
    delete[] member;
    // Cleared so that a second Free, or a later set, does not release the block twice.
    member = nullptr;
}

// Goes through the setter, so unlike the CJString form a reset does call the handler. The default
// is kept as a bare pointer and must outlive the property.
void CPStringProperty::ResetToDefault(CInstanceData* instance) const
{
    SetInternalValue(instance, m_pDefault);
}

void CPStringProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                            CProperty const* sourceProperty) const
{
    char const* text = Chars(source, sourceProperty->GetOffset());
    // A null source arrives as an empty text, so the destination gets an allocated "" or the
    // handler sees "".
    SetInternalValue(destination, text ? text : "");
}

bool CPStringProperty::IsSame(CInstanceData const* a, CInstanceData const* b,
                              CProperty const* bProperty) const
{
    char const* right = Chars(b, bProperty->GetOffset());
    // Null and "" count as the same text on both sides.
    return strcmp(GetInternalValue(a), right ? right : "") == 0;
}

void CPStringProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    out = GetInternalValue(instance);
}

void CPStringProperty::SetValueFromAscii(CInstanceData* instance, char const* value, CObjectStream*) const
{
    SetInternalValue(instance, value ? value : "");
}

bool CPStringProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    char const* member = Chars(instance, m_Offset);
    // With a non-empty default, a null field differs from it; with a null or empty default, both
    // null and "" match.
    if (m_pDefault && m_pDefault[0])
        return member && strcmp(member, m_pDefault) == 0;
    return !member || !member[0];
}

void CPStringProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    *stream << GetInternalValue(instance);
}

bool CPStringProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    // Passes the address of the pointer, so the stream works on the field itself and the handler
    // is not called here.
    return stream->ReadDynamicStringBin(&Chars(instance, m_Offset));
}

CInstanceData* CPStringProperty::ArrayAlloc(unsigned long count, char const*, unsigned) const
{
    // The trailing () sets each pointer to null, which the setter's delete[] relies on.
    return reinterpret_cast<CInstanceData*>(new char*[count]());
}

// Releases only the array of pointers; texts the elements own have to be released with Free
// beforehand.
void CPStringProperty::ArrayDealloc(CInstanceData* array) const
{
    delete[] reinterpret_cast<char**>(array);
}
