// A failed read of the library's own data set, as a C host written from the
// header alone meets it (update_host, with no package): initialised, the
// menu session entered and frames drawn while every read of the installed
// "Lumaro.dat" fails from some point of the session's start on. An object
// whose read failed is not there: a session that needs it ends the process
// by the fatal report, never by a signal, and nothing draws it. One failed
// read that a later read makes again still lets the session run.
#include "HostOutput.h"
#include "LibraryHost.h"
#include "NeededRecords.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
int const kApplicationID = 4321;
int const kFrames = 5;
// Runs at the same time: each is a sanitizer build's host with its own
// bundle, and the machine may have two cores.
size_t const kRunsAtOnce = 4;

// The bundles of the runs, each with its own home: the host is given its
// bundle's home in its environment, so that runs that go on at the same
// time never share a settings store or a cache.
class Bundles
{
public:
    explicit Bundles(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            m_Bundles.push_back(std::make_unique<LibraryBundle>());
            m_Bundles.back()->AddBuiltSampleDataSets();
        }
    }
    ~Bundles()
    {
        // Each home put back the environment the one before it set.
        while (!m_Bundles.empty())
            m_Bundles.pop_back();
    }

    LibraryBundle& operator[](size_t i) const { return *m_Bundles[i]; }

    // The host on bundle i with the ways given, bounded in time.
    ChildResult Run(size_t i, std::string const& way) const
    {
        LibraryBundle& bundle = *m_Bundles[i];
        TempHome& home = bundle.Home();
        return RunProgram({"env", "HOME=" + home.Home(), "XDG_DATA_HOME=" + home.DataHome(),
                           "XDG_CONFIG_HOME=" + home.ConfigHome(), "NIMBREL_SHARED_DIR=" + home.SharedDir(),
                           std::string(NIMBREL_BINARY_DIR) + "/tests/api_update_host", bundle.LibraryPath(),
                           std::to_string(kApplicationID), way},
                          "", 180);
    }

private:
    std::vector<std::unique_ptr<LibraryBundle>> m_Bundles;
};

// The host's runs with these ways, each on its own bundle (made ready first
// by prepare, when given), a few at a time; one result a way.
std::vector<ChildResult> RunAll(Bundles const& bundles, std::vector<std::string> const& ways,
                                std::function<void(size_t)> const& prepare = nullptr)
{
    std::vector<ChildResult> results(ways.size());
    for (size_t first = 0; first < ways.size(); first += kRunsAtOnce)
    {
        std::vector<std::future<ChildResult>> running;
        for (size_t i = first; i < ways.size() && i < first + kRunsAtOnce; ++i)
            running.push_back(std::async(std::launch::async,
                                         [&bundles, &ways, &prepare, i]
                                         {
                                             if (prepare)
                                                 prepare(i);
                                             return bundles.Run(i, ways[i]);
                                         }));
        for (size_t i = 0; i < running.size(); ++i)
            results[first + i] = running[i].get();
    }
    return results;
}

std::vector<ChildResult> RunAll(std::vector<std::string> const& ways)
{
    return RunAll(Bundles(ways.size()), ways);
}

bool SessionRan(ChildResult const& r)
{
    return r.exited && r.exitCode == 0 && LineOf(r.out, "frames ") == "frames " + std::to_string(kFrames);
}

// The header's fatal report: its line on standard output, then exit status
// 255, or 1 for a font file that cannot be read.
bool EndedByTheFatalReport(ChildResult const& r)
{
    return r.exited && (r.exitCode == 255 || r.exitCode == 1) && !LineOf(r.out, "SYSTEM MESSAGE: ").empty() &&
           LineOf(r.out, "frames ").empty();
}

std::string Failing(std::string const& nth)
{
    return "frames:" + std::to_string(kFrames) + ",fail-call:read:host:/Lumaro.dat:" + nth + ":" +
           std::to_string(EIO);
}
} // namespace

TEST(SessionDataReadFailure, AnObjectWhoseReadFailedEndsTheSessionByTheFatalReportNeverBySignal)
{
    ScopedEnv const frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
    // A clean start first: how many reads of the set it makes, over which
    // the point where they begin to fail is swept.
    ChildResult const clean = Bundles(1).Run(0, Failing("1000000+"));
    ASSERT_TRUE(SessionRan(clean)) << clean.Describe() << clean.out << clean.err.substr(0, 4000);
    ASSERT_EQ(LineOf(clean.out, "failed calls "), "failed calls 0") << clean.out;
    int const reads = std::stoi(LineOf(clean.out, "matching calls ").substr(15));
    ASSERT_GT(reads, 16) << clean.out;

    // From the first read on, and through the start in steps: the fonts,
    // the records, the pictures of the first frames; the last step past
    // every read the clean start made.
    int const points = 16;
    std::vector<std::string> ways;
    for (int i = 0; i < points; ++i)
        ways.push_back(Failing(std::to_string(1 + i * reads / (points - 1)) + "+"));
    std::vector<ChildResult> const results = RunAll(ways);
    int ran = 0, reported = 0;
    for (size_t i = 0; i < ways.size(); ++i)
    {
        ChildResult const& r = results[i];
        SCOPED_TRACE(ways[i]);
        EXPECT_TRUE(SessionRan(r) || EndedByTheFatalReport(r)) << r.Describe() << "\n"
                                                               << r.out << r.err.substr(0, 4000);
        ran += SessionRan(r);
        reported += EndedByTheFatalReport(r);
    }
    // Failing from the first read on, the session cannot run; failing only
    // after every read it needs, it does.
    EXPECT_TRUE(EndedByTheFatalReport(results.front())) << results.front().out;
    EXPECT_GT(reported, 1);
    EXPECT_GT(ran, 0);
}

TEST(SessionDataReadFailure, OneFailedReadThatALaterReadMakesAgainStillRunsTheSession)
{
    // The first read of one record in the session fails once, the record
    // picked by the file it is read from: a file of its own in the disk's
    // data folder (taken out of "Lumaro.dat"), or a patch archive beside
    // the library that holds it alone. A later read makes it again (the
    // file layer's own, or the list's next use of a record that did not
    // load), and the session runs with one failed call.
    ScopedEnv const frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
    enum class EWhere
    {
        DataFolder, // "Lumaro/<member>" beside the library
        Patch       // the only member of "Patch.QZD" beside the library
    };
    struct Row
    {
        char const* member; // path in the staged set
        EWhere where;
    };
    std::vector<Row> const table = {
        {"Resources/QVCatalogueFooter.guiform.txt", EWhere::DataFolder},
        {"Resources/Fonts/Plain Text.FONT.TXT", EWhere::DataFolder},
        {"Resources/Frames/CatalogueEmberKeepTile.txt", EWhere::DataFolder},
        {"Cache/Resources/Frames/Purchase_Background.Frame", EWhere::Patch},
        {"Cache/Resources/Frames/CatalogueEmberKeepTile.Frame", EWhere::Patch},
    };
    Bundles const bundles(table.size());
    auto const layOut = [&bundles, &table](size_t i)
    {
        Row const& row = table[i];
        std::string const source = BuiltSampleStage("Lumaro") + "/" + row.member;
        if (row.where == EWhere::Patch)
        {
            PackDataSet(bundles[i].Resources() + "/Patch.QZD", {{row.member, TempDir::ReadFile(source)}});
            return;
        }
        TempDir stage;
        std::filesystem::copy(BuiltSampleStage("Lumaro"), stage.Path(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::remove(stage.Path() + "/" + row.member);
        bundles[i].AddSampleDataSet("Lumaro.dat", stage.Path());
        std::string const onDisk = bundles[i].Resources() + "/Lumaro/" + row.member;
        std::filesystem::create_directories(std::filesystem::path(onDisk).parent_path());
        std::filesystem::copy_file(source, onDisk);
    };
    std::vector<std::string> ways;
    for (Row const& row : table)
        ways.push_back(
            "frames:" + std::to_string(kFrames) + ",fail-call:read:host:" +
            (row.where == EWhere::Patch ? std::string("/Patch.QZD") : "/Lumaro/" + std::string(row.member)) +
            ":1:" + std::to_string(EIO));
    std::vector<ChildResult> const results = RunAll(bundles, ways, layOut);
    for (size_t i = 0; i < table.size(); ++i)
    {
        ChildResult const& r = results[i];
        SCOPED_TRACE(table[i].member);
        EXPECT_TRUE(SessionRan(r)) << r.Describe() << "\n" << r.out << r.err.substr(0, 4000);
        EXPECT_EQ(LineOf(r.out, "failed calls "), "failed calls 1") << r.out;
    }
}

TEST(SessionDataReadFailure, AnObjectTheSessionNeedsThatIsThereButDoesNotLoadEndsItByTheFatalReport)
{
    // The same objects not there without a failed call: every file of the
    // item in the installed set cut short. As a missing one, it ends the
    // session by the report naming it, before any frame is drawn from it;
    // no call failed, so the report names none.
    ScopedEnv const frameTime("NIMBREL_TEST_FRAME_SECONDS", "0.083");
    std::vector<NeededRecord> table;
    for (NeededRecord const& record : NeededRecords())
        if (record.contentRead)
            table.push_back(record);
    Bundles const bundles(table.size());
    auto const cutItem = [&bundles, &table](size_t i)
    {
        TempDir stage;
        std::filesystem::copy(BuiltSampleStage("Lumaro"), stage.Path(),
                              std::filesystem::copy_options::recursive);
        int cut = 0;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(stage.Path()))
        {
            if (!entry.is_regular_file() || entry.path().string().find(table[i].part) == std::string::npos)
                continue;
            // An object's text ends after its opening brace; a cache's bytes
            // in the middle.
            std::string const bytes = TempDir::ReadFile(entry.path().string());
            size_t const brace = bytes.find("{\r\n");
            std::filesystem::resize_file(entry.path(),
                                         brace != std::string::npos ? brace + 3 : bytes.size() / 2);
            ++cut;
        }
        if (cut == 0)
            throw std::runtime_error(std::string("no file of the stage holds ") + table[i].part);
        bundles[i].AddSampleDataSet("Lumaro.dat", stage.Path());
    };
    std::vector<ChildResult> const results =
        RunAll(bundles, std::vector<std::string>(table.size(), "frames:" + std::to_string(kFrames)), cutItem);
    for (size_t i = 0; i < table.size(); ++i)
    {
        ChildResult const& r = results[i];
        SCOPED_TRACE(table[i].name);
        EXPECT_TRUE(r.exited && r.exitCode == 255) << r.Describe() << "\n" << r.out << r.err.substr(0, 4000);
        std::string const report = LineOf(r.out, "SYSTEM MESSAGE: ");
        EXPECT_EQ(report.rfind("SYSTEM MESSAGE: Fatal Not Found Error ... ", 0), 0u) << r.out;
        EXPECT_NE(report.find(std::string("\"") + table[i].name + "\""), std::string::npos) << r.out;
        EXPECT_EQ(report.find("The system failed"), std::string::npos) << r.out;
        EXPECT_EQ(LineOf(r.out, "frames "), "") << r.out;
    }
}
