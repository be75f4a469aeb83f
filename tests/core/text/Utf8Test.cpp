// The UTF-8 codec: encodings checked against Python's codec, and the one rule
// for bad bytes (each stands for itself as Latin-1).
#include "core/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Utf8, EncodesAtEveryLengthBoundary)
{
    struct
    {
        uint32_t code;
        std::string bytes; // from Python: chr(code).encode("utf-8")
    } const cases[] = {
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0xD800, "\xef\xbf\xbd"},   // a surrogate is no character: U+FFFD
        {0x110000, "\xef\xbf\xbd"}, // nor is anything past U+10FFFF
    };
    for (auto const& c : cases)
    {
        std::string out;
        AppendUtf8(out, c.code);
        EXPECT_EQ(out, c.bytes) << std::hex << c.code;
    }
}

TEST(Utf8, DecodesWellFormedTextAndBadBytesAsLatin1)
{
    struct
    {
        std::string text;
        std::vector<uint32_t> codes;
    } const cases[] = {
        {"A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0x41, 0xE9, 0x20AC, 0x1F600}},
        {"\xc3", {0xC3}},                                         // cut short
        {"\xe2\x82", {0xE2, 0x82}},                               // cut short
        {"\xc3 ", {0xC3, 0x20}},                                  // no continuation byte
        {"\xc0\xaf", {0xC0, 0xAF}},                               // overlong '/'
        {"\xe0\x80\xaf", {0xE0, 0x80, 0xAF}},                     // overlong '/'
        {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},                     // a surrogate
        {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},           // past U+10FFFF
        {"\xf8\x88\x80\x80\x80", {0xF8, 0x88, 0x80, 0x80, 0x80}}, // five-byte form
        {"\xff\xfe", {0xFF, 0xFE}},
        {std::string("a\0b", 3), {0x61, 0x00, 0x62}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(DecodeUtf8(c.text), c.codes) << c.text;
}

TEST(Utf8, AppendAsUtf8KeepsSequencesAndWidensBadBytes)
{
    std::string const in = "a\xe9\xc3\xa9\xe2\x82\xac\xe2\x82";
    std::string out = "x";
    AppendAsUtf8(out, reinterpret_cast<unsigned char const*>(in.data()), in.size());
    EXPECT_EQ(out, "xa\xc3\xa9\xc3\xa9\xe2\x82\xac\xc3\xa2\xc2\x82");
    // The result is valid UTF-8: decoding it gives back every byte's character.
    EXPECT_EQ(DecodeUtf8(out), (std::vector<uint32_t>{'x', 'a', 0xE9, 0xE9, 0x20AC, 0xE2, 0x82}));
}
