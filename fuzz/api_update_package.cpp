// Arbitrary bytes as a downloaded update package, processed by the update
// action in a private program folder that holds a complete install (the
// sample's three data sets, on which a session runs, so that a good package
// passes its trial and is taken) and, when the action asks for a system
// update, put in place by the launcher's side (the journal, the renames, the
// confirmation or the restore): the package, the update sets in it and their
// member names are all outside input. Whatever the bytes, nothing may end
// the process (a fatal report is a crash here), nothing may be written
// outside the program folder's own files and folders, and the install
// afterwards is either the old one or a new one whose data set reads back
// whole: every member matching its CRC-32 and a version record that loads.
// Each input runs the trial program, a start of the library and a session
// in another process (seconds on a busy machine): this target is for what
// only the whole update shows. The package's checks and the loaders of the
// update sets' members are fuzzed in this process, far faster, by
// fuzz/api_update_check.cpp.
#include "api/CLumaroManager.h"
#include "api/update/CFormActionProcessUpdateFile.h"
#include "api/update/UpdatePackageCheck.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchive.h"
#include "core/files/CZipArchiveTree.h"
#include "os/ApplicationIdentity.h"
#include "os/FatalReport.h"
#include "os/UserFolders.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "FuzzTempFolder.h"
#include "FuzzUpdateFigures.h"
#include "FuzzWholeFiles.h"
#include "tests/support/FuzzZipMutator.h"
#include "tests/api/ProcessWholeUpdate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace
{
int const kApplicationID = 7;
FuzzTempFolder g_Folder("api_update_package");
std::string g_Program; // the program folder, with a trailing '/'
std::string g_Package; // the package's path
char const* const kSets[] = {"Lumaro", "Application", "Channel"};
std::string g_Installed[3]; // the installed sets, as every input starts
bool g_Unchanged[3] = {};   // the input left the installed set as it started

// The only names the program folder may hold.
bool ProgramFolderHoldsOnlyItsOwn()
{
    DIR* listing = opendir(g_Program.c_str());
    if (!listing)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(listing))
    {
        std::string const name = entry->d_name;
        // The install's lock on updates stays, as a lock file does.
        bool const own = name == "." || name == ".." || name == "Lumaro.dat" || name == "Application.dat" ||
                         name == "Channel.dat" || name == "NimbrelSolution.so" || name == "Update" ||
                         name == "Backup" || name == "Update.lock";
        if (!own)
            std::fprintf(stderr, "unexpected in the program folder: %s\n", name.c_str());
        ok = ok && own;
    }
    closedir(listing);
    return ok;
}

// An installed set is the old one or reads back whole.
bool InstalledSetIsWhole(unsigned index)
{
    char const* set = kSets[index];
    std::string const path = g_Program + set + ".dat";
    if (access(path.c_str(), F_OK) != 0)
    {
        std::fprintf(stderr, "the installed %s is gone\n", set);
        return false;
    }
    g_Unchanged[index] = ReadAll(path) == g_Installed[index];
    if (g_Unchanged[index])
        return true;
    std::string reason;
    if (!UpdateArchiveIsWhole(path.c_str(), set, CMemberCheck::LoadContents, &reason))
    {
        std::fprintf(stderr, "installed %s is not whole: %s\n", set, reason.c_str());
        return false;
    }
    return true;
}

// The launcher's side: what it does with a staged update, then at its next
// start.
void RunLauncherSide()
{
    std::string const package = QVUpdatePackagePath(kApplicationID);
    for (char const* set : {"Update/Lumaro.qzd", "Update/Application.qzd", "Update/Channel.qzd"})
        unlink((g_Program + set).c_str());
    // A failed apply puts the backup back itself when it says why; the
    // package stays for a later try either way.
    std::string why;
    if (QVApplyStagedUpdate(g_Program, &why))
        QVConfirmUpdate(g_Program, package);
    else if (why.empty())
        QVRestoreBackup(g_Program);
}

// The package's checks, made here as well (fuzz/FuzzUpdateFigures.h): the
// trial's process is not the fuzzer's, so only these lead the inputs
// towards packages whose sets load, which then go further in the trial.
CFuzzUpdateFigures g_Figures("fuzz_api_update_package");

// Back to the install every input starts from.
void ResetInstall()
{
    for (unsigned i = 0; i < 3; ++i)
        if (!g_Unchanged[i])
            WriteAll(g_Program + kSets[i] + ".dat", g_Installed[i].data(), g_Installed[i].size());
    QVDeleteFolderAndAllContents(g_Program + "Backup");
    QVDeleteFolderAndAllContents(g_Program + "Update");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&FatalIsACrash);
    std::string const root = g_Folder.Path();
    g_Program = root + "/Program/";
    setenv("XDG_DATA_HOME", (root + "/Data").c_str(), 1);
    SetApplicationID(kApplicationID);
    if (!CreateFolderPath(g_Program))
        std::abort();
    // The sample's install, on which the trial of a good package passes.
    for (unsigned i = 0; i < 3; ++i)
    {
        g_Installed[i] = ReadAll(std::string(NIMBREL_SAMPLE_RESOURCES) + "/" + kSets[i] + ".dat");
        if (g_Installed[i].empty())
        {
            std::fprintf(stderr, "the sample data set %s is not built\n", kSets[i]);
            std::abort();
        }
        WriteAll(g_Program + kSets[i] + ".dat", g_Installed[i].data(), g_Installed[i].size());
    }
    WriteAll(g_Program + "NimbrelSolution.so", "library", 7);
    g_Package = CFormActionProcessUpdateFile::GetPackagePath().GetCharPtr();
    if (g_Package.empty() || g_Package != QVUpdatePackagePath(kApplicationID) ||
        !CreateFolderPath(g_Package.substr(0, g_Package.rfind('/'))))
        std::abort();
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// A member of the package or of an update set in it is mutated and the
// archives made whole again around it (tests/support/FuzzZipMutator.h): most
// inputs pass the container's checks and reach the records, pictures and
// fonts.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return MutateFuzzZipKeepingItWhole(data, size, maxSize, seed, &LLVMFuzzerMutate);
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    WriteAll(g_Package, data, size);
    g_Figures.Count(g_Package, g_Folder.Path() + "/Set.qzd");
    // The action works in the program folder, as in a frame of the menu
    // session; the fuzzer's own folder is restored after it.
    int const fuzzerFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fuzzerFolder < 0 || chdir(g_Program.c_str()) != 0)
        std::abort();
    CFormActionProcessUpdateFile action;
    action.Execute();
    // The trial of the new sets, looked at between frames in a session.
    FinishUpdateTrial();
    bool const required = CLumaroManager::Instance()->m_SystemUpdateRequired;
    // The merge's mounts last until the library shuts down, which the
    // launcher's side begins with; here, until the next input.
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
    CLumaroManager::Instance()->m_SystemUpdateRequired = false;
    if (required)
        RunLauncherSide();
    // The next start finds nothing to recover and nothing left over.
    if (QVRecoverInterruptedUpdate(g_Program, g_Package))
        __builtin_trap();
    if (fchdir(fuzzerFolder) != 0)
        std::abort();
    close(fuzzerFolder);
    if (!ProgramFolderHoldsOnlyItsOwn() || !InstalledSetIsWhole(0) || !InstalledSetIsWhole(1) ||
        !InstalledSetIsWhole(2) || access((g_Program + "Update").c_str(), F_OK) == 0 ||
        access(g_Package.c_str(), F_OK) == 0)
        __builtin_trap();
    ResetInstall();
    return 0;
}
