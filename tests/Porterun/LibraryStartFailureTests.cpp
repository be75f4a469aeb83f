// The library's start on an update's new sets, through the real launcher
// and the real library: a call the system fails on the way is no fault of
// the sets, whatever the library's reader made of it. The old sets come
// back, the package stays for a later start and the player is told which
// call failed; only sets the library refuses for their own bytes lose
// their package.
#include "LauncherFixture.h"

#include "Porterun/lib/QVSystemUpdate.h"
#include "api/NimbrelSolution.h"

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

TEST(LibraryStartFailure, ACallTheSystemFailsAsTheLibraryStartsOnNewSetsKeepsThePackageAndSaysWhich)
{
    // The library's start on new sets, each of its calls failed once in
    // turn, chosen by what it touches. A failed look at the working
    // folder's name had the library mount its set by a name relative to
    // the folder, find it "missing or unreadable", and the launcher, which
    // took that sentence for a refusal of the sets' bytes, deleted the good
    // package without a word. Every failed call now refuses the start
    // naming the call and its error; the launcher puts the old sets back,
    // keeps the package and tells the player.
    std::string const r = "/Contents/Resources";
    // The library's first call holds the host's working folder: what comes
    // after it is the library's start, until the launcher's restore writes
    // its journal.
    CallFault const libraryStarts = {"open", "/.", "/Porterun", 1, false, 0};
    CallFault const restoreStarts = {"rename", r + "/Update.journal", "/Porterun", 1, false, 0, "", 0};
    // The first call that touches the name once the library starts.
    auto const first = [](char const* call, std::string const& name, int error)
    { return CallFault{call, name, "/Porterun", 1, false, error, "", 0, 2}; };
    // Every such call while the library starts. The C library takes a read
    // it makes on its own behalf (a seek's read-ahead) that fails as nothing,
    // and reads again.
    auto const every = [](char const* call, std::string const& name, int error)
    { return CallFault{call, name, "/Porterun", 1, true, error, "", 0, 2}; };
    // The first such call after the first call of the row's mark (the
    // fourth fault of the list) once the library starts.
    auto const afterMark = [](char const* call, std::string const& name, int error)
    { return CallFault{call, name, "/Porterun", 1, false, error, "", 3, 2}; };
    auto const mark = [](char const* call, std::string const& name)
    { return CallFault{call, name, "/Porterun", 1, false, 0, "", 0, 2}; };
    struct Row
    {
        char const* what;
        CallFault fault;
        std::vector<CallFault> mark = {};
    };
    std::vector<Row> const rows = {
        {"the hold of the launcher's working folder", {"open", "/.", "/Porterun", 1, false, EIO, "", -1, 2}},
        {"the open of the library's folder", first("open", r, ENOMEM)},
        {"the entry into the library's folder", first("enter", r, EIO)},
        {"every entry into the library's folder, by its descriptor and by its name", every("enter", r, ENOMEM)},
        {"the look at the working folder's name", first("getcwd", r, ENOMEM)},
        {"the look at the working folder's name once the Lumaro set is open", afterMark("getcwd", r, EIO),
         {mark("open", r + "/Lumaro.dat")}},
        {"the listing of the library's folder", first("listing", r, EMFILE)},
        {"the look at a name the Lumaro set may have", first("look", r + "/Lumaro.ZIP", EIO)},
        {"the open of the Lumaro set", first("open", r + "/Lumaro.dat", EMFILE)},
        {"the look at the open Lumaro set", first("look", r + "/Lumaro.dat", ENOMEM)},
        {"a seek in the Lumaro set", first("seek", r + "/Lumaro.dat", EIO)},
        {"the reads of the Lumaro set", every("read", r + "/Lumaro.dat", EIO)},
        {"the look at the library's data folder", first("look", r + "/Lumaro/", ENOMEM)},
        {"the open of the Application set", first("open", r + "/Application.dat", EMFILE)},
        {"the reads of the Application set", every("read", r + "/Application.dat", ENOMEM)},
        {"the look for a Channel set", first("open", r + "/Channel.dat", EIO)},
        {"the open of the Channel set once it was looked for", afterMark("open", r + "/Channel.dat", EMFILE),
         {mark("open", r + "/Channel.dat")}},
        {"the reads of the Channel set", every("read", r + "/Channel.dat", EMFILE)},
        {"the look for the fonts' folder", first("look", r + "/Lumaro/Resources/", EIO)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        AppliedUpdate scene;
        ASSERT_TRUE(scene.Prepare(nullptr)) << "the sample bundle is not built in " << SampleBundleDir();
        std::vector<CallFault> faults = {libraryStarts, row.fault, restoreStarts};
        faults.insert(faults.end(), row.mark.begin(), row.mark.end());
        LauncherRun run = scene.bundle.RunWithFailedCalls(kScript, faults, {}, {"--fake-clock"});
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << "the game runs on the old sets" << run.result.err;
        ASSERT_EQ(run.failed.size(), faults.size()) << run.result.err;
        EXPECT_GE(run.failed[1], 1) << "the call is made and fails" << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
        EXPECT_EQ(run.CountErr("ALERT ("), 1) << run.result.err;
        std::string const said = LineWith(run.result.err, kNotStarted);
        EXPECT_NE(said.find(std::strerror(row.fault.error)), std::string::npos)
            << "the player is told the call's error: " << run.result.err;
        EXPECT_EQ(said.find(QV_LAST_ERROR_NO_LIBRARY_DATA_SET), std::string::npos) << said;
        EXPECT_EQ(said.find(QV_LAST_ERROR_DATA_SET_NOT_MOUNTED), std::string::npos) << said;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro) << "the old sets are back";
        EXPECT_EQ(TempDir::ReadFile(scene.package), "the package") << "the package is kept";
        EXPECT_FALSE(TempDir::Exists(scene.res + "Update.journal"));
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
