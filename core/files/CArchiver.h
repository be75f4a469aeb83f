// One mounted archive file, as the archive tree sees it. Each folder node of
// the tree holds one archiver for the file mounted there and asks it for
// members, for the questions about a name and for its listing; the tree knows
// no archive format. An archiver answers only for names below its mount
// folder; the names it takes and reports include that folder.
#pragma once

class CFileBuf;
class CEnumerateFilesCallback;
class CFileEnumInputs;

class CArchiver
{
public:
    // 0: members may not be rewritten; anything else: they may.
    typedef unsigned CWriteOption;

    virtual ~CArchiver() = default;

    // Keeps path, write option, mount folder ("/" or null: the root) and
    // open mode; with deferral the file is read on first use, otherwise now
    // (false when it cannot be read).
    virtual bool OpenArchive(char const* path, CWriteOption writeOption, char const* mountFolder, bool defer,
                             unsigned mode) = 0;
    // Lets go of the archive file and of everything read from it.
    virtual void CloseArchive() = 0;

    // A source for the member, or null.
    virtual CFileBuf* OpenAFileWithinArchive(char const* name, unsigned mode) = 0;
    virtual bool IsFileInArchive(char const* name, unsigned mode) = 0;
    // Whether the archive holds the name (answered); *writable then says
    // whether the member may be rewritten.
    virtual bool IsWritable(char const* name, bool* writable) = 0;
    // Whether the archive file is newer than the other file, for a name
    // below the mount folder.
    virtual bool IsNewer(char const* name, char const* other) = 0;
    virtual void EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs) = 0;

    // The archive file's name as mounted, and the folder its names begin
    // with ("" for the root).
    virtual char const* GetPath() const = 0;
    virtual char const* GetMountFolder() const = 0;
    // Members in use; mounting over the archive or rewriting it is refused
    // while any is open.
    virtual unsigned GetOpenMemberCount() const = 0;
    // The archive file is open on a member of another mounted archive, which
    // stays in use until this archive is closed.
    virtual bool IsReadThroughAMember() const = 0;
    // Why the last open of the archive or of a member failed: the error
    // number of the system call that failed, or 0 when none did.
    virtual int GetSystemError() const { return 0; }
};
