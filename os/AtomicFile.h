// Replacing a file so that a crash or a full disk never leaves it half
// written: the new contents go to a temporary file in the same folder, which
// is flushed to disk and then renamed over the old file.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Writes size bytes as the whole new contents of path. The file gets the
// given permission bits exactly (the umask is not applied). Returns false,
// leaving the old file untouched, on any failure of write, flush, close or
// rename.
bool WriteFileAtomically(char const* path, void const* data, size_t size, mode_t mode = 0600);
