// Replacing a file so that a crash or a full disk never leaves it half
// written: the new contents go to a temporary file in the same folder, which
// is flushed to disk and then renamed over the old file.
#pragma once

#include <cstddef>
#include <ctime>
#include <sys/types.h>

// Writes size bytes as the whole new contents of path. The file gets the
// given permission bits exactly (the umask is not applied). Returns false,
// leaving the old file untouched, on any failure of write, flush, close or
// rename.
bool WriteFileAtomically(char const* path, void const* data, size_t size, mode_t mode = 0600);
// The same with path taken relative to the open folder dir (AT_FDCWD: the
// working folder), so that nothing above dir is looked up again by name.
bool WriteFileAtomicallyAt(int dir, char const* path, void const* data, size_t size, mode_t mode = 0600);

// Removes the temporary files that writers killed mid-write left beside a
// target: files in folder ("" for the working folder, else ending in '/')
// whose names start with prefix and end with suffix (and, when length is not
// 0, are exactly that long), that belong to this user and that no writer
// holds. A writer keeps its temporary file locked (flock) from its creation
// until it is renamed or removed (see LockNewTemporaryAt), so an unheld one
// is a dead writer's and goes at once, whatever its age.
void RemoveStaleTemporaries(char const* folder, char const* prefix, char const* suffix, size_t length = 0);
// The same with folder taken relative to the open folder dir.
void RemoveStaleTemporariesAt(int dir, char const* folder, char const* prefix, char const* suffix,
                              size_t length = 0);

// Locks a temporary file the caller has just created as path (relative to
// dir) and open as fd, and checks that the name still is that file: a sweep
// may have taken it before the lock. False (close fd and try another name)
// when it did. The lock lasts while any descriptor of that opening is open:
// a writer keeps one (a dup) open until its rename is done.
bool LockNewTemporaryAt(int dir, char const* path, int fd);
