#include "api/update/UpdateTrial.h"

#include "api/CLumaroManager.h"
#include "api/update/UpdateBackup.h"
#include "os/FileNames.h"
#include "os/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// The program folder as it will be once the staged sets are installed: each
// set from "Update" where one is staged, else the installed one, and the
// patch archives the library mounts beside "Lumaro".
bool MakeTrialFolder()
{
    RemoveUpdateLeftover(kUpdateTrialFolder);
    if (mkdir(kUpdateTrialFolder, 0700) != 0)
        return false;
    for (char const* set : kUpdateDataSets)
    {
        std::string const name = std::string(set) + ".dat";
        std::string const staged = std::string(kUpdateFolder) + "/" + name;
        if (os::IsRegularFile(staged))
        {
            if (!LinkIntoTrial(staged, name))
                return false;
        }
        else if (os::IsRegularFile(name) && !LinkIntoTrial(name, name))
            return false;
    }
    DIR* folder = opendir(".");
    if (!folder)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(folder))
    {
        std::string const name = entry->d_name;
        if (os::EndsWithNoCase(name, ".qzd") && os::IsRegularFile(name))
            ok = ok && LinkIntoTrial(name, name);
    }
    closedir(folder);
    return ok;
}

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

// The last whole line of the report of that kind, without its kind; false
// when there is none.
bool LastLineOf(std::string const& text, char kind, std::string* line)
{
    bool found = false;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (end >= at + 2 && text[at] == kind && text[at + 1] == ' ')
        {
            *line = text.substr(at + 2, end - at - 2);
            found = true;
        }
    return found;
}

// Starts the program with the report's write end as its report descriptor,
// nothing to read, the host's environment and default signal handling.
pid_t SpawnTrial(std::string const& program, std::string const& folder, int reportTo)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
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
    bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, reportTo, kUpdateTrialReportDescriptor) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions, kUpdateTrialReportDescriptor + 1) == 0 &&
              posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
              posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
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
                        nullptr};
        if (posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ) != 0)
            child = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}
} // namespace

CUpdateTrial::~CUpdateTrial()
{
    Cancel();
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

bool CUpdateTrial::Start()
{
    Cancel();
    m_Reason.clear();
    m_Report.clear();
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
    if (!MakeTrialFolder())
    {
        RemoveUpdateLeftover(TrialFolder().c_str());
        m_Reason = "the new data sets cannot be laid out for a trial";
        return false;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        RemoveUpdateLeftover(TrialFolder().c_str());
        m_Reason = "the new data sets cannot be tried: no pipe for the trial's report";
        return false;
    }
    // The write end blocks in the program; only the host's end never does.
    fcntl(pipeEnds[1], F_SETFL, 0);
    // The write end is moved above the report descriptor, so that moving it
    // there in the program is a real copy, which keeps it open.
    int const reportTo = fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, kUpdateTrialReportDescriptor + 1);
    close(pipeEnds[1]);
    pid_t const child = reportTo >= 0 ? SpawnTrial(program, TrialFolder(), reportTo) : -1;
    if (reportTo >= 0)
        close(reportTo);
    if (child <= 0)
    {
        close(pipeEnds[0]);
        RemoveUpdateLeftover(TrialFolder().c_str());
        m_Reason = "the program that tries new data sets, \"" + program + "\", cannot be started";
        return false;
    }
    m_Child = child;
    m_ReportFrom = pipeEnds[0];
    m_State = EState::Running;
    return true;
}

void CUpdateTrial::ReadReport()
{
    if (m_ReportFrom < 0)
        return;
    char chunk[4096];
    for (;;)
    {
        ssize_t const got = read(m_ReportFrom, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            CloseReport();
        if (got <= 0)
            return;
        m_Report.append(chunk, size_t(got));
        // Only the last record and what follows it are needed.
        size_t const keep = m_Report.rfind("\nR ");
        if (keep != std::string::npos && keep > 0)
            m_Report.erase(0, keep + 1);
    }
}

void CUpdateTrial::CloseReport()
{
    if (m_ReportFrom >= 0)
        close(m_ReportFrom);
    m_ReportFrom = -1;
}

CUpdateTrial::EState CUpdateTrial::Poll()
{
    if (m_State != EState::Running)
        return m_State;
    ReadReport();
    int status = 0;
    rusage usage = {};
    pid_t const ended = wait4(m_Child, &status, WNOHANG, &usage);
    if (ended == 0 || (ended < 0 && errno == EINTR))
        return m_State;
    // What it wrote before it ended is all in the pipe.
    ReadReport();
    CloseReport();
    m_Child = -1;
    RemoveUpdateLeftover(TrialFolder().c_str());
    if (ended < 0)
    {
        m_State = EState::Failed;
        m_Reason = "the trial of the new data sets was lost";
        return m_State;
    }
    Finish(status, usage);
    return m_State;
}

void CUpdateTrial::Finish(int status, rusage const& usage)
{
    std::string done;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && LastLineOf(m_Report, 'K', &done))
    {
        m_State = EState::Passed;
        return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kUpdateTrialStatusNotStarted)
    {
        m_State = EState::Failed;
        m_Reason = "the program that tries new data sets could not begin the trial";
        return;
    }
    m_State = EState::Refused;
    std::string record, what, fatal;
    if (LastLineOf(m_Report, 'R', &record))
    {
        size_t const tab = record.find('\t');
        what = "the record \"" + record.substr(tab == std::string::npos ? 0 : tab + 1) + "\"";
        if (tab != std::string::npos)
            what += " of the list \"" + record.substr(0, tab) + "\"";
    }
    else
        what = "the new data sets";
    double const cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    rlimit cpu = {};
    getrlimit(RLIMIT_CPU, &cpu);
    rlim_t const cpuBound = std::min<rlim_t>(kUpdateTrialCpuSeconds, cpu.rlim_cur);
    bool const overCpu =
        WIFSIGNALED(status) &&
        (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && cpuSeconds >= double(cpuBound)));
    if (LastLineOf(m_Report, 'F', &fatal))
        m_Reason = what + " does not load as installed: " + fatal;
    else if (overCpu)
        m_Reason = what + " did not load within the trial's bound of processor time (" +
                   std::to_string(cpuBound) + " s)";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kUpdateTrialStatusOutOfMemory)
        m_Reason = what + " did not load within the trial's bound of memory (" +
                   std::to_string(kUpdateTrialMemoryBytes >> 20) + " MB)";
    else if (WIFSIGNALED(status))
        m_Reason = what + " ends the library as it loads (signal " + std::to_string(WTERMSIG(status)) + ")";
    else
        m_Reason = what + " ends the library as it loads (status " +
                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
}

void CUpdateTrial::Cancel()
{
    if (m_Child > 0)
    {
        kill(m_Child, SIGKILL);
        while (waitpid(m_Child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        m_Child = -1;
    }
    CloseReport();
    if (m_State == EState::Running)
        RemoveUpdateLeftover(TrialFolder().c_str());
    Reset();
}

void CUpdateTrial::Reset()
{
    m_State = EState::Idle;
    m_Report.clear();
}
