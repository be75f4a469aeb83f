// Starts tests/support/http_server.py on 127.0.0.1 for the length of a test
// suite and stops it again. The server also ends by itself when this process
// goes away (its standard input is a pipe from us). Starting one turns
// proxies off for this process, so that requests go to it directly.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CLoopbackServer
{
public:
    // Extra arguments are passed to the server (for example --tls-cert).
    explicit CLoopbackServer(std::vector<std::string> const& extraArgs = {});
    ~CLoopbackServer();
    CLoopbackServer(CLoopbackServer const&) = delete;
    CLoopbackServer& operator=(CLoopbackServer const&) = delete;

    bool IsRunning() const { return m_Port != 0; }
    int GetPort() const { return m_Port; }
    // "http://127.0.0.1:<port><path>" (or https with TLS).
    std::string Url(std::string const& path, char const* host = "127.0.0.1") const;

    // The pattern byte the server sends at a body offset.
    static unsigned char PatternByte(unsigned long offset);

private:
    pid_t m_Pid = -1;
    int m_StdinFd = -1;
    int m_Port = 0;
    bool m_bTls = false;
};
