// A menu session as a host runs one, for the targets that feed outside input
// to the library through its exports: the target's program is started again
// from a bundle's Resources folder (a link to the same program), beside
// copies of the sample data sets, with a private home, data and shared
// folder, so that the library finds its data sets, the launcher's branding
// archive and its per-user files exactly where the product finds them.
//
//   LLVMFuzzerInitialize: FuzzSession::Start(argc, argv, "name");
//   per input:            FuzzSession::WriteResource("Channel.dat", bytes);
//                         FuzzSession::Run(...);
//
// The bundle is removed, with everything in it, when the process that made
// it ends normally. Frames advance by a fixed time, so a run does not depend
// on the speed of the machine. Web pages the session would open go to a
// stand-in opener, and web requests to a closed port of this machine.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "api/NimbrelSolution.h"
#include "FuzzFatalHook.h"

#ifndef NIMBREL_SAMPLE_RESOURCES
#error "the fuzz build names the sample bundle's Resources folder"
#endif

namespace FuzzSession
{
char const kBundleVariable[] = "NIMBREL_FUZZ_BUNDLE";
char const kOwnerVariable[] = "NIMBREL_FUZZ_BUNDLE_OWNER";
char const* const kDataSets[] = {"Lumaro.dat", "Application.dat", "Channel.dat"};
int const kApplicationID = 1234;

inline std::string Root()
{
    char const* root = std::getenv(kBundleVariable);
    return root ? root : "";
}

// The library's folder, where it mounts its data sets from: the folder of
// the program, "<root>/Game.app/Contents/MacOS".
inline std::string DataSetFolder()
{
    return Root() + "/Game.app/Contents/MacOS";
}

// The program's Resources folder, where the launcher's branding archive is:
// "<root>/Game.app/Contents/Resources".
inline std::string Resources()
{
    return Root() + "/Game.app/Contents/Resources";
}

inline std::string ReadWhole(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteWhole(std::string const& path, void const* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

inline int RemoveEntry(char const* path, struct stat const*, int, struct FTW*)
{
    std::remove(path);
    return 0;
}

inline void RemoveBundle()
{
    char const* owner = std::getenv(kOwnerVariable);
    std::string const root = Root();
    // Only the process that made the bundle removes it (libFuzzer's own
    // child processes share it).
    if (!root.empty() && owner && std::atoi(owner) == int(getpid()))
        nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

inline void MakeFolder(std::string const& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        std::abort();
}

// Makes the bundle and starts this program again from it; in the program
// started from the bundle, arranges its removal at exit and returns.
inline void Start(int* argc, char*** argv, char const* name)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    if (!Root().empty())
    {
        std::atexit(RemoveBundle);
        return;
    }
    char const* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/fuzz_" + name + ".XXXXXX";
    if (!mkdtemp(&root[0]))
        std::abort();
    for (char const* folder :
         {"/Game.app", "/Game.app/Contents", "/Game.app/Contents/MacOS", "/Game.app/Contents/Resources",
          "/home", "/home/data", "/home/config", "/shared"})
        MakeFolder(root + folder);
    setenv(kBundleVariable, root.c_str(), 1);
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("NIMBREL_SHARED_DIR", (root + "/shared").c_str(), 1);
    setenv("NIMBREL_TEST_FRAME_SECONDS", "0.083", 1);
    // Web pages the session opens go to a stand-in opener that does nothing,
    // and any web request to a closed port of this machine.
    MakeFolder(root + "/bin");
    std::string const opener = root + "/bin/xdg-open";
    WriteWhole(opener, "#!/bin/sh\nexit 0\n", 17);
    chmod(opener.c_str(), 0700);
    char const* path = std::getenv("PATH");
    setenv("PATH", (root + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    for (char const* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        setenv(proxy, "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    for (char const* set : kDataSets)
    {
        std::string const data = ReadWhole(std::string(NIMBREL_SAMPLE_RESOURCES) + "/" + set);
        if (data.empty())
        {
            fprintf(stderr, "%s: the sample data set %s is not built\n", name, set);
            std::abort();
        }
        WriteWhole(DataSetFolder() + "/" + set, data.data(), data.size());
        WriteWhole(Resources() + "/" + set, data.data(), data.size());
    }
    // The program itself, linked (or copied) into the bundle.
    std::vector<char> self(4096);
    ssize_t const length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        std::abort();
    std::string const program(self.data(), size_t(length));
    std::string const copy = DataSetFolder() + "/" + name;
    if (link(program.c_str(), copy.c_str()) != 0)
    {
        std::string const bytes = ReadWhole(program);
        WriteWhole(copy, bytes.data(), bytes.size());
        chmod(copy.c_str(), 0700);
    }
    // The library's trial program, beside the program as beside the library.
    std::string const trial = program.substr(0, program.rfind('/') + 1) + "NimbrelTrial";
    if (char* real = realpath(trial.c_str(), nullptr))
    {
        std::string const trialCopy = DataSetFolder() + "/NimbrelTrial";
        if (link(real, trialCopy.c_str()) != 0)
        {
            std::string const bytes = ReadWhole(real);
            WriteWhole(trialCopy, bytes.data(), bytes.size());
            chmod(trialCopy.c_str(), 0700);
        }
        std::free(real);
    }
    std::vector<char*> arguments((*argv), (*argv) + *argc);
    arguments.push_back(nullptr);
    execv(copy.c_str(), arguments.data());
    fprintf(stderr, "%s: cannot start %s: %s\n", name, copy.c_str(), std::strerror(errno));
    std::abort();
}

inline void WriteResource(char const* name, void const* data, size_t size)
{
    WriteWhole(Resources() + "/" + name, data, size);
}

inline void WriteDataSet(char const* name, void const* data, size_t size)
{
    WriteWhole(DataSetFolder() + "/" + name, data, size);
}

inline uint16_t Initialize()
{
    return qvdll_Initialize(kApplicationID, "Crystal Reef", 3, 19.5f, 0, QV_API_VERSION);
}

// One frame of the session into a small 32-bit host buffer, with the
// rectangles asked for as a host does.
inline void DrawFrame(int width, int height)
{
    static std::vector<unsigned char> buffer;
    buffer.assign(size_t(width) * size_t(height) * 4, 0);
    qvdll_DrawNextFrameIntoBuffer(buffer.data(), width * 4, QV_BUFFER_MODE_32, QV_DRAW_TYPE_MINIMAL, 0, 0);
    int const count = qvdll_GetNumberOfRectsToUpdate();
    for (int i = 0; i < count; ++i)
        qvdll_GetUpdateRect(i);
}

// Whether the library is initialised on the sample data sets; a fatal
// report in the middle of a call leaves it as it stood then, so the next
// input starts from a new initialisation.
inline bool& Initialized()
{
    static bool s_Initialized = false;
    return s_Initialized;
}

// Initialises when needed, then enters a menu session of width x height
// (again: the library takes a new session over the one it has) and draws a
// frame; false when a fatal report stopped it.
inline bool EnterAndDraw(int width, int height, int frames = 1)
{
    try
    {
        if (!Initialized())
        {
            if (Initialize() != 0)
                std::abort();
            Initialized() = true;
        }
        if (qvdll_EnterMenuSession(1, width, height) != 0)
            std::abort();
        for (int i = 0; i < frames; ++i)
            DrawFrame(width, height);
        return true;
    }
    catch (FatalReported const&)
    {
        Initialized() = false;
        return false;
    }
}
} // namespace FuzzSession
