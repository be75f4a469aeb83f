// Small questions about file names and folders that several layers ask.
#pragma once

#include <string>
#include <string_view>

namespace os
{
// Whether text ends in suffix, ASCII letters compared without case (file
// extensions and folder names as the data sets and bundles spell them).
bool EndsWithNoCase(std::string_view text, char const* suffix);
// Whether a regular file stands at path itself; a link is not followed.
bool IsRegularFile(std::string const& path);
// Puts the renames and removals made in the folder on disk: without it a
// power loss may keep a later rename and lose an earlier one. False when the
// folder cannot be opened or flushed.
bool SyncFolder(std::string const& folder);
} // namespace os
