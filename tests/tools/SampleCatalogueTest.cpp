// The sample catalogue in the built Lumaro.dat: every item a menu session
// requires is there, every picture, animation, embedded form and page the
// layout form names exists, and a scripted tour through the real library
// shows every page and ends with the return button.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string Build(std::string const& relative)
{
    return std::string(NIMBREL_BINARY_DIR) + "/" + relative;
}

std::string Source(std::string const& relative)
{
    return std::string(NIMBREL_SOURCE_DIR) + "/" + relative;
}

std::string const kBundle = "sample/Bundle/CrystalReef.app";

// The members of the packed set, from the archive tool's listing.
std::set<std::string> Members()
{
    ChildResult r =
        RunProgram({Build("tools/qzip"), "list", Build(kBundle + "/Contents/Resources/Lumaro.dat")});
    std::set<std::string> names;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
    {
        // size, date, time, then the name (which may hold blanks)
        std::istringstream fields(line);
        std::string size, date, time;
        fields >> size >> date >> time;
        std::string name;
        std::getline(fields, name);
        size_t const start = name.find_first_not_of(' ');
        if (start != std::string::npos)
            names.insert(name.substr(start));
    }
    return names;
}

// The values of every "<key>=" line of a form file.
std::vector<std::string> Values(std::string const& text, std::string const& key)
{
    std::vector<std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t const start = line.find_first_not_of('\t');
        if (start != std::string::npos && line.compare(start, key.size() + 1, key + "=") == 0)
            values.push_back(line.substr(start + key.size() + 1));
    }
    return values;
}

TEST(SampleCatalogue, EveryItemASessionRequiresIsPacked)
{
    std::set<std::string> const members = Members();
    ASSERT_FALSE(members.empty()) << "Lumaro.dat is not built";
    for (char const* required : {
             "Cache/Resources/Frames/Purchase_Background.Frame",
             "Cache/Resources/Frames/BrandingLogoHolder.Frame",
             "Cache/Resources/Sequences/MousePointer.Sequence",
             "Cache/Resources/Sequences/MouseText.Sequence",
             "Cache/Resources/Sequences/MouseFinger.Sequence",
             "Resources/Fonts/Lumaro Main 1024.FONT.TXT",
             "Resources/!default.ttf",
             "Resources/QVManagerData.managerinfo.txt",
             "Resources/Lumaro.version.txt",
             "Resources/QVReferralLayout.guiform.txt",
             "Resources/Skin Themes/Plain.RAzadavSkin",
         })
        EXPECT_EQ(members.count(required), 1u) << required;
    // Pictures and animations are listed from their cache files only when
    // no source is present anywhere under Resources.
    for (std::string const& name : members)
    {
        EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0) << name;
        EXPECT_EQ(name.find("/-"), std::string::npos) << name;
    }
    // The session's background is the 720 x 540 design.
    ChildResult info =
        RunProgram({Build("tools/qvimage/qvimage"), "info",
                    Build("sample/catalogue/data/Cache/Resources/Frames/Purchase_Background.Frame")});
    EXPECT_NE(info.out.find("width 720, height 540"), std::string::npos) << info.out << info.err;
    // Every sequence file name is unique.
    std::set<std::string> sequences;
    for (std::string const& name : members)
        if (name.rfind("Cache/Resources/Sequences/", 0) == 0)
        {
            EXPECT_TRUE(sequences.insert(name.substr(name.find_last_of('/') + 1)).second) << name;
        }
}

TEST(SampleCatalogue, TheLayoutFormStartsWithAPageAndNamesOnlyItemsThatExist)
{
    std::set<std::string> const members = Members();
    ASSERT_FALSE(members.empty());
    bool exists = false;
    std::string const layout =
        TempDir::ReadFile(Source("sample/catalogue/Resources/QVReferralLayout.guiform.txt"), &exists);
    ASSERT_TRUE(exists);
    std::string const footer =
        TempDir::ReadFile(Source("sample/catalogue/Resources/QVCatalogueFooter.guiform.txt"));
    std::vector<std::string> const fields = Values(layout, "Field");
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.front(), "CFormFrameControl") << "the first top-level control is a page";
    // Pages are the top-level controls: their names are at three tabs.
    std::set<std::string> pages;
    {
        std::istringstream in(layout);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("\t\t\tControl Name=", 0) == 0)
                pages.insert(line.substr(16, line.find('\r') == std::string::npos ? std::string::npos
                                                                                  : line.find('\r') - 16));
    }
    EXPECT_EQ(pages.size(), fields.size());
    EXPECT_EQ(pages.count("LastUpdateFailed"), 1u);
    for (std::string const& text : {layout, footer})
    {
        for (char const* key : {"Image File Name", "Default Image Name", "Hover Image Name",
                                "Press Image Name", "Disable Image Name"})
            for (std::string const& picture : Values(text, key))
                EXPECT_EQ(members.count("Cache/Resources/Frames/" + picture + ".Frame"), 1u)
                    << key << " " << picture;
        for (std::string const& sequence : Values(text, "Sequence File Name"))
            EXPECT_EQ(members.count("Cache/Resources/Sequences/" + sequence + ".Sequence"), 1u) << sequence;
        for (std::string const& form : Values(text, "Embedded Form File Name"))
            EXPECT_EQ(members.count("Resources/" + form + ".guiform.txt"), 1u) << form;
        for (std::string const& page : Values(text, "Page To Switch To"))
            EXPECT_EQ(pages.count(page), 1u) << page;
    }
    // A modal page and texts with the menu window's tokens.
    EXPECT_FALSE(Values(layout, "Is Modal Window").empty());
    EXPECT_NE(layout.find("<%ApplicationName%>"), std::string::npos);
    EXPECT_NE(layout.find("<%LumaroVersionNumber%>"), std::string::npos);
}

TEST(SampleCatalogue, ATourThroughTheRealLibraryShowsEveryPageAndReturnsToTheGame)
{
    TempDir dir;
    auto press = [](int x, int y)
    {
        std::string const at = std::to_string(x) + " " + std::to_string(y);
        return "move " + at + "\ndown " + at + "\nwait 0.1\nup " + at + "\nwait 0.2\n";
    };
    std::string script = "wait 0.2\ndump " + dir.Path("start.png") + "\n";
    // Each game tile opens its page; "All games" returns.
    int const tiles[] = {105, 275, 445, 615};
    for (int i = 0; i < 4; ++i)
        script += press(tiles[i], 230) + "dump " + dir.Path("game" + std::to_string(i) + ".png") + "\n" +
                  press(60, 512);
    // The About page over the start page, closed again; then back to the game.
    script += press(465, 512) + "dump " + dir.Path("about.png") + "\n" + press(490, 322) + press(620, 512);
    ChildResult r = RunProgram({Build("tools/qvhost/qvhost"), "--session", "720x540", "--script",
                                dir.WriteFile("tour.txt", script), Build(kBundle)},
                               std::string(), 180);
    ASSERT_TRUE(r.exited) << r.Describe() << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("session complete\n"), std::string::npos) << r.err;
    // Every page differs from the start page and from the others.
    std::vector<std::string> shots;
    for (char const* name : {"start.png", "game0.png", "game1.png", "game2.png", "game3.png", "about.png"})
    {
        bool written = false;
        shots.push_back(TempDir::ReadFile(dir.Path(name), &written));
        EXPECT_TRUE(written) << name;
    }
    for (size_t i = 0; i < shots.size(); ++i)
        for (size_t j = i + 1; j < shots.size(); ++j)
            EXPECT_NE(shots[i], shots[j]) << i << " and " << j << " show the same picture";
}

// The start screen's revision line shows the launcher's "App Version
// String", the About page the version number of the application's data set:
// both tell the player the game's version, so they are one number.
TEST(SampleCatalogue, TheStartScreenAndTheAboutPageTellOneVersion)
{
    std::string const resources = Build(kBundle + "/Contents/Resources/");
    std::vector<std::string> const revision =
        Values(TempDir::ReadFile(resources + "QVW_002.wdt"), "App Version String");
    ChildResult r = RunProgram({"unzip", "-p", resources + "Application.dat", "Resources/Application.version.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    std::vector<std::string> const version = Values(r.out, "Version Number");
    ASSERT_EQ(revision.size(), 1u);
    ASSERT_EQ(version.size(), 1u) << r.out;
    EXPECT_EQ(revision[0], version[0]);
}
} // namespace

TEST(SampleTools, ATemporaryAKilledRunLeftBesideItsOutputGoesWithTheNextRun)
{
    // A killed qvimage or qvseq leaves its hidden temporary file beside the
    // output; the next run writing that output removes it at once (no
    // writer holds it), however new it is. A file of the user's whose name
    // merely starts with the output's stays.
    TempDir dir;
    struct
    {
        char const* tool;
        std::vector<std::string> argv; // the output is dir/out.*
        char const* output;
    } const runs[] = {
        {"qvimage",
         {Build("tools/qvimage/qvimage"), "build", Build("sample/pointers/source/-MouseText/IBeam.tga"), "-o",
          dir.Path("out.Frame")},
         "out.Frame"},
        {"qvseq", {Build("tools/qvseq/qvseq"), Build("sample/pointers/source/-MouseText"), dir.Path("out.seq")},
         "out.seq"},
    };
    for (auto const& run : runs)
    {
        SCOPED_TRACE(run.tool);
        std::string const left = dir.WriteFile(std::string(".") + run.output + ".~nimbreltmp.Ab12Cd", "half written");
        std::string const users = dir.WriteFile(std::string(".") + run.output + ".backup", "the user's");
        ChildResult r = RunProgram(run.argv);
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        EXPECT_TRUE(TempDir::Exists(dir.Path(run.output)));
        EXPECT_FALSE(TempDir::Exists(left));
        EXPECT_EQ(TempDir::ReadFile(users), "the user's");
    }
}

TEST(SampleTools, UnderAFileSizeLimitAToolThatCannotWriteItsOutputSaysWhyAndLeavesNoTemporary)
{
    // Under "ulimit -f" the kernel's SIGXFSZ ended each tool at its first
    // write past the limit, with its hidden temporary file left behind; then
    // each said it "cannot write" without why.
    TempDir dir;
    dir.WriteFile("members/one.txt", std::string(4000, 'x'));
    std::string const picture = Build("sample/pointers/source/-MouseText/IBeam.tga");
    struct
    {
        char const* what;
        std::vector<std::string> argv; // the output is dir/out.*
        char const* output;
        std::string said; // the tool's report
    } const runs[] = {
        {"qvimage build",
         {Build("tools/qvimage/qvimage"), "build", picture, "-o", dir.Path("out.Frame")},
         "out.Frame",
         "qvimage: " + dir.Path("out.Frame") + ": cannot be written: File too large\n"},
        {"qvimage png", {Build("tools/qvimage/qvimage"), "png", picture, dir.Path("out.png")}, "out.png",
         "qvimage: " + dir.Path("out.png") + ": cannot be written: File too large\n"},
        {"qvseq", {Build("tools/qvseq/qvseq"), Build("sample/pointers/source/-MouseText"), dir.Path("out.seq")},
         "out.seq", "qvseq: cannot write: " + dir.Path("out.seq") + ": File too large\n"},
        {"qzip create", {Build("tools/qzip"), "create", dir.Path("out.zip"), dir.Path("members")}, "out.zip",
         "qzip: cannot write " + dir.Path("out.zip") + ": File too large\n"},
        // The script ends before the session does: status 1 whatever is written.
        {"qvhost's session",
         {Build("tools/qvhost/qvhost"), "--session", "720x540", "--script",
          dir.WriteFile("dump.txt", "dump " + dir.Path("out.png") + "\n"), Build("Porterun/StubEngine.so")},
         "out.png", "qvhost: dump " + dir.Path("out.png") + ": cannot write " + dir.Path("out.png") + ": File too large"},
    };
    for (auto const& run : runs)
    {
        SCOPED_TRACE(run.what);
        ChildResult const r = RunProgramUnderFileSizeLimit(run.argv, 64);
        EXPECT_TRUE(r.exited) << r.Describe() << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.Describe() << r.err;
        EXPECT_NE(r.err.find(run.said), std::string::npos) << r.err;
        EXPECT_FALSE(TempDir::Exists(dir.Path(run.output)));
        for (std::string const& name : TempDir::List(dir.Path()))
            EXPECT_EQ(name.find(".~nimbreltmp."), std::string::npos) << name << " is left";
    }
}
