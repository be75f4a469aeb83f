/*
 * Launches a Python HTTP server as a child process, tied to this one by two pipes, and learns its
 * port from the first line it prints. The constructor does all of this and shows failure only by
 * leaving the port at 0, so callers test IsRunning() before they build a URL. The writing end of
 * the child's standard input stays open for the object's life; the destructor closes it, sends
 * SIGTERM and reaps the child.
 */
#include "support/LoopbackServer.h"

#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{

// The pointers lead into the strings of args, which must outlive the result unchanged;
// posix_spawnp needs the closing null.
std::vector<char*> MakeArgv(std::vector<std::string> const& args)
{
    std::vector<char*> argv;
    for (std::string const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

CLoopbackServer::CLoopbackServer(std::vector<std::string> const& extraArgs)
{
    // The server is reached directly: a proxy named in the environment
    // would carry the tests' requests off this machine.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);

    std::vector<std::string> args = {PythonProgram(), NIMBREL_SOURCE_DIR "/tests/support/http_server.py",
                                     "--stdin-lifeline"};
    for (std::string const& a : extraArgs)
    {
        args.push_back(a);
        if (a == "--tls-cert")
            m_bTls = true;
    }
    std::vector<char*> argv = MakeArgv(args);

    // Close-on-exec matters here: a child that inherited in[1] would hold its own lifeline open
    // and never see its input end. The copies made by dup2 below lose the flag and survive the
    // exec.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0)
    {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawnp(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy closed, a child that dies before printing ends the read below at once.
    close(out[1]);
    m_StdinFd = in[1];
    if (rc != 0)
    {
        m_Pid = -1;
        close(out[0]);
        return;
    }

    // First line: "PORT <n>". Python can take many seconds to start on a
    // busy machine; a signal arriving meanwhile only restarts the wait.
    std::string line;
    struct pollfd pfd = {out[0], POLLIN, 0};
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (line.find('\n') == std::string::npos)
    {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 10.9 s to 12.1 s gives 2000 - 800 = 1200 ms.
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= 60000)
        {
            fprintf(stderr, "loopback server: no port line within 60 s\n");
            break;
        }
        int ready = poll(&pfd, 1, (int)(60000 - waited));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int port = 0;
    if (std::sscanf(line.c_str(), "PORT %d", &port) == 1 && port > 0 && port < 65536)
        m_Port = port;
}

CLoopbackServer::~CLoopbackServer()
{
    if (m_StdinFd >= 0)
        close(m_StdinFd);
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGTERM);
        int status = 0;
        while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

std::string CLoopbackServer::Url(std::string const& path, char const* host) const
{
    return std::string(m_bTls ? "https://" : "http://") + host + ":" + std::to_string(m_Port) + path;
}

unsigned char CLoopbackServer::PatternByte(unsigned long offset)
{
    // The shift makes neighbouring blocks of 256 bytes differ: offset 0 gives 0, offset 256 gives
    // 1. The pattern starts again at offset 65521.
    unsigned long j = offset % 65521;
    return static_cast<unsigned char>(((j * 131) + (j >> 8)) & 0xFF);
}
