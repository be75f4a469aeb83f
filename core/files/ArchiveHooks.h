// What the file layer asks of the mounted archives: opening a member,
// listing them and the questions about a name. The archive tree implements
// the interface and registers itself when it is made, so the file front end
// (CFile, the source picker, the enumeration) calls no archive code of its
// own and depends on no archive format; while nothing is registered, no
// archive is mounted.
#pragma once

class CFileBuf;
class CEnumerateFilesCallback;
class CFileEnumInputs;

class CArchiveMounts
{
public:
    // A source for the name from the mounted archives (newest tree first), or null.
    virtual CFileBuf* OpenAFileWithinArchive(char const* name, unsigned mode) = 0;
    // Lists the mounted archives into the callback.
    virtual void EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs) const = 0;
    // Whether an archive responsible for the name holds it; *writable then
    // says whether that archive lets the member be rewritten.
    virtual bool IsWritable(char const* name, bool* writable) = 0;
    virtual bool IsNewer(char const* name, char const* other) = 0;
    virtual bool IsFileInArchive(char const* name, unsigned mode) = 0;

protected:
    ~CArchiveMounts() = default;
};

// The registered mounts (null for none); a registration replaces the last.
void SetArchiveMounts(CArchiveMounts* mounts);
CArchiveMounts* GetArchiveMounts();

// The file layer's calls, answering "not in an archive" while nothing is
// registered.
CFileBuf* ArchiveTreeOpen(char const* name, unsigned mode);
void ArchiveTreeEnumerate(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs);
bool ArchiveTreeIsWritable(char const* name, bool* writable);
bool ArchiveTreeIsNewer(char const* name, char const* other);
bool ArchiveTreeIsFileInArchive(char const* name, unsigned mode);
