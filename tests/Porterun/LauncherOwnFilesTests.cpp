// The launcher's own files met as they may stand on a player's disk: a pipe
// where a file of its own belongs, and a file-size limit (ulimit -f) when it
// writes one.
#include "LauncherFixture.h"
#include "support/OutputNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

#define REQUIRE_BUNDLE(b)                                                                                    \
    if (!(b).Ready())                                                                                        \
    FAIL() << "the sample bundle is not built in " << SampleBundleDir()

// The agreement window's Agree button.
char const kAgree[] = "click 626 493\n";

std::string PreferencesFile(const LauncherBundle& bundle)
{
    return bundle.Home().ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs";
}

// The names in a folder that are a writer's temporary files.
std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().find(".~nimbreltmp.") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

} // namespace

TEST(LauncherOwnFiles, APipeInPlaceOfAFileOfItsOwnNeitherStopsTheLauncherNorPassesForTheFile)
{
    // Each was opened waiting for a writer that never comes: the launcher
    // hung with no window and no word, until the run's bound killed it.
    struct Case
    {
        const char* what;
        Engine engine;
        bool agreed;                                           // the agreement stored before the run
        std::string (*place)(const LauncherBundle&);           // where the pipe stands
        const char* script;
        int status;
        std::string (*said)(const LauncherBundle&);            // a line of the launcher's, "" for none
        int storedChannel = 0; // the channel in the settings store, which the library mirrors into its file
    };
    const Case cases[] = {
        {"the preferences", Engine::Stub, false, PreferencesFile, "click 626 493\ncommand quit\n", 0,
         [](const LauncherBundle& b)
         {
             return "Porterun: the agreement could not be stored in " + PreferencesFile(b) +
                    ": it cannot be read whole: it is not a regular file";
         }},
        {"the agreement", Engine::Stub, false,
         [](const LauncherBundle& b) { return b.Resources() + "/EULA.rtf"; }, "command quit\n", 255,
         [](const LauncherBundle& b)
         {
             return "Porterun: the agreement " + b.Resources() +
                    "/EULA.rtf could not be read: it is not a regular file";
         }},
        {"the configuration", Engine::Stub, true,
         [](const LauncherBundle& b) { return b.Resources() + "/QVW_002.wdt"; }, "command quit\n", 255,
         [](const LauncherBundle&) { return std::string("Porterun: QVW_002.wdt could not be read"); }},
        {"the background picture", Engine::Stub, true,
         [](const LauncherBundle& b) { return b.Resources() + "/Background.jpg"; }, "command quit\n", 0,
         [](const LauncherBundle&) { return std::string("stub engine: qvdll_Initialize"); }},
        {"a data set", Engine::Stub, true, [](const LauncherBundle& b) { return b.Resources() + "/Lumaro.dat"; },
         "command quit\n", 255,
         [](const LauncherBundle& b) { return b.Contents() + " GameFile Not present: Resources/Lumaro.dat"; }},
        {"the engine library", Engine::Stub, true,
         [](const LauncherBundle& b) { return b.Resources() + "/NimbrelSolution.so"; }, "command quit\n", 255,
         [](const LauncherBundle& b)
         {
             return "QV_Initialize failed with error 5, The library " + b.Resources() +
                    "/NimbrelSolution.so cannot be loaded: it is not a shared library of this machine.";
         }},
        {"the player's channel file", Engine::Bundled, true,
         [](const LauncherBundle& b)
         { return b.Home().DataHome() + "/NimbrelSolution/Data/4172/Channel.id"; },
         "command quit\n", 0, [](const LauncherBundle&) { return std::string(); }},
        {"the player's channel file, with the channel stored", Engine::Bundled, true,
         [](const LauncherBundle& b)
         { return b.Home().DataHome() + "/NimbrelSolution/Data/4172/Channel.id"; },
         "command quit\n", 0, [](const LauncherBundle&) { return std::string(); }, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LauncherBundle bundle(c.engine);
        REQUIRE_BUNDLE(bundle);
        if (c.agreed)
            bundle.Agree();
        const std::string pipe = c.place(bundle);
        fs::create_directories(fs::path(pipe).parent_path());
        fs::remove(pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << pipe;
        const std::string store = bundle.Home().SharedDir() + "/Registry/SOFTWARE/OrvaneLumaro/4172";
        if (c.storedChannel)
        {
            fs::create_directories(store);
            std::ofstream(store + "/ChannelID") << c.storedChannel;
        }
        LauncherRun run = bundle.Run(c.script);
        EXPECT_FALSE(run.result.timedOut) << "waited on the pipe " << pipe;
        EXPECT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, c.status) << run.result.Describe() << run.result.err;
        const std::string said = c.said(bundle);
        if (!said.empty())
        {
            EXPECT_EQ(run.CountErr(said), 1) << run.result.err;
        }
        struct stat info;
        if (!c.storedChannel)
        {
            EXPECT_TRUE(lstat(pipe.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "the pipe stays as it stands";
            continue;
        }
        // The mirror replaces what stood at its name, never writes into it.
        const int32_t channel = c.storedChannel;
        EXPECT_EQ(TempDir::ReadFile(pipe), std::string(reinterpret_cast<const char*>(&channel), 4));
    }
}

TEST(LauncherOwnFiles, UnderAFileSizeLimitAWriteItRefusesIsReportedAndLeavesNoTemporary)
{
    // Accepting the agreement and the headless picture dump ended the
    // launcher by SIGXFSZ and left an empty temporary file each time.
    {
        SCOPED_TRACE("accepting the agreement");
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        // 16 bytes: fewer than the agreement's line of 26.
        LauncherRun run = bundle.RunUnderFileSizeLimit(std::string(kAgree) + "command quit\n", 16);
        EXPECT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("Porterun: the agreement could not be stored in " + PreferencesFile(bundle) +
                               ": File too large"),
                  1)
            << run.result.err;
        // The player agreed in this run: the start screen follows.
        EXPECT_EQ(run.CountErr("stub engine: qvdll_Initialize"), 1) << run.result.err;
        EXPECT_FALSE(fs::exists(PreferencesFile(bundle)));
        EXPECT_EQ(Temporaries(bundle.Home().ConfigHome() + "/NimbrelSolution"), std::vector<std::string>());
    }
    {
        SCOPED_TRACE("a headless picture dump");
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        bundle.Agree();
        const std::string shot = bundle.Path("shot.png");
        // 512 bytes: far less than a picture of the start screen.
        LauncherRun run = bundle.RunUnderFileSizeLimit("dump " + shot + "\ncommand quit\n", 512);
        EXPECT_TRUE(run.result.exited) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(run.CountErr("picture not written: cannot write " + shot + ": File too large"), 1)
            << run.result.err;
        EXPECT_FALSE(fs::exists(shot));
        EXPECT_EQ(Temporaries(bundle.Path("")), std::vector<std::string>());
    }
    {
        SCOPED_TRACE("a limit the writes stay within");
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        const std::string shot = bundle.Path("shot.png");
        LauncherRun run =
            bundle.RunUnderFileSizeLimit(std::string(kAgree) + "dump " + shot + "\ncommand quit\n", 64u << 20);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(TempDir::ReadFile(PreferencesFile(bundle)), "4172.eula_agreed=01000000\n");
        EXPECT_EQ(run.CountErr("picture written to " + shot), 1) << run.result.err;
        EXPECT_EQ(run.CountErr("could not be stored"), 0) << run.result.err;
    }
}

TEST(LauncherOwnFiles, AHeadlessPictureDumpGoesWhereTheNameGivenLeads)
{
    // A link to a picture was replaced by a new file, the target left as it
    // was; a FIFO became a regular file, its reader getting nothing; and
    // /dev/stdout, standard output going into a file, left the file empty
    // and, run as root, the system's own /dev/stdout was replaced.
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    ExpectAPictureWrittenAsItsNameMeans(
        [&](std::string const& name, std::string const& outputFile)
        {
            std::string const script = "dump " + name + "\ncommand quit\n";
            return (outputFile.empty() ? bundle.Run(script) : bundle.RunWithOutputIn(script, outputFile)).result;
        },
        720, 540);
}

TEST(LauncherOwnFiles, TheAgreementIsStoredWhereThePreferencesFileLeadsAndNeverPastWhatIsReadBack)
{
    const std::string line = "4172.eula_agreed=01000000\n";
    // Another game's value, as long as a file of size bytes needs.
    auto filler = [](size_t size) { return "9999.other=" + std::string(size - 12, 'a') + "\n"; };
    struct Row
    {
        const char* what;
        std::string before;    // the other games' lines
        bool linked;           // the file is a link to one in another folder
        bool stored;           // the agreement is stored
        const char* said;      // on standard error after the file's name ("" when stored)
    } const table[] = {
        {"a link to a file in another folder", "9999.eula_agreed=01000000\n", true, true, ""},
        {"a file the new line takes past 1 MiB", filler((size_t(1) << 20) - line.size() + 1), false, false,
         ": the file would grow to 1048577 bytes, past the 1048576 that are read back"},
        {"a file the new line fills to 1 MiB", filler((size_t(1) << 20) - line.size()), false, true, ""},
    };
    for (const Row& row : table)
    {
        SCOPED_TRACE(row.what);
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        const std::string file = PreferencesFile(bundle);
        const std::string target = row.linked ? bundle.Path("elsewhere/kept.prefs") : file;
        fs::create_directories(fs::path(file).parent_path());
        fs::create_directories(fs::path(target).parent_path());
        std::ofstream(target, std::ios::binary) << row.before;
        if (row.linked)
            fs::create_symlink(target, file);

        LauncherRun run = bundle.Run(std::string(kAgree) + "command quit\n");
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(TempDir::ReadFile(target), row.before + (row.stored ? line : ""));
        EXPECT_EQ(fs::is_symlink(file), row.linked) << "a link is kept";
        EXPECT_EQ(run.CountErr(std::string("Porterun: the agreement could not be stored in ") + file + row.said),
                  row.stored ? 0 : 1)
            << run.result.err;
        EXPECT_EQ(Temporaries(fs::path(target).parent_path().string()), std::vector<std::string>());
        // The next start reads the agreement back: no agreement window.
        if (row.stored)
        {
            LauncherRun next = bundle.Run("command quit\n");
            EXPECT_EQ(next.CountErr("stub engine: qvdll_Initialize"), 1) << next.result.err;
        }
    }
}
