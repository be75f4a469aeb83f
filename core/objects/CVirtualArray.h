#pragma once
// The common face of every indexed list of named items: registered classes,
// a class's properties, dynamic properties, object lists, code tables and
// lists of named numbers. Names compare case-insensitively.

#include <cstdint>
#include <vector>

#include "core/text/CJString.h"

class CObject;
class CClassInfo;
class CNewFileOptions;
class CVirtualTree;

class CVirtualArray
{
public:
    static constexpr unsigned kNotFound = 0xFFFFFFFFu;

    CVirtualArray();
    virtual ~CVirtualArray();

    virtual char const* GetString(unsigned i) const = 0;
    virtual CJString GetJString(unsigned i) const = 0;
    virtual CJString const* GetpJString(unsigned i) const;
    virtual CJString const& GetToolTip(unsigned i) const;
    virtual CJString GetDisplayString(unsigned i) const;
    virtual void SetToolTip(unsigned i, CJString const& text);
    virtual unsigned Find(char const* name, unsigned hint = kNotFound) const = 0;
    virtual unsigned Find(CJString const& name, unsigned hint = kNotFound) const = 0;
    virtual unsigned FindNoFail(char const* name, unsigned hint = kNotFound) const;
    virtual unsigned FindNoFail(CJString const& name, unsigned hint = kNotFound) const;
    virtual CJString GetListName() const;
    virtual char const* GetRootFolderPath() const;
    virtual bool ContainsCObjects() const;
    virtual CObject* GetCObject(unsigned i);
    virtual CClassInfo* GetCObjectsClassInfo(unsigned i) const;
    virtual CObject* GetRootParentCObject(unsigned i);
    virtual bool ObjectIsLoaded(unsigned i) const;
    virtual bool ObjectIsLoading(unsigned i) const;
    virtual CVirtualTree* GetVirtualTree();
    virtual void PreloadItemNow(unsigned i);
    virtual bool CanPreview() const;
    virtual CJString GetPreviewButtonName() const;
    virtual void Preview(unsigned i);
    virtual void NotifyPreviewValueChanged(unsigned i);
    virtual void RemoveAll();
    virtual unsigned Add(char const* name);
    virtual unsigned Add(CJString const& name);
    virtual CNewFileOptions* AlocateAndSetNewFileOptions();
    virtual unsigned AddUsingNewFileOptions(CNewFileOptions* options);
    virtual bool CanAddBlank(bool* blank) const;
    virtual void Remove(unsigned i);
    virtual void Swap(unsigned i, unsigned j);
    virtual unsigned GetNumItems() const = 0;
    virtual bool IsSelectable(unsigned long i) const;
    virtual void SetIsSelectable(unsigned long i, bool selectable);
    virtual bool IsVisible(unsigned long i) const;
    virtual unsigned FindBinSearchOnly(char const* name, unsigned hint = kNotFound) const;
    virtual unsigned FindBinSearchOnly(CJString const& name, unsigned hint = kNotFound) const;
    virtual unsigned FindBinSearchThenLegacy(char const* name, unsigned hint = kNotFound) const;
    virtual unsigned FindBinSearchThenLegacy(CJString const& name, unsigned hint = kNotFound) const;
    virtual unsigned FindLegacyName(char const* name) const;
    virtual unsigned FindLegacyName(CJString const& name) const;
    virtual bool CanAddBlank() const;

    // The list's number for the network stream, issued on first request.
    unsigned GetListID();
    // Ends the process when two items share a file name.
    void AssertThatEachFileNameIsUnique() const;
    // The text of FindNoFail's report for a name the list does not hold,
    // naming LastPropertyFileOpened as the source.
    CJString GetNotFoundReport(char const* name, bool jstringForm) const;

    static unsigned sm_NexListIdToIssue;

protected:
    // Linear find: the hint, then every item, then the file-name fallback.
    unsigned LinearFind(char const* name, unsigned hint) const;
    [[noreturn]] void ReportNotFound(char const* name, bool jstringForm) const;

private:
    unsigned m_ListId; // kNotFound until first asked for
};

// A virtual array whose items may be kept sorted for binary search.
class CSimpleVirtualArray : public CVirtualArray
{
public:
    CSimpleVirtualArray();
    unsigned Find(char const* name, unsigned hint = kNotFound) const override;
    unsigned Find(CJString const& name, unsigned hint = kNotFound) const override;
    using CVirtualArray::FindNoFail;
    bool IsSorted() const { return m_Sorted; }
    void SetSorted(bool sorted) { m_Sorted = sorted; }

protected:
    bool m_Sorted; // items are in ascending case-insensitive order
};

// A read-only view over a static table of rows ended by a null name.
class CStaticContentsList : public CVirtualArray
{
public:
    CStaticContentsList(char const* const* names, unsigned rowStrideInBytes, uint32_t const* codes,
                        char const* const* legacyNames);
    char const* GetString(unsigned i) const override;
    CJString GetJString(unsigned i) const override;
    unsigned Find(char const* name, unsigned hint = kNotFound) const override;
    unsigned Find(CJString const& name, unsigned hint = kNotFound) const override;
    unsigned GetNumItems() const override { return m_RowCount; }
    // The code of row i (0 when the table has no codes).
    uint32_t GetCode(unsigned i) const;
    // The row whose code is the given one, kNotFound when none.
    unsigned FindCode(uint32_t code) const;

private:
    char const* RowName(unsigned i) const;
    char const* RowLegacyName(unsigned i) const;

    char const* const* m_pNames;       // name of the first row
    unsigned m_StrideWords;            // row stride in pointer-sized words
    uint32_t const* m_pCodes;          // code of the first row, may be null
    char const* const* m_pLegacyNames; // legacy name of the first row, may be null
    unsigned m_RowCount;               // rows before the first null name
    std::vector<uint32_t> m_NameLengths; // each row's name length, so that most rows are passed by it
};

// One row of a named-code table.
struct CCodeStringTable
{
    uint32_t m_Code;           // the value stored in fields
    char const* m_pName;       // the name written in files; null ends the table
    char const* m_pLegacyName; // an older name still accepted, or null
};

class CCodeTableList : public CStaticContentsList
{
public:
    explicit CCodeTableList(CCodeStringTable const* table);
};

// The system cursor types as a named list (the rows come from the platform
// layer).
extern CCodeTableList g_SystemCursorTypeTable;

struct CDynamicListItemBase
{
    CJString m_Name;    // the item's name
    CJString m_ToolTip; // shown by list views
    bool m_Selectable;  // true when created
};

template <class T> struct CTypedDynamicListItem : public CDynamicListItemBase
{
    T m_Data;
};

// A growable list of owned, named items carrying a value.
template <class T> class CTypedDynamicList : public CVirtualArray
{
public:
    ~CTypedDynamicList() override { RemoveAll(); }

    char const* GetString(unsigned i) const override
    {
        return i < m_Items.size() ? m_Items[i]->m_Name.GetCharPtr() : nullptr;
    }
    CJString GetJString(unsigned i) const override
    {
        return i < m_Items.size() ? m_Items[i]->m_Name : CJString();
    }
    CJString const* GetpJString(unsigned i) const override
    {
        return i < m_Items.size() ? &m_Items[i]->m_Name : nullptr;
    }
    CJString const& GetToolTip(unsigned i) const override
    {
        return i < m_Items.size() ? m_Items[i]->m_ToolTip : CVirtualArray::GetToolTip(i);
    }
    void SetToolTip(unsigned i, CJString const& text) override
    {
        if (i < m_Items.size())
            m_Items[i]->m_ToolTip = text;
    }
    bool IsSelectable(unsigned long i) const override
    {
        return i < m_Items.size() ? m_Items[i]->m_Selectable : false;
    }
    void SetIsSelectable(unsigned long i, bool selectable) override
    {
        if (i < m_Items.size())
            m_Items[i]->m_Selectable = selectable;
    }
    unsigned Find(CJString const& name, unsigned hint = kNotFound) const override
    {
        unsigned const count = GetNumItems();
        if (hint < count && m_Items[hint]->m_Name.CompareNoCase(name) == 0)
            return hint;
        for (unsigned i = 0; i < count; ++i)
            if (m_Items[i]->m_Name.CompareNoCase(name) == 0)
                return i;
        return FindLegacyName(name);
    }
    unsigned Find(char const* name, unsigned hint = kNotFound) const override
    {
        return Find(CJString(name), hint);
    }
    unsigned FindData(T data) const
    {
        for (unsigned i = 0; i < GetNumItems(); ++i)
            if (m_Items[i]->m_Data == data)
                return i;
        return kNotFound;
    }
    unsigned Add(char const* name) override { return Add(name, T()); }
    unsigned Add(CJString const& name) override { return Add(name.GetCharPtr(), T()); }
    unsigned Add(char const* name, T data)
    {
        CTypedDynamicListItem<T>* item = new CTypedDynamicListItem<T>();
        item->m_Name = name;
        item->m_Selectable = true;
        item->m_Data = data;
        m_Items.push_back(item);
        return GetNumItems() - 1;
    }
    void Remove(unsigned i) override
    {
        if (i >= m_Items.size())
            return;
        delete m_Items[i];
        m_Items.erase(m_Items.begin() + i);
    }
    void RemoveAll() override
    {
        while (!m_Items.empty())
        {
            delete m_Items.back();
            m_Items.pop_back();
        }
    }
    void Swap(unsigned i, unsigned j) override
    {
        if (i < m_Items.size() && j < m_Items.size())
            std::swap(m_Items[i], m_Items[j]);
    }
    T GetData(unsigned i) const { return i < m_Items.size() ? m_Items[i]->m_Data : T(); }
    unsigned GetNumItems() const override { return static_cast<unsigned>(m_Items.size()); }

private:
    std::vector<CTypedDynamicListItem<T>*> m_Items; // owned
};

// The list of named unsigned values.
class CDynamicList : public CTypedDynamicList<unsigned int>
{
};

// Old item names that map to an index.
class CRemapList
{
public:
    struct CRemapListItem
    {
        CJString m_Name; // the old name
        unsigned m_Index;
    };
    ~CRemapList();
    void Add(char const* name, unsigned index);
    unsigned Find(char const* name) const;
    unsigned GetCount() const { return static_cast<unsigned>(m_Items.size()); }

private:
    std::vector<CRemapListItem*> m_Items; // owned
};

// Chooses which items of a list a list view shows.
class CListFilter
{
public:
    virtual ~CListFilter() {}
    virtual bool ShouldItemBeIncluded(CVirtualArray* list, unsigned int index) const = 0;
    virtual bool ShouldFolderBeIncluded(CJString const&) const { return true; }
};
