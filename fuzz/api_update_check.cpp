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
// promises: nothing staged but on success, a reason with every refusal, no
// member dropped under a name an archive serves, and merged sets that read
// back whole, every member loading and no library file among them. What a
// staged package promises is checked against the package's own bytes, read
// with a reader of this target's own (FuzzStoredZip.h): every member
// matches the CRC-32 its archive declares, no two names of an archive differ
// only in letter case, and a merged set holds the installed set's members
// and its update set's, each once, an update member in place of an
// installed one of the same name in any letter case, every one with its
// bytes. The merged set is written with CRC-32s of its own, so a damaged
// member that passed would read back whole there.
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdatePrepare.h"
#include "core/files/CZipArchive.h"
#include "core/files/CZipArchiveTree.h"
#include "os/FatalReport.h"
#include "os/UserFolders.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "FuzzStoredZip.h"
#include "FuzzTempFolder.h"
#include "FuzzUpdateFigures.h"
#include "tests/support/FuzzUpdateSetMutations.h"
#include "FuzzWholeFiles.h"
#include "tests/support/FuzzZipMutator.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <random>
#include <set>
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
std::vector<CStoredZipMember> g_InstalledMembers[3];
char const kPackage[] = "Update.qzd";

CFuzzUpdateFigures g_Figures("fuzz_api_update_check");
// Outcomes of the preparation, for the figures, and the archives of staged
// packages this target's reader could not lay out (their members unchecked).
unsigned long g_Staged = 0, g_Refused = 0, g_Discarded = 0, g_Unchecked = 0;

[[noreturn]] void Fault(char const* what, std::string const& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    __builtin_trap();
}

// A name as a fault shows it: bytes outside printable ASCII escaped.
std::string Shown(std::string const& name)
{
    std::string shown;
    for (unsigned char const c : name)
    {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            shown.push_back(char(c));
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown;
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
        if (!ReadStoredZip(g_Installed[i], g_InstalledMembers[i]))
            std::abort();
    }
}

// Every member of a staged archive (the package, or an update set in it)
// that the archive reader serves matches its CRC-32, and no two of its
// names are equal in any letter case; the members by their served names,
// folded, go to byName (folder records left out). A name the archive reader
// drops (one that would leave the archive's folder) has no place in a set
// to merge (byName given): the set is refused for it.
void CheckStagedArchive(std::vector<CStoredZipMember> const& members, std::string const& shownAs, bool merged,
                        std::map<std::string, CStoredZipMember const*>* byName)
{
    std::set<std::string> names;
    for (CStoredZipMember const& member : members)
    {
        std::string const shown = "\"" + shownAs + "/" + Shown(member.stored) + "\"";
        if (member.IsFolderRecord())
            continue;
        std::string served;
        if (!ServedZipMemberName(member.stored, served))
        {
            if (byName)
                Fault(merged ? "the merged set holds a member whose name the archive reader drops"
                             : "staged without a member whose name the archive reader drops",
                      shown);
            continue;
        }
        if (!member.readable)
            Fault("staged with a member whose data the archive does not hold", shown);
        if (!member.MatchesItsCrc())
            Fault("staged with a member that does not match its CRC-32", shown);
        if (!names.insert(FoldedZipName(served)).second)
            Fault(merged ? "the merged set holds two members whose names differ only in letter case"
                         : "staged with two members whose names differ only in letter case",
                  shown);
        if (byName)
            (*byName)[FoldedZipName(served)] = &member;
    }
}

// The set a package carries as a lookup finds it: the first member by that
// name in any letter case.
CStoredZipMember const* CarriedSet(std::vector<CStoredZipMember> const& carried, std::string const& setName)
{
    for (CStoredZipMember const& member : carried)
    {
        std::string served;
        if (ServedZipMemberName(member.stored, served) && FoldedZipName(served) == FoldedZipName(setName))
            return &member;
    }
    return nullptr;
}

// A member the archive reader drops refuses its whole package, so one
// dropped under a name an archive serves refuses a package that nothing of
// its own keeps out: each name the reader leaves out of the package or of a
// set it carries is one this target's reader finds no place for either.
void CheckDroppedNames(std::string const& bytes, std::string const& shownAs)
{
    std::string const path = g_Folder.Path() + "/Names.qzd";
    WriteAll(path, bytes.data(), bytes.size());
    CZipArchive archive;
    archive.SetRefuseCompressedMembers(true);
    if (archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
        for (CZipArchive::CSkippedMember const& skipped : archive.GetSkippedMembers())
        {
            std::string served;
            if (ServedZipMemberName(skipped.storedName, served))
                Fault("refused for a member the archive reader drops, though an archive serves its name",
                      "\"" + shownAs + "/" + Shown(skipped.storedName) + "\" (" + skipped.reason + ")");
        }
    archive.CloseArchive();
    unlink(path.c_str());
}

void CheckRefusedPackage(std::string const& package)
{
    CheckDroppedNames(package, "Update.qzd");
    std::vector<CStoredZipMember> carried;
    if (!ReadStoredZip(package, carried))
        return;
    for (char const* set : kSets)
    {
        std::string const setName = std::string(set) + ".upd";
        if (CStoredZipMember const* carriedSet = CarriedSet(carried, setName))
            CheckDroppedNames(std::string(carriedSet->data.begin(), carriedSet->data.end()),
                              "Update.qzd/" + setName);
    }
}

// What a staged package promises of each set it carries, from its own bytes.
void CheckStagedSets(std::string const& package)
{
    std::vector<CStoredZipMember> carried;
    if (!ReadStoredZip(package, carried))
    {
        ++g_Unchecked;
        return;
    }
    CheckStagedArchive(carried, "Update.qzd", false, nullptr);
    for (unsigned i = 0; i < 3; ++i)
    {
        std::string const setName = std::string(kSets[i]) + ".upd";
        CStoredZipMember const* set = CarriedSet(carried, setName);
        std::string const mergedPath = g_Program + "Update/" + kSets[i] + ".dat";
        bool const written = access(mergedPath.c_str(), F_OK) == 0;
        if (!set)
        {
            if (written)
                Fault("a merged set of a set the package does not carry", kSets[i]);
            continue;
        }
        if (!written)
            Fault("staged without merging a set the package carries", setName);
        std::vector<CStoredZipMember> update, merged;
        if (!ReadStoredZip(set->data.data(), set->data.size(), update))
        {
            ++g_Unchecked;
            continue;
        }
        // What the merged set must hold: the installed members, each
        // replaced by the update's member of that name in any letter case,
        // and the update's other members; no library file, whose name a
        // lookup finds in any letter case.
        std::map<std::string, CStoredZipMember const*> expected, fromUpdate;
        CheckStagedArchive(g_InstalledMembers[i], kSets[i], false, &expected);
        CheckStagedArchive(update, "Update.qzd/" + setName, false, &fromUpdate);
        for (auto const& member : fromUpdate)
            expected[member.first] = member.second;
        if (std::string(kSets[i]) == "Lumaro")
            for (char const* library : kFuzzLibraryFiles)
                expected.erase(FoldedZipName(library));
        if (!ReadStoredZip(ReadAll(mergedPath), merged))
            Fault("a merged set is not an archive of stored members", kSets[i]);
        std::map<std::string, CStoredZipMember const*> held;
        CheckStagedArchive(merged, std::string("Update/") + kSets[i] + ".dat", true, &held);
        for (auto const& member : held)
        {
            auto const wanted = expected.find(member.first);
            if (wanted == expected.end())
                Fault("the merged set holds a member neither set brings",
                      std::string(kSets[i]) + ": \"" + Shown(member.second->stored) + "\"");
            if (wanted->second->data != member.second->data)
                Fault("a member stands in the merged set with other bytes than its set's",
                      std::string(kSets[i]) + ": \"" + Shown(member.second->stored) + "\"");
        }
        for (auto const& member : expected)
            if (held.count(member.first) == 0)
                Fault("a member is missing from the merged set",
                      std::string(kSets[i]) + ": \"" + Shown(member.second->stored) + "\"");
    }
}

// What the outcome promises, looked at in the program folder.
void CheckOutcome(CUpdatePreparation const& prepared, std::string const& package)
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
        if (prepared.outcome == E::Refused)
            CheckRefusedPackage(package);
        return;
    }
    CheckStagedSets(package);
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
        // A lookup of a library file finds it in any letter case.
        std::vector<CStoredZipMember> members;
        ReadStoredZip(ReadAll(merged), members);
        for (CStoredZipMember const& member : members)
            for (char const* library : kFuzzLibraryFiles)
                if (FoldedZipName(member.stored) == FoldedZipName(library))
                    Fault("a library file was merged", "\"" + Shown(member.stored) + "\"");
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
// inputs pass the containers' checks and reach the loaders. One mutation in
// sixteen each copies a member under its name in other letter case, damages
// a member's data behind its CRC-32, adds a library file, or names a member
// at the longest length an archive serves or a byte either side
// (tests/support/FuzzUpdateSetMutations.h): what the package's checks and
// the merge exist for, reached at once from any seed rather than by chance.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    unsigned const how = unsigned(random() % 16);
    EUpdateSetMutation const checked[] = {EUpdateSetMutation::CopyInOtherCase, EUpdateSetMutation::DamageData,
                                          EUpdateSetMutation::AddLibraryFile, EUpdateSetMutation::NameAtTheLimit};
    if (how < std::size(checked))
        if (size_t const mutated =
                MutateUpdatePackageLikeItsChecks(data, size, maxSize, checked[how], random, &LLVMFuzzerMutate))
            return mutated;
    return MutateFuzzZipKeepingItWhole(data, size, maxSize, unsigned(random()), &LLVMFuzzerMutate);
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
    CheckOutcome(prepared, std::string(reinterpret_cast<char const*>(data), size));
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
                           " refused, " + std::to_string(g_Discarded) + " discarded; " +
                           std::to_string(g_Unchecked) + " staged archives the oracle's reader could not lay out");
    QVDeleteFolderAndAllContents(g_Program + "Update");
    return 0;
}
