/*
 * Starts one program below the bundle's .Game folder, watches it, and ends it, first by request
 * and then by force. A successful start sets the pid, the pidfd and the reaped flag, which
 * describe one game until CloseAndCleanUp resets them. IsRunning is more than a query: it also
 * collects the exit status of a game that has ended. Children are found by scanning /proc for
 * their parent pid.
 */
#include "Porterun/PRTask.h"

#include "Porterun/PRUtil.h"
#include "os/ProcessDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

int PidfdOpen(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSignal(int fd, int sig)
{
    return int(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

// Waits until the process of the pidfd has ended, at most ms milliseconds.
bool WaitForExit(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    // A pidfd turns readable when its process ends, even before it is reaped; a timeout and a poll
    // error both count as not ended.
    return rc > 0;
}

} // namespace

bool PRIsSafeExecPath(const std::string& execPath)
{
    if (execPath.empty() || execPath[0] == '/')
        return false;
    size_t start = 0;
    // Whole components are compared, so "a..b" passes while "bin/../x" is refused. The <= gives
    // "bin/" a last round with an empty part, which ends the loop.
    while (start <= execPath.size())
    {
        size_t slash = execPath.find('/', start);
        std::string part =
            execPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

pid_t OPParentIDForProcessID(pid_t pid)
{
    if (pid <= 0)
        return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f)
        return -1;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // The command name is in parentheses and may hold blanks or ')'.
    char* close = std::strrchr(buf, ')');
    if (!close)
        return -1;
    char state;
    int ppid;
    // For "12 (a) b) S 7" the text after the last ')' is " S 7", which gives state S and parent 7.
    if (std::sscanf(close + 1, " %c %d", &state, &ppid) != 2)
        return -1;
    return pid_t(ppid);
}

std::vector<pid_t> PRChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR* dir = opendir("/proc");
    if (!dir)
        return children;
    while (dirent* e = readdir(dir))
    {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        if (OPParentIDForProcessID(pid_t(pid)) == parent)
            children.push_back(pid_t(pid));
    }
    closedir(dir);
    return children;
}

// A result of 0 does not prove that the process has ended, as the outcome of the last wait is
// dropped. With a step of 1000 ms, SIGKILL follows about 2 s after SIGTERM if the process stays.
int PRKillProcessByFd(int pidfd, int stepMs)
{
    if (pidfd < 0)
        return EBADF;
    if (PidfdSignal(pidfd, SIGTERM) != 0)
        return errno == ESRCH ? 0 : errno;
    if (WaitForExit(pidfd, stepMs) || WaitForExit(pidfd, stepMs))
        return 0;
    if (PidfdSignal(pidfd, SIGKILL) != 0 && errno != ESRCH)
        return errno;
    WaitForExit(pidfd, stepMs);
    return 0;
}

PRTask::PRTask(const char* execPath, bool trackChildProcesses)
    : m_ExecPath(execPath ? std::string(execPath).substr(0, 2047) : std::string()),
      m_TrackChildren(trackChildProcesses)
{
}

PRTask::~PRTask()
{
    CloseAndCleanUp();
}

int PRTask::StartOpenTask()
{
    char bundle[2048];
    if (!GetBundlePath(bundle, sizeof bundle))
    {
        m_StartFailure = "the launcher's bundle folder: " + std::string(std::strerror(ENOENT));
        return ENOENT;
    }
    return StartOpenTaskIn(bundle);
}

int PRTask::StartOpenTaskIn(const std::string& bundlePath)
{
    m_StartFailure.clear();
    std::string path = bundlePath + "/.Game/" + m_ExecPath;
    auto failed = [&](int rc, const char* reason)
    {
        m_StartFailure = path + ": " + (reason ? reason : std::strerror(rc));
        return rc;
    };
    // This test must come before CloseAndCleanUp, which would end a running game instead of
    // refusing the second start.
    if (m_Pid > 0 && IsRunning())
        return failed(EBUSY, "the game is still running");
    CloseAndCleanUp();
    if (!PRIsSafeExecPath(m_ExecPath))
    {
        m_StartFailure = m_ExecPath.empty() ? std::string("no game is configured (Application Exec Path=)")
                                            : m_ExecPath + ": the path leaves the game folder";
        return EINVAL;
    }
    if (path.size() >= 2048)
        return failed(ENAMETOOLONG, nullptr);
    if (access(path.c_str(), X_OK) != 0)
        return failed(errno, nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // The game starts in its own folder, with every signal at its default
    // and none blocked, whatever the launcher set for itself.
    std::string folder = path.substr(0, path.rfind('/'));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Nothing of the launcher's (its display connection, the game's pidfd)
    // is handed to the game beyond the three standard streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    pid_t pid = 0;
    int rc = os::StartWithEverySignalAtItsDefault(&attr);
    // posix_spawn returns its error number instead of reporting it in errno, so rc is passed on.
    if (rc == 0)
        rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return failed(rc, nullptr);
    m_Pid = pid;
    m_Reaped = false;
    // A child that has not been reaped keeps its pid, so this reaches the game even if it has
    // already ended. If the open fails, m_PidFd stays negative and CloseAndCleanUp signals by pid.
    m_PidFd = PidfdOpen(pid);
    if (m_PidFd >= 0)
        fcntl(m_PidFd, F_SETFD, FD_CLOEXEC);
    return 0;
}

bool PRTask::IsRunning()
{
    // Once the game is reaped, its pid may be given to another process, so it is not asked about
    // again.
    if (m_Pid <= 0 || m_Reaped)
        return false;
    // The game is our child: its pid stays ours until it is reaped here.
    int status = 0;
    pid_t rc = waitpid(m_Pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended; a result of 0
    // means still running.
    if (rc == m_Pid || (rc < 0 && errno == ECHILD))
    {
        m_Reaped = true;
        return false;
    }
    return true;
}

// Another program's window cannot be brought forward from here; the launcher
// only hides and shows its own.
bool PRTask::SetFrontProcess()
{
    return IsRunning();
}

bool PRTask::IsChildRunning()
{
    if (m_Pid <= 0 || !IsRunning())
        return false;
    return !PRChildrenOf(m_Pid).empty();
}

int PRTask::KillChildren()
{
    if (m_Pid <= 0)
        return 0;
    int result = 0;
    // A failure does not stop the loop: the remaining children are still tried, and the last error
    // is returned.
    for (pid_t child : PRChildrenOf(m_Pid))
    {
        int fd = PidfdOpen(child);
        if (fd < 0)
            continue; // already gone
        // Re-checked through the pidfd's process: the pid may have been reused
        // between the scan and the open.
        if (OPParentIDForProcessID(child) == m_Pid)
        {
            // The game's children are not the launcher's own, so waitpid could not watch them;
            // polling their pidfds can.
            int rc = PRKillProcessByFd(fd, m_KillStepMs);
            if (rc != 0)
                result = rc;
        }
        close(fd);
    }
    return result;
}

bool PRTask::CloseAndCleanUp()
{
    if (m_Pid > 0)
    {
        // Children go first: once the game ends they get another parent, and a search by the
        // game's pid would no longer find them.
        if (m_TrackChildren && IsChildRunning())
            KillChildren();
        if (IsRunning())
        {
            if (m_PidFd >= 0)
                PRKillProcessByFd(m_PidFd, m_KillStepMs);
            else
            {
                // No pidfd: the unreaped child's pid cannot have been reused.
                kill(m_Pid, SIGTERM);
                // Matches the two waits of the pidfd path: a step of 1000 ms gives 200 rounds of
                // 10 ms, about 2 s.
                for (int i = 0; i < 2 * m_KillStepMs / 10 && IsRunning(); ++i)
                    usleep(10000);
                if (IsRunning())
                    kill(m_Pid, SIGKILL);
            }
            int status;
            // PRKillProcessByFd does not reap, so the exit status is collected here, or the game
            // would stay a zombie. The wait has no time limit; it is skipped when IsRunning has
            // already collected the status.
            if (!m_Reaped && waitpid(m_Pid, &status, 0) == m_Pid)
                m_Reaped = true;
        }
    }
    // Also reached when the game ended by itself. After the reset a second call, such as the
    // destructor's, finds nothing to do.
    if (m_PidFd >= 0)
        close(m_PidFd);
    m_PidFd = -1;
    m_Pid = 0;
    m_Reaped = false;
    return true;
}
