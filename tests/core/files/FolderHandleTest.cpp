// Held folders: opening a path below a folder part by part without following
// links, and replacing files inside the held folder.
#include "core/files/CFile.h"
#include "core/files/CFolderHandle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool SameFile(int descriptor, std::string const& path)
{
    struct stat held, named;
    return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool IsLink(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<std::string> HiddenNames(std::string const& folder)
{
    std::vector<std::string> hidden;
    for (std::string const& name : TempDir::List(folder))
        if (name[0] == '.')
            hidden.push_back(name);
    return hidden;
}

// Writes text through a replacement of name in folder; false when there is no
// source or its Close fails.
bool Replace(CFolderHandle const& folder, char const* name, std::string const& text)
{
    CFileBuf* source = folder.CreateReplacement(name);
    if (!source)
        return false;
    CFile file;
    if (!file.Open(source, FILEMODE_CREATE | FILEMODE_WRITE))
        return false;
    bool const written = file.Write(text.data(), unsigned(text.size())) == text.size();
    return file.Close() && written;
}

// A data folder with real folders, links out of it at each level, a file and
// a dangling link, and a folder outside it.
class FolderHandle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        victim = dir.WriteFile("outside/victim.txt", "precious");
        ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((data + "/Real").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((data + "/Real/Inner").c_str(), 0700), 0);
        dir.WriteFile("data/file.txt", "a file");
        ASSERT_EQ(symlink(outside.c_str(), (data + "/Link").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), (data + "/Real/Hop").c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), (data + "/Real/Victim.txt").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/made").c_str(), (data + "/Dangling").c_str()), 0);
        ASSERT_TRUE(root.Open(data.c_str()));
    }
    void TearDown() override
    {
        // Nothing is ever made through a link.
        EXPECT_EQ(TempDir::List(outside), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(TempDir::ReadFile(victim), "precious");
    }

    TempDir dir;
    std::string const outside = dir.Path("outside");
    std::string const data = dir.Path("data");
    std::string victim;
    CFolderHandle root;
};

TEST_F(FolderHandle, OpensFoldersBelowOnlyThroughRealFolders)
{
    struct Case
    {
        char const* relative;
        bool makeFolders;
        char const* opens; // the folder reached below data; null: refused
    } const cases[] = {
        {"", false, ""},
        {"Real", false, "/Real"},
        {"Real/Inner", false, "/Real/Inner"},
        {"real/INNER", false, "/Real/Inner"}, // other letter case
        {"Real//./Inner/", false, "/Real/Inner"},
        {"Real\\Inner", false, "/Real/Inner"},
        {"Link", false, nullptr},
        {"link", true, nullptr},
        {"Link/below", true, nullptr},
        {"Real/Hop", false, nullptr},
        {"Real/hop/deeper", true, nullptr},
        {"Dangling", true, nullptr},
        {"Dangling/x", true, nullptr},
        {"file.txt", false, nullptr}, // not a folder
        {"Missing", false, nullptr},
        {"../outside", false, nullptr},
        {"Real/../../outside", false, nullptr},
        {"Real\\..\\..", false, nullptr},
        {"/tmp", false, nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.relative);
        CFolderHandle folder;
        ASSERT_EQ(folder.OpenBelow(root, c.relative, c.makeFolders), c.opens != nullptr);
        EXPECT_EQ(folder.IsOpen(), c.opens != nullptr);
        if (c.opens)
        {
            EXPECT_TRUE(SameFile(folder.GetDescriptor(), data + c.opens));
        }
    }
    EXPECT_FALSE(TempDir::Exists(data + "/Missing"));
    EXPECT_TRUE(IsLink(data + "/Link"));
    EXPECT_TRUE(IsLink(data + "/Real/Hop"));
    EXPECT_TRUE(IsLink(data + "/Dangling"));
}

TEST_F(FolderHandle, MakesMissingFoldersPrivate)
{
    CFolderHandle folder;
    ASSERT_TRUE(folder.OpenBelow(root, "Real/new/deeper", true));
    EXPECT_TRUE(SameFile(folder.GetDescriptor(), data + "/Real/new/deeper"));
    EXPECT_EQ(TempDir::Mode(data + "/Real/new"), 0700);
    EXPECT_EQ(TempDir::Mode(data + "/Real/new/deeper"), 0700);
    // A handle opens below itself too.
    ASSERT_TRUE(folder.OpenBelow(folder, "last", true));
    EXPECT_TRUE(SameFile(folder.GetDescriptor(), data + "/Real/new/deeper/last"));
    CFolderHandle closed;
    EXPECT_FALSE(folder.OpenBelow(closed, "x", true));
    EXPECT_FALSE(folder.IsOpen()) << "a failed open leaves nothing held";
}

// The held folder is the one written into, whatever its path leads to later:
// a folder swapped for a link after the open does not redirect the file.
TEST_F(FolderHandle, WritesIntoTheHeldFolderAfterItsPathIsSwappedForALink)
{
    ASSERT_EQ(mkdir((data + "/Real/Inner/Last").c_str(), 0700), 0);
    CFolderHandle folder;
    ASSERT_TRUE(folder.OpenBelow(root, "Real/Inner/Last", false));
    ASSERT_EQ(rename((data + "/Real").c_str(), (data + "/Moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "/Real").c_str()), 0);

    ASSERT_TRUE(Replace(folder, "new.txt", "inside"));
    EXPECT_EQ(TempDir::ReadFile(data + "/Moved/Inner/Last/new.txt"), "inside");
    CFolderHandle again;
    EXPECT_FALSE(again.OpenBelow(root, "Real/Inner/Last", false)) << "the path now passes a link";
}

TEST_F(FolderHandle, ReplacementAppearsWhole)
{
    CFolderHandle folder;
    ASSERT_TRUE(folder.OpenBelow(root, "Real", false));
    mode_t const old = umask(027);
    CFileBuf* source = folder.CreateReplacement("new.bin");
    umask(old);
    ASSERT_NE(source, nullptr);
    CFile file;
    ASSERT_TRUE(file.Open(source, FILEMODE_CREATE | FILEMODE_WRITE));
    ASSERT_EQ(file.Write("12345", 5), 5u);
    // Until Close only a hidden temporary file is there.
    EXPECT_FALSE(TempDir::Exists(data + "/Real/new.bin"));
    EXPECT_EQ(HiddenNames(data + "/Real").size(), 1u);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(TempDir::ReadFile(data + "/Real/new.bin"), "12345");
    EXPECT_EQ(TempDir::Mode(data + "/Real/new.bin"), 0640) << "a new file gets the umask's mode";
    EXPECT_EQ(HiddenNames(data + "/Real"), std::vector<std::string>());

    // An existing file in other letter case is replaced under its own name
    // and keeps its mode.
    ASSERT_EQ(chmod((data + "/Real/new.bin").c_str(), 0604), 0);
    ASSERT_TRUE(Replace(folder, "NEW.BIN", "replaced"));
    EXPECT_EQ(TempDir::ReadFile(data + "/Real/new.bin"), "replaced");
    EXPECT_FALSE(TempDir::Exists(data + "/Real/NEW.BIN"));
    EXPECT_EQ(TempDir::Mode(data + "/Real/new.bin"), 0604);

    // A name at the file system's length limit still gets a temporary file.
    std::string const longest(255, 'n');
    ASSERT_TRUE(Replace(folder, longest.c_str(), "long"));
    EXPECT_EQ(TempDir::ReadFile(data + "/Real/" + longest), "long");
}

TEST_F(FolderHandle, DiscardedOrAbandonedReplacementLeavesTheOldFile)
{
    CFolderHandle folder;
    ASSERT_TRUE(folder.OpenBelow(root, "", false));
    {
        CFile file;
        ASSERT_TRUE(file.Open(folder.CreateReplacement("file.txt"), FILEMODE_CREATE | FILEMODE_WRITE));
        file.Write("half", 4);
        file.Discard();
    }
    // A source dropped without Close goes the same way.
    CFileBuf* source = folder.CreateReplacement("file.txt");
    ASSERT_NE(source, nullptr);
    source->Write("half", 4);
    delete source;
    EXPECT_EQ(TempDir::ReadFile(data + "/file.txt"), "a file");
    EXPECT_EQ(HiddenNames(data), std::vector<std::string>());
}

TEST_F(FolderHandle, ReplacesOnlyRegularFilesNamedPlainly)
{
    CFolderHandle folder;
    ASSERT_TRUE(folder.OpenBelow(root, "Real", false));
    for (char const* name :
         {"", ".", "..", "Inner", "inner", "Hop", "Victim.txt", "victim.TXT", "a/b", "a\\b", "../escape.txt"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(folder.CreateReplacement(name), nullptr);
    }
    CFolderHandle closed;
    EXPECT_EQ(closed.CreateReplacement("x"), nullptr);
    EXPECT_TRUE(IsLink(data + "/Real/Victim.txt"));
    EXPECT_EQ(TempDir::List(data + "/Real"), (std::vector<std::string>{"Hop", "Inner", "Victim.txt"}));
    EXPECT_FALSE(TempDir::Exists(dir.Path("escape.txt")));
}

} // namespace
