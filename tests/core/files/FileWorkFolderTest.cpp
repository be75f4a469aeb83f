// The folder a host's call does its file work in, as the file layer sees
// it: with the entry armed (as a frame arms it), every operation that names a
// file enters the library's folder first, once per call; with the entry
// refused, every such operation fails and touches nothing.
#include "core/files/CFile.h"
#include "core/files/CFileEnumInputs.h"
#include "core/files/CFolderHandle.h"
#include "core/files/FileUtilities.h"
#include "os/AtomicFile.h"
#include "os/FileWorkFolder.h"
#include "os/Platform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{
// The entry the tests arm: it goes to the "library's" folder, or refuses.
std::string s_EntryFolder;
bool s_EntryRefuses = false;
int s_Entries = 0;

bool EnterTestFolder()
{
    ++s_Entries;
    return !s_EntryRefuses && chdir(s_EntryFolder.c_str()) == 0;
}

// The library's folder and the host's, each holding files of the same names
// with their own contents; the host's folder is current, and the data folder
// is the working folder (the file layer's names are relative), as in a
// library that was initialised.
class FileWorkFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(m_SavedFolder, sizeof m_SavedFolder));
        strcpy(m_SavedDataDir, pDataDir);
        pDataDir[0] = 0;
        for (TempDir const* folder : {&m_Library, &m_Host})
        {
            std::string const whose = folder == &m_Library ? "library" : "host";
            folder->WriteFile("seen.txt", whose);
            folder->WriteFile("doomed.txt", whose);
            folder->WriteFile("Sets/a.qzd", whose);
        }
        m_Library.WriteFile("only-here.txt", "library");
        m_Library.WriteFile("Listed/b.qzd", "library");
        s_EntryFolder = m_Library.Path();
        s_EntryRefuses = false;
        s_Entries = 0;
        ASSERT_EQ(chdir(m_Host.Path().c_str()), 0);
    }
    void TearDown() override
    {
        os::DisarmFileWorkFolder();
        strcpy(pDataDir, m_SavedDataDir);
        ASSERT_EQ(chdir(m_SavedFolder), 0);
    }

    TempDir m_Library, m_Host;

private:
    char m_SavedFolder[4096];
    char m_SavedDataDir[sizeof pDataDir];
};

struct FileWork
{
    char const* label;
    // Does the work; true when it saw or changed the library's folder.
    std::function<bool(TempDir const& library, TempDir const& host)> work;
};

std::string ReadWhole(char const* name)
{
    CFile file;
    if (!file.Open(name, FILEMODE_READ))
        return "(not opened)";
    std::string text(file.GetLength(), '\0');
    if (file.Read(&text[0], (unsigned)text.size()) != text.size())
        return "(not read)";
    return text;
}

std::vector<FileWork> const& Works()
{
    static std::vector<FileWork> const works = {
        {"a file is opened",
         [](TempDir const&, TempDir const&) { return ReadWhole("seen.txt") == "library"; }},
        {"a file is asked for",
         [](TempDir const&, TempDir const&) { return CFile::Exists("only-here.txt", FILEMODE_READ); }},
        {"a path is looked up", [](TempDir const&, TempDir const&) { return FileExists("only-here.txt"); }},
        {"a file is written",
         [](TempDir const& library, TempDir const& host)
         {
             CFile file;
             bool const written = file.Open("written.txt", FILEMODE_CREATE | FILEMODE_WRITE) &&
                                  file.Write("new", 3) == 3 && file.Close();
             return written && TempDir::ReadFile(library.Path("written.txt")) == "new" &&
                    !TempDir::Exists(host.Path("written.txt"));
         }},
        {"a file is deleted",
         [](TempDir const& library, TempDir const& host)
         {
             return CFile::Delete("doomed.txt", 0) && !TempDir::Exists(library.Path("doomed.txt")) &&
                    TempDir::Exists(host.Path("doomed.txt"));
         }},
        {"a folder is listed",
         [](TempDir const&, TempDir const&)
         {
             CFileEnumInputs inputs;
             inputs.SetFileLookInAndExtension("Listed/", "QZD");
             char names[80 * 4] = {};
             return CFile::EnumerateFiles(&inputs, names, nullptr, 80, 4, 0) == 1 &&
                    std::string(names) == "Listed/b.qzd";
         }},
        {"a folder is opened",
         [](TempDir const&, TempDir const&)
         {
             CFolderHandle folder;
             std::string found;
             return folder.Open("Listed") && folder.FindEntry("b.qzd", &found) && found == "b.qzd";
         }},
        {"folders are made",
         [](TempDir const& library, TempDir const& host)
         {
             return CreateDirectoryRecursive("Made/Below") && TempDir::Exists(library.Path("Made/Below")) &&
                    !TempDir::Exists(host.Path("Made"));
         }},
        {"a file is replaced whole",
         [](TempDir const& library, TempDir const& host)
         {
             return WriteFileAtomically("atomic.txt", "whole", 5) &&
                    TempDir::ReadFile(library.Path("atomic.txt")) == "whole" &&
                    !TempDir::Exists(host.Path("atomic.txt"));
         }},
        {"the working folder is asked for",
         [](TempDir const& library, TempDir const&)
         {
             char folder[4096];
             return GetCurrentDirectory(sizeof folder, folder) > 0 && library.Path() == folder;
         }},
    };
    return works;
}
} // namespace

TEST_F(FileWorkFolder, EveryOperationThatNamesAFileEntersTheArmedFolderOnce)
{
    for (FileWork const& w : Works())
    {
        SCOPED_TRACE(w.label);
        ASSERT_EQ(chdir(m_Host.Path().c_str()), 0);
        s_Entries = 0;
        os::ArmFileWorkFolder(&EnterTestFolder);
        EXPECT_TRUE(w.work(m_Library, m_Host));
        // A second operation of the same call enters no more.
        EXPECT_EQ(ReadWhole("seen.txt"), "library");
        EXPECT_EQ(s_Entries, 1);
        EXPECT_TRUE(os::DisarmFileWorkFolder());
    }
}

TEST_F(FileWorkFolder, ACallThatTouchesNoFileNeverEnters)
{
    os::ArmFileWorkFolder(&EnterTestFolder);
    EXPECT_FALSE(os::DisarmFileWorkFolder());
    EXPECT_EQ(s_Entries, 0);
    // Disarmed, the file layer works where it is, entering nothing.
    EXPECT_EQ(ReadWhole("seen.txt"), "host");
    EXPECT_EQ(s_Entries, 0);
}

TEST_F(FileWorkFolder, ARefusedEntryFailsEveryOperationOfTheCallAndTouchesNothing)
{
    s_EntryRefuses = true;
    for (FileWork const& w : Works())
    {
        SCOPED_TRACE(w.label);
        s_Entries = 0;
        os::ArmFileWorkFolder(&EnterTestFolder);
        EXPECT_FALSE(w.work(m_Library, m_Host));
        errno = 0;
        EXPECT_FALSE(os::EnterFileWorkFolder());
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(s_Entries, 1);
        EXPECT_FALSE(os::DisarmFileWorkFolder());
        char folder[4096];
        ASSERT_TRUE(getcwd(folder, sizeof folder));
        EXPECT_EQ(m_Host.Path(), folder);
    }
    // Nothing was made, replaced or removed in either folder.
    for (TempDir const* folder : {&m_Library, &m_Host})
    {
        EXPECT_TRUE(TempDir::Exists(folder->Path("doomed.txt")));
        for (char const* made : {"written.txt", "Made", "atomic.txt"})
            EXPECT_FALSE(TempDir::Exists(folder->Path(made))) << made;
    }
}
