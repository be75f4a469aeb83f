// The form action that processes a downloaded update package: it has the
// trial program take the update sets out of the package, merge each into a
// new data set staged in "Update", try them and back up the installed sets
// into "Backup", and tells the host a system update is required. The host then shuts the library down, puts
// the staged sets in place and initialises the library again.
#pragma once

#include "core/text/CJString.h"
#include "forms/actions/CFormAction.h"

class CFormActionProcessUpdateFile : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionProcessUpdateFile)
public:
    CFormActionProcessUpdateFile();
    ~CFormActionProcessUpdateFile() override;

    // Opens the package and starts the trial program on it, which checks
    // it, copies its update sets out, merges them into new sets staged in
    // "Update", tries them and backs up the installed sets; PollUpdateTrial
    // finishes the update. True when the program has started (or a trial
    // was already running: a second one is not started), and when the
    // package held nothing to update (the package gone, the last error
    // saying so). False (nothing changed, the package gone, the last error
    // saying why) when the package is not a whole archive of stored
    // members. False with nothing touched (the package kept, the last error
    // set) while the host's journal shows an update or a restore that did
    // not finish, while another process of the install processes an update
    // (it holds the install's lock on updates) or the program of a trial
    // left here has not ended yet, when the system refuses to
    // let the package be read, or when the program cannot start. With a
    // step hook of a test installed, the package's steps run here instead,
    // as before the trial.
    bool Execute() override;

    // Between frames: when the trial of a package's new sets has ended,
    // finishes the update. For sets that load, backed up for by the trial
    // program, the host is told a system update is required (the host
    // deletes the package once the new sets are in place); a damaged package
    // (a member that does not match its CRC-32, or a record, font or picture
    // of an update set that does not load) or sets that do not load together
    // refuse the package, which goes, with the reason naming the member as
    // the last error. What the system refused along the way keeps the
    // package, and the last error says what. Never waits for the trial, and
    // copies nothing.
    static void PollUpdateTrial();
    // Whether a trial of new sets is running.
    static bool IsUpdateTrialRunning();
    // The player left: a running trial is ended (its program told to end
    // and killed), the staged sets removed once its program is reaped; the
    // install and the package stay as they were. Never waits for another
    // process, except with wait (shut-down, unloading), which waits for the
    // programs already told to end and reaps them.
    static void CancelUpdateTrial(bool wait);

    // "<per-user data folder>/Update/Update.qzd": where the downloaded
    // package is read from. Empty when no per-user folder can be made.
    static CJString GetPackagePath();

    CFormAction* m_pNoUpdateRequiredAction; // owned; run when the package holds nothing to update

private:
    // Execute's work once the install's lock on updates is held.
    bool Process();
};
