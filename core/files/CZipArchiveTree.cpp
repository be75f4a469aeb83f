/*
 * Maps file names to the mounted archives that answer for them. Mounting walks the mount folder
 * from a root, adds the folder nodes it lacks and attaches an archiver at the last one. A lookup
 * walks the folder part of a name down each tree, newest root first, and hands the request to the
 * deepest archive passed on the way. The tree registers itself through SetArchiveMounts, so the
 * file layer reaches it by that hook. Nodes own their children and their archive, and an archive
 * may itself be read through a member of another, which is why Reset closes in several passes
 * before it deletes.
 */
#include "core/files/CZipArchiveTree.h"

#include "core/files/ArchiveHooks.h"
#include "core/files/ArchiverForFile.h"
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Length of the folder part of a name (up to and including its last separator).
unsigned FolderLength(char const* name)
{
    // Relies on GetFileNameFromPathName returning a pointer into the same string, so that the
    // difference is a count: "a/b/c.txt" gives 4.
    return (unsigned)(GetFileNameFromPathName(name) - name);
}
} // namespace

// ---------------------------------------------------------------------------
// Folder nodes
// ---------------------------------------------------------------------------

CDirectoryNode::CDirectoryNode(CDirectoryNode* parent) : m_pParent(parent) {}

CDirectoryNode::~CDirectoryNode()
{
    // Sub-folders go before this node's own archive, so archives mounted deeper are destroyed
    // ahead of the one mounted here.
    for (size_t i = m_Children.size(); i > 0; --i)
        delete m_Children[i - 1];
    delete m_pArchive;
}

// The name is a segment inside a longer path and need not end at length. Comparing sizes first
// keeps "dat" from matching a folder "data"; letter case is ignored.
CDirectoryNode* CDirectoryNode::GetSubDirectory(char const* name, unsigned length) const
{
    if (length == 0)
        return nullptr;
    for (CDirectoryNode* child : m_Children)
        if (child->m_Name.size() == length && strncasecmp(child->m_Name.c_str(), name, length) == 0)
            return child;
    return nullptr;
}

// Does not look for an existing child of that name, so callers check first. The new node belongs
// to this one and is freed by its destructor.
CDirectoryNode* CDirectoryNode::CreateSubDirectory(char const* name, unsigned length)
{
    CDirectoryNode* child = new CDirectoryNode(this);
    child->m_Name.assign(name, length);
    m_Children.push_back(child);
    return child;
}

// Because the lookup ignores case, mounting at "Data" after "data" reuses the node and keeps the
// first spelling. Pass a non-empty segment: a zero length matches no child and would add a
// nameless node on every call.
CDirectoryNode* CDirectoryNode::GetSubDirectoryIfNotCreateAndGet(char const* name, unsigned length)
{
    CDirectoryNode* child = GetSubDirectory(name, length);
    return child ? child : CreateSubDirectory(name, length);
}

void CDirectoryNode::GetFullPathName(std::string* path) const
{
    path->clear();
    // Climbs from this node and puts each name in front, stopping at the root, which has a parent
    // of null and adds nothing. Node "b" below "a" gives "b", then "a/b", with no leading
    // separator.
    for (CDirectoryNode const* node = this; node && node->m_pParent; node = node->m_pParent)
        *path = path->empty() ? node->m_Name : node->m_Name + "/" + *path;
}

unsigned CDirectoryNode::CountOpenMembers() const
{
    unsigned count = m_pArchive ? m_pArchive->GetOpenMemberCount() : 0;
    for (CDirectoryNode* child : m_Children)
        count += child->CountOpenMembers();
    return count;
}

// Reset weighs this number against CountOpenMembers to tell members held by nested archives from
// members held by other users.
unsigned CDirectoryNode::CountArchivesReadingMembers() const
{
    unsigned count = m_pArchive && m_pArchive->IsReadThroughAMember() ? 1 : 0;
    for (CDirectoryNode* child : m_Children)
        count += child->CountArchivesReadingMembers();
    return count;
}

unsigned CDirectoryNode::ReleaseIdleArchivesReadingMembers()
{
    unsigned count = 0;
    // An archive that still has members open is left for a later call, since another archive may
    // be reading through it.
    if (m_pArchive && m_pArchive->IsReadThroughAMember() && m_pArchive->GetOpenMemberCount() == 0)
    {
        // Only the archive is closed; the archiver object stays with the node until the node is
        // deleted or another archive is attached.
        m_pArchive->CloseArchive();
        ++count;
    }
    for (CDirectoryNode* child : m_Children)
        count += child->ReleaseIdleArchivesReadingMembers();
    return count;
}

bool CDirectoryNode::AttachArchiveFile(char const* path, CArchiver::CWriteOption writeOption,
                                       char const* mountFolder, bool defer, unsigned mode, int* systemError)
{
    return AttachArchiver(std::unique_ptr<CArchiver>(NewArchiverForFile(path)), path, writeOption,
                          mountFolder, defer, mode, systemError);
}

bool CDirectoryNode::AttachArchiver(std::unique_ptr<CArchiver> archiver, char const* path,
                                    CArchiver::CWriteOption writeOption, char const* mountFolder, bool defer,
                                    unsigned mode, int* systemError)
{
    if (systemError)
        *systemError = 0;
    // Tested before anything changes, so a refusal keeps the mounted archive. It reports system
    // error 0, and the archiver passed in is destroyed on return.
    if (m_pArchive && m_pArchive->GetOpenMemberCount())
        return false;
    delete m_pArchive;
    m_pArchive = nullptr;
    // Held here until it opens: a fatal report that returns to a caller (a
    // test hook) must not leave a half-opened archive behind.
    if (!archiver->OpenArchive(path, writeOption, mountFolder, defer, mode))
    {
        // Must be read here, because the archiver is destroyed when the function returns.
        if (systemError)
            *systemError = archiver->GetSystemError();
        return false;
    }
    m_pArchive = archiver.release();
    return true;
}

// Works depth first: for each child its contents come before the folder itself, and the files of
// this node's own archive come last.
void CDirectoryNode::EnumerateAllFilesInAllArchives(CEnumerateFilesCallback* callback,
                                                    CFileEnumInputs* inputs) const
{
    unsigned recurse = inputs->GetRecurseFoldersFlag();
    char const* prefix = inputs->GetpFolderPrefix();
    size_t prefixLength = strlen(prefix);
    for (CDirectoryNode* child : m_Children)
    {
        // A folder such as "-old" is not entered under RECURSE_SKIP_DASH_FOLDERS, but the name
        // test further down is separate and can still report the folder itself.
        bool dash = child->m_Name[0] == '-';
        if (recurse == CFileEnumInputs::RECURSE_ALL ||
            (recurse == CFileEnumInputs::RECURSE_SKIP_DASH_FOLDERS && !dash))
            child->EnumerateAllFilesInAllArchives(callback, inputs);
        // Folders are reported only when the inputs ask for them. The prefix is compared without
        // regard to case, and one of length zero matches every folder.
        if (inputs->GetFilesOrFolders() == 1 && strncasecmp(child->m_Name.c_str(), prefix, prefixLength) == 0)
        {
            if (inputs->GetPathAndNameFlag() == 1)
                callback->ProcessFile(child->m_Name.c_str(), 0, 0);
            else
            {
                std::string path;
                child->GetFullPathName(&path);
                printf("  Processing %s\n", path.c_str());
                callback->ProcessFile(path.c_str(), 0, 0);
            }
        }
    }
    if (m_pArchive)
        m_pArchive->EnumerateFiles(callback, inputs);
}

// ---------------------------------------------------------------------------
// The tree
// ---------------------------------------------------------------------------

namespace
{
// Made on first use and kept to the end of the process, so that files closed
// by static destructors still find their archives; only the library's unload
// frees it.
CZipArchiveTree*& TreeSlot()
{
    static CZipArchiveTree* tree = nullptr;
    return tree;
}
} // namespace

// The comma expression stores the new tree and then yields true, so the creation runs inside the
// initialisation of a local static, which the language performs once while other threads wait. The
// constructor must therefore not ask for the tree itself.
CZipArchiveTree* CZipArchiveTree::GetpZipArchiveTree()
{
    // The first tree is made once, even when threads ask at the same time.
    static bool const made = (TreeSlot() = new CZipArchiveTree, true);
    (void)made;
    CZipArchiveTree*& tree = TreeSlot();
    // Reached with an empty slot after ReleaseInstance: the static above is not initialised a
    // second time, so the next tree is made here.
    if (!tree)
        tree = new CZipArchiveTree;
    return tree;
}

void CZipArchiveTree::ReleaseInstance()
{
    CZipArchiveTree*& tree = TreeSlot();
    delete tree;
    // Emptying the slot lets a later GetpZipArchiveTree make a fresh tree instead of returning the
    // deleted one.
    tree = nullptr;
}

CZipArchiveTree::CZipArchiveTree()
{
    SetArchiveMounts(this);
}

CZipArchiveTree::~CZipArchiveTree()
{
    // Unregisters before the nodes go, so the hook no longer leads to a tree being torn down. The
    // comparison leaves other mounts alone if they have been registered since.
    if (GetArchiveMounts() == this)
        SetArchiveMounts(nullptr);
    for (CDirectoryNode* root : m_Roots)
        delete root;
}

bool CZipArchiveTree::Reset()
{
    // Members held open by archives mounted through them (a zip inside a
    // zip) are released as the trees go, newest first; any other open member
    // refuses the reset.
    unsigned open = 0, held = 0;
    for (CDirectoryNode* root : m_Roots)
    {
        open += root->CountOpenMembers();
        held += root->CountArchivesReadingMembers();
    }
    // Counts each archive read through a member as holding one open member. With one zip mounted
    // inside another, open and held are both 1 and the reset goes on; one more open file makes
    // open 2 and refuses it, with nothing changed yet.
    if (open > held)
        return false;
    // Those archives let go of their members first, innermost first, so that
    // no archive is destroyed while another still reads through it.
    for (bool released = true; released;)
    {
        // With c inside b inside a, b has a member open until c is closed, so b may have to wait
        // for the next pass. The loop ends after a pass that closes nothing, which needs a closed
        // archive to stop reporting IsReadThroughAMember.
        released = false;
        // The release call stands left of the || so that it runs for every root, even once
        // released is true.
        for (CDirectoryNode* root : m_Roots)
            released = root->ReleaseIdleArchivesReadingMembers() != 0 || released;
    }
    for (size_t i = m_Roots.size(); i > 0; --i)
        delete m_Roots[i - 1];
    m_Roots.clear();
    UsingZipFile = false;
    return true;
}

bool CZipArchiveTree::AddArchiveToTree(char const* path, CIsNewTree newTree,
                                       CArchiver::CWriteOption writeOption, char const* mountFolder,
                                       bool defer, unsigned mode, int* systemError)
{
    // With no tree yet, the archive starts one whatever newTree says, so m_Roots.back() below is
    // never taken from an empty list.
    bool isNew = newTree == 1 || m_Roots.empty();
    // A new root belongs to this call until the archive is attached.
    std::unique_ptr<CDirectoryNode> newRoot(isNew ? new CDirectoryNode(nullptr) : nullptr);
    CDirectoryNode* root = isNew ? newRoot.get() : m_Roots.back();
    CDirectoryNode* node = root;
    // A null or empty mount folder, or one that starts with '/', mounts at the root node itself.
    if (mountFolder && *mountFolder && mountFolder[0] != '/')
    {
        char const* segment = mountFolder;
        while (*segment)
        {
            char const* end = segment;
            while (*end && !IsSeparator(*end))
                ++end;
            // Empty segments are skipped, so "data//maps/" leads to the node "maps" below "data".
            if (end > segment)
                node = node->GetSubDirectoryIfNotCreateAndGet(segment, (unsigned)(end - segment));
            segment = *end ? end + 1 : end;
        }
    }
    bool ok = node->AttachArchiveFile(path, writeOption, mountFolder, defer, mode, systemError);
    // The root joins the list only once its archive is open, so lookups never meet a tree whose
    // first mount failed; otherwise newRoot frees it.
    if (ok && isNew)
        m_Roots.push_back(newRoot.release());
    return ok;
}

bool CZipArchiveTree::MountAsNewTree(char const* path, int* systemError)
{
    // The count is taken before the mount so that a system call failing during it can be told from
    // earlier failures on this thread.
    unsigned long const failedBefore = FailedSystemCallsOfThisThread();
    int error = 0;
    if (AddArchiveToTree(path, 1, 0, "/", false, FILEMODE_NAME_UNCHANGED, &error))
    {
        *systemError = 0;
        return true;
    }
    CFailedSystemCall failed;
    // A changed count means a system call failed during the mount, and its recorded error replaces
    // what the archiver reported. Without one, an error that only says nothing has that name
    // becomes 0. The caller must pass a valid systemError, as it is written on every path.
    if (FailedSystemCallsOfThisThread(&failed) != failedBefore)
        error = failed.error;
    else if (IsNothingByThatName(error, path))
        error = 0;
    *systemError = error;
    return false;
}

// The whole path has to exist: one missing folder gives null. An empty path, or one that starts
// with a separator, gives the node passed in.
CDirectoryNode* CZipArchiveTree::FindLastNodeForPath(char const* path, CDirectoryNode* node) const
{
    if (!path || !*path || IsSeparator(path[0]))
        return node;
    char const* segment = path;
    while (*segment && node)
    {
        char const* end = segment;
        while (*end && !IsSeparator(*end))
            ++end;
        if (end > segment)
            node = node->GetSubDirectory(segment, (unsigned)(end - segment));
        segment = *end ? end + 1 : end;
    }
    return node;
}

// Unlike FindLastNodeForPath, a missing folder only ends the walk, and the deepest archive met so
// far still counts. With an archive at "data", the path "data/maps/" finds it even if there is no
// node "maps". The node must not be null.
CDirectoryNode* CZipArchiveTree::FindLastNodeContainingArchiveForPath(char const* path,
                                                                      CDirectoryNode* node) const
{
    CDirectoryNode* found = node->GetArchive() ? node : nullptr;
    // A path that starts with a separator can be answered only by an archive at the starting node.
    if (!path || IsSeparator(path[0]))
        return found;
    char const* segment = path;
    while (*segment)
    {
        char const* end = segment;
        while (*end && !IsSeparator(*end))
            ++end;
        if (end > segment)
        {
            node = node->GetSubDirectory(segment, (unsigned)(end - segment));
            if (!node)
                break;
            if (node->GetArchive())
                found = node;
        }
        segment = *end ? end + 1 : end;
    }
    return found;
}

CArchiver* CZipArchiveTree::FindZipArchiveContainingPath(char const* name, CDirectoryNode* node) const
{
    // Only the folder part is walked, so the file's own name is never taken for a folder node.
    std::string folder(name, FolderLength(name));
    CDirectoryNode* found = FindLastNodeContainingArchiveForPath(folder.c_str(), node);
    return found ? found->GetArchive() : nullptr;
}

CFileBuf* CZipArchiveTree::OpenAFileWithinArchive(char const* name, unsigned mode)
{
    if (!name || !*name)
        return nullptr;
    // Archive names use '/'.
    std::string normal;
    // The copy is declared outside this block because name points into it for the rest of the
    // function.
    if (strchr(name, '\\'))
    {
        normal = name;
        std::replace(normal.begin(), normal.end(), '\\', '/');
        name = normal.c_str();
    }
    for (size_t i = m_Roots.size(); i > 0; --i)
    {
        CArchiver* archive = FindZipArchiveContainingPath(name, m_Roots[i - 1]);
        if (!archive)
            continue;
        // An archive that does not yield the file does not end the search; older trees get their
        // turn.
        if (CFileBuf* source = archive->OpenAFileWithinArchive(name, mode))
            return source;
    }
    return nullptr;
}

// The newest tree with an archive on the name's folder path decides, even when its answer is
// false; older trees are not asked.
bool CZipArchiveTree::IsFileInArchive(char const* name, unsigned mode)
{
    if (!name)
        return false;
    for (size_t i = m_Roots.size(); i > 0; --i)
        if (CArchiver* archive = FindZipArchiveContainingPath(name, m_Roots[i - 1]))
            return archive->IsFileInArchive(name, mode);
    return false;
}

// When no tree has an archive on the path, the result is false and *writable is left untouched.
bool CZipArchiveTree::IsWritable(char const* name, bool* writable)
{
    if (!name)
        return false;
    for (size_t i = m_Roots.size(); i > 0; --i)
        if (CArchiver* archive = FindZipArchiveContainingPath(name, m_Roots[i - 1]))
            return archive->IsWritable(name, writable);
    return false;
}

bool CZipArchiveTree::IsNewer(char const* name, char const* other)
{
    if (!name)
        return false;
    for (size_t i = m_Roots.size(); i > 0; --i)
    {
        CArchiver* archive = FindZipArchiveContainingPath(name, m_Roots[i - 1]);
        // An archive with an empty mount folder is passed over, and the search goes on in the
        // older trees.
        if (archive && *archive->GetMountFolder())
            return archive->IsNewer(name, other);
    }
    return false;
}

// Every tree contributes, newest first, and nothing here filters out names that occur in more than
// one.
void CZipArchiveTree::EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs) const
{
    char const* lookIn = inputs->GetpLookInPath();
    for (size_t i = m_Roots.size(); i > 0; --i)
    {
        CDirectoryNode* start = FindLastNodeContainingArchiveForPath(lookIn, m_Roots[i - 1]);
        // Without an archive on the way to the folder, the folder's own node is the start, so
        // archives mounted below it can be reached. Looking in "data" with the only archive at
        // "data/maps" starts at the node "data".
        if (!start)
            start = FindLastNodeForPath(lookIn, m_Roots[i - 1]);
        if (start)
            start->EnumerateAllFilesInAllArchives(callback, inputs);
    }
}
