#include "api/update/UpdatePrepare.h"

#include "api/update/UpdateBackup.h"
#include "api/update/UpdateMerge.h"
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdateStepHook.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchive.h"

#include <string>
#include <unistd.h>

namespace
{
// The staged sets go, and "Update" with them when nothing else is there.
void RemoveStagedSets(char const* folder)
{
    DeleteAllFilesInSpecifiedPath(folder);
    rmdir(folder);
}

// Copies the package's member "<set>.upd" to "Update/<set>.qzd". True when
// the member was copied or is not in the package (*copied tells which).
bool CopyUpdateSetOut(CZipArchive& package, char const* set, bool* copied)
{
    std::string const member = std::string(set) + ".upd";
    *copied = false;
    if (!package.GetCorrectFileEntry(member.c_str()))
        return true;
    if (!UpdateStepMayRun(("copy " + member).c_str()))
        return false;
    CFile source;
    std::string const target = std::string(kUpdateFolder) + "/" + set + ".qzd";
    if (!source.Open(package.OpenAFileWithinArchive(member.c_str(), FILEMODE_READ), FILEMODE_READ) ||
        !source.CopyTo(target.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS))
        return false;
    *copied = true;
    return true;
}

CUpdatePreparation Outcome(CUpdatePreparation::EOutcome outcome, std::string const& text)
{
    CUpdatePreparation result;
    result.outcome = outcome;
    result.text = text;
    return result;
}
} // namespace

CUpdatePreparation PrepareUpdateSets(char const* packageRead)
{
    typedef CUpdatePreparation::EOutcome E;
    // Every member of the package matches its CRC-32 before any is copied
    // out, and every update set before it is merged: a damaged package is
    // refused whole, with nothing staged.
    std::string reason;
    if (!UpdateStepMayRun("check package") ||
        !UpdateArchiveIsWhole(packageRead, "Update.qzd", CMemberCheck::CrcOnly, &reason))
    {
        RemoveStagedSets(kUpdateFolder);
        return Outcome(E::Refused, reason.empty() ? "\"Update.qzd\" cannot be checked" : reason);
    }
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    if (!archive.OpenArchive(packageRead, 0, "", false, FILEMODE_NAME_UNCHANGED))
    {
        RemoveStagedSets(kUpdateFolder);
        return Outcome(E::Refused, "\"Update.qzd\" cannot be checked");
    }

    // The sets in the package's order of old: "Lumaro", "Application", "Channel".
    bool ok = true, any = false;
    std::string failed; // the set that could not be copied out
    for (char const* set : {"Lumaro", "Application", "Channel"})
    {
        bool copied = false;
        if (ok && !CopyUpdateSetOut(archive, set, &copied))
            ok = false, failed = set;
        any = any || copied;
    }
    archive.CloseArchive();
    if (!ok || !any)
    {
        RemoveStagedSets(kUpdateFolder);
        return Outcome(E::Discarded, ok ? std::string()
                                        : "The update could not be staged: \"Update.qzd/" + failed +
                                              ".upd\" cannot be copied to \"" + kUpdateFolder + "/" + failed +
                                              ".qzd\".");
    }
    for (char const* set : kUpdateDataSets)
    {
        std::string const copy = std::string(kUpdateFolder) + "/" + set + ".qzd";
        if (CFile::Exists(copy.c_str(), FILEMODE_NAME_UNCHANGED) &&
            !UpdateArchiveIsWhole(copy.c_str(), (std::string(set) + ".upd").c_str(),
                                  CMemberCheck::LoadContents, &reason))
        {
            RemoveStagedSets(kUpdateFolder);
            return Outcome(E::Refused, reason);
        }
    }

    // Every merged set is written and read back whole before anything of
    // the installed data is touched.
    for (char const* set : kUpdateDataSets)
        ok = ok && MergeQzdUpdatesIntoDatFile(set, std::string(set) == "Lumaro");
    for (char const* set : kUpdateDataSets)
        ok = ok && MergedDataSetReadsBack(set, std::string(set) == "Lumaro");
    if (!ok)
    {
        RemoveStagedSets(kUpdateFolder);
        return Outcome(E::Discarded, std::string());
    }
    return CUpdatePreparation();
}
