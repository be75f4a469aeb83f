#include "core/web/curl/CWebIOCurl.h"

#include "core/files/CFile.h"

#include <openssl/ssl.h> // function types only; the functions are looked up in the loaded TLS library

#include <dlfcn.h>
#include <strings.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

CWebIO* CreatePlatformWebIO()
{
    return new CWebIOCurl();
}

// ---- One request in flight ------------------------------------------------

struct CWebIOCurl::CTransfer
{
    ~CTransfer()
    {
        if (m_pEasy)
            Curl().curl_easy_cleanup(m_pEasy);
        Curl().curl_slist_free_all(m_pHeaders);
    }

    CURL* m_pEasy = nullptr;          // the libcurl request, owned
    curl_slist* m_pHeaders = nullptr; // extra request headers, owned
    CFile* m_pOut = nullptr;          // receives the body (not owned)
    CSecurityInfo* m_pInfo = nullptr; // told about the connection's security (not owned); may be null
    bool m_bResponseSeen = false;     // a response status line has arrived
    bool m_bBadStatus = false;        // the response had a status outside 2xx
    bool m_bWriteFailed = false;      // the file did not take every byte
    int64_t m_Written = 0;            // body bytes written to m_pOut
    // A polled transfer stops taking data once its poll's time is up (the
    // body is then paused until the next poll); blocking transfers never do.
    std::chrono::steady_clock::time_point m_PollDeadline = std::chrono::steady_clock::time_point::max();
    bool m_bPaused = false; // the body is paused until the next poll
    int64_t m_Activity = 0; // header and body bytes received: a poll's measure of progress
    std::vector<CCookieJar::CReceived> m_Cookies; // cookies set by the responses, kept on success
    char m_Error[CURL_ERROR_SIZE] = {};           // libcurl's error text (for debugging)
};

namespace
{

long const kBlockingReadSize = 512L * 1024L; // bytes libcurl reads at a time in a blocking transfer
// The same in a polled transfer. A piece that arrives after the poll's time
// is up is copied by libcurl and kept until the next poll: at 16 KiB that
// copy comes from the heap, where a larger one would be mapped and unmapped
// by the system on every poll.
long const kPolledReadSize = 16L * 1024L;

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

// The OpenSSL functions that tell the negotiated cipher. libcurl has already
// loaded the TLS library; looking the functions up there keeps this layer
// from linking it a second time. Null when libcurl uses another TLS library.
struct CTlsFunctions
{
    decltype(&SSL_get_current_cipher) m_pCurrentCipher;
    decltype(&SSL_CIPHER_get_bits) m_pCipherBits;
    decltype(&SSL_CIPHER_get_name) m_pCipherName;
    decltype(&SSL_get_version) m_pVersion;
};

CTlsFunctions const& GetTlsFunctions()
{
    static CTlsFunctions const functions = []
    {
        CTlsFunctions f;
        f.m_pCurrentCipher =
            reinterpret_cast<decltype(f.m_pCurrentCipher)>(dlsym(RTLD_DEFAULT, "SSL_get_current_cipher"));
        f.m_pCipherBits =
            reinterpret_cast<decltype(f.m_pCipherBits)>(dlsym(RTLD_DEFAULT, "SSL_CIPHER_get_bits"));
        f.m_pCipherName =
            reinterpret_cast<decltype(f.m_pCipherName)>(dlsym(RTLD_DEFAULT, "SSL_CIPHER_get_name"));
        f.m_pVersion = reinterpret_cast<decltype(f.m_pVersion)>(dlsym(RTLD_DEFAULT, "SSL_get_version"));
        return f;
    }();
    return functions;
}

// Fills the security record for the response that has just begun.
void DescribeConnection(CURL* easy, CSecurityInfo* info)
{
    info->Zero();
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
    CTlsFunctions const& f = GetTlsFunctions();
    if (!f.m_pCurrentCipher || !f.m_pCipherBits)
        return;
    SSL const* ssl = static_cast<SSL const*>(tls->internals);
    SSL_CIPHER const* cipher = f.m_pCurrentCipher(ssl);
    if (!cipher)
        return;
    int bits = f.m_pCipherBits(cipher, nullptr);
    if (bits > 0)
        info->m_KeySize = bits;
    if (f.m_pCipherName)
        info->m_Cipher = f.m_pCipherName(cipher);
    if (f.m_pVersion)
        info->m_Protocol = f.m_pVersion(ssl);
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
    if (std::chrono::steady_clock::now() >= t->m_PollDeadline)
    {
        // libcurl keeps these bytes and hands them over again when the next
        // poll lets the transfer go on.
        t->m_bPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (bytes > UINT_MAX || t->m_pOut->Write(data, static_cast<unsigned>(bytes)) != bytes)
    {
        t->m_bWriteFailed = true;
        return 0;
    }
    t->m_Written += static_cast<int64_t>(bytes);
    t->m_Activity += static_cast<int64_t>(bytes);
    return bytes;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<CWebIOCurl::CTransfer*>(user);
    size_t bytes = size * count;
    t->m_Activity += static_cast<int64_t>(bytes);
    if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
    {
        t->m_bResponseSeen = true;
        if (t->m_pInfo)
            DescribeConnection(t->m_pEasy, t->m_pInfo);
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

// ---- Construction ---------------------------------------------------------

CWebIOCurl::CWebIOCurl()
    : m_bCanConnect(false), m_DownloadSize(0), m_DownloadProgress(0), m_pMulti(nullptr), m_pShare(nullptr),
      m_bLastResult(false)
{
    // Without libcurl the client stays unable to connect, as when libcurl
    // cannot be set up.
    if (!LoadCurlLibrary() || Curl().curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return;
    m_pMulti = Curl().curl_multi_init();
    m_pShare = Curl().curl_share_init();
    if (!m_pMulti || !m_pShare)
        return;
    // Every transfer reuses the same open connections, name lookups and TLS
    // sessions. All calls come from one thread, so the share needs no lock.
    Curl().curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    Curl().curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    Curl().curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    m_bCanConnect = true;
}

CWebIOCurl::~CWebIOCurl()
{
    if (!LoadCurlLibrary())
        return; // nothing was made
    DropPending();
    m_pRetired.reset(); // its handle uses the share, which goes below
    if (m_pMulti)
        Curl().curl_multi_cleanup(m_pMulti);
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
    return m_bCanConnect;
}

bool CWebIOCurl::GetConnectionStatus(bool* offline, CJString* text)
{
    if (!m_bCanConnect)
        return false;
    if (offline)
        *offline = false;
    if (text)
        *text = "Internet Connection ";
    return true;
}

bool CWebIOCurl::CanAutoDial()
{
    return m_bCanConnect;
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

} // namespace

std::unique_ptr<CWebIOCurl::CTransfer> CWebIOCurl::CreateTransfer(std::string const& url, bool post,
                                                                  char const* formData, CFile* out,
                                                                  CSecurityInfo* info, bool sendCookies)
{
    if (!m_bCanConnect || !out || !IsFetchableUrl(url))
        return nullptr;
    auto t = std::make_unique<CTransfer>();
    t->m_pEasy = Curl().curl_easy_init();
    if (!t->m_pEasy)
        return nullptr;
    t->m_pOut = out;
    t->m_pInfo = info;
    if (info)
        info->Zero();

    CJString const userAgent = GetUserAgent();

    CURL* e = t->m_pEasy;
    bool ok = Curl().curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Nothing but web addresses, also when a server redirects elsewhere.
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_SHARE, m_pShare) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.GetCharPtr()) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->m_Error) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, ReadHeader) == CURLE_OK;
    ok = ok && Curl().curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()) == CURLE_OK;
    // Blocking transfers read 512 KiB at a time, which keeps up with the curl
    // tool on loopback; polled ones use smaller pieces (see StartPolled).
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

bool CWebIOCurl::RunBlocking(CTransfer* t, bool storeCookies)
{
    CURLcode result = Curl().curl_easy_perform(t->m_pEasy);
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
        CreateTransfer(GetUrlToFetch(this, url, noTracking), false, nullptr, out, info, false);
    bool succeeded = t && RunBlocking(t.get(), true);
    DoneSending();
    return succeeded;
}

bool CWebIOCurl::WebPostFormData(char const* host, unsigned int port, bool secure, char const* path,
                                 char const* formData, CFile* out, CSecurityInfo* info)
{
    std::unique_ptr<CTransfer> t =
        CreateTransfer(GetUrlToPost(host, port, secure, path), true, formData, out, info, true);
    return t && RunBlocking(t.get(), false);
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

void CWebIOCurl::StartPolled(std::string const& url, bool post, char const* formData, CFile* out,
                             CSecurityInfo* info)
{
    DropPending();
    m_pRetired.reset();
    m_bLastResult = false;
    m_DownloadSize = 0;
    m_DownloadProgress = 0;
    if (!m_bCanConnect)
    {
        m_Status = StatusInitializationFailedString;
        return;
    }
    // Nothing of an earlier connection is left in the record, also when
    // this request cannot be built.
    if (info)
        info->Zero();
    m_Status = StatusCreateRequestFailedString;
    std::unique_ptr<CTransfer> t = CreateTransfer(url, post, formData, out, info, true);
    // One piece is what a poll may write after its time is up: keep it small.
    if (!t || Curl().curl_easy_setopt(t->m_pEasy, CURLOPT_BUFFERSIZE, kPolledReadSize) != CURLE_OK ||
        Curl().curl_multi_add_handle(m_pMulti, t->m_pEasy) != CURLM_OK)
        return;
    m_pPending = std::move(t);
    m_Status = StatusSendingString;
}

bool CWebIOCurl::IsFinishedTransferingData()
{
    if (!m_pPending)
        return true;
    // A poll does a bounded amount of work so that a host drawing 12 frames
    // a second stays smooth: it runs libcurl until nothing new has arrived or
    // kPollBudgetMicros (1 ms) have passed. The time is checked between
    // rounds of libcurl and before every piece of body is written; once it is
    // up the body is paused, so that a round that finds megabytes waiting in
    // the socket cannot run on. The most a poll can overrun is therefore the
    // writing of one piece (at most CURLOPT_BUFFERSIZE, 128 KiB: some tens
    // of microseconds into memory or the page cache). A millisecond moves
    // several megabytes on loopback, so polled back to back a transfer runs
    // close to blocking speed, and polled 12 times a second it still drains
    // what the socket buffer has gathered since the last frame.
    using Clock = std::chrono::steady_clock;
    Clock::time_point const start = Clock::now();
    CTransfer* t = m_pPending.get();
    t->m_PollDeadline = start + std::chrono::microseconds(kPollBudgetMicros);
    if (t->m_bPaused)
    {
        t->m_bPaused = false;
        // Hands over the kept bytes at once (within this poll's time).
        if (Curl().curl_easy_pause(t->m_pEasy, CURLPAUSE_CONT) != CURLE_OK)
        {
            EndPending(false);
            return true;
        }
    }
    for (;;)
    {
        int64_t const before = t->m_Activity;
        int running = 0;
        if (Curl().curl_multi_perform(m_pMulti, &running) != CURLM_OK)
        {
            EndPending(false);
            return true;
        }
        int queued = 0;
        while (CURLMsg* msg = Curl().curl_multi_info_read(m_pMulti, &queued))
        {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == t->m_pEasy)
            {
                UpdateProgress();
                EndPending(TransferSucceeded(t, msg->data.result));
                return true;
            }
        }
        if (t->m_Activity == before || t->m_bPaused || Clock::now() >= t->m_PollDeadline)
            break; // nothing more has arrived yet, or this poll's time is up
    }

    UpdateProgress();

    long requestSize = 0;
    if (t->m_bResponseSeen)
        m_Status = StatusReceivingString;
    else if (Curl().curl_easy_getinfo(t->m_pEasy, CURLINFO_REQUEST_SIZE, &requestSize) == CURLE_OK &&
             requestSize > 0)
        m_Status = StatusSentString;
    else
        m_Status = StatusSendingString;
    return false;
}

void CWebIOCurl::UpdateProgress()
{
    CTransfer const* t = m_pPending.get();
    // The length of the response being received now: after a redirect the
    // new response may have none, and the old page's length no longer says
    // anything (0: unknown).
    curl_off_t length = -1;
    bool const known =
        Curl().curl_easy_getinfo(t->m_pEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && length <= INT32_MAX;
    m_DownloadSize = known ? static_cast<int32_t>(length) : 0;
    m_DownloadProgress = ClampToInt32(t->m_Written);
}

void CWebIOCurl::EndPending(bool succeeded)
{
    if (succeeded)
        for (CCookieJar::CReceived const& c : m_pPending->m_Cookies)
            m_Cookies.Store(c);
    m_Status = succeeded ? StatusCompletedString : StatusStreamErrorString;
    m_bLastResult = succeeded;
    RetirePending();
}

void CWebIOCurl::AbortNonBlockingOperation()
{
    DropPending();
}

void CWebIOCurl::DropPending()
{
    if (!m_pPending)
        return;
    // After this the transfer, and with it every pointer to the caller's file
    // and security record, is gone: no later poll can write to them.
    Curl().curl_multi_remove_handle(m_pMulti, m_pPending->m_pEasy);
    m_pPending.reset();
}

void CWebIOCurl::RetirePending()
{
    if (!m_pPending)
        return;
    // Out of the multi handle, libcurl calls none of the transfer's
    // functions again; the pointers to the caller's records go as well.
    Curl().curl_multi_remove_handle(m_pMulti, m_pPending->m_pEasy);
    m_pPending->m_pOut = nullptr;
    m_pPending->m_pInfo = nullptr;
    m_pRetired = std::move(m_pPending);
}
