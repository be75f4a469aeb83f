// The program that tries an update's new data sets: the library starts it
// afresh for each trial, as
//     NimbrelTrial <trial folder> <report descriptor> <host's process ID>
//                  <application ID> <developer channel> <price> <application name>
//                  [<package>]
// Given a package, the trial first prepares its sets in the program folder
// (the folder two above the trial folder): the package checked, its update
// sets copied out, merged and read back, then the trial folder laid out. A
// package that the check refuses is a "N" verdict naming the member; a step
// the system refuses (space, a limit, memory, descriptors) is a "L" verdict
// saying what it refused. A trial in which a call of the system failed is a
// "L" verdict however it ends, naming the call, its error and the step it
// failed in: the trial tells of it as it fails. Sets that pass are backed up
// for ("Backup") before the "Y" verdict, so that the host's frame that reads
// it has nothing left to copy. The host's frames go on meanwhile; all of it ends with the host.
// Descriptor 4, when the host hands it over, is the install's lock on
// updates: held until the verdict, so that no other process of the install
// touches the update's folders while its trial or clean-up runs, and let go
// just before it, so that once the host has the verdict nothing of the
// update holds it. The trial's own process never holds it.
// It runs the trial in a process of its own below it, which it watches: the
// trial bounds the processor time each record or page may spend from its
// own start, so that a bound limits one record or page and never how big a
// good package may be; the hard limit of processor time the host was given
// bounds the whole trial, and nearing it stops nothing; it reads the trial's
// wait status itself, so the host never has to; and it ends the trial once
// the host's end of the report is closed (the host process is gone, or the
// player left), whichever thread
// of the host started it, without waiting for a trial that a sandbox keeps
// its signal from; the backup, too, stops there. Its report to the host ends with one verdict line
// (see UpdateTrial.h); before any verdict but "Y" it removes the staged sets,
// and before every one its trial folder. The trial touches nothing of the
// player's: it runs against a settings store, data folder and home of its
// own, made in the trial folder and removed as it ends, and it connects to
// no server.
#include "api/CLumaroManager.h"
#include "api/LumaroLocations.h"
#include "api/update/UpdateBackup.h"
#include "api/update/UpdatePrepare.h"
#include "api/update/UpdateReport.h"
#include "api/update/UpdateTrial.h"
#include "api/update/UpdateTrialRun.h"
#include "core/files/FileUtilities.h"
#include "core/web/CWebIO.h"
#include "os/ApplicationIdentity.h"
#include "os/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool ReadNumber(char const* text, long* value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Lowers a limit to the bound, never above what this process was given.
void Bound(int resource, rlim_t soft, rlim_t hard)
{
    rlimit given = {};
    if (getrlimit(resource, &given) != 0)
        return;
    rlimit bound = {std::min(soft, given.rlim_cur), std::min(hard, given.rlim_max)};
    bound.rlim_cur = std::min(bound.rlim_cur, bound.rlim_max);
    setrlimit(resource, &bound);
}

[[noreturn]] void OutOfMemory()
{
    _exit(kUpdateTrialStatusOutOfMemory);
}

// The clock the system holds a process's limit of processor time against:
// its user and system time as the system samples them (the process clock of
// that kind, as the system numbers the clocks of a process), which the
// times a wait reports may fall short of. It is read until the process is
// reaped.
clockid_t SampledTimeOf(pid_t process)
{
    return clockid_t((~unsigned(process) << 3) | 0u);
}

// The address sanitizer reserves far more address space than any bound
// would allow; its builds run without the memory bound.
#if defined(__SANITIZE_ADDRESS__)
bool const kMemoryBound = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
bool const kMemoryBound = false;
#else
bool const kMemoryBound = true;
#endif
#else
bool const kMemoryBound = true;
#endif

struct CArguments
{
    std::string folder;
    int report = -1;
    int lock = -1; // the install's lock on updates, when the host handed it over
    long host = -1, application = 0, channel = 0;
    float price = 0;
    std::string name;
    std::string package; // empty when the sets are already staged
};

// The folder of the trial's own world, absolute; empty until made.
std::string& OwnWorld()
{
    static std::string s_Folder;
    return s_Folder;
}

void RemoveOwnWorld()
{
    if (!OwnWorld().empty())
        RemoveUpdateLeftover(OwnWorld().c_str());
}

// Points every folder the library reads or writes of the user's (home, data
// folder, settings stores, configuration) into a new private folder of the
// trial folder (the working folder), before anything of the library runs,
// and refuses every connection. The host removes the trial folder whatever
// way the trial ends; the trial removes its own world as it ends.
bool MakeOwnWorld()
{
    char name[] = "OwnWorld.XXXXXX";
    if (!mkdtemp(name))
        return false;
    char* here = getcwd(nullptr, 0);
    if (!here)
        return false;
    OwnWorld() = std::string(here) + "/" + name;
    std::free(here);
    std::string const world = OwnWorld();
    std::string const folders[] = {world + "/Home", world + "/Data", world + "/Config", world + "/Shared",
                                   world + "/Cache"};
    for (std::string const& folder : folders)
        if (mkdir(folder.c_str(), 0700) != 0)
            return false;
    if (setenv("HOME", folders[0].c_str(), 1) != 0 || setenv("XDG_DATA_HOME", folders[1].c_str(), 1) != 0 ||
        setenv("XDG_CONFIG_HOME", folders[2].c_str(), 1) != 0 ||
        setenv("NIMBREL_SHARED_DIR", folders[3].c_str(), 1) != 0 ||
        setenv("XDG_CACHE_HOME", folders[4].c_str(), 1) != 0)
        return false;
    SetUpdateTrialEndAction(&RemoveOwnWorld);
    // Nothing the pages would download or post leaves the process.
    CWebIO::RefuseConnections();
    return true;
}

// A step the system refused before the trial could begin: said with the
// failed call's error, as a step of preparing the sets is, and no fault of
// the sets.
[[noreturn]] void CouldNotBegin(int reportTo, std::string const& what, int error)
{
    std::string text;
    FailWith(&text, what, error ? error : EIO);
    _exit(WriteWholeReport(reportTo, UpdateReportLine('E', text)) ? 0 : 3);
}

// A step of preparing the sets, named before it runs as the trial's own
// steps are: a call that fails in it is told within it.
void ReportStep(int reportTo, char const* step)
{
    if (!WriteWholeReport(reportTo, UpdateReportLine('S', step)))
        _exit(3);
}

// The package's sets checked, copied out, merged and laid out for the trial,
// in the program folder. A package refused or discarded is told to the
// program above ("X <reason>" or "D <text>"), and the process ends there.
void PrepareSets(CArguments const& arguments, int reportTo)
{
    std::string const& folder = arguments.folder;
    std::string const suffix = std::string("/") + kUpdateTrialFolder;
    if (folder.size() <= suffix.size() ||
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
        _exit(kUpdateTrialStatusNotStarted);
    if (chdir(folder.substr(0, folder.size() - suffix.size()).c_str()) != 0)
        CouldNotBegin(reportTo, "the program folder could not be entered", errno);
    ReportStep(reportTo, "prepare");
    CUpdatePreparation const prepared = PrepareUpdateSets(arguments.package.c_str());
    if (prepared.outcome != CUpdatePreparation::EOutcome::Staged)
    {
        typedef CUpdatePreparation::EOutcome E;
        char const kind = prepared.outcome == E::Refused ? 'X' : prepared.outcome == E::Kept ? 'E' : 'D';
        _exit(WriteWholeReport(reportTo, UpdateReportLine(kind, prepared.text)) ? 0 : 3);
    }
    ReportStep(reportTo, "lay out");
    if (!MakeUpdateTrialFolder())
        CouldNotBegin(reportTo, "the folder of the trial could not be laid out", errno);
}

// The trial itself, in the process below the program's: the sets in the
// trial folder started and tried as the application the host runs.
[[noreturn]] void RunTrial(CArguments const& arguments, int reportTo, rlim_t stepSeconds)
{
    TellFailedCallsTo(reportTo);
    // Only a step has a bound of processor time, never the whole trial:
    // preparing the sets grows with the package, and so does the number of
    // steps. Only the hard bound the host was given applies to the whole,
    // and the system ends the trial there itself; a soft limit that stays
    // (the system refuses to raise it) is no stop on the way.
    rlimit cpu = {};
    if (getrlimit(RLIMIT_CPU, &cpu) == 0)
    {
        cpu.rlim_cur = cpu.rlim_max;
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (!BoundEachTrialStep(long(std::min<rlim_t>(stepSeconds, LONG_MAX))))
        CouldNotBegin(reportTo, "the trial's bound of processor time could not be set", errno);
    if (!arguments.package.empty())
        PrepareSets(arguments, reportTo);
    if (chdir(arguments.folder.c_str()) != 0)
        CouldNotBegin(reportTo, "the folder of the trial could not be entered", errno);
    if (!MakeOwnWorld())
    {
        int const error = errno;
        RemoveOwnWorld();
        CouldNotBegin(reportTo, "the trial's own folders could not be made", error);
    }
    if (kMemoryBound)
        Bound(RLIMIT_AS, kUpdateTrialMemoryBytes, kUpdateTrialMemoryBytes);
    std::set_new_handler(&OutOfMemory);
    // The application the host initialised the library for.
    CLumaroManager* manager = CLumaroManager::Instance();
    manager->m_ApplicationID = int(arguments.application);
    manager->m_DeveloperChannelID = int(arguments.channel);
    manager->m_ApplicationPrice = arguments.price;
    manager->m_ApplicationName = arguments.name.c_str();
    SetApplicationID(int32_t(arguments.application));
    manager->m_ChannelID = GetChannelID(int(arguments.application), int(arguments.channel));
    // The pages drawn here are seen by no one: what they would open (a web
    // page, a document) is never opened.
    RefuseOpeners();
    RunUpdateTrial(reportTo);
}

// The write end of the host's report: the program's lifeline. The pipe shows
// an error on it once no process of the host holds the read end.
int g_Lifeline = -1;

bool LifelineHolds()
{
    pollfd lifeline = {g_Lifeline, 0, 0};
    int polled;
    while ((polled = poll(&lifeline, 1, 0)) < 0 && errno == EINTR)
    {
    }
    return polled == 0;
}

class CTrialWatch
{
public:
    CTrialWatch(CArguments const& arguments, rlim_t stepSeconds, rlim_t hostSeconds)
        : m_Arguments(arguments), m_StepSeconds(stepSeconds), m_HostSeconds(hostSeconds)
    {
    }

    [[noreturn]] void Run(pid_t trial, int reportFrom);
    // The trial's process, or what it needs, could not be had: no fault of
    // the sets. error 0: no call failed.
    [[noreturn]] void CouldNotStart(std::string const& what, int error);

private:
    void TakeLine(std::string const& line);
    std::string WhatWasTried() const;
    [[noreturn]] void MemoryVerdict(std::string const& what);
    [[noreturn]] void Verdict(char kind, std::string const& why);
    [[noreturn]] void PassedVerdict();
    // What could not be removed, in words; empty when all of it went.
    std::string RemoveWhatTheTrialLeaves(bool staged);

    CArguments const& m_Arguments;
    rlim_t const m_StepSeconds;
    rlim_t const m_HostSeconds; // the hard limit of processor time the trial inherits
    pid_t m_Trial = -1;
    char m_StepKind = 0; // the last record ('R'), page ('P') or other step ('S') begun
    std::string m_Step;
    std::string m_Fatal;
    std::string m_FailedCall; // "<call>\t<why>": the first call the system failed in the trial
    std::string m_FailedIn;   // what the trial tried as it failed
    bool m_Passed = false;
    std::string m_Printed;
    char m_Prepared = 0; // 'X', 'E' or 'D' when the package's preparation ended the trial
    std::string m_PreparedText;
};

void CTrialWatch::CouldNotStart(std::string const& what, int error)
{
    std::string text;
    FailWith(&text, what, error);
    Verdict('L', text);
}

void CTrialWatch::TakeLine(std::string const& line)
{
    if (line.size() < 2 || line[1] != ' ')
        return;
    std::string const text = line.substr(2);
    switch (line[0])
    {
    case 'R':
    case 'P':
    case 'S':
        m_StepKind = line[0];
        m_Step = text;
        break;
    case 'F':
        m_Fatal = text;
        break;
    case 'C':
        if (m_FailedCall.empty())
        {
            m_FailedCall = text;
            m_FailedIn = WhatWasTried();
        }
        break;
    case 'K':
        m_Passed = true;
        break;
    case 'O':
        m_Printed = text;
        break;
    case 'X':
    case 'E':
    case 'D':
        m_Prepared = line[0];
        m_PreparedText = text;
        break;
    default:
        break;
    }
}

std::string CTrialWatch::WhatWasTried() const
{
    size_t const tab = m_Step.find('\t');
    std::string const owner = tab == std::string::npos ? std::string() : m_Step.substr(0, tab);
    std::string const item = tab == std::string::npos ? m_Step : m_Step.substr(tab + 1);
    switch (m_StepKind)
    {
    case 'R':
        return "the record \"" + item + "\"" + (owner.empty() ? "" : " of the list \"" + owner + "\"");
    case 'P':
        return "the page \"" + item + "\"" + (owner.empty() ? "" : " of the form \"" + owner + "\"");
    case 'S':
        return m_Step == "prepare"   ? "the package's sets as they were checked and merged"
               : m_Step == "lay out" ? "the new data sets as the trial's folder was laid out"
               : m_Step == "start"   ? "the new data sets as the library started on them"
               : m_Step == "enter"   ? "the menu session as it is entered"
                                     : "a frame of the menu session";
    default:
        return "the new data sets";
    }
}

std::string CTrialWatch::RemoveWhatTheTrialLeaves(bool staged)
{
    // Only a folder laid out as the library lays it out is removed: the
    // trial folder, and the staged sets in the folder above it.
    std::string const& folder = m_Arguments.folder;
    std::string const suffix = std::string("/") + kUpdateTrialFolder;
    if (folder.size() <= suffix.size() ||
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    // The folder holds links to the sets: what the system keeps of it is
    // said, never left behind silently.
    std::string left;
    if (!RemoveUpdateLeftover(folder.c_str()))
        FailWith(&left, std::string("the folder of the trial, \"") + kUpdateTrialFolder + "\", could not be removed",
                 errno);
    if (!staged)
        return left;
    std::string const update = folder.substr(0, folder.rfind('/'));
    DeleteAllFilesInSpecifiedPath(update.c_str());
    rmdir(update.c_str());
    return left;
}

void CTrialWatch::Verdict(char kind, std::string const& given)
{
    std::string why = given;
    std::string const left = RemoveWhatTheTrialLeaves(kind != 'Y');
    // Sets that passed are not taken from a folder the system would not
    // clear: the next try lays it out afresh.
    if (!left.empty())
    {
        why = kind == 'Y' || why.empty() ? left : why + "; " + left;
        kind = kind == 'Y' ? 'L' : kind;
    }
    // The install is free before the host hears the verdict: it may process
    // the next package at once.
    if (m_Arguments.lock >= 0)
        close(m_Arguments.lock);
    // Cut to the report's line, the verdict reaches the host whole however
    // long the names it quotes from the package.
    WriteWholeReport(m_Arguments.report, UpdateReportLine(kind, why));
    _exit(0);
}

void CTrialWatch::PassedVerdict()
{
    // Sets this program prepared are backed up for here, away from the
    // host's frames; sets the host staged itself (a test's hooked steps)
    // are backed up for by the host.
    if (m_Arguments.package.empty())
        Verdict('Y', "");
    std::string const& folder = m_Arguments.folder;
    std::string const suffix = std::string("/") + kUpdateTrialFolder;
    if (folder.size() <= suffix.size() ||
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        chdir(folder.substr(0, folder.size() - suffix.size()).c_str()) != 0)
        Verdict('L', "the program folder cannot be entered to back up the installed data sets");
    // The copy grows with the install: it looks at the lifeline between its
    // pieces and stops once the host has ended the trial, which then waits
    // for no copy.
    std::string failure;
    bool const backedUp = BackupCurrentSystemFilesInPreparationForAnUpdate(&failure, &LifelineHolds);
    if (!backedUp && !LifelineHolds())
    {
        (void)RemoveWhatTheTrialLeaves(true);
        _exit(0);
    }
    if (!backedUp)
        Verdict('L', "the installed data sets could not be backed up: " + failure);
    Verdict('Y', "");
}

void CTrialWatch::MemoryVerdict(std::string const& what)
{
    // Memory the trial could not have is judged by the limit that refused
    // it. A limit the host was given, lower than the trial's own bound, is
    // what ran out: the system refused the memory, and the sets are not at
    // fault. Else the record needed more than the trial's own bound. This
    // program keeps the limit it was given.
    rlimit memory = {};
    if (getrlimit(RLIMIT_AS, &memory) != 0)
        CouldNotStart("the trial ran out of memory as it tried " + what +
                          ", and the host's limit on memory could not be read",
                      errno);
    if (memory.rlim_cur < kUpdateTrialMemoryBytes)
        Verdict('L', "the memory limit of the host (" + std::to_string(memory.rlim_cur >> 20) +
                         " MB, lower than the trial's own bound) ran out while it tried " + what);
    Verdict('N', what + " did not load within the trial's bound of memory (" +
                     std::to_string(kUpdateTrialMemoryBytes >> 20) + " MB)");
}

void CTrialWatch::Run(pid_t trial, int reportFrom)
{
    m_Trial = trial;
    CUpdateReportReader lines;
    pollfd watched[2] = {{reportFrom, POLLIN, 0}, {m_Arguments.report, 0, 0}};
    // A poll or read of the report the system failed: the report is not
    // whole, and the trial is judged on nothing it left unread.
    char const* failedWatch = nullptr;
    int watchError = 0;
    for (;;)
    {
        watched[0].revents = watched[1].revents = 0;
        if (poll(watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            failedWatch = "a poll";
            watchError = errno;
            break;
        }
        // The host's end of the report is closed: the host is gone, or has
        // ended the trial. What the trial leaves goes with it.
        // Where a sandbox refuses the signal, the trial is not waited for:
        // it ends with this program (its parent-death signal, which the
        // kernel sends whatever a filter says), and what it leaves goes
        // with the next look or start of the install, whose lock it holds
        // until then.
        if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL))
        {
            if (kill(trial, SIGKILL) != 0)
                _exit(0);
            while (waitpid(trial, nullptr, 0) < 0 && errno == EINTR)
            {
            }
            // No one is left to hear what could not be removed: the next
            // trial of the install removes it before it lays its folder out.
            (void)RemoveWhatTheTrialLeaves(true);
            _exit(0);
        }
        if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char chunk[4096];
        ssize_t const got = ReadReport(reportFrom, chunk, sizeof chunk);
        if (got < 0)
        {
            failedWatch = "a read";
            watchError = errno;
        }
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            if (lines.Take(chunk[i]))
                TakeLine(lines.Line());
    }
    close(reportFrom);
    if (failedWatch)
        kill(trial, SIGKILL);
    // Its report ended, the trial has ended or is ending: what it spent by
    // the system's own measure is read before it is reaped.
    timespec spent = {};
    bool const measured = clock_gettime(SampledTimeOf(trial), &spent) == 0;
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(trial, &status, 0)) < 0 && errno == EINTR)
    {
    }
    if (failedWatch)
        CouldNotStart(std::string("the report of the trial could not be read whole: the system failed ") +
                          failedWatch + " of it as the trial tried " + WhatWasTried(),
                      watchError);
    if (ended != trial)
        Verdict('L', "the trial of the new data sets was lost");
    std::string const what = WhatWasTried();
    // A call the system failed makes the trial the system's however it
    // ended: a verdict, a status, a signal (a loader that took what the call
    // left for data crashes), a bound. The package stays. Preparing the sets
    // that said itself what the system refused is taken at its word.
    if (!m_FailedCall.empty())
    {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && m_Prepared == 'E')
            Verdict('L', m_PreparedText);
        size_t const tab = m_FailedCall.find('\t');
        Verdict('L', "the system failed " + m_FailedCall.substr(0, tab) + " as the trial tried " + m_FailedIn +
                         (tab == std::string::npos ? std::string() : " (" + m_FailedCall.substr(tab + 1) + ")"));
    }
    if (WIFEXITED(status))
    {
        int const code = WEXITSTATUS(status);
        if (code == 0 && m_Passed)
            PassedVerdict();
        if (code == 0 && m_Prepared)
            Verdict(m_Prepared == 'X' ? 'N' : m_Prepared == 'E' ? 'L' : 'D', m_PreparedText);
        if (code == 2 && !m_Fatal.empty())
            Verdict('N', what + " does not load as installed: " + m_Fatal);
        if (code == kUpdateTrialStatusOutOfMemory)
            MemoryVerdict(what);
        if (code == kUpdateTrialStatusStepBound)
            Verdict('N',
                    what +
                        " did not load within the trial's bound of processor time for one record or page (" +
                        std::to_string(m_StepSeconds) + " s)");
        if (code == 0 || code == 3 || code == kUpdateTrialStatusNotStarted)
            Verdict('L', std::string(code == kUpdateTrialStatusNotStarted ? "the trial could not begin"
                                     : code == 3 ? "the trial could not write its report"
                                                 : "the trial ended without a verdict") +
                             (m_Printed.empty() ? "" : " (it printed \"" + m_Printed + "\")"));
        Verdict('N', what + " ends the library as it loads (status " + std::to_string(code) + ")");
    }
    int const signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The system ends a trial at the hard limit of processor time the host
    // was given by SIGKILL, as a kill from outside does: what the trial had
    // spent by the system's own measure tells them apart.
    if (signal == SIGKILL && m_HostSeconds != RLIM_INFINITY)
    {
        std::string const limit =
            "the processor-time limit the host set (" + std::to_string(m_HostSeconds) + " s)";
        if (!measured)
            Verdict('L',
                    "the trial was ended (signal 9) from outside or at " + limit + " while it tried " + what);
        if (rlim_t(spent.tv_sec) >= m_HostSeconds)
            Verdict('L', "the trial reached " + limit + " while it tried " + what);
    }
    switch (signal)
    {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
        Verdict('N', what + " ends the library as it loads (signal " + std::to_string(signal) + ")");
    default:
        Verdict('L', "the trial was ended from outside (signal " + std::to_string(signal) +
                         ") while it tried " + what);
    }
}
} // namespace

int main(int argc, char** argv)
{
    CArguments arguments;
    long report = -1;
    if ((argc != 8 && argc != 9) || !ReadNumber(argv[2], &report) || !ReadNumber(argv[3], &arguments.host) ||
        report < 0 || report > INT_MAX || fcntl(int(report), F_GETFD) < 0 ||
        !ReadNumber(argv[4], &arguments.application) || arguments.application < INT_MIN ||
        arguments.application > INT_MAX || !ReadNumber(argv[5], &arguments.channel) ||
        arguments.channel < INT_MIN || arguments.channel > INT_MAX)
        return kUpdateTrialStatusNotStarted;
    if (getppid() != pid_t(arguments.host))
        return kUpdateTrialStatusNotStarted;
    arguments.folder = argv[1];
    arguments.report = int(report);
    // No folder there is a program started wrongly; a look at it the system
    // fails is said with its error, as any step the system refuses before
    // the trial begins.
    struct stat folder = {};
    if (stat(argv[1], &folder) != 0 && !IsNothingByThatName(errno))
        CTrialWatch(arguments, 0, RLIM_INFINITY)
            .CouldNotStart("the folder of the trial could not be looked at", errno);
    if (!S_ISDIR(folder.st_mode))
        return kUpdateTrialStatusNotStarted;
    arguments.price = std::strtof(argv[6], nullptr);
    arguments.name = argv[7];
    if (argc == 9)
    {
        if (!*argv[8])
            return kUpdateTrialStatusNotStarted;
        arguments.package = argv[8];
    }
    fcntl(arguments.report, F_SETFD, FD_CLOEXEC);
    g_Lifeline = arguments.report;
    // The install's lock, when handed over, is held here until the verdict;
    // nothing this program starts holds it, not even the trial's process.
    if (fcntl(kUpdateTrialLockDescriptor, F_SETFD, FD_CLOEXEC) == 0)
        arguments.lock = kUpdateTrialLockDescriptor;
    // A trial ended by a bound or by a fault of the sets leaves no core file.
    rlimit const noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A host gone shows as a failed write, never as the end of this program
    // before it has cleaned up.
    signal(SIGPIPE, SIG_IGN);
    // A limit on the size of files fails the write that meets it, which is
    // checked and said, as a full disk is: it never ends the program with
    // its clean-up undone.
    signal(SIGXFSZ, SIG_IGN);
    // A bound of processor time the host was given, lower than the trial's,
    // applies to each step; its hard limit, to the whole trial.
    rlimit cpu = {RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(RLIMIT_CPU, &cpu);
    rlim_t const stepSeconds = std::min<rlim_t>(kUpdateTrialStepCpuSeconds, cpu.rlim_cur);
    CTrialWatch watch(arguments, stepSeconds, cpu.rlim_max);
    // A pipe or a process the system refuses is no fault of the sets.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        watch.CouldNotStart("the trial's report could not be made", errno);
    pid_t const watcher = getpid();
    pid_t const trial = fork();
    if (trial < 0)
        watch.CouldNotStart("the trial's process could not be started", errno);
    if (trial == 0)
    {
        // This program is single-threaded: the trial ends with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != watcher)
            _exit(kUpdateTrialStatusNotStarted);
        close(ends[0]);
        close(arguments.report);
        if (arguments.lock >= 0)
            close(arguments.lock);
        RunTrial(arguments, ends[1], stepSeconds);
    }
    close(ends[1]);
    watch.Run(trial, ends[0]);
}
