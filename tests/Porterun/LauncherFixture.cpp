/*
 * Makes a private copy of the sample bundle, starts its launcher with a script, and turns the
 * captured streams into numbers a test can compare. The run methods build their argument list
 * through Arguments; three of them share Launch, while RunAfter and RunWithFailedCalls need work
 * done between the fork and the exec and so use RunInChild. For failed calls, a process beside the
 * launcher receives the filtered system calls, resolves the files they name, picks an error and
 * prints its tallies to stderr, where RunWithFailedCalls reads them back. Agree and SetConfig edit
 * files on disk, so they must come before the run they are meant for.
 */
#include "LauncherFixture.h"

#include "support/CallListener.h"
#include "support/HostSandbox.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <unistd.h>

#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

std::string SampleBundleDir()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle";
}

namespace
{

// Counts lines, not occurrences: a line holding the needle twice adds one.
int CountLines(const std::string& text, const std::string& needle)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            ++n;
    return n;
}

} // namespace

int LauncherRun::CountOut(const std::string& text) const
{
    return CountLines(result.out, text);
}

int LauncherRun::CountErr(const std::string& text) const
{
    return CountLines(result.err, text);
}

double LauncherRun::TimeOf(const std::string& text) const
{
    std::istringstream in(result.err);
    for (std::string line; std::getline(in, line);)
    {
        // A line with the text but neither time stamp doesn't end the search; the next matching
        // line is tried.
        if (line.find(text) == std::string::npos)
            continue;
        size_t at = line.find("headless [");
        // The 10 skips the length of "headless [", and atof stops at the first character that is
        // no part of a number: "headless [1.25]: x" gives 1.25. The 5 below is the length of ") at
        // ".
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + 10);
        at = line.find(") at ");
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + 5);
    }
    return -1;
}

std::vector<std::string> LauncherRun::CursorsAtDumps() const
{
    std::vector<std::string> cursors;
    // Carried from line to line, so two pictures with no cursor line between them report the same
    // shape.
    std::string cursor = "none";
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);)
    {
        if (line.find("]: cursor ") != std::string::npos)
            cursor = line.substr(line.find("]: cursor ") + 10);
        else if (line.find("picture written to") != std::string::npos)
            cursors.push_back(cursor);
    }
    return cursors;
}

// Failures end up in m_Ready instead of an exception from the copies, so a test asks Ready()
// before it runs anything.
LauncherBundle::LauncherBundle(Engine engine)
{
    std::error_code ec;
    fs::copy(SampleBundleDir(), m_Dir.Path("Bundle"), fs::copy_options::recursive, ec);
    m_Ready = !ec && fs::exists(App() + "/Contents/MacOS/Porterun");
    // The stand-in engine: its calls are logged, its failures can be asked for.
    if (m_Ready && engine == Engine::Stub)
        fs::copy_file(std::string(NIMBREL_BINARY_DIR) + "/Porterun/StubEngine.so",
                      Resources() + "/NimbrelSolution.so", fs::copy_options::overwrite_existing, ec);
    m_Ready = m_Ready && !ec;
}

// Rewrites the whole preferences file, so an earlier agreement value is replaced, not added to.
void LauncherBundle::Agree(const std::string& hexValue) const
{
    fs::create_directories(m_Home.ConfigHome() + "/NimbrelSolution");
    std::string file = m_Home.ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs";
    FILE* f = std::fopen(file.c_str(), "w");
    if (f)
    {
        std::fprintf(f, "4172.eula_agreed=%s\n", hexValue.c_str());
        std::fclose(f);
    }
}

void LauncherBundle::SetConfig(const std::string& key, const std::string& value) const
{
    std::string path = Resources() + "/QVW_002.wdt";
    std::istringstream in(TempDir::ReadFile(path));
    std::string out;
    bool found = false;
    for (std::string line; std::getline(in, line);)
    {
        // A plain prefix test, which is why the key carries its '=': "Size=" leaves a line
        // "SizeMax=3" alone, where "Size" would replace it. Repeated lines of one key are all
        // rewritten.
        if (line.compare(0, key.size(), key) == 0)
        {
            line = key + value;
            found = true;
        }
        // The newline is put back even after a last line that had none, so an added key starts on
        // a line of its own.
        out += line + "\n";
    }
    if (!found)
        out += key + value + "\n";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f)
    {
        std::fputs(out.c_str(), f);
        std::fclose(f);
    }
}

LauncherRun LauncherBundle::Run(const std::string& script, const std::map<std::string, std::string>& env,
                                const std::vector<std::string>& extraArgs, int timeoutSeconds) const
{
    return Launch(script, env, extraArgs, timeoutSeconds, 0);
}

LauncherRun LauncherBundle::RunUnderFileSizeLimit(const std::string& script, unsigned long bytes) const
{
    return Launch(script, {}, {"--headless"}, 60, bytes);
}

LauncherRun LauncherBundle::RunWithOutputIn(const std::string& script, const std::string& outputFile) const
{
    return Launch(script, {}, {"--headless"}, 60, 0, outputFile);
}

namespace
{
// The environment of a run, set until the end of the caller's scope: the
// additions over what the test process has.
std::vector<std::unique_ptr<ScopedEnv>> SetRunEnvironment(const std::map<std::string, std::string>& env)
{
    // The game never opens a window in these runs unless asked to.
    std::map<std::string, std::string> all{{"SAMPLE_GAME_NO_WINDOW", "1"}};
    // The caller's entries go in second and so win over the default; the display test sets
    // SAMPLE_GAME_NO_WINDOW back to "0" this way. With one entry per name, the order in which the
    // settings are undone doesn't matter.
    for (const auto& kv : env)
        all[kv.first] = kv.second;
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& kv : all)
        set.push_back(std::make_unique<ScopedEnv>(kv.first.c_str(), kv.second.c_str()));
    return set;
}

// Runs the program of argv[0] in place of this child; 127 when it cannot.
[[noreturn]] void Exec(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers this
    // child inherited from the test process.
    _exit(127);
}
} // namespace

// The script is written to the same file for each run of a bundle, so a later run replaces the
// earlier one's script.
std::vector<std::string> LauncherBundle::Arguments(const std::string& script,
                                                   const std::vector<std::string>& options) const
{
    std::string const scriptPath = m_Dir.WriteFile("script.txt", script);
    std::vector<std::string> argv{App() + "/Contents/MacOS/Porterun"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--script");
    argv.push_back(scriptPath);
    return argv;
}

LauncherRun LauncherBundle::Launch(const std::string& script, const std::map<std::string, std::string>& env,
                                   const std::vector<std::string>& extraArgs, int timeoutSeconds,
                                   unsigned long bytes, const std::string& outputFile) const
{
    std::vector<std::string> const argv = Arguments(script, extraArgs);
    // Must stay a named variable: the settings last as long as it does, and the child has to
    // inherit them.
    std::vector<std::unique_ptr<ScopedEnv>> const set = SetRunEnvironment(env);
    LauncherRun run;
    // A byte limit takes precedence over an output file; no caller here passes both.
    run.result = bytes                ? RunProgramUnderFileSizeLimit(argv, bytes, timeoutSeconds)
                 : !outputFile.empty() ? RunProgramWithOutputIn(argv, outputFile, timeoutSeconds)
                                       : RunProgram(argv, std::string(), timeoutSeconds);
    return run;
}

LauncherRun LauncherBundle::RunAfter(const std::string& script, const std::function<bool()>& beforeStart) const
{
    std::vector<std::string> const argv = Arguments(script, {"--headless"});
    ScopedEnv noWindow("SAMPLE_GAME_NO_WINDOW", "1");
    LauncherRun run;
    // beforeStart runs in the child, so a filter it installs binds that child and the launcher,
    // not the test process. Status 126 means beforeStart refused, 127 that the exec failed.
    run.result = RunInChild(
        [&]
        {
            if (!beforeStart())
                _exit(126);
            Exec(argv);
        });
    return run;
}

// Returns int so that Near can subtract two channels and get a negative difference; unsigned
// values would wrap round.
static int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    // Shifts 0, 8 and 16 cover the three colour channels, and bits above 24 are ignored. With
    // tolerance 2, 0x102030 is near 0x122030 but not 0x132030.
    for (int s = 0; s < 24; s += 8)
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance)
            return false;
    return true;
}

// Share of pixels of a region of the dump that equal the picture drawn at (x, y).
double MatchingShare(const PngPicture& dump, const PRImage& picture, int x, int y, int x0, int y0, int x1, int y1)
{
    int match = 0, total = 0;
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
        {
            ++total;
            uint32_t want =
                picture.pixels[size_t(yy - y) * size_t(picture.width) + size_t(xx - x)] & 0xFFFFFF;
            match += Near(dump.At(xx, yy), want, 2);
        }
    return total ? double(match) / total : 0;
}

namespace
{
// The numbers of the calls a CallFault names.
std::vector<int> CallNumbers(const std::string& call)
{
    if (call == "open")
        return {SYS_open, SYS_openat};
    if (call == "rename")
        return {SYS_rename, SYS_renameat, SYS_renameat2};
    if (call == "exec")
        return {SYS_execve};
    if (call == "read")
        return {SYS_read, SYS_pread64, SYS_readv, SYS_preadv};
    if (call == "seek")
        return {SYS_lseek};
    if (call == "look")
        return {SYS_stat, SYS_lstat, SYS_fstat, SYS_newfstatat, SYS_statx};
    if (call == "listing")
        return {SYS_getdents64};
    if (call == "enter")
        return {SYS_chdir, SYS_fchdir};
    if (call == "getcwd")
        return {SYS_getcwd};
    return {};
}

// A name the process gives a call, read from its memory, made whole below
// the folder it is relative to (the descriptor, or the working folder).
std::string NameInCall(pid_t process, uint64_t address, long folder)
{
    char name[4096];
    // The read takes a fixed span that usually runs past the name; strlen below cuts it at the
    // name's own terminator. One byte is held back for the terminator set here, which also makes a
    // failed read or a null address an empty name.
    iovec local = {name, sizeof name - 1}, remote = {reinterpret_cast<void*>(address), sizeof name - 1};
    ssize_t const got = address ? process_vm_readv(process, &local, 1, &remote, 1, 0) : -1;
    name[got > 0 ? got : 0] = '\0';
    std::string const text(name, std::strlen(name));
    if (text.empty() || text[0] == '/')
        return text;
    // The name is joined as text: "a/b" in /tmp/x becomes "/tmp/x/a/b", and ".." or links in it
    // stay unresolved. A pathEnd therefore has to match the spelling the program used.
    std::string const link = "/proc/" + std::to_string(process) +
                             (folder == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(folder));
    char base[4096];
    ssize_t const length = readlink(link.c_str(), base, sizeof base - 1);
    return std::string(base, length > 0 ? size_t(length) : 0) + "/" + text;
}

// What the process's descriptor is open on, or its working folder (AT_FDCWD).
std::string NameOfDescriptor(pid_t process, long descriptor)
{
    std::string const link = "/proc/" + std::to_string(process) +
                             (descriptor == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(descriptor));
    char name[4096];
    ssize_t const length = readlink(link.c_str(), name, sizeof name - 1);
    // readlink adds no terminator, so the length it returned bounds the string; a failure gives an
    // empty one.
    return std::string(name, length > 0 ? size_t(length) : 0);
}

// A name relative to a folder descriptor, or (empty) the descriptor itself.
std::string NameAt(pid_t process, long folder, uint64_t address)
{
    // An empty name is how newfstatat and statx ask about the descriptor itself.
    std::string const name = NameInCall(process, address, folder);
    return name.empty() ? NameOfDescriptor(process, folder) : name;
}

// The full names a call gives.
std::vector<std::string> NamesInCall(const seccomp_notif& call)
{
    pid_t const pid = pid_t(call.pid);
    auto const& a = call.data.args;
    switch (call.data.nr)
    {
    case SYS_read:
    case SYS_pread64:
    case SYS_readv:
    case SYS_preadv:
    case SYS_lseek:
    case SYS_fstat:
    case SYS_getdents64:
    case SYS_fchdir:
        // The register is 64 bits wide but the descriptor is an int. Cutting it to int and
        // widening it again restores the sign, so that 0xFFFFFF9C compares equal to AT_FDCWD
        // (-100).
        return {NameOfDescriptor(pid, long(int(a[0])))};
    case SYS_getcwd:
        return {NameOfDescriptor(pid, AT_FDCWD)};
    case SYS_stat:
    case SYS_lstat:
    case SYS_chdir:
        return {NameInCall(pid, a[0], AT_FDCWD)};
    case SYS_newfstatat:
    case SYS_statx:
        return {NameAt(pid, long(int(a[0])), a[1])};
    case SYS_open:
    case SYS_execve:
        return {NameInCall(pid, a[0], AT_FDCWD)};
    case SYS_openat:
        return {NameInCall(pid, a[1], long(int(a[0])))};
    case SYS_rename:
        // Both names are returned, so a fault matches on the old or the new one.
        return {NameInCall(pid, a[0], AT_FDCWD), NameInCall(pid, a[1], AT_FDCWD)};
    case SYS_renameat:
    case SYS_renameat2:
        return {NameInCall(pid, a[1], long(int(a[0]))), NameInCall(pid, a[3], long(int(a[2])))};
    }
    return {};
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first to keep the subtraction from wrapping. An empty end matches any
    // text, which is how program "" stands for any program.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Answers the calls of the filter whose listener comes over the socket
// until no process holds the filter (or the launcher has ended and its
// children had ten seconds more), then prints the counts and ends as the
// launcher ended.
[[noreturn]] void AnswerFailedCalls(int socket, pid_t launcher, const std::vector<CallFault>& calls)
{
    // Indexed like the list of faults. They live outside the callback because the counts build up
    // over the whole run.
    std::vector<int> matched(calls.size()), failed(calls.size());
    int const status = AnswerCallsUntilTheProgramEnds(
        socket, launcher,
        [&](seccomp_notif const& call)
        {
            int error = 0;
            std::vector<std::string> const names = NamesInCall(call);
            char exe[4096];
            std::string const link = "/proc/" + std::to_string(call.pid) + "/exe";
            ssize_t const length = readlink(link.c_str(), exe, sizeof exe - 1);
            std::string const program(exe, length > 0 ? size_t(length) : 0);
            for (size_t i = 0; i < calls.size(); ++i)
            {
                std::vector<int> const numbers = CallNumbers(calls[i].call);
                bool named = false;
                for (const std::string& name : names)
                    named = named || EndsWith(name, calls[i].pathEnd);
                // False for -1, so a fault without an until is never closed; after needs its own
                // test for -1 below.
                auto const seen = [&](int other)
                { return other >= 0 && size_t(other) < calls.size() && matched[size_t(other)] > 0; };
                // Faults are tried in list order and matched changes on the way. A call that first
                // matches fault 0 already opens the span of a fault 1 with after = 0, while a
                // fault placed before the one it waits for sees the span from the next call on.
                if (std::find(numbers.begin(), numbers.end(), int(call.data.nr)) == numbers.end() || !named ||
                    !EndsWith(program, calls[i].program) || (calls[i].after >= 0 && !seen(calls[i].after)) ||
                    seen(calls[i].until))
                    continue;
                int const n = ++matched[i];
                // The match is counted even if an earlier fault has already failed this call, so
                // the first in the list wins and the other's nth may pass unused. With nth 2,
                // calls 1, 2, 3 fail only at 2, or at 2 and 3 with onwards.
                if (calls[i].error && !error && (n == calls[i].nth || (calls[i].onwards && n > calls[i].nth)))
                {
                    error = calls[i].error;
                    // Made once, at the first failure, and before the error is returned, so the
                    // file exists by the time the launcher sees the call fail.
                    if (++failed[i] == 1 && !calls[i].marker.empty())
                        close(open(calls[i].marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                }
            }
            return error;
        });
    // RunWithFailedCalls parses these lines with the same format; change both together.
    for (size_t i = 0; i < calls.size(); ++i)
        std::fprintf(stderr, "failing call %zu matched %d failed %d\n", i, matched[i], failed[i]);
    EndAs(status);
}

// The filter that hands every call of the list to its listener.
std::vector<sock_filter> FilterOf(const std::vector<CallFault>& calls)
{
    std::vector<int> numbers;
    for (const CallFault& c : calls)
        for (int n : CallNumbers(c.call))
            if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
                numbers.push_back(n);
    return FilterHandingOver(numbers);
}
} // namespace

LauncherRun LauncherBundle::RunWithFailedCalls(const std::string& script, const std::vector<CallFault>& calls,
                                               const std::map<std::string, std::string>& env,
                                               const std::vector<std::string>& extraArgs,
                                               int timeoutSeconds) const
{
    std::vector<std::string> options{"--headless"};
    options.insert(options.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> const argv = Arguments(script, options);
    std::vector<std::unique_ptr<ScopedEnv>> const set = SetRunEnvironment(env);
    LauncherRun run;
    run.result = RunInChild(
        [&]
        {
            // The launcher below this child, which answers its calls.
            int ends[2];
            // Statuses tell the set-up failures apart: 125 for the socket pair or the fork, 126
            // for the filter, 127 for the exec.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                _exit(125);
            // Buffered output would otherwise be copied by the fork and could be written twice.
            std::fflush(nullptr);
            pid_t const launcher = fork();
            if (launcher < 0)
                _exit(125);
            if (launcher > 0)
            {
                close(ends[1]);
                // This side forked before the filter was installed and doesn't hold it; otherwise
                // its own readlink and open work could wait on an answer only it can give.
                AnswerFailedCalls(ends[0], launcher, calls);
            }
            close(ends[0]);
            if (!HandCallsOver(ends[1], FilterOf(calls)))
                _exit(126);
            close(ends[1]);
            // The filter is already in force, so this execve is itself handed over and can match
            // an "exec" fault. The calling program is still the test's own binary at that moment.
            Exec(argv);
        },
        timeoutSeconds);
    std::istringstream err(run.result.err);
    for (std::string line; std::getline(err, line);)
    {
        size_t index = 0;
        int m = 0, f = 0;
        // The lines come in list order, so pushing back keeps the indexes aligned with the faults.
        // If the child ended before printing them, both vectors stay empty, so check their size
        // before indexing.
        if (std::sscanf(line.c_str(), "failing call %zu matched %d failed %d", &index, &m, &f) == 3)
        {
            run.matched.push_back(m);
            run.failed.push_back(f);
        }
    }
    return run;
}
