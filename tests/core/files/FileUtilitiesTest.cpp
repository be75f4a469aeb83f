#include "FilesTestSupport.h"

#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CFolderHandle.h"
#include "core/files/FailedSystemCall.h"
#include "core/files/FileUtilities.h"
#include "support/CallListener.h"
#include "support/ChildProcess.h"
#include "support/HostSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace
{
void SetModificationTime(std::string const& path, time_t when)
{
    struct utimbuf times = {when, when};
    utime(path.c_str(), &times);
}

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(char const* zone)
    {
        char const* old = getenv("TZ");
        m_HadOld = old != nullptr;
        if (old)
            m_Old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_HadOld)
            setenv("TZ", m_Old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_HadOld;
    std::string m_Old;
};

std::vector<std::string> Listed(CFileEnumInputs& inputs, unsigned mode = 0)
{
    CFileNameArray list;
    list.BuildList(&inputs, mode);
    std::vector<std::string> names;
    for (unsigned i = 0; i < list.GetNumItems(); ++i)
        names.push_back(list.GetString(i));
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(PathTexts, TakingNamesApartAndJoiningThem)
{
    EXPECT_STREQ(GetFileExtension("a.b/c"), "");
    EXPECT_STREQ(GetFileExtension("dir/x.tar.gz"), ".gz");

    char buffer[64] = "a\\b/c.txt";
    StripFileNameFromPathName(buffer);
    EXPECT_STREQ(buffer, "a\\b/");
    strcpy(buffer, "x/name.tga");
    SetFileExtension(buffer, "frame");
    EXPECT_STREQ(buffer, "x/name.frame");
    SetFileExtension(buffer, "");
    EXPECT_STREQ(buffer, "x/name");

    struct Case
    {
        char const* dir;
        char const* name;
        char const* joined;
    } cases[] = {{"a/", "x", "a/x"}, {"a", "x", "a/x"}, {"", "x", "x"}, {"a\\", "x", "a\\x"}};
    for (Case const& c : cases)
    {
        char out[64];
        MakePathName(out, c.dir, c.name);
        EXPECT_STREQ(out, c.joined);
        strcpy(out, c.dir);
        EXPECT_STREQ(AppendFileNameToDirectoryName(out, c.name), "x");
    }
    char small[4];
    EXPECT_FALSE(MakePathNameSafe(small, sizeof small, "ab", "cd"));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(MakePathNameSafe(small, sizeof small, "a", "b"));
    EXPECT_STREQ(small, "a/b");
}

TEST(CaseLookup, FindsAnyLetterCaseWithoutChangingTheCallersText)
{
    TempDir dir;
    dir.WriteFile("data/Frames/a.tga", "x");
    std::string asked = dir.Path("Data/FRAMES/a.TGA");
    EXPECT_TRUE(FileExists(asked.c_str()));
    EXPECT_EQ(asked, dir.Path("Data/FRAMES/a.TGA"));
    EXPECT_FALSE(FileExists(dir.Path("Data/FRAMES/b.tga").c_str()));
    EXPECT_FALSE(FileExists(dir.Path("Nope/FRAMES/a.tga").c_str()));

    char path[1024];
    strcpy(path, dir.Path("DATA\\frames\\A.tga").c_str());
    EXPECT_TRUE(findFileCase(path));
    EXPECT_EQ(std::string(path), dir.Path("data/Frames/a.tga"));
}

TEST(Folders, CreateRecursiveReusesFoldersInOtherCase)
{
    TempDir dir;
    dir.WriteFile("Cache/keep", "");
    EXPECT_TRUE(CreateDirectoryRecursive(dir.Path("cache/Sub/Deeper/").c_str()));
    EXPECT_EQ(TempDir::List(dir.Path()), std::vector<std::string>{"Cache"});
    EXPECT_TRUE(TempDir::Exists(dir.Path("Cache/Sub/Deeper")));
    // Folders the product makes are the user's own, whatever the umask.
    for (char const* made : {"Cache/Sub", "Cache/Sub/Deeper"})
        EXPECT_EQ(TempDir::Mode(dir.Path(made)), 0700) << made;
    dir.WriteFile("file", "");
    EXPECT_FALSE(CreateDirectoryRecursive(dir.Path("file/below").c_str()));
}

TEST(Folders, ReadOnlyAttributeAndWritability)
{
    TempDir dir;
    std::string file = dir.WriteFile("f.txt", "x");
    EXPECT_TRUE(FileIsWritable(file.c_str()));
    SetFileReadOnlyAttribute(file.c_str(), true);
    EXPECT_TRUE(DoesFileHaveReadOnlyAttribute(file.c_str()));
    EXPECT_FALSE(FileIsWritable(file.c_str()));
    SetFileReadOnlyAttribute(file.c_str(), false);
    EXPECT_FALSE(DoesFileHaveReadOnlyAttribute(file.c_str()));
    EXPECT_TRUE(FileIsWritable(dir.Path("new.txt").c_str()));          // its folder exists
    EXPECT_FALSE(FileIsWritable(dir.Path("no/such/new.txt").c_str())); // its folder does not
    EXPECT_FALSE(DoesFileHaveReadOnlyAttribute(dir.Path("missing").c_str()));
}

TEST(ModificationTimes, PlainAndPatternComparisons)
{
    TempDir dir;
    std::string other = dir.WriteFile("other.bin", "");
    std::string old = dir.WriteFile("img/old.tga", "");
    std::string txt = dir.WriteFile("img/new.txt", "");
    SetModificationTime(other, 1000000);
    SetModificationTime(old, 900000);
    SetModificationTime(txt, 2000000);
    std::string pattern = dir.Path("img/*.tga");
    EXPECT_FALSE(FileIsNewer(pattern.c_str(), other.c_str()));
    std::string fresh = dir.WriteFile("img/FRESH.TGA", "");
    SetModificationTime(fresh, 1000001);
    EXPECT_TRUE(FileIsNewer(pattern.c_str(), other.c_str()));
    EXPECT_FALSE(FileIsNewer(dir.Path("img/*.png").c_str(), other.c_str()));  // no match
    EXPECT_FALSE(FileIsNewer(dir.Path("img/*.*").c_str(), other.c_str()));    // two stars
    EXPECT_FALSE(FileIsNewer(dir.Path("img/x*.tga").c_str(), other.c_str())); // star inside a name
    EXPECT_TRUE(FileIsNewer(pattern.c_str(), dir.Path("missing").c_str()));
    EXPECT_TRUE(FileIsNewer(txt.c_str(), other.c_str()));
    EXPECT_FALSE(FileIsNewer(other.c_str(), txt.c_str()));
    EXPECT_FALSE(FileIsNewer(dir.Path("missing").c_str(), other.c_str()));
}

TEST(DosDates, ConversionsFollowTheLocalZone)
{
    // 2004-07-15 13:45:30 as DOS date and time.
    unsigned short date = (unsigned short)(((2004 - 1980) << 9) | (7 << 5) | 15);
    unsigned short time = (unsigned short)((13 << 11) | (45 << 5) | 15);
    const uint64_t unixUtc = 1089899130; // 2004-07-15 13:45:30 UTC
    struct Zone
    {
        char const* tz;
        int64_t offset; // seconds to add to local time for UTC in July
    } zones[] = {{"UTC", 0}, {"America/New_York", 4 * 3600}, {"Europe/Berlin", -2 * 3600}};
    for (Zone const& zone : zones)
    {
        ScopedTimeZone tz(zone.tz);
        uint64_t fileTime = GetFileTimeFromDosDateTime(date, time);
        EXPECT_EQ(fileTime, (unixUtc + zone.offset + 11644473600ull) * 10000000ull) << zone.tz;
        unsigned short d = 0, t = 0;
        GetDosDateTimeFromFileTime(fileTime, &d, &t);
        EXPECT_EQ(d, date) << zone.tz;
        EXPECT_EQ(t, time) << zone.tz;
    }
    // In winter New York is 5 hours behind (daylight saving decided by the C library).
    ScopedTimeZone tz("America/New_York");
    unsigned short january = (unsigned short)(((2004 - 1980) << 9) | (1 << 5) | 15);
    EXPECT_EQ(GetFileTimeFromDosDateTime(january, 0),
              (1074124800ull + 5 * 3600 + 11644473600ull) * 10000000ull);
}

// ---------------------------------------------------------------------------
// Enumeration of the disk
// ---------------------------------------------------------------------------

TEST(Enumeration, FilesBelowTheDataFolder)
{
    DataFolder data;
    data.WriteFile("Frames/a.tga", "12345");
    data.WriteFile("Frames/b.TGA", "");
    data.WriteFile("Frames/tga", "");
    data.WriteFile("Frames/xtga", "");
    data.WriteFile("Frames/.hidden.tga", "");
    data.WriteFile("Frames/sub/c.tga", "");
    data.WriteFile("Frames/-old/d.tga", "");
    data.WriteFile("Frames/dotted.dir/e.tga", "");

    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("Frames/", "tga");
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"Frames/a.tga", "Frames/b.TGA", "Frames/sub/c.tga"}));
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"Frames/-old/d.tga", "Frames/a.tga", "Frames/b.TGA",
                                                        "Frames/sub/c.tga"}));
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
    inputs.SetPathAndNameFlag(1);
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"a.tga", "b.TGA"}));

    CFileEnumInputs dotted;
    dotted.SetFileLookInAndExtension("Frames/", ".tga");
    dotted.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
    EXPECT_EQ(Listed(dotted), (std::vector<std::string>{"Frames/a.tga", "Frames/b.TGA"}));

    CFileNameArray list;
    list.BuildList(&inputs, 0);
    ASSERT_EQ(list.GetNumItems(), 2u);
    unsigned a = strcmp(list.GetString(0), "a.tga") == 0 ? 0 : 1;
    EXPECT_EQ(list.GetFileSize(a), 5u);
    struct stat info;
    stat(data.Path("Frames/a.tga").c_str(), &info);
    EXPECT_EQ(list.GetLastWriteFileTime(a), ((uint64_t)info.st_mtime + 11644473600ull) * 10000000ull);
}

TEST(Enumeration, FoldersAndPrefixes)
{
    DataFolder data;
    data.WriteFile("Forms/-Menu/x", "");
    data.WriteFile("Forms/-Menu/-Inner/y", "");
    data.WriteFile("Forms/Plain/z", "");
    CFileEnumInputs inputs;
    inputs.SetFolderLookIn("Forms/", true);
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"Forms/-Menu"})); // not entered
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"Forms/-Menu", "Forms/-Menu/-Inner"}));
    inputs.SetFolderLookIn("Forms/", false);
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"Forms/-Menu", "Forms/Plain"}));
}

TEST(Enumeration, ALinkIsFollowedOnlyWhereItLeadsSomewhereTheWalkIsNot)
{
    // One link a row, among two files in a folder and one below it: a link
    // that leads nowhere (dangling, or going round) is no entry, and a link
    // to a folder the walk is already in is not entered again, however far
    // up the path that folder is; a link to a file or to a folder beside
    // the path is followed. Each walk runs in a child with a bound.
    struct Row
    {
        char const* what;
        char const* link;               // below the data folder
        char const* target;             // what it names
        std::vector<std::string> added; // listed besides the three files
    };
    std::vector<std::string> const files = {"Frames/a.tga", "Frames/b.tga", "Frames/sub/c.tga"};
    Row const table[] = {
        {"the folder itself", "Frames/loop", ".", {}},
        {"back from below", "Frames/sub/back", "..", {}},
        // Above the walk: entered, but not the look-in folder in it.
        {"up above the look-in folder", "Frames/sub/up", "../..", {"Frames/sub/up/Other/o.tga"}},
        {"a link to itself", "Frames/round", "round", {}},
        {"a file-named link to itself", "Frames/round.tga", "round.tga", {}},
        {"a dangling link", "Frames/gone", "nowhere", {}},
        {"a dangling file-named link", "Frames/gone.tga", "nowhere.tga", {}},
        {"a file", "Frames/also.tga", "a.tga", {"Frames/also.tga"}},
        {"a folder beside the path", "Frames/beside", "../Other", {"Frames/beside/o.tga"}},
        {"a folder below, met again beside", "Frames/again", "sub", {"Frames/again/c.tga"}},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        DataFolder data;
        for (std::string const& file : files)
            data.WriteFile(file, "");
        data.WriteFile("Other/o.tga", "");
        ASSERT_EQ(symlink(row.target, data.Path(row.link).c_str()), 0);
        ChildResult const r = RunInChild(
            []
            {
                CFileEnumInputs inputs;
                inputs.SetFileLookInAndExtension("Frames/", "tga");
                inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
                for (std::string const& name : Listed(inputs))
                    std::printf("%s\n", name.c_str());
                std::printf("error %d\n", inputs.GetSystemError());
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.out.substr(0, 2000);
        std::vector<std::string> expected = files;
        expected.insert(expected.end(), row.added.begin(), row.added.end());
        std::sort(expected.begin(), expected.end());
        std::string out;
        for (std::string const& name : expected)
            out += name + "\n";
        EXPECT_EQ(r.out, out + "error 0\n");
    }
}

TEST(Enumeration, AFolderThatIsNotThereAsksForNoDescriptor)
{
    // With no descriptor free, a listing of a folder that is not there
    // answers that nothing is there, and no call failed: the look at the
    // folder comes before a descriptor is asked for. Beside it, a folder
    // that is there cannot be listed then, and says so.
    struct Row
    {
        char const* what;
        char const* folder; // below the data folder
        std::string out;
    };
    Row const table[] = {
        {"a folder not there", "Missing/", "error 0 noted none\n"},
        {"a name there that is no folder", "Frames/a.tga/", "error 0 noted none\n"},
        {"a folder there", "Frames/",
         "error " + std::to_string(EMFILE) + " noted the listing of a folder " + std::to_string(EMFILE) +
             "\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        DataFolder data;
        data.WriteFile("Frames/a.tga", "");
        ChildResult const r = RunInChild(
            [&]
            {
                CFileEnumInputs inputs;
                inputs.SetFileLookInAndExtension(row.folder, "tga");
                // Once with every descriptor, so that the sanitizers' runtime
                // has made the checks it needs a descriptor of its own for.
                Listed(inputs);
                ForgetFailedSystemCalls();
                struct rlimit limit;
                if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
                    std::exit(4);
                struct rlimit const saved = limit;
                // The lowest number no descriptor holds: none below it is free.
                int lowestFree = 0;
                while (fcntl(lowestFree, F_GETFD) != -1)
                    ++lowestFree;
                limit.rlim_cur = (rlim_t)lowestFree;
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    std::exit(4);
                Listed(inputs);
                CFailedSystemCall const noted = FirstFailedSystemCall();
                setrlimit(RLIMIT_NOFILE, &saved);
                std::printf("error %d ", inputs.GetSystemError());
                std::printf("noted %s", noted.call ? noted.call : "none");
                if (noted.call)
                    std::printf(" %d", noted.error);
                std::printf("\n");
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err.substr(0, 2000);
        EXPECT_EQ(r.out, row.out);
    }
}

namespace
{
// The text at the address in the process, to its end or the bound; empty
// when it cannot be read.
std::string TextOfProcess(pid_t process, uint64_t address, size_t bound = 8192)
{
    std::string text;
    while (text.size() < bound)
    {
        char chunk[256];
        // Never across a page's end: the next page may not be mapped.
        size_t const toPageEnd = 4096 - size_t(address % 4096);
        iovec local = {chunk, std::min(sizeof chunk, toPageEnd)};
        iovec remote = {reinterpret_cast<void*>(address), local.iov_len};
        ssize_t const got = process_vm_readv(process, &local, 1, &remote, 1, 0);
        if (got <= 0)
            return std::string();
        size_t const end = strnlen(chunk, size_t(got));
        text.append(chunk, end);
        if (end < size_t(got))
            return text;
        address += uint64_t(got);
    }
    return text;
}
} // namespace

TEST(Enumeration, AFolderWhoseLookByNameFailsIsLookedAtThroughItsListing)
{
    // The look at the folder to list by its name fails (that look alone: its
    // entries' looks go on); the folder opened for its listing is looked at
    // by its descriptor, and the listing is whole, with its link back to the
    // folder not entered again. Where the opening fails too, the listing
    // fails with the look's error. A name the opening finds nothing at (or
    // no folder at) lists nothing, and nothing failed.
    struct Row
    {
        char const* what;
        char const* folder; // below the data folder
        int openError;      // the opening of that folder fails with it; 0: it goes on
        std::string out;
    };
    std::string const failed = "error " + std::to_string(EIO) + " noted the listing of a folder " +
                               std::to_string(EIO) + "\n";
    Row const table[] = {
        {"a folder there", "Frames/", 0, "Frames/a.tga\nFrames/sub/c.tga\nerror 0 noted none\n"},
        {"a folder there whose opening fails", "Frames/", EACCES, failed},
        {"a folder whose opening the system is short of descriptors for", "Frames/", EMFILE, failed},
        {"a folder not there", "Missing/", 0, "error 0 noted none\n"},
        {"a link that leads nowhere", "Gone/", 0, "error 0 noted none\n"},
        {"a name there that is no folder", "Frames/a.tga/", 0, "error 0 noted none\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        DataFolder data;
        data.WriteFile("Frames/a.tga", "");
        data.WriteFile("Frames/sub/c.tga", "");
        ASSERT_EQ(symlink(".", data.Path("Frames/loop").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", data.Path("Gone").c_str()), 0);
        std::string const looked = data.Path() + "/" + row.folder;
        ChildResult const r = RunInChild(
            [&]
            {
                int sockets[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
                    std::exit(3);
                std::fflush(nullptr);
                pid_t const lister = fork();
                if (lister == 0)
                {
                    close(sockets[0]);
                    alarm(20);
                    ForgetFailedSystemCalls();
                    if (!HandCallsOver(sockets[1], FilterHandingOver({SYS_newfstatat, SYS_openat})))
                        _exit(4);
                    CFileEnumInputs inputs;
                    inputs.SetFileLookInAndExtension(row.folder, "tga");
                    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
                    for (std::string const& name : Listed(inputs))
                        std::printf("%s\n", name.c_str());
                    CFailedSystemCall const noted = FirstFailedSystemCall();
                    std::printf("error %d noted %s", inputs.GetSystemError(), noted.call ? noted.call : "none");
                    if (noted.call)
                        std::printf(" %d", noted.error);
                    std::printf("\n");
                    std::fflush(nullptr);
                    _exit(0);
                }
                close(sockets[1]);
                if (lister < 0)
                    std::exit(3);
                int const status = AnswerCallsUntilTheProgramEnds(
                    sockets[0], lister,
                    [&](seccomp_notif const& call)
                    {
                        // Only a call naming the folder by its name (a look by
                        // descriptor names none).
                        if (TextOfProcess(pid_t(call.pid), call.data.args[1]) != looked)
                            return 0;
                        if (call.data.nr == SYS_newfstatat)
                            return call.data.args[3] == 0 ? EIO : 0;
                        return row.openError;
                    });
                EndAs(status);
            },
            30);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err.substr(0, 2000);
        EXPECT_EQ(r.out, row.out);
    }
}

TEST(Enumeration, DataFolderEndingInSlashAndCounting)
{
    DataFolder data;
    data.WriteFile("a.qzd", "");
    data.WriteFile("B.QZD", "");
    char saved[1024];
    strcpy(saved, pDataDir);
    strcat(pDataDir, "/");
    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("./", "QZD");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
    EXPECT_EQ(Listed(inputs), (std::vector<std::string>{"./B.QZD", "./a.qzd"}));
    EXPECT_EQ(CFile::RoughCountFiles(&inputs, 0), 2u);

    char names[3 * 8];
    unsigned long sizes[3];
    EXPECT_EQ(CFile::EnumerateFiles(&inputs, names, sizes, 8, 3, 0), 2u);
    strcpy(pDataDir, saved);

    // Unchanged look-in path.
    std::string lookIn = data.Path() + "/";
    inputs.ChangeLookIn(lookIn.c_str());
    std::vector<std::string> absolute = Listed(inputs, FILEMODE_NAME_UNCHANGED);
    ASSERT_EQ(absolute.size(), 2u);
    EXPECT_EQ(absolute[1], data.Path() + "/a.qzd");
}

TEST(Enumeration, TooLongNameForTheStaticTableIsFatal)
{
    DataFolder data;
    data.WriteFile("abcdefghij.qzd", "");
    ChildResult result = RunInChild(
        []
        {
            CFileEnumInputs inputs;
            inputs.SetFileLookInAndExtension("", "qzd");
            char names[2 * 8];
            CFile::EnumerateFiles(&inputs, names, nullptr, 8, 2, 0);
        });
    EXPECT_EQ(result.exitCode, 255) << result.Describe();
    EXPECT_EQ(result.out,
              "SYSTEM MESSAGE: Illegal file name ... \"abcdefghij.qzd\" is an illegal file name because "
              "it is more than 7 characters long\n");
}

namespace
{
// Fails every call of the number with the error, in this process from now
// on (a system call filter); false when no filter can be put in force.
bool FailEveryCall(int call, int error)
{
    return FilterSystemCalls(&call, 1, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)) == 0;
}

// Lists the ".txt" names of the folder (not below it) as the data loaders
// do, prints "<n> names " when the listing did not fail, and returns the
// error of the call that failed it, or 0.
int PrintListedCount(std::string const& folder)
{
    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension(folder.c_str(), "txt");
    inputs.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
    unsigned const names = CFile::RoughCountFiles(&inputs, FILEMODE_NAME_UNCHANGED);
    int const error = inputs.GetSystemError();
    if (!error)
        std::printf("%u names ", names);
    return error;
}
} // namespace

TEST(FailedSystemCalls, AListingOrALengthTheSystemFailsIsAFailureNeverAnEmptyOne)
{
    // A folder of three files and a file of eleven bytes, listed and
    // measured while the call that reads a folder's entries, or the one that
    // seeks (which stdio measures a stream with), fails; and with nothing
    // failing, as they are. Beside them, what the system answers is no
    // failed call and is never noted: a folder that is not there, a path
    // through a file, a pipe, which has no length.
    TempDir dir;
    dir.WriteFile("one.txt", "1");
    dir.WriteFile("two.txt", "22");
    dir.WriteFile("three.txt", "333");
    std::string const file = dir.WriteFile("eleven.bin", "eleven byte");
    std::string const folder = dir.Path() + "/";
    std::string const pipe = dir.Path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Row
    {
        char const* what;
        int call;  // -1: nothing fails
        bool list; // else measure
        std::string path;
        std::string out;
    } const table[] = {
        {"a listing whose entries cannot be read", SYS_getdents64, true, folder,
         "error " + std::to_string(EIO) + " noted the listing of a folder\n"},
        {"a listing", -1, true, folder, "3 names error 0 noted none\n"},
        {"a folder that is not there", -1, true, folder + "absent/", "0 names error 0 noted none\n"},
        {"a folder whose path goes through a file", -1, true, file + "/", "0 names error 0 noted none\n"},
        {"a length that cannot be had", SYS_lseek, false, file,
         "error " + std::to_string(EIO) + " noted the length of a file\n"},
        {"a length", -1, false, file, "11 bytes error 0 noted none\n"},
        {"the length of a pipe", -1, false, pipe, "error " + std::to_string(ESPIPE) + " noted none\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult r = RunInChild(
            [&]
            {
                ForgetFailedSystemCalls();
                // No name opens a pipe in the file layer; a stream on one
                // is measured as any source is.
                CFile opened;
                bool const isOpen =
                    row.list ||
                    (row.path == pipe ? opened.Open(new PipeSource(open(pipe.c_str(), O_RDWR | O_CLOEXEC)),
                                                    FILEMODE_READ)
                                      : opened.Open(row.path.c_str(), FILEMODE_READ | FILEMODE_NAME_UNCHANGED));
                if (!isOpen)
                    std::exit(3);
                if (row.call >= 0 && !FailEveryCall(row.call, EIO))
                    std::exit(4);
                int error = 0;
                if (row.list)
                    error = PrintListedCount(row.path);
                else
                {
                    unsigned const length = opened.GetLength();
                    error = opened.GetSystemError();
                    if (!error)
                        std::printf("%u bytes ", length);
                }
                CFailedSystemCall const noted = FirstFailedSystemCall();
                std::printf("error %d noted %s\n", error, noted.call ? noted.call : "none");
            });
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

namespace
{
// The second thread of the test below: what it saw once its note returned,
// and whether it has returned.
std::thread s_Second;
std::atomic<bool> s_SecondReturned{false};
CFailedSystemCall s_SeenBySecond;

// Holds the first thread between taking the first place and keeping its
// call: a second thread notes its own failure and asks meanwhile. The first
// waits for that thread to return, a second at most: where a note waits
// for the one being kept, it never returns while the first is held here.
void HoldTheFirstWhileASecondNotes()
{
    ExchangeFailedSystemCallTakenHook(nullptr);
    s_Second = std::thread(
        []
        {
            NoteFailedSystemCall("a seek", ETIMEDOUT);
            s_SeenBySecond = FirstFailedSystemCall();
            s_SecondReturned = true;
        });
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!s_SecondReturned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(FailedSystemCalls, ACallNotedIsSeenWithItsErrorByEveryThreadOnceItsNoteReturns)
{
    // A thread's call fails and is noted; while that thread is between
    // taking the first place and keeping its call, a second thread's call
    // fails too, and the second asks whether the system failed, as a loader
    // does before it takes its bytes: once its note returns it sees the
    // first thread's failure with its call and error, never none.
    ForgetFailedSystemCalls();
    s_SecondReturned = false;
    s_SeenBySecond = CFailedSystemCall();
    FailedSystemCallTakenHook const before = ExchangeFailedSystemCallTakenHook(&HoldTheFirstWhileASecondNotes);
    NoteFailedSystemCall("a read", EIO);
    ExchangeFailedSystemCallTakenHook(before);
    ASSERT_TRUE(s_Second.joinable()) << "the first thread was held";
    s_Second.join();
    CFailedSystemCall const kept = FirstFailedSystemCall();
    ForgetFailedSystemCalls();
    EXPECT_STREQ(s_SeenBySecond.call, "a read");
    EXPECT_EQ(s_SeenBySecond.error, EIO);
    EXPECT_STREQ(kept.call, "a read");
    EXPECT_EQ(kept.error, EIO);
}

namespace
{
std::vector<std::string> s_Told;

void TellInTest(CFailedSystemCall const& failed)
{
    // Told once the failure is kept: whoever it tells may ask again.
    CFailedSystemCall const kept = FirstFailedSystemCall();
    s_Told.push_back(std::string(failed.call) + " " + std::to_string(failed.error) + " kept " +
                     std::to_string(kept.error));
}
} // namespace

TEST(FailedSystemCalls, EachThreadCountsItsOwnFailuresAndKnowsItsLast)
{
    // A loader that does not say why it failed is asked around: the count
    // moves only for the calls its own thread noted, and the last one is
    // that thread's, whatever the first of the process was.
    ForgetFailedSystemCalls();
    unsigned long const before = FailedSystemCallsOfThisThread();
    NoteFailedSystemCall("a read", EIO);
    unsigned long otherCount = 0;
    CFailedSystemCall otherLast;
    std::thread other(
        [&]
        {
            NoteFailedSystemCall("a seek", ESPIPE);
            otherCount = FailedSystemCallsOfThisThread(&otherLast);
        });
    other.join();
    NoteFailedSystemCall("the listing of a folder", 0); // no failure
    NoteFailedSystemCall("an open", EACCES);
    CFailedSystemCall last;
    unsigned long const after = FailedSystemCallsOfThisThread(&last);
    CFailedSystemCall const first = FirstFailedSystemCall();
    ForgetFailedSystemCalls();
    EXPECT_EQ(after - before, 2u);
    EXPECT_STREQ(last.call, "an open");
    EXPECT_EQ(last.error, EACCES);
    EXPECT_EQ(otherCount, 1u);
    EXPECT_STREQ(otherLast.call, "a seek");
    EXPECT_EQ(otherLast.error, ESPIPE);
    EXPECT_EQ(first.error, EIO);
}

TEST(FailedSystemCalls, TheFirstFailureIsToldOnceAsItIsNoted)
{
    ForgetFailedSystemCalls();
    s_Told.clear();
    FailedSystemCallListener const before = ExchangeFailedSystemCallListener(&TellInTest);
    NoteFailedSystemCall("a read", 0);
    std::vector<std::string> const afterNone = s_Told;
    NoteFailedSystemCall("a seek", EIO);
    std::vector<std::string> const afterFirst = s_Told;
    NoteFailedSystemCall("a read", ETIMEDOUT);
    ExchangeFailedSystemCallListener(before);
    ForgetFailedSystemCalls();
    EXPECT_TRUE(afterNone.empty()) << "error 0 is no failure";
    EXPECT_EQ(afterFirst, std::vector<std::string>{"a seek " + std::to_string(EIO) + " kept " + std::to_string(EIO)})
        << "told before the note returns";
    EXPECT_EQ(s_Told, afterFirst) << "only the first is told";
    s_Told.clear();
}

namespace
{
// Fails every look at a file by its name (fstatat asked with no flags, as
// stat asks) with the error; a look at an open descriptor (as opendir
// makes) goes on. False when no filter can be put in force.
bool FailLooksByName(int error)
{
    sock_filter filter[4 + 5];
    int n = LoadCallNumber(filter);
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_newfstatat, 0, 3);
    filter[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3]));
    filter[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1);
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA));
    filter[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return PutFilterInForce(filter, n) == 0;
}
} // namespace

TEST(FailedSystemCalls, EveryLookTakesOnlyNothingByThatNameForAnAnswer)
{
    // A file opened by its name, looked at by its name, a folder opened for
    // its listing, the listed entries looked at, and a name looked for in a
    // folder held open (as written, then in any letter case): where the system
    // answers about the name itself (a part of the path no folder, a name
    // too long for any file, links that go round), each look says nothing
    // is there and no call failed; where it fails the look another way (an
    // I/O error, a refusal), each says the call failed, and an open names
    // its error. Beside them, what the looks find as it is: a file, no
    // file, a file where a folder should be, and a pipe at the name, which
    // is no file an open takes and never holds it up.
    TempDir dir;
    std::string const file = dir.WriteFile("one.txt", "1");
    std::string const pipe = dir.Path("pipe.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string const folder = dir.Path() + "/";
    enum class ELook
    {
        Open,    // CFile::Exists
        Name,    // FileExists
        Listing, // the folder opened for its listing
        Entries, // the listed entries looked at
        Entry    // a name looked for in an open folder, in any letter case
    };
    struct Row
    {
        char const* what;
        ELook look;
        std::string path;
        int call;  // the call that fails (a look by name only); -1: none
        int error; // its error number
        std::string out;
    };
    std::string const failed = "error " + std::to_string(EIO) + " noted ";
    std::string deepPath = dir.Path();
    for (int i = 0; i < 17; ++i)
        deepPath += "/" + std::string(250, 'd');
    deepPath += "/";
    Row const table[] = {
        {"an open told a part is no folder", ELook::Open, file, SYS_openat, ENOTDIR, "there 0 error 0 noted none\n"},
        {"an open told the name is too long", ELook::Open, file, SYS_openat, ENAMETOOLONG,
         "there 0 error 0 noted none\n"},
        {"an open told the links go round", ELook::Open, file, SYS_openat, ELOOP, "there 0 error 0 noted none\n"},
        {"an open failed", ELook::Open, file, SYS_openat, EIO, "there 0 " + failed + "an open\n"},
        {"an open refused", ELook::Open, file, SYS_openat, EACCES,
         "there 0 error " + std::to_string(EACCES) + " noted an open\n"},
        {"a look told a part is no folder", ELook::Name, file, SYS_newfstatat, ENOTDIR, "noted none\n"},
        {"a look told the links go round", ELook::Name, file, SYS_newfstatat, ELOOP, "noted none\n"},
        {"a look failed", ELook::Name, file, SYS_newfstatat, EIO, "noted a look at a file\n"},
        {"a listing told a part is no folder", ELook::Listing, folder, SYS_openat, ENOTDIR,
         "0 names error 0 noted none\n"},
        {"a listing told the name is too long", ELook::Listing, folder, SYS_openat, ENAMETOOLONG,
         "0 names error 0 noted none\n"},
        {"a listing failed", ELook::Listing, folder, SYS_openat, EIO, failed + "the listing of a folder\n"},
        {"entries told a part is no folder", ELook::Entries, folder, SYS_newfstatat, ENOTDIR,
         "0 names error 0 noted none\n"},
        {"entries failed", ELook::Entries, folder, SYS_newfstatat, EIO, failed + "the listing of a folder\n"},
        {"an entry's look failed", ELook::Entry, "ONE.TXT", SYS_newfstatat, EIO, "found 0 noted a look at a file\n"},
        {"an entry's look told the name is too long", ELook::Entry, "ONE.TXT", SYS_newfstatat, ENAMETOOLONG,
         "found 0 noted none\n"},
        {"an entry's listing failed", ELook::Entry, "ONE.TXT", SYS_getdents64, EIO,
         "found 0 noted the listing of a folder\n"},
        {"an entry's listing refused", ELook::Entry, "ONE.TXT", SYS_openat, EMFILE,
         "found 0 noted the listing of a folder\n"},
        {"an entry in other letter case", ELook::Entry, "ONE.TXT", -1, 0, "found one.txt noted none\n"},
        {"no entry", ELook::Entry, "two.txt", -1, 0, "found 0 noted none\n"},
        // Told by the system itself, no call made to fail: a path longer
        // than it takes whole is its refusal; a part longer than any file's
        // name is its answer.
        {"a listing of a path longer than the system takes", ELook::Listing, deepPath, -1, 0,
         "error " + std::to_string(ENAMETOOLONG) + " noted the listing of a folder\n"},
        {"a listing of a name longer than any file's", ELook::Listing, dir.Path(std::string(300, 'n')) + "/", -1,
         0, "0 names error 0 noted none\n"},
        {"a file", ELook::Open, file, -1, 0, "there 1 error 0 noted none\n"},
        {"no file", ELook::Open, dir.Path("two.txt"), -1, 0, "there 0 error 0 noted none\n"},
        {"a file where a folder should be", ELook::Open, file + "/inner.txt", -1, 0,
         "there 0 error 0 noted none\n"},
        {"a pipe", ELook::Open, pipe, -1, 0, "there 0 error 0 noted none\n"},
        {"a listing", ELook::Listing, folder, -1, 0, "2 names error 0 noted none\n"},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ChildResult r = RunInChild(
            [&]
            {
                ForgetFailedSystemCalls();
                bool const byName = row.call == SYS_newfstatat;
                // An entry is looked for in a folder held open before any call fails.
                if (row.look != ELook::Entry && row.call >= 0 &&
                    !(byName ? FailLooksByName(row.error) : FailEveryCall(row.call, row.error)))
                    std::exit(4);
                int error = 0;
                if (row.look == ELook::Open)
                {
                    bool const there = CFile::Exists(row.path.c_str(), FILEMODE_NAME_UNCHANGED, &error);
                    std::printf("there %d error %d ", there ? 1 : 0, error);
                }
                else if (row.look == ELook::Name)
                    FileExists(row.path.c_str());
                else if (row.look == ELook::Entry)
                {
                    int const held = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    std::string found;
                    if (row.call >= 0 && !FailEveryCall(row.call, row.error))
                        std::exit(4);
                    bool const there = CFolderHandle::FindEntryIn(held, row.path.c_str(), &found);
                    std::printf("found %s ", there ? found.c_str() : "0");
                }
                else
                {
                    error = PrintListedCount(row.path);
                    std::printf("error %d ", error);
                }
                CFailedSystemCall const noted = FirstFailedSystemCall();
                std::printf("noted %s\n", noted.call ? noted.call : "none");
            },
            20);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}
