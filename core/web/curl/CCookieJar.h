// The cookies the web client keeps: name=value pairs per host, nothing more.
//
// A cookie is kept only for the host that set it (a Domain or Path attribute
// does not widen it) and only for the rest of the process. A cookie marked
// Secure is accepted only from an https response and is only ever sent over
// https. The jar is bounded so that a hostile server cannot make it grow
// without end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CCookieJar
{
public:
    struct CCookie
    {
        std::string m_Name;  // cookie name, as the server sent it
        std::string m_Value; // cookie value, as the server sent it
        bool m_bSecure;      // only ever sent over https
        bool m_bDelete;      // Max-Age of 0 or less (or, without Max-Age, an Expires date passed): forget it
    };

    // A cookie seen in a response, kept until the transfer has succeeded.
    struct CReceived
    {
        std::string m_Host; // lower-case host of the response
        bool m_bHttps;      // the response came over https
        CCookie m_Cookie;
    };

    static constexpr size_t kMaxHosts = 64;          // hosts remembered
    static constexpr size_t kMaxCookiesPerHost = 32; // cookies per host
    static constexpr size_t kMaxCookieBytes = 4096;  // name plus value

    // The value of one "Set-Cookie" header. False for a header without
    // "name=", with control bytes, or longer than kMaxCookieBytes.
    static bool ParseSetCookie(char const* text, size_t length, CCookie* cookie);

    // Keeps (or forgets) a received cookie. A Secure cookie that did not come
    // over https is dropped.
    void Store(CReceived const& received);

    // Every kept cookie as one line of the Netscape cookie-file format
    // (host-only, path "/", session cookie), ready to hand to libcurl's
    // cookie engine, which then sends each only to its own host. Secure
    // cookies are left out unless withSecure: libcurl would send them over
    // plain http to a loopback host, and they must never travel over http.
    // *secureForLoopback tells whether a Secure cookie of such a host
    // ("localhost", "127.0.0.1", "[::1]") is among the lines.
    std::vector<std::string> GetCookieLines(bool withSecure, bool* secureForLoopback) const;

    // The hosts to which libcurl sends Secure cookies also over plain http.
    static bool IsLoopbackHost(std::string const& host);

    bool IsEmpty() const { return m_Hosts.empty(); }
    void Clear() { m_Hosts.clear(); }

private:
    struct CHost
    {
        std::string m_Host;             // lower-case host name or address
        std::vector<CCookie> m_Cookies; // in the order they were first set
    };
    std::vector<CHost> m_Hosts; // least recently set first
};
