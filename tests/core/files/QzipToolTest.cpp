#include "ZipTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

// The archive tool builds archives that standard tools accept, lists them
// and finds damage.
TEST(QzipTool, CreateListCheck)
{
    std::string tool = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (!TempDir::Exists(tool))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    dir.WriteFile("src/Frames/a.tga", "frame");
    dir.WriteFile("src/-old/b.txt", "old");
    dir.WriteFile("src/Forms/main.form", std::string(5000, 'f'));
    std::string archive = dir.Path("data.qzd");

    ChildResult create = RunProgram({tool, "create", archive, dir.Path("src"), "--qz"});
    EXPECT_EQ(create.exitCode, 0) << create.err;
    EXPECT_TRUE(UnzipAccepts(archive));
    EXPECT_EQ(PythonCheck(archive), "ok");
    std::string bytes = TempDir::ReadFile(archive);
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), "QZ\x05\x06");

    ChildResult list = RunProgram({tool, "list", archive});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("  -old/b.txt\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("      5000  "), std::string::npos) << list.out;

    ChildResult check = RunProgram({tool, "check", archive});
    EXPECT_EQ(check.exitCode, 0) << check.out;

    size_t at = bytes.find("frame");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'F';
    dir.WriteFile("data.qzd", bytes);
    check = RunProgram({tool, "check", archive});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("bad CRC: Frames/a.tga"), std::string::npos) << check.out;

    EXPECT_EQ(RunProgram({tool, "bogus"}).exitCode, 2);
}

// A folder that is missing or not a folder builds no archive: an empty or
// partial data set must not look like success.
TEST(QzipTool, CreateRefusesWhatIsNotAReadableFolder)
{
    std::string tool = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (!TempDir::Exists(tool))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    dir.WriteFile("src/a.txt", "a");
    struct Case
    {
        std::string source;
        char const* reason;
    } const cases[] = {
        {dir.Path("nowhere"), "cannot read the folder"},
        {dir.Path("src/a.txt"), "cannot read the folder"},
    };
    for (Case const& c : cases)
    {
        std::string archive = dir.Path("out.zip");
        ChildResult create = RunProgram({tool, "create", archive, c.source});
        EXPECT_EQ(create.exitCode, 1) << c.source;
        EXPECT_NE(create.err.find(c.reason), std::string::npos) << create.err;
        EXPECT_FALSE(TempDir::Exists(archive)) << c.source;
    }
}

// The end record counts at most 65,535 members: a larger archive (ZIP64, as
// Python writes it) is refused with its reason, never read cut short.
TEST(QzipTool, ArchivesOfMoreThan65535MembersAreRefused)
{
    std::string tool = std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
    if (!TempDir::Exists(tool))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    struct Case
    {
        int members;
        int status;
        char const* says;
    } const cases[] = {
        {65535, 0, "65535 members, ok"},
        {70000, 1, "more than 65,535 members"},
    };
    TempDir dir;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.members);
        std::string archive = dir.Path("many.zip");
        ChildResult made = RunProgram({PythonProgram(), "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for i in range(int(sys.argv[2])):\n"
                                       "        z.writestr('m%d' % i, '')\n",
                                       archive, std::to_string(c.members)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ChildResult check = RunProgram({tool, "check", archive});
        EXPECT_EQ(check.exitCode, c.status) << check.out << check.err;
        EXPECT_NE((check.out + check.err).find(c.says), std::string::npos) << check.out << check.err;
        ChildResult list = RunProgram({tool, "list", archive});
        EXPECT_EQ(list.exitCode, c.status);
        CZipArchive zip;
        EXPECT_EQ(zip.OpenArchive(archive.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED), c.status == 0);
        EXPECT_EQ(zip.GetRefusal().empty(), c.status == 0);
    }
}

namespace
{
std::string QzipTool()
{
    return std::string(NIMBREL_BINARY_DIR) + "/tools/qzip";
}
} // namespace

// Names other writers store ("./a.txt", a Shift-JIS trail byte 0x5C) list
// and check as the archive serves them; a member skipped for a name that
// leaves its folder shows in the exit status, and is no damage.
TEST(QzipTool, NamesOfOtherWritersAndSkippedMembers)
{
    if (!TempDir::Exists(QzipTool()))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    struct Case
    {
        char const* label;
        Members members;
        int status;
        std::vector<char const*> says;     // in list and check output
        std::vector<char const*> saysNot; // in neither
    } const cases[] = {
        {"dot parts", {{"./a.txt", "a"}, {"./sub/b.txt", "b"}}, 0, {"  a.txt\n", "  sub/b.txt\n", "2 members, ok"},
         {"skipped", "damaged"}},
        {"Shift-JIS", {{"@@.txt", "a"}, {"x/@@.txt", "b"}}, 0, {"  \x95\x5c.txt\n", "2 members, ok"},
         {"skipped", "damaged"}},
        {"leaves its folder", {{"a.txt", "a"}, {"../evil.txt", "e"}}, 1,
         {"  a.txt\n", "1 member skipped", "1 members"}, {"damaged", "  ../evil.txt\n", "  evil.txt\n"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string archive = dir.Path("names.zip");
        ASSERT_EQ(PythonArchive(archive, c.members).exitCode, 0);
        std::string bytes = TempDir::ReadFile(archive);
        for (size_t at = bytes.find("@@"); at != std::string::npos; at = bytes.find("@@", at))
            bytes.replace(at, 2, "\x95\x5c");
        dir.WriteFile("names.zip", bytes);
        ASSERT_EQ(PythonCheck(archive), "ok");
        ChildResult list = RunProgram({QzipTool(), "list", archive});
        ChildResult check = RunProgram({QzipTool(), "check", archive});
        EXPECT_EQ(list.exitCode, c.status) << list.out << list.err;
        EXPECT_EQ(check.exitCode, c.status) << check.out << check.err;
        std::string both = list.out + list.err + check.out + check.err;
        for (char const* text : c.says)
            EXPECT_NE(both.find(text), std::string::npos) << text << "\n" << both;
        for (char const* text : c.saysNot)
            EXPECT_EQ(both.find(text), std::string::npos) << text << "\n" << both;
    }
}

// Two members whose names differ only in letter case: each is checked by its
// own record (the archive is sound, as unzip says) and the collision is
// reported with the member the engine reads.
TEST(QzipTool, CheckReadsEveryMemberByItsOwnRecordAndWarnsOfNamesInOtherCase)
{
    if (!TempDir::Exists(QzipTool()))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    std::string archive = dir.Path("case.zip");
    ASSERT_EQ(PythonArchive(archive, {{"Frames/Logo.txt", "upper"}, {"Frames/logo.txt", "lower"}}).exitCode, 0);
    ASSERT_TRUE(UnzipAccepts(archive));
    ChildResult check = RunProgram({QzipTool(), "check", archive});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("bad CRC"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(": 2 members, ok\n"), std::string::npos) << check.out;
    EXPECT_NE(check.err.find("Frames/logo.txt and Frames/Logo.txt differ only in letter case; the engine reads "
                             "Frames/Logo.txt"),
              std::string::npos)
        << check.err;

    // A damaged second member is still found.
    std::string bytes = TempDir::ReadFile(archive);
    bytes[bytes.find("lower")] = 'L';
    dir.WriteFile("case.zip", bytes);
    check = RunProgram({QzipTool(), "check", archive});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("bad CRC: Frames/logo.txt\n"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("bad CRC: Frames/Logo.txt"), std::string::npos) << check.out;
}

// Archives the engine cannot read are refused by the tool with its own
// status and the reason, never through the engine's fatal report.
TEST(QzipTool, UnreadableLayoutsAreRefusedWithTheirReason)
{
    if (!TempDir::Exists(QzipTool()))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    dir.WriteFile("src/a.txt", std::string(200, 'a'));
    struct Case
    {
        char const* label;
        std::vector<std::string> zipOptions;
        std::vector<char const*> says;
    } const cases[] = {
        {"deflated", {"-9"}, {"compressed", "zip -0"}},
        {"encrypted", {"-0", "-P", "secret"}, {"encrypted"}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string archive = dir.Path("x.zip");
        unlink(archive.c_str());
        std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec zip -q \"$@\"", "sh",
                                         dir.Path("src")};
        argv.insert(argv.end(), c.zipOptions.begin(), c.zipOptions.end());
        argv.push_back(archive);
        argv.push_back("a.txt");
        ASSERT_EQ(RunProgram(argv).exitCode, 0);
        for (char const* command : {"list", "check"})
        {
            ChildResult r = RunProgram({QzipTool(), command, archive});
            EXPECT_EQ(r.exitCode, 1) << command << " " << r.Describe() << r.out << r.err;
            EXPECT_EQ(r.out.find("SYSTEM MESSAGE"), std::string::npos) << r.out;
            for (char const* text : c.says)
                EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        }
    }
}

// Encrypted archives are refused as encrypted, whatever their method field
// says: a WinZip AES member (method 99, its real method "stored" in its
// extra field), strong encryption (flag bit 6) over a deflated member, and
// a central directory that is itself encrypted (described only by the
// second version of the 64-bit end record). Storing them uncompressed, or
// without zip64 records, would change nothing.
TEST(QzipTool, EncryptedArchivesAreRefusedAsEncrypted)
{
    if (!TempDir::Exists(QzipTool()))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    // Salt, password check, "cipher text", authentication code.
    std::string const aesData = std::string(16, 's') + "pv" + "hidden" + std::string(10, 'm');
    // AE-2, vendor "AE", AES-256, actual method 0 (stored).
    std::string const aesExtra = std::string("\x01\x99\x07\x00\x02\x00" "AE\x03\x00\x00", 11);
    struct Case
    {
        char const* label;
        std::function<void(std::string const&)> make;
        char const* says;
    } const cases[] = {
        {"WinZip AES, stored",
         [&](std::string const& p) { ASSERT_EQ(RawArchive(p, {{"a.txt", aesData, 99, 0x1, aesExtra}}).exitCode, 0); },
         "encrypted members"},
        {"WinZip AES without the encryption flag",
         [&](std::string const& p) { ASSERT_EQ(RawArchive(p, {{"a.txt", aesData, 99, 0, aesExtra}}).exitCode, 0); },
         "encrypted members"},
        {"strong encryption, deflated",
         [&](std::string const& p) { ASSERT_EQ(RawArchive(p, {{"a.txt", "xyz", 8, 0x41, ""}}).exitCode, 0); },
         "encrypted members"},
        {"encrypted central directory",
         [&](std::string const& p)
         {
             ChildResult made = RunProgram(
                 {PythonProgram(), "-c",
                  "import sys, struct\n"
                  "data = b'hidden'\n"
                  // A masked local header: flags encrypted, strong, masked (bit 13).
                  "out = struct.pack('<IHHHHHIIIHH', 0x04034b50, 62, 0x2041, 0, 0, 0, 0, 0, 0, 8, 0)"
                  " + b'00000001' + data\n"
                  "cd = len(out)\n"
                  // The directory's decryption header, then its encrypted bytes.
                  "out += struct.pack('<H', 16) + bytes(16) + struct.pack('<IHHHHI', 0, 3, 0x6610, 256, 1, 0)"
                  " + bytes(range(64))\n"
                  "size = len(out) - cd\n"
                  "z64 = len(out)\n"
                  "out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44 + 28, 62, 62, 0, 0, 1, 1, size, cd)\n"
                  "out += struct.pack('<HQQHHHHH', 0, size, size, 0x6610, 256, 1, 0, 0)\n"
                  "out += struct.pack('<IIQI', 0x07064b50, 0, z64, 1)\n"
                  "out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0)\n"
                  "open(sys.argv[1], 'wb').write(out)\n",
                  p});
             ASSERT_EQ(made.exitCode, 0) << made.err;
         },
         "its central directory is encrypted"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string const archive = dir.Path("secret.zip");
        c.make(archive);
        EXPECT_FALSE(UnzipAccepts(archive));
        for (char const* command : {"list", "check"})
        {
            ChildResult r = RunProgram({QzipTool(), command, archive});
            EXPECT_EQ(r.exitCode, 1) << command << " " << r.Describe() << r.out << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << command << "\n" << r.err;
            for (char const* wrong : {"compressed", "zip -0", "zip64"})
                EXPECT_EQ(r.err.find(wrong), std::string::npos) << command << "\n" << r.err;
        }
        unlink(archive.c_str());
    }
}

// A member skipped for its name is named, with its own reason: a name longer
// than the engine reads, or one holding a NUL, does not lead anywhere.
TEST(QzipTool, SkippedMembersAreNamedWithTheirOwnReason)
{
    if (!TempDir::Exists(QzipTool()))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    std::string const longName = std::string(1100, 'n') + ".txt";
    struct Case
    {
        char const* label;
        std::string stored;
        std::string shown; // as the warning names it
        char const* reason;
    } const cases[] = {
        {"1,104-byte name", longName, std::string(60, 'n') + "...", "its name is longer than 1,023 bytes"},
        {"1,023-byte name is read", std::string(1019, 'k') + ".txt", "", nullptr},
        {"NUL in the name", std::string("bad\0name.txt", 12), "bad\\x00name.txt", "its name holds a NUL byte"},
        {"leaves its folder", "../evil.txt", "../evil.txt", "its name leads out of the archive's folder"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string const archive = dir.Path("names.zip");
        ASSERT_EQ(RawArchive(archive, {{"a.txt", "a", 0, 0, ""}, {c.stored, "b", 0, 0, ""}}).exitCode, 0);
        for (char const* command : {"list", "check"})
        {
            ChildResult r = RunProgram({QzipTool(), command, archive});
            EXPECT_EQ(r.exitCode, c.reason ? 1 : 0) << command << " " << r.Describe() << r.out << r.err;
            if (!c.reason)
            {
                EXPECT_EQ(r.err, "") << command;
                continue;
            }
            EXPECT_NE(r.err.find("skipped the member \"" + c.shown + "\": " + c.reason), std::string::npos)
                << command << "\n" << r.err;
            EXPECT_NE(r.out.find("1 member skipped"), std::string::npos) << command << "\n" << r.out;
            if (c.stored[0] != '.')
            {
                EXPECT_EQ(r.err.find("leads out"), std::string::npos) << command << "\n" << r.err;
            }
        }
        unlink(archive.c_str());
    }
}

// An archive whose end record or comment is cut short is damaged, as unzip
// says, though the engine still finds its members from the start of the file.
TEST(QzipTool, AnArchiveCutShortAtItsEndIsDamaged)
{
    if (!TempDir::Exists(QzipTool()))
        GTEST_SKIP() << "the qzip tool is not built in " << NIMBREL_BINARY_DIR;
    TempDir dir;
    struct Case
    {
        char const* label;
        char const* comment;
        size_t cut;        // bytes taken off the end
        int unzipStatus;   // unzip -t
        char const* says;  // null: whole
    } const cases[] = {
        {"whole", "", 0, 0, nullptr},
        {"end record cut by 10 bytes", "", 10, 9, "its end record is cut short: 10 of its 22 bytes are missing"},
        {"end record cut by 1 byte", "", 1, 9, "its end record is cut short: 1 of its 22 bytes are missing"},
        {"end record cut to its signature", "", 18, 9,
         "its end record is cut short: 18 of its 22 bytes are missing"},
        {"comment cut by 5 bytes", "0123456789", 5, 1, "its comment is cut short: 5 of its 10 bytes are missing"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string const archive = dir.Path("cut.zip");
        ASSERT_EQ(PythonArchive(archive, {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}, "stored", c.comment).exitCode,
                  0);
        std::string const bytes = TempDir::ReadFile(archive);
        dir.WriteFile("cut.zip", bytes.substr(0, bytes.size() - c.cut));
        EXPECT_EQ(RunProgram({"unzip", "-t", archive}).exitCode, c.unzipStatus);

        ChildResult list = RunProgram({QzipTool(), "list", archive});
        ChildResult check = RunProgram({QzipTool(), "check", archive});
        EXPECT_NE(list.out.find("  sub/b.txt\n"), std::string::npos) << list.out << list.err;
        EXPECT_EQ(list.exitCode, c.says ? 1 : 0) << list.out << list.err;
        EXPECT_EQ(check.exitCode, c.says ? 1 : 0) << check.out << check.err;
        EXPECT_NE(check.out.find(c.says ? ": 2 members, damaged\n" : ": 2 members, ok\n"), std::string::npos)
            << check.out;
        if (c.says)
        {
            for (ChildResult const* r : {&list, &check})
                EXPECT_NE(r->err.find(std::string("is damaged: ") + c.says), std::string::npos) << r->err;
        }
    }
}
