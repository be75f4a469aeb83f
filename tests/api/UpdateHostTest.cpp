// An update taken by a C host written from the header alone (update_host),
// whatever the host does around the library: SIGCHLD ignored or every child
// reaped, the session entered by a thread that then ends, a forked copy that
// calls exit, standard descriptors closed, process descriptors or signals
// through them refused by a sandbox; once the library is shut down no child
// of it is left, not even an ended one. A trial that ends for a reason that
// is not the sets' own (its process killed from outside, a trial program
// that reports nonsense) keeps the package and says why; a report that
// floods never holds up a frame; leaving while the trial runs ends it
// without waiting for it; a refusal longer than a line still refuses. What
// the system refuses (space, limits, memory, descriptors) keeps the package
// and says what was refused; a second copy of the game on the same install
// leaves the first one's update alone; the backup is made before the host
// hears that the new sets passed, and never while the host's journal
// stands. Where a sandbox refuses every signal, leaving waits neither for a
// trial nor for the backup.
#include "EndlessPage.h"
#include "HostOutput.h"
#include "LibraryHost.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "api/update/UpdateBackup.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/FrameCacheFile.h"

#include "tests/api/HostProcesses.h"
#include "tests/support/HostSandbox.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
int const kApplicationID = 4321;

std::string UpdateHost()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tests/api_update_host";
}

std::string Read(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A bundle with the sample's data sets whose catalogue processes the package
// as it opens, and a package with a new Channel set.
struct HostScene
{
    ScopedEnv frameTime{"NIMBREL_TEST_FRAME_SECONDS", "0.083"};
    LibraryBundle bundle;
    std::string layout; // the bundle's layout form, as installed
    std::string package;

    HostScene()
    {
        bundle.AddBuiltSampleDataSets();
        TempDir stage;
        std::filesystem::copy(BuiltSampleStage("Lumaro"), stage.Path(),
                              std::filesystem::copy_options::recursive);
        std::string const layoutPath = stage.Path("Resources/QVReferralLayout.guiform.txt");
        layout = Read(layoutPath);
        std::string const firstPage = "Control Name=Catalogue\r\n";
        size_t const at = layout.find(firstPage);
        if (at == std::string::npos)
            throw std::runtime_error("the sample's catalogue page is missing");
        layout.insert(at + firstPage.size(),
                      "\t\t\tEnter Action=CFormActionProcessUpdateFile\r\n\t\t\t{\r\n\t\t\t}\r\n");
        stage.WriteFile("Resources/QVReferralLayout.guiform.txt", layout);
        bundle.AddSampleDataSet("Lumaro.dat", stage.Path());

        TempDir packages;
        PackDataSet(packages.Path("Channel.upd"),
                    {{"Resources/Channel.version.txt", VersionRecordFile(77, "from the package")}});
        std::filesystem::create_directories(bundle.UserDataFolder(kApplicationID) + "Update");
        package = bundle.UserDataFolder(kApplicationID) + "Update/Update.qzd";
        PackDataSet(package, {{"Channel.upd", Read(packages.Path("Channel.upd"))}, {"ReadMe.txt", "new"}});
    }

    ChildResult Run(std::string const& way) const
    {
        return RunProgram({UpdateHost(), bundle.LibraryPath(), std::to_string(kApplicationID), way}, "", 240);
    }

    // The package with these update sets (member name -> the set's members)
    // and a note.
    void WritePackage(std::map<std::string, std::map<std::string, std::string>> const& sets)
    {
        TempDir packages;
        std::map<std::string, std::string> members = {{"ReadMe.txt", "new"}};
        for (auto const& set : sets)
        {
            PackDataSet(packages.Path(set.first), set.second);
            members[set.first] = Read(packages.Path(set.first));
        }
        PackDataSet(package, members);
    }

    // Puts a program of the test's own where the library looks for its trial
    // program.
    void ReplaceTrialProgram(std::string const& script) const
    {
        std::string const path = bundle.Resources() + "/NimbrelTrial";
        unlink(path.c_str());
        std::ofstream(path) << script;
        chmod(path.c_str(), 0755);
    }

    bool StagedLeftOver() const { return std::filesystem::exists(bundle.Resources() + "/Update"); }

    // Whether this process (another than the host's) takes the install's
    // lock on updates within ten seconds; it lets it go at once. What holds
    // it may be a process that was just told to end.
    bool LockIsFree() const
    {
        std::string const lock = bundle.Resources() + "/Update.lock";
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            int const fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            bool const taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0)
                close(fd);
            if (taken)
                return true;
            usleep(20000);
        }
        return false;
    }
};
} // namespace

TEST(UpdateHost, TheUpdateIsTakenWhateverTheHostDoesAroundTheLibrary)
{
    for (char const* way :
         {"plain", "ignore-sigchld", "reap-signal", "reap-thread", "thread-enters", "fork-exit",
          // The library's own pipes may be the host's standard descriptors.
          "close-standard", "close-output,debug",
          // A sandbox that refuses process descriptors, or signals through
          // them.
          "refuse-process-descriptors", "refuse-process-descriptors,reap-signal", "refuse-signals"})
    {
        SCOPED_TRACE(way);
        HostScene scene;
        ChildResult r = scene.Run(way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("required 1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nchildren 0\n"), std::string::npos) << "nothing left unreaped\n" << r.out;
        // The new sets are staged and the install backed up: the host puts
        // them in place, and deletes the package once they are.
        EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Channel.dat"));
        EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Backup/Channel.dat"));
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"));
        EXPECT_TRUE(std::filesystem::exists(scene.package));
    }
}

TEST(UpdateHost, TheFrameThatTakesAPackageOnlyStartsTheTrialProgram)
{
    // A damaged package, and a trial program that notes what it was given
    // and never answers. The package is checked by the program, not on the
    // frame that took it: every frame returns with the package as it was,
    // nothing refused, and leaving keeps it.
    HostScene scene;
    std::string bytes = Read(scene.package);
    size_t const at = bytes.find("from the package");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'F';
    std::ofstream(scene.package, std::ios::binary | std::ios::trunc) << bytes;
    std::string const given = scene.bundle.Resources() + "/given.txt";
    scene.ReplaceTrialProgram("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + given +
                              "'\nexec sleep 600\n");
    ChildResult r = scene.Run("frames:40");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_NE(r.out.find("frames 40\nrequired 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    EXPECT_EQ(Read(scene.package), bytes) << "the package stays as it was";
    EXPECT_FALSE(scene.StagedLeftOver());
    // The program was given the package, under a name of its own that is
    // the same file, gone once the trial has ended.
    std::vector<std::string> arguments;
    std::ifstream in(given);
    for (std::string line; std::getline(in, line);)
        arguments.push_back(line);
    ASSERT_EQ(arguments.size(), 8u) << Read(given);
    EXPECT_EQ(arguments[0], scene.bundle.Resources() + "/Update/Trial");
    std::string const packageFolder = scene.bundle.UserDataFolder(kApplicationID) + "Update/";
    EXPECT_EQ(arguments[7].substr(0, packageFolder.size()), packageFolder) << arguments[7];
    EXPECT_FALSE(std::filesystem::exists(arguments[7]));
    EXPECT_EQ(std::filesystem::directory_iterator(packageFolder)->path().filename(), "Update.qzd");
}

TEST(UpdateHost, ADamagedPackageIsRefusedByTheTrialProgram)
{
    HostScene scene;
    std::string bytes = Read(scene.package);
    size_t const at = bytes.find("from the package");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'F';
    std::ofstream(scene.package, std::ios::binary | std::ios::trunc) << bytes;
    ChildResult r = scene.Run("plain");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_NE(r.out.find("required 0\nerror The update package was refused: \"Update.qzd/Channel.upd\" is "
                         "damaged: its CRC-32 does not match."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a damaged package goes";
    EXPECT_FALSE(scene.StagedLeftOver());
    EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
}

TEST(UpdateHost, ATrialEndedFromOutsideKeepsThePackageAndSaysWhy)
{
    // The system ends a trial that reaches the hard limit of processor time
    // the host was given (the trial's page never finishes coming up) by the
    // same signal as a kill from outside, and the time a wait reports for
    // it may fall short of the limit: the limit is named, and a kill under
    // a limit not reached is still one from outside, as is a SIGXCPU
    // another process sends.
    struct
    {
        char const* way;
        bool endless; // the package brings a page that never finishes coming up
        char const* says; // "%": the hard limit the host printed
    } const table[] = {
        {"kill-trial", false, "the trial was ended from outside (signal 9)"},
        {"kill-program", false, "the trial of the new data sets ended without a verdict"},
        {"cpu-hard:2", true, "the trial reached the processor-time limit the host set (% s) while it tried "},
        {"cpu-hard:600,kill-trial", false, "the trial was ended from outside (signal 9)"},
        {"xcpu-trial", false, "the trial was ended from outside (signal 24)"},
        {"cpu-hard:600,xcpu-trial", false, "the trial was ended from outside (signal 24)"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.way);
        HostScene scene;
        if (row.endless)
        {
            std::map<std::string, std::string> forms;
            for (auto const& form : FormsOfAnEndlessPage())
                forms.insert(form);
            scene.WritePackage({{"Lumaro.upd", forms}});
        }
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("required 0\n"), std::string::npos) << r.out;
        std::string says = row.says;
        if (says.find('%') != std::string::npos)
            says.replace(says.find('%'), 1, LineOf(r.out, "cpu-hard ").substr(9));
        EXPECT_NE(r.out.find("error The update could not be tried: " + says), std::string::npos) << r.out;
        EXPECT_EQ(Read(scene.package), before) << "the package is kept for the next try";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left, not even an empty folder";
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
    }
}

TEST(UpdateHost, ATrialProgramThatGivesNoVerdictKeepsThePackage)
{
    struct
    {
        char const* what;
        char const* script;
    } const table[] = {
        {"nonsense, then status 0", "#!/bin/sh\necho 'K ' >&3\necho 'the sets are fine' >&3\nexit 0\n"},
        {"nothing, then status 1", "#!/bin/sh\nexit 1\n"},
        {"a killed program", "#!/bin/sh\nkill -9 $$\n"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        scene.ReplaceTrialProgram(row.script);
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run("plain");
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("required 0\n"), std::string::npos) << r.out;
        EXPECT_NE(
            r.out.find("error The update could not be tried: the trial of the new data sets ended without "
                       "a verdict"),
            std::string::npos)
            << r.out;
        EXPECT_EQ(Read(scene.package), before);
        EXPECT_FALSE(scene.StagedLeftOver());
    }
}

TEST(UpdateHost, TheTrialProgramStartsWithEverySignalAtItsDefaultAndNoneBlocked)
{
    // It got the C library's own signals (32 and 33) ignored. The host
    // ignores SIGPIPE and SIGXFSZ and blocks every signal, as a program of
    // ours or a host of its own may. The stand-in trial program notes its
    // state as it starts (read by the shell itself: one that forks blocks
    // every signal for a moment) and ends without a verdict.
    HostScene scene;
    TempDir noted;
    std::string const status = noted.Path("status");
    scene.ReplaceTrialProgram(
        "#!/bin/sh\nwhile IFS= read -r l; do printf '%s\\n' \"$l\"; done < /proc/$$/status > '" + status +
        "'\nexit 1\n");
    std::string const before = Read(scene.package);
    std::vector<std::string> const argv = {UpdateHost(), scene.bundle.LibraryPath(),
                                           std::to_string(kApplicationID), "plain"};
    std::vector<char*> const arguments = ArgumentVector(argv);
    ChildResult const r = RunInChild(
        [&]
        {
            sigset_t every;
            sigfillset(&every);
            if (signal(SIGPIPE, SIG_IGN) == SIG_ERR || signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
                sigprocmask(SIG_BLOCK, &every, nullptr) != 0)
                _exit(125);
            execv(arguments[0], arguments.data());
            _exit(127);
        },
        240);
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_NE(
        r.out.find(
            "error The update could not be tried: the trial of the new data sets ended without a verdict"),
        std::string::npos)
        << r.out;
    std::string const shown = Read(status);
    EXPECT_EQ(SignalsShown(shown, "SigIgn"), std::vector<int>()) << shown;
    EXPECT_EQ(SignalsShown(shown, "SigBlk"), std::vector<int>()) << shown;
    EXPECT_EQ(Read(scene.package), before);
    EXPECT_FALSE(scene.StagedLeftOver());
}

TEST(UpdateHost, AReportThatFloodsNeverHoldsUpAFrame)
{
    // The program writes its report as fast as it can, forever. Every frame
    // returns (the host's watchdog ends it after a minute without one), and
    // leaving ends the program.
    HostScene scene;
    scene.ReplaceTrialProgram("#!/bin/sh\nexec yes 'O flood of lines without end' >&3\n");
    std::string const before = Read(scene.package);
    ChildResult r = scene.Run("frames:40");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_NE(r.out.find("frames 40\nrequired 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(Read(scene.package), before);
    EXPECT_FALSE(scene.StagedLeftOver());
}

TEST(UpdateHost, LeavingWhileTheTrialRunsEndsItWithoutWaitingForIt)
{
    // The trial's own process is stopped: it never ends by itself, and only
    // the end of the report tells its program to end it where no signal
    // reaches the program.
    for (char const* way : {"stop-trial,frames:3", "stop-trial,frames:3,refuse-signals",
                            "stop-trial,frames:3,refuse-process-descriptors"})
    {
        SCOPED_TRACE(way);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("frames 3\nrequired 0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nchildren 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(Read(scene.package), before) << "the package is kept for the next try";
        EXPECT_FALSE(scene.StagedLeftOver());
    }
}

TEST(UpdateHost, ARefusalLongerThanALineStillRefusesThePackage)
{
    // A page of the package's layout form shows a footer no set holds; the
    // refusal names the page, and the loader's complaint names the footer.
    struct
    {
        char const* what;
        size_t page, footer; // the lengths of their names
    } const table[] = {
        {"the page's name and the complaint each within a line, the two together not", 3500, 300},
        {"a complaint longer than a line", 40, 5000},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        std::string const page(row.page, 'P');
        std::string layout = scene.layout;
        std::string const count = "\t\tItem Count=7\r\n";
        std::string const firstGame =
            "\t\tField=CFormFrameControl\r\n\t\t{\r\n\t\t\tControl Name=EmberKeep\r\n";
        size_t const countAt = layout.find(count);
        ASSERT_NE(countAt, std::string::npos);
        layout.replace(countAt, count.size(), "\t\tItem Count=8\r\n");
        size_t const gameAt = layout.find(firstGame);
        ASSERT_NE(gameAt, std::string::npos);
        layout.insert(gameAt, "\t\tField=CFormFrameControl\r\n\t\t{\r\n\t\t\tControl Name=" + page +
                                  "\r\n\t\t\tFull Screen=1\r\n\t\t\tChild Controls=Array\r\n\t\t\t{\r\n"
                                  "\t\t\t\tItem Count=1\r\n\t\t\t\tChild Control=CFormEmbeddedForm\r\n"
                                  "\t\t\t\t{\r\n\t\t\t\t\tControl Name=Footer\r\n"
                                  "\t\t\t\t\tEmbedded Form File Name=" +
                                  std::string(row.footer, 'F') + "\r\n\t\t\t\t}\r\n\t\t\t}\r\n\t\t}\r\n");
        TempDir packages;
        PackDataSet(packages.Path("Lumaro.upd"), {{"Resources/QVReferralLayout.guiform.txt", layout}});
        PackDataSet(scene.package,
                    {{"Lumaro.upd", Read(packages.Path("Lumaro.upd"))}, {"ReadMe.txt", "new"}});
        ChildResult r = scene.Run("plain");
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        std::string const refused = "required 0\nerror The update package was refused: the page \"" + page +
                                    "\" of the form \"QVReferralLayout\" does not load as installed: ";
        EXPECT_EQ(r.out.substr(0, refused.size()), refused)
            << r.out.substr(0, 100) << "..." << r.out.substr(std::min(r.out.size(), row.page));
        EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
        EXPECT_FALSE(scene.StagedLeftOver());
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
    }
}

namespace
{
// Whether the library and its trial program are built with the address
// sanitizer, which reserves far more address space than any limit allows.
#if defined(__SANITIZE_ADDRESS__)
bool const kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
bool const kAddressSanitizer = true;
#else
bool const kAddressSanitizer = false;
#endif
#else
bool const kAddressSanitizer = false;
#endif
} // namespace

namespace
{
// An update set written by Python's zipfile, names exactly as given: the
// members, then many empty ones ("Resources/Many/<n>.bin"), then one of
// large bytes ("Resources/Large.txt"), a byte of it changed after its
// CRC-32 was stored when damaged is set.
std::string ExactSet(std::vector<std::pair<std::string, std::string>> const& members, unsigned many = 0,
                     size_t large = 0, bool damaged = false)
{
    TempDir dir;
    std::vector<std::string> argv = {
        PythonProgram(),
        "-c",
        "import sys, zipfile\n"
        "path, many, large, damaged = sys.argv[1], int(sys.argv[2]), "
        "int(sys.argv[3]), sys.argv[4] == '1'\n"
        "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as out:\n"
        "    args = sys.argv[5:]\n"
        "    for i in range(0, len(args), 2):\n"
        "        info = zipfile.ZipInfo(args[i], (2020, 5, 17, 10, 30, 0))\n"
        "        out.writestr(info, open(args[i + 1], 'rb').read())\n"
        "    for i in range(many):\n"
        "        out.writestr('Resources/Many/%d.bin' % i, b'')\n"
        "    if large:\n"
        "        with out.open('Resources/Large.txt', 'w', force_zip64=False) as f:\n"
        "            for i in range(0, large, 1 << 20):\n"
        "                f.write(b'l' * min(1 << 20, large - i))\n"
        "if damaged:\n"
        "    with open(path, 'r+b') as f:\n"
        "        f.seek(100 + large // 2)\n"
        "        f.write(b'L')\n",
        dir.Path("set.zip"),
        std::to_string(many),
        std::to_string(large),
        damaged ? "1" : "0"};
    for (size_t i = 0; i < members.size(); ++i)
    {
        argv.push_back(members[i].first);
        argv.push_back(dir.WriteFile("m" + std::to_string(i), members[i].second));
    }
    ChildResult r = RunProgram(argv);
    if (r.exitCode != 0)
        throw std::runtime_error("cannot pack the set: " + r.err);
    return Read(dir.Path("set.zip"));
}

// The members of a data set, as Python's zipfile counts them (folder
// entries left out).
unsigned MembersOf(std::string const& path)
{
    ChildResult r = RunProgram({PythonProgram(), "-c",
                                "import sys, zipfile\n"
                                "print(len([n for n in zipfile.ZipFile(sys.argv[1]).namelist() "
                                "if not n.endswith('/')]))\n",
                                path});
    return unsigned(std::stoul(r.out));
}
} // namespace

TEST(UpdateHost, WhatTheSystemRefusesKeepsThePackageWhatItsOwnBytesCauseRefusesIt)
{
    // Beside each other: what the system refuses keeps the package and the
    // last error says what was refused; whatever the package's own bytes
    // cause refuses it (it goes) and the last error names the member or the
    // merged set, whatever limit the host sets.
    struct Row
    {
        char const* what;
        // The package's Channel set, given the number of members of the
        // installed one.
        std::function<std::string(unsigned installed)> channel;
        // The way the host limits itself, given the sizes of the installed
        // Lumaro set and of the library file.
        std::function<std::string(uintmax_t lumaro, uintmax_t library)> way;
        bool kept;
        std::string says; // in the last error; the whole of it for a refused package
    };
    std::string const version = VersionRecordFile(77, "from the package");
    auto set = [version](std::vector<std::pair<std::string, std::string>> members, unsigned many = 0,
                         size_t large = 0, bool damaged = false)
    {
        members.insert(members.begin(), {"Resources/Channel.version.txt", version});
        return [=](unsigned) { return ExactSet(members, many, large, damaged); };
    };
    auto plain = [](uintmax_t, uintmax_t) { return std::string("plain"); };
    std::string const refused = "The update package was refused: ";
    Row const table[] = {
        {"no room for a set copied out of the package", set({}, 0, 4 << 20),
         [](uintmax_t, uintmax_t) { return "fsize:" + std::to_string(3 << 20); }, true,
         "could not be staged: \"Update.qzd/Channel.upd\" could not be copied to \"Update/Channel.qzd\" (a "
         "limit on the size of files: " +
             std::string(std::strerror(EFBIG)) + ")"},
        // No Channel set: the package brings a small Lumaro set instead.
        {"no room for a merged set", [](unsigned) { return std::string(); },
         [](uintmax_t lumaro, uintmax_t) { return "fsize:" + std::to_string(lumaro / 2); }, true,
         "could not be merged: \"Update/Lumaro.dat\" could not be written (a limit on the size of files: " +
             std::string(std::strerror(EFBIG)) + ")"},
        {"no room for the backup of the install", set({}),
         [](uintmax_t, uintmax_t library) { return "fsize:" + std::to_string(library - 1); }, true,
         "the installed data sets could not be backed up: \"NimbrelSolution.so\" could not be backed up (a "
         "limit on the size of files: " +
             std::string(std::strerror(EFBIG)) + ")"},
        {"no memory for a member loaded whole", set({}, 0, size_t(256) << 20),
         [](uintmax_t, uintmax_t) { return "as:" + std::to_string(128 << 20); }, true, "not enough memory"},
        {"a name with a backslash, as some zip tools write names", set({{"Resources\\Back.bin", "b"}}), plain,
         false,
         refused + "\"Channel.upd/Resources\\\\Back.bin\" cannot go into a data set: its name holds a "
                   "backslash, which a data set's names never do."},
        {"a name with a control character", set({{"Resources/Bell\x07.bin", "b"}}), plain, false,
         refused + "\"Channel.upd/Resources/Bell\\x07.bin\" cannot go into a data set: its name holds a "
                   "control character, which a data set's names never do."},
        {"a folder entry that carries data", set({{"Resources/Folder/", "data"}}), plain, false,
         refused + "\"Channel.upd/Resources/Folder/\" cannot go into a data set: it is a folder entry that "
                   "carries data (4 bytes)."},
        {"two names that differ only in letter case",
         set({{"Resources/ProbeNew.txt", "one"}, {"Resources/PROBENEW.txt", "two"}}), plain, false,
         refused + "\"Channel.upd/Resources/PROBENEW.txt\" and \"Channel.upd/Resources/ProbeNew.txt\" have "
                   "names that differ only in letter case: files are found by name in any letter case, so "
                   "only one of the two could ever be read."},
        // With the installed set's members and the version record, one more
        // than an archive holds.
        {"a merged set of more members than an archive holds",
         [version](unsigned installed) {
             return ExactSet({{"Resources/Channel.version.txt", version}}, 65536 - installed);
         },
         plain, false,
         refused + "the merged set \"Channel.dat\" would hold 65536 members, more than the 65535 an archive "
                   "can hold."},
        // Read whole, it would need more than the host allows.
        {"a large member to load whose bytes do not match its CRC-32", set({}, 0, size_t(150) << 20, true),
         [](uintmax_t, uintmax_t) { return "as:" + std::to_string(128 << 20); }, false,
         refused + "\"Channel.upd/Resources/Large.txt\" is damaged: its CRC-32 does not match."},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        if (kAddressSanitizer && row.way(0, 0).compare(0, 3, "as:") == 0)
        {
            std::printf("skipped \"%s\": the sanitizer's own address space is larger than any limit\n",
                        row.what);
            continue;
        }
        HostScene scene;
        std::string const channel = row.channel(MembersOf(scene.bundle.Resources() + "/Channel.dat"));
        if (channel.empty())
            scene.WritePackage({{"Lumaro.upd", {{"Resources/Extra.bin", "a small addition"}}}});
        else
            PackDataSet(scene.package, {{"Channel.upd", channel}, {"ReadMe.txt", "new"}});
        std::string const before = Read(scene.package);
        std::string const way = row.way(std::filesystem::file_size(scene.bundle.Resources() + "/Lumaro.dat"),
                                        std::filesystem::file_size(scene.bundle.LibraryPath()));
        ChildResult r = scene.Run(way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        std::string const error = LineOf(r.out, "error ");
        if (row.kept)
        {
            EXPECT_NE(error.find(row.says), std::string::npos) << error;
            // Compared whole, not shown: a package may be hundreds of megabytes.
            EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for a later try";
        }
        else
        {
            EXPECT_EQ(error, "error " + row.says);
            EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
        }
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup.partial"));
    }
}

// One part of the table a test: the places where a call fails, then the
// package's own faults; each part runs a few dozen hosts.
class UpdateHostSystemFailure : public testing::TestWithParam<int>
{
};

TEST_P(UpdateHostSystemFailure, ACallTheSystemFailsKeepsThePackageWhateverItsErrorWhatItsOwnBytesCauseRefusesIt)
{
    int const part = GetParam(); // a place of places[], or past them the package's own faults
    // A good package of 5 MB whose large reads or writes a file system that
    // drops fails (a network home folder, a user-space file system), at the
    // check of the package, as its set is copied out and as the set is
    // merged: whatever the error, the package is kept, the last error names
    // it, and the next start, with nothing failing, takes the package. An
    // interrupted call is tried again, but one interrupted every time fails
    // as any other. Beside these, the same package with its own bytes at
    // fault is refused.
    // The sizes each step asks for at once: the check reads in pieces of
    // 64 KB, the copy-out in pieces of 512 KB, the merge writes in pieces of
    // 64 KB (what stdio buffers takes up to 4 KB off a piece, and an
    // interrupted write is tried again with what is left of it, 4 KB less
    // each time). The library's own fonts, read whole, are larger than
    // either span.
    std::string const check = "49152-131072", copy = "262144-655360", merge = "8192-131072";
    struct Place
    {
        char const* what;
        std::string way; // without the error number
        std::string says;
    } const places[] = {
        {"the check reads", "fail-reads:" + check, "\"Update.qzd\" could not be checked"},
        {"the copy-out reads", "fail-reads:" + copy,
         "the new data sets could not be staged: \"Update.qzd/Channel.upd\" could not be copied to "
         "\"Update/Channel.qzd\""},
        {"the copy-out writes", "fail-writes:" + copy,
         "the new data sets could not be staged: \"Update.qzd/Channel.upd\" could not be copied to "
         "\"Update/Channel.qzd\""},
        {"the merge writes", "fail-writes:" + merge,
         "the new data sets could not be merged: \"Update/Channel.dat\" could not be written"},
    };
    std::string large(size_t(5) << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 23);
    std::map<std::string, std::string> const members = {
        {"Resources/Channel.version.txt", VersionRecordFile(77, "from the package")},
        {"Resources/Large.bin", large}};

    // Every error number but an interrupt takes one path, that of a call
    // the system failed (one a file system that drops gives stands for all
    // of them); an interrupt is tried again first: a row for each.
    if (part < int(std::size(places)))
        for (int const error : {ETIMEDOUT, EINTR})
        {
            Place const& place = places[part];
            SCOPED_TRACE(std::string(place.what) + ", " + std::strerror(error));
            HostScene scene;
            scene.WritePackage({{"Channel.upd", members}});
            std::string const before = Read(scene.package);
            ChildResult r = scene.Run(place.way + ":" + std::to_string(error));
            ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
            EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
            std::string const said = LineOf(r.out, "error ");
            EXPECT_NE(said.find(place.says), std::string::npos) << said;
            EXPECT_NE(said.find(std::string(std::strerror(error)) + ")"), std::string::npos) << said;
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
            EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
            EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";

            ChildResult next = scene.Run("plain");
            ASSERT_TRUE(next.exited && next.exitCode == 0) << next.Describe() << next.out << next.err;
            EXPECT_EQ(LineOf(next.out, "required "), "required 1") << next.out;
            EXPECT_EQ(MembersOf(scene.bundle.Resources() + "/Update/Channel.dat"),
                      MembersOf(scene.bundle.Resources() + "/Channel.dat") + 1)
                << "the merged set is staged with the package's member";
        }

    if (part < int(std::size(places)))
        return;
    // The package's own bytes at fault: its set cut short, a byte of its
    // large member changed after its CRC-32 was stored.
    TempDir packages;
    PackDataSet(packages.Path("Channel.upd"), members);
    std::string const whole = Read(packages.Path("Channel.upd"));
    std::string damaged = whole;
    damaged[damaged.size() / 2] ^= 0x20;
    struct
    {
        char const* what;
        std::string set;
        std::string says;
    } const own[] = {
        {"the set cut short", whole.substr(0, whole.size() / 2),
         "\"Channel.upd\" is not an archive of stored members"},
        {"a byte of the large member changed", damaged,
         "\"Channel.upd/Resources/Large.bin\" is damaged: its CRC-32 does not match"},
    };
    for (auto const& row : own)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        PackDataSet(scene.package, {{"Channel.upd", row.set}, {"ReadMe.txt", "new"}});
        ChildResult r = scene.Run("plain");
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        EXPECT_EQ(LineOf(r.out, "error "), "error The update package was refused: " + row.says + ".");
        EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
    }
}

std::string SystemFailurePart(testing::TestParamInfo<int> const& info)
{
    static char const* const names[] = {"TheCheckReads", "TheCopyOutReads", "TheCopyOutWrites", "TheMergeWrites",
                                        "ThePackagesOwnBytes"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(UpdateHost, UpdateHostSystemFailure, testing::Range(0, 5), SystemFailurePart);

TEST(UpdateHost, AFolderTheSystemWillNotMakeForTheTrialKeepsThePackageAndIsNamed)
{
    // A sandbox refuses every new folder once the session is entered: the
    // trial's folder beside the library cannot be made.
    HostScene scene;
    std::string const before = Read(scene.package);
    ChildResult r = scene.Run("refuse-mkdir");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
    EXPECT_NE(LineOf(r.out, "error ").find("the new data sets cannot be laid out for a trial (no permission: " +
                                           std::string(std::strerror(EPERM)) + ")"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Read(scene.package), before) << "the package is kept for the next start";
    EXPECT_FALSE(scene.StagedLeftOver());
}

TEST(UpdateHost, NoDescriptorLeftKeepsThePackage)
{
    // From about what the session needs to about what the whole update
    // needs, counted in descriptors left free as the session is entered
    // (so that a row means the same whatever the host, the library and the
    // sanitizers' runtime hold by then): whichever step meets the limit, the
    // package stays, and the session ends as a session may: the whole
    // catalogue, with the last error saying what was refused where the
    // package was not taken, or the fatal report naming the file the
    // session could not read and the error.
    int checked = 0;
    for (int free = 4; free <= 10; ++free)
    {
        SCOPED_TRACE(free);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run("nofile:+" + std::to_string(free));
        // The sanitizers' runtime checks the type of an object through a
        // pipe of its own; finding no descriptor for it, it reports the
        // object as not of its type, which says nothing of the object.
        if (kAddressSanitizer && r.out.find("sanitizer without descriptors\n") != std::string::npos &&
            r.err.find("object has invalid vptr") != std::string::npos &&
            r.err.find("<memory cannot be printed>") != std::string::npos)
        {
            std::printf("skipped %d free: the sanitizers' runtime had no descriptor left for its own check\n",
                        free);
            continue;
        }
        ++checked;
        EXPECT_EQ(Read(scene.package), before) << r.out;
        std::string const report = LineOf(r.out, "SYSTEM MESSAGE: ");
        if (!report.empty())
        {
            EXPECT_TRUE(r.exited && r.exitCode == 255) << r.Describe() << r.out << r.err;
            std::string const reason = "\" could not be read: the system failed an open (" +
                                       std::string(std::strerror(EMFILE)) + ")";
            size_t const at = report.find(reason);
            ASSERT_NE(at, std::string::npos) << report;
            EXPECT_NE(report.rfind('"', at - 1), std::string::npos) << "the file is named: " << report;
            EXPECT_EQ(LineOf(r.out, "required "), "") << "the session ended there: " << r.out;
            continue;
        }
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        std::string const error = LineOf(r.out, "error ");
        if (LineOf(r.out, "required ") == "required 0")
        {
            EXPECT_EQ(error.find("Extended error information is not available"), std::string::npos) << error;
            EXPECT_EQ(error.find("refused"), std::string::npos) << error;
        }
    }
    EXPECT_GT(checked, 0) << "no limit could be tried";
}

TEST(UpdateHost, ASecondCopyOfTheGameLeavesTheFirstOnesUpdateAlone)
{
    // The first host's trial is held still while a second host of the same
    // install enters the same catalogue with the same package.
    HostScene scene;
    std::string const before = Read(scene.package);
    ChildConversation first;
    ASSERT_TRUE(first.StartProgram(
        {UpdateHost(), scene.bundle.LibraryPath(), std::to_string(kApplicationID), "pause-trial"}, false));
    ASSERT_TRUE(first.ReadUntil("paused\n")) << first.Output();
    ChildResult second = scene.Run("plain");
    ASSERT_TRUE(second.exited && second.exitCode == 0) << second.Describe() << second.out << second.err;
    EXPECT_EQ(LineOf(second.out, "required "), "required 0") << second.out;
    EXPECT_EQ(LineOf(second.out, "error "),
              "error The update is left for a later try: another copy of the game on "
              "this install is processing an update.");
    // What the first host's trial works on is as it left it, also once a
    // second launcher has started on the install and cleared what a killed
    // update would have left.
    EXPECT_FALSE(QVRecoverInterruptedUpdate(scene.bundle.Resources() + "/", scene.package));
    EXPECT_EQ(Read(scene.package), before);
    EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"));

    first.Write("go\n");
    ChildResult r = first.Finish();
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
    EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
    EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Channel.dat"));
    EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Backup/Channel.dat"));
    EXPECT_EQ(Read(scene.package), before) << "the package stays until the host has the new sets in place";

    // Once the first host is gone, the install takes the next update.
    ChildResult third = scene.Run("plain");
    EXPECT_EQ(LineOf(third.out, "required "), "required 1") << third.out;
}

TEST(UpdateHost, TheInstallIsBackedUpBeforeTheHostHearsTheSetsPassed)
{
    // The host draws no frame from the moment the session is entered until
    // the trial program has ended: whatever the backup needs is done by
    // then, and no frame of the host's copies the install.
    HostScene scene;
    ChildResult r = scene.Run("await-program");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_NE(r.out.find("backup 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
    EXPECT_EQ(Read(scene.bundle.Resources() + "/Backup/Channel.dat"),
              Read(scene.bundle.Resources() + "/Channel.dat"));
    EXPECT_EQ(Read(scene.bundle.Resources() + "/Backup/Lumaro.dat"),
              Read(scene.bundle.Resources() + "/Lumaro.dat"));
}

namespace
{
// Fails every look at a name that does not follow a link (lstat, and
// fstatat or statx asked not to follow) with the error, in this process
// from now on, as a file system that drops fails them; true once in force.
bool FailLooksThatDoNotFollow(int error)
{
    sock_filter filter[12];
    int n = LoadCallNumber(filter);
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_newfstatat, 0, 2);
    filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3]));
    filter[n++] = BPF_STMT(BPF_JMP | BPF_JA | BPF_K, 2);
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 3);
    filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]));
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_SYMLINK_NOFOLLOW, 0, 1);
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA));
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return PutFilterInForce(filter, n) == 0;
}
} // namespace

TEST(UpdateBackup, TheHostsJournalKeepsTheBackupAsItIsAndALookTheSystemFailsIsNamed)
{
    // While the host's journal stands, the backup is the only good copy of
    // the install and is not replaced; a look for the journal that the
    // system fails names the failed call's error, not a journal. Each row
    // backs up a small install in a process of its own (the look fails
    // there only).
    struct
    {
        char const* what;
        bool journal;     // the host's journal stands
        int lookFails;    // the error every look that does not follow a link fails with, or 0
        char const* says; // what the failure begins with; empty when the backup is made
    } const table[] = {
        {"the look for the journal fails", false, ESTALE, "\"Update.journal\" could not be looked for ("},
        {"the journal stands", true, 0, "the last update could not be undone yet"},
        {"nothing stands there", false, 0, ""},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        TempDir install;
        install.WriteFile("NimbrelSolution.so", "the library");
        install.WriteFile("Lumaro.dat", "the installed sets");
        if (row.journal)
            install.WriteFile("Update.journal", "installed\n");
        ChildResult r = RunInChild(
            [&]
            {
                std::string failure;
                if (chdir(install.Path().c_str()) != 0 ||
                    (row.lookFails != 0 && !FailLooksThatDoNotFollow(row.lookFails)))
                    std::printf("no filter\n");
                else if (BackupCurrentSystemFilesInPreparationForAnUpdate(&failure))
                    std::printf("backed up\n");
                else
                    std::printf("failed: %s\n", failure.c_str());
            });
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        if (*row.says == '\0')
        {
            EXPECT_EQ(r.out, "backed up\n");
            EXPECT_EQ(Read(install.Path("Backup/Lumaro.dat")), "the installed sets");
            EXPECT_EQ(Read(install.Path("Backup/NimbrelSolution.so")), "the library");
            continue;
        }
        EXPECT_EQ(r.out.find(std::string("failed: ") + row.says), 0u) << r.out;
        if (row.lookFails != 0)
        {
            EXPECT_NE(r.out.find(std::string(std::strerror(row.lookFails)) + ")"), std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find("undone"), std::string::npos) << r.out;
        }
        EXPECT_FALSE(std::filesystem::exists(install.Path("Backup")));
        EXPECT_FALSE(std::filesystem::exists(install.Path("Backup.partial")));
    }
}

TEST(UpdateHost, LeavingTheSessionNeverWaitsForTheTrialProgram)
{
    // The trial program is stopped as the host leaves: it can end only once
    // the host lets it go on, after the entry or the frame that leaves has
    // returned. Where the kill is refused, one that waited for the program
    // would never return. Once let go, the program ends its trial and cleans
    // up; the shut-down reaps it.
    for (char const* way :
         {"leave,frames:3", "leave,frames:3,refuse-signals", "leave,frames:3,refuse-process-descriptors",
          "leave,frames:3,reap-signal", "leave-escape,frames:3,refuse-signals",
          "leave-escape,frames:3,refuse-process-descriptors"})
    {
        SCOPED_TRACE(way);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("left\nframes 3\nrequired 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(LineOf(r.out, "error ").find("refused"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nchildren 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(Read(scene.package), before) << "the package is kept for the next try";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left once the program has ended";
    }
}

TEST(UpdateHost, TheHostsOwnMemoryLimitRunningOutKeepsThePackage)
{
    // A picture of the package's that takes 64 MB decoded (and half that
    // again as the session keeps it), tried under a limit of the host's a
    // little above what the host itself uses: far below the trial's own
    // bound, so it is the host's limit that runs out, not the package that
    // goes past what a trial may take.
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own address space is larger than any limit";
    HostScene scene;
    std::string const settings =
        Read(BuiltSampleStage("Lumaro") + "/Resources/Frames/Inactive Window Texture.txt");
    ASSERT_FALSE(settings.empty());
    scene.WritePackage({{"Lumaro.upd",
                         {{"Cache/Resources/Frames/Big.Frame", OneColourPictureCache(4096)},
                          {"Resources/Frames/Big.txt", settings}}}});
    std::string const before = Read(scene.package);
    ChildResult r = scene.Run("as:" + std::to_string(32 << 20));
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
    std::string const error = LineOf(r.out, "error ");
    EXPECT_NE(error.find("The update could not be tried: "), std::string::npos) << error;
    EXPECT_NE(error.find("the memory limit of the host"), std::string::npos) << error;
    EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for a later try";
    EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
    EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));

    // Without the limit, the same package is taken: nothing of it was at
    // fault.
    ChildResult unlimited = scene.Run("plain");
    ASSERT_TRUE(unlimited.exited && unlimited.exitCode == 0) << unlimited.Describe() << unlimited.out;
    EXPECT_EQ(LineOf(unlimited.out, "required "), "required 1") << unlimited.out;
}

TEST(UpdateHost, ARefusedInitialisationEndsTheUpdateItsSessionStarted)
{
    // The host initialises again with an interface version the library
    // refuses while the update its session started is being tried. The
    // library is then not initialised, and a shut-down would be misuse (the
    // end of a debug host): the refusal itself ends the trial program and
    // reaps it, removes what was staged and lets the install's lock go, so
    // that another copy of the game can take the update; the package stays
    // for it.
    struct
    {
        char const* what;
        char const* way;
        bool stagesAndSleeps; // the trial program stages a set and never ends by itself
    } const table[] = {
        {"the trial program at work", "refuse-again", false},
        {"the same where signals through process descriptors are refused", "refuse-again,refuse-signals",
         false},
        {"a trial program that staged a set", "refuse-again,await-staged", true},
        {"the same in a debug build of the host", "refuse-again,await-staged,debug", true},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        if (row.stagesAndSleeps)
            scene.ReplaceTrialProgram("#!/bin/sh\necho staged > \"$1/../Channel.dat\"\nexec sleep 600\n");
        std::string const before = Read(scene.package);
        ChildConversation host;
        ASSERT_TRUE(host.StartProgram(
            {UpdateHost(), scene.bundle.LibraryPath(), std::to_string(kApplicationID), row.way}, false));
        ASSERT_TRUE(host.ReadUntil("waiting\n", 120)) << host.Output();
        EXPECT_NE(host.Output().find("\nreinit 5\nchildren 0\n"), std::string::npos)
            << "no child of the library is left, not even an ended one\n"
            << host.Output();
        EXPECT_TRUE(scene.LockIsFree()) << "the install's lock is let go";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_EQ(Read(scene.package), before) << "the package is kept for the next try";
        host.Write("go\n");
        ChildResult r = host.Finish();
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
    }
}

namespace
{
// An account of the machine that runs the update host on a shared install:
// another user where the test may make one (as root), otherwise the test's
// own user. Each has a home of its own, with its own data folder (where its
// package is downloaded), settings and configuration.
struct Account
{
    uid_t user;
    gid_t group;
    std::string home;

    std::string DataHome() const { return home + "/data"; }
    std::string Package() const
    {
        return DataHome() + "/NimbrelSolution/Data/" + std::to_string(kApplicationID) + "/Update/Update.qzd";
    }
    // Gives the account what lies below its home.
    void Own() const
    {
        if (geteuid() != 0)
            return;
        lchown(home.c_str(), user, group);
        for (auto const& entry : std::filesystem::recursive_directory_iterator(home))
            lchown(entry.path().c_str(), user, group);
    }
    // The host program run as this account, with that umask, on the
    // bundle's library: in the child, before the program is started.
    std::function<void()> Host(std::string const& program, std::string const& library, std::string const& way,
                               mode_t mask) const
    {
        return [=]
        {
            umask(mask);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("NIMBREL_SHARED_DIR", (home + "/shared").c_str(), 1);
            // From its home: the test's working folder stands in the build.
            std::string why;
            if (user != geteuid() && !BecomeAccount({user, group}, home, &why))
            {
                std::fprintf(stderr, "cannot run as the account %u: %s\n", unsigned(user), why.c_str());
                _exit(126);
            }
            std::string const application = std::to_string(kApplicationID);
            char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(library.c_str()),
                                  const_cast<char*>(application.c_str()), const_cast<char*>(way.c_str()),
                                  nullptr};
            execv(argv[0], argv);
            _exit(127);
        };
    }
};

// Two accounts on one install whose Resources folder both may write: as
// root, two users of no privilege in one group; otherwise the test's own
// user twice, the lock the first one leaves then made one the second may
// only read (chmod 0444), as the first one's lock is to another user.
struct SharedInstall
{
    HostScene scene;
    TempDir homes;
    bool const asRoot = geteuid() == 0;
    gid_t const group = asRoot ? 4240 : getegid();
    Account first{asRoot ? uid_t(4241) : geteuid(), group, homes.Path("first")};
    Account second{asRoot ? uid_t(4242) : geteuid(), group, homes.Path("second")};
    std::string host = UpdateHost();

    SharedInstall()
    {
        for (Account const* account : {&first, &second})
        {
            std::filesystem::create_directories(std::filesystem::path(account->Package()).parent_path());
            std::filesystem::copy_file(scene.package, account->Package());
            account->Own();
        }
        std::remove(scene.package.c_str());
        if (!asRoot)
            return;
        // The accounts reach the bundle, and may both write its Resources.
        // The programs and the library are copied there from the build,
        // which may lie in a folder only root may enter.
        chmod(homes.Path().c_str(), 0755);
        host = homes.Path("api_update_host");
        CopyForEveryAccount(UpdateHost(), host);
        for (char const* file : {"/NimbrelSolution.so", "/NimbrelTrial"})
            CopyForEveryAccount(scene.bundle.Resources() + file, scene.bundle.Resources() + file);
        std::string folder = scene.bundle.Resources();
        chown(folder.c_str(), 0, group);
        chmod(folder.c_str(), 0775);
        while ((folder = std::filesystem::path(folder).parent_path().string()).size() >=
               scene.bundle.Home().Path().size())
            chmod(folder.c_str(), 0755);
    }

    std::string Lock() const { return scene.bundle.Resources() + "/Update.lock"; }

    ChildResult Run(Account const& account, std::string const& way, mode_t mask = 022) const
    {
        return RunInChild(account.Host(host, scene.bundle.LibraryPath(), way, mask), 240);
    }
    // Once the first account has left its lock: what the second may do with
    // it without being its owner.
    void LeaveTheLockToTheSecondAccount() const
    {
        if (!asRoot)
            chmod(Lock().c_str(), 0444);
    }
};
} // namespace

TEST(UpdateHost, EveryAccountThatMayUpdateTheInstallCanTakeItsLock)
{
    SharedInstall install;
    SCOPED_TRACE(install.asRoot ? "two users" : "one user, the lock read-only");
    // The first account's session finds no package of its own and takes the
    // lock all the same, under a umask that keeps everything it makes to
    // itself.
    ChildResult first = install.Run(install.first, "frames:5", 077);
    ASSERT_TRUE(first.exited && first.exitCode == 0) << first.Describe() << first.out << first.err;
    struct stat info;
    ASSERT_EQ(lstat(install.Lock().c_str(), &info), 0) << "the session took the lock";
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0444, 0444u) << "readable by every account, whatever the umask";
    install.LeaveTheLockToTheSecondAccount();

    std::string const before = Read(install.second.Package());
    ChildResult second = install.Run(install.second, "plain");
    ASSERT_TRUE(second.exited && second.exitCode == 0) << second.Describe() << second.out << second.err;
    EXPECT_EQ(LineOf(second.out, "required "), "required 1") << second.out;
    EXPECT_EQ(LineOf(second.out, "error ").find("later try"), std::string::npos) << second.out;
    EXPECT_TRUE(std::filesystem::exists(install.scene.bundle.Resources() + "/Update/Channel.dat"));
    EXPECT_EQ(Read(install.second.Package()), before) << "the package stays until the host installs the sets";
}

TEST(UpdateHost, AnotherAccountsUpdateUnderWayStillHoldsTheInstall)
{
    // The first account's trial is held still while the second account's
    // session finds a package of its own.
    SharedInstall install;
    SCOPED_TRACE(install.asRoot ? "two users" : "one user, the lock read-only");
    ChildConversation first;
    ASSERT_TRUE(first.StartFunction(
        install.first.Host(install.host, install.scene.bundle.LibraryPath(), "pause-trial", 022)));
    ASSERT_TRUE(first.ReadUntil("paused\n", 120)) << first.Output();
    install.LeaveTheLockToTheSecondAccount();
    std::string const before = Read(install.second.Package());
    ChildResult second = install.Run(install.second, "plain");
    ASSERT_TRUE(second.exited && second.exitCode == 0) << second.Describe() << second.out << second.err;
    EXPECT_EQ(LineOf(second.out, "required "), "required 0") << second.out;
    EXPECT_EQ(LineOf(second.out, "error "),
              "error The update is left for a later try: another copy of the game "
              "on this install is processing an update.");
    EXPECT_EQ(Read(install.second.Package()), before);
    EXPECT_TRUE(std::filesystem::exists(install.scene.bundle.Resources() + "/Update/Trial"))
        << "the first account's trial is left alone";

    first.Write("go\n");
    ChildResult r = first.Finish();
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
    EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
}

TEST(UpdateHost, ALinkAtTheLocksNameIsRemovedNeverFollowed)
{
    // The link leads to a file the account may change: a lock taken through
    // it would make it readable by all.
    SharedInstall install;
    std::string const target = install.second.home + "/private.txt";
    std::ofstream(target) << "the account's own";
    chmod(target.c_str(), 0600);
    install.second.Own();
    ASSERT_EQ(symlink(target.c_str(), install.Lock().c_str()), 0);
    ChildResult r = install.Run(install.second, "plain");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
    EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
    struct stat info;
    ASSERT_EQ(lstat(install.Lock().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "a lock of its own stands in the link's place";
    EXPECT_EQ(Read(target), "the account's own");
    EXPECT_EQ(TempDir::Mode(target), 0600);
}

namespace
{
// The members of each archive as Python's zipfile reads them, by path:
// "name crc-32" for each member (folder entries left out), sorted, one a
// line; "absent" where no file stands, "no archive" where what stands is
// none. An archive held in another is named "outer!inner".
std::map<std::string, std::string> MembersRead(std::vector<std::string> const& paths)
{
    std::vector<std::string> argv = {PythonProgram(), "-c",
                                     "import io, os, sys, zipfile\n"
                                     "for path in sys.argv[1:]:\n"
                                     "    outer, _, inner = path.partition('!')\n"
                                     "    if not os.path.exists(outer):\n"
                                     "        print('absent')\n"
                                     "        continue\n"
                                     "    try:\n"
                                     "        z = zipfile.ZipFile(outer)\n"
                                     "        if inner:\n"
                                     "            z = zipfile.ZipFile(io.BytesIO(z.read(inner)))\n"
                                     "    except zipfile.BadZipFile:\n"
                                     "        print('no archive')\n"
                                     "        continue\n"
                                     "    print(','.join(sorted('%s %08x' % (i.filename, i.CRC) for i in "
                                     "z.infolist() if not i.filename.endswith('/'))))\n"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    ChildResult r = RunProgram(argv);
    if (r.exitCode != 0)
        throw std::runtime_error("cannot read the archives: " + r.err);
    std::map<std::string, std::string> members;
    std::istringstream lines(r.out);
    std::string line;
    for (std::string const& path : paths)
    {
        std::getline(lines, line);
        std::string& listed = members[path];
        for (char const c : line)
            listed += c == ',' ? '\n' : c;
    }
    return members;
}

// The members of listed sets taken together, each name once: the later
// set's member where both hold one, as a merge takes the update's.
std::string MembersMerged(std::string const& installed, std::string const& update)
{
    std::map<std::string, std::string> byName;
    for (std::string const* set : {&installed, &update})
    {
        std::istringstream lines(*set);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && line != "absent")
                byName[line.substr(0, line.rfind(' '))] = line;
    }
    std::string merged;
    for (auto const& member : byName)
        merged += (merged.empty() ? "" : "\n") + member.second;
    return merged;
}
} // namespace

TEST(UpdateHost, AnInstalledOrStagedSetTheSystemWillNotOpenIsNoMissingSet)
{
    // A second account of a shared install updates it. Where the system
    // fails an open of a set (the installed Channel set another account
    // keeps to itself, every open of the installed Channel set, of the
    // copied-out Lumaro update set, one open of the trial's Lumaro or
    // Channel set), the set is not taken for a missing one: the package is
    // kept byte for byte, the last error names the call's error, nothing is
    // staged, and the installed sets and "Backup" are as they were, member
    // by member. Beside them, a Channel set that truly is not installed is
    // still left out of the backup and the update stands alone in the
    // staged set, a readable one is backed up and merged, and a package
    // whose own set is no archive is still refused, though the installed
    // Channel set cannot be read: the library starts without that set,
    // which only the merge needs.
    enum class EOutcome
    {
        Kept,
        Taken,
        Refused
    };
    struct Row
    {
        char const* what;
        std::string way;
        EOutcome outcome;
        int error;        // the error number the last error names (kept rows)
        std::string says; // in the last error
        bool unreadableChannel = false; // the installed Channel set another account's, for itself alone
        bool noChannel = false;         // no Channel set installed
        bool lumaroUpdate = false;      // the package brings a Lumaro set too
        bool ownFault = false;          // the package's Channel set is no archive
    };
    std::string const trial = "/Update/Trial/";
    Row const table[] = {
        {"the installed Channel set another account's", "plain", EOutcome::Kept, EACCES,
         "the installed set \"Channel.dat\" cannot be read", true},
        {"every open of the installed Channel set failing", "fail-call:open:started:/Resources/Channel.dat:1+:5",
         EOutcome::Kept, EIO, "The update could not be tried"},
        {"every open of the copied-out Lumaro set failing", "fail-call:open:started:/Update/Lumaro.qzd:1+:5",
         EOutcome::Kept, EIO, "\"Update.qzd/Lumaro.upd\" could not be checked", false, false, true},
        {"one open of the trial's Lumaro set failing", "fail-call:open:started:" + trial + "Lumaro.dat:1:5",
         EOutcome::Kept, EIO, "The update could not be tried: the system failed an open as the trial tried"},
        {"one open of the trial's Channel set failing", "fail-call:open:started:" + trial + "Channel.dat:1:5",
         EOutcome::Kept, EIO, "The update could not be tried: the system failed an open as the trial tried"},
        {"nothing failing", "plain", EOutcome::Taken, 0, "", false, false, true},
        {"no Channel set installed", "plain", EOutcome::Taken, 0, "", false, true},
        {"the package's own Channel set no archive", "plain", EOutcome::Refused, 0,
         "error The update package was refused: \"Channel.upd\" is not an archive of stored members", true,
         false, false, true},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        SharedInstall install;
        std::string const resources = install.scene.bundle.Resources() + "/";
        std::string const package = install.second.Package();
        std::map<std::string, std::map<std::string, std::string>> sets = {
            {"Channel.upd", {{"Resources/Channel.version.txt", VersionRecordFile(77, "from the package")}}}};
        if (row.lumaroUpdate)
            sets["Lumaro.upd"] = {{"Resources/Extra.bin", "a small addition"}};
        install.scene.WritePackage(sets);
        if (row.ownFault)
        {
            TempDir packages;
            PackDataSet(packages.Path("Channel.upd"), sets["Channel.upd"]);
            std::string const set = Read(packages.Path("Channel.upd"));
            PackDataSet(install.scene.package,
                        {{"Channel.upd", set.substr(0, set.size() / 2)}, {"ReadMe.txt", "new"}});
        }
        std::filesystem::copy_file(install.scene.package, package,
                                   std::filesystem::copy_options::overwrite_existing);
        std::remove(install.scene.package.c_str());
        install.second.Own();
        std::string const channel = resources + "Channel.dat";
        if (row.noChannel)
        {
            ASSERT_EQ(std::remove(channel.c_str()), 0);
        }

        std::vector<std::string> const installed = {resources + "Lumaro.dat", resources + "Channel.dat",
                                                    resources + "Application.dat"};
        std::vector<std::string> const backup = {resources + "Backup/Lumaro.dat", resources + "Backup/Channel.dat",
                                                 resources + "Backup/Application.dat"};
        std::vector<std::string> everything = installed;
        everything.insert(everything.end(), backup.begin(), backup.end());
        everything.push_back(package + "!Channel.upd");
        std::map<std::string, std::string> const before = MembersRead(everything);
        std::string const packageBefore = Read(package);
        mode_t const channelMode = mode_t(TempDir::Mode(channel));
        if (row.unreadableChannel)
        {
            // Another user's, or where the test is no user with the right to
            // read anything, one its owner keeps from itself too, until the
            // test reads it again.
            if (install.asRoot)
            {
                ASSERT_EQ(chown(channel.c_str(), install.first.user, install.first.group), 0);
            }
            ASSERT_EQ(chmod(channel.c_str(), install.asRoot ? 0600 : 0), 0);
        }

        ChildResult r = install.Run(install.second, row.way);
        if (row.unreadableChannel)
        {
            ASSERT_EQ(chmod(channel.c_str(), channelMode), 0);
        }
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        std::string const said = LineOf(r.out, "error ");
        std::map<std::string, std::string> const after = MembersRead(everything);
        for (std::string const& set : installed)
            EXPECT_EQ(after.at(set), before.at(set)) << set << " is as it was";
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
        switch (row.outcome)
        {
        case EOutcome::Kept:
            EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
            EXPECT_NE(said.find(row.says), std::string::npos) << said;
            EXPECT_NE(said.find(std::string(std::strerror(row.error)) + ")"), std::string::npos) << said;
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
            EXPECT_TRUE(Read(package) == packageBefore) << "the package is kept for the next start";
            for (std::string const& set : backup)
                EXPECT_EQ(after.at(set), before.at(set)) << set << " is as it was";
            EXPECT_FALSE(install.scene.StagedLeftOver()) << "nothing staged is left";
            break;
        case EOutcome::Refused:
            EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
            EXPECT_NE(said.find(row.says), std::string::npos) << said;
            EXPECT_FALSE(std::filesystem::exists(package)) << "a refused package goes";
            for (std::string const& set : backup)
                EXPECT_EQ(after.at(set), before.at(set)) << set << " is as it was";
            EXPECT_FALSE(install.scene.StagedLeftOver()) << "nothing staged is left";
            break;
        case EOutcome::Taken:
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
            for (size_t i = 0; i < installed.size(); ++i)
                EXPECT_EQ(after.at(backup[i]), before.at(installed[i])) << backup[i] << " holds the installed set";
            std::map<std::string, std::string> const staged = MembersRead({resources + "Update/Channel.dat"});
            EXPECT_EQ(staged.at(resources + "Update/Channel.dat"),
                      MembersMerged(before.at(installed[1]), before.at(package + "!Channel.upd")))
                << "the staged Channel set holds the installed one's members and the package's";
            break;
        }
        }
    }
}

TEST(UpdateHost, WhatATrialLeftStagedIsRemovedBeforeTheLockIsLetGo)
{
    // A trial program that stages a set, removes its trial folder, lets its
    // own hold of the lock go and gives its verdict without removing the
    // set, as a program whose clean-up fell short: the library removes
    // it, while the install is still locked, so that no other process of
    // the install could have taken the lock and staged sets of its own by
    // then.
    struct
    {
        char const* verdict;
        char const* says;
    } const table[] = {
        {"N the page \"Catalogue\" does not load", "The update package was refused: the page"},
        {"L the trial was ended from outside", "The update could not be tried: the trial was ended"},
        {"D The update package held nothing new.", "The update package held nothing new."},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.verdict);
        HostScene scene;
        scene.ReplaceTrialProgram(
            std::string("#!/bin/sh\necho staged > \"$1/../Channel.dat\"\nrmdir \"$1\"\nexec 4>&-\necho '") +
            row.verdict + "' >&3\n");
        ChildResult r = scene.Run("watch-removal");
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(LineOf(r.out, "error ").find(row.says), 6u) << r.out;
        EXPECT_EQ(LineOf(r.out, "staged removed: "), "staged removed: 1 locked, 0 free") << r.out;
        EXPECT_FALSE(scene.StagedLeftOver());
        EXPECT_TRUE(scene.LockIsFree());
    }
}

namespace
{
// Whether the condition comes true within the seconds, looked at every
// millisecond.
bool Await(std::function<bool()> const& condition, int seconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct ChildSearch
{
    pid_t parent;
    pid_t found;
};

// The process whose parent is the one given running the trial program (its
// name in /proc is the program's file name), waited for ten seconds at most;
// -1 when none comes.
pid_t AwaitTrialProgramBelow(pid_t parent)
{
    ChildSearch search = {parent, -1};
    Await(
        [&search]
        {
            ForEachProcess(
                [](HostProcess const* process, void* data)
                {
                    ChildSearch* s = static_cast<ChildSearch*>(data);
                    if (process->parent != s->parent || process->state == 'Z' ||
                        !std::strstr(process->stat, "(NimbrelTrial)"))
                        return 0;
                    s->found = process->pid;
                    return 1;
                },
                &search);
            return search.found > 0;
        },
        10);
    return search.found;
}

// What a descriptor of the process is open on ("pipe:[1234]"); empty when
// it is not open.
std::string DescriptorOf(pid_t process, int fd)
{
    char target[256];
    ssize_t const got = readlink(("/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd)).c_str(),
                                 target, sizeof target);
    return got > 0 ? std::string(target, size_t(got)) : std::string();
}

// Whether any descriptor of the process is open on what is named.
bool HoldsDescriptorOn(pid_t process, std::string const& what)
{
    std::error_code failed;
    for (auto const& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", failed))
    {
        char target[256];
        ssize_t const got = readlink(entry.path().c_str(), target, sizeof target);
        if (got > 0 && std::string(target, size_t(got)) == what)
            return true;
    }
    return false;
}

// A process the test acts on from outside the host's sandbox, held by a
// process descriptor so that no signal reaches another process that took
// its id; killed as the test ends if it is still there.
class HeldProcess
{
public:
    explicit HeldProcess(pid_t id) : m_Id(id), m_Handle(id > 0 ? int(syscall(SYS_pidfd_open, id, 0)) : -1) {}
    ~HeldProcess()
    {
        if (!IsGone(0))
            Signal(SIGKILL);
        if (m_Handle >= 0)
            close(m_Handle);
    }
    HeldProcess(HeldProcess const&) = delete;
    HeldProcess& operator=(HeldProcess const&) = delete;

    bool IsHeld() const { return m_Handle >= 0; }
    bool Signal(int signal) const
    {
        return m_Handle >= 0 && syscall(SYS_pidfd_send_signal, m_Handle, signal, nullptr, 0) == 0;
    }
    // Whether it has ended within the seconds (its descriptor shows it).
    bool IsGone(int seconds) const
    {
        pollfd ended = {m_Handle, POLLIN, 0};
        return m_Handle < 0 || poll(&ended, 1, seconds * 1000) != 0;
    }
    // Stops it and waits for it to be stopped.
    bool Stop() const
    {
        return Signal(SIGSTOP) && Await([this] { return State() == 'T'; }, 10);
    }
    char State() const
    {
        std::string const stat = Read("/proc/" + std::to_string(m_Id) + "/stat");
        size_t const close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
    }

private:
    pid_t m_Id;
    int m_Handle;
};

// Whether the install's lock can be taken now: nothing holds it.
bool InstallLockIsFree(HostScene const& scene)
{
    int const lock = open((scene.bundle.Resources() + "/Update.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0)
        return errno == ENOENT;
    bool const free = flock(lock, LOCK_EX | LOCK_NB) == 0;
    close(lock);
    return free;
}

std::string const kEverySignalRefused = "refuse-every-signal,await-go,frames:0";
} // namespace

TEST(UpdateHost, WhereEverySignalIsRefusedLeavingNeverWaitsForTheTrial)
{
    // The trial's own process is stopped once it is at work, and no signal
    // of the host's sandbox reaches anything: the trial never ends by
    // itself, and a program that waited for it would hold the shut-down
    // for ever (the host's watchdog ends it after a minute). The trial ends
    // with its program, and the next start takes the package.
    HostScene scene;
    std::string const before = Read(scene.package);
    ChildConversation host;
    ASSERT_TRUE(host.StartProgram(
        {UpdateHost(), scene.bundle.LibraryPath(), std::to_string(kApplicationID), kEverySignalRefused},
        false));
    ASSERT_TRUE(host.ReadUntil("entered\n")) << host.Output();
    pid_t const program = AwaitTrialProgramBelow(host.Pid());
    ASSERT_GT(program, 0);
    HeldProcess trial(AwaitTrialProgramBelow(program));
    ASSERT_TRUE(trial.IsHeld());
    // Only the trial's own process stages a set, once its parent-death
    // signal is set.
    ASSERT_TRUE(Await(
        [&scene]
        {
            return std::filesystem::exists(scene.bundle.Resources() + "/Update/Channel.qzd") ||
                   std::filesystem::exists(scene.bundle.Resources() + "/Update/Channel.dat");
        },
        60));
    ASSERT_TRUE(trial.Stop());

    host.Write("go\n");
    bool const returned = host.ReadUntil("\nchildren ", 90);
    EXPECT_TRUE(returned) << "the shut-down waited for the stopped trial\n" << host.Output();
    bool const gone = returned && trial.IsGone(30);
    EXPECT_TRUE(gone) << "the trial ends with its program";
    // What holds the host's output open goes before its end is read.
    if (!gone)
        trial.Signal(SIGKILL);
    ChildResult const r = host.Finish();
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
    EXPECT_NE(r.out.find("\nchildren 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(Read(scene.package), before) << "the package is kept for the next try";
    EXPECT_TRUE(InstallLockIsFree(scene)) << "nothing holds the install's lock once the trial is gone";

    ChildResult const next = scene.Run("plain");
    ASSERT_TRUE(next.exited && next.exitCode == 0) << next.Describe() << next.out << next.err;
    EXPECT_EQ(LineOf(next.out, "required "), "required 1") << next.out;
}

TEST(UpdateHost, WhereEverySignalIsRefusedLeavingStopsTheBackup)
{
    // The trial program is stopped while it copies the install into the
    // new backup (an application set large enough to catch it there), the
    // host leaves, and once the host has closed its end of the report the
    // program goes on: it looks at that end before each piece and stops,
    // and the shut-down waits for no copy. A backup that ran to its end
    // would stand in "Backup".
    TempDir stage;
    std::filesystem::copy(BuiltSampleStage("Application"), stage.Path(),
                          std::filesystem::copy_options::recursive);
    stage.WriteFile("Resources/Filler.bin", std::string(size_t(64) << 20, 'f'));
    bool caught = false;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt)
    {
        SCOPED_TRACE(attempt);
        HostScene scene;
        scene.bundle.AddSampleDataSet("Application.dat", stage.Path());
        std::string const before = Read(scene.package);
        std::string const resources = scene.bundle.Resources();
        ChildConversation host;
        ASSERT_TRUE(host.StartProgram(
            {UpdateHost(), scene.bundle.LibraryPath(), std::to_string(kApplicationID), kEverySignalRefused},
            false));
        ASSERT_TRUE(host.ReadUntil("entered\n")) << host.Output();
        pid_t const programId = AwaitTrialProgramBelow(host.Pid());
        HeldProcess program(programId);
        ASSERT_TRUE(program.IsHeld());
        ASSERT_TRUE(
            Await([&resources] { return std::filesystem::exists(resources + "/Backup.partial"); }, 120))
            << "no backup began";
        // Stopped with a copy still ahead of it (the last set not in the new
        // backup yet), or missed: then the host leaves after it and the
        // next attempt tries again.
        caught = program.Stop() && std::filesystem::exists(resources + "/Backup.partial") &&
                 !std::filesystem::exists(resources + "/Backup.partial/Channel.dat") &&
                 !std::filesystem::exists(resources + "/Backup");
        std::string const report = DescriptorOf(programId, 3);
        if (caught)
        {
            ASSERT_EQ(report.compare(0, 5, "pipe:"), 0) << report;
        }
        host.Write("go\n");
        if (caught)
        {
            ASSERT_TRUE(Await([&] { return !HoldsDescriptorOn(host.Pid(), report); }, 60))
                << "the host never closed its end of the report";
        }
        program.Signal(SIGCONT);
        EXPECT_TRUE(host.ReadUntil("\nchildren ", 90)) << host.Output();
        ChildResult const r = host.Finish();
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
        if (!caught)
            continue;
        EXPECT_NE(r.out.find("\nchildren 0\n"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(resources + "/Backup")) << "the backup ran to its end";
        EXPECT_FALSE(std::filesystem::exists(resources + "/Backup.partial"));
        EXPECT_FALSE(scene.StagedLeftOver());
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next try";
    }
    EXPECT_TRUE(caught) << "the program was never caught copying";
}

namespace
{
// The names of an archive's members as stored, as Python's zipfile reads
// them (folder entries left out), each as its bytes.
std::vector<std::string> StoredNamesOf(std::string const& path)
{
    ChildResult r = RunProgram({PythonProgram(), "-c",
                                "import sys, zipfile\n"
                                "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                "    if not i.orig_filename.endswith('/'):\n"
                                "        print(i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 "
                                "else 'cp437').hex())\n",
                                path});
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string hex; std::getline(lines, hex);)
    {
        std::string name;
        for (size_t at = 0; at + 1 < hex.size(); at += 2)
            name.push_back(char(std::stoi(hex.substr(at, 2), nullptr, 16)));
        names.push_back(name);
    }
    return names;
}

// Bytes Python's zipfile will not write in a name (it cuts a name at a NUL,
// and writes any other name as ASCII or UTF-8): written as a stand-in of
// one byte, then put in place in the archive's bytes, in each header alike.
std::string WithNameBytes(std::string archive, std::string const& standIn, std::string const& bytes)
{
    for (size_t at = archive.find(standIn); at != std::string::npos; at = archive.find(standIn, at + 1))
        archive.replace(at, standIn.size(), bytes);
    return archive;
}
} // namespace

TEST(UpdateHost, AMemberTheArchiveReaderLeavesOutRefusesThePackage)
{
    // A member of an update set whose name the archive reader drops would
    // never reach the install, which would be told it was updated with what
    // the package did not bring: the package is refused, naming the member
    // as stored (escaped), and so is a set of two members of the very same
    // name. Beside them, names that look odd but name a file of the set are
    // taken, each into the staged set; and a library file in any letter case
    // is never staged.
    std::string const longName = "Resources/" + std::string(1086, 'n') + ".txt"; // 1,100 bytes
    std::string deep = "Resources/";
    for (int level = 1; level < 60; ++level)
        deep += "L" + std::to_string(level) + "/";
    deep += "Deep.txt";
    std::string const refused = "error The update package was refused: ";
    struct Row
    {
        char const* what;
        char const* set; // the update set the members go into, beside a version record for "Channel"
        std::vector<std::pair<std::string, std::string>> members;
        std::string says;                // how the last error begins for a refused package; empty: taken
        std::vector<std::string> staged; // for a package taken: names the staged set holds, as stored
        std::vector<std::string> left;   // and names it does not hold in any letter case
    } const table[] = {
        {"a name that leads out through \"..\"",
         "Channel",
         {{"Resources/../../escape.txt", "x"}},
         refused + "\"Channel.upd/Resources/../../escape.txt\" ",
         {},
         {}},
        {"an absolute name",
         "Channel",
         {{"/Resources/abs.txt", "x"}},
         refused + "\"Channel.upd//Resources/abs.txt\" ",
         {},
         {}},
        {"a name on a drive",
         "Channel",
         {{"C:Resources/drive.txt", "x"}},
         refused + "\"Channel.upd/C:Resources/drive.txt\" ",
         {},
         {}},
        {"a name that holds a NUL byte",
         "Channel",
         {{"Resources/Nul@Byte.txt", "x"}},
         refused + "\"Channel.upd/Resources/Nul\\x00Byte.txt\" ",
         {},
         {}},
        {"a name of 1,100 bytes",
         "Channel",
         {{longName, "x"}},
         refused + "\"Channel.upd/" + longName.substr(0, 60) + "...\" ",
         {},
         {}},
        {"a name whose last part is \"..\"",
         "Channel",
         {{"Resources/..", "x"}},
         refused + "\"Channel.upd/Resources/..\" ",
         {},
         {}},
        {"two members of the very same name",
         "Channel",
         {{"Resources/Twice.txt", "one"}, {"Resources/Twice.txt", "two"}},
         refused + "two members have the same name, \"Channel.upd/Resources/Twice.txt\"",
         {},
         {}},
        // Taken, each member into the staged set: "./" inside a name,
        // spaces, Latin-1 without the UTF-8 flag, 60 folder levels.
        {"names that look odd but name a file of the set",
         "Channel",
         {{"Resources/./Dot.txt", "x"},
          {"Resources/With Spaces In It.txt", "x"},
          {"Resources/Caf@.txt", "x"},
          {deep, "x"}},
         "",
         {"Resources/Dot.txt", "Resources/With Spaces In It.txt", "Resources/Caf\xE9.txt", deep},
         {}},
        {"the library file's name in other letter case",
         "Lumaro",
         {{"nimbrelsolution.so", "not a library"}, {"Resources/Extra.bin", "a small addition"}},
         "",
         {"Resources/Extra.bin"},
         {"nimbrelsolution.so"}},
    };
    std::string const version = VersionRecordFile(77, "from the package");
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        std::vector<std::pair<std::string, std::string>> members = row.members;
        if (std::string(row.set) == "Channel")
            members.insert(members.begin(), {"Resources/Channel.version.txt", version});
        std::string const set = WithNameBytes(
            WithNameBytes(ExactSet(members), "Nul@Byte", std::string("Nul\0Byte", 8)), "Caf@", "Caf\xE9");
        PackDataSet(scene.package, {{std::string(row.set) + ".upd", set}, {"ReadMe.txt", "new"}});
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run("plain");
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        std::string const error = LineOf(r.out, "error ");
        if (!row.says.empty())
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
            EXPECT_EQ(error.substr(0, row.says.size()), row.says) << error;
            EXPECT_EQ(error.find("letter case"), std::string::npos) << error;
            EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
            EXPECT_FALSE(scene.StagedLeftOver());
            EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
            continue;
        }
        EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
        EXPECT_TRUE(Read(scene.package) == before) << "the package stays until the host installs the sets";
        std::vector<std::string> const staged =
            StoredNamesOf(scene.bundle.Resources() + "/Update/" + row.set + ".dat");
        for (std::string const& name : row.staged)
            EXPECT_NE(std::find(staged.begin(), staged.end(), name), staged.end()) << name;
        auto folded = [](std::string name)
        {
            for (char& c : name)
                c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
            return name;
        };
        for (std::string const& name : row.left)
            for (std::string const& held : staged)
                EXPECT_NE(folded(held), folded(name)) << "staged";
    }
}

TEST(UpdateHost, ARegularFileAtTheLocksNameIsTheLockWhateverElseStandsThereIsRemoved)
{
    // The lock is whatever regular file stands at its name, however many
    // names it has: another copy of the game may hold it, so it is never
    // removed, and its mode is changed only when the account owns it and it
    // has no other name (a lock taken through a second name of another file
    // would otherwise make that file readable by every account). What is not
    // a regular file is removed, a folder with all it holds; what cannot be
    // removed leaves the update for later saying why. Each row is the second
    // account's session on a shared install.
    enum Outcome
    {
        kTaken,
        kHeldByTheFirst, // left for later: the first account's copy holds the lock
        kNotRemoved,     // left for later: what stands at the name cannot be removed
        kNotOpened,      // left for later: the lock cannot be opened
    };
    struct Row
    {
        char const* what;
        // Puts what stands at the lock's name; answers a file that must
        // stay as it is, at the lock's name, or empty.
        std::function<std::string(SharedInstall&, std::string const& lock)> place;
        bool held; // the first account's copy holds the lock, its sets staged, as the second starts
        char const* way;
        mode_t mask;
        Outcome outcome;
        mode_t lockMode = 0644; // the lock of one name the update leaves
    };
    // Gives what lies at the path, and below it, to the account (as root).
    auto give = [](std::string const& path, Account const& account)
    {
        if (geteuid() != 0)
            return;
        lchown(path.c_str(), account.user, account.group);
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
            for (auto const& entry : std::filesystem::recursive_directory_iterator(path))
                lchown(entry.path().c_str(), account.user, account.group);
    };
    Row const table[] = {
        {"a second name of the lock the first copy holds, as a copy of the install by hard links makes",
         [](SharedInstall& install, std::string const& lock)
         {
             // The second account's package is another good one: its set
             // staged would take the place of the first one's.
             TempDir packages;
             PackDataSet(packages.Path("Channel.upd"), {{"Resources/Channel.version.txt",
                                                         VersionRecordFile(78, "from the second package")}});
             PackDataSet(install.second.Package(),
                         {{"Channel.upd", Read(packages.Path("Channel.upd"))}, {"ReadMe.txt", "newer"}});
             install.second.Own();
             std::string const copy = install.homes.Path("Update.lock");
             link(lock.c_str(), copy.c_str());
             return copy;
         },
         true, "plain", 022, kHeldByTheFirst},
        {"a second name of another account's group-only file",
         [give](SharedInstall& install, std::string const& lock)
         {
             std::string const file = install.homes.Path("group-only.txt");
             std::ofstream(file) << "the group's own";
             give(file, install.first);
             chmod(file.c_str(), 0660);
             link(file.c_str(), lock.c_str());
             return file;
         },
         false, "plain", 022, kTaken},
        {"a second name of the install's private Channel.dat",
         [give](SharedInstall& install, std::string const& lock)
         {
             std::string const channel = install.scene.bundle.Resources() + "/Channel.dat";
             give(channel, install.second);
             chmod(channel.c_str(), 0600);
             link(channel.c_str(), lock.c_str());
             return channel;
         },
         false, "plain", 022, kTaken},
        {"a folder that holds files and a folder",
         [give](SharedInstall& install, std::string const& lock)
         {
             std::filesystem::create_directories(lock + "/inner");
             std::ofstream(lock + "/held.txt") << "held";
             std::ofstream(lock + "/inner/deeper.txt") << "deeper";
             give(lock, install.second);
             return std::string();
         },
         false, "plain", 022, kTaken},
        {"a folder the system will not let go",
         [give](SharedInstall& install, std::string const& lock)
         {
             std::filesystem::create_directories(lock + "/inner");
             std::ofstream(lock + "/inner/deeper.txt") << "deeper";
             give(lock, install.second);
             return std::string();
         },
         false, "refuse-removal", 022, kNotRemoved},
        // The lock alone.
        {"nothing, the umask keeping everything private",
         [](SharedInstall&, std::string const&) { return std::string(); }, false, "plain", 077, kTaken},
        {"a private lock of one name, as an earlier version left it",
         [give](SharedInstall& install, std::string const& lock)
         {
             int const fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             if (fd >= 0)
                 close(fd);
             give(lock, install.second);
             return std::string();
         },
         false, "plain", 022, kTaken},
        {"an unreadable lock of one name, as a copy killed as it made it may leave it",
         [give](SharedInstall& install, std::string const& lock)
         {
             int const fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
             if (fd >= 0)
                 close(fd);
             give(lock, install.second);
             chmod(lock.c_str(), 0);
             return std::string();
         },
         false, "plain", 022, kTaken, 0444},
        {"an unreadable lock with a second name",
         [give](SharedInstall& install, std::string const& lock)
         {
             std::string const file = install.homes.Path("unreadable.lock");
             int const fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
             if (fd >= 0)
                 close(fd);
             give(file, install.second);
             chmod(file.c_str(), 0);
             link(file.c_str(), lock.c_str());
             return file;
         },
         false, "plain", 022, kNotOpened},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        SharedInstall install;
        HostScene& scene = install.scene;
        std::string const lock = install.Lock();
        std::string const staged = scene.bundle.Resources() + "/Update/Channel.dat";
        ChildConversation first;
        std::string stagedByTheFirst;
        if (row.held)
        {
            ASSERT_TRUE(first.StartFunction(
                install.first.Host(install.host, scene.bundle.LibraryPath(), "await-shut-down", 022)));
            ASSERT_TRUE(first.ReadUntil("holding\n", 240)) << first.Output();
            ASSERT_NE(first.Output().find("required 1\n"), std::string::npos) << first.Output();
            stagedByTheFirst = Read(staged);
            ASSERT_FALSE(stagedByTheFirst.empty());
        }
        std::string const kept = row.place(install, lock);
        struct stat before = {};
        ASSERT_TRUE(kept.empty() || stat(kept.c_str(), &before) == 0) << "placed";
        std::string const keptBytes = kept.empty() ? std::string() : Read(kept);
        std::string const package = Read(install.second.Package());
        ChildResult r = install.Run(install.second, row.way, row.mask);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        struct stat info = {};
        ASSERT_EQ(lstat(lock.c_str(), &info), 0);
        if (!kept.empty())
        {
            struct stat after = {};
            ASSERT_EQ(stat(kept.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the file's mode is as it was";
            EXPECT_TRUE(Read(kept) == keptBytes);
            EXPECT_TRUE(info.st_dev == before.st_dev && info.st_ino == before.st_ino)
                << "the file still stands at the lock's name";
            EXPECT_EQ(after.st_nlink, 2u);
        }
        if (row.outcome != kTaken)
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
            EXPECT_TRUE(Read(install.second.Package()) == package) << "the package is kept for a later try";
        }
        if (row.outcome == kHeldByTheFirst)
        {
            EXPECT_EQ(LineOf(r.out, "error "),
                      "error The update is left for a later try: another copy of the game on this install "
                      "is processing an update.");
            EXPECT_TRUE(Read(staged) == stagedByTheFirst) << "the first copy's staged set is left alone";
            first.Write("go\n");
            ChildResult held = first.Finish();
            EXPECT_TRUE(held.exited && held.exitCode == 0) << held.Describe() << held.out;
            continue;
        }
        if (row.outcome == kNotRemoved)
        {
            std::string const error = LineOf(r.out, "error ");
            EXPECT_EQ(error.find("error The update is left for a later try: "), 0u) << error;
            EXPECT_NE(error.find("\"Update.lock\""), std::string::npos) << error;
            EXPECT_NE(error.find("cannot be removed"), std::string::npos) << error;
            EXPECT_NE(error.find(std::strerror(EPERM)), std::string::npos) << error;
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            continue;
        }
        if (row.outcome == kNotOpened)
        {
            std::string const error = LineOf(r.out, "error ");
            EXPECT_EQ(error.find("error The update is left for a later try: the install's lock on updates, "
                                 "\"Update.lock\", cannot be taken ("),
                      0u)
                << error;
            EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "a regular file stands at the lock's name";
        if (kept.empty())
        {
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(info.st_mode & 07777, row.lockMode)
                << "readable by every account, writable by none but its owner";
        }
        EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Channel.dat"));
    }
}

TEST(UpdateHost, ACallTheSystemFailsAsTheSetsAreLoadedOrMeasuredKeepsThePackageWhatTheyTrulyHoldRefusesIt)
{
    // One call of the system fails once: where the trial loads the merged
    // sets (a read whose bytes a record gets, a seek in a set, a look at a
    // file by its name, a listing of the trial's folder, a read of the
    // merged Channel set as it is mounted), where the check measures the
    // package, and where the host's own frame measures it; and before the
    // trial begins, its folder cleared or its own folders made; and where the
    // host looks for its journal of an unfinished update. The package is
    // kept byte for byte, the last error names the call's error, nothing is
    // left staged, and the host lives. Beside them, a record its loader
    // refuses is the package's own: it is refused naming the record.
    // A call is counted among those made on a path that holds the text, in
    // the order they are made. stdio also reads ahead as it seeks, and when
    // such a read fails makes it again itself for the read that wants its
    // bytes; which read that is depends on the build. So a read of a
    // record's bytes is failed as two in a row: when the first is one stdio
    // makes again, the second is the one it makes again.
    struct Row
    {
        char const* what;
        std::string way;  // fail-call:<call>:<whose>:<path>:<nth>, the error number left to add
        int error;        // 0: nothing fails
        std::string says; // in the last error
        int most = 1;     // the most calls the way fails
    };
    std::string const set = "/Update/Trial/";
    std::string const package = "/Update/.Update.qzd.";
    std::string const kept = "The update could not be tried: the system failed ";
    Row const table[] = {
        {"a read of a record's bytes", "fail-call:read:started:" + set + "Lumaro.dat:700-701", EIO,
         kept + "a read as the trial tried ", 2},
        {"a seek in a set", "fail-call:lseek:started:" + set + "Lumaro.dat:500", ETIMEDOUT,
         kept + "a seek as the trial tried "},
        {"a look at a file by its name", "fail-call:fstat:started:" + set + ":800", EIO,
         kept + "a look at a file as the trial tried "},
        {"a listing of the trial's folder", "fail-call:getdents64:started:/Update/Trial:100", ESTALE,
         kept + "the listing of a folder as the trial tried "},
        {"a read of the merged Channel set as it is mounted",
         "fail-call:read:started:" + set + "Channel.dat:5", EIO, kept + "a read as the trial tried "},
        // Before the trial begins: its folder cleared, its own folders made.
        {"the trial clearing its folder", "fail-call:unlinkat:started:/Update/Trial:1", EBUSY,
         "The update could not be tried: the folder of the trial could not be laid out ("},
        {"the trial making its own folders", "fail-call:mkdir:started:" + set + "OwnWorld.:1", EROFS,
         "The update could not be tried: the trial's own folders could not be made ("},
        {"the check measuring the package", "fail-call:lseek:started:" + package + ":1", EIO,
         "\"Update.qzd\" could not be checked"},
        {"the host's frame measuring the package", "fail-call:lseek:host:" + package + ":1", ETIMEDOUT,
         "The update package could not be read ("},
        {"the host looking for its journal", "fail-call:fstat:host:Update.journal:1", ESTALE,
         "The update is left for a later try: \"Update.journal\" could not be looked for ("},
        {"a record its loader refuses", "plain", 0,
         "error The update package was refused: the record \"QVManagerData\" of the list \"Orvane Lumaro "
         "Manager Information Files\" does not load as installed: "},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        if (!row.error)
            scene.WritePackage(
                {{"Lumaro.upd",
                  {{"Resources/QVManagerData.managerinfo.txt", "CFormFrameControl\r\n{\r\n}\r\n"}}}});
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.error ? row.way + ":" + std::to_string(row.error) : row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        std::string const said = LineOf(r.out, "error ");
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        if (row.error)
        {
            std::string const failed = LineOf(r.out, "failed calls ");
            int const calls = failed.empty() ? 0 : std::atoi(failed.c_str() + 13);
            EXPECT_TRUE(calls >= 1 && calls <= row.most) << r.out;
            EXPECT_NE(said.find(std::string(std::strerror(row.error)) + ")"), std::string::npos) << said;
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
            EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        }
        else
            EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
    }
}

TEST(UpdateHost, CallsFailingFromAPointOnKeepThePackageHoweverTheTrialEndsNamingTheStep)
{
    // Every read of the merged Lumaro set fails from the middle of the
    // trial's reads on, or from three quarters on, as a device that keeps
    // failing fails them: whether the trial then exits (a status of its own,
    // a fatal report) or dies by a signal (a loader that took what the reads
    // left for data; here sent as it makes its read after the one that failed
    // first and the one stdio makes again), the trial is the system's: the
    // package is kept byte for byte, the last error names the failed read,
    // its error and what the trial tried, and the install is untouched. The
    // last look at the staged Application set, as the trial's folder is laid
    // out, failing is named there, never taken for a set not staged. Beside
    // them, a trial that dies by the same signal with no call failed, and a
    // record its loader refuses, still refuse the package naming what it
    // tried.
    // The points are counted in this build: runs where no call fails.
    auto const count = [](std::string const& call, std::string const& path)
    {
        HostScene scene;
        ChildResult r = scene.Run("fail-call:" + call + ":started:" + path + ":1000000000:0");
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
        std::string const matching = LineOf(r.out, "matching calls ");
        return matching.empty() ? 0 : std::stoi(matching.substr(std::strlen("matching calls ")));
    };
    std::string const merged = "/Update/Trial/Lumaro.dat";
    std::string const staged = "/Update/Application.dat";
    int const reads = count("read", merged);
    ASSERT_GT(reads, 20) << "the trial reads the merged set";
    int const middle = reads / 2;
    // The trial folder is laid out after the sets are merged and read back.
    int const looks = count("fstat", staged);
    ASSERT_GT(looks, 0) << "the staged set is looked at";
    std::string const from = "fail-call:read:started:" + merged + ":" + std::to_string(middle);
    std::string const kept = "error The update could not be tried: the system failed a read as the trial tried ";
    std::string const refused = "error The update package was refused: ";
    struct Row
    {
        char const* what;
        std::string ways;
        int error;        // the error the reads fail with; 0: none fails
        bool signalled;   // the trial is sent SIGABRT at its read after the point
        bool badRecord;   // the package holds a record its loader refuses
        std::string says; // the start of the last error
        std::string ends; // what the last error also holds
    };
    Row const table[] = {
        {"every read from the middle on fails (EIO)", from + "+:" + std::to_string(EIO), EIO, false, false, kept,
         std::string(std::strerror(EIO)) + ")"},
        {"every read from three quarters on fails (ETIMEDOUT, as a network file system fails them)",
         "fail-call:read:started:" + merged + ":" + std::to_string(reads * 3 / 4) + "+:" +
             std::to_string(ETIMEDOUT),
         ETIMEDOUT, false, false, kept, std::string(std::strerror(ETIMEDOUT)) + ")"},
        {"every read from the middle on fails, then the trial dies by a signal",
         from + "+:" + std::to_string(EIO) + ",then-signal:" + std::to_string(SIGABRT) + ":2", EIO, true, false,
         kept,
         std::string(std::strerror(EIO)) + ")"},
        {"the last look at the staged Application set, as the trial's folder is laid out",
         "fail-call:fstat:started:" + staged + ":" + std::to_string(looks) + ":" + std::to_string(EIO), EIO, false,
         false, "error The update could not be tried: the folder of the trial could not be laid out (",
         std::string(std::strerror(EIO)) + ")"},
        {"no read fails, the trial dies by the same signal",
         from + ":0,then-signal:" + std::to_string(SIGABRT) + ":2",
         0, true, false, refused, " ends the library as it loads (signal " + std::to_string(SIGABRT) + ")"},
        {"no read fails, a record its loader refuses", "plain", 0, false, true,
         refused + "the record \"QVManagerData\" of the list \"Orvane Lumaro Manager Information Files\"",
         " does not load as installed: "},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        if (row.badRecord)
            scene.WritePackage(
                {{"Lumaro.upd",
                  {{"Resources/QVManagerData.managerinfo.txt", "CFormFrameControl\r\n{\r\n}\r\n"}}}});
        std::string const before = Read(scene.package);
        std::map<std::string, std::string> installed;
        for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
            installed[set] = Read(scene.bundle.Resources() + "/" + set);
        ChildResult r = scene.Run(row.ways);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        std::string const said = LineOf(r.out, "error ");
        EXPECT_EQ(said.rfind(row.says, 0), 0u) << said;
        EXPECT_NE(said.find(row.ends), std::string::npos) << said;
        if (row.signalled)
        {
            EXPECT_EQ(LineOf(r.out, "signalled "), "signalled 1") << r.out;
        }
        if (row.error)
        {
            EXPECT_NE(LineOf(r.out, "failed calls "), "failed calls 0") << r.out;
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
            EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        }
        else
        {
            EXPECT_EQ(LineOf(r.out, "failed calls "), row.badRecord ? "" : "failed calls 0") << r.out;
            EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
        }
        for (auto const& set : installed)
            EXPECT_TRUE(Read(scene.bundle.Resources() + "/" + set.first) == set.second) << set.first;
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
    }
}

TEST(UpdateHost, AThreadAProcessOrAPollTheSystemRefusesKeepsThePackageNamingIt)
{
    // The system refuses the trial program a new thread or process (as a
    // limit on an account's processes does), at each point where the program
    // and its trial make one, or every one of them, or the host the trial
    // program's own process, or the program's polls of the trial's report:
    // the package is kept byte for byte, the last error names what was
    // refused and its error, and nothing is left. Beside them, a damaged
    // package is still refused by the check, which needs neither, whatever
    // the trial is refused after it.
    auto const clones = [](std::string const& whose, std::string const& program)
    {
        HostScene scene;
        ChildResult r = scene.Run("fail-call:clone:" + whose + ":" + program + ":1000000000:0");
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
        std::string const matching = LineOf(r.out, "matching calls ");
        return matching.empty() ? 0 : std::stoi(matching.substr(std::strlen("matching calls ")));
    };
    int const trialClones = clones("started", "/NimbrelTrial");
    // The program's own trial process, and the trial's reader of its output.
    ASSERT_GE(trialClones, 2) << "the trial program starts its trial, and the trial a thread";
    std::string const again = std::strerror(EAGAIN);
    struct Row
    {
        std::string what;
        std::string way;
        bool damaged;     // the package's Channel set does not match its CRC-32
        std::string says; // in the last error
    };
    std::vector<Row> table;
    for (int nth = 1; nth <= trialClones; ++nth)
        table.push_back({"the trial program's new thread or process number " + std::to_string(nth) + " refused",
                         "fail-call:clone:started:/NimbrelTrial:" + std::to_string(nth) + ":" +
                             std::to_string(EAGAIN),
                         false, again});
    table.push_back({"every new thread and process of the trial program refused",
                     "fail-call:clone:started:/NimbrelTrial:1+:" + std::to_string(EAGAIN), false,
                     "the trial's process could not be started (a call to the system failed: " + again + ")"});
    table.push_back({"the host refused the trial program's process",
                     "fail-call:clone:host:/api_update_host:1:" + std::to_string(EAGAIN), false,
                     "/NimbrelTrial\", cannot be started (a call to the system failed: " + again + ")"});
    table.push_back({"every poll of the trial program failing",
                     "fail-call:poll:started:/NimbrelTrial:1+:" + std::to_string(ENOMEM), false,
                     "the report of the trial could not be read whole: the system failed a poll of it as the "
                     "trial tried "});
    table.push_back({"a damaged package, the trial's thread refused after the check",
                     "fail-call:clone:started:/NimbrelTrial:2+:" + std::to_string(EAGAIN), true,
                     "The update package was refused: \"Update.qzd/Channel.upd\" is damaged: its CRC-32 does not "
                     "match."});
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        if (row.damaged)
        {
            std::string bytes = Read(scene.package);
            size_t const at = bytes.find("from the package");
            ASSERT_NE(at, std::string::npos);
            bytes[at] = 'F';
            std::ofstream(scene.package, std::ios::binary | std::ios::trunc) << bytes;
        }
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        std::string const said = LineOf(r.out, "error ");
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        if (row.damaged)
            EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a damaged package goes";
        else
        {
            EXPECT_NE(LineOf(r.out, "failed calls "), "failed calls 0") << r.out;
            EXPECT_EQ(said.rfind("error The update could not be tried: ", 0), 0u) << said;
            EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        }
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
    }
}

TEST(UpdateHost, MemoryTheHostsLimitRefusesAtAnyPointKeepsThePackage)
{
    // The host's limit on its address space, which the trial inherits, 12
    // to 20 MB above what the host uses, swept over the points where the
    // trial runs short: the program, its trial, the library as it starts on
    // the sets, a picture as it is loaded or encoded, a thread. Wherever the
    // memory runs out, the system refused it: the package is kept byte for
    // byte and the last error says what the trial could not do, or the
    // package is taken where the trial had enough; it is never refused.
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own address space is larger than any limit";
    // From where the trial's library first runs short to where the trial
    // has all it needs, in steps of half a megabyte.
    for (unsigned half = 0; half < 16; ++half)
    {
        unsigned long const limit = (12ul << 20) + half * (512ul << 10);
        SCOPED_TRACE("the host's limit " + std::to_string(limit) + " bytes above what it uses");
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run("as:" + std::to_string(limit));
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        std::string const said = LineOf(r.out, "error ");
        EXPECT_EQ(said.find("refused"), std::string::npos) << said;
        if (!std::filesystem::exists(scene.package))
        {
            ADD_FAILURE() << "the package is never refused: " << said;
            continue;
        }
        if (LineOf(r.out, "required ") == "required 1")
            continue;
        EXPECT_EQ(said.rfind("error The update could not be tried: ", 0), 0u) << said;
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
    }
}

TEST(UpdateHost, ASecondUpdateAtOnceAfterAVerdictIsNeverHeldByTheTrialProgramStillEnding)
{
    // The trial program gives its verdict and lives on a while, as a program
    // on a busy machine does (its end held from outside); the host, once it
    // has the verdict, processes the package again at once: the install is
    // free, and the package is taken. The verdicts that keep the package:
    // the trial ended from outside, and a read of the trial failing.
    struct Row
    {
        char const* what;
        std::string way;
        std::string first; // in the first last error
    };
    Row const table[] = {
        {"the first trial ended from outside", "kill-trial,hold-program-end,again",
         "error The update could not be tried: the trial was ended from outside"},
        {"a read of the first trial failing",
         "fail-call:read:started:/Update/Trial/Lumaro.dat:20:" + std::to_string(EIO) + ",hold-program-end,again",
         "error The update could not be tried: the system failed a read as the trial tried "},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        EXPECT_EQ(LineOf(r.out, "error ").rfind(row.first, 0), 0u) << r.out;
        EXPECT_EQ(LineOf(r.out, "again error "),
                  "again error Extended error information is not available for the last error.")
            << r.out;
        EXPECT_EQ(LineOf(r.out, "again required "), "again required 1") << r.out;
        EXPECT_TRUE(Read(scene.package) == before) << "the package stays until the host installs its sets";
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
    }
}

TEST(UpdateHost, EachRecordHasTheWholeBoundOfProcessorTimeHoweverLateTheProgramRuns)
{
    // The host gives the trial one second of processor time for a record or
    // page; the package brings many pictures, each of which loads in a
    // small part of it. The trial program, which watches the trial, is kept
    // from running while the trial spends three seconds, as on a busy
    // machine: each record still has its whole bound from its own start,
    // and the package is taken.
    HostScene scene;
    std::string const settings =
        Read(BuiltSampleStage("Lumaro") + "/Resources/Frames/Inactive Window Texture.txt");
    ASSERT_FALSE(settings.empty());
    std::string const picture = OneColourPictureCache(512);
    std::map<std::string, std::string> members;
    for (int i = 0; i < 200; ++i)
    {
        std::string const name = "Large" + std::to_string(100 + i);
        members["Cache/Resources/Frames/" + name + ".Frame"] = picture;
        members["Resources/Frames/" + name + ".txt"] = settings;
    }
    scene.WritePackage({{"Lumaro.upd", members}});
    ChildResult r = scene.Run("cpu:1,stop-program:3");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
    EXPECT_NE(LineOf(r.out, "program stopped "), "") << r.out;
    EXPECT_EQ(LineOf(r.out, "error "), "error Extended error information is not available for the last error.")
        << r.out;
    EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
}

TEST(UpdateHost, ALookOrListingTheSystemFailsAtThePackageOrTheTrialsFolderIsNamed)
{
    // The host's look at the package, the trial program's look at the
    // folder of its trial, and every listing of that folder failing: the
    // package is kept byte for byte, and the last error names what failed
    // and its error. A folder of the trial that could not be cleared, whose
    // links to the sets stay, is said too; the next start, with nothing
    // failing, clears it and takes the package. Beside them, nothing there
    // by the package's name is no package, and says nothing.
    struct Row
    {
        char const* what;
        std::string way;
        int error;        // the error the calls fail with
        std::string says; // in the last error
        bool leftOver;    // the folder of the trial stays
    };
    Row const table[] = {
        {"the host's look at the package", "fail-call:fstat:host:/Update/Update.qzd:1", EIO,
         "error The update package could not be looked at (the device failed: ", false},
        {"the trial program's look at the folder of its trial", "fail-call:fstat:started:/Update/Trial:1", ESTALE,
         "error The update could not be tried: the folder of the trial could not be looked at (", false},
        {"every listing of the folder of the trial", "fail-call:getdents64:started:/Update/Trial:1+", ESTALE,
         "\"Update/Trial\", could not be removed (", true},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way + ":" + std::to_string(row.error));
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        std::string const said = LineOf(r.out, "error ");
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_NE(said.find(std::string(std::strerror(row.error)) + ")"), std::string::npos) << said;
        EXPECT_EQ(said.find("refused"), std::string::npos) << said;
        EXPECT_NE(LineOf(r.out, "failed calls "), "failed calls 0") << r.out;
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        EXPECT_EQ(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"), row.leftOver);
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
        if (!row.leftOver)
            continue;
        ChildResult next = scene.Run("plain");
        ASSERT_TRUE(next.exited && next.exitCode == 0) << next.Describe() << next.out;
        EXPECT_EQ(LineOf(next.out, "required "), "required 1") << next.out;
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"));
    }
    // Nothing by the package's name: no package, and nothing said.
    HostScene scene;
    std::remove(scene.package.c_str());
    ChildResult r = scene.Run("frames:5");
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out;
    EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
    EXPECT_EQ(LineOf(r.out, "error "), "error Extended error information is not available for the last error.")
        << r.out;
    EXPECT_FALSE(scene.StagedLeftOver());
}

TEST(UpdateHost, AFormNamedPastWhatAFileNameHoldsIsJudgedByItsBytesAFailedLookAtItsCopyKeepsThePackage)
{
    // The package's Lumaro set adds a copy of the layout form under a name
    // of its own. As the trial loads it, it looks for the player's own copy
    // of that form in the data folder: with 244 letters the name with its
    // extension is longer than any file name the system holds, which is the
    // system's answer that no such copy is there, as for 243 letters, where
    // there is none. The package is then taken for what its bytes hold.
    // Beside them, the same look failed by the system in other ways keeps
    // the package byte for byte, the last error naming the error.
    std::string const original = Read(BuiltSampleStage("Lumaro") + "/Resources/QVReferralLayout.guiform.txt");
    std::string const copy = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.guiform.txt";
    struct Row
    {
        char const* what;
        size_t letters; // of the form's name
        int error;      // the error of every look at the player's copy; 0: none failed
    };
    Row const table[] = {
        {"a name past what a file name holds", 244, 0},
        {"a name as long as a file name holds", 243, 0},
        {"the look refused", 244, EACCES},
        {"the look meeting an I/O error", 244, EIO},
        {"no descriptor left for the look", 244, EMFILE},
        {"the look timing out", 244, ETIMEDOUT},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        std::string const form = std::string(row.letters, 'B');
        // Written by Python's zipfile: no file of that name can be made here.
        PackDataSet(scene.package, {{"Lumaro.upd", ExactSet({{"Resources/" + form + ".guiform.txt", original}})},
                                    {"ReadMe.txt", "new"}});
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.error ? "fail-call:open:started:" + copy + ":1+:" + std::to_string(row.error)
                                            : std::string("plain"));
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        std::string const said = LineOf(r.out, "error ");
        if (!row.error)
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 1") << said;
            EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Lumaro.dat"))
                << "the merged set is staged";
            continue;
        }
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        EXPECT_NE(said.find("The update could not be tried: the system failed an open as the trial tried "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("\"" + form + "\""), std::string::npos) << said;
        EXPECT_NE(said.find(std::string(std::strerror(row.error)) + ")"), std::string::npos) << said;
        EXPECT_NE(LineOf(r.out, "failed calls "), "failed calls 0") << r.out;
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
    }
}

TEST(UpdateHost, AnOpenASignalInterruptsOnceIsMadeAgainOneInterruptedEveryTimeKeepsThePackage)
{
    // One open of a set on the update's path is interrupted by a signal
    // (EINTR): the installed Channel set, the Lumaro set copied out of the
    // package, the trial's merged sets. Each is made again and the package
    // is taken. Beside them, an open interrupted every time fails as any
    // other: the package is kept, the last error naming the interruption.
    std::string const trial = "/Update/Trial/";
    std::string const eintr = std::to_string(EINTR);
    struct Row
    {
        char const* what;
        std::string way;
        bool taken;
    } const table[] = {
        {"the installed Channel set", "fail-call:open:started:/Resources/Channel.dat:1:" + eintr, true},
        {"the copied-out Lumaro set", "fail-call:open:started:/Update/Lumaro.qzd:1:" + eintr, true},
        {"the trial's Lumaro set", "fail-call:open:started:" + trial + "Lumaro.dat:1:" + eintr, true},
        {"the trial's Channel set", "fail-call:open:started:" + trial + "Channel.dat:1:" + eintr, true},
        {"the trial's Channel set, every time", "fail-call:open:started:" + trial + "Channel.dat:1+:" + eintr,
         false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        scene.WritePackage({{"Channel.upd", {{"Resources/Channel.version.txt", VersionRecordFile(77, "new")}}},
                            {"Lumaro.upd", {{"Resources/Extra.bin", "a small addition"}}}});
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        std::string const said = LineOf(r.out, "error ");
        EXPECT_NE(LineOf(r.out, "failed calls "), "failed calls 0") << "the point is reached: " << r.out;
        if (row.taken)
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 1") << said;
            continue;
        }
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        EXPECT_NE(said.find(std::string(std::strerror(EINTR)) + ")"), std::string::npos) << said;
        EXPECT_EQ(said.find("refused"), std::string::npos) << said;
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
    }
}

TEST(UpdateHost, AnInstalledChannelSetTheSystemWillNotOpenIsNeverReplacedByTheSharedOne)
{
    // The second account of a shared install starts a session on channel 3,
    // whose shared folder holds a Channel set of its own. Where the installed
    // Channel set is another account's, which the group may write but not
    // read, the look at it fails (no permission): that is no missing set,
    // and the shared one is not copied over it. Beside it, where no Channel
    // set is installed, the shared one is brought in.
    if (geteuid() != 0)
        GTEST_SKIP() << "a set another account keeps from being read needs two accounts";
    struct Row
    {
        char const* what;
        bool installed; // a Channel set is installed, the first account's, the group's to write only
    } const table[] = {
        {"the installed Channel set another account's, not to be read", true},
        {"no Channel set installed", false},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        SharedInstall scene;
        std::remove(scene.second.Package().c_str());
        std::string const shared = scene.second.home + "/shared/OrvaneLumaro/Channels/3";
        std::filesystem::create_directories(shared);
        PackDataSet(shared + "/Channel.dat",
                    {{"Resources/Channel.nameval.txt", NameValueListFile({{"Who", "shared"}})}});
        scene.second.Own();
        std::string const channel = scene.scene.bundle.Resources() + "/Channel.dat";
        if (row.installed)
        {
            ASSERT_EQ(chown(channel.c_str(), scene.first.user, scene.first.group), 0);
            ASSERT_EQ(chmod(channel.c_str(), 0620), 0);
        }
        else
            ASSERT_EQ(std::remove(channel.c_str()), 0);
        std::string const before = row.installed ? Read(channel) : std::string();
        ChildResult r = scene.Run(scene.second, "frames:5");
        ASSERT_TRUE(r.exited) << r.Describe() << r.out << r.err.substr(0, 4000);
        if (row.installed)
        {
            EXPECT_TRUE(Read(channel) == before) << "the installed set is as it was";
            struct stat info = {};
            ASSERT_EQ(stat(channel.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, scene.first.user) << "still the first account's";
        }
        else
            EXPECT_TRUE(Read(channel) == Read(shared + "/Channel.dat")) << "the shared set is brought in";
    }
}

TEST(UpdateHost, WhatTheTrialsSetUpRefusesRefusesThePackageNamingItAListingTheSystemFailsKeepsIt)
{
    // The trial mounts the new sets as an initialisation would. A patch
    // beside them that the set-up refuses for its own bytes or name (a
    // member stored compressed, a name too long for the table of patches)
    // refuses the package naming the patch; a listing of the trial's folder
    // that the system fails keeps it naming the error; a package with
    // nothing of the kind is taken. The patches come into the install after
    // the host has initialised, as a copy of the game on the same install
    // would put them there.
    std::string const longName = std::string(90, 'P') + ".QZD";
    struct Row
    {
        char const* what;
        std::string patch; // its name in the install, "" for none
        bool compressed;   // its member stored compressed
        std::string way;
        std::string says;  // in the last error
        int kept;          // 1: the package is kept, 0: refused, -1: taken
    };
    Row const table[] = {
        {"a patch holding a compressed member", "Extra.QZD", true, "place-later", "Extra.QZD", 0},
        {"a patch whose name is too long for the table", longName, false, "place-later", longName, 0},
        // Every listing in the trial's folder fails, from the first on: the
        // one that finds the patches among them, whatever comes before it.
        {"the listings of the trial's folder the system fails", "", false,
         "fail-call:getdents64:started:/Update/Trial:1+:" + std::to_string(EIO),
         std::string(std::strerror(EIO)) + ")", 1},
        {"nothing of the kind", "Extra.QZD", false, "place-later", "", -1},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        if (!row.patch.empty())
        {
            std::string const later = scene.bundle.Resources() + "/" + row.patch + ".later";
            ChildResult packed = RunProgram({PythonProgram(), "-c",
                                             "import sys, zipfile\n"
                                             "method = zipfile.ZIP_DEFLATED if sys.argv[2] == '1' "
                                             "else zipfile.ZIP_STORED\n"
                                             "with zipfile.ZipFile(sys.argv[1], 'w', method) as out:\n"
                                             "    out.writestr('Resources/PatchNote.txt', b'n' * 4000)\n",
                                             later, row.compressed ? "1" : "0"});
            ASSERT_EQ(packed.exitCode, 0) << packed.err;
        }
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        std::string const said = LineOf(r.out, "error ");
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
        if (row.kept < 0)
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
            EXPECT_TRUE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Channel.dat"));
            continue;
        }
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        if (row.kept)
        {
            // The listings fail to the end: what the trial could not list
            // may stay, and is named.
            EXPECT_NE(said.find("the listing of a folder"), std::string::npos) << said;
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
            EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        }
        else
        {
            EXPECT_NE(said.find("The update package was refused"), std::string::npos) << said;
            EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
            EXPECT_FALSE(std::filesystem::exists(scene.package)) << "a refused package goes";
        }
    }
}

TEST(UpdateHost, AReportOfTheTrialThatCannotBeReadWholeIsNoVerdictThePackageIsKeptNamingTheRead)
{
    // The host's first read of a pipe once the session is entered is a read
    // of the trial's report. One that fails for good ends the trial and
    // keeps the package, naming the read and its error; one the system
    // would have block or that a signal interrupts is read again, and the
    // package is taken.
    struct Row
    {
        char const* what;
        int error;
        bool taken;
    };
    Row const table[] = {
        {"a read failing with an input/output error", EIO, false},
        {"a read failing for lack of memory", ENOMEM, false},
        {"a read that would block", EAGAIN, true},
        {"a read interrupted by a signal", EINTR, true},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run("fail-call:read:host:pipe:1:" + std::to_string(row.error));
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "failed calls "), "failed calls 1") << r.out;
        EXPECT_EQ(LineOf(r.out, "children "), "children 0") << r.out;
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Update/Trial"));
        if (row.taken)
        {
            EXPECT_EQ(LineOf(r.out, "required "), "required 1") << r.out;
            continue;
        }
        std::string const said = LineOf(r.out, "error ");
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        EXPECT_NE(said.find("The update could not be tried: the report of the trial of the new data sets could "
                            "not be read ("),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(std::string(std::strerror(row.error)) + ")"), std::string::npos) << said;
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for the next start";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
    }
}
