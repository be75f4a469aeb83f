// The launcher's own files met as they may stand on a player's disk: a pipe
// where a file of its own belongs, and a file-size limit (ulimit -f) when it
// writes one.
#include "LauncherFixture.h"
#include "support/HostSandbox.h"
#include "support/OutputNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <algorithm>
#include <utility>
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
        // The picture asked for was not written: the run fails.
        EXPECT_EQ(run.result.exitCode, 1) << run.result.Describe() << run.result.err;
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

TEST(LauncherOwnFiles, AHeadlessPictureDumpThatCannotBeWrittenIsSaidTheRunGoesOnAndEndsNonZero)
{
    // A FIFO whose reader left ended the launcher by SIGPIPE, the next
    // picture never written; a dump that could not be written was a line
    // in the log, the run ending with status 0.
    LauncherBundle bundle(Engine::Stub);
    REQUIRE_BUNDLE(bundle);
    bundle.Agree();
    ExpectAPictureNotWrittenToBeSaidAndTheRunToGoOn(
        [&](std::string const& first, std::string const& second)
        { return bundle.Run("dump " + first + "\ndump " + second + "\ncommand quit\n").result; },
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
        // A link that leads nowhere is written through, as every output is.
        {"a link to no file", "", true, true, ""},
        // The folder that refused is the one the link leads into.
        {"a link into a folder that is not there", "", true, false, ""},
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
        if (!row.before.empty() || !row.linked)
            std::ofstream(target, std::ios::binary) << row.before;
        std::string said = row.said;
        if (row.linked && !row.stored)
        {
            // The link leads into a folder of the target's folder that is not there.
            const std::string missing = fs::path(target).parent_path().string() + "/gone";
            fs::create_symlink(missing + "/kept.prefs", file);
            said = ": it leads to " + missing + "/kept.prefs, and the folder " + missing + " refused it: " +
                   std::strerror(ENOENT);
        }
        else if (row.linked)
            fs::create_symlink(target, file);

        LauncherRun run = bundle.Run(std::string(kAgree) + "command quit\n");
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        EXPECT_EQ(TempDir::ReadFile(target), row.before + (row.stored ? line : ""));
        EXPECT_EQ(fs::is_symlink(file), row.linked) << "a link is kept";
        EXPECT_EQ(run.CountErr(std::string("Porterun: the agreement could not be stored in ") + file + said),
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

namespace
{

// Where a table of a TrueType file lies: its offset and length, read from
// the file's table directory; {0, 0} when the file has no such table.
std::pair<uint32_t, uint32_t> TableOf(const std::string& face, const char* tag)
{
    auto be32 = [&](size_t at)
    {
        return uint32_t(uint8_t(face[at])) << 24 | uint32_t(uint8_t(face[at + 1])) << 16 |
               uint32_t(uint8_t(face[at + 2])) << 8 | uint32_t(uint8_t(face[at + 3]));
    };
    if (face.size() < 12)
        return {0, 0};
    size_t const tables = size_t(uint8_t(face[4])) << 8 | uint8_t(face[5]);
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= face.size(); ++i)
        if (face.compare(12 + 16 * i, 4, tag) == 0)
            return {be32(12 + 16 * i + 8), be32(12 + 16 * i + 12)};
    return {0, 0};
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>; // [from, to) each

// Refuses the mapping of the whole face of size bytes (as memory short) and
// fails, with error, every read of the bytes in the ranges, however made: at
// an offset (pread), or with the whole face read at once. With no ranges
// only the mapping is refused. False when no filter can be put in force.
bool FailReadsOfTheFace(const Ranges& failing, uint32_t size, int error)
{
    unsigned const fail = SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA);
    unsigned const refuse = SECCOMP_RET_ERRNO | (unsigned(ENOMEM) & SECCOMP_RET_DATA);
    auto word = [](int arg, int half)
    { return uint32_t(offsetof(seccomp_data, args) + sizeof(uint64_t) * size_t(arg) + 4 * size_t(half)); };
    std::vector<sock_filter> f(4);
    f.resize(size_t(LoadCallNumber(f.data())));
    auto add = [&](sock_filter s) { f.push_back(s); };
    auto jump = [&](unsigned op, unsigned k, unsigned char yes, unsigned char no)
    { add(BPF_JUMP(BPF_JMP | op | BPF_K, k, yes, no)); };
    // mmap(addr, length == size, ...): refused.
    jump(BPF_JEQ, SYS_mmap, 0, 5);
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, word(1, 1)));
    jump(BPF_JEQ, 0, 0, 3);
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, word(1, 0)));
    jump(BPF_JEQ, size, 0, 1);
    add(BPF_STMT(BPF_RET | BPF_K, refuse));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // read(fd, buffer, count == size): fails where any bytes fail.
    if (!failing.empty())
    {
        jump(BPF_JEQ, SYS_read, 0, 5);
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, word(2, 1)));
        jump(BPF_JEQ, 0, 0, 3);
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, word(2, 0)));
        jump(BPF_JEQ, size, 0, 1);
        add(BPF_STMT(BPF_RET | BPF_K, fail));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    // pread64(fd, buffer, count, offset in a range): fails. Every jump
    // past the ranges lands on the allow that follows them.
    unsigned const n = unsigned(failing.size());
    jump(BPF_JEQ, SYS_pread64, 0, static_cast<unsigned char>(3 + 3 * n));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, word(3, 1)));
    jump(BPF_JEQ, 0, 0, static_cast<unsigned char>(1 + 3 * n));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, word(3, 0)));
    for (unsigned i = 0; i < n; ++i)
    {
        jump(BPF_JGE, failing[i].first, 0, 2);
        jump(BPF_JGE, failing[i].second, 1, 0);
        add(BPF_STMT(BPF_JMP | BPF_JA, 3 * (n - 1 - i) + 1)); // in the range: to the fail
    }
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    add(BPF_STMT(BPF_RET | BPF_K, fail));
    return PutFilterInForce(f.data(), int(f.size())) == 0;
}

// The part of the file an ELF file's section headers take, from its header.
std::pair<uint32_t, uint32_t> SectionHeadersOf(const std::string& elf)
{
    if (elf.size() < 64)
        return {0, 0};
    uint64_t offset = 0;
    uint16_t entry = 0, count = 0;
    std::memcpy(&offset, elf.data() + 0x28, 8);
    std::memcpy(&entry, elf.data() + 0x3a, 2);
    std::memcpy(&count, elf.data() + 0x3c, 2);
    return {uint32_t(offset), uint32_t(offset + uint64_t(entry) * count)};
}

// The range less a part of it: the one or two ranges left.
Ranges Less(std::pair<uint32_t, uint32_t> range, std::pair<uint32_t, uint32_t> part)
{
    Ranges left;
    if (part.first > range.first)
        left.emplace_back(range.first, std::min(range.second, part.first));
    if (part.second < range.second)
        left.emplace_back(std::max(range.first, part.second), range.second);
    return left;
}

} // namespace

TEST(LauncherOwnFiles, AFaceWhoseReadsFailIsReportedNamingTheFileNeverDrawnAsOtherText)
{
    // The start screen's texts and the notice come from the bundle's face,
    // read as the glyphs are asked for. Where the system fails the reads of
    // its glyphs or of its character map, the player is told which file and
    // why, once, in the launcher's notice; a glyph that could not be read is
    // never passed over as if the face had none. Beside them, what must
    // still be taken: a face the system will not map (as under a short
    // address-space limit) is read instead, and draws as a clean start does.
    LauncherBundle clean(Engine::Stub);
    REQUIRE_BUNDLE(clean);
    clean.Agree();
    std::string const face = clean.Resources() + "/DejaVuSans.ttf";
    std::string const bytes = TempDir::ReadFile(face);
    auto const glyphs = TableOf(bytes, "glyf");
    auto const characters = TableOf(bytes, "cmap");
    ASSERT_GT(glyphs.second, 0u);
    ASSERT_GT(characters.second, 0u);
    // The launcher checks its library's section headers by offset as it
    // starts: their reads go on.
    auto const checked = SectionHeadersOf(TempDir::ReadFile(clean.Resources() + "/NimbrelSolution.so"));
    auto const span = [](std::pair<uint32_t, uint32_t> t) { return std::make_pair(t.first, t.first + t.second); };
    std::string const cleanShot = clean.Path("clean.png");
    LauncherRun cleanRun = clean.Run("dump " + cleanShot + "\ncommand quit\n");
    ASSERT_EQ(cleanRun.result.exitCode, 0) << cleanRun.result.Describe() << cleanRun.result.err;
    PngPicture cleanPicture;
    ASSERT_TRUE(ReadPngPicture(cleanShot, cleanPicture));

    struct Row
    {
        const char* what;
        Ranges failing; // the bytes whose reads fail
        int error;
        std::string told; // the notice, "" for none
    };
    const Row table[] = {
        {"the glyphs' reads fail", Less(span(glyphs), checked), EIO, ": " + std::string(std::strerror(EIO))},
        {"the character map's read fails", Less(span(characters), checked), EIO, ": " + std::string(std::strerror(EIO))},
        {"only the mapping is refused", {}, EIO, ""},
    };
    for (const Row& row : table)
    {
        SCOPED_TRACE(row.what);
        LauncherBundle bundle(Engine::Stub);
        REQUIRE_BUNDLE(bundle);
        bundle.Agree();
        std::string const path = bundle.Resources() + "/DejaVuSans.ttf";
        std::string const shot = bundle.Path("shot.png");
        LauncherRun run = bundle.RunAfter("dump " + shot + "\ncommand quit\n", [&]
                                          { return FailReadsOfTheFace(row.failing, uint32_t(bytes.size()), row.error); });
        EXPECT_EQ(run.result.exitCode, 0) << run.result.Describe() << run.result.err;
        PngPicture picture;
        ASSERT_TRUE(ReadPngPicture(shot, picture)) << run.result.err;
        if (row.told.empty())
        {
            EXPECT_EQ(run.CountErr("ALERT ("), 0) << run.result.err;
            ASSERT_EQ(picture.width, cleanPicture.width);
            ASSERT_EQ(picture.height, cleanPicture.height);
            int differ = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    differ += picture.At(x, y) != cleanPicture.At(x, y);
            EXPECT_EQ(differ, 0) << "the start screen is drawn as a clean start draws it";
        }
        else
        {
            EXPECT_EQ(run.CountErr("ALERT ("), 1) << run.result.err;
            EXPECT_EQ(run.CountErr("Game File Missing -- " + path + row.told), 1) << run.result.err;
        }
    }
}
