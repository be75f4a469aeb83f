#include "core/files/CFileEnumInputs.h"
#include "core/text/TextFunctions.h"

#include "core/files/ArchiveHooks.h"
#include "core/files/CFile.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"
#include "os/FatalReport.h"
#include "os/FileWorkFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

CFileEnumInputs::CFileEnumInputs() {}

void CFileEnumInputs::SetFileLookInAndExtension(char const* lookIn, char const* ext)
{
    m_FilesOrFolders = 0;
    m_pLookInPath = lookIn;
    m_pFolderPrefix = "";
    m_NumExtensions = 1;
    m_Extensions[0] = ext ? ext : "";
}

void CFileEnumInputs::SetFolderLookIn(char const* lookIn, bool dashFoldersOnly)
{
    m_FilesOrFolders = 1;
    m_pLookInPath = lookIn;
    m_pFolderPrefix = dashFoldersOnly ? "-" : "";
    m_NumExtensions = 1;
    m_Extensions[0] = "";
}

void CFileEnumInputs::AppendAdditionalExtension(char const* ext)
{
    if (m_NumExtensions >= kMaxExtensions)
        return;
    if (ext && *ext == '.')
        ++ext;
    m_Extensions[m_NumExtensions++] = ext ? ext : "";
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

int CEnumerateFilesCallback::ProcessFile(char const* name, unsigned long size, unsigned long long time)
{
    if (IsFileNameInList(name))
        return 0;
    CFileInfo info;
    info.size = (uint32_t)size;
    info.lastWriteTime = time;
    ProcessFileCallBack(name, &info);
    return 1;
}

CEnumerateFilesToStaticArray::CEnumerateFilesToStaticArray(char* names, unsigned long* sizes,
                                                           unsigned slotSize, unsigned maxCount)
    : m_Count(0), m_MaxCount(slotSize ? maxCount : 0), m_MaxNameLength(slotSize ? slotSize - 1 : 0),
      m_pNames(names), m_pSizes(sizes), m_SlotSize(slotSize)
{
}

void CEnumerateFilesToStaticArray::ProcessFileCallBack(char const* name, CFileInfo* info)
{
    if (m_Count >= m_MaxCount)
        return;
    size_t length = strlen(name);
    if (length > m_MaxNameLength)
    {
        char text[FILE_PATH_MAX + 128];
        snprintf(text, sizeof text,
                 "\"%s\" is an illegal file name because it is more than %d characters long", name,
                 (int)m_MaxNameLength);
        FatalSystemMessage("Illegal file name", text);
    }
    memcpy(m_pNames + (size_t)m_Count * m_SlotSize, name, length + 1);
    if (m_pSizes)
        m_pSizes[m_Count] = info->size;
    ++m_Count;
}

bool CEnumerateFilesToStaticArray::IsFileNameInList(char const* name)
{
    for (unsigned i = 0; i < m_Count; ++i)
        if (strcasecmp(m_pNames + (size_t)i * m_SlotSize, name) == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// File name list
// ---------------------------------------------------------------------------

CFileNameArray::~CFileNameArray()
{
    DeleteAll();
}

void CFileNameArray::DeleteAll()
{
    for (CFileNameArrayItem* item : m_Items)
        delete item;
    m_Items.clear();
    m_Buckets.clear();
}

void CFileNameArray::BuildList(CFileEnumInputs* inputs, unsigned mode)
{
    DeleteAll();
    CEnumerateFilesCallbackTemplate<CFileNameArray> callback(this);
    CFile::EnumerateFiles(&callback, inputs, mode);
}

void CFileNameArray::EnumerateFilesCallbackProcessFileCallBack(char const* name, CFileInfo* info)
{
    CFileNameArrayItem* item = new CFileNameArrayItem;
    item->name = name;
    item->size = info->size;
    item->lastWriteTime = info->lastWriteTime;
    unsigned index = (unsigned)m_Items.size();
    m_Items.push_back(item);
    if (m_Buckets.size() < m_Items.size())
    {
        // Rehash at a load factor of one.
        std::vector<std::vector<unsigned>> buckets(m_Buckets.empty() ? 64 : m_Buckets.size() * 2);
        for (unsigned i = 0; i < index; ++i)
            buckets[FoldedHash(m_Items[i]->name.GetCharPtr()) % buckets.size()].push_back(i);
        m_Buckets.swap(buckets);
    }
    m_Buckets[FoldedHash(name) % m_Buckets.size()].push_back(index);
}

bool CFileNameArray::EnumerateFilesCallbackIsFileNameInList(char const* name)
{
    if (m_Buckets.empty())
        return false;
    for (unsigned i : m_Buckets[FoldedHash(name) % m_Buckets.size()])
        if (strcasecmp(m_Items[i]->name.GetCharPtr(), name) == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Listing the disk
// ---------------------------------------------------------------------------

namespace
{
bool MatchesExtension(char const* name, CJString const& ext)
{
    size_t n = ext.GetLen();
    if (n == 0)
        return true;
    size_t length = strlen(name);
    if (length <= n || strcasecmp(name + length - n, ext.GetCharPtr()) != 0)
        return false;
    return ext.GetCharPtr()[0] == '.' || name[length - n - 1] == '.';
}

// A listing that the system fails is not whole: the first failure is kept
// in the inputs (and for the process), and the listing ends.
void ListingFailed(CFileEnumInputs* inputs, int error)
{
    error = error ? error : EIO;
    if (inputs->GetSystemError() == 0)
        inputs->SetSystemError(error);
    NoteFailedSystemCall("the listing of a folder", error);
}

// A folder opened for listing; null where there is none to list (gone
// since it was looked at), and where the system fails the opening, which
// is kept.
DIR* OpenListing(CFileEnumInputs* inputs, char const* path)
{
    errno = 0;
    DIR* dir = os::AgainIfInterrupted([&] { return opendir(path); });
    if (!dir && !IsNothingByThatName(errno, path))
        ListingFailed(inputs, errno);
    return dir;
}

// The next entry of the folder; null at its end, and where the system fails
// the read, which is kept.
dirent* NextEntry(CFileEnumInputs* inputs, DIR* dir)
{
    errno = 0;
    dirent* entry = readdir(dir);
    if (!entry && errno != 0)
        ListingFailed(inputs, errno);
    return entry;
}

// Whether the name could be looked at, its link followed; a name that leads
// nowhere (gone since it was listed, a link that dangles or goes round) is
// none, any other failure is kept.
bool LookAt(CFileEnumInputs* inputs, char const* path, struct stat* info)
{
    errno = 0;
    if (stat(path, info) == 0)
        return true;
    if (!IsNothingByThatName(errno, path))
        ListingFailed(inputs, errno);
    return false;
}

// The look at a folder about to be listed, its link followed. The look by
// name comes first, so that a system short of descriptors still answers
// that nothing is there. Where the system fails that look, the folder is
// opened for its listing and looked at by its descriptor, which answers as
// well: the open folder is handed back in opened. Only where that way fails
// too is the look's failure kept; an open that finds nothing there (or no
// folder) is that answer.
bool LookAtFolder(CFileEnumInputs* inputs, char const* path, struct stat* info, DIR** opened)
{
    *opened = nullptr;
    errno = 0;
    if (stat(path, info) == 0)
        return true;
    int const error = errno;
    if (IsNothingByThatName(error, path))
        return false;
    errno = 0;
    DIR* dir = os::AgainIfInterrupted([&] { return opendir(path); });
    if (!dir && IsNothingByThatName(errno, path))
        return false;
    if (dir && fstat(dirfd(dir), info) == 0)
    {
        *opened = dir;
        return true;
    }
    if (dir)
        closedir(dir);
    ListingFailed(inputs, error);
    return false;
}

// The folders the walk is in, from the look-in folder down, as the files
// they are: a link back up the path leads to one of them, and is not
// entered again.
struct FolderOnPath
{
    dev_t device; // the file system it is on
    ino_t inode;  // the folder there
};

bool IsOnPath(std::vector<FolderOnPath> const& path, struct stat const& info)
{
    for (FolderOnPath const& folder : path)
        if (folder.device == info.st_dev && folder.inode == info.st_ino)
            return true;
    return false;
}

// Lists lookIn (a folder, with its separator) and, as the inputs ask, the
// folders below it. looked: the look at the folder its caller made, or null.
void BuildFileList(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs, std::string const& lookIn,
                   size_t prefixLength, std::vector<FolderOnPath>& path, struct stat const* looked)
{
    if (inputs->GetSystemError() != 0)
        return;
    size_t cut = lookIn.find_last_of("/\\");
    std::string folderPart = cut == std::string::npos ? std::string() : lookIn.substr(0, cut + 1);
    std::string reportedFolder =
        prefixLength <= folderPart.size() ? folderPart.substr(prefixLength) : std::string();
    std::string openPath = lookIn.empty() ? std::string(".") : lookIn;
    char const* prefix = inputs->GetpFolderPrefix();
    size_t prefixTextLength = strlen(prefix);
    bool folders = inputs->GetFilesOrFolders() == 1;
    if (!os::EnterFileWorkFolderFor(openPath.c_str()))
        return;

    // Whether there is a folder to list is known before a descriptor is
    // asked for: a system short of descriptors answers that first.
    struct stat folder;
    DIR* opened = nullptr;
    if (looked)
        folder = *looked;
    else if (!LookAtFolder(inputs, openPath.c_str(), &folder, &opened))
        return;
    if (!S_ISDIR(folder.st_mode) || IsOnPath(path, folder))
    {
        if (opened)
            closedir(opened);
        return;
    }

    for (unsigned e = 0; e < inputs->GetNumExtensions(); ++e)
    {
        DIR* dir = opened ? opened : OpenListing(inputs, openPath.c_str());
        opened = nullptr;
        if (!dir)
            return;
        CJString const& ext = inputs->GetpExtension(e);
        while (dirent* entry = NextEntry(inputs, dir))
        {
            char const* name = entry->d_name;
            if (name[0] == '.')
                continue;
            if (prefixTextLength && strncmp(name, prefix, prefixTextLength) != 0)
                continue;
            if (!MatchesExtension(name, ext))
                continue;
            std::string full = lookIn + "/" + name;
            struct stat info;
            if (!LookAt(inputs, full.c_str(), &info) || S_ISDIR(info.st_mode) != folders)
                continue;
            uint64_t time = FileTimeFromUnixTime((int64_t)info.st_mtime);
            if (inputs->GetPathAndNameFlag() == 0)
                callback->ProcessFile((reportedFolder + name).c_str(), (unsigned long)info.st_size, time);
            else
                callback->ProcessFile(name, (unsigned long)info.st_size, time);
        }
        closedir(dir);
        if (inputs->GetSystemError() != 0)
            return;
    }

    unsigned recurse = inputs->GetRecurseFoldersFlag();
    if (recurse != CFileEnumInputs::RECURSE_ALL && recurse != CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS)
        return;
    bool zipOnly = !folders && inputs->GetNumExtensions() == 1 &&
                   strcasecmp(inputs->GetpExtension(0).GetCharPtr(), "ZIP") == 0;
    std::string const recursePath = folderPart.empty() ? std::string(".") : folderPart;
    DIR* dir = nullptr;
    if (recursePath != openPath)
    {
        // A look-in path with a name part: its folder is walked.
        if (!LookAtFolder(inputs, recursePath.c_str(), &folder, &dir))
            return;
        if (!S_ISDIR(folder.st_mode) || IsOnPath(path, folder))
        {
            if (dir)
                closedir(dir);
            return;
        }
    }
    if (!dir)
        dir = OpenListing(inputs, recursePath.c_str());
    if (!dir)
        return;
    path.push_back(FolderOnPath{folder.st_dev, folder.st_ino});
    while (inputs->GetSystemError() == 0)
    {
        dirent* entry = NextEntry(inputs, dir);
        if (!entry)
            break;
        char const* name = entry->d_name;
        if (strchr(name, '.'))
            continue;
        if (recurse == CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS && name[0] == '-')
            continue;
        if (zipOnly && strcasecmp(name, "cache") == 0)
            continue;
        std::string sub = folderPart + name;
        struct stat info;
        if (!LookAt(inputs, sub.c_str(), &info) || !S_ISDIR(info.st_mode))
            continue;
        BuildFileList(callback, inputs, sub + "/", prefixLength, path, &info);
    }
    path.pop_back();
    closedir(dir);
}
} // namespace

unsigned CFile::EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs, unsigned mode)
{
    inputs->SetSystemError(0);
    char const* lookIn = inputs->GetpLookInPath();
    std::string full;
    size_t prefixLength = 0;
    if (mode & FILEMODE_NAME_UNCHANGED)
        full = lookIn;
    else
    {
        full = pDataDir;
        if (!full.empty())
        {
            if (full.back() != '/' && full.back() != '\\')
                full += '/';
            prefixLength = full.size();
        }
        full += lookIn;
    }
    std::vector<FolderOnPath> entered;
    BuildFileList(callback, inputs, full, prefixLength, entered, nullptr);
    if (UsingZipFile)
        ArchiveTreeEnumerate(callback, inputs);
    return callback->GetCount();
}

unsigned CFile::RoughCountFiles(CFileEnumInputs* inputs, unsigned mode)
{
    CRoughFileCounter counter;
    return EnumerateFiles(&counter, inputs, mode);
}

unsigned CFile::EnumerateFiles(CFileEnumInputs* inputs, char* names, unsigned long* sizes, unsigned slotSize,
                               unsigned maxCount, unsigned mode)
{
    CEnumerateFilesToStaticArray table(names, sizes, slotSize, maxCount);
    return EnumerateFiles(&table, inputs, mode);
}
