// Transfers against the loopback test server: what is sent, what is kept,
// the status texts of polled transfers, failures, cookies and aborts.
#include "support/ChildProcess.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include "core/files/CFile.h"
#include "core/files/CFileBuf.h"
#include "core/files/CFolderHandle.h"
#include "core/files/CMemFileBuf.h"
#include "core/web/CVersion.h"
#include "core/web/CWebIO.h"
#include "core/web/curl/CWebIOCurl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <stdio_ext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

unsigned int const kDefaultPort = 0xFFFFFFFFu;

std::string S(CJString const& s)
{
    return s.GetCharPtr();
}

// A file object over a growing memory buffer, as the forms' post window uses.
class CMemoryTarget
{
public:
    CMemoryTarget() { m_File.Open(new CMemFileBuf, FILEMODE_CREATE | FILEMODE_WRITE); }
    CFile* File() { return &m_File; }
    std::string Bytes() const
    {
        auto const* buf = static_cast<CMemFileBuf const*>(m_File.GetSource());
        if (!buf || !buf->GetBlock())
            return std::string();
        return std::string(reinterpret_cast<char const*>(buf->GetBlock()), buf->GetLength());
    }

private:
    CFile m_File;
};

bool IsPattern(std::string const& bytes, size_t expectedSize)
{
    if (bytes.size() != expectedSize)
        return false;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) != CLoopbackServer::PatternByte(i))
            return false;
    return true;
}

// Polls until the transfer is over; returns the status texts seen, each
// change once, from the one the start set to the final one.
std::vector<std::string> PollToEnd(CWebIO& io)
{
    std::vector<std::string> seen;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto note = [&]
    {
        CJString status;
        io.GetTransferingStatus(&status);
        if (seen.empty() || seen.back() != S(status))
            seen.push_back(S(status));
    };
    note();
    for (;;)
    {
        bool finished = io.IsFinishedTransferingData();
        note();
        if (finished || std::chrono::steady_clock::now() > deadline)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string Header(std::string const& echo, std::string const& name)
{
    std::string const key = "\n" + name + ": ";
    size_t at = echo.find(key);
    if (at == std::string::npos || at > echo.find("\n\n"))
        return "<none>";
    size_t begin = at + key.size();
    return echo.substr(begin, echo.find('\n', begin) - begin);
}

std::string EchoBody(std::string const& echo)
{
    size_t at = echo.find("\n\n");
    return at == std::string::npos ? std::string() : echo.substr(at + 2);
}

std::string RequestLine(std::string const& echo)
{
    return echo.substr(0, echo.find('\n'));
}

std::string UserAgent()
{
    CJString text;
    CVersion::GetVersionNumerWithProgramNameString(&text);
    return S(text);
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

class WebTransfer : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_pServer = new CLoopbackServer(); }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_pServer->IsRunning()) << "the loopback server did not start (python3?)";
    }

    static std::string Url(std::string const& path, char const* host = "127.0.0.1")
    {
        return s_pServer->Url(path, host);
    }
    static unsigned int Port() { return static_cast<unsigned int>(s_pServer->GetPort()); }

    // A polled GET run to its end; the body lands in target.
    static bool PolledGet(CWebIO& io, std::string const& url, CMemoryTarget& target,
                          std::vector<std::string>* statuses = nullptr)
    {
        io.DownloadUrlNonBlocking(url.c_str(), target.File(), true, nullptr);
        std::vector<std::string> seen = PollToEnd(io);
        if (statuses)
            *statuses = seen;
        return io.GetReturnValueFromLastNonBlockingTransferingData();
    }
    static bool PolledPost(CWebIO& io, std::string const& path, char const* form, CMemoryTarget& target)
    {
        io.WebPostFormDataNonBlocking("127.0.0.1", Port(), false, path.c_str(), form, target.File(), nullptr);
        PollToEnd(io);
        return io.GetReturnValueFromLastNonBlockingTransferingData();
    }

    static CLoopbackServer* s_pServer;
    CWebIOCurl m_Io;
};

CLoopbackServer* WebTransfer::s_pServer = nullptr;

TEST_F(WebTransfer, GetSendsTheUrlAsGivenWithTheLibraryUserAgent)
{
    // Escapes that carry meaning ("%2F", "%26") reach the server unchanged;
    // only the blank, which may not stand in a URL, is escaped.
    std::string const url = Url("/echo?path=a%2Fb&q=%26x&s=a b");
    for (bool polled : {false, true})
    {
        CMemoryTarget target;
        bool ok = polled ? PolledGet(m_Io, url, target)
                         : m_Io.DownloadUrl(url.c_str(), target.File(), true, nullptr);
        ASSERT_TRUE(ok) << "polled " << polled;
        std::string echo = target.Bytes();
        EXPECT_EQ(RequestLine(echo), "GET /echo?path=a%2Fb&q=%26x&s=a%20b HTTP/1.1");
        EXPECT_EQ(Header(echo, "User-Agent"), "Orvane Lumaro DLL Version 3.0 Build 5");
        EXPECT_EQ(Header(echo, "User-Agent"), UserAgent());
        EXPECT_EQ(Header(echo, "Host"), "127.0.0.1:" + std::to_string(Port()));
        EXPECT_EQ(Header(echo, "Content-Type"), "<none>");
        EXPECT_EQ(EchoBody(echo), "");
    }
}

TEST_F(WebTransfer, TranslatedUserAgentIsSentAsOneLineOfUtf8)
{
    // A translated word in ISO 8859-1 goes out as UTF-8, and a line break in
    // a translation cannot start a header of its own.
    struct CRestore
    {
        ~CRestore() { VersionString = CJString(VersionString.GetEnglish()); }
    } restore;
    VersionString = CJString("Versi\xF3n\r\nX-Injected: 1");
    CMemoryTarget target;
    ASSERT_TRUE(m_Io.DownloadUrl(Url("/echo").c_str(), target.File(), true, nullptr));
    EXPECT_EQ(Header(target.Bytes(), "User-Agent"),
              "Orvane Lumaro DLL Versi\xC3\xB3n  X-Injected: 1 3.0 Build 5");
    EXPECT_EQ(Header(target.Bytes(), "X-Injected"), "<none>");
}

TEST_F(WebTransfer, PostSendsTheExactFormBytes)
{
    CJString form;
    m_Io.AppendFormField(&form, "name", "J\xC3\xBCrgen & Co");
    m_Io.AppendFormField(&form, "sum", "1+1=2");
    m_Io.AppendFormField(&form, "blank", " ");
    std::string const expectedBody = "name=J%C3%BCrgen+%26+Co&sum=1%2B1%3D2&blank=+";
    ASSERT_EQ(S(form), expectedBody);

    for (bool polled : {false, true})
    {
        CMemoryTarget target;
        bool ok = polled ? PolledPost(m_Io, "/echo", form.GetCharPtr(), target)
                         : m_Io.WebPostFormData("127.0.0.1", Port(), false, "/echo", form.GetCharPtr(),
                                                target.File(), nullptr);
        ASSERT_TRUE(ok) << "polled " << polled;
        std::string echo = target.Bytes();
        EXPECT_EQ(RequestLine(echo), "POST /echo HTTP/1.1");
        EXPECT_EQ(Header(echo, "Host"), "127.0.0.1:" + std::to_string(Port()));
        EXPECT_EQ(Header(echo, "User-Agent"), UserAgent());
        EXPECT_EQ(Header(echo, "Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(Header(echo, "Content-Length"), std::to_string(expectedBody.size()));
        EXPECT_EQ(Header(echo, "Expect"), "<none>");
        EXPECT_EQ(EchoBody(echo), expectedBody);
    }

    // An empty form is an empty body, not a missing one.
    CMemoryTarget target;
    ASSERT_TRUE(m_Io.WebPostFormData("127.0.0.1", Port(), false, "/echo", nullptr, target.File(), nullptr));
    EXPECT_EQ(Header(target.Bytes(), "Content-Length"), "0");
}

TEST_F(WebTransfer, PolledStatusShowsEveryStageOfASlowAnswer)
{
    // The server holds its answer back, then trickles the body: polled every
    // millisecond, each stage is seen, once and in order.
    CMemoryTarget target;
    std::vector<std::string> statuses;
    ASSERT_TRUE(PolledGet(m_Io, Url("/slow?size=2000&chunk=100&ms=20&wait=200"), target, &statuses));
    EXPECT_TRUE(IsPattern(target.Bytes(), 2000));
    std::vector<std::string> const expected = {"Sending Request", "Request Sent", "Receiving Response",
                                               "Transfer Complete"};
    EXPECT_EQ(statuses, expected);
}

namespace
{
// The process's open descriptors (not the one that lists them).
std::vector<int> OpenDescriptors()
{
    std::vector<int> open;
    if (DIR* folder = opendir("/proc/self/fd"))
    {
        int const listing = dirfd(folder);
        while (dirent const* entry = readdir(folder))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != listing)
                open.push_back(std::atoi(entry->d_name));
        closedir(folder);
    }
    return open;
}
} // namespace

TEST_F(WebTransfer, EveryDescriptorOfATransferIsClosedOnExec)
{
    // While a polled transfer waits for its answer, its connection, and
    // whatever else the client opened, must not reach a program started
    // meanwhile.
    std::vector<int> const before = OpenDescriptors();
    CMemoryTarget target;
    m_Io.DownloadUrlNonBlocking(Url("/slow?size=200&chunk=100&ms=20&wait=1000").c_str(), target.File(), true,
                                nullptr);
    std::vector<int> opened;
    std::string status;
    for (int i = 0; i < 30000 && status != "Request Sent"; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Io.IsFinishedTransferingData();
        CJString text;
        m_Io.GetTransferingStatus(&text);
        status = S(text);
    }
    for (int fd : OpenDescriptors())
        if (std::find(before.begin(), before.end(), fd) == before.end())
            opened.push_back(fd);
    // The connection at least.
    ASSERT_EQ(status, "Request Sent");
    ASSERT_FALSE(opened.empty());
    for (int fd : opened)
    {
        int const flags = fcntl(fd, F_GETFD);
        EXPECT_TRUE(flags < 0 || (flags & FD_CLOEXEC)) << "descriptor " << fd;
    }
    PollToEnd(m_Io);
    EXPECT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
}

namespace
{
// A thread of a host that keeps opening files, pipes and socket pairs for
// children of its own, none closed on exec; some pairs are non-blocking
// local stream sockets, as libcurl's wake-up pair is. Each pair receives
// one byte a moment after it is opened (once the next is open), as a
// child's handshake sends it, or a wake-up; sixteen are held at a time,
// each looked at before it is closed.
class CHostOpeningPairs
{
public:
    CHostOpeningPairs() : m_Thread([this] { Run(); }) {}
    ~CHostOpeningPairs() { Stop(); }

    // Ends the thread; the count of its descriptors found close-on-exec.
    size_t Stop()
    {
        m_bStop.store(true);
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Marked;
    }
    int Opened() const { return m_Opened; }

private:
    void Run()
    {
        std::deque<std::array<int, 2>> held;
        auto check = [&](int fd)
        {
            int const flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC))
                ++m_Marked;
            close(fd);
        };
        while (!m_bStop.load())
        {
            std::array<int, 2> fds = {-1, -1};
            int const kind = m_Opened++ % 4;
            if (kind == 0)
                fds[0] = open("/dev/null", O_RDONLY);
            else if ((kind == 1   ? pipe(fds.data())
                      : kind == 2 ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data())
                                  : socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds.data())) != 0)
                fds = {-1, -1};
            if (!held.empty() && held.back()[1] >= 0)
            {
                ssize_t const sent = write(held.back()[1], "+", 1); // a pair has room for it
                (void)sent;
            }
            held.push_back(fds);
            while (held.size() > 16)
            {
                for (int fd : held.front())
                    if (fd >= 0)
                        check(fd);
                held.pop_front();
            }
        }
        for (std::array<int, 2> const& fds : held)
            for (int fd : fds)
                if (fd >= 0)
                    check(fd);
    }

    std::atomic<bool> m_bStop{false};
    size_t m_Marked = 0;
    int m_Opened = 0;
    std::thread m_Thread;
};
} // namespace

TEST_F(WebTransfer, ADescriptorAnotherThreadOpensWhileTransfersStartKeepsItsFlags)
{
    // Transfers start, each on a client of its own, while a thread of the
    // host opens and uses descriptors: the clients mark their own
    // descriptors close-on-exec and change none of the thread's.
    CHostOpeningPairs host;
    for (int i = 0; i < 200; ++i)
    {
        CWebIOCurl io;
        CMemoryTarget target;
        io.DownloadUrlNonBlocking(Url("/body?size=10").c_str(), target.File(), true, nullptr);
        PollToEnd(io);
        EXPECT_TRUE(io.GetReturnValueFromLastNonBlockingTransferingData()) << i;
    }
    size_t const marked = host.Stop();
    EXPECT_EQ(marked, 0u) << marked << " of " << host.Opened()
                          << " descriptors of the host's thread were made close-on-exec";
}

namespace
{
// Refuses unshare to the calling process from now on, as some sandboxes do;
// false where no filter could be set.
bool RefuseUnshare()
{
#if defined(__x86_64__)
    unsigned const arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    unsigned const arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
} // namespace

TEST_F(WebTransfer, WhereUnshareIsRefusedNothingOfTheClientReachesAProgram)
{
    // In a sandbox that refuses unshare, as container profiles do, the
    // client changes none of the host's descriptors, transfers work, and a
    // program started once a transfer runs holds nothing of the client's:
    // not its connection, nor the pair of connected local stream sockets
    // libcurl opens without close-on-exec. The refusal lasts for the rest of
    // the process: it is made in a child.
    std::string const quick = Url("/body?size=10");
    std::string const slow = Url("/slow?size=200&chunk=100&ms=20&wait=1000");
    ChildResult const r = RunInChild(
        [&]
        {
            if (!RefuseUnshare())
            {
                std::printf("no filter\n");
                return;
            }
            {
                CHostOpeningPairs host;
                int succeeded = 0;
                for (int i = 0; i < 50; ++i)
                {
                    CWebIOCurl io;
                    CMemoryTarget target;
                    io.DownloadUrlNonBlocking(quick.c_str(), target.File(), true, nullptr);
                    PollToEnd(io);
                    succeeded += io.GetReturnValueFromLastNonBlockingTransferingData() ? 1 : 0;
                }
                std::printf("succeeded %d of 50\n", succeeded);
                std::printf("host's marked %zu\n", host.Stop());
            }
            std::vector<int> const before = OpenDescriptors();
            CWebIOCurl io;
            CMemoryTarget target;
            io.DownloadUrlNonBlocking(slow.c_str(), target.File(), true, nullptr);
            std::string status;
            for (int i = 0; i < 30000 && status != "Request Sent"; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                io.IsFinishedTransferingData();
                CJString text;
                io.GetTransferingStatus(&text);
                status = S(text);
            }
            std::printf("%s\n", status.c_str());
            std::vector<int> inherited;
            for (int fd : OpenDescriptors())
            {
                int const flags = fcntl(fd, F_GETFD);
                if (std::find(before.begin(), before.end(), fd) == before.end() && flags >= 0 &&
                    !(flags & FD_CLOEXEC))
                    inherited.push_back(fd);
            }
            std::printf("inherited %zu\n", inherited.size());
            for (int fd : inherited)
            {
                int domain = -1;
                int type = -1;
                socklen_t size = sizeof domain;
                getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size);
                size = sizeof type;
                getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
                sockaddr_storage peer;
                size = sizeof peer;
                bool const connected = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
                std::printf("%s\n", domain == AF_UNIX && type == SOCK_STREAM && connected
                                        ? "connected local stream socket"
                                        : "other");
            }
            PollToEnd(io);
            std::printf("slow %d\n", io.GetReturnValueFromLastNonBlockingTransferingData() ? 1 : 0);
        });
    if (r.out == "no filter\n")
        GTEST_SKIP() << "no system call filter on this processor";
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    EXPECT_EQ(r.out, "succeeded 50 of 50\nhost's marked 0\nRequest Sent\ninherited 0\nslow 1\n");
}

namespace
{
// Lowers the limit on descriptor numbers so that exactly free of the
// numbers below it are not open; false when it cannot.
bool LeaveFree(int free)
{
    std::vector<int> const open = OpenDescriptors();
    int number = 0;
    for (int unused = 0; unused < free; ++number)
        if (std::find(open.begin(), open.end(), number) == open.end())
            ++unused;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || rlim_t(number) > limit.rlim_cur)
        return false;
    limit.rlim_cur = rlim_t(number);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}
} // namespace

TEST_F(WebTransfer, AFirstTransferThatCannotLookForTheWakeUpPairFailsSayingWhyAndKeepsNothing)
{
    // The client's first polled transfer makes libcurl's wake-up pair (two
    // descriptors), and finding it among the process's descriptors takes
    // one more. With only the pair's two free, the pair cannot be looked
    // for: the transfer fails with the system's refusal, nothing of it
    // stays open, and the next one, with descriptors to spare, makes the
    // pair anew and marks it. With one more free, the first transfer works
    // and the pair is marked at once. Each row runs in a child, whose limit
    // dies with it.
    struct Row
    {
        int free; // descriptor numbers free as the first transfer starts
        std::string out;
    };
    std::string const quick = Url("/body?size=10");
    // The sanitizers' runtime checks the type of an object it has not seen
    // yet through a pipe of its own, which finds no descriptor here: a
    // transfer of the parent's first, so that the children start with every
    // type of a transfer seen.
    CMemoryTarget seen;
    ASSERT_TRUE(PolledGet(m_Io, quick, seen));
    for (Row const& row : {Row{2, "first 0 " + std::to_string(EMFILE) + "\nkept 0\ninheritable 0\nnext 1 0\ninheritable 0\n"},
                           Row{3, "first 1 0\nkept 1\ninheritable 0\nnext 1 0\ninheritable 0\n"}})
    {
        SCOPED_TRACE(row.free);
        ChildResult const r = RunInChild(
            [&]
            {
                std::vector<int> const before = OpenDescriptors();
                // What the transfers left open that was not before, and of
                // that what a program started now would hold.
                auto report = [&]
                {
                    size_t kept = 0, inheritable = 0;
                    for (int fd : OpenDescriptors())
                        if (std::find(before.begin(), before.end(), fd) == before.end())
                        {
                            ++kept;
                            int const flags = fcntl(fd, F_GETFD);
                            inheritable += flags >= 0 && !(flags & FD_CLOEXEC);
                        }
                    return std::make_pair(kept, inheritable);
                };
                CWebIOCurl io;
                CMemoryTarget first, next;
                rlimit limit;
                if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || !LeaveFree(row.free))
                {
                    std::printf("no limit\n");
                    return;
                }
                bool const firstOk = PolledGet(io, quick, first);
                // Put back before looking: the listing needs a descriptor.
                setrlimit(RLIMIT_NOFILE, &limit);
                std::pair<size_t, size_t> const left = report();
                std::printf("first %d %d\nkept %d\ninheritable %zu\n", firstOk ? 1 : 0, io.GetLastStartRefusal(),
                            left.first > 0 ? 1 : 0, left.second);
                bool const nextOk = PolledGet(io, quick, next) && IsPattern(next.Bytes(), 10);
                std::printf("next %d %d\ninheritable %zu\n", nextOk ? 1 : 0, io.GetLastStartRefusal(),
                            report().second);
            });
        EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
        EXPECT_EQ(r.out, row.out) << r.err;
    }
}

TEST_F(WebTransfer, PolledStatusRunsFromSendingToTransferComplete)
{
    CMemoryTarget target;
    std::vector<std::string> statuses;
    ASSERT_TRUE(PolledGet(m_Io, Url("/slow?size=3000&chunk=300&ms=15"), target, &statuses));
    EXPECT_TRUE(IsPattern(target.Bytes(), 3000));

    // Each text may be skipped by a fast transfer, but never comes out of
    // order; the trickle makes sure the response is seen arriving.
    std::vector<std::string> const order = {"Sending Request", "Request Sent", "Receiving Response",
                                            "Transfer Complete"};
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Sending Request");
    EXPECT_EQ(statuses.back(), "Transfer Complete");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Receiving Response"), statuses.end());
    size_t last = 0;
    for (std::string const& s : statuses)
    {
        auto at = std::find(order.begin(), order.end(), s);
        ASSERT_NE(at, order.end()) << s;
        size_t index = static_cast<size_t>(at - order.begin());
        EXPECT_GE(index, last) << s;
        last = index;
    }
    EXPECT_EQ(m_Io.GetDownloadSize(), 3000);
    EXPECT_EQ(m_Io.GetDownloadProgress(), 3000);
    EXPECT_TRUE(m_Io.IsFinishedTransferingData());
    EXPECT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
}

TEST_F(WebTransfer, BodiesWithAndWithoutLengthArriveWhole)
{
    for (char const* route : {"/body", "/nolength", "/chunked"})
        for (size_t size : {size_t(0), size_t(1), size_t(70001)})
        {
            std::string url = Url(std::string(route) + "?size=" + std::to_string(size));
            CMemoryTarget blocking, polled;
            EXPECT_TRUE(m_Io.DownloadUrl(url.c_str(), blocking.File(), true, nullptr)) << url;
            EXPECT_TRUE(IsPattern(blocking.Bytes(), size)) << url;
            EXPECT_TRUE(PolledGet(m_Io, url, polled)) << url;
            EXPECT_TRUE(IsPattern(polled.Bytes(), size)) << url;
            // Also when the whole body came within one poll: the size is
            // known only from a Content-Length (0: unknown).
            EXPECT_EQ(m_Io.GetDownloadSize(), std::string(route) == "/body" ? int(size) : 0) << url;
            EXPECT_EQ(m_Io.GetDownloadProgress(), int(size)) << url;
        }
}

TEST_F(WebTransfer, LargeBodyIsByteIdenticalBlockingAndPolled)
{
    size_t const size = 24u << 20;
    std::string url = Url("/body?size=" + std::to_string(size));
    CMemoryTarget blocking, polled;
    ASSERT_TRUE(m_Io.DownloadUrl(url.c_str(), blocking.File(), true, nullptr));
    ASSERT_TRUE(PolledGet(m_Io, url, polled));
    EXPECT_TRUE(IsPattern(blocking.Bytes(), size));
    EXPECT_TRUE(blocking.Bytes() == polled.Bytes());
}

TEST_F(WebTransfer, FailuresReportRequestFailed)
{
    struct Case
    {
        std::string url;
        char const* what;
    } const cases[] = {
        {Url("/status?code=404"), "not found"},
        {Url("/status?code=500"), "server error"},
        {Url("/status?code=302"), "a redirect with nowhere to go"},
        {Url("/drop?size=200000"), "connection dropped mid-body"},
        {Url("/redirectloop"), "endless redirects"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/body", "connection refused"},
    };
    for (auto const& c : cases)
    {
        CMemoryTarget blocking, polled;
        EXPECT_FALSE(m_Io.DownloadUrl(c.url.c_str(), blocking.File(), true, nullptr)) << c.what;
        std::vector<std::string> statuses;
        EXPECT_FALSE(PolledGet(m_Io, c.url, polled, &statuses)) << c.what;
        EXPECT_EQ(statuses.back(), "Request Failed") << c.what;
        if (c.url.find("/status") != std::string::npos)
        {
            // An error page is not the file that was asked for.
            EXPECT_EQ(blocking.Bytes(), "") << c.what;
            EXPECT_EQ(polled.Bytes(), "") << c.what;
        }
        if (c.url.find("/drop") != std::string::npos)
        {
            // What arrived before the failure stays in the file.
            for (CMemoryTarget const* t : {&blocking, &polled})
            {
                std::string const bytes = t->Bytes();
                EXPECT_FALSE(bytes.empty()) << c.what;
                EXPECT_TRUE(IsPattern(bytes, bytes.size()) && bytes.size() < 200000) << c.what;
            }
        }
    }

    // Posts fail the same way.
    CMemoryTarget target;
    EXPECT_FALSE(
        m_Io.WebPostFormData("127.0.0.1", Port(), false, "/status?code=500", "a=b", target.File(), nullptr));
    EXPECT_FALSE(PolledPost(m_Io, "/status?code=404", "a=b", target));
    EXPECT_EQ(target.Bytes(), "");
}

TEST_F(WebTransfer, RedirectsAreFollowedForGetButNotForPost)
{
    std::string url = Url("/redirect?to=/body%3Fsize%3D5000");
    CMemoryTarget blocking, polled, posted;
    EXPECT_TRUE(m_Io.DownloadUrl(url.c_str(), blocking.File(), true, nullptr));
    EXPECT_TRUE(IsPattern(blocking.Bytes(), 5000));
    EXPECT_TRUE(PolledGet(m_Io, url, polled));
    EXPECT_TRUE(IsPattern(polled.Bytes(), 5000));
    // A redirected post would carry the form somewhere the form did not name.
    EXPECT_FALSE(PolledPost(m_Io, "/redirect?to=/echo&code=307", "secret=1", posted));
    EXPECT_EQ(posted.Bytes(), "");
}

TEST_F(WebTransfer, ProgressNeverRunsPastTheSizeAcrossARedirect)
{
    // The redirect's own page has a length; the body it leads to may have
    // none. A size left over from the redirect would put the progress far
    // beyond 100 percent (and a form would tick its bar once per percent);
    // so would a length that a chunked body contradicts.
    for (char const* to : {"/chunked%3Fsize%3D100000", "/nolength%3Fsize%3D100000", "/body%3Fsize%3D100000",
                           "/lyinglength%3Fsize%3D100000"})
    {
        std::string const url = Url(std::string("/redirect?to=") + to);
        CMemoryTarget target;
        m_Io.DownloadUrlNonBlocking(url.c_str(), target.File(), true, nullptr);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool finished = false;
        while (!finished && std::chrono::steady_clock::now() < deadline)
        {
            finished = m_Io.IsFinishedTransferingData();
            int const size = m_Io.GetDownloadSize();
            EXPECT_TRUE(size == 0 || m_Io.GetDownloadProgress() <= size)
                << url << ": " << m_Io.GetDownloadProgress() << " of " << size;
        }
        ASSERT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData()) << url;
        EXPECT_TRUE(IsPattern(target.Bytes(), 100000)) << url;
        EXPECT_EQ(m_Io.GetDownloadProgress(), 100000) << url;
        EXPECT_EQ(m_Io.GetDownloadSize(), std::string(to).rfind("/body", 0) == 0 ? 100000 : 0) << url;
    }
}

TEST_F(WebTransfer, RequestsThatCannotBeBuiltEndAtTheFirstPoll)
{
    for (char const* url : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://"})
    {
        CMemoryTarget target;
        m_Io.DownloadUrlNonBlocking(url, target.File(), true, nullptr);
        EXPECT_TRUE(m_Io.IsFinishedTransferingData()) << url;
        EXPECT_FALSE(m_Io.GetReturnValueFromLastNonBlockingTransferingData()) << url;
        CJString status;
        m_Io.GetTransferingStatus(&status);
        EXPECT_EQ(S(status), "Could not create a request") << url;
        EXPECT_FALSE(m_Io.DownloadUrl(url, target.File(), true, nullptr)) << url;
    }
    // Posts to a host that is not one, or to a port that cannot be.
    CMemoryTarget target;
    m_Io.WebPostFormDataNonBlocking("user@evil.example/", kDefaultPort, false, "/p", "a=b", target.File(),
                                    nullptr);
    EXPECT_TRUE(m_Io.IsFinishedTransferingData());
    CJString status;
    m_Io.GetTransferingStatus(&status);
    EXPECT_EQ(S(status), "Could not create a request");
    EXPECT_FALSE(m_Io.WebPostFormData("127.0.0.1", 70000, false, "/echo", "a=b", target.File(), nullptr));
    // A transfer with no file to write into cannot start either.
    m_Io.DownloadUrlNonBlocking(Url("/body").c_str(), nullptr, true, nullptr);
    EXPECT_TRUE(m_Io.IsFinishedTransferingData());
    EXPECT_FALSE(m_Io.DownloadUrl(Url("/body").c_str(), nullptr, true, nullptr));
}

TEST_F(WebTransfer, TrackedDownloadGoesToTheRedirectServer)
{
    // The default redirect server is not a real one, so a tracked download
    // fails instead of sending the address anywhere: not even a name server
    // is asked about it, so the polled one ends at its first poll.
    CMemoryTarget target;
    EXPECT_FALSE(m_Io.DownloadUrl(Url("/body").c_str(), target.File(), false, nullptr));
    EXPECT_EQ(target.Bytes(), "");
    m_Io.DownloadUrlNonBlocking(Url("/body").c_str(), target.File(), false, nullptr);
    EXPECT_TRUE(m_Io.IsFinishedTransferingData());
    EXPECT_FALSE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    CJString status;
    m_Io.GetTransferingStatus(&status);
    EXPECT_EQ(S(status), "Could not create a request");
    EXPECT_EQ(target.Bytes(), "");

    // Any name under "invalid" is refused the same way, with or without the
    // root's dot and in any case.
    for (char const* url : {"http://invalid/x", "http://a.b.INVALID/x", "https://x.invalid./x"})
    {
        m_Io.DownloadUrlNonBlocking(url, target.File(), true, nullptr);
        EXPECT_TRUE(m_Io.IsFinishedTransferingData()) << url;
        EXPECT_FALSE(m_Io.DownloadUrl(url, target.File(), true, nullptr)) << url;
    }
}

TEST_F(WebTransfer, CookiesGoBackOnlyToTheirHost)
{
    CMemoryTarget set, echo1, echo2, echo3, echo4;
    // A polled GET stores the cookie; the Secure one came over http and is dropped.
    ASSERT_TRUE(
        PolledGet(m_Io, Url("/setcookie?c=sid%3Dabc%3B+Path%3D%2F%3B+HttpOnly&c=sec%3D1%3B+Secure"), set));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), echo1));
    EXPECT_EQ(Header(echo1.Bytes(), "Cookie"), "sid=abc");

    // Every post carries it, blocking or polled.
    ASSERT_TRUE(m_Io.WebPostFormData("127.0.0.1", Port(), false, "/echo", "a=1", echo2.File(), nullptr));
    EXPECT_EQ(Header(echo2.Bytes(), "Cookie"), "sid=abc");
    ASSERT_TRUE(PolledPost(m_Io, "/echo", "a=1", echo3));
    EXPECT_EQ(Header(echo3.Bytes(), "Cookie"), "sid=abc");

    // A blocking GET sends none.
    ASSERT_TRUE(m_Io.DownloadUrl(Url("/echo").c_str(), echo4.File(), true, nullptr));
    EXPECT_EQ(Header(echo4.Bytes(), "Cookie"), "<none>");

    // Another host gets none, also when it is reached through a redirect.
    CMemoryTarget other, redirected;
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo", "localhost"), other));
    EXPECT_EQ(Header(other.Bytes(), "Cookie"), "<none>");
    std::string hop = Url("/redirect?to=" + S(m_Io.CgiEncodeString(Url("/echo", "localhost").c_str())));
    ASSERT_TRUE(PolledGet(m_Io, hop, redirected));
    EXPECT_EQ(Header(redirected.Bytes(), "Cookie"), "<none>");

    // A new value replaces the old; Max-Age=0 forgets it.
    CMemoryTarget replaced, echo5, removed, echo6;
    ASSERT_TRUE(PolledGet(m_Io, Url("/setcookie?c=sid%3Dxyz&c=lang%3Den"), replaced));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), echo5));
    std::string both = Header(echo5.Bytes(), "Cookie");
    EXPECT_TRUE(both == "sid=xyz; lang=en" || both == "lang=en; sid=xyz") << both;
    ASSERT_TRUE(PolledGet(m_Io, Url("/setcookie?c=sid%3D%3B+Max-Age%3D0"), removed));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), echo6));
    EXPECT_EQ(Header(echo6.Bytes(), "Cookie"), "lang=en");
}

TEST_F(WebTransfer, CookiesBelongToTheHostThatSetThem)
{
    // The cookie is set by the host at the end of a redirect, not by the
    // one the request started at; a failed transfer keeps none.
    std::string set =
        Url("/redirect?to=" + S(m_Io.CgiEncodeString(Url("/setcookie?c=x%3D1", "localhost").c_str())));
    CMemoryTarget a, b, c, d, e;
    ASSERT_TRUE(PolledGet(m_Io, set, a));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), b));
    EXPECT_EQ(Header(b.Bytes(), "Cookie"), "<none>");
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo", "localhost"), c));
    EXPECT_EQ(Header(c.Bytes(), "Cookie"), "x=1");
    // A cookie from a failed transfer (here a 404 page) is not kept.
    CMemoryTarget f, g;
    ASSERT_TRUE(PolledGet(m_Io, Url("/setcookie?c=y%3D2"), d));
    EXPECT_FALSE(m_Io.DownloadUrl(Url("/status?code=404&c=z%3D3").c_str(), f.File(), true, nullptr));
    EXPECT_FALSE(PolledGet(m_Io, Url("/status?code=500&c=w%3D4"), g));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), e));
    EXPECT_EQ(Header(e.Bytes(), "Cookie"), "y=2");
}

TEST_F(WebTransfer, CookiesAreKeptFromBlockingGetsButNotFromBlockingPosts)
{
    CMemoryTarget a, b, c, d;
    ASSERT_TRUE(
        m_Io.WebPostFormData("127.0.0.1", Port(), false, "/setcookie?c=fromPost%3D1", "", a.File(), nullptr));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), b));
    EXPECT_EQ(Header(b.Bytes(), "Cookie"), "<none>");
    ASSERT_TRUE(m_Io.DownloadUrl(Url("/setcookie?c=fromGet%3D2").c_str(), c.File(), true, nullptr));
    ASSERT_TRUE(PolledGet(m_Io, Url("/echo"), d));
    EXPECT_EQ(Header(d.Bytes(), "Cookie"), "fromGet=2");
}

TEST_F(WebTransfer, AbortLeavesTheOldTargetAlone)
{
    // The target is freed right after the abort: a later write into it would
    // be caught by the address sanitizer.
    auto target = std::make_unique<CMemoryTarget>();
    m_Io.DownloadUrlNonBlocking(Url("/slow?size=200000&chunk=2000&ms=5").c_str(), target->File(), true,
                                nullptr);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_Io.GetDownloadProgress() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_FALSE(m_Io.IsFinishedTransferingData());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(m_Io.GetDownloadProgress(), 0);
    m_Io.AbortNonBlockingOperation();
    target.reset();
    EXPECT_TRUE(m_Io.IsFinishedTransferingData());
    EXPECT_FALSE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_Io.IsFinishedTransferingData());

    // Starting a new transfer drops a pending one the same way, and the
    // client goes on working.
    auto first = std::make_unique<CMemoryTarget>();
    m_Io.DownloadUrlNonBlocking(Url("/slow?size=200000&chunk=2000&ms=5").c_str(), first->File(), true,
                                nullptr);
    m_Io.IsFinishedTransferingData();
    CMemoryTarget second;
    m_Io.DownloadUrlNonBlocking(Url("/body?size=1000").c_str(), second.File(), true, nullptr);
    first.reset();
    PollToEnd(m_Io);
    EXPECT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    EXPECT_TRUE(IsPattern(second.Bytes(), 1000));
}

TEST_F(WebTransfer, BlockingTransferWhilePolledOneIsPending)
{
    CMemoryTarget polled, blocking;
    m_Io.DownloadUrlNonBlocking(Url("/slow?size=20000&chunk=2000&ms=5").c_str(), polled.File(), true,
                                nullptr);
    m_Io.IsFinishedTransferingData();
    ASSERT_TRUE(m_Io.DownloadUrl(Url("/body?size=300000").c_str(), blocking.File(), true, nullptr));
    EXPECT_TRUE(IsPattern(blocking.Bytes(), 300000));
    std::vector<std::string> statuses = PollToEnd(m_Io);
    EXPECT_EQ(statuses.back(), "Transfer Complete");
    EXPECT_TRUE(IsPattern(polled.Bytes(), 20000));
}

TEST_F(WebTransfer, DestroyingTheClientEndsItsTransfer)
{
    auto target = std::make_unique<CMemoryTarget>();
    {
        CWebIOCurl io;
        io.DownloadUrlNonBlocking(Url("/slow?size=100000&chunk=1000&ms=5").c_str(), target->File(), true,
                                  nullptr);
        for (int i = 0; i < 20; ++i)
            io.IsFinishedTransferingData();
    }
    target.reset(); // nothing may write into it any more
    CMemoryTarget after;
    EXPECT_TRUE(m_Io.DownloadUrl(Url("/body?size=10").c_str(), after.File(), true, nullptr));
}

TEST_F(WebTransfer, AForkedCopyOfTheProcessHasNoWorkerButItsOwn)
{
    // A copy made by fork after polled transfers has the client's memory
    // but not its worker thread: destroying the client there ends at once,
    // and a transfer started there runs on a worker of the copy's own.
    // Forked while the parent's transfer runs, too: its worker may hold its
    // lock or wait on its condition at that moment.
    std::string const slow = Url("/slow?size=2000&chunk=100&ms=20");
    std::string const quick = Url("/body?size=10");
    for (bool const running : {false, true})
    {
        SCOPED_TRACE(running ? "forked during a transfer" : "forked after a transfer");
        auto io = std::make_unique<CWebIOCurl>();
        CMemoryTarget first;
        ASSERT_TRUE(PolledGet(*io, quick, first));
        CMemoryTarget parents;
        if (running)
            io->DownloadUrlNonBlocking(slow.c_str(), parents.File(), true, nullptr);
        ChildResult const destroyed = RunInChild(
            [&]
            {
                io.reset();
                std::printf("destroyed\n");
            },
            20);
        EXPECT_EQ(destroyed.out, "destroyed\n") << destroyed.Describe();
        ChildResult const downloaded = RunInChild(
            [&]
            {
                CMemoryTarget own;
                std::printf("downloaded %d\n", PolledGet(*io, quick, own) ? 1 : 0);
                io.reset();
            },
            20);
        EXPECT_EQ(downloaded.out, "downloaded 1\n") << downloaded.Describe();
        if (running)
        {
            PollToEnd(*io);
            EXPECT_TRUE(io->GetReturnValueFromLastNonBlockingTransferingData()) << "the parent's transfer";
        }
    }
}

TEST_F(WebTransfer, PlainHttpHasNoKey)
{
    CSecurityInfo info;
    info.m_KeySize = 77;
    CMemoryTarget target;
    ASSERT_TRUE(m_Io.DownloadUrl(Url("/body?size=10").c_str(), target.File(), true, &info));
    EXPECT_EQ(info.m_KeySize, 0);
    EXPECT_EQ(S(info.m_Protocol), "");

    // A polled transfer zeroes the record when it starts, also when its
    // request cannot be built: nothing of an earlier connection is left.
    for (std::string const& url : {Url("/body?size=10"), std::string("ftp://127.0.0.1/x")})
    {
        CSecurityInfo polled;
        polled.m_KeySize = 256;
        polled.m_Cipher = "left over";
        m_Io.DownloadUrlNonBlocking(url.c_str(), target.File(), true, &polled);
        EXPECT_EQ(polled.m_KeySize, 0) << url;
        EXPECT_TRUE(polled.m_Cipher.IsEmpty()) << url;
        PollToEnd(m_Io);
        EXPECT_EQ(polled.m_KeySize, 0) << url;
    }
}

// ---- The worker, which writes the body of polled transfers ---------------

// A file that takes `limit` bytes and then refuses the rest. It counts the
// bytes it has taken as it takes them, and can hold a write (the first one
// once Hold was called) until Release: the worker writes into it while the
// test looks on from its own thread.
class CWatchedFileBuf : public CFileBuf
{
public:
    explicit CWatchedFileBuf(size_t limit = SIZE_MAX) : m_Limit(limit) {}
    // freed (when given) becomes true as the file is freed, closed as it
    // is closed or discarded.
    CWatchedFileBuf(std::atomic<bool>* freed, std::atomic<bool>* closed)
        : m_Limit(SIZE_MAX), m_pFreed(freed), m_pClosed(closed)
    {
    }
    ~CWatchedFileBuf() override
    {
        if (m_pFreed)
            *m_pFreed = true;
    }
    bool Close() override
    {
        if (m_pClosed)
            *m_pClosed = true;
        return CFileBuf::Close();
    }
    unsigned Write(void const* data, unsigned n) override
    {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_bWriting = true;
            if (m_bHeld)
            {
                m_bWaiting = true;
                m_Changed.notify_all();
                m_Changed.wait(lock, [&] { return !m_bHeld; });
                m_bWaiting = false;
            }
        }
        size_t const take = std::min<size_t>(n, m_Limit - m_Bytes.size());
        m_Bytes.append(static_cast<char const*>(data), take);
        m_Taken += take;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bWriting = false;
        return static_cast<unsigned>(take);
    }
    unsigned GetLength() const override { return static_cast<unsigned>(m_Taken); }

    // Bytes taken so far (from any thread).
    size_t Taken() const { return m_Taken; }
    // Every byte taken; only once nothing writes any more.
    std::string const& Bytes() const { return m_Bytes; }
    // The next write waits in the file until Release.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bHeld = true;
    }
    // Waits until a write is held, up to 30 seconds; true when one is.
    bool AwaitHeldWrite()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_bWaiting; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bHeld = false;
        m_Changed.notify_all();
    }
    // A write is under way now.
    bool Writing()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bWriting;
    }

private:
    size_t const m_Limit;
    std::atomic<bool>* const m_pFreed = nullptr;
    std::atomic<bool>* const m_pClosed = nullptr;
    std::string m_Bytes;
    std::atomic<size_t> m_Taken{0};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bHeld = false;
    bool m_bWriting = false; // a write is under way
    bool m_bWaiting = false; // a write waits for Release
};

class WebTransferWorker : public WebTransfer
{
protected:
    // Polls with a pause between polls, as a host drawing frames does,
    // until the transfer is over; checks the progress on every poll.
    static void PollSlowly(CWebIOCurl& io, int expectedSize)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int last = 0;
        while (!io.IsFinishedTransferingData())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            int const progress = io.GetDownloadProgress();
            EXPECT_GE(progress, last);
            if (expectedSize >= 0)
            {
                EXPECT_LE(progress, expectedSize);
            }
            last = progress;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }

    // Waits, without polling, until the file has taken `size` bytes, up to
    // 60 seconds; true when it has.
    static bool AwaitTaken(CWatchedFileBuf const& buf, size_t size)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (buf.Taken() < size)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(WebTransferWorker, TheBodyReachesTheFileWholeWhileNobodyPolls)
{
    // A host that draws no frame for a while (a minimized window) loses
    // nothing and holds nothing back: the whole body reaches the file with
    // no poll at all, and the first poll after it ends the transfer. Bodies
    // with a length, without one, and chunked alike.
    size_t const size = 3000000 + 12345;
    for (char const* route : {"/body", "/nolength", "/chunked"})
    {
        std::string const url = Url(std::string(route) + "?size=" + std::to_string(size));
        auto* buf = new CWatchedFileBuf;
        CFile file;
        file.Open(buf, FILEMODE_CREATE | FILEMODE_WRITE);
        m_Io.DownloadUrlNonBlocking(url.c_str(), &file, true, nullptr);
        ASSERT_TRUE(AwaitTaken(*buf, size)) << url << ": " << buf->Taken() << " bytes without a poll";
        PollSlowly(m_Io, std::string(route) == "/body" ? int(size) : -1);
        EXPECT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData()) << url;
        EXPECT_TRUE(IsPattern(buf->Bytes(), size)) << url;
        EXPECT_EQ(m_Io.GetDownloadProgress(), int(size)) << url;
        CJString status;
        m_Io.GetTransferingStatus(&status);
        EXPECT_EQ(S(status), "Transfer Complete");
    }
}

TEST_F(WebTransferWorker, APollNeverWaitsForTheFile)
{
    // The worker is in the middle of a write that the file holds: polls go
    // on answering, the transfer still running, and it ends once the write
    // is let go.
    auto* buf = new CWatchedFileBuf;
    CFile file;
    file.Open(buf, FILEMODE_CREATE | FILEMODE_WRITE);
    buf->Hold();
    m_Io.DownloadUrlNonBlocking(Url("/body?size=300000").c_str(), &file, true, nullptr);
    ASSERT_TRUE(buf->AwaitHeldWrite());
    std::atomic<int> polls{0};
    std::atomic<bool> finishedEarly{false};
    std::thread poller(
        [&]
        {
            for (int i = 0; i < 5; ++i, ++polls)
                if (m_Io.IsFinishedTransferingData())
                    finishedEarly = true;
        });
    // The polls either come back while the write is held, or hang in it:
    // the write is let go once they are back, or after 30 seconds.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (polls < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int const answered = polls;
    bool const stillHeld = buf->Writing();
    buf->Release();
    poller.join();
    EXPECT_EQ(answered, 5) << "polls that came back while the write was held";
    EXPECT_TRUE(stillHeld);
    EXPECT_FALSE(finishedEarly);
    PollToEnd(m_Io);
    EXPECT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    EXPECT_TRUE(IsPattern(buf->Bytes(), 300000));
}

TEST_F(WebTransferWorker, ADropDuringAHeldWriteReturnsAtOnceAndTheWorkerFreesTheFileAfterTheWrite)
{
    // The worker is in the middle of a write that the file holds (a
    // stalled disk) when the caller drops the transfer: by an abort, or by
    // starting another one. The call returns while the write is still held;
    // the caller's file object is closed at once (what it was open on is
    // the transfer's), and the worker frees that once the write returns.
    // The client then runs the next transfer. The client's end alone waits
    // for the write, whose thread it ends: it returns once the write is
    // over, the file freed.
    enum EDrop
    {
        Abort,
        NewStart,
        ClientEnd
    };
    struct Row
    {
        char const* what;
        EDrop drop;
    };
    Row const rows[] = {
        {"aborted", Abort}, {"another transfer started", NewStart}, {"the client destroyed", ClientEnd}};
    // A key of its own in every run: the server keeps a gate open once opened.
    static int s_Runs = 0;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto io = std::make_unique<CWebIOCurl>();
        std::atomic<bool> freed{false}, closed{false};
        auto* buf = new CWatchedFileBuf(&freed, &closed);
        CFile file;
        file.Open(buf, FILEMODE_CREATE | FILEMODE_WRITE);
        // The server sends the first bytes and holds the rest back until
        // the write that takes them is sure to be held.
        std::string const key = "heldwrite" + std::to_string(++s_Runs);
        io->DownloadUrlNonBlocking(Url("/gate?size=5000000&first=1000&key=" + key).c_str(), &file, true,
                                   nullptr);
        ASSERT_TRUE(AwaitTaken(*buf, 1000));
        buf->Hold();
        CWebIOCurl opener;
        CMemoryTarget opened;
        ASSERT_TRUE(opener.DownloadUrl(Url("/open?key=" + key).c_str(), opened.File(), true, nullptr));
        ASSERT_TRUE(buf->AwaitHeldWrite());
        CMemoryTarget next;
        std::atomic<bool> returned{false};
        std::thread caller(
            [&]
            {
                if (row.drop == ClientEnd)
                    io.reset();
                else if (row.drop == Abort)
                    io->AbortNonBlockingOperation();
                else
                    io->DownloadUrlNonBlocking(Url("/body?size=300000").c_str(), next.File(), true, nullptr);
                returned = true;
            });
        // The write is let go once the call is back, or after 30 seconds;
        // the client's end is let go at once.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (row.drop != ClientEnd && !returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bool const returnedWhileHeld = returned && buf->Writing();
        EXPECT_FALSE(closed) << "let go while its write was held";
        buf->Release();
        caller.join();
        if (row.drop != ClientEnd)
        {
            EXPECT_TRUE(returnedWhileHeld);
            EXPECT_FALSE(file.IsOpen());
        }
        // Let go on the worker; the object is freed on the caller's thread,
        // by its next call (the file layer keeps a record of live sources
        // that thread uses), or by the client's end.
        auto const freeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!closed && std::chrono::steady_clock::now() < freeDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(closed) << "the file of the dropped transfer";
        if (row.drop == Abort)
        {
            EXPECT_TRUE(io->IsFinishedTransferingData());
            EXPECT_FALSE(io->GetReturnValueFromLastNonBlockingTransferingData());
            EXPECT_TRUE(PolledGet(*io, Url("/body?size=300000"), next));
        }
        if (row.drop == NewStart)
        {
            PollToEnd(*io);
            EXPECT_TRUE(io->GetReturnValueFromLastNonBlockingTransferingData());
        }
        EXPECT_TRUE(freed) << "the file of the dropped transfer";
        if (row.drop != ClientEnd)
        {
            EXPECT_TRUE(IsPattern(next.Bytes(), 300000));
        }
    }
    // A client destroyed while its worker is still connecting.
    {
        CWebIOCurl io;
        CMemoryTarget early;
        io.DownloadUrlNonBlocking(Url("/slow?size=1000&wait=2000").c_str(), early.File(), true, nullptr);
    }
    CMemoryTarget after;
    EXPECT_TRUE(PolledGet(m_Io, Url("/body?size=10"), after));
}

TEST_F(WebTransferWorker, ACopyForkedWhileTheBodyIsWrittenWritesNoneOfItAgain)
{
    // The download's own file (a replacement in a held folder) takes every
    // piece of the body straight to its descriptor. A copy of the process
    // forked halfway through ends at once, flushing every stream it holds
    // (as exit does): it writes none of the body a second time, and the
    // file put in place holds the body exactly. (Through a stdio buffer, the
    // first piece would stand in the buffer, and the copy would write it
    // again.)
    TempDir dir;
    CFolderHandle folder;
    ASSERT_TRUE(folder.Open(dir.Path("").c_str()));
    size_t const size = 3001;
    CFile file;
    ASSERT_TRUE(file.Open(folder.CreateReplacement("body.bin"), FILEMODE_CREATE | FILEMODE_WRITE));
    // A key of its own in every run: the server keeps a gate open once opened.
    static int s_Runs = 0;
    std::string const key = "forkedcopy" + std::to_string(++s_Runs);
    m_Io.DownloadUrlNonBlocking(Url("/gate?size=" + std::to_string(size) + "&first=1500&key=" + key).c_str(),
                                &file, true, nullptr);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_Io.GetDownloadProgress() < 1500 && std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_FALSE(m_Io.IsFinishedTransferingData());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(m_Io.GetDownloadProgress(), 1500);
    // Forked as a host forks, without flushing the streams first (only the
    // test's own output is flushed, so that it is not printed twice).
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t const copy = fork();
    if (copy == 0)
    {
        std::fflush(nullptr);
        _exit(0);
    }
    ASSERT_GT(copy, 0);
    int status = -1;
    pid_t ended = 0;
    while ((ended = waitpid(copy, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended == 0)
    {
        kill(copy, SIGKILL);
        waitpid(copy, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy hung or failed";
    CWebIOCurl opener;
    CMemoryTarget opened;
    ASSERT_TRUE(opener.DownloadUrl(Url("/open?key=" + key).c_str(), opened.File(), true, nullptr));
    PollToEnd(m_Io);
    EXPECT_TRUE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    ASSERT_TRUE(file.Close());
    std::string const bytes = TempDir::ReadFile(dir.Path("body.bin"));
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(IsPattern(bytes, size));
}

TEST_F(WebTransferWorker, ServerThatDropsTheConnectionMidBody)
{
    // What came before the break reaches the file, in order, and the
    // transfer fails.
    size_t const size = 2000000;
    CMemoryTarget target;
    m_Io.DownloadUrlNonBlocking(Url("/drop?size=" + std::to_string(size)).c_str(), target.File(), true,
                                nullptr);
    PollSlowly(m_Io, int(size));
    EXPECT_FALSE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    CJString status;
    m_Io.GetTransferingStatus(&status);
    EXPECT_EQ(S(status), "Request Failed");
    std::string const bytes = target.Bytes();
    EXPECT_TRUE(IsPattern(bytes, size / 2)) << bytes.size();
    EXPECT_EQ(m_Io.GetDownloadProgress(), int(bytes.size()));
}

TEST_F(WebTransferWorker, FileThatStopsTakingBytesFailsTheTransfer)
{
    auto* buf = new CWatchedFileBuf(100000);
    CFile file;
    file.Open(buf, FILEMODE_CREATE | FILEMODE_WRITE);
    m_Io.DownloadUrlNonBlocking(Url("/body?size=1000000").c_str(), &file, true, nullptr);
    std::vector<std::string> statuses = PollToEnd(m_Io);
    EXPECT_EQ(statuses.back(), "Request Failed");
    EXPECT_FALSE(m_Io.GetReturnValueFromLastNonBlockingTransferingData());
    EXPECT_TRUE(IsPattern(buf->Bytes(), 100000));

    CMemoryTarget next;
    EXPECT_TRUE(PolledGet(m_Io, Url("/body?size=200000"), next));
    EXPECT_TRUE(IsPattern(next.Bytes(), 200000));
}

TEST_F(WebTransferWorker, ManyTransfersOneAfterAnother)
{
    // Transfers of every size against one worker, some dropped half-way by
    // an abort or by the next start, some failing: each that runs to its end
    // gets its own bytes and no byte of another. (A dropped transfer's file
    // stays until the drop: the next start.)
    struct Step
    {
        std::string path;
        size_t size;    // body bytes expected
        bool ok;        // expected result
        int abortAfter; // polls before the next transfer replaces it; -1: polled to its end
    };
    std::vector<Step> steps;
    for (int round = 0; round < 6; ++round)
    {
        steps.push_back({"/body?size=0", 0, true, -1});
        steps.push_back({"/body?size=1", 1, true, -1});
        steps.push_back({"/chunked?size=70001", 70001, true, -1});
        steps.push_back({"/body?size=2000000", 0, false, round % 3});
        steps.push_back({"/nolength?size=300000", 300000, true, -1});
        steps.push_back({"/status?code=404", 0, false, -1});
        steps.push_back({"/redirect?to=/body%3Fsize%3D200001", 200001, true, -1});
    }
    std::unique_ptr<CMemoryTarget> dropped;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        Step const& s = steps[i];
        auto target = std::make_unique<CMemoryTarget>();
        m_Io.DownloadUrlNonBlocking(Url(s.path).c_str(), target->File(), true, nullptr);
        dropped.reset();
        if (s.abortAfter >= 0)
        {
            for (int p = 0; p < s.abortAfter; ++p)
                m_Io.IsFinishedTransferingData();
            if (s.abortAfter == 1)
                m_Io.AbortNonBlockingOperation();
            dropped = std::move(target);
            continue; // otherwise the next start drops it
        }
        PollToEnd(m_Io);
        EXPECT_EQ(m_Io.GetReturnValueFromLastNonBlockingTransferingData(), s.ok) << i << " " << s.path;
        if (s.ok)
            EXPECT_TRUE(IsPattern(target->Bytes(), s.size)) << i << " " << s.path;
        else
            EXPECT_EQ(target->Bytes(), "") << i << " " << s.path;
    }
}

// ---- TLS ------------------------------------------------------------------

class WebTransferTls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/webtls.XXXXXX";
        if (!mkdtemp(dir))
            return;
        s_Dir = dir;
        // A certificate for the address 127.0.0.1 only, trusted by nobody
        // but the tests that say so.
        bool made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                s_Dir + "/key.pem", "-out", s_Dir + "/cert.pem"})
                        .exitCode == 0;
        if (made)
            s_pServer =
                new CLoopbackServer({"--tls-cert", s_Dir + "/cert.pem", "--tls-key", s_Dir + "/key.pem"});
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
        if (!s_Dir.empty())
        {
            unlink((s_Dir + "/key.pem").c_str());
            unlink((s_Dir + "/cert.pem").c_str());
            rmdir(s_Dir.c_str());
        }
    }
    void SetUp() override
    {
        if (!s_pServer)
            GTEST_SKIP() << "no openssl command to make a test certificate";
        ASSERT_TRUE(s_pServer->IsRunning());
    }

    static CLoopbackServer* s_pServer;
    static std::string s_Dir;
};

CLoopbackServer* WebTransferTls::s_pServer = nullptr;
std::string WebTransferTls::s_Dir;

TEST_F(WebTransferTls, UntrustedCertificateFails)
{
    CWebIOCurl io;
    CMemoryTarget target;
    EXPECT_FALSE(io.DownloadUrl(s_pServer->Url("/body?size=10").c_str(), target.File(), true, nullptr));
    std::vector<std::string> statuses;
    io.DownloadUrlNonBlocking(s_pServer->Url("/body?size=10").c_str(), target.File(), true, nullptr);
    statuses = PollToEnd(io);
    EXPECT_EQ(statuses.back(), "Request Failed");
    EXPECT_EQ(target.Bytes(), "");
}

TEST_F(WebTransferTls, TrustedCertificateReportsTheRealKeySize)
{
    CWebIOCurl io;
    io.SetCertificateAuthorityFile((s_Dir + "/cert.pem").c_str());
    CSecurityInfo info;
    CMemoryTarget target;
    ASSERT_TRUE(io.DownloadUrl(s_pServer->Url("/body?size=1000").c_str(), target.File(), true, &info));
    EXPECT_TRUE(IsPattern(target.Bytes(), 1000));
    EXPECT_TRUE(info.m_KeySize == 128 || info.m_KeySize == 256) << info.m_KeySize;
    EXPECT_EQ(S(info.m_Protocol).rfind("TLSv1.", 0), 0u) << S(info.m_Protocol);
    EXPECT_FALSE(info.m_Cipher.IsEmpty());

    // A polled transfer reports the same once its answer arrives.
    CSecurityInfo polledInfo;
    CMemoryTarget polled;
    io.DownloadUrlNonBlocking(s_pServer->Url("/body?size=1000").c_str(), polled.File(), true, &polledInfo);
    PollToEnd(io);
    ASSERT_TRUE(io.GetReturnValueFromLastNonBlockingTransferingData());
    EXPECT_EQ(polledInfo.m_KeySize, info.m_KeySize);
    EXPECT_EQ(S(polledInfo.m_Protocol), S(info.m_Protocol));

    // A post over https: the scheme comes from the secure flag and the
    // port is written into the address.
    CSecurityInfo postInfo;
    CMemoryTarget echo;
    ASSERT_TRUE(io.WebPostFormData("127.0.0.1", static_cast<unsigned int>(s_pServer->GetPort()), true,
                                   "/echo", "a=1", echo.File(), &postInfo));
    EXPECT_EQ(EchoBody(echo.Bytes()), "a=1");
    EXPECT_GE(postInfo.m_KeySize, 128);
}

TEST_F(WebTransferTls, HostNameIsChecked)
{
    // The certificate names 127.0.0.1; "localhost" is a different name.
    CWebIOCurl io;
    io.SetCertificateAuthorityFile((s_Dir + "/cert.pem").c_str());
    CMemoryTarget target;
    EXPECT_FALSE(
        io.DownloadUrl(s_pServer->Url("/body?size=10", "localhost").c_str(), target.File(), true, nullptr));
}

TEST_F(WebTransferTls, SecureCookiesTravelOnlyOverHttps)
{
    CWebIOCurl io;
    io.SetCertificateAuthorityFile((s_Dir + "/cert.pem").c_str());
    CMemoryTarget set, echo;
    io.DownloadUrlNonBlocking(s_pServer->Url("/setcookie?c=tok%3D9%3B+Secure").c_str(), set.File(), true,
                              nullptr);
    PollToEnd(io);
    ASSERT_TRUE(io.GetReturnValueFromLastNonBlockingTransferingData());
    io.DownloadUrlNonBlocking(s_pServer->Url("/echo").c_str(), echo.File(), true, nullptr);
    PollToEnd(io);
    ASSERT_TRUE(io.GetReturnValueFromLastNonBlockingTransferingData());
    EXPECT_EQ(Header(echo.Bytes(), "Cookie"), "tok=9");

    // The same host over plain http never gets it.
    CLoopbackServer plain;
    ASSERT_TRUE(plain.IsRunning());
    CMemoryTarget plainEcho;
    io.DownloadUrlNonBlocking(plain.Url("/echo").c_str(), plainEcho.File(), true, nullptr);
    PollToEnd(io);
    ASSERT_TRUE(io.GetReturnValueFromLastNonBlockingTransferingData());
    EXPECT_EQ(Header(plainEcho.Bytes(), "Cookie"), "<none>");

    // Nor when an https server redirects there.
    CMemoryTarget redirected;
    std::string const hop =
        s_pServer->Url("/redirect?to=" + S(io.CgiEncodeString(plain.Url("/echo").c_str())));
    io.DownloadUrlNonBlocking(hop.c_str(), redirected.File(), true, nullptr);
    PollToEnd(io);
    if (io.GetReturnValueFromLastNonBlockingTransferingData())
    {
        EXPECT_EQ(Header(redirected.Bytes(), "Cookie"), "<none>");
    }
    EXPECT_EQ(redirected.Bytes().find("tok=9"), std::string::npos);
}

} // namespace

TEST_F(WebTransfer, AProcessThatRefusesConnectionsReachesNoServer)
{
    // A socket on 127.0.0.1 that nobody accepts from: a connection made
    // stays in its queue.
    int const listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    unsigned const port = ntohs(address.sin_port);
    std::string const url = "http://127.0.0.1:" + std::to_string(port) + "/file";

    // The refusal lasts for the rest of the process: it is made in a child.
    ChildResult const r = RunInChild(
        [&]
        {
            CWebIO::RefuseConnections();
            CWebIOCurl io;
            CMemoryTarget target;
            std::printf("connects %d\n", io.CanConnect() ? 1 : 0);
            std::printf("get %d\n", io.DownloadUrl(url.c_str(), target.File(), true, nullptr) ? 1 : 0);
            std::printf(
                "post %d\n",
                io.WebPostFormData("127.0.0.1", port, false, "/p", "a=b", target.File(), nullptr) ? 1 : 0);
            io.DownloadUrlNonBlocking(url.c_str(), target.File(), true, nullptr);
            PollToEnd(io);
            std::printf("polled get %d\n", io.GetReturnValueFromLastNonBlockingTransferingData() ? 1 : 0);
            io.WebPostFormDataNonBlocking("127.0.0.1", port, false, "/p", "a=b", target.File(), nullptr);
            PollToEnd(io);
            std::printf("polled post %d\n", io.GetReturnValueFromLastNonBlockingTransferingData() ? 1 : 0);
        });
    EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.err;
    EXPECT_EQ(r.out, "connects 0\nget 0\npost 0\npolled get 0\npolled post 0\n");
    int const connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_LT(connection, 0) << "a connection reached the server";
    if (connection >= 0)
        close(connection);
    close(listener);
    // This process still connects.
    EXPECT_TRUE(m_Io.CanConnect());
}
