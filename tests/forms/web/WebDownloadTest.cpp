// The web download control against the loopback server: progress ticks and
// status texts for known and unknown sizes, the outcome reported once, where
// a download may land, failures, and a page left while its download runs.
#include "WebFormFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/web/CWebIO.h"
#include "forms/inputs/CFormProgressBarControl.h"
#include "forms/pages/CFormManagerWindow.h"
#include "forms/web/CFormWebActions.h"
#include "forms/web/CFormWebDownloadURLControl.h"
#include "graphics/frames/CFrame.h"

namespace
{

std::string DownloadControl(std::string const& url, std::string const& destination, bool tickBar = true)
{
    std::string text = "CFormWebDownloadURLControl\n{\nControl Name=Download\nSource URL=" + url +
                       "\nDestination File Path=" + destination +
                       "\nName Of Status Form Static Control=Status\n";
    text += LogAction("Transfer Succeeded Action", "succeeded");
    text += LogAction("Transfer Failed Action", "failed");
    if (tickBar)
        text += "Progress Tick Action=CFormActionTickProgressBarForm\n{\n"
                "Name Of Progress Bar Form Control=Bar\n}\n";
    return text + "}\n";
}

std::string BarControl()
{
    return "CFormProgressBarControl\n{\nControl Name=Bar\nWidth=200\nHeight=10\n}\n";
}

// A download page "Main" and an empty page "Other".
std::string DownloadForm(std::string const& url, std::string const& destination)
{
    return Form({Page("Main", {DownloadControl(url, destination), BarControl(), Static("Status", "idle")}),
                 Page("Other", {Static("Nothing")})});
}

bool StartDownload(char const* control = "Download")
{
    CFormActionInitiateWebDownloadURL action;
    action.m_ControlName = control;
    return action.Execute();
}

bool IsPattern(std::string const& bytes, size_t size)
{
    if (bytes.size() != size)
        return false;
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) != CLoopbackServer::PatternByte(i))
            return false;
    return true;
}

// Files of a folder whose names start with '.': temporary files of the file layer.
std::vector<std::string> HiddenFiles(std::string const& folder)
{
    std::vector<std::string> hidden;
    for (std::string const& name : TempDir::List(folder))
        if (!name.empty() && name[0] == '.')
            hidden.push_back(name);
    return hidden;
}

class WebDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server().IsRunning()) << "the loopback server did not start (python3?)";
    }
    static std::string Url(std::string const& path) { return Server().Url(path); }
    CFormProgressBarControl* Bar() { return TemplateSafeCast<CFormProgressBarControl>(w.Find("Bar")); }

    WebHost w;
};

TEST_F(WebDownload, KnownSizeTicksOncePerPercentAndShowsStatusWithPercentage)
{
    std::string const key = FreshKey("known");
    ASSERT_TRUE(w.Show(DownloadForm(Url("/gate?size=2000&first=500&key=" + key), "Downloads/known.bin")));
    // A shown page with no download started reports nothing.
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "");
    EXPECT_EQ(w.StaticText("Status"), "idle");

    ASSERT_TRUE(StartDownload());
    // The server holds the transfer after 500 of 2,000 bytes: 25 percent.
    ASSERT_TRUE(w.FramesUntil([&] { return Bar()->GetTickCount() >= 25; }));
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(Bar()->GetTickCount(), 25u);
    EXPECT_EQ(w.StaticText("Status"), "Receiving Response 25.000000");
    EXPECT_EQ(WebRuns(), "");

    OpenGate(key);
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    // The end is reported once, however many frames follow.
    for (int i = 0; i < 20; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "succeeded");
    // The bytes that came with the end count too: a whole download ticks
    // 100 times and shows its final status.
    EXPECT_EQ(Bar()->GetTickCount(), 100u);
    EXPECT_EQ(w.StaticText("Status"), "Transfer Complete 100.000000");
    std::string const folder = w.DataFolder() + "Downloads";
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(folder + "/known.bin"), 2000));
    EXPECT_EQ(HiddenFiles(folder), std::vector<std::string>());
}

TEST_F(WebDownload, UnknownSizeShowsZeroPercentAndNeverTicks)
{
    std::string const key = FreshKey("unknown");
    ASSERT_TRUE(
        w.Show(DownloadForm(Url("/gate?size=3000&first=700&key=" + key + "&nolength=1"), "unknown.bin")));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return w.StaticText("Status") == "Receiving Response 0.000000"; }));
    OpenGate(key);
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "succeeded");
    EXPECT_EQ(Bar()->GetTickCount(), 0u);
    EXPECT_EQ(w.StaticText("Status"), "Transfer Complete 0.000000");
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(w.DataFolder() + "unknown.bin"), 3000));
}

TEST_F(WebDownload, DestinationsStayInsideTheDataFolder)
{
    std::string const data = w.DataFolder();
    ASSERT_FALSE(data.empty());
    // A folder outside the data folder, and a link to it inside.
    std::string const outside = w.home.Path("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "link").c_str()), 0);
    ASSERT_EQ(mkdir((data + "afolder").c_str(), 0700), 0);

    struct Case
    {
        char const* destination;
        bool starts;       // the action's result
        char const* lands; // where the file appears below the data folder; null: nowhere
    } const cases[] = {
        {"Update/Update.qzd", true, "Update/Update.qzd"},
        {"plain.bin", true, "plain.bin"},
        {"deep/er/still/file.bin", true, "deep/er/still/file.bin"},
        {"./dot.bin", true, "dot.bin"},
        {"", false, nullptr},
        {"/tmp/absolute.bin", false, nullptr},
        {"../escape.bin", false, nullptr},
        {"a/../../escape.bin", false, nullptr},
        {"a\\..\\..\\escape.bin", false, nullptr},
        {"..", false, nullptr},
        {"folder/", false, nullptr},
        {"link/through.bin", false, nullptr},
        {"afolder", false, nullptr}, // a folder, not a file: it does not open
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.destination);
        g_WebRuns.clear();
        ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=1500"), c.destination)));
        EXPECT_EQ(StartDownload(), c.starts);
        ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
        for (int i = 0; i < 3; ++i)
            w.Frame();
        EXPECT_EQ(WebRuns(), c.starts ? "succeeded" : "failed");
        if (c.lands)
        {
            EXPECT_TRUE(IsPattern(TempDir::ReadFile(data + c.lands), 1500));
        }
    }
    EXPECT_EQ(TempDir::List(outside), std::vector<std::string>{});
    EXPECT_FALSE(TempDir::Exists(w.home.Path("escape.bin")));
    EXPECT_FALSE(TempDir::Exists(data + "../escape.bin"));
    EXPECT_FALSE(TempDir::Exists("/tmp/absolute.bin"));
}

// A destination that does not open names the error of the call the system
// refused on the way, and no error where it was refused for what stands
// there (a folder, a named pipe, at the name or at the end of its links)
// though every call worked, also where an earlier step found its name only
// in another letter case: that refusal names the destination and what it
// found. Links at the name are followed as the system follows them; links
// that go round, or lead through a folder that is not there or through
// something that is no folder, are the system's answer about the name, told
// with the name.
TEST(WebDownloadDestination, ARefusedDestinationNamesTheErrorOfAFailedCallOrWhatStandsThere)
{
    TempDir data;
    ASSERT_EQ(mkdir(data.Path("afolder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(data.Path("afolder/inner").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(data.Path("afolder/pipe").c_str(), 0600), 0);
    data.WriteFile("afolder/file.bin", "old");
    ASSERT_EQ(symlink("pipe", data.Path("afolder/to-pipe").c_str()), 0);
    ASSERT_EQ(symlink("../afolder/inner", data.Path("afolder/to-folder").c_str()), 0);
    ASSERT_EQ(symlink("to-file", data.Path("afolder/to-link").c_str()), 0);
    ASSERT_EQ(symlink(data.Path("afolder/file.bin").c_str(), data.Path("afolder/to-file").c_str()), 0);
    ASSERT_EQ(symlink("round", data.Path("afolder/round").c_str()), 0);
    ASSERT_EQ(symlink("gone/new.bin", data.Path("afolder/to-nowhere").c_str()), 0);
    ASSERT_EQ(symlink("pipe/new.bin", data.Path("afolder/through-pipe").c_str()), 0);
    ASSERT_EQ(symlink("inner/new.bin", data.Path("afolder/dangling").c_str()), 0);
    std::string const tooLong(300, 'n');
    struct Row
    {
        std::string folder;
        std::string destination;
        bool opens;
        int error;
        std::string found;
    } const rows[] = {
        {data.Path(""), "AFOLDER/inner", false, 0, "\"AFOLDER/inner\" is a folder, not a file"},
        {data.Path(""), "afolder/INNER", false, 0, "\"afolder/INNER\" is a folder, not a file"},
        {data.Path(""), "afolder", false, 0, "\"afolder\" is a folder, not a file"},
        {data.Path(""), "afolder/pipe", false, 0, "\"afolder/pipe\" is a named pipe, not a file"},
        {data.Path(""), "afolder/TO-PIPE", false, 0, "\"afolder/TO-PIPE\" leads to a named pipe, not a file"},
        {data.Path(""), "afolder/to-folder", false, 0, "\"afolder/to-folder\" leads to a folder, not a file"},
        {data.Path(""), "afolder/round", false, ELOOP,
         "\"afolder/round\" is a symbolic link that cannot be followed: " +
             std::string(std::strerror(ELOOP))},
        {data.Path(""), "afolder/to-nowhere", false, ENOENT,
         "\"afolder/to-nowhere\" is a symbolic link that cannot be followed: " +
             std::string(std::strerror(ENOENT))},
        {data.Path(""), "afolder/through-pipe", false, ENOTDIR,
         "\"afolder/through-pipe\" is a symbolic link that cannot be followed: " +
             std::string(std::strerror(ENOTDIR))},
        {data.Path(""), "afolder/to-link", true, 0, ""},
        {data.Path(""), "afolder/dangling", true, 0, ""},
        {data.Path(""), "AFOLDER/new.bin", true, 0, ""},
        {data.Path(""), "made/here/new.bin", true, 0, ""},
        {data.Path(""), "AFOLDER/" + tooLong, false, ENAMETOOLONG, ""},
        {data.Path("missing"), "new.bin", false, ENOENT, ""},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.destination);
        CFile file;
        int error = -1;
        std::string found = "left";
        errno = EINTR; // left by some earlier call
        EXPECT_EQ(CJWebDownloadURLWindow::OpenDestination(row.folder.c_str(), row.destination.c_str(), &file,
                                                          &error, &found),
                  row.opens);
        EXPECT_EQ(error, row.error) << std::strerror(error);
        EXPECT_EQ(found, row.found);
        if (row.opens)
        {
            EXPECT_EQ(file.Write("new", 3), 3u);
            EXPECT_TRUE(file.Close());
        }
        file.Discard();
    }
    // Written at the end of the links, which stay; the rest as it was.
    EXPECT_EQ(TempDir::ReadFile(data.Path("afolder/file.bin")), "new");
    EXPECT_EQ(TempDir::ReadFile(data.Path("afolder/inner/new.bin")), "new");
    for (char const* link :
         {"to-pipe", "to-folder", "to-link", "to-file", "round", "to-nowhere", "through-pipe", "dangling"})
    {
        struct stat info;
        EXPECT_TRUE(lstat(data.Path(std::string("afolder/") + link).c_str(), &info) == 0 &&
                    S_ISLNK(info.st_mode))
            << link;
    }
    struct stat pipe;
    EXPECT_TRUE(lstat(data.Path("afolder/pipe").c_str(), &pipe) == 0 && S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(TempDir::List(data.Path("afolder/inner")), std::vector<std::string>{"new.bin"});
    EXPECT_EQ(
        TempDir::List(data.Path("afolder")),
        (std::vector<std::string>{"dangling", "file.bin", "inner", "new.bin", "pipe", "round", "through-pipe",
                                  "to-file", "to-folder", "to-link", "to-nowhere", "to-pipe"}));
}

// Existing names are matched in any letter case, as everywhere in the file
// layer; a link on the way to the destination is refused under whatever
// case it is named, and nothing is written through it. A link that is the
// destination itself is the player's: it is written through (the file at
// its end replaced, the link kept), as every writer of ours does.
TEST_F(WebDownload, LinksOnTheWayAreRefusedAndALinkAtTheNameIsWrittenThrough)
{
    std::string const data = w.DataFolder();
    std::string const outside = w.home.Path("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::string const victim = w.home.WriteFile("outside/victim.bin", "precious");
    ASSERT_EQ(mkdir((data + "Real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((data + "Real/Inner").c_str(), 0700), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "Link").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "Real/Hop").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (data + "Real/Victim.bin").c_str()), 0);

    char const* const refused[] = {
        "Link/a.bin", "link/a.bin", "LINK/new/a.bin", "Real/Hop/a.bin", "real/hop/a.bin", "Real/HOP/x/a.bin",
    };
    for (char const* destination : refused)
    {
        SCOPED_TRACE(destination);
        g_WebRuns.clear();
        ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=700"), destination)));
        EXPECT_FALSE(StartDownload());
        ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
        EXPECT_EQ(WebRuns(), "failed");
    }
    EXPECT_EQ(TempDir::List(outside), std::vector<std::string>{"victim.bin"});
    EXPECT_EQ(TempDir::ReadFile(victim), "precious");

    // The destination itself a link, named in any letter case.
    size_t size = 700;
    for (char const* destination : {"Real/Victim.bin", "real/victim.bin", "REAL/VICTIM.BIN"})
    {
        SCOPED_TRACE(destination);
        g_WebRuns.clear();
        ++size;
        ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=" + std::to_string(size)), destination)));
        ASSERT_TRUE(StartDownload());
        ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
        EXPECT_EQ(WebRuns(), "succeeded");
        EXPECT_TRUE(IsPattern(TempDir::ReadFile(victim), size));
        struct stat info;
        ASSERT_EQ(lstat((data + "Real/Victim.bin").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
        EXPECT_EQ(TempDir::List(outside), std::vector<std::string>{"victim.bin"});
    }
    EXPECT_EQ(TempDir::List(data + "Real"), (std::vector<std::string>{"Hop", "Inner", "Victim.bin"}));

    // Real folders in other letter case are the ones used.
    g_WebRuns.clear();
    ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=700"), "real/inner/fine.bin")));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    EXPECT_EQ(WebRuns(), "succeeded");
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(data + "Real/Inner/fine.bin"), 700));
    EXPECT_EQ(TempDir::List(data + "Real/Inner"), std::vector<std::string>{"fine.bin"});
}

// The destination's folder is held open from the start: a link put in place
// of it while the data arrives does not redirect the file.
TEST_F(WebDownload, FolderSwappedForALinkMidTransferKeepsTheFileInside)
{
    std::string const data = w.DataFolder();
    std::string const outside = w.home.Path("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::string const key = FreshKey("swap");
    ASSERT_TRUE(w.Show(DownloadForm(Url("/gate?size=3000&first=1000&key=" + key), "Held/swap.bin")));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return Bar()->GetTickCount() >= 33; }));

    ASSERT_EQ(rename((data + "Held").c_str(), (data + "Moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "Held").c_str()), 0);
    OpenGate(key);
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    EXPECT_EQ(WebRuns(), "succeeded");
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(data + "Moved/swap.bin"), 3000));
    EXPECT_EQ(TempDir::List(outside), std::vector<std::string>());
}

TEST_F(WebDownload, DestinationTakesTheHostsSubstitutions)
{
    std::string const form = DownloadForm(Url("/body?size=10"), "Games/<%Game%>.bin");
    w.host->AddStringSubstitution(CJString("<%Game%>"), CJString("Comet"));
    ASSERT_TRUE(w.Show(form));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    EXPECT_EQ(WebRuns(), "succeeded");
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(w.DataFolder() + "Games/Comet.bin"), 10));
}

// The address goes to the web client with the host's substitutions, and
// nowhere else: a download writes nothing on standard error.
TEST_F(WebDownload, StartingADownloadWritesNothingOnStandardError)
{
    std::string const form = DownloadForm(Url("/body?size=<%Size%>"), "Downloads/quiet.bin");
    w.host->AddStringSubstitution(CJString("<%Size%>"), CJString("12"));
    ASSERT_TRUE(w.Show(form));
    testing::internal::CaptureStderr();
    bool const started = StartDownload();
    std::string const written = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_EQ(written, "");
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    EXPECT_EQ(WebRuns(), "succeeded");
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(w.DataFolder() + "Downloads/quiet.bin"), 12));
}

TEST_F(WebDownload, FailedTransfersRunTheFailedActionOnceAndKeepTheOldFile)
{
    std::string const data = w.DataFolder();
    struct Case
    {
        char const* path;
    } const cases[] = {
        {"/status?code=404"}, // an error page is not the file
        {"/drop?size=4000"},  // cut off halfway
        {"/nosuchroute"},     // 404 of the server
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.path);
        g_WebRuns.clear();
        FILE* old = fopen((data + "kept.bin").c_str(), "wb");
        ASSERT_NE(old, nullptr);
        fputs("old contents", old);
        fclose(old);
        ASSERT_TRUE(w.Show(DownloadForm(Url(c.path), "kept.bin")));
        ASSERT_TRUE(StartDownload());
        ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
        for (int i = 0; i < 10; ++i)
            w.Frame();
        EXPECT_EQ(WebRuns(), "failed");
        EXPECT_EQ(w.StaticText("Status").rfind("Request Failed ", 0), 0u) << w.StaticText("Status");
        EXPECT_EQ(TempDir::ReadFile(data + "kept.bin"), "old contents");
        EXPECT_EQ(HiddenFiles(data), std::vector<std::string>());
    }
    // A new destination is not made by a failed download.
    g_WebRuns.clear();
    ASSERT_TRUE(w.Show(DownloadForm(Url("/status?code=500"), "new.bin")));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    EXPECT_EQ(WebRuns(), "failed");
    EXPECT_FALSE(TempDir::Exists(data + "new.bin"));
}

TEST_F(WebDownload, AReplacedFileKeepsItsModeButNeverASetIdBit)
{
    // A downloaded file takes the mode of the file it replaces, but never
    // runs as its owner or group, whoever downloads it (root keeps such a
    // bit through its writes).
    std::string const data = w.DataFolder();
    struct Row
    {
        mode_t old;
        mode_t replaced;
    } const rows[] = {{0640, 0640}, {04755, 0755}, {02750, 0750}, {06711, 0711}, {01755, 0755}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.old);
        g_WebRuns.clear();
        FILE* old = fopen((data + "tool.bin").c_str(), "wb");
        ASSERT_NE(old, nullptr);
        fputs("old", old);
        fclose(old);
        ASSERT_EQ(chmod((data + "tool.bin").c_str(), row.old), 0);
        ASSERT_EQ(TempDir::Mode(data + "tool.bin"), int(row.old));
        ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=300"), "tool.bin")));
        ASSERT_TRUE(StartDownload());
        ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
        EXPECT_EQ(WebRuns(), "succeeded");
        EXPECT_TRUE(IsPattern(TempDir::ReadFile(data + "tool.bin"), 300));
        EXPECT_EQ(TempDir::Mode(data + "tool.bin"), int(row.replaced));
    }
}

TEST_F(WebDownload, UnopenableDestinationFailsOnTheNextFrameAlsoAfterASuccess)
{
    // The client's last transfer succeeded; a refused start must not report
    // that success as its own.
    ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=100"), "first.bin")));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    ASSERT_EQ(WebRuns(), "succeeded");
    g_WebRuns.clear();

    CFormWebDownloadURLControl* control = TemplateSafeCast<CFormWebDownloadURLControl>(w.Find("Download"));
    ASSERT_NE(control, nullptr);
    control->m_DestinationFilePath = "../outside.bin";
    EXPECT_FALSE(StartDownload());
    EXPECT_EQ(WebRuns(), "");
    w.Frame();
    EXPECT_EQ(WebRuns(), "failed");
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "failed");
}

TEST_F(WebDownload, LeavingThePageCancelsTheDownloadWithoutReport)
{
    std::string const data = w.DataFolder();
    std::string const key = FreshKey("leave");
    ASSERT_TRUE(w.Show(DownloadForm(Url("/gate?size=100000&first=30000&key=" + key), "left.bin")));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return Bar()->GetTickCount() >= 30; }));
    ASSERT_FALSE(HiddenFiles(data).empty()); // the temporary file being written

    w.host->GotoPage(CJString("Other"));
    // The window goes with the next update; the client must no longer write
    // into its file (ASan would see it).
    for (int i = 0; i < 10; ++i)
        w.Frame();
    EXPECT_TRUE(CWebIO::Instance()->IsFinishedTransferingData());
    OpenGate(key);
    for (int i = 0; i < 10; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "");
    EXPECT_FALSE(TempDir::Exists(data + "left.bin"));
    // The download's thread removes its temporary file as it lets go of
    // the dropped transfer, away from the frames.
    EXPECT_TRUE(w.FramesUntil([&] { return HiddenFiles(data).empty(); }));
    EXPECT_EQ(HiddenFiles(data), std::vector<std::string>());

    // Shown again, the page downloads anew.
    w.host->GotoPage(CJString("Main"));
    w.Frame();
    CFormWebDownloadURLControl* control = TemplateSafeCast<CFormWebDownloadURLControl>(w.Find("Download"));
    control->m_SourceURL = Url("/body?size=5000").c_str();
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
    EXPECT_EQ(WebRuns(), "succeeded");
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(data + "left.bin"), 5000));
}

TEST_F(WebDownload, DownloadDroppedByAnotherTransferFails)
{
    // Two download controls on one page: the second start drops the first's
    // transfer in the one client, so the first reports a failure, not the
    // second's outcome.
    std::string second = DownloadControl(Url("/body?size=800"), "second.bin", false);
    second.replace(second.find("Control Name=Download"), 21, "Control Name=Second");
    for (char const* tag : {"succeeded", "failed"})
        second.replace(second.find(std::string("Tag=") + tag), 4 + std::string(tag).size(),
                       std::string("Tag=second ") + tag);
    std::string const key = FreshKey("drop");
    ASSERT_TRUE(
        w.Show(Form({Page("Main", {DownloadControl(Url("/gate?size=4000&first=100&key=" + key), "first.bin"),
                                   second, BarControl(), Static("Status")})})));
    ASSERT_TRUE(StartDownload());
    ASSERT_TRUE(w.FramesUntil([&] { return Bar()->GetTickCount() >= 2; }));
    ASSERT_TRUE(StartDownload("Second"));
    ASSERT_TRUE(w.FramesUntil([&] { return CountRuns("second succeeded") == 1; }));
    for (int i = 0; i < 5; ++i)
        w.Frame();
    OpenGate(key);
    EXPECT_EQ(WebRuns(), "failed second succeeded");
    EXPECT_FALSE(TempDir::Exists(w.DataFolder() + "first.bin"));
    EXPECT_TRUE(IsPattern(TempDir::ReadFile(w.DataFolder() + "second.bin"), 800));
}

TEST_F(WebDownload, ActionsNeedTheirNamedControls)
{
    ASSERT_TRUE(w.Show(DownloadForm(Url("/body?size=10"), "x.bin")));
    Bar()->Tick();
    struct Case
    {
        char const* name;
    } const names[] = {{""}, {"Missing"}, {"Status"} /* a static, not a progress bar */};
    for (Case const& c : names)
    {
        SCOPED_TRACE(c.name);
        CFormActionTickProgressBarForm tick;
        tick.m_ControlName = c.name;
        EXPECT_FALSE(tick.Execute());
        CFormActionResetProgressBarForm reset;
        reset.m_ControlName = c.name;
        EXPECT_FALSE(reset.Execute());
        EXPECT_FALSE(StartDownload(c.name));
        EXPECT_EQ(Bar()->GetTickCount(), 1u);
    }
    EXPECT_FALSE(StartDownload("Bar")); // a control of another class

    CFormActionTickProgressBarForm tick;
    tick.m_ControlName = "bar"; // names compare without case
    EXPECT_TRUE(tick.Execute());
    EXPECT_EQ(Bar()->GetTickCount(), 2u);
    CFormActionResetProgressBarForm reset;
    reset.m_ControlName = "Bar";
    EXPECT_TRUE(reset.Execute());
    EXPECT_EQ(Bar()->GetTickCount(), 0u);
    CFormActionAutoDialWeb dial;
    EXPECT_TRUE(dial.Execute());

    // A control whose page is not shown has no window: nothing starts.
    w.host->GotoPage(CJString("Other"));
    w.Frame();
    EXPECT_FALSE(StartDownload());
    for (int i = 0; i < 3; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "");
}

} // namespace

namespace
{

TEST(WebDownloadLifetime, SessionEndingMidTransferLeavesTheClientIdle)
{
    ASSERT_TRUE(Server().IsRunning());
    std::string const key = FreshKey("end");
    {
        WebHost w;
        ASSERT_TRUE(w.Show(DownloadForm(Server().Url("/gate?size=50000&first=20000&key=" + key), "end.bin")));
        ASSERT_TRUE(StartDownload());
        ASSERT_TRUE(w.FramesUntil(
            [&]
            { return !w.StaticText("Status").empty() && w.StaticText("Status").find("Receiving") == 0; }));
        // The host and its screen go with the transfer still running.
    }
    EXPECT_TRUE(CWebIO::Instance()->IsFinishedTransferingData());
    OpenGate(key);
    // Polling on must not write into the window's file, which is gone.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(CWebIO::Instance()->IsFinishedTransferingData());
    EXPECT_EQ(WebRuns(), "");
}

} // namespace
