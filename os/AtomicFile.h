// Replacing a file so that a crash or a full disk never leaves it half
// written: the new contents go to a temporary file in the same folder, which
// is flushed to disk and then renamed over the old file.
#pragma once

#include <cstddef>
#include <string>
#include <ctime>
#include <sys/types.h>

// Writes size bytes as the whole new contents of path. The file gets the
// given permission bits exactly (the umask is not applied). Returns false with
// errno set to the failed call's error: for a failed write (no space, a
// file-size limit), flush, close or rename the old file is untouched and the
// temporary removed; when only the folder could not be put on disk after the
// rename, the new contents are in place but a power loss may undo them:
// *inPlace, when asked for, tells that case (true) from the others. The name
// itself is replaced, whatever stands there: a link is replaced by the file.
bool WriteFileAtomically(char const* path, void const* data, size_t size, mode_t mode = 0600,
                         bool* inPlace = nullptr);
// The same with path taken relative to the open folder dir (AT_FDCWD: the
// working folder), so that nothing above dir is looked up again by name.
bool WriteFileAtomicallyAt(int dir, char const* path, void const* data, size_t size, mode_t mode = 0600,
                           bool* inPlace = nullptr);
// Where an output a user names goes, or one of ours a user may have put
// elsewhere by a link: a name that is a link is written through to its
// target, the link kept; a name that leads through a link the system makes
// for one of this process's descriptors open on a regular file (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N) is written through that descriptor, at its
// offset, after what the process printed to it so far (standard output and
// error are flushed first), never replaced; whatever else is no regular file
// (a pipe, a terminal, a device) is written straight, never renamed over;
// only a regular file or a new name is replaced atomically. A pipe without a reader fails at once
// (ENXIO); a folder fails with EISDIR; a descriptor of this process that
// takes no writes (a standard descriptor the program started without) with
// EBADF; a name the system cannot look up fails with the look's error.
struct OutputPlace
{
    // Written straight: an open descriptor, blocking, that the writer
    // closes; -1 when the output is replaced.
    int descriptor = -1;
    // Replaced atomically: the name (the end of the links, or a new name)
    // that the temporary beside it is renamed over.
    std::string replaced;
};
// Decides where the output named path goes. False with errno set when it
// can go nowhere.
bool OpenOutputPlace(char const* path, OutputPlace* place);
// Writes size bytes as the whole output named path, as OpenOutputPlace
// decides: replaced as WriteFileAtomically does (with the temporary beside
// the target), or written straight. False with errno set as above; *inPlace
// as above (a straight write is in place once written whole).
bool WriteFileThroughLinks(char const* path, void const* data, size_t size, mode_t mode = 0600,
                           bool* inPlace = nullptr);

// The engine's temporary files are named "." + the target's name (at most
// its first 200 bytes, so that a name near the file system's 255-byte limit
// still has one) + the marker ".~nimbreltmp." + six letters or digits. No
// one else names files so: the sweep below takes only these, never a file of
// the user's that merely starts with the target's name.
extern size_t const kTemporaryTagLength; // the six characters
// "." + the target's name (cut) + ".~nimbreltmp.": a temporary's name
// without its tag.
std::string TemporaryNamePrefix(std::string const& target);
// A new temporary name for the target, with a tag no other writer of this
// process or another one is likely to pick at the same time.
std::string NewTemporaryName(std::string const& target);
// Whether name is one of the target's temporary names.
bool IsTemporaryNameOf(char const* name, std::string const& target);

// Removes the temporary files that writers killed mid-write left beside a
// target: files in folder ("" for the working folder, else ending in '/')
// that bear one of the target's temporary names, that belong to this user
// and that no writer holds. A writer keeps its temporary file locked (flock)
// from its creation until it is renamed or removed (see LockNewTemporaryAt),
// so an unheld one is a dead writer's and goes at once, whatever its age.
void RemoveStaleTemporaries(char const* folder, char const* target);
// The same with folder taken relative to the open folder dir.
void RemoveStaleTemporariesAt(int dir, char const* folder, char const* target);

// Locks a temporary file the caller has just created as path (relative to
// dir) and open as fd, and checks that the name still is that file: a sweep
// may have taken it before the lock. False (close fd and try another name)
// when it did. The lock lasts while the descriptor is open: a writer renames
// the file before it closes it.
bool LockNewTemporaryAt(int dir, char const* path, int fd);
