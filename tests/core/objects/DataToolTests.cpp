// The data-set checking tool over a fixture folder and archive.

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/objects/ObjectTestHelpers.h"

namespace
{
// qvdata built with the test family of classes (tests/CMakeLists.txt).
std::string ToolPath()
{
    // The directory is compiled in, so the tests run the tool of the build they belong to and not
    // one found on the search path.
    return std::string(NIMBREL_BINARY_DIR) + "/tests/qvdata_test_classes";
}
} // namespace

// The stages share one folder and build on each other: a good set, then a broken file added, then
// that file removed and an untidy one put in. Moving a stage changes the counts that the summary
// lines are compared with.
TEST(DataTool, ChecksAFolderAndReportsASeededBadFileWithItsPath)
{
    // X_OK asks whether this process may execute the file, so a build without the tool skips the
    // test instead of failing each run of it.
    if (access(ToolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvdata is not built";
    std::string const folder = TempDir() + "/dataset";
    mkdir(folder.c_str(), 0700);
    mkdir((folder + "/GUI Forms").c_str(), 0700);
    WriteWholeFile(folder + "/GUI Forms/main.guiform.txt", ReadWholeFile(GoldenPath("form.guiform.txt")));
    WriteWholeFile(folder + "/record.txt", ReadWholeFile(GoldenPath("record.txt")));
    // This file and the next hold no object text. The summary below counts 2 of the 4 files and no
    // failure, so both must be passed over even though their names end in .txt.
    WriteWholeFile(folder + "/Settings.txt", "Volume=3\r\n");
    WriteWholeFile(folder + "/Read me.txt", "Notes for the people who author this set.\r\n");

    // With --quiet the files that pass get no line of their own, which is why the summary can be
    // compared as the whole output.
    ChildResult const good = RunProgram({ToolPath(), "--quiet", folder});
    EXPECT_EQ(0, good.exitCode) << good.out << good.err;
    EXPECT_EQ("2 object files checked, 0 failed\n", good.out);

    std::string const bad = folder + "/GUI Forms/broken.guiform.txt";
    // The braces are balanced and the outer class is right, so the only thing to object to is the
    // class of the Child value.
    WriteWholeFile(bad, "CTestRecord\r\n{\r\n\tChild=CTestStranger\r\n\t{\r\n\t}\r\n}\r\n");
    ChildResult const failing = RunProgram({ToolPath(), "--quiet", folder});
    EXPECT_EQ(1, failing.exitCode);
    // The path is expected twice: once in the tool's own FAIL prefix and once inside the reader's
    // message. The count goes from 2 to 3 because the good files are still checked beside the bad
    // one.
    EXPECT_EQ("FAIL " + bad +
                  ": Invalid class type: Tried to use a CTestStranger for a Child when a CTestLeaf is "
                  "expected. Last file opened = \"" +
                  bad + "\"\n3 object files checked, 1 failed\n",
              failing.out);

    // --rewrite puts files that load into canonical form.
    unlink(bad.c_str());
    // The ending is in capitals here. The file must still be taken for an object file, or the
    // rewrite would never reach it.
    std::string const messy = folder + "/messy.FONT.TXT";
    // This loads but is not canonical: bare line feeds, spaces for the indent and no Weight line.
    WriteWholeFile(messy, "CTestLeaf\n{\n  Leaf Name=x\n}\n");
    ChildResult const rewrite = RunProgram({ToolPath(), "--quiet", "--rewrite", folder});
    EXPECT_EQ(0, rewrite.exitCode) << rewrite.out;
    // The canonical form has CR LF line ends and a tab indent, and it writes Weight=5 although the
    // input gave no weight.
    EXPECT_EQ("CTestLeaf\r\n{\r\n\tLeaf Name=x\r\n\tWeight=5\r\n}\r\n", ReadWholeFile(messy));

    ChildResult const usage = RunProgram({ToolPath()});
    // Status 2 is kept apart from 1: here nothing was named to check, while 1 means that a check
    // or a rewrite failed.
    EXPECT_EQ(2, usage.exitCode);
}

// A misspelt property name loaded as if all were fine, and --rewrite then
// dropped that line and every comment line.
TEST(DataTool, UnknownNamesAreWarnedAboutAndRewritesThatWouldLoseLinesAreRefused)
{
    if (access(ToolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvdata is not built";
    std::string const text = "CTestLeaf\r\n{\r\n\tLeaf Nmae=typo\r\n\tWeight=5\r\n}\r\n";
    std::string const commented = "CTestLeaf\r\n{\r\n\tthe weight is a guess\r\n\tWeight=5\r\n}\r\n";
    // The same misspelt text gives status 0 with no option, where it is only a warning, and status
    // 1 under --strict or --rewrite.
    struct Case
    {
        std::vector<std::string> options;
        std::string file;
        int status;
        // This is searched for within the output, so a row gives only the telling part and leaves
        // out the path before it.
        char const* says;
        bool rewritten;
    } const cases[] = {
        {{}, text, 0, ":3: unknown property \"Leaf Nmae\" of class CTestLeaf\n", false},
        {{"--strict"}, text, 1, ":3: unknown property \"Leaf Nmae\" of class CTestLeaf\n", false},
        {{"--rewrite"}, text, 1, ": not rewritten: it would lose 1 line(s) from line 3", false},
        {{"--rewrite"}, commented, 1, ": not rewritten: it would lose 1 line(s) from line 3", false},
        {{"--strict"}, commented, 0, "1 object files checked, 0 failed\n", false},
        // After an unknown name the reader looks ahead for a block to skip;
        // later warnings still name their own lines.
        {{}, "CTestLeaf\r\n{\r\n\tLeaf Nmae=typo\r\n\tWeight=5\r\n\r\n\tWieght=6\r\n}\r\n", 0,
         ":6: unknown property \"Wieght\" of class CTestLeaf\n", false},
    };
    for (Case const& c : cases)
    {
        std::string const folder = TempDir() + "/names";
        // The result is not looked at, so a folder that already exists serves again for the next
        // row.
        mkdir(folder.c_str(), 0700);
        std::string const path = folder + "/leaf.FONT.TXT";
        WriteWholeFile(path, c.file);
        std::vector<std::string> argv = {ToolPath(), "--quiet"};
        // The row's options go in after --quiet and before the folder, which stays the last
        // argument.
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(folder);
        ChildResult const r = RunProgram(argv);
        EXPECT_EQ(c.status, r.exitCode) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
        // Compared byte for byte in each row, so a refused rewrite that had already cut or changed
        // the file would show.
        EXPECT_EQ(c.file, ReadWholeFile(path)) << "the file is left as it was";
        // Without this a leaf left over could be counted in the next row, and the row that expects
        // "1 object files checked" relies on there being one.
        unlink(path.c_str());
    }
}

// A class line that names no class the engine can make is reported with its
// file, line and name (the engine's own report only asks for a reinstall),
// and a byte-order mark before the name is named as the cause.
TEST(DataTool, AClassLineThatNamesNoClassIsReportedWithItsFileLineAndName)
{
    if (access(ToolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvdata is not built";
    struct Case
    {
        char const* what;
        // In the byte-order mark row the literal is split after \xBF on purpose. C is a
        // hexadecimal digit, so without the split it would be read as part of the escape.
        std::string file;
        std::string says; // after "FAIL <path>"
    } const cases[] = {
        {"typing slip", "CTestRecrod\r\n{\r\n}\r\n",
         ":1: unknown class \"CTestRecrod\" (no class of the engine has that name)\n"},
        {"after blank lines", "\r\n  \r\nCTestRecrod\r\n{\r\n}\r\n", ":3: unknown class \"CTestRecrod\""},
        {"byte-order mark", "\xEF\xBB\xBF" "CTestRecord\r\n{\r\n}\r\n",
         ":1: unknown class \"CTestRecord\" after a UTF-8 byte-order mark (the bytes EF BB BF, which some editors "
         "save at the start of a file): the engine reads the mark as part of the class name; save the file "
         "without it\n"},
        {"abstract class", "CClassThatCanNotBeConstructedOrDerivedFrom\r\n{\r\n}\r\n",
         ":1: class \"CClassThatCanNotBeConstructedOrDerivedFrom\" cannot be made from a file (it is abstract)\n"},
        {"blank file", "\r\n\r\n", ": no class line: the file is empty or blank\n"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const folder = TempDir() + "/classes";
        mkdir(folder.c_str(), 0700);
        std::string const path = folder + "/main.guiform.txt";
        WriteWholeFile(path, c.file);
        ChildResult const r = RunProgram({ToolPath(), "--quiet", folder});
        EXPECT_EQ(1, r.exitCode) << r.out << r.err;
        // The prefix, path and message are joined before the search, so the message must follow
        // the path directly. That is why each row's text begins with a colon.
        EXPECT_NE(std::string::npos, r.out.find("FAIL " + path + c.says)) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("reinstall")) << r.out;
        // A file with no class line still counts as an object file that was checked and failed; it
        // is not passed over as if it were plain text.
        EXPECT_NE(std::string::npos, r.out.find("1 object files checked, 1 failed\n")) << r.out;
        unlink(path.c_str());
    }
}

TEST(DataTool, ChecksTheMembersOfAStoredArchive)
{
    // This test needs two programs: qzip packs the folder and the tool then reads the archive, so
    // it is skipped when either is absent.
    std::string const qzip = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (access(ToolPath().c_str(), X_OK) != 0 || access(qzip.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvdata or qzip is not built";
    std::string const folder = TempDir() + "/packedset";
    mkdir(folder.c_str(), 0700);
    mkdir((folder + "/Resources").c_str(), 0700);
    WriteWholeFile(folder + "/Resources/main.guiform.txt", ReadWholeFile(GoldenPath("form.guiform.txt")));
    WriteWholeFile(folder + "/Resources/Settings.txt", "Volume=3\r\n");
    std::string const good = TempDir() + "/packedset.zip";
    // Asserted, because without the archive the checks that follow would say nothing about the
    // tool.
    ASSERT_EQ(0, RunProgram({qzip, "create", good, folder}).exitCode);
    ChildResult const checked = RunProgram({ToolPath(), good});
    EXPECT_EQ(0, checked.exitCode) << checked.out << checked.err;
    // Members are named as archive path, colon, then the path inside the packed folder. Without
    // --quiet a good member gets an ok line with its class, and Settings.txt is again left out of
    // the count.
    EXPECT_EQ("ok   " + good + ":Resources/main.guiform.txt (CTestForm)\n1 object files checked, 0 failed\n",
              checked.out);

    // A member without its closing brace.
    WriteWholeFile(folder + "/Resources/cut.guiform.txt", "CTestForm\r\n{\r\n");
    // The folder still holds the good form, so this second archive has both members and the
    // summary must say 2 checked, 1 failed.
    std::string const bad = TempDir() + "/packedbad.zip";
    ASSERT_EQ(0, RunProgram({qzip, "create", bad, folder}).exitCode);
    ChildResult const failing = RunProgram({ToolPath(), "--quiet", bad});
    EXPECT_EQ(1, failing.exitCode);
    // A find result of 0 means the output begins with this line, so nothing may be printed before
    // the failure.
    EXPECT_EQ(0u, failing.out.find("FAIL " + bad + ":Resources/cut.guiform.txt: ")) << failing.out;
    EXPECT_NE(std::string::npos, failing.out.find("2 object files checked, 1 failed\n"));

    // An archive that cannot be opened ends with status 2, unlike one that opens and holds a bad
    // member.
    ChildResult const missing = RunProgram({ToolPath(), TempDir() + "/no-such-archive.zip"});
    EXPECT_EQ(2, missing.exitCode);
}

// Archives of other writers: members whose names differ only in letter case
// are each checked (and the collision reported), members skipped for names
// that lead out of the folder fail the check, and a compressed archive is
// refused with the tool's status and how to store it, never by ending it.
TEST(DataTool, ArchivesOfOtherWritersAreCheckedMemberByMember)
{
    if (access(ToolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvdata is not built";
    std::string const good = "CTestLeaf\r\n{\r\n\tWeight=5\r\n}\r\n";
    // The same text as the good one without its closing brace. In the letter case row this tells
    // the two members apart: reading the first one twice would give no failure.
    std::string const cut = "CTestLeaf\r\n{\r\n\tWeight=5\r\n";
    struct Case
    {
        char const* label;
        // The script below takes these two at a time, so each list needs an even number of
        // entries.
        std::vector<std::string> members; // name, text, name, text...
        char const* method;
        int status;
        // Each text must occur somewhere in the output; their order is not checked.
        std::vector<std::string> says; // on either stream
    } const cases[] = {
        {"letter case",
         {"Fonts/Leaf.FONT.TXT", good, "Fonts/leaf.FONT.TXT", cut},
         "stored",
         1,
         {"FAIL ", ":Fonts/leaf.FONT.TXT: malformed", "2 object files checked, 1 failed, 1 warnings",
          "WARN ", "Fonts/leaf.FONT.TXT and Fonts/Leaf.FONT.TXT differ only in letter case; the engine reads "
                   "Fonts/Leaf.FONT.TXT"}},
        {"dot parts", {"./Fonts/Leaf.FONT.TXT", good}, "stored", 0, {":Fonts/Leaf.FONT.TXT (CTestLeaf)"}},
        {"leaves its folder",
         {"Fonts/Leaf.FONT.TXT", good, "../Evil.FONT.TXT", good},
         "stored",
         1,
         {"1 member skipped: its name leads out of the archive's folder", "1 object files checked, 1 failed"}},
        {"compressed", {"Fonts/Leaf.FONT.TXT", good}, "deflated", 2, {"compressed", "zip -0"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string const archive = TempDir() + "/other.zip";
        // After -c, Python puts the first extra argument in sys.argv[1]. So the archive is 1, the
        // method is 2 and the name and text pairs start at 3. The zipfile module accepts names
        // such as "../Evil.FONT.TXT", which this test needs.
        std::vector<std::string> argv = {PythonProgram(), "-c",
                                         "import sys, zipfile\n"
                                         "m = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else zipfile.ZIP_DEFLATED\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w', m) as z:\n"
                                         "    for i in range(3, len(sys.argv), 2):\n"
                                         "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                                         archive, c.method};
        argv.insert(argv.end(), c.members.begin(), c.members.end());
        ASSERT_EQ(0, RunProgram(argv).exitCode);
        ChildResult const r = RunProgram({ToolPath(), archive});
        // Asserted before the status is compared, since an exit status means something only for a
        // process that ended by exiting.
        ASSERT_TRUE(r.exited) << r.Describe();
        EXPECT_EQ(c.status, r.exitCode) << r.out << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("SYSTEM MESSAGE")) << r.out;
        for (std::string const& text : c.says)
            EXPECT_NE(std::string::npos, (r.out + r.err).find(text)) << text << "\n" << r.out << r.err;
        unlink(archive.c_str());
    }
}

// A rewrite the system refuses says why: under a file-size limit the
// canonical text cannot be written, and the tool names the write's error and
// leaves the file as it was; with room enough the same file is rewritten.
TEST(DataTool, ARewriteTheSystemRefusesNamesTheWritesError)
{
    if (access(ToolPath().c_str(), X_OK) != 0)
        GTEST_SKIP() << "qvdata is not built";
    std::string const messy = "CTestLeaf\n{\n  Leaf Name=x\n}\n";
    std::string const canonical = "CTestLeaf\r\n{\r\n\tLeaf Name=x\r\n\tWeight=5\r\n}\r\n";
    // The canonical text takes 42 bytes, so a limit of 16 stops it and one of 1048576 does not.
    // The expected message is built with strerror(EFBIG), so it follows the wording of the system
    // the test runs on.
    struct Case
    {
        char const* what;
        unsigned long limit; // bytes a file may take
        int status;
        std::string says;
        std::string after;
    } const cases[] = {
        {"a limit below the canonical text", 16, 1,
         ": could not be rewritten in canonical form: " + std::string(strerror(EFBIG)) + "\n", messy},
        {"room enough", 1u << 20, 0, "1 object files checked, 0 failed\n", canonical},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const folder = TempDir() + "/limited";
        mkdir(folder.c_str(), 0700);
        std::string const path = folder + "/leaf.FONT.TXT";
        // The untidy text is 28 bytes, itself above the smaller limit; it can be written because
        // the test does so itself, outside the limited run.
        WriteWholeFile(path, messy);
        ChildResult const r = RunProgramUnderFileSizeLimit({ToolPath(), "--quiet", "--rewrite", folder}, c.limit);
        EXPECT_EQ(c.status, r.exitCode) << r.Describe() << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
        EXPECT_EQ(c.after, ReadWholeFile(path));
        unlink(path.c_str());
        // rmdir removes only an empty folder, so it has to come after the unlink.
        rmdir(folder.c_str());
    }
}
