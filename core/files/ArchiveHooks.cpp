#include "core/files/ArchiveHooks.h"

// No archive format is built into this file layer yet: nothing is ever
// mounted, so the archive tree answers every question with "not here".

CFileBuf* ArchiveTreeOpen(char const*, unsigned)
{
    return nullptr;
}

void ArchiveTreeEnumerate(CEnumerateFilesCallback*, CFileEnumInputs*) {}

bool ArchiveTreeIsWritable(char const*, bool*)
{
    return false;
}

bool ArchiveTreeIsNewer(char const*, char const*)
{
    return false;
}

bool ArchiveTreeIsFileInArchive(char const*, unsigned)
{
    return false;
}
