#include "ZipTestSupport.h"

#include "core/files/ArchiveHooks.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CMemFileBuf.h"
#include "core/files/FileUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <strings.h>

namespace
{
std::vector<std::string> Listed(CFileEnumInputs& inputs, bool rough = false)
{
    std::vector<std::string> names;
    if (rough)
    {
        names.push_back(std::to_string(CFile::RoughCountFiles(&inputs, 0)));
        return names;
    }
    CFileNameArray list;
    list.BuildList(&inputs, 0);
    for (unsigned i = 0; i < list.GetNumItems(); ++i)
        names.push_back(list.GetString(i));
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

TEST_F(TreeTest, DataSetPatchesAndReadOrder)
{
    TempDir bundle;
    ASSERT_TRUE(WriteArchive(
        bundle.Path("Lumaro.dat"),
        {{"Frames/a.tga", "from data set"}, {"Frames/only.tga", "set only"}, {"disk.txt", "set"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("A.QZD"), {{"Frames/a.tga", "from A"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("b.QZD"), {{"Frames/a.tga", "from b"}}));
    bundle.WriteFile("Lumaro/disk.txt", "disk copy");
    bundle.WriteFile("Lumaro/plain.txt", "disk only");
    ASSERT_EQ(chdir(bundle.Path().c_str()), 0);

    CFile::SetDataPath("Lumaro", 0, 1);
    EXPECT_TRUE(UsingZipFile);
    EXPECT_STREQ(pDataDir, "Lumaro");
    ASSERT_EQ(Tree()->GetNumberOfTrees(), 3u); // the data set ("Lumaro.dat" in lower case), then A, then b

    EXPECT_EQ(ReadMember("Frames/a.tga"), "from b"); // the newest patch wins
    EXPECT_EQ(ReadMember("frames/ONLY.tga"), "set only");
    EXPECT_EQ(ReadMember("plain.txt"), "disk only");
    // Not listed by an enumeration yet: the disk copy comes first.
    EXPECT_EQ(ReadMember("disk.txt"), "disk copy");
    // The newest tree with a responsible archive answers: patch b.QZD, which
    // holds only Frames/a.tga.
    EXPECT_TRUE(CFile::IsFileInAnArchive("Frames/a.tga", 0));
    EXPECT_FALSE(CFile::IsFileInAnArchive("disk.txt", 0));

    // An enumeration lists the disk first: the archive's copy of disk.txt is
    // then not listed, and reads keep going to the disk.
    bundle.WriteFile("Lumaro/other.txt", "disk");
    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("", "txt");
    std::vector<std::string> names = Listed(inputs);
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"disk.txt", "other.txt", "plain.txt"}));
    EXPECT_EQ(ReadMember("disk.txt"), "disk copy"); // the disk's copy was listed, not the archive's
    EXPECT_EQ(Listed(inputs, true), std::vector<std::string>{"4"}); // the rough count keeps duplicates

    // A second setup without a reset is refused, and mounts nothing more.
    std::string why;
    EXPECT_FALSE(CFile::SetDataPath("Lumaro", 0, 1, &why));
    EXPECT_EQ(why, "The data sets are mounted already.");
    EXPECT_EQ(Tree()->GetNumberOfTrees(), 3u);
    // After a reset it is allowed, and mounts afresh.
    ASSERT_TRUE(Tree()->Reset());
    EXPECT_FALSE(UsingZipFile);
    ASSERT_EQ(chdir(bundle.Path().c_str()), 0);
    CFile::SetDataPath("Lumaro", 2, 1);
    EXPECT_EQ(Tree()->GetNumberOfTrees(), 1u);
    EXPECT_EQ(ReadMember("Frames/a.tga"), "from data set");
}

TEST_F(TreeTest, ListedArchiveEntriesAreReadBeforeTheDisk)
{
    TempDir bundle;
    ASSERT_TRUE(WriteArchive(bundle.Path("Lumaro.ZIP"), {{"x.txt", "archive"}}));
    bundle.WriteFile("Lumaro/x.txt", "disk");
    ASSERT_EQ(chdir(bundle.Path().c_str()), 0);
    CFile::SetDataPath("Lumaro", 2, 1);
    ASSERT_TRUE(UsingZipFile);
    EXPECT_EQ(ReadMember("x.txt"), "disk");

    // The disk's file is gone from the listing's point of view: the archive
    // reports it and so it is read from there.
    CFileEnumInputs inputs;
    inputs.SetFileLookInAndExtension("", "txt");
    remove(bundle.Path("Lumaro/x.txt").c_str());
    CFileNameArray list;
    list.BuildList(&inputs, 0);
    bundle.WriteFile("Lumaro/x.txt", "disk again");
    EXPECT_EQ(ReadMember("x.txt"), "archive");
    EXPECT_EQ(ReadMember("x.txt", FILEMODE_READ | FILEMODE_NAME_UNCHANGED), "<missing>");
}

TEST_F(TreeTest, ZipOptionMountsArchivesBelowTheDataFolder)
{
    TempDir bundle;
    ASSERT_TRUE(WriteArchive(bundle.Path("Data/x.zip"), {{"a.txt", "x's a"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("Data/sub/y.ZIP"), {{"deep/b.txt", "y's b"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("Data/-old/z.zip"), {{"c.txt", "old"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("Data/cache/w.zip"), {{"c.txt", "cache"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("Data/dot.ted/v.zip"), {{"c.txt", "dotted"}}));
    // A zip inside a zip: mounted through the outer archive's member.
    std::string inner = bundle.Path("inner.zip");
    ASSERT_TRUE(WriteArchive(inner, {{"in.txt", "inside"}}));
    ASSERT_TRUE(WriteArchive(bundle.Path("Data/outer.zip"), {{"n.zip", TempDir::ReadFile(inner)}}));
    ASSERT_EQ(chdir(bundle.Path().c_str()), 0);

    CFile::SetDataPath("Data", 1, 0);
    EXPECT_TRUE(UsingZipFile);
    EXPECT_EQ(ReadMember("x/a.txt"), "x's a");
    EXPECT_EQ(ReadMember("sub/y/deep/b.txt"), "y's b");
    EXPECT_EQ(ReadMember("X/A.TXT"), "x's a");
    EXPECT_EQ(ReadMember("-old/z/c.txt"), "<missing>");
    EXPECT_EQ(ReadMember("cache/w/c.txt"), "<missing>");
    EXPECT_EQ(ReadMember("dot.ted/v/c.txt"), "<missing>");
    EXPECT_EQ(ReadMember("a.txt"), "<missing>");
    EXPECT_EQ(ReadMember("outer/n.zip").size(), TempDir::ReadFile(inner).size());

    // A zip-option archive lets its members be rewritten through the file
    // layer; the data sets mounted by SetDataPath do not.
    CFile member;
    ASSERT_TRUE(member.Open("x/a.txt", FILEMODE_CREATE | FILEMODE_WRITE));
    member.WriteString("x's new a");
    EXPECT_TRUE(member.Close());
    EXPECT_EQ(ReadMember("x/a.txt"), "x's new a");
    EXPECT_TRUE(UnzipAccepts(bundle.Path("Data/x.zip")));
    EXPECT_FALSE(TempDir::Exists(bundle.Path("Data/a.txt")));

    // The archive inside the archive, mounted by hand into a tree of its own.
    ASSERT_TRUE(Tree()->AddArchiveToTree("outer/n.zip", 1, 0, "nested/", false, 0));
    EXPECT_EQ(ReadMember("nested/in.txt"), "inside");
}

TEST_F(TreeTest, ResetReleasesArchivesMountedThroughMembersFirst)
{
    // The inner archive is mounted into the same tree as the outer one, at a
    // folder node made before the outer's: the reset must not take the outer
    // archive down while the inner still reads through one of its members.
    TempDir dir;
    strcpy(pDataDir, dir.Path().c_str());
    std::string inner = dir.Path("inner.zip");
    ASSERT_TRUE(WriteArchive(inner, {{"in.txt", "inside"}}));
    ASSERT_TRUE(WriteArchive(dir.Path("first.zip"), {{"f.txt", "first"}}));
    ASSERT_TRUE(WriteArchive(dir.Path("outer.zip"), {{"n.zip", TempDir::ReadFile(inner)}}));
    UsingZipFile = true;
    ASSERT_TRUE(Tree()->AddArchiveToTree("first.zip", 1, 0, "a/b/", true, 0));
    ASSERT_TRUE(Tree()->AddArchiveToTree("outer.zip", 0, 0, "z/", false, 0));
    ASSERT_TRUE(Tree()->AddArchiveToTree("z/n.zip", 0, 0, "a/", false, 0));
    EXPECT_EQ(ReadMember("a/in.txt"), "inside");
    EXPECT_EQ(Tree()->FindZipArchiveContainingPath("z/n.zip", Tree()->GetRoot(0))->GetOpenMemberCount(), 1u);
    EXPECT_TRUE(Tree()->Reset());
    EXPECT_EQ(Tree()->GetNumberOfTrees(), 0u);
}

TEST_F(TreeTest, NewestResponsibleTreeAnswersAndDeferredArchivesHoldNoFile)
{
    TempDir dir;
    strcpy(pDataDir, dir.Path().c_str());
    ASSERT_TRUE(WriteArchive(dir.Path("old.zip"), {{"f.txt", "old"}, {"g.txt", "old g"}}));
    ASSERT_TRUE(WriteArchive(dir.Path("new.zip"), {{"f.txt", "new"}}));
    ASSERT_TRUE(Tree()->AddArchiveToTree("old.zip", 1, 0, "m/", true, 0));
    ASSERT_TRUE(Tree()->AddArchiveToTree("new.zip", 1, 0, "m/", true, 0));
    UsingZipFile = true;
    // Whether a directory is read is the zip archive's own state.
    CZipArchive* newest =
        dynamic_cast<CZipArchive*>(Tree()->FindZipArchiveContainingPath("m/f.txt", Tree()->GetRoot(1)));
    ASSERT_NE(newest, nullptr);
    EXPECT_FALSE(newest->IsDirectoryRead());
    EXPECT_FALSE(newest->HoldsOpenFile());

    EXPECT_EQ(ReadMember("m/f.txt"), "new");
    EXPECT_EQ(ReadMember("m/g.txt"), "old g");            // lookups fall through to older trees
    EXPECT_FALSE(CFile::IsFileInAnArchive("m/g.txt", 0)); // but the newest responsible archive answers
    EXPECT_TRUE(newest->IsDirectoryRead());
    EXPECT_FALSE(newest->HoldsOpenFile()); // deferred: closed again after use

    // Members with their own handle count as open: mounting over the
    // archive's node and resetting the tree are refused meanwhile.
    CFile member;
    ASSERT_TRUE(member.Open("m/f.txt", FILEMODE_READ | FILEMODE_OWN_HANDLE));
    EXPECT_EQ(newest->GetOpenMemberCount(), 1u);
    EXPECT_FALSE(newest->HoldsOpenFile());
    EXPECT_FALSE(Tree()->AddArchiveToTree("old.zip", 0, 0, "m/", true, 0));
    EXPECT_FALSE(Tree()->Reset());
    member.Close();
    EXPECT_EQ(newest->GetOpenMemberCount(), 0u);
}

TEST_F(TreeTest, ArchiveListingFollowsTheRecursionModes)
{
    TempDir dir;
    strcpy(pDataDir, dir.Path("none").c_str());
    ASSERT_TRUE(WriteArchive(
        dir.Path("l.zip"),
        {{"a/b/c.txt", "1"}, {"a/d.txt", "22"}, {"a/-x/e.txt", "3"}, {"a/-f.txt", "4"}, {"top.txt", "5"}}));
    ASSERT_TRUE(
        Tree()->AddArchiveToTree(dir.Path("l.zip").c_str(), 1, 0, "/", false, FILEMODE_NAME_UNCHANGED));
    UsingZipFile = true;

    CFileEnumInputs folders;
    folders.SetFolderLookIn("", false);
    folders.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    EXPECT_EQ(Sorted(Listed(folders)), (std::vector<std::string>{"a", "a/-x", "a/b"}));
    // Each folder is reported once even to a callback that keeps duplicates.
    EXPECT_EQ(Listed(folders, true), std::vector<std::string>{"3"});
    folders.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE);
    EXPECT_EQ(Listed(folders), (std::vector<std::string>{"a"}));

    CFileEnumInputs files;
    files.SetFileLookInAndExtension("a/", "txt");
    EXPECT_EQ(Sorted(Listed(files)), (std::vector<std::string>{"a/-f.txt", "a/b/c.txt", "a/d.txt"}));
    files.SetRecurseOptions(CFileEnumInputs::RECURSE_ALL);
    EXPECT_EQ(Sorted(Listed(files)),
              (std::vector<std::string>{"a/-f.txt", "a/-x/e.txt", "a/b/c.txt", "a/d.txt"}));
    files.SetRecurseOptions(CFileEnumInputs::RECURSE_NONE); // direct children only
    EXPECT_EQ(Sorted(Listed(files)), (std::vector<std::string>{"a/-f.txt", "a/d.txt"}));
    files.SetPathAndNameFlag(1);
    EXPECT_EQ(Sorted(Listed(files)), (std::vector<std::string>{"-f.txt", "d.txt"}));

    CFileNameArray list;
    files.SetPathAndNameFlag(0);
    list.BuildList(&files, 0);
    ASSERT_EQ(list.GetNumItems(), 2u);
    unsigned d = strcmp(list.GetString(0), "a/d.txt") == 0 ? 0 : 1;
    EXPECT_EQ(list.GetFileSize(d), 2u);
    EXPECT_EQ(list.GetLastWriteFileTime(d), GetFileTimeFromDosDateTime(0x3A21, 0x6B2F));
}

TEST_F(TreeTest, PatchNamesLongerThanTheTableSlotAreRefused)
{
    // The name counted is the one the refusal quotes: the patch's own name,
    // without the folder it is listed in.
    for (size_t length : {78u, 79u, 80u, 84u})
    {
        SCOPED_TRACE(length);
        TempDir bundle;
        std::string const name = std::string(length - 4, 'p') + ".QZD";
        ASSERT_TRUE(WriteArchive(bundle.Path(name), {{"a.txt", "a"}}));
        ASSERT_EQ(chdir(bundle.Path().c_str()), 0);
        std::string why;
        bool const taken = CFile::SetDataPath("Lumaro", 0, 1, &why);
        if (length <= 79)
        {
            EXPECT_TRUE(taken) << why;
            EXPECT_TRUE(UsingZipFile);
        }
        else
        {
            EXPECT_FALSE(taken);
            EXPECT_EQ(why, "\"" + name + "\" is an illegal file name because it is more than 79 characters long");
            EXPECT_FALSE(UsingZipFile);
        }
        ASSERT_TRUE(Tree()->Reset());
        ASSERT_EQ(chdir(m_Cwd.c_str()), 0);
    }
}

// The file layer reaches the archives only through the registered mounts:
// another implementation registered in the tree's place serves opens and
// answers the questions about names, and with none registered no name is
// in an archive.
TEST_F(TreeTest, TheFileLayerAsksTheRegisteredArchiveMounts)
{
    struct OneMember : CArchiveMounts
    {
        unsigned asked = 0;
        CFileBuf* OpenAFileWithinArchive(char const* name, unsigned) override
        {
            ++asked;
            if (strcmp(name, "held/a.txt") != 0)
                return nullptr;
            unsigned char* block = new unsigned char[5];
            memcpy(block, "held!", 5);
            return new CMemFileBuf(block, 5);
        }
        void EnumerateFiles(CEnumerateFilesCallback*, CFileEnumInputs*) const override {}
        bool IsWritable(char const*, bool*) override { return false; }
        bool IsNewer(char const*, char const*) override { return false; }
        bool IsFileInArchive(char const* name, unsigned) override { return strcmp(name, "held/a.txt") == 0; }
    } mounts;
    ASSERT_EQ(GetArchiveMounts(), Tree());
    bool const using_ = UsingZipFile;
    UsingZipFile = true;
    SetArchiveMounts(&mounts);
    EXPECT_EQ(ReadMember("held/a.txt", FILEMODE_READ | FILEMODE_ARCHIVES_ONLY), "held!");
    EXPECT_TRUE(CFile::IsFileInAnArchive("held/a.txt", 0));
    EXPECT_FALSE(CFile::IsFileInAnArchive("other.txt", 0));
    EXPECT_GT(mounts.asked, 0u);
    SetArchiveMounts(nullptr);
    EXPECT_EQ(ReadMember("held/a.txt", FILEMODE_READ | FILEMODE_ARCHIVES_ONLY), "<missing>");
    EXPECT_FALSE(CFile::IsFileInAnArchive("held/a.txt", 0));
    SetArchiveMounts(Tree());
    UsingZipFile = using_;
}

// The tree reaches each mounted file only through the archiver held at its
// node: an archiver of no file format, mounted at a folder of a tree that
// holds a zip archive at its root, answers for every name below that folder,
// and its open members hold the node and the tree as a zip archive's do.
TEST_F(TreeTest, EachNodeAsksOnlyTheArchiverMountedThere)
{
    struct HeldInMemory final : CArchiver
    {
        explicit HeldInMemory(bool* destroyed) : m_pDestroyed(destroyed) {}
        ~HeldInMemory() override { *m_pDestroyed = true; }
        bool OpenArchive(char const* path, CWriteOption, char const* folder, bool, unsigned) override
        {
            m_Path = path;
            m_Folder = folder;
            return true;
        }
        void CloseArchive() override {}
        CFileBuf* OpenAFileWithinArchive(char const* name, unsigned) override
        {
            if (!IsFileInArchive(name, 0))
                return nullptr;
            unsigned char* block = new unsigned char[6];
            memcpy(block, "memory", 6);
            return new CMemFileBuf(block, 6);
        }
        bool IsFileInArchive(char const* name, unsigned) override { return strcasecmp(name, "m/f.txt") == 0; }
        bool IsWritable(char const* name, bool* writable) override
        {
            *writable = false;
            return IsFileInArchive(name, 0);
        }
        bool IsNewer(char const*, char const*) override { return false; }
        void EnumerateFiles(CEnumerateFilesCallback* callback, CFileEnumInputs*) override
        {
            callback->ProcessFile("m/f.txt", 6, 0);
        }
        char const* GetPath() const override { return m_Path.c_str(); }
        char const* GetMountFolder() const override { return m_Folder.c_str(); }
        unsigned GetOpenMemberCount() const override { return m_Open; }
        bool IsReadThroughAMember() const override { return false; }

        bool* m_pDestroyed;
        std::string m_Path, m_Folder;
        unsigned m_Open = 0;
    };

    TempDir dir;
    strcpy(pDataDir, dir.Path().c_str());
    ASSERT_TRUE(
        WriteArchive(dir.Path("base.zip"), {{"m/f.txt", "zip"}, {"m/g.txt", "zip g"}, {"top.txt", "top"}}));
    ASSERT_TRUE(Tree()->AddArchiveToTree("base.zip", 1, 0, "/", false, 0));
    UsingZipFile = true;
    CDirectoryNode* root = Tree()->GetRoot(0);
    ASSERT_NE(root->GetArchive(), nullptr);
    EXPECT_STREQ(root->GetArchive()->GetPath(), "base.zip");

    bool destroyed = false;
    HeldInMemory* held = new HeldInMemory(&destroyed);
    CDirectoryNode* folder = root->GetSubDirectoryIfNotCreateAndGet("m", 1);
    ASSERT_TRUE(folder->AttachArchiver(std::unique_ptr<CArchiver>(held), "held.mem", 0, "m/", false, 0));
    EXPECT_EQ(Tree()->FindZipArchiveContainingPath("M/sub/x.txt", root), held);
    EXPECT_EQ(Tree()->FindZipArchiveContainingPath("top.txt", root), root->GetArchive());

    // Below m/ only the archiver mounted there is asked, even for a name
    // that the root archive holds.
    EXPECT_EQ(ReadMember("m/f.txt"), "memory");
    EXPECT_EQ(ReadMember("m/g.txt"), "<missing>");
    EXPECT_EQ(ReadMember("top.txt"), "top");
    EXPECT_TRUE(CFile::IsFileInAnArchive("M/F.TXT", 0));
    EXPECT_FALSE(CFile::IsFileInAnArchive("m/g.txt", 0));
    CFileEnumInputs files;
    files.SetFileLookInAndExtension("m/", "txt");
    EXPECT_EQ(Listed(files), std::vector<std::string>{"m/f.txt"});

    // A member in use refuses mounting over the node and the reset.
    held->m_Open = 1;
    EXPECT_FALSE(Tree()->AddArchiveToTree("base.zip", 0, 0, "m/", false, 0));
    EXPECT_FALSE(Tree()->Reset());
    EXPECT_FALSE(destroyed);
    // Once it is closed, a file mounted there gets the archiver picked for
    // it, in place of this one.
    held->m_Open = 0;
    ASSERT_TRUE(Tree()->AddArchiveToTree("base.zip", 0, 0, "m/", false, 0));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(ReadMember("m/f.txt"), "<missing>"); // base.zip mounted at m/ holds m/m/f.txt
    EXPECT_EQ(ReadMember("m/m/f.txt"), "zip");
}
