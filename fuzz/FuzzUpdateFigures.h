// How far the update fuzz targets' inputs go into the package's checks, told
// the same way by both (the whole update, fuzz/api_update_package.cpp, and
// its checks alone, fuzz/api_update_check.cpp) so that their runs compare.
// Each input's package is checked here as the update's program checks it:
// the package's container (an archive of stored members matching their
// CRC-32), then every update set it carries, copied out, the same way, and
// then every member of those loaded. With NIMBREL_FUZZ_FIGURES set the
// counts are printed as the process ends; an input "reaches the loaders"
// when its package and every update set in it pass the container check.
#pragma once

#include "api/update/UpdatePackageCheck.h"
#include "core/files/CFile.h"
#include "core/files/CZipArchive.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class CFuzzUpdateFigures
{
public:
    // name: the target, as the printed line begins.
    explicit CFuzzUpdateFigures(char const* name) : m_Name(name) {}
    ~CFuzzUpdateFigures()
    {
        if (On())
            std::fprintf(stderr,
                         "figures of %s: %lu inputs, %lu past the package's container check, %lu with every "
                         "update set past it too (reaching the loaders), %lu with every member of those "
                         "loading; %s\n",
                         m_Name, m_Inputs, m_PackagesWhole, m_SetsWhole, m_SetsLoad, m_Extra.c_str());
    }
    CFuzzUpdateFigures(CFuzzUpdateFigures const&) = delete;
    CFuzzUpdateFigures& operator=(CFuzzUpdateFigures const&) = delete;

    static bool On() { return std::getenv("NIMBREL_FUZZ_FIGURES") != nullptr; }

    // What a target adds to its line as the process ends.
    void SetExtra(std::string const& extra) { m_Extra = extra; }

    // Counts how far the package at path goes; scratch is a file name the
    // update sets are copied to, removed afterwards.
    void Count(std::string const& path, std::string const& scratch)
    {
        ++m_Inputs;
        std::string reason;
        if (!UpdateArchiveIsWhole(path.c_str(), "Update.qzd", CMemberCheck::CrcOnly, &reason))
            return;
        ++m_PackagesWhole;
        CZipArchive package;
        package.SetRefuseCompressedMembers(true);
        if (!package.OpenArchive(path.c_str(), 0, "", false, FILEMODE_NAME_UNCHANGED))
            return;
        bool any = false, whole = true, load = true;
        for (char const* set : {"Lumaro", "Application", "Channel"})
        {
            std::string const member = std::string(set) + ".upd";
            if (!package.GetCorrectFileEntry(member.c_str()))
                continue;
            CFile source;
            any = true;
            bool const copied =
                source.Open(package.OpenAFileWithinArchive(member.c_str(), FILEMODE_READ), FILEMODE_READ) &&
                source.CopyTo(scratch.c_str(), FILEMODE_NAME_UNCHANGED);
            bool const setWhole =
                copied && UpdateArchiveIsWhole(scratch.c_str(), member.c_str(), CMemberCheck::CrcOnly, &reason);
            whole = whole && setWhole;
            load = load && setWhole &&
                   UpdateArchiveIsWhole(scratch.c_str(), member.c_str(), CMemberCheck::LoadContents, &reason);
            unlink(scratch.c_str());
        }
        package.CloseArchive();
        m_SetsWhole += any && whole;
        m_SetsLoad += any && load;
    }

private:
    char const* m_Name;
    unsigned long m_Inputs = 0, m_PackagesWhole = 0, m_SetsWhole = 0, m_SetsLoad = 0;
    std::string m_Extra;
};
