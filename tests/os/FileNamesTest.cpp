// The file-name and folder questions every layer shares.
#include "os/FileNames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_TRUE(os::EndsWithNoCase(std::string_view(text).substr(0, 8), ".txt"));
}

TEST(IsRegularFile, OnlyAFileItselfCounts)
{
    TempDir dir;
    std::string const file = dir.WriteFile("set.dat", "data");
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(file.c_str(), dir.Path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    EXPECT_TRUE(os::IsRegularFile(file));
    EXPECT_TRUE(os::IsRegularFile(dir.WriteFile("empty", "")));
    EXPECT_FALSE(os::IsRegularFile(dir.Path("folder")));
    EXPECT_FALSE(os::IsRegularFile(dir.Path("link"))) << "a link is not followed";
    EXPECT_FALSE(os::IsRegularFile(dir.Path("pipe")));
    EXPECT_FALSE(os::IsRegularFile(dir.Path("missing")));
    EXPECT_FALSE(os::IsRegularFile(""));
}

TEST(SyncFolder, FlushesAFolderAndRefusesWhatIsNone)
{
    TempDir dir;
    std::string const file = dir.WriteFile("set.dat", "data");
    EXPECT_TRUE(os::SyncFolder(dir.Path()));
    EXPECT_TRUE(os::SyncFolder(dir.Path() + "/"));
    EXPECT_FALSE(os::SyncFolder(file));
    EXPECT_FALSE(os::SyncFolder(dir.Path("missing")));
    EXPECT_FALSE(os::SyncFolder(""));
}
