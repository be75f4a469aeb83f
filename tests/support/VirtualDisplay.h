// A virtual X display (Xvfb) for tests of the window layer's real window.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs an Xvfb child process for as long as the object lives. The constructor walks the display
// numbers, starts a server on the first one that looks free and polls until its socket shows up.
// Success sets the process id and display name together; otherwise the id stays 0 and a reason is
// kept. Ask Ready() first, since it decides which of Display() and Why() has something to say.
extern char** environ;

// An Xvfb server on a free display number, ended with the object.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // Starting from the process id spreads out test programs that run side by side: id 1234
        // begins at 90 + 34 = 124. Starts lie between 90 and 139, and the search ends after 199.
        for (int n = 90 + getpid() % 50; n < 200 && m_Pid <= 0; ++n)
        {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st;
            if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0)
                continue;
            std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb",        display.c_str(), "-screen", "0",
                                  "1024x768x24", "-nolisten",     "tcp",     nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0)
            {
                m_Why = "Xvfb cannot be started (is the xvfb package installed?)";
                return;
            }
            // Ready when its socket appears; gone when it exits early.
            for (int i = 0; i < 100; ++i)
            {
                // A hundred looks 50 ms apart give each server about five seconds to come up.
                if (stat(socket.c_str(), &st) == 0)
                {
                    m_Pid = pid;
                    m_Display = display;
                    return;
                }
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_Why.empty())
            m_Why = "Xvfb did not open a display";
    }
    ~VirtualDisplay()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            // Without this wait the ended server would stay behind as a zombie until the test
            // program exits.
            waitpid(m_Pid, nullptr, 0);
        }
    }
    bool Ready() const { return m_Pid > 0; }
    const std::string& Display() const { return m_Display; }
    const std::string& Why() const { return m_Why; }

private:
    pid_t m_Pid = 0;
    std::string m_Display;
    std::string m_Why;
};
