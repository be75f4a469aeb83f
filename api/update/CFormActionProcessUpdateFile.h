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
    // error names the member) or any step fails; true when the update is
    // ready for the host, which deletes the package once the new sets are in
    // place, or when the package held nothing to update (the package gone).
    // False with nothing touched (the package kept, the last error set)
    // while the host's journal shows an update or a restore that did not
    // finish.
    bool Execute() override;

    // "<per-user data folder>/Update/Update.qzd": where the downloaded
    // package is read from. Empty when no per-user folder can be made.
    static CJString GetPackagePath();

    CFormAction* m_pNoUpdateRequiredAction; // owned; run when the package holds nothing to update
};
