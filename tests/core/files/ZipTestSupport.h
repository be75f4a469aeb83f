// Archive builders for the zip tests: the project's own writer, Python's
// zipfile module and the zip command, plus the external checkers.
#pragma once

#include "FilesTestSupport.h"

#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> Members;

inline bool WriteArchive(std::string const& path, Members const& members, uint32_t end = ZIP_END_SIGNATURE)
{
    CZipWriter writer;
    if (!writer.Begin(path.c_str(), FILEMODE_NAME_UNCHANGED | FILEMODE_MAKE_FOLDERS))
        return false;
    for (auto const& m : members)
        if (!writer.AddMember(m.first.c_str(), m.second.data(), (uint32_t)m.second.size(), 0x3A21, 0x6B2F))
            return false;
    return writer.Finish(end);
}

// Python's zipfile: members as (name, data); method "stored" or "deflated".
inline ChildResult PythonArchive(std::string const& path, Members const& members,
                                 char const* method = "stored", std::string const& comment = std::string())
{
    std::vector<std::string> argv = {
        "python3",
        "-c",
        "import sys, zipfile\n"
        "m = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else zipfile.ZIP_DEFLATED\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', m) as z:\n"
        "    z.comment = sys.argv[3].encode()\n"
        "    for i in range(4, len(sys.argv), 2):\n"
        "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
        path,
        method,
        comment};
    for (auto const& m : members)
    {
        argv.push_back(m.first);
        argv.push_back(m.second);
    }
    return RunProgram(argv);
}

// Python's opinion of an archive: "ok" when every member reads back with its CRC.
inline std::string PythonCheck(std::string const& path)
{
    ChildResult r = RunProgram({"python3", "-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "bad = z.testzip()\n"
                                "print('ok' if bad is None else 'bad ' + bad)\n",
                                path});
    return r.out.empty() ? r.err : r.out.substr(0, r.out.size() - 1);
}

inline bool UnzipAccepts(std::string const& path)
{
    ChildResult r = RunProgram({"unzip", "-tq", path});
    return r.exited && r.exitCode == 0;
}

// The zip command, stored, run inside folder over everything in it.
inline bool ZipCommandArchive(std::string const& folder, std::string const& archive)
{
    ChildResult r = RunInChild(
        [&]
        {
            if (chdir(folder.c_str()) != 0)
                _exit(2);
            execlp("zip", "zip", "-q", "-0", "-r", archive.c_str(), ".", (char*)nullptr);
            _exit(3);
        });
    return r.exited && r.exitCode == 0;
}

inline std::string ReadMember(char const* name, unsigned mode = FILEMODE_READ)
{
    CFile file;
    if (!file.Open(name, mode))
        return "<missing>";
    std::string out(file.GetLength(), 0);
    out.resize(file.Read(&out[0], (unsigned)out.size()));
    return out;
}

inline uint32_t LE32(std::string const& bytes, size_t at)
{
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline uint16_t LE16(std::string const& bytes, size_t at)
{
    uint16_t v;
    memcpy(&v, bytes.data() + at, 2);
    return v;
}

// Every test leaves the tree empty and the working folder as it found it.
class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char* cwd = getcwd(nullptr, 0);
        m_Cwd = cwd ? cwd : ".";
        free(cwd);
        strcpy(m_SavedDataDir, pDataDir);
        ASSERT_TRUE(CZipArchiveTree::GetpZipArchiveTree()->Reset());
    }
    void TearDown() override
    {
        EXPECT_TRUE(CZipArchiveTree::GetpZipArchiveTree()->Reset());
        if (chdir(m_Cwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_Cwd;
        strcpy(pDataDir, m_SavedDataDir);
    }
    CZipArchiveTree* Tree() { return CZipArchiveTree::GetpZipArchiveTree(); }

    std::string m_Cwd;
    char m_SavedDataDir[sizeof pDataDir] = {};
};
