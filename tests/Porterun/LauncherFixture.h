// Runs the launcher of a private copy of the sample bundle, headless, in a
// temporary home, with an input script.
#pragma once

#include "support/ChildProcess.h"
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include "Porterun/PRImage.h"

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct LauncherRun
{
    ChildResult result;
    // Lines of the streams that contain the text.
    int CountOut(const std::string& text) const;
    int CountErr(const std::string& text) const;
    // The loop-clock time of the first headless log line containing text; -1
    // when there is none.
    double TimeOf(const std::string& text) const;
    // The pointer shape the window had when each picture was written (the
    // headless log's last "cursor <kind>" before each "picture written
    // to"), "none" before any shape was set.
    std::vector<std::string> CursorsAtDumps() const;
    // RunWithFailedCalls: the matching calls of each call of its list, and
    // of them those failed.
    std::vector<int> matched, failed;
};

// The engine library a run uses: the bundle's own (the real library), or the
// stand-in, which logs its calls ("stub engine: ...") and fails on request.
enum class Engine
{
    Bundled,
    Stub,
};

// A system call the system fails (or only counts) for the launcher and what
// it starts, chosen by the file it names, as a failing disk, another file
// system or a full one would fail it: the call ("open": open and openat;
// "rename": rename, renameat and renameat2, either name; "exec": execve;
// "read": read and pread of a descriptor; "seek": lseek; "look": stat,
// lstat, fstat, newfstatat and statx; "listing": getdents64; "enter": chdir
// and fchdir; "getcwd", which names the working folder), the end of the full
// path it names (a descriptor's by what it is open on), the end of the
// calling program's path ("" for any program), which matching calls fail
// (the nth, or every one from the nth on), and the error (0: none fails,
// they are only counted).
struct CallFault
{
    std::string call;
    std::string pathEnd;
    std::string program;
    int nth = 1;
    bool onwards = false;
    int error = EIO;
    std::string marker = std::string(); // a file made once a call has failed ("": none)
    // The indexes in the list of the faults whose first matching calls
    // start and end the span in which this one's calls count (-1: from the
    // start, to the end), so that a call is chosen by what happens around it.
    int after = -1;
    int until = -1;
};

class LauncherBundle
{
public:
    // Copies the sample bundle built in the build tree.
    explicit LauncherBundle(Engine engine = Engine::Bundled);

    bool Ready() const { return m_Ready; }
    std::string App() const { return m_Dir.Path("Bundle/CrystalReef.app"); }
    std::string Resources() const { return App() + "/Contents/Resources"; }
    std::string Contents() const { return App() + "/Contents"; }
    std::string Game() const { return m_Dir.Path("Bundle/.Game/CrystalReef"); }
    std::string Path(const std::string& rel) const { return m_Dir.Path(rel); }
    const TempHome& Home() const { return m_Home; }

    // Stores the agreement as given, so that runs go straight to the start screen.
    void Agree(const std::string& hexValue = "01000000") const;
    // Rewrites one configuration line (the key with its '=') or adds it.
    void SetConfig(const std::string& key, const std::string& value) const;

    // Runs the launcher with the script (and environment additions).
    LauncherRun Run(const std::string& script, const std::map<std::string, std::string>& env = {},
                    const std::vector<std::string>& extraArgs = {"--headless"},
                    int timeoutSeconds = 60) const;
    // The same, headless, under a file-size limit of bytes with SIGXFSZ at
    // its default disposition, as a user's shell after "ulimit -f" starts it.
    LauncherRun RunUnderFileSizeLimit(const std::string& script, unsigned long bytes) const;
    // The same, headless, with its standard output going into outputFile (as
    // a shell's ">" sends it); run.result.out is then empty.
    LauncherRun RunWithOutputIn(const std::string& script, const std::string& outputFile) const;

    // The same, headless, in a child that first runs beforeStart (which puts
    // a system call filter in force, say): a false return ends the child
    // with status 126 before the launcher starts.
    LauncherRun RunAfter(const std::string& script, const std::function<bool()>& beforeStart) const;

    // The same, headless, with the calls of the list failed (or counted) as
    // each says; each call's matches are counted in run.matched (in the
    // list's order) and in run.failed. The launcher's arguments come after
    // "--headless".
    LauncherRun RunWithFailedCalls(const std::string& script, const std::vector<CallFault>& calls,
                                   const std::map<std::string, std::string>& env = {},
                                   const std::vector<std::string>& extraArgs = {},
                                   int timeoutSeconds = 60) const;

private:
    // The launcher's arguments for a run: the options, then the script
    // (written into the bundle's folder).
    std::vector<std::string> Arguments(const std::string& script, const std::vector<std::string>& options) const;
    // bytes 0: no file-size limit; outputFile empty: the output is collected.
    LauncherRun Launch(const std::string& script, const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& extraArgs, int timeoutSeconds, unsigned long bytes,
                       const std::string& outputFile = std::string()) const;

    TempDir m_Dir;
    TempHome m_Home;
    bool m_Ready = false;
};

// Whether two colours 0xRRGGBB differ by at most tolerance in each channel.
bool Near(uint32_t a, uint32_t b, int tolerance);
// Share of the pixels of a region (x0..x1, y0..y1) of a dump that equal a
// picture drawn with its top-left corner at (x, y).
double MatchingShare(const PngPicture& dump, const PRImage& picture, int x, int y, int x0, int y0, int x1, int y1);

// The bundle of the build tree.
std::string SampleBundleDir();
