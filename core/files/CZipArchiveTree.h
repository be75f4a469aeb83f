// The virtual file tree: independent archive trees searched from the newest
// to the oldest, each a tree of folder nodes that can hold one mounted
// archive, reached through its archiver (CArchiver.h). The archive
// responsible for a name in a tree is the one mounted at the deepest folder
// on the name's folder path.
#pragma once

#include "core/files/ArchiveHooks.h"
#include "core/files/CArchiver.h"

#include <memory>
#include <string>
#include <vector>

class CEnumerateFilesCallback;
class CFileEnumInputs;
class CFileBuf;

class CDirectoryNode
{
public:
    explicit CDirectoryNode(CDirectoryNode* parent);
    ~CDirectoryNode();
    CDirectoryNode(CDirectoryNode const&) = delete;
    CDirectoryNode& operator=(CDirectoryNode const&) = delete;

    CDirectoryNode* GetSubDirectory(char const* name, unsigned length) const;
    CDirectoryNode* CreateSubDirectory(char const* name, unsigned length);
    CDirectoryNode* GetSubDirectoryIfNotCreateAndGet(char const* name, unsigned length);
    void GetFullPathName(std::string* path) const;
    // Mounts the file at this node through the archiver picked for it
    // (NewArchiverForFile).
    // systemError (when given) receives the archiver's GetSystemError when
    // it does not open.
    bool AttachArchiveFile(char const* path, CArchiver::CWriteOption writeOption, char const* mountFolder,
                           bool defer, unsigned mode, int* systemError = nullptr);
    // Mounts the file at this node through the given archiver, replacing any
    // archive the node held: refused while the held archive has members
    // open; an archiver that does not open is dropped and leaves the node
    // without an archive.
    bool AttachArchiver(std::unique_ptr<CArchiver> archiver, char const* path,
                        CArchiver::CWriteOption writeOption, char const* mountFolder, bool defer,
                        unsigned mode, int* systemError = nullptr);
    void EnumerateAllFilesInAllArchives(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs) const;

    CArchiver* GetArchive() const { return m_pArchive; }
    std::string const& GetName() const { return m_Name; }
    CDirectoryNode* GetParent() const { return m_pParent; }
    std::vector<CDirectoryNode*> const& GetChildren() const { return m_Children; }
    // Members open in archives at or below this node.
    unsigned CountOpenMembers() const;
    // Archives at or below this node whose file is a member of another archive.
    unsigned CountArchivesReadingMembers() const;
    // Closes the archives at or below this node that read through a member of
    // another archive and have no member open themselves; the number closed.
    unsigned ReleaseIdleArchivesReadingMembers();

private:
    CDirectoryNode* m_pParent;               // null for a root
    std::string m_Name;                      // folder name; "" for a root
    std::vector<CDirectoryNode*> m_Children; // owned sub-folder nodes, in creation order
    CArchiver* m_pArchive = nullptr;         // the archive mounted here, owned; null when none
};

class CZipArchiveTree final : public CArchiveMounts
{
public:
    // 1: mount as a new tree; anything else: into the newest tree.
    typedef unsigned CIsNewTree;

    static CZipArchiveTree* GetpZipArchiveTree();
    // Frees the tree with every archive in it. Only for the engine library's
    // unload, after every user of the tree is gone.
    static void ReleaseInstance();

    // False when the archive cannot be mounted; systemError (when given)
    // then receives the error number of the system call that failed, 0
    // when none did.
    bool AddArchiveToTree(char const* path, CIsNewTree newTree, CArchiver::CWriteOption writeOption,
                          char const* mountFolder, bool defer, unsigned mode, int* systemError = nullptr);
    // Mounts the archive at path as a new tree at the root, searched before
    // the trees mounted earlier. False when it does not mount; systemError
    // then receives the error of a look, open or read of its mount that the
    // system failed, whatever the reader made of the bytes it got (a data
    // set read short would be less or other than it is), and 0 where
    // nothing stands by that name or its bytes are no archive it reads.
    bool MountAsNewTree(char const* path, int* systemError);
    CFileBuf* OpenAFileWithinArchive(char const* name, unsigned mode) override;
    bool IsFileInArchive(char const* name, unsigned mode) override;
    bool IsWritable(char const* name, bool* writable) override;
    bool IsNewer(char const* name, char const* other) override;
    void EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs) const override;

    CDirectoryNode* FindLastNodeForPath(char const* path, CDirectoryNode* node) const;
    CDirectoryNode* FindLastNodeContainingArchiveForPath(char const* path, CDirectoryNode* node) const;
    // The archive responsible for the name in the tree below the node.
    CArchiver* FindZipArchiveContainingPath(char const* name, CDirectoryNode* node) const;

    // Unmounts everything and clears the archives-mounted flag, so that the
    // data folder can be set up again (after an update). Refused (false,
    // nothing changed) while any archive member is open.
    bool Reset();
    unsigned GetNumberOfTrees() const { return (unsigned)m_Roots.size(); }
    CDirectoryNode* GetRoot(unsigned i) const { return m_Roots[i]; }

private:
    // The tree registers itself as the file layer's archive mounts.
    CZipArchiveTree();
    ~CZipArchiveTree();

    std::vector<CDirectoryNode*> m_Roots; // owned root nodes in mount order; the last is the newest tree
};
