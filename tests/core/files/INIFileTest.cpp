/*
 * Runs the INI writer and reader against real files and compares the exact bytes on disk. The
 * tests put a temporary folder behind the data folder or the preferences, hand the functions a
 * bare file name with a location, then look at the result through TempDir. The folder object has
 * to exist before the first call, because it decides where the bare name leads. Written files are
 * expected to use CR LF line ends throughout.
 */
#include "FilesTestSupport.h"

#include "core/files/FileUtilities.h"
#include "core/files/INIFile.h"
#include "core/text/CJString.h"

#include <gtest/gtest.h>

// The steps build on each other, each starting from the file the one before left, so their order
// matters. A new key goes directly below its section's header (b lands above a), a new section
// goes at the end after a blank line, and an existing key is replaced where it stands. A null
// section means the lines above the first header, and an empty value keeps the line as "c=".
TEST(INIFile, WriteSequenceBuildsTheFileLineByLine)
{
    DataFolder data;
    std::string path = data.Path("w.ini");
    struct Step
    {
        char const* section;
        char const* key;
        char const* value;
        char const* file;
    } steps[] = {
        {"s", "a", "1", "[s]\r\na=1\r\n"},
        {"s", "b", "2", "[s]\r\nb=2\r\na=1\r\n"},
        {"t", "c", "3", "[s]\r\nb=2\r\na=1\r\n\r\n[t]\r\nc=3\r\n"},
        {"s", "a", "5", "[s]\r\nb=2\r\na=5\r\n\r\n[t]\r\nc=3\r\n"},
        {nullptr, "top", "x", "top=x\r\n[s]\r\nb=2\r\na=5\r\n\r\n[t]\r\nc=3\r\n"},
        {"t", "c", "", "top=x\r\n[s]\r\nb=2\r\na=5\r\n\r\n[t]\r\nc=\r\n"},
    };
    for (Step const& step : steps)
    {
        EXPECT_TRUE(WriteValueStringToIniFile("w.ini", step.section, step.key, INI_LOCATION_DATA_FOLDER,
                                              CJString(step.value)));
        EXPECT_EQ(TempDir::ReadFile(path), step.file) << step.key << "=" << step.value;
    }
    // After six writes only the INI file itself may be left in the folder.
    EXPECT_EQ(TempDir::List(data.Path()), std::vector<std::string>{"w.ini"});
}

TEST(INIFile, OtherLinesSurviveARewrite)
{
    DataFolder data;
    data.WriteFile("k.ini", "; comment\n\n[s]\na=1\r\n[other]\na=2\nfree text");
    EXPECT_TRUE(WriteValueStringToIniFile("k.ini", "other", "a", INI_LOCATION_DATA_FOLDER, CJString("9")));
    // Bare LF ends become CR LF and the last line gains an end. The key a also exists in [s], and
    // that line must stay at 1.
    EXPECT_EQ(TempDir::ReadFile(data.Path("k.ini")),
              "; comment\r\n\r\n[s]\r\na=1\r\n[other]\r\na=9\r\nfree text\r\n");
}

TEST(INIFile, LinesHoldingNulBytesSurviveARewriteWhole)
{
    // A NUL inside a line used to cut the line there on every rewrite.
    struct Case
    {
        // The lengths are passed explicitly because a string built from a literal alone would stop
        // at its first NUL. In the last case b is missing, so its line is added and the length
        // grows from 8 to 13.
        std::string before, after;
    } const cases[] = {
        {std::string("[s]\r\nx\0y=2\r\nb=1\r\n", 17), std::string("[s]\r\nx\0y=2\r\nb=5\r\n", 17)},
        {std::string("[s]\r\nb=1\r\nz=\0\0tail\r\n", 20), std::string("[s]\r\nb=5\r\nz=\0\0tail\r\n", 20)},
        {std::string("\0\r\n[s]\r\n", 8), std::string("\0\r\n[s]\r\nb=5\r\n", 13)},
    };
    for (Case const& c : cases)
    {
        DataFolder data;
        data.WriteFile("n.ini", c.before);
        EXPECT_TRUE(WriteValueStringToIniFile("n.ini", "s", "b", INI_LOCATION_DATA_FOLDER, CJString("5")));
        EXPECT_EQ(TempDir::ReadFile(data.Path("n.ini")), c.after);
    }
}

TEST(INIFile, RefusedValuesLeaveTheFileAlone)
{
    DataFolder data;
    data.WriteFile("r.ini", "[s]\r\na=1\r\n");
    // Each of these would read back as something else: a line break splits the line, "a=b" would
    // end the key at its first "=", a key "[x]" looks like a header, and "s]" closes the header
    // early.
    struct Case
    {
        char const* section;
        char const* key;
        char const* value;
    } cases[] = {
        {"s", "a", "two\r\nlines"}, {"s", "a", "line\nfeed"}, {"s", "a", "car\rriage"},
        {"s", "k\ney", "v"},        {"s\r", "a", "v"},        {"s", "", "v"},
        {"s", "a=b", "v"},          {"s", "[x]", "v"},        {"s]", "a", "v"},
    };
    for (Case const& c : cases)
        EXPECT_FALSE(
            WriteValueStringToIniFile("r.ini", c.section, c.key, INI_LOCATION_DATA_FOLDER, CJString(c.value)))
            << c.key << "=" << c.value;
    // One comparison after the loop is enough, since any accepted write would have changed these
    // bytes.
    EXPECT_EQ(TempDir::ReadFile(data.Path("r.ini")), "[s]\r\na=1\r\n");
    EXPECT_FALSE(WriteValueStringToIniFile(nullptr, "s", "a", INI_LOCATION_DATA_FOLDER, CJString("v")));
    EXPECT_FALSE(WriteValueStringToIniFile("r.ini", "s", "a", (EINILocationType)7, CJString("v")));
}

// The key is everything before the first "=", blanks included, so "a =2" belongs to "a " and x has
// the value "a=b". Blanks after a value are dropped. Letter case counts for sections and keys, and
// a null or empty section covers only the lines above the first header.
TEST(INIFile, ReadingMatchesKeysExactly)
{
    DataFolder data;
    data.WriteFile("Settings.txt",
                   "DownloadID=42\r\nAffiliate=tag \t \r\n[s]\r\na=1\r\na =2\r\nA=3\r\nx=a=b\r\n");
    CJString value;
    struct Case
    {
        char const* section;
        char const* key;
        bool found;
        char const* value;
    } cases[] = {
        {nullptr, "DownloadID", true, "42"},
        {"", "Affiliate", true, "tag"},
        {"s", "a", true, "1"},
        {"s", "A", true, "3"},
        {"s", "a ", true, "2"},
        {"s", "x", true, "a=b"},
        {"s", "DownloadID", false, nullptr},
        {"S", "a", false, nullptr},
        {"t", "a", false, nullptr},
    };
    for (Case const& c : cases)
    {
        // Reset for each case, so that a value left from the case before cannot pass for a fresh
        // one.
        value = "unset";
        EXPECT_EQ(
            ReadValueStringFromIniFile("Settings.txt", c.section, c.key, INI_LOCATION_DATA_FOLDER, value),
            c.found)
            << c.key;
        if (c.found)
        {
            EXPECT_STREQ(value.GetCharPtr(), c.value) << c.key;
        }
    }
    EXPECT_EQ(ReadINIInt("Settings.txt", nullptr, "DownloadID", -1, INI_LOCATION_DATA_FOLDER), 42);
    // A missing key and a missing file both give the caller's default.
    EXPECT_EQ(ReadINIInt("Settings.txt", nullptr, "Missing", -1, INI_LOCATION_DATA_FOLDER), -1);
    EXPECT_EQ(ReadINIInt("Missing.txt", nullptr, "DownloadID", 7, INI_LOCATION_DATA_FOLDER), 7);

    char buffer[4] = "---";
    ReadINIString("Settings.txt", nullptr, "Affiliate", buffer, 0, INI_LOCATION_DATA_FOLDER);
    EXPECT_STREQ(buffer, "---"); // size 0 reads nothing
    ReadINIString("Settings.txt", nullptr, "Missing", buffer, 4, INI_LOCATION_DATA_FOLDER);
    EXPECT_STREQ(buffer, "---");
    data.WriteFile("v.ini", "[w]\r\nk=abcdef\r\n");
    // The size counts the terminating NUL, so 4 leaves room for three characters of "abcdef".
    ReadINIString("v.ini", "w", "k", buffer, 4, INI_LOCATION_DATA_FOLDER);
    EXPECT_STREQ(buffer, "abc");
}

TEST(INIFile, PreferencesFolderLocation)
{
    TempHome home;
    EXPECT_TRUE(WriteINIInt("Windows.ini", "Main", "Left", -12, INI_LOCATION_PREFERENCES));
    EXPECT_EQ(ReadINIInt("Windows.ini", "Main", "Left", 0, INI_LOCATION_PREFERENCES), -12);
    std::string folder = GetPrefPath();
    // Compares only the first part: the preferences folder must lie below the temporary home's
    // shared folder, whatever follows.
    EXPECT_EQ(folder.compare(0, home.SharedDir().size(), home.SharedDir()), 0);
    EXPECT_EQ(TempDir::ReadFile(folder + "/Windows.ini"), "[Main]\r\nLeft=-12\r\n");
    EXPECT_EQ(TempDir::Mode(folder), 0700);
}
