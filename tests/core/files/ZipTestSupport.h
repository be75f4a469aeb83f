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
        PythonProgram(),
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

// One member of an archive laid out byte by byte: what Python's zipfile will
// not write (a NUL in a name, an encryption flag or method without the
// encryption itself).
struct RawMember
{
    std::string name;    // the name bytes as stored
    std::string data;    // the member's bytes as stored
    uint16_t method = 0; // compression method field
    uint16_t flags = 0;  // general-purpose flags
    std::string extra;   // extra field, in both headers
};

inline std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes)
    {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Writes the members with Python's struct module: local headers, the
// central directory and a standard end record, each field as given.
inline ChildResult RawArchive(std::string const& path, std::vector<RawMember> const& members)
{
    std::vector<std::string> argv = {
        PythonProgram(), "-c",
        "import sys, struct, zlib\n"
        "out = b''; central = b''; n = 0\n"
        "for i in range(2, len(sys.argv), 5):\n"
        "    name, data, method, flags, extra = sys.argv[i:i + 5]\n"
        "    name, data, extra = bytes.fromhex(name), bytes.fromhex(data), bytes.fromhex(extra)\n"
        "    method, flags, crc = int(method), int(flags), zlib.crc32(data)\n"
        "    fields = (flags, method, 0, 0x21, crc, len(data), len(data), len(name), len(extra))\n"
        "    central += struct.pack('<IHH', 0x02014b50, 20, 20) + struct.pack('<HHHHIIIHH', *fields)\n"
        "    central += struct.pack('<HHHII', 0, 0, 0, 0, len(out)) + name + extra\n"
        "    out += struct.pack('<IH', 0x04034b50, 20) + struct.pack('<HHHHIIIHH', *fields) + name + extra + data\n"
        "    n += 1\n"
        "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(central), len(out), 0)\n"
        "open(sys.argv[1], 'wb').write(out + central + end)\n",
        path};
    for (RawMember const& m : members)
    {
        argv.push_back(Hex(m.name));
        argv.push_back(Hex(m.data));
        argv.push_back(std::to_string(m.method));
        argv.push_back(std::to_string(m.flags));
        argv.push_back(Hex(m.extra));
    }
    return RunProgram(argv);
}

// Python's opinion of an archive: "ok" when every member reads back with its CRC.
inline std::string PythonCheck(std::string const& path)
{
    ChildResult r = RunProgram({PythonProgram(), "-c",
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
