// Arbitrary bytes as a downloaded update package, prepared the way the
// update's program prepares one before its trial (api/update/UpdatePrepare.h)
// but in the fuzzer's own process, where every loader it reaches counts as
// coverage: the package's check, the update sets copied out, each of their
// members loaded as the library would load it (records, forms, pictures,
// fonts), the sets merged into the installed ones and read back. The whole
// update around it (the action, the trial program, the launcher's side) is
// fuzz/api_update_package.cpp, which runs a trial per input. Whatever the
// bytes, nothing may end the process (a fatal report is a crash here), the
// installed sets stay as they are, and the outcome is as the preparation
// promises: nothing staged but on success, a reason with every refusal, and
// merged sets that read back whole, every member loading and no library
// file among them.
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdatePrepare.h"
#include "core/files/CZipArchiveTree.h"
#include "os/FatalReport.h"
#include "os/UserFolders.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "FuzzTempFolder.h"
#include "FuzzUpdateFigures.h"
#include "FuzzWholeFiles.h"
#include "tests/support/FuzzZipMutator.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
FuzzTempFolder g_Folder("api_update_check");
std::string g_Program; // the program folder, with a trailing '/'
char const* const kSets[] = {"Lumaro", "Application", "Channel"};
std::string g_Installed[3]; // the installed sets' bytes
char const kPackage[] = "Update.qzd";
// Library files the merge of "Lumaro" leaves out, under this platform's name
// and the first platform's.
char const* const kLibraryFiles[] = {"NimbrelSolution.so", "OrvaneLumaro.dll"};

CFuzzUpdateFigures g_Figures("fuzz_api_update_check");
// Outcomes of the preparation, for the figures.
unsigned long g_Staged = 0, g_Refused = 0, g_Discarded = 0;

[[noreturn]] void Fault(char const* what, std::string const& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    __builtin_trap();
}

// The names in a folder of the program folder, "." and ".." left out.
std::vector<std::string> Listing(std::string const& folder)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(listing))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(listing);
    }
    return names;
}

// The install the preparation merges into: each set's version and settings
// records from the sample's, small enough that a merge costs little.
void WriteInstall()
{
    for (unsigned i = 0; i < 3; ++i)
    {
        std::string const sample = ReadAll(std::string(NIMBREL_SAMPLE_RESOURCES) + "/" + kSets[i] + ".dat");
        std::vector<CFuzzZipMember> members, kept;
        uint32_t signature = 0;
        if (!ReadFuzzZip(reinterpret_cast<uint8_t const*>(sample.data()), sample.size(), members, signature))
        {
            std::fprintf(stderr, "the sample data set %s is not built\n", kSets[i]);
            std::abort();
        }
        for (CFuzzZipMember const& member : members)
            if (member.name == std::string("Resources/") + kSets[i] + ".version.txt" ||
                member.name == std::string("Resources/") + kSets[i] + ".nameval.txt")
                kept.push_back(member);
        std::vector<uint8_t> const bytes = WriteFuzzZip(kept, signature);
        g_Installed[i].assign(bytes.begin(), bytes.end());
        WriteAll(g_Program + kSets[i] + ".dat", bytes.data(), bytes.size());
    }
}

// What the outcome promises, looked at in the program folder.
void CheckOutcome(CUpdatePreparation const& prepared)
{
    typedef CUpdatePreparation::EOutcome E;
    for (unsigned i = 0; i < 3; ++i)
        if (ReadAll(g_Program + kSets[i] + ".dat") != g_Installed[i])
            Fault("the preparation changed the installed set", kSets[i]);
    for (std::string const& name : Listing(g_Program))
        if (name != kPackage && name != "Update" && name != "Lumaro.dat" && name != "Application.dat" &&
            name != "Channel.dat")
            Fault("unexpected in the program folder", name);
    std::vector<std::string> const staged = Listing(g_Program + "Update");
    if (prepared.outcome != E::Staged)
    {
        if (!staged.empty())
            Fault("staged though not prepared", staged.front() + " (" + prepared.text + ")");
        if (prepared.outcome != E::Discarded && prepared.text.empty())
            Fault("a refusal or a kept package without a reason", "");
        return;
    }
    for (char const* set : kSets)
    {
        std::string const merged = g_Program + "Update/" + set + ".dat";
        if (access(merged.c_str(), F_OK) != 0)
            continue;
        std::string reason;
        if (!UpdateArchiveIsWhole(merged.c_str(), set, CMemberCheck::LoadContents, &reason))
            Fault("a merged set is not whole", reason);
        if (std::string(set) != "Lumaro")
            continue;
        std::string const bytes = ReadAll(merged);
        std::vector<CFuzzZipMember> members;
        uint32_t signature = 0;
        ReadFuzzZip(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size(), members, signature);
        for (CFuzzZipMember const& member : members)
            for (char const* library : kLibraryFiles)
                if (member.name == library)
                    Fault("a library file was merged", member.name);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&FatalIsACrash);
    g_Program = g_Folder.Path() + "/Program/";
    setenv("XDG_DATA_HOME", (g_Folder.Path() + "/Data").c_str(), 1);
    if (!CreateFolderPath(g_Program))
        std::abort();
    WriteInstall();
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// A member of the package or of an update set in it is mutated and the
// archives made whole again around it (tests/support/FuzzZipMutator.h): most
// inputs pass the containers' checks and reach the loaders.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return MutateFuzzZipKeepingItWhole(data, size, maxSize, seed, &LLVMFuzzerMutate);
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    WriteAll(g_Program + kPackage, data, size);
    if (CFuzzUpdateFigures::On())
        g_Figures.Count(g_Program + kPackage, g_Folder.Path() + "/Set.qzd");
    // The preparation works in the program folder, as the update's program
    // does; the fuzzer's own folder is restored after it.
    int const fuzzerFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fuzzerFolder < 0 || chdir(g_Program.c_str()) != 0)
        std::abort();
    CUpdatePreparation const prepared = PrepareUpdateSets(kPackage);
    // The merge's mounts last until the library shuts down; here, until the
    // next input.
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
    if (fchdir(fuzzerFolder) != 0)
        std::abort();
    close(fuzzerFolder);
    CheckOutcome(prepared);
    typedef CUpdatePreparation::EOutcome E;
    // Nothing refuses the fuzzer's process anything, so a package kept for a
    // later try is one whose own bytes were taken for a refusal of the
    // system's.
    if (prepared.outcome == E::Kept)
        Fault("kept for a later try, though the system refused nothing", prepared.text);
    ++(prepared.outcome == E::Staged    ? g_Staged
       : prepared.outcome == E::Refused ? g_Refused
                                        : g_Discarded);
    if (CFuzzUpdateFigures::On())
        g_Figures.SetExtra("prepared: " + std::to_string(g_Staged) + " staged, " + std::to_string(g_Refused) +
                           " refused, " + std::to_string(g_Discarded) + " discarded");
    QVDeleteFolderAndAllContents(g_Program + "Update");
    return 0;
}
