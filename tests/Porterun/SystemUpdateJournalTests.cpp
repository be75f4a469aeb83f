// The restore of an update that ended half-way, through the real launcher
// and the real library: a restore writes a set only where it differs from
// its backed-up copy, so that a launcher killed at any step of it, meeting a
// call the system fails there, or finding a journal that vouches for
// nothing, leaves an install the next start runs the whole old sets on,
// that start takes the package, and no set the apply never replaced is
// written, whoever owns it.
#include "LauncherFixture.h"
#include "SideBySide.h"
#include "UpdateBundle.h"

#include "Porterun/lib/QVSystemUpdate.h"
#include "support/AnotherAccount.h"
#include "support/CallListener.h"
#include "support/HostSandbox.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// What the launcher meets at the calls it makes on names in its Resources
// folder. With step: the calls of its recovery (from the first look at the
// journal until the library is loaded) are counted in order, and the one
// numbered step is failed (EIO) or has the launcher killed (SIGKILL) as it
// makes it; with touch, the failed call's file (the journal) has its times
// changed before the launcher's next call, as another process's look or a
// backup tool may change them. With call: the
// nth call so described (as a step is printed: "rename
// .Update.journal.~nimbreltmp.* Update.journal") fails with error, wherever
// it comes. With markOn: the marker file is made as the first call so
// described is made. Step 0 and no call: every call goes through, the
// recovery's counted.
struct StepFault
{
    int step = 0;
    bool kill = false;
    bool touch = false;
    std::string call;
    int nth = 1;
    int error = EIO;
    std::string markOn;
    std::string marker;
};

// The calls a step may be: whatever opens, renames, removes or syncs; and
// writes, for a fault that names one.
std::vector<int> StepCalls(StepFault const& fault)
{
    std::vector<int> calls = {SYS_open,   SYS_openat,   SYS_rename, SYS_renameat, SYS_renameat2,
                              SYS_unlink, SYS_unlinkat, SYS_rmdir,  SYS_fsync,    SYS_fdatasync};
    if (fault.call.compare(0, 6, "write ") == 0)
        calls.insert(calls.end(), {SYS_write, SYS_pwrite64});
    return calls;
}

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
    case SYS_write:
    case SYS_pwrite64:
        return {"write", {NameIn(pid, 0, long(int(a[0])))}};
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
// filter, prints each step of the recovery ("step <n> <call> <name below
// Resources>"), and ends as the launcher ended.
[[noreturn]] void AnswerSteps(int socket, pid_t launcher, StepFault const& fault)
{
    int steps = 0, seen = 0;
    bool inRecovery = false, recovered = false, marked = false;
    std::string touch; // the journal to touch at the launcher's next call
    int const status = AnswerCallsUntilTheProgramEnds(
        socket, launcher,
        [&](seccomp_notif const& call)
        {
            if (pid_t(call.pid) != launcher)
                return 0;
            auto const [what, names] = Described(call);
            std::string below;
            for (std::string const& name : names)
                if (below.empty())
                    below = BelowResources(name);
            if (below.empty())
                return 0;
            if (!touch.empty())
                utimensat(AT_FDCWD, touch.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            touch.clear();
            std::string shown = what + " " + Steady(below);
            for (size_t i = 1; i < names.size(); ++i)
                shown += " " + Steady(BelowResources(names[i]));
            if (!fault.markOn.empty() && !marked && shown == fault.markOn)
            {
                marked = true;
                close(open(fault.marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            }
            if (!fault.call.empty())
                return shown == fault.call && ++seen == fault.nth ? fault.error : 0;
            inRecovery = inRecovery || below == "Update.journal";
            if (!inRecovery || recovered)
                return 0;
            if (below == "NimbrelSolution.so")
            {
                recovered = true;
                return 0;
            }
            std::fprintf(stderr, "step %d %s\n", ++steps, shown.c_str());
            if (steps != fault.step)
                return 0;
            if (fault.kill)
            {
                // Held in the call, unanswered: it dies there, the call never
                // made.
                kill(launcher, SIGKILL);
                return kLeaveUnanswered;
            }
            if (fault.touch)
                touch = names[0];
            return EIO;
        });
    EndAs(status);
}

char const kQuitAtTheStartScreen[] = "wait 0.5\ncommand quit\n";

// A bundle of the real library, on a plain install or a shared one (the
// Resources folder root's and sticky, the Channel set root's, the launcher
// run by another account). As a mix: a launcher was killed as it put the
// staged Channel set in place: the new Lumaro set (of version 13) is in, the
// Channel set still staged, and the journal says "apply"; the installed
// Lumaro set (version 12) processes the package as the catalogue is entered,
// and the package of version 13 waits. Else the install is whole and its
// package (a Lumaro set of version 13 and a Channel set) waits for the
// catalogue to be entered.
struct MixScene
{
    LauncherBundle bundle;
    std::string const res = bundle.Resources() + "/";
    bool shared = false;
    std::string package, oldLumaro, channel, application;
    struct stat channelFile = {}, applicationFile = {};

    // False with the reason when the scene cannot be made here.
    bool Prepare(bool sharedInstall, std::string* why, bool mix = true)
    {
        shared = sharedInstall;
        if (!bundle.Ready())
            return *why = "the sample bundle is not built in " + SampleBundleDir(), false;
        if (shared && geteuid() != 0)
            return *why = "a shared install needs root to give the install's folder and a set to root", false;
        // The sets and the packages are the same in every scene: made once.
        static std::vector<std::string> made; // the old Lumaro set, the new one, the packages
        if (made.empty())
        {
            std::string const madePackage = PrepareBundleThatUpdatesOnEntry(bundle);
            fs::copy_file(res + "Lumaro.dat", bundle.Path("new.dat"));
            RewriteLumaroDat(bundle.Path("new.dat"), 13, true);
            // The package with a Channel set as well.
            fs::copy_file(madePackage, bundle.Path("channel.qzd"), fs::copy_options::overwrite_existing);
            ChildResult const withChannel =
                RunProgram({PythonProgram(), "-c",
                            "import io, sys, zipfile\n"
                            "inner = io.BytesIO()\n"
                            "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as z:\n"
                            "    z.writestr('Resources/Channel.version.txt', "
                            "'CAssetVersionInfo\\r\\n{\\r\\n\\tVersion Number=2\\r\\n}\\r\\n')\n"
                            "with zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_STORED) as z:\n"
                            "    z.writestr('Channel.upd', inner.getvalue())\n",
                            bundle.Path("channel.qzd")});
            if (withChannel.exitCode != 0)
                return *why = "cannot add a Channel set to the package: " + withChannel.err, false;
            made = {TempDir::ReadFile(res + "Lumaro.dat"), TempDir::ReadFile(bundle.Path("new.dat")),
                    TempDir::ReadFile(madePackage), TempDir::ReadFile(bundle.Path("channel.qzd"))};
        }
        bundle.Agree();
        package = PackagePathOf(bundle);
        fs::create_directories(fs::path(package).parent_path());
        std::ofstream(package, std::ios::binary | std::ios::trunc) << made[mix ? 2 : 3];
        std::ofstream(res + "Lumaro.dat", std::ios::binary | std::ios::trunc) << made[0];
        oldLumaro = made[0];
        channel = TempDir::ReadFile(res + "Channel.dat");
        application = TempDir::ReadFile(res + "Application.dat");
        if (mix)
        {
            BackUpTheInstall(res);
            fs::create_directories(res + "Update");
            std::ofstream(res + "Update/Lumaro.dat", std::ios::binary) << made[1];
            fs::copy_file(res + "Channel.dat", res + "Update/Channel.dat");
        }
        if (shared)
        {
            GiveTo(bundle.Path(""), kNobody);
            GiveTo(bundle.Home().Path(), kNobody);
            if (lchown(res.c_str(), 0, 0) != 0 || chmod(res.c_str(), 01777) != 0 ||
                lchown((res + "Channel.dat").c_str(), 0, 0) != 0 ||
                chmod((res + "Channel.dat").c_str(), 0644) != 0)
                return *why = "cannot give the install to root", false;
        }
        if (mix)
        {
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
                return *why = "the apply did not end at the Channel set: " + ended.Describe() + ended.err,
                       false;
        }
        lstat((res + "Channel.dat").c_str(), &channelFile);
        lstat((res + "Application.dat").c_str(), &applicationFile);
        return true;
    }

    // Runs the launcher with the script, headless (as the other account on
    // a shared install), with its calls answered as fault says (null: no
    // filter at all).
    LauncherRun Run(std::string const& script, StepFault const* fault,
                    std::vector<std::string> const& options) const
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
                    if (!HandCallsOver(ends[1], FilterHandingOver(StepCalls(*fault))))
                        _exit(126);
                    close(ends[1]);
                }
                std::vector<char*> args;
                for (std::string const& a : argv)
                    args.push_back(const_cast<char*>(a.c_str()));
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(127);
            });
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

    // The Channel and Application sets, which no apply here replaced, are
    // the files the install had, never written.
    void ExpectTheSetsNoApplyReplacedUntouched() const
    {
        for (auto const& [name, before, bytes] :
             {std::tuple(std::string("Channel.dat"), channelFile, channel),
              std::tuple(std::string("Application.dat"), applicationFile, application)})
        {
            struct stat now = {};
            ASSERT_EQ(lstat((res + name).c_str(), &now), 0) << name;
            EXPECT_EQ(TempDir::ReadFile(res + name), bytes) << name;
            EXPECT_TRUE(now.st_ino == before.st_ino && now.st_uid == before.st_uid)
                << "the apply never replaced " << name << ": no restore writes it";
        }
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

    // The next start, with the system back: the whole old sets run, nothing
    // is said, no journal is left and the package waits.
    void ExpectTheNextStartRunsTheOldSets() const
    {
        LauncherRun next = Run(kQuitAtTheStartScreen, nullptr, {"--fake-clock"});
        ASSERT_EQ(next.result.exitCode, 0) << next.result.Describe() << next.result.out << next.result.err;
        EXPECT_EQ(next.CountErr("ALERT ("), 0) << next.result.err;
        EXPECT_EQ(next.result.out.find("SYSTEM MESSAGE"), std::string::npos) << next.result.out;
        EXPECT_TRUE(TempDir::ReadFile(res + "Lumaro.dat") == oldLumaro) << "the old sets run";
        struct stat info;
        EXPECT_NE(lstat((res + "Update.journal").c_str(), &info), 0) << "no journal is left";
        EXPECT_TRUE(TempDir::Exists(package)) << "the package waits";
        ExpectTheSetsNoApplyReplacedUntouched();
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
                        nullptr, {});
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
        ExpectTheSetsNoApplyReplacedUntouched();
    }

    // The next starts, with the system back: the first runs the whole old
    // sets, and a start after it takes the package. Where the first leaves
    // the install a start that took the package was shown from (baseline),
    // the same start reads the same install and is not made again.
    void ExpectTheNextStartsWork(std::string const& baseline) const
    {
        ExpectTheNextStartRunsTheOldSets();
        if (!::testing::Test::HasFailure() && State() != baseline)
            ExpectACleanStartTakesThePackage();
    }
};

// The install a start that found the mix leaves, once the next start has run
// on it: what every row that ends on the whole old sets comes to. Empty when
// the scene cannot be made here (why says so).
std::string Baseline(bool shared, std::string* why)
{
    MixScene scene;
    if (!scene.Prepare(shared, why))
        return std::string();
    LauncherRun run = scene.Run(kQuitAtTheStartScreen, nullptr, {"--fake-clock"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    scene.ExpectTheNextStartRunsTheOldSets();
    return scene.State();
}

// The start that took the package from the baseline, as a row of its own.
void ShowThePackageTakenFromTheBaseline(bool shared)
{
    MixScene scene;
    std::string why;
    ASSERT_TRUE(scene.Prepare(shared, &why)) << why;
    LauncherRun run = scene.Run(kQuitAtTheStartScreen, nullptr, {"--fake-clock"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
    scene.ExpectTheNextStartRunsTheOldSets();
    scene.ExpectACleanStartTakesThePackage();
}

// A kill (or a failed call) at every step of the recovery's restore, each
// followed by the next starts; the rows run side by side.
void SweepTheRestore(bool shared, bool kill)
{
    std::vector<std::string> steps;
    std::string baseline;
    {
        MixScene scene;
        std::string why;
        if (!scene.Prepare(shared, &why))
            GTEST_SKIP() << why;
        StepFault const none;
        LauncherRun counted = scene.Run(kQuitAtTheStartScreen, &none, {"--fake-clock"});
        ASSERT_EQ(counted.result.exitCode, 0) << counted.result.Describe() << counted.result.err;
        steps = MixScene::Steps(counted);
        // The set is put back before the journal goes, and the staged folder
        // only after it; the restore writes no journal of its own, and never
        // the Channel set, which equals its copy.
        auto const at = [&](std::string const& step)
        { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
        long const lumaro = at("rename .Lumaro.dat.~nimbreltmp.* Lumaro.dat");
        long const removed = at("unlink Update.journal");
        long const staged = at("unlink Update/Channel.dat");
        ASSERT_LT(staged, long(steps.size())) << ::testing::PrintToString(steps);
        EXPECT_TRUE(lumaro < removed && removed < staged) << ::testing::PrintToString(steps);
        for (std::string const& step : steps)
        {
            EXPECT_TRUE(step.compare(0, 6, "rename") != 0 || step.find("Update.journal") == std::string::npos)
                << step;
            EXPECT_EQ(step.find("Channel.dat.~nimbreltmp"), std::string::npos) << step;
        }
        EXPECT_EQ(TempDir::ReadFile(scene.res + "Lumaro.dat"), scene.oldLumaro);
        scene.ExpectTheSetsNoApplyReplacedUntouched();
        scene.ExpectTheNextStartRunsTheOldSets();
        baseline = scene.State();
    }
    if (baseline.empty())
        return;
    // Row 0 takes the package from the baseline; then each step; then, for
    // failed calls, the journal's removal failing while its times change.
    struct Row
    {
        int step;
        bool touch;
    };
    std::vector<Row> rows = {{0, false}};
    for (size_t step = 1; step <= steps.size(); ++step)
        rows.push_back({int(step), false});
    size_t const removal =
        size_t(std::find(steps.begin(), steps.end(), "unlink Update.journal") - steps.begin());
    if (!kill && removal < steps.size())
        rows.push_back({int(removal + 1), true});
    auto const runRow = [&](size_t i)
    {
        Row const& row = rows[i];
        if (row.step == 0)
            return ShowThePackageTakenFromTheBaseline(shared);
        std::string const& what = steps[size_t(row.step) - 1];
        SCOPED_TRACE(std::string(kill ? "killed at " : "failed ") + what + " (step " +
                     std::to_string(row.step) + ")" + (row.touch ? ", the journal touched" : ""));
        MixScene scene;
        std::string why;
        ASSERT_TRUE(scene.Prepare(shared, &why)) << why;
        StepFault fault;
        fault.step = row.step;
        fault.kill = kill;
        fault.touch = row.touch;
        LauncherRun run = scene.Run(kQuitAtTheStartScreen, &fault, {"--fake-clock"});
        std::vector<std::string> const made = MixScene::Steps(run);
        ASSERT_GE(made.size(), size_t(row.step)) << run.result.err;
        ASSERT_EQ(made[size_t(row.step) - 1], what) << "the faulted call is the step meant";
        struct stat info;
        bool const journal = lstat((scene.res + "Update.journal").c_str(), &info) == 0;
        bool const old = TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro;
        if (kill)
        {
            EXPECT_TRUE(!run.result.exited && run.result.signal == SIGKILL) << run.result.Describe();
        }
        else
        {
            ASSERT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
            EXPECT_EQ(run.result.err.find("must be reinstalled"), std::string::npos) << run.result.err;
            // What the player is told is true: a restore promised for the
            // next start is one a journal left asks for.
            std::istringstream err(run.result.err);
            for (std::string line; std::getline(err, line);)
                if (line.find("ALERT (") != std::string::npos ||
                    line.find("Initialize Failed") != std::string::npos)
                {
                    EXPECT_NE(line.find(std::string("(") + std::strerror(EIO) + ")"), std::string::npos)
                        << line;
                    EXPECT_TRUE(journal || line.find("next start") == std::string::npos) << line;
                }
            if (run.result.exitCode == 0)
            {
                EXPECT_EQ(run.CountErr("QV_Initialize failed"), 0) << run.result.err;
                EXPECT_TRUE(old) << "the library ran on the old sets";
                EXPECT_LE(run.CountErr("ALERT ("), 1) << run.result.err;
                if (journal)
                {
                    EXPECT_EQ(run.CountErr("ALERT ("), 1) << "a journal left is said" << run.result.err;
                }
                if (run.CountErr("ALERT (") == 1)
                {
                    EXPECT_EQ(run.CountErr("): the data sets are back as they were\n"), 0);
                    EXPECT_NE(run.result.err.find("): the data sets are back as they were\n"),
                              std::string::npos)
                        << "said as it is, and nothing promised" << run.result.err;
                }
            }
            else
            {
                // No session on sets that are not whole, nor on a journal the
                // system would not let be read: the notice names the file and
                // the error. A record the restore cannot write stops nothing.
                EXPECT_EQ(run.result.exitCode, 255) << run.result.err;
                EXPECT_EQ(
                    run.CountErr("The game cannot run due to an internal error -- Initialize Failed with: " +
                                 scene.res),
                    1)
                    << run.result.err;
                EXPECT_TRUE(journal) << "the journal stays for the next start";
                EXPECT_TRUE(!old || what == "open Update.journal")
                    << "the sets are whole: the library runs on them" << run.result.err;
                EXPECT_TRUE(what.find("Update.journal") == std::string::npos || what == "open Update.journal")
                    << "a record the restore cannot write stops no session" << run.result.err;
            }
        }
        // What the journal says is true: without it, the old sets.
        if (!journal)
        {
            EXPECT_TRUE(old);
        }
        EXPECT_TRUE(TempDir::Exists(scene.package)) << "a restore keeps the package";
        scene.ExpectTheSetsNoApplyReplacedUntouched();
        scene.ExpectTheNextStartsWork(baseline);
    };
    RunRowsSideBySide(rows.size(), runRow);
}
} // namespace

// The restore's journal named the sets the apply's had named, and the
// staged folder went before the journal: ended between the two, the next
// start took every named set for replaced and wrote the Channel set the
// apply never replaced (on a shared install, where that set is not the
// launcher's to write, every start refused to run). Then the restore wrote a
// journal of its own before it touched a set, and a failed write of it
// ended the session on sets it could have made whole. Now it writes only the
// sets that differ from their copy, and needs no journal of its own.
TEST(SystemUpdateJournal, AKillAtAnyStepOfTheRestoreLeavesAStartThatRunsTheOldSetsAndTakesThePackage)
{
    SweepTheRestore(false, true);
}

// Also: a failed removal of the journal after a whole restore, with the
// journal touched before the launcher looked again, stopped the game; a
// failed sync after the journal's removal promised a restore at the next
// start that never came.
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

namespace
{
// Over a real mix (the new Lumaro set in, the Channel set still staged),
// a journal that vouches for nothing: a line naming the sets that the
// launcher would never write, the journal an earlier launcher left where
// its restore was stuck (the sets whole, "Update" gone, the journal
// naming a set the apply never replaced), something that is no journal
// at its name. Each had every backed-up set put back, the Application
// and Channel sets too, which no apply replaced: on a shared install,
// where the Channel set is not the launcher's to write, every start
// ended with 255; the earlier launcher's journal did the same; and a
// folder or a pipe at the journal's name was taken for none, and the
// library ran the mix. Now the sets answer for such a journal: only the
// set that differs from its copy is written. A line as the launcher
// writes it still has only the sets it names put back. The rows run side by
// side, beside one that takes the package from the install they all come
// to.
void AnswerJournalsThatCannotVouch(bool shared)
{
    struct
    {
        char const* what;
        std::string journal; // "" with a plant
        void (*plant)(MixScene const&);
    } const table[] = {
        {"a set named twice", "apply\nreplaces Lumaro.dat Lumaro.dat\n", nullptr},
        {"a line ending in CRLF", "apply\nreplaces Lumaro.dat Channel.dat\r\n", nullptr},
        {"no final newline", "apply\nreplaces Lumaro.dat Channel.dat", nullptr},
        {"a line cut in a name", "apply\nreplaces Lumaro.dat Chan", nullptr},
        {"a damaged byte in a name",
         std::string("apply\nreplaces Lum\xff"
                     "ro.dat Channel.dat\n"),
         nullptr},
        {"a set no install has", "apply\nreplaces Lumaro.dat Palette.dat\n", nullptr},
        {"tabs", "apply\nreplaces\tLumaro.dat\tChannel.dat\n", nullptr},
        {"no space after the word", "apply\nreplacesLumaro.dat\n", nullptr},
        {"the word alone", "apply\nreplaces\n", nullptr},
        {"a second line", "apply\nreplaces Lumaro.dat Channel.dat\nreplaces Channel.dat\n", nullptr},
        {"an earlier launcher's journal, stuck where its restore ended", "",
         [](MixScene const& s)
         {
             fs::remove(s.res + "Lumaro.dat");
             std::ofstream(s.res + "Lumaro.dat", std::ios::binary) << s.oldLumaro;
             fs::remove_all(s.res + "Update");
             std::ofstream(s.res + "Update.journal", std::ios::trunc)
                 << "restore\nreplaces Lumaro.dat Channel.dat\n";
         }},
        {"a folder at the journal's name", "",
         [](MixScene const& s)
         {
             fs::remove(s.res + "Update.journal");
             fs::create_directories(s.res + "Update.journal");
             std::ofstream(s.res + "Update.journal/inside") << "apply\n";
         }},
        {"a pipe at the journal's name", "",
         [](MixScene const& s)
         {
             fs::remove(s.res + "Update.journal");
             mkfifo((s.res + "Update.journal").c_str(), 0644);
         }},
        // As the launcher writes them.
        {"the sets the apply replaces", "apply\nreplaces Lumaro.dat Channel.dat\n", nullptr},
        {"the set the apply replaced", "apply\nreplaces Lumaro.dat\n", nullptr},
    };
    std::string why;
    std::string const baseline = Baseline(shared, &why);
    if (baseline.empty())
        GTEST_SKIP() << why;
    auto const runRow = [&](size_t i)
    {
        if (i == std::size(table))
            return ShowThePackageTakenFromTheBaseline(shared);
        auto const& row = table[i];
        SCOPED_TRACE(row.what);
        MixScene scene;
        std::string why;
        ASSERT_TRUE(scene.Prepare(shared, &why)) << why;
        if (row.plant)
            row.plant(scene);
        else
            std::ofstream(scene.res + "Update.journal", std::ios::binary | std::ios::trunc) << row.journal;
        // On a shared install what the launcher wrote is its account's.
        if (shared)
        {
            std::string const journal = scene.res + "Update.journal";
            if (fs::is_directory(fs::symlink_status(journal)))
                GiveTo(journal, kNobody);
            ASSERT_EQ(lchown(journal.c_str(), kNobody.user, kNobody.group), 0);
            ASSERT_EQ(lchown((scene.res + "Lumaro.dat").c_str(), kNobody.user, kNobody.group), 0);
        }
        struct stat lumaro = {};
        ASSERT_EQ(lstat((scene.res + "Lumaro.dat").c_str(), &lumaro), 0);
        bool const wasOld = TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro;

        LauncherRun run = scene.Run(kQuitAtTheStartScreen, nullptr, {"--fake-clock"});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("QV_Initialize failed"), 0) << run.result.err;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro) << "never a mix";
        struct stat info, lumaroNow = {};
        EXPECT_NE(lstat((scene.res + "Update.journal").c_str(), &info), 0) << "nothing is left at its name";
        EXPECT_TRUE(TempDir::Exists(scene.package));
        scene.ExpectTheSetsNoApplyReplacedUntouched();
        ASSERT_EQ(lstat((scene.res + "Lumaro.dat").c_str(), &lumaroNow), 0);
        EXPECT_EQ(lumaroNow.st_ino != lumaro.st_ino, !wasOld)
            << "the Lumaro set is written only where it differs";
        scene.ExpectTheNextStartsWork(baseline);
    };
    RunRowsSideBySide(std::size(table) + 1, runRow);
}
} // namespace

TEST(SystemUpdateJournal, AJournalThatCannotVouchIsAnsweredByTheSetsAndNoSetEqualToItsCopyIsWritten)
{
    AnswerJournalsThatCannotVouch(false);
}

// Resources root's and sticky, the Channel set root's, the launcher run by
// another account: every start ended with 255, the Channel set not the
// launcher's to write.
TEST(SystemUpdateJournal,
     OnASharedInstallAJournalThatCannotVouchIsAnsweredByTheSetsAndNoSetEqualToItsCopyIsWritten)
{
    AnswerJournalsThatCannotVouch(true);
}

TEST(SystemUpdateJournal, OnASharedInstallARestoreRunsTheWholeOldSetsWhateverRecordItCannotWrite)
{
    // Resources root's and sticky, the Channel set root's, the launcher run
    // by another account: a package that brings a new Lumaro set and a new
    // Channel set passes its trial, and the launcher's rename of the Channel
    // set is refused. The restore wrote a journal of its own first: where
    // that write failed (no room, the disk failing, its rename failing), it
    // touched nothing, the library was not started again ("must be
    // reinstalled") and the mix stayed until the next start. Now the restore
    // needs no record of its own: the whole old sets run in every row, the
    // refusal said once, and the package waits for a start that may put it
    // in place.
    if (geteuid() != 0)
        GTEST_SKIP() << "a shared install needs root to give the install's folder and a set to root";
    struct
    {
        char const* what;
        char const* call; // the call that fails its second time (the apply's journal is the first)
        int error;
    } const table[] = {
        {"no room for the restore's journal", "write .Update.journal.~nimbreltmp.*", ENOSPC},
        {"the disk failing its write", "write .Update.journal.~nimbreltmp.*", EIO},
        {"the disk failing its rename", "rename .Update.journal.~nimbreltmp.* Update.journal", EIO},
        {"every call going through", "", 0},
    };
    auto const runRow = [&](size_t i)
    {
        auto const& row = table[i];
        SCOPED_TRACE(row.what);
        MixScene scene;
        std::string why;
        ASSERT_TRUE(scene.Prepare(true, &why, false)) << why;
        StepFault fault;
        fault.call = *row.call ? row.call : "none";
        fault.nth = 2;
        fault.error = row.error;
        // The apply's rename of the Channel set is the last call before the
        // restore, the library's start again and the session's next frame.
        fault.markOn = "rename Update/Channel.dat Channel.dat";
        fault.marker = scene.bundle.Path("apply-ended");
        LauncherRun run = scene.Run(std::string(kClickOtherGames) + "\nwait 200 until file " + fault.marker +
                                        "\nwait 1\ncommand quit\n",
                                    &fault, {});
        ASSERT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.out << run.result.err;
        ASSERT_TRUE(TempDir::Exists(fault.marker)) << "the apply came" << run.result.err;
        EXPECT_EQ(run.result.err.find("must be reinstalled"), std::string::npos) << run.result.err;
        EXPECT_EQ(run.result.out.find("SYSTEM MESSAGE"), std::string::npos) << run.result.out;
        EXPECT_EQ(run.CountErr("ALERT ("), 1) << run.result.err;
        EXPECT_EQ(
            run.CountErr("Update Not Finished -- " + scene.res +
                         "Update/Channel.dat could not be put in place (" + std::strerror(EPERM) +
                         "): the data sets are back as they were, and the update is left for a later try"),
            1)
            << run.result.err;
        EXPECT_TRUE(TempDir::ReadFile(scene.res + "Lumaro.dat") == scene.oldLumaro) << "the old sets run";
        struct stat info;
        EXPECT_NE(lstat((scene.res + "Update.journal").c_str(), &info), 0);
        EXPECT_TRUE(TempDir::Exists(scene.package)) << "the package waits";
        scene.ExpectTheSetsNoApplyReplacedUntouched();
        scene.ExpectTheNextStartRunsTheOldSets();
    };
    RunRowsSideBySide(std::size(table), runRow);
}
