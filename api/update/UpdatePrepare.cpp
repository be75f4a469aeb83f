#include "api/update/UpdatePrepare.h"

#include "api/update/UpdateBackup.h"
#include "api/update/UpdateMerge.h"
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdateStepHook.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchive.h"

#include <cerrno>
#include <new>
#include <string>
#include <unistd.h>

namespace
{
// Copies the package's member "<set>.upd" to "Update/<set>.qzd". True when
// the member was copied or is not in the package (*copied tells which);
// false with the failure said: in fault when the member's bytes end before
// its length or its record is damaged, else (a system call failed, the
// target could not be written) in failure.
bool CopyUpdateSetOut(CZipArchive& package, char const* set, bool* copied, std::string* fault,
                      std::string* failure)
{
    std::string const member = std::string(set) + ".upd";
    std::string const target = std::string(kUpdateFolder) + "/" + set + ".qzd";
    *copied = false;
    if (!package.GetCorrectFileEntry(member.c_str()))
        return true;
    std::string const what = "\"Update.qzd/" + member + "\" could not be copied to \"" + target + "\"";
    if (!UpdateStepMayRun(("copy " + member).c_str()))
        return FailWith(failure, what, 0);
    CFile source;
    CFile::CCopyFailure copy;
    if (!source.Open(package.OpenAFileWithinArchive(member.c_str(), FILEMODE_READ), FILEMODE_READ))
    {
        copy.where = CFile::CCopyFailure::Source;
        copy.error = package.GetSystemError();
    }
    else
        source.CopyTo(target.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS, nullptr, &copy);
    if (copy.where != CFile::CCopyFailure::None)
    {
        if (copy.where != CFile::CCopyFailure::Source || copy.error != 0)
            return FailWith(failure, what, copy.error);
        *fault = "\"Update.qzd/" + member + "\" cannot be read whole";
        return false;
    }
    *copied = true;
    return true;
}

CUpdatePreparation Outcome(CUpdatePreparation::EOutcome outcome, std::string const& text)
{
    if (outcome != CUpdatePreparation::EOutcome::Staged)
        RemoveStagedSets(kUpdateFolder);
    CUpdatePreparation result;
    result.outcome = outcome;
    result.text = text;
    return result;
}

// A check of the package that failed: the package's fault, unless a system
// call the check made failed (error is its error number).
CUpdatePreparation CheckFailed(std::string const& reason, int error, std::string const& checked)
{
    typedef CUpdatePreparation::EOutcome E;
    std::string const refusal = SystemRefusal(error);
    if (!refusal.empty())
        return Outcome(E::Kept, checked + " could not be checked (" + refusal + ")");
    return Outcome(E::Refused, reason.empty() ? checked + " cannot be checked" : reason);
}

CUpdatePreparation Prepare(char const* packageRead)
{
    typedef CUpdatePreparation::EOutcome E;
    // Every member of the package matches its CRC-32 before any is copied
    // out, and every update set before it is merged: a damaged package is
    // refused whole, with nothing staged.
    std::string reason;
    if (!UpdateStepMayRun("check package"))
        return Outcome(E::Refused, "\"Update.qzd\" cannot be checked");
    int error = 0;
    if (!UpdateArchiveIsWhole(packageRead, "Update.qzd", CMemberCheck::CrcOnly, &reason, &error))
        return CheckFailed(reason, error, "\"Update.qzd\"");
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    if (!archive.OpenArchive(packageRead, 0, "", false, FILEMODE_NAME_UNCHANGED))
        return CheckFailed(std::string(), archive.GetSystemError(), "\"Update.qzd\"");

    // The sets in the package's order of old: "Lumaro", "Application", "Channel".
    bool any = false;
    for (char const* set : {"Lumaro", "Application", "Channel"})
    {
        bool copied = false;
        std::string fault, failure;
        if (!CopyUpdateSetOut(archive, set, &copied, &fault, &failure))
        {
            archive.CloseArchive();
            return fault.empty() ? Outcome(E::Kept, "the new data sets could not be staged: " + failure)
                                 : Outcome(E::Refused, fault);
        }
        any = any || copied;
    }
    archive.CloseArchive();
    if (!any)
        return Outcome(E::Refused, "\"Update.qzd\" holds no data set to install (\"Lumaro.upd\", "
                                   "\"Application.upd\" or \"Channel.upd\")");
    // A copy the system will not open is not one that was not made.
    for (char const* set : kUpdateDataSets)
    {
        std::string const copy = std::string(kUpdateFolder) + "/" + set + ".qzd";
        std::string const checked = "\"Update.qzd/" + std::string(set) + ".upd\"";
        if (!CFile::Exists(copy.c_str(), FILEMODE_NAME_UNCHANGED, &error))
        {
            if (error != 0)
                return CheckFailed(std::string(), error, checked);
            continue;
        }
        if (!UpdateArchiveIsWhole(copy.c_str(), (std::string(set) + ".upd").c_str(), CMemberCheck::LoadContents,
                                  &reason, &error))
            return CheckFailed(reason, error, checked);
    }

    // Every merged set is written and read back whole before anything of
    // the installed data is touched.
    // A merge fails by the package's own bytes (fault names them) or by
    // what the system or the install refuses (failure says what).
    std::string fault, failure;
    for (char const* set : kUpdateDataSets)
        if (!MergeQzdUpdatesIntoDatFile(set, std::string(set) == "Lumaro", &fault, &failure))
            return fault.empty() ? Outcome(E::Kept, "the new data sets could not be merged: " + failure)
                                 : Outcome(E::Refused, fault);
    for (char const* set : kUpdateDataSets)
    {
        if (!MergedDataSetReadsBack(set, std::string(set) == "Lumaro", &fault, &failure))
            return fault.empty() ? Outcome(E::Kept, "the new data sets could not be merged: " + failure)
                                 : Outcome(E::Refused, fault);
    }
    return CUpdatePreparation();
}
} // namespace

CUpdatePreparation PrepareUpdateSets(char const* packageRead)
{
    // Memory the system will not give is no fault of the package: it stays
    // for a try with more.
    try
    {
        return Prepare(packageRead);
    }
    catch (std::bad_alloc const&)
    {
        return Outcome(CUpdatePreparation::EOutcome::Kept,
                       "the new data sets could not be prepared (" + SystemRefusal(ENOMEM) + ")");
    }
}
