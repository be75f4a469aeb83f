/*
 * Packs values into a growing byte buffer and unpacks them again in the same order. Nothing in the
 * buffer describes its contents, so both ends must make matching calls with the same ranges and
 * lists. Bit values share a partly filled last byte, while raw bytes and strings start on a fresh
 * one. The first use of a list sends its item count and the first use of an item sends its name;
 * the remap manager remembers this beyond a single message, so later messages depend on earlier
 * ones. A failed read sets a flag that stays set until SetMessage.
 */
#include "core/properties/CNetworkMessageStream.h"

#include <cstring>

#include "core/objects/CObject.h"
#include "core/objects/CVirtualArray.h"

unsigned NetworkBitsUsed(uint32_t value)
{
    unsigned bits = 0;
    // For example 5 shifts to 2, 1 and 0, which makes 3 bits.
    while (value)
    {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// ---------------------------------------------------------------------------
// Remap lists

bool CRemapListIndexList::GetWasSent(unsigned oldIndex) const
{
    return oldIndex < m_Entries.size() && m_Entries[oldIndex] != 0xFFFFFFFFu;
}

void CRemapListIndexList::SetWasSent(unsigned oldIndex)
{
    // On the sending side an entry is only a mark: anything but 0xFFFFFFFF means sent, and this 0
    // is not a mapping.
    if (oldIndex < m_Entries.size())
        m_Entries[oldIndex] = 0;
}

bool CRemapListIndexList::AddMapping(unsigned oldIndex, char const* name, CVirtualArray* list)
{
    if (oldIndex >= m_Entries.size() || !list)
        return false;
    unsigned const found = list->Find(name);
    if (found == CVirtualArray::kNotFound)
        return false;
    // On the receiving side the entry holds the item's index in the local list. If the name is
    // unknown the entry stays unmapped.
    m_Entries[oldIndex] = found;
    return true;
}

unsigned CRemapListIndexList::GetNewIndex(unsigned oldIndex) const
{
    // An unmapped entry gives 0, which looks just like the first item, so callers must establish
    // the mapping beforehand.
    if (oldIndex >= m_Entries.size() || m_Entries[oldIndex] == 0xFFFFFFFFu)
        return 0;
    return m_Entries[oldIndex];
}

CRemapListIndexManager::~CRemapListIndexManager()
{
    for (CRemapListIndexList* list : m_Lists)
        delete list;
}

CRemapListIndexList* CRemapListIndexManager::Get(CVirtualArray* list) const
{
    unsigned const id = list->GetListID();
    return id < m_Lists.size() ? m_Lists[id] : nullptr;
}

bool CRemapListIndexManager::GetListHeaderHasBeenSent(CVirtualArray* list) const
{
    return Get(list) != nullptr;
}

void CRemapListIndexManager::SetListHeaderHasBeenSent(CVirtualArray* list, unsigned count)
{
    unsigned const id = list->GetListID();
    // List IDs index the vector directly; the slots of lists not yet used stay null.
    if (id >= m_Lists.size())
        m_Lists.resize(static_cast<size_t>(id) + 1, nullptr);
    // A repeated header starts over: the old entries go and every item counts as unsent again.
    delete m_Lists[id];
    m_Lists[id] = new CRemapListIndexList(count);
}

unsigned CRemapListIndexManager::GetOldListSize(CVirtualArray* list) const
{
    CRemapListIndexList* remap = Get(list);
    return remap ? remap->GetNumOldItems() : 0;
}

bool CRemapListIndexManager::GetListItemHasBeenSent(CVirtualArray* list, unsigned oldIndex) const
{
    CRemapListIndexList* remap = Get(list);
    return remap && remap->GetWasSent(oldIndex);
}

void CRemapListIndexManager::SetListItemHasBeenSent(CVirtualArray* list, unsigned oldIndex)
{
    if (CRemapListIndexList* remap = Get(list))
        remap->SetWasSent(oldIndex);
}

bool CRemapListIndexManager::AddMapping(CVirtualArray* list, unsigned oldIndex, char const* name)
{
    CRemapListIndexList* remap = Get(list);
    return remap && remap->AddMapping(oldIndex, name, list);
}

unsigned CRemapListIndexManager::GetNewIndex(CVirtualArray* list, unsigned oldIndex) const
{
    CRemapListIndexList* remap = Get(list);
    return remap ? remap->GetNewIndex(oldIndex) : 0;
}

// ---------------------------------------------------------------------------
// CNetworkMessageStream

CNetworkMessageStream::CNetworkMessageStream(CVirtualArray* messageTypes)
    : m_pMessageTypes(messageTypes), m_pBuffer(nullptr), m_Capacity(0), m_ListDataWritten(false),
      m_ReadPosition(0), m_ReadBitsLeft(0), m_Length(0), m_WriteBitsFree(0),
      m_pRemap(new CRemapListIndexManager()), m_pCurrentTypeName(nullptr), m_ReadFailed(false)
{
}

CNetworkMessageStream::~CNetworkMessageStream()
{
    delete[] m_pBuffer;
    delete m_pRemap;
}

// Each success must be paired with LeaveNested, since SetMessage does not reset the depth. After a
// refusal the depth is unchanged, so LeaveNested must not be called.
bool CNetworkMessageStream::EnterNested() const
{
    if (m_Depth >= kMaxNestingDepth)
    {
        m_ReadFailed = true;
        return false;
    }
    ++m_Depth;
    return true;
}

void CNetworkMessageStream::MakeSpaceInBuffer(unsigned n)
{
    if (m_Capacity >= m_Length + n)
        return;
    // Grows by n or to double the size, whichever is larger, so single-byte writes go 1, 2, 4, 8
    // and copying stays rare. Pointers into the old buffer, such as those from ReadStringInline,
    // end here.
    unsigned capacity = m_Capacity + n;
    if (capacity < 2 * m_Capacity)
        capacity = 2 * m_Capacity;
    unsigned char* buffer = new unsigned char[capacity];
    if (m_Length)
        memcpy(buffer, m_pBuffer, m_Length);
    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_Capacity = capacity;
}

void CNetworkMessageStream::SetMessage(unsigned char const* bytes, unsigned n)
{
    // Zeroed before making space, so the old contents are neither counted nor copied. The source
    // bytes must not lie in this buffer, which may be freed before they are copied. Remap data is
    // kept, as later messages rely on names sent earlier.
    m_Length = 0;
    m_WriteBitsFree = 0;
    MakeSpaceInBuffer(n);
    if (n)
        memcpy(m_pBuffer, bytes, n);
    m_Length = n;
    m_ReadPosition = 0;
    m_ReadBitsLeft = 0;
    m_ReadFailed = false;
}

void CNetworkMessageStream::WriteRaw(unsigned char const* bytes, unsigned n)
{
    MakeSpaceInBuffer(n);
    if (n)
        memcpy(m_pBuffer + m_Length, bytes, n);
    m_Length += n;
    // Closes a partly filled byte, so later bits open a new one. A bool followed by a uint32_t
    // takes 5 bytes, and a bool after that starts the sixth.
    m_WriteBitsFree = 0;
}

void CNetworkMessageStream::WriteRaw(float value)
{
    // The four bytes go out as they lie in memory, so both computers must share byte order and
    // float format.
    WriteRaw(reinterpret_cast<unsigned char const*>(&value), 4);
}
void CNetworkMessageStream::WriteRaw(int32_t value)
{
    WriteRaw(reinterpret_cast<unsigned char const*>(&value), 4);
}
void CNetworkMessageStream::WriteRaw(uint32_t value)
{
    WriteRaw(reinterpret_cast<unsigned char const*>(&value), 4);
}
void CNetworkMessageStream::WriteRaw(bool value)
{
    WriteBits(value ? 1u : 0u, 1);
}

void CNetworkMessageStream::WriteString(char const* text)
{
    char const* value = text ? text : "";
    // The terminator is sent too, as ReadStringInline finds the end by it. Null text arrives as an
    // empty string.
    WriteRaw(reinterpret_cast<unsigned char const*>(value), static_cast<unsigned>(strlen(value)) + 1);
}

// Fills each byte from its lowest bit up, low bits of the value first. Writing 5 in 3 bits and
// then 3 in 2 bits gives 5 + (3 << 3) = 29 in a single byte.
void CNetworkMessageStream::WriteBits(uint32_t value, unsigned count)
{
    while (count > 0)
    {
        if (m_WriteBitsFree == 0)
        {
            MakeSpaceInBuffer(1);
            // The byte must start at zero: new space is uninitialized and the bits are only ORed
            // in.
            m_pBuffer[m_Length++] = 0;
            m_WriteBitsFree = 8;
        }
        unsigned const position = 8 - m_WriteBitsFree;
        unsigned const take = count < m_WriteBitsFree ? count : m_WriteBitsFree;
        uint32_t const bits = value & ((1u << take) - 1u);
        m_pBuffer[m_Length - 1] = static_cast<unsigned char>(m_pBuffer[m_Length - 1] | (bits << position));
        m_WriteBitsFree -= take;
        value = take < 32 ? value >> take : 0;
        count -= take;
    }
}

void CNetworkMessageStream::WriteIntAsBits(int32_t value, int32_t min, int32_t max)
{
    // A range with a single value sends nothing; ReadIntAsBits returns min in that case without
    // reading.
    if (min >= max)
        return;
    int64_t clamped = value < min ? min : (value > max ? max : value);
    // The 64-bit subtraction keeps a range from the lowest to the highest int32_t from
    // overflowing.
    uint32_t const v = static_cast<uint32_t>(clamped - min);
    uint32_t const range = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
    unsigned const n = NetworkBitsUsed(range);
    uint64_t const full = (n >= 32) ? 0xFFFFFFFFull : ((1ull << n) - 1);
    // When the range uses every n-bit pattern, as 0 to 7 does with 3 bits, no value can be
    // shortened.
    if (range >= full)
    {
        WriteBits(v, n);
        return;
    }
    // Otherwise some values fit in n - 1 bits. For 0 to 4, n is 3, half is 4 and low is 3. Values
    // 1, 2 and 3 are sent in 2 bits; 0 and 4 both have low bits 00, so a third bit follows to tell
    // them apart.
    uint32_t const half = 1u << (n - 1);
    uint32_t const low = half - 1;
    WriteBits(v & low, n - 1);
    if (v <= low && v >= range - low)
        return;
    WriteBits(v > low ? 1u : 0u, 1);
}

// The order is item count, index, name, with count and name sent only on first use. Index 4 of a
// 5-item list first costs 4 bytes, 3 bits and the name, and afterwards just the 3 bits.
void CNetworkMessageStream::WriteTranslatableListIndexBits(unsigned index, CVirtualArray* list)
{
    if (!list)
        return;
    unsigned const count = list->GetNumItems();
    if (!m_pRemap->GetListHeaderHasBeenSent(list))
    {
        WriteRaw(static_cast<uint32_t>(count));
        m_pRemap->SetListHeaderHasBeenSent(list, count);
        // Later messages leave out what was sent here, so a receiver that misses this message
        // cannot translate them.
        m_ListDataWritten = true;
    }
    // A list without items has no index: its count of 0 alone makes the
    // receiver refuse the message, rather than read what follows as one.
    if (count == 0)
        return;
    // An index the list does not hold (a name a binary file named that the
    // list lacks) goes as the first item, as its empty name reads from text.
    if (index >= count)
        index = 0;
    if (count > 1)
        WriteIntAsBits(static_cast<int32_t>(index), 0, static_cast<int32_t>(count - 1));
    if (!m_pRemap->GetListItemHasBeenSent(list, index))
    {
        WriteString(list->GetString(index));
        m_pRemap->SetListItemHasBeenSent(list, index);
        m_ListDataWritten = true;
    }
}

bool CNetworkMessageStream::ReadRaw(unsigned char* bytes, unsigned n) const
{
    // Comparing with the remaining length avoids the overflow that adding n to the position could
    // cause. On failure neither the position nor the output changes.
    if (m_ReadPosition > m_Length || m_Length - m_ReadPosition < n)
    {
        m_ReadFailed = true;
        return false;
    }
    if (n)
        memcpy(bytes, m_pBuffer + m_ReadPosition, n);
    m_ReadPosition += n;
    // Drops the unread bits of the current byte, matching the way WriteRaw closes it.
    m_ReadBitsLeft = 0;
    return true;
}

bool CNetworkMessageStream::ReadRaw(float* value) const
{
    return ReadRaw(reinterpret_cast<unsigned char*>(value), 4);
}
bool CNetworkMessageStream::ReadRaw(int32_t* value) const
{
    return ReadRaw(reinterpret_cast<unsigned char*>(value), 4);
}
bool CNetworkMessageStream::ReadRaw(uint32_t* value) const
{
    return ReadRaw(reinterpret_cast<unsigned char*>(value), 4);
}

bool CNetworkMessageStream::ReadRaw(bool* value) const
{
    uint32_t const bit = ReadBits(1);
    // A returned 0 is also a valid bit, so only the flag tells failure apart. An earlier failure
    // in the same message makes this return false as well.
    if (m_ReadFailed)
        return false;
    *value = bit != 0;
    return true;
}

uint32_t CNetworkMessageStream::ReadBits(unsigned count) const
{
    uint32_t value = 0;
    unsigned shift = 0;
    while (count > 0)
    {
        if (m_ReadBitsLeft == 0)
        {
            // Bytes the message does not hold are never invented.
            if (m_ReadPosition >= m_Length)
            {
                // Bits already gathered for this value are discarded and 0 is returned, so callers
                // must check ReadFailed.
                m_ReadFailed = true;
                return 0;
            }
            // The position moves on as soon as a byte is opened, which is why the bits below come
            // from m_ReadPosition - 1.
            ++m_ReadPosition;
            m_ReadBitsLeft = 8;
        }
        unsigned const position = 8 - m_ReadBitsLeft;
        unsigned const take = count < m_ReadBitsLeft ? count : m_ReadBitsLeft;
        uint32_t const bits =
            (static_cast<uint32_t>(m_pBuffer[m_ReadPosition - 1]) >> position) & ((1u << take) - 1u);
        // Shifting a 32-bit value by 32 or more is undefined, so bits beyond the 32nd are dropped.
        value |= shift < 32 ? bits << shift : 0;
        shift += take;
        m_ReadBitsLeft -= take;
        count -= take;
    }
    return value;
}

char const* CNetworkMessageStream::ReadStringInline() const
{
    if (m_ReadPosition < m_Length)
    {
        // The search stops at the end of the message, so an unterminated string fails instead of
        // running into stale buffer bytes.
        void const* end = memchr(m_pBuffer + m_ReadPosition, 0, m_Length - m_ReadPosition);
        if (end)
        {
            // The text is not copied: it points into the buffer and lasts only until the buffer is
            // refilled, reallocated or destroyed.
            char const* text = reinterpret_cast<char const*>(m_pBuffer + m_ReadPosition);
            m_ReadPosition = static_cast<unsigned>(static_cast<unsigned char const*>(end) - m_pBuffer) + 1;
            m_ReadBitsLeft = 0;
            return text;
        }
    }
    m_ReadFailed = true;
    return "";
}

// The output is assigned even on failure, so its old text is lost either way.
bool CNetworkMessageStream::ReadStringJ(CJString* out) const
{
    *out = ReadStringInline();
    return !m_ReadFailed;
}

int32_t CNetworkMessageStream::ReadIntAsBits(int32_t min, int32_t max) const
{
    if (min >= max)
        return min;
    uint32_t const range = static_cast<uint32_t>(static_cast<int64_t>(max) - min);
    unsigned const n = NetworkBitsUsed(range);
    uint64_t const full = (n >= 32) ? 0xFFFFFFFFull : ((1ull << n) - 1);
    uint32_t r;
    if (range >= full)
    {
        r = ReadBits(n);
    }
    else
    {
        uint32_t const half = 1u << (n - 1);
        uint32_t const low = half - 1;
        r = ReadBits(n - 1);
        // Undoes the shortening in WriteIntAsBits. For 0 to 4, range - low is 1: a first read of
        // 1, 2 or 3 is complete, while 0 needs one more bit, which turns it into 4 if set.
        if (r < range - low && ReadBits(1))
            r += half;
    }
    if (r > range)
    {
        m_ReadFailed = true;
        r = 0;
    }
    // Added in 64 bits, since r alone may exceed the int32_t range when min is negative.
    return static_cast<int32_t>(static_cast<int64_t>(min) + r);
}

unsigned CNetworkMessageStream::ReadAndTranslateListIndexBits(CVirtualArray* list) const
{
    if (!list)
    {
        m_ReadFailed = true;
        return 0xFFFFFFFFu;
    }
    if (!m_pRemap->GetListHeaderHasBeenSent(list))
    {
        uint32_t count = 0;
        if (!ReadRaw(&count))
            return 0xFFFFFFFFu;
        // Checked before the header is recorded, because recording allocates an entry for each
        // item announced. A refused count leaves the list without a header.
        if (count > kMaxListCount || count == 0)
        {
            ReportError(list, "");
            return 0xFFFFFFFFu;
        }
        m_pRemap->SetListHeaderHasBeenSent(list, count);
    }
    unsigned const count = m_pRemap->GetOldListSize(list);
    unsigned old = 0;
    if (count > 1)
        old = static_cast<unsigned>(ReadIntAsBits(0, static_cast<int32_t>(count - 1)));
    // A failed index read returns a plausible 0, so the flag has to be checked before that value
    // is used.
    if (m_ReadFailed)
        return 0xFFFFFFFFu;
    if (!m_pRemap->GetListItemHasBeenSent(list, old))
    {
        char const* name = ReadStringInline();
        if (m_ReadFailed)
            return 0xFFFFFFFFu;
        // The index is already within the announced count, so a refusal here means the local list
        // lacks the name.
        if (!m_pRemap->AddMapping(list, old, name))
        {
            ReportError(list, name);
            return 0xFFFFFFFFu;
        }
    }
    // If the sender's item 4 has a name found locally at 2, this and each later 4 become 2.
    return m_pRemap->GetNewIndex(list, old);
}

// A malformed message is refused: the reads fail and the reason is kept, in
// the texts the engine has always used for it.
void CNetworkMessageStream::ReportError(CVirtualArray* list, char const* name) const
{
    // The read fails whatever text results; with a null list the stored reason is empty.
    m_ReadFailed = true;
    char const* type = m_pCurrentTypeName ? m_pCurrentTypeName : "(NULL)";
    char const* value = name ? name : "";
    char const* closing =
        "\r\n\r\nThis error could also be caused by a disruption in the network link.\r\nOr this error "
        "could also be caused by a computer that does not respond for a long period of time which "
        "can happen when running an \"editor\" version of the game with data that has not been "
        "compiled yet. (the first time you load a level)";
    CJString text;
    if (list && list == m_pMessageTypes)
    {
        // The name is quoted only if it has at least two characters, all from 0x20 to 0x7E.
        // Anything else, including the empty name passed for a bad count, gets the improperly
        // formatted text.
        bool printable = strlen(value) >= 2;
        for (char const* p = value; *p && printable; ++p)
            printable = *p >= 0x20 && *p <= 0x7E;
        text = "Encountered fatal error while trying to process a message from a networked computer.  ";
        if (printable)
        {
            text += "A message of type \"";
            text += value;
            text +=
                "\" was received but no handler for such a message could be found.  This usually means you "
                "do "
                "not have the same version of the game as the other networked computer.  But this could also "
                "mean there is an error in the \"";
            text += type;
            text += "\" message handler code.";
        }
        else
        {
            text += "Received an improperly formatted message of type \"";
            text += type;
            text +=
                "\"  This usually means there is a bug in the code that generates and/or handles message of "
                "that type.";
        }
        text += closing;
    }
    else if (list)
    {
        // The list's own not-found report, naming the networked computer.
        CLastPropertyFileScope scope;
        // Set before the report is requested, so that the report can name this source in place of
        // a file.
        LastPropertyFileOpened = "Networked Computer ";
        LastPropertyFileOpened += type;
        text = list->GetNotFoundReport(value, false);
    }
    m_LastError = text;
}

void CNetworkMessageStream::ReportMalformed(char const* why) const
{
    m_ReadFailed = true;
    // Replaces any earlier reason; null leaves an empty one.
    m_LastError = why ? why : "";
}
