// The restore of an update that ended half-way, through the real launcher
// and the real library: the journal says what is true at every step, so a
// launcher killed at any step of the restore, or meeting a call the system
// fails there, leaves an install the next start runs the old sets on, and
// that start takes the package.
#include "LauncherFixture.h"
#include "UpdateBundle.h"

#include "Porterun/lib/QVSystemUpdate.h"
#include "support/AnotherAccount.h"
#include "support/CallListener.h"
#include "support/HostSandbox.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// What the launcher does at one of the calls it makes on a name in its
// Resources folder between the first look at the journal and the library's
// start (the recovery of the update): the calls are counted in order, and
// the one numbered step is failed (EIO) or has the launcher killed
// (SIGKILL) as it makes it. Step 0: every call goes through, counted.
struct StepFault
{
    int step = 0;
    bool kill = false;
};

// The calls a step may be: whatever opens, renames, removes or syncs.
std::vector<int> const kStepCalls = {SYS_open,   SYS_openat,   SYS_rename, SYS_renameat, SYS_renameat2,
                                     SYS_unlink, SYS_unlinkat, SYS_rmdir,  SYS_fsync,    SYS_fdatasync};

std::string NameIn(pid_t process, uint64_t address, long folder)
{
    char name[4096];
    iovec local = {name, sizeof name - 1}, remote = {reinterpret_cast<void*>(address), sizeof name - 1};
    ssize_t const got = address ? process_vm_readv(process, &local, 1, &remote, 1, 0) : -1;
    name[got > 0 ? got : 0] = '\0';
    std::string const text(name, std::strlen(name));
    if (!text.empty() && text[0] == '/')
        return text;
    std::string const link = "/proc/" + std::to_string(process) +
                             (folder == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(folder));
    char base[4096];
    ssize_t const length = readlink(link.c_str(), base, sizeof base - 1);
    std::string const whole = std::string(base, length > 0 ? size_t(length) : 0);
    return text.empty() ? whole : whole + "/" + text;
}

// The call's name and the names it gives.
std::pair<std::string, std::vector<std::string>> Described(seccomp_notif const& call)
{
    pid_t const pid = pid_t(call.pid);
    auto const& a = call.data.args;
    switch (call.data.nr)
    {
    case SYS_open:
        return {"open", {NameIn(pid, a[0], AT_FDCWD)}};
    case SYS_openat:
        return {"open", {NameIn(pid, a[1], long(int(a[0])))}};
    case SYS_rename:
        return {"rename", {NameIn(pid, a[0], AT_FDCWD), NameIn(pid, a[1], AT_FDCWD)}};
    case SYS_renameat:
    case SYS_renameat2:
        return {"rename", {NameIn(pid, a[1], long(int(a[0]))), NameIn(pid, a[3], long(int(a[2])))}};
    case SYS_unlink:
        return {"unlink", {NameIn(pid, a[0], AT_FDCWD)}};
    case SYS_unlinkat:
        return {"unlink", {NameIn(pid, a[1], long(int(a[0])))}};
    case SYS_rmdir:
        return {"rmdir", {NameIn(pid, a[0], AT_FDCWD)}};
    case SYS_fsync:
    case SYS_fdatasync:
        return {"fsync", {NameIn(pid, 0, long(int(a[0])))}};
    }
    return {"", {}};
}

// The part of name below the Resources folder ("." for the folder itself);
// empty when it is not there.
std::string BelowResources(std::string const& name)
{
    std::string const folder = "/Contents/Resources";
    size_t const at = name.rfind(folder);
    if (at == std::string::npos)
        return std::string();
    std::string rest = name.substr(at + folder.size());
    if (!rest.empty() && rest[0] != '/')
        return std::string();
    while (rest.size() > 1 && rest.back() == '/')
        rest.pop_back();
    return rest.empty() || rest == "/" || rest == "/." ? "." : rest.substr(1);
}

// A temporary's name without its random part.
std::string Steady(std::string const& name)
{
    size_t const at = name.find(".~nimbreltmp.");
    return at == std::string::npos ? name : name.substr(0, at + 13) + "*";
}

// Answers the launcher's calls as the fault says until no process holds the
// filter, prints each step ("step <n> <call> <name below Resources>"), and
// ends as the launcher ended.
[[noreturn]] void AnswerSteps(int socket, pid_t launcher, StepFault const& fault)
{
    int steps = 0;
    bool inRecovery = false, done = false;
    int const status = AnswerCallsUntilTheProgramEnds(
        socket, launcher,
        [&](seccomp_notif const& call)
        {
            if (done || pid_t(call.pid) != launcher)
                return 0;
            auto const [what, names] = Described(call);
            std::string below;
            for (std::string const& name : names)
                if (below.empty())
                    below = BelowResources(name);
            inRecovery = inRecovery || below == "Update.journal";
            if (inRecovery && below == "NimbrelSolution.so")
                done = true;
            else if (inRecovery && !below.empty())
            {
                std::string shown = Steady(below);
                for (size_t i = 1; i < names.size(); ++i)
                    shown += " " + Steady(BelowResources(names[i]));
                std::fprintf(stderr, "step %d %s %s\n", ++steps, what.c_str(), shown.c_str());
                if (steps == fault.step && fault.kill)
                {
                    // Held in the call, unanswered: it dies there, the call
                    // never made.
                    kill(launcher, SIGKILL);
                    return kLeaveUnanswered;
                }
                if (steps == fault.step)
                    return EIO;
            }
            return 0;
        });
    EndAs(status);
}

std::vector<sock_filter> StepFilter()
{
    return FilterHandingOver(kStepCalls);
}

// A bundle of the real library whose install a launcher killed as it put
// the staged Channel set in place: the new Lumaro set (of version 13) is in,
// the Channel set still staged, and the journal says "apply". The installed
// Lumaro set (version 12) processes the package as the catalogue is
// entered; the package of version 13 waits. On a shared install the
// Resources folder is root's and sticky, the Channel set root's, and the
// launcher runs as another account.
struct MixScene
{
    LauncherBundle bundle;
    std::string const res = bundle.Resources() + "/";
    bool shared = false;
    std::string package, oldLumaro, channel;
    struct stat channelFile = {};

    // False with the reason when the scene cannot be made here.
    bool Prepare(bool sharedInstall, std::string* why)
    {
        shared = sharedInstall;
        if (!bundle.Ready())
            return *why = "the sample bundle is not built in " + SampleBundleDir(), false;
        if (shared && geteuid() != 0)
            return *why = "a shared install needs root to give the install's folder and a set to root", false;
        // The sets and the package are the same in every scene: made once.
        static std::vector<std::string> made; // the old Lumaro set, the new one, the package
        if (made.empty())
        {
            std::string const madePackage = PrepareBundleThatUpdatesOnEntry(bundle);
            fs::copy_file(res + "Lumaro.dat", bundle.Path("new.dat"));
            RewriteLumaroDat(bundle.Path("new.dat"), 13, true);
            made = {TempDir::ReadFile(res + "Lumaro.dat"), TempDir::ReadFile(bundle.Path("new.dat")),
                    TempDir::ReadFile(madePackage)};
        }
        bundle.Agree();
        package = PackagePathOf(bundle);
        fs::create_directories(fs::path(package).parent_path());
        std::ofstream(package, std::ios::binary | std::ios::trunc) << made[2];
        std::ofstream(res + "Lumaro.dat", std::ios::binary | std::ios::trunc) << made[0];
        oldLumaro = made[0];
        channel = TempDir::ReadFile(res + "Channel.dat");
        BackUpTheInstall(res);
        fs::create_directories(res + "Update");
        std::ofstream(res + "Update/Lumaro.dat", std::ios::binary) << made[1];
        fs::copy_file(res + "Channel.dat", res + "Update/Channel.dat");
        if (shared)
        {
            GiveTo(bundle.Path(""), kNobody);
            GiveTo(bundle.Home().Path(), kNobody);
            if (lchown(res.c_str(), 0, 0) != 0 || chmod(res.c_str(), 01777) != 0 ||
                lchown((res + "Channel.dat").c_str(), 0, 0) != 0 ||
                chmod((res + "Channel.dat").c_str(), 0644) != 0)
                return *why = "cannot give the install to root", false;
        }
        ChildResult const ended = RunInChild(
            [&]
            {
                if (shared && !BecomeAccount(kNobody, bundle.Path("")))
                    _exit(126);
                QVSetUpdateStepHookForTesting(
                    [](char const* step)
                    {
                        if (std::strcmp(step, "install Channel.dat") == 0)
                            _exit(9);
                        return true;
                    });
                QVApplyStagedUpdate(res);
            });
        if (ended.exitCode != 9 ||
            TempDir::ReadFile(res + "Update.journal") != "apply\nreplaces Lumaro.dat Channel.dat\n")
            return *why = "the apply did not end at the Channel set: " + ended.Describe() + ended.err, false;
        lstat((res + "Channel.dat").c_str(), &channelFile);
        return true;
    }

    // Runs the launcher with the script, headless (as the other account on
    // a shared install), with its recovery's calls faulted as fault says
    // (null: no filter at all).
    LauncherRun Run(std::string const& script, StepFault const* fault,
                    std::vector<std::string> const& options, int seconds = 60) const
    {
        std::string const scriptPath = bundle.Path("script.txt");
        std::ofstream(scriptPath) << script;
        if (shared)
            lchown(scriptPath.c_str(), kNobody.user, kNobody.group);
        std::vector<std::string> argv = {bundle.App() + "/Contents/MacOS/Porterun", "--headless"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--script");
        argv.push_back(scriptPath);
        ScopedEnv noWindow("SAMPLE_GAME_NO_WINDOW", "1");
        LauncherRun run;
        run.result = RunInChild(
            [&]
            {
                int ends[2] = {-1, -1};
                if (fault && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                    _exit(125);
                std::fflush(nullptr);
                pid_t const launcher = fault ? fork() : 0;
                if (launcher < 0)
                    _exit(125);
                if (launcher > 0)
                {
                    close(ends[1]);
                    AnswerSteps(ends[0], launcher, *fault);
                }
                if (shared && !BecomeAccount(kNobody, bundle.Path("")))
                    _exit(126);
                if (fault)
                {
                    close(ends[0]);
                    if (!HandCallsOver(ends[1], StepFilter()))
                        _exit(126);
                    close(ends[1]);
                }
                std::vector<char*> args;
                for (std::string const& a : argv)
                    args.push_back(const_cast<char*>(a.c_str()));
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(127);
            },
            seconds);
        return run;
    }

    // The steps a run made, as it printed them.
    static std::vector<std::string> Steps(LauncherRun const& run)
    {
        std::vector<std::string> steps;
        std::istringstream err(run.result.err);
        for (std::string line; std::getline(err, line);)
            if (line.compare(0, 5, "step ") == 0)
                steps.push_back(line.substr(line.find(' ', 5) + 1));
        return steps;
    }

    // The Channel set is the one the install had, never written.
    void ExpectTheChannelSetUntouched() const
    {
        struct stat now = {};
        ASSERT_EQ(lstat((res + "Channel.dat").c_str(), &now), 0);
        EXPECT_EQ(TempDir::ReadFile(res + "Channel.dat"), channel);
        EXPECT_TRUE(now.st_ino == channelFile.st_ino && now.st_uid == channelFile.st_uid)
            << "the apply never replaced the Channel set: no restore writes it";
    }

    // Everything of the install a start reads, as text: each name below the
    // Resources folder (a temporary's without its random part) with its
    // kind, mode, owner and bytes.
    std::string State() const
    {
        std::vector<std::string> entries;
        for (auto const& entry : fs::recursive_directory_iterator(res))
        {
            struct stat info = {};
            lstat(entry.path().c_str(), &info);
            std::string line = Steady(entry.path().string().substr(res.size())) + " " +
                               std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
            if (S_ISREG(info.st_mode))
                line +=
                    " " + std::to_string(std::hash<std::string>()(TempDir::ReadFile(entry.path().string())));
            entries.push_back(line);
        }
        std::sort(entries.begin(), entries.end());
        std::string state;
        for (std::string const& line : entries)
            state += line + "\n";
        return state;
    }

    // A clean start: the catalogue runs on the old sets, processes the
    // package and puts its sets in place. The package goes in the frame that
    // confirms the update, with the journal.
    void ExpectACleanStartTakesThePackage() const
    {
        std::string const marker = bundle.Path("package-gone");
        std::remove(marker.c_str());
        LauncherRun clean;
        {
            MarkWhenGone gone(package, marker);
            clean = Run(std::string(kClickOtherGames) + "\nwait 200 until file " + marker +
                            "\nwait 0.5\ncommand quit\n",
                        nullptr, {}, 260);
        }
        ASSERT_EQ(clean.result.exitCode, 0)
            << clean.result.Describe() << clean.result.out << clean.result.err;
        EXPECT_EQ(clean.CountErr("ALERT ("), 0) << clean.result.err;
        EXPECT_EQ(clean.result.out.find("SYSTEM MESSAGE"), std::string::npos) << clean.result.out;
        EXPECT_FALSE(TempDir::Exists(package)) << "the package is taken";
        EXPECT_EQ(LumaroVersionIn(res + "Lumaro.dat"), "13\n");
        // The library backs up the sets the session ran on before it stages.
        EXPECT_TRUE(TempDir::ReadFile(res + "Backup/Lumaro.dat") == oldLumaro)
            << "the session ran on the old sets";
        EXPECT_FALSE(TempDir::Exists(res + "Update.journal"));
        ExpectTheChannelSetUntouched();
    }
};

char const kQuitAtTheStartScreen[] = "wait 0.5\ncommand quit\n";

// A kill (or a failed call) at every step of the recovery's restore, each
// followed by a clean start. Steps that leave the same install (a kill at a
// call that changes nothing is one at the next that does) have one clean
// start for them all: a start reads nothing else.
void SweepTheRestore(bool shared, bool kill)
{
    std::vector<std::string> steps;
    {
        MixScene scene;
        std::string why;
        if (!scene.Prepare(shared, &why))
            GTEST_SKIP() << why;
        StepFault const none;
        LauncherRun counted = scene.Run(kQuitAtTheStartScreen, &none, {"--fake-clock"});
        ASSERT_EQ(counted.result.exitCode, 0) << counted.result.Describe() << counted.result.err;
        steps = MixScene::Steps(counted);
        // The restore's own steps are among them, in the order the rules
        // ask: the journal that names what goes back, the set put back, the
        // journal's removal, and only then the staged folder.
        auto const at = [&](std::string const& step)
        { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
        long const journal = at("rename .Update.journal.~nimbreltmp.* Update.journal");
        long const lumaro = at("rename .Lumaro.dat.~nimbreltmp.* Lumaro.dat");
        long const removed = at("unlink Update.journal");
        long const staged = at("unlink Update/Channel.dat");
        ASSERT_LT(staged, long(steps.size())) << ::testing::PrintToString(steps);
        EXPECT_TRUE(journal < lumaro && lumaro < removed && removed < staged)
            << ::testing::PrintToString(steps);
        EXPECT_EQ(at("rename .Channel.dat.~nimbreltmp.* Channel.dat"), long(steps.size())) << "never written";
        EXPECT_EQ(TempDir::ReadFile(scene.res + "Lumaro.dat"), scene.oldLumaro);
        scene.ExpectTheChannelSetUntouched();
    }
    std::vector<std::string> started; // the installs a clean start has run on
    for (size_t step = 1; step <= steps.size(); ++step)
    {
        std::string const& what = steps[step - 1];
        SCOPED_TRACE(std::string(kill ? "killed at " : "failed ") + what + " (step " + std::to_string(step) +
                     ")");
        MixScene scene;
        std::string why;
        ASSERT_TRUE(scene.Prepare(shared, &why)) << why;
        StepFault const fault = {int(step), kill};
        LauncherRun run = scene.Run(kQuitAtTheStartScreen, &fault, {"--fake-clock"});
        std::vector<std::string> const made = MixScene::Steps(run);
        ASSERT_GE(made.size(), step) << run.result.err;
        ASSERT_EQ(made[step - 1], what) << "the faulted call is the step meant";
        bool const journal = TempDir::Exists(scene.res + "Update.journal");
        if (kill)
        {
            EXPECT_TRUE(!run.result.exited && run.result.signal == SIGKILL) << run.result.Describe();
        }
        else
        {
            ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
            EXPECT_EQ(run.result.err.find("must be reinstalled"), std::string::npos) << run.result.err;
            bool const journalGoes = what == "unlink Update.journal" ||
                                     (what == "fsync ." && steps[step - 2] == "unlink Update.journal");
            if (journalGoes)
            {
                // The sets are whole: the player is told, and the game
                // runs on them.
                EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
                std::string const file = what[0] == 'u' ? scene.res + "Update.journal could not be removed"
                                                        : scene.res + " could not be put on disk";
                EXPECT_EQ(run.CountErr("Update Not Finished -- " + file + " (" + std::strerror(EIO) +
                                       "): the data sets are back as they were"),
                          1)
                    << run.result.err;
            }
            if (run.result.exitCode == 0)
            {
                EXPECT_EQ(run.CountErr("QV_Initialize failed"), 0) << run.result.err;
                EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro)
                    << "the library ran on the old sets";
                if (journal)
                {
                    EXPECT_EQ(run.CountErr("ALERT ("), 1) << "a journal left is said" << run.result.err;
                }
            }
            else
            {
                // No session on sets the journal cannot vouch for: the
                // notice names the file and the error.
                EXPECT_EQ(run.result.exitCode, 255) << run.result.err;
                std::string const notice =
                    "The game cannot run due to an internal error -- Initialize Failed with: " + scene.res;
                std::istringstream err(run.result.err);
                int said = 0;
                for (std::string line; std::getline(err, line);)
                    said += line.find(notice) != std::string::npos &&
                            line.find(std::string("(") + std::strerror(EIO) + ")") != std::string::npos;
                EXPECT_EQ(said, 1) << run.result.err;
                EXPECT_TRUE(journal) << "the journal stays for the next start";
            }
        }
        // What the journal says is true: without it, the old sets.
        if (!journal)
        {
            EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro);
        }
        EXPECT_TRUE(TempDir::Exists(scene.package)) << "a failed restore keeps the package";
        scene.ExpectTheChannelSetUntouched();
        std::string const state = scene.State();
        if (std::find(started.begin(), started.end(), state) != started.end())
            continue;
        started.push_back(state);
        scene.ExpectACleanStartTakesThePackage();
    }
}
} // namespace

// The restore's journal named the sets the apply's had named, and the
// staged folder went before the journal: ended between the two, or with the
// journal's removal failed once, the next start took every named set for
// replaced and wrote the Channel set the apply never replaced (on a shared
// install, where that set is not the launcher's to write, every start
// refused to run); a failed removal of the journal after a whole restore
// stopped the game.
TEST(SystemUpdateJournal, AKillAtAnyStepOfTheRestoreLeavesAStartThatRunsTheOldSetsAndTakesThePackage)
{
    SweepTheRestore(false, true);
}

TEST(SystemUpdateJournal, AFailedCallAtAnyStepOfTheRestoreLeavesAStartThatRunsTheOldSetsAndTakesThePackage)
{
    SweepTheRestore(false, false);
}

// Resources root's and sticky, the Channel set root's, the launcher run by
// another account: the launcher may not write the Channel set, and the
// apply replaced only the Lumaro set.
TEST(SystemUpdateJournal, OnASharedInstallAKillAtAnyStepOfTheRestoreLeavesAWorkingStart)
{
    SweepTheRestore(true, true);
}

TEST(SystemUpdateJournal, OnASharedInstallAFailedCallAtAnyStepOfTheRestoreLeavesAWorkingStart)
{
    SweepTheRestore(true, false);
}

TEST(SystemUpdateJournal, AJournalLineTheLauncherDidNotWriteSoHasEveryBackedUpSetPutBack)
{
    // Over a real mix (the new Lumaro set in, the Channel set still staged),
    // a line naming the sets that the launcher would never write was taken
    // for one naming none, or only some: the library started on the mix, the
    // journal went, and nothing was said. Such a line vouches for nothing:
    // every set the backup holds goes back, as for a journal of the earlier
    // form. A line as the launcher writes it still has only the sets it
    // names, whose staged copy has left, put back.
    struct
    {
        char const* what;
        std::string line; // after "apply\n"
        bool everySet;    // every backed-up set is put back (else only the Lumaro set)
    } const table[] = {
        {"a damaged byte in a name",
         std::string("replaces Lum\xff"
                     "ro.dat Channel.dat\n"),
         true},
        {"a set no install has", "replaces Lumaro.dat Palette.dat\n", true},
        {"tabs", "replaces\tLumaro.dat\tChannel.dat\n", true},
        {"no space after the word", "replacesLumaro.dat\n", true},
        {"the word alone", "replaces\n", true},
        {"a set named twice", "replaces Lumaro.dat Lumaro.dat\n", true},
        {"a second line", "replaces Lumaro.dat Channel.dat\nreplaces Channel.dat\n", true},
        {"a line cut in a name", "replaces Lumaro.dat Chan", true},
        {"a line cut before its end", "replaces Lumaro.dat", true},
        // As the launcher writes them.
        {"the sets the apply replaces", "replaces Lumaro.dat Channel.dat\n", false},
        {"the set the apply replaced", "replaces Lumaro.dat\n", false},
    };
    std::vector<std::string> started;
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        MixScene scene;
        std::string why;
        ASSERT_TRUE(scene.Prepare(false, &why)) << why;
        std::ofstream(scene.res + "Update.journal", std::ios::binary | std::ios::trunc) << "apply\n"
                                                                                        << row.line;
        struct stat application = {};
        ASSERT_EQ(lstat((scene.res + "Application.dat").c_str(), &application), 0);
        std::string const applicationBytes = TempDir::ReadFile(scene.res + "Application.dat");

        LauncherRun run = scene.Run(kQuitAtTheStartScreen, nullptr, {"--fake-clock"});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("QV_Initialize failed"), 0) << run.result.err;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro) << "never a mix";
        EXPECT_FALSE(TempDir::Exists(scene.res + "Update.journal"));
        EXPECT_TRUE(TempDir::Exists(scene.package));
        // A set put back is a new file of the backup's bytes.
        struct stat channelNow = {}, applicationNow = {};
        ASSERT_EQ(lstat((scene.res + "Channel.dat").c_str(), &channelNow), 0);
        ASSERT_EQ(lstat((scene.res + "Application.dat").c_str(), &applicationNow), 0);
        EXPECT_EQ(channelNow.st_ino != scene.channelFile.st_ino, row.everySet);
        EXPECT_EQ(applicationNow.st_ino != application.st_ino, row.everySet);
        EXPECT_EQ(TempDir::ReadFile(scene.res + "Channel.dat"), scene.channel);
        EXPECT_EQ(TempDir::ReadFile(scene.res + "Application.dat"), applicationBytes);

        scene.channelFile = channelNow;
        std::string const state = scene.State();
        if (std::find(started.begin(), started.end(), state) != started.end())
            continue;
        started.push_back(state);
        scene.ExpectACleanStartTakesThePackage();
    }
}
