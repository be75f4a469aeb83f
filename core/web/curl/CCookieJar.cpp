/*
 * Turns Set-Cookie values into cookies, keeps them per host and writes them out as cookie-file
 * lines. ParseSetCookie settles whether a header sets or forgets a cookie, and Store then acts on
 * that mark. The order of the two nested lists is the only record of age, so Store has to maintain
 * it for its limits to drop the right entry. The class takes no lock of its own.
 */
#include "core/web/curl/CCookieJar.h"

#include "core/web/curl/CurlLibrary.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The piece of [begin, end) without the blanks around it.
std::string Trimmed(char const* begin, char const* end)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

bool EqualsNoCase(std::string const& a, char const* b)
{
    // Only a is folded to lower case, so b must be given in lower case.
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// Bytes that would break a header line or a cookie-file line.
bool HasControlBytes(std::string const& s)
{
    // Read as unsigned, so that bytes from 0x80 up are not negative and taken for control bytes.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

bool CCookieJar::ParseSetCookie(char const* text, size_t length, CCookie* cookie)
{
    char const* end = text + length;
    // A line end left on would make HasControlBytes refuse a cookie that has no attributes.
    while (end > text && (end[-1] == '\r' || end[-1] == '\n'))
        --end;
    char const* semi = static_cast<char const*>(std::memchr(text, ';', static_cast<size_t>(end - text)));
    char const* pairEnd = semi ? semi : end;
    // Searched only before the first ';', so "flag; Path=/" is refused. The first '=' splits the
    // pair: "a=b=c" gives the name "a" and the value "b=c".
    char const* eq = static_cast<char const*>(std::memchr(text, '=', static_cast<size_t>(pairEnd - text)));
    if (!eq)
        return false;
    cookie->m_Name = Trimmed(text, eq);
    cookie->m_Value = Trimmed(eq + 1, pairEnd);
    cookie->m_bSecure = false;
    cookie->m_bDelete = false;
    if (cookie->m_Name.empty() || cookie->m_Name.size() + cookie->m_Value.size() > kMaxCookieBytes)
        return false;
    // GetCookieLines joins its fields with tabs, so a tab inside a name or value would shift them.
    if (HasControlBytes(cookie->m_Name) || HasControlBytes(cookie->m_Value) ||
        cookie->m_Name.find_first_of(" \t;,=") != std::string::npos ||
        cookie->m_Value.find(';') != std::string::npos)
        return false;

    // Attributes: only Secure, and a Max-Age or (without one) an Expires
    // date that ends the cookie, matter here.
    bool hasMaxAge = false, maxAgeEnds = false;
    bool hasExpires = false, expired = false;
    // p stands on the ';' in front of the next attribute; without one the loop is skipped.
    char const* p = semi;
    while (p && p < end)
    {
        char const* attrBegin = p + 1;
        char const* next =
            static_cast<char const*>(std::memchr(attrBegin, ';', static_cast<size_t>(end - attrBegin)));
        char const* attrEnd = next ? next : end;
        char const* attrEq =
            static_cast<char const*>(std::memchr(attrBegin, '=', static_cast<size_t>(attrEnd - attrBegin)));
        std::string name = Trimmed(attrBegin, attrEq ? attrEq : attrEnd);
        if (EqualsNoCase(name, "secure"))
            cookie->m_bSecure = true;
        else if (EqualsNoCase(name, "max-age") && attrEq)
        {
            // Seconds, perhaps negative; anything else is no Max-Age at all.
            std::string value = Trimmed(attrEq + 1, attrEnd);
            // A lone "-" has no digits after it and is ignored.
            size_t const first = !value.empty() && value[0] == '-' ? 1 : 0;
            if (value.size() > first && value.find_first_not_of("0123456789", first) == std::string::npos)
            {
                hasMaxAge = true;
                // Judged as text, so no length of number can overflow: "-5", "0" and "000" end the
                // cookie, "3600" does not.
                maxAgeEnds = first == 1 || value.find_first_not_of('0') == std::string::npos;
            }
        }
        else if (EqualsNoCase(name, "expires") && attrEq)
        {
            // The usual way to forget a cookie is a date in the past.
            std::string value = Trimmed(attrEq + 1, attrEnd);
            CCurlLibrary const* curl = LoadCurlLibrary();
            // Without the library or with an unreadable date this is -1, and the attribute counts
            // for nothing.
            time_t const when = curl ? curl->curl_getdate(value.c_str(), nullptr) : static_cast<time_t>(-1);
            if (when != static_cast<time_t>(-1))
            {
                hasExpires = true;
                expired = when <= std::time(nullptr);
            }
        }
        p = next;
    }
    // A valid Max-Age overrules Expires: "Max-Age=60" beside a past date keeps the cookie.
    cookie->m_bDelete = hasMaxAge ? maxAgeEnds : hasExpires && expired;
    return true;
}

void CCookieJar::Store(CReceived const& received)
{
    CCookie const& cookie = received.m_Cookie;
    // This comes before the delete branch, so a Secure cookie's deletion sent over plain http is
    // dropped too.
    if (received.m_Host.empty() || (cookie.m_bSecure && !received.m_bHttps))
        return;
    auto host = std::find_if(m_Hosts.begin(), m_Hosts.end(),
                             [&](CHost const& h) { return h.m_Host == received.m_Host; });
    if (cookie.m_bDelete)
    {
        if (host == m_Hosts.end())
            return;
        auto& list = host->m_Cookies;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](CCookie const& c) { return c.m_Name == cookie.m_Name; }),
                   list.end());
        // A host without cookies would use up one of the kMaxHosts places and keep IsEmpty false.
        if (list.empty())
            m_Hosts.erase(host);
        return;
    }
    if (host == m_Hosts.end())
    {
        // Only a new host can push another out: the 65th removes the one at the front.
        if (m_Hosts.size() >= kMaxHosts)
            m_Hosts.erase(m_Hosts.begin());
        m_Hosts.push_back(CHost{received.m_Host, {}});
    }
    else
    {
        // Most recently set host last, so the oldest is the one forgotten.
        CHost moved = std::move(*host);
        // The erase invalidates host, so its contents are moved out first.
        m_Hosts.erase(host);
        m_Hosts.push_back(std::move(moved));
    }
    auto& list = m_Hosts.back().m_Cookies;
    auto same =
        std::find_if(list.begin(), list.end(), [&](CCookie const& c) { return c.m_Name == cookie.m_Name; });
    // A new value takes the old one's place in the list, so setting a cookie again does not make
    // it younger for the limit below.
    if (same != list.end())
    {
        *same = cookie;
        return;
    }
    if (list.size() >= kMaxCookiesPerHost)
        list.erase(list.begin());
    list.push_back(cookie);
}

bool CCookieJar::IsLoopbackHost(std::string const& host)
{
    // Compared exactly, so the host must already be in lower case and an IPv6 address in its
    // brackets.
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::vector<std::string> CCookieJar::GetCookieLines(bool withSecure, bool* secureForLoopback) const
{
    std::vector<std::string> lines;
    *secureForLoopback = false;
    for (CHost const& host : m_Hosts)
        for (CCookie const& c : host.m_Cookies)
        {
            if (c.m_bSecure && !withSecure)
                continue;
            // Reached only for cookies that are handed out, so without withSecure the flag stays
            // false.
            if (c.m_bSecure && IsLoopbackHost(host.m_Host))
                *secureForLoopback = true;
            // domain, include sub-domains, path, secure only, expiry (0: for
            // this session), name, value
            lines.push_back(host.m_Host + "\tFALSE\t/\t" + (c.m_bSecure ? "TRUE" : "FALSE") + "\t0\t" +
                            c.m_Name + "\t" + c.m_Value);
        }
    return lines;
}
