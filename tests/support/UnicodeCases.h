// Cases for every Unicode codec of the product and the installer, with the
// results of Python 3's codecs beside each input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unicode_cases
{

// A byte that begins no well-formed sequence (cut short, overlong, a
// surrogate, above U+10FFFF, a stray continuation) stands in the expected
// code points as U+DC00 + the byte, as Python's "surrogateescape" gives it.
// Each such byte is bad on its own, so each codec applies its own rule for a
// bad byte to these.
inline bool IsBadByte(uint32_t code)
{
    return code >= 0xDC80 && code <= 0xDCFF;
}
inline unsigned char BadByte(uint32_t code)
{
    return static_cast<unsigned char>(code - 0xDC00);
}

struct SUtf8Case
{
    std::string bytes;
    std::vector<uint32_t> codes; // b.decode("utf-8", "surrogateescape")
    char const* what;
};

inline std::vector<SUtf8Case> const& Utf8Cases()
{
    static std::vector<SUtf8Case> const s_Cases = {
        {"", {}, "empty"},
        {"\x41\x7e\x7f", {0x41, 0x7E, 0x7F}, "ASCII"},
        {"\xc2\x80", {0x80}, "U+0080, the first two-byte form"},
        {"\xdf\xbf", {0x7FF}, "U+07FF, the last two-byte form"},
        {"\xe0\xa0\x80", {0x800}, "U+0800, the first three-byte form"},
        {"\xed\x9f\xbf", {0xD7FF}, "U+D7FF, below the surrogates"},
        {"\xee\x80\x80", {0xE000}, "U+E000, above the surrogates"},
        {"\xef\xbf\xbd", {0xFFFD}, "U+FFFD itself"},
        {"\xef\xbf\xbf", {0xFFFF}, "U+FFFF, the last three-byte form"},
        {"\xf0\x90\x80\x80", {0x10000}, "U+10000, the first four-byte form"},
        {"\xf4\x8f\xbf\xbf", {0x10FFFF}, "U+10FFFF, the last code point"},
        {"\x41\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0x41, 0xE9, 0x20AC, 0x1F600}, "one of each length"},
        {"\xc0\x80", {0xDCC0, 0xDC80}, "overlong NUL"},
        {"\xc1\xbf", {0xDCC1, 0xDCBF}, "overlong U+007F"},
        {"\xe0\x80\xaf", {0xDCE0, 0xDC80, 0xDCAF}, "overlong slash in three bytes"},
        {"\xe0\x9f\xbf", {0xDCE0, 0xDC9F, 0xDCBF}, "overlong U+07FF"},
        {"\xf0\x80\x80\xaf", {0xDCF0, 0xDC80, 0xDC80, 0xDCAF}, "overlong slash in four bytes"},
        {"\xf0\x8f\xbf\xbf", {0xDCF0, 0xDC8F, 0xDCBF, 0xDCBF}, "overlong U+FFFF"},
        {"\xed\xa0\x80", {0xDCED, 0xDCA0, 0xDC80}, "U+D800, a high surrogate"},
        {"\xed\xbf\xbf", {0xDCED, 0xDCBF, 0xDCBF}, "U+DFFF, a low surrogate"},
        {"\xed\xa0\xbd\xed\xb8\x80", {0xDCED, 0xDCA0, 0xDCBD, 0xDCED, 0xDCB8, 0xDC80}, "a surrogate pair written as two sequences"},
        {"\xf4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}, "U+110000, past the last code point"},
        {"\xf5\x80\x80\x80", {0xDCF5, 0xDC80, 0xDC80, 0xDC80}, "lead byte F5"},
        {"\xf8\x88\x80\x80\x80", {0xDCF8, 0xDC88, 0xDC80, 0xDC80, 0xDC80}, "a five-byte form"},
        {"\xfc\x84\x80\x80\x80\x80", {0xDCFC, 0xDC84, 0xDC80, 0xDC80, 0xDC80, 0xDC80}, "a six-byte form"},
        {"\xfe\xff", {0xDCFE, 0xDCFF}, "bytes that never occur"},
        {"\x80", {0xDC80}, "a lone continuation byte"},
        {"\x61\x80\xbf\x62", {0x61, 0xDC80, 0xDCBF, 0x62}, "continuation bytes between letters"},
        {"\xc3", {0xDCC3}, "two-byte form cut short at the end"},
        {"\xe2\x82", {0xDCE2, 0xDC82}, "three-byte form cut short at the end"},
        {"\xf0\x9f\x98", {0xDCF0, 0xDC9F, 0xDC98}, "four-byte form cut short at the end"},
        {"\xc3\x20", {0xDCC3, 0x20}, "two-byte form followed by a space"},
        {"\xe2\x82\x41", {0xDCE2, 0xDC82, 0x41}, "three-byte form cut short by a letter"},
        {"\xe2\xc3\xa9", {0xDCE2, 0xE9}, "a cut sequence followed by a good one"},
        {"\xf0\x9f\x98\xe2\x82\xac", {0xDCF0, 0xDC9F, 0xDC98, 0x20AC}, "a cut four-byte form followed by a good one"},
        {"\xe9\x74\xe9", {0xDCE9, 0x74, 0xDCE9}, "Latin-1 text"},
    };
    return s_Cases;
}

struct SEncodeCase
{
    uint32_t code;
    std::string utf8;            // chr(code).encode("utf-8")
    std::vector<uint16_t> utf16; // the units of chr(code).encode("utf-16-le")
};

// Every length boundary of both encodings.
inline std::vector<SEncodeCase> const& EncodeCases()
{
    static std::vector<SEncodeCase> const s_Cases = {
        {0x41, "\x41", {0x0041}},
        {0x7F, "\x7f", {0x007F}},
        {0x80, "\xc2\x80", {0x0080}},
        {0xE9, "\xc3\xa9", {0x00E9}},
        {0x7FF, "\xdf\xbf", {0x07FF}},
        {0x800, "\xe0\xa0\x80", {0x0800}},
        {0x20AC, "\xe2\x82\xac", {0x20AC}},
        {0xD7FF, "\xed\x9f\xbf", {0xD7FF}},
        {0xE000, "\xee\x80\x80", {0xE000}},
        {0xFFFD, "\xef\xbf\xbd", {0xFFFD}},
        {0xFFFF, "\xef\xbf\xbf", {0xFFFF}},
        {0x10000, "\xf0\x90\x80\x80", {0xD800, 0xDC00}},
        {0x1F600, "\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
        {0x10FFFF, "\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},
    };
    return s_Cases;
}

// What no codec can write: Python refuses these ("surrogates not allowed");
// the product's codecs write U+FFFD in their place.
inline std::vector<uint32_t> const& UnencodableCodes()
{
    static std::vector<uint32_t> const s_Codes = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x110000, 0xFFFFFFFF};
    return s_Codes;
}

struct SUtf16Case
{
    std::vector<uint16_t> units;
    std::vector<uint32_t> codes; // the units' bytes .decode("utf-16-le", "replace")
    char const* what;
};

inline std::vector<SUtf16Case> const& Utf16Cases()
{
    static std::vector<SUtf16Case> const s_Cases = {
        {{0x0041, 0x00E9, 0x20AC}, {0x41, 0xE9, 0x20AC}, "one unit each"},
        {{0xD83D, 0xDE00}, {0x1F600}, "a pair"},
        {{0xD800, 0xDC00}, {0x10000}, "the first pair"},
        {{0xDBFF, 0xDFFF}, {0x10FFFF}, "the last pair"},
        {{0xD800, 0x0041}, {0xFFFD, 0x41}, "a high surrogate before a letter"},
        {{0xDC00, 0x0041}, {0xFFFD, 0x41}, "a lone low surrogate"},
        {{0xD800}, {0xFFFD}, "a high surrogate at the end"},
        {{0xD800, 0xD800, 0xDC00}, {0xFFFD, 0x10000}, "a high surrogate before a pair"},
        {{0xDC00, 0xD800}, {0xFFFD, 0xFFFD}, "the halves of a pair the wrong way round"},
        {{0xFFFE, 0xFFFF}, {0xFFFE, 0xFFFF}, "the last units that are no surrogates"},
    };
    return s_Cases;
}

} // namespace unicode_cases
