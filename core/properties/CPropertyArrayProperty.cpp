/*
 * Presents a variable-length array inside raw instance memory as one property. The count, an
 * optional allocated count and the pointer to the elements lie at byte offsets in the instance, so
 * the descriptor itself holds no per-array data and can serve many instances. Init has to run on
 * an instance first, because the other methods rely on those fields, and Free gives the storage
 * back. Resizing goes through SetCount, which copying, resetting and both readers use, while work
 * on a single element is handed to the owned element descriptor. Binary reading sizes the array
 * once from a stored count; text reading grows it as element lines arrive.
 */
#include "core/properties/CPropertyArrayProperty.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/memory/CMemoryPool.h"
#include "core/objects/CObject.h"
#include "core/objects/CObjectStream.h"
#include "core/objects/NameMatch.h"

using PropertyDetail::At;

namespace
{
// memcpy keeps this free of alignment and aliasing demands on the instance bytes; the word is
// taken in host byte order.
uint32_t ReadWord(CInstanceData const* instance, unsigned offset)
{
    uint32_t value;
    memcpy(&value, At(instance, offset), 4);
    return value;
}
void WriteWord(CInstanceData* instance, unsigned offset, uint32_t value)
{
    memcpy(At(instance, offset), &value, 4);
}

CInstanceData* AsInstance(char* p)
{
    return reinterpret_cast<CInstanceData*>(p);
}
} // namespace

// The base receives the count's offset, so the inherited m_Offset leads to the count and not to
// the elements. The unnamed pointer parameters are ignored. The descriptor takes ownership of
// element, which may be null; the stride is then 0 and SetCount refuses every change of length.
CPropertyArrayProperty::CPropertyArrayProperty(char const* name, unsigned countOffset, unsigned countSize,
                                               uint32_t*, unsigned allocatedOffset, unsigned allocatedSize,
                                               uint32_t*, unsigned storageOffset, unsigned storageSize, void*,
                                               unsigned, unsigned memberSize, void*, char const* memberName,
                                               bool usePools, CProperty* element, CEditableFlag editable,
                                               CVirtualArray* elementList)
    : CProperty(name, nullptr, countOffset, countSize, editable), m_AllocatedOffset(allocatedOffset),
      m_AllocatedSize(allocatedSize), m_StorageOffset(storageOffset), m_StorageSize(storageSize),
      m_pElement(element), m_ElementSize(element ? element->GetMemberSize() : 0), m_pElementList(elementList),
      m_UsePools(usePools)
{
    m_MemberSize = memberSize;
    m_MemberName = memberName;
    if (m_pElement)
        m_pElement->SetPropertyIsAMemberOfACObject(false);
}

// The element descriptor is cloned because each array descriptor deletes its own; sharing it would
// delete it twice. m_pElementList is copied as a plain pointer and is not deleted here.
CPropertyArrayProperty::CPropertyArrayProperty(CPropertyArrayProperty const& other)
    : CProperty(&other), m_AllocatedOffset(other.m_AllocatedOffset), m_AllocatedSize(other.m_AllocatedSize),
      m_StorageOffset(other.m_StorageOffset), m_StorageSize(other.m_StorageSize),
      m_pElement(other.m_pElement ? other.m_pElement->Clone() : nullptr), m_ElementSize(other.m_ElementSize),
      m_pElementList(other.m_pElementList), m_UsePools(other.m_UsePools)
{
    if (m_pElement)
        m_pElement->SetPropertyIsAMemberOfACObject(false);
}

CPropertyArrayProperty::~CPropertyArrayProperty()
{
    delete m_pElement;
}

// ---------------------------------------------------------------------------
// Storage

char* CPropertyArrayProperty::Storage(CInstanceData const* instance) const
{
    char* block;
    memcpy(&block, At(instance, m_StorageOffset), sizeof block);
    return block;
}

void CPropertyArrayProperty::SetStorage(CInstanceData* instance, char* block) const
{
    memcpy(At(instance, m_StorageOffset), &block, sizeof block);
}

uint32_t CPropertyArrayProperty::GetCount(CInstanceData const* instance) const
{
    return ReadWord(instance, m_Offset);
}

// Without an allocated count the capacity is the count itself. That holds because SetCount then
// sizes the block to exactly the new count, and ReleaseBlock depends on it to give the pools the
// size that was allocated.
uint32_t CPropertyArrayProperty::GetCapacity(CInstanceData const* instance) const
{
    return m_AllocatedOffset ? ReadWord(instance, m_AllocatedOffset) : GetCount(instance);
}

// The index is not checked against the count. Widening to size_t before multiplying keeps the byte
// offset from wrapping at 32 bits where size_t is wider. The pointer is good only until a SetCount
// call that replaces the block.
CInstanceData* CPropertyArrayProperty::GetElement(CInstanceData* instance, uint32_t index) const
{
    return AsInstance(Storage(instance) + static_cast<size_t>(index) * m_ElementSize);
}

CInstanceData const* CPropertyArrayProperty::GetElement(CInstanceData const* instance, uint32_t index) const
{
    return AsInstance(Storage(instance) + static_cast<size_t>(index) * m_ElementSize);
}

// For 16-byte elements this gives 0x40000000 / 16 = 67108864. A zero stride gives 0, which also
// avoids dividing by zero.
uint32_t CPropertyArrayProperty::GetMaxCount() const
{
    return m_ElementSize ? kMaxBytes / m_ElementSize : 0;
}

// The caller must keep capacity within GetMaxCount, or the 32-bit product could wrap. Capacity 0
// yields null, which is how an empty array without spare room is stored.
char* CPropertyArrayProperty::AllocateBlock(uint32_t capacity) const
{
    if (capacity == 0)
        return nullptr;
    uint32_t const bytes = capacity * m_ElementSize; // bounded by kMaxBytes
    if (m_UsePools)
        return static_cast<char*>(CMemoryPoolArray::Instance().Allocate(bytes));
    return reinterpret_cast<char*>(m_pElement->ArrayAlloc(capacity, nullptr, 0xFFFFFFFFu));
}

// The block must go back the way it came, so m_UsePools has to be the same as at allocation. The
// pools also need the original byte size, hence capacity must be the one the block was allocated
// with, not the current count.
void CPropertyArrayProperty::ReleaseBlock(char* block, uint32_t capacity) const
{
    if (!block)
        return;
    if (m_UsePools)
        CMemoryPoolArray::Instance().Free(block, capacity * m_ElementSize);
    else
        m_pElement->ArrayDealloc(AsInstance(block));
}

void CPropertyArrayProperty::InitElement(char* element) const
{
    m_pElement->Init(AsInstance(element));
    m_pElement->ResetToDefault(AsInstance(element));
}

// Opens or closes a gap of |newCount - old| elements at insertAt. Equal counts return at once, so
// exact does not trim spare capacity when the length stays the same. A refused size returns before
// anything is touched.
bool CPropertyArrayProperty::SetCount(CInstanceData* instance, uint32_t newCount, uint32_t insertAt,
                                      bool exact) const
{
    uint32_t const old = GetCount(instance);
    uint32_t const capacity = GetCapacity(instance);
    if (newCount == old)
        return true;
    if (!m_pElement || m_ElementSize == 0 || newCount > GetMaxCount())
        return false;
    bool const growing = newCount > old;
    uint32_t const changed = growing ? newCount - old : old - newCount;
    // Clamping keeps the gap inside the array. When shrinking, the last allowed start is newCount,
    // since newCount + changed = old: going from 5 to 3 elements, a start of 4 becomes 3 and
    // elements 3 and 4 are removed.
    if (insertAt == kAtEnd || insertAt > (growing ? old : newCount))
        insertAt = growing ? old : newCount;

    uint64_t newCapacity = capacity;
    if (!m_AllocatedOffset || exact)
        newCapacity = newCount;
    else
    {
        // Shrinking keeps the block until it is mostly unused, which avoids reallocating on small
        // changes. With capacity 400 the limit is 25: 30 elements keep the block, 20 elements get
        // a new one of 20 + 20 / 16 = 21.
        if (capacity > 20 && newCount < capacity / 16)
            newCapacity = newCount + newCount / 16;
        // Doubling the needed count makes repeated appends cheap: the fifth element in a full
        // block of 4 leads to capacity 10.
        if (newCapacity < newCount)
            newCapacity = 2ull * newCount;
    }
    // Spare room may not push the block past the limit. With 16-byte elements, 40000000 would
    // double to 80000000, above 67108864, so the capacity falls back to 40000000, which was
    // checked above.
    if (newCapacity > GetMaxCount())
        newCapacity = newCount;

    char* block = Storage(instance);
    size_t const stride = m_ElementSize;
    if (newCapacity != capacity)
    {
        char* fresh = AllocateBlock(static_cast<uint32_t>(newCapacity));
        if (growing)
        {
            // Elements move to the new block bytewise, without MoveProperty, so their type must
            // tolerate that. Growing 5 to 7 at 2 copies 0-1 in place, puts 2-4 at 4-6 and
            // initialises 2-3. The length tests keep memcpy away from the null block of an empty
            // array.
            if (insertAt)
                memcpy(fresh, block, insertAt * stride);
            if (old > insertAt)
                memcpy(fresh + (insertAt + changed) * stride, block + insertAt * stride,
                       (old - insertAt) * stride);
            for (uint32_t i = insertAt; i < insertAt + changed; ++i)
                InitElement(fresh + i * stride);
        }
        else
        {
            // Survivors are copied around the gap, and only the removed elements are freed, still
            // in the old block. Shrinking 5 to 3 at 1 keeps 0, copies 3-4 to 1-2 and frees the old
            // 1-2.
            if (insertAt)
                memcpy(fresh, block, insertAt * stride);
            if (newCount > insertAt)
                memcpy(fresh + insertAt * stride, block + (insertAt + changed) * stride,
                       (newCount - insertAt) * stride);
            for (uint32_t i = insertAt; i < insertAt + changed; ++i)
                m_pElement->Free(AsInstance(block + i * stride));
        }
        // The old block can go only now, after the copies and the Free calls that read it, and
        // with its old capacity.
        ReleaseBlock(block, capacity);
        SetStorage(instance, fresh);
    }
    else if (growing)
    {
        // Walks from the end because source and target overlap: growing 5 to 7 at 2 moves 4 to 6,
        // 3 to 5, then 2 to 4. Going upwards would overwrite element 4 before it had been moved.
        for (uint32_t i = old; i > insertAt; --i)
            m_pElement->MoveProperty(AsInstance(block + (i - 1 + changed) * stride),
                                     AsInstance(block + (i - 1) * stride));
        for (uint32_t i = insertAt; i < insertAt + changed; ++i)
            InitElement(block + i * stride);
    }
    else
    {
        // The removed elements are freed first, since the moves then write over their slots. Here
        // the walk goes upwards, because each element moves down into a slot already vacated.
        for (uint32_t i = insertAt; i < insertAt + changed; ++i)
            m_pElement->Free(AsInstance(block + i * stride));
        for (uint32_t i = insertAt; i < newCount; ++i)
            m_pElement->MoveProperty(AsInstance(block + i * stride),
                                     AsInstance(block + (i + changed) * stride));
    }
    // The block pointer, count and allocated count must agree once this returns, as GetCapacity
    // and ReleaseBlock work from them.
    WriteWord(instance, m_Offset, newCount);
    if (m_AllocatedOffset)
        WriteWord(instance, m_AllocatedOffset, static_cast<uint32_t>(newCapacity));
    return true;
}

// Overwrites the fields without reading them, so it suits raw memory. On an array that already
// holds elements it would lose the block; use ResetToDefault or Free there.
void CPropertyArrayProperty::Init(CInstanceData* instance) const
{
    SetStorage(instance, nullptr);
    WriteWord(instance, m_Offset, 0);
    if (m_AllocatedOffset)
        WriteWord(instance, m_AllocatedOffset, 0);
}

// Count and capacity are read before the fields are cleared, because ReleaseBlock needs the old
// capacity. With the fields zeroed, a second call finds no elements and a null block.
void CPropertyArrayProperty::Free(CInstanceData* instance) const
{
    uint32_t const count = GetCount(instance);
    uint32_t const capacity = GetCapacity(instance);
    char* block = Storage(instance);
    for (uint32_t i = 0; i < count && m_pElement; ++i)
        m_pElement->Free(AsInstance(block + static_cast<size_t>(i) * m_ElementSize));
    ReleaseBlock(block, capacity);
    SetStorage(instance, nullptr);
    WriteWord(instance, m_Offset, 0);
    if (m_AllocatedOffset)
        WriteWord(instance, m_AllocatedOffset, 0);
}

// Frees the elements but may keep the block: with an allocated count of 20 or less the capacity
// stays for reuse, whereas Free always gives the block up.
void CPropertyArrayProperty::ResetToDefault(CInstanceData* instance) const
{
    SetCount(instance, 0, kAtEnd, false);
}

// ---------------------------------------------------------------------------
// Values

void CPropertyArrayProperty::GetValueAsAscii(CInstanceData const* instance, CJString& out) const
{
    char text[16];
    // The value shown is the length, not the contents. SetValueFromDisplayAscii takes the same
    // form back and resizes the array to it.
    snprintf(text, sizeof text, "%d", static_cast<int>(GetCount(instance)));
    out = text;
}

bool CPropertyArrayProperty::GetHasAValueThatShouldBeWrittenToAscii(CInstanceData const*) const
{
    return true;
}

bool CPropertyArrayProperty::GetHasDefaultValue(CInstanceData const* instance) const
{
    return GetCount(instance) == 0;
}

// sourceProperty must be an array descriptor too, as the cast is unchecked. The source is read
// through its own offsets and stride, so the two layouts may differ. Emptying the destination
// first means each element is copied onto a freshly initialised one; if the resize is refused, the
// destination stays empty.
void CPropertyArrayProperty::Copy(CInstanceData* destination, CInstanceData const* source,
                                  CProperty const* sourceProperty) const
{
    CPropertyArrayProperty const* from = static_cast<CPropertyArrayProperty const*>(sourceProperty);
    SetCount(destination, 0, kAtEnd, false);
    uint32_t const count = from->GetCount(source);
    if (!SetCount(destination, count, kAtEnd, false))
        return;
    for (uint32_t i = 0; i < count; ++i)
        m_pElement->Copy(GetElement(destination, i), from->GetElement(source, i), from->m_pElement);
}

// Compares lengths, then elements in order, stopping at the first difference. Capacity plays no
// part, so arrays with different spare room can be equal.
bool CPropertyArrayProperty::IsSame(CInstanceData const* a, CInstanceData const* b,
                                    CProperty const* bProperty) const
{
    CPropertyArrayProperty const* other = static_cast<CPropertyArrayProperty const*>(bProperty);
    uint32_t const count = GetCount(a);
    if (count != other->GetCount(b))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!m_pElement->IsSame(GetElement(a, i), other->GetElement(b, i), other->m_pElement))
            return false;
    return true;
}

// The element descriptor is used without a null test: SetCount refuses to change the length
// without one, so a nonzero count set through it implies that m_pElement exists.
void CPropertyArrayProperty::PostReadCleanUp(CInstanceData* instance, bool referencesDisabled) const
{
    uint32_t const count = GetCount(instance);
    for (uint32_t i = 0; i < count; ++i)
        m_pElement->PostReadCleanUp(GetElement(instance, i), referencesDisabled);
}

void CPropertyArrayProperty::PreloadNow(CInstanceData const* instance) const
{
    uint32_t const count = GetCount(instance);
    for (uint32_t i = 0; i < count; ++i)
        m_pElement->PreloadNow(GetElement(instance, i));
}

void CPropertyArrayProperty::SearchPropertyTree(CInstanceData* instance,
                                                CPropertyTreeSearchCallBack* callBack) const
{
    uint32_t const count = GetCount(instance);
    for (uint32_t i = 0; i < count; ++i)
        m_pElement->SearchPropertyTree(GetElement(instance, i), callBack);
}

// Fails when the class lists this very element descriptor among its own properties. The test is by
// pointer, so a property that merely shares its name passes.
bool CPropertyArrayProperty::IsValid(CClassInfo* classInfo) const
{
    if (!classInfo)
        return true;
    for (unsigned i = 0; i < classInfo->GetNumItems(); ++i)
        if (classInfo->GetProperty(i) == m_pElement)
            return false;
    return true;
}

bool CPropertyArrayProperty::GetDoesPropertyContainASubPropertyNamed(char const* name) const
{
    return m_pElement && name && EqualNoCase(m_pElement->GetName(), name);
}

// ---------------------------------------------------------------------------
// Text

void CPropertyArrayProperty::WriteAsciiNameEquals(CInstanceData const*, CObjectStream* stream) const
{
    stream->WriteString(m_Name);
    stream->Write('=');
}

// The caller writes the name and '=' first, so "Array" completes that line. An array of two gives
// "Array", "{", "Item Count=2", two element entries and "}", the layout SetValueFromAsciiWithName
// reads back.
void CPropertyArrayProperty::WriteAscii(CInstanceData const* instance, CObjectStream* stream) const
{
    uint32_t const count = GetCount(instance);
    stream->WriteLine("Array");
    stream->WriteLine("{");
    stream->Indent();
    char line[48];
    snprintf(line, sizeof line, "%s=%d", "Item Count", static_cast<int>(count));
    stream->WriteLine(line);
    for (uint32_t i = 0; i < count; ++i)
    {
        m_pElement->WriteAsciiNameEquals(GetElement(instance, i), stream);
        m_pElement->WriteAscii(GetElement(instance, i), stream);
    }
    stream->Exdent();
    stream->WriteLine("}");
}

void CPropertyArrayProperty::SetValueFromDisplayAscii(CInstanceData* instance, char const* text) const
{
    SetValueFromAscii(instance, text, nullptr);
}

void CPropertyArrayProperty::SetValueFromAscii(CInstanceData* instance, char const* value,
                                               CObjectStream* stream) const
{
    SetValueFromAsciiWithName(instance, nullptr, value, stream, 0xFFFFFFFFu);
}

// Handles three forms. Without a stream the text is a length; with one, "Array" under this
// property's name or no name starts a block that replaces the contents, and anything else is the
// value of one element to append.
void CPropertyArrayProperty::SetValueFromAsciiWithName(CInstanceData* instance, char const* name,
                                                       char const* value, CObjectStream* stream,
                                                       uint32_t linePosition) const
{
    char const* text = value ? value : "";
    if (!stream)
    {
        int64_t const count = PropertyDetail::AsciiToInt64(text);
        if (count >= 0 && count <= 0xFFFFFFFFll)
            SetCount(instance, static_cast<uint32_t>(count), kAtEnd, false);
        return;
    }
    if (!m_pElement)
        return;
    // A name that is not the array's own goes to the element even when the value is "Array", so an
    // element can interpret it itself.
    bool const ownName = !name || IsNamed(name);
    if (!ownName || !EqualNoCase(text, "Array"))
    {
        // An element standing directly in the enclosing object.
        uint32_t const index = GetCount(instance);
        if (!SetCount(instance, index + 1, kAtEnd, false))
        {
            stream->SetFailed();
            return;
        }
        m_pElement->SetValueFromAsciiWithName(GetElement(instance, index), name, value, stream, linePosition);
        return;
    }

    SetCount(instance, 0, kAtEnd, false);
    CObjectLine line(stream);
    // The line is consumed without checking its text. If there is none, the array is left empty
    // and the stream is not marked as failed.
    if (!line.Read()) // the "{" line
        return;
    uint32_t nextIndex = 0;
    uint32_t declared = 0;
    uint32_t lines = 0; // lines of the block itself, for the empty slots it may ask for
    int depth = 0;
    while (line.Read())
    {
        ++lines;
        if (line.Whole()[0] == 0 || stream->HasFailed())
            break;
        char* lineText = line.Text();
        // Only a '}' at depth 0 ends the block. The depth counts braces this loop meets itself, so
        // after a stray "{" the next '}' only brings it back to 0.
        if (lineText[0] == '}' && depth == 0)
            break;
        if (lineText[0] == '{')
            ++depth;
        else if (lineText[0] == '}')
            --depth;
        // Cutting at '=' splits the line in its own buffer: "Item Count=3" becomes the name "Item
        // Count" and the value "3". Lines without '=', such as braces, carry nothing further.
        char* equals = line.Equals();
        if (!equals)
            continue;
        *equals = 0;
        char const* lineName = lineText;
        char const* lineValue = equals + 1;
        // The first letter settles nearly every element line without the
        // comparisons.
        int const first = lineName[0] | 0x20;
        // Setting bit 0x20 folds an ASCII capital to lower case, so 'I' (0x49) becomes 'i' (0x69),
        // in keeping with the case-blind comparison.
        if ((first == 'i' && EqualNoCase(lineName, "Item Count")) ||
            (first == 'a' && EqualNoCase(lineName, "Array Count")))
        {
            int64_t const count = PropertyDetail::AsciiToInt64(lineValue);
            // A count the file cannot hold is malformed, not a request for
            // gigabytes of elements.
            if (count < 0 || count > static_cast<int64_t>(stream->GetLength()))
            {
                stream->SetFailed();
                return;
            }
            // Elements are made as their lines arrive, never ahead for the
            // count: a small file repeating a huge count would otherwise
            // construct millions of elements per line. A lower count drops
            // the elements past it.
            declared = static_cast<uint32_t>(count);
            if (declared < GetCount(instance) && !SetCount(instance, declared, kAtEnd, false))
            {
                stream->SetFailed();
                return;
            }
            continue;
        }
        if (m_pElement->IsNamed(lineName))
        {
            // The slot has to exist, initialised by SetCount, before the element can take its
            // value.
            if (nextIndex >= GetCount(instance))
            {
                if (!SetCount(instance, nextIndex + 1, kAtEnd, false))
                {
                    stream->SetFailed();
                    return;
                }
            }
            // The stream is passed on so that an element spanning several lines, such as a nested
            // array, can read its own block before this loop continues.
            m_pElement->SetValueFromAscii(GetElement(instance, nextIndex), lineValue, stream);
            ++nextIndex;
        }
    }
    // Slots declared but not listed stay empty. Each costs the block at least
    // a line as the writer writes it, so no more are made than the block has
    // lines: the work stays bounded by the file's own size.
    uint32_t const slots = declared < lines ? declared : lines;
    // With "Item Count=5", two one-line elements and "}", the loop has counted 4 lines, so slots
    // is 4 and two default elements are added to the two read.
    if (!stream->HasFailed() && slots > GetCount(instance) && !SetCount(instance, slots, kAtEnd, false))
        stream->SetFailed();
}

void CPropertyArrayProperty::WriteXML(CInstanceData const* instance, CObjectStream* stream) const
{
    uint32_t const count = GetCount(instance);
    for (uint32_t i = 0; i < count; ++i)
        m_pElement->WriteXML(GetElement(instance, i), stream);
}

// ---------------------------------------------------------------------------
// Binary

void CPropertyArrayProperty::WriteBin(CInstanceData const* instance, CObjectStream* stream) const
{
    // The count goes out as four bytes in host order, followed by the elements with nothing
    // between them; ReadBin expects the same layout.
    uint32_t const count = GetCount(instance);
    stream->Write(&count, 4);
    for (uint32_t i = 0; i < count; ++i)
        m_pElement->WriteBin(GetElement(instance, i), stream);
}

// The old contents are dropped before reading, so a short count leaves an empty array. If an
// element fails later, the array keeps its full length, with the elements not yet reached at their
// defaults.
bool CPropertyArrayProperty::ReadBin(CInstanceData* instance, CObjectStream* stream) const
{
    SetCount(instance, 0, kAtEnd, false);
    uint32_t count = 0;
    if (stream->Read(&count, 4) != 4)
        return false;
    // Every element takes at least one byte.
    if (count > stream->GetBytesLeft() || !SetCount(instance, count, kAtEnd, true))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!m_pElement->ReadBin(GetElement(instance, i), stream))
            return false;
    return true;
}

// An array descriptor supplies no blocks of arrays. When one serves as the element of another
// array, the outer descriptor must therefore use the pools, since AllocateBlock would otherwise
// get null from here.
CInstanceData* CPropertyArrayProperty::ArrayAlloc(unsigned long, char const*, unsigned) const
{
    return nullptr;
}

void CPropertyArrayProperty::ArrayDealloc(CInstanceData*) const {}
