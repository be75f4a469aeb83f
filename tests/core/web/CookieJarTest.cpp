// What the web client keeps of a "Set-Cookie" header, and how much it keeps.
#include "core/web/curl/CCookieJar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Parses each header into a cookie of its own. For refused headers only the refusal is checked,
// since the other fields of those rows are just fillers.
TEST(CookieJar, ParseKeepsNameValueAndTheAttributesThatMatter)
{
    struct Case
    {
        char const* header;
        // False for a header without "=", with an empty name, with a space inside the name, or
        // with a control character or tab inside the value.
        bool ok;
        char const* name;
        // The first "=" splits name from value, so "a=b=c" gives "b=c". Spaces around either part
        // are dropped.
        char const* value;
        bool secure;
        // True when the header asks to forget the cookie, by a Max-Age of zero or less or an
        // Expires in the past. A valid Max-Age wins in either order: 60 with a 1970 date keeps the
        // cookie, 0 with a date in 9999 removes it. An unreadable date is ignored.
        bool remove;
    } const cases[] = {
        {" sid=abc\r\n", true, "sid", "abc", false, false},
        {"sid=abc; Path=/; Domain=example.com; HttpOnly", true, "sid", "abc", false, false},
        {"sid=abc; secure", true, "sid", "abc", true, false},
        {"sid=abc;SECURE;path=/", true, "sid", "abc", true, false},
        {"sid=; Max-Age=0", true, "sid", "", false, true},
        {"sid=x; Max-Age=-5", true, "sid", "x", false, true},
        {"sid=x; Max-Age=3600", true, "sid", "x", false, false},
        {"sid=x; Max-Age=soon", true, "sid", "x", false, false}, // not a number: no Max-Age
        {"sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, "sid", "", false, true},
        {"sid=x; expires=Fri, 31 Dec 9999 23:59:59 GMT", true, "sid", "x", false, false},
        {"sid=x; Expires=not a date", true, "sid", "x", false, false},
        {"sid=x; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, "sid", "x", false, false},
        {"sid=x; Expires=Fri, 31 Dec 9999 23:59:59 GMT; Max-Age=0", true, "sid", "x", false, true},
        {"a=b=c", true, "a", "b=c", false, false},
        {" a = b ", true, "a", "b", false, false},
        {"novalue", false, "", "", false, false},
        {"=orphan", false, "", "", false, false},
        {"bad name=1", false, "", "", false, false},
        {"a=line\x01break", false, "", "", false, false},
        {"a=tab\tinside", false, "", "", false, false},
    };
    for (auto const& c : cases)
    {
        CCookieJar::CCookie cookie;
        bool ok = CCookieJar::ParseSetCookie(c.header, std::strlen(c.header), &cookie);
        ASSERT_EQ(ok, c.ok) << c.header;
        if (!ok)
            continue;
        EXPECT_EQ(cookie.m_Name, c.name) << c.header;
        EXPECT_EQ(cookie.m_Value, c.value) << c.header;
        EXPECT_EQ(cookie.m_bSecure, c.secure) << c.header;
        EXPECT_EQ(cookie.m_bDelete, c.remove) << c.header;
    }
    // The value alone reaches the limit, and "big=" takes the header 4 bytes past it.
    std::string huge = "big=" + std::string(CCookieJar::kMaxCookieBytes, 'x');
    CCookieJar::CCookie cookie;
    EXPECT_FALSE(CCookieJar::ParseSetCookie(huge.c_str(), huge.size(), &cookie));
}

// Builds the input of Store from a header that must parse. It uses EXPECT_TRUE because the ASSERT
// macros work only in functions returning void.
CCookieJar::CReceived Received(char const* host, bool https, char const* header)
{
    CCookieJar::CReceived r;
    r.m_Host = host;
    r.m_bHttps = https;
    EXPECT_TRUE(CCookieJar::ParseSetCookie(header, std::strlen(header), &r.m_Cookie)) << header;
    return r;
}

TEST(CookieJar, StoresPerHostAndRefusesSecureCookiesFromHttp)
{
    CCookieJar jar;
    // The header itself parses well; it is Store that refuses it, because only there is it known
    // that it came over http.
    jar.Store(Received("a.example", false, "s=1; Secure"));
    EXPECT_TRUE(jar.IsEmpty());
    jar.Store(Received("a.example", false, "n=1"));
    jar.Store(Received("a.example", true, "s=2; Secure"));
    jar.Store(Received("b.example", false, "n=9"));
    // The new value also moves a.example behind b.example in the lines below, while "n" keeps its
    // place ahead of "s".
    jar.Store(Received("a.example", false, "n=3")); // replaces n=1

    bool secureForLoopback = false;
    auto plain = jar.GetCookieLines(false, &secureForLoopback);
    EXPECT_FALSE(secureForLoopback);
    ASSERT_EQ(plain.size(), 2u);
    // A line in the Netscape cookie format that libcurl reads, with tabs between the fields: host,
    // subdomains too, path, Secure, expiry, name and value. Expiry 0 marks a session cookie.
    EXPECT_EQ(plain[0], "b.example\tFALSE\t/\tFALSE\t0\tn\t9");
    EXPECT_EQ(plain[1], "a.example\tFALSE\t/\tFALSE\t0\tn\t3");

    // Passing true adds the Secure cookies to the lines, so there are three instead of two.
    auto all = jar.GetCookieLines(true, &secureForLoopback);
    EXPECT_FALSE(secureForLoopback); // a Secure cookie, but not of a loopback host
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], "a.example\tFALSE\t/\tTRUE\t0\ts\t2");

    // Removal goes through Store as well: a cookie marked for deletion drops the stored one of the
    // same host and name. Only b.example's "n" is left at the end.
    jar.Store(Received("a.example", true, "s=; Max-Age=0"));
    jar.Store(Received("a.example", false, "n=; Max-Age=0"));
    jar.Store(Received("c.example", false, "gone=; Max-Age=0")); // nothing to forget
    EXPECT_EQ(jar.GetCookieLines(true, &secureForLoopback).size(), 1u);
}

TEST(CookieJar, TellsWhenALoopbackHostHasASecureCookie)
{
    // libcurl sends these hosts' Secure cookies also over plain http.
    for (char const* host : {"localhost", "127.0.0.1", "[::1]"})
    {
        CCookieJar jar;
        jar.Store(Received(host, true, "plain=1"));
        // Starts as true, so the check for false also proves that the call writes the flag.
        bool secureForLoopback = true;
        jar.GetCookieLines(true, &secureForLoopback);
        EXPECT_FALSE(secureForLoopback) << host;
        jar.Store(Received(host, true, "tok=1; Secure"));
        jar.GetCookieLines(true, &secureForLoopback);
        EXPECT_TRUE(secureForLoopback) << host;
        jar.GetCookieLines(false, &secureForLoopback); // left out: nothing to guard
        EXPECT_FALSE(secureForLoopback) << host;
    }
    for (char const* host : {"127.0.0.2", "localhost.example", "a.example"})
    {
        CCookieJar jar;
        jar.Store(Received(host, true, "tok=1; Secure"));
        bool secureForLoopback = true;
        jar.GetCookieLines(true, &secureForLoopback);
        EXPECT_FALSE(secureForLoopback) << host;
    }
}

TEST(CookieJar, IsBoundedInHostsAndCookies)
{
    CCookieJar jar;
    // Stores five cookies too many, so c0 to c4 have to make way.
    for (size_t i = 0; i < CCookieJar::kMaxCookiesPerHost + 5; ++i)
        jar.Store(Received("one.example", false, ("c" + std::to_string(i) + "=v").c_str()));
    bool secureForLoopback = false;
    auto lines = jar.GetCookieLines(false, &secureForLoopback);
    ASSERT_EQ(lines.size(), CCookieJar::kMaxCookiesPerHost);
    // The tabs on both sides make the whole name match, so "c1" could not be mistaken for "c12".
    EXPECT_NE(lines.back().find("\tc" + std::to_string(CCookieJar::kMaxCookiesPerHost + 4) + "\t"),
              std::string::npos); // the newest is kept, the oldest went

    CCookieJar hosts;
    // Three hosts too many push out h0, h1 and h2, which leaves h3 as the first line.
    for (size_t i = 0; i < CCookieJar::kMaxHosts + 3; ++i)
        hosts.Store(Received(("h" + std::to_string(i) + ".example").c_str(), false, "n=1"));
    lines = hosts.GetCookieLines(false, &secureForLoopback);
    ASSERT_EQ(lines.size(), CCookieJar::kMaxHosts);
    // rfind with position 0 tests whether the line begins with this text, and the tab ends the
    // host name so that "h3" cannot match a longer one.
    EXPECT_EQ(lines.front().rfind("h3.example\t", 0), 0u);
}

} // namespace
