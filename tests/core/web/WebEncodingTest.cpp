// The encodings and URL rules of the web client: what a form sends and where.
#include "core/web/CWebIO.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// Pins the text rules of the web client: how form values and addresses are escaped and decoded,
// how a post address is put together, and where each virtual operation sits in the table. The
// encoding tests run tables of input and expected text through the shared CWebIO instance or its
// static functions, and this helper turns each result into a std::string so that contents are
// compared, not pointers. The last tests check the instance's answers while nothing is pending,
// and the status texts. No transfer is started here.
std::string S(CJString const& s)
{
    return s.GetCharPtr();
}

struct TextCase
{
    char const* input;
    char const* expected;
};

TEST(WebEncoding, CgiEncodeStringKeepsOnlyLettersDigitsAndUnderscore)
{
    // In the first row the blank becomes "+", "-" becomes %2D, "." becomes %2E, and the byte E9
    // becomes %E9 as it stands, with no conversion to UTF-8.
    TextCase const cases[] = {
        {"a b_c-d.\xE9", "a+b_c%2Dd%2E%E9"},
        {"", ""},
        {"AZaz09_", "AZaz09_"},
        {"a&b=1", "a%26b%3D1"},
        {"a+b", "a%2Bb"},
        {" ", "+"},
        {"\xC3\xA9", "%C3%A9"},
        {"50%/x?", "50%25%2Fx%3F"},
    };
    CWebIO* io = CWebIO::Instance();
    for (TextCase const& c : cases)
        EXPECT_EQ(S(io->CgiEncodeString(c.input)), c.expected) << c.input;
    EXPECT_EQ(S(io->CgiEncodeString(nullptr)), "");
}

TEST(WebEncoding, CgiEncodeDataEncodesEveryByteIncludingZero)
{
    // The zero in the middle shows that the count, not a terminator, ends the data: all five bytes
    // come out, the zero as %00.
    unsigned char data[] = {'a', 0, 'b', 0xFF, ' '};
    CWebIO* io = CWebIO::Instance();
    EXPECT_EQ(S(io->CgiEncodeData(data, 5)), "a%00b%FF+");
    EXPECT_EQ(S(io->CgiEncodeData(data, 0)), "");
    // A negative count gives empty text, like zero, and so does a null pointer with a positive
    // count.
    EXPECT_EQ(S(io->CgiEncodeData(data, -3)), "");
    EXPECT_EQ(S(io->CgiEncodeData(nullptr, 4)), "");
}

TEST(WebEncoding, TrackingPutsTheEncodedAddressBehindTheRedirectPrefix)
{
    CWebIO* io = CWebIO::Instance();
    // The whole address travels as one value, so its slash and colon are escaped and cannot be
    // read as part of the redirect address itself.
    EXPECT_EQ(S(io->AddAnonymousTrackingToUrl("a/b:c")), S(RedirectUrl) + "dest_url=a%2Fb%3Ac&handel=");
    // Just the scheme and the script path are pinned; the host between them may change without
    // breaking this test.
    EXPECT_EQ(S(RedirectUrl).rfind("http://", 0), 0u);
    EXPECT_NE(S(RedirectUrl).find("/cgi-bin/redirect.pl?"), std::string::npos);
}

// The rules differ from CgiEncodeString: "-" stays as it is, and a lone ISO 8859-1 byte such as E9
// is sent as the UTF-8 pair %C3%A9. A null value still writes "n=", so the field is present but
// empty.
TEST(WebEncoding, AppendFormFieldEscapesEverySpecialByteAndNeverDropsAValue)
{
    struct Case
    {
        char const* before;
        char const* name;
        char const* value;
        char const* expected;
    } const cases[] = {
        {"", "n", "a b", "n=a+b"},
        {"n=a+b", "m", "c", "n=a+b&m=c"},
        {"", "n", " ", "n=+"},
        {"", "n", "a&b=1", "n=a%26b%3D1"},
        {"", "n", "a+b", "n=a%2Bb"},
        {"", "n", "x-y_z.w~", "n=x-y_z%2Ew%7E"},
        {"", "n", "100%", "n=100%25"},
        {"", "n", "\xE9t\xE9", "n=%C3%A9t%C3%A9"},         // ISO 8859-1 text is sent as UTF-8
        {"", "n", "\xC3\xA9t\xC3\xA9", "n=%C3%A9t%C3%A9"}, // UTF-8 text stays UTF-8
        {"", "n", "\xE2\x82\xAC", "n=%E2%82%AC"},
        {"", "n", "", "n="},
        {"", "n", nullptr, "n="},
        {"x=1", "n", "a\r\nb", "x=1&n=a%0D%0Ab"},
    };
    CWebIO* io = CWebIO::Instance();
    for (auto const& c : cases)
    {
        // Each row needs its own form because the field is appended in place. "n=a+b" plus m and c
        // gives "n=a+b&m=c": the "&" appears only when the form already holds text, and that text
        // is not escaped again.
        CJString form(c.before);
        io->AppendFormField(&form, c.name, c.value);
        // A null value is replaced in the message, since streaming a null char pointer is
        // undefined.
        EXPECT_EQ(S(form), c.expected) << (c.value ? c.value : "(null)");
    }
    io->AppendFormField(nullptr, "n", "v"); // no form: nothing to do, no crash
}

// Decoding leaves "+" alone, and malformed escapes such as "%zz" or "%4" pass through unchanged.
// The decoded bytes are then checked as UTF-8: %C3%A9 stays the same two bytes, while a lone %E9
// is converted to them.
TEST(WebEncoding, CgiDecodeStringDecodesEscapesToUtf8)
{
    TextCase const cases[] = {
        {"a%20b", "a b"},
        {"a+b", "a+b"},
        {"%2Fx%3f", "/x?"},
        {"%C3%A9", "\xC3\xA9"},
        {"%E9", "\xC3\xA9"}, // not UTF-8: read as ISO 8859-1
        {"\xE9", "\xC3\xA9"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
        {"%00end", "%00end"}, // a zero byte would cut the text short
        {"", ""},
    };
    CWebIO* io = CWebIO::Instance();
    for (TextCase const& c : cases)
        EXPECT_EQ(S(io->CgiDecodeString(c.input)), c.expected) << c.input;
    // A round trip does not restore the input: the encoder gives "a+b%26c%E9", from which the
    // blank comes back as "+" and the E9 byte as UTF-8.
    EXPECT_EQ(S(io->CgiDecodeString(io->CgiEncodeString("a b&c\xE9").GetCharPtr())), "a+b&c\xC3\xA9");
}

// A "%" followed by two hex digits is taken as an existing escape and kept; any other is escaped
// itself, so "%4" becomes "%254". An address that is already escaped therefore passes through
// unchanged.
TEST(WebEncoding, CanonicalUrlKeepsEscapesAndReservedCharacters)
{
    TextCase const cases[] = {
        {"http://h/a%2Fb?x=%26&y=1+2#f", "http://h/a%2Fb?x=%26&y=1+2#f"},
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/\xC3\xA9", "http://h/%C3%A9"},
        {"http://h/\xE9", "http://h/%C3%A9"},
        {"http://h/100%", "http://h/100%25"},
        {"http://h/%4", "http://h/%254"},
        {"http://h/<x>|\"{}^`\\", "http://h/%3Cx%3E%7C%22%7B%7D%5E%60%5C"},
        {"http://h/\r\n", "http://h/%0D%0A"},
        {"http://u@h:81/p;q?a=[1]&b=$!'()*,~", "http://u@h:81/p;q?a=[1]&b=$!'()*,~"},
        {"", ""},
    };
    for (TextCase const& c : cases)
        EXPECT_EQ(S(CWebIO::CreateCanonicalizeURL(c.input)), c.expected) << c.input;
    EXPECT_EQ(S(CWebIO::CreateCanonicalizeURL(nullptr)), "");
}

// A port is written only when it differs from the scheme's own: 443 with secure is left out, 80
// with secure gives ":80". A host that already carries a scheme overrides both the secure flag and
// the port. Empty text means that no address could be made.
TEST(WebEncoding, PostUrlTakesTheSchemeFromSecureAndWritesOtherPorts)
{
    // Stands for no port given, which differs from port 0: that one is refused.
    unsigned int const kDefault = 0xFFFFFFFFu;
    struct Case
    {
        char const* host;
        unsigned int port;
        bool secure;
        char const* path;
        char const* expected;
    } const cases[] = {
        {"example.com", kDefault, true, "/p", "https://example.com/p"},
        {"example.com", kDefault, false, "/p", "http://example.com/p"},
        {"example.com", 8080, true, "/p", "https://example.com:8080/p"},
        {"example.com", 443, true, "/p", "https://example.com/p"},
        {"example.com", 80, false, "/p", "http://example.com/p"},
        {"example.com", 80, true, "/p", "https://example.com:80/p"},
        {"example.com", 443, false, "/p", "http://example.com:443/p"},
        {"example.com", kDefault, false, "cgi-bin/x", "http://example.com/cgi-bin/x"},
        {"example.com", kDefault, false, nullptr, "http://example.com/"},
        {"example.com:81", kDefault, false, "/p", "http://example.com:81/p"},
        {"[::1]", 8080, false, "/p", "http://[::1]:8080/p"},
        {"httpbin.org", kDefault, true, "/post",
         "https://httpbin.org/post"},                                     // a host name that starts "http"
        {"http://example.com", 8080, true, "/p", "http://example.com/p"}, // a full address stays as it is
        {"HTTPS://example.com/base", kDefault, false, "/p", "HTTPS://example.com/base/p"},
        {"https://example.com/base", kDefault, false, "p", "https://example.com/basep"},
        {"http://example.com:81", kDefault, false, "/p", "http://example.com:81/p"},
        // A path that does not start with '/' cannot become part of the host.
        {"http://example.com", kDefault, false, "cgi-bin/x", "http://example.com/cgi-bin/x"},
        {"http://example.com", kDefault, false, "@evil.example/x", "http://example.com/@evil.example/x"},
        {"http://example.com", kDefault, false, ".evil.example/x", "http://example.com/.evil.example/x"},
        {"http://example.com", kDefault, false, "", "http://example.com"},
        {"example.com", kDefault, false, "/a b", "http://example.com/a%20b"},
        // Hosts and ports that cannot make the address the form names.
        {"", kDefault, false, "/p", ""},
        {nullptr, kDefault, false, "/p", ""},
        {"evil.com/x?", kDefault, false, "/p", ""},
        {"user@evil.com", kDefault, false, "/p", ""},
        {"a b", kDefault, false, "/p", ""},
        {"example.com", 0, false, "/p", ""},
        {"example.com", 70000, false, "/p", ""},
        {"example.com:0", kDefault, false, "/p", ""},
        {"example.com:99999", kDefault, false, "/p", ""},
        {"[::1", kDefault, false, "/p", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(S(CWebIO::BuildPostUrl(c.host, c.port, c.secure, c.path)), c.expected)
            << (c.host ? c.host : "(null)") << " port " << c.port;
}

// The virtual-table slot of a member function, from its pointer-to-member
// form in the Itanium C++ ABI (1 + byte offset into the table).
template <typename Member> long Slot(Member member)
{
    struct
    {
        uintptr_t m_Ptr;    // 1 + offset for a virtual function
        ptrdiff_t m_Adjust; // this-pointer adjustment
    } raw;
    // The copy below fills both words, so the build must stop where member pointers have another
    // size.
    static_assert(sizeof raw == sizeof member, "Itanium member pointers");
    std::memcpy(&raw, &member, sizeof raw);
    // Table offsets are multiples of the pointer size, which leaves the low bit free as the
    // virtual mark. With 8-byte pointers a stored 17 means offset 16, slot 2; a clear bit gives
    // -1.
    return (raw.m_Ptr & 1) ? static_cast<long>((raw.m_Ptr - 1) / sizeof(void*)) : -1;
}

// Adding, removing or reordering a virtual function shifts those after it, and callers built
// against the former table would then reach the wrong function.
TEST(WebClient, VirtualOperationsKeepTheirSlots)
{
    // Slots 0 and 1 are the destructor's.
    EXPECT_EQ(Slot(&CWebIO::CanConnect), 2);
    EXPECT_EQ(Slot(&CWebIO::GetConnectionStatus), 3);
    EXPECT_EQ(Slot(&CWebIO::CanAutoDial), 4);
    EXPECT_EQ(Slot(&CWebIO::AutoDialNow), 5);
    EXPECT_EQ(Slot(&CWebIO::DownloadUrl), 6);
    EXPECT_EQ(Slot(&CWebIO::WebPostFormData), 7);
    EXPECT_EQ(Slot(&CWebIO::DownloadUrlNonBlocking), 8);
    EXPECT_EQ(Slot(&CWebIO::WebPostFormDataNonBlocking), 9);
    EXPECT_EQ(Slot(&CWebIO::IsFinishedTransferingData), 10);
    EXPECT_EQ(Slot(&CWebIO::GetTransferingStatus), 11);
    EXPECT_EQ(Slot(&CWebIO::AbortNonBlockingOperation), 12);
    EXPECT_EQ(Slot(&CWebIO::GetReturnValueFromLastNonBlockingTransferingData), 13);
    EXPECT_EQ(Slot(&CWebIO::AppendFormField), 14);
    EXPECT_EQ(Slot(&CWebIO::GetSupportsSecureConnections), 15);
    EXPECT_EQ(Slot(&CWebIO::GetDownloadSize), 16);
    EXPECT_EQ(Slot(&CWebIO::GetDownloadProgress), 17);
    EXPECT_EQ(Slot(&CWebIO::AddAnonymousTrackingToUrl), 18);
    EXPECT_EQ(Slot(&CWebIO::CgiEncodeData), 19);
    EXPECT_EQ(Slot(&CWebIO::CgiEncodeString), 20);
    EXPECT_EQ(Slot(&CWebIO::CgiDecodeString), 21);
}

TEST(WebClient, OneInstanceForTheProcess)
{
    CWebIO* a = CWebIO::Instance();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, CWebIO::Instance());
    EXPECT_TRUE(a->CanConnect());
    EXPECT_TRUE(a->CanAutoDial());
    EXPECT_TRUE(a->AutoDialNow());
    EXPECT_TRUE(a->GetSupportsSecureConnections());

    // Starts as true so that the check below proves the call wrote to it.
    bool offline = true;
    CJString text;
    EXPECT_TRUE(a->GetConnectionStatus(&offline, &text));
    EXPECT_FALSE(offline);
    EXPECT_EQ(S(text), "Internet Connection ");
    // Both outputs are optional; the result is the same without them.
    EXPECT_TRUE(a->GetConnectionStatus(nullptr, nullptr));

    // Nothing pending: finished at once, no result.
    EXPECT_TRUE(a->IsFinishedTransferingData());
    // Aborting with nothing pending must be harmless and leave the client finished.
    a->AbortNonBlockingOperation();
    EXPECT_TRUE(a->IsFinishedTransferingData());
}

// The transfer tests compare polled statuses with literal copies of such texts, "Request Failed"
// among them, so a change of wording has to be made there too.
TEST(WebClient, StatusTextsAreTheSystemsOwn)
{
    EXPECT_EQ(S(StatusCompletedString), "Transfer Complete");
    EXPECT_EQ(S(StatusSendingString), "Sending Request");
    EXPECT_EQ(S(StatusSentString), "Request Sent");
    EXPECT_EQ(S(StatusReceivingString), "Receiving Response");
    EXPECT_EQ(S(StatusInitializationFailedString), "Initialization Error");
    EXPECT_EQ(S(StatusCreateRequestFailedString), "Could not create a request");
    EXPECT_EQ(S(StatusStreamErrorString), "Request Failed");
}

} // namespace
