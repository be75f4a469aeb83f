#include "api/update/UpdateTrial.h"

#include "api/CLumaroManager.h"
#include "api/update/UpdateBackup.h"
#include "core/files/FileUtilities.h"
#include "os/FileNames.h"
#include "os/Platform.h"
#include "os/ProcessDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

char const* const kUpdateTrialFolder = "Update/Trial";
char const* const kUpdateTrialProgram = "NimbrelTrial";

namespace
{
// The file under the name it has in the trial folder: a hard link, which
// needs no copy and never leads elsewhere; a link by name where the file
// system has no hard links.
bool LinkIntoTrial(std::string const& file, std::string const& name)
{
    std::string const target = std::string(kUpdateTrialFolder) + "/" + name;
    if (link(file.c_str(), target.c_str()) == 0)
        return true;
    // The link by name is read from inside the trial folder, two levels
    // below the program folder.
    return symlink(("../../" + file).c_str(), target.c_str()) == 0;
}

enum class ESetLook
{
    File,    // a regular file stands there
    None,    // nothing of the kind: no such file, or something else
    Failed,  // the system failed the look (errno says why)
};

// What stands at the name, its link not followed. A look the system fails
// is no answer: only "no such file" says none is there, and a set taken for
// missing would be tried as the installed one, or without it.
ESetLook LookAtSet(std::string const& name)
{
    struct stat info;
    if (lstat(name.c_str(), &info) == 0)
        return S_ISREG(info.st_mode) ? ESetLook::File : ESetLook::None;
    return IsNothingByThatName(errno) ? ESetLook::None : ESetLook::Failed;
}

} // namespace

// The program folder as it will be once the staged sets are installed: each
// set from "Update" where one is staged, else the installed one, and the
// patch archives the library mounts beside "Lumaro".
bool MakeUpdateTrialFolder()
{
    if (!RemoveUpdateLeftover(kUpdateTrialFolder) || mkdir(kUpdateTrialFolder, 0700) != 0)
        return false;
    for (char const* set : kUpdateDataSets)
    {
        std::string const name = std::string(set) + ".dat";
        std::string const staged = std::string(kUpdateFolder) + "/" + name;
        ESetLook const stagedLook = LookAtSet(staged);
        if (stagedLook == ESetLook::Failed)
            return false;
        if (stagedLook == ESetLook::File)
        {
            if (!LinkIntoTrial(staged, name))
                return false;
            continue;
        }
        ESetLook const installedLook = LookAtSet(name);
        if (installedLook == ESetLook::Failed)
            return false;
        if (installedLook == ESetLook::File && !LinkIntoTrial(name, name))
            return false;
    }
    DIR* folder = opendir(".");
    if (!folder)
        return false;
    // A listing the system ends early is no shorter listing.
    for (;;)
    {
        errno = 0;
        dirent* entry = readdir(folder);
        if (!entry)
            break;
        std::string const name = entry->d_name;
        if (!os::EndsWithNoCase(name, ".qzd"))
            continue;
        ESetLook const look = LookAtSet(name);
        if (look == ESetLook::Failed || (look == ESetLook::File && !LinkIntoTrial(name, name)))
        {
            int const error = errno;
            closedir(folder);
            errno = error;
            return false;
        }
    }
    int const error = errno;
    closedir(folder);
    errno = error;
    return error == 0;
}

namespace
{

std::string WorkingFolder()
{
    std::vector<char> path(kPlatformPathSize);
    while (!getcwd(path.data(), path.size()))
    {
        if (errno != ERANGE || path.size() >= (1u << 16))
            return std::string();
        path.resize(path.size() * 2);
    }
    return path.data();
}

// Whether a program started now would have the descriptor as the host has
// it: open and not closed on exec (which every descriptor of the library is).
bool PassedOn(int descriptor)
{
    int const flags = fcntl(descriptor, F_GETFD);
    return flags >= 0 && !(flags & FD_CLOEXEC);
}

// Starts the program with the report's write end as its report descriptor,
// nothing to read, the host's standard output and error where it has them
// for the programs it starts, else nowhere, the host's environment and
// default signal handling. Descriptors 0, 1 and 2 are open in the program
// before it opens anything: else its first pipes would take their places,
// and what it prints would go into them. -1 when it cannot be started, with
// error the error number the spawn failed with.
pid_t SpawnTrial(std::string const& program, std::string const& folder, int reportTo,
                 std::string const& package, int lock, int* error)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if ((*error = posix_spawn_file_actions_init(&actions)) != 0)
        return -1;
    if ((*error = posix_spawnattr_init(&attributes)) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    std::string const descriptor = std::to_string(kUpdateTrialReportDescriptor);
    std::string const host = std::to_string(getpid());
    // The trial runs as this application: its per-user folder, its name,
    // price and channel are what the pages it draws read.
    CLumaroManager const* manager = CLumaroManager::Instance();
    std::string const application = std::to_string(manager->m_ApplicationID);
    std::string const channel = std::to_string(manager->m_DeveloperChannelID);
    char price[32];
    snprintf(price, sizeof price, "%.9g", double(manager->m_ApplicationPrice));
    std::string const name =
        manager->m_ApplicationName.GetCharPtr() ? manager->m_ApplicationName.GetCharPtr() : "";
    // Each of these calls returns its error number: the first that fails is
    // the one named.
    auto made = [error](int result)
    {
        if (result != 0 && *error == 0)
            *error = result;
        return result == 0;
    };
    bool ok =
        made(posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) &&
        (PassedOn(STDOUT_FILENO) ||
         made(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0))) &&
        (PassedOn(STDERR_FILENO) ||
         made(posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0))) &&
        made(posix_spawn_file_actions_adddup2(&actions, reportTo, kUpdateTrialReportDescriptor)) &&
        (lock < 0 || made(posix_spawn_file_actions_adddup2(&actions, lock, kUpdateTrialLockDescriptor))) &&
        made(posix_spawn_file_actions_addclosefrom_np(
            &actions, (lock < 0 ? kUpdateTrialReportDescriptor : kUpdateTrialLockDescriptor) + 1)) &&
        made(os::StartWithEverySignalAtItsDefault(&attributes));
    pid_t child = -1;
    if (ok)
    {
        char* argv[] = {const_cast<char*>(program.c_str()),
                        const_cast<char*>(folder.c_str()),
                        const_cast<char*>(descriptor.c_str()),
                        const_cast<char*>(host.c_str()),
                        const_cast<char*>(application.c_str()),
                        const_cast<char*>(channel.c_str()),
                        price,
                        const_cast<char*>(name.c_str()),
                        package.empty() ? nullptr : const_cast<char*>(package.c_str()),
                        nullptr};
        if ((*error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ)) != 0)
            child = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}
} // namespace

CUpdateTrial::~CUpdateTrial()
{
    Cancel(true);
}

std::string CUpdateTrial::ProgramPath()
{
    char path[kPlatformPathSize];
    if (!GetModuleFileName(CWindowsInfo::GetHandleToModule(), path, sizeof path))
        return std::string();
    std::string folder(path);
    size_t const slash = folder.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return folder.substr(0, slash + 1) + kUpdateTrialProgram;
}

std::string CUpdateTrial::TrialFolder() const
{
    return m_ProgramFolder + "/" + kUpdateTrialFolder;
}

bool CUpdateTrial::IsOwnedHere() const
{
    return m_Owner == getpid();
}

bool CUpdateTrial::Start(std::string const& package, int lock)
{
    // Programs of earlier trials that have not ended yet are left to a later
    // look: starting never waits for one.
    if (IsRunning() || !IsOwnedHere())
        Cancel(false);
    else
        Reap(false);
    m_Reason.clear();
    m_State = EState::Failed;
    m_ProgramFolder = WorkingFolder();
    std::string const program = ProgramPath();
    if (m_ProgramFolder.empty())
    {
        m_Reason = "the program folder cannot be named";
        return false;
    }
    if (program.empty() || access(program.c_str(), X_OK) != 0)
    {
        m_Reason = "the program that tries new data sets, \"" +
                   (program.empty() ? kUpdateTrialProgram : program) + "\", is missing";
        return false;
    }
    // A package to prepare first: the program lays the folder out once the
    // sets are merged; until then it is empty.
    bool const laidOut = package.empty() ? MakeUpdateTrialFolder()
                                         : (RemoveUpdateLeftover(kUpdateTrialFolder),
                                            mkdir(kUpdateFolder, 0700), mkdir(kUpdateTrialFolder, 0700) == 0);
    if (!laidOut)
    {
        int const error = errno;
        RemoveUpdateLeftover(TrialFolder().c_str());
        return FailWith(&m_Reason, "the new data sets cannot be laid out for a trial", error);
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        int const error = errno;
        RemoveUpdateLeftover(TrialFolder().c_str());
        return FailWith(&m_Reason, "the new data sets cannot be tried: no pipe for the trial's report",
                        error);
    }
    // The write end blocks in the program; only the host's end never does.
    fcntl(pipeEnds[1], F_SETFL, 0);
    // The write end is moved above the report descriptor, so that moving it
    // there in the program is a real copy, which keeps it open.
    int const reportTo = fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, kUpdateTrialLockDescriptor + 1);
    int error = reportTo < 0 ? errno : 0;
    close(pipeEnds[1]);
    // The lock, likewise, is moved above the descriptors it is copied to.
    int const lockTo = lock < 0 || error ? -1 : fcntl(lock, F_DUPFD_CLOEXEC, kUpdateTrialLockDescriptor + 1);
    if (lock >= 0 && lockTo < 0 && !error)
        error = errno;
    pid_t const child = !error ? SpawnTrial(program, TrialFolder(), reportTo, package, lockTo, &error) : -1;
    if (reportTo >= 0)
        close(reportTo);
    if (lockTo >= 0)
        close(lockTo);
    if (child <= 0)
    {
        close(pipeEnds[0]);
        RemoveUpdateLeftover(TrialFolder().c_str());
        return FailWith(
            &m_Reason, "the program that tries new data sets, \"" + program + "\", cannot be started", error);
    }
    // The report's read end is the program's lifeline: once no process of
    // the host holds it, the program ends the trial. Nothing else of the
    // child's is kept but a watch on it, to end it when the player leaves
    // and to reap it whatever the host does with its children.
    m_Programs.emplace_back(child);
    m_Owner = getpid();
    m_ReportFrom = pipeEnds[0];
    m_Lines.Clear();
    m_Verdict = 0;
    m_ReadError = 0;
    m_State = EState::Running;
    return true;
}

void CUpdateTrial::TakeLine(std::string const& line)
{
    if (line.size() < 1 || (line.size() >= 2 && line[1] != ' '))
        return;
    switch (line[0])
    {
    case 'Y':
    case 'N':
    case 'L':
    case 'D':
        m_Verdict = line[0];
        m_Reason = line.size() > 2 ? line.substr(2) : std::string();
        break;
    default:
        break;
    }
}

void CUpdateTrial::ReadReport()
{
    char chunk[4096];
    size_t read_ = 0;
    while (m_ReportFrom >= 0 && !m_Verdict && read_ < kUpdateTrialReadPerPoll)
    {
        ssize_t const got = ::ReadReport(m_ReportFrom, chunk, sizeof chunk);
        if (got == 0)
            CloseReport();
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        {
            // A report that cannot be read whole gives no verdict: the
            // program is ended by its lifeline, and killed where the system
            // allows, as Cancel ends it.
            m_ReadError = errno;
            CloseReport();
            if (!m_Programs.empty())
                m_Programs.back().Signal(SIGKILL);
        }
        if (got <= 0)
            return;
        read_ += size_t(got);
        for (ssize_t i = 0; i < got && !m_Verdict; ++i)
            if (m_Lines.Take(chunk[i]))
                TakeLine(m_Lines.Line());
    }
}

void CUpdateTrial::CloseReport()
{
    if (m_ReportFrom >= 0)
        close(m_ReportFrom);
    m_ReportFrom = -1;
}

void CUpdateTrial::Reap(bool wait)
{
    // Reaped here, or by the host (which may ignore SIGCHLD or reap every
    // child itself): either way nothing is left of it. One that cannot be
    // watched leaves no word to wait for.
    m_Programs.erase(std::remove_if(m_Programs.begin(), m_Programs.end(),
                                    [wait](os::CChildProcess& program)
                                    { return program.Wait(wait) != os::EProcessWait::kRunning; }),
                     m_Programs.end());
}

CUpdateTrial::EState CUpdateTrial::Poll()
{
    if (m_State != EState::Running)
    {
        if (IsOwnedHere())
            Reap(false);
        return m_State;
    }
    if (!IsOwnedHere())
    {
        Forget();
        return m_State;
    }
    ReadReport();
    if (m_ReportFrom >= 0 && !m_Verdict)
        return m_State;
    // The verdict is the program's last line: it ends once it has written
    // it, and its report closed here ends it in any case. No frame waits
    // for that: the program is reaped by a later look (a frame's, the next
    // start's), or at the latest by Cancel, which the library's shut-down
    // runs.
    CloseReport();
    Reap(false);
    if (m_ReadError != 0)
    {
        // What was read is no whole report: whatever it held is no verdict.
        m_State = EState::Failed;
        FailWith(&m_Reason, "the report of the trial of the new data sets could not be read", m_ReadError);
        if (!RemoveUpdateLeftover(TrialFolder().c_str()))
            FailWith(&m_Reason, m_Reason + ", and its folder \"" + kUpdateTrialFolder + "\" could not be removed",
                     errno);
        return m_State;
    }
    switch (m_Verdict)
    {
    case 'Y':
        m_State = EState::Passed;
        break;
    case 'N':
        m_State = EState::Refused;
        break;
    case 'L':
        m_State = EState::Failed;
        break;
    case 'D':
        m_State = EState::Discarded;
        break;
    default:
        // Ended from outside before it could clean up: what it leaves goes.
        m_State = EState::Failed;
        m_Reason = "the trial of the new data sets ended without a verdict";
        if (!RemoveUpdateLeftover(TrialFolder().c_str()))
            FailWith(&m_Reason, m_Reason + ", and its folder \"" + kUpdateTrialFolder + "\" could not be removed",
                     errno);
        break;
    }
    if (m_Reason.empty())
        m_Reason = m_State == EState::Failed ? "the trial of the new data sets was lost" : std::string();
    return m_State;
}

void CUpdateTrial::Cancel(bool wait)
{
    if (!IsOwnedHere())
    {
        Forget();
        return;
    }
    bool const running = m_State == EState::Running;
    // The lifeline goes first: a program that no signal reaches (a sandbox
    // may refuse them) ends its trial and itself once it is closed, so what
    // may be waited for below is never the trial.
    CloseReport();
    if (running && !m_Programs.empty())
        // Where a sandbox refuses the signal, the program still ends: its
        // report is closed above.
        m_Programs.back().Signal(SIGKILL);
    Reap(wait);
    // While the program lives it may still be laying the folder out, or
    // removing it itself: removed under it, the folder could be left half
    // made. What a killed program leaves goes with the one who removes the
    // staged sets once it is reaped.
    if (running && m_Programs.empty())
        RemoveUpdateLeftover(TrialFolder().c_str());
    Reset();
}

void CUpdateTrial::CloseAll()
{
    m_Programs.clear();
    CloseReport();
}

void CUpdateTrial::Forget()
{
    CloseAll();
    m_Owner = -1;
    Reset();
}

void CUpdateTrial::Reset()
{
    m_State = EState::Idle;
    m_Lines.Clear();
    m_Verdict = 0;
    m_ReadError = 0;
}
