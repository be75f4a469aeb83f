// The library's internals that no export shows directly: the usage line as
// text and the end a failed check makes in a debug mode, the settings file
// of the data set, the data-set version records and the shared locations.
// These tests link the library's code into the test program.
#include "api/CLumaroManager.h"
#include "api/CLumaroManagerWindow.h"
#include "api/CUpdateManager.h"
#include "api/DataSetLists.h"
#include "api/LumaroLocations.h"

#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "os/FatalReport.h"
#include "os/Platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs the test body with the working folder (the data folder before the
// data path is set) in a temporary folder.
class InFolder
{
public:
    InFolder()
    {
        if (!getcwd(m_Saved, sizeof m_Saved) || chdir(m_Folder.Path().c_str()) != 0)
            std::abort();
    }
    ~InFolder()
    {
        if (chdir(m_Saved) != 0)
            std::abort();
    }
    TempDir const& Folder() const { return m_Folder; }

private:
    TempDir m_Folder;
    char m_Saved[4096];
};

std::string VersionFile(char const* body)
{
    return std::string("CAssetVersionInfo\r\n{\r\n") + body + "}\r\n";
}
} // namespace

TEST(UsageLine, IsWrittenAsTextEvenWithPercentSigns)
{
    ChildResult r = RunInChild([] { APIUsageAssert(false, "Rate at 100% of %s and %n"); });
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "Error In OrvaneLumaro API Usage: Rate at 100% of %s and %n\n");
    EXPECT_EQ(r.out, "");
}

TEST(UsageLine, InADebugModeAFailedCheckEndsTheProcessThroughTheFatalReport)
{
    // The fatal report's hook sees the usage title and text before the
    // process ends; without the hook the report ends it with status 1.
    for (bool hooked : {true, false})
    {
        SCOPED_TRACE(hooked ? "hooked" : "not hooked");
        ChildResult r = RunInChild(
            [hooked]
            {
                if (hooked)
                    SetFatalReportHookForTesting(
                        [](char const* title, char const* text)
                        {
                            std::printf("hook: %s | %s\n", title, text);
                            std::fflush(stdout);
                            _exit(7);
                        });
                CLumaroManager::Instance()->m_DebugMode = 1;
                APIUsageAssert(false, "QV_Sample: Invalid 'Value' parameter.");
                std::printf("still running\n");
            });
        EXPECT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(r.err, "Error In OrvaneLumaro API Usage: QV_Sample: Invalid 'Value' parameter.\n");
        if (hooked)
        {
            EXPECT_EQ(r.exitCode, 7);
            EXPECT_EQ(r.out,
                      "hook: Error In OrvaneLumaro API Usage | QV_Sample: Invalid 'Value' parameter.\n");
        }
        else
        {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "SYSTEM MESSAGE: Error In OrvaneLumaro API Usage ... QV_Sample: Invalid 'Value' "
                             "parameter.\n");
        }
    }
}

TEST(SettingsFile, DownloadIDAndAffiliateTagComeFromTheLinesBeforeAnySection)
{
    struct
    {
        char const* file;     // contents of Settings.txt, or null for none
        long long downloadID; // GetDownloadID
        char const* tag;      // GetAffiliateTag
    } const table[] = {
        {"DownloadID=42\r\nAffiliateTag=partner-7  \r\n", 42, "partner-7"},
        {"DownloadID=9000000000\r\n", 9000000000LL, ""},
        {"DownloadID=-3\r\n", -3, ""},
        {"DownloadID=99999999999999999999\r\n", INT64_MAX, ""},
        {"DownloadID=-99999999999999999999\r\n", INT64_MIN, ""},
        {"DownloadID= 17 copies\r\n", 17, ""},
        {"DownloadID=abc\r\nAffiliateTag=x\r\n", 0, "x"},
        {"[Section]\r\nDownloadID=42\r\nAffiliateTag=x\r\n", 0, ""},
        {"downloadid=42\r\n", 0, ""},
        {nullptr, 0, ""},
    };
    for (auto const& row : table)
    {
        InFolder folder;
        if (row.file)
            folder.Folder().WriteFile("Settings.txt", row.file);
        EXPECT_EQ(GetDownloadID(1), row.downloadID) << (row.file ? row.file : "(no file)");
        EXPECT_STREQ(GetAffiliateTag(1).GetCharPtr(), row.tag) << (row.file ? row.file : "(no file)");
    }
}

TEST(SharedLocations, KeysAndChannelFolders)
{
    TempHome home;
    EXPECT_STREQ(GetLumaroRegistryLocationKey().GetCharPtr(), "SOFTWARE\\OrvaneLumaro\\");
    EXPECT_STREQ(GetApplicationRegistryLocationKey(1234).GetCharPtr(), "SOFTWARE\\OrvaneLumaro\\1234");
    EXPECT_EQ(std::string(GetSystemProgramFilesFolder().GetCharPtr()), home.SharedDir());
    EXPECT_EQ(std::string(GetChannelSharedFileLocationPath(5).GetCharPtr()),
              home.SharedDir() + "/OrvaneLumaro/Channels/5");
}

TEST(ChannelNumber, FromTheStoreTheUsersFileOrTheDeveloper)
{
    TempHome home;
    std::string userFolder = home.DataHome() + "/NimbrelSolution/Data/-1/";
    // Neither: the developer channel, and the application key now exists.
    EXPECT_EQ(GetChannelID(-1, 3), 3);
    EXPECT_TRUE(TempDir::Exists(home.SharedDir() + "/Registry/SOFTWARE/OrvaneLumaro/-1"));
    // A file shorter than four bytes counts as missing.
    home.WriteFile(userFolder.substr(home.Path().size() + 1) + "Channel.id", std::string("\x09\x00", 2));
    EXPECT_EQ(GetChannelID(-1, 3), 3);
    home.WriteFile(userFolder.substr(home.Path().size() + 1) + "Channel.id",
                   std::string("\x09\x00\x00\x00", 4));
    EXPECT_EQ(GetChannelID(-1, 3), 9);
    // Its number is its first four bytes, however many follow.
    for (size_t length : {size_t(5), size_t(4096), size_t(4097), size_t(1) << 20})
    {
        SCOPED_TRACE(length);
        home.WriteFile(userFolder.substr(home.Path().size() + 1) + "Channel.id",
                       std::string("\x0b\x00\x00\x00", 4) + std::string(length - 4, 'x'));
        EXPECT_EQ(GetChannelID(-1, 3), 11);
    }
}

TEST(VersionRecords, OptionalRecordsReadZeroWhenMissing)
{
    InFolder folder;
    folder.Folder().WriteFile("Resources/Lumaro.version.txt", VersionFile("\tVersion Number=12\r\n"));
    folder.Folder().WriteFile("Resources/Application.version.txt", VersionFile("\tVersion Number=3\r\n"));
    CUpdateManager* updates = CUpdateManager::Instance();
    updates->Forget();
    BuildDataSetLists();
    EXPECT_STREQ(updates->GetLumaroVersionNumberAsString().GetCharPtr(), "12");
    EXPECT_STREQ(updates->GetApplicationVersionNumberAsString().GetCharPtr(), "3");
    EXPECT_STREQ(updates->GetChannelVersionNumberAsString().GetCharPtr(), "0");

    // New data sets after an unload are read anew.
    updates->Forget();
    UnloadDataSetLists();
    folder.Folder().WriteFile("Resources/Lumaro.version.txt", VersionFile("\tInfo String=only a note\r\n"));
    folder.Folder().WriteFile("Resources/Channel.version.txt",
                              VersionFile("\tVersion Number=4294967295\r\n"));
    BuildDataSetLists();
    EXPECT_STREQ(updates->GetLumaroVersionNumberAsString().GetCharPtr(), "0");
    EXPECT_STREQ(updates->GetChannelVersionNumberAsString().GetCharPtr(), "-1");
    updates->Forget();
    UnloadDataSetLists();
}

TEST(SampleDataSets, VersionRecordsAndSettingsAreReadThroughTheMountedArchives)
{
    // The three sample sets packed as the bundle carries them, mounted in
    // the order initialisation mounts them; the records and the settings
    // file live only inside the archives.
    LibraryBundle bundle;
    for (char const* set : {"Lumaro", "Application", "Channel"})
        bundle.AddSampleDataSet(std::string(set) + ".dat", SampleDataSetFolder(set));
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(bundle.Resources().c_str()) != 0)
                return;
            MountLibraryDataSets();
            BuildDataSetLists();
            MountApplicationDataSet();
            MountChannelDataSet();
            CUpdateManager* updates = CUpdateManager::Instance();
            std::fprintf(stderr, "versions %s %s %s\n",
                         updates->GetLumaroVersionNumberAsString().GetCharPtr(),
                         updates->GetApplicationVersionNumberAsString().GetCharPtr(),
                         updates->GetChannelVersionNumberAsString().GetCharPtr());
            std::fprintf(stderr, "download %lld tag %s\n", static_cast<long long>(GetDownloadID(1)),
                         GetAffiliateTag(1).GetCharPtr());
        });
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.out;
    // The sample's "[Notes]" section repeats DownloadID; only the value
    // before any section counts.
    EXPECT_EQ(r.err, "versions 12 3 1\ndownload 1001 tag sample-affiliate\n");
}

TEST(VersionRecords, AMissingLibraryRecordIsFatal)
{
    InFolder folder;
    ChildResult r = RunInChild(
        []
        {
            CUpdateManager::Instance()->Forget();
            UnloadDataSetLists();
            BuildDataSetLists();
            CUpdateManager::Instance()->GetLumaroVersionNumberAsString();
        });
    EXPECT_EQ(r.exitCode, 255) << r.Describe();
    // The object list's not-found report, which goes on to explain the usual causes.
    std::string const report =
        "SYSTEM MESSAGE: Fatal Not Found Error ... The game is looking for some data or a file "
        "but can not find it.  The item we are looking for is \"Lumaro\" which should be in "
        "the \"Asset Version Files\" list";
    EXPECT_EQ(r.out.compare(0, report.size(), report), 0) << r.out;
}

TEST(TrackingMetadata, KeepsFiftyCharactersAndIsShownURLEncoded)
{
    struct
    {
        char const* given; // handed in by the host
        char const* kept;  // g_TrackingString
        char const* shown; // the substitution's value
    } const table[] = {
        {"campaign=spring sale&id=7", "campaign=spring sale&id=7", "campaign%3Dspring+sale%26id%3D7"},
        {"0123456789012345678901234567890123456789012345678901234567890",
         "01234567890123456789012345678901234567890123456789",
         "01234567890123456789012345678901234567890123456789"},
        {nullptr, "", ""},
        {"", "", ""},
    };
    for (auto const& row : table)
    {
        CLumaroManagerWindow::SetTrackingMetadataString(row.given);
        EXPECT_STREQ(g_TrackingString.GetCharPtr(), row.kept);
        EXPECT_STREQ(CLumaroManagerWindow::GetTrackingMetadataSubstitution().GetCharPtr(), row.shown);
    }
}

TEST(WorkingFolderBracket, ANestedBracketIsReportedAndKeepsTheSavedFolder)
{
    TempDir host;
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(host.Path().c_str()) != 0)
                return;
            DoPreAPICallCode();
            DoPreAPICallCode();
            DoPostAPICallCode();
            char now[4096];
            std::fprintf(stderr, "%s\n", getcwd(now, sizeof now) ? now : "?");
        });
    EXPECT_EQ(r.err,
              "Error In OrvaneLumaro API Usage: DoPreAPICallCode: Tried to overwrite stored working folder "
              "string.\n" +
                  host.Path() + "\n");
}

TEST(WorkingFolderBracket, TheHostsFolderIsRestoredEvenWhenItHasNoNameAnyMore)
{
    // Restored by name, a removed or renamed host folder left the process in
    // the library's folder.
    struct Case
    {
        char const* name;
        bool removed; // else renamed
    } const cases[] = {{"removed", true}, {"renamed", false}};
    for (Case const& c : cases)
    {
        TempDir host;
        std::string folder = host.Path("work");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        struct stat before;
        ASSERT_EQ(stat(folder.c_str(), &before), 0);
        ChildResult r = RunInChild(
            [&]
            {
                if (chdir(folder.c_str()) != 0)
                    return;
                bool gone = c.removed ? rmdir(folder.c_str()) == 0
                                      : rename(folder.c_str(), (folder + "-moved").c_str()) == 0;
                if (!gone)
                    return;
                DoPreAPICallCode();
                DoPostAPICallCode();
                struct stat now;
                if (stat(".", &now) == 0)
                    std::fprintf(stderr, "%s\n",
                                 now.st_ino == before.st_ino && now.st_dev == before.st_dev ? "host folder"
                                                                                            : "elsewhere");
            });
        EXPECT_EQ(r.err, "host folder\n") << c.name << r.Describe();
    }
}

TEST(WorkingFolderBracket, CallsRunInTheLibrarysOwnFolderAfterTheBundleIsMovedOrRemoved)
{
    // Entered by name, a bundle moved or removed while the library runs left
    // the calls in the host's folder, where relative names find other files.
    struct Case
    {
        char const* name;
        bool removed; // else renamed
    } const cases[] = {{"renamed", false}, {"removed", true}};
    for (Case const& c : cases)
    {
        TempDir root;
        std::string const library = root.Path("Resources"), host = root.Path("host");
        ASSERT_EQ(mkdir(library.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
        struct stat libraryFolder, hostFolder;
        ASSERT_EQ(stat(library.c_str(), &libraryFolder), 0);
        ASSERT_EQ(stat(host.c_str(), &hostFolder), 0);
        auto same = [](struct stat const& a, struct stat const& b)
        { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; };
        ChildResult r = RunInChild(
            [&]
            {
                if (!SetProgramFileName((library + "/NimbrelSolution.so").c_str()) ||
                    chdir(host.c_str()) != 0)
                    return;
                DoPreAPICallCode(); // a first call while the bundle is in place
                DoPostAPICallCode();
                bool gone = c.removed ? rmdir(library.c_str()) == 0
                                      : rename(library.c_str(), (library + "-moved").c_str()) == 0;
                if (!gone)
                    return;
                struct stat during, after;
                DoPreAPICallCode();
                bool const inLibrary = stat(".", &during) == 0 && same(during, libraryFolder);
                DoPostAPICallCode();
                bool const backHome = stat(".", &after) == 0 && same(after, hostFolder);
                std::fprintf(stderr, "%s, %s\n", inLibrary ? "library folder" : "elsewhere",
                             backHome ? "host folder" : "elsewhere");
            });
        EXPECT_EQ(r.err, "library folder, host folder\n") << c.name << r.Describe();
    }
}
