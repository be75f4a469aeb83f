// The file-name and folder questions every layer shares.
#include "os/FileNames.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Each row pairs a text with an ending and the expected answer. The rows cover both directions of
// case difference, an ending as long as the text, one longer than it, and an empty one. The two
// rows with bytes beyond ASCII show that folding stops at ASCII: \xC3\x9F matches only itself and
// never "SS".
TEST(EndsWithNoCase, ComparesTheEndWithoutCase)
{
    struct Case
    {
        char const* text;
        char const* suffix;
        bool ends;
    } const cases[] = {
        {"Splash.TGA", ".tga", true},
        {"splash.tga", ".TGA", true},
        {"Crystal.app/Contents/MacOS", "/contents/macos", true},
        {".tga", ".tga", true},            // the whole text
        {"anything", "", true},            // the empty ending
        {"splash.tga.txt", ".tga", false}, // inside, not at the end
        {"tga", ".tga", false},            // shorter than the ending
        {"", ".tga", false},
        {"photo.jpeg", ".jpg", false},
        {"Schlo\xC3\x9F.TXT", "\xC3\x9F.txt", true}, // bytes beyond ASCII compare as they are
        {"Schlo\xC3\x9F.TXT", "SS.txt", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(os::EndsWithNoCase(c.text, c.suffix), c.ends)
            << '"' << c.text << "\" \"" << c.suffix << '"';
    // A view ends where it ends, not at a terminator further on.
    std::string const text = "menu.TXT.bak";
    // The view holds the first 8 characters, "menu.TXT", while the buffer behind it runs on with
    // ".bak". A comparison that relied on the terminating zero instead of the view's length would
    // see the wrong ending and fail here.
    EXPECT_TRUE(os::EndsWithNoCase(std::string_view(text).substr(0, 8), ".txt"));
}

TEST(IsRegularFile, OnlyAFileItselfCounts)
{
    TempDir dir;
    std::string const file = dir.WriteFile("set.dat", "data");
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
    // The link's target is a regular file, so a look that followed links would answer true for it.
    ASSERT_EQ(symlink(file.c_str(), dir.Path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    EXPECT_TRUE(os::IsRegularFile(file));
    EXPECT_TRUE(os::IsRegularFile(dir.WriteFile("empty", "")));
    EXPECT_FALSE(os::IsRegularFile(dir.Path("folder")));
    EXPECT_FALSE(os::IsRegularFile(dir.Path("link"))) << "a link is not followed";
    EXPECT_FALSE(os::IsRegularFile(dir.Path("pipe")));
    EXPECT_FALSE(os::IsRegularFile(dir.Path("missing")));
    EXPECT_FALSE(os::IsRegularFile(""));
    // With the look's error: 0 whenever the look was answered, whatever
    // stands there; the error of a look that failed otherwise.
    struct
    {
        // The paths that exist expect error 0 even when the answer is false, so a caller can tell
        // "something else stands there" from "the look failed". The name of 300 characters is
        // longer than a single path component may be, which gives ENAMETOOLONG.
        std::string path;
        bool regular;
        int error;
    } const looks[] = {
        {file, true, 0},
        {dir.Path("folder"), false, 0},
        {dir.Path("link"), false, 0},
        {dir.Path("pipe"), false, 0},
        {dir.Path("missing"), false, ENOENT},
        {file + "/inside", false, ENOTDIR},
        {dir.Path(std::string(300, 'n')), false, ENAMETOOLONG},
    };
    for (auto const& look : looks)
    {
        // The start value is neither 0 nor an expected error, so a call that leaves the variable
        // unset fails the comparison below.
        int error = -1;
        EXPECT_EQ(os::IsRegularFile(look.path, &error), look.regular) << look.path;
        EXPECT_EQ(error, look.error) << look.path;
    }
}

TEST(SyncFolder, FlushesAFolderAndRefusesWhatIsNone)
{
    TempDir dir;
    std::string const file = dir.WriteFile("set.dat", "data");
    EXPECT_TRUE(os::SyncFolder(dir.Path()));
    EXPECT_TRUE(os::SyncFolder(dir.Path() + "/"));
    // The file exists and could be opened, so refusing it depends on checking that the path is a
    // folder.
    EXPECT_FALSE(os::SyncFolder(file));
    EXPECT_FALSE(os::SyncFolder(dir.Path("missing")));
    EXPECT_FALSE(os::SyncFolder(""));
}

TEST(ReadOwnFile, TakesAWholeRegularFileWithinItsLimitAndNamesWhyItTookNone)
{
    TempDir dir;
    // Makes a file of the given size whose bytes can be recomputed from their index, so the check
    // after the read needs no second copy.
    auto write = [&](char const* name, size_t size)
    {
        std::string bytes(size, '\0');
        // The factor 131 is odd, so the bytes (0, 131, 6, 137, ...) repeat only after 256 of them.
        // A lost or doubled stretch shows unless its length is a multiple of 256.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131) & 0xFF);
        return dir.WriteFile(name, bytes);
    };
    struct Case
    {
        char const* name;
        size_t size, limit;
        // The wording depends on the limit: 1000 is given in bytes, while 1 << 20 is given as 1
        // MiB.
        char const* reason; // "" when taken
    } const cases[] = {{"empty", 0, 10, ""},
                       {"one byte", 1, 10, ""},
                       {"exactly the limit", 10, 10, ""},
                       {"one past the limit", 11, 10, "it is larger than 10 bytes"},
                       {"far past the limit", 300000, 1000, "it is larger than 1000 bytes"},
                       {"larger than a read", 200001, 1u << 20, ""},
                       {"past a limit of whole MiB", (1u << 20) + 1, 1u << 20, "it is larger than 1 MiB"},
                       {"nothing allowed", 1, 0, "it is larger than 0 bytes"}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string const path = write(c.name, c.size);
        // Filled beforehand so that leftovers show: a refused read must empty the vector, and a
        // taken one must replace its contents, even for the empty file.
        std::vector<uint8_t> data = {1, 2, 3};
        os::FileNotRead why;
        bool const taken = *c.reason == '\0';
        EXPECT_EQ(os::ReadOwnFile(path, data, c.limit, &why), taken);
        if (!taken)
        {
            EXPECT_TRUE(data.empty());
            EXPECT_EQ(why.error, 0) << "the file is refused, no call failed";
            EXPECT_EQ(why.reason, c.reason);
            continue;
        }
        ASSERT_EQ(data.size(), c.size);
        // Stops at the first difference, since one shifted byte could otherwise report a failure
        // for nearly every byte after it.
        for (size_t i = 0; i < c.size; ++i)
            if (data[i] != uint8_t(i * 131))
            {
                ADD_FAILURE() << "differs at byte " << i;
                break;
            }
    }
    // A file whose stated size (none) is not its length is still read whole,
    // and kept to the limit.
    std::vector<uint8_t> data;
    ASSERT_TRUE(os::ReadOwnFile("/proc/self/status", data, 1u << 20));
    EXPECT_NE(std::string(data.begin(), data.end()).find("Name:"), std::string::npos);
    // The stated size of 0 is within the limit of 8, so this refusal must come from counting the
    // bytes actually read.
    EXPECT_FALSE(os::ReadOwnFile("/proc/self/status", data, 8));
}

TEST(ReadOwnFile, WhatIsNoRegularFileIsRefusedAtOnceAndOnlyAMissingOneIsMissing)
{
    // A pipe with no writer was waited on for ever; the read runs in a
    // child, bounded, so that a wait shows as the bound's kill.
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
    std::string const file = dir.WriteFile("file", "bytes");
    ASSERT_EQ(symlink(file.c_str(), dir.Path("link").c_str()), 0);
    struct Case
    {
        char const* what;
        std::string path;
        // For a refusal with error 0 the type is printed instead of an error name. The folder
        // belongs there too, although its reason reads like a system error. The link is taken,
        // with the 5 bytes of "bytes", whereas os::IsRegularFile answers false for a link.
        char const* said; // what the child prints: taken, or error, type and reason
    } const cases[] = {
        {"a pipe", dir.Path("pipe"), "refused 0 pipe: it is not a regular file"},
        {"a device", "/dev/zero", "refused 0 device: it is not a regular file"},
        {"a folder", dir.Path("folder"), "refused 0 folder: Is a directory"},
        {"no such file", dir.Path("missing"), "refused ENOENT: No such file or directory"},
        {"a path through a file", file + "/below", "refused ENOTDIR: Not a directory"},
        {"a link to a file", dir.Path("link"), "taken 5"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The child only prints what it got and the parent compares the text, so a read that hangs
        // ends at the bound of 30 and the remaining cases still run.
        ChildResult const r = RunInChild(
            [&c]
            {
                std::vector<uint8_t> data;
                os::FileNotRead why;
                if (os::ReadOwnFile(c.path, data, 1u << 20, &why))
                    std::printf("taken %zu\n", data.size());
                else if (why.error != 0)
                    std::printf("refused %s: %s\n",
                                why.error == ENOENT ? "ENOENT" : why.error == ENOTDIR ? "ENOTDIR" : "other",
                                why.reason.c_str());
                else
                    std::printf("refused 0 %s: %s\n",
                                why.type == S_IFIFO  ? "pipe"
                                : why.type == S_IFCHR ? "device"
                                : why.type == S_IFDIR ? "folder"
                                                      : "other",
                                why.reason.c_str());
            },
            30);
        EXPECT_FALSE(r.timedOut) << "waited on " << c.path;
        EXPECT_EQ(r.out, std::string(c.said) + "\n") << r.Describe();
    }
}
