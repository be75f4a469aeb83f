// The library's start on an update's new sets, through the real launcher
// and the real library: a call the system fails on the way is no fault of
// the sets, whatever the library's reader made of it. Where the start needs
// what the call was to give, the old sets come back, the package stays for
// a later start and the player is told which file and why; where it can do
// without, the library starts on the new sets. Only sets the library
// refuses for their own bytes lose their package.
#include "LauncherFixture.h"
#include "UpdateBundle.h"

#include "Porterun/lib/QVSystemUpdate.h"
#include "api/NimbrelSolution.h"
#include "support/HostSandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A bundle of the real library whose install is backed up and whose new
// sets (a Lumaro set that differs from the old one by its archive comment,
// copies of the other two) are in place under the journal, as the launcher
// leaves them before the library has started on them, with the package that
// brought them.
struct AppliedUpdate
{
    LauncherBundle bundle;
    std::string const res = bundle.Resources() + "/";
    std::string const package = bundle.Home().DataHome() + "/NimbrelSolution/Data/4172/Update/Update.qzd";
    std::string oldLumaro, newLumaro;

    // edit: what the new sets are made into before they go in place (false
    // when it could not be made).
    bool Prepare(bool (*edit)(std::string const& staged))
    {
        if (!bundle.Ready())
            return false;
        bundle.Agree();
        oldLumaro = TempDir::ReadFile(res + "Lumaro.dat");
        fs::create_directories(res + "Backup");
        fs::create_directories(res + "Update");
        for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
        {
            fs::copy_file(res + set, res + "Backup/" + set);
            fs::copy_file(res + set, res + "Update/" + set);
        }
        fs::copy_file(res + "NimbrelSolution.so", res + "Backup/NimbrelSolution.so");
        ChildResult const commented =
            RunProgram({PythonProgram(), "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                        "    z.comment = b'the new sets'\n",
                        res + "Update/Lumaro.dat"});
        if (commented.exitCode != 0)
            return false;
        if (edit && !edit(res + "Update/"))
            return false;
        newLumaro = TempDir::ReadFile(res + "Update/Lumaro.dat");
        fs::create_directories(fs::path(package).parent_path());
        std::ofstream(package, std::ios::binary) << "the package";
        return QVApplyStagedUpdate(res) && TempDir::ReadFile(res + "Lumaro.dat") == newLumaro;
    }
};

// The player's alert when the library did not start on the new sets.
char const kNotStarted[] = "Update Not Finished -- The library could not start on the new data sets (";

// The line of the text that holds what, "" when none does.
std::string LineWith(std::string const& text, std::string const& what)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(what) != std::string::npos)
            return line;
    return std::string();
}

// Opens the catalogue on whatever sets the library started on, and ends.
char const kScript[] = "click 638 480\nwait 2\ncommand quit\n";
} // namespace

namespace
{
// The library's first call holds the host's working folder: what comes
// after it is the library's start, until the launcher's restore writes its
// journal.
std::string const kResources = "/Contents/Resources";
CallFault const kLibraryStarts = {"open", "/.", "/Porterun", 1, false, 0};
CallFault const kRestoreStarts = {"rename", kResources + "/Update.journal", "/Porterun", 1, false, 0, "", 0};
// The first call that touches the name once the library starts.
CallFault First(char const* call, std::string const& name, int error)
{
    return CallFault{call, name, "/Porterun", 1, false, error, "", 0, 2};
}
// Every such call while the library starts. The C library takes a read it
// makes on its own behalf (a seek's read-ahead) that fails as nothing, and
// reads again.
CallFault Every(char const* call, std::string const& name, int error)
{
    return CallFault{call, name, "/Porterun", 1, true, error, "", 0, 2};
}
// The first such call after the first call of the row's mark (the fourth
// fault of the list) once the library starts.
CallFault AfterMark(char const* call, std::string const& name, int error)
{
    return CallFault{call, name, "/Porterun", 1, false, error, "", 3, 2};
}
CallFault Mark(char const* call, std::string const& name)
{
    return CallFault{call, name, "/Porterun", 1, false, 0, "", 0, 2};
}

struct FailedCallRow
{
    char const* what;
    CallFault fault;
    std::vector<CallFault> mark = {};
};

// The launcher's run on the applied update with the row's call failed.
LauncherRun RunWithTheCallFailed(AppliedUpdate& scene, FailedCallRow const& row)
{
    std::vector<CallFault> faults = {kLibraryStarts, row.fault, kRestoreStarts};
    faults.insert(faults.end(), row.mark.begin(), row.mark.end());
    return scene.bundle.RunWithFailedCalls(kScript, faults, {}, {"--fake-clock"});
}
} // namespace

TEST(LibraryStartFailure, ACallTheSystemFailsAsTheLibraryStartsOnNewSetsKeepsThePackageAndSaysWhich)
{
    // The library's start on new sets, each call it cannot start without
    // failed once in turn, chosen by what it touches. A failed look at the
    // working folder's name had the library mount its set by a name
    // relative to the folder, find it "missing or unreadable", and the
    // launcher, which took that sentence for a refusal of the sets' bytes,
    // deleted the good package without a word. Such a failed call refuses
    // the start naming the file or folder and the error; the launcher puts
    // the old sets back, keeps the package and tells the player.
    std::string const r = kResources;
    std::vector<FailedCallRow> const rows = {
        {"the hold of the launcher's working folder", {"open", "/.", "/Porterun", 1, false, EIO, "", -1, 2}},
        {"every entry into the library's folder, by its descriptor and by its name",
         Every("enter", r, ENOMEM)},
        {"the look at the working folder's name", First("getcwd", r, ENOMEM)},
        {"the listing of the library's folder", First("listing", r, EMFILE)},
        {"the open of the Lumaro set", First("open", r + "/Lumaro.dat", EMFILE)},
        {"the look at the open Lumaro set", First("look", r + "/Lumaro.dat", ENOMEM)},
        {"a seek in the Lumaro set", First("seek", r + "/Lumaro.dat", EIO)},
        {"the reads of the Lumaro set", Every("read", r + "/Lumaro.dat", EIO)},
        {"the look at the library's data folder and its opening for the listing",
         First("look", r + "/Lumaro/", ENOMEM),
         {CallFault{"open", r + "/Lumaro/", "/Porterun", 1, false, ENOMEM, "", 0, 2}}},
        {"the look for the fonts' folder and its opening for the listing",
         First("look", r + "/Lumaro/Resources/", EIO),
         {CallFault{"open", r + "/Lumaro/Resources/", "/Porterun", 1, false, EIO, "", 0, 2}}},
    };
    for (FailedCallRow const& row : rows)
    {
        SCOPED_TRACE(row.what);
        AppliedUpdate scene;
        ASSERT_TRUE(scene.Prepare(nullptr)) << "the sample bundle is not built in " << SampleBundleDir();
        LauncherRun run = RunWithTheCallFailed(scene, row);
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << "the game runs on the old sets" << run.result.err;
        ASSERT_EQ(run.failed.size(), 3 + row.mark.size()) << run.result.err;
        EXPECT_GE(run.failed[1], 1) << "the call is made and fails" << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
        EXPECT_EQ(run.CountErr("ALERT ("), 1) << run.result.err;
        std::string const said = LineWith(run.result.err, kNotStarted);
        EXPECT_NE(said.find(std::strerror(row.fault.error)), std::string::npos)
            << "the player is told the call's error: " << run.result.err;
        // The launcher's working folder is the test's.
        std::string const named =
            row.fault.pathEnd == "/." ? fs::current_path().string() : scene.bundle.Resources();
        EXPECT_NE(said.find(named), std::string::npos) << "the player is told which file or folder: " << said;
        EXPECT_EQ(said.find(QV_LAST_ERROR_NO_LIBRARY_DATA_SET), std::string::npos) << said;
        EXPECT_EQ(said.find(QV_LAST_ERROR_DATA_SET_NOT_MOUNTED), std::string::npos) << said;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro) << "the old sets are back";
        EXPECT_EQ(TempDir::ReadFile(scene.package), "the package") << "the package is kept";
        EXPECT_FALSE(TempDir::Exists(scene.res + "Update.journal"));
    }
}

TEST(LibraryStartFailure, ACallTheStartCanDoWithoutOnNewSetsRefusesNothing)
{
    // Any failed call noted from the moment the library was entered refused
    // its start: a way into its folder whose other way worked, the look for
    // a Channel set before the one that mounts it, a set the header calls
    // optional that could not be opened. The launcher put the old sets back
    // and the new ones were tried again at every start. The library now
    // starts on the new sets, which stay, and nothing is said to the player.
    std::string const r = kResources;
    std::vector<FailedCallRow> const rows = {
        {"the open of the library's folder, which its name enters", First("open", r, ENOMEM)},
        {"the entry into the library's folder by its descriptor, which its name enters",
         First("enter", r, EIO)},
        {"the look for a name the Lumaro set may have in another letter case",
         First("look", r + "/Lumaro.ZIP", EIO)},
        {"the open of the Application set", First("open", r + "/Application.dat", EMFILE)},
        {"the reads of the Application set", Every("read", r + "/Application.dat", ENOMEM)},
        {"the look for a Channel set", First("open", r + "/Channel.dat", EIO)},
        {"the open of the Channel set once it was looked for",
         AfterMark("open", r + "/Channel.dat", EMFILE),
         {Mark("open", r + "/Channel.dat")}},
        {"the reads of the Channel set", Every("read", r + "/Channel.dat", EMFILE)},
        // Its opening for the listing answers that it is not there.
        {"the look at the library's data folder", First("look", r + "/Lumaro/", ENOMEM)},
        {"the look for the fonts' folder", First("look", r + "/Lumaro/Resources/", EIO)},
    };
    for (FailedCallRow const& row : rows)
    {
        SCOPED_TRACE(row.what);
        AppliedUpdate scene;
        ASSERT_TRUE(scene.Prepare(nullptr)) << "the sample bundle is not built in " << SampleBundleDir();
        LauncherRun run = RunWithTheCallFailed(scene, row);
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        ASSERT_EQ(run.failed.size(), 3 + row.mark.size()) << run.result.err;
        EXPECT_GE(run.failed[1], 1) << "the call is made and fails" << run.result.err;
        EXPECT_EQ(run.failed[2], 0) << "no restore" << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
        EXPECT_EQ(run.CountErr("ALERT ("), 0) << run.result.err;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.newLumaro) << "the new sets stay";
        EXPECT_FALSE(TempDir::Exists(scene.res + "Update.journal"));
    }
}

TEST(LibraryStartFailure, ASandboxThatRefusesFchdirRunsTheGameAndTakesTheUpdate)
{
    // The launcher and all it starts under a system call filter that
    // refuses fchdir, as a sandbox may: the library enters its folder by
    // its name. The refused fchdir was noted as a failed call and refused
    // every start of the library ("The game cannot run...", status 255), so
    // a staged good package was never taken.
    for (int const error : {EPERM, ENOSYS})
    {
        SCOPED_TRACE(std::strerror(error));
        LauncherBundle bundle;
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        std::string const package = PrepareBundleThatUpdatesOnEntry(bundle);
        std::string const marker = bundle.Path("gone");
        MarkWhenGone gone(package, marker);
        std::string const script =
            std::string(kClickOtherGames) + "\nwait 200 until file " + marker + "\nwait 10\ncommand quit\n";
        LauncherRun run = bundle.RunAfter(
            script,
            [error]
            {
                int const calls[] = {SYS_fchdir};
                return FilterSystemCalls(calls, 1,
                                         SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)) == 0;
            });
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
        EXPECT_EQ(run.CountErr("ALERT ("), 0) << run.result.err;
        EXPECT_FALSE(TempDir::Exists(package)) << "the package is taken";
        EXPECT_EQ(LumaroVersionIn(bundle.Resources() + "/Lumaro.dat"), "13\n") << run.result.err;
    }
}

TEST(LibraryStartFailure, NewSetsTheLibraryRefusesForTheirBytesStillLoseTheirPackage)
{
    struct Row
    {
        char const* what;
        bool (*edit)(std::string const& staged);
    };
    Row const rows[] = {
        {"a Lumaro set that is no archive",
         [](std::string const& staged)
         {
             std::ofstream set(staged + "Lumaro.dat", std::ios::binary | std::ios::trunc);
             return bool(set << "not a data set");
         }},
        {"an Application set with a compressed member",
         [](std::string const& staged)
         {
             return RunProgram({PythonProgram(), "-c",
                         "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('Resources/Packed.txt', 'packed ' * 64)\n",
                         staged + "Application.dat"})
                        .exitCode == 0;
         }},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        AppliedUpdate scene;
        ASSERT_TRUE(scene.Prepare(row.edit)) << "the sample bundle is not built in " << SampleBundleDir();
        LauncherRun run = scene.bundle.Run(kScript, {}, {"--headless", "--fake-clock"});
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr(kNotStarted), 0) << run.result.err;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro) << "the old sets are back";
        EXPECT_FALSE(TempDir::Exists(scene.package)) << "the refused package goes";
        EXPECT_FALSE(TempDir::Exists(scene.res + "Update.journal"));
    }
}
