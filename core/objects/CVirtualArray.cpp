/*
 * Finds named items by index, hint or name, ignoring letter case, and reports names that cannot be
 * found. The base class gives neutral answers for optional features, while derived lists supply
 * GetString, GetNumItems and Find, on which the shared searches and reports are built. The
 * searches behind Find try the full name first, by scan or by bisection, and then fall back to
 * comparing just the file-name part. FindNoFail goes through the virtual Find and ends the process
 * with a long report when the answer is kNotFound. The remap list at the end stands apart and maps
 * names to stored indexes.
 */
#include "core/objects/CVirtualArray.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/objects/CObject.h"
#include "core/objects/NameMatch.h"
#include "os/FatalReport.h"
#include "core/cursor/SystemCursorTypes.h"

// Shared by all lists and raised by one for each number issued, so a list's number depends on the
// order in which lists first ask.
unsigned CVirtualArray::sm_NexListIdToIssue = 0;

namespace
{
// The file-name part of a name: the text after its last '/' or '\'.
char const* FileNamePart(char const* name)
{
    // A null name becomes the empty string, so the result of GetString can be passed in without a
    // check.
    if (!name)
        return "";
    char const* part = name;
    // Each separator moves part past itself, so the last one wins: "art\hero/Run.txt" gives
    // "Run.txt", and a name that ends in a separator gives "".
    for (char const* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    return part;
}

bool SameName(char const* a, char const* b)
{
    // Null and empty names count as equal here. The replacement is needed because EqualNoCase
    // reads through both pointers at once.
    return EqualNoCase(a ? a : "", b ? b : "");
}

CJString const& EmptyText()
{
    // GetToolTip returns a reference, so the empty text has to outlive the call.
    static CJString s_Empty;
    return s_Empty;
}
} // namespace

// ---------------------------------------------------------------------------
// CVirtualArray

CVirtualArray::CVirtualArray() : m_ListId(kNotFound) {}
CVirtualArray::~CVirtualArray() {}

CJString const* CVirtualArray::GetpJString(unsigned) const
{
    return nullptr;
}
CJString const& CVirtualArray::GetToolTip(unsigned) const
{
    return EmptyText();
}
CJString CVirtualArray::GetDisplayString(unsigned i) const
{
    // GetJString is virtual, so a list that overrides just that one changes its display text as
    // well.
    return GetJString(i);
}
void CVirtualArray::SetToolTip(unsigned, CJString const&) {}
CJString CVirtualArray::GetListName() const
{
    return CJString();
}
char const* CVirtualArray::GetRootFolderPath() const
{
    return nullptr;
}
bool CVirtualArray::ContainsCObjects() const
{
    return false;
}
CObject* CVirtualArray::GetCObject(unsigned)
{
    return nullptr;
}
CClassInfo* CVirtualArray::GetCObjectsClassInfo(unsigned) const
{
    return nullptr;
}
CObject* CVirtualArray::GetRootParentCObject(unsigned i)
{
    // Goes through the virtual GetCObject, so a list without a notion of parents answers with the
    // item's own object.
    return GetCObject(i);
}
bool CVirtualArray::ObjectIsLoaded(unsigned) const
{
    return false;
}
bool CVirtualArray::ObjectIsLoading(unsigned) const
{
    return false;
}
CVirtualTree* CVirtualArray::GetVirtualTree()
{
    return nullptr;
}
void CVirtualArray::PreloadItemNow(unsigned) {}
bool CVirtualArray::CanPreview() const
{
    return false;
}
CJString CVirtualArray::GetPreviewButtonName() const
{
    return CJString();
}
void CVirtualArray::Preview(unsigned) {}
void CVirtualArray::NotifyPreviewValueChanged(unsigned) {}
void CVirtualArray::RemoveAll() {}
unsigned CVirtualArray::Add(char const*)
{
    // kNotFound tells the caller that nothing was added; a list that can grow overrides both forms
    // of Add.
    return kNotFound;
}
unsigned CVirtualArray::Add(CJString const&)
{
    return kNotFound;
}
CNewFileOptions* CVirtualArray::AlocateAndSetNewFileOptions()
{
    return nullptr;
}
unsigned CVirtualArray::AddUsingNewFileOptions(CNewFileOptions*)
{
    return kNotFound;
}
bool CVirtualArray::CanAddBlank(bool*) const
{
    return false;
}
void CVirtualArray::Remove(unsigned) {}
void CVirtualArray::Swap(unsigned, unsigned) {}
bool CVirtualArray::IsSelectable(unsigned long) const
{
    // Items are selectable by default, and the setter below keeps nothing. A list with a flag per
    // item must override both, as CTypedDynamicList does.
    return true;
}
void CVirtualArray::SetIsSelectable(unsigned long, bool) {}
bool CVirtualArray::IsVisible(unsigned long) const
{
    return true;
}
bool CVirtualArray::CanAddBlank() const
{
    return false;
}

unsigned CVirtualArray::GetListID()
{
    // kNotFound doubles as the mark for "no number yet". Once issued, the number is kept, so later
    // calls leave the counter alone.
    if (m_ListId == kNotFound)
        m_ListId = sm_NexListIdToIssue++;
    return m_ListId;
}

unsigned CVirtualArray::LinearFind(char const* name, unsigned hint) const
{
    unsigned const count = GetNumItems();
    // The hint is a guess that is still checked against the name. The default hint, kNotFound,
    // fails the range test and leads straight to the scan.
    if (hint < count && SameName(GetString(hint), name))
        return hint;
    // With duplicate names the lowest index wins, unless the hint already named a later one.
    for (unsigned i = 0; i < count; ++i)
        if (SameName(GetString(i), name))
            return i;
    return FindLegacyName(name);
}

unsigned CVirtualArray::FindLegacyName(char const* name) const
{
    // Both sides are cut to their file names, so "old/Tree.txt" finds "new\tree.txt". If several
    // folders hold the same file name, the first in list order is returned.
    char const* wanted = FileNamePart(name);
    unsigned const count = GetNumItems();
    for (unsigned i = 0; i < count; ++i)
        if (SameName(FileNamePart(GetString(i)), wanted))
            return i;
    return kNotFound;
}

unsigned CVirtualArray::FindLegacyName(CJString const& name) const
{
    return FindLegacyName(name.GetCharPtr());
}

// Needs the items in ascending strcasecmp order; otherwise an item that is present can be missed.
// With duplicates, the one probed first is returned, not necessarily the lowest index.
unsigned CVirtualArray::FindBinSearchOnly(char const* name, unsigned hint) const
{
    unsigned const count = GetNumItems();
    if (count == 0)
        return kNotFound;
    if (!name)
        name = "";
    // Signed bounds: hi may drop below lo (and below zero) without wrapping.
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(count) - 1;
    int64_t probe;
    // '!' sorts before letters and digits in ASCII, so such a name is sought at the front of the
    // list, ahead of any hint.
    if (name[0] == '!')
        probe = 0;
    else if (hint < count)
        probe = hint;
    else
        probe = hi / 2;
    // probe lies between lo and hi on each pass. With five items and no hint the search starts at
    // 2; if that item sorts before the name, lo becomes 3 and the next probe is (3 + 4) / 2 = 3.
    while (lo <= hi)
    {
        // An item without a name compares as the empty string, which sorts first.
        int const cmp = strcasecmp(
            GetString(static_cast<unsigned>(probe)) ? GetString(static_cast<unsigned>(probe)) : "", name);
        if (cmp == 0)
            return static_cast<unsigned>(probe);
        if (cmp < 0)
            lo = probe + 1;
        else
            hi = probe - 1;
        // If hi has dropped to -1 while lo is 0, the division gives 0, but the loop condition
        // fails before that probe is used.
        probe = (lo + hi) / 2;
    }
    return kNotFound;
}

unsigned CVirtualArray::FindBinSearchOnly(CJString const& name, unsigned hint) const
{
    return FindBinSearchOnly(name.GetCharPtr(), hint);
}

unsigned CVirtualArray::FindBinSearchThenLegacy(char const* name, unsigned hint) const
{
    unsigned const found = FindBinSearchOnly(name, hint);
    // The linear fallback runs just on a miss, so names stored exactly keep the cost of the binary
    // search.
    return found != kNotFound ? found : FindLegacyName(name);
}

unsigned CVirtualArray::FindBinSearchThenLegacy(CJString const& name, unsigned hint) const
{
    return FindBinSearchThenLegacy(name.GetCharPtr(), hint);
}

unsigned CVirtualArray::FindNoFail(char const* name, unsigned hint) const
{
    // Find is virtual, so the derived list's own search order and fallbacks apply before the name
    // counts as missing.
    unsigned const found = Find(name, hint);
    if (found != kNotFound)
        return found;
    // ReportNotFound does not return, which is why this path yields no value.
    ReportNotFound(name, false);
}

unsigned CVirtualArray::FindNoFail(CJString const& name, unsigned hint) const
{
    unsigned const found = Find(name, hint);
    if (found != kNotFound)
        return found;
    ReportNotFound(name.GetCharPtr(), true);
}

void CVirtualArray::ReportNotFound(char const* name, bool jstringForm) const
{
    // The report is a temporary that lives until the end of this full expression, so its text
    // stays valid during the call.
    FatalSystemMessage("Fatal Not Found Error", GetNotFoundReport(name, jstringForm).GetCharPtr());
}

CJString CVirtualArray::GetNotFoundReport(char const* name, bool jstringForm) const
{
    char const* N = name ? name : "";
    CJString const L = GetListName();
    char const* R = GetRootFolderPath();
    char const* F = LastPropertyFileOpened.GetCharPtr();

    CJString text;
    auto append = [&text](char const* fmt, auto... args)
    {
        // The first call just measures the text and the second writes it. The buffer has one byte
        // more for the terminator: "abc" measures 3 and takes 4.
        int const n = snprintf(nullptr, 0, fmt, args...);
        if (n <= 0)
            return;
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        snprintf(buffer.data(), buffer.size(), fmt, args...);
        text += buffer.data();
    };

    append("The game is looking for some data or a file but can not find it.  The item we are looking for is "
           "\"%s\"",
           N);
    if (!L.IsEmpty())
    {
        append(" which should be in the \"%s\" list", L.GetCharPtr());
        // The folder is left out when it equals the list name, since the sentence would then say
        // the same thing twice.
        if (R && R[0] && strcasecmp(R, L.GetCharPtr()) != 0)
            append(" located in the \"%s\" folder", R);
    }
    else if (R && R[0])
    {
        append(" which should be in the \"%s\" folder", R);
    }
    unsigned const count = GetNumItems();
    if (count > 0)
    {
        append("\r\n\r\nThat list does contain the following items but \"%s\" is missing:", N);
        // Items 0 to 9 are listed at most; from eleven items on, the "..." line below stands for
        // the rest.
        for (unsigned i = 0; i < count && i < 10; ++i)
        {
            char const* item = GetString(i);
            append("\r\n %d) %s", static_cast<int>(i), item ? item : "");
        }
        if (count > 10)
            text += "\r\n ...";
    }
    else
    {
        text += "\r\n\r\n***List contains no items*** ";
    }
    if (F[0] == 0)
        text += "\r\n\r\nThe item was referenced by an unknown source";
    else
        append("\r\n\r\nThe item was referenced by \"%s\"", F);
    text += "\r\n\r\nThis could mean:";
    // The two forms of the report differ in the spelling of two words.
    char const* const possible = jstringForm ? "possible" : "possable";
    char const* const undelete = jstringForm ? "undelete" : "un-delete";
    append("\r\n\r\n   A) You recently got a new file, some art or a new application file, possibly \"%s\", and the "
           "new file requires some other new file, \"%s\", to make it work.  You should be able to get these "
           "other files by doing a get.  It is also %s that someone else did not check these files in yet.  If "
           "doing a get doesn't fix the problem them find out who changed \"%s\" and ask them to add the new "
           "\"%s\" files.",
           F, N, possible, F, N);
    text += "\r\n\r\n or";
    append("\r\n\r\n   B) You (or someone else) deleted \"%s\" but it is being used by \"%s\".  You need to %s "
           "\"%s\" or manually edit the text for \"%s\" to make it no longer reference \"%s\"",
           N, F, undelete, N, F, N);
    return text;
}

void CVirtualArray::AssertThatEachFileNameIsUnique() const
{
    unsigned const count = GetNumItems();
    for (unsigned i = 0; i < count; ++i)
    {
        // Starting at i + 1 compares each pair once and never an item with itself. The cost grows
        // with the square of the item count.
        for (unsigned j = i + 1; j < count; ++j)
        {
            // Folders are ignored, so "a/Door.txt" and "b\door.txt" clash. These are the names
            // FindLegacyName could not tell apart.
            if (!SameName(FileNamePart(GetString(i)), FileNamePart(GetString(j))))
                continue;
            CJString text("Found two items with the same name.\r\n\r\n");
            text += GetString(i) ? GetString(i) : "";
            text += "\r\n";
            text += GetString(j) ? GetString(j) : "";
            CJString const L = GetListName();
            char const* R = GetRootFolderPath();
            if (!L.IsEmpty())
            {
                text += "\r\n\r\nThe problem is in the \"";
                text += L;
                text += "\" list";
                if (R && R[0] && strcasecmp(R, L.GetCharPtr()) != 0)
                {
                    text += " located in the \"";
                    text += R;
                    text += "\" folder";
                }
            }
            // Does not return, so the first clashing pair is the one reported.
            FatalSystemMessage("Fatal Error", text.GetCharPtr());
        }
    }
}

// ---------------------------------------------------------------------------
// CSimpleVirtualArray

CSimpleVirtualArray::CSimpleVirtualArray() : m_Sorted(false) {}

unsigned CSimpleVirtualArray::Find(char const* name, unsigned hint) const
{
    // m_Sorted is a promise by whoever set it: SetSorted does not sort. Clear it before items go
    // out of order, or the search drops to the file-name fallback for names it misses.
    return m_Sorted ? FindBinSearchThenLegacy(name, hint) : LinearFind(name, hint);
}

unsigned CSimpleVirtualArray::Find(CJString const& name, unsigned hint) const
{
    return Find(name.GetCharPtr(), hint);
}

// ---------------------------------------------------------------------------
// CStaticContentsList

CStaticContentsList::CStaticContentsList(char const* const* names, unsigned rowStrideInBytes,
                                         uint32_t const* codes, char const* const* legacyNames)
    : m_pNames(names), m_StrideWords(rowStrideInBytes / sizeof(char const*)), m_pCodes(codes),
      m_pLegacyNames(legacyNames), m_RowCount(0)
{
    // With a stride of 0, RowName would give the first row for each index and the loop below would
    // never meet the null name. A 24-byte row with 8-byte pointers gives 3.
    if (m_StrideWords == 0)
        m_StrideWords = 1;
    if (m_pNames)
        while (char const* name = RowName(m_RowCount))
        {
            // Pushed in step with m_RowCount, because Find uses the row number as the index into
            // the lengths.
            m_NameLengths.push_back(static_cast<uint32_t>(strlen(name)));
            ++m_RowCount;
        }
}

char const* CStaticContentsList::RowName(unsigned i) const
{
    // Moves by whole rows from the first name: with 3 words of 8 bytes, row 2 lies 48 bytes on.
    // There is no range check, as the constructor has to read the closing row to stop.
    return *reinterpret_cast<char const* const*>(reinterpret_cast<char const*>(m_pNames) +
                                                 static_cast<size_t>(i) * m_StrideWords *
                                                     sizeof(char const*));
}

char const* CStaticContentsList::RowLegacyName(unsigned i) const
{
    // A table without a legacy column has nothing to step through.
    if (!m_pLegacyNames)
        return nullptr;
    return *reinterpret_cast<char const* const*>(reinterpret_cast<char const*>(m_pLegacyNames) +
                                                 static_cast<size_t>(i) * m_StrideWords *
                                                     sizeof(char const*));
}

uint32_t CStaticContentsList::GetCode(unsigned i) const
{
    // Codes sit in the same records as the names, so the step below is the row stride and not the
    // size of a code.
    if (!m_pCodes || i >= m_RowCount)
        return 0;
    return *reinterpret_cast<uint32_t const*>(reinterpret_cast<char const*>(m_pCodes) +
                                              static_cast<size_t>(i) * m_StrideWords * sizeof(char const*));
}

unsigned CStaticContentsList::FindCode(uint32_t code) const
{
    // Rows may share a code; the first one in table order is returned.
    for (unsigned i = 0; i < m_RowCount; ++i)
        if (GetCode(i) == code)
            return i;
    return kNotFound;
}

char const* CStaticContentsList::GetString(unsigned i) const
{
    // Keeps callers from reading the closing row or the memory after it.
    return i < m_RowCount ? RowName(i) : nullptr;
}

CJString CStaticContentsList::GetJString(unsigned i) const
{
    return CJString(GetString(i));
}

unsigned CStaticContentsList::Find(char const* name, unsigned hint) const
{
    char const* const wanted = name ? name : "";
    size_t const length = strlen(wanted);
    // The length test must come first: EqualNoCaseN reads exactly length bytes from both sides and
    // would run past the end of a shorter row name.
    if (hint < m_RowCount && m_NameLengths[hint] == length && EqualNoCaseN(RowName(hint), wanted, length))
        return hint;
    for (unsigned i = 0; i < m_RowCount; ++i)
        if (m_NameLengths[i] == length && EqualNoCaseN(RowName(i), wanted, length))
            return i;
    // Current names have all been tried by now, so a legacy name cannot hide a row whose current
    // name matches.
    if (m_pLegacyNames)
        for (unsigned i = 0; i < m_RowCount; ++i)
        {
            char const* legacy = RowLegacyName(i);
            if (legacy && SameName(legacy, name))
                return i;
        }
    // The last fallback works on the current names alone, cut to their file-name parts.
    return FindLegacyName(name);
}

// Searches like the text form: no caller relies on the old "never found".
unsigned CStaticContentsList::Find(CJString const& name, unsigned hint) const
{
    return Find(name.GetCharPtr(), hint);
}

// ---------------------------------------------------------------------------
// CCodeTableList

// A row is {code, name, legacy name}; on this platform a row is 24 bytes, so
// the columns are addressed through the row record rather than fixed offsets.
CCodeTableList::CCodeTableList(CCodeStringTable const* table)
    : CStaticContentsList(table ? &table->m_pName : nullptr, sizeof(CCodeStringTable),
                          table ? &table->m_Code : nullptr, table ? &table->m_pLegacyName : nullptr)
{
}

// The pointer shapes the desktop draws, by name.
CCodeTableList g_SystemCursorTypeTable(GetSystemCursorTypeRows());

// ---------------------------------------------------------------------------
// CRemapList

CRemapList::~CRemapList()
{
    // Frees the records that Add allocated.
    for (CRemapListItem* item : m_Items)
        delete item;
}

void CRemapList::Add(char const* name, unsigned index)
{
    CRemapListItem* item = new CRemapListItem();
    item->m_Name = name;
    item->m_Index = index;
    m_Items.push_back(item);
}

unsigned CRemapList::Find(char const* name) const
{
    // The result is the index stored with the name, not the position in m_Items. When a name was
    // added twice, the earlier entry wins.
    for (CRemapListItem const* item : m_Items)
        if (item->m_Name.CompareNoCase(name) == 0)
            return item->m_Index;
    return CVirtualArray::kNotFound;
}
