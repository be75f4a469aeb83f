// The backup of the installed data sets before an update is put in place,
// and the clean-up of the update's folders. The backup is written into a
// folder of its own and only exchanged with "Backup" once it is complete, so
// a failure or a killed process never leaves "Backup" partial.
#pragma once

#include "core/text/CJString.h"

#include <string>

// The folders and names the update uses, relative to the program folder.
extern char const* const kUpdateFolder;        // "Update": the staged merged sets
extern char const* const kBackupFolder;        // "Backup": copies of the installed sets
extern char const* const kBackupPartialFolder; // "Backup.partial": a backup being written
extern char const* const kLibraryFileName;     // "NimbrelSolution.so": the library file
// "Update.journal": the host's journal while it puts staged sets in place or
// the backup back. While it is there the installed sets may be a mix and
// "Backup" is the only good copy of the install.
extern char const* const kUpdateJournal;
// Whether the host's journal stands: 0 when the system answers that nothing
// is there, -1 when something is, else the error number of the look the
// system failed (no answer either way).
int HostJournalLook();
// The three data sets an update may replace, in the order they are merged.
extern char const* const kUpdateDataSets[3];

// "Update.lock": the install's lock on updates (an advisory flock held by
// the process that processes an update from the package taken until the
// update is done, and by the trial program it starts until its verdict). A process that cannot
// take it leaves the update folders of the install alone.
extern char const* const kUpdateLockFile;

// Copies the library file and "Lumaro.dat" (both required) and
// "Application.dat" and "Channel.dat" (when present) into a new backup that
// replaces "Backup" when complete; nothing while the host's journal stands
// (or cannot be looked for). False, with the old "Backup" untouched and
// the partial one removed, on any failure; failure (when given) then says
// which file and what the system refused. wanted, when given, is asked
// before each piece of a copy and before the new backup is put in place:
// once it answers false the backup stops there, as on a failure, so that a
// backup no one waits for any more never runs to its end.
bool BackupCurrentSystemFilesInPreparationForAnUpdate(std::string* failure = nullptr,
                                                      bool (*wanted)() = nullptr);

// The staged sets go, and "Update" with them when nothing else is there.
void RemoveStagedSets(char const* folder);

// What the system refused, in words, for the error number of a system call
// that failed a step: no space, a file-size or memory limit, no descriptor
// left, no permission, a device error, or any other call that failed, named
// by its error. Empty for 0: no system call failed.
std::string SystemRefusal(int error);
// Sets failure (when given) to what failed, followed by what the system
// refused when a system call failed with the error; false.
bool FailWith(std::string* failure, std::string const& what, int error);

// Removes a folder a killed run left behind ("Backup.partial"), with
// everything in it, or whatever stands in its place: a link is removed
// itself, never followed. A missing name is fine. False when something of
// it is left, errno then telling what the system refused first.
bool RemoveUpdateLeftover(char const* name);

// Deletes every file directly inside the folder (names relative to the
// working folder). Sub-folders and the folder itself stay; links are
// removed, never followed.
void DeleteAllFilesInSpecifiedPath(CJString const& folder);
