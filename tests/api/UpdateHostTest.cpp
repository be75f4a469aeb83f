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
// hears that the new sets passed. Where a sandbox refuses every signal,
// leaving waits neither for a trial nor for the backup.
#include "LibraryHost.h"
#include "Porterun/lib/QVSystemUpdate.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/FrameCacheFile.h"

#include "tests/api/HostProcesses.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/file.h>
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
    struct
    {
        char const* way;
        char const* says;
    } const table[] = {
        {"kill-trial", "the trial was ended from outside (signal 9)"},
        {"kill-program", "the trial of the new data sets ended without a verdict"},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.way);
        HostScene scene;
        std::string const before = Read(scene.package);
        ChildResult r = scene.Run(row.way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_NE(r.out.find("required 0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("error The update could not be tried: " + std::string(row.says)),
                  std::string::npos)
            << r.out;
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

// The line of the host's output that begins with the text.
std::string LineOf(std::string const& out, std::string const& begins)
{
    size_t const at = out.find("\n" + begins);
    size_t const from = out.compare(0, begins.size(), begins) == 0 ? 0
                        : at == std::string::npos                  ? at
                                                                   : at + 1;
    if (from == std::string::npos)
        return std::string();
    return out.substr(from, out.find('\n', from) - from);
}
} // namespace

TEST(UpdateHost, WhatTheSystemRefusesKeepsThePackageAndSaysWhat)
{
    struct Row
    {
        char const* what;
        std::map<std::string, std::map<std::string, std::string>> sets; // the package's update sets
        size_t filler; // bytes of a member "Resources/Filler.bin" added to its Channel set
        // The way the host limits itself, given the sizes of the installed
        // Lumaro set and of the library file.
        std::function<std::string(uintmax_t lumaro, uintmax_t library)> way;
        std::string says; // in the last error
    } const table[] = {
        {"no room for a set copied out of the package",
         {{"Channel.upd", {{"Resources/Channel.version.txt", VersionRecordFile(77, "big")}}}},
         4 << 20,
         [](uintmax_t, uintmax_t) { return "fsize:" + std::to_string(3 << 20); },
         "could not be staged: \"Update.qzd/Channel.upd\" could not be copied to \"Update/Channel.qzd\" (a "
         "limit on the size of files: " +
             std::string(std::strerror(EFBIG)) + ")"},
        {"no room for a merged set",
         {{"Lumaro.upd", {{"Resources/Extra.bin", "a small addition"}}}},
         0,
         [](uintmax_t lumaro, uintmax_t) { return "fsize:" + std::to_string(lumaro / 2); },
         "could not be merged: \"Update/Lumaro.dat\" could not be written (a limit on the size of files: " +
             std::string(std::strerror(EFBIG)) + ")"},
        {"no room for the backup of the install",
         {{"Channel.upd", {{"Resources/Channel.version.txt", VersionRecordFile(77, "from the package")}}}},
         0,
         [](uintmax_t, uintmax_t library) { return "fsize:" + std::to_string(library - 1); },
         "the installed data sets could not be backed up: \"NimbrelSolution.so\" could not be backed up (a "
         "limit on the size of files: " +
             std::string(std::strerror(EFBIG)) + ")"},
        {"no memory for a set read whole",
         {{"Channel.upd", {{"Resources/Channel.version.txt", VersionRecordFile(77, "big")}}}},
         size_t(256) << 20,
         [](uintmax_t, uintmax_t) { return "as:" + std::to_string(128 << 20); },
         "not enough memory"},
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
        auto sets = row.sets;
        if (row.filler)
            sets["Channel.upd"]["Resources/Filler.bin"] = std::string(row.filler, 'f');
        scene.WritePackage(sets);
        std::string const before = Read(scene.package);
        std::string const way = row.way(std::filesystem::file_size(scene.bundle.Resources() + "/Lumaro.dat"),
                                        std::filesystem::file_size(scene.bundle.LibraryPath()));
        ChildResult r = scene.Run(way);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        EXPECT_EQ(LineOf(r.out, "required "), "required 0") << r.out;
        std::string const error = LineOf(r.out, "error ");
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
        // Compared whole, not shown: a package may be hundreds of megabytes.
        EXPECT_TRUE(Read(scene.package) == before) << "the package is kept for a later try";
        EXPECT_FALSE(scene.StagedLeftOver()) << "nothing staged is left";
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup"));
        EXPECT_FALSE(std::filesystem::exists(scene.bundle.Resources() + "/Backup.partial"));
    }
}

TEST(UpdateHost, NoDescriptorLeftKeepsThePackage)
{
    // From about what the session needs to about what the whole update
    // needs, counted in descriptors left free as the session is entered
    // (so that a row means the same whatever the host, the library and the
    // sanitizers' runtime hold by then): whichever step meets the limit, the
    // package stays, and a package not taken leaves the last error saying
    // what was refused.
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
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out << r.err;
        std::string const error = LineOf(r.out, "error ");
        if (LineOf(r.out, "required ") == "required 0")
        {
            EXPECT_EQ(error.find("Extended error information is not available"), std::string::npos) << error;
            EXPECT_EQ(error.find("refused"), std::string::npos) << error;
        }
        EXPECT_EQ(Read(scene.package), before) << error;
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
            ASSERT_EQ(report.compare(0, 5, "pipe:"), 0) << report;
        host.Write("go\n");
        if (caught)
            ASSERT_TRUE(Await([&] { return !HoldsDescriptorOn(host.Pid(), report); }, 60))
                << "the host never closed its end of the report";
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
