#include "core/web/curl/CWebIOCurl.h"

#include "core/files/CFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

CWebIO* CreatePlatformWebIO()
{
    return new CWebIOCurl();
}

// ---- One request in flight ------------------------------------------------

namespace
{
// A file that a polled transfer holds goes, unless handed back, without
// being put in place: a replacement is removed.
struct CDiscardFile
{
    void operator()(CFile* file) const
    {
        file->Discard();
        delete file;
    }
};
} // namespace

using CHeldFile = std::unique_ptr<CFile, CDiscardFile>;

struct CWebIOCurl::CTransfer
{
    // How the connection of a response is secured. Plain strings: a polled
    // transfer learns it on the worker thread, and the caller's CSecurityInfo
    // is filled from it on the caller's.
    struct CSecurity
    {
        int32_t m_KeySize = 0;  // bits of the cipher's key; 0 for plain http
        std::string m_Protocol; // TLS protocol version text
        std::string m_Cipher;   // cipher suite name

        void CopyTo(CSecurityInfo* info) const
        {
            info->Zero();
            info->m_KeySize = m_KeySize;
            info->m_Protocol = CJString(m_Protocol.c_str());
            info->m_Cipher = CJString(m_Cipher.c_str());
        }
    };

    ~CTransfer()
    {
        if (m_pEasy)
            Curl().curl_easy_cleanup(m_pEasy);
        Curl().curl_slist_free_all(m_pHeaders);
    }

    CURL* m_pEasy = nullptr;                      // the libcurl request, owned
    curl_slist* m_pHeaders = nullptr;             // extra request headers, owned
    CFile* m_pOut = nullptr;                      // receives the body: the caller's, or polled m_pFile
    CHeldFile m_pFile;                            // polled: what the caller's file was open on, until the end
    CWorker* m_pWorker = nullptr;                 // polled: runs the transfer and writes its body
    uint64_t m_Id = 0;                            // polled: the transfer's number
    int64_t m_Written = 0;                        // polled: body bytes written to m_pOut
    bool m_bResponseSeen = false;                 // a response status line has arrived
    bool m_bBadStatus = false;                    // the response had a status outside 2xx
    bool m_bWriteFailed = false;                  // the file did not take every byte
    bool m_bRequestSentPublished = false;         // polled: the polls know the request went out
    curl_off_t m_PublishedLength = -2;            // polled: the content length the polls know
    CSecurity m_Security;                         // of the latest response
    std::vector<CCookieJar::CReceived> m_Cookies; // cookies set by the responses, kept on success
    char m_Error[CURL_ERROR_SIZE] = {};           // libcurl's error text (for debugging)
};

// ---- The worker thread of polled transfers ---------------------------------

namespace
{
// How many forks this process is a copy by: counted in each copy as it is
// made, so that a worker made before the last fork is known for the
// parent's. Nothing is held across a fork: a fork never waits for the
// worker, nor for the disk it writes to.
std::atomic<unsigned> g_Copies{0};

void CountCopy()
{
    g_Copies.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// Runs one polled transfer at a time: all of its socket work (name lookup,
// connection, TLS, reading) happens here, and so does all the work on the
// file its body goes to, which the transfer holds until it is over: every
// write, piece by piece as libcurl hands it over, and, once the body is
// whole, putting it on disk. The caller's frames never wait for any of it.
// A transfer the caller drops takes its file with it: the worker discards
// it (a replacement is removed) once a write under way has returned. The
// worker never puts a file in place: the caller does, in the call that
// hears of the end, so that a caller that has left a transfer finds
// nothing changed at its destination. What follows (the folder's sync, a
// file the rename replaced or a file not put in place let go, whose
// blocks the file system frees then) comes back here. The worker never
// touches the caller's security record nor the caller's file object. It
// also frees every transfer it ran, away from the caller's frames.
struct CWebIOCurl::CWorker
{
    // What the worker has learnt about its transfer, for the polls.
    struct CState
    {
        uint64_t m_Id = 0;                            // the transfer's number
        bool m_bRequestSent = false;                  // the request has gone out
        bool m_bResponseSeen = false;                 // a response status line has arrived
        curl_off_t m_ContentLength = -1;              // of the response being received; -1: unknown
        uint32_t m_SecuritySerial = 0;                // counts the descriptions of m_Security
        CTransfer::CSecurity m_Security;              // of the latest response
        int64_t m_Written = 0;                        // body bytes in the transfer's file
        bool m_bDone = false;                         // the transfer is over and its file finished
        bool m_bSucceeded = false;                    // its result, once done
        std::vector<CCookieJar::CReceived> m_Cookies; // set by its responses, once done
        CHeldFile m_pFile;                            // its file, once done, for the caller to take back
    };

    CWorker(CURLM* multi, CURLSH* share)
        : m_pMulti(multi), m_pShare(share), m_Copies(g_Copies.load(std::memory_order_relaxed))
    {
    }
    ~CWorker()
    {
        // Never started, so not in the multi handle.
        m_pNext.reset();
        m_Dropped.clear();
        for (CFileBuf::CLaterWork& work : m_Later)
            work();
        Curl().curl_multi_cleanup(m_pMulti);
        Curl().curl_share_cleanup(m_pShare);
    }

    void Run();
    // Takes what follows a finished file's putting in place, from any
    // thread; the worker runs it before anything else.
    void TakeLater(CFileBuf::CLaterWork work);
    // Runs the transfer until it is over or dropped; true when it succeeded.
    bool RunTransfer(CTransfer* t);
    // The write function of polled transfers, on the worker thread.
    size_t Write(CTransfer* t, char const* data, size_t bytes);
    // Tells the polls what a round of libcurl found out.
    void Publish(CTransfer* t);
    void PublishResponse(CTransfer* t);
    // Lets go of a file no one takes back: a replacement is removed here,
    // on the worker, and the file object, whose end the file layer notes in
    // a record the caller's thread uses without a lock, is left for the
    // caller's thread to free (CWebIOCurl::FreeSpent).
    void Spend(CHeldFile file);
    // The caller no longer wants this transfer.
    bool IsDropped(CTransfer const* t) const
    {
        return m_bQuit.load(std::memory_order_acquire) || m_Wanted.load(std::memory_order_acquire) != t->m_Id;
    }
    // Wakes the worker wherever it waits: for a transfer, or in libcurl for
    // the network.
    void Wake()
    {
        m_Wake.notify_all();
        Curl().curl_multi_wakeup(m_pMulti);
    }

    CURLM* const m_pMulti;  // runs the polled transfer; the worker's only
    CURLSH* const m_pShare; // connection, DNS and TLS session caches of polled transfers; the worker's only
    std::thread m_Thread;
    unsigned const m_Copies;             // g_Copies when made: a later copy has not its thread
    CWorker* m_pNextForgotten = nullptr; // in a copy, the worker forgotten before this one

    // Never held while the file is written, so that a poll never waits for
    // the disk.
    std::mutex m_Mutex;                 // guards what follows, and every change of m_bQuit and m_Wanted
    std::condition_variable m_Wake;     // the worker waits on it for a transfer
    std::atomic<bool> m_bQuit{false};   // the client is going away
    std::atomic<uint64_t> m_Wanted{0};  // number of the transfer the caller polls; 0: none
    std::unique_ptr<CTransfer> m_pNext; // handed over, not yet started
    std::vector<CHeldFile> m_Dropped;   // files of dropped transfers, never started or never taken back
    std::vector<CHeldFile> m_Spent;     // files the worker has discarded, for the caller's thread to free
    std::vector<CFileBuf::CLaterWork> m_Later; // what the putting in place of finished files left
    CState m_State;
    // Where the files the worker finished hand their work: this worker,
    // null once it has ended (the work is then done where it is handed).
    std::shared_ptr<std::atomic<CWorker*>> const m_pSelf = std::make_shared<std::atomic<CWorker*>>(this);
};

namespace
{

long const kBlockingReadSize = 512L * 1024L; // bytes libcurl reads at a time

curl_off_t ContentLength(CURL* easy)
{
    curl_off_t length = -1;
    if (Curl().curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

bool IsSuccessStatus(long code)
{
    return code >= 200 && code <= 299;
}

// Scheme and lower-case host of a URL; false when it has neither.
bool SplitUrl(char const* url, std::string* scheme, std::string* host)
{
    CURLU* u = Curl().curl_url();
    if (!u)
        return false;
    bool ok = false;
    char* s = nullptr;
    char* h = nullptr;
    if (Curl().curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        Curl().curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
        Curl().curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h && *h)
    {
        *scheme = s;
        *host = h;
        for (char& c : *scheme)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        for (char& c : *host)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        ok = true;
    }
    Curl().curl_free(s);
    Curl().curl_free(h);
    Curl().curl_url_cleanup(u);
    return ok;
}

// True for a name under the top-level domain "invalid", which never
// resolves: asking a name server about it would only send the name out.
bool IsInvalidDomain(std::string const& host)
{
    static char const kSuffix[] = ".invalid";
    size_t const n = sizeof kSuffix - 1;
    std::string name = host;
    if (!name.empty() && name.back() == '.')
        name.pop_back(); // a fully qualified name ends with the root's dot
    return name == "invalid" || (name.size() > n && name.compare(name.size() - n, n, kSuffix) == 0);
}

// Only http and https addresses with a host that can exist are ever fetched.
bool IsFetchableUrl(std::string const& url)
{
    std::string scheme, host;
    return !url.empty() && SplitUrl(url.c_str(), &scheme, &host) && (scheme == "http" || scheme == "https") &&
           !IsInvalidDomain(host);
}

// Describes the connection of the response that has just begun.
void DescribeConnection(CURL* easy, CWebIOCurl::CTransfer::CSecurity* info)
{
    *info = CWebIOCurl::CTransfer::CSecurity();
    char* url = nullptr;
    std::string scheme, host;
    if (Curl().curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url ||
        !SplitUrl(url, &scheme, &host) || scheme != "https")
        return; // plain http: no key
    // A TLS connection whose cipher cannot be asked for still has a key; 128
    // bits is the least any cipher libcurl accepts has.
    info->m_KeySize = 128;
    curl_tlssessioninfo* tls = nullptr;
    if (Curl().curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
        tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals)
        return;
    CCurlLibrary const& f = Curl();
    if (!f.SSL_get_current_cipher || !f.SSL_CIPHER_get_bits)
        return;
    ssl_st const* ssl = static_cast<ssl_st const*>(tls->internals);
    ssl_cipher_st const* cipher = f.SSL_get_current_cipher(ssl);
    if (!cipher)
        return;
    int bits = f.SSL_CIPHER_get_bits(cipher, nullptr);
    if (bits > 0)
        info->m_KeySize = bits;
    char const* name = f.SSL_CIPHER_get_name ? f.SSL_CIPHER_get_name(cipher) : nullptr;
    if (name)
        info->m_Cipher = name;
    char const* version = f.SSL_get_version ? f.SSL_get_version(ssl) : nullptr;
    if (version)
        info->m_Protocol = version;
}

// Writes a piece of the body into the transfer's file; the bytes taken, or
// 0 (which ends the transfer) when the file did not take them all.
size_t WriteToFile(CWebIOCurl::CTransfer* t, char const* data, size_t bytes)
{
    if (bytes > UINT_MAX || t->m_pOut->Write(data, static_cast<unsigned>(bytes)) != bytes)
    {
        t->m_bWriteFailed = true;
        return 0;
    }
    return bytes;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<CWebIOCurl::CTransfer*>(user);
    size_t bytes = size * count;
    long code = 0;
    Curl().curl_easy_getinfo(t->m_pEasy, CURLINFO_RESPONSE_CODE, &code);
    if (!IsSuccessStatus(code))
    {
        // An error page is not the file that was asked for: end the
        // transfer before any of it reaches the file.
        t->m_bBadStatus = true;
        return 0;
    }
    if (t->m_pWorker)
        return t->m_pWorker->Write(t, data, bytes);
    return WriteToFile(t, data, bytes);
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<CWebIOCurl::CTransfer*>(user);
    size_t bytes = size * count;
    if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
    {
        t->m_bResponseSeen = true;
        DescribeConnection(t->m_pEasy, &t->m_Security);
        if (t->m_pWorker)
            t->m_pWorker->PublishResponse(t);
    }
    else if (bytes > 11 && strncasecmp(data, "set-cookie:", 11) == 0)
    {
        CCookieJar::CReceived received;
        char* url = nullptr;
        std::string scheme;
        if (CCookieJar::ParseSetCookie(data + 11, bytes - 11, &received.m_Cookie) &&
            Curl().curl_easy_getinfo(t->m_pEasy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url &&
            SplitUrl(url, &scheme, &received.m_Host))
        {
            received.m_bHttps = scheme == "https";
            // Bounded like the jar itself: a response cannot pile up more
            // than the jar could ever keep.
            if (t->m_Cookies.size() < CCookieJar::kMaxHosts * CCookieJar::kMaxCookiesPerHost)
                t->m_Cookies.push_back(std::move(received));
        }
    }
    return bytes;
}

int32_t ClampToInt32(int64_t n)
{
    return n < 0 ? 0 : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

} // namespace

// ---- A forked copy of the process ----------------------------------------

namespace
{
// Workers a forked copy of the process forgot; kept here so that they are
// not taken for leaks.
CWebIOCurl::CWorker* g_pForgotten = nullptr;
} // namespace

void CWebIOCurl::ForgetCopiedWorker()
{
    if (!m_pWorker || m_pWorker->m_Copies == g_Copies.load(std::memory_order_relaxed))
        return;
    // This process is a forked copy, and the worker is its parent's: its
    // thread is not here, yet its mutex may be held and its condition
    // variable waited on as they were copied, so that joining, locking or
    // destroying them would wait for ever. Nothing of it is touched (its
    // libcurl handles neither: their connections are the parent's too), and
    // the transfer it ran is the parent's.
    m_pWorker->m_pNextForgotten = g_pForgotten;
    g_pForgotten = m_pWorker.release();
    m_Pending = CPending();
}

// ---- Construction ---------------------------------------------------------

namespace
{

// Transfers that use the share reuse its open connections, name lookups and
// TLS sessions. Each share is used by one thread only (the caller's, or the
// worker's), so it needs no lock.
CURLSH* MakeShare()
{
    CURLSH* share = Curl().curl_share_init();
    if (share)
    {
        Curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        Curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        Curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return share;
}

} // namespace

CWebIOCurl::CWebIOCurl()
    : m_bCanConnect(false), m_DownloadSize(0), m_DownloadProgress(0), m_pShare(nullptr), m_LastId(0),
      m_bLastResult(false), m_StartRefusal(0)
{
    // Without libcurl the client stays unable to connect, as when libcurl
    // cannot be set up.
    if (!LoadCurlLibrary() || Curl().curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return;
    static bool const s_CopiesCounted = pthread_atfork(nullptr, nullptr, &CountCopy) == 0;
    (void)s_CopiesCounted;
    m_pShare = MakeShare();
    if (!m_pShare)
        return;
    m_bCanConnect = true;
}

CWebIOCurl::~CWebIOCurl()
{
    if (!LoadCurlLibrary())
        return; // nothing was made
    ForgetCopiedWorker();
    DropPending();
    if (m_pWorker)
    {
        {
            std::lock_guard<std::mutex> lock(m_pWorker->m_Mutex);
            m_pWorker->m_bQuit = true;
        }
        m_pWorker->Wake();
        m_pWorker->m_Thread.join();
        // A file finished before and settled after does its work itself.
        m_pWorker->m_pSelf->store(nullptr);
        m_pWorker.reset();
    }
    if (m_pShare)
        Curl().curl_share_cleanup(m_pShare);
    Curl().curl_global_cleanup();
}

void CWebIOCurl::SetCertificateAuthorityFile(char const* path)
{
    m_CertificateAuthorityFile = path ? path : "";
}

// ---- Simple queries -------------------------------------------------------

bool CWebIOCurl::CanConnect()
{
    return Connects();
}

bool CWebIOCurl::GetConnectionStatus(bool* offline, CJString* text)
{
    if (!Connects())
        return false;
    if (offline)
        *offline = false;
    if (text)
        *text = "Internet Connection ";
    return true;
}

bool CWebIOCurl::CanAutoDial()
{
    return Connects();
}

bool CWebIOCurl::AutoDialNow()
{
    return true;
}

bool CWebIOCurl::GetSupportsSecureConnections()
{
    return true;
}

int CWebIOCurl::GetDownloadSize()
{
    return m_DownloadSize;
}

int CWebIOCurl::GetDownloadProgress()
{
    return m_DownloadProgress;
}

void CWebIOCurl::GetTransferingStatus(CJString* text)
{
    if (text)
        *text = m_Status;
}

bool CWebIOCurl::GetReturnValueFromLastNonBlockingTransferingData()
{
    return m_bLastResult;
}

int CWebIOCurl::GetLastStartRefusal()
{
    return m_StartRefusal;
}

// ---- Building a request ---------------------------------------------------

namespace
{

std::string GetUrlToFetch(CWebIO* client, char const* url, bool noTracking)
{
    if (!url || !*url)
        return std::string();
    CJString full = noTracking ? CJString(url) : client->AddAnonymousTrackingToUrl(url);
    CJString safe = CWebIO::CreateCanonicalizeURL(full.GetCharPtr());
    return std::string(safe.GetCharPtr());
}

std::string GetUrlToPost(char const* host, unsigned int port, bool secure, char const* path)
{
    CJString url = CWebIO::BuildPostUrl(host, port, secure, path);
    return std::string(url.GetCharPtr());
}

// The transfer's sockets are closed on exec, as every descriptor of ours:
// a program the host or the library starts meanwhile holds none of them.
curl_socket_t OpenSocketClosedOnExec(void*, curlsocktype, curl_sockaddr* address)
{
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A descriptor open in the process, and the file it is open on: a number
// closed and opened again is another descriptor.
struct SOpenDescriptor
{
    int fd;
    dev_t device;
    ino_t inode;
};

// The descriptors open in the process now, into *open; false, with errno
// set, when the system refuses the listing (a failed one is no listing).
bool ListOpenDescriptors(std::vector<SOpenDescriptor>* open)
{
    open->clear();
    DIR* const folder = opendir("/proc/self/fd");
    if (!folder)
        return false;
    int const listing = dirfd(folder);
    int error = 0;
    for (;;)
    {
        errno = 0;
        dirent const* const entry = readdir(folder);
        if (!entry)
        {
            error = errno;
            break;
        }
        int const fd = std::atoi(entry->d_name);
        struct stat info;
        // One that fails fstat was closed meanwhile: it is not open.
        if (entry->d_name[0] != '.' && fd != listing && fstat(fd, &info) == 0)
            open->push_back(SOpenDescriptor{fd, info.st_dev, info.st_ino});
    }
    closedir(folder);
    errno = error;
    return error == 0;
}

// One end of a pair such as libcurl's wake-up pair: a local stream socket,
// non-blocking, and not closed on exec. (That it is connected, the byte a
// wake-up puts through it tells.)
bool IsOpenPairEnd(int fd)
{
    int const flags = fcntl(fd, F_GETFD);
    int const status = fcntl(fd, F_GETFL);
    int domain = -1;
    int type = -1;
    socklen_t size = sizeof domain;
    if (flags < 0 || (flags & FD_CLOEXEC) || status < 0 || !(status & O_NONBLOCK) ||
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
        return false;
    size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// Bytes waiting to be read from a socket; -1 when it cannot be told.
int Unread(int fd)
{
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Bytes a socket has sent that its peer has not read yet, in the kernel's
// own measure; -1 when it cannot be told.
int Unsent(int fd)
{
    int bytes = 0;
    return ioctl(fd, TIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// libcurl gives no way to ask for the multi handle's wake-up descriptors,
// and some versions (7.88 among them) open them without close-on-exec: a
// pair of connected local stream sockets that libcurl makes non-blocking.
// They are told apart by that kind, by having appeared while the handle was
// made, and by the byte a wake-up puts through them: of the new ends of
// such pairs, the one curl_multi_wakeup makes readable by one more byte is
// the reading end, and the one that has sent it the writing end. Only those
// two are marked close-on-exec: a descriptor another thread of the host
// opens meanwhile, even a pair of the same kind, is not ours to change. The
// wake-up costs one early return of the worker's first wait.
//
// Where the process's descriptors cannot be listed at all (no /proc), or
// the sockets cannot be asked about, the pair stays as libcurl made it, as
// the header says. Where the listing that worked before the handle was
// made is refused after it (the pair took the last descriptors), the pair
// could not be looked for: the handle goes, and the pair with it. Null
// then, and when libcurl cannot make the handle; *refused is the error
// number of the system's refusal, or 0 when none is known.
CURLM* InitMultiClosedOnExec(int* refused)
{
    *refused = 0;
    std::vector<SOpenDescriptor> before, after;
    bool const listed = ListOpenDescriptors(&before);
    errno = 0;
    CURLM* const multi = Curl().curl_multi_init();
    if (!multi)
    {
        *refused = errno;
        return nullptr;
    }
    if (!listed)
        return multi;
    if (!ListOpenDescriptors(&after))
    {
        *refused = errno ? errno : EIO;
        Curl().curl_multi_cleanup(multi);
        return nullptr;
    }
    struct SCandidate
    {
        int fd;
        int unread; // before the wake-up
        int unsent; // before the wake-up
    };
    std::vector<SCandidate> candidates;
    for (SOpenDescriptor const& now : after)
    {
        bool const known =
            std::any_of(before.begin(), before.end(),
                        [&](SOpenDescriptor const& old)
                        { return old.fd == now.fd && old.device == now.device && old.inode == now.inode; });
        if (!known && IsOpenPairEnd(now.fd))
            candidates.push_back(SCandidate{now.fd, Unread(now.fd), Unsent(now.fd)});
    }
    if (candidates.size() < 2 || Curl().curl_multi_wakeup(multi) != CURLM_OK)
        return multi;
    std::vector<int> reading, writing;
    for (SCandidate const& c : candidates)
    {
        if (c.unread >= 0 && Unread(c.fd) == c.unread + 1)
            reading.push_back(c.fd);
        if (c.unsent == 0 && Unsent(c.fd) > 0)
            writing.push_back(c.fd);
    }
    if (reading.size() == 1 && writing.size() == 1 && reading[0] != writing[0])
        for (int fd : {reading[0], writing[0]})
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return multi;
}

} // namespace

std::unique_ptr<CWebIOCurl::CTransfer> CWebIOCurl::CreateTransfer(std::string const& url, bool post,
                                                                  char const* formData, CFile* out,
                                                                  bool sendCookies)
{
    if (!Connects() || !out || !IsFetchableUrl(url))
        return nullptr;
    auto t = std::make_unique<CTransfer>();
    t->m_pEasy = Curl().curl_easy_init();
    if (!t->m_pEasy)
        return nullptr;
    t->m_pOut = out;

    CJString const userAgent = GetUserAgent();

    CURL* e = t->m_pEasy;
    bool ok = Curl().curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Nothing but web addresses, also when a server redirects elsewhere.
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OpenSocketClosedOnExec) == CURLE_OK;
    // A transfer ended while it looks up a name does not wait for the
    // lookup's thread, which finishes alone: the lookup may be loading the
    // system's name services, and so wait for the dynamic loader, which
    // unloading the engine holds while it waits for the download thread.
    // (Older libcurl lacks the option and always waits.)
    Curl().curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.GetCharPtr()) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->m_Error) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, ReadHeader) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK;
    // 512 KiB at a time keeps up with the curl tool on loopback.
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBlockingReadSize) == CURLE_OK;
    // Certificates and host names are always checked.
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!m_CertificateAuthorityFile.empty())
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_CAINFO, m_CertificateAuthorityFile.c_str()) == CURLE_OK;
    // A server that stops sending ends the transfer instead of holding it
    // (and a blocking caller) for ever.
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L) == CURLE_OK;
    if (post)
    {
        // A form post is never redirected: the form data would go to an
        // address the form did not name.
        size_t length = formData ? std::strlen(formData) : 0;
        t->m_pHeaders =
            Curl().curl_slist_append(t->m_pHeaders, "Content-Type: application/x-www-form-urlencoded");
        if (t->m_pHeaders)
        {
            curl_slist* more = Curl().curl_slist_append(t->m_pHeaders, "Expect:");
            if (more)
                t->m_pHeaders = more;
            else
                ok = false;
        }
        ok = ok && t->m_pHeaders;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->m_pHeaders) == CURLE_OK;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length)) ==
                       CURLE_OK;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, formData ? formData : "") == CURLE_OK;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    }
    else
    {
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    }
    if (sendCookies && !m_Cookies.IsEmpty())
    {
        // libcurl's cookie engine, loaded with our cookies for this one
        // transfer, sends each only to its host (also along redirects) and a
        // Secure one only over https.
        std::string scheme, host;
        bool const https = SplitUrl(url.c_str(), &scheme, &host) && scheme == "https";
        bool secureForLoopback = false;
        ok = ok && Curl().curl_easy_setopt(e, CURLOPT_COOKIEFILE, "") == CURLE_OK;
        for (std::string const& line : m_Cookies.GetCookieLines(https, &secureForLoopback))
            ok = ok && Curl().curl_easy_setopt(e, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
        // libcurl would send a loopback host's Secure cookie along a redirect
        // to that host over plain http: with one on board, redirects stay on
        // https. Every other host's Secure cookies travel only over https
        // anyway, so they leave redirects alone.
        if (secureForLoopback)
            ok = ok && Curl().curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    }
    if (!ok)
        return nullptr;
    return t;
}

static bool TransferSucceeded(CWebIOCurl::CTransfer const* t, CURLcode result)
{
    long code = 0;
    Curl().curl_easy_getinfo(t->m_pEasy, CURLINFO_RESPONSE_CODE, &code);
    return result == CURLE_OK && IsSuccessStatus(code) && !t->m_bBadStatus && !t->m_bWriteFailed;
}

// ---- Blocking transfers ---------------------------------------------------

bool CWebIOCurl::RunBlocking(CTransfer* t, CSecurityInfo* info, bool storeCookies)
{
    if (info)
        info->Zero();
    if (Curl().curl_easy_setopt(t->m_pEasy, CURLOPT_SHARE, m_pShare) != CURLE_OK)
        return false;
    CURLcode result = Curl().curl_easy_perform(t->m_pEasy);
    if (info && t->m_bResponseSeen)
        t->m_Security.CopyTo(info);
    bool succeeded = TransferSucceeded(t, result);
    if (succeeded && storeCookies)
        for (CCookieJar::CReceived const& c : t->m_Cookies)
            m_Cookies.Store(c);
    return succeeded;
}

bool CWebIOCurl::DownloadUrl(char const* url, CFile* out, bool noTracking, CSecurityInfo* info)
{
    AboutToSend();
    std::unique_ptr<CTransfer> t =
        CreateTransfer(GetUrlToFetch(this, url, noTracking), false, nullptr, out, false);
    bool succeeded = t && RunBlocking(t.get(), info, true);
    DoneSending();
    return succeeded;
}

bool CWebIOCurl::WebPostFormData(char const* host, unsigned int port, bool secure, char const* path,
                                 char const* formData, CFile* out, CSecurityInfo* info)
{
    std::unique_ptr<CTransfer> t =
        CreateTransfer(GetUrlToPost(host, port, secure, path), true, formData, out, true);
    return t && RunBlocking(t.get(), info, false);
}

// ---- The worker -----------------------------------------------------------

void CWebIOCurl::CWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_bQuit || m_pNext || !m_Dropped.empty() || !m_Later.empty(); });
        if (!m_Dropped.empty() || !m_Later.empty())
        {
            // Discarded, and settled, as they go.
            std::vector<CHeldFile> dropped = std::move(m_Dropped);
            std::vector<CFileBuf::CLaterWork> later = std::move(m_Later);
            m_Dropped.clear();
            m_Later.clear();
            lock.unlock();
            for (CFileBuf::CLaterWork& work : later)
                work();
            later.clear();
            for (CHeldFile& file : dropped)
                Spend(std::move(file));
            lock.lock();
            continue;
        }
        if (m_bQuit)
            return;
        std::unique_ptr<CTransfer> t = std::move(m_pNext);
        uint64_t const id = t->m_Id;
        CHeldFile untaken = std::move(m_State.m_pFile); // an earlier transfer's, dropped
        m_State = CState();
        m_State.m_Id = id;
        lock.unlock();
        Spend(std::move(untaken));
        bool succeeded = RunTransfer(t.get());
        // A whole body is on disk before anyone hears of it, so that the
        // frame that puts it in place waits for nothing.
        CFileBuf* const source = t->m_pFile ? t->m_pFile->GetSource() : nullptr;
        if (succeeded && !IsDropped(t.get()) && source)
            succeeded = source->FinishWriting(
                [self = m_pSelf](CFileBuf::CLaterWork work)
                {
                    if (CWorker* const worker = self->load())
                        worker->TakeLater(std::move(work));
                    else
                        work();
                });
        std::vector<CCookieJar::CReceived> cookies = std::move(t->m_Cookies);
        CHeldFile file = std::move(t->m_pFile);
        // Freed here: giving a transfer's buffers back to the system is slow
        // enough to spoil a caller's frame.
        t.reset();
        // The TLS library keeps random generators and an error queue per
        // thread and frees them when the thread ends; this one may live until
        // the process ends, after the library has cleaned up and lost track
        // of them. Freed after every transfer instead (the next one that
        // needs them makes them again).
        if (Curl().OPENSSL_thread_stop)
            Curl().OPENSSL_thread_stop();
        lock.lock();
        // Said only now, so that once a poll has seen the end the transfer is
        // gone entirely, and its file is the caller's again.
        if (m_State.m_Id == id && m_Wanted.load(std::memory_order_relaxed) == id)
        {
            m_State.m_bDone = true;
            m_State.m_bSucceeded = succeeded;
            m_State.m_pFile = std::move(file);
            if (succeeded)
                m_State.m_Cookies = std::move(cookies);
        }
        else if (file)
        {
            // Nobody takes it back: discarded here, a replacement removed.
            lock.unlock();
            Spend(std::move(file));
            lock.lock();
        }
    }
}

void CWebIOCurl::CWorker::TakeLater(CFileBuf::CLaterWork work)
{
    // A forked copy never settles a file of its parent's transfer: the
    // parent's thread does. What the copy would hand is left as it is.
    if (m_Copies != g_Copies.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Later.push_back(std::move(work));
    }
    m_Wake.notify_all();
}

void CWebIOCurl::CWorker::Spend(CHeldFile file)
{
    if (!file)
        return;
    if (CFileBuf* source = file->GetSource())
        source->DiscardReplacement();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Spent.push_back(std::move(file));
}

void CWebIOCurl::FreeSpent()
{
    if (!m_pWorker)
        return;
    std::vector<CHeldFile> spent;
    {
        std::lock_guard<std::mutex> lock(m_pWorker->m_Mutex);
        spent = std::move(m_pWorker->m_Spent);
        m_pWorker->m_Spent.clear();
    }
    // Discarded already: letting go of them touches no disk.
    spent.clear();
}

bool CWebIOCurl::CWorker::RunTransfer(CTransfer* t)
{
    CURL* const e = t->m_pEasy;
    bool const added = Curl().curl_easy_setopt(e, CURLOPT_SHARE, m_pShare) == CURLE_OK &&
                       Curl().curl_multi_add_handle(m_pMulti, e) == CURLM_OK;
    bool succeeded = false;
    while (added)
    {
        if (IsDropped(t))
            break;
        int running = 0;
        if (Curl().curl_multi_perform(m_pMulti, &running) != CURLM_OK)
            break;
        bool over = false;
        int queued = 0;
        while (CURLMsg* msg = Curl().curl_multi_info_read(m_pMulti, &queued))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e)
            {
                succeeded = TransferSucceeded(t, msg->data.result);
                over = true;
            }
        Publish(t);
        if (over)
            break;
        // Until the network (or a wake-up) has something; libcurl shortens
        // the wait to its own next timeout.
        if (Curl().curl_multi_poll(m_pMulti, nullptr, 0, 1000, nullptr) != CURLM_OK)
            break;
    }
    if (added)
        Curl().curl_multi_remove_handle(m_pMulti, e);
    return succeeded;
}

size_t CWebIOCurl::CWorker::Write(CTransfer* t, char const* data, size_t bytes)
{
    // The length of the response goes out before its bytes do, so that a
    // poll never counts bytes against the length of an earlier response.
    Publish(t);
    if (IsDropped(t))
        return 0; // nobody wants the body any more: end the transfer
    // The file is the transfer's own: no lock is held while it is written,
    // and a write the disk holds up holds up nothing but this thread.
    if (WriteToFile(t, data, bytes) != bytes)
        return 0;
    t->m_Written += static_cast<int64_t>(bytes);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!IsDropped(t))
        m_State.m_Written = t->m_Written;
    return bytes;
}

void CWebIOCurl::CWorker::Publish(CTransfer* t)
{
    long requestSize = 0;
    bool const sent =
        t->m_bRequestSentPublished ||
        (Curl().curl_easy_getinfo(t->m_pEasy, CURLINFO_REQUEST_SIZE, &requestSize) == CURLE_OK &&
         requestSize > 0);
    curl_off_t const length = ContentLength(t->m_pEasy);
    if (sent == t->m_bRequestSentPublished && length == t->m_PublishedLength)
        return; // nothing new: no need for the lock
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (IsDropped(t))
        return;
    t->m_bRequestSentPublished = sent;
    t->m_PublishedLength = length;
    m_State.m_bRequestSent = sent;
    m_State.m_ContentLength = length;
}

void CWebIOCurl::CWorker::PublishResponse(CTransfer* t)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (IsDropped(t))
        return;
    t->m_bRequestSentPublished = true;
    m_State.m_bRequestSent = true;
    m_State.m_bResponseSeen = true;
    m_State.m_Security = t->m_Security;
    ++m_State.m_SecuritySerial;
}

// ---- Polled transfers -----------------------------------------------------

void CWebIOCurl::DownloadUrlNonBlocking(char const* url, CFile* out, bool noTracking, CSecurityInfo* info)
{
    StartPolled(GetUrlToFetch(this, url, noTracking), false, nullptr, out, info);
}

void CWebIOCurl::WebPostFormDataNonBlocking(char const* host, unsigned int port, bool secure,
                                            char const* path, char const* formData, CFile* out,
                                            CSecurityInfo* info)
{
    StartPolled(GetUrlToPost(host, port, secure, path), true, formData, out, info);
}

bool CWebIOCurl::StartWorker()
{
    ForgetCopiedWorker();
    if (m_pWorker)
        return true;
    CURLM* multi = InitMultiClosedOnExec(&m_StartRefusal);
    CURLSH* share = multi ? MakeShare() : nullptr;
    if (!share)
    {
        if (multi)
            Curl().curl_multi_cleanup(multi);
        return false;
    }
    auto worker = std::make_unique<CWorker>(multi, share);
    // The worker, and the name lookups it starts, take no signal: a
    // handler of the host's never runs on them (a file-size limit is then a
    // failed write, as no space is), and the host's threads take every
    // signal meant for the process.
    sigset_t all, callers;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &callers);
    try
    {
        CWorker* w = worker.get();
        worker->m_Thread = std::thread([w] { w->Run(); });
    }
    catch (std::system_error const& refusal)
    {
        pthread_sigmask(SIG_SETMASK, &callers, nullptr);
        m_StartRefusal = refusal.code().value(); // no thread to be had: the transfer cannot start
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    m_pWorker = std::move(worker);
    return true;
}

void CWebIOCurl::StartPolled(std::string const& url, bool post, char const* formData, CFile* out,
                             CSecurityInfo* info)
{
    DropPending();
    m_bLastResult = false;
    m_StartRefusal = 0;
    m_DownloadSize = 0;
    m_DownloadProgress = 0;
    if (!Connects())
    {
        m_Status = StatusInitializationFailedString;
        return;
    }
    // Nothing of an earlier connection is left in the record, also when
    // this request cannot be built.
    if (info)
        info->Zero();
    m_Status = StatusCreateRequestFailedString;
    std::unique_ptr<CTransfer> t = CreateTransfer(url, post, formData, out, true);
    if (!t || !StartWorker())
        return;
    // The transfer holds what the caller's file is open on until it is
    // over; the caller's file object stays the caller's.
    t->m_pFile.reset(new CFile());
    t->m_pFile->Swap(*out);
    t->m_pOut = t->m_pFile.get();
    t->m_pWorker = m_pWorker.get();
    t->m_Id = ++m_LastId;
    m_Pending = CPending();
    m_Pending.m_Id = t->m_Id;
    m_Pending.m_pOut = out;
    m_Pending.m_pInfo = info;
    std::unique_ptr<CTransfer> unstarted; // a dropped transfer the worker never took up
    {
        std::lock_guard<std::mutex> lock(m_pWorker->m_Mutex);
        unstarted = std::move(m_pWorker->m_pNext);
        if (unstarted)
            m_pWorker->m_Dropped.push_back(std::move(unstarted->m_pFile));
        m_pWorker->m_pNext = std::move(t);
        m_pWorker->m_Wanted = m_Pending.m_Id;
    }
    m_pWorker->Wake();
    m_Status = StatusSendingString;
}

bool CWebIOCurl::IsFinishedTransferingData()
{
    ForgetCopiedWorker();
    FreeSpent();
    if (!m_Pending.m_Id)
        return true;
    // A poll only copies what the worker has noted, under a lock the worker
    // holds only to note it: it never reads a socket, never waits for the
    // file being written, and never frees a transfer, so a host drawing 12
    // frames a second stays smooth however fast the body arrives.
    CWorker& w = *m_pWorker;
    bool done = false, succeeded = false, requestSent = false, responseSeen = false, securityChanged = false;
    curl_off_t length = -1;
    int64_t written = 0;
    CTransfer::CSecurity security;
    {
        std::lock_guard<std::mutex> lock(w.m_Mutex);
        CWorker::CState const& s = w.m_State;
        if (s.m_Id != m_Pending.m_Id)
            return false; // the worker has not taken the transfer up yet
        done = s.m_bDone;
        succeeded = s.m_bSucceeded;
        requestSent = s.m_bRequestSent;
        responseSeen = s.m_bResponseSeen;
        // Noted before the response's first byte was written, so it belongs
        // to the bytes counted here.
        length = s.m_ContentLength;
        written = s.m_Written;
        if (m_Pending.m_pInfo && s.m_SecuritySerial != m_Pending.m_SecuritySerial)
        {
            securityChanged = true;
            security = s.m_Security;
            m_Pending.m_SecuritySerial = s.m_SecuritySerial;
        }
    }
    if (securityChanged)
        security.CopyTo(m_Pending.m_pInfo);

    // The length of the response being received now: after a redirect the
    // new response may have none, and the old page's length no longer says
    // anything (0: unknown).
    m_DownloadSize = length > 0 && length <= INT32_MAX ? static_cast<int32_t>(length) : 0;
    m_DownloadProgress = ClampToInt32(written);
    if (done)
    {
        EndPending(succeeded);
        return true;
    }
    if (responseSeen)
        m_Status = StatusReceivingString;
    else if (requestSent)
        m_Status = StatusSentString;
    else
        m_Status = StatusSendingString;
    return false;
}

void CWebIOCurl::EndPending(bool succeeded)
{
    std::vector<CCookieJar::CReceived> cookies;
    CHeldFile file;
    {
        std::lock_guard<std::mutex> lock(m_pWorker->m_Mutex);
        if (succeeded)
            cookies = std::move(m_pWorker->m_State.m_Cookies);
        file = std::move(m_pWorker->m_State.m_pFile);
    }
    // The caller's file is open again on what the transfer wrote (finished,
    // or as the failure left it): the caller puts it in place or discards it.
    if (file)
        m_Pending.m_pOut->Swap(*file);
    for (CCookieJar::CReceived const& c : cookies)
        m_Cookies.Store(c);
    m_Status = succeeded ? StatusCompletedString : StatusStreamErrorString;
    m_bLastResult = succeeded;
    DropPending();
}

void CWebIOCurl::AbortNonBlockingOperation()
{
    DropPending();
}

void CWebIOCurl::DropPending()
{
    ForgetCopiedWorker();
    FreeSpent();
    if (!m_Pending.m_Id)
        return;
    m_Pending = CPending();
    // The worker drops the transfer at its next look (ending it if it is
    // still running) and discards its file once a write under way has
    // returned: nothing here waits for it, nor for the disk. The record was
    // never the worker's to touch.
    std::unique_ptr<CTransfer> unstarted; // never used, so quick to free
    {
        std::lock_guard<std::mutex> lock(m_pWorker->m_Mutex);
        unstarted = std::move(m_pWorker->m_pNext);
        if (unstarted)
            m_pWorker->m_Dropped.push_back(std::move(unstarted->m_pFile));
        if (m_pWorker->m_State.m_pFile)
            m_pWorker->m_Dropped.push_back(std::move(m_pWorker->m_State.m_pFile));
        m_pWorker->m_Wanted = 0;
    }
    m_pWorker->Wake();
}
