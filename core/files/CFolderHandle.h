// A folder held open by its descriptor, for writing below a folder that
// must not be left: a path is checked and used in one step, since every part
// of it is opened relative to the folder before it without following a
// symbolic link, and files are then made and renamed inside the open folder
// whatever its path turns into meanwhile. Checking a path and opening it by
// name afterwards would leave a gap in which a link put in place of one of
// its parts sends the file elsewhere.
#pragma once

#include <atomic>
#include <memory>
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

    // What CreateReplacement or PutInPlace found at a name and refused
    // though no call failed, or where a call failed while the name's links
    // were followed.
    struct CFound
    {
        unsigned kind = 0;         // S_IFDIR, S_IFIFO, S_IFLNK, ... as st_mode has it; 0: nothing refused so
        bool throughLinks = false; // the name's links led there (with kind 0: a call failed on the way)
        bool another = false;      // a regular file other than the one there as the writing began
    };

    // How the sync of the folder a file was put in place in went: -1
    // (kFolderSyncPending) until the thread that syncs it has, then 0, or
    // the failed sync's error number. Shared by that thread and the caller.
    using CFolderSync = std::shared_ptr<std::atomic<int>>;
    static constexpr int kFolderSyncPending = -1;

    // A source for the new contents of the file name in this folder (a name
    // in other letter case replaces that file under its own name). Writes go
    // to a new temporary file beside it, made exclusively and never through
    // a link, with the mode of the file it replaces (no set-user or
    // set-group bit). Nothing is put in place before every byte is on disk.
    // The source's Close puts it all on disk and in place (PutInPlace) and
    // syncs the folder, a failed sync told with the file in place. A writer
    // of its own ends the writing with FinishWriting, given where to hand
    // the work that follows the rename (the folder's sync, and letting go
    // of the file replaced, whose blocks the file system frees then); the
    // file is then put in place by PutInPlace or Close on the caller's
    // thread, which only renames, and that work goes to the writer's
    // thread. A discarded source, or one whose writing failed, removes its
    // temporary file (a finished one on the writer's thread). The source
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
    // of it on disk, in place now, on the calling thread. What stands at
    // the name is looked at first: only the file that stood there as the
    // writing began, or nothing, is replaced. The rename drops no file's
    // last name (where the file system can exchange two names, the old file
    // takes the temporary's, and is removed with the work handed to the
    // writer's thread; elsewhere it is held open until then), so the
    // calling thread frees no file's blocks whatever the rename meets. The
    // folder's sync runs with that work; *synced (when given) tells how it
    // went. False when the file is not put in place: with the error number
    // in the source's GetSystemError when a call failed, otherwise *found
    // (when given) saying what stands there; the temporary file goes with
    // the handed work and the old file stays. Any other source: true,
    // nothing done.
    static bool PutInPlace(CFileBuf* source, CFound* found = nullptr, CFolderSync* synced = nullptr);

private:
    int m_Descriptor = -1;
};
