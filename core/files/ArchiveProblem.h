// Why a path names no archive that can be read, said so that whoever gave
// the path can act on it: the archive tools report it.
#pragma once

#include <string>

// The reason as a phrase that follows the path ("does not exist", "is a
// folder, not an archive", "is empty", "is cut short: ...", "is refused:
// ..."). refusal: the archive reader's own reason, when it gave one.
std::string DescribeUnreadableArchive(char const* path, std::string const& refusal);
