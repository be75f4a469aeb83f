// A menu session while the system fails some of its calls, as a C host
// written from the header alone meets it (session_fault_host): every row ends
// where the player can go on. The frames show what a clean run shows and
// Escape leaves the page, or the session ends by the fatal report naming the
// file and the error; never a page drawn short, one that cannot be left, or
// no word.
#include "LibraryHost.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int const kApplicationID = 4321;
// What the last error says when nothing was told.
char const kNoWord[] = "Extended error information is not available for the last error.";

struct Session
{
    ChildResult run;
    std::map<std::string, std::string> said; // the host's lines: first word -> the rest
    std::string picture;                     // the last frame's pixels; empty when none was written
    std::string report;                      // the "SYSTEM MESSAGE: " line; empty for none
    std::string copyPath;                    // where the player's copy of the layout form goes

    std::string Describe() const { return run.Describe() + "\n" + run.out + run.err.substr(0, 4000); }
};

// The host on a bundle of the sample's data sets, with the player's copy of
// the layout form holding `copy` (none when null), and the ways given.
Session RunHost(std::string const& way, char const* copy = nullptr)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    TempHome& home = bundle.Home();
    Session s;
    s.copyPath = bundle.UserDataFolder(kApplicationID) + "QVReferralLayout.guiform.txt";
    if (copy)
    {
        std::filesystem::create_directories(bundle.UserDataFolder(kApplicationID));
        std::ofstream(s.copyPath, std::ios::binary) << copy;
    }
    std::string const pictureFile = home.Path("picture.raw");
    s.run = RunProgram({"env", "HOME=" + home.Home(), "XDG_DATA_HOME=" + home.DataHome(),
                        "XDG_CONFIG_HOME=" + home.ConfigHome(), "NIMBREL_SHARED_DIR=" + home.SharedDir(),
                        "NIMBREL_TEST_FRAME_SECONDS=0.083",
                        std::string(NIMBREL_BINARY_DIR) + "/tests/api_session_fault_host",
                        bundle.LibraryPath(), std::to_string(kApplicationID), pictureFile, way},
                       "", 180);
    std::istringstream lines(s.run.out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("SYSTEM MESSAGE: ", 0) == 0)
            s.report = line;
        size_t const space = line.find(' ');
        if (space != std::string::npos)
            s.said.emplace(line.substr(0, space), line.substr(space + 1));
    }
    s.picture = TempDir::ReadFile(pictureFile);
    return s;
}

// The shipped layout form, as the sample's data set holds it.
std::string ShippedLayout()
{
    std::ifstream in(BuiltSampleStage("Lumaro") + "/Resources/QVReferralLayout.guiform.txt",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The open of the copy below the data home that fails: the Kth (or from the
// Kth on) with the error.
std::string FailCopyOpen(std::string const& which, int error)
{
    return "fail-open:Data/" + std::to_string(kApplicationID) + "/QVReferralLayout.guiform.txt:" + which +
           ":" + std::to_string(error);
}
} // namespace

TEST(SessionFault, APlayersCopyOfAFormThatCannotBeReadGivesTheShippedFormAndIsNamed)
{
    Session const clean = RunHost("plain");
    ASSERT_TRUE(clean.run.exited && clean.run.exitCode == 0) << clean.Describe();
    ASSERT_EQ(clean.said.count("frames"), 1u) << clean.Describe();
    ASSERT_EQ(clean.picture.size(), size_t(720 * 540 * 4));
    std::string const shipped = ShippedLayout();
    ASSERT_NE(shipped.find("Pick your next adventure"), std::string::npos);
    std::string own = shipped;
    own.replace(own.find("Pick your next adventure"), 24, "Pick your own adventure!");

    struct Row
    {
        char const* what;
        std::string way;
        char const* copy;  // the player's copy; null for none
        std::string error; // after the copy's quoted path; empty: the last error says nothing
        bool ownForm;      // the copy is shown, not the shipped form
    };
    std::string const shown = ": the game's own form \"QVReferralLayout\" is shown in its place.";
    std::vector<Row> table;
    for (int const error : {EACCES, EIO, EMFILE})
    {
        std::string const named = std::string(" could not be read: ") + std::strerror(error) + shown;
        table.push_back({"a failed look", FailCopyOpen("1", error), shipped.c_str(), named, false});
        table.push_back(
            {"failed opens after the look", FailCopyOpen("2+", error), shipped.c_str(), named, false});
    }
    table.push_back({"a copy that does not read as a form", "plain", "this is { not a form",
                     " does not read as a form" + shown, false});
    // Beside them, no copy (the system's answers) and a readable one.
    table.push_back({"no copy", "plain", nullptr, "", false});
    table.push_back({"a name too long for the system", FailCopyOpen("1", ENAMETOOLONG), nullptr, "", false});
    table.push_back({"a readable copy", "plain", own.c_str(), "", true});

    for (Row const& row : table)
    {
        SCOPED_TRACE(std::string(row.what) + " (" + row.way + ")");
        Session const s = RunHost(row.way, row.copy);
        ASSERT_TRUE(s.run.exited && s.run.exitCode == 0) << s.Describe();
        EXPECT_EQ(s.report, "") << s.Describe();
        EXPECT_EQ(s.said.count("frames"), 1u) << s.Describe();
        EXPECT_EQ(s.picture.size(), clean.picture.size());
        if (row.ownForm)
        {
            EXPECT_TRUE(s.picture != clean.picture) << "the copy is not shown";
        }
        else
        {
            EXPECT_TRUE(s.picture == clean.picture) << "the frame differs from a clean run's";
        }
        EXPECT_EQ(s.said.count("complete") ? s.said.at("complete") : "", "1") << "Escape left no page";
        std::string const lastError = s.said.count("error") ? s.said.at("error") : "";
        if (row.error.empty())
        {
            EXPECT_EQ(lastError, kNoWord);
        }
        else
        {
            EXPECT_EQ(lastError, "\"" + s.copyPath + "\"" + row.error);
        }
    }
}

TEST(SessionFault, FewDescriptorsDrawTheWholeCatalogueOrEndByTheReportNamingTheFileAndTheError)
{
    // Each limit counts every descriptor, the standard three included (the
    // host closes the others it was given first). A picture, sequence or
    // font the system cannot open is never left out: the frames are those
    // of a run with plenty of descriptors, byte for byte, or the session
    // ends by the fatal report (status 255, or 1 for a font) naming the
    // file and the error. From some limit on, every row draws whole.
    int const kDrawsWholeFrom = 14;
    Session const plenty = RunHost("nofile:1024");
    ASSERT_TRUE(plenty.run.exited && plenty.run.exitCode == 0) << plenty.Describe();
    ASSERT_EQ(plenty.picture.size(), size_t(720 * 540 * 4)) << plenty.Describe();
    std::string const tooMany = std::strerror(EMFILE);
    for (int limit = 9; limit <= 16; ++limit)
    {
        SCOPED_TRACE("at most " + std::to_string(limit) + " descriptors");
        Session const s = RunHost("nofile:" + std::to_string(limit));
        ASSERT_TRUE(s.run.exited) << s.Describe();
        if (s.run.exitCode == 0)
        {
            EXPECT_EQ(s.report, "") << s.Describe();
            EXPECT_TRUE(s.picture == plenty.picture)
                << "the frame differs from a run with plenty" << s.Describe();
            EXPECT_EQ(s.said.count("complete") ? s.said.at("complete") : "", "1") << s.Describe();
            continue;
        }
        EXPECT_LT(limit, kDrawsWholeFrom) << s.Describe();
        bool const font = s.report.find(".ttf") != std::string::npos;
        EXPECT_EQ(s.run.exitCode, font ? 1 : 255) << s.Describe();
        EXPECT_NE(s.report.find("Resources/"), std::string::npos) << "no file named: " << s.Describe();
        EXPECT_NE(s.report.find(tooMany), std::string::npos) << "no error named: " << s.Describe();
        EXPECT_EQ(s.said.count("frames"), 0u) << "a frame went on after the report: " << s.Describe();
    }
}
