// Arbitrary bytes as a downloaded update package, processed by the update
// action in a private program folder: the package, the update sets in it and
// their member names are all outside input. Whatever the bytes, nothing may
// be written outside the program folder's "Update" and "Backup" folders, and
// the installed data set must be unchanged. Fatal reports for malformed
// records are an outcome here.
#include "api/CLumaroManager.h"
#include "api/update/CFormActionProcessUpdateFile.h"
#include "core/files/CZipArchiveTree.h"
#include "core/files/CZipWriter.h"
#include "os/ApplicationIdentity.h"
#include "os/UserFolders.h"
#include "FuzzFatalHook.h"
#include "FuzzTempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
FuzzTempFolder g_Folder("api_update_package");
std::string g_Program;   // the program folder
std::string g_Package;   // the package's path
std::string g_Installed; // the installed "Lumaro.dat"

std::string ReadAll(std::string const& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char chunk[4096];
        while (size_t got = std::fread(chunk, 1, sizeof chunk, f))
            bytes.append(chunk, got);
        std::fclose(f);
    }
    return bytes;
}

void WriteAll(std::string const& path, void const* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
}

// The only names the program folder may hold.
bool ProgramFolderHoldsOnlyItsOwn()
{
    DIR* listing = opendir(g_Program.c_str());
    if (!listing)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(listing))
    {
        std::string const name = entry->d_name;
        ok = ok && (name == "." || name == ".." || name == "Lumaro.dat" || name == "NimbrelSolution.so" ||
                    name == "Update" || name == "Backup");
    }
    closedir(listing);
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    std::string const root = g_Folder.Path();
    g_Program = root + "/Program";
    setenv("XDG_DATA_HOME", (root + "/Data").c_str(), 1);
    SetApplicationID(7);
    if (!CreateFolderPath(g_Program))
        std::abort();
    CZipWriter writer;
    char const record[] = "CAssetVersionInfo\r\n{\r\n\tVersion Number=12\r\n}\r\n";
    if (!writer.Begin((g_Program + "/Lumaro.dat").c_str(), FILEMODE_NAME_UNCHANGED) ||
        !writer.AddMember("Resources/Lumaro.version.txt", record, sizeof record - 1) ||
        !writer.AddMember("Resources/Kept.txt", "kept", 4) || !writer.Finish())
        std::abort();
    WriteAll(g_Program + "/NimbrelSolution.so", "library", 7);
    g_Installed = ReadAll(g_Program + "/Lumaro.dat");
    g_Package = CFormActionProcessUpdateFile::GetPackagePath().GetCharPtr();
    if (g_Package.empty() || !CreateFolderPath(g_Package.substr(0, g_Package.rfind('/'))))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    WriteAll(g_Package, data, size);
    // The action works in the program folder, as in a frame of the menu
    // session; the fuzzer's own folder is restored after it.
    int const fuzzerFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fuzzerFolder < 0 || chdir(g_Program.c_str()) != 0)
        std::abort();
    try
    {
        CFormActionProcessUpdateFile action;
        action.Execute();
    }
    catch (FatalReported const&)
    {
    }
    // The merge's mounts last until the library shuts down; here, until the
    // next input.
    CZipArchiveTree::GetpZipArchiveTree()->Reset();
    CLumaroManager::Instance()->m_SystemUpdateRequired = false;
    if (fchdir(fuzzerFolder) != 0)
        std::abort();
    close(fuzzerFolder);
    if (!ProgramFolderHoldsOnlyItsOwn() || ReadAll(g_Program + "/Lumaro.dat") != g_Installed)
        __builtin_trap();
    std::remove(g_Package.c_str());
    return 0;
}
