// The form action that processes a downloaded update package: it takes the
// update sets out of the package, merges each into a new data set staged in
// "Update", backs up the installed sets into "Backup" and tells the host a
// system update is required. The host then shuts the library down, puts the
// staged sets in place and initialises the library again.
#pragma once

#include "core/text/CJString.h"
#include "forms/actions/CFormAction.h"

class CFormActionProcessUpdateFile : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CFormActionProcessUpdateFile)
public:
    CFormActionProcessUpdateFile();
    ~CFormActionProcessUpdateFile() override;

    // False (nothing changed, the package gone) when the package cannot be
    // read, is damaged (a member that does not match its CRC-32, or a
    // record, font or picture of an update set that does not load: the last
    // error names the member) or any step fails; true when the package held
    // nothing to update (the package gone), or when its new sets are staged
    // and their trial has started (or was already running: a second one is
    // not started). The trial goes on while the session draws its frames;
    // PollUpdateTrial finishes the update once it has ended. False with
    // nothing touched (the package kept, the last error set) while the
    // host's journal shows an update or a restore that did not finish.
    bool Execute() override;

    // Between frames: when the trial of a package's new sets has ended,
    // finishes the update. Sets that load are backed up for and the host is
    // told a system update is required (the host deletes the package once
    // the new sets are in place); sets that do not load refuse the package,
    // which goes, with the reason as the last error. Never waits for the
    // trial.
    static void PollUpdateTrial();
    // Whether a trial of new sets is running.
    static bool IsUpdateTrialRunning();
    // The player left: a running trial is ended (its process killed and
    // reaped), the staged sets removed; the install and the package stay as
    // they were.
    static void CancelUpdateTrial();

    // "<per-user data folder>/Update/Update.qzd": where the downloaded
    // package is read from. Empty when no per-user folder can be made.
    static CJString GetPackagePath();

    CFormAction* m_pNoUpdateRequiredAction; // owned; run when the package holds nothing to update
};
