// A folder held open by its descriptor, for writing below a folder that
// must not be left: a path is checked and used in one step, since every part
// of it is opened relative to the folder before it without following a
// symbolic link, and files are then made and renamed inside the open folder
// whatever its path turns into meanwhile. Checking a path and opening it by
// name afterwards would leave a gap in which a link put in place of one of
// its parts sends the file elsewhere.
#pragma once

#include <string>

class CFileBuf;

class CFolderHandle
{
public:
    CFolderHandle() = default;
    ~CFolderHandle();
    CFolderHandle(CFolderHandle&& other) noexcept;
    CFolderHandle& operator=(CFolderHandle&& other) noexcept;
    CFolderHandle(CFolderHandle const&) = delete;
    CFolderHandle& operator=(CFolderHandle const&) = delete;

    // Opens a folder by its path as given: the caller trusts that path, so a
    // link there is followed. Any folder held before is let go.
    bool Open(char const* path);
    // Opens the folder relative names below base, one part at a time ('/' or
    // '\' between parts, "." and empty parts skipped) and never through a
    // symbolic link. A part not found as written is the entry that differs
    // from it only in letter case; with makeFolders a missing part is made
    // (mode 0700). False for an absolute name or a ".." part, a part that is
    // a link or no folder, and a missing part without makeFolders. "" opens
    // base itself once more. Any folder held before is let go (base may be
    // this handle).
    bool OpenBelow(CFolderHandle const& base, char const* relative, bool makeFolders);
    void Close();

    bool IsOpen() const { return m_Descriptor >= 0; }
    int GetDescriptor() const { return m_Descriptor; }

    // The name as it exists in this folder: name itself, or else the entry
    // that differs from it only in letter case. False when there is neither.
    bool FindEntry(char const* name, std::string* found) const;
    // The same for any open folder descriptor.
    static bool FindEntryIn(int folder, char const* name, std::string* found);

    // What CreateReplacement found at a name and refused though no call
    // failed: the kind of what stands there (S_IFDIR, S_IFIFO, S_IFLNK, ...
    // as st_mode has it), and whether the name's links led to it.
    struct CFound
    {
        unsigned kind = 0; // 0: nothing refused so
        bool throughLinks = false;
    };

    // A source for the new contents of the file name in this folder (a name
    // in other letter case replaces that file under its own name). Writes go
    // to a new temporary file beside it, made exclusively and never through
    // a link; the source's Close puts it in place of the file inside this
    // folder, and only when every byte is on disk, and syncs the folder (a
    // failed sync is told, the file in place). A source finished by a
    // writer of its own (CFileBuf::FinishWriting) is put in place by that
    // writer (PutInPlace), its Close then only telling how that went; a
    // discarded source, or one whose writing failed, removes it. The source
    // keeps its folder open for itself. With throughLinks, a name that is a
    // symbolic link is written through to the end of its links (followed as
    // the system follows a name, the temporary beside the file they lead
    // to, in that file's folder; the links stay); without, a link is refused
    // as anything else is. Null when name is not a plain file name, when
    // what stands there (or at the end of its links) is anything but a
    // regular file (a folder, a device, a named pipe), or when the temporary
    // file cannot be made; errno is then the error number of the call the
    // system refused (ELOOP for links that go round), or 0 where none was,
    // *found (when given) saying what was found.
    CFileBuf* CreateReplacement(char const* name, bool throughLinks = false, CFound* found = nullptr) const;
    // Puts a source CreateReplacement made, once FinishWriting has put all
    // of it on disk, in place now, on the calling thread: renamed over its
    // target and the folder synced, so that whatever the rename replaces,
    // or a refused rename leaves to remove, is freed on that thread. False,
    // with the error number in the source's GetSystemError, when the rename
    // failed (the temporary is then removed, the old file stays) or the
    // sync (the file, whole, stays in place). Any other source: true,
    // nothing done.
    static bool PutInPlace(CFileBuf* source);

private:
    int m_Descriptor = -1;
};
