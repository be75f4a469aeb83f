// The folder a host's call does its file work in.
//
// The library names its own files relative to its folder, so a call of the
// host that reads or writes them runs in that folder and puts the host's
// folder back before it returns. Entering and leaving cost the host four
// system calls, which a frame (the call made many times a second, and one
// that seldom touches a file) should not pay: such a call only arms the
// entry, and its first file operation enters. Every operation of the engine
// that names a file, resolves a name or starts a program calls
// EnterFileWorkFolder first.
//
// Calls come from the host's thread, one at a time; work that another
// thread does between calls is not bracketed, as it never was.
#pragma once

namespace os
{
// Enters the library's folder and holds the host's. False when the call must
// do no file work: the host's folder cannot be held (it says why itself).
using FileWorkFolderEntry = bool (*)();

// Arms the entry for the call under way.
void ArmFileWorkFolder(FileWorkFolderEntry enter);

// Ends the call under way; true when its work entered the folder (the
// host's folder is then to be put back).
bool DisarmFileWorkFolder();

// Before an operation that names a file: enters the armed folder on the
// call's first file operation. False, with errno EACCES, when the folder
// could not be entered: the operation must then fail without touching the
// file system (later operations of the call fail alike).
bool EnterFileWorkFolder();

// The same before an operation on path alone. A path from the root leads to
// the same file from any folder: it needs no entry and is never refused.
bool EnterFileWorkFolderFor(char const* path);
} // namespace os
