// Processing a downloaded update package: the merged data sets it writes
// (read back by Python's zipfile and by unzip), the table of packages good
// and bad, and a failing write or a killed process at every step of the
// merge and the backup, after which the installed data sets are unchanged
// and the library still starts on them. The library's code is linked into
// the test program; every run of the action is in a child process, since
// it mounts archives for the rest of the process.
#include "api/CLumaroManager.h"
#include "api/CUpdateManager.h"
#include "api/DataSetLists.h"
#include "api/update/CFormActionProcessUpdateFile.h"
#include "api/update/UpdateMerge.h"
#include "api/update/UpdatePackageCheck.h"
#include "api/update/UpdateStepHook.h"
#include "core/files/CZipArchiveTree.h"
#include "os/ApplicationIdentity.h"
#include "os/UserFolders.h"
#include "Porterun/lib/QVSystemUpdate.h"

#include "EndlessPage.h"
#include "LibraryHost.h"
#include "ProcessWholeUpdate.h"

#include "support/ChildProcess.h"
#include "support/TestJpeg.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
int const kApplicationID = 4321;

std::string VersionRecord(int number)
{
    return "CAssetVersionInfo\r\n{\r\n\tVersion Number=" + std::to_string(number) + "\r\n}\r\n";
}

// Packs members (name -> bytes) with Python's zipfile, names exactly as
// given (hostile ones too); deflated when asked.
void PackExactly(std::string const& archive, std::vector<std::pair<std::string, std::string>> const& members,
                 bool deflated = false)
{
    std::string script = "import sys, zipfile\n"
                         "out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED if sys.argv[2] == '1' "
                         "else zipfile.ZIP_STORED)\n"
                         "args = sys.argv[3:]\n"
                         "for i in range(0, len(args), 2):\n"
                         "    info = zipfile.ZipInfo(args[i], (2020, 5, 17, 10, 30, 0))\n"
                         "    info.compress_type = out.compression\n"
                         "    out.writestr(info, open(args[i + 1], 'rb').read())\n"
                         "out.close()\n";
    TempDir staging;
    std::vector<std::string> argv = {PythonProgram(), "-c", script, archive, deflated ? "1" : "0"};
    for (size_t i = 0; i < members.size(); ++i)
    {
        argv.push_back(members[i].first);
        argv.push_back(staging.WriteFile("m" + std::to_string(i), members[i].second));
    }
    ChildResult r = RunProgram(argv);
    if (!r.exited || r.exitCode != 0)
        throw std::runtime_error("cannot pack " + archive + ": " + r.err);
}

std::string PackedBytes(std::vector<std::pair<std::string, std::string>> const& members,
                        bool deflated = false)
{
    TempDir dir;
    PackExactly(dir.Path("a.zip"), members, deflated);
    return TempDir::ReadFile(dir.Path("a.zip"));
}

void WriteFileAt(std::string const& path, std::string const& bytes)
{
    CreateFolderPath(path.substr(0, path.rfind('/')));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The patch archive of what a session shows (forms, pictures, fonts,
// pointers, themes), from the sample, at path: the sample's whole library
// set, or, small, without the catalogue's own pages and pictures (its layout
// one page that shows nothing), which a trial goes through in a small part
// of the time. Its records of versions and named values are left out, so
// that those of the sets count.
void WriteSessionArchive(std::string const& path, bool small)
{
    ChildResult r = RunProgram(
        {PythonProgram(), "-c",
         "import os, sys, zipfile\n"
         "src = zipfile.ZipFile(sys.argv[1])\n"
         "out = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED)\n"
         "small = sys.argv[3] == '1'\n"
         "for info in src.infolist():\n"
         "    name = os.path.basename(info.filename)\n"
         "    if info.filename.startswith('Resources/Lumaro.') or (small and (\n"
         "            name.startswith('Catalogue') or name.endswith('.guiform.txt'))):\n"
         "        continue\n"
         "    out.writestr(info.filename, src.read(info))\n"
         "if small:\n"
         "    out.writestr('Resources/QVReferralLayout.guiform.txt',\n"
         "                 'CForm\\r\\n{\\r\\n\\tFields=Array\\r\\n\\t{\\r\\n\\t\\tItem Count=1\\r\\n'\n"
         "                 '\\t\\tField=CFormFrameControl\\r\\n\\t\\t{\\r\\n\\t\\t\\tControl "
         "Name=Catalogue\\r\\n'\n"
         "                 '\\t\\t\\tFull Screen=1\\r\\n\\t\\t}\\r\\n\\t}\\r\\n}\\r\\n')\n"
         "out.close()\n",
         BuiltSampleResources() + "/Lumaro.dat", path, small ? "1" : "0"});
    if (r.exitCode != 0)
        throw std::runtime_error("cannot write the session's patch archive: " + r.err);
}

// The usual package: a new Lumaro set (one file replaced, one added, a
// library file that must never be installed), a new Channel set, a note;
// packed once.
std::string const& UsualPackage()
{
    static std::string const bytes =
        PackedBytes({{"Lumaro.upd", PackedBytes({{"Resources/Both.txt", "the update's bytes"},
                                                 {"Resources/Lumaro.version.txt", VersionRecord(13)},
                                                 {"Resources/New.txt", "added by the update"},
                                                 {"NimbrelSolution.so", "not a library to install"}})},
                     {"Channel.upd", PackedBytes({{"Resources/Channel.version.txt", VersionRecord(2)}})},
                     {"ReadMe.txt", "what is new"}});
    return bytes;
}

// The program folder of a bundle with its installed data sets, and the
// user's package.
struct UpdateScene
{
    LibraryBundle bundle;
    std::string oldLumaro, oldChannel;
    // The environment its home sets, which the scene made last set in this
    // process: a child acting on this scene among others enters it first.
    std::vector<std::pair<char const*, std::string>> homeEnvironment;

    enum class ESession
    {
        Sample, // the sample's whole session
        Small,  // a small one, for the sweeps that try many packages
    };

    explicit UpdateScene(ESession session = ESession::Sample)
    {
        NoteHome();
        PackExactly(bundle.Resources() + "/Lumaro.dat", {{"Resources/Lumaro.version.txt", VersionRecord(12)},
                                                         {"Resources/Kept.txt", "only in the installed set"},
                                                         {"Resources/Both.txt", "installed bytes"}});
        PackExactly(bundle.Resources() + "/Channel.dat",
                    {{"Resources/Channel.version.txt", VersionRecord(1)}});
        // The backup copies whatever the library file holds: a small stand-in
        // keeps the many copies of these tests quick. StartsWith links the
        // real library back in.
        std::string const library = bundle.LibraryPath();
        unlink(library.c_str());
        WriteFileAt(library, std::string(2 << 20, 'L'));
        oldLumaro = TempDir::ReadFile(bundle.Resources() + "/Lumaro.dat");
        oldChannel = TempDir::ReadFile(bundle.Resources() + "/Channel.dat");
        // Every package is tried in a session before it is taken: what the
        // session shows is a patch archive beside the sets.
        WriteSessionArchive(bundle.Resources() + "/Session.qzd", session == ESession::Small);
    }
    // A bundle of its own whose install is the model's as it stands.
    UpdateScene(UpdateScene const& model) : oldLumaro(model.oldLumaro), oldChannel(model.oldChannel)
    {
        NoteHome();
        for (std::string const& name : TempDir::List(model.bundle.Resources()))
        {
            std::string const from = model.bundle.Resources() + "/" + name;
            struct stat info;
            if (name == ".keep" || lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            std::string const to = bundle.Resources() + "/" + name;
            unlink(to.c_str());
            WriteFileAt(to, TempDir::ReadFile(from));
        }
    }
    UpdateScene& operator=(UpdateScene const&) = delete;
    void NoteHome()
    {
        TempHome const& home = bundle.Home();
        homeEnvironment = {{"HOME", home.Home()},
                           {"XDG_DATA_HOME", home.DataHome()},
                           {"XDG_CONFIG_HOME", home.ConfigHome()},
                           {"NIMBREL_SHARED_DIR", home.SharedDir()}};
    }
    // In a child: this scene's home is the process's.
    void EnterItsHome() const
    {
        for (auto const& variable : homeEnvironment)
            if (setenv(variable.first, variable.second.c_str(), 1) != 0)
                std::_Exit(4);
    }
    std::string Resources(std::string const& rel = "") const { return bundle.Resources() + "/" + rel; }
    std::string PackagePath() const { return bundle.UserDataFolder(kApplicationID) + "Update/Update.qzd"; }
    void WritePackage(std::vector<std::pair<std::string, std::string>> const& members,
                      bool deflated = false) const
    {
        WriteFileAt(PackagePath(), PackedBytes(members, deflated));
    }
    void WriteUsualPackage() const { WriteFileAt(PackagePath(), UsualPackage()); }
};

// Runs the action with the program folder as the working folder (in a
// child: it mounts archives for the rest of the process); prints "result
// <0|1> required <0|1>".
void Act(UpdateScene const& scene, CUpdateStepHook hook = nullptr, CFormAction* noUpdateAction = nullptr)
{
    scene.EnterItsHome();
    if (chdir(scene.bundle.Resources().c_str()) != 0)
        std::_Exit(3);
    SetApplicationID(kApplicationID);
    SetUpdateStepHookForTesting(hook);
    CFormActionProcessUpdateFile action;
    action.m_pNoUpdateRequiredAction = noUpdateAction;
    bool result = ProcessWholeUpdate(action);
    action.m_pNoUpdateRequiredAction = nullptr;
    std::printf("result %d required %d\n", int(result),
                int(CLumaroManager::Instance()->m_SystemUpdateRequired));
}

// The action in a child.
ChildResult RunAction(UpdateScene const& scene, CUpdateStepHook hook = nullptr,
                      CFormAction* noUpdateAction = nullptr)
{
    return RunInChild([&] { Act(scene, hook, noUpdateAction); });
}

// Rows of a sweep that each try a package run side by side, a few at a
// time: each spends most of its time in a trial of its own.
size_t const kRowsAtOnce = 4;

// Python's view of a zip archive: "ok" and the members with their bytes, or
// the error.
std::string PythonReads(std::string const& archive)
{
    ChildResult r = RunProgram({PythonProgram(), "-c",
                                "import sys, zipfile, zlib\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "bad = z.testzip()\n"
                                "names = z.namelist()\n"
                                "print('ok' if bad is None and len(set(names)) == len(names) else 'bad')\n"
                                "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
                                "    data = z.read(i)\n"
                                "    assert zlib.crc32(data) == i.CRC and i.compress_type == 0\n"
                                "    print(i.filename, i.create_version, i.extract_version, data.decode())\n",
                                archive});
    return r.exitCode == 0 ? r.out : "error: " + r.err;
}

// What Python reads in the Lumaro set merged from the usual package: the
// update's bytes win, each member once, the library file left out.
std::string UsualMergedLumaro()
{
    return "ok\n"
           "Resources/Both.txt 42 10 the update's bytes\n"
           "Resources/Kept.txt 42 10 only in the installed set\n"
           "Resources/Lumaro.version.txt 42 10 " +
           VersionRecord(13) +
           "\n"
           "Resources/New.txt 42 10 added by the update\n";
}

class CRecordingAction : public CFormAction
{
public:
    bool Execute() override
    {
        std::printf("nested action ran\n");
        return false;
    }
};
} // namespace

TEST(UpdateMerge, TheMergedSetIsAStoredZipEveryToolReads)
{
    UpdateScene scene;
    scene.WriteUsualPackage();
    ChildResult r = RunAction(scene);
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out;
    EXPECT_EQ(r.out, "result 1 required 1\n");

    std::string const merged = TempDir::ReadFile(scene.Resources("Update/Lumaro.dat"));
    ASSERT_GE(merged.size(), 30u);
    EXPECT_EQ(merged.substr(0, 10), std::string("\x50\x4B\x03\x04\x0A\x00\x00\x00\x00\x00", 10));
    size_t central = merged.find(std::string("\x50\x4B\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    EXPECT_EQ(merged.substr(central + 4, 4), std::string("\x2A\x00\x0A\x00", 4)) << "made by 42, needs 10";

    // Each member once; the update's bytes win; the library file stays out.
    EXPECT_EQ(PythonReads(scene.Resources("Update/Lumaro.dat")), UsualMergedLumaro())
        << "each member once, shown in name order";
    ChildResult unzip = RunProgram({"unzip", "-t", scene.Resources("Update/Lumaro.dat")});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
    EXPECT_EQ(RunProgram({"unzip", "-t", scene.Resources("Update/Channel.dat")}).exitCode, 0);

    // Nothing installed was touched; the backup holds the installed sets and
    // the library file; the package stays until the host has put the new
    // sets in place; no library was staged.
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Lumaro.dat")), scene.oldLumaro);
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Channel.dat")), scene.oldChannel);
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/NimbrelSolution.so")), std::string(2 << 20, 'L'));
    EXPECT_EQ(TempDir::List(scene.Resources("Backup")),
              (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
    EXPECT_EQ(TempDir::List(scene.Resources("Update")),
              (std::vector<std::string>{"Channel.dat", "Channel.qzd", "Lumaro.dat", "Lumaro.qzd"}));
    EXPECT_TRUE(TempDir::Exists(scene.PackagePath()));
}

TEST(UpdateMerge, PackagesGoodAndBad)
{
    std::string const lumaroSet = PackedBytes({{"Resources/New.txt", "new"}});
    std::string const deflatedSet = PackedBytes({{"Resources/New.txt", "new new new new new new"}}, true);
    struct Row
    {
        char const* what;
        std::vector<std::pair<std::string, std::string>> package; // empty: raw bytes below
        std::string raw;                                          // used when package is empty
        bool deflated;
        char const* out;                 // the child's report
        std::vector<std::string> update; // what "Update" holds afterwards
        bool backup;                     // a backup was made
    } const table[] = {
        {"a valid package",
         {{"Lumaro.upd", lumaroSet}, {"ReadMe.txt", "x"}},
         "",
         false,
         "result 1 required 1\n",
         {"Lumaro.dat", "Lumaro.qzd"},
         true},
        {"only a channel set",
         {{"Channel.upd", PackedBytes({{"Resources/C.txt", "c"}})}, {"ReadMe.txt", "x"}},
         "",
         false,
         "result 1 required 1\n",
         {"Channel.dat", "Channel.qzd"},
         true},
        {"one member is no update",
         {{"ReadMe.txt", "x"}},
         "",
         false,
         "nested action ran\nresult 1 required 0\n",
         {},
         false},
        {"no update set at all",
         {{"ReadMe.txt", "x"}, {"Notes.txt", "y"}},
         "",
         false,
         "result 0 required 0\n",
         {},
         false},
        {"a corrupt package",
         {},
         "PK\x03\x04 this is not a zip archive at all",
         false,
         "result 0 required 0\n",
         {},
         false},
        {"an empty file", {}, "", false, "result 0 required 0\n", {}, false},
        {"a compressed package",
         {{"Lumaro.upd", lumaroSet}, {"ReadMe.txt", "x"}},
         "",
         true,
         "result 0 required 0\n",
         {},
         false},
        {"a damaged update set",
         {{"Lumaro.upd", "garbage, not a zip"}, {"ReadMe.txt", "x"}},
         "",
         false,
         "result 0 required 0\n",
         {},
         false},
        {"a compressed update set",
         {{"Lumaro.upd", deflatedSet}, {"ReadMe.txt", "x"}},
         "",
         false,
         "result 0 required 0\n",
         {},
         false},
        // A member the archive reader leaves out for its name is the
        // package's own fault, in the package as in a set.
        {"hostile package names",
         {{"../Lumaro.upd", lumaroSet}, {"/Channel.upd", lumaroSet}, {"ReadMe.txt", "x"}},
         "",
         false,
         "result 0 required 0\n",
         {},
         false},
        {"hostile set names refuse the package",
         {{"Lumaro.upd",
           PackedBytes({{"../../Escaped.txt", "out"}, {"/Abs.txt", "out"}, {"Resources/Ok.txt", "in"}})},
          {"ReadMe.txt", "x"}},
         "",
         false,
         "result 0 required 0\n",
         {},
         false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        if (row.package.empty())
            WriteFileAt(scene.PackagePath(), row.raw);
        else
            scene.WritePackage(row.package, row.deflated);
        CRecordingAction nested;
        ChildResult r = RunAction(scene, nullptr, &nested);
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out;
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(TempDir::List(scene.Resources("Update")), row.update);
        EXPECT_EQ(TempDir::Exists(scene.Resources("Backup/Lumaro.dat")), row.backup);
        // A package that stages an update waits for the host to put it in
        // place; every other is consumed.
        EXPECT_EQ(TempDir::Exists(scene.PackagePath()), std::string(row.out) == "result 1 required 1\n");
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
        for (std::string const& name : TempDir::List(scene.Resources()))
            EXPECT_TRUE(name[0] == '.' || name == "Lumaro.dat" || name == "Channel.dat" ||
                        name == "Session.qzd" || name == "NimbrelSolution.so" || name == "NimbrelTrial" ||
                        name == "Update" || name == "Update.lock" || (row.backup && name == "Backup"))
                << name;
        ChildResult escaped = RunProgram(
            {"find", scene.bundle.Home().Path(), "-name", "Escaped.txt", "-o", "-name", "Abs.txt"});
        EXPECT_EQ(escaped.out, "");
    }
}

TEST(UpdateMerge, ASetThatWouldStopTheLibraryIsNeverStaged)
{
    // The installed set has no version record and the update brings none:
    // the library could not start on the merged set.
    UpdateScene scene;
    PackExactly(scene.Resources("Lumaro.dat"), {{"Resources/Kept.txt", "k"}});
    scene.WritePackage({{"Lumaro.upd", PackedBytes({{"Resources/New.txt", "n"}})}, {"ReadMe.txt", "x"}});
    ChildResult r = RunAction(scene);
    EXPECT_EQ(r.out, "result 0 required 0\n") << r.Describe();
    EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{});
    EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
}

TEST(UpdateMerge, AProgramFolderThatCannotTakeTheUpdateFailsCleanly)
{
    struct
    {
        char const* what;
        void (*spoil)(UpdateScene const&);
    } const table[] = {
        {"no library file", [](UpdateScene const& s) { unlink(s.Resources("NimbrelSolution.so").c_str()); }},
        // Merged with the update set alone it would lose all it holds.
        {"an installed set that cannot be read",
         [](UpdateScene const& s) { WriteFileAt(s.Resources("Channel.dat"), "damaged"); }},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        scene.WriteUsualPackage();
        row.spoil(scene);
        std::string const channel = TempDir::ReadFile(scene.Resources("Channel.dat"));
        ChildResult r = RunAction(scene);
        EXPECT_EQ(r.out, "result 0 required 0\n") << r.Describe();
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Channel.dat")), channel);
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup.partial")));
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Update")));
        // The install is at fault, not the package: it stays for a try once
        // the install is whole again.
        EXPECT_TRUE(TempDir::Exists(scene.PackagePath()));
    }
}

namespace
{
std::string g_FaultStep;   // the step that fails or ends the process
bool g_FaultKills = false; // end the process there instead of failing

bool FaultAt(char const* step)
{
    std::fprintf(stderr, "step %s\n", step);
    if (g_FaultStep != step)
        return true;
    if (g_FaultKills)
        std::_Exit(9);
    return false;
}

// The library starts on the program folder: its data sets mount and its
// version records read.
std::string StartsWith(UpdateScene const& scene)
{
    std::string const path = scene.bundle.LibraryPath();
    unlink(path.c_str());
    if (symlink(BuiltLibraryPath().c_str(), path.c_str()) != 0)
        return "cannot link the library";
    ChildResult r = RunInChild(
        [&]
        {
            scene.EnterItsHome();
            LoadedLibrary library(path);
            if (!library.IsLoaded())
            {
                std::printf("not loaded: %s\n", library.LoadError().c_str());
                return;
            }
            if (library.Initialize(kApplicationID, "Game", 3, 1.0f, 0, 6) != 0)
                std::printf("not initialised: %s\n", library.GetLastErrorInformation());
            library.ShutDown();
        });
    return r.exitCode == 0 && r.out.empty() ? "starts" : r.Describe() + r.out + r.err;
}
} // namespace

TEST(UpdateFaults, AFailureOrAKillAtAnyStepLeavesTheInstalledSetsAndTheOldBackup)
{
    char const* const steps[] = {"copy Lumaro.upd",    "copy Channel.upd",          "merge Lumaro",
                                 "merge Channel",      "backup NimbrelSolution.so", "backup Lumaro.dat",
                                 "backup Channel.dat", "sync Backup.partial",       "backup exchange"};
    struct Row
    {
        char const* step;
        bool kills;
        std::unique_ptr<UpdateScene> scene;
    };
    // Every row starts from the same install and package, with an earlier
    // backup that must survive whatever happens.
    UpdateScene const model(UpdateScene::ESession::Small);
    std::vector<Row> rows;
    for (bool kills : {false, true})
        for (char const* step : steps)
        {
            rows.push_back({step, kills, std::make_unique<UpdateScene>(model)});
            rows.back().scene->WriteUsualPackage();
            WriteFileAt(rows.back().scene->Resources("Backup/Lumaro.dat"), "the earlier backup");
        }
    std::vector<std::function<void()>> faulty, again;
    for (Row const& row : rows)
    {
        faulty.push_back(
            [&row]
            {
                g_FaultStep = row.step;
                g_FaultKills = row.kills;
                Act(*row.scene, &FaultAt);
            });
        again.push_back(
            [&row]
            {
                g_FaultStep.clear();
                Act(*row.scene, &FaultAt);
            });
    }
    std::vector<ChildResult> const results = RunInChildrenSideBySide(faulty, kRowsAtOnce);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        Row const& row = rows[i];
        UpdateScene const& scene = *row.scene;
        ChildResult const& r = results[i];
        SCOPED_TRACE(std::string(row.kills ? "killed at " : "failing ") + row.step);
        EXPECT_NE(r.err.find(std::string("step ") + row.step), std::string::npos) << r.err;
        if (row.kills)
            EXPECT_EQ(r.exitCode, 9) << r.Describe();
        else
            EXPECT_EQ(r.out, "result 0 required 0\n") << r.Describe();
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Channel.dat")), scene.oldChannel);
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Application.dat")));
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Lumaro.dat")), "the earlier backup");
        if (!row.kills)
        {
            EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{});
            EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup.partial")));
        }
        EXPECT_EQ(StartsWith(scene), "starts");
        // What the interrupted run left behind does not stop the next
        // package: its staged sets and backup are whole.
        scene.WriteUsualPackage();
    }
    std::vector<ChildResult> const next = RunInChildrenSideBySide(again, kRowsAtOnce);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        Row const& row = rows[i];
        UpdateScene const& scene = *row.scene;
        SCOPED_TRACE(std::string(row.kills ? "killed at " : "failing ") + row.step);
        EXPECT_EQ(next[i].out, "result 1 required 1\n") << next[i].Describe();
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Lumaro.dat")), scene.oldLumaro);
        EXPECT_EQ(TempDir::List(scene.Resources("Update")),
                  (std::vector<std::string>{"Channel.dat", "Channel.qzd", "Lumaro.dat", "Lumaro.qzd"}));
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup.partial")));
    }
}

TEST(UpdateFaults, AWriteTheFileSystemRefusesFailsTheBackup)
{
    // A file-size limit makes the copy of the library file fail part-way,
    // as a full disk would.
    UpdateScene scene;
    scene.WriteUsualPackage();
    ChildResult r = RunInChild(
        [&]
        {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {1 << 20, 1 << 20};
            setrlimit(RLIMIT_FSIZE, &limit);
            if (chdir(scene.bundle.Resources().c_str()) != 0)
                std::_Exit(3);
            SetApplicationID(kApplicationID);
            CFormActionProcessUpdateFile action;
            std::printf("result %d required %d\n", int(ProcessWholeUpdate(action)),
                        int(CLumaroManager::Instance()->m_SystemUpdateRequired));
        });
    EXPECT_EQ(r.out, "result 0 required 0\n") << r.Describe() << r.err;
    EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
    EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup.partial")));
    EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{});
    EXPECT_EQ(StartsWith(scene), "starts");
}

TEST(UpdateVersions, AfterTheSetsAreInPlaceTheLibraryReadsTheNewVersionsWithoutAnUnload)
{
    UpdateScene scene;
    scene.WriteUsualPackage();
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(scene.bundle.Resources().c_str()) != 0)
                std::_Exit(3);
            SetApplicationID(kApplicationID);
            CUpdateManager* versions = CUpdateManager::Instance();
            MountLibraryDataSets();
            BuildDataSetLists();
            MountChannelDataSet();
            std::printf("before %s %s\n", versions->GetLumaroVersionNumberAsString().GetCharPtr(),
                        versions->GetChannelVersionNumberAsString().GetCharPtr());
            CFormActionProcessUpdateFile action;
            std::printf("result %d\n", int(ProcessWholeUpdate(action)));
            // What shut-down does, then the host's renames, then what the
            // next initialisation does: the data path is set a second time.
            versions->Forget();
            UnloadDataSetLists();
            UnmountDataSets();
            for (char const* set : {"Lumaro.dat", "Channel.dat"})
                if (rename((std::string("Update/") + set).c_str(), set) != 0)
                    std::_Exit(5);
            MountLibraryDataSets();
            BuildDataSetLists();
            MountChannelDataSet();
            std::printf("after %s %s\n", versions->GetLumaroVersionNumberAsString().GetCharPtr(),
                        versions->GetChannelVersionNumberAsString().GetCharPtr());
        });
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "before 12 1\nresult 1\nafter 13 2\n");
}

TEST(UpdateMerge, ASecondPackageInTheSameSessionMergesOnlyItsOwnSets)
{
    // The first package fails after its merge (its mounts stay in the archive
    // tree); the one processed next must not take members from it.
    UpdateScene scene;
    std::string const firstPackage =
        PackedBytes({{"Lumaro.upd", PackedBytes({{"Resources/Lumaro.version.txt", VersionRecord(13)},
                                                 {"Resources/OnlyInTheFirst.txt", "from the first package"},
                                                 {"Resources/Both.txt", "the first package's bytes"}})},
                     {"ReadMe.txt", "first"}});
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(scene.bundle.Resources().c_str()) != 0)
                std::_Exit(3);
            SetApplicationID(kApplicationID);
            CFormActionProcessUpdateFile action;
            WriteFileAt(scene.PackagePath(), firstPackage);
            g_FaultStep = "backup exchange";
            g_FaultKills = false;
            SetUpdateStepHookForTesting(&FaultAt);
            std::printf("first %d\n", int(ProcessWholeUpdate(action)));
            SetUpdateStepHookForTesting(nullptr);
            scene.WriteUsualPackage();
            std::printf("second %d\n", int(ProcessWholeUpdate(action)));
        });
    g_FaultStep.clear();
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    EXPECT_EQ(r.out, "first 0\nsecond 1\n");
    EXPECT_EQ(PythonReads(scene.Resources("Update/Lumaro.dat")), UsualMergedLumaro());
}

TEST(UpdateFaults, WhileTheHostsJournalIsThereNoPackageReplacesTheBackup)
{
    // The host's restore at start failed part-way: its journal stays, the
    // installed Lumaro set is the update's and "Backup" holds the only good
    // copy of the old install. A package processed now would back up the mix
    // in its place.
    UpdateScene scene;
    std::string const library = TempDir::ReadFile(scene.bundle.LibraryPath());
    WriteFileAt(scene.Resources("Backup/Lumaro.dat"), scene.oldLumaro);
    WriteFileAt(scene.Resources("Backup/Channel.dat"), scene.oldChannel);
    WriteFileAt(scene.Resources("Backup/NimbrelSolution.so"), library);
    PackExactly(scene.Resources("Lumaro.dat"), {{"Resources/Lumaro.version.txt", VersionRecord(13)}});
    std::string const mixedLumaro = TempDir::ReadFile(scene.Resources("Lumaro.dat"));
    WriteFileAt(scene.Resources("Update.journal"), "restore\n");
    scene.WriteUsualPackage();
    std::string const package = TempDir::ReadFile(scene.PackagePath());
    auto run = [&]
    {
        return RunInChild(
            [&]
            {
                if (chdir(scene.bundle.Resources().c_str()) != 0)
                    std::_Exit(3);
                SetApplicationID(kApplicationID);
                CFormActionProcessUpdateFile action;
                bool const result = ProcessWholeUpdate(action);
                std::printf("result %d required %d\n%s\n", int(result),
                            int(CLumaroManager::Instance()->m_SystemUpdateRequired),
                            g_LastErrorString ? g_LastErrorString : "no error");
            });
    };
    ChildResult refused = run();
    ASSERT_EQ(refused.exitCode, 0) << refused.Describe();
    EXPECT_EQ(refused.out.substr(0, refused.out.find('\n') + 1), "result 0 required 0\n");
    EXPECT_NE(refused.out.find("could not be undone"), std::string::npos) << refused.out;
    // Nothing changed: the backup, the journal the next start acts on, the
    // installed sets, and the package, which waits for a start that
    // restores the install.
    EXPECT_EQ(TempDir::List(scene.Resources("Backup")),
              (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Lumaro.dat")), scene.oldLumaro);
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Channel.dat")), scene.oldChannel);
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Update.journal")), "restore\n");
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), mixedLumaro);
    EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup.partial")));
    EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{});
    EXPECT_EQ(TempDir::ReadFile(scene.PackagePath()), package);

    // A start that restores the install removes the journal: the package is
    // taken then, and the backup is that of the restored install.
    WriteFileAt(scene.Resources("Lumaro.dat"), scene.oldLumaro);
    unlink(scene.Resources("Update.journal").c_str());
    ChildResult taken = run();
    EXPECT_EQ(taken.out, "result 1 required 1\nno error\n") << taken.Describe();
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Lumaro.dat")), scene.oldLumaro);
    EXPECT_EQ(PythonReads(scene.Resources("Update/Lumaro.dat")), UsualMergedLumaro());
}

namespace
{
// Runs the action in the program folder and prints "result <0|1> required
// <0|1>" and the last error on a second line.
ChildResult RunActionReporting(UpdateScene const& scene, std::function<void()> const& prepare = {})
{
    return RunInChild(
        [&]
        {
            if (chdir(scene.bundle.Resources().c_str()) != 0)
                std::_Exit(3);
            SetApplicationID(kApplicationID);
            if (prepare)
                prepare();
            g_LastErrorString = nullptr;
            CFormActionProcessUpdateFile action;
            bool const result = ProcessWholeUpdate(action);
            std::printf("result %d required %d\n%s\n", int(result),
                        int(CLumaroManager::Instance()->m_SystemUpdateRequired),
                        g_LastErrorString ? g_LastErrorString : "no error");
        });
}

// The bytes with one byte inside the first copy of inside changed.
std::string FlipByteOf(std::string bytes, std::string const& inside)
{
    size_t const at = bytes.find(inside);
    if (at == std::string::npos)
        throw std::runtime_error("not found: " + inside);
    bytes[at + inside.size() / 2] ^= 0x20;
    return bytes;
}

// What Python's zipfile says of the archive's first damaged member: its
// name, or "whole".
std::string PythonFindsDamaged(std::string const& bytes)
{
    TempDir dir;
    std::string const path = dir.WriteFile("p.zip", bytes);
    ChildResult r = RunProgram({PythonProgram(), "-c",
                                "import sys, zipfile\n"
                                "print(zipfile.ZipFile(sys.argv[1]).testzip() or 'whole')\n",
                                path});
    return r.out;
}

std::string SetOf(std::vector<std::pair<std::string, std::string>> members)
{
    return PackedBytes(members);
}

std::vector<std::pair<std::string, std::string>> UsualLumaroMembers()
{
    return {{"Resources/Both.txt", "the update's bytes"},
            {"Resources/Lumaro.version.txt", VersionRecord(13)},
            {"Resources/New.txt", "added by the update"}};
}

std::string PackageWithLumaroSet(std::string const& set)
{
    return PackedBytes({{"Lumaro.upd", set}, {"ReadMe.txt", "what is new"}});
}
} // namespace

TEST(UpdateChecks, ADamagedPackageIsRefusedNamingItsMemberAndNothingIsStaged)
{
    // The font the sample's data set ships, cut in half.
    std::string const font = PythonMember(BuiltSampleResources() + "/Lumaro.dat", "Resources/!default.ttf");
    ASSERT_GT(font.size(), 1000u);
    std::string const jpeg =
        EncodeTestJpeg(64, 48, false, false, [](size_t i, size_t y) { return uint8_t(i * 5 + y * 3); });
    std::string const flippedOuter =
        FlipByteOf(PackageWithLumaroSet(SetOf(UsualLumaroMembers())), "the update's bytes");
    // Python's zipfile, the outside judge, sees the damage too.
    ASSERT_EQ(PythonFindsDamaged(flippedOuter), "Lumaro.upd\n");
    std::string const flippedInner = FlipByteOf(SetOf(UsualLumaroMembers()), "the update's bytes");
    ASSERT_EQ(PythonFindsDamaged(flippedInner), "Resources/Both.txt\n");

    // The usual Lumaro set with one member replaced or added.
    auto with = [](std::string const& name, std::string const& bytes)
    {
        std::vector<std::pair<std::string, std::string>> members;
        bool replaced = false;
        for (auto member : UsualLumaroMembers())
        {
            if (member.first == name)
                member.second = bytes, replaced = true;
            members.push_back(member);
        }
        if (!replaced)
            members.push_back({name, bytes});
        return PackageWithLumaroSet(SetOf(members));
    };
    struct
    {
        char const* what;
        std::string package; // the package's bytes
        char const* named;   // what the last error names
    } const table[] = {
        {"a byte changed inside an inner member", flippedOuter, "\"Update.qzd/Lumaro.upd\""},
        {"an update set's member that does not match its CRC-32", PackageWithLumaroSet(flippedInner),
         "\"Lumaro.upd/Resources/Both.txt\""},
        {"a version record of junk", with("Resources/Lumaro.version.txt", "junk"),
         "\"Lumaro.upd/Resources/Lumaro.version.txt\""},
        {"a version record of another class",
         with("Resources/Lumaro.version.txt", "CNameValuePairList\r\n{\r\n}\r\n"),
         "\"Lumaro.upd/Resources/Lumaro.version.txt\""},
        {"a form of junk", with("Resources/Junk.guiform.txt", "junk"),
         "\"Lumaro.upd/Resources/Junk.guiform.txt\""},
        {"a font description naming no class",
         with("Resources/Fonts/Junk.FONT.TXT", "CNoSuchClass\r\n{\r\n}\r\n"),
         "\"Lumaro.upd/Resources/Fonts/Junk.FONT.TXT\""},
        {"a font cut in half", with("Resources/!default.ttf", font.substr(0, font.size() / 2)),
         "\"Lumaro.upd/Resources/!default.ttf\""},
        {"a picture that does not decode", with("Resources/Frames/Broken.TGA", "not a picture at all"),
         "\"Lumaro.upd/Resources/Frames/Broken.TGA\""},
        // The decoder completes a picture cut short with a warning.
        {"a picture cut in half", with("Resources/Frames/Cut.jpg", jpeg.substr(0, jpeg.size() / 2)),
         "\"Lumaro.upd/Resources/Frames/Cut.jpg\" does not load: the picture's data ends before the picture "
         "does: it is cut short."},
        // Said of the member, not with the installed game's "Please
        // reinstall the product".
        {"a record of junk", with("Resources/Junk.nameval.txt", "junk"),
         "\"Lumaro.upd/Resources/Junk.nameval.txt\" does not load: it is damaged (it names a class the "
         "library "
         "does not know)."},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        WriteFileAt(scene.PackagePath(), row.package);
        ChildResult r = RunActionReporting(scene);
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "result 0 required 0\n");
        EXPECT_NE(r.out.find(row.named), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("reinstall"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(".."), std::string::npos) << r.out;
        EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{}) << "nothing staged";
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
        EXPECT_FALSE(TempDir::Exists(scene.PackagePath())) << "a damaged package goes";
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
    }
}

namespace
{
// An update set of count empty members "Resources/Many/<n>.bin", written
// by Python's zipfile.
std::string SetOfManyMembers(unsigned count)
{
    TempDir dir;
    ChildResult r = RunProgram({PythonProgram(), "-c",
                                "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as out:\n"
                                "    for i in range(int(sys.argv[2])):\n"
                                "        out.writestr('Resources/Many/%d.bin' % i, b'')\n",
                                dir.Path("many.zip"), std::to_string(count)});
    if (r.exitCode != 0)
        throw std::runtime_error("cannot pack many members: " + r.err);
    return TempDir::ReadFile(dir.Path("many.zip"));
}
} // namespace

TEST(UpdateChecks, WhatAnUpdateSetsOwnMembersCauseRefusesThePackageNamingThem)
{
    // Each is a fault of the package's own bytes, whatever the system
    // allows: it is refused (and goes) with its member or its merged set
    // named, never kept for another try. The installed Lumaro set holds 3
    // members.
    auto with = [](std::vector<std::pair<std::string, std::string>> added)
    {
        std::vector<std::pair<std::string, std::string>> members = UsualLumaroMembers();
        members.insert(members.end(), added.begin(), added.end());
        return PackageWithLumaroSet(SetOf(members));
    };
    struct
    {
        char const* what;
        std::string package;
        std::string refusal; // the last error
    } const table[] = {
        {"a name with a backslash, as some zip tools write names", with({{"Resources\\Back.bin", "b"}}),
         "\"Lumaro.upd/Resources\\\\Back.bin\" cannot go into a data set: its name holds a backslash, "
         "which a data set's names never do"},
        {"a name with a control character", with({{"Resources/Bell\x07.bin", "b"}}),
         "\"Lumaro.upd/Resources/Bell\\x07.bin\" cannot go into a data set: its name holds a control "
         "character, which a data set's names never do"},
        {"a folder entry that carries data", with({{"Resources/Folder/", "data"}}),
         "\"Lumaro.upd/Resources/Folder/\" cannot go into a data set: it is a folder entry that carries "
         "data (4 bytes)"},
        {"two names that differ only in letter case",
         with({{"Resources/ProbeNew.txt", "one"}, {"Resources/PROBENEW.txt", "two"}}),
         "\"Lumaro.upd/Resources/PROBENEW.txt\" and \"Lumaro.upd/Resources/ProbeNew.txt\" have names that "
         "differ only in letter case: files are found by name in any letter case, so only one of the two "
         "could ever be read"},
        // 65,533 new members beside the installed set's 3.
        {"a merged set of more members than an archive holds", PackageWithLumaroSet(SetOfManyMembers(65533)),
         "the merged set \"Lumaro.dat\" would hold 65536 members, more than the 65535 an archive can hold"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        WriteFileAt(scene.PackagePath(), row.package);
        ChildResult r = RunActionReporting(scene);
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out;
        EXPECT_EQ(r.out, "result 0 required 0\nThe update package was refused: " + row.refusal + ".\n");
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Update"))) << "nothing staged";
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
        EXPECT_FALSE(TempDir::Exists(scene.PackagePath())) << "the package goes";
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
    }
    // One member fewer is merged and taken.
    UpdateScene scene;
    WriteFileAt(scene.PackagePath(), PackageWithLumaroSet(SetOfManyMembers(65532)));
    ChildResult r = RunActionReporting(scene);
    EXPECT_EQ(r.out, "result 1 required 1\nno error\n") << r.Describe();
}

TEST(UpdateChecks, APictureIsTakenOnlyWhenItDecodesWhole)
{
    // libjpeg decodes a picture cut short to its full size, the missing
    // part made up, and only warns.
    struct
    {
        char const* what;
        bool progressive;
        double kept; // the share of the file kept
        bool taken;
    } const table[] = {
        {"whole", false, 1.0, true},
        {"whole, progressive", true, 1.0, true},
        {"cut in half", false, 0.5, false},
        {"without its end marker", false, -2, true},
        {"progressive, without its end marker", true, -2, true},
        {"progressive, cut after two thirds", true, 2.0 / 3, false},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        std::string jpeg = EncodeTestJpeg(64, 48, false, row.progressive,
                                          [](size_t i, size_t y) { return uint8_t(i * 5 + y * 3); });
        jpeg.resize(row.kept < 0 ? jpeg.size() - 2 : size_t(double(jpeg.size()) * row.kept));
        std::string reason;
        EXPECT_EQ(UpdateMemberLoads("Resources/Frames/Picture.JPG",
                                    reinterpret_cast<unsigned char const*>(jpeg.data()), jpeg.size(),
                                    &reason),
                  row.taken)
            << reason;
        EXPECT_EQ(reason.empty(), row.taken) << reason;
    }
}

TEST(UpdateChecks, TheShippedDataSetAsAnUpdateIsTaken)
{
    // Every kind of member a data set holds (forms, fonts, pictures, skins,
    // sequences, records) passes the checks: the sample's whole Lumaro set
    // as the update set.
    UpdateScene scene;
    std::string const shipped = TempDir::ReadFile(BuiltSampleResources() + "/Lumaro.dat");
    ASSERT_FALSE(shipped.empty());
    WriteFileAt(scene.PackagePath(), PackageWithLumaroSet(shipped));
    ChildResult r = RunActionReporting(scene);
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
    EXPECT_EQ(r.out, "result 1 required 1\nno error\n");
    EXPECT_EQ(PythonMember(scene.Resources("Update/Lumaro.dat"), "Resources/!default.ttf"),
              PythonMember(BuiltSampleResources() + "/Lumaro.dat", "Resources/!default.ttf"));
}

TEST(UpdateChecks, WhatStandsInPlaceOfTheUpdatesFoldersIsRemovedNeverFollowed)
{
    // A killed run, or anyone, left a file or a link where the update makes
    // its folders: the update goes through, a link goes but never what it
    // points at.
    // A folder where a set is copied or merged to made every package go,
    // with no last error, again and again, on a host without the
    // launcher's start-up sweep.
    enum Kind
    {
        File,
        Link,  // a link to a folder holding a file
        Folder // a folder holding a file
    };
    struct
    {
        char const* what;
        char const* name; // what stands in the way, in the program folder
        Kind kind;
    } const table[] = {
        {"Backup.partial is a link", "Backup.partial", Link},
        {"Backup.partial is a file", "Backup.partial", File},
        {"Backup is a link", "Backup", Link},
        {"Backup.old is a link", "Backup.old", Link},
        {"Update is a file", "Update", File},
        {"Update is a link", "Update", Link},
        {"an update set's copy is a folder", "Update/Lumaro.qzd", Folder},
        {"a merged set is a folder", "Update/Lumaro.dat", Folder},
        {"a set the package brings no update of is a folder", "Update/Application.dat", Folder},
        {"an update set's copy is a link", "Update/Channel.qzd", Link},
        {"the install's lock on updates is a folder", "Update.lock", Folder},
        {"the install's lock on updates is a link", "Update.lock", Link},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        scene.WriteUsualPackage();
        TempDir elsewhere;
        std::string const kept = elsewhere.WriteFile("Folder/Kept.txt", "must survive");
        std::string const planted = scene.Resources(row.name);
        if (row.kind == Link)
        {
            CreateFolderPath(planted.substr(0, planted.rfind('/')));
            ASSERT_EQ(symlink(elsewhere.Path("Folder").c_str(), planted.c_str()), 0);
        }
        else
            WriteFileAt(row.kind == Folder ? planted + "/Inside.txt" : planted, "in the way");
        ChildResult r = RunActionReporting(scene);
        EXPECT_EQ(r.out, "result 1 required 1\nno error\n") << r.Describe();
        EXPECT_EQ(TempDir::ReadFile(kept), "must survive");
        EXPECT_EQ(TempDir::List(elsewhere.Path("Folder")), std::vector<std::string>{"Kept.txt"});
        EXPECT_EQ(TempDir::List(scene.Resources("Backup")),
                  (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Backup/Lumaro.dat")), scene.oldLumaro);
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup.partial")));
        EXPECT_EQ(TempDir::List(scene.Resources("Update")),
                  (std::vector<std::string>{"Channel.dat", "Channel.qzd", "Lumaro.dat", "Lumaro.qzd"}));
        EXPECT_TRUE(TempDir::Exists(scene.PackagePath()));
    }
}

TEST(UpdateChecks, OnlyARegularFileIsTakenForThePackageAndARefusalSaysWhy)
{
    // A pipe at the package's name stopped the session for ever; a package
    // cut short went with the generic "Extended error information is not
    // available". Each is refused with its reason and goes, a link never
    // followed, and nothing is staged.
    TempDir elsewhere;
    std::string const whole =
        elsewhere.WriteFile("Whole.qzd", PackageWithLumaroSet(SetOf(UsualLumaroMembers())));
    std::string const bytes = TempDir::ReadFile(whole);
    struct
    {
        char const* what;
        std::function<void(std::string const& package)> plant;
        char const* reason; // how the last error goes on after "The update package was refused: "
    } const table[] = {
        {"a pipe", [](std::string const& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "\"Update.qzd\" is not a regular file, and only a regular file is taken."},
        {"a folder holding a package", [&](std::string const& p) { WriteFileAt(p + "/Update.qzd", bytes); },
         "\"Update.qzd\" is a folder, and only a regular file is taken."},
        {"a link to a whole package",
         [&](std::string const& p) { ASSERT_EQ(symlink(whole.c_str(), p.c_str()), 0); },
         "\"Update.qzd\" is a link, and only a regular file is taken."},
        {"a link to an endless device",
         [](std::string const& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "\"Update.qzd\" is a link, and only a regular file is taken."},
        {"a package cut in half",
         [&](std::string const& p) { WriteFileAt(p, bytes.substr(0, bytes.size() / 2)); },
         "\"Update.qzd\" is not a whole zip archive: its directory is missing or damaged, as in a download "
         "cut "
         "short."},
        // The end record found instead is the inner set's, whose offsets
        // do not fit: the reason says so.
        {"a package without its end record",
         [&](std::string const& p) { WriteFileAt(p, bytes.substr(0, bytes.size() - 22)); },
         "\"Update.qzd\" is not a whole zip archive: "},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        CreateFolderPath(scene.PackagePath().substr(0, scene.PackagePath().rfind('/')));
        row.plant(scene.PackagePath());
        ChildResult r = RunActionReporting(scene);
        EXPECT_TRUE(r.exited) << r.Describe();
        std::string const expected =
            std::string("result 0 required 0\nThe update package was refused: ") + row.reason;
        if (expected.back() == '.')
            EXPECT_EQ(r.out, expected + "\n");
        else
            EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        struct stat info;
        EXPECT_NE(lstat(scene.PackagePath().c_str(), &info), 0) << "it goes";
        EXPECT_EQ(TempDir::ReadFile(whole), bytes) << "never followed";
        EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{}) << "nothing staged";
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
    }
}

// ---------------------------------------------------------------------------
// The whole update, from the package to the new install: the library's
// action, then the launcher's side (the staged update sets deleted, the new
// sets put in place under the journal, confirmed), ended at any moment.

namespace
{
int g_KillAtStep = 0;   // the counted step (from 1) at which the process ends; 0: none
int g_StepsCounted = 0; // steps counted so far in this process

bool CountStep(char const* step)
{
    std::fprintf(stderr, "step %s\n", step);
    if (++g_StepsCounted == g_KillAtStep)
        std::_Exit(9);
    return true;
}

// What the library and then the launcher do with a package, in one process.
void RunWholeUpdate(UpdateScene const& scene)
{
    scene.EnterItsHome();
    if (chdir(scene.bundle.Resources().c_str()) != 0)
        std::_Exit(3);
    SetApplicationID(kApplicationID);
    g_StepsCounted = 0;
    SetUpdateStepHookForTesting(&CountStep);
    QVSetUpdateStepHookForTesting(&CountStep);
    CFormActionProcessUpdateFile action;
    ProcessWholeUpdate(action);
    if (!CLumaroManager::Instance()->m_SystemUpdateRequired)
        return;
    std::string const resources = scene.Resources();
    std::string const package = QVUpdatePackagePath(kApplicationID);
    for (char const* set : {"Update/Lumaro.qzd", "Update/Application.qzd", "Update/Channel.qzd"})
        unlink((resources + set).c_str());
    // A failed apply puts the backup back itself when it says why; the
    // package stays for a later try either way.
    std::string why;
    if (QVApplyStagedUpdate(resources, &why))
        QVConfirmUpdate(resources, package);
    else if (why.empty())
        QVRestoreBackup(resources);
}

// What a launcher does first when it starts, and once the library has drawn
// a frame in its session: new sets it finds without a frame are confirmed by
// it.
void StartLauncher(UpdateScene const& scene)
{
    ChildResult r = RunInChild(
        [&]
        {
            scene.EnterItsHome();
            std::string const package = QVUpdatePackagePath(kApplicationID);
            QVRecoverInterruptedUpdate(scene.Resources(), package);
            if (QVNewSetsAwaitTheirFirstFrame(scene.Resources()))
                QVConfirmUpdate(scene.Resources(), package);
        });
    if (r.exitCode != 0)
        throw std::runtime_error("the start failed: " + r.Describe());
}

// "old", "new" or what the installed sets are instead.
std::string InstalledSets(UpdateScene const& scene, std::string const& newLumaro,
                          std::string const& newChannel)
{
    bool application = false;
    TempDir::ReadFile(scene.Resources("Application.dat"), &application);
    std::string const lumaro = TempDir::ReadFile(scene.Resources("Lumaro.dat"));
    std::string const channel = TempDir::ReadFile(scene.Resources("Channel.dat"));
    if (application)
        return "an Application set appeared";
    if (lumaro == scene.oldLumaro && channel == scene.oldChannel)
        return "old";
    if (lumaro == newLumaro && channel == newChannel)
        return "new";
    return std::string(lumaro == scene.oldLumaro ? "old"
                       : lumaro == newLumaro     ? "new"
                                                 : "other") +
           " Lumaro, " +
           (channel == scene.oldChannel ? "old"
            : channel == newChannel     ? "new"
                                        : "other") +
           " Channel";
}

// What is left in the program folder besides the install and its backup.
std::vector<std::string> Leftovers(UpdateScene const& scene)
{
    std::vector<std::string> left;
    for (std::string const& name : TempDir::List(scene.Resources()))
        if (name != "Lumaro.dat" && name != "Channel.dat" && name != "Session.qzd" &&
            name != "NimbrelSolution.so" && name != "NimbrelTrial" && name != "Backup" && name != ".keep" &&
            name != "Update.lock")
            left.push_back(name);
    return left;
}
} // namespace

TEST(UpdateFaults, AKillAtEveryStepOfTheWholeUpdateLeavesTheOldInstallWithItsPackageOrTheNewOne)
{
    // A run without a kill: the steps it counts, and the new install. Every
    // run starts from the same install and package.
    UpdateScene const model(UpdateScene::ESession::Small);
    UpdateScene reference(model);
    reference.WriteUsualPackage();
    std::string const package = TempDir::ReadFile(reference.PackagePath());
    ASSERT_EQ(QVUpdatePackagePath(kApplicationID), reference.PackagePath());
    g_KillAtStep = 0;
    ChildResult clean = RunInChild([&] { RunWholeUpdate(reference); });
    ASSERT_EQ(clean.exitCode, 0) << clean.Describe() << clean.err;
    EXPECT_EQ(PythonReads(reference.Resources("Lumaro.dat")), UsualMergedLumaro());
    EXPECT_FALSE(TempDir::Exists(reference.PackagePath())) << "the package goes once the update is final";
    EXPECT_EQ(Leftovers(reference), std::vector<std::string>{});
    std::string const newLumaro = TempDir::ReadFile(reference.Resources("Lumaro.dat"));
    std::string const newChannel = TempDir::ReadFile(reference.Resources("Channel.dat"));
    std::vector<std::string> steps;
    for (size_t at = 0; (at = clean.err.find("step ", at)) != std::string::npos;)
    {
        size_t const end = clean.err.find('\n', at);
        steps.push_back(clean.err.substr(at + 5, end - at - 5));
        at = end;
    }
    // The library's steps, then the launcher's; the package goes last.
    for (char const* step :
         {"copy Lumaro.upd", "merge Lumaro", "try new sets", "backup exchange", "journal apply",
          "install Lumaro.dat", "journal installed", "journal confirmed", "delete package", "remove journal"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[steps.size() - 3], "delete package");

    // A row a step: killed there, then the launcher's start, then the next
    // try.
    std::vector<std::unique_ptr<UpdateScene>> scenes;
    std::vector<std::function<void()>> killed, again;
    for (size_t kill = 1; kill <= steps.size(); ++kill)
    {
        scenes.push_back(std::make_unique<UpdateScene>(model));
        UpdateScene const& scene = *scenes.back();
        scene.WriteUsualPackage();
        killed.push_back(
            [&scene, kill]
            {
                g_KillAtStep = int(kill);
                RunWholeUpdate(scene);
            });
        again.push_back(
            [&scene]
            {
                g_KillAtStep = 0;
                RunWholeUpdate(scene);
            });
    }
    std::vector<ChildResult> const results = RunInChildrenSideBySide(killed, kRowsAtOnce);
    for (size_t kill = 1; kill <= steps.size(); ++kill)
    {
        SCOPED_TRACE("killed at step " + std::to_string(kill) + ", " + steps[kill - 1]);
        UpdateScene const& scene = *scenes[kill - 1];
        EXPECT_EQ(results[kill - 1].exitCode, 9) << results[kill - 1].Describe();
        StartLauncher(scene);
        std::string const installed = InstalledSets(scene, newLumaro, newChannel);
        EXPECT_TRUE(installed == "old" || installed == "new") << installed;
        if (installed == "old")
            EXPECT_EQ(TempDir::ReadFile(scene.PackagePath()), package)
                << "the package waits for the next try";
        else
            EXPECT_FALSE(TempDir::Exists(scene.PackagePath()));
        EXPECT_EQ(Leftovers(scene), std::vector<std::string>{}) << "the start removes what the kill left";
    }
    // The next try ends with the new install, whole and clean.
    std::vector<ChildResult> const next = RunInChildrenSideBySide(again, kRowsAtOnce);
    for (size_t kill = 1; kill <= steps.size(); ++kill)
    {
        SCOPED_TRACE("killed at step " + std::to_string(kill) + ", " + steps[kill - 1]);
        UpdateScene const& scene = *scenes[kill - 1];
        EXPECT_EQ(next[kill - 1].exitCode, 0) << next[kill - 1].Describe();
        EXPECT_EQ(InstalledSets(scene, newLumaro, newChannel), "new");
        EXPECT_FALSE(TempDir::Exists(scene.PackagePath()));
        EXPECT_EQ(Leftovers(scene), std::vector<std::string>{});
    }
}

// The same at random moments, timed against the whole update: run by
// scripts/update_kill_campaign.sh (UPDATE_KILL_RUNS kills, default 100), not
// with the tests, since where a kill lands depends on the machine's speed.
TEST(UpdateFaults, DISABLED_KillsAtRandomMomentsOfTheWholeUpdate)
{
    UpdateScene reference;
    reference.WriteUsualPackage();
    std::string const package = TempDir::ReadFile(reference.PackagePath());
    // The longest of three whole updates on this machine as it is now.
    double wholeSeconds = 0;
    for (int i = 0; i < 3; ++i)
    {
        UpdateScene timed;
        timed.WriteUsualPackage();
        auto const started = std::chrono::steady_clock::now();
        ChildResult clean = RunInChild([&] { RunWholeUpdate(i == 0 ? reference : timed); });
        wholeSeconds = std::max(
            wholeSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        ASSERT_EQ(clean.exitCode, 0) << clean.Describe();
    }
    std::string const newLumaro = TempDir::ReadFile(reference.Resources("Lumaro.dat"));
    std::string const newChannel = TempDir::ReadFile(reference.Resources("Channel.dat"));

    char const* const runsText = std::getenv("UPDATE_KILL_RUNS");
    int const runs = runsText ? std::atoi(runsText) : 100;
    std::srand(unsigned(time(nullptr)));
    std::map<std::string, int> outcomes;
    int failures = 0;
    for (int run = 0; run < runs; ++run)
    {
        UpdateScene scene;
        scene.WriteUsualPackage();
        // A moment anywhere in the update, and a little after it.
        useconds_t const delay = useconds_t(wholeSeconds * 1.2e6 * (std::rand() / double(RAND_MAX)));
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            RunWholeUpdate(scene);
            std::_Exit(0);
        }
        usleep(delay);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        bool const killed = WIFSIGNALED(status);
        StartLauncher(scene);
        std::string const installed = InstalledSets(scene, newLumaro, newChannel);
        bool const packageThere = TempDir::ReadFile(scene.PackagePath()) == package;
        bool const whole = (installed == "old" && packageThere) ||
                           (installed == "new" && !TempDir::Exists(scene.PackagePath()));
        bool const clean = Leftovers(scene).empty();
        ChildResult again = RunInChild([&] { RunWholeUpdate(scene); });
        bool const retried = again.exitCode == 0 && InstalledSets(scene, newLumaro, newChannel) == "new" &&
                             !TempDir::Exists(scene.PackagePath()) && Leftovers(scene).empty();
        ++outcomes[std::string(killed ? "killed, " : "finished, ") + installed +
                   (installed == "old" ? (packageThere ? " with the package" : " WITHOUT the package") : "") +
                   (clean ? "" : ", LEFTOVERS") + (retried ? "" : ", RETRY FAILED")];
        failures += !(whole && clean && retried);
    }
    std::printf("%d runs, one whole update %.3f s\n", runs, wholeSeconds);
    for (auto const& outcome : outcomes)
        std::printf("%5d  %s\n", outcome.second, outcome.first.c_str());
    EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------
// Members that each load alone but not with the whole install: a class the
// library does not have, a font or a font file that no set holds. Such a
// package is refused before anything is staged for the host, naming the
// record; names the package itself brings resolve.

namespace
{
// A package whose Lumaro set holds the members of the sample's set given
// (each with its text edited: the first old after after becomes new) and
// the members added as they are.
struct Edit
{
    std::string member, after, old, replacement;
};

std::string SampleMember(std::string const& member)
{
    return PythonMember(BuiltSampleResources() + "/Lumaro.dat", member);
}

std::string Edited(Edit const& edit)
{
    std::string text = SampleMember(edit.member);
    size_t const from = edit.after.empty() ? 0 : text.find(edit.after);
    size_t const at = from == std::string::npos ? std::string::npos : text.find(edit.old, from);
    if (at == std::string::npos)
        throw std::runtime_error("not in " + edit.member + ": " + edit.old);
    return text.replace(at, edit.old.size(), edit.replacement);
}

char const kTheme[] = "Resources/Skin Themes/Plain.RAzadavSkin";
char const kTextFont[] = "Resources/Fonts/Plain Text.FONT.TXT";
char const kLayout[] = "Resources/QVReferralLayout.guiform.txt";
} // namespace

TEST(UpdateChecks, ARecordThatDoesNotLoadWithTheWholeInstallRefusesThePackage)
{
    std::string const sampleLumaro = TempDir::ReadFile(BuiltSampleResources() + "/Lumaro.dat");
    ASSERT_FALSE(sampleLumaro.empty());
    std::string const ttf = SampleMember("Resources/!default.ttf");
    struct
    {
        char const* what;
        std::vector<Edit> edits;
        std::vector<std::pair<std::string, std::string>> added;
        char const* named; // the record or page the last error names; null: the package is taken
    } const table[] = {
        {"a theme whose options are of a class the library does not have",
         {{kTheme, "", "Options=CAlphaSkinData", "Options=CNoSuchSkinData"}},
         {},
         "record \"Plain\" of the list \"Skin Themes\""},
        {"a theme whose options are of a class of another kind",
         {{kTheme, "", "Options=CAlphaSkinData", "Options=CFormActionSwitchPage"}},
         {},
         "record \"Plain\" of the list \"Skin Themes\""},
        {"a theme naming a font no set holds",
         {{kTheme, "", "General Font=Fonts/Plain Text", "General Font=Fonts/No Such Font"}},
         {},
         "record \"Plain\" of the list \"Skin Themes\""},
        {"a font naming a font file no set holds",
         {{kTextFont, "", "Font Family=DejaVuSans.ttf", "Font Family=NoSuchFace.ttf"}},
         {},
         "record \"Fonts/Plain Text\" of the list \"Fonts\""},
        {"a control of no class, on a page the catalogue shows only after a failed update",
         {{kLayout, "Control Name=LastUpdateFailed", "CFormStaticControl", "CFormNoSuchControl"}},
         {},
         "record \"QVReferralLayout\" of the list \"GUI Forms\""},
        {"an action of no class, on the same page",
         {{kLayout, "Control Name=LastUpdateFailed", "CFormActionSwitchPage", "CFormActionNoSuchAction"}},
         {},
         "record \"QVReferralLayout\" of the list \"GUI Forms\""},
        {"a footer no set holds, on a page the player reaches from the catalogue",
         {{kLayout, "Control Name=EmberKeep\r", "Embedded Form File Name=QVCatalogueFooter",
           "Embedded Form File Name=NoSuchFooter"}},
         {},
         "page \"EmberKeep\" of the form \"QVReferralLayout\" does not load as installed"},
        {"a font and its font file that only the package brings, named by the theme",
         {{kTheme, "", "General Font=Fonts/Plain Text", "General Font=Fonts/Plain Extra"}},
         {{"Resources/Fonts/Plain Extra.FONT.TXT", "CFont\r\n{\r\n\tFont Family=Extra.ttf\r\n}\r\n"},
          {"Resources/Extra.ttf", ttf}},
         nullptr},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        WriteFileAt(scene.Resources("Lumaro.dat"), sampleLumaro);
        // The installed set is the sample's whole: no patch archive may hide
        // what the package changes in it.
        unlink(scene.Resources("Session.qzd").c_str());
        std::vector<std::pair<std::string, std::string>> members = row.added;
        for (Edit const& edit : row.edits)
            members.push_back({edit.member, Edited(edit)});
        WriteFileAt(scene.PackagePath(), PackageWithLumaroSet(SetOf(members)));
        ChildResult r = RunActionReporting(scene);
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
        if (!row.named)
        {
            EXPECT_EQ(r.out, "result 1 required 1\nno error\n");
            continue;
        }
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "result 0 required 0\n");
        EXPECT_NE(r.out.find(std::string("The update package was refused: the ") + row.named),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Update"))) << "nothing staged, not even the folder";
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
        EXPECT_FALSE(TempDir::Exists(scene.PackagePath())) << "a refused package goes";
        EXPECT_TRUE(TempDir::ReadFile(scene.Resources("Lumaro.dat")) == sampleLumaro)
            << "the installed set stays";
    }
}

TEST(UpdateChecks, ARefusedPackageGoesOnlyWhileItsNameIsStillTheFileTried)
{
    // While the trial refuses the package, a newer download takes its name:
    // the newer file stays for the next try. Without one, the refused file
    // goes.
    std::string const sampleLumaro = TempDir::ReadFile(BuiltSampleResources() + "/Lumaro.dat");
    ASSERT_FALSE(sampleLumaro.empty());
    for (bool newer : {true, false})
    {
        SCOPED_TRACE(newer ? "a newer download" : "the same file");
        UpdateScene scene;
        WriteFileAt(scene.Resources("Lumaro.dat"), sampleLumaro);
        unlink(scene.Resources("Session.qzd").c_str());
        WriteFileAt(scene.PackagePath(),
                    PackageWithLumaroSet(SetOf({{kTheme, Edited({kTheme, "", "Options=CAlphaSkinData",
                                                                 "Options=CNoSuchSkinData"})}})));
        std::string const newerPath = scene.PackagePath() + ".newer";
        WriteFileAt(newerPath, "a newer download");
        ChildResult r = RunInChild(
            [&]
            {
                if (chdir(scene.bundle.Resources().c_str()) != 0)
                    std::_Exit(3);
                SetApplicationID(kApplicationID);
                CFormActionProcessUpdateFile action;
                bool const started = action.Execute();
                if (newer && rename(newerPath.c_str(), scene.PackagePath().c_str()) != 0)
                    std::_Exit(4);
                FinishUpdateTrial();
                std::printf("started %d\n%s\n", int(started),
                            g_LastErrorString ? g_LastErrorString : "no error");
            });
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(r.out.rfind("started 1\nThe update package was refused: the record \"Plain\"", 0), 0u)
            << r.out;
        if (newer)
            EXPECT_EQ(TempDir::ReadFile(scene.PackagePath()), "a newer download");
        else
            EXPECT_FALSE(TempDir::Exists(scene.PackagePath()));
    }
}

namespace
{
std::string g_SwapFrom, g_SwapTo;

// Puts another package in the package's place as the package is checked.
bool SwapPackageAtCheck(char const* step)
{
    if (std::string(step) == "check package" && rename(g_SwapFrom.c_str(), g_SwapTo.c_str()) != 0)
        std::_Exit(7);
    return true;
}
} // namespace

TEST(UpdateChecks, ThePackageIsCheckedAndReadThroughTheOneFileOpenedWhateverTakesItsName)
{
    // The package opened has an update set that does not match its CRC-32;
    // a whole package takes its name as it is checked. What is checked and
    // what is read is the file opened: it is refused for its own damage,
    // never staged from unchecked bytes.
    UpdateScene scene;
    std::string const damaged =
        FlipByteOf(PackageWithLumaroSet(SetOf(UsualLumaroMembers())), "the update's bytes");
    ASSERT_EQ(PythonFindsDamaged(damaged), "Lumaro.upd\n");
    WriteFileAt(scene.PackagePath(), damaged);
    g_SwapFrom = scene.PackagePath() + ".whole";
    g_SwapTo = scene.PackagePath();
    WriteFileAt(g_SwapFrom, PackageWithLumaroSet(SetOf(UsualLumaroMembers())));
    ChildResult r = RunActionReporting(scene, [] { SetUpdateStepHookForTesting(&SwapPackageAtCheck); });
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "result 0 required 0\n");
    EXPECT_NE(r.out.find("\"Update.qzd/Lumaro.upd\""), std::string::npos) << r.out;
    EXPECT_EQ(TempDir::List(scene.Resources("Update")), std::vector<std::string>{}) << "nothing staged";
    EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
}

namespace
{
// A one-colour picture of size x size built by qvimage into the engine's
// cache file, with the settings of a sample picture.
std::string BuiltOneColourPicture(int size)
{
    TempDir dir;
    std::string tga = {0,
                       0,
                       2,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       char(size & 255),
                       char(size >> 8),
                       char(size & 255),
                       char(size >> 8),
                       32,
                       8};
    std::string pixel = {char(0x40), char(0x80), char(0xC0), char(0xFF)};
    tga.reserve(tga.size() + size_t(size) * size_t(size) * 4);
    for (long i = 0; i < long(size) * size; ++i)
        tga += pixel;
    std::string const source = dir.WriteFile("Large.tga", tga);
    dir.WriteFile("Large.txt", "CStandAloneFrame\r\n{\r\n\tRun Length Encode=1\r\n\tCrop Color 0=0\r\n\tDo "
                               "Dither=1\r\n\tLoss Less 2=1\r\n\tBlended With Black=0\r\n}\r\n");
    ChildResult r = RunProgram({std::string(NIMBREL_BINARY_DIR) + "/tools/qvimage/qvimage", "build", source,
                                "-o", dir.Path("Large.Frame")});
    if (r.exitCode != 0)
        throw std::runtime_error("qvimage cannot build the picture: " + r.err);
    return TempDir::ReadFile(dir.Path("Large.Frame"));
}
} // namespace

TEST(UpdateChecks, TheTrialsBoundOfProcessorTimeLimitsOneRecordNeverTheWholePackage)
{
    // The host gives the trial one second of processor time (the trial keeps
    // a bound it is given below its own) and ignores the signal itself: the
    // trial, not the host, is ended by it. Many pictures that each load in a
    // small part of it are taken, however long all of them take together;
    // a page that never finishes coming up is refused, named with the bound
    // that applied. Neither outcome depends on the machine's speed.
    std::string const picture = BuiltOneColourPicture(512);
    std::vector<std::pair<std::string, std::string>> manyPictures = UsualLumaroMembers();
    for (int i = 0; i < 60; ++i)
        manyPictures.push_back(
            {"Cache/Resources/Frames/Large" + std::to_string(100 + i) + ".Frame", picture});
    std::vector<std::pair<std::string, std::string>> endlessPage = UsualLumaroMembers();
    for (auto const& form : FormsOfAnEndlessPage())
        endlessPage.push_back(form);
    struct
    {
        char const* what;
        std::vector<std::pair<std::string, std::string>> const& members;
        char const* refusal; // null: taken
    } const table[] = {
        {"many small pictures", manyPictures, nullptr},
        {"a page that never finishes coming up", endlessPage,
         "The update package was refused: the page \"Endless\" of the form \"Nest0\" did not load within the "
         "trial's bound of processor time for one record or page (1 s)."},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        WriteFileAt(scene.PackagePath(), PackageWithLumaroSet(SetOf(row.members)));
        ChildResult r = RunActionReporting(scene,
                                           []
                                           {
                                               std::signal(SIGXCPU, SIG_IGN);
                                               struct rlimit cpu = {1, RLIM_INFINITY};
                                               setrlimit(RLIMIT_CPU, &cpu);
                                           });
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
        if (!row.refusal)
        {
            EXPECT_EQ(r.out, "result 1 required 1\nno error\n");
            continue;
        }
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "result 0 required 0\n");
        EXPECT_NE(r.out.find(row.refusal), std::string::npos) << r.out;
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Update"))) << "nothing staged, not even the folder";
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
        EXPECT_EQ(TempDir::ReadFile(scene.Resources("Lumaro.dat")), scene.oldLumaro);
    }
}

namespace
{
// A field of this process's /proc status, in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(char const* field)
{
    std::string const status = TempDir::ReadFile("/proc/self/status");
    size_t const at = status.find(std::string(field) + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(field) + 1);
}
} // namespace

TEST(UpdateChecks, TheChecksMemoryIsSetByTheLargestLoadedMemberNeverByThePackage)
{
    // Each archive is far larger than what the check may hold at once: an
    // update set made of many small members carried by the package, a set
    // whose one large member (a sound) the library never loads, and a set
    // whose one large member the library would load but whose bytes do not
    // match its CRC-32 (compared before anything is loaded). The check's
    // peak resident size in a child, measured from the moment the check
    // begins, stays far below either.
    long const archiveKilobytes = 128 * 1024;
    long const boundKilobytes = 24 * 1024;
    TempDir dir;
    ChildResult made = RunProgram(
        {PythonProgram(), "-c",
         "import sys, zipfile\n"
         "piece = bytes(range(256)) * 256\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as out:\n"
         "    for i in range(2048):\n"
         "        out.writestr('Resources/Sounds/Piece%d.ogg' % i, piece[i % 251:] + piece[:i % 251])\n"
         "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as out:\n"
         "    out.write(sys.argv[1], 'Lumaro.upd')\n"
         "    out.writestr('ReadMe.txt', 'what is new')\n"
         "with zipfile.ZipFile(sys.argv[3], 'w', zipfile.ZIP_STORED) as out:\n"
         "    out.writestr('Resources/Lumaro.version.txt', sys.argv[4])\n"
         "    with out.open('Resources/Sounds/Theme.ogg', 'w', force_zip64=False) as sound:\n"
         "        for i in range(2048):\n"
         "            sound.write(piece)\n"
         "with zipfile.ZipFile(sys.argv[5], 'w', zipfile.ZIP_STORED) as out:\n"
         "    with out.open('Resources/Large.txt', 'w', force_zip64=False) as text:\n"
         "        for i in range(2048):\n"
         "            text.write(piece)\n"
         "data = bytearray(open(sys.argv[5], 'rb').read())\n"
         "data[len(data) // 2] ^= 1\n"
         "open(sys.argv[5], 'wb').write(data)\n",
         dir.Path("Lumaro.upd"), dir.Path("Update.qzd"), dir.Path("Sound.upd"), VersionRecord(13),
         dir.Path("Damaged.upd")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(PythonFindsDamaged(TempDir::ReadFile(dir.Path("Damaged.upd"))), "Resources/Large.txt\n");
    struct
    {
        char const* what;
        std::string path;
        CMemberCheck check;
        char const* says; // the check's result and reason
    } const table[] = {
        {"a package carrying a set of many small members", dir.Path("Update.qzd"), CMemberCheck::CrcOnly,
         "whole 1 "},
        {"a set with one large member the library never loads", dir.Path("Sound.upd"),
         CMemberCheck::LoadContents, "whole 1 "},
        {"a set with one large member to load that does not match its CRC-32", dir.Path("Damaged.upd"),
         CMemberCheck::LoadContents,
         "whole 0 \"Checked/Resources/Large.txt\" is damaged: its CRC-32 does not match"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        struct stat info = {};
        ASSERT_EQ(stat(row.path.c_str(), &info), 0);
        ASSERT_GE(long(info.st_size / 1024), archiveKilobytes);
        ChildResult r = RunInChild(
            [&]
            {
                // The peak from here on: the high-water mark put back to
                // what the process holds now.
                std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
                if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0)
                    std::_Exit(4);
                long const before = StatusKilobytes("VmRSS");
                std::string reason;
                bool const whole = UpdateArchiveIsWhole(row.path.c_str(), "Checked", row.check, &reason);
                std::printf("whole %d %s\ngrew %ld\n", int(whole), reason.c_str(),
                            StatusKilobytes("VmHWM") - before);
            });
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        ASSERT_EQ(r.out.substr(0, r.out.find('\n')), row.says) << r.out;
        long const grew = std::atol(r.out.c_str() + r.out.find("grew ") + 5);
        std::printf("%s: the check held %ld KB of %ld KB\n", row.what, grew, long(info.st_size / 1024));
        EXPECT_LT(grew, boundKilobytes)
            << "the check held " << grew << " KB of an archive of " << info.st_size / 1024 << " KB";
    }
}

TEST(UpdateMerge, TheMergesMemoryIsNeverSetByAMember)
{
    // An update set whose one large member (a sound) the library never
    // loads, merged with the installed set and read back: the merge's peak
    // resident size in a child, measured from the moment it begins, stays
    // far below the member, and the member is in the merged set whole.
    long const memberKilobytes = 128 * 1024;
    long const boundKilobytes = 24 * 1024;
    TempDir dir;
    CreateFolderPath(dir.Path("Update"));
    ChildResult made = RunProgram(
        {PythonProgram(), "-c",
         "import sys, zipfile\n"
         "piece = bytes(range(256)) * 256\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as out:\n"
         "    out.writestr('Resources/Channel.version.txt', sys.argv[3])\n"
         "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as out:\n"
         "    out.writestr('Resources/Channel.version.txt', sys.argv[4])\n"
         "    with out.open('Resources/Sounds/Theme.ogg', 'w', force_zip64=False) as sound:\n"
         "        for i in range(2048):\n"
         "            sound.write(piece)\n",
         dir.Path("Channel.dat"), dir.Path("Update/Channel.qzd"), VersionRecord(1), VersionRecord(2)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(dir.Path().c_str()) != 0)
                std::_Exit(3);
            std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
            if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0)
                std::_Exit(4);
            long const before = StatusKilobytes("VmRSS");
            std::string fault, failure;
            bool const merged = MergeQzdUpdatesIntoDatFile("Channel", false, &fault, &failure) &&
                                MergedDataSetReadsBack("Channel", true, &fault, &failure);
            std::printf("merged %d %s%s\ngrew %ld\n", int(merged), fault.c_str(), failure.c_str(),
                        StatusKilobytes("VmHWM") - before);
        });
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    ASSERT_EQ(r.out.substr(0, r.out.find('\n')), "merged 1 ") << r.out;
    long const grew = std::atol(r.out.c_str() + r.out.find("grew ") + 5);
    std::printf("the merge held %ld KB for a member of %ld KB\n", grew, memberKilobytes);
    EXPECT_LT(grew, boundKilobytes) << "the merge held " << grew << " KB";
    ChildResult check =
        RunProgram({PythonProgram(), "-c",
                    "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "print(z.testzip() or 'whole', z.getinfo('Resources/Sounds/Theme.ogg').file_size)\n",
                    dir.Path("Update/Channel.dat")});
    EXPECT_EQ(check.out, "whole " + std::to_string(memberKilobytes * 1024) + "\n") << check.err;
}

namespace
{
bool ThrowAtMergeOfChannel(char const* step)
{
    if (std::string(step) == "merge Channel")
        throw std::bad_alloc();
    return true;
}
} // namespace

TEST(UpdateFaults, MemoryTheSystemWillNotGiveKeepsThePackage)
{
    UpdateScene scene;
    scene.WriteUsualPackage();
    std::string const package = TempDir::ReadFile(scene.PackagePath());
    ChildResult r = RunActionReporting(scene, [] { SetUpdateStepHookForTesting(&ThrowAtMergeOfChannel); });
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.out << r.err;
    EXPECT_EQ(r.out, "result 0 required 0\nThe update could not be tried: the new data sets could not be "
                     "prepared (not enough memory: " +
                         std::string(std::strerror(ENOMEM)) + ").\n");
    EXPECT_EQ(TempDir::ReadFile(scene.PackagePath()), package) << "the package is kept for a later try";
    EXPECT_FALSE(TempDir::Exists(scene.Resources("Update")));
    EXPECT_FALSE(TempDir::Exists(scene.Resources("Backup")));
}

TEST(UpdateChecks, EveryPackageThatGoesSaysWhy)
{
    struct
    {
        char const* what;
        std::vector<std::pair<std::string, std::string>> package;
        char const* out;
    } const table[] = {
        {"no update set at all",
         {{"ReadMe.txt", "x"}, {"Notes.txt", "y"}},
         "result 0 required 0\nThe update package was refused: \"Update.qzd\" holds no data set to install "
         "(\"Lumaro.upd\", \"Application.upd\" or \"Channel.upd\").\n"},
        {"a single member",
         {{"ReadMe.txt", "x"}},
         "result 1 required 0\nThe update package held nothing to update, and was deleted.\n"},
        {"a merged set the library could not start on",
         {{"Lumaro.upd", PackedBytes({{"Resources/New.txt", "n"}})}, {"ReadMe.txt", "x"}},
         "result 0 required 0\nThe update package was refused: the merged set \"Lumaro.dat\" has no version "
         "record \"Resources/Lumaro.version.txt\", which the library needs to start.\n"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        UpdateScene scene;
        // The installed set has no version record either.
        PackExactly(scene.Resources("Lumaro.dat"), {{"Resources/Kept.txt", "k"}});
        scene.WritePackage(row.package);
        ChildResult r = RunActionReporting(scene);
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_FALSE(TempDir::Exists(scene.PackagePath()));
        EXPECT_FALSE(TempDir::Exists(scene.Resources("Update")));
    }
}

TEST(UpdateMerge, ADamagedInstalledSetIsNamedAndNeverThePackagesFault)
{
    // The installed set is what no check of the package's bytes finds at
    // fault: the merge fails without a fault of the package's, and the
    // failure names the installed set as damaged.
    struct
    {
        char const* what;
        char const* damage; // Python: what is done to the installed set at path
        std::string says;
    } const table[] = {
        {"a member whose local header is damaged",
         "z = zipfile.ZipFile(path)\n"
         "at = z.getinfo('Resources/Old.txt').header_offset\n"
         "z.close()\n"
         "with open(path, 'r+b') as f:\n"
         "    f.seek(at)\n"
         "    f.write(b'XX')\n",
         "the installed set \"Channel.dat\" is damaged: its member \"Resources/Old.txt\" cannot be read whole"},
        {"a set that is no archive", "open(path, 'wb').write(b'damaged' * 100)\n",
         "the installed set \"Channel.dat\" is damaged: it is not an archive the engine reads"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        TempDir dir;
        CreateFolderPath(dir.Path("Update"));
        ChildResult made = RunProgram(
            {PythonProgram(), "-c",
             std::string("import sys, zipfile\n"
                         "path = sys.argv[1]\n"
                         "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as out:\n"
                         "    out.writestr('Resources/Channel.version.txt', sys.argv[3])\n"
                         "    out.writestr('Resources/Old.txt', 'old')\n"
                         "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as out:\n"
                         "    out.writestr('Resources/Channel.version.txt', sys.argv[4])\n") +
                 row.damage,
             dir.Path("Channel.dat"), dir.Path("Update/Channel.qzd"), VersionRecord(1), VersionRecord(2)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ChildResult r = RunInChild(
            [&]
            {
                if (chdir(dir.Path().c_str()) != 0)
                    std::_Exit(3);
                std::string fault, failure;
                bool const merged = MergeQzdUpdatesIntoDatFile("Channel", false, &fault, &failure);
                std::printf("merged %d\nfault %s\nfailure %s\n", int(merged), fault.c_str(), failure.c_str());
            });
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, "merged 0\nfault \nfailure " + row.says + "\n");
    }
}
