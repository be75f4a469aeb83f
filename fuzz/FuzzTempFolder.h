// A private folder for the files a fuzz target writes: made on first use in
// $TMPDIR (else /tmp) and removed, with everything in it, when the process
// ends normally (libFuzzer's run and time limits end it with exit), so that
// long and repeated runs leave nothing behind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

class FuzzTempFolder
{
public:
    explicit FuzzTempFolder(char const* name) : m_Name(name) {}
    ~FuzzTempFolder()
    {
        if (!m_Path.empty())
            nftw(m_Path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    FuzzTempFolder(FuzzTempFolder const&) = delete;
    FuzzTempFolder& operator=(FuzzTempFolder const&) = delete;

    // The folder, without a trailing '/'; the process ends when it cannot be made.
    std::string const& Path()
    {
        if (m_Path.empty())
        {
            char const* base = std::getenv("TMPDIR");
            std::string templ = std::string(base && *base ? base : "/tmp") + "/fuzz_" + m_Name + ".XXXXXX";
            if (!mkdtemp(&templ[0]))
                std::abort();
            m_Path = templ;
        }
        return m_Path;
    }

private:
    static int Remove(char const* path, struct stat const*, int, struct FTW*)
    {
        std::remove(path);
        return 0;
    }

    std::string m_Name;
    std::string m_Path;
};
