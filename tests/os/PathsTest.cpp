// Program folder, modules, working folder, user folders and atomic writes.
#include "os/ApplicationIdentity.h"
#include "os/AtomicFile.h"
#include "os/Platform.h"
#include "os/UserFolders.h"
#include "os/posix/ProgramPathRules.h"
#include "support/ChildProcess.h"
#include "support/HostSandbox.h"
#include "support/OutputNames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string FolderOf(std::string const& path)
{
    return path.substr(0, path.rfind('/'));
}

// Restores the working folder at the end of a test.
struct WorkingFolderScope
{
    WorkingFolderScope() { saved = getcwd(buffer, sizeof buffer) ? buffer : "/"; }
    ~WorkingFolderScope() { EXPECT_EQ(chdir(saved.c_str()), 0); }
    char buffer[4096];
    std::string saved;
};
} // namespace

TEST(ProgramPath, ResourcesFolderFollowsTheBundleLayout)
{
    struct
    {
        char const* executable;
        char const* resources;
    } const cases[] = {
        {"/opt/Lumaro.app/Contents/MacOS/Porterun", "/opt/Lumaro.app/Contents/Resources"},
        {"/opt/Lumaro.app/contents/macos/Porterun", "/opt/Lumaro.app/Contents/Resources"},
        {"/home/u/games/porterun", "/home/u/games"},
        {"/home/u/Game.app/Contents/MacOS/Resources/tool", "/home/u/Game.app"},
        {"/Contents/MacOS/Resources/x", "/"},
        {"/Contents/MacOS/x", "/Contents/Resources"},
        {"/porterun", "/"},
        {"porterun", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ResourcesFolderForProgram(c.executable), c.resources) << c.executable;
}

TEST(ProgramPath, IsTheFolderOfThisProgram)
{
    std::string expected = FolderOf(RunningProgramPath());
    char buffer[kPlatformPathSize];
    ASSERT_EQ(GetProgramPath(buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, expected);
    // A second call answers the same from the cache.
    char again[kPlatformPathSize];
    ASSERT_EQ(GetProgramPath(again, sizeof again), 1);
    EXPECT_STREQ(again, buffer);
}

TEST(ProgramPath, APathLongerThanTheBufferFails)
{
    std::string expected = FolderOf(RunningProgramPath());
    std::string buffer(expected.size() + 1, 'X');
    EXPECT_EQ(GetProgramPath(&buffer[0], unsigned(expected.size())), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GetProgramPath(&buffer[0], unsigned(expected.size() + 1)), 1);
    EXPECT_EQ(buffer.c_str(), expected);
    EXPECT_EQ(GetProgramPath(nullptr, 10), 0);
}

TEST(ProgramPath, WorkingFolderMovesToTheProgramFolder)
{
    WorkingFolderScope restore;
    TempDir elsewhere;
    ASSERT_EQ(SetCurrentDirectory(elsewhere.Path().c_str()), 0);
    EXPECT_EQ(SetCurrentDirectoryToProgramDirectory(), 0);
    char buffer[kPlatformPathSize];
    ASSERT_GT(GetCurrentDirectory(sizeof buffer, buffer), 0);
    char realProgram[PATH_MAX];
    ASSERT_NE(realpath(FolderOf(RunningProgramPath()).c_str(), realProgram), nullptr);
    EXPECT_STREQ(buffer, realProgram);
}

// Started as a copy inside a bundle by the test below: prints what the
// platform makes of its location.
TEST(ProgramPath, ProbeForBundleCopy)
{
    if (!std::getenv("NIMBREL_PROGRAM_PATH_PROBE"))
        GTEST_SKIP() << "runs only as the bundle copy's probe";
    char buffer[kPlatformPathSize];
    std::printf("program path=%s result=%d\n", GetProgramPath(buffer, sizeof buffer) ? buffer : "",
                SetCurrentDirectoryToProgramDirectory());
    char current[kPlatformPathSize];
    GetCurrentDirectory(sizeof current, current);
    std::printf("working folder=%s\n", current);
}

TEST(ProgramPath, AProgramInsideABundleFindsTheResourcesFolder)
{
    TempDir dir;
    std::string bundle = dir.Path("Lumaro.app");
    std::string program = bundle + "/Contents/MacOS/Porterun";
    dir.WriteFile("Lumaro.app/Contents/Resources/readme", "x");
    ASSERT_EQ(mkdir((bundle + "/Contents/MacOS").c_str(), 0700), 0);
    ChildResult copy = RunProgram({"cp", RunningProgramPath(), program});
    ASSERT_TRUE(copy.exited && copy.exitCode == 0) << copy.err;

    setenv("NIMBREL_PROGRAM_PATH_PROBE", "1", 1);
    // Started from another folder: the working folder must not matter.
    ChildResult probe =
        RunProgram({"env", "-C", "/", program, "--gtest_filter=ProgramPath.ProbeForBundleCopy"});
    unsetenv("NIMBREL_PROGRAM_PATH_PROBE");
    ASSERT_TRUE(probe.exited) << probe.Describe();
    EXPECT_NE(probe.out.find("program path=" + bundle + "/Contents/Resources result=0\n"), std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("working folder=" + bundle + "/Contents/Resources\n"), std::string::npos)
        << probe.out;
}

TEST(ProgramFileName, KeepsANameThatFits)
{
    EXPECT_TRUE(SetProgramFileName("Porterun"));
    EXPECT_STREQ(GetProgramFileName(), "Porterun");
    std::string tooLong(kPlatformPathSize, 'a');
    EXPECT_FALSE(SetProgramFileName(tooLong.c_str()));
    EXPECT_STREQ(GetProgramFileName(), "Porterun");
    EXPECT_FALSE(SetProgramFileName(nullptr));
}

TEST(ModuleFileName, NamesTheProgramAndLibraries)
{
    char buffer[kPlatformPathSize];
    std::string program = RunningProgramPath();

    ASSERT_EQ(GetModuleFileName(nullptr, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, program);
    // The engine's module is this test program, which links it statically.
    ASSERT_EQ(GetModuleFileName(CWindowsInfo::GetHandleToModule(), buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, program);

    void* libcSymbol = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    ASSERT_NE(libcSymbol, nullptr);
    ASSERT_EQ(GetModuleFileName(libcSymbol, buffer, sizeof buffer), 1);
    EXPECT_NE(std::strstr(buffer, "libc.so"), nullptr) << buffer;

    // An address in no module, and a buffer too small for the path.
    EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(16), buffer, sizeof buffer), 0);
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, int(program.size())), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GetModuleFileName(nullptr, buffer, int(program.size() + 1)), 1);
    EXPECT_EQ(GetModuleFileName(nullptr, nullptr, 10), 0);
}

TEST(ModuleFileName, ALibraryLoadedByARelativeNameGetsItsFullPath)
{
    void* zlib = dlopen("libz.so.1", RTLD_NOW);
    if (!zlib)
        GTEST_SKIP() << "no libz.so.1";
    Dl_info info;
    ASSERT_NE(dladdr(dlsym(zlib, "zlibVersion"), &info), 0);
    std::string original = info.dli_fname;
    dlclose(zlib);

    WorkingFolderScope restore;
    TempDir dir;
    ASSERT_EQ(RunProgram({"cp", original, dir.Path("libcopy.so")}).exitCode, 0);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    void* copy = dlopen("./libcopy.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.Path("libcopy.so").c_str(), real), nullptr);
    // The name stays relative to the folder it was loaded from, wherever the
    // program goes afterwards: a folder without the file, or one with
    // another file of the same name.
    TempDir empty, decoy;
    decoy.WriteFile("libcopy.so", "not a library");
    for (std::string const& folder : {dir.Path(), empty.Path(), decoy.Path()})
    {
        SCOPED_TRACE(folder);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        char buffer[kPlatformPathSize];
        EXPECT_EQ(GetModuleFileName(dlsym(copy, "zlibVersion"), buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, real);
    }
    dlclose(copy);
}

TEST(WorkingFolder, GetAndSet)
{
    WorkingFolderScope restore;
    TempDir dir;
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
    std::string path = real;

    EXPECT_EQ(SetCurrentDirectory(path.c_str()), 0);
    EXPECT_EQ(SetCurrentDirectory(dir.Path("missing").c_str()), 1);
    EXPECT_EQ(SetCurrentDirectory(nullptr), 1);

    EXPECT_EQ(GetCurrentDirectory(0, nullptr), int32_t(path.size() + 1));
    std::string buffer(path.size() + 1, 'X');
    EXPECT_EQ(GetCurrentDirectory(int32_t(path.size() + 1), &buffer[0]), int32_t(path.size()));
    EXPECT_EQ(buffer.c_str(), path);
    // One byte short: the call fails and the buffer is the empty text.
    EXPECT_EQ(GetCurrentDirectory(int32_t(path.size()), &buffer[0]), 0);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(UserFolders, FollowTheXdgVariables)
{
    TempHome home;
    std::string path;
    ASSERT_TRUE(GetHomeFolder(path));
    EXPECT_EQ(path, home.Home());
    ASSERT_TRUE(GetUserDataHome(path));
    EXPECT_EQ(path, home.DataHome());
    ASSERT_TRUE(GetUserConfigHome(path));
    EXPECT_EQ(path, home.ConfigHome());
    ASSERT_TRUE(GetProductUserFolder(path));
    EXPECT_EQ(path, home.DataHome() + "/NimbrelSolution");
    ASSERT_TRUE(GetProductSharedFolder(path));
    EXPECT_EQ(path, home.SharedDir());

    // Unset or relative variables fall back to the defaults below HOME.
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ASSERT_TRUE(GetUserDataHome(path));
    EXPECT_EQ(path, home.Home() + "/.local/share");
    ASSERT_TRUE(GetUserConfigHome(path));
    EXPECT_EQ(path, home.Home() + "/.config");

    // Without NIMBREL_SHARED_DIR the all-users folder is per user.
    unsetenv("NIMBREL_SHARED_DIR");
    ASSERT_TRUE(GetProductSharedFolder(path));
    EXPECT_EQ(path, home.Home() + "/.local/share/NimbrelSolution/Shared");
}

TEST(UserFolders, WithoutHomeThePasswordDatabaseAnswers)
{
    TempHome home;
    unsetenv("HOME");
    passwd const* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    std::string expected = entry->pw_dir;
    while (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    std::string path;
    ASSERT_TRUE(GetHomeFolder(path));
    EXPECT_EQ(path, expected);
}

TEST(UserFolders, CreateFolderPathMakesEveryLevelWithTheMode)
{
    TempDir dir;
    std::string deep = dir.Path("a/b/c");
    mode_t oldMask = umask(0077);
    EXPECT_TRUE(CreateFolderPath(deep, 0750));
    umask(oldMask);
    EXPECT_EQ(TempDir::Mode(dir.Path("a")), 0750);
    EXPECT_EQ(TempDir::Mode(deep), 0750);
    EXPECT_TRUE(CreateFolderPath(deep + "/", 0700)) << "an existing folder is success";
    EXPECT_EQ(TempDir::Mode(deep), 0750) << "an existing folder keeps its mode";

    dir.WriteFile("file", "x");
    EXPECT_FALSE(CreateFolderPath(dir.Path("file/below")));
    EXPECT_FALSE(CreateFolderPath(""));
}

TEST(DataDirectory, IsPerUserAndNamedAfterTheApplication)
{
    TempHome home;
    int32_t saved = GetApplicationID();
    SetApplicationID(1234);
    char buffer[kPlatformPathSize];
    std::string expected = home.DataHome() + "/NimbrelSolution/Data/1234/";
    ASSERT_EQ(Mac_BuildSafeDataDirectory(buffer, sizeof buffer), buffer);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(TempDir::Mode(expected), 0700);
    EXPECT_EQ(TempDir::Mode(home.DataHome() + "/NimbrelSolution"), 0700);

    // Before the library interface records an ID the folder is "-1".
    SetApplicationID(-1);
    ASSERT_EQ(Mac_BuildSafeDataDirectory(buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), home.DataHome() + "/NimbrelSolution/Data/-1/");

    // A path that does not fit fails instead of being cut.
    SetApplicationID(1234);
    std::string small(expected.size() + 1, 'X');
    EXPECT_EQ(Mac_BuildSafeDataDirectory(&small[0], int(expected.size())), nullptr);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(Mac_BuildSafeDataDirectory(&small[0], int(expected.size() + 1)), &small[0]);
    SetApplicationID(saved);
}

TEST(AtomicFile, ReplacesTheWholeFile)
{
    TempDir dir;
    std::string path = dir.Path("value");
    ASSERT_TRUE(WriteFileAtomically(path.c_str(), "first version", 13));
    EXPECT_EQ(TempDir::ReadFile(path), "first version");
    EXPECT_EQ(TempDir::Mode(path), 0600);
    ASSERT_TRUE(WriteFileAtomically(path.c_str(), "2nd", 3, 0640));
    EXPECT_EQ(TempDir::ReadFile(path), "2nd");
    EXPECT_EQ(TempDir::Mode(path), 0640);
    ASSERT_TRUE(WriteFileAtomically(path.c_str(), nullptr, 0));
    bool exists = false;
    EXPECT_EQ(TempDir::ReadFile(path, &exists), "");
    EXPECT_TRUE(exists);
    EXPECT_EQ(TempDir::List(dir.Path()), std::vector<std::string>{"value"}) << "no temporary file is left";
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFile)
{
    TempDir dir;
    // The target is a folder: the rename fails after the data was written.
    dir.WriteFile("target/keep", "old");
    EXPECT_FALSE(WriteFileAtomically(dir.Path("target").c_str(), "new", 3));
    EXPECT_EQ(TempDir::ReadFile(dir.Path("target/keep")), "old");
    EXPECT_EQ(TempDir::List(dir.Path()), std::vector<std::string>{"target"});

    EXPECT_FALSE(WriteFileAtomically(dir.Path("missing/value").c_str(), "x", 1));
    EXPECT_FALSE(WriteFileAtomically(dir.Path("x").c_str(), nullptr, 1));
    EXPECT_FALSE(WriteFileAtomically(nullptr, "x", 1));
    EXPECT_FALSE(WriteFileAtomically(dir.Path("").c_str(), "x", 1));
}

TEST(AtomicFile, ReplacesALinkNotItsTarget)
{
    TempDir dir;
    dir.WriteFile("target", "kept");
    ASSERT_EQ(symlink(dir.Path("target").c_str(), dir.Path("link").c_str()), 0);
    EXPECT_TRUE(WriteFileAtomically(dir.Path("link").c_str(), "new", 3));
    EXPECT_EQ(TempDir::ReadFile(dir.Path("target")), "kept");
    EXPECT_EQ(TempDir::ReadFile(dir.Path("link")), "new");
}

TEST(AtomicFile, AnOutputIsWrittenWhereItsNameLeads)
{
    // What a name given for an output comes to: written through links to
    // the file they lead to (the temporary beside it, the links kept), or
    // refused at once with the error.
    TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Path("b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
    dir.WriteFile("b/kept", "old");
    ASSERT_EQ(symlink("../b/kept", dir.Path("a/first").c_str()), 0);
    ASSERT_EQ(symlink("first", dir.Path("a/second").c_str()), 0); // a link to a link, relative
    ASSERT_EQ(symlink("../b/new", dir.Path("a/dangling").c_str()), 0);
    ASSERT_EQ(symlink("round", dir.Path("a/round").c_str()), 0);
    ASSERT_EQ(symlink("../folder", dir.Path("a/to-folder").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("unread").c_str(), 0600), 0);
    struct
    {
        char const* name;
        char const* written; // the file that gets the bytes ("" when refused)
        int error;
    } const table[] = {
        {"a/second", "b/kept", 0},
        {"a/first", "b/kept", 0},
        {"a/dangling", "b/new", 0},
        {"a/fresh", "a/fresh", 0},
        {"a/round", "", ELOOP},
        {"a/to-folder", "", EISDIR},
        {"unread", "", ENXIO},
    };
    for (auto const& row : table)
    {
        SCOPED_TRACE(row.name);
        errno = 0;
        bool const written = WriteFileThroughLinks(dir.Path(row.name).c_str(), "new", 3);
        int const error = errno;
        EXPECT_EQ(written, *row.written != 0);
        if (*row.written)
            EXPECT_EQ(TempDir::ReadFile(dir.Path(row.written)), "new");
        else
            EXPECT_EQ(error, row.error);
    }
    // The links stay, and no temporary is left anywhere.
    struct stat info;
    for (char const* link : {"a/first", "a/second", "a/dangling", "a/round", "a/to-folder"})
        EXPECT_TRUE(lstat(dir.Path(link).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << link;
    EXPECT_EQ(TempDir::List(dir.Path("a")),
              (std::vector<std::string>{"dangling", "first", "fresh", "round", "second", "to-folder"}));
    EXPECT_EQ(TempDir::List(dir.Path("b")), (std::vector<std::string>{"kept", "new"}));
}

TEST(AtomicFile, AnOpenDescriptorNamedIsWrittenAtItsOffset)
{
    ExpectOwnDescriptorsWrittenAtTheirOffset([](std::string const& name, std::string const& bytes)
                                             { return WriteFileThroughLinks(name.c_str(), bytes.data(), bytes.size()); });
}

TEST(AtomicFile, ATemporaryNoWriterHoldsGoesAtOnceAndAHeldOneNever)
{
    // Whether a writer is alive is told by its lock alone: a killed one's
    // temporary goes at the next sweep however new it is.
    TempDir dir;
    std::string const dead = dir.WriteFile(".value.~nimbreltmp.AAAAAA", "half");
    std::string const live = dir.WriteFile(".value.~nimbreltmp.BBBBBB", "half");
    int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    RemoveStaleTemporaries((dir.Path() + "/").c_str(), "value");
    EXPECT_FALSE(TempDir::Exists(dead));
    EXPECT_TRUE(TempDir::Exists(live));
    close(held);

    // A writer that locks its new file after a sweep took it learns so and
    // takes another name; one that locks it first keeps it from any sweep.
    std::string const taken = dir.Path(".value.~nimbreltmp.CCCCCC");
    int fd = open(taken.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(taken.c_str()), 0);
    EXPECT_FALSE(LockNewTemporaryAt(AT_FDCWD, taken.c_str(), fd));
    close(fd);
    std::string const mine = dir.Path(".value.~nimbreltmp.DDDDDD");
    fd = open(mine.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(LockNewTemporaryAt(AT_FDCWD, mine.c_str(), fd));
    RemoveStaleTemporaries((dir.Path() + "/").c_str(), "value");
    EXPECT_TRUE(TempDir::Exists(mine));
    close(fd);
}

namespace
{
// Fails the system call with the error in this process from now on, without
// running it. Only in a child of the test: it cannot be undone.
bool FailSystemCall(long call, int error)
{
    int const number = int(call);
    return FilterSystemCalls(&number, 1, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)) == 0;
}
} // namespace

TEST(AtomicFile, AFailedWriteOrCloseLeavesTheOldFileAndNoTemporaryAndSaysWhy)
{
    // A close that failed after the rename said "not stored" of a file that
    // was in place; a close is now checked before the rename.
    struct Case
    {
        char const* what;
        void (*fail)(); // in the child, before the write
        char const* said;
        char const* after; // the target's contents after the write
    } const cases[] = {
        {"nothing fails", [] {}, "stored", "new contents"},
        {"a file-size limit",
         []
         {
             // As every program of ours takes it: the write fails, no signal.
             signal(SIGXFSZ, SIG_IGN);
             rlimit const limit = {4, 4};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         "not stored: File too large", "old"},
        {"a close that fails", [] { FailSystemCall(SYS_close, EIO); }, "not stored: Input/output error", "old"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string const target = dir.WriteFile("value", "old");
        ChildResult const r = RunInChild(
            [&]
            {
                c.fail();
                errno = 0;
                if (WriteFileAtomically(target.c_str(), "new contents", 12))
                    std::printf("stored\n");
                else
                    std::printf("not stored: %s\n", std::strerror(errno));
            });
        EXPECT_EQ(r.out, std::string(c.said) + "\n") << r.Describe() << r.err;
        EXPECT_EQ(TempDir::ReadFile(target), c.after);
        EXPECT_EQ(TempDir::List(dir.Path()), std::vector<std::string>{"value"}) << "no temporary file is left";
    }
}

namespace
{
// While a test watches: what the file watched held at each fsync of a
// folder in this process.
std::atomic<bool> g_WatchFolderSyncs{false};
std::string g_Watched;
std::vector<std::string> g_HeldAtFolderSyncs;
} // namespace

// Every fsync of the test program passes here: the library code linked into
// it calls this one.
extern "C" int fsync(int fd)
{
    struct stat info;
    if (g_WatchFolderSyncs.load() && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        g_HeldAtFolderSyncs.push_back(TempDir::ReadFile(g_Watched));
    return int(syscall(SYS_fsync, fd));
}

TEST(AtomicFile, TheFolderIsSyncedAfterTheRename)
{
    // Without it a power loss after the write may bring the old file back.
    TempDir dir;
    g_Watched = dir.WriteFile("value", "old");
    g_HeldAtFolderSyncs.clear();
    g_WatchFolderSyncs = true;
    bool const stored = WriteFileAtomically(g_Watched.c_str(), "new", 3);
    g_WatchFolderSyncs = false;
    EXPECT_TRUE(stored);
    EXPECT_EQ(g_HeldAtFolderSyncs, std::vector<std::string>{"new"});
    // Named relative to an open folder, the same.
    g_HeldAtFolderSyncs.clear();
    int const folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    g_WatchFolderSyncs = true;
    bool const storedAt = WriteFileAtomicallyAt(folder, "value", "newer", 5);
    g_WatchFolderSyncs = false;
    close(folder);
    EXPECT_TRUE(storedAt);
    EXPECT_EQ(g_HeldAtFolderSyncs, std::vector<std::string>{"newer"});
}
