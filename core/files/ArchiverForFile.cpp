/*
 * Answers any path with a new CZipArchive, without looking at it.
 */
#include "core/files/ArchiverForFile.h"

#include "core/files/CZipArchive.h"

CArchiver* NewArchiverForFile(char const*)
{
    return new CZipArchive;
}
