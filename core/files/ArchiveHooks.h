// What the file layer asks of the archive tree. Kept apart from the tree's
// own header so that opening and listing files do not depend on its classes.
#pragma once

class CFileBuf;
class CEnumerateFilesCallback;
class CFileEnumInputs;

// A source for the name from the mounted archives (newest tree first), or null.
CFileBuf* ArchiveTreeOpen(char const* name, unsigned mode);
// Lists the mounted archives into the callback.
void ArchiveTreeEnumerate(CEnumerateFilesCallback* callback, CFileEnumInputs* inputs);
// Whether a tree holds an archive responsible for the name; *writable then
// says whether that archive lets the member be rewritten.
bool ArchiveTreeIsWritable(char const* name, bool* writable);
bool ArchiveTreeIsNewer(char const* name, char const* other);
bool ArchiveTreeIsFileInArchive(char const* name, unsigned mode);
