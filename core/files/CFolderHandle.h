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

    // A source for the new contents of the file name in this folder (a name
    // in other letter case replaces that file under its own name). Writes go
    // to a new temporary file beside it, made exclusively and never through
    // a link; the source's Close puts it in place of the file inside this
    // folder, and only when every byte is on disk, and syncs the folder
    // (a failed sync is told, the file in place; after a FinishWriting given
    // a taker, the sync and the letting go of the replaced file are the
    // taker's, see CFileBuf::FinishWriting); a discarded source, or
    // one whose writing failed, removes it. The source keeps the folder open
    // for itself. Null when name is not a plain file name, when it names
    // anything but a regular file (a link, a folder, a device), or when the
    // temporary file cannot be made; errno is then the error number of the
    // call the system refused, or 0 where none was.
    CFileBuf* CreateReplacement(char const* name) const;

private:
    int m_Descriptor = -1;
};
