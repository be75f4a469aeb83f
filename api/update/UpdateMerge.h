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
// out. Each member is copied in pieces: what the merge holds at once does
// not grow with its members. False with fault (when given) naming the
// member of "<name>.upd", or the merged set, when the package's own bytes
// are at fault (a member it cannot read whole or write, more members than
// an archive holds) and nothing the system refused is behind it; with
// fault empty and failure (when given) saying what when the system refused
// a step or the installed set cannot be read.
bool MergeQzdUpdatesIntoDatFile(CJString const& name, bool libraryCarrier, std::string* fault = nullptr,
                                std::string* failure = nullptr);

// Whether a merged set "Update/<name>.dat" reads back whole: its directory,
// every member against its CRC-32, and its version record
// "Resources/<name>.version.txt", which must be there when versionRequired
// is set and must load when it is there. True when no merged set was written.
// False with fault (when given) naming the record when the set's own
// version record is at fault; with fault empty and failure saying what
// when the set does not read back as it was written.
bool MergedDataSetReadsBack(CJString const& name, bool versionRequired, std::string* fault = nullptr,
                            std::string* failure = nullptr);
