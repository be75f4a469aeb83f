#include "TempDir.h"

#include "AnotherAccount.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int RemoveEntry(char const* path, struct stat const*, int type, struct FTW*)
{
    // Make read-only folders removable again (tests of failure paths lock
    // them). Only folders: a link's mode would be its target's, which may be
    // a file of the build that every account of the machine must still read.
    if (type == FTW_DP || type == FTW_DNR)
        chmod(path, 0700);
    return remove(path);
}

void MakeParents(std::string const& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

// Restores write access to every folder before the depth-first removal.
int UnlockEntry(char const* path, struct stat const* status, int type, struct FTW*)
{
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (status->st_mode & 07777) | 0700);
    return 0;
}
} // namespace

TempDir::TempDir()
{
    char const* given = std::getenv("TMPDIR");
    std::string base = given && given[0] == '/' ? given : "/tmp";
    // As root a test may hand its folder to another account, which must
    // reach it: a TMPDIR only its owner may enter gives way to /tmp.
    if (geteuid() == 0 && !WhyUnreachable(base, kNobody).empty())
        base = "/tmp";
    std::string pattern = base + "/nimbrel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_Path = buffer.data();
    m_Owner = getpid();
}

TempDir::~TempDir()
{
    // A forked child that ends through exit() runs this too: only the process
    // that made the folder removes it.
    if (getpid() != m_Owner)
        return;
    nftw(m_Path.c_str(), UnlockEntry, 16, FTW_PHYS);
    nftw(m_Path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::WriteFile(std::string const& relative, std::string const& contents) const
{
    std::string path = Path(relative);
    MakeParents(path);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), std::streamsize(contents.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TempDir::ReadFile(std::string const& path, bool* exists)
{
    std::ifstream file(path, std::ios::binary);
    if (exists)
        *exists = bool(file);
    if (!file)
        return std::string();
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool TempDir::Exists(std::string const& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

int TempDir::Mode(std::string const& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

std::vector<std::string> TempDir::List(std::string const& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TempHome::TempHome(bool withSharedDir)
{
    m_Home = Path("home");
    m_DataHome = m_Home + "/.local/share";
    m_ConfigHome = m_Home + "/.config";
    mkdir(m_Home.c_str(), 0700);
    Set("HOME", m_Home.c_str());
    Set("XDG_DATA_HOME", m_DataHome.c_str());
    Set("XDG_CONFIG_HOME", m_ConfigHome.c_str());
    if (withSharedDir)
    {
        m_SharedDir = Path("shared");
        mkdir(m_SharedDir.c_str(), 0700);
        Set("NIMBREL_SHARED_DIR", m_SharedDir.c_str());
    }
    else
        Set("NIMBREL_SHARED_DIR", nullptr);
}

TempHome::~TempHome()
{
    // Restored in the reverse order of setting.
    while (!m_Saved.empty())
        m_Saved.pop_back();
}

void TempHome::Set(char const* name, char const* value)
{
    m_Saved.push_back(std::make_unique<ScopedEnv>(name, value));
}
