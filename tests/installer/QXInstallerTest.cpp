// The installation run through the scripted face: kinds, destinations,
// questions, progress, the summary, and what a failure leaves behind.
#include "InstallerTestSupport.h"
#include "support/ChildProcess.h"
#include "support/AnotherAccount.h"
#include "support/OutputNames.h"

#include "installer/QXInterruptWatch.h"

#include <algorithm>
#include <vector>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace qxtest;

namespace
{
mode_t ModeOf(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

ino_t InodeOf(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}
} // namespace

// ---- Kinds ---------------------------------------------------------------------

TEST(QXInstallerKinds, ExtensionsAreMatchedWithoutRegardToCase)
{
    struct Case
    {
        const char* path;
        const char* kind; // null: no level set
    };
    const Case cases[] = {
        {"/a/b/castle.twhl", "Tidewhorl level set"},
        {"castle.TWHL", "Tidewhorl level set"},
        {"/x/Round One.vextaraf", "Vextara Faroke round set"},
        {"r.VexTaraF", "Vextara Faroke round set"},
        {"two.dots.twhl", "Tidewhorl level set"},
        {"castle.twhl.bak", nullptr},
        {"castle.twh", nullptr},
        {"notes.txt", nullptr},
        {"twhl", nullptr},
        {"/levels.twhl/readme", nullptr},
        {".twhl", nullptr},
        {"/a/b/", nullptr},
    };
    for (const Case& c : cases)
    {
        const QXLevelKind* kind = QXInstaller::KindForPath(c.path);
        if (c.kind == nullptr)
        {
            EXPECT_EQ(kind, nullptr) << c.path;
        }
        else
        {
            ASSERT_NE(kind, nullptr) << c.path;
            EXPECT_STREQ(kind->kindText, c.kind) << c.path;
        }
    }
    const QXLevelKind* round = QXInstaller::KindForPath("a.vextaraf");
    ASSERT_NE(round, nullptr);
    EXPECT_STREQ(round->gameFolder, "Vextara");
    EXPECT_STREQ(round->subfolder, "Rounds");
}

TEST(QXInstallerKinds, SummarySentence)
{
    EXPECT_EQ(QXInstaller::SummaryText(1), "1 level set was installed successfully.");
    EXPECT_EQ(QXInstaller::SummaryText(2), "2 level sets were installed successfully.");
    EXPECT_EQ(QXInstaller::SummaryText(3), "3 level sets were installed successfully.");
}

using QXInstallerRun = InstallerTest;

TEST_F(QXInstallerRun, InstallsEachKindIntoItsGamesFolder)
{
    const std::string levels = Bytes(10000, 1); // more than two copy blocks
    const std::string rounds = Bytes(4096, 2);  // exactly one block
    Outcome run = RunScripted(
        {Source("Castle.TWHL", levels), Source("Arena.vextaraf", rounds), Source("empty.twhl", "")}, {});
    EXPECT_EQ(ReadFile(LevelPath("Castle.TWHL")), levels);
    EXPECT_EQ(ReadFile(DataHome() + "/Vextara/Rounds/Arena.vextaraf"), rounds);
    EXPECT_TRUE(Exists(LevelPath("empty.twhl")));
    EXPECT_EQ(ReadFile(LevelPath("empty.twhl")), "");

    EXPECT_TRUE(run.Shows("File: Castle.TWHL"));
    EXPECT_TRUE(run.Shows("Kind: Tidewhorl level set"));
    EXPECT_TRUE(run.Shows("Kind: Vextara Faroke round set"));
    EXPECT_TRUE(run.Shows(kSummaryTitle));
    EXPECT_TRUE(run.Shows("3 level sets were installed successfully."));
    EXPECT_EQ(run.installed, 3);
    EXPECT_EQ(run.failed, 0);

    // The folders are private to the user; no temporary file is left.
    EXPECT_EQ(ModeOf(DataHome() + "/Tidewhorl"), 0700u);
    EXPECT_EQ(ModeOf(DataHome() + "/Tidewhorl/Levels"), 0700u);
    EXPECT_EQ(ModeOf(DataHome() + "/Vextara/Rounds"), 0700u);
    EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"),
              (std::vector<std::string>{"Castle.TWHL", "empty.twhl"}));
}

// A name as long as the file system allows installs, and replaces its
// installed set, like any other: the temporary copy beside it must not need a
// longer name.
TEST_F(QXInstallerRun, LongestFileNameInstallsAndReplaces)
{
    mkdir(DataHome().c_str(), 0700);
    long nameMax = pathconf(DataHome().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 5);
    const std::string name = std::string(static_cast<size_t>(nameMax) - 5, 'L') + ".twhl";
    Outcome first = RunScripted({Source(name, "old")}, {});
    EXPECT_EQ(first.installed, 1);
    EXPECT_FALSE(first.Shows(kInstallError));
    EXPECT_EQ(ReadFile(LevelPath(name)), "old");

    Outcome second = RunScripted({Source(name, "new")}, {"replace"});
    EXPECT_EQ(second.installed, 1);
    EXPECT_FALSE(second.Shows(kInstallError));
    EXPECT_EQ(ReadFile(LevelPath(name)), "new");
    EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{name}));
}

TEST_F(QXInstallerRun, UnknownFileIsShownAndSkipped)
{
    Outcome run = RunScripted({Source("notes.txt", "hello"), Source("b.twhl", "b")}, {});
    // The log line belongs to the file shown before it, and names it and why.
    EXPECT_TRUE(run.Follows({"File: notes.txt",
                             "Unknown type: " + Root() + "/src/notes.txt: the name ends in none of .vextaraf, .twhl",
                             "Kind: Unknown file type", "Progress: 50%", "File: b.twhl"}))
        << ::testing::PrintToString(run.transcript);
    EXPECT_FALSE(run.Shows(kInstallError));
    EXPECT_EQ(run.installed, 1);
    EXPECT_EQ(run.failed, 1);
    EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{"b.twhl"}));
}

TEST_F(QXInstallerRun, OneSetGivesTheSingularSummary)
{
    Outcome run = RunScripted({Source("one.twhl", "x")}, {});
    EXPECT_TRUE(run.Shows("1 level set was installed successfully."));
    EXPECT_EQ(run.Count(kSummaryTitle), 1);
}

TEST_F(QXInstallerRun, NoFilesEndsAtOnceWithoutSummary)
{
    Outcome run = RunScripted({}, {});
    EXPECT_TRUE(run.transcript.empty());
    EXPECT_TRUE(run.progress.empty());
}

TEST_F(QXInstallerRun, ProgressAfterEachFile)
{
    Outcome two = RunScripted({Source("a.twhl", "a"), Source("b.twhl", "b")}, {});
    EXPECT_EQ(two.progress, (std::vector<double>{50.0, 100.0}));
    EXPECT_TRUE(two.Shows("Progress: 50%"));
    EXPECT_TRUE(two.Shows("Progress: 100%"));

    // Unknown files count toward the progress too.
    Outcome mixed = RunScripted(
        {Source("c.twhl", "c"), Source("d.doc", "d"), Source("e.twhl", "e"), Source("f.twhl", "f")}, {});
    EXPECT_EQ(mixed.progress, (std::vector<double>{25.0, 50.0, 75.0, 100.0}));
}

// ---- The "Level Already Installed" question ----------------------------------------

TEST_F(QXInstallerRun, AnswersToAnInstalledSet)
{
    struct Case
    {
        const char* answer;
        bool replaced;
        bool laterFileInstalled; // a second, new file after the installed one
        const char* summary;     // null: no summary
    };
    const Case cases[] = {
        {"replace", true, true, "2 level sets were installed successfully."},
        {"skip", false, true, "1 level set was installed successfully."},
        {"stop", false, false, nullptr},
        {"", false, true, "1 level set was installed successfully."}, // no answer: keep the set
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        TearDown();
        SetUp();
        const std::string old = Bytes(5000, 7);
        Outcome first = RunScripted({Source("Castle.twhl", old)}, {});
        ASSERT_EQ(ReadFile(LevelPath("Castle.twhl")), old);

        const std::string fresh = Bytes(6000, 8);
        std::vector<std::string> answers;
        if (c.answer[0] != '\0')
        {
            answers.push_back(c.answer);
        }
        Outcome run = RunScripted({Source("Castle.twhl", fresh), Source("Other.twhl", "o")}, answers);

        EXPECT_EQ(run.Count(kAlreadyInstalled), 1);
        EXPECT_TRUE(run.Shows("The level set \u201c"
                              "Castle\u201d is already installed.  Do you want to replace it?"));
        EXPECT_TRUE(run.Shows("  1) Replace Level Set"));
        EXPECT_TRUE(run.Shows("  2) Skip Level Set"));
        EXPECT_TRUE(run.Shows("  3) Stop"));
        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), c.replaced ? fresh : old);
        EXPECT_EQ(Exists(LevelPath("Other.twhl")), c.laterFileInstalled);
        EXPECT_EQ(run.Shows("File: Other.twhl"), c.laterFileInstalled);
        if (c.summary != nullptr)
        {
            EXPECT_TRUE(run.Shows(c.summary));
        }
        else
        {
            EXPECT_FALSE(run.Shows(kSummaryTitle));
        }
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels").size(), c.laterFileInstalled ? 2u : 1u);
    }
}

// An installed set the user made a symbolic link (kept on another disk, say)
// is replaced through the link: its target takes the new set, the links stay
// as they were, and nothing is left beside either. A plain installed set is
// replaced and a new one installed as before.
TEST_F(QXInstallerRun, AnInstalledSetThatIsALinkIsReplacedThroughIt)
{
    struct Link
    {
        std::string at;   // the link's path below the test's folder
        std::string text; // what it holds, "@" standing for the test's folder
    };
    struct Case
    {
        const char* what;
        std::vector<Link> links;  // the last one is the installed set's name
        const char* file;         // below the test's folder: where the old set is, null for none
    };
    const std::string levels = "data/Tidewhorl/Levels/";
    const Case cases[] = {
        {"an absolute link", {{levels + "Castle.twhl", "@/store/Castle.twhl"}}, "store/Castle.twhl"},
        {"a relative link", {{levels + "Castle.twhl", "../../../store/Kept.twhl"}}, "store/Kept.twhl"},
        {"a link to a link",
         {{"hop/Castle.twhl", "../store/deep/Real.twhl"}, {levels + "Castle.twhl", "@/hop/Castle.twhl"}},
         "store/deep/Real.twhl"},
        {"a plain installed set", {}, "data/Tidewhorl/Levels/Castle.twhl"},
        {"no installed set", {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string old = Bytes(5000, 11);
        const std::string fresh = Bytes(9000, 12); // more than two copy blocks
        for (const char* folder :
             {"data", "data/Tidewhorl", "data/Tidewhorl/Levels", "store", "store/deep", "hop"})
        {
            ASSERT_EQ(mkdir((Root() + "/" + folder).c_str(), 0700), 0) << folder;
        }
        if (c.file != nullptr)
        {
            WriteFile(Root() + "/" + c.file, old);
        }
        const auto textOf = [this](const Link& link)
        { return link.text[0] == '@' ? Root() + link.text.substr(1) : link.text; };
        for (const Link& link : c.links)
        {
            ASSERT_EQ(symlink(textOf(link).c_str(), (Root() + "/" + link.at).c_str()), 0) << link.at;
        }
        // The working folder is none of the links' folders: a relative link
        // taken from it would miss.
        Outcome run = RunScripted({Source("Castle.twhl", fresh)}, {"replace"});
        EXPECT_EQ(run.installed, 1);
        EXPECT_FALSE(run.Shows(kInstallError)) << ::testing::PrintToString(run.transcript);
        EXPECT_EQ(run.Count(kAlreadyInstalled), c.file != nullptr ? 1 : 0);

        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), fresh);
        for (const Link& link : c.links)
        {
            char text[4096];
            ssize_t length = readlink((Root() + "/" + link.at).c_str(), text, sizeof text);
            EXPECT_GT(length, 0) << link.at << " is still a link";
            EXPECT_EQ(std::string(text, static_cast<size_t>(std::max<ssize_t>(length, 0))), textOf(link));
        }
        if (c.file != nullptr)
        {
            struct stat info;
            EXPECT_TRUE(lstat((Root() + "/" + c.file).c_str(), &info) == 0 && S_ISREG(info.st_mode));
            EXPECT_EQ(ReadFile(Root() + "/" + c.file), fresh);
        }
        else
        {
            struct stat info;
            EXPECT_TRUE(lstat(LevelPath("Castle.twhl").c_str(), &info) == 0 && S_ISREG(info.st_mode));
        }
        // No temporary copy stays anywhere.
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{"Castle.twhl"}));
        for (const char* folder : {"store", "store/deep", "hop"})
        {
            for (const std::string& name : ListFolder(Root() + "/" + folder))
            {
                EXPECT_NE(name[0], '.') << folder << "/" << name;
            }
        }
    }
}

namespace
{
// The installer program itself, with its answers.
ChildResult RunInstaller(const std::string& source, const char* answers)
{
    return ::RunProgram({QXINSTALLER_PATH, "--answers", answers, source});
}

// What stands at a path, not followed: its kind and its inode.
struct Node
{
    mode_t type = 0; // 0: nothing there
    ino_t inode = 0;
    bool operator==(const Node& other) const { return type == other.type && inode == other.inode; }
};

Node NodeAt(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return Node();
    return Node{static_cast<mode_t>(info.st_mode & S_IFMT), info.st_ino};
}

std::string LinkText(const std::string& path)
{
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// A Unix socket left at the path (the node stays once its maker is gone);
// bound from its folder, for a path longer than a socket's address holds.
bool MakeSocketAt(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(path.rfind('/') + 1);
    ChildResult r = RunInChild(
        [&]
        {
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            if (name.size() >= sizeof address.sun_path || chdir(folder.c_str()) != 0)
                _exit(1);
            std::memcpy(address.sun_path, name.c_str(), name.size());
            int s = socket(AF_UNIX, SOCK_STREAM, 0);
            _exit(s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
        });
    return r.exited && r.exitCode == 0;
}

// Run as root, an installer that renamed over /dev/null replaced the
// system's own device: it is put back at once.
void KeepTheNullDevice()
{
    struct stat info;
    bool kept = lstat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
    EXPECT_TRUE(kept) << "/dev/null was replaced";
    if (!kept && geteuid() == 0 && unlink("/dev/null") == 0)
    {
        EXPECT_EQ(mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_EQ(chmod("/dev/null", 0666), 0);
    }
}
} // namespace

// Run through the program: only a file, at the installed set's name or at
// the end of its links, is replaced, and the links stay. Anything else there
// (a FIFO a reader waits at, a device, a folder, a socket), and links that
// cannot be followed, are refused before any question, named with what they
// are, and left as they were; a dangling link is followed and its file made.
// A relative chain is followed as the system follows it, from each link's
// folder, however long the texts would be joined.
TEST_F(QXInstallerRun, OnlyAFileAtTheNameOrAtTheEndOfItsLinksIsReplaced)
{
    const std::string longFolder(250, 'c');
    struct Case
    {
        const char* what;
        // Makes what stands at the name; returns the path the links end at
        // (the name itself when there is no link).
        std::function<std::string()> make;
        bool readerWaits; // a reader waits at the FIFO at the end
        const char* kind; // null: replaced; else the words the refusal names it by
        bool asked;       // replaced: the "already installed" question came
    };
    const auto store = [this](const std::string& name) { return Root() + "/store/" + name; };
    const auto linkTo = [this](const std::string& text)
    {
        EXPECT_EQ(symlink(text.c_str(), LevelPath("Castle.twhl").c_str()), 0) << text;
    };
    const std::string loopErr = std::strerror(ELOOP);
    const std::string longErr = std::strerror(ENAMETOOLONG);
    const std::string levelsFromStore = "../../../store/";
    const Case cases[] = {
        {"a plain set", [&] { WriteFile(LevelPath("Castle.twhl"), "old"); return LevelPath("Castle.twhl"); },
         false, nullptr, true},
        {"a link to a plain set",
         [&]
         {
             WriteFile(store("Kept.twhl"), "old");
             linkTo(levelsFromStore + "Kept.twhl");
             return store("Kept.twhl");
         },
         false, nullptr, true},
        {"no set yet", [&] { return LevelPath("Castle.twhl"); }, false, nullptr, false},
        {"a dangling link", [&] { linkTo(store("Made.twhl")); return store("Made.twhl"); }, false, nullptr, false},
        {"a relative chain whose joined texts pass a path's length",
         [&]
         {
             const std::string chain = Root() + "/chain/" + longFolder;
             EXPECT_EQ(mkdir((Root() + "/chain").c_str(), 0700), 0);
             EXPECT_EQ(mkdir(chain.c_str(), 0700), 0);
             constexpr int kHops = 20; // within the system's 40
             for (int i = 1; i < kHops; ++i)
             {
                 const std::string text = "../" + longFolder + "/hop" + std::to_string(i + 1);
                 EXPECT_EQ(symlink(text.c_str(), (chain + "/hop" + std::to_string(i)).c_str()), 0);
             }
             EXPECT_EQ(symlink("../../store/Kept.twhl", (chain + "/hop" + std::to_string(kHops)).c_str()), 0);
             WriteFile(store("Kept.twhl"), "old");
             linkTo("../../../chain/" + longFolder + "/hop1");
             return store("Kept.twhl");
         },
         false, nullptr, true},
        {"a FIFO at the name, a reader waiting", [&] { return LevelPath("Castle.twhl"); }, true, "named pipe", false},
        {"a link to a FIFO, a reader waiting",
         [&] { linkTo(levelsFromStore + "Pipe"); return store("Pipe"); }, true, "named pipe", false},
        {"a link to /dev/null", [&] { linkTo("/dev/null"); return std::string("/dev/null"); }, false,
         "character device", false},
        {"a folder at the name",
         [&] { EXPECT_EQ(mkdir(LevelPath("Castle.twhl").c_str(), 0700), 0); return LevelPath("Castle.twhl"); },
         false, "folder", false},
        {"a link to a folder",
         [&] { EXPECT_EQ(mkdir(store("Folder").c_str(), 0700), 0); linkTo(store("Folder")); return store("Folder"); },
         false, "folder", false},
        {"a link to a folder's name ending in a slash",
         [&]
         {
             EXPECT_EQ(mkdir(store("Folder").c_str(), 0700), 0);
             linkTo(levelsFromStore + "Folder/");
             return store("Folder");
         },
         false, "folder", false},
        {"a socket at the name",
         [&] { EXPECT_TRUE(MakeSocketAt(LevelPath("Castle.twhl"))); return LevelPath("Castle.twhl"); }, false,
         "socket", false},
        {"a link to a socket",
         [&]
         {
             EXPECT_TRUE(MakeSocketAt(store("Socket")));
             linkTo(levelsFromStore + "Socket");
             return store("Socket");
         },
         false, "socket", false},
        {"links that go round",
         [&]
         {
             EXPECT_EQ(symlink("Round.twhl", store("Back.twhl").c_str()), 0);
             EXPECT_EQ(symlink("Back.twhl", store("Round.twhl").c_str()), 0);
             linkTo(levelsFromStore + "Round.twhl");
             return LevelPath("Castle.twhl");
         },
         false, "symbolic link", false},
        {"a link to a name too long for a file",
         [&] { linkTo(store(std::string(300, 'n'))); return LevelPath("Castle.twhl"); }, false, "symbolic link",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const char* folder : {"data", "data/Tidewhorl", "data/Tidewhorl/Levels", "store"})
        {
            ASSERT_EQ(mkdir((Root() + "/" + folder).c_str(), 0700), 0) << folder;
        }
        const std::string end = c.make();
        std::unique_ptr<FifoReader> reader;
        if (c.readerWaits)
        {
            reader = std::make_unique<FifoReader>(end);
            ASSERT_TRUE(reader->Ready());
        }
        const std::string name = LevelPath("Castle.twhl");
        const bool link = NodeAt(name).type == S_IFLNK;
        const std::string text = LinkText(name);
        const Node before = NodeAt(end);
        const std::vector<std::string> levels = ListFolder(DataHome() + "/Tidewhorl/Levels");
        const std::vector<std::string> stored = ListFolder(Root() + "/store");
        const std::string fresh = Bytes(9000, 81);

        ChildResult r = RunInstaller(Source("Castle.twhl", fresh), c.kind == nullptr ? "replace" : "continue");
        const std::string read = reader ? reader->Finish(30) : std::string();
        KeepTheNullDevice();

        ASSERT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(NodeAt(name).type == S_IFLNK, link);
        EXPECT_EQ(LinkText(name), text) << "the link stays as it was";
        if (c.kind == nullptr)
        {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("1 level set was installed successfully."), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(kAlreadyInstalled) != std::string::npos, c.asked) << r.out;
            EXPECT_EQ(NodeAt(end).type, S_IFREG);
            EXPECT_EQ(ReadFile(end), fresh);
        }
        else
        {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_EQ(r.out.find(kAlreadyInstalled), std::string::npos) << "asked about: " << r.out;
            EXPECT_NE(r.out.find(kInstallError), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(kSummaryTitle), std::string::npos) << r.out;
            // The refusal names the set's name, what stands at the end of
            // its links, and what that is.
            std::string said = "Error opening output file " + name;
            if (link && end != name)
            {
                char* real = realpath(end.substr(0, end.rfind('/')).c_str(), nullptr);
                ASSERT_NE(real, nullptr);
                said += " (a link to " + std::string(real) + end.substr(end.rfind('/')) + ")";
                std::free(real);
            }
            EXPECT_NE(r.err.find(said + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.kind), std::string::npos) << r.err;
            if (std::string(c.kind) == "symbolic link")
            {
                const std::string& error = std::string(c.what).find("round") != std::string::npos ? loopErr : longErr;
                EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
            }
            EXPECT_EQ(NodeAt(end), before) << "what stands there is left as it was";
            EXPECT_EQ(read, "") << "the reader got something";
        }
        // No temporary copy stays beside the name or the file.
        std::vector<std::string> expectedLevels = levels;
        std::vector<std::string> expectedStore = stored;
        if (c.kind == nullptr && before.type == 0)
        {
            (end == name ? expectedLevels : expectedStore).push_back(end.substr(end.rfind('/') + 1));
            std::sort(expectedLevels.begin(), expectedLevels.end());
            std::sort(expectedStore.begin(), expectedStore.end());
        }
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), expectedLevels);
        EXPECT_EQ(ListFolder(Root() + "/store"), expectedStore);
    }
}

namespace
{
// Fails every call of these numbers with the error in this process and the
// programs it runs from now on; false when no filter can be put in force.
bool FailCalls(const std::vector<long>& calls, int error)
{
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#else
    const unsigned arch = 0;
#endif
    if (arch == 0)
        return false;
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (size_t i = 0; i < calls.size(); ++i)
    {
        // To the failing return after the last comparison.
        const unsigned char jump = static_cast<unsigned char>(calls.size() - i);
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(calls[i]), jump, 0));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)));
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Owner
{
    uid_t user;
    gid_t group;
    mode_t mode;
};

Owner OwnerOf(const std::string& path)
{
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return Owner{info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}
} // namespace

namespace
{
// Makes a file look an hour old, as one an earlier run left behind.
void MakeOld(const std::string& path)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The folders of the tests below, each of that mode, the data folder's own
// first ("data", "data/Tidewhorl", "data/Tidewhorl/Levels", then "store"
// for the files links lead to).
void MakeFolders(const std::string& root, mode_t mode)
{
    for (const char* folder : {"data", "data/Tidewhorl", "data/Tidewhorl/Levels", "store"})
    {
        ASSERT_EQ(mkdir((root + "/" + folder).c_str(), mode), 0) << folder;
        ASSERT_EQ(chmod((root + "/" + folder).c_str(), mode), 0) << folder;
    }
}

// Runs the installer program in a child after prepare (which returns false,
// with the child's errno, when it cannot make the child what the test means:
// the child then ends with 120 and the test says why).
ChildResult RunInstallerAfter(const std::function<bool()>& prepare, const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv = {QXINSTALLER_PATH};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return RunInChild(
        [&]
        {
            umask(022);
            if (!prepare())
            {
                std::fprintf(stderr, "cannot prepare the child: %s\n", std::strerror(errno));
                _exit(120);
            }
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(121);
        });
}

// The bytes of a file's access list (ACL) as the system stores them; none
// when it has no list.
struct AccessList
{
    bool present = false;
    std::string bytes;
    bool operator==(const AccessList& other) const { return present == other.present && bytes == other.bytes; }
};

const char* const kAccessListName = "system.posix_acl_access";
const char* const kDefaultListName = "system.posix_acl_default";

AccessList AccessListOf(const std::string& path)
{
    char bytes[1024];
    ssize_t size = getxattr(path.c_str(), kAccessListName, bytes, sizeof bytes);
    EXPECT_TRUE(size >= 0 || errno == ENODATA) << path << ": " << std::strerror(errno);
    return size >= 0 ? AccessList{true, std::string(bytes, static_cast<size_t>(size))} : AccessList{};
}

// The mode a replaced set keeps, where its file system keeps access lists;
// where it keeps none, the set's list cannot be known, and the new set is its
// owner's alone.
mode_t KeptMode(const std::string& path, mode_t mode)
{
    const bool lists = getxattr(path.c_str(), kAccessListName, nullptr, 0) >= 0 || errno == ENODATA;
    return lists ? mode : mode & 0700;
}

// An access list in the system's form: a version, then entries of a kind,
// the access (4 read, 2 write, 1 search) and an account, in the kinds' order.
struct ListEntry
{
    unsigned short kind; // 0x01 owner, 0x02 a named user, 0x04 the group, 0x10 the mask, 0x20 others
    unsigned short access;
    unsigned id;
};

std::string ListBytes(const std::vector<ListEntry>& entries)
{
    std::string bytes;
    const auto put = [&bytes](unsigned value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const ListEntry& entry : entries)
    {
        put(entry.kind, 2);
        put(entry.access, 2);
        put(entry.id, 4);
    }
    return bytes;
}

const unsigned kNoId = 0xffffffffu;

// Whether the account may open the file for reading (root only: the child
// takes the account).
bool MayRead(const std::string& path, uid_t user, gid_t group)
{
    ChildResult r = RunInChild(
        [&]
        {
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)
                _exit(120);
            int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            _exit(fd >= 0 ? 0 : errno == EACCES ? 1 : 121);
        });
    EXPECT_TRUE(r.exited && (r.exitCode == 0 || r.exitCode == 1)) << r.Describe() << " " << path;
    return r.exited && r.exitCode == 0;
}

// Ends the process at the first of these calls, as a kill at that step
// would; at a write, only one of a block (a kilobyte or more) to a descriptor
// above the standard three, as no runtime's own small writes are.
bool KillAtCall(const std::vector<long>& calls)
{
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (long call : calls)
    {
        if (call == SYS_write)
        {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 6));
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 3));
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 1024, 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        }
        else
        {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
        }
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    struct rlimit noCore = {0, 0};
    return setrlimit(RLIMIT_CORE, &noCore) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Enters a user namespace of its own in which this account is root and, with
// range, the ids 1 to 65536 are 100001 to 165536 outside (as a rootless
// container maps its accounts), else no other account or group has a number.
// A range is mapped from outside the namespace, by a helper process that
// stays there (as newuidmap does). False, with errno, where the system makes
// none.
bool EnterUserNamespace(bool range = false)
{
    const uid_t user = geteuid();
    const gid_t group = getegid();
    const auto put = [](const std::string& file, const std::string& text)
    {
        int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            close(fd);
        return written;
    };
    if (!range)
    {
        return unshare(CLONE_NEWUSER) == 0 &&
               put("/proc/self/uid_map", "0 " + std::to_string(user) + " 1\n") &&
               put("/proc/self/setgroups", "deny") &&
               put("/proc/self/gid_map", "0 " + std::to_string(group) + " 1\n");
    }
    int entered[2];
    if (pipe(entered) != 0)
        return false;
    const std::string self = "/proc/" + std::to_string(getpid());
    const pid_t helper = fork();
    if (helper < 0)
        return false;
    if (helper == 0)
    {
        char byte;
        close(entered[1]);
        bool mapped = read(entered[0], &byte, 1) == 1 &&
                      put(self + "/uid_map", "0 " + std::to_string(user) + " 1\n1 100001 65536\n") &&
                      put(self + "/gid_map", "0 " + std::to_string(group) + " 1\n1 100001 65536\n");
        _exit(mapped ? 0 : 1);
    }
    close(entered[0]);
    const bool inside = unshare(CLONE_NEWUSER) == 0;
    const int error = errno;
    if (inside)
        (void)write(entered[1], "e", 1);
    close(entered[1]);
    int status = 0;
    waitpid(helper, &status, 0);
    errno = error;
    return inside && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether a child can enter a user namespace here (a container may refuse).
bool UserNamespacesWork()
{
    ChildResult r = RunInChild([] { _exit(EnterUserNamespace() ? 0 : 1); });
    return r.exited && r.exitCode == 0;
}
} // namespace

// A set replaced, at its name or through a link, keeps its mode (never a
// set-id bit on the new bytes). What the system will not let be given (the
// mode, the set's access list, taking a folder's default list off the copy)
// refuses nothing: the set is replaced, open to its owner alone, as the
// copy was made.
TEST_F(QXInstallerRun, AReplacedSetKeepsItsModeAndWhatCannotBeGivenLeavesItTheOwnersAlone)
{
    const uid_t me = geteuid();
    const gid_t myGroup = getegid();
    struct Case
    {
        const char* what;
        bool throughLink;
        mode_t mode;
        std::vector<long> failed; // made to fail with EIO
        mode_t expected;
    };
    const Case cases[] = {
        {"a set of mode 0640", false, 0640, {}, 0640},
        {"a link to a set of mode 0604", true, 0604, {}, 0604},
        {"a set of set-id bits", false, 06755, {}, 0755},
        {"the mode cannot be given", false, 0644, {SYS_fchmod, SYS_fchmodat}, 0600},
        {"the set's access list cannot be read", true, 0644, {SYS_fgetxattr, SYS_getxattr, SYS_lgetxattr}, 0600},
        {"the copy's access list cannot be taken off", false, 0644, {SYS_fremovexattr, SYS_removexattr}, 0600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0700);
        const std::string set = c.throughLink ? Root() + "/store/Kept.twhl" : LevelPath("Castle.twhl");
        WriteFile(set, "old");
        ASSERT_EQ(chmod(set.c_str(), c.mode), 0);
        if (c.throughLink)
        {
            ASSERT_EQ(symlink(set.c_str(), LevelPath("Castle.twhl").c_str()), 0);
        }
        const std::string source = Source("Castle.twhl", "new");
        const mode_t expected = KeptMode(set, c.expected);
        ChildResult r = RunInstallerAfter([&] { return c.failed.empty() || FailCalls(c.failed, EIO); },
                                          {"--answers", "replace,continue", source});
        ASSERT_TRUE(r.exited) << r.Describe();
        ASSERT_NE(r.exitCode, 120) << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(set), "new");
        const Owner after = OwnerOf(set);
        EXPECT_EQ(after.mode, expected);
        EXPECT_EQ(after.user, me);
        EXPECT_EQ(after.group, myGroup);
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{"Castle.twhl"}));
        EXPECT_EQ(ListFolder(Root() + "/store"),
                  c.throughLink ? std::vector<std::string>{"Kept.twhl"} : std::vector<std::string>{});
    }
}

// A set of another owner or group keeps them where the account running the
// installer may give them; otherwise the new set is that account's, and a
// group that is not the set's gets no more than every account had. A refused
// owner never refuses the replace.
TEST_F(QXInstallerRun, AnotherAccountsSetKeepsItsOwnerWhereTheInstallerMayGiveIt)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root: only root makes files of two accounts";
    }
    const AccountId root = {0, 0};
    const AccountId other = {1234, 1234}; // an account of no name
    struct Case
    {
        const char* what;
        bool asNobody;        // the installer runs as the other account, in a folder of its own
        AccountId setOwner;   // the set's owner before
        mode_t mode;          // and its mode
        bool ownerRefused;    // every change of owner fails (EROFS)
        AccountId expected;   // after
        mode_t expectedMode;
    };
    const Case cases[] = {
        {"root writes through a link to another account's set", false, kNobody, 0644, false, kNobody, 0644},
        {"another account replaces root's set in its own folder", true, root, 0664, false, kNobody, 0644},
        {"another account replaces a set of its group's", true, {other.user, kNobody.group}, 0664, false, kNobody,
         0664},
        {"root may not give the owner", false, kNobody, 0640, true, root, 0600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0755);
        const std::string set = Root() + "/store/Kept.twhl";
        WriteFile(set, "old");
        ASSERT_EQ(symlink(set.c_str(), LevelPath("Castle.twhl").c_str()), 0);
        const std::string source = Source("Castle.twhl", "new");
        const std::string program = Root() + "/QXInstaller";
        CopyForEveryAccount(QXINSTALLER_PATH, program);
        ASSERT_EQ(chmod((Root() + "/src").c_str(), 0755), 0);
        ASSERT_EQ(chmod(source.c_str(), 0644), 0);
        if (c.asNobody)
        {
            GiveTo(Root(), kNobody);
        }
        ASSERT_EQ(lchown(set.c_str(), c.setOwner.user, c.setOwner.group), 0);
        ASSERT_EQ(chmod(set.c_str(), c.mode), 0);
        const mode_t expectedMode = KeptMode(set, c.expectedMode);
        ChildResult r = RunInChild(
            [&]
            {
                if (c.asNobody && !BecomeAccount(kNobody, Root()))
                    _exit(120);
                if (c.ownerRefused && !FailCalls({SYS_fchown, SYS_fchownat, SYS_chown, SYS_lchown}, EROFS))
                    _exit(120);
                execl(program.c_str(), program.c_str(), "--answers", "replace", source.c_str(),
                      static_cast<char*>(nullptr));
                _exit(121);
            });
        ASSERT_TRUE(r.exited) << r.Describe();
        ASSERT_NE(r.exitCode, 120) << "cannot become the other account, or no system call filter";
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(set), "new");
        const Owner after = OwnerOf(set);
        EXPECT_EQ(after.user, c.expected.user);
        EXPECT_EQ(after.group, c.expected.group);
        EXPECT_EQ(after.mode, expectedMode);
        EXPECT_EQ(ListFolder(Root() + "/store"), std::vector<std::string>{"Kept.twhl"});
    }
}

// In a user namespace where only the account running the installer has a
// number (a rootless sandbox), a set whose owner or group has none is
// replaced as that account's own, its group no wider than every account,
// and what the namespace does map is kept. Where the namespace maps a range
// of accounts, one it has no number for reads as an id it does have (the
// system's overflow id), which is never given the set or named in its list.
TEST_F(QXInstallerRun, InAUserNamespaceASetOfAnUnmappedAccountIsReplacedAsTheRunnersOwn)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root: only root makes files of another account";
    }
    if (!UserNamespacesWork())
    {
        GTEST_SKIP() << "the system makes no user namespace here";
    }
    const AccountId root = {0, 0};
    const AccountId unnamed = {1001, 1001}; // outside every range mapped below
    struct Case
    {
        const char* what;
        bool range;         // the namespace maps a range of accounts
        bool throughLink;
        AccountId setOwner; // outside the namespace
        mode_t mode;
        bool withList;      // an access list names the set's owner's account too
        AccountId expected; // outside the namespace
        mode_t expectedMode;
    };
    const Case cases[] = {
        {"owner and group unmapped", false, false, kNobody, 0640, false, root, 0600},
        {"a link to a set of an unmapped owner and group", false, true, kNobody, 0644, false, root, 0644},
        {"the owner unmapped, the group the runner's", false, false, {kNobody.user, 0}, 0664, false, root, 0664},
        {"the owner the runner, the group unmapped", false, false, {0, kNobody.group}, 0664, false, root, 0644},
        {"the runner's own set", false, false, root, 0640, false, root, 0640},
        {"a range mapped, the owner and group not", true, false, unnamed, 0640, false, root, 0600},
        {"a range mapped, a list naming an account not", true, false, root, 0640, true, root, 0600},
        {"a range mapped, the owner in it", true, false, {100002, 100002}, 0640, false, {100002, 100002}, 0640},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0755);
        const std::string set = c.throughLink ? Root() + "/store/Kept.twhl" : LevelPath("Castle.twhl");
        WriteFile(set, "old");
        ASSERT_EQ(chown(set.c_str(), c.setOwner.user, c.setOwner.group), 0);
        ASSERT_EQ(chmod(set.c_str(), c.mode), 0);
        if (c.withList)
        {
            // user::rw, user:1001:rw, group::r, mask::rw, other::---
            const std::string list = ListBytes(
                {{0x01, 6, kNoId}, {0x02, 6, unnamed.user}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
            if (setxattr(set.c_str(), kAccessListName, list.data(), list.size(), 0) != 0)
            {
                GTEST_SKIP() << "the file system of " << set << " keeps no access lists: " << std::strerror(errno);
            }
        }
        if (c.throughLink)
        {
            ASSERT_EQ(symlink("../../../store/Kept.twhl", LevelPath("Castle.twhl").c_str()), 0);
        }
        const std::string source = Source("Castle.twhl", "new");
        const mode_t expectedMode = KeptMode(set, c.expectedMode);
        ChildResult r = RunInstallerAfter([&] { return EnterUserNamespace(c.range); },
                                          {"--answers", "replace,continue", source});
        ASSERT_TRUE(r.exited) << r.Describe();
        ASSERT_NE(r.exitCode, 120) << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(set), "new");
        const Owner after = OwnerOf(set);
        EXPECT_EQ(after.user, c.expected.user);
        EXPECT_EQ(after.group, c.expected.group);
        EXPECT_EQ(after.mode, expectedMode);
        if (c.withList)
        {
            EXPECT_FALSE(MayRead(set, unnamed.user, unnamed.group));
            EXPECT_FALSE(MayRead(set, 100001 + kNobody.user - 1, 100001 + kNobody.group - 1));
        }
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{"Castle.twhl"}));
        EXPECT_EQ(ListFolder(Root() + "/store"),
                  c.throughLink ? std::vector<std::string>{"Kept.twhl"} : std::vector<std::string>{});
    }
}

// A set with an access list (ACL) keeps it whole: the group it closed out
// stays out, the account it named keeps its access. A set with none gets
// none, whatever default list its folder gives new files. Where the list
// cannot be read or given, or the folder's cannot be taken off the copy,
// the set is replaced open to its owner alone.
TEST_F(QXInstallerRun, ASetWithAnAccessListKeepsItAndIsOpenToNoOneItWasClosedTo)
{
    // user::rw, user:65534:rw, group::---, mask::rw, other::--- (mode 0660)
    const std::string setList = ListBytes(
        {{0x01, 6, kNoId}, {0x02, 6, kNobody.user}, {0x04, 0, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
    // user::rwx, user:65534:rw, group::r-x, mask::rwx, other::---
    const std::string folderDefault = ListBytes(
        {{0x01, 7, kNoId}, {0x02, 6, kNobody.user}, {0x04, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 0, kNoId}});
    struct Case
    {
        const char* what;
        bool throughLink;
        bool withList;      // the set has the list above; else mode 0640 and none
        bool folderDefault; // its folder gives new files the default list above
        std::vector<long> failed; // made to fail with EIO
        mode_t expectedMode;
        bool listKept;      // the set's list, byte for byte; else none (or, after a failure, one opening nothing)
        bool nobodyReads;   // the account the list names may read it
        bool groupReads;    // an account of the set's group may read it
    };
    const Case cases[] = {
        {"a set with an access list", false, true, false, {}, 0660, true, true, false},
        {"a link to a set with an access list", true, true, false, {}, 0660, true, true, false},
        {"a set with none, in a folder with a default list", false, false, true, {}, 0640, false, false, true},
        {"the list cannot be read", false, true, false, {SYS_fgetxattr, SYS_getxattr, SYS_lgetxattr}, 0600, false,
         false, false},
        {"the list cannot be given", true, true, false, {SYS_fsetxattr, SYS_setxattr, SYS_lsetxattr}, 0600, false,
         false, false},
        {"the folder's list cannot be taken off the copy", false, false, true,
         {SYS_fremovexattr, SYS_removexattr, SYS_lremovexattr}, 0600, false, false, false},
    };
    const bool root = geteuid() == 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0755);
        ASSERT_EQ(chmod(Root().c_str(), 0755), 0); // for the accounts that try the set
        const std::string set = c.throughLink ? Root() + "/store/Kept.twhl" : LevelPath("Castle.twhl");
        const std::string folder = set.substr(0, set.rfind('/'));
        WriteFile(set, "old");
        ASSERT_EQ(chmod(set.c_str(), 0640), 0);
        if (c.folderDefault &&
            setxattr(folder.c_str(), kDefaultListName, folderDefault.data(), folderDefault.size(), 0) != 0)
        {
            GTEST_SKIP() << "the file system of " << folder << " keeps no access lists: " << std::strerror(errno);
        }
        if (c.withList && setxattr(set.c_str(), kAccessListName, setList.data(), setList.size(), 0) != 0)
        {
            GTEST_SKIP() << "the file system of " << set << " keeps no access lists: " << std::strerror(errno);
        }
        const AccessList before = AccessListOf(set);
        ASSERT_EQ(before.present, c.withList);
        if (c.throughLink)
        {
            ASSERT_EQ(symlink(set.c_str(), LevelPath("Castle.twhl").c_str()), 0);
        }
        const std::string source = Source("Castle.twhl", "new");
        ChildResult r = RunInstallerAfter([&] { return c.failed.empty() || FailCalls(c.failed, EIO); },
                                          {"--answers", "replace,continue", source});
        ASSERT_TRUE(r.exited) << r.Describe();
        ASSERT_NE(r.exitCode, 120) << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(set), "new");
        EXPECT_EQ(OwnerOf(set).mode, c.expectedMode);
        const AccessList after = AccessListOf(set);
        if (c.listKept)
        {
            EXPECT_TRUE(after == before) << "the set's access list is not kept";
        }
        else if (c.failed.empty())
        {
            EXPECT_FALSE(after.present) << "a set with no access list got one";
        }
        // With a list, the group bits of the mode are its mask: 0600 opens
        // nothing to any account but the owner, list or none.
        if (root)
        {
            EXPECT_EQ(MayRead(set, kNobody.user, kNobody.group), c.nobodyReads);
            EXPECT_EQ(MayRead(set, 1234, getegid()), c.groupReads);
        }
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{c.throughLink ? "Kept.twhl" : "Castle.twhl"});
    }
}

// Root replacing another account's set, killed at any step of the copy: the
// set stays as it was, and whatever the run left is removed by the next run
// once it is old enough to be nobody's, which then replaces the set, its
// owner kept.
TEST_F(QXInstallerRun, AReplaceKilledAtAnyStepLeavesNothingTheNextRunDoesNotRemove)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root: only root replaces another account's set";
    }
    struct Case
    {
        const char* what;
        bool throughLink;
        std::vector<long> calls; // the process is killed at the first of these
    };
    const Case cases[] = {
        {"the copy", false, {SYS_write}},
        {"the sync", false, {SYS_fsync, SYS_fdatasync}},
        {"the owner", false, {SYS_fchown, SYS_fchownat}},
        {"the mode", false, {SYS_fchmod, SYS_fchmodat}},
        {"the mode, through a link", true, {SYS_fchmod, SYS_fchmodat}},
        {"the rename", false, {SYS_rename, SYS_renameat, SYS_renameat2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0755);
        const std::string set = c.throughLink ? Root() + "/store/Kept.twhl" : LevelPath("Castle.twhl");
        const std::string folder = set.substr(0, set.rfind('/'));
        ASSERT_EQ(chown(folder.c_str(), kNobody.user, kNobody.group), 0);
        WriteFile(set, "old");
        ASSERT_EQ(chown(set.c_str(), kNobody.user, kNobody.group), 0);
        ASSERT_EQ(chmod(set.c_str(), 0640), 0);
        if (c.throughLink)
        {
            ASSERT_EQ(symlink(set.c_str(), LevelPath("Castle.twhl").c_str()), 0);
        }
        const std::string source = Source("Castle.twhl", Bytes(3 * 4096, 95));
        const mode_t expectedMode = KeptMode(set, 0640);

        ChildResult killed =
            RunInstallerAfter([&] { return KillAtCall(c.calls); }, {"--answers", "replace,continue", source});
        ASSERT_FALSE(killed.exited) << "not killed at " << c.what << ": " << killed.Describe() << killed.err;
        EXPECT_EQ(killed.signal, SIGSYS) << killed.Describe();
        EXPECT_EQ(ReadFile(set), "old");
        int left = 0;
        for (const std::string& name : ListFolder(folder))
        {
            if (name != "Castle.twhl" && name != "Kept.twhl")
            {
                MakeOld(folder + "/" + name);
                ++left;
            }
        }
        EXPECT_EQ(left, 1) << "the kill came before the copy was made";

        ChildResult next = RunInstallerAfter([] { return true; }, {"--answers", "replace,continue", source});
        ASSERT_TRUE(next.exited) << next.Describe();
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_EQ(ReadFile(set), Bytes(3 * 4096, 95));
        const Owner after = OwnerOf(set);
        EXPECT_EQ(after.user, kNobody.user);
        EXPECT_EQ(after.group, kNobody.group);
        EXPECT_EQ(after.mode, expectedMode);
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{c.throughLink ? "Kept.twhl" : "Castle.twhl"});
    }
}

// The name's file is looked at again right before the rename: one that
// became something else while the copy was written (here a FIFO) is left as
// it now is, and the copy goes; one removed meanwhile leaves its name free,
// and the new set takes it.
TEST_F(QXInstallerRun, WhatStandsAtTheNameIsLookedAtAgainJustBeforeTheRename)
{
    struct Case
    {
        const char* what;
        bool fifo;      // the set becomes a FIFO; else it is removed
        bool installed;
    };
    const Case cases[] = {
        {"the set became a FIFO", true, false},
        {"the set was removed", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0700);
        const std::string set = Root() + "/store/Kept.twhl";
        WriteFile(set, "old");
        ASSERT_EQ(symlink("../../../store/Kept.twhl", LevelPath("Castle.twhl").c_str()), 0);
        QXInstaller installer;
        installer.OpenFile(Source("Castle.twhl", Bytes(9000, 91)));
        bool changed = false;
        installer.SetCopyObserver(
            [&](size_t copied)
            {
                if (copied == 4096)
                    changed = unlink(set.c_str()) == 0 && (!c.fifo || mkfifo(set.c_str(), 0600) == 0);
            });
        QXScriptedUI ui({"replace", "continue"}, nullptr);
        installer.FinishLaunching();
        ui.Run(installer);
        installer.Join();
        ASSERT_TRUE(changed);
        EXPECT_EQ(installer.InstalledCount(), c.installed ? 1 : 0);
        EXPECT_EQ(installer.FailedCount(), c.installed ? 0 : 1);
        const std::vector<std::string>& said = ui.Transcript();
        if (c.fifo)
        {
            EXPECT_EQ(NodeAt(set).type, S_IFIFO);
            EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                    [](const std::string& line)
                                    { return line.find("changed while") != std::string::npos &&
                                             line.find("named pipe") != std::string::npos; }))
                << ::testing::PrintToString(said);
        }
        else
        {
            EXPECT_EQ(ReadFile(set), Bytes(9000, 91));
            EXPECT_EQ(LinkText(LevelPath("Castle.twhl")), "../../../store/Kept.twhl");
        }
        EXPECT_EQ(ListFolder(Root() + "/store"), std::vector<std::string>{"Kept.twhl"});
    }
}

namespace
{
// Fails, with the error, every open of a folder by a name taken from a
// folder already open (as a link's folder is opened, never the data
// folder itself); false when no filter can be put in force.
bool FailOpensOfLinkedFolders(int error)
{
    const unsigned atCurrentFolder = static_cast<unsigned>(AT_FDCWD);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_openat), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, atCurrentFolder, 3, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unsigned(O_DIRECTORY), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof *filter), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Takes from the superuser, for the program it runs, the powers to pass
// folder permissions, so that it meets them as any account would.
bool DropPermissionOverridesForGood()
{
    if (geteuid() != 0)
        return true;
    return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

std::string RealFolder(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    EXPECT_NE(real, nullptr) << path;
    std::string folder = real != nullptr ? real : path;
    std::free(real);
    return folder;
}
} // namespace

// A link the installer cannot follow to its end is said with where it led
// as far as it was followed, and the system's error; only links that go
// round or name a name too long (OnlyAFileAtTheNameOrAtTheEndOfItsLinks...)
// are said to be links that cannot be followed. Nothing changes.
TEST_F(QXInstallerRun, ALinkNotFollowedToItsEndIsSaidWithWhereItLeads)
{
    struct Case
    {
        const char* what;
        const char* text;               // the link's text, from the levels' folder
        std::function<bool()> prepare;  // in the program's process, before it starts
        int error;
        bool whereShown;                // said with where the link leads
    };
    const Case cases[] = {
        {"a link into a missing folder", "../../../store/missing/Castle.twhl", [] { return true; }, ENOENT, true},
        {"a link into a folder that may not be searched", "../../../store/closed/Castle.twhl",
         DropPermissionOverridesForGood, EACCES, true},
        {"the system fails the open of the link's folder", "../../../store/Castle.twhl",
         [] { return FailOpensOfLinkedFolders(EMFILE); }, EMFILE, true},
        {"the system fails the read of the link", "../../../store/Castle.twhl",
         [] { return FailCalls({SYS_readlinkat, SYS_readlink}, EIO); }, EIO, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeFolders(Root(), 0700);
        WriteFile(Root() + "/store/Castle.twhl", "old");
        ASSERT_EQ(mkdir((Root() + "/store/closed").c_str(), 0700), 0);
        WriteFile(Root() + "/store/closed/Castle.twhl", "old");
        ASSERT_EQ(chmod((Root() + "/store/closed").c_str(), 0), 0);
        ASSERT_EQ(symlink(c.text, LevelPath("Castle.twhl").c_str()), 0);
        const std::string source = Source("Castle.twhl", "new");
        ChildResult r = RunInstallerAfter(c.prepare, {"--answers", "continue", source});
        ASSERT_EQ(chmod((Root() + "/store/closed").c_str(), 0700), 0);
        ASSERT_TRUE(r.exited) << r.Describe();
        ASSERT_NE(r.exitCode, 120) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        std::string said = "Error opening output file " + LevelPath("Castle.twhl");
        if (c.whereShown)
        {
            const std::string levels = RealFolder(DataHome() + "/Tidewhorl/Levels");
            const std::string store = RealFolder(Root() + "/store");
            said += " (a link to " +
                    (c.error == EACCES ? store + "/closed/Castle.twhl" : levels + "/" + c.text) + ")";
        }
        said += std::string(": ") + std::strerror(c.error) + "\n";
        EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
        EXPECT_EQ(r.err.find("cannot be followed"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(Root() + "/store/Castle.twhl"), "old");
        EXPECT_EQ(ReadFile(Root() + "/store/closed/Castle.twhl"), "old");
        EXPECT_EQ(ListFolder(Root() + "/store"), (std::vector<std::string>{"Castle.twhl", "closed"}));
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), std::vector<std::string>{"Castle.twhl"});
    }
}

namespace
{
// In a child about to run a program: every descriptor but 0, 1 and 2 closed.
void CloseAllButTheStandardDescriptors()
{
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    const long most = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 ? most : 1024); ++fd)
        close(fd);
}

// The descriptors a process holds, and where each leads.
std::vector<std::string> DescriptorsOf(pid_t pid)
{
    std::vector<std::string> held;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& name : ListFolder(folder))
    {
        char target[4096];
        ssize_t length = readlink((folder + "/" + name).c_str(), target, sizeof target);
        held.push_back(name + " -> " + (length > 0 ? std::string(target, static_cast<size_t>(length)) : "?"));
    }
    return held;
}

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitizerRuntime = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitizerRuntime = true;
#else
const bool kSanitizerRuntime = false;
#endif
#else
const bool kSanitizerRuntime = false;
#endif
} // namespace

// While the program asks whether to replace a set, it holds nothing open in
// the set's folder or where its link leads (that disk may be unmounted
// meanwhile), and the replace it then makes needs no more descriptors than
// the copy has always needed beyond those: the set being read, its copy and
// the copy's lock.
TEST_F(QXInstallerRun, WhileItAsksTheProgramHoldsNothingThereAndAReplaceNeedsThreeDescriptorsMore)
{
    for (bool throughLink : {false, true})
    {
        SCOPED_TRACE(throughLink ? "through a link" : "at the name");
        TearDown();
        SetUp();
        MakeFolders(Root(), 0700);
        const std::string set = throughLink ? Root() + "/store/Kept.twhl" : LevelPath("Castle.twhl");
        WriteFile(set, "old");
        if (throughLink)
        {
            ASSERT_EQ(symlink("../../../store/Kept.twhl", LevelPath("Castle.twhl").c_str()), 0);
        }
        const std::string source = Source("Castle.twhl", "new");
        const std::string levels = RealFolder(DataHome() + "/Tidewhorl/Levels");
        const std::string store = RealFolder(Root() + "/store");

        // Both runs start with the standard descriptors alone, as from a shell.
        ChildConversation program;
        ASSERT_TRUE(program.StartFunction(
            [&]
            {
                CloseAllButTheStandardDescriptors();
                execl(QXINSTALLER_PATH, QXINSTALLER_PATH, "--text", source.c_str(),
                      static_cast<char*>(nullptr));
                _exit(121);
            }));
        ASSERT_TRUE(program.ReadUntil("Choose 1-3 [1]: ")) << program.Output();
        const std::vector<std::string> held = DescriptorsOf(program.Pid());
        program.Write("2\n");
        ChildResult asked = program.Finish();
        EXPECT_TRUE(asked.exited && asked.exitCode == 0) << asked.Describe() << asked.out;
        EXPECT_EQ(ReadFile(set), "old");
        rlim_t elsewhere = 0; // what the program holds for itself, the standard three among them
        for (const std::string& descriptor : held)
        {
            const bool there =
                descriptor.find(levels) != std::string::npos || descriptor.find(store) != std::string::npos;
            EXPECT_FALSE(there) << descriptor;
            elsewhere += there ? 0 : 1;
        }

        if (kSanitizerRuntime)
        {
            continue; // its runtime opens descriptors of its own at any moment
        }
        const rlim_t limit = elsewhere + 3;
        ChildResult r = RunInstallerAfter(
            [&]
            {
                CloseAllButTheStandardDescriptors();
                struct rlimit descriptors = {limit, limit};
                return setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
            },
            {"--answers", "replace,continue", source});
        ASSERT_TRUE(r.exited) << r.Describe();
        ASSERT_NE(r.exitCode, 120) << r.err;
        EXPECT_EQ(r.exitCode, 0) << "under " << limit << " descriptors: " << r.out << r.err;
        EXPECT_EQ(ReadFile(set), "new");
        EXPECT_EQ(ListFolder(set.substr(0, set.rfind('/'))),
                  std::vector<std::string>{throughLink ? "Kept.twhl" : "Castle.twhl"});
    }
}

TEST_F(QXInstallerRun, OpeningTheInstalledFileItselfCountsAsInstalled)
{
    const std::string content = Bytes(3000, 3);
    RunScripted({Source("Castle.twhl", content)}, {});
    const std::string installed = LevelPath("Castle.twhl");
    const ino_t inode = InodeOf(installed);

    // The installed file itself, and a hard link to it elsewhere: no question,
    // no copy, nothing removed.
    std::string link = Root() + "/src/linked/Castle.twhl";
    mkdir((Root() + "/src/linked").c_str(), 0700);
    ASSERT_EQ(::link(installed.c_str(), link.c_str()), 0);
    for (const std::string& path : {installed, link})
    {
        SCOPED_TRACE(path);
        Outcome run = RunScripted({path}, {"stop"});
        EXPECT_FALSE(run.Shows(kAlreadyInstalled));
        EXPECT_TRUE(run.Shows("1 level set was installed successfully."));
        EXPECT_EQ(ReadFile(installed), content);
        EXPECT_EQ(InodeOf(installed), inode);
    }
}

// ---- Failures ------------------------------------------------------------------------

TEST_F(QXInstallerRun, SecondFileFailingThenContinueOrStop)
{
    for (const char* answer : {"continue", "stop"})
    {
        SCOPED_TRACE(answer);
        TearDown();
        SetUp();
        Outcome run = RunScripted(
            {Source("a.twhl", "a"), Root() + "/src/missing.twhl", Source("c.twhl", "c")}, {answer});
        EXPECT_EQ(run.Count(kInstallError), 1);
        // The log line comes with its file, before the question.
        EXPECT_TRUE(run.Follows({"File: missing.twhl", "Kind: Tidewhorl level set",
                                 "Error opening input file " + Root() +
                                     "/src/missing.twhl: No such file or directory",
                                 "",
                                 kInstallError}));
        EXPECT_TRUE(
            run.Shows("An error occurred while trying to install the level set \u201cmissing.twhl\u201d.  "
                      "Do you want to continue trying to install the other levels?"));
        EXPECT_TRUE(run.Shows("  1) Continue"));
        EXPECT_TRUE(run.Shows("  2) Stop"));
        bool go = std::string(answer) == "continue";
        EXPECT_EQ(Exists(LevelPath("c.twhl")), go);
        EXPECT_TRUE(run.Shows(go ? "2 level sets were installed successfully."
                                 : "1 level set was installed successfully."));
        EXPECT_EQ(run.progress.size(), go ? 3u : 2u);
        EXPECT_EQ(run.failed, 1);
    }
}

// A source that cannot be read leaves the installed set exactly as it was.
TEST_F(QXInstallerRun, UnreadableSourceKeepsTheInstalledSet)
{
    const std::string old = Bytes(7000, 11);
    RunScripted({Source("Castle.twhl", old)}, {});

    struct Case
    {
        const char* what;
        std::string path;
        std::string log; // the log line, with its reason
    };
    mkdir((Root() + "/src/folder").c_str(), 0700);
    mkdir((Root() + "/src/folder/Castle.twhl").c_str(), 0700);
    mkdir((Root() + "/src/fifo").c_str(), 0700);
    ASSERT_EQ(mkfifo((Root() + "/src/fifo/Castle.twhl").c_str(), 0600), 0);
    // A regular file that opens but fails its first read: the memory of the
    // reading process at address 0, which is never mapped.
    mkdir((Root() + "/src/eio").c_str(), 0700);
    ASSERT_EQ(symlink("/proc/self/mem", (Root() + "/src/eio/Castle.twhl").c_str()), 0);
    const std::string level = DataHome() + "/Tidewhorl/Levels/Castle.twhl";
    const Case cases[] = {
        {"missing", Root() + "/src/gone/Castle.twhl",
         "Error opening input file " + Root() + "/src/gone/Castle.twhl: No such file or directory"},
        {"a folder", Root() + "/src/folder/Castle.twhl",
         "Error opening input file " + Root() + "/src/folder/Castle.twhl: Is a directory"},
        {"a pipe with no writer", Root() + "/src/fifo/Castle.twhl",
         "Error opening input file " + Root() + "/src/fifo/Castle.twhl: it is a named pipe, not a file"},
        {"a read error", Root() + "/src/eio/Castle.twhl",
         "Error copying " + Root() + "/src/eio/Castle.twhl to " + level + ": Input/output error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Outcome run = RunScripted({c.path}, {"replace", "continue"});
        EXPECT_EQ(run.Count(kInstallError), 1);
        EXPECT_EQ(run.Count(c.log), 1) << "the reason is given";
        EXPECT_FALSE(run.Shows(kSummaryTitle));
        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), old);
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{"Castle.twhl"}));
    }
}

// Writes that fail part-way (here: the file-size limit) fail the copy, also
// when only the last block is short: the old set stays byte-identical, the
// reason is said, the temporary copy goes, and the later files of the run are
// installed. The program itself runs, with the limit and with SIGXFSZ at its
// default disposition, which would end it at the first refused write.
TEST_F(QXInstallerRun, FailedWriteKeepsTheInstalledSet)
{
    const std::string old = Bytes(300, 21);
    RunScripted({Source("Castle.twhl", old)}, {});
    const std::string later = Bytes(200, 23); // under every limit below

    struct Case
    {
        size_t sourceSize;
        rlim_t limit;
    };
    const Case cases[] = {
        {3000, 1000},  // the one and last block is cut short
        {10000, 8192}, // the third and last block is refused whole
        {10000, 5000}, // a middle block
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sourceSize);
        unlink(LevelPath("Later.twhl").c_str());
        const std::string source = Source("Castle.twhl", Bytes(c.sourceSize, 22));
        const std::string next = Source("Later.twhl", later);
        // In a child: the limit and the signal's disposition are the
        // program's, not the test's.
        ChildResult r = RunInChild(
            [&]
            {
                struct sigaction byDefault = {};
                byDefault.sa_handler = SIG_DFL;
                sigaction(SIGXFSZ, &byDefault, nullptr);
                sigset_t signals;
                sigemptyset(&signals);
                sigaddset(&signals, SIGXFSZ);
                sigprocmask(SIG_UNBLOCK, &signals, nullptr);
                struct rlimit limit;
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = c.limit;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(120);
                execl(QXINSTALLER_PATH, QXINSTALLER_PATH, "--answers", "replace,continue", source.c_str(),
                      next.c_str(), static_cast<char*>(nullptr));
                _exit(121);
            });
        ASSERT_TRUE(r.exited) << r.Describe() << "\n" << r.out << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("Error copying " + source + " to " + LevelPath("Castle.twhl") + ": File too large\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find(kInstallError), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 level set was installed successfully."), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), old);
        EXPECT_EQ(ReadFile(LevelPath("Later.twhl")), later);
        EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"),
                  (std::vector<std::string>{"Castle.twhl", "Later.twhl"}));
    }
}

namespace
{
// Fails every look at an open file through that descriptor (fstat, in each
// of its system calls) with the error, in this process from now on; false
// when no system call filter can be put in force.
bool FailLooksThroughDescriptor(int fd, int error)
{
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#else
    const unsigned arch = 0; // no filter is put in force
#endif
    if (arch == 0)
        return false;
    const unsigned fail = SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_fstat), 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_newfstatat), 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_statx), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, fail),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof *filter), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
} // namespace

// A temporary file that the system will not let be looked at once made is
// removed, and the copy fails naming the reason; it is not taken for one
// another installer removed, which would leave it and make another.
TEST_F(QXInstallerRun, ATemporaryThatCannotBeLookedAtIsRemoved)
{
    const std::string source = Source("Castle.twhl", Bytes(500, 71));
    mkdir(DataHome().c_str(), 0700);
    mkdir((DataHome() + "/Tidewhorl").c_str(), 0700);
    mkdir((DataHome() + "/Tidewhorl/Levels").c_str(), 0700);
    ChildResult r = RunInChild(
        [&]
        {
            // The destination's folder is held on the lowest free
            // descriptor, the set opened on the next, its temporary copy on
            // the third.
            int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
            int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
            int third = open("/dev/null", O_RDONLY | O_CLOEXEC);
            close(lowest);
            close(next);
            close(third);
            if (lowest < 0 || next < 0 || third < 0 || !FailLooksThroughDescriptor(third, EIO))
                _exit(2);
            Outcome run = RunScripted({source}, {"continue"});
            for (const std::string& line : run.transcript)
                std::printf("%s\n", line.c_str());
        });
    ASSERT_TRUE(r.exited) << r.Describe();
    ASSERT_NE(r.exitCode, 2) << "no system call filter";
    EXPECT_NE(r.out.find("Error opening output file " + LevelPath("Castle.twhl") + ": Input/output error\n\n" +
                         kInstallError),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), std::vector<std::string>{});
}

namespace
{
// Gives up the capabilities that let the superuser write where folder
// permissions forbid it, so that a test running as root (as CI does) sees
// permissions as any user would. Lowering the effective set needs no
// privilege. True when the process is bound by permissions afterwards.
bool GiveUpPermissionOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    return syscall(SYS_capset, &header, data) == 0;
}
} // namespace

TEST_F(QXInstallerRun, ReadOnlyDestinationKeepsTheInstalledSet)
{
    const std::string old = Bytes(300, 31);
    RunScripted({Source("Castle.twhl", old)}, {});
    ASSERT_EQ(chmod((DataHome() + "/Tidewhorl/Levels").c_str(), 0500), 0);
    std::string source = Source("Castle.twhl", Bytes(900, 32));
    // In a child: the capabilities given up stay given up.
    ChildResult r = RunInChild(
        [&]
        {
            if (!GiveUpPermissionOverrides())
                _exit(2);
            Outcome run = RunScripted({source}, {"replace", "continue"});
            _exit(run.Count(kInstallError) == 1 ? 0 : 1);
        });
    ASSERT_TRUE(r.exited) << r.Describe();
    EXPECT_NE(r.exitCode, 2) << "the capabilities could not be given up";
    EXPECT_EQ(r.exitCode, 0) << "the refused copy was not reported as failed";
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), old);
    EXPECT_EQ(ListFolder(DataHome() + "/Tidewhorl/Levels"), (std::vector<std::string>{"Castle.twhl"}));
}

// ---- Stop control ---------------------------------------------------------------------

namespace
{
// A face whose user presses the window's Stop control while a question is
// open, then skips the installed set.
class StopWhileAsked : public QXScriptedUI
{
public:
    explicit StopWhileAsked(QXInstaller& installer) : QXScriptedUI({"skip"}, nullptr), m_installer(installer)
    {
    }
    int Ask(const QXQuestion& question) override
    {
        m_installer.StopInstalling();
        return QXScriptedUI::Ask(question);
    }

private:
    QXInstaller& m_installer;
};
} // namespace

TEST_F(QXInstallerRun, StopControlTakesEffectBeforeTheNextFile)
{
    RunScripted({Source("a.twhl", "old")}, {});
    QXInstaller installer;
    installer.OpenFile(Source("a.twhl", "new"));
    installer.OpenFile(Source("b.twhl", "b"));
    StopWhileAsked ui(installer);
    installer.FinishLaunching();
    installer.OpenFile(Source("late.twhl", "late")); // opened after launching: never installed
    ui.Run(installer);
    installer.Join();
    EXPECT_EQ(ReadFile(LevelPath("a.twhl")), "old");
    EXPECT_FALSE(Exists(LevelPath("b.twhl")));
    EXPECT_FALSE(Exists(LevelPath("late.twhl")));
    EXPECT_EQ(ui.ProgressValues(), (std::vector<double>{50.0}));
    EXPECT_EQ(installer.InstalledCount(), 0);
}

// ---- Ending at once in the middle of a copy ------------------------------------------

// A copy abandoned half-way (the program ending at once) loses its temporary
// file and is never renamed over the installed set, and nothing is copied
// after it; abandoning once nothing is being copied removes nothing.
TEST_F(QXInstallerRun, AbandonedCopyNeverReplacesTheInstalledSet)
{
    const std::string old = Bytes(500, 41);
    RunScripted({Source("Castle.twhl", old)}, {});
    const std::string levels = DataHome() + "/Tidewhorl/Levels";

    QXInstaller installer;
    installer.OpenFile(Source("Castle.twhl", Bytes(3 * 4096, 42)));
    installer.OpenFile(Source("Later.twhl", "later"));
    std::vector<std::string> seenMidCopy;
    installer.SetCopyObserver([&](size_t copied) {
        if (copied == 4096)
        {
            seenMidCopy = ListFolder(levels);
            installer.AbandonCopy();
        }
    });
    QXScriptedUI ui({"replace", "continue"}, nullptr);
    installer.FinishLaunching();
    ui.Run(installer);
    installer.Join();

    ASSERT_EQ(seenMidCopy.size(), 2u); // the set and its temporary copy
    EXPECT_EQ(seenMidCopy[1], "Castle.twhl");
    EXPECT_EQ(seenMidCopy[0].rfind(".Castle.twhl.", 0), 0u) << seenMidCopy[0];
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), old);
    EXPECT_EQ(ListFolder(levels), (std::vector<std::string>{"Castle.twhl"}));
    EXPECT_EQ(installer.InstalledCount(), 0);

    // After a finished install there is nothing to remove.
    QXInstaller finished;
    finished.OpenFile(Source("Done.twhl", "done"));
    QXScriptedUI quiet({}, nullptr);
    finished.FinishLaunching();
    quiet.Run(finished);
    finished.Join();
    finished.AbandonCopy();
    EXPECT_EQ(ReadFile(LevelPath("Done.twhl")), "done");
    EXPECT_EQ(ListFolder(levels), (std::vector<std::string>{"Castle.twhl", "Done.twhl"}));
}

namespace
{
// Holds every unlinkat of this process and the threads it starts from now on
// until its listener answers; the listener, or -1 where the system gives none.
int HoldRemovals()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_unlinkat), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof *filter), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}
} // namespace

// Ending at once (a second Ctrl-C) may take the copy from the worker and
// only then remove it, after the worker has gone on and returned: the
// removal still finds the copy's folder, and nothing is left.
TEST_F(QXInstallerRun, AnAbandonThatRemovesTheCopyAfterTheWorkerReturnedStillRemovesIt)
{
    const std::string levels = DataHome() + "/Tidewhorl/Levels";
    const std::string source = Source("Castle.twhl", Bytes(3 * 4096, 43));
    ChildResult r = RunInChild(
        [&]
        {
            const int listener = HoldRemovals();
            if (listener < 0)
                _exit(2);
            QXInstaller installer;
            installer.OpenFile(source);
            std::promise<void> held, go, returned;
            std::shared_future<void> goSignal = go.get_future().share();
            installer.SetCopyObserver(
                [&](size_t copied)
                {
                    if (copied == 4096)
                    {
                        held.set_value();
                        goSignal.wait();
                    }
                });
            std::atomic<pid_t> abandoning{0};
            std::thread abandoner(
                [&, heldSignal = held.get_future()]
                {
                    heldSignal.wait();
                    abandoning = static_cast<pid_t>(syscall(SYS_gettid));
                    installer.AbandonCopy();
                });
            bool received = false;
            std::thread supervisor(
                [&, returnedSignal = returned.get_future()]
                {
                    // The abandon's removal is held until the worker has
                    // returned; any other is let through at once.
                    seccomp_notif notice = {};
                    while (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notice) == 0)
                    {
                        if (static_cast<pid_t>(notice.pid) == abandoning.load())
                        {
                            received = true;
                            go.set_value();
                            returnedSignal.wait();
                        }
                        seccomp_notif_resp answer = {};
                        answer.id = notice.id;
                        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
                        if (received)
                            return;
                        notice = {};
                    }
                    go.set_value(); // no notices here: let the worker end
                });
            QXScriptedUI ui({"continue"}, nullptr);
            installer.FinishLaunching();
            ui.Run(installer);
            installer.Join();
            returned.set_value();
            abandoner.join();
            supervisor.join();
            if (!received)
                _exit(3);
            for (const std::string& name : ListFolder(levels))
                std::printf("left: %s\n", name.c_str());
            std::printf("installed %d\n", installer.InstalledCount());
        });
    ASSERT_TRUE(r.exited) << r.Describe() << r.err;
    if (r.exitCode == 2 || r.exitCode == 3)
    {
        GTEST_SKIP() << "the system holds no call for a listener here";
    }
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "installed 0\n");
}

// Installing a set removes the temporary files earlier installs of it left
// behind, and nothing that another installer may still be writing, nor
// anything else.
TEST_F(QXInstallerRun, LeftTemporariesOfTheSetAreRemovedWhenNobodyWritesThem)
{
    RunScripted({Source("Castle.twhl", "old")}, {});
    const std::string levels = DataHome() + "/Tidewhorl/Levels";
    struct Case
    {
        const char* name;
        const char* what; // "stale", "locked", "fresh", "link", "folder"
        bool removed;
    };
    const Case cases[] = {
        {".Castle.twhl.Ab12Cd", "stale", true},
        {".Castle.twhl.zzzzzz", "stale", true},
        {".Castle.twhl.Xy34Zw", "locked", false}, // another installer writes it
        {".Castle.twhl.Fr56Gh", "fresh", false},  // recently written: perhaps a writer without locks
        {".Other.twhl.Ab12Cd", "stale", false},   // another set's
        {".Castle.twhl.bak", "stale", false},
        {".Castle.twhl.Ab12Cd7", "stale", false},
        {".Castle.twhl.Ab-2Cd", "stale", false},
        {"Castle.twhl.Ab12Cd", "stale", false},
        {".Castle.twhl.Qq78Rr", "link", false},
        {".Castle.twhl.Dd90Ee", "folder", false},
    };
    int lockedFd = -1;
    const std::string linked = Source("target.txt", "keep");
    MakeOld(linked);
    std::vector<std::string> kept = {"Castle.twhl"};
    for (const Case& c : cases)
    {
        const std::string path = levels + "/" + c.name;
        const std::string what = c.what;
        if (what == "link")
        {
            ASSERT_EQ(symlink(linked.c_str(), path.c_str()), 0);
        }
        else if (what == "folder")
        {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        else
        {
            WriteFile(path, Bytes(100, 61));
        }
        if (what == "locked")
        {
            lockedFd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(lockedFd, 0);
            ASSERT_EQ(flock(lockedFd, LOCK_EX), 0);
        }
        if (what != "fresh")
        {
            MakeOld(path);
        }
        if (!c.removed)
        {
            kept.push_back(c.name);
        }
    }
    std::sort(kept.begin(), kept.end());

    // The install's own temporary file is locked while it is written.
    int ownLock = 0;
    QXInstaller installer;
    installer.OpenFile(Source("Castle.twhl", Bytes(9000, 62)));
    installer.SetCopyObserver([&](size_t copied) {
        if (copied != 4096)
        {
            return;
        }
        for (const std::string& name : ListFolder(levels))
        {
            int fd = open((levels + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 && name.rfind(".Castle.twhl.", 0) == 0 &&
                std::find(kept.begin(), kept.end(), name) == kept.end())
            {
                ownLock = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : (errno == EWOULDBLOCK ? -1 : 2);
            }
            if (fd >= 0)
            {
                close(fd);
            }
        }
    });
    QXScriptedUI ui({"replace"}, nullptr);
    installer.FinishLaunching();
    ui.Run(installer);
    installer.Join();
    close(lockedFd);

    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), Bytes(9000, 62));
    EXPECT_EQ(ListFolder(levels), kept);
    EXPECT_EQ(ownLock, -1) << "the temporary file being written was not locked";
    EXPECT_EQ(ReadFile(linked), "keep");
}

// The program's Ctrl-C handling, in a child process whose copy is held after
// its first block: the first SIGINT asks to stop after the file, the second
// ends the program at once, and the temporary file goes with it.
TEST_F(QXInstallerRun, SecondInterruptDuringACopyRemovesItsTemporaryFile)
{
    const std::string old = Bytes(700, 51);
    RunScripted({Source("Castle.twhl", old)}, {});
    const std::string levels = DataHome() + "/Tidewhorl/Levels";
    const std::string source = Source("Castle.twhl", Bytes(5 * 4096, 52));

    ChildConversation child;
    ASSERT_TRUE(child.StartFunction(
        [&]
        {
            QXInstaller installer;
            installer.OpenFile(source);
            installer.SetCopyObserver([&](size_t) {
                // The copy goes no further: only the signals end it.
                std::fputs("holding\n", stdout);
                std::fflush(stdout);
                for (;;)
                {
                    pause();
                }
            });
            QXInterruptWatch watch(installer);
            QXScriptedUI ui({"replace"}, nullptr);
            installer.FinishLaunching();
            ui.Run(installer);
            installer.Join();
        }));
    bool holding = child.ReadUntil("holding\n");
    std::vector<std::string> during = ListFolder(levels);
    bool stopping = false;
    if (holding)
    {
        kill(child.Pid(), SIGINT);
        stopping = child.ReadUntil("stopping after the current file");
        kill(child.Pid(), SIGINT);
    }
    else
    {
        kill(child.Pid(), SIGKILL);
    }
    ChildResult r = child.Finish();
    std::string const said = r.out;

    ASSERT_TRUE(holding) << "the child ended before copying";
    EXPECT_TRUE(stopping) << said;
    EXPECT_EQ(during.size(), 2u); // the set and the temporary copy being written
    ASSERT_TRUE(r.exited) << r.Describe();
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(ListFolder(levels), (std::vector<std::string>{"Castle.twhl"}));
    EXPECT_EQ(ReadFile(LevelPath("Castle.twhl")), old);
}

// ---- Where the user's data folder is ---------------------------------------------------

TEST_F(QXInstallerRun, DataFolderFromTheEnvironmentOrThePasswordDatabase)
{
    struct passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string passwdHome = entry->pw_dir;
    const std::string longHome = "/" + std::string(5000, 'h');

    struct Case
    {
        const char* home; // null: unset
        const char* xdg;  // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {"/home/ada", nullptr, "/home/ada/.local/share"},
        {"/home/ada/", nullptr, "/home/ada/.local/share"},
        {"/home/ada", "/data/ada", "/data/ada"},
        {"/home/ada", "relative/data", "/home/ada/.local/share"}, // relative values are ignored
        {"/home/ada", "", "/home/ada/.local/share"},
        {nullptr, nullptr, passwdHome + "/.local/share"},
        {"", nullptr, passwdHome + "/.local/share"},
        {nullptr, "/data/ada", "/data/ada"},
        {longHome.c_str(), nullptr, longHome + "/.local/share"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)").substr(0, 40));
        EnvVar home("HOME", c.home);
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(QXInstaller::DataHome(), c.expected);
    }
}

TEST_F(QXInstallerRun, InstallsWithHomeUnsetAndCreatesTheWholeDataFolder)
{
    EnvVar home("HOME", nullptr);
    const std::string deep = Root() + "/not/yet/there";
    EnvVar xdg("XDG_DATA_HOME", deep.c_str());
    Outcome run = RunScripted({Source("a.twhl", "level")}, {});
    EXPECT_EQ(ReadFile(deep + "/Tidewhorl/Levels/a.twhl"), "level");
    EXPECT_EQ(ModeOf(Root() + "/not"), 0700u);
    EXPECT_EQ(ModeOf(deep), 0700u);
    EXPECT_TRUE(run.Shows("1 level set was installed successfully."));
}
