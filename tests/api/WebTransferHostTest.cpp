// A web download of a host written in C from the library's header alone
// (tests/api/WebTransferHost.c), in the sandboxes a host may run in: the
// download completes and the host lives whatever the sandbox does with the
// calls the library could do without, a program the host starts meanwhile
// holds none of the library's descriptors but still every one of the
// host's, and a host or a forked copy of it that ends during a
// download or after it ends at once, the copy touching nothing of the
// parent's download.
#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A bundle whose catalogue downloads from the server: the first game's
// "Visit the web site" starts a download of url into "Fetched/file.txt" of
// the data folder. With telling, the download's page tells its end where
// the host sees it: its success and failure actions try to open the
// addresses "told:success" and "told:failure", which no browser is started
// for, so that the last error names the one the page ran.
class DownloadingBundle
{
public:
    explicit DownloadingBundle(std::string const& url, bool telling = false)
    {
        m_Bundle.AddBuiltSampleDataSets();
        ChildResult const r = RunProgram(
            {PythonProgram(), "-c",
             "import re, sys, zipfile\n"
             "lumaro, url, telling = sys.argv[1], sys.argv[2], sys.argv[3] == '1'\n"
             "layout = 'Resources/QVReferralLayout.guiform.txt'\n"
             "with zipfile.ZipFile(lumaro) as z:\n"
             "    members = [(i.filename, z.read(i)) for i in z.infolist()]\n"
             "actions = ('Transfer Succeeded Action=CFormActionLaunchWebBrowser\\r\\n{\\r\\nURL=told:success\\r\\n}\\r\\n'\n"
             "           'Transfer Failed Action=CFormActionLaunchWebBrowser\\r\\n{\\r\\nURL=told:failure\\r\\n}\\r\\n'\n"
             "           if telling else '')\n"
             "out = []\n"
             "for name, data in members:\n"
             "    if name == layout:\n"
             "        static = r'Child Control=CFormStaticControl\\s*\\{\\s*'\n"
             "        features = static + r'Control Name=Features[^}]*\\}'\n"
             "        text, n = re.subn(features,\n"
             "            'Child Control=CFormWebDownloadURLControl\\r\\n{\\r\\nControl Name=Fetcher\\r\\n'\n"
             "            'Source URL=' + url + '\\r\\nDestination File Path=Fetched/file.txt\\r\\n@ACTIONS@}', "
             "data.decode(), 1)\n"
             "        assert n == 1\n"
             "        text, n = re.subn(r'Action=CFormActionLaunchWebBrowser\\s*\\{[^}]*\\}',\n"
             "            'Action=CFormActionInitiateWebDownloadURL\\r\\n{\\r\\n'\n"
             "            'Name Of Form Web Download URL Control=Fetcher\\r\\n}', text, 1)\n"
             "        assert n == 1\n"
             "        text = text.replace('@ACTIONS@', actions)\n"
             "        data = text.encode()\n"
             "    out.append((name, data))\n"
             "with zipfile.ZipFile(lumaro, 'w', zipfile.ZIP_STORED) as z:\n"
             "    for name, data in out:\n"
             "        z.writestr(name, data)\n",
             m_Bundle.Resources() + "/Lumaro.dat", url, telling ? "1" : "0"});
        if (r.exitCode != 0)
            throw std::runtime_error("cannot make the catalogue download: " + r.err);
    }

    // Runs the host in the sandbox with the step and the gate, if any (see
    // WebTransferHost.c), in this bundle's home whatever home the test
    // process has now.
    ChildResult Run(char const* sandbox, char const* step, std::string const& gate = std::string())
    {
        TempHome const& home = m_Bundle.Home();
        std::string const host = std::string(NIMBREL_BINARY_DIR) + "/tests/api_web_transfer_host";
        std::vector<std::string> argv{"env",
                                      "HOME=" + home.Home(),
                                      "XDG_DATA_HOME=" + home.DataHome(),
                                      "XDG_CONFIG_HOME=" + home.ConfigHome(),
                                      "NIMBREL_SHARED_DIR=" + home.SharedDir(),
                                      host,
                                      m_Bundle.LibraryPath(),
                                      "1234",
                                      Fetched() + "/file.txt",
                                      sandbox,
                                      step};
        if (!gate.empty())
            argv.push_back(gate);
        return RunProgram(argv, "", 240);
    }

    // The folder the download lands in.
    std::string Fetched() const { return m_Bundle.UserDataFolder(1234) + "Fetched"; }

private:
    LibraryBundle m_Bundle;
};

// Runs the host once for each step, each in its bundle, the runs side by
// side; one result a step.
std::vector<ChildResult> RunSideBySide(std::vector<std::unique_ptr<DownloadingBundle>> const& bundles,
                                       std::vector<std::string> const& steps)
{
    std::vector<std::future<ChildResult>> running;
    for (size_t i = 0; i < steps.size(); ++i)
        running.push_back(std::async(std::launch::async,
                                     [&bundles, &steps, i] { return bundles[i]->Run("none", steps[i].c_str()); }));
    std::vector<ChildResult> results;
    for (std::future<ChildResult>& run : running)
        results.push_back(run.get());
    return results;
}

// Half a second of pattern bytes, so that the host's program starts while
// the download runs.
std::string const kSlowBody = "/slow?size=2000&chunk=200&ms=50";

// Whether the bytes are the server's first pattern bytes.
bool IsPattern(std::string const& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) != CLoopbackServer::PatternByte(i))
            return false;
    return true;
}
} // namespace

TEST(WebTransferHost, InEverySandboxTheDownloadCompletesAndAProgramStartedMeanwhileHoldsOnlyTheHosts)
{
    // libcurl opens sockets of its own without close-on-exec; a sandbox may
    // refuse or kill for calls the library could do without. Whatever it
    // does, the host lives, the download arrives, the program holds none
    // of the library's descriptors, and both of the host's own that are
    // not closed on exec (opened before and while the download runs) reach
    // it as they were. The program starts during a second download: the
    // sanitizers' runtime checks the type of an object it has not seen yet
    // through a pipe of its own, not closed on exec, which a program
    // started during the first would inherit from the download's thread.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    for (char const* sandbox :
         {"none", "refuse-unshare", "kill-unshare", "trap-unshare", "kill-thread-unshare"})
    {
        SCOPED_TRACE(sandbox);
        DownloadingBundle bundle(server.Url(kSlowBody));
        ChildResult const run = bundle.Run(sandbox, "again-inherit");
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, "inherited 0 1 1\nfetched 1\ndone\n") << run.err;
    }
}

TEST(WebTransferHost, ADownloadWithTooFewFreeDescriptorsFailsNamingTheRefusalAndLeavesNothing)
{
    // With 8 descriptor numbers free the first download arrives. With 1 or
    // 2, opening its destination's folder or temporary file is refused:
    // the download fails, the last error names the refusal, and nothing of
    // it is left. (Those rows come after a whole first download: the
    // sanitizers' runtime checks the type of an object it has not seen yet
    // through a pipe of its own, which would find no descriptor.)
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    std::string const refused =
        "fetched 0\nlast error The download could not be started: " + std::string(std::strerror(EMFILE)) + "\ndone\n";
    struct Row
    {
        char const* step;
        std::string out;
    };
    Row const rows[] = {
        {"free-8", "fetched 1\ndone\n"},
        {"again-free-2", refused},
        {"again-free-1", refused},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.step);
        DownloadingBundle bundle(server.Url("/body?size=2000"));
        ChildResult const run = bundle.Run("none", row.step);
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, row.out) << run.err;
        if (row.out == refused)
        {
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{});
        }
    }
}

TEST(WebTransferHost, AHostOrAForkedCopyThatEndsDuringADownloadOrAfterItEndsAtOnceAndACopyEndsOnlyItsOwn)
{
    // A host that exits during its download without qvdll_ShutDown, or
    // shuts down during it, ends at once and takes its temporary file with
    // it. A forked copy has the parent's memory but not its threads: its
    // exit, with or without a ShutDown or an unloading first, during the
    // parent's download or after it, waits for no thread of the parent's
    // and touches nothing of the parent's download, whose file arrives
    // whole. The parent goes on and shuts down as usual.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    struct Row
    {
        char const* step;
        char const* out;
        bool arrives; // the parent's file arrives whole; otherwise nothing is left
    };
    Row const rows[] = {
        {"exit-during", "exit\n", false},
        {"shutdown-during", "done\n", false},
        {"copy-during-exit", "copy exit 0\nfetched 1\ndone\n", true},
        {"copy-during-dlclose-exit", "copy exit 0\nfetched 1\ndone\n", true},
        {"copy-during-shutdown-exit", "copy exit 0\nfetched 1\ndone\n", true},
        {"copy-after-exit", "fetched 1\ncopy exit 0\ndone\n", true},
        {"copy-after-shutdown-exit", "fetched 1\ncopy exit 0\ndone\n", true},
        {"copy-after-shutdown-dlclose-exit", "fetched 1\ncopy exit 0\ndone\n", true},
    };
    int gates = 0;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.step);
        // During: half the body at once, the rest once the host opens the
        // gate.
        std::string const key = "end" + std::to_string(++gates);
        bool const during = std::strstr(row.step, "-during") != nullptr;
        DownloadingBundle bundle(server.Url(during ? "/gate?size=20000&first=10000&key=" + key : "/body?size=20000"));
        ChildResult const run = bundle.Run("none", row.step, std::to_string(server.GetPort()) + "/" + key);
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, row.out) << run.err;
        if (row.arrives)
        {
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{"file.txt"});
            std::string const fetched = TempDir::ReadFile(bundle.Fetched() + "/file.txt");
            EXPECT_EQ(fetched.size(), 20000u);
            EXPECT_TRUE(IsPattern(fetched));
        }
        else
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{});
    }
}

TEST(WebTransferHost, UnloadingDuringTheFirstDownloadOfTheProcessReturnsAndLeavesNothing)
{
    // The first download of the process is under way, its server holding
    // back the rest of the body, when the host unloads the library: with
    // qvdll_ShutDown just before, as the header has it, or without. The
    // unloading waits for the download thread, which must therefore never
    // wait for the loader the unloading holds. The host's watcher says
    // "unloading hung" when it does not return. Each row runs a few times:
    // where the thread stands as the unloading begins varies.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    int gates = 0;
    for (char const* step : {"unload-during", "dlclose-during"})
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE(std::string(step) + " round " + std::to_string(round));
            std::string const key = "unload" + std::to_string(++gates);
            DownloadingBundle bundle(server.Url("/gate?size=20000&first=10000&key=" + key));
            ChildResult const run = bundle.Run("none", step, std::to_string(server.GetPort()) + "/" + key);
            EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
            EXPECT_EQ(run.out, "done\n") << run.err;
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{});
        }
}

TEST(WebTransferHost, NoFrameForkOrLeavingOfThePageWaitsForADownloadsWriteOrSync)
{
    // The disk holds the download's write, or the sync of its whole body,
    // as a stalled network file system does. Meanwhile frames go on, a
    // forked copy is made and exits, and the frame that leaves the page, or
    // qvdll_ShutDown, returns: each would hang for as long as the call is
    // held (the host lets it go only after them), and the host's watcher
    // says which. Once let go, the download's thread removes its own
    // temporary file; a page that stays gets its file.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    struct Row
    {
        char const* step;
        char const* out;
        bool arrives; // the file arrives whole; otherwise nothing is left
    };
    Row const rows[] = {
        {"hold-write", "held\nframes\ncopy exit 0\nleft\ntemporary removed 1\nfetched 0\ndone\n", false},
        {"hold-fsync", "held\nframes\ncopy exit 0\nleft\ntemporary removed 1\nfetched 0\ndone\n", false},
        {"hold-write-shutdown", "held\nframes\ncopy exit 0\nshut down\ntemporary removed 1\ndone\n", false},
        {"hold-fsync-shutdown", "held\nframes\ncopy exit 0\nshut down\ntemporary removed 1\ndone\n", false},
        {"hold-write-stay", "held\nframes\ncopy exit 0\nfetched 1\ndone\n", true},
        {"hold-fsync-stay", "held\nframes\ncopy exit 0\nfetched 1\ndone\n", true},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.step);
        DownloadingBundle bundle(server.Url(kSlowBody));
        ChildResult const run = bundle.Run("none", row.step);
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, row.out) << run.err;
        if (row.arrives)
        {
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{"file.txt"});
            std::string const fetched = TempDir::ReadFile(bundle.Fetched() + "/file.txt");
            EXPECT_EQ(fetched.size(), 2000u);
            EXPECT_TRUE(IsPattern(fetched));
        }
        else
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{});
    }
}

TEST(WebTransferHost, NoFrameForkOrShutDownWaitsForTheReleaseOfTheFileADownloadReplaces)
{
    // A file stands where the download goes. The frame that hears of the
    // download's end puts the new file in place, and the old one is let go
    // of afterwards, on the library's thread: the call that drops its last
    // name or closes its last descriptor frees its blocks within that call,
    // for as long as a big file takes. The disk holds that call, or the
    // sync of the folder after the rename: meanwhile frames go on, a forked
    // copy is made and exits, and qvdll_ShutDown returns (the host's
    // watcher says which would hang; a call on the host's thread is not
    // held but noted). Once let go, the old file is freed and the folder
    // has been synced with the new file in place.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    std::string const released = "released 1\nfreed on the host's thread 0\nfolder synced after the rename 1\ndone\n";
    struct Row
    {
        char const* step;
        std::string out;
    };
    Row const rows[] = {
        {"replace-hold-free", "held\nframes\ncopy exit 0\nplaced 1\n" + released},
        {"replace-hold-fsync", "held\nframes\ncopy exit 0\nplaced 1\n" + released},
        {"replace-hold-free-shutdown", "held\nframes\ncopy exit 0\nplaced 1\nshut down\n" + released},
        {"replace-hold-fsync-shutdown", "held\nframes\ncopy exit 0\nplaced 1\nshut down\n" + released},
    };
    std::vector<std::unique_ptr<DownloadingBundle>> bundles;
    std::vector<std::string> steps;
    for (Row const& row : rows)
    {
        bundles.push_back(std::make_unique<DownloadingBundle>(server.Url(kSlowBody)));
        std::filesystem::create_directories(bundles.back()->Fetched());
        std::ofstream(bundles.back()->Fetched() + "/file.txt") << std::string(100000, 'o');
        steps.push_back(row.step);
    }
    std::vector<ChildResult> const runs = RunSideBySide(bundles, steps);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE(steps[i]);
        ChildResult const& run = runs[i];
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, rows[i].out) << run.err;
        EXPECT_EQ(TempDir::List(bundles[i]->Fetched()), std::vector<std::string>{"file.txt"});
        std::string const fetched = TempDir::ReadFile(bundles[i]->Fetched() + "/file.txt");
        EXPECT_EQ(fetched.size(), 2000u);
        EXPECT_TRUE(IsPattern(fetched));
    }
}

TEST(WebTransferHost, ADownloadWhoseFileCannotBeStoredSaysWhyAndLeavesNothing)
{
    // The system refuses the download's writes (no space, an input/output
    // error, a quota), the sync of its body, or lets the file grow no
    // further (a file-size limit, with a SIGXFSZ handler of the host's):
    // the download fails, the last error says why, the host's handler
    // never runs on the library's thread, and nothing of the download is
    // left. A download the system lets be stored arrives.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    auto stored = [](int error)
    {
        return "fetched 0\nlast error The download could not be stored: " +
               std::string(std::strerror(error)) + "\ndone\n";
    };
    struct Row
    {
        std::string step;
        std::string out;
    };
    Row const rows[] = {
        {"fail-write-" + std::to_string(ENOSPC), stored(ENOSPC)},
        {"fail-write-" + std::to_string(EIO), stored(EIO)},
        {"fail-write-" + std::to_string(EDQUOT), stored(EDQUOT)},
        {"fail-fsync-" + std::to_string(EIO), stored(EIO)},
        {"size-limit", stored(EFBIG)},
        {"fail-write-0", "fetched 1\ndone\n"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.step);
        DownloadingBundle bundle(server.Url(kSlowBody));
        ChildResult const run = bundle.Run("none", row.step.c_str());
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, row.out) << run.err;
        if (row.out != "fetched 1\ndone\n")
        {
            EXPECT_EQ(TempDir::List(bundle.Fetched()), std::vector<std::string>{});
        }
    }
}

namespace
{
// What stands at a name below the folder: "file <bytes>", "link <text>",
// "pipe", "folder", or "none".
std::string WhatStands(std::string const& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "none";
    if (S_ISLNK(info.st_mode))
    {
        char text[4096];
        ssize_t const n = readlink(path.c_str(), text, sizeof text);
        return "link " + std::string(text, n > 0 ? size_t(n) : 0);
    }
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    if (S_ISDIR(info.st_mode))
        return TempDir::List(path).empty() ? "folder" : "folder with files";
    std::string const bytes = TempDir::ReadFile(path);
    if (bytes.size() == 2000 && IsPattern(bytes))
        return "the download";
    if (bytes == std::string(100000, 'o'))
        return "the old file";
    if (bytes == std::string(100000, 'w'))
        return "another writer's file";
    return "file of " + std::to_string(bytes.size()) + " bytes";
}
} // namespace

TEST(WebTransferHost, EveryWayPlacingADownloadEndsIsToldAndNoFrameFreesAFile)
{
    // Where the download goes: a file synced into a folder whose sync the
    // system fails, links to a file, to a link, to nothing yet, to a named
    // pipe or a folder, a rename the system refuses, a file system that
    // cannot exchange two names, and another writer that changes the name
    // (puts a file of its own or a named pipe there, or removes the file)
    // as the download's body is put on disk, or just before its rename.
    // The host is told what became of the download (nothing, for one that
    // arrived), and the name, or the end of its links, holds what it
    // should: a failed sync of the folder after the rename leaves the new
    // file whole in place, as the old one is gone; a refused rename leaves
    // the old file; links stay, and a pipe or folder they lead to is left
    // as it is; what another writer put there stays, and the download is
    // put in place only where the writer left nothing. The call that frees
    // the temporary file a refused rename leaves is held: frames go on
    // meanwhile, as no call that frees a file runs on the host's thread.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    auto stored = [](std::string const& why)
    { return "told The download could not be stored: " + why + "\n"; };
    auto started = [](char const* what)
    {
        return "told The download could not be started: \"Fetched/file.txt\" leads to " + std::string(what) +
               ", not a file\ndone\n";
    };
    std::string const another = stored("another file took the place of \"Fetched/file.txt\" during the download");
    std::string const pipe = stored("\"Fetched/file.txt\" is a named pipe, not a file");
    std::string const held = "held\nframes\ncopy exit 0\nplaced 0\nreleased 1\n";
    std::string const old(100000, 'o');
    struct Row
    {
        std::string step;
        std::vector<std::pair<char const*, char const*>> links; // made in Fetched: name, text
        char const* made;                                      // also made in Fetched: "pipe", "inner/" or a file
        std::string out;
        std::vector<std::pair<char const*, char const*>> stands; // below the data folder: path, what
    };
    Row const rows[] = {
        {"fail-dirsync-" + std::to_string(EIO), {}, "file.txt", stored(std::strerror(EIO)) + "done\n",
         {{"Fetched/file.txt", "the download"}}},
        {"fail-dirsync-" + std::to_string(ENOSPC), {}, "file.txt", stored(std::strerror(ENOSPC)) + "done\n",
         {{"Fetched/file.txt", "the download"}}},
        {"told", {{"file.txt", "real.txt"}}, "real.txt", "told nothing\ndone\n",
         {{"Fetched/file.txt", "link real.txt"}, {"Fetched/real.txt", "the download"}}},
        {"told", {{"file.txt", "hop"}, {"hop", "../Elsewhere/real.txt"}}, nullptr, "told nothing\ndone\n",
         {{"Fetched/file.txt", "link hop"}, {"Fetched/hop", "link ../Elsewhere/real.txt"},
          {"Elsewhere/real.txt", "the download"}}},
        {"told", {{"file.txt", "new.txt"}}, nullptr, "told nothing\ndone\n",
         {{"Fetched/file.txt", "link new.txt"}, {"Fetched/new.txt", "the download"}}},
        {"told", {{"file.txt", "pipe"}}, "pipe", started("a named pipe"),
         {{"Fetched/file.txt", "link pipe"}, {"Fetched/pipe", "pipe"}}},
        {"told", {{"file.txt", "inner/"}}, "inner/", started("a folder"),
         {{"Fetched/file.txt", "link inner/"}, {"Fetched/inner", "folder"}}},
        {"fail-rename-" + std::to_string(EIO), {}, "file.txt",
         held + stored(std::strerror(EIO)) + "freed on the host's thread 0\ndone\n",
         {{"Fetched/file.txt", "the old file"}}},
        {"no-exchange", {}, "file.txt", "told nothing\nno file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "the download"}}},
        {"swap-before-look", {}, "file.txt", another + "no file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "another writer's file"}}},
        {"swap-before-rename", {}, "file.txt", another + "no file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "another writer's file"}}},
        {"fifo-before-look", {}, "file.txt", pipe + "no file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "pipe"}}},
        {"fifo-before-rename", {}, "file.txt", pipe + "no file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "pipe"}}},
        {"gone-before-look", {}, "file.txt", "told nothing\nno file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "the download"}}},
        {"gone-before-rename", {}, "file.txt", "told nothing\nno file freed on the host's thread\ndone\n",
         {{"Fetched/file.txt", "the download"}}},
    };
    std::vector<std::unique_ptr<DownloadingBundle>> bundles;
    std::vector<std::string> steps;
    for (Row const& row : rows)
    {
        bundles.push_back(std::make_unique<DownloadingBundle>(server.Url(kSlowBody)));
        std::string const fetched = bundles.back()->Fetched();
        std::string const data = fetched.substr(0, fetched.size() - std::strlen("Fetched"));
        std::filesystem::create_directories(fetched);
        std::filesystem::create_directories(data + "Elsewhere");
        std::ofstream(data + "Elsewhere/real.txt") << old;
        if (row.made && std::strcmp(row.made, "pipe") == 0)
        {
            ASSERT_EQ(mkfifo((fetched + "/pipe").c_str(), 0600), 0);
        }
        else if (row.made && std::strcmp(row.made, "inner/") == 0)
            std::filesystem::create_directories(fetched + "/inner");
        else if (row.made)
            std::ofstream(fetched + "/" + row.made) << old;
        for (auto const& link : row.links)
        {
            ASSERT_EQ(symlink(link.second, (fetched + "/" + link.first).c_str()), 0);
        }
        steps.push_back(row.step);
    }
    std::vector<ChildResult> const runs = RunSideBySide(bundles, steps);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        Row const& row = rows[i];
        std::string const trace = row.step + (row.links.empty() ? "" : std::string(" ") + row.links.back().second);
        SCOPED_TRACE(trace);
        std::string const fetched = bundles[i]->Fetched();
        std::string const data = fetched.substr(0, fetched.size() - std::strlen("Fetched"));
        // What Fetched holds at the end: what the row made, and the file.
        std::set<std::string> names{"file.txt"};
        for (auto const& link : row.links)
            names.insert(link.first);
        for (auto const& stands : row.stands)
            if (std::strncmp(stands.first, "Fetched/", 8) == 0)
                names.insert(stands.first + 8);
        ChildResult const& run = runs[i];
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, row.out) << run.err;
        for (auto const& stands : row.stands)
            EXPECT_EQ(WhatStands(data + stands.first), stands.second) << stands.first;
        // No temporary file is left anywhere, nor anything else made.
        EXPECT_EQ(TempDir::List(fetched), std::vector<std::string>(names.begin(), names.end()));
        EXPECT_EQ(TempDir::List(data + "Elsewhere"), std::vector<std::string>{"real.txt"});
    }
}

TEST(WebTransferHost, APageLeftOrALibraryShutDownFindsNothingChangedAtTheDestinationAfterwardsUntold)
{
    // A file stands where the download goes, and the page tells the end of
    // the download through its actions. The library's call that syncs the
    // whole body, renames it over the old file, or syncs the folder after
    // the rename is held where it runs off the host's thread (one on the
    // host's thread is not held); meanwhile frames go on and a forked copy
    // exits. Then the host leaves the page, or shuts the library down and
    // starts it again on a new session, or stays, and lets the call go.
    // What stands at the name when the host leaves is what stands once the
    // library is done with the download, and the new file stands there
    // only if the page was told that it succeeded: nothing lands, nor goes,
    // after the host has left untold.
    CLoopbackServer server;
    ASSERT_TRUE(server.IsRunning());
    std::string const untouched = "told nothing\n%s\nat the leave the old file\nafter the old file\ndone\n";
    std::string const told = "told success\n%s\nat the leave the download\nafter the download\ndone\n";
    auto row = [](std::string const& form, char const* leave)
    {
        std::string text = form;
        return "copy exit 0\n" + text.replace(text.find("%s"), 2, leave);
    };
    char const* const left = "left";
    char const* const restarted = "shut down\nstarted again";
    std::string const stayed = "copy exit 0\ntold success\nafter the download\ndone\n";
    struct Row
    {
        char const* step;
        std::string out;
    };
    Row const rows[] = {
        {"place-hold-fsync-page", row(untouched, left)},
        {"place-hold-fsync-shutdown", row(untouched, restarted)},
        {"place-hold-fsync-stay", stayed},
        {"place-hold-rename-page", row(told, left)},
        {"place-hold-rename-shutdown", row(told, restarted)},
        {"place-hold-rename-stay", stayed},
        {"place-hold-dirsync-page", row(told, left)},
        {"place-hold-dirsync-shutdown", row(told, restarted)},
        {"place-hold-dirsync-stay", stayed},
    };
    std::vector<std::unique_ptr<DownloadingBundle>> bundles;
    std::vector<std::string> steps;
    for (Row const& r : rows)
    {
        bundles.push_back(std::make_unique<DownloadingBundle>(server.Url(kSlowBody), true));
        std::filesystem::create_directories(bundles.back()->Fetched());
        std::ofstream(bundles.back()->Fetched() + "/file.txt") << std::string(100000, 'o');
        steps.push_back(r.step);
    }
    std::vector<ChildResult> const runs = RunSideBySide(bundles, steps);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE(steps[i]);
        ChildResult const& run = runs[i];
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, rows[i].out) << run.err;
        // No temporary file is left.
        EXPECT_EQ(TempDir::List(bundles[i]->Fetched()), std::vector<std::string>{"file.txt"});
    }
}
