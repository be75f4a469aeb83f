// Initialisation in a system that answers less than it might, as a C host
// written from the header alone meets it (initializing_host): links that
// lead nowhere or go round, folders another account keeps, descriptors
// running short, listings the system fails. qvdll_Initialize returns in
// every row, with 0 or with its one failure code and a last error naming
// the folder and the error; only a session ends the process, and a session
// whose needed record cannot be read still does, by the fatal report.
#include "HostOutput.h"
#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{
int const kApplicationID = 4321;
int const kFrames = 5;
// The account the rows of another account's folders run the host as.
AccountId const kOtherAccount = kNobody;
AccountId const kRoot = {0, 0};

std::string Frames()
{
    return "frames:" + std::to_string(kFrames);
}

// What a row expects of the host.
enum class EOutcome
{
    SessionRuns, // Initialize gives 0, and the session draws its frames
    Initialized, // Initialize gives 0
    Refused,     // Initialize refuses, the last error as the row says
    RefusedForTheSystem, // Initialize refuses, the last error holds the row's text and is no refusal of the
                         // sets' bytes
    Returned,    // Initialize returns, whatever it gives; a refusal says why
    FatalReport  // the session ends by the fatal report naming the row's text
};

// What a row expects of "Channel.dat" in the library's folder, which the
// row's lay-out may have removed so that the library copies the channel's
// shared one in.
enum class EChannel
{
    AsLaidOut, // as the row laid it out
    Copied,    // the shared one's bytes
};

struct Row
{
    char const* what;
    // Lays out the bundle's folder (the library's folder) beyond the
    // sample data sets.
    std::function<void(LibraryBundle const& bundle, std::string const& resources)> layOut;
    std::string way;
    EOutcome outcome;
    // Refused: the last error, with "<R>" for the library's folder;
    // FatalReport: a text the report holds; SessionRuns and Initialized:
    // the last error after the good start ("": none).
    std::string expected;
    // Variables of the host's environment over the bundle's (an empty
    // value unsets the variable).
    std::map<std::string, std::string> environment = {};
    EChannel channel = EChannel::AsLaidOut;
};

void Make(std::string const& path)
{
    std::filesystem::create_directories(path);
}

void Link(std::string const& target, std::string const& path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path);
}

std::string ListingRefusal(std::string const& folder, int error)
{
    return "The data folder " + folder + " could not be listed: " + std::strerror(error);
}

std::string WithFolder(std::string text, std::string const& resources)
{
    for (size_t at = text.find("<R>"); at != std::string::npos; at = text.find("<R>"))
        text.replace(at, 3, resources);
    return text;
}

void Check(Row const& row, bool asOtherAccount)
{
    SCOPED_TRACE(row.what);
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    TempHome& home = bundle.Home();
    std::string way = row.way;
    // The bundle is the account's, but for what the row lays out for root
    // alone.
    if (asOtherAccount)
    {
        bundle.GiveTo(kOtherAccount);
        way += ",uid:" + std::to_string(kOtherAccount.user);
    }
    row.layOut(bundle, bundle.Resources());
    std::string const channel = bundle.Resources() + "/Channel.dat";
    auto const regular = [&channel] { return std::filesystem::is_regular_file(channel); };
    std::string const channelBefore = regular() ? TempDir::ReadFile(channel) : std::string();
    std::set<std::string> laidOut;
    for (auto const& entry : std::filesystem::directory_iterator(bundle.Resources()))
        laidOut.insert(entry.path().filename().string());
    std::map<std::string, std::string> environment = {{"HOME", home.Home()},
                                                      {"XDG_DATA_HOME", home.DataHome()},
                                                      {"XDG_CONFIG_HOME", home.ConfigHome()},
                                                      {"NIMBREL_SHARED_DIR", home.SharedDir()},
                                                      {"NIMBREL_TEST_FRAME_SECONDS", "0.083"}};
    for (auto const& change : row.environment)
        environment[change.first] = change.second;
    std::vector<std::string> argv = {"env"};
    for (auto const& variable : environment)
        if (variable.second.empty())
            argv.insert(argv.end(), {"-u", variable.first});
    for (auto const& variable : environment)
        if (!variable.second.empty())
            argv.push_back(variable.first + "=" + variable.second);
    argv.insert(argv.end(), {std::string(NIMBREL_BINARY_DIR) + "/tests/api_initializing_host",
                             bundle.LibraryPath(), std::to_string(kApplicationID), way});
    // The host takes the account itself, in a working folder that account
    // may search (the test's own stands in the build).
    ChildResult const r = RunInChild(
        [&]
        {
            if (asOtherAccount && chdir(home.Path().c_str()) != 0)
                _exit(126);
            std::vector<char*> arguments;
            for (std::string const& a : argv)
                arguments.push_back(const_cast<char*>(a.c_str()));
            arguments.push_back(nullptr);
            execvp(arguments[0], arguments.data());
            _exit(127);
        },
        180);
    std::string const describe = r.Describe() + "\n" + r.out + r.err.substr(0, 4000);
    std::string const initialize = LineOf(r.out, "initialize ");
    std::string const errorLine = LineOf(r.out, "error ");
    std::string const error = errorLine.empty() ? std::string() : errorLine.substr(std::strlen("error "));
    std::string const refused = "initialize " + std::to_string(QV_ERROR_CODE_PROBLEM_INITIALIZING_DLL);
    // Put back for the bundle's removal.
    if (asOtherAccount)
        GiveTo(home.Path(), kRoot);

    if (row.outcome == EOutcome::FatalReport)
    {
        EXPECT_TRUE(r.exited && r.exitCode == 255) << describe;
        EXPECT_EQ(initialize, "initialize 0") << describe;
        std::string const report = LineOf(r.out, "SYSTEM MESSAGE: ");
        EXPECT_NE(report.find(row.expected), std::string::npos) << describe;
        EXPECT_EQ(LineOf(r.out, "frames "), "") << describe;
        return;
    }
    ASSERT_TRUE(r.exited && r.exitCode == 0) << describe;
    EXPECT_EQ(LineOf(r.out, "SYSTEM MESSAGE: "), "") << describe;
    EXPECT_EQ(LineOf(r.out, "folder "), "folder host's") << describe;
    // The library's folder holds what the row laid out, and a whole copy of
    // the channel's shared set where the row expects one: nothing half
    // written, no temporary left.
    std::set<std::string> after;
    for (auto const& entry : std::filesystem::directory_iterator(bundle.Resources()))
        after.insert(entry.path().filename().string());
    if (row.channel == EChannel::Copied)
    {
        EXPECT_EQ(after.erase("Channel.dat"), 1u) << describe;
        EXPECT_TRUE(regular() &&
                    TempDir::ReadFile(channel) == TempDir::ReadFile(BuiltSampleResources() + "/Channel.dat"))
            << describe;
    }
    else
    {
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(channel)),
                  laidOut.count("Channel.dat") == 1)
            << describe;
        EXPECT_TRUE(!regular() || TempDir::ReadFile(channel) == channelBefore) << describe;
    }
    after.erase("Lumaro");
    laidOut.erase("Lumaro");
    EXPECT_TRUE(after == laidOut) << describe;
    std::string const noError = "error Extended error information is not available for the last error.";
    switch (row.outcome)
    {
    case EOutcome::SessionRuns:
        EXPECT_EQ(initialize, "initialize 0") << describe;
        EXPECT_EQ(LineOf(r.out, "frames "), "frames " + std::to_string(kFrames)) << describe;
        EXPECT_EQ(errorLine,
                  row.expected.empty() ? noError : "error " + WithFolder(row.expected, bundle.Resources()))
            << describe;
        break;
    case EOutcome::Initialized:
        EXPECT_EQ(initialize, "initialize 0") << describe;
        EXPECT_EQ(errorLine,
                  row.expected.empty() ? noError : "error " + WithFolder(row.expected, bundle.Resources()))
            << describe;
        break;
    case EOutcome::Refused:
        EXPECT_EQ(initialize, refused) << describe;
        EXPECT_EQ(error, WithFolder(row.expected, bundle.Resources())) << describe;
        break;
    case EOutcome::RefusedForTheSystem:
        EXPECT_EQ(initialize, refused) << describe;
        EXPECT_NE(error.find(row.expected), std::string::npos) << describe;
        EXPECT_NE(error, QV_LAST_ERROR_NO_LIBRARY_DATA_SET) << describe;
        EXPECT_NE(error.rfind(QV_LAST_ERROR_DATA_SET_NOT_MOUNTED, 0), 0u) << describe;
        break;
    case EOutcome::Returned:
        EXPECT_TRUE(initialize == "initialize 0" || initialize == refused) << describe;
        if (initialize == refused)
        {
            EXPECT_NE(error.find(row.expected), std::string::npos) << describe;
        }
        break;
    case EOutcome::FatalReport:
        break;
    }
}

void Nothing(LibraryBundle const&, std::string const&) {}

// A zip archive of one deflated member, as Python's zipfile writes it.
void WriteCompressedArchive(std::string const& path)
{
    ChildResult const r = RunProgram({PythonProgram(), "-c",
                                      "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                      "    z.writestr('Resources/a.txt', 'a' * 1000)\n",
                                      path});
    if (!r.exited || r.exitCode != 0)
        throw std::runtime_error("cannot write " + path + ": " + r.err);
}

// The archive reader's report of a compressed member, as the refusal gives
// it.
std::string CompressedRefusal(std::string const& archive)
{
    return "A data set could not be mounted: it is damaged (Compressed Zip File Found: " + archive +
           " has been created using an unsupported type of compression.  All zip archives must be created "
           "with "
           "compression set to none or a type of compression supported by the game engine)";
}
} // namespace

TEST(InitializingHost, InitializeReturnsWhateverTheSystemAnswersAndOnlyASessionEndsTheProcess)
{
    std::string const eio = std::to_string(EIO);
    std::vector<Row> const table = {
        {"a link that loops beside the library",
         [](LibraryBundle const&, std::string const& r) { Link("x.QZD", r + "/x.QZD"); }, Frames(),
         EOutcome::SessionRuns, ""},
        {"a link that dangles beside the library",
         [](LibraryBundle const&, std::string const& r) { Link("gone.QZD", r + "/y.QZD"); }, Frames(),
         EOutcome::SessionRuns, ""},
        {"a link in the data folder back to its own folder",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             Link(".", r + "/Lumaro/Resources/loop");
         },
         Frames(), EOutcome::SessionRuns, ""},
        {"a link in the data folder up to the library's folder",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources/Frames");
             Link("../../..", r + "/Lumaro/Resources/Frames/up");
         },
         Frames(), EOutcome::SessionRuns, ""},
        {"a link in the data folder that loops",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             Link("round", r + "/Lumaro/Resources/round");
         },
         Frames(), EOutcome::SessionRuns, ""},
        {"every listing of an empty folder of the data folder failing",
         [](LibraryBundle const&, std::string const& r) { Make(r + "/Lumaro/Resources/Frames"); },
         "fail-listing:Lumaro/Resources/Frames:" + eio, EOutcome::Refused, ListingRefusal("<R>/Lumaro", EIO)},
        {"every listing of the library's folder failing", Nothing, "fail-listing:Contents/Resources/:" + eio,
         EOutcome::Refused, ListingRefusal("<R>", EIO)},
        {"no descriptor to list a data folder that is not there", Nothing,
         "fail-listing:Lumaro/Resources:" + std::to_string(EMFILE) + "," + Frames(), EOutcome::SessionRuns,
         ""},
        {"a patch beside the library with a compressed member",
         [](LibraryBundle const&, std::string const& r) { WriteCompressedArchive(r + "/x.QZD"); }, Frames(),
         EOutcome::Refused, CompressedRefusal("./x.QZD")},
        {"the application's data set with a compressed member",
         [](LibraryBundle const&, std::string const& r) { WriteCompressedArchive(r + "/Application.dat"); },
         Frames(), EOutcome::Refused, CompressedRefusal("<R>/Application.dat")},
        // A patch's name, as the refusal quotes and counts it, has at most
        // 79 characters.
        {"a patch named with 80 characters",
         [](LibraryBundle const&, std::string const& r)
         { std::ofstream(r + "/" + std::string(76, 'p') + ".QZD") << ""; },
         Frames(), EOutcome::Refused,
         "\"" + std::string(76, 'p') + ".QZD\" is an illegal file name because it is more than 79 characters long"},
        {"a patch named with 79 characters (not an archive: skipped)",
         [](LibraryBundle const&, std::string const& r)
         { std::ofstream(r + "/" + std::string(75, 'p') + ".QZD") << ""; },
         Frames(), EOutcome::SessionRuns, ""},
        {"a patch named with 78 characters (not an archive: skipped)",
         [](LibraryBundle const&, std::string const& r)
         { std::ofstream(r + "/" + std::string(74, 'p') + ".QZD") << ""; },
         Frames(), EOutcome::SessionRuns, ""},
        {"one descriptor free", Nothing, "nofile:+1", EOutcome::Returned, std::strerror(EMFILE)},
        {"two descriptors free", Nothing, "nofile:+2", EOutcome::Returned, std::strerror(EMFILE)},
        {"three descriptors free", Nothing, "nofile:+3", EOutcome::Returned, std::strerror(EMFILE)},
        // What must still end the process: a session's needed record whose
        // read the system fails.
        {"the manager record's read failing in the session",
         [](LibraryBundle const& bundle, std::string const& r)
         {
             // The record only on the disk, where the session reads it.
             std::string const record = "/Resources/QVManagerData.managerinfo.txt";
             TempDir stage;
             std::filesystem::copy(BuiltSampleStage("Lumaro"), stage.Path(),
                                   std::filesystem::copy_options::recursive);
             std::filesystem::remove(stage.Path() + record);
             bundle.AddSampleDataSet("Lumaro.dat", stage.Path());
             Make(r + "/Lumaro/Resources");
             std::filesystem::copy_file(BuiltSampleStage("Lumaro") + record, r + "/Lumaro" + record);
         },
         "fail-open:QVManagerData:" + eio + "," + Frames(), EOutcome::FatalReport,
         "Fatal Not Found Error ... The record \"QVManagerData\" of the list \"Orvane Lumaro Manager "
         "Information "
         "Files\" does not load as a \"CLumaroManagerData\". The system failed its read: " +
             std::string(std::strerror(EIO)) + "."},
    };
    for (Row const& row : table)
        Check(row, false);
}

TEST(InitializingHost, AWorkingFolderWhoseNameTheSystemDoesNotGiveRefusesInitializeNamingTheError)
{
    // The library mounted its set by a name relative to the folder, then
    // took it for missing: "Lumaro.dat is missing ... or cannot be read", a
    // refusal of the sets' bytes, for a call the system failed.
    std::vector<Row> const table = {
        {"the first look failing", Nothing, "fail-getcwd:1:" + std::to_string(ENOMEM),
         EOutcome::RefusedForTheSystem, std::strerror(ENOMEM)},
        {"every look failing", Nothing, "fail-getcwd:0:" + std::to_string(EIO), EOutcome::RefusedForTheSystem,
         std::strerror(EIO)},
    };
    for (Row const& row : table)
        Check(row, false);
}

TEST(InitializingHost, FoldersAnotherAccountKeepsRefuseInitializeNamingThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the host as another account";
    std::vector<Row> const table = {
        {"the data folder kept by another account (0700)",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             GiveTo(r + "/Lumaro", kRoot);
             chmod((r + "/Lumaro").c_str(), 0700);
         },
         "plain", EOutcome::Refused, ListingRefusal("<R>/Lumaro", EACCES)},
        {"the library's folder kept by another account (0711)",
         [](LibraryBundle const&, std::string const& r)
         {
             if (lchown(r.c_str(), 0, 0) != 0 || chmod(r.c_str(), 0711) != 0)
                 throw std::runtime_error("cannot keep " + r);
         },
         "plain", EOutcome::Refused, ListingRefusal("<R>", EACCES)},
        // Beside them, a data folder the account may read: the session runs.
        {"the data folder readable by the account",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             GiveTo(r + "/Lumaro", kRoot);
             chmod((r + "/Lumaro").c_str(), 0755);
         },
         Frames(), EOutcome::SessionRuns, ""},
    };
    for (Row const& row : table)
        Check(row, true);
}

namespace
{
// The channel's shared folder of the developer channel the host passes (3),
// below the shared folder.
std::string SharedChannelFolder(std::string const& sharedFolder)
{
    return sharedFolder + "/OrvaneLumaro/Channels/3";
}

// No "Channel.dat" in the library's folder, and the channel's one in the
// shared channel folder below sharedFolder, so that the library copies it
// in as it starts.
void LeaveTheChannelSetShared(std::string const& resources, std::string const& sharedFolder)
{
    std::filesystem::remove(resources + "/Channel.dat");
    Make(SharedChannelFolder(sharedFolder));
    std::filesystem::copy_file(BuiltSampleResources() + "/Channel.dat",
                               SharedChannelFolder(sharedFolder) + "/Channel.dat");
}

void ChannelSetShared(LibraryBundle const& bundle, std::string const& r)
{
    LeaveTheChannelSetShared(r, bundle.Home().SharedDir());
}

// A socket bound at the path, which stays when its descriptor is closed.
void BindSocket(std::string const& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the path is too long for a socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool const bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    if (!bound)
        throw std::runtime_error("cannot bind a socket at " + path);
}

std::string LeftOut(std::string const& set, int error)
{
    return "The data set <R>/" + set + " could not be read: " + std::strerror(error) +
           "; the library runs without it.";
}
} // namespace

TEST(InitializingHost, ACallTheStartCanDoWithoutRefusesNothingAndOneItNeedsRefusesNamingTheFile)
{
    // Any call the system failed from the moment qvdll_Initialize was
    // entered refused the start: a sandbox's refused fchdir whose chdir
    // worked, the optional copy of the channel's shared set, a settings key
    // not made, a set the host may not open that the header calls optional.
    // Each is now done without; only what the start cannot do without (its
    // folder, its own data set, a patch of it) refuses, naming the file.
    std::string const eio = std::to_string(EIO);
    std::vector<Row> const table = {
        {"a sandbox refusing fchdir (EPERM)", Nothing,
         "refuse:fchdir:" + std::to_string(EPERM) + "," + Frames(), EOutcome::SessionRuns, ""},
        {"a sandbox refusing fchdir (ENOSYS)", Nothing,
         "refuse:fchdir:" + std::to_string(ENOSYS) + "," + Frames(), EOutcome::SessionRuns, ""},
        {"the settings store's folders not made", Nothing,
         "refuse:mkdir:" + std::to_string(EACCES) + "," + Frames(), EOutcome::SessionRuns, ""},
        {"the channel's shared set copied in",
         ChannelSetShared,
         Frames(),
         EOutcome::SessionRuns,
         "",
         {},
         EChannel::Copied},
        {"the open of the channel's shared set failing", ChannelSetShared,
         "fail-open:Channels/3/Channel.dat:" + eio + "," + Frames(), EOutcome::SessionRuns, ""},
        {"the copy's rename refused", ChannelSetShared,
         "refuse:rename:" + std::to_string(EPERM) + "," + Frames(), EOutcome::SessionRuns, ""},
        {"the copy's sync failing", ChannelSetShared, "refuse:fsync:" + eio + "," + Frames(),
         EOutcome::SessionRuns, ""},
        {"the copy's folder on a full disk", ChannelSetShared,
         "full:" + std::to_string(ENOSPC) + "," + Frames(), EOutcome::SessionRuns, ""},
        {"a socket at the Channel set's name",
         [](LibraryBundle const&, std::string const& r)
         {
             std::filesystem::remove(r + "/Channel.dat");
             BindSocket(r + "/Channel.dat");
         },
         Frames(), EOutcome::SessionRuns, LeftOut("Channel.dat", ENXIO)},
        {"the Application set's open refused", Nothing,
         "fail-open:Application.dat:" + std::to_string(EACCES) + "," + Frames(), EOutcome::SessionRuns,
         LeftOut("Application.dat", EACCES)},
        // What the start cannot do without.
        {"every way into the library's folder refused", Nothing,
         "refuse:fchdir+chdir:" + std::to_string(EPERM) + "," + Frames(), EOutcome::Refused,
         "The library's folder <R> could not be entered: " + std::string(std::strerror(EPERM)) + "."},
        {"the Lumaro set's open refused", Nothing, "fail-open:Lumaro.dat:" + std::to_string(EACCES),
         EOutcome::Refused,
         "The data set <R>/Lumaro.dat could not be read: " + std::string(std::strerror(EACCES))},
        {"a patch's open failing",
         [](LibraryBundle const&, std::string const& r)
         { std::filesystem::copy_file(r + "/Application.dat", r + "/x.QZD"); },
         "fail-open:x.QZD:" + eio, EOutcome::Refused,
         "The data set <R>/x.QZD could not be read: " + std::string(std::strerror(EIO))},
    };
    for (Row const& row : table)
        Check(row, false);
}

TEST(InitializingHost, AnotherAccountsFilesTheStartCanDoWithoutRefuseNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the host as another account";
    // A shared install's account meets folders and files of other
    // accounts: the channel's shared set and the settings store out of its
    // reach, its own data folder in another account's home, the installed
    // Channel set another account keeps to itself.
    auto const keep = [](std::string const& path, mode_t mode)
    {
        if (std::filesystem::is_directory(path))
            GiveTo(path, kRoot);
        if (lchown(path.c_str(), kRoot.user, kRoot.group) != 0 || chmod(path.c_str(), mode) != 0)
            throw std::runtime_error("cannot keep " + path);
    };
    std::vector<Row> const table = {
        {"the shared folder a group folder the account is not in",
         [keep](LibraryBundle const& bundle, std::string const& r)
         {
             ChannelSetShared(bundle, r);
             keep(bundle.Home().SharedDir(), 0770);
         },
         Frames(), EOutcome::SessionRuns, ""},
        {"the channel's shared set another account's (0600)",
         [keep](LibraryBundle const& bundle, std::string const& r)
         {
             ChannelSetShared(bundle, r);
             keep(SharedChannelFolder(bundle.Home().SharedDir()) + "/Channel.dat", 0600);
         },
         Frames(), EOutcome::SessionRuns, ""},
        {"the data home another account's, no shared folder set",
         [keep](LibraryBundle const& bundle, std::string const& r)
         {
             LeaveTheChannelSetShared(r, bundle.Home().DataHome() + "/NimbrelSolution/Shared");
             keep(bundle.Home().DataHome(), 0700);
         },
         Frames(),
         EOutcome::SessionRuns,
         "",
         {{"NIMBREL_SHARED_DIR", ""}}},
        {"the home folder another account's, no shared folder set",
         [keep](LibraryBundle const& bundle, std::string const& r)
         {
             LeaveTheChannelSetShared(r, bundle.Home().DataHome() + "/NimbrelSolution/Shared");
             keep(bundle.Home().Home(), 0700);
         },
         Frames(),
         EOutcome::SessionRuns,
         "",
         {{"NIMBREL_SHARED_DIR", ""}}},
        {"the installed Channel set another account's (0600)",
         [keep](LibraryBundle const&, std::string const& r) { keep(r + "/Channel.dat", 0600); }, Frames(),
         EOutcome::SessionRuns, LeftOut("Channel.dat", EACCES)},
        // Beside them, the shared set the account may read is copied in.
        {"the channel's shared set readable",
         ChannelSetShared,
         Frames(),
         EOutcome::SessionRuns,
         "",
         {},
         EChannel::Copied},
    };
    for (Row const& row : table)
        Check(row, true);
}

namespace
{
// Makes count folders, each named by length letters, one inside the other
// below folder, one at a time relative to the one before (the whole path
// may be longer than any the system takes); the innermost folder's
// descriptor, or -1.
int MakeDeepFolders(std::string const& folder, int count, size_t length)
{
    int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string const name(length, 'd');
    for (int i = 0; i < count && at >= 0; ++i)
    {
        int const next = mkdirat(at, name.c_str(), 0755) == 0
                             ? openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(at);
        at = next;
    }
    return at;
}

// Removes what the folder held open as at holds, one folder at a time
// relative to the one above, then closes at.
void RemoveBelow(int at)
{
    DIR* listing = fdopendir(at);
    if (!listing)
        return;
    while (dirent* entry = readdir(listing))
    {
        std::string const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (unlinkat(dirfd(listing), name.c_str(), 0) == 0)
            continue;
        int const inner = openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            RemoveBelow(inner);
        unlinkat(dirfd(listing), name.c_str(), AT_REMOVEDIR);
    }
    closedir(listing);
}

// The deep folders a row made below the data folder's Resources, which the
// bundle's removal cannot reach by their whole path.
std::string g_DeepResources;
} // namespace

TEST(InitializingHost, AnArchiveBelowTheDataFolderThatDoesNotOpenRefusesInitializeWhereverItStands)
{
    // Directly in the data folder or in a folder of it, a file that names
    // itself a zip archive and does not open as one refuses Initialize. So
    // does a folder whose path is longer than the system takes whole: the
    // listing of the archives below it failed. A link to a name longer than
    // any file's is the system's answer that nothing is there.
    std::string const damaged = "garbage, not a zip archive";
    auto refusal = [](std::string const& mount, std::string const& name)
    { return "Unable to open zip file " + mount + " " + name + " . May be damaged file."; };
    std::string const deep10 = [] {
        std::string path;
        for (int i = 0; i < 10; ++i)
            path += std::string(250, 'd') + "/";
        return "Resources/" + path;
    }();
    // The damaged archive below depth folders of 250 letters, each made
    // relative to the one above.
    auto deep = [&damaged](int depth)
    {
        return [&damaged, depth](LibraryBundle const&, std::string const& r)
        {
            Make(r + "/Lumaro/Resources");
            int const at = MakeDeepFolders(r + "/Lumaro/Resources", depth, 250);
            ASSERT_GE(at, 0);
            int const fd = openat(at, "bad.zip", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, damaged.data(), damaged.size()), ssize_t(damaged.size()));
            close(fd);
            close(at);
            g_DeepResources = r + "/Lumaro/Resources";
        };
    };
    std::vector<Row> const table = {
        {"a damaged archive directly in the data folder",
         [&](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             std::ofstream(r + "/Lumaro/bad.zip") << damaged;
         },
         Frames(), EOutcome::Refused, refusal("bad/", "bad.zip")},
        {"an empty archive directly in the data folder",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             std::ofstream(r + "/Lumaro/empty.zip") << "";
         },
         Frames(), EOutcome::Refused, refusal("empty/", "empty.zip")},
        {"a damaged archive one folder deeper",
         [&](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             std::ofstream(r + "/Lumaro/Resources/bad.zip") << damaged;
         },
         Frames(), EOutcome::Refused, refusal("Resources/bad/", "Resources/bad.zip")},
        {"a damaged archive 10 folders of 250 letters deep", deep(10),
         Frames(), EOutcome::Refused, refusal(deep10 + "bad/", deep10 + "bad.zip")},
        {"a damaged archive 17 folders of 250 letters deep", deep(17),
         Frames(), EOutcome::Refused, ListingRefusal("<R>/Lumaro", ENAMETOOLONG)},
        {"a link to a name longer than any file's",
         [](LibraryBundle const&, std::string const& r)
         {
             Make(r + "/Lumaro/Resources");
             Link(std::string(300, 'n') + ".zip", r + "/Lumaro/Resources/far.zip");
         },
         Frames(), EOutcome::SessionRuns, ""},
    };
    for (Row const& row : table)
    {
        g_DeepResources.clear();
        Check(row, false);
        if (!g_DeepResources.empty())
        {
            // What the bundle's removal left: the deep folders, then the
            // bundle's folders above them.
            RemoveBelow(open(g_DeepResources.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            std::string const suffix = "/Game.app/Contents/Resources/Lumaro/Resources";
            std::filesystem::remove_all(g_DeepResources.substr(0, g_DeepResources.size() - suffix.size()));
        }
    }
}
