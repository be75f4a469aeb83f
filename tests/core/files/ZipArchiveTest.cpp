/*
 * Checks the zip code from both sides: archives from the engine's writer, Python and the zip
 * command are mounted and read back, then members are rewritten, appended and written from
 * scratch. Damaged archives are made by cutting or flipping bytes of a good one, and runs expected
 * to reach the fatal report happen in a child process. An opened member counts as in use until its
 * buffer is released, and a rewrite or append reaches the archive only when its CFile is closed.
 * Expected offsets are summed from the zip record sizes: 30 bytes for a local header, 46 for a
 * directory record, 22 for the end record.
 */
#include "ZipTestSupport.h"

#include "core/files/CFileAppendedToZipArchiveFileBuf.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/CRC32.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Covers members at the top and two folders deep, names that start with a dash, which a command
// line could take for options, a member of 70000 bytes, too long for a 16-bit length, and one with
// no bytes at all.
const Members kNested = {
    {"top.txt", "top level"}, {"Frames/a.tga", "frame a"},   {"Frames/Deep/b.tga", std::string(70000, 'b')},
    {"-old/c.txt", "old"},    {"Frames/-x/d.tga", "dashed"}, {"empty.bin", ""}};

std::string FileBytes(std::string const& path)
{
    return TempDir::ReadFile(path);
}

// Opens each member by name and compares its whole content. The mount is put straight in front of
// the name, so it must bring its own slash. A failed ASSERT returns from this helper only; the
// calling test goes on.
void ExpectMembers(CZipArchive& archive, Members const& members, char const* mount, char const* label)
{
    for (auto const& m : members)
    {
        std::string name = std::string(mount) + m.first;
        CFileBuf* source = archive.OpenAFileWithinArchive(name.c_str(), FILEMODE_READ);
        ASSERT_NE(source, nullptr) << label << " " << name;
        CFile file;
        // The CFile takes over the source and releases it when it goes out of scope, which is why
        // callers can expect an open member count of 0 afterwards.
        file.Open(source, FILEMODE_READ);
        std::string data(file.GetLength(), 0);
        // For an empty member this asks for 0 bytes; &data[0] is still valid then, as it points at
        // the string's terminator.
        EXPECT_EQ(file.Read(&data[0], (unsigned)data.size()), data.size());
        EXPECT_EQ(data, m.second) << label << " " << name;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Reading archives written by three different writers
// ---------------------------------------------------------------------------

TEST_F(TreeTest, ReadsArchivesOfTheWriterPythonAndTheZipCommand)
{
    TempDir dir;
    std::string own = dir.Path("own.zip"), python = dir.Path("python.zip"), command = dir.Path("command.zip");
    ASSERT_TRUE(WriteArchive(own, kNested));
    ASSERT_TRUE(PythonArchive(python, kNested).exitCode == 0);
    // The zip command packs a folder on disk, so the same members are first written out as files.
    // This also gives its archive folder records, which the entry count below must leave out.
    for (auto const& m : kNested)
        dir.WriteFile("src/" + m.first, m.second);
    ASSERT_TRUE(ZipCommandArchive(dir.Path("src"), command));

    for (std::string const& path : {own, python, command})
    {
        CZipArchive archive;
        ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED)) << path;
        EXPECT_EQ(archive.GetEntryCount(), kNested.size()) << path; // folder records are not members
        EXPECT_EQ(archive.GetSkippedMemberCount(), 0u);
        ExpectMembers(archive, kNested, "", path.c_str());
        // Names compare without case.
        CFileBuf* source = archive.OpenAFileWithinArchive("FRAMES/A.TGA", FILEMODE_READ);
        ASSERT_NE(source, nullptr);
        // This buffer was never given to a CFile, so the test deletes it itself. Without that the
        // member would still count as open on the next line.
        delete source;
        EXPECT_EQ(archive.GetOpenMemberCount(), 0u);
        EXPECT_TRUE(UnzipAccepts(path));
    }
    EXPECT_EQ(PythonCheck(own), "ok");
}

TEST_F(TreeTest, MountFolderPrefixesEveryName)
{
    TempDir dir;
    std::string path = dir.Path("a.zip");
    ASSERT_TRUE(WriteArchive(path, {{"a.txt", "A"}}));
    CZipArchive archive;
    // The mount folder is part of the name from here on: lookups need "sub/" in front, again in
    // any letter case, and the bare member name finds nothing.
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "sub/", false, FILEMODE_NAME_UNCHANGED));
    EXPECT_TRUE(archive.IsFileInArchive("sub/a.txt", 0));
    EXPECT_TRUE(archive.IsFileInArchive("SUB/A.TXT", 0));
    EXPECT_FALSE(archive.IsFileInArchive("a.txt", 0));
    EXPECT_EQ(archive.OpenAFileWithinArchive("a.txt", FILEMODE_READ), nullptr);
    ExpectMembers(archive, {{"a.txt", "A"}}, "sub/", "mounted");
}

TEST_F(TreeTest, EndRecordVariantsTrailersCommentsAndEmptyArchives)
{
    TempDir dir;
    Members members = {{"x.txt", "xx"}, {"y/z.txt", "zz"}};
    std::string plain = dir.Path("plain.zip");
    ASSERT_TRUE(WriteArchive(plain, members));
    std::string bytes = FileBytes(plain);

    // Each case is a complete archive image and the end signature the reader should report for it.
    // Trailing bytes and a comment both push the end record away from the last 22 bytes, so the
    // reader has to search for it.
    struct Case
    {
        char const* name;
        std::string bytes;
        uint32_t end;
    };
    std::string qz = dir.Path("qz.zip");
    ASSERT_TRUE(WriteArchive(qz, members, ZIP_END_SIGNATURE_QZ));
    std::string commented = dir.Path("comment.zip");
    ASSERT_EQ(PythonArchive(commented, members, "stored", "an archive comment").exitCode, 0);
    Case cases[] = {
        {"trailer 0 FF FF", bytes + "0\xFF\xFF", ZIP_END_SIGNATURE},
        {"trailer 0 alone", bytes + "0", ZIP_END_SIGNATURE},
        {"QZ end record", FileBytes(qz), ZIP_END_SIGNATURE_QZ},
        {"archive comment", FileBytes(commented), ZIP_END_SIGNATURE},
    };
    for (Case const& c : cases)
    {
        // The same file is overwritten for each case; the archive of the previous round has gone
        // out of scope by then.
        std::string path = dir.WriteFile("case.zip", c.bytes);
        CZipArchive archive;
        ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED)) << c.name;
        EXPECT_EQ(archive.GetEndSignature(), c.end) << c.name;
        ExpectMembers(archive, members, "", c.name);
    }

    std::string empty = dir.Path("empty.zip");
    ASSERT_TRUE(WriteArchive(empty, {}));
    // An archive without members is nothing but its end record of 22 bytes. It opens successfully
    // and simply finds no names.
    EXPECT_EQ(FileBytes(empty).size(), 22u);
    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(empty.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(archive.GetEntryCount(), 0u);
    EXPECT_EQ(archive.OpenAFileWithinArchive("x.txt", FILEMODE_READ), nullptr);
    // unzip copes with the engine's own end record because a standard one stands before it and
    // carries it as a comment.
    EXPECT_TRUE(UnzipAccepts(qz));
}

TEST_F(TreeTest, MemberNamesThatLeaveTheirFolderAreSkippedAndCounted)
{
    TempDir dir;
    std::string path = dir.Path("names.zip");
    // Ten members, written by Python so that the names reach the archive without passing the
    // engine's own name check. The 1024-byte name is one byte longer than the reader takes.
    Members members = {{"ok.txt", "fine"},      {"../evil.txt", "x"}, {"/abs.txt", "x"},
                       {"a/../../b", "x"},      {"C:drive.txt", "x"}, {"back\\slash", "x"},
                       {"ctl\x01.txt", "x"},    {"a//b", "x"},        {std::string(1024, 'n'), "x"},
                       {"fine/also.txt", "yes"}};
    ASSERT_EQ(PythonArchive(path, members).exitCode, 0);
    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
    // A backslash, a control character and an empty part cannot leave the folder.
    EXPECT_EQ(archive.GetEntryCount(), 5u);
    // Skipped are "../evil.txt", "/abs.txt", "a/../../b", "C:drive.txt" and the 1024-byte name.
    // The archive still opens, and the other five are served; "a//b" is found as "a/b", with the
    // empty part dropped.
    EXPECT_EQ(archive.GetSkippedMemberCount(), 5u);
    ExpectMembers(archive,
                  {{"ok.txt", "fine"}, {"fine/also.txt", "yes"}, {"back\\slash", "x"}, {"ctl\x01.txt", "x"},
                   {"a/b", "x"}},
                  "", "names");

    // This check is stricter than the reader in one way: "." parts are refused here, while reading
    // an archive drops them from the name. A colon after two letters passes, unlike the drive-like
    // "C:drive.txt" above. A trailing slash passes too, so a caller that wants no folder names has
    // to refuse them itself.
    struct NameCase
    {
        char const* name;
        bool safe;
    } names[] = {{"a/b.txt", true}, {"dir/", true},   {".hidden", true}, {"..", false},
                 {"./a", false},    {"a/./b", false}, {"", false},       {"ab:c", true}};
    for (NameCase const& n : names)
        EXPECT_EQ(IsSafeZipMemberName(n.name, strlen(n.name)), n.safe) << n.name;
}

TEST_F(TreeTest, CompressedMembersEndTheProcess)
{
    // The report names the file that was opened, also when it was found
    // under a name in other letter case.
    struct Case
    {
        // The name the archive is created under, which the report must show.
        char const* onDisk;
        // The name passed to OpenArchive; in the second case it differs from the file only in
        // letter case.
        char const* asked;
    } const cases[] = {{"deflated.zip", "deflated.zip"}, {"Lumaro.dat", "Lumaro.DAT"}};
    TempDir dir;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.asked);
        std::string path = dir.Path(c.onDisk);
        ASSERT_EQ(PythonArchive(path, {{"a.txt", std::string(100, 'a')}}, "deflated").exitCode, 0);
        std::string asked = dir.Path(c.asked);
        // Opening the archive ends the process, so it runs in a child whose exit code and output
        // can be inspected. In this process it would take the whole test run down.
        ChildResult r = RunInChild(
            [&]
            {
                CZipArchive archive;
                archive.OpenArchive(asked.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED);
            });
        EXPECT_EQ(r.exitCode, 255) << r.Describe();
        // The path in the message is built from the name on disk, not from the one asked for. The
        // comparison is exact, so a change of wording or spacing in the report fails here.
        EXPECT_EQ(r.out,
                  "SYSTEM MESSAGE: Compressed Zip File Found ... " + path +
                      " has been created using an unsupported type of compression.  All zip archives must be "
                      "created with compression set to none or a type of compression supported by the game "
                      "engine.\n");
    }
}

TEST_F(TreeTest, DamagedDeferredArchiveIsFatalOnFirstUse)
{
    TempDir dir;
    std::string path = dir.WriteFile("broken.zip", "this is not an archive at all, not even close");
    CZipArchive archive;
    // With the deferral flag set, OpenArchive succeeds without looking at the file, so a broken
    // archive is not noticed here.
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 1, "", true, FILEMODE_NAME_UNCHANGED));
    EXPECT_FALSE(archive.HoldsOpenFile()); // nothing is touched before first use
    // The first lookup is what reads the directory. By then the caller has already been told that
    // the archive opened, so the failure is fatal rather than a null result.
    ChildResult r = RunInChild([&] { archive.OpenAFileWithinArchive("a.txt", FILEMODE_READ); });
    EXPECT_EQ(r.exitCode, 255) << r.Describe();
    EXPECT_EQ(r.out, "SYSTEM MESSAGE: FATAL ERROR IN ZIP ... There is something wrong with " + path +
                         ".  It may be an empty or damaged archive.\n");
    // Without deferral the same archive simply does not open.
    CZipArchive direct;
    EXPECT_FALSE(direct.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
}

// ---------------------------------------------------------------------------
// Damaged archives: never a crash, only a clean failure or the fatal report
// ---------------------------------------------------------------------------

namespace
{
// Mounts, lists and reads everything; returns the number of bytes read.
size_t MountAndReadAll(std::string const& path)
{
    // Goes through the entry table and opens each member by its name, the way a caller would, so
    // damage to either the directory or a local header is met on the way.
    CZipArchive archive;
    // An archive that does not open counts as 0 bytes, the same as one without members.
    if (!archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
        return 0;
    size_t total = 0;
    for (unsigned i = 0; i < archive.GetEntryCount(); ++i)
    {
        // The name is copied, so it does not depend on the entry table while the member is being
        // opened.
        std::string name = archive.GetEntry(i).name;
        CFileBuf* source = archive.OpenAFileWithinArchive(name.c_str(), FILEMODE_READ);
        // A member can be listed and still not open, for example when its local header is damaged.
        // The sweep goes on with the next one.
        if (!source)
            continue;
        CFile file;
        file.Open(source, FILEMODE_READ);
        char buffer[256];
        // Read returns 0 at the end of the member, which ends the loop; an empty member ends it at
        // once.
        while (unsigned got = file.Read(buffer, sizeof buffer))
            total += got;
    }
    return total;
}
} // namespace

TEST_F(TreeTest, TruncatedArchivesFailCleanly)
{
    TempDir dir;
    std::string path = dir.Path("t.zip");
    ASSERT_TRUE(WriteArchive(path, {{"one.txt", "first member"}, {"two/two.txt", "second"}, {"3", "third"}}));
    std::string bytes = FileBytes(path);
    // Tries each length from 0 up to one byte short of the whole file, so a cut falls at each
    // position of the headers, data, directory and end record.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        std::string cut = dir.WriteFile("cut.zip", bytes.substr(0, length));
        size_t read = MountAndReadAll(cut);
        // The members hold 12 + 6 + 5 = 23 bytes. A cut archive may still serve some or all of
        // them, so 23 is an upper limit here; reading more would mean that data was made up.
        EXPECT_LE(read, 23u) << length;
    }
    // The uncut archive gives exactly 23, which shows that the limit above is measured against a
    // helper that really reads.
    EXPECT_EQ(MountAndReadAll(path), 23u);
}

// A member whose local header is damaged does not open, through the shared
// handle or one of its own, and leaves nothing in use: no member counted, a
// deferred archive's file closed again, the other members still served.
TEST_F(TreeTest, AMemberWithADamagedLocalHeaderLeavesNothingInUse)
{
    TempDir dir;
    std::string path = dir.Path("d.zip");
    ASSERT_TRUE(WriteArchive(path, {{"bad.txt", "unreadable"}, {"good.txt", "fine"}}));
    std::string bytes = FileBytes(path);
    // Makes sure that byte 0 belongs to the first local header. The directory stays intact, so the
    // archive opens and lists bad.txt, and the damage shows only when that member is opened.
    ASSERT_EQ(LE32(bytes, 0), ZIP_LOCAL_SIGNATURE); // the first member's header opens the file
    bytes[0] = 'X';
    dir.WriteFile("d.zip", bytes);
    for (bool defer : {false, true})
        for (unsigned mode : {(unsigned)FILEMODE_READ, FILEMODE_READ | FILEMODE_OWN_HANDLE})
        {
            CZipArchive archive;
            ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", defer, FILEMODE_NAME_UNCHANGED));
            EXPECT_EQ(archive.OpenAFileWithinArchive("bad.txt", mode), nullptr) << defer << " " << mode;
            EXPECT_EQ(archive.GetOpenMemberCount(), 0u) << defer << " " << mode;
            // An archive opened at once keeps its file open for as long as it is mounted. A
            // deferred one holds it only while members are in use, so a failed open must let go of
            // it again.
            EXPECT_EQ(archive.HoldsOpenFile(), !defer) << defer << " " << mode;
            // The failed open must not spoil the handle or its position for the next member.
            ExpectMembers(archive, {{"good.txt", "fine"}}, "", "after the damaged member");
            EXPECT_EQ(archive.GetOpenMemberCount(), 0u) << defer << " " << mode;
        }
}

TEST_F(TreeTest, FlippedDirectoryBytesNeverCrash)
{
    TempDir dir;
    std::string path = dir.Path("f.zip");
    ASSERT_TRUE(WriteArchive(path, {{"one.txt", "first member"}, {"two/two.txt", "second"}}));
    std::string bytes = FileBytes(path);
    // The end record is the last 22 bytes and holds the directory offset at its byte 16, so it is
    // read 6 bytes before the end.
    uint32_t dirOffset = LE32(bytes, bytes.size() - 6);
    std::string flipped = dir.Path("flipped.zip");
    // The sweep covers the directory and the end record: 2 * 46 + 7 + 11 = 110 bytes, plus 22,
    // makes 132 offsets with three masks each, 396 variants in all.
    ChildResult r = RunInChild(
        [&]
        {
            // One child runs the whole sweep; a fatal report of one variant
            // is checked by running that variant again in its own child.
            for (size_t at = dirOffset; at < bytes.size(); ++at)
                for (int mask : {0x01, 0x80, 0xFF})
                {
                    std::string variant = bytes;
                    // The masks flip the lowest bit, the highest bit or the whole byte. Numbers
                    // thus become slightly wrong, hugely wrong or entirely different.
                    variant[at] = (char)(variant[at] ^ mask);
                    FILE* f = fopen(flipped.c_str(), "wb");
                    fwrite(variant.data(), 1, variant.size(), f);
                    // Closing flushes the variant to disk before the inner child opens it.
                    fclose(f);
                    // Each variant gets a process of its own, so a crash shows up as a child that
                    // did not exit normally instead of ending the sweep.
                    ChildResult one = RunInChild([&] { MountAndReadAll(flipped); });
                    // Whether the archive opened does not matter here: refusing it and reading it
                    // both count, as long as the child exits with 0 and prints nothing.
                    bool clean = one.exited && one.exitCode == 0 && one.out.empty();
                    // The one fatal report allowed is the one for compressed members, which a
                    // flipped method field can bring about. Exit code 255 with other text fails
                    // the sweep.
                    bool fatal = one.exited && one.exitCode == 255 &&
                                 one.out.rfind("SYSTEM MESSAGE: Compressed Zip File Found ... ", 0) == 0;
                    if (!clean && !fatal)
                    {
                        printf("offset %zu mask %d: %s %s\n", at, mask, one.Describe().c_str(),
                               one.err.c_str());
                        _exit(1);
                    }
                }
        },
        300);
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.out;
}

// ---------------------------------------------------------------------------
// Rewriting a member
// ---------------------------------------------------------------------------

TEST_F(TreeTest, RewrittenMiddleMemberMovesToTheEnd)
{
    TempDir dir;
    std::string path = dir.Path("w.zip");
    for (uint32_t end : {ZIP_END_SIGNATURE, ZIP_END_SIGNATURE_QZ})
    {
        // The archive is written anew for each end signature, because the first round leaves its
        // members in a different order.
        ASSERT_TRUE(WriteArchive(path, {{"a.txt", "AAAA"}, {"mid.txt", "old middle"}, {"z.txt", "ZZ"}}, end));
        CZipArchive archive;
        // The second argument of 1 permits rewriting; with 0 the same request is refused, as
        // RewritesThatWouldLoseDataAreRefused shows.
        ASSERT_TRUE(archive.OpenArchive(path.c_str(), 1, "", false, FILEMODE_NAME_UNCHANGED));
        uint32_t zBefore = archive.GetEntry(2).LocalHeaderOffset();

        CFileBuf* other = archive.OpenAFileWithinArchive("a.txt", FILEMODE_READ | FILEMODE_OWN_HANDLE);
        ASSERT_NE(other, nullptr);
        // An open member blocks the rewrite even though it reads through a handle of its own: the
        // rewrite moves data, and the offsets that member uses would no longer fit.
        EXPECT_EQ(archive.OpenAFileWithinArchive("mid.txt", FILEMODE_CREATE | FILEMODE_WRITE), nullptr);
        delete other;

        CFile member;
        // With the other member released, the same request now succeeds. The new content is held
        // back until Close, which the search below confirms.
        ASSERT_TRUE(member.Open(archive.OpenAFileWithinArchive("mid.txt", FILEMODE_CREATE | FILEMODE_WRITE),
                                FILEMODE_CREATE | FILEMODE_WRITE));
        EXPECT_EQ(FileBytes(path).find("new"), std::string::npos); // nothing written yet
        member.WriteString("new middle contents");
        EXPECT_TRUE(member.Close());

        std::string bytes = FileBytes(path);
        ASSERT_EQ(archive.GetEntryCount(), 3u);
        // Entries are fetched only after Close, since the rewrite rebuilds the table. z.txt has
        // moved up from index 2 to 1, and mid.txt now comes last.
        CFileEntry const& z = archive.GetEntry(1);
        CFileEntry const& mid = archive.GetEntry(2);
        EXPECT_STREQ(z.name.c_str(), "z.txt");
        // The gap left by the old member is closed, so z.txt moves down by that member's full
        // size: header 30, name 7, no extra field, data 10, together 47 bytes.
        EXPECT_EQ(z.LocalHeaderOffset(), zBefore - (30 + 7 + 0 + 10));
        EXPECT_STREQ(mid.name.c_str(), "mid.txt");
        EXPECT_EQ(mid.Crc(), CalculateCRC32("new middle contents", 19));
        // Byte 14 of a local header holds the CRC. It has to agree with the directory entry, or
        // other tools would report the member as damaged.
        EXPECT_EQ(LE32(bytes, mid.LocalHeaderOffset() + 14), mid.Crc());
        // mid.txt is the last member, so the directory starts right behind its header, name and 19
        // bytes of data.
        uint32_t dirStart = mid.LocalHeaderOffset() + 30 + 7 + 19;
        EXPECT_EQ(LE32(bytes, bytes.size() - 6), dirStart);
        EXPECT_EQ(LE32(bytes, bytes.size() - 22), end);
        // The engine's record follows a standard one that carries it as comment.
        EXPECT_EQ(bytes.size(), dirStart + 3 * 46 + 5 + 7 + 5 + (end == ZIP_END_SIGNATURE_QZ ? 44u : 22u));
        // Read through the same CZipArchive without reopening it, so the rebuilt table and file
        // handle have to be usable at once.
        ExpectMembers(archive, {{"a.txt", "AAAA"}, {"mid.txt", "new middle contents"}, {"z.txt", "ZZ"}}, "",
                      "rewritten");
        EXPECT_TRUE(UnzipAccepts(path));
        EXPECT_EQ(PythonCheck(path), "ok");
    }
}

TEST_F(TreeTest, RewritesThatWouldLoseDataAreRefused)
{
    TempDir dir;
    std::string own = dir.Path("own.zip");
    ASSERT_TRUE(WriteArchive(own, {{"a.txt", "A"}}));
    CZipArchive readOnly;
    ASSERT_TRUE(readOnly.OpenArchive(own.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
    // This archive could be rewritten without loss; it is refused only because it was opened with
    // 0 as the second argument.
    EXPECT_EQ(readOnly.OpenAFileWithinArchive("a.txt", FILEMODE_CREATE | FILEMODE_WRITE), nullptr);

    // The zip command writes extra fields, which the directory writer would drop.
    dir.WriteFile("src/a.txt", "A");
    std::string command = dir.Path("command.zip");
    ASSERT_TRUE(ZipCommandArchive(dir.Path("src"), command));
    std::string before = FileBytes(command);
    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(command.c_str(), 1, "", false, FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(archive.OpenAFileWithinArchive("a.txt", FILEMODE_CREATE | FILEMODE_WRITE), nullptr);
    // A refusal must come before anything is written, so the file is compared byte for byte.
    EXPECT_EQ(FileBytes(command), before);

    // Folder records ("d/") are not in the entry table: a rewrite would drop
    // them from the archive.
    std::string folders = dir.Path("folders.zip");
    // Only the "d/" record stands in the way: b.txt, the member to be rewritten, is an ordinary
    // one.
    ASSERT_EQ(PythonArchive(folders, {{"d/", ""}, {"d/a.txt", "A"}, {"b.txt", "B"}}).exitCode, 0);
    std::string foldersBefore = FileBytes(folders);
    {
        // The archive is closed by the end of this block, so the comparison after it also catches
        // changes made on closing.
        CZipArchive withFolders;
        ASSERT_TRUE(withFolders.OpenArchive(folders.c_str(), 1, "", false, FILEMODE_NAME_UNCHANGED));
        EXPECT_EQ(withFolders.OpenAFileWithinArchive("b.txt", FILEMODE_CREATE | FILEMODE_WRITE), nullptr);
    }
    EXPECT_EQ(FileBytes(folders), foldersBefore);

    // A member read normally never writes into the archive.
    CFile member;
    ASSERT_TRUE(member.Open(archive.OpenAFileWithinArchive("a.txt", FILEMODE_READ), FILEMODE_READ));
    // The archive itself permits rewriting; the member's read mode alone makes Write take 0 bytes.
    EXPECT_EQ(member.Write("x", 1), 0u);
}

TEST_F(TreeTest, NoMemberOpensWhileARewriteIsPending)
{
    // The rewrite rebuilds the archive and its entry table on Close: a member
    // opened meanwhile would read through stale entries and offsets.
    TempDir dir;
    std::string path = dir.Path("p.zip");
    ASSERT_TRUE(WriteArchive(path, {{"a.txt", "AAAA"}, {"mid.txt", "old middle"}, {"z.txt", "ZZ"}}));
    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 1, "", false, FILEMODE_NAME_UNCHANGED));
    // Discard comes first on purpose: that round expects the original "AAAA", which the second
    // round replaces for good.
    for (bool keep : {false, true})
    {
        CFile member;
        ASSERT_TRUE(member.Open(archive.OpenAFileWithinArchive("a.txt", FILEMODE_CREATE | FILEMODE_WRITE),
                                FILEMODE_CREATE | FILEMODE_WRITE));
        member.WriteString("rewritten");
        // Reading through the shared handle, reading through a handle of its own and starting a
        // second rewrite are each refused. The cast gives the list items one common type, which
        // the braced list needs.
        for (unsigned mode : {(unsigned)FILEMODE_READ, FILEMODE_READ | FILEMODE_OWN_HANDLE,
                              FILEMODE_CREATE | FILEMODE_WRITE})
            EXPECT_EQ(archive.OpenAFileWithinArchive("z.txt", mode), nullptr) << mode;
        if (keep)
            EXPECT_TRUE(member.Close());
        else
            member.Discard();
        // Both ways of ending a rewrite have to release the member. If Discard left it counted,
        // the rewrite in the next round would be refused.
        EXPECT_EQ(archive.GetOpenMemberCount(), 0u);
        ExpectMembers(archive, {{"a.txt", keep ? "rewritten" : "AAAA"}, {"z.txt", "ZZ"}}, "", "after");
    }
}

// ---------------------------------------------------------------------------
// Appending a member
// ---------------------------------------------------------------------------

TEST_F(TreeTest, AppendAddsAMemberAndTheEngineEndRecord)
{
    TempDir dir;
    std::string path = dir.Path("app.zip");
    ASSERT_TRUE(WriteArchive(path, {{"a.txt", "AAAA"}}));
    std::string before = FileBytes(path);
    // Directory offset and size as they were before the append, taken from bytes 16 and 12 of the
    // 22-byte end record.
    uint32_t oldDirOffset = LE32(before, before.size() - 6), oldDirSize = LE32(before, before.size() - 10);

    CFile file;
    ASSERT_TRUE(file.Open(ZipFileOpenCreateAppendToArchive(path.c_str(), "new/b.txt"),
                          FILEMODE_CREATE | FILEMODE_WRITE));
    file.WriteString("appended");
    EXPECT_EQ(FileBytes(path), before); // the archive changes only on Close
    EXPECT_TRUE(file.Close());

    std::string after = FileBytes(path);
    std::string end = after.substr(after.size() - 22);
    EXPECT_EQ(end.substr(0, 4), "QZ\x05\x06");
    // The end record holds the member count twice, for this disk and for the whole archive; both
    // must go from 1 to 2.
    EXPECT_EQ(LE16(end, 8), 2);
    EXPECT_EQ(LE16(end, 10), 2);
    // The directory grows by one record of 46 bytes plus the 9 bytes of "new/b.txt".
    EXPECT_EQ(LE32(end, 12), oldDirSize + 46 + 9);
    // The new member is written where the old directory began, so the directory moves back by
    // header 30, name 9 and data 8. The local header checked on the next line therefore starts at
    // the old directory offset.
    EXPECT_EQ(LE32(end, 16), oldDirOffset + 30 + 9 + 8);
    EXPECT_EQ(LE32(after, oldDirOffset + 14), CalculateCRC32("appended", 8));
    EXPECT_TRUE(UnzipAccepts(path));
    EXPECT_EQ(PythonCheck(path), "ok");

    CZipArchive archive;
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED));
    EXPECT_EQ(archive.GetEndSignature(), ZIP_END_SIGNATURE_QZ);
    ExpectMembers(archive, {{"a.txt", "AAAA"}, {"new/b.txt", "appended"}}, "", "appended");

    // Refused: a name already present in any case, unsafe names, no end record.
    EXPECT_EQ(ZipFileOpenCreateAppendToArchive(path.c_str(), "A.TXT"), nullptr);
    EXPECT_EQ(ZipFileOpenCreateAppendToArchive(path.c_str(), "../x"), nullptr);
    std::string notZip = dir.WriteFile("not.zip", std::string(40, 'x'));
    EXPECT_EQ(ZipFileOpenCreateAppendToArchive(notZip.c_str(), "x"), nullptr);
    // None of the refused calls may have touched the archive.
    EXPECT_EQ(FileBytes(path), after);
}

TEST(ZipWriter, RefusesBadAndDuplicateNamesAndLeavesNothingBehind)
{
    TempDir dir;
    CZipWriter writer;
    ASSERT_TRUE(writer.Begin(dir.Path("w.zip").c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_TRUE(writer.AddMember("a.txt", "a", 1));
    // Refused as a duplicate: archives are searched without regard to case, so one of the two
    // members could not be reached by name.
    EXPECT_FALSE(writer.AddMember("A.TXT", "a", 1));
    EXPECT_FALSE(writer.AddMember("../a", "a", 1));
    // IsSafeZipMemberName accepts "dir/", so the writer refuses folder names on its own account.
    EXPECT_FALSE(writer.AddMember("dir/", "", 0));
    writer.Abandon();
    // The folder has to be empty: neither the target file nor a temporary one may remain, although
    // a.txt had been added successfully.
    EXPECT_TRUE(TempDir::List(dir.Path()).empty());
}

TEST(ZipWriter, NamesInUTF8CarryTheirFlagAndReadBackInOtherTools)
{
    // Without bit 11 unzip and Python read non-ASCII names in code page 437.
    struct Case
    {
        char const* name;
        // Expected flag bits: 0x800 is bit 11, set only for a name that is valid UTF-8 and goes
        // beyond ASCII. Plain ASCII does not need it, and for bytes that are not valid UTF-8 it
        // would be a false claim.
        uint16_t flag;
    } const cases[] = {
        {"plain.txt", 0},
        {"caf\xc3\xa9.txt", 0x800},
        {"\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.txt", 0x800},
        {"latin\xe9.txt", 0},      // a lone Latin-1 byte
        {"over\xc0\xaflong.txt", 0}, // an overlong '/'
        {"sur\xed\xa0\x80.txt", 0},  // a UTF-16 surrogate
        {"cut\xe6\x97", 0},          // a sequence cut short
    };
    TempDir dir;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZipNameEncodingFlag(c.name, strlen(c.name)), c.flag);
        std::string path = dir.Path("names.zip");
        ASSERT_TRUE(WriteArchive(path, {{c.name, "x"}}));
        std::string bytes = FileBytes(path);
        uint32_t dirOffset = LE32(bytes, bytes.size() - 6);
        // The flags stand at byte 6 of the local header and at byte 8 of the directory record.
        // Both copies have to agree, as a tool may look at either one.
        EXPECT_EQ(LE16(bytes, 6), c.flag) << "local header";
        EXPECT_EQ(LE16(bytes, dirOffset + 8), c.flag) << "central record";
    }
    std::string path = dir.Path("utf8.zip");
    // One name with the flag and one without in the same archive, since the flag is set for each
    // member separately.
    ASSERT_TRUE(WriteArchive(path, {{"caf\xc3\xa9.txt", "x"}, {"plain.txt", "y"}}));
    // Python writes the names as UTF-8 bytes straight to the output buffer, so the result does not
    // depend on the encoding its text output would use.
    ChildResult names = RunProgram({PythonProgram(), "-c",
                                    "import sys, zipfile\n"
                                    "names = ','.join(zipfile.ZipFile(sys.argv[1]).namelist())\n"
                                    "sys.stdout.buffer.write(names.encode('utf-8') + b'\\n')\n",
                                    path});
    EXPECT_EQ(names.out, "caf\xc3\xa9.txt,plain.txt\n") << names.err;
}

TEST(CRC32, StandardCheckValueAndChunking)
{
    // 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9.
    EXPECT_EQ(CalculateCRC32("123456789", 9), 0xCBF43926u);
    // Feeding the digits in two pieces must give the same value as one call. The running value is
    // not the CRC until FinishCRC32 has been applied.
    uint32_t crc = UpdateCRC32(InitCRC32(), "1234", 4);
    crc = UpdateCRC32(crc, "56789", 5);
    EXPECT_EQ(FinishCRC32(crc), 0xCBF43926u);
    CMemFileBuf source;
    source.Write("123456789", 9);
    // The position stands at the end after the write, so the buffer has to sum its whole content
    // and not just what is left to read.
    EXPECT_EQ(source.CalculateCRC32(), 0xCBF43926u);
}
