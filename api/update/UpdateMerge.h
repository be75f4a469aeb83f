// Merging an update set into a data set: the set's archive in the program
// folder and "Update/<set>.qzd" are mounted over one another (the update set
// is searched first), and every file they hold together is written once into
// "Update/<set>.dat", a zip archive of stored members. No library file ever
// goes into a merged set, nor anywhere else from an update.
#pragma once

#include "core/text/CJString.h"

#include <string>

// Paths are relative to the working folder, the program folder.
// True when "Update/<name>.dat" was written, or when the package held no
// update set for it (nothing to write). With libraryCarrier set the set is
// the one a library file could travel in ("Lumaro"): such members are left
// out. The update set was checked whole before, so a merge fails only by
// what the system or the install refuses: failure (when given) says what.
bool MergeQzdUpdatesIntoDatFile(CJString const& name, bool libraryCarrier, std::string* failure = nullptr);

// Whether a merged set "Update/<name>.dat" reads back whole: its directory,
// every member against its CRC-32, and its version record
// "Resources/<name>.version.txt", which must be there when versionRequired
// is set and must load when it is there. True when no merged set was written.
// False with fault (when given) naming the record when the set's own
// version record is at fault; with fault empty and failure saying what
// when the set does not read back as it was written.
bool MergedDataSetReadsBack(CJString const& name, bool versionRequired, std::string* fault = nullptr,
                            std::string* failure = nullptr);

// The update set "Update/<name>.qzd" opens as an archive the engine can read
// (its directory whole, stored members only).
bool UpdateSetIsReadable(char const* path);
