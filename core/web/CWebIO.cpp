#include "core/web/CWebIO.h"
#include "core/text/TextFunctions.h"
#include "core/text/Utf8.h"

#include "core/web/CVersion.h"
#include "os/CMutex.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

// ---- Texts ----------------------------------------------------------------

CTranslatedJString StatusCompletedString("Transfer Complete");
CTranslatedJString StatusSendingString("Sending Request");
CTranslatedJString StatusSentString("Request Sent");
CTranslatedJString StatusReceivingString("Receiving Response");
CTranslatedJString StatusInitializationFailedString("Initialization Error");
CTranslatedJString StatusCreateRequestFailedString("Could not create a request");
CTranslatedJString StatusStreamErrorString("Request Failed");
// No redirect server is run for this product: the ".invalid" name can never
// resolve, so a tracked download fails instead of handing the address the
// user fetches to a server nobody vouches for. A translation table may name
// a real one.
CTranslatedJString RedirectUrl("http://redirect.nimbrelsolution.invalid/cgi-bin/redirect.pl?",
                               "ReDirect Url");

CMutex s_StatusCallbackMutex;

// ---- Security record ------------------------------------------------------

void CSecurityInfo::Zero()
{
    m_KeySize = 0;
    m_Protocol.Empty();
    m_Cipher.Empty();
}

// ---- The one client -------------------------------------------------------

namespace
{
// The client, once made. Held at namespace scope, so that the holder is made
// as the library is loaded, before any record that is made on first use:
// the holder is destroyed (at exit, or as the library is unloaded) after
// every such record, whose destruction may still end its transfer through
// the client, and no record is left to use the client once it is gone.
std::unique_ptr<CWebIO> s_pInstance;
} // namespace

CWebIO* CWebIO::Instance()
{
    s_StatusCallbackMutex.Lock();
    if (!s_pInstance)
        s_pInstance.reset(CreatePlatformWebIO());
    CWebIO* client = s_pInstance.get();
    s_StatusCallbackMutex.UnLock();
    return client;
}

namespace
{
std::atomic<bool> s_ConnectionsRefused{false};
} // namespace

void CWebIO::RefuseConnections()
{
    s_ConnectionsRefused = true;
}

bool CWebIO::ConnectionsRefused()
{
    return s_ConnectionsRefused;
}

CWebIO::~CWebIO() = default;

// ---- Byte helpers ---------------------------------------------------------

namespace
{

char const kHexDigits[] = "0123456789ABCDEF";

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void AppendEscaped(std::string& out, unsigned char c)
{
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

CJString ToJString(std::string const& s)
{
    if (s.empty())
        return CJString();
    return CJString(s.c_str(), static_cast<uint32_t>(s.size()));
}

// Characters that may stand unescaped in a URL: the unreserved ones and the
// reserved delimiters (which give a URL its structure, so they are never
// touched).
bool IsUrlCharacter(unsigned char c)
{
    return IsAsciiLetterOrDigit(c) || (c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

// Letters, digits and the bytes of `kept` stay, a blank becomes '+', and
// every other byte is written as "%XX".
CJString EscapeBytes(unsigned char const* data, size_t n, char const* kept)
{
    std::string out;
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char c = data[i];
        if (IsAsciiLetterOrDigit(c) || (c != 0 && std::strchr(kept, c) != nullptr))
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            AppendEscaped(out, c);
    }
    return ToJString(out);
}

bool StartsWithNoCase(char const* text, char const* prefix)
{
    for (; *prefix; ++text, ++prefix)
    {
        unsigned char a = static_cast<unsigned char>(*text);
        unsigned char b = static_cast<unsigned char>(*prefix);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// A host name, an IPv4 address or a bracketed IPv6 address, optionally with
// ":port". Anything else (user information, a path, blanks, control bytes)
// could send the form somewhere the form did not name.
bool IsValidHost(char const* host, bool* hasPort)
{
    *hasPort = false;
    char const* p = host;
    if (*p == '[')
    {
        ++p;
        while (*p && *p != ']')
        {
            if (ParseHexDigit(static_cast<unsigned char>(*p)) < 0 && *p != ':' && *p != '.')
                return false;
            ++p;
        }
        if (*p != ']' || p == host + 1)
            return false;
        ++p;
    }
    else
    {
        while (*p && *p != ':')
        {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '.' && c != '_')
                return false;
            ++p;
        }
        if (p == host)
            return false;
    }
    if (*p == 0)
        return true;
    if (*p != ':')
        return false;
    ++p;
    uint32_t port = 0;
    int digits = 0;
    for (; *p; ++p, ++digits)
    {
        if (*p < '0' || *p > '9' || digits >= 5)
            return false;
        port = port * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (digits == 0 || port == 0 || port > 65535)
        return false;
    *hasPort = true;
    return true;
}

} // namespace

// ---- Encodings ------------------------------------------------------------

CJString CWebIO::FormEncodeValue(char const* value)
{
    if (!value)
        return CJString();
    std::string utf8;
    AppendAsUtf8(utf8, reinterpret_cast<unsigned char const*>(value), std::strlen(value));
    return EscapeBytes(reinterpret_cast<unsigned char const*>(utf8.data()), utf8.size(), "-_");
}

void CWebIO::AppendFormField(CJString* formData, char const* name, char const* value)
{
    if (!formData)
        return;
    CJString encoded = FormEncodeValue(value);
    uint32_t nameLen = name ? static_cast<uint32_t>(std::strlen(name)) : 0;
    formData->Expand(formData->GetLen() + nameLen + encoded.GetLen() + 2);
    if (!formData->IsEmpty())
        *formData += "&";
    *formData += name;
    *formData += "=";
    *formData += encoded;
}

CJString CWebIO::CgiEncodeData(unsigned char* data, int length)
{
    if (!data || length <= 0)
        return CJString();
    return EscapeBytes(data, static_cast<size_t>(length), "_");
}

CJString CWebIO::CgiEncodeString(char const* text)
{
    if (!text)
        return CJString();
    return EscapeBytes(reinterpret_cast<unsigned char const*>(text), std::strlen(text), "_");
}

CJString CWebIO::CgiDecodeString(char const* text)
{
    if (!text)
        return CJString();
    size_t n = std::strlen(text);
    std::string bytes;
    bytes.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < n)
        {
            int hi = ParseHexDigit(static_cast<unsigned char>(text[i + 1]));
            int lo = ParseHexDigit(static_cast<unsigned char>(text[i + 2]));
            // "%00" stays as it is: a zero byte would cut the text short.
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
            {
                bytes += static_cast<char>((hi << 4) | lo);
                i += 2;
                continue;
            }
        }
        bytes += static_cast<char>(c);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    AppendAsUtf8(out, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    return ToJString(out);
}

CJString CWebIO::AddAnonymousTrackingToUrl(char const* url)
{
    CJString result(RedirectUrl);
    result += "dest_url=";
    result += CgiEncodeString(url);
    result += "&handel=";
    return result;
}

// ---- URL rules ------------------------------------------------------------

CJString CWebIO::CreateCanonicalizeURL(char const* text)
{
    if (!text || !*text)
        return CJString();
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    size_t n = std::strlen(text);
    std::string out;
    out.reserve(n * 3);
    size_t i = 0;
    while (i < n)
    {
        unsigned char c = p[i];
        if (c == '%')
        {
            // An escape that is already there keeps its meaning ("%2F" is
            // not a '/'); a lone '%' is escaped itself.
            if (i + 2 < n && ParseHexDigit(p[i + 1]) >= 0 && ParseHexDigit(p[i + 2]) >= 0)
            {
                out.append(text + i, 3);
                i += 3;
            }
            else
            {
                AppendEscaped(out, c);
                ++i;
            }
        }
        else if (c >= 0x80)
        {
            size_t end = i;
            while (end < n && p[end] >= 0x80)
                ++end;
            std::string utf8;
            AppendAsUtf8(utf8, p + i, end - i);
            for (unsigned char u : utf8)
                AppendEscaped(out, u);
            i = end;
        }
        else
        {
            if (IsUrlCharacter(c))
                out += static_cast<char>(c);
            else
                AppendEscaped(out, c);
            ++i;
        }
    }
    return ToJString(out);
}

CJString CWebIO::BuildPostUrl(char const* host, unsigned int port, bool secure, char const* path)
{
    if (!host || !*host)
        return CJString();
    std::string url;
    if (StartsWithNoCase(host, "http://") || StartsWithNoCase(host, "https://"))
    {
        // A full address given as the host: used as it is, path appended.
        // When the address ends with its host, a path that does not start
        // with '/' would run on into the host name ("example.com" and
        // "@evil.example" make another server): such a path gets its '/'.
        url = host;
        bool const hasPath = std::strchr(std::strstr(host, "://") + 3, '/') != nullptr;
        if (path && *path && *path != '/' && !hasPath)
            url += '/';
        if (path)
            url += path;
        return CreateCanonicalizeURL(url.c_str());
    }
    bool hostHasPort = false;
    if (!IsValidHost(host, &hostHasPort))
        return CJString();
    unsigned int const defaultPort = secure ? 443u : 80u;
    if (port == 0xFFFFFFFFu)
        port = defaultPort;
    if (port == 0 || port > 65535)
        return CJString();
    url = secure ? "https://" : "http://";
    url += host;
    if (port != defaultPort && !hostHasPort)
        url += ":" + std::to_string(port);
    if (!path || *path != '/')
        url += '/';
    if (path)
        url += path;
    return CreateCanonicalizeURL(url.c_str());
}

CJString CWebIO::GetUserAgent()
{
    CJString version;
    CVersion::GetVersionNumerWithProgramNameString(&version);
    std::string text;
    AppendAsUtf8(text, reinterpret_cast<unsigned char const*>(version.GetCharPtr()), version.GetLen());
    // A line break would end the header and start another one.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return ToJString(text);
}
