// The one place that picks the archiver for a file mounted into the archive
// tree, so that the tree names no archive format.
#pragma once

class CArchiver;

// A new, unopened archiver for the file (owned by the caller). Every mounted
// file is a stored zip archive (data sets, patches, zip files below the data
// folder), whatever its name ends with.
CArchiver* NewArchiverForFile(char const* path);
