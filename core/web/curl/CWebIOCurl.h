// CWebIOCurl: the web client over libcurl. Blocking transfers run on an easy
// handle of their own; the one polled transfer runs on a multi handle and
// moves on only inside IsFinishedTransferingData, never on a thread of ours.
#pragma once

#include "core/web/CWebIO.h"
#include "core/web/curl/CCookieJar.h"

#include "core/web/curl/CurlLibrary.h"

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
    bool GetSupportsSecureConnections() override;
    // Size of the body being received (0 while unknown) and bytes of it
    // written so far, for progress displays.
    int GetDownloadSize() override;
    int GetDownloadProgress() override;

    // Trusts the certificate authorities of this PEM file instead of the
    // system's (for a private server, and for tests). Certificate and host
    // name checks stay on either way.
    void SetCertificateAuthorityFile(char const* path);

    // Most time one poll spends moving data, in microseconds.
    static constexpr int64_t kPollBudgetMicros = 1000;

    struct CTransfer; // one request in flight (defined in the .cpp)

private:
    std::unique_ptr<CTransfer> CreateTransfer(std::string const& url, bool post, char const* formData,
                                              CFile* out, CSecurityInfo* info, bool sendCookies);
    void StartPolled(std::string const& url, bool post, char const* formData, CFile* out,
                     CSecurityInfo* info);
    // Size and bytes written of the polled transfer, for GetDownloadSize
    // and GetDownloadProgress.
    void UpdateProgress();
    void EndPending(bool succeeded);
    void DropPending();
    // Takes the polled transfer out of libcurl's hands, as DropPending does,
    // but frees it only when the next polled transfer starts (or with the
    // client): freeing it gives its buffers back to the system, which is
    // slow enough to spoil the frame of the poll that ended the transfer.
    void RetirePending();
    bool RunBlocking(CTransfer* transfer, bool storeCookies);

    bool m_bCanConnect;                     // false only when libcurl could not be set up
    int32_t m_DownloadSize;                 // body size of the polled transfer; 0 while unknown
    int32_t m_DownloadProgress;             // body bytes of the polled transfer written so far
    CJString m_Status;                      // status text of the polled transfer
    CCookieJar m_Cookies;                   // cookies kept per host
    CURLM* m_pMulti;                        // runs the polled transfer
    CURLSH* m_pShare;                       // connection, DNS and TLS session caches of every transfer
    std::unique_ptr<CTransfer> m_pPending;  // the polled transfer, or null
    std::unique_ptr<CTransfer> m_pRetired;  // the last polled transfer, ended, not yet freed
    bool m_bLastResult;                     // result of the last polled transfer
    std::string m_CertificateAuthorityFile; // empty: the system's authorities
};
