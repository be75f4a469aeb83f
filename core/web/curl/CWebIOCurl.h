// CWebIOCurl: the web client over libcurl. Blocking transfers run on an easy
// handle of their own, on the caller's thread. The one polled transfer runs
// on a worker thread of the client's own, which does all of its socket work
// and all the work on its file: it writes the body as it arrives, so a
// download goes as fast as the network and the disk, however seldom the
// caller polls, and puts a whole body on disk before the end is told; the
// caller puts it in place as it hears of the end, and what follows (the
// folder's sync, the replaced file let go) comes back to the worker. The
// caller's calls (IsFinishedTransferingData, AbortNonBlockingOperation, a
// new start, the client's end) only read and change what the worker has
// noted: they never wait for the network or the file, which a caller
// drawing frames must never wait for. Only the client's end waits for the
// worker's thread, whose write may be under way.
#pragma once

#include "core/web/CWebIO.h"
#include "core/web/curl/CCookieJar.h"

#include "core/web/curl/CurlLibrary.h" // types only

#include <cstdint>
#include <memory>
#include <string>

class CWebIOCurl : public CWebIO
{
public:
    CWebIOCurl();
    ~CWebIOCurl() override;

    bool CanConnect() override;
    bool GetConnectionStatus(bool* offline, CJString* text) override;
    bool CanAutoDial() override;
    bool AutoDialNow() override;
    bool DownloadUrl(char const* url, CFile* out, bool noTracking, CSecurityInfo* info) override;
    bool WebPostFormData(char const* host, unsigned int port, bool secure, char const* path,
                         char const* formData, CFile* out, CSecurityInfo* info) override;
    void DownloadUrlNonBlocking(char const* url, CFile* out, bool noTracking, CSecurityInfo* info) override;
    void WebPostFormDataNonBlocking(char const* host, unsigned int port, bool secure, char const* path,
                                    char const* formData, CFile* out, CSecurityInfo* info) override;
    bool IsFinishedTransferingData() override;
    void GetTransferingStatus(CJString* text) override;
    void AbortNonBlockingOperation() override;
    bool GetReturnValueFromLastNonBlockingTransferingData() override;
    int GetLastStartRefusal() override;
    bool GetSupportsSecureConnections() override;
    // Size of the body being received (0 while unknown) and bytes of it
    // written so far, for progress displays.
    int GetDownloadSize() override;
    int GetDownloadProgress() override;

    // Trusts the certificate authorities of this PEM file instead of the
    // system's (for a private server, and for tests). Certificate and host
    // name checks stay on either way.
    void SetCertificateAuthorityFile(char const* path);

    struct CTransfer; // one request in flight (defined in the .cpp)
    struct CWorker;   // the thread that runs polled transfers (defined in the .cpp)

private:
    std::unique_ptr<CTransfer> CreateTransfer(std::string const& url, bool post, char const* formData,
                                              CFile* out, bool sendCookies);
    void StartPolled(std::string const& url, bool post, char const* formData, CFile* out,
                     CSecurityInfo* info);
    // Starts the worker thread if it is not running; false when it cannot.
    bool StartWorker();
    // In a forked copy of the process, lets go of the parent's worker
    // without touching it (its thread is not in the copy).
    void ForgetCopiedWorker();
    // Frees the files the worker has discarded (see CWorker::Spend).
    void FreeSpent();
    // Hands the caller's file back and ends the polled transfer.
    void EndPending(bool succeeded);
    // Tells the worker to drop the polled transfer, which then discards the
    // file it holds; nothing waits for it. After this nothing touches the
    // caller's file object or security record.
    void DropPending();
    bool RunBlocking(CTransfer* transfer, CSecurityInfo* info, bool storeCookies);

    // The caller's side of the polled transfer.
    struct CPending
    {
        uint64_t m_Id = 0;                // the transfer's number; 0: none pending
        CFile* m_pOut = nullptr;          // the caller's file, open again at the end (not owned)
        CSecurityInfo* m_pInfo = nullptr; // told about the connection's security (not owned); may be null
        uint32_t m_SecuritySerial = 0;    // the worker's description last copied into m_pInfo
    };

    bool m_bCanConnect; // false only when libcurl could not be set up
    // libcurl is set up and the process has not refused every connection.
    bool Connects() const { return m_bCanConnect && !ConnectionsRefused(); }
    int32_t m_DownloadSize;                 // body size of the polled transfer; 0 while unknown
    int32_t m_DownloadProgress;             // body bytes of the polled transfer written so far
    CJString m_Status;                      // status text of the polled transfer
    CCookieJar m_Cookies;                   // cookies kept per host
    CURLSH* m_pShare;                       // connection, DNS and TLS session caches of blocking transfers
    std::unique_ptr<CWorker> m_pWorker;     // runs the polled transfers; made with the first one
    CPending m_Pending;                     // the polled transfer
    uint64_t m_LastId;                      // number of the last polled transfer started
    bool m_bLastResult;                     // result of the last polled transfer
    int m_StartRefusal;                     // see GetLastStartRefusal
    std::string m_CertificateAuthorityFile; // empty: the system's authorities
};
