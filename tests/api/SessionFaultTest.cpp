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

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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
    // The bytes the host read, as the system counted them; -1 when not said.
    long long BytesRead() const { return said.count("read") ? std::stoll(said.at("read")) : -1; }
};

// What stands at the name of the player's copy of the layout form.
enum class ECopy
{
    kNone,    // nothing
    kText,    // a regular file holding the text
    kFolder,  // an empty folder
    kFifo,    // a FIFO no one writes to
    kFedFifo, // a FIFO that a writer keeps full for as long as the session runs
    kSparse,  // a regular file of the text, then holes to the row's length
};

// Keeps a FIFO full from a thread of the test until it goes: it holds the
// FIFO open for reading and writing (so a reader never meets its end) and
// fills it again whenever there is room, each wait bounded.
class CFifoFeeder
{
public:
    explicit CFifoFeeder(std::string const& path)
        : m_Descriptor(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)), m_Stop(false)
    {
        if (m_Descriptor >= 0)
            m_Thread = std::thread([this] { Feed(); });
    }
    ~CFifoFeeder()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Descriptor >= 0)
            close(m_Descriptor);
    }
    bool Feeding() const { return m_Descriptor >= 0; }

private:
    void Feed()
    {
        std::string const text = "CForm\n{\n" + std::string(4096, ' ') + "\n";
        while (!m_Stop)
        {
            pollfd room = {m_Descriptor, POLLOUT, 0};
            if (poll(&room, 1, 20) == 1 && write(m_Descriptor, text.data(), text.size()) < 0 && errno != EAGAIN)
                return;
        }
    }

    int m_Descriptor;
    std::atomic<bool> m_Stop;
    std::thread m_Thread;
};

// The host on a bundle of the sample's data sets, with what the row puts at
// the name of the player's copy of the layout form, and the ways given.
Session RunHost(std::string const& way, ECopy copy = ECopy::kNone, std::string const& text = "",
                uintmax_t length = 0)
{
    LibraryBundle bundle;
    bundle.AddBuiltSampleDataSets();
    TempHome& home = bundle.Home();
    Session s;
    s.copyPath = bundle.UserDataFolder(kApplicationID) + "QVReferralLayout.guiform.txt";
    if (copy != ECopy::kNone)
        std::filesystem::create_directories(bundle.UserDataFolder(kApplicationID));
    std::unique_ptr<CFifoFeeder> feeder;
    switch (copy)
    {
    case ECopy::kNone:
        break;
    case ECopy::kText:
        std::ofstream(s.copyPath, std::ios::binary) << text;
        break;
    case ECopy::kFolder:
        std::filesystem::create_directory(s.copyPath);
        break;
    case ECopy::kFifo:
    case ECopy::kFedFifo:
        EXPECT_EQ(mkfifo(s.copyPath.c_str(), 0600), 0) << std::strerror(errno);
        if (copy == ECopy::kFedFifo)
        {
            feeder = std::make_unique<CFifoFeeder>(s.copyPath);
            EXPECT_TRUE(feeder->Feeding()) << std::strerror(errno);
        }
        break;
    case ECopy::kSparse:
        std::ofstream(s.copyPath, std::ios::binary) << text;
        std::filesystem::resize_file(s.copyPath, length);
        break;
    }
    std::string const pictureFile = home.Path("picture.raw");
    s.run = RunProgram({"env", "HOME=" + home.Home(), "XDG_DATA_HOME=" + home.DataHome(),
                        "XDG_CONFIG_HOME=" + home.ConfigHome(), "NIMBREL_SHARED_DIR=" + home.SharedDir(),
                        "NIMBREL_TEST_FRAME_SECONDS=0.083",
                        std::string(NIMBREL_BINARY_DIR) + "/tests/api_session_fault_host",
                        bundle.LibraryPath(), std::to_string(kApplicationID), pictureFile, way},
                       "", 180);
    feeder.reset();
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

// The shipped form of that name, as the sample's data set holds it.
std::string ShippedForm(char const* name)
{
    std::ifstream in(BuiltSampleStage("Lumaro") + "/Resources/" + name + ".guiform.txt", std::ios::binary);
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
    ASSERT_GT(clean.BytesRead(), 0) << clean.Describe();
    std::string const shipped = ShippedForm("QVReferralLayout");
    ASSERT_NE(shipped.find("Pick your next adventure"), std::string::npos);
    std::string own = shipped;
    own.replace(own.find("Pick your next adventure"), 24, "Pick your own adventure!");
    // Another shipped form, whose top-level controls are no pages.
    std::string const footer = ShippedForm("QVCatalogueFooter");
    ASSERT_NE(footer.find("Field=CFormStaticControl"), std::string::npos);
    ASSERT_EQ(footer.find("CFormFrameControl"), std::string::npos);

    struct Row
    {
        char const* what;
        std::string way;
        ECopy copy;
        std::string text;  // the copy's text for kText
        std::string error; // after the copy's quoted path; empty: the last error says nothing
        bool ownForm;      // the copy is shown, not the shipped form
        uintmax_t length = 0; // for kSparse: the copy's length, its text then holes
        bool unread = false;  // refused with none of it read
    };
    std::string const shown = ": the game's own form \"QVReferralLayout\" is shown in its place.";
    std::string const noPage = " is a form with no page to show" + shown;
    std::vector<Row> table;
    for (int const error : {EACCES, EIO, EMFILE})
    {
        std::string const named = std::string(" could not be read: ") + std::strerror(error) + shown;
        table.push_back({"a failed open", FailCopyOpen("1", error), ECopy::kText, shipped, named, false});
        // The copy is opened once: later opens of its name fail nothing.
        table.push_back({"failed opens after the copy's one", FailCopyOpen("2+", error), ECopy::kText, shipped,
                         "", false});
    }
    table.push_back({"a copy that does not read as a form", "plain", ECopy::kText, "this is { not a form",
                     " does not read as a form" + shown, false});
    // What ends the process for the game's own files only refuses a copy.
    table.push_back({"a brace where a property belongs", "plain", ECopy::kText, "CForm\n{\n{\n}\n}\n",
                     " does not read as a form" + shown, false});
    table.push_back({"a control of no class the game knows", "plain", ECopy::kText,
                     "CForm\n{\n\tFields=Array\n\t{\n\t\tItem Count=1\n\t\tField=CNoSuchControl\n\t\t{\n"
                     "\t\t}\n\t}\n}\n",
                     " does not read as a form" + shown, false});
    table.push_back({"another form's text", "plain", ECopy::kText, footer, noPage, false});
    table.push_back({"a form with no controls", "plain", ECopy::kText, "CForm\n{\n}\n", noPage, false});
    // A copy longer than 1 MiB (75 times the game's largest form) is no form
    // of the game, whatever its bytes, and none of it is read.
    uintmax_t const kMostFormBytes = 1 << 20;
    std::string const tooLong = " is longer than 1048576 bytes, more than a form's text can be" + shown;
    auto const padded = [](std::string text, size_t length)
    { return text + std::string(length - text.size(), '\n'); };
    table.push_back({"a good copy a byte longer than a form can be", "plain", ECopy::kText,
                     padded(own, kMostFormBytes + 1), tooLong, false, 0, true});
    table.push_back(
        {"a gigabyte of holes, no line end", "plain", ECopy::kSparse, "", tooLong, false, 1000000000, true});
    table.push_back({"a form, then holes to the longest int", "plain", ECopy::kSparse, "CForm\r\n{\r\n",
                     tooLong, false, uintmax_t(std::numeric_limits<int>::max()), true});
    table.push_back({"a form, then holes past the longest int", "plain", ECopy::kSparse, "CForm\r\n{\r\n",
                     tooLong, false, uintmax_t(std::numeric_limits<int>::max()) + 1, true});
    table.push_back({"a folder", "plain", ECopy::kFolder, "", " is a folder, not a file" + shown, false});
    table.push_back({"a FIFO", "plain", ECopy::kFifo, "", " is a FIFO, not a file" + shown, false});
    table.push_back(
        {"a FIFO a writer keeps full", "plain", ECopy::kFedFifo, "", " is a FIFO, not a file" + shown, false});
    // Beside them, no copy (the system's answers) and a readable one.
    table.push_back({"no copy", "plain", ECopy::kNone, "", "", false});
    table.push_back(
        {"a name too long for the system", FailCopyOpen("1", ENAMETOOLONG), ECopy::kNone, "", "", false});
    table.push_back({"a readable copy", "plain", ECopy::kText, own, "", true});
    table.push_back({"a good copy as long as a form can be", "plain", ECopy::kText,
                     padded(own, kMostFormBytes), "", true});
    // The form reader ends a line's text at a NUL: blanks, a NUL and text
    // are a blank line, which it passes over, wherever the form begins.
    std::string const blankWithNul = std::string("     \0", 6) + "This is a note, not a form.\n";
    table.push_back({"a blank line with a NUL first, then the form, over 64 KiB", "plain", ECopy::kText,
                     padded(blankWithNul + own, 100 * 1024), "", true});

    for (Row const& row : table)
    {
        SCOPED_TRACE(std::string(row.what) + " (" + row.way + ")");
        Session const s = RunHost(row.way, row.copy, row.text, row.length);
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
        // Nothing read beyond what a clean run reads and a form's text of
        // the row's size (a MiB spare for what a refusal itself reads).
        EXPECT_GE(s.BytesRead(), 0) << s.Describe();
        EXPECT_LT(s.BytesRead(), clean.BytesRead() + (1 << 20) + (long long)row.text.size())
            << "more was read than a clean run reads";
        // A refusal unread reads what a clean run reads, give or take a few
        // hundred bytes.
        if (row.unread)
        {
            EXPECT_LT(s.BytesRead(), clean.BytesRead() + 64 * 1024) << "the copy was read";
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
