/*
 * Lets a test lay out a throwaway game bundle, load the engine library from it, call its exports
 * and check that it leaves the process again. Data sets reach the bundle as zip archives, either
 * packed by a Python child process or copied from the built sample, while stored settings are
 * written as small files under the temporary home. Bundle set-up reports failure by throwing, but
 * a library that will not load leaves its error text for the test to inspect. The bundle must
 * outlive the loaded library's use of its files. Unloading shares one process-wide flag, which
 * limits the leak check to the first unload.
 */
#include "LibraryHost.h"

#include "graphics/frames/CFrame.h"
#include "graphics/images/FrameCacheFile.h"
#include "core/files/CFile.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <dlfcn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Leak checking. The library frees what it made for the whole process (the
// archive tree, the memory pools, the registries of sources and image types,
// the queue of translatable texts) when it is unloaded, so the usual check
// at process exit stays on: anything that outlives an unload is a leak of
// every host that reloads the library. Besides, the first unload of each
// test process (CTest runs every test in its own) checks for leaks while the
// library is still mapped, so that memory the library lost is reported with
// its stack.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace
{
// Children made by RunInChild run without leak checking.
pid_t const s_TestProcess = getpid();
// Set after the first dlclose and not reset, so later unloads in the same process skip the leak
// check.
bool s_LibraryUnloadedBefore = false;

bool LostMemoryWhileLoaded()
{
    // The weak symbol is null when no leak checker is linked in, so it has to be tested before the
    // call. A forked child inherits the stored process ID but has another of its own, which makes
    // the comparison fail there.
    if (!__lsan_do_recoverable_leak_check || getpid() != s_TestProcess || s_LibraryUnloadedBefore)
        return false;
    return __lsan_do_recoverable_leak_check() != 0;
}
} // namespace

namespace
{
// Packs a folder into a zip archive of stored members.
char const kPackScript[] = "import os, sys, zipfile\n"
                           "archive, folder = sys.argv[1], sys.argv[2]\n"
                           "with zipfile.ZipFile(archive, 'w', zipfile.ZIP_STORED) as out:\n"
                           "    for root, dirs, files in os.walk(folder):\n"
                           "        for name in sorted(files):\n"
                           "            path = os.path.join(root, name)\n"
                           "            out.write(path, os.path.relpath(path, folder))\n";

// Member names are relative to the folder: "<folder>/Resources/a.txt" is stored as
// "Resources/a.txt". Only files are written, so empty folders leave no trace, and an archive
// already at that path is replaced.
void Pack(std::string const& archive, std::string const& folder)
{
    ChildResult result = RunProgram({PythonProgram(), "-c", kPackScript, archive, folder});
    if (!result.exited || result.exitCode != 0)
        throw std::runtime_error("cannot pack " + archive + ": " + result.err);
}

// T is deduced from the field being filled, so the cast takes whatever type the field declares.
// dlsym knows nothing of signatures: a field type that disagrees with the export is not noticed
// here.
template <class T> void Bind(void* handle, char const* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
        throw std::runtime_error(std::string("missing export ") + name);
}
} // namespace

std::string BuiltLibraryPath()
{
    return std::string(NIMBREL_BINARY_DIR) + "/api/NimbrelSolution.so";
}

std::string TestingLibraryPath()
{
    return std::string(NIMBREL_BINARY_DIR) + "/api/testing/NimbrelSolution.so";
}

std::string TestingTrialProgramPath()
{
    return std::string(NIMBREL_BINARY_DIR) + "/api/testing/NimbrelTrial";
}

std::string SampleDataSetFolder(std::string const& set)
{
    return std::string(NIMBREL_SOURCE_DIR) + "/sample/data/" + set;
}

std::string BuiltSampleResources()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle/CrystalReef.app/Contents/Resources";
}

std::string BuiltSampleStage(std::string const& set)
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/data/stage/" + set;
}

std::string PythonMember(std::string const& archive, std::string const& member)
{
    // Writing through sys.stdout.buffer keeps the member's bytes as they are, without text
    // encoding. A missing archive or member raises in Python, which gives a nonzero exit code and
    // puts the traceback into the exception below.
    ChildResult r = RunProgram({PythonProgram(), "-c",
                                "import sys, zipfile\n"
                                "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n",
                                archive, member});
    if (r.exitCode != 0)
        throw std::runtime_error("cannot read " + member + " of " + archive + ": " + r.err);
    return r.out;
}

// The count precedes the entries and comes from the list's size, so an empty list gives "Item
// Count=0" and no entries. Names and values go in unescaped; a line break inside one would start a
// new line of the file.
std::string NameValueListFile(std::vector<std::pair<std::string, std::string>> const& pairs)
{
    std::string text = "CNameValuePairList\r\n{\r\n\tName Value Pair List=Array\r\n\t{\r\n\t\tItem Count=" +
                       std::to_string(pairs.size()) + "\r\n";
    for (auto const& pair : pairs)
        text += "\t\tName Value Pair=CNameValuePair\r\n\t\t{\r\n\t\t\tName=" + pair.first +
                "\r\n\t\t\tValue=" + pair.second + "\r\n\t\t}\r\n";
    return text + "\t}\r\n}\r\n";
}

std::string VersionRecordFile(long number, std::string const& info)
{
    std::string text = "CAssetVersionInfo\r\n{\r\n";
    // Zero is a real version number and is written; only negative numbers drop the line.
    if (number >= 0)
        text += "\tVersion Number=" + std::to_string(number) + "\r\n";
    return text + "\tInfo String=" + info + "\r\n}\r\n";
}

LibraryBundle::LibraryBundle()
{
    m_Resources = m_Home.Path("Game.app/Contents/Resources");
    // Writing this file brings the Resources folder into being, which both links below need.
    m_Home.WriteFile("Game.app/Contents/Resources/.keep", "");
    if (symlink(TestingLibraryPath().c_str(), LibraryPath().c_str()) != 0)
        throw std::runtime_error("cannot link the library into the bundle");
    // The program the library tries an update's new sets with, beside it.
    if (symlink(TestingTrialProgramPath().c_str(), (m_Resources + "/NimbrelTrial").c_str()) != 0)
        throw std::runtime_error("cannot link the trial program into the bundle");
}

void PackDataSet(std::string const& archivePath, std::map<std::string, std::string> const& members)
{
    // The staging folder must last until Pack has returned, since the child process reads the
    // members from it.
    TempDir staging;
    for (auto const& member : members)
        staging.WriteFile(member.first, member.second);
    Pack(archivePath, staging.Path());
}

void LibraryBundle::AddDataSet(std::string const& archiveName,
                               std::map<std::string, std::string> const& members) const
{
    PackDataSet(m_Resources + "/" + archiveName, members);
}

void LibraryBundle::AddSampleDataSet(std::string const& archiveName, std::string const& folder) const
{
    Pack(m_Resources + "/" + archiveName, folder);
}

void LibraryBundle::AddBuiltSampleDataSets() const
{
    for (char const* set : {"Lumaro.dat", "Application.dat", "Channel.dat"})
    {
        std::ifstream in(BuiltSampleResources() + "/" + set, std::ios::binary);
        if (!in)
            throw std::runtime_error(std::string("the sample data set is not built: ") + set);
        std::ofstream out(m_Resources + "/" + set, std::ios::binary);
        // Inserting a stream buffer that yields no characters sets the fail bit, so an empty
        // source file also ends in the exception below.
        out << in.rdbuf();
        if (!out)
            throw std::runtime_error(std::string("cannot copy ") + set);
    }
}

// Both files are replaced by copies before the home is handed over. The leading "::" on the last
// call is needed: the plain name would find this one-parameter member instead of the free
// function.
void LibraryBundle::GiveTo(AccountId const& account) const
{
    CopyForEveryAccount(LibraryPath(), LibraryPath());
    CopyForEveryAccount(m_Resources + "/NimbrelTrial", m_Resources + "/NimbrelTrial");
    ::GiveTo(m_Home.Path(), account);
}

// One file stands for each value: "" and "DebugMode" give ".../OrvaneLumaro/DebugMode", while
// "1234" and "DebugMode" give ".../OrvaneLumaro/1234/DebugMode".
std::string LibraryBundle::StoredValuePath(std::string const& subKey, std::string const& name) const
{
    std::string key = m_Home.SharedDir() + "/Registry/SOFTWARE/OrvaneLumaro";
    if (!subKey.empty())
        key += "/" + subKey;
    return key + "/" + name;
}

void LibraryBundle::SetStoredInt(std::string const& subKey, std::string const& name, int value) const
{
    std::string path = StoredValuePath(subKey, name);
    // Makes each parent folder in turn: "/a/b/c" creates "/a", then "/a/b", and leaves "c" for the
    // file. The search starts at 1 to pass over the leading slash. Results of mkdir are ignored
    // because most of these folders may exist already; a folder that could not be made shows up
    // when fopen fails.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    // The stored form is bare decimal digits without a line end, so 4 becomes the single byte "4".
    std::string text = std::to_string(value);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string LibraryBundle::UserDataFolder(int applicationID) const
{
    return m_Home.DataHome() + "/NimbrelSolution/Data/" + std::to_string(applicationID) + "/";
}

// A failed dlopen does not throw: the entries stay null and IsLoaded returns false. A missing
// required export does throw. The two testing entries bypass Bind so that a library without them
// still loads.
LoadedLibrary::LoadedLibrary(std::string const& path) : m_Path(path)
{
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not some
    // later call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle)
    {
        // dlerror clears its message once read and may return null, from which a std::string must
        // not be built.
        char const* error = dlerror();
        m_LoadError = error ? error : "dlopen failed";
        return;
    }
    Bind(m_Handle, "qvdll_Initialize", Initialize);
    Bind(m_Handle, "qvdll_ShutDown", ShutDown);
    Bind(m_Handle, "qvdll_EnterMenuSession", EnterMenuSession);
    Bind(m_Handle, "qvdll_IsTheMenuSessionComplete", IsTheMenuSessionComplete);
    Bind(m_Handle, "qvdll_DrawNextFrameIntoBuffer", DrawNextFrameIntoBuffer);
    Bind(m_Handle, "qvdll_GetNumberOfRectsToUpdate", GetNumberOfRectsToUpdate);
    Bind(m_Handle, "qvdll_GetUpdateRect", GetUpdateRect);
    Bind(m_Handle, "qvdll_SetMousePosition", SetMousePosition);
    Bind(m_Handle, "qvdll_HandleMacEvent", HandleMacEvent);
    Bind(m_Handle, "qvdll_SetPalette", SetPalette);
    Bind(m_Handle, "qvdll_GetValueAsString", GetValueAsString);
    Bind(m_Handle, "qvdll_GetValueAsInt", GetValueAsInt);
    Bind(m_Handle, "qvdll_GetValueAsFloat", GetValueAsFloat);
    Bind(m_Handle, "qvdll_GetLastErrorInformation", GetLastErrorInformation);
    Bind(m_Handle, "qvdll_SetTrackingMetadata", SetTrackingMetadata);
    Bind(m_Handle, "qvdll_GetDLLVersionAsString", GetDLLVersionAsString);
    Bind(m_Handle, "qvdll_GetDLLVersionAsInt", GetDLLVersionAsInt);
    Bind(m_Handle, "qvdll_IsASystemUpdateRequired", IsASystemUpdateRequired);
    *reinterpret_cast<void**>(&SetFrameSeconds) = dlsym(m_Handle, "nimbrel_testing_SetFrameSeconds");
    *reinterpret_cast<void**>(&ForgetPicture) = dlsym(m_Handle, "nimbrel_testing_ForgetPicture");
    Bind(m_Handle, "qvdll_EnableWindowsMouseCursor", EnableWindowsMouseCursor);
}

LoadedLibrary::~LoadedLibrary()
{
    Unload();
}

// ShutDown is not called from here, so a test that wants it must call it first. The entry pointers
// keep their old values and must not be used afterwards. With no handle, after a failed load or an
// earlier Unload, the result is true without a new look.
bool LoadedLibrary::Unload()
{
    if (!m_Handle)
        return true;
    if (LostMemoryWhileLoaded())
        ADD_FAILURE() << "memory was lost while the library was loaded (see the leak report above)";
    dlclose(m_Handle);
    s_LibraryUnloadedBefore = true;
    m_Handle = nullptr;
    // A library still mapped answers RTLD_NOLOAD with its handle.
    void* still = dlopen(m_Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still)
    {
        // The successful probe took a reference of its own, which has to be given back or it would
        // itself keep the library mapped.
        dlclose(still);
        return false;
    }
    return true;
}

std::string OneColourPictureCache(unsigned side)
{
    CFrame frame;
    frame.Initialize(side, side, 32);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(frame.GetBuffer());
    // Widening side before the multiplication avoids 32-bit wrap-around: 65536 x 65536 would come
    // out as 0. The loop treats the buffer as rows of four-byte pixels without gaps, so a side of
    // 4096 fills 64 MiB.
    for (size_t i = 0; i < size_t(side) * side; ++i)
        pixels[i] = 0xFF3366CCu;
    TempDir dir;
    std::string const path = dir.Path("Big.Frame");
    if (!WriteFrameCacheFile(&frame, path.c_str(), FILEMODE_NAME_UNCHANGED, 65, true))
        throw std::runtime_error("cannot write a picture cache");
    return TempDir::ReadFile(path);
}
