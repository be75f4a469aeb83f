// Directory enumeration: what to list (CFileEnumInputs), what each listed
// file carries (CFileInfo), and who takes the names (CEnumerateFilesCallback
// and its implementations). CFile::EnumerateFiles lists the disk first and
// then the mounted archives, so a callback that rejects names it already
// took keeps the disk's copy of a name.
#pragma once

#include "core/text/CJString.h"

#include <cstdint>
#include <vector>

class CFileEnumInputs
{
public:
    // 0: into every sub-folder; 1: into sub-folders not beginning with '-';
    // anything else: no sub-folders.
    typedef unsigned CRecurseFoldersFlags;
    enum : unsigned
    {
        RECURSE_ALL = 0,
        RECURSE_SKIP_DASH_FOLDERS = 1,
        RECURSE_NONE = 2,
    };
    static const unsigned kMaxExtensions = 5;

    CFileEnumInputs();

    void SetFileLookInAndExtension(char const* lookIn, char const* ext);
    void SetFolderLookIn(char const* lookIn, bool dashFoldersOnly);
    void AppendAdditionalExtension(char const* ext);
    void ChangeLookIn(char const* lookIn) { m_pLookInPath = lookIn; }
    void SetRecurseOptions(CRecurseFoldersFlags flags) { m_RecurseFolders = flags; }
    void SetPathAndNameFlag(unsigned flag) { m_PathAndName = flag; }
    void SetFolderPrefix(char const* prefix) { m_pFolderPrefix = prefix; }

    char const* GetpLookInPath() const { return m_pLookInPath ? m_pLookInPath : ""; }
    char const* GetpFolderPrefix() const { return m_pFolderPrefix ? m_pFolderPrefix : ""; }
    unsigned GetNumExtensions() const { return m_NumExtensions; }
    CJString const& GetpExtension(unsigned i) const { return m_Extensions[i < kMaxExtensions ? i : 0]; }
    unsigned GetFilesOrFolders() const { return m_FilesOrFolders; }
    CRecurseFoldersFlags GetRecurseFoldersFlag() const { return m_RecurseFolders; }
    unsigned GetPathAndNameFlag() const { return m_PathAndName; }

    // Why the last listing with these inputs is not whole: the error number
    // of the first system call that failed as the disk was listed (a folder
    // that could not be opened or read to its end, an entry that could not
    // be looked at); 0 when the listing is whole. A folder that is not
    // there lists nothing, which is whole.
    int GetSystemError() const { return m_SystemError; }
    void SetSystemError(int error) { m_SystemError = error; }

private:
    CRecurseFoldersFlags m_RecurseFolders = RECURSE_SKIP_DASH_FOLDERS; // which sub-folders are entered
    unsigned m_FilesOrFolders = 0;                                     // 0: list files; 1: list folders
    unsigned m_PathAndName = 0;            // 0: names with their folder part; 1: bare names
    char const* m_pLookInPath = nullptr;   // folder to list (borrowed)
    char const* m_pFolderPrefix = nullptr; // names must begin with it (borrowed); "" for none
    unsigned m_NumExtensions = 0;          // 0 to 5
    CJString m_Extensions[kMaxExtensions]; // without leading '.'
    int m_SystemError = 0;                 // see GetSystemError
};

// What the callback receives for each file.
struct CFileInfo
{
    uint32_t size;          // bytes
    uint64_t lastWriteTime; // 100-nanosecond units since 1601-01-01
};

class CEnumerateFilesCallback
{
public:
    virtual ~CEnumerateFilesCallback() {}
    virtual unsigned GetCount() const = 0;
    virtual void ProcessFileCallBack(char const* name, CFileInfo* info) = 0;
    virtual bool IsFileNameInList(char const* name) = 0;

    // 0 without taking the name when it was taken already; otherwise takes it
    // and returns 1.
    int ProcessFile(char const* name, unsigned long size, unsigned long long time);
};

// Counts every name, duplicates included, so that callers can size a table.
class CRoughFileCounter : public CEnumerateFilesCallback
{
public:
    unsigned GetCount() const override { return m_Count; }
    void ProcessFileCallBack(char const*, CFileInfo*) override { ++m_Count; }
    bool IsFileNameInList(char const*) override { return false; }

private:
    unsigned m_Count = 0;
};

// Names into the caller's table of fixed-size slots. A name longer than the
// slot allows ends the process with the "Illegal file name" report.
class CEnumerateFilesToStaticArray : public CEnumerateFilesCallback
{
public:
    CEnumerateFilesToStaticArray(char* names, unsigned long* sizes, unsigned slotSize, unsigned maxCount);
    unsigned GetCount() const override { return m_Count; }
    void ProcessFileCallBack(char const* name, CFileInfo* info) override;
    bool IsFileNameInList(char const* name) override;

private:
    unsigned m_Count;         // names taken
    unsigned m_MaxCount;      // slots in the table
    unsigned m_MaxNameLength; // slot size less the terminator
    char* m_pNames;           // caller's table of slots
    unsigned long* m_pSizes;  // caller's size table, or null
    unsigned m_SlotSize;      // bytes per slot
};

// One listed file.
struct CFileNameArrayItem
{
    CJString name;          // as reported
    uint32_t size;          // bytes
    uint64_t lastWriteTime; // 100-nanosecond units since 1601-01-01
};

// A list of listed files that rejects names it holds already (case-
// insensitively, through a hash of the folded names, so that de-duplication
// of large listings is linear).
class CFileNameArray
{
public:
    CFileNameArray() {}
    virtual ~CFileNameArray();

    // Lists anew; where the system failed the listing, the inputs tell its
    // error and the list is short.
    void BuildList(CFileEnumInputs* inputs, unsigned mode);
    void DeleteAll();

    unsigned GetCount() const { return (unsigned)m_Items.size(); }
    unsigned GetNumItems() const { return GetCount(); }
    CJString GetFileNameString(unsigned i) const { return m_Items[i]->name; }
    CJString GetJString(unsigned i) const { return m_Items[i]->name; }
    char const* GetString(unsigned i) const { return m_Items[i]->name.GetCharPtr(); }
    char const* GetFileNameCharPtr(unsigned i) const { return m_Items[i]->name.GetCharPtr(); }
    uint32_t GetFileSize(unsigned i) const { return m_Items[i]->size; }
    uint64_t GetLastWriteFileTime(unsigned i) const { return m_Items[i]->lastWriteTime; }

    unsigned EnumerateFilesCallbackGetCount() const { return GetCount(); }
    void EnumerateFilesCallbackProcessFileCallBack(char const* name, CFileInfo* info);
    bool EnumerateFilesCallbackIsFileNameInList(char const* name);

private:
    std::vector<CFileNameArrayItem*> m_Items;     // owned
    std::vector<std::vector<unsigned>> m_Buckets; // hash of folded name -> item indexes
};

// Adapts a list with the three EnumerateFilesCallback... operations.
template <class TList> class CEnumerateFilesCallbackTemplate : public CEnumerateFilesCallback
{
public:
    explicit CEnumerateFilesCallbackTemplate(TList* list) : m_pList(list) {}
    unsigned GetCount() const override { return m_pList->EnumerateFilesCallbackGetCount(); }
    void ProcessFileCallBack(char const* name, CFileInfo* info) override
    {
        m_pList->EnumerateFilesCallbackProcessFileCallBack(name, info);
    }
    bool IsFileNameInList(char const* name) override
    {
        return m_pList->EnumerateFilesCallbackIsFileNameInList(name);
    }

private:
    TList* m_pList;
};
