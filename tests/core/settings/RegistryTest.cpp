/*
 * Exercises a key and value store kept in plain files: a key's backslash-separated parts become
 * nested folders, and a value is a file holding its text. There are two bases, one for this user
 * and one for all users, and string calls take a scope that chooses between them or orders them.
 * The tests go both ways: they write through the store and inspect the files, or plant files
 * directly and read them through the store. The fixture builds a new temporary home for each test,
 * so nothing written in one is meant to be seen by another. The later tests put obstacles in the
 * store's way, such as over-long paths, a pipe, symbolic links and a folder swapped during writes.
 */
#include "core/settings/Registry.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
char const kKey[] = "SOFTWARE\\OrvaneLumaro\\1234";

class RegistryTest : public ::testing::Test
{
protected:
    TempHome home;

    // Takes the path with forward slashes, as it lies on disk, not the backslash form the store's
    // functions take. It builds the name and touches nothing.
    std::string UserValue(std::string const& relative) const
    {
        return home.DataHome() + "/NimbrelSolution/Registry/" + relative;
    }
    // The shared folder is itself the base, so no product folder comes between, unlike in the
    // user's path. An empty argument gives the store's root folder.
    std::string SharedValue(std::string const& relative) const
    {
        return home.SharedDir() + "/Registry/" + relative;
    }
    // Plants a file without going through the store, making missing parent folders first. A failed
    // assertion here leaves this helper but not the calling test.
    static void Write(std::string const& path, std::string const& contents)
    {
        std::string folder = path.substr(0, path.rfind('/'));
        // Starts at 1 to skip the leading slash. For the folder "/a/b/c" the loop makes "/a" and
        // "/a/b", and the call after it makes "/a/b/c". Results are ignored because the folders
        // may already exist; a real failure shows up when the file is opened.
        for (size_t slash = folder.find('/', 1); slash != std::string::npos;
             slash = folder.find('/', slash + 1))
            mkdir(folder.substr(0, slash).c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        // Writes by size, not up to a terminator, so contents with a zero byte arrive whole.
        fwrite(contents.data(), 1, contents.size(), file);
        fclose(file);
    }
};
} // namespace

TEST_F(RegistryTest, BasesFollowTheUserFolders)
{
    EXPECT_EQ(std::string(getThisUsersRegistryPath()), home.DataHome() + "/NimbrelSolution");
    EXPECT_EQ(std::string(getAllUsersRegistryPath()), home.SharedDir());
    // The test creates nothing itself, so the folder must be there, open to its owner alone, once
    // the paths have been asked for.
    EXPECT_EQ(TempDir::Mode(home.DataHome() + "/NimbrelSolution"), 0700);
}

TEST(RegistryBases, WithoutASharedFolderAllUsersLiveBelowTheUsersData)
{
    // This is a plain test because the fixture's home is built with its default argument, and this
    // case needs a home without a shared folder.
    TempHome home(false);
    std::string expected = home.DataHome() + "/NimbrelSolution/Shared";
    EXPECT_EQ(std::string(getAllUsersRegistryPath()), expected);
    EXPECT_TRUE(RegistrySetIntValue(kKey, "ChannelID", 5));
    EXPECT_EQ(TempDir::ReadFile(expected + "/Registry/SOFTWARE/OrvaneLumaro/1234/ChannelID"), "5");
}

TEST_F(RegistryTest, IntegerValueIsItsDecimalTextInTheAllUsersBase)
{
    ASSERT_TRUE(RegistrySetIntValue(kKey, "ChannelID", 42));
    bool exists = false;
    EXPECT_EQ(TempDir::ReadFile(SharedValue("SOFTWARE/OrvaneLumaro/1234/ChannelID"), &exists), "42");
    EXPECT_TRUE(exists);
    // The integer functions take no scope. Not even the top key folder may appear in the user's
    // store.
    EXPECT_FALSE(TempDir::Exists(UserValue("SOFTWARE")));

    bool found = false;
    EXPECT_EQ(RegistryGetIntValue(kKey, "ChannelID", &found), 42);
    EXPECT_TRUE(found);
    // One trailing separator names the same key.
    found = false;
    EXPECT_EQ(RegistryGetIntValue("SOFTWARE\\OrvaneLumaro\\1234\\", "ChannelID", &found), 42);
    EXPECT_TRUE(found);
    EXPECT_EQ(RegistryGetIntValue(kKey, "ChannelID", nullptr), 42);

    // The magnitude of INT_MIN does not fit in an int, so formatting or parsing that negates first
    // would break here.
    ASSERT_TRUE(RegistrySetIntValue(kKey, "ChannelID", INT_MIN));
    EXPECT_EQ(TempDir::ReadFile(SharedValue("SOFTWARE/OrvaneLumaro/1234/ChannelID")), "-2147483648");
    EXPECT_EQ(RegistryGetIntValue(kKey, "ChannelID", &found), INT_MIN);
}

TEST_F(RegistryTest, IntegerFilesAreReadAsOneNumber)
{
    // Leading white space and a sign are accepted, and reading stops at the first character that
    // is no digit: "-7xyz" gives -7. Without digits, or outside the int range, the result is 0 and
    // not found. So 2147483648, one above INT_MAX, is refused and not clamped.
    struct
    {
        char const* contents;
        int value;
        bool found;
    } const cases[] = {
        {"42", 42, true},
        {"-7xyz", -7, true},
        {"  12\n", 12, true},
        {"+3", 3, true},
        {"", 0, false},
        {"xyz", 0, false},
        {"-", 0, false},
        {"2147483647", INT_MAX, true},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"99999999999999999999", 0, false},
    };
    for (auto const& c : cases)
    {
        Write(SharedValue("SOFTWARE/X/Value"), c.contents);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails the check.
        bool found = !c.found;
        EXPECT_EQ(RegistryGetIntValue("SOFTWARE\\X", "Value", &found), c.value) << '"' << c.contents << '"';
        EXPECT_EQ(found, c.found) << '"' << c.contents << '"';
    }
    bool found = true;
    EXPECT_EQ(RegistryGetIntValue("SOFTWARE\\X", "Missing", &found), 0);
    EXPECT_FALSE(found);
}

TEST_F(RegistryTest, StringValueIsExactlyTheTextsBytes)
{
    ASSERT_TRUE(RegistrySetStringValue(kKey, "Name", "Lumaro Deluxe", kRegistryThisUser));
    EXPECT_EQ(TempDir::ReadFile(UserValue("SOFTWARE/OrvaneLumaro/1234/Name")), "Lumaro Deluxe");
    bool found = false;
    // The pointer belongs to a temporary string that lives until the end of this statement, so the
    // comparison has to happen here.
    EXPECT_STREQ(RegistryGetStringValue(kKey, "Name", &found, kRegistryThisUser).GetCharPtr(),
                 "Lumaro Deluxe");
    EXPECT_TRUE(found);

    // Latin-1 bytes pass through unchanged.
    ASSERT_TRUE(RegistrySetStringValue(kKey, "Name", "Caf\xe9", kRegistryAllUsers));
    EXPECT_EQ(TempDir::ReadFile(SharedValue("SOFTWARE/OrvaneLumaro/1234/Name")), "Caf\xe9");
}

TEST_F(RegistryTest, AStringEndsAtTheFirstZeroByte)
{
    // The explicit length 3 keeps the zero and the "b"; built from the literal alone, the text
    // would stop after "a".
    Write(SharedValue("K/Value"), std::string("a\0b", 3));
    bool found = false;
    CJString value = RegistryGetStringValue("K", "Value", &found, kRegistryAllUsers);
    EXPECT_STREQ(value.GetCharPtr(), "a");
    EXPECT_EQ(value.GetLen(), 1u);
    EXPECT_TRUE(found);
}

TEST_F(RegistryTest, AnEmptyStringIsAnEmptyFileAndIsWritten)
{
    ASSERT_TRUE(RegistrySetStringValue("K", "Empty", "", kRegistryAllUsers));
    bool exists = false;
    EXPECT_EQ(TempDir::ReadFile(SharedValue("K/Empty"), &exists), "");
    EXPECT_TRUE(exists);
    bool found = false;
    // An empty value and a missing one both read as an empty string; the found flag alone tells
    // them apart.
    EXPECT_TRUE(RegistryGetStringValue("K", "Empty", &found, kRegistryAllUsers).IsEmpty());
    EXPECT_TRUE(found);
    EXPECT_TRUE(RegistrySetStringValue("K", "Null", nullptr, kRegistryAllUsers));
}

TEST_F(RegistryTest, MissingValuesAreNotFound)
{
    bool found = true;
    EXPECT_TRUE(RegistryGetStringValue(kKey, "Nothing", &found, kRegistryThisUserFirst).IsEmpty());
    EXPECT_FALSE(found);
    // A folder where the value should be is not a value.
    Write(SharedValue("K/Folder/inside"), "x");
    found = true;
    // Opening a folder for reading succeeds on POSIX systems, so a successful open does not prove
    // there is a value.
    RegistryGetStringValue("K", "Folder", &found, kRegistryAllUsers);
    EXPECT_FALSE(found);
    EXPECT_TRUE(RegistryGetStringValue(kKey, "Nothing", nullptr, kRegistryAllUsers).IsEmpty());
}

TEST_F(RegistryTest, ScopesChooseAndOrderTheBases)
{
    Write(UserValue("K/Both"), "user");
    Write(SharedValue("K/Both"), "shared");
    Write(UserValue("K/UserOnly"), "user");
    Write(SharedValue("K/SharedOnly"), "shared");
    // Scope 0 looks in the user's base alone and 1 in the shared base alone; 2 tries the user's
    // first and 3 the shared one first. The other numbers tried, 4 and 9, find the shared value.
    // For example, "SharedOnly" with scope 2 misses in the user's base and then yields "shared".
    struct
    {
        char const* name;
        unsigned scope;
        char const* value;
        bool found;
    } const cases[] = {
        {"Both", 0, "user", true},         {"Both", 1, "shared", true},
        {"Both", 2, "user", true},         {"Both", 3, "shared", true},
        {"Both", 9, "shared", true},       {"UserOnly", 0, "user", true},
        {"UserOnly", 1, "", false},        {"UserOnly", 2, "user", true},
        {"UserOnly", 3, "user", true},     {"SharedOnly", 0, "", false},
        {"SharedOnly", 1, "shared", true}, {"SharedOnly", 2, "shared", true},
        {"SharedOnly", 3, "shared", true}, {"SharedOnly", 4, "shared", true},
        {"Neither", 2, "", false},
    };
    for (auto const& c : cases)
    {
        bool found = !c.found;
        CJString value = RegistryGetStringValue("K", c.name, &found, c.scope);
        EXPECT_STREQ(value.GetCharPtr(), c.value) << c.name << " scope " << c.scope;
        EXPECT_EQ(found, c.found) << c.name << " scope " << c.scope;
    }
}

TEST_F(RegistryTest, WritingWithAScopeOrderFallsBackWhenTheFirstBaseFails)
{
    // A file named "Registry" blocks this user's store.
    Write(home.DataHome() + "/NimbrelSolution/Registry", "in the way");
    // A scope naming a single base has nowhere to fall back to, so the failure reaches the caller.
    EXPECT_FALSE(RegistrySetStringValue("K", "V", "x", kRegistryThisUser));
    EXPECT_TRUE(RegistrySetStringValue("K", "V", "fallback", kRegistryThisUserFirst));
    EXPECT_EQ(TempDir::ReadFile(SharedValue("K/V")), "fallback");

    EXPECT_TRUE(RegistrySetStringValue("K", "W", "first", kRegistryAllUsersFirst));
    EXPECT_EQ(TempDir::ReadFile(SharedValue("K/W")), "first");
}

TEST_F(RegistryTest, ReplacingAValueNeverRewritesTheOldFileInPlace)
{
    ASSERT_TRUE(RegistrySetStringValue("K", "V", "old value", kRegistryAllUsers));
    // A reader that opened the old value keeps reading all of it.
    int reader = open(SharedValue("K/V").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(RegistrySetStringValue("K", "V", "new", kRegistryAllUsers));
    char buffer[32] = {};
    // All 9 bytes of "old value" must still be there. The open descriptor keeps the old file alive
    // after its name passes to a new one; rewriting in place would have left this reader with
    // "new". Reading one byte less than the buffer keeps its final zero.
    EXPECT_EQ(read(reader, buffer, sizeof buffer - 1), 9);
    EXPECT_STREQ(buffer, "old value");
    close(reader);
    EXPECT_EQ(TempDir::ReadFile(SharedValue("K/V")), "new");
    EXPECT_EQ(TempDir::List(SharedValue("K")), std::vector<std::string>{"V"}) << "no temporary file is left";
}

TEST_F(RegistryTest, KeysCreatedByWritingAValueArePresent)
{
    EXPECT_FALSE(RegistryIsKeyPresent(kKey));
    ASSERT_TRUE(RegistrySetIntValue(kKey, "ChannelID", 1));
    EXPECT_TRUE(RegistryIsKeyPresent(kKey));
    EXPECT_TRUE(RegistryIsKeyPresent("SOFTWARE\\OrvaneLumaro"));
    EXPECT_FALSE(RegistryIsKeyPresent("SOFTWARE\\OrvaneLumaro\\9999"));
    EXPECT_FALSE(RegistryIsKeyPresent("SOFTWARE\\OrvaneLumaro\\1234\\ChannelID")) << "a value is not a key";

    // Creating a key also makes its missing parents, and does so in the all-users base.
    EXPECT_TRUE(RegistryCreateKey("SOFTWARE\\New\\Key"));
    EXPECT_TRUE(RegistryIsKeyPresent("SOFTWARE\\New\\Key"));
    EXPECT_TRUE(TempDir::Exists(SharedValue("SOFTWARE/New/Key")));
}

TEST_F(RegistryTest, KeysAndNamesMatchExistingFilesInAnyCase)
{
    Write(SharedValue("software/orvanelumaro/1234/channelid"), "99");
    bool found = false;
    EXPECT_EQ(RegistryGetIntValue(kKey, "ChannelID", &found), 99);
    EXPECT_TRUE(found);
    EXPECT_TRUE(RegistryIsKeyPresent(kKey));
    // The write has to find the lower-case file and replace it under its existing name. On a
    // case-sensitive file system, using the key as spelled would start a second tree beside it.
    ASSERT_TRUE(RegistrySetIntValue(kKey, "ChannelID", 7));
    EXPECT_EQ(TempDir::ReadFile(SharedValue("software/orvanelumaro/1234/channelid")), "7");
    EXPECT_EQ(TempDir::List(SharedValue("")), std::vector<std::string>{"software"}) << "no second tree";
}

TEST_F(RegistryTest, PrivateFilesForTheUserGroupSharingForAGroupFolder)
{
    ASSERT_TRUE(RegistrySetStringValue("K", "V", "x", kRegistryThisUser));
    EXPECT_EQ(TempDir::Mode(UserValue("K")), 0700);
    EXPECT_EQ(TempDir::Mode(UserValue("K/V")), 0600);

    // A system install's shared folder grants the group access: so do the
    // folders and files made in it, and nobody else gets any.
    ASSERT_EQ(chmod(home.SharedDir().c_str(), 02777), 0);
    ASSERT_TRUE(RegistrySetIntValue("K", "V", 1));
    // The mask drops the set-group-ID bit, which new folders can inherit from the shared folder. A
    // regular file does not inherit it, so the value's mode is compared whole.
    EXPECT_EQ(TempDir::Mode(SharedValue("")) & 0777, 0770);
    EXPECT_EQ(TempDir::Mode(SharedValue("K")) & 0777, 0770);
    EXPECT_EQ(TempDir::Mode(SharedValue("K/V")), 0660);
}

TEST_F(RegistryTest, NamesThatWouldLeaveTheStoreOrDoNotFitAreRefused)
{
    // Left to the file system, the first key would climb from Registry/SOFTWARE up three levels
    // and land beside the shared folder. A "." part and a null key are refused as well.
    char const* keys[] = {"SOFTWARE\\..\\..\\..\\escape", "..", "a\\.\\b", nullptr};
    for (char const* key : keys)
    {
        EXPECT_FALSE(RegistrySetStringValue(key, "V", "x", kRegistryAllUsers)) << (key ? key : "null");
        EXPECT_FALSE(RegistrySetIntValue(key, "V", 1));
        EXPECT_FALSE(RegistryCreateKey(key));
        EXPECT_FALSE(RegistryIsKeyPresent(key));
    }
    // A slash would reach into a subfolder, and an empty name would stand for the key folder
    // itself.
    char const* names[] = {"..", ".", "a/b", "", nullptr};
    for (char const* name : names)
    {
        EXPECT_FALSE(RegistrySetStringValue("K", name, "x", kRegistryAllUsers)) << (name ? name : "null");
        bool found = true;
        RegistryGetStringValue("K", name, &found, kRegistryAllUsers);
        EXPECT_FALSE(found);
    }
    EXPECT_FALSE(TempDir::Exists(home.Path("escape")));

    // A path of more than 1023 bytes fails instead of being cut.
    std::string base = home.SharedDir() + "/Registry/";
    // Leaves exactly two bytes for "/V". With a base of 43 bytes the key has 978, and 43 + 978 + 2
    // = 1023, the longest path that fits.
    std::string longKey(1023 - base.size() - 2, 'k');
    // Separators keep every folder name to at most 100 bytes, so the file system's own limit on a
    // single name cannot cause the failure instead.
    for (size_t i = 100; i < longKey.size(); i += 100)
        longKey[i] = '\\';
    std::string longFolder = longKey;
    std::replace(longFolder.begin(), longFolder.end(), '\\', '/');
    EXPECT_TRUE(RegistrySetStringValue(longKey.c_str(), "V", "fits", kRegistryAllUsers));
    EXPECT_EQ(TempDir::ReadFile(base + longFolder + "/V"), "fits");
    // One byte longer makes 1024. Cut to 1023, the path would name the value "V" written just
    // before.
    EXPECT_FALSE(RegistrySetStringValue(longKey.c_str(), "VV", "too long", kRegistryAllUsers));
    EXPECT_FALSE(TempDir::Exists(base + longFolder + "/VV"));
}

TEST_F(RegistryTest, OversizedValueFilesAreNotRead)
{
    // One byte over the limit is enough to be treated like a missing value: 0 and not found.
    Write(SharedValue("K/Huge"), std::string(kRegistryMaxValueSize + 1, '1'));
    bool found = true;
    EXPECT_EQ(RegistryGetIntValue("K", "Huge", &found), 0);
    EXPECT_FALSE(found);
}

TEST_F(RegistryTest, APipeInPlaceOfAValueIsNotWaitedOn)
{
    // Nobody ever writes to the pipe: a reader that opens it blocking would
    // never return.
    Write(SharedValue("K/Other"), "1");
    ASSERT_EQ(mkfifo(SharedValue("K/Pipe").c_str(), 0600), 0);
    // The reads run in a child process, so one that blocks does not hang this test program.
    // Variables set there do not come back, so the results return as printed text.
    ChildResult child = RunInChild(
        []
        {
            bool found = true;
            int value = RegistryGetIntValue("K", "Pipe", &found);
            bool stringFound = true;
            RegistryGetStringValue("K", "Pipe", &stringFound, kRegistryAllUsers);
            std::printf("%d %d %d", value, found, stringFound);
        },
        10);
    ASSERT_TRUE(child.exited) << child.Describe();
    EXPECT_EQ(child.out, "0 0 0");
}

TEST(RegistryLocalMachine, HasNoStoreOnThisPlatform)
{
    // Starts with text, so the check shows that a failed lookup also clears the caller's string.
    CJString value("previous");
    EXPECT_FALSE(RegistryLocalMachineGetStringValue("SOFTWARE\\X", "Y", value));
    EXPECT_TRUE(value.IsEmpty());
    CJString result;
    RegistryLocalMachineRecursiveSearchForValueNameSubString("SOFTWARE", "Lumaro", result);
    EXPECT_TRUE(result.IsEmpty());
}

// A group member of the all-users store could plant a symbolic link for a
// key folder or a value: another user's program then read a file of the
// planter's choosing and made files in the planter's folder. The store
// follows no link below its base.
TEST_F(RegistryTest, LinksBelowTheBaseAreNeverFollowed)
{
    TempDir planter;
    // The link targets hold valid numbers, so a link that was followed would show up as a found
    // value.
    planter.WriteFile("Linked/Secret", "7");
    planter.WriteFile("secret.txt", "9");
    ASSERT_EQ(mkdir((home.SharedDir() + "/Registry").c_str(), 0700), 0);
    // A key folder that is a link, and a value that is a link.
    ASSERT_EQ(symlink(planter.Path("Linked").c_str(), SharedValue("Linked").c_str()), 0);
    Write(SharedValue("Real/keep"), "1");
    ASSERT_EQ(symlink(planter.Path("secret.txt").c_str(), SharedValue("Real/Value").c_str()), 0);
    // In order: a value behind a linked folder, a new folder below the link, a linked value in a
    // real folder, and the link reached through the match that ignores case. The last must be
    // refused, not answered with a new folder "LINKED".
    struct Case
    {
        char const* key;
        char const* name;
    } const cases[] = {{"Linked", "Secret"}, {"Linked\\Deeper", "New"}, {"Real", "Value"}, {"LINKED", "Secret"}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        bool found = true;
        RegistryGetIntValue(c.key, c.name, &found);
        EXPECT_FALSE(found);
        EXPECT_FALSE(RegistrySetIntValue(c.key, c.name, 5));
    }
    EXPECT_FALSE(RegistryCreateKey("Linked\\Made"));
    // Neither the refused writes nor the refused key may have left anything in the link's target.
    EXPECT_EQ(TempDir::List(planter.Path()), (std::vector<std::string>{"Linked", "secret.txt"}));
    EXPECT_EQ(TempDir::List(planter.Path("Linked")), std::vector<std::string>{"Secret"});
    EXPECT_EQ(TempDir::ReadFile(planter.Path("secret.txt")), "9");
    // Real folders keep working.
    EXPECT_TRUE(RegistrySetIntValue("Real", "Other", 3));
    bool found = false;
    EXPECT_EQ(RegistryGetIntValue("Real", "Other", &found), 3);
    EXPECT_TRUE(found);
}

// Checking the path for links and then writing by name left a window in
// which a group member could swap a key folder for a link. The key folder is
// now opened level by level without following links and the value written
// relative to it: while another thread keeps exchanging the folder with a
// link, no write ever lands in the link's target.
TEST_F(RegistryTest, AKeyFolderSwappedForALinkDuringWritesNeverRedirectsThem)
{
    TempDir planter;
    planter.WriteFile(".keep", "");
    ASSERT_EQ(mkdir((home.SharedDir() + "/Registry").c_str(), 0700), 0);
    Write(SharedValue("Swap/keep"), "1");
    std::string const swap = SharedValue("Swap"), other = SharedValue("Other");
    ASSERT_EQ(symlink(planter.Path().c_str(), other.c_str()), 0);
    // The exchange is atomic, so both names exist at every moment. This first call is a probe but
    // also swaps: when it succeeds, "Swap" is the link and "Other" the real folder.
    if (renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "the file system cannot exchange names";
    std::atomic<bool> stop{false};
    std::thread swapper(
        [&]
        {
            while (!stop.load())
                renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        });
    int written = 0;
    // Eight names are used in turn, so writes both create and replace values: i = 13 stores 13 in
    // "V5". A write that meets the link may fail, so successes are counted and not demanded.
    for (int i = 0; i < 400; ++i)
        written += RegistrySetIntValue("Swap", ("V" + std::to_string(i % 8)).c_str(), i) ? 1 : 0;
    // Must come before the join, or the swapping loop would never end. The join in turn must
    // precede the checks, so that the names stay put while they are examined.
    stop = true;
    swapper.join();
    EXPECT_EQ(TempDir::List(planter.Path()), std::vector<std::string>{".keep"});
    // Whichever name the real folder has now, the successful writes are in it.
    struct stat status;
    // lstat examines the name itself; stat would follow the link and report a folder for either
    // name.
    std::string const real = lstat(swap.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? swap : other;
    // Without at least one success, the untouched link target would prove nothing.
    EXPECT_GT(written, 0);
    // Two entries are "keep" and at least one written value.
    EXPECT_GE(TempDir::List(real).size(), 2u);
}
