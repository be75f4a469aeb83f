// The launcher's side of a system update: the staged data sets go in place
// under the journal, the backup comes back when anything fails, and a
// launcher that ends at any step leaves, after its next start, either the
// whole old install or the whole new one, never a mix.
#include "LauncherFixture.h"
#include "SideBySide.h"
#include "UpdateBundle.h"

#include "Porterun/lib/QVSystemUpdate.h"
#include "support/AnotherAccount.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A Resources folder with an installed old set, the library's backup of it
// and a staged new set.
struct StagedUpdate
{
    TempDir dir;
    TempDir user; // the user's data folder, with the package the library processed
    std::string Resources() const { return dir.Path() + "/"; }
    std::string Package() const { return user.Path("Update/Update.qzd"); }

    StagedUpdate()
    {
        dir.WriteFile("NimbrelSolution.so", "library");
        dir.WriteFile("Lumaro.dat", "old Lumaro");
        dir.WriteFile("Channel.dat", "old Channel");
        dir.WriteFile("Backup/NimbrelSolution.so", "library");
        dir.WriteFile("Backup/Lumaro.dat", "old Lumaro");
        dir.WriteFile("Backup/Channel.dat", "old Channel");
        dir.WriteFile("Update/Lumaro.dat", "new Lumaro");
        dir.WriteFile("Update/Application.dat", "new Application");
        dir.WriteFile("Update/Channel.dat", "new Channel");
        // Nothing but the three data sets is ever installed.
        dir.WriteFile("Update/NimbrelSolution.so", "a library from a package");
        dir.WriteFile("Update/Game", "a program from a package");
        dir.WriteFile("Update/.hidden", "hidden");
        dir.WriteFile("Lumaro/Cache/built.img", "built from the old sets");
        user.WriteFile("Update/Update.qzd", "the package");
    }

    // "old", "new" or what the installed sets are instead.
    std::string Installed() const
    {
        auto read = [&](char const* name)
        {
            bool exists = false;
            std::string text = TempDir::ReadFile(dir.Path(name), &exists);
            return exists ? text : std::string("-");
        };
        std::string const sets =
            read("Lumaro.dat") + "|" + read("Application.dat") + "|" + read("Channel.dat");
        if (read("NimbrelSolution.so") != "library")
            return "library changed";
        if (sets == "old Lumaro|-|old Channel")
            return "old";
        if (sets == "new Lumaro|new Application|new Channel")
            return "new";
        return sets;
    }
};

// The journals of an update whose every set was staged.
char const kInstalledAll0[] = "installed\nundrawn 0\nreplaces Lumaro.dat Application.dat Channel.dat\n";
char const kInstalledAll1[] = "installed\nundrawn 1\nreplaces Lumaro.dat Application.dat Channel.dat\n";
char const kRestoreAll[] = "restore\nreplaces Lumaro.dat Application.dat Channel.dat\n";

std::string g_FailStep;        // the step that fails
std::string g_RestoreFailStep; // the step that fails once the backup is being restored
std::string g_KillStep;        // the step at which the process ends

bool Fault(char const* step)
{
    if (g_KillStep == step)
        std::_Exit(9);
    if (g_FailStep != step)
        return true;
    // Once one step has failed, the restore's step fails next.
    g_FailStep = g_RestoreFailStep;
    return false;
}

// What the binding does with an update: apply (which puts the backup back
// when a step fails), restore when it touched nothing, and confirm once the
// library has run on the new sets. A failed apply keeps the package.
void RunUpdate(std::string const& resources, std::string const& package)
{
    QVSetUpdateStepHookForTesting(&Fault);
    std::string why;
    if (QVApplyStagedUpdate(resources, &why))
        QVConfirmUpdate(resources, package);
    else if (why.empty())
        QVRestoreBackup(resources);
    QVSetUpdateStepHookForTesting(nullptr);
}
} // namespace

TEST(SystemUpdate, StagedSetsGoInPlaceAndNothingElse)
{
    StagedUpdate scene;
    EXPECT_TRUE(QVApplyStagedUpdate(scene.Resources()));
    EXPECT_EQ(scene.Installed(), "new");
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), kInstalledAll0)
        << "until the library has drawn a frame on them";
    QVConfirmUpdate(scene.Resources(), scene.Package());
    EXPECT_EQ(TempDir::List(scene.dir.Path()),
              (std::vector<std::string>{"Application.dat", "Backup", "Channel.dat", "Lumaro", "Lumaro.dat",
                                        "NimbrelSolution.so"}));
    EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")),
              (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
    EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    EXPECT_EQ(scene.Installed(), "new");
}

TEST(SystemUpdate, AFailureOrAnEndAtAnyStepLeavesTheOldOrTheNewInstallAfterTheNextStart)
{
    // The package goes only when the update is final: a step the system
    // fails, or a launcher that ends before the update is final, leaves it
    // for the next try.
    struct
    {
        char const* fail;        // step that fails
        char const* restoreFail; // step of the restore that fails
        char const* kill;        // step at which the launcher ends
        char const* after;       // installed after the update and the next start
        bool recovered;          // the next start found an interrupted update
        bool packageKept;        // the package is there after the next start
        char const* journal = ""; // the journal after the next start ("": none)
    } const table[] = {
        {"", "", "", "new", false, false},
        {"journal apply", "", "", "old", false, true},
        {"install Lumaro.dat", "", "", "old", false, true},
        {"install Application.dat", "", "", "old", false, true},
        {"install Channel.dat", "", "", "old", false, true},
        {"journal installed", "", "", "old", false, true},
        // The journal cannot be made durable: nothing is renamed.
        {"sync", "", "", "old", false, true},
        // Ended before anything was applied: the staged sets go at the next
        // start, the package stays to stage them again.
        {"", "", "journal apply", "old", false, true},
        {"", "", "sync", "old", true, true},
        {"", "", "install Lumaro.dat", "old", true, true},
        {"", "", "install Application.dat", "old", true, true},
        {"", "", "install Channel.dat", "old", true, true},
        {"", "", "journal installed", "old", true, true},
        // Ended after the install, before the new sets drew a frame: the
        // next start gives them one more run (a kill from outside loses
        // nothing); a second start that finds them so undoes the update.
        {"", "", "journal confirmed", "new", false, true, kInstalledAll1},
        // Ended once it was confirmed: the next start finishes it.
        {"", "", "delete package", "new", false, false},
        {"", "", "remove journal", "new", false, false},
        // The restore itself failing or ending: the next start restores.
        {"install Channel.dat", "", "restore Lumaro.dat", "old", true, true},
        {"journal installed", "", "restore Channel.dat", "old", true, true},
        {"journal installed", "restore Channel.dat", "", "old", true, true},
        // Ended before the restore's journal went: the next start undoes it
        // whole.
        {"install Channel.dat", "", "remove journal", "old", true, true},
        {"install Channel.dat", "remove journal", "", "old", true, true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(std::string("fail ") + row.fail + ", then " + row.restoreFail + ", kill " + row.kill);
        StagedUpdate scene;
        g_FailStep = row.fail;
        g_RestoreFailStep = row.restoreFail;
        g_KillStep = row.kill;
        ChildResult r = RunInChild([&] { RunUpdate(scene.Resources(), scene.Package()); });
        EXPECT_EQ(r.exitCode, *row.kill ? 9 : 0) << r.Describe();
        // The next start.
        EXPECT_EQ(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()), row.recovered);
        EXPECT_EQ(scene.Installed(), row.after);
        EXPECT_EQ(TempDir::Exists(scene.Package()), row.packageKept);
        bool journalExists = false;
        EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal"), &journalExists), row.journal);
        EXPECT_EQ(journalExists, *row.journal != 0);
        // Stopped before the journal: nothing was installed, nothing restored.
        bool const noJournal =
            std::string(row.kill) == "journal apply" || std::string(row.fail) == "journal apply";
        EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update"))) << "staged sets go once the update is over";
        EXPECT_EQ(TempDir::Exists(scene.dir.Path("Lumaro")), noJournal || std::string(row.after) == "new")
            << "the built-image cache goes with a restore";
        EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")),
                  (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
        if (*row.journal)
        {
            // New sets found without a frame a second time ended the
            // launcher: the backup goes back and their package goes.
            EXPECT_TRUE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
            EXPECT_EQ(scene.Installed(), "old");
            EXPECT_FALSE(TempDir::Exists(scene.Package()));
            EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
        }
        EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package())) << "once is enough";
    }
    g_FailStep.clear();
    g_RestoreFailStep.clear();
    g_KillStep.clear();
}

TEST(SystemUpdate, NewSetsWithoutAFrameGetOneMoreStartAndAreThenUndoneWithTheirPackage)
{
    // After the install the journal says the new sets have not drawn a
    // frame. A start that finds them so counts it and runs them; a quit by
    // the launcher's own shutdown before their frame gives the count back
    // (they did not end the launcher); their first frame makes the update
    // final; a start that finds them without a frame a second time undoes
    // the update and the package goes, so that it is never taken again.
    struct
    {
        char const* events;  // s: a start, q: a quit before the first frame, f: the first frame
        char const* after;   // installed at the end
        bool packageKept;    // the package is still there
        char const* journal; // the journal at the end ("": none)
        bool failed;         // the last start told the player the update failed
    } const table[] = {
        {"", "new", true, kInstalledAll0, false},
        {"f", "new", false, "", false},
        {"s", "new", true, kInstalledAll1, false},
        {"sf", "new", false, "", false},
        {"sq", "new", true, kInstalledAll0, false},
        {"q", "new", true, kInstalledAll0, false},
        {"sqsf", "new", false, "", false},
        {"ss", "old", false, "", true},
        {"sqss", "old", false, "", true},
        {"sss", "old", false, "", false},
        {"sfs", "new", false, "", false},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(std::string("events \"") + row.events + "\"");
        StagedUpdate scene;
        ASSERT_TRUE(QVApplyStagedUpdate(scene.Resources()));
        bool failed = false;
        for (char const* e = row.events; *e; ++e)
        {
            if (*e == 's')
                failed = QVRecoverInterruptedUpdate(scene.Resources(), scene.Package());
            else if (*e == 'q')
                QVShutDownBeforeTheFirstFrame(scene.Resources());
            else
                QVConfirmUpdate(scene.Resources(), scene.Package());
        }
        EXPECT_EQ(scene.Installed(), row.after);
        EXPECT_EQ(TempDir::Exists(scene.Package()), row.packageKept);
        bool journalExists = false;
        EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal"), &journalExists), row.journal);
        EXPECT_EQ(journalExists, *row.journal != 0);
        EXPECT_EQ(QVNewSetsAwaitTheirFirstFrame(scene.Resources()), *row.journal != 0);
        EXPECT_EQ(failed, row.failed);
        if (std::strchr(row.events, 's'))
        {
            EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update"))) << "nothing else staged is ever installed";
        }
    }
}

TEST(SystemUpdate, NewSetsPutBackAreNoLongerVouchedForOnceTheFirstGoesBack)
{
    // New sets the library would not start on: the backup goes back. The
    // journal stops vouching for them before the first set is written, so
    // that a restore ended on the way leaves a start that restores again,
    // never one that runs the mix as the new sets. A journal that cannot be
    // written so stops nothing: the sets are put back all the same.
    struct
    {
        char const* fail;
        char const* kill;
        char const* after;   // installed once the restore ended
        char const* journal; // and the journal then ("": none)
        bool restores;       // the next start restores
    } const table[] = {
        {"", "journal restore", "new", kInstalledAll0, false},
        {"", "restore Channel.dat", "old Lumaro|new Application|new Channel", kRestoreAll, true},
        {"journal restore", "", "old", "", false},
        {"", "", "old", "", false},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(std::string("fail ") + row.fail + ", kill " + row.kill);
        StagedUpdate scene;
        ASSERT_TRUE(QVApplyStagedUpdate(scene.Resources()));
        g_FailStep = row.fail;
        g_KillStep = row.kill;
        ChildResult const r = RunInChild(
            [&]
            {
                QVSetUpdateStepHookForTesting(&Fault);
                std::exit(QVRestoreBackup(scene.Resources()) ? 0 : 1);
            });
        g_FailStep.clear();
        g_KillStep.clear();
        EXPECT_EQ(r.exitCode, *row.kill ? 9 : 0) << r.Describe();
        EXPECT_EQ(scene.Installed(), row.after);
        bool journalThere = false;
        EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal"), &journalThere), row.journal);
        EXPECT_EQ(journalThere, *row.journal != 0);
        EXPECT_EQ(QVNewSetsAwaitTheirFirstFrame(scene.Resources()), row.after == std::string("new"))
            << "only the new sets whole are vouched for";
        // The next start.
        EXPECT_EQ(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()), row.restores);
        EXPECT_EQ(scene.Installed(), row.after == std::string("new") ? "new" : "old");
        EXPECT_TRUE(TempDir::Exists(scene.Package()));
    }
}

TEST(SystemUpdate, AJournalOfTheEarlierLauncherIsStillRecovered)
{
    // The launcher's earlier versions wrote "installed" alone and restored
    // the backup at the next start, keeping the package for the next try:
    // such a journal is recovered the same way.
    StagedUpdate scene;
    ASSERT_TRUE(QVApplyStagedUpdate(scene.Resources()));
    scene.dir.WriteFile("Update.journal", "installed\n");
    EXPECT_FALSE(QVNewSetsAwaitTheirFirstFrame(scene.Resources()));
    QVShutDownBeforeTheFirstFrame(scene.Resources());
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), "installed\n")
        << "not this launcher's count";
    EXPECT_TRUE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_EQ(TempDir::ReadFile(scene.Package()), "the package");
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
}

namespace
{
std::vector<std::string> g_Steps; // the steps in the order they ran

bool RecordStep(char const* step)
{
    g_Steps.push_back(step);
    return true;
}
} // namespace

TEST(SystemUpdate, EachJournalIsOnDiskBeforeTheRenamesItCovers)
{
    // A power loss may keep a later rename and lose an earlier one unless the
    // folder is synced between them: a set renamed into place with no journal
    // on disk would never be restored.
    StagedUpdate scene;
    g_Steps.clear();
    QVSetUpdateStepHookForTesting(&RecordStep);
    EXPECT_TRUE(QVApplyStagedUpdate(scene.Resources()));
    EXPECT_EQ(g_Steps, (std::vector<std::string>{"journal apply", "sync", "install Lumaro.dat",
                                                 "install Application.dat", "install Channel.dat", "sync",
                                                 "journal installed", "sync"}));
    // The restore's copies are on disk before the journal that would redo
    // them goes.
    g_Steps.clear();
    EXPECT_TRUE(QVRestoreBackup(scene.Resources()));
    QVSetUpdateStepHookForTesting(nullptr);
    EXPECT_EQ(g_Steps, (std::vector<std::string>{"journal restore", "sync", "restore Lumaro.dat",
                                                 "restore Channel.dat", "sync", "remove journal", "sync"}));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
}

TEST(SystemUpdate, TheJournalsRemovalIsOnDiskBeforeTheStepCountsAsDone)
{
    // A removal that a power loss undoes leaves a journal for a finished
    // step, and the next start would act on it again: undo an update that
    // the library already runs on, or redo a restore. Each removal is
    // followed by a sync of the folder.
    struct
    {
        char const* what;
        void (*prepare)(StagedUpdate&);
        void (*run)(StagedUpdate&);
    } const table[] = {
        {"confirming an update", [](StagedUpdate& s) { ASSERT_TRUE(QVApplyStagedUpdate(s.Resources())); },
         [](StagedUpdate& s) { QVConfirmUpdate(s.Resources(), s.Package()); }},
        {"recovering without a backup",
         [](StagedUpdate& s)
         {
             fs::remove_all(s.dir.Path("Backup"));
             s.dir.WriteFile("Update.journal", "apply\n");
         },
         [](StagedUpdate& s) { EXPECT_TRUE(QVRecoverInterruptedUpdate(s.Resources(), s.Package())); }},
        {"recovering with a backup",
         [](StagedUpdate& s) { s.dir.WriteFile("Update.journal", "installed\n"); },
         [](StagedUpdate& s) { EXPECT_TRUE(QVRecoverInterruptedUpdate(s.Resources(), s.Package())); }},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        StagedUpdate scene;
        row.prepare(scene);
        g_Steps.clear();
        QVSetUpdateStepHookForTesting(&RecordStep);
        row.run(scene);
        QVSetUpdateStepHookForTesting(nullptr);
        ASSERT_GE(g_Steps.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(g_Steps.end() - 2, g_Steps.end()),
                  (std::vector<std::string>{"remove journal", "sync"}));
        EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
    }
}

TEST(SystemUpdate, AJournalLeftFromAFinishedStepNeverChangesAConsistentInstall)
{
    // Whatever phase a surviving journal names, the next start puts back the
    // backup: over an install the backup matches (a restore that was done,
    // an update whose sets the library has backed up again since) that
    // changes nothing, and the journal goes for good.
    for (char const* phase : {"apply\n", "installed\n", "installed\nundrawn 1\n", "installed\nundrawn x\n",
                              "restore\n", "", "unknown\n"})
    {
        SCOPED_TRACE(phase);
        StagedUpdate scene;
        fs::remove_all(scene.dir.Path("Update"));
        scene.dir.WriteFile("Update.journal", phase);
        EXPECT_TRUE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
        EXPECT_EQ(scene.Installed(), "old");
        EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")),
                  (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
        EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
        EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    }
}

TEST(SystemUpdate, NoUpdateIsAppliedUntilAFailedRecoverySucceeds)
{
    // The restore at start fails part-way: the installed sets are a mix, and
    // the journal and the backup stay for the next try.
    StagedUpdate scene;
    for (char const* set : {"Lumaro.dat", "Application.dat"})
        fs::copy_file(scene.dir.Path(std::string("Update/") + set), scene.dir.Path(set),
                      fs::copy_options::overwrite_existing);
    scene.dir.WriteFile("Update.journal", "installed\n");
    g_FailStep = "restore Lumaro.dat";
    QVSetUpdateStepHookForTesting(&Fault);
    EXPECT_TRUE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    QVSetUpdateStepHookForTesting(nullptr);
    g_FailStep.clear();
    EXPECT_EQ(scene.Installed(), "new Lumaro|new Application|old Channel");
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), "installed\n")
        << "a journal that vouches for no new sets is left as it is";
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Backup/Lumaro.dat")), "old Lumaro");

    // An update staged meanwhile is refused and changes nothing; the restore
    // that follows a refused update is the recovery tried again.
    EXPECT_FALSE(QVApplyStagedUpdate(scene.Resources()));
    EXPECT_EQ(scene.Installed(), "new Lumaro|new Application|old Channel");
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), "installed\n");
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update/Lumaro.dat")), "new Lumaro");
    EXPECT_TRUE(QVRestoreBackup(scene.Resources()));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));

    // Recovered: the next update goes in.
    scene.dir.WriteFile("Update/Lumaro.dat", "new Lumaro");
    scene.dir.WriteFile("Update/Application.dat", "new Application");
    scene.dir.WriteFile("Update/Channel.dat", "new Channel");
    EXPECT_TRUE(QVApplyStagedUpdate(scene.Resources()));
    EXPECT_EQ(scene.Installed(), "new");
}

namespace
{
// Prints whether the owner may write to the Resources folder while the
// backup's first set is put back, and fails the step named in g_FailStep.
std::string g_ResourcesFolder;

bool ObserveFolderAndFault(char const* step)
{
    if (std::string(step) == "restore Lumaro.dat")
        std::printf("folder writable %d\n", (TempDir::Mode(g_ResourcesFolder) & 0200) != 0);
    return g_FailStep != step;
}

// Runs the function in a child without root's powers, which write into any
// folder and over any file whatever their permission bits say: as root the
// child takes the user "nobody" and the tree is handed to that user first.
// The child prints "as root" when the powers cannot be dropped here; where
// the account cannot take over (a folder it cannot enter), the child says
// why on its standard error and ends with 126.
ChildResult RunWithoutRootPowers(std::string const& tree, std::function<void()> const& function)
{
    bool const root = geteuid() == 0;
    if (root)
        GiveTo(tree, kNobody);
    return RunInChild(
        [&]
        {
            std::string why;
            bool powerless = false;
            if (root && !BecomeAccount(kNobody, tree, &why, &powerless))
            {
                if (!powerless)
                {
                    std::fprintf(stderr, "cannot run as the account %u: %s\n", unsigned(kNobody.user),
                                 why.c_str());
                    _exit(126);
                }
                std::printf("as root\n");
            }
            function();
        });
}
} // namespace

TEST(SystemUpdate, ARestorePutsBackSetsWithoutWritePermissionInAFolderWithoutIt)
{
    // A read-only install: the restore replaces each set whole by a rename,
    // which the set's own permission bits do not forbid, and makes the folder
    // writable for it (the folder's and the sets' modes come back after). A
    // restore that fails still deletes nothing and keeps the journal.
    struct
    {
        char const* what;
        bool readOnlySets, readOnlyFolder;
        char const* failStep;
    } const table[] = {
        {"read-only sets", true, false, ""},
        {"a read-only folder", false, true, ""},
        {"both", true, true, ""},
        {"both, and a copy fails", true, true, "restore Lumaro.dat"},
    };
    bool shownAsRoot = false;
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        StagedUpdate scene;
        std::string const resources = scene.Resources();
        if (row.readOnlySets)
            for (char const* set : {"Lumaro.dat", "Channel.dat"})
                fs::permissions(scene.dir.Path(set), fs::perms(0444));
        int const setMode = TempDir::Mode(scene.dir.Path("Channel.dat"));
        // The new Lumaro and Application sets went in, the Channel set did
        // not, and the launcher ended there.
        scene.dir.WriteFile("Update.journal", "apply\n");
        for (char const* set : {"Lumaro.dat", "Application.dat"})
            fs::rename(scene.dir.Path(std::string("Update/") + set), scene.dir.Path(set));
        ASSERT_EQ(scene.Installed(), "new Lumaro|new Application|old Channel");
        int const folderMode = row.readOnlyFolder ? 0555 : TempDir::Mode(scene.dir.Path());
        fs::permissions(scene.dir.Path(), fs::perms(folderMode));

        g_FailStep = row.failStep;
        g_ResourcesFolder = scene.dir.Path();
        ChildResult r = RunWithoutRootPowers(scene.dir.Path(),
                                             [&]
                                             {
                                                 QVSetUpdateStepHookForTesting(&ObserveFolderAndFault);
                                                 bool const restored = QVRestoreBackup(resources);
                                                 std::printf("restored %d\n", int(restored));
                                             });
        g_FailStep.clear();
        bool const asRoot = r.out.compare(0, 8, "as root\n") == 0;
        shownAsRoot = shownAsRoot || asRoot;
        EXPECT_EQ(r.out.substr(asRoot ? 8 : 0),
                  std::string("folder writable 1\nrestored ") + (*row.failStep ? "0" : "1") + "\n")
            << r.Describe() << r.err;
        EXPECT_EQ(TempDir::Mode(scene.dir.Path()), folderMode);
        EXPECT_EQ(TempDir::Mode(scene.dir.Path("Channel.dat")), setMode);
        if (*row.failStep)
        {
            EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), "apply\n");
            EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Application.dat")), "new Application");
            EXPECT_TRUE(TempDir::Exists(scene.dir.Path("Lumaro")));
        }
        else
        {
            EXPECT_EQ(scene.Installed(), "old");
            EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
            EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update")));
        }
        EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")),
                  (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
        fs::permissions(scene.dir.Path(), fs::perms(0700));
    }
    if (shownAsRoot)
        GTEST_SKIP() << "running as root, which may write whatever the permission bits say, without the "
                        "means to drop that power: the modes during and after the restore were checked, "
                        "the refusal of a read-only folder was not";
}

TEST(SystemUpdate, WithoutAJournalAnEarlierBackupIsNeverPutBack)
{
    // The backup of an earlier update; the sets of that update run now.
    StagedUpdate scene;
    for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
        fs::rename(scene.dir.Path(std::string("Update/") + set), scene.dir.Path(set));
    EXPECT_TRUE(QVRestoreBackup(scene.Resources()));
    EXPECT_EQ(scene.Installed(), "new");
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update")));
}

TEST(SystemUpdate, WithoutABackupNothingInstalledIsTouched)
{
    StagedUpdate scene;
    fs::remove_all(scene.dir.Path("Backup"));
    scene.dir.WriteFile("Update.journal", "apply\n");
    EXPECT_FALSE(QVRestoreBackup(scene.Resources()));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_TRUE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
}

namespace
{
// The name whose look (lstat) fails, by the end of its path, and the error
// it fails with; empty: every look is the system's own.
std::string g_FailedLookName;
int g_FailedLookError = 0;
} // namespace

// The test program's own, found before the system's by the launcher's code
// linked into it: the look at one name fails as a disk or another account's
// folder may make it fail.
extern "C" int lstat(char const* path, struct stat* info)
{
    std::string const name = path;
    if (!g_FailedLookName.empty() && name.size() >= g_FailedLookName.size() &&
        name.compare(name.size() - g_FailedLookName.size(), std::string::npos, g_FailedLookName) == 0)
        return errno = g_FailedLookError, -1;
    typedef int (*Real)(char const*, struct stat*);
    static Real const real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "lstat"));
    return real(path, info);
}

TEST(SystemUpdate, ARestoreThatCannotLookAtWhatItNeedsTouchesNothingAndSaysWhy)
{
    // A start finds the journal of an update that ended half-way: the new
    // sets are in, and the backup goes back. A look the system fails is no
    // answer about the set: taken for "not in the backup" it had the new set
    // deleted, and the player kept neither. Only what no retry can change
    // about the name (here a name too long for any file) says the backup
    // holds no such set.
    struct Row
    {
        char const* what;
        char const* plant;         // what stands at Backup/Channel.dat ("" for nothing)
        char const* failedLook;    // the name whose look fails ("" for none)
        int error;                 // and how
        char const* installed;     // the sets afterwards
        bool journalKept;          // the journal is there for the next start
    } const table[] = {
        {"the backup's Channel set, the disk failing", "old Channel", "/Backup/Channel.dat", EIO, "new", true},
        {"the backup's Channel set, no permission", "old Channel", "/Backup/Channel.dat", EACCES, "new", true},
        {"the backup's Lumaro set, the disk failing", "old Channel", "/Backup/Lumaro.dat", EIO, "new", true},
        // What must still be taken. The journal is read, never looked at by
        // its name alone: that look failing decides nothing.
        {"the journal's name, the disk failing", "old Channel", "/Update.journal", EIO, "old", false},
        {"the backup holds the set", "old Channel", "", 0, "old", false},
        {"the backup holds no such set", "", "", 0, "old Lumaro|-|-", false},
        {"a name too long for any file", "old Channel", "/Backup/Channel.dat", ENAMETOOLONG, "old Lumaro|-|-",
         false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        StagedUpdate scene;
        if (!*row.plant)
            fs::remove(scene.dir.Path("Backup/Channel.dat"));
        ASSERT_TRUE(QVApplyStagedUpdate(scene.Resources()));
        scene.dir.WriteFile("Update.journal", "apply\n");
        scene.dir.WriteFile("Update/Lumaro.dat", "staged again");
        std::vector<std::string> const backup = TempDir::List(scene.dir.Path("Backup"));

        std::string why;
        g_FailedLookName = row.failedLook;
        g_FailedLookError = row.error;
        QVRecoverInterruptedUpdate(scene.Resources(), scene.Package(), &why);
        g_FailedLookName.clear();

        EXPECT_EQ(scene.Installed(), row.installed);
        EXPECT_EQ(TempDir::Exists(scene.dir.Path("Update.journal")), row.journalKept);
        EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")), backup) << "the backup is never touched";
        EXPECT_TRUE(TempDir::Exists(scene.Package())) << "the package stays for the next try";
        if (row.journalKept)
        {
            EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), "apply\n");
            EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update/Lumaro.dat")), "staged again");
            EXPECT_NE(why.find(scene.dir.Path(row.failedLook + 1)), std::string::npos) << why;
            EXPECT_NE(why.find(std::strerror(row.error)), std::string::npos) << why;
        }
        else
            EXPECT_EQ(why, "");
    }
}

TEST(SystemUpdate, NewSetsWhoseRestoreStopsAtItsFirstLookAreNoLongerVouchedFor)
{
    // The library would not start on new sets that a start had found
    // without a frame once already, and their restore stopped at its look at
    // the backup, which the system failed. The journal still vouched for
    // them: the next start took them for sets that had ended the launcher
    // twice and deleted their package. Now it says a restore has begun
    // before the restore looks at a set, and the next start puts the backup
    // back and keeps the package.
    StagedUpdate scene;
    ASSERT_TRUE(QVApplyStagedUpdate(scene.Resources()));
    EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package())) << "counted, and run once more";
    std::string why;
    g_FailedLookName = "/Backup/Channel.dat";
    g_FailedLookError = EIO;
    EXPECT_FALSE(QVRestoreBackup(scene.Resources(), &why));
    g_FailedLookName.clear();
    EXPECT_NE(why.find(scene.dir.Path("Backup/Channel.dat") + " cannot be looked at (" + std::strerror(EIO) + ")"),
              std::string::npos)
        << why;
    EXPECT_EQ(scene.Installed(), "new");
    EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal")), kRestoreAll);
    EXPECT_FALSE(QVNewSetsAwaitTheirFirstFrame(scene.Resources()));
    // The next start.
    EXPECT_TRUE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_EQ(TempDir::ReadFile(scene.Package()), "the package");
}

namespace
{
// A call the system fails, by name: the call ("rename", "openat", or "step"
// for a step of the update's own hook), the end of the name it is made on
// (either name of a rename) or, for a temporary's name, a part of it, how
// many such calls go through first, how many fail then (0: every later
// one), and the error. Empty call: none.
struct FailedCall
{
    std::string call;
    std::string name;
    int after = 0;
    int times = 1;
    int error = 0;
    bool part = false; // name is a part of the name, not its end
    int seen = 0;      // the matching calls so far
};
FailedCall g_FailedCall;

bool NameEndsWith(std::string const& name, std::string const& end)
{
    return !end.empty() && name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// Whether this call fails: it is the one named, on the name, and its turn.
bool CallFails(char const* call, std::string const& name, std::string const& other = std::string())
{
    FailedCall& f = g_FailedCall;
    auto const matches = [&](std::string const& n)
    { return f.part ? n.find(f.name) != std::string::npos : NameEndsWith(n, f.name); };
    if (f.call != call || !(matches(name) || matches(other)))
        return false;
    int const n = ++f.seen;
    return n > f.after && (f.times == 0 || n <= f.after + f.times);
}

// The update's own step hook: a folder sync ("sync") fails as the disk
// fails it.
bool FailedStep(char const* step)
{
    return !CallFails("step", step);
}

template <class Real>
Real Next(char const* name)
{
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}
} // namespace

// The test program's own, found before the system's by the launcher's code
// linked into it: the call named in g_FailedCall fails as a full or failing
// disk, or a process short of descriptors, makes it fail.
extern "C" int rename(char const* from, char const* to)
{
    if (!g_FailedCall.call.empty() && CallFails("rename", from, to))
        return errno = g_FailedCall.error, -1;
    static auto const real = Next<int (*)(char const*, char const*)>("rename");
    return real(from, to);
}

extern "C" int renameat(int fromDir, char const* from, int toDir, char const* to)
{
    if (!g_FailedCall.call.empty() && CallFails("rename", from, to))
        return errno = g_FailedCall.error, -1;
    static auto const real = Next<int (*)(int, char const*, int, char const*)>("renameat");
    return real(fromDir, from, toDir, to);
}

namespace
{
int OpenAt(char const* real, int dir, char const* path, int flags, mode_t mode)
{
    if (!g_FailedCall.call.empty() && CallFails("openat", path))
        return errno = g_FailedCall.error, -1;
    typedef int (*Real)(int, char const*, int, ...);
    return Next<Real>(real)(dir, path, flags, mode);
}
} // namespace

extern "C" int openat(int dir, char const* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    mode_t const mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    return OpenAt("openat", dir, path, flags, mode);
}

extern "C" int openat64(int dir, char const* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    mode_t const mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(list, int)) : 0;
    va_end(list);
    return OpenAt("openat64", dir, path, flags, mode);
}

TEST(SystemUpdate, AnApplyTheSystemFailsPutsTheOldSetsBackAndSaysWhichFileAndWhy)
{
    // The staged sets go in; a call the system fails on the way (a journal
    // that cannot be written, a rename or a sync refused) left no reason,
    // and the launcher took the failure for the package's and deleted it.
    // Every such failure puts the old sets back and names the file and the
    // error; when the backup cannot be put back either, that is said too,
    // and the journal stays for the next start, which puts it back. Where
    // only the restore's last sync fails, the sets are back all the same and
    // the journal stays for the next start, which writes none of them.
    struct Row
    {
        char const* what;
        FailedCall fail;
        char const* file;    // the file named ("" for none), below the Resources folder
        char const* after;   // the sets afterwards
        char const* journal; // the journal afterwards ("": none)
        bool restoreFails;   // the backup could not be put back either
    };
    char const kApplyAll[] = "apply\nreplaces Lumaro.dat Application.dat Channel.dat\n";
    std::string const temporary = "/.Update.journal.~nimbreltmp.";
    Row const table[] = {
        {"no room for the journal", {"openat", temporary, 0, 1, ENOSPC, true}, "Update.journal", "old", "", false},
        {"the journal cannot be put in place", {"rename", "/Update.journal", 0, 1, EIO}, "Update.journal", "old", "",
         false},
        {"the journal cannot be put on disk", {"step", "sync", 0, 1, EIO}, "", "old", "", false},
        {"the Lumaro set cannot be renamed", {"rename", "/Update/Lumaro.dat", 0, 1, EACCES}, "Update/Lumaro.dat",
         "old", "", false},
        {"the Application set cannot be renamed", {"rename", "/Update/Application.dat", 0, 1, ENOSPC},
         "Update/Application.dat", "old", "", false},
        {"the Channel set cannot be renamed", {"rename", "/Update/Channel.dat", 0, 1, EIO}, "Update/Channel.dat",
         "old", "", false},
        {"the renames cannot be put on disk", {"step", "sync", 1, 1, EIO}, "", "old", "", false},
        {"no descriptor for the second journal", {"openat", temporary, 1, 1, EMFILE, true}, "Update.journal", "old",
         "", false},
        // The Channel set stays staged, never replaced: the restore leaves it
        // alone, and the system's refusal of its renames stops nothing.
        {"no rename to or from a Channel set", {"rename", "/Channel.dat", 0, 0, EIO}, "Update/Channel.dat",
         "old", "", false},
        {"no folder sync after the renames", {"step", "sync", 1, 0, EIO}, "", "old", kApplyAll, false},
        // The backup cannot be put back either: the Lumaro set stays new.
        {"no rename of a set after the first", {"rename", ".dat", 1, 0, EIO, true}, "Update/Application.dat",
         "new Lumaro|-|old Channel", kApplyAll, true},
        // What must still be taken.
        {"a clean apply", {}, "", "new", kInstalledAll0, false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        StagedUpdate scene;
        FailedCall const& fail = row.fail;
        std::vector<std::string> const backup = TempDir::List(scene.dir.Path("Backup"));

        std::string why;
        g_FailedCall = fail;
        QVSetUpdateStepHookForTesting(&FailedStep);
        bool const applied = QVApplyStagedUpdate(scene.Resources(), &why);
        QVSetUpdateStepHookForTesting(nullptr);
        g_FailedCall = FailedCall();

        EXPECT_EQ(applied, fail.call.empty());
        EXPECT_EQ(scene.Installed(), row.after);
        bool journalThere = false;
        EXPECT_EQ(TempDir::ReadFile(scene.dir.Path("Update.journal"), &journalThere), row.journal);
        EXPECT_EQ(journalThere, *row.journal != 0);
        EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")), backup) << "the backup is never touched";
        if (fail.call.empty())
        {
            EXPECT_EQ(why, "");
            continue;
        }
        std::string const named = *row.file ? scene.dir.Path(row.file) : scene.dir.Path() + "/";
        EXPECT_EQ(why.compare(0, named.size() + 1, named + " "), 0) << why;
        EXPECT_NE(why.find(std::string("(") + std::strerror(fail.error) + ")"), std::string::npos) << why;
        EXPECT_NE(why.find("the update is left for a later try"), std::string::npos) << why;
        EXPECT_EQ(why.find("the backup is put back at the next start") != std::string::npos, row.restoreFails)
            << why;
        if (!*row.journal)
        {
            EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update"))) << "staged sets go with a restore";
        }
        // The next start, with the system back, finishes what was left.
        EXPECT_EQ(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()), *row.journal != 0);
        EXPECT_EQ(scene.Installed(), "old");
        EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
    }
}

namespace
{
// A stub-engine bundle the player has agreed in, its install backed up as
// the library leaves it when it has processed a package, and a folder for
// the sets the stub engine stages when it asks for the update.
struct StubUpdateScene
{
    LauncherBundle bundle{Engine::Stub};
    std::string const res = bundle.Resources() + "/";
    std::string const staging = bundle.Path("staged");

    void Prepare()
    {
        bundle.Agree();
        BackUpTheInstall(res);
        fs::create_directories(staging);
    }
    // Prepares the scene with a new Channel set to stage and writes the
    // package that brought it; the package's path.
    std::string PrepareWithStagedChannel(std::string const& channel, std::string const& packageText)
    {
        Prepare();
        std::ofstream(staging + "/Channel.dat", std::ios::binary) << channel;
        std::string const package = bundle.Home().DataHome() + "/NimbrelSolution/Data/4172/Update/Update.qzd";
        fs::create_directories(fs::path(package).parent_path());
        std::ofstream(package, std::ios::binary) << packageText;
        return package;
    }
    // Has the stub engine stage the sets after two frames and ask for the update.
    std::map<std::string, std::string> StagingEnv() const
    {
        return {{"PORTERUN_STUB_UPDATE_AFTER_FRAMES", "2"},
                {"PORTERUN_STUB_STAGE_FROM", staging},
                {"PORTERUN_STUB_STAGE_TO", res + "Update"}};
    }
};
} // namespace

TEST(SystemUpdate, TheLauncherSaysWhichFileItCouldNotLookAtAndTouchesNothing)
{
    // A start finds the journal of an update that ended half-way, and a
    // backup folder this account may not search: every look into it fails
    // (EACCES). The launcher took that for "no backup", removed the journal
    // and said nothing; the half-installed sets stayed for good.
    struct
    {
        char const* what;
        bool searchable;     // the launcher may look into Backup/
        bool restored;       // the backup's Channel set is back
    } const table[] = {
        {"a backup the launcher cannot look into", false, false},
        {"a backup it can look into", true, true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        StubUpdateScene scene;
        ASSERT_TRUE(scene.bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        scene.Prepare();
        std::string const backedUp = TempDir::ReadFile(scene.res + "Channel.dat");
        std::ofstream(scene.res + "Channel.dat", std::ios::binary) << "a Channel half installed";
        std::ofstream(scene.res + "Update.journal") << "apply\n";
        std::string const script = scene.bundle.Path("script.txt");
        std::ofstream(script) << "command quit\n";
        // Handed to the account the launcher runs as (as root; else it is
        // the owner), but for the backup's folder when it may not look into
        // it.
        if (geteuid() == 0)
            GiveTo(scene.bundle.Home().Path(), kNobody);
        std::vector<std::string> const argv = {scene.bundle.App() + "/Contents/MacOS/Porterun", "--headless",
                                               "--script", script};
        ScopedEnv noWindow("SAMPLE_GAME_NO_WINDOW", "1");
        ChildResult const r = RunWithoutRootPowers(
            scene.bundle.Path(""),
            [&]
            {
                if (!row.searchable)
                    chmod((scene.res + "Backup").c_str(), 0);
                std::fflush(stdout);
                std::vector<char*> arguments;
                for (std::string const& a : argv)
                    arguments.push_back(const_cast<char*>(a.c_str()));
                arguments.push_back(nullptr);
                execv(arguments[0], arguments.data());
                _exit(127);
            });
        fs::permissions(scene.res + "Backup", fs::perms(0700));
        if (r.out.find("as root") != std::string::npos)
            GTEST_SKIP() << "running as root without the means to drop that power";
        // Nothing runs on the half-installed sets the journal guards: the
        // launcher's notice says why, and the next start tries again.
        EXPECT_EQ(r.exitCode, row.searchable ? 0 : 255) << r.Describe() << r.err;
        std::string const said = "The game cannot run due to an internal error -- Initialize Failed with: " +
                                 scene.res +
                                 "Backup/Lumaro.dat cannot be looked at (Permission denied): the data sets are "
                                 "left as they are";
        EXPECT_EQ(r.err.find(said) != std::string::npos, !row.searchable) << r.err;
        EXPECT_EQ(TempDir::ReadFile(scene.res + "Channel.dat"), row.restored ? backedUp : "a Channel half installed");
        EXPECT_EQ(TempDir::Exists(scene.res + "Update.journal"), !row.restored) << "kept for a start that can look";
        EXPECT_EQ(r.err.find("stub engine: qvdll_Initialize") != std::string::npos, row.searchable) << r.err;
    }
}

TEST(SystemUpdate, OnlyARegularFileAtTheJournalsNameIsTakenForAJournal)
{
    // A pipe there made every start hang, a link to an endless device grew
    // the launcher's memory without bound, and a folder made every start
    // report a failed update and stayed for ever. Each is removed, never
    // followed, and the launcher starts as without a journal.
    struct
    {
        char const* what;
        std::function<void(std::string const& journal, std::string const& elsewhere)> plant;
    } const table[] = {
        {"a pipe", [](std::string const& j, std::string const&) { ASSERT_EQ(mkfifo(j.c_str(), 0600), 0); }},
        {"a link to an endless device",
         [](std::string const& j, std::string const&) { ASSERT_EQ(symlink("/dev/zero", j.c_str()), 0); }},
        {"a folder holding a file",
         [](std::string const& j, std::string const&)
         {
             fs::create_directories(j);
             std::ofstream(j + "/inside") << "apply\n";
         }},
        {"a link to a folder",
         [](std::string const& j, std::string const& elsewhere)
         { ASSERT_EQ(symlink(elsewhere.c_str(), j.c_str()), 0); }},
        {"a link to a journal", [](std::string const& j, std::string const& elsewhere)
         { ASSERT_EQ(symlink((elsewhere + "/Kept.txt").c_str(), j.c_str()), 0); }},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        LauncherBundle bundle(Engine::Stub);
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        bundle.Agree();
        std::string const res = bundle.Resources() + "/";
        // A backup from an earlier update: a start that took the thing for
        // a journal would put it back.
        fs::create_directories(res + "Backup");
        std::ofstream(res + "Backup/Lumaro.dat") << "an earlier install";
        std::string const installed = TempDir::ReadFile(res + "Lumaro.dat");
        TempDir elsewhere;
        std::string const kept = elsewhere.WriteFile("Kept.txt", "apply\n");
        row.plant(res + "Update.journal", elsewhere.Path());
        LauncherRun run = bundle.Run("click 638 480\nwait 0.5\ncommand quit\n", {}, {"--headless", "--fake-clock"});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("stub engine: qvdll_EnterMenuSession 1, 720, 540"), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("stub engine: the last update failed"), 0) << run.result.err;
        struct stat info;
        EXPECT_NE(lstat((res + "Update.journal").c_str(), &info), 0) << "removed";
        EXPECT_EQ(TempDir::ReadFile(res + "Lumaro.dat"), installed) << "no backup put back";
        EXPECT_EQ(TempDir::ReadFile(kept), "apply\n") << "never followed";
    }
}

TEST(SystemUpdate, TheLauncherAppliesAStagedUpdateAndReentersTheSession)
{
    StubUpdateScene scene;
    if (!scene.bundle.Ready())
        FAIL() << "the sample bundle is not built in " << SampleBundleDir();
    // What the library leaves when it has processed a package: the merged
    // set staged (in the frame that asks for the update; what a start finds
    // in "Update" is a killed update's and goes), the installed ones backed up.
    scene.Prepare();
    std::string const& res = scene.res;
    std::string const& staging = scene.staging;
    fs::copy_file(res + "Channel.dat", staging + "/Channel.dat");
    ChildResult added = RunProgram({PythonProgram(), "-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_STORED) as z:\n"
                                    "    z.writestr('Resources/UpdateMarker.txt', 'new')\n",
                                    staging + "/Channel.dat"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    std::string const staged = TempDir::ReadFile(staging + "/Channel.dat");
    LauncherRun run = scene.bundle.Run("click 638 480\nwait 0.5\ncommand quit\n", scene.StagingEnv(),
                                       {"--headless", "--fake-clock"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe();
    EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 2) << run.result.err;
    EXPECT_EQ(run.CountErr("stub engine: qvdll_EnterMenuSession 1, 720, 540"), 2);
    EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), staged);
    EXPECT_FALSE(TempDir::Exists(res + "Update"));
    EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
}

namespace
{
char const* const kClickAbout = "click 470 512";
// The About page: a 420 x 180 frame in the middle of the window.
int const kAboutLeft = 150, kAboutTop = 180, kAboutRight = 570, kAboutBottom = 360;

int DifferingPixels(PngPicture const& a, PngPicture const& b)
{
    int n = 0;
    for (int y = kAboutTop; y < kAboutBottom; ++y)
        for (int x = kAboutLeft; x < kAboutRight; ++x)
            n += a.At(x, y) != b.At(x, y);
    return n;
}

// The About page as a bundle with the Lumaro set of that version shows it.
bool AboutPageOf(int version, PngPicture& page)
{
    LauncherBundle bundle;
    if (!bundle.Ready())
        return false;
    bundle.Agree();
    RewriteLumaroDat(bundle.Resources() + "/Lumaro.dat", version);
    std::string const dump = bundle.Path("about.png");
    LauncherRun run = bundle.Run(std::string(kClickOtherGames) + "\nwait 2\n" + kClickAbout +
                                 "\nwait 2\ndump " + dump + "\ncommand quit\n");
    return run.result.exitCode == 0 && ReadPngPicture(dump, page);
}

// Opens the catalogue and presses About, which processes the package, and
// waits until the package is gone (the marker written by MarkWhenGone).
std::string ProcessThePackage(std::string const& marker)
{
    return std::string(kClickOtherGames) + "\nwait 2\n" + kClickAbout + "\nwait 180 until file " + marker +
           "\n";
}
// The trial of a package's sets runs beside the loop: the scripts wait for
// its end in real time.
std::vector<std::string> const kRealClock = {"--headless"};
int const kRunSeconds = 240;
// Runs on the stand-in engine, which tries nothing, keep the loop's own clock.
std::vector<std::string> const kFakeClock = {"--headless", "--fake-clock"};

} // namespace

TEST(SystemUpdate, TheHeadlessLauncherAppliesAnUpdateAndShowsTheNewDataSetVersion)
{
    LauncherBundle bundle;
    if (!bundle.Ready())
        FAIL() << "the sample bundle is not built in " << SampleBundleDir();
    std::string const lumaro = PrepareUpdatingBundle(bundle);
    std::string const installed = TempDir::ReadFile(lumaro);
    std::string const package = WriteVersion13Package(bundle);

    // The first press processes the package and ends the session; the
    // launcher puts the new set in place and re-enters; the second press
    // opens the About page on the new set. The frame that processes the
    // package takes a while: the script's time is the loop's own.
    std::string const dump = bundle.Path("about.png");
    std::string const marker = bundle.Path("package-gone");
    MarkWhenGone gone(package, marker);
    LauncherRun run =
        bundle.Run(ProcessThePackage(marker) + kClickAbout + "\nwait 2\ndump " + dump + "\ncommand quit\n",
                   {}, kRealClock, kRunSeconds);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
    EXPECT_EQ(LumaroVersionIn(lumaro), "13\n");
    EXPECT_EQ(TempDir::ReadFile(bundle.Resources() + "/Backup/Lumaro.dat"), installed);
    EXPECT_FALSE(TempDir::Exists(package));
    EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Update"));
    EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Update.journal"));

    PngPicture shown, version12, version13;
    ASSERT_TRUE(ReadPngPicture(dump, shown));
    ASSERT_TRUE(AboutPageOf(12, version12));
    ASSERT_TRUE(AboutPageOf(13, version13));
    EXPECT_GT(DifferingPixels(version12, version13), 0) << "the version shows on the About page";
    EXPECT_EQ(DifferingPixels(shown, version13), 0) << "the About page after the update shows version 13";
}

TEST(SystemUpdate, AFolderAtTheJournalsNameNoLongerRefusesEveryPackage)
{
    // The start that could not remove it took it for an unfinished update,
    // and the library refused every package while it stood there.
    LauncherBundle bundle;
    if (!bundle.Ready())
        FAIL() << "the sample bundle is not built in " << SampleBundleDir();
    std::string const lumaro = PrepareUpdatingBundle(bundle);
    fs::create_directories(bundle.Resources() + "/Update.journal");
    std::ofstream(bundle.Resources() + "/Update.journal/inside") << "apply\n";
    std::string const package = WriteVersion13Package(bundle);
    std::string const marker = bundle.Path("package-gone");
    MarkWhenGone gone(package, marker);
    LauncherRun run = bundle.Run(ProcessThePackage(marker) + "command quit\n", {}, kRealClock, kRunSeconds);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
    EXPECT_EQ(LumaroVersionIn(lumaro), "13\n");
    EXPECT_FALSE(TempDir::Exists(package));
    EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Update.journal"));
}

TEST(SystemUpdate, APipeAtThePackagesNameIsRemovedAndTheCatalogueGoesOn)
{
    // Opening it waited for a writer that never came: the catalogue hung at
    // the first press that processes the package.
    LauncherBundle bundle;
    if (!bundle.Ready())
        FAIL() << "the sample bundle is not built in " << SampleBundleDir();
    std::string const lumaro = PrepareUpdatingBundle(bundle);
    std::string const installed = TempDir::ReadFile(lumaro);
    std::string const package = PackagePathOf(bundle);
    fs::create_directories(package.substr(0, package.rfind('/')));
    ASSERT_EQ(mkfifo(package.c_str(), 0600), 0);
    std::string const dump = bundle.Path("about.png");
    LauncherRun run = bundle.Run(std::string(kClickOtherGames) + "\nwait 2\n" + kClickAbout +
                                     "\nwait 2\ndump " + dump + "\ncommand quit\n",
                                 {}, {"--headless", "--fake-clock"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
    struct stat info;
    EXPECT_NE(lstat(package.c_str(), &info), 0) << "removed";
    EXPECT_EQ(TempDir::ReadFile(lumaro), installed);
    // The About page opened after the refused package, as without one.
    PngPicture shown, version12;
    ASSERT_TRUE(ReadPngPicture(dump, shown));
    ASSERT_TRUE(AboutPageOf(12, version12));
    EXPECT_EQ(DifferingPixels(shown, version12), 0);
}

TEST(SystemUpdate, AStartRemovesWhatAKilledUpdateLeftAndKeepsThePackage)
{
    // A library killed while it staged sets and wrote a backup, a launcher
    // killed while it wrote its journal: the next start finds no journal.
    // Nothing needs the staged sets or the half backup (the package is there
    // to stage them again); a journal temporary a live writer holds stays,
    // and a link is removed, never followed.
    StagedUpdate scene;
    scene.dir.WriteFile("Backup.partial/Lumaro.dat", "half a backup");
    TempDir elsewhere;
    std::string const kept = elsewhere.WriteFile("Folder/Kept.txt", "must survive");
    ASSERT_EQ(symlink(elsewhere.Path("Folder").c_str(), scene.dir.Path("Backup.old").c_str()), 0);
    std::string const dead = scene.dir.WriteFile(".Update.journal.~nimbreltmp.dead12", "apply");
    std::string const live = scene.dir.WriteFile(".Update.journal.~nimbreltmp.live34", "apply");
    int const held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    EXPECT_EQ(scene.Installed(), "old");
    EXPECT_EQ(TempDir::ReadFile(scene.Package()), "the package");
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update")));
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Backup.partial")));
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Backup.old")));
    EXPECT_FALSE(TempDir::Exists(dead)) << "no writer holds it, however new";
    EXPECT_TRUE(TempDir::Exists(live)) << "a writer holds it";
    EXPECT_EQ(TempDir::ReadFile(kept), "must survive");
    EXPECT_EQ(TempDir::List(scene.dir.Path("Backup")),
              (std::vector<std::string>{"Channel.dat", "Lumaro.dat", "NimbrelSolution.so"}));
    close(held);
}

TEST(SystemUpdate, AStartAfterAConfirmedUpdateFinishesIt)
{
    // Ended after the journal said "confirmed": the new sets ran, so the
    // start undoes nothing; the package and the journal go.
    StagedUpdate scene;
    ASSERT_TRUE(QVApplyStagedUpdate(scene.Resources()));
    scene.dir.WriteFile("Update.journal", "confirmed\n");
    EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.Resources(), scene.Package()));
    EXPECT_EQ(scene.Installed(), "new");
    EXPECT_FALSE(TempDir::Exists(scene.Package()));
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update.journal")));
    EXPECT_FALSE(TempDir::Exists(scene.dir.Path("Update")));
}

TEST(SystemUpdate, TheLauncherRefusesAPackageWhoseSetsDoNotLoadWithTheWholeInstall)
{
    // Every member is whole and each loads alone, but the install the
    // package would make does not: the run that processes it goes on with the
    // old sets, and so does every later one.
    struct
    {
        char const* what;
        char const* member; // of the sample's Lumaro set, edited into the package's set
        char const* after;  // the edit is made after the first copy of this text
        char const* old;
        char const* replacement;
    } const table[] = {
        {"a theme's options of a class the library does not have", "Resources/Skin Themes/Plain.RAzadavSkin", "",
         "Options=CAlphaSkinData", "Options=CNoSuchSkinData"},
        {"a theme naming a font no set holds", "Resources/Skin Themes/Plain.RAzadavSkin", "",
         "General Font=Fonts/Plain Text", "General Font=Fonts/No Such Font"},
        {"a font naming a font file no set holds", "Resources/Fonts/Plain Text.FONT.TXT", "",
         "Font Family=DejaVuSans.ttf", "Font Family=NoSuchFace.ttf"},
        {"a control of no class on the catalogue's failed-update page", "Resources/QVReferralLayout.guiform.txt",
         "Control Name=LastUpdateFailed", "CFormStaticControl", "CFormNoSuchControl"},
        {"an action of no class on the same page", "Resources/QVReferralLayout.guiform.txt",
         "Control Name=LastUpdateFailed", "CFormActionSwitchPage", "CFormActionNoSuchAction"},
    };
    // The rows run side by side: each waits in real time for its trial.
    auto const runRow = [&](size_t i)
    {
        auto const& row = table[i];
        SCOPED_TRACE(row.what);
        LauncherBundle bundle;
        if (!bundle.Ready())
            FAIL() << "the sample bundle is not built in " << SampleBundleDir();
        bundle.Agree();
        std::string const lumaro = bundle.Resources() + "/Lumaro.dat";
        RewriteLumaroDat(lumaro, 12);
        std::string const installed = TempDir::ReadFile(lumaro);
        std::string const package =
            bundle.Home().DataHome() + "/NimbrelSolution/Data/4172/Update/Update.qzd";
        fs::create_directories(package.substr(0, package.rfind('/')));
        ChildResult packed = RunProgram(
            {PythonProgram(), "-c",
             "import io, sys, zipfile\n"
             "lumaro, package, member, after, old, new = sys.argv[1:7]\n"
             "text = zipfile.ZipFile(lumaro).read(member).decode()\n"
             "at = text.index(old, text.index(after))\n"
             "text = text[:at] + new + text[at + len(old):]\n"
             "inner = io.BytesIO()\n"
             "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as z:\n"
             "    z.writestr(member, text)\n"
             "with zipfile.ZipFile(package, 'w', zipfile.ZIP_STORED) as z:\n"
             "    z.writestr('Lumaro.upd', inner.getvalue())\n"
             "    z.writestr('ReadMe.txt', 'A new look')\n",
             lumaro, package, row.member, row.after, row.old, row.replacement});
        ASSERT_EQ(packed.exitCode, 0) << packed.err;

        // The About button processes the package; the catalogue is opened
        // again, and its About page too.
        std::string const marker = bundle.Path("package-gone");
        std::string const script = ProcessThePackage(marker) + kClickAbout + "\nwait 2\ncommand quit\n";
        std::unique_ptr<MarkWhenGone> gone(new MarkWhenGone(package, marker));
        LauncherRun run = bundle.Run(script, {}, kRealClock, kRunSeconds);
        gone.reset();
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out;
        EXPECT_TRUE(TempDir::ReadFile(lumaro) == installed) << "the installed set stays";
        EXPECT_FALSE(TempDir::Exists(package)) << "a refused package goes";
        EXPECT_EQ(TempDir::List(bundle.Resources() + "/Update"), std::vector<std::string>{}) << "nothing staged";
        EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Update.journal"));
        EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Backup"));

        gone.reset(new MarkWhenGone(package, marker));
        LauncherRun again = bundle.Run(script, {}, kRealClock, kRunSeconds);
        EXPECT_EQ(again.result.exitCode, 0) << again.result.Describe() << again.result.out;
        EXPECT_TRUE(TempDir::ReadFile(lumaro) == installed) << "the installed set stays";
    };
    RunRowsSideBySide(std::size(table), runRow);
}

namespace
{
std::map<std::string, std::string> Joined(std::map<std::string, std::string> a,
                                          std::map<std::string, std::string> const& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

char const* const kOpenTheCatalogue = "click 638 480\nwait 0.5\ncommand quit\n";
} // namespace

TEST(SystemUpdate, NewSetsThatEndTheLauncherRunOnceMoreAndAreThenNeverTakenAgain)
{
    // New sets that pass every check but end the launcher as the session
    // enters or draws on them: the library's fatal report exits, a crash
    // ends it by a signal that no exit handler sees. The start after the
    // install cannot tell a crash from a kill from outside and runs them
    // once more; the start after that puts the backup back, the package goes
    // and the session tells the player the update failed. Nothing is taken
    // again, however often the launcher starts.
    struct
    {
        char const* what;
        char const* fileVariable;   // the stand-in's switch: the file it reads
        char const* markerVariable; // and the text that ends it
        int signal;                 // ends by this signal; 0: exits with 255
    } const table[] = {
        {"an exit as the session enters", "PORTERUN_STUB_END_FILE", "PORTERUN_STUB_END_MARKER", 0},
        {"SIGSEGV at the first frame", "PORTERUN_STUB_DIE_FILE", "PORTERUN_STUB_DIE_MARKER", SIGSEGV},
        {"SIGABRT at the first frame", "PORTERUN_STUB_DIE_FILE", "PORTERUN_STUB_DIE_MARKER", SIGABRT},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        StubUpdateScene scene;
        LauncherBundle& bundle = scene.bundle;
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        std::string const package =
            scene.PrepareWithStagedChannel("sets that end the library", "the package that staged them");
        std::string const& res = scene.res;
        std::string const installed = TempDir::ReadFile(res + "Channel.dat");
        std::map<std::string, std::string> ends = {{row.fileVariable, res + "Channel.dat"},
                                                   {row.markerVariable, "end the library"}};
        if (row.signal)
            ends["PORTERUN_STUB_DIE_SIGNAL"] = std::to_string(row.signal);
        auto endedByTheSets = [&](LauncherRun const& run)
        {
            if (row.signal)
                return !run.result.exited && !run.result.timedOut && run.result.signal == row.signal;
            return run.result.exited && run.result.exitCode == 255;
        };

        // The run that installs them, and the start that runs them again.
        LauncherRun installing = bundle.Run(kOpenTheCatalogue, Joined(scene.StagingEnv(), ends), kFakeClock);
        ASSERT_TRUE(endedByTheSets(installing)) << installing.result.Describe() << installing.result.err;
        EXPECT_EQ(TempDir::ReadFile(res + "Update.journal"), "installed\nundrawn 0\nreplaces Channel.dat\n");
        EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), "sets that end the library");
        EXPECT_TRUE(TempDir::Exists(package)) << "the end may have been a kill from outside";
        LauncherRun again = bundle.Run(kOpenTheCatalogue, ends, kFakeClock);
        ASSERT_TRUE(endedByTheSets(again)) << again.result.Describe() << again.result.err;
        EXPECT_EQ(TempDir::ReadFile(res + "Update.journal"), "installed\nundrawn 1\nreplaces Channel.dat\n");
        EXPECT_EQ(again.CountErr("stub engine: the last update failed"), 0) << again.result.err;

        // Found so a second time: the old sets are back, nothing is left to
        // take again, and the session's first frame says the update failed.
        for (int start = 0; start < 2; ++start)
        {
            SCOPED_TRACE("start " + std::to_string(start + 3));
            LauncherRun next = bundle.Run(kOpenTheCatalogue, ends, kFakeClock);
            ASSERT_EQ(next.result.exitCode, 0) << next.result.Describe() << next.result.err;
            EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), installed);
            EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
            EXPECT_FALSE(TempDir::Exists(package));
            EXPECT_EQ(next.CountErr("stub engine: the last update failed"), start == 0 ? 1 : 0)
                << next.result.err;
        }
    }
}

TEST(SystemUpdate, ASingleKillFromOutsideBeforeTheFirstFrameLosesNothing)
{
    // Killed (SIGKILL) as the new sets draw their first frame. A start that
    // does not open the catalogue draws nothing with them and counts
    // nothing; the next one that does draws their frame and the update is
    // final.
    StubUpdateScene scene;
    LauncherBundle& bundle = scene.bundle;
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    std::string const package =
        scene.PrepareWithStagedChannel("the new sets", "the package that staged them");
    std::string const& res = scene.res;
    std::map<std::string, std::string> const kill = {{"PORTERUN_STUB_DIE_FILE", res + "Channel.dat"},
                                                     {"PORTERUN_STUB_DIE_MARKER", "the new sets"},
                                                     {"PORTERUN_STUB_DIE_SIGNAL", std::to_string(SIGKILL)}};
    LauncherRun killed = bundle.Run(kOpenTheCatalogue, Joined(scene.StagingEnv(), kill), kFakeClock);
    ASSERT_FALSE(killed.result.exited) << killed.result.Describe() << killed.result.err;
    ASSERT_EQ(killed.result.signal, SIGKILL) << killed.result.Describe();

    LauncherRun startScreenOnly = bundle.Run("wait 0.5\ncommand quit\n", {}, kFakeClock);
    ASSERT_EQ(startScreenOnly.result.exitCode, 0)
        << startScreenOnly.result.Describe() << startScreenOnly.result.err;
    EXPECT_EQ(TempDir::ReadFile(res + "Update.journal"), "installed\nundrawn 0\nreplaces Channel.dat\n");
    EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), "the new sets");
    EXPECT_TRUE(TempDir::Exists(package));

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE("catalogue " + std::to_string(start + 1));
        LauncherRun drawn = bundle.Run(kOpenTheCatalogue, {}, kFakeClock);
        ASSERT_EQ(drawn.result.exitCode, 0) << drawn.result.Describe() << drawn.result.err;
        EXPECT_EQ(drawn.CountErr("stub engine: the last update failed"), 0) << drawn.result.err;
        EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), "the new sets");
        EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
        EXPECT_FALSE(TempDir::Exists(res + "Update"));
        EXPECT_FALSE(TempDir::Exists(package)) << "the update is final";
    }
}

TEST(SystemUpdate, NewSetsTheLibraryDoesNotStartOnAtTheNextStartAreUndone)
{
    // Killed before the new sets' first frame; at the next start the library
    // refuses to start on them. The backup goes back, the package goes, and
    // the library starts on the old sets, whose session says the update
    // failed.
    StubUpdateScene scene;
    LauncherBundle& bundle = scene.bundle;
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    std::string const package =
        scene.PrepareWithStagedChannel("sets the library refuses", "the package that staged them");
    std::string const& res = scene.res;
    std::string const installed = TempDir::ReadFile(res + "Channel.dat");
    std::map<std::string, std::string> const kill = {{"PORTERUN_STUB_DIE_FILE", res + "Channel.dat"},
                                                     {"PORTERUN_STUB_DIE_MARKER", "the library refuses"},
                                                     {"PORTERUN_STUB_DIE_SIGNAL", std::to_string(SIGKILL)}};
    LauncherRun killed = bundle.Run(kOpenTheCatalogue, Joined(scene.StagingEnv(), kill), kFakeClock);
    ASSERT_EQ(killed.result.signal, SIGKILL) << killed.result.Describe() << killed.result.err;

    LauncherRun next = bundle.Run(kOpenTheCatalogue,
                                  {{"PORTERUN_STUB_INIT_ERROR_FILE", res + "Channel.dat"},
                                   {"PORTERUN_STUB_INIT_ERROR_MARKER", "the library refuses"}},
                                  kFakeClock);
    ASSERT_EQ(next.result.exitCode, 0) << next.result.Describe() << next.result.out << next.result.err;
    EXPECT_EQ(next.CountErr("stub engine: qvdll_Initialize"), 2) << next.result.err;
    EXPECT_EQ(next.CountErr("stub engine: the last update failed"), 1) << next.result.err;
    EXPECT_EQ(next.CountErr("ALERT"), 0) << next.result.err;
    EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), installed);
    EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
    EXPECT_FALSE(TempDir::Exists(package));
}

TEST(SystemUpdate, QuittingWhileAPackageIsProcessedLeavesTheInstallAndThePackage)
{
    // The player quits while the library works on a package in its session
    // (the stand-in asks for the update only after many frames), or after it
    // has asked and before the launcher has put the sets in place: the
    // launcher ends through its normal shutdown, the library is shut down
    // once, and the old install and the package stay as they were. What the
    // library staged goes at the next start; the package is there to stage
    // it again. The request to end that comes once the library has asked
    // arrives in the very turn in which its staged folder appears, and a
    // press in that turn has the launcher draw the next frame (the one that
    // would put the sets in place) before its loop looks for the request.
    struct
    {
        char const* what;
        char const* script; // after the press on "Other Games"; %s: the Resources folder
        bool asked;         // the library asked for the update before the quit
    } const table[] = {
        {"SIGTERM while the library works", "wait 1\nsignal TERM\nwait 10\n", false},
        {"SIGINT while the library works", "wait 1\nsignal INT\nwait 10\n", false},
        {"SIGHUP while the library works", "wait 1\nsignal HUP\nwait 10\n", false},
        {"the quit command while the library works", "wait 1\ncommand quit\nwait 10\n", false},
        {"the close box while the library works", "wait 1\nclose\nwait 10\n", false},
        {"SIGTERM once the library has asked, before the frame that would put the sets in place",
         "wait 30 until file %sUpdate; signal TERM; click 100 100\nwait 10\n", true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        StubUpdateScene scene;
        LauncherBundle& bundle = scene.bundle;
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        std::string const package = scene.PrepareWithStagedChannel("the new sets", "the package");
        std::string const& res = scene.res;
        std::string const installed = TempDir::ReadFile(res + "Channel.dat");
        std::map<std::string, std::string> env = scene.StagingEnv();
        if (!row.asked)
            env["PORTERUN_STUB_UPDATE_AFTER_FRAMES"] = "100000";
        char script[512];
        std::snprintf(script, sizeof script, row.script, res.c_str());
        // The wait for the staged folder needs the real clock; the others
        // run on the fake one.
        LauncherRun run = bundle.Run(std::string("click 638 480\n") + script, env,
                                     row.asked ? std::vector<std::string>{"--headless"} : kFakeClock);
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        EXPECT_EQ(run.CountErr("Porterun: shutting down"), 1);
        EXPECT_EQ(run.CountErr("stub engine: qvdll_ShutDown"), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 1) << "no update was carried out";
        EXPECT_EQ(run.CountErr("stub engine: system update required"), row.asked ? 1 : 0) << run.result.err;
        EXPECT_EQ(run.CountErr("end of script"), 0) << "the quit ended the loop";
        EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), installed);
        EXPECT_EQ(TempDir::ReadFile(package), "the package");
        EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));

        LauncherRun next = bundle.Run("wait 0.5\ncommand quit\n", {}, kFakeClock);
        ASSERT_EQ(next.result.exitCode, 0) << next.result.Describe() << next.result.err;
        EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), installed);
        EXPECT_EQ(TempDir::ReadFile(package), "the package");
        EXPECT_FALSE(TempDir::Exists(res + "Update"));
    }
}

TEST(SystemUpdate, ARequestToEndWhileTheLibraryStartsWaitsForTheNormalShutdown)
{
    // The library's start may put an interrupted update's backup back: a
    // SIGTERM (or SIGINT, SIGHUP) then must not end the launcher in the
    // middle; the loop ends it through the normal shutdown once it runs.
    for (int const sig : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE("signal " + std::to_string(sig));
        LauncherBundle bundle(Engine::Stub);
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        bundle.Agree();
        LauncherRun run = bundle.Run("wait 10\n", {{"PORTERUN_STUB_SIGNAL_AT_INIT", std::to_string(sig)}},
                                     {"--headless"}, 30);
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        EXPECT_EQ(run.CountErr("Porterun: shutting down"), 1);
        EXPECT_EQ(run.CountErr("stub engine: qvdll_ShutDown"), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("end of script"), 0) << "the request ended the loop";
    }
}

TEST(SystemUpdate, TheSessionDrawsAndTakesInputWhileTheLibraryWorksAndItsUpdateFollows)
{
    // The library keeps its session running for many frames before it asks
    // for the update (as while it tries a package): every tick draws a
    // frame, the pointer and the presses reach it between the frames, and
    // the update it asks for is then carried out as ever: the new sets in
    // place, the library started again on them and the session re-entered.
    StubUpdateScene scene;
    LauncherBundle& bundle = scene.bundle;
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    std::string const package = scene.PrepareWithStagedChannel("the new sets", "the package");
    std::string const& res = scene.res;
    std::map<std::string, std::string> env = scene.StagingEnv();
    env["PORTERUN_STUB_UPDATE_AFTER_FRAMES"] = "12";
    env["PORTERUN_STUB_LOG_FRAMES"] = "1";
    // Ticks come every 0.083 s: the twelfth frame is drawn after about 1 s.
    LauncherRun run = bundle.Run("click 638 480\nwait 0.3\nmove 100 110\nwait 0.3\nclick 50 60\n"
                                 "wait 1.2\nmove 120 130\nwait 0.5\ncommand quit\n",
                                 env, kFakeClock);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    // The library's log in order, frames numbered within each session; a
    // text ending in a blank stands for every line it begins.
    std::vector<std::string> log;
    std::istringstream in(run.result.err);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 13, "stub engine: ") == 0)
            log.push_back(line.substr(13));
    auto at = [&](std::string const& text, size_t from = 0)
    {
        for (size_t i = from; i < log.size(); ++i)
            if (log[i] == text || (text.back() == ' ' && log[i].compare(0, text.size(), text) == 0))
                return i;
        return log.size();
    };
    size_t const entered = at("qvdll_EnterMenuSession 1, 720, 540");
    size_t const asked = at("system update required");
    ASSERT_LT(asked, log.size()) << run.result.err;
    for (int frame = 1; frame <= 12; ++frame)
    {
        size_t const i = at("frame " + std::to_string(frame), entered);
        EXPECT_LT(i, asked) << "frame " << frame;
    }
    // The input of the first second reached the library between its frames.
    for (char const* input : {"position 100, 110", "position 50, 60", "mouse event 1", "mouse event 2"})
    {
        size_t const i = at(input, entered);
        EXPECT_GT(i, at("frame 1", entered)) << input;
        EXPECT_LT(i, at("frame 12", entered)) << input;
    }
    EXPECT_LT(at("position 100, 110", entered), at("frame 6", entered)) << "a move reaches the next frames";
    // The update, and the session going on with the new sets.
    size_t const shutDown = at("qvdll_ShutDown", asked);
    size_t const again = at("qvdll_EnterMenuSession 1, 720, 540", shutDown);
    EXPECT_LT(at("qvdll_Initialize ", shutDown), again) << run.result.err;
    EXPECT_LT(again, log.size()) << run.result.err;
    EXPECT_LT(at("frame 3", again), log.size()) << "frames go on after the update";
    EXPECT_LT(at("position 120, 130", again), log.size()) << "and the pointer reaches them";
    EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), "the new sets");
    EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
    EXPECT_FALSE(TempDir::Exists(package));
}

TEST(SystemUpdate, APackageWhoseTileLoadsAFormNoSetHoldsIsRefusedAndTheTileStillWorks)
{
    // The Ember Keep tile of the package's catalogue loads a form that no
    // set holds: a click the trial never makes would end the launcher. The
    // package is refused, the installed sets stay, and the tile opens its
    // page as before.
    LauncherBundle bundle;
    ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
    std::string const lumaro = PrepareUpdatingBundle(bundle);
    std::string const installed = TempDir::ReadFile(lumaro);
    std::string const package = PackagePathOf(bundle);
    fs::create_directories(package.substr(0, package.rfind('/')));
    ChildResult packed = RunProgram(
        {PythonProgram(), "-c",
         "import io, re, sys, zipfile\n"
         "lumaro, package = sys.argv[1:3]\n"
         "member = 'Resources/QVReferralLayout.guiform.txt'\n"
         "text = zipfile.ZipFile(lumaro).read(member).decode()\n"
         "tile = text.index('Control Name=EmberKeep Tile')\n"
         "action = re.compile(r'Action=CFormActionSwitchPage\\s*\\{\\s*Page To Switch To=EmberKeep\\s*\\}')\n"
         "found = action.search(text, tile)\n"
         "text = text[:found.start()] + 'Action=CFormActionLoadNewForm\\r\\n{\\r\\nForm To "
         "Load=NoSuchForm\\r\\n}' + "
         "text[found.end():]\n"
         "inner = io.BytesIO()\n"
         "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as z:\n"
         "    z.writestr(member, text)\n"
         "with zipfile.ZipFile(package, 'w', zipfile.ZIP_STORED) as z:\n"
         "    z.writestr('Lumaro.upd', inner.getvalue())\n"
         "    z.writestr('ReadMe.txt', 'A new tile')\n",
         lumaro, package});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;

    std::string const marker = bundle.Path("package-gone");
    {
        MarkWhenGone gone(package, marker);
        LauncherRun run =
            bundle.Run(ProcessThePackage(marker) + "wait 1\ncommand quit\n", {}, kRealClock, kRunSeconds);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
    }
    EXPECT_TRUE(TempDir::ReadFile(lumaro) == installed) << "the installed set stays";
    EXPECT_FALSE(TempDir::Exists(package)) << "the refused package goes";
    EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Update.journal"));

    // A click inside the Ember Keep tile of the catalogue (placed at 30,136).
    LauncherRun tile =
        bundle.Run(std::string(kClickOtherGames) + "\nwait 2\nclick 100 200\nwait 2\ncommand quit\n", {},
                   kRealClock, kRunSeconds);
    EXPECT_EQ(tile.result.exitCode, 0) << tile.result.Describe() << tile.result.out << tile.result.err;
    EXPECT_EQ(tile.result.out.find("SYSTEM MESSAGE"), std::string::npos) << tile.result.out;
}

TEST(SystemUpdate, TheLauncherKeepsAPackageWhoseSetsTheSystemWouldNotPutInPlaceAndSaysWhy)
{
    // The library has staged a new Channel set and asks for the update; the
    // launcher may not move it out of the staged folder (EACCES, a folder
    // of another mode). It put the backup back, deleted the package, which
    // had passed its trial, and said nothing. Now the package stays byte for
    // byte and the launcher names the file and the error. Beside it, what
    // must still be: a clean apply takes the package and it goes once the
    // new sets have drawn; new sets the library refuses to start on have
    // their package deleted.
    struct
    {
        char const* what;
        bool stagedWritable; // the launcher may move sets out of the staged folder
        char const* marker;  // the library refuses to start on a Channel set holding this ("": none)
        char const* channel; // the installed Channel set afterwards ("old": the backed-up one)
        bool packageKept;
        bool told; // the launcher named the file and the error
    } const table[] = {
        {"a staged folder the launcher may not move sets out of", false, "", "old", true, true},
        {"a clean apply", true, "", "the new sets", false, false},
        {"new sets the library refuses to start on", true, "the new sets", "old", false, false},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        StubUpdateScene scene;
        ASSERT_TRUE(scene.bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        std::string const package = scene.PrepareWithStagedChannel("the new sets", "the package that staged them");
        std::string const& res = scene.res;
        std::string const backedUp = TempDir::ReadFile(res + "Channel.dat");
        // Staged beside the sets: the library's rename of the folder into
        // place needs no write permission on the folder itself then.
        std::string const staged = res + "Staged";
        fs::rename(scene.staging, staged);
        std::string const script = scene.bundle.Path("script.txt");
        std::ofstream(script) << kOpenTheCatalogue;
        // Handed to the account the launcher runs as, with the home (as
        // root; else it is the owner).
        if (geteuid() == 0)
            GiveTo(scene.bundle.Home().Path(), kNobody);
        std::map<std::string, std::string> env = scene.StagingEnv();
        env["PORTERUN_STUB_STAGE_FROM"] = staged;
        env["SAMPLE_GAME_NO_WINDOW"] = "1";
        if (*row.marker)
        {
            env["PORTERUN_STUB_INIT_ERROR_FILE"] = res + "Channel.dat";
            env["PORTERUN_STUB_INIT_ERROR_MARKER"] = row.marker;
        }
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (auto const& kv : env)
            set.push_back(std::make_unique<ScopedEnv>(kv.first.c_str(), kv.second.c_str()));
        std::vector<std::string> const argv = {scene.bundle.App() + "/Contents/MacOS/Porterun", "--headless",
                                               "--fake-clock", "--script", script};
        ChildResult const r = RunWithoutRootPowers(
            scene.bundle.Path(""),
            [&]
            {
                if (!row.stagedWritable)
                    chmod(staged.c_str(), 0555);
                std::fflush(stdout);
                std::vector<char*> arguments;
                for (std::string const& a : argv)
                    arguments.push_back(const_cast<char*>(a.c_str()));
                arguments.push_back(nullptr);
                execv(arguments[0], arguments.data());
                _exit(127);
            });
        set.clear();
        for (std::string const& folder : {staged, res + "Update"})
            if (TempDir::Exists(folder))
                fs::permissions(folder, fs::perms(0700));
        if (r.out.find("as root") != std::string::npos)
            GTEST_SKIP() << "running as root without the means to drop that power";
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        EXPECT_EQ(r.err.find("stub engine: system update required") != std::string::npos, true) << r.err;
        std::string const said = "Porterun: " + res + "Update/Channel.dat could not be put in place (" +
                                 std::strerror(EACCES) +
                                 "): the data sets are back as they were, and the update is left for a later try";
        EXPECT_EQ(r.err.find(said) != std::string::npos, row.told) << r.err;
        EXPECT_EQ(r.err.find("Porterun: /") != std::string::npos, row.told) << "nothing else is said" << r.err;
        EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), *row.channel == 'o' ? backedUp : row.channel);
        bool kept = false;
        std::string const bytes = TempDir::ReadFile(package, &kept);
        EXPECT_EQ(kept, row.packageKept);
        if (row.packageKept)
        {
            EXPECT_EQ(bytes, "the package that staged them");
        }
        EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
        EXPECT_EQ(r.err.find("stub engine: the last update failed") != std::string::npos, row.channel[0] == 'o')
            << r.err;
    }
}

namespace
{
// The trial program's starts, counted.
CallFault TrialStarts()
{
    return {"exec", "/NimbrelTrial", "", 1, false, 0};
}
} // namespace

TEST(SystemUpdate, AKeptPackageIsTriedOnceAStartAndTheNextStartTakesIt)
{
    // The launcher's every rename of the staged set fails (EXDEV: "Update"
    // on a file system of its own) while the restore works. The launcher
    // kept the package and re-entered the catalogue, whose page processed it
    // at once: a whole trial, a backup and a restore again and again, an
    // alert each time, until the player quit. Now the start tries it once:
    // one trial, one alert, the catalogue on the old sets, and the next
    // start tries again; once the system lets the rename be, that start
    // takes the package.
    struct
    {
        char const* what;
        char const* starts; // f: a start whose renames of the staged set fail, c: a clean one
    } const table[] = {
        {"a failure at every start, then a clean one", "ffc"},
        {"a failure at one start only", "fc"},
    };
    // Each start of a row, on the bundle as the row's earlier starts left it.
    auto const start = [](LauncherBundle const& bundle, bool failing, std::string const& bytes)
    {
        std::string const package = PackagePathOf(bundle);
        std::string const marker = bundle.Path("marker");
        std::remove(marker.c_str());
        std::vector<CallFault> const calls = {
            TrialStarts(),
            {"rename", "/Resources/Update/Lumaro.dat", "/Porterun", 1, true, failing ? EXDEV : 0, marker},
        };
        // Once the apply has failed, the loop runs on long enough for the
        // turns that followed it at once (one every 1-2 s); once the package
        // is taken there is none to follow.
        std::unique_ptr<MarkWhenGone> gone(failing ? nullptr : new MarkWhenGone(package, marker));
        std::string const script = std::string(kClickOtherGames) + "\nwait 200 until file " + marker +
                                   (failing ? "\nwait 3" : "\nwait 0.5") + "\ncommand quit\n";
        LauncherRun run = bundle.RunWithFailedCalls(script, calls, {}, {}, kChildBoundSeconds);
        gone.reset();
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
        ASSERT_EQ(run.matched.size(), 2u) << run.result.err;
        EXPECT_EQ(run.matched[0], 1) << "trials in the start" << run.result.err;
        EXPECT_EQ(run.failed[1], failing ? 1 : 0) << run.result.err;
        EXPECT_EQ(run.CountErr("Update Not Finished -- " + bundle.Resources() +
                               "/Update/Lumaro.dat could not be put in place (" + std::strerror(EXDEV) + ")"),
                  failing ? 1 : 0)
            << run.result.err;
        EXPECT_EQ(run.CountErr("ALERT ("), failing ? 1 : 0) << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
        EXPECT_EQ(LumaroVersionIn(bundle.Resources() + "/Lumaro.dat"), failing ? "12\n" : "13\n");
        bool kept = false;
        EXPECT_EQ(TempDir::ReadFile(package, &kept), failing ? bytes : std::string());
        EXPECT_EQ(kept, failing);
        EXPECT_FALSE(TempDir::Exists(bundle.Resources() + "/Update.journal"));
    };
    // The rows begin alike, with a failing start: it is made once, and what
    // it leaves (the install and the home) is copied for the other row.
    TempDir afterTheFirst;
    std::string bytes;
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        LauncherBundle bundle;
        ASSERT_TRUE(bundle.Ready()) << "the sample bundle is not built in " << SampleBundleDir();
        ASSERT_EQ(row.starts[0], 'f');
        if (bytes.empty())
        {
            bytes = TempDir::ReadFile(PrepareBundleThatUpdatesOnEntry(bundle));
            SCOPED_TRACE("start 1");
            start(bundle, true, bytes);
            if (HasFatalFailure())
                return;
            fs::copy(bundle.Path("Bundle"), afterTheFirst.Path("Bundle"), fs::copy_options::recursive);
            fs::copy(bundle.Home().Path(), afterTheFirst.Path("home"), fs::copy_options::recursive);
        }
        else
            for (auto const& [made, copy] : {std::pair(bundle.Path("Bundle"), afterTheFirst.Path("Bundle")),
                                             std::pair(bundle.Home().Path(), afterTheFirst.Path("home"))})
            {
                fs::remove_all(made);
                fs::copy(copy, made, fs::copy_options::recursive);
            }
        for (char const* next = row.starts + 1; *next; ++next)
        {
            SCOPED_TRACE("start " + std::to_string(next - row.starts + 1));
            start(bundle, *next == 'f', bytes);
            if (HasFatalFailure())
                return;
        }
    }
}

namespace
{
// A bundle of the real library whose installed Lumaro set is of version 12,
// backed up, with new sets staged (a Lumaro set of version 13 and copies of
// the other two) and the package that brought them.
struct RealUpdateScene
{
    LauncherBundle bundle;
    std::string const res = bundle.Resources() + "/";
    std::string package;
    std::string oldLumaro, channel;

    bool Prepare()
    {
        if (!bundle.Ready())
            return false;
        PrepareUpdatingBundle(bundle);
        oldLumaro = TempDir::ReadFile(res + "Lumaro.dat");
        channel = TempDir::ReadFile(res + "Channel.dat");
        BackUpTheInstall(res);
        fs::create_directories(res + "Update");
        for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
            fs::copy_file(res + set, res + "Update/" + set);
        RewriteLumaroDat(res + "Update/Lumaro.dat", 13);
        package = WriteVersion13Package(bundle);
        return true;
    }
    // The launcher ended as it put the staged Channel set in place: the new
    // Lumaro and Application sets are in, the Channel set still staged.
    void EndedAtTheChannelSet() const
    {
        g_KillStep = "install Channel.dat";
        RunInChild(
            [&]
            {
                QVSetUpdateStepHookForTesting(&Fault);
                QVApplyStagedUpdate(res);
            });
        g_KillStep.clear();
    }
    // Every staged set in place, as the launcher leaves them before the
    // library has started on them.
    void Applied() const { QVApplyStagedUpdate(res); }
};
} // namespace

TEST(SystemUpdate, TheLibraryStartsOnlyOnSetsTheJournalVouchesForAndTheSystemsFailuresKeepThePackage)
{
    // Three faults of the launcher's start on an update's sets. A journal it
    // could not read was said, and the library ran all the same on the mix
    // of old and new sets it guards. A call the system failed as the library
    // started on the new sets (its first open of the new Lumaro set, the
    // launcher's open of the library file) had the package deleted, as if
    // the library had refused the sets' bytes, and nothing was said. The
    // restore put back every set of the backup, the Channel set too, which
    // the apply never replaced: where the system will not let that set be
    // written (an install shared with another account), every start failed
    // to restore and said so. Beside them, what must still be: a journal
    // that reads is recovered as ever, and new sets the library refuses for
    // their bytes lose their package.
    struct Row
    {
        char const* what;
        void (*prepare)(RealUpdateScene&);
        std::vector<CallFault> faults;
        bool faultComes;       // a call of the faults fails
        bool runs;             // the launcher starts the library and runs
        char const* said;      // a text of the launcher's notice or alert ("": none)
        // The installed Lumaro set: "old", or the new one (of version 13), as
        // "mix" beside the old Channel set.
        char const* installed;
        bool packageKept;
        bool journalKept;
    };
    auto const ended = [](RealUpdateScene& s) { s.EndedAtTheChannelSet(); };
    auto const applied = [](RealUpdateScene& s) { s.Applied(); };
    auto const damaged = [](RealUpdateScene& s)
    {
        s.bundle.Path("");
        std::ofstream(s.res + "Update/Lumaro.dat", std::ios::binary | std::ios::trunc) << "not a data set";
        s.Applied();
    };
    Row const table[] = {
        {"every open of the journal failing", ended, {{"open", "/Resources/Update.journal", "", 1, true, EIO}},
         true, false,
         "The game cannot run due to an internal error -- Initialize Failed with: <R>Update.journal cannot "
         "be looked at (Input/output error)",
         "mix", true, true},
        {"a journal that reads", ended, {}, false, true, "", "old", true, false},
        // The launcher's own check of the sets opens it first.
        {"the library's first open of the new Lumaro set failing", applied,
         {{"open", "/Resources/Lumaro.dat", "/Porterun", 2, false, EIO}}, true, true,
         "Update Not Finished -- The library could not start on the new data sets (", "old", true, false},
        {"the launcher's first open of the library failing", applied,
         {{"open", "/Resources/NimbrelSolution.so", "/Porterun", 1, false, EIO}}, true, true,
         "Update Not Finished -- The library could not start on the new data sets (The library "
         "<R>NimbrelSolution.so cannot be loaded: Input/output error.)",
         "old", true, false},
        // The library holds the launcher's working folder while it starts.
        {"the library's first open of the working folder failing", applied,
         {{"open", "/.", "/Porterun", 1, false, EIO}}, true, true,
         "Update Not Finished -- The library could not start on the new data sets (The call was refused: the "
         "system failed the hold of the host's working folder (Input/output error)",
         "old", true, false},
        {"new sets the library refuses for their bytes", damaged, {}, false, true, "", "old", false, false},
        {"a Channel set the system will not let be written, which the apply never replaced", ended,
         {{"rename", "/Resources/Channel.dat", "", 1, true, EPERM}}, false, true, "", "old", true, false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        RealUpdateScene scene;
        ASSERT_TRUE(scene.Prepare()) << "the sample bundle is not built in " << SampleBundleDir();
        row.prepare(scene);
        std::string const newLumaro = TempDir::ReadFile(scene.res + "Lumaro.dat");
        std::vector<CallFault> faults = row.faults;
        faults.push_back({"open", "/Resources/NimbrelSolution.so", "/Porterun", 1, false, 0});
        std::string const script = std::string(kClickOtherGames) + "\nwait 2\ncommand quit\n";
        LauncherRun run = scene.bundle.RunWithFailedCalls(script, faults, {}, {"--fake-clock"});
        ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, row.runs ? 0 : 255) << run.result.err;
        ASSERT_EQ(run.failed.size(), faults.size()) << run.result.err;
        EXPECT_EQ(run.failed.size() > 1 && run.failed[0] > 0, row.faultComes) << run.result.err;
        EXPECT_EQ(run.matched.back() > 0, row.runs) << "the library is loaded only where it runs";
        std::string said = row.said;
        if (said.find("<R>") != std::string::npos)
            said.replace(said.find("<R>"), 3, scene.res);
        EXPECT_EQ(run.CountErr("ALERT ("), *row.said ? 1 : 0) << run.result.err;
        if (*row.said)
        {
            EXPECT_EQ(run.CountErr(said), 1) << run.result.err;
        }
        std::string const installed = TempDir::ReadFile(scene.res + "Lumaro.dat");
        EXPECT_TRUE(installed == (std::string(row.installed) == "old" ? scene.oldLumaro : newLumaro))
            << "the installed Lumaro set is the " << row.installed << " one";
        EXPECT_EQ(TempDir::ReadFile(scene.res + "Channel.dat"), scene.channel);
        EXPECT_EQ(TempDir::Exists(scene.package), row.packageKept);
        EXPECT_EQ(TempDir::Exists(scene.res + "Update.journal"), row.journalKept);

        // The next start, with the system back: the old sets run, nothing said.
        LauncherRun next = scene.bundle.Run(std::string(kClickOtherGames) + "\nwait 2\ncommand quit\n", {},
                                            {"--headless", "--fake-clock"});
        EXPECT_EQ(next.result.exitCode, 0) << next.result.Describe() << next.result.err;
        EXPECT_EQ(next.CountErr("ALERT ("), 0) << next.result.err;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro);
        EXPECT_FALSE(TempDir::Exists(scene.res + "Update.journal"));
        EXPECT_EQ(TempDir::Exists(scene.package), row.packageKept);
    }
}
