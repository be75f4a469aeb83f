// The launched game process: start, watch, and the escalating kill of the
// game and, when configured, of its child processes. Processes are signalled
// through pidfds, so a pid the system has handed to another process is never
// signalled.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class PRTask
{
public:
    PRTask(const char* execPath, bool trackChildProcesses);
    ~PRTask(); // runs CloseAndCleanUp

    // Starts "<bundle path>/.Game/<exec path>" with an argument vector. An exec
    // path that is absolute or has a ".." component is refused. 0 on success,
    // else an errno value.
    int StartOpenTask();
    // The same below a given bundle folder (tests).
    int StartOpenTaskIn(const std::string& bundlePath);

    // Why the last start failed, "<path>: <reason>"; empty after a start
    // that succeeded.
    const std::string& GetStartFailure() const { return m_StartFailure; }

    bool IsRunning();
    bool SetFrontProcess();
    bool IsChildRunning();
    int KillChildren();
    bool CloseAndCleanUp();

    pid_t GetPid() const { return m_Pid; }
    // Time given to a process between the kill steps, in milliseconds.
    void SetKillStepMilliseconds(int ms) { m_KillStepMs = ms; }

private:
    std::string m_ExecPath; // below the bundle's ".Game" folder
    bool m_TrackChildren;   // end the game's children too
    pid_t m_Pid = 0;        // the game; 0 when none
    int m_PidFd = -1;       // pidfd of the game
    bool m_Reaped = false;  // the game's exit status was collected
    int m_KillStepMs = 1000;
    std::string m_StartFailure; // see GetStartFailure
};

// Whether an exec path stays inside the ".Game" folder: not empty, not
// absolute, no ".." component.
bool PRIsSafeExecPath(const std::string& execPath);

// The parent pid of a process from /proc/<pid>/stat; -1 when unknown.
pid_t OPParentIDForProcessID(pid_t pid);
// Every process whose parent is the given pid.
std::vector<pid_t> PRChildrenOf(pid_t parent);
// Escalating kill of a process held by its pidfd: SIGTERM, up to two waits of
// stepMs, then SIGKILL. Returns 0, or an errno value.
int PRKillProcessByFd(int pidfd, int stepMs);
