// The host's side of a system update: the data sets the library staged in
// "Update" are put in place one by one under a small journal, and the copies
// in "Backup" are put back when anything fails, so that the install always
// starts. Only "Lumaro.dat", "Application.dat" and "Channel.dat" are ever
// installed or restored; nothing else of "Update" or "Backup" is taken.
//
// The journal ("Update.journal" in the Resources folder) holds the phase on
// its first line: "apply" while staged sets are renamed into place,
// "installed" until the library has drawn a frame with them, "restore" once
// a restore has begun to put back new sets that journal vouched for,
// "confirmed" once the new sets have drawn their first frame, while the
// finished update's package and journal go. With "installed" a second line
// "undrawn N" counts the starts that have found the new sets without a
// frame. A last line "replaces ..." names the sets the apply replaces; a
// restore puts back only those. A line the launcher did not write so
// (damaged, cut short, naming no set or one it does not know), a journal of
// its earlier versions (which wrote no such line) and what stands at the
// journal's name without being a regular file name nothing the launcher can
// vouch for: the sets answer for them. A restore writes a set only where its
// bytes differ from the backup's copy (a set the apply did not replace is
// its copy, and is never written), and one ended at any step is done again
// the same way. A launcher that finds a journal at start-up was stopped in
// the middle, and restores the backup (or, after "confirmed", finishes). New
// sets found without a frame get one more start: a single kill from outside
// loses nothing. Found so a second time they are taken to have
// ended the launcher (by exit or signal alike): the backup goes back and
// their package goes, so that a crash never loops. A journal of "installed"
// alone (the launcher's earlier versions wrote no count) restores the backup
// and keeps the package, as those versions did.
//
// The downloaded package stays until the update is confirmed, so that a
// launcher stopped at any moment leaves either the new install or the old
// one with the package for the next try.
#pragma once

#include <string>

// Every function takes the Resources folder with a trailing '/'.

// Renames each staged set of "Update/" over the installed one (a live set is
// never deleted first). True when every staged set is in place and the
// journal says "installed". False with *why empty when there was nothing to
// apply or a journal from before shows a restore that has not succeeded yet
// (nothing is touched then): the backup must then be restored. False with
// *why (when given) naming the file and the error when the system failed a
// call: a look (at the journal or a staged set) touches nothing; a write,
// rename or sync has the backup put back here (QVRestoreBackup), and *why
// says so too when that fails. Either way the update's package is no worse
// for it and stays for a later try.
bool QVApplyStagedUpdate(std::string const& resources, std::string* why = nullptr);

// When the journal shows that staged sets were being installed: puts back
// from "Backup/" (copied, so that the backup stays whole) every set the
// apply may have replaced whose bytes differ from the backup's copy, deletes
// those the backup does not hold and the built-image cache "Lumaro/"; the
// journal goes when all of it is on disk, and "Update/" after it. The sets
// the apply may have replaced are those the journal names ("replaces ..."
// after its phase) whose staged copy has left "Update/"; a journal that
// names none (the launcher's earlier versions, a line it cannot vouch for,
// something that is no journal at its name) may have had any replaced. A
// set equal to its copy is never written: a restore ended at any step is
// done again the same way, and needs no record of its own. New sets the
// journal vouched for ("installed") lose that word ("restore") before the
// restore looks at a set; where that cannot be written the restore goes on.
// Without a journal nothing was installed and only "Update/" goes. Sets and
// a folder without write permission are written all the same (each set is
// replaced by a rename; the folder is writable for the owner meanwhile) and
// keep their modes. False when the backup holds no "Lumaro.dat" (nothing is
// touched then) or a copy, a deletion or a sync failed (the journal stays
// for the next start; nothing is deleted after a failed copy). Before
// anything is touched the journal and every set of the backup are looked at:
// a look the system fails (any error but those that say no such name is
// there) stops the restore, nothing touched. False too when only the sync
// after the sets or the journal's removal failed: the sets are whole then,
// and a journal left is answered by them (QVWhatTheJournalSays). Whenever it
// is false, *why (when given) names the file and the error.
bool QVRestoreBackup(std::string const& resources, std::string* why = nullptr);

// The library runs with the new sets: the journal says so ("confirmed"),
// the package the library processed goes, then the journal, its removal on
// disk before "Update/" goes, so that no later start undoes the update.
void QVConfirmUpdate(std::string const& resources, std::string const& package);

// Whether the journal shows an interrupted update; if so the backup is
// restored (the package stays for the next try, unless its new sets were
// found without a frame a second time: then it goes). New sets found without
// a frame the first time stay for one more start: the start is counted and
// the result is false. A journal that says "confirmed" only has the
// confirmation finished. Then, whenever no journal is left, what a killed
// update left behind goes: "Update/", a backup being written
// ("Backup.partial", "Backup.old") and journal temporaries no writer holds.
// A journal or backup the system fails to look at leaves everything as it
// is, for a start that can look; *why, when given, then names the file and
// the error. What stands at the journal's name without being a regular file
// is taken for a journal that vouches for nothing where staged sets are
// left in "Update/" (an apply may have been cut between its renames), and
// otherwise removed as a leftover.
bool QVRecoverInterruptedUpdate(std::string const& resources, std::string const& package,
                                std::string* why = nullptr);

// What the journal says of the installed sets, read once: whole (no journal,
// or one of an update whose new sets ran), new sets in place that have not
// drawn a frame yet (the journal says "installed" with its count: their
// first frame confirms the update), or nothing the library may start on (a
// journal the system fails to look at or read, or one of an update whose
// backup is not back yet: *why, when given, names the file and the error).
// A journal that vouches for nothing is answered by the sets: they are
// whole when its restore would write none of them.
enum class QVInstalledSets
{
    Whole,
    AwaitingTheirFirstFrame,
    NotVouchedFor,
};
QVInstalledSets QVWhatTheJournalSays(std::string const& resources, std::string* why = nullptr);

// Whether new sets are in place that have not drawn a frame yet.
bool QVNewSetsAwaitTheirFirstFrame(std::string const& resources);

// The launcher ends by its own shutdown while the new sets have not drawn a
// frame: they did not end it, and the start that counted them is given back.
void QVShutDownBeforeTheFirstFrame(std::string const& resources);

// "<per-user data folder of the application>/Update/Update.qzd": where the
// library reads the downloaded package from. Empty without a home folder.
std::string QVUpdatePackagePath(int applicationID);

// Deletes the package: the update it brought is final, or it failed here.
void QVDiscardPackage(std::string const& package);

// Removes the folder with everything in it, links not followed; a missing
// folder is fine.
void QVDeleteFolderAndAllContents(std::string const& folder);

// Steps are named ("journal apply", "install Lumaro.dat", "restore
// Channel.dat", ...); a test's hook returns false to make one fail, or ends
// the process there.
typedef bool (*QVUpdateStepHook)(char const* step);
void QVSetUpdateStepHookForTesting(QVUpdateStepHook hook);
