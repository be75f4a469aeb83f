// CWebIO: the engine's HTTP client. It fetches a URL into a file object and
// posts URL-encoded form data, either blocking until the transfer is over or
// as a polled transfer that the caller looks at frame by frame through
// IsFinishedTransferingData (the backend may run a polled transfer on a
// thread of its own, which writes the body into the caller's file as it
// arrives; the caller's records are only ever written inside the caller's
// calls). It keeps a status
// text for display, remembers the cookies servers set, and offers the URL and
// form encodings that the forms build their requests with.
//
// This header holds the interface and everything that needs no network: the
// encodings, the URL rules and the status texts. The network side lives in
// the backend in core/web/curl, which defines CreatePlatformWebIO();
// every program that uses the client links that library.
#pragma once

#include "core/text/CJString.h"
#include "core/text/CLocalizedText.h"

#include <cstdint>

class CFile;

// What a transfer learnt about the security of its connection.
class CSecurityInfo
{
public:
    CSecurityInfo() { Zero(); }
    void Zero();

    int32_t m_KeySize;   // bits of the TLS cipher's key; 0 for plain http
    CJString m_Protocol; // TLS protocol version text ("TLSv1.3"); empty for plain http
    CJString m_Cipher;   // cipher suite name; empty for plain http
};

class CWebIO
{
public:
    // The one client, made on first use and kept until the process ends or
    // the library is unloaded, after every record made on first use (so that
    // one may end its transfer as it is destroyed).
    static CWebIO* Instance();
    // From now on the client connects to nothing, for the rest of the
    // process: every transfer fails as it does when the client cannot
    // connect (a process that must not reach any server, such as the trial
    // of new data sets, calls it before anything runs).
    static void RefuseConnections();
    static bool ConnectionsRefused();

    virtual ~CWebIO();

    virtual bool CanConnect() = 0;
    // False when the client cannot connect; otherwise true, *offline = false
    // and *text = "Internet Connection " (each when given).
    virtual bool GetConnectionStatus(bool* offline, CJString* text) = 0;
    virtual bool CanAutoDial() = 0;
    virtual bool AutoDialNow() = 0;

    // Blocking transfers: true when the whole body of a 2xx response was
    // written to out.
    virtual bool DownloadUrl(char const* url, CFile* out, bool noTracking, CSecurityInfo* info) = 0;
    virtual bool WebPostFormData(char const* host, unsigned int port, bool secure, char const* path,
                                 char const* formData, CFile* out, CSecurityInfo* info) = 0;

    // Polled transfers: out (and info) must stay alive, and out untouched by
    // the caller, until the transfer has finished or
    // AbortNonBlockingOperation has been called; after that nothing writes
    // to them any more. A transfer that started holds what out was open on,
    // out staying closed meanwhile: the body is written there, and a whole
    // one put on disk (CFileBuf::FinishWriting), away from the caller's
    // calls; nothing is put in place. Once IsFinishedTransferingData has
    // said the transfer is over, out is open on it again, for the caller to
    // put in place (CFolderHandle::PutInPlace, or Close) or discard, its
    // GetSystemError saying why a file could not be stored; what follows
    // (the folder's sync, letting go of the replaced file or of a file not
    // put in place) then runs on the client's own thread. A transfer
    // dropped before (aborted, dropped by another start, or ended with the
    // client) discards it itself, once no write is under way.
    virtual void DownloadUrlNonBlocking(char const* url, CFile* out, bool noTracking,
                                        CSecurityInfo* info) = 0;
    virtual void WebPostFormDataNonBlocking(char const* host, unsigned int port, bool secure,
                                            char const* path, char const* formData, CFile* out,
                                            CSecurityInfo* info) = 0;
    // Tells, by a bounded amount of work, how the polled transfer stands;
    // true when no transfer is pending (the one that was has ended).
    virtual bool IsFinishedTransferingData() = 0;
    virtual void GetTransferingStatus(CJString* text) = 0;
    // Ends the pending transfer without a result; its file is never touched again.
    virtual void AbortNonBlockingOperation() = 0;
    virtual bool GetReturnValueFromLastNonBlockingTransferingData() = 0;

    // Appends "name=value" to the form data, with "&" in front when the data
    // is not empty; the value is form-encoded (see FormEncodeValue).
    virtual void AppendFormField(CJString* formData, char const* name, char const* value);
    virtual bool GetSupportsSecureConnections() = 0;
    virtual int GetDownloadSize() = 0;
    virtual int GetDownloadProgress() = 0;

    // The URL sent through the tracking redirect server (RedirectUrl).
    virtual CJString AddAnonymousTrackingToUrl(char const* url);
    // Letters, digits and '_' kept, blank as '+', every other byte as "%XX".
    virtual CJString CgiEncodeData(unsigned char* data, int length);
    virtual CJString CgiEncodeString(char const* text);
    // Percent escapes decoded ('+' stays '+'); the result is UTF-8.
    virtual CJString CgiDecodeString(char const* text);
    // The error number of the system's refusal that kept the last polled
    // transfer from starting (no descriptor or thread to be had); 0 when
    // it started, or failed for another reason. After every slot above,
    // which keep their places.
    virtual int GetLastStartRefusal() = 0;

    // Around the opening of a request; nothing to do on this platform.
    void AboutToSend() {}
    void DoneSending() {}

    // ---- Rules shared by every implementation ---------------------------
    // A value of a URL-encoded form: letters, digits, '-' and '_' kept, blank
    // as '+', every other byte as "%XX". Nothing is ever dropped.
    static CJString FormEncodeValue(char const* value);
    // The URL made safe to send without changing its meaning: existing
    // percent escapes stay as they are, reserved characters stay, and only
    // characters that may not appear in a URL are escaped (text that is not
    // valid UTF-8 is read as ISO 8859-1 first). Empty for an empty text.
    static CJString CreateCanonicalizeURL(char const* text);
    // The URL a form post goes to. A host that starts with "http://" or
    // "https://" is used as it is, followed by the path (with a '/' between
    // them when the host has no path and the path does not start with one).
    // Otherwise the scheme comes from `secure`, port 0xFFFFFFFF means that
    // scheme's default and any other port is written into the URL. Empty when
    // the host or the port cannot make a valid URL.
    static CJString BuildPostUrl(char const* host, unsigned int port, bool secure, char const* path);
    // The User-Agent of every request: the library's version text with the
    // program name, as UTF-8 on one line (a translated word in ISO 8859-1 is
    // converted, control bytes become blanks).
    static CJString GetUserAgent();

protected:
    CWebIO() = default;

private:
    CWebIO(CWebIO const&) = delete;
    CWebIO& operator=(CWebIO const&) = delete;
};

// Made by the platform layer; called once by CWebIO::Instance.
CWebIO* CreatePlatformWebIO();

class CMutex;
// Taken around the creation of the client.
extern CMutex s_StatusCallbackMutex;

// Status texts of polled transfers.
extern CTranslatedJString StatusCompletedString;            // "Transfer Complete"
extern CTranslatedJString StatusSendingString;              // "Sending Request"
extern CTranslatedJString StatusSentString;                 // "Request Sent"
extern CTranslatedJString StatusReceivingString;            // "Receiving Response"
extern CTranslatedJString StatusInitializationFailedString; // "Initialization Error"
extern CTranslatedJString StatusCreateRequestFailedString;  // "Could not create a request"
extern CTranslatedJString StatusStreamErrorString;          // "Request Failed"
// Front part of a tracked download's address: the redirect server, which is
// sent the destination as "dest_url=".
extern CTranslatedJString RedirectUrl;
